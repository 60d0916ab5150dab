/*
 * The driver's management client: one client of the management agent with
 * eleven callpoints (ten in node scope, where the parse-link callpoint is
 * not offered), registered once from the second start-up phase on the main
 * loop, and the routines their handlers share.
 *
 * Handlers run on the main loop, one at a time, and read the driver record
 * without locks. Each answers its request once, inside the call, and
 * returns 0: a get_next with one key (or none and next -1 at the end of a
 * list), a get_object with its leaves or "not found". A key path that does
 * not hold what a list needs (a missing row, a key of another kind, a
 * location text that does not parse) ends the list or finds nothing, with
 * a trace into "mgbl-error"; the driver goes on.
 *
 * The callpoints whose content is not served yet answer the end of every
 * list and "not found".
 */
#ifndef SFE_MGBL_H
#define SFE_MGBL_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <time.h>

#include "kolvane_info.h"
#include "kolvane_tags.h"
#include "obk.h"
#include "vardis.h"

FABRIC_C_BEGIN

/* The lists the frame walks, for every callpoint that has them: their
 * tags are one in all of them (sfe_mgbl.cc checks). */
#define SFE_MGBL_TAG_LOCATION KOLVANE_TAG_LINK_INFO_LOCATION /* card location list: location text */
#define SFE_MGBL_TAG_INSTANCE KOLVANE_TAG_INSTANCE           /* instance list: "0" .. "5" */
#define SFE_MGBL_TAG_LINK KOLVANE_TAG_RX_LINKS_LINK          /* link list: C_INT64 unit << 32 | link */
#define SFE_MGBL_TAG_RX_RANGE KOLVANE_TAG_RX_LINKS           /* RX link range list: two C_INT32 */
#define SFE_MGBL_TAG_TX_RANGE KOLVANE_TAG_TX_LINKS           /* TX link range list: two C_INT32 */
#define SFE_MGBL_TAG_HISTORY KOLVANE_TAG_HISTORY             /* link history list: C_INT32 index */
#define SFE_MGBL_TAG_PARSE_RANGE KOLVANE_TAG_RANGE           /* link range list of the parse-link callpoint */
#define SFE_MGBL_TAG_DETAIL KOLVANE_TAG_DETAIL               /* detail element of the link information */

#define SFE_MGBL_NODEID_STR_LEN 32
#define SFE_MGBL_LOC_LEN 64
#define SFE_MGBL_CMD_LEN 128
#define SFE_MGBL_CALLPOINTS 11

/* The platform data answers the frame asks, which tests vary. */
typedef struct sfe_mgbl_hal_s {
    int32_t (*is_kolvane_node_scope)(void); /* fabric_hal_is_kolvane_node_scope */
    int32_t (*is_system_wb_cluster)(void);  /* fabric_hal_is_system_wb_cluster */
} sfe_mgbl_hal_t;
FABRIC_API extern sfe_mgbl_hal_t sfe_mgbl_hal;
FABRIC_API extern const sfe_mgbl_hal_t sfe_mgbl_hal_default;

/* The library handle; null until registration, and again after it failed. */
FABRIC_API extern obk_handle_t *sfe_obk_handle;
/* The node id's text (empty when the node id was 0 at registration). */
FABRIC_API extern char nodeid_str[SFE_MGBL_NODEID_STR_LEN];

/* The last diagnostic-shell command run over management (unit -1: none). */
typedef struct sfe_diagcmd_data_s {
    int32_t unit;
    char cmd[SFE_MGBL_CMD_LEN];
    time_t exec_time; /* time of day, seconds */
} sfe_diagcmd_data_t;
FABRIC_API extern sfe_diagcmd_data_t diagcmd_data;

/*
 * Creates the client on loop and registers the callpoints. 0 when all are
 * registered (also when the final activation failed); 1 when the handle
 * was not created or a registration failed (the handle is then destroyed).
 */
FABRIC_API int32_t sfe_mgbl_init(loopa_t *loop);

/* The library's abc and error callbacks: they trace. */
FABRIC_API void sfe_obk_abc_cb(obk_handle_t *handle);
FABRIC_API void sfe_obk_error_cb(obk_handle_t *handle, uint64_t code);

/* Instance of an ASIC on its card: modulo 3 in a fabric-card chassis, 6 in a line-card chassis. */
FABRIC_API uint32_t sfe_mgbl_asic_inst_get(uint32_t instance);
/* The unit of an ASIC instance on a card slot: slot x N + instance modulo N. */
FABRIC_API uint32_t sfe_mgbl_unit_get(uint32_t slot, uint32_t instance);
/* Physical ASIC number of an instance on a physical slot; false when the platform has no base for the slot. */
FABRIC_API bool sfe_mgbl_phy_asic_num_get(uint32_t phy_slot, uint32_t instance, uint32_t *out);
/* False only for the command last run on the same unit within the last 2 seconds. */
FABRIC_API bool sfe_mgbl_need_exec_diagcmd(int32_t unit, const char *cmd);
/* "%4.2f" of the link's speed (thousandths) into text of size bytes. */
FABRIC_API void sfe_mgbl_fmt_thousandths(char *text, size_t size, const sfe_rx_link_t *link);

/* Every value reply of the callpoints: at most SFE_MGBL_MAX_REPLY_VALUES
 * values; a reply that would carry more ends the process with exit (1).
 * Returns the handler's result, 0. */
#define SFE_MGBL_MAX_REPLY_VALUES 255
FABRIC_API int sfe_mgbl_reply_values(vardis_trans_ctx_t *tctx, const vardis_tag_value_t *values, int count);

/* The handlers of the callpoints, in registration order (the three health
 * callpoints share one pair): sfe_mgbl_<name>_get_next and _get_object. */
#define SFE_MGBL_HANDLERS(name) \
    FABRIC_API int sfe_mgbl_##name##_get_next(vardis_trans_ctx_t *tctx, vardis_hkeypath_t *kp, int64_t next); \
    FABRIC_API int sfe_mgbl_##name##_get_object(vardis_trans_ctx_t *tctx, vardis_hkeypath_t *kp);
#define SFE_MGBL_CALLPOINT_NAMES(X) \
    X(driver) X(statistics) X(link_info) X(port_stats) X(parse_link) X(dump_file) X(registers) X(diagshell) X(health)
SFE_MGBL_CALLPOINT_NAMES(SFE_MGBL_HANDLERS)

/*
 * The card location list as the statistics, link information,
 * diagnostic-shell, dump-file and register lists give it
 * (per_card_in_node_scope 0: one entry, the node id, in node scope, the key
 * those callpoints are registered for there) or as the parse-link list does
 * (1: the cards in every scope); replies and returns 0.
 */
FABRIC_API int sfe_mgbl_location_get_next(vardis_trans_ctx_t *tctx, int64_t next, int per_card_in_node_scope);
/* The instance list: "0" .. "5". */
FABRIC_API int sfe_mgbl_instance_get_next(vardis_trans_ctx_t *tctx, int64_t next);

FABRIC_C_END

#endif
