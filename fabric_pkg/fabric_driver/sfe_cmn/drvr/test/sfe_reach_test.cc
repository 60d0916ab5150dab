// Reachability masks of a unit on the simulated hardware: the multicast mask
// and the links reaching a destination follow the up links; isolation, a
// plane down, failed reads and the simulation platform.
#include <string.h>

#include <vector>

#include "fabric_test_card.h"
#include "fabric_test_text.h"
#include "sdk_bcm.h"
#include "sdk_fabric.h"
#include "sdk_hw.h"
#include "sdk_shr.h"
#include "sdk_soc.h"
#include "sdk_test.h"
#include "sfe_link_mgmt.h"
#include "sfe_test_fixture.h"

namespace {

using fabric_test::format;

// SetUp uses this id for the unit's row in the hardware table and again for the SDK device it
// creates, so the two have to stay equal.
constexpr uint16_t kFe9600 = 0x8790;
constexpr int kIsolation = 68;

// Lists the set links in ascending order: link l is bit l % 64 of word l / 64, so link 150 is bit
// 22 of word 2. It scans all SFE_LINK_WORDS words, so a stray bit beyond the unit's max_links
// shows up in a comparison too.
std::vector<uint32_t> bits(const uint64_t *w) {
    std::vector<uint32_t> out;
    for (uint32_t l = 0; l < 64 * SFE_LINK_WORDS; l++) {
        if ((w[l / 64] >> (l % 64)) & 1) out.push_back(l);
    }
    return out;
}

// Unit 0 is wired by four links to one line card and left in the state where reads are allowed.
// Each test then changes one input (a cut fibre, max_links, the unit state, isolation, the plane)
// and compares the masks as link lists.
class ReachTest : public sfe_test::DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        node_ = std::make_unique<fabric_test::EnvVar>("FABRIC_NODE", "0/FC0");
        // Links 2, 5, 7 and 150 of ASIC 0/FC0 go to a line card.
        const sdk_hw_asic_desc_t asics[] = {{"0/FC0", 0, 27037, kFe9600, 1}, {"0/0", 0, 27000, 0, 0}};
        // Each row joins a link of ASIC row 0 to a port of ASIC row 1: link 5 goes to port 1, link
        // 150 to port 3. Link 150 is there because it falls in the third mask word.
        const sdk_hw_link_desc_t links[] = {{0, 2, 1, 0}, {0, 5, 1, 1}, {0, 7, 1, 2}, {0, 150, 1, 3}};
        ASSERT_EQ(sdk_hw_table_create(nullptr, asics, 2, links, 4), 0);
        ASSERT_EQ(soc_cm_device_create_id(kFe9600, 1, nullptr, 0), 0);
        soc_cm_device_vectors_t v{};
        ASSERT_EQ(soc_cm_device_init(0, &v), 0);
        ASSERT_EQ(bcm_init(0), 0);
        for (int l : {2, 5, 7, 150}) ASSERT_EQ(bcm_port_enable_set(0, l, 1), 0);
        tsapi_p->unit[0].state = SFE_ASIC_STATE_NORMAL;
        // Selects the path that asks the SDK; with 0 the driver answers from its own link table,
        // as the last test shows.
        kolvane_info_p->is_hw_env = 1;
        dev().max_links = 192;
        // Go by the value here, not the name: 0 lets destinations be reached, and the tests set 1
        // to get the empty plane-down answer.
        dev().is_plane_up = 0;
        for (uint32_t l = 0; l < SFE_MAX_LINKS; l++) dev().rx_link[l].oper_state = SFE_LINK_OPER_UP;
        // The SDK still reports link 7 as reaching the line card while the driver holds it down;
        // this mismatch is what raises the recheck flag.
        dev().rx_link[7].oper_state = SFE_LINK_OPER_DN;
    }
    void TearDown() override {
        kolvane_info_p->is_hw_env = 0;
        DriverTest::TearDown();
        node_.reset();
    }
    sfe_device_ctx_t &dev() { return kolvane_info_p->device[0]; }
    // The mask is filled with 0xee first, so a word the call leaves unwritten appears as false
    // links. An empty result therefore proves that the whole mask was cleared.
    std::vector<uint32_t> all() {
        uint64_t mask[SFE_LINK_WORDS];
        memset(mask, 0xee, sizeof mask);
        sfe_sdk_get_all_reachability_mask(0, mask, 0);
        return bits(mask);
    }
    // Takes the line card's port number, not the unit's link number: cut(1) breaks link 5. A
    // failed ASSERT in here leaves only this helper, and the calling test goes on.
    void cut(uint32_t line_card_port) {
        const int lc = sdk_hw_asic_find("0/0", 0);
        ASSERT_GE(lc, 0);
        ASSERT_EQ(sdk_hw_port_faults_set(static_cast<uint32_t>(lc), line_card_port, SDK_HW_FAULT_CUT), 0);
    }
    std::unique_ptr<fabric_test::EnvVar> node_;
};

