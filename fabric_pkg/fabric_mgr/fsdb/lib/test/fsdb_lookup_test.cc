// Rack initialisation, card-type answers and the validity lookups.
#include <gtest/gtest.h>

#include <cstdio>
#include <iostream>

#include "fabric_quenby_private.h"
#include "fsdb_test_db.h"
#include "sorrin/sorrin.gensc.h"

namespace fsdb_test {
namespace {

using Lookup = TestDb;

// Rack numbers sit on both sides of the boundary: 0 and 239 must come out as rack type 0, 240 and
// 254 as type 1.
TEST_F(Lookup, RackInitGivesRackKindPlaneStatesAndAnAsicItsPhysicalLinks) {
    for (uint32_t rack : {0u, 239u, 240u, 254u}) {
        fsdb_rack_db *r = add_rack(rack);
        SCOPED_TRACE(rack);
        EXPECT_EQ(r->rack_type, rack >= 240 ? 1u : 0u);
        for (uint32_t p = 0; p < FSDB_MAX_PLANES; ++p) {
            // Planes the platform has start as down. Entries past that count stay at the 0 left by
            // the zero-filled allocation.
            const uint32_t want = p < fabric_hal_max_num_fcs_per_lcc() ? uint32_t{FSDB_PLANE_STATE_DN} : 0u;
            EXPECT_EQ(r->ucast_plane_state[p], want);
            EXPECT_EQ(r->mcast_plane_state[p], want);
        }
        // The link records of an ASIC not yet seen stay as allocated; once it appears, every
        // link of it, valid or not, carries its physical number.
        fsdb_asic_links_init(&r->card[32].asic[7]);
        for (uint32_t s : {0u, 32u})
            for (uint32_t a : {0u, 7u})
                for (uint32_t n : {0u, 17u, 255u}) {
                    // Only ASIC 7 of card 32 was initialised, so the other three sampled ASICs
                    // read 0 for every link. Link 0 expects 0 either way; 17 and 255 are the
                    // values that tell an initialised ASIC from an untouched one.
                    const uint32_t want = s == 32 && a == 7 ? n : 0u;
                    EXPECT_EQ(r->card[s].asic[a].rx_links[n].this_link.phy_link_num, want);
                    EXPECT_EQ(r->card[s].asic[a].tx_links[n].this_link.phy_link_num, want);
                }
        EXPECT_EQ(r->card[5].asic_pla[3], nullptr);
        EXPECT_EQ(r->client, nullptr);
    }
    fsdb_asic_links_init(nullptr);  // nothing to do
}

// The ASIC type does not settle the rack type: card types 3 and 27 both answer ASIC type 2, yet
// only 27 answers rack type 1. A type far outside the listed ones, 1000, gets the answer 6 and 0,
// the same as type 0.
TEST_F(Lookup, CardTypeAnswers) {
    const struct {
        uint32_t card_type, asic_type, rack_type;
    } cases[] = {{0, 6, 0},  {1, 1, 0},  {2, 1, 0},  {3, 2, 0},  {4, 2, 0},  {5, 4, 1},  {7, 1, 0},   {14, 6, 0},
                 {21, 6, 0}, {22, 6, 0}, {26, 1, 0}, {27, 2, 1}, {30, 1, 0}, {31, 6, 0}, {1000, 6, 0}};
    for (const auto &c : cases) {
        EXPECT_EQ(fsdb_get_asic_type(c.card_type), c.asic_type) << c.card_type;
        EXPECT_EQ(fsdb_get_rack_type(c.card_type), c.rack_type) << c.card_type;
    }
}

// Each lookup answers its own code, whatever level failed.
TEST_F(Lookup, ValidityTable) {
    // Two ASICs of 192 links make ASIC 1 and link 191 the last ones to be found.
    add_card(3, 32, 1, 2, 192);
    add_card(3, 4, 1, 0, 0);  // present, no ASICs
    // The rack has a record but no card was added, so its lookups pass at the rack level and fail
    // from the slot level on.
    add_rack(7);
    // Entry 255 borrows rack 3's record, so a refusal can only come from the rack number and not
    // from an empty entry.
    router().racks[255] = router().racks[3];  // never a rack, whatever the entry holds

    // A failure at one level shows in every deeper lookup, each with its own code. Slot 33 of rack
    // 3, for example, passes the rack test with 0 and then gives 260, 261 and 262.
    const struct {
        const char *what;
        uint32_t rack, slot, asic, link;
        uint32_t rack_rc, slot_rc, asic_rc, link_rc;
    } cases[] = {
        {"found", 3, 32, 1, 191, 0, 0, 0, 0},
        {"rack 255", 255, 32, 1, 0, 259, 260, 261, 262},
        {"rack without record", 9, 32, 1, 0, 259, 260, 261, 262},
        {"rack 1000", 1000, 32, 1, 0, 259, 260, 261, 262},
        {"slot 33", 3, 33, 1, 0, 0, 260, 261, 262},
        {"card absent", 7, 0, 0, 0, 0, 260, 261, 262},
        {"asic 0 of a card without ASICs", 3, 4, 0, 0, 0, 0, 261, 262},
        {"asic 2 of two", 3, 32, 2, 0, 0, 0, 261, 262},
        {"link 192 of 192", 3, 32, 0, 192, 0, 0, 0, 262},
        {"link 200 of 192", 3, 32, 0, 200, 0, 0, 0, 262},
        {"link 256", 3, 32, 0, 256, 0, 0, 0, 262},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(fsdb_is_this_rack_valid(c.rack, nullptr), c.rack_rc);
        EXPECT_EQ(fsdb_is_this_slot_valid(c.rack, c.slot, nullptr, nullptr), c.slot_rc);
        EXPECT_EQ(fsdb_is_this_asic_valid(c.rack, c.slot, c.asic, nullptr, nullptr, nullptr), c.asic_rc);
        EXPECT_EQ(fsdb_is_this_link_valid(c.rack, c.slot, c.asic, c.link, nullptr, nullptr, nullptr), c.link_rc);
    }
    // The fixture's destructor frees each rack entry. With the borrowed pointer left in place,
    // rack 3's record would be freed twice.
    router().racks[255] = nullptr;
}

TEST_F(Lookup, OutArgumentsOnlyOnSuccess) {
    fsdb_card_db *card = add_card(3, 32, 1, 2, 10);
    fsdb_rack_db *r = nullptr;
    fsdb_card_db *c = nullptr;
    fsdb_asic_db *a = nullptr;
    fsdb_cxp_db *x = nullptr;
    ASSERT_EQ(fsdb_is_this_link_valid(3, 32, 1, 9, &r, &c, &a), 0u);
    EXPECT_EQ(r, router().racks[3]);
    EXPECT_EQ(c, card);
    EXPECT_EQ(a, &card->asic[1]);
    // CXP 47 is the last one accepted; 48 is refused further down.
    ASSERT_EQ(fsdb_is_this_cxp_valid(3, 32, 47, nullptr, nullptr, &x), 0u);
    EXPECT_EQ(x, &card->cxp[47]);

    // The sentinels are only compared, not dereferenced. Being non-null, they reveal a failing
    // lookup that clears its out arguments as well as one that fills them.
    auto *sentinel_r = reinterpret_cast<fsdb_rack_db *>(0x1);
    auto *sentinel_c = reinterpret_cast<fsdb_card_db *>(0x1);
    auto *sentinel_a = reinterpret_cast<fsdb_asic_db *>(0x1);
    auto *sentinel_x = reinterpret_cast<fsdb_cxp_db *>(0x1);
    r = sentinel_r, c = sentinel_c, a = sentinel_a, x = sentinel_x;
    // Rack, slot and ASIC are all valid here and only link 10 of 10 is out of range. The levels
    // that did resolve must still not be written back.
    EXPECT_EQ(fsdb_is_this_link_valid(3, 32, 1, 10, &r, &c, &a), 262u);
    EXPECT_EQ(fsdb_is_this_cxp_valid(3, 32, 48, &r, &c, &x), 264u);
    EXPECT_EQ(fsdb_is_this_cxp_valid(3, 31, 0, &r, &c, &x), 264u);
    EXPECT_EQ(r, sentinel_r);
    EXPECT_EQ(c, sentinel_c);
    EXPECT_EQ(a, sentinel_a);
    EXPECT_EQ(x, sentinel_x);
}

// A card record whose ASIC count went past the array still stops at 8.
TEST_F(Lookup, AsicCountBeyondTheArrayIsNotFollowed) {
    fsdb_card_db *c = add_card(1, 2, 1, 8, 4);
    // The count is raised after add_card, because add_card fills num_asics entries and would
    // itself run past the array with 12.
    c->num_asics = 12;
    EXPECT_EQ(fsdb_is_this_asic_valid(1, 2, 7, nullptr, nullptr, nullptr), 0u);
    EXPECT_EQ(fsdb_is_this_asic_valid(1, 2, 8, nullptr, nullptr, nullptr), 261u);
    // The link lookup keeps the same limit: ASIC 9 is below the count of 12 but past the array,
    // and the answer is the link code 262, not 261.
    EXPECT_EQ(fsdb_is_this_link_valid(1, 2, 9, 0, nullptr, nullptr, nullptr), 262u);
}

TEST_F(Lookup, ActualAsicAndLink) {
    fsdb_card_db *card = add_card(2, 5, 1, 3, 20);
    fsdb_asic_db *a = nullptr;
    fsdb_card_db *c = nullptr;
    fsdb_link_db *l = nullptr;
    fsdb_asic_id asic{0, 2, 5, 1, 2};
    ASSERT_EQ(fsdb_get_actual_asic(&asic, &a), 0u);
    EXPECT_EQ(a, &card->asic[2]);

    // Copying the identity from a stored link gives it rack 2, slot 5, ASIC 1 and link 7. The loop
    // then varies only the link type.
    fsdb_link_id id = card->asic[1].rx_links[7].this_link;
    const struct {
        uint32_t link_type;
        bool rx;
    } types[] = {{2, true}, {1, false}, {0, false}, {9, false}};
    // Type 2 selects the receive record. Types 1, 0 and 9 all end at the transmit record, so an
    // unknown type is not an error.
    for (const auto &t : types) {
        id.link_type = t.link_type;
        ASSERT_EQ(fsdb_get_actual_link(&id, &a, &c, &l), 0u);
        EXPECT_EQ(l, t.rx ? &card->asic[1].rx_links[7] : &card->asic[1].tx_links[7]) << t.link_type;
        EXPECT_EQ(a, &card->asic[1]);
        EXPECT_EQ(c, card);
    }
    // The link record's own content is not tested.
    card->asic[1].rx_links[8].valid = 0;
    id.link_num = 8;
    EXPECT_EQ(fsdb_get_actual_link(&id, nullptr, nullptr, nullptr), 0u);

    // The ASIC has 20 links, so 20 is the first number refused. The pointer is reset to null
    // beforehand to show that the failure leaves it alone.
    id.link_num = 20;
    l = nullptr;
    EXPECT_EQ(fsdb_get_actual_link(&id, &a, &c, &l), 262u);
    EXPECT_EQ(l, nullptr);
    asic.asic_instance = 3;
    a = nullptr;
    EXPECT_EQ(fsdb_get_actual_asic(&asic, &a), 261u);
    EXPECT_EQ(a, nullptr);
}

// This is a plain test without the fixture, so no router is registered. Even the lowest indices
// then fail, each lookup with its own code.
TEST(LookupWithoutRouter, EveryLookupFails) {
    fsdb_nexi_util_init(nullptr);
    EXPECT_EQ(fsdb_is_this_rack_valid(0, nullptr), 259u);
    EXPECT_EQ(fsdb_is_this_link_valid(0, 0, 0, 0, nullptr, nullptr, nullptr), 262u);
    EXPECT_EQ(fsdb_is_this_cxp_valid(0, 0, 0, nullptr, nullptr, nullptr), 264u);
}

// One rack record and a router of the platform's racks, allocated as the
// processes allocate them.
TEST(RecordMemory, RackAndRouter) {
    const uint64_t rack = sizeof(fsdb_rack_db);
    const uint64_t racks = fabric_hal_max_rack();
    // The router figure counts one full rack record for every rack the platform allows, on top of
    // the router record itself.
    const uint64_t router = sizeof(fsdb_router_db) + racks * rack;
    std::cout << "fsdb_link_db " << sizeof(fsdb_link_db) << " B, fsdb_asic_db " << sizeof(fsdb_asic_db)
              << " B, fsdb_card_db " << sizeof(fsdb_card_db) << " B\n"
              << "fsdb_rack_db " << rack << " B (" << rack / (1024.0 * 1024.0) << " MiB), fsdb_router_db "
              << sizeof(fsdb_router_db) << " B, router with " << racks << " racks " << router / (1024.0 * 1024.0)
              << " MiB\n"
              << "topology scratch for " << FSDB_MAX_ASICS * FSDB_MAX_LINKS << " link pairs "
              << FSDB_MAX_ASICS * FSDB_MAX_LINKS * sizeof(gensc_fsdb_linkpair_state_info) << " B\n";
    ::testing::Test::RecordProperty("rack_record_bytes", std::to_string(rack));
    ::testing::Test::RecordProperty("router_bytes", std::to_string(router));
    EXPECT_LT(rack, 64ull << 20);

    fsdb_router_db *r = static_cast<fsdb_router_db *>(calloc(1, sizeof(fsdb_router_db)));
    ASSERT_NE(r, nullptr);
    fsdb_rack_db *one = static_cast<fsdb_rack_db *>(calloc(1, sizeof(fsdb_rack_db)));
    ASSERT_NE(one, nullptr);
    // The rack is initialised without being entered in the router record, so the call depends on
    // the number and the record it is given.
    fsdb_rack_init(240, one);
    EXPECT_EQ(one->rack_type, 1u);
    free(one);
    free(r);
}

}  // namespace
}  // namespace fsdb_test
