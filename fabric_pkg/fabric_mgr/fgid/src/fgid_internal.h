/*
 * What the sources of the fgid manager share: the trace buffers, the
 * process-wide records, the internal result codes, the request context and
 * the operations one unit calls in another. Nothing here leaves libdorvent.
 */
#ifndef FGID_INTERNAL_H
#define FGID_INTERNAL_H

#include <stdbool.h>
#include <stdint.h>

#include "cm_client.h"
#include "fgid_mgr.h"
#include "fgid_stub_api.h"
#include "ktrail.h"
#include "loopa.h"
#include "platform_local.h"
#include "tickr.h"

/* ---- trace buffers: an error and an info buffer per module ---- */
enum {
    FGID_HOST_ERR = 0,
    FGID_HOST_INFO,
    FGID_CLNT_ERR,
    FGID_CLNT_INFO,
    FGID_DRVR_ERR,
    FGID_DRVR_INFO,
    FGID_ALOC_ERR,
    FGID_ALOC_INFO,
    FGID_PROG_ERR,
    FGID_PROG_INFO,
    FGID_MGBL_ERR,
    FGID_MGBL_INFO,
    FGID_KTRAIL_MAX
};

#define FGID_KTRAIL_TP_COUNT 365

/* Each source file sets FGID_TP_BASE so that its trace point ids differ. */
#ifndef FGID_TP_BASE
#define FGID_TP_BASE 0
#endif
#define FGID_TRACE(buf, types, fmt, ...) \
    KTRAIL_TRACE(fgid_ktrail_hdl[(buf)], FGID_TP_BASE + __COUNTER__, types, fmt __VA_OPT__(, ) __VA_ARGS__)

