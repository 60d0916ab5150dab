// Port power and isolation of a link, ASIC isolation with its per-link
// follow-up, and the optics and retimer predicates, on a unit of the
// simulated SDK.
#include <pthread.h>

#include "fabric_test_text.h"
#include "sdk_bcm.h"
#include "sdk_link.h"
#include "sdk_shr.h"
#include "sdk_test.h"
#include "sfe_hooks.h"
#include "sfe_link_cfg_fixture.h"
#include "sfe_links.h"
#include "sfe_start_fixture.h"

namespace {

using sfe_test::calls;
using sfe_test::LinkCfgTest;

constexpr int kIsolate = 68;

class LinkIsolateTest : public LinkCfgTest {
protected:
    static void rxlos(bool on) { calls().answer("sfe_asic_hal_is_rxlos_supported", on ? 1 : 0); }
    static int asic_isolated() {
        int v = -1;
        return bcm_fabric_control_get(0, kIsolate, &v) == 0 ? v : -1;
    }
};

TEST_F(LinkIsolateTest, EnableControlPowersWithReadBackAndKeepsTheRecordsInLine) {
    struct Case {
        const char *name;
        int start;       // model port state
        uint32_t admin;  // TX admin state
        uint32_t enable;
        const char *fail;  // SDK call failing
        int rc;
        int port;        // model port state after
        uint32_t rx_ev;  // RX link_event after (start 0xffff, or 0 when powering up)
    } cases[] = {
        {"power on", 0, 0, 1, nullptr, 0, 1, SFE_LINK_EVT_POWER_UP},
        {"already on: no set", 1, 0, 1, "bcm_port_enable_set", 0, 1, SFE_LINK_EVT_POWER_UP},
        {"power off", 1, 0, 0, nullptr, 0, 0, 0xb01},
        {"maintenance", 0, 2, 1, nullptr, 0, 0, 0},
        {"read fails", 0, 0, 1, "bcm_port_enable_get", 16, 0, 0},
        {"set fails", 0, 0, 1, "bcm_port_enable_set", 16, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(bcm_port_enable_set(0, 9, c.start), 0);
        rx(9).link_event = tx(9).link_event = c.enable ? 0 : 0xffff;
        tx(9).admin_state = c.admin;
        if (c.fail != nullptr) sdk_test_fail(c.fail, 0, SDK_E_FAIL, -1);
        EXPECT_EQ(sfe_link_enable_control(0, 9, c.enable), c.rc);
        if (c.fail != nullptr) sdk_test_fail(c.fail, 0, 0, -1);
        EXPECT_EQ(port_on(9), c.port);
        EXPECT_EQ(rx(9).link_event, c.rx_ev);
        EXPECT_EQ(tx(9).link_event, c.rx_ev == 0xb01 ? 0x401u : c.rx_ev);
    }
    EXPECT_TRUE(traced("Enabled power on unit 0 link 9.\n"));
    // Refused by the SDK thread check, or a link the unit does not have.
    tsapi_p->unit[0].state = SFE_ASIC_STATE_BCM_INIT;
    EXPECT_EQ(sfe_link_enable_control(0, 9, 1), 16);
    tsapi_p->unit[0].state = SFE_ASIC_STATE_NORMAL;
    EXPECT_EQ(sfe_link_enable_control(0, 192, 1), 16);
    EXPECT_EQ(sfe_link_enable_control(36, 0, 1), 16);
}

TEST_F(LinkIsolateTest, WithoutRxLosHandlingIsolationIsOnlyRead) {
    rxlos(false);
    tx(3).link_event = SFE_LINK_EVT_POWER_UP;
    rx(3).link_event = 0xf3;
    EXPECT_EQ(sfe_link_isolate_control(0, 3, 1), 0);
    EXPECT_EQ(isolated(3), 0);
    // The records follow the state read: not isolated, so RX up with every fully-up bit.
    EXPECT_EQ(tx(3).oper_state, SFE_LINK_OPER_UP);
    EXPECT_TRUE(tx(3).link_event & SFE_LINK_EVT_UNISOLATED);
    EXPECT_EQ(rx(3).oper_state, SFE_LINK_OPER_UP);
    EXPECT_TRUE(bit(dev().rx_link_up_bitmap, 3));
    EXPECT_TRUE(bit(dev().rx_link_oper_notif_pending, 3));
    ASSERT_EQ(bcm_fabric_link_control_set(0, 3, BCM_FABRIC_LINK_CONTROL_ISOLATE, 1), 0);
    EXPECT_EQ(sfe_link_isolate_control(0, 3, 0), 0);
    EXPECT_EQ(isolated(3), 1);
    EXPECT_EQ(rx(3).oper_state, SFE_LINK_OPER_DN);
    EXPECT_EQ(rx(3).down_holdoff, 2u);
    EXPECT_FALSE(bit(dev().rx_link_up_bitmap, 3));
}

TEST_F(LinkIsolateTest, WithRxLosHandlingIsolationFollowsTheRequest) {
    rxlos(true);
    tx(4).link_event = SFE_LINK_EVT_POWER_UP;
    rx(4).link_event = 0xf7;
    ASSERT_EQ(bcm_fabric_link_control_set(0, 4, BCM_FABRIC_LINK_CONTROL_ISOLATE, 1), 0);
    EXPECT_EQ(sfe_link_isolate_control(0, 4, 0), 0);
    EXPECT_EQ(isolated(4), 0);
    EXPECT_EQ(rx(4).oper_state, SFE_LINK_OPER_UP);
    EXPECT_EQ(rx(4).was_up, 1);
    EXPECT_TRUE(traced("Enabled reachability cell generation on unit 0 link 4.\n"));
    EXPECT_EQ(sfe_link_isolate_control(0, 4, 1), 0);
    EXPECT_EQ(isolated(4), 1);
    EXPECT_EQ(rx(4).oper_state, SFE_LINK_OPER_DN);
    EXPECT_FALSE(tx(4).link_event & SFE_LINK_EVT_UNISOLATED);
    // One fully-up bit missing: unisolated, but RX stays down.
    rx(4).link_event = 0xf7 & ~SFE_LINK_EVT_RTP_UP;
    EXPECT_EQ(sfe_link_isolate_control(0, 4, 0), 0);
    EXPECT_EQ(isolated(4), 0);
    EXPECT_EQ(rx(4).oper_state, SFE_LINK_OPER_DN);
    // The same state again changes nothing in hardware; a failed set still brings the records in line.
    EXPECT_EQ(sfe_link_isolate_control(0, 4, 0), 0);
    EXPECT_TRUE(traced("Link isolate/unisolate condition not matched unit 0 link 4"));
    sdk_test_fail("bcm_fabric_link_control_set", 0, SDK_E_FAIL, 1);
    EXPECT_EQ(sfe_link_isolate_control(0, 4, 1), 16);
    EXPECT_EQ(isolated(4), 0);
    EXPECT_TRUE(tx(4).link_event & SFE_LINK_EVT_UNISOLATED);
    EXPECT_TRUE(traced("Disable reachability cell generation on unit 0 link 4 failed."));
    // Maintenance: only isolation, and none once the RX machine is in maintenance.
    rx(4).admin_state = SFE_LINK_ADMIN_MT;
    EXPECT_EQ(sfe_link_isolate_control(0, 4, 0), 0);
    EXPECT_EQ(isolated(4), 0);
    rx(4).link_fsm_state = SFE_RX_ST_MAINT;
    EXPECT_EQ(sfe_link_isolate_control(0, 4, 1), 0);
    EXPECT_EQ(isolated(4), 0);
    rx(4).link_fsm_state = SFE_RX_ST_IDLE;
    EXPECT_EQ(sfe_link_isolate_control(0, 4, 1), 0);
    EXPECT_EQ(isolated(4), 1);
    // An unpowered link: the hardware changes, the records do not.
    rx(5).link_event = 0xf7;
    EXPECT_EQ(sfe_link_isolate_control(0, 5, 1), 0);
    EXPECT_EQ(isolated(5), 1);
    EXPECT_EQ(tx(5).oper_state, 0u);
    EXPECT_EQ(sfe_link_isolate_control(0, 500, 1), 16);
}

TEST_F(LinkIsolateTest, AsicIsolationUnderTheDeviceMutex) {
    rxlos(false);
    // Units the SDK cannot hold.
    EXPECT_EQ(sfe_asic_isolate_control(14, 1), 0);
    EXPECT_TRUE(traced("ASIC 14 Error!! graceful shut missing the asics!!!\n"));
    // Not before the module is enabled on a class without RX-LOS handling.
    dev().is_module_enabled = 0;
    EXPECT_EQ(sfe_asic_isolate_control(0, 1), 0);
    EXPECT_EQ(asic_isolated(), 0);
    EXPECT_TRUE(traced("sfe_asic_isolate_control Do not Isolate asic 0 as is_module_enabled is 0\n"));
    dev().is_module_enabled = 1;
    EXPECT_EQ(sfe_asic_isolate_control(0, 1), 0);
    EXPECT_EQ(asic_isolated(), 1);
    EXPECT_TRUE(traced("Disabled reachability cell generation on ASIC 0.\n"));
    // Already isolated: no set.
    sdk_test_fail("bcm_fabric_control_set", 0, SDK_E_FAIL, -1);
    EXPECT_EQ(sfe_asic_isolate_control(0, 1), 0);
    EXPECT_EQ(sfe_asic_isolate_control(0, 0), 16);
    sdk_test_fail("bcm_fabric_control_set", 0, 0, -1);
    EXPECT_EQ(asic_isolated(), 1);
    // A failed state read.
    sdk_test_fail("bcm_fabric_control_get", 0, SDK_E_FAIL, 1);
    EXPECT_NE(sfe_asic_isolate_control(0, 0), 0);
    EXPECT_TRUE(traced("sfe_get_asic_isolation_state failed for asic:0"));
    // The mutex is held by this thread: refused, and given back every time.
    pthread_mutex_t *m = &dev().sfe_device_mutex[0];
    ASSERT_EQ(pthread_mutex_lock(m), 0);
    EXPECT_NE(sfe_asic_isolate_control(0, 0), 0);
    ASSERT_EQ(pthread_mutex_unlock(m), 0);
    EXPECT_EQ(sfe_asic_isolate_control(0, 0), 0);
    EXPECT_EQ(asic_isolated(), 0);
    ASSERT_EQ(pthread_mutex_trylock(m), 0);
    ASSERT_EQ(pthread_mutex_unlock(m), 0);
}

TEST_F(LinkIsolateTest, UnisolatingAnAsicOfTypeThreeSetsEveryLinkAsItsStateWants) {
    rxlos(true);
    dev().asic_id.asic_type = 3;
    ASSERT_EQ(bcm_fabric_control_set(0, kIsolate, 1), 0);
    // Link 1 wants traffic; link 2 misses its MAC; link 3 is admin down.
    for (uint32_t l : {1u, 2u, 3u}) {
        wire(l, 0, l, sfe_test::kNrzCard);
        rx(l).link_event = 0xf7;
        tx(l).link_event = SFE_LINK_EVT_POWER_UP;
        ASSERT_EQ(bcm_fabric_link_control_set(0, l, BCM_FABRIC_LINK_CONTROL_ISOLATE, l == 1 ? 1 : 0), 0);
    }
    rx(2).link_event &= ~SFE_LINK_EVT_MAC_RX_GOOD;
    rx(3).admin_state = SFE_LINK_ADMIN_DN;
    // A failed unisolate still runs the follow-up, and answers 16.
    sdk_test_fail("bcm_fabric_control_set", 0, SDK_E_FAIL, 1);
    EXPECT_EQ(sfe_asic_isolate_control(0, 0), 16);
    EXPECT_EQ(isolated(1), 0);
    EXPECT_EQ(isolated(2), 1);
    EXPECT_EQ(isolated(3), 1);
    EXPECT_EQ(rx(1).oper_state, SFE_LINK_OPER_UP);
    EXPECT_TRUE(traced("Invoke disable reachability after asic unisolate for unit 0 link 2"));
    EXPECT_TRUE(traced("Invoke enable reachability after asic unisolate for unit 0 link 1"));
}

TEST_F(LinkIsolateTest, OpticsAndRetimerPredicates) {
    struct Case {
        const char *name;
        uint32_t asic_type;
        uint32_t rx_cxp, tx_cxp;
        bool present;
        uint8_t valid;
        uint8_t want;
    } cases[] = {
        {"plain link", 2, 255, 255, false, 1, 1},         {"invalid TX record", 2, 255, 255, true, 0, 0},
        {"optical, cage 31", 4, 255, 31, true, 1, 1},     {"optical, cage 32", 4, 255, 32, true, 1, 0},
        {"optical, not present", 4, 255, 3, false, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        dev().asic_id.asic_type = c.asic_type;
        rx(6).cxp_id = c.rx_cxp;
        tx(6).cxp_id = c.tx_cxp;
        tx(6).is_link_valid = c.valid;
        tx(6).link_event = c.present ? SFE_LINK_EVT_CXP_PRESENT : 0;
        EXPECT_EQ(sfe_is_cxp_enabled(0, 6), c.want);
    }
    dev().asic_id.asic_type = 2;
    // A warm-boot cluster wants the optics present on every link.
    sfe_core_hooks.hal_is_system_wb_cluster = [] { return 1; };
    tx(6).cxp_id = 255;
    tx(6).link_event = 0;
    EXPECT_EQ(sfe_is_cxp_enabled(0, 6), 0);
    tx(6).link_event = SFE_LINK_EVT_CXP_PRESENT;
    EXPECT_EQ(sfe_is_cxp_enabled(0, 6), 1);
    // Not a retimer board: every retimer is ready.
    tx(6).cxp_id = 4;
    sfe_core_hooks.hal_is_retimer_up = [](uint32_t, uint8_t *) -> uint32_t { return 10; };
    EXPECT_EQ(sfe_is_link_retimer_ready(0, 6), 1);
}

class RetimerBoardIsolateTest : public LinkIsolateTest {
protected:
    void SetUp() override { setup(SFE_ASIC_CLASS_FE9600, 27037); }
};

TEST_F(RetimerBoardIsolateTest, RetimerLinksAskTheirRetimer) {
    tx(6).is_link_valid = 1;
    rx(6).cxp_id = 2;
    tx(6).cxp_id = 255;
    EXPECT_EQ(sfe_is_cxp_enabled(0, 6), 1);  // no system-side retimer
    EXPECT_EQ(sfe_is_link_retimer_ready(0, 6), 1);
    tx(6).cxp_id = 5;
    EXPECT_EQ(sfe_is_cxp_enabled(0, 6), 0);
    EXPECT_TRUE(traced("sfe_is_cxp_enabled: ASIC 0 Link 6 CXP: 5, tx link event: 0x0 cxp disabled\n"));
    tx(6).link_event = SFE_LINK_EVT_CXP_PRESENT;
    EXPECT_EQ(sfe_is_cxp_enabled(0, 6), 1);
    EXPECT_TRUE(traced("sfe_is_cxp_enabled: Retimer Link unit 0 link 6, reimer_id = 5\n"));
    sfe_core_hooks.hal_is_retimer_up = [](uint32_t rt, uint8_t *) -> uint32_t { return rt == 5 ? 10 : 0; };
    EXPECT_EQ(sfe_is_link_retimer_ready(0, 6), 0);
    tx(6).cxp_id = 6;
    EXPECT_EQ(sfe_is_link_retimer_ready(0, 6), 1);
}

}  // namespace

namespace {

class OpticalLinkTest : public LinkIsolateTest {
protected:
    void SetUp() override {
        setup(SFE_ASIC_CLASS_FE3200, 27003);
        fsm().clear();
        sfe_core_hooks.consume_rx_link_fsm_event = [](uint32_t, uint32_t l, uint32_t e, uint64_t) {
            fsm().push_back(fabric_test::format("rx %u %u", l, e));
        };
        dev().asic_id.asic_type = 4;  // an S2 ASIC: its links are optical
    }
    static std::vector<std::string> &fsm() {
        static std::vector<std::string> e;
        return e;
    }
};

TEST_F(OpticalLinkTest, PoweringAnOpticalLinkStartsItsMachineAndItsTransmit) {
    ASSERT_EQ(bcm_port_phy_control_set(0, 9, 97, 1), 0);  // transmit off
    EXPECT_EQ(sfe_link_enable_control(0, 9, 1), 0);
    EXPECT_EQ(port_on(9), 1);
    EXPECT_EQ(fsm(), std::vector<std::string>{"rx 9 0"});
    uint32_t v = 9;
    ASSERT_EQ(bcm_port_phy_control_get(0, 9, 97, &v), 0);
    EXPECT_EQ(v, 0u);
    // Powering it off feeds nothing.
    EXPECT_EQ(sfe_link_enable_control(0, 9, 0), 0);
    EXPECT_EQ(fsm().size(), 1u);
}

}  // namespace
