// Link statistics through the simulated SDK: the 30 s cycle's aggregates,
// plane records and their notification, the noise watch, overflow marks,
// and the four statistics requests, with the client stubs recorded.
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fabric_root.h"
#include "fsdb_nexi_fake.h"
#include "sdk_bcm.h"
#include "sdk_soc.h"
#include "sdk_stats.h"
#include "sfe_fsdb.h"
#include "sfe_fsdb_later.h"
#include "sfe_links.h"
#include "sfe_stats.h"
#include "sfe_test_fixture.h"
#include "tickr_test.h"

namespace {

// PCI device id the unit is created with; the bring-up fixture gives its fe9600 units the same
// value.
constexpr uint16_t kFe9600 = 0x8790;
// The test clock is advanced in nanoseconds. A 30 s cycle is 30,000,000,000 of them, more than 32
// bits hold, so the product in cycle() has to be 64-bit.
constexpr int64_t kSec = 1000000000ll;
constexpr uint32_t kUnit = 0;

// Builds one live unit by hand instead of running a bring-up: the SDK device is created directly,
// then the driver's record of it is filled in. Tests give links traffic with up(), let time pass
// with cycle(), and compare the driver's records with the messages the client stubs recorded. The
// driver state lives behind kolvane_info_p and tsapi_p, outside the fixture, so whatever a test
// changes there has to be put back.
class StatsTest : public sfe_test::DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        stub_fake::reset();
        // Traffic is set as a rate, so exact cell counts can be expected only while time stands
        // still between calls to cycle().
        tickr_test_clock_freeze();
        // Creation answers with the unit number, not with 0 as the two calls after it do, hence
        // the comparison with kUnit.
        ASSERT_EQ(soc_cm_device_create_id(kFe9600, 1, nullptr, kUnit), static_cast<int>(kUnit));
        soc_cm_device_vectors_t v{};
        ASSERT_EQ(soc_cm_device_init(kUnit, &v), 0);
        ASSERT_EQ(bcm_init(kUnit), 0);
        kolvane_info_t *k = kolvane_info_p;
        k->rack_type = 0;
        k->rack_num = 0;
        k->log_slot_num = 2;
        sfe_device_ctx_t &d = k->device[kUnit];
        d.is_valid = 1;
        // Links 0 to 3 exist; index 4 is the first one the copy function refuses.
        d.max_links = 4;
        // This plane number comes back as plane_id in the plane notification and picks the unit in
        // the plane clear.
        d.fab_plane = 2;
        d.asic_id = {0, 2, 0, 3, 2, 0, 0};  // an electrical link's ASIC type
        d.uce_debug_cnt = 0xffff;
        // Collection refuses a unit in HARD_RESET, so the state has to be set before the first
        // cycle.
        tsapi_p->unit[kUnit].state = SFE_ASIC_STATE_NORMAL;
        // The callbacks are later called with this same handle, as if the request had arrived on
        // the driver's connection.
        ASSERT_EQ(fsdb_handle_create(&h_, nullptr, nullptr), 0);
        k->fsdb_conn.handle = h_;
        k->svc_registered[SFE_SVC_FSDB] = 1;
        // Plane records add up over cycles until a notification is accepted, so a leftover would
        // shift the sums expected here.
        k->plane_stats[kUnit] = {};
    }
    // Undoes SetUp in the shared records before the base class runs its own tear-down. The
    // bundle-port records and the availability bitmap are included because single tests fill them
    // directly.
    void TearDown() override {
        kolvane_info_t *k = kolvane_info_p;
        k->fsdb_conn.handle = nullptr;
        k->svc_registered[SFE_SVC_FSDB] = 0;
        k->device[kUnit] = sfe_device_ctx_t{};
        k->plane_stats[kUnit] = {};
        k->card[0].cxp_avail_bitmap = 0;
        memset(k->card[0].bport_stats, 0, sizeof k->card[0].bport_stats);
        tickr_test_clock_release();
        stub_fake::reset();
        DriverTest::TearDown();
    }
    // Link l up in the driver's records, carrying rate cells a second with errors per million.
    void up(uint32_t l, uint64_t rate, uint32_t epm) {
        // The link state is written straight into the record, since no link event runs here. A
        // link left at 0 is not collected, as link 0 shows in the first test.
        kolvane_info_p->device[kUnit].rx_link[l].oper_state = 1;
        ASSERT_EQ(sdk_test_link_traffic_set(kUnit, static_cast<int>(l), rate), 0);
        // The rate is per million cells: 2000 on 30000 cells gives 30000 * 2000 / 1000000 = 60
        // errors.
        ASSERT_EQ(sdk_test_link_errrate_set(kUnit, static_cast<int>(l), epm), 0);
    }
    // One statistics cycle, run on the test's thread. The clock moves first so that the handler
    // finds the cells of the interval just added; in the other order it would read the counters as
    // they stood before it.
    void cycle(int64_t seconds) {
        tickr_test_clock_advance(seconds * kSec);
        sfe_stats_timer_handler();
    }
    // Refers to the live record, not to a copy, so a later call sees what later cycles added.
    const sfe_link_stats_t &aggr(uint32_t l) { return kolvane_info_p->device[kUnit].aggr_stats.link[l]; }
    fsdb_handle *h_ = nullptr;
};

