/*
 * What the statistics sources of one plug-in share: the text of one drop
 * collection and its streak marks, and the family's drop records.
 */
#ifndef SFE_ASIC_STATS_H
#define SFE_ASIC_STATS_H

#include <stdio.h>
#include <string.h>

#include <string>

#include "sdk_stats.h"
#include "sfe_asic_counters.h"
#include "sfe_asic_family.h"

static_assert(SFE_DROP_UNITS == SFE_MAX_UNITS);

namespace sfe_asic {

// The text of the non-zero counters of one collection, and its groups.
struct Collection {
    char *text = nullptr;
    size_t len = 0;
    FILE *stream = nullptr;
    std::string summary;
};

// One register read: the value, or false when the read failed.
inline bool read_drop(int unit, soc_reg_t reg, int instance, int index, uint32_t *value) {
    return soc_reg32_get(unit, reg, instance, index, value) == 0;
}

// The streak step of one non-zero or zero reading; true when the group is marked.
inline bool streak(uint8_t *byte, uint32_t value) {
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

inline void add_group(Collection &c, bool *marked, const char *name) {
    if (*marked && c.summary.size() + strlen(name) <= 128) c.summary += name;
    *marked = false;
}

// ---- The family's own (its src/<family>_stats.cc) ----

// Reads the unit's drop registers into its drop record.
void collect_drops(int unit);
// The drops of one pipe in the unit's record.
uint64_t pipe_drops(int unit, int pipe);
// On the cluster system (kFamily.cluster_drop_record): the drop record's
// share of the counter at offset of block, added to sum; true when it has
// one. And the record's total.
bool cluster_counter(uint32_t block, uint32_t offset, uint64_t *sum);
uint64_t cluster_total(int unit);
// The SDK block of instance j of a counter table row.
uint32_t counter_block(const sfe_counter_blk_info_t &row, uint32_t j);

}  // namespace sfe_asic

#endif
