// Topology from the rack servers (card states, links and the resolution of
// their far ends across racks), the message-processing pass that sends what
// is pending, and the link, CXP and plane admin operations.
#define FSDBAGG_TP_BASE 400
#include <string.h>

#include "fsdbagg_internal.h"
#include "sorrin/sorrin.gensc.h"

namespace {

fsdb_router_db &router() { return fsdbagg_router_info_db; }

// One topology message of one rack server.
struct TopoCtx {
    fsdbagg_client_entry *entry;
    uint32_t rack;
    uint32_t fabric_mode;  // the aggregator's, which the decoding may have overwritten
};

uint32_t asics_of(const fsdb_card_db &c) { return c.num_asics < FSDB_MAX_ASICS ? c.num_asics : FSDB_MAX_ASICS; }
uint32_t links_of(const fsdb_asic_db &a) { return a.num_links < FSDB_MAX_LINKS ? a.num_links : FSDB_MAX_LINKS; }

uint32_t plane_admin_flags() {
    uint32_t f = 0;
    for (uint32_t p = 0; p < fsdbagg_num_planes(); p++)
        if (router().plane_admin_state[p] == 1) f |= 1u << p;
    return f;
}

uint32_t asic_admin_flags(const fsdb_card_db &c) {
    uint32_t f = 0;
    for (uint32_t a = 0; a < FSDB_MAX_ASICS; a++)
        if (c.asic[a].admin_state == FSDB_ASIC_ADMIN_DOWN) f |= 1u << a;
    return f;
}

bool same_end(const fsdb_link_id &a, const fsdb_link_id &b) {
    return a.asic_id.rack_num == b.asic_id.rack_num && a.asic_id.slot_num == b.asic_id.slot_num &&
           a.asic_id.asic_instance == b.asic_id.asic_instance && a.link_num == b.link_num;
}

// Makes one link end pending towards its rack server.
void make_pending(fsdb_link_db &l, uint32_t type) {
    fsdb_link_id id = l.this_link;
    id.link_type = type;
    fsdb_set_link_admin_pending(id);
}

// Gives both ends of a link number the effective admin state; true when it changed.
bool apply_link_admin(uint32_t rack, fsdb_card_db &c, uint32_t asic, uint32_t link) {
    fsdb_asic_db &a = c.asic[asic];
    fsdb_link_db &rx = a.rx_links[link], &tx = a.tx_links[link];
    const uint32_t want = fsdbagg_effective_link_admin(rack, &c, asic, link);
    if (want == rx.admin_state && want == tx.admin_state) return false;
    fsdb_set_link_admin_state(&rx, want, 1);
    fsdb_set_link_admin_state(&tx, want, 1);
    rx.admin_pending = 1;
    make_pending(rx, FSDB_LINK_TYPE_RX);
    make_pending(tx, FSDB_LINK_TYPE_TX);
    c.update_required = 1;
    c.stby_update_needed = 1;
    return true;
}

// The far end of a link of this rack, as its rack server reported it: a
// rack without record holds the processing off; a link in another rack that
// does not know its far end yet learns this one.
void resolve_neighbour(const TopoCtx &ctx, const fsdb_link_db &rec, uint32_t type) {
    const fsdb_link_id &far = rec.neig_link;
    if (far.link_stage == 0) return;
    const uint32_t fr = far.asic_id.rack_num;
    if (fr > FSDB_MAX_RACK_NUM || fr == ctx.rack) return;
    if (fsdbagg_rack(fr) == nullptr) {
        FSDBAGG_TRACE(FSDBAGG_TOPO_INFO, "sdd", "FSDBAGG %s far end in rack %d without record (rack %d)\n", __func__,
                      fr, ctx.rack);
        fsdbagg_holdoff_timer_start();
        return;
    }
    fsdb_link_id fid = far;
    // The far end of a receive link is a transmit link, and the other way round.
    fid.link_type = type == FSDB_LINK_TYPE_RX ? FSDB_LINK_TYPE_TX : FSDB_LINK_TYPE_RX;
    fsdb_asic_db *fa = nullptr;
    fsdb_card_db *fc = nullptr;
    fsdb_link_db *fl = nullptr;
    if (fsdb_get_actual_link(&fid, &fa, &fc, &fl) != 0 || !fl->valid) return;
    if (fl->neig_link.link_stage == 0) {
        fl->neig_link = rec.this_link;
        fl->neig_link.link_type = type;
        make_pending(*fl, fid.link_type);
        fc->update_required = 1;
        fc->stby_update_needed = 1;
        return;
    }
    if (!same_end(fl->neig_link, rec.this_link))
        FSDBAGG_TRACE(FSDBAGG_TOPO_ERR, "sdddddddd",
                      "FSDBAGG %s %d/%d/%d/%d names %d/%d/%d/%d, which names another far end\n", __func__, ctx.rack,
                      rec.this_link.asic_id.slot_num, rec.this_link.asic_id.asic_instance, rec.this_link.link_num, fr,
                      far.asic_id.slot_num, far.asic_id.asic_instance, far.link_num);
}

void answer_topology(fsdbagg_client_handle *client, const gensc_fsdb_topo_update *msg, uint32_t status,
                     uint32_t request_id) {
    gensc_fsdb_topo_update echo;
    if (msg != nullptr)
        echo = *msg;
    else
        gensc_fsdb_topo_update_init(&echo);
    gensc_fsdb_topo_update_set_status(&echo, status);
    if (int rc = fsdbagg_client_topo_update_response(client, &echo, 1, 0, request_id); rc != 0)
        FSDBAGG_TRACE(FSDBAGG_TOPO_ERR, "sd", "FSDBAGG %s answer failed %d\n", __func__, rc);
}

// The ASICs' states as the rack server reported them; a fabric ASIC not up
// has its planes down.
void take_asic_states(fsdb_card_db &c, const fsdb_card_state_info *s, bool fabric) {
    for (uint32_t i = 0; i < asics_of(c); i++) {
        fsdb_asic_db &a = c.asic[i];
        a.num_links = s->num_links;
        fsdb_set_asic_oper_state(&a, s->asic_oper_state[i], &c);
        fsdb_asic_pla *pla = fabric ? c.asic_pla[i] : nullptr;
        if (pla == nullptr) continue;
        if (a.oper_state != FSDB_ASIC_OPER_UP) {
            pla->uc_plane_state = FSDB_PLANE_STATE_DN;
            pla->mc_plane_state = FSDB_PLANE_STATE_DN;
        } else if (s->uc_plane_state[i] != 0) {
            pla->uc_plane_state = s->uc_plane_state[i];
            pla->mc_plane_state = s->mc_plane_state[i];
        }
    }
}

}  // namespace

