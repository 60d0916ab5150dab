// The link information entries: card, instance, link ranges, the RX and TX
// link of a unit and their state history.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <string>

#include "fabric_quenby_private.h"
#include "fabric_vardis.h"
#include "nodeid.h"
#include "sfe_link_mgmt.h"
#include "sfe_links.h"
#include "sfe_mgbl.h"
#include "sfe_mgbl_priv.h"
#include "sfe_trace.h"

namespace {

using namespace sfe_mgbl;

// Trace points of this file: 900..919.
constexpr int kTp = SFE_TP_MGBL_LINK;

// Index 0 counts as found, so the test is for a negative index and not for zero.
bool has(const vardis_hkeypath_t *kp, uint32_t tag) { return find_vardis_path_xmltag_index(kp, tag) >= 0; }

// Forms the R/S/A/L text of a link through a local buffer. When the formatter fails, the failure
// is traced and the result is an empty string, so the callers still send their leaf, only without
// a name.
std::string link_text(uint32_t kind, uint32_t rack, uint32_t lc_end, uint32_t slot, uint32_t instance, uint32_t link) {
    char text[SFE_MGBL_LOC_LEN] = "";
    const int rc = fab_mgbl_link_to_str(kind, rack, lc_end, slot, instance, link, text, sizeof text);
    if (rc != 0) {
        SFE_TRC_ERR(SFE_TRC_MGBL, kTp + 0, "dddd", "fab_mgbl_link_to_str %d, %d, %d, returned %x\n",
                    static_cast<int>(kind), static_cast<int>(rack), static_cast<int>(slot), rc);
        return "";
    }
    return text;
}

// The text of a link at this end. The link argument is the link number held in this_link, not the
// index into the unit's link array. The rack type goes through as it is, while far_end_text folds
// it to 0 or 1.
std::string own_link_text(const sfe_device_ctx_t &d, uint32_t link) {
    return link_text(kolvane_info_p->rack_type, d.asic_id.rack_num, 0, d.asic_id.log_slot_num, d.asic_id.asic_instance,
                     link);
}

// The physical number is shown only where it differs: link 5 on physical 5 gives "-", link 5 on
// physical 7 gives "7".
std::string phy_text(const sfe_link_info_t &l) {
    return l.phy_link_num == l.link_num ? "-" : std::to_string(static_cast<int>(l.phy_link_num));
}

// The table is indexed by the state itself, so the bound must be tested first; a state of 5 or
// more reads "NA".
const char *admin_text(uint32_t s) {
    static const char *const names[] = {"UP", "DN", "MT", "ER", "ERA"};
    return s < 5 ? names[s] : "NA";
}

// State 6 shows as "PSH" only when the request asks for detail; otherwise it is folded into "DN".
// The values 0 and 3 have no case of their own and read "NA".
const char *oper_text(uint32_t s, bool detail) {
    switch (s) {
    case 1:
        return "UP";
    case 2:
        return "DN";
    case 4:
        return "ER";
    case 5:
        return "ERC";
    case 6:
        return detail ? "PSH" : "DN";
    default:
        return "NA";
    }
}

// Stages count from 1, hence the s - 1: stage 1 is "FIA" and stage 4 is "S3". Stage 0 and anything
// above 4 read "NA".
const char *stage_text(uint32_t s) {
    static const char *const names[] = {"FIA", "S1", "S2", "S3"};
    return s >= 1 && s <= 4 ? names[s - 1] : "NA";
}

// Tells whether a far end record is filled in: a stage outside 1..4 means there is no link to
// name, and rx_link then writes a placeholder instead of calling far_end_text.
bool staged(const sfe_link_info_t &e) { return e.link_stage >= 1 && e.link_stage <= 4; }

// Names the other end of a link. The record is read by its physical slot, but the text is built
// from a logical one, so the slot is converted first, by a mapping that depends on the rack type
// and on whether the end is a line card.
std::string far_end_text(const sfe_link_info_t &e) {
    const uint32_t kind = e.asic_id.rack_type != 0 ? 1 : 0;
    const bool lc_end = e.asic_id.asic_type == 1 || e.link_stage == 1;
    const int32_t phy = static_cast<int32_t>(e.asic_id.phy_slot_num);
    int32_t slot = 0;
    // The rack type is tested before the card type. A far end of rack type 2 and stage 1 becomes
    // kind 1 and takes the fabric card mapping, yet is still passed on as a line card end.
    if (kind != 0) {
        slot = fabric_hal_phy_to_log_fc_slot(phy, 1);
    } else if (lc_end) {
        slot = fabric_hal_phy_to_log_lc_slot(phy);
    } else {
        slot = fabric_hal_phy_to_log_fc_slot(phy, 0);
    }
    return link_text(kind, e.asic_id.rack_num, lc_end ? 1 : 0, static_cast<uint32_t>(slot), e.asic_id.asic_instance,
                     e.link_num);
}

// The id decides for both CXP leaves: above 254 there is no CXP, so the lane reads "-" too,
// whatever number it holds.
std::string cxp_text(uint32_t cxp_id, uint32_t value) {
    return cxp_id > 254 ? "-" : std::to_string(static_cast<int>(value));
}

// Unit and link of a link list key; false when out of range.
bool unit_link(const vardis_value_t *key, uint32_t *unit, uint32_t *link) {
    // The outputs are written only when the result is true. A null key is accepted here so that
    // link_history_entry can pass the result of keys_of unchecked.
    if (key == nullptr || !MGBL_CHECK(key->type == C_INT64)) return false;
    // The key holds the unit in its upper 32 bits and the link in its lower 32: 0x200000005 is
    // unit 2, link 5. Read as unsigned, a negative key becomes a huge unit and fails the same
    // bound as any other.
    const uint64_t k = static_cast<uint64_t>(key->val.i64);
    if ((k >> 32) >= SFE_MAX_UNITS || (k & 0xffffffffu) >= SFE_MAX_LINKS) return false;
    *unit = static_cast<uint32_t>(k >> 32);
    *link = static_cast<uint32_t>(k & 0xffffffffu);
    return true;
}

// Adds the leaves of a receive link. The link's name is sent whatever was asked; the status block
// and the counters each depend on their own tags in the key path, so one request can bring both.
void rx_link(const vardis_hkeypath_t *kp, const sfe_device_ctx_t &d, uint32_t link, Leaves *l) {
    const sfe_rx_link_t &rx = d.rx_link[link];
    const sfe_tx_link_t &tx = d.tx_link[link];
    const sfe_link_stats_t &st = d.aggr_stats.link[link];
    l->text(KOLVANE_TAG_RX_LINKS_LINK_LINK, own_link_text(d, rx.this_link.link_num));
    if (has(kp, KOLVANE_TAG_STATUS) || has(kp, KOLVANE_TAG_BRIEF)) {
        char speed[16] = "";
        sfe_mgbl_fmt_thousandths(speed, sizeof speed, &rx);
        char reason[17] = "";
        sfe_add_link_down_reason(reason, sizeof reason, rx.down_flags, rx.down_reason);
        const sfe_link_info_t &hw = rx.far_end_link_hw;
        // Any one of three marks means that the hardware gave no far end: rack 255, a link number
        // of all ones, or a stage outside 1..4. This leaf then reads "n/a", while a missing
        // far_end_link reads "NC".
        const bool no_hw = hw.asic_id.rack_num == 255 || hw.link_num == 0xffffffffu || !staged(hw);
        l->text(KOLVANE_TAG_PHYSICAL_LINK, phy_text(rx.this_link))
            .text(KOLVANE_TAG_SPEED, speed)
            .text(KOLVANE_TAG_LINK_STAGE, stage_text(rx.this_link.link_stage))
            .u32(KOLVANE_TAG_PLANE, d.fab_plane)
            .u32(KOLVANE_TAG_GROUP, d.fab_group)
            .u32(KOLVANE_TAG_RESETS, rx.total_num_of_resets)
            .u32(KOLVANE_TAG_ADMIN_DOWNS, rx.admin_down_count)
            .u64(KOLVANE_TAG_CORRECTABLE_ERRORS, st.RX_LFEC_FEC_correctable_error)
            .u64(KOLVANE_TAG_UNCORRECTABLE_ERRORS, st.RX_LFEC_FEC_uncorrectable_erros)
            .text(KOLVANE_TAG_ADMIN_STATE, admin_text(rx.admin_state))
            .text(KOLVANE_TAG_OPER_STATE, oper_text(rx.oper_state, has(kp, SFE_MGBL_TAG_DETAIL)))
            .text(KOLVANE_TAG_STATE_MACHINE, rx.link_fsm_state != 0 ? get_sfe_rx_state_name(rx.link_fsm_state) : "")
            .text(KOLVANE_TAG_DOWN_REASON, reason)
            .text(KOLVANE_TAG_FAR_END, staged(rx.far_end_link) ? far_end_text(rx.far_end_link) : "NC")
            .text(KOLVANE_TAG_HW_FAR_END, no_hw ? "n/a" : far_end_text(hw))
            .text(KOLVANE_TAG_CXP, cxp_text(tx.cxp_id, tx.cxp_id))
            .text(KOLVANE_TAG_CXP_LANE, cxp_text(tx.cxp_id, tx.cxp_link_id));
    }
    // kLinkCounts holds the counts of both directions, so the tag list picks out the receive ones
    // and sets their order.
    if (has(kp, KOLVANE_TAG_COUNTERS)) {
        add_fields(l, &st, kLinkCounts,
                   {KOLVANE_TAG_RX_CONTROL_CELLS, KOLVANE_TAG_RX_DATA_CELLS, KOLVANE_TAG_RX_DATA_BYTES,
                    KOLVANE_TAG_RX_FIFO_RATE, KOLVANE_TAG_CRC_ERRORS, KOLVANE_TAG_CORRECTABLE_ERRORS,
                    KOLVANE_TAG_UNCORRECTABLE_ERRORS, KOLVANE_TAG_DROPPED_RETRANSMITTED_CONTROL});
    }
}

// Adds the leaves of a transmit link. Unlike in rx_link, the counters replace the state leaves
// instead of joining them. The name goes out under the same tag as for a receive link, as
// link_entry answers both.
void tx_link(const vardis_hkeypath_t *kp, const sfe_device_ctx_t &d, uint32_t link, Leaves *l) {
    const sfe_tx_link_t &tx = d.tx_link[link];
    const sfe_link_stats_t &st = d.aggr_stats.link[link];
    l->text(KOLVANE_TAG_RX_LINKS_LINK_LINK, own_link_text(d, tx.this_link.link_num))
        .text(KOLVANE_TAG_PHYSICAL_LINK, phy_text(tx.this_link));
    if (!has(kp, KOLVANE_TAG_COUNTERS)) {
        l->text(KOLVANE_TAG_ADMIN_STATE, admin_text(tx.admin_state))
            .text(KOLVANE_TAG_OPER_STATE, oper_text(tx.oper_state, has(kp, SFE_MGBL_TAG_DETAIL)))
            .u32(KOLVANE_TAG_TX_INFO_1, tx.tx_info_1)
            .u32(KOLVANE_TAG_TX_INFO_2, tx.tx_info_2)
            .text(KOLVANE_TAG_STATE_MACHINE, tx.link_fsm_state != 0 ? get_sfe_tx_state_name(tx.link_fsm_state) : "");
    } else {
        add_fields(l, &st, kLinkCounts,
                   {KOLVANE_TAG_TX_CONTROL_CELLS, KOLVANE_TAG_TX_DATA_CELLS, KOLVANE_TAG_TX_DATA_BYTES,
                    KOLVANE_TAG_TX_FIFO_RATE});
    }
}

// Writes the time in the local zone, such as "2024 Jan  5 07:08:09.000"; %e pads the day with a
// blank. When strftime returns 0 the buffer's contents are unspecified, so that case has to leave
// with "NA" before text is used.
std::string history_time(int64_t secs) {
    const time_t t = static_cast<time_t>(secs);
    struct tm tm;
    char text[48];
    if (localtime_r(&t, &tm) == nullptr || strftime(text, sizeof text, "%Y %b %e %H:%M:%S", &tm) == 0) return "NA";
    // The entry keeps whole seconds only.
    char ms[8];
    snprintf(ms, sizeof ms, ".%03ld", 0L);
    return std::string(text) + ms;
}

}  // namespace

