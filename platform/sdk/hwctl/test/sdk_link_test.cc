// The link model over the hardware table: a unit's RTP link registers follow
// its enabled ports, the far ends and injected fibre cuts; the link calls;
// transmit disable and PHY control failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ctlchan_test.h"
#include "fabric_test_card.h"
#include "fabric_test_kolvane.h"
#include "fabric_test_root.h"
#include "sdk_bcm.h"
#include "sdk_diag.h"
#include "sdk_hw.h"
#include "sdk_hwctl.h"
#include "sdk_intr.h"
#include "sdk_intr_test.h"
#include "sdk_link.h"
#include "sdk_link_cfg.h"
#include "sdk_link_err.h"
#include "sdk_rxlos.h"
#include "sdk_shr.h"
#include "sdk_soc.h"
#include "sdk_test.h"
#include "sdk_unit_fixture.h"

namespace {

constexpr uint64_t kActive = 0x5600000004b8ull;
constexpr uint64_t kAllowed = 0x56000000053cull;

class SdkLinkTest : public sdk_unit_test::BoundUnitTest {
protected:
    // The unit's RTP register at addr as bytes.
    std::string bits(uint64_t addr) {
        uint8_t b[24] = {};
        EXPECT_EQ(sdk_hw_reg_read(0, addr, b, sizeof b), 0);
        std::string out;
        for (uint32_t l = 0; l < 16; l++) out += ((b[l / 8] >> (l % 8)) & 1) ? '1' : '0';
        return out;
    }
    // Whether the hardware table shows port link of 0/FC0 ASIC 0 transmitting.
    bool sends(uint32_t link) {
        sdk_hw_asic_t a{};
        EXPECT_EQ(sdk_hw_asic_get(static_cast<uint32_t>(sdk_hw_asic_find("0/FC0", 0)), &a), 0);
        sdk_hw_port_t p{};
        EXPECT_EQ(sdk_hw_port_get(a.first_port + link, &p), 0);
        return p.tx_enabled == 1;
    }
    uint32_t tx_disable(int link) {
        uint32_t v = 9;
        return bcm_port_phy_control_get(0, link, BCM_PORT_PHY_CONTROL_TX_DISABLE, &v) == 0 ? v : 9;
    }
    fabric_test::TempRoot root_;
    fabric_test::EnvVar node_{"FABRIC_NODE", "0/FC0"};
};

TEST_F(SdkLinkTest, ALinkIsUpWhenEnabledWiredAndItsFarEndTransmits) {
    // Nothing enabled: nothing up, nothing allowed.
    EXPECT_EQ(bits(kActive), "0000000000000000");
    // Links 0..3 go to a line card, which always transmits; link 5 has no far end.
    for (int l : {0, 1, 3, 5}) ASSERT_EQ(bcm_port_enable_set(0, l, 1), 0);
    EXPECT_EQ(bits(kActive), "1101000000000000");
    EXPECT_EQ(bits(kAllowed), "1101010000000000");
    EXPECT_EQ(sdk_test_link_up(0, 1), 1);
    // A cut fibre: no light either way, until it is mended.
    EXPECT_EQ(ctlchan_test_run("hw cut 0/FC0/0 1"), "0/FC0/0/1: cut\n");
    EXPECT_EQ(bits(kActive), "1001000000000000");
    EXPECT_EQ(ctlchan_test_run("hw cut 0/0/0 3"), "0/0/0/3: cut\n");  // at the line-card end
    EXPECT_EQ(bits(kActive), "1000000000000000");
    EXPECT_EQ(ctlchan_test_run("hw mend 0/FC0/0 1"), "0/FC0/0/1: mended\n");
    EXPECT_EQ(ctlchan_test_run("hw mend 0/0/0 3"), "0/0/0/3: mended\n");
    EXPECT_EQ(bits(kActive), "1101000000000000");
    // A far end powered off, and a port disabled again.
    const int lc = sdk_hw_asic_find("0/0", 0);
    ASSERT_GE(lc, 0);
    ASSERT_EQ(sdk_hw_power_set(static_cast<uint32_t>(lc), 0), 0);
    EXPECT_EQ(bits(kActive), "0000000000000000");
    ASSERT_EQ(sdk_hw_power_set(static_cast<uint32_t>(lc), 1), 0);
    ASSERT_EQ(bcm_port_enable_set(0, 0, 0), 0);
    EXPECT_EQ(bits(kActive), "0101000000000000");
    EXPECT_EQ(sdk_test_link_up(0, 0), 0);
    EXPECT_EQ(sdk_test_link_up(9, 0), -1);
    // The port switched off and on from outside, as the driver's port enable does.
    EXPECT_EQ(ctlchan_test_run("hw tx 0/FC0/0 1 off"), "0/FC0/0/1: tx off\n");
    EXPECT_EQ(bits(kActive), "0001000000000000");
    EXPECT_EQ(ctlchan_test_run("hw tx 0/FC0/0 1 on"), "0/FC0/0/1: tx on\n");
    EXPECT_EQ(bits(kActive), "0101000000000000");
    for (const char *bad :
         {"hw cut 0/FC0/0", "hw cut 0/FC0/9 1", "hw cut 0/FC0/0 x", "hw cut 0/FC0/0 300", "hw tx 0/FC0/0 1 maybe"})
        EXPECT_EQ(ctlchan_test_run(bad).rfind("ERROR", 0), 0u) << bad;
}

TEST_F(SdkLinkTest, StatusConnectivityAndSignalDetectFollowTheLink) {
    ASSERT_EQ(bcm_port_enable_set(0, 2, 1), 0);
    uint32_t status = 0, tokens = 0, signal = 9;
    ASSERT_EQ(bcm_fabric_link_status_get(0, 2, &status, &tokens), 0);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(tokens, 63u);
    bcm_fabric_link_connectivity_t c{};
    ASSERT_EQ(bcm_fabric_link_connectivity_status_single_get(0, 2, &c), 0);
    EXPECT_EQ(c.link_id, 2);  // 0/0/0 link 2, a line card's FAP
    EXPECT_EQ(c.device_type, 3);
    ASSERT_EQ(bcm_port_phy_control_get(0, 2, BCM_PORT_PHY_CONTROL_SIGNAL_DETECT, &signal), 0);
    EXPECT_EQ(signal, 1u);
    // Port 1 is not enabled: down, nothing at the far end, but the line card's light still arrives.
    ASSERT_EQ(bcm_fabric_link_status_get(0, 1, &status, &tokens), 0);
    EXPECT_EQ(status, BCM_FABRIC_LINK_STATUS_NO_SIGNAL_LOCK);
    EXPECT_EQ(tokens, 0u);
    ASSERT_EQ(bcm_fabric_link_connectivity_status_single_get(0, 1, &c), 0);
    EXPECT_EQ(c.link_id, -1);
    ASSERT_EQ(bcm_port_phy_control_get(0, 1, BCM_PORT_PHY_CONTROL_SIGNAL_DETECT, &signal), 0);
    EXPECT_EQ(signal, 1u);
    // A cut fibre: no light; a link without a far end: none either.
    ASSERT_EQ(ctlchan_test_run("hw cut 0/FC0/0 2"), "0/FC0/0/2: cut\n");
    ASSERT_EQ(bcm_port_phy_control_get(0, 2, BCM_PORT_PHY_CONTROL_SIGNAL_DETECT, &signal), 0);
    EXPECT_EQ(signal, 0u);
    ASSERT_EQ(bcm_port_phy_control_get(0, 9, BCM_PORT_PHY_CONTROL_SIGNAL_DETECT, &signal), 0);
    EXPECT_EQ(signal, 0u);
    ASSERT_EQ(ctlchan_test_run("hw mend 0/FC0/0 2"), "0/FC0/0/2: mended\n");
    bcm_fabric_link_connectivity_t all[192];
    int count = 0;
    ASSERT_EQ(bcm_fabric_link_connectivity_status_get(0, 192, all, &count), 0);
    EXPECT_EQ(count, 192);
    EXPECT_EQ(all[2].link_id, 2);
    EXPECT_EQ(all[3].link_id, -1);
    EXPECT_EQ(bcm_fabric_link_status_get(0, 192, &status, &tokens), SDK_E_PORT);
}

// A change of a link, wherever it is made in the router, sets its interrupt
// fields: the up/down field of its MAC lane when it goes up or down, the
// signal-detect field when its light comes or goes, the RTP's topology field
// with either; the unit's line rises where they are enabled.
TEST_F(SdkLinkTest, ChangesOfALinkSetItsInterruptFieldsAndRaiseTheLine) {
    const char *updown = "FMAC_0.Fmac_Fmac_Interrupt_Register_4.LnkUpDownInt_I1";
    const char *signal = "FMAC_0.Fmac_Fmac_Interrupt_Register_2.RxSigDetChangedInt_I1";
    const char *serdes = "FSRD_0.Fsrd_Quad_Interrupt_Register.FsrdNSyncStatusChanged_I1";
    const char *topo = "RTP.General_Interrupt_Register.LinkIntegrityChangedInt";
    const char *other = "FMAC_2.Fmac_Fmac_Interrupt_Register_4.LnkUpDownInt_I1";  // link 9, no far end
    auto seen = [](std::initializer_list<const char *> leaves) {
        return fabric_test::eventually([&] {
            for (const char *l : leaves)
                if (sdk_test_intr_status(0, l) != 1) return false;
            return true;
        });
    };
    auto clear = [] { ASSERT_EQ(bcm_switch_event_control_set(0, 13, {-1, 0, bcmSwitchEventClear}, 1), 0); };
    // Up once enabled; the line card's light was there before.
    ASSERT_EQ(bcm_port_enable_set(0, 1, 1), 0);
    EXPECT_TRUE(seen({updown, topo}));
    EXPECT_EQ(sdk_test_intr_status(0, signal), 0);
    // Enabled in the chip, the lane's up/down field raises the line.
    const uint32_t raised = sdk_test_intr_raised(0);
    const uint32_t on = 0xffffffff;
    for (uint64_t mask : {0x7f0000041730ull, 0x0c0000000040ull, 0x0c0000000428ull})
        ASSERT_EQ(sdk_hw_reg_write(0, mask, &on, 4), 0);
    clear();
    // A cut: down, and no light. A port that never comes up changes nothing.
    ASSERT_EQ(ctlchan_test_run("hw tx 0/FC0/0 9 on"), "0/FC0/0/9: tx on\n");
    ASSERT_EQ(ctlchan_test_run("hw cut 0/FC0/0 1"), "0/FC0/0/1: cut\n");
    EXPECT_TRUE(seen({updown, signal, serdes, topo}));
    EXPECT_EQ(sdk_test_intr_status(0, other), 0);
    EXPECT_GT(sdk_test_intr_raised(0), raised);
    clear();
    ASSERT_EQ(ctlchan_test_run("hw mend 0/FC0/0 1"), "0/FC0/0/1: mended\n");
    EXPECT_TRUE(seen({updown, signal, topo}));
    // The far end powered off: its light goes and the link with it.
    clear();
    const int lc = sdk_hw_asic_find("0/0", 0);
    ASSERT_GE(lc, 0);
    ASSERT_EQ(sdk_hw_power_set(static_cast<uint32_t>(lc), 0), 0);
    EXPECT_TRUE(seen({updown, signal, topo}));
    // A unit gone has no interrupts to set.
    ASSERT_EQ(soc_cm_device_destroy(0), 0);
    ASSERT_EQ(sdk_hw_power_set(static_cast<uint32_t>(lc), 1), 0);
    EXPECT_EQ(sdk_test_intr_status(0, updown), -1);
}

TEST_F(SdkLinkTest, LinkControlsAndRegisterFieldsReadBack) {
    int v = -1;
    ASSERT_EQ(bcm_fabric_link_control_set(0, 7, BCM_FABRIC_LINK_CONTROL_ISOLATE, 1), 0);
    ASSERT_EQ(bcm_fabric_link_control_get(0, 7, BCM_FABRIC_LINK_CONTROL_ISOLATE, &v), 0);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(bcm_fabric_link_control_set(0, 192, 7, 1), SDK_E_PORT);
    uint64_t reg = 0;
    const uint64_t one = 1;
    ASSERT_EQ(sdk_test_reg_set_bytes(0, 0x560000000700ull, &one, sizeof one), 0);
    ASSERT_EQ(soc_reg_get(0, 78289, REG_PORT_ANY, 0, &reg), 0);
    EXPECT_EQ(soc_reg64_field32_get(0, 78289, reg, 118352), 1u);
    EXPECT_EQ(soc_reg64_field32_get(0, 78289, reg, 1), 0u);
    EXPECT_EQ(soc_reg_get(0, 12345, REG_PORT_ANY, 0, &reg), SDK_E_BADID);
    // Before the SDK unit is initialised the calls are refused.
    ASSERT_EQ(bcm_detach(0), 0);
    EXPECT_EQ(bcm_fabric_link_control_set(0, 7, BCM_FABRIC_LINK_CONTROL_ISOLATE, 1), SDK_E_INIT);
}

TEST_F(SdkLinkTest, ATransmitterSendsWhileEnabledAndNotDisabled) {
    for (int l : {2, 3, 4, 5, 9}) ASSERT_EQ(bcm_port_enable_set(0, l, 1), 0);
    EXPECT_TRUE(sends(2));
    ASSERT_EQ(bcm_port_phy_control_set(0, 2, BCM_PORT_PHY_CONTROL_TX_DISABLE, 1), 0);
    EXPECT_FALSE(sends(2));
    // Enabling the port again keeps its transmitter off.
    ASSERT_EQ(bcm_port_enable_set(0, 2, 1), 0);
    EXPECT_FALSE(sends(2));
    ASSERT_EQ(bcm_port_phy_control_set(0, 2, BCM_PORT_PHY_CONTROL_TX_DISABLE, 0), 0);
    EXPECT_TRUE(sends(2));
    // The shell's list: a run and a single link.
    EXPECT_EQ(sh_process_command(0, "phy sfi3-sfi5,sfi9 TXFIR_MISC_CTL1r SDK_TX_DISABLE=1"), SDK_CMD_OK);
    for (uint32_t l : {3u, 4u, 5u, 9u}) {
        EXPECT_FALSE(sends(l)) << l;
        EXPECT_EQ(tx_disable(static_cast<int>(l)), 1u) << l;
    }
    EXPECT_EQ(tx_disable(6), 9u);  // never set
    EXPECT_EQ(sh_process_command(0, "phy sfi4 TXFIR_MISC_CTL1r SDK_TX_DISABLE=0"), SDK_CMD_OK);
    EXPECT_TRUE(sends(4));
    EXPECT_FALSE(sends(5));
    for (const char *bad :
         {"phy sfi4", "phy sfi4 OTHER SDK_TX_DISABLE=1", "phy sfi4 TXFIR_MISC_CTL1r SDK_TX_DISABLE=2",
          "phy sfi5-sfi4 TXFIR_MISC_CTL1r SDK_TX_DISABLE=1", "phy sfi4, TXFIR_MISC_CTL1r SDK_TX_DISABLE=1",
          "phy port4 TXFIR_MISC_CTL1r SDK_TX_DISABLE=1"})
        EXPECT_EQ(sh_process_command(0, bad), SDK_CMD_USAGE) << bad;
    EXPECT_EQ(sh_process_command(0, "phy sfi192 TXFIR_MISC_CTL1r SDK_TX_DISABLE=1"), SDK_CMD_FAIL);
    EXPECT_FALSE(sends(5));  // nothing of a refused line changed
}

TEST_F(SdkLinkTest, AnInjectedPhyControlFailureHitsOnlyItsPortAndControl) {
    ASSERT_EQ(sdk_test_phy_control_fail(0, 3, 233, SDK_E_FAIL), 0);
    EXPECT_EQ(bcm_port_phy_control_set(0, 3, 233, 5), SDK_E_FAIL);
    uint32_t v = 0;
    EXPECT_EQ(bcm_port_phy_control_get(0, 3, 233, &v), SDK_E_FAIL);
    EXPECT_EQ(bcm_port_phy_control_set(0, 3, 232, 5), 0);
    EXPECT_EQ(bcm_port_phy_control_set(0, 4, 233, 5), 0);
    ASSERT_EQ(sdk_test_phy_control_fail(0, 3, 233, 0), 0);
    EXPECT_EQ(bcm_port_phy_control_set(0, 3, 233, 6), 0);
    ASSERT_EQ(bcm_port_phy_control_get(0, 3, 233, &v), 0);
    EXPECT_EQ(v, 6u);
    EXPECT_EQ(sdk_test_phy_control_fail(7, 3, 233, SDK_E_FAIL), -1);
}

}  // namespace

