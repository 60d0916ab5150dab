// The active manager's side of the standby: the acknowledgements of the
// write-ahead requests (each answers the waiting client, then commits), the
// whole allocator sent to a standby that registers, and the answers owed to
// clients when the standby goes away before it acknowledged.
#define FGID_TP_BASE 800
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "fgid_prog.h"

namespace {

// The requests of the standby's bulk sync not yet acknowledged (by cookie),
// and whether a sync done waits for them.
std::vector<uint64_t> g_bulk;
bool g_sync_done_owed;

constexpr size_t kLrNameMax = 34;      // a router name this long or longer is not sent
constexpr size_t kClientNameMax = 41;  // nor a client name this long

int find_client(uint32_t lr_client_id, fgid_alloc_client_t **client) {
    int rc = fgid_alloc_verify_lr_client_id(lr_client_id, nullptr, nullptr, nullptr, client);
    if (rc != FGID_OK)
        FGID_TRACE(FGID_ALOC_ERR, "sdD", "FGID %s Unable to find lr or client for lr_client_id 0x%x Err : 0x%lx\n",
                   __func__, lr_client_id, static_cast<uint64_t>(rc));
    return rc;
}

// The standby applies the change at the commit. It goes before the client's
// answer: a manager killed between the two sends has then told no client
// of a change the standby does not hold.
void commit(fgid_driver_client_handle *h, int32_t entry) {
    if (int rc = fgid_driver_commit(h, static_cast<uint32_t>(entry)); rc != 0)
        FGID_TRACE(FGID_ALOC_ERR, "sdd", "FGID %s commit of entry %d failed (rc=%d)\n", __func__, entry, rc);
}

// An acknowledgement arrived: once the bulk sync is all committed, the
// standby is told what it was not told while the sync was under way.
void bulk_acked(uint64_t cookie) {
    auto at = std::find(g_bulk.begin(), g_bulk.end(), cookie);
    if (at == g_bulk.end()) return;
    g_bulk.erase(at);
    if (!g_bulk.empty() || !g_sync_done_owed) return;
    g_sync_done_owed = false;
    for (uint32_t rack = 0; rack < fgid_prog_rack_end(); rack++)
        // A rack still being walked to it says so itself when the walk ends.
        if (fgid_rack_info[rack].present && fgid_prog_client_rgstrd(rack, FGID_STDBY_CLIENT_ID) &&
            fgid_prog_idt_value(rack, FGID_STDBY_CLIENT_ID))
            fgid_prog_idt_notify(rack, FGID_STDBY_CLIENT_ID, true);
}

// A bulk-sync request the stub took.
void bulk_sent(const void *msg) { g_bulk.push_back(FGID_COOKIE(msg)); }

// Copies the stub keeps until their acknowledgements.
struct Kept {
    fgid_driver_client_handle *h;
    uint64_t cookie;
    void (*release)(void *);
};
std::vector<Kept> g_kept;

// The acknowledgement hands the copy back: no longer the stub's.
void unkeep(uint64_t cookie) {
    auto at = std::find_if(g_kept.begin(), g_kept.end(), [&](const Kept &k) { return k.cookie == cookie; });
    if (at != g_kept.end()) g_kept.erase(at);
}

void answer_reg(fgid_client_handle *conn, uint32_t lr_client_id, uint32_t request_id) {
    gensc_fgid_reg_resp resp;
    gensc_fgid_reg_resp_init(&resp);
    gensc_fgid_reg_resp_set_lr_client_id(&resp, lr_client_id);
    gensc_fgid_reg_resp_set_status(&resp, 0);
    gensc_fgid_reg_resp_set_reg_ack(&resp, true);
    FGID_ANSWER(fgid_client_reg_response, conn, &resp, request_id);
}

void answer_resync_alloc(fgid_client_handle *conn, uint32_t lr_client_id, uint64_t tran_id, uint32_t request_id) {
    gensc_fgid_resync_alloc_resp resp;
    gensc_fgid_resync_alloc_resp_init(&resp);
    gensc_fgid_resync_alloc_resp_set_lr_client_id(&resp, lr_client_id);
    gensc_fgid_resync_alloc_resp_set_tran_id(&resp, tran_id);
    gensc_fgid_resync_alloc_resp_set_session(&resp, 0);
    gensc_fgid_resync_alloc_resp_set_status(&resp, 0);
    FGID_ANSWER(fgid_resync_alloc_response, conn, &resp, request_id);
}

const char *op_name(uint32_t operation) { return operation == FGID_LR_OP_ADD ? "add" : "delete"; }

// A request id of 0 is a request id too: the operation tells a waiting request.
bool lr_waits(const fgid_alloc_lr_t *lr) { return lr->pend_operation != 0 || lr->pend_req_id != 0; }

// Who asked for a logical router's change now waiting for the standby.
fgid_client_handle *g_lr_asker[FGID_MAX_LR];

// The answer goes to the connection that asked, while it is there, else to
// the logical-router manager's.
void answer_lr(fgid_alloc_lr_t *lr, gensc_fgid_sdrmgr_req_resp *msg) {
    const uint32_t id = lr->lr_id < FGID_MAX_LR ? lr->lr_id : 0;
    fgid_client_handle *to = g_lr_asker[id] != nullptr ? g_lr_asker[id] : fgid_system_alloc.sdrmgr_handle;
    if (to != nullptr) FGID_ANSWER(fgid_sdrmgr_sdr_response, to, msg, lr->pend_req_id);
    g_lr_asker[id] = nullptr;
    lr->pend_req_id = 0;
    lr->pend_operation = 0;
}

// ---- acknowledgements ----

void reg_ack_cb(fgid_driver_client_handle *h, gensc_fgid_client_info *msg, uint64_t, int32_t entry, int32_t) {
    fgid_alloc_client_t *client = nullptr;
    if (msg == nullptr || find_client(msg->lr_client_id, &client) != FGID_OK) {
        FGID_MSG_FREE(gensc_fgid_client_info, msg);
        return;
    }
    FGID_TRACE(FGID_ALOC_INFO, "ssd", "FGID %s  Ack Response for CL %s waitid %d\n", __func__, client->client_name,
               client->pend_reg_req_id);
    commit(h, entry);
    if (client->pend_reg_req_id != FGID_NO_REQUEST) {
        if (client->conn != nullptr) answer_reg(client->conn, msg->lr_client_id, client->pend_reg_req_id);
        client->pend_reg_req_id = FGID_NO_REQUEST;
    }
    FGID_MSG_FREE(gensc_fgid_client_info, msg);
}

void unreg_ack_cb(fgid_driver_client_handle *h, gensc_fgid_client_info *msg, uint64_t, int32_t entry, int32_t) {
    fgid_alloc_client_t *client = nullptr;
    if (msg == nullptr || find_client(msg->lr_client_id, &client) != FGID_OK) {
        FGID_MSG_FREE(gensc_fgid_client_info, msg);
        return;
    }
    FGID_TRACE(FGID_ALOC_INFO, "ss", "FGID %s  Ack Response for CL %s\n", __func__, client->client_name);
    commit(h, entry);
    // None pending: the standby's loss already carried it out.
    if (uint32_t request_id = client->pend_unreg_req_id; request_id != FGID_NO_REQUEST) {
        client->pend_unreg_req_id = FGID_NO_REQUEST;
        fgid_client_unregister(client->conn, msg, request_id);
    }
    FGID_MSG_FREE(gensc_fgid_client_info, msg);
}

void fgids_ack_cb(fgid_driver_client_handle *h, gensc_fgid_active_client_fgids *msg, uint64_t, int32_t entry, int32_t) {
    fgid_alloc_client_t *client = nullptr;
    if (msg == nullptr || find_client(msg->lr_client_id, &client) != FGID_OK) {
        FGID_MSG_FREE(gensc_fgid_active_client_fgids, msg);
        return;
    }
    FGID_TRACE(FGID_ALOC_INFO, "ssdd", "FGID %s  Ack Response for CL %s fgid avidin %d curavid %d\n", __func__,
               client->client_name, msg->avid, client->avid);
    if (msg->avid != client->avid) fgid_driver_stdby_client_fgids_sync(h, client);
    commit(h, entry);
    FGID_MSG_FREE(gensc_fgid_active_client_fgids, msg);
}

void alloc_ack_cb(fgid_driver_client_handle *h, gensc_fgid_alloc_resp_pending_ack *msg, uint64_t, int32_t entry,
                  int32_t) {
    fgid_alloc_client_t *client = nullptr;
    if (msg == nullptr || find_client(msg->lr_client_id, &client) != FGID_OK) {
        FGID_MSG_FREE(gensc_fgid_alloc_resp_pending_ack, msg);
        return;
    }
    FGID_TRACE(FGID_ALOC_INFO, "ss", "FGID %s  Ack Response for alloc for CL %s\n", __func__, client->client_name);
    int i = fgid_stored_response_find(msg->tran_id, msg->lr_client_id);
    if (i < 0) {
        FGID_TRACE(FGID_ALOC_ERR, "sdD", "FGID %s Error in finding alloc cl 0x%x, tid 0x%lx\n", __func__,
                   msg->lr_client_id, msg->tran_id);
        FGID_MSG_FREE(gensc_fgid_alloc_resp_pending_ack, msg);
        return;
    }
    fgid_stored_response_t &e = fgid_stored_response[i];
    FGID_TRACE(FGID_ALOC_INFO, "sdDd", "FGID %s Retried alloc cl 0x%x, tid 0x%lx nfgid %d\n", __func__,
               msg->lr_client_id, msg->tran_id, e.granted);
    commit(h, entry);
    if (e.wait_kind == FGID_WAIT_ALLOC) {
        FGID_TRACE(FGID_ALOC_INFO, "ssd", "FGID %s Alloc Ack Response for CL %s fgids %d\n", __func__,
                   client->client_name, e.granted);
        // Answered once: a retry from here on gets the stored answer directly.
        e.wait_kind = FGID_WAIT_NONE;
        if (client->conn != nullptr) {
            if (int sent = fgid_alloc_response_pending_ack(client->conn, msg, 0); sent != 0)
                FGID_TRACE(FGID_ALOC_ERR, "sd", "FGID %s answer failed (rc=%d)\n", __func__, sent);
        } else {
            free(e.fgids);
            fgid_stored_response_setnotinuse(static_cast<uint32_t>(i));
        }
    } else if (e.wait_kind == FGID_WAIT_RESYNC_ALLOC) {
        if (client->conn != nullptr) answer_resync_alloc(client->conn, msg->lr_client_id, msg->tran_id, e.request_id);
        FGID_TRACE(FGID_ALOC_INFO, "ssd", "FGID %s Resync Alloc Ack Response for CL %s fgids %d\n", __func__,
                   client->client_name, e.granted);
        free(e.fgids);
        fgid_stored_response_setnotinuse(static_cast<uint32_t>(i));
    }
    FGID_MSG_FREE(gensc_fgid_alloc_resp_pending_ack, msg);
}

void free_ack_cb(fgid_driver_client_handle *h, gensc_fgid_free_req *msg, uint64_t, int32_t entry, int32_t) {
    int i = msg != nullptr ? fgid_stored_response_find(msg->tran_id, msg->lr_client_id) : -1;
    if (i < 0) {
        if (msg != nullptr)
            FGID_TRACE(FGID_ALOC_ERR, "sdD", "FGID %s Error in finding free cl 0x%x, tid 0x%lx\n", __func__,
                       msg->lr_client_id, msg->tran_id);
        FGID_MSG_FREE(gensc_fgid_free_req, msg);
        return;
    }
    fgid_stored_response_t e = fgid_stored_response[i];
    fgid_stored_response_setnotinuse(static_cast<uint32_t>(i));
    FGID_TRACE(FGID_ALOC_INFO, "sdDd", "FGID %s Retrieved Free cl 0x%x, tid 0x%lx nfgid %d\n", __func__,
               msg->lr_client_id, msg->tran_id, e.granted);
    free(e.fgids);
    fgid_alloc_client_t *client = nullptr;
    if (find_client(msg->lr_client_id, &client) == FGID_OK) {
        commit(h, entry);
        if (e.wait_kind == FGID_WAIT_FREE)
            fgid_client_free_resp(msg->lr_client_id, FGID_OK, msg->tran_id, e.request_id, client->conn);
        FGID_TRACE(FGID_ALOC_INFO, "ssd", "FGID %s  Free Ack Response for CL %s numfgid %d\n", __func__,
                   client->client_name, e.granted);
    }
    FGID_MSG_FREE(gensc_fgid_free_req, msg);
}

void lr_ack_cb(fgid_driver_client_handle *h, gensc_fgid_sdrmgr_req_resp *msg, uint64_t, int32_t entry, int32_t) {
    if (msg == nullptr) return;
    fgid_alloc_lr_t *lr = msg->sdr_id < FGID_MAX_LR ? fgid_system_alloc.lr[msg->sdr_id] : nullptr;
    commit(h, entry);
    if (lr != nullptr && lr_waits(lr)) {
        FGID_TRACE(FGID_ALOC_INFO, "sds", "FGID %s Found lr for lr_id 0x%x and wait %s\n", __func__, msg->sdr_id,
                   op_name(lr->pend_operation));
        // A deletion frees the record: the answer goes on what it held.
        fgid_alloc_lr_t kept = *lr;
        if (msg->operation != FGID_LR_OP_ADD) {
            gensc_fgid_sdrmgr_req_resp_set_resp_err_code(msg, fgid_sdrmgr_sdr_add_delete(msg));
            lr = fgid_system_alloc.lr[kept.lr_id] != nullptr ? lr : &kept;
        }
        answer_lr(lr, msg);
    } else {
        FGID_TRACE(FGID_ALOC_INFO, "sd", "FGID %s Found lr for lr_id 0x%x but no wait\n", __func__, msg->sdr_id);
    }
    FGID_MSG_FREE(gensc_fgid_sdrmgr_req_resp, msg);
}

template <class T, void (*Handler)(fgid_driver_client_handle *, T *, uint64_t, int32_t, int32_t)>
void tracked(fgid_driver_client_handle *h, T *msg, uint64_t cookie, int32_t entry, int32_t zero) {
    unkeep(cookie);
    Handler(h, msg, cookie, entry, zero);
    bulk_acked(cookie);
}

bool send_fgids(fgid_driver_client_handle *h, fgid_alloc_client_t *c);

bool send_client(fgid_driver_client_handle *h, const fgid_alloc_lr_t &lr, uint32_t slot, fgid_alloc_client_t *c) {
    size_t n = strnlen(c->client_name, kClientNameMax);
    if (n == 0 || n >= kClientNameMax || lr.lr_name[0] == '\0') {
        FGID_TRACE(FGID_ALOC_ERR, "s", "FGID %s client_name or sdr_name is NULL\n", __func__);
        return false;
    }
    auto *msg = static_cast<gensc_fgid_client_info *>(calloc(1, sizeof(gensc_fgid_client_info)));
    if (msg == nullptr) return false;
    gensc_fgid_client_info_init(msg);
    msg->client_name = strdup(c->client_name);
    msg->sdr_name = strdup(lr.lr_name);
    if (msg->client_name == nullptr || msg->sdr_name == nullptr) {
        FGID_MSG_FREE(gensc_fgid_client_info, msg);
        return false;
    }
    msg->has.client_name = msg->has.sdr_name = 1;
    gensc_fgid_client_info_set_resync_capable(msg, false);
    gensc_fgid_client_info_set_lr_client_id(msg, lr.lr_id << 8 | slot);
    gensc_fgid_client_info_set_sdr_id(msg, lr.lr_id);
    if (fgid_driver_stdby_client_reg_request(h, msg, FGID_COOKIE(msg)) == 0) {
        FGID_STDBY_KEEP(gensc_fgid_client_info, h, msg);
        bulk_sent(msg);
        FGID_TRACE(FGID_ALOC_INFO, "ss", "FGID %s  Synced CL %s\n", __func__, c->client_name);
    } else {
        FGID_TRACE(FGID_ALOC_ERR, "ss", "FGID %s Error!! in Sync CL %s\n", __func__, c->client_name);
        FGID_MSG_FREE(gensc_fgid_client_info, msg);
    }
    return true;
}

// One client's fgids; true when the stub took them.
bool send_fgids(fgid_driver_client_handle *h, fgid_alloc_client_t *c) {
    if (c->utilization == 0 || c->pool_id >= FGID_NUM_POOLS) return false;
    const fgid_pool_cfg_t &p = fgid_pool_cfg[c->pool_id];
    const uint32_t words = p.total_fgids / FGID_BLOCK_SIZE;
    auto *msg = static_cast<gensc_fgid_active_client_fgids *>(calloc(1, sizeof(gensc_fgid_active_client_fgids)));
    auto *bitmap = static_cast<uint32_t *>(malloc(static_cast<size_t>(words) * sizeof(uint32_t)));
    if (msg == nullptr || bitmap == nullptr) {
        free(msg);
        free(bitmap);
        FGID_TRACE(FGID_ALOC_ERR, "ss", "FGID %s Error!! sync fgids for client %s\n", __func__, c->client_name);
        return false;
    }
    memcpy(bitmap, c->usage_bitmap, static_cast<size_t>(words) * sizeof(uint32_t));
    gensc_fgid_active_client_fgids_init(msg);
    const uint32_t lr_client_id = c->lr_id << 8 | static_cast<uint32_t>(c->client_id);
    gensc_fgid_active_client_fgids_set_lr_client_id(msg, lr_client_id);
    gensc_fgid_active_client_fgids_set_avid(msg, c->avid);
    gensc_fgid_active_client_fgids_set_start_block(msg, p.start_block);
    msg->usage_bitmap = bitmap;
    msg->usage_bitmap_count = words;
    msg->has.usage_bitmap = 1;
    if (fgid_driver_stdby_client_fgids(h, msg, FGID_COOKIE(msg)) != 0) {
        FGID_TRACE(FGID_ALOC_ERR, "ss", "FGID %s Error!! sync fgids for client %s\n", __func__, c->client_name);
        FGID_MSG_FREE(gensc_fgid_active_client_fgids, msg);
        return false;
    }
    FGID_TRACE(FGID_ALOC_INFO, "ssd", "FGID %s synced fgids for client %s clid 0x%x\n", __func__, c->client_name,
               lr_client_id);
    FGID_STDBY_KEEP(gensc_fgid_active_client_fgids, h, msg);
    bulk_sent(msg);
    return true;
}

}  // namespace

