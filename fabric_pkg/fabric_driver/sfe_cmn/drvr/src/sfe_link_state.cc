// Link records at ASIC start (learned after a warm boot, set down after any
// other init), the unit's interrupt clear, a link's interrupt control and
// the flap callbacks of the plug-ins' link interrupt handlers.
#include "fabric_quenby_private.h"
#include "fabric_quenby_soc.h"
#include "sdk_bcm.h"
#include "sdk_intr.h"
#include "sdk_link.h"
#include "sdk_shr.h"
#include "sfe_cards.h"
#include "sfe_host_msg.h"
#include "sfe_info.h"
#include "sfe_links.h"
#include "sfe_trace.h"
#include "trevant.h"
#include "trevant_links.h"

namespace {

// Base for the trace points of these functions; each message adds its own offset, 0 to 11 so far,
// so a new message needs an unused one.
constexpr int kTp = SFE_TP_LINK_SET;
constexpr int kFabricIsolate = 68;
constexpr soc_reg_t kMessageGenConfig = 78289;
constexpr soc_field_t kModuleEnableField = 118352;
// One bit per link, 32 * 8 = 256. bit() does no range check, so a link index used with these maps
// must stay below 256.
constexpr uint32_t kRtpBytes = 32;  // 256 links

// Link 70 lands in word 1, bit 6. The OR is atomic so that two threads marking different links of
// one word cannot lose each other's bit; being relaxed, it orders no other field of the link
// record.
void set_bit(uint64_t *words, uint32_t link) {
    __atomic_fetch_or(&words[link / 64], 1ull << (link % 64), __ATOMIC_RELAXED);
}
// Byte-wise and lowest bit first, unlike the 64-bit words of set_bit: link 13 is bit 5 of byte 1.
bool bit(const uint8_t *bytes, uint32_t link) { return (bytes[link / 8] >> (link % 8)) & 1u; }

uint32_t link_speed(uint32_t unit, uint32_t link, const sfe_card_ctx_t *card, uint32_t far_type) {
    return fabric_hal_get_link_speed(static_cast<int32_t>(unit), static_cast<int32_t>(link), card->pd_card_type,
                                     far_type);
}

// Both directions get one speed, worked out from the RX side's far-end card type; the TX side's
// own far end is not consulted.
void set_speeds(uint32_t unit, uint32_t link, const sfe_card_ctx_t *card, sfe_device_ctx_t *dev) {
    sfe_rx_link_t &rx = dev->rx_link[link];
    const uint32_t speed = link_speed(unit, link, card, rx.far_end_link.link_pd_card_type);
    rx.speed = speed;
    dev->tx_link[link].speed = speed;
}

// The far end as the hardware shows it when nothing answers.
void reset_hw_far_end(sfe_rx_link_t &rx) {
    // Touches only the far end as seen by the hardware. far_end_link, from which the speeds are
    // derived, stays as it is.
    sfe_link_info_t &f = rx.hw_far_end_link;
    // A rack type of 1 is kept and every other value, 255 included, becomes 0, while the remaining
    // fields all go to 255.
    f.asic_id.rack_type = f.asic_id.rack_type == 1 ? 1 : 0;
    f.asic_id.rack_num = 255;
    f.asic_id.phy_slot_num = 255;
    f.asic_id.log_slot_num = 255;
    f.asic_id.asic_instance = 255;
    f.link_num = 255;
}

void mark_tx_notif(sfe_device_ctx_t *dev, uint32_t link) {
    const sfe_tx_link_t &tx = dev->tx_link[link];
    // Compares the current state with the last reported one, so oper_state must be final before
    // the call. Callers that first set oper_state_to_fsdb to unknown thereby force a report for
    // any known state.
    if (tx.oper_state != tx.oper_state_to_fsdb) set_bit(dev->tx_link_oper_notif_pending, link);
}

// A link down after a warm boot, or at a cold set-up: pending configuration,
// events cut back to what configuration keeps, oper states down.
void take_down_events(sfe_device_ctx_t *dev, uint32_t link) {
    // The AND can only drop bits. RX keeps bits 0, 8 and 9, TX keeps bits 0 and 10: a TX word of
    // 0x40b comes out as 0x401.
    dev->rx_link[link].link_event &= 0x301u;
    dev->tx_link[link].link_event &= 0x401u;
}

// The format has to take its arguments in this order: function name, unit, SDK return value, its
// text, context code.
void sdk_failure(int tp, const char *fmt, const char *fn, uint32_t unit, const sfe_sdk_step_t &s) {
    SFE_TRC_ERR(SFE_TRC_MAIN, tp, "sddsd", fmt, fn, static_cast<int>(unit), s.rv, sdk_errmsg(s.rv), s.ctxrc);
}

uint32_t max_links_of(const sfe_device_ctx_t *dev) {
    // Caps the device's own count at SFE_MAX_LINKS, the same bound the per-link entry points below
    // check against, so the walks over the link arrays stay within it.
    return dev->max_links < SFE_MAX_LINKS ? dev->max_links : SFE_MAX_LINKS;
}

// Without hardware every admin-up link is reported as it stands.
void learn_sim_links(sfe_device_ctx_t *dev, uint32_t max) {
    // No state is changed and no TX link is marked; an RX link that is not admin up is passed
    // over.
    for (uint32_t l = 0; l < max; l++) {
        if (dev->rx_link[l].admin_state == SFE_LINK_ADMIN_UP) SET_RX_LINK_OPER_NOTIF_PENDING(dev, l);
    }
    // Set last, after the links have been marked; the learning walk and the cold set-up end with
    // the same step.
    dev->reach_notif_state = 2;
}

// The ASIC's isolation as the card keeps it, put back into the SDK; 0 when unknown.
uint32_t learn_isolation(const sfe_card_ctx_t *card, uint32_t unit) {
    uint32_t isolated = 0;
    // On a failed read the function leaves before the SDK write, so an unknown state is not pushed
    // into the ASIC as "not isolated".
    const uint64_t iso_rc = sfe_get_asic_isolation_state(card->asic_class, unit, &isolated);
    if (iso_rc != 0) {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 0, "dD", "sfe_get_asic_isolation_state failed for asic:%d rc:%lx\n",
                    static_cast<int>(unit), iso_rc);
        return 0;
    }
    const sfe_sdk_step_t s = sfe_sdk_step(unit, [&] {
        return bcm_fabric_control_set(static_cast<int>(unit), kFabricIsolate, static_cast<int>(isolated));
    });
    if (!s.ok()) {
        sdk_failure(kTp + 1, "%s: bcm_fabric_control_set failed for ASIC %d. rv: %d(%s). rc = 0x%x\n",
                    "sfe_learn_and_update_links_state", unit, s);
    }
    // A failed SDK write is only traced. The value read is still returned, so the walk treats the
    // links according to the card's record.
    return isolated;
}

