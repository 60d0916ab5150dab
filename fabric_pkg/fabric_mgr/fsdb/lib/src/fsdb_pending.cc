// Pending bits towards the drivers and the aggregator, the ext link maps,
// state setters with their history rings, and link record comparisons.
#include <cstdio>
#include <cstring>
#include <ctime>

#include "fabric_quenby_private.h"
#include "fsdb_internal.h"
#include "fsdb_lib.h"

using fsdb::asic_of_link;
using fsdb::bit_clear;
using fsdb::bit_set;

namespace {

// The far end's map pair in own rack's peer record, or null.
fsdb_peer_asic_map *peer_map_of(uint32_t own_rack, const fsdb_link_id &far, const char *op) {
    fsdb_rack_db *rack = nullptr;
    const fsdb_asic_id &a = far.asic_id;
    // Each index is checked before the peer pointer is read. The far rack has its own limit,
    // FSDB_PEER_RACKS, because it indexes peer_racks and not the router's rack table.
    if (fsdb_is_this_rack_valid(own_rack, &rack) != 0 || a.rack_num >= FSDB_PEER_RACKS ||
        a.slot_num >= FSDB_MAX_SLOTS || a.asic_instance >= FSDB_MAX_ASICS || far.link_num >= FSDB_MAX_LINKS ||
        !rack->peer_racks[a.rack_num]) {
        fprintf(stderr, "FSDB %s: no peer record of rack %u for far end %u/%u/%u/%u\n", op, own_rack, a.rack_num,
                a.slot_num, a.asic_instance, far.link_num);
        return nullptr;
    }
    // The far link number has been range-checked above, so callers can use it as a bit number in
    // the returned maps.
    return &rack->peer_racks[a.rack_num]->slot[a.slot_num].asic[a.asic_instance];
}

// Compares member by member, so padding bytes cannot make two equal ends differ.
bool same_identity(const fsdb_link_id &x, const fsdb_link_id &y) {
    const fsdb_asic_id &a = x.asic_id;
    const fsdb_asic_id &b = y.asic_id;
    return a.rack_type == b.rack_type && a.rack_num == b.rack_num && a.slot_num == b.slot_num &&
           a.asic_type == b.asic_type && a.asic_instance == b.asic_instance && x.link_type == y.link_type &&
           x.link_stage == y.link_stage && x.link_num == y.link_num && x.cxp_instance == y.cxp_instance &&
           x.cxp_fiber_id == y.cxp_fiber_id && x.cdr_instance == y.cdr_instance && x.cxp_type == y.cxp_type &&
           x.cxp_oper_type == y.cxp_oper_type && x.rx_cdr_lane_id == y.rx_cdr_lane_id &&
           x.tx_cdr_lane_id == y.tx_cdr_lane_id;
}

}  // namespace

// Marks a link for its driver. The bit alone makes collect_pairs include the pair in modes 1 and
// 2, even if the record's admin_pending is 0.
FABRIC_API void fsdb_set_link_admin_pending(fsdb_link_id link) {
    fsdb_asic_db *a = asic_of_link(link, __func__);
    if (!a) return;
    const uint32_t n = link.link_num;
    if (link.link_type == FSDB_LINK_TYPE_RX) {
        // A link that is not valid gets no bit, and a link type that is neither receive nor
        // transmit is ignored.
        if (a->rx_links[n].valid == 1) bit_set(a->rx_drv_update_pending, n);
    } else if (link.link_type == FSDB_LINK_TYPE_TX) {
        if (a->tx_links[n].valid == 1) bit_set(a->tx_drv_update_pending, n);
    }
}

