// Platform identity stand-in: the simulated router counts as hardware.
#include <stdio.h>

#include <atomic>
#include <mutex>

#include "platform_ident_test.h"

namespace {
std::atomic<int> g_sim{0};
std::atomic<unsigned> g_notices{0};
std::mutex g_name_mutex;
char g_name[64] = "quenby";
}  // namespace

FABRIC_C_BEGIN

FABRIC_API int platform_is_sim_platform(void) { return g_sim.load(); }
FABRIC_API void sfe_hal_cxp_plugin_notify_role(void) { g_notices++; }

FABRIC_API int fabric_fapid_hal_get_fapid(uint32_t rack, uint32_t log_slot, uint32_t instance, uint32_t *fapid,
                                          uint32_t) {
    if (fapid == nullptr || rack > 239 || log_slot > 15 || instance > 7) return -1;
    *fapid = rack << 8 | log_slot << 3 | instance;
    return 0;
}

FABRIC_API const char *platform_get_internal_name(void) {
    std::lock_guard<std::mutex> lock(g_name_mutex);
    return g_name;
}

FABRIC_API void platform_ident_test_set_internal_name(const char *name) {
    std::lock_guard<std::mutex> lock(g_name_mutex);
    snprintf(g_name, sizeof g_name, "%s", name != nullptr ? name : "quenby");
}

FABRIC_API void platform_ident_test_set_sim(int sim) { g_sim.store(sim != 0 ? 1 : 0); }
FABRIC_API unsigned platform_ident_test_notify_count(void) { return g_notices.load(); }

FABRIC_C_END
