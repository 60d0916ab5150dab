// A client's resync after the manager (or its connection) restarted: it
// re-announces the fgids it holds (allocation resync, types 1 and 2), then
// programs again what it programmed (types 3 and 4); the end of each phase
// drops what it no longer claims.
#define FGID_TP_BASE 860
#include <stdlib.h>
#include <string.h>

#include "fabric_quenby_private.h"
#include "fgid_prog.h"

namespace {

enum { kAllocStart = 1, kAllocEnd = 2, kProgStart = 3, kProgEnd = 4 };

uint32_t pool_words(const fgid_alloc_client_t *c) {
    return c->pool_id < FGID_NUM_POOLS ? fgid_pool_cfg[c->pool_id].total_fgids / FGID_BLOCK_SIZE : 0;
}

// A zeroed bitmap of the client's pool, kept or made.
bool zeroed_bitmap(uint32_t *&bitmap, uint32_t words) {
    if (bitmap == nullptr) bitmap = static_cast<uint32_t *>(calloc(words > 0 ? words : 1, sizeof(uint32_t)));
    if (bitmap == nullptr) return false;
    memset(bitmap, 0, static_cast<size_t>(words) * sizeof(uint32_t));
    return true;
}

uint32_t held(const fgid_alloc_client_t *c) { return c->utilization; }

void process_alloc_resync_end(fgid_alloc_client_t *c) {
    const uint32_t words = pool_words(c);
    c->alloc_resync_active = 0;
    c->alloc_resync_done = 1;
    if (held(c) == 0) {
        fgid_prog_check_idt(c);
        return;
    }
    // A bit stays clear exactly for an fgid held but not re-announced.
    for (uint32_t w = 0; w < words; w++) c->alloc_resync_bitmap[w] ^= c->usage_bitmap[w];
    fgid_prog_check_idt(c);
    uint32_t n = fgid_reset_fgids_in_bitmap(c, 0, FGID_CTX_ALLOC_RESYNC_END, c->alloc_resync_bitmap);
    if (n == 0) {
        // Nothing to release: no completion drops the bitmap.
        free(c->alloc_resync_bitmap);
        c->alloc_resync_bitmap = nullptr;
    }
    FGID_TRACE(FGID_ALOC_INFO, "sd", "FGID %s numfgid %d \n", __func__, n);
}

void process_prog_resync_end(fgid_alloc_client_t *c) {
    c->prog_resync_active = 0;
    c->prog_resync_done = 1;
    fgid_prog_check_idt(c);
    if (held(c) == 0) return;
    uint32_t n = fgid_reset_fgids_in_bitmap(c, 0, FGID_CTX_PROG_RESYNC_END, c->prog_resync_bitmap);
    if (n == 0) {
        free(c->prog_resync_bitmap);
        c->prog_resync_bitmap = nullptr;
    }
    FGID_TRACE(FGID_ALOC_INFO, "sd", "FGID %s numfgid %d \n", __func__, n);
}

void answer_resync_alloc(fgid_client_handle *h, const gensc_fgid_resync_alloc_req *msg, int rc, uint32_t request_id) {
    fgid_resync_alloc_send_response(h, msg->lr_client_id, msg->tran_id, msg->session, rc, request_id);
}

}  // namespace

