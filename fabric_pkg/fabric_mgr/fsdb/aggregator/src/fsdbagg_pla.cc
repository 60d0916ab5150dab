// The router's valid fabric ids, the fabric ASICs' plane reachability as
// the rack servers report it, and the plane states computed from both and
// from the links: transitions, PLANE_UPDOWN, the host's plane hook and the
// plane and redundancy alarms.
#define FSDBAGG_TP_BASE 500
#include <string.h>

#include <bitset>

#include "fsdbagg_internal.h"
#include "pelmar/pelmar.gensc.h"
#include "sorrin/sorrin.gensc.h"

namespace {

constexpr uint32_t kRacks = FSDB_MAX_RACK_NUM + 1;
constexpr uint32_t kRackAsics = FSDB_MAX_SLOTS * FSDB_MAX_ASICS;

fsdb_router_db &router() { return fsdbagg_router_info_db; }

// What the aggregator remembers of its planes between computations.
struct History {
    uint32_t in_service;  // bit per plane: up since the aggregator started
    uint32_t alarmed;     // bit per plane: its alarm is declared
    uint32_t alarm_state[FSDB_MAX_PLANES];
    uint32_t redund_level;    // declared level, 0 none
    uint32_t missing_config;  // bit per plane: MISSING_PLANE_CONFIG raised
    bool fabids_dirty;        // an id was withdrawn since the list was sent
};
History g;

// One walk over the fabric-card ASICs of a plane.
struct PlaneView {
    std::bitset<kRacks * kRackAsics> wired, reached;  // destinations by rack, slot, ASIC
    uint32_t wired_in[kRacks], reached_in[kRacks];    // by the destination's rack
    uint32_t n_wired, n_reached;
    bool mc_down;
    uint32_t stage2[64];  // rack << 8 | slot of far ends in fabric-card chassis
    uint32_t num_stage2;

