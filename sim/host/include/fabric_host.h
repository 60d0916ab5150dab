/*
 * fabric_host: the host process of a service library (the fgid manager, the
 * fabric database aggregator, and the rack server's stand-in).
 *
 *   fabric_host --service fgid|fsdbagg|fsdb --lib <lib.so> [--dep <lib.so>]...
 *               [--node <node>] [--role active|standby|none] [--name <name>]
 *               [--router <file>]
 *
 * In this order it
 *   1. sets $FABRIC_NODE from --node (default: $FABRIC_NODE) and
 *      $FABRIC_ROUTER from --router, and checks the node in the description;
 *   2. creates its event loop "<name>-loopa" and the process's control
 *      channel, fabric_path("/run/fabric/<node>-<name>.ctl") ("0/RP0" gives
 *      "0_RP0");
 *   3. loads each --dep library, in the order given, with global scope (a
 *      library after those it binds to), then the service library;
 *   4. calls the service's init entry with the loop and the host's hooks,
 *      its main entry, its node-manager entry, and sets the HA role
 *      (--role; default the node's role in the description; none leaves it
 *      unset until a "role" command);
 *   5. runs the loop until SIGTERM or SIGINT (or a "stop" command) destroys it.
 * The process's platform stand-ins (loop, timers, traces, node and card
 * managers, transport, ...) are needed libraries of fabric_host, so the
 * service libraries find them by name.
 *
 * Exit status: 0 after the loop ended (or --help); 2 bad options or node; 3 a
 * library or entry could not be loaded (when a name does not bind, the
 * libraries the service binds by name that were not given are named); 4 an
 * entry returned non-zero (its code is printed). The process's trace buffers
 * are under its program's name, fabric_host[<pid>].
 *
 * Control channel commands, besides those of the stand-ins:
 *   role <active|standby|1|2>   sets the service's HA role again; a change
 *                               to active takes over (the fgid manager's
 *                               standby publishes its services at once, an
 *                               aggregator standby takes over); a service
 *                               that cannot take over refuses it
 *   stop                        ends the loop (as SIGTERM does)
 *   state host                  service, node, role, entries and their results
 *   clock freeze|release|show|advance <ms>
 *                               the timers' clock of the process (tickr_test.h)
 *   consistency ask <channel>...|none
 *                               the fgid manager's consistency checker: the
 *                               control channels of the drivers it asks ("fgid
 *                               check"; a rack with a driver whose hardware
 *                               differs from its downloads is inconsistent)
 *   consistency period <minutes>
 *                               fgid_proc_consistency_checker_config (0 stops)
 *   plane <n> shut|up           (aggregator) shuts a fabric plane or brings it
 *                               up again through the library's
 *                               fsdbagg_proc_plane_admin, until the management
 *                               configuration does it
 *   ppu start [force]|abandon   (aggregator) requests the per-plane upgrade
 *                               (fsdbagg_proc_ppu_cmd) or stops it
 *                               (fsdbagg_ppu_abandon(0)), until the management
 *                               action and debug commands do it
 *   ppu max-planes <n>          (aggregator) the planes an upgrade needs up
 *   fabric-mode <n> [noapply]   (aggregator) a new fabric mode through the
 *                               library's fsdbagg_proc_fabric_mode (applied
 *                               only before its configuration is read)
 *   state fsdbagg               (aggregator) racks, cards, planes, the valid
 *                               fabric ids (and how many registered clients
 *                               they are still due to), the upgrade and the
 *                               host's tuples
 *
 * The entries as the host calls them, by service:
 */
#ifndef FABRIC_HOST_H
#define FABRIC_HOST_H

#include <stdint.h>

#include "loopa.h"

