// The "fgid" service of the active manager: publication, the handlers of
// the client and logical-router-manager messages, the wire status, and the
// hand-off of client-visible changes to the standby manager before the
// client is answered.
#define FGID_TP_BASE 240
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "fabric_quenby_private.h"
#include "fgid_prog.h"
#include "stubeng/publication.hpp"

extern "C" {
fgid_server_handle *fgid_srvr_hdl;
gensc_ds_service_description fgid_service_info;
}

namespace {

stubeng::publication g_publication;

fgid_driver_client_handle *stdby_handle() { return fgid_mgr_info.mgr_clients[FGID_STDBY_CLIENT_ID].handle; }

void set_callbacks(fgid_server_handle *h) {
    fgid_server_set_connect_callback(h, fgid_connect_cb);
    fgid_server_set_disconnect_callback(h, fgid_disconnect_cb);
    fgid_server_set_error_callback(h, fgid_error_cb);
    fgid_server_set_client_register_request_callback(h, fgid_client_register_request_cb);
    fgid_server_set_client_unregister_request_callback(h, fgid_client_unregister_request_cb);
    fgid_server_set_client_alloc_request_notify_callback(h, fgid_client_alloc_request_notify_cb);
    fgid_server_set_client_alloc_response_ack_callback(h, fgid_client_alloc_response_ack_cb);
    fgid_server_set_client_free_request_callback(h, fgid_client_free_request_cb);
    fgid_server_set_client_srvr_resync_req_response_callback(h, fgid_client_srvr_resync_req_response_cb);
    fgid_server_set_client_resync_request_callback(h, fgid_client_resync_request_cb);
    fgid_server_set_client_resync_alloc_request_callback(h, fgid_client_resync_alloc_request_cb);
    fgid_server_set_client_prog_request_callback(h, fgid_client_prog_request_cb);
    fgid_server_set_client_resync_prog_request_callback(h, fgid_client_resync_prog_request_cb);
    fgid_server_set_sdrmgr_register_request_callback(h, fgid_sdrmgr_register_request_cb);
    fgid_server_set_sdrmgr_unregister_request_callback(h, fgid_sdrmgr_unregister_request_cb);
    fgid_server_set_sdrmgr_sdr_request_callback(h, fgid_sdrmgr_sdr_request_cb);
    fgid_server_set_client_system_stat_request_callback(h, fgid_client_system_stat_request_cb);
    fgid_server_set_client_pool_stat_request_callback(h, fgid_client_pool_stat_request_cb);
    fgid_server_set_client_sdr_stat_request_callback(h, fgid_client_sdr_stat_request_cb);
    fgid_server_set_client_app_stat_request_callback(h, fgid_client_app_stat_request_cb);
    fgid_server_set_sdrmgr_validate_resource_request_callback(h, fgid_sdrmgr_validate_resource_request_cb);
}

// A request whose header carried an error reaches its handler without a message.
bool no_message(const void *msg, const char *func, uint32_t request_id) {
    if (msg != nullptr) return false;
    FGID_TRACE(FGID_CLNT_ERR, "sd", "FGID %s request %d arrived without a message\n", func, request_id);
    return true;
}

// The client a request names; a failed lookup is traced for the caller.
int find_client(uint32_t lr_client_id, fgid_alloc_client_t **client, const char *caller) {
    int rc = fgid_alloc_verify_lr_client_id(lr_client_id, nullptr, nullptr, nullptr, client);
    if (rc != FGID_OK)
        FGID_TRACE(FGID_CLNT_ERR, "sdD", "FGID %s Unable to find lr or client for lr_client_id 0x%x\n Err : 0x%lx\n",
                   caller, lr_client_id, static_cast<uint64_t>(rc));
    return rc;
}

void answer_registration(fgid_client_handle *h, uint32_t lr_client_id, int rc, uint32_t request_id) {
    gensc_fgid_reg_resp resp;
    gensc_fgid_reg_resp_init(&resp);
    gensc_fgid_reg_resp_set_lr_client_id(&resp, lr_client_id);
    gensc_fgid_reg_resp_set_status(&resp, fgid_get_resp_status_errk(rc));
    gensc_fgid_reg_resp_set_reg_ack(&resp, true);
    FGID_ANSWER(fgid_client_reg_response, h, &resp, request_id);
}

void answer_unregistration(fgid_client_handle *h, const gensc_fgid_client_info *msg, uint32_t status,
                           uint32_t request_id) {
    gensc_fgid_reg_resp resp;
    gensc_fgid_reg_resp_init(&resp);
    if (msg != nullptr && msg->has.lr_client_id) gensc_fgid_reg_resp_set_lr_client_id(&resp, msg->lr_client_id);
    gensc_fgid_reg_resp_set_status(&resp, status);
    FGID_ANSWER(fgid_client_unreg_response, h, &resp, request_id);
}

void answer_prog(fgid_client_handle *h, uint32_t lr_client_id, uint64_t tran_id, int rc, uint32_t nack_count,
                 const uint32_t *nacks, uint32_t request_id) {
    gensc_fgid_prog_resp resp;
    gensc_fgid_prog_resp_init(&resp);
    gensc_fgid_prog_resp_set_lr_client_id(&resp, lr_client_id);
    gensc_fgid_prog_resp_set_tran_id(&resp, tran_id);
    gensc_fgid_prog_resp_set_spare5(&resp, false);
    gensc_fgid_prog_resp_set_status(&resp, fgid_get_resp_status_errk(rc));
    if (nack_count > 0 && nacks != nullptr) gensc_fgid_prog_resp_set_nacked_fgids(&resp, nacks, nack_count);
    FGID_ANSWER(fgid_prog_response, h, &resp, request_id);
}

}  // namespace