    void clear() {
        wired.reset();
        reached.reset();
        memset(wired_in, 0, sizeof wired_in);
        memset(reached_in, 0, sizeof reached_in);
        n_wired = n_reached = 0;
        mc_down = false;
        num_stage2 = 0;
    }
    void stage2_card(uint32_t key) {
        for (uint32_t i = 0; i < num_stage2; i++)
            if (stage2[i] == key) return;
        if (num_stage2 < sizeof stage2 / sizeof stage2[0]) stage2[num_stage2++] = key;
    }
};
PlaneView g_view;
uint32_t g_pass;  // computations so far

// A standby that took over holds the planes it mirrored until the rack
// servers have reported every card again: its links are the rack servers'
// to report, and planes computed from half of them would flap.
struct TakeOverHold {
    bool on;
    uint32_t waited_ms;
};
TakeOverHold g_hold;
constexpr uint32_t kHoldLimitMs = 17000;  // two ticks: a rack server not back by the third is gone

uint32_t asics_of(const fsdb_card_db &c) { return c.num_asics < FSDB_MAX_ASICS ? c.num_asics : FSDB_MAX_ASICS; }
uint32_t links_of(const fsdb_asic_db &a) { return a.num_links < FSDB_MAX_LINKS ? a.num_links : FSDB_MAX_LINKS; }

const char *state_text(uint32_t s) {
    return s == FSDB_PLANE_STATE_UP ? "UP" : s == FSDB_PLANE_STATE_SU ? "MCAST_DOWN" : "DOWN";
}

// One receive link of a fabric ASIC: a far end in a
// fabric-card chassis is a stage-2 card, an up line-card ASIC a destination.
void walk_link(const fsdb_link_db &rx, const fsdb_link_db &tx, bool usable, PlaneView &v) {
    if (!rx.valid || rx.neig_link.link_stage == 0) return;
    const fsdb_asic_id &f = rx.neig_link.asic_id;
    if (f.rack_num >= kRacks || f.slot_num >= FSDB_MAX_SLOTS || f.asic_instance >= FSDB_MAX_ASICS) return;
    if (f.rack_num >= FSDB_FIRST_FCC_RACK) {
        v.stage2_card(f.rack_num << 8 | f.slot_num);
        return;
    }
    const fsdb_rack_db *fr = fsdbagg_rack(f.rack_num);
    if (fr == nullptr) return;
    const fsdb_card_db &fc = fr->card[f.slot_num];
    if (!fc.valid || !fsdbagg_is_line_card(fc.card_type) || f.asic_instance >= asics_of(fc) ||
        fc.asic[f.asic_instance].oper_state != FSDB_ASIC_OPER_UP)
        return;
    const uint32_t at = f.rack_num * kRackAsics + f.slot_num * FSDB_MAX_ASICS + f.asic_instance;
    if (!v.wired.test(at)) {
        v.wired.set(at);
        v.wired_in[f.rack_num]++;
        v.n_wired++;
    }
    const bool up = usable && rx.oper_state == FSDB_LINK_OPER_UP && tx.oper_state == FSDB_LINK_OPER_UP;
    if (up && !v.reached.test(at)) {
        v.reached.set(at);
        v.reached_in[f.rack_num]++;
        v.n_reached++;
    }
}

void walk_asic(const fsdb_asic_db &a, const fsdb_asic_pla *pla, PlaneView &v) {
    const bool usable =
        a.oper_state == FSDB_ASIC_OPER_UP && (pla == nullptr || pla->uc_plane_state != FSDB_PLANE_STATE_DN);
    if (usable && pla != nullptr &&
        (pla->mc_plane_state == FSDB_PLANE_STATE_DN || pla->mc_plane_state == FSDB_PLANE_STATE_SU))
        v.mc_down = true;
    for (uint32_t k = 0; k < links_of(a); k++) walk_link(a.rx_links[k], a.tx_links[k], usable, v);
}

void walk_plane(uint32_t plane, PlaneView &v) {
    v.clear();
    for (uint32_t rack = 0; rack < kRacks; rack++) {
        const fsdb_rack_db *rk = fsdbagg_rack(rack);
        if (rk == nullptr) continue;
        for (const fsdb_card_db &c : rk->card) {
            if (!c.valid || !fsdbagg_is_fabric_card(c.card_type) || c.plane_num != plane) continue;
            for (uint32_t i = 0; i < asics_of(c); i++) walk_asic(c.asic[i], c.asic_pla[i], v);
        }
    }
}

uint32_t uc_state(bool shut, uint32_t wired, uint32_t reached) {
    if (shut || wired == 0 || reached == 0) return FSDB_PLANE_STATE_DN;
    return reached == wired ? FSDB_PLANE_STATE_UP : FSDB_PLANE_STATE_SU;
}

// Multicast: down with unicast, partly up (2) while some destinations are
// out of reach or a fabric ASIC reports its multicast not up.
uint32_t mc_state(uint32_t uc, bool mc_down) {
    if (uc == FSDB_PLANE_STATE_DN) return FSDB_PLANE_STATE_DN;
    if (uc == FSDB_PLANE_STATE_SU || mc_down) return FSDB_PLANE_STATE_SU;
    return FSDB_PLANE_STATE_UP;
}

// Stores a plane state and counts its transition as the plane status
// reports it: up when it becomes up, the middle state and down when it
// leaves up. The state before (a plane never computed was down).
template <class T>
uint32_t store_state(uint32_t &slot, uint32_t state, T &t, uint32_t T::*middle) {
    const uint32_t old = slot != 0 ? slot : uint32_t{FSDB_PLANE_STATE_DN};
    slot = state;
    if (state == old) return old;
    if (state == FSDB_PLANE_STATE_UP)
        t.up++;
    else if (old == FSDB_PLANE_STATE_UP)
        (state == FSDB_PLANE_STATE_SU ? t.*middle : t.down)++;
    return old;
}

bool set_uc(uint32_t plane, uint32_t state) {
    fsdb_router_db &r = router();
    const uint32_t old = store_state(r.ucast_plane_state[plane], state, r.uc_plane_transitions[plane],
                                     &fsdb_uc_plane_transitions::mcast_down);
    if (state == old) return false;
    if (state == FSDB_PLANE_STATE_UP) g.in_service |= 1u << plane;
    FSDBAGG_TRACE(FSDBAGG_PLANE_INFO, "sdss", "FSDBAGG %s plane %d unicast %s -> %s\n", __func__, plane,
                  state_text(old), state_text(state));
    zeb_errmsg(&zeb_msg_rec_fsdb_agg_plane_updown, ZEB_SEV_NOTICE, plane, state_text(state));
    if (fsdbagg_notify_plane_state_change_fn_p != nullptr)
        fsdbagg_notify_plane_state_change_fn_p(state, plane, state, plane);
    return true;
}

bool set_mc(uint32_t plane, uint32_t state) {
    fsdb_router_db &r = router();
    return store_state(r.mcast_plane_state[plane], state, r.mc_plane_transitions[plane],
                       &fsdb_mc_plane_transitions::partial_up) != state;
}

// Whether a plane counts for the alarms now.
bool alarmable(uint32_t plane) {
    const fsdb_router_db &r = router();
    return (g.in_service >> plane & 1u) && r.plane_admin_state[plane] != 1 &&
           fsdbagg_fabric_mode_uses_plane(r.fabric_mode, plane);
}

void plane_alarm(uint32_t plane) {
    const uint32_t state = router().ucast_plane_state[plane];
    const bool want = alarmable(plane) && state != FSDB_PLANE_STATE_UP;
    const bool declared = (g.alarmed >> plane & 1u) != 0;
    if (want && (!declared || g.alarm_state[plane] != state)) {
        if (fabric_set_or_clear_plane_state_alarm(plane, state, 1) == 0) {
            g.alarmed |= 1u << plane;
            g.alarm_state[plane] = state;
        }
    } else if (!want && declared) {
        if (fabric_set_or_clear_plane_state_alarm(plane, g.alarm_state[plane], 2) == 0) g.alarmed &= ~(1u << plane);
    }
}

void redundancy_alarm(uint32_t planes) {
    uint32_t down = 0;
    for (uint32_t p = 0; p < planes; p++)
        if (alarmable(p) && router().ucast_plane_state[p] != FSDB_PLANE_STATE_UP) down++;
    const uint32_t level = down == 0 ? 0 : down == 1 ? 4 : 5;
    if (level == g.redund_level) return;
    uint64_t rc;
    if (level == 0)
        rc = fabric_set_or_clear_fabric_redund_alarm(g.redund_level, 2);
    else
        rc = fabric_set_or_clear_fabric_redund_alarm(level, g.redund_level == 0 ? 1 : 9);
    if (rc == 0) g.redund_level = level;
}

void missing_plane_config(uint32_t plane, const PlaneView &v) {
    const fsdbagg_plane_cfg &cfg = fsdbagg_plane_config[plane];
    if (cfg.mode != FSDBAGG_PLANE_MODE_MC || v.num_stage2 <= cfg.num_instances || (g.missing_config >> plane & 1u))
        return;
    g.missing_config |= 1u << plane;
    FSDBAGG_TRACE(FSDBAGG_PLANE_ERR, "sddd", "FSDBAGG %s plane %d links reach %d stage-2 cards, %d configured\n",
                  __func__, plane, v.num_stage2, cfg.num_instances);
    zeb_errmsg(&zeb_msg_rec_fsdb_agg_missing_plane_config, ZEB_SEV_ERR, plane);
}

// Copies a rack server's plane reachability of its fabric ASICs.
void store_asic_pla(const fsdbagg_client_entry &e, const gensc_fsdb_asic_pla_update *msg) {
    gensc_fsdb_asic_pla *el = nullptr;
    const uint32_t n = gensc_fsdb_asic_pla_update_get_asic_pla(msg, &el);
    for (uint32_t i = 0; el != nullptr && i < n; i++) {
        fsdb_asic_id id;
        fsdb_nexi_get_asic_id(&id, &el[i].asic);
        fsdb_card_db *c = nullptr;
        if (id.rack_num != e.rack_num ||
            fsdb_is_this_asic_valid(id.rack_num, id.slot_num, id.asic_instance, nullptr, &c, nullptr) != 0 ||
            c->asic_pla[id.asic_instance] == nullptr || el[i].uc_plane_state == 0)
            continue;
        c->asic_pla[id.asic_instance]->uc_plane_state = el[i].uc_plane_state;
        c->asic_pla[id.asic_instance]->mc_plane_state = el[i].mc_plane_state;
        c->stby_update_needed = 1;
    }
    fsdbagg_after_rack_message(FSDBAGG_AFTER_PLANES);
}

// The list as the records give it now.
uint32_t build_fabids(uint32_t *out) {
    uint32_t n = 0;
    for (uint32_t rack = 0; rack <= FSDBAGG_FABID_LAST_RACK; rack++) {
        const fsdb_rack_db *rk = fsdbagg_rack(rack);
        if (rk == nullptr) continue;
        for (const fsdb_card_db &c : rk->card) {
            if (!c.valid || !fsdbagg_is_line_card(c.card_type)) continue;
            for (uint32_t a = 0; a < asics_of(c); a++) {
                if (c.asic[a].oper_state != FSDB_ASIC_OPER_UP) continue;
                const int32_t id = fsdbagg_fabid_of(rack, &c, a);
                if (id >= 0 && n < FSDBAGG_MAX_FABIDS) out[n++] = static_cast<uint32_t>(id);
            }
        }
    }
    return n;
}

}  // namespace

