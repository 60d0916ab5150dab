// A dispatch double of an ASIC plug-in with the statistics reports that
// real families never give: block "DCH" answers two blocks, any other
// block one block of a hundred counters with the longest names, the
// largest values and their overflow flags set.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "sfe_asic_counters.h"
#include "trevant.h"

namespace {

void stats_detail(int, const char *block, uint64_t *, uint8_t *, void **report) {
    auto *r = static_cast<sfe_asic_stats_report_t *>(calloc(1, sizeof(sfe_asic_stats_report_t)));
    if (r == nullptr || block == nullptr || report == nullptr) {
        free(r);
        return;
    }
    r->count = strcmp(block, "DCH") == 0 ? 2 : 1;
    sfe_block_entry_t &b = r->block[0];
    snprintf(b.name, sizeof b.name, "%s", block);
    b.count = SFE_STATS_REPORT_COUNTERS;
    for (int i = 0; i < SFE_STATS_REPORT_COUNTERS; i++) {
        sfe_counter_entry_t &c = b.counter[i];
        memset(c.label, 'c', sizeof c.label - 1);
        c.label[0] = static_cast<char>('0' + i / 10);
        c.label[1] = static_cast<char>('0' + i % 10);
        c.value = UINT64_MAX;
        c.overflow = 1;
    }
    *report = r;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void sfe_hal_init_func(sfe_asic_hal_ops_t *ops) {
    if (ops != nullptr) ops->get_asic_stats_detail = stats_detail;
}
