// The per-link statistics of the simulated devices: traffic and an injected
// error rate on the stepped clock, clear on read, overflow, clear; the drop
// counters read by register id.
#include <gtest/gtest.h>

#include "ctlchan_test.h"
#include "fabric_test_card.h"
#include "fabric_test_root.h"
#include "sdk_bcm.h"
#include "sdk_hwctl.h"
#include "sdk_shr.h"
#include "sdk_soc.h"
#include "sdk_stats.h"
#include "sdk_test.h"
#include "sdk_unit_fixture.h"
#include "tickr_test.h"

namespace {

constexpr int64_t kSec = 1000000000ll;

class SdkStatsTest : public sdk_unit_test::BoundUnitTest {
protected:
    void SetUp() override {
        BoundUnitTest::SetUp();
        tickr_test_clock_freeze();
    }
    void TearDown() override {
        tickr_test_clock_release();
        BoundUnitTest::TearDown();
    }
    uint64_t stat(int link, int s) {
        uint64_t v = ~0ull;
        EXPECT_EQ(bcm_stat_get(0, link, s, &v), 0);
        return v;
    }
};

TEST_F(SdkStatsTest, UpLinksCountTrafficAndErrorsOnTheSteppedClock) {
    ASSERT_EQ(bcm_port_enable_set(0, 1, 1), 0);  // wired to a line card: up
    ASSERT_EQ(bcm_port_enable_set(0, 5, 1), 0);  // no far end: down
    ASSERT_EQ(ctlchan_test_run("hw errrate 0 1 250"), "unit 0 link 1: 250 errors per million\n");
    EXPECT_EQ(sdk_test_link_errrate(0, 1), 250u);
    (void)stat(5, SDK_STAT_RX_DATA_CELLS);  // starts link 5's clock
    tickr_test_clock_advance(30 * kSec);
    const uint64_t cells = 30 * SDK_STATS_CELLS_PER_SEC;
    EXPECT_EQ(stat(1, SDK_STAT_RX_DATA_CELLS), cells);
    EXPECT_EQ(stat(1, SDK_STAT_TX_DATA_CELLS), cells);
    EXPECT_EQ(stat(1, SDK_STAT_RX_DATA_BYTES), cells * SDK_STATS_CELL_BYTES);
    EXPECT_EQ(stat(1, SDK_STAT_TX_CONTROL_CELLS), 30 * SDK_STATS_CONTROL_PER_SEC);
    EXPECT_EQ(stat(1, SDK_STAT_RX_CRC_ERRORS), cells / 1000000 * 250);
    EXPECT_EQ(stat(1, SDK_STAT_RX_CE_CELLS), cells / 1000000 * 250);
    EXPECT_EQ(stat(1, SDK_STAT_RX_UCE_CELLS), 0u);
    EXPECT_EQ(stat(5, SDK_STAT_RX_DATA_CELLS), 0u);
    // Clear on read: a second read gains only what the clock added since.
    EXPECT_EQ(stat(1, SDK_STAT_RX_DATA_CELLS), 0u);
    tickr_test_clock_advance(kSec / 2);
    EXPECT_EQ(stat(1, SDK_STAT_RX_DATA_CELLS), SDK_STATS_CELLS_PER_SEC / 2);
    // A cut link stops counting.
    ASSERT_EQ(ctlchan_test_run("hw cut 0/FC0/0 1"), "0/FC0/0/1: cut\n");
    tickr_test_clock_advance(10 * kSec);
    EXPECT_EQ(stat(1, SDK_STAT_RX_DATA_CELLS), 0u);
    // The control channel shows the gains and so clears them; each statistic
    // gained since its own last read (the others last read 2.5 up seconds ago).
    ASSERT_EQ(ctlchan_test_run("hw mend 0/FC0/0 1"), "0/FC0/0/1: mended\n");
    tickr_test_clock_advance(2 * kSec);
    EXPECT_EQ(ctlchan_test_run("sdk stat 0 1"),
              "unit 0 link 1: rx cells 2000000 tx cells 2500000 crc 625 ce 625 uce 0\n");
    EXPECT_EQ(ctlchan_test_run("sdk stat 0 1"), "unit 0 link 1: rx cells 0 tx cells 0 crc 0 ce 0 uce 0\n");
}

TEST_F(SdkStatsTest, OverflowClearAndBadCalls) {
    ASSERT_EQ(bcm_port_enable_set(0, 2, 1), 0);
    (void)stat(2, SDK_STAT_RX_DATA_CELLS);
    ASSERT_EQ(sdk_test_stat_overflow(0, 2, SDK_STAT_RX_DATA_CELLS), 0);
    tickr_test_clock_advance(kSec);
    EXPECT_EQ(stat(2, SDK_STAT_RX_DATA_CELLS), SDK_STATS_OVERFLOW_BIT | SDK_STATS_CELLS_PER_SEC);
    EXPECT_EQ(stat(2, SDK_STAT_RX_DATA_CELLS), 0u);  // the mark goes with the read
    // A 32-bit counter overflows past its width.
    ASSERT_EQ(sdk_test_link_traffic_set(0, 2, 2000000000ull), 0);
    ASSERT_EQ(sdk_test_link_errrate_set(0, 2, 1000000), 0);
    tickr_test_clock_advance(3 * kSec);
    const uint64_t crc = stat(2, SDK_STAT_RX_CRC_ERRORS);
    EXPECT_EQ(crc, SDK_STATS_OVERFLOW_BIT | ((6000000000ull) & 0xffffffffull));
    // Clear: everything gained so far is gone.
    tickr_test_clock_advance(kSec);
    ASSERT_EQ(bcm_stat_clear(0, 2), 0);
    EXPECT_EQ(stat(2, SDK_STAT_TX_DATA_CELLS), 0u);
    uint64_t v = 0;
    EXPECT_EQ(bcm_stat_get(0, 2, 113, &v), SDK_E_PARAM);
    EXPECT_EQ(bcm_stat_get(0, 192, SDK_STAT_RX_DATA_CELLS, &v), SDK_E_PORT);
    EXPECT_EQ(bcm_stat_get(7, 0, SDK_STAT_RX_DATA_CELLS, &v), SDK_E_UNIT);
    EXPECT_EQ(bcm_stat_get(0, 2, SDK_STAT_RX_DATA_CELLS, nullptr), SDK_E_PARAM);
    sdk_test_fail("bcm_stat_get", 0, SDK_E_FAIL, 1);
    EXPECT_EQ(bcm_stat_get(0, 2, SDK_STAT_RX_DATA_CELLS, &v), SDK_E_FAIL);
    EXPECT_NE(ctlchan_test_run("hw errrate 0 1 2000000").find("bad rate"), std::string::npos);
    // A device created anew counts from nothing.
    ASSERT_EQ(sdk_test_link_errrate_set(0, 2, 500), 0);
    tickr_test_clock_advance(kSec);
    ASSERT_EQ(soc_cm_device_destroy(0), 0);
    ASSERT_EQ(soc_cm_device_create_id(sdk_unit_test::kFe9600, 1, nullptr, 0), 0);
    soc_cm_device_vectors_t dv{};
    ASSERT_EQ(soc_cm_device_init(0, &dv), 0);
    ASSERT_EQ(bcm_init(0), 0);
    ASSERT_EQ(bcm_port_enable_set(0, 2, 1), 0);
    EXPECT_EQ(sdk_test_link_errrate(0, 2), 0u);
    tickr_test_clock_advance(kSec);
    EXPECT_EQ(stat(2, SDK_STAT_RX_DATA_CELLS), SDK_STATS_CELLS_PER_SEC);
}

TEST_F(SdkStatsTest, DropCountersReadByIdClearOnRead) {
    uint32_t v = 1;
    EXPECT_EQ(soc_reg32_get(0, 18185, 3, 1, &v), 0);
    EXPECT_EQ(v, 0u);
    ASSERT_EQ(ctlchan_test_run("sdk drop 0 18185 3 1 7"), "unit 0 register 18185.3.1: 7 more\n");
    ASSERT_EQ(sdk_test_drop_add(0, 18185, 3, 1, 5), 0);
    EXPECT_EQ(soc_reg32_get(0, 18185, 3, 0, &v), 0);
    EXPECT_EQ(v, 0u);
    EXPECT_EQ(soc_reg32_get(0, 18185, 3, 1, &v), 0);
    EXPECT_EQ(v, 12u);
    EXPECT_EQ(soc_reg32_get(0, 18185, 3, 1, &v), 0);
    EXPECT_EQ(v, 0u);
    ASSERT_EQ(sdk_test_drop_add(0, 18185, 0, 0, 0x80000005u), 0);
    EXPECT_EQ(soc_reg32_get(0, 18185, 0, 0, &v), 0);
    EXPECT_EQ(v, 0x80000005u);
    EXPECT_EQ(soc_reg32_get(9, 18185, 0, 0, &v), SDK_E_UNIT);
}

}  // namespace
