// Retimer state and recovery: the bring-up's check of a link's retimer,
// which resets a retimer that stays down and asks for a board reload after
// too many resets, and the retimer library's state callback.
#include "fabric_hal_pci.h"
#include "fabric_quenby_private.h"
#include "sfe_cards.h"
#include "sfe_errmsg.h"
#include "sfe_hal_retimer.h"
#include "sfe_hooks.h"
#include "sfe_link_mgmt.h"
#include "sfe_trace.h"

namespace {

constexpr uint32_t kDownLimit = SFE_RETIMER_DOWN_BEFORE_RECOVER - 1;  // more down answers than this recover
constexpr uint32_t kRecoverLimit = SFE_RETIMER_MAX_RECOVERIES - 1;    // more recoveries than this reload
constexpr const char kReloadText[] = "Max retimer resets reached";

void raise_init_fail(uint32_t retimer) {
    zeb_errmsg(zeb_msg_rec_kolvane_retimer_init_fail_getfn(), ZEB_SEV_ERR, static_cast<int>(retimer));
}

const char *change_text(uint8_t inserted) { return inserted ? "insertion" : "removal"; }

}  // namespace

extern "C" {

FABRIC_API uint8_t sfe_sdk_check_retimer_state(uint32_t unit, uint32_t link, uint32_t retimer) {
    // A node-scoped driver answers card 0 for any unit: the unit is checked first.
    sfe_card_ctx_t *card = unit < SFE_MAX_UNITS ? SFE_GET_CARD_PTR_FROM_ASIC_UNIT_NUM(unit) : nullptr;
    if (card == nullptr || link >= SFE_MAX_LINKS || retimer >= SFE_MAX_CXP) {
        // The counters are per retimer of the card: no retimer, no check.
        SFE_TRC_ERR(SFE_TRC_LINK, SFE_TP_RETIMER_STATE + 0, "sddd", "%s: invalid unit %d link %d or retimer %d\n",
                    __func__, static_cast<int>(unit), static_cast<int>(link), static_cast<int>(retimer));
        return 0;
    }
    sfe_device_ctx_t &dev = kolvane_info_p->device[unit];
    sfe_tx_link_t &tx = dev.tx_link[link];
    uint8_t state = 0;
    const uint32_t rc = sfe_hal_is_retimer_up(retimer, &state);
    if (rc != 0) {
        SFE_TRC_INFO(SFE_TRC_LINK, SFE_TP_RETIMER_STATE + 1, "sdd",
                     "%s: Got error getting retimer %dstate: rc = 0x%x\n", __func__, static_cast<int>(retimer), rc);
        return state;
    }
    SFE_TRC_INFO(SFE_TRC_LINK, SFE_TP_RETIMER_STATE + 2, "sdd", "%s: retimer %d, got state %d\n", __func__,
                 static_cast<int>(retimer), state);
    uint32_t &down = card->retimer_down_cnt[retimer];
    uint32_t &recovered = card->retimer_recover_cnt[retimer];
    if (state != 0) {
        tx.link_event |= SFE_LINK_EVT_CXP_PRESENT;
        dev.tx_link_conf_pending[link / 64] |= 1ull << (link % 64);
        down = 0;
        recovered = 0;
        return state;
    }
    down++;
    if (down > kDownLimit) {
        if (recovered > kRecoverLimit) {
            recovered = 0;
            raise_init_fail(retimer);
            (void)sfe_core_hooks.reload_board(unit, SFE_RELOAD_REASON_RETIMER, kReloadText);
            return 0;
        }
        if (sfe_hal_reset_recover_retimer(retimer) != 0) {
            SFE_TRC_ERR(SFE_TRC_LINK, SFE_TP_RETIMER_STATE + 3, "d", "Reset recovery failed for retimer %d.\n",
                        static_cast<int>(retimer));
        }
        recovered++;
        down = 0;
    }
    tx.link_event &= ~SFE_LINK_EVT_CXP_PRESENT;
    dev.tx_link_conf_pending[link / 64] |= 1ull << (link % 64);
    return 0;
}

FABRIC_API int sfe_sdk_retimer_oper_state_set(uint32_t retimer, uint8_t state) {
    const uint8_t inserted = state == 1 ? 1 : 0;
    uint32_t units = sfe_hal_max_fe_devices(kolvane_info_p->card[0].pd_card_type);
    if (units > SFE_MAX_UNITS) units = SFE_MAX_UNITS;
    for (uint32_t u = 0; u < units; u++) {
        const uint32_t access = __atomic_load_n(&tsapi_p->unit[u].state, __ATOMIC_ACQUIRE);
        if (access != SFE_ASIC_STATE_NORMAL) {
            SFE_TRC_ERR(SFE_TRC_MAIN, SFE_TP_RETIMER_STATE + 4, "ssddd",
                        "%s: ignoring %s of CXP%d because unit %d is not normal (%d)\n", __func__,
                        change_text(inserted), static_cast<int>(retimer), static_cast<int>(u),
                        static_cast<int>(access));
        }
        const sfe_device_ctx_t &dev = kolvane_info_p->device[u];
        const uint32_t links = dev.max_links < SFE_MAX_LINKS ? dev.max_links : SFE_MAX_LINKS;
        for (uint32_t l = 0; l < links; l++) {
            if (dev.tx_link[l].cxp_id != retimer && dev.rx_link[l].cxp_id != retimer) continue;
            SFE_TRC_INFO(SFE_TRC_MAIN, SFE_TP_RETIMER_STATE + 5, "sddsd", "%s: unit %d link %d : %s of CXP%d\n",
                         __func__, static_cast<int>(u), static_cast<int>(l), change_text(inserted),
                         static_cast<int>(retimer));
        }
    }
    if (!inserted) raise_init_fail(retimer);
    return 0;
}

}  // extern "C"
