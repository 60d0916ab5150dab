// The client registry (registration, takeover on a new connection,
// unregistration, lost connections) and the table of stored answers that
// makes allocation retries idempotent.
#define FGID_TP_BASE 180
#include <stdlib.h>
#include <string.h>

#include "fgid_bits.h"
#include "fgid_internal.h"

extern "C" {
fgid_stored_response_t fgid_stored_response[FGID_STORED_RESPONSES];
}

namespace {

constexpr uint32_t kNoSlot = FGID_MAX_LR_CLIENTS;
constexpr size_t kWireNameMax = 50;

// A bit per stored answer in use, kept beside in_use, which is set and
// cleared only by fgid_store_response and fgid_stored_response_setnotinuse:
// the lookups of every allocation and acknowledgement visit the entries in
// use instead of all 512.
fgid_bits<FGID_STORED_RESPONSES> g_stored;

void drop_resync_state(fgid_alloc_client_t *c) {
    free(c->alloc_resync_bitmap);
    free(c->prog_resync_bitmap);
    c->alloc_resync_bitmap = nullptr;
    c->prog_resync_bitmap = nullptr;
    c->alloc_resync_active = 0;
    c->prog_resync_active = 0;
}

void release_entry(uint32_t i) {
    free(fgid_stored_response[i].fgids);
    fgid_stored_response[i].fgids = nullptr;
    fgid_stored_response_setnotinuse(i);
}

int init_client_resource(fgid_alloc_client_t *c, uint32_t lr_id, const char *name, uint32_t slot, uint32_t pool_id,
                         fgid_client_handle *conn) {
    FGID_TRACE(FGID_CLNT_INFO, "sdd", "FGID %s: client_id = %d, pool_id = %d.\n", __func__, slot, pool_id);
    c->lr_id = lr_id;
    fgid_copy_name(c->client_name, sizeof c->client_name, name, FGID_CLIENT_NAME_LEN - 1);
    c->client_id = static_cast<int32_t>(slot);
    c->pool_id = pool_id;
    c->conn = conn;
    c->utilization = 0;
    uint32_t words = fgid_pool_cfg[pool_id].total_fgids / FGID_BLOCK_SIZE;
    c->usage_bitmap = static_cast<uint32_t *>(malloc(static_cast<size_t>(words) * sizeof(uint32_t)));
    if (c->usage_bitmap == nullptr) return FGID_ERR_NO_MEM;
    memset(c->usage_bitmap, 0xff, static_cast<size_t>(words) * sizeof(uint32_t));
    return FGID_OK;
}

}  // namespace

int fgid_stdby_registered(void) {
    return fgid_mgr_info.mgr_clients[FGID_STDBY_CLIENT_ID].state == FGID_CLIENT_STATE_REGISTERED;
}

// ---- registration ----

int fgid_client_register(fgid_client_handle *conn, const gensc_fgid_client_info *msg, uint32_t *lr_client_id,
                         int from_active) {
    FGID_TRACE(FGID_CLNT_INFO, "ss", "FGID %s Reg req active_to_standby %s\n", __func__, from_active ? "YES" : "NO");
    if (!msg->has.client_name || !msg->has.sdr_name || !msg->has.resync_capable || !msg->has.sdr_id ||
        msg->client_name == nullptr || msg->sdr_name == nullptr)
        return FGID_ERR_INVALID_REQ;
    char client_name[kWireNameMax + 1];
    char sdr_name[kWireNameMax + 1];
    fgid_copy_name(client_name, sizeof client_name, msg->client_name, kWireNameMax);
    fgid_copy_name(sdr_name, sizeof sdr_name, msg->sdr_name, kWireNameMax);
    if (from_active) *lr_client_id = msg->lr_client_id;
    FGID_TRACE(FGID_CLNT_INFO, "sssdddd",
               "FGID %s Reg req for clname %s sdrname %s sdrid %d client_id 0x%x, resync_capable %d, act->standby %d\n",
               __func__, client_name, sdr_name, msg->sdr_id, *lr_client_id, msg->resync_capable, from_active);
    return fgid_alloc_client_register(client_name, msg->sdr_id, conn, lr_client_id, msg->resync_capable, from_active);
}

