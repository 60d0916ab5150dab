// Identities and reach masks between records and message types.
#include <gtest/gtest.h>

#include <cstring>

#include "fsdb_lib.h"
#include "sorrin/sorrin.gensc.h"

namespace {

// Builds a link whose fields mostly hold values of their own, so that two fields swapped in a
// conversion show up as a wrong number. The zero initializer covers whatever is not assigned
// below. The caller chooses pd_card_type because fsdb_nexi_set_link_id decides by it whether the
// mux and retimer fields go into the message.
fsdb_link_id sample_link(uint32_t pd_card_type) {
    fsdb_link_id l = {};
    l.asic_id = {1, 240, 7, 4, 2};
    l.link_type = 2;
    l.link_stage = 3;
    l.link_num = 201;
    l.phy_link_num = 99;
    l.cxp_instance = 47;
    l.cxp_fiber_id = 11;
    l.cxp_type = 5;
    l.rx_cdr_lane_id = 9;
    l.tx_cdr_lane_id = 6;
    l.link_pd_card_type = pd_card_type;
    l.major_hw_version = 2;
    l.minor_hw_version = 8;
    l.cxp_oper_type = 4;
    l.cdr_instance = 200;
    l.mux_en = 0x101;  // the low byte is what travels
    l.src_mux_inst = 21;
    l.src_mux_link_num = 22;
    l.con_mux_inst = 23;
    l.con_mux_link_num = 24;
    l.mux_mode = 25;
    l.int_rt_en = 1;
    l.ext_rt_en = 1;
    l.src_rt_num = 26;
    l.src_rt_port = 27;
    l.con_rt_num = 28;
    l.con_rt_port = 29;
    l.power_mode = 3;
    return l;
}

TEST(AsicIdentity, SetsAllFiveAndCopiesBack) {
    const fsdb_asic_id id = {1, 250, 30, 4, 6};
    gensc_fsdb_asic_identity m;
    gensc_fsdb_asic_identity_init(&m);
    fsdb_nexi_set_asic_id(&m, &id);
    // Five fields, five presence bits: 0x1f is bits 0 to 4.
    EXPECT_EQ(m.has_bits, 0x1fu);
    EXPECT_EQ(m.asic_instance, 6u);
    EXPECT_EQ(m.asic_type, 4u);
    // 9 occurs nowhere in id, so a field the getter skipped would make the memcmp fail.
    fsdb_asic_id back = {9, 9, 9, 9, 9};
    fsdb_nexi_get_asic_id(&back, &m);
    EXPECT_EQ(memcmp(&back, &id, sizeof id), 0);

    // Copied present or not.
    gensc_fsdb_asic_identity_init(&m);
    fsdb_nexi_get_asic_id(&back, &m);
    // back still held 250 and 6 from the copy above, so zeros here mean the getter overwrites the
    // record even when no presence bit is set.
    EXPECT_EQ(back.rack_num, 0u);
    EXPECT_EQ(back.asic_instance, 0u);
}

TEST(LinkIdentity, PackedCxpAndCdrWord) {
    const fsdb_link_id l = sample_link(0);
    gensc_fsdb_link_identity m;
    gensc_fsdb_link_identity_init(&m);
    fsdb_nexi_set_link_id(&m, &l);
    // From the top byte down: cdr_instance 200 is 0xc8, tx lane 6 and rx lane 9 share 0x69,
    // cxp_instance 47 is 0x2f and fiber 11 is 0x0b. Setter and getter have to agree on this
    // layout.
    EXPECT_EQ(m.cxp_cdr_info, 0xc869'2f0bu);
    EXPECT_TRUE(gensc_fsdb_link_identity_has_asic_id(&m));
    EXPECT_EQ(m.asic_id.has_bits, 0x1fu);

    fsdb_link_id back = {};
    fsdb_nexi_get_link_id(&back, &m);
    EXPECT_EQ(back.cxp_instance, 47u);
    EXPECT_EQ(back.cxp_fiber_id, 11u);
    EXPECT_EQ(back.rx_cdr_lane_id, 9u);
    EXPECT_EQ(back.tx_cdr_lane_id, 6u);
    EXPECT_EQ(back.cdr_instance, 200u);
    EXPECT_EQ(back.link_num, 201u);
    EXPECT_EQ(back.phy_link_num, 99u);
    EXPECT_EQ(back.power_mode, 3u);
    EXPECT_EQ(back.asic_id.rack_num, 240u);
}

// Each packed field comes back only within its bit width.
TEST(LinkIdentity, PackedFieldsKeepTheirWidth) {
    // Excess high bits are dropped, neither clamped nor carried into the next field: fiber 17 is
    // 0x11 and leaves 1, cxp 256 leaves 0 in its 8 bits. In that second row the lost cxp bit would
    // otherwise land on the lowest rx lane bit, where 0 is expected.
    const struct {
        uint32_t fiber, cxp, rx_lane, tx_lane;
        uint32_t want_fiber, want_cxp, want_rx, want_tx;
    } cases[] = {
        {17, 255, 15, 15, 1, 255, 15, 15},
        {15, 256, 16, 31, 15, 0, 0, 15},
        {0, 0x1ff, 0x12, 0x21, 0, 0xff, 2, 1},
    };
    for (const auto &c : cases) {
        fsdb_link_id l = sample_link(0);
        l.cxp_fiber_id = c.fiber;
        l.cxp_instance = c.cxp;
        l.rx_cdr_lane_id = c.rx_lane;
        l.tx_cdr_lane_id = c.tx_lane;
        gensc_fsdb_link_identity m;
        gensc_fsdb_link_identity_init(&m);
        fsdb_nexi_set_link_id(&m, &l);
        fsdb_link_id back = {};
        fsdb_nexi_get_link_id(&back, &m);
        EXPECT_EQ(back.cxp_fiber_id, c.want_fiber);
        EXPECT_EQ(back.cxp_instance, c.want_cxp);
        EXPECT_EQ(back.rx_cdr_lane_id, c.want_rx);
        EXPECT_EQ(back.tx_cdr_lane_id, c.want_tx);
    }
}

// 0x460622 lies between the accepted 0x460621 and 0x460626, so the rule is a list of types and not
// a range.
TEST(LinkIdentity, MuxAndRetimerFieldsOnlyForTheirCardTypes) {
    const struct {
        uint32_t pd_card_type;
        bool mux;
    } cases[] = {{0x460620, true}, {0x460621, true}, {0x460626, true}, {0x460622, false}, {0, false}, {27037, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pd_card_type);
        const fsdb_link_id l = sample_link(c.pd_card_type);
        gensc_fsdb_link_identity m;
        gensc_fsdb_link_identity_init(&m);
        fsdb_nexi_set_link_id(&m, &l);
        EXPECT_EQ(m.has.mux_en, c.mux);
        EXPECT_EQ(m.has.src_mux_inst, c.mux);
        EXPECT_EQ(m.has.con_rt_port, c.mux);
        EXPECT_EQ(m.has.mux_mode, c.mux);
        EXPECT_EQ(m.has.int_rt_en, c.mux);
        EXPECT_TRUE(m.has.power_mode);
        EXPECT_TRUE(m.has.cxp_cdr_info);
        if (c.mux) {
            EXPECT_EQ(m.mux_en, 1u);
            EXPECT_EQ(m.con_mux_link_num, 24u);
            EXPECT_EQ(m.mux_mode, 25u);
        }
        // The record's mux and retimer fields are left as they were.
        fsdb_link_id back = {};
        // 77 and 78 differ from the 21 and 25 that the sample puts into the message for mux card
        // types, so a getter that copied them would be noticed.
        back.src_mux_inst = 77;
        back.mux_mode = 78;
        fsdb_nexi_get_link_id(&back, &m);
        EXPECT_EQ(back.src_mux_inst, 77u);
        EXPECT_EQ(back.mux_mode, 78u);
    }
}

TEST(ReachMask, ThreeWordsOutFourIn) {
    gensc_s1_link_reach_mask m;
    gensc_s1_link_reach_mask_init(&m);
    fsdb_nexi_set_s1_link_reach_mask(&m, 1, 2, 3, 0xffffffffu);
    EXPECT_TRUE(m.has.fabid && m.has.link_mask0 && m.has.link_mask1 && m.has.link_mask2);
    EXPECT_FALSE(m.has.link_mask3);
    // Written straight into the field, so has.link_mask3 stays false. The getter must still
    // deliver the 4, because it reads the fourth word without asking for presence.
    m.link_mask3 = 4;
    fsdb_reach_mask r = {};
    fsdb_nexi_get_s1_link_reach_mask(&r, &m);
    EXPECT_EQ(r.fabid, 0xffffffffu);
    EXPECT_EQ(r.link_mask[0], 1u);
    EXPECT_EQ(r.link_mask[2], 3u);
    EXPECT_EQ(r.link_mask[3], 4u);
}

TEST(LinkStateFromMessage, CopiesStatesAndIdentitiesOnly) {
    gensc_fsdb_link_state_info m;
    gensc_fsdb_link_state_info_init(&m);
    m.admin_state = 2;
    m.oper_state = 4;
    m.error_state = 1;
    m.fia_isolate = 7;
    m.plane_num = 5;
    const fsdb_link_id this_end = sample_link(0), far_end = sample_link(0x460620);
    fsdb_nexi_set_link_id(&m.link_conn_info.this_link, &this_end);
    fsdb_nexi_set_link_id(&m.link_conn_info.neig_link, &far_end);

    // Set before the call to tell untouched fields from cleared ones: plane_num must stay 9
    // although the message says 5.
    fsdb_link_db l = {};
    l.valid = 1;
    l.plane_num = 9;
    l.history.count = 3;
    fsdb_get_link_info_from_resp(&l, &m);
    EXPECT_EQ(l.admin_state, 2u);
    EXPECT_EQ(l.oper_state, 4u);
    EXPECT_EQ(l.error_state, 1u);
    // The message carried 7; the record holds it as 1.
    EXPECT_EQ(l.fia_isolation, 1u);
    EXPECT_EQ(l.this_link.link_num, 201u);
    EXPECT_EQ(l.neig_link.link_pd_card_type, 0x460620u);
    EXPECT_EQ(l.valid, 1u);
    EXPECT_EQ(l.plane_num, 9u);
    EXPECT_EQ(l.history.count, 3u);
}

}  // namespace
