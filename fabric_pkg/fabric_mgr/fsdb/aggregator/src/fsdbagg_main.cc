// Start-up under the host process (trace buffers, record defaults, the
// supervision tick, the card-manager client), the host contract, the raise
// routines of the catalogue and the two stages of the service activation.
#define FSDBAGG_TP_BASE 0
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <syslog.h>

#include "fsdbagg_internal.h"

extern "C" {
ktrail_hdl_t fsdbagg_ktrail_hdl[FSDBAGG_KTRAIL_MAX];
fsdb_router_db fsdbagg_router_info_db;
loopa_t *fsdbagg_loopa;
FABRIC_API fsdbagg_slot_admin_cfg fsdbagg_admin_config[FSDB_MAX_RACK_NUM + 1][FSDB_MAX_SLOTS];
FABRIC_API fsdbagg_client_entry fsdbagg_client_db[FSDBAGG_MAX_CLIENTS];
FABRIC_API uint32_t fsdbagg_my_rack_type;
FABRIC_API uint32_t fsdbagg_my_rack_num;

fsdbagg_stdby_ha_ready_fn_t fsdbagg_send_stdby_ha_ready_fn_p;
fsdbagg_standby_mgbl_stop_service_fn_t fsdbagg_standby_mgbl_stop_service_fn_p;
fsdbagg_notify_plane_state_change_fn_t fsdbagg_notify_plane_state_change_fn_p;
fsdbagg_ppu_fra_init_fn_t fsdbagg_ppu_fra_init_fn_p;
fsdbagg_notify_bundle_state_change_fn_t fsdbagg_notify_bundle_state_change_fn_p;
fsdbagg_notify_bundle_downed_link_change_fn_t fsdbagg_notify_bundle_downed_link_change_fn_p;
fsdbagg_ppu_abandon_fn_t fsdbagg_ppu_abandon_fn_p;
fsdbagg_proc_ppu_cmd_fn_t fsdbagg_proc_ppu_cmd_fn_p;
fsdbagg_update_tuple_fn_t fsdbagg_update_tuple_fn_p;
fsdbagg_delete_tuple_fn_t fsdbagg_delete_tuple_fn_p;
fsdbagg_read_tuple_fn_t fsdbagg_read_tuple_fn_p;
}

namespace {

struct BufferDesc {
    const char *name;
    uint32_t size;
};

// Error buffer, then info buffer, of each module in handle order.
constexpr BufferDesc kBuffers[FSDBAGG_KTRAIL_MAX] = {
    {"host-error", 65536}, {"host-info", 262144},  {"srvr-error", 65536},  {"srvr-info", 262144}, {"topo-error", 65536},
    {"topo-info", 262144}, {"plane-error", 65536}, {"plane-info", 262144}, {"ha-error", 65536},   {"ha-info", 262144},
    {"ppu-error", 65536},  {"ppu-info", 262144},   {"mgbl-error", 65536},  {"mgbl-info", 262144},
};

constexpr const char *kComponentPath = "./brisel/fabric_pkg/fabric_mgr/fsdb/aggregator/libtoskar";
constexpr const char *kBuildId = "9b3e61d07f2a4c58b1e8a6d24c0f7e93";

// A failed start-up step: traced, raised, its code returned.
int step_failed(const char *step, int code) {
    FSDBAGG_TRACE(FSDBAGG_HOST_ERR, "sD", "%s: 0x%lx. Exit fsdbagg.", step, static_cast<uint64_t>(code));
    fsdbagg_raise_init_failure(step, static_cast<uint32_t>(code));
    return code;
}

void set_router_defaults() {
    fsdb_router_db &r = fsdbagg_router_info_db;
    memset(&r, 0, sizeof r);
    r.ha_role = FSDB_HA_ROLE_DEFAULT;
    r.old_ha_role = FSDB_HA_ROLE_DEFAULT;
    r.ppu_plane = 0xffff;
    r.ppu_max_planes = fabric_hal_max_num_fcs_per_lcc();
    r.ppu_in_progress = 0;
    r.num_planes = fsdbagg_num_planes();
    r.master_dev = FSDB_MASTER_DEV_NONE;
    // Only a cluster learns its size (from the cluster size file); elsewhere it is known.
    r.cluster_size_known = fabric_hal_is_system_wb_cluster() ? 0 : 1;
}

}  // namespace

// ---- raising ----

