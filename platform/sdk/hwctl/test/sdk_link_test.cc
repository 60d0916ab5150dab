// The link model over the hardware table: a unit's RTP link registers follow
// its enabled ports, the far ends and injected fibre cuts; the link calls.
#include <gtest/gtest.h>

#include <string>

#include "ctlchan_test.h"
#include "fabric_test_card.h"
#include "fabric_test_root.h"
#include "sdk_bcm.h"
#include "sdk_hw.h"
#include "sdk_hwctl.h"
#include "sdk_link.h"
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

}  // namespace
