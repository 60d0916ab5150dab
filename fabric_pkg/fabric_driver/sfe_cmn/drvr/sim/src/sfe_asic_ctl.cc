// The "asic" control-channel command: the units' access states, and
// bring-up or reset requests posted to a unit's reset-recovery thread as
// the driver's own callers post them.
#include <stdlib.h>
#include <string.h>

#include "ctlchan.h"
#include "sfe_asic.h"
#include "sfe_info.h"
#include "sfe_sim_ctl_parts.h"

namespace {

// Lists the units' state from the driver record, or turns a request word and a unit number into a
// one-unit call of sfe_reset_recover_asics. One callback serves both forms and picks by argc; it
// keeps no state of its own between calls.
const char kUsage[] = "asic | asic pon|hard|pon-on-error <unit>: unit states, bring-up and reset requests";

struct Request {
    const char *word;
    int type;
};
// The loop in command accepts whatever word stands here, but kUsage spells the words out
// separately, so a new row needs its word added there too.
constexpr Request kRequests[] = {
    {"pon", SFE_ASIC_INIT_PON_RESET},
    {"hard", SFE_ASIC_INIT_HARD_RESET},
    {"pon-on-error", SFE_ASIC_INIT_PON_RESET_ON_INTR},
};

int command(int argc, char **argv, ctlchan_out_t *out, void *) {
    kolvane_info_t *k = kolvane_info_p;
    if (argc == 1) {
        for (uint32_t u = 0; u < SFE_MAX_UNITS; u++) {
            const uint32_t state = sfe_asic_state_get(u);
            const sfe_device_ctx_t &d = k->device[u];
            // A unit back in state NONE stays listed once it has counted a power-on reset; only
            // units with neither are left out.
            if (state == SFE_ASIC_STATE_NONE && d.pon_reset_count == 0) {
                continue;
            }
            ctlchan_print(out, "unit %u state %s cause %u pon-resets %u hard-resets %u fe-id %u", u,
                          sfe_mgbl_get_state_str(static_cast<uint8_t>(state)), d.last_init_cause, d.pon_reset_count,
                          d.hard_reset_count, d.asic_id.sfe_asic_system_id);
        }
        return 0;
    }
    if (argc != 3) {
        return ctlchan_error(out, "usage: %s", kUsage);
    }
    uint64_t unit = 0;
    if (ctlchan_parse_u64(argv[2], 10, 0, SFE_MAX_UNITS - 1, &unit) != 0) {
        return ctlchan_error(out, "bad unit %s", argv[2]);
    }
    for (const Request &r : kRequests) {
        if (strcmp(argv[1], r.word) != 0) {
            continue;
        }
        // The one must be 64 bits wide because unit numbers pass 31: unit 33 gives mask
        // 0x200000000.
        long rc = sfe_reset_recover_asics(sfe_slot_of_unit(static_cast<uint32_t>(unit)), 1ull << unit, r.type);
        if (rc != 0) {
            return ctlchan_error(out, "unit %u: %s refused (%ld)", static_cast<uint32_t>(unit), r.word, rc);
        }
        // Reached on a zero result, which tells that the request was accepted, not that the reset
        // has finished.
        ctlchan_print(out, "unit %u: %s posted", static_cast<uint32_t>(unit), r.word);
        return 0;
    }
    return ctlchan_error(out, "usage: %s", kUsage);
}

}  // namespace

void sfe_asic_ctl_register() { (void)ctlchan_register("asic", kUsage, command, nullptr); }
