// The driver information callpoint: the driver's own state and that of
// each of its ASICs, read from the driver record at every call.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <string>

#include "fabric_quenby_private.h"
#include "sdk_soc.h"
#include "sfe_asic.h"
#include "sfe_mgbl_priv.h"
#include "sfe_trace.h"
#include "trevant.h"

namespace {

using namespace sfe_mgbl;

constexpr int kTp = SFE_TP_MGBL_DRIVER;

// Lists of the callpoint.
constexpr uint32_t kTagRack = 0x550c5d61u;
constexpr uint32_t kTagDriver = 0x62efb3acu;
constexpr uint32_t kTagAsic = 0x2545c873u;

constexpr uint32_t kDescription = 0x0c12ceb4u;
constexpr uint32_t kRackText = 0x348c474au;
constexpr uint32_t kLocation = 0x3b59bbf5u;

const kolvane_info_t &info() { return *kolvane_info_p; }

std::string rack_text() {
    char text[8];
    snprintf(text, sizeof text, info().rack_type == 1 ? "%X" : "%d", static_cast<unsigned>(info().rack_num));
    return text;
}

std::string start_time() {
    const struct timespec &t = info().start_time;
    struct tm tm;
    const time_t sec = t.tv_sec;
    if (localtime_r(&sec, &tm) == nullptr) return "NA";
    char text[64];
    size_t n = strftime(text, sizeof text, "%Y %b %e %H:%M:%S", &tm);
    snprintf(text + n, sizeof text - n, ".%03ld", static_cast<long>(t.tv_nsec / 1000000));
    return text;
}

const char *pick(uint32_t v, std::initializer_list<std::pair<uint32_t, const char *>> names) {
    for (const auto &n : names)
        if (n.first == v) return n.second;
    return "NA";
}

int driver_entry(vardis_trans_ctx_t *tctx) {
    const kolvane_info_t &k = info();
    Leaves l;
    l.i32(0x1ee72c5fu, 0)
        .u32(0x05dc07adu, k.info_version_major)
        .u32(0x249d9c1bu, k.info_version_minor)
        .u32(0x2fd6749bu, k.info_version_patch)
        .text(0x64e4e8ddu, pick(k.role, {{1, "Active"}, {2, "Standby"}, {3, "None"}}))
        .text(0x4c310708u, pick(k.redundancy_role, {{1, "Primary"}, {2, "Secondary"}}))
        .text(0x401e07bbu, node_name())
        .text(0x12120772u, k.rack_type_rcvd ? pick(k.rack_type, {{0, "lcc"}, {1, "fcc"}}) : "NA")
        .text(kRackText, k.rack_num_rcvd ? rack_text() : "NA")
        .text(0x15637643u, k.ip_address_rcvd ? dotted(k.ip_address) : "NA")
        .u32(0x3986a42cu, k.card_presence_mask)
        .u64(0x11e9bf86u, k.asic_instance_valid_mask)
        .u64(0x3b2e66d5u, k.hotplug_asics_mask)
        .u32(0x1f2f4baeu, k.ucmc_ratio)
        .boolean(0x5b89fed4u, k.pm_connected)
        .boolean(0x6c2c6d75u, k.plfm_connected)
        .boolean(0x68681f31u, k.fsdb_connected)
        .boolean(0x1a95f745u, k.fgid_connected)
        .boolean(0x48d7879au, k.cm_connected)
        .boolean(0x62cdfb75u, k.hmz_registered)
        // The spare connection states: nothing sets them.
        .boolean(0x38578437u, k.svc_connected_spare3)
        .boolean(0x6c915caeu, k.svc_connected_spare5[0])
        .boolean(0x1740b47bu, k.svc_connected_spare5[1])
        .boolean(0x052f0872u, k.svc_registered_spare3)
        .boolean(0x75f58eafu, k.plfm_reg_resp_mask == 63)
        .boolean(0x0a3d503au, k.fsdb_registered)
        .boolean(0x032931a5u, k.fgid_registered)
        .boolean(0x7d9e77e2u, k.cm_registered)
        .boolean(0x02c22393u, k.svc_registered_spare5[0])
        .boolean(0x046df158u, k.svc_registered_spare5[1])
        .boolean(0x1b716a0au, k.svc_registered_spare5[2])
        .u8(0x141accf6u, k.plfm_connect_count)
        .u8(0x04ce1380u, k.pm_connect_count)
        .u8(0x69441891u, k.fsdb_connect_count)
        .u8(0x355cc41du, k.fgid_connect_count)
        .u8(0x2190c453u, k.svc_connect_count_spare3)
        .u8(0x01de6488u, k.cm_connect_count)
        .u8(0x342378f9u, k.svc_connect_count_spare5[0])
        .u8(0x6e9984bfu, k.svc_connect_count_spare5[1])
        .u8(0x4f64ab7fu, k.svc_connect_count_spare5[2])
        .u8(0x65f3d7eeu, k.svc_connect_count_spare5[3])
        .boolean(0x59322ed4u, k.rasq_registered)
        .boolean(0x3e0cfea3u, k.irqm_registered)
        .text(0x4afb54e7u, start_time());
    return reply_leaves(tctx, l);
}

const sfe_card_ctx_t &card_of(const sfe_device_ctx_t &dev) {
    static const sfe_card_ctx_t none{};
    if (fabric_hal_is_kolvane_node_scope()) return info().card[0];
    return dev.asic_id.log_slot_num < SFE_MAX_SLOTS ? info().card[dev.asic_id.log_slot_num] : none;
}

int asic_entry(vardis_trans_ctx_t *tctx, const vardis_value_t *key) {
    if (!MGBL_CHECK(key->type == C_UINT32)) return reply_not_found(tctx);
    const uint32_t u = key->val.u32;
    // Only the units the ASIC list offers exist.
    if (u >= SFE_MAX_UNITS || !fab_mgbl_bit_is_set(info().hotplug_asics_mask, u)) return reply_not_found(tctx);
    const sfe_device_ctx_t &dev = info().device[u];
    const sfe_asic_id_t &id = dev.asic_id;
    const sfe_card_ctx_t &card = card_of(dev);
    Leaves l;
    l.u32(0x70dac88eu, u);
    char loc[SFE_MGBL_LOC_LEN] = "";
    int rc = fab_mgbl_asict_to_str(id.rack_type, id.rack_num, 0, id.log_slot_num,
                                   sfe_mgbl_asic_inst_get(id.asic_instance), loc, sizeof loc);
    if (rc != 0) {
        loc[0] = '\0';
        SFE_TRC_ERR(SFE_TRC_MGBL, kTp + 0, "dddd", "fab_mgbl_asict_to_str %d, %d, %d, returned %x\n",
                    static_cast<int>(id.rack_type), static_cast<int>(id.rack_num), static_cast<int>(id.log_slot_num),
                    rc);
    }
    l.text(0x34bf684eu, loc).text(0x7f370742u, card.powered ? "UP" : "DN");
    uint32_t phy = 0;
    if (sfe_mgbl_phy_asic_num_get(id.phy_slot_num, id.asic_instance, &phy)) {
        l.u32(0x42044d47u, phy < SOC_MAX_NUM_DEVICES && soc_control[phy] != nullptr ? 1 : 0);
    }
    l.text(0x525adb26u, pick(card.asic_class, {{1, "FE1600"}, {2, "FE3600"}, {3, "FE9600"}}));
    const uint32_t stage = fabric_hal_translate_asic_type(card.plane_mode & 0xff, card.asic_class, id.asic_type & 0xff);
    l.text(0x2ecbb1ddu, pick(stage, {{1, "fia"}, {2, "s123"}, {3, "s13"}, {4, "s2"}}));
    l.text(0x5a971016u, pick(dev.admin_state, {{0, "UP"}, {1, "DN"}}));
    l.text(0x2d059e8au, pick(dev.asic_oper_state, {{1, "UP"}, {2, "DN"}}));
    l.text(0x4edb2174u, dev.fab_plane < fabric_hal_max_num_fcs_per_lcc() ? std::to_string(dev.fab_plane) : "-");
    const uint32_t group = fabric_hal_sfe_get_card_group_type(card.pd_card_type);
    l.text(0x0db0c141u, group == 4 ? std::to_string(id.asic_instance) : group != 0 ? "A" : "-");
    l.text(0x16ecfc75u,
           fabric_hal_fgid_enabled() ? pick(dev.fgid_dnld_state, {{0, "EMPTY"}, {1, "INT"}, {2, "DONE"}}) : "DONE");
    l.text(0x5fcf8755u, sfe_mgbl_get_state_str(static_cast<uint8_t>(tsapi_p->unit[u].state)));
    uint8_t active = 0;
    (void)sfe_asic_hal_is_asic_disconnect_active(card.asic_class, u, &active);
    l.text(0x21afde6cu, active ? " 1" : " 0");
    l.text(0x58a31d61u, dev.last_init_cause < SFE_ASIC_INIT_MAX && sfe_init_method_str[dev.last_init_cause] != nullptr
                            ? sfe_init_method_str[dev.last_init_cause]
                            : "NA");
    l.u32(0x30701924u, dev.pon_reset_count).u32(0x1c080d01u, dev.hard_reset_count);
    return reply_leaves(tctx, l);
}

}  // namespace

