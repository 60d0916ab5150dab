// The active manager's link to the management agent: the operational-data
// handle with its three callpoints and the configuration namespace, the
// session counter that lets late driver answers be recognised, the
// configuration read, and the statistics tree.
#define FGID_TP_BASE 1300
#include "fgid_mgbl.h"

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "fabric_quenby_private.h"
#include "fabric_vardis.h"
#include "vkb.h"

extern "C" {
// Connects the manager to the management agent and answers the agent's queries on the statistics
// tree from the allocator's live records. fgid_mgbl_init creates the handle, registers and
// activates the operational callpoints, and only then does the same for the configuration. After
// that the agent drives: get_next_fgid_statistics steps through list keys by way of stat_next, and
// get_object_fgid_statistics fills one entry's leaves by way of stat_entry. Both answer through
// the transaction context and return 0, so a refused reply shows only in the trace.
obk_handle_t *fgid_obk_handle;
// Back to 0 at fgid_mgbl_init, one higher after an operational shutdown: a query noted under 3 is
// stale once this reads 4.
uint32_t fgid_mgbl_session_id;
}

namespace {

constexpr const char *kNamespacePath = "/controller/fabric/fabric/fgid";
constexpr const char *kAllocationPath = "/controller/fabric/fabric/fgid/resource/sdr/allocation";

struct Callpoint {
    const char *name;
    int (*get_next)(vardis_trans_ctx_t *, vardis_hkeypath_t *, int64_t);
    int (*get_object)(vardis_trans_ctx_t *, vardis_hkeypath_t *);
};

// fgid_mgbl_init registers one callpoint per row, so a new one needs only a row here.
const Callpoint kCallpoints[] = {
    {"fabric_fgid_cp", get_next_fgid, get_object_fgid},
    {"fabric_fgid_drvr_info", get_next_fgid_drvr_info, get_object_fgid_drvr_info},
    {"fabric_fgid_statistics", get_next_fgid_statistics, get_object_fgid_statistics},
};

const char *kind_name(uint32_t type) {
    switch (type) {
    case C_XMLTAG:
        return "xmltag";
    case C_STR:
        return "string";
    case C_BUF:
        return "buffer";
    case C_INT32:
        return "int32";
    case C_UINT32:
        return "uint32";
    default:
        return "other";
    }
}

// Guards the key readers against reading the wrong union member. A missing row or an index out of
// range fails silently, a wrong type is traced. Where a buffer is wanted a string passes too, but
// not the other way round.
bool key_kind(const vardis_value_t *row, int k, uint32_t want) {
    if (row == nullptr || k < 0 || k >= VARDIS_MAXKEYLEN) return false;
    const uint32_t got = row[k].type;
    if (got == want || (want == C_BUF && got == C_STR)) return true;
    FGID_TRACE(FGID_MGBL_ERR, "sdss", "%s: key %d is a %s, the schema gives a %s\n", __func__, k, kind_name(got),
               kind_name(want));
    return false;
}

// The logical router named by the statistics tree's router row above the entry.
fgid_alloc_lr_t *stat_lr_of(const vardis_hkeypath_t *kp) {
    std::string name;
    // The row is found by its tag, not by a fixed depth, so this works both for a path that ends
    // at the client list and for one that names a client.
    if (!fgid_mgbl_key_text(fgid_mgbl_keys_of(kp, FGID_TAG_FGID_STATISTICS_SDR), 0, &name)) return nullptr;
    return fgid_mgbl_lr_named(name);
}

// Sends one reply per call: a key from inside the switch, or the end of the list after it. next is
// -1 on the first call and afterwards the value handed out with the last key, the slot to go on
// from. With routers in slots 0 and 3, the calls come with -1, 1 and 4 and yield slot 0, slot 3
// and the end.
void stat_next(vardis_trans_ctx_t *tctx, vardis_hkeypath_t *kp, int64_t next) {
    const int64_t from = next < 0 ? 0 : next;
    switch (fgid_mgbl_list_tag(kp, 0)) {
    case FGID_TAG_FGID_STATISTICS_SDR:
        for (int64_t s = from; s < FGID_MAX_LR; s++) {
            if (const fgid_alloc_lr_t *lr = fgid_system_alloc.lr[s]) {
                vardis_value_t key = fgid_key_text(lr->lr_name);
                return fgid_mgbl_reply_key(tctx, &key, 1, s + 1);
            }
        }
        break;
    case FGID_TAG_SDR_CLIENT:
        // A router deleted between two calls simply ends its client list.
        if (const fgid_alloc_lr_t *lr = stat_lr_of(kp)) {
            for (int64_t s = from; s < FGID_MAX_LR_CLIENTS; s++) {
                if (const fgid_alloc_client_t *c = lr->clients[s]) {
                    vardis_value_t key = fgid_key_text(c->client_name);
                    return fgid_mgbl_reply_key(tctx, &key, 1, s + 1);
                }
            }
        }
        break;
    case FGID_TAG_FGID_STATISTICS_POOL:
        // The pool table has no empty slots to skip, so next is used directly as the index; the
        // key is the pool's id, not that index.
        if (from < FGID_NUM_POOLS) {
            vardis_value_t key = fgid_key_u32(fgid_pool_cfg[from].pool_id);
            return fgid_mgbl_reply_key(tctx, &key, 1, from + 1);
        }
        break;
    case FGID_TAG_SUMMARY:
        // The summary is a single entry with key 1. It is given out with next 0, so the following
        // call fails this test and ends the list.
        if (next == -1) {
            vardis_value_t key = fgid_key_i32(1);
            return fgid_mgbl_reply_key(tctx, &key, 1, 0);
        }
        break;
    default:
        break;
    }
    fgid_mgbl_reply_end(tctx);
}

// The entries of the statistics lists: each fills the leaves of the entry
// of keys, or returns false when there is none.
bool lr_stat(const vardis_value_t *keys, vardis::Leaves *l) {
    std::string name;
    if (!fgid_mgbl_key_text(keys, 0, &name)) return false;
    const fgid_alloc_lr_t *lr = fgid_mgbl_lr_named(name);
    if (lr == nullptr) return false;
    l->u32(FGID_TAG_MINMAX, lr->minmax).u32(FGID_TAG_SDR_UTILIZATION, lr->utilization).u32(FGID_TAG_SDR_HWM, lr->hwm);
    return true;
}

// A client the router does not have is an entry of no use.
bool client_stat(const vardis_hkeypath_t *kp, const vardis_value_t *keys, vardis::Leaves *l) {
    std::string name;
    const fgid_alloc_lr_t *lr = stat_lr_of(kp);
    if (lr == nullptr || !fgid_mgbl_key_text(keys, 0, &name)) return false;
    const fgid_alloc_client_t *c = nullptr;
    // The lowest slot wins if two clients share a name.
    for (const fgid_alloc_client_t *x : lr->clients)
        if (x != nullptr && c == nullptr && name == x->client_name) c = x;
    // For a missing client the reply still carries the name asked for, with 65535 as id and pool
    // and zero use. Only an unknown router or an unreadable key makes the entry not found.
    l->text(FGID_TAG_SDR_CLIENT_NAME, name.c_str())
        .u32(FGID_TAG_CLIENT_ID, c != nullptr ? static_cast<uint32_t>(c->client_id) : 65535)
        .u32(FGID_TAG_CLIENT_POOL, c != nullptr ? c->pool_id : 65535)
        .u32(FGID_TAG_CLIENT_UTILIZATION, c != nullptr ? c->utilization : 0)
        .u32(FGID_TAG_CLIENT_HWM, c != nullptr ? c->hwm : 0);
    return true;
}

bool pool_stat(const vardis_value_t *keys, vardis::Leaves *l) {
    uint32_t id = 0;
    if (!fgid_mgbl_key_uint32(keys, 0, &id)) return false;
    for (const fgid_pool_cfg_t &p : fgid_pool_cfg) {
        if (p.pool_id != id) continue;
        char first[16];
        // The pool stores its start as a block number; the leaf shows the first fgid of that block
        // as text. Ten digits and the terminator fit in 16 bytes.
        snprintf(first, sizeof first, "%u", p.start_block * FGID_BLOCK_SIZE);
        const char *type = p.type == 0 ? "Dedicated" : p.type == 1 ? "Shared" : "NA";
        l->u32(FGID_TAG_POOL_ID, id)
            .text(FGID_TAG_POOL_NAME, p.name)
            .text(FGID_TAG_TYPE, type)
            .text(FGID_TAG_FIRST_FGID, first)
            .u32(FGID_TAG_POOL_TOTAL, p.total_fgids)
            .u32(FGID_TAG_POOL_UTILIZATION, p.utilization)
            .u32(FGID_TAG_POOL_HWM, p.hwm_inuse_fgids);
        return true;
    }
    return false;
}

// The system's fgids, with the static pool's where static fgids are in use.
void summary_stat(vardis::Leaves *l) {
    const fgid_system_alloc_t &s = fgid_system_alloc;
    uint32_t used = s.utilization, hwm = s.hwm_inuse_fgids;
    // The two high-water marks may stem from different moments, so their sum is an upper bound:
    // peaks of 100 and 20 show as 120 even if the joint use never passed 110.
    if (fgid_hal_is_static_fgid_in_use()) {
        used += fgid_pool_cfg[FGID_NON_SDR_POOL].utilization;
        hwm += fgid_pool_cfg[FGID_NON_SDR_POOL].hwm_inuse_fgids;
    }
    l->u32(FGID_TAG_SUMMARY_TOTAL, s.total_fgids)
        .u32(FGID_TAG_SUMMARY_UTILIZATION, used)
        .u32(FGID_TAG_SUMMARY_HWM, hwm);
}

bool stat_entry(vardis_hkeypath_t *kp, vardis::Leaves *l) {
    // Paths are stored innermost first. An entry's path has its keys in row 0 and the list tag in
    // row 1, whereas in stat_next the path ends at the list and the tag is in row 0.
    const vardis_value_t *keys = kp != nullptr && kp->len > 0 ? kp->v[0] : nullptr;
    switch (fgid_mgbl_list_tag(kp, 1)) {
    case FGID_TAG_FGID_STATISTICS_SDR:
        return lr_stat(keys, l);
    case FGID_TAG_SDR_CLIENT:
        return client_stat(kp, keys, l);
    case FGID_TAG_FGID_STATISTICS_POOL:
        return pool_stat(keys, l);
    case FGID_TAG_SUMMARY:
        summary_stat(l);
        return true;
    default:
        return false;
    }
}

void stat_object(vardis_trans_ctx_t *tctx, vardis_hkeypath_t *kp) {
    vardis::Leaves l;
    // Either the leaves or a not-found answer goes out, so the agent's query does not stay open.
    if (stat_entry(kp, &l)) return fgid_mgbl_reply_values(tctx, l);
    if (vardis_data_reply_not_found(tctx) != 0)
        FGID_TRACE(FGID_MGBL_ERR, "sd", "%s: not found refused (%d)\n", __func__, vardis_errno);
}

void destroy_handle() {
    obk_handle_destroy(fgid_obk_handle);
    // Cleared so that a failed fgid_mgbl_init leaves null here instead of a dangling pointer.
    fgid_obk_handle = nullptr;
}

}  // namespace