namespace {

// The slot of a registration: the active's choice, the slot of a client of
// the same name, or the first free one; the pool of a client found by name.
int pick_slot(const char *fn, const fgid_alloc_lr_t *lr, uint32_t sdr_id, const char *kept_name, int from_active,
              uint32_t &slot, uint32_t &pool_id) {
    if (from_active) {
        if (slot >= FGID_MAX_LR_CLIENTS) {
            FGID_TRACE(FGID_CLNT_ERR, "sd", "FGID %s: client_id = %d ERROR!!!\n", fn, slot);
            return FGID_ERR_NO_SLOT;
        }
    } else {
        for (uint32_t s = 0; s < FGID_MAX_LR_CLIENTS; s++) {
            const fgid_alloc_client_t *c = lr->clients[s];
            if (c != nullptr && strcmp(c->client_name, kept_name) == 0) {
                FGID_TRACE(FGID_CLNT_INFO, "ssddd", "FGID %s: Same Client [%s, 0x%x, %d] in LR Name %d is found\n", fn,
                           c->client_name, sdr_id << 8 | s, s, sdr_id);
                slot = s;
                pool_id = c->pool_id;
                break;
            }
        }
    }
    if (slot == kNoSlot) {
        for (uint32_t s = 0; s < FGID_MAX_LR_CLIENTS && slot == kNoSlot; s++)
            if (lr->clients[s] == nullptr) slot = s;
        if (slot == kNoSlot) return FGID_ERR_NO_SLOT;
    }
    return FGID_OK;
}

// A registered client on a new connection: the old one is disconnected.
int take_over_client(const char *fn, fgid_alloc_client_t *c, uint32_t slot, fgid_client_handle *conn) {
    int rc = FGID_OK;
    FGID_TRACE(FGID_CLNT_INFO, "sdDD",
               "FGID %s: Re-registration of client - %d Old Client hdl 0x%p, New Client hdl 0x%p\n", fn, slot,
               static_cast<const void *>(c->conn), static_cast<const void *>(conn));
    if (c->conn != nullptr) {
        fgid_client_handle *old = c->conn;
        rc = fgid_client_disconnect(old, nullptr);
        fgid_alloc_disconnect_client(old);
    }
    c->conn = conn;
    return rc;
}

fgid_alloc_client_t *new_client(fgid_alloc_lr_t *lr, uint32_t slot) {
    auto *c = static_cast<fgid_alloc_client_t *>(calloc(1, sizeof(fgid_alloc_client_t)));
    if (c == nullptr) return nullptr;
    c->client_id = -1;
    c->pend_reg_req_id = FGID_NO_REQUEST;
    c->pend_unreg_req_id = FGID_NO_REQUEST;
    lr->clients[slot] = c;
    lr->num_clients++;
    return c;
}

}  // namespace

int fgid_alloc_client_register(const char *name, uint32_t sdr_id, fgid_client_handle *conn, uint32_t *lr_client_id,
                               uint8_t resync_capable, int from_active) {
    uint32_t slot = kNoSlot;
    if (!from_active)
        *lr_client_id = sdr_id << 8 | kNoSlot;
    else
        slot = *lr_client_id & 0xffu;
    if (sdr_id >= FGID_MAX_LR || fgid_system_alloc.lr[sdr_id] == nullptr) return FGID_ERR_NO_LR;
    fgid_alloc_lr_t *lr = fgid_system_alloc.lr[sdr_id];
    uint32_t pool_id = FGID_SDR_POOL;
    // Records keep the first 40 characters of a name; compare what is kept.
    char kept_name[FGID_CLIENT_NAME_LEN];
    fgid_copy_name(kept_name, sizeof kept_name, name, FGID_CLIENT_NAME_LEN - 1);
    int rc = pick_slot(__func__, lr, sdr_id, kept_name, from_active, slot, pool_id);
    if (rc != FGID_OK) return rc;

    fgid_alloc_client_t *c = lr->clients[slot];
    bool existed = c != nullptr;
    bool created = false;
    if (existed) {
        if (c->conn == conn) {
            *lr_client_id = sdr_id << 8 | slot;
            return FGID_ERR_ALREADY_REG;
        }
        rc = take_over_client(__func__, c, slot, conn);
    } else {
        c = new_client(lr, slot);
        if (c == nullptr) return FGID_ERR_NO_MEM;
        created = true;
        rc = init_client_resource(c, sdr_id, name, slot, pool_id, conn);
    }
    if (rc == FGID_OK) {
        c->reg_state = 1;
        c->pool_id = pool_id;
        rc = fgid_pool_client_register(sdr_id, slot, pool_id);
    }
    if (rc != FGID_OK) {
        FGID_TRACE(FGID_CLNT_ERR, "s", "FGID %s: Err !!! fgid_pool_client_register failed.\n", __func__);
        if (created) fgid_alloc_client_release(lr, slot);
    } else {
        *lr_client_id = sdr_id << 8 | slot;
    }
    // A client that cannot resync starts over without the fgids it held. The
    // record is on the new connection even when the old one could not be
    // disconnected, and the retry there answers "already registered": the
    // fgids go now or never.
    if (existed && !resync_capable) fgid_alloc_client_cleanup(sdr_id << 8 | slot, conn, 0, FGID_CTX_REREG);
    if (lr->clients[slot] != nullptr) lr->clients[slot]->resync_capable = resync_capable;
    return rc;
}

