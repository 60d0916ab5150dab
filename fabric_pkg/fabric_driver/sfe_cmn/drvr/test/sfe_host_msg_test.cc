// Host messages: the host queues on the main loop, reports posted from other
// threads, and the main thread's handling of NORMAL, DEINIT_DONE, OFFLINE,
// other states and link events.
#include <thread>

#include "fabric_test_text.h"
#include "sfe_errmsg.h"
#include "sfe_host_msg.h"
#include "sfe_start_fixture.h"
#include "trevant.h"
#include "zeb_errmsg_test.h"

namespace {

using fabric_test::format;
using sfe_test::calls;

// Class given to card 0 below, so that the three units under test run their operations as
// SFE_ASIC_CLASS_FE9600.
constexpr uint32_t kClass = SFE_ASIC_CLASS_FE9600;

// The formatted texts of the system messages raised so far, with their mnemonics.
std::vector<std::string> raised() {
    std::vector<std::string> out;
    for (size_t i = 0; i < zeb_errmsg_test_count(); i++) {
        const zeb_msg_rec_t *rec = nullptr;
        int sev = 0;
        // The text starts empty on each turn. An entry that cannot be read, or that has no record,
        // is skipped, so a test comparing the whole list sees only complete messages.
        char text[1024] = "";
        if (zeb_errmsg_test_get(i, &rec, &sev, text, sizeof text) == 0 && rec != nullptr)
            out.push_back(std::string(rec->mnemonic) + ": " + text);
    }
    return out;
}

// Fixture with one card of three units, their queues already made and the call log empty. Tests
// set a unit's fields, call report() and compare the calls it returns, in order, then look at the
// driver record and the trace buffers.
class HostMsgTest : public sfe_test::StartTest {
protected:
    void SetUp() override {
        StartTest::SetUp();
        record_hooks();
        // Installed before the queues are made, because making them calls this hook.
        sfe_core_hooks.create_link_mon_msg_queues = [] {
            calls().add("create_link_mon_msg_queues");
            return 0;
        };
        kolvane_info_t *k = kolvane_info_p;
        // The assertion leaves only the lambda when it fails, so SetUp itself goes on to the lines
        // below.
        on_loop([] { ASSERT_EQ(sfe_create_host_msg_queues(), 0u); });
        k->is_hw_env = 1;
        k->card[0].asic_class = kClass;
        k->card[0].num_sfe_asics = 3;
        // Units 0 to 2 become instances 0 to 2 of rack 0, slot 0. The system messages name them
        // that way: unit 1 appears as 0/FC0/1.
        for (uint32_t u = 0; u < 3; u++) {
            k->device[u].asic_id.rack_num = 0;
            k->device[u].asic_id.log_slot_num = 0;
            k->device[u].asic_id.asic_instance = u;
            // NORMAL is one of the two states in which the main thread passes
            // sfe_sdk_thread_check. In other states a guarded SDK call is skipped and counts as 0.
            tsapi_p->unit[u].state = SFE_ASIC_STATE_NORMAL;
        }
        // Default answer for the bring-up's disconnect check: no signal and no error. Tests that
        // need another outcome override it.
        calls().answer("sfe_asic_hal_is_asic_disconnect_active", 0);
        // take() also empties the log, so the lists the tests compare hold nothing from the
        // set-up.
        ASSERT_EQ(calls().take(), std::vector<std::string>{"create_link_mon_msg_queues"});
    }

    // Posts a state report of unit from another thread and waits until the
    // main loop has handled it; the calls it made.
    std::vector<std::string> report(uint32_t unit, int state) {
        // Starts at -1 so that a 0 can only come from the post. The join comes before rc is read,
        // so the two threads never use it at the same time.
        long rc = -1;
        std::thread t([&] { rc = sfe_notify_main_thread(unit, state); });
        t.join();
        EXPECT_EQ(rc, 0);
        // Only the start of the event-history line is matched, which holds the unit and the state.
        // Tests that care about the rest compare the returned list.
        const std::string seen = format("log_event %u 3 %d", unit, state);
        EXPECT_TRUE(wait_for([&] {
            for (const std::string &l : calls().lines())
                if (l.rfind(seen, 0) == 0) return true;
            return false;
        }));
        return calls().take();
    }
};

// The loop covers the whole host_queue array, not just the card's three units. SetUp has already
// checked that the link monitor's queue was asked for once.
TEST_F(HostMsgTest, QueuesAreMadeForEveryUnitThenTheLinkMonitorQueue) {
    for (qlink_t *q : kolvane_info_p->host_queue) EXPECT_NE(q, nullptr);
}

TEST_F(HostMsgTest, AReportFromAnotherThreadIsHandledOnTheMainThread) {
    const std::vector<std::string> seen = report(1, SFE_ASIC_STATE_NORMAL);
    // front() on an empty vector is undefined, so the test stops here if nothing was recorded.
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), "log_event 1 3 16 16 main");
    EXPECT_EQ(kolvane_info_p->device[1].is_valid, 1);
    EXPECT_EQ(kolvane_info_p->device[1].asic_oper_state, 1u);
    // The message address in the trace differs from run to run, so only the text before and after
    // it is matched. The count must be exactly one: a message handled twice would fail.
    size_t received = 0;
    for (const std::string &l : ktrail_test_lines("main-info"))
        if (l.rfind("Recd. init_msg 0x", 0) == 0 && l.find(" type 16\n") != std::string::npos) received++;
    EXPECT_EQ(received, 1u);
    EXPECT_TRUE(
        sfe_test::buffer_has_line("main-info", "sfe_handle_host_asics_init:RX SFE_ASIC_STATE_NORMAL for unit 1\n"));
}

