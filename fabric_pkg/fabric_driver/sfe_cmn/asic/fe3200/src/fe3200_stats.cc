// fe3200: the per-pipe drop records of the DCH, DCM and DCL blocks, their
// collection and streak thresholds.
#include <stdlib.h>

#include "fabric_quenby_private.h"
#include "sfe_asic_stats.h"

extern "C" {
FABRIC_API sfe_fe3200_counters_info_t sfe_fe3200_counters_info[SFE_DROP_UNITS];
FABRIC_API uint8_t sfe_fe3200_drop_th[SFE_DROP_UNITS][64];
}

namespace sfe_asic {
namespace {

constexpr int kTp = kTpStats;

void add(sfe_drop_count_t *e, uint8_t *streak_byte, uint32_t value, bool *mark) {
    if (streak(streak_byte, value)) *mark = true;
    e->count += value & 0x7fffffffu;
    if (value & 0x80000000u) e->ovf = 1;
}

// The DCH instances; the second pipe only on a unit of two.
void collect_dch(int unit, sfe_fe3200_counters_info_t *r, uint8_t *th, FILE *text, bool *mark) {
    uint32_t v = 0;
    for (int pipe = 0; pipe < 2 && (pipe == 0 || r->num_pipes == 2); pipe++) {
        for (int i = 0; i < 4; i++) {
            if (!read_drop(unit, 18186, i, pipe, &v)) continue;
            if (v != 0) fprintf(text, "DCH%d DCH_FIFO_DISCARD_COUNTER_P pipe=%d val=%u ", i, pipe, v);
            add(&r->pipe[pipe].dch_fifo_discard, &th[i * 2 + pipe], v, mark);
        }
    }
}

// DCM instance i on a pipe: its total, per-priority and multicast drops, all to the pipe's DCM entry.
void collect_dcm(int unit, int i, int pipe, sfe_fe3200_counters_info_t *r, uint8_t *th, FILE *text, bool *mark) {
    uint32_t v = 0;
    if (read_drop(unit, 18647, i, pipe, &v)) {
        if (v != 0) fprintf(text, "DCM%d DCM_DROP_TOTAL_P_CNT pipe=%d val=%u ", i, pipe, v);
        add(&r->pipe[pipe].dcm_drop, &th[8 + i * 2 + pipe], v, mark);
    }
    for (int prio = 0; prio < 4; prio++) {
        if (!read_drop(unit, pipe == 0 ? 18644 : 18645, i, prio, &v)) continue;
        if (v != 0) fprintf(text, "DCM%d DCM_DROP_IP_PRI_P_%d_CNT PRIO=%d val=%u ", i, pipe, prio, v);
        add(&r->pipe[pipe].dcm_drop, &th[12 + i * 8 + prio * 2 + pipe], v, mark);
    }
    if (read_drop(unit, 18677, i, pipe, &v)) {
        if (v != 0) fprintf(text, "DCM%d DCM_MC_LP_CELL_DRP_CNT_P pipe=%d val=%u ", i, pipe, v);
        add(&r->pipe[pipe].dcm_drop, &th[28 + i * 2 + pipe], v, mark);
    }
}

// The DCL instances; the second pipe only on a unit of more than one.
void collect_dcl(int unit, sfe_fe3200_counters_info_t *r, uint8_t *th, FILE *text, bool *mark) {
    uint32_t v = 0;
    for (int pipe = 0; pipe < 2 && (pipe == 0 || r->num_pipes > 1); pipe++) {
        for (int i = 0; i < 4; i++) {
            for (int prio = 0; prio < 4; prio++) {
                if (!read_drop(unit, pipe == 0 ? 18384 : 18385, i, prio, &v)) continue;
                if (v != 0) fprintf(text, "DCL%d DCL_DROPPED_IP_PR_P_%d_CNT prio=%d val=%u ", i, pipe, prio, v);
                add(&r->pipe[pipe].dcl_dropped_ip, &th[32 + i * 8 + prio * 2 + pipe], v, mark);
            }
        }
    }
}

}  // namespace

void collect_drops(int unit) {
    sfe_fe3200_counters_info_t *r = &sfe_fe3200_counters_info[unit];
    uint8_t *th = sfe_fe3200_drop_th[unit];
    Collection c;
    c.stream = open_memstream(&c.text, &c.len);
    if (c.stream == nullptr) {
        SFE_ASIC_TRC(kTp + 0, "d", "unit %d open_memstream failed \n\n", unit);
        return;
    }
    r->num_pipes = 2;
    bool dch = false, dcm = false, dcl = false;
    collect_dch(unit, r, th, c.stream, &dch);
    for (int pipe = 0; pipe < 2; pipe++) {
        for (int i = 0; i < 2; i++) collect_dcm(unit, i, pipe, r, th, c.stream, &dcm);
    }
    collect_dcl(unit, r, th, c.stream, &dcl);
    add_group(c, &dch, " DCH ");
    add_group(c, &dcm, " DCM ");
    add_group(c, &dcl, " DCL ");
    if (fclose(c.stream) != 0) SFE_ASIC_TRC(kTp + 1, "d", "unit %d fclose failed \n\n", unit);
    if (!c.summary.empty())
        SFE_ASIC_TRC(kTp + 2, "ds", "unit %d :drop counters incrementing in registers: %s \n\n", unit,
                     c.text != nullptr ? c.text : "");
    free(c.text);
}

uint32_t counter_block(const sfe_counter_blk_info_t &row, uint32_t j) {
    if (strcmp(row.name, "DCL") == 0 && j < 4) return fe3200_counter_dcl_blocks[j];
    return row.first_block + j;
}

uint64_t pipe_drops(int unit, int pipe) {
    const sfe_fe3200_pipe_drops_t &d = sfe_fe3200_counters_info[unit].pipe[pipe];
    return d.dch_fifo_discard.count + d.dcm_drop.count + d.dcl_dropped_ip.count;
}

}  // namespace sfe_asic

using namespace sfe_asic;

extern "C" {

FABRIC_API sfe_fe3200_counters_info_t *sfe_fe3200_counters_info_init(sfe_fe3200_counters_info_t *record) {
    if (record == nullptr) return nullptr;
    for (sfe_fe3200_pipe_drops_t &p : record->pipe) p = {};
    return record;
}

}  // extern "C"
