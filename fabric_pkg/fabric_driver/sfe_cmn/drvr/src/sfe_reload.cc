// Board reload and alarm requests, the 24-hour reset thresholds, the unit
// teardown bookkeeping, the permanent-shut thresholds and the debug switches.
#include <time.h>

#include "sfe_asic.h"
#include "sfe_cards.h"
#include "sfe_fm.h"
#include "sfe_info.h"
#include "sfe_links.h"
#include "sfe_pdlib.h"
#include "sfe_trace.h"
#include "trevant.h"

namespace {

constexpr int kTp = SFE_TP_RELOAD;
constexpr uint32_t kAlarmWord = 5;

int64_t wall_seconds(void) { return static_cast<int64_t>(time(nullptr)); }

bool reload_enabled() { return __atomic_load_n(&kolvane_info_p->board_reload_enabled, __ATOMIC_RELAXED) != 0; }

// The reload and the alarm quiet the unit's interrupts first, except for a
// power-domain failure, where the ASICs are left alone.
void quiet_unit(uint32_t unit, uint32_t reason, const sfe_card_ctx_t *card) {
    if (reason == SFE_RELOAD_REASON_POWER) return;
    (void)sfe_clear_interrupts(static_cast<int>(unit));
    const uint32_t asic_class = card != nullptr ? card->asic_class : 0;
    (void)sfe_asic_hal_config_device_interrupts(asic_class, unit, 0);
    sfe_asic_hal_disable_link_interrupts(asic_class, unit);
}

// A count of resets in its 24-hour window: outside the window it starts
// again; at limit a board reload is asked for (1 when it was).
uint32_t threshold_check(uint32_t unit, uint32_t *count, int64_t window_start, uint32_t limit, const char *text, int tp,
                         const char *failed) {
    if (sfe_reset_window_now() - window_start > SFE_RESET_COUNT_WINDOW_SEC) {
        *count = 0;
        return 0;
    }
    if (*count < limit || !reload_enabled()) return 0;
    if (sfe_core_hooks.reload_board(unit, SFE_RELOAD_REASON_RESET_THRESH, text) == 0) {
        *count = 0;
        return 1;
    }
    SFE_TRC_ERR(SFE_TRC_INIT_SEQ, tp, "d", failed, static_cast<int>(unit));
    return 0;
}

void set_switch(uint8_t *flag, int on) { __atomic_store_n(flag, static_cast<uint8_t>(on != 0), __ATOMIC_RELAXED); }

}  // namespace

extern "C" {

int64_t (*sfe_reset_window_now)(void) = wall_seconds;

FABRIC_API int sfe_perm_shut_thresh = -1;

FABRIC_API uint32_t sfe_reload_board(uint32_t unit, uint32_t reason, const char *text) {
    const sfe_card_ctx_t *card = SFE_GET_CARD_PTR_FROM_ASIC_UNIT_NUM(unit);
    if (!reload_enabled()) return 0;
    quiet_unit(unit, reason, card);
    return static_cast<uint32_t>(
        sfe_report_fault(SFE_FM_TAG_BOARD_RELOAD, 10, unit, SFE_FM_STATE_DECLARE, reason, text));
}

FABRIC_API uint32_t sfe_report_alarm(uint32_t unit, uint32_t reason, const char *text) {
    const sfe_card_ctx_t *card = SFE_GET_CARD_PTR_FROM_ASIC_UNIT_NUM(unit);
    if (!reload_enabled()) return 0;
    quiet_unit(unit, reason, card);
    return static_cast<uint32_t>(
        sfe_fm_report_alarm(SFE_FM_TAG_FE_POWER, 10, unit, SFE_FM_STATE_DECLARE, reason, kAlarmWord, text));
}

FABRIC_API uint32_t sfe_max_reset_threshold_reached(uint32_t unit) {
    sfe_device_ctx_t *dev = sfe_get_device_ctx(unit);
    if (dev == nullptr) return 0;
    return threshold_check(unit, &dev->pon_reset_count, dev->pon_reset_window_start, SFE_PON_RESET_MAX + 1, nullptr,
                           kTp + 0, "sfe_max_reset_threshold_reached: Reload board request failed unit = %d");
}

FABRIC_API uint32_t sfe_max_hardr_threshold_reached(uint32_t unit) {
    sfe_device_ctx_t *dev = sfe_get_device_ctx(unit);
    if (dev == nullptr || sfe_hal_is_hard_reset_thresh_supported() != 1) return 0;
    return threshold_check(unit, &dev->hard_reset_count, dev->hard_reset_window_start,
                           sfe_hal_get_max_hardr_threshold(), "Hard reset threshold reached", kTp + 1,
                           "sfe_max_hardr_threshold_reached: Reload board request failed unit = %d");
}

FABRIC_API long sfe_utils_asic_down_cleanup(uint32_t unit) {
    if (unit >= SFE_MAX_UNITS) return 0;
    const uint32_t old = sfe_asic_state_get(unit);
    const sfe_card_ctx_t *card = SFE_GET_CARD_PTR_FROM_ASIC_UNIT_NUM(unit);
    const bool has_class = card != nullptr && card->asic_class != 0;
    if (old == SFE_ASIC_STATE_NORMAL) {
        // Logs the change (SFE_ASIC_FSM, DEINIT_START, NORMAL) and traces it to fsm-info.
        sfe_asic_state_set(unit, SFE_ASIC_STATE_DEINIT_START);
        if (has_class) (void)sfe_asic_hal_set_hw_chkpt_init_state(card->asic_class, unit, 0);
    }
    if (has_class && (old == SFE_ASIC_STATE_DEINIT_START || old == SFE_ASIC_STATE_INTR_INIT ||
                      old == SFE_ASIC_STATE_HARD_RESET || old == SFE_ASIC_STATE_NORMAL)) {
        (void)sfe_asic_hal_config_device_interrupts(card->asic_class, unit, 0);
        sfe_asic_hal_disable_link_interrupts(card->asic_class, unit);
    }
    return 0;
}

FABRIC_API uint32_t sfe_get_perm_shut_threshhold(void) {
    const int t = __atomic_load_n(&sfe_perm_shut_thresh, __ATOMIC_RELAXED);
    return t < 0 ? 5u : static_cast<uint32_t>(t);
}

FABRIC_API uint32_t sfe_get_perm_shut_threshhold_non_optical_line(void) {
    const int t = __atomic_load_n(&sfe_perm_shut_thresh, __ATOMIC_RELAXED);
    return t < 0 ? 30u : static_cast<uint32_t>(t);
}

FABRIC_API void sfe_set_board_reload(int on) { set_switch(&kolvane_info_p->board_reload_enabled, on); }
FABRIC_API void sfe_set_stats_collection_bypass(int on) { set_switch(&kolvane_info_p->stats_collection_bypass, on); }
FABRIC_API void sfe_set_link_monitor_bypass(int on) { set_switch(&kolvane_info_p->link_monitor_bypass, on); }
FABRIC_API void sfe_set_link_recovery_bypass(int on) { set_switch(&kolvane_info_p->link_recovery_bypass, on); }
FABRIC_API void sfe_set_gn_lane_recovery_bypass(int on) { set_switch(&kolvane_info_p->gn_lane_recovery_bypass, on); }

}  // extern "C"
