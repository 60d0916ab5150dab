// The link error-recovery state machines: the RX and TX graphs (each cell's
// action and default next state) and the dispatch tables taken from them,
// their names and timer counts, the consume entries, the state and timer
// setters, and the 10 s recover tick and 1 s transmit-enable tick.
#include <stdio.h>
#include <string.h>

#include "fabric_quenby_private.h"
#include "sdk_link.h"
#include "sfe_cards.h"
#include "sfe_errmsg.h"
#include "sfe_hal_fabric.h"
#include "sfe_hooks.h"
#include "sfe_link_act.h"
#include "sfe_links.h"
#include "sfe_trace.h"
#include "trevant.h"

namespace {

constexpr int kTp = SFE_TP_LINK_FSM;

using sfe_lm::kEvents;
using sfe_lm::kRxStates;
using sfe_lm::kTxStates;

template <size_t N>
const char *name_of(const char *const (&names)[N], uint32_t i) {
    return i < N ? names[i] : "---";
}

// The unit and link of a record inside the driver record.
template <class R>
bool position(const R *rec, R (sfe_device_ctx_t::*links)[SFE_MAX_LINKS], uint32_t *unit, uint32_t *link) {
    const uintptr_t p = reinterpret_cast<uintptr_t>(rec);
    for (uint32_t u = 0; u < SFE_MAX_UNITS; u++) {
        const uintptr_t base = reinterpret_cast<uintptr_t>(&(kolvane_info_p->device[u].*links)[0]);
        if (p >= base && p < base + sizeof(R) * SFE_MAX_LINKS && (p - base) % sizeof(R) == 0) {
            *unit = u;
            *link = static_cast<uint32_t>((p - base) / sizeof(R));
            return true;
        }
    }
    return false;
}

// The unit a state change is logged with: the platform's first unit of the
// link's fabric-card slot plus its instance; the record's own unit where the
// platform gives no first unit.
int log_unit(const sfe_link_info_t &me, bool placed, uint32_t unit) {
    uint32_t base = 0;
    if (fabric_hal_get_fc_phy_asic_loc(static_cast<int32_t>(me.asic_id.phy_slot_num), me.asic_id.rack_type, &base) ==
        1) {
        return static_cast<int>(base + me.asic_id.asic_instance);
    }
    return placed ? static_cast<int>(unit) : static_cast<int>(me.asic_id.asic_instance);
}

template <class R>
void set_state(R *rec, R (sfe_device_ctx_t::*links)[SFE_MAX_LINKS], uint32_t new_state, uint32_t event,
               const char *caller, bool rx) {
    if (rec == nullptr) return;
    // A link on a slot the platform does not confirm as a fabric card's keeps its state.
    if (fabric_hal_verify_phy_slot_num_fc(static_cast<int32_t>(rec->this_link.asic_id.phy_slot_num),
                                          kolvane_info_p->rack_type) != 1) {
        return;
    }
    uint32_t unit = 0, link = 0;
    const bool placed = position(rec, links, &unit, &link);
    if (new_state != rec->link_fsm_state) {
        const char *cxp = placed ? sfe_stringify_cxp_type_for_link(unit, link) : "no CXP";
        const char *old_name =
            rx ? get_sfe_rx_state_name(rec->link_fsm_state) : get_sfe_tx_state_name(rec->link_fsm_state);
        const char *new_name = rx ? get_sfe_rx_state_name(new_state) : get_sfe_tx_state_name(new_state);
        const char *event_name =
            rx ? sfe_rx_event_name[event < 14 ? event : 13] : sfe_tx_event_name[event < 14 ? event : 13];
        const bool timer = event == 2;
        const char *timer_name = !timer ? ""
                                 : rx   ? get_sfe_rx_timer_name(rec->fsm_timer)
                                        : get_sfe_tx_timer_name(rec->fsm_timer);
        SFE_TRC_INFO(SFE_TRC_LINK_FSM, kTp + 0, "sddsdsssss",
                     "%s: [unit %d link %d (%s)] %cXFSM state changes from '%s' to '%s' due to event '%s'%s%s\n",
                     caller != nullptr ? caller : "", log_unit(rec->this_link, placed, unit),
                     static_cast<int>(rec->this_link.link_num), cxp, rx ? 'R' : 'T', old_name, new_name, event_name,
                     timer ? " of " : "", timer_name);
    }
    rec->link_fsm_state = new_state;
}

const sfe_device_ctx_t *ready_unit(uint32_t unit) {
    const sfe_device_ctx_t *dev = &kolvane_info_p->device[unit];
    if (dev->is_valid != 1 || dev->asic_oper_state != SFE_ASIC_OPER_UP) return nullptr;
    if (fabric_hal_fgid_enabled() && dev->fgid_dnld_state != FGID_DOWNLOAD_COMPLETE) return nullptr;
    return dev;
}

// The plug-in writes the unit's text of disabled links: read within its array. True when not empty.
bool disabled_text(const sfe_device_ctx_t &dev, char (&out)[SFE_TX_DISABLED_STR_LEN + 1]) {
    const size_t n = strnlen(dev.tx_disabled_links_str, sizeof dev.tx_disabled_links_str);
    memcpy(out, dev.tx_disabled_links_str, n);
    out[n] = '\0';
    return n != 0;
}

// One recover tick of a machine's timer: true when it ran out now.
template <class R>
bool tick_timer(R &rec) {
    if (rec.fsm_timer == 0 || rec.fsm_timer_count == 0) return false;
    return --rec.fsm_timer_count == 0;
}

// One event on a machine: the table cell of the link's state, when unit,
// link, event and state lie inside the table (events come from 16 bits of a
// queue message).
template <size_t S, class R>
void consume(const sfe_link_fsm_action_t (&table)[S][SFE_RX_EV_COUNT], const R *rec, uint32_t unit, uint32_t link,
             uint32_t event, uint64_t data, const char *side) {
    if (__atomic_load_n(&kolvane_info_p->link_recovery_bypass, __ATOMIC_RELAXED)) return;
    if (unit >= SFE_MAX_UNITS) {
        SFE_TRC_ERR(SFE_TRC_LINK_FSM, kTp + 2, "ds",
                    "ASIC %d Error!! sfe_consume_%s_link_fsm_event missing the asic!!!\n", static_cast<int>(unit),
                    side);
        return;
    }
    const uint32_t state = rec != nullptr ? rec->link_fsm_state : 0;
    if (rec == nullptr || event >= kEvents || state >= S) {
        SFE_TRC_ERR(SFE_TRC_LINK_FSM, kTp + 3, "ddddd", "[unit %d link %d] %cXFSM event %d in state %d dropped\n",
                    static_cast<int>(unit), static_cast<int>(link), side[0] == 'r' ? 'R' : 'T', static_cast<int>(event),
                    static_cast<int>(state));
        return;
    }
    table[state][event](unit, link, event, data);
}

}  // namespace

