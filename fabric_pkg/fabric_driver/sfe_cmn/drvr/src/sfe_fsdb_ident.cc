// The fabric database client's message-kind names and the conversions
// between the messages' ASIC and link identities and the driver's own.
#include <string.h>

#include "fabric_quenby_private.h"
#include "sfe_fsdb.h"
#include "sfe_trace.h"

namespace {

// Converts ASIC and link identities between the database messages and the driver's own structures,
// in both directions. Reading first checks that the required fields are present and leaves the
// output untouched if one is missing; the link reader then hands its embedded ASIC identity to the
// ASIC reader. Writing copies the fields without checks. The message kind affects only the name
// shown in the trace about missing fields.
constexpr int kTp = SFE_TP_FSDB_ID;

char yn(bool b) { return b ? 'Y' : 'N'; }

// Fields are checked in order: the first missing one and every later one read 'N'.
bool check_in_order(const bool *present, bool *shown, int n) {
    // Once ok turns false it stays false: present values of 1, 0, 1 are shown as 1, 0, 0, and the
    // result is false.
    bool ok = true;
    for (int i = 0; i < n; i++) {
        ok = ok && present[i];
        shown[i] = ok;
    }
    return ok;
}

}  // namespace

extern "C" {

// The position is the message kind, so a new kind needs its text at the matching index. A list
// shorter than SFE_FSDB_MSG_KINDS would leave null entries, which the range check in
// sfe_fsdb_msg_kind_name does not catch.
const char *const sfe_fsdb_msg_type_str[SFE_FSDB_MSG_KINDS] = {
    "Driver-FSDB connected",
    "Driver-FSDB disconnected",
    "Driver-FSDB registered",
    "Driver-FSDB unregistered",
    "topology update request",
    "Link oper state request",
    "Card admin state request",
    "ASIC admin state request",
    "ASIC oper state request",
    "CXP admin state request",
    "UCMC ratio change request",
    "Reachability state get request",
    "Reachability state notify by driver",
    "Reachability state update rcvd by FSDB",
    "ASIC oper update notify from driver",
    "ASIC oper update rcvd by FSDB",
    "Link oper update notify from driver",
    "Link oper update rcvd by FSDB",
};

const char *sfe_fsdb_msg_kind_name(uint32_t kind) {
    return kind < SFE_FSDB_MSG_KINDS ? sfe_fsdb_msg_type_str[kind] : "unknown";
}

uint64_t sfe_get_asic_id_from_msg(const gensc_fsdb_asic_identity *msg, sfe_asic_id_t *id, uint32_t kind) {
    // Each entry tests the pointer itself, so a null message shows every field as 'N' and takes
    // the error return without being read.
    const bool present[5] = {msg != nullptr && msg->has.rack_type != 0, msg != nullptr && msg->has.rack_num != 0,
                             msg != nullptr && msg->has.slot_num != 0, msg != nullptr && msg->has.asic_instance != 0,
                             msg != nullptr && msg->has.asic_type != 0};
    bool shown[5];
    // The check has to be the first operand: it fills shown, which the trace prints even when the
    // only problem is a null id. In that case all the fields read 'Y'.
    if (!check_in_order(present, shown, 5) || id == nullptr) {
        SFE_TRC_ERR(SFE_TRC_FSDB, kTp + 0, "sddddd",
                    "Missing information in %s message from FSDB.\nHas rack type: %c;  Has rack number: %c; Has slot "
                    "number: %c; Has ASIC instance: %c; Has ASIC Type: %c.\n",
                    sfe_fsdb_msg_kind_name(kind), yn(shown[0]), yn(shown[1]), yn(shown[2]), yn(shown[3]), yn(shown[4]));
        return SFE_FSDB_ERR_MISSING_INFO;
    }
    // Clearing first gives log_slot_num a defined value of 0 when neither slot check below accepts
    // the slot; the function still returns 0 then.
    memset(id, 0, sizeof *id);
    id->rack_type = msg->rack_type;
    id->rack_num = msg->rack_num;
    id->phy_slot_num = msg->slot_num;
    id->asic_type = msg->asic_type;
    id->asic_instance = msg->asic_instance;
    const int32_t slot = static_cast<int32_t>(msg->slot_num);
    // Rack type 0 tries the LC numbering first and falls through to the FC check if the slot is
    // not valid there. Other rack types go straight to the FC check.
    if (id->rack_type == 0 && fabric_hal_verify_phy_slot_num_lc(slot)) {
        id->log_slot_num = static_cast<uint32_t>(fabric_hal_phy_to_log_lc_slot(slot));
    } else if (fabric_hal_verify_phy_slot_num_fc(slot, id->rack_type)) {
        id->log_slot_num = static_cast<uint32_t>(fabric_hal_phy_to_log_fc_slot(slot, id->rack_type));
    }
    return 0;
}

void sfe_set_asic_id_to_msg(gensc_fsdb_asic_identity *msg, const sfe_asic_id_t *id) {
    gensc_fsdb_asic_identity_set_rack_type(msg, id->rack_type);
    gensc_fsdb_asic_identity_set_rack_num(msg, id->rack_num);
    // The message carries the physical slot. The logical one is not sent; sfe_get_asic_id_from_msg
    // works it out again from slot and rack type.
    gensc_fsdb_asic_identity_set_slot_num(msg, id->phy_slot_num);
    gensc_fsdb_asic_identity_set_asic_instance(msg, id->asic_instance);
    gensc_fsdb_asic_identity_set_asic_type(msg, id->asic_type);
}

uint64_t sfe_get_link_id_from_msg(const gensc_fsdb_link_identity *msg, sfe_link_info_t *link, uint32_t kind) {
    // Seven fields are required. The physical link number and the two hardware versions are not
    // among them and are copied below without a presence check.
    const bool present[7] = {msg != nullptr && gensc_fsdb_link_identity_has_asic_id(msg),
                             msg != nullptr && msg->has.link_type != 0,
                             msg != nullptr && msg->has.link_stage != 0,
                             msg != nullptr && msg->has.link_num != 0,
                             msg != nullptr && msg->has.cxp_type != 0,
                             msg != nullptr && msg->has.cxp_oper_type != 0,
                             msg != nullptr && msg->has.link_pd_card_type != 0};
    bool shown[7];
    if (!check_in_order(present, shown, 7) || link == nullptr) {
        SFE_TRC_ERR(SFE_TRC_FSDB, kTp + 1, "sddddddd",
                    "Missing information in %s message from FSDB\n.Has ASIC id: %c;  Has link type: %c; Has link "
                    "stage: %c; Has link num: %c; Has cxp type: %c; Has cxp oper type: %c; Has link pd card type: "
                    "%c\n",
                    sfe_fsdb_msg_kind_name(kind), yn(shown[0]), yn(shown[1]), yn(shown[2]), yn(shown[3]), yn(shown[4]),
                    yn(shown[5]), yn(shown[6]));
        return SFE_FSDB_ERR_MISSING_INFO;
    }
    // Cleared before the nested conversion, so if the ASIC identity is incomplete the caller gets
    // the error together with a link that is all zero.
    memset(link, 0, sizeof *link);
    uint64_t rc = sfe_get_asic_id_from_msg(&msg->asic_id, &link->asic_id, kind);
    if (rc != 0) {
        return rc;
    }
    link->link_type = msg->link_type;
    link->link_stage = msg->link_stage;
    link->link_num = msg->link_num;
    link->phy_link_num = msg->phy_link_num;
    link->cxp_type = msg->cxp_type;
    link->cxp_oper_type = msg->cxp_oper_type;
    link->link_pd_card_type = msg->link_pd_card_type;
    link->major_hw_version = msg->major_hw_version;
    link->minor_hw_version = msg->minor_hw_version;
    return 0;
}

// The hardware versions, which the reader takes from a message, are not written here.
void sfe_set_link_id_to_msg(gensc_fsdb_link_identity *msg, const sfe_link_info_t *link) {
    sfe_set_asic_id_to_msg(&msg->asic_id, &link->asic_id);
    gensc_fsdb_link_identity_set_link_type(msg, link->link_type);
    gensc_fsdb_link_identity_set_link_stage(msg, link->link_stage);
    gensc_fsdb_link_identity_set_link_num(msg, link->link_num);
    gensc_fsdb_link_identity_set_phy_link_num(msg, link->phy_link_num);
    gensc_fsdb_link_identity_set_cxp_type(msg, link->cxp_type);
    gensc_fsdb_link_identity_set_cxp_oper_type(msg, link->cxp_oper_type);
    gensc_fsdb_link_identity_set_link_pd_card_type(msg, link->link_pd_card_type);
}

}  // extern "C"