void fsdbagg_raise_init_failure(const char *step, uint64_t code) {
    zeb_errmsg(&zeb_msg_rec_fsdb_agg_init_failure, ZEB_SEV_ERR, step, static_cast<uint32_t>(code));
}
void fsdbagg_raise_cm_init_failure(const char *why, uint64_t code) {
    zeb_errmsg(&zeb_msg_rec_fsdb_agg_cm_init_failure, ZEB_SEV_ERR, why, static_cast<uint32_t>(code));
}
void fsdbagg_raise_nm_init_failure(uint64_t code) {
    zeb_errmsg(&zeb_msg_rec_fsdb_agg_nm_init_failure, ZEB_SEV_ERR, static_cast<uint32_t>(code));
}
void fsdbagg_raise_wardo_init_failure(uint64_t code) {
    zeb_errmsg(&zeb_msg_rec_fsdb_agg_wardo_init_failure, ZEB_SEV_ERR, static_cast<uint32_t>(code));
}
void fsdbagg_raise_server_init_failure(uint64_t code) {
    zeb_errmsg(&zeb_msg_rec_fsdb_agg_server_init_failure, ZEB_SEV_ERR, static_cast<uint32_t>(code));
}
void fsdbagg_raise_standby_dis_failure(uint64_t code) {
    zeb_errmsg(&zeb_msg_rec_fsdb_agg_standby_dis_failure, ZEB_SEV_ERR, static_cast<uint32_t>(code));
}
void fsdbagg_raise_fabric_mode_change(void) { zeb_errmsg(&zeb_msg_rec_fsdb_agg_fabric_mode_change, ZEB_SEV_ALERT); }
void fsdbagg_raise_standby_init_failure(uint64_t code) {
    zeb_errmsg(&zeb_msg_rec_fsdb_agg_standby_init_failure, ZEB_SEV_ERR, static_cast<uint32_t>(code));
}

// ---- start-up ----

int fsdbagg_ktrail_server_init(void) {
    ktrail_set_process_name(program_invocation_short_name);
    int result = 0;
    for (uint32_t i = 0; i < FSDBAGG_KTRAIL_MAX; i++) {
        int rc = ktrail_open_internal(&fsdbagg_ktrail_hdl[i], kBuffers[i].name, kBuffers[i].size,
                                      FSDBAGG_KTRAIL_TP_COUNT, kComponentPath, kBuildId, nullptr);
        if (rc != 0) {
            // The others still open; traces into this one are dropped.
            fsdbagg_ktrail_hdl[i] = nullptr;
            fprintf(stderr, "ktrail_open() failed for (%u/%u)\n", i / 2, i % 2);
            result = rc;
            continue;
        }
        ktrail_enable_configuration(fsdbagg_ktrail_hdl[i], fsdbagg_loopa);
    }
    return result;
}

// ---- activation ----

int fsdbagg_service_activate_actual(void) {
    fsdb_router_db &r = fsdbagg_router_info_db;
    if (r.mgbl_config_read != 1 || !r.cluster_size_known) {
        FSDBAGG_TRACE(FSDBAGG_HOST_INFO, "dd", "FSDBAGG (ha_role %d old_ha_role %d) wait for config read\n", r.ha_role,
                      r.old_ha_role);
        return 0;
    }
    if (r.fabric_mode == 0) r.fabric_mode = FSDBAGG_FABRIC_MODE_DEFAULT;
    int rc = fsdbagg_srvr_init();
    if (rc != 0) {
        FSDBAGG_TRACE(FSDBAGG_HOST_ERR, "D", "failed to fsdbagg_srvr_init %lx . Exit fsdbagg.",
                      static_cast<uint64_t>(rc));
        fsdbagg_raise_server_init_failure(static_cast<uint32_t>(rc));
    }
    if (r.ppu_in_progress) {
        fsdbagg_ppu_timer_start();
        fsdbagg_ppu_num_planes_done_set();
    } else {
        fsdbagg_ppu_abandon(0);
    }
    return rc;
}

