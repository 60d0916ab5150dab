// The link-monitor queue on the main loop: state machine events and RX LOS
// changes posted from other threads, link interrupt events, the link
// monitor, and posts that cannot be queued.
#include <algorithm>
#include <functional>
#include <thread>

#include "fabric_quenby_private.h"
#include "fabric_test_text.h"
#include "sfe_errmsg.h"
#include "sfe_host_msg.h"
#include "sfe_links.h"
#include "sfe_start_fixture.h"
#include "trevant.h"
#include "zeb_errmsg_test.h"

namespace {

using fabric_test::format;
using sfe_test::calls;

int g_topo_true = 0;  // answers of process_topo_change_event still true

class LinkMonTest : public sfe_test::StartTest {
protected:
    void SetUp() override {
        StartTest::SetUp();
        kolvane_info_t *k = kolvane_info_p;
        k->card[0].asic_class = SFE_ASIC_CLASS_FE9600;
        g_topo_true = 0;
        sfe_core_hooks_t &h = sfe_core_hooks;
        h.consume_rx_link_fsm_event = [](uint32_t u, uint32_t l, uint32_t e, uint64_t a) {
            calls().add(format("rx_fsm %u %u %u %llu", u, l, e, static_cast<unsigned long long>(a)));
        };
        h.consume_tx_link_fsm_event = [](uint32_t u, uint32_t l, uint32_t e, uint64_t) {
            calls().add(format("tx_fsm %u %u %u", u, l, e));
        };
        h.rxlos_process_fabric_rxlos_event = [](uint32_t u) {
            calls().add(format("rxlos %u pending %u", u, kolvane_info_p->device[u].rxlos_event_pending));
        };
        h.asic_rtp_topo_change_event = [](uint32_t u) { calls().add(format("rtp_topo %u", u)); };
        h.process_topo_change_event = [](uint32_t u) {
            calls().add(format("topo %u", u));
            return g_topo_true-- > 0 ? 1 : 0;
        };
        h.update_link_oper_state = [](uint32_t u, int f) { calls().add(format("oper %u %d", u, f)); };
        h.sdk_all_link_configure = [](uint32_t u) { calls().add(format("configure %u", u)); };
        h.asic_too_many_link_err = [](uint32_t u) { calls().add(format("link_err %u", u)); };
        h.asic_alto_handling = [](uint32_t u) { calls().add(format("alto %u", u)); };
        h.sdk_all_link_monitor = [](uint32_t u) { calls().add(format("monitor %u", u)); };
        h.fsdb_bundle_status_update_req = [] { calls().add("bundle_status"); };
        on_loop([] { ASSERT_EQ(sfe_create_link_mon_msg_queues(), 0); });
        (void)calls().take();
    }
    void TearDown() override {
        on_loop([] {
            qlink_handle_destroy(kolvane_info_p->lm_queue);
            kolvane_info_p->lm_queue = nullptr;
        });
        StartTest::TearDown();
    }
    // Posts from another thread, then a marker on the same queue (the
    // link-monitor queue, or unit's host queue); the calls the main loop made
    // for the posts once it has handled the marker.
    std::vector<std::string> handled(const std::function<void()> &post, int host_unit = -1) {
        std::thread t([&] {
            post();
            if (host_unit < 0) {
                EXPECT_EQ(sfe_post_lm_event_msg(35, SFE_LM_EVENT_RX_FSM, 0), 0);
            } else {
                EXPECT_EQ(sfe_post_lm_intr_event_msg(static_cast<uint32_t>(host_unit), SFE_LM_INTR_ALTO), 0);
            }
        });
        t.join();
        const std::string marker = host_unit < 0 ? "rx_fsm 35 0 0 0" : format("alto %d", host_unit);
        EXPECT_TRUE(wait_for([&] { return calls().count(marker) == 1; }));
        std::vector<std::string> seen = calls().take();
        if (!seen.empty() && seen.back() == marker) seen.pop_back();
        return seen;
    }
};

TEST_F(LinkMonTest, StateMachineEventsReachTheirMachinesWithLinkAndEvent) {
    EXPECT_EQ(handled([] { ASSERT_EQ(sfe_post_lm_event_msg(1, SFE_LM_EVENT_RX_FSM, 5 | 9 << 16), 0); }),
              std::vector<std::string>{"rx_fsm 1 5 9 0"});
    // The TX link is the low byte of the data.
    EXPECT_EQ(handled([] { ASSERT_EQ(sfe_post_tx_link_fsm_event(2, 0x105, 4), 0); }),
              std::vector<std::string>{"tx_fsm 2 5 4"});
    EXPECT_EQ(handled([] { ASSERT_EQ(sfe_post_rx_link_fsm_event(2, 200, 3), 0); }),
              std::vector<std::string>{"rx_fsm 2 200 3 0"});
    EXPECT_TRUE(handled([] { ASSERT_EQ(sfe_post_lm_event_msg(1, 8, 0), 0); }).empty());
    // Units and links the records do not hold reach no state machine, and are traced.
    EXPECT_TRUE(handled([] { ASSERT_EQ(sfe_post_lm_event_msg(40, SFE_LM_EVENT_RX_FSM, 1 | 2 << 16), 0); }).empty());
    EXPECT_TRUE(handled([] { ASSERT_EQ(sfe_post_rx_link_fsm_event(1, 300, 2), 0); }).empty());
    EXPECT_TRUE(sfe_test::buffer_has("main-error",
                                     "sfe_handle_lm_event_msg: event type 6 for unit 40 link 1 out of "
                                     "range\n"));
    EXPECT_TRUE(sfe_test::buffer_has("main-error",
                                     "sfe_handle_lm_event_msg: event type 6 for unit 1 link 300 out of "
                                     "range\n"));
}

TEST_F(LinkMonTest, RxLosChangesAreCoalescedUntilTheMainThreadTakesTheMark) {
    kolvane_info_p->device[3].tx_link_conf_pending[0] = 1;
    kolvane_info_p->device[3].rx_link_conf_pending[0] = 1;
    // Two changes while the main thread is busy: one message.
    std::vector<std::string> first;
    on_loop([&] {
        std::thread t([] {
            EXPECT_EQ(sfe_post_rxlos_event(3), 0);
            EXPECT_EQ(sfe_post_rxlos_event(3), 0);
        });
        t.join();
    });
    first = handled([] {});
    // The first pass still sees the mark, the second not.
    ASSERT_GE(first.size(), 2u);
    EXPECT_EQ(first[0], "rxlos 3 pending 1");
    EXPECT_EQ(first[1], "rxlos 3 pending 0");
    EXPECT_EQ(std::count(first.begin(), first.end(), "rxlos 3 pending 1"), 1);
    // After the consumer cleared the mark, a change posts anew.
    g_topo_true = 10;
    const std::vector<std::string> second = handled([] { EXPECT_EQ(sfe_post_rxlos_event(3), 0); });
    EXPECT_EQ(second, (std::vector<std::string>{"rxlos 3 pending 1", "rxlos 3 pending 0", "rtp_topo 3", "topo 3",
                                                "topo 3", "topo 3", "topo 3", "oper 3 0", "configure 3"}));
}

TEST_F(LinkMonTest, ATopologyChangeIsFollowedWhileThePluginReportsIt) {
    sfe_core_hooks.create_link_mon_msg_queues = [] { return 0; };
    on_loop([] { ASSERT_EQ(sfe_create_host_msg_queues(), 0u); });
    (void)calls().take();
    // Only RX configuration pending: no configuration.
    kolvane_info_p->device[4].rx_link_conf_pending[2] = 1;
    g_topo_true = 10;
    EXPECT_EQ(handled([] { ASSERT_EQ(sfe_post_lm_intr_event_msg(4, SFE_LM_INTR_TOPO_CHANGE), 0); }, 4),
              (std::vector<std::string>{"rtp_topo 4", "topo 4", "topo 4", "topo 4", "topo 4", "oper 4 0"}));
    EXPECT_EQ(handled([] { ASSERT_EQ(sfe_post_lm_intr_event_msg(4, SFE_LM_INTR_LINK_ERR), 0); }, 4),
              std::vector<std::string>{"link_err 4"});
    EXPECT_TRUE(handled([] { ASSERT_EQ(sfe_post_lm_intr_event_msg(4, 9), 0); }, 4).empty());
    // A unit outside the records is ignored.
    EXPECT_TRUE(handled([] { ASSERT_EQ(sfe_post_lm_event_msg(36, SFE_LM_EVENT_RXLOS, 0), 0); }).empty());
}

TEST_F(LinkMonTest, TheMonitorVisitsReadyUnitsAndAppliesPendingTopologyFirst) {
    kolvane_info_t *k = kolvane_info_p;
    for (uint32_t u : {0u, 1u, 2u}) {
        k->device[u].is_valid = 1;
        k->device[u].asic_oper_state = 1;
        k->device[u].fgid_dnld_state = 2;
    }
    k->device[1].rx_link_conf_pending[0] = 1;  // RX only: the topology, not the health check
    k->device[2].fgid_dnld_state = 1;
    k->device[3].is_valid = 1;  // not up
    const bool fgid = fabric_hal_fgid_enabled() != 0;
    on_loop([] { sfe_link_mon_timer_handler(); });
    std::vector<std::string> seen = calls().take();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "monitor 0"), 1);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "monitor 1"), 0);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "monitor 2"), fgid ? 0 : 1);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "monitor 3"), 0);
    EXPECT_EQ(seen.back(), "bundle_status");
    EXPECT_TRUE(tickr_running(&k->link_mon_timer));
}

