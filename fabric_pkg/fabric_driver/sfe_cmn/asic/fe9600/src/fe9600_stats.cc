// fe9600: the drop records of the DCH, LCM, FMAC and DCML blocks, their
// collection and pipe totals, and the record's share of a counter on the
// cluster system.
#include <stdlib.h>

#include "fabric_quenby_private.h"
#include "sfe_asic_stats.h"

extern "C" {
// One record per unit, indexed by unit number and rebuilt from zero by collect_drops. The total
// functions below read it without touching the hardware.
FABRIC_API sfe_fe9600_counters_info_t sfe_fe9600_counters_info[SFE_DROP_UNITS];
FABRIC_API uint8_t sfe_fe9600_set_non_pipe_specific_drop_counter(uint32_t block, uint32_t offset, uint64_t *sum);
}

namespace sfe_asic {
namespace {

constexpr int kTp = kTpStats;
// The record of the unit collected last, for the substitution.
sfe_fe9600_counters_info_t *sfe_counters_info = nullptr;

// Adds a reading to an instance entry (and a per-pipe entry, and the total).
void add(sfe_drop_entry_t *e, sfe_drop_entry_t *pipe_e, uint64_t *total, uint32_t value, int pipe, bool *mark) {
    // The mark is set but not cleared here, so one flagged reading is enough to mark the whole
    // block type for the summary.
    if (streak(&e->streak[pipe], value)) *mark = true;
    // Bit 31 is an overflow flag and the low 31 bits are the count: 0x80000005 adds 5 and sets ovf
    // on the instance entry.
    const uint64_t v = value & 0x7fffffffu;
    e->count += v;
    if (value & 0x80000000u) e->ovf = 1;
    if (pipe_e != nullptr) pipe_e->count += v;
    if (total != nullptr) *total += v;
}

// Adds exactly the counters that collection files under a pipe: the per_pipe rows of kDch and kLcm
// and the two LCM priority sets. A new per-pipe register has to be added here too, or it would
// appear neither in this sum nor in the unit's total.
uint64_t pipe_total(const sfe_fe9600_counters_info_t &r, int p) {
    const sfe_fe9600_lcm_drops_t &l = r.pipe_lcm[p];
    uint64_t sum = r.pipe_dch[p].fifo_discard.count + r.pipe_dch[p].low_priority_drop.count + l.dtl_dropped_src.count +
                   l.dtl_lclrt_dropped_src.count;
    for (int i = 0; i < 4; i++) sum += l.dtl_dropped_ip_prio[i].count + l.dtl_lclrt_dropped_ip_prio[i].count;
    return sum;
}

// A drop register of a block: a per-pipe one adds to the pipe's entry too,
// the others to the unit's total.
template <class Drops>
struct DropReg {
    soc_reg_t reg;
    const char *name;
    // A pointer to member, so that one row selects the same field in both the instance's entry and
    // the pipe's entry.
    sfe_drop_entry_t Drops::*entry;
    bool per_pipe;
};
// The numbers are register ids for read_drop, and the names go into the trace text. The last
// column decides whether a reading counts to the pipe or to the unit, never to both.
const DropReg<sfe_fe9600_dch_drops_t> kDch[] = {
    {18185, "DCH_FIFO_DISCARD_CNT_P", &sfe_fe9600_dch_drops_t::fifo_discard, true},
    {18297, "DCH_UNREACH_DEST_CNT", &sfe_fe9600_dch_drops_t::unreachable_dest, false},
    {18162, "DCH_DROP_FILTER_CNT", &sfe_fe9600_dch_drops_t::drop_filter, false},
    {18295, "DCH_TYPE_ERR_DROP_CNT", &sfe_fe9600_dch_drops_t::type_error_drop, false},
    {18177, "DCH_ERROR_FILTER_CNT", &sfe_fe9600_dch_drops_t::error_filter, false},
    {18163, "DCH_DROP_LOW_PRIORITY_CNT_P", &sfe_fe9600_dch_drops_t::low_priority_drop, true},
};
// The per-priority registers are not listed, because their index is a priority rather than a pipe;
// collect_lcm_prio reads them.
const DropReg<sfe_fe9600_lcm_drops_t> kLcm[] = {
    {60813, "LCM_ADMIT_DROP_CNT", &sfe_fe9600_lcm_drops_t::admit_drop, false},
    {60814, "LCM_ADMIT_DROP_CPU_CNT", &sfe_fe9600_lcm_drops_t::admit_drop_cpu, false},
    {60854, "LCM_DTL_DROPPED_SRC_P_CNT", &sfe_fe9600_lcm_drops_t::dtl_dropped_src, true},
    {60870, "LCM_DTL_LCLRT_DROPPED_SRC_P_CNT", &sfe_fe9600_lcm_drops_t::dtl_lclrt_dropped_src, true},
};

// The registers of a block's instance i on a pipe, into its entry inst, the
// pipe's entry and the total; block names it in the text.
template <class Drops, size_t N>
void collect_regs(int unit, const char *block, const DropReg<Drops> (&regs)[N], int i, int pipe, Drops *inst,
                  Drops *pipe_e, uint64_t *total, FILE *text, bool *mark) {
    uint32_t v = 0;
    for (const DropReg<Drops> &d : regs) {
        // A register that cannot be read is skipped and adds nothing, while the rest of the table
        // is still collected.
        if (!read_drop(unit, d.reg, i, pipe, &v)) continue;
        if (v != 0) fprintf(text, "%s%d %s pipe=%d val=%u ", block, i, d.name, pipe, v);
        // Either the pipe entry or the total is passed and the other is null, which keeps a drop
        // from being counted twice when pipe and unit figures are added up.
        add(&(inst->*d.entry), d.per_pipe ? &(pipe_e->*d.entry) : nullptr, d.per_pipe ? nullptr : total, v, pipe, mark);
    }
}

// The per-priority registers of LCM instance i on a pipe, which count to the pipe only.
void collect_lcm_prio(int unit, int i, int pipe, sfe_fe9600_counters_info_t *r, FILE *text, bool *mark) {
    uint32_t v = 0;
    for (int prio = 0; prio < 4; prio++) {
        // Each pipe has a register of its own here, 60851 for pipe 0 and 60852 for pipe 1, and the
        // last index is the priority. The total is passed as null, since pipe_total already
        // includes these.
        if (read_drop(unit, pipe == 0 ? 60851 : 60852, i, prio, &v)) {
            if (v != 0) fprintf(text, "LCM%d LCM_DTL_DROPPED_IP_PR_P_%d_CNT PRIO=%d val=%u ", i, pipe, prio, v);
            add(&r->lcm[i].dtl_dropped_ip_prio[prio], &r->pipe_lcm[pipe].dtl_dropped_ip_prio[prio], nullptr, v, pipe,
                mark);
        }
    }
    for (int prio = 0; prio < 4; prio++) {
        if (read_drop(unit, pipe == 0 ? 60867 : 60868, i, prio, &v)) {
            if (v != 0) fprintf(text, "LCM%d LCM_DTL_LCLRT_DROPPED_IP_PR_P_%d_CNT PRIO=%d val=%u ", i, pipe, prio, v);
            add(&r->lcm[i].dtl_lclrt_dropped_ip_prio[prio], &r->pipe_lcm[pipe].dtl_lclrt_dropped_ip_prio[prio], nullptr,
                v, pipe, mark);
        }
    }
}

// LCM instance i on a pipe.
void collect_lcm(int unit, int i, int pipe, sfe_fe9600_counters_info_t *r, FILE *text, bool *mark) {
    collect_regs(unit, "LCM", kLcm, i, pipe, &r->lcm[i], &r->pipe_lcm[pipe], &r->total, text, mark);
    collect_lcm_prio(unit, i, pipe, r, text, mark);
}

// The FMAC instances, which count to the total.
void collect_fmac(int unit, sfe_fe9600_counters_info_t *r, FILE *text, bool *mark) {
    // These registers are indexed 0 to 3 within an instance and have no pipe, so the pipe slot is
    // fixed at 0 and no pipe entry is given.
    uint32_t v = 0;
    for (int i = 0; i < 48; i++) {
        for (int idx = 0; idx < 4; idx++) {
            if (read_drop(unit, 34573, i, idx, &v)) {
                if (v != 0) fprintf(text, "FMAC%d FMAC_RX_RRR_CRL_OVF_DROP_CNT%d val=%u ", i, idx, v);
                add(&r->fmac[i].rx_rrr_crl_ovf_drop[idx], nullptr, &r->total, v, 0, mark);
            }
            if (read_drop(unit, 34574, i, idx, &v)) {
                if (v != 0) fprintf(text, "FMAC%d FMAC_RX_RRR_DATA_LINKDOWN_DROP_CNT%d val=%u ", i, idx, v);
                add(&r->fmac[i].rx_rrr_data_linkdown_drop[idx], nullptr, &r->total, v, 0, mark);
            }
        }
    }
}

// The DCML instances, which count to the total.
void collect_dcml(int unit, sfe_fe9600_counters_info_t *r, FILE *text, bool *mark) {
    uint32_t v = 0;
    for (int i = 0; i < 8; i++) {
        for (int k = 0; k < 8; k++) {
            // The eight counters have consecutive register ids and are lettered in the text: k = 2
            // reads 18545 and prints as CDMC.
            if (!read_drop(unit, 18543 + k, i, 0, &v)) continue;
            if (v != 0) fprintf(text, "DCML%d DCML_CDM%c_LP_CELLS_DISCARD_CNT val=%u ", i, 'A' + k, v);
            add(&r->dcml[i].cdm_lp_discard[k], nullptr, &r->total, v, 0, mark);
        }
    }
}

// The counters of the cluster system's blocks that the drop record holds:
// 1 with the record's count added to *sum, 0 for a counter it does not hold.
uint8_t dch_counter(const sfe_fe9600_dch_drops_t &d, uint32_t offset, uint64_t *sum) {
    // The comma operator adds the count first and then yields 1 as the return value.
    if (offset == 0x688) return *sum += d.drop_filter.count, 1;
    if (offset == 0x670) return *sum += d.unreachable_dest.count, 1;
    return 0;
}

uint8_t dcml_counter(const sfe_fe9600_dcml_drops_t &d, uint32_t offset, uint64_t *sum) {
    // Accepts the eight word offsets from 0x554 to 0x570 and rejects unaligned ones. Offset 0x55c
    // gives index (0x55c - 0x554) / 4 = 2, the third entry of cdm_lp_discard.
    if (offset < 0x554 || offset > 0x570 || (offset - 0x554) % 4 != 0) return 0;
    *sum += d.cdm_lp_discard[(offset - 0x554) / 4].count;
    return 1;
}

// The record keeps four indexed readings for each of these counters, and the caller asks for one
// figure, so all four are added.
uint8_t fmac_counter(const sfe_fe9600_fmac_drops_t &f, uint32_t offset, uint64_t *sum) {
    if (offset != 0x544 && offset != 0x530) return 0;
    for (int k = 0; k < 4; k++)
        *sum += offset == 0x544 ? f.rx_rrr_crl_ovf_drop[k].count : f.rx_rrr_data_linkdown_drop[k].count;
    return 1;
}

// Covers the two admit counters alone. The other LCM counters are filed per pipe and reach callers
// through pipe_total.
uint8_t lcm_counter(const sfe_fe9600_lcm_drops_t &l, uint32_t offset, uint64_t *sum) {
    if (offset == 0xa2c) return *sum += l.admit_drop.count, 1;
    if (offset == 0xa34) return *sum += l.admit_drop_cpu.count, 1;
    return 0;
}

}  // namespace

// Rebuilds the unit's record from one pass over the drop registers, then traces the blocks that
// were marked. The unit indexes the record array directly, so it must be below SFE_DROP_UNITS. If
// the text stream cannot be opened, the function returns before the record is cleared, and the
// earlier figures remain.
void collect_drops(int unit) {
    sfe_fe9600_counters_info_t *r = &sfe_fe9600_counters_info[unit];
    // From here on the substitution answers from this unit's record, until another unit is
    // collected.
    sfe_counters_info = r;
    Collection c;
    c.stream = open_memstream(&c.text, &c.len);
    if (c.stream == nullptr) {
        SFE_ASIC_TRC(kTp + 0, "d", "unit %d open_memstream failed \n\n", unit);
        return;
    }
    // The readings are added to the entries, so these have to start from zero in each pass.
    memset(r, 0, sizeof *r);
    r->num_pipes = 2;
    bool dch = false, lcm = false, fmac = false, dcml = false;
    for (int pipe = 0; pipe < 2; pipe++) {
        for (int i = 0; i < 8; i++) {
            collect_regs(unit, "DCH", kDch, i, pipe, &r->dch[i], &r->pipe_dch[pipe], &r->total, c.stream, &dch);
        }
    }
    for (int pipe = 0; pipe < 2; pipe++) {
        for (int i = 0; i < 8; i++) collect_lcm(unit, i, pipe, r, c.stream, &lcm);
    }
    collect_fmac(unit, r, c.stream, &fmac);
    collect_dcml(unit, r, c.stream, &dcml);
    add_group(c, &dch, " DCH ");
    add_group(c, &lcm, " LCM ");
    add_group(c, &fmac, " FMAC ");
    add_group(c, &dcml, " DCML ");
    // Closing the stream completes the buffer behind c.text, so it must come before the text is
    // traced.
    if (fclose(c.stream) != 0) SFE_ASIC_TRC(kTp + 1, "d", "unit %d :fclose failed \n\n", unit);
    if (!c.summary.empty())
        SFE_ASIC_TRC(kTp + 2, "ds", "unit %d: drop counters incrementing in registers: %s \n\n", unit,
                     c.text != nullptr ? c.text : "");
    // The buffer of open_memstream belongs to the caller and outlives fclose; it is freed whether
    // or not anything was traced.
    free(c.text);
}

// Instances lie in consecutive blocks: a row starting at block 96 has instance 3 at 99.
uint32_t counter_block(const sfe_counter_blk_info_t &row, uint32_t j) { return row.first_block + j; }

// Gives the figures of the last collect_drops for the unit, and 0 before the first one.
uint64_t pipe_drops(int unit, int pipe) { return pipe_total(sfe_fe9600_counters_info[unit], pipe); }

// Holds the unit-wide drops alone; those of the pipes come from pipe_drops.
uint64_t cluster_total(int unit) { return sfe_fe9600_counters_info[unit].total; }

bool cluster_counter(uint32_t block, uint32_t offset, uint64_t *sum) {
    return sfe_fe9600_set_non_pipe_specific_drop_counter(block, offset, sum) != 0;
}

}  // namespace sfe_asic

