// The fabric database client's connection to its rack's server and its
// registration there. The stub finds the server, connects and reconnects by
// itself; this keeps the connection state the other parts read.
#include <errno.h>
#include <stdio.h>
#include <time.h>

#include "fabric_quenby_private.h"
#include "sfe_errmsg.h"
#include "sfe_fsdb.h"
#include "sfe_fsdb_later.h"
#include "sfe_info.h"
#include "sfe_trace.h"

namespace {

// Creates the client handle, connects it, and follows the connection and the registration through
// callbacks. The state is four flags, split between fsdb_conn and the per-service arrays of
// kolvane_info_p, plus a timer armed while an answer is awaited. A successful connect sends the
// registration; its answer marks the client registered, is only traced, or forces a disconnect and
// a new connect, which leads back to the connect callback. A disconnect returns the flags to the
// connecting state. The callbacks have to be set before the first connect, since the later steps
// all run from them.
constexpr int kTp = SFE_TP_FSDB_CONN;

sfe_svc_conn_t &conn() { return kolvane_info_p->fsdb_conn; }

// Stopping first means that a timer already running starts over with the full 30 seconds.
void arm_conn_timer() {
    tickr_stop(&conn().conn_timer);
    tickr_start(&conn().conn_timer, timer_const_30_sec_fcn());
}

// Two combinations are used: 1,0,0,0 while a connect is awaited, and 0,1,1,0 when connected with
// the registration unanswered. The retry count is cleared on each call, so a caller cannot keep it
// across a change of state.
void set_state(uint8_t connect_pending, uint8_t connected, uint8_t register_pending, uint8_t registered) {
    kolvane_info_t *k = kolvane_info_p;
    conn().connect_pending = connect_pending;
    k->svc_connected[SFE_SVC_FSDB] = connected;
    conn().register_pending = register_pending;
    k->svc_registered[SFE_SVC_FSDB] = registered;
    conn().retry_count = 0;
}

void raise_init_failure(const char *text, int status) {
    zeb_errmsg(zeb_msg_rec_kolvane_fsdb_init_failure_getfn(), ZEB_SEV_ERR, text, static_cast<uint32_t>(status));
}

// The directory offers the client only its own rack's server.
int scope_to_rack(fsdb_handle *h) {
    char instance[32];
    snprintf(instance, sizeof instance, SFE_FSDB_INSTANCE_FMT, static_cast<unsigned>(kolvane_info_p->rack_num));
    return fsdb_set_service_instance(h, instance);
}

// Of the first five handlers, connect, disconnect, registered and unregistered move the connection
// state, while the error handler only traces.
void set_callbacks(fsdb_handle *h) {
    fsdb_set_connect_callback(h, sfe_fsdb_connect_cb);
    fsdb_set_disconnect_callback(h, sfe_fsdb_disconnect_cb);
    fsdb_set_error_callback(h, sfe_fsdb_error_cb);
    fsdb_set_client_registered_callback(h, sfe_fsdb_registered_cb);
    fsdb_set_client_unregistered_callback(h, sfe_fsdb_unregistered_cb);
    fsdb_set_topo_update_request_callback(h, sfe_fsdb_topo_update_request_cb);
    fsdb_set_link_oper_state_request_callback(h, sfe_fsdb_link_oper_state_request_cb);
    fsdb_set_asic_admin_state_request_callback(h, sfe_fsdb_asic_admin_state_request_cb);
    fsdb_set_card_admin_state_request_callback(h, sfe_fsdb_card_admin_state_request_cb);
    fsdb_set_asic_oper_state_request_callback(h, sfe_fsdb_asic_oper_state_request_cb);
    fsdb_set_cxp_admin_state_request_callback(h, sfe_fsdb_cxp_admin_state_request_cb);
    fsdb_set_ucmc_ratio_request_callback(h, sfe_fsdb_ucmc_ratio_request_cb);
    fsdb_set_get_reach_mask_request_callback(h, sfe_fsdb_get_reach_mask_request_cb);
    fsdb_set_reach_mask_update_rsp_notify_callback(h, sfe_fsdb_reach_mask_update_rsp_notify_cb);
    fsdb_set_link_status_update_rsp_notify_callback(h, sfe_fsdb_link_status_update_rsp_notify_cb);
    fsdb_set_asic_oper_update_response_receive_callback(h, sfe_fsdb_asic_oper_update_response_receive_cb);
    fsdb_set_link_stats_get_req_callback(h, sfe_fsdb_link_stats_get_req_cb);
    fsdb_set_link_stats_clr_req_callback(h, sfe_fsdb_link_stats_clr_req_cb);
    fsdb_set_bport_stats_clr_req_callback(h, sfe_fsdb_bport_stats_clr_req_cb);
    fsdb_set_plane_stats_clr_req_callback(h, sfe_fsdb_plane_stats_clr_req_cb);
    fsdb_set_bundle_status_update_notify_to_driver_callback(h, sfe_fsdb_bundle_status_update_notify_to_driver_cb);
}

void send_registration(fsdb_handle *h, void *user_data) {
    kolvane_info_t *k = kolvane_info_p;
    gensc_fsdb_client_info info;
    gensc_fsdb_client_info_init(&info);
    gensc_fsdb_client_info_set_drvr_name(&info, program_invocation_short_name);
    // Rack type 0 skips the HAL and uses the driver's own slot: slot 5 gives 0x20. The mask with
    // 31 keeps the shift within 32 bits, so slot 33 would give bit 1.
    const uint32_t slots = k->rack_type != 0 ? fabric_hal_slot_bitmap() : 0;
    // A slot bitmap of 0 (every rack type here) names the driver's own slot.
    gensc_fsdb_client_info_set_card_instance_bitmap(&info, slots != 0 ? slots : 1u << (k->slot_num & 31u));
    gensc_fsdb_client_info_set_asic_instance_bitmap(&info, fabric_hal_asic_bitmap(k->rack_type));
    gensc_fsdb_client_info_set_drvr_version(&info, 1);
    // A refused send leaves the client registering until the connection drops.
    (void)fsdb_client_register(h, &info, reinterpret_cast<uint64_t>(user_data));
}

// After a refused registration: a new connection, and so a new registration.
void reconnect(fsdb_handle *h) {
    // Starts as a failure, so that a try count of 0 would be handled as a refused disconnect.
    int rc = -1;
    // Stops at the first accepted disconnect. Each refusal is followed by a sleep of a second, the
    // last one included, so the calling callback can be held up for about
    // SFE_FSDB_DISCONNECT_TRIES seconds.
    for (int i = 0; i < SFE_FSDB_DISCONNECT_TRIES && (rc = fsdb_disconnect(h, nullptr)) != 0; i++) {
        struct timespec one_second = {1, 0};
        nanosleep(&one_second, nullptr);
    }
    if (rc != 0) {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 0, "d", "kolvane FSDB disconnect refused %d times, reconnecting anyway\n",
                    SFE_FSDB_DISCONNECT_TRIES);
    }
    SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 1, "s", "%s: Disconnect and reconnect to FSDB\n", "sfe_fsdb_registered_cb");
    rc = fsdb_connect(h, nullptr);
    // A refused connect sets the exit code and returns with the flags and the timer as they were;
    // only an accepted one moves the state back to connecting.
    if (rc != 0) {
        SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 2, "d", "Unable to connect to service fsdb: Error 0x%x\n", rc);
        sfe_set_exit_code(SFE_EXIT_FSDB_CONNECT);
        return;
    }
    set_state(1, 0, 0, 0);
    arm_conn_timer();
}

}  // namespace