TEST_F(ReachTest, TheMulticastMaskIsTheUpLinksWithWordTwoOnlyAbove128Links) {
    EXPECT_EQ(all(), (std::vector<uint32_t>{2, 5, 7, 150}));
    cut(1);  // link 5
    EXPECT_EQ(all(), (std::vector<uint32_t>{2, 7, 150}));
    // At exactly 128 links word 2 is not used, so link 150 drops out although it is still up.
    dev().max_links = 128;
    EXPECT_EQ(all(), (std::vector<uint32_t>{2, 7}));
    // A refused or failed read gives an empty mask, traced.
    dev().max_links = 192;
    sdk_test_fail("soc_reg_above_64_get", 0, SDK_E_FAIL, 1);
    EXPECT_TRUE(all().empty());
    tsapi_p->unit[0].state = SFE_ASIC_STATE_BCM_INIT;
    EXPECT_TRUE(all().empty());
    // The rv of 0 with a non-zero ctxrc shows that the unit's state refused the read; the SDK
    // itself reported no error.
    EXPECT_TRUE(sfe_test::buffer_has(
        "main-error", "sfe_sdk_get_all_reachability_mask: reach register read of unit 0 failed rv 0 ctxrc 0xd\n"));
    // One bit is preset in each word so that the clearing is visible even for a unit number out of
    // range. The null mask call after it has no result to check: it only has to return.
    uint64_t mask[SFE_LINK_WORDS] = {1, 1, 1, 1, 1};
    sfe_sdk_get_all_reachability_mask(36, mask, 0);
    EXPECT_TRUE(bits(mask).empty());
    sfe_sdk_get_all_reachability_mask(0, nullptr, 0);
}

TEST_F(ReachTest, ADestinationIsReachedOverItsUpLinksAndADownOneAsksForARecheck) {
    uint64_t bitmap[SFE_LINK_WORDS] = {};
    uint8_t recheck = 0;
    // The line card's FAP shows module 0; link 7 is reported while its RX side is down.
    EXPECT_EQ(sfe_sdk_get_reachability_mask(0, 0, bitmap, &recheck, 0), 0);
    EXPECT_EQ(bits(bitmap), (std::vector<uint32_t>{2, 5, 7, 150}));
    // Link 7 stays in the bitmap; being down in the driver only asks for a recheck and does not
    // remove it.
    EXPECT_EQ(recheck, 1);
    // Module 40 over links 2 and 5 only, both up: no recheck; then link 5's fibre is cut.
    const uint8_t mask[1] = {0x24};
    ASSERT_EQ(sdk_test_reach_set(0, 40, mask, sizeof mask), 0);
    // Put back to 0 by hand, so the 0 expected below means that this call raised nothing.
    recheck = 0;
    EXPECT_EQ(sfe_sdk_get_reachability_mask(0, 40, bitmap, &recheck, 0), 0);
    EXPECT_EQ(bits(bitmap), (std::vector<uint32_t>{2, 5}));
    EXPECT_EQ(recheck, 0);
    cut(1);
    EXPECT_EQ(sfe_sdk_get_reachability_mask(0, 40, bitmap, &recheck, 0), 0);
    EXPECT_EQ(bits(bitmap), (std::vector<uint32_t>{2}));
    // A destination no link reaches.
    EXPECT_EQ(sfe_sdk_get_reachability_mask(0, 41, bitmap, &recheck, 0), 0);
    EXPECT_TRUE(bits(bitmap).empty());
    // Links the unit does not have are not marked, even when the SDK names them.
    dev().max_links = 100;
    EXPECT_EQ(sfe_sdk_get_reachability_mask(0, 0, bitmap, &recheck, 0), 0);
    // Link 150 is beyond the 100 links, and link 5 is missing because its fibre was cut above.
    EXPECT_EQ(bits(bitmap), (std::vector<uint32_t>{2, 7}));
}

TEST_F(ReachTest, AnIsolatedUnitOrAPlaneDownReachesNothing) {
    uint64_t bitmap[SFE_LINK_WORDS] = {};
    uint8_t recheck = 0;
    ASSERT_EQ(bcm_fabric_control_set(0, kIsolation, 1), 0);
    EXPECT_EQ(sfe_sdk_get_reachability_mask(0, 0, bitmap, &recheck, 0), 0);
    EXPECT_TRUE(bits(bitmap).empty());
    // Isolation is lifted before the plane flag is set, so the second empty bitmap can only come
    // from the plane.
    ASSERT_EQ(bcm_fabric_control_set(0, kIsolation, 0), 0);
    dev().is_plane_up = 1;
    EXPECT_EQ(sfe_sdk_get_reachability_mask(0, 0, bitmap, &recheck, 0), 0);
    EXPECT_TRUE(bits(bitmap).empty());
    EXPECT_EQ(recheck, 0);
}