using namespace sfe_asic;

extern "C" {

// Has no unit parameter and answers for the unit collected last, so collect_drops for the wanted
// unit must come directly before. A return of 0 means that *sum was left as it was: no collection
// yet, a null sum, not a cluster system, or a counter that the record does not hold.
FABRIC_API uint8_t sfe_fe9600_set_non_pipe_specific_drop_counter(uint32_t block, uint32_t offset, uint64_t *sum) {
    const sfe_fe9600_counters_info_t *r = sfe_counters_info;
    if (r == nullptr || sum == nullptr || fabric_hal_is_system_wb_cluster() != 1) return 0;
    if (block >= 96 && block <= 103) return dch_counter(r->dch[block - 96], offset, sum);
    // Block 7 lies between the two DCML groups and is not a DCML, so the second group subtracts
    // one more: block 6 is instance 3, block 8 is instance 4 and block 11 is instance 7.
    if ((block >= 3 && block <= 6) || (block >= 8 && block <= 11))
        return dcml_counter(r->dcml[block <= 6 ? block - 3 : block - 4], offset, sum);
    // The ranges are the instance counts and first blocks of the enable groups: 48 FMACs from 12
    // and, below, 8 LCMs from 112.
    if (block >= 12 && block <= 59) return fmac_counter(r->fmac[block - 12], offset, sum);
    if (block >= 112 && block <= 119) return lcm_counter(r->lcm[block - 112], offset, sum);
    return 0;
}

}  // extern "C"