void fgid_stdby_set_ack_callbacks(fgid_driver_server_handle *h) {
    fgid_driver_server_set_stdby_client_reg_request_ack_callback(h, tracked<gensc_fgid_client_info, reg_ack_cb>);
    fgid_driver_server_set_stdby_client_unreg_request_ack_callback(h, tracked<gensc_fgid_client_info, unreg_ack_cb>);
    fgid_driver_server_set_stdby_client_fgids_ack_callback(h, tracked<gensc_fgid_active_client_fgids, fgids_ack_cb>);
    fgid_driver_server_set_stdby_alloc_resp_ack_callback(h, tracked<gensc_fgid_alloc_resp_pending_ack, alloc_ack_cb>);
    fgid_driver_server_set_stdby_client_free_request_ack_callback(h, tracked<gensc_fgid_free_req, free_ack_cb>);
    fgid_driver_server_set_stdby_sdr_update_request_ack_callback(h, tracked<gensc_fgid_sdrmgr_req_resp, lr_ack_cb>);
}

void fgid_stdby_lr_asked(uint32_t lr_id, fgid_client_handle *conn) {
    if (lr_id < FGID_MAX_LR) g_lr_asker[lr_id] = conn;
}

void fgid_stdby_conn_gone(fgid_client_handle *conn) {
    for (fgid_client_handle *&h : g_lr_asker)
        if (h == conn) h = nullptr;
}

