// The 10 s health check of every link of a unit: links with signal that never
// come up are reset, links whose MAC keeps failing are reset, shut for good
// or handed to the RX recovery machine, and the unit's fabric module is
// enabled once reachability cells arrive.
#include "fabric_quenby_private.h"
#include "sdk_bcm.h"
#include "sdk_link.h"
#include "sdk_shr.h"
#include "sfe_cards.h"
#include "sfe_fsdb.h"
#include "sfe_hooks.h"
#include "sfe_host_msg.h"
#include "sfe_info.h"
#include "sfe_link_mgmt.h"
#include "sfe_links.h"
#include "sfe_pdlib.h"
#include "sfe_trace.h"
#include "trevant.h"

namespace {

constexpr int kTp = SFE_TP_LINK_HEALTH;
constexpr int kFabricIsolate = 68;
constexpr uint32_t kMonitorPeriodSec = 10;
constexpr uint8_t kNoIdealCycles = 4;            // reset on the 5th counted cycle
constexpr uint8_t kNoIdealCyclesOptical = 21;    // on the 22nd
constexpr uint32_t kResetThresholdNoCount = 30;  // as for a card of one ASIC

bool bypass() { return __atomic_load_n(&kolvane_info_p->link_recovery_bypass, __ATOMIC_RELAXED) == 1; }

// T = 300 / (n x p) for the card type's ASIC count n; a card type without one counts as one ASIC.
uint32_t reset_threshold(const sfe_card_ctx_t *card) {
    const uint32_t pd = sfe_hal_pd_card_type_to_use() ? card->pd_card_type : kolvane_info_p->pd_card_type;
    uint32_t n = 0;
    (void)fabric_hal_num_sfe_asics_per_driver(pd, &n);
    const tickr_time_t *period = timer_const_10_sec_fcn();
    const uint32_t p =
        period != nullptr && period->tv_sec > 0 ? static_cast<uint32_t>(period->tv_sec) : kMonitorPeriodSec;
    if (n == 0) return kResetThresholdNoCount;
    return sfe_hal_get_link_reset_cnt_threshold(n, p);
}

bool in_recovery(const sfe_rx_link_t &rx, const sfe_tx_link_t &tx) {
    return rx.oper_state == SFE_LINK_OPER_ER || tx.oper_state == SFE_LINK_OPER_ER ||
           rx.admin_state == SFE_LINK_ADMIN_ER || tx.admin_state == SFE_LINK_ADMIN_ER;
}

// Signal but never declared ideal: counted cycles, a reset at the count's end.
void no_ideal(uint32_t unit, uint32_t link, sfe_rx_link_t &rx, const sfe_tx_link_t &tx) {
    const bool optical = sfe_is_optical_link(unit, link) != 0;
    if (optical && in_recovery(rx, tx)) {
        rx.link_no_ideal_cnt = 0;
        return;
    }
    if (rx.link_no_ideal_cnt <= (optical ? kNoIdealCyclesOptical - 1 : kNoIdealCycles - 1)) {
        rx.link_no_ideal_cnt++;
        return;
    }
    rx.link_no_ideal_cnt = 0;
    if (!bypass()) sfe_sdk_link_reset(unit, link);
}

// A MAC that keeps failing: past T cycles with errors seen, a reset, a permanent shut or the RX machine.
void not_ready(uint32_t unit, uint32_t link, sfe_rx_link_t &rx, uint32_t threshold) {
    rx.link_reset_cnt++;
    if (rx.link_mac_err_cnt == 0 || rx.link_reset_cnt <= threshold) return;
    if (bypass()) {
        // The count stays: every further cycle raises it again (throttled).
        sfe_syslog_link_in_error_state(&rx);
        return;
    }
    if (!sfe_is_optical_link(unit, link)) {
        rx.link_reset_cnt = 0;
        if (!sfe_sdk_link_check_and_perm_shut(&rx, unit, link)) sfe_sdk_link_reset(unit, link);
        return;
    }
    SFE_TRC_ERR(SFE_TRC_LINK_FSM, kTp + 0, "ddd",
                "sfe_sdk_all_link_monitor: Move to noise threshold reached due link_reset_cnt exceed [unit %d link %d] "
                "reset_cnt %d\n",
                static_cast<int>(unit), static_cast<int>(link), static_cast<int>(rx.link_reset_cnt));
    rx.link_reset_cnt = 0;
    (void)sfe_post_rx_link_fsm_event(unit, link, SFE_RX_EV_NOISE);
}

// What one monitor cycle reads for every link of the unit, and whether a
// link has seen reachability cells.
struct Monitor {
    uint32_t unit;
    sfe_device_ctx_t *dev;
    const sfe_card_ctx_t *card;
    uint32_t threshold;
    bool rxlos;
    uint32_t ready;
    bool rtp_bringup;
    bool reach;
};

// A powered link that is not up, by its signal; false when the signal cannot be read.
bool monitor_signal(Monitor &m, uint32_t l) {
    const uint32_t unit = m.unit;
    sfe_rx_link_t &rx = m.dev->rx_link[l];
    const sfe_tx_link_t &tx = m.dev->tx_link[l];
    uint32_t signal = 0;
    const sfe_sdk_step_t s = sfe_sdk_step(unit, [&] {
        return bcm_port_phy_control_get(static_cast<int>(unit), static_cast<int>(l), BCM_PORT_PHY_CONTROL_SIGNAL_DETECT,
                                        &signal);
    });
    if (!s.ok()) {
        SFE_TRC_ERR(SFE_TRC_LINK, kTp + 1, "sdddddd",
                    "%s: bcm_port_phy_control_get failed (rv-0x%x)for unit %d link %drxlink_p->link_event = "
                    "0x%x txlink_p->link_event = 0x%xsignal_detect = 0x%x\n",
                    "sfe_sdk_all_link_monitor", s.rv, static_cast<int>(unit), static_cast<int>(l),
                    static_cast<int>(rx.link_event), static_cast<int>(tx.link_event), static_cast<int>(signal));
        return false;
    }
    if (signal == 0) return true;
    if (m.rxlos && !(rx.link_event & SFE_LINK_EVT_RXLOS_IDEAL)) {
        no_ideal(unit, l, rx, tx);
        return true;
    }
    sfe_check_link_mac_status(unit, l);
    if ((rx.link_event & m.ready) != m.ready) {
        not_ready(unit, l, rx, m.threshold);
    } else if (!m.rtp_bringup && !m.reach && sfe_asic_hal_is_link_receiving_reach_cells(m.card->asic_class, unit, l)) {
        // One link with reachability cells is enough for the unit's topology event.
        m.reach = true;
    }
    return true;
}

void monitor_link(Monitor &m, uint32_t l) {
    if (sfe_is_link_in_maintenance(m.unit, l)) return;
    const sfe_rx_link_t &rx = m.dev->rx_link[l];
    const sfe_tx_link_t &tx = m.dev->tx_link[l];
    if (rx.oper_state != SFE_LINK_OPER_UP && (rx.link_event & SFE_LINK_EVT_POWER_UP) &&
        (tx.link_event & SFE_LINK_EVT_POWER_UP) && !monitor_signal(m, l)) {
        return;
    }
    if (!m.rtp_bringup) sfe_check_and_enable_module(m.unit, m.card->asic_class, l);
}

}  // namespace