uint32_t fgid_get_resp_status_errk(int64_t code) {
    switch (code) {
    case FGID_OK:
        return FGID_RESP_OK;
    case FGID_ERR_NO_RESOURCE:
    case FGID_ERR_NO_SLOT:
    case FGID_ERR_NO_MEM:
        return FGID_RESP_NO_RESOURCE;
    case FGID_ERR_ALREADY_REG:
        return FGID_RESP_ALREADY_REG;
    case FGID_ERR_INVALID_REQ:
        return FGID_RESP_INVALID_REQ;
    case FGID_ERR_NO_LR:
    case FGID_ERR_INVALID_LR:
        return FGID_RESP_NO_LR;
    case FGID_ERR_NO_CLIENT:
        return FGID_RESP_NO_CLIENT;
    case FGID_ERR_STATE:
    case FGID_ERR_INVALID_POOL:
    case FGID_ERR_INVALID_FGID:
    case FGID_ERR_LR_NOT_IN_POOL:
        return FGID_RESP_STATE;
    default:
        return FGID_RESP_FAILURE;
    }
}

// ---- start and restart ----

int fgid_service_init(void) {
    if (fgid_server_handle_create(&fgid_srvr_hdl, fgid_loopa, nullptr) != 0) {
        FGID_TRACE(FGID_CLNT_ERR, "sd", "FGID SRVR %s HANDLE_CREATE_ERROR (errorcode=%d)\n", __func__, errno);
        fgid_srvr_hdl = nullptr;
        return 14;
    }
    set_callbacks(fgid_srvr_hdl);
    g_publication.build(fgid_mgr_info.ip_addr, fgid_mgr_info.rack_num);
    fgid_service_info = g_publication.desc;
    if (fgid_server_activate(fgid_srvr_hdl, &fgid_service_info) != 0) {
        FGID_TRACE(FGID_CLNT_ERR, "s", "FGID SRVR %s Bind Error \n", __func__);
        // The next gate run makes a new handle; this one would only leak.
        fgid_server_handle_destroy(fgid_srvr_hdl);
        fgid_srvr_hdl = nullptr;
        return 15;
    }
    if (fabric_hal_is_sdr_supported()) return 0;
    uint32_t rc = fgid_alloc_add_lr("default-sdr", FGID_STATIC_LR_ID, fgid_hal_max_fgid_supported(),
                                    fgid_hal_min_fgid_supported_per_sdr());
    if (rc != FGID_LR_OK) {
        FGID_TRACE(FGID_CLNT_ERR, "sd", "FGID %s, Default-sdr creation failed, rc : %d\n", __func__, rc);
        return 15;
    }
    return 0;
}