/* Sends an answer: last flag set, header status 0; a failed send is traced, not retried. */
#define FGID_ANSWER(sender, h, msg, request_id) \
    do { \
        if (int fgid_rc_ = sender((h), (msg), 1, 0, (request_id)); fgid_rc_ != 0) \
            FGID_TRACE(FGID_CLNT_ERR, "sd", "FGID %s failed (rc=%d)\n", #sender, fgid_rc_); \
    } while (0)

/* The marker file of detailed allocator traces. */
#define FGID_CHATTY_FILE "/tmp/fgidchatty"

/* ---- internal results; fgid_get_resp_status_errk maps them to the wire ---- */
enum {
    FGID_OK = 0,
    FGID_ERR_NO_LR = 16,
    FGID_ERR_NO_CLIENT = 17,
    FGID_ERR_NO_RESOURCE = 18,
    FGID_ERR_INVALID_REQ = 19,
    FGID_ERR_STATE = 20,
    FGID_ERR_INVALID_POOL = 21,
    FGID_ERR_INVALID_FGID = 22,
    FGID_ERR_INVALID_LR = 23,
    FGID_ERR_NO_SLOT = 24,
    FGID_ERR_LR_NOT_IN_POOL = 25,
    FGID_ERR_NO_MEM = 26,
    FGID_ERR_ALREADY_REG = 27,
    FGID_ERR_RESYNC_STATE = 28,
    FGID_ERR_PROG_NACK = 48,
};

/* Wire status of the "fgid" answers. */
enum {
    FGID_RESP_OK = 0,
    FGID_RESP_NO_RESOURCE = 1,
    FGID_RESP_FAILURE = 2,
    FGID_RESP_ALREADY_REG = 3,
    FGID_RESP_INVALID_REQ = 4,
    FGID_RESP_NO_LR = 5,
    FGID_RESP_NO_CLIENT = 6,
    FGID_RESP_STATE = 7,
};

/* resp_err_code of the logical-router requests. */
enum {
    FGID_LR_OK = 0,
    FGID_LR_NO_MEM = 1,
    FGID_LR_NO_FGIDS = 2,
    FGID_LR_BAD_ID = 3,
    FGID_LR_BAD_OPERATION = 4,
    FGID_LR_FAILED = 6,
    FGID_LR_INVALID = 7,
};

/* Logical-router operations. */
#define FGID_LR_OP_ADD 1
#define FGID_LR_OP_DELETE 2

/* Kinds of the request context. */
enum {
    FGID_CTX_FREE = 1,
    FGID_CTX_UNREG = 2,
    FGID_CTX_LR_DELETE = 3,
    FGID_CTX_REREG = 4,
    FGID_CTX_PROG = 5,
    FGID_CTX_PROG_RESYNC_END = 7,
    FGID_CTX_ALLOC_RESYNC_END = 8,
};

/* Wait kinds of a stored answer. */
enum {
    FGID_WAIT_NONE = 0,
    FGID_WAIT_RESYNC_ALLOC = 1,
    FGID_WAIT_ALLOC = 2,
    FGID_WAIT_FREE = 3,
    FGID_WAIT_RESYNC_FREE = 4,
};

#define FGID_ROLE_ACTIVE 1
#define FGID_ROLE_STANDBY 2
#define FGID_ROLE_UNSUPPORTED 3

#define FGID_SCRATCH_WORDS 524288u
#define FGID_STATIC_LR_ID 2 /* "default-sdr" where the platform has no logical-router manager */

FABRIC_C_BEGIN

/* What travels with a release or programming request back to its completion. */
typedef struct fgid_intf_ctx_s {
    uint32_t lr_client_id;
    fgid_client_handle *conn; /* null for internal requests */
    uint32_t request_id;
    uint32_t kind;
    uint64_t tran_id;
    fgid_alloc_client_t *client;
} fgid_intf_ctx_t;

/* An answer kept until the client or the standby acknowledges it. */
typedef struct fgid_stored_response_s {
    uint8_t in_use;
    uint64_t tran_id;
    uint32_t lr_client_id;
    uint32_t asked;
    uint32_t granted;
    uint32_t *fgids; /* owned by the entry */
    tickr_time_t stored_at;
    fgid_client_handle *conn;
    uint32_t wait_kind;
    uint32_t request_id;
} fgid_stored_response_t;

/*
 * The logical-router (bits 8..11) and slot (bits 0..7) fields of an
 * lr_client_id, all the lookup reads: stored answers are kept and matched
 * under this key, so that an id with other bits set names the same entries.
 */
static inline uint32_t fgid_lr_client_key(uint32_t lr_client_id) { return lr_client_id & 0xfffu; }

/* ---- process-wide state ---- */
extern ktrail_hdl_t fgid_ktrail_hdl[FGID_KTRAIL_MAX];
extern fgid_mgr_info_t fgid_mgr_info;
extern fgid_system_alloc_t fgid_system_alloc;
extern fgid_pool_cfg_t fgid_pool_cfg[FGID_NUM_POOLS];
extern fgid_rack_info_t fgid_rack_info[FGID_MAX_RACKS];
extern fgid_stored_response_t fgid_stored_response[FGID_STORED_RESPONSES];
extern uint32_t *fgid_global_array_p;
extern loopa_t *fgid_loopa;
extern fgid_stdby_ready_func_t fgid_pm_declare_stdby_ready;
extern fgid_consistency_checker_func_t fgid_invoke_prog_consistency_checker;
extern const tickr_time_t *(*fgid_consistency_period_fn)(void);
extern int fgid_timer_fd;
extern uint8_t fgid_register_required;
extern platform_local_hdl_t fgid_nm_hdl;
extern cm_hdl_t fgid_cm_hdl;
extern fgid_server_handle *fgid_srvr_hdl;
extern gensc_ds_service_description fgid_service_info;

/* 1 while the marker file of detailed traces exists. */
int fgid_chatty(void);
/* Between a hold and its release (they nest) the marker is looked for once:
 * the walks of one request ask for it per rack and per client. */
void fgid_chatty_hold(void);
void fgid_chatty_release(void);

/* ---- start-up and tick ---- */
int fgid_ktrail_server_init(void);
void fgid_ktrail_enable_configuration(void);
int fgid_timer_init(void);
void fgid_timer_callback(int fd, uint16_t events, void *ctx);

/* ---- platform clients and readiness gate ---- */
int fgid_cm_init(void);
int fgid_invoke_services(void);
int fgid_service_activate(void);
void fgid_cm_handle_rack_inventory_objects(const cm_notify_t *notification);
void fgid_cm_handle_node_inventory_objects(const cm_notify_t *notification);
void fgid_nm_connect_cb(platform_local_hdl_t handle, int status);
void fgid_nm_nodeid_cb(platform_local_hdl_t handle, const platform_local_nodeid_t *msg);
void fgid_nm_ip_address_cb(platform_local_hdl_t handle, const platform_local_ip_address_t *msg);
void fgid_nm_rack_type_cb(platform_local_hdl_t handle, const platform_local_rack_type_t *msg);

/* ---- pools, logical routers ---- */
void fgid_configure_pool_size(uint32_t pd_rack_type);
int fgid_alloc_db_init(uint32_t pd_rack_type);
int fgid_alloc_verify_lr_client_id(uint32_t lr_client_id, uint32_t *lr_id, uint32_t *slot, fgid_alloc_lr_t **lr,
                                   fgid_alloc_client_t **client);
uint32_t fgid_get_sdr_guaranteed_utilzation_value(void);
/* The SDR pool's room: its total minus the guaranteed use, never below 0. */
uint32_t fgid_sdr_pool_room(void);
int fgid_pool_client_register(uint32_t lr_id, uint32_t slot, uint32_t pool_id);
int fgid_pool_client_unregister(uint32_t lr_id, uint32_t slot, uint32_t pool_id);
uint32_t fgid_alloc_add_lr(const char *name, uint32_t lr_id, uint32_t minmax, uint32_t min_limit);
uint32_t fgid_alloc_delete_lr(const char *name, uint32_t lr_id);
uint32_t fgid_sdrmgr_sdr_add_delete(const gensc_fgid_sdrmgr_req_resp *req);
uint32_t fgid_sdrmgr_validate_resource(const gensc_fgid_sdrmgr_validate_resource_req_resp *req);
uint32_t fab_fgid_alloc_total_fgids_in_use(void);
uint32_t fab_fgid_alloc_total_fgids_hiwmark(void);
void fgid_alloc_get_system_utilization(uint32_t *total, uint32_t *in_use, uint32_t *hwm);
fgid_pool_cfg_t *fgid_alloc_get_pool_statistics(uint32_t pool_id);

/* ---- allocation and release ---- */
void fgid_intf_ctx_set(fgid_intf_ctx_t *ctx, uint32_t lr_client_id, fgid_client_handle *conn, uint32_t request_id,
                       uint32_t kind, uint64_t tran_id, fgid_alloc_client_t *client);
int fgid_alloc_allocate_fgid(uint32_t lr_client_id, uint64_t tran_id, uint32_t count, fgid_client_handle *conn,
                             uint32_t **fgids, uint32_t *granted);
void fgid_prog_reset_response(uint32_t lr_client_id, uint32_t count, const uint32_t *fgids, const uint32_t *nacks,
                              uint32_t ack_type, fgid_intf_ctx_t *ctx, int nack_code);
uint32_t fgid_reset_fgids_in_bitmap(fgid_alloc_client_t *client, uint32_t request_id, uint32_t kind,
                                    const uint32_t *bitmap);
int fgid_alloc_allocate_fgid_inarray(uint32_t lr_client_id, uint64_t tran_id, uint32_t count, fgid_client_handle *conn,
                                     const uint32_t *fgids);
uint32_t fgid_alloc_fgids_in_bitmap(uint32_t lr_client_id, uint64_t tran_id, uint32_t avid,
                                    const uint32_t *usage_bitmap, uint32_t words);
int fgid_alloc_insert_block_to_flist(fgid_pool_cfg_t *pool, uint32_t block);
/* Empties the allocator (no logical router, every fgid free): a standby's
 * mirror before the active manager sends it again. */
void fgid_alloc_mirror_reset(void);
int fgid_stdby_sync_free_wait_response(uint64_t tran_id, uint32_t lr_client_id, uint32_t count, const uint32_t *fgids,
                                       fgid_client_handle *conn, uint32_t wait_kind, uint32_t request_id);
void fgid_copy_alloc_to_resync_bitmap(fgid_alloc_client_t *client, uint32_t index, uint32_t bit);
void fgid_copy_free_to_resync_bitmap(fgid_alloc_client_t *client, uint32_t index, uint32_t bit);

/* ---- client registry and stored answers ---- */
int fgid_client_register(fgid_client_handle *conn, const gensc_fgid_client_info *msg, uint32_t *lr_client_id,
                         int from_active);
int fgid_alloc_client_register(const char *name, uint32_t sdr_id, fgid_client_handle *conn, uint32_t *lr_client_id,
                               uint8_t resync_capable, int from_active);
void fgid_client_unregister(fgid_client_handle *conn, const gensc_fgid_client_info *msg, uint32_t request_id);
void fgid_alloc_client_cleanup(uint32_t lr_client_id, fgid_client_handle *conn, uint32_t request_id, uint32_t kind);
int fgid_alloc_client_finish_unregister(uint32_t lr_client_id, int result, uint32_t request_id, uint32_t kind,
                                        fgid_client_handle *conn);
void fgid_alloc_disconnect_client(fgid_client_handle *conn);
fgid_alloc_client_t *fgid_alloc_client_node_find(uint32_t lr_client_id);
/* Frees a client record with its bitmaps and stored answers and empties its slot. */
void fgid_alloc_client_release(fgid_alloc_lr_t *lr, uint32_t slot);
int fgid_store_response(uint64_t tran_id, uint32_t lr_client_id, uint32_t asked, uint32_t granted, uint32_t *fgids,
                        fgid_client_handle *conn, uint32_t wait_kind, uint32_t request_id);
/* Index of the first stored answer in use for (tran_id, lr_client_id), or -1. */
int fgid_stored_response_find(uint64_t tran_id, uint32_t lr_client_id);
/* 1 when every stored answer is in use. */
int fgid_stored_response_full(void);
int fgid_process_alloc_response_ack(uint32_t lr_client_id, uint64_t tran_id);
void fgid_cleanup_stored_response(uint32_t lr_client_id);
/* Like fgid_cleanup_stored_response, for the answers that wait for nobody. */
void fgid_cleanup_answered_responses(uint32_t lr_client_id);
void fgid_stored_response_setnotinuse(uint32_t index);
/* 1 when the standby manager (fgid_driver client 7) is registered. */
int fgid_stdby_registered(void);

/* ---- "fgid" endpoint ---- */
int fgid_service_init(void);
uint32_t fgid_get_resp_status_errk(int64_t code);
void fgid_client_unregister_resp(uint32_t lr_client_id, fgid_client_handle *conn, int result, uint32_t request_id);
void fgid_client_free_resp(uint32_t lr_client_id, int result, uint64_t tran_id, uint32_t request_id,
                           fgid_client_handle *conn);
void fgid_prog_update_response(uint32_t lr_client_id, uint32_t nack_count, const uint32_t *nacks, uint32_t ack_type,
                               int status, bool spare, fgid_intf_ctx_t *ctx);
void fgid_connect_cb(fgid_client_handle *client, fgid_server_handle *server, int status);
void fgid_disconnect_cb(fgid_client_handle *client, int status);
void fgid_error_cb(fgid_client_handle *client, fgid_server_handle *server, int error);
void fgid_client_register_request_cb(fgid_client_handle *h, gensc_fgid_client_info *msg, uint32_t request_id);
void fgid_client_unregister_request_cb(fgid_client_handle *h, gensc_fgid_client_info *msg, uint32_t request_id);
void fgid_client_alloc_request_notify_cb(fgid_client_handle *h, gensc_fgid_alloc_req_notify *msg);
void fgid_client_alloc_response_ack_cb(fgid_client_handle *h, gensc_fgid_alloc_resp_ack *msg, bool last, int status,
                                       uint64_t cookie);
void fgid_client_free_request_cb(fgid_client_handle *h, gensc_fgid_free_req *msg, uint32_t request_id);
void fgid_client_srvr_resync_req_response_cb(fgid_client_handle *h, gensc_fgid_srvr_resync *msg, bool last, int status,
                                             uint64_t cookie);
void fgid_client_prog_request_cb(fgid_client_handle *h, gensc_fgid_prog_req *msg, uint32_t request_id);
void fgid_client_resync_prog_request_cb(fgid_client_handle *h, gensc_fgid_resync_prog_req *msg, uint32_t request_id);
void fgid_sdrmgr_register_request_cb(fgid_client_handle *h, gensc_fgid_sdrmgr_info *msg, uint32_t request_id);
void fgid_sdrmgr_unregister_request_cb(fgid_client_handle *h, gensc_fgid_sdrmgr_info *msg, uint32_t request_id);
void fgid_sdrmgr_sdr_request_cb(fgid_client_handle *h, gensc_fgid_sdrmgr_req_resp *msg, uint32_t request_id);
void fgid_sdrmgr_validate_resource_request_cb(fgid_client_handle *h, gensc_fgid_sdrmgr_validate_resource_req_resp *msg,
                                              uint32_t request_id);

/* ---- statistics requests ---- */
void fgid_client_system_stat_request_cb(fgid_client_handle *h, gensc_fgid_stat_system_req *msg, uint32_t request_id);
void fgid_client_pool_stat_request_cb(fgid_client_handle *h, gensc_fgid_stat_pool_req *msg, uint32_t request_id);
void fgid_client_sdr_stat_request_cb(fgid_client_handle *h, gensc_fgid_stat_sdr_req *msg, uint32_t request_id);
void fgid_client_app_stat_request_cb(fgid_client_handle *h, gensc_fgid_stat_app_req *msg, uint32_t request_id);

/*
 * ---- the programming tables, download, driver endpoint and consistency
 * check (fgid_prog.h), management data and debug commands (fgid_mgbl.h),
 * the standby manager and the client resync ----
 */
int fgid_prog_init(void);
int fgid_prog_allocate_memory_for_fcc_bitmap(void);
int fgid_prog_allocate_memory_for_lcc_bitmap(uint32_t rack);
void fgid_prog_update_rack_info(uint32_t kind, uint32_t rack, uint32_t rack_type);
int fgid_is_valid_fcc_rack_number(uint32_t rack);
void fgid_prog_reset_request(uint32_t lr_client_id, uint32_t count, const uint32_t *fgids, uint32_t ack_type,
                             fgid_intf_ctx_t *ctx);
void fgid_prog_update_request(uint32_t lr_client_id, uint32_t count, const gensc_fgid_bitmap *fgid_bitmaps,
                              uint32_t ack_type, fgid_intf_ctx_t *ctx);
void fgid_prog_download_timer_process(void);
void fgid_prog_idle_fgid_timer_process(void);
void fgid_prog_client_idt_process(void);
void fgid_prog_consistency_check(void);
int fgid_driver_service_init(void);
int fgid_mgbl_init(loopa_t *loop, ktrail_hdl_t trace);
int fab_fgid_wardo_init(void);
int fgid_mgr_ha_client_init(loopa_t *loop);
int fgid_mgr_ha_client_free(void);
void fgid_mgr_ha_init_idts(void);
void fgid_driver_re_register(void);
void fgid_ha_sync_rack_db(void);
void fgid_client_resync_request_cb(fgid_client_handle *h, gensc_fgid_client_resync *msg, uint32_t request_id);
void fgid_client_resync_alloc_request_cb(fgid_client_handle *h, gensc_fgid_resync_alloc_req *msg, uint32_t request_id);

FABRIC_C_END

#ifdef __cplusplus
#include <cstdlib>
#include <cstring>

/* Copies at most max characters of a wire text (null: empty) into dst[size]. */
inline void fgid_copy_name(char *dst, size_t size, const char *src, size_t max) {
    size_t n = src == nullptr ? 0 : strnlen(src, max < size - 1 ? max : size - 1);
    if (n > 0) memcpy(dst, src, n);
    dst[n] = '\0';
}

/*
 * Heap copies of messages handed to the two-phase standby senders: the stub
 * keeps the copy (also the cookie) until the standby's acknowledgement, whose
 * handler frees it with fgid_msg_free; a copy the stub refused is freed by
 * the sender at once.
 */
template <class T, void (*Free)(T *, gensc_release_fn, void *, uint32_t)>
void fgid_msg_free(T *msg) {
    if (msg == nullptr) return;
    Free(msg, gensc_std_release, nullptr, 0);
    free(msg);
}

template <class T, int32_t (*Dup)(T *, const T *, gensc_alloc_fn, void *),
          void (*Free)(T *, gensc_release_fn, void *, uint32_t)>
T *fgid_msg_copy(const T *src) {
    T *copy = static_cast<T *>(calloc(1, sizeof(T)));
    if (copy == nullptr) return nullptr;
    if (Dup(copy, src, gensc_std_alloc, nullptr) != 0) {
        fgid_msg_free<T, Free>(copy);
        return nullptr;
    }
    return copy;
}

#define FGID_MSG_COPY(type, src) fgid_msg_copy<type, type##_duplicate, type##_free_ext>(src)
#define FGID_MSG_FREE(type, msg) fgid_msg_free<type, type##_free_ext>(msg)

/*
 * A copy the stub took for the standby on h: its acknowledgement hands it
 * back; when h goes first (the stub drops its entries without a word), the
 * manager frees what is still kept (fgid_stdby_release_kept).
 */
void fgid_stdby_keep(fgid_driver_client_handle *h, void *msg, void (*release)(void *));
#define FGID_STDBY_KEEP(type, h, msg) \
    fgid_stdby_keep((h), (msg), [](void *m) { FGID_MSG_FREE(type, static_cast<type *>(m)); })
#define FGID_COOKIE(ptr) static_cast<uint64_t>(reinterpret_cast<uintptr_t>(ptr))
#endif

#endif