// ---- key rows and replies ----

fgid_alloc_lr_t *fgid_mgbl_lr_named(const std::string &name) {
    for (fgid_alloc_lr_t *lr : fgid_system_alloc.lr)
        if (lr != nullptr && name == lr->lr_name) return lr;
    return nullptr;
}

const vardis_value_t *fgid_mgbl_keys_of(const vardis_hkeypath_t *kp, uint32_t tag) {
    const int at = find_vardis_path_xmltag_index(kp, tag);
    // A list's keys lie one row inside its tag: a tag at index 3 has them in row 2. Index 0 means
    // that the path ends at the list and has no keys; that gives null, as does a tag that is not
    // found.
    return at >= 1 && at < VARDIS_MAXDEPTH ? kp->v[at - 1] : nullptr;
}

// Gives 0 for a row outside the path or one that holds keys; the switches on the result send that
// to their default case.
uint32_t fgid_mgbl_list_tag(const vardis_hkeypath_t *kp, int row) {
    if (kp == nullptr || row < 0 || row >= kp->len || row >= VARDIS_MAXDEPTH || kp->v[row][0].type != C_XMLTAG)
        return 0;
    return kp->v[row][0].val.xmltag.tag;
}

// On failure *out is left untouched, as in the two readers below, so callers must test the result
// first.
bool fgid_mgbl_key_int32(const vardis_value_t *row, int k, int32_t *out) {
    if (!key_kind(row, k, C_INT32)) return false;
    *out = row[k].val.i32;
    return true;
}