// ---- valid fabric ids ----

int32_t fsdbagg_fabid_of(uint32_t rack, const fsdb_card_db *c, uint32_t asic) {
    if (c == nullptr || rack > FSDBAGG_FABID_LAST_RACK || !fsdbagg_is_line_card(c->card_type) ||
        !fabric_hal_verify_phy_slot_num_lc(static_cast<int32_t>(c->slot_num)) ||
        asic >= fabric_hal_max_num_kestles_per_lc())
        return -1;
    const int32_t slot = fabric_hal_phy_to_log_lc_slot(static_cast<int32_t>(c->slot_num));
    return static_cast<int32_t>(rack * fabric_hal_max_num_fabids_per_rack() +
                                static_cast<uint32_t>(slot) * fabric_hal_max_num_fabids_per_lc() +
                                asic * fabric_hal_max_fia_cores_per_asic(c->pd_card_type));
}

void fsdbagg_remove_valid_fabid(fsdb_asic_db *asic) {
    if (asic == nullptr) return;
    const fsdb_asic_id &id = asic->asic_id;
    const fsdb_rack_db *rk = fsdbagg_rack(id.rack_num);
    if (rk == nullptr || id.slot_num >= FSDB_MAX_SLOTS) return;
    const int32_t fabid = fsdbagg_fabid_of(id.rack_num, &rk->card[id.slot_num], id.asic_instance);
    if (fabid < 0) return;
    fsdb_router_db &r = router();
    uint32_t kept = 0;
    for (uint32_t i = 0; i < r.num_fapids && i < FSDB_MAX_FAPIDS; i++)
        if (r.fapids[i] != static_cast<uint32_t>(fabid)) r.fapids[kept++] = r.fapids[i];
    if (kept != r.num_fapids) g.fabids_dirty = true;
    r.num_fapids = kept;
}

