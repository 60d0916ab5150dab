// The driver facing its neighbours below: the plug-ins' callback record, the
// FE power notifications, an ASIC's isolation state, the stage-mode check
// and the periodic CXP/CDR speed and lane-mask messages to the optics.
#include <stdio.h>

#include "fabric_hal_pci.h"
#include "fabric_quenby_private.h"
#include "fabric_root.h"
#include "sdk_bcm.h"
#include "sdk_shr.h"
#include "sfe_asic.h"
#include "sfe_cards.h"
#include "sfe_hal_fabric.h"
#include "sfe_hal_fgid.h"
#include "sfe_info.h"
#include "sfe_links.h"
#include "sfe_pdlib.h"
#include "sfe_trace.h"
#include "trevant.h"

namespace {

constexpr int kTp = SFE_TP_FE_POWER;
constexpr int kFabricIsolate = 68;
constexpr uint32_t kNone = 0xffffffffu;

// The record's register access has no unit; the platform HAL's does nothing with it.
void io_write(uint32_t value, uint64_t addr) { sfe_hal_iowrite32(0, addr, value); }
uint32_t io_read(uint64_t addr) { return sfe_hal_ioread32(0, addr); }

bool has_cdr(const sfe_link_info_t &end) {
    return end.cdr_slice_num != SFE_CDR_NONE && end.cdr_port_num != SFE_CDR_NONE;
}
// The CDR index of an end, kept within the 64-bit masks.
uint32_t cdr_index(const sfe_link_info_t &end) { return (end.cdr_slice_num * 8 + end.cdr_port_num) % 64; }
bool in_mask(uint64_t mask, uint32_t bit) { return bit < 64 && ((mask >> bit) & 1u); }

// The powered cards of the accepted slots, in slot order, each once (under
// node scope every slot names the one record of the driver's own card).
template <class F>
void for_powered_cards(F &&f) {
    const kolvane_info_t *k = kolvane_info_p;
    const sfe_card_ctx_t *seen[SFE_MAX_SLOTS] = {};
    for (uint32_t slot = 0;
         slot < SFE_MAX_SLOTS && fabric_hal_verify_log_slot_num_fc(static_cast<int32_t>(slot), k->rack_type); slot++) {
        sfe_card_ctx_t *card = sfe_card_of_slot(slot);
        bool again = false;
        for (uint32_t i = 0; i < slot; i++) again = again || seen[i] == card;
        seen[slot] = card;
        if (card != nullptr && card->powered && !again) f(slot, card);
    }
}

uint32_t units_of(const sfe_card_ctx_t *card) {
    return card->num_sfe_asics < sfe_asics_per_slot() ? card->num_sfe_asics : sfe_asics_per_slot();
}

// An optical link's pending speeds into the optics message: the TX end's CXP
// and CDR, the RX end's CDR.
void add_link_speeds(sfe_card_ctx_t *card, sfe_device_ctx_t &dev, uint32_t l) {
    sfe_tx_link_t &tx = dev.tx_link[l];
    const uint32_t tw = sfe_pack_speed_word(card, &tx.this_link, tx.cxp_id, tx.cxp_link_id, 1);
    if (tw != 0xffffffffu) {
        sfe_hal_set_cxp_cdr_speed_info_in_mesg(tw, &tx, p_cxp_action_cmd, &max_cxp_count, p_cdr_action_cmd,
                                               &max_cdr_count);
    }
    sfe_rx_link_t &rx = dev.rx_link[l];
    if (has_cdr(rx.this_link) && in_mask(card->cdr_speed_set_pending_bmp, cdr_index(rx.this_link))) {
        const uint32_t rw = sfe_pack_speed_word(card, &rx.this_link, SFE_CXP_ID_NONE, 0, 0);
        sfe_hal_set_cxp_cdr_speed_info_in_mesg(rw, &rx, p_cxp_action_cmd, &max_cxp_count, p_cdr_action_cmd,
                                               &max_cdr_count);
    }
}

// A powered card's pending speeds, all of them again on a resend.
void add_card_speeds(uint32_t slot, sfe_card_ctx_t *card, uint8_t resend_all) {
    const kolvane_info_t *k = kolvane_info_p;
    if (resend_all) {
        card->cxp_speed_set_pending_bmp = card->cxp_speed_set_all_bmp;
        card->cdr_speed_set_pending_bmp = card->cdr_speed_set_all_bmp;
    }
    if (card->cxp_speed_set_pending_bmp == 0 && card->cdr_speed_set_pending_bmp == 0) return;
    SFE_TRC_INFO(SFE_TRC_FSDB, kTp + 10, "ddDDDD",
                 "MIXEDMODE: %X/FC%d cxp_speed_set_pending_bmp 0x%lx(0x%lx) cdr_speed_set_pending_bmp 0x%lx(0x%lx)\n",
                 static_cast<int>(k->rack_num), static_cast<int>(slot), card->cxp_speed_set_pending_bmp,
                 card->cxp_speed_set_all_bmp, card->cdr_speed_set_pending_bmp, card->cdr_speed_set_all_bmp);
    const uint32_t first = sfe_first_unit_of_slot(slot);
    for (uint32_t unit = first; unit < first + units_of(card) && unit < SFE_MAX_UNITS; unit++) {
        sfe_device_ctx_t &dev = kolvane_info_p->device[unit];
        const uint32_t max = dev.max_links < SFE_MAX_LINKS ? dev.max_links : SFE_MAX_LINKS;
        for (uint32_t l = 0; l < max; l++) {
            if (sfe_is_optical_link(unit, l)) add_link_speeds(card, dev, l);
        }
    }
}

}  // namespace