// ---- unregistration and clean-up ----

void fgid_client_unregister(fgid_client_handle *conn, const gensc_fgid_client_info *msg, uint32_t request_id) {
    char client_name[kWireNameMax + 1];
    char sdr_name[kWireNameMax + 1];
    fgid_copy_name(client_name, sizeof client_name, msg->client_name, kWireNameMax);
    fgid_copy_name(sdr_name, sizeof sdr_name, msg->sdr_name, kWireNameMax);
    FGID_TRACE(FGID_CLNT_INFO, "sssdd", "FGID %s UnRegistration for  clname %s sdrname %s sdrid %d clid 0x%x\n",
               __func__, client_name, sdr_name, msg->sdr_id, msg->lr_client_id);
    fgid_alloc_client_cleanup(msg->lr_client_id, conn, request_id, FGID_CTX_UNREG);
}

void fgid_alloc_client_cleanup(uint32_t lr_client_id, fgid_client_handle *conn, uint32_t request_id, uint32_t kind) {
    uint32_t lr_id = 0, slot = 0;
    fgid_alloc_lr_t *lr = nullptr;
    fgid_alloc_client_t *client = nullptr;
    int rc = fgid_alloc_verify_lr_client_id(lr_client_id, &lr_id, &slot, &lr, &client);
    if (rc == FGID_OK) {
        // Answers already sent refer to fgids about to go back.
        if (kind == FGID_CTX_REREG) fgid_cleanup_answered_responses(lr_client_id);
        if (fgid_reset_fgids_in_bitmap(client, request_id, kind, client->usage_bitmap) > 0) return;
        if (kind == FGID_CTX_UNREG || kind == FGID_CTX_LR_DELETE) {
            rc = fgid_pool_client_unregister(lr_id, slot, client->pool_id);
            if (rc == FGID_OK) fgid_alloc_client_release(lr, slot);
        }
    }
    if (kind == FGID_CTX_UNREG) fgid_client_unregister_resp(lr_client_id, conn, rc, request_id);
    FGID_TRACE(FGID_CLNT_INFO, "sdd", "FGID %s: unreg exit for lr_client_id 0x%x reqid %d\n", __func__, lr_client_id,
               request_id);
}

int fgid_alloc_client_finish_unregister(uint32_t lr_client_id, int result, uint32_t request_id, uint32_t kind,
                                        fgid_client_handle *conn) {
    uint32_t lr_id = 0, slot = 0;
    fgid_alloc_lr_t *lr = nullptr;
    fgid_alloc_client_t *client = nullptr;
    int rc = fgid_alloc_verify_lr_client_id(lr_client_id, &lr_id, &slot, &lr, &client);
    if (rc != FGID_OK) {
        FGID_TRACE(FGID_CLNT_ERR, "sdd", "FGID %s: Unexp Err!!! for lr_client_id 0x%x reqid %d\n", __func__,
                   lr_client_id, request_id);
        return rc;
    }
    fgid_client_handle *client_conn = client->conn;
    rc = result;
    if (rc == FGID_OK) {
        rc = fgid_pool_client_unregister(lr_id, slot, client->pool_id);
        // The record goes with the unregistration too, so that its slot can be used again.
        if (rc == FGID_OK && (kind == FGID_CTX_LR_DELETE || kind == FGID_CTX_UNREG))
            fgid_alloc_client_release(lr, slot);
    }
    if (kind == FGID_CTX_UNREG && client_conn == conn) fgid_client_unregister_resp(lr_client_id, conn, rc, request_id);
    FGID_TRACE(FGID_CLNT_INFO, "sdd", "FGID %s: unreg finish exit for lr_client_id 0x%x reqid %d\n", __func__,
               lr_client_id, request_id);
    return rc;
}

void fgid_alloc_client_release(fgid_alloc_lr_t *lr, uint32_t slot) {
    fgid_alloc_client_t *c = lr->clients[slot];
    if (c == nullptr) return;
    // Kept answers of this id would otherwise be handed to the slot's next client as retries.
    fgid_cleanup_stored_response(lr->lr_id << 8 | slot);
    drop_resync_state(c);
    free(c->usage_bitmap);
    free(c);
    lr->clients[slot] = nullptr;
    if (lr->num_clients > 0) lr->num_clients--;
}

void fgid_alloc_disconnect_client(fgid_client_handle *conn) {
    if (conn == nullptr) return;
    // The handle goes with the connection; kept answers must not point at it.
    for (fgid_stored_response_t &e : fgid_stored_response)
        if (e.in_use && e.conn == conn) e.conn = nullptr;
    for (uint32_t l = 0; l < FGID_MAX_LR; l++) {
        fgid_alloc_lr_t *lr = fgid_system_alloc.lr[l];
        if (lr == nullptr) continue;
        for (uint32_t s = 0; s < FGID_MAX_LR_CLIENTS; s++) {
            fgid_alloc_client_t *c = lr->clients[s];
            if (c == nullptr || c->conn != conn) continue;
            FGID_TRACE(FGID_CLNT_INFO, "sdd", "FGID %s removing client_handle for lrid %d clientid %d\n", __func__, l,
                       s);
            c->conn = nullptr;
            drop_resync_state(c);
        }
    }
}

