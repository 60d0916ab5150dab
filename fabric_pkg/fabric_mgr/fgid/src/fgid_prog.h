/*
 * The programming side of the fgid manager: per-rack destination bitmaps,
 * the revisions of each rack's table per fgid_driver client, the answer
 * lists of programming requests, the download to the clients, the driver
 * endpoint and the consistency check. Event-loop only, nothing locked.
 */
#ifndef FGID_PROG_H
#define FGID_PROG_H

#include "fgid_internal.h"

/* Internal results of the programming code. */
enum {
    FGID_PROG_BUFFER_FULL = 35,     /* the add filled the download buffer: flush it */
    FGID_PROG_BUFFER_OVERFLOW = 36, /* the buffer was already full: nothing added */
    FGID_PROG_NO_ENTRY = 17,        /* a disconnect of a handle no record holds */
};

#define FGID_EXPIRY_LIMIT 50 /* consecutive download-timer expiries before a client is left alone */
#define FGID_NACK_MAX 1024   /* fgids one programming answer can refuse */

FABRIC_C_BEGIN

/* ---- records ---- */
extern uint64_t *fgid_fcc_rack_bitmap; /* word per fgid: the destinations towards the fabric-card racks */

/* A programming request waiting for the drivers' revisions. */
typedef struct fgid_list_elem_s {
    uint32_t lr_client_id;
    fgid_intf_ctx_t ctx;
    uint32_t wait_mask; /* bit (rack % 32) of the racks still awaited */
    /* Per rack and driver id: the revision the driver was sent and must
     * report; 0 when not awaited. */
    uint32_t rdv[FGID_MAX_RACKS][FGID_PROG_CLIENTS];
    uint32_t waiting; /* (rack, driver) pairs still awaited */
    struct fgid_list_elem_s *next;
} fgid_list_elem_t;

typedef struct fgid_list_s {
    fgid_list_elem_t *first;
    fgid_list_elem_t *tail;
    uint32_t count;
} fgid_list_t;

extern fgid_list_t fgid_pend_list;
extern fgid_list_t fgid_acked_list;

/* ---- numbering ---- */
static inline uint32_t fgid_prog_get_block(uint32_t fgid) { return fgid >> FGID_PROG_BLOCK_SHIFT; }
static inline uint32_t fgid_prog_get_sub_block(uint32_t fgid) { return fgid >> FGID_PROG_WORD_SHIFT; }
static inline uint64_t fgid_prog_get_block_bit_value(uint32_t fgid) { return 1ull << (fgid & 63u); }
static inline uint32_t fgid_prog_get_block_start_fgid(uint32_t block) { return block << FGID_PROG_BLOCK_SHIFT; }
static inline uint32_t fgid_prog_get_start_sub_block(uint32_t block) {
    return (block << FGID_PROG_BLOCK_SHIFT) >> FGID_PROG_WORD_SHIFT;
}
static inline uint32_t fgid_prog_get_end_sub_block(uint32_t block) {
    return ((block << FGID_PROG_BLOCK_SHIFT) + 1023u) >> FGID_PROG_WORD_SHIFT;
}
static inline uint32_t fgid_prog_get_sub_block_start_fgid(uint32_t sub) { return sub << FGID_PROG_WORD_SHIFT; }
static inline uint32_t fgid_prog_get_sub_block_end_fgid(uint32_t sub) { return (sub << FGID_PROG_WORD_SHIFT) + 63u; }

/* fgids of the platform, words of a bit array, entries of a per-block array. */
uint32_t fgid_prog_max_fgid(void);
uint32_t fgid_prog_bit_words(void);
uint32_t fgid_prog_blocks(void);
/* Racks every walk covers: 0 .. fabric_hal_fcc_rack_end() - 1, within the table. */
uint32_t fgid_prog_rack_end(void);

int fgid_is_valid_lcc_rack_number(uint32_t rack);

/* ---- record accessors (rack and client in range) ---- */
fgid_prog_client_t *fgid_prog_client(uint32_t rack, uint32_t client);
uint32_t fgid_prog_next_frdv(uint32_t rack, uint32_t client);
uint32_t fgid_prog_get_frdv(uint32_t rack, uint32_t client);
void fgid_prog_set_frdv(uint32_t rack, uint32_t client, uint32_t frdv);
uint32_t fgid_prog_get_drdv(uint32_t rack, uint32_t client);
void fgid_prog_set_drdv(uint32_t rack, uint32_t client, uint32_t drdv);
uint8_t fgid_prog_get_idt(uint32_t rack, uint32_t client);
void fgid_prog_set_idt(uint32_t rack, uint32_t client, uint8_t idt);
bool fgid_prog_is_client_dirty(uint32_t rack, uint32_t client);
bool fgid_prog_is_client_in_sync(uint32_t rack, uint32_t client);
void fgid_prog_set_block_rdv(uint32_t rack, uint32_t client, uint32_t block, uint32_t rdv);
void fgid_prog_download_set_ack(uint32_t rack, uint32_t client, uint32_t ack_type);
uint32_t fgid_prog_download_get_ack(uint32_t rack, uint32_t client);
void fgid_prog_download_set_state(uint32_t rack, uint32_t client, uint32_t state);
bool fgid_prog_download_is_done(uint32_t rack, uint32_t client);
bool fgid_prog_download_is_free(uint32_t rack);
/* The first rack in from .. end - 1 whose download buffer holds fgids; end
 * when none. The walks of every request go through these racks only. */
