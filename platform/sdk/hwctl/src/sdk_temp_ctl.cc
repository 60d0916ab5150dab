// "sdk temp": the temperature monitors of a unit from the control channel.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "ctlchan.h"
#include "sdk_shr.h"
#include "sdk_soc.h"
#include "sdk_temp_test.h"

// Sets and shows a unit's temperature readings. Pairs after the unit are parsed into a local array
// first and handed over in one call, so a malformed pair changes nothing. The reply is then read
// back through bcm_switch_temperature_monitor_get, whether or not anything was set.
extern "C" int sdk_temp_command(int argc, char **argv, ctlchan_out_t *out);

int sdk_temp_command(int argc, char **argv, ctlchan_out_t *out) {
    static const char usage[] = "sdk temp <unit> [<current>/<peak>...] (tenths of a degree, at most 4, or none)";
    char *end = nullptr;
    const long unit = argc >= 3 ? strtol(argv[2], &end, 10) : -1;
    // With argc below 3, end is still null, so the argc test must stay ahead of *end.
    if (argc < 3 || end == argv[2] || *end != '\0' || unit < 0 || unit >= SOC_MAX_NUM_DEVICES ||
        argc > 3 + SDK_TEMP_MONITORS + 1) {
        return ctlchan_error(out, "usage: %s", usage);
    }
    if (argc > 3) {
        bcm_switch_temperature_monitor_t m[SDK_TEMP_MONITORS] = {};
        int n = 0;
        const bool none = argc == 4 && strcmp(argv[3], "none") == 0;
        for (int i = 3; i < argc && !none; i++, n++) {
            int curr = 0, peak = 0;
            char extra = 0;
            // The count test comes first to keep m[n] in bounds. The %c refuses trailing text:
            // 45/47x converts three items, 45 only one.
            if (n >= SDK_TEMP_MONITORS || sscanf(argv[i], "%d/%d%c", &curr, &peak, &extra) != 2) {
                return ctlchan_error(out, "usage: %s", usage);
            }
            m[n] = {curr, peak};
        }
        if (sdk_test_temperature_set(static_cast<int>(unit), n, m) != 0) {
            return ctlchan_error(out, "usage: %s", usage);
        }
    }
    bcm_switch_temperature_monitor_t m[SDK_TEMP_MONITORS];
    int count = 0;
    const int rc = bcm_switch_temperature_monitor_get(static_cast<int>(unit), SDK_TEMP_MONITORS, m, &count);
    // An SDK error is an ordinary reply, such as "unit 1: Invalid unit", not an ERROR line.
    if (rc != 0) {
        ctlchan_print(out, "unit %ld: %s", unit, sdk_errmsg(rc));
        return 0;
    }
    std::string line = "unit " + std::to_string(unit) + " monitors " + std::to_string(count);
    for (int i = 0; i < count; i++) line += " " + std::to_string(m[i].curr) + "/" + std::to_string(m[i].peak);
    ctlchan_print(out, "%s", line.c_str());
    return 0;
}
