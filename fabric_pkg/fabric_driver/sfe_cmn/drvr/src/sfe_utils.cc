// Unit and link utilities: the identity of a far-end ASIC, link predicates,
// the interrupt framework's unit, time and delays.
#include <errno.h>
#include <time.h>

#include "fabric_quenby_private.h"
#include "platform_ident.h"
#include "sfe_cards.h"
#include "sfe_link_mgmt.h"
#include "sfe_trace.h"

namespace {

constexpr int kTp = SFE_TP_UTILS;

const sfe_device_ctx_t *link_unit(uint32_t unit, uint32_t link) {
    if (unit >= SFE_MAX_UNITS) return nullptr;
    const sfe_device_ctx_t *d = &kolvane_info_p->device[unit];
    return link < d->max_links && link < SFE_MAX_LINKS ? d : nullptr;
}

}  // namespace

extern "C" {

void sfe_conv_fe_id_to_asic_id(uint32_t stage, uint32_t fe_id, uint32_t arg, sfe_asic_id_t *out) {
    if (out == nullptr) return;
    *out = {};
    if (fabric_hal_get_asic_info_from_fe_id(fe_id, arg, &out->rack_num, &out->rack_type, &out->phy_slot_num,
                                            &out->asic_instance) != 0)
        return;
    switch (stage) {
    case 1:
        out->asic_type = 3;
        break;
    case 2:
        out->asic_type = out->rack_type == 1 ? 4 : 2;
        break;
    case 3:
        out->asic_type = 1;
        break;
    default:
        return;
    }
    out->sfe_asic_system_id = fe_id;
}

long sfe_get_fapid(sfe_asic_id_t id, uint32_t *out) {
    const int32_t phy = static_cast<int32_t>(id.phy_slot_num);
    if (fabric_hal_verify_phy_slot_num_lc(phy) != 1) {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 1, "sddd", "%s: slot number invalid, cannot get fapid for R/S/A %d/%d/%d\n",
                    "sfe_get_fapid", id.rack_num, id.phy_slot_num, id.asic_instance);
        return static_cast<long>(ERRK_INVALID);
    }
    const int32_t log = fabric_hal_phy_to_log_lc_slot(phy);
    const int rv = fabric_fapid_hal_get_fapid(id.rack_num, static_cast<uint32_t>(log), id.asic_instance, out, 0);
    if (rv == 0) return 0;
    SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 2, "sdddd",
                "%s: wrong parameter passed. rack_num: %d, slot_num: %d, asic_instance: %d, rv [0x%x]\n",
                "sfe_get_fapid", id.rack_num, log, id.asic_instance, rv);
    return SFE_RC_FAILURE;
}

long sfe_get_local_rack_fapid(sfe_asic_id_t id, uint32_t *out) {
    id.rack_num = 0;
    return sfe_get_fapid(id, out);
}

FABRIC_API uint8_t sfe_is_optical_link(uint32_t unit, uint32_t) {
    if (unit >= SFE_MAX_UNITS) return 0;
    const uint32_t type = kolvane_info_p->device[unit].asic_id.asic_type;
    if (type == 2) return 0;
    if (type == 3 && fabric_hal_is_fap_link()) return 0;
    return 1;
}

uint8_t sfe_is_link_perm_shut(uint32_t unit, uint32_t link) {
    const sfe_device_ctx_t *d = link_unit(unit, link);
    // Each machine's own shut state: TX state 6 waits for a CXP to resume and is no shut.
    return d != nullptr && (d->tx_link[link].link_fsm_state == SFE_TX_ST_PERM_SHUT ||
                            d->rx_link[link].link_fsm_state == SFE_RX_ST_PERM_SHUT);
}

uint8_t sfe_is_link_in_maintenance(uint32_t unit, uint32_t link) {
    const sfe_device_ctx_t *d = link_unit(unit, link);
    return d != nullptr &&
           (d->tx_link[link].admin_state == SFE_LINK_ADMIN_MT || d->rx_link[link].admin_state == SFE_LINK_ADMIN_MT);
}

const char *sfe_stringify_cxp_type_for_link(uint32_t unit, uint32_t link) {
    if (!sfe_is_optical_link(unit, link)) return "no CXP";
    if (link >= SFE_MAX_LINKS) return "invalid CXP";
    const sfe_link_info_t &l = kolvane_info_p->device[unit].rx_link[link].this_link;
    if (l.cxp_type == 1) return "10G CXP";
    if (l.cxp_type != 2) return "invalid CXP";
    return l.cxp_oper_type == 1   ? "23G CXP programmed as 10G"
           : l.cxp_oper_type == 2 ? "23G CXP programmed as 23G"
                                  : "23G CXP programmed as invalid";
}

void sfe_get_unit_from_irqm_info(void *info, uint32_t *unit) {
    if (info == nullptr || unit == nullptr) return;
    // The framework's callback info: its second member is the context registered for the unit,
    // whose first word is the unit number.
    const uint32_t *ctx = static_cast<const uint32_t *>(static_cast<void *const *>(info)[1]);
    if (ctx != nullptr) *unit = *ctx;
}

int msec_delay(int ms) {
    struct timespec left = {ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    while (ms > 0 && nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
    return 0;
}

uint8_t sfe_get_clock_time(struct timespec *out) {
    if (out == nullptr || clock_gettime(CLOCK_REALTIME, out) != 0) {
        SFE_TRC_ERR(SFE_TRC_LINK_FSM, kTp + 0, "", "sfe_get_clock_time failed\n");
        return 0;
    }
    return 1;
}

}  // extern "C"
