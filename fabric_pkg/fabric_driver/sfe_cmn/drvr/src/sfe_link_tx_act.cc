// The actions of the TX link state machine: the wait for a good token
// count, the transmit toggle and the retimer and optics lane resets of a
// broken transmit path, the permanent shut and maintenance.
#include "fabric_quenby_private.h"
#include "sfe_cards.h"
#include "sfe_hal_fabric.h"
#include "sfe_hooks.h"
#include "sfe_link_act.h"
#include "sfe_links.h"
#include "sfe_trace.h"

namespace {

constexpr int kTp = SFE_TP_LINK_TX_ACT;
// Must equal the state that sfe_tx_link_local_recovery_initiate enters, because the recovery step
// compares against it.
constexpr uint32_t kToggle = 9;  // link tx toggle in progress

using namespace sfe_lm;

// An oper state that must be reported even when it equals the last report.
void report(uint32_t unit, uint32_t link, uint32_t oper) {
    // Indexes device and link without a check, so callers run it only after enter has returned a
    // link.
    sfe_tx_link_t &tx = kolvane_info_p->device[unit].tx_link[link];
    tx.oper_state_to_fsdb = SFE_LINK_OPER_UNKNOWN;
    tx.oper_state = oper;
    set_bit(kolvane_info_p->device[unit].tx_oper_notif_pending, link);
}

void timeout(uint32_t unit, uint32_t link, uint32_t event, uint64_t data) {
    // A nonzero kind means other links are quarantined too: they are released together, with the
    // kind passed on, and this link starts no recovery of its own. Zero leads to the link's local
    // recovery.
    const uint8_t kind = sfe_check_other_quarantined_links(unit, link);
    if (kind != 0) {
        sfe_take_links_out_of_quarantine(unit, link, kind);
        return;
    }
    sfe_tx_link_local_recovery_initiate(unit, link, event, data);
}

// The end of a transmit toggle with no optics to reset: ERC when ER was
// reported, idle without timer.
void end_toggle_without_optics(uint32_t unit, uint32_t link, sfe_tx_link_t &tx, uint32_t event) {
    // The helper passes the name of its caller to enter as a literal, since __func__ would name
    // the helper instead.
    SFE_TRC_INFO(SFE_TRC_LINK_FSM, kTp + 4, "dd", "[unit %d link %d] TXFSM no optics to reset, recovery ends\n",
                 static_cast<int>(unit), static_cast<int>(link));
    if (tx.oper_state == kOperEr) sfe_link_error_recovery_notify_oper_state(unit, link, 0, kOperErc);
    (void)enter(&tx, 0, 0, event, "sfe_tx_link_local_recovery_continue");
}

}  // namespace

