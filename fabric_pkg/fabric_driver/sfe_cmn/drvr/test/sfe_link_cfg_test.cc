// The configuration walk of a unit's links on the simulated SDK: how each
// pending link is sorted and carried out, re-configuration, retries and the
// permanent shut of a warm-boot cluster, RX-LOS handling, the warm-boot
// passes and the bring-down; the expected far end and its check; the
// throttled message of a link in error. Also the scenario: a card's links
// up to their far ends, the ASIC isolated and back.
#include <string.h>

#include <string>
#include <vector>

#include "fabric_quenby_private.h"
#include "fabric_test_text.h"
#include "sdk_bcm.h"
#include "sdk_link.h"
#include "sdk_shr.h"
#include "sdk_test.h"
#include "sfe_errmsg.h"
#include "sfe_hal_link_si.h"
#include "sfe_hooks.h"
#include "sfe_link_cfg_fixture.h"
#include "sfe_links.h"
#include "sfe_start_fixture.h"
#include "zeb_errmsg_test.h"

namespace {

using fabric_test::format;
using sfe_test::calls;
using sfe_test::kJ2Card;
using sfe_test::kNrzCard;
using sfe_test::LinkCfgTest;

// The state machine events the walk feeds, as "rx|tx <link> <event>".
std::vector<std::string> &fsm_events() {
    static std::vector<std::string> e;
    return e;
}

class LinkWalkTest : public LinkCfgTest {
protected:
    void SetUp() override {
        LinkCfgTest::SetUp();
        fsm_events().clear();
        sfe_core_hooks.consume_rx_link_fsm_event = [](uint32_t, uint32_t l, uint32_t e, uint64_t) {
            fsm_events().push_back(format("rx %u %u", l, e));
        };
        sfe_core_hooks.consume_tx_link_fsm_event = [](uint32_t, uint32_t l, uint32_t e, uint64_t) {
            fsm_events().push_back(format("tx %u %u", l, e));
        };
    }
};

TEST_F(LinkWalkTest, EachPendingLinkIsSortedByItsRecords) {
    struct Case {
        const char *name;
        void (*prepare)(sfe_rx_link_t &, sfe_tx_link_t &);
        bool pending_after;
        int port_after;
        uint32_t tx_oper_after;
    } cases[] = {
        {"TX record invalid", [](sfe_rx_link_t &, sfe_tx_link_t &t) { t.is_link_valid = 0; }, false, 0, 0},
        {"admin DN and UP", [](sfe_rx_link_t &r, sfe_tx_link_t &) { r.admin_state = SFE_LINK_ADMIN_DN; }, true, 0, 0},
        {"both admin DN", [](sfe_rx_link_t &r, sfe_tx_link_t &t) { r.admin_state = t.admin_state = SFE_LINK_ADMIN_DN; },
         false, 0, SFE_LINK_OPER_DN},
        {"error recovery", [](sfe_rx_link_t &, sfe_tx_link_t &t) { t.admin_state = SFE_LINK_ADMIN_ER; }, false, 0, 0},
        {"no RX far end", [](sfe_rx_link_t &r, sfe_tx_link_t &) { r.far_end_link.link_stage = 0; }, false, 0,
         SFE_LINK_OPER_DN},
        {"already up", [](sfe_rx_link_t &r, sfe_tx_link_t &t) { r.oper_state = t.oper_state = SFE_LINK_OPER_UP; },
         false, 0, SFE_LINK_OPER_UP},
        {"permanently shut", [](sfe_rx_link_t &r, sfe_tx_link_t &) { r.link_fsm_state = SFE_RX_ST_PERM_SHUT; }, false,
         0, 0},
        {"to bring up", [](sfe_rx_link_t &, sfe_tx_link_t &) {}, false, 1, SFE_LINK_OPER_UP},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(bcm_port_enable_set(0, 2, 0), 0);
        rx(2) = sfe_rx_link_t{};
        tx(2) = sfe_tx_link_t{};
        wire(2, 0, 2, kNrzCard);
        c.prepare(rx(2), tx(2));
        sfe_sdk_all_link_configure(0);
        EXPECT_EQ(pending(2), c.pending_after);
        EXPECT_EQ(port_on(2), c.port_after);
        EXPECT_EQ(tx(2).oper_state, c.tx_oper_after);
    }
    EXPECT_TRUE(fsm_events().empty());
    EXPECT_TRUE(
        traced("sfe_sdk_all_link_configure : unit 0 link 2, tx_link_conf_pending = 0x4, rx_link_conf_pending "
               "= 0x4, tx_is_link_valid = 1"));
}

TEST_F(LinkWalkTest, AdminStatesOnBothSides) {
    wire(2, 0, 2, kNrzCard);
    rx(2).admin_state = tx(2).admin_state = SFE_LINK_ADMIN_DN;
    sfe_sdk_all_link_configure(0);
    // The power-down keeps the mark on the RX side only.
    EXPECT_TRUE(rx(2).link_event & SFE_LINK_EVT_ADMIN_DOWN);
    EXPECT_FALSE(tx(2).link_event & SFE_LINK_EVT_ADMIN_DOWN);
    // Admin up again: the mark goes, the link comes up.
    rx(2).admin_state = tx(2).admin_state = SFE_LINK_ADMIN_UP;
    pend(2);
    sfe_sdk_all_link_configure(0);
    EXPECT_FALSE(rx(2).link_event & SFE_LINK_EVT_ADMIN_DOWN);
    EXPECT_TRUE(rx(2).link_event & SFE_LINK_EVT_EXPECTED_UP);
    EXPECT_EQ(port_on(2), 1);
    // A powered link admin down: isolated (read only here) and configured down.
    rx(2).admin_state = tx(2).admin_state = SFE_LINK_ADMIN_DN;
    pend(2);
    sfe_sdk_all_link_configure(0);
    EXPECT_EQ(port_on(2), 0);
    EXPECT_FALSE(pending(2));
}

TEST_F(LinkWalkTest, MaintenanceGoesToTheMachinesNotInMaintenanceYet) {
    wire(3, 0, 3, kNrzCard);
    wire(6, 1, 2, kJ2Card);
    rx(3).admin_state = SFE_LINK_ADMIN_MT;
    tx(6).admin_state = SFE_LINK_ADMIN_MT;
    tx(6).link_fsm_state = SFE_TX_ST_MAINT;
    sfe_sdk_all_link_configure(0);
    EXPECT_EQ(fsm_events(), (std::vector<std::string>{"rx 3 12", "tx 3 12", "rx 6 12"}));
    EXPECT_FALSE(pending(3));
    EXPECT_FALSE(bit(dev().rx_link_conf_pending, 6));
    EXPECT_TRUE(bit(dev().tx_link_conf_pending, 6));
    EXPECT_EQ(port_on(3), 0);
}

TEST_F(LinkWalkTest, NothingWithoutRealHardwareOrAReadyUnit) {
    wire(2, 0, 2, kNrzCard);
    kolvane_info_p->is_hw_env = 0;
    sfe_sdk_all_link_configure(0);
    kolvane_info_p->is_hw_env = 1;
    sfe_core_hooks.hal_is_multicast_enabled = [] { return 0; };
    tsapi_p->unit[0].state = SFE_ASIC_STATE_EXCEPTION;
    sfe_sdk_all_link_configure(0);
    tsapi_p->unit[0].state = SFE_ASIC_STATE_NORMAL;
    dev().asic_oper_state = 2;
    sfe_sdk_all_link_configure(0);
    EXPECT_TRUE(traced("unit 0 is not ready for link config is_valid:1 asic_oper_state:2 \n"));
    EXPECT_TRUE(pending(2));
    EXPECT_EQ(port_on(2), 0);
    dev().asic_oper_state = 1;
    sfe_sdk_all_link_configure(36);
    EXPECT_EQ(sfe_is_asic_ready_for_link_config(36), 0);
    // With multicast on and fgids on, a download must be complete.
    sfe_core_hooks.hal_is_multicast_enabled = [] { return 1; };
    EXPECT_EQ(sfe_is_asic_ready_for_link_config(0), 1);  // this platform has no fgids
    dev().is_valid = 0;
    EXPECT_EQ(sfe_is_asic_ready_for_link_config(0), 0);
    EXPECT_TRUE(traced("fgid_dnld_state:FGID_DOWNLOAD_COMPLETE \n"));
}

TEST_F(LinkWalkTest, AFarEndOpticsChangeTakesTwoRuns) {
    wire(1, 0, 1, kNrzCard);
    sfe_sdk_all_link_configure(0);
    ASSERT_EQ(port_on(1), 1);
    rx(1).oper_state = SFE_LINK_OPER_DN;  // not fully up yet
    pend(1);
    set_bit(dev().tx_link_reconf_pending, 1);
    sfe_sdk_all_link_configure(0);
    EXPECT_EQ(port_on(1), 0);
    EXPECT_TRUE(pending(1));
    EXPECT_FALSE(bit(dev().tx_link_reconf_pending, 1));
    EXPECT_TRUE(traced("unit 0 link 1 re-configure sfe_link_isolate_control returned 0\n"));
    sfe_sdk_all_link_configure(0);
    EXPECT_EQ(port_on(1), 1);
    EXPECT_FALSE(pending(1));
}

TEST_F(LinkWalkTest, AWarmBootClusterShutsALinkOnItsThirtyFirstFailureInARow) {
    // No line-card row for the far end: every configuration fails.
    wire(2, 0, 2, 99999);
    for (int run = 1; run <= 30; run++) {
        sfe_sdk_all_link_configure(0);
        ASSERT_TRUE(pending(2)) << run;
        ASSERT_EQ(tx(2).link_cfg_fail_cnt, 0) << run;  // not a cluster: no count
    }
    sfe_core_hooks.hal_is_system_wb_cluster = [] { return 1; };
    tx(2).link_event |= SFE_LINK_EVT_CXP_PRESENT;
    for (int run = 1; run <= 30; run++) {
        sfe_sdk_all_link_configure(0);
        ASSERT_TRUE(pending(2)) << run;
        ASSERT_EQ(tx(2).link_cfg_fail_cnt, run);
    }
    EXPECT_FALSE(traced("PERM SHUT"));
    sfe_sdk_all_link_configure(0);
    EXPECT_TRUE(
        traced("sfe_sdk_all_link_configure : link configure failed for 30 attempts. PERM SHUT unit 0 link 2\n"));
    EXPECT_FALSE(pending(2));
    EXPECT_EQ(tx(2).link_cfg_fail_cnt, 0);
}

TEST_F(LinkWalkTest, AFarEndCardNotKnownYetPostponesTheLink) {
    wire(2, 0, 2, kNrzCard);
    quenby_lc_card_type_info[0] = 0;
    sfe_sdk_all_link_configure(0);
    EXPECT_TRUE(traced("unit 0 link 2 CM card type pending. Postponing link config\n"));
    EXPECT_TRUE(pending(2));
    EXPECT_EQ(port_on(2), 0);
}

TEST_F(LinkWalkTest, WithRxLosHandlingAnUnpoweredLinkWaitsForTheApplication) {
    calls().answer("sfe_asic_hal_is_rxlos_supported", 1);
    wire(2, 0, 2, kNrzCard);
    wire(3, 0, 3, kNrzCard);
    rx(3).link_event = SFE_LINK_EVT_RXLOS_NO_SIGNAL | SFE_LINK_EVT_RXLOS_REPORTED;
    rx(3).rxlos_enable_requested = 1;
    ASSERT_EQ(bcm_fabric_link_control_set(0, 3, BCM_FABRIC_LINK_CONTROL_ISOLATE, 1), 0);
    sfe_sdk_all_link_configure(0);
    // Link 3 was reported without signal: configured, and stays isolated until its signal is good.
    EXPECT_EQ(port_on(3), 1);
    EXPECT_EQ(rx(3).rxlos_enable_requested, 0);
    EXPECT_FALSE(pending(3));
    // Link 2 is out of step with the application: its port watch is asked for again.
    EXPECT_TRUE(traced("sfe_sdk_all_link_configure: RX_LOS FSM is not in Sync with HWlink 2 on ASIC 0 \n"));
    EXPECT_EQ(port_on(2), 0);
    EXPECT_TRUE(pending(2));
    // A port that is on without the power mark.
    rx(2).rxlos_enable_requested = 0;
    ASSERT_EQ(bcm_port_enable_set(0, 2, 1), 0);
    sfe_sdk_all_link_configure(0);
    EXPECT_TRUE(traced("Link is powered up, but POWER_UP event is not setlink 2 on ASIC 0 \n"));
}

TEST_F(LinkWalkTest, WarmBootPassesAndBringDown) {
    for (uint32_t l : {1u, 2u, 5u}) wire(l, l < 4 ? 0 : 1, l % 4, l < 4 ? kNrzCard : kJ2Card);
    set_bit(dev().rx_link_reload_down, 2);
    // dev().max_links links: every one is configured up, those not found down are unisolated.
    dev().max_links = 8;
    EXPECT_EQ(sfe_sdk_all_link_configure_ez_reload_phase(0), 0);
    for (uint32_t l : {1u, 2u, 5u}) EXPECT_EQ(port_on(l), 1) << l;
    EXPECT_EQ(tx(5).oper_state, SFE_LINK_OPER_UP);
    EXPECT_EQ(sfe_sdk_all_link_configure_after_ez_reload(0), 0);
    EXPECT_EQ(port_on(2), 0);
    EXPECT_EQ(port_on(1), 1);
    EXPECT_FALSE(bit(dev().rx_link_reload_down, 2));
    // Off real hardware neither pass does anything.
    kolvane_info_p->is_hw_env = 0;
    set_bit(dev().tx_link_reload_down, 1);
    EXPECT_EQ(sfe_sdk_all_link_configure_after_ez_reload(0), 0);
    EXPECT_EQ(port_on(1), 1);
    kolvane_info_p->is_hw_env = 1;
    // The unit goes down: every valid link down and reported, events trimmed.
    rx(1).oper_state = SFE_LINK_OPER_UP;
    set_bit(dev().rx_link_up_bitmap, 1);
    rx(1).link_event = 0xffff;
    tx(1).link_event = 0xffff;
    rx(7).link_event = 0xffff;  // not valid: only trimmed
    sfe_sdk_all_link_bringdown(0);
    EXPECT_EQ(rx(1).oper_state, SFE_LINK_OPER_DN);
    EXPECT_EQ(tx(1).oper_state, SFE_LINK_OPER_DN);
    EXPECT_EQ(rx(1).down_reason, 0x4u);
    EXPECT_EQ(rx(1).down_holdoff, 2u);
    EXPECT_FALSE(bit(dev().rx_link_up_bitmap, 1));
    EXPECT_TRUE(bit(dev().tx_link_oper_notif_pending, 1));
    EXPECT_TRUE(bit(dev().rx_link_oper_notif_pending, 1));
    EXPECT_EQ(rx(1).link_event, 0x301u);
    EXPECT_EQ(tx(1).link_event, 0x401u);
    EXPECT_EQ(rx(7).link_event, 0x301u);
    EXPECT_EQ(rx(7).oper_state, 0u);
}

class LinkTopology : public sfe_test::DriverTest {};

TEST_F(LinkTopology, ExpectedFarEndByStage) {
    struct Case {
        uint32_t stage, plane_mode, rack;
        uint64_t rc;
        uint32_t node;
    } cases[] = {
        {0, 1, 0, 0, 0},
        {1, 1, 0, 0, 3},
        {2, 2, 0, 0, 2},
        {2, 2, 1, 0, 1},
        {2, 1, 0, 0, 1},
        {3, 1, 0, 0, 2},
        {4, 1, 0, 0, 1},
        {5, 1, 0, SFE_RC_INVALID, 0},
        {9, 1, 0, SFE_RC_INVALID, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(format("stage %u mode %u rack %u", c.stage, c.plane_mode, c.rack));
        sfe_link_info_t e{};
        e.link_stage = c.stage;
        e.node_stage = 7;
        e.asic_id.rack_num = c.rack;
        EXPECT_EQ(sfe_set_expected_topology(&e, c.plane_mode), c.rc);
        EXPECT_EQ(e.node_stage, c.node);
        EXPECT_EQ(e.asic_id.sfe_asic_system_id, 0u);  // no ASIC type: no system id
    }
    // System ids: a FAP's id, and an fe id in a line-card chassis.
    sfe_link_info_t fap{};
    fap.link_stage = 1;
    fap.asic_id = {0, 1, 0, 2, 1, 1, 0};  // physical slot 2, logical slot 1, instance 1
    ASSERT_EQ(sfe_set_expected_topology(&fap, 1), 0u);
    EXPECT_EQ(fap.asic_id.sfe_asic_system_id, 1u << 3 | 1u);
    sfe_link_info_t fe{};
    fe.link_stage = 3;
    fe.asic_id = {0, 4, 1, 22, 1, 2, 0};
    ASSERT_EQ(sfe_set_expected_topology(&fe, 1), 0u);
    EXPECT_EQ(fe.asic_id.sfe_asic_system_id, 768u + 36 + 6 + 2);
    fe.asic_id.rack_type = 1;  // no fe id in a fabric-card chassis: the id stays
    fe.asic_id.sfe_asic_system_id = 5;
    ASSERT_EQ(sfe_set_expected_topology(&fe, 1), 0u);
    EXPECT_EQ(fe.asic_id.sfe_asic_system_id, 5u);
    fe.link_stage = 5;
    EXPECT_EQ(sfe_set_expected_topology(&fe, 1), static_cast<uint64_t>(SFE_RC_INVALID));
    EXPECT_EQ(sfe_set_expected_topology(nullptr, 1), static_cast<uint64_t>(SFE_RC_INVALID));
}

TEST_F(LinkTopology, ReportedFarEndAgainstTheExpectedOne) {
    sfe_rx_link_t r{};
    r.far_end_link.asic_id.sfe_asic_system_id = 44;
    r.far_end_link.node_stage = 3;
    r.far_end_link.link_num = 5;
    struct Case {
        bcm_fabric_link_connectivity_t c;
        int match;
        uint8_t mismatch;
    } cases[] = {{{44, 5, 3}, 1, 0}, {{45, 5, 3}, 0, 1}, {{44, 6, 3}, 0, 1}, {{44, 5, 2}, 0, 1}, {{44, -1, 3}, 0, 0}};
    for (Case c : cases) {
        bcm_fabric_link_connectivity_t copy = c.c;
        EXPECT_EQ(sfe_validate_topo(&r, &c.c), c.match);
        EXPECT_EQ(is_sfe_mismatch_topo(&r, &copy), c.mismatch);
    }
    // Far links above 127 of these boards report their link without bit 7.
    r.far_end_link.link_num = 130;
    r.this_link.link_pd_card_type = 0x420834;
    bcm_fabric_link_connectivity_t c{44, 2, 3};
    EXPECT_EQ(sfe_validate_topo(&r, &c), 1);
    EXPECT_EQ(c.link_id, 130);
    EXPECT_EQ(sfe_validate_topo(nullptr, &c), 0);
    EXPECT_EQ(sfe_validate_topo(&r, nullptr), 0);
}

TEST_F(LinkWalkTest, ReadingTheUnitsConnectivity) {
    ASSERT_EQ(bcm_port_enable_set(0, 1, 1), 0);
    std::vector<bcm_fabric_link_connectivity_t> all(192);
    ASSERT_EQ(sfe_read_link_topology(0, all.data(), 192), 0u);
    EXPECT_EQ(all[1].link_id, 1);
    EXPECT_EQ(all[1].device_type, 3);
    EXPECT_EQ(all[2].link_id, -1);
    // A shorter array gets as many records as it holds, nothing past it.
    std::vector<bcm_fabric_link_connectivity_t> few(4, bcm_fabric_link_connectivity_t{9, 9, 9});
    EXPECT_EQ(sfe_read_link_topology(0, few.data(), 4), 0u);
    EXPECT_EQ(few[1].link_id, 1);
    // A failed read, or more records than the unit has links: error, records zeroed.
    sdk_test_fail("bcm_fabric_link_connectivity_status_get", 0, SDK_E_FAIL, 1);
    EXPECT_EQ(sfe_read_link_topology(0, all.data(), 192), ERRK_FAILURE);
    EXPECT_EQ(all[1].link_id, 0);
    EXPECT_TRUE(traced("sfe_read_link_topology: Failed bcm_fabric_link_connectivity_status_get for asic 0."));
    std::vector<bcm_fabric_link_connectivity_t> more(200);
    EXPECT_EQ(sfe_read_link_topology(0, more.data(), 200), ERRK_FAILURE);
    EXPECT_EQ(more[1].link_id, 0);
}

TEST_F(LinkTopology, OnlyEvery5002ndCallRaisesIt) {
    zeb_errmsg_test_clear();
    sfe_rx_link_t r{};
    r.this_link.asic_id.rack_num = 0xF0;
    r.this_link.asic_id.log_slot_num = 2;
    r.this_link.asic_id.asic_instance = 1;
    r.this_link.link_num = 17;
    for (int i = 0; i < 5001; i++) sfe_syslog_link_in_error_state(&r);
    EXPECT_EQ(zeb_errmsg_test_count(), 0u);
    sfe_syslog_link_in_error_state(&r);
    ASSERT_EQ(zeb_errmsg_test_count(), 1u);
    const zeb_msg_rec_t *rec = nullptr;
    int sev = 0;
    char text[256] = "";
    ASSERT_EQ(zeb_errmsg_test_get(0, &rec, &sev, text, sizeof text), 0);
    EXPECT_EQ(rec, zeb_msg_rec_kolvane_link_error_getfn());
    EXPECT_EQ(sev, 3);
    EXPECT_STREQ(text, "Link F0/FC2/1/17 in error state");
    EXPECT_EQ(r.in_error_log_cnt, 0u);
    for (int i = 0; i < 5001; i++) sfe_syslog_link_in_error_state(&r);
    EXPECT_EQ(zeb_errmsg_test_count(), 1u);
    sfe_syslog_link_in_error_state(nullptr);
}

TEST_F(LinkWalkTest, ScenarioACardsLinksComeUpToTheirFarEndsAndFollowTheAsicIsolation) {
    // Links 0-3 to the NRZ line card, 4-7 to the J2 one; link 8 is wired to nothing.
    for (uint32_t l = 0; l < 8; l++) wire(l, l < 4 ? 0 : 1, l % 4, l < 4 ? kNrzCard : kJ2Card);
    rx(8).is_link_valid = tx(8).is_link_valid = 1;
    pend(8);
    sfe_sdk_all_link_configure(0);
    for (uint32_t l = 0; l < 8; l++) {
        SCOPED_TRACE(l);
        EXPECT_FALSE(pending(l));
        EXPECT_EQ(port_on(l), 1);
        EXPECT_EQ(sdk_test_link_up(0, static_cast<int>(l)), 1);
        EXPECT_EQ(tx(l).oper_state, SFE_LINK_OPER_UP);
        EXPECT_EQ(tx(l).link_bringup_stage, static_cast<uint32_t>(SFE_LINK_STG_FE_SIDE_END));
        // The far end the topology named.
        bcm_fabric_link_connectivity_t c{};
        ASSERT_EQ(bcm_fabric_link_connectivity_status_single_get(0, static_cast<int>(l), &c), 0);
        EXPECT_EQ(static_cast<uint32_t>(c.link_id), rx(l).far_end_link.link_num);
        EXPECT_EQ(static_cast<uint32_t>(c.device_type), rx(l).far_end_link.node_stage);
        // The SerDes settings of that far end: NRZ taps, or link training towards the J2 card.
        bcm_port_phy_tx_t taps{};
        ASSERT_EQ(bcm_port_phy_tx_get(0, static_cast<int>(l), &taps), 0);
        bcm_port_resource_t res{};
        ASSERT_EQ(bcm_port_resource_get(0, static_cast<int>(l), &res), 0);
        uint8_t found = 0;
        const int32_t *want = sfe_hal_get_si_coefficient(0, 27043, static_cast<int32_t>(l / 4), 0, l, 2, 4,
                                                         l < 4 ? kNrzCard : kJ2Card, &found, 0, 0);
        ASSERT_NE(want, nullptr);
        if (l < 4) {
            EXPECT_EQ((std::vector<int>{taps.pre, taps.main, taps.post}),
                      (std::vector<int>{want[0], want[1], want[2]}));
            EXPECT_EQ(res.speed, 25000);
        } else {
            EXPECT_EQ(res.speed, 53125);
            EXPECT_EQ(res.link_training, 1);
            uint32_t v = 0;
            ASSERT_EQ(bcm_port_phy_control_get(0, static_cast<int>(l),
                                               want[10] ? SFE_PHY_CTL_ER_NODE : SFE_PHY_CTL_NON_ER_NODE, &v),
                      0);
            EXPECT_EQ(v, 1u);
        }
    }
    // The link without a far end went down, not up.
    EXPECT_EQ(port_on(8), 0);
    EXPECT_EQ(tx(8).oper_state, SFE_LINK_OPER_DN);
    // Isolating the ASIC takes it out of service, and its links one by one as
    // their signal handling does; unisolating brings back each link whose state wants it.
    calls().answer("sfe_asic_hal_is_rxlos_supported", 1);
    dev().asic_id.asic_type = 3;
    for (uint32_t l = 0; l < 8; l++) {
        rx(l).link_event |= 0xf7;
        ASSERT_EQ(sfe_link_isolate_control(0, l, 0), 0);
        ASSERT_EQ(rx(l).oper_state, SFE_LINK_OPER_UP);
    }
    ASSERT_EQ(sfe_asic_isolate_control(0, 1), 0);
    uint32_t state = 9;
    ASSERT_EQ(sfe_get_asic_isolation_state(SFE_ASIC_CLASS_FE9600, 0, &state), 0u);
    EXPECT_EQ(state, 1u);
    for (uint32_t l = 0; l < 8; l++) {
        ASSERT_EQ(sfe_link_isolate_control(0, l, 1), 0);
        EXPECT_EQ(isolated(l), 1);
        EXPECT_EQ(rx(l).oper_state, SFE_LINK_OPER_DN);
        EXPECT_TRUE(bit(dev().rx_link_oper_notif_pending, l));
    }
    // Link 6 lost its signal meanwhile: it stays out.
    rx(6).link_event &= ~SFE_LINK_EVT_MAC_RX_GOOD;
    ASSERT_EQ(sfe_asic_isolate_control(0, 0), 0);
    ASSERT_EQ(sfe_get_asic_isolation_state(SFE_ASIC_CLASS_FE9600, 0, &state), 0u);
    EXPECT_EQ(state, 0u);
    for (uint32_t l = 0; l < 8; l++) {
        SCOPED_TRACE(l);
        EXPECT_EQ(isolated(l), l == 6 ? 1 : 0);
        EXPECT_EQ(rx(l).oper_state, l == 6 ? SFE_LINK_OPER_DN : SFE_LINK_OPER_UP);
    }
}

}  // namespace
