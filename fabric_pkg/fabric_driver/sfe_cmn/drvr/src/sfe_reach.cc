// Reachability masks: the links over which every destination is reached, and
// the links that reach one destination module, for the rack server's report.
#include <string.h>

#include "sdk_bcm.h"
#include "sdk_fabric.h"
#include "sdk_soc.h"
#include "sfe_link_mgmt.h"
#include "sfe_trace.h"

namespace {

constexpr int kAsicIsolation = 68;
constexpr uint32_t kAllReachable = SOC_REG_RTP_ALL_REACHABLE;
constexpr uint32_t kSimLinks = 256;

// 64-bit words of the per-destination bitmap the unit's links fill.
uint32_t bitmap_words(const sfe_device_ctx_t &dev) {
    const uint32_t words = dev.max_links / 64 + 1;
    return words < SFE_LINK_WORDS ? words : SFE_LINK_WORDS;
}

void set_bit(uint64_t *bitmap, uint32_t link) { bitmap[link / 64] |= 1ull << (link % 64); }

// The links the SDK says reach modid; a recheck is asked for when one of them is not up.
int hw_reach(uint32_t unit, uint32_t modid, const sfe_device_ctx_t &dev, uint64_t *bitmap, uint8_t *recheck) {
    int links[SFE_MAX_LINKS] = {};
    int count = 0;
    const int max = static_cast<int>(dev.max_links < SFE_MAX_LINKS ? dev.max_links : SFE_MAX_LINKS);
    const sfe_sdk_step_t s = sfe_sdk_step(unit, [&] {
        return bcm_fabric_reachability_status_get(static_cast<int>(unit), static_cast<int>(modid), max, links, &count);
    });
    if (!s.ok()) return SFE_RC_FAILURE;
    for (int i = 0; i < count && i < max; i++) {
        // A link number the unit does not have is not ours to mark.
        if (links[i] < 0 || links[i] >= max) continue;
        const uint32_t l = static_cast<uint32_t>(links[i]);
        set_bit(bitmap, l);
        if (dev.rx_link[l].oper_state != SFE_LINK_OPER_UP && recheck != nullptr) *recheck = 1;
    }
    return 0;
}

}  // namespace

extern "C" {

FABRIC_API void sfe_sdk_get_all_reachability_mask(uint32_t unit, uint64_t mask[SFE_LINK_WORDS], uint32_t) {
    if (mask == nullptr) return;
    memset(mask, 0, sizeof(uint64_t) * SFE_LINK_WORDS);
    if (unit >= SFE_MAX_UNITS) {
        SFE_TRC_ERR(SFE_TRC_MAIN, SFE_TP_REACH + 0, "sd", "%s: invalid unit %d\n", __func__, static_cast<int>(unit));
        return;
    }
    soc_reg_above_64_val_t reg = {};
    const sfe_sdk_step_t s = sfe_sdk_step(unit, [&] {
        return soc_reg_above_64_get(static_cast<int>(unit), static_cast<soc_reg_t>(kAllReachable), REG_PORT_ANY, 0,
                                    reg);
    });
    if (!s.ok()) {
        // The mask stays empty; the trace tells it from a unit without reach.
        SFE_TRC_ERR(SFE_TRC_MAIN, SFE_TP_REACH + 1, "sddd",
                    "%s: reach register read of unit %d failed rv %d ctxrc 0x%x\n", __func__, static_cast<int>(unit),
                    s.rv, s.ctxrc);
        memset(reg, 0, sizeof reg);
    }
    mask[0] = static_cast<uint64_t>(reg[1]) << 32 | reg[0];
    mask[1] = static_cast<uint64_t>(reg[3]) << 32 | reg[2];
    if (kolvane_info_p->device[unit].max_links > 128) mask[2] = static_cast<uint64_t>(reg[5]) << 32 | reg[4];
}

FABRIC_API int sfe_sdk_get_reachability_mask(uint32_t unit, uint32_t modid, uint64_t bitmap[SFE_LINK_WORDS],
                                             uint8_t *recheck, uint32_t) {
    if (unit >= SFE_MAX_UNITS || bitmap == nullptr) {
        SFE_TRC_ERR(SFE_TRC_MAIN, SFE_TP_REACH + 2, "sd", "%s: invalid unit %d or no bitmap\n", __func__,
                    static_cast<int>(unit));
        return SFE_RC_FAILURE;
    }
    const sfe_device_ctx_t &dev = kolvane_info_p->device[unit];
    int isolated = 0;
    const sfe_sdk_step_t iso =
        sfe_sdk_step(unit, [&] { return bcm_fabric_control_get(static_cast<int>(unit), kAsicIsolation, &isolated); });
    if (!iso.ok()) {
        SFE_TRC_ERR(SFE_TRC_MAIN, SFE_TP_REACH + 3, "sddd",
                    "%s: Failed to get current isolate state of ASIC %d with error: 0x%x ctxrc 0x%x\n", __func__,
                    static_cast<int>(unit), iso.rv, iso.ctxrc);
        return SFE_RC_FAILURE;
    }
    memset(bitmap, 0, sizeof(uint64_t) * bitmap_words(dev));
    if (kolvane_info_p->is_hw_env) {
        // An isolated unit, or one whose plane is administratively down, reaches nothing.
        if (isolated != 0 || dev.is_plane_up != 0) return 0;
        return hw_reach(unit, modid, dev, bitmap, recheck);
    }
    // The simulation platform: every admin-up link reaches every destination.
    if (dev.is_plane_up == 0) {
        for (uint32_t l = 0; l < kSimLinks; l++) {
            if (dev.rx_link[l].admin_state == SFE_LINK_ADMIN_UP) set_bit(bitmap, l);
        }
    }
    return 0;
}

}  // extern "C"