// What a NORMAL report does after each kind of initialisation.
TEST_F(HostMsgTest, NormalReportByCause) {
    kolvane_info_t *k = kolvane_info_p;
    // Calls shared by all the causes below, in the order they must come: the disconnect check and
    // the join precede the topology update.
    const std::vector<std::string> head = {"log_event 2 3 16 16 main", "is_asic_disconnect_active 3 2", "mc_join 2",
                                           "topo_dirty", "post_asic_init_sync 2"};
    // Calls made only by the causes that run to the end, which are 1 and 4 here.
    const std::vector<std::string> tail = {"config_device_interrupts 3 2 1", "is_rxlos_supported 3"};
    // Cause 4 learns its links and finishes a reload where the other causes clear statistics and
    // read the link configuration. Causes 3, 6 and 7 stop after that step.
    const struct {
        uint32_t cause;
        std::vector<std::string> middle;
        bool to_the_end;
    } rows[] = {
        {1, {"stats_clear 2", "get_link_config 2"}, true},
        {4, {"learn_links 2 0", "ez_reload_phase 2", "after_ez_reload 2"}, true},
        {3, {"stats_clear 2", "get_link_config 2"}, false},
        {6, {"stats_clear 2", "get_link_config 2"}, false},
        {7, {"stats_clear 2", "get_link_config 2"}, false},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.cause);
        // Without this the ASIC_PLA1 line of cause 1 or 4 would still be in the buffer and would
        // be found again for causes 3, 6 and 7.
        ktrail_test_clear("main-error");
        sfe_device_ctx_t &d = k->device[2];
        d.last_init_cause = r.cause;
        // A non-zero start value shows which causes clear the counter: only cause 1 does.
        d.uce_debug_cnt = 0xFFFF;
        d.is_valid = 0;
        // Unit 2 is bit 2, so the mask is 0x4. The report must clear that bit here and set the
        // same bit in asic_oper_notif_pending.
        k->asic_reset_pending_mask = 1ull << 2;
        k->asic_oper_notif_pending = 0;
        // The comparison is exact and ordered. Cause 4 expects 5 + 3 + 2 = 10 calls, cause 3 only
        // 5 + 2 = 7.
        std::vector<std::string> want = head;
        want.insert(want.end(), r.middle.begin(), r.middle.end());
        if (r.to_the_end) want.insert(want.end(), tail.begin(), tail.end());
        EXPECT_EQ(report(2, SFE_ASIC_STATE_NORMAL), want);
        EXPECT_EQ(d.is_valid, 1);
        EXPECT_EQ(k->asic_reset_pending_mask, 0u);
        EXPECT_EQ(k->asic_oper_notif_pending, 1ull << 2);
        EXPECT_EQ(d.uce_debug_cnt, r.cause == 1 ? 0u : 0xFFFFu);
        bool pla1 = false;
        for (const std::string &l : ktrail_test_lines("main-error"))
            if (l.rfind("sfe_asic_init_done : ASIC_PLA1 2 N0 : 0x0 OP0 : 0x0 ", 0) == 0) pla1 = true;
        EXPECT_EQ(pla1, r.to_the_end);
    }
    // asic_count counts up to the card's ASICs and stays there.
    EXPECT_EQ(k->card[0].asic_count, 3u);
}

