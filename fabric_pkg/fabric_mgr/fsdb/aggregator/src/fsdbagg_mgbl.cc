// The aggregator's management frame: what its callpoint handlers share (the
// plane of a key path, card kinds, slot numbering, bundle-port counts).
#define FSDBAGG_TP_BASE 900
#include <stdio.h>
#include <string.h>

#include "fabric_vardis.h"
#include "fsdbagg_internal.h"

namespace {

// The card types that carry bundle ports, with a fixed count or none (0).
struct BportCard {
    uint32_t type, ports;
};
constexpr BportCard kBportCards[] = {{4, 0}, {5, 0}, {26, 13}, {27, 48}};

}  // namespace

int get_plane_idx(const vardis_hkeypath_t *kp) {
    if (kp == nullptr) return -1;
    const int len = kp->len < VARDIS_MAXDEPTH ? kp->len : VARDIS_MAXDEPTH;
    for (int i = 1; i < len; i++) {
        const vardis_value_t &tag = kp->v[i][0];
        const vardis_value_t &key = kp->v[i - 1][0];
        if (tag.type != C_XMLTAG || tag.val.xmltag.tag != FSDBAGG_MGBL_TAG_PLANE) continue;
        if (key.type == C_INT32) return key.val.i32;
        if (key.type != C_BUF) continue;
        const char *text = key.val.buf.ptr != nullptr ? reinterpret_cast<const char *>(key.val.buf.ptr) : "";
        if (strcmp(text, "all") == 0) return static_cast<int>(fabric_hal_max_num_fcs_per_lcc()) + 1;
        int plane = -1;
        return sscanf(text, "%d", &plane) == 1 ? plane : -1;
    }
    return -1;
}

bool fsdbagg_mgbl_is_fabric_card(uint32_t card_type) {
    return card_type == 3 || card_type == 4 || card_type == 5 || card_type == 27;
}

uint32_t fsdbagg_mgbl_bport_count(uint32_t card_type) {
    for (const BportCard &c : kBportCards) {
        if (c.type != card_type) continue;
        if (c.ports != 0) return c.ports;
        return card_type == 4 ? fabric_hal_get_max_lcc_fc_cxps() : fabric_hal_get_max_fcc_fc_cxps();
    }
    return 0;
}

uint32_t fsdbagg_mgbl_log_slot(uint32_t rack_type, uint32_t card_type, uint32_t phy_slot) {
    if (rack_type == FSDB_RACK_KIND_FCC) return static_cast<uint32_t>(fabric_hal_phy_to_log_fc_slot(phy_slot, 1));
    if (card_type == 26) return static_cast<uint32_t>(fabric_hal_phy_to_log_lc_slot(phy_slot));
    return static_cast<uint32_t>(fabric_hal_phy_to_log_fc_slot(phy_slot, 0));
}

uint32_t fsdbagg_mgbl_phy_slot(uint8_t rack_kind, uint8_t slot_kind, uint32_t log_slot) {
    if (rack_kind == FAB_MGBL_RACK_KIND_FCC) return static_cast<uint32_t>(fabric_hal_log_to_phy_fc_slot(log_slot, 1));
    if (slot_kind == FAB_MGBL_SLOT_KIND_LC) return static_cast<uint32_t>(fabric_hal_log_to_phy_lc_slot(log_slot));
    return static_cast<uint32_t>(fabric_hal_log_to_phy_fc_slot(log_slot, 0));
}