bool fgid_mgbl_key_uint32(const vardis_value_t *row, int k, uint32_t *out) {
    if (!key_kind(row, k, C_UINT32)) return false;
    *out = row[k].val.u32;
    return true;
}

bool fgid_mgbl_key_text(const vardis_value_t *row, int k, std::string *out) {
    if (!key_kind(row, k, C_BUF)) return false;
    if (row[k].type == C_STR) {
        *out = row[k].val.s != nullptr ? row[k].val.s : "";
    } else {
        // A buffer has a length and need not end in a null byte, so the text is built from pointer
        // and size. A null pointer gives an empty text, not a failure.
        const vardis_buf_t &b = row[k].val.buf;
        *out = b.ptr != nullptr ? std::string(reinterpret_cast<const char *>(b.ptr), b.size) : std::string();
    }
    return true;
}

void fgid_mgbl_reply_end(vardis_trans_ctx_t *tctx) {
    // No key together with next -1 tells the agent that the list is finished.
    if (vardis_data_reply_next_key(tctx, nullptr, -1, -1) != 0)
        FGID_TRACE(FGID_MGBL_ERR, "sd", "%s: reply refused (%d)\n", __func__, vardis_errno);
}

// next comes back as the argument of the agent's following get-next call, so it must mean the same
// to the function that walks the list.
void fgid_mgbl_reply_key(vardis_trans_ctx_t *tctx, const vardis_value_t *keys, int n, int64_t next) {
    if (vardis_data_reply_next_key(tctx, keys, n, next) != 0)
        FGID_TRACE(FGID_MGBL_ERR, "sd", "%s: reply refused (%d)\n", __func__, vardis_errno);
}

