// The actions of the RX link state machine: quarantine of a noisy link, the
// wait for the far end, the optics and retimer lane resets, the way back to
// idle, the permanent shut and maintenance.
#include <stdio.h>
#include <string.h>

#include "fabric_quenby_private.h"
#include "sfe_cards.h"
#include "sfe_hal_fabric.h"
#include "sfe_hooks.h"
#include "sfe_link_act.h"
#include "sfe_links.h"
#include "sfe_trace.h"
#include "trevant.h"
#include "trevant_links.h"

namespace {

// Base number for the trace points used below. Each trace site adds a fixed offset, and
// isolate_link is handed one as well, so a new trace needs an offset that is not taken yet.
constexpr int kTp = SFE_TP_LINK_RX_ACT;
constexpr size_t kTextLen = 256;

using namespace sfe_lm;

// Indexed by the bit number in err_cause_bits, so the order here must follow the bit order: bit 2
// set gives "CORR".
const char *const kCauseName[] = {"NONE", "MAC", "CORR", "SRDS", "ALTO", "OTHER"};
// The range check matters because the quarantine timeout scans 32 bits, while there are names for
// bits 0 to 5.
const char *cause_name(uint32_t i) { return i < 6 ? kCauseName[i] : "garbage"; }

const char *state_name(const sfe_rx_link_t &rx) { return get_sfe_rx_state_name(rx.link_fsm_state); }
// Event numbers from 14 upward share entry 13, which keeps a bad event from reading past the
// table; event 20 prints as entry 13.
const char *event_name(uint32_t event) { return sfe_rx_event_name[event < 14 ? event : 13]; }

// " due to " and the name of every cause bit 0..5 the link's errors had.
void cause_text(uint32_t bits, char *out, size_t size) {
    // Terminating first means a link without cause bits yields an empty string, which the caller
    // can print as it is.
    out[0] = '\0';
    if (bits == 0) return;
    size_t used = static_cast<size_t>(snprintf(out, size, " due to "));
    // snprintf returns the length it wanted, not what fitted, so used can pass size after a cut.
    // The used < size test then ends the loop before size - used wraps to a huge value. Bits 0x6
    // give " due to MAC CORR ".
    for (uint32_t i = 0; i < 6 && used < size; i++) {
        if ((bits >> i) & 1u) used += static_cast<size_t>(snprintf(out + used, size - used, "%s ", cause_name(i)));
    }
}

// The first-recovery texts raise LINK_ERROR while the link was never reset.
void raise_first(const sfe_rx_link_t &rx, const char *text) {
    // Tests the counter before the current recovery is counted. The response handlers therefore
    // call recovery_done first and raise total_num_of_resets afterwards; the other order would
    // silence the completion text of the first recovery.
    if (rx.total_num_of_resets == 0) raise_link_error(text);
}

// " for the <count> time\n" over the text's last character.
void append_reset_count(const sfe_rx_link_t &rx, char *text, size_t size) {
    const size_t len = strlen(text);
    // An empty text has no last character to overwrite, and len - 1 would wrap.
    if (len == 0) return;
    // Writing starts on the last character, so "errors\n" becomes "errors for the first time\n"
    // with a single newline at the end. The count of earlier resets picks the word: 0 earlier
    // resets means this is the first.
    snprintf(text + len - 1, size - (len - 1), " for the %s time\n", get_reset_count(rx.total_num_of_resets));
}

// "<prefix>%X/FC%d/%d/%d<suffix>" for the link.
void located(const sfe_rx_link_t &rx, const char *prefix, const char *suffix, char *out, size_t size) {
    char loc[64];
    location(rx, loc, sizeof loc);
    snprintf(out, size, "%s%s%s", prefix, loc, suffix);
}

// The text goes in as an argument to "%s" rather than as the format, so a percent sign inside it
// is printed and not interpreted.
void trace_text(const char *text, int tp) { SFE_TRC_ERR(SFE_TRC_LINK_FSM, tp, "s", "%s", text); }

// Gives 0 for a unit without a card. The value feeds the noise trace and decides nothing.
uint32_t flap_threshold(uint32_t unit) {
    const sfe_card_ctx_t *card = SFE_GET_CARD_PTR_FROM_ASIC_UNIT_NUM(unit);
    return card != nullptr ? sfe_asic_flap_count_threshold(card->asic_class) : 0;
}

bool rxlos_class(uint32_t unit) {
    const sfe_card_ctx_t *card = SFE_GET_CARD_PTR_FROM_ASIC_UNIT_NUM(unit);
    return card != nullptr && sfe_asic_hal_is_rxlos_supported(card->asic_class) != 0;
}

// The end of a recovery: ERC, then the wait for the fabric database's admin
// up (admin ER) or for the link to come up clean.
void recovery_done(uint32_t unit, uint32_t link, sfe_rx_link_t &rx, uint32_t event, const char *caller) {
    sfe_link_error_recovery_notify_oper_state(unit, link, 1, kOperErc);
    char text[kTextLen];
    // Admin ER means the recovery was ordered from outside, so the link stays in state 10 until it
    // is told to go on. Otherwise it returns to state 1, where it can come up by itself.
    if (rx.admin_state == kAdminEr) {
        set_fsm_state(&rx, 10, event, caller);
        located(rx, "Recovery attempted !!! Waiting for Admin UP  RX ", " \n", text, sizeof text);
    } else {
        (void)enter(&rx, 1, 1, event, caller);
        located(rx, "Recovery attempt completed due to Timeout !!! Going to IDLE state  RX ", " \n", text, sizeof text);
    }
    trace_text(text, kTp + 0);
    raise_first(rx, text);
}

// Too many resets, or a link that does not come up: shut it for good.
void shut_on_threshold(uint32_t unit, uint32_t link, const sfe_rx_link_t &rx, uint32_t event, const char *caller,
                       uint32_t threshold, bool with_threshold) {
    // The flag chooses between two trace texts; the shutdown that follows is the same.
    if (with_threshold) {
        SFE_TRC_INFO(SFE_TRC_LINK_FSM, kTp + 1, "sdddss",
                     "%s [unit %d link %d] reset threshold (%d) crossed shutting down link.event:%s, state:%s\n",
                     caller, static_cast<int>(unit), static_cast<int>(link), static_cast<int>(threshold),
                     event_name(event), state_name(rx));
    } else {
        SFE_TRC_INFO(SFE_TRC_LINK_FSM, kTp + 2, "sddss",
                     "%s [unit %d link %d] reset threshold crossed shutting down link.event:%s, state:%s\n", caller,
                     static_cast<int>(unit), static_cast<int>(link), event_name(event), state_name(rx));
    }
    // The state is not changed here: event 6 hands the shut to the state machine. Callers must
    // return right after this, since entering a state of their own would override what the event
    // set.
    sfe_consume_rx_link_fsm_event(unit, link, 6, 0);
}

// A correlated failure releases its whole domain instead of recovering the link.
bool released_with_domain(uint32_t unit, uint32_t link) {
    // Zero means no other quarantined link is correlated with this one. A nonzero kind is passed
    // on to select what gets released, and the caller must then stop before it isolates the link
    // or enters a recovery state.
    const uint8_t kind = sfe_check_other_quarantined_links(unit, link);
    if (kind == 0) return false;
    sfe_take_links_out_of_quarantine(unit, link, kind);
    return true;
}

}  // namespace