extern "C" {

fsdb_handle *sfe_fsdb_handle(void) { return static_cast<fsdb_handle *>(kolvane_info_p->fsdb_conn.handle); }

// Both error returns destroy the loop first, so after a nonzero result the caller must neither use
// it nor destroy it again.
long sfe_fsdb_client_init(loopa_t *loop) {
    kolvane_info_t *k = kolvane_info_p;
    fsdb_handle *h = nullptr;
    int rc = fsdb_handle_create(&h, loop, nullptr);
    if (rc != 0 || h == nullptr) {
        loopa_destroy(loop);
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 3, "d", "Failed to create handle for fsdb 0x%x\n", rc);
        sfe_set_exit_code(SFE_EXIT_FSDB_HANDLE);
        // A create call that reports 0 but gives no handle is turned into -4, so that a failure
        // never returns 0.
        return rc != 0 ? rc : -4;
    }
    // Stored before connecting, so that sfe_fsdb_handle already returns it when the first callback
    // runs.
    k->fsdb_conn.handle = h;
    set_callbacks(h);
    // Has to come before the connect, which looks for the server. A failure is traced, and the
    // connect goes ahead without the scope.
    if (scope_to_rack(h) != 0) {
        SFE_TRC_ERR(SFE_TRC_FSDB, kTp + 4, "d", "kolvane cannot scope fsdb to rack %d\n",
                    static_cast<int>(k->rack_num));
    }
    rc = fsdb_connect(h, nullptr);
    if (rc != 0) {
        loopa_destroy(loop);
        // Widening through int64_t keeps the sign, so a code of -4 prints as 0xfffffffffffffffc.
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 5, "D", "Unable to connect to service fsdb: Error 0x%lx\n",
                    static_cast<uint64_t>(static_cast<int64_t>(rc)));
        sfe_set_exit_code(SFE_EXIT_FSDB_CONNECT);
        return rc;
    }
    // An accepted connect is only a request; the outcome comes to sfe_fsdb_connect_cb. That
    // callback must run after these lines, as they would otherwise wipe the flags and the count it
    // sets.
    set_state(1, 0, 0, 0);
    k->svc_connect_count[SFE_SVC_FSDB] = 0;
    arm_conn_timer();
    SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 6, "", "kolvane request to setup a NEXI connection to FSDB.\n");
    return 0;
}

