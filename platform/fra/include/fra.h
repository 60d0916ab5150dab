/*
 * FPD reload aggregator ("fra_"): reloads cards so that their programmable
 * devices (FPDs) take a new image, and tells whether an FPD upgrade is
 * running or needed.
 *
 * This stand-in answers from a script its process's control channel sets
 * (ctlchan.h). Like the real library it works asynchronously: a handle
 * belongs to an event loop and every callback runs later on that loop's
 * thread, never inside the call that caused it:
 *   fra_request_fpd_state  -> fpd_state_done(ctx, state), the state scripted
 *                             ("fra fpd", default 0: no FPD upgrade running)
 *   fra_reload             -> per node id, in order, reload_done(ctx, node,
 *                             status), the next scripted answer ("fra answer";
 *                             0 reloaded once the script is used up, 4 retry,
 *                             others failed). Before it answers it tells the
 *                             channels of "fra notify" "down <location>";
 *                             after an answer 0, while "fra card-up" is on
 *                             (the default), the card comes up: the card
 *                             manager of the process reports it operational
 *                             ("card state <location> operational") and the
 *                             channels are told "up <location>".
 * Commands ("fra ..."; "state fra" shows the handles, the script and the calls):
 *   fpd <state>                  the FPD state answered
 *   answer <status> [<count>]    the next count reload answers (default 1)
 *   fail fpd|reload on|off       the call itself fails (-1, EIO)
 *   card-up on|off               whether a reloaded card comes up
 *   notify <channel>...|none     control channels told of cards going down and up
 *
 * Calls return 0, or -1 with errno set: EINVAL (null handle, loop or
 * argument, no node ids), ENOMEM, EIO (failure scripted). A handle is used
 * and destroyed on its loop's thread, or while the loop does not run;
 * destroying it drops the answers not yet delivered.
 */
#ifndef FRA_H
#define FRA_H

#include <stdint.h>

#include "fabric_export.h"
#include "loopa.h"
#include "nodeid.h"

FABRIC_C_BEGIN

typedef struct fra_handle_s *fra_hdl_t;

/* Reload answers. */
#define FRA_RELOAD_OK 0u
#define FRA_RELOAD_RETRY 4u

/* FPD states. */
#define FRA_FPD_IDLE 0u       /* no FPD upgrade running */
#define FRA_FPD_NOT_NEEDED 1u /* nothing to upgrade */
#define FRA_FPD_UPGRADING 2u  /* an FPD upgrade is running */

typedef int (*fra_reload_done_cb_t)(void *ctx, nodeid_t node, uint32_t status);
typedef int (*fra_fpd_state_cb_t)(void *ctx, uint32_t fpd_state);

typedef struct fra_params_s {
    loopa_t *loop;
    fra_reload_done_cb_t reload_done;
    fra_fpd_state_cb_t fpd_state_done;
    void *ctx;      /* handed to the callbacks */
    uint32_t flags; /* none yet: 0 */
} fra_params_t;

FABRIC_API int fra_init(const fra_params_t *params, fra_hdl_t *handle);
FABRIC_API int fra_destroy(fra_hdl_t handle);
/* kind: what the caller asks about (not read here). */
FABRIC_API int fra_request_fpd_state(fra_hdl_t handle, uint32_t kind);
/* Reloads count cards (node ids); mode and flags are not read here. */
FABRIC_API int fra_reload(fra_hdl_t handle, uint32_t count, const nodeid_t *nodes, uint32_t mode, uint32_t flags);

FABRIC_C_END

#endif
