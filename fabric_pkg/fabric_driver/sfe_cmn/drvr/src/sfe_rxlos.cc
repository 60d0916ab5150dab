// The SDK's RX loss-of-signal application for the fabric links: its
// configuration, the units' attach and detach, the steady-state callback on
// the application's thread (one link-monitor message per unit at a time),
// and the signal-detect change handler of the plug-ins.
#include "fabric_quenby_private.h"
#include "sdk_bcm.h"
#include "sdk_link.h"
#include "sdk_rxlos.h"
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

constexpr int kTp = SFE_TP_RXLOS;

bool real_hw() { return __atomic_load_n(&kolvane_info_p->is_hw_env, __ATOMIC_RELAXED) == 1; }

const char *warm_text(int warm) { return warm ? "enabled" : "disabled"; }

uint32_t max_links(const sfe_device_ctx_t *dev) {
    return dev->max_links < SFE_MAX_LINKS ? dev->max_links : SFE_MAX_LINKS;
}

// The link's RX record; null for a unit or link outside the records.
sfe_rx_link_t *rx_of(int unit, int link) {
    sfe_device_ctx_t *dev = unit >= 0 ? sfe_get_device_ctx(static_cast<uint32_t>(unit)) : nullptr;
    if (dev == nullptr || link < 0 || static_cast<uint32_t>(link) >= max_links(dev)) return nullptr;
    return &dev->rx_link[link];
}

// The application's callback type.
void stable_cb(int unit, int port, rx_los_state_t state) {
    sfe_rx_los_port_stable_cb(unit, port, static_cast<int>(state));
}

