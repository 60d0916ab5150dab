// Router pointer, rack initialisation, card-type answers and the validity
// lookups.
#include <cstdio>

#include "fabric_quenby_private.h"
#include "fsdb_internal.h"
#include "fsdb_lib.h"

namespace fsdb {
namespace {
// Null until fsdb_nexi_util_init stores a pointer. While it is null the rack lookup refuses each
// rack number, and so do the slot, ASIC, link and CXP lookups, which all start from the rack.
fsdb_router_db *g_router = nullptr;
}

fsdb_router_db *router() { return g_router; }

// Tests array bounds only, not the card's valid flag or its ASIC and link counts, so pending bits
// can still be cleared in a card that is no longer valid. Callers get null after the message on
// stderr and return without touching anything.
fsdb_asic_db *asic_of_link(const fsdb_link_id &id, const char *op) {
    const fsdb_asic_id &a = id.asic_id;
    fsdb_rack_db *rack = nullptr;
    if (fsdb_is_this_rack_valid(a.rack_num, &rack) == 0 && a.slot_num < FSDB_MAX_SLOTS &&
        a.asic_instance < FSDB_MAX_ASICS && id.link_num < FSDB_MAX_LINKS)
        return &rack->card[a.slot_num].asic[a.asic_instance];
    fprintf(stderr, "FSDB %s: link %u/%u/%u/%u is outside the database\n", op, a.rack_num, a.slot_num, a.asic_instance,
            id.link_num);
    return nullptr;
}

}  // namespace fsdb

using fsdb::router;

// Keeps the pointer itself, with no copy and no clearing, so the database must outlive its use
// here. Passing null puts the lookups back to refusing everything.
FABRIC_API fsdb_router_db *fsdb_nexi_util_init(fsdb_router_db *r) {
    fsdb::g_router = r;
    return r;
}

namespace {
// Writes only a value that differs: a field of a new (zero-filled) record
// keeps its page untouched, so a rack's absent cards take no memory.
template <class T, class V>
void put(T &field, V value) {
    // Both the test and the store use the field's own type, so the value compared is the one that
    // would be stored, after any narrowing.
    if (field != static_cast<T>(value)) field = static_cast<T>(value);
}
}  // namespace

// Needs a non-null rack. It does not enter the rack in the router's table, and it leaves the
// cards' valid flags, ASIC counts and operational states as they are.
FABRIC_API void fsdb_rack_init(uint32_t rack_num, fsdb_rack_db *rack) {
    rack->rack_type = rack_num >= FSDB_FIRST_FCC_RACK ? FSDB_RACK_KIND_FCC : FSDB_RACK_KIND_LCC;
    rack->num_cards = 0;
    rack->reserved0 = 0;
    rack->client = nullptr;
    uint32_t planes = fabric_hal_max_num_fcs_per_lcc();
    // The hardware layer's count may exceed the two state arrays. Planes from this count upwards
    // keep their previous state.
    if (planes > FSDB_MAX_PLANES) planes = FSDB_MAX_PLANES;
    for (uint32_t p = 0; p < planes; ++p) {
        rack->ucast_plane_state[p] = FSDB_PLANE_STATE_DN;
        rack->mcast_plane_state[p] = FSDB_PLANE_STATE_DN;
    }
    for (fsdb_card_db &c : rack->card) {
        put(c.admin_state, 0);
        put(c.pla_update_pending, 0);
        put(c.agg_topo_seq, 0);
        put(c.drv_topo_seq, 0);
        put(c.plane_mode, 0);
        put(c.cm_removing, 0);
        for (uint32_t i = 0; i < FSDB_MAX_ASICS; ++i) {
            fsdb_asic_db &a = c.asic[i];
            put(a.admin_state, 0);
            // Drops the pointer only; nothing is freed here.
            put(c.asic_pla[i], nullptr);
            // The links' physical numbers come with their ASIC (fsdb_asic_links_init).
            for (uint32_t n = 0; n < FSDB_MAX_LINKS; ++n) {
                put(a.rx_links[n].admin_state, 0);
                put(a.tx_links[n].admin_state, 0);
            }
        }
        for (fsdb_cxp_db &x : c.cxp) {
            put(x.oper_state, FSDB_CXP_OPER_NONE);
            put(x.num_links, 0);
            put(x.down_links, 0);
            put(x.bport_role, 0);
        }
    }
}

// Receive and transmit link of one index get the same physical number: entry 5 of both arrays
// becomes 5. A null ASIC is ignored.
FABRIC_API void fsdb_asic_links_init(fsdb_asic_db *asic) {
    if (asic == nullptr) return;
    for (uint32_t n = 0; n < FSDB_MAX_LINKS; ++n) {
        put(asic->rx_links[n].this_link.phy_link_num, n);
        put(asic->tx_links[n].this_link.phy_link_num, n);
    }
}

// Works from the card type alone. Type 4 is the one case whose answer is asked of the hardware
// layer.
FABRIC_API uint32_t fsdb_get_asic_type(uint32_t card_type) {
    switch (card_type) {
    case 0:
    case 14:
    case 21:
    case 22:
        return 6;
    case 3:
    case 27:
        return 2;
    case 4:
        return static_cast<uint32_t>(fsdb_hal_get_s13_asic_type());
    case 5:
        return 4;
    default:
        // Unlisted types split at 30: 30 gives 1, 31 gives 6.
        return card_type > 30 ? 6 : 1;
    }
}