extern "C" {

// Takes the number of resets already done, so 0 reads "first", 6 reads "seventh" and 7 or more
// reads "umpteenth". The result is a static string, never null, and must not be freed.
FABRIC_API const char *get_reset_count(uint32_t resets) {
    static const char *const kCount[] = {"first", "second", "third", "fourth", "fifth", "sixth", "seventh"};
    return resets < 7 ? kCount[resets] : "umpteenth";
}

// Does nothing but has the same signature as the other actions, so it can stand wherever an event
// needs no reaction.
FABRIC_API void sfe_rx_link_ignore_evt(uint32_t, uint32_t, uint32_t, uint64_t) {}

FABRIC_API void sfe_rx_link_unexpected_evt(uint32_t unit, uint32_t link, uint32_t event, uint64_t) {
    const sfe_rx_link_t *rx = rx_of(unit, link);
    SFE_TRC_INFO(SFE_TRC_LINK_FSM, kTp + 3, "ddss", "[unit %d link %d] RXFSM unexpected event '%s' in state '%s'\n",
                 static_cast<int>(unit), static_cast<int>(link), event_name(event),
                 rx != nullptr ? state_name(*rx) : "---");
}

FABRIC_API void sfe_rx_link_enabled(uint32_t unit, uint32_t link, uint32_t event, uint64_t) {
    sfe_rx_link_t *rx = rx_of(unit, link);
    if (rx == nullptr) return;
    // A fresh count gives the link its full allowance of resets before the permanent shut, and
    // lets raise_first report again.
    rx->total_num_of_resets = 0;
    (void)enter(rx_of(unit, link), 1, 1, event, __func__);
}

// Decides between three outcomes in a fixed order: a link that used up its resets is shut, a link
// with a recovery already running is left alone, and the rest have their interrupts turned off and
// go into quarantine, where sfe_rx_link_quarantine_timeout takes over.
FABRIC_API void sfe_rx_link_rx_noise_thresh_reached(uint32_t unit, uint32_t link, uint32_t event, uint64_t) {
    sfe_rx_link_t *rx = rx_of(unit, link);
    const sfe_tx_link_t *tx = tx_of(unit, link);
    if (rx == nullptr || tx == nullptr) return;
    const uint32_t threshold = sfe_get_perm_shut_threshhold();
    char causes[64];
    cause_text(rx->err_cause_bits, causes, sizeof causes);
    SFE_TRC_INFO(SFE_TRC_LINK_FSM, kTp + 4, "sdddsdd",
                 "%s [unit %d link %d] noise threshold (%d) crossed %s, current_resets:%d perm_shut_thresh:%d\n",
                 __func__, static_cast<int>(unit), static_cast<int>(link), static_cast<int>(flap_threshold(unit)),
                 causes, static_cast<int>(rx->total_num_of_resets), static_cast<int>(threshold));
    // With a threshold of 3, links with 0, 1 or 2 resets pass on and one with 3 is shut. This
    // comes before the recovery test, so a worn-out link is shut even while a recovery is marked.
    if (rx->total_num_of_resets >= threshold) {
        shut_on_threshold(unit, link, *rx, event, __func__, threshold, true);
        return;
    }
    // Both directions are tested, by oper and by admin state, because a recovery of one direction
    // disturbs the other. The abort leaves the state and the interrupts as they were.
    if (tx->oper_state == kOperEr || rx->oper_state == kOperEr || tx->admin_state == kAdminEr ||
        rx->admin_state == kAdminEr) {
        SFE_TRC_INFO(SFE_TRC_LINK_FSM, kTp + 5, "sdd",
                     "%s [unit %d link %d] LER Abort:  as another LER in progress on the               Remote link\n",
                     __func__, static_cast<int>(unit), static_cast<int>(link));
        return;
    }
    (void)sfe_core_hooks.ctrl_link_interrupts(unit, link, 0, 1);
    (void)enter(rx, 2, 5, event, __func__);
}

FABRIC_API void sfe_rx_link_quarantine_timeout(uint32_t unit, uint32_t link, uint32_t event, uint64_t) {
    sfe_rx_link_t *rx = rx_of(unit, link);
    // The correlation test comes before isolation: if the whole domain is released, this link must
    // not be isolated or counted as recovering.
    if (rx == nullptr || released_with_domain(unit, link)) return;
    (void)isolate_link(unit, link, 1, kTp + 6);
    (void)enter(rx, 3, 2, event, __func__);
    // With in-band handling the link is already isolated and in state 3, but nobody is notified
    // and no recovery text is made.
    if (in_band()) return;
    sfe_link_error_recovery_notify_oper_state(unit, link, 1, kOperEr);
    char text[kTextLen];
    located(*rx, "Recovering RX link ", " from ", text, sizeof text);
    // Names just the lowest cause bit, then stops. Bits 0x0C give "CORR errors", though SRDS is
    // set too. With no bit set the text ends in a blank, which append_reset_count overwrites.
    for (uint32_t i = 0; i < 32; i++) {
        if ((rx->err_cause_bits >> i) & 1u) {
            const size_t len = strlen(text);
            snprintf(text + len, sizeof text - len, "%s errors\n", cause_name(i));
            break;
        }
    }
    // Raised before the count is appended, so LINK_ERROR carries the plain text and the trace the
    // longer one.
    raise_first(*rx, text);
    append_reset_count(*rx, text, sizeof text);
    SFE_TRC_ERR(SFE_TRC_LINK_FSM, kTp + 7, "s", " %s ", text);
}

FABRIC_API void sfe_rx_link_ideal_received(uint32_t unit, uint32_t link, uint32_t event, uint64_t) {
    // The unit is range-checked before the card lookup, so an invalid number ends in the error
    // trace below instead of reaching the macro.
    const sfe_card_ctx_t *card = unit < SFE_MAX_UNITS ? SFE_GET_CARD_PTR_FROM_ASIC_UNIT_NUM(unit) : nullptr;
    sfe_device_ctx_t *dev = dev_of(unit);
    sfe_rx_link_t *rx = rx_of(unit, link);
    if (card == nullptr || dev == nullptr || rx == nullptr) {
        SFE_TRC_ERR(SFE_TRC_LINK_FSM, kTp + 8, "sdd", "%s Invalid card or asic for unit:%d link:%d\n", __func__,
                    static_cast<int>(unit), static_cast<int>(link));
        return;
    }
    (void)sfe_clear_link_err_monitor_counters(unit, link, 1);
    uint8_t multi_stage = 0;
    // Isolation is lifted unless the plane is up and the card runs in s13 mode. Both conditions
    // must hold for the link to stay as it is; multi_stage is just the output the query demands.
    if (!(dev->is_plane_up == 1 && sfe_asic_hal_is_s13_mode(card->asic_class, unit, &multi_stage) == 1)) {
        (void)isolate_link(unit, link, 0, kTp + 9);
    }
    (void)enter(rx, 0, 0, event, __func__);
    // Without the token-good flag the TX side still has to move, so event 0 is run through the TX
    // table for the state it is in now. The bound check keeps a corrupt state from indexing past
    // the table.
    if (rx->link_event & SFE_LINK_EVT_TOKEN_GOOD) return;
    const uint32_t tx_state = dev->tx_link[link].link_fsm_state;
    if (tx_state < kTxStates) sfe_tx_link_fsm[tx_state][0](unit, link, 0, 0);
}

FABRIC_API void sfe_rx_link_ideal_timeout(uint32_t unit, uint32_t link, uint32_t event, uint64_t) {
    sfe_rx_link_t *rx = rx_of(unit, link);
    if (rx == nullptr || released_with_domain(unit, link)) return;
    (void)sfe_core_hooks.ctrl_link_interrupts(unit, link, 0, 1);
    const uint32_t threshold = sfe_get_perm_shut_threshhold();
    // Same limit as for noise, but tested after the interrupts are off, so a link that is about to
    // be shut raises no more of them.
    if (rx->total_num_of_resets >= threshold) {
        shut_on_threshold(unit, link, *rx, event, __func__, threshold, false);
        return;
    }
    (void)enter(rx, 3, 2, event, __func__);
    // In-band recovery resets the link directly here; the other path tells the database about the
    // ER state and reports the recovery.
    if (in_band()) {
        sfe_sdk_link_reset(unit, link);
        return;
    }
    sfe_link_error_recovery_notify_oper_state(unit, link, 1, kOperEr);
    char text[kTextLen];
    located(*rx, "Recovering RX link ", " as it failed to come up at MAC errors\n", text, sizeof text);
    raise_first(*rx, text);
    append_reset_count(*rx, text, sizeof text);
    trace_text(text, kTp + 10);
}

FABRIC_API void sfe_rx_link_local_recovery_initiate(uint32_t unit, uint32_t link, uint32_t event, uint64_t) {
    sfe_rx_link_t *rx = rx_of(unit, link);
    if (rx == nullptr) return;
    // No optics to reset: the link keeps its state and oper state; an admin
    // change, maintenance or a correlated release takes it on from there.
    if (!sfe_is_optical_link(unit, link)) return;
    (void)sfe_hal_set_cxp_chan_in_request(unit, link, 1, p_cxp_action_cmd, &max_cxp_count);
    (void)enter(rx, 4, 3, event, __func__);
}

// The far end gives no signal that it finished, so the end of the wait counts as completion and
// the local half starts.
FABRIC_API void sfe_rx_link_rem_recov_presumed_complete(uint32_t unit, uint32_t link, uint32_t event, uint64_t data) {
    sfe_rx_link_local_recovery_initiate(unit, link, event, data);
}

FABRIC_API void sfe_rx_link_admin_state_changed_while_waiting_for_remote_recovery(uint32_t unit, uint32_t link,
                                                                                  uint32_t event, uint64_t data) {
    sfe_rx_link_t *rx = rx_of(unit, link);
    if (rx == nullptr) return;
    // Admin ER starts the local half and ERA abandons the recovery, reporting ERC without a state
    // change. Other admin states, and in-band handling in general, go through sfe_rx_link_go_idle,
    // which applies its own admin check.
    if (!in_band() && rx->admin_state == kAdminEr) {
        sfe_rx_link_local_recovery_initiate(unit, link, event, data);
    } else if (!in_band() && rx->admin_state == kAdminEra) {
        char text[kTextLen];
        located(*rx, "LER Aborted for RX link ", " \n", text, sizeof text);
        raise_first(*rx, text);
        trace_text(text, kTp + 13);
        sfe_link_error_recovery_notify_oper_state(unit, link, 1, kOperErc);
    } else {
        sfe_rx_link_go_idle(unit, link, event, data);
    }
}

FABRIC_API void sfe_rx_link_cxp_response_rcvd(uint32_t unit, uint32_t link, uint32_t event, uint64_t data) {
    sfe_rx_link_t *rx = rx_of(unit, link);
    if (rx == nullptr) return;
    // The event data is the address of a one-byte success flag, or 0, which counts as success. It
    // is read during this call and not kept, since the timeout handler passes the address of a
    // local.
    const uint8_t *flag = reinterpret_cast<const uint8_t *>(static_cast<uintptr_t>(data));
    const bool ok = flag == nullptr || *flag != 0;
    // With a retimer the recovery goes on to its lane reset in state 5. The reset is not counted
    // here, because the retimer response handler does that; counting in both would use up the
    // allowance twice as fast.
    if (ok && rx->this_link.cdr_slice_num != kNoCdr) {
        (void)sfe_hal_set_cdr_chan_in_request(unit, link, 1, p_cdr_action_cmd, &max_cdr_count);
        (void)enter(rx, 5, 4, event, __func__);
        return;
    }
    // Reached when the optics reset failed or no retimer exists. A failure still ends the recovery
    // and counts as a reset, but skips the MAC check.
    recovery_done(unit, link, *rx, event, __func__);
    if (ok) sfe_check_link_mac_status(unit, link);
    rx->total_num_of_resets++;
}

FABRIC_API void sfe_rx_link_cxp_response_timeout(uint32_t unit, uint32_t link, uint32_t, uint64_t) {
    // A response that never came counts as a good one.
    const uint8_t ok = 1;
    sfe_rx_link_cxp_response_rcvd(unit, link, 4, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&ok)));
}