// Three cycles run with the second notification refused, which separates two kinds of total: the
// plane record restarts after an accepted send, while the link aggregates and the link answer
// cover all three cycles.
TEST_F(StatsTest, TrafficAndAnErrorRateReachTheAggregatesThePlaneNotificationAndTheLinkStatsAnswer) {
    up(1, 1000, 2000);  // 1000 cells/s, 2 errors per 1000 cells
    up(3, 500, 0);
    cycle(30);
    // 1000 cells a second for 30 s.
    EXPECT_EQ(aggr(1).RX_Data_cell_counter, 30000u);
    EXPECT_EQ(aggr(1).TX_Data_cell_counter, 30000u);
    // The simulated error rate shows up both as CRC errors and as correctable errors, 60 of each.
    EXPECT_EQ(aggr(1).RX_CRC_errors_counter, 60u);
    EXPECT_EQ(aggr(1).RX_LFEC_FEC_correctable_error, 60u);
    EXPECT_EQ(aggr(3).RX_Data_cell_counter, 15000u);
    EXPECT_EQ(aggr(0).RX_Data_cell_counter, 0u);  // down: not collected
    EXPECT_TRUE(tickr_running(&kolvane_info_p->stats_timer));
    // The plane notification carries the cycle's sums and the record is zeroed after it.
    const gensc_fsdb_plane_stats_notify *n =
        stub_fake::last_msg<gensc_fsdb_plane_stats_notify>("fsdb_plane_stats_notify");
    ASSERT_NE(n, nullptr);
    ASSERT_EQ(n->plane_data_count, 1u);
    EXPECT_EQ(n->plane_data[0].plane_id, 2u);
    EXPECT_EQ(n->plane_data[0].asic_id.asic_instance, 0u);
    // Links 1 and 3 together: 30000 + 15000.
    EXPECT_EQ(n->plane_data[0].stats.rx_data_cells, 45000u);
    EXPECT_EQ(n->plane_data[0].stats.tx_data_cells, 45000u);
    EXPECT_EQ(n->plane_data[0].stats.rx_ce_cells, 60u);
    EXPECT_EQ(kolvane_info_p->plane_stats[kUnit].rx_data_cells, 0u);
    // A refused send keeps the record; the next cycle sends both cycles' sums.
    stub_fake::answer("fsdb_plane_stats_notify", -1);
    cycle(30);
    // The accepted first send had emptied the record, so this is the second cycle's 45000 alone.
    EXPECT_EQ(kolvane_info_p->plane_stats[kUnit].rx_data_cells, 45000u);
    stub_fake::answer("fsdb_plane_stats_notify", 0);
    cycle(30);
    // Looked up again because the earlier pointer belongs to the first cycle's message.
    n = stub_fake::last_msg<gensc_fsdb_plane_stats_notify>("fsdb_plane_stats_notify");
    ASSERT_NE(n, nullptr);
    // 45000 kept from the refused send plus 45000 of the third cycle. The first cycle's cells are
    // not repeated.
    EXPECT_EQ(n->plane_data[0].stats.rx_data_cells, 90000u);
    // The link statistics answer counts what the cycles read, in link order.
    gensc_fsdb_asic_identity id;
    gensc_fsdb_asic_identity_init(&id);
    gensc_fsdb_asic_identity_set_asic_instance(&id, kUnit);
    gensc_fsdb_asic_identity other = id;
    other.asic_instance = 36;  // not a unit of the driver: no entries
    gensc_fsdb_asic_identity ids[2] = {id, other};
    gensc_fsdb_link_stats_get_req req;
    gensc_fsdb_link_stats_get_req_init(&req);
    gensc_fsdb_link_stats_get_req_set_rack_num(&req, 7);  // not compared
    gensc_fsdb_link_stats_get_req_set_asic_id(&req, ids, 2);
    // The callback is called directly; 41 stands for the request id and has to come back in the
    // recorded answer.
    sfe_fsdb_link_stats_get_req_cb(h_, &req, 41);
    const stub_record::entry *e = nullptr;
    const gensc_fsdb_link_stats_get_rsp *rsp =
        stub_fake::last_msg<gensc_fsdb_link_stats_get_rsp>("fsdb_link_stats_get_rsp", &e);
    ASSERT_NE(rsp, nullptr);
    EXPECT_EQ(e->request_id, 41u);
    EXPECT_TRUE(e->last);
    EXPECT_EQ(rsp->rack_num, 7u);
    // The four links of the valid unit, including those that are down. The second identity adds
    // none.
    ASSERT_EQ(rsp->link_data_count, 4u);
    EXPECT_EQ(rsp->link_data[1].link_id.link_num, 1u);
    // 3 cycles of 30000. The refused plane notification has no influence on the link words.
    EXPECT_EQ(rsp->link_data[1].stats.rx_data_cells, 90000u);
    EXPECT_EQ(rsp->link_data[1].stats.tx_data_cells, 90000u);
    EXPECT_EQ(rsp->link_data[1].stats.rx_crc_errors, 180u);
    EXPECT_EQ(rsp->link_data[1].stats.rx_ce_cells, 180u);
    // The uncorrectable count is marked absent, which a reader can tell apart from a count of
    // zero.
    EXPECT_FALSE(rsp->link_data[1].stats.has.rx_uce_cells);
    EXPECT_EQ(rsp->link_data[0].stats.rx_data_cells, 0u);
    // Cleared for this rack: the answer's words start again from zero.
    gensc_fsdb_link_info info;
    gensc_fsdb_link_info_init(&info);
    info.asic_id = id;
    // The identity was assigned directly and not through a setter, so its presence bit has to be
    // set by hand.
    info.has.asic_id = 1;
    gensc_fsdb_link_stats_clr_req clr;
    gensc_fsdb_link_stats_clr_req_init(&clr);
    gensc_fsdb_link_stats_clr_req_set_rack_type(&clr, 0);
    gensc_fsdb_link_stats_clr_req_set_rack_num(&clr, 0);
    gensc_fsdb_link_stats_clr_req_set_link_info(&clr, &info, 1);
    sfe_fsdb_link_stats_clr_req_cb(h_, &clr, 42);
    ASSERT_NE(stub_fake::last("fsdb_link_stats_clr_rsp"), nullptr);
    // The words behind the answer are stored apart from the aggregates, which is why the clear can
    // zero them and leave the other total standing.
    EXPECT_EQ(kolvane_info_p->device[kUnit].rx_link[1].fsdb_stats.rx_data_cells_lo, 0u);
    EXPECT_EQ(aggr(1).RX_Data_cell_counter, 90000u);  // the software aggregates stay
}

