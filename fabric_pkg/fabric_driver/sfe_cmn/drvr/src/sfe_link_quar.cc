// Quarantine correlation: whether a failed link failed alone or with every
// link of a far-end rack, card or ASIC, or of a shared optics cage or
// retimer; the release of a correlated domain; the report of a link's
// error-recovery oper state; and the hardware side of maintenance.
#include "sfe_cards.h"
#include "sfe_hooks.h"
#include "sfe_link_act.h"
#include "sfe_links.h"
#include "sfe_trace.h"
#include "trevant.h"

namespace {

constexpr int kTp = SFE_TP_LINK_QUAR;

using namespace sfe_lm;

enum Kind : uint8_t { kNo = 0, kRack = 1, kSlot = 2, kAsic = 3, kCxp = 4, kCdr = 5 };

// Links of the same kind, stage and far-end rack in the plane of the failed link.
bool same_domain(const sfe_rx_link_t &r, const sfe_rx_link_t &l) {
    return r.this_link.link_type == l.this_link.link_type && r.this_link.link_stage == l.this_link.link_stage &&
           r.far_end_link.asic_id.rack_num == l.far_end_link.asic_id.rack_num;
}

bool same_local_cdr(const sfe_rx_link_t &r, const sfe_rx_link_t &l) {
    return r.this_link.asic_id.phy_slot_num == l.this_link.asic_id.phy_slot_num &&
           r.this_link.cdr_slice_num != kNoCdr && r.this_link.cdr_slice_num == l.this_link.cdr_slice_num &&
           r.this_link.cdr_port_num == l.this_link.cdr_port_num;
}

bool same_far_cdr(const sfe_rx_link_t &r, const sfe_rx_link_t &l) {
    return r.far_end_link.cdr_slice_num != kNoCdr && r.far_end_link.cdr_slice_num == l.far_end_link.cdr_slice_num &&
           r.far_end_link.cdr_port_num == l.far_end_link.cdr_port_num;
}

bool same_cxp(const sfe_rx_link_t &r, const sfe_rx_link_t &l) {
    return r.this_link.asic_id.phy_slot_num == l.this_link.asic_id.phy_slot_num && r.cxp_id == l.cxp_id;
}

// Whether a link of the failed link's domain falls in the correlated part released.
bool released(uint8_t kind, const sfe_rx_link_t &r, const sfe_rx_link_t &l) {
    if (kind == kRack) return true;
    if (r.far_end_link.asic_id.phy_slot_num != l.far_end_link.asic_id.phy_slot_num) return false;
    const bool same_asic = r.far_end_link.asic_id.asic_instance == l.far_end_link.asic_id.asic_instance;
    if (kind != kSlot && !same_asic && r.cxp_id != l.cxp_id) return false;
    // The cage number alone; the local card is not compared.
    return kind == kSlot || (kind == kAsic && same_asic) || (kind == kCxp && r.cxp_id == l.cxp_id) ||
           (kind == kCdr && (same_local_cdr(r, l) || same_far_cdr(r, l)));
}

// An up, idle, settled link: proof that its domain is alive.
bool healthy(const sfe_rx_link_t &r, const sfe_tx_link_t &t) {
    return r.admin_state == kAdminUp && t.admin_state == kAdminUp && r.oper_state == kOperUp && r.link_fsm_state == 0 &&
           t.link_fsm_state == 0 && r.down_holdoff == 0;
}

template <class F>
void for_plane_links(uint32_t plane, F &&f) {
    for (uint32_t u = 0; u < SFE_MAX_UNITS; u++) {
        sfe_device_ctx_t &d = kolvane_info_p->device[u];
        if (d.is_valid != 1 || d.fab_plane != plane) continue;
        for (uint32_t k = 0; k < SFE_MAX_LINKS; k++) f(u, k, d.rx_link[k], d.tx_link[k]);
    }
}

}  // namespace