FABRIC_API void sfe_rx_link_cdr_response_rcvd(uint32_t unit, uint32_t link, uint32_t event, uint64_t data) {
    sfe_rx_link_t *rx = rx_of(unit, link);
    if (rx == nullptr) return;
    // Starts as success, so retimers other than type 1, which supply no status to decode, count as
    // reset correctly.
    uint32_t status = 1;
    if (cdr_type(unit, link, rx->this_link) == 1) {
        status = sfe_hal_gn_lanes_reset_info_get_status(reinterpret_cast<void *>(static_cast<uintptr_t>(data)));
    }
    recovery_done(unit, link, *rx, event, __func__);
    rx->total_num_of_resets++;
    // A failed lane reset still ended the recovery and was counted above; just the MAC check is
    // left out.
    if (status == 1) sfe_check_link_mac_status(unit, link);
}

FABRIC_API void sfe_rx_link_cdr_response_timeout(uint32_t unit, uint32_t link, uint32_t, uint64_t) {
    sfe_rx_link_cdr_response_rcvd(unit, link, 5, 0);
}

FABRIC_API void sfe_rx_link_ideal_received_while_waiting_for_cdr_response(uint32_t unit, uint32_t link, uint32_t,
                                                                          uint64_t) {
    const sfe_rx_link_t *rx = rx_of(unit, link);
    // For a type 2 retimer the link coming up stands in for the response and is handled as event
    // 5. With other types the event is ignored and the wait continues.
    if (rx != nullptr && cdr_type(unit, link, rx->this_link) == 2) sfe_rx_link_cdr_response_rcvd(unit, link, 5, 0);
}

