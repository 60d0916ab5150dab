/*
 * Checks how FE ids, card slots and ASIC numbers translate into one another, and pins the fixed
 * counts of the quenby geometry. The FE id tests send an id through decode() into a Decoded filled
 * with a sentinel, so a written output can be told from an untouched one. Expected racks of
 * fabric-card chassis come from the node-id service through fcc_rack(), and the same service can
 * be armed with a failure code, which the fixture clears after each of its tests. The slot and
 * count tests need no such setup and mostly walk tables of boundary values.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "fabric_quenby_private.h"
#include "nodeid.h"
#include "nodeid_test.h"

namespace {

// Lies far above the racks, kinds, slots and ASIC numbers expected below, so an output still
// holding it was not written.
constexpr uint32_t kUnset = 0xA5A5A5A5u;

struct Decoded {
    uint32_t rack = kUnset, kind = kUnset, slot = kUnset, asic = kUnset;
    bool untouched() const { return rack == kUnset && kind == kUnset && slot == kUnset && asic == kUnset; }
};

int32_t decode(uint32_t fe_id, Decoded &d) {
    return fabric_hal_get_asic_info_from_fe_id(fe_id, 0, &d.rack, &d.kind, &d.slot, &d.asic);
}

// Asks the same service as the code under test for the expected rack, with a zero-based chassis
// index, so the table need not fix the rack numbers. It must run while no rack-creation failure is
// armed, or the expectation here fails.
uint32_t fcc_rack(uint32_t index) {
    nodeid_t rack = 0;
    EXPECT_EQ(nodeid_rack_create(1, index, &rack), 0);
    return rack;
}

class FeIdDecode : public ::testing::Test {
protected:
    // The failure code lives in the node-id service, not in the fixture. Clearing it here also
    // covers a test that an ASSERT ends early; otherwise the next fcc_rack() would fail.
    void TearDown() override { nodeid_test_fail_rack_create(0); }
};

// Worked from the table: 191 is rack 0, and 191 / 12 = 15 gives slot 16, the remainder 11 giving
// ASIC 11 / 2 = 5. 803 is 35 above 768, so 35 / 6 = 5 gives slot 21 + 5 = 26 and ASIC 5. 1487 is
// 143 above 1344, so 143 / 36 = 3 is the chassis index and the remainder 35 gives ASIC 35 mod 3 =
// 2.
TEST_F(FeIdDecode, EachRangeAndItsBoundaries) {
    struct Case {
        uint32_t fe_id, rack, kind, slot, asic;
    } cases[] = {
        // line-card ASIC cores of line-card chassis: 2 cores per ASIC, 12 per slot
        {0, 0, 0, 1, 0},
        {1, 0, 0, 1, 0},
        {2, 0, 0, 1, 1},
        {11, 0, 0, 1, 5},
        {12, 0, 0, 2, 0},
        {191, 0, 0, 16, 5},
        {192, 1, 0, 1, 0},
        {767, 3, 0, 16, 5},
        // fabric-card ASICs of line-card chassis: 6 per slot, 36 per rack
        {768, 0, 0, 21, 0},
        {773, 0, 0, 21, 5},
        {774, 0, 0, 22, 0},
        {803, 0, 0, 26, 5},
        {804, 1, 0, 21, 0},
        {1343, 15, 0, 26, 5},
        // fabric-card chassis: rack from the node-id service, slot 255, ASIC s mod 3
        {1344, fcc_rack(0), 1, 255, 0},
        {1346, fcc_rack(0), 1, 255, 2},
        {1347, fcc_rack(0), 1, 255, 0},
        {1379, fcc_rack(0), 1, 255, 2},
        {1380, fcc_rack(1), 1, 255, 0},
        {1487, fcc_rack(3), 1, 255, 2},
    };
    for (const auto &c : cases) {
        Decoded d;
        // Fatal, because after a failure the outputs would still hold the sentinel and the four
        // comparisons would say nothing more.
        ASSERT_EQ(decode(c.fe_id, d), 0) << c.fe_id;
        EXPECT_EQ(d.rack, c.rack) << c.fe_id;
        EXPECT_EQ(d.kind, c.kind) << c.fe_id;
        EXPECT_EQ(d.slot, c.slot) << c.fe_id;
        EXPECT_EQ(d.asic, c.asic) << c.fe_id;
    }
}

TEST_F(FeIdDecode, FabricCardChassisRacksLieBelowTheRackEnd) {
    // The first and last id of the range, chassis index 0 and 3. With the counts pinned further
    // down, 244 and 4, the racks must fall in 240 to 243.
    for (uint32_t fe_id : {1344u, 1487u}) {
        Decoded d;
        ASSERT_EQ(decode(fe_id, d), 0);
        EXPECT_GE(d.rack, fabric_hal_fcc_rack_end() - fabric_hal_max_num_fcc());
        EXPECT_LT(d.rack, fabric_hal_fcc_rack_end());
    }
}

TEST_F(FeIdDecode, InvalidIdsAnswerMinusOneAndLeaveTheOutputs) {
    // 1488 is the first id past the end. The two large values catch a range check done in signed
    // arithmetic, where 0xFFFFFFFF would turn into -1 and pass as a low id.
    for (uint32_t fe_id : {1488u, 1489u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        Decoded d;
        EXPECT_EQ(decode(fe_id, d), -1) << fe_id;
        EXPECT_TRUE(d.untouched()) << fe_id;
    }
}

TEST_F(FeIdDecode, FailingRackCreationIsPassedThroughWithTheOutputsUntouched) {
    // Differs from the -1 used for invalid ids, so the test can tell a passed-through service
    // error from the decoder's own rejection.
    nodeid_test_fail_rack_create(-42);
    for (uint32_t fe_id : {1344u, 1400u, 1487u}) {
        Decoded d;
        EXPECT_EQ(decode(fe_id, d), -42) << fe_id;
        EXPECT_TRUE(d.untouched()) << fe_id;
    }
    // only the fabric-card chassis range asks the node-id service
    Decoded d;
    // The failure is still armed here: 1343 is the last id below the fabric-card chassis range and
    // must succeed regardless.
    EXPECT_EQ(decode(1343, d), 0);
    EXPECT_EQ(d.rack, 15u);
}

TEST(SlotConversion, FabricCardSlotsBothWaysOnBothChassisKinds) {
    struct Case {
        uint32_t kind;
        int32_t log, phy;
    } cases[] = {
        {0, 0, 21},
        {0, 5, 26},
        {0, 3, 24},
        // fabric-card chassis: every conversion answers 255; any non-zero flag is one
        {1, 0, 255},
        {1, 5, 255},
        {2, 3, 255},
        {0xFFFFFFFFu, 0, 255},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(fabric_hal_log_to_phy_fc_slot(c.log, c.kind), c.phy) << c.kind << " " << c.log;
        // On a line-card chassis the two conversions are inverses, offset by 21. For other kinds
        // the way back gets a slot that would be good there, such as 21 + 5 = 26, to show that the
        // kind decides before the slot is looked at.
        if (c.kind == 0)
            EXPECT_EQ(fabric_hal_phy_to_log_fc_slot(c.phy, c.kind), c.log);
        else
            EXPECT_EQ(fabric_hal_phy_to_log_fc_slot(21 + c.log, c.kind), 255);
    }
    EXPECT_EQ(fabric_hal_get_last_log_slot_num_fc(0), 5);
    EXPECT_EQ(fabric_hal_get_last_log_slot_num_fc(1), 255);
    EXPECT_EQ(fabric_hal_get_last_log_slot_num_fc(7), 255);
}

// With kind 0, physical fabric-card slots are 21 to 26 and logical ones 0 to 5; any other kind
// rejects both. The line-card check takes no kind, so slot 3 with kind 2 still passes it.
TEST(SlotConversion, VerifyBoundaries) {
    struct Case {
        int32_t slot;
        uint32_t kind;
        int32_t phy_fc, log_fc, phy_lc;
    } cases[] = {
        {-1, 0, 0, 0, 0}, {0, 0, 0, 1, 0},  {1, 0, 0, 1, 1},  {5, 0, 0, 1, 1},  {6, 0, 0, 0, 1},
        {16, 0, 0, 0, 1}, {17, 0, 0, 0, 0}, {20, 0, 0, 0, 0}, {21, 0, 1, 0, 0}, {26, 0, 1, 0, 0},
        {27, 0, 0, 0, 0}, {21, 1, 0, 0, 0}, {0, 1, 0, 0, 0},  {3, 2, 0, 0, 1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(fabric_hal_verify_phy_slot_num_fc(c.slot, c.kind), c.phy_fc) << c.slot << "/" << c.kind;
        EXPECT_EQ(fabric_hal_verify_log_slot_num_fc(c.slot, c.kind), c.log_fc) << c.slot << "/" << c.kind;
        EXPECT_EQ(fabric_hal_verify_phy_slot_num_lc(c.slot), c.phy_lc) << c.slot;
    }
    // The lowest int would overflow if it were negated or had an offset subtracted, and must still
    // be rejected.
    EXPECT_EQ(fabric_hal_verify_log_slot_num_fc(INT32_MIN, 0), 0);
}

TEST(SlotConversion, FabricCardAsicLocation) {
    uint32_t base = kUnset;
    EXPECT_EQ(fabric_hal_get_fc_phy_asic_loc(23, 0, &base), 1);
    EXPECT_EQ(base, 0u);
    base = kUnset;
    EXPECT_EQ(fabric_hal_get_fc_phy_asic_loc(23, 1, &base), 1);
    EXPECT_EQ(base, 765u);  // 3 x the fabric-card chassis conversion, 255
    // Unlike the slot conversions, which treat any non-zero kind as a fabric-card chassis, this
    // call accepts just 0 and 1. Other kinds answer 0 and leave the base alone.
    for (uint32_t kind : {2u, 3u, 0xFFFFFFFFu}) {
        base = kUnset;
        EXPECT_EQ(fabric_hal_get_fc_phy_asic_loc(23, kind, &base), 0);
        EXPECT_EQ(base, kUnset);
    }
}

TEST(SlotConversion, LineCardSlotsAndAsicNumbers) {
    for (int32_t log = 0; log < 16; ++log) {
        EXPECT_EQ(fabric_hal_log_to_phy_lc_slot(log), log + 1);
        EXPECT_EQ(fabric_hal_phy_to_log_lc_slot(log + 1), log);
    }
    struct {
        int32_t slot, asic, instance;
    } inst[] = {{1, 0, 0}, {1, 5, 5}, {2, 0, 6}, {16, 5, 95}};
    // Instances run on across slots, six to a slot: slot 16, ASIC 5 is (16 - 1) x 6 + 5 = 95.
    for (const auto &c : inst) EXPECT_EQ(fabric_hal_fia_phy_slot_to_asic_instances(c.slot, c.asic), c.instance);
    struct {
        int32_t in, out;
    } asic[] = {{-1, -1}, {0, 0}, {5, 5}, {6, -1}, {INT32_MAX, -1}};
    for (const auto &c : asic) EXPECT_EQ(fsdb_hal_get_lc_phy_to_log_asic_num(c.in), c.out) << c.in;
    // Both expectations fit first + 4 x second: 1 + 4 x 5 = 21.
    EXPECT_EQ(fabric_hal_get_far_end_instance(3, 0), 3);
    EXPECT_EQ(fabric_hal_get_far_end_instance(1, 5), 21);
}

TEST(Geometry, AsicAndSlotBitmaps) {
    // One bit per ASIC: 63 has bits 0 to 5 set for kind 0, and 3 has bits 0 and 1 set for the
    // others.
    EXPECT_EQ(fabric_hal_asic_bitmap(0), 63u);
    EXPECT_EQ(fabric_hal_asic_bitmap(1), 3u);
    EXPECT_EQ(fabric_hal_asic_bitmap(2), 3u);
    EXPECT_EQ(fabric_hal_slot_bitmap(), 0u);
}

TEST(Geometry, HwidAndPlxBdfWriteAnEmptyStringWithinTheBuffer) {
    for (auto fn : {fabric_hal_get_hwid, fabric_hal_get_plx_bdf}) {
        // Filled without a terminator, so a zero in the first byte can only come from the call,
        // and the surviving second byte shows the rest is not padded.
        char buf[4] = {'x', 'y', 'z', 'w'};
        EXPECT_EQ(fn(0, buf, 4), 0);
        EXPECT_EQ(buf[0], '\0');
        EXPECT_EQ(buf[1], 'y');
        char one = 'q';
        EXPECT_EQ(fn(0, &one, 0), 0);  // no room: nothing written
        EXPECT_EQ(one, 'q');
        EXPECT_EQ(fn(0, nullptr, 16), 0);
    }
}

TEST(Geometry, FixedCounts) {
    struct {
        const char *name;
        // Wide enough for signed and unsigned results alike: an unsigned 32-bit 4294967295 would
        // not pass for the -1 expected of fc_hwid.
        int64_t got, want;
    } cases[] = {
        {"max_num_lcc", fabric_hal_max_num_lcc(), 16},
        {"max_num_fcc", fabric_hal_max_num_fcc(), 4},
        {"max_rack", fabric_hal_max_rack(), 20},
        {"fcc_rack_end", fabric_hal_fcc_rack_end(), 244},
        {"lcs_per_lcc", fabric_hal_max_num_lcs_per_lcc(), 16},
        {"fcs_per_lcc", fabric_hal_max_num_fcs_per_lcc(), 6},
        {"fcs_per_fcc", fabric_hal_max_num_fcs_per_fcc(), 0},
        {"kestles_per_lc", fabric_hal_max_num_kestles_per_lc(), 6},
        {"kestle_asics_per_rack", fabric_hal_max_num_kestle_asics_per_rack(), 0},
        {"fia_cores_per_asic", fabric_hal_max_fia_cores_per_asic(27037), 2},
        {"fabids_per_rack", fabric_hal_max_num_fabids_per_rack(), 192},
        {"fabids_per_lc", fabric_hal_max_num_fabids_per_lc(), 12},
        {"fe_id_base_lcc_fc", fabric_hal_fe_id_base_for_line_card_rack_fc(), 768},
        {"fe_id_base_fcc_fc", fabric_hal_fe_id_base_for_fabric_card_rack_fc(), 1344},
        {"total_fe_ids", fabric_hal_total_fe_ids_in_system(), 1488},
        {"s3_grps_max", fabric_hal_s3_grps_max_in_rack(), 4},
        {"s3_grps_members_max", fabric_hal_s3_grps_members_max(), 24},
        {"modid_count", fabric_hal_get_modid_count(nullptr), 24},
        {"links_per_bport", fabric_hal_max_num_links_per_bport(), 12},
        {"unused_local_fap", fabric_hal_get_unused_local_fap_in_lcc_rack(), 1023},
        {"rp1_slot", sfe_hal_get_rp1_slot(), 28},
        {"remote_rack_index", fabric_hal_sfe_get_remote_rack_index(), 255},
        {"b2b_fe2_rack_num", fabric_hal_sfe_get_b2b_fe2_rack_num(), 0},
        {"virtual_FC_slot", fabric_hal_virtual_FC_slot(), 0},
        {"virtual_LC_slot", fabric_hal_virtual_LC_slot(), 0},
        {"fcc_hwid_sc", fabric_hal_get_fcc_hwid_sc(), 0},
        {"fcc_hwid_sc_proto", fabric_hal_get_fcc_hwid_sc_proto(), 0},
        {"fc_hwid", sfe_hal_get_fc_hwid(), -1},
        {"iofpga_asic_instance", fabric_hal_get_iofpga_asic_instance(), 0},
    };
    for (const auto &c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

TEST(Geometry, B2bRemoteRackFapidsIsAnEmptyList) {
    uint32_t dummy = 7;
    // Starts at a real object, so the null checked below must have been stored by the call.
    uint32_t *list = &dummy;
    EXPECT_EQ(sfe_hal_get_b2b_remote_rack_fapids(&list), 0);
    EXPECT_EQ(list, nullptr);
}

}  // namespace
