/*
 * libmuldor: what the rack fabric database server and the aggregator share
 * to initialise, look up, convert, build and decode the fabric database
 * records of fsdb_db.h.
 *
 * Everything runs on the caller's event-loop thread and nothing locks. The
 * library allocates and frees no record and sends nothing: built messages go
 * to a sender callback of the caller and live in static storage of the
 * library until that callback returns, so builds must not nest. The one
 * piece of state is the router pointer given to fsdb_nexi_util_init.
 *
 * The library keeps no trace buffers; its diagnostics go to standard error.
 * Values taken from a message are checked against the record bounds before
 * they index anything; what lies outside is refused with the lookup's code.
 */
#ifndef FSDB_LIB_H
#define FSDB_LIB_H

#include <stdint.h>

#include "fabric_export.h"
#include "fsdb_db.h"
#include "loopa.h"

FABRIC_C_BEGIN

/* Message records of the codec library (sorrin/sorrin.gensc.h). */
typedef struct gensc_fsdb_asic_identity gensc_fsdb_asic_identity;
typedef struct gensc_fsdb_link_identity gensc_fsdb_link_identity;
typedef struct gensc_fsdb_link_state_info gensc_fsdb_link_state_info;
typedef struct gensc_s1_link_reach_mask gensc_s1_link_reach_mask;
typedef struct gensc_fsdb_topo_update gensc_fsdb_topo_update;
typedef struct gensc_fsdb_topo_update_response_info gensc_fsdb_topo_update_response_info;
typedef struct gensc_fsdb_set_asic_admin_state gensc_fsdb_set_asic_admin_state;
typedef struct gensc_fsdb_set_asic_admin_state_response gensc_fsdb_set_asic_admin_state_response;
typedef struct gensc_fsdb_set_card_admin_state gensc_fsdb_set_card_admin_state;
typedef struct gensc_fsdb_set_card_admin_state_response gensc_fsdb_set_card_admin_state_response;
typedef struct gensc_fsdb_set_cxp_admin_state gensc_fsdb_set_cxp_admin_state;
typedef struct gensc_fsdb_set_cxp_admin_state_response gensc_fsdb_set_cxp_admin_state_response;
typedef struct gensc_fsdb_set_ucmc_ratio_response gensc_fsdb_set_ucmc_ratio_response;
typedef struct gensc_fsdb_get_asic_oper_state gensc_fsdb_get_asic_oper_state;
typedef struct gensc_fsdb_asic_oper_state gensc_fsdb_asic_oper_state;
typedef struct gensc_fsdb_get_asic_oper_state_response gensc_fsdb_get_asic_oper_state_response;

/* ------------------------------------------------------------------------
 * Set-up, lookups and identifier conversion
 * ------------------------------------------------------------------------ */

/* Stores the process's router record as the library's router pointer; returns it. */
FABRIC_API fsdb_router_db *fsdb_nexi_util_init(fsdb_router_db *router);
/* Initialises a zero-filled rack record for rack number rack_num. It writes
 * only what differs from zero, so the pages of cards and ASICs not yet seen
 * stay untouched (and take no memory). */
FABRIC_API void fsdb_rack_init(uint32_t rack_num, fsdb_rack_db *rack);
/* An ASIC's links when the ASIC first appears: this_link.phy_link_num the
 * array index in both directions. */
FABRIC_API void fsdb_asic_links_init(fsdb_asic_db *asic);
/* ASIC type of a database card type (6 none). */
FABRIC_API uint32_t fsdb_get_asic_type(uint32_t card_type);
/* 1 when cards of that type sit in a fabric-card chassis rack, else 0. */
FABRIC_API uint32_t fsdb_get_rack_type(uint32_t card_type);

/* Lookups: 0 when found, else the lookup's own code whatever level failed.
 * Every out argument may be null and is written only on success. */
FABRIC_API uint32_t fsdb_is_this_rack_valid(uint32_t rack, fsdb_rack_db **rack_out);
FABRIC_API uint32_t fsdb_is_this_slot_valid(uint32_t rack, uint32_t slot, fsdb_rack_db **rack_out,
                                            fsdb_card_db **card_out);