void fsdbagg_eval_valid_fabid(void) {
    fsdb_router_db &r = router();
    static uint32_t list[FSDB_MAX_FAPIDS];
    const uint32_t n = build_fabids(list);
    if (!g.fabids_dirty && n == r.num_fapids && memcmp(list, r.fapids, n * sizeof list[0]) == 0) return;
    memcpy(r.fapids, list, n * sizeof list[0]);
    r.num_fapids = n;
    g.fabids_dirty = false;
    // Traced under the name it has always had.
    FSDBAGG_TRACE(FSDBAGG_PLANE_INFO, "sd", "FSDBAGG %s %d valid fabric ids\n", "fsdbagg_update_valid_fabid", n);
    for (fsdbagg_client_entry &e : fsdbagg_client_db)
        if (e.in_use && e.registered) e.fabid_pending = 1;
}

int fsdbagg_update_valid_fabid(void) {
    fsdbagg_eval_valid_fabid();
    return fsdbagg_send_valid_fabid();
}

int fsdbagg_send_valid_fabid(void) {
    fsdb_router_db &r = router();
    gensc_fsdb_valid_fabid msg;
    gensc_fsdb_valid_fabid_init(&msg);
    gensc_fsdb_valid_fabid_set_fabid(&msg, r.fapids, r.num_fapids);
    int result = 0;
    for (fsdbagg_client_entry &e : fsdbagg_client_db) {
        if (!e.in_use || !e.registered || !e.fabid_pending || e.handle == nullptr) continue;
        const int rc = fsdbagg_valid_fabid_request(e.handle, &msg, e.index);
        if (rc != 0) {
            FSDBAGG_TRACE(FSDBAGG_SRVR_ERR, "sdd", "FSDBAGG %s to rack %d failed %d\n", __func__, e.rack_num, rc);
            if (result == 0) result = rc;
        }
    }
    return result;
}