// The module-enable field of the message generator; 0 when it cannot be read.
uint32_t learn_module_enable(uint32_t unit) {
    // The register is read as 64 bits and the field is then cut out of it. The caller keeps only
    // whether the result is nonzero, so a failed read ends up as module not enabled.
    uint64_t reg = 0;
    const sfe_sdk_step_t r = sfe_sdk_step(
        unit, [&] { return soc_reg_get(static_cast<int>(unit), kMessageGenConfig, REG_PORT_ANY, 0, &reg); });
    if (!r.ok()) {
        sdk_failure(kTp + 2,
                    "%s: soc_reg_get MESSAGE_GENERATOR_CONFIGURATION failed for ASIC %d. rv: %d(%s). rc = 0x%x\n",
                    "sfe_learn_and_update_links_state", unit, r);
        return 0;
    }
    const uint32_t field = soc_reg64_field32_get(static_cast<int>(unit), kMessageGenConfig, reg, kModuleEnableField);
    SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 3, "sdd", "%s: unit %d rmgr field:%d\n", "sfe_learn_and_update_links_state",
                 static_cast<int>(unit), static_cast<int>(field));
    return field;
}

// What the learning walk reads for every link of one ASIC.
struct Learn {
    // Built once per ASIC and passed as const to the per-link helpers; isolated and the two
    // bitmaps must be filled in before the walk starts.
    uint32_t unit;
    sfe_device_ctx_t *dev;
    const sfe_card_ctx_t *card;
    // One row of sfe_rxlos_enum, chosen by RXLOS support. The walk uses entry 2 as the bits to set
    // and entry 3 as the bits to demand.
    const uint32_t *masks;
    bool rxlos;
    uint32_t isolated;
    uint8_t active[kRtpBytes];
    // A link counts as up in hardware only when its bit is set both here and in active.
    uint8_t allowed[kRtpBytes];
};

