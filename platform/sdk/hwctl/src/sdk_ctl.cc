// The "sdk" control-channel commands: failures of named SDK calls on demand
// and a unit's initialisation state.
#include <stdlib.h>
#include <string.h>

#include <string>

#include "ctlchan.h"
#include "sdk_shr.h"
#include "sdk_soc.h"
#include "sdk_test.h"

// Serves the "sdk" word of the control channel: one dispatcher looks at the second word and passes
// the unchanged argument vector to a handler. Failure injection, unit state and the model's memory
// size are answered here, while interrupts, temperatures, counters and multicast go to handlers
// defined elsewhere. Registration happens in a static object's constructor, so no explicit set-up
// call is needed.
int sdk_mcast_command(int argc, char **argv, ctlchan_out_t *out);  // sdk_mcast_ctl.cc
int sdk_stats_command(int argc, char **argv, ctlchan_out_t *out);  // sdk_stats_ctl.cc

namespace {

const char kUsage[] =
    "sdk fail <call> <unit>|any <rc> once|always | sdk fail <call> <unit>|any off | sdk unit <unit> | sdk dma <unit> "
    "... | sdk mct <unit> <index> ... | sdk intr <unit> <leaf> [stuck|release|status] | sdk stat|traffic|drop ... | "
    "sdk temp <unit> [<current>/<peak>...] | sdk mem: SDK calls";

// A decimal integer in [lo, hi]; false for anything else.
bool number(const char *text, long lo, long hi, long *out) {
    int64_t v = 0;
    if (ctlchan_parse_i64(text, 10, lo, hi, &v) != 0) {
        return false;
    }
    *out = static_cast<long>(v);
    return true;
}

int fail_command(int argc, char **argv, ctlchan_out_t *out) {
    // The removing form is one word shorter: "sdk fail <call> any off" has 5 words, while setting
    // a failure takes 6.
    bool off = argc == 5 && strcmp(argv[4], "off") == 0;
    if (!off && argc != 6) {
        return ctlchan_error(out, "usage: %s", kUsage);
    }
    // The unit stays -1 when the word is "any"; number() accepts only 0 and up, so -1 cannot be
    // typed as a unit.
    long unit = -1;
    if (strcmp(argv[3], "any") != 0 && !number(argv[3], 0, SOC_MAX_NUM_DEVICES - 1, &unit)) {
        return ctlchan_error(out, "bad unit %s", argv[3]);
    }
    if (off) {
        sdk_test_fail(argv[2], static_cast<int>(unit), 0, 0);
        ctlchan_print(out, "%s on %s: no failure", argv[2], argv[3]);
        return 0;
    }
    long rc = 0;
    // Only negative codes pass, from SDK_E_LIMIT up to -1, so an injected failure cannot be given
    // the success value 0.
    if (!number(argv[4], SDK_E_LIMIT, -1, &rc)) {
        return ctlchan_error(out, "bad result %s (an SDK code %d..-1)", argv[4], SDK_E_LIMIT);
    }
    // The count handed to sdk_test_fail is 1 for once and -1 for always. 0 marks an unknown word
    // here and is turned into a usage error, because a count of 0 is what the "off" form passes.
    int count = strcmp(argv[5], "once") == 0 ? 1 : strcmp(argv[5], "always") == 0 ? -1 : 0;
    if (count == 0) {
        return ctlchan_error(out, "usage: %s", kUsage);
    }
    sdk_test_fail(argv[2], static_cast<int>(unit), static_cast<int>(rc), count);
    ctlchan_print(out, "%s on %s fails %s with %ld (%s)", argv[2], argv[3], argv[5], rc,
                  sdk_errmsg(static_cast<int>(rc)));
    return 0;
}

int unit_command(int argc, char **argv, ctlchan_out_t *out) {
    long unit = 0;
    if (argc != 3 || !number(argv[2], 0, SOC_MAX_NUM_DEVICES - 1, &unit)) {
        return ctlchan_error(out, "usage: %s", kUsage);
    }
    sdk_test_unit_state_t st;
    // A valid unit number without a device is an ordinary answer, not a command error.
    if (sdk_test_unit_state(static_cast<int>(unit), &st) != 0) {
        ctlchan_print(out, "unit %ld: no device", unit);
        return 0;
    }
    int ports = 0;
    // ports_enabled is a bitmap spread over 64-bit words, so the set bits are summed: words 0x5
    // and 0x1 give 2 + 1 = 3 ports.
    for (uint64_t w : st.ports_enabled) {
        ports += __builtin_popcountll(w);
    }
    ctlchan_print(out, "unit %ld: reset %d chip %d sdk %d chip-inits %u sdk-inits %u modid %d ports-enabled %d", unit,
                  st.reset_done, st.soc_done, st.bcm_done, st.soc_inits, st.bcm_inits, st.modid, ports);
    return 0;
}

}  // namespace

// The interrupt faults (sdk_intr_ctl.cc).
extern "C" int sdk_intr_command(int argc, char **argv, ctlchan_out_t *out);
// The temperature monitors (sdk_temp_ctl.cc).
extern "C" int sdk_temp_command(int argc, char **argv, ctlchan_out_t *out);

namespace {

int sdk_command(int argc, char **argv, ctlchan_out_t *out, void *) {
    if (argc >= 2 && strcmp(argv[1], "intr") == 0) {
        return sdk_intr_command(argc, argv, out);
    }
    if (argc >= 2 && strcmp(argv[1], "temp") == 0) {
        return sdk_temp_command(argc, argv, out);
    }
    // Needs exactly two words; "sdk mem x" matches no later branch and ends in the usage error.
    if (argc == 2 && strcmp(argv[1], "mem") == 0) {
        ctlchan_print(out, "model %zu bytes", sdk_test_model_bytes());
        return 0;
    }
    if (argc >= 2 && strcmp(argv[1], "fail") == 0) {
        return fail_command(argc, argv, out);
    }
    if (argc >= 2 && strcmp(argv[1], "unit") == 0) {
        return unit_command(argc, argv, out);
    }
    if (argc >= 2 &&
        (strcmp(argv[1], "stat") == 0 || strcmp(argv[1], "traffic") == 0 || strcmp(argv[1], "drop") == 0)) {
        return sdk_stats_command(argc, argv, out);
    }
    if (argc >= 2 && (strcmp(argv[1], "dma") == 0 || strcmp(argv[1], "mct") == 0)) {
        return sdk_mcast_command(argc, argv, out);
    }
    return ctlchan_error(out, "usage: %s", kUsage);
}

struct Commands {
    Commands() { ctlchan_register("sdk", kUsage, sdk_command, nullptr); }
} g_commands;

}  // namespace
