// Power-on and hard reset recovery of a unit, run on the thread that took
// the request: power-on with cold or warm boot, power-on reset on an error,
// hard reset, and card removal.
#include <time.h>

#include "fabric_quenby_soc.h"
#include "sdk_soc.h"
#include "sfe_asic.h"
#include "sfe_host_msg.h"
#include "sfe_info.h"
#include "sfe_pdlib.h"
#include "sfe_trace.h"
#include "trevant.h"

namespace {

constexpr int kTp = SFE_TP_RESET;
constexpr uint32_t kSdkReloading = 0x2;
constexpr uint32_t kSdkReloadFeature = 0x100000;
constexpr uint64_t kFaultTagPonReset = 15;

int64_t now_sec() {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return ts.tv_sec;
}

int slot_text(const sfe_device_ctx_t *dev) { return static_cast<int>(dev->asic_id.log_slot_num); }

}  // namespace

extern "C" {

void sfe_sdk_reloading_mark(uint32_t unit, int on) {
    if (sfe_tsapi_access_check(unit) != SFE_RC_OK || !soc_unit_valid(static_cast<int>(unit)) ||
        !(soc_control[unit]->features & kSdkReloadFeature)) {
        return;
    }
    if (on) {
        soc_control[unit]->state |= kSdkReloading;
    } else {
        soc_control[unit]->state &= ~kSdkReloading;
    }
}

FABRIC_API void sfe_rr_asic_cleanup(uint32_t unit) {
    (void)sfe_core_hooks.asic_isolate_control(unit, 1);
    if (sfe_report_fault(kFaultTagPonReset, 10, unit, 3, 0, nullptr) != 0) {
        SFE_TRC_ERR(SFE_TRC_FM, kTp + 0, "d", "sfe_pon_reset_on_intr: Failed to notify FM of Asic(%d) PON Reset\n",
                    static_cast<int>(unit));
    }
    if (sfe_utils_asic_down_cleanup(unit) != 0) {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 1, "sd", "%s : Unit - %d, sfe_utils_asic_down_cleanup..failed.\n",
                    "sfe_rr_asic_cleanup", static_cast<int>(unit));
    }
}

FABRIC_API long sfe_asic_pon_reset_recovery(sfe_device_ctx_t *dev, int warm) {
    const uint32_t unit = dev->unit;
    sfe_card_ctx_t *card = sfe_card_of_unit(unit);
    if (card == nullptr) {
        return 0;
    }
    const uint32_t cls = card->asic_class;
    (void)sfe_sdk_warmboot_init(unit);
    uint8_t warm_boot = 0;
    if (warm && sfe_asic_hal_hw_chkpt_asic_init_done(cls, unit)) {
        warm_boot = 1;
        SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 2, "sdd", "%s: unit:%d slot FC%d sfe_warmboot started\n",
                     "sfe_asic_pon_reset_recovery", static_cast<int>(unit), slot_text(dev));
        sfe_sdk_reloading_mark(unit, 1);
        dev->last_init_cause = SFE_ASIC_INIT_WB;
    } else {
        SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 3, "sdd", "%s: unit:%d slot FC%d  sfe_coldboot started\n",
                     "sfe_asic_pon_reset_recovery", static_cast<int>(unit), slot_text(dev));
        (void)sfe_asic_hal_set_hw_chkpt_init_state(cls, unit, 0);
    }
    if (dev->pon_reset_count == 0) {
        dev->pon_reset_window_start = now_sec();
    }
    dev->pon_reset_count++;
    const uint64_t bits = sfe_hal_get_hw_change_bits();
    int32_t prc = sfe_hal_set_unit_soc_properties(static_cast<int32_t>(unit), kolvane_info_p->rack_num,
                                                  card->pd_card_type, card->plane_mode, bits, 1);
    if (prc != 0) {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 4, "sdddd",
                    "%s: Failed to set soc property for unit %d, pd card type 0x%x, plane_mode: %d rc [0x%x]\n",
                    "sfe_asic_pon_reset_recovery", static_cast<int>(unit), card->pd_card_type,
                    static_cast<int>(card->plane_mode), prc);
    }
    uint64_t rc =
        sfe_tamrel_init(static_cast<int>(unit), dev->asic_id.sfe_asic_system_id, SFE_TAMREL_METHOD_PON, warm_boot);
    if (rc == 0) {
        const uint8_t chkpt = sfe_asic_hal_hw_chkpt_asic_init_done(cls, unit);
        if (warm_boot) {
            SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 5, "sdd", "%s: asic %d sfe_warmboot done WBCurrent scrach value is %d\n",
                         "sfe_asic_pon_reset_recovery", static_cast<int>(unit), chkpt);
            sfe_sdk_reloading_mark(unit, 0);
        } else {
            (void)sfe_asic_hal_set_hw_chkpt_init_state(cls, unit, 1);
            (void)sfe_asic_hal_set_hw_chkpt_issu_ver(cls, unit);
            SFE_TRC_INFO(
                SFE_TRC_MAIN, kTp + 6, "sdd", "%s: asic %d sfe_coldboot done PONCurrent scratch value is %d \n",
                "sfe_asic_pon_reset_recovery", static_cast<int>(unit), sfe_asic_hal_hw_chkpt_asic_init_done(cls, unit));
        }
        sfe_hal_set_link_level_flow_control(cls, unit, 0);
        sfe_asic_state_set(unit, SFE_ASIC_STATE_NORMAL);
        SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 7, "sdd", "%s: FSM state (%d) asic state %d\n", "sfe_asic_pon_reset_recovery",
                     static_cast<int>(unit), static_cast<int>(sfe_asic_state_get(unit)));
    }
    return sfe_notify_main_thread(unit, static_cast<int>(sfe_asic_state_get(unit)));
}