// A link the hardware kept up through the warm boot.
void learn_link_kept_up(const Learn &w, uint32_t l) {
    sfe_device_ctx_t *dev = w.dev;
    sfe_rx_link_t &rx = dev->rx_link[l];
    sfe_tx_link_t &tx = dev->tx_link[l];
    // The hardware has the link up although both directions are admin down, so both are queued for
    // configuration. With just one side down nothing is queued.
    if (rx.admin_state == SFE_LINK_ADMIN_DN && tx.admin_state == SFE_LINK_ADMIN_DN) {
        set_bit(dev->rx_link_conf_pending, l);
        set_bit(dev->tx_link_conf_pending, l);
    }
    // On an isolated ASIC the RX side is recorded and reported as down even though the hardware
    // shows the link up.
    if (w.isolated != 0) {
        rx.oper_state = SFE_LINK_OPER_DN;
        SET_RX_LINK_OPER_NOTIF_PENDING(dev, l);
    }
    // The TX side is taken as up whether or not the ASIC is isolated.
    tx.oper_state = SFE_LINK_OPER_UP;
    mark_tx_notif(dev, l);
    // The two range checks protect the array index and the shift: the mask has 16 bits, so lane 5
    // sets 0x0020 and a lane of 16 or more has no place in it.
    if (sfe_is_optical_link(w.unit, l) && tx.this_link.cxp_type == 2 && tx.cxp_id < SFE_MAX_CXP &&
        tx.cxp_link_id < 16) {
        dev->cxp_lane_mask_learned[tx.cxp_id] |= static_cast<uint16_t>(1u << tx.cxp_link_id);
    }
}

// A link found down: configured again from the start.
void learn_link_down(const Learn &w, uint32_t l) {
    sfe_device_ctx_t *dev = w.dev;
    sfe_rx_link_t &rx = dev->rx_link[l];
    sfe_tx_link_t &tx = dev->tx_link[l];
    // Traced before the event words are cut back, so that this message and the one at the end show
    // the values before and after.
    SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 4, "sdddd",
                 "%s: After sfe_check_and_update_link_status,  unit %d link %d rx and tx link events are 0x%x, 0x%x\n",
                 "sfe_learn_and_update_links_state", static_cast<int>(w.unit), static_cast<int>(l), rx.link_event,
                 tx.link_event);
    set_bit(dev->rx_link_conf_pending, l);
    set_bit(dev->tx_link_conf_pending, l);
    // Unlike the cold set-up, which queues just the first pair of bitmaps, a link found down here
    // is queued in the second pair as well.
    set_bit(dev->rx_link_ez_conf_pending, l);
    set_bit(dev->tx_link_ez_conf_pending, l);
    take_down_events(dev, l);
    // A permanently shut TX link keeps that state. It must be settled before mark_tx_notif
    // compares it with the last report.
    if (tx.oper_state != SFE_LINK_OPER_PSH) tx.oper_state = SFE_LINK_OPER_DN;
    SET_RX_LINK_OPER_NOTIF_PENDING(dev, l);
    mark_tx_notif(dev, l);
    reset_hw_far_end(rx);
    SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 5, "sdddd",
                 "%s: After all processing for down link,  unit %d link %d rx and tx link events are 0x%x, 0x%x\n",
                 "sfe_learn_and_update_links_state", static_cast<int>(w.unit), static_cast<int>(l), rx.link_event,
                 tx.link_event);
}