TEST_F(HostMsgTest, RxLosAndPendingLinksAfterAWarmBoot) {
    kolvane_info_t *k = kolvane_info_p;
    sfe_device_ctx_t &d = k->device[0];
    d.last_init_cause = 4;
    // One pending entry in each direction, neither in the first element. Together they lead to a
    // single link_configure call for the unit.
    d.tx_link_conf_pending[1] = 2;
    d.rx_link_conf_pending[4] = 1;
    calls().answer("sfe_asic_hal_is_rxlos_supported", 1);
    const std::vector<std::string> seen = report(0, SFE_ASIC_STATE_NORMAL);
    // Guards the end() - 2 below, which needs at least two entries.
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(seen.end() - 2, seen.end()),
              (std::vector<std::string>{"rx_los_attach 0 1", "link_configure 0"}));
    EXPECT_TRUE(
        sfe_test::buffer_has_line("main-info", "sfe_asic_init_done: Call sfe_rx_los_port_attach for ASIC 0 WB 1.\n"));
}

TEST_F(HostMsgTest, SimulationSkipsTheJoinAndADisconnectCheckDecides) {
    kolvane_info_t *k = kolvane_info_p;
    // Outside the hardware environment the multicast join is left out, yet the unit still becomes
    // valid.
    k->is_hw_env = 0;
    k->device[1].last_init_cause = 3;
    std::vector<std::string> seen = report(1, SFE_ASIC_STATE_NORMAL);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "mc_join 1"), 0);
    EXPECT_EQ(k->device[1].is_valid, 1);

    // A disconnect signal is raised; the bring-up goes on.
    zeb_errmsg_test_clear();
    // 1 means the signal is asserted. That raises a message but does not stop the bring-up, unlike
    // the failed check further down.
    calls().answer("sfe_asic_hal_is_asic_disconnect_active", 1);
    report(1, SFE_ASIC_STATE_NORMAL);
    EXPECT_EQ(raised(),
              std::vector<std::string>{"LINK_ERROR: Disconnect signal asserted High on 0/FC0/1, links will be down"});
    EXPECT_EQ(k->device[1].is_valid, 1);

    // A failed check is the result in simulation: the unit stays invalid.
    zeb_errmsg_test_clear();
    // The earlier reports made the unit valid, so it is cleared here to show that the failed one
    // does not set it again.
    k->device[1].is_valid = 0;
    // The error sits above the low byte: 5 << 8 is 0x500, and the message below reports it as 0x5.
    calls().answer("sfe_asic_hal_is_asic_disconnect_active", 5 << 8);
    seen = report(1, SFE_ASIC_STATE_NORMAL);
    EXPECT_EQ(k->device[1].is_valid, 0);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "topo_dirty"), 0);
    EXPECT_EQ(raised(),
              std::vector<std::string>{"ERR_DRV_INIT: kolvane failed initialization due to sfe_asic_init_done: "
                                       "sfe_mc_join failed for 0/FC0/1 \n with error: 0x5. Exiting.."});
}

TEST_F(HostMsgTest, AFailedJoinLeavesTheUnitInvalid) {
    calls().answer("sfe_hal_mc_join", 9);
    kolvane_info_p->device[2].last_init_cause = 1;
    const std::vector<std::string> seen = report(2, SFE_ASIC_STATE_NORMAL);
    // The join is the last call, so the topology update and the steps after it were not reached.
    EXPECT_EQ(seen.back(), "mc_join 2");
    EXPECT_EQ(kolvane_info_p->device[2].is_valid, 0);
    EXPECT_TRUE(sfe_test::buffer_has_line(
        "main-error", "sfe_asic_init_done: sfe_mc_join failed for ASIC 2.  FGID download is not done rc 9\n "));
}

TEST_F(HostMsgTest, APlaneDownOnAFabricCardChassisDisablesDchInterrupts) {
    kolvane_info_t *k = kolvane_info_p;
    // Bit 2 of the mask and fab_plane 2 name the same plane, which makes unit 1 the one affected.
    k->sfe_plane_admin_mask = 1u << 2;
    k->device[1].fab_plane = 2;
    k->device[1].last_init_cause = 1;
    // The same report is sent under both rack types, and only type 1 may add the dch_interrupts
    // call.
    for (uint32_t rack_type : {0u, 1u}) {
        SCOPED_TRACE(rack_type);
        k->rack_type = rack_type;
        const std::vector<std::string> seen = report(1, SFE_ASIC_STATE_NORMAL);
        EXPECT_EQ(std::count(seen.begin(), seen.end(), "dch_interrupts 3 1 0"), rack_type == 1 ? 1 : 0);
    }
    // The record outlives this test, and sfe_get_card_ctx accepts slots under rack type 0 only.
    k->rack_type = 0;
}