extern "C" {

FABRIC_API extern const char *const sfe_correlation_string[SFE_CORR_COUNT] = {"no",   "rack", "slot",
                                                                              "asic", "cxp",  "cdr"};

FABRIC_API uint8_t sfe_check_other_quarantined_links(uint32_t unit, uint32_t link) {
    const sfe_rx_link_t *lp = rx_of(unit, link);
    if (lp == nullptr) return kNo;
    const sfe_rx_link_t &l = *lp;
    bool rack = true, slot = true, asic = true, cxp = true;
    bool cdr = l.this_link.cdr_slice_num != kNoCdr || l.far_end_link.cdr_slice_num != kNoCdr;
    for_plane_links(kolvane_info_p->device[unit].fab_plane,
                    [&](uint32_t, uint32_t, const sfe_rx_link_t &r, const sfe_tx_link_t &t) {
                        if (!same_domain(r, l) || !healthy(r, t)) return;
                        rack = false;
                        if (r.far_end_link.asic_id.phy_slot_num != l.far_end_link.asic_id.phy_slot_num) return;
                        slot = false;
                        if (r.far_end_link.asic_id.asic_instance == l.far_end_link.asic_id.asic_instance) asic = false;
                        if (same_cxp(r, l)) cxp = false;
                        if (same_local_cdr(r, l) || same_far_cdr(r, l)) cdr = false;
                    });
    const uint8_t kind = rack ? kRack : slot ? kSlot : asic ? kAsic : cxp ? kCxp : cdr ? kCdr : kNo;
    SFE_TRC_INFO(SFE_TRC_LINK_FSM, kTp + 0, "dds",
                 "XXFSM Quarantined link [unit %d link %d] found to have '%s' correlation\n", static_cast<int>(unit),
                 static_cast<int>(link), sfe_correlation_string[kind]);
    return kind;
}

FABRIC_API void sfe_take_links_out_of_quarantine(uint32_t unit, uint32_t link, uint8_t kind) {
    const sfe_rx_link_t *lp = rx_of(unit, link);
    if (lp == nullptr || kind == kNo || kind > kCdr) return;
    // The domain's links are released by value: the release changes the
    // failed link's own record on the way.
    const sfe_rx_link_t l = *lp;
    sfe_rx_timeout_value[1] = sfe_fru_recovery_time[kind];
    sfe_tx_timeout_value[1] = sfe_fru_recovery_time[kind];
    for_plane_links(kolvane_info_p->device[unit].fab_plane,
                    [&](uint32_t u, uint32_t k, const sfe_rx_link_t &r, const sfe_tx_link_t &) {
                        // Links in any state: a domain back from a restart takes its shut
                        // and maintained links out of those states too.
                        if (!same_domain(r, l) || !released(kind, r, l)) return;
                        sfe_take_link_out_of_quarantine(u, k);
                    });
    sfe_rx_timeout_value[1] = 12;
    sfe_tx_timeout_value[1] = 6;
}

FABRIC_API void sfe_take_link_out_of_quarantine(uint32_t unit, uint32_t link) {
    sfe_consume_rx_link_fsm_event(unit, link, 7, 0);
    sfe_consume_tx_link_fsm_event(unit, link, 7, 0);
}

FABRIC_API void sfe_link_error_recovery_notify_oper_state(uint32_t unit, uint32_t link, uint8_t is_rx, uint32_t state) {
    sfe_device_ctx_t *dev = dev_of(unit);
    if (dev == nullptr || link >= SFE_MAX_LINKS) return;
    if (is_rx) {
        sfe_rx_link_t &rx = dev->rx_link[link];
        rx.oper_state_to_fsdb = SFE_LINK_OPER_UNKNOWN;
        rx.oper_state = state;
        sfe_core_hooks.set_rx_link_oper_notif_pending(dev, link);
    } else {
        sfe_tx_link_t &tx = dev->tx_link[link];
        tx.oper_state_to_fsdb = SFE_LINK_OPER_UNKNOWN;
        tx.oper_state = state;
        if (tx.oper_state != tx.oper_state_to_fsdb) set_bit(dev->tx_oper_notif_pending, link);
    }
    sfe_core_hooks.fsdb_link_status_update_req(0, 1, unit, link, is_rx);
}

FABRIC_API void sfe_link_place_under_maintenance(uint32_t unit, uint32_t link) {
    if (dev_of(unit) == nullptr || link >= SFE_MAX_LINKS) return;
    const sfe_card_ctx_t *card = SFE_GET_CARD_PTR_FROM_ASIC_UNIT_NUM(unit);
    if (card != nullptr && sfe_asic_hal_is_rxlos_supported(card->asic_class)) {
        const long iso = static_cast<long>(sfe_link_isolate_control(unit, link, 1));
        SFE_TRC_ERR(SFE_TRC_LINK_FSM, kTp + 1, "dds",
                    "While placing unit %d link %d under maintenance, sfe_link_isolate_control(SFE_LINK_ISOLATE) %s\n",
                    static_cast<int>(unit), static_cast<int>(link), iso == 0 ? "succeeded" : "failed");
        const long los = static_cast<long>(sfe_rx_los_port_control(unit, link, 0));
        SFE_TRC_ERR(SFE_TRC_LINK_FSM, kTp + 2, "dds",
                    "While placing unit %d link %d under maintenance, sfe_rx_los_port_control %s\n",
                    static_cast<int>(unit), static_cast<int>(link), los == 0 ? "succeeded" : "failed");
    }
    (void)sfe_core_hooks.ctrl_link_interrupts(unit, link, 0, 1);
}

}  // extern "C"
