// The multicast load-balance, module-group and link-topology tables of a
// unit on the simulated SDK: pending destinations are bound and their link
// lists written only when the ASIC holds another list, read back from the
// model; module groups in rack 0 with plane mode 2; the platform's extra
// link on board 27004; failed SDK steps; bad units.
#include <string.h>

#include <vector>

#include "fabric_quenby_private.h"
#include "fabric_test_text.h"
#include "sdk_bcm.h"
#include "sdk_fabric.h"
#include "sdk_shr.h"
#include "sdk_soc.h"
#include "sdk_test.h"
#include "sfe_fsdb.h"
#include "sfe_hooks.h"
#include "sfe_link_mgmt.h"
#include "sfe_test_fixture.h"

namespace {

using fabric_test::format;

constexpr uint16_t kFe9600 = 0x8790;
// ORed with a destination number, this flag forms the key of a link list in the SDK: kLocal | 8 is
// 0x40000008, the value the log texts below expect. kGroup builds the keys used in rack 0 with
// plane mode 2.
constexpr int kLocal = BCM_FABRIC_LOCAL_DEST;
constexpr int kGroup = static_cast<int>(BCM_FABRIC_GROUP_MODID);

// Fixture with two SDK units and empty destination bitmaps. A test lays TX links with link_to_fia,
// marks destinations pending, runs the update, then compares what table reads back from the
// simulated SDK with the links it laid.
class MclbtTest : public sfe_test::DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        // Unit 4 is needed by the board 27004 test; the others work on unit 0. Each device is
        // created and initialised before bcm_init attaches to it.
        for (int unit : {0, 4}) {
            ASSERT_EQ(soc_cm_device_create_id(kFe9600, 1, nullptr, unit), unit);
            soc_cm_device_vectors_t v{};
            ASSERT_EQ(soc_cm_device_init(unit, &v), 0);
            ASSERT_EQ(bcm_init(unit), 0);
            // The update leaves destinations pending while a unit is in SFE_ASIC_STATE_BCM_INIT,
            // so without this state no test would see a list written.
            tsapi_p->unit[unit].state = SFE_ASIC_STATE_NORMAL;
            sfe_device_ctx_t &d = kolvane_info_p->device[unit];
            d.max_links = 192;
            d.asic_id.rack_type = 0;
            d.asic_id.asic_type = 2;
            // Both bitmaps start empty, so the write counts in the tests come only from
            // destinations they mark themselves.
            memset(d.mclbt_update_pending, 0, sizeof d.mclbt_update_pending);
            memset(d.mclbt_dest_programmed, 0, sizeof d.mclbt_dest_programmed);
        }
        kolvane_info_p->rack_num = 0;
        // Any plane mode but 2 would do in rack 0 for local keys; the tests of module groups
        // switch to 2 themselves.
        card().plane_mode = 1;
        card().pd_card_type = 27037;
        card().asic_class = 3;
    }
    void TearDown() override {
        card() = sfe_card_ctx_t{};
        DriverTest::TearDown();
    }
    sfe_device_ctx_t &dev(uint32_t unit = 0) { return kolvane_info_p->device[unit]; }
    sfe_card_ctx_t &card() { return kolvane_info_p->card[0]; }
    // TX link l of unit towards ASIC asic of line-card slot slot: its destination is 6 x slot + asic.
    void link_to_fia(uint32_t unit, uint32_t l, uint32_t slot, uint32_t asic) {
        sfe_tx_link_t &tx = dev(unit).tx_link[l];
        tx.is_link_valid = 1;
        tx.this_link.link_stage = SFE_LINK_STG_S3;
        tx.far_end_link.link_stage = SFE_LINK_STG_FIA;
        tx.far_end_link.asic_id.phy_slot_num = static_cast<uint32_t>(fabric_hal_log_to_phy_lc_slot(slot));
        tx.far_end_link.asic_id.log_slot_num = slot;
        tx.far_end_link.asic_id.asic_instance = asic;
        // Checks the laid link against the driver's own numbering, so a changed mapping shows here
        // and not as a puzzling table mismatch. Slot 3 and ASIC 1 give 6 x 3 + 1 = 19.
        ASSERT_EQ(sfe_get_far_end_instance(&tx.far_end_link), 6 * slot + asic);
    }
    // One bit per destination in 32-bit words: destination 100 is bit 4 of word 3, as 100 = 3 x 32
    // + 4.
    void mark(uint32_t unit, uint32_t d) { dev(unit).mclbt_update_pending[d / 32] |= 1u << (d % 32); }
    bool bit(const uint32_t *words, uint32_t d) { return (words[d / 32] >> (d % 32)) & 1; }
    std::vector<int> table(int unit, int word) {
        // The count starts at -1, so a read that fails without setting it yields an empty list.
        // The check below is an EXPECT because a gtest ASSERT cannot be used in a function that
        // returns a value.
        int links[256] = {}, n = -1;
        EXPECT_EQ(bcm_fabric_link_topology_get(unit, word, 256, &n, links), 0);
        return std::vector<int>(links, links + (n > 0 ? n : 0));
    }
};

