// The per-plane upgrade of the fabric cards: one plane at a time is shut,
// its fabric cards reloaded through the FPD reload aggregator, brought back
// when the card manager reports them up, and the next plane started once
// the plane is up again. Mirrored to the standby with the plane statistics
// (router values) and the card updates (card values).
#define FSDBAGG_TP_BASE 1000
#include <string.h>

#include <vector>

#include "fra.h"
#include "fsdbagg_internal.h"
#include "pelmar/pelmar.gensc.h"

namespace {

constexpr uint32_t kMaxReloadRetries = 35;  // a 37th retry answer ends the upgrade
constexpr uint32_t kAllPlanes = 63;

fsdb_router_db &router() { return fsdbagg_router_info_db; }

uint32_t g_planes_done;     // planes finished in this upgrade
uint32_t g_reload_retries;  // reload retries in the current plane

// The card types the upgrade reloads.
bool ppu_card(uint32_t t) { return t == 3 || t == 4 || t == 5; }

fra_hdl_t fra() { return static_cast<fra_hdl_t>(router().fra_hdl); }

void sync_standby() { fsdbagg_plane_stats_updates(kAllPlanes); }

void card_to_standby(uint32_t rack, fsdb_card_db &c) {
    if (!fsdbagg_is_standby_connected()) return;
    fsdbagg_set_standby_updated_needed(&c);
    fsdbagg_card_update_to_standby(rack, &c);
}

// Calls fn(rack, card, client) for every card of a rack with a registered rack server.
template <class F>
void for_served_cards(F fn) {
    for (uint32_t rack = 0; rack <= FSDB_MAX_RACK_NUM; rack++) {
        fsdb_rack_db *rk = fsdbagg_rack(rack);
        fsdbagg_client_entry *e = rk != nullptr ? fsdbagg_rack_client(rack) : nullptr;
        if (e == nullptr) continue;
        for (fsdb_card_db &c : rk->card) fn(rack, c, e);
    }
}

int32_t card_nodeid(uint32_t rack, const fsdb_card_db &c, nodeid_t *id) {
    const fsdb_rack_db *rk = fsdbagg_rack(rack);
    const int32_t log = fabric_hal_phy_to_log_fc_slot(static_cast<int32_t>(c.slot_num),
                                                      rk != nullptr ? static_cast<int32_t>(rk->rack_type) : 0);
    if (log < 0) return NODEID_EINVAL;
    const bool fcc = rack >= NODEID_FCC_RACK_BASE;
    return nodeid_create2(fcc ? NODEID_RACK_KIND_FCC : NODEID_RACK_KIND_LCC, fcc ? rack - NODEID_FCC_RACK_BASE : rack,
                          NODEID_SLOT_KIND_FC, static_cast<uint32_t>(log), 0, id);
}

uint32_t planes_up() {
    uint32_t up = 0;
    for (uint32_t p = 0; p < fsdbagg_num_planes(); p++)
        if (router().ucast_plane_state[p] == FSDB_PLANE_STATE_UP) up++;
    return up;
}

}  // namespace

// ---- the steps on the records and the rack servers ----

int fsdbagg_ppu_send_plane_shut(uint32_t plane, uint32_t rack, fsdb_card_db *c, fsdbagg_client_entry *) {
    c->ppu_flag = 1;
    c->plane_admin_pending |= 1u << plane;
    int rc = 0;
    if (!c->ppu_in_progress) {
        rc = fsdbagg_card_update_to_rack(rack, c);
        if (rc == 0) {
            c->ppu_state = 1;
            c->ppu_in_progress = 1;
        }
    }
    card_to_standby(rack, *c);
    return rc;
}

int fsdbagg_process_ppu_request_on_plane(uint32_t plane, uint32_t *count) {
    if (plane >= fsdbagg_num_planes()) return FSDBAGG_ERR_INVALID_PLANE;
    router().plane_admin_state[plane] = 1;
    int rc = 0;
    uint32_t n = 0;
    for_served_cards([&](uint32_t rack, fsdb_card_db &c, fsdbagg_client_entry *e) {
        if (!c.valid || !ppu_card(c.card_type) || c.plane_num != plane) return;
        rc = fsdbagg_ppu_send_plane_shut(plane, rack, &c, e);
        if (rc == 0) n++;
    });
    if (count != nullptr) *count = n;
    // The shut plane goes down: the upgrade goes on from its state.
    fsdbagg_update_router_pla();
    return rc;
}

