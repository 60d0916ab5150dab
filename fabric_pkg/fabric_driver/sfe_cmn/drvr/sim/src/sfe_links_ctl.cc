// The "links" control-channel command: what a unit's link records and
// counters hold next to what its ASIC shows, for tests and a user at a shell.
#include <stdlib.h>

#include <string>

#include "ctlchan.h"
#include "sfe_cards.h"
#include "sfe_links.h"
#include "sfe_sim_ctl_parts.h"
#include "trevant.h"

namespace {

const char kUsage[] = "links <unit> | links <unit> <link>: link records and the ASIC's link state";

// "0-3,7" for the links whose test holds; "none" for none.
template <class F>
std::string ranges(uint32_t count, F &&on) {
    std::string out;
    for (uint32_t l = 0; l < count;) {
        if (!on(l)) {
            l++;
            continue;
        }
        uint32_t end = l;
        while (end + 1 < count && on(end + 1)) end++;
        out += (out.empty() ? "" : ",") + std::to_string(l) + (end > l ? "-" + std::to_string(end) : "");
        l = end + 1;
    }
    return out.empty() ? "none" : out;
}

bool number(const char *text, uint32_t max, uint32_t *out) {
    uint64_t v = 0;
    if (ctlchan_parse_u64(text, 10, 0, max, &v) != 0) return false;
    *out = static_cast<uint32_t>(v);
    return true;
}

void one_link(ctlchan_out_t *out, const sfe_device_ctx_t &d, uint32_t unit, uint32_t link) {
    const sfe_rx_link_t &rx = d.rx_link[link];
    const sfe_tx_link_t &tx = d.tx_link[link];
    ctlchan_print(out, "unit %u link %u rx oper %u admin %u event 0x%x reason 0x%x flaps %u; tx oper %u admin %u", unit,
                  link, rx.oper_state, rx.admin_state, rx.link_event, rx.down_reason, rx.flap_cnt, tx.oper_state,
                  tx.admin_state);
    const sfe_link_stats_t &st = d.aggr_stats.link[link];
    ctlchan_print(out, "unit %u link %u stats rx cells %llu tx cells %llu crc %llu ce %llu uce %llu", unit, link,
                  static_cast<unsigned long long>(st.RX_Data_cell_counter),
                  static_cast<unsigned long long>(st.TX_Data_cell_counter),
                  static_cast<unsigned long long>(st.RX_CRC_errors_counter),
                  static_cast<unsigned long long>(st.RX_LFEC_FEC_correctable_error),
                  static_cast<unsigned long long>(st.RX_LFEC_FEC_uncorrectable_erros));
    const sfe_link_history_t &h = rx.history;
    for (uint32_t i = 0; i < h.count && i < SFE_LINK_HISTORY_SIZE; i++) {
        const sfe_link_history_entry_t &e = h.entry[(h.start + i) % SFE_LINK_HISTORY_SIZE];
        ctlchan_print(out, "history %u oper %u reason %.16s", i, e.oper_state, e.reason);
    }
}

int command(int argc, char **argv, ctlchan_out_t *out, void *) {
    uint32_t unit = 0, link = 0;
    if ((argc != 2 && argc != 3) || !number(argv[1], SFE_MAX_UNITS - 1, &unit) ||
        (argc == 3 && !number(argv[2], SFE_MAX_LINKS - 1, &link))) {
        return ctlchan_error(out, "usage: %s", kUsage);
    }
    const sfe_device_ctx_t &d = kolvane_info_p->device[unit];
    if (argc == 3) {
        one_link(out, d, unit, link);
        return 0;
    }
    const uint32_t max = d.max_links < SFE_MAX_LINKS ? d.max_links : SFE_MAX_LINKS;
    const sfe_card_ctx_t *card = SFE_GET_CARD_PTR_FROM_ASIC_UNIT_NUM(unit);
    uint8_t active[32] = {}, allowed[32] = {};
    if (card != nullptr && card->asic_class != 0) {
        sfe_asic_hal_get_rtp_link_state_from_asic(card->asic_class, unit, active, allowed);
    }
    auto bit = [](const uint8_t *m, uint32_t l) { return ((m[l / 8] >> (l % 8)) & 1u) != 0; };
    ctlchan_print(out, "unit %u rtp %s", unit,
                  ranges(max, [&](uint32_t l) { return bit(active, l) && bit(allowed, l); }).c_str());
    ctlchan_print(out, "unit %u tx up %s", unit,
                  ranges(max, [&](uint32_t l) { return d.tx_link[l].oper_state == SFE_LINK_OPER_UP; }).c_str());
    ctlchan_print(
        out, "unit %u conf pending %s", unit,
        ranges(max, [&](uint32_t l) { return ((d.rx_link_conf_pending[l / 64] >> (l % 64)) & 1u) != 0; }).c_str());
    return 0;
}

}  // namespace

void sfe_links_ctl_register() { (void)ctlchan_register("links", kUsage, command, nullptr); }