extern "C" FABRIC_API int fgid_service_reset(void) {
    if (fgid_server_deactivate(fgid_srvr_hdl) != 0)
        FGID_TRACE(FGID_CLNT_ERR, "s", "FGID SRVR %s disconnect Error \n", __func__);
    // The start makes a new handle; the old one goes first, with the
    // connections that have not finished their handshake. Clients already
    // served keep their own handles.
    if (fgid_srvr_hdl != nullptr) {
        fgid_server_handle_destroy(fgid_srvr_hdl);
        fgid_srvr_hdl = nullptr;
    }
    int rc = fgid_service_init();
    if (rc != 0) {
        FGID_TRACE(FGID_CLNT_ERR, "D", "failed to fgid_server_init %lx Error.", static_cast<uint64_t>(rc));
        zeb_errmsg(&zeb_msg_rec_fgid_mgr_service_init_failure, 3, static_cast<uint32_t>(rc));
    }
    fgid_mgr_ha_set_conn_state(0);
    return rc;
}

// ---- connections ----

void fgid_connect_cb(fgid_client_handle *client, fgid_server_handle *, int status) {
    if (status == 0) fgid_conn_track(client, true);
    if (status == 0)
        FGID_TRACE(FGID_CLNT_INFO, "sdD", "FGID %s New client Enter (nexi_status=%d) Success, hdl=0x%p\n", __func__,
                   status, static_cast<const void *>(client));
    else
        FGID_TRACE(FGID_CLNT_ERR, "sdD", "FGID %s New client Enter (nexi_status=%d) Error, hdl=0x%p\n", __func__,
                   status, static_cast<const void *>(client));
}

void fgid_disconnect_cb(fgid_client_handle *client, int status) {
    if (client == fgid_system_alloc.sdrmgr_handle) fgid_system_alloc.sdrmgr_handle = nullptr;
    if (status == 0)
        FGID_TRACE(FGID_CLNT_INFO, "sd", "FGID %s client disconnect (nexi_status=%d) No error\n", __func__, status);
    else
        FGID_TRACE(FGID_CLNT_ERR, "sd", "FGID %s client disconnect (nexi_status=%d) Error!!!\n", __func__, status);
    fgid_alloc_disconnect_client(client);
    fgid_conn_track(client, false);
    fgid_client_handle_destroy(client);
}

void fgid_error_cb(fgid_client_handle *, fgid_server_handle *, int error) {
    FGID_TRACE(FGID_CLNT_ERR, "sd", "FGID %s Received generic error =%d\n", __func__, error);
}

// ---- registration ----

