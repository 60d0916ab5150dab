// The driver's debug commands: publication of the command table with the
// debug agent, from the second start-up phase.
#include "sfedebug.h"

#include <errno.h>
#include <syslog.h>

#include "fabric_quenby_private.h"
#include "sfe_hooks.h"
#include "zeb_errmsg.h"

extern "C" {

// The command rows come with the commands; until then the tables hold only
// their end.
const wardo_cmd_t sfedebug_cmd[] = {{nullptr, nullptr}};
const wardo_cmd_t sfedebug_cmd_tmx[] = {{nullptr, nullptr}};

int32_t sfedebug_init(loopa_t *loop) {
    const kolvane_info_t *k = kolvane_info_p;
    const wardo_cmd_t *table = sfedebug_cmd_tmx;
    int slot = 255;
    if (sfe_core_hooks.hal_get_platform_type() != 0) {
        table = sfedebug_cmd;
        slot = fabric_hal_phy_to_log_fc_slot(k->slot_num, k->rack_type);
    }
    if (wardo_srvr_init(loop, table, program_invocation_short_name, static_cast<int>(k->role),
                        static_cast<int>(k->rack_num), slot, 255) != 0) {
        orvane_syslog(LOG_CRIT, "failed to wardo_srvr_init");
        return 1;
    }
    return 0;
}

}  // extern "C"