// ---- topology from a rack server ----

void fsdbagg_client_topo_update_request_cb(fsdbagg_client_handle *client, gensc_fsdb_topo_update *msg,
                                           uint32_t request_id) {
    fsdb_router_db &r = router();
    fsdbagg_client_entry *e = fsdbagg_find_client_by_client_handle(client);
    if (e == nullptr || !e->registered || e == fsdbagg_standby_client || e->rack == nullptr || msg == nullptr) {
        FSDBAGG_TRACE(FSDBAGG_TOPO_ERR, "sd", "FSDBAGG %s topology from a client without rack refused (%d)\n", __func__,
                      e != nullptr ? static_cast<int32_t>(e->rack_num) : -1);
        answer_topology(client, msg, 1, request_id);
        return;
    }
    TopoCtx ctx = {e, e->rack_num, r.fabric_mode};
    uint32_t failures = 0, status = 0;
    const int32_t rc =
        fsdb_decode_topo_update(msg, fsdbagg_proc_card_state, fsdbagg_proc_link_info, &failures, &status, &ctx, 0);
    r.fabric_mode = ctx.fabric_mode;
    FSDBAGG_TRACE(rc == 0 && failures == 0 ? FSDBAGG_TOPO_INFO : FSDBAGG_TOPO_ERR, "sdddd",
                  "FSDBAGG %s rack %d pairs %d result %d failures %d\n", __func__, ctx.rack, msg->linkpair_info_count,
                  rc, failures);
    answer_topology(client, msg, rc == 0 && failures == 0 ? 0 : 1, request_id);
    fsdbagg_after_rack_message(FSDBAGG_AFTER_TOPOLOGY);
}