void fgid_client_register_request_cb(fgid_client_handle *h, gensc_fgid_client_info *msg, uint32_t request_id) {
    if (no_message(msg, __func__, request_id)) {
        answer_registration(h, 0, FGID_ERR_INVALID_REQ, request_id);
        return;
    }
    uint32_t lr_client_id = 0;
    int rc = fgid_client_register(h, msg, &lr_client_id, 0);
    FGID_TRACE(FGID_CLNT_INFO, "sDd", "FGID %s Registration Status 0x%lx Clientid 0x%x\n", __func__,
               static_cast<uint64_t>(static_cast<uint32_t>(rc)), lr_client_id);
    if (rc == FGID_OK && fgid_stdby_registered()) {
        gensc_fgid_client_info_set_lr_client_id(msg, lr_client_id);
        gensc_fgid_client_info *copy = FGID_MSG_COPY(gensc_fgid_client_info, msg);
        if (copy != nullptr && fgid_driver_stdby_client_reg_request(stdby_handle(), copy, FGID_COOKIE(copy)) == 0) {
            FGID_STDBY_KEEP(gensc_fgid_client_info, stdby_handle(), copy);
            fgid_alloc_client_t *client = fgid_alloc_client_node_find(lr_client_id);
            if (client != nullptr) client->pend_reg_req_id = request_id;
            FGID_TRACE(FGID_CLNT_INFO, "sd", "FGID %s Storing request id %d\n", __func__, request_id);
            return;
        }
        FGID_MSG_FREE(gensc_fgid_client_info, copy);
    }
    answer_registration(h, lr_client_id, rc, request_id);
}

void fgid_client_unregister_request_cb(fgid_client_handle *h, gensc_fgid_client_info *msg, uint32_t request_id) {
    if (no_message(msg, __func__, request_id) || !msg->has.client_name || !msg->has.sdr_name ||
        !msg->has.lr_client_id || !msg->has.sdr_id) {
        answer_unregistration(h, msg, FGID_RESP_INVALID_REQ, request_id);
        return;
    }
    FGID_TRACE(FGID_CLNT_INFO, "sd", "FGID %s UnReg request Clientid 0x%x\n", __func__, msg->lr_client_id);
    fgid_alloc_client_t *client = nullptr;
    int rc = fgid_alloc_verify_lr_client_id(msg->lr_client_id, nullptr, nullptr, nullptr, &client);
    if (rc != FGID_OK) {
        FGID_TRACE(FGID_CLNT_ERR, "sdD", "FGID %s Unable to find lr or client for lr_client_id 0x%x Err : 0x%lx\n",
                   __func__, msg->lr_client_id, static_cast<uint64_t>(rc));
        answer_unregistration(h, msg, FGID_RESP_NO_LR, request_id);
        return;
    }
    if (fgid_stdby_registered()) {
        gensc_fgid_client_info *copy = FGID_MSG_COPY(gensc_fgid_client_info, msg);
        if (copy != nullptr && fgid_driver_stdby_client_unreg_request(stdby_handle(), copy, FGID_COOKIE(copy)) == 0) {
            FGID_STDBY_KEEP(gensc_fgid_client_info, stdby_handle(), copy);
            client->pend_unreg_req_id = request_id;
            return;
        }
        FGID_MSG_FREE(gensc_fgid_client_info, copy);
    }
    fgid_client_unregister(h, msg, request_id);
}

void fgid_client_unregister_resp(uint32_t lr_client_id, fgid_client_handle *conn, int result, uint32_t request_id) {
    if (conn == nullptr || fgid_mgr_ha_get_my_role() != FGID_ROLE_ACTIVE) return;
    gensc_fgid_reg_resp resp;
    gensc_fgid_reg_resp_init(&resp);
    gensc_fgid_reg_resp_set_lr_client_id(&resp, lr_client_id);
    gensc_fgid_reg_resp_set_status(&resp, fgid_get_resp_status_errk(result));
    FGID_ANSWER(fgid_client_unreg_response, conn, &resp, request_id);
}

// ---- allocation and release ----