void sfe_fsdb_connect_cb(fsdb_handle *handle, int status, void *user_data) {
    kolvane_info_t *k = kolvane_info_p;
    // A failed attempt changes no flag and leaves the timer alone; the count only picks which
    // message is traced.
    if (status != 0) {
        // The stub tries again by itself.
        if (k->svc_connect_count[SFE_SVC_FSDB] <= SFE_FSDB_EARLY_CONNECTS) {
            SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 7, "d", "kolvane client connection to FSDB failed [0x%x].\n", status);
        } else {
            SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 8, "d", "kolvane client connection failed after %d retries.",
                        SFE_FSDB_EARLY_CONNECTS + 1);
        }
        return;
    }
    // This ends the wait for the connect. The timer is armed again below for a new wait, the one
    // for the registration answer.
    tickr_stop(&conn().conn_timer);
    conn().connect_pending = 0;
    k->svc_connected[SFE_SVC_FSDB] = 1;
    // Grows on successful connects and is zeroed only by init, not by a disconnect or reconnect.
    // The registration callbacks compare it with SFE_FSDB_EARLY_CONNECTS to tell early failures
    // from later ones.
    k->svc_connect_count[SFE_SVC_FSDB]++;
    send_registration(handle, user_data);
    SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 9, "", "kolvane client registration request to FSDB.\n");
    set_state(0, 1, 1, 0);
    arm_conn_timer();
}

