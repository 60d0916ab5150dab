// Plane configuration records, the plane of a fabric card, and the flags
// and plane states the router's cards carry for their planes.
#define FSDBAGG_TP_BASE 200
#include <string.h>

#include <initializer_list>

#include "fsdbagg_internal.h"

extern "C" {
// Keeps one record per plane with its mode, instance count and the rack and slot of each instance,
// and answers which plane a fabric-card slot belongs to. A configuration change goes into the
// record first, then its mode is copied to the router's plane modes and to the plane's fabric
// cards, and update_required is set on the valid cards. fsdbagg_plane_config_init has to run
// before lookups by rack and slot, because a zeroed pair reads as rack 0, slot 0.
FABRIC_API fsdbagg_plane_cfg fsdbagg_plane_config[FSDB_MAX_PLANES];
}

namespace {

// Every valid card of every rack.
template <class F>
void for_each_card(F fn) {
    for (uint32_t r = 0; r <= FSDB_MAX_RACK_NUM; r++) {
        fsdb_rack_db *rack = fsdbagg_rack(r);
        if (rack == nullptr) continue;
        for (fsdb_card_db &c : rack->card)
            if (c.valid) fn(r, c);
    }
}

void mark_all_cards() {
    for_each_card([](uint32_t, fsdb_card_db &c) { c.update_required = 1; });
}

// Rack 0 and slot 0 are real values, so an unused pair needs its own marker to keep lookups from
// matching it.
void free_pairs(fsdbagg_plane_cfg &p) {
    for (fsdbagg_plane_pair &pair : p.pair) pair = {FSDBAGG_PAIR_FREE, FSDBAGG_PAIR_FREE};
}

// A plane's mode: in its record, in the router's plane modes and on the plane's fabric cards.
void apply_mode(uint32_t plane, uint32_t mode) {
    fsdbagg_plane_config[plane].mode = mode;
    fsdbagg_router_info_db.plane_mode[plane] = mode;
    for_each_card([plane, mode](uint32_t, fsdb_card_db &c) {
        if (fsdbagg_is_fabric_card(c.card_type) && c.plane_num == plane) c.plane_mode = mode;
    });
}

}  // namespace

// Capped at the size of the record array, so a plane below this count is a valid index even if the
// hardware layer reports more.
uint32_t fsdbagg_num_planes(void) {
    uint32_t n = fabric_hal_max_num_fcs_per_lcc();
    return n < FSDB_MAX_PLANES ? n : FSDB_MAX_PLANES;
}

void fsdbagg_plane_config_init(void) {
    const bool cluster = fabric_hal_is_system_wb_cluster();
    for (uint32_t p = 0; p < FSDB_MAX_PLANES; p++) {
        fsdbagg_plane_cfg &c = fsdbagg_plane_config[p];
        memset(&c, 0, sizeof c);
        free_pairs(c);
        if (cluster) {
            c.mode = FSDBAGG_PLANE_MODE_MC;
            c.num_instances = 1;
            // In a cluster each plane starts with one instance in its own rack: plane 3 gets rack
            // FSDB_FIRST_FCC_RACK | 3, logical slot 0.
            c.pair[0] = {static_cast<uint8_t>(FSDB_FIRST_FCC_RACK | p), 0};
        } else {
            c.mode = FSDBAGG_PLANE_MODE_SC;
        }
    }
}

uint32_t fsdbagg_get_plane_mode(uint32_t plane, uint32_t *mode) {
    if (plane >= fsdbagg_num_planes()) return FSDBAGG_ERR_INVALID_PLANE;
    if (mode != nullptr) *mode = fsdbagg_plane_config[plane].mode;
    return 0;
}