extern "C" {

FABRIC_API long sfe_asic_ctx_init(int asic_class) {
    sfe_asic_hal_ctx_cbs_t cbs = {};
    cbs.asic_bringup = sfe_tamrel_init;
    cbs.get_fe_id = sfe_hal_get_fe_id;
    cbs.get_unit_from_irqm_info = sfe_get_unit_from_irqm_info;
    cbs.disable_interrupt_if_link_down = sfe_disable_interrupt_if_link_down;
    cbs.update_rx_flap_count = sfe_update_rx_flap_count;
    cbs.sigdet_changed_intr_hdlr = sfe_sigdet_changed_intr_hdlr;
    cbs.iowrite32 = io_write;
    cbs.ioread32 = io_read;
    cbs.use_rtp_intr_for_link_bringup = sfe_use_rtp_intr_for_link_bringup;
    sfe_asic_hal_init_ctx(static_cast<uint32_t>(asic_class), &cbs);
    return static_cast<long>(sfe_asic_hal_dispatch_status());
}

FABRIC_API long sfe_utils_set_fe_oper_state(int, uint32_t board_type, uint32_t bitmap, uint8_t up) {
    const uint32_t max = sfe_hal_max_fe_devices(board_type);
    SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 0, "ssddd",
                 "%s:Powering %s FE devices, bitmap: 0x%x, max_dev: %d, board type: 0x%x\n",
                 "sfe_utils_set_fe_oper_state", up ? "Up" : "Down", bitmap, static_cast<int>(max), board_type);
    uint32_t bits = bitmap;
    for (uint32_t i = 0; i < max && i < SFE_MAX_UNITS && bits != 0; i++, bits >>= 1) {
        if (bits & 1u) {
            kolvane_info_p->device[i].is_fe_powered = up;
        } else {
            SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 1, "sd", "%s: Device %d not powered\n", "sfe_utils_set_fe_oper_state",
                        static_cast<int>(i));
        }
    }
    if (sfe_hal_is_all_fe_devices_powered(kolvane_info_p)) {
        kolvane_info_p->is_fe_powered = 1;
        SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 2, "s", "%s: All FE devices powered\n", "sfe_utils_set_fe_oper_state");
    }
    return 0;
}

