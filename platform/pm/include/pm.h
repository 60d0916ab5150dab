/*
 * Process manager client ("pm_"): the process manager gives a process its
 * high-availability role, asks whether it is alive and tells it about
 * events of its node.
 *
 * This stand-in plays the process manager of the simulated router for the
 * process it is loaded in. The role it gives comes from the router
 * description (simrouter.h) for the node named by $FABRIC_NODE: STANDBY (2)
 * for a card whose role is standby, ACTIVE (1) otherwise (also without a
 * node or a description). The service name is the program's short name.
 * Like a real client library it works asynchronously: a handle belongs to
 * an event loop, and every callback runs later on that loop's thread, never
 * inside the call that caused it:
 *   pm_connect   -> connect callback (status 0), then the service control
 *                   callback with the process's role request
 * A callback that is not set is skipped. A role request is answered with
 * pm_service_accept_role, passing back the request context the callback
 * got; each context is accepted once.
 *
 * Restart counter: __proc_total_respawn holds how often the process manager
 * has restarted this process, 0 for its first start. Whoever starts the
 * process in the process manager's place sets it through
 * $FABRIC_PM_RESPAWN (a number; unset or bad: 0); it is read before main.
 *
 * Refusals ($FABRIC_PM_FAULT, read before main, or "pm fault" later):
 * comma-separated words, each making one kind of call fail until cleared:
 *   create    pm_handle_create answers -1 (EAGAIN)
 *   connect   pm_connect answers -1 (ECONNREFUSED)
 *   refuse    the connection is refused: connect callback with status
 *             ECONNREFUSED, the handle is then held down ("pm connect")
 *   accept    pm_service_accept_role answers -1 (EPERM)
 *   ha-ready  pm_lib_service_ha_ready answers -1 (EIO)
 *
 * Control channel commands of the process (ctlchan.h), acting on every
 * handle of the process:
 *   pm role <role> [<service>]  a role request: active, standby or a number
 *   pm event <type>|none        a process update event, with that event type
 *                               or without one
 *   pm liveness                 the liveness callback (its answer: pm state)
 *   pm disconnect [hold]        disconnect; reconnect at once unless "hold"
 *   pm connect                  reconnect handles held down
 *   pm error <code>             error callback
 *   pm fault <word>[,...]|none  the refusals above
 *   pm state                    the handles (also "state pm")
 * The first handle created in a process with $FABRIC_NODE set opens the
 * process's control channel on its loop when none is open.
 *
 * Calls return 0, or -1 with errno set: EINVAL (null or unknown handle or
 * argument, a request context that is not outstanding), ENOMEM, EISCONN /
 * EALREADY (connect while connected or connecting), ENOTCONN (accept or HA
 * ready while not connected), or the refusals above. A handle is used and
 * destroyed on its loop's thread, or while the loop does not run.
 */
#ifndef PM_H
#define PM_H

#include <stdint.h>

#include "fabric_export.h"
#include "loopa.h"

FABRIC_C_BEGIN

#define PM_MAX_SERVICE_NAME 255
#define PM_RESPAWN_ENV "FABRIC_PM_RESPAWN"
#define PM_FAULT_ENV "FABRIC_PM_FAULT"

/* Roles. */
#define PM_ROLE_ACTIVE 1u
#define PM_ROLE_STANDBY 2u

typedef struct pm_handle_s *pm_hdl_t;

/* A role request: the service and the role the process is to take. */
typedef struct pm_service_role_req_s {
    char service_name[PM_MAX_SERVICE_NAME];
    uint32_t role;
} pm_service_role_req_t;

/* The answer to a role request. */
typedef struct pm_service_role_accept_s {
    char service_name[PM_MAX_SERVICE_NAME];
    uint32_t role;
} pm_service_role_accept_t;

/* The declaration that a standby service is ready to take over. */
typedef struct pm_service_ha_ready_s {
    char service_name[PM_MAX_SERVICE_NAME];
} pm_service_ha_ready_t;

/* An event of the process's node; event_type is valid when has_event_type is
 * 1. Types 1, 2, 4 and 5 tell that the node is going down. */
typedef struct pm_process_update_event_s {
    uint8_t has_event_type;
    uint32_t event_type;
} pm_process_update_event_t;

typedef void (*pm_status_cb_t)(pm_hdl_t handle, int status);
typedef void (*pm_error_cb_t)(pm_hdl_t handle, int error);
/* req and its context are valid during the callback; the context may be kept
 * until it is accepted. */
typedef void (*pm_service_control_cb_t)(pm_hdl_t handle, const pm_service_role_req_t *req, void *req_ctx);
/* The process writes its answer (0 alive) into *answer. */
typedef void (*pm_liveness_cb_t)(pm_hdl_t handle, int *answer);
typedef void (*pm_process_update_event_cb_t)(pm_hdl_t handle, const pm_process_update_event_t *msg);

/* Restarts of this process by the process manager; 0 at its first start. */
FABRIC_API extern uint32_t __proc_total_respawn;

/* A new handle on loop; flags are not used (callers pass 0). */
FABRIC_API int pm_handle_create(pm_hdl_t *handle, loopa_t *loop, int flags);
/* Frees the handle; callbacks still pending for it are dropped. */
FABRIC_API int pm_handle_destroy(pm_hdl_t handle);
/* Starts the connection; args is not used (callers pass 0). */
FABRIC_API int pm_connect(pm_hdl_t handle, const void *args);

FABRIC_API int pm_set_connect_callback(pm_hdl_t handle, pm_status_cb_t cb);
FABRIC_API int pm_set_disconnect_callback(pm_hdl_t handle, pm_status_cb_t cb);
FABRIC_API int pm_set_error_callback(pm_hdl_t handle, pm_error_cb_t cb);
FABRIC_API int pm_set_service_control_callback(pm_hdl_t handle, pm_service_control_cb_t cb);
FABRIC_API int pm_set_liveness_callback(pm_hdl_t handle, pm_liveness_cb_t cb);
FABRIC_API int pm_set_process_update_event_callback(pm_hdl_t handle, pm_process_update_event_cb_t cb);

/* Accepts the role request of req_ctx with msg; flags are not used. */
FABRIC_API int pm_service_accept_role(pm_hdl_t handle, const pm_service_role_accept_t *msg, int flags, void *req_ctx);
/* Declares the standby service of msg ready. */
FABRIC_API int pm_lib_service_ha_ready(pm_hdl_t handle, const pm_service_ha_ready_t *msg);

FABRIC_C_END

#endif
