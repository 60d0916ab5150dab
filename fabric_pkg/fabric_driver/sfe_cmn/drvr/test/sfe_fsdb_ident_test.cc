// The fabric database client's message-kind names and identity conversions.
#include <string>

#include "sfe_fsdb.h"
#include "sfe_test_fixture.h"

namespace {

using sfe_test::buffer_has;

class FsdbIdentTest : public sfe_test::DriverTest {};

gensc_fsdb_asic_identity full_asic(uint32_t rack_type, uint32_t rack, uint32_t slot, uint32_t inst, uint32_t type) {
    gensc_fsdb_asic_identity m;
    gensc_fsdb_asic_identity_init(&m);
    gensc_fsdb_asic_identity_set_rack_type(&m, rack_type);
    gensc_fsdb_asic_identity_set_rack_num(&m, rack);
    gensc_fsdb_asic_identity_set_slot_num(&m, slot);
    gensc_fsdb_asic_identity_set_asic_instance(&m, inst);
    gensc_fsdb_asic_identity_set_asic_type(&m, type);
    return m;
}

TEST_F(FsdbIdentTest, KindNamesAreTheClientsEighteenTexts) {
    const char *want[SFE_FSDB_MSG_KINDS] = {"Driver-FSDB connected",
                                            "Driver-FSDB disconnected",
                                            "Driver-FSDB registered",
                                            "Driver-FSDB unregistered",
                                            "topology update request",
                                            "Link oper state request",
                                            "Card admin state request",
                                            "ASIC admin state request",
                                            "ASIC oper state request",
                                            "CXP admin state request",
                                            "UCMC ratio change request",
                                            "Reachability state get request",
                                            "Reachability state notify by driver",
                                            "Reachability state update rcvd by FSDB",
                                            "ASIC oper update notify from driver",
                                            "ASIC oper update rcvd by FSDB",
                                            "Link oper update notify from driver",
                                            "Link oper update rcvd by FSDB"};
    for (uint32_t i = 0; i < SFE_FSDB_MSG_KINDS; i++) {
        EXPECT_STREQ(sfe_fsdb_msg_type_str[i], want[i]) << i;
        EXPECT_STREQ(sfe_fsdb_msg_kind_name(i), want[i]) << i;
    }
    EXPECT_STREQ(sfe_fsdb_msg_kind_name(SFE_FSDB_MSG_KINDS), "unknown");
    EXPECT_EQ(SFE_FSDB_ERR_MISSING_INFO, 0x4010118ACA10080Bull);
    EXPECT_EQ(SFE_FSDB_ERR_FAR_END, 0x4010118ACA100814ull);
}

TEST_F(FsdbIdentTest, AnAsicIdentityLackingAFieldIsRefusedAndTheCheckStopsThere) {
    // Each field missing in turn: the fields before it read Y, it and the rest N.
    const char *yn[5] = {"N; N; N; N; N", "Y; N; N; N; N", "Y; Y; N; N; N", "Y; Y; Y; N; N", "Y; Y; Y; Y; N"};
    for (int missing = 0; missing < 5; missing++) {
        SCOPED_TRACE(missing);
        sfe_test::clear_buffers();
        gensc_fsdb_asic_identity m = full_asic(0, 0, 21, 1, 2);
        m.has_bits &= ~(1u << missing);
        sfe_asic_id_t id;
        memset(&id, 0x5a, sizeof id);
        EXPECT_EQ(sfe_get_asic_id_from_msg(&m, &id, 7), SFE_FSDB_ERR_MISSING_INFO);
        std::string flags = yn[missing];
        std::string text =
            "Missing information in ASIC admin state request message from FSDB.\nHas rack type: " + flags.substr(0, 1) +
            ";  Has rack number: " + flags.substr(3, 1) + "; Has slot number: " + flags.substr(6, 1) +
            "; Has ASIC instance: " + flags.substr(9, 1) + "; Has ASIC Type: " + flags.substr(12, 1) + ".\n";
        EXPECT_TRUE(buffer_has("fsdb-error", text)) << text;
        EXPECT_EQ(id.rack_num, 0x5a5a5a5au);  // output untouched
    }
}

TEST_F(FsdbIdentTest, TheLogicalSlotFollowsTheRackTypeAndTheSlotKind) {
    const struct {
        uint32_t rack_type, slot, log_slot;
    } rows[] = {
        {0, 5, 4},               // line-card slot of a line-card chassis
        {0, 1, 0},               // the first line-card slot
        {0, 22, 1},              // fabric-card slot of a line-card chassis
        {1, 5, 0},               // a fabric-card chassis maps neither
        {1, 22, 0}, {0, 30, 0},  // no slot of either kind: 0, no error
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(testing::Message() << r.rack_type << "/" << r.slot);
        gensc_fsdb_asic_identity m = full_asic(r.rack_type, 3, r.slot, 4, 2);
        sfe_asic_id_t id;
        ASSERT_EQ(sfe_get_asic_id_from_msg(&m, &id, 4), 0u);
        EXPECT_EQ(id.log_slot_num, r.log_slot);
        EXPECT_EQ(id.phy_slot_num, r.slot);
        EXPECT_EQ(id.rack_num, 3u);
        EXPECT_EQ(id.asic_instance, 4u);
        EXPECT_EQ(id.asic_type, 2u);
        EXPECT_EQ(id.sfe_asic_system_id, 0u);
    }
}

TEST_F(FsdbIdentTest, ALinkIdentityGoesToTheMessageAndBackWithoutItsHardwareVersions) {
    sfe_link_info_t in;
    memset(&in, 0, sizeof in);
    in.asic_id = {0, 2, 0, 22, 1, 4, 777};
    in.link_type = SFE_LINK_TYPE_RX;
    in.link_stage = SFE_LINK_STG_S1;
    in.link_num = 191;
    in.phy_link_num = 17;
    in.link_pd_card_type = 27037;
    in.major_hw_version = 2;
    in.minor_hw_version = 9;
    in.cxp_type = 1;
    in.cxp_oper_type = 2;
    in.cdr_slice_num = 3;
    gensc_fsdb_link_identity m;
    gensc_fsdb_link_identity_init(&m);
    sfe_set_link_id_to_msg(&m, &in);
    EXPECT_FALSE(m.has.major_hw_version || m.has.minor_hw_version || m.has.cxp_cdr_info);
    sfe_link_info_t out;
    ASSERT_EQ(sfe_get_link_id_from_msg(&m, &out, 4), 0u);
    sfe_link_info_t want = in;
    want.major_hw_version = want.minor_hw_version = 0;
    want.cdr_slice_num = 0;
    want.asic_id.sfe_asic_system_id = 0;  // not carried
    EXPECT_EQ(memcmp(&out, &want, sizeof out), 0);

    // A missing link-level field is refused with the text of its check order.
    m.has.cxp_type = 0;
    EXPECT_EQ(sfe_get_link_id_from_msg(&m, &out, 4), SFE_FSDB_ERR_MISSING_INFO);
    EXPECT_TRUE(buffer_has("fsdb-error",
                           "Missing information in topology update request message from FSDB\n.Has ASIC id: Y;  Has "
                           "link type: Y; Has link stage: Y; Has link num: Y; Has cxp type: N; Has cxp oper type: N; "
                           "Has link pd card type: N\n"));
    // A missing ASIC identity inside it gives the ASIC identity's error.
    m.has.cxp_type = 1;
    m.asic_id.has.asic_type = 0;
    EXPECT_EQ(sfe_get_link_id_from_msg(&m, &out, 4), SFE_FSDB_ERR_MISSING_INFO);
}

}  // namespace