FABRIC_API long sfe_utils_report_fe_pwr_failure(int, uint32_t board_type, uint32_t bitmap, int, const char *info) {
    if (bitmap == 0) return 0;
    uint32_t max = sfe_hal_max_fe_devices(board_type);
    if (max > SFE_MAX_UNITS) max = SFE_MAX_UNITS;
    uint32_t first = kNone;
    bool reload = false;
    for (uint32_t i = 0; i < max && i < 32; i++) {
        if (!((bitmap >> i) & 1u)) continue;
        if (first == kNone) first = i;
        sfe_device_ctx_t &dev = kolvane_info_p->device[i];
        if (dev.is_fe_powered) reload = true;
        dev.is_fe_powered = 0;
    }
    char text[256];
    snprintf(text, sizeof text, "FE failure, %s, FE: 0x%x", info != nullptr ? info : "", bitmap);
    SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 3, "sddd",
                "%s: FE power failure, max fe: %d, failed fe bitmap: 0x%x, is reload: %d\n",
                "sfe_utils_report_fe_pwr_failure", static_cast<int>(max), bitmap, reload ? 1 : 0);
    // Failed bits only at or above the board's devices name no unit to report against.
    if (first == kNone) return 0;
    bool alarm = !reload;
    if (reload) {
        if (fabric_path_exists(SFE_FE_STOP_RELOAD_FILE)) {
            SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 4, "s", "%s: FE device failure, avoiding reload for debug",
                        "sfe_utils_report_fe_pwr_failure");
            alarm = true;
        } else {
            const uint32_t rc = sfe_reload_board(first, SFE_RELOAD_REASON_POWER, text);
            if (rc != 0) {
                SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 5, "sd",
                            "%s: Board reload request for DM2 power failure failed, rc: %d\n",
                            "sfe_utils_report_fe_pwr_failure", static_cast<int>(rc));
            }
        }
    }
    if (alarm) {
        const uint32_t rc = sfe_report_alarm(first, SFE_RELOAD_REASON_POWER, text);
        if (rc != 0) {
            SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 6, "sd", "%s: Alarm request for DM2 power failure failed, rc: %d\n",
                        "sfe_utils_report_fe_pwr_failure", static_cast<int>(rc));
        }
    }
    return 0;
}

FABRIC_API uint64_t sfe_get_asic_isolation_state(uint32_t asic_class, uint32_t unit, uint32_t *out) {
    if (out == nullptr || unit >= SFE_MAX_UNITS) return SFE_ERRK_ISOLATION;
    if (sfe_asic_hal_is_s13_mode(asic_class, unit, nullptr)) {
        const uint64_t rc = sfe_asic_hal_get_current_isolate_state(asic_class, unit, out);
        if (rc == 0) return 0;
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 7, "sddD",
                    "%s: Failed to get current isolate state of  S13 ASIC %d with state: %d rc %ld \n",
                    "sfe_get_asic_isolation_state", static_cast<int>(unit), static_cast<int>(sfe_asic_state_get(unit)),
                    rc);
        return SFE_ERRK_ISOLATION;
    }
    int state = 0;
    const sfe_sdk_step_t s =
        sfe_sdk_step(unit, [&] { return bcm_fabric_control_get(static_cast<int>(unit), kFabricIsolate, &state); });
    if (s.ok()) {
        *out = static_cast<uint32_t>(state);
        return 0;
    }
    SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 8, "sddd",
                "%s: Failed to get current isolate state of ASIC %d with error: 0x%x ctxrc 0x%x\n",
                "sfe_get_asic_isolation_state", static_cast<int>(unit), s.rv, s.ctxrc);
    return SFE_ERRK_ISOLATION;
}

FABRIC_API uint8_t sfe_is_asic_mode_in_sync(void) {
    const kolvane_info_t *k = kolvane_info_p;
    if (k->rack_type == 1 || fabric_hal_is_kolvane_node_scope()) return 1;
    uint8_t in_sync = 1;
    for (uint32_t unit = 0; unit < SFE_MAX_UNITS; unit++) {
        const sfe_card_ctx_t *card = SFE_GET_CARD_PTR_FROM_ASIC_UNIT_NUM(unit);
        if (!k->device[unit].is_valid || card == nullptr || card->asic_class != SFE_ASIC_CLASS_FE3200) continue;
        uint8_t multi = 0;
        const bool s13 = sfe_asic_hal_is_s13_mode(card->asic_class, unit, &multi) != 0;
        bool mismatch = false;
        switch (card->plane_mode) {
        case 1:
            mismatch = s13;
            break;
        case 3:
            mismatch = !s13;
            break;
        case 2:
            mismatch = (k->rack_num == 1 && !s13) || (k->rack_num == 0 && (s13 || !multi));
            break;
        default:
            break;
        }
        if (mismatch) {
            SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 9, "ddd",
                         "S/W & H/W asic mode mismatch for asic:%d s13_mode:%d multi_stage:%d\n",
                         static_cast<int>(unit), s13 ? 1 : 0, static_cast<int>(multi));
            in_sync = 0;
        }
    }
    return in_sync;
}

uint32_t sfe_pack_speed_word(const sfe_card_ctx_t *card, const sfe_link_info_t *end, uint32_t cxp_id,
                             uint32_t cxp_link_id, int tx) {
    uint32_t w = 0xffffffffu;
    if (card == nullptr || end == nullptr) return w;
    if (has_cdr(*end) && in_mask(card->cdr_speed_set_pending_bmp, cdr_index(*end))) {
        w = (w & 0x0000ffffu) | ((end->cdr_slice_num * 8 + end->cdr_port_num) & 0xffu) << 24 |
            (end->cdr_tx_lane & 0xfu) << 20 | (end->cdr_rx_lane & 0xfu) << 16;
    }
    if (tx && cxp_id != SFE_CXP_ID_NONE && in_mask(card->cxp_speed_set_pending_bmp, cxp_id)) {
        w = (w & 0xffff00f0u) | (cxp_id & 0xffu) << 8 | (cxp_link_id & 0xfu);
    }
    return w;
}

