// Pending bits, ext maps, state setters, history rings and comparisons.
#include <gtest/gtest.h>

#include <ctime>

#include "fsdb_test_db.h"

namespace fsdb_test {
namespace {

using Pending = TestDb;

// Six additions go into five entries. The sixth lands on entry 0, and start moves to 1 so that it
// names the oldest one left.
TEST(History, RingKeepsTheFiveNewestOldestFirst) {
    fsdb_history h = {};
    for (uint32_t i = 1; i <= 6; ++i) fsdb_add_history(&h, FSDB_HISTORY_OPER, 0, i, 0);
    EXPECT_EQ(h.count, 5u);
    EXPECT_EQ(h.start, 1u);
    EXPECT_EQ(h.entry[0].oper_state, 6u);  // newest overwrote the oldest
    // Reading from start wraps round the array. The entries are visited as 1, 2, 3, 4, 0 and hold
    // 2 to 6; for k = 4 the index is (1 + 4) % 5 = 0, which holds 6.
    for (uint32_t k = 0; k < 5; ++k) EXPECT_EQ(h.entry[(h.start + k) % 5].oper_state, k + 2) << k;

    fsdb_add_history(&h, FSDB_HISTORY_OPER, 0, 7, 0);
    EXPECT_EQ(h.entry[1].oper_state, 7u);
    EXPECT_EQ(h.start, 2u);
    EXPECT_EQ(h.count, 5u);
}

TEST(History, StaleValuesAreMarkedNotValid) {
    fsdb_history h = {};
    fsdb_add_history(&h, FSDB_HISTORY_ADMIN | FSDB_HISTORY_OPER | FSDB_HISTORY_ERROR, 1, 2, 1);
    // Four more entries fill the ring without moving start, so the next addition overwrites entry
    // 0, the one that has all three values.
    for (int i = 0; i < 4; ++i) fsdb_add_history(&h, FSDB_HISTORY_ADMIN, 0, 0, 0);
    ASSERT_EQ(h.start, 0u);
    // The two 9s are passed without their flags and must not be stored. Readers of an entry
    // therefore have to check flags before using a state.
    fsdb_add_history(&h, FSDB_HISTORY_OPER, 9, 3, 9);  // lands on the flags-7 entry
    const fsdb_history_entry &e = h.entry[0];
    EXPECT_EQ(e.flags, FSDB_HISTORY_OPER);
    EXPECT_EQ(e.oper_state, 3u);
    EXPECT_EQ(e.admin_state, 1u);  // left behind, marked stale
    EXPECT_EQ(e.error_state, 1u);
    EXPECT_NEAR(static_cast<double>(e.time), static_cast<double>(time(nullptr)), 5.0);

    // An addition without flags and one without a history both do nothing. The byte comparison
    // covers start, count and every entry.
    const fsdb_history before = h;
    fsdb_add_history(&h, 0, 1, 1, 1);
    fsdb_add_history(nullptr, FSDB_HISTORY_OPER, 1, 1, 1);
    EXPECT_EQ(memcmp(&before, &h, sizeof h), 0);
}

TEST_F(Pending, AsicOperStateOnAFabricCard) {
    // Card type 3 is one whose ASIC state changes drive the reach bits; the line card test below
    // uses type 1.
    fsdb_card_db *c = add_card(1, 22, 3, 4, 8);
    add_pla(c);
    fsdb_asic_db &a3 = c->asic[3];
    // Bits 0 and 2 belong to other ASICs. Bringing up ASIC 3 adds bit 3, giving 0xd, and must keep
    // those two.
    c->reach_mask_pending = 0x5;
    // The values sit in high words and a high table entry, so clearing only the front of the table
    // would be noticed.
    c->asic_pla[3]->reach_table[1023].word[3] = 1;
    c->asic_pla[3]->all_reach[2] = 1;
    c->asic_pla[3]->uc_plane_state = FSDB_PLANE_STATE_UP;
    c->asic_pla[3]->mc_plane_state = FSDB_PLANE_STATE_UP;

    fsdb_set_asic_oper_state(&a3, FSDB_ASIC_OPER_UP, c);
    EXPECT_EQ(c->reach_mask_pending, 0xdu);
    EXPECT_EQ(a3.history.count, 1u);
    // The same state again: no history, no bit.
    c->reach_mask_pending = 0x5;
    fsdb_set_asic_oper_state(&a3, FSDB_ASIC_OPER_UP, c);
    EXPECT_EQ(c->reach_mask_pending, 0x5u);
    EXPECT_EQ(a3.history.count, 1u);

    // Going down removes bit 3 alone, 0xf to 0x7, since there is no reachability left to send for
    // that ASIC. Its masks are emptied and both plane states drop to down.
    c->reach_mask_pending = 0xf;
    fsdb_set_asic_oper_state(&a3, FSDB_ASIC_OPER_DOWN, c);
    EXPECT_EQ(c->reach_mask_pending, 0x7u);
    EXPECT_EQ(c->asic_pla[3]->reach_table[1023].word[3], 0u);
    EXPECT_EQ(c->asic_pla[3]->all_reach[2], 0u);
    EXPECT_EQ(c->asic_pla[3]->uc_plane_state, FSDB_PLANE_STATE_DN);
    EXPECT_EQ(c->asic_pla[3]->mc_plane_state, FSDB_PLANE_STATE_DN);
    EXPECT_EQ(a3.history.entry[1].flags, FSDB_HISTORY_OPER);
    EXPECT_EQ(a3.history.entry[1].oper_state, FSDB_ASIC_OPER_DOWN);

    // Plane states never computed stay 0 while the masks are cleared.
    fsdb_asic_db &a1 = c->asic[1];
    // The state is written directly so that the call below is a real change. Without it the setter
    // would see the same state and return without clearing the masks.
    a1.oper_state = FSDB_ASIC_OPER_UP;
    c->asic_pla[1]->all_reach[0] = 7;
    fsdb_set_asic_oper_state(&a1, FSDB_ASIC_OPER_DOWN, c);
    EXPECT_EQ(c->asic_pla[1]->all_reach[0], 0u);
    EXPECT_EQ(c->asic_pla[1]->uc_plane_state, 0u);
    EXPECT_EQ(c->asic_pla[1]->mc_plane_state, 0u);
}

TEST_F(Pending, AsicOperStateOnALineCardTouchesNoReachBits) {
    fsdb_card_db *c = add_card(1, 3, 1, 2, 8);
    fsdb_set_asic_oper_state(&c->asic[1], FSDB_ASIC_OPER_UP, c);
    EXPECT_EQ(c->reach_mask_pending, 0u);
    // The administrative and operational setters share the ASIC's one history ring, so this change
    // becomes the second entry. Repeating it adds none.
    fsdb_set_asic_admin_state(&c->asic[1], FSDB_ASIC_ADMIN_DOWN);
    EXPECT_EQ(c->asic[1].history.count, 2u);
    EXPECT_EQ(c->asic[1].history.entry[1].flags, FSDB_HISTORY_ADMIN);
    fsdb_set_asic_admin_state(&c->asic[1], FSDB_ASIC_ADMIN_DOWN);
    EXPECT_EQ(c->asic[1].history.count, 2u);
}

TEST_F(Pending, LinkDriverAndAggregatorBits) {
    fsdb_card_db *c = add_card(0, 1, 1, 1, 64);
    fsdb_asic_db &a = c->asic[0];
    // Link 5 is made not valid to separate the two setters: the driver bit is refused for it, the
    // aggregator bit is not.
    a.rx_links[5].valid = 0;
    fsdb_set_link_admin_pending(a.rx_links[5].this_link);
    EXPECT_FALSE(bit(a.rx_drv_update_pending, 5));
    fsdb_set_link_error_pending(a.rx_links[5].this_link);  // no validity test
    EXPECT_TRUE(bit(a.rx_agg_update_pending, 5));

    fsdb_set_link_admin_pending(a.tx_links[6].this_link);
    EXPECT_TRUE(bit(a.tx_drv_update_pending, 6));
    EXPECT_TRUE(empty(a.rx_drv_update_pending));
    // Receive bit 6 is set and cleared while transmit bit 6 is already pending. The transmit bit
    // has to survive, because each direction has its own driver map.
    fsdb_set_link_admin_pending(a.rx_links[6].this_link);
    fsdb_clear_link_admin_pending(a.rx_links[6].this_link);
    EXPECT_FALSE(bit(a.rx_drv_update_pending, 6));
    EXPECT_TRUE(bit(a.tx_drv_update_pending, 6));  // no link swap at the driver here

    fsdb_link_id odd = a.rx_links[7].this_link;
    // A link that is neither receive nor transmit has no map to go to, so both setters ignore it.
    odd.link_type = 0;
    fsdb_set_link_admin_pending(odd);
    fsdb_set_link_error_pending(odd);
    EXPECT_FALSE(bit(a.rx_drv_update_pending, 7) || bit(a.tx_drv_update_pending, 7));
    EXPECT_FALSE(bit(a.rx_agg_update_pending, 7) || bit(a.tx_agg_update_pending, 7));

    // Link 5 now has an aggregator bit in both directions, the receive one from the earlier error
    // call. Clearing by link number takes no direction and must remove both.
    fsdb_set_link_error_pending(a.tx_links[5].this_link);
    fsdb_clear_link_error_pending_with_link_num(&a, 5);
    EXPECT_TRUE(empty(a.rx_agg_update_pending));
    EXPECT_TRUE(empty(a.tx_agg_update_pending));

    // The ext maps take the bit whatever the link type.
    fsdb_set_ext_tx_link_op_state_map(a.rx_links[63].this_link);
    fsdb_set_ext_rx_link_op_state_map(a.tx_links[62].this_link);
    EXPECT_TRUE(bit(a.ext_tx_link_op_state, 63));
    EXPECT_TRUE(bit(a.ext_rx_link_op_state, 62));
    fsdb_clear_ext_tx_link_op_state_map(a.rx_links[63].this_link);
    fsdb_clear_ext_rx_link_op_state_map(a.tx_links[62].this_link);
    EXPECT_TRUE(empty(a.ext_tx_link_op_state));
    EXPECT_TRUE(empty(a.ext_rx_link_op_state));
}

TEST_F(Pending, PeerMaps) {
    // The record hangs under local rack 2 and is found by the far end's rack number, 241.
    fsdb_peer_rack_db *peer = add_peer(2, 241);
    fsdb_link_id far = {};
    far.asic_id = {1, 241, 32, 4, 7};
    // Slot 32, ASIC 7 and link 255 reach the upper end of the maps: link 255 is bit 63 of word 3.
    far.link_num = 255;
    fsdb_set_peer_ext_tx_link_op_state_map(2, far);
    fsdb_set_peer_ext_rx_link_op_state_map(2, far);
    EXPECT_TRUE(bit(peer->slot[32].asic[7].ext_tx_link_op_state, 255));
    EXPECT_TRUE(bit(peer->slot[32].asic[7].ext_rx_link_op_state, 255));
    fsdb_clear_peer_ext_tx_link_op_state_map(2, far);
    fsdb_clear_peer_ext_rx_link_op_state_map(2, far);
    EXPECT_TRUE(empty(peer->slot[32].asic[7].ext_tx_link_op_state));
    EXPECT_TRUE(empty(peer->slot[32].asic[7].ext_rx_link_op_state));

    // No peer record for that rack, or a far end outside the records: nothing.
    testing::internal::CaptureStderr();
    far.asic_id.rack_num = 242;
    fsdb_set_peer_ext_tx_link_op_state_map(2, far);
    far.asic_id.rack_num = 241;
    far.asic_id.slot_num = 33;
    fsdb_set_peer_ext_tx_link_op_state_map(2, far);
    // The slot goes back to a valid number so that link 256 is the only thing wrong with the next
    // call. The call after it also uses rack 9, for which there is no record at all.
    far.asic_id.slot_num = 0;
    far.link_num = 256;
    fsdb_set_peer_ext_rx_link_op_state_map(2, far);
    fsdb_set_peer_ext_rx_link_op_state_map(9, far);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("no peer record of rack 2 for far end 242/"), std::string::npos) << err;
    // Every map of the peer record is scanned, so a bit that a refused call had put under another
    // slot or ASIC would show up.
    for (const fsdb_peer_slot_map &s : peer->slot)
        for (const fsdb_peer_asic_map &m : s.asic)
            EXPECT_TRUE(empty(m.ext_tx_link_op_state) && empty(m.ext_rx_link_op_state));
}

TEST_F(Pending, AdminPendingMarksTheWholeCardForItsDriver) {
    fsdb_card_db *c = add_card(0, 21, 3, 2, 16);
    c->asic[1].rx_links[4].valid = 0;
    // This is the only link with a CXP; the others have FSDB_CXP_NONE. All valid ones must be
    // marked all the same.
    c->asic[1].rx_links[5].this_link.cxp_instance = 3;
    c->plane_mode = 1;
    fsdb_set_admin_pending(c);
    EXPECT_EQ(c->card_admin_pending, 1u);
    // Two ASICs give one bit each, 0x3. The reach mask gets the same bits because card type 3
    // takes part in reachability.
    EXPECT_EQ(c->asic_admin_pending, 0x3u);
    EXPECT_EQ(c->reach_mask_pending, 0x3u);
    // The platform merges links with a valid CXP: every valid receive link.
    EXPECT_EQ(c->asic[1].rx_drv_update_pending.word[0], 0xffefu);
    EXPECT_EQ(c->asic[1].rx_links[5].admin_pending, 1u);
    EXPECT_EQ(c->asic[1].rx_links[4].admin_pending, 0u);
    EXPECT_TRUE(empty(c->asic[0].tx_drv_update_pending));

    fsdb_card_db *absent = add_card(0, 2, 1, 1, 4);
    // A card that is not present is skipped as a whole, although its ASIC and links are still
    // marked valid.
    absent->valid = 0;
    fsdb_set_admin_pending(absent);
    EXPECT_EQ(absent->card_admin_pending, 0u);
    EXPECT_TRUE(empty(absent->asic[0].rx_drv_update_pending));
    fsdb_card_db *line = add_card(0, 3, 1, 1, 4);
    fsdb_set_admin_pending(line);
    EXPECT_EQ(line->reach_mask_pending, 0u);
}

TEST_F(Pending, ErrorPendingReachesTheFarEndTransmitMap) {
    fsdb_card_db *lc = add_card(4, 1, 1, 1, 8);
    fsdb_card_db *fc = add_card(4, 21, 3, 1, 8);
    // Receive link 2 faces a valid transmit link and link 3 one that is not valid. The remaining
    // links have no neighbour pointer, which the walk has to tolerate.
    lc->asic[0].rx_links[2].nei_link_p = &fc->asic[0].tx_links[6];
    lc->asic[0].rx_links[3].nei_link_p = &fc->asic[0].tx_links[7];
    fc->asic[0].tx_links[7].valid = 0;
    lc->asic[0].rx_links[1].valid = 0;
    fsdb_set_error_pending(lc);
    // Of eight links only link 1 is missing, since it is not valid itself. Link 3 keeps its own
    // bit: a far end that is not valid holds back only the far bit.
    EXPECT_EQ(lc->asic[0].rx_agg_update_pending.word[0], 0xfdu);
    EXPECT_TRUE(empty(lc->asic[0].tx_agg_update_pending));
    EXPECT_EQ(fc->asic[0].tx_agg_update_pending.word[0], 1u << 6);
}

TEST_F(Pending, BundlePortBitsByCardType) {
    // The types with a fixed set of ports get one bit per port: 16 for type 4, 32 for type 5, 48
    // for type 27 and 13 for type 26. Types 1 and 3 leave the earlier 0xabc as it was.
    const struct {
        uint32_t card_type;
        uint64_t bits;
    } cases[] = {{4, 0xffff}, {5, 0xffffffff}, {27, 0xffffffffffff}, {26, 0x1fff}, {1, 0xabc}, {3, 0xabc}};
    for (const auto &k : cases) {
        fsdb_card_db c = {};
        c.card_type = k.card_type;
        c.agg_bport_update_pending = 0xabc;
        fsdb_set_agg_bport_update_pending(&c);
        EXPECT_EQ(c.agg_bport_update_pending, k.bits) << k.card_type;
    }
}

TEST_F(Pending, PlaneAdminPendingClearedInEverySlot) {
    fsdb_rack_db *r = add_rack(6);
    // No card was added, so this also shows that the clearing does not depend on a card being
    // present.
    for (fsdb_card_db &c : r->card) c.plane_admin_pending = 0x3f;
    // Plane 2 is bit 2, which turns 0x3f into 0x3b. Plane 40 and rack 7, which has no record, must
    // change nothing.
    fsdb_clear_plane_admin_pending(6, 2);
    fsdb_clear_plane_admin_pending(6, 40);
    fsdb_clear_plane_admin_pending(7, 0);
    for (const fsdb_card_db &c : r->card) EXPECT_EQ(c.plane_admin_pending, 0x3bu);
}

TEST_F(Pending, LinkStateSetters) {
    fsdb_card_db *c = add_card(0, 1, 1, 1, 8);
    fsdb_asic_db &a = c->asic[0];
    fsdb_link_db &rx = a.rx_links[3];
    // The link starts as unknown, so coming up has to clear that bit as well as set the up bit;
    // the two maps must not both claim it.
    a.rx_oper_unknown_map.word[0] = 1u << 3;
    fsdb_set_link_oper_error_state(&rx, 3, &a, FSDB_LINK_OPER_UP, 0);
    EXPECT_TRUE(bit(a.rx_oper_up_map, 3));
    EXPECT_FALSE(bit(a.rx_oper_unknown_map, 3));
    EXPECT_EQ(rx.history.count, 1u);
    EXPECT_EQ(rx.history.entry[0].flags, FSDB_HISTORY_OPER);

    // Both states change in one call and share one history entry with both flags. The identical
    // call that follows adds nothing.
    fsdb_set_link_oper_error_state(&rx, 3, &a, FSDB_LINK_OPER_DN, FSDB_LINK_ERROR_SHUT);
    EXPECT_FALSE(bit(a.rx_oper_up_map, 3));
    EXPECT_EQ(rx.history.entry[1].flags, FSDB_HISTORY_OPER | FSDB_HISTORY_ERROR);
    fsdb_set_link_oper_error_state(&rx, 3, &a, FSDB_LINK_OPER_DN, FSDB_LINK_ERROR_SHUT);
    EXPECT_EQ(rx.history.count, 2u);

    // A transmit end keeps the ASIC's receive maps.
    fsdb_set_link_oper_error_state(&a.tx_links[4], 4, &a, FSDB_LINK_OPER_UP, 0);
    EXPECT_FALSE(bit(a.rx_oper_up_map, 4));

    // With a last argument of 0 the state changes but the count stays at 2. With 1, the next
    // change becomes the third entry.
    fsdb_set_link_admin_state(&rx, FSDB_LINK_ADMIN_DOWN, 0);
    EXPECT_EQ(rx.admin_state, FSDB_LINK_ADMIN_DOWN);
    EXPECT_EQ(rx.history.count, 2u);
    fsdb_set_link_admin_state(&rx, FSDB_LINK_ADMIN_MAINTENANCE, 1);
    EXPECT_EQ(rx.history.count, 3u);
    const fsdb_history_entry &e = rx.history.entry[2];
    EXPECT_EQ(e.flags, FSDB_HISTORY_ADMIN);
    EXPECT_EQ(e.admin_state, FSDB_LINK_ADMIN_MAINTENANCE);
}

// Each case starts from two equal copies and changes one or both. Where two things differ, the
// code returned shows which is tested first: with admin and error both changed the answer is 1892,
// not 1893.
TEST(CompareLinks, CodesInTableOrder) {
    fsdb_link_db db = {};
    db.valid = 1;
    db.admin_state = 1;
    db.this_link.link_num = 4;
    db.neig_link.link_num = 9;
    const struct {
        const char *what;
        void (*change)(fsdb_link_db &rcvd, fsdb_link_db &stored);
        uint32_t code;
    } cases[] = {
        {"equal", [](fsdb_link_db &, fsdb_link_db &) {}, 0},
        {"stored not valid", [](fsdb_link_db &, fsdb_link_db &s) { s.valid = 0; }, 1891},
        {"admin",
         [](fsdb_link_db &r, fsdb_link_db &) {
             r.admin_state = 0;
             r.error_state = 1;
         },
         1892},
        {"error",
         [](fsdb_link_db &r, fsdb_link_db &) {
             r.error_state = 1;
             r.fia_isolation = 1;
         },
         1893},
        {"fia",
         [](fsdb_link_db &r, fsdb_link_db &) {
             r.fia_isolation = 1;
             r.this_link.link_num = 5;
         },
         1894},
        {"this cxp fibre", [](fsdb_link_db &r, fsdb_link_db &) { r.this_link.cxp_fiber_id = 2; }, 1896},
        {"this asic type", [](fsdb_link_db &r, fsdb_link_db &) { r.this_link.asic_id.asic_type = 2; }, 1896},
        {"neig stage", [](fsdb_link_db &r, fsdb_link_db &) { r.neig_link.link_stage = 2; }, 1899},
        {"neig tx lane", [](fsdb_link_db &r, fsdb_link_db &) { r.neig_link.tx_cdr_lane_id = 2; }, 1899},
        {"oper only", [](fsdb_link_db &r, fsdb_link_db &) { r.oper_state = 3; }, 0},
        {"not compared",
         [](fsdb_link_db &r, fsdb_link_db &) {
             r.this_link.phy_link_num = 8;
             r.this_link.power_mode = 1;
             r.neig_link.mux_mode = 3;
             r.neig_link.link_pd_card_type = 6;
             r.this_link.major_hw_version = 2;
         },
         0},
    };
    for (const auto &k : cases) {
        fsdb_link_db rcvd = db, stored = db;
        k.change(rcvd, stored);
        EXPECT_EQ(fsdb_is_compare_link_info(&rcvd, &stored), k.code) << k.what;
    }
}

// Only a stored state of 4 followed by 1 or 2 in a valid update gives 1874. Staying at 4, moving
// to 0 or starting from 2 gives 0.
TEST(CompareLinks, LeavingErrorRecovery) {
    const struct {
        uint32_t stored, updated;
        uint8_t valid;
        uint32_t code;
    } cases[] = {{4, 1, 1, 1874}, {4, 2, 1, 1874}, {4, 4, 1, 0}, {4, 0, 1, 0}, {4, 1, 0, 0}, {2, 1, 1, 0}};
    for (const auto &k : cases) {
        // The stored record is left not valid in every case, so only the update's valid flag
        // matters.
        fsdb_link_db s = {}, u = {};
        s.oper_state = k.stored;
        u.oper_state = k.updated;
        u.valid = k.valid;
        EXPECT_EQ(fsdb_is_link_error_recovery(&s, &u), k.code) << k.stored << "->" << k.updated;
    }
}

}  // namespace
}  // namespace fsdb_test