void learn_link(const Learn &w, uint32_t l) {
    sfe_device_ctx_t *dev = w.dev;
    sfe_rx_link_t &rx = dev->rx_link[l];
    sfe_tx_link_t &tx = dev->tx_link[l];
    const uint32_t *masks = w.masks;
    const uint32_t speed = fabric_hal_get_link_speed(static_cast<int32_t>(w.unit), static_cast<int32_t>(l),
                                                     w.card->pd_card_type, rx.far_end_link.link_pd_card_type);
    rx.speed = tx.speed = speed;
    // An admin state of ER carries over to the oper state, for each direction on its own, before
    // the hardware's view is considered.
    if (tx.admin_state == SFE_LINK_ADMIN_ER && tx.oper_state != SFE_LINK_OPER_ER) tx.oper_state = SFE_LINK_OPER_ER;
    if (rx.admin_state == SFE_LINK_ADMIN_ER && rx.oper_state != SFE_LINK_OPER_ER) rx.oper_state = SFE_LINK_OPER_ER;
    // Forgetting the last report has to come before the helpers below: mark_tx_notif would
    // otherwise skip a state equal to the one reported before the restart.
    rx.oper_state_to_fsdb = SFE_LINK_OPER_UNKNOWN;
    tx.oper_state_to_fsdb = SFE_LINK_OPER_UNKNOWN;
    const bool hw_up = bit(w.active, l) && bit(w.allowed, l);
    if (hw_up) {
        // With RXLOS this sets 0x47 while the test below demands 0xf7. The missing 0xb0 must
        // already be in the word or be added during the status check; without RXLOS the pair is
        // 0x43 and 0xf3, with the same gap.
        rx.link_event |= masks[2];
        tx.link_event |= 0x40bu;
        // The same bit 3 that 0x40b has just set in the TX event word, noted separately for ASICs
        // that support RXLOS.
        if (w.rxlos) tx.link_event_from_rxlos_thread |= 8u;
        sfe_core_hooks.check_and_update_link_status(w.unit, l);
    }
    // Evaluated after the status check, because that call may change the record. All demanded
    // bits, or an RX state of up, are enough, but not without the hardware's agreement: a link
    // recorded as up and missing from either bitmap is taken down.
    if (hw_up && ((rx.link_event & masks[3]) == masks[3] || rx.oper_state == SFE_LINK_OPER_UP)) {
        learn_link_kept_up(w, l);
    } else {
        learn_link_down(w, l);
    }
}

}  // namespace