long sfe_links_send_cxp_cdr_speed_info(uint8_t resend_all) {
    bool any = false;
    for_powered_cards([&](uint32_t, sfe_card_ctx_t *card) {
        any = any || resend_all || card->cxp_speed_set_pending_bmp != 0 || card->cdr_speed_set_pending_bmp != 0;
    });
    if (!any) return 0;
    (void)sfe_hal_allocate_cxp_and_cdr_action_cmd_msg(resend_all, &p_cxp_action_cmd, &max_cxp_count, &p_cdr_action_cmd,
                                                      &max_cdr_count);
    for_powered_cards([&](uint32_t slot, sfe_card_ctx_t *card) { add_card_speeds(slot, card, resend_all); });
    sfe_hal_pack_and_send_cxp_cdr_action_cmd_msg(p_cxp_action_cmd, max_cxp_count, p_cdr_action_cmd, max_cdr_count);
    sfe_hal_free_cxp_cdr_action_cmd_msg(&p_cxp_action_cmd, &max_cxp_count, &p_cdr_action_cmd, &max_cdr_count);
    return 0;
}

long sfe_links_send_cxp_lane_mask_info(uint8_t resend_all) {
    sfe_hal_reset_global_cxp_lane_mask();
    for_powered_cards([&](uint32_t slot, sfe_card_ctx_t *card) {
        const uint32_t first = sfe_first_unit_of_slot(slot);
        for (uint32_t unit = first; unit < first + units_of(card) && unit < SFE_MAX_UNITS; unit++) {
            sfe_device_ctx_t &dev = kolvane_info_p->device[unit];
            sfe_hal_reset_global_cxp_lane_mask();
            for (uint32_t id = 0; id < SFE_MAX_CXP; id++) {
                if (resend_all) dev.cxp_lane_mask[id] = dev.cxp_lane_mask_learned[id];
                if (dev.cxp_lane_mask[id] != 0) sfe_hal_get_and_send_cxp_lane_mask_from_timer(unit, id);
            }
            sfe_hal_pack_and_send_cxp_info(unit);
        }
    });
    return 0;
}

FABRIC_API uint8_t is_sfe_fabric_optic_link_cxp_speed_sent_to_cxp_driver(uint32_t unit, uint32_t link) {
    if (unit >= SFE_MAX_UNITS || link >= SFE_MAX_LINKS || !sfe_is_optical_link(unit, link)) return 0;
    const sfe_card_ctx_t *card = SFE_GET_CARD_PTR_FROM_ASIC_UNIT_NUM(unit);
    const uint32_t id = kolvane_info_p->device[unit].tx_link[link].cxp_id;
    if (card == nullptr || id == SFE_CXP_ID_NONE || !in_mask(card->cxp_speed_set_all_bmp, id)) return 0;
    return !in_mask(card->cxp_speed_set_pending_bmp, id);
}

FABRIC_API uint8_t is_sfe_fabric_optic_link_cdr_speed_sent_to_cdr_driver(uint32_t unit, uint32_t link) {
    if (unit >= SFE_MAX_UNITS || link >= SFE_MAX_LINKS || !sfe_is_optical_link(unit, link)) return 0;
    const sfe_card_ctx_t *card = SFE_GET_CARD_PTR_FROM_ASIC_UNIT_NUM(unit);
    if (card == nullptr) return 0;
    const sfe_link_info_t &tx = kolvane_info_p->device[unit].tx_link[link].this_link;
    const sfe_link_info_t &rx = kolvane_info_p->device[unit].rx_link[link].this_link;
    if (has_cdr(tx) && in_mask(card->cdr_speed_set_pending_bmp, cdr_index(tx))) return 0;
    if (!in_mask(card->cdr_speed_set_all_bmp, cdr_index(tx))) return 0;
    if (!has_cdr(rx) || !in_mask(card->cdr_speed_set_pending_bmp, cdr_index(rx))) {
        return in_mask(card->cdr_speed_set_all_bmp, cdr_index(rx));
    }
    return 0;
}

}  // extern "C"