FABRIC_API void sfe_asic_hard_reset_recovery(sfe_device_ctx_t *dev) {
    const uint32_t unit = sfe_hal_get_rack_asic_instance(&dev->asic_id);
    const int64_t now = now_sec();
    if (dev->pon_reset_count == 0) {
        dev->pon_reset_window_start = now;
        dev->hard_reset_window_start = now;
    }
    if (dev->hard_reset_count == 0) {
        dev->hard_reset_window_start = now;
    }
    sfe_card_ctx_t *card = sfe_card_of_unit(unit);
    if (card == nullptr) {
        return;
    }
    const uint32_t cls = card->asic_class;
    dev->pon_reset_count++;
    dev->hard_reset_count++;
    (void)sfe_asic_hal_set_hw_chkpt_init_state(cls, unit, 0);
    (void)sfe_asic_hal_config_device_interrupts(cls, unit, 0);
    sfe_asic_state_set(unit, SFE_ASIC_STATE_HARD_RESET);
    (void)sfe_core_hooks.asic_isolate_control(unit, 1);
    const bool locked = sfe_mutex_lock(&dev->drv_mutex) == 0;
    if (!locked) {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 8, "sD", "%s :SFE mutex lock failed [%lx]\n", "sfe_asic_hard_reset_recovery",
                    1ul);
    }
    // Only a hold this thread took is given back.
    auto unlock = [&] {
        if (locked && sfe_mutex_unlock(&dev->drv_mutex) != 0) {
            SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 9, "sD", "%s : SFE mutex unlock failed [%lx]",
                        "sfe_asic_hard_reset_recovery", 1ul);
        }
    };
    const uint8_t rxlos = sfe_asic_hal_is_rxlos_supported(cls);
    if (rxlos) {
        (void)sfe_rx_los_port_detach(unit);
    }
    uint64_t rc =
        sfe_tamrel_init(static_cast<int>(unit), dev->asic_id.sfe_asic_system_id, SFE_TAMREL_METHOD_HARD_RESET, 0);
    if (rc != 0) {
        unlock();
        sfe_handle_asics_init_msg(unit, SFE_ASIC_INIT_PON_RESET_ON_INTR);
        return;
    }
    (void)sfe_asic_hal_config_device_interrupts(cls, unit, 1);
    if (rxlos) {
        sfe_core_hooks.rx_los_port_attach(static_cast<int>(unit), 1);
    }
    unlock();
    if (dev->is_plane_up != 1) {
        (void)sfe_core_hooks.asic_isolate_control(unit, 0);
    }
    const uint32_t max_links = dev->max_links < SFE_MAX_LINKS ? dev->max_links : SFE_MAX_LINKS;
    for (uint32_t link = 0; link < max_links; link++) {
        sfe_core_hooks.enable_interrupt_if_link_up(unit, link);
    }
    (void)sfe_asic_hal_set_hw_chkpt_init_state(cls, unit, 1);
    sfe_asic_state_set(unit, SFE_ASIC_STATE_NORMAL);
    sfe_reset_deferral_window_start(static_cast<int>(unit));
    SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 10, "sdd", "%s: FSM state (%d) asic state %d\n", "sfe_asic_hard_reset_recovery",
                 static_cast<int>(unit), static_cast<int>(sfe_asic_state_get(unit)));
}