namespace sfe_lm {

sfe_device_ctx_t *dev_of(uint32_t unit) { return unit < SFE_MAX_UNITS ? &kolvane_info_p->device[unit] : nullptr; }

sfe_rx_link_t *rx_of(uint32_t unit, uint32_t link) {
    sfe_device_ctx_t *dev = dev_of(unit);
    return dev != nullptr && link < SFE_MAX_LINKS ? &dev->rx_link[link] : nullptr;
}

sfe_tx_link_t *tx_of(uint32_t unit, uint32_t link) {
    sfe_device_ctx_t *dev = dev_of(unit);
    return dev != nullptr && link < SFE_MAX_LINKS ? &dev->tx_link[link] : nullptr;
}

bool in_band() { return fabric_hal_rx_request_for_tx_error_recovery_in_band() == 1; }

int32_t cdr_type(uint32_t unit, uint32_t link, const sfe_link_info_t &end) {
    return fabric_hal_fabric_link_cdr_type(end.link_pd_card_type, unit, link, &end);
}

bool isolate_link(uint32_t unit, uint32_t link, int isolate, int tp) {
    const sfe_sdk_step_t step = sfe_sdk_step(unit, [&] {
        return bcm_fabric_link_control_set(static_cast<int>(unit), static_cast<int>(link),
                                           BCM_FABRIC_LINK_CONTROL_ISOLATE, isolate);
    });
    if (step.ok()) return true;
    SFE_TRC_ERR(SFE_TRC_LINK_FSM, tp, "sdddd", "%s on unit %d link %d failed. Error: 0x%x. ctxrc 0x%x\n",
                isolate ? "Isolate" : "Unisolate", static_cast<int>(unit), static_cast<int>(link), step.rv,
                static_cast<int>(step.ctxrc));
    return false;
}

void location(const sfe_rx_link_t &rx, char *out, size_t size) {
    const sfe_asic_id_t &id = rx.this_link.asic_id;
    snprintf(out, size, "%X/FC%d/%d/%d", id.rack_num, static_cast<int>(id.log_slot_num),
             static_cast<int>(id.asic_instance), static_cast<int>(rx.this_link.link_num));
}

void raise_link_error(const char *text) { zeb_errmsg(zeb_msg_rec_kolvane_link_error_getfn(), ZEB_SEV_ERR, text); }

void set_bit(uint64_t *words, uint32_t link) {
    if (link < SFE_MAX_LINKS) words[link / 64] |= 1ull << (link % 64);
}

}  // namespace sfe_lm

