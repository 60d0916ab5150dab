/*
 * The fabric database aggregator (libtoskar): what its host process calls,
 * the records it exports, and its system-log catalogue.
 *
 * The host hands over its event loop and its hooks (fsdbagg_common_init_ptr),
 * calls the main entry once, starts the node-manager client
 * (fsdbagg_nm_reset), and writes the HA role into the router record whose
 * address fsdbagg_get_lib_globals_func gives: ha_role (1 active, 2 standby,
 * 3 unset) with the previous one in old_ha_role, role_established,
 * role_active, and pm_connected while it has a process role to give. When it
 * establishes or changes the role after the node manager's values have
 * arrived (ip_known and nodeid_known set) it runs fsdbagg_service_activate
 * itself; before that the node-manager client does.
 *
 * Every entry and callback runs on the host's event loop; the aggregator
 * starts no thread here. Hooks may be null and are tested before each call.
 * Results are 0 or one of the aggregator's codes (DESIGN.md).
 */
#ifndef FSDBAGG_H
#define FSDBAGG_H

#include <stdint.h>

#include "fabric_export.h"
#include "fsdb_db.h"
#include "loopa.h"
#include "zeb_errmsg.h"

FABRIC_C_BEGIN

#define FSDBAGG_MAX_CLIENTS 255u     /* rack-server client entries */
#define FSDBAGG_STANDBY_RACK 0xffffu /* the rack number the standby aggregator registers with */
#define FSDBAGG_PLANE_INSTANCES 8u   /* instance pairs of a plane */
#define FSDBAGG_PAIR_FREE 0xffu      /* a free instance pair member */

/* Plane modes of a plane configuration record. */
#define FSDBAGG_PLANE_MODE_SC 1u   /* single chassis */
#define FSDBAGG_PLANE_MODE_B2B 2u  /* back-to-back */
#define FSDBAGG_PLANE_MODE_MC 3u   /* multi-chassis instances */
#define FSDBAGG_PLANE_MODE_FOLD 4u /* folded chassis */

/* ---- the admin configuration store, by rack and slot ---- */

/* Wanted admin states of one ASIC: link k in bits 2k and 2k+1 of the map. */
typedef struct fsdbagg_asic_admin_cfg {
    uint64_t link_admin[FSDB_MAX_LINKS * 2 / 64];
    uint32_t asic_admin;
} fsdbagg_asic_admin_cfg;

typedef struct fsdbagg_slot_admin_cfg {
    fsdbagg_asic_admin_cfg asic[FSDB_MAX_ASICS];
    uint64_t cxp_admin; /* bit i: CXP i shut */
    uint32_t card_admin;
} fsdbagg_slot_admin_cfg;

/* Zeroed by the main entry; configured states of racks and cards that may
 * be absent, applied when they are added. */
FABRIC_API extern fsdbagg_slot_admin_cfg fsdbagg_admin_config[FSDB_MAX_RACK_NUM + 1][FSDB_MAX_SLOTS];

/* ---- plane configuration, one record per plane ---- */

typedef struct fsdbagg_plane_pair {
    uint8_t rack;
    uint8_t slot; /* logical fabric-card slot */
} fsdbagg_plane_pair;

typedef struct fsdbagg_plane_cfg {
    uint8_t spare;
    uint8_t folded;
    uint32_t mode; /* FSDBAGG_PLANE_MODE_* */
    uint8_t num_instances;
    fsdbagg_plane_pair pair[FSDBAGG_PLANE_INSTANCES]; /* by instance id; FSDBAGG_PAIR_FREE when free */
} fsdbagg_plane_cfg;

FABRIC_API extern fsdbagg_plane_cfg fsdbagg_plane_config[FSDB_MAX_PLANES];

/* ---- rack-server clients ---- */

struct fsdbagg_client_handle;

typedef struct fsdbagg_client_entry {
    uint8_t in_use;
    uint32_t index;
    struct fsdbagg_client_handle *handle;
    fsdb_rack_db *rack;
    uint32_t rack_num; /* FSDBAGG_STANDBY_RACK for the standby aggregator */
    uint32_t rack_type;
    uint8_t registered;
    uint8_t stby_sync_done;
    uint32_t drvr_version;
    uint8_t fabid_pending; /* the valid fabric ids are due to it until it echoes them */
    uint8_t ucmc_pending;  /* the UC/MC ratio: 1 due, 2 asked, 0 it holds it */
} fsdbagg_client_entry;

FABRIC_API extern fsdbagg_client_entry fsdbagg_client_db[FSDBAGG_MAX_CLIENTS];

/* This node, from the node manager. */
FABRIC_API extern uint32_t fsdbagg_my_rack_type; /* platform-independent rack type */
FABRIC_API extern uint32_t fsdbagg_my_rack_num;

/* The fault manager's subsystem id of the aggregator's faults (6), and this
 * node's location as the fault manager knows it (its registration writes it). */
FABRIC_API extern uint32_t subsystem_id;
FABRIC_API extern char my_location[32];

/* ---- host contract ---- */

