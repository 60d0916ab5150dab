/*
 * The fgid manager (libdorvent): what its host process calls, and the main
 * records whose addresses fgid_get_lib_globals_func hands out.
 *
 * The host hands over its event loop and two hooks (fgid_common_init_ptr),
 * calls the main entry once, starts the node-manager client (fgid_nm_init)
 * and sets the HA role (fgid_mgr_ha_set_my_role, 1 active, 2 standby). All
 * entries run on the host's event loop; the manager starts no thread.
 */
#ifndef FGID_MGR_H
#define FGID_MGR_H

#include <stdbool.h>
#include <stdint.h>

#include "fabric_export.h"
#include "loopa.h"
#include "nodeid.h"
#include "tickr.h"
#include "zeb_errmsg.h"

FABRIC_C_BEGIN

/* Sizes of the manager's tables. */
#define FGID_MAX_RACKS 253     /* rack table, indexed by rack number */
#define FGID_MGR_CLIENTS 9     /* fgid_driver client ids 0..8 */
#define FGID_STDBY_CLIENT_ID 7 /* the standby manager's fgid_driver client id */
#define FGID_MAX_LR 10         /* logical routers, lr_id 0..9 */
#define FGID_MAX_LR_CLIENTS 5  /* clients per logical router, slots 0..4 */
#define FGID_NUM_POOLS 2
#define FGID_SDR_POOL 0           /* shared by the logical routers */
#define FGID_NON_SDR_POOL 1       /* dedicated to static fgids */
#define FGID_STORED_RESPONSES 512 /* answers kept until acknowledged */
#define FGID_POOL_NAME_LEN 36     /* up to 35 characters */
#define FGID_LR_NAME_LEN 33       /* up to 32 characters */
#define FGID_CLIENT_NAME_LEN 41   /* up to 40 characters */
#define FGID_INVALID_BLOCK 0xffffffffu
#define FGID_NO_REQUEST 0xffffffffu

/* fgid f is in allocator block f >> 5 (bit f & 31) and super-block f >> 10. */
#define FGID_BLOCK_SHIFT 5
#define FGID_BLOCK_SIZE 32u
#define FGID_SBLK_SHIFT 10

/* fgid_mgr_info.conn_state once the active manager has published its services. */
#define FGID_CONN_STATE_PUBLISHED 5
/* Registration state of an fgid_driver client. */
#define FGID_CLIENT_STATE_REGISTERED 3

struct fgid_client_handle;        /* "fgid" per-client connection (server stubs) */
struct fgid_driver_client_handle; /* "fgid_driver" per-client connection (server stubs) */
struct fgid_driver_handle;        /* "fgid_driver" client handle (standby manager) */

/* Host hooks; either may be null. */
typedef void (*fgid_stdby_ready_func_t)(void *handle, void *msg);
typedef void (*fgid_consistency_checker_func_t)(uint32_t *bad_racks);

/* A manager-level fgid_driver client (ids that are not driver ids). */
typedef struct fgid_mgr_client_s {
    struct fgid_driver_client_handle *handle;
    uint32_t state; /* FGID_CLIENT_STATE_REGISTERED */
    uint32_t ip_addr;
} fgid_mgr_client_t;

/* The manager record. */
typedef struct fgid_mgr_info_s {
    uint8_t nodeid_rcvd;
    uint8_t rack_num;
    uint8_t alloc_db_init_done;
    uint32_t pi_rack_type;
    uint32_t pd_rack_type;
    uint8_t rack_type_rcvd;
    uint8_t ip_addr_rcvd;
    uint32_t ip_addr;
    uint8_t rack_inv_rcvd;
    nodeid_t *nodeid; /* null until a node id arrived, or when the copy failed */
    uint32_t my_role; /* 0 until set, 1 active, 2 standby */
    struct fgid_driver_handle *ha_handle;
    uint32_t conn_state;
    uint32_t ha_connect_retry;
    fgid_mgr_client_t mgr_clients[FGID_MGR_CLIENTS];
    tickr_timer_t client_resync_timer;
    tickr_timer_t consistency_timer;
    uint8_t mgr_idt[FGID_MAX_RACKS][FGID_MGR_CLIENTS];
} fgid_mgr_info_t;

