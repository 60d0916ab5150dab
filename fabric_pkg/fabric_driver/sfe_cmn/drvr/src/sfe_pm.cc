// The process-manager client: the driver's HA role, liveness and node events.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "fabric_quenby_private.h"
#include "fgid_driver_nexi.h"
#include "fsdb_nexi.h"
#include "platform_ident.h"
#include "sfe_clients.h"
#include "sfe_errmsg.h"
#include "sfe_info.h"
#include "sfe_pdlib.h"
#include "sfe_start.h"
#include "sfe_trace.h"

namespace {

constexpr int kTp = SFE_TP_PM;
const tickr_time_t kThirtySec = {30, 0};

sfe_svc_conn_t &pm_conn() { return kolvane_info_p->svc_conn[SFE_SVC_PM]; }

// The time the main thread gives a DMA in progress before it looks again.
void dma_poll_pause() {
    struct timespec ts = {0, 10 * 1000 * 1000};
    nanosleep(&ts, nullptr);
}

}  // namespace

extern "C" {

uint64_t sfe_pm_client_init(loopa_t *loop) {
    kolvane_info_t *k = kolvane_info_p;
    sfe_svc_conn_t &c = pm_conn();
    pm_hdl_t h = nullptr;
    int rc = pm_handle_create(&h, loop, 0);
    if (rc == -1) {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 0, "sD", "SFE %s Error 0x%lx in pm_handle_create \n", "sfe_pm_client_init",
                    static_cast<uint64_t>(static_cast<int64_t>(rc)));
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 1, "D", "Failed to create handle for proc_mgr 0x%lx\n",
                    static_cast<uint64_t>(static_cast<int64_t>(rc)));
        sfe_set_exit_code(SFE_EXIT_PM_HANDLE);
        return static_cast<uint64_t>(static_cast<int64_t>(rc));
    }
    c.handle = h;
    pm_set_connect_callback(h, sfe_pm_connect_cb);
    pm_set_disconnect_callback(h, sfe_pm_disconnect_cb);
    pm_set_error_callback(h, sfe_pm_error_cb);
    pm_set_service_control_callback(h, sfe_pm_service_control_cb);
    pm_set_liveness_callback(h, sfe_pm_liveness_cb);
    pm_set_process_update_event_callback(h, sfe_pm_process_update_event_cb);
    rc = pm_connect(h, 0);
    if (rc == -1) {
        pm_handle_destroy(h);
        c.handle = nullptr;  // destroyed: nothing may use it
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 2, "sD", "SFE %s Error 0x%lx in pm_connect\n", "sfe_pm_client_init",
                    static_cast<uint64_t>(static_cast<int64_t>(rc)));
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 3, "D", "Failed to connect kolvane to connect to proc_mgr(0%lx)\n",
                    static_cast<uint64_t>(static_cast<int64_t>(rc)));
        sfe_set_exit_code(SFE_EXIT_PM_CONNECT);
        return static_cast<uint64_t>(-1);
    }
    c.connect_pending = 1;
    k->svc_connected[SFE_SVC_PM] = 0;
    c.sub_state = 0;
    c.retry_count = 0;
    tickr_start(&c.retry_timer, &kThirtySec);
    if (fabric_hal_is_kolvane_node_scope()) {
        k->role = SFE_ROLE_ACTIVE;
    }
    return static_cast<uint64_t>(static_cast<int64_t>(rc));
}

void sfe_pm_connect_cb(pm_hdl_t, int status) {
    kolvane_info_t *k = kolvane_info_p;
    sfe_svc_conn_t &c = pm_conn();
    if (status == 0) {
        tickr_stop(&c.retry_timer);
        c.connect_pending = 0;
        k->svc_connected[SFE_SVC_PM] = 1;
        k->svc_connect_count[SFE_SVC_PM]++;
        c.retry_count = 0;
        k->cold_start = __proc_total_respawn == 0 ? 1 : 0;
        SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 4, "sdd", "SFE %s Success (nexi status=%d) cold start: %d\n",
                     "sfe_pm_connect_cb", status, static_cast<int>(k->cold_start));
        return;
    }
    SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 5, "sd", "SFE %s Error (nexi status=%d)\n", "sfe_pm_connect_cb", status);
    // Consecutive failures since the last connect, not the count of connects.
    c.retry_count++;
    if (c.retry_count >= SFE_PM_CONNECT_FAILURES_RAISED) {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 6, "d", "kolvane connection to PM failed after %d retries.",
                    SFE_PM_CONNECT_FAILURES_RAISED);
        zeb_errmsg(zeb_msg_rec_kolvane_err_drv_init_getfn(), ZEB_SEV_ERR, "Connection to pm failed",
                   static_cast<uint32_t>(status));
    } else {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 7, "d", "kolvane client connection to PM failed [0x%x].\n", status);
    }
}

void sfe_pm_disconnect_cb(pm_hdl_t, int status) {
    SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 8, "sd", "SFE %s Enter (nexi status=%d)\n", "sfe_pm_disconnect_cb", status);
}

void sfe_pm_error_cb(pm_hdl_t, int) {
    SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 9, "s", "SFE %s Enter!!! \n", "sfe_pm_error_cb");
}

void sfe_pm_liveness_cb(pm_hdl_t, int *answer) {
    if (answer != nullptr) {
        *answer = 0;
    }
}