uint32_t fgid_prog_next_pending_rack(uint32_t from, uint32_t end);
/* Likewise the first present rack, as fgid_prog_update_rack_info recorded it. */
uint32_t fgid_prog_next_present_rack(uint32_t from, uint32_t end);
uint32_t fgid_prog_download_get_first_fgid(uint32_t rack);
void fgid_prog_download_free(uint32_t rack);
void fgid_prog_download_timer_start(uint32_t rack, uint32_t client);
void fgid_prog_download_timer_stop(uint32_t rack, uint32_t client);
void fgid_prog_stop_client_download(uint32_t rack, uint32_t client);
fgid_driver_client_handle *fgid_prog_get_conn_handle(uint32_t rack, uint32_t client);
void fgid_prog_set_conn_handle(uint32_t rack, uint32_t client, fgid_driver_client_handle *handle);
void fgid_prog_clear_conn_handle(uint32_t rack, uint32_t client);
bool fgid_prog_client_rgstrd(uint32_t rack, uint32_t client);
void fgid_prog_set_client_state(uint32_t rack, uint32_t client, uint32_t state);
uint8_t fgid_mgr_get_mgr_idt(uint32_t rack, uint32_t client);
void fgid_mgr_set_mgr_idt(uint32_t rack, uint32_t client, uint8_t idt);
uint64_t fgid_get_fcc_bitmap_info(uint32_t fgid);
void fgid_set_rack_first_download(uint32_t rack, uint8_t value);
uint8_t fgid_get_fcc_rack_first_download(uint32_t rack);

/* ---- bitmaps (fgid below fgid_prog_max_fgid) ---- */
void fgid_prog_rack_bitmap_update(uint32_t rack, uint32_t fgid, uint64_t bitmap, uint64_t ext);
void fgid_prog_rack_fcc_bitmap_update(uint32_t rack, uint32_t fgid, uint64_t bitmap);
void fgid_prog_rack_bitmap_get(uint32_t rack, uint32_t fgid, uint64_t *bitmap, uint64_t *ext);
bool fgid_prog_fgid_in_use(uint32_t rack, uint32_t fgid);
void fgid_prog_update_in_use_info(uint32_t rack, uint32_t fgid);
void fgid_prog_update_remote_rack_info(uint32_t rack, uint32_t fgid, bool flag);
bool fgid_prog_fgid_is_remote_rack_set(uint32_t rack, uint32_t fgid);
/* Frees every array of the programming records (the records stay). */
void fgid_prog_free_memory(void);

/* ---- request lists ---- */
void fgid_list_add(fgid_list_t *list, fgid_list_elem_t *elem);
void fgid_list_remove(fgid_list_t *list, fgid_list_elem_t *elem);
bool fgid_list_empty(const fgid_list_t *list);
fgid_list_elem_t *fgid_list_get_first(const fgid_list_t *list);
fgid_list_elem_t *fgid_list_elem_create(uint32_t lr_client_id, const fgid_intf_ctx_t *ctx);
void fgid_list_elem_free(fgid_list_elem_t *elem);
void fgid_list_print(const fgid_list_t *list);

/* ---- programming requests ---- */
bool fgid_prog_fgid_valid_for_client(uint32_t fgid, fgid_intf_ctx_t *ctx);
int fgid_prog_download_add_fgid(uint32_t rack, uint32_t fgid);
/* The rack's download buffer has just been given an fgid. */
void fgid_prog_note_pending(uint32_t rack);
/* The download flush calls it for every driver a flush reached: a true-ack
 * request being processed waits for that driver's report of frdv. */
void fgid_prog_note_sent(uint32_t rack, uint32_t client, uint32_t frdv);
/* A driver of the rack reported rdv as programmed: releases what waited for it. */
void fgid_prog_process_pend_list(uint32_t rack, uint32_t client, uint32_t rdv);
void fgid_list_rdv_update(fgid_list_t *list, uint32_t rack, uint32_t client, uint32_t rdv);
/* The driver is gone: nothing waits for its reports any more. */
void fgid_prog_drop_client_waits(uint32_t rack, uint32_t client);

/* ---- download ---- */
void fgid_prog_flush_router_fgid(uint32_t start_rack, uint32_t end_rack, uint32_t ack_type, uint32_t start_client,
                                 uint32_t end_client);