int fsdbagg_process_ppu_card_up(uint32_t rack, uint32_t plane, fsdb_card_db *c) {
    if (plane < FSDB_MAX_PLANES) {
        router().plane_admin_state[plane] = 0;
        c->plane_admin_pending |= 1u << plane;
    }
    c->ppu_flag = 0;
    int rc = 1;
    if (c->valid && c->ppu_in_progress) {
        rc = fsdbagg_card_update_to_rack(rack, c);
        c->ppu_state = 3;
        c->ppu_in_progress = 0;
    }
    card_to_standby(rack, *c);
    fsdbagg_update_router_pla();
    return rc;
}

// ---- the upgrade ----

extern "C" {

FABRIC_API int fsdbagg_ppu_fra_init(loopa_t *loop) {
    fra_params_t p;
    memset(&p, 0, sizeof p);
    p.loop = loop;
    p.reload_done = fsdbagg_ppu_card_reload_done;
    p.fpd_state_done = fsdbagg_ppu_fpd_state_done;
    fra_hdl_t h = nullptr;
    if (int rc = fra_init(&p, &h); rc != 0) {
        FSDBAGG_TRACE(FSDBAGG_PPU_ERR, "sd", "%s:  FRA initiailization failed: 0x%x", __func__, rc);
        return rc;
    }
    router().fra_hdl = h;
    return h == nullptr ? 1 : 0;
}

FABRIC_API int fsdbagg_proc_ppu_cmd(uint32_t force) {
    fsdb_router_db &r = router();
    if (r.ppu_in_progress) {
        FSDBAGG_TRACE(FSDBAGG_PPU_INFO, "s", "%s: Not starting Brisel PPU, already in progress", __func__);
        return 0;
    }
    fsdbagg_ppu_abandon(0);
    r.ppu_in_progress = 1;
    g_planes_done = 0;
    if (force) r.ppu_force = 1;
    FSDBAGG_TRACE(FSDBAGG_PPU_INFO, "s", "FSDB %s received request for Brisel PPU", __func__);
    sync_standby();
    uint32_t version = 0;
    for (const fsdbagg_client_entry &e : fsdbagg_client_db) {
        if (!e.in_use || e.rack_num > FSDB_MAX_RACK_NUM) continue;
        if (version == 0) {
            version = e.drvr_version;
        } else if (e.drvr_version != version) {
            FSDBAGG_TRACE(FSDBAGG_PPU_ERR, "sddd", "FSDB %s: Stop PPU, drvr_version %d != rack %d drvr version %d",
                          __func__, version, e.rack_num, e.drvr_version);
            r.ppu_in_progress = 0;
            sync_standby();
            return 0;
        }
    }
    if (int rc = fra_request_fpd_state(fra(), 6); rc != 0) {
        FSDBAGG_TRACE(FSDBAGG_PPU_ERR, "sD", "%s:  returned error rc : 0x%lx ", __func__, static_cast<uint64_t>(rc));
        fsdbagg_ppu_abandon(1);
        sync_standby();
        return 0;
    }
    return 1;
}

FABRIC_API int fsdbagg_ppu_fpd_state_done(void *, uint32_t state) {
    fsdb_router_db &r = router();
    // An answer to a request that was abandoned since starts nothing.
    if (!r.ppu_in_progress) {
        FSDBAGG_TRACE(FSDBAGG_PPU_ERR, "sd", "%s: fpd_state %d with no PPU in progress: ignored", __func__, state);
        return 1;
    }
    const uint32_t needed = fsdbagg_fabric_ppu_required();
    FSDBAGG_TRACE(FSDBAGG_PPU_INFO, "sddd", "%s: PPU fra returned fpd_state : %d,  fabric_state: %d force_state:%d",
                  __func__, state, needed, r.ppu_force);
    if (state == FRA_FPD_UPGRADING) {
        zeb_errmsg(&zeb_msg_rec_fsdb_agg_ppu_try_later, ZEB_SEV_ERR);
        fsdbagg_ppu_abandon(0);
        return 0;
    }
    if (state != 0 && needed == 2 && !r.ppu_force) {
        if (state == FRA_FPD_NOT_NEEDED) {
            zeb_errmsg(&zeb_msg_rec_fsdb_agg_ppu_not_required, ZEB_SEV_INFO);
            fsdbagg_ppu_abandon(0);
        }
        return 0;
    }
    zeb_errmsg(&zeb_msg_rec_fsdb_agg_ppu_start, ZEB_SEV_INFO);
    uint32_t plane = 0;
    if (int rc = fsdbagg_plane_ppu_start(&plane); rc != 0) {
        fsdbagg_ppu_abandon(1);
        sync_standby();
        FSDBAGG_TRACE(FSDBAGG_PPU_ERR, "sD", "%s: PPU fsdbagg_plane_ppu_start() returned error 0x%lx", __func__,
                      static_cast<uint64_t>(rc));
    }
    return 0;
}

FABRIC_API int fsdbagg_ppu_card_reload_done(void *, nodeid_t node, uint32_t status) {
    fsdb_router_db &r = router();
    char loc[64] = "";
    nodeid_to_str_external(node, loc, sizeof loc);
    FSDBAGG_TRACE(FSDBAGG_PPU_INFO, "sdsd", "FSDB %s: Reload complete: nodeid=%d, loc=%s, status=%d", __func__, node,
                  loc, status);
    uint32_t kind = 0, index = 0, slot_kind = 0, log_slot = 0;
    if (nodeid_extract_fields2(node, &kind, &index, &slot_kind, &log_slot, nullptr) != 0) {
        fsdbagg_ppu_abandon(1);
        return 1;
    }
    const uint32_t rack = kind == NODEID_RACK_KIND_FCC ? NODEID_FCC_RACK_BASE + index : index;
    fsdb_rack_db *rk = fsdbagg_rack(rack);
    if (rk == nullptr) return 1;
    const int32_t phy =
        fabric_hal_log_to_phy_fc_slot(static_cast<int32_t>(log_slot), static_cast<int32_t>(rk->rack_type));
    if (phy < 0 || phy >= static_cast<int32_t>(FSDB_MAX_SLOTS)) return 1;
    fsdb_card_db &c = rk->card[phy];
    // A late answer after the upgrade ended must not reload the card again.
    if (!r.ppu_in_progress || !c.ppu_in_progress) {
        FSDBAGG_TRACE(FSDBAGG_PPU_ERR, "sd", "%s: card %d is not in an upgrade: answer ignored", __func__, phy);
        return 1;
    }
    if (status != FRA_RELOAD_OK && status != FRA_RELOAD_RETRY) {
        FSDBAGG_TRACE(FSDBAGG_PPU_ERR, "sdd", "%s:  FRA failed to reload card %d: 0x%x ", __func__, phy, status);
        c.ppu_in_progress = 0;
        fsdbagg_ppu_abandon(1);
        return 1;
    }
    if (status == FRA_RELOAD_RETRY && g_reload_retries <= kMaxReloadRetries) {
        if (int rc = fra_reload(fra(), 1, &node, 1, 0); rc != 0) {
            fsdbagg_ppu_abandon(1);
            return rc;
        }
        g_reload_retries++;
    } else if (status == FRA_RELOAD_RETRY) {
        // Only retries count: a card reloaded after its retries is reloaded.
        FSDBAGG_TRACE(FSDBAGG_PPU_ERR, "sdd", "%s:  Too many retries %d to reload card %d", __func__, g_reload_retries,
                      phy);
        fsdbagg_ppu_abandon(1);
    } else {
        c.ppu_state = 2;
    }
    card_to_standby(rack, c);
    return 0;
}

FABRIC_API void fsdbagg_ppu_abandon(uint32_t failed) {
    fsdb_router_db &r = router();
    if (failed) zeb_errmsg(&zeb_msg_rec_fsdb_agg_ppu_failure, ZEB_SEV_ERR, r.ppu_plane);
    FSDBAGG_TRACE(FSDBAGG_PPU_INFO, "", "Cleaning PPU state");
    r.ppu_in_progress = 0;
    r.ppu_plane = 0xffff;
    sync_standby();
    fsdbagg_ppu_timer_stop();
    g_planes_done = 0;
    r.ppu_force = 0;
    for_served_cards([](uint32_t rack, fsdb_card_db &c, fsdbagg_client_entry *) {
        if (!ppu_card(c.card_type)) return;
        c.ppu_in_progress = 0;
        c.ppu_state = 0;
        c.ppu_flag = 0;
        card_to_standby(rack, c);
    });
    g_reload_retries = 0;
    fsdbagg_mgbl_upgrade_ended();
}

FABRIC_API int fsdbagg_ppu_plane_state_get(uint32_t plane) {
    uint32_t count = 0, sum = 0;
    for_served_cards([&](uint32_t, fsdb_card_db &c, fsdbagg_client_entry *) {
        if (!c.valid || !(c.ppu_in_progress || fsdbagg_is_fabric_card(c.card_type)) || c.plane_num != plane ||
            c.ppu_state > 4)
            return;
        count++;
        sum += c.ppu_state;
    });
    if (sum == 0 || count == 0) return 0;
    return static_cast<int>(sum * 100 / 4 / count);
}

}  // extern "C"