TEST_F(ReachTest, FailedReadsAndBadArgumentsAnswerSixteen) {
    // The untouched column tells how far the call got. Failing or being refused at the isolation
    // read leaves the caller's bitmap as it was. Failing at the reachability read comes after
    // words 0 to 3 were cleared, so only bit 256, in the fifth word, is left.
    const struct {
        const char *call;
        bool refused;
        bool untouched;
    } cases[] = {
        {"bcm_fabric_control_get", false, true},
        {nullptr, true, true},
        {"bcm_fabric_reachability_status_get", false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.call != nullptr ? c.call : "refused");
        if (c.call != nullptr) sdk_test_fail(c.call, 0, SDK_E_FAIL, 1);
        tsapi_p->unit[0].state = c.refused ? SFE_ASIC_STATE_BCM_INIT : SFE_ASIC_STATE_NORMAL;
        uint64_t bitmap[SFE_LINK_WORDS] = {1, 1, 1, 1, 1};
        uint8_t recheck = 0;
        EXPECT_EQ(sfe_sdk_get_reachability_mask(0, 0, bitmap, &recheck, 0), SFE_RC_FAILURE);
        EXPECT_EQ(bits(bitmap),
                  c.untouched ? (std::vector<uint32_t>{0, 64, 128, 192, 256}) : (std::vector<uint32_t>{256}));
        EXPECT_EQ(recheck, 0);
    }
    EXPECT_TRUE(
        sfe_test::buffer_has("main-error",
                             "sfe_sdk_get_reachability_mask: Failed to get current isolate state of ASIC 0 with error: "
                             "0xfffffff5 ctxrc 0x0\n"));
    // Here the error is 0 and ctxrc is set, the reverse of the message above: a refusal by unit
    // state, not an SDK failure (0xfffffff5 is -11).
    EXPECT_TRUE(sfe_test::buffer_has(
        "main-error",
        "sfe_sdk_get_reachability_mask: Failed to get current isolate state of ASIC 0 with error: 0x0 ctxrc 0xd\n"));
    uint64_t bitmap[SFE_LINK_WORDS] = {};
    uint8_t recheck = 0;
    // The last table row left the unit in NORMAL, so these two failures come from the arguments
    // alone.
    EXPECT_EQ(sfe_sdk_get_reachability_mask(36, 0, bitmap, &recheck, 0), SFE_RC_FAILURE);
    EXPECT_EQ(sfe_sdk_get_reachability_mask(0, 0, nullptr, &recheck, 0), SFE_RC_FAILURE);
    // Without a recheck flag the read still works.
    tsapi_p->unit[0].state = SFE_ASIC_STATE_NORMAL;
    EXPECT_EQ(sfe_sdk_get_reachability_mask(0, 0, bitmap, nullptr, 0), 0);
}

TEST_F(ReachTest, OnTheSimulationPlatformEveryAdminUpLinkReachesEveryDestination) {
    kolvane_info_p->is_hw_env = 0;
    ASSERT_EQ(bcm_fabric_control_set(0, kIsolation, 1), 0);  // not consulted
    // Admin state 0 means up, so only links 0, 1, 2 and 255 are up. Link 255 is expected below
    // although max_links is 192: this path is not bounded by that field.
    for (uint32_t l = 0; l < SFE_MAX_LINKS; l++) dev().rx_link[l].admin_state = l < 3 || l == 255 ? 0 : 1;
    for (uint32_t modid : {0u, 40u, 767u}) {
        SCOPED_TRACE(modid);
        uint64_t bitmap[SFE_LINK_WORDS] = {};
        uint8_t recheck = 0;
        EXPECT_EQ(sfe_sdk_get_reachability_mask(0, modid, bitmap, &recheck, 0), 0);
        EXPECT_EQ(bits(bitmap), (std::vector<uint32_t>{0, 1, 2, 255}));
        EXPECT_EQ(recheck, 0);
    }
    // The plane flag is honoured on this platform too, unlike isolation.
    dev().is_plane_up = 1;
    uint64_t bitmap[SFE_LINK_WORDS] = {};
    EXPECT_EQ(sfe_sdk_get_reachability_mask(0, 0, bitmap, nullptr, 0), 0);
    EXPECT_TRUE(bits(bitmap).empty());
}

}  // namespace
