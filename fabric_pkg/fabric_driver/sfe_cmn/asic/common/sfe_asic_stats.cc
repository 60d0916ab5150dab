// The statistics operations of one ASIC family: the per-pipe drop counters
// read by SDK register id into the unit's drop record, the two pipe totals,
// and the table-driven counters read by address (sfe_asic_counters.h).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "fabric_quenby_private.h"
#include "sdk_stats.h"
#include "sfe_asic_counters.h"
#include "sfe_asic_family.h"

static_assert(SFE_DROP_UNITS == SFE_MAX_UNITS);

extern "C" {
#ifdef SFE_FAMILY_FE9600
FABRIC_API sfe_fe9600_counters_info_t sfe_fe9600_counters_info[SFE_DROP_UNITS];
#else
FABRIC_API sfe_fe3200_counters_info_t sfe_fe3200_counters_info[SFE_DROP_UNITS];
FABRIC_API uint8_t sfe_fe3200_drop_th[SFE_DROP_UNITS][64];
#endif
}

namespace sfe_asic {
namespace {

constexpr int kTp = kTpStats;

#ifdef SFE_FAMILY_FE9600
const sfe_counter_info_t &kTable = fe9600_counter_info;
// The record of the unit collected last, for the substitution.
sfe_fe9600_counters_info_t *sfe_counters_info = nullptr;
#else
const sfe_counter_info_t &kTable = fe3200_counter_info;
#endif

// The text of the non-zero counters of one collection, and its groups.
struct Collection {
    char *text = nullptr;
    size_t len = 0;
    FILE *stream = nullptr;
    std::string summary;
};

// One register read: the value, or false when the read failed.
bool read_drop(int unit, soc_reg_t reg, int instance, int index, uint32_t *value) {
    return soc_reg32_get(unit, reg, instance, index, value) == 0;
}

// The streak step of one non-zero or zero reading; true when the group is marked.
bool streak(uint8_t *byte, uint32_t value) {
    if (value == 0) {
        *byte = 0;
        return false;
    }
    if (*byte > 4) {
        *byte = 0;
        return true;
    }
    ++*byte;
    return false;
}

void add_group(Collection &c, bool *marked, const char *name) {
    if (*marked && c.summary.size() + strlen(name) <= 128) c.summary += name;
    *marked = false;
}

#ifdef SFE_FAMILY_FE9600

// Adds a reading to an instance entry (and a per-pipe entry, and the total).
void add(sfe_drop_entry_t *e, sfe_drop_entry_t *pipe_e, uint64_t *total, uint32_t value, int pipe, bool *mark) {
    if (streak(&e->streak[pipe], value)) *mark = true;
    const uint64_t v = value & 0x7fffffffu;
    e->count += v;
    if (value & 0x80000000u) e->ovf = 1;
    if (pipe_e != nullptr) pipe_e->count += v;
    if (total != nullptr) *total += v;
}

void collect(int unit) {
    sfe_fe9600_counters_info_t *r = &sfe_fe9600_counters_info[unit];
    sfe_counters_info = r;
    Collection c;
    c.stream = open_memstream(&c.text, &c.len);
    if (c.stream == nullptr) {
        SFE_ASIC_TRC(kTp + 0, "d", "unit %d open_memstream failed \n\n", unit);
        return;
    }
    memset(r, 0, sizeof *r);
    r->num_pipes = 2;
    bool dch = false, lcm = false, fmac = false, dcml = false;
    uint32_t v = 0;
    struct DchReg {
        soc_reg_t reg;
        const char *name;
        sfe_drop_entry_t sfe_fe9600_dch_drops_t::*entry;
        bool per_pipe;
    };
    static const DchReg kDch[] = {
        {18185, "DCH_FIFO_DISCARD_CNT_P", &sfe_fe9600_dch_drops_t::fifo_discard, true},
        {18297, "DCH_UNREACH_DEST_CNT", &sfe_fe9600_dch_drops_t::unreachable_dest, false},
        {18162, "DCH_DROP_FILTER_CNT", &sfe_fe9600_dch_drops_t::drop_filter, false},
        {18295, "DCH_TYPE_ERR_DROP_CNT", &sfe_fe9600_dch_drops_t::type_error_drop, false},
        {18177, "DCH_ERROR_FILTER_CNT", &sfe_fe9600_dch_drops_t::error_filter, false},
        {18163, "DCH_DROP_LOW_PRIORITY_CNT_P", &sfe_fe9600_dch_drops_t::low_priority_drop, true},
    };
    for (int pipe = 0; pipe < 2; pipe++) {
        for (int i = 0; i < 8; i++) {
            for (const DchReg &d : kDch) {
                if (!read_drop(unit, d.reg, i, pipe, &v)) continue;
                if (v != 0) fprintf(c.stream, "DCH%d %s pipe=%d val=%u ", i, d.name, pipe, v);
                add(&(r->dch[i].*d.entry), d.per_pipe ? &(r->pipe_dch[pipe].*d.entry) : nullptr,
                    d.per_pipe ? nullptr : &r->total, v, pipe, &dch);
            }
        }
    }
    struct LcmReg {
        soc_reg_t reg;
        const char *name;
        sfe_drop_entry_t sfe_fe9600_lcm_drops_t::*entry;
        bool per_pipe;
    };
    static const LcmReg kLcm[] = {
        {60813, "LCM_ADMIT_DROP_CNT", &sfe_fe9600_lcm_drops_t::admit_drop, false},
        {60814, "LCM_ADMIT_DROP_CPU_CNT", &sfe_fe9600_lcm_drops_t::admit_drop_cpu, false},
        {60854, "LCM_DTL_DROPPED_SRC_P_CNT", &sfe_fe9600_lcm_drops_t::dtl_dropped_src, true},
        {60870, "LCM_DTL_LCLRT_DROPPED_SRC_P_CNT", &sfe_fe9600_lcm_drops_t::dtl_lclrt_dropped_src, true},
    };
    for (int pipe = 0; pipe < 2; pipe++) {
        for (int i = 0; i < 8; i++) {
            for (const LcmReg &d : kLcm) {
                if (!read_drop(unit, d.reg, i, pipe, &v)) continue;
                if (v != 0) fprintf(c.stream, "LCM%d %s pipe=%d val=%u ", i, d.name, pipe, v);
                add(&(r->lcm[i].*d.entry), d.per_pipe ? &(r->pipe_lcm[pipe].*d.entry) : nullptr,
                    d.per_pipe ? nullptr : &r->total, v, pipe, &lcm);
            }
            for (int prio = 0; prio < 4; prio++) {
                if (read_drop(unit, pipe == 0 ? 60851 : 60852, i, prio, &v)) {
                    if (v != 0)
                        fprintf(c.stream, "LCM%d LCM_DTL_DROPPED_IP_PR_P_%d_CNT PRIO=%d val=%u ", i, pipe, prio, v);
                    add(&r->lcm[i].dtl_dropped_ip_prio[prio], &r->pipe_lcm[pipe].dtl_dropped_ip_prio[prio], nullptr, v,
                        pipe, &lcm);
                }
            }
            for (int prio = 0; prio < 4; prio++) {
                if (read_drop(unit, pipe == 0 ? 60867 : 60868, i, prio, &v)) {
                    if (v != 0)
                        fprintf(c.stream, "LCM%d LCM_DTL_LCLRT_DROPPED_IP_PR_P_%d_CNT PRIO=%d val=%u ", i, pipe, prio,
                                v);
                    add(&r->lcm[i].dtl_lclrt_dropped_ip_prio[prio], &r->pipe_lcm[pipe].dtl_lclrt_dropped_ip_prio[prio],
                        nullptr, v, pipe, &lcm);
                }
            }
        }
    }
    for (int i = 0; i < 48; i++) {
        for (int idx = 0; idx < 4; idx++) {
            if (read_drop(unit, 34573, i, idx, &v)) {
                if (v != 0) fprintf(c.stream, "FMAC%d FMAC_RX_RRR_CRL_OVF_DROP_CNT%d val=%u ", i, idx, v);
                add(&r->fmac[i].rx_rrr_crl_ovf_drop[idx], nullptr, &r->total, v, 0, &fmac);
            }
            if (read_drop(unit, 34574, i, idx, &v)) {
                if (v != 0) fprintf(c.stream, "FMAC%d FMAC_RX_RRR_DATA_LINKDOWN_DROP_CNT%d val=%u ", i, idx, v);
                add(&r->fmac[i].rx_rrr_data_linkdown_drop[idx], nullptr, &r->total, v, 0, &fmac);
            }
        }
    }
    for (int i = 0; i < 8; i++) {
        for (int k = 0; k < 8; k++) {
            if (!read_drop(unit, 18543 + k, i, 0, &v)) continue;
            if (v != 0) fprintf(c.stream, "DCML%d DCML_CDM%c_LP_CELLS_DISCARD_CNT val=%u ", i, 'A' + k, v);
            add(&r->dcml[i].cdm_lp_discard[k], nullptr, &r->total, v, 0, &dcml);
        }
    }
    add_group(c, &dch, " DCH ");
    add_group(c, &lcm, " LCM ");
    add_group(c, &fmac, " FMAC ");
    add_group(c, &dcml, " DCML ");
    if (fclose(c.stream) != 0) SFE_ASIC_TRC(kTp + 1, "d", "unit %d :fclose failed \n\n", unit);
    if (!c.summary.empty())
        SFE_ASIC_TRC(kTp + 2, "ds", "unit %d: drop counters incrementing in registers: %s \n\n", unit,
                     c.text != nullptr ? c.text : "");
    free(c.text);
}

uint64_t pipe_total(const sfe_fe9600_counters_info_t &r, int p) {
    const sfe_fe9600_lcm_drops_t &l = r.pipe_lcm[p];
    uint64_t sum = r.pipe_dch[p].fifo_discard.count + r.pipe_dch[p].low_priority_drop.count + l.dtl_dropped_src.count +
                   l.dtl_lclrt_dropped_src.count;
    for (int i = 0; i < 4; i++) sum += l.dtl_dropped_ip_prio[i].count + l.dtl_lclrt_dropped_ip_prio[i].count;
    return sum;
}

#else  // fe3200

void add(sfe_drop_count_t *e, uint8_t *streak_byte, uint32_t value, bool *mark) {
    if (streak(streak_byte, value)) *mark = true;
    e->count += value & 0x7fffffffu;
    if (value & 0x80000000u) e->ovf = 1;
}

void collect(int unit) {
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
    uint32_t v = 0;
    for (int pipe = 0; pipe < 2 && (pipe == 0 || r->num_pipes == 2); pipe++) {
        for (int i = 0; i < 4; i++) {
            if (!read_drop(unit, 18186, i, pipe, &v)) continue;
            if (v != 0) fprintf(c.stream, "DCH%d DCH_FIFO_DISCARD_COUNTER_P pipe=%d val=%u ", i, pipe, v);
            add(&r->pipe[pipe].dch_fifo_discard, &th[i * 2 + pipe], v, &dch);
        }
    }
    for (int pipe = 0; pipe < 2; pipe++) {
        for (int i = 0; i < 2; i++) {
            if (read_drop(unit, 18647, i, pipe, &v)) {
                if (v != 0) fprintf(c.stream, "DCM%d DCM_DROP_TOTAL_P_CNT pipe=%d val=%u ", i, pipe, v);
                add(&r->pipe[pipe].dcm_drop, &th[8 + i * 2 + pipe], v, &dcm);
            }
            for (int prio = 0; prio < 4; prio++) {
                if (!read_drop(unit, pipe == 0 ? 18644 : 18645, i, prio, &v)) continue;
                if (v != 0) fprintf(c.stream, "DCM%d DCM_DROP_IP_PRI_P_%d_CNT PRIO=%d val=%u ", i, pipe, prio, v);
                add(&r->pipe[pipe].dcm_drop, &th[12 + i * 8 + prio * 2 + pipe], v, &dcm);
            }
            if (read_drop(unit, 18677, i, pipe, &v)) {
                if (v != 0) fprintf(c.stream, "DCM%d DCM_MC_LP_CELL_DRP_CNT_P pipe=%d val=%u ", i, pipe, v);
                add(&r->pipe[pipe].dcm_drop, &th[28 + i * 2 + pipe], v, &dcm);
            }
        }
    }
    for (int pipe = 0; pipe < 2 && (pipe == 0 || r->num_pipes > 1); pipe++) {
        for (int i = 0; i < 4; i++) {
            for (int prio = 0; prio < 4; prio++) {
                if (!read_drop(unit, pipe == 0 ? 18384 : 18385, i, prio, &v)) continue;
                if (v != 0) fprintf(c.stream, "DCL%d DCL_DROPPED_IP_PR_P_%d_CNT prio=%d val=%u ", i, pipe, prio, v);
                add(&r->pipe[pipe].dcl_dropped_ip, &th[32 + i * 8 + prio * 2 + pipe], v, &dcl);
            }
        }
    }
    add_group(c, &dch, " DCH ");
    add_group(c, &dcm, " DCM ");
    add_group(c, &dcl, " DCL ");
    if (fclose(c.stream) != 0) SFE_ASIC_TRC(kTp + 1, "d", "unit %d fclose failed \n\n", unit);
    if (!c.summary.empty())
        SFE_ASIC_TRC(kTp + 2, "ds", "unit %d :drop counters incrementing in registers: %s \n\n", unit,
                     c.text != nullptr ? c.text : "");
    free(c.text);
}

#endif

// The SDK block of instance j of a row.
uint32_t block_of(const sfe_counter_blk_info_t &row, uint32_t j) {
#ifdef SFE_FAMILY_FE3200
    if (strcmp(row.name, "DCL") == 0 && j < 4) return fe3200_counter_dcl_blocks[j];
#endif
    return row.first_block + j;
}

}  // namespace
}  // namespace sfe_asic