int fgid_client_resync_request2(uint32_t lr_client_id, uint64_t tran_id, uint32_t session, uint32_t type) {
    fgid_alloc_client_t *c = nullptr;
    int rc = fgid_alloc_verify_lr_client_id(lr_client_id, nullptr, nullptr, nullptr, &c);
    if (rc != FGID_OK) {
        FGID_TRACE(FGID_CLNT_ERR, "sdD", "FGID %s Unable to find lr or client for lr_client_id 0x%x Err : 0x%lx\n",
                   __func__, lr_client_id, static_cast<uint64_t>(rc));
        return rc;
    }
    (void)tran_id;
    const uint32_t words = pool_words(c);
    const bool idle = !c->alloc_resync_active && !c->prog_resync_active;
    rc = FGID_ERR_RESYNC_STATE;
    switch (type) {
    case kAllocStart:
        if (idle && zeroed_bitmap(c->alloc_resync_bitmap, words)) {
            c->session = session;
            fgid_cleanup_stored_response(lr_client_id);
            c->alloc_resync_active = 1;
            rc = FGID_OK;
        }
        break;
    case kAllocEnd:
        if (c->alloc_resync_bitmap != nullptr && c->alloc_resync_active) {
            process_alloc_resync_end(c);
            rc = FGID_OK;
        }
        break;
    case kProgStart:
        if (idle && (c->prog_resync_bitmap != nullptr || zeroed_bitmap(c->prog_resync_bitmap, words))) {
            memcpy(c->prog_resync_bitmap, c->usage_bitmap, static_cast<size_t>(words) * sizeof(uint32_t));
            c->session = session;
            fgid_cleanup_prog_pending_response();
            c->prog_resync_active = 1;
            rc = FGID_OK;
        }
        break;
    case kProgEnd:
        if (c->prog_resync_bitmap != nullptr && c->prog_resync_active) {
            process_prog_resync_end(c);
            rc = FGID_OK;
        }
        break;
    default:
        break;
    }
    FGID_TRACE(FGID_CLNT_INFO, "sddD", "FGID %s Resync type %d finish lr_client_id 0x%x Err : 0x%lx\n", __func__, type,
               lr_client_id, static_cast<uint64_t>(static_cast<uint32_t>(rc)));
    return rc;
}

void fgid_client_resync_request_cb(fgid_client_handle *h, gensc_fgid_client_resync *msg, uint32_t request_id) {
    int rc = FGID_ERR_INVALID_REQ;
    if (msg != nullptr && msg->has.lr_client_id && msg->has.tran_id && msg->has.session && msg->has.resync_type) {
        FGID_TRACE(FGID_CLNT_INFO, "sdDdd", "FGID %s Resync request for clid 0x%x,tid %d session %d, type %d\n",
                   __func__, msg->lr_client_id, msg->tran_id, msg->session, msg->resync_type);
        rc = fgid_client_resync_request2(msg->lr_client_id, msg->tran_id, msg->session, msg->resync_type);
    }
    gensc_fgid_client_resync_resp resp;
    gensc_fgid_client_resync_resp_init(&resp);
    gensc_fgid_client_resync_resp_set_lr_client_id(&resp,
                                                   msg != nullptr && msg->has.lr_client_id ? msg->lr_client_id : 0);
    if (msg != nullptr) {
        gensc_fgid_client_resync_resp_set_tran_id(&resp, msg->tran_id);
        gensc_fgid_client_resync_resp_set_session(&resp, msg->session);
    }
    gensc_fgid_client_resync_resp_set_status(&resp, fgid_get_resp_status_errk(rc));
    FGID_ANSWER(fgid_resync_response, h, &resp, request_id);
}

void fgid_resync_alloc_send_response(fgid_client_handle *h, uint32_t lr_client_id, uint64_t tran_id, uint32_t session,
                                     int result, uint32_t request_id) {
    if (h == nullptr) return;
    gensc_fgid_resync_alloc_resp resp;
    gensc_fgid_resync_alloc_resp_init(&resp);
    gensc_fgid_resync_alloc_resp_set_lr_client_id(&resp, lr_client_id);
    gensc_fgid_resync_alloc_resp_set_tran_id(&resp, tran_id);
    gensc_fgid_resync_alloc_resp_set_session(&resp, session);
    gensc_fgid_resync_alloc_resp_set_status(&resp, fgid_get_resp_status_errk(result));
    FGID_ANSWER(fgid_resync_alloc_response, h, &resp, request_id);
}

