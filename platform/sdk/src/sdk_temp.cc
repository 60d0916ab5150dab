// The temperature monitors of the simulated devices.
#include "sdk_temp_test.h"

#include <mutex>

#include "sdk_model.h"
#include "sdk_shr.h"
#include "sdk_soc.h"

namespace {

// The set flag tells a unit given zero monitors from one never configured: the first reports none,
// the second reports SDK_TEMP_MONITORS defaults.
struct Monitors {
    bool set = false;
    int count = 0;
    bcm_switch_temperature_monitor_t m[SDK_TEMP_MONITORS] = {};
};

std::mutex g_mutex;
Monitors g_units[SOC_MAX_NUM_DEVICES];

constexpr bcm_switch_temperature_monitor_t kDefault = {400, 420};

}  // namespace

extern "C" {

int bcm_switch_temperature_monitor_get(int unit, int max, bcm_switch_temperature_monitor_t *monitors, int *count) {
    // An injected fault is answered ahead of the argument checks, leaving monitors and count
    // unwritten.
    if (int rc = sdk::fault("bcm_switch_temperature_monitor_get", unit)) {
        return rc;
    }
    if (monitors == nullptr || count == nullptr || max < 0) {
        return SDK_E_PARAM;
    }
    if (!soc_unit_valid(unit)) {
        return SDK_E_UNIT;
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    const Monitors &u = g_units[unit];
    const int have = u.set ? u.count : SDK_TEMP_MONITORS;
    int n = 0;
    // Both limits bound the copy: with two monitors set and max 1, one entry is written and count
    // becomes 1.
    for (; n < have && n < max; n++) {
        monitors[n] = u.set ? u.m[n] : kDefault;
    }
    *count = n;
    return SDK_E_NONE;
}

int sdk_test_temperature_set(int unit, int count, const bcm_switch_temperature_monitor_t *monitors) {
    // A null array is accepted only with a count of zero. Refused calls return before touching the
    // unit's earlier setting.
    if (unit < 0 || unit >= SOC_MAX_NUM_DEVICES || count < 0 || count > SDK_TEMP_MONITORS ||
        (count > 0 && monitors == nullptr)) {
        return -1;
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    Monitors &u = g_units[unit];
    u.set = true;
    u.count = count;
    for (int i = 0; i < count; i++) {
        // Slots past count may hold older values, which the getter never copies.
        u.m[i] = monitors[i];
    }
    return 0;
}

void sdk_test_temperature_clear(void) {
    std::lock_guard<std::mutex> lock(g_mutex);
    for (Monitors &u : g_units) {
        u = Monitors{};
    }
}

}  // extern "C"