FABRIC_API uint32_t fsdb_is_this_asic_valid(uint32_t rack, uint32_t slot, uint32_t asic, fsdb_rack_db **rack_out,
                                            fsdb_card_db **card_out, fsdb_asic_db **asic_out);
FABRIC_API uint32_t fsdb_is_this_link_valid(uint32_t rack, uint32_t slot, uint32_t asic, uint32_t link,
                                            fsdb_rack_db **rack_out, fsdb_card_db **card_out, fsdb_asic_db **asic_out);
FABRIC_API uint32_t fsdb_is_this_cxp_valid(uint32_t rack, uint32_t slot, uint32_t cxp, fsdb_rack_db **rack_out,
                                           fsdb_card_db **card_out, fsdb_cxp_db **cxp_out);
FABRIC_API uint32_t fsdb_get_actual_asic(const fsdb_asic_id *id, fsdb_asic_db **asic_out);
/* Receive array when link_type is 2, transmit array for any other type. */
FABRIC_API uint32_t fsdb_get_actual_link(const fsdb_link_id *id, fsdb_asic_db **asic_out, fsdb_card_db **card_out,
                                         fsdb_link_db **link_out);

/* Record to message sets every field it carries; message to record copies
 * present or not. The CXP and CDR fields travel packed in cxp_cdr_info. */
FABRIC_API void fsdb_nexi_set_asic_id(gensc_fsdb_asic_identity *msg, const fsdb_asic_id *id);
FABRIC_API void fsdb_nexi_get_asic_id(fsdb_asic_id *id, const gensc_fsdb_asic_identity *msg);
FABRIC_API void fsdb_nexi_set_link_id(gensc_fsdb_link_identity *msg, const fsdb_link_id *id);
FABRIC_API void fsdb_nexi_get_link_id(fsdb_link_id *id, const gensc_fsdb_link_identity *msg);
FABRIC_API void fsdb_nexi_set_s1_link_reach_mask(gensc_s1_link_reach_mask *msg, uint64_t mask0, uint64_t mask1,
                                                 uint64_t mask2, uint32_t fabid);
FABRIC_API void fsdb_nexi_get_s1_link_reach_mask(fsdb_reach_mask *mask, const gensc_s1_link_reach_mask *msg);
/* States, fia_isolation and both identities; valid, plane_num and history untouched. */
FABRIC_API void fsdb_get_link_info_from_resp(fsdb_link_db *link, const gensc_fsdb_link_state_info *msg);

/* ------------------------------------------------------------------------
 * Pending state, state setters, history, comparisons
 * ------------------------------------------------------------------------ */

/* Link identities name existing records; one that lies outside the records
 * (rack without record, slot, ASIC or link number out of range) changes
 * nothing and is reported on standard error. */
FABRIC_API void fsdb_set_link_admin_pending(fsdb_link_id link);
FABRIC_API void fsdb_clear_link_admin_pending(fsdb_link_id link);
FABRIC_API void fsdb_set_link_error_pending(fsdb_link_id link);
FABRIC_API void fsdb_clear_link_error_pending(fsdb_link_id link);
FABRIC_API void fsdb_clear_link_error_pending_with_link_num(fsdb_asic_db *asic, uint32_t link_num);
FABRIC_API void fsdb_set_ext_tx_link_op_state_map(fsdb_link_id link);
FABRIC_API void fsdb_clear_ext_tx_link_op_state_map(fsdb_link_id link);
FABRIC_API void fsdb_set_ext_rx_link_op_state_map(fsdb_link_id link);
FABRIC_API void fsdb_clear_ext_rx_link_op_state_map(fsdb_link_id link);
/* In own rack's peer record of the far end's rack; nothing when there is none. */
FABRIC_API void fsdb_set_peer_ext_tx_link_op_state_map(uint32_t own_rack, fsdb_link_id far_end);
FABRIC_API void fsdb_clear_peer_ext_tx_link_op_state_map(uint32_t own_rack, fsdb_link_id far_end);
FABRIC_API void fsdb_set_peer_ext_rx_link_op_state_map(uint32_t own_rack, fsdb_link_id far_end);
FABRIC_API void fsdb_clear_peer_ext_rx_link_op_state_map(uint32_t own_rack, fsdb_link_id far_end);

