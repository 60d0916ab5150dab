// The "sdk dma" and "sdk mct" control-channel commands: the DMA channel's
// injected failures and counts, and the multicast table's entries.
#include <stdlib.h>
#include <string.h>

#include <string>

#include "ctlchan.h"
#include "sdk_mcast.h"
#include "sdk_soc.h"

namespace {

// Answers the "dma" and "mct" words of the "sdk" command, which inject failures into a unit's
// multicast-table DMA channel and show or alter table entries. The entry point checks the unit
// once and hands it to one of two handlers. Both finish by printing the state after any change.
const char kUsage[] =
    "sdk dma <unit> [error|never on|off | polls <n> | clear] | sdk mct <unit> <index> [corrupt [<word0>]]";

bool number(const char *text, unsigned long long max, unsigned long long *out) {
    char *end = nullptr;
    // Base 0 lets the prefix choose the base: "16" and "0x10" are both 16, but a leading zero
    // means octal, so "010" is 8.
    unsigned long long v = strtoull(text, &end, 0);
    if (end == text || *end != '\0' || v > max) return false;
    *out = v;
    return true;
}

int dma_command(int unit, int argc, char **argv, ctlchan_out_t *out) {
    unsigned long long v = 0;
    int rc = 0;
    if (argc == 5 && (strcmp(argv[3], "error") == 0 || strcmp(argv[3], "never") == 0) &&
        (strcmp(argv[4], "on") == 0 || strcmp(argv[4], "off") == 0)) {
        rc = sdk_mcast_dma_inject(unit, argv[3], strcmp(argv[4], "on") == 0);
    } else if (argc == 5 && strcmp(argv[3], "polls") == 0 && number(argv[4], 1000000, &v) && v > 0) {
        rc = sdk_mcast_dma_inject(unit, "polls", static_cast<int>(v));
    } else if (argc == 4 && strcmp(argv[3], "clear") == 0) {
        rc = sdk_mcast_dma_inject(unit, "clear", 0);
    } else if (argc != 3) {
        return ctlchan_error(out, "usage: %s", kUsage);
    }
    sdk_mcast_dma_state_t st;
    // An injection that failed and a state that cannot be read share one message.
    if (rc != 0 || sdk_mcast_dma_state(unit, &st) != 0) return ctlchan_error(out, "bad unit %d", unit);
    ctlchan_print(out,
                  "unit %d dma: started %u completed %u failed %u aborted %u busy %u last %u entries from %u "
                  "polls %u error %d never %d",
                  unit, st.started, st.completed, st.failed, st.aborted, st.busy, st.last_count, st.last_index,
                  st.polls, st.error, st.never);
    return 0;
}

int mct_command(int unit, int argc, char **argv, ctlchan_out_t *out) {
    unsigned long long index = 0, word0 = 0;
    // The argument count is tested first, so argv[4] and argv[5] are looked at only when they
    // exist.
    if ((argc != 4 && argc != 5 && argc != 6) || !number(argv[3], 0xffffffffu, &index) ||
        (argc >= 5 && strcmp(argv[4], "corrupt") != 0) || (argc == 6 && !number(argv[5], ~0ull, &word0))) {
        return ctlchan_error(out, "usage: %s", kUsage);
    }
    uint64_t words[4] = {};
    const int bytes = sdk_mcast_entry_get(unit, static_cast<uint32_t>(index), words, sizeof words);
    if (bytes < 0) return ctlchan_error(out, "unit %d has no multicast table entry %llu", unit, index);
    if (argc >= 5) {
        // Without a given word the lowest bit is flipped: 0x10 becomes 0x11, and a second corrupt
        // restores it.
        words[0] = argc == 6 ? word0 : words[0] ^ 1u;
        // Writes 8 bytes, which is word 0 alone. The printed line combines that new word with the
        // others as read.
        if (sdk_mcast_entry_set(unit, static_cast<uint32_t>(index), words, 8) != 0)
            return ctlchan_error(out, "unit %d entry %llu not written", unit, index);
    }
    std::string line = "unit " + std::to_string(unit) + " entry " + std::to_string(index) + ":";
    char buf[24];
    // Rounds the size up to whole words, so 20 bytes print 3 words; the second bound keeps the
    // loop inside words.
    for (int w = 0; w < (bytes + 7) / 8 && w < 4; w++) {
        snprintf(buf, sizeof buf, " 0x%llx", static_cast<unsigned long long>(words[w]));
        line += buf;
    }
    ctlchan_print(out, "%s", line.c_str());
    return 0;
}

}  // namespace

// The "dma" and "mct" words of the "sdk" command (sdk_ctl.cc).
int sdk_mcast_command(int argc, char **argv, ctlchan_out_t *out) {
    unsigned long long unit = 0;
    if (argc < 3 || !number(argv[2], SOC_MAX_NUM_DEVICES - 1, &unit)) return ctlchan_error(out, "usage: %s", kUsage);
    return strcmp(argv[1], "dma") == 0 ? dma_command(static_cast<int>(unit), argc, argv, out)
                                       : mct_command(static_cast<int>(unit), argc, argv, out);
}
