// Rack and card records: created when the card manager (or a rack server's
// topology) reports them, seeded from the admin configuration store, torn
// down with their links unhooked from the far ends.
#define FSDBAGG_TP_BASE 40
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <initializer_list>

#include "fsdbagg_internal.h"

namespace {

constexpr uint32_t kCardStateIgnoredFrom = 20;
constexpr uint32_t kCardStateSwDown = 8;
constexpr uint32_t kLastCardType = 30;

bool is_removal_state(uint32_t s) { return s == 1 || s == 2 || s == 4 || s == 7 || s == 9 || s == 15 || s == 18; }
bool is_add_state(uint32_t s) { return s == 3 || s == 5 || s == 6 || s == 19; }

fsdb_router_db &router() { return fsdbagg_router_info_db; }
bool cluster() { return fabric_hal_is_system_wb_cluster() != 0; }

uint32_t asics_of(const fsdb_card_db &c) { return c.num_asics < FSDB_MAX_ASICS ? c.num_asics : FSDB_MAX_ASICS; }
uint32_t links_of(const fsdb_asic_db &a) { return a.num_links < FSDB_MAX_LINKS ? a.num_links : FSDB_MAX_LINKS; }

void reset_cxp_cdr(fsdb_link_id &id) {
    id.cxp_instance = FSDB_CXP_NONE;
    id.cxp_fiber_id = 15;
    id.cdr_instance = 255;
    id.rx_cdr_lane_id = 15;
    id.tx_cdr_lane_id = 15;
}

void reset_link_id_full(fsdb_link_id &id) {
    memset(&id, 0, sizeof id);
    reset_cxp_cdr(id);
}

void reset_link_id_partial(fsdb_link_id &id) {
    id.link_stage = 0;
    reset_cxp_cdr(id);
}

void free_asic_pla(fsdb_card_db &c) {
    for (fsdb_asic_pla *&pla : c.asic_pla) {
        free(pla);
        pla = nullptr;
    }
}

// The card leaves the database; its slot number stays.
void make_absent(fsdb_card_db &c) {
    free_asic_pla(c);
    c.valid = 0;
    c.agg_sync = 0;
    c.card_state_rcvd = 0;
    c.card_type = 0;
    c.num_asics = 0;
}

// Unhooks one link end from its far end (same direction array); the far
// end's lookup result, -1 when the end named no far end to look up.
int64_t unhook_link(fsdb_link_db &link, uint32_t direction) {
    int64_t rc = -1;
    if (link.valid && link.this_link.cxp_instance != FSDB_CXP_NONE) {
        const fsdb_link_id &far = link.neig_link;
        fsdb_asic_db *far_asic = nullptr;
        rc = fsdb_is_this_link_valid(far.asic_id.rack_num, far.asic_id.slot_num, far.asic_id.asic_instance,
                                     far.link_num, nullptr, nullptr, &far_asic);
        if (rc == 0) {
            fsdb_link_db &far_link =
                direction == FSDB_LINK_TYPE_RX ? far_asic->rx_links[far.link_num] : far_asic->tx_links[far.link_num];
            if (cluster())
                reset_link_id_full(far_link.neig_link);
            else
                reset_link_id_partial(far_link.neig_link);
            fsdb_link_id pending = far;
            pending.link_type = direction;
            fsdb_set_link_admin_pending(pending);
        }
    }
    reset_link_id_full(link.neig_link);
    if (cluster()) {
        link.neig_link.asic_id.rack_num = 255;
        link.neig_link.asic_id.slot_num = 0;
    }
    link.valid = 0;
    return rc;
}

// Copies a text of at most 31 characters from a possibly unterminated field.
void copy_serial(char (&dst)[32], const char *src) {
    const size_t n = src == nullptr ? 0 : strnlen(src, sizeof dst - 1);
    if (n > 0) memcpy(dst, src, n);
    dst[n] = '\0';
}

}  // namespace

bool fsdbagg_is_fabric_card(uint32_t t) { return t == 3 || t == 4 || t == 5 || t == 27; }
bool fsdbagg_is_line_card(uint32_t t) {
    return t == 1 || t == 2 || (t >= 6 && t <= 20) || (t >= 23 && t <= 26) || (t >= 28 && t <= 30);
}
bool fsdbagg_is_cluster_card(uint32_t t) { return t == 26 || t == 27; }
bool fsdbagg_is_stage2_card(uint32_t t) { return t == 5 || t == 27; }

