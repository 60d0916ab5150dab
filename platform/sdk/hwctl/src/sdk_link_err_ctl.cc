// "hw errrate": the error rate of a link of the process's SDK (sdk_link_err.h).
#include <stdlib.h>

#include "ctlchan.h"
#include "sdk_link_err.h"
#include "sdk_soc.h"
#include "sdk_stats.h"

namespace {

// Lets an operator set the error rate of one link on a unit of this process. The command checks
// unit, link and rate in turn through one bounded parser, naming the first bad word, before it
// makes the SDK test call.
bool number(const char *text, unsigned long hi, unsigned long *out) {
    char *end = nullptr;
    const unsigned long v = strtoul(text, &end, 10);
    // The sign test is needed because strtoul accepts a minus and wraps the value: on 64 bits
    // "-18446744073709551615" would come out as 1 and pass the limit.
    if (end == text || *end != '\0' || text[0] == '-' || v > hi) {
        return false;
    }
    *out = v;
    return true;
}

}  // namespace

// argv: "hw" "errrate" <unit> <link> <errors-per-million>.
extern "C" int sdk_link_err_command(int argc, char **argv, ctlchan_out_t *out) {
    unsigned long unit = 0, link = 0, rate = 0;
    if (argc != 5) {
        return ctlchan_error(out, "usage: hw errrate <unit> <link> <errors-per-million>");
    }
    if (!number(argv[2], SOC_MAX_NUM_DEVICES - 1, &unit)) {
        return ctlchan_error(out, "bad unit %s", argv[2]);
    }
    if (!number(argv[3], 255, &link)) {
        return ctlchan_error(out, "bad link %s", argv[3]);
    }
    if (!number(argv[4], SDK_LINK_ERR_RATE_MAX, &rate)) {
        return ctlchan_error(out, "bad rate %s (0..%u errors per million)", argv[4], SDK_LINK_ERR_RATE_MAX);
    }
    if (sdk_test_link_errrate_set(static_cast<int>(unit), static_cast<int>(link), static_cast<uint32_t>(rate)) != 0) {
        return ctlchan_error(out, "no link %s on unit %s", argv[3], argv[2]);
    }
    ctlchan_print(out, "unit %lu link %lu: %lu errors per million", unit, link, rate);
    return 0;
}