int32_t fsdbagg_proc_card_state(fsdb_card_state_info *s, void *user, uint8_t, void *) {
    const TopoCtx *ctx = static_cast<const TopoCtx *>(user);
    fsdb_rack_db *rk = fsdbagg_rack(s->rack_num);
    if (ctx == nullptr || s->rack_num != ctx->rack || rk == nullptr) {
        FSDBAGG_TRACE(FSDBAGG_TOPO_ERR, "sdd", "FSDBAGG %s card state of rack %d from rack %d refused\n", __func__,
                      s->rack_num, ctx != nullptr ? static_cast<int32_t>(ctx->rack) : -1);
        return fsdb_err_invalid_rack;
    }
    // The library checked slot, ASIC and link counts against the records.
    if (s->card_type == 0 || s->card_type > 30) return FSDBAGG_ERR_CARD_TYPE;
    fsdb_card_db &c = rk->card[s->slot_num];
    if (!c.valid || !c.agg_sync || c.card_type != s->card_type || c.num_asics != s->num_asics) {
        const int rc =
            fsdbagg_create_card_db_for_card_type(s->card_type, s->rack_num, s->slot_num, s->num_asics, s->pd_card_type);
        if (rc != 0) return rc;
        c.update_required = 1;
    }
    c.pd_card_type = s->pd_card_type;
    c.major_hw_version = s->major_hw_version;
    c.minor_hw_version = s->minor_hw_version;
    c.npu_power_mode = s->npu_power_mode;
    const bool fabric = fsdbagg_is_fabric_card(c.card_type);
    take_asic_states(c, s, fabric);
    // What the aggregator owns goes back to the rack server when it differs.
    bool differs = s->admin_state != c.admin_state || s->cxp_admin_flag != c.cxp_admin_state ||
                   s->asic_admin_flag != asic_admin_flags(c) || s->plane_admin_flag != plane_admin_flags() ||
                   router().fabric_mode != ctx->fabric_mode;
    if (fabric) differs = differs || s->plane_num != c.plane_num || s->plane_mode != c.plane_mode;
    if (differs) c.update_required = 1;
    c.card_state_rcvd = 1;
    c.stby_update_needed = 1;
    return 0;
}

int32_t fsdbagg_proc_link_info(fsdb_link_db *link, uint32_t type, void *user, uint8_t) {
    const TopoCtx *ctx = static_cast<const TopoCtx *>(user);
    const fsdb_link_id &id = link->this_link;
    if (ctx == nullptr || id.asic_id.rack_num != ctx->rack) return fsdb_err_invalid_rack;
    fsdb_card_db *c = nullptr;
    fsdb_asic_db *a = nullptr;
    const uint32_t n = id.link_num;
    if (uint32_t rc =
            fsdb_is_this_link_valid(ctx->rack, id.asic_id.slot_num, id.asic_id.asic_instance, n, nullptr, &c, &a);
        rc != 0)
        return static_cast<int32_t>(rc);
    fsdb_link_db &rec = type == FSDB_LINK_TYPE_RX ? a->rx_links[n] : a->tx_links[n];
    rec.valid = 1;
    rec.this_link = id;
    rec.this_link.link_type = type;
    fsdb_set_link_oper_error_state(&rec, n, a, link->oper_state, link->error_state);
    rec.fia_isolation = link->fia_isolation;
    rec.plane_num = fsdbagg_is_fabric_card(c->card_type) ? c->plane_num : link->plane_num;
    // An unknown far end does not undo one resolved from the other side.
    if (link->neig_link.link_stage != 0 || rec.neig_link.link_stage == 0) rec.neig_link = link->neig_link;
    const uint32_t want = fsdbagg_effective_link_admin(ctx->rack, c, id.asic_id.asic_instance, n);
    if (rec.admin_state != want) fsdb_set_link_admin_state(&rec, want, 1);
    if (link->admin_state != want) {
        if (type == FSDB_LINK_TYPE_RX) rec.admin_pending = 1;
        make_pending(rec, type);
        c->update_required = 1;
    }
    c->stby_update_needed = 1;
    resolve_neighbour(*ctx, rec, type);
    return 0;
}