fsdb_rack_db *fsdbagg_rack(uint32_t rack) { return rack <= FSDB_MAX_RACK_NUM ? router().racks[rack] : nullptr; }

uint32_t fsdbagg_admin_cfg_link(const fsdbagg_asic_admin_cfg *cfg, uint32_t link) {
    return static_cast<uint32_t>(cfg->link_admin[link / 32] >> ((link % 32) * 2)) & 3u;
}

// ---- racks ----

// On a new record. A link or ASIC admin state is written only where the admin
// configuration sets one (fsdb_set_*_admin_state leave equal values alone), so
// the ASIC and link records of absent cards stay untouched.
void fsdbagg_rack_init(uint32_t rack, fsdb_rack_db *record) {
    fsdb_rack_init(rack, record);
    for (uint32_t s = 0; s < FSDB_MAX_SLOTS; s++) {
        const fsdbagg_slot_admin_cfg &cfg = fsdbagg_admin_config[rack][s];
        fsdb_card_db &c = record->card[s];
        c.admin_state = cfg.card_admin;
        c.cxp_admin_state = cfg.cxp_admin;
        for (uint32_t a = 0; a < FSDB_MAX_ASICS; a++) {
            fsdb_asic_db &asic = c.asic[a];
            fsdb_set_asic_admin_state(&asic, cfg.asic[a].asic_admin);
            for (uint32_t k = 0; k < FSDB_MAX_LINKS; k++) {
                const uint32_t admin = fsdbagg_admin_cfg_link(&cfg.asic[a], k);
                fsdb_set_link_admin_state(&asic.rx_links[k], admin, 1);
                fsdb_set_link_admin_state(&asic.tx_links[k], admin, 1);
            }
        }
        c.stby_update_needed = 1;
        fsdbagg_bport_info_init(&c);
    }
}

int fsdbagg_add_rack(uint32_t rack, uint32_t cm_state, uint32_t rack_type) {
    if (rack > FSDB_MAX_RACK_NUM) return FSDBAGG_ERR_NO_RACK;
    fsdb_router_db &r = router();
    if (r.racks[rack] == nullptr) {
        fsdb_rack_db *record = static_cast<fsdb_rack_db *>(calloc(1, sizeof(fsdb_rack_db)));
        if (record == nullptr) {
            FSDBAGG_TRACE(FSDBAGG_TOPO_ERR, "s", "FSDBAGG %s Registration req no mem for rack", __func__);
            return FSDBAGG_ERR_NO_MEM;
        }
        if (cluster()) {
            for (fsdb_card_db &c : record->card)
                for (fsdb_asic_db &a : c.asic)
                    for (fsdb_link_db &l : a.rx_links) {
                        l.neig_link.asic_id.rack_num = 255;
                        l.neig_link.asic_id.slot_num = 0;
                    }
        }
        r.racks[rack] = record;
        r.num_racks++;
        fsdbagg_rack_init(rack, record);
        record->client = nullptr;
    }
    const int rc = fsdbagg_set_cm_rack_state(rack, cm_state);
    if (rack_type == FSDBAGG_RACK_TYPE_UNSET)
        rack_type = rack >= FSDB_FIRST_FCC_RACK ? FSDB_RACK_KIND_FCC : FSDB_RACK_KIND_LCC;
    r.racks[rack]->rack_type = rack_type;
    return rc;
}

int fsdbagg_db_add_and_update_rack(uint32_t rack, uint32_t chassis, const char *serial, uint32_t cm_state,
                                   uint32_t rack_type) {
    const int rc = fsdbagg_add_rack(rack, cm_state, rack_type);
    fsdbagg_set_rack_serial_num(rack, serial);
    fsdbagg_set_rack_chassis_num(rack, chassis);
    return rc;
}

int fsdbagg_set_cm_rack_state(uint32_t rack, uint32_t state) {
    fsdb_rack_db *r = fsdbagg_rack(rack);
    if (r == nullptr) {
        FSDBAGG_TRACE(FSDBAGG_TOPO_ERR, "sdd", "FSDBAGG %s state %d invalid rack_num %d", __func__, state, rack);
        return FSDBAGG_ERR_SET_NO_RACK;
    }
    if (state == FSDBAGG_RACK_STATE_REFUSED) {
        FSDBAGG_TRACE(FSDBAGG_TOPO_ERR, "sdd", "FSDBAGG %s state %d invalid rack_state %d", __func__, state, state);
        return FSDBAGG_ERR_RACK_STATE;
    }
    r->cm_state = state;
    return 0;
}