FABRIC_API void sfe_rx_link_go_idle(uint32_t unit, uint32_t link, uint32_t event, uint64_t) {
    sfe_rx_link_t *rx = rx_of(unit, link);
    if (rx == nullptr) return;
    // The flap counters are cleared before the admin check, so they start over even when the link
    // then keeps its state.
    if (rx->flap_cnt != 0 || rx->ce_flap_cnt != 0) {
        SFE_TRC_INFO(SFE_TRC_LINK_FSM, kTp + 14, "sddddss",
                     "%s [unit %d link %d] resetting flap_cnt of %d and ce_flap_cnt of %d (event:%s, state:%s)\n",
                     __func__, static_cast<int>(unit), static_cast<int>(link), static_cast<int>(rx->flap_cnt),
                     static_cast<int>(rx->ce_flap_cnt), event_name(event), state_name(*rx));
        rx->flap_cnt = 0;
        rx->ce_flap_cnt = 0;
    }
    // Other admin states, such as maintenance or recovery, own the link and must not be pulled
    // back to state 1 from here.
    if (rx->admin_state != kAdminUp && rx->admin_state != kAdminDown) return;
    sfe_consume_tx_link_fsm_event(unit, link, 7, 0);
    (void)enter(rx, 1, 1, event, __func__);
    if (rx->oper_state == kOperEr && rx->admin_state == kAdminDown) {
        // Were ER kept on a link that is admin down, the noise handler would go on seeing a
        // recovery in progress and abort.
        rx->oper_state = SFE_LINK_OPER_UNKNOWN;
        sfe_consume_rx_link_fsm_event(unit, link, 1, 0);
    } else {
        sfe_check_link_mac_status(unit, link);
    }
}

