// The statistics operations of one ASIC family: the per-pipe drop counters
// read by SDK register id into the unit's drop record, the two pipe totals,
// and the table-driven counters read by address (sfe_asic_counters.h).
#include <stdlib.h>

#include "fabric_quenby_private.h"
#include "sfe_asic_stats.h"

namespace sfe_asic {
namespace {

constexpr int kTp = kTpStats;
const sfe_counter_info_t &kTable = *kFamily.counters;

// The sum of a register's offsets of one block instance; on the cluster system
// the drop record supplies the counters it holds.
uint64_t read_reg_sum(int unit, uint32_t block, const sfe_counter_reg_info_t &reg, bool cluster) {
    uint64_t sum = 0;
    for (uint32_t o = 0; o < reg.num_offsets; o++) {
        if constexpr (kFamily.cluster_drop_record) {
            if (cluster && cluster_counter(block, reg.offsets[o], &sum)) continue;
        } else {
            (void)cluster;
        }
        uint32_t v = 0;
        if (read32(static_cast<uint32_t>(unit), static_cast<uint64_t>(block) << 40 | reg.offsets[o], &v)) sum += v;
    }
    return sum;
}

// Splits a register's sum into its fields' counters (from base), each field's
// overflow bit above it.
void split_fields(const sfe_counter_reg_info_t &reg, uint32_t base, uint64_t sum, uint64_t *counters,
                  uint8_t *overflow) {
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

// The block whose table row is named name, -1 for none (of equal names the last).
int find_block(const char *name) {
    int found = -1;
    for (uint32_t b = 0; b < kTable.num_blocks; b++) {
        if (strcmp(kTable.blocks[b].name, name) == 0) found = static_cast<int>(b);
    }
    return found;
}

// The report's labelled counters of one table row, as many as the entry holds.
void report_block(const sfe_counter_blk_info_t &row, const uint64_t *counters, const uint8_t *overflow,
                  sfe_block_entry_t &out) {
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

}  // namespace
}  // namespace sfe_asic

using namespace sfe_asic;

extern "C" {

FABRIC_API void SFE_FAM_A(collect_pipe_stats)(int unit, void *, void *) {
    if (unit < 0 || unit >= static_cast<int>(SFE_MAX_UNITS)) return;
    collect_drops(unit);
}

FABRIC_API void SFE_FAM_A(get_pipe_stats)(int unit, uint32_t, uint32_t, uint64_t *pipe0, uint64_t *pipe1) {
    uint64_t p[2] = {0, 0};
    if (unit >= 0 && unit < static_cast<int>(SFE_MAX_UNITS)) {
        for (int i = 0; i < 2; i++) p[i] = pipe_drops(unit, i);
    }
    if (pipe0 != nullptr) *pipe0 = p[0];
    if (pipe1 != nullptr) *pipe1 = p[1];
}

FABRIC_API void SFE_FAM_A(collect_asic_stats)(int unit, uint64_t *counters, uint8_t *overflow, uint64_t *total) {
    if (unit < 0 || unit >= static_cast<int>(SFE_MAX_UNITS) || counters == nullptr || overflow == nullptr) return;
    // The cluster system reads some counters from the drop record.
    bool cluster = false;
    if constexpr (kFamily.cluster_drop_record) cluster = fabric_hal_is_system_wb_cluster() == 1;
    for (uint32_t b = 0; b < kTable.num_blocks; b++) {
        const sfe_counter_blk_info_t &row = kTable.blocks[b];
        for (uint32_t j = 0; j < row.instances; j++) {
            const uint32_t block = counter_block(row, j);
            const uint32_t base = row.base + j * row.stride;
            for (uint32_t r = 0; r < row.num_regs; r++) {
                const sfe_counter_reg_info_t &reg = row.regs[r];
                split_fields(reg, base, read_reg_sum(unit, block, reg, cluster), counters, overflow);
            }
        }
    }
    if constexpr (kFamily.cluster_drop_record) {
        if (cluster && total != nullptr) *total = cluster_total(unit);
    } else {
        (void)total;
    }
}

FABRIC_API void SFE_FAM_A(get_asic_stats_detail)(int, const char *block, uint64_t *counters, uint8_t *overflow,
                                                 void **report) {
    const char *name = block != nullptr ? block : "";
    const bool all = strncmp(name, "all", 3) == 0;
    const int found = all ? -1 : find_block(name);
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
        report_block(kTable.blocks[b], counters, overflow, rep->block[rep->count++]);
    }
    *report = rep;
}

}  // extern "C"