int fsdbagg_plane_ppu_start(uint32_t *plane) {
    fsdb_router_db &r = router();
    const uint32_t planes = fsdbagg_num_planes();
    const uint32_t up = planes_up();
    uint32_t p = *plane;
    if (r.ppu_max_planes != up) {
        FSDBAGG_TRACE(FSDBAGG_PPU_ERR, "sddd",
                      "FSDB %s: %d required planes not UP, only %d planes up, notstarting PPU for plane %d", __func__,
                      r.ppu_max_planes, up, p);
        return FSDBAGG_ERR_PPU_PLANES;
    }
    while (p < planes && r.ucast_plane_state[p] != FSDB_PLANE_STATE_UP) p++;
    *plane = p;
    FSDBAGG_TRACE(FSDBAGG_PPU_INFO, "sd", "FSDB %s: Starting PPU for plane %d", __func__, p);
    r.ppu_plane = p;
    sync_standby();
    uint32_t count = 0;
    const int rc = fsdbagg_process_ppu_request_on_plane(p, &count);
    // The plane may have come and gone inside; the timer bounds a running one.
    if (rc == 0 && count > 0 && r.ppu_in_progress && r.ppu_plane == p) fsdbagg_ppu_timer_start();
    return rc;
}

void fsdbagg_ppu_continue(uint32_t plane) {
    fsdb_router_db &r = router();
    FSDBAGG_TRACE(FSDBAGG_PPU_INFO, "s", "Enter %s", __func__);
    if (r.ppu_in_progress != 1 || plane != r.ppu_plane) return;
    const uint32_t state = r.ucast_plane_state[plane];
    if (state == FSDB_PLANE_STATE_UP) {
        fsdbagg_ppu_timer_stop();
        g_planes_done++;
        g_reload_retries = 0;
        fsdbagg_ppu_card_state_set(plane);
        if (r.ppu_plane + 1 < fsdbagg_num_planes() && g_planes_done < r.ppu_max_planes) {
            uint32_t next = r.ppu_plane + 1;
            if (fsdbagg_plane_ppu_start(&next) != 0) fsdbagg_ppu_abandon(1);
        } else {
            FSDBAGG_TRACE(FSDBAGG_PPU_INFO, "s", "FSDB %s: Brisel PPU done!!!", __func__);
            fsdbagg_reset_cardinfo_ppu_flag();
            zeb_errmsg(&zeb_msg_rec_fsdb_agg_ppu_end, ZEB_SEV_INFO);
            fsdbagg_ppu_abandon(0);
        }
    } else if (state == FSDB_PLANE_STATE_DN) {
        fsdbagg_ppu_cards_reload(plane);
    }
}