FABRIC_API void fsdb_set_admin_pending(fsdb_card_db *card);
FABRIC_API void fsdb_set_error_pending(fsdb_card_db *card);
FABRIC_API void fsdb_set_agg_bport_update_pending(fsdb_card_db *card);
FABRIC_API void fsdb_clear_plane_admin_pending(uint32_t rack, uint32_t plane);

/* Appends one entry (flags FSDB_HISTORY_*); flags 0 or a null ring: nothing. */
FABRIC_API void fsdb_add_history(fsdb_history *ring, uint8_t flags, uint32_t admin, uint32_t oper, uint32_t error);
/* The setters store and record history only when the value changes; 0. */
FABRIC_API int32_t fsdb_set_asic_admin_state(fsdb_asic_db *asic, uint32_t admin_state);
FABRIC_API int32_t fsdb_set_asic_oper_state(fsdb_asic_db *asic, uint32_t oper_state, fsdb_card_db *card);
FABRIC_API int32_t fsdb_set_link_admin_state(fsdb_link_db *link, uint32_t admin_state, uint8_t record_history);
FABRIC_API void fsdb_set_link_oper_error_state(fsdb_link_db *link, uint32_t link_num, fsdb_asic_db *asic,
                                               uint32_t oper_state, uint32_t error_state);

/* 0 or an FSDB_CMP_* code. */
FABRIC_API uint32_t fsdb_is_compare_link_info(const fsdb_link_db *received, const fsdb_link_db *stored);
/* FSDB_LINK_LEAVES_ERROR_RECOVERY or 0. */
FABRIC_API uint32_t fsdb_is_link_error_recovery(const fsdb_link_db *stored, const fsdb_link_db *updated);

/* ------------------------------------------------------------------------
 * Timers: a timer descriptor on the host's event loop
 * ------------------------------------------------------------------------ */

/* Creates a disarmed timer whose expiries call cb on the loop's thread; the
 * callback consumes the expiry. 0, or the system error number with *fd_out -1. */
FABRIC_API int32_t fsdblib_timer_create(loopa_t *loop, loopa_fd_cb_t cb, int32_t *fd_out);
/* First expiry after ms, then every ms when periodic; 0 ms disarms. 0, or -1. */
FABRIC_API int32_t fsdblib_timer_start(int32_t fd, uint32_t ms, uint8_t periodic);

/* ------------------------------------------------------------------------
 * Topology and state messages
 * ------------------------------------------------------------------------ */

/* A decoded card state. */
typedef struct fsdb_card_state_info {
    uint32_t rack_num;
    uint32_t slot_num;
    uint32_t card_type;
    uint32_t admin_state;
    uint32_t plane_admin_flag; /* bit per plane administratively shut */
    uint32_t plane_num;
    uint32_t asic_admin_flag; /* bit per ASIC administratively down */
    uint64_t cxp_admin_flag;  /* bit per CXP */
    uint32_t num_asics;
    uint32_t num_links;
    uint8_t ppu_flag;
    uint8_t ppu_in_progress;
    uint32_t ppu_state;
    uint32_t asic_oper_state[FSDB_MAX_ASICS]; /* by ASIC number */
    uint32_t uc_plane_state[FSDB_MAX_ASICS];  /* fabric-card types only, when present */
    uint32_t mc_plane_state[FSDB_MAX_ASICS];
    uint32_t plane_mode;
    uint32_t pd_card_type;
    uint32_t major_hw_version;
    uint32_t minor_hw_version;
    uint32_t npu_power_mode;
    uint8_t plane_mode_pending;
    uint32_t plane_mode_map; /* plane p in bits 4p..4p+3 */
    uint32_t num_planes;     /* card types 26 and 27 only */
    uint32_t master_dev;     /* only when present */
    uint8_t is_time_synced;  /* only when present */
} fsdb_card_state_info;

