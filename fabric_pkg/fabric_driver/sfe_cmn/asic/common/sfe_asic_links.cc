// Link transmit control with its link lists, the module-id local mapping, the
// accessibility probe, the SerDes clock detection and the operations whose
// answer is fixed in both families.
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "sdk_link.h"
#include "sdk_mcast.h"
#include "sfe_asic_family.h"

// The driver's diagnostic-shell entry, bound by name in the driver process.
extern "C" int bcm_diag_shell_cmd_exec(int unit, const char *cmd);
// The SDK's PHY controls (sdk_bcm.h).
extern "C" int bcm_port_phy_control_set(int unit, int port, int type, uint32_t value);
extern "C" int bcm_port_phy_control_get(int unit, int port, int type, uint32_t *value);

namespace sfe_asic {
namespace {

constexpr int kTp = kTpLinks;
constexpr int kPhyTxDisable = 97;
constexpr uint32_t kLocalDest = 0x40000000u;
constexpr size_t kListMax = SFE_TX_DISABLED_STR_LEN - 1;
constexpr soc_reg_t kDevRevReg = 13025;
constexpr soc_field_t kDevIdField = 31521;

#ifdef SFE_FAMILY_FE9600
constexpr uint64_t kIdentReg = SOC_REG_ADDR(127, 0x41000);
#else
constexpr uint64_t kIdentReg = SOC_REG_ADDR(70, 0x10224);
constexpr uint32_t kFe3200MaxListLinks = 256;
constexpr uint32_t kFsrdInstances = 12;
constexpr uint32_t kFsrdFirstBlock = 58;
constexpr uint64_t kSrdQuadStatus[3] = {0x5e0, 0x5e4, 0x5e8};
constexpr uint32_t kClockRunning = 0x1000;
#endif

bool expected_identifier(uint32_t id) {
#ifdef SFE_FAMILY_FE9600
    return id == 0x8792;
#else
    return id == 0x8772 || id == 0x8952;
#endif
}

// The links whose bit is set, ascending; the bitmap is cleared.
std::vector<uint32_t> take_links(uint64_t *bitmap) {
    std::vector<uint32_t> links;
    for (uint32_t w = 0; w < SFE_LINK_WORDS; w++) {
        for (uint32_t b = 0; b < 64; b++) {
            if ((bitmap[w] >> b) & 1u) links.push_back(w * 64 + b);
        }
        bitmap[w] = 0;
    }
    return links;
}

// Appends entry with its separator when the whole of it fits: a list cut
// inside an entry would name another link.
void append(std::string *text, const std::string &sep, const std::string &entry) {
    if (text->size() + sep.size() + entry.size() <= kListMax) *text += sep + entry;
}

std::string sfi(uint32_t link) {
    char text[16];
    snprintf(text, sizeof text, "sfi%u", link);
    return text;
}

// The link list of the bitmap in the family's form.
std::string link_list(sfe_device_ctx_t *dev) {
    std::vector<uint32_t> links = take_links(dev->tx_disable_link_bitmap);
    std::string text;
#ifdef SFE_FAMILY_FE3200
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
#else
    size_t first = 0;
    for (size_t i = 1; i <= links.size(); i++) {
        if (i < links.size() && links[i] == links[i - 1] + 1) continue;
        const size_t n = i - first;
        const std::string entry =
            n == 1 ? sfi(links[first]) : sfi(links[first]) + (n == 2 ? "," : "-") + sfi(links[i - 1]);
        append(&text, text.empty() ? "" : ",", entry);
        first = i;
    }
#endif
    return text;
}

uint64_t transmit_command(uint32_t unit, const char *list, int disable) {
    char cmd[SFE_TX_DISABLED_STR_LEN + 64];
    snprintf(cmd, sizeof cmd, "phy %s TXFIR_MISC_CTL1r SDK_TX_DISABLE=%d", list, disable);
    return static_cast<uint64_t>(static_cast<int64_t>(bcm_diag_shell_cmd_exec(static_cast<int>(unit), cmd)));
}

// One guarded SDK call: its result (0 when refused) and the caller's status.
template <class F>
int guarded(uint32_t unit, uint32_t *ctxrc, F &&call) {
    sfe_sdk_ctx_t *ctx = sfe_sdk_ctx_get(unit);
    const int rv = sfe_sdk_thread_check(unit, ctx) == SFE_RC_OK ? call() : 0;
    *ctxrc = __atomic_load_n(&ctx->ctxrc, __ATOMIC_RELAXED);
    return rv;
}

}  // namespace
}  // namespace sfe_asic

