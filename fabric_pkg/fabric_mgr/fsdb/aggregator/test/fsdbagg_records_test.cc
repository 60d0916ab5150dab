// Rack and card records, the admin configuration they are seeded from,
// their removal, and the plane configuration and plane maps.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "fabric_test_memory.h"
#include "fsdbagg_fixture.h"

namespace {

// ---- racks ----

TEST_F(Records, RackAdd) {
    // The rows run in order on one router. With the type unset it follows from the rack number: 0
    // and 239 become LCC, 240 and 254 FCC. A type the caller gives is stored as it is, and a
    // refused state returns 70 but still leaves a record behind.
    struct Case {
        uint32_t rack, state, type;
        int rc;
        uint32_t want_type, want_state;
    } cases[] = {
        {0, 1, FSDBAGG_RACK_TYPE_UNSET, 0, FSDB_RACK_KIND_LCC, 1},
        {239, 4, FSDBAGG_RACK_TYPE_UNSET, 0, FSDB_RACK_KIND_LCC, 4},
        {240, 1, FSDBAGG_RACK_TYPE_UNSET, 0, FSDB_RACK_KIND_FCC, 1},
        {254, 1, FSDBAGG_RACK_TYPE_UNSET, 0, FSDB_RACK_KIND_FCC, 1},
        {7, 2, 1, 0, 1, 2},                                                                   // the caller's type
        {5, FSDBAGG_RACK_STATE_REFUSED, FSDBAGG_RACK_TYPE_UNSET, 70, FSDB_RACK_KIND_LCC, 0},  // created, state kept
    };
    // Counts the records expected so far. It grows for each row, the refused one included, since
    // that rack is created too.
    uint32_t n = 0;
    for (const Case &c : cases) {
        EXPECT_EQ(fsdbagg_add_rack(c.rack, c.state, c.type), c.rc) << c.rack;
        fsdb_rack_db *r = fsdbagg_rack(c.rack);
        ASSERT_NE(r, nullptr) << c.rack;
        EXPECT_EQ(r->rack_type, c.want_type) << c.rack;
        EXPECT_EQ(r->cm_state, c.want_state) << c.rack;
        EXPECT_EQ(r->client, nullptr);
        EXPECT_EQ(router().num_racks, ++n);
    }
    // An update keeps the record and its count.
    fsdb_rack_db *before = fsdbagg_rack(0);
    // Callers may hold a pointer to the record across an update, so the same address must come
    // back and the count must not move.
    EXPECT_EQ(fsdbagg_add_rack(0, 3, FSDBAGG_RACK_TYPE_UNSET), 0);
    EXPECT_EQ(fsdbagg_rack(0), before);
    EXPECT_EQ(before->cm_state, 3u);
    EXPECT_EQ(router().num_racks, n);
    // 254 was accepted above, so this pins the upper bound of the rack numbers.
    EXPECT_EQ(fsdbagg_add_rack(255, 1, FSDBAGG_RACK_TYPE_UNSET), FSDBAGG_ERR_NO_RACK);
}

// A rack record is large (33 cards of 8 ASICs of 512 links); only the parts of
// the cards and ASICs present may be made resident, not the whole of it.
TEST_F(Records, ARackTakesMemoryForTheAsicsItHolds) {
    const auto anon_kib = fabric_test::rss_anon_kib;
    // Both limits are differences from this reading, so it is taken before the first rack exists.
    // A reading of 0 would make them meaningless, which is why the test stops there.
    const long before = anon_kib();
    ASSERT_GT(before, 0);
    for (uint32_t rack : {0u, 1u, 2u, 240u}) ASSERT_EQ(fsdbagg_add_rack(rack, 1, FSDBAGG_RACK_TYPE_UNSET), 0);
    // Taken before the card is created, so that the card's own growth can be separated from that
    // of the racks below. The limit of 8 * 1024 KiB allows 2 MiB for each of the four racks.
    const long racks = anon_kib() - before;
    EXPECT_LT(racks, 8 * 1024) << "four empty racks took " << racks << " KiB";
    ASSERT_EQ(fsdbagg_create_card_db_for_card_type(3, 0, 21, 3, 27037), 0);
    const long card = anon_kib() - before - racks;
    EXPECT_LT(card, 3 * 1024) << "a card of three ASICs took " << card << " KiB";
}

TEST_F(Records, RackFields) {
    // Longer than the serial field holds: of the 40 characters the first 31 are kept. Reading the
    // field back as a string also shows that it is terminated.
    const std::string longer(40, 'S');
    EXPECT_EQ(fsdbagg_db_add_and_update_rack(3, 9, longer.c_str(), 1, FSDBAGG_RACK_TYPE_UNSET), 0);
    fsdb_rack_db *r = fsdbagg_rack(3);
    EXPECT_EQ(std::string(r->serial), longer.substr(0, 31));
    EXPECT_EQ(r->chassis_num, 9u);
    EXPECT_EQ(fsdbagg_cm_lost_rack(3, 11, "OTHER", 6), 0);
    EXPECT_EQ(r->cm_state, 6u);
    EXPECT_EQ(r->chassis_num, 9u);  // a lost rack keeps chassis and serial
    EXPECT_EQ(std::string(r->serial), longer.substr(0, 31));
    // Rack 4 was not added. Each setter must report that instead of creating the record, which the
    // lookup after the loop confirms.
    for (int rc : {fsdbagg_set_cm_rack_state(4, 1), fsdbagg_set_rack_chassis_num(4, 1),
                   fsdbagg_set_rack_serial_num(4, "X"), fsdbagg_cm_lost_rack(4, 0, "", 1)})
        EXPECT_EQ(rc, FSDBAGG_ERR_SET_NO_RACK);
    EXPECT_EQ(fsdbagg_rack(4), nullptr);
}

// What was configured while a rack was absent takes effect when it comes.
TEST_F(Records, AdminConfigurationSeedsNewRacksAndCards) {
    // Written before the rack is added, because the test is about add_rack picking it up from
    // here.
    fsdbagg_slot_admin_cfg &cfg = fsdbagg_admin_config[3][21];
    // A link takes two bits, so a 64-bit word covers 32 links. Link 5 is in word 0 at bit 10; link
    // 255 = 7 * 32 + 31 is in word 7 at bit 62.
    cfg.asic[1].link_admin[0] |= uint64_t{FSDB_LINK_ADMIN_MAINTENANCE} << (5 * 2);
    cfg.asic[1].link_admin[7] |= uint64_t{FSDB_LINK_ADMIN_DOWN} << 62;  // link 255
    cfg.asic[1].asic_admin = FSDB_ASIC_ADMIN_DOWN;
    // One bit for each bundle port, here ports 3 and 47.
    cfg.cxp_admin = (1ull << 3) | (1ull << 47);
    cfg.card_admin = 1;
    // Adding the rack is enough to seed its card, ASIC and link records, although no card has been
    // created in slot 21 yet.
    fsdb_rack_db *r = add_rack(3);
    const fsdb_card_db &c = r->card[21];
    const fsdb_asic_db &a = c.asic[1];
    // The configuration has one state for a link number, and it goes to both the receive and the
    // transmit record.
    for (const fsdb_link_db *l : {&a.rx_links[5], &a.tx_links[5]}) {
        EXPECT_EQ(l->admin_state, FSDB_LINK_ADMIN_MAINTENANCE);
        EXPECT_EQ(l->history.count, 1u);  // the change is in the link's history
    }
    EXPECT_EQ(a.rx_links[255].admin_state, FSDB_LINK_ADMIN_DOWN);
    EXPECT_EQ(a.tx_links[255].admin_state, FSDB_LINK_ADMIN_DOWN);
    // Link 4 was not configured, so it keeps the default state, and its empty history shows that
    // seeding logs changes only.
    EXPECT_EQ(a.rx_links[4].admin_state, FSDB_LINK_ADMIN_UP);
    EXPECT_EQ(a.tx_links[4].history.count, 0u);
    EXPECT_EQ(a.admin_state, FSDB_ASIC_ADMIN_DOWN);
    EXPECT_EQ(c.admin_state, 1u);
    EXPECT_EQ(c.cxp_admin_state, cfg.cxp_admin);
    for (const fsdb_card_db &any : r->card) EXPECT_EQ(any.stby_update_needed, 1u);

    // A card created later takes the bundle-port admin states too.
    ASSERT_EQ(fsdbagg_create_card_db_for_card_type(3, 3, 21, 0, 27037), 0);
    for (uint32_t i = 0; i < FSDB_MAX_CXP; i++) EXPECT_EQ(c.cxp[i].admin_state, i == 3 || i == 47 ? 1u : 0u) << i;
}

// ---- cards ----

TEST_F(Records, FabricCardWithAsics) {
    add_rack(0);
    // The rack has to exist first, since card records are part of the rack record. Slot 22 is the
    // second fabric-card slot counted from 21, hence plane 1 below.
    fsdb_card_db *c = add_card(0, 22, 3, 3);
    EXPECT_TRUE(c->valid);
    EXPECT_TRUE(c->agg_sync);
    EXPECT_EQ(c->num_asics, 3u);
    EXPECT_EQ(c->plane_num, 1u);
    EXPECT_EQ(c->plane_mode, FSDBAGG_PLANE_MODE_SC);
    EXPECT_EQ(c->pd_card_type, 27037u);
    for (uint32_t i = 0; i < 3; i++) {
        const fsdb_asic_id &id = c->asic[i].asic_id;
        EXPECT_EQ(id.rack_type, 0u);
        EXPECT_EQ(id.rack_num, 0u);
        EXPECT_EQ(id.slot_num, 22u);
        EXPECT_EQ(id.asic_type, 2u);
        EXPECT_EQ(id.asic_instance, i);
        // Word 3 and link 200 are samples well past the first word, to show that the whole ASIC
        // record was initialised and not just its start.
        EXPECT_EQ(c->asic[i].rx_oper_up_map.word[3], ~0ull);
        EXPECT_EQ(c->asic[i].rx_links[200].this_link.link_pd_card_type, 27037u);
        EXPECT_EQ(c->asic[i].tx_links[200].this_link.phy_link_num, 200u);
        EXPECT_NE(c->asic_pla[i], nullptr);
    }
    EXPECT_EQ(c->asic_pla[3], nullptr);
    EXPECT_EQ(c->asic[3].tx_links[200].this_link.phy_link_num, 0u);  // an ASIC the card does not have

    // Re-created with fewer ASICs: the records it keeps are reused, the others go.
    fsdb_asic_pla *first = c->asic_pla[0];
    // Created again without a removal in between, going from three ASICs to two. The connectivity
    // record of ASIC 0 must keep its address, while that of ASIC 2 is dropped.
    ASSERT_EQ(fsdbagg_create_card_db_for_card_type(3, 0, 22, 2, 27037), 0);
    EXPECT_EQ(c->asic_pla[0], first);
    EXPECT_EQ(c->asic_pla[2], nullptr);

    // Counts and slots that do not fit the record change nothing.
    EXPECT_EQ(fsdbagg_create_card_db_for_card_type(3, 0, 22, 9, 27037), FSDBAGG_ERR_CARD_TYPE);
    EXPECT_EQ(c->num_asics, 2u);
    EXPECT_EQ(fsdbagg_create_card_db_for_card_type(3, 0, 33, 1, 27037), FSDBAGG_ERR_CARD_TYPE);
    EXPECT_EQ(fsdbagg_create_card_db_for_card_type(3, 9, 22, 1, 27037), FSDBAGG_ERR_NO_RACK);
}

TEST_F(Records, CardPlanes) {
    add_rack(0);
    add_rack(240);
    // The pair names a rack and a logical slot. Logical slot 1 of rack 0 is physical slot 22 (21 +
    // 1), so a stage-2 card there belongs to plane 3, not to plane 1 as a type 3 card in that slot
    // would.
    fsdbagg_plane_config[3].pair[1] = {0, 1};
    fsdbagg_plane_config[3].mode = FSDBAGG_PLANE_MODE_MC;
    struct Case {
        uint32_t rack, slot, type;
        uint32_t plane, mode;
        uint8_t pla_update, num_planes;
    } cases[] = {
        {0, 21, 3, 0, FSDBAGG_PLANE_MODE_SC, 0, 0}, {0, 26, 4, 5, FSDBAGG_PLANE_MODE_SC, 0, 0},
        {0, 22, 5, 3, FSDBAGG_PLANE_MODE_MC, 1, 0},  // stage 2: the plane whose instance it is
        {0, 5, 3, FSDBAGG_NO_PLANE, 0, 0, 0},        // no fabric-card slot: no plane, nothing read past the records
        {0, 2, 27, FSDBAGG_NO_PLANE, 0, 1, 6},       // a stage-2 cluster card no plane holds
        {240, 1, 5, FSDBAGG_NO_PLANE, 0, 0, 0},      // the slot maps to no logical slot in a fabric-card chassis
    };
    // Each row uses a slot of its own, so no row depends on what an earlier one left behind.
    for (const Case &k : cases) {
        ASSERT_EQ(fsdbagg_create_card_db_for_card_type(k.type, k.rack, k.slot, 1, 27037), 0);
        const fsdb_card_db &c = fsdbagg_rack(k.rack)->card[k.slot];
        EXPECT_EQ(c.plane_num, k.plane) << k.rack << "/" << k.slot;
        EXPECT_EQ(c.plane_mode, k.mode) << k.rack << "/" << k.slot;
        EXPECT_EQ(c.asic_pla_update_required, k.pla_update) << k.rack << "/" << k.slot;
        EXPECT_EQ(c.num_planes, k.num_planes) << k.rack << "/" << k.slot;
    }
}

// Removing a fabric card unhooks its links from their far ends in another
// rack, marks those ends for their driver and flags the plane's cards.
TEST_F(Records, RemovingAFabricCardUnhooksItsFarEnds) {
    add_rack(0);
    add_rack(240);
    add_card(0, 21, 3, 3);
    fsdb_card_db *lc = add_card(0, 1, 6, 1);
    fsdb_card_db *far = add_card(240, 0, 5, 1);
    // Joins links 0 and 3 of ASIC 2 on card 0/21 to the same link numbers of ASIC 0 on card 240/0.
    // Both cards must exist by now, as both ends are written.
    for (uint32_t k : {0u, 3u}) wire(0, 21, 2, 240, 0, 0, k);
    router().ip_known = router().role_established = router().role_active = 1;

    EXPECT_EQ(fsdbagg_remove_card_db(0, 21), 0u);
    // The card is a part of the rack record, so it can still be read after its removal; it is
    // marked invalid and keeps its slot number.
    const fsdb_card_db &c = fsdbagg_rack(0)->card[21];
    EXPECT_FALSE(c.valid);
    EXPECT_FALSE(c.agg_sync);
    EXPECT_EQ(c.card_type, 0u);
    EXPECT_EQ(c.num_asics, 0u);
    EXPECT_EQ(c.slot_num, 21u);
    for (fsdb_asic_pla *p : c.asic_pla) EXPECT_EQ(p, nullptr);
    EXPECT_FALSE(c.asic[2].rx_links[3].valid);
    // The removed card's own links forget their neighbour, rack number included. The far ends
    // checked below differ: they lose the stage and the cable details but keep the slot and link
    // number.
    EXPECT_EQ(c.asic[2].rx_links[3].neig_link.link_stage, 0u);
    EXPECT_EQ(c.asic[2].rx_links[3].neig_link.asic_id.rack_num, 0u);
    EXPECT_EQ(c.asic[2].rx_links[3].neig_link.cxp_instance, FSDB_CXP_NONE);

    const fsdb_asic_db &fa = far->asic[0];
    for (uint32_t k : {0u, 3u}) {
        for (const fsdb_link_db *l : {&fa.rx_links[k], &fa.tx_links[k]}) {
            const fsdb_link_id &n = l->neig_link;
            EXPECT_EQ(n.link_stage, 0u) << k;
            EXPECT_EQ(n.cxp_instance, FSDB_CXP_NONE);
            EXPECT_EQ(n.cxp_fiber_id, 15u);
            EXPECT_EQ(n.cdr_instance, 255u);
            EXPECT_EQ(n.rx_cdr_lane_id, 15u);
            EXPECT_EQ(n.tx_cdr_lane_id, 15u);
            EXPECT_EQ(n.asic_id.slot_num, 21u);  // the rest of the identity stays
            EXPECT_EQ(n.link_num, k);
        }
        EXPECT_TRUE((fa.rx_drv_update_pending.word[0] >> k) & 1u) << k;
        EXPECT_TRUE((fa.tx_drv_update_pending.word[0] >> k) & 1u) << k;
    }
    // Bits 0 and 3 make 1 + 8 = 9, so exactly the two wired links are marked for the driver and no
    // neighbouring one.
    EXPECT_EQ(fa.rx_drv_update_pending.word[0], 0x9u);
    EXPECT_TRUE(lc->update_required);    // line cards take every plane
    EXPECT_FALSE(far->update_required);  // a fabric card of no plane
}

TEST_F(Records, AFarEndThatIsGoneIsReported) {
    add_rack(0);
    add_card(0, 21, 3, 1);
    fsdb_link_db &l = fsdbagg_rack(0)->card[21].asic[0].tx_links[2];
    // Points a single link at a rack without a record, so the removal cannot find that far end.
    l.neig_link.asic_id.rack_num = 240;  // no such rack
    // The error does not stop the removal: the card is invalid afterwards all the same. Callers
    // must not read a nonzero result as a card still present.
    EXPECT_EQ(fsdbagg_remove_card_db(0, 21), static_cast<uint32_t>(fsdb_err_invalid_link));
    EXPECT_FALSE(fsdbagg_rack(0)->card[21].valid);
    EXPECT_EQ(fsdbagg_remove_card_db(9, 1), static_cast<uint32_t>(FSDBAGG_ERR_NO_RACK));
}

// A rack goes with all its cards: nothing of it stays attached to other racks.
TEST_F(Records, RemovingARackRemovesItsCards) {
    add_rack(0);
    add_rack(240);
    add_card(0, 21, 3, 3);
    add_card(0, 22, 3, 3);
    fsdb_card_db *far = add_card(240, 1, 5, 1);
    // Wires the second of the two cards, so the check on the far end shows that removing the rack
    // goes on past its first card.
    wire(0, 22, 1, 240, 1, 0, 2);
    fsdbagg_update_peer_rack_conn_state(240, FSDBAGG_CONN_STATE_UP, 0);
    ASSERT_EQ(fsdbagg_rack(240)->conn_map[0], 1ull);

    EXPECT_EQ(fsdbagg_cm_remove_rack(0, 1), 0);
    EXPECT_EQ(fsdbagg_rack(0), nullptr);
    EXPECT_EQ(router().num_racks, 1u);
    EXPECT_EQ(far->asic[0].rx_links[2].neig_link.link_stage, 0u);
    // The peer's connection bit for rack 0 has to go with the rack, or rack 240 would still count
    // it as connected.
    EXPECT_EQ(fsdbagg_rack(240)->conn_map[0], 0ull);
    EXPECT_EQ(fsdbagg_cm_remove_rack(0, 1), FSDBAGG_ERR_NO_RACK);
}

// Card-manager card events on one card, by state, for a rack that exists.
TEST_F(Records, CardEventsByState) {
    add_rack(0);
    // As the rows show, states 3, 5, 6 and 19 create an absent card; 0, 10 and 20 leave an absent
    // card absent; 1, 2, 4, 7, 9, 15 and 18 remove a present one and set cm_removing. State 1 on
    // an absent card does not set it.
    enum Before { kAbsent, kPresent };
    struct Case {
        uint32_t state;
        Before before;
        bool after;
        uint32_t removing;
    } cases[] = {
        {0, kAbsent, false, 0},  {0, kPresent, true, 0},   {3, kAbsent, true, 0},    {5, kAbsent, true, 0},
        {6, kAbsent, true, 0},   {19, kAbsent, true, 0},   {5, kPresent, true, 0},   {8, kPresent, true, 0},
        {10, kAbsent, false, 0}, {20, kAbsent, false, 0},  {20, kPresent, true, 0},  {31, kPresent, true, 0},
        {1, kPresent, false, 1}, {2, kPresent, false, 1},  {4, kPresent, false, 1},  {7, kPresent, false, 1},
        {9, kPresent, false, 1}, {15, kPresent, false, 1}, {18, kPresent, false, 1}, {1, kAbsent, false, 0},
    };
    fsdb_card_db &c = fsdbagg_rack(0)->card[1];
    for (const Case &k : cases) {
        // Brings the slot back to absent whatever the previous row left. cm_removing is cleared by
        // hand so that a 1 found later can come only from this row's event.
        fsdbagg_remove_card_db(0, 1);
        c.cm_removing = 0;
        if (k.before == kPresent) {
            // State 3 is one of the creating states, so this puts the card in place through the
            // same event path.
            ASSERT_EQ(fsdbagg_cm_add_and_update_card(0, 1, CM_CARD_TYPE_LC, 3, "", 27000, 2, 1), 0);
            c.card_type = 99;  // a creation would write the board's type
        }
        // The call returns 0 for every row, also where the state changes nothing, so the outcome
        // has to be read from the record.
        EXPECT_EQ(fsdbagg_cm_add_and_update_card(0, 1, CM_CARD_TYPE_LC, k.state, "", 27000, 2, 1), 0) << k.state;
        EXPECT_EQ(c.valid != 0, k.after) << k.state;
        EXPECT_EQ(c.cm_removing, k.removing) << k.state;
        // A present card is updated, never created again.
        if (k.after) {
            EXPECT_EQ(c.card_type, k.before == kPresent ? 99u : 6u) << k.state;
        }
    }
}

TEST_F(Records, CardEventsRefused) {
    add_rack(0);
    add_rack(240);
    struct Case {
        uint32_t rack, slot, cm_type, pd;
        int rc;
    } cases[] = {
        {0, 1, CM_CARD_TYPE_LC, 27000, 0},
        {0, 21, CM_CARD_TYPE_FC, 27037, 0},
        {0, 17, CM_CARD_TYPE_LC, 27000, FSDBAGG_ERR_CARD_TYPE},   // not a line-card slot
        {0, 5, CM_CARD_TYPE_FC, 27037, FSDBAGG_ERR_CARD_TYPE},    // not a fabric-card slot
        {0, 23, CM_CARD_TYPE_FC, 12345, FSDBAGG_ERR_CARD_TYPE},   // unknown board
        {0, 27, CM_CARD_TYPE_RP, 0, FSDBAGG_ERR_CARD_TYPE},       // route processors have no record
        {240, 0, CM_CARD_TYPE_FC, 27037, FSDBAGG_ERR_CARD_TYPE},  // no fabric-card chassis slots here
        {0, 40, CM_CARD_TYPE_LC, 27000, FSDBAGG_ERR_CARD_TYPE},
        {9, 1, CM_CARD_TYPE_LC, 27000, FSDBAGG_ERR_NO_RACK},
    };
    for (const Case &k : cases) {
        EXPECT_EQ(fsdbagg_cm_add_and_update_card(k.rack, k.slot, k.cm_type, 5, "", k.pd, 1, 0), k.rc)
            << k.rack << "/" << k.slot;
        // Rack 9 has no record and slot 40 is beyond the card array, so neither can be looked at
        // here.
        if (k.rc != 0 && k.rack != 9 && k.slot < FSDB_MAX_SLOTS) {
            EXPECT_FALSE(fsdbagg_rack(k.rack)->card[k.slot].valid);
        }
    }
    // A card event for an unknown rack must not create that rack.
    EXPECT_EQ(fsdbagg_rack(9), nullptr);
    EXPECT_EQ(router().num_racks, 2u);
}

// A present line card whose software state went down is removed by its next add event.
TEST_F(Records, LineCardSoftwareDown) {
    add_rack(0);
    ASSERT_EQ(fsdbagg_cm_add_and_update_card(0, 2, CM_CARD_TYPE_LC, 3, "", 27044, 1, 3), 0);
    fsdb_card_db &c = fsdbagg_rack(0)->card[2];
    ASSERT_TRUE(c.valid);
    // Set directly in the record, since it is the stored state that matters here. State 5 in the
    // next event would otherwise keep a present card, as CardEventsByState shows.
    c.cm_card_state = 8;
    EXPECT_EQ(fsdbagg_cm_add_and_update_card(0, 2, CM_CARD_TYPE_LC, 5, "", 27044, 1, 3), 0);
    EXPECT_FALSE(c.valid);
}

TEST_F(Records, ClusterSystem) {
    // Must be set before the rack is added: the links' initial neighbours depend on it. In a
    // cluster the receive links start with far rack 255, while the transmit links start with 0.
    fsdbagg_test::cluster = 1;
    fsdb_rack_db *r = add_rack(0);
    EXPECT_EQ(r->card[4].asic[7].rx_links[255].neig_link.asic_id.rack_num, 255u);
    EXPECT_EQ(r->card[4].asic[7].tx_links[255].neig_link.asic_id.rack_num, 0u);
    // Cards come from the rack servers' topology only.
    EXPECT_EQ(fsdbagg_cm_add_and_update_card(0, 1, CM_CARD_TYPE_LC, 5, "", 27000, 1, 0), 0);
    EXPECT_FALSE(r->card[1].valid);
    add_card(0, 1, 26, 1);
    // Given a value by hand so that the change to DOWN made by the removal can be seen.
    r->conn_state = 1;
    fsdbagg_cm_remove_card(0, 1);
    EXPECT_FALSE(r->card[1].valid);
    EXPECT_EQ(r->conn_state, FSDBAGG_CONN_STATE_DOWN);
    // The removed card's receive links are back at the cluster's initial far rack, 255, not at 0
    // as in a single chassis.
    EXPECT_EQ(r->card[1].asic[0].rx_links[0].neig_link.asic_id.rack_num, 255u);
}

TEST_F(Records, PeerRackConnections) {
    add_rack(0);
    add_rack(7);
    add_rack(240);
    fsdbagg_update_peer_rack_conn_state(0, FSDBAGG_CONN_STATE_UP, 240);
    fsdbagg_update_peer_rack_conn_state(7, FSDBAGG_CONN_STATE_UP, 240);
    // The map has one bit for each peer rack, 64 to a word: rack 240 is in word 3 (240 / 64) at
    // bit 48. One update call sets the bit on both sides, so rack 240 shows bits 0 and 7.
    EXPECT_EQ(fsdbagg_rack(0)->conn_map[3], 1ull << (240 % 64));
    EXPECT_EQ(fsdbagg_rack(240)->conn_map[0], (1ull << 0) | (1ull << 7));
    // One call for rack 240 clears its own map and its bit in the map of rack 0.
    fsdbagg_cm_disconnect_rack(240);
    EXPECT_EQ(fsdbagg_rack(0)->conn_map[3], 0ull);
    EXPECT_EQ(fsdbagg_rack(240)->conn_map[0], 0ull);
    fsdbagg_update_peer_rack_conn_state(0, FSDBAGG_CONN_STATE_UP, 255);  // no such rack: nothing
    EXPECT_EQ(fsdbagg_rack(0)->conn_map[3], 0ull);
}

// ---- plane configuration ----

TEST_F(Records, PlaneConfigurationDefaults) {
    // Both kinds are initialised over the same array, so the second round also shows that init
    // overwrites what was there.
    for (int is_cluster : {0, 1}) {
        fsdbagg_test::cluster = is_cluster;
        fsdbagg_plane_config_init();
        for (uint32_t p = 0; p < FSDB_MAX_PLANES; p++) {
            const fsdbagg_plane_cfg &c = fsdbagg_plane_config[p];
            EXPECT_EQ(c.folded, 0u);
            EXPECT_EQ(c.mode, is_cluster ? FSDBAGG_PLANE_MODE_MC : FSDBAGG_PLANE_MODE_SC);
            EXPECT_EQ(c.num_instances, is_cluster ? 1u : 0u);
            for (uint32_t i = 0; i < FSDBAGG_PLANE_INSTANCES; i++) {
                const bool first = is_cluster && i == 0;
                // The low four bits of 240 are zero, so the OR adds the plane number: plane 3 gets
                // rack 243. Only instance 0 is filled, and only in a cluster.
                EXPECT_EQ(c.pair[i].rack, first ? (240u | p) : FSDBAGG_PAIR_FREE) << p << "/" << i;
                EXPECT_EQ(c.pair[i].slot, first ? 0u : FSDBAGG_PAIR_FREE) << p << "/" << i;
            }
        }
    }
}

TEST_F(Records, PlaneConfiguration) {
    add_rack(0);
    fsdb_card_db *fc = add_card(0, 23, 3, 1);  // plane 2
    fsdb_card_db *lc = add_card(0, 1, 6, 1);

    // Instances 0 and 5 are used, so the count of 2 is a number of entries and not an upper bound
    // on the instance ids.
    const fsdbagg_plane_cfg mc = fsdbagg_test::plane_cfg(FSDBAGG_PLANE_MODE_MC, 2, {{0, {240, 2}}, {5, {241, 2}}});
    EXPECT_EQ(fsdbagg_proc_plane_config(2, mc), 0);
    uint32_t mode = 0;
    EXPECT_EQ(fsdbagg_get_plane_mode(2, &mode), 0u);
    EXPECT_EQ(mode, FSDBAGG_PLANE_MODE_MC);
    // The mode is held in the plane configuration, in the router record and in the plane's card.
    // All three have to agree after a change.
    EXPECT_EQ(router().plane_mode[2], FSDBAGG_PLANE_MODE_MC);
    EXPECT_EQ(fc->plane_mode, FSDBAGG_PLANE_MODE_MC);
    EXPECT_TRUE(fc->update_required);
    EXPECT_TRUE(lc->update_required);
    // Slot 23 served plane 2 as a single-chassis card, but the pairs now name racks 240 and 241,
    // so the stage-2 lookup finds no plane for it.
    EXPECT_EQ(fsdb_map_s2_slot_num_to_plane_num(0, 23), FSDBAGG_NO_PLANE);  // not an instance
    fsdbagg_plane_config[3].pair[1] = {0, 1};
    EXPECT_EQ(fsdb_map_s2_slot_num_to_plane_num(0, 22), 3u);

    // Instances go one by one; with the last the plane is a single chassis again.
    fsdbagg_remove_inst_inplane_config(2, 5);
    EXPECT_EQ(fsdbagg_plane_config[2].num_instances, 1u);
    EXPECT_EQ(fsdbagg_plane_config[2].pair[5].rack, FSDBAGG_PAIR_FREE);
    EXPECT_EQ(fsdbagg_plane_config[2].mode, FSDBAGG_PLANE_MODE_MC);
    fsdbagg_remove_inst_inplane_config(2, 0);
    EXPECT_EQ(fsdbagg_plane_config[2].num_instances, 0u);
    EXPECT_EQ(fsdbagg_plane_config[2].mode, FSDBAGG_PLANE_MODE_SC);
    EXPECT_EQ(router().plane_mode[2], FSDBAGG_PLANE_MODE_SC);
    fsdbagg_remove_inst_inplane_config(2, 0);  // nothing left: the count stays 0
    EXPECT_EQ(fsdbagg_plane_config[2].num_instances, 0u);

    // A folded chassis takes both planes of its pair.
    fsdbagg_plane_cfg fold = mc;
    fold.folded = 1;
    fold.mode = FSDBAGG_PLANE_MODE_FOLD;
    fold.num_instances = 1;
    // Configured through plane 5 and removed further down through plane 4: either number of the
    // pair must act on both planes.
    EXPECT_EQ(fsdbagg_proc_plane_config(5, fold), 0);
    for (uint32_t p : {4u, 5u}) {
        EXPECT_EQ(fsdbagg_plane_config[p].folded, 1u) << p;
        EXPECT_EQ(fsdbagg_plane_config[p].mode, FSDBAGG_PLANE_MODE_FOLD) << p;
        EXPECT_EQ(fsdbagg_plane_config[p].pair[0].rack, 240u) << p;
    }
    fsdbagg_remove_inst_inplane_config(4, 0);
    for (uint32_t p : {4u, 5u}) {
        EXPECT_EQ(fsdbagg_plane_config[p].num_instances, 0u) << p;
        EXPECT_EQ(fsdbagg_plane_config[p].folded, 0u) << p;
        EXPECT_EQ(fsdbagg_plane_config[p].mode, FSDBAGG_PLANE_MODE_SC) << p;
    }

    // Back-to-back removed: the plane is a single chassis, in its record too.
    fsdbagg_plane_cfg b2b = mc;
    b2b.mode = FSDBAGG_PLANE_MODE_B2B;
    EXPECT_EQ(fsdbagg_proc_plane_config(1, b2b), 0);
    fsdbagg_remove_b2b_inplane_config(1);
    EXPECT_EQ(fsdbagg_get_plane_mode(1, &mode), 0u);
    EXPECT_EQ(mode, FSDBAGG_PLANE_MODE_SC);
    EXPECT_EQ(router().plane_mode[1], FSDBAGG_PLANE_MODE_SC);
}

// Plane numbers and instance ids index records: none outside them is taken.
TEST_F(Records, PlaneConfigurationBounds) {
    fsdbagg_plane_cfg cfg = {};
    cfg.mode = FSDBAGG_PLANE_MODE_MC;
    const fsdbagg_plane_cfg before = fsdbagg_plane_config[12];
    // Planes 0 to 5 can be configured. Plane 6 is refused although the array goes further, as the
    // read of entry 12 shows, so the limit is not simply the array size.
    EXPECT_EQ(fsdbagg_proc_plane_config(6, cfg), FSDBAGG_ERR_INVALID_PLANE);
    EXPECT_EQ(fsdbagg_proc_plane_config(13, cfg), FSDBAGG_ERR_INVALID_PLANE);
    cfg.num_instances = 9;
    EXPECT_EQ(fsdbagg_proc_plane_config(0, cfg), FSDBAGG_ERR_INVALID_PLANE);
    // The refused call carried mode MC, so finding SC here shows that the arguments are checked
    // before anything is stored.
    EXPECT_EQ(fsdbagg_plane_config[0].mode, FSDBAGG_PLANE_MODE_SC);
    EXPECT_EQ(fsdbagg_plane_config[12].mode, before.mode);
    // An arbitrary value that must survive both failed calls: the output is written on success
    // only.
    uint32_t mode = 77;
    EXPECT_EQ(fsdbagg_get_plane_mode(6, &mode), FSDBAGG_ERR_INVALID_PLANE);
    EXPECT_EQ(fsdbagg_get_plane_mode(13, &mode), FSDBAGG_ERR_INVALID_PLANE);
    EXPECT_EQ(mode, 77u);
    // Set to 1 so that a removal wrongly acting on instance 8 would show as a lower count.
    fsdbagg_plane_config[0].num_instances = 1;
    fsdbagg_remove_inst_inplane_config(0, 8);
    fsdbagg_remove_inst_inplane_config(13, 0);
    EXPECT_EQ(fsdbagg_plane_config[0].num_instances, 1u);
}

TEST_F(Records, FlagsForPlanesAndNeighbours) {
    add_rack(0);
    fsdb_card_db *fc0 = add_card(0, 21, 3, 1);
    fsdb_card_db *fc1 = add_card(0, 22, 3, 2);
    fsdb_card_db *lc = add_card(0, 1, 6, 1);
    // The argument is a plane. Plane 1 is the card in slot 22, so that card and the line card are
    // flagged, and plane 0's card is not.
    fsdbagg_all_cards_topo_update_required(1);
    EXPECT_FALSE(fc0->update_required);
    EXPECT_TRUE(fc1->update_required);
    EXPECT_TRUE(lc->update_required);

    // Takes a logical slot: 0 is physical slot 21. That card was still unflagged above, so this
    // call is what flags it. Logical slot 4 would be physical slot 25, the empty one checked
    // below.
    fsdbagg_set_update_neighbor_flag_for_card_num(0, 0);
    EXPECT_TRUE(fc0->update_required);
    fsdbagg_set_update_neighbor_flag_for_card_num(0, 4);    // no card there
    fsdbagg_set_update_neighbor_flag_for_card_num(0, 6);    // no such logical slot
    fsdbagg_set_update_neighbor_flag_for_card_num(240, 0);  // no such rack
    EXPECT_FALSE(fsdbagg_rack(0)->card[25].update_required);

    // Has neither a rack nor a card argument; the checks cover two cards and, on the second, its
    // last ASIC.
    fsdbagg_set_asic_unicast_plane_state(FSDB_PLANE_STATE_UP);
    EXPECT_EQ(fc1->asic_pla[1]->uc_plane_state, FSDB_PLANE_STATE_UP);
    EXPECT_EQ(fc0->asic_pla[0]->uc_plane_state, FSDB_PLANE_STATE_UP);
}

}  // namespace
