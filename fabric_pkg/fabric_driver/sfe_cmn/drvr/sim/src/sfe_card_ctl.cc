// The driver's card commands on its control channel, for tests and a user at
// a shell: the units' admin state (until the fabric database client sets it),
// the reset-recovery requests of the cards' units, the card records, and the
// timers' clock.
#include <stdlib.h>
#include <string.h>

#include <string>

#include "ctlchan.h"
#include "sfe_cards.h"
#include "sfe_hooks.h"
#include "sfe_sim_ctl_parts.h"
#include "tickr_clock_command.h"

namespace {

// Reads and sets the driver record directly: one subcommand writes the units' admin state, the
// others print the recorded bring-up requests and the card and unit records. The callback command
// picks the subcommand by its first word, and the cards printer doubles as the state section, so
// both show the same text. No locks are taken here around the record.
const char kUsage[] = "sfe admin <unit>|all up|down | bringup | cards: the cards' units";

// Works on an inclusive unit range: "all" keeps 0 to the last unit, while a single number such as
// 5 makes first and last both 5. Arguments are checked in full before the first write, so a
// refused command changes nothing. Only admin_state is written; no bring-up is requested from
// here.
int admin(int argc, char **argv, ctlchan_out_t *out) {
    if (argc != 4 || (strcmp(argv[3], "up") != 0 && strcmp(argv[3], "down") != 0))
        return ctlchan_error(out, "usage: %s", kUsage);
    uint32_t first = 0, last = SFE_MAX_UNITS - 1;
    if (strcmp(argv[2], "all") != 0) {
        uint64_t u = 0;
        if (ctlchan_parse_u64(argv[2], 10, 0, SFE_MAX_UNITS - 1, &u) != 0)
            return ctlchan_error(out, "bad unit '%s'", argv[2]);
        first = last = static_cast<uint32_t>(u);
    }
    // The stored value is 0 for up and 1 for down, so a zeroed field reads as up.
    const uint32_t state = strcmp(argv[3], "up") == 0 ? 0 : 1;
    for (uint32_t u = first; u <= last; u++) kolvane_info_p->device[u].admin_state = state;
    ctlchan_print(out, "admin %s: units %u..%u", argv[3], first, last);
    return 0;
}

void bringup(ctlchan_out_t *out) {
    // The count is taken once, so requests added while printing are not shown; a failing get ends
    // the listing early.
    const uint32_t n = sfe_bringup_request_count();
    for (uint32_t i = 0; i < n; i++) {
        sfe_bringup_request_t r;
        if (sfe_bringup_request_get(i, &r) != 0) break;
        ctlchan_print(out, "request slot %d mask 0x%llx type %d result %ld", r.slot,
                      static_cast<unsigned long long>(r.mask), r.init_type, r.result);
    }
    ctlchan_print(out, "%u request%s", n, n == 1 ? "" : "s");
}

// The unused second parameter gives this the signature that ctlchan_register_state needs; the
// subcommand passes null for it.
void cards(ctlchan_out_t *out, void *) {
    const kolvane_info_t *k = kolvane_info_p;
    ctlchan_print(out, "presence 0x%x fc 0x%x bringup pending 0x%x hotplug 0x%llx discovery %s", k->card_presence_mask,
                  k->fc_presence_mask, k->card_bringup_pending_mask,
                  static_cast<unsigned long long>(k->hotplug_asics_mask),
                  sfe_discovery_done == SFE_DISCOVERY_DONE ? "done" : "running");
    for (uint32_t s = 0; s < SFE_MAX_SLOTS; s++) {
        const sfe_card_ctx_t &c = k->card[s];
        // An unpowered slot is still shown while its card type is non-zero, so a card that is
        // known but off does not vanish from the list.
        if (!c.powered && c.pd_card_type == 0) continue;
        ctlchan_print(out, "card %u: slot %u pd_card_type %u class %u asics %u bmap 0x%llx powered %u state %u", s,
                      c.slot, c.pd_card_type, c.asic_class, c.num_sfe_asics,
                      static_cast<unsigned long long>(c.asics_bmap_on_card), c.powered, c.card_state);
    }
    for (uint32_t u = 0; u < SFE_MAX_UNITS; u++) {
        const sfe_device_ctx_t &d = k->device[u];
        // Units without links appear only when admin up, which lets a unit set up by the admin
        // subcommand be seen before its links are known.
        if (d.max_links == 0 && d.admin_state != SFE_ASIC_ADMIN_UP) continue;
        ctlchan_print(out, "unit %u: admin %s max_links %u fe_id %u", u,
                      d.admin_state == SFE_ASIC_ADMIN_UP ? "up" : "down", d.max_links, d.asic_id.sfe_asic_system_id);
    }
}

int command(int argc, char **argv, ctlchan_out_t *out, void *) {
    // A missing word becomes the empty string, which matches no subcommand and ends at the usage
    // line.
    const std::string sub = argc > 1 ? argv[1] : "";
    if (sub == "admin") return admin(argc, argv, out);
    if (sub == "bringup" && argc == 2) {
        bringup(out);
        return 0;
    }
    if (sub == "cards" && argc == 2) {
        cards(out, nullptr);
        return 0;
    }
    return ctlchan_error(out, "usage: %s", kUsage);
}

}  // namespace

void sfe_card_ctl_register() {
    (void)ctlchan_register("sfe", kUsage, command, nullptr);
    (void)ctlchan_register_state("sfe", cards, nullptr);
    (void)tickr_clock_command_register();
}
