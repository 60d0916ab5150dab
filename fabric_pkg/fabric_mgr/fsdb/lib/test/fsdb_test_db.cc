/*
 * Builds the router, rack, card and peer records that the fixture's tests run the library on. The
 * constructor registers a zero-filled router, and add_card and add_peer go through add_rack, so a
 * rack appears when first needed. The destructor frees the rack records, while peer and
 * reachability records belong to owned_ and go afterwards with the members.
 */
#include "fsdb_test_db.h"

#include <cstdlib>

namespace fsdb_test {

TestDb::TestDb() : router_(static_cast<fsdb_router_db *>(calloc(1, sizeof(fsdb_router_db)))) {
    fsdb_nexi_util_init(router_.get());
}

TestDb::~TestDb() {
    // The library must let go of the router before its records are freed.
    fsdb_nexi_util_init(nullptr);
    for (fsdb_rack_db *&r : router_->racks) {
        free(r);
        r = nullptr;
    }
}

fsdb_rack_db *TestDb::add_rack(uint32_t rack) {
    // Returning the existing record lets several cards share a rack and keeps num_racks from
    // counting it twice.
    if (router_->racks[rack]) return router_->racks[rack];
    auto *r = static_cast<fsdb_rack_db *>(calloc(1, sizeof(fsdb_rack_db)));
    fsdb_rack_init(rack, r);
    router_->racks[rack] = r;
    ++router_->num_racks;
    return r;
}

fsdb_card_db *TestDb::add_card(uint32_t rack, uint32_t slot, uint32_t card_type, uint32_t num_asics,
                               uint32_t num_links) {
    fsdb_rack_db *r = add_rack(rack);
    fsdb_card_db &c = r->card[slot];
    c.valid = 1;
    c.slot_num = slot;
    c.card_type = card_type;
    c.num_asics = num_asics;
    for (uint32_t i = 0; i < num_asics; ++i) {
        fsdb_asic_db &a = c.asic[i];
        // The rack type is the one fsdb_rack_init set, so the rack has to be initialised before
        // its cards.
        a.asic_id = {r->rack_type, rack, slot, fsdb_get_asic_type(card_type), i};
        a.num_links = num_links;
        for (uint32_t n = 0; n < num_links; ++n) {
            for (fsdb_link_db *l : {&a.rx_links[n], &a.tx_links[n]}) {
                l->valid = 1;
                l->this_link.asic_id = a.asic_id;
                l->this_link.link_type = l == &a.rx_links[n] ? FSDB_LINK_TYPE_RX : FSDB_LINK_TYPE_TX;
                l->this_link.link_stage = 1;
                l->this_link.link_num = n;
                l->this_link.cxp_instance = FSDB_CXP_NONE;
            }
        }
    }
    return &c;
}

void TestDb::add_pla(fsdb_card_db *card) {
    for (uint32_t i = 0; i < card->num_asics; ++i) {
        auto *pla = static_cast<fsdb_asic_pla *>(calloc(1, sizeof(fsdb_asic_pla)));
        pla->reach_table = static_cast<fsdb_link_bitmap *>(calloc(FSDB_REACH_TABLE_LEN, sizeof(fsdb_link_bitmap)));
        owned_.emplace_back(pla->reach_table);
        owned_.emplace_back(pla);
        card->asic_pla[i] = pla;
    }
}

fsdb_peer_rack_db *TestDb::add_peer(uint32_t rack, uint32_t peer) {
    auto *p = static_cast<fsdb_peer_rack_db *>(calloc(1, sizeof(fsdb_peer_rack_db)));
    owned_.emplace_back(p);
    p->valid = 1;
    add_rack(rack)->peer_racks[peer] = p;
    return p;
}

}  // namespace fsdb_test