void fsdbagg_valid_fabid_response_cb(fsdbagg_client_handle *client, gensc_fsdb_valid_fabid *msg, bool, int status,
                                     uint64_t) {
    fsdbagg_client_entry *e = fsdbagg_find_client_by_client_handle(client);
    if (e == nullptr || !e->registered || status != 0 || msg == nullptr) return;
    const fsdb_router_db &r = router();
    uint32_t *ids = nullptr;
    const uint32_t n = gensc_fsdb_valid_fabid_get_fabid(msg, &ids);
    bool same = n == r.num_fapids;
    // The standby's echo is compared by its count.
    if (same && e != fsdbagg_standby_client)
        same = n == 0 || (ids != nullptr && memcmp(ids, r.fapids, n * sizeof ids[0]) == 0);
    if (same) e->fabid_pending = 0;
}

// ---- plane reachability of the fabric ASICs ----

void fsdbagg_asic_pla_update_cb(fsdbagg_client_handle *client, gensc_fsdb_asic_pla_update *msg) {
    fsdbagg_client_entry *e = fsdbagg_find_client_by_client_handle(client);
    if (e == nullptr || !e->registered || e->rack == nullptr || msg == nullptr) return;
    store_asic_pla(*e, msg);
}

void fsdbagg_asic_pla_response_cb(fsdbagg_client_handle *client, gensc_fsdb_asic_pla_update *msg, bool, int status,
                                  uint64_t) {
    if (status == 0) fsdbagg_asic_pla_update_cb(client, msg);
}

int fsdbagg_request_asic_pla(fsdbagg_client_entry *e, fsdb_card_db *c) {
    if (e == nullptr || e->handle == nullptr || c == nullptr) return -1;
    gensc_fsdb_asic_identity ids[FSDB_MAX_ASICS];
    const uint32_t n = asics_of(*c);
    for (uint32_t i = 0; i < n; i++) {
        gensc_fsdb_asic_identity_init(&ids[i]);
        fsdb_nexi_set_asic_id(&ids[i], &c->asic[i].asic_id);
    }
    if (n == 0) return 0;
    gensc_fsdb_asic_pla_req msg;
    gensc_fsdb_asic_pla_req_init(&msg);
    gensc_fsdb_asic_pla_req_set_asic(&msg, ids, n);
    return fsdbagg_asic_pla_request(e->handle, &msg, FSDBAGG_CARD_COOKIE(e->rack_num, c->slot_num));
}

// ---- plane states ----

