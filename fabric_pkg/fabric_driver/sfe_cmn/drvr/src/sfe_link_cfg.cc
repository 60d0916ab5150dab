// The configuration walk of one unit's links: which pending link comes up,
// goes down, is re-configured or handed to the maintenance and permanent
// shut paths, carried out through the staged configuration and isolation;
// its warm-boot passes, the bring-down of a unit, the expected far end of a
// link and its check against the far end the ASIC reports, and the throttled
// message of a link in error.
#include <bitset>
#include <string>

#include "fabric_quenby_private.h"
#include "sdk_bcm.h"
#include "sdk_link.h"
#include "sdk_rxlos.h"
#include "sfe_asic.h"
#include "sfe_cards.h"
#include "sfe_errmsg.h"
#include "sfe_fsdb.h"
#include "sfe_hal_fabric.h"
#include "sfe_hooks.h"
#include "sfe_link_mgmt.h"
#include "sfe_links.h"
#include "sfe_pdlib.h"
#include "sfe_trace.h"
#include "trevant.h"

namespace {

constexpr int kTp = SFE_TP_LINK_CFG;
constexpr uint32_t kAccessException = 17;
constexpr uint32_t kBringDownRxKeep = 0x301;  // expected up, RX-LOS no signal and reported
constexpr uint32_t kBringDownTxKeep = 0x401;  // expected up, optics present
constexpr uint32_t kMaxCfgFailures = 29;      // a 30th failure in a row ends the retries
constexpr uint32_t kErrorLogEvery = 5000;
constexpr uint32_t kFgidComplete = 2;

bool bit(const uint64_t *w, uint32_t l) { return (w[l / 64] >> (l % 64)) & 1u; }
void clear(uint64_t *w, uint32_t l) { w[l / 64] &= ~(1ull << (l % 64)); }
void set(uint64_t *w, uint32_t l) { w[l / 64] |= 1ull << (l % 64); }

uint32_t links_of(const sfe_device_ctx_t &d) { return d.max_links < SFE_MAX_LINKS ? d.max_links : SFE_MAX_LINKS; }

const char *fgid_state_name(uint32_t s) {
    static const char *const kNames[] = {"FGID_DOWNLOAD_EMPTY", "FGID_DOWNLOAD_INITIATED", "FGID_DOWNLOAD_COMPLETE",
                                         "FGID_DOWNLOAD_MAX"};
    return s < 4 ? kNames[s] : "FGID_INVALID_STATE";
}

// One run of the walk over a unit.
struct Walk {
    uint32_t unit;
    int u;
    sfe_device_ctx_t &dev;
    bool rxlos;
    bool send_optics = false;