TEST_F(MclbtTest, AnUpdateIsPendingWhileAnyWordHoldsADestination) {
    // The set bits stand for destinations 0, 127 and 34, so the first and last bits of the four
    // words and one in between are covered.
    const struct {
        uint32_t words[4];
        int pending;
    } cases[] = {{{0, 0, 0, 0}, 0}, {{1, 0, 0, 0}, 1}, {{0, 0, 0, 0x80000000u}, 1}, {{0, 4, 0, 0}, 1}};
    for (const auto &c : cases) {
        memcpy(dev().mclbt_update_pending, c.words, sizeof c.words);
        EXPECT_EQ(sfe_is_mclbt_table_update_pending(&dev()), c.pending);
    }
    EXPECT_EQ(sfe_is_mclbt_table_update_pending(nullptr), 0);
    // The core's pending-topology application asks through its hooks.
    EXPECT_EQ(sfe_core_hooks_default.is_mclbt_table_update_pending, sfe_is_mclbt_table_update_pending);
    EXPECT_EQ(sfe_core_hooks_default.sdk_update_mclbt_table, sfe_sdk_update_mclbt_table);
}

TEST_F(MclbtTest, PendingDestinationsAreWrittenOnlyWhenTheAsicHoldsAnotherList) {
    link_to_fia(0, 10, 1, 2);  // destination 8
    link_to_fia(0, 12, 1, 2);
    link_to_fia(0, 40, 0, 3);  // destination 3
    link_to_fia(0, 41, 2, 0);  // destination 12, not pending
    mark(0, 8);
    mark(0, 3);
    mark(0, 20);  // no link
    // These two fields are set for sfe_configure_pending_topo_updates, the entry used here; the
    // tests that call sfe_sdk_update_mclbt_table directly leave them alone.
    dev().is_valid = 1;
    dev().asic_oper_state = 1;
    sfe_configure_pending_topo_updates(0);
    EXPECT_EQ(table(0, kLocal | 8), (std::vector<int>{10, 12}));
    EXPECT_EQ(table(0, kLocal | 3), (std::vector<int>{40}));
    // Link 41 leads to destination 12, but a destination that is not marked is left alone even
    // when links to it exist.
    EXPECT_TRUE(table(0, kLocal | 12).empty());
    EXPECT_EQ(sdk_test_link_topology_sets(0), 2u);  // the empty destination 20 is read, not written
    // Destination 20 is cleared too: with no links computed and none held there is nothing to
    // write, and its programmed bit stays unset.
    EXPECT_EQ(sfe_is_mclbt_table_update_pending(&dev()), 0);
    EXPECT_TRUE(bit(dev().mclbt_dest_programmed, 8));
    EXPECT_TRUE(bit(dev().mclbt_dest_programmed, 3));
    EXPECT_FALSE(bit(dev().mclbt_dest_programmed, 20));
    EXPECT_TRUE(
        sfe_test::buffer_has("init-seq-info", "sfe_sdk_update_mclbt_table(4294) local_dest = 0x40000008 dest = 8 \n"));
    EXPECT_TRUE(sfe_test::buffer_has("init-seq-info", "asic 0: dest = 8 link_array[1]= 12\n"));
    // A successful rewrite is also reported in the error buffer, so this text alone does not mean
    // that a step failed.
    EXPECT_TRUE(
        sfe_test::buffer_has("init-seq-error",
                             "About to call bcm_fabric_link_topology_set for destination 0x40000008 on asic 0 because  "
                             "programmed link count 0 is either different from computed count 2 or the lists of links "
                             "differ.\n"));
    // Nothing pending: nothing read or written. Pending again, unchanged: read only.
    sfe_configure_pending_topo_updates(0);
    mark(0, 8);
    sfe_sdk_update_mclbt_table(0);
    EXPECT_EQ(sdk_test_link_topology_sets(0), 2u);
    // The same count in another order is rewritten in the computed order.
    const int swapped[] = {12, 10};
    // This direct write counts in the model as well: two earlier writes, this one and the driver's
    // rewrite make the 4 expected below.
    ASSERT_EQ(bcm_fabric_link_topology_set(0, kLocal | 8, 2, swapped), 0);
    mark(0, 8);
    sfe_sdk_update_mclbt_table(0);
    EXPECT_EQ(table(0, kLocal | 8), (std::vector<int>{10, 12}));
    EXPECT_EQ(sdk_test_link_topology_sets(0), 4u);
    // A link that moved away empties the destination's list.
    dev().tx_link[40].is_link_valid = 0;
    mark(0, 3);
    // Destination 3 still holds link 40 while the computed list is now empty, so an empty list is
    // written. Destination 20 above differs in that both lists were empty.
    sfe_sdk_update_mclbt_table(0);
    EXPECT_TRUE(table(0, kLocal | 3).empty());
    // The spare local FAP id (1023) is no destination of the table: it marks nothing.
    EXPECT_EQ(fabric_hal_get_unused_local_fap_in_lcc_rack(), 1023u);
    EXPECT_EQ(sfe_is_mclbt_table_update_pending(&dev()), 0);
}