fgid_alloc_client_t *fgid_alloc_client_node_find(uint32_t lr_client_id) {
    uint32_t l = (lr_client_id >> 8) & 0xfu;
    uint32_t s = lr_client_id & 0xffu;
    if (l >= FGID_MAX_LR || s >= FGID_MAX_LR_CLIENTS) {
        FGID_TRACE(FGID_CLNT_ERR, "sdd", "FGID %s Invalid lr %d  or client_id lr_client_id 0x%x\n", __func__, l,
                   lr_client_id);
        return nullptr;
    }
    fgid_alloc_lr_t *lr = fgid_system_alloc.lr[l];
    fgid_alloc_client_t *c = lr != nullptr ? lr->clients[s] : nullptr;
    if (c == nullptr || c->client_id == -1) {
        FGID_TRACE(FGID_CLNT_ERR, "sdd", "FGID %s Unable to find lr %d lr_client_id 0x%x\n", __func__, l, lr_client_id);
        return nullptr;
    }
    return c;
}

// ---- stored answers ----

int fgid_store_response(uint64_t tran_id, uint32_t lr_client_id, uint32_t asked, uint32_t granted, uint32_t *fgids,
                        fgid_client_handle *conn, uint32_t wait_kind, uint32_t request_id) {
    for (uint32_t i = 0; i < FGID_STORED_RESPONSES; i++) {
        fgid_stored_response_t &e = fgid_stored_response[i];
        if (e.in_use) continue;
        g_stored.set(i);
        e.tran_id = tran_id;
        e.lr_client_id = fgid_lr_client_key(lr_client_id);
        e.asked = asked;
        e.granted = granted;
        e.fgids = fgids;
        tickr_gettime(&e.stored_at);
        e.conn = conn;
        e.wait_kind = wait_kind;
        e.request_id = request_id;
        e.in_use = 1;
        return FGID_OK;
    }
    FGID_TRACE(FGID_CLNT_ERR, "sd", "FGID %s: Error!!! Unable to store resonse  lr_client_id %x\n", __func__,
               lr_client_id);
    return FGID_ERR_STATE;
}

int fgid_stored_response_find(uint64_t tran_id, uint32_t lr_client_id) {
    lr_client_id = fgid_lr_client_key(lr_client_id);
    constexpr uint32_t end = FGID_STORED_RESPONSES;
    for (uint32_t i = g_stored.next(0, end); i < end; i = g_stored.next(i + 1, end)) {
        const fgid_stored_response_t &e = fgid_stored_response[i];
        if (e.in_use && e.tran_id == tran_id && e.lr_client_id == lr_client_id) return static_cast<int>(i);
    }
    return -1;
}

int fgid_stored_response_full(void) { return g_stored.all() ? 1 : 0; }

int fgid_process_alloc_response_ack(uint32_t lr_client_id, uint64_t tran_id) {
    int i = fgid_stored_response_find(tran_id, lr_client_id);
    if (i < 0) {
        FGID_TRACE(FGID_CLNT_ERR, "sdD",
                   "FGID %s: Client alloc resposne Request ID not found  lr_client_id 0x%x tran_id 0x%lx\n", __func__,
                   lr_client_id, tran_id);
        return FGID_ERR_STATE;
    }
    release_entry(static_cast<uint32_t>(i));
    return FGID_OK;
}

void fgid_cleanup_stored_response(uint32_t lr_client_id) {
    lr_client_id = fgid_lr_client_key(lr_client_id);
    for (uint32_t i = 0; i < FGID_STORED_RESPONSES; i++)
        if (fgid_stored_response[i].in_use && fgid_stored_response[i].lr_client_id == lr_client_id) release_entry(i);
}

void fgid_cleanup_answered_responses(uint32_t lr_client_id) {
    lr_client_id = fgid_lr_client_key(lr_client_id);
    for (uint32_t i = 0; i < FGID_STORED_RESPONSES; i++) {
        const fgid_stored_response_t &e = fgid_stored_response[i];
        if (e.in_use && e.lr_client_id == lr_client_id && e.wait_kind == FGID_WAIT_NONE) release_entry(i);
    }
}

void fgid_stored_response_setnotinuse(uint32_t index) {
    if (index >= FGID_STORED_RESPONSES) return;
    memset(&fgid_stored_response[index], 0, sizeof fgid_stored_response[index]);
    g_stored.clear(index);
}
