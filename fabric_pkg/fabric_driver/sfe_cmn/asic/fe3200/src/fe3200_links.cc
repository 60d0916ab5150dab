// fe3200: its form of a link list, its module-id local mapping, link transmit control and the SerDes clock detection.
#include <stdio.h>
#include <string.h>

#include "sdk_link.h"
#include "sdk_mcast.h"
#include "sfe_asic_links.h"

// The SDK's PHY controls (sdk_bcm.h).
extern "C" int bcm_port_phy_control_set(int unit, int port, int type, uint32_t value);
extern "C" int bcm_port_phy_control_get(int unit, int port, int type, uint32_t *value);

namespace sfe_asic {
namespace {

constexpr int kTp = kTpLinks;
constexpr uint32_t kLocalDest = 0x40000000u;
constexpr int kPhyTxDisable = 97;
constexpr uint32_t kFe3200MaxListLinks = 256;
constexpr uint32_t kFsrdInstances = 12;
constexpr uint32_t kFsrdFirstBlock = 58;
constexpr uint64_t kSrdQuadStatus[3] = {0x5e0, 0x5e4, 0x5e8};
constexpr uint32_t kClockRunning = 0x1000;

}  // namespace

std::string link_list(sfe_device_ctx_t *dev) {
    std::vector<uint32_t> links = take_links(dev->tx_disable_link_bitmap);
    std::string text;
    if (links.size() > kFe3200MaxListLinks) links.resize(kFe3200MaxListLinks);
    if (links.empty()) return text;
    if (links.size() == 1) {
        text = sfi(links[0]);
        SFE_ASIC_TRC(kTp + 0, "ds", "sfe_tamrel_move_link_bitmap_to_sfi_list (unit %d): 1 %s\n\n",
                     static_cast<int>(dev->unit), text.c_str());
        return text;
    }
    size_t first = 0;
    for (size_t i = 1; i <= links.size(); i++) {
        if (i < links.size() && links[i] == links[i - 1] + 1) continue;
        const std::string entry = i - 1 == first ? sfi(links[first]) : sfi(links[first]) + "-" + sfi(links[i - 1]);
        append(&text, text.empty() ? "" : ",", entry);
        first = i;
    }
    SFE_ASIC_TRC(kTp + 1, "dds", "sfe_tamrel_move_link_bitmap_to_sfi_list (unit %d): %d %s\n\n",
                 static_cast<int>(dev->unit), static_cast<int>(links.size()), text.c_str());
    return text;
}

}  // namespace sfe_asic

using namespace sfe_asic;