// The three parts share link 2 and build on each other. The data rate stays at 1000 cells a
// second, so in a one-second cycle the error rate divided by 1000 is the CE sample.
TEST_F(StatsTest, OverflowMarksNoiseWatchAndUnregisteredCycles) {
    kolvane_info_p->device[kUnit].asic_id.asic_type = 1;  // optical links
    up(2, 1000, 0);
    // Marked before the cycle, because it is the collection that finds the overflow and notes it
    // in stats_ovf.
    ASSERT_EQ(sdk_test_stat_overflow(kUnit, 2, SDK_STAT_RX_DATA_CELLS), 0);
    kolvane_info_p->svc_registered[SFE_SVC_FSDB] = 0;
    cycle(30);
    // Bit 6 stands for the receive data cell counter in the link's mask. Comparing the whole word
    // also shows that no other counter was marked.
    EXPECT_EQ(kolvane_info_p->device[kUnit].stats_ovf.link_ovf[2], 1ull << 6);
    // An overflow mark does not hold the count back: the full 30 s are added.
    EXPECT_EQ(aggr(2).RX_Data_cell_counter, 30000u);
    // Optical data cells reach no plane record; unregistered, nothing is sent and the record keeps growing.
    EXPECT_EQ(kolvane_info_p->plane_stats[kUnit].rx_data_cells, 0u);
    EXPECT_EQ(stub_fake::last("fsdb_plane_stats_notify"), nullptr);
    // CE samples of 100 then 50 cross the noise threshold once; 149 does not.
    sfe_rx_link_t &rx = kolvane_info_p->device[kUnit].rx_link[2];
    // 100000 per million of the 1000 cells in one second is a sample of 100.
    ASSERT_EQ(sdk_test_link_errrate_set(kUnit, 2, 100000), 0);  // 100 per 1000 cells
    cycle(1);                                                   // CE 100
    EXPECT_EQ(rx.ce_flap_cnt, 0u);
    ASSERT_EQ(sdk_test_link_errrate_set(kUnit, 2, 50000), 0);
    cycle(1);  // CE 50: 150
    // 100 + 50 reaches 150, which is enough to count one flap; the sample of 100 alone was not.
    EXPECT_EQ(rx.ce_flap_cnt, 1u);
    // The flap's cause is kept as a bit mask, and bit 2 is the one this watch sets.
    EXPECT_EQ(rx.flap_cause_bits, 1u << 2);
    ASSERT_EQ(sdk_test_link_errrate_set(kUnit, 2, 99000), 0);
    cycle(1);  // CE 99: the window restarted, 99
    ASSERT_EQ(sdk_test_link_errrate_set(kUnit, 2, 50000), 0);
    cycle(1);  // 99 + 50 = 149
    // One below the threshold. Had the crossing not restarted the window, the earlier 50 would
    // still count, 50 + 99 + 50 = 199, and a second flap would appear.
    EXPECT_EQ(rx.ce_flap_cnt, 1u);
    // With link recovery bypassed nothing is counted.
    kolvane_info_p->link_recovery_bypass = 1;
    // A sample of 200 exceeds the threshold by itself, so the unchanged count can be due only to
    // the bypass.
    ASSERT_EQ(sdk_test_link_errrate_set(kUnit, 2, 200000), 0);
    cycle(1);
    EXPECT_EQ(rx.ce_flap_cnt, 1u);
    // This fixture's TearDown does not reset the flag, so the test does.
    kolvane_info_p->link_recovery_bypass = 0;
}