extern "C" {

// Row 0 is for ASICs with RXLOS and row 1 for those without; the rows differ only in bit 2, as in
// 0x7 against 0x3. The explicit extern gives the table external linkage, which a const at
// namespace scope lacks by default in C++.
FABRIC_API extern const uint32_t sfe_rxlos_enum[2][4] = {{0x7, 0x17, 0x47, 0xf7}, {0x3, 0x13, 0x43, 0xf3}};

// The names are indexed by the cause, so their order has to follow the enum and the last one has
// to be SFE_FLAP_OTHER. The result is never null and points to static text the caller must not
// free.
FABRIC_API const char *sfe_flap_cause_name(int cause) {
    static const char *const kNames[] = {"NONE", "MAC", "CORR", "SRDS", "ALTO", "OTHER"};
    return cause >= 0 && cause <= SFE_FLAP_OTHER ? kNames[cause] : "garbage";
}

// Reads isolation, module enable and the two link bitmaps first, then classifies each walked link
// as kept up or down. A negative unit or one without a device context is ignored.
FABRIC_API void sfe_learn_and_update_links_state(int unit_in) {
    sfe_device_ctx_t *dev = unit_in >= 0 ? sfe_get_device_ctx(static_cast<uint32_t>(unit_in)) : nullptr;
    if (dev == nullptr) return;
    const uint32_t unit = static_cast<uint32_t>(unit_in);
    const uint32_t max = max_links_of(dev);
    if (kolvane_info_p->is_hw_env != 1) {
        learn_sim_links(dev, max);
        return;
    }
    // Cleared before the link state is read, so that an event arriving during the walk stays
    // pending instead of being wiped afterwards.
    __atomic_store_n(&dev->rxlos_event_pending, 0, __ATOMIC_RELEASE);
    const sfe_card_ctx_t *card = SFE_GET_CARD_PTR_FROM_ASIC_UNIT_NUM(unit);
    if (card == nullptr) return;
    const bool rxlos = sfe_asic_hal_is_rxlos_supported(card->asic_class) != 0;
    // Support for RXLOS selects row 0, not row 1. The bitmaps start zeroed, so a link the HAL does
    // not fill in reads as down.
    Learn w{unit, dev, card, sfe_rxlos_enum[rxlos ? 0 : 1], rxlos, 0, {}, {}};
    // Has to precede the walk, since learn_link_kept_up decides the RX state by this value.
    w.isolated = learn_isolation(card, unit);
    dev->is_module_enabled = learn_module_enable(unit) != 0;
    sfe_asic_hal_get_rtp_link_state_from_asic(card->asic_class, unit, w.active, w.allowed);

    // Rounds down to whole bytes of the bitmaps: a maximum of 100 gives 96, a multiple of 8 is
    // unchanged.
    const uint32_t walk = max / 8 * 8;
    for (uint32_t l = 0; l < walk; l++) {
        learn_link(w, l);
    }
    dev->reach_notif_state = 2;
}

// The set-up without anything learned: every link is recorded as down with its report forgotten,
// and the ASIC is then isolated as far as it supports it. Nothing happens without both a device
// context and a card.
FABRIC_API void sfe_get_link_config(uint32_t unit) {
    sfe_device_ctx_t *dev = sfe_get_device_ctx(unit);
    const sfe_card_ctx_t *card = SFE_GET_CARD_PTR_FROM_ASIC_UNIT_NUM(unit);
    if (dev == nullptr || card == nullptr) return;
    const bool rxlos = sfe_asic_hal_is_rxlos_supported(card->asic_class) != 0;
    __atomic_store_n(&dev->rxlos_event_pending, 0, __ATOMIC_RELEASE);
    const uint32_t max = max_links_of(dev);
    for (uint32_t l = 0; l < max; l++) {
        sfe_rx_link_t &rx = dev->rx_link[l];
        sfe_tx_link_t &tx = dev->tx_link[l];
        set_speeds(unit, l, card, dev);
        // Queued only when both directions are admin up; the other links are set down without a
        // configuration request.
        if (rx.admin_state == SFE_LINK_ADMIN_UP && tx.admin_state == SFE_LINK_ADMIN_UP) {
            set_bit(dev->rx_link_conf_pending, l);
            set_bit(dev->tx_link_conf_pending, l);
        }
        take_down_events(dev, l);
        // A permanent shut survives this set-up in either direction; any other state becomes down.
        if (rx.oper_state != SFE_LINK_OPER_PSH) rx.oper_state = SFE_LINK_OPER_DN;
        if (tx.oper_state != SFE_LINK_OPER_PSH) tx.oper_state = SFE_LINK_OPER_DN;
        rx.oper_state_to_fsdb = SFE_LINK_OPER_UNKNOWN;
        tx.oper_state_to_fsdb = SFE_LINK_OPER_UNKNOWN;
        SET_RX_LINK_OPER_NOTIF_PENDING(dev, l);
        mark_tx_notif(dev, l);
        reset_hw_far_end(rx);
    }
    // A separate pass once all records are set. A link that cannot be isolated is traced and the
    // loop goes on with the next one.
    if (rxlos) {
        for (uint32_t l = 0; l < max; l++) {
            const sfe_sdk_step_t s = sfe_sdk_step(unit, [&] {
                return bcm_fabric_link_control_set(static_cast<int>(unit), static_cast<int>(l),
                                                   BCM_FABRIC_LINK_CONTROL_ISOLATE, 1);
            });
            if (!s.ok()) {
                SFE_TRC_ERR(SFE_TRC_LINK, kTp + 6, "sdddd",
                            "%s : Link isolation has failed for link [%d] on ASIC [%d]\n Error: 0x%x. ctxrc 0x%x",
                            "sfe_get_link_config", static_cast<int>(l), static_cast<int>(unit), s.rv, s.ctxrc);
            }
        }
    }
    // If the plane is up the whole ASIC is isolated too, and the outcome is kept in
    // is_plane_conf_pending: 1 after a failure, 0 after success. With the plane not up the flag
    // keeps its old value.
    if (dev->is_plane_up == 1) {
        const long rc = sfe_core_hooks.asic_isolate_control(unit, 1);
        if (rc != 0) {
            SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 7, "sddd",
                        "%s : ASIC isolation has failed for ASIC [%d]\n Error: 0x%x. ctxrc 0x%x", "sfe_get_link_config",
                        static_cast<int>(unit), static_cast<unsigned>(rc), sfe_sdk_ctx_get(unit)->ctxrc);
            dev->is_plane_conf_pending = 1;
        } else {
            dev->is_plane_conf_pending = 0;
        }
    }
    dev->reach_notif_state = 2;
}

