// Link predicates, the fabric register overrides and the optics operations.
#include "sfe_hal_fabric.h"

#include <initializer_list>

#include "kolvane_info.h"
#include "sdk_soc.h"
#include "sfe_hal_trace.h"
#include "sfe_pdlib.h"
#include "trevant.h"

namespace {

constexpr uint32_t kBoard27004 = 27004;
constexpr uint32_t kBoard27037 = 27037;
constexpr uint32_t kClassOther = 20;

uint32_t local_board() { return sfe_hal_driver_info_p != nullptr ? sfe_hal_driver_info_p->pd_card_type : 0; }

// Read-modify-write of an 8-byte register: or_bits after clearing clear_bits.
void rmw64(int unit, uint64_t addr, uint64_t clear_bits, uint64_t or_bits) {
    uint64_t v = 0;
    uint8_t len = 8;
    uint64_t rc = sfe_asic_hal_read_register(SFE_ASIC_CLASS_FE3200, static_cast<uint8_t>(unit), addr, &len, &v);
    if (rc != 0) {
        // An unread value must not go back into the ASIC.
        HAL_TRC(108, "dD", "fabric override of unit %d skipped: read of 0x%lx failed\n", unit,
                static_cast<unsigned long>(addr));
        return;
    }
    v = (v & ~clear_bits) | or_bits;
    (void)sfe_asic_hal_write_register(SFE_ASIC_CLASS_FE3200, static_cast<uint8_t>(unit), addr, 8, &v);
}

}  // namespace

extern "C" {

FABRIC_API uint8_t sfe_hal_check_link_stage(uint32_t stage_a, uint32_t stage_b) {
    return stage_a == stage_b || local_board() == kBoard27004 ? 1 : 0;
}

FABRIC_API uint8_t sfe_hal_is_retimer_link(uint32_t unit, uint32_t link) {
    const uint32_t board = local_board();
    if ((board != kBoard27004 && board != kBoard27037) || sfe_hal_driver_info_p == nullptr || unit >= SFE_MAX_UNITS ||
        link >= SFE_MAX_LINKS) {
        return 0;
    }
    const sfe_device_ctx_t &dev = sfe_hal_driver_info_p->device[unit];
    return dev.tx_link[link].cxp_id != SFE_CXP_ID_NONE || dev.rx_link[link].cxp_id != SFE_CXP_ID_NONE ? 1 : 0;
}

FABRIC_API uint8_t sfe_hal_is_fabric_link_shut_supported(void) { return 0; }

FABRIC_API uint32_t sfe_fe9600_init_fabric_overrides(int, uint8_t) { return 0; }

FABRIC_API uint32_t sfe_fe3200_init_fabric_overrides(int unit, uint32_t) {
    rmw64(unit, SOC_REG_ADDR(20, 0x804), 0, 0x8000000ull);
    const uint32_t value = 0x0500F028u;
    for (uint64_t block : {6u, 8u, 9u, 10u}) {
        (void)sfe_asic_hal_write_register(SFE_ASIC_CLASS_FE3200, static_cast<uint8_t>(unit), SOC_REG_ADDR(block, 0x508),
                                          4, &value);
    }
    for (uint64_t block : {2u, 3u, 4u, 5u}) {
        rmw64(unit, SOC_REG_ADDR(block, 0x410), 0x7E00000ull, 0x800000ull);
    }
    return 0;
}

FABRIC_API uint32_t sfe_hal_init_fabric_overrides(uint32_t asic_class, uint32_t unit, uint32_t plane_mode) {
    if (asic_class == SFE_ASIC_CLASS_FE9600) {
        return sfe_fe9600_init_fabric_overrides(static_cast<int>(unit), static_cast<uint8_t>(plane_mode));
    }
    if (asic_class == SFE_ASIC_CLASS_FE3200) {
        return sfe_fe3200_init_fabric_overrides(static_cast<int>(unit), plane_mode);
    }
    return kClassOther;
}

FABRIC_API uint32_t sfe_hal_allocate_cxp_and_cdr_action_cmd_msg(uint8_t, void **, uint32_t *, void **, uint32_t *) {
    return 0;
}
FABRIC_API void sfe_hal_set_cxp_cdr_speed_info_in_mesg(uint32_t, void *, void *, uint32_t *, void *, uint32_t *) {}
FABRIC_API void sfe_hal_pack_and_send_cxp_cdr_action_cmd_msg(void *, uint32_t, void *, uint32_t) {}
FABRIC_API void sfe_hal_free_cxp_cdr_action_cmd_msg(void **, uint32_t *, void **, uint32_t *) {}
FABRIC_API void sfe_hal_reset_global_cxp_lane_mask(void) {}
FABRIC_API void sfe_hal_get_and_send_cxp_lane_mask_from_timer(uint32_t, uint32_t) {}
FABRIC_API void sfe_hal_pack_and_send_cxp_info(uint32_t) {}
FABRIC_API uint32_t sfe_hal_insert_lane_mask_in_cxp_info(uint32_t, uint32_t, uint32_t value) { return value; }
FABRIC_API void sfe_hal_send_cxp_enable_message(void) {}
FABRIC_API void sfe_hal_send_cdr_reset_message(void) {}
FABRIC_API uint32_t sfe_hal_set_cxp_chan_in_request(uint32_t, uint32_t, uint32_t value, void *, uint32_t *) {
    return value;
}
FABRIC_API uint32_t sfe_hal_set_cdr_chan_in_request(uint32_t, uint32_t, uint32_t value, void *, uint32_t *) {
    return value;
}
FABRIC_API uint32_t sfe_hal_gn_lanes_reset_info_get_status(void *) { return 0; }
FABRIC_API void sfe_hal_update_link_status_in_optics_info(uint32_t, uint32_t, uint32_t) {}
FABRIC_API uint32_t sfe_hal_get_num_bundles(uint32_t) { return 0; }
FABRIC_API uint32_t sfe_hal_update_far_end_card_type(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                                     uint32_t far_end_card_type) {
    return far_end_card_type;
}
FABRIC_API void sfe_hal_clear_far_end_card_type(uint32_t) {}
FABRIC_API void sfe_hal_integrate_topo_update(void *) {}

}  // extern "C"
