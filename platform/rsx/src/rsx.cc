// The fault-recovery library stand-in: per-unit registrations and the
// reset requests a test or the control channel asks it to make.
#include "rsx.h"

#include <stdlib.h>
#include <string.h>

#include <map>
#include <mutex>

#include "ctlchan.h"
#include "rsx_test.h"

namespace {

// Stores a copy of each unit's driver record and plays the library's part in asking for a reset. A
// request from the control channel passes through command() to rsx_test_request_reset, which
// fetches the record with rsx_test_record and calls the driver's callback. One mutex guards the
// records, the call counter and the injected result, and it is released before the callback runs.
struct State {
    std::mutex mutex;
    std::map<uint32_t, rsx_driver_info_t> units;
    int calls = 0;
    int fail = 0;
    int handle = 0;
};

State &state() {
    // Built on first use, so a driver that registers during static initialisation still finds it
    // constructed.
    static State s;
    return s;
}

const char kUsage[] = "rsx units | rsx reset <unit> hard|pon: the fault-recovery library";

int command(int argc, char **argv, ctlchan_out_t *out, void *) {
    if (argc == 2 && strcmp(argv[1], "units") == 0) {
        std::lock_guard<std::mutex> lock(state().mutex);
        for (const auto &[unit, rec] : state().units) {
            ctlchan_print(out, "unit %u count %u node 0x%llx", unit, rec.count,
                          static_cast<unsigned long long>(rec.node_id));
        }
        return 0;
    }
    if (argc != 4 || strcmp(argv[1], "reset") != 0 || (strcmp(argv[3], "hard") != 0 && strcmp(argv[3], "pon") != 0)) {
        return ctlchan_error(out, "usage: %s", kUsage);
    }
    uint64_t unit = 0;
    if (ctlchan_parse_u64(argv[2], 10, 0, RSX_MAX_UNITS - 1, &unit) != 0) {
        return ctlchan_error(out, "bad unit %s", argv[2]);
    }
    // The check above let only "hard" and "pon" through, so anything but "hard" is a power-on
    // reset.
    int type = strcmp(argv[3], "hard") == 0 ? RSX_RESET_HARD : RSX_RESET_POWER_ON;
    int rc = rsx_test_request_reset(static_cast<uint32_t>(unit), type);
    if (rc == -1) {
        return ctlchan_error(out, "unit %u is not registered", static_cast<uint32_t>(unit));
    }
    ctlchan_print(out, "unit %u reset %s requested: %d", static_cast<uint32_t>(unit), argv[3], rc);
    return 0;
}

// The constructor runs at load time, so the command exists without any setup call.
struct Commands {
    Commands() { ctlchan_register("rsx", kUsage, command, nullptr); }
} g_commands;

}  // namespace

extern "C" {

int rsx_driver_init(const rsx_driver_info_t *info, void **handle) {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.calls++;
    // An injected result wins over the argument checks and stays until it is set to 0 or the state
    // is reset.
    if (s.fail != 0) {
        return s.fail;
    }
    if (info == nullptr || info->unit >= RSX_MAX_UNITS || info->reset_req == nullptr) {
        return RSX_E_PARAM;
    }
    s.units[info->unit] = *info;
    // The handle is optional. It points into the static state, is the same for every unit, and
    // must not be freed.
    if (handle != nullptr) {
        *handle = &s.handle;
    }
    return 0;
}

void rsx_test_reset(void) {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.units.clear();
    s.calls = 0;
    s.fail = 0;
}

int rsx_test_registrations(void) {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().calls;
}

int rsx_test_record(uint32_t unit, rsx_driver_info_t *out) {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.units.find(unit);
    // A null out is answered like an unknown unit.
    if (it == s.units.end() || out == nullptr) {
        return -1;
    }
    *out = it->second;
    return 0;
}

void rsx_test_fail(int rc) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().fail = rc;
}

int rsx_test_request_reset(uint32_t unit, int type) {
    // A local copy, so a registration replaced during the callback does not change the record in
    // use; ctx still points to the driver's own object.
    rsx_driver_info_t rec;
    if (rsx_test_record(unit, &rec) != 0) {
        return -1;
    }
    // Called without the lock: the driver may register again from it.
    return rec.reset_req(rec.ctx, type);
}

}  // extern "C"