// Returns SFE_RC_INVALID without touching the SDK for a unit out of range, and SFE_RC_FAILURE when
// the SDK refuses the clear.
FABRIC_API long sfe_clear_interrupts(int unit) {
    if (unit < 0 || unit >= SFE_MAX_UNITS) return SFE_RC_INVALID;
    const bcm_switch_event_control_t all = {-1, 0, bcmSwitchEventClear};
    const sfe_sdk_step_t s = sfe_sdk_step(static_cast<uint32_t>(unit), [&] {
        return bcm_switch_event_control_set(unit, BCM_SWITCH_EVENT_DEVICE_INTERRUPT, all, 1);
    });
    if (s.ok()) return 0;
    SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 8, "sdd", "%s : unit = %d, bcmSwitchEventClear failed..\n, rc=0x%x",
                "sfe_clear_interrupts", unit, s.ctxrc);
    return SFE_RC_FAILURE;
}

FABRIC_API long sfe_ctrl_link_interrupts(int unit, int link, uint8_t enable, int intr_type) {
    // The unit is signed here, so a negative one is caught before the cast would turn it into a
    // huge index.
    const sfe_card_ctx_t *card = unit >= 0 ? SFE_GET_CARD_PTR_FROM_ASIC_UNIT_NUM(static_cast<uint32_t>(unit)) : nullptr;
    sfe_device_ctx_t *dev = unit >= 0 ? sfe_get_device_ctx(static_cast<uint32_t>(unit)) : nullptr;
    // Arguments that match no link end with 0, the same value as success, and no interrupt is
    // changed.
    if (card == nullptr || dev == nullptr || link < 0 || link >= SFE_MAX_LINKS) return 0;
    // Worked out before the lock is taken, and from the TX side's far end, where set_speeds uses
    // the RX side's.
    const uint32_t speed =
        fabric_hal_get_link_speed(unit, link, card->pd_card_type, dev->tx_link[link].far_end_link.link_pd_card_type);
    // drv_mutex covers just the HAL call. A return added between here and the unlock would leave
    // it held.
    const int lock = sfe_mutex_lock(&dev->drv_mutex);
    if (lock != 0) {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 9, "D", "sfe_ctrl_link_interrupts: SFE mutex lock failed [%lx]\n",
                    static_cast<uint64_t>(lock));
        return SFE_RC_FAILURE;
    }
    const sfe_port_intr_ctrl_t request = {SFE_PORT_TYPE_FABRIC, static_cast<uint32_t>(intr_type),
                                          static_cast<uint32_t>(link), speed};
    const uint64_t rc =
        sfe_asic_hal_ctrl_port_interrupts(card->asic_class, static_cast<uint32_t>(unit), &request, enable);
    // A failed unlock is traced but does not alter the result, which depends on the HAL call
    // alone.
    const int unlock = sfe_mutex_unlock(&dev->drv_mutex);
    if (unlock != 0) {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 10, "D", "sfe_ctrl_link_interrupts: SFE mutex unlock failed [%lx]\n",
                    static_cast<uint64_t>(unlock));
    }
    return rc == 0 ? 0 : SFE_RC_FAILURE;
}

