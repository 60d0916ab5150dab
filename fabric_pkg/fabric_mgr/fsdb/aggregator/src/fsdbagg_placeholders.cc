// Work of the aggregator's units that are not written yet, each reduced to
// what its callers need now: the rack-connection clients are told nothing.
// Each function moves to its own unit when that unit is written.
#define FSDBAGG_TP_BASE 340
#include "fsdbagg_internal.h"

#define FSDBAGG_PLACEHOLDER_TRACE() FSDBAGG_TRACE(FSDBAGG_HOST_INFO, "s", "%s: not built yet\n", __func__)

// ---- rack connections ----

void fsdbagg_notify_rack_conn_state_change(void) { fsdbagg_router_info_db.rack_conn_notify_retry = 0; }