int fsdbagg_set_rack_chassis_num(uint32_t rack, uint32_t chassis) {
    fsdb_rack_db *r = fsdbagg_rack(rack);
    if (r == nullptr) return FSDBAGG_ERR_SET_NO_RACK;
    r->chassis_num = chassis;
    return 0;
}

int fsdbagg_set_rack_serial_num(uint32_t rack, const char *serial) {
    fsdb_rack_db *r = fsdbagg_rack(rack);
    if (r == nullptr) return FSDBAGG_ERR_SET_NO_RACK;
    copy_serial(r->serial, serial);
    return 0;
}

int fsdbagg_cm_lost_rack(uint32_t rack, uint32_t, const char *, uint32_t state) {
    return fsdbagg_set_cm_rack_state(rack, state);
}

void fsdbagg_cm_disconnect_rack(uint32_t rack) {
    for (uint32_t i = 0; i <= FSDB_MAX_RACK_NUM; i++)
        if (fsdbagg_rack(i) != nullptr) fsdbagg_update_peer_rack_conn_state(i, FSDBAGG_CONN_STATE_DOWN, rack);
}

int fsdbagg_cm_remove_rack(uint32_t rack, uint32_t) {
    FSDBAGG_TRACE(FSDBAGG_TOPO_INFO, "sd", "FSDBAGG %s: rack num %d", __func__, rack);
    fsdb_rack_db *r = fsdbagg_rack(rack);
    if (r == nullptr) {
        FSDBAGG_TRACE(FSDBAGG_TOPO_ERR, "sd", "FSDBAGG %s rack do not exist: rack num %d", __func__, rack);
        return FSDBAGG_ERR_NO_RACK;
    }
    if (!cluster()) fsdbagg_clear_bundle_mismatch_alarm(rack, 0);
    // Every card goes the way a removed card goes: its plane records freed,
    // its far ends in other racks unhooked, its alarms cleared.
    for (uint32_t s = 0; s < FSDB_MAX_SLOTS; s++)
        if (r->card[s].valid || r->card[s].agg_sync || (cluster() && s == 0)) fsdbagg_remove_card_db(rack, s);
    fsdbagg_cm_disconnect_rack(rack);
    if (r->client != nullptr) {
        fsdbagg_update_client_for_cmremove(static_cast<fsdbagg_client_entry *>(r->client));
        r->client = nullptr;
    }
    fsdbagg_clean_fabids(rack);
    for (fsdb_card_db &c : r->card) free_asic_pla(c);
    free(r);
    router().racks[rack] = nullptr;
    router().num_racks--;
    return 0;
}

uint32_t fsdbagg_clean_fabids(uint32_t rack) {
    fsdb_rack_db *r = fsdbagg_rack(rack);
    if (r == nullptr) return 0;
    if (r->rack_type != FSDB_RACK_KIND_LCC) return r->rack_type;
    for (fsdb_card_db &c : r->card) {
        if (!c.valid || !fsdbagg_is_line_card(c.card_type)) continue;
        for (uint32_t a = 0; a < asics_of(c); a++) fsdbagg_remove_valid_fabid(&c.asic[a]);
    }
    fsdbagg_update_valid_fabid();
    return 0;
}

void fsdbagg_free_all_racks(void) {
    fsdb_router_db &r = router();
    for (fsdb_rack_db *&rack : r.racks) {
        if (rack == nullptr) continue;
        for (fsdb_card_db &c : rack->card) free_asic_pla(c);
        free(rack);
        rack = nullptr;
    }
    r.num_racks = 0;
}

// ---- cards ----

bool fsdb_verify_slot_num_for_card_type(uint32_t slot, uint32_t cm_card_type, uint32_t card_type) {
    const int32_t s = static_cast<int32_t>(slot);
    if (cm_card_type == CM_CARD_TYPE_LC) return fabric_hal_verify_phy_slot_num_lc(s) != 0;
    if (cm_card_type == CM_CARD_TYPE_FC)
        return fabric_hal_verify_phy_slot_num_fc(s, fsdb_get_rack_type(card_type)) != 0;
    return false;
}

void fsdbagg_bport_info_init(fsdb_card_db *card) {
    for (fsdb_cxp_db &x : card->cxp) {
        x.oper_state = FSDB_CXP_OPER_NONE;
        x.num_links = 0;
        x.down_links = 0;
        x.bport_role = 0;
        x.downed_link_state = 0;
        x.peer_known = 0;
    }
}