void fgid_client_alloc_request_notify_cb(fgid_client_handle *h, gensc_fgid_alloc_req_notify *msg) {
    if (no_message(msg, __func__, 0)) return;
    FGID_TRACE(FGID_CLNT_INFO, "sdDd", "FGID %s Enter lrclientid 0x%x tranid 0x%lx num_fgids %d\n", __func__,
               msg->lr_client_id, msg->tran_id, msg->num_fgids);
    uint32_t *fgids = nullptr;
    uint32_t granted = 0;
    // A retry: answered by the standby's acknowledgement when that is still
    // to come, else at once from the kept answer.
    const int kept = fgid_stored_response_find(msg->tran_id, msg->lr_client_id);
    if (kept >= 0 && fgid_stored_response[kept].wait_kind == FGID_WAIT_ALLOC) return;
    int rc = fgid_alloc_allocate_fgid(msg->lr_client_id, msg->tran_id, msg->num_fgids, h, &fgids, &granted);
    gensc_fgid_alloc_resp_pending_ack resp;
    gensc_fgid_alloc_resp_pending_ack_init(&resp);
    gensc_fgid_alloc_resp_pending_ack_set_lr_client_id(&resp, msg->lr_client_id);
    gensc_fgid_alloc_resp_pending_ack_set_tran_id(&resp, msg->tran_id);
    gensc_fgid_alloc_resp_pending_ack_set_status(&resp, fgid_get_resp_status_errk(rc));
    if (granted > 0) gensc_fgid_alloc_resp_pending_ack_set_fgids(&resp, fgids, granted);
    if (kept < 0 && granted > 0 && fgid_stdby_registered()) {
        gensc_fgid_alloc_resp_pending_ack *copy = FGID_MSG_COPY(gensc_fgid_alloc_resp_pending_ack, &resp);
        if (copy != nullptr && fgid_driver_stdby_alloc_resp(stdby_handle(), copy, FGID_COOKIE(copy)) == 0) {
            FGID_STDBY_KEEP(gensc_fgid_alloc_resp_pending_ack, stdby_handle(), copy);
            return;
        }
        FGID_MSG_FREE(gensc_fgid_alloc_resp_pending_ack, copy);
        // Answered here after all: nothing is to answer it again when the standby goes.
        int i = fgid_stored_response_find(msg->tran_id, msg->lr_client_id);
        if (i >= 0) fgid_stored_response[i].wait_kind = FGID_WAIT_NONE;
    }
    if (int sent = fgid_alloc_response_pending_ack(h, &resp, 0); sent != 0)
        FGID_TRACE(FGID_CLNT_ERR, "sd", "FGID %s failed (rc=%d)\n", "fgid_alloc_response_pending_ack", sent);
}

void fgid_client_alloc_response_ack_cb(fgid_client_handle *, gensc_fgid_alloc_resp_ack *msg, bool, int status,
                                       uint64_t) {
    if (msg == nullptr) {
        FGID_TRACE(FGID_CLNT_ERR, "sd", "FGID %s acknowledgement without a message (status %d)\n", __func__, status);
        return;
    }
    FGID_TRACE(FGID_CLNT_INFO, "sdD", "FGID %s Enter lrclientid 0x%x tranid 0x%lx\n", __func__, msg->lr_client_id,
               msg->tran_id);
    fgid_process_alloc_response_ack(msg->lr_client_id, msg->tran_id);
}

void fgid_client_free_request_cb(fgid_client_handle *h, gensc_fgid_free_req *msg, uint32_t request_id) {
    if (no_message(msg, __func__, request_id)) {
        fgid_client_free_resp(0, FGID_ERR_INVALID_REQ, 0, request_id, h);
        return;
    }
    fgid_alloc_client_t *client = nullptr;
    int rc = find_client(msg->lr_client_id, &client, __func__);
    if (rc != FGID_OK) {
        fgid_client_free_resp(msg->lr_client_id, rc, msg->tran_id, request_id, h);
        return;
    }
    fgid_intf_ctx_t ctx;
    fgid_intf_ctx_set(&ctx, msg->lr_client_id, h, request_id, FGID_CTX_FREE, msg->tran_id, client);
    const uint32_t *fgids = msg->has.fgids ? msg->fgids : nullptr;
    fgid_prog_reset_request(msg->lr_client_id, fgids != nullptr ? msg->fgids_count : 0, fgids, 1, &ctx);
}