namespace sfe_mgbl {

// Answers an ASIC instance of a card. The key is sent back whenever it is text; location and
// presence follow only when a unit is found, so a missing instance is told by the absent leaf and
// not by a false one.
int link_instance_entry(vardis_trans_ctx_t *tctx, const vardis_hkeypath_t *kp) {
    Leaves l;
    const char *key = buf_text(&kp->v[0][0]);
    if (key == nullptr) return reply_not_found(tctx);
    l.text(KOLVANE_TAG_LINK_INFO_LOCATION_INSTANCE_INST, key);
    char *end = nullptr;
    const unsigned long instance = strtoul(key, &end, 10);
    uint32_t rack = 0, slot = 0;
    // end == key means no digit was read, as for an empty key, and a character left at *end means
    // trailing text, as in "3x".
    if (end == key || *end != '\0' || !card_key(kp, &rack, &slot)) return reply_leaves(tctx, l);
    const int u = find_unit(rack, slot, static_cast<uint32_t>(instance));
    // find_unit was given the number cut to 32 bits. Where unsigned long is wider, 4294967296
    // would arrive there as instance 0, so the full value is tested before the unit is used.
    if (u < 0 || instance > 0xffffffffu) return reply_leaves(tctx, l);
    const sfe_device_ctx_t &d = kolvane_info_p->device[u];
    char loc[SFE_MGBL_LOC_LEN] = "";
    const int rc = fab_mgbl_slot_to_str(kolvane_info_p->rack_type, d.asic_id.rack_num, 0, d.asic_id.log_slot_num,
                                        d.asic_id.asic_instance, loc, sizeof loc);
    if (rc != 0) {
        // The location is emptied but still sent, and the instance is still reported as present:
        // the unit exists even when its name cannot be made.
        loc[0] = '\0';
        SFE_TRC_ERR(SFE_TRC_MGBL, kTp + 1, "dddd", "fab_mgbl_slot_to_str %d, %d, %d, returned %x\n",
                    static_cast<int>(kolvane_info_p->rack_type), static_cast<int>(d.asic_id.rack_num),
                    static_cast<int>(d.asic_id.log_slot_num), rc);
    }
    l.text(KOLVANE_TAG_INSTANCE_ASIC_LOCATION, loc).boolean(KOLVANE_TAG_PRESENT, true);
    return reply_leaves(tctx, l);
}

int link_range_entry(vardis_trans_ctx_t *tctx, const vardis_hkeypath_t *kp) {
    Leaves l;
    // With keys of another kind no leaf is added, and reply_leaves turns the empty set into "not
    // found".
    if (MGBL_CHECK(kp->v[0][0].type == C_INT32 && kp->v[0][1].type == C_INT32)) {
        l.i32(KOLVANE_TAG_DETAIL_RX_LINKS_FIRST, kp->v[0][0].val.i32)
            .i32(KOLVANE_TAG_DETAIL_RX_LINKS_LAST, kp->v[0][1].val.i32);
    }
    return reply_leaves(tctx, l);
}

// The same list entry serves both directions; the range tag found in the key path picks one, RX
// first. A bad key, or a path with neither tag, leaves no leaves and so ends as "not found".
int link_entry(vardis_trans_ctx_t *tctx, const vardis_hkeypath_t *kp) {
    Leaves l;
    uint32_t unit = 0, link = 0;
    if (unit_link(&kp->v[0][0], &unit, &link)) {
        const sfe_device_ctx_t &d = kolvane_info_p->device[unit];
        if (has(kp, SFE_MGBL_TAG_RX_RANGE)) {
            rx_link(kp, d, link, &l);
        } else if (has(kp, SFE_MGBL_TAG_TX_RANGE)) {
            tx_link(kp, d, link, &l);
        }
    }
    return reply_leaves(tctx, l);
}

// Answers one entry of a link's state history. The innermost key is the position in the history;
// the unit and link come from the link list's key further up the path. If those do not read, the
// index alone is returned.
int link_history_entry(vardis_trans_ctx_t *tctx, const vardis_hkeypath_t *kp) {
    Leaves l;
    if (!MGBL_CHECK(kp->v[0][0].type == C_INT32)) return reply_not_found(tctx);
    const int32_t index = kp->v[0][0].val.i32;
    l.i32(KOLVANE_TAG_INDEX, index);
    const bool rx = has(kp, SFE_MGBL_TAG_RX_RANGE);
    uint32_t unit = 0, link = 0;
    // A negative index has to stop here, because it is cast to unsigned for the ring position
    // below.
    if ((!rx && !has(kp, SFE_MGBL_TAG_TX_RANGE)) || index < 0 ||
        !unit_link(keys_of(kp, SFE_MGBL_TAG_LINK), &unit, &link)) {
        return reply_leaves(tctx, l);
    }
    const sfe_device_ctx_t &d = kolvane_info_p->device[unit];
    const sfe_link_history_t &h = rx ? d.rx_link[link].history : d.tx_link[link].history;
    // The history is a ring, and index 0 is the entry at start. With start at the last slot, index
    // 1 wraps round to slot 0.
    const sfe_link_history_entry_t &e = h.entry[(h.start + static_cast<uint32_t>(index)) % SFE_LINK_HISTORY_SIZE];
    static const char *const admins[] = {"ADMIN_UP", "ADMIN_DN", "MAINT", "ERREC", "ERABRT"};
    // The flag bits tell which states the entry carries: 1 admin, 2 oper, 4 error. A clear bit
    // gives an empty text, a set bit with an unknown value gives "NA". Flags of 5 fill admin and
    // error and leave oper empty.
    const char *admin = (e.flags & 1) == 0 ? "" : e.admin_state < 5 ? admins[e.admin_state] : "NA";
    const char *oper = (e.flags & 2) == 0                  ? ""
                       : e.oper_state == SFE_LINK_OPER_UP  ? "OPER_UP"
                       : e.oper_state == SFE_LINK_OPER_DN  ? "OPER_DN"
                       : e.oper_state == SFE_LINK_OPER_PSH ? "PERM_SHUT"
                                                           : "NA";
    const char *error = (e.flags & 4) == 0                     ? ""
                        : e.error_state == SFE_LINK_ERROR_NONE ? "ERROR_NONE"
                        : e.error_state == SFE_LINK_ERROR_SHUT ? "ERROR_SHUT"
                                                               : "NA";
    // The extra byte stays zero, so the text is terminated even when the stored reason fills its
    // whole field.
    char reason[SFE_LINK_REASON_LEN + 1] = "";
    memcpy(reason, e.reason, SFE_LINK_REASON_LEN);
    l.text(KOLVANE_TAG_TIME, history_time(e.time))
        .text(KOLVANE_TAG_ADMIN_STATE, admin)
        .text(KOLVANE_TAG_OPER_STATE, oper)
        .text(KOLVANE_TAG_ERROR_STATE, error)
        .text(KOLVANE_TAG_REASON, reason);
    return reply_leaves(tctx, l);
}

}  // namespace sfe_mgbl
