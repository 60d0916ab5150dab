// Platform identity stand-in: the simulated router counts as hardware.
#include <atomic>

#include "platform_ident_test.h"

namespace {
std::atomic<int> g_sim{0};
std::atomic<unsigned> g_notices{0};
}  // namespace

FABRIC_C_BEGIN

FABRIC_API int platform_is_sim_platform(void) { return g_sim.load(); }
FABRIC_API void sfe_hal_cxp_plugin_notify_role(void) { g_notices++; }

FABRIC_API void platform_ident_test_set_sim(int sim) { g_sim.store(sim != 0 ? 1 : 0); }
FABRIC_API unsigned platform_ident_test_notify_count(void) { return g_notices.load(); }

FABRIC_C_END