int fsdbagg_cm_add_and_update_card(uint32_t rack, uint32_t slot, uint32_t cm_card_type, uint32_t card_state,
                                   const char *, uint32_t pd_card_type, uint32_t hw_major, uint32_t hw_minor) {
    uint32_t card_type = 0;
    int32_t rv = fabric_hal_get_fsdb_card_dat_type(cm_card_type, pd_card_type, hw_major, hw_minor, &card_type);
    if (rv != 0) {
        FSDBAGG_TRACE(FSDBAGG_TOPO_ERR, "sdddd",
                      "FSDBAGG %s fabric_hal_get_fsdb_card_type failed,pd_card_type 0x%x (%d.%d), rv %d", __func__,
                      pd_card_type, hw_major, hw_minor, rv);
        return FSDBAGG_ERR_CARD_TYPE;
    }
    // The slot indexes the rack's cards whatever the system kind.
    if (slot >= FSDB_MAX_SLOTS) return FSDBAGG_ERR_CARD_TYPE;
    if (!cluster() && (card_type > kLastCardType || !fsdb_verify_slot_num_for_card_type(slot, cm_card_type, card_type)))
        return FSDBAGG_ERR_CARD_TYPE;
    fsdb_rack_db *r = fsdbagg_rack(rack);
    if (r == nullptr) return FSDBAGG_ERR_NO_RACK;
    fsdb_card_db &c = r->card[slot];

    if (card_state >= kCardStateIgnoredFrom) return 0;
    if (is_removal_state(card_state)) {
        if (c.valid) {
            c.cm_removing = 1;
            return static_cast<int>(fsdbagg_cm_remove_card(rack, slot));
        }
        FSDBAGG_TRACE(FSDBAGG_TOPO_INFO, "sd", "FSDBAGG %s slot %d not in DB anyway", __func__, slot);
        return 0;
    }
    if (!is_add_state(card_state)) return 0;

    FSDBAGG_TRACE(FSDBAGG_TOPO_INFO, "sddd", "FSDBAGG (quenby) %s r/s %d/%d (cardtype %d)", __func__, rack, slot,
                  card_type);
    if (cm_card_type != CM_CARD_TYPE_LC && cm_card_type != CM_CARD_TYPE_FC) return 0;
    if (!c.valid) {
        c.cm_removing = 0;
        if (cluster()) {
            FSDBAGG_TRACE(FSDBAGG_TOPO_INFO, "sdd",
                          "fsdbagg %s ZSM - Do not create Card DB for ZSP/ZSF: %x/%d. Wait for FSDB to send topo ",
                          __func__, rack, slot);
            return 0;
        }
        FSDBAGG_TRACE(FSDBAGG_TOPO_INFO, "sddd", "%s: FSDBAGG Creating DB for R/S %d/%d - pd_card_type 0x%x", __func__,
                      rack, slot, pd_card_type);
        return fsdbagg_create_card_db_for_card_type(card_type, rack, slot, 0, pd_card_type);
    }
    FSDBAGG_TRACE(FSDBAGG_TOPO_INFO, "sd", "FSDBAGG %s LC or FC slot %d already Powered", __func__, slot);
    c.cm_removing = 0;
    if (cm_card_type == CM_CARD_TYPE_FC && card_state == CM_CARD_STATE_OPERATIONAL)
        return fsdbagg_ppu_handle_card_up(rack, slot);
    if (cm_card_type == CM_CARD_TYPE_LC && c.cm_card_state == kCardStateSwDown)
        return static_cast<int>(fsdbagg_cm_remove_card(rack, slot));
    return 0;
}

uint32_t fsdbagg_cm_remove_card(uint32_t rack, uint32_t slot) {
    FSDBAGG_TRACE(FSDBAGG_TOPO_INFO, "sdd", "FSDB %s for rack %d slot %d", __func__, rack, slot);
    const uint32_t rc = fsdbagg_remove_card_db(rack, slot);
    if (cluster()) {
        FSDBAGG_TRACE(FSDBAGG_TOPO_INFO, "sd", "FSDB %s clearing ZSM rack %d ", __func__, rack);
        if (fsdb_rack_db *r = fsdbagg_rack(rack); r != nullptr) {
            r->conn_state = FSDBAGG_CONN_STATE_DOWN;
            fsdbagg_notify_rack_conn_state_change();
            fsdbagg_cm_disconnect_rack(rack);
        }
    }
    return rc;
}