// Unlike the setter, does not ask whether the link is valid, because collect_pairs uses it to
// clean up links that have become invalid.
FABRIC_API void fsdb_clear_link_admin_pending(fsdb_link_id link) {
    // An end never named has nothing pending; card updates clear every invalid
    // link, named or not.
    if (same_identity(link, fsdb_link_id{})) return;
    fsdb_asic_db *a = asic_of_link(link, __func__);
    if (!a) return;
    const uint32_t n = link.link_num;
    if (link.link_type == FSDB_LINK_TYPE_RX) {
        bit_clear(a->rx_drv_update_pending, n);
        // Where links are swapped only at the driver, clearing the receive end clears the transmit
        // bit of the same number too. Clearing a transmit end never touches the receive bit.
        if (fabric_hal_is_link_swap_only_at_driver()) bit_clear(a->tx_drv_update_pending, n);
    } else if (link.link_type == FSDB_LINK_TYPE_TX) {
        bit_clear(a->tx_drv_update_pending, n);
    }
}

// Marks a link for the aggregator, which mode 3 of collect_pairs picks up. No valid test here:
// fsdb_set_error_pending makes it before calling.
FABRIC_API void fsdb_set_link_error_pending(fsdb_link_id link) {
    fsdb_asic_db *a = asic_of_link(link, __func__);
    if (!a) return;
    if (link.link_type == FSDB_LINK_TYPE_RX)
        bit_set(a->rx_agg_update_pending, link.link_num);
    else if (link.link_type == FSDB_LINK_TYPE_TX)
        bit_set(a->tx_agg_update_pending, link.link_num);
}

FABRIC_API void fsdb_clear_link_error_pending(fsdb_link_id link) {
    fsdb_asic_db *a = asic_of_link(link, __func__);
    if (!a) return;
    if (link.link_type == FSDB_LINK_TYPE_RX)
        bit_clear(a->rx_agg_update_pending, link.link_num);
    else if (link.link_type == FSDB_LINK_TYPE_TX)
        bit_clear(a->tx_agg_update_pending, link.link_num);
}

// Clears both directions from the ASIC and index alone, without reading the link's stored
// identity. That suits invalid links, whose identity may never have been filled in.
FABRIC_API void fsdb_clear_link_error_pending_with_link_num(fsdb_asic_db *asic, uint32_t link_num) {
    if (!asic || link_num >= FSDB_MAX_LINKS) return;
    bit_clear(asic->rx_agg_update_pending, link_num);
    bit_clear(asic->tx_agg_update_pending, link_num);
}

// The bit is chosen by link number alone; the link type in the id plays no part in this function
// or its three siblings.
FABRIC_API void fsdb_set_ext_tx_link_op_state_map(fsdb_link_id link) {
    if (fsdb_asic_db *a = asic_of_link(link, __func__)) bit_set(a->ext_tx_link_op_state, link.link_num);
}
FABRIC_API void fsdb_clear_ext_tx_link_op_state_map(fsdb_link_id link) {
    if (fsdb_asic_db *a = asic_of_link(link, __func__)) bit_clear(a->ext_tx_link_op_state, link.link_num);
}
FABRIC_API void fsdb_set_ext_rx_link_op_state_map(fsdb_link_id link) {
    if (fsdb_asic_db *a = asic_of_link(link, __func__)) bit_set(a->ext_rx_link_op_state, link.link_num);
}
FABRIC_API void fsdb_clear_ext_rx_link_op_state_map(fsdb_link_id link) {
    if (fsdb_asic_db *a = asic_of_link(link, __func__)) bit_clear(a->ext_rx_link_op_state, link.link_num);
}

