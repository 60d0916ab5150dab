// The aggregator's link to the fault manager: its registration and the
// plane, fabric redundancy and bundle connection mismatch alarms.
#define FSDBAGG_TP_BASE 600
#include <stdio.h>
#include <string.h>

#include "fm_lib.h"
#include "fsdbagg_internal.h"
#include "nodeid.h"

extern "C" {
FABRIC_API uint32_t subsystem_id = 6;
FABRIC_API char my_location[32];
}

namespace {

constexpr const char *kComponent = "fsdbagg";
constexpr uint32_t kPlaneCode = 53;
constexpr uint32_t kMismatchCode = 65;
constexpr uint32_t kRedundancyTag = 12;
constexpr uint32_t kOtherTag = 11;

fm_lib_hdl_t fsdbagg_fm_hdl;
bool g_tried;     // the registration runs once
bool g_complete;  // every step of it succeeded

int nothing_to_do(void *) { return 0; }

// The text twice, the flag list {0, 1}.
void describe(fm_fault_data_t &d, const char *text) {
    d.text_count = 2;
    snprintf(d.text[0], sizeof d.text[0], "%s", text);
    memcpy(d.text[1], d.text[0], sizeof d.text[1]);
    d.flag_count = 2;
    d.flags[0] = 0;
    d.flags[1] = 1;
}

}  // namespace

int fsdbagg_fm_plane_alarms_asked(void) { return fsdbagg_hal_fm_plane_alarm_enabled(); }

bool fsdbagg_fm_registered(void) { return g_complete; }

void fsdbagg_fm_reset(void) {
    fsdbagg_fm_hdl = nullptr;
    g_tried = false;
    g_complete = false;
    memset(my_location, 0, sizeof my_location);
}

uint64_t fsdbagg_fm_init(loopa_t *loop) {
    if (g_tried) return 0;
    g_tried = true;
    uint64_t rc = fm_lib_init(kComponent);
    if (rc != 0) {
        FSDBAGG_TRACE(FSDBAGG_PLANE_ERR, "", "fm_lib_init fail");
        return rc;
    }
    fm_lib_init_info_t info;
    fm_lib_init_info_init(&info);
    info.loop = loop;
    snprintf(info.component, sizeof info.component, "%s", kComponent);
    info.resync_cb = nothing_to_do;
    info.role_cb = nothing_to_do;
    const char *file = fabric_hal_use_alt_fm_xml() ? "fsdbagg_fm_quenby.xml" : "fsdbagg_fm.xml";
    fm_lib_hdl_t h = nullptr;
    if ((rc = fm_lib_register(&info, file, &h)) != 0) {
        FSDBAGG_TRACE(FSDBAGG_PLANE_ERR, "D", "fm_lib_register failed, err = 0x%lx", rc);
        return rc;
    }
    fsdbagg_fm_hdl = h;
    const fsdb_router_db &r = fsdbagg_router_info_db;
    if (r.nodeid == nullptr ||
        nodeid_to_str_external(*static_cast<const nodeid_t *>(r.nodeid), my_location, sizeof my_location) != 0)
        FSDBAGG_TRACE(FSDBAGG_PLANE_ERR, "s", "%s: node id has no text", __func__);
    if ((rc = fm_lib_set_my_location(h, my_location)) != 0) {
        FSDBAGG_TRACE(FSDBAGG_PLANE_ERR, "D", "fm_lib_set_my_location Fail err = 0x%lx", rc);
        return rc;
    }
    fm_lib_local_vm_ip_update(h, r.ip_address);
    if ((rc = fm_lib_set_owner_comp_ha_role(h, 1)) != 0) {
        FSDBAGG_TRACE(FSDBAGG_PLANE_ERR, "D", "failed to set active role err = 0x%lx", rc);
        return rc;
    }
    if ((rc = fm_lib_registerations_complete(h, kComponent)) != 0) {
        FSDBAGG_TRACE(FSDBAGG_PLANE_ERR, "D", "fm_lib_registerations_complete failed,err=0x%lx", rc);
        return rc;
    }
    if ((rc = fm_lib_fault_report_resync(h, FM_RESYNC_START)) != 0) {
        FSDBAGG_TRACE(FSDBAGG_PLANE_ERR, "D", "fm_lib_fault_report_resync start fail, rc:%lx", rc);
        return rc;
    }
    if ((rc = fm_lib_fault_report_resync(h, FM_RESYNC_END)) != 0) {
        FSDBAGG_TRACE(FSDBAGG_PLANE_ERR, "D", "fm_lib_fault_report_resync end fail, rc:%lx", rc);
        return rc;
    }
    g_complete = true;
    return 0;
}

