// Port power and isolation of one link, isolation of a whole ASIC with its
// per-link follow-up, and the optics and retimer predicates used before a
// link comes up. The link records follow the hardware: a powered link is UP
// when unisolated with every fully-up bit, DN when isolated.
#include "fabric_quenby_private.h"
#include "sdk_bcm.h"
#include "sdk_link.h"
#include "sdk_soc.h"
#include "sfe_asic.h"
#include "sfe_cards.h"
#include "sfe_fsdb.h"
#include "sfe_hal_fabric.h"
#include "sfe_hooks.h"
#include "sfe_info.h"
#include "sfe_link_mgmt.h"
#include "sfe_links.h"
#include "sfe_trace.h"
#include "trevant.h"

namespace {

// Base number for the trace points in this code. Each trace adds its own offset, running from 0 to
// 25, so a new trace needs an offset that is not taken.
constexpr int kTp = SFE_TP_LINK_ISOLATE;
constexpr int kFabricIsolate = 68;
// Checked together with SFE_MAX_UNITS in sfe_asic_isolate_control, before the unit reaches
// soc_unit_valid or indexes the device array.
constexpr uint32_t kSdkUnits = 14;
// ANDed into link_event when the port reads back as off, so every bit outside the mask is
// forgotten and has to be earned again after the next power-up.
constexpr uint32_t kRxKeepPowerDown = 0xb01;  // expected up, RX-LOS no signal and reported, admin down
constexpr uint32_t kTxKeepPowerDown = 0x401;  // expected up, optics present
// All four bits must be set at once. An rx link_event of 0x97 passes because 0x97 & 0x17 is 0x17,
// while 0x13 fails because bit 0x04 is missing.
constexpr uint32_t kFollowUpBits = 0x17;      // expected up, powered, RX-LOS ideal, MAC good
// The same mask is used to switch interrupts off in rx_isolated and on in rx_unisolated, so the
// two stay symmetrical.
constexpr uint32_t kIntrAll = 3;

// Null stands for a unit or link out of range. The unit is checked before it indexes the device
// array, and the link must be below both the unit's own max_links and the array limit
// SFE_MAX_LINKS. Nothing is traced here, which suits the predicates; named_link adds the trace for
// the control calls.
sfe_device_ctx_t *link_dev(uint32_t unit, uint32_t link) {
    if (unit >= SFE_MAX_UNITS) return nullptr;
    sfe_device_ctx_t *dev = &kolvane_info_p->device[unit];
    return link < dev->max_links && link < SFE_MAX_LINKS ? dev : nullptr;
}

// The unit of a link the caller names, or null (traced) for one the unit does not have.
sfe_device_ctx_t *named_link(uint32_t unit, uint32_t link, const char *caller) {
    sfe_device_ctx_t *dev = link_dev(unit, link);
    if (dev == nullptr) {
        SFE_TRC_ERR(SFE_TRC_LINK, kTp + 0, "sdd", "%s: invalid unit %d link %d\n", caller, static_cast<int>(unit),
                    static_cast<int>(link));
    }
    return dev;
}

// A unit without a card yields class 0, which the callers pass on to the HAL like any other class.
uint32_t class_of(uint32_t unit) {
    const sfe_card_ctx_t *card = sfe_card_of_unit(unit);
    return card != nullptr ? card->asic_class : 0;
}

// The bitmaps hold 64 links per word: link 70 is bit 6 of word 1. The constant must be 64 bits
// wide, since the shift can reach 63.
void set_bit(uint64_t *words, uint32_t link) { words[link / 64] |= 1ull << (link % 64); }
void clear_bit(uint64_t *words, uint32_t link) { words[link / 64] &= ~(1ull << (link % 64)); }

// Flags the transmit side for notification only when its state differs from the copy held in
// oper_state_to_fsdb, so repeating a control call with no state change adds no new flag.
void mark_tx(sfe_device_ctx_t *dev, uint32_t link) {
    const sfe_tx_link_t &tx = dev->tx_link[link];
    if (tx.oper_state != tx.oper_state_to_fsdb) set_bit(dev->tx_oper_notif_pending, link);
}

// The returned step says whether the read worked. The state is zeroed first, so after a failure a
// 0 there does not mean that the port is off.
sfe_sdk_step_t port_enable_get(uint32_t unit, uint32_t link, int *state) {
    *state = 0;
    return sfe_sdk_step(unit,
                        [&] { return bcm_port_enable_get(static_cast<int>(unit), static_cast<int>(link), state); });
}

sfe_sdk_step_t isolate_get(uint32_t unit, uint32_t link, int *state) {
    *state = 0;
    return sfe_sdk_step(unit, [&] {
        return bcm_fabric_link_control_get(static_cast<int>(unit), static_cast<int>(link),
                                           BCM_FABRIC_LINK_CONTROL_ISOLATE, state);
    });
}

// A powered, isolated link: RX down (reported), interrupts off.
void rx_isolated(sfe_device_ctx_t *dev, uint32_t unit, uint32_t link) {
    sfe_rx_link_t &rx = dev->rx_link[link];
    // A link that is not UP keeps its state, whatever it is, and just gets its down reason
    // refreshed. Repeated isolation therefore adds no second history entry and does not restart
    // the holdoff.
    if (rx.oper_state != SFE_LINK_OPER_UP) {
        (void)sfe_update_rxlink_down_reason(static_cast<int>(unit), static_cast<int>(link));
        return;
    }
    // UNKNOWN replaces the published copy so that it cannot match the DN state stored next, and
    // the change still counts as unreported.
    rx.oper_state_to_fsdb = SFE_LINK_OPER_UNKNOWN;
    rx.oper_state = SFE_LINK_OPER_DN;
    sfe_hal_update_link_status_in_optics_info(unit, link, 0);
    rx.down_holdoff = 2;
    clear_bit(dev->rx_link_up_bitmap, link);
    (void)sfe_add_rxlink_history(static_cast<int>(unit), static_cast<int>(link), 0);
    (void)sfe_ctrl_link_interrupts(static_cast<int>(unit), static_cast<int>(link), 0, kIntrAll);
}

// A powered, unisolated link: RX up once every fully-up bit is there and the plane is admin up.
void rx_unisolated(sfe_device_ctx_t *dev, uint32_t unit, uint32_t link, bool rxlos) {
    sfe_rx_link_t &rx = dev->rx_link[link];
    // Row 0 holds the masks for ASICs with RX-LOS support and row 1 those without; column 3 is the
    // complete set of bits a link needs to count as up.
    const uint32_t full = sfe_rxlos_enum[rxlos ? 0 : 1][3];
    // Being unisolated is not enough. If even one bit of the mask is missing, the state is left as
    // it was and the down reason is brought up to date instead.
    if ((rx.link_event & full) != full) {
        (void)sfe_update_rxlink_down_reason(static_cast<int>(unit), static_cast<int>(link));
        return;
    }
    // A link already UP stops here, so its error counters and history are not touched again. A
    // nonzero is_plane_up also holds the link back, even with every bit present.
    if (rx.oper_state == SFE_LINK_OPER_UP || dev->is_plane_up != 0) return;
    rx.oper_state_to_fsdb = SFE_LINK_OPER_UNKNOWN;
    rx.oper_state = SFE_LINK_OPER_UP;
    set_bit(dev->rx_link_up_bitmap, link);
    // rx_isolated does not reset this, so it still tells that the link has been up after it goes
    // down.
    rx.was_up = 1;
    (void)sfe_clear_link_err_monitor_counters(unit, link, 0);
    sfe_clear_link_down_reason(unit, link);
    (void)sfe_add_rxlink_history(static_cast<int>(unit), static_cast<int>(link), 0);
    sfe_hal_update_link_status_in_optics_info(unit, link, 1);
    (void)sfe_ctrl_link_interrupts(static_cast<int>(unit), static_cast<int>(link), 1, kIntrAll);
}

// An optical link comes up transmitting.
void optical_transmit_on(uint32_t unit, uint32_t link) {
    const uint32_t cls = class_of(unit);
    uint32_t disabled = 0;
    // Transmit is switched only after a successful read that shows it disabled. A failed read
    // leaves the optics alone and is not reported to the caller.
    if (sfe_hal_link_transmit_get(cls, unit, link, &disabled) >= 0 && disabled != 0) {
        (void)sfe_hal_link_transmit_set(cls, unit, link, 1);
    }
}

// The port's power switched to e and read back into *c; false when the SDK
// failed (the caller gives up), else *rc says whether the power took.
bool power_set(uint32_t unit, uint32_t link, int e, int *c, int *rc) {
    const int u = static_cast<int>(unit);
    const int l = static_cast<int>(link);
    sfe_sdk_step_t s = sfe_sdk_step(unit, [&] { return bcm_port_enable_set(u, l, e); });
    if (!s.ok()) {
        SFE_TRC_INFO(SFE_TRC_LINK, kTp + 2, "sdddd", "%s unit %d link %d failed. Error: 0x%x. ctxrc 0x%x\n",
                     e ? "Enable" : "Disable", u, l, s.rv, s.ctxrc);
        return false;
    }
    // The SDK can accept the request without the port changing, so the result is judged by this
    // read-back and not by the return code of the set call.
    s = port_enable_get(unit, link, c);
    if (!s.ok()) {
        SFE_TRC_INFO(SFE_TRC_LINK, kTp + 3, "sdddd",
                     "%s: Failed to get current enable state of unit %d link %d after setting. Error: 0x%x ctxrc "
                     "0x%x\n",
                     "sfe_link_enable_control", u, l, s.rv, s.ctxrc);
        return false;
    }
    const bool optical = sfe_is_optical_link(unit, link) != 0;
    // On a mismatch *rc becomes a failure but the function still returns true, so the caller
    // updates its records from the real state. Enabling a port that reads back 0 gives c = 0, and
    // sfe_link_enable_control then clears the power bits and returns the failure.
    if (*c == e) {
        SFE_TRC_INFO(SFE_TRC_LINK, kTp + 4, "sdd", "%s power on unit %d link %d.\n", e ? "Enabled" : "Disabled", u, l);
        // The receive state machine gets this event before sfe_link_enable_control sets the
        // power-up bit in the link records.
        if (e == 1 && optical) sfe_consume_rx_link_fsm_event(unit, link, SFE_RX_EV_LINK_ENABLE, 0);
    } else {
        SFE_TRC_INFO(SFE_TRC_LINK, kTp + 5, "ssdd",
                     "%s: Failed to %s unit %d link %d after configuring but no errors detected.\n",
                     "sfe_link_enable_control", e ? "enable" : "disable", u, l);
        *rc = SFE_RC_FAILURE;
    }
    if (e == 1 && optical) optical_transmit_on(unit, link);
    return true;
}

// The link's reachability cells switched to q and read back into *c; false
// when the state cannot be read back (the caller gives up), else *rc says
// whether the switch took.
bool reach_cells_set(sfe_device_ctx_t *dev, uint32_t unit, uint32_t link, int q, uint32_t cls, int *c, int *rc) {
    const int u = static_cast<int>(unit);
    const int l = static_cast<int>(link);
    uint8_t multi = 0;
    // Nothing is switched when the cells are already in the requested state, or when is_plane_up
    // is 1 and the ASIC is in s13 mode. In the second case *c can differ from q: with q = 1 and *c
    // = 0 the caller goes on to treat the link as unisolated, which is what the hardware says.
    if (*c == q || (dev->is_plane_up == 1 && sfe_asic_hal_is_s13_mode(cls, unit, &multi) == 1)) {
        SFE_TRC_INFO(SFE_TRC_LINK, kTp + 8, "sdddddd",
                     "%s: Link isolate/unisolate condition not matched unit %d link %d, plane admin state %d, asic "
                     "type %d, ISOLATE state Req: %d Curr: %d.\n",
                     "sfe_link_isolate_control", u, l, static_cast<int>(dev->is_plane_up),
                     static_cast<int>(dev->asic_id.asic_type), q, *c);
        return true;
    }
    sfe_sdk_step_t s =
        sfe_sdk_step(unit, [&] { return bcm_fabric_link_control_set(u, l, BCM_FABRIC_LINK_CONTROL_ISOLATE, q); });
    if (!s.ok()) {
        SFE_TRC_ERR(SFE_TRC_LINK, kTp + 9, "sdddd",
                    "%s reachability cell generation on unit %d link %d failed. Error: 0x%x. ctxrc 0x%x\n",
                    q ? "Disable" : "Enable", u, l, s.rv, s.ctxrc);
        *rc = SFE_RC_FAILURE;
        // The switch failed, but *c still holds the state read before it, so the caller can go on
        // updating the link records and return the failure afterwards.
        return true;
    }
    s = isolate_get(unit, link, c);
    if (!s.ok()) {
        SFE_TRC_ERR(SFE_TRC_LINK, kTp + 10, "sdddd",
                    "%s: Failed to get current isolate state of unit %d link %d after setting. Error: 0x%x "
                    "ctxrc 0x%x\n",
                    "sfe_link_isolate_control", u, l, s.rv, s.ctxrc);
        // isolate_get has zeroed *c by now, and 0 would read as unisolated. Returning false keeps
        // the caller from writing that into the link records.
        return false;
    }
    // Raised here as well as at the end of sfe_link_isolate_control, because that function returns
    // early for an unpowered link and would skip its own notification.
    SET_RX_LINK_OPER_NOTIF_PENDING(dev, link);
    SFE_TRC_INFO(SFE_TRC_LINK, kTp + 11, "sdd", "%s reachability cell generation on unit %d link %d.\n",
                 q ? "Disabled" : "Enabled", u, l);
    return true;
}

// The ASIC's reachability cells switched to q, read back; an unisolated
// RX-LOS ASIC has its links follow even when the switch failed.
long asic_isolate_set(uint32_t unit, sfe_device_ctx_t *dev, int q, bool rxlos) {
    const int u = static_cast<int>(unit);
    sfe_sdk_step_t s = sfe_sdk_step(unit, [&] { return bcm_fabric_control_set(u, kFabricIsolate, q); });
    if (!s.ok()) {
        SFE_TRC_ERR(SFE_TRC_LINK, kTp + 19, "sddd",
                    "%s reachability cell generation on ASIC %d failed.  Error: 0x%x ctxrc %d \n",
                    q ? "Disable" : "Enable", u, s.rv, static_cast<int>(s.ctxrc));
        if (rxlos && q == 0) sfe_links_isolate_control_on_asic_isolate_control(unit, dev);
        return SFE_RC_FAILURE;
    }
    int now = 0;
    s = sfe_sdk_step(unit, [&] { return bcm_fabric_control_get(u, kFabricIsolate, &now); });
    if (!s.ok()) {
        SFE_TRC_ERR(SFE_TRC_LINK, kTp + 20, "sddd",
                    "%s: Failed to get current isolate state of ASIC %d after setting. Error: 0x%x, ctx_rc "
                    "0x%x\n",
                    "sfe_asic_isolate_control", u, s.rv, s.ctxrc);
        return SFE_RC_FAILURE;
    }
    SFE_TRC_INFO(SFE_TRC_LINK, kTp + 21, "sd", "%s reachability cell generation on ASIC %d.\n",
                 now == 1 ? "Disabled" : "Enabled", u);
    // The follow-up is for unisolation alone: it isolates links that should not carry reachability
    // cells now that the ASIC as a whole sends them. It runs with the device mutex held by
    // sfe_asic_isolate_control.
    if (rxlos && q == 0) sfe_links_isolate_control_on_asic_isolate_control(unit, dev);
    return 0;
}

// Under the device lock: the ASIC's isolation read and switched when it differs.
long asic_isolate_locked(uint32_t unit, sfe_device_ctx_t *dev, int q, uint32_t cls, bool rxlos) {
    const int u = static_cast<int>(unit);
    uint32_t c = 0;
    const uint64_t got = sfe_get_asic_isolation_state(cls, unit, &c);
    if (got != 0) {
        SFE_TRC_ERR(SFE_TRC_LINK, kTp + 17, "dD", "sfe_get_asic_isolation_state failed for asic:%d rc:%lx\n", u,
                    static_cast<unsigned long>(got));
        return static_cast<long>(got);
    }
    SFE_TRC_INFO(SFE_TRC_LINK, kTp + 18, "dddd", "ASIC %d ISOLATE state Req: %d Curr: %d is_module_enabled: %d\n", u, q,
                 static_cast<int>(c), static_cast<int>(dev->is_module_enabled));
    // An ASIC already in the requested state gets no SDK call and no per-link follow-up.
    if (static_cast<int>(c) == q) return 0;
    return asic_isolate_set(unit, dev, q, rxlos);
}

}  // namespace