/* Sender of fsdb_card_update_request: owner is the asic_owner entry the
 * message is meant for in mode 1, null otherwise. The message is valid only
 * until the sender returns. */
typedef int32_t (*fsdb_card_update_sender_t)(void *owner, uint32_t slot_num, uint32_t num_pairs,
                                             gensc_fsdb_topo_update *msg, void *user, uint32_t with_status);

/* Modes: 1 rack server to its drivers (one message per owner), 2 aggregator
 * to rack servers, 3 rack server to the aggregator, 4 aggregator to its
 * standby (every valid link). 0 when every sender call returned 0 (or none
 * was made), else the first non-zero sender result. */
FABRIC_API int32_t fsdb_card_update_request(uint32_t rack_num, fsdb_card_db *card, uint8_t with_card_state,
                                            fsdb_card_update_sender_t sender, uint32_t mode, void *user,
                                            uint32_t with_status, uint32_t status);

/* Callbacks of fsdb_decode_topo_update; a non-zero result counts a failure. */
typedef int32_t (*fsdb_topo_card_cb_t)(fsdb_card_state_info *state, void *user, uint8_t flag, void *unused);
typedef int32_t (*fsdb_topo_link_cb_t)(fsdb_link_db *link, uint32_t link_type, void *user, uint8_t flag);
/* Callbacks of fsdb_decode_topo_update_response; the card callback stores
 * the card record it matched into *card_out. */
typedef int32_t (*fsdb_topo_rsp_card_cb_t)(fsdb_card_state_info *state, fsdb_card_db **card_out, uint8_t unused,
                                           void *user);
typedef int32_t (*fsdb_topo_rsp_link_cb_t)(fsdb_link_db *link, uint32_t link_type, fsdb_card_db **card_out);

/* The card callback's result (or the code that refused the card state), 0
 * without a card state. */
FABRIC_API int32_t fsdb_decode_topo_update(const gensc_fsdb_topo_update *msg, fsdb_topo_card_cb_t card_cb,
                                           fsdb_topo_link_cb_t link_cb, uint32_t *failures, uint32_t *status,
                                           void *user, uint8_t flag);
/* 0, fsdb_err_decode_missing or fsdb_err_decode_status. */
FABRIC_API int32_t fsdb_decode_topo_update_response(const gensc_fsdb_topo_update_response_info *msg,
                                                    fsdb_topo_rsp_card_cb_t card_cb, fsdb_topo_rsp_link_cb_t link_cb,
                                                    uint32_t *status, uint32_t *invalid_pairs, uint32_t *failures,
                                                    fsdb_card_db **card_out, void *user);

/* Answers to requests. status is in/out: a present status is copied into it,
 * then a non-zero value gives fsdb_err_decode_status; a missing mandatory
 * field gives fsdb_err_decode_missing; otherwise the callback runs and 0. */
typedef void (*fsdb_asic_admin_rsp_cb_t)(const fsdb_asic_id *id, uint32_t admin_state);
typedef void (*fsdb_card_admin_rsp_cb_t)(uint32_t rack_type, uint32_t rack_num, uint32_t slot_num,
                                         uint32_t admin_state);
typedef void (*fsdb_cxp_admin_rsp_cb_t)(uint32_t rack_num, uint32_t slot_num, uint32_t cxp_id, uint32_t admin_state);
typedef void (*fsdb_ucmc_ratio_rsp_cb_t)(void *user, uint32_t ucmc_ratio);
typedef int32_t (*fsdb_asic_oper_state_cb_t)(const fsdb_asic_id *id, uint32_t admin_state, uint32_t oper_state);

FABRIC_API int32_t fsdb_decode_asic_admin_response(const gensc_fsdb_set_asic_admin_state_response *msg,
                                                   uint32_t *status, fsdb_asic_admin_rsp_cb_t cb);