void fgid_mgbl_reply_values(vardis_trans_ctx_t *tctx, const vardis::Leaves &tv) {
    if (vardis::reply_object(tctx, tv) != 0)
        FGID_TRACE(FGID_MGBL_ERR, "sdd", "%s: reply of %d leaves refused (%d)\n", __func__, tv.count(), vardis_errno);
}

vardis_value_t fgid_key_i32(int32_t v) { return fab_mgbl_key_i32(v); }
vardis_value_t fgid_key_u32(uint32_t v) { return fab_mgbl_key_u32(v); }
vardis_value_t fgid_key_text(const char *s) { return fab_mgbl_key_text(s); }

// ---- registration ----

int fgid_mgbl_init(loopa_t *loop, ktrail_hdl_t trace) {
    char node[33] = "";
    if (fgid_mgr_info.nodeid != nullptr && nodeid_to_str_internal(*fgid_mgr_info.nodeid, node, sizeof node) != 0)
        node[0] = '\0';
    char name[80];
    // Address and process id keep the names of several daemons apart even when the node id is
    // missing and its part stays empty.
    snprintf(name, sizeof name, "fgid_daemon_%s_ip%u_p%u", node, fgid_mgr_info.ip_addr,
             static_cast<uint32_t>(getpid()));

    uint64_t rc = obk_handle_create(&fgid_obk_handle, loop, name, trace, 0);
    if (rc != 0) {
        FGID_TRACE(FGID_MGBL_ERR, "D", "Failed to create OBK handle, rc: %lx\n", rc);
        // There is no handle to destroy yet, so the pointer is only cleared.
        fgid_obk_handle = nullptr;
        return 10;
    }
    fgid_mgbl_session_id = 0;
    obk_set_synchronicity(fgid_obk_handle, 2);
    obk_set_abc_callback(fgid_obk_handle, fgid_mgbl_abc_cb);
    obk_set_error_callback(fgid_obk_handle, fgid_mgbl_error_cb);
    obk_set_oper_shutdown_callback(fgid_obk_handle, fgid_mgbl_oper_shutdown_cb);
    obk_set_oper_disconnect_on_replace(fgid_obk_handle, 1);

    // All callpoints go in before the activation below; one that fails takes the whole handle
    // down, so no partly registered handle remains.
    for (const Callpoint &cp : kCallpoints) {
        obk_data_cbs_t cbs;
        // Callbacks that are not set below must be null, not stack garbage.
        memset(&cbs, 0, sizeof cbs);
        snprintf(cbs.callpoint, sizeof cbs.callpoint, "%s", cp.name);
        cbs.get_next = cp.get_next;
        cbs.get_object = cp.get_object;
        if ((rc = obk_oper_register_trans(fgid_obk_handle, &cbs)) != 0) {
            FGID_TRACE(FGID_MGBL_ERR, "sdD", "%s(%d): obk_oper_resgiter_trans failed, rc: %lx\n", "fgid_mgbl_init",
                       __LINE__, rc);
            destroy_handle();
            return 10;
        }
    }
    if ((rc = obk_oper_activate(fgid_obk_handle)) != 0) {
        FGID_TRACE(FGID_MGBL_ERR, "D", "obk_oper_activate failed with rc: %lx\n", rc);
        destroy_handle();
        return 10;
    }
    FGID_TRACE(FGID_MGBL_INFO, "s", "\n %s fgid_mgr mgbl (oper) registration completed \n", __func__);
    if ((rc = obk_conf_register_namespace(fgid_obk_handle, nullptr, fgid_mgbl_config_read_cb, FGID_NS_FABRIC_FGID,
                                          kNamespacePath)) != 0) {
        FGID_TRACE(FGID_MGBL_ERR, "D", "obk_conf_register_namespace failed with rc: %lx\n", rc);
        destroy_handle();
        return 10;
    }
    obk_set_sub_priority(fgid_obk_handle, 3);
    if ((rc = obk_conf_activate(fgid_obk_handle)) != 0) {
        FGID_TRACE(FGID_MGBL_ERR, "D", "obk_conf_activate failed with rc: %lx\n", rc);
        destroy_handle();
        return 10;
    }
    FGID_TRACE(FGID_MGBL_INFO, "s", "\n %s fgid_mgr mgbl (config) registration completed \n", __func__);
    return 0;
}