void fgid_stdby_keep(fgid_driver_client_handle *h, void *msg, void (*release)(void *)) {
    g_kept.push_back(Kept{h, FGID_COOKIE(msg), release});
}

void fgid_stdby_release_kept(fgid_driver_client_handle *h) {
    for (size_t i = 0; i < g_kept.size();) {
        if (h != nullptr && g_kept[i].h != h) {
            i++;
            continue;
        }
        g_kept[i].release(reinterpret_cast<void *>(static_cast<uintptr_t>(g_kept[i].cookie)));
        g_kept.erase(g_kept.begin() + static_cast<long>(i));
    }
}

void fgid_stdby_sync_forget(void) {
    g_kept.clear();
    g_bulk.clear();
    g_sync_done_owed = false;
    for (fgid_client_handle *&h : g_lr_asker) h = nullptr;
}

bool fgid_stdby_bulk_sync_pending(void) {
    if (g_bulk.empty()) return false;
    g_sync_done_owed = true;
    return true;
}

int fgid_stdby_block_sync(fgid_driver_client_handle *h) {
    FGID_TRACE(FGID_ALOC_INFO, "s", "FGID %s Enter\n", __func__);
    for (uint32_t l = 0; l < FGID_MAX_LR; l++) {
        const fgid_alloc_lr_t *lr = fgid_system_alloc.lr[l];
        if (lr == nullptr) continue;
        size_t n = strnlen(lr->lr_name, kLrNameMax);
        if (n == 0 || n >= kLrNameMax) {
            FGID_TRACE(FGID_ALOC_ERR, "s", "FGID %s sdr_name is NULL\n", __func__);
            continue;
        }
        auto *msg = static_cast<gensc_fgid_sdrmgr_req_resp *>(calloc(1, sizeof(gensc_fgid_sdrmgr_req_resp)));
        if (msg == nullptr) continue;
        gensc_fgid_sdrmgr_req_resp_init(msg);
        msg->sdr_name = strdup(lr->lr_name);
        msg->has.sdr_name = msg->sdr_name != nullptr;
        gensc_fgid_sdrmgr_req_resp_set_sdr_id(msg, l);
        gensc_fgid_sdrmgr_req_resp_set_minmax(msg, lr->minmax);
        gensc_fgid_sdrmgr_req_resp_set_operation(msg, FGID_LR_OP_ADD);
        if (msg->has.sdr_name && fgid_driver_stdby_sdr_update_request(h, msg, FGID_COOKIE(msg)) == 0) {
            FGID_STDBY_KEEP(gensc_fgid_sdrmgr_req_resp, h, msg);
            bulk_sent(msg);
            FGID_TRACE(FGID_ALOC_INFO, "ss", "FGID %s  Synced LR %s\n", __func__, lr->lr_name);
        } else {
            FGID_TRACE(FGID_ALOC_ERR, "ss", "FGID %s Error!! in Sync LR %s\n", __func__, lr->lr_name);
            FGID_MSG_FREE(gensc_fgid_sdrmgr_req_resp, msg);
        }
        for (uint32_t s = 0; s < FGID_MAX_LR_CLIENTS; s++) {
            fgid_alloc_client_t *c = lr->clients[s];
            if (c != nullptr && send_client(h, *lr, s, c)) send_fgids(h, c);
        }
    }
    return FGID_OK;
}