namespace {

void init_card_asics(fsdb_card_db &c, const fsdbagg_slot_admin_cfg &cfg, uint32_t card_type, uint32_t rack,
                     uint32_t slot, uint32_t num_asics, uint32_t pd_card_type) {
    c.agg_sync = 1;
    c.num_asics = num_asics;
    for (uint32_t i = 0; i < num_asics; i++) {
        fsdb_asic_db &a = c.asic[i];
        a.asic_id = {fsdb_get_rack_type(card_type), rack, slot, fsdb_get_asic_type(card_type), i};
        a.oper_state = FSDB_ASIC_OPER_NONE;
        fsdb_asic_links_init(&a);
        memset(&a.rx_oper_up_map, 0xff, sizeof a.rx_oper_up_map);
        for (uint32_t k = 0; k < FSDB_MAX_LINKS; k++) {
            const uint32_t admin = fsdbagg_admin_cfg_link(&cfg.asic[i], k);
            fsdb_set_link_admin_state(&a.rx_links[k], admin, 1);
            fsdb_set_link_admin_state(&a.tx_links[k], admin, 1);
            a.rx_links[k].this_link.link_pd_card_type = pd_card_type;
        }
    }
}

// A fabric card's plane records, one per ASIC it has.
int make_pla_records(fsdb_card_db &c) {
    if (c.plane_mode == FSDBAGG_PLANE_MODE_B2B || c.plane_mode == FSDBAGG_PLANE_MODE_MC) c.asic_pla_update_required = 1;
    for (uint32_t i = 0; i < FSDB_MAX_ASICS; i++) {
        if (i >= c.num_asics) {
            // Records of ASICs the card no longer has.
            free(c.asic_pla[i]);
            c.asic_pla[i] = nullptr;
            continue;
        }
        if (c.asic_pla[i] != nullptr) continue;  // a re-created card keeps its records
        c.asic_pla[i] = static_cast<fsdb_asic_pla *>(calloc(1, sizeof(fsdb_asic_pla)));
        if (c.asic_pla[i] == nullptr) {
            make_absent(c);
            return FSDBAGG_ERR_NO_MEM;
        }
    }
    return 0;
}

}  // namespace

int fsdbagg_create_card_db_for_card_type(uint32_t card_type, uint32_t rack, uint32_t slot, uint32_t num_asics,
                                         uint32_t pd_card_type) {
    fsdb_rack_db *r = fsdbagg_rack(rack);
    if (r == nullptr) {
        FSDBAGG_TRACE(FSDBAGG_TOPO_ERR, "sdd", "%s: invalid cm card event for slot %d while rack %d is missing",
                      __func__, slot, rack);
        return FSDBAGG_ERR_NO_RACK;
    }
    // Slot and ASIC count index the record's arrays; a peer may report any.
    if (slot >= FSDB_MAX_SLOTS || num_asics > FSDB_MAX_ASICS) {
        FSDBAGG_TRACE(FSDBAGG_TOPO_ERR, "sddd", "%s: R/S %d/%d with %d ASICs refused", __func__, rack, slot, num_asics);
        return FSDBAGG_ERR_CARD_TYPE;
    }
    fsdb_card_db &c = r->card[slot];
    const fsdbagg_slot_admin_cfg &cfg = fsdbagg_admin_config[rack][slot];
    c.card_type = card_type;
    c.slot_num = slot;
    c.pd_card_type = pd_card_type;

    const bool fabric = fsdbagg_is_fabric_card(card_type);
    if (fabric) {
        c.plane_num = fsdbagg_is_stage2_card(card_type) ? fsdb_map_s2_slot_num_to_plane_num(rack, slot)
                                                        : fsdb_map_slot_num_to_plane_num(slot);
        c.plane_mode = c.plane_num < FSDB_MAX_PLANES ? fsdbagg_plane_config[c.plane_num].mode : 0;
        FSDBAGG_TRACE(FSDBAGG_TOPO_INFO, "sddddd", "%s: R/S %d/%d, plane_num:%d plane_mode:%d, pd_card_type: 0x%x",
                      __func__, rack, slot, c.plane_num, c.plane_mode, pd_card_type);
    }

    if (num_asics > 0) init_card_asics(c, cfg, card_type, rack, slot, num_asics, pd_card_type);

    c.cxp_admin_state = cfg.cxp_admin;
    for (uint32_t i = 0; i < FSDB_MAX_CXP; i++) {
        fsdb_cxp_db &x = c.cxp[i];
        x.admin_state = (cfg.cxp_admin >> i) & 1u;
        x.rack_num = static_cast<uint8_t>(rack);
        x.slot_num = static_cast<uint8_t>(slot);
        x.bport_id = static_cast<uint8_t>(i);
        x.plane_id = c.plane_num;
    }
    c.valid = 1;

    if (fabric) {
        if (int rc = make_pla_records(c); rc != 0) return rc;
    }
    if (fsdbagg_is_cluster_card(card_type)) {
        c.num_planes = fabric_hal_max_num_fcs_per_lcc();
        c.asic_pla_update_required = 1;
    }
    return 0;
}