/* Programming limits. */
#define FGID_PROG_CLIENTS FGID_MGR_CLIENTS /* fgid_driver clients per rack, ids 0..8 */
#define FGID_DNLD_MAX 1024                 /* fgids in one download message */
#define FGID_PROG_BLOCK_SHIFT 10           /* download blocks of 1024 fgids */
#define FGID_PROG_WORD_SHIFT 6             /* 64 fgids per bitmap word */

/* dnld_state of a client during one flush. */
enum {
    FGID_DNLD_IDLE = 0,
    FGID_DNLD_CHOSEN = 1,
    FGID_DNLD_SEND_FAILED = 2,
    FGID_DNLD_NOT_REGISTERED = 3,
    FGID_DNLD_SENT = 4,
};

/* Revision state of one rack's table for one fgid_driver client. */
typedef struct fgid_prog_client_s {
    struct fgid_driver_client_handle *handle; /* driver ids only; others keep theirs in mgr_clients */
    uint32_t state;                           /* FGID_CLIENT_STATE_REGISTERED; driver ids only */
    uint8_t dirty;                            /* some block still to be downloaded */
    uint8_t idt;                              /* initial download done */
    uint32_t frdv;                            /* manager revision of the table for this client */
    uint32_t drdv;                            /* revision the client reported as programmed */
    uint32_t curr_mark;                       /* where the next walk resumes; 0: the rack's low mark */
    uint32_t *block_rdv;                      /* per block: frdv of the last download carrying it */
    uint8_t *block_dirty;                     /* per block: to be walked again */
    uint32_t ack_type;                        /* of the flush being sent */
    uint32_t dnld_state;                      /* FGID_DNLD_* */
    uint8_t expiry_count;                     /* download timer expiries while dirty */
    tickr_timer_t dnld_timer;
} fgid_prog_client_t;

/* Per-rack record: the destination bitmaps of the rack and its clients' revisions. */
typedef struct fgid_rack_info_s {
    uint32_t rack_num;
    uint32_t rack_type;
    uint8_t present;
    tickr_timer_t idle_fgid_timer;
    uint32_t low_mark; /* lowest and highest fgid marked in use since the last purge; 0/0: none */
    uint32_t high_mark;
    uint64_t *in_use_bitmap;      /* bit per fgid */
    uint64_t *remote_rack_bitmap; /* bit per fgid: it reaches a remote rack */
    uint32_t dnld_count;          /* fgids in the download buffer */
    uint32_t dnld_fgids[FGID_DNLD_MAX];
    fgid_prog_client_t clients[FGID_PROG_CLIENTS];
    uint64_t *lcc_bitmap;     /* word per fgid */
    uint64_t *lcc_bitmap_ext; /* word per fgid, where extended bitmaps are supported */
    uint8_t first_download;
    uint8_t ha_registered;
} fgid_rack_info_t;

/* A client of a logical router. */
typedef struct fgid_alloc_client_s {
    uint32_t lr_id;
    int32_t client_id; /* slot 0..4; -1 until initialised */
    char client_name[FGID_CLIENT_NAME_LEN];
    uint32_t pool_id;
    uint32_t reg_state; /* 1 registered */
    uint32_t hwm;
    uint32_t utilization;
    uint32_t *usage_bitmap; /* a word per block of its pool; bit set = not held */
    struct fgid_client_handle *conn;
    uint32_t *alloc_resync_bitmap;
    uint32_t *prog_resync_bitmap;
    uint32_t session;
    uint8_t alloc_resync_active;
    uint8_t prog_resync_active;
    uint8_t resync_capable;
    uint8_t alloc_resync_done;
    uint8_t prog_resync_done;
    uint32_t avid;
    uint32_t pend_reg_req_id;   /* FGID_NO_REQUEST when none */
    uint32_t pend_unreg_req_id; /* FGID_NO_REQUEST when none */
} fgid_alloc_client_t;

/* A logical router. */
typedef struct fgid_alloc_lr_s {
    uint32_t lr_id;
    char lr_name[FGID_LR_NAME_LEN];
    uint32_t utilization;
    uint32_t hwm;
    uint32_t num_clients;
    uint32_t minmax;
    fgid_alloc_client_t *clients[FGID_MAX_LR_CLIENTS];
    uint32_t pend_req_id; /* 0 when none */
    uint32_t pend_operation;
    uint32_t min_limit;
} fgid_alloc_lr_t;