void fgid_client_free_resp(uint32_t lr_client_id, int result, uint64_t tran_id, uint32_t request_id,
                           fgid_client_handle *conn) {
    if (conn == nullptr || fgid_mgr_ha_get_my_role() != FGID_ROLE_ACTIVE) return;
    gensc_fgid_free_resp resp;
    gensc_fgid_free_resp_init(&resp);
    gensc_fgid_free_resp_set_lr_client_id(&resp, lr_client_id);
    gensc_fgid_free_resp_set_tran_id(&resp, tran_id);
    gensc_fgid_free_resp_set_status(&resp, fgid_get_resp_status_errk(result));
    FGID_ANSWER(fgid_free_response, conn, &resp, request_id);
}

void fgid_client_srvr_resync_req_response_cb(fgid_client_handle *, gensc_fgid_srvr_resync *, bool, int, uint64_t) {
    printf("received response fgid_srvr_resync.\n");
    fflush(stdout);
}

// ---- programming ----

void fgid_client_prog_request_cb(fgid_client_handle *h, gensc_fgid_prog_req *msg, uint32_t request_id) {
    if (no_message(msg, __func__, request_id)) {
        answer_prog(h, 0, 0, FGID_ERR_INVALID_REQ, 0, nullptr, request_id);
        return;
    }
    fgid_alloc_client_t *client = nullptr;
    int rc = find_client(msg->lr_client_id, &client, __func__);
    if (rc != FGID_OK) {
        answer_prog(h, msg->lr_client_id, msg->tran_id, rc, 0, nullptr, request_id);
        return;
    }
    fgid_intf_ctx_t ctx;
    fgid_intf_ctx_set(&ctx, msg->lr_client_id, h, request_id, FGID_CTX_PROG, msg->tran_id, client);
    uint32_t ack_type = msg->has.ack_type ? msg->ack_type : 1;
    uint32_t count = msg->has.fgid_bitmaps && msg->fgid_bitmaps != nullptr ? msg->fgid_bitmaps_count : 0;
    fgid_prog_update_request(msg->lr_client_id, count, msg->fgid_bitmaps, ack_type, &ctx);
}

void fgid_prog_update_response(uint32_t lr_client_id, uint32_t nack_count, const uint32_t *nacks, uint32_t, int status,
                               bool, fgid_intf_ctx_t *ctx) {
    fgid_alloc_client_t *client = nullptr;
    if (find_client(lr_client_id, &client, __func__) != FGID_OK) return;
    if (client->conn != ctx->conn || ctx->conn == nullptr) return;
    answer_prog(ctx->conn, lr_client_id, ctx->tran_id, status, nack_count, nacks, ctx->request_id);
}

void fgid_client_resync_prog_request_cb(fgid_client_handle *h, gensc_fgid_resync_prog_req *, uint32_t request_id) {
    gensc_fgid_resync_prog_resp resp;
    gensc_fgid_resync_prog_resp_init(&resp);
    FGID_ANSWER(fgid_resync_prog_response, h, &resp, request_id);
}

// ---- logical-router manager ----

void fgid_sdrmgr_register_request_cb(fgid_client_handle *h, gensc_fgid_sdrmgr_info *, uint32_t request_id) {
    FGID_TRACE(FGID_CLNT_INFO, "D", "New fgid handle: 0x%p\n", static_cast<const void *>(h));
    fgid_client_handle *old = fgid_system_alloc.sdrmgr_handle;
    if (old != nullptr && old != h) {
        FGID_TRACE(FGID_CLNT_INFO, "D", "Disconnecting old handle: 0x%p\n", static_cast<const void *>(old));
        if (fgid_client_disconnect(old, nullptr) != 0)
            FGID_TRACE(FGID_CLNT_ERR, "s", "%s : Error occured in disconnect \n", __func__);
    }
    fgid_system_alloc.sdrmgr_handle = h;
    gensc_fgid_sdrmgr_info resp;
    gensc_fgid_sdrmgr_info_init(&resp);
    gensc_fgid_sdrmgr_info_set_status(&resp, 0);
    FGID_ANSWER(fgid_sdrmgr_reg_response, h, &resp, request_id);
}

