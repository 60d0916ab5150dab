// Work of the aggregator's units that are not written yet, each reduced to
// what its callers need now: the debug agent and the management frame start
// at once (the management frame marks the configuration read, as its first
// full read will), there is no standby client and no replay of its echoes,
// no per-plane upgrade, and the standby's statistics, rack-connection and
// router-state senders count as sent. Each function moves to its own unit
// when that unit is written.
#define FSDBAGG_TP_BASE 340
#include "fsdbagg_internal.h"

#define FSDBAGG_PLACEHOLDER_TRACE() FSDBAGG_TRACE(FSDBAGG_HOST_INFO, "s", "%s: not built yet\n", __func__)

// ---- activation ----

int fsdbagg_wardo_init(void) {
    FSDBAGG_PLACEHOLDER_TRACE();
    return 0;
}

int fsdbagg_mgbl_init(loopa_t *, ktrail_hdl_t) {
    FSDBAGG_PLACEHOLDER_TRACE();
    fsdbagg_router_info_db.mgbl_config_read = 1;
    return 0;
}

int fsdbagg_standby_activate(void) {
    FSDBAGG_PLACEHOLDER_TRACE();
    return 0;
}

int fsdbagg_standby_disconnect(void) {
    FSDBAGG_PLACEHOLDER_TRACE();
    return 0;
}

// ---- per-plane upgrade ----

void fsdbagg_ppu_abandon(uint32_t) { FSDBAGG_PLACEHOLDER_TRACE(); }

void fsdbagg_ppu_num_planes_done_set(void) { FSDBAGG_PLACEHOLDER_TRACE(); }

// Called at every plane change; there is no upgrade to continue.
void fsdbagg_ppu_continue(void) {}

int fsdbagg_ppu_handle_card_up(uint32_t, uint32_t) {
    FSDBAGG_PLACEHOLDER_TRACE();
    return 0;
}

// ---- the standby's senders and its echoes, rack connections ----

void fsdbagg_rack_conn_standby_sync(void) { fsdbagg_router_info_db.rack_conn_stby_sync_retry = 0; }

void fsdbagg_notify_rack_conn_state_change(void) { fsdbagg_router_info_db.rack_conn_notify_retry = 0; }

void fsdbagg_bport_stats_standby_sync(uint32_t) {}

void fsdbagg_plane_stats_updates(uint32_t) {}

void fsdbagg_router_update_to_standby(uint32_t, uint32_t) {}

// Every echo counts as matching.
void fsdbagg_proc_card_state_from_standby(const gensc_fsdb_topo_update *, uint32_t *invalid) {
    if (invalid != nullptr) *invalid = 0;
}
