// Link records at ASIC start on a unit brought up on the simulated SDK, the
// unit's interrupt clear, a link's interrupt control through the plug-in,
// and the flap callbacks.
#include <string.h>

#include <string>
#include <vector>

#include "fabric_test_text.h"
#include "sdk_bcm.h"
#include "sdk_intr_test.h"
#include "sdk_link.h"
#include "sdk_test.h"
#include "sfe_asic_fixture.h"
#include "sfe_host_msg.h"
#include "sfe_link_mgmt.h"
#include "sfe_links.h"
#include "trevant.h"
#include "trevant_links.h"

namespace {

using fabric_test::format;

constexpr uint64_t kRtpActive = 0x5600000004b8ull;
constexpr uint64_t kRtpAllowed = 0x56000000053cull;

class LinkStateTest : public sfe_test::AsicTest {
protected:
    void SetUp() override {
        AsicTest::SetUp();
        insert_card(SFE_ASIC_CLASS_FE9600, 1);
        start_threads(1);
        bring_up(0);
        kolvane_info_p->is_hw_env = 1;
        memset(dev().rx_link, 0, sizeof dev().rx_link);
        memset(dev().tx_link, 0, sizeof dev().tx_link);
        memset(dev().rx_link_oper_notif_pending, 0, sizeof dev().rx_link_oper_notif_pending);
        memset(dev().tx_link_oper_notif_pending, 0, sizeof dev().tx_link_oper_notif_pending);
        for (uint32_t l = 0; l < SFE_MAX_LINKS; l++) {
            dev().rx_link[l].admin_state = 0;
            dev().tx_link[l].admin_state = 0;
        }
        memset(dev().rx_link_conf_pending, 0, sizeof dev().rx_link_conf_pending);
        memset(dev().tx_link_conf_pending, 0, sizeof dev().tx_link_conf_pending);
        memset(dev().rx_link_ez_conf_pending, 0, sizeof dev().rx_link_ez_conf_pending);
        memset(dev().tx_link_ez_conf_pending, 0, sizeof dev().tx_link_ez_conf_pending);
    }
    void TearDown() override {
        kolvane_info_p->is_hw_env = 0;
        AsicTest::TearDown();
    }
    sfe_device_ctx_t &dev() { return kolvane_info_p->device[0]; }
    // Sets the RTP bitmaps as the hardware would show them.
    void rtp(const std::vector<uint32_t> &active, const std::vector<uint32_t> &allowed) {
        uint8_t a[24] = {}, b[24] = {};
        for (uint32_t l : active) a[l / 8] |= static_cast<uint8_t>(1u << (l % 8));
        for (uint32_t l : allowed) b[l / 8] |= static_cast<uint8_t>(1u << (l % 8));
        ASSERT_EQ(sdk_test_reg_set_bytes(0, kRtpActive, a, sizeof a), 0);
        ASSERT_EQ(sdk_test_reg_set_bytes(0, kRtpAllowed, b, sizeof b), 0);
    }
    static bool bit(const uint64_t *w, uint32_t l) { return (w[l / 64] >> (l % 64)) & 1u; }
};

TEST_F(LinkStateTest, AWarmBootKeepsLinksUpInBothBitmapsAndTakesTheOthersDown) {
    // Link 3 up in both bitmaps with its RX fully up; link 7 in one bitmap only; link 9 in maintenance.
    rtp({3, 7, 9}, {3, 9});
    sfe_core_hooks.check_and_update_link_status = [](uint32_t unit, uint32_t link) {
        if (link == 3) kolvane_info_p->device[unit].rx_link[link].link_event |= 0xf3;
    };
    sfe_rx_link_t &rx9 = dev().rx_link[9];
    sfe_tx_link_t &tx9 = dev().tx_link[9];
    rx9.admin_state = tx9.admin_state = 3;
    rx9.oper_state = tx9.oper_state = 1;
    dev().rx_link[20].admin_state = dev().tx_link[20].admin_state = 3;
    dev().rx_link[20].oper_state = dev().tx_link[20].oper_state = 1;
    dev().tx_link[30].oper_state = 6;
    sfe_learn_and_update_links_state(0);
    EXPECT_EQ(dev().tx_link[3].oper_state, 1u);
    EXPECT_FALSE(bit(dev().rx_link_conf_pending, 3));
    EXPECT_TRUE(bit(dev().tx_link_oper_notif_pending, 3));
    // Link 7: down, every pending bit set, far end as nothing answers.
    EXPECT_EQ(dev().tx_link[7].oper_state, 2u);
    for (const uint64_t *w : {dev().rx_link_conf_pending, dev().tx_link_conf_pending, dev().rx_link_ez_conf_pending,
                              dev().tx_link_ez_conf_pending})
        EXPECT_TRUE(bit(w, 7));
    const sfe_link_info_t &far = dev().rx_link[7].hw_far_end_link;
    EXPECT_EQ(far.asic_id.rack_num, 255u);
    EXPECT_EQ(far.asic_id.asic_instance, 255u);
    EXPECT_EQ(far.link_num, 255u);
    // Link 20 in maintenance, not up in hardware: RX 4 (error), TX down.
    EXPECT_EQ(dev().rx_link[20].oper_state, 4u);
    EXPECT_EQ(dev().tx_link[20].oper_state, 2u);
    EXPECT_EQ(dev().tx_link[30].oper_state, 6u);
    EXPECT_EQ(dev().reach_notif_state, 2u);
    EXPECT_EQ(dev().rx_link[7].oper_state_to_fsdb, 0u);
}

// A warm boot ends where a cold start would: the reload pass switches every
// link on, and the links the learning found down are taken down again; only
// the link up in hardware transmits.
TEST_F(LinkStateTest, AfterAWarmBootOnlyTheLinksUpInHardwareTransmit) {
    rtp({3}, {3});
    sfe_core_hooks.check_and_update_link_status = [](uint32_t unit, uint32_t link) {
        if (link == 3) kolvane_info_p->device[unit].rx_link[link].link_event |= 0xf3;
    };
    sfe_learn_and_update_links_state(0);
    EXPECT_EQ(sfe_sdk_all_link_configure_ez_reload_phase(0), 0);
    EXPECT_EQ(sfe_sdk_all_link_configure_after_ez_reload(0), 0);
    std::vector<uint32_t> up;
    for (uint32_t l = 0; l < dev().max_links; l++)
        if (dev().tx_link[l].oper_state == 1) up.push_back(l);
    EXPECT_EQ(up, std::vector<uint32_t>{3});
    EXPECT_EQ(dev().tx_link[7].oper_state, 2u);
    EXPECT_TRUE(bit(dev().tx_link_oper_notif_pending, 7));
    // The pass is done: nothing is left for another.
    for (const uint64_t *w : {dev().rx_link_reload_down, dev().tx_link_reload_down})
        for (uint32_t l = 0; l < dev().max_links; l++) EXPECT_FALSE(bit(w, l)) << l;
    // The links it took down wait for their configuration, as after a cold start.
    EXPECT_TRUE(bit(dev().rx_link_conf_pending, 7));
}

TEST_F(LinkStateTest, OffRealHardwareAWarmBootOnlyMarksNotifications) {
    kolvane_info_p->is_hw_env = 0;
    rtp({}, {});
    dev().rx_link[4].oper_state = 1;
    dev().rx_link[4].oper_state_to_fsdb = 0;
    dev().rx_link[5].admin_state = 1;
    dev().rx_link[5].oper_state = 1;
    sfe_learn_and_update_links_state(0);
    EXPECT_TRUE(bit(dev().rx_link_oper_notif_pending, 4));
    EXPECT_FALSE(bit(dev().rx_link_oper_notif_pending, 5));
    EXPECT_EQ(dev().tx_link[4].oper_state, 0u);
    EXPECT_FALSE(bit(dev().rx_link_conf_pending, 4));
    EXPECT_EQ(dev().reach_notif_state, 2u);
}

TEST_F(LinkStateTest, AColdSetUpLeavesEveryLinkDownAndAdminUpLinksPending) {
    dev().rx_link[2].oper_state = 6;
    dev().rx_link[5].admin_state = 1;
    dev().rx_link[8].link_event = 0xffff;
    dev().tx_link[8].link_event = 0xffff;
    dev().is_plane_up = 0;
    sfe_get_link_config(0);
    for (uint32_t l = 0; l < 192; l++) {
        EXPECT_EQ(dev().rx_link[l].oper_state, l == 2 ? 6u : 2u) << l;
        EXPECT_EQ(dev().tx_link[l].oper_state, 2u) << l;
        EXPECT_EQ(bit(dev().rx_link_conf_pending, l), l != 5) << l;
    }
    EXPECT_EQ(dev().rx_link[8].link_event, 0x301u);
    EXPECT_EQ(dev().tx_link[8].link_event, 0x401u);
    EXPECT_EQ(dev().reach_notif_state, 2u);
    // A plane held down isolates the ASIC; a failed isolation stays pending.
    dev().is_plane_up = 1;
    sfe_core_hooks.asic_isolate_control = [](uint32_t, uint32_t) -> long { return 16; };
    sfe_get_link_config(0);
    EXPECT_EQ(dev().is_plane_conf_pending, 1);
    sfe_core_hooks.asic_isolate_control = [](uint32_t, uint32_t) -> long { return 0; };
    sfe_get_link_config(0);
    EXPECT_EQ(dev().is_plane_conf_pending, 0);
}

// A fe9600 link's SerDes interrupt enable: bit lane of its FSRD block's mask register.
bool serdes_intr_on(int unit, uint32_t link) {
    const uint64_t mask = (static_cast<uint64_t>(60 + link / 8) << 40) | (0x101 << 2);
    return ((sdk_test_reg_get(unit, mask) >> (link % 8)) & 1) != 0;
}

TEST_F(LinkStateTest, LinkInterruptsFollowTheRxStateAndTheInterruptClearReachesTheSdk) {
    dev().rx_link[11].oper_state = 1;
    EXPECT_EQ(sfe_enable_interrupt_if_link_up(0, 11), 0);
    EXPECT_TRUE(serdes_intr_on(0, 11));
    dev().rx_link[12].oper_state = 2;
    EXPECT_EQ(sfe_enable_interrupt_if_link_up(0, 12), 2);
    EXPECT_FALSE(serdes_intr_on(0, 12));
    // The link-down callback switches a link that is not up off.
    dev().rx_link[11].oper_state = 2;
    sfe_disable_interrupt_if_link_down(0, 11);
    EXPECT_FALSE(serdes_intr_on(0, 11));
    EXPECT_EQ(sfe_ctrl_link_interrupts(40, 11, 1, 3), 0);

    const uint32_t clears = sdk_test_intr_clears(0, 1);
    EXPECT_EQ(sfe_clear_interrupts(0), 0);
    EXPECT_EQ(sdk_test_intr_clears(0, 1), clears + 1);
    sdk_test_fail("bcm_switch_event_control_set", 0, -11, 1);
    EXPECT_EQ(sfe_clear_interrupts(0), SFE_RC_FAILURE);
}

TEST_F(LinkStateTest, FlapsAreCountedOnUpLinksAndAtTheThresholdReportTooManyErrors) {
    sfe_rx_link_t &rx = dev().rx_link[6];
    rx.oper_state = 2;
    sfe_update_rx_flap_count(0, 6, SFE_FLAP_MAC);
    EXPECT_EQ(rx.flap_cnt, 0u);
    rx.oper_state = 1;
    rx.flap_cause_bits = 0x80;
    sfe_update_rx_flap_count(0, 6, SFE_FLAP_MAC);
    sfe_update_rx_flap_count(0, 6, SFE_FLAP_SRDS);
    sfe_update_rx_flap_count(0, 6, 99);
    EXPECT_EQ(rx.flap_cnt, 3u);
    EXPECT_EQ(rx.flap_cause_bits, (1u << SFE_FLAP_MAC) | (1u << SFE_FLAP_SRDS));
    EXPECT_TRUE(sfe_test::buffer_has("main-error", "First flap seen for unit 0 link 6 due to MAC\n"));
    EXPECT_STREQ(sfe_flap_cause_name(7), "garbage");

    // Below the threshold nothing is posted; at it, a link-error event; with the bypass, nothing.
    (void)host_states(0);
    rx.flap_cnt = SFE_ASIC_FLAP_THRESHOLD - 1;
    sfe_disable_interrupt_if_link_down(0, 6);
    rx.flap_cnt = SFE_ASIC_FLAP_THRESHOLD;
    kolvane_info_p->link_recovery_bypass = 1;
    sfe_disable_interrupt_if_link_down(0, 6);
    kolvane_info_p->link_recovery_bypass = 0;
    sfe_disable_interrupt_if_link_down(0, 6);
    void *m = nullptr;
    ASSERT_EQ(qlink_get(kolvane_info_p->host_queue[0], &m), 0);
    const sfe_host_msg_t *msg = static_cast<const sfe_host_msg_t *>(m);
    EXPECT_EQ(msg->is_link_event, 1u);
    EXPECT_EQ(msg->state, static_cast<uint32_t>(SFE_LM_INTR_LINK_ERR));
    free(m);
    EXPECT_NE(qlink_get(kolvane_info_p->host_queue[0], &m), 0);
}

TEST_F(LinkStateTest, TheIsolationStateComesFromTheSdkOrTheS13Plugin) {
    uint32_t state = 7;
    ASSERT_EQ(bcm_fabric_control_set(0, 68, 1), 0);
    EXPECT_EQ(sfe_get_asic_isolation_state(SFE_ASIC_CLASS_FE9600, 0, &state), 0u);
    EXPECT_EQ(state, 1u);
    sdk_test_fail("bcm_fabric_control_get", 0, -11, 1);
    EXPECT_EQ(sfe_get_asic_isolation_state(SFE_ASIC_CLASS_FE9600, 0, &state), SFE_ERRK_ISOLATION);
    EXPECT_EQ(SFE_ERRK_ISOLATION, 0x4010118aca100810ull);
    // An S13 ASIC answers through the plug-in: no reach at all reads as isolated.
    const uint32_t mode = 1;
    ASSERT_EQ(sdk_test_reg_set_bytes(0, 0x5600000003d0ull, &mode, 4), 0);
    EXPECT_EQ(sfe_get_asic_isolation_state(SFE_ASIC_CLASS_FE9600, 0, &state), 0u);
    EXPECT_EQ(state, 1u);
}

}  // namespace
