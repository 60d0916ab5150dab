// The fabric tables of a unit on the hardware table: the all-reachability
// register and the reach of a module follow the up links; module groups and
// the link topology read back what was written.
#include "sdk_fabric.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <vector>

#include "fabric_test_root.h"
#include "sdk_bcm.h"
#include "sdk_hw.h"
#include "sdk_shr.h"
#include "sdk_soc.h"
#include "sdk_test.h"

namespace {

constexpr uint16_t kFe9600 = 0x8790;

class SdkFabricTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Units bind to the records of this card.
        ASSERT_EQ(setenv("FABRIC_NODE", "0/FC0", 1), 0);
        sdk_test_reset();
        // Fabric ASIC 0/FC0 links 2, 5 and 7 to a line card, 9 to a second fabric ASIC.
        const sdk_hw_asic_desc_t asics[] = {
            {"0/FC0", 0, 27037, kFe9600, 1}, {"0/0", 0, 27000, 0, 0}, {"0/FC1", 0, 27037, kFe9600, 1}};
        const sdk_hw_link_desc_t links[] = {{0, 2, 1, 0}, {0, 5, 1, 1}, {0, 7, 1, 2}, {0, 9, 2, 9}};
        ASSERT_EQ(sdk_hw_table_create(nullptr, asics, 3, links, 4), 0);
        ASSERT_EQ(soc_cm_device_create_id(kFe9600, 1, nullptr, 0), 0);
        soc_cm_device_vectors_t v{};
        ASSERT_EQ(soc_cm_device_init(0, &v), 0);
        ASSERT_EQ(bcm_init(0), 0);
        for (int l : {2, 5, 7, 9}) ASSERT_EQ(bcm_port_enable_set(0, l, 1), 0);
    }
    void TearDown() override {
        sdk_test_reset();
        unsetenv("FABRIC_NODE");
    }
    std::vector<int> all_reachable() {
        soc_reg_above_64_val_t words = {};
        EXPECT_EQ(soc_reg_above_64_get(0, SOC_REG_RTP_ALL_REACHABLE, REG_PORT_ANY, 0, words), 0);
        std::vector<int> out;
        for (int l = 0; l < 192; l++) {
            if ((words[l / 32] >> (l % 32)) & 1) out.push_back(l);
        }
        return out;
    }
    std::vector<int> reach(int modid) {
        int links[256] = {}, n = -1;
        EXPECT_EQ(bcm_fabric_reachability_status_get(0, modid, 192, links, &n), 0);
        return std::vector<int>(links, links + (n > 0 ? n : 0));
    }
    fabric_test::TempRoot root_;
};

TEST_F(SdkFabricTest, ReachFollowsTheUpLinks) {
    // 0/FC1 does not transmit until its own port 9 is enabled.
    EXPECT_EQ(all_reachable(), (std::vector<int>{2, 5, 7}));
    // The line card's FAP shows module 0; a test's mask narrows a module to its links.
    EXPECT_EQ(reach(0), (std::vector<int>{2, 5, 7}));
    const uint8_t mask[2] = {0x24, 0x02};  // links 2, 5, 9
    ASSERT_EQ(sdk_test_reach_set(0, 40, mask, sizeof mask), 0);
    EXPECT_EQ(reach(40), (std::vector<int>{2, 5}));
    const int lc = sdk_hw_asic_find("0/0", 0);
    ASSERT_GE(lc, 0);
    ASSERT_EQ(sdk_hw_port_faults_set(static_cast<uint32_t>(lc), 1, SDK_HW_FAULT_CUT), 0);  // link 5's far end
    EXPECT_EQ(all_reachable(), (std::vector<int>{2, 7}));
    EXPECT_EQ(reach(40), (std::vector<int>{2}));
    EXPECT_EQ(reach(0), (std::vector<int>{2, 7}));
    // At most links_max links are written.
    int links[1] = {-1}, n = 0;
    EXPECT_EQ(bcm_fabric_reachability_status_get(0, 0, 1, links, &n), 0);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(links[0], 2);
    EXPECT_EQ(bcm_fabric_reachability_status_get(0, 2048, 1, links, &n), SDK_E_PARAM);
    EXPECT_EQ(bcm_fabric_reachability_status_get(0, 0, 1, nullptr, &n), SDK_E_PARAM);
    sdk_test_fail("bcm_fabric_reachability_status_get", 0, SDK_E_FAIL, 1);
    EXPECT_EQ(bcm_fabric_reachability_status_get(0, 0, 1, links, &n), SDK_E_FAIL);
}