typedef void (*fsdbagg_stdby_ha_ready_fn_t)(void *handle, void *msg);
typedef void (*fsdbagg_standby_mgbl_stop_service_fn_t)(void);
typedef int (*fsdbagg_notify_plane_state_change_fn_t)(uint32_t state, uint32_t plane, uint32_t state2, uint32_t plane2);
typedef int (*fsdbagg_ppu_fra_init_fn_t)(loopa_t *loop);
typedef int (*fsdbagg_notify_bundle_state_change_fn_t)(uint32_t rack_nodeid, uint32_t slot_nodeid, uint32_t bport,
                                                       uint32_t oper_state, uint32_t plane);
typedef int (*fsdbagg_notify_bundle_downed_link_change_fn_t)(uint32_t rack_nodeid, uint32_t slot_nodeid, uint32_t bport,
                                                             uint32_t oper_state, uint32_t plane, uint32_t down_links);
typedef void (*fsdbagg_ppu_abandon_fn_t)(uint32_t failed); /* 0: stopped by the operator */
typedef int (*fsdbagg_proc_ppu_cmd_fn_t)(uint32_t force);  /* 1: forced start */
/* Tuple store of the host: 0, or an error text written into err[err_len]. */
typedef int (*fsdbagg_update_tuple_fn_t)(const char *key, uint32_t key_len, const char *value, uint32_t value_len,
                                         char *err, uint32_t err_len);
typedef int (*fsdbagg_delete_tuple_fn_t)(const char *key, uint32_t key_len, char *err, uint32_t err_len);
typedef int (*fsdbagg_read_tuple_fn_t)(const char *key, uint32_t key_len, char *value, uint32_t value_len, char *err,
                                       uint32_t err_len);

/* Stores the loop and the hooks; called before the main entry. */
FABRIC_API void fsdbagg_common_init_ptr(loopa_t *loop, fsdbagg_stdby_ha_ready_fn_t stdby_ha_ready,
                                        fsdbagg_standby_mgbl_stop_service_fn_t standby_mgbl_stop_service,
                                        fsdbagg_notify_plane_state_change_fn_t notify_plane_state_change,
                                        fsdbagg_ppu_fra_init_fn_t ppu_fra_init,
                                        fsdbagg_notify_bundle_state_change_fn_t notify_bundle_state_change,
                                        fsdbagg_notify_bundle_downed_link_change_fn_t notify_bundle_downed_link_change,
                                        fsdbagg_ppu_abandon_fn_t ppu_abandon, fsdbagg_proc_ppu_cmd_fn_t proc_ppu_cmd,
                                        fsdbagg_update_tuple_fn_t update_tuple, fsdbagg_delete_tuple_fn_t delete_tuple,
                                        fsdbagg_read_tuple_fn_t read_tuple);
/* Trace buffers, record defaults, the supervision tick and the card-manager
 * client: 0, or the code of the step that failed (INIT_FAILURE raised). */
FABRIC_API int fsdbagg_common_main(int argc, char **argv);
/* Writes, where not null, the addresses of the router record, this node's
 * rack number and its rack type; 0. */
FABRIC_API int fsdbagg_get_lib_globals_func(fsdb_router_db **router, uint32_t **rack_num, uint32_t **rack_type);
/* (Re)starts the node-manager client: 0, 50 (no handle) or 51 (connect failed). */
FABRIC_API int fsdbagg_nm_reset(void);
/* Activates the services for the role in the router record. */
FABRIC_API int fsdbagg_service_activate(void);
/* One supervision pass over t ms: 0, 53 (a connection is missing) or 54 (a
 * rack has no rack server); the tick calls it every 8500 ms. */
FABRIC_API int fsdbagg_process_timeout(uint32_t elapsed_ms);

/* ---- the system-log catalogue (facility "FSDB_AGG") ---- */
ZEB_MSG_REC_DECLARE(fsdb_agg, bundle_state_change);
ZEB_MSG_REC_DECLARE(fsdb_agg, cm_init_failure);
ZEB_MSG_REC_DECLARE(fsdb_agg, fabric_mode_change);
ZEB_MSG_REC_DECLARE(fsdb_agg, fra_init_failure);
ZEB_MSG_REC_DECLARE(fsdb_agg, init_failure);
ZEB_MSG_REC_DECLARE(fsdb_agg, missing_plane_config);
ZEB_MSG_REC_DECLARE(fsdb_agg, nm_init_failure);
ZEB_MSG_REC_DECLARE(fsdb_agg, plane_updown);
ZEB_MSG_REC_DECLARE(fsdb_agg, pm_init_failure);
ZEB_MSG_REC_DECLARE(fsdb_agg, ppu_end);
ZEB_MSG_REC_DECLARE(fsdb_agg, ppu_failure);
ZEB_MSG_REC_DECLARE(fsdb_agg, ppu_not_required);
ZEB_MSG_REC_DECLARE(fsdb_agg, ppu_start);
ZEB_MSG_REC_DECLARE(fsdb_agg, ppu_try_later);
ZEB_MSG_REC_DECLARE(fsdb_agg, wardo_init_failure);
ZEB_MSG_REC_DECLARE(fsdb_agg, server_init_failure);
ZEB_MSG_REC_DECLARE(fsdb_agg, standby_dis_failure);
ZEB_MSG_REC_DECLARE(fsdb_agg, standby_init_failure);

FABRIC_C_END

#endif