using namespace sfe_asic;

extern "C" {

FABRIC_API void SFE_FAM_B(move_link_bitmap_to_sfi_list)(sfe_device_ctx_t *dev) {
    if (dev == nullptr) return;
    const std::string text = link_list(dev);
    memset(dev->tx_disabled_links_str, 0, sizeof dev->tx_disabled_links_str);
    memcpy(dev->tx_disabled_links_str, text.c_str(), text.size());
}

FABRIC_API uint64_t SFE_FAM_C(link_transmit_enable)(uint32_t, uint32_t unit) {
    if (unit >= SFE_MAX_UNITS) return SFE_ERRK_INVALID;
    sfe_device_ctx_t *dev = &kolvane_info_p->device[unit];
    // Last period's links transmit again.
    if (dev->tx_disabled_links_str[0] != '\0') {
        (void)transmit_command(unit, dev->tx_disabled_links_str, 0);
        memset(dev->tx_disabled_links_str, 0, sizeof dev->tx_disabled_links_str);
    }
    SFE_FAM_B(move_link_bitmap_to_sfi_list)(dev);
    if (dev->tx_disabled_links_str[0] == '\0') return 0;
    return transmit_command(unit, dev->tx_disabled_links_str, 1);
}

#ifdef SFE_FAMILY_FE3200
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
#else
FABRIC_API void sfe_fe9600_read_srd_quad_status_reg(uint32_t, uint32_t, uint32_t *) {}
FABRIC_API void sfe_fe9600_detect_serdes_clock(uint32_t, uint32_t *) {}
#endif

FABRIC_API int SFE_FAM_C(fabric_modid_local_mapping_set)(uint32_t unit, uint32_t dest) {
    const int u = static_cast<int>(unit);
    const uint32_t local = dest | kLocalDest;
    uint32_t ctxrc = 0;
#ifdef SFE_FAMILY_FE9600
    int rv = 0;
    // One destination per core of the FAP.
    for (uint32_t core = 0; core < 2; core++) {
        const uint32_t target = 2 * dest + core;
        rv = guarded(unit, &ctxrc, [&] {
            return bcm_fabric_modid_local_mapping_set(u, static_cast<int>(local), static_cast<int>(target));
        });
        if (rv >= 0 && ctxrc == 0) {
            SFE_ASIC_TRC(kTp + 7, "dddd",
                         "asic %d: bcm_fabric_modid_local_mapping_set programs local_dest 0x%x for "
                         "dest_core_%d 0x%x\n\n",
                         u, local, static_cast<int>(core), target);
        } else {
            SFE_ASIC_TRC(kTp + 8, "dddddd",
                         "Error, in bcm_fabric_modid_local_mapping_setfor local_dest 0x%x "
                         "dest_core_%d = %d on asic %d rv=%d, rc = 0x%x \n\n",
                         local, static_cast<int>(core), static_cast<int>(target), u, rv, ctxrc);
        }
    }
    return rv;
#else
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
#endif
}

FABRIC_API uint32_t SFE_FAM_B(is_asic_accessible)(uint32_t unit) {
    uint32_t v = 0;
    // An ASIC whose identification cannot be read is not reachable.
    if (!read32(unit, kIdentReg, &v)) {
        SFE_ASIC_TRC(kTp + 9, "sd", "%s unit:%d identification read failed\n", __func__, static_cast<int>(unit));
        return 0;
    }
    const uint32_t id = soc_reg64_field32_get(static_cast<int>(unit), kDevRevReg, v, kDevIdField);
    if (expected_identifier(id)) return 1;
    SFE_ASIC_TRC(kTp + 10, "sdd", "%s unit:%d val:0x%08x failed\n", __func__, static_cast<int>(unit), id);
    return 0;
}

FABRIC_API void SFE_FAM_B(mcast_rtp_all_reach_asic_monitor)(uint32_t, void *) {}
FABRIC_API uint64_t SFE_FAM_B(rtp_all_reach_vector_work_around)(uint32_t) { return 0; }

}  // extern "C"