void fgid_client_resync_alloc_request_cb(fgid_client_handle *h, gensc_fgid_resync_alloc_req *msg, uint32_t request_id) {
    if (msg == nullptr) {
        gensc_fgid_resync_alloc_req empty;
        gensc_fgid_resync_alloc_req_init(&empty);
        answer_resync_alloc(h, &empty, FGID_ERR_INVALID_REQ, request_id);
        return;
    }
    fgid_alloc_client_t *c = nullptr;
    int rc = fgid_alloc_verify_lr_client_id(msg->lr_client_id, nullptr, nullptr, nullptr, &c);
    if (rc != FGID_OK) {
        FGID_TRACE(FGID_CLNT_ERR, "sdD", "FGID %s Unable to find lr or client for lr_client_id 0x%x\n Err : 0x%lx\n",
                   __func__, msg->lr_client_id, static_cast<uint64_t>(rc));
        answer_resync_alloc(h, msg, rc, request_id);
        return;
    }
    const uint32_t count = msg->has.fgids && msg->fgids != nullptr ? msg->fgids_count : 0;
    rc = fgid_alloc_allocate_fgid_inarray(msg->lr_client_id, msg->tran_id, count, h, msg->fgids);
    if (rc == FGID_OK && count > 0 && fgid_stdby_registered()) {
        auto *copy = static_cast<uint32_t *>(malloc(static_cast<size_t>(count) * sizeof(uint32_t)));
        auto *kept = static_cast<uint32_t *>(malloc(static_cast<size_t>(count) * sizeof(uint32_t)));
        auto *resp =
            static_cast<gensc_fgid_alloc_resp_pending_ack *>(calloc(1, sizeof(gensc_fgid_alloc_resp_pending_ack)));
        if (copy == nullptr || kept == nullptr || resp == nullptr) {
            FGID_TRACE(FGID_CLNT_ERR, "sdDd", "FGID %s No mem for alloc cl 0x%x, tid 0x%lx nfgid %d\n", __func__,
                       msg->lr_client_id, msg->tran_id, count);
            free(copy);
            free(kept);
            free(resp);
        } else {
            memcpy(copy, msg->fgids, static_cast<size_t>(count) * sizeof(uint32_t));
            memcpy(kept, msg->fgids, static_cast<size_t>(count) * sizeof(uint32_t));
            gensc_fgid_alloc_resp_pending_ack_init(resp);
            gensc_fgid_alloc_resp_pending_ack_set_lr_client_id(resp, msg->lr_client_id);
            gensc_fgid_alloc_resp_pending_ack_set_tran_id(resp, msg->tran_id);
            gensc_fgid_alloc_resp_pending_ack_set_status(resp, 0);
            resp->fgids = copy;
            resp->fgids_count = count;
            resp->has.fgids = 1;
            fgid_driver_client_handle *stdby = fgid_mgr_info.mgr_clients[FGID_STDBY_CLIENT_ID].handle;
            if (fgid_driver_stdby_alloc_resp(stdby, resp, FGID_COOKIE(resp)) == 0) {
                FGID_STDBY_KEEP(gensc_fgid_alloc_resp_pending_ack, stdby, resp);
                if (fgid_store_response(msg->tran_id, msg->lr_client_id, count, count, kept, h, FGID_WAIT_RESYNC_ALLOC,
                                        request_id) == FGID_OK)
                    return;
                // Nothing kept to answer from at the acknowledgement: answered now.
                free(kept);
            } else {
                FGID_MSG_FREE(gensc_fgid_alloc_resp_pending_ack, resp);
                free(kept);
            }
        }
    }
    answer_resync_alloc(h, msg, rc, request_id);
}

int fgid_is_client_resync_done(void) {
    if (!tickr_running(&fgid_mgr_info.client_resync_timer)) return 1;
    for (const fgid_alloc_lr_t *lr : fgid_system_alloc.lr) {
        if (lr == nullptr) continue;
        for (const fgid_alloc_client_t *c : lr->clients)
            if (c != nullptr && c->resync_capable && !(c->alloc_resync_done && c->prog_resync_done)) return 0;
    }
    return 1;
}

void fgid_warn_clients_not_resynced(void) {
    for (const fgid_alloc_lr_t *lr : fgid_system_alloc.lr) {
        if (lr == nullptr) continue;
        for (const fgid_alloc_client_t *c : lr->clients) {
            if (c == nullptr || !c->resync_capable || (c->alloc_resync_done && c->prog_resync_done)) continue;
            FGID_TRACE(FGID_CLNT_ERR, "sds", "FGID %s Client id %d name %s failed to resync \n", __func__, c->client_id,
                       c->client_name);
            if (fabric_hal_is_single_board_system() && c->alloc_resync_done) continue;
            zeb_errmsg(&zeb_msg_rec_fgid_mgr_client_resync_timeout, 3, c->client_id, c->client_name);
        }
    }
}