/* The allocator's system record. */
typedef struct fgid_system_alloc_s {
    uint32_t utilization;
    uint32_t total_fgids;
    uint32_t hwm_inuse_fgids;
    uint32_t *usage_bitmap;    /* a word per block; bit set = free */
    uint32_t *next_free_block; /* free-list links, FGID_INVALID_BLOCK when off every list */
    fgid_alloc_lr_t *lr[FGID_MAX_LR];
    struct fgid_client_handle *sdrmgr_handle;
} fgid_system_alloc_t;

/* A pool. */
typedef struct fgid_pool_cfg_s {
    uint32_t pool_id;
    char name[FGID_POOL_NAME_LEN];
    uint32_t start_block;
    uint32_t end_block;
    uint32_t start_sblk;
    uint32_t end_sblk;
    uint32_t total_fgids;
    uint32_t type; /* 1 shared, 0 dedicated */
    uint32_t utilization;
    uint32_t hwm_inuse_fgids;
    uint32_t permit_state;
    uint32_t *usage_bitmap; /* the system arrays from start_block on */
    uint32_t *next_free_block;
    uint32_t first_free_block; /* FGID_INVALID_BLOCK when the list is empty */
    uint32_t no_reg_clients;
    uint8_t *lr_clients[FGID_MAX_LR]; /* per logical router: 5 registered flags */
} fgid_pool_cfg_t;

/* Host entries. */
FABRIC_API void fgid_common_init_ptr(loopa_t *loop, fgid_stdby_ready_func_t stdby_ready,
                                     fgid_consistency_checker_func_t checker);
FABRIC_API int fgid_common_main(int argc, char **argv);
/* Writes, where not null, the addresses of fgid_mgr_info, fgid_system_alloc,
 * fgid_rack_info and fgid_pool_cfg; 0. */
FABRIC_API int fgid_get_lib_globals_func(void **mgr_info, void **system_alloc, void **rack_info, void **pool_cfg);
/* Starts the node-manager client: 0, 5 (no handle) or 6 (connect failed). */
FABRIC_API int fgid_nm_init(void);

/* HA role and connection state. A first role (1 or 2; anything else is
 * ignored) takes effect at the manager's next platform event; a standby
 * made active takes over at once: it drops its connection to the active
 * manager and publishes its services with the state it mirrored. */
FABRIC_API void fgid_mgr_ha_set_my_role(uint32_t role);
FABRIC_API uint32_t fgid_mgr_ha_get_my_role(void);
FABRIC_API void fgid_mgr_ha_set_conn_state(uint32_t state);
FABRIC_API uint32_t fgid_mgr_ha_get_conn_state(void);
FABRIC_API int fgid_mgr_ha_connected(void);
FABRIC_API void fgid_mgr_ha_set_handle(struct fgid_driver_handle *handle);
FABRIC_API struct fgid_driver_handle *fgid_mgr_ha_get_handle(void);
FABRIC_API uint32_t fgid_mgr_ha_my_client_id(void);

/* Consistency check of the programmed tables. The period in minutes (1, 5,
 * 10 or 60; 0 stops the check): 0, or 19 for another value, nothing changed. */
FABRIC_API int fgid_proc_consistency_checker_config(uint32_t minutes);
/* False while some registered driver of a present line-card rack has its
 * initial download done and has not programmed the manager's revision. */
FABRIC_API bool fgid_mgr_is_all_drvr_in_sync(void);
/* The end of a client's resync calls it; nothing to do. */
FABRIC_API void fgid_cleanup_prog_pending_response(void);

/* Restarts the "fgid" service: deactivates and destroys the server handle
 * (connected clients keep theirs), starts again; the start's result. */
FABRIC_API int fgid_service_reset(void);

/* The system-log catalogue (facility "FGID_MGR"). */
ZEB_MSG_REC_DECLARE(fgid_mgr, client_resync_timeout);
ZEB_MSG_REC_DECLARE(fgid_mgr, cm_init_failure);
ZEB_MSG_REC_DECLARE(fgid_mgr, drvr_info_request_failed);
ZEB_MSG_REC_DECLARE(fgid_mgr, drvr_service_init);
ZEB_MSG_REC_DECLARE(fgid_mgr, err_mem_alloc);
ZEB_MSG_REC_DECLARE(fgid_mgr, fgid_init_failure);
ZEB_MSG_REC_DECLARE(fgid_mgr, wardo_init_failure);
ZEB_MSG_REC_DECLARE(fgid_mgr, prog_err_request_failed);
ZEB_MSG_REC_DECLARE(fgid_mgr, service_init_failure);

FABRIC_C_END

#endif
