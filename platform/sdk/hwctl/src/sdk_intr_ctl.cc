// "sdk intr": interrupt faults of the device model from the control channel.
#include <stdlib.h>
#include <string.h>

#include "ctlchan.h"
#include "sdk_intr_test.h"
#include "sdk_soc.h"

// Sets, holds, releases, clears or shows one interrupt leaf of a unit, as the "intr" branch of the
// "sdk" command. It checks the unit, picks the test call by the optional fifth word and echoes the
// action on success. This declaration gives the definition below its C linkage.
extern "C" int sdk_intr_command(int argc, char **argv, ctlchan_out_t *out);

int sdk_intr_command(int argc, char **argv, ctlchan_out_t *out) {
    static const char usage[] = "sdk intr <unit> <block>.<register>.<field> [stuck|release|clear|status]";
    if (argc < 4 || argc > 5) return ctlchan_error(out, "usage: %s", usage);
    char *end = nullptr;
    const long unit = strtol(argv[2], &end, 10);
    if (end == argv[2] || *end != '\0' || unit < 0 || unit >= SOC_MAX_NUM_DEVICES) {
        return ctlchan_error(out, "bad unit %s", argv[2]);
    }
    const int u = static_cast<int>(unit);
    // With no action word the leaf is set without being held, so flags are 0.
    const char *how = argc == 5 ? argv[4] : "set";
    int rc = 0;
    if (strcmp(how, "set") == 0 || strcmp(how, "stuck") == 0) {
        rc = sdk_test_intr_inject(u, argv[3], strcmp(how, "stuck") == 0 ? SDK_INTR_STUCK : 0);
    } else if (strcmp(how, "release") == 0) {
        rc = sdk_test_intr_release(u, argv[3]);
    } else if (strcmp(how, "clear") == 0) {
        rc = sdk_test_intr_clear(u, argv[3]);
    } else if (strcmp(how, "status") == 0) {
        rc = sdk_test_intr_status(u, argv[3]);
        // Status has three outcomes: negative is an error and falls through to the shared message,
        // 0 is clear, and above 0 is set.
        if (rc >= 0) {
            ctlchan_print(out, "unit %d %s: %s", u, argv[3], rc != 0 ? "set" : "clear");
            return 0;
        }
    } else {
        return ctlchan_error(out, "usage: %s", usage);
    }
    if (rc < 0) return ctlchan_error(out, "no unit %d or no interrupt %s", u, argv[3]);
    ctlchan_print(out, "unit %d %s: %s", u, argv[3], how);
    return 0;
}