TEST_F(MclbtTest, RackZeroInPlaneModeTwoBindsModuleGroupsOfTwentyFour) {
    card().plane_mode = 2;
    link_to_fia(0, 5, 0, 2);  // destination 2
    mark(0, 2);
    mark(0, 100);
    sfe_sdk_update_mclbt_table(0);
    int members[32] = {};
    // Destination d covers module ids 24 x d to 24 x d + 23, so destination 2 holds 48 to 71 and
    // destination 100 starts at 2400.
    ASSERT_EQ(sdk_test_modid_group(0, kGroup | 2, members, 32), 24);
    EXPECT_EQ(members[0], 48);
    EXPECT_EQ(members[23], 71);
    // Destination 100 has no link, yet its module group is bound: the binding does not depend on
    // the link list.
    ASSERT_EQ(sdk_test_modid_group(0, kGroup | 100, members, 32), 24);
    EXPECT_EQ(members[0], 2400);
    EXPECT_EQ(table(0, kGroup | 2), std::vector<int>{5});
    // The links are stored under the group key only; nothing is written under the local key for
    // the same destination.
    EXPECT_TRUE(table(0, kLocal | 2).empty());
    // Another rack maps locally whatever the plane mode.
    kolvane_info_p->rack_num = 1;
    mark(0, 2);
    sfe_sdk_update_mclbt_table(0);
    EXPECT_EQ(table(0, kLocal | 2), std::vector<int>{5});
    kolvane_info_p->rack_num = 0;
}

TEST_F(MclbtTest, OnBoard27004ADestinationOfOneLinkGetsTheUnitsSecondLink) {
    card().pd_card_type = 27004;
    link_to_fia(4, 17, 3, 1);  // destination 19
    mark(4, 19);
    sfe_sdk_update_mclbt_table(4);
    // Only link 17 was laid; link 32 is added by the update because the destination has a single
    // link on this board.
    EXPECT_EQ(table(4, kLocal | 19), (std::vector<int>{17, 32}));
    EXPECT_TRUE(sfe_test::buffer_has(
        "init-seq-error",
        "final_link_cnt has changed: card 0x697c, asic 4, dest_id 19, far_end_log_slot 3, link_cnt 1, "
        "final_link_cnt 2, link 32 has been used\n"));
    // The ASIC then holds two links against one computed: every evaluation rewrites it.
    mark(4, 19);
    // The comparison uses the list before link 32 is added: one computed link against two held,
    // hence a second write with the same result.
    sfe_sdk_update_mclbt_table(4);
    EXPECT_EQ(sdk_test_link_topology_sets(4), 2u);
    // Another board keeps the list.
    card().pd_card_type = 27037;
    mark(4, 19);
    sfe_sdk_update_mclbt_table(4);
    // The held list {17, 32} again differs from the computed {17}, and without the addition the
    // write now drops link 32. The card numbers in the texts are the board types in hex: 27004 is
    // 0x697c and 27037 is 0x699d.
    EXPECT_EQ(table(4, kLocal | 19), std::vector<int>{17});
    EXPECT_TRUE(
        sfe_test::buffer_has("init-seq-error",
                             "final_link_cnt has NOT changed: card 0x699d, asic 4, dest_id 19, far_end_log_slot 3, "
                             "link_cnt 1\n"));
}