extern "C" {

// Shares the signature of the other handlers, for events that need no action; state and timer stay
// as they are.
FABRIC_API void sfe_tx_link_ignore_evt(uint32_t, uint32_t, uint32_t, uint64_t) {}

FABRIC_API void sfe_tx_link_unexpected_evt(uint32_t unit, uint32_t link, uint32_t event, uint64_t) {
    const sfe_tx_link_t *tx = tx_of(unit, link);
    // The name table is used up to index 13, which also serves every larger event: event 20 prints
    // entry 13. The state is not changed, and a missing link prints "---".
    SFE_TRC_INFO(SFE_TRC_LINK_FSM, kTp + 0, "ddss", "[unit %d link %d] TXFSM unexpected event '%s' in state '%s'\n",
                 static_cast<int>(unit), static_cast<int>(link), sfe_tx_event_name[event < 14 ? event : 13],
                 tx != nullptr ? get_sfe_tx_state_name(tx->link_fsm_state) : "---");
}

FABRIC_API void sfe_tx_link_rx_mac_up(uint32_t unit, uint32_t link, uint32_t event, uint64_t) {
    (void)enter(tx_of(unit, link), 1, 1, event, __func__);
}

FABRIC_API void sfe_tx_link_go_idle_forced(uint32_t unit, uint32_t link, uint32_t event, uint64_t) {
    // The up state is reported even if it was the last one reported, but not when enter finds no
    // link.
    if (enter(tx_of(unit, link), 0, 0, event, __func__) != nullptr) report(unit, link, kOperUp);
}

FABRIC_API void sfe_tx_link_token_timeout(uint32_t unit, uint32_t link, uint32_t event, uint64_t data) {
    // The link is checked first because the shared timeout path goes on to other functions with
    // the bare indices. The quarantine timeout does the same.
    if (tx_of(unit, link) != nullptr) timeout(unit, link, event, data);
}

FABRIC_API void sfe_tx_link_quarantine_timeout(uint32_t unit, uint32_t link, uint32_t event, uint64_t data) {
    if (tx_of(unit, link) != nullptr) timeout(unit, link, event, data);
}

// ER is reported before recovery starts. In band, the initiate call runs the next recovery step at
// once, and that step can already end by reporting ERC, so the reverse order could put the two
// reports the wrong way round.
FABRIC_API void sfe_tx_link_repair_tx_path(uint32_t unit, uint32_t link, uint32_t event, uint64_t data) {
    if (tx_of(unit, link) == nullptr) return;
    sfe_link_error_recovery_notify_oper_state(unit, link, 0, kOperEr);
    sfe_tx_link_local_recovery_initiate(unit, link, event, data);
}

FABRIC_API void sfe_tx_link_local_recovery_initiate(uint32_t unit, uint32_t link, uint32_t event, uint64_t data) {
    sfe_tx_link_t *tx = tx_of(unit, link);
    if (tx == nullptr) return;
    // In band the transmitter is not toggled and recovery goes straight to the resets. Otherwise
    // the link is marked as disabled and waits in state 9 under timer 6.
    if (in_band()) {
        sfe_tx_link_local_recovery_continue(unit, link, event, data);
        return;
    }
    set_bit(kolvane_info_p->device[unit].tx_disabled_links, link);
    (void)enter(tx, 9, 6, event, __func__);
}

// Picks the first reset that applies: the retimer if the link has one of a type other than 2, else
// the optics. After a retimer reset the optics follow from the response handler, not from here.
FABRIC_API void sfe_tx_link_local_recovery_continue(uint32_t unit, uint32_t link, uint32_t event, uint64_t) {
    sfe_tx_link_t *tx = tx_of(unit, link);
    if (tx == nullptr) return;
    if (tx->this_link.cdr_slice_num != kNoCdr && cdr_type(unit, link, tx->this_link) != 2) {
        (void)sfe_hal_set_cdr_chan_in_request(unit, link, 0, p_cdr_action_cmd, &max_cdr_count);
        (void)enter(tx, 3, 4, event, __func__);
        return;
    }
    if (!sfe_is_optical_link(unit, link)) {
        // Nothing to reset: the side keeps its state, except in the toggle,
        // which only its own spent timer would leave.
        if (tx->link_fsm_state == kToggle) end_toggle_without_optics(unit, link, *tx, event);
        return;
    }
    (void)sfe_hal_set_cxp_chan_in_request(unit, link, 0, p_cxp_action_cmd, &max_cxp_count);
    (void)enter(tx, 4, 3, event, __func__);
}

FABRIC_API void sfe_tx_link_cdr_response_rcvd(uint32_t unit, uint32_t link, uint32_t event, uint64_t data) {
    sfe_tx_link_t *tx = tx_of(unit, link);
    if (tx == nullptr) return;
    // Starts as success because only type 1 has a status to read from data; for other types the
    // argument is left alone.
    uint32_t status = 1;
    if (cdr_type(unit, link, tx->this_link) == 1) {
        status = sfe_hal_gn_lanes_reset_info_get_status(reinterpret_cast<void *>(static_cast<uintptr_t>(data)));
    }
    // A failed retimer reset is traced and does not stop recovery: the optics reset is requested
    // either way.
    if (status != 1) {
        SFE_TRC_INFO(SFE_TRC_LINK_FSM, kTp + 2, "dd", "[unit %d link %d] RXFSM  CDR reset failed\n",
                     static_cast<int>(unit), static_cast<int>(link));
    }
    (void)sfe_hal_set_cxp_chan_in_request(unit, link, 0, p_cxp_action_cmd, &max_cxp_count);
    (void)enter(tx, 4, 3, event, __func__);
}

// Goes on as if the response had come, with event 4 and no data, so a silent retimer cannot hold
// up the optics reset.
FABRIC_API void sfe_tx_link_cdr_response_timeout(uint32_t unit, uint32_t link, uint32_t, uint64_t) {
    sfe_tx_link_cdr_response_rcvd(unit, link, 4, 0);
}

FABRIC_API void sfe_tx_link_cxp_response_rcvd(uint32_t unit, uint32_t link, uint32_t event, uint64_t data) {
    if (tx_of(unit, link) == nullptr) return;
    // ERC is reported before the link leaves the recovery state, and whatever the response says,
    // as data is not examined here.
    sfe_link_error_recovery_notify_oper_state(unit, link, 0, kOperErc);
    sfe_tx_link_go_idle(unit, link, event, data);
}

FABRIC_API void sfe_tx_link_cxp_response_timeout(uint32_t unit, uint32_t link, uint32_t, uint64_t) {
    // Stands in for a good response. It lives on this stack frame, so its address is valid only
    // during the call; neither the response handler nor sfe_tx_link_go_idle keeps it.
    const uint8_t ok = 1;
    sfe_tx_link_cxp_response_rcvd(unit, link, 5, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&ok)));
}