namespace {

uint32_t unsync_card(const char *fn, fsdb_card_db &c, uint32_t rack, uint32_t slot);

}  // namespace

uint32_t fsdbagg_remove_card_db(uint32_t rack, uint32_t slot) {
    fsdb_rack_db *r = fsdbagg_rack(rack);
    if (r == nullptr) {
        FSDBAGG_TRACE(FSDBAGG_TOPO_ERR, "sdd", "%s: invalid cm card event for slot %d while rack %d is missing",
                      __func__, slot, rack);
        return FSDBAGG_ERR_NO_RACK;
    }
    if (slot >= FSDB_MAX_SLOTS) return fsdb_err_invalid_slot;
    fsdb_card_db &c = r->card[slot];
    uint32_t rc = 0;
    if (c.agg_sync) rc = unsync_card(__func__, c, rack, slot);
    make_absent(c);
    c.slot_num = slot;

    const fsdb_router_db &rt = router();
    if (rt.ip_known && rt.role_established && rt.role_active) {
        fsdbagg_update_router_pla();
        if (rt.num_fapids == 0) fsdbagg_set_asic_unicast_plane_state(FSDB_PLANE_STATE_DN);
    }
    return rc;
}

namespace {

// The links of a leaving card's ASICs come off their far ends; the last
// far end found is the answer.
uint32_t unhook_card_links(fsdb_card_db &c, uint32_t n, bool fabric) {
    uint32_t rc = 0;
    for (uint32_t a = 0; a < n; a++) {
        fsdb_asic_db &asic = c.asic[a];
        if (fabric) {
            asic.oper_state = FSDB_ASIC_OPER_NONE;
            free(c.asic_pla[a]);
            c.asic_pla[a] = nullptr;
        }
        for (uint32_t k = 0; k < links_of(asic); k++) {
            for (int64_t looked :
                 {unhook_link(asic.rx_links[k], FSDB_LINK_TYPE_RX), unhook_link(asic.tx_links[k], FSDB_LINK_TYPE_TX)})
                if (looked >= 0) rc = static_cast<uint32_t>(looked);
        }
    }
    return rc;
}

// What a card that reported to the aggregator leaves behind: its fabric ids,
// its links at their far ends, its plane records and its bundle alarm.
uint32_t unsync_card(const char *fn, fsdb_card_db &c, uint32_t rack, uint32_t slot) {
    uint32_t rc = 0;
    const uint32_t n = asics_of(c);
    if (fsdbagg_is_line_card(c.card_type)) {
        for (uint32_t a = 0; a < n; a++) {
            fsdbagg_remove_valid_fabid(&c.asic[a]);
            c.asic[a].oper_state = FSDB_ASIC_OPER_NONE;
        }
        fsdbagg_update_valid_fabid();
    }
    const bool fabric = fsdbagg_is_fabric_card(c.card_type);
    if (fabric || fsdbagg_is_cluster_card(c.card_type)) {
        if (n > 0)
            FSDBAGG_TRACE(FSDBAGG_TOPO_INFO, "sddd", "FSDBAGG  %s Freeing in %d/%d num_asics %d ", fn, rack, slot, n);
        rc = unhook_card_links(c, n, fabric);
    }
    if (fabric) {
        const uint32_t plane =
            rack > 48 ? fsdb_map_s2_slot_num_to_plane_num(rack, slot) : fsdb_map_slot_num_to_plane_num(slot);
        fsdbagg_all_cards_topo_update_required(plane);
    }
    if (fabric || fsdbagg_is_cluster_card(c.card_type)) fsdbagg_bport_info_init(&c);
    fsdbagg_clear_bundle_mismatch_alarm(rack, slot);
    return rc;
}

}  // namespace

int fsdbagg_all_racks_topo_update_request(void) { return fsdbagg_process_timeout_for_msgs(0, 0); }
