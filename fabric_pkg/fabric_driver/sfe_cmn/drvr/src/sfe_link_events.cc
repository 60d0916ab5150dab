// Link events of the ASICs turned into each RX link's event bits and oper
// state: MAC status reads, topology changes, too many link errors, the RX
// loss-of-signal bits of the RX-LOS thread, rechecks for the fabric
// database, and the health monitor's error counters.
#include <stdio.h>

#include "fabric_quenby_private.h"
#include "sdk_bcm.h"
#include "sdk_link.h"
#include "sdk_rxlos.h"
#include "sfe_cards.h"
#include "sfe_errmsg.h"
#include "sfe_fsdb.h"
#include "sfe_hal_fabric.h"
#include "sfe_hooks.h"
#include "sfe_info.h"
#include "sfe_link_mgmt.h"
#include "sfe_links.h"
#include "sfe_pdlib.h"
#include "sfe_trace.h"
#include "trevant.h"
#include "trevant_links.h"

namespace {

// Each trace call adds its own offset to this base. Offsets 0 to 17 are taken, each by one call,
// so a new trace needs 18 or above to stay distinguishable.
constexpr int kTp = SFE_TP_LINK_EVENTS;
constexpr uint32_t kIntrAll = SFE_LINK_INTR_ALL;
constexpr uint32_t kAsicTypeS2 = 4;
constexpr uint32_t kSignalDetect = BCM_PORT_PHY_CONTROL_SIGNAL_DETECT;
constexpr uint32_t kRxlosBits = SFE_LINK_EVT_RXLOS_NO_SIGNAL | SFE_LINK_EVT_RXLOS_REPORTED;
// One bit per link gives room for 32 * 8 = 256 links. The RTP walk reads max / 8 bytes, so
// SFE_MAX_LINKS must not grow past 256 without this growing too.
constexpr uint32_t kRtpBytes = 32;
// Position tags of the "%s[%d]" texts.
enum Tag { kTagRxlos = 1, kTagTopo = 2, kTagOper = 3, kTagRecheck = 4 };

// Built afresh by unit_of at the start of an entry point and handed down by reference. The helpers
// index links without checking them again, so a link number must be below max before it reaches
// them.
struct Unit {
    sfe_device_ctx_t *dev;
    const sfe_card_ctx_t *card;
    uint32_t max;
    bool rxlos;
    // Points at one row of sfe_rxlos_enum. Index 0 is the base set and index 3 is what a link must
    // hold in full to count as up.
    const uint32_t *masks;  // base, + MAC good, + RTP, fully up
};

// The unit's records; dev null for a unit the driver has no record or card for.
Unit unit_of(uint32_t unit) {
    // Starts with max 0, so a unit that fails the test below has no links to walk.
    Unit u{sfe_get_device_ctx(unit), SFE_GET_CARD_PTR_FROM_ASIC_UNIT_NUM(unit), 0, false, sfe_rxlos_enum[1]};
    if (u.dev == nullptr || u.card == nullptr) {
        // A missing card also clears dev, which lets callers test dev alone.
        u.dev = nullptr;
        return u;
    }
    // The smaller of the two limits keeps every link index inside the arrays sized by
    // SFE_MAX_LINKS, such as marked[] in the RX-LOS handler.
    u.max = u.dev->max_links < SFE_MAX_LINKS ? u.dev->max_links : SFE_MAX_LINKS;
    u.rxlos = sfe_asic_hal_is_rxlos_supported(u.card->asic_class) != 0;
    // Row 0 holds the masks for ASICs with RX-LOS support, row 1 those for the rest.
    u.masks = sfe_rxlos_enum[u.rxlos ? 0 : 1];
    return u;
}

// True only when all of the bits are set: word 0x5 has 0x4 but not 0x6. Asking for no bits (0) is
// true as well, which rxlos_mark relies on for an empty word.
bool has(uint32_t word, uint32_t bits) { return (word & bits) == bits; }
bool maintenance(const sfe_rx_link_t &rx, const sfe_tx_link_t &tx) {
    return rx.admin_state == SFE_LINK_ADMIN_MT || tx.admin_state == SFE_LINK_ADMIN_MT;
}
// Maintenance or error recovery on either side, or either side in error recovery's oper state.
bool recovering(const sfe_rx_link_t &rx, const sfe_tx_link_t &tx) {
    // A permanent shutdown (SFE_LINK_OPER_PSH) is not covered here, so callers that must leave
    // such links alone test for it themselves.
    return maintenance(rx, tx) || rx.admin_state == SFE_LINK_ADMIN_ER || tx.admin_state == SFE_LINK_ADMIN_ER ||
           rx.oper_state == SFE_LINK_OPER_ER || tx.oper_state == SFE_LINK_OPER_ER;
}
// In these states the link's state machine is not in the middle of a sequence, so event code may
// touch the link. Callers pass transmit states too, so both values must mean the same in that
// machine.
bool fsm_idle(uint32_t state) { return state == SFE_RX_ST_IDLE || state == SFE_RX_ST_WAIT_IDEAL; }

void set_up_bit(sfe_device_ctx_t *dev, uint32_t link, bool up) {
    // Link 70 is bit 6 of word 1. Up to 64 links share a word, so the update is atomic: a plain
    // read and write back could lose a change made to a neighbour at the same moment. Relaxed
    // order means the bit says nothing about when other link fields become visible.
    const uint64_t bit = 1ull << (link % 64);
    if (up) {
        __atomic_fetch_or(&dev->rx_link_up_bitmap[link / 64], bit, __ATOMIC_RELAXED);
    } else {
        __atomic_fetch_and(&dev->rx_link_up_bitmap[link / 64], ~bit, __ATOMIC_RELAXED);
    }
}

void intr(uint32_t unit, uint32_t link, uint32_t on) {
    (void)sfe_core_hooks.ctrl_link_interrupts(unit, link, on, kIntrAll);
}
void clear_mac_intr(const Unit &u, uint32_t unit, uint32_t link) {
    sfe_asic_hal_clear_link_interrupts_MAC(u.card->asic_class, unit, link, kIntrAll);
}

int rearm_rxlos(uint32_t unit, uint32_t link) {
    // A step fails through either of two codes, rv from the call and ctxrc from the step around
    // it, so both are traced and ok() decides.
    const sfe_sdk_step_t s =
        sfe_sdk_step(unit, [&] { return rx_los_port_enable(static_cast<int>(unit), static_cast<int>(link), 1, 1); });
    if (!s.ok()) {
        SFE_TRC_ERR(SFE_TRC_LINK, kTp + 0, "sdddd",
                    "%s: rx_los_port_enable failed with error: 0x%x 0x%x for unit %d link %d.\n",
                    "sfe_rxlos_process_fabric_rxlos_event", s.rv, s.ctxrc, static_cast<int>(unit),
                    static_cast<int>(link));
    }
    return s.ok() ? 0 : SFE_RC_FAILURE;
}

// The far end as the hardware reads it into rx's hw_far_end_link; false after a failed read (traced).
bool read_far_end(uint32_t unit, uint32_t link, const char *fn, bcm_fabric_link_connectivity_t *c) {
    *c = {-1, -1, 0};
    const sfe_sdk_step_t s = sfe_sdk_step(unit, [&] {
        return bcm_fabric_link_connectivity_status_single_get(static_cast<int>(unit), static_cast<int>(link), c);
    });
    if (!s.ok()) {
        SFE_TRC_ERR(SFE_TRC_LINK, kTp + 1, "sdddd",
                    "%s: bcm_fabric_link_connectivity_status_single_get failed with error: 0x%x 0x%x for unit %d link "
                    "%d.\n",
                    fn, s.rv, s.ctxrc, static_cast<int>(unit), static_cast<int>(link));
        return false;
    }
    // The record is reached through kolvane_info_p, so the caller must already have established
    // that unit and link are valid.
    sfe_rx_link_t &rx = kolvane_info_p->device[unit].rx_link[link];
    sfe_conv_fe_id_to_asic_id(static_cast<uint32_t>(c->device_type), static_cast<uint32_t>(c->module_id), 0,
                              &rx.hw_far_end_link.asic_id);
    rx.hw_far_end_link.link_num = static_cast<uint32_t>(c->link_id);
    // The stage is copied from the expected far end and not read from the hardware. A wrong stage
    // therefore shows up only in c->device_type, which is why topo_failed prints that one.
    rx.hw_far_end_link.link_stage = rx.far_end_link.link_stage;
    return true;
}

void topo_failed(const char *fn, int tag, uint32_t unit, uint32_t link, const sfe_rx_link_t &rx,
                 const bcm_fabric_link_connectivity_t &c) {
    SFE_TRC_ERR(
        SFE_TRC_LINK, kTp + 2, "sddddddddd",
        "%s[%d]: Topo check failed[unit %d link %d] Far end info:mod_id[Expected: %d Actual: %d, stage[Expected: "
        "%d Actual: %d, link[Expected: %d Actual: %d\n",
        fn, tag, static_cast<int>(unit), static_cast<int>(link),
        static_cast<int>(rx.far_end_link.asic_id.sfe_asic_system_id), c.module_id,
        static_cast<int>(rx.far_end_link.node_stage), c.device_type, static_cast<int>(rx.far_end_link.link_num),
        c.link_id);
}

bool unisolate(uint32_t unit, uint32_t link, const char *fn, int tag) {
    // Only a return of 0 counts as success. Callers set SFE_LINK_EVT_UNISOLATED after a true
    // result, so that bit never records a failed attempt.
    if (sfe_link_isolate_control(unit, link, 0) == 0) return true;
    SFE_TRC_ERR(SFE_TRC_LINK, kTp + 3, "sddd", "%s[%d]: Unisolate link failed[unit %d link %d]\n", fn, tag,
                static_cast<int>(unit), static_cast<int>(link));
    return false;
}

// The base bits but not the fully-up mask, on a link not up: its MAC interrupts are cleared.
void clear_pending_mac_intr(const Unit &u, uint32_t unit) {
    // Both callers run this first, wait with msec_delay(3), and only then read the MAC status
    // again. Links that are up are passed over, so their pending interrupts are kept.
    for (uint32_t l = 0; l < u.max; l++) {
        const sfe_rx_link_t &rx = u.dev->rx_link[l];
        if (!has(rx.link_event, u.masks[3]) && has(rx.link_event, u.masks[0]) && rx.oper_state != SFE_LINK_OPER_UP) {
            clear_mac_intr(u, unit, l);
        }
    }
}

constexpr char kRxlosFn[] = "sfe_rxlos_process_fabric_rxlos_event";
constexpr char kTopoFn[] = "sfe_process_topo_change_event";
constexpr char kRecheckFn[] = "sfe_recheck_link_oper_state";

// No signal: the link is isolated and falls back to the bits that stay.
void rxlos_no_signal(uint32_t unit, uint32_t l, sfe_rx_link_t &rx, sfe_tx_link_t &tx) {
    // Both bits already set means this loss was handled before. Without this return, every
    // repeated report would isolate the link and recompute its state again.
    if (has(rx.link_event, kRxlosBits)) return;
    (void)sfe_link_isolate_control(unit, l, 1);
    // Everything learned while the signal was there (MAC, tokens, RTP, topology) is dropped and
    // has to be earned again. Only the two bits that do not depend on the signal survive.
    rx.link_event = (rx.link_event & (SFE_LINK_EVT_EXPECTED_UP | SFE_LINK_EVT_POWER_UP)) | kRxlosBits;
    // Dropping the other bits includes SFE_LINK_EVT_UNISOLATED, which matches the isolation just
    // requested.
    tx.link_event &= SFE_LINK_EVT_EXPECTED_UP | SFE_LINK_EVT_POWER_UP | SFE_LINK_EVT_CXP_PRESENT;
    // Must come after both event words are rewritten, because the new oper state is derived from
    // rx.link_event.
    sfe_check_and_update_link_status(unit, l);
}

// The RX-LOS thread's word taken into the link's events; true when the link
// is to be looked at again once the MAC has settled.
bool rxlos_mark(const Unit &u, uint32_t unit, uint32_t l) {
    sfe_rx_link_t &rx = u.dev->rx_link[l];
    sfe_tx_link_t &tx = u.dev->tx_link[l];
    // A permanently shut link is accepted here, so a loss of signal on it is still recorded.
    // rxlos_settle is stricter and skips it.
    const bool rx_ok = fsm_idle(rx.link_fsm_state) || rx.link_fsm_state == SFE_RX_ST_PERM_SHUT;
    const bool tx_ok = fsm_idle(tx.link_fsm_state) || tx.link_fsm_state == SFE_TX_ST_PERM_SHUT;
    if (maintenance(rx, tx) || !rx_ok || !tx_ok) return false;
    // Loaded once, so all the decisions below rest on the same value even if the other thread
    // writes a new one meanwhile.
    const uint32_t s = __atomic_load_n(&rx.link_event_from_rxlos_thread, __ATOMIC_ACQUIRE);
    // A loss is acted on at once and needs no settling, so the link is never marked.
    if (s == SFE_LINK_EVT_FROM_RXLOS_NO_SIGNAL) {
        rxlos_no_signal(unit, l, rx, tx);
        return false;
    }
    // Nothing to do when the link already holds all the reported bits. A word of 0 ends here too,
    // since has() is true for no bits.
    if (rx.admin_state != SFE_LINK_ADMIN_UP || tx.admin_state != SFE_LINK_ADMIN_UP || has(rx.link_event, s)) {
        return false;
    }
    // The old RX-LOS bits are replaced and not added to; otherwise a former no-signal bit would
    // outlive the return of the signal.
    rx.link_event = (rx.link_event & ~(kRxlosBits | SFE_LINK_EVT_RXLOS_IDEAL)) | s;
    const bool base = has(rx.link_event, sfe_rxlos_enum[0][0]);
    if (base && rx.oper_state != SFE_LINK_OPER_UP) {
        // Old MAC interrupts are cleared before the wait, ahead of the status read in
        // rxlos_settle.
        clear_mac_intr(u, unit, l);
        return true;
    }
    // The opposite disagreement also marks the link: base bits missing while it still counts as
    // up. When bits and state agree (base and up, or neither), there is nothing to look at again.
    return !base && rx.oper_state == SFE_LINK_OPER_UP;
}

// A MAC-good link is unisolated (an S2 waits for its topology check); false when that failed.
bool rxlos_unisolate(const Unit &u, uint32_t unit, uint32_t l) {
    sfe_rx_link_t &rx = u.dev->rx_link[l];
    // A link without MAC good is only traced and yields true. False is kept for a failed
    // unisolate, because the caller answers false by rearming RX-LOS.
    if (!has(rx.link_event, sfe_rxlos_enum[0][1])) {
        SFE_TRC_ERR(SFE_TRC_LINK, kTp + 7, "sdddd", "%s[%d]: MAC_RX_CHK failed[unit %d link %d Link Event: 0x%x]\n",
                    kRxlosFn, kTagRxlos, static_cast<int>(unit), static_cast<int>(l), static_cast<int>(rx.link_event));
        return true;
    }
    // The unisolate for this type is done in topo_accept, once the far end is known to be the
    // right one.
    if (u.dev->asic_id.asic_type == kAsicTypeS2) return true;
    if (!unisolate(unit, l, kRxlosFn, kTagRxlos)) return false;
    u.dev->tx_link[l].link_event |= SFE_LINK_EVT_UNISOLATED;
    return true;
}

// A marked link once the MAC has settled.
void rxlos_settle(const Unit &u, uint32_t unit, uint32_t l) {
    sfe_rx_link_t &rx = u.dev->rx_link[l];
    const sfe_tx_link_t &tx = u.dev->tx_link[l];
    // Tested again because admin or state machine may have changed since the link was marked,
    // during the wait or while earlier links were handled.
    if (maintenance(rx, tx) || !fsm_idle(rx.link_fsm_state) || !fsm_idle(tx.link_fsm_state)) return;
    // Refreshes the MAC good bit that rxlos_unisolate tests next, so the two calls cannot be
    // swapped.
    sfe_check_link_mac_status(unit, l);
    if (rxlos_unisolate(u, unit, l)) return;
    SFE_TRC_ERR(SFE_TRC_LINK, kTp + 8, "sdddd",
                "%s: (4)unit %d link %d - rxlink_p->link_event_from_rxlos_thread = 0x%x rxlink_p->link_event = "
                "0x%x\n",
                kRxlosFn, static_cast<int>(unit), static_cast<int>(l),
                static_cast<int>(__atomic_load_n(&rx.link_event_from_rxlos_thread, __ATOMIC_ACQUIRE)),
                static_cast<int>(rx.link_event));
    // Handed back to the RX-LOS application, which reports the link again.
    rx.link_event =
        (rx.link_event & ~(kRxlosBits | SFE_LINK_EVT_RXLOS_IDEAL)) | kRxlosBits | SFE_LINK_EVT_RXLOS_REARMED;
    (void)rearm_rxlos(unit, l);
}

// A link whose topology checked out; an S2 is unisolated now. False when that failed.
bool topo_accept(const Unit &u, uint32_t unit, uint32_t l) {
    sfe_rx_link_t &rx = u.dev->rx_link[l];
    rx.link_event |= SFE_LINK_EVT_TOPO_VALID;
    if (u.dev->asic_id.asic_type != kAsicTypeS2) return true;
    if (!unisolate(unit, l, kTopoFn, kTagTopo)) {
        // Taken back so that the next topology event tries again: topo_change_link returns early
        // for a link whose topology is already valid, and this one would stay isolated.
        rx.link_event &= ~SFE_LINK_EVT_TOPO_VALID;
        return false;
    }
    u.dev->tx_link[l].link_event |= SFE_LINK_EVT_UNISOLATED;
    (void)sfe_clear_link_err_monitor_counters(unit, l, 0);
    // Interrupts go on only after the unisolate has succeeded and the error counters have been
    // cleared.
    intr(unit, l, 1);
    return true;
}

// A link wired to the wrong far end; an S2 is isolated. False when that failed.
bool topo_reject(const Unit &u, uint32_t unit, uint32_t l, const bcm_fabric_link_connectivity_t &c) {
    sfe_rx_link_t &rx = u.dev->rx_link[l];
    rx.link_event &= ~SFE_LINK_EVT_TOPO_VALID;
    topo_failed(kTopoFn, kTagTopo, unit, l, rx, c);
    // For other types the mismatch is only traced and the result is true, so no rearm follows.
    if (u.dev->asic_id.asic_type == kAsicTypeS2 && sfe_link_isolate_control(unit, l, 1) != 0) {
        SFE_TRC_ERR(SFE_TRC_LINK, kTp + 10, "sddd", "%s[%d]: isolate link failed[unit %d link %d]\n", kTopoFn, kTagTopo,
                    static_cast<int>(unit), static_cast<int>(l));
        return false;
    }
    return true;
}

// One link after a topology change; true when its far end is not the one expected.
bool topo_change_link(const Unit &u, uint32_t unit, uint32_t l) {
    const uint32_t ready = u.masks[0] | SFE_LINK_EVT_MAC_RX_GOOD | SFE_LINK_EVT_RTP_UP;
    // Has to run before the ready test, which depends on the MAC bit it refreshes. It also drops
    // the topology bit when the status or tokens are bad, which forces a new check of the far end
    // below.
    sfe_check_link_mac_status(unit, l);
    sfe_rx_link_t &rx = u.dev->rx_link[l];
    if (!has(rx.link_event, ready)) return false;
    if (sfe_use_rtp_intr_for_link_bringup()) sfe_check_and_enable_module(unit, u.card->asic_class, l);
    // The far end was already verified and nothing has invalidated it since, so the hardware is
    // not read again.
    if (rx.link_event & SFE_LINK_EVT_TOPO_VALID) return false;
    bcm_fabric_link_connectivity_t c;
    // An unreadable far end is not reported as a mismatch; the link keeps its bits and the check
    // is repeated at the next event.
    if (!read_far_end(unit, l, kTopoFn, &c)) return false;
    const bool matched = sfe_validate_topo(&rx, &c) != 0;
    const bool done = matched ? topo_accept(u, unit, l) : topo_reject(u, unit, l, c);
    // Not done means that changing the isolation failed, whether or not the topology matched.
    // Rearming RX-LOS gets the link reported again, which works only on ASICs that support it.
    if (!done && u.rxlos) (void)rearm_rxlos(unit, l);
    return !matched;
}

// Optical links counted by a recheck, and those of them with a topology mismatch.
struct Recheck {
    // Goes up for each counted link the walk reaches, whatever its oper state. topo_errors is
    // raised only for links counted here, so it cannot exceed this number.
    int optical_up;
    int topo_errors;
};

// A link short of fully up: its topology checked once the MAC is ready.
void recheck_topo(const Unit &u, uint32_t unit, uint32_t l, bool counted, Recheck &n) {
    sfe_rx_link_t &rx = u.dev->rx_link[l];
    const uint32_t ready = u.masks[0] | SFE_LINK_EVT_MAC_RX_GOOD | SFE_LINK_EVT_RTP_UP;
    sfe_check_link_mac_status(unit, l);
    // A ready link that is already valid falls through to the else branch, where its MAC bit keeps
    // it from being traced as a failure.
    if (has(rx.link_event, ready) && !(rx.link_event & SFE_LINK_EVT_TOPO_VALID)) {
        bcm_fabric_link_connectivity_t c;
        if (!read_far_end(unit, l, kRecheckFn, &c)) return;
        if (sfe_validate_topo(&rx, &c)) {
            // Nothing is unisolated here. sfe_update_link_oper_state, run at the end of the
            // recheck, does that for links that now hold the whole mask.
            rx.link_event |= SFE_LINK_EVT_TOPO_VALID;
        } else {
            rx.link_event &= ~SFE_LINK_EVT_TOPO_VALID;
            if (counted) n.topo_errors++;
            topo_failed(kRecheckFn, kTagRecheck, unit, l, rx, c);
        }
    } else if (!has(rx.link_event, u.masks[1])) {
        // Reached when the base or MAC good bits are incomplete. A link that lacks only RTP is
        // left without a trace.
        SFE_TRC_ERR(SFE_TRC_LINK, kTp + 15, "sddddd",
                    "%s[%d]: MAC_RX_CHK failed[unit:%d link: %d link_mac_err_cnt %d, Link Event: 0x%x]\n", kRecheckFn,
                    kTagRecheck, static_cast<int>(unit), static_cast<int>(l), static_cast<int>(rx.link_mac_err_cnt),
                    static_cast<int>(rx.link_event));
    }
}

// One link of a recheck; false when the walk stops at an optical link left alone.
bool recheck_link(const Unit &u, uint32_t unit, uint32_t l, Recheck &n) {
    sfe_device_ctx_t *dev = u.dev;
    const sfe_rx_link_t &rx = dev->rx_link[l];
    const sfe_tx_link_t &tx = dev->tx_link[l];
    // Skipped links are not counted either, so they cannot influence the verdict on the whole
    // plane.
    if (recovering(rx, tx) || rx.oper_state == SFE_LINK_OPER_PSH || tx.oper_state == SFE_LINK_OPER_PSH) return true;
    const bool optical = sfe_is_optical_link(unit, l) != 0;
    // The first optical link ends the walk while the flag is set, so links with higher numbers,
    // electrical ones included, are not rechecked in this round.
    if (optical && dev->is_skip_optical_link_recheck) {
        SFE_TRC_ERR(SFE_TRC_LINK, kTp + 14, "sdd",
                    "%s[%d]: is_skip_optical_link_recheck is TRUE and Link is with TOPO Mismatch [unit %d] Leave it "
                    "alone.\n",
                    kRecheckFn, kTagRecheck, static_cast<int>(unit));
        return false;
    }
    const bool counted = optical && rx.far_end_link.link_stage != 0;
    // Counted before the test for fully up, so one good link is enough to prevent the verdict:
    // with 48 counted, 47 mismatched and 1 up, 47 is not 48 and rechecks go on.
    if (counted) n.optical_up++;
    if (!has(rx.link_event, u.masks[0]) || has(rx.link_event, u.masks[3])) return true;
    recheck_topo(u, unit, l, counted, n);
    return true;
}

// Every counted optical link mismatched: the plane is likely misconfigured, and rechecks stop.
void all_topo_mismatch(sfe_device_ctx_t *dev) {
    char text[256];
    snprintf(text, sizeof text,
             "For %X/FC%d/%d on plane %d, All S2 links topology mismatch detected, verify fabric plane "
             "configuration.\n",
             dev->asic_id.rack_num, static_cast<int>(dev->asic_id.log_slot_num),
             static_cast<int>(dev->asic_id.asic_instance), static_cast<int>(dev->fab_plane));
    // Stays set until sfe_process_topo_change_event clears it, which keeps the error message from
    // being repeated at every recheck.
    dev->is_skip_optical_link_recheck = 1;
    // The error message is raised for this type only, while the trace below is written for every
    // type.
    if (dev->asic_id.asic_type == kAsicTypeS2) zeb_errmsg(zeb_msg_rec_kolvane_link_error_getfn(), ZEB_SEV_ERR, text);
    SFE_TRC_ERR(SFE_TRC_LINK, kTp + 16, "s", "%s", text);
}

}  // namespace

