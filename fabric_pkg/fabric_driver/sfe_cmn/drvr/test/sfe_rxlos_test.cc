// RX loss of signal on a unit whose ASIC class handles it (the real plug-ins
// answer that it does not, so a dispatcher double answers yes): the SDK
// application's configuration and attach, the steady-state callback's one
// message per unit, the signal-detect handler, and a fibre cut and its
// repair on the simulated fabric seen through the RX-LOS application.
#include <string.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "ctlchan_test.h"
#include "fabric_test_text.h"
#include "sdk_hw.h"
#include "sdk_rxlos.h"
#include "sdk_shr.h"
#include "sdk_test.h"
#include "sfe_hooks.h"
#include "sfe_link_fixture.h"
#include "sfe_start_fixture.h"
#include "zeb_errmsg_test.h"

namespace {

using fabric_test::format;
using Queued = std::vector<std::pair<uint32_t, uint32_t>>;

std::vector<std::string> g_intr;  // interrupt control requests: "link on|off"

class RxLosTest : public sfe_test::LinkTest {
protected:
    void SetUp() override {
        LinkTest::SetUp();
        sfe_test::calls().answer("sfe_asic_hal_is_rxlos_supported", 1);
        g_intr.clear();
        sfe_core_hooks.ctrl_link_interrupts = [](uint32_t, uint32_t link, uint32_t on, uint32_t) {
            g_intr.push_back(format("%u %s", link, on ? "on" : "off"));
            return 0;
        };
    }
};

TEST_F(RxLosTest, TheApplicationIsConfiguredAttachedWithEveryPortAndDetached) {
    ASSERT_EQ(sfe_rx_los_config(), 0u);
    uint32_t config[6] = {};
    ASSERT_EQ(sdk_test_rxlos_config(config), 0);
    EXPECT_EQ(std::vector<uint32_t>(config, config + 6), (std::vector<uint32_t>{2000000, 5000000, 5, 10, 0, 0}));
    sfe_rx_los_port_attach(0, 1);
    EXPECT_EQ(sdk_test_rxlos_attached(0), 1);
    for (uint32_t l = 0; l < 8; l++) EXPECT_EQ(sdk_test_rxlos_port_enabled(0, static_cast<int>(l)), 1) << l;
    EXPECT_EQ(sdk_test_rxlos_port_enabled(0, 8), 0);
    EXPECT_TRUE(sfe_test::buffer_has("link-info",
                                     "sfe_rx_los_port_attach: rx_los_unit_attach for ASIC 0 with warmboot enabled.\n"));
    // Under maintenance a port leaves the application, and comes back after.
    EXPECT_EQ(sfe_rx_los_port_control(0, 3, 0), 0);
    EXPECT_EQ(sdk_test_rxlos_port_enabled(0, 3), 0);
    EXPECT_EQ(sfe_rx_los_port_control(0, 3, 1), 0);
    EXPECT_EQ(sdk_test_rxlos_port_enabled(0, 3), 1);
    // A failed port enable is traced and answered 16; the attach walks on past one.
    sdk_test_fail("rx_los_port_enable", 0, SDK_E_FAIL, 1);
    EXPECT_EQ(sfe_rx_los_port_control(0, 4, 0), SFE_RC_FAILURE);
    EXPECT_TRUE(sfe_test::buffer_has(
        "link-error",
        "sfe_rx_los_port_control: rx_los_port_enable failed with error: 0xfffffff5 0x0 for unit 0 link 4.\n"));
    sdk_test_fail("rx_los_port_enable", 0, SDK_E_FAIL, 1);
    sfe_rx_los_port_attach(0, 0);
    EXPECT_EQ(sdk_test_rxlos_port_enabled(0, 0), 0);
    EXPECT_EQ(sdk_test_rxlos_port_enabled(0, 7), 1);
    EXPECT_EQ(sfe_rx_los_port_detach(0), 0);
    EXPECT_EQ(sdk_test_rxlos_attached(0), 0);
    EXPECT_EQ(sfe_rx_los_port_detach(0), SFE_RC_FAILURE);  // not attached
    sdk_test_fail("rx_los_set_config", -1, SDK_E_FAIL, 1);
    EXPECT_EQ(sfe_rx_los_config(), static_cast<uint64_t>(SFE_RC_FAILURE));
    EXPECT_TRUE(
        sfe_test::buffer_has("link-error", "sfe_rx_los_config: rx_los_set_config failed with error: 0xfffffff5.\n"));
    // Off real hardware nothing reaches the application.
    kolvane_info_p->is_hw_env = 0;
    sfe_rx_los_port_attach(0, 0);
    EXPECT_EQ(sdk_test_rxlos_attached(0), 0);
    EXPECT_EQ(sfe_rx_los_port_detach(0), 0);
}

TEST_F(RxLosTest, SteadyStatesOfManyLinksMakeOneMessageForTheirUnit) {
    dev().max_links = 192;
    // A hundred ideal reports before the main thread runs, from the application's thread: one message.
    std::thread app([] {
        for (int l = 0; l < 100; l++) sfe_rx_los_port_stable_cb(0, l, SFE_RXLOS_STATE_IDEAL);
    });
    app.join();
    EXPECT_EQ(queued(), (Queued{{SFE_LM_EVENT_RXLOS, 0}}));
    EXPECT_EQ(dev().rxlos_event_pending, 1);
    EXPECT_EQ(rx(99).link_event_from_rxlos_thread, SFE_LINK_EVT_FROM_RXLOS_IDEAL);
    EXPECT_EQ(rx(99).was_up, 1);
    // Once the mark is taken, the next report posts again; a second no-signal report posts nothing.
    dev().rxlos_event_pending = 0;
    sfe_rx_los_port_stable_cb(0, 150, SFE_RXLOS_STATE_NO_SIGNAL_2);
    EXPECT_EQ(rx(150).link_event_from_rxlos_thread, SFE_LINK_EVT_FROM_RXLOS_NO_SIGNAL);
    dev().rxlos_event_pending = 0;
    sfe_rx_los_port_stable_cb(0, 150, SFE_RXLOS_STATE_NO_SIGNAL);
    EXPECT_EQ(queued(), (Queued{{SFE_LM_EVENT_RXLOS, 0}}));
    EXPECT_EQ(dev().rxlos_event_pending, 0);
    // A link already up only notes that it was up.
    rx(151).oper_state = SFE_LINK_OPER_UP;
    sfe_rx_los_port_stable_cb(0, 151, SFE_RXLOS_STATE_IDEAL);
    EXPECT_EQ(rx(151).was_up, 1);
    EXPECT_EQ(rx(151).link_event_from_rxlos_thread, 0u);
    // An unknown state, and reports for units or links outside the records, change nothing.
    sfe_rx_los_port_stable_cb(0, 152, 3);
    EXPECT_TRUE(sfe_test::buffer_has(
        "link-info",
        "sfe_rx_los_port_stable_cb: Invalid steady state (0x3) reported by RX_LOS application for unit 0 link 152.\n"));
    for (const std::pair<int, int> &bad :
         {std::make_pair(0, 192), std::make_pair(0, -1), std::make_pair(36, 1), std::make_pair(-1, 1)}) {
        sfe_rx_los_port_stable_cb(bad.first, bad.second, SFE_RXLOS_STATE_IDEAL);
        sfe_rx_los_port_stable_cb(bad.first, bad.second, SFE_RXLOS_STATE_NO_SIGNAL);
    }
    EXPECT_TRUE(queued().empty());
    EXPECT_EQ(rx(152).link_event_from_rxlos_thread, 0u);
    // A post that cannot be queued frees the mark, so a later report of the unit is posted.
    qlink_handle_destroy(kolvane_info_p->lm_queue);
    kolvane_info_p->lm_queue = nullptr;
    zeb_errmsg_test_clear();
    sfe_rx_los_port_stable_cb(0, 160, SFE_RXLOS_STATE_IDEAL);
    EXPECT_EQ(dev().rxlos_event_pending, 0);
    EXPECT_EQ(zeb_errmsg_test_count(), 1u);
    ASSERT_EQ(qlink_handle_create(SFE_LM_QUEUE_SIZE, 0, SFE_LM_QUEUE_SIZE, 0, &kolvane_info_p->lm_queue), 0);
}

TEST_F(RxLosTest, ASignalDetectChangeTakesAnUpLinkDownAtOnce) {
    configure(2);
    rx(2).oper_state = SFE_LINK_OPER_UP;
    rx(2).oper_state_to_fsdb = SFE_LINK_OPER_UP;
    dev().rx_link_up_bitmap[0] = 1ull << 2;
    // The event bits are the main thread's: as it last set them, fully up.
    rx(2).link_event = sfe_rxlos_enum[0][3];
    ASSERT_EQ(rx_los_unit_attach(0, 0, bcm_pbmp_t{}), 0);
    EXPECT_EQ(sfe_sigdet_changed_intr_hdlr(0, 2), 0u);
    EXPECT_EQ(rx(2).oper_state, SFE_LINK_OPER_DN);
    EXPECT_EQ(rx(2).oper_state_to_fsdb, 0u);
    EXPECT_EQ(rx(2).down_holdoff, 2u);
    EXPECT_FALSE(bit(dev().rx_link_up_bitmap, 2));
    EXPECT_TRUE(bit(dev().rx_link_oper_notif_pending, 2));
    ASSERT_EQ(history(2).size(), 1u);
    // So the entry written here has no reason yet; the main thread's update
    // of the bits later gives the down reason, not a new entry.
    EXPECT_STREQ(history(2).back().reason, "................");
    EXPECT_EQ(rx(2).down_reason, 0u);
    rx(2).link_event = SFE_LINK_EVT_EXPECTED_UP | SFE_LINK_EVT_POWER_UP | SFE_LINK_EVT_RTP_UP;
    EXPECT_EQ(sfe_update_rxlink_down_reason(0, 2), 0);
    EXPECT_EQ(rx(2).down_reason, SFE_DR_NO_SIGNAL);
    EXPECT_EQ(history(2).size(), 1u);
    EXPECT_EQ(rx(2).hw_far_end_link.link_num, 2u);
    EXPECT_EQ(g_intr, (std::vector<std::string>{"2 off"}));
    // The application hears of the change.
    EXPECT_EQ(sdk_test_rxlos_handles(0, 2), 1u);
    EXPECT_TRUE(sfe_test::buffer_has("link-info", "SFE sigdet changed: asic 0, link 2\n"));

    // Without RX loss-of-signal handling: down and interrupts off, the application not told.
    sfe_test::calls().answer("sfe_asic_hal_is_rxlos_supported", 0);
    rx(2).oper_state = SFE_LINK_OPER_UP;
    EXPECT_EQ(sfe_sigdet_changed_intr_hdlr(0, 2), 0u);
    EXPECT_EQ(rx(2).oper_state, SFE_LINK_OPER_DN);
    EXPECT_EQ(sdk_test_rxlos_handles(0, 2), 1u);
    // A link not admin up, or not valid, is left as it is.
    g_intr.clear();
    rx(2).oper_state = SFE_LINK_OPER_UP;
    rx(2).admin_state = SFE_LINK_ADMIN_DN;
    EXPECT_EQ(sfe_sigdet_changed_intr_hdlr(0, 2), 0u);
    rx(2).admin_state = SFE_LINK_ADMIN_UP;
    rx(2).is_link_valid = 0;
    EXPECT_EQ(sfe_sigdet_changed_intr_hdlr(0, 2), 0u);
    EXPECT_EQ(rx(2).oper_state, SFE_LINK_OPER_UP);
    EXPECT_TRUE(g_intr.empty());
    EXPECT_EQ(sfe_sigdet_changed_intr_hdlr(0, 300), 0u);
    EXPECT_EQ(sfe_sigdet_changed_intr_hdlr(40, 2), 0u);
}

TEST_F(RxLosTest, TheMainThreadMergesTheReportedBitsOfEachLinkItMayTouch) {
    struct Case {
        const char *name;
        uint32_t reported, events, rx_fsm, tx_admin;
        uint32_t want;  // RX bits 0x1307 after the merge
        bool unisolated;
    };
    const uint32_t kBits = 0x1307;
    const Case cases[] = {
        // No signal: isolated, only the configuration's bits kept, read again and down.
        {"no signal", 0x300, 0xf7, 0, 0, 0x303, false},
        {"no signal again", 0x300, 0x303, 0, 0, 0x303, false},
        {"quarantined", 0x300, 0xf7, SFE_RX_ST_QUARANTINED, 0, 0x7, true},
        // Ideal: the no-signal bits go, the MAC is read and the link unisolated.
        {"ideal", 0x204, 0x303, 0, 0, 0x207, true},
        {"ideal but tx admin down", 0x204, 0x303, 0, SFE_LINK_ADMIN_DN, 0x303, false},
        {"ideal under maintenance", 0x204, 0x303, 0, SFE_LINK_ADMIN_MT, 0x303, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        configure(2);
        rx(2).link_event = c.events;
        rx(2).link_fsm_state = c.rx_fsm;
        rx(2).oper_state = SFE_LINK_OPER_DN;
        tx(2).admin_state = c.tx_admin;
        tx(2).link_event = 0x3 | (c.unisolated ? SFE_LINK_EVT_UNISOLATED : 0u);
        if (c.want == 0x207) tx(2).link_event &= ~SFE_LINK_EVT_UNISOLATED;
        rx(2).link_event_from_rxlos_thread = c.reported;
        sfe_rxlos_process_fabric_rxlos_event(0);
        EXPECT_EQ(rx(2).link_event & kBits, c.want);
        EXPECT_EQ((tx(2).link_event & SFE_LINK_EVT_UNISOLATED) != 0, c.unisolated);
        if (c.want == 0x207) {
            EXPECT_TRUE(rx(2).link_event & SFE_LINK_EVT_MAC_RX_GOOD);
        }
    }
    EXPECT_EQ(rx(2).oper_state, SFE_LINK_OPER_DN);
}

TEST_F(RxLosTest, ALinkThatCannotBeUnisolatedIsHandedBackToTheApplication) {
    ASSERT_EQ(rx_los_unit_attach(0, 0, bcm_pbmp_t{}), 0);
    configure(2);
    rx(2).link_event = 0x303;
    rx(2).oper_state = SFE_LINK_OPER_DN;
    rx(2).link_event_from_rxlos_thread = SFE_LINK_EVT_FROM_RXLOS_IDEAL;
    sdk_test_fail("bcm_fabric_link_control_get", 0, SDK_E_FAIL, -1);
    sfe_rxlos_process_fabric_rxlos_event(0);
    sdk_test_fail("bcm_fabric_link_control_get", 0, 0, 0);
    EXPECT_EQ(rx(2).link_event & 0x1304u, 0x1300u);
    EXPECT_FALSE(tx(2).link_event & SFE_LINK_EVT_UNISOLATED);
    EXPECT_EQ(sdk_test_rxlos_port_enabled(0, 2), 1);
    EXPECT_TRUE(sfe_test::buffer_has(
        "link-error", "sfe_rxlos_process_fabric_rxlos_event[1]: Unisolate link failed[unit 0 link 2]\n"));
}

// A fibre cut, or the far end powered off, through the control channel: the
// RX-LOS application reports no signal, the main thread takes the link down
// with its reason, its notification mark and a history entry; repaired, the
// link comes back with every bit of its fully-up mask.
TEST_F(RxLosTest, AFibreCutOrAFarEndPoweredOffTakesTheLinkDownAndTheRepairBringsItBack) {
    configure(2);
    const uint32_t kUp = sfe_rxlos_enum[0][3];
    // Runs the main thread's part until link 2 has every bit of its fully-up mask.
    auto comes_up = [&] {
        return fabric_test::eventually([&] {
            consume();
            return (rx(2).link_event & kUp) == kUp;
        });
    };
    sfe_rx_los_port_attach(0, 0);
    ASSERT_EQ(sdk_test_rxlos_attached(0), 1);
    // The link comes up on the ideal report, the unit's other links have no signal.
    ASSERT_TRUE(comes_up()) << std::hex << rx(2).link_event;
    EXPECT_TRUE(tx(2).link_event & SFE_LINK_EVT_UNISOLATED);
    EXPECT_EQ(rx(5).link_event & 0x300u, 0x300u);
    EXPECT_EQ(rx(2).oper_state, SFE_LINK_OPER_UP);

    // The far end of link 2: a line-card ASIC of the table, powered off and on again.
    sdk_hw_asic_t me{};
    ASSERT_EQ(sdk_hw_asic_get(static_cast<uint32_t>(sdk_hw_asic_find("0/FC0", 0)), &me), 0);
    sdk_hw_port_t mine{}, theirs{};
    ASSERT_EQ(sdk_hw_port_get(me.first_port + 2, &mine), 0);
    ASSERT_EQ(sdk_hw_port_get(mine.peer, &theirs), 0);
    sdk_hw_asic_t far{};
    ASSERT_EQ(sdk_hw_asic_get(theirs.asic_index, &far), 0);
    const std::string far_name = std::string(far.location) + "/" + std::to_string(far.asic);
    struct Case {
        std::string fault, fault_answer, repair, repair_answer;
    };
    const Case cases[] = {
        {"hw cut 0/FC0/0 2", "0/FC0/0/2: cut\n", "hw mend 0/FC0/0 2", "0/FC0/0/2: mended\n"},
        {"hw power " + far_name + " off", far_name + ": off\n", "hw power " + far_name + " on", far_name + ": on\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fault);
        memset(dev().rx_link_oper_notif_pending, 0, sizeof dev().rx_link_oper_notif_pending);
        rx(2).history = {};
        ASSERT_EQ(ctlchan_test_run(c.fault.c_str()), c.fault_answer);
        ASSERT_TRUE(fabric_test::eventually([&] {
            consume();
            return rx(2).oper_state == SFE_LINK_OPER_DN;
        }));
        EXPECT_EQ(
            rx(2).link_event & (SFE_LINK_EVT_RXLOS_NO_SIGNAL | SFE_LINK_EVT_RXLOS_REPORTED | SFE_LINK_EVT_MAC_RX_GOOD),
            SFE_LINK_EVT_RXLOS_NO_SIGNAL | SFE_LINK_EVT_RXLOS_REPORTED);
        EXPECT_EQ(rx(2).down_reason, SFE_DR_NO_SIGNAL);
        EXPECT_TRUE(bit(dev().rx_link_oper_notif_pending, 2));
        EXPECT_NE(rx(2).oper_state_to_fsdb, rx(2).oper_state);
        ASSERT_FALSE(history(2).empty());
        EXPECT_EQ(history(2).back().oper_state, SFE_LINK_OPER_DN);
        EXPECT_FALSE(bit(dev().rx_link_up_bitmap, 2));
        EXPECT_EQ(rx(2).down_holdoff, 2u);

        ASSERT_EQ(ctlchan_test_run(c.repair.c_str()), c.repair_answer);
        ASSERT_TRUE(comes_up()) << std::hex << rx(2).link_event;
        EXPECT_FALSE(rx(2).link_event & SFE_LINK_EVT_RXLOS_NO_SIGNAL);
        EXPECT_TRUE(tx(2).link_event & SFE_LINK_EVT_UNISOLATED);
        EXPECT_EQ(rx(2).oper_state, SFE_LINK_OPER_UP);
        EXPECT_EQ(rx(2).down_reason, 0u);
    }
    EXPECT_EQ(sfe_rx_los_port_detach(0), 0);
}

}  // namespace