extern "C" {

// Switches a port's power if it differs from the request, then sets the power bits from the state
// read from the hardware. It does so even when no switch was needed, so a repeated call brings
// stale records back in line.
FABRIC_API int sfe_link_enable_control(uint32_t unit, uint32_t link, uint32_t enable) {
    sfe_device_ctx_t *dev = named_link(unit, link, "sfe_link_enable_control");
    if (dev == nullptr) return SFE_RC_FAILURE;
    sfe_rx_link_t &rx = dev->rx_link[link];
    sfe_tx_link_t &tx = dev->tx_link[link];
    // Maintenance on either side of the link turns the request into a silent success: neither the
    // port nor the records change.
    if (tx.admin_state == SFE_LINK_ADMIN_MT || rx.admin_state == SFE_LINK_ADMIN_MT) return 0;
    const int e = enable != 0 ? 1 : 0;
    int c = 0;
    sfe_sdk_step_t s = port_enable_get(unit, link, &c);
    if (!s.ok()) {
        SFE_TRC_INFO(SFE_TRC_LINK, kTp + 1, "sdddd",
                     "%s: Failed to get the current enable state of unit %d on link %d. Error: 0x%x, rc = 0x%x \n",
                     "sfe_link_enable_control", static_cast<int>(unit), static_cast<int>(link), s.rv, s.ctxrc);
        return SFE_RC_FAILURE;
    }
    int rc = 0;
    if (c != e && !power_set(unit, link, e, &c, &rc)) return SFE_RC_FAILURE;
    // The decision rests on c, the state read back, and not on the requested e. The transmit power
    // bit set here is what lets sfe_link_isolate_control move the link's operational states.
    if (c == 1) {
        rx.link_event |= SFE_LINK_EVT_POWER_UP;
        tx.link_event |= SFE_LINK_EVT_POWER_UP;
    } else {
        // A receive record of 0x17 becomes 0x01 under the mask, so a powered-off link fails the
        // kFollowUpBits test and is isolated at the next ASIC follow-up.
        rx.link_event &= kRxKeepPowerDown;
        tx.link_event &= kTxKeepPowerDown;
    }
    return rc;
}

// Switches a link's reachability cells where the ASIC supports RX-LOS, then derives the transmit
// and receive states from the isolation found in hardware. It takes no lock itself, and the ASIC
// follow-up calls it with the device mutex already held.
FABRIC_API int sfe_link_isolate_control(uint32_t unit, uint32_t link, uint32_t isolate) {
    sfe_device_ctx_t *dev = named_link(unit, link, "sfe_link_isolate_control");
    if (dev == nullptr) return SFE_RC_FAILURE;
    sfe_rx_link_t &rx = dev->rx_link[link];
    sfe_tx_link_t &tx = dev->tx_link[link];
    const int q = isolate != 0 ? 1 : 0;
    // A link in maintenance can only be isolated, and not at all once its RX machine is in maintenance.
    if (sfe_is_link_in_maintenance(unit, link) && (rx.link_fsm_state == SFE_RX_ST_MAINT || q != 1)) return 0;
    int c = 0;
    sfe_sdk_step_t s = isolate_get(unit, link, &c);
    if (!s.ok()) {
        SFE_TRC_ERR(SFE_TRC_LINK, kTp + 7, "sdddd",
                    "%s: Failed to get current isolate state of unit %d link %d with error: 0x%x ctxrc 0x%x\n",
                    "sfe_link_isolate_control", static_cast<int>(unit), static_cast<int>(link), s.rv, s.ctxrc);
        return SFE_RC_FAILURE;
    }
    int rc = 0;
    const uint32_t cls = class_of(unit);
    const bool rxlos = sfe_asic_hal_is_rxlos_supported(cls) == 1;
    // Without RX-LOS support the hardware is not switched here. c then keeps the value just read,
    // and the call merely refreshes the records from it.
    if (rxlos && !reach_cells_set(dev, unit, link, q, cls, &c, &rc)) return SFE_RC_FAILURE;
    // An unpowered link keeps its recorded states, though a failed cell switch is still returned
    // through rc.
    if ((tx.link_event & SFE_LINK_EVT_POWER_UP) == 0) return rc;
    // Transmit counts as UP for a powered link whether or not it is isolated; isolation shows in
    // the unisolated event bit and in the receive state.
    tx.oper_state = SFE_LINK_OPER_UP;
    if (c == 1) {
        tx.link_event &= ~SFE_LINK_EVT_UNISOLATED;
        rx_isolated(dev, unit, link);
    } else {
        tx.link_event |= SFE_LINK_EVT_UNISOLATED;
        rx_unisolated(dev, unit, link, rxlos);
    }
    SET_RX_LINK_OPER_NOTIF_PENDING(dev, link);
    mark_tx(dev, link);
    return rc;
}

// After an ASIC of type 3 is unisolated, walks its valid links and sets each one's isolation to
// fit its own record. Results of the single calls are dropped, so one failing link does not stop
// the rest.
FABRIC_API void sfe_links_isolate_control_on_asic_isolate_control(uint32_t unit, sfe_device_ctx_t *dev) {
    if (dev == nullptr || dev->asic_id.asic_type != 3) return;
    // max_links is capped at the array size so that the loop cannot run past rx_link.
    const uint32_t max = dev->max_links < SFE_MAX_LINKS ? dev->max_links : SFE_MAX_LINKS;
    for (uint32_t link = 0; link < max; link++) {
        sfe_rx_link_t &rx = dev->rx_link[link];
        if (rx.is_link_valid != 1) continue;
        const bool wanted = rx.admin_state == SFE_LINK_ADMIN_UP && rx.far_end_link.link_stage != 0 &&
                            (rx.link_event & kFollowUpBits) == kFollowUpBits;
        if (!wanted) {
            (void)sfe_link_isolate_control(unit, link, 1);
            SFE_TRC_INFO(SFE_TRC_LINK, kTp + 12, "ddddd",
                         "Invoke disable reachability after asic unisolate for unit %d link %d rx_link_event %d "
                         "rx_admin_state %d rx_far_end_link_state %d\n",
                         static_cast<int>(unit), static_cast<int>(link), static_cast<int>(rx.link_event),
                         static_cast<int>(rx.admin_state), static_cast<int>(rx.far_end_link.link_stage));
        }
        // The conditions are read again instead of reusing wanted, so a link whose record changed
        // during the isolation call above can still be unisolated in the same pass.
        if (rx.admin_state == SFE_LINK_ADMIN_UP && rx.far_end_link.link_stage != 0 &&
            (rx.link_event & kFollowUpBits) == kFollowUpBits) {
            (void)sfe_link_isolate_control(unit, link, 0);
            SFE_TRC_INFO(SFE_TRC_LINK, kTp + 13, "ddddd",
                         "Invoke enable reachability after asic unisolate for unit %d link %d rx_link_event %d "
                         "rx_admin_state %d rx_far_end_link_state %d\n",
                         static_cast<int>(unit), static_cast<int>(link), static_cast<int>(rx.link_event),
                         static_cast<int>(rx.admin_state), static_cast<int>(rx.far_end_link.link_stage));
        }
    }
}

// Checks the unit, takes the device mutex and leaves the work to asic_isolate_locked. An invalid
// unit is traced but returns 0, so callers cannot tell it from success.
FABRIC_API long sfe_asic_isolate_control(uint32_t unit, uint32_t isolate) {
    const int u = static_cast<int>(unit);
    if (unit >= kSdkUnits || unit >= SFE_MAX_UNITS || !soc_unit_valid(u)) {
        SFE_TRC_ERR(SFE_TRC_LINK, kTp + 14, "d", "ASIC %d Error!! graceful shut missing the asics!!!\n", u);
        return 0;
    }
    sfe_device_ctx_t *dev = &kolvane_info_p->device[unit];
    const int q = isolate != 0 ? 1 : 0;
    const uint32_t cls = class_of(unit);
    const bool rxlos = sfe_asic_hal_is_rxlos_supported(cls) == 1;
    // ASICs without RX-LOS support are left alone unless their module is enabled; those with
    // support go on regardless of the module state.
    if (!rxlos && dev->is_module_enabled != 1) {
        SFE_TRC_INFO(SFE_TRC_LINK, kTp + 15, "ssdd", "%s Do not %s asic %d as is_module_enabled is %d\n",
                     "sfe_asic_isolate_control", q ? "Isolate" : "Unisolate", u,
                     static_cast<int>(dev->is_module_enabled));
        return 0;
    }
    // The lock covers the state read, the switch, the read-back and the per-link follow-up, so
    // other holders of this mutex cannot come in between.
    const int lock = sfe_mutex_lock(&dev->sfe_device_mutex[0]);
    if (lock != 0) {
        SFE_TRC_ERR(SFE_TRC_LINK, kTp + 16, "D", "sfe_asic_isolate_control: SFE mutex lock failed [%lx]\n",
                    static_cast<unsigned long>(lock));
        return lock;
    }
    const long rc = asic_isolate_locked(unit, dev, q, cls, rxlos);
    // The locked work sits in its own function so that its early returns all come back through
    // this unlock.
    const int unlock = sfe_mutex_unlock(&dev->sfe_device_mutex[0]);
    if (unlock != 0) {
        SFE_TRC_ERR(SFE_TRC_LINK, kTp + 22, "D", "sfe_asic_isolate_control: SFE mutex unlock failed [%lx]\n",
                    static_cast<unsigned long>(unlock));
        // An unlock failure replaces the result of the isolation itself, which is then not
        // returned.
        return unlock;
    }
    return rc;
}

// Tells whether the module behind a link can be used, by link kind: optical first, then retimer,
// then the rest. Links that are out of range or not marked valid give 0.
FABRIC_API uint8_t sfe_is_cxp_enabled(uint32_t unit, uint32_t link) {
    const sfe_device_ctx_t *dev = link_dev(unit, link);
    if (dev == nullptr) return 0;
    // Held by reference so that the presence bit can be read afresh after the retimer check. The
    // present value below is a snapshot, used by the optical and the plain branches.
    const sfe_tx_link_t &tx = dev->tx_link[link];
    if (tx.is_link_valid != 1) return 0;
    const bool present = (tx.link_event & SFE_LINK_EVT_CXP_PRESENT) != 0;
    const uint32_t type = dev->asic_id.asic_type;
    if (sfe_is_optical_link(unit, link)) {
        // The highest id accepted depends on the ASIC type: with the optics present, id 20 gives 0
        // on type 3 and 1 on type 4. Other types give 0.
        return present && ((type == 3 && tx.cxp_id <= 15) || (type == 4 && tx.cxp_id <= 31)) ? 1 : 0;
    }
    if (sfe_is_retimer_link(unit, link)) {
        const int u = static_cast<int>(unit);
        const int l = static_cast<int>(link);
        SFE_TRC_INFO(SFE_TRC_LINK, kTp + 23, "sddd", "%s: Retimer Link unit %d link %d, reimer_id = %d\n",
                     "sfe_is_cxp_enabled", u, l, static_cast<int>(tx.cxp_id));
        // A retimer link with no id assigned has nothing to wait for and counts as enabled.
        if (tx.cxp_id == SFE_CXP_ID_NONE) return 1;
        (void)sfe_sdk_check_retimer_state(unit, link, tx.cxp_id);
        // The check may have found the retimer present.
        const bool enabled = (tx.link_event & SFE_LINK_EVT_CXP_PRESENT) != 0 && type == 2 && tx.cxp_id <= 31;
        if (enabled) {
            SFE_TRC_INFO(SFE_TRC_LINK, kTp + 24, "sddd", "%s: ASIC %d Link %d CXP: %d, cxp enabled\n",
                         "sfe_is_cxp_enabled", u, l, static_cast<int>(tx.cxp_id));
        } else {
            SFE_TRC_INFO(SFE_TRC_LINK, kTp + 25, "sdddd",
                         "%s: ASIC %d Link %d CXP: %d, tx link event: 0x%x cxp disabled\n", "sfe_is_cxp_enabled", u, l,
                         static_cast<int>(tx.cxp_id), tx.link_event);
        }
        return enabled ? 1 : 0;
    }
    // For links with neither optics nor a retimer, the presence bit matters only when the hook
    // reports a wb cluster; otherwise they count as enabled.
    if (sfe_core_hooks.hal_is_system_wb_cluster() != 0) return present ? 1 : 0;
    return 1;
}

// Answers 1 when there is no retimer to wait for, which includes an out-of-range link, unlike
// sfe_is_cxp_enabled, which gives 0 there.
FABRIC_API uint8_t sfe_is_link_retimer_ready(uint32_t unit, uint32_t link) {
    const sfe_device_ctx_t *dev = link_dev(unit, link);
    if (dev == nullptr || !sfe_is_retimer_link(unit, link)) return 1;
    const uint32_t retimer = dev->tx_link[link].cxp_id;
    if (retimer == SFE_CXP_ID_NONE) return 1;
    uint8_t status = 0;
    // A zero return from the hook makes the link ready, and a nonzero one makes it not ready. The
    // status byte is required by the call but not looked at.
    return sfe_core_hooks.hal_is_retimer_up(retimer, &status) != 0 ? 0 : 1;
}

}  // extern "C"
