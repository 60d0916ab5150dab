// Work of the manager's units that are not written yet, each reduced to
// what its callers need now and completing at once: no management data or
// debug agent. Each function moves to its own unit when that unit is written.
#define FGID_TP_BASE 320
#include "fabric_quenby_private.h"
#include "fgid_prog.h"

#define FGID_PLACEHOLDER_TRACE() \
    do { \
        if (fgid_chatty()) FGID_TRACE(FGID_PROG_INFO, "s", "%s: not built yet\n", __func__); \
    } while (0)

// ---- service activation ----

int fgid_mgbl_init(loopa_t *, ktrail_hdl_t) {
    FGID_PLACEHOLDER_TRACE();
    return 0;
}

int fab_fgid_wardo_init(void) {
    FGID_PLACEHOLDER_TRACE();
    return 0;
}