FABRIC_API void sfe_tx_link_go_idle(uint32_t unit, uint32_t link, uint32_t event, uint64_t) {
    sfe_tx_link_t *tx = tx_of(unit, link);
    if (tx == nullptr) return;
    // An admin-down link rests in state 0 with no timer and an unknown oper state, and no report
    // is raised. Any other link enters state 1 under timer 1 and then has its MAC status checked.
    if (tx->admin_state == kAdminDown) {
        tx->oper_state = SFE_LINK_OPER_UNKNOWN;
        (void)enter(tx, 0, 0, event, __func__);
        return;
    }
    (void)enter(tx, 1, 1, event, __func__);
    sfe_check_link_mac_status(unit, link);
}

FABRIC_API void sfe_tx_link_perm_shut(uint32_t unit, uint32_t link, uint32_t event, uint64_t) {
    // No timer is started, so no timeout takes the link out of state 5, and the shut is reported
    // even if it was reported before.
    if (enter(tx_of(unit, link), 5, 0, event, __func__) != nullptr) report(unit, link, kOperPsh);
}

// Parks the link in state 6 without a timer, so it waits for another event; the retimer
// counterpart does the same with state 7.
FABRIC_API void sfe_tx_link_cxp_flow_control(uint32_t unit, uint32_t link, uint32_t event, uint64_t) {
    (void)enter(tx_of(unit, link), 6, 0, event, __func__);
}

FABRIC_API void sfe_tx_link_cdr_flow_control(uint32_t unit, uint32_t link, uint32_t event, uint64_t) {
    (void)enter(tx_of(unit, link), 7, 0, event, __func__);
}

FABRIC_API void sfe_tx_link_place_under_maintenance(uint32_t unit, uint32_t link, uint32_t event, uint64_t) {
    // A unit out of range is traced here and goes no further; the other handlers leave that case
    // to the null result of tx_of.
    if (unit >= SFE_MAX_UNITS) {
        SFE_TRC_ERR(SFE_TRC_LINK_FSM, kTp + 3, "d",
                    "ASIC %d Error!! sfe_consume_tx_link_fsm_event missing the asic!!!\n", static_cast<int>(unit));
        return;
    }
    (void)enter(tx_of(unit, link), 8, 0, event, __func__);
}

}  // extern "C"