// own_rack is the rack that holds the peer record, far is the end inside the peer. With own_rack 2
// and far end 5/3/1/10, bit 10 is set in the map at rack 2, peer_racks[5], slot 3, ASIC 1,
// provided that peer record exists.
FABRIC_API void fsdb_set_peer_ext_tx_link_op_state_map(uint32_t own_rack, fsdb_link_id far) {
    if (fsdb_peer_asic_map *m = peer_map_of(own_rack, far, __func__)) bit_set(m->ext_tx_link_op_state, far.link_num);
}
FABRIC_API void fsdb_clear_peer_ext_tx_link_op_state_map(uint32_t own_rack, fsdb_link_id far) {
    if (fsdb_peer_asic_map *m = peer_map_of(own_rack, far, __func__)) bit_clear(m->ext_tx_link_op_state, far.link_num);
}
FABRIC_API void fsdb_set_peer_ext_rx_link_op_state_map(uint32_t own_rack, fsdb_link_id far) {
    if (fsdb_peer_asic_map *m = peer_map_of(own_rack, far, __func__)) bit_set(m->ext_rx_link_op_state, far.link_num);
}
FABRIC_API void fsdb_clear_peer_ext_rx_link_op_state_map(uint32_t own_rack, fsdb_link_id far) {
    if (fsdb_peer_asic_map *m = peer_map_of(own_rack, far, __func__)) bit_clear(m->ext_rx_link_op_state, far.link_num);
}

// Marks a whole valid card for its drivers: the card, each ASIC and each valid receive link.
// Transmit links need no mark of their own, since pair_wanted sends both ends when the receive end
// is pending.
FABRIC_API void fsdb_set_admin_pending(fsdb_card_db *c) {
    if (!c || c->valid != 1) return;
    const bool fabric = fsdb::is_fabric_card(c->card_type);
    const bool merge = fabric_hal_merge_link_if_cxp_valid() != 0;
    c->card_admin_pending = 1;
    for (uint32_t i = 0; i < fsdb::asics_of(*c); ++i) {
        // One bit per ASIC: a card with three ASICs gains bits 0 to 2, which is 7.
        c->asic_admin_pending |= 1u << i;
        if (fabric) c->reach_mask_pending |= 1u << i;
        fsdb_asic_db &a = c->asic[i];
        for (uint32_t n = 0; n < fsdb::links_of(a); ++n) {
            fsdb_link_db &l = a.rx_links[n];
            if (!l.valid) continue;
            // On a fabric card in plane mode 1, links that run through a CXP are withheld from the
            // driver unless the hardware layer merges links.
            if (!merge && fabric && c->plane_mode == 1 && l.this_link.cxp_instance != FSDB_CXP_NONE) {
                // Flag and bit must both go, because pair_wanted accepts either one and would
                // otherwise still send the pair.
                l.admin_pending = 0;
                fsdb_clear_link_admin_pending(l.this_link);
            } else {
                l.admin_pending = 1;
                fsdb_set_link_admin_pending(l.this_link);
            }
        }
    }
}

// Marks both sides of each connection for the aggregator: the card's own receive links and the
// neighbour records they point to. The neighbour is optional and counts only when it is valid.
FABRIC_API void fsdb_set_error_pending(fsdb_card_db *c) {
    if (!c || c->valid != 1) return;
    for (uint32_t i = 0; i < fsdb::asics_of(*c); ++i) {
        fsdb_asic_db &a = c->asic[i];
        for (uint32_t n = 0; n < fsdb::links_of(a); ++n) {
            const fsdb_link_db &l = a.rx_links[n];
            if (!l.valid) continue;
            fsdb_set_link_error_pending(l.this_link);
            if (l.nei_link_p && l.nei_link_p->valid) fsdb_set_link_error_pending(l.nei_link_p->this_link);
        }
    }
}

// Sets the low bits, one per port: type 4 gets 16 of them, 0xFFFF, and type 26 gets 13, 0x1FFF.
// The mask replaces the previous value; card types not listed keep theirs. The 64-bit constant is
// needed, as a 32-bit one could not be shifted by 32 or 48.
FABRIC_API void fsdb_set_agg_bport_update_pending(fsdb_card_db *c) {
    if (!c) return;
    switch (c->card_type) {
    case 4:
        c->agg_bport_update_pending = (1ull << 16) - 1;
        break;
    case 5:
        c->agg_bport_update_pending = (1ull << 32) - 1;
        break;
    case 27:
        c->agg_bport_update_pending = (1ull << 48) - 1;
        break;
    case 26:
        c->agg_bport_update_pending = (1ull << 13) - 1;
        break;
    default:
        break;
    }
}

