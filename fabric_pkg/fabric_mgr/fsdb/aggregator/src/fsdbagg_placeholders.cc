// Work of the aggregator's units that are not written yet, each reduced to
// what its callers need now: the debug agent and the management frame start
// at once (the management frame marks the configuration read, as its first
// full read will), there is no standby client, no fault-manager link, no
// per-plane upgrade, no message processing, no valid fabric ids, no plane
// computation, no alarms and no rack-connection senders. Each function
// moves to its own unit when that unit is written.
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

int fsdbagg_fm_plane_alarms_asked(void) { return 0; }

int fsdbagg_fm_init(void) {
    FSDBAGG_PLACEHOLDER_TRACE();
    return 0;
}

// ---- per-plane upgrade ----

void fsdbagg_ppu_abandon(uint32_t) { FSDBAGG_PLACEHOLDER_TRACE(); }

void fsdbagg_ppu_num_planes_done_set(void) { FSDBAGG_PLACEHOLDER_TRACE(); }

int fsdbagg_ppu_handle_card_up(uint32_t, uint32_t) {
    FSDBAGG_PLACEHOLDER_TRACE();
    return 0;
}

// ---- message processing, fabric ids, planes, alarms, rack connections ----

int fsdbagg_process_timeout_for_msgs(uint32_t, uint32_t) { return 0; }

void fsdbagg_remove_valid_fabid(fsdb_asic_db *) {}

void fsdbagg_update_valid_fabid(void) {}

void fsdbagg_update_router_pla(void) {}

void fsdbagg_clear_bundle_mismatch_alarm(uint32_t, uint32_t) {}

void fsdbagg_rack_conn_standby_sync(void) { fsdbagg_router_info_db.rack_conn_stby_sync_retry = 0; }

void fsdbagg_notify_rack_conn_state_change(void) { fsdbagg_router_info_db.rack_conn_notify_retry = 0; }