TEST_F(LinkMonTest, PostsThatCannotBeQueuedAreRaisedOneByOneAndFreeTheRxLosMark) {
    qlink_t *tiny = nullptr;
    ASSERT_EQ(qlink_handle_create(1, 0, 1, 0, &tiny), 0);
    on_loop([&] {
        qlink_handle_destroy(kolvane_info_p->lm_queue);
        kolvane_info_p->lm_queue = tiny;
    });
    zeb_errmsg_test_clear();
    EXPECT_EQ(sfe_post_lm_event_msg(7, SFE_LM_EVENT_RX_FSM, 1), 0);
    EXPECT_EQ(sfe_post_lm_event_msg(7, SFE_LM_EVENT_TX_FSM, 2), SFE_RC_QUEUE_PUT);
    EXPECT_EQ(sfe_post_rxlos_event(8), SFE_RC_QUEUE_PUT);
    EXPECT_EQ(kolvane_info_p->device[8].rxlos_event_pending, 0);
    ASSERT_EQ(zeb_errmsg_test_count(), 2u);
    char text[1024];
    const zeb_msg_rec_t *rec = nullptr;
    int sev = 0;
    ASSERT_EQ(zeb_errmsg_test_get(0, &rec, &sev, text, sizeof text), 0);
    EXPECT_EQ(rec, zeb_msg_rec_kolvane_link_error_getfn());
    EXPECT_NE(std::string(text).find("sfe_post_lm_event_msg failed for asic 7 event 7 : qlink_put failed"),
              std::string::npos)
        << text;
    ASSERT_EQ(zeb_errmsg_test_get(1, &rec, &sev, text, sizeof text), 0);
    EXPECT_NE(std::string(text).find("for asic 8 event 5 : qlink_put failed"), std::string::npos) << text;
}

}  // namespace
