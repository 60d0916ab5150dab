// The counter commands of the control channel (sdk_hwctl.h): a link's error
// rate and traffic, its statistics as the SDK would answer them, and drop
// counters raised by hand.
#include <stdlib.h>
#include <string.h>

#include "ctlchan.h"
#include "sdk_shr.h"
#include "sdk_soc.h"
#include "sdk_stats.h"

namespace {

// Handles the "stat", "traffic" and "drop" words of the "sdk" command: reading a link's counters,
// setting its traffic rate and adding to a drop counter. The shared entry point matches the word
// together with its argument count, checks the unit, then deals with drop first because its later
// words are not a link. SDK failures are all worded through one helper.
bool number(const char *text, long long lo, long long hi, long long *out) {
    char *end = nullptr;
    long long v = strtoll(text, &end, 10);
    if (end == text || *end != '\0' || v < lo || v > hi) return false;
    *out = v;
    return true;
}

const char kStatsUsage[] =
    "sdk stat <unit> <link> | sdk traffic <unit> <link> <cells-per-second> | sdk drop <unit> <register id> "
    "<instance> <index> <count>";

int result(ctlchan_out_t *out, int rc, const char *what) {
    if (rc != 0) return ctlchan_error(out, "%s: %s", what, sdk_errmsg(rc));
    return 0;
}

}  // namespace

int sdk_stats_command(int argc, char **argv, ctlchan_out_t *out) {
    long long unit = 0, link = 0, v = 0;
    // Each flag needs both the word and its exact length, so at most one is true and the argv
    // entries read under it exist.
    const bool stat = strcmp(argv[1], "stat") == 0 && argc == 4;
    const bool traffic = strcmp(argv[1], "traffic") == 0 && argc == 5;
    const bool drop = strcmp(argv[1], "drop") == 0 && argc == 7;
    if ((!stat && !traffic && !drop) || !number(argv[2], 0, SOC_MAX_NUM_DEVICES - 1, &unit)) {
        return ctlchan_error(out, "usage: %s", kStatsUsage);
    }
    const int u = static_cast<int>(unit);
    if (drop) {
        long long reg = 0, instance = 0, index = 0;
        // All four numbers are checked before anything is added. The limits match the casts below:
        // the register fits an int and the count, up to 4294967295, fits 32 bits.
        if (!number(argv[3], 0, 0x7fffffff, &reg) || !number(argv[4], 0, 255, &instance) ||
            !number(argv[5], 0, 255, &index) || !number(argv[6], 0, 0xffffffffll, &v)) {
            return ctlchan_error(out, "usage: %s", kStatsUsage);
        }
        const int rc = sdk_test_drop_add(u, static_cast<soc_reg_t>(reg), static_cast<int>(instance),
                                         static_cast<int>(index), static_cast<uint32_t>(v));
        if (rc != 0) return result(out, rc, "drop");
        ctlchan_print(out, "unit %lld register %lld.%lld.%lld: %lld more", unit, reg, instance, index, v);
        return 0;
    }
    // Reached only by stat and traffic, whose fourth word is the link.
    if (!number(argv[3], 0, 255, &link)) return ctlchan_error(out, "usage: %s", kStatsUsage);
    const int l = static_cast<int>(link);
    if (traffic) {
        // The rate may exceed 32 bits, hence the long long parse and the 64-bit argument.
        if (!number(argv[4], 0, 1000000000000ll, &v)) return ctlchan_error(out, "usage: %s", kStatsUsage);
        const int rc = sdk_test_link_traffic_set(u, l, static_cast<uint64_t>(v));
        if (rc != 0) return result(out, rc, "traffic");
        ctlchan_print(out, "unit %lld link %lld: %lld cells per second", unit, link, v);
        return 0;
    }
    // What the statistics gained since their last read; reading them clears them.
    static const int kShown[] = {SDK_STAT_RX_DATA_CELLS, SDK_STAT_TX_DATA_CELLS, SDK_STAT_RX_CRC_ERRORS,
                                 SDK_STAT_RX_CE_CELLS, SDK_STAT_RX_UCE_CELLS};
    // Filled in the order of kShown, which the labels of the final print depend on: got[2] is the
    // CRC count. A new statistic needs its place in the array, this size, the loop bound and the
    // format.
    unsigned long long got[5] = {};
    for (int i = 0; i < 5; i++) {
        uint64_t value = 0;
        const int rc = bcm_stat_get(u, l, kShown[i], &value);
        // Any failed read ends the command with the SDK's message, so a partial line is never
        // printed.
        if (rc != 0) return result(out, rc, "stat");
        got[i] = value;
    }
    ctlchan_print(out, "unit %lld link %lld: rx cells %llu tx cells %llu crc %llu ce %llu uce %llu", unit, link, got[0],
                  got[1], got[2], got[3], got[4]);
    return 0;
}