extern "C" {

FABRIC_API int sfe_fe3200_hal_link_transmit_set(uint32_t, uint32_t unit, uint32_t link, uint32_t enable) {
    uint32_t ctxrc = 0;
    // The control disables transmit.
    const int rv = guarded(unit, &ctxrc, [&] {
        return bcm_port_phy_control_set(static_cast<int>(unit), static_cast<int>(link), kPhyTxDisable,
                                        enable != 0 ? 0 : 1);
    });
    if (rv < 0 || ctxrc != 0) {
        SFE_ASIC_TRC(kTp + 2, "sddd", "%s unit:%d link:%d enable: %d Failed setting transmit bit\n",
                     "sfe_fe3200_hal_link_transmit_set", static_cast<int>(unit), static_cast<int>(link),
                     static_cast<int>(enable));
    }
    return rv;
}

FABRIC_API int sfe_fe3200_hal_link_transmit_get(uint32_t, uint32_t unit, uint32_t link, uint32_t *value) {
    if (value == nullptr) return -4;  // SDK_E_PARAM
    uint32_t ctxrc = 0;
    const int rv = guarded(unit, &ctxrc, [&] {
        return bcm_port_phy_control_get(static_cast<int>(unit), static_cast<int>(link), kPhyTxDisable, value);
    });
    if (rv < 0 || ctxrc != 0) {
        SFE_ASIC_TRC(kTp + 3, "sddd", "%s unit:%d link:%d enable: %d Failed getting link transmit bit\n",
                     "sfe_fe3200_hal_link_transmit_get", static_cast<int>(unit), static_cast<int>(link),
                     static_cast<int>(*value));
    }
    return rv;
}

// The DCH interrupt enables (fe3200_intr.cc).
FABRIC_API uint64_t sfe_fe3200_enable_disable_dch_interrupts(uint32_t unit, uint8_t enable);

FABRIC_API uint64_t sfe_fe3200_hal_enable_disable_dch_interrupts(uint32_t, uint32_t unit, uint8_t enable) {
    return sfe_fe3200_enable_disable_dch_interrupts(unit, enable);
}

FABRIC_API void sfe_fe3200_read_srd_quad_status_reg(uint32_t unit, uint32_t instance, uint32_t *words) {
    if (instance >= kFsrdInstances) {
        SFE_ASIC_TRC(kTp + 4, "sd", "Func %s: block_instance %d is Invalid \n", "sfe_fe3200_read_srd_quad_status_reg",
                     static_cast<int>(instance));
        return;
    }
    if (unit >= SFE_MAX_UNITS) {
        SFE_ASIC_TRC(kTp + 5, "sd", "Func %s: ASIC %d is Invalid \n", "sfe_fe3200_read_srd_quad_status_reg",
                     static_cast<int>(unit));
        return;
    }
    if (words == nullptr) return;
    for (uint32_t i = 0; i < 3; i++) {
        uint32_t v = 0;
        if (read32(unit, SOC_REG_ADDR(kFsrdFirstBlock + instance, kSrdQuadStatus[i]), &v)) words[i] = v;
    }
}

FABRIC_API void sfe_fe3200_detect_serdes_clock(uint32_t unit, uint32_t *flags) {
    if (flags == nullptr) return;
    static const char *const kGroupText[4] = {"(Falcon Quad 0-8)", "(Falcon Quad 9-17)", "(Falcon Quad 18-26)",
                                              "(Falcon Quad 27-35)"};
    for (uint32_t g = 0; g < 4; g++) {
        uint32_t w[9] = {};
        for (uint32_t i = 0; i < 3; i++) sfe_fe3200_read_srd_quad_status_reg(unit, g * 3 + i, &w[i * 3]);
        // Groups 2 and 3 report their ninth quad on its own.
        const uint32_t firsts = g < 2 ? 9 : 8;
        bool stopped = true;
        for (uint32_t i = 0; i < firsts; i++) stopped = stopped && (w[i] & kClockRunning) == 0;
        if (stopped) {
            SFE_ASIC_TRC(kTp + 6, "sdsddddddddd",
                         "%s: ASIC %d Srd Quad Status Reg %s: [0x%x 0x%x 0x%x  0x%x 0x%x 0x%x  0x%x 0x%x 0x%x]\n",
                         "sfe_fe3200_detect_serdes_clock", static_cast<int>(unit), kGroupText[g], w[0], w[1], w[2],
                         w[3], w[4], w[5], w[6], w[7], w[8]);
            *flags |= 1u << g;
        }
        if (g >= 2 && (w[8] & kClockRunning) == 0) *flags |= g == 2 ? 0x10u : 0x20u;
    }
}
FABRIC_API int sfe_fe3200_hal_fabric_modid_local_mapping_set(uint32_t unit, uint32_t dest) {
    const int u = static_cast<int>(unit);
    const uint32_t local = dest | kLocalDest;
    uint32_t ctxrc = 0;
    const int rv = guarded(unit, &ctxrc, [&] {
        return bcm_fabric_modid_local_mapping_set(u, static_cast<int>(local), static_cast<int>(dest));
    });
    if (rv >= 0 && ctxrc == 0) {
        SFE_ASIC_TRC(kTp + 7, "ddd",
                     "asic %d: bcm_fabric_modid_local_mapping_set programs local_dest 0x%x for dest %d\n", u, local,
                     static_cast<int>(dest));
    } else {
        SFE_ASIC_TRC(kTp + 8, "ddddd",
                     "Error, in bcm_fabric_modid_local_mapping_setfor local_dest 0x%x dest = %d on "
                     "asic %d rv=%d, rc = 0x%x \n",
                     local, static_cast<int>(dest), u, rv, ctxrc);
    }
    return rv;
}

}  // extern "C"