void fsdbagg_ppu_cards_reload(uint32_t plane) {
    std::vector<nodeid_t> ids;
    bool failed = false;
    for_served_cards([&](uint32_t rack, fsdb_card_db &c, fsdbagg_client_entry *) {
        if (failed || !c.valid || !ppu_card(c.card_type) || !c.ppu_in_progress) return;
        nodeid_t id = 0;
        if (int32_t rc = card_nodeid(rack, c, &id); rc != 0) {
            FSDBAGG_TRACE(FSDBAGG_PPU_ERR, "sddd", "FSDB %s: Error creating nodeid %d:%d rc=%d", __func__, rack,
                          c.slot_num, rc);
            failed = true;
            return;
        }
        ids.push_back(id);
    });
    if (failed) {
        fsdbagg_ppu_abandon(1);
    } else if (!ids.empty()) {
        if (int rc = fra_reload(fra(), static_cast<uint32_t>(ids.size()), ids.data(), 1, 0); rc != 0) {
            FSDBAGG_TRACE(FSDBAGG_PPU_ERR, "sd", "%s: fra_reload returned error: 0x%x ", __func__, rc);
            fsdbagg_ppu_abandon(1);
        }
    }
    for (nodeid_t id : ids) nodeid_destroy(id);
    (void)plane;
}

void fsdbagg_ppu_card_state_set(uint32_t plane) {
    for_served_cards([&](uint32_t, fsdb_card_db &c, fsdbagg_client_entry *) {
        if (c.valid && ppu_card(c.card_type) && c.plane_num == plane) c.ppu_state = 4;
    });
}