FABRIC_API int32_t fsdb_decode_card_admin_response(const gensc_fsdb_set_card_admin_state_response *msg,
                                                   uint32_t *status, fsdb_card_admin_rsp_cb_t cb);
FABRIC_API int32_t fsdb_decode_cxp_admin_response(const gensc_fsdb_set_cxp_admin_state_response *msg, uint32_t *status,
                                                  fsdb_cxp_admin_rsp_cb_t cb);
FABRIC_API int32_t fsdb_decode_ucmc_ratio_response(const gensc_fsdb_set_ucmc_ratio_response *msg, uint32_t *status,
                                                   fsdb_ucmc_ratio_rsp_cb_t cb, void *user);
FABRIC_API int32_t fsdb_decode_asic_oper_responses(const gensc_fsdb_get_asic_oper_state_response *msg, uint32_t *status,
                                                   fsdb_asic_oper_state_cb_t cb);
/* The callback's result, or 0 when the entry lacks a mandatory field. */
FABRIC_API int32_t fsdb_process_asic_oper_state_info(const gensc_fsdb_asic_oper_state *entry,
                                                     fsdb_asic_oper_state_cb_t cb);

/* Request builders; each returns 0. */
typedef int32_t (*fsdb_asic_state_req_sender_t)(uint32_t slot_num, uint32_t num_ids,
                                                gensc_fsdb_get_asic_oper_state *msg, void *owner);
typedef int32_t (*fsdb_asic_admin_req_sender_t)(void *user, uint32_t slot_num, uint32_t asic_instance,
                                                gensc_fsdb_set_asic_admin_state *msg);
typedef int32_t (*fsdb_card_admin_req_sender_t)(void *user, uint32_t slot_num, gensc_fsdb_set_card_admin_state *msg);
typedef int32_t (*fsdb_cxp_admin_req_sender_t)(void *user, uint32_t slot_num, gensc_fsdb_set_cxp_admin_state *msg);
typedef void (*fsdb_asic_admin_receive_cb_t)(uint32_t slot_num, uint32_t asic_instance, uint32_t admin_state);

FABRIC_API int32_t fsdb_send_get_asic_state_request(fsdb_card_db *card, fsdb_asic_state_req_sender_t sender);
FABRIC_API int32_t fsdb_send_asic_admin_state_request(void *user, fsdb_asic_db *asic, uint32_t admin_state,
                                                      fsdb_asic_admin_req_sender_t sender);
FABRIC_API int32_t fsdb_send_card_admin_state_request(void *user, uint32_t rack_type, uint32_t rack_num,
                                                      uint32_t slot_num, uint32_t admin_state,
                                                      fsdb_card_admin_req_sender_t sender);
FABRIC_API int32_t fsdb_send_cxp_admin_state_request(void *user, uint32_t rack_type, uint32_t rack_num,
                                                     uint32_t slot_num, uint32_t cxp_id, uint32_t admin_state,
                                                     fsdb_cxp_admin_req_sender_t sender);
FABRIC_API int32_t fsdb_asic_admin_state_receive(const gensc_fsdb_set_asic_admin_state *msg,
                                                 fsdb_asic_admin_receive_cb_t cb);

/* 1 when seq equals the card's drv_topo_seq (driver flag set) or
 * agg_topo_seq (flag clear); 0 otherwise, and for a message that names no
 * card of the database. */
FABRIC_API int32_t fsdb_is_topo_update_valid(const gensc_fsdb_topo_update *msg, uint8_t driver, uint32_t seq);
FABRIC_API int32_t fsdb_is_topo_update_response_info_valid(const gensc_fsdb_topo_update_response_info *msg,
                                                           uint8_t driver, uint32_t seq);
/* ORs into bitmap bit n for every receive link below num_links whose far end is known. */
FABRIC_API void fsdb_get_nei_status(const fsdb_asic_db *asic, uint64_t bitmap[4]);
/* Hex dump to standard error. */
FABRIC_API void print_memory(const void *bytes, uint32_t length);

FABRIC_C_END

#endif