extern "C" {

FABRIC_API extern const char *const sfe_rx_state_name[SFE_RX_ST_COUNT + 1] = {
    "idle",
    "waiting for ideal",
    "quarantined",
    "Waiting for remote segment recovery",
    "Waiting for CXP driver response",
    "Waiting for CDR driver response",
    "Permanently Shut-down",
    "Waiting for Flow Resume from CXP driver ",
    "Waiting for Flow Resume from CDR driver ",
    "under maintenance",
    "waiting for ADMIN_UP from fsdb",
    "unknown state"};

FABRIC_API extern const char *const sfe_tx_state_name[SFE_TX_ST_COUNT + 1] = {
    "idle",
    "waiting for Good Token Count",
    "quarantined",
    "Waiting for CDR driver response",
    "Waiting for CXP driver response",
    "Permanently Shut-down",
    "Waiting for Flow Resume from CXP driver ",
    "Waiting for Flow Resume from CDR driver ",
    "under maintenance",
    "link tx toggle in progress",
    "unknown state"};

FABRIC_API extern const char *const sfe_rx_event_name[SFE_RX_EV_COUNT + 1] = {"link enable",
                                                                              "ideal",
                                                                              "timer expiration",
                                                                              "noise threshold reached",
                                                                              "CXP driver response",
                                                                              "CDR driver response",
                                                                              "shut down permanently",
                                                                              "admin state set from FSDB",
                                                                              "flow control from CXP Driver",
                                                                              "flow resume from CXP Driver",
                                                                              "flow control from CDR Driver",
                                                                              "flow resume from CDR Driver",
                                                                              "maintenance mode",
                                                                              "unknown event"};

FABRIC_API extern const char *const sfe_tx_event_name[SFE_TX_EV_COUNT + 1] = {"link up at MAC",
                                                                              "Token Count Good",
                                                                              "timer expiration",
                                                                              "Fix Local TX Path",
                                                                              "CDR driver response",
                                                                              "CXP driver response",
                                                                              "shut down permanently",
                                                                              "admin state set from FSDB",
                                                                              "flow control from CXP Driver",
                                                                              "flow resume from CXP Driver",
                                                                              "flow control from CDR Driver",
                                                                              "flow resume from CDR Driver",
                                                                              "maintenance mode",
                                                                              "unknown event"};

FABRIC_API extern const char *const sfe_rx_timer_name[SFE_RX_TMR_COUNT + 1] = {
    "no timer active",  "ideal timer",  "remote segment recovery timer", "CXP response timer", "CDR response timer",
    "quarantine timer", "unknown timer"};

FABRIC_API extern const char *const sfe_tx_timer_name[SFE_TX_TMR_COUNT + 1] = {
    "no timer active",    "token timer",      "remote segment recovery timer", "CXP response timer",
    "CDR response timer", "quarantine timer", "link tx toggle timer",          "unknown timer"};

FABRIC_API uint32_t sfe_rx_timeout_value[SFE_RX_TMR_COUNT + 1] = {0, 0, 18, 6, 6, 2, 0};
FABRIC_API uint32_t sfe_tx_timeout_value[SFE_TX_TMR_COUNT + 1] = {0, 30, 3, 6, 6, 2, 2, 0};
FABRIC_API uint32_t sfe_fru_recovery_time[SFE_CORR_COUNT] = {0, 120, 50, 20, 20, 20};

// The machines' graphs: for each state its cells in event order, each the
// action and the state it leaves by default (a link as bring-up leaves it,
// its far end healthy, recovery requested in band, an optical ASIC; where a
// link has no optics, a local recovery leaves some cells where they are).
// The dispatch tables are the graphs' action columns.
#define IGN sfe_rx_link_ignore_evt
#define UNX sfe_rx_link_unexpected_evt
#define MNT sfe_rx_link_place_under_maintenance
#define GO_IDLE sfe_rx_link_go_idle
FABRIC_API extern constexpr sfe_link_fsm_cell_t sfe_rx_link_graph[SFE_RX_ST_COUNT][SFE_RX_EV_COUNT] = {
    /* 0 idle */
    {
        {sfe_rx_link_enabled, SFE_RX_ST_WAIT_IDEAL},                   // 0 link enable
        {IGN, SFE_RX_ST_IDLE},                                         // 1 ideal
        {UNX, SFE_RX_ST_IDLE},                                         // 2 timer expiration
        {sfe_rx_link_rx_noise_thresh_reached, SFE_RX_ST_QUARANTINED},  // 3 noise threshold reached
        {UNX, SFE_RX_ST_IDLE},                                         // 4 CXP driver response
        {UNX, SFE_RX_ST_IDLE},                                         // 5 CDR driver response
        {sfe_rx_link_perm_shut, SFE_RX_ST_PERM_SHUT},                  // 6 shut down permanently
        {GO_IDLE, SFE_RX_ST_WAIT_IDEAL},                               // 7 admin state set from FSDB
        {UNX, SFE_RX_ST_IDLE},                                         // 8 flow control from CXP Driver
        {IGN, SFE_RX_ST_IDLE},                                         // 9 flow resume from CXP Driver
        {UNX, SFE_RX_ST_IDLE},                                         // 10 flow control from CDR Driver
        {IGN, SFE_RX_ST_IDLE},                                         // 11 flow resume from CDR Driver
        {MNT, SFE_RX_ST_MAINT},                                        // 12 maintenance mode
    },
    /* 1 waiting for ideal */
    {
        {UNX, SFE_RX_ST_WAIT_IDEAL},                         // 0 link enable
        {sfe_rx_link_ideal_received, SFE_RX_ST_IDLE},        // 1 ideal
        {sfe_rx_link_ideal_timeout, SFE_RX_ST_WAIT_REMOTE},  // 2 timer expiration
        {UNX, SFE_RX_ST_WAIT_IDEAL},                         // 3 noise threshold reached
        {UNX, SFE_RX_ST_WAIT_IDEAL},                         // 4 CXP driver response
        {UNX, SFE_RX_ST_WAIT_IDEAL},                         // 5 CDR driver response
        {sfe_rx_link_perm_shut, SFE_RX_ST_PERM_SHUT},        // 6 shut down permanently
        {UNX, SFE_RX_ST_WAIT_IDEAL},                         // 7 admin state set from FSDB
        {UNX, SFE_RX_ST_WAIT_IDEAL},                         // 8 flow control from CXP Driver
        {IGN, SFE_RX_ST_WAIT_IDEAL},                         // 9 flow resume from CXP Driver
        {UNX, SFE_RX_ST_WAIT_IDEAL},                         // 10 flow control from CDR Driver
        {IGN, SFE_RX_ST_WAIT_IDEAL},                         // 11 flow resume from CDR Driver
        {MNT, SFE_RX_ST_MAINT},                              // 12 maintenance mode
    },
    /* 2 quarantined */
    {
        {UNX, SFE_RX_ST_QUARANTINED},                             // 0 link enable
        {IGN, SFE_RX_ST_QUARANTINED},                             // 1 ideal
        {sfe_rx_link_quarantine_timeout, SFE_RX_ST_WAIT_REMOTE},  // 2 timer expiration
        {IGN, SFE_RX_ST_QUARANTINED},                             // 3 noise threshold reached
        {UNX, SFE_RX_ST_QUARANTINED},                             // 4 CXP driver response
        {UNX, SFE_RX_ST_QUARANTINED},                             // 5 CDR driver response
        {sfe_rx_link_perm_shut, SFE_RX_ST_PERM_SHUT},             // 6 shut down permanently
        {GO_IDLE, SFE_RX_ST_WAIT_IDEAL},                          // 7 admin state set from FSDB
        {UNX, SFE_RX_ST_QUARANTINED},                             // 8 flow control from CXP Driver
        {IGN, SFE_RX_ST_QUARANTINED},                             // 9 flow resume from CXP Driver
        {UNX, SFE_RX_ST_QUARANTINED},                             // 10 flow control from CDR Driver
        {IGN, SFE_RX_ST_QUARANTINED},                             // 11 flow resume from CDR Driver
        {MNT, SFE_RX_ST_MAINT},                                   // 12 maintenance mode
    },
    /* 3 waiting for remote segment recovery */
    {
        {UNX, SFE_RX_ST_WAIT_REMOTE},                                   // 0 link enable
        {IGN, SFE_RX_ST_WAIT_REMOTE},                                   // 1 ideal
        {sfe_rx_link_rem_recov_presumed_complete, SFE_RX_ST_WAIT_CXP},  // 2 timer expiration
        {IGN, SFE_RX_ST_WAIT_REMOTE},                                   // 3 noise threshold reached
        {UNX, SFE_RX_ST_WAIT_REMOTE},                                   // 4 CXP driver response
        {UNX, SFE_RX_ST_WAIT_REMOTE},                                   // 5 CDR driver response
        {UNX, SFE_RX_ST_WAIT_REMOTE},                                   // 6 shut down permanently
        {sfe_rx_link_admin_state_changed_while_waiting_for_remote_recovery,
         SFE_RX_ST_WAIT_IDEAL},        // 7 admin state set from FSDB
        {UNX, SFE_RX_ST_WAIT_REMOTE},  // 8 flow control from CXP Driver
        {IGN, SFE_RX_ST_WAIT_REMOTE},  // 9 flow resume from CXP Driver
        {UNX, SFE_RX_ST_WAIT_REMOTE},  // 10 flow control from CDR Driver
        {IGN, SFE_RX_ST_WAIT_REMOTE},  // 11 flow resume from CDR Driver
        {MNT, SFE_RX_ST_MAINT},        // 12 maintenance mode
    },
    /* 4 waiting for CXP driver response */
    {
        {UNX, SFE_RX_ST_WAIT_CXP},                                  // 0 link enable
        {UNX, SFE_RX_ST_WAIT_CXP},                                  // 1 ideal
        {sfe_rx_link_cxp_response_timeout, SFE_RX_ST_WAIT_IDEAL},   // 2 timer expiration
        {UNX, SFE_RX_ST_WAIT_CXP},                                  // 3 noise threshold reached
        {sfe_rx_link_cxp_response_rcvd, SFE_RX_ST_WAIT_IDEAL},      // 4 CXP driver response
        {UNX, SFE_RX_ST_WAIT_CXP},                                  // 5 CDR driver response
        {UNX, SFE_RX_ST_WAIT_CXP},                                  // 6 shut down permanently
        {GO_IDLE, SFE_RX_ST_WAIT_IDEAL},                            // 7 admin state set from FSDB
        {sfe_rx_link_cxp_flow_control, SFE_RX_ST_WAIT_CXP_RESUME},  // 8 flow control from CXP Driver
        {IGN, SFE_RX_ST_WAIT_CXP},                                  // 9 flow resume from CXP Driver
        {UNX, SFE_RX_ST_WAIT_CXP},                                  // 10 flow control from CDR Driver
        {IGN, SFE_RX_ST_WAIT_CXP},                                  // 11 flow resume from CDR Driver
        {MNT, SFE_RX_ST_MAINT},                                     // 12 maintenance mode
    },
    /* 5 waiting for CDR driver response */
    {
        {UNX, SFE_RX_ST_WAIT_CDR},                                                        // 0 link enable
        {sfe_rx_link_ideal_received_while_waiting_for_cdr_response, SFE_RX_ST_WAIT_CDR},  // 1 ideal
        {sfe_rx_link_cdr_response_timeout, SFE_RX_ST_WAIT_IDEAL},                         // 2 timer expiration
        {UNX, SFE_RX_ST_WAIT_CDR},                                                        // 3 noise threshold reached
        {UNX, SFE_RX_ST_WAIT_CDR},                                                        // 4 CXP driver response
        {sfe_rx_link_cdr_response_rcvd, SFE_RX_ST_WAIT_IDEAL},                            // 5 CDR driver response
        {UNX, SFE_RX_ST_WAIT_CDR},                                                        // 6 shut down permanently
        {GO_IDLE, SFE_RX_ST_WAIT_IDEAL},                                                  // 7 admin state set from FSDB
        {UNX, SFE_RX_ST_WAIT_CDR},                                  // 8 flow control from CXP Driver
        {IGN, SFE_RX_ST_WAIT_CDR},                                  // 9 flow resume from CXP Driver
        {sfe_rx_link_cdr_flow_control, SFE_RX_ST_WAIT_CDR_RESUME},  // 10 flow control from CDR Driver
        {IGN, SFE_RX_ST_WAIT_CDR},                                  // 11 flow resume from CDR Driver
        {MNT, SFE_RX_ST_MAINT},                                     // 12 maintenance mode
    },
    /* 6 permanently shut down */
    {
        {UNX, SFE_RX_ST_PERM_SHUT},                                  // 0 link enable
        {UNX, SFE_RX_ST_PERM_SHUT},                                  // 1 ideal
        {UNX, SFE_RX_ST_PERM_SHUT},                                  // 2 timer expiration
        {UNX, SFE_RX_ST_PERM_SHUT},                                  // 3 noise threshold reached
        {UNX, SFE_RX_ST_PERM_SHUT},                                  // 4 CXP driver response
        {UNX, SFE_RX_ST_PERM_SHUT},                                  // 5 CDR driver response
        {UNX, SFE_RX_ST_PERM_SHUT},                                  // 6 shut down permanently
        {sfe_rx_link_recover_from_perm_shut, SFE_RX_ST_WAIT_IDEAL},  // 7 admin state set from FSDB
        {UNX, SFE_RX_ST_PERM_SHUT},                                  // 8 flow control from CXP Driver
        {IGN, SFE_RX_ST_PERM_SHUT},                                  // 9 flow resume from CXP Driver
        {UNX, SFE_RX_ST_PERM_SHUT},                                  // 10 flow control from CDR Driver
        {IGN, SFE_RX_ST_PERM_SHUT},                                  // 11 flow resume from CDR Driver
        {MNT, SFE_RX_ST_MAINT},                                      // 12 maintenance mode
    },
    /* 7 waiting for flow resume from CXP */
    {
        {UNX, SFE_RX_ST_WAIT_CXP_RESUME},  // 0 link enable
        {UNX, SFE_RX_ST_WAIT_CXP_RESUME},  // 1 ideal
        {UNX, SFE_RX_ST_WAIT_CXP_RESUME},  // 2 timer expiration
        {UNX, SFE_RX_ST_WAIT_CXP_RESUME},  // 3 noise threshold reached
        {UNX, SFE_RX_ST_WAIT_CXP_RESUME},  // 4 CXP driver response
        {UNX, SFE_RX_ST_WAIT_CXP_RESUME},  // 5 CDR driver response
        {UNX, SFE_RX_ST_WAIT_CXP_RESUME},  // 6 shut down permanently
        {UNX, SFE_RX_ST_WAIT_CXP_RESUME},  // 7 admin state set from FSDB
        {UNX, SFE_RX_ST_WAIT_CXP_RESUME},  // 8 flow control from CXP Driver
        {GO_IDLE, SFE_RX_ST_WAIT_IDEAL},   // 9 flow resume from CXP Driver
        {UNX, SFE_RX_ST_WAIT_CXP_RESUME},  // 10 flow control from CDR Driver
        {IGN, SFE_RX_ST_WAIT_CXP_RESUME},  // 11 flow resume from CDR Driver
        {MNT, SFE_RX_ST_MAINT},            // 12 maintenance mode
    },
    /* 8 waiting for flow resume from CDR */
    {
        {UNX, SFE_RX_ST_WAIT_CDR_RESUME},  // 0 link enable
        {UNX, SFE_RX_ST_WAIT_CDR_RESUME},  // 1 ideal
        {UNX, SFE_RX_ST_WAIT_CDR_RESUME},  // 2 timer expiration
        {UNX, SFE_RX_ST_WAIT_CDR_RESUME},  // 3 noise threshold reached
        {UNX, SFE_RX_ST_WAIT_CDR_RESUME},  // 4 CXP driver response
        {UNX, SFE_RX_ST_WAIT_CDR_RESUME},  // 5 CDR driver response
        {UNX, SFE_RX_ST_WAIT_CDR_RESUME},  // 6 shut down permanently
        {UNX, SFE_RX_ST_WAIT_CDR_RESUME},  // 7 admin state set from FSDB
        {UNX, SFE_RX_ST_WAIT_CDR_RESUME},  // 8 flow control from CXP Driver
        {IGN, SFE_RX_ST_WAIT_CDR_RESUME},  // 9 flow resume from CXP Driver
        {UNX, SFE_RX_ST_WAIT_CDR_RESUME},  // 10 flow control from CDR Driver
        {GO_IDLE, SFE_RX_ST_WAIT_IDEAL},   // 11 flow resume from CDR Driver
        {MNT, SFE_RX_ST_MAINT},            // 12 maintenance mode
    },
    /* 9 under maintenance */
    {
        {sfe_rx_link_recover_from_perm_shut, SFE_RX_ST_WAIT_IDEAL},    // 0 link enable
        {IGN, SFE_RX_ST_MAINT},                                        // 1 ideal
        {IGN, SFE_RX_ST_MAINT},                                        // 2 timer expiration
        {IGN, SFE_RX_ST_MAINT},                                        // 3 noise threshold reached
        {IGN, SFE_RX_ST_MAINT},                                        // 4 CXP driver response
        {IGN, SFE_RX_ST_MAINT},                                        // 5 CDR driver response
        {IGN, SFE_RX_ST_MAINT},                                        // 6 shut down permanently
        {sfe_rx_link_recover_from_maintenance, SFE_RX_ST_WAIT_IDEAL},  // 7 admin state set from FSDB
        {IGN, SFE_RX_ST_MAINT},                                        // 8 flow control from CXP Driver
        {IGN, SFE_RX_ST_MAINT},                                        // 9 flow resume from CXP Driver
        {IGN, SFE_RX_ST_MAINT},                                        // 10 flow control from CDR Driver
        {IGN, SFE_RX_ST_MAINT},                                        // 11 flow resume from CDR Driver
        {IGN, SFE_RX_ST_MAINT},                                        // 12 maintenance mode
    },
    /* 10 waiting for ADMIN_UP from fsdb */
    {
        {IGN, SFE_RX_ST_WAIT_ADMIN_UP},                          // 0 link enable
        {IGN, SFE_RX_ST_WAIT_ADMIN_UP},                          // 1 ideal
        {IGN, SFE_RX_ST_WAIT_ADMIN_UP},                          // 2 timer expiration
        {IGN, SFE_RX_ST_WAIT_ADMIN_UP},                          // 3 noise threshold reached
        {IGN, SFE_RX_ST_WAIT_ADMIN_UP},                          // 4 CXP driver response
        {IGN, SFE_RX_ST_WAIT_ADMIN_UP},                          // 5 CDR driver response
        {IGN, SFE_RX_ST_WAIT_ADMIN_UP},                          // 6 shut down permanently
        {sfe_rx_link_move_link_admin_up, SFE_RX_ST_WAIT_IDEAL},  // 7 admin state set from FSDB
        {IGN, SFE_RX_ST_WAIT_ADMIN_UP},                          // 8 flow control from CXP Driver
        {IGN, SFE_RX_ST_WAIT_ADMIN_UP},                          // 9 flow resume from CXP Driver
        {IGN, SFE_RX_ST_WAIT_ADMIN_UP},                          // 10 flow control from CDR Driver
        {IGN, SFE_RX_ST_WAIT_ADMIN_UP},                          // 11 flow resume from CDR Driver
        {IGN, SFE_RX_ST_WAIT_ADMIN_UP},                          // 12 maintenance mode
    },
};
#undef IGN
#undef UNX
#undef MNT
#undef GO_IDLE

#define IGN sfe_tx_link_ignore_evt
#define UNX sfe_tx_link_unexpected_evt
#define MNT sfe_tx_link_place_under_maintenance
#define GO_IDLE sfe_tx_link_go_idle
#define PSH sfe_tx_link_perm_shut
FABRIC_API extern constexpr sfe_link_fsm_cell_t sfe_tx_link_graph[SFE_TX_ST_COUNT][SFE_TX_EV_COUNT] = {
    /* 0 idle */
    {
        {sfe_tx_link_rx_mac_up, SFE_TX_ST_WAIT_TOKEN},     // 0 link up at MAC
        {IGN, SFE_TX_ST_IDLE},                             // 1 Token Count Good
        {UNX, SFE_TX_ST_IDLE},                             // 2 timer expiration
        {sfe_tx_link_repair_tx_path, SFE_TX_ST_WAIT_CXP},  // 3 Fix Local TX Path
        {UNX, SFE_TX_ST_IDLE},                             // 4 CDR driver response
        {UNX, SFE_TX_ST_IDLE},                             // 5 CXP driver response
        {PSH, SFE_TX_ST_PERM_SHUT},                        // 6 shut down permanently
        {IGN, SFE_TX_ST_IDLE},                             // 7 admin state set from FSDB
        {UNX, SFE_TX_ST_IDLE},                             // 8 flow control from CXP Driver
        {IGN, SFE_TX_ST_IDLE},                             // 9 flow resume from CXP Driver
        {UNX, SFE_TX_ST_IDLE},                             // 10 flow control from CDR Driver
        {IGN, SFE_TX_ST_IDLE},                             // 11 flow resume from CDR Driver
        {MNT, SFE_TX_ST_MAINT},                            // 12 maintenance mode
    },
    /* 1 waiting for good token count */
    {
        {UNX, SFE_TX_ST_WAIT_TOKEN},                      // 0 link up at MAC
        {sfe_tx_link_go_idle_forced, SFE_TX_ST_IDLE},     // 1 Token Count Good
        {sfe_tx_link_token_timeout, SFE_TX_ST_WAIT_CXP},  // 2 timer expiration
        {UNX, SFE_TX_ST_WAIT_TOKEN},                      // 3 Fix Local TX Path
        {UNX, SFE_TX_ST_WAIT_TOKEN},                      // 4 CDR driver response
        {UNX, SFE_TX_ST_WAIT_TOKEN},                      // 5 CXP driver response
        {PSH, SFE_TX_ST_PERM_SHUT},                       // 6 shut down permanently
        {GO_IDLE, SFE_TX_ST_WAIT_TOKEN},                  // 7 admin state set from FSDB
        {UNX, SFE_TX_ST_WAIT_TOKEN},                      // 8 flow control from CXP Driver
        {IGN, SFE_TX_ST_WAIT_TOKEN},                      // 9 flow resume from CXP Driver
        {UNX, SFE_TX_ST_WAIT_TOKEN},                      // 10 flow control from CDR Driver
        {IGN, SFE_TX_ST_WAIT_TOKEN},                      // 11 flow resume from CDR Driver
        {MNT, SFE_TX_ST_MAINT},                           // 12 maintenance mode
    },
    /* 2 quarantined */
    {
        {UNX, SFE_TX_ST_QUARANTINED},                          // 0 link up at MAC
        {IGN, SFE_TX_ST_QUARANTINED},                          // 1 Token Count Good
        {sfe_tx_link_quarantine_timeout, SFE_TX_ST_WAIT_CXP},  // 2 timer expiration
        {UNX, SFE_TX_ST_QUARANTINED},                          // 3 Fix Local TX Path
        {UNX, SFE_TX_ST_QUARANTINED},                          // 4 CDR driver response
        {UNX, SFE_TX_ST_QUARANTINED},                          // 5 CXP driver response
        {PSH, SFE_TX_ST_PERM_SHUT},                            // 6 shut down permanently
        {GO_IDLE, SFE_TX_ST_WAIT_TOKEN},                       // 7 admin state set from FSDB
        {UNX, SFE_TX_ST_QUARANTINED},                          // 8 flow control from CXP Driver
        {IGN, SFE_TX_ST_QUARANTINED},                          // 9 flow resume from CXP Driver
        {UNX, SFE_TX_ST_QUARANTINED},                          // 10 flow control from CDR Driver
        {IGN, SFE_TX_ST_QUARANTINED},                          // 11 flow resume from CDR Driver
        {MNT, SFE_TX_ST_MAINT},                                // 12 maintenance mode
    },
    /* 3 waiting for CDR driver response */
    {
        {UNX, SFE_TX_ST_WAIT_CDR},                                  // 0 link up at MAC
        {UNX, SFE_TX_ST_WAIT_CDR},                                  // 1 Token Count Good
        {sfe_tx_link_cdr_response_timeout, SFE_TX_ST_WAIT_CXP},     // 2 timer expiration
        {UNX, SFE_TX_ST_WAIT_CDR},                                  // 3 Fix Local TX Path
        {sfe_tx_link_cdr_response_rcvd, SFE_TX_ST_WAIT_CXP},        // 4 CDR driver response
        {UNX, SFE_TX_ST_WAIT_CDR},                                  // 5 CXP driver response
        {PSH, SFE_TX_ST_PERM_SHUT},                                 // 6 shut down permanently
        {GO_IDLE, SFE_TX_ST_WAIT_TOKEN},                            // 7 admin state set from FSDB
        {UNX, SFE_TX_ST_WAIT_CDR},                                  // 8 flow control from CXP Driver
        {IGN, SFE_TX_ST_WAIT_CDR},                                  // 9 flow resume from CXP Driver
        {sfe_tx_link_cdr_flow_control, SFE_TX_ST_WAIT_CDR_RESUME},  // 10 flow control from CDR Driver
        {IGN, SFE_TX_ST_WAIT_CDR},                                  // 11 flow resume from CDR Driver
        {MNT, SFE_TX_ST_MAINT},                                     // 12 maintenance mode
    },
    /* 4 waiting for CXP driver response */
    {
        {UNX, SFE_TX_ST_WAIT_CXP},                                  // 0 link up at MAC
        {IGN, SFE_TX_ST_WAIT_CXP},                                  // 1 Token Count Good
        {sfe_tx_link_cxp_response_timeout, SFE_TX_ST_WAIT_TOKEN},   // 2 timer expiration
        {UNX, SFE_TX_ST_WAIT_CXP},                                  // 3 Fix Local TX Path
        {UNX, SFE_TX_ST_WAIT_CXP},                                  // 4 CDR driver response
        {sfe_tx_link_cxp_response_rcvd, SFE_TX_ST_WAIT_TOKEN},      // 5 CXP driver response
        {PSH, SFE_TX_ST_PERM_SHUT},                                 // 6 shut down permanently
        {GO_IDLE, SFE_TX_ST_WAIT_TOKEN},                            // 7 admin state set from FSDB
        {sfe_tx_link_cxp_flow_control, SFE_TX_ST_WAIT_CXP_RESUME},  // 8 flow control from CXP Driver
        {IGN, SFE_TX_ST_WAIT_CXP},                                  // 9 flow resume from CXP Driver
        {UNX, SFE_TX_ST_WAIT_CXP},                                  // 10 flow control from CDR Driver
        {IGN, SFE_TX_ST_WAIT_CXP},                                  // 11 flow resume from CDR Driver
        {MNT, SFE_TX_ST_MAINT},                                     // 12 maintenance mode
    },
    /* 5 permanently shut down */
    {
        {UNX, SFE_TX_ST_PERM_SHUT},       // 0 link up at MAC
        {UNX, SFE_TX_ST_PERM_SHUT},       // 1 Token Count Good
        {UNX, SFE_TX_ST_PERM_SHUT},       // 2 timer expiration
        {UNX, SFE_TX_ST_PERM_SHUT},       // 3 Fix Local TX Path
        {UNX, SFE_TX_ST_PERM_SHUT},       // 4 CDR driver response
        {UNX, SFE_TX_ST_PERM_SHUT},       // 5 CXP driver response
        {UNX, SFE_TX_ST_PERM_SHUT},       // 6 shut down permanently
        {GO_IDLE, SFE_TX_ST_WAIT_TOKEN},  // 7 admin state set from FSDB
        {UNX, SFE_TX_ST_PERM_SHUT},       // 8 flow control from CXP Driver
        {IGN, SFE_TX_ST_PERM_SHUT},       // 9 flow resume from CXP Driver
        {UNX, SFE_TX_ST_PERM_SHUT},       // 10 flow control from CDR Driver
        {IGN, SFE_TX_ST_PERM_SHUT},       // 11 flow resume from CDR Driver
        {MNT, SFE_TX_ST_MAINT},           // 12 maintenance mode
    },
    /* 6 waiting for flow resume from CXP */
    {
        {UNX, SFE_TX_ST_WAIT_CXP_RESUME},  // 0 link up at MAC
        {UNX, SFE_TX_ST_WAIT_CXP_RESUME},  // 1 Token Count Good
        {UNX, SFE_TX_ST_WAIT_CXP_RESUME},  // 2 timer expiration
        {UNX, SFE_TX_ST_WAIT_CXP_RESUME},  // 3 Fix Local TX Path
        {UNX, SFE_TX_ST_WAIT_CXP_RESUME},  // 4 CDR driver response
        {UNX, SFE_TX_ST_WAIT_CXP_RESUME},  // 5 CXP driver response
        {UNX, SFE_TX_ST_WAIT_CXP_RESUME},  // 6 shut down permanently
        {GO_IDLE, SFE_TX_ST_WAIT_TOKEN},   // 7 admin state set from FSDB
        {UNX, SFE_TX_ST_WAIT_CXP_RESUME},  // 8 flow control from CXP Driver
        {GO_IDLE, SFE_TX_ST_WAIT_TOKEN},   // 9 flow resume from CXP Driver
        {UNX, SFE_TX_ST_WAIT_CXP_RESUME},  // 10 flow control from CDR Driver
        {IGN, SFE_TX_ST_WAIT_CXP_RESUME},  // 11 flow resume from CDR Driver
        {MNT, SFE_TX_ST_MAINT},            // 12 maintenance mode
    },
    /* 7 waiting for flow resume from CDR */
    {
        {UNX, SFE_TX_ST_WAIT_CDR_RESUME},  // 0 link up at MAC
        {UNX, SFE_TX_ST_WAIT_CDR_RESUME},  // 1 Token Count Good
        {UNX, SFE_TX_ST_WAIT_CDR_RESUME},  // 2 timer expiration
        {UNX, SFE_TX_ST_WAIT_CDR_RESUME},  // 3 Fix Local TX Path
        {UNX, SFE_TX_ST_WAIT_CDR_RESUME},  // 4 CDR driver response
        {UNX, SFE_TX_ST_WAIT_CDR_RESUME},  // 5 CXP driver response
        {UNX, SFE_TX_ST_WAIT_CDR_RESUME},  // 6 shut down permanently
        {GO_IDLE, SFE_TX_ST_WAIT_TOKEN},   // 7 admin state set from FSDB
        {UNX, SFE_TX_ST_WAIT_CDR_RESUME},  // 8 flow control from CXP Driver
        {IGN, SFE_TX_ST_WAIT_CDR_RESUME},  // 9 flow resume from CXP Driver
        {UNX, SFE_TX_ST_WAIT_CDR_RESUME},  // 10 flow control from CDR Driver
        {GO_IDLE, SFE_TX_ST_WAIT_TOKEN},   // 11 flow resume from CDR Driver
        {MNT, SFE_TX_ST_MAINT},            // 12 maintenance mode
    },
    /* 8 under maintenance */
    {
        {GO_IDLE, SFE_TX_ST_WAIT_TOKEN},  // 0 link up at MAC
        {IGN, SFE_TX_ST_MAINT},           // 1 Token Count Good
        {IGN, SFE_TX_ST_MAINT},           // 2 timer expiration
        {IGN, SFE_TX_ST_MAINT},           // 3 Fix Local TX Path
        {IGN, SFE_TX_ST_MAINT},           // 4 CDR driver response
        {IGN, SFE_TX_ST_MAINT},           // 5 CXP driver response
        {IGN, SFE_TX_ST_MAINT},           // 6 shut down permanently
        {GO_IDLE, SFE_TX_ST_WAIT_TOKEN},  // 7 admin state set from FSDB
        {IGN, SFE_TX_ST_MAINT},           // 8 flow control from CXP Driver
        {IGN, SFE_TX_ST_MAINT},           // 9 flow resume from CXP Driver
        {IGN, SFE_TX_ST_MAINT},           // 10 flow control from CDR Driver
        {IGN, SFE_TX_ST_MAINT},           // 11 flow resume from CDR Driver
        {IGN, SFE_TX_ST_MAINT},           // 12 maintenance mode
    },
    /* 9 link tx toggle in progress */
    {
        {IGN, SFE_TX_ST_TOGGLE},                                    // 0 link up at MAC
        {IGN, SFE_TX_ST_TOGGLE},                                    // 1 Token Count Good
        {sfe_tx_link_local_recovery_continue, SFE_TX_ST_WAIT_CXP},  // 2 timer expiration
        {IGN, SFE_TX_ST_TOGGLE},                                    // 3 Fix Local TX Path
        {IGN, SFE_TX_ST_TOGGLE},                                    // 4 CDR driver response
        {IGN, SFE_TX_ST_TOGGLE},                                    // 5 CXP driver response
        {IGN, SFE_TX_ST_TOGGLE},                                    // 6 shut down permanently
        {IGN, SFE_TX_ST_TOGGLE},                                    // 7 admin state set from FSDB
        {IGN, SFE_TX_ST_TOGGLE},                                    // 8 flow control from CXP Driver
        {IGN, SFE_TX_ST_TOGGLE},                                    // 9 flow resume from CXP Driver
        {IGN, SFE_TX_ST_TOGGLE},                                    // 10 flow control from CDR Driver
        {IGN, SFE_TX_ST_TOGGLE},                                    // 11 flow resume from CDR Driver
        {IGN, SFE_TX_ST_TOGGLE},                                    // 12 maintenance mode
    },
};
#undef IGN
#undef UNX
#undef MNT
#undef GO_IDLE
#undef PSH

static_assert(SFE_RX_EV_COUNT == 13 && SFE_TX_EV_COUNT == 13);
#define SFE_FSM_ROW(g, s) \
    { \
        g[s][0].action, g[s][1].action, g[s][2].action, g[s][3].action, g[s][4].action, g[s][5].action, \
            g[s][6].action, g[s][7].action, g[s][8].action, g[s][9].action, g[s][10].action, g[s][11].action, \
            g[s][12].action \
    }
FABRIC_API extern const sfe_link_fsm_action_t sfe_rx_link_fsm[SFE_RX_ST_COUNT][SFE_RX_EV_COUNT] = {
    SFE_FSM_ROW(sfe_rx_link_graph, 0), SFE_FSM_ROW(sfe_rx_link_graph, 1), SFE_FSM_ROW(sfe_rx_link_graph, 2),
    SFE_FSM_ROW(sfe_rx_link_graph, 3), SFE_FSM_ROW(sfe_rx_link_graph, 4), SFE_FSM_ROW(sfe_rx_link_graph, 5),
    SFE_FSM_ROW(sfe_rx_link_graph, 6), SFE_FSM_ROW(sfe_rx_link_graph, 7), SFE_FSM_ROW(sfe_rx_link_graph, 8),
    SFE_FSM_ROW(sfe_rx_link_graph, 9), SFE_FSM_ROW(sfe_rx_link_graph, 10)};
FABRIC_API extern const sfe_link_fsm_action_t sfe_tx_link_fsm[SFE_TX_ST_COUNT][SFE_TX_EV_COUNT] = {
    SFE_FSM_ROW(sfe_tx_link_graph, 0), SFE_FSM_ROW(sfe_tx_link_graph, 1), SFE_FSM_ROW(sfe_tx_link_graph, 2),
    SFE_FSM_ROW(sfe_tx_link_graph, 3), SFE_FSM_ROW(sfe_tx_link_graph, 4), SFE_FSM_ROW(sfe_tx_link_graph, 5),
    SFE_FSM_ROW(sfe_tx_link_graph, 6), SFE_FSM_ROW(sfe_tx_link_graph, 7), SFE_FSM_ROW(sfe_tx_link_graph, 8),
    SFE_FSM_ROW(sfe_tx_link_graph, 9)};
#undef SFE_FSM_ROW

FABRIC_API const char *get_sfe_rx_state_name(uint32_t i) { return name_of(sfe_rx_state_name, i); }
FABRIC_API const char *get_sfe_tx_state_name(uint32_t i) { return name_of(sfe_tx_state_name, i); }
FABRIC_API const char *get_sfe_rx_timer_name(uint32_t i) { return name_of(sfe_rx_timer_name, i); }
FABRIC_API const char *get_sfe_tx_timer_name(uint32_t i) { return name_of(sfe_tx_timer_name, i); }

FABRIC_API void set_rx_fsm_set_state(sfe_rx_link_t *rx, uint32_t state, uint32_t event, const char *caller) {
    set_state(rx, &sfe_device_ctx_t::rx_link, state, event, caller, true);
}

FABRIC_API void set_tx_fsm_set_state(sfe_tx_link_t *tx, uint32_t state, uint32_t event, const char *caller) {
    set_state(tx, &sfe_device_ctx_t::tx_link, state, event, caller, false);
}

FABRIC_API void sfe_rx_fsm_timer_start(sfe_rx_link_t *rx, uint32_t timer) {
    if (rx == nullptr) return;
    uint32_t count = timer < 7 ? sfe_rx_timeout_value[timer] : 0;
    // Before the first quarantine release, a link that has been reset waits the ASIC's recovery time.
    if (timer == 1 && count == 0 && rx->total_num_of_resets != 0) count = sfe_fru_recovery_time[4];
    rx->fsm_timer = timer;
    rx->fsm_timer_count = count;
}

FABRIC_API void sfe_rx_fsm_timer_stop(sfe_rx_link_t *rx) { sfe_rx_fsm_timer_start(rx, 0); }

FABRIC_API void sfe_tx_fsm_timer_start(sfe_tx_link_t *tx, uint32_t timer) {
    if (tx == nullptr) return;
    tx->fsm_timer = timer;
    tx->fsm_timer_count = timer < 8 ? sfe_tx_timeout_value[timer] : 0;
}

FABRIC_API void sfe_tx_fsm_timer_stop(sfe_tx_link_t *tx) { sfe_tx_fsm_timer_start(tx, 0); }

void sfe_link_fsm_consume_rx_event(uint32_t unit, uint32_t link, uint32_t event, uint64_t data) {
    consume(sfe_rx_link_fsm, sfe_lm::rx_of(unit, link), unit, link, event, data, "rx");
}

void sfe_link_fsm_consume_tx_event(uint32_t unit, uint32_t link, uint32_t event, uint64_t data) {
    consume(sfe_tx_link_fsm, sfe_lm::tx_of(unit, link), unit, link, event, data, "tx");
}

FABRIC_API void sfe_link_recover_timer_handler(void) {
    kolvane_info_t *k = kolvane_info_p;
    // The bypass stops the tick for good: recovery stays off for this run.
    if (__atomic_load_n(&k->link_recovery_bypass, __ATOMIC_RELAXED)) return;
    (void)sfe_hal_allocate_cxp_and_cdr_action_cmd_msg(1, &p_cxp_action_cmd, &max_cxp_count, &p_cdr_action_cmd,
                                                      &max_cdr_count);
    for (uint32_t unit = 0; unit < SFE_MAX_UNITS; unit++) {
        if (ready_unit(unit) == nullptr) continue;
        sfe_device_ctx_t &dev = k->device[unit];
        for (uint32_t link = 0; link < SFE_MAX_LINKS; link++) {
            sfe_rx_link_t &rx = dev.rx_link[link];
            const uint32_t rx_state = rx.link_fsm_state;
            if (tick_timer(rx) && rx_state < kRxStates) sfe_rx_link_fsm[rx_state][2](unit, link, 2, 0);
            sfe_tx_link_t &tx = dev.tx_link[link];
            const uint32_t tx_state = tx.link_fsm_state;
            if (tick_timer(tx) && tx_state < kTxStates) sfe_tx_link_fsm[tx_state][2](unit, link, 2, 0);
            if (rx.down_holdoff != 0) rx.down_holdoff--;
        }
    }
    sfe_hal_send_cxp_enable_message();
    sfe_hal_send_cdr_reset_message();
    sfe_hal_pack_and_send_cxp_cdr_action_cmd_msg(p_cxp_action_cmd, max_cxp_count, p_cdr_action_cmd, max_cdr_count);
    sfe_hal_free_cxp_cdr_action_cmd_msg(&p_cxp_action_cmd, &max_cxp_count, &p_cdr_action_cmd, &max_cdr_count);
    tickr_start(&k->link_recover_timer, timer_const_10_sec_fcn());
}

FABRIC_API void sfe_link_transmit_enable_timer_handler(void) {
    kolvane_info_t *k = kolvane_info_p;
    tickr_stop(&k->transmit_enable_timer);
    for (uint32_t unit = 0; unit < SFE_MAX_UNITS; unit++) {
        if (ready_unit(unit) == nullptr) continue;
        sfe_device_ctx_t &dev = k->device[unit];
        const sfe_card_ctx_t *slot_card = sfe_card_of_slot(dev.asic_id.log_slot_num);
        const sfe_card_ctx_t *card = SFE_GET_CARD_PTR_FROM_ASIC_UNIT_NUM(unit);
        if (slot_card == nullptr || card == nullptr) continue;
        if (fabric_hal_is_link_recovery_enabled(slot_card->pd_card_type) != 1) continue;
        char text[SFE_TX_DISABLED_STR_LEN + 1];
        if (disabled_text(dev, text)) {
            SFE_TRC_ERR(SFE_TRC_LINK_FSM, kTp + 6, "ds", "ASIC %d Transmit will be enabled for %s\n",
                        static_cast<int>(unit), text);
        }
        (void)sfe_hal_link_transmit_enable(card->asic_class, unit);
        if (disabled_text(dev, text)) {
            SFE_TRC_ERR(SFE_TRC_LINK_FSM, kTp + 7, "ds", "ASIC %d Transmit was disabled for %s\n",
                        static_cast<int>(unit), text);
        }
    }
    tickr_start(&k->transmit_enable_timer, timer_const_1_sec_fcn());
}

}  // extern "C"