namespace {

// Every card with topology reported again since the takeover.
bool all_cards_reported() {
    for (uint32_t rack = 0; rack < kRacks; rack++) {
        const fsdb_rack_db *rk = fsdbagg_rack(rack);
        if (rk == nullptr) continue;
        for (const fsdb_card_db &c : rk->card)
            if (c.valid && c.agg_sync && !c.card_state_rcvd) return false;
    }
    return true;
}

void release_hold(const char *why) {
    g_hold = {};
    FSDBAGG_TRACE(FSDBAGG_PLANE_INFO, "ss", "FSDBAGG %s planes computed again: %s\n", __func__, why);
}

}  // namespace

void fsdbagg_update_router_pla(void) {
    if (g_hold.on) {
        if (!all_cards_reported()) return;
        release_hold("every card reported again");
    }
    fsdb_router_db &r = router();
    const uint32_t planes = fsdbagg_num_planes();
    bool changed = false;
    uint32_t uc_changed = 0;
    const uint32_t pass = ++g_pass;
    for (uint32_t p = 0; p < planes; p++) {
        PlaneView &v = g_view;
        walk_plane(p, v);
        const bool shut = r.plane_admin_state[p] == 1;
        const uint32_t uc = uc_state(shut, v.n_wired, v.n_reached);
        for (uint32_t rack = 0; rack < kRacks; rack++) {
            fsdb_rack_db *rk = fsdbagg_rack(rack);
            if (rk == nullptr) continue;
            rk->ucast_plane_state[p] = uc_state(shut, v.wired_in[rack], v.reached_in[rack]);
            rk->mcast_plane_state[p] = mc_state(rk->ucast_plane_state[p], v.mc_down);
        }
        missing_plane_config(p, v);
        if (set_uc(p, uc)) uc_changed |= 1u << p;
        changed = set_mc(p, mc_state(uc, v.mc_down)) || changed;
        if (fsdbagg_fm_registered()) plane_alarm(p);
    }
    if (fsdbagg_fm_registered()) redundancy_alarm(planes);
    if (changed || uc_changed != 0) fsdbagg_plane_stats_updates(uc_changed);
    // The upgrade may shut or bring up planes, which computes them again:
    // that computation goes on with the changes.
    for (uint32_t p = 0; p < planes && g_pass == pass; p++)
        if (uc_changed >> p & 1u) fsdbagg_ppu_continue(p);
}

void fsdbagg_pla_take_over(void) {
    const fsdb_router_db &r = router();
    memset(&g, 0, sizeof g);
    for (uint32_t p = 0; p < fsdbagg_num_planes(); p++)
        if (r.ucast_plane_state[p] == FSDB_PLANE_STATE_UP || r.uc_plane_transitions[p].up != 0) g.in_service |= 1u << p;
    FSDBAGG_TRACE(FSDBAGG_PLANE_INFO, "sD", "FSDBAGG %s planes in service 0x%lx\n", __func__,
                  static_cast<uint64_t>(g.in_service));
    // What the rack servers report from now on counts; the mirror's link states are not theirs.
    for (uint32_t rack = 0; rack < kRacks; rack++)
        if (fsdb_rack_db *rk = fsdbagg_rack(rack); rk != nullptr)
            for (fsdb_card_db &c : rk->card) c.card_state_rcvd = 0;
    g_hold = {true, 0};
}

void fsdbagg_pla_hold_tick(uint32_t ms) {
    if (!g_hold.on) return;
    g_hold.waited_ms = ms > kHoldLimitMs ? kHoldLimitMs + 1 : g_hold.waited_ms + ms;
    if (g_hold.waited_ms <= kHoldLimitMs) return;
    release_hold("not every card reported again in time");
    fsdbagg_update_router_pla();
}

bool fsdbagg_pla_held(void) { return g_hold.on; }

void fsdbagg_pla_out_of_service(uint32_t plane) {
    if (plane < FSDB_MAX_PLANES) g.in_service &= ~(1u << plane);
}

uint32_t fsdbagg_planes_in_service(void) { return g.in_service; }

void fsdbagg_plane_config_changed(uint32_t plane) {
    if (plane < FSDB_MAX_PLANES) g.missing_config &= ~(1u << plane);
}

void fsdbagg_pla_reset(void) {
    memset(&g, 0, sizeof g);
    g_hold = {};
}