// The range check and the state check are told apart by their messages, since both return the same
// error value.
TEST_F(StatsTest, CollectionRefusesUnitsItMayNotRead) {
    EXPECT_EQ(sfe_stats_collect_hdlr(36, nullptr, 0), SFE_STATS_ERR);
    EXPECT_TRUE(sfe_test::buffer_has("stats-error", "sfe_stats_collect_hdlr: ASIC (Unit:36) is out of range\n"));
    // is_valid stays 1, so the state alone causes the refusal; the message shows it as 15.
    tsapi_p->unit[kUnit].state = SFE_ASIC_STATE_HARD_RESET;
    EXPECT_EQ(sfe_stats_collect_hdlr(kUnit, nullptr, 0), SFE_STATS_ERR);
    EXPECT_TRUE(sfe_test::buffer_has(
        "stats-error",
        "sfe_stats_collect_hdlr: ASIC (unit:0) is not valid is_valid 1, asic_state 15, sfe_cleanup_in_progress 0\n"));
    EXPECT_EQ(sfe_orvane_diag_counters(0), -1);
    sfe_link_stats_t out;
    // Copying the aggregates still works in HARD_RESET. Link 3 is the last of the unit's four.
    EXPECT_EQ(sfe_copy_aggr_stats(kUnit, 3, &out), 0u);
    EXPECT_EQ(sfe_copy_aggr_stats(kUnit, 4, &out), SFE_STATS_ERR);  // beyond the unit's links
}