FABRIC_API long sfe_enable_interrupt_if_link_up(uint32_t unit, uint32_t link) {
    const sfe_device_ctx_t *dev = sfe_get_device_ctx(unit);
    if (dev == nullptr || link >= SFE_MAX_LINKS) return SFE_RC_INVALID;
    const uint32_t oper = dev->rx_link[link].oper_state;
    // For a link that is not up the return value is its oper state, not a return code, and nothing
    // is enabled; callers have to tell the two apart.
    if (oper != SFE_LINK_OPER_UP) return oper;
    return sfe_ctrl_link_interrupts(static_cast<int>(unit), static_cast<int>(link), 1, SFE_LINK_INTR_ALL);
}

FABRIC_API void sfe_update_rx_flap_count(uint32_t unit, uint32_t link, int cause) {
    sfe_device_ctx_t *dev = sfe_get_device_ctx(unit);
    if (dev == nullptr || link >= SFE_MAX_LINKS) return;
    sfe_rx_link_t &rx = dev->rx_link[link];
    // Only a link recorded as up can flap, so further interrupts on a link already down are not
    // counted.
    if (rx.oper_state != SFE_LINK_OPER_UP) return;
    // A count of zero starts a new series: the causes of the previous one are dropped, and the
    // message is written once per series rather than at every flap.
    if (rx.flap_cnt == 0) {
        rx.flap_cause_bits = 0;
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 11, "dds", "First flap seen for unit %d link %d due to %s\n",
                    static_cast<int>(unit), static_cast<int>(link), sfe_flap_cause_name(cause));
    }
    rx.flap_cnt++;
    // A cause outside the word counts the flap without a cause bit.
    if (cause >= 0 && cause < 32) rx.flap_cause_bits |= 1u << cause;
}

// A link that is not up gets its interrupts switched off. One that is still up keeps them, and a
// message is posted once it has flapped often enough.
FABRIC_API void sfe_disable_interrupt_if_link_down(uint32_t unit, uint32_t link) {
    sfe_device_ctx_t *dev = sfe_get_device_ctx(unit);
    const sfe_card_ctx_t *card = SFE_GET_CARD_PTR_FROM_ASIC_UNIT_NUM(unit);
    if (dev == nullptr || card == nullptr || link >= SFE_MAX_LINKS) return;
    const sfe_rx_link_t &rx = dev->rx_link[link];
    if (rx.oper_state != SFE_LINK_OPER_UP) {
        (void)sfe_ctrl_link_interrupts(static_cast<int>(unit), static_cast<int>(link), 0, SFE_LINK_INTR_ALL);
        return;
    }
    // With a threshold of 5, a count of 4 returns here and a count of 5 goes on. The count is not
    // reset here, so later calls go on as well while it stays that high.
    if (rx.flap_cnt < sfe_asic_flap_count_threshold(card->asic_class)) return;
    // A value of 1 suppresses the message; the interrupts and the flap count stay as they are.
    if (__atomic_load_n(&kolvane_info_p->link_recovery_bypass, __ATOMIC_RELAXED) == 1) return;
    (void)sfe_post_lm_intr_event_msg(unit, SFE_LM_INTR_LINK_ERR);
}

}  // extern "C"