void fgid_driver_stdby_client_fgids_sync(fgid_driver_client_handle *h, fgid_alloc_client_t *c) { send_fgids(h, c); }

namespace {

void settle_stored_response(const char *fn, uint32_t i);
void settle_client(const char *fn, fgid_alloc_lr_t *lr, uint32_t l, uint32_t s, fgid_alloc_client_t *c);
void settle_lr(const char *fn, fgid_alloc_lr_t *lr, uint32_t l);

}  // namespace

// Every client waiting for the standby is answered as if it had acknowledged.
// Beyond the stored answers and the logical routers, a registration still
// waiting is answered (it is in place here already) and an unregistration
// still waiting is carried out and answered: the standby that comes back
// gets the whole allocator again with its registration.
void fgid_stdby_sync_disconnected(uint32_t client_id) {
    FGID_TRACE(FGID_ALOC_INFO, "s", "FGID %s  Stdby disconnected\n", __func__);
    g_bulk.clear();
    g_sync_done_owed = false;
    // Nothing the sweep sets off is to be written ahead to the standby going away.
    if (client_id < FGID_MGR_CLIENTS) fgid_mgr_info.mgr_clients[client_id].state = 0;
    for (uint32_t i = 0; i < FGID_STORED_RESPONSES; i++) settle_stored_response(__func__, i);
    for (uint32_t l = 0; l < FGID_MAX_LR; l++) {
        fgid_alloc_lr_t *lr = fgid_system_alloc.lr[l];
        if (lr == nullptr) continue;
        for (uint32_t s = 0; s < FGID_MAX_LR_CLIENTS; s++) {
            fgid_alloc_client_t *c = lr->clients[s];
            if (c != nullptr) settle_client(__func__, lr, l, s, c);
        }
        settle_lr(__func__, lr, l);
    }
}

