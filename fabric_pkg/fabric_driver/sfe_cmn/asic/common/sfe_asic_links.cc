// Link transmit control with its link lists, the module-id local mapping, the
// accessibility probe, the SerDes clock detection and the operations whose
// answer is fixed in both families.
#include <stdio.h>
#include <string.h>

#include "sdk_link.h"
#include "sdk_mcast.h"
#include "sfe_asic_links.h"

// The driver's diagnostic-shell entry, bound by name in the driver process.
extern "C" int bcm_diag_shell_cmd_exec(int unit, const char *cmd);
// The SDK's PHY controls (sdk_bcm.h).
extern "C" int bcm_port_phy_control_set(int unit, int port, int type, uint32_t value);
extern "C" int bcm_port_phy_control_get(int unit, int port, int type, uint32_t *value);

namespace sfe_asic {
namespace {

constexpr int kTp = kTpLinks;
constexpr soc_reg_t kDevRevReg = 13025;
constexpr soc_field_t kDevIdField = 31521;

bool expected_identifier(uint32_t id) {
    for (uint32_t i = 0; i < kFamily.device_id_count; i++) {
        if (id == kFamily.device_ids[i]) return true;
    }
    return false;
}

uint64_t transmit_command(uint32_t unit, const char *list, int disable) {
    char cmd[SFE_TX_DISABLED_STR_LEN + 64];
    snprintf(cmd, sizeof cmd, "phy %s TXFIR_MISC_CTL1r SDK_TX_DISABLE=%d", list, disable);
    return static_cast<uint64_t>(static_cast<int64_t>(bcm_diag_shell_cmd_exec(static_cast<int>(unit), cmd)));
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
    if (unit >= SFE_MAX_UNITS) return ERRK_INVALID;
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

FABRIC_API uint32_t SFE_FAM_B(is_asic_accessible)(uint32_t unit) {
    uint32_t v = 0;
    // An ASIC whose identification cannot be read is not reachable.
    if (!read32(unit, kFamily.ident_reg, &v)) {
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