FABRIC_API void sfe_rx_link_perm_shut(uint32_t unit, uint32_t link, uint32_t event, uint64_t) {
    // enter gives null for a link that does not exist, which ends the action before the TX side or
    // the hardware is touched.
    sfe_rx_link_t *rx = enter(rx_of(unit, link), 6, 0, event, __func__);
    if (rx == nullptr) return;
    sfe_consume_tx_link_fsm_event(unit, link, 6, 0);
    // Cleared so that a link brought back later does not cross the threshold at its first error.
    rx->total_num_of_resets = 0;
    (void)sfe_sdk_link_perm_shut(unit, link);
}

FABRIC_API void sfe_rx_link_recover_from_perm_shut(uint32_t unit, uint32_t link, uint32_t event, uint64_t data) {
    sfe_rx_link_t *rx = rx_of(unit, link);
    if (rx == nullptr) return;
    rx->down_reason &= ~SFE_DR_UNUSED;
    // sfe_rx_link_go_idle replaces ER but not PSH, so the shut mark has to be taken off before the
    // call.
    if (rx->oper_state == kOperPsh) rx->oper_state = kOperDown;
    sfe_rx_link_go_idle(unit, link, event, data);
}

FABRIC_API void sfe_rx_link_place_under_maintenance(uint32_t unit, uint32_t link, uint32_t event, uint64_t) {
    // Checked apart from rx_of so that a bad unit leaves a trace, while a bad link number returns
    // silently.
    if (unit >= SFE_MAX_UNITS) {
        SFE_TRC_ERR(SFE_TRC_LINK_FSM, kTp + 15, "d",
                    "ASIC %d Error!! sfe_consume_rx_link_fsm_event missing the asic!!!\n", static_cast<int>(unit));
        return;
    }
    sfe_rx_link_t *rx = rx_of(unit, link);
    if (rx == nullptr) return;
    sfe_link_place_under_maintenance(unit, link);
    set_fsm_state(rx, 9, event, __func__);
}