TEST_F(MclbtTest, ADestinationWhoseSdkStepsFailedStaysPendingUntilWritten) {
    link_to_fia(0, 10, 1, 2);  // destination 8
    const struct {
        const char *call;
        const char *text;
    } cases[] = {
        {"bcm_fabric_link_topology_get",
         "Error, in bcm_fabric_link_topology_get, (unit 0, local_dest 0x40000008)rv=-11, rc = 0x0 \n"},
        {"bcm_fabric_link_topology_set", "Error, in bcm_fabric_link_topology_set, rv=-11, rc = 0x0 \n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.call);
        // The failure is armed for a single call, so the first update below meets it and the
        // second succeeds.
        sdk_test_fail(c.call, 0, SDK_E_FAIL, 1);
        mark(0, 8);
        sfe_sdk_update_mclbt_table(0);
        EXPECT_TRUE(sfe_test::buffer_has("init-seq-error", c.text));
        EXPECT_TRUE(bit(dev().mclbt_update_pending, 8));
        // The destination is not marked again: the bit kept by the failed pass is what makes this
        // retry happen.
        sfe_sdk_update_mclbt_table(0);
        EXPECT_FALSE(bit(dev().mclbt_update_pending, 8));
        EXPECT_EQ(table(0, kLocal | 8), std::vector<int>{10});
        // Empties the list behind the driver's back. Otherwise the next case would find {10}
        // already held, skip the write and never reach the armed failure.
        ASSERT_EQ(bcm_fabric_link_topology_set(0, kLocal | 8, 0, nullptr), 0);
    }
    // A failed module-group write, and a unit the SDK guard refuses.
    card().plane_mode = 2;
    sdk_test_fail("bcm_fabric_modid_group_set", 0, SDK_E_FAIL, 1);
    // This one mark has to last through the failed group write and the refused pass, until the
    // update at the end completes it.
    mark(0, 8);
    sfe_sdk_update_mclbt_table(0);
    EXPECT_TRUE(sfe_test::buffer_has("fgid-error",
                                     "Error, in bcm_fabric_modid_group_set for Unit:0 rv=-11(Operation "
                                     "failed)  rc = 0x0  \n"));
    EXPECT_TRUE(bit(dev().mclbt_update_pending, 8));
    // A refused unit is treated like a failed step: the request is kept, and it is carried out
    // once the state is NORMAL again.
    tsapi_p->unit[0].state = SFE_ASIC_STATE_BCM_INIT;
    sfe_sdk_update_mclbt_table(0);
    EXPECT_TRUE(bit(dev().mclbt_update_pending, 8));
    tsapi_p->unit[0].state = SFE_ASIC_STATE_NORMAL;
    sfe_sdk_update_mclbt_table(0);
    EXPECT_FALSE(bit(dev().mclbt_update_pending, 8));
    EXPECT_EQ(table(0, kGroup | 8), std::vector<int>{10});
}

TEST_F(MclbtTest, UnitsWithoutACardRecordAreRefused) {
    for (uint32_t unit : {36u, 1000u}) sfe_sdk_update_mclbt_table(unit);
    EXPECT_TRUE(sfe_test::buffer_has("init-seq-error", "sfe_sdk_update_mclbt_table: invalid unit 36\n"));
    // A refused unit number must not fall back on another unit, so unit 0 has seen no write.
    EXPECT_EQ(sdk_test_link_topology_sets(0), 0u);
}

}  // namespace
