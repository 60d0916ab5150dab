// The plug-ins' statistics through the dispatch library: the table-driven
// counters read by address (block numbers, summed offsets, fields and their
// overflow bits), the labelled report, and the per-pipe drop counters with
// their totals and streaks.
#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "ktrail_test.h"
#include "plugin_fixture.h"
#include "sdk_stats.h"
#include "sfe_asic_counters.h"
#include "trevant_test.h"

namespace plugin_test {
namespace {

class PluginStatsTest : public PluginTest {
protected:
    // The block number sits from bit 40 up and the offset below it, so block 9 with offset 0x55c
    // gives address 0x9000000055c. The cast to 64 bits has to come before the shift, since
    // shifting a 32-bit value by 40 is undefined. A failed assertion returns from this helper
    // only; the calling test carries on.
    void put(uint32_t unit, uint32_t block, uint32_t offset, uint32_t value) {
        ASSERT_EQ(sdk_hw_reg_write(static_cast<int>(unit), static_cast<uint64_t>(block) << 40 | offset, &value, 4), 0);
    }
    // Both arrays are indexed alike: a block row's base, plus instance times stride, plus the
    // counter's place in the instance. 1536 entries cover the larger table of 1192 counters, and a
    // new fixture object per test means they start at zero.
    std::vector<uint64_t> counters_ = std::vector<uint64_t>(1536);
    std::vector<uint8_t> ovf_ = std::vector<uint8_t>(1536);
};

TEST_F(PluginStatsTest, TablesHaveTheFamiliesCountersAndBlockRows) {
    EXPECT_EQ(fe3200_counter_info.total, 299u);
    EXPECT_EQ(fe3200_counter_info.num_blocks, 7u);
    EXPECT_EQ(fe9600_counter_info.total, 1192u);
    EXPECT_EQ(fe9600_counter_info.num_blocks, 88u);
    // fe9600 rows in the text order of their names, bases running on.
    const sfe_counter_blk_info_t *rows = fe9600_counter_info.blocks;
    // Text order puts FMAC10 two rows after FMAC0, ahead of FMAC2, so a row's position does not
    // follow from the instance number.
    EXPECT_STREQ(rows[24].name, "FMAC0");
    EXPECT_STREQ(rows[26].name, "FMAC10");
    EXPECT_EQ(rows[26].first_block, 22u);
    EXPECT_STREQ(rows[72].name, "LCM0");
    EXPECT_EQ(rows[72].base, 536u);
    // LCM0's counters take indexes 536 to 610. The stride can exceed the number of registers
    // because one register may supply several counters, as the two-field register in the next test
    // does.
    EXPECT_EQ(rows[72].stride, 75u);
    EXPECT_EQ(rows[72].num_regs, 53u);
}

TEST_F(PluginStatsTest, CollectionSumsOffsetsSplitsFieldsAndMarksOverflow) {
    const uint32_t u = kUnit3200;
    // Bit 31 is the overflow mark and is kept out of the count: 0x80000005 must give count 5 and
    // flag 1.
    put(u, 9, 0x55c, 0x80000005u);  // DCL2 CpuCellCnt: DCL instance 2 is block 9
    put(u, 8, 0x55c, 0x7u);         // DCL1
    // The low half 0x8003 is count 3 with its overflow bit 15 set; the high half 0x0003 is count 3
    // with bit 31 clear. One register therefore fills two neighbouring counters whose flags
    // differ.
    put(u, 9, 0x908, 0x00038003u);  // DCL2 Ccp0DscrdCnt: two 15-bit fields with overflow bits
    put(u, 3, 0x814, 1);            // DCH1 DropLowPriorityCntP: three offsets added
    put(u, 3, 0x818, 2);
    put(u, 3, 0x81c, 3);
    sfe_asic_hal_collect_asic_stats(kFe3200, static_cast<int>(u), counters_.data(), ovf_.data(), nullptr);
    // DCL starts at index 144 with 25 counters per instance, so this is index 200, counter 6 of
    // DCL2.
    EXPECT_EQ(counters_[144 + 2 * 25 + 6], 5u);
    EXPECT_EQ(ovf_[144 + 2 * 25 + 6], 1u);
    EXPECT_EQ(counters_[144 + 1 * 25 + 6], 7u);
    EXPECT_EQ(counters_[144 + 2 * 25 + 2], 3u);
    EXPECT_EQ(ovf_[144 + 2 * 25 + 2], 1u);
    EXPECT_EQ(counters_[144 + 2 * 25 + 3], 3u);
    EXPECT_EQ(ovf_[144 + 2 * 25 + 3], 0u);
    // DCH starts at 72 with 18 counters per instance, so DCH1's counter 12 is index 102, holding 1
    // + 2 + 3.
    EXPECT_EQ(counters_[72 + 18 + 12], 6u);
    // Counters accumulate; overflow flags show the latest collection.
    put(u, 9, 0x55c, 0x1u);
    // Only the DCL2 register was rewritten, so its counter goes from 5 to 6 and its flag drops to
    // 0. The three DCH1 registers still hold their values and are added again, taking 6 to 12.
    sfe_asic_hal_collect_asic_stats(kFe3200, static_cast<int>(u), counters_.data(), ovf_.data(), nullptr);
    EXPECT_EQ(counters_[144 + 2 * 25 + 6], 6u);
    EXPECT_EQ(ovf_[144 + 2 * 25 + 6], 0u);
    EXPECT_EQ(counters_[72 + 18 + 12], 12u);
}

TEST_F(PluginStatsTest, ReportLabelsBlocksAndRefusesUnknownNames) {
    // Index 243 is the last of DCL's 100 counters, so it must come out at position 243 - 144 = 99
    // of the report's block.
    counters_[144 + 3 * 25 + 24] = 42;
    void *report = nullptr;
    sfe_asic_hal_get_asic_stats_detail(kFe3200, 1, "DCL", counters_.data(), ovf_.data(), &report);
    ASSERT_NE(report, nullptr);
    auto *r = static_cast<sfe_asic_stats_report_t *>(report);
    ASSERT_EQ(r->count, 1u);
    EXPECT_STREQ(r->block[0].name, "DCL");
    // The four DCL instances share one report block, 4 x 25 counters, and the labels tell the
    // instances apart.
    ASSERT_EQ(r->block[0].count, 100u);
    EXPECT_STREQ(r->block[0].counter[0].label, "DCL0 CCP0ProgrammableCellsCnt");
    EXPECT_STREQ(r->block[0].counter[2].label, "DCL0 CCP0ChfDscrdCnt");
    EXPECT_STREQ(r->block[0].counter[99].label, "DCL3 UnpackedCellPCnt");
    EXPECT_EQ(r->block[0].counter[99].value, 42u);
    // The call hands over an allocated report that the caller releases with free. The pointer is
    // set back to null so that the next assertion cannot pass on the old address.
    free(report);
    report = nullptr;
    sfe_asic_hal_get_asic_stats_detail(kFe3200, 1, "all", counters_.data(), ovf_.data(), &report);
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(static_cast<sfe_asic_stats_report_t *>(report)->count, 7u);
    EXPECT_STREQ(static_cast<sfe_asic_stats_report_t *>(report)->block[5].counter[1].label, "MESH RcvCtl2");
    free(report);
    report = nullptr;
    // "allx" is accepted just as "all" is, and the block count stops at the report's capacity
    // instead of reaching 88.
    sfe_asic_hal_get_asic_stats_detail(kFe9600, 0, "allx", counters_.data(), ovf_.data(), &report);
    ASSERT_NE(report, nullptr);  // the first ten of 88 rows
    EXPECT_EQ(static_cast<sfe_asic_stats_report_t *>(report)->count, SFE_STATS_REPORT_BLOCKS);
    EXPECT_STREQ(static_cast<sfe_asic_stats_report_t *>(report)->block[8].counter[0].label, "DCH0 DchDchTotCellCntP0");
    free(report);
    // The variable's own address serves as a recognisable non-null marker. A refused name must
    // leave the output pointer as it was, so there is nothing to free afterwards. "DCH" is refused
    // here because fe9600 names its rows per instance, such as DCH0.
    void *keep = &keep;
    report = keep;
    sfe_asic_hal_get_asic_stats_detail(kFe9600, 0, "DCH", counters_.data(), ovf_.data(), &report);
    EXPECT_EQ(report, keep);
    EXPECT_TRUE(traced(kFe9600, "fe9600_get_asic_stats_detail : Cannot find valid block DCH\n\n"));
}

TEST_F(PluginStatsTest, Fe3200PipeDropsGrowAndSixNonZeroReadingsReportTheGroup) {
    const int u = static_cast<int>(kUnit3200);
    // The starting 1s show that the getter overwrites its outputs: had it added to them, the
    // results would be 25 and 61.
    uint64_t p0 = 1, p1 = 1;
    for (int round = 1; round <= 6; round++) {
        ASSERT_EQ(sdk_test_drop_add(u, 18186, 2, 0, 4), 0);   // DCH2 FIFO discard, pipe 0
        ASSERT_EQ(sdk_test_drop_add(u, 18645, 1, 3, 10), 0);  // DCM1 pipe 1 priority 3
        sfe_asic_hal_collect_pipe_stats(kFe3200, u, nullptr, nullptr);
        // The line must be absent in rounds 1 to 5 and appear in round 6. It names both registers,
        // each with that round's own reading, 4 and 10, not the accumulated 24 and 60.
        EXPECT_EQ(traced(kFe3200,
                         "unit 1 :drop counters incrementing in registers: DCH2 DCH_FIFO_DISCARD_COUNTER_P "
                         "pipe=0 val=4 DCM1 DCM_DROP_IP_PRI_P_1_CNT PRIO=3 val=10  \n\n"),
                  round == 6)
            << round;
    }
    sfe_asic_hal_get_pipe_stats(kFe3200, u, 0, 0, &p0, &p1);
    EXPECT_EQ(p0, 24u);
    EXPECT_EQ(p1, 60u);
    // A zero reading restarts the streak.
    ktrail_test_clear("fe3200_hal");
    // Nothing was added before this collection, so the reading is zero. The five non-zero rounds
    // that follow are one short of the six needed, and the trace, emptied beforehand, has to stay
    // empty.
    sfe_asic_hal_collect_pipe_stats(kFe3200, u, nullptr, nullptr);
    for (int round = 0; round < 5; round++) {
        ASSERT_EQ(sdk_test_drop_add(u, 18186, 2, 0, 1), 0);
        sfe_asic_hal_collect_pipe_stats(kFe3200, u, nullptr, nullptr);
    }
    EXPECT_TRUE(trace_lines(kFe3200).empty());
}

TEST_F(PluginStatsTest, Fe9600PipeTotalsAreTheLatestCollectionsDrops) {
    const int u = static_cast<int>(kUnit9600);
    ASSERT_EQ(sdk_test_drop_add(u, 18185, 3, 1, 5), 0);            // DCH3 FIFO discard pipe 1
    ASSERT_EQ(sdk_test_drop_add(u, 18163, 0, 0, 0x80000002u), 0);  // DCH0 low priority pipe 0, overflow
    ASSERT_EQ(sdk_test_drop_add(u, 60852, 7, 2, 9), 0);            // LCM7 pipe 1 priority 2
    ASSERT_EQ(sdk_test_drop_add(u, 18297, 1, 0, 100), 0);          // unreachable: no pipe total
    sfe_asic_hal_collect_pipe_stats(kFe9600, u, nullptr, nullptr);
    uint64_t p0 = 0, p1 = 0;
    sfe_asic_hal_get_pipe_stats(kFe9600, u, 0, 0, &p0, &p1);
    // The overflow bit is stripped from 0x80000002, leaving 2 for pipe 0. Pipe 1 gets 5 from DCH3
    // plus 9 from LCM7, and the 100 appears only in the unit's total.
    EXPECT_EQ(p0, 2u);
    EXPECT_EQ(p1, 14u);
    // The plug-in's own record (the program may hold a copy of the symbol of its own).
    auto *records =
        static_cast<sfe_fe9600_counters_info_t *>(dlsym(trevant_test_handle(kFe9600), "sfe_fe9600_counters_info"));
    ASSERT_NE(records, nullptr);
    EXPECT_EQ(records[u].dch[0].low_priority_drop.ovf, 1u);
    EXPECT_EQ(records[u].total, 100u);
    // With no new drops this collection brings both pipe totals back to zero, whereas the fe3200
    // totals keep growing across collections.
    sfe_asic_hal_collect_pipe_stats(kFe9600, u, nullptr, nullptr);
    sfe_asic_hal_get_pipe_stats(kFe9600, u, 0, 0, &p0, &p1);
    EXPECT_EQ(p0 + p1, 0u);
    // Outside a cluster the substitution supplies nothing.
    uint64_t sum = 0;
    EXPECT_EQ(sfe_fe9600_set_non_pipe_specific_drop_counter(96, 0x688, &sum), 0);
}

// Each kind of fe9600 drop register: the entry it lands in and the pipe it
// counts to, or the unit's total.
TEST_F(PluginStatsTest, Fe9600EachDropRegisterReachesItsEntryAndTotal) {
    using Record = sfe_fe9600_counters_info_t;
    struct Case {
        soc_reg_t reg;
        int instance;
        // The index passed to the SDK is not always the array position in the record: the last
        // case adds at index 0 and expects the value in cdm_lp_discard[5].
        int index;
        uint32_t value;
        int pipe;  // -1: the unit's total
        uint64_t (*count)(const Record &);
    };
    // The values are distinct primes, so a drop that lands in another case's entry shows up as a
    // wrong count. A lambda without captures converts to the plain function pointer that the
    // struct holds.
    static const Case kCases[] = {
        {18162, 1, 0, 3, -1, [](const Record &r) { return r.dch[1].drop_filter.count; }},
        {18185, 6, 1, 5, 1, [](const Record &r) { return r.dch[6].fifo_discard.count; }},
        {60851, 2, 2, 17, 0, [](const Record &r) { return r.lcm[2].dtl_dropped_ip_prio[2].count; }},
        {60870, 4, 0, 7, 0, [](const Record &r) { return r.lcm[4].dtl_lclrt_dropped_src.count; }},
        {60867, 5, 3, 11, 0, [](const Record &r) { return r.lcm[5].dtl_lclrt_dropped_ip_prio[3].count; }},
        {60814, 2, 1, 13, -1, [](const Record &r) { return r.lcm[2].admit_drop_cpu.count; }},
        {34574, 40, 2, 19, -1, [](const Record &r) { return r.fmac[40].rx_rrr_data_linkdown_drop[2].count; }},
        {34573, 47, 3, 23, -1, [](const Record &r) { return r.fmac[47].rx_rrr_crl_ovf_drop[3].count; }},
        {18548, 7, 0, 29, -1, [](const Record &r) { return r.dcml[7].cdm_lp_discard[5].count; }},
    };
    const int u = static_cast<int>(kUnit9600);
    auto *records = static_cast<Record *>(dlsym(trevant_test_handle(kFe9600), "sfe_fe9600_counters_info"));
    ASSERT_NE(records, nullptr);
    // All drops are added before the single collection, because the totals describe only the
    // latest one.
    for (const Case &c : kCases) ASSERT_EQ(sdk_test_drop_add(u, c.reg, c.instance, c.index, c.value), 0);
    sfe_asic_hal_collect_pipe_stats(kFe9600, u, nullptr, nullptr);
    uint64_t pipe[2] = {0, 0}, total = 0;
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.reg);
        EXPECT_EQ(c.count(records[u]), c.value);
        // The expected sums are built from the table: 17 + 7 + 11 = 35 for pipe 0, 5 for pipe 1
        // and 3 + 13 + 19 + 23 + 29 = 87 for the unit.
        if (c.pipe >= 0)
            pipe[c.pipe] += c.value;
        else
            total += c.value;
    }
    uint64_t p0 = 0, p1 = 0;
    sfe_asic_hal_get_pipe_stats(kFe9600, u, 0, 0, &p0, &p1);
    EXPECT_EQ(p0, pipe[0]);
    EXPECT_EQ(p1, pipe[1]);
    EXPECT_EQ(records[u].total, total);
}

}  // namespace
}  // namespace plugin_test
