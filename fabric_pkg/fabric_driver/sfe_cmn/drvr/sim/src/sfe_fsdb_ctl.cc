// The fabric database client's section of the control channel's state: the
// connection, the units of the driver's card and the link ends stored for
// them, as a user or a test reads them ("state fsdb").
#include <stdio.h>

#include "ctlchan.h"
#include "sfe_fsdb.h"
#include "sfe_sim_ctl_parts.h"

namespace {

void end_text(char *buf, size_t len, const sfe_link_info_t &end) {
    snprintf(buf, len, "%u/%u/%u/%u stage %u", end.asic_id.rack_num, end.asic_id.phy_slot_num,
             end.asic_id.asic_instance, end.link_num, end.link_stage);
}

void fsdb_state(ctlchan_out_t *out, void *) {
    const kolvane_info_t *k = kolvane_info_p;
    const sfe_svc_conn_t &c = k->fsdb_conn;
    ctlchan_print(
        out, "client %s: connected %u, registered %u, connect pending %u, register pending %u, connections %u",
        c.handle != nullptr ? "created" : "none", k->svc_connected[SFE_SVC_FSDB], k->svc_registered[SFE_SVC_FSDB],
        c.connect_pending, c.register_pending, k->svc_connect_count[SFE_SVC_FSDB]);
    ctlchan_print(out, "card slot %u asics %u plane mode %u presence 0x%x plane admin 0x%x hotplug 0x%llx",
                  k->card[0].slot, k->card[0].asic_count, k->card[0].plane_mode, k->card_presence_mask,
                  k->sfe_plane_admin_mask, static_cast<unsigned long long>(k->hotplug_asics_mask));
    const uint32_t base = sfe_fsdb_own_asic_base();
    const uint32_t count = sfe_fsdb_own_asic_count();
    for (uint32_t unit = base; unit < base + count; unit++) {
        const sfe_device_ctx_t &d = k->device[unit];
        uint32_t rx = 0, tx = 0;
        for (uint32_t l = 0; l < SFE_MAX_LINKS; l++) {
            rx += d.rx_link[l].is_link_valid;
            tx += d.tx_link[l].is_link_valid;
        }
        ctlchan_print(out, "unit %u admin %u plane %u plane shut %u plane pending %u topo pending %u links rx %u tx %u",
                      unit, d.admin_state, d.fab_plane, d.is_plane_up, d.is_plane_conf_pending, d.is_topo_pending, rx,
                      tx);
        for (uint32_t l = 0; l < SFE_MAX_LINKS; l++) {
            const sfe_rx_link_t &r = d.rx_link[l];
            const sfe_tx_link_t &t = d.tx_link[l];
            if (!r.is_link_valid && !t.is_link_valid) continue;
            char rx_far[96] = "-", tx_far[96] = "-";
            if (r.is_link_valid) end_text(rx_far, sizeof rx_far, r.far_end_link);
            if (t.is_link_valid) end_text(tx_far, sizeof tx_far, t.far_end_link);
            ctlchan_print(out, "link %u/%u rx admin %u far %s; tx admin %u far %s", unit, l, r.admin_state, rx_far,
                          t.admin_state, tx_far);
        }
    }
}

}  // namespace

void sfe_fsdb_ctl_register() { (void)ctlchan_register_state("fsdb", fsdb_state, nullptr); }