int fsdbagg_proc_plane_config(uint32_t plane, fsdbagg_plane_cfg cfg) {
    // Folded planes go in even and odd pairs: 4 and 5 both give 4 here, so either number
    // configures both.
    const uint32_t even = plane & ~1u;
    // Records are indexed by plane and pairs by instance id: nothing outside them is written.
    if (plane >= fsdbagg_num_planes() || (cfg.folded && even + 1 >= FSDB_MAX_PLANES) ||
        cfg.num_instances > FSDBAGG_PLANE_INSTANCES) {
        FSDBAGG_TRACE(FSDBAGG_PLANE_ERR, "sddd", "%s: plane %d folded %d instances %d refused\n", __func__, plane,
                      cfg.folded, cfg.num_instances);
        return FSDBAGG_ERR_INVALID_PLANE;
    }
    FSDBAGG_TRACE(FSDBAGG_PLANE_INFO, "sdddd", "%s: plane %d mode %d folded %d instances %d\n", __func__, plane,
                  cfg.mode, cfg.folded, cfg.num_instances);
    if (cfg.folded) {
        // Both planes get the same first pair, so a lookup by that rack and slot finds the even
        // one, which is searched first.
        for (uint32_t p : {even, even + 1}) {
            fsdbagg_plane_cfg &rec = fsdbagg_plane_config[p];
            rec.folded = cfg.folded;
            rec.num_instances = cfg.num_instances;
            rec.pair[0] = cfg.pair[0];
            apply_mode(p, cfg.mode);
        }
    } else {
        fsdbagg_plane_cfg &rec = fsdbagg_plane_config[plane];
        rec.num_instances = cfg.num_instances;
        // The whole array is replaced, and lookups scan every pair whatever num_instances says, so
        // the caller must mark the unused ones FSDBAGG_PAIR_FREE.
        memcpy(rec.pair, cfg.pair, sizeof rec.pair);
        apply_mode(plane, cfg.mode);
    }
    mark_all_cards();
    // Lets the missing-configuration message be raised again, judged against the new record; it is
    // otherwise raised once per plane.
    fsdbagg_plane_config_changed(cfg.folded ? even : plane);
    if (cfg.folded) fsdbagg_plane_config_changed(even + 1);
    return 0;
}

void fsdbagg_remove_b2b_inplane_config(uint32_t plane) {
    if (plane >= fsdbagg_num_planes()) return;
    mark_all_cards();
    fsdbagg_plane_config_changed(plane);
    // Back to a single chassis, in the record too, so that cards added later take that mode.
    apply_mode(plane, FSDBAGG_PLANE_MODE_SC);
}

void fsdbagg_remove_inst_inplane_config(uint32_t plane, uint32_t instance) {
    if (plane >= fsdbagg_num_planes() || instance >= FSDBAGG_PLANE_INSTANCES) {
        FSDBAGG_TRACE(FSDBAGG_PLANE_ERR, "sdd", "%s: plane %d instance %d refused\n", __func__, plane, instance);
        return;
    }
    mark_all_cards();
    fsdbagg_plane_config_changed(plane);
    const uint32_t even = plane & ~1u;
    // Read once before the loop, since removing the last instance clears the folded flag that
    // decides how far the loop runs.
    const bool folded = fsdbagg_plane_config[plane].folded && even + 1 < FSDB_MAX_PLANES;
    for (uint32_t p = folded ? even : plane; p <= (folded ? even + 1 : plane); p++) {
        fsdbagg_plane_cfg &rec = fsdbagg_plane_config[p];
        // The count is unsigned, so taking one from zero would wrap to a huge number.
        if (rec.num_instances > 0) rec.num_instances--;
        rec.pair[instance] = {FSDBAGG_PAIR_FREE, FSDBAGG_PAIR_FREE};
        // With two instances, removing one leaves the mode alone; removing the second brings the
        // count to 0 and returns the plane to single-chassis mode.
        if (rec.num_instances == 0) {
            rec.folded = 0;
            apply_mode(p, FSDBAGG_PLANE_MODE_SC);
        }
    }
}