// Installed by fgid_mgbl_init; these two events need no action here.
void fgid_mgbl_abc_cb(obk_handle_t *) {}
void fgid_mgbl_error_cb(obk_handle_t *, uint64_t) {}

void fgid_mgbl_oper_shutdown_cb(void) {
    // The contexts of the queries still waiting are gone with the session.
    fgid_mgbl_session_id++;
}

// ---- configuration ----

int fgid_mgbl_config_read_cb(int, int datasock, void *, uint32_t ns, int) {
    // Comes first, because the paths read afterwards are resolved in this namespace.
    if (vkb_set_namespace(datasock, ns) != 0) {
        FGID_TRACE(FGID_MGBL_ERR, "sd", "%s(%d): Cannot set namespace", __func__, __LINE__);
        return -1;
    }
    // The result is not passed on: the percentage is only printed, so a missing value does not
    // fail the configuration read.
    update_fgid_resource_config(datasock);
    return 0;
}

int update_fgid_resource_config(int sock) {
    int32_t percent = 0;
    int rc = vkb_cd(sock, "%s", kAllocationPath);
    // The leaf name is relative to the path entered just before, so it is read only if that step
    // worked; rc keeps the first error.
    if (rc == 0) rc = vkb_get_int32(sock, &percent, "percent");
    // Reported only: the pool sizes come from the platform data.
    if (rc == 0)
        printf("fgid rsc alloc percentage: %d\n", percent);
    else
        printf("%s: failed\n", __func__);
    // Makes the line appear at once even when stdout is a pipe or a file and therefore fully
    // buffered.
    fflush(stdout);
    return rc;
}

// ---- statistics tree ----

int get_next_fgid_statistics(vardis_trans_ctx_t *tctx, vardis_hkeypath_t *kp, int64_t next) {
    stat_next(tctx, kp, next);
    return 0;
}

int get_object_fgid_statistics(vardis_trans_ctx_t *tctx, vardis_hkeypath_t *kp) {
    stat_object(tctx, kp);
    return 0;
}