FABRIC_API void fsdb_clear_plane_admin_pending(uint32_t rack, uint32_t plane) {
    fsdb_rack_db *rk = nullptr;
    // The mask has 32 bits, and shifting by 32 or more would be undefined.
    if (fsdb_is_this_rack_valid(rack, &rk) != 0 || plane >= 32) return;
    // Goes through each slot of the rack, whether or not its card is valid.
    for (fsdb_card_db &c : rk->card) c.plane_admin_pending &= ~(1u << plane);
}

// Adds one entry to a ring that keeps the newest FSDB_HISTORY_LEN. With no flags set nothing is
// stored, so a caller can pass on a change mask without testing it first.
FABRIC_API void fsdb_add_history(fsdb_history *h, uint8_t flags, uint32_t admin, uint32_t oper, uint32_t error) {
    if (!h || flags == 0) return;
    // While the ring is filling, start is 0 and count names the next free entry. Once it is full,
    // count equals the length, the sum wraps round to start, and the oldest entry is reused.
    fsdb_history_entry &e = h->entry[(h->count + h->start) % FSDB_HISTORY_LEN];
    const struct {
        uint8_t bit;
        uint32_t value;
        uint32_t *slot;
    } parts[] = {{FSDB_HISTORY_ADMIN, admin, &e.admin_state},
                 {FSDB_HISTORY_OPER, oper, &e.oper_state},
                 {FSDB_HISTORY_ERROR, error, &e.error_state}};
    for (const auto &p : parts) {
        // The entry may hold an older event, so each flag is cleared before it is set again. A
        // value whose flag is clear can be left over from that event; readers must go by the
        // flags.
        e.flags &= static_cast<uint8_t>(~p.bit);
        if (flags & p.bit) {
            e.flags |= p.bit;
            *p.slot = p.value;
        }
    }
    struct timespec now;
    if (clock_gettime(CLOCK_REALTIME, &now) == 0) e.time = now.tv_sec;
    // Past the limit, start moves on to the next oldest entry and count stays at the length.
    if (++h->count > FSDB_HISTORY_LEN) {
        h->start = (h->start + 1) % FSDB_HISTORY_LEN;
        h->count = FSDB_HISTORY_LEN;
    }
}

// An unchanged state is ignored, so repeated updates do not push real changes out of the history.
FABRIC_API int32_t fsdb_set_asic_admin_state(fsdb_asic_db *x, uint32_t admin) {
    if (!x || x->admin_state == admin) return 0;
    x->admin_state = admin;
    fsdb_add_history(&x->history, FSDB_HISTORY_ADMIN, x->admin_state, x->oper_state, 0);
    return 0;
}

// The card may be null. State and history are then still updated, but the reach and plane handling
// of fabric cards is left out.
FABRIC_API int32_t fsdb_set_asic_oper_state(fsdb_asic_db *x, uint32_t oper, fsdb_card_db *c) {
    if (!x || x->oper_state == oper) return 0;
    x->oper_state = oper;
    fsdb_add_history(&x->history, FSDB_HISTORY_OPER, x->admin_state, x->oper_state, 0);
    if (!c || !fsdb::is_fabric_card(c->card_type)) return 0;
    const uint32_t i = x->asic_id.asic_instance;
    // The index comes from the identity stored in the record, so it is bounded before it serves as
    // a shift count and an array index.
    if (i >= FSDB_MAX_ASICS) return 0;
    // Coming up requests a reach mask; going down withdraws the request and wipes the reach data.
    // Other states leave both alone.
    if (oper == FSDB_ASIC_OPER_UP) {
        c->reach_mask_pending |= 1u << i;
    } else if (oper == FSDB_ASIC_OPER_DOWN) {
        c->reach_mask_pending &= ~(1u << i);
        if (fsdb_asic_pla *pla = c->asic_pla[i]) {
            // The table is held by pointer, so its size has to be calculated; all_reach is an
            // array and sizeof gives its full size.
            if (pla->reach_table) memset(pla->reach_table, 0, sizeof(fsdb_link_bitmap) * FSDB_REACH_TABLE_LEN);
            memset(pla->all_reach, 0, sizeof pla->all_reach);
            // A unicast plane state of 0 leaves both plane states as they are; any other value
            // takes both down together.
            if (pla->uc_plane_state != 0) {
                pla->uc_plane_state = FSDB_PLANE_STATE_DN;
                pla->mc_plane_state = FSDB_PLANE_STATE_DN;
            }
        }
    }
    return 0;
}