TEST_F(SdkFabricTest, LinkTopologyAndModuleGroupsReadBackAsWritten) {
    const int dest = BCM_FABRIC_LOCAL_DEST | 7;
    int links[192] = {}, n = -1;
    EXPECT_EQ(bcm_fabric_link_topology_get(0, dest, 192, &n, links), 0);
    EXPECT_EQ(n, 0);
    const int set[] = {9, 2, 7};
    EXPECT_EQ(bcm_fabric_link_topology_set(0, dest, 3, set), 0);
    EXPECT_EQ(bcm_fabric_link_topology_get(0, dest, 192, &n, links), 0);
    EXPECT_EQ(std::vector<int>(links, links + n), (std::vector<int>{9, 2, 7}));
    EXPECT_EQ(bcm_fabric_link_topology_get(0, dest, 2, &n, links), 0);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(sdk_test_link_topology_sets(0), 1u);
    // Bad words, links and counts change nothing.
    const int bad_link[] = {192};
    EXPECT_EQ(bcm_fabric_link_topology_set(0, dest, 1, bad_link), SDK_E_PORT);
    EXPECT_EQ(bcm_fabric_link_topology_set(0, 7, 1, set), SDK_E_PARAM);
    EXPECT_EQ(bcm_fabric_link_topology_set(0, dest, -1, set), SDK_E_PARAM);
    EXPECT_EQ(bcm_fabric_link_topology_set(0, dest, 193, set), SDK_E_PARAM);
    EXPECT_EQ(bcm_fabric_link_topology_get(0, dest, 192, nullptr, links), SDK_E_PARAM);
    EXPECT_EQ(sdk_test_link_topology_sets(0), 1u);
    sdk_test_fail("bcm_fabric_link_topology_set", 0, SDK_E_FAIL, 1);
    EXPECT_EQ(bcm_fabric_link_topology_set(0, dest, 0, set), SDK_E_FAIL);
    EXPECT_EQ(bcm_fabric_link_topology_get(0, dest, 192, &n, links), 0);
    EXPECT_EQ(n, 3);

    std::vector<int> members;
    for (int m = 48; m < 72; m++) members.push_back(m);
    const int group = static_cast<int>(BCM_FABRIC_GROUP_MODID | 2u);
    EXPECT_EQ(sdk_test_modid_group(0, group, nullptr, 0), -1);
    EXPECT_EQ(bcm_fabric_modid_group_set(0, group, 24, members.data()), 0);
    int out[32] = {};
    EXPECT_EQ(sdk_test_modid_group(0, group, out, 32), 24);
    EXPECT_EQ(out[23], 71);
    EXPECT_EQ(bcm_fabric_modid_group_set(0, 2, 24, members.data()), SDK_E_PARAM);
    const int bad_member[] = {4096};
    EXPECT_EQ(bcm_fabric_modid_group_set(0, group, 1, bad_member), SDK_E_PARAM);
    EXPECT_EQ(sdk_test_modid_group(0, group, out, 32), 24);
    // Before the SDK unit is initialised every call answers SDK_E_INIT.
    ASSERT_EQ(bcm_detach(0), 0);
    EXPECT_EQ(bcm_fabric_link_topology_get(0, dest, 192, &n, links), SDK_E_INIT);
    EXPECT_EQ(bcm_fabric_modid_group_set(0, group, 1, members.data()), SDK_E_INIT);
}

}  // namespace