#ifdef __cplusplus
extern "C" {
#endif

/* fgid manager (libdorvent). */
typedef void (*fgid_stdby_ready_fn_t)(void *handle, void *msg);     /* the standby has synchronised */
typedef void (*fgid_consistency_checker_fn_t)(uint32_t *bad_racks); /* sets bit (rack % 32) per bad rack */
typedef void (*fgid_common_init_ptr_t)(loopa_t *loop, fgid_stdby_ready_fn_t stdby_ready,
                                       fgid_consistency_checker_fn_t checker);
typedef int (*fgid_common_main_t)(int argc, char **argv);
typedef int (*fgid_nm_init_t)(void);
typedef void (*fgid_mgr_ha_set_my_role_t)(uint32_t role);
typedef int (*fgid_get_lib_globals_func_t)(void **mgr_info, void **system_alloc, void **rack_info, void **pool_cfg);

/*
 * Fabric database aggregator (libtoskar): main and node-manager entries as
 * the fgid manager's (fsdbagg_common_main, fsdbagg_nm_reset). The hooks
 * handed to the init entry are the host's standby-ready and management-stop
 * routines, then the library's own routines looked up by name (null while it
 * has none), and the host's tuple store (in memory, for the life of the
 * process). The host marks itself connected as the
 * process manager (pm_connected) and writes the role into the router record
 * (old_ha_role, ha_role, role_active, role_established); a new role set once
 * the node manager's values are in (ip_known, nodeid_known) also runs
 * fsdbagg_service_activate.
 */
typedef void (*fsdbagg_stdby_ready_hook_t)(void *handle, void *msg);
typedef void (*fsdbagg_mgbl_stop_hook_t)(void);
typedef int (*fsdbagg_plane_state_hook_t)(uint32_t state, uint32_t plane, uint32_t state2, uint32_t plane2);
typedef int (*fsdbagg_fra_init_hook_t)(loopa_t *loop);
typedef int (*fsdbagg_bundle_state_hook_t)(uint32_t rack_nodeid, uint32_t slot_nodeid, uint32_t bport,
                                           uint32_t oper_state, uint32_t plane);
typedef int (*fsdbagg_bundle_downed_link_hook_t)(uint32_t rack_nodeid, uint32_t slot_nodeid, uint32_t bport,
                                                 uint32_t oper_state, uint32_t plane, uint32_t down_links);
typedef void (*fsdbagg_ppu_abandon_hook_t)(uint32_t failed);
typedef int (*fsdbagg_ppu_cmd_hook_t)(uint32_t force);
typedef int (*fsdbagg_tuple_update_hook_t)(const char *key, uint32_t key_len, const char *value, uint32_t value_len,
                                           char *err, uint32_t err_len);
typedef int (*fsdbagg_tuple_delete_hook_t)(const char *key, uint32_t key_len, char *err, uint32_t err_len);
typedef int (*fsdbagg_tuple_read_hook_t)(const char *key, uint32_t key_len, char *value, uint32_t value_len, char *err,
                                         uint32_t err_len);
typedef void (*fsdbagg_common_init_ptr_t)(loopa_t *loop, fsdbagg_stdby_ready_hook_t stdby_ready,
                                          fsdbagg_mgbl_stop_hook_t mgbl_stop, fsdbagg_plane_state_hook_t plane_state,
                                          fsdbagg_fra_init_hook_t fra_init, fsdbagg_bundle_state_hook_t bundle_state,
                                          fsdbagg_bundle_downed_link_hook_t bundle_downed_link,
                                          fsdbagg_ppu_abandon_hook_t ppu_abandon, fsdbagg_ppu_cmd_hook_t ppu_cmd,
                                          fsdbagg_tuple_update_hook_t tuple_update,
                                          fsdbagg_tuple_delete_hook_t tuple_delete,
                                          fsdbagg_tuple_read_hook_t tuple_read);
/* Writes the addresses of the router record, the rack number and the rack type. */
typedef int (*fsdbagg_get_lib_globals_func_t)(void **router, void **rack_num, void **rack_type);
typedef int (*fsdbagg_service_activate_t)(void);
/* Plane admin: 0 up, 1 shut; apply 1 stores it. 0 or the aggregator's code. */
typedef int (*fsdbagg_proc_plane_admin_t)(uint32_t plane, uint32_t admin, uint32_t apply);

/*
 * Rack fabric database server (--service fsdb; here the stand-in of
 * sim/rackserver): main, node-manager and globals entries as the
 * aggregator's (fsdb_common_main, fsdb_nm_reset, fsdb_get_lib_globals_func);
 * the init entry takes the loop. The role goes into the router record as for
 * the aggregator (ha_role 3 until written), and once the node's values are in
 * a new role also runs fsdb_service_activate.
 */
typedef void (*fsdb_common_init_ptr_t)(loopa_t *loop);

#ifdef __cplusplus
}
#endif

#endif