// Posts the unit's type-5 message unless one is queued; a lost post frees the mark again.
void post_unit(uint32_t unit, uint32_t link, const sfe_rx_link_t &rx, bool log) {
    uint8_t *pending = &kolvane_info_p->device[unit].rxlos_event_pending;
    uint8_t expected = 0;
    if (!__atomic_compare_exchange_n(pending, &expected, 1, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) return;
    if (log) {
        SFE_TRC_INFO(SFE_TRC_LINK, kTp + 0, "sddd",
                     "%s : unit %d link %d rxlink_p->link_event_from_rxlos_thread = 0x%x\n",
                     "sfe_fabric_link_state_no_signal", static_cast<int>(unit), static_cast<int>(link),
                     static_cast<int>(__atomic_load_n(&rx.link_event_from_rxlos_thread, __ATOMIC_ACQUIRE)));
    }
    if (sfe_post_lm_event_msg(static_cast<int>(unit), SFE_LM_EVENT_RXLOS, 0) != 0) {
        // Kept set, no later report of the unit would ever be posted.
        expected = 1;
        (void)__atomic_compare_exchange_n(pending, &expected, 0, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
    }
}

}  // namespace

extern "C" {

FABRIC_API uint64_t sfe_rx_los_config(void) {
    if (!real_hw()) return 0;
    const int rc = rx_los_set_config(2000000, 5000000, 5, 10, 0, 0);
    if (rc < 0) {
        SFE_TRC_ERR(SFE_TRC_LINK, kTp + 1, "sd", "%s: rx_los_set_config failed with error: 0x%x.\n",
                    "sfe_rx_los_config", rc);
        return SFE_RC_FAILURE;
    }
    return 0;
}

FABRIC_API void sfe_rx_los_port_attach(int unit_in, int warm) {
    static const char kFn[] = "sfe_rx_los_port_attach";
    sfe_device_ctx_t *dev = unit_in >= 0 ? sfe_get_device_ctx(static_cast<uint32_t>(unit_in)) : nullptr;
    if (!real_hw() || dev == nullptr) return;
    const uint32_t unit = static_cast<uint32_t>(unit_in);
    SFE_TRC_INFO(SFE_TRC_LINK, kTp + 2, "sds", "%s: rx_los_unit_attach for ASIC %d with warmboot %s.\n", kFn, unit_in,
                 warm_text(warm));
    const bcm_pbmp_t none{};
    sfe_sdk_step_t s = sfe_sdk_step(unit, [&] { return rx_los_unit_attach(unit_in, warm, none); });
    if (!s.ok()) {
        SFE_TRC_ERR(SFE_TRC_LINK, kTp + 3, "sddds",
                    "%s: rx_los_unit_attach failed with error: 0x%x 0x%x for ASIC %d with warmboot %s.\n", kFn, s.rv,
                    s.ctxrc, unit_in, warm_text(warm));
        return;
    }
    SFE_TRC_INFO(SFE_TRC_LINK, kTp + 4, "sd", "%s : rx_los_register for ASIC %d \n", kFn, unit_in);
    s = sfe_sdk_step(unit, [&] { return rx_los_register(unit_in, stable_cb); });
    if (!s.ok()) {
        SFE_TRC_ERR(SFE_TRC_LINK, kTp + 5, "sdddd",
                    "%s: rx_los_register failed with error: 0x%x 0x%x for ASIC %d for asic_state %d.\n", kFn, s.rv,
                    s.ctxrc, unit_in, static_cast<int>(__atomic_load_n(&tsapi_p->unit[unit].state, __ATOMIC_ACQUIRE)));
        return;
    }
    for (uint32_t l = 0; l < max_links(dev); l++) {
        SFE_TRC_INFO(SFE_TRC_LINK, kTp + 6, "sdds", "%s: rx_los_port_enable() for unit %d link %d with warmboot %s\n",
                     kFn, unit_in, static_cast<int>(l), warm_text(warm));
        s = sfe_sdk_step(unit, [&] { return rx_los_port_enable(unit_in, static_cast<int>(l), 1, warm); });
        if (!s.ok()) {
            SFE_TRC_ERR(SFE_TRC_LINK, kTp + 7, "sdddds",
                        "%s: rx_los_port_enable failed with error: 0x%x 0x%x for unit %d link %d with warmboot %s.\n",
                        kFn, s.rv, s.ctxrc, unit_in, static_cast<int>(l), warm_text(warm));
        }
    }
}

FABRIC_API int sfe_rx_los_port_detach(uint32_t unit) {
    if (!real_hw()) return 0;
    const sfe_sdk_step_t s = sfe_sdk_step(unit, [&] { return rx_los_unit_detach(static_cast<int>(unit)); });
    if (s.ok()) return 0;
    SFE_TRC_ERR(SFE_TRC_LINK, kTp + 8, "sddd", "%s: rx_los_unit_detach failed with error: 0x%x 0x%x for ASIC %d.\n",
                "sfe_rx_los_port_detach", s.rv, s.ctxrc, static_cast<int>(unit));
    return SFE_RC_FAILURE;
}

FABRIC_API int sfe_rx_los_port_control(uint32_t unit, uint32_t link, uint32_t enable) {
    if (!real_hw()) return 0;
    const sfe_sdk_step_t s = sfe_sdk_step(unit, [&] {
        return rx_los_port_enable(static_cast<int>(unit), static_cast<int>(link), enable != 0 ? 1 : 0, 0);
    });
    if (s.ok()) return 0;
    SFE_TRC_ERR(SFE_TRC_LINK, kTp + 9, "sdddd",
                "%s: rx_los_port_enable failed with error: 0x%x 0x%x for unit %d link %d.\n", "sfe_rx_los_port_control",
                s.rv, s.ctxrc, static_cast<int>(unit), static_cast<int>(link));
    return SFE_RC_FAILURE;
}

FABRIC_API void sfe_rx_los_port_stable_cb(int unit, int port, int state) {
    static const char kFn[] = "sfe_rx_los_port_stable_cb";
    if (!real_hw()) return;
    switch (state) {
    case SFE_RXLOS_STATE_IDEAL:
        SFE_TRC_INFO(SFE_TRC_LINK, kTp + 10, "sddd", "%s: unit %d link %d in rx_los_state_ideal_state(0x%x).\n", kFn,
                     unit, port, state);
        sfe_fabric_link_state_ideal(static_cast<uint32_t>(unit), static_cast<uint32_t>(port));
        return;
    case SFE_RXLOS_STATE_NO_SIGNAL:
        SFE_TRC_INFO(SFE_TRC_LINK, kTp + 11, "sddd", "%s: unit %d link %d in rx_los_state_no_signal(0x%x).\n", kFn,
                     unit, port, state);
        sfe_fabric_link_state_no_signal(static_cast<uint32_t>(unit), static_cast<uint32_t>(port));
        return;
    case SFE_RXLOS_STATE_NO_SIGNAL_2:
        SFE_TRC_INFO(SFE_TRC_LINK, kTp + 12, "sddd", "%s: unit %d link %d in rx_los_state_no_signal_active(0x%x).\n",
                     kFn, unit, port, state);
        sfe_fabric_link_state_no_signal(static_cast<uint32_t>(unit), static_cast<uint32_t>(port));
        return;
    default:
        SFE_TRC_INFO(SFE_TRC_LINK, kTp + 13, "sddd",
                     "%s: Invalid steady state (0x%x) reported by RX_LOS application for unit %d link %d.\n", kFn,
                     state, unit, port);
        return;
    }
}

FABRIC_API void sfe_fabric_link_state_ideal(uint32_t unit, uint32_t link) {
    sfe_rx_link_t *rx = rx_of(static_cast<int>(unit), static_cast<int>(link));
    // A report for a link outside the records is dropped.
    if (rx == nullptr) return;
    __atomic_store_n(&rx->was_up, 1, __ATOMIC_RELAXED);
    if (__atomic_load_n(&rx->oper_state, __ATOMIC_ACQUIRE) == SFE_LINK_OPER_UP) return;
    __atomic_store_n(&rx->link_event_from_rxlos_thread, SFE_LINK_EVT_FROM_RXLOS_IDEAL, __ATOMIC_RELEASE);
    post_unit(unit, link, *rx, false);
}

FABRIC_API void sfe_fabric_link_state_no_signal(uint32_t unit, uint32_t link) {
    sfe_rx_link_t *rx = rx_of(static_cast<int>(unit), static_cast<int>(link));
    if (rx == nullptr) return;
    uint32_t *word = &rx->link_event_from_rxlos_thread;
    if ((__atomic_load_n(word, __ATOMIC_ACQUIRE) & SFE_LINK_EVT_FROM_RXLOS_NO_SIGNAL) ==
        SFE_LINK_EVT_FROM_RXLOS_NO_SIGNAL) {
        return;
    }
    __atomic_store_n(word, SFE_LINK_EVT_FROM_RXLOS_NO_SIGNAL, __ATOMIC_RELEASE);
    post_unit(unit, link, *rx, true);
}

FABRIC_API int sfe_rx_los_intr_hdlr(uint32_t unit, uint32_t link) {
    if (!real_hw()) return 0;
    const sfe_sdk_step_t s =
        sfe_sdk_step(unit, [&] { return rx_los_handle(static_cast<int>(unit), static_cast<int>(link)); });
    return s.ctxrc != 0 ? static_cast<int>(s.ctxrc) : s.rv;
}

FABRIC_API uint64_t sfe_sigdet_changed_intr_hdlr(uint32_t unit, uint32_t link) {
    static const char kFn[] = "sfe_sigdet_changed_intr_hdlr";
    if (!real_hw()) return 0;
    SFE_TRC_INFO(SFE_TRC_LINK, kTp + 14, "dd", "SFE sigdet changed: asic %d, link %d\n", static_cast<int>(unit),
                 static_cast<int>(link));
    sfe_rx_link_t *rx = rx_of(static_cast<int>(unit), static_cast<int>(link));
    const sfe_card_ctx_t *card = SFE_GET_CARD_PTR_FROM_ASIC_UNIT_NUM(unit);
    if (rx == nullptr || card == nullptr || !rx->is_link_valid || rx->admin_state != SFE_LINK_ADMIN_UP) return 0;
    sfe_device_ctx_t *dev = sfe_get_device_ctx(unit);
    bcm_fabric_link_connectivity_t c = {-1, -1, 0};
    const sfe_sdk_step_t s = sfe_sdk_step(unit, [&] {
        return bcm_fabric_link_connectivity_status_single_get(static_cast<int>(unit), static_cast<int>(link), &c);
    });
    if (!s.ok()) {
        SFE_TRC_ERR(SFE_TRC_LINK, kTp + 15, "sdddd",
                    "%s: bcm_fabric_link_connectivity_status_single_get failed with error: 0x%x 0x%x for unit %d link "
                    "%d.\n",
                    kFn, s.rv, s.ctxrc, static_cast<int>(unit), static_cast<int>(link));
    } else {
        sfe_conv_fe_id_to_asic_id(static_cast<uint32_t>(c.device_type), static_cast<uint32_t>(c.module_id), 0,
                                  &rx->hw_far_end_link.asic_id);
        rx->hw_far_end_link.link_num = static_cast<uint32_t>(c.link_id);
    }
    if (rx->oper_state == SFE_LINK_OPER_UP) {
        rx->oper_state = SFE_LINK_OPER_DN;
        rx->oper_state_to_fsdb = SFE_LINK_OPER_UNKNOWN;
        rx->down_holdoff = 2;
        __atomic_fetch_and(&dev->rx_link_up_bitmap[link / 64], ~(1ull << (link % 64)), __ATOMIC_RELAXED);
        (void)sfe_add_rxlink_history(static_cast<int>(unit), static_cast<int>(link), 0);
        sfe_hal_update_link_status_in_optics_info(unit, link, 0);
        if (fabric_hal_is_system_wb_cluster()) rx->total_num_of_resets++;
    } else {
        (void)sfe_update_rxlink_down_reason(static_cast<int>(unit), static_cast<int>(link));
    }
    SET_RX_LINK_OPER_NOTIF_PENDING(dev, link);
    (void)sfe_core_hooks.ctrl_link_interrupts(unit, link, 0, SFE_LINK_INTR_ALL);
    if (sfe_asic_hal_is_rxlos_supported(card->asic_class)) {
        (void)sfe_link_isolate_control(unit, link, 1);
        return static_cast<uint64_t>(static_cast<int64_t>(sfe_rx_los_intr_hdlr(unit, link)));
    }
    return 0;
}

FABRIC_API void sfe_dump_rx_los_device_db_state(uint32_t unit) {
    if (real_hw()) (void)sfe_sdk_step(unit, [&] { return rx_los_dump(static_cast<int>(unit)); });
}

FABRIC_API void sfe_dump_rx_los_link_db_state(uint32_t unit, uint32_t link) {
    if (real_hw()) {
        (void)sfe_sdk_step(unit, [&] { return rx_los_dump_port(static_cast<int>(unit), static_cast<int>(link)); });
    }
}

}  // extern "C"