extern "C" {

FABRIC_API void sfe_sdk_all_link_monitor(uint32_t unit) {
    if (__atomic_load_n(&kolvane_info_p->is_hw_env, __ATOMIC_RELAXED) != 1) return;
    sfe_device_ctx_t *dev = sfe_get_device_ctx(unit);
    const sfe_card_ctx_t *card = SFE_GET_CARD_PTR_FROM_ASIC_UNIT_NUM(unit);
    if (dev == nullptr || card == nullptr) return;
    const uint32_t threshold = reset_threshold(card);
    if (!sfe_core_hooks.is_asic_ready_for_link_config(unit)) return;
    const bool rxlos = sfe_asic_hal_is_rxlos_supported(card->asic_class) != 0;
    Monitor m{
        unit, dev, card, threshold, rxlos, sfe_rxlos_enum[rxlos ? 0 : 1][1], sfe_use_rtp_intr_for_link_bringup() != 0,
        false};
    const uint32_t max = dev->max_links < SFE_MAX_LINKS ? dev->max_links : SFE_MAX_LINKS;
    for (uint32_t l = 0; l < max; l++) {
        monitor_link(m, l);
    }
    if (sfe_is_any_link_conf_pending(unit)) sfe_sdk_all_link_configure(unit);
    if (m.reach) (void)sfe_post_lm_intr_event_msg(unit, SFE_LM_INTR_TOPO_CHANGE);
}

FABRIC_API void sfe_sdk_link_reset(uint32_t unit, uint32_t link) {
    SFE_TRC_INFO(SFE_TRC_LINK, kTp + 2, "sdd", "%s: Reset unit %d link %d\n", "sfe_sdk_link_reset",
                 static_cast<int>(unit), static_cast<int>(link));
    (void)sfe_clear_link_err_monitor_counters(unit, link, 1);
    (void)sfe_sdk_link_configure(unit, link, 0);
    (void)sfe_sdk_link_configure(unit, link, 1);
}

FABRIC_API void sfe_check_and_enable_module(uint32_t unit, uint32_t asic_class, uint32_t link) {
    static const char kFn[] = "sfe_check_and_enable_module";
    sfe_device_ctx_t *dev = sfe_get_device_ctx(unit);
    if (dev == nullptr || dev->is_module_enabled == 1 || dev->is_plane_up != 0) return;
    if (!sfe_asic_hal_is_link_receiving_reach_cells(asic_class, unit, link)) return;
    uint8_t multi_stage = 0;
    uint32_t isolated = 0;
    if (sfe_asic_hal_is_s13_mode(asic_class, unit, &multi_stage) &&
        sfe_asic_hal_get_current_isolate_state(asic_class, unit, &isolated) == 0 && isolated != 0) {
        const sfe_sdk_step_t s =
            sfe_sdk_step(unit, [&] { return bcm_fabric_control_set(static_cast<int>(unit), kFabricIsolate, 0); });
        if (!s.ok()) {
            SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 3, "sddsd",
                        "%s: bcm_fabric_control_set failed for ASIC %d. rv: %d(%s). rc = 0x%x\n", kFn,
                        static_cast<int>(unit), s.rv, sdk_errmsg(s.rv), static_cast<int>(s.ctxrc));
            return;
        }
    }
    (void)msec_delay(100);
    const int sys = static_cast<int>(dev->asic_id.sfe_asic_system_id);
    SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 4, "sdd", "%s: bcm_stk_module_enable ASIC %d. Sys %d\n", kFn,
                 static_cast<int>(unit), sys);
    const sfe_sdk_step_t s =
        sfe_sdk_step(unit, [&] { return bcm_stk_module_enable(static_cast<int>(unit), sys, -1, 1); });
    if (s.ok()) {
        dev->is_module_enabled = 1;
        SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 5, "sddds",
                     "%s: bcm_stk_module_enable for ASIC: %d pass, system_id: %d.rv: %d(%s).\n", kFn,
                     static_cast<int>(unit), sys, s.rv, sdk_errmsg(s.rv));
        return;
    }
    // Left disabled: the next monitor cycle or topology change tries again.
    SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 6, "sddsd", "%s: bcm_stk_module_enable failed for ASIC %d. rv: %d(%s). rc = 0x%x\n",
                kFn, static_cast<int>(unit), s.rv, sdk_errmsg(s.rv), static_cast<int>(s.ctxrc));
}

}  // extern "C"