FABRIC_API void sfe_asic_reset_recovery(sfe_device_ctx_t *dev, uint32_t type, int warm) {
    const uint32_t unit = dev != nullptr ? dev->unit : SFE_MAX_UNITS;
    sfe_card_ctx_t *card = unit < SFE_MAX_UNITS ? sfe_card_of_unit(unit) : nullptr;
    if (card == nullptr) {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 11, "sd",
                    "%s() SFE_GET_CARD_PTR_FROM_ASIC_UNIT_NUM returned null for unit %d.\n", "sfe_asic_reset_recovery",
                    static_cast<int>(unit));
        return;
    }
    if (card->powered != 1 && type != SFE_ASIC_INIT_FC_REMOVE) {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 12, "sd", "%s Card in slot FC%d not powered, skip the init\n",
                    "sfe_asic_reset_recovery", slot_text(dev));
        return;
    }
    kolvane_info_t *k = kolvane_info_p;
    switch (type) {
    case SFE_ASIC_INIT_PON_RESET:
        SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 13, "s", " init_type:%s\n", "SFE_ASIC_INIT_PON_RESET");
        if (!sfe_core_hooks.is_asic_instance_valid(unit)) {
            SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 14, "sd", "%s : Unit = %d, ASIC is not ready for Reset\n",
                        "sfe_asic_reset_recovery", static_cast<int>(unit));
            return;
        }
        if (k->deferred_pon_requested[unit]) {
            sfe_reset_deferral_window_start(static_cast<int>(unit));
        }
        (void)sfe_asic_pon_reset_recovery(dev, warm);
        break;
    case SFE_ASIC_INIT_PON_RESET_ON_INTR: {
        SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 15, "s", " init_type:%s \n", "SFE_ASIC_INIT_PON_RESET_ON_INTR");
        if (k->deferred_pon_requested[unit]) {
            sfe_reset_deferral_window_start(static_cast<int>(unit));
        }
        sfe_rr_asic_cleanup(unit);
        // A unit a failed bring-up already tore down has nothing left to undo.
        const bool torn_down =
            sfe_asic_state_get(unit) == SFE_ASIC_STATE_DEINIT_DONE && !soc_unit_valid(static_cast<int>(unit));
        if (!torn_down && fabric_libbcm_clean(static_cast<int>(unit)) < 0) {
            sfe_asic_state_set(unit, SFE_ASIC_STATE_EXCEPTION);
        }
        dev->is_module_enabled = 0;
        (void)sfe_notify_main_thread(unit, static_cast<int>(sfe_asic_state_get(unit)));
        break;
    }
    case SFE_ASIC_INIT_HARD_RESET:
        SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 16, "s", " init_type:%s: \n", "SFE_ASIC_INIT_HARD_RESET");
        sfe_asic_hard_reset_recovery(dev);
        break;
    case SFE_ASIC_INIT_ISSU_WB:
        SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 17, "s", " init_type:%s\n", "SFE_ASIC_INIT_ISSU_WB");
        break;
    case SFE_ASIC_INIT_FC_REMOVE:
        SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 18, "s", " init_type:%s\n", "SFE_ASIC_INIT_FC_REMOVE");
        sfe_hal_handle_fc_remove(unit);
        sfe_asic_state_set(unit, SFE_ASIC_STATE_NONE);
        break;
    default:
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 19, "d", "Invalid ASICs initialize type %d specified.\n",
                    static_cast<int>(type));
        break;
    }
}

}  // extern "C"