uint32_t fsdbagg_get_fault_tag(uint32_t plane) {
    if (plane <= 9) return plane + 1;
    FSDBAGG_TRACE(FSDBAGG_PLANE_ERR, "sd", "%s: Fail. Plane Id - %d", __func__, plane);
    return kOtherTag;
}

uint32_t fsdbagg_mismatch_fault_tag(uint32_t rack, uint32_t bport) {
    if (rack <= 47) return 14 + 13 * rack + bport;
    if (rack >= 240 && rack <= 252) return 638 + 48 * (rack - 240) + bport;
    return kOtherTag;
}

uint64_t fabric_set_or_clear_plane_state_alarm(uint32_t plane, uint32_t plane_state, uint32_t fault_state) {
    if (!fsdbagg_fabric_mode_uses_plane(fsdbagg_router_info_db.fabric_mode, plane)) return 1;
    const uint32_t tag = fsdbagg_get_fault_tag(plane);
    if (tag == kOtherTag)
        FSDBAGG_TRACE(FSDBAGG_PLANE_ERR, "sd", "%s: Plane Shut Alarm Declare Fail, plane id: %d", __func__, plane);
    fm_fault_data_t d;
    fm_lib_fault_data_init(&d);
    d.object = {1, 3, plane + 1};
    char text[FM_FAULT_TEXT_LEN];
    snprintf(text, sizeof text, "Fabric Plane-%d %s", plane,
             plane_state == FSDB_PLANE_STATE_DN ? "DOWN" : "MCAST_DOWN");
    describe(d, text);
    d.fault_state = fault_state;
    d.level = 3;
    const uint64_t rc = fm_lib_fault_declare(fsdbagg_fm_hdl, fm_lib_create_fault_id(subsystem_id, kPlaneCode, tag), &d);
    if (rc != 0) FSDBAGG_TRACE(FSDBAGG_PLANE_ERR, "D", "fm_lib_fault_declare Fail rc:%lx", rc);
    return rc;
}

uint64_t fabric_set_or_clear_fabric_redund_alarm(uint32_t level, uint32_t fault_state) {
    fm_fault_data_t d;
    fm_lib_fault_data_init(&d);
    d.object = {1, 3, 255};
    describe(d, "Fabric Redundancy Lost As Planes Are Down");
    d.fault_state = fault_state;
    d.level = static_cast<uint16_t>(level);
    d.has_extra = 1;
    d.extra = level == 5 ? 2 : 1;
    const fm_fault_id_t id = fm_lib_create_fault_id(subsystem_id, kPlaneCode, kRedundancyTag);
    const uint64_t rc = fault_state == FM_FAULT_STATE_UPDATE ? fm_lib_fault_update(fsdbagg_fm_hdl, id, &d)
                                                             : fm_lib_fault_declare(fsdbagg_fm_hdl, id, &d);
    if (rc != 0)
        FSDBAGG_TRACE(FSDBAGG_PLANE_ERR, "sdD", "%s: fm_lib_fault_declare fault_state %d Fail rc:%lx", __func__,
                      fault_state, rc);
    return rc;
}

uint64_t fabric_set_or_clear_fabric_bundle_connection_mismatch_alarm(const fsdb_cxp_db *local, const fsdb_cxp_db *,
                                                                     const fsdb_cxp_db *, const char *name,
                                                                     const char *expected, const char *actual,
                                                                     uint32_t raise) {
    if (local == nullptr) return FM_LIB_EINVAL;
    name = name != nullptr ? name : "NA";
    expected = expected != nullptr ? expected : "NA";
    actual = actual != nullptr ? actual : "NA";
    FSDBAGG_TRACE(FSDBAGG_PLANE_INFO, "ssss", "Connection mismatch alarm %s for bport:%s rmt:%s act:%s",
                  raise == 1 ? "raised" : "cleared", name, expected, actual);
    fm_fault_data_t d;
    fm_lib_fault_data_init(&d);
    d.object = {10, 3, local->rack_num};
    char text[FM_FAULT_TEXT_LEN];
    snprintf(text, sizeof text, "Fabric Conn Mismatch for %s, Exp:%s Act:%s", name, expected, actual);
    describe(d, text);
    snprintf(d.location, sizeof d.location, "%s", name);
    d.fault_state = raise == 1 ? FM_FAULT_STATE_DECLARE : FM_FAULT_STATE_CLEAR;
    d.level = 4;
    d.has_extra = 1;
    d.extra = 2;
    const fm_fault_id_t id = fm_lib_create_fault_id(subsystem_id, kMismatchCode,
                                                    fsdbagg_mismatch_fault_tag(local->rack_num, local->bport_id));
    const uint64_t rc = fm_lib_fault_declare(fsdbagg_fm_hdl, id, &d);
    if (rc != 0) FSDBAGG_TRACE(FSDBAGG_PLANE_ERR, "D", "fm_lib_fault_declare Fail rc:%lx", rc);
    return rc;
}