// ---- the processing pass ----

namespace {

// What the messages of the loop's current turn left to do (FSDBAGG_AFTER_*
// bits); non-zero while its pass is queued.
uint32_t g_after;

// The valid fabric ids are evaluated before the planes and sent by the
// processing pass, which evaluates them again: once per client, not twice.
void after_messages(uint32_t what) {
    const bool topology = (what & FSDBAGG_AFTER_TOPOLOGY) != 0;
    if (topology) fsdbagg_eval_valid_fabid();
    fsdbagg_update_router_pla();
    if (!topology) return;
    if (!router().holdoff)
        fsdbagg_process_timeout_for_msgs(0, 0);
    else
        fsdbagg_send_valid_fabid();
}

void after_turn(void *) {
    const uint32_t what = g_after;
    g_after = 0;
    after_messages(what);
}

}  // namespace

// A burst of rack servers' messages (a start, a card's ASICs coming up one
// by one) computes the planes and sends the cards once, on the state they
// all left, instead of once per message on states that held only between
// two messages. A lone message is done as it was, just after its handler.
void fsdbagg_after_rack_message(uint32_t what) {
    if (g_after != 0) {
        g_after |= what;
        return;
    }
    loopa_t *loop = fsdbagg_loopa;
    if (loop != nullptr && loopa_in_loop_thread(loop) == 1 &&
        loopa_delayed_ev_item_enqueue(loop, after_turn, nullptr) == 0) {
        g_after = what;
        return;
    }
    after_messages(what);
}

int fsdbagg_process_timeout_for_msgs(uint32_t, uint32_t) {
    // A card the standby's connection refuses for flow control ends the
    // standby's sends of this pass: the rest would be encoded only to be
    // refused too. They stay flagged for the next pass.
    constexpr int kFlowControl = -3;
    bool standby_open = true;
    const bool was_done = fsdbagg_standby_is_sync_done();
    fsdbagg_standby_set_sync_done();
    fsdbagg_send_ucmc_ratio();
    const int rc = fsdbagg_update_valid_fabid();
    for (uint32_t rack = 0; rack <= FSDB_MAX_RACK_NUM; rack++) {
        fsdb_rack_db *rk = fsdbagg_rack(rack);
        if (rk == nullptr) continue;
        fsdbagg_client_entry *e = fsdbagg_rack_client(rack);
        for (fsdb_card_db &c : rk->card) {
            if (!c.valid) {
                c.stby_update_needed = 0;  // nothing of an absent card to send
                continue;
            }
            if (e != nullptr && c.asic_pla_update_required && fsdbagg_is_fabric_card(c.card_type) &&
                fsdbagg_request_asic_pla(e, &c) == 0)
                c.asic_pla_update_required = 0;
            if (e != nullptr && c.update_required) fsdbagg_card_update_to_rack(rack, &c);
            // A card without topology is the card manager's, which the standby hears itself.
            if (!c.agg_sync) c.stby_update_needed = 0;
            if (c.stby_update_needed && standby_open && fsdbagg_is_standby_connected())
                standby_open = fsdbagg_card_update_to_standby(rack, &c) != kFlowControl;
        }
    }
    if (fsdbagg_is_standby_connected() && !was_done && fsdbagg_standby_is_sync_done()) fsdbagg_sync_done_to_standby();
    return rc;
}

// ---- admin ----

uint32_t fsdbagg_effective_link_admin(uint32_t rack, const fsdb_card_db *c, uint32_t asic, uint32_t link) {
    const uint32_t slot = c->slot_num < FSDB_MAX_SLOTS ? c->slot_num : 0;
    const uint32_t want = fsdbagg_admin_cfg_link(&fsdbagg_admin_config[rack][slot].asic[asic], link);
    const uint32_t cxp = c->asic[asic].rx_links[link].this_link.cxp_instance;
    if (cxp < FSDB_MAX_CXP && (c->cxp_admin_state >> cxp & 1u)) return FSDB_LINK_ADMIN_DOWN;
    return want;
}