void fgid_sdrmgr_unregister_request_cb(fgid_client_handle *h, gensc_fgid_sdrmgr_info *, uint32_t request_id) {
    if (fgid_system_alloc.sdrmgr_handle == h)
        fgid_system_alloc.sdrmgr_handle = nullptr;
    else
        FGID_TRACE(FGID_CLNT_ERR, "s", "%s : Unreg handle doesn't match with the saved one\n", __func__);
    gensc_fgid_sdrmgr_info resp;
    gensc_fgid_sdrmgr_info_init(&resp);
    gensc_fgid_sdrmgr_info_set_status(&resp, 0);
    FGID_ANSWER(fgid_sdrmgr_unreg_response, h, &resp, request_id);
}

void fgid_sdrmgr_sdr_request_cb(fgid_client_handle *h, gensc_fgid_sdrmgr_req_resp *msg, uint32_t request_id) {
    if (no_message(msg, __func__, request_id)) {
        gensc_fgid_sdrmgr_req_resp resp;
        gensc_fgid_sdrmgr_req_resp_init(&resp);
        gensc_fgid_sdrmgr_req_resp_set_resp_err_code(&resp, FGID_LR_INVALID);
        FGID_ANSWER(fgid_sdrmgr_sdr_response, h, &resp, request_id);
        return;
    }
    bool add = msg->has.operation && msg->operation == FGID_LR_OP_ADD;
    uint32_t code = add ? fgid_sdrmgr_sdr_add_delete(msg) : static_cast<uint32_t>(FGID_LR_OK);
    if (code == FGID_LR_OK && fgid_stdby_registered() && msg->has.sdr_id && msg->sdr_id < FGID_MAX_LR &&
        fgid_system_alloc.lr[msg->sdr_id] != nullptr) {
        gensc_fgid_sdrmgr_req_resp *copy = FGID_MSG_COPY(gensc_fgid_sdrmgr_req_resp, msg);
        if (copy != nullptr && fgid_driver_stdby_sdr_update_request(stdby_handle(), copy, FGID_COOKIE(copy)) == 0) {
            FGID_STDBY_KEEP(gensc_fgid_sdrmgr_req_resp, stdby_handle(), copy);
            fgid_alloc_lr_t *lr = fgid_system_alloc.lr[msg->sdr_id];
            lr->pend_req_id = request_id;
            lr->pend_operation = msg->operation;
            fgid_stdby_lr_asked(msg->sdr_id, h);
            return;
        }
        FGID_MSG_FREE(gensc_fgid_sdrmgr_req_resp, copy);
    }
    if (!add) code = fgid_sdrmgr_sdr_add_delete(msg);
    gensc_fgid_sdrmgr_req_resp_set_resp_err_code(msg, code);
    FGID_ANSWER(fgid_sdrmgr_sdr_response, h, msg, request_id);
}

void fgid_sdrmgr_validate_resource_request_cb(fgid_client_handle *h, gensc_fgid_sdrmgr_validate_resource_req_resp *msg,
                                              uint32_t request_id) {
    gensc_fgid_sdrmgr_validate_resource_req_resp empty;
    if (no_message(msg, __func__, request_id)) {
        gensc_fgid_sdrmgr_validate_resource_req_resp_init(&empty);
        msg = &empty;
    }
    gensc_fgid_sdrmgr_validate_resource_req_resp_set_resp_err_code(msg, fgid_sdrmgr_validate_resource(msg));
    FGID_ANSWER(fgid_sdrmgr_validate_resource_response, h, msg, request_id);
}