    void clear_conf(uint32_t n) {
        clear(dev.rx_link_conf_pending, n);
        clear(dev.tx_link_conf_pending, n);
    }
    void clear_all(uint32_t n) {
        clear_conf(n);
        clear(dev.rx_link_reconf_pending, n);
        clear(dev.tx_link_reconf_pending, n);
    }
    // The optics information of the link's lanes, where the platform keeps it.
    void report_lanes(uint32_t n, uint32_t enable) {
        if (sfe_core_hooks.hal_is_system_wb_cluster() != 0 ||
            (sfe_is_optical_link(unit, n) && dev.tx_link[n].this_link.cxp_type == 2)) {
            (void)sfe_hal_insert_lane_mask_in_cxp_info(unit, n, enable);
            send_optics = true;
        }
    }
    enum Decision { kKeep, kDown, kUp };
    Decision classify(uint32_t n);
    void maintenance(uint32_t n);
    void trace_pending(uint32_t n);
    Decision admin_up(uint32_t n);
    void powered(uint32_t n, uint32_t enable);
    void rxlos_unpowered(uint32_t n, uint32_t enable);
    void unpowered(uint32_t n, uint32_t enable);
};

// A link in maintenance: each machine not in maintenance yet is sent there.
void Walk::maintenance(uint32_t n) {
    sfe_rx_link_t &rx = dev.rx_link[n];
    sfe_tx_link_t &tx = dev.tx_link[n];
    // A machine already in maintenance keeps its bit.
    if (bit(dev.rx_link_conf_pending, n) && rx.link_fsm_state != SFE_RX_ST_MAINT) {
        sfe_consume_rx_link_fsm_event(unit, n, SFE_RX_EV_MAINT, 0);
        clear(dev.rx_link_conf_pending, n);
    }
    if (bit(dev.tx_link_conf_pending, n) && tx.link_fsm_state != SFE_TX_ST_MAINT) {
        sfe_consume_tx_link_fsm_event(unit, n, SFE_TX_EV_MAINT, 0);
        clear(dev.tx_link_conf_pending, n);
    }
}

void Walk::trace_pending(uint32_t n) {
    const sfe_rx_link_t &rx = dev.rx_link[n];
    const sfe_tx_link_t &tx = dev.tx_link[n];
    const uint64_t mask = 1ull << (n % 64);
    SFE_TRC_INFO(SFE_TRC_LINK, kTp + 0, "ddDDdddddddddddddddd",
                 "sfe_sdk_all_link_configure : unit %d link %d, tx_link_conf_pending = 0x%llx, rx_link_conf_pending = "
                 "0x%llx, tx_is_link_valid = %d, rx_is_link_valid = %d, tx_link_admin_state = %d, "
                 "rx_link_admin_state = %d, tx_link_oper_state = %d, rx_link_oper_state = %d, tx_far_end_link_stage = "
                 "%d, rx_far_end_link_stage = %d, tx_link_event = 0x%X, rx_link_event = 0x%X, is_cxp_enabled = %d, "
                 "tx_cxp_oper_type = %d, tx_cxp_type = %d, tx_farend_cxp_oper_type = %d, tx_farend_cxptype = %d, "
                 "tx_link_far_end_pd_card_type = 0x%x\n",
                 u, static_cast<int>(n), static_cast<unsigned long long>(dev.tx_link_conf_pending[n / 64] & mask),
                 static_cast<unsigned long long>(dev.rx_link_conf_pending[n / 64] & mask),
                 static_cast<int>(tx.is_link_valid), static_cast<int>(rx.is_link_valid),
                 static_cast<int>(tx.admin_state), static_cast<int>(rx.admin_state), static_cast<int>(tx.oper_state),
                 static_cast<int>(rx.oper_state), static_cast<int>(tx.far_end_link.link_stage),
                 static_cast<int>(rx.far_end_link.link_stage), tx.link_event, rx.link_event,
                 static_cast<int>(sfe_is_cxp_enabled(unit, n)), static_cast<int>(tx.this_link.cxp_oper_type),
                 static_cast<int>(tx.this_link.cxp_type), static_cast<int>(tx.far_end_link.cxp_oper_type),
                 static_cast<int>(tx.far_end_link.cxp_type), tx.far_end_link.link_pd_card_type);
}

// Both sides admin up: up once the far end, the retimer and the optics are there.
Walk::Decision Walk::admin_up(uint32_t n) {
    sfe_rx_link_t &rx = dev.rx_link[n];
    sfe_tx_link_t &tx = dev.tx_link[n];
    rx.link_event &= ~SFE_LINK_EVT_ADMIN_DOWN;
    tx.link_event &= ~SFE_LINK_EVT_ADMIN_DOWN;
    if (!sfe_is_link_retimer_ready(unit, n)) return kKeep;
    const uint8_t cxp = sfe_is_cxp_enabled(unit, n);
    SFE_TRC_INFO(SFE_TRC_LINK, kTp + 1, "d", "Is CXP enabled: %d\n", static_cast<int>(cxp));
    if (tx.far_end_link.link_stage == 0 || rx.far_end_link.link_stage == 0) return kDown;
    rx.link_event |= SFE_LINK_EVT_EXPECTED_UP;
    tx.link_event |= SFE_LINK_EVT_EXPECTED_UP;
    if (!cxp) {
        clear_conf(n);
        return kKeep;
    }
    if (rx.oper_state == SFE_LINK_OPER_UP && tx.oper_state == SFE_LINK_OPER_UP) {
        clear_conf(n);
        return kKeep;
    }
    return kUp;
}

Walk::Decision Walk::classify(uint32_t n) {
    sfe_rx_link_t &rx = dev.rx_link[n];
    sfe_tx_link_t &tx = dev.tx_link[n];
    if (rx.is_link_valid != 1 || tx.is_link_valid != 1) {
        clear_conf(n);
        return kKeep;
    }
    if (sfe_is_link_in_maintenance(unit, n)) {
        maintenance(n);
        return kKeep;
    }
    if (sfe_is_link_perm_shut(unit, n)) {
        clear_conf(n);
        return kKeep;
    }
    trace_pending(n);
    if (rx.admin_state == SFE_LINK_ADMIN_UP && tx.admin_state == SFE_LINK_ADMIN_UP) return admin_up(n);
    if (rx.admin_state == SFE_LINK_ADMIN_DN && tx.admin_state == SFE_LINK_ADMIN_DN) {
        rx.link_event |= SFE_LINK_EVT_ADMIN_DOWN;
        tx.link_event |= SFE_LINK_EVT_ADMIN_DOWN;
        return kDown;
    }
    if (rx.admin_state == SFE_LINK_ADMIN_ER || tx.admin_state == SFE_LINK_ADMIN_ER) clear_conf(n);
    // Any other combination (one side DN, the other UP) waits for the admin change to settle.
    return kKeep;
}

void Walk::powered(uint32_t n, uint32_t enable) {
    const sfe_rx_link_t &rx = dev.rx_link[n];
    const sfe_tx_link_t &tx = dev.tx_link[n];
    const int l = static_cast<int>(n);
    const bool no_far = rx.far_end_link.link_stage == 0 || tx.far_end_link.link_stage == 0 ||
                        ((rx.link_event | tx.link_event) & SFE_LINK_EVT_ADMIN_DOWN) != 0;
    if (no_far) {
        if (int rc = sfe_link_isolate_control(unit, n, enable == 0 ? 1 : 0)) {
            SFE_TRC_ERR(SFE_TRC_LINK, kTp + 2, "ddd",
                        "sfe_sdk_all_link_configure : unit %d link %d no far-end, sfe_link_isolate_control returned "
                        "%d\n",
                        u, l, rc);
            return;
        }
        if (uint64_t rc = sfe_sdk_link_configure(unit, n, enable)) {
            SFE_TRC_ERR(SFE_TRC_LINK, kTp + 3, "ddd",
                        "sfe_sdk_all_link_configure : unit %d link %d no far-end, sfe_sdk_link_configure returned %d\n",
                        u, l, static_cast<int>(rc));
            return;
        }
        report_lanes(n, enable);
        clear_all(n);
        return;
    }
    if (bit(dev.tx_link_reconf_pending, n) || bit(dev.rx_link_reconf_pending, n)) {
        // Down once now; the conf bits stay so that a later run brings the link up again.
        const int rc = sfe_link_isolate_control(unit, n, 1);
        SFE_TRC_ERR(SFE_TRC_LINK, kTp + 4, "ddd",
                    "sfe_sdk_all_link_configure : unit %d link %d re-configure sfe_link_isolate_control returned %d\n",
                    u, l, rc);
        if (rc != 0) return;
        if (uint64_t crc = sfe_sdk_link_configure(unit, n, 0)) {
            SFE_TRC_ERR(SFE_TRC_LINK, kTp + 5, "ddd",
                        "sfe_sdk_all_link_configure : unit %d link %d re-configure , sfe_sdk_link_configure returned "
                        "%d\n",
                        u, l, static_cast<int>(crc));
            return;
        }
        report_lanes(n, 0);
        clear(dev.rx_link_reconf_pending, n);
        clear(dev.tx_link_reconf_pending, n);
        return;
    }
    (void)sfe_link_isolate_control(unit, n, enable == 0 ? 1 : 0);
    clear_conf(n);
}

void Walk::rxlos_unpowered(uint32_t n, uint32_t enable) {
    sfe_rx_link_t &rx = dev.rx_link[n];
    const int l = static_cast<int>(n);
    const uint32_t reported = SFE_LINK_EVT_RXLOS_NO_SIGNAL | SFE_LINK_EVT_RXLOS_REPORTED;
    if ((rx.link_event & reported) == reported) {
        rx.rxlos_enable_requested = 0;
        if (uint64_t rc = sfe_sdk_link_configure(unit, n, enable)) {
            SFE_TRC_ERR(SFE_TRC_LINK, kTp + 6, "ddd",
                        "sfe_sdk_all_link_configure : unit %d link %d sfe_sdk_link_configure returned %d\n", u, l,
                        static_cast<int>(rc));
            return;
        }
        report_lanes(n, enable);
        clear_conf(n);
        return;
    }
    if ((rx.link_event & SFE_LINK_EVT_EXPECTED_UP) == 0) return;
    SFE_TRC_INFO(SFE_TRC_LINK, kTp + 7, "sdd", "%s: RX_LOS FSM is not in Sync with HWlink %d on ASIC %d \n",
                 "sfe_sdk_all_link_configure", l, u);
    if (rx.rxlos_enable_requested == 1) return;
    int on = 0;
    sfe_sdk_step_t s = sfe_sdk_step(unit, [&] { return bcm_port_enable_get(u, l, &on); });
    if (!s.ok()) {
        SFE_TRC_ERR(SFE_TRC_LINK, kTp + 8, "sdddd",
                    "%s: Failed to get the current enable state of link %d on ASIC %d. Error: 0x%x, rc = 0x%x \n",
                    "sfe_sdk_all_link_configure", l, u, s.rv, s.ctxrc);
        return;
    }
    if (on) {
        SFE_TRC_ERR(SFE_TRC_LINK, kTp + 9, "sdd",
                    "%s: Link is powered up, but POWER_UP event is not setlink %d on ASIC %d \n",
                    "sfe_sdk_all_link_configure", l, u);
        return;
    }
    // The application reports the port's steady state again once it watches it.
    s = sfe_sdk_step(unit, [&] { return rx_los_port_enable(u, l, 1, 1); });
    if (!s.ok()) {
        SFE_TRC_ERR(SFE_TRC_LINK, kTp + 10, "sdddd",
                    "%s: Failed to triger rx_los_port_enable for link %d on ASIC %d. Error: 0x%x, rc = 0x%x \n",
                    "sfe_sdk_all_link_configure", l, u, s.rv, s.ctxrc);
        return;
    }
    rx.rxlos_enable_requested = 1;
}

void Walk::unpowered(uint32_t n, uint32_t enable) {
    sfe_tx_link_t &tx = dev.tx_link[n];
    const int l = static_cast<int>(n);
    if (enable == 1 &&
        sfe_hal_far_end_lc_type_updated(static_cast<int32_t>(tx.far_end_link.asic_id.log_slot_num)) != 1) {
        SFE_TRC_INFO(SFE_TRC_LINK, kTp + 11, "dd",
                     "sfe_sdk_all_link_configure : unit %d link %d CM card type pending. Postponing link config\n", u,
                     l);
        return;
    }
    const uint64_t rc = sfe_sdk_link_configure(unit, n, enable);
    if (rc == 0) {
        report_lanes(n, enable);
        clear_all(n);
        tx.link_cfg_fail_cnt = 0;
        return;
    }
    if (sfe_core_hooks.hal_is_system_wb_cluster() == 1) {
        if (tx.link_cfg_fail_cnt > kMaxCfgFailures) {
            SFE_TRC_ERR(SFE_TRC_LINK, kTp + 12, "sddd",
                        "%s : link configure failed for %d attempts. PERM SHUT unit %d link %d\n",
                        "sfe_sdk_all_link_configure", static_cast<int>(kMaxCfgFailures + 1), u, l);
            sfe_sdk_link_perm_shut(unit, n);
            clear_all(n);
            tx.link_cfg_fail_cnt = 0;
            return;
        }
        tx.link_cfg_fail_cnt++;
    }
    SFE_TRC_ERR(SFE_TRC_LINK, kTp + 19, "ddd",
                "sfe_sdk_all_link_configure : unit %d link %d sfe_sdk_link_configure returned %d\n", u, l,
                static_cast<int>(rc));
}

void history_down(sfe_link_history_t *h, uint32_t admin, uint32_t oper, uint32_t fsdb, uint32_t error) {
    sfe_add_history(h, 2, static_cast<int>(admin), static_cast<int>(oper), static_cast<int>(fsdb),
                    static_cast<int>(error), 0, SFE_DR_ISOLATED);
}

}  // namespace