void sfe_fsdb_registered_cb(fsdb_handle *handle, gensc_fsdb_client_registration_resp *msg, bool, int status, uint64_t) {
    kolvane_info_t *k = kolvane_info_p;
    const bool early = k->svc_connect_count[SFE_SVC_FSDB] <= SFE_FSDB_EARLY_CONNECTS;
    // There are two levels of result: status tells whether the call itself worked, and only then
    // does the message's own status hold the server's answer. A missing message is read as answer
    // 0.
    if (status == 0) {
        tickr_stop(&conn().conn_timer);
        const uint32_t answer = msg != nullptr ? msg->status : 0;
        if (answer == SFE_FSDB_REG_OK) {
            conn().register_pending = 0;
            k->svc_registered[SFE_SVC_FSDB] = 1;
            conn().retry_count = 0;
            SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 10, "", "kolvane registered as client with FSDB\n");
            return;
        }
        // This answer is only traced: there is no reconnect, and register_pending stays as it was.
        if (answer == SFE_FSDB_REG_TABLE_FAILED) {
            SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 11, "d", "kolvane FSDB registered callback called with ERROR 0x%x\n",
                        answer);
            return;
        }
        SFE_TRC_ERR(SFE_TRC_FSDB, kTp + 12, "d", "kolvane client registration return code invalid [0x%x]", answer);
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 13, "d", "kolvane FSDB registered callback called with ERROR 0x%x\n", answer);
        // Any answer other than the two handled above gives up this connection, whatever the
        // connect count is.
        reconnect(handle);
        return;
    }
    // While the count is within the limit, a failed call raises the error message and keeps the
    // connection. If the limit were 3, connections 1 to 3 would end here and the fourth would go
    // on to reconnect, as would later ones, because reconnecting does not lower the count.
    if (early) {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 14, "d", "kolvane client registration to FSDB failed [0x%x].\n", status);
        raise_init_failure("FSDB init:client registrartion failed", status);
        return;
    }
    SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 15, "d", "kolvane client registration failed after %d retries",
                 SFE_FSDB_EARLY_CONNECTS + 1);
    raise_init_failure("FSDB:client registrartion failed", status);
    reconnect(handle);
}

void sfe_fsdb_disconnect_cb(fsdb_handle *, int status, void *) {
    kolvane_info_t *k = kolvane_info_p;
    if (status == 0) {
        SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 16, "", "kolvane FSDB client disconnected.");
        SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 17, "", "kolvane FSDB disconnect callback called.\n");
    } else {
        SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 18, "d", "kolvane FSDB client disconnect failed [%x]. Disconnect anyway!",
                     status);
    }
    // Nothing else is reset: the stub reconnects, and registration follows.
    tickr_stop(&conn().conn_timer);
    // Set for either status, so a disconnect reported as failed is also treated as a lost
    // connection.
    set_state(1, 0, 0, 0);
    // Only the active role times the wait for the new connection; in other roles the timer stays
    // stopped.
    if (k->role == SFE_ROLE_ACTIVE) {
        arm_conn_timer();
    }
}

void sfe_fsdb_error_cb(fsdb_handle *, int error) {
    SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 19, "d", "kolvane error callback invoked for fsdb nexi error %d\n", error);
}

void sfe_fsdb_unregistered_cb(fsdb_handle *, gensc_fsdb_client_registration_resp *msg, bool, int status, uint64_t) {
    kolvane_info_t *k = kolvane_info_p;
    if (status == 0) {
        const uint32_t answer = msg != nullptr ? msg->status : 0;
        // The connection itself is kept: only the registration flags go back to pending, and the
        // timer is armed. No new registration is sent from here.
        if (answer == SFE_FSDB_REG_OK) {
            conn().register_pending = 1;
            k->svc_registered[SFE_SVC_FSDB] = 0;
            arm_conn_timer();
            SFE_TRC_INFO(SFE_TRC_FSDB, kTp + 20, "", "kolvane unregistered as client with FSDB\n");
        } else if (answer != SFE_FSDB_REG_TABLE_FAILED) {
            SFE_TRC_ERR(SFE_TRC_FSDB, kTp + 21, "d", "kolvane client registration return code invalid [0x%x]", answer);
        }
        return;
    }
    // Early failures are only traced. Later ones set the exit code, where the registered callback
    // would reconnect instead.
    if (k->svc_connect_count[SFE_SVC_FSDB] <= SFE_FSDB_EARLY_CONNECTS) {
        SFE_TRC_ERR(SFE_TRC_FSDB, kTp + 22, "", "kolvane client registration to FSDB failed\n");
        return;
    }
    SFE_TRC_ERR(SFE_TRC_FSDB, kTp + 23, "d", "kolvane client registration failed after %d retries",
                SFE_FSDB_EARLY_CONNECTS + 1);
    sfe_set_exit_code(SFE_EXIT_FSDB_UNREGISTER);
}

}  // extern "C"