int fsdbagg_proc_link_admin(uint32_t rack, uint32_t slot, uint32_t asic, uint32_t link, uint32_t admin, uint32_t send) {
    if (rack > FSDB_MAX_RACK_NUM) return FSDBAGG_ERR_RACK_RANGE;
    if (slot >= FSDB_MAX_SLOTS) return FSDBAGG_ERR_SLOT_RANGE;
    if (asic >= FSDB_MAX_ASICS) return FSDBAGG_ERR_ASIC_RANGE;
    if (link >= FSDB_MAX_LINKS) return FSDBAGG_ERR_LINK_RANGE;
    // Kept whether or not the link is there: it applies when it comes.
    uint64_t &word = fsdbagg_admin_config[rack][slot].asic[asic].link_admin[link / 32];
    const uint32_t shift = (link % 32) * 2;
    word = (word & ~(uint64_t{3} << shift)) | uint64_t{admin & 3u} << shift;
    fsdb_card_db *c = nullptr;
    if (uint32_t rc = fsdb_is_this_link_valid(rack, slot, asic, link, nullptr, &c, nullptr); rc != 0)
        return static_cast<int>(rc);
    if (apply_link_admin(rack, *c, asic, link) && send) fsdbagg_card_update_to_rack(rack, c);
    return 0;
}

// Every wanted link state back to up, as fsdbagg_proc_link_admin (.., 0, 0)
// over every rack, slot, ASIC and link would leave it, touching only the
// links of racks that have records.
void fsdbagg_reset_link_admin_config(void) {
    for (uint32_t rack = 0; rack <= FSDB_MAX_RACK_NUM; rack++) {
        for (fsdbagg_slot_admin_cfg &slot : fsdbagg_admin_config[rack])
            for (fsdbagg_asic_admin_cfg &a : slot.asic) memset(a.link_admin, 0, sizeof a.link_admin);
        fsdb_rack_db *rk = fsdbagg_rack(rack);
        if (rk == nullptr) continue;
        for (fsdb_card_db &c : rk->card) {
            if (!c.valid) continue;
            for (uint32_t a = 0; a < asics_of(c); a++)
                for (uint32_t k = 0; k < links_of(c.asic[a]); k++) apply_link_admin(rack, c, a, k);
        }
    }
}

int fsdbagg_proc_cxp_admin(uint32_t rack, uint32_t slot, uint32_t port, uint32_t admin, uint32_t) {
    if (rack > FSDB_MAX_RACK_NUM) return FSDBAGG_ERR_RACK_RANGE;
    if (slot >= FSDB_MAX_SLOTS) return FSDBAGG_ERR_SLOT_RANGE;
    if (port >= FSDB_MAX_CXP) return FSDBAGG_ERR_ASIC_RANGE;
    const bool shut = admin == 1;
    const uint64_t bit = uint64_t{1} << port;
    uint64_t &mask = fsdbagg_admin_config[rack][slot].cxp_admin;
    mask = shut ? mask | bit : mask & ~bit;
    fsdb_card_db *c = nullptr;
    if (uint32_t rc = fsdb_is_this_slot_valid(rack, slot, nullptr, &c); rc != 0) return static_cast<int>(rc);
    c->cxp_admin_state = shut ? c->cxp_admin_state | bit : c->cxp_admin_state & ~bit;
    c->cxp_admin_pending = 1;
    c->cxp[port].admin_state = shut ? 1 : 0;
    c->stby_update_needed = 1;
    c->update_required = 1;
    for (uint32_t a = 0; a < asics_of(*c); a++)
        for (uint32_t k = 0; k < links_of(c->asic[a]); k++)
            if (c->asic[a].rx_links[k].valid && c->asic[a].rx_links[k].this_link.cxp_instance == port)
                apply_link_admin(rack, *c, a, k);
    fsdbagg_card_update_to_rack(rack, c);
    return 0;
}

