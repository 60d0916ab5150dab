// The driver's record as a new process has it, and its end: what the
// driver-core tests and the driver's fuzz targets start each case from.
#ifndef SFE_DRIVER_RESET_H
#define SFE_DRIVER_RESET_H

#include <string.h>

#include "ktrail_test.h"
#include "sal_config_test.h"
#include "sdk_test.h"
#include "sfe_info.h"
#include "sfe_trace.h"

namespace sfe_test {

// Clears every driver trace buffer.
inline void clear_buffers() {
    for (uint32_t m = 0; m < SFE_KTRAIL_MODULES; m++) {
        ktrail_test_clear(sfe_ktrail_buf_name(m, 0));
        ktrail_test_clear(sfe_ktrail_buf_name(m, 1));
    }
}

// A reset SDK and record defaults; kolvane_info_init's result (0 when done).
inline uint64_t reset_driver() {
    clear_buffers();
    sal_config_test_reset();
    sdk_test_reset();
    sfe_core_hooks = sfe_core_hooks_default;
    kolvane_info_p->is_hw_env = 0;
    kolvane_was_called_with_dash_n = 0;
    // What a new process has that the start-up's init leaves alone: a unit's
    // max_links (set when its ASIC attaches; only the links below it are
    // reset), its pending corrective action and the pending oper reports.
    for (sfe_device_ctx_t &d : kolvane_info_p->device) {
        d.max_links = 0;
        memset(d.rx_link, 0, sizeof d.rx_link);
        memset(d.tx_link, 0, sizeof d.tx_link);
        d.dyn_action = 0;
    }
    kolvane_info_p->asic_oper_notif_pending = 0;
    // The identity that only the rack server's and the platform's answers set.
    kolvane_info_p->rack_num = 0;
    kolvane_info_p->node_name[0] = '\0';
    return kolvane_info_init(nullptr, 1);
}

// What a case leaves behind undone: the debug state, hooks, SDK and units.
inline void end_driver() {
    sfe_debug_deinit();
    sfe_core_hooks = sfe_core_hooks_default;
    sdk_test_reset();
    for (tsapi_unit_t &u : tsapi_p->unit) {
        u.state = SFE_ASIC_STATE_NONE;
    }
    for (tsapi_owner_t &o : tsapi_p->owner) {
        o.thread = 0;
    }
}

}  // namespace sfe_test

#endif
