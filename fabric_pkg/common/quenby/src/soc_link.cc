// Link answers that need no coefficient table: encoding, default speed,
// dynamic port configuration of the fe9600 boards and the extra links some
// boards add to a destination's link list.
#include <iterator>

#include "fabric_quenby_private.h"
#include "fabric_quenby_soc.h"

// The driver's platform HAL sets the SDK port resource. It is only in the
// driver process; elsewhere the reference stays null.
extern "C" __attribute__((weak, visibility("default"))) uint8_t sfe_hal_port_property_set(int32_t unit, int32_t link,
                                                                                          uint32_t speed,
                                                                                          uint8_t enable_anlt);

namespace {

// The line-card row of a far-end type, or null.
const fabric_hal_card_info_table *line_card_row(uint32_t pd_card_type) {
    const fabric_hal_card_info_table *row = nullptr;
    if (fabric_hal_get_card_info(FABRIC_CARD_KIND_LC, pd_card_type, 0, 0, &row) != 0) return nullptr;
    return row;
}

// 27004: the link added for a destination reached by one link, by stage.
constexpr int32_t kU16ExtraLink[] = {0, 0, 6, 6, 32, 72};
// 27037: the link added towards a class 7 line card, by far-end slot.
constexpr int32_t kA16ExtraLink[] = {173, 185, 128, 120, 105, 96, 52, 64, 76, 89, 32, 24, 8, 1, 152, 164};
static_assert(std::size(kA16ExtraLink) == FABRIC_NUM_LC_SLOTS);

constexpr uint32_t kA16ExtraLinkStage = 2;

}  // namespace

extern "C" {

FABRIC_API const char *sfe_hal_get_default_link_speed(void) { return "25000"; }

FABRIC_API int32_t fabric_hal_get_encoding(void) { return 2; }

FABRIC_API int32_t fabric_hal_is_default_link_speed(uint32_t, uint8_t *is_default) {
    if (is_default != nullptr) *is_default = 1;
    return 0;
}

FABRIC_API int32_t fabric_hal_get_max_fap_links_per_fe(uint32_t pd_card_type) {
    return (pd_card_type == QUENBY_PD_FC_U16 || pd_card_type == QUENBY_PD_FC_A16) ? 1 : 3;
}

FABRIC_API int32_t sfe_hal_dynamic_port_cfg(uint32_t pd_card_type, int32_t unit, int32_t link,
                                            uint32_t far_end_pd_card_type, uint8_t enable_anlt) {
    if (!sfe_soc_is_fe9600_board(pd_card_type)) return 1;
    const fabric_hal_card_info_table *row = line_card_row(far_end_pd_card_type);
    if (row == nullptr || sfe_hal_port_property_set == nullptr) return 0;
    uint32_t speed = row->sfe_asic_class == FABRIC_ASIC_CLASS_LC_8 ? FABRIC_LINK_SPEED_53G : FABRIC_LINK_SPEED_25G;
    return sfe_hal_port_property_set(unit, link, speed, enable_anlt);
}

FABRIC_API void sfe_hal_modify_link_array(uint32_t pd_card_type, int32_t far_end_slot, uint32_t stage, int32_t *mode,
                                          int32_t *record) {
    if (mode == nullptr || record == nullptr) return;
    if (pd_card_type == QUENBY_PD_FC_U16) {
        if (*mode == 1 && stage < std::size(kU16ExtraLink)) {
            *mode = 2;
            record[1] = kU16ExtraLink[stage];
        }
    } else if (pd_card_type == QUENBY_PD_FC_A16 && stage == kA16ExtraLinkStage && *mode == 2 && far_end_slot >= 0 &&
               far_end_slot < FABRIC_NUM_LC_SLOTS) {
        const fabric_hal_card_info_table *row = line_card_row(sfe_hal_get_far_end_lc_type(far_end_slot));
        if (row != nullptr && row->sfe_asic_class == FABRIC_ASIC_CLASS_LC_7) {
            *mode = 3;
            record[2] = kA16ExtraLink[far_end_slot];
        }
    }
}

}  // extern "C"