namespace {

TEST_F(SdkLinkTest, AnInjectedErrorRateShowsInTheMacStatusOfAnUpLink) {
    ASSERT_EQ(bcm_port_enable_set(0, 2, 1), 0);
    struct Case {
        const char *command;
        uint32_t status, tokens;
    };
    // Any rate shows: the CRC error bit and fewer errored-token credits, none at a million.
    for (const Case &c :
         {Case{"hw errrate 0 2 1", BCM_FABRIC_LINK_STATUS_CRC_ERROR, 62},
          Case{"hw errrate 0 2 500000", BCM_FABRIC_LINK_STATUS_CRC_ERROR, 31},
          Case{"hw errrate 0 2 1000000", BCM_FABRIC_LINK_STATUS_CRC_ERROR, 0}, Case{"hw errrate 0 2 0", 0, 63}}) {
        SCOPED_TRACE(c.command);
        ASSERT_EQ(ctlchan_test_run(c.command).rfind("unit 0 link 2: ", 0), 0u);
        uint32_t status = 9, tokens = 9;
        ASSERT_EQ(bcm_fabric_link_status_get(0, 2, &status, &tokens), 0);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(tokens, c.tokens);
    }
    // A down link shows no signal lock whatever its rate; the rate stays through the cut.
    ASSERT_EQ(ctlchan_test_run("hw errrate 0 2 20"), "unit 0 link 2: 20 errors per million\n");
    ASSERT_EQ(ctlchan_test_run("hw cut 0/FC0/0 2"), "0/FC0/0/2: cut\n");
    uint32_t status = 0, tokens = 9;
    ASSERT_EQ(bcm_fabric_link_status_get(0, 2, &status, &tokens), 0);
    EXPECT_EQ(status, BCM_FABRIC_LINK_STATUS_NO_SIGNAL_LOCK);
    EXPECT_EQ(tokens, 0u);
    EXPECT_EQ(sdk_link_error_rate_get(0, 2), 20u);
    for (const char *bad : {"hw errrate 0 2", "hw errrate x 2 1", "hw errrate 36 2 1", "hw errrate 0 256 1",
                            "hw errrate 0 2 1000001", "hw errrate 0 2 -1"})
        EXPECT_EQ(ctlchan_test_run(bad).rfind("ERROR", 0), 0u) << bad;
    EXPECT_EQ(sdk_link_error_rate_set(0, 2, SDK_LINK_ERR_RATE_MAX + 1), SDK_E_PARAM);
    sdk_test_reset();
    EXPECT_EQ(sdk_link_error_rate_get(0, 2), 0u);
}

std::mutex g_rx_mutex;
std::vector<std::pair<int, int>> g_rx;  // port, state

void rx_report(int, int port, rx_los_state_t state) {
    std::lock_guard<std::mutex> lock(g_rx_mutex);
    g_rx.emplace_back(port, static_cast<int>(state));
}

bool rx_saw(int port, int state) {
    for (int i = 0; i < 4000; i++) {
        {
            std::lock_guard<std::mutex> lock(g_rx_mutex);
            if (std::find(g_rx.begin(), g_rx.end(), std::make_pair(port, state)) != g_rx.end()) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

TEST_F(SdkLinkTest, TheRxLosApplicationFollowsAFibreCutAndItsRepair) {
    {
        std::lock_guard<std::mutex> lock(g_rx_mutex);
        g_rx.clear();
    }
    ASSERT_EQ(bcm_port_enable_set(0, 2, 1), 0);
    ASSERT_EQ(rx_los_unit_attach(0, 0, bcm_pbmp_t{}), 0);
    ASSERT_EQ(rx_los_register(0, rx_report), 0);
    ASSERT_EQ(rx_los_port_enable(0, 2, 1, 0), 0);
    ASSERT_EQ(rx_los_port_enable(0, 9, 1, 0), 0);  // no far end
    EXPECT_TRUE(rx_saw(2, rx_los_state_ideal_state));
    EXPECT_TRUE(rx_saw(9, rx_los_state_no_signal));
    ASSERT_EQ(ctlchan_test_run("hw cut 0/FC0/0 2"), "0/FC0/0/2: cut\n");
    EXPECT_TRUE(rx_saw(2, rx_los_state_no_signal_active));
    {
        std::lock_guard<std::mutex> lock(g_rx_mutex);
        g_rx.clear();
    }
    ASSERT_EQ(ctlchan_test_run("hw mend 0/FC0/0 2"), "0/FC0/0/2: mended\n");
    EXPECT_TRUE(rx_saw(2, rx_los_state_ideal_state));
    ASSERT_EQ(rx_los_unit_detach(0), 0);
}

}  // namespace
