// Work of the manager's units that are not written yet, each reduced to
// what its callers need now and completing at once: the per-rack records
// without their bitmaps, programming and release without downloads, no
// driver service, management data, debug agent, standby client or client
// resync. Each function moves to its own unit when that unit is written.
#define FGID_TP_BASE 320
#include "fabric_quenby_private.h"
#include "fgid_internal.h"

extern "C" {
fgid_rack_info_t fgid_rack_info[FGID_MAX_RACKS];
}

#define FGID_PLACEHOLDER_TRACE()                                                             \
    do {                                                                                     \
        if (fgid_chatty()) FGID_TRACE(FGID_PROG_INFO, "s", "%s: not built yet\n", __func__); \
    } while (0)

// ---- per-rack records ----

int fgid_prog_init(void) { return 0; }

int fgid_prog_allocate_memory_for_fcc_bitmap(void) { return 0; }

int fgid_prog_allocate_memory_for_lcc_bitmap(uint32_t) { return 0; }

int fgid_is_valid_fcc_rack_number(uint32_t rack) {
    return rack >= NODEID_FCC_RACK_BASE && rack < fabric_hal_fcc_rack_end() && rack < FGID_MAX_RACKS;
}

void fgid_prog_update_rack_info(uint32_t kind, uint32_t rack, uint32_t rack_type) {
    if (rack >= fabric_hal_fcc_rack_end() || rack >= FGID_MAX_RACKS) return;
    fgid_rack_info_t &r = fgid_rack_info[rack];
    if (kind == 1) {
        if (r.present) {
            FGID_TRACE(FGID_PROG_INFO, "sdd", "%s Exist Rack %d rack_type %d \n", __func__, rack, rack_type);
            return;
        }
        FGID_TRACE(FGID_PROG_INFO, "sdd", "%s Adding Rack %d rack_type %d \n", __func__, rack, rack_type);
        r.present = 1;
        r.rack_type = rack_type;
        r.rack_num = rack;
        r.first_download = fgid_is_valid_fcc_rack_number(rack) ? 1 : 0;
    } else if (kind == 2) {
        if (!r.present) {
            FGID_TRACE(FGID_PROG_INFO, "sdd", "%s No entry Rack %d rack_type %d \n", __func__, rack, rack_type);
            return;
        }
        FGID_TRACE(FGID_PROG_INFO, "sddd", "%s Delete Rack %d entry, rack_type %d pd rack type = %d \n", __func__, rack,
                   rack_type, fgid_mgr_info.pd_rack_type);
        r.present = 0;
        r.first_download = 0;
    }
}

// ---- programming requests: nothing to download yet ----

void fgid_prog_reset_request(uint32_t lr_client_id, uint32_t count, const uint32_t *fgids, uint32_t ack_type,
                             fgid_intf_ctx_t *ctx) {
    FGID_TRACE(FGID_PROG_INFO, "sdddd", "%s CLNT->FGID: cmd_type %d req_id %d num_fgids %d ack_type %d \n", __func__,
               ctx->kind, ctx->request_id, count, ack_type);
    fgid_prog_reset_response(lr_client_id, count, fgids, nullptr, ack_type, ctx, 0);
}

void fgid_prog_update_request(uint32_t lr_client_id, uint32_t count, const gensc_fgid_bitmap *, uint32_t ack_type,
                              fgid_intf_ctx_t *ctx) {
    FGID_TRACE(FGID_PROG_INFO, "sdddd", "%s CLNT->FGID: cmd_type %d req_id %d num_fgids %d ack_type %d \n", __func__,
               ctx->kind, ctx->request_id, count, ack_type);
    fgid_prog_update_response(lr_client_id, 0, nullptr, ack_type, FGID_OK, false, ctx);
}

// ---- the tick's work ----

void fgid_prog_download_timer_process(void) { FGID_PLACEHOLDER_TRACE(); }
void fgid_prog_idle_fgid_timer_process(void) { FGID_PLACEHOLDER_TRACE(); }
void fgid_prog_client_idt_process(void) { FGID_PLACEHOLDER_TRACE(); }
void fgid_prog_consistency_check(void) { FGID_PLACEHOLDER_TRACE(); }

// ---- service activation ----

int fgid_driver_service_init(void) {
    FGID_PLACEHOLDER_TRACE();
    return 0;
}

int fgid_mgbl_init(loopa_t *, ktrail_hdl_t) {
    FGID_PLACEHOLDER_TRACE();
    return 0;
}

int fab_fgid_wardo_init(void) {
    FGID_PLACEHOLDER_TRACE();
    return 0;
}

// ---- standby manager: no connection to the active manager yet ----

int fgid_mgr_ha_client_init(loopa_t *) {
    FGID_PLACEHOLDER_TRACE();
    return 0;
}

int fgid_mgr_ha_client_free(void) { return 0; }
void fgid_mgr_ha_init_idts(void) {}
void fgid_driver_re_register(void) {}
void fgid_ha_sync_rack_db(void) {}

// ---- client resync: refused as out of order until it is built ----

void fgid_client_resync_request_cb(fgid_client_handle *h, gensc_fgid_client_resync *msg, uint32_t request_id) {
    gensc_fgid_client_resync_resp resp;
    gensc_fgid_client_resync_resp_init(&resp);
    if (msg != nullptr) {
        gensc_fgid_client_resync_resp_set_lr_client_id(&resp, msg->lr_client_id);
        gensc_fgid_client_resync_resp_set_tran_id(&resp, msg->tran_id);
        gensc_fgid_client_resync_resp_set_session(&resp, msg->session);
    }
    gensc_fgid_client_resync_resp_set_status(&resp, fgid_get_resp_status_errk(FGID_ERR_RESYNC_STATE));
    FGID_ANSWER(fgid_resync_response, h, &resp, request_id);
}

void fgid_client_resync_alloc_request_cb(fgid_client_handle *h, gensc_fgid_resync_alloc_req *msg,
                                         uint32_t request_id) {
    gensc_fgid_resync_alloc_resp resp;
    gensc_fgid_resync_alloc_resp_init(&resp);
    if (msg != nullptr) {
        gensc_fgid_resync_alloc_resp_set_lr_client_id(&resp, msg->lr_client_id);
        gensc_fgid_resync_alloc_resp_set_tran_id(&resp, msg->tran_id);
        gensc_fgid_resync_alloc_resp_set_session(&resp, msg->session);
    }
    gensc_fgid_resync_alloc_resp_set_status(&resp, fgid_get_resp_status_errk(FGID_ERR_RESYNC_STATE));
    FGID_ANSWER(fgid_resync_alloc_response, h, &resp, request_id);
}