namespace {

void drop_stored_response(fgid_stored_response_t &e, uint32_t i) {
    free(e.fgids);
    fgid_stored_response_setnotinuse(i);
}

void settle_stored_response(const char *fn, uint32_t i) {
    fgid_stored_response_t &e = fgid_stored_response[i];
    if (!e.in_use || e.wait_kind == FGID_WAIT_NONE) return;
    FGID_TRACE(FGID_ALOC_INFO, "sdDdd", "FGID %s Retrievd cl 0x%x, tid 0x%lx wait %d nfgid %d\n", fn, e.lr_client_id,
               e.tran_id, e.wait_kind, e.granted);
    fgid_alloc_client_t *client = nullptr;
    if (find_client(e.lr_client_id, &client) != FGID_OK) {
        drop_stored_response(e, i);
        return;
    }
    fgid_client_handle *conn = client->conn;
    switch (e.wait_kind) {
    case FGID_WAIT_ALLOC: {
        e.wait_kind = FGID_WAIT_NONE;
        if (conn == nullptr) {
            drop_stored_response(e, i);
            break;
        }
        gensc_fgid_alloc_resp_pending_ack resp;
        gensc_fgid_alloc_resp_pending_ack_init(&resp);
        gensc_fgid_alloc_resp_pending_ack_set_lr_client_id(&resp, e.lr_client_id);
        gensc_fgid_alloc_resp_pending_ack_set_tran_id(&resp, e.tran_id);
        gensc_fgid_alloc_resp_pending_ack_set_status(&resp, 0);
        if (e.granted > 0 && e.fgids != nullptr) gensc_fgid_alloc_resp_pending_ack_set_fgids(&resp, e.fgids, e.granted);
        if (int sent = fgid_alloc_response_pending_ack(conn, &resp, 0); sent != 0)
            FGID_TRACE(FGID_ALOC_ERR, "sd", "FGID %s answer failed (rc=%d)\n", fn, sent);
        break;
    }
    case FGID_WAIT_RESYNC_ALLOC:
        if (conn != nullptr) answer_resync_alloc(conn, e.lr_client_id, e.tran_id, e.request_id);
        drop_stored_response(e, i);
        break;
    case FGID_WAIT_FREE:
        fgid_client_free_resp(e.lr_client_id, FGID_OK, e.tran_id, e.request_id, conn);
        drop_stored_response(e, i);
        break;
    default:
        drop_stored_response(e, i);
        break;
    }
}

void settle_client(const char *fn, fgid_alloc_lr_t *lr, uint32_t l, uint32_t s, fgid_alloc_client_t *c) {
    if (c->pend_reg_req_id != FGID_NO_REQUEST) {
        FGID_TRACE(FGID_ALOC_INFO, "ssd", "FGID %s registration of CL %s answered, waitid %d\n", fn, c->client_name,
                   c->pend_reg_req_id);
        if (c->conn != nullptr) answer_reg(c->conn, l << 8 | s, c->pend_reg_req_id);
        c->pend_reg_req_id = FGID_NO_REQUEST;
    }
    if (c->pend_unreg_req_id == FGID_NO_REQUEST) return;
    const uint32_t request_id = c->pend_unreg_req_id;
    c->pend_unreg_req_id = FGID_NO_REQUEST;
    FGID_TRACE(FGID_ALOC_INFO, "ssd", "FGID %s unregistration of CL %s carried out, waitid %d\n", fn, c->client_name,
               request_id);
    char name[FGID_CLIENT_NAME_LEN], lr_name[FGID_LR_NAME_LEN];
    memcpy(name, c->client_name, sizeof name);
    memcpy(lr_name, lr->lr_name, sizeof lr_name);
    gensc_fgid_client_info info;
    gensc_fgid_client_info_init(&info);
    gensc_fgid_client_info_set_client_name(&info, name);
    gensc_fgid_client_info_set_sdr_name(&info, lr_name);
    gensc_fgid_client_info_set_sdr_id(&info, l);
    gensc_fgid_client_info_set_lr_client_id(&info, l << 8 | s);
    // May release the record, and the router's slot with it.
    fgid_client_unregister(c->conn, &info, request_id);
}

void settle_lr(const char *fn, fgid_alloc_lr_t *lr, uint32_t l) {
    if (fgid_system_alloc.lr[l] == nullptr || !lr_waits(lr)) return;
    FGID_TRACE(FGID_ALOC_INFO, "sds", "FGID %s Found lr for lr_id 0x%x and wait %s\n", fn, l,
               op_name(lr->pend_operation));
    fgid_alloc_lr_t kept = *lr;  // the deletion frees the record
    gensc_fgid_sdrmgr_req_resp resp;
    gensc_fgid_sdrmgr_req_resp_init(&resp);
    gensc_fgid_sdrmgr_req_resp_set_sdr_name(&resp, kept.lr_name);
    gensc_fgid_sdrmgr_req_resp_set_sdr_id(&resp, l);
    gensc_fgid_sdrmgr_req_resp_set_minmax(&resp, kept.minmax);
    gensc_fgid_sdrmgr_req_resp_set_operation(&resp, kept.pend_operation);
    uint32_t code = FGID_LR_OK;
    if (kept.pend_operation == FGID_LR_OP_DELETE) code = fgid_sdrmgr_sdr_add_delete(&resp);
    gensc_fgid_sdrmgr_req_resp_set_resp_err_code(&resp, code);
    answer_lr(fgid_system_alloc.lr[l] != nullptr ? lr : &kept, &resp);
}

}  // namespace