// Link statistics are the statistics code's; this stands in where that code is not linked.
extern "C" FABRIC_API __attribute__((weak)) void sfe_stats_clear_all_counters_for_link(uint32_t unit, uint32_t link) {
    sfe_device_ctx_t *dev = sfe_get_device_ctx(unit);
    if (dev == nullptr || link >= SFE_MAX_LINKS) return;
    dev->cur_stats.link[link] = {};
}

extern "C" {

FABRIC_API int sfe_clear_link_err_monitor_counters(uint32_t unit, uint32_t link, int force) {
    sfe_device_ctx_t *dev = sfe_get_device_ctx(unit);
    // Checked against the array size and not against the unit's own link count, so an unused slot
    // is accepted as well.
    if (dev == nullptr || link >= SFE_MAX_LINKS) return SFE_RC_INVALID;
    // Optical links keep their counts for the recovery machines unless forced.
    if (!force && sfe_is_optical_link(unit, link)) return 0;
    sfe_rx_link_t &rx = dev->rx_link[link];
    rx.link_mac_err_cnt = 0;
    rx.flap_cnt = 0;
    rx.in_error_log_cnt = 0;
    rx.link_reset_cnt = 0;
    return 0;
}

FABRIC_API void sfe_check_link_mac_status(uint32_t unit, uint32_t link) {
    // Nothing is returned: callers read the outcome from rx.link_event. After an early return or a
    // failed read the old bits stand, so a set MAC good bit may date from an earlier call.
    const Unit u = unit_of(unit);
    if (u.dev == nullptr || link >= u.max) return;
    sfe_rx_link_t &rx = u.dev->rx_link[link];
    const sfe_tx_link_t &tx = u.dev->tx_link[link];
    if (maintenance(rx, tx) || !fsm_idle(rx.link_fsm_state) || !fsm_idle(tx.link_fsm_state) ||
        !sfe_is_link_valid(&rx.far_end_link)) {
        return;
    }
    // Preset to all ones and no tokens, so values the call leaves unwritten count as errors and
    // not as a good link.
    uint32_t status = ~0u, tokens = 0;
    const sfe_sdk_step_t s = sfe_sdk_step(unit, [&] {
        return bcm_fabric_link_status_get(static_cast<int>(unit), static_cast<int>(link), &status, &tokens);
    });
    if (!s.ok()) {
        SFE_TRC_ERR(SFE_TRC_LINK, kTp + 4, "sdddd",
                    "%s: bcm_fabric_link_status_get failed with error: 0x%x 0x%x for unit %d link %d.\n",
                    "sfe_check_link_mac_status", s.rv, s.ctxrc, static_cast<int>(unit), static_cast<int>(link));
        return;
    }
    const bool optical = sfe_is_optical_link(unit, link) != 0;
    // Keeps one call from adding more than 1 to link_mac_err_cnt. A bad status together with bad
    // tokens is one error, not two.
    bool counted = false;
    // Bit 0x40 says nothing about the link's health.
    if ((status & ~0x40u) != 0) {
        // Reached for status 0x41, which leaves 0x1 after masking; 0x40 alone leaves 0 and counts
        // as good. The topology bit goes as well, so the far end has to be verified again after an
        // error.
        rx.link_event &= ~(SFE_LINK_EVT_MAC_RX_GOOD | SFE_LINK_EVT_TOPO_VALID);
        rx.link_mac_err_cnt++;
        counted = true;
    } else {
        rx.link_event |= SFE_LINK_EVT_MAC_RX_GOOD;
        if (optical) sfe_consume_rx_link_fsm_event(unit, link, SFE_RX_EV_IDEAL, 0);
    }
    if (tokens == BCM_FABRIC_LINK_TOKENS_GOOD) {
        rx.link_event |= SFE_LINK_EVT_TOKEN_GOOD;
        // Optical links also have state machines that wait for these events; the bits alone would
        // not move them on.
        if (optical) sfe_consume_tx_link_fsm_event(unit, link, SFE_TX_EV_TOKEN_GOOD, 0);
    } else {
        rx.link_event &= ~(SFE_LINK_EVT_TOKEN_GOOD | SFE_LINK_EVT_TOPO_VALID);
        if (!counted) rx.link_mac_err_cnt++;
    }
}

FABRIC_API void sfe_asic_rtp_topo_change_event(uint32_t unit) {
    const Unit u = unit_of(unit);
    if (u.dev == nullptr) return;
    // Zeroed first, so a link for which the call reports nothing reads as RTP down.
    uint8_t active[kRtpBytes] = {};
    uint8_t allowed[kRtpBytes] = {};
    sfe_asic_hal_get_rtp_link_state_from_asic(u.card->asic_class, unit, active, allowed);
    for (uint32_t byte = 0; byte < u.max / 8; byte++) {
        for (uint32_t b = 0; b < 8; b++) {
            // Byte 2, bit 3 is link 2 * 8 + 3 = 19. Only the event bit changes here; the oper
            // state follows when one of the update functions next evaluates the link.
            const uint32_t l = byte * 8 + b;
            sfe_rx_link_t &rx = u.dev->rx_link[l];
            if (maintenance(rx, u.dev->tx_link[l])) continue;
            if ((active[byte] >> b) & 1u) {
                rx.link_event |= SFE_LINK_EVT_RTP_UP;
            } else {
                rx.link_event &= ~SFE_LINK_EVT_RTP_UP;
            }
        }
    }
}

FABRIC_API void sfe_asic_too_many_link_err(uint32_t unit) {
    const Unit u = unit_of(unit);
    if (u.dev == nullptr) return;
    const uint32_t threshold = sfe_asic_flap_count_threshold(u.card->asic_class);
    for (uint32_t l = 0; l < u.max; l++) {
        sfe_rx_link_t &rx = u.dev->rx_link[l];
        const sfe_tx_link_t &tx = u.dev->tx_link[l];
        // Links already in recovery, in maintenance or permanently shut keep their count and are
        // left to whoever handles them.
        if (maintenance(rx, tx) || rx.oper_state == SFE_LINK_OPER_ER || rx.oper_state == SFE_LINK_OPER_PSH ||
            tx.oper_state == SFE_LINK_OPER_PSH || rx.admin_state == SFE_LINK_ADMIN_ER || rx.flap_cnt < threshold) {
            continue;
        }
        // Restarted before any of the branches, so the link must collect a full threshold of new
        // flaps before it is acted on again, with bypass as well.
        rx.flap_cnt = 0;
        const bool bypass = __atomic_load_n(&kolvane_info_p->link_recovery_bypass, __ATOMIC_RELAXED) == 1;
        if (bypass) {
            // With recovery bypassed the link is only reported. Its interrupts stay on and it is
            // neither reset nor handed to a state machine.
            sfe_syslog_link_in_error_state(&rx);
            continue;
        }
        // Turned off before recovery starts, so the flapping link does not go on raising
        // interrupts meanwhile.
        intr(unit, l, 0);
        // Electrical links are reset directly; the steps below are for optical ones.
        if (!sfe_is_optical_link(unit, l)) {
            sfe_sdk_link_reset(unit, l);
            if (fabric_hal_is_system_wb_cluster()) rx.total_num_of_resets++;
            continue;
        }
        uint32_t signal = 0;
        const sfe_sdk_step_t s = sfe_sdk_step(unit, [&] {
            return bcm_port_phy_control_get(static_cast<int>(unit), static_cast<int>(l), kSignalDetect, &signal);
        });
        if (!s.ok()) {
            SFE_TRC_ERR(SFE_TRC_LINK, kTp + 5, "sdddd",
                        "%s: bcm_port_phy_control_get failed (rv-0x%x)for unit %d link %dsignal_detect = 0x%x\n",
                        "sfe_asic_too_many_link_err", s.rv, static_cast<int>(unit), static_cast<int>(l),
                        static_cast<int>(signal));
        }
        SFE_TRC_ERR(SFE_TRC_LINK_FSM, kTp + 6, "dddd",
                    "sfe_disable_interrupt_if_link_down: flap_cnt exceed [unit %d link %d] sig_det %d flap_cnt %d\n",
                    static_cast<int>(unit), static_cast<int>(l), static_cast<int>(signal),
                    static_cast<int>(rx.flap_cnt));
        // The recovery event is posted only if a signal was really read. After a failed read or
        // with no signal, the link just stays with its interrupts off.
        if (s.ok() && signal != 0) (void)sfe_post_rx_link_fsm_event(unit, l, SFE_RX_EV_NOISE);
    }
}

FABRIC_API void sfe_asic_alto_handling(uint32_t) {}

FABRIC_API void sfe_rxlos_process_fabric_rxlos_event(uint32_t unit) {
    // Works in two passes around a single wait, so the delay is paid once per event and not once
    // per link. Links without a signal are finished in the first pass.
    const Unit u = unit_of(unit);
    if (u.dev == nullptr) return;
    bool marked[SFE_MAX_LINKS] = {};
    bool any = false;
    for (uint32_t l = 0; l < u.max; l++) {
        if (rxlos_mark(u, unit, l)) marked[l] = any = true;
    }
    if (!any) return;
    (void)msec_delay(3);
    for (uint32_t l = 0; l < u.max; l++) {
        if (marked[l]) rxlos_settle(u, unit, l);
    }
}

FABRIC_API int sfe_process_topo_change_event(uint32_t unit) {
    // Returns 1 if at least one link has the wrong far end, otherwise 0, which also covers an
    // unknown unit.
    const Unit u = unit_of(unit);
    if (u.dev == nullptr) return 0;
    clear_pending_mac_intr(u, unit);
    if (u.dev->is_skip_optical_link_recheck) {
        // A change in topology may have cured the mismatch on all optical links, so their rechecks
        // are allowed again.
        u.dev->is_skip_optical_link_recheck = 0;
        SFE_TRC_INFO(SFE_TRC_LINK, kTp + 9, "sddd",
                     "%s: Clearing is_skip_optical_link_recheck for asic %d due to topo change event %d %d\n", kTopoFn,
                     static_cast<int>(unit), SFE_LM_INTR_TOPO_CHANGE, 1);
    }
    (void)msec_delay(3);
    int result = 0;
    for (uint32_t l = 0; l < u.max; l++) {
        // The walk continues after a mismatch, so one wrongly wired link does not hold up the
        // others.
        if (topo_change_link(u, unit, l)) result = 1;
    }
    return result;
}

FABRIC_API void sfe_update_link_oper_state(uint32_t unit, int quiet) {
    const Unit u = unit_of(unit);
    if (u.dev == nullptr) return;
    uint8_t multi_stage = 0;
    const bool s13 = sfe_asic_hal_is_s13_mode(u.card->asic_class, unit, &multi_stage) != 0;
    for (uint32_t l = 0; l < u.max; l++) {
        sfe_rx_link_t &rx = u.dev->rx_link[l];
        const sfe_tx_link_t &tx = u.dev->tx_link[l];
        if (recovering(rx, tx)) continue;
        if (has(rx.link_event, u.masks[3])) {
            // Only a link that is not yet up is brought up. In S13 mode this also needs
            // is_plane_up to be 0.
            if (rx.oper_state != SFE_LINK_OPER_UP && (u.dev->is_plane_up == 0 || !s13) &&
                rx.admin_state == SFE_LINK_ADMIN_UP) {
                intr(unit, l, 1);
                sfe_stats_clear_all_counters_for_link(unit, l);
                // The unisolate takes the link up.
                if (sfe_link_isolate_control(unit, l, 0) != 0) {
                    SFE_TRC_ERR(SFE_TRC_LINK, kTp + 11, "sddd",
                                "%s[%d]: Unisolate link failed on last attempt.[unit %d link: %d]\n",
                                "sfe_update_link_oper_state", kTagOper, static_cast<int>(unit), static_cast<int>(l));
                }
            }
            if (!quiet) {
                // Forgetting the state last told to the database goes with the pending mark, and
                // both happen even for a link that was already up. With quiet set, neither is
                // done.
                rx.oper_state_to_fsdb = SFE_LINK_OPER_UNKNOWN;
                SET_RX_LINK_OPER_NOTIF_PENDING(u.dev, l);
            }
            continue;
        }
        // Already down, so there is no transition to record; only the reason is brought up to
        // date.
        if (rx.oper_state == SFE_LINK_OPER_DN) {
            (void)sfe_update_rxlink_down_reason(static_cast<int>(unit), static_cast<int>(l));
            continue;
        }
        SFE_TRC_ERR(SFE_TRC_LINK, kTp + 12, "sdddd", "%s[%d]: RX_GOOD_CHK failed[unit %d link %d Link Event: 0x%x]\n",
                    "sfe_update_link_oper_state", kTagOper, static_cast<int>(unit), static_cast<int>(l),
                    static_cast<int>(rx.link_event));
        // A permanently shut link keeps its oper state but still goes through the steps after this
        // block, including interrupts off and the history entry.
        if (rx.oper_state != SFE_LINK_OPER_PSH) {
            // Read for its side effect: it stores the far end seen at the moment of the drop in
            // hw_far_end_link. A failure does not stop the link from going down.
            bcm_fabric_link_connectivity_t c;
            (void)read_far_end(unit, l, "sfe_update_link_oper_state", &c);
            rx.oper_state = SFE_LINK_OPER_DN;
            sfe_hal_update_link_status_in_optics_info(unit, l, 0);
        }
        rx.down_holdoff = 2;
        set_up_bit(u.dev, l, false);
        intr(unit, l, 0);
        if (!quiet) {
            rx.oper_state_to_fsdb = SFE_LINK_OPER_UNKNOWN;
            SET_RX_LINK_OPER_NOTIF_PENDING(u.dev, l);
        }
        (void)sfe_add_rxlink_history(static_cast<int>(unit), static_cast<int>(l), 0);
    }
    u.dev->reach_notif_state = 2;
}

FABRIC_API void sfe_check_and_update_link_status(uint32_t unit, uint32_t link) {
    const Unit u = unit_of(unit);
    if (u.dev == nullptr || link >= u.max) return;
    static const char kFn[] = "sfe_check_and_update_link_status";
    sfe_rx_link_t &rx = u.dev->rx_link[link];
    const sfe_tx_link_t &tx = u.dev->tx_link[link];
    if (recovering(rx, tx)) return;
    if (rx.oper_state == SFE_LINK_OPER_PSH || tx.oper_state == SFE_LINK_OPER_PSH) {
        SFE_TRC_ERR(SFE_TRC_LINK, kTp + 13, "sdd", "%s: unit %d link %d is already in perm shut oper state\n", kFn,
                    static_cast<int>(unit), static_cast<int>(link));
        return;
    }
    // Runs before the mask test below so that the decision uses fresh MAC and token bits.
    sfe_check_link_mac_status(unit, link);
    bcm_fabric_link_connectivity_t c;
    // Without a far end no verdict is possible, so the oper state, interrupts and notifications
    // stay as they were.
    if (!read_far_end(unit, link, kFn, &c)) return;
    if (sfe_validate_topo(&rx, &c)) {
        // A matching far end also counts as RTP up, without waiting for
        // sfe_asic_rtp_topo_change_event to set that bit.
        rx.link_event |= SFE_LINK_EVT_TOPO_VALID | SFE_LINK_EVT_RTP_UP;
    } else {
        rx.link_event &= ~SFE_LINK_EVT_TOPO_VALID;
    }
    // Any one of three things takes the link down: a missing bit of the full mask, a non-zero
    // is_plane_up, or an admin state other than up.
    const bool down = !has(rx.link_event, u.masks[3]) || u.dev->is_plane_up != 0 || rx.admin_state != SFE_LINK_ADMIN_UP;
    bool changed;
    if (down) {
        // Has to be worked out before oper_state is overwritten on the next line; afterwards the
        // transition could no longer be seen.
        changed = rx.oper_state != SFE_LINK_OPER_DN;
        rx.oper_state = SFE_LINK_OPER_DN;
        rx.down_holdoff = 2;
        set_up_bit(u.dev, link, false);
        sfe_hal_update_link_status_in_optics_info(unit, link, 0);
        if (!changed) (void)sfe_update_rxlink_down_reason(static_cast<int>(unit), static_cast<int>(link));
    } else {
        changed = rx.oper_state != SFE_LINK_OPER_UP;
        // Done on the transition only, so a link that was already up keeps its statistics and
        // error counts when it is checked again.
        if (changed) {
            sfe_stats_clear_all_counters_for_link(unit, link);
            rx.oper_state = SFE_LINK_OPER_UP;
            set_up_bit(u.dev, link, true);
            rx.was_up = 1;
            (void)sfe_clear_link_err_monitor_counters(unit, link, 0);
            sfe_clear_link_down_reason(unit, link);
            sfe_hal_update_link_status_in_optics_info(unit, link, 1);
        }
    }
    // Set on every call, even without a transition, which brings the interrupts back in line with
    // the state.
    intr(unit, link, down ? 0 : 1);
    rx.oper_state_to_fsdb = SFE_LINK_OPER_UNKNOWN;
    // A repeated check that finds the same state adds no notification and no history entry.
    if (changed) {
        SET_RX_LINK_OPER_NOTIF_PENDING(u.dev, link);
        (void)sfe_add_rxlink_history(static_cast<int>(unit), static_cast<int>(link), 0);
    }
}

FABRIC_API void sfe_recheck_link_oper_state(uint32_t unit) {
    const Unit u = unit_of(unit);
    if (u.dev == nullptr) return;
    clear_pending_mac_intr(u, unit);
    (void)msec_delay(3);
    // Links are rechecked first, then the plane as a whole is judged, and the oper states are
    // updated last from the bits the walk has set.
    sfe_device_ctx_t *dev = u.dev;
    Recheck n{0, 0};
    for (uint32_t l = 0; l < u.max; l++) {
        if (!recheck_link(u, unit, l, n)) break;
    }
    // Without the test for more than 0, a unit with no counted optical links would pass as fully
    // mismatched, because 0 equals 0. With the flag already set the verdict is not given again.
    if (!dev->is_skip_optical_link_recheck && n.optical_up > 0 && n.topo_errors == n.optical_up) {
        all_topo_mismatch(dev);
    }
    SFE_TRC_INFO(SFE_TRC_LINK, kTp + 17, "sddddd",
                 "%s[%d]: unit %d total optical links up %d, topo error links %d, is_skip_optical_link_recheck %d\n",
                 kRecheckFn, kTagRecheck, static_cast<int>(unit), n.optical_up, n.topo_errors,
                 static_cast<int>(dev->is_skip_optical_link_recheck));
    // Runs over all links even when the walk stopped early. The 1 asks for quiet, so this pass
    // itself marks no database notifications.
    sfe_update_link_oper_state(unit, 1);
}

}  // extern "C"
