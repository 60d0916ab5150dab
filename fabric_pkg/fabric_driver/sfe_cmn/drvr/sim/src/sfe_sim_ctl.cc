// One call registers the driver's control-channel commands, so that the
// program and each test say when they are there.
#include "sfe_sim_ctl.h"

#include <mutex>

#include "sfe_sim_ctl_parts.h"

void sfe_sim_ctl_register(void) {
    static std::once_flag once;
    std::call_once(once, [] {
        sfe_asic_ctl_register();
        sfe_card_ctl_register();
        sfe_fgid_ctl_register();
        sfe_fsdb_ctl_register();
        sfe_links_ctl_register();
    });
}
