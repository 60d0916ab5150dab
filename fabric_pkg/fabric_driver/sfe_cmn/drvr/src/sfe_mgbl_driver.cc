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
#include "sfe_mgbl_driver_fields.h"
#include "sfe_mgbl_priv.h"
#include "sfe_trace.h"
#include "trevant.h"

namespace {

using namespace sfe_mgbl;

constexpr int kTp = SFE_TP_MGBL_DRIVER;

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

#define SFE_MGBL_INFO(tag, kind, member) SFE_MGBL_FIELD(tag, kind, kolvane_info_t, member),

// The rows are sfe_mgbl_driver.fields, bound to the schema's leaves at build time.
const Field kConnections[] = {KOLVANE_FIELDS_CONNECTIONS(SFE_MGBL_INFO)};
const Field kRegistrations[] = {KOLVANE_FIELDS_REGISTRATIONS(SFE_MGBL_INFO)};

int driver_entry(vardis_trans_ctx_t *tctx) {
    const kolvane_info_t &k = info();
    Leaves l;
    l.i32(KOLVANE_TAG_DRIVER_ID, 0)
        .u32(KOLVANE_TAG_VERSION_MAJOR, k.info_version_major)
        .u32(KOLVANE_TAG_VERSION_MINOR, k.info_version_minor)
        .u32(KOLVANE_TAG_VERSION_PATCH, k.info_version_patch)
        .text(KOLVANE_TAG_ROLE, pick(k.role, {{1, "Active"}, {2, "Standby"}, {3, "None"}}))
        .text(KOLVANE_TAG_REDUNDANCY_ROLE, pick(k.redundancy_role, {{1, "Primary"}, {2, "Secondary"}}))
        .text(KOLVANE_TAG_DRIVER_NODE_NAME, node_name())
        .text(KOLVANE_TAG_RACK_TYPE, k.rack_type_rcvd ? pick(k.rack_type, {{0, "lcc"}, {1, "fcc"}}) : "NA")
        .text(KOLVANE_TAG_DRIVER_RACK_RACK, k.rack_num_rcvd ? rack_text() : "NA")
        .text(KOLVANE_TAG_DRIVER_IP_ADDRESS, k.ip_address_rcvd ? dotted(k.ip_address) : "NA");
    add_fields(&l, &k, kConnections);
    l.boolean(KOLVANE_TAG_PLFM_REGISTERED, k.plfm_reg_resp_mask == 63);
    add_fields(&l, &k, kRegistrations);
    l.text(KOLVANE_TAG_START_TIME, start_time());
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
    l.u32(KOLVANE_TAG_ASIC_UNIT, u);
    char loc[SFE_MGBL_LOC_LEN] = "";
    int rc = fab_mgbl_asict_to_str(id.rack_type, id.rack_num, 0, id.log_slot_num,
                                   sfe_mgbl_asic_inst_get(id.asic_instance), loc, sizeof loc);
    if (rc != 0) {
        loc[0] = '\0';
        SFE_TRC_ERR(SFE_TRC_MGBL, kTp + 0, "dddd", "fab_mgbl_asict_to_str %d, %d, %d, returned %x\n",
                    static_cast<int>(id.rack_type), static_cast<int>(id.rack_num), static_cast<int>(id.log_slot_num),
                    rc);
    }
    l.text(KOLVANE_TAG_RACK_ASIC_LOCATION, loc).text(KOLVANE_TAG_POWER, card.powered ? "UP" : "DN");
    uint32_t phy = 0;
    if (sfe_mgbl_phy_asic_num_get(id.phy_slot_num, id.asic_instance, &phy)) {
        l.u32(KOLVANE_TAG_SDK_PRESENT, phy < SOC_MAX_NUM_DEVICES && soc_control[phy] != nullptr ? 1 : 0);
    }
    l.text(KOLVANE_TAG_ASIC_CLASS, pick(card.asic_class, {{1, "FE1600"}, {2, "FE3600"}, {3, "FE9600"}}));
    const uint32_t stage = fabric_hal_translate_asic_type(card.plane_mode & 0xff, card.asic_class, id.asic_type & 0xff);
    l.text(KOLVANE_TAG_ASIC_STAGE, pick(stage, {{1, "fia"}, {2, "s123"}, {3, "s13"}, {4, "s2"}}));
    l.text(KOLVANE_TAG_ADMIN_STATE, pick(dev.admin_state, {{0, "UP"}, {1, "DN"}}));
    l.text(KOLVANE_TAG_OPER_STATE, pick(dev.asic_oper_state, {{1, "UP"}, {2, "DN"}}));
    l.text(KOLVANE_TAG_PLANE, dev.fab_plane < fabric_hal_max_num_fcs_per_lcc() ? std::to_string(dev.fab_plane) : "-");
    const uint32_t group = fabric_hal_sfe_get_card_group_type(card.pd_card_type);
    l.text(KOLVANE_TAG_GROUP, group == 4 ? std::to_string(id.asic_instance) : group != 0 ? "A" : "-");
    l.text(KOLVANE_TAG_FGID_DOWNLOAD,
           fabric_hal_fgid_enabled() ? pick(dev.fgid_dnld_state, {{0, "EMPTY"}, {1, "INT"}, {2, "DONE"}}) : "DONE");
    l.text(KOLVANE_TAG_ACCESS_STATE, sfe_mgbl_get_state_str(static_cast<uint8_t>(tsapi_p->unit[u].state)));
    uint8_t active = 0;
    (void)sfe_asic_hal_is_asic_disconnect_active(card.asic_class, u, &active);
    l.text(KOLVANE_TAG_DISCONNECT, active ? " 1" : " 0");
    l.text(KOLVANE_TAG_INIT_METHOD,
           dev.last_init_cause < SFE_ASIC_INIT_MAX && sfe_init_method_str[dev.last_init_cause] != nullptr
               ? sfe_init_method_str[dev.last_init_cause]
               : "NA");
    l.u32(KOLVANE_TAG_PON_RESETS, dev.pon_reset_count).u32(KOLVANE_TAG_HARD_RESETS, dev.hard_reset_count);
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
    l.text(KOLVANE_TAG_LOCATION_NODE, text).text(KOLVANE_TAG_DESCRIPTION, "location (R/S).");
    return reply_leaves(tctx, l);
}

int driver_asics_next(vardis_trans_ctx_t *tctx, const vardis_hkeypath_t *, int64_t next) {
    if (next < -1 || next >= SFE_MAX_UNITS) return reply_end(tctx);
    for (uint32_t u = next == -1 ? 0 : static_cast<uint32_t>(next); u < SFE_MAX_UNITS; u++) {
        if (!fab_mgbl_bit_is_set(info().hotplug_asics_mask, u)) continue;
        return reply_key(tctx, C_UINT32, u, u + 1);
    }
    return reply_end(tctx);
}

int driver_racks_next(vardis_trans_ctx_t *tctx, const vardis_hkeypath_t *, int64_t next) {
    return next == -1 ? reply_text_key(tctx, rack_text().c_str(), 1) : reply_end(tctx);
}

int driver_info_next(vardis_trans_ctx_t *tctx, const vardis_hkeypath_t *, int64_t next) {
    return next == -1 ? reply_key(tctx, C_INT32, 0, 1) : reply_end(tctx);
}

// Only the driver's own rack or node is an entry.
int driver_rack_entry(vardis_trans_ctx_t *tctx, const vardis_hkeypath_t *kp) {
    const char *text = buf_text(&kp->v[0][0]);
    if (text == nullptr || strcmp(text, rack_text().c_str()) != 0) return reply_not_found(tctx);
    Leaves l;
    l.text(KOLVANE_TAG_DRIVER_RACK_RACK, text).text(KOLVANE_TAG_DESCRIPTION, "rack no.");
    return reply_leaves(tctx, l);
}

int driver_node_entry(vardis_trans_ctx_t *tctx, const vardis_hkeypath_t *kp) {
    const char *text = buf_text(&kp->v[0][0]);
    if (text == nullptr || strcmp(text, nodeid_str) != 0) return reply_not_found(tctx);
    return reply_location_entry(tctx, kp);
}

int driver_info_entry(vardis_trans_ctx_t *tctx, const vardis_hkeypath_t *) { return driver_entry(tctx); }

int driver_asic_entry(vardis_trans_ctx_t *tctx, const vardis_hkeypath_t *kp) { return asic_entry(tctx, &kp->v[0][0]); }

}  // namespace sfe_mgbl
