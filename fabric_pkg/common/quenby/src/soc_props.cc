// SDK chip properties of the fabric boards: the board lists, the card-wide
// pair set once per process and the per-unit reference clock selector.
#include <cstdio>
#include <iterator>
#include <mutex>

#include "fabric_quenby_private.h"
#include "fabric_quenby_soc.h"
#include "sal_config.h"

namespace {

struct PropList {
    const sfe_soc_prop_config_t *pairs;
    size_t count;
};

template <size_t N>
constexpr PropList list_of(const sfe_soc_prop_config_t (&pairs)[N]) {
    return {pairs, N};
}

PropList board_list(uint32_t pd_card_type) {
    switch (pd_card_type) {
    case QUENBY_PD_FC_U4:
        return list_of(sfe_quenby_u4_soc_prop_config_list);
    case QUENBY_PD_FC_U8:
        return list_of(sfe_quenby_u8_soc_prop_config_list);
    case QUENBY_PD_FC_U16:
        return list_of(sfe_quenby_u16_soc_prop_config_list);
    case QUENBY_PD_FC_A16:
        return list_of(sfe_quenby_a16_soc_prop_config_list);
    case QUENBY_PD_FC_A8:
        return list_of(sfe_quenby_a8_soc_prop_config_list);
    case QUENBY_PD_FC_A4:
        return list_of(sfe_quenby_a4_soc_prop_config_list);
    default:
        return {nullptr, 0};
    }
}

// The last non-zero result of the calls, else 0.
int32_t apply(PropList list) {
    int32_t rc = 0;
    for (size_t i = 0; i < list.count; i++) {
        int r = sal_config_set(list.pairs[i].name, list.pairs[i].value);
        if (r != 0) rc = r;
    }
    return rc;
}

// Card insertion runs on the driver's main thread, but nothing stops two
// threads from asking; the lock keeps "once" exact.
std::mutex card_props_mutex;
bool card_props_done = false;

constexpr uint64_t kA8ClockBit = 1ull << 3;
constexpr uint64_t kA16ClockBit = 1ull << 9;

}  // namespace

extern "C" {

FABRIC_API void fabric_hal_soc_config_set(uint32_t pd_card_type) { apply(board_list(pd_card_type)); }

FABRIC_API int32_t sfe_hal_set_card_soc_properties(uint32_t pd_card_type) {
    std::lock_guard<std::mutex> lock(card_props_mutex);
    if (card_props_done) return 0;
    int32_t rc;
    switch (pd_card_type) {
    case QUENBY_PD_FC_U8:
    case QUENBY_PD_FC_U16:
        rc = apply(list_of(sfe_link_s123_soc_prop_config_list));
        break;
    case QUENBY_PD_FC_A16:
    case QUENBY_PD_FC_A8:
    case QUENBY_PD_FC_A4:
        rc = 0;
        break;
    default:
        return 1;
    }
    card_props_done = true;
    return rc;
}

FABRIC_API int32_t sfe_hal_set_unit_soc_properties(int32_t unit, uint32_t, uint32_t pd_card_type, uint32_t,
                                                   uint64_t hw_change_bits, uint32_t) {
    const char *clock;
    switch (pd_card_type) {
    case QUENBY_PD_FC_A8:
        clock = (hw_change_bits & kA8ClockBit) ? "1" : "3";
        break;
    case QUENBY_PD_FC_A4:
        clock = "1";
        break;
    case QUENBY_PD_FC_A16:
        clock = (hw_change_bits & kA16ClockBit) ? "3" : "1";
        break;
    default:
        return 0;
    }
    char name[48];
    std::snprintf(name, sizeof name, "serdes_fabric_clk_freq_in.%d", unit);
    return sal_config_set(name, clock);
}

}  // extern "C"