namespace sfe_mgbl {

// The node name, or the node id's text when there is none.
std::string node_name() {
    if (info().node_name[0] != '\0') return std::string(info().node_name, strnlen(info().node_name, SFE_NODE_NAME_LEN));
    char text[64] = "";
    nodeid_to_str_external(static_cast<nodeid_t>(info().node_id), text, sizeof text);
    return text;
}

std::string dotted(uint32_t host_order) {
    struct in_addr a;
    a.s_addr = htonl(host_order);
    char text[16] = "";
    snprintf(text, sizeof text, "%s", inet_ntoa(a));
    return text;
}

int reply_location_entry(vardis_trans_ctx_t *tctx, const vardis_hkeypath_t *kp) {
    const char *text = buf_text(&kp->v[0][0]);
    if (text == nullptr) return reply_not_found(tctx);
    Leaves l;
    l.text(kLocation, text).text(kDescription, "location (R/S).");
    return reply_leaves(tctx, l);
}

}  // namespace sfe_mgbl

extern "C" {

int sfe_mgbl_driver_get_next(vardis_trans_ctx_t *tctx, vardis_hkeypath_t *kp, int64_t next) {
    switch (list_tag(kp)) {
    case kTagAsic: {
        if (next < -1 || next >= SFE_MAX_UNITS) return reply_end(tctx);
        for (uint32_t u = next == -1 ? 0 : static_cast<uint32_t>(next); u < SFE_MAX_UNITS; u++) {
            if (!fab_mgbl_bit_is_set(info().hotplug_asics_mask, u)) continue;
            return reply_key(tctx, C_UINT32, u, u + 1);
        }
        return reply_end(tctx);
    }
    case kTagRack:
        return next == -1 ? reply_text_key(tctx, rack_text().c_str(), 1) : reply_end(tctx);
    case kTagDriver:
        return next == -1 ? reply_key(tctx, C_INT32, 0, 1) : reply_end(tctx);
    case SFE_MGBL_TAG_LOCATION:
        return next == -1 ? reply_text_key(tctx, nodeid_str, 1) : reply_end(tctx);
    default:
        return reply_end(tctx);
    }
}

int sfe_mgbl_driver_get_object(vardis_trans_ctx_t *tctx, vardis_hkeypath_t *kp) {
    const uint32_t tag = entry_tag(kp);
    switch (tag) {
    case kTagRack:
    case SFE_MGBL_TAG_LOCATION: {
        const char *text = buf_text(&kp->v[0][0]);
        if (text == nullptr) return reply_not_found(tctx);
        // Only the driver's own rack or node is an entry.
        if (strcmp(text, tag == kTagRack ? rack_text().c_str() : nodeid_str) != 0) return reply_not_found(tctx);
        Leaves l;
        if (tag == kTagRack) {
            l.text(kRackText, text).text(kDescription, "rack no.");
        } else {
            l.text(kLocation, text).text(kDescription, "location (R/S).");
        }
        return reply_leaves(tctx, l);
    }
    case kTagDriver:
        return driver_entry(tctx);
    case kTagAsic:
        return asic_entry(tctx, &kp->v[0][0]);
    default:
        return reply_not_found(tctx);
    }
}

}  // extern "C"
