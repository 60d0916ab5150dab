// The parse-link callpoint: the driver's identifiers of the RX links of a
// card, an ASIC instance and a range of link numbers.
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "sfe_mgbl_priv.h"

namespace {

using namespace sfe_mgbl;

// Signed and 64 bits wide, to compare directly with the list positions, which are int64_t.
constexpr int64_t kLinks = SFE_MAX_LINKS;
constexpr uint32_t kRackKindLinkLane = 2;  // rack type whose links are shown by lane

const kolvane_info_t &info() { return *kolvane_info_p; }

// The first and last link number of the key path's link range.
bool range_of(const vardis_hkeypath_t *kp, int32_t *first, int32_t *last) {
    // Both numbers are keys of one row. The outputs are left alone when the result is false.
    const vardis_value_t *keys = keys_of(kp, SFE_MGBL_TAG_PARSE_RANGE);
    if (keys == nullptr || !MGBL_CHECK(keys[0].type == C_INT32 && keys[1].type == C_INT32)) return false;
    *first = keys[0].val.i32;
    *last = keys[1].val.i32;
    return true;
}

// A decimal text key; false when it does not read.
bool decimal(const char *text, unsigned long *out) {
    // strtoul would skip leading blanks and take a sign, so the first character must be a digit.
    // For "7a" the 7 is stored but the result is false; use the number only when the result is
    // true.
    if (text == nullptr || text[0] < '0' || text[0] > '9') return false;
    char *end = nullptr;
    *out = strtoul(text, &end, 10);
    return *end == '\0';
}

}  // namespace