void fsdbagg_reset_cardinfo_ppu_flag(void) {
    for (uint32_t rack = 0; rack <= FSDB_MAX_RACK_NUM; rack++)
        if (fsdb_rack_db *rk = fsdbagg_rack(rack); rk != nullptr)
            for (fsdb_card_db &c : rk->card) c.ppu_flag = 0;
}

uint32_t fsdbagg_fabric_ppu_required(void) {
    for (uint32_t rack = 0; rack <= FSDB_MAX_RACK_NUM; rack++) {
        fsdb_rack_db *rk = fsdbagg_rack(rack);
        if (rk == nullptr) continue;
        for (const fsdb_card_db &c : rk->card) {
            FSDBAGG_TRACE(FSDBAGG_PPU_INFO, "sdd", "%s: card_num : %d,  ppu flag %d", __func__, c.slot_num, c.ppu_flag);
            if (c.valid && fsdbagg_is_fabric_card(c.card_type) && c.ppu_flag) return 1;
        }
    }
    return 2;
}

int fsdbagg_ppu_handle_failover(uint32_t plane, uint32_t rack, fsdb_card_db *c, fsdbagg_client_entry *e) {
    FSDBAGG_TRACE(FSDBAGG_PPU_INFO, "", "Checking card FO state");
    if (!ppu_card(c->card_type) || c->plane_num != plane) return 0;
    if (c->ppu_state == 0) {
        if (int rc = fsdbagg_ppu_send_plane_shut(plane, rack, c, e); rc != 0) {
            FSDBAGG_TRACE(FSDBAGG_PPU_ERR, "sddd", "%s: Error sending PPU plane %d shut for card %d: 0x%x ", __func__,
                          plane, c->slot_num, rc);
            fsdbagg_ppu_abandon(1);
        }
        return 0;
    }
    return c->ppu_state == 2 ? 1 : 0;
}

int fsdbagg_ppu_handle_card_up(uint32_t rack, uint32_t slot) {
    fsdb_card_db *c = nullptr;
    if (fsdb_is_this_slot_valid(rack, slot, nullptr, &c) != 0) {
        FSDBAGG_TRACE(FSDBAGG_PPU_ERR, "sdd", "FSDB %s: RX card %d %d operation but card info is not valid", __func__,
                      rack, slot);
        return 1;
    }
    if (!c->ppu_in_progress) {
        FSDBAGG_TRACE(FSDBAGG_PPU_INFO, "sdd", "FSDB %s: RX card %d %d operational but PPU is not in progress on card",
                      __func__, rack, slot);
        return 0;
    }
    const uint32_t plane = router().ppu_plane;
    if (fsdbagg_ppu_handle_failover(plane, rack, c, fsdbagg_rack_client(rack)) != 1) return 0;
    const int rc = fsdbagg_process_ppu_card_up(rack, plane, c);
    if (rc != 0) fsdbagg_ppu_abandon(1);
    return rc;
}

void fsdbagg_ppu_num_planes_done_set(void) {
    const fsdb_router_db &r = router();
    if (r.ppu_plane < fsdbagg_num_planes())
        for (uint32_t p = 0; p < r.ppu_plane; p++)
            if (r.ucast_plane_state[p] == FSDB_PLANE_STATE_UP) g_planes_done++;
    FSDBAGG_TRACE(FSDBAGG_PPU_INFO, "sd", "%s: Set NUM PPU planes done to %d", __func__, g_planes_done);
}

void fsdbagg_drvr_version_notify_cb(fsdbagg_client_handle *client, gensc_fsdbagg_drvr_version_update *msg) {
    FSDBAGG_TRACE(FSDBAGG_PPU_INFO, "s", "FSDBAGG %s Enter ", __func__);
    fsdbagg_client_entry *e = fsdbagg_find_client_by_client_handle(client);
    if (msg == nullptr || !msg->has.drvr_version || e == nullptr || !e->in_use) return;
    e->drvr_version = msg->drvr_version;
    FSDBAGG_TRACE(FSDBAGG_PPU_INFO, "sdd", "FSDB %s: RX drvr_version %d from driver on rack %d", __func__,
                  msg->drvr_version, e->rack_num);
}

uint32_t fsdbagg_ppu_planes_done(void) { return g_planes_done; }

void fsdbagg_ppu_reset(void) {
    g_planes_done = 0;
    g_reload_retries = 0;
}