FABRIC_API void sfe_rx_link_recover_from_maintenance(uint32_t unit, uint32_t link, uint32_t event, uint64_t) {
    sfe_rx_link_t *rx = rx_of(unit, link);
    if (rx == nullptr) return;
    (void)sfe_link_enable_control(unit, link, 0);
    // Loss-of-signal handling is switched back on between the disable and the enable, while the
    // link is off. The result is traced either way, and a failure does not stop the link from
    // being enabled.
    if (rxlos_class(unit)) {
        const int rc = static_cast<int>(sfe_rx_los_port_control(unit, link, 1));
        SFE_TRC_ERR(SFE_TRC_LINK_FSM, kTp + 16, "dds",
                    "While restoring unit %d link %d from maintenance, sfe_rx_los_port_control %s\n",
                    static_cast<int>(unit), static_cast<int>(link), rc == 0 ? "succeeded" : "failed");
    }
    (void)sfe_link_enable_control(unit, link, 1);
    (void)enter(rx, 1, 1, event, __func__);
}

FABRIC_API void sfe_rx_link_move_link_admin_up(uint32_t unit, uint32_t link, uint32_t event, uint64_t) {
    // The MAC check runs after the state change, as in sfe_rx_link_go_idle, and is skipped when
    // the link does not exist.
    if (enter(rx_of(unit, link), 1, 1, event, __func__) != nullptr) sfe_check_link_mac_status(unit, link);
}

// Changes to state 7 without requesting a reset; the reset count stays as it is.
FABRIC_API void sfe_rx_link_cxp_flow_control(uint32_t unit, uint32_t link, uint32_t event, uint64_t) {
    (void)enter(rx_of(unit, link), 7, 0, event, __func__);
}

FABRIC_API void sfe_rx_link_cdr_flow_control(uint32_t unit, uint32_t link, uint32_t event, uint64_t) {
    (void)enter(rx_of(unit, link), 8, 0, event, __func__);
}

}  // extern "C"