// Judged by card type, whereas fsdb_rack_init derives the rack kind from the rack number.
FABRIC_API uint32_t fsdb_get_rack_type(uint32_t card_type) { return card_type == 5 || card_type == 27 ? 1 : 0; }

// Base of all the validity lookups: 0 means found. The output may be null and is written on
// success only.
FABRIC_API uint32_t fsdb_is_this_rack_valid(uint32_t rack, fsdb_rack_db **rack_out) {
    fsdb_router_db *r = router();
    // FSDB_MAX_RACK_NUM is itself a legal rack number, unlike the slot, ASIC and link limits,
    // which are counts and refuse an index equal to them.
    if (!r || rack > FSDB_MAX_RACK_NUM || !r->racks[rack]) return fsdb_err_invalid_rack;
    if (rack_out) *rack_out = r->racks[rack];
    return 0;
}

FABRIC_API uint32_t fsdb_is_this_slot_valid(uint32_t rack, uint32_t slot, fsdb_rack_db **rack_out,
                                            fsdb_card_db **card_out) {
    fsdb_rack_db *rk = nullptr;
    // The order matters: rk is null until the rack lookup succeeds, and the slot must be in range
    // before the card is indexed. A bad rack is also reported as an invalid slot, since each
    // lookup returns the code of its own level.
    if (fsdb_is_this_rack_valid(rack, &rk) != 0 || slot >= FSDB_MAX_SLOTS || !rk->card[slot].valid)
        return fsdb_err_invalid_slot;
    if (rack_out) *rack_out = rk;
    if (card_out) *card_out = &rk->card[slot];
    return 0;
}

FABRIC_API uint32_t fsdb_is_this_asic_valid(uint32_t rack, uint32_t slot, uint32_t asic, fsdb_rack_db **rack_out,
                                            fsdb_card_db **card_out, fsdb_asic_db **asic_out) {
    fsdb_rack_db *rk = nullptr;
    fsdb_card_db *c = nullptr;
    // The card's ASIC count comes from card data and messages: the array bound holds too.
    if (fsdb_is_this_slot_valid(rack, slot, &rk, &c) != 0 || asic >= c->num_asics || asic >= FSDB_MAX_ASICS)
        return fsdb_err_invalid_asic;
    if (rack_out) *rack_out = rk;
    if (card_out) *card_out = c;
    if (asic_out) *asic_out = &c->asic[asic];
    return 0;
}

FABRIC_API uint32_t fsdb_is_this_link_valid(uint32_t rack, uint32_t slot, uint32_t asic, uint32_t link,
                                            fsdb_rack_db **rack_out, fsdb_card_db **card_out, fsdb_asic_db **asic_out) {
    fsdb_rack_db *rk = nullptr;
    fsdb_card_db *c = nullptr;
    fsdb_asic_db *a = nullptr;
    // The ASIC's own link count and the array size must both allow the number. The link record's
    // valid flag is not tested, so callers that need it look for themselves.
    if (fsdb_is_this_asic_valid(rack, slot, asic, &rk, &c, &a) != 0 || link >= FSDB_MAX_LINKS || link >= a->num_links)
        return fsdb_err_invalid_link;
    if (rack_out) *rack_out = rk;
    if (card_out) *card_out = c;
    if (asic_out) *asic_out = a;
    return 0;
}

FABRIC_API uint32_t fsdb_is_this_cxp_valid(uint32_t rack, uint32_t slot, uint32_t cxp, fsdb_rack_db **rack_out,
                                           fsdb_card_db **card_out, fsdb_cxp_db **cxp_out) {
    fsdb_rack_db *rk = nullptr;
    fsdb_card_db *c = nullptr;
    // A CXP number is held against the array size alone; no per-card count takes part.
    if (fsdb_is_this_slot_valid(rack, slot, &rk, &c) != 0 || cxp >= FSDB_MAX_CXP) return fsdb_err_invalid_cxp;
    if (rack_out) *rack_out = rk;
    if (card_out) *card_out = c;
    if (cxp_out) *cxp_out = &c->cxp[cxp];
    return 0;
}

FABRIC_API uint32_t fsdb_get_actual_asic(const fsdb_asic_id *id, fsdb_asic_db **asic_out) {
    return fsdb_is_this_asic_valid(id->rack_num, id->slot_num, id->asic_instance, nullptr, nullptr, asic_out);
}

// The id must not be null; each output may be. Results go through locals, so a failed lookup
// leaves the caller's variables unchanged.
FABRIC_API uint32_t fsdb_get_actual_link(const fsdb_link_id *id, fsdb_asic_db **asic_out, fsdb_card_db **card_out,
                                         fsdb_link_db **link_out) {
    fsdb_card_db *c = nullptr;
    fsdb_asic_db *a = nullptr;
    const uint32_t rc = fsdb_is_this_link_valid(id->asic_id.rack_num, id->asic_id.slot_num, id->asic_id.asic_instance,
                                                id->link_num, nullptr, &c, &a);
    if (rc != 0) return rc;
    if (asic_out) *asic_out = a;
    if (card_out) *card_out = c;
    // Any link type other than receive selects the transmit record.
    if (link_out)
        *link_out = id->link_type == FSDB_LINK_TYPE_RX ? &a->rx_links[id->link_num] : &a->tx_links[id->link_num];
    return 0;
}