namespace sfe_mgbl {

// Tells whether an ASIC instance exists on a card. The leaf is sent only when both the number and
// the card location read; false therefore means a well-formed question with no such unit, while an
// unreadable one gets just its key back.
int parse_instance_entry(vardis_trans_ctx_t *tctx, const vardis_hkeypath_t *kp) {
    const char *text = buf_text(&kp->v[0][0]);
    if (text == nullptr) return reply_not_found(tctx);
    Leaves l;
    l.text(KOLVANE_TAG_PARSE_LOCATION_INSTANCE_INST, text);
    unsigned long instance = 0;
    uint32_t rack = 0, slot = 0;
    if (decimal(text, &instance) && keys_of(kp, SFE_MGBL_TAG_LOCATION) != nullptr && card_key(kp, &rack, &slot)) {
        // The bound comes before the cast: cut to 32 bits, 4294967296 would otherwise ask for
        // instance 0.
        l.boolean(KOLVANE_TAG_EXISTS,
                  instance < SFE_MAX_UNITS && find_unit(rack, slot, static_cast<uint32_t>(instance)) >= 0);
    }
    return reply_leaves(tctx, l);
}

// Walks every pair with first <= last: (0,0), (0,1) up to (0,kLinks-1), then (1,1) and so on. The
// next value packs first in its upper half and the following last in its lower half, so after
// (0,0) it is 1.
int parse_ranges_next(vardis_trans_ctx_t *tctx, const vardis_hkeypath_t *, int64_t next) {
    int64_t first = 0, last = 0;
    if (next != -1) {
        first = static_cast<int64_t>(static_cast<uint64_t>(next) >> 32);
        last = next & 0xffffffff;
        // When last has run off the end, the walk moves to the next first and restarts last there,
        // since a pair with last below first is no range.
        if (last == kLinks) first = last = first + 1;
        // After (kLinks-1,kLinks-1) both have become kLinks, which ends the list here. The test
        // also refuses a next value that this walk would not produce.
        if (first >= kLinks || last >= kLinks || last < first) return reply_end(tctx);
    }
    vardis_value_t keys[2] = {};
    keys[0].type = keys[1].type = C_INT32;
    keys[0].val.i32 = static_cast<int32_t>(first);
    keys[1].val.i32 = static_cast<int32_t>(last);
    // The frame is answered directly because reply_key carries a single key and a range needs two.
    vardis_data_reply_next_key(tctx, keys, 2, first << 32 | (last + 1));
    return 0;
}

int parse_range_entry(vardis_trans_ctx_t *tctx, const vardis_hkeypath_t *kp) {
    const vardis_value_t *keys = kp->v[0];
    if (!MGBL_CHECK(keys[0].type == C_INT32 && keys[1].type == C_INT32)) return reply_not_found(tctx);
    Leaves l;
    l.i32(KOLVANE_TAG_RANGE_FIRST, keys[0].val.i32).i32(KOLVANE_TAG_RANGE_LAST, keys[1].val.i32);
    return reply_leaves(tctx, l);
}

// Lists the valid RX links of one ASIC whose numbers lie in the range. The unit is looked up only
// on the first call; after that it travels in the next value with the link index, in the same
// layout as the key.
int parse_links_next(vardis_trans_ctx_t *tctx, const vardis_hkeypath_t *kp, int64_t next) {
    int32_t first = 0, last = 0;
    if (!range_of(kp, &first, &last) || last < first) return reply_end(tctx);
    uint32_t rack = 0, slot = 0;
    const vardis_value_t *inst = keys_of(kp, SFE_MGBL_TAG_INSTANCE);
    unsigned long instance = 0;
    if (inst == nullptr || !card_key(kp, &rack, &slot) || !decimal(buf_text(inst), &instance)) return reply_end(tctx);
    int64_t unit = -1, link = 0;
    if (next == -1) {
        unit = find_unit(rack, slot, static_cast<uint32_t>(instance));
    } else if (next >= 0) {
        unit = next >> 32;
        link = next & 0xffffffff;
    }
    // A next value below -1 leaves unit at -1 and ends here, as does a first call that finds no
    // unit.
    if (unit < 0 || unit >= SFE_MAX_UNITS) return reply_end(tctx);
    const sfe_device_ctx_t &dev = info().device[unit];
    for (; link < kLinks; link++) {
        const sfe_rx_link_t &rx = dev.rx_link[link];
        // The range applies to the link's number, while the key and the next value carry its index
        // in rx_link. The two need not be equal, so neither can stand in for the other.
        const int64_t num = rx.this_link.link_num;
        if (rx.is_link_valid == 1 && num >= first && num <= last) {
            return reply_key(tctx, C_INT64, unit << 32 | link, unit << 32 | (link + 1));
        }
    }
    return reply_end(tctx);
}

int parse_link_entry(vardis_trans_ctx_t *tctx, const vardis_hkeypath_t *kp) {
    const vardis_value_t &key = kp->v[0][0];
    int32_t first = 0, last = 0;
    if (!MGBL_CHECK(key.type == C_INT64) || !range_of(kp, &first, &last)) return reply_not_found(tctx);
    // Taken as unsigned, a negative key gives a unit far above SFE_MAX_UNITS, which the next test
    // refuses.
    const uint64_t unit = static_cast<uint64_t>(key.val.i64) >> 32, link = key.val.i64 & 0xffffffff;
    // A key the link list never offers names no link.
    if (unit >= SFE_MAX_UNITS || link >= kLinks) return reply_not_found(tctx);
    const kolvane_info_t &k = info();
    const sfe_device_ctx_t &dev = k.device[unit];
    const sfe_rx_link_t &rx = dev.rx_link[link];
    // The request brings its own key, so validity is tested again here and does not rest on
    // parse_links_next having offered the link.
    if (dev.is_valid != 1 || rx.is_link_valid != 1) return reply_not_found(tctx);
    const sfe_asic_id_t &id = dev.asic_id;
    // The plain number is the starting value, as is done for the slot below: the results of both
    // nodeid calls are ignored, so the text must have something to print if they write nothing.
    // The rack prints in hex, so 16 reads "10".
    nodeid_t rack = id.rack_num;
    (void)nodeid_rack_create(k.rack_type == kRackKindLinkLane, id.rack_num, &rack);
    char rack_text[16], slot_text[16];
    snprintf(rack_text, sizeof rack_text, "%x", rack);
    nodeid_t slot_id = id.log_slot_num;
    (void)nodeid_slot_create(NODEID_SLOT_KIND_FC, id.log_slot_num, &slot_id);
    // The slot as a number: printed as a character, its low byte (1 for
    // slot 1) would be a control code, and the leaf would name no slot.
    snprintf(slot_text, sizeof slot_text, "FC%u", slot_id & 0xff);
    Leaves l;
    // The lane is the link's place in its CXP for rack type 2 and the link number for the others.
    // The address reads "NA" until one has been received.
    l.text(KOLVANE_TAG_RANGE_LINK_RACK, rack_text)
        .text(KOLVANE_TAG_SLOT, slot_text)
        .u32(KOLVANE_TAG_LINK_ASIC, id.asic_instance)
        .u32(KOLVANE_TAG_RANGE_LINK_LINK, rx.this_link.link_num)
        .u32(KOLVANE_TAG_LOG_SLOT, id.log_slot_num)
        .u32(KOLVANE_TAG_PHY_SLOT, id.phy_slot_num)
        .u32(KOLVANE_TAG_FE_ID, id.sfe_asic_system_id)
        .u32(KOLVANE_TAG_LINK_UNIT, dev.unit)
        .u32(KOLVANE_TAG_LANE, k.rack_type == kRackKindLinkLane ? rx.cxp_link_id : rx.this_link.link_num)
        .text(KOLVANE_TAG_LINK_IP_ADDRESS, k.ip_address_rcvd ? dotted(k.ip_address) : "NA")
        .text(KOLVANE_TAG_LINK_NODE_NAME, node_name());
    return reply_leaves(tctx, l);
}

}  // namespace sfe_mgbl