void fgid_prog_download_flush(uint32_t rack, uint32_t start_client, uint32_t end_client);
void fgid_prog_download_reset(uint32_t start_rack, uint32_t end_rack, uint32_t start_client, uint32_t end_client);
void fgid_prog_mark_fgids_dirty(uint32_t rack, uint32_t client);
void fgid_prog_mark_rack_dirty(uint32_t rack, uint32_t client, bool force);
void fgid_prog_bitmap_download(uint32_t rack, uint32_t client);
void fgid_prog_purge_idle_fgids(uint32_t rack);
void fgid_prog_adjust_use_marks(uint32_t rack);

/* ---- driver endpoint and revision protocol ---- */
uint32_t fgid_driver_reg_status(int code);
int fgid_prog_process_register(fgid_driver_client_handle *handle, uint32_t client, uint32_t rack, uint32_t frdv,
                               uint32_t drdv, uint8_t idt);
int fgid_prog_process_db_info(uint32_t client, uint32_t rack, uint32_t frdv, uint32_t rdv, uint8_t idt);
bool fgid_prog_idt_value(uint32_t rack, uint32_t client);
void fgid_prog_idt_notify(uint32_t rack, uint32_t client, bool idt);
void fgid_prog_db_notify(uint32_t rack, uint32_t client, bool idt);
void fgid_mgr_ha_db_notify(uint32_t rack, uint32_t client);
void fgid_prog_check_idt(const fgid_alloc_client_t *client);
int fgid_prog_clear_driver_handle(fgid_driver_client_handle *handle);
void fgid_driver_connect_cb(fgid_driver_client_handle *client, fgid_driver_server_handle *server, int status);
void fgid_driver_disconnect_cb(fgid_driver_client_handle *client, int status);
void fgid_driver_error_cb(fgid_driver_client_handle *client, fgid_driver_server_handle *server, int error);
void fgid_driver_register_cb(fgid_driver_client_handle *handle, gensc_fgid_driver_info *info, uint32_t request_id);
void fgid_driver_db_notify_cb(fgid_driver_client_handle *handle, gensc_fgid_driver_info *info);
extern fgid_driver_server_handle *fgid_driver_srvr_hdl;

/* ---- standby synchronisation (fgid_stdby_sync.cc) ---- */
/* The acknowledgement handlers of the write-ahead requests on the server. */
void fgid_stdby_set_ack_callbacks(fgid_driver_server_handle *h);
/* The whole allocator state to a registering standby on h; 0. */
int fgid_stdby_block_sync(fgid_driver_client_handle *h);
/* One client's fgids to the standby on h (nothing when it holds none). */
void fgid_driver_stdby_client_fgids_sync(fgid_driver_client_handle *h, fgid_alloc_client_t *client);
/* The standby manager (client 7 or 8) is gone: answers what waited for it. */
void fgid_stdby_sync_disconnected(uint32_t client);

/* The connection that asked for a logical router's change that waits for the
 * standby (answered there), and a connection gone. */
void fgid_stdby_lr_asked(uint32_t lr_id, fgid_client_handle *conn);
void fgid_stdby_conn_gone(fgid_client_handle *conn);
/* Frees the copies still kept for the standby on h (all when null): h is gone. */
void fgid_stdby_release_kept(fgid_driver_client_handle *h);
/* While a standby's bulk sync is not all acknowledged it is not told it is in sync. */
bool fgid_stdby_bulk_sync_pending(void);

/* ---- the standby manager (fgid_stdby.cc) ---- */
/* Reports (rack, client)'s revision record to the active manager (state 3 only). */
void fgid_ha_db_notify(uint32_t rack, uint32_t client);
/* For every rack: own idt and mgr_idt 0. */
void fgid_mgr_init_idts(void);

/* ---- client resync (fgid_resync.cc) ---- */
int fgid_client_resync_request2(uint32_t lr_client_id, uint64_t tran_id, uint32_t session, uint32_t type);
void fgid_resync_alloc_send_response(fgid_client_handle *h, uint32_t lr_client_id, uint64_t tran_id, uint32_t session,
                                     int result, uint32_t request_id);
/* 1 when no client is still resynchronising after a manager start. */
int fgid_is_client_resync_done(void);
void fgid_warn_clients_not_resynced(void);

/* ---- the loop's end (fgid_stop.cc) ---- */
/* Releases the manager's connections when the host destroys loop. */
void fgid_stop_with_loop(loopa_t *loop);
/* Forget the connections and the standby's copies, freeing nothing (tests
 * whose stubs are fakes start over). */
void fgid_stop_forget(void);
void fgid_stdby_sync_forget(void);
/* The connections accepted and not yet gone. */
void fgid_conn_track(fgid_client_handle *h, bool connected);
void fgid_driver_conn_track(fgid_driver_client_handle *h, bool connected);

FABRIC_C_END

#endif