extern "C" {

FABRIC_API int fsdbagg_service_activate(void) {
    fsdb_router_db &r = fsdbagg_router_info_db;
    int rc = fsdbagg_wardo_init();
    if (rc != 0) {
        FSDBAGG_TRACE(FSDBAGG_HOST_ERR, "D", "failed to fsdbagg_wardo_init %lx", static_cast<uint64_t>(rc));
        fsdbagg_raise_wardo_init_failure(static_cast<uint32_t>(rc));
    }
    if (r.ha_role == FSDB_HA_ROLE_STANDBY) return fsdbagg_standby_activate();
    const bool take_over = r.old_ha_role == FSDB_HA_ROLE_STANDBY;
    if (take_over) {
        rc = fsdbagg_standby_disconnect();
        if (rc != 0) {
            fsdbagg_raise_standby_dis_failure(static_cast<uint32_t>(rc));
            return rc;
        }
        fsdbagg_pla_take_over();
    }
    rc = fsdbagg_mgbl_init(fsdbagg_loopa, fsdbagg_ktrail_hdl[FSDBAGG_MGBL_INFO]);
    if (rc != 0) {
        FSDBAGG_TRACE(FSDBAGG_HOST_ERR, "D", "failed to init mgbl %lx . Exit fsdbagg.", static_cast<uint64_t>(rc));
        return rc;
    }
    FSDBAGG_TRACE(FSDBAGG_HOST_INFO, "dd", "FSDB Aggregator (ha_role %d old_ha_role %d) MGBL init done\n", r.ha_role,
                  r.old_ha_role);
    rc = fsdbagg_service_activate_actual();
    if (fsdbagg_fm_plane_alarms_asked()) {
        if (uint64_t fm = fsdbagg_fm_init(fsdbagg_loopa); fm != 0)
            FSDBAGG_TRACE(FSDBAGG_HOST_ERR, "D", "fault manager registration failed 0x%lx", fm);
    }
    // The planes as mirrored, computed again once the rack servers have reported again.
    if (take_over) fsdbagg_update_router_pla();
    return rc;
}

FABRIC_API void fsdbagg_common_init_ptr(loopa_t *loop, fsdbagg_stdby_ha_ready_fn_t stdby_ha_ready,
                                        fsdbagg_standby_mgbl_stop_service_fn_t standby_mgbl_stop_service,
                                        fsdbagg_notify_plane_state_change_fn_t notify_plane_state_change,
                                        fsdbagg_ppu_fra_init_fn_t ppu_fra_init,
                                        fsdbagg_notify_bundle_state_change_fn_t notify_bundle_state_change,
                                        fsdbagg_notify_bundle_downed_link_change_fn_t notify_bundle_downed_link_change,
                                        fsdbagg_ppu_abandon_fn_t ppu_abandon, fsdbagg_proc_ppu_cmd_fn_t proc_ppu_cmd,
                                        fsdbagg_update_tuple_fn_t update_tuple, fsdbagg_delete_tuple_fn_t delete_tuple,
                                        fsdbagg_read_tuple_fn_t read_tuple) {
    fsdbagg_loopa = loop;
    fsdbagg_send_stdby_ha_ready_fn_p = stdby_ha_ready;
    fsdbagg_standby_mgbl_stop_service_fn_p = standby_mgbl_stop_service;
    fsdbagg_notify_plane_state_change_fn_p = notify_plane_state_change;
    fsdbagg_ppu_fra_init_fn_p = ppu_fra_init;
    fsdbagg_notify_bundle_state_change_fn_p = notify_bundle_state_change;
    fsdbagg_notify_bundle_downed_link_change_fn_p = notify_bundle_downed_link_change;
    fsdbagg_ppu_abandon_fn_p = ppu_abandon;
    fsdbagg_proc_ppu_cmd_fn_p = proc_ppu_cmd;
    fsdbagg_update_tuple_fn_p = update_tuple;
    fsdbagg_delete_tuple_fn_p = delete_tuple;
    fsdbagg_read_tuple_fn_p = read_tuple;
}

FABRIC_API int fsdbagg_common_main(int, char **) {
    if (fsdbagg_ktrail_server_init() != 0) orvane_syslog(LOG_CRIT, "Failed to create ktrail buffers\n");
    FSDBAGG_TRACE(FSDBAGG_HOST_INFO, "", "FSDB Aggregator KTRAIL init done\n");

    set_router_defaults();
    memset(fsdbagg_admin_config, 0, sizeof fsdbagg_admin_config);
    memset(fsdbagg_client_db, 0, sizeof fsdbagg_client_db);
    fsdbagg_plane_config_init();
    fsdbagg_pla_reset();
    if (fsdb_nexi_util_init(&fsdbagg_router_info_db) != &fsdbagg_router_info_db)
        return step_failed("router rack init failed", FSDBAGG_ERR_ROUTER_INIT);

    if (int rc = fsdbagg_timer_init(); rc != 0) return step_failed("fsdb agg timer init failed", rc);
    if (fsdbagg_hal_ppu_supported() && fsdbagg_ppu_fra_init_fn_p != nullptr) {
        if (int rc = fsdbagg_ppu_fra_init_fn_p(fsdbagg_loopa); rc != 0)
            return step_failed("FPD Reload Aggregator init failed", rc);
    }
    if (int rc = fsdbagg_cm_init(); rc != 0) return step_failed("fsdb agg cm init failed", rc);
    FSDBAGG_TRACE(FSDBAGG_HOST_INFO, "", "FSDB Aggregator init done\n");
    return 0;
}

FABRIC_API int fsdbagg_get_lib_globals_func(fsdb_router_db **router, uint32_t **rack_num, uint32_t **rack_type) {
    if (router != nullptr) *router = &fsdbagg_router_info_db;
    if (rack_num != nullptr) *rack_num = &fsdbagg_my_rack_num;
    if (rack_type != nullptr) *rack_type = &fsdbagg_my_rack_type;
    return 0;
}

}  // extern "C"