// A request that fails as a whole gets no answer message at all, while a bad entry inside an
// acceptable request is just left out of the answer.
TEST_F(StatsTest, ClearRequestsCheckTheRackAndTheirEntries) {
    kolvane_info_t *k = kolvane_info_p;
    // Link statistics clear: another rack, or 36 entries, get no answer.
    std::vector<gensc_fsdb_link_info> many(36);
    for (gensc_fsdb_link_info &i : many) gensc_fsdb_link_info_init(&i);
    gensc_fsdb_link_stats_clr_req clr;
    gensc_fsdb_link_stats_clr_req_init(&clr);
    gensc_fsdb_link_stats_clr_req_set_rack_type(&clr, 0);
    gensc_fsdb_link_stats_clr_req_set_rack_num(&clr, 0);
    gensc_fsdb_link_stats_clr_req_set_link_info(&clr, many.data(), 36);
    sfe_fsdb_link_stats_clr_req_cb(h_, &clr, 1);
    // Back to one entry, so that the rack number 5 is the only thing wrong with the second
    // request.
    gensc_fsdb_link_stats_clr_req_set_link_info(&clr, many.data(), 1);
    gensc_fsdb_link_stats_clr_req_set_rack_num(&clr, 5);
    sfe_fsdb_link_stats_clr_req_cb(h_, &clr, 2);
    // One look covers both requests, as the stub would have recorded an answer to either.
    EXPECT_EQ(stub_fake::last("fsdb_link_stats_clr_rsp"), nullptr);
    // Bundle-port clear: (slot 3, port 40) is skipped, (slot 2, port 5) cleared alone.
    k->card[0].bport_stats[5].rx_data_cells = 9;
    // Port 6 is not named in the request; its count proves that the clear did not take the whole
    // card.
    k->card[0].bport_stats[6].rx_data_cells = 9;
    gensc_fsdb_bport_info b[2];
    gensc_fsdb_bport_info_init(&b[0]);
    gensc_fsdb_bport_info_set_slot_num(&b[0], 3);
    gensc_fsdb_bport_info_set_bport_id(&b[0], 40);
    gensc_fsdb_bport_info_init(&b[1]);
    gensc_fsdb_bport_info_set_slot_num(&b[1], 2);
    gensc_fsdb_bport_info_set_bport_id(&b[1], 5);
    gensc_fsdb_bport_stats_clr_req breq;
    gensc_fsdb_bport_stats_clr_req_init(&breq);
    gensc_fsdb_bport_stats_clr_req_set_rack_type(&breq, 0);
    gensc_fsdb_bport_stats_clr_req_set_rack_num(&breq, 0);
    gensc_fsdb_bport_stats_clr_req_set_bport_info(&breq, b, 2);
    sfe_fsdb_bport_stats_clr_req_cb(h_, &breq, 3);
    const gensc_fsdb_bport_stats_clr_rsp *brsp =
        stub_fake::last_msg<gensc_fsdb_bport_stats_clr_rsp>("fsdb_bport_stats_clr_rsp");
    ASSERT_NE(brsp, nullptr);
    // Two entries were sent and one comes back: the answer lists the ports that were cleared.
    ASSERT_EQ(brsp->bport_info_count, 1u);
    EXPECT_EQ(brsp->bport_info[0].slot_num, 2u);
    EXPECT_EQ(brsp->bport_info[0].bport_id, 5u);
    EXPECT_EQ(k->card[0].bport_stats[5].rx_data_cells, 0u);
    EXPECT_EQ(k->card[0].bport_stats[6].rx_data_cells, 9u);
    // The trace counts the entries received, before the bad one is dropped.
    EXPECT_TRUE(sfe_test::buffer_has("stats-info", "rcv bport_stats clear req for rtype 0 rnum 0 i_count 2\n"));
    // Plane clear: 7 planes are more than there are; a plane without a valid unit answers 0.
    std::vector<gensc_fsdb_plane_info> planes(7);
    for (uint32_t i = 0; i < 7; i++) {
        gensc_fsdb_plane_info_init(&planes[i]);
        gensc_fsdb_plane_info_set_plane_id(&planes[i], i);
    }
    gensc_fsdb_plane_stats_clr_req preq;
    gensc_fsdb_plane_stats_clr_req_init(&preq);
    gensc_fsdb_plane_stats_clr_req_set_rack_type(&preq, 0);
    gensc_fsdb_plane_stats_clr_req_set_rack_num(&preq, 0);
    gensc_fsdb_plane_stats_clr_req_set_plane_info(&preq, planes.data(), 7);
    sfe_fsdb_plane_stats_clr_req_cb(h_, &preq, 4);
    EXPECT_EQ(stub_fake::last("fsdb_plane_stats_clr_rsp"), nullptr);
    // Gives the unit something to lose, so that the zero at the end means a clear took place.
    up(1, 1000, 0);
    cycle(30);
    ASSERT_EQ(aggr(1).RX_Data_cell_counter, 30000u);
    // Skips planes[0]. Plane 2 is the fixture's unit and plane 1 has none.
    gensc_fsdb_plane_stats_clr_req_set_plane_info(&preq, planes.data() + 1, 2);  // planes 1 and 2
    sfe_fsdb_plane_stats_clr_req_cb(h_, &preq, 5);
    const gensc_fsdb_plane_stats_clr_rsp *prsp =
        stub_fake::last_msg<gensc_fsdb_plane_stats_clr_rsp>("fsdb_plane_stats_clr_rsp");
    ASSERT_NE(prsp, nullptr);
    ASSERT_EQ(prsp->plane_info_count, 2u);
    EXPECT_EQ(prsp->plane_info[0].status, 0u);
    EXPECT_EQ(prsp->plane_info[1].plane_id, 2u);
    EXPECT_EQ(prsp->plane_info[1].status, 0u);
    EXPECT_EQ(prsp->status, 0u);
    // The link statistics clear left these aggregates alone; the plane clear zeroes them.
    EXPECT_EQ(aggr(1).RX_Data_cell_counter, 0u);  // the plane's unit's software counters
}