bool fsdbagg_fabric_mode_uses_plane(uint32_t mode, uint32_t plane) {
    static constexpr uint32_t kMasks[] = {0x1, 0x5, 0x15, 0x35, 0x75, 0x77, 0x7f};  // modes 11 to 17
    if (plane >= 32) return false;
    if (mode == FSDB_FABRIC_MODE_SLOTS_1_5) return plane >= 1 && plane <= 5;
    if (mode == FSDB_FABRIC_MODE_SLOTS_0_2_4_5_6)
        return plane == 0 || plane == 2 || plane == 4 || plane == 5 || plane == 6;
    if (mode >= FSDB_FABRIC_MODE_MASK_01 && mode <= FSDB_FABRIC_MODE_MASK_7F)
        return (kMasks[mode - FSDB_FABRIC_MODE_MASK_01] >> plane & 1u) != 0;
    return true;
}

extern "C" FABRIC_API int fsdbagg_proc_fabric_mode(uint32_t mode, uint32_t apply) {
    fsdb_router_db &r = router();
    if (mode == 0 || mode == r.fabric_mode) return 0;
    // The planes the fabric mode uses are set up at start: once the
    // configuration has been read, a new mode waits for a reload.
    if (apply != 1 || fsdbagg_mgbl_config_read_get()) {
        FSDBAGG_TRACE(FSDBAGG_PLANE_ERR, "sddd", "FSDBAGG %s fabric mode %d not applied (apply %d), %d kept\n",
                      __func__, mode, apply, r.fabric_mode);
        fsdbagg_raise_fabric_mode_change();
        fsdbagg_router_update_to_standby(mode, 0);
        return FSDBAGG_ERR_FABRIC_MODE_RELOAD;
    }
    FSDBAGG_TRACE(FSDBAGG_PLANE_INFO, "sdd", "FSDBAGG %s fabric mode %d -> %d\n", __func__, r.fabric_mode, mode);
    r.fabric_mode = mode;
    // Every card state carries the mode.
    for (uint32_t rack = 0; rack <= FSDB_MAX_RACK_NUM; rack++) {
        fsdb_rack_db *rk = fsdbagg_rack(rack);
        if (rk == nullptr) continue;
        for (fsdb_card_db &c : rk->card) {
            if (!c.valid) continue;
            c.update_required = 1;
            c.stby_update_needed = 1;
        }
    }
    fsdbagg_router_update_to_standby(mode, 1);
    fsdbagg_update_router_pla();
    if (!r.holdoff) fsdbagg_all_racks_topo_update_request();
    return 0;
}

extern "C" FABRIC_API int fsdbagg_proc_plane_admin(uint32_t plane, uint32_t admin, uint32_t apply) {
    fsdb_router_db &r = router();
    if (plane >= fabric_hal_max_num_fcs_per_lcc() || plane >= FSDB_MAX_PLANES || admin > 1)
        return FSDBAGG_ERR_INVALID_PLANE;
    if (r.plane_admin_state[plane] == admin) return 0;
    if (admin == 0 && !fsdbagg_fabric_mode_uses_plane(r.fabric_mode, plane)) return FSDBAGG_ERR_PLANE_MODE;
    if (apply != 1) return 0;
    r.plane_admin_state[plane] = admin;
    FSDBAGG_TRACE(FSDBAGG_PLANE_INFO, "sds", "FSDBAGG %s plane %d %s\n", __func__, plane, admin ? "shut" : "up");
    for (uint32_t rack = 0; rack <= FSDB_MAX_RACK_NUM; rack++) {
        fsdb_rack_db *rk = fsdbagg_rack(rack);
        if (rk == nullptr) continue;
        for (fsdb_card_db &c : rk->card) {
            if (!c.valid) continue;
            c.plane_admin_pending |= 1u << plane;
            c.update_required = 1;
            c.stby_update_needed = 1;
        }
    }
    // A plane brought up is alarmed only once it has come up: its links take a while.
    if (admin == 0) fsdbagg_pla_out_of_service(plane);
    fsdbagg_update_router_pla();
    if (!r.holdoff) fsdbagg_all_racks_topo_update_request();
    return 0;
}