extern "C" {

FABRIC_API int sfe_is_asic_ready_for_link_config(uint32_t unit) {
    if (unit >= SFE_MAX_UNITS) return 0;
    const sfe_device_ctx_t &d = kolvane_info_p->device[unit];
    const bool up = d.is_valid == 1 && d.asic_oper_state == SFE_ASIC_OPER_UP;
    if (!sfe_core_hooks.hal_is_multicast_enabled()) {
        if (up) return 1;
        SFE_TRC_ERR(SFE_TRC_LINK, kTp + 13, "ddd",
                    "unit %d is not ready for link config is_valid:%d asic_oper_state:%d \n", static_cast<int>(unit),
                    static_cast<int>(d.is_valid), static_cast<int>(d.asic_oper_state));
        return 0;
    }
    const bool fgids = fabric_hal_fgid_enabled() != 0;
    if (up && (!fgids || d.fgid_dnld_state == kFgidComplete)) return 1;
    SFE_TRC_ERR(SFE_TRC_LINK, kTp + 14, "ddds",
                "unit %d is not ready for link config is_valid:%d asic_oper_state:%d fgid_dnld_state:%s \n",
                static_cast<int>(unit), static_cast<int>(d.is_valid), static_cast<int>(d.asic_oper_state),
                fgid_state_name(fgids ? d.fgid_dnld_state : kFgidComplete));
    return 0;
}

FABRIC_API void sfe_sdk_all_link_configure(uint32_t unit) {
    if (unit >= SFE_MAX_UNITS || kolvane_info_p->is_hw_env != 1) return;
    if (__atomic_load_n(&tsapi_p->unit[unit].state, __ATOMIC_ACQUIRE) == kAccessException) return;
    if (!sfe_is_any_link_conf_pending(unit) || !sfe_is_asic_ready_for_link_config(unit)) return;
    const sfe_card_ctx_t *card = sfe_card_of_unit(unit);
    if (card == nullptr) return;
    sfe_device_ctx_t &dev = kolvane_info_p->device[unit];
    Walk w{unit, static_cast<int>(unit), dev, sfe_asic_hal_is_rxlos_supported(card->asic_class) == 1};
    const uint32_t max = links_of(dev);
    std::bitset<288> down;
    std::bitset<288> up;
    for (uint32_t n = 0; n < max; n++) {
        if (!bit(dev.rx_link_conf_pending, n) && !bit(dev.tx_link_conf_pending, n)) continue;
        const Walk::Decision d = w.classify(n);
        if (d == Walk::kDown) down.set(n);
        if (d == Walk::kUp) up.set(n);
    }
    sfe_hal_reset_global_cxp_lane_mask();
    for (uint32_t n = 0; n < max; n++) {
        if (!down.test(n) && !up.test(n)) continue;
        const uint32_t enable = down.test(n) ? 0 : 1;
        const bool powered = ((dev.rx_link[n].link_event | dev.tx_link[n].link_event) & SFE_LINK_EVT_POWER_UP) != 0;
        if (powered) {
            w.powered(n, enable);
        } else if (w.rxlos) {
            w.rxlos_unpowered(n, enable);
        } else {
            w.unpowered(n, enable);
        }
    }
    if (w.send_optics) sfe_hal_pack_and_send_cxp_info(unit);
}

FABRIC_API int32_t sfe_sdk_all_link_configure_ez_reload_phase(uint32_t unit) {
    if (unit >= SFE_MAX_UNITS || kolvane_info_p->is_hw_env != 1) return 0;
    sfe_device_ctx_t &dev = kolvane_info_p->device[unit];
    for (uint32_t n = 0; n < links_of(dev); n++) {
        if (uint64_t rc = sfe_sdk_link_configure_on_warm_boot(unit, n, 1)) {
            SFE_TRC_ERR(SFE_TRC_LINK, kTp + 15, "ddd",
                        "sfe_sdk_all_link_configure_ez_reload_phase : unit %d link %d sfe_sdk_link_configure returned "
                        "%d\n",
                        static_cast<int>(unit), static_cast<int>(n), static_cast<int>(rc));
            continue;
        }
        if (!bit(dev.rx_link_reload_down, n) && !bit(dev.tx_link_reload_down, n)) {
            (void)sfe_link_isolate_control(unit, n, 0);
        }
    }
    return 0;
}

FABRIC_API int32_t sfe_sdk_all_link_configure_after_ez_reload(uint32_t unit) {
    if (unit >= SFE_MAX_UNITS || kolvane_info_p->is_hw_env != 1) return 0;
    sfe_device_ctx_t &dev = kolvane_info_p->device[unit];
    for (uint32_t n = 0; n < links_of(dev); n++) {
        if (!bit(dev.rx_link_reload_down, n) && !bit(dev.tx_link_reload_down, n)) continue;
        if (uint64_t rc = sfe_sdk_link_configure_on_warm_boot(unit, n, 0)) {
            SFE_TRC_ERR(SFE_TRC_LINK, kTp + 16, "ddd",
                        "sfe_sdk_all_link_configure_after_ez_reload : unit %d link %d sfe_sdk_link_configure returned "
                        "%d\n",
                        static_cast<int>(unit), static_cast<int>(n), static_cast<int>(rc));
        }
        clear(dev.rx_link_reload_down, n);
        clear(dev.tx_link_reload_down, n);
    }
    return 0;
}

FABRIC_API void sfe_sdk_all_link_bringdown(uint32_t unit) {
    if (unit >= SFE_MAX_UNITS) return;
    sfe_device_ctx_t &dev = kolvane_info_p->device[unit];
    for (uint32_t n = 0; n < links_of(dev); n++) {
        sfe_rx_link_t &rx = dev.rx_link[n];
        sfe_tx_link_t &tx = dev.tx_link[n];
        if (rx.is_link_valid == 1 && tx.is_link_valid == 1) {
            tx.oper_state_to_fsdb = SFE_LINK_OPER_UNKNOWN;
            tx.oper_state = SFE_LINK_OPER_DN;
            history_down(&tx.history, tx.admin_state, tx.oper_state, tx.oper_state_to_fsdb, tx.error_state);
            rx.oper_state_to_fsdb = SFE_LINK_OPER_UNKNOWN;
            rx.oper_state = SFE_LINK_OPER_DN;
            rx.down_holdoff = 2;
            clear(dev.rx_link_up_bitmap, n);
            rx.down_reason_ext = 0;
            rx.down_reason = SFE_DR_ISOLATED;
            history_down(&rx.history, rx.admin_state, rx.oper_state, rx.oper_state_to_fsdb, rx.error_state);
            set(dev.tx_oper_notif_pending, n);
            SET_RX_LINK_OPER_NOTIF_PENDING(&dev, n);
            sfe_hal_update_link_status_in_optics_info(unit, n, 0);
        }
        rx.link_event &= kBringDownRxKeep;
        tx.link_event &= kBringDownTxKeep;
    }
}

FABRIC_API uint64_t sfe_set_expected_topology(sfe_link_info_t *far_end, uint32_t plane_mode) {
    if (far_end == nullptr) return SFE_RC_INVALID;
    switch (far_end->link_stage) {
    case SFE_LINK_STG_UNU:
        far_end->node_stage = 0;
        break;
    case SFE_LINK_STG_FIA:
        far_end->node_stage = 3;
        break;
    case SFE_LINK_STG_S1:
        far_end->node_stage = plane_mode == 2 && far_end->asic_id.rack_num == 0 ? 2 : 1;
        break;
    case SFE_LINK_STG_S2:
        far_end->node_stage = 2;
        break;
    case SFE_LINK_STG_S3:
        far_end->node_stage = 1;
        break;
    default:
        far_end->node_stage = 0;
        return SFE_RC_INVALID;
    }
    if (far_end->asic_id.asic_type != 0) {
        uint32_t id = 0;
        const bool ok = far_end->link_stage == SFE_LINK_STG_FIA ? sfe_get_fapid(far_end->asic_id, &id) == 0
                                                                : sfe_hal_get_fe_id(&far_end->asic_id, &id) == 0;
        if (ok) far_end->asic_id.sfe_asic_system_id = id;
    }
    return 0;
}

FABRIC_API int sfe_validate_topo(const sfe_rx_link_t *rx, struct bcm_fabric_link_connectivity_s *c) {
    if (rx == nullptr || c == nullptr) return 0;
    const sfe_link_info_t &far = rx->far_end_link;
    const uint32_t card = rx->this_link.link_pd_card_type;
    if (far.link_num > 127 && (card == 0x420833 || card == 0x420834 || card == 0x420835)) c->link_id |= 0x80;
    if (far.asic_id.sfe_asic_system_id == static_cast<uint32_t>(c->module_id) &&
        far.node_stage == static_cast<uint32_t>(c->device_type) && far.link_num == static_cast<uint32_t>(c->link_id)) {
        return 1;
    }
    const sfe_asic_id_t &me = rx->this_link.asic_id;
    SFE_TRC_ERR(SFE_TRC_LINK, kTp + 17, "dddddddddd",
                "%X/FC%d/%d/%d: Topology mismatch sysid %d, modid %d, node stage %d, dev type %d, farend %d, link id "
                "%d\n",
                static_cast<int>(me.rack_num), static_cast<int>(me.log_slot_num), static_cast<int>(me.asic_instance),
                static_cast<int>(rx->this_link.link_num), static_cast<int>(far.asic_id.sfe_asic_system_id),
                c->module_id, static_cast<int>(far.node_stage), c->device_type, static_cast<int>(far.link_num),
                c->link_id);
    return 0;
}

FABRIC_API uint8_t is_sfe_mismatch_topo(const sfe_rx_link_t *rx, struct bcm_fabric_link_connectivity_s *c) {
    return c != nullptr && c->link_id != -1 && !sfe_validate_topo(rx, c) ? 1 : 0;
}

FABRIC_API uint64_t sfe_read_link_topology(uint32_t unit, struct bcm_fabric_link_connectivity_s *array,
                                           uint32_t count) {
    if (unit >= SFE_MAX_UNITS || (array == nullptr && count != 0)) return ERRK_FAILURE;
    for (uint32_t i = 0; i < count; i++) array[i] = {};
    const uint32_t max = kolvane_info_p->device[unit].max_links;
    // The SDK fills at most the capacity given: never more than the caller's array holds.
    const int capacity = static_cast<int>(count < max ? count : max);
    int got = 0;
    const sfe_sdk_step_t s = sfe_sdk_step(
        unit, [&] { return bcm_fabric_link_connectivity_status_get(static_cast<int>(unit), capacity, array, &got); });
    if (s.ok() && got == static_cast<int>(count)) return 0;
    SFE_TRC_INFO(SFE_TRC_LINK, kTp + 18, "sddd",
                 "%s: Failed bcm_fabric_link_connectivity_status_get for asic %d. Error: 0x%x, rc = 0x%x \n",
                 "sfe_read_link_topology", static_cast<int>(unit), s.rv, s.ctxrc);
    for (uint32_t i = 0; i < count; i++) array[i] = {};
    return ERRK_FAILURE;
}

FABRIC_API void sfe_syslog_link_in_error_state(sfe_rx_link_t *rx) {
    if (rx == nullptr) return;
    if (rx->in_error_log_cnt <= kErrorLogEvery) {
        rx->in_error_log_cnt++;
        return;
    }
    rx->in_error_log_cnt = 0;
    const sfe_asic_id_t &id = rx->this_link.asic_id;
    char text[128];
    snprintf(text, sizeof text, "Link %X/FC%d/%d/%d in error state", id.rack_num, static_cast<int>(id.log_slot_num),
             static_cast<int>(id.asic_instance), static_cast<int>(rx->this_link.link_num));
    zeb_errmsg(zeb_msg_rec_kolvane_link_error_getfn(), ZEB_SEV_ERR, text);
}

}  // extern "C"