// The switch is a file below the fabric root. It is tried missing, as a symbolic link and as a
// regular file, and then its effect on the notification is checked with the file present and
// removed.
TEST_F(StatsTest, TheUnitTestSwitchKeepsBundlePortRecordsAndTakesOnlyAFileOfTheDriversUser) {
    kolvane_info_t *k = kolvane_info_p;
    // Bit 3 announces port 3, and the notification carries that one port.
    k->card[0].cxp_avail_bitmap = 1u << 3;
    k->card[0].bport_stats[3].rx_data_cells = 5;
    EXPECT_FALSE(sfe_stats_ut());
    ASSERT_EQ(mkdir(fabric_path("/tmp").c_str(), 0755), 0);
    ASSERT_EQ(symlink("/etc/passwd", fabric_path(SFE_STATS_UT_FILE).c_str()), 0);
    EXPECT_FALSE(sfe_stats_ut());  // not a regular file
    // fopen follows symbolic links, so the link has to be gone before the file is opened for
    // writing under the same name.
    ASSERT_EQ(unlink(fabric_path(SFE_STATS_UT_FILE).c_str()), 0);
    FILE *f = fopen(fabric_path(SFE_STATS_UT_FILE).c_str(), "w");
    ASSERT_NE(f, nullptr);
    // The file can be empty; its presence is what turns the switch on.
    fclose(f);
    EXPECT_TRUE(sfe_stats_ut());
    EXPECT_EQ(sfe_fsdb_bport_stats_notify(), 0);
    const gensc_fsdb_bport_stats_notify *n =
        stub_fake::last_msg<gensc_fsdb_bport_stats_notify>("fsdb_bport_stats_notify");
    ASSERT_NE(n, nullptr);
    ASSERT_EQ(n->bport_data_count, 1u);
    EXPECT_EQ(n->bport_data[0].bport_id, 3u);
    EXPECT_EQ(n->bport_data[0].stats.rx_data_cells, 5u);
    EXPECT_EQ(k->card[0].bport_stats[3].rx_data_cells, 5u);  // kept while the switch is on
    EXPECT_TRUE(sfe_test::buffer_has("stats-info", "bport_stats_notify : stats_count 1\n"));
    ASSERT_EQ(unlink(fabric_path(SFE_STATS_UT_FILE).c_str()), 0);
    // The file is looked up at each notification. With it gone the record is zeroed again after
    // sending, without any restart.
    EXPECT_EQ(sfe_fsdb_bport_stats_notify(), 0);
    EXPECT_EQ(k->card[0].bport_stats[3].rx_data_cells, 0u);
}

}  // namespace