void sfe_pm_service_control_cb(pm_hdl_t handle, const pm_service_role_req_t *req, void *req_ctx) {
    kolvane_info_t *k = kolvane_info_p;
    if (req == nullptr) {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 10, "s", "SFE %s: role request without a message\n",
                    "sfe_pm_service_control_cb");
        return;
    }
    snprintf(k->pm_service_name, sizeof k->pm_service_name, "%.*s",
             static_cast<int>(strnlen(req->service_name, sizeof req->service_name)), req->service_name);
    const uint32_t requested = req->role;
    SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 11, "sds", "SFE %s (recvd role =%d, Servicename %s)\n",
                 "sfe_pm_service_control_cb", static_cast<int>(requested), k->pm_service_name);

    pm_service_role_accept_t accept = {};
    snprintf(accept.service_name, sizeof accept.service_name, "%s", k->pm_service_name);
    accept.role = requested;
    int rc = pm_service_accept_role(handle, &accept, 0, req_ctx);
    if (rc != 0) {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 12, "sD", "SFE %s Error 0x%lx in accepting role\n", "sfe_pm_service_control_cb",
                    static_cast<uint64_t>(static_cast<int64_t>(rc)));
        return;
    }
    const uint32_t role = requested == SFE_ROLE_ACTIVE    ? SFE_ROLE_ACTIVE
                          : requested == SFE_ROLE_STANDBY ? SFE_ROLE_STANDBY
                                                          : SFE_ROLE_UNKNOWN;
    if (role == k->role) {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 13, "", "No change in kolvane role.\n");
        return;
    }
    if (k->role == SFE_ROLE_ACTIVE) {
        k->role = role;
        while (sfe_core_hooks.is_pending_dma_in_progress()) {
            dma_poll_pause();
        }
        sfe_hal_cxp_plugin_notify_role();
        sfe_core_hooks.disable_all_interrupts();
        (void)sfe_disconnect_active_services();
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 14, "", "kolvane role changed from ACTIVE to STANDBYExiting Driver.");
        exit(SFE_EXIT_ROLE_CHANGE);
    }
    k->role = role;
    (void)sfe_proceed_with_driver_init();
    if (role == SFE_ROLE_ACTIVE) {
        SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 15, "", "kolvane with active role.\n");
        if (k->is_hw_env && sfe_hal_process_role_change(SFE_ROLE_ACTIVE) != 0) {
            SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 16, "", "SFE RPFO failed. Exit driver.\n");
            exit(SFE_EXIT_INIT);
        }
    } else if (role == SFE_ROLE_STANDBY) {
        SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 17, "", "kolvane with standby role.\n");
        (void)sfe_pm_declare_standby_ready();
    }
    (void)sfe_proceed_with_driver_init();
}

long sfe_pm_declare_standby_ready(void) {
    pm_service_ha_ready_t msg = {};
    snprintf(msg.service_name, sizeof msg.service_name, "%s", kolvane_info_p->pm_service_name);
    int rc = pm_lib_service_ha_ready(static_cast<pm_hdl_t>(pm_conn().handle), &msg);
    if (rc != 0) {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 18, "d", "Error sending ha ready message to PM rc %d\n", rc);
    }
    return rc;
}

void sfe_pm_process_update_event_cb(pm_hdl_t, const pm_process_update_event_t *msg) {
    if (msg == nullptr) {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 19, "s", "%s: Update event msg from PM is NULL \n",
                    "sfe_pm_process_update_event_cb");
        return;
    }
    if (!msg->has_event_type) {
        SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 20, "s", "%s: Update event msg from PM without event type \n",
                     "sfe_pm_process_update_event_cb");
        return;
    }
    const uint32_t type = msg->event_type;
    if (SFE_PM_EVENT_NODE_DOWN(type)) {
        if (kolvane_info_p->role == SFE_ROLE_ACTIVE) {
            SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 21, "sd",
                         "%s: Received self node going down event %d, disconnecting active services\n",
                         "sfe_pm_process_update_event_cb", static_cast<int>(type));
            (void)sfe_disconnect_active_services();
        }
        return;
    }
    SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 22, "sd", "%s: Received event from PM, %d\n", "sfe_pm_process_update_event_cb",
                 static_cast<int>(type));
}

uint64_t sfe_disconnect_active_services(void) {
    kolvane_info_t *k = kolvane_info_p;
    if (void *h = k->svc_conn[SFE_SVC_FGID].handle) {
        int rc = fgid_driver_disconnect(static_cast<fgid_driver_handle *>(h), nullptr);
        if (rc != 0) {
            SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 23, "D", "Unable to disconnect to service fgid: error 0x%lx\n",
                        static_cast<uint64_t>(static_cast<int64_t>(rc)));
        }
    }
    if (void *h = k->svc_conn[SFE_SVC_FSDB].handle) {
        int rc = fsdb_disconnect(static_cast<fsdb_handle *>(h), nullptr);
        if (rc != 0) {
            SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 24, "D", "Unable to disconnect to service fsdb: Error 0x%lx\n",
                        static_cast<uint64_t>(static_cast<int64_t>(rc)));
        }
    }
    sfe_hal_disconnect_platform_spec_services();
    return 0;
}

FABRIC_API void sfe_issu_role_change_action(void) {}

}  // extern "C"