// Pairs hold logical slots, so the physical slot is translated first, by the numbering of the
// rack's kind of chassis.
uint32_t fsdb_map_s2_slot_num_to_plane_num(uint32_t rack, uint32_t phy_slot) {
    const uint32_t kind = rack >= FSDB_FIRST_FCC_RACK ? FSDB_RACK_KIND_FCC : FSDB_RACK_KIND_LCC;
    const int32_t log_slot = fabric_hal_phy_to_log_fc_slot(static_cast<int32_t>(phy_slot), kind);
    // Negative means no such slot, and values from FSDBAGG_PAIR_FREE up are refused so that a free
    // pair's slot can't match.
    if (log_slot < 0 || log_slot >= static_cast<int32_t>(FSDBAGG_PAIR_FREE)) return FSDBAGG_NO_PLANE;
    for (uint32_t p = 0; p < fsdbagg_num_planes(); p++)
        for (const fsdbagg_plane_pair &pair : fsdbagg_plane_config[p].pair)
            if (pair.rack == rack && pair.slot == static_cast<uint32_t>(log_slot)) return p;
    return FSDBAGG_NO_PLANE;
}

// Here the logical fabric-card slot is itself the plane number, so the records are not consulted.
uint32_t fsdb_map_slot_num_to_plane_num(uint32_t phy_slot) {
    const int32_t plane = fabric_hal_phy_to_log_fc_slot(static_cast<int32_t>(phy_slot), FSDB_RACK_KIND_LCC);
    // Slots below the fabric-card slots and unmapped ones have no plane.
    return plane >= 0 && static_cast<uint32_t>(plane) < FSDB_MAX_PLANES ? static_cast<uint32_t>(plane)
                                                                        : FSDBAGG_NO_PLANE;
}

void fsdbagg_all_cards_topo_update_required(uint32_t plane) {
    // Line cards are flagged whatever the plane, fabric cards only when they belong to it.
    for_each_card([plane](uint32_t, fsdb_card_db &c) {
        if (fsdbagg_is_line_card(c.card_type) || (fsdbagg_is_fabric_card(c.card_type) && c.plane_num == plane))
            c.update_required = 1;
    });
}

void fsdbagg_set_update_neighbor_flag_for_card_num(uint32_t rack, uint32_t log_slot) {
    fsdb_rack_db *r = fsdbagg_rack(rack);
    if (r == nullptr || !fabric_hal_verify_log_slot_num_fc(static_cast<int32_t>(log_slot), r->rack_type)) return;
    // Cards are indexed by physical slot while the caller passes a logical one.
    const int32_t phy = fabric_hal_log_to_phy_fc_slot(static_cast<int32_t>(log_slot), r->rack_type);
    if (phy < 0 || static_cast<uint32_t>(phy) >= FSDB_MAX_SLOTS || !r->card[phy].valid) return;
    r->card[phy].update_required = 1;
    FSDBAGG_TRACE(FSDBAGG_PLANE_INFO, "dd", "update_neighbor_flag: Rack/Slot %X/%d \n ", rack, log_slot);
}

// Covers the fabric cards of all planes. The router's plane states don't move here; the next
// fsdbagg_update_router_pla reads these values and counts no destination as reached through an
// ASIC marked down.
void fsdbagg_set_asic_unicast_plane_state(uint32_t state) {
    for_each_card([state](uint32_t, fsdb_card_db &c) {
        if (!fsdbagg_is_fabric_card(c.card_type)) return;
        for (fsdb_asic_pla *pla : c.asic_pla)
            if (pla != nullptr) pla->uc_plane_state = state;
    });
}

// The connection is recorded on both racks, each holding a bit for the other; a rack without a
// record is skipped and the other side is still set.
void fsdbagg_update_peer_rack_conn_state(uint32_t rack_a, uint32_t conn_state, uint32_t rack_b) {
    auto set = [conn_state](uint32_t own, uint32_t peer) {
        fsdb_rack_db *r = fsdbagg_rack(own);
        if (r == nullptr || peer > FSDB_MAX_RACK_NUM) return;
        // Peer 70 would be bit 6 of word 1. The 64-bit constant is needed because the shift can
        // reach 63.
        const uint64_t bit = 1ull << (peer % 64);
        if (conn_state == FSDBAGG_CONN_STATE_UP)
            r->conn_map[peer / 64] |= bit;
        else
            r->conn_map[peer / 64] &= ~bit;
    };
    set(rack_a, rack_b);
    set(rack_b, rack_a);
}