TEST_F(HostMsgTest, TheLinkStatusLineIsCut) {
    kolvane_info_t *k = kolvane_info_p;
    k->device[0].last_init_cause = 1;
    k->device[0].max_links = 256;
    // All links read as up, so each word prints at full width: 49 characters for a one-digit
    // index.
    sfe_core_hooks.get_oper_status = [](uint32_t, uint64_t far[SFE_LINK_WORDS], uint64_t up[SFE_LINK_WORDS]) {
        for (int i = 0; i < SFE_LINK_WORDS; i++) far[i] = up[i] = 0xffffffffffffffffull;
        return 256u;
    };
    report(0, SFE_ASIC_STATE_NORMAL);
    std::string full;
    for (int w = 0; w < SFE_LINK_WORDS; w++)
        full += format("N%d : 0x%llx OP%d : 0x%llx ", w, 0xffffffffffffffffull, w, 0xffffffffffffffffull);
    // Only the part built from the words is cut to SFE_PLA1_LINE_MAX. The prefix and the newline
    // come on top of it.
    EXPECT_TRUE(sfe_test::buffer_has_line(
        "main-error", "sfe_asic_init_done : ASIC_PLA1 0 " + full.substr(0, SFE_PLA1_LINE_MAX) + "\n"));
    // The record initialisation of later tests would reset that many links.
    k->device[0].max_links = 0;
}

TEST_F(HostMsgTest, TearDownIsReportedOnceToThePlatform) {
    kolvane_info_t *k = kolvane_info_p;
    k->device[2].is_valid = 1;
    EXPECT_EQ(report(2, SFE_ASIC_STATE_DEINIT_DONE),
              (std::vector<std::string>{"log_event 2 3 8 16 main", "fsdb_asic_oper_update_req", "link_bringdown 2",
                                        "post_deinit_done 2"}));
    EXPECT_EQ(k->device[2].is_valid, 0);
    EXPECT_EQ(k->device[2].asic_oper_state, 2u);
    // This bit decides the second report below: while it is set, post_deinit_done is not called.
    EXPECT_EQ(k->asic_reset_pending_mask, 1ull << 2);
    EXPECT_EQ(k->asic_oper_notif_pending, 1ull << 2);
    // Already reset-pending: the platform is not told again.
    EXPECT_EQ(report(2, SFE_ASIC_STATE_DEINIT_DONE),
              (std::vector<std::string>{"log_event 2 3 8 16 main", "fsdb_asic_oper_update_req", "link_bringdown 2"}));
}

TEST_F(HostMsgTest, OfflineOtherStatesAndLinkEvents) {
    kolvane_info_t *k = kolvane_info_p;
    // The pending mask is handed to the offline call: 1 << 2 shows up there as 0x4.
    k->asic_reset_pending_mask = 1ull << 2;
    EXPECT_EQ(report(2, SFE_ASIC_STATE_DEVICE_OFFLINE),
              (std::vector<std::string>{"log_event 2 3 1 16 main", "device_offline 2 0x4"}));
    // State 5 has no handling of its own. It is entered in the event history and traced, with no
    // further calls.
    EXPECT_EQ(report(2, SFE_ASIC_STATE_INTR_DEINIT), (std::vector<std::string>{"log_event 2 3 5 16 main"}));
    EXPECT_TRUE(sfe_test::buffer_has_line("main-error", "Invalid ASICs state 5 specified.\n"));
    // A link event goes to the link monitor without an event-history entry.
    EXPECT_EQ(sfe_post_lm_intr_event_msg(2, 2), 0);
    ASSERT_TRUE(wait_for([] { return calls().count("lm_intr 2 2") == 1; }));
    EXPECT_EQ(calls().take(), std::vector<std::string>{"lm_intr 2 2"});
    // A unit beyond the driver's is not handled.
    sfe_host_msg_t far = {0, 40, 0, SFE_ASIC_STATE_NORMAL, 0, 0};
    // The handler is called directly, because a post for unit 40 would find no queue and never
    // reach it.
    on_loop([&] { sfe_handle_host_asics_init(&far); });
    EXPECT_TRUE(calls().take().empty());
}

TEST_F(HostMsgTest, APostThatCannotBeQueuedIsTracedAndDropped) {
    // Units run from 0 to 35, so 36 is the first one out of range.
    EXPECT_EQ(sfe_notify_main_thread(36, SFE_ASIC_STATE_NORMAL), SFE_RC_INVALID);
    EXPECT_TRUE(
        sfe_test::buffer_has_line("main-error", "sfe_notify_main_thread: QLINK to main thread failed for unit 36: b"));
    // The pointer is kept and put back after the post, since the queue itself still exists and
    // belongs to the driver record.
    qlink_t *saved = kolvane_info_p->host_queue[5];
    kolvane_info_p->host_queue[5] = nullptr;
    EXPECT_NE(sfe_post_lm_intr_event_msg(5, 2), 0);
    kolvane_info_p->host_queue[5] = saved;
    EXPECT_TRUE(sfe_test::buffer_has_line(
        "main-error", "sfe_post_lm_intr_event_msg: Link QLINK to main thread failed for unit 5: 16"));
}

}  // namespace