// With record_history 0 the state changes but leaves no trace in the ring.
FABRIC_API int32_t fsdb_set_link_admin_state(fsdb_link_db *l, uint32_t admin, uint8_t record_history) {
    if (!l || l->admin_state == admin) return 0;
    l->admin_state = admin;
    if (record_history)
        fsdb_add_history(&l->history, FSDB_HISTORY_ADMIN, l->admin_state, l->oper_state, l->error_state);
    return 0;
}

// Takes the link number from the caller, as the bit for the ASIC's maps. Without an ASIC, or with
// a number out of range, only the link record changes.
FABRIC_API void fsdb_set_link_oper_error_state(fsdb_link_db *l, uint32_t n, fsdb_asic_db *x, uint32_t oper,
                                               uint32_t error) {
    if (!l) return;
    uint8_t changed = 0;
    if (oper != l->oper_state) {
        l->oper_state = oper;
        changed |= FSDB_HISTORY_OPER;
        // The maps follow receive links only. build_card_state reads rx_oper_up_map to decide
        // whether a line card ASIC has any link up.
        if (x && n < FSDB_MAX_LINKS && l->this_link.link_type == FSDB_LINK_TYPE_RX) {
            if (oper == FSDB_LINK_OPER_UP)
                bit_set(x->rx_oper_up_map, n);
            else
                bit_clear(x->rx_oper_up_map, n);
            // Any definite state ends the unknown condition; a change to NONE does not set the bit
            // again here.
            if (oper != FSDB_LINK_OPER_NONE) bit_clear(x->rx_oper_unknown_map, n);
        }
    }
    if (error != l->error_state) {
        l->error_state = error;
        changed |= FSDB_HISTORY_ERROR;
    }
    // Both changes share one entry. If neither state changed, the mask is 0 and nothing is added.
    fsdb_add_history(&l->history, changed, l->admin_state, l->oper_state, l->error_state);
}

// Returns the first difference found, so the order decides which code is given when several fields
// differ, and 0 means a match. The operational state is not compared.
FABRIC_API uint32_t fsdb_is_compare_link_info(const fsdb_link_db *rcvd, const fsdb_link_db *db) {
    if (!db->valid) return FSDB_CMP_DB_LINK_NOT_VALID;
    if (rcvd->admin_state != db->admin_state) return FSDB_CMP_ADMIN_STATE_DIFFERS;
    if (rcvd->error_state != db->error_state) return FSDB_CMP_ERROR_STATE_DIFFERS;
    if (rcvd->fia_isolation != db->fia_isolation) return FSDB_CMP_FIA_ISOLATION_DIFFERS;
    if (!same_identity(rcvd->this_link, db->this_link)) return FSDB_CMP_THIS_LINK_DIFFERS;
    if (!same_identity(rcvd->neig_link, db->neig_link)) return FSDB_CMP_NEIG_LINK_DIFFERS;
    return 0;
}

FABRIC_API uint32_t fsdb_is_link_error_recovery(const fsdb_link_db *stored, const fsdb_link_db *updated) {
    // True only for a link stored in the error state whose update is valid and reports a state
    // that is neither error nor NONE. A link that merely loses its state does not count as
    // recovered.
    if (stored->oper_state == FSDB_LINK_OPER_ER && updated->valid && updated->oper_state != FSDB_LINK_OPER_NONE &&
        updated->oper_state != stored->oper_state)
        return FSDB_LINK_LEAVES_ERROR_RECOVERY;
    return 0;
}
