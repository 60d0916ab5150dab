// The timers' clock of the process on its control channel: frozen, it moves
// only when advanced.
#include "tickr_clock_command.h"

#include <stdint.h>
#include <stdlib.h>

#include <string>

#include "ctlchan.h"
#include "tickr.h"
#include "tickr_test.h"

namespace {

const char kUsage[] = "clock freeze|release|show|advance <ms>";
// The largest whole number of milliseconds whose product with 1000000 still fits, 9223372036854;
// one more would overflow the multiplication in the advance branch.
constexpr uint64_t kMaxAdvanceMs = INT64_MAX / 1000000;

int clock_command(int argc, char **argv, ctlchan_out_t *out, void *) {
    // argv[0] is the command's own name, so a bare "clock" gives an empty verb, matches no branch
    // and ends in the usage error.
    const std::string verb = argc > 1 ? argv[1] : "";
    uint64_t ms = 0;
    if (verb == "freeze" && argc == 2) {
        tickr_test_clock_freeze();
    } else if (verb == "release" && argc == 2) {
        tickr_test_clock_release();
    } else if (verb == "advance" && argc == 3) {
        // In nanoseconds the step must fit the clock's signed 64 bits.
        if (ctlchan_parse_u64(argv[2], 10, 0, kMaxAdvanceMs, &ms) != 0)
            return ctlchan_error(out, "bad milliseconds '%s' (0 to %llu)", argv[2],
                                 static_cast<unsigned long long>(kMaxAdvanceMs));
        tickr_test_clock_advance(static_cast<int64_t>(ms) * 1000000LL);
    } else if (verb != "show" || argc != 2) {
        return ctlchan_error(out, "usage: %s", kUsage);
    }
    // Every accepted verb arrives here after its change, so the answer shows the resulting state;
    // "show" changes nothing and only reports.
    tickr_time_t now;
    tickr_gettime(&now);
    ctlchan_print(out, "clock %s at %lld.%09lld", tickr_test_clock_frozen() ? "frozen" : "running",
                  static_cast<long long>(now.tv_sec), static_cast<long long>(now.tv_nsec));
    return 0;
}

}  // namespace

int tickr_clock_command_register(void) {
    const char *frozen = getenv("FABRIC_CLOCK_FROZEN");
    // Only the exact text "1" freezes. This happens before the registration and does not depend on
    // its result.
    if (frozen != nullptr && std::string(frozen) == "1") tickr_test_clock_freeze();
    return ctlchan_register("clock", "clock freeze|release|show|advance <ms>: the timers' clock", clock_command,
                            nullptr);
}
