// Work of the manager's units that are not written yet, each reduced to
// what its callers need now and completing at once: no standby manager (its
// registration is refused until the standby's synchronisation is built) or
// client resync. Each function moves
// to its own unit when that unit is written.
#define FGID_TP_BASE 320
#include "fabric_quenby_private.h"
#include "fgid_prog.h"

#define FGID_PLACEHOLDER_TRACE() \
    do { \
        if (fgid_chatty()) FGID_TRACE(FGID_PROG_INFO, "s", "%s: not built yet\n", __func__); \
    } while (0)

// ---- standby synchronisation ----

// Nothing can be mirrored to a standby yet: it is not registered, so that
// no client answer waits for its acknowledgements.
int fgid_stdby_block_sync(void) {
    FGID_PLACEHOLDER_TRACE();
    return FGID_ERR_STATE;
}

void fgid_stdby_sync_disconnected(uint32_t) { FGID_PLACEHOLDER_TRACE(); }

// ---- client resync: no client resynchronises yet ----

int fgid_is_client_resync_done(void) { return 1; }
void fgid_warn_clients_not_resynced(void) { FGID_PLACEHOLDER_TRACE(); }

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

void fgid_client_resync_alloc_request_cb(fgid_client_handle *h, gensc_fgid_resync_alloc_req *msg, uint32_t request_id) {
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
