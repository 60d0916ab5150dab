/*
 * The manager's management data: its registration with the management
 * agent, the statistics, operational and driver-information trees, the
 * hardware queries answered by the drivers, and the debug commands. Every
 * callback runs on the manager's event loop and reads the allocator and
 * programming records as they are; nothing here changes them.
 *
 * Leaves and lists are known by the tags of the management schema
 * (schema/fgid.schema); key rows are checked against the
 * kinds that schema gives them, and a row of another kind, or a key out of
 * the tables' range, answers the end of the list or not found.
 */
#ifndef FGID_MGBL_H
#define FGID_MGBL_H

#include <stdint.h>

#include "fgid_prog.h"
#include "fgid_tags.h"
#include "obk.h"
#include "vardis.h"
#include "wardo.h"

#define FGID_MGBL_ASICS 36      /* ASIC texts of a bitmap answer */
#define FGID_MGBL_ASIC_TEXT 240 /* characters of one */
#define FGID_MGBL_REPORT 2048   /* characters of an error-check report */
#define FGID_MGBL_CHUNK 8192u   /* fgids of one error-check request */
#define FGID_MGBL_ERR_ENTRIES 9 /* drivers one error check asks */
#define FGID_MGBL_ERR_LISTED 10 /* differing fgids kept per driver */
#define FGID_MGBL_NODE_NAME 32
/* How long a query waits for its drivers before the agent hears an error:
 * well inside the agent's own limit for a client's answer (10 s). */
#define FGID_MGBL_QUERY_LIMIT_MS 5000

FABRIC_C_BEGIN

extern obk_handle_t *fgid_obk_handle;
extern uint32_t fgid_mgbl_session_id;

/* ---- registration and configuration (fgid_mgbl.cc) ---- */
int fgid_mgbl_config_read_cb(int subsock, int datasock, void *opaque, uint32_t ns, int subid);
int update_fgid_resource_config(int sock);
void fgid_mgbl_abc_cb(obk_handle_t *handle);
void fgid_mgbl_error_cb(obk_handle_t *handle, uint64_t code);
void fgid_mgbl_oper_shutdown_cb(void);
int get_next_fgid_statistics(vardis_trans_ctx_t *tctx, vardis_hkeypath_t *kp, int64_t next);
int get_object_fgid_statistics(vardis_trans_ctx_t *tctx, vardis_hkeypath_t *kp);

/* ---- the operational tree (fgid_mgbl_oper.cc) ---- */
int get_next_fgid(vardis_trans_ctx_t *tctx, vardis_hkeypath_t *kp, int64_t next);
int get_object_fgid(vardis_trans_ctx_t *tctx, vardis_hkeypath_t *kp);
fgid_alloc_client_t *get_fgid_client_node(const char *lr_name, const char *client_name);
bool is_fgid_in_use(uint32_t fgid);
uint32_t get_total_asso_fabricq_ids(uint32_t fgid);
int get_fgid_asso_client_info(uint32_t fgid, char *text);
bool fgid_mgbl_client_owns_fgid(const fgid_alloc_client_t *client, uint32_t fgid);
/* The 64-digit binary text of a word (65 characters). */
void fgid_mgbl_bin_text(uint64_t value, char *text);
/* A rack's main and extension words as one 128-bit destination value, the way the
   drivers lay them into their tables: the extension continues at bit 48. */
void fgid_mgbl_join_rack_bitmap(uint64_t main, uint64_t ext, uint64_t *lo, uint64_t *hi);

/* ---- hardware queries (fgid_mgbl_hw.cc) ---- */
int get_next_fgid_drvr_info(vardis_trans_ctx_t *tctx, vardis_hkeypath_t *kp, int64_t next);
int get_object_fgid_drvr_info(vardis_trans_ctx_t *tctx, vardis_hkeypath_t *kp);
/* get_object of a rack entry of an error check (from get_object_fgid). */
int fgid_mgbl_prog_err_rack_object(vardis_trans_ctx_t *tctx, vardis_hkeypath_t *kp);
int get_next_fgid_prog_err_rack(vardis_trans_ctx_t *tctx, int64_t next);
void fgid_driver_mgbl_bitmap_response_cb(fgid_driver_client_handle *conn, gensc_fgid_driver_mgbl_bitmap_response *resp,
                                         bool last, int status, uint64_t cookie);
void fgid_driver_mgbl_prog_err_list_response_cb(fgid_driver_client_handle *conn,
                                                gensc_fgid_driver_prog_err_list_response *resp, bool last, int status,
                                                uint64_t cookie);
/* Expected bitmap and extension word of (rack, fgid) as the drivers hold them. */
void fgid_mgbl_expected_bitmap(uint32_t rack, uint32_t fgid, uint64_t *bitmap, uint64_t *ext);
/* The tick: queries past their time limit answer the agent with an error. */
void fgid_mgbl_query_timer_process(void);
/* A driver connection is gone: what its queries wait for will not come. */
void fgid_mgbl_driver_gone(fgid_driver_client_handle *conn);
/* Queries in flight (bitmap and error check), and dropping them all. */
uint32_t fgid_mgbl_queries_pending(void);
void fgid_mgbl_queries_release(void);

/* ---- debug commands (fgid_wardo.cc): seven commands, then empty rows ---- */
extern const wardo_cmd_t fgid_cmd[10];

FABRIC_C_END

#ifdef __cplusplus
#include <string>

#include "vardis_leaves.hpp"

/* ---- key rows (fgid_mgbl.cc) ---- */
/* The first existing logical router of that name; null when none. */
fgid_alloc_lr_t *fgid_mgbl_lr_named(const std::string &name);
/* The keys of the nearest entry of the list tag in the path: the row
 * below the list's tag; null when the path has none. */
const vardis_value_t *fgid_mgbl_keys_of(const vardis_hkeypath_t *kp, uint32_t tag);
/* Key k of a row as its schema kind: false (and a trace) for another kind. */
bool fgid_mgbl_key_int32(const vardis_value_t *row, int k, int32_t *out);
bool fgid_mgbl_key_uint32(const vardis_value_t *row, int k, uint32_t *out);
bool fgid_mgbl_key_text(const vardis_value_t *row, int k, std::string *out);
/* The list tag of a get_next (row 0) or of a get_object (row 1); 0 when the row is no element. */
uint32_t fgid_mgbl_list_tag(const vardis_hkeypath_t *kp, int row);

/* Replies, traced when the agent refuses them. */
void fgid_mgbl_reply_end(vardis_trans_ctx_t *tctx);
void fgid_mgbl_reply_key(vardis_trans_ctx_t *tctx, const vardis_value_t *keys, int n, int64_t next);
/* The leaves of an entry, or not found when there are none. */
void fgid_mgbl_reply_values(vardis_trans_ctx_t *tctx, const vardis::Leaves &tv);

/* Key values (texts stay the caller's). */
vardis_value_t fgid_key_i32(int32_t v);
vardis_value_t fgid_key_u32(uint32_t v);
vardis_value_t fgid_key_text(const char *s);
#endif

#endif