using namespace sfe_asic;

extern "C" {

#ifdef SFE_FAMILY_FE9600
FABRIC_API uint8_t sfe_fe9600_set_non_pipe_specific_drop_counter(uint32_t block, uint32_t offset, uint64_t *sum) {
    const sfe_fe9600_counters_info_t *r = sfe_counters_info;
    if (r == nullptr || sum == nullptr || fabric_hal_is_system_wb_cluster() != 1) return 0;
    if (block >= 96 && block <= 103) {
        const sfe_fe9600_dch_drops_t &d = r->dch[block - 96];
        if (offset == 0x688) return *sum += d.drop_filter.count, 1;
        if (offset == 0x670) return *sum += d.unreachable_dest.count, 1;
        return 0;
    }
    if ((block >= 3 && block <= 6) || (block >= 8 && block <= 11)) {
        const uint32_t i = block <= 6 ? block - 3 : block - 4;
        if (offset >= 0x554 && offset <= 0x570 && (offset - 0x554) % 4 == 0) {
            *sum += r->dcml[i].cdm_lp_discard[(offset - 0x554) / 4].count;
            return 1;
        }
        return 0;
    }
    if (block >= 12 && block <= 59) {
        const sfe_fe9600_fmac_drops_t &f = r->fmac[block - 12];
        if (offset != 0x544 && offset != 0x530) return 0;
        for (int k = 0; k < 4; k++)
            *sum += offset == 0x544 ? f.rx_rrr_crl_ovf_drop[k].count : f.rx_rrr_data_linkdown_drop[k].count;
        return 1;
    }
    if (block >= 112 && block <= 119) {
        const sfe_fe9600_lcm_drops_t &l = r->lcm[block - 112];
        if (offset == 0xa2c) return *sum += l.admit_drop.count, 1;
        if (offset == 0xa34) return *sum += l.admit_drop_cpu.count, 1;
    }
    return 0;
}
#else
FABRIC_API sfe_fe3200_counters_info_t *sfe_fe3200_counters_info_init(sfe_fe3200_counters_info_t *record) {
    if (record == nullptr) return nullptr;
    for (sfe_fe3200_pipe_drops_t &p : record->pipe) p = {};
    return record;
}
#endif

FABRIC_API void SFE_FAM_A(collect_pipe_stats)(int unit, void *, void *) {
    if (unit < 0 || unit >= static_cast<int>(SFE_MAX_UNITS)) return;
    collect(unit);
}

FABRIC_API void SFE_FAM_A(get_pipe_stats)(int unit, uint32_t, uint32_t, uint64_t *pipe0, uint64_t *pipe1) {
    uint64_t p[2] = {0, 0};
    if (unit >= 0 && unit < static_cast<int>(SFE_MAX_UNITS)) {
#ifdef SFE_FAMILY_FE9600
        for (int i = 0; i < 2; i++) p[i] = pipe_total(sfe_fe9600_counters_info[unit], i);
#else
        for (int i = 0; i < 2; i++) {
            const sfe_fe3200_pipe_drops_t &d = sfe_fe3200_counters_info[unit].pipe[i];
            p[i] = d.dch_fifo_discard.count + d.dcm_drop.count + d.dcl_dropped_ip.count;
        }
#endif
    }
    if (pipe0 != nullptr) *pipe0 = p[0];
    if (pipe1 != nullptr) *pipe1 = p[1];
}

FABRIC_API void SFE_FAM_A(collect_asic_stats)(int unit, uint64_t *counters, uint8_t *overflow, uint64_t *total) {
    if (unit < 0 || unit >= static_cast<int>(SFE_MAX_UNITS) || counters == nullptr || overflow == nullptr) return;
#ifdef SFE_FAMILY_FE9600
    const bool cluster = fabric_hal_is_system_wb_cluster() == 1;
#endif
    for (uint32_t b = 0; b < kTable.num_blocks; b++) {
        const sfe_counter_blk_info_t &row = kTable.blocks[b];
        for (uint32_t j = 0; j < row.instances; j++) {
            const uint32_t block = block_of(row, j);
            const uint32_t base = row.base + j * row.stride;
            for (uint32_t r = 0; r < row.num_regs; r++) {
                const sfe_counter_reg_info_t &reg = row.regs[r];
                uint64_t sum = 0;
                for (uint32_t o = 0; o < reg.num_offsets; o++) {
#ifdef SFE_FAMILY_FE9600
                    if (cluster && sfe_fe9600_set_non_pipe_specific_drop_counter(block, reg.offsets[o], &sum)) continue;
#endif
                    uint32_t v = 0;
                    if (read32(static_cast<uint32_t>(unit), static_cast<uint64_t>(block) << 40 | reg.offsets[o], &v))
                        sum += v;
                }
                for (uint32_t f = 0; f < reg.num_fields; f++) {
                    const sfe_counter_field_info_t &fd = reg.fields[f];
                    const uint32_t idx = base + fd.index;
                    uint32_t width = fd.width;
                    counters[idx] += sum & ((1ull << width) - 1);
                    if (fd.has_ovf) {
                        overflow[idx] = static_cast<uint8_t>((sum >> width) & 1);
                        width++;
                    }
                    sum >>= width;
                }
            }
        }
    }
#ifdef SFE_FAMILY_FE9600
    if (cluster && total != nullptr) *total = sfe_fe9600_counters_info[unit].total;
#else
    (void)total;
#endif
}

FABRIC_API void SFE_FAM_A(get_asic_stats_detail)(int, const char *block, uint64_t *counters, uint8_t *overflow,
                                                 void **report) {
    const char *name = block != nullptr ? block : "";
    const bool all = strncmp(name, "all", 3) == 0;
    int found = -1;
    for (uint32_t b = 0; !all && b < kTable.num_blocks; b++) {
        if (strcmp(kTable.blocks[b].name, name) == 0) found = static_cast<int>(b);
    }
    if (!all && found < 0) {
        SFE_ASIC_TRC(kTp + 3, "ss", "%s : Cannot find valid block %s\n\n", __func__, name);
        return;
    }
    if (counters == nullptr || overflow == nullptr || report == nullptr) return;
    auto *rep = static_cast<sfe_asic_stats_report_t *>(calloc(1, sizeof(sfe_asic_stats_report_t)));
    if (rep == nullptr) return;
    const uint32_t first = all ? 0 : static_cast<uint32_t>(found);
    const uint32_t last = all ? kTable.num_blocks : first + 1;
    // "all" on a table of more rows than the report holds fills what fits.
    for (uint32_t b = first; b < last && rep->count < SFE_STATS_REPORT_BLOCKS; b++) {
        const sfe_counter_blk_info_t &row = kTable.blocks[b];
        sfe_block_entry_t &out = rep->block[rep->count++];
        snprintf(out.name, sizeof out.name, "%s", row.name);
        for (uint32_t j = 0; j < row.instances; j++) {
            for (uint32_t r = 0; r < row.num_regs; r++) {
                const sfe_counter_reg_info_t &reg = row.regs[r];
                for (uint32_t f = 0; f < reg.num_fields && out.count < SFE_STATS_REPORT_COUNTERS; f++) {
                    const sfe_counter_field_info_t &fd = reg.fields[f];
                    sfe_counter_entry_t &e = out.counter[out.count++];
                    const char *label = reg.num_fields == 1 ? reg.name : fd.name;
                    if (row.instances > 1)
                        snprintf(e.label, sizeof e.label, "%s%u %s", row.name, j, label);
                    else
                        snprintf(e.label, sizeof e.label, "%s %s", row.name, label);
                    const uint32_t idx = row.base + j * row.stride + fd.index;
                    e.value = counters[idx];
                    if (fd.has_ovf) e.overflow = overflow[idx];
                }
            }
        }
    }
    *report = rep;
}

}  // extern "C"
