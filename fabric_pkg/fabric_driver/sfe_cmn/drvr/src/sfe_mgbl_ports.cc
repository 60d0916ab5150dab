// The port statistics of the driver's links, by stage: the node or rack,
// the card, the stages and the ports of a stage, or the one port a
// location names.
#include <stdio.h>
#include <strings.h>

#include <string>

#include "fabric_vardis.h"
#include "sfe_mgbl.h"
#include "sfe_mgbl_priv.h"
#include "sfe_trace.h"

namespace {

using namespace sfe_mgbl;

// Trace points of this file: 920..939.
constexpr int kTp = SFE_TP_MGBL_PORTS;

// 1 FIA .. 4 S3; 0 for a text that names no stage.
uint32_t stage_of(const char *text) {
    // The position in the table gives the stage, so the order matters: "s1" returns 2. Case is
    // ignored, and a null text skips the loop and returns 0.
    static const char *const names[] = {"fia", "s1", "s2", "s3"};
    for (uint32_t i = 0; text != nullptr && i < 4; i++)
        if (strcasecmp(text, names[i]) == 0) return i + 1;
    return 0;
}

// Tells whether a port belongs to the list asked for. Both directions of the link must be valid,
// though only the stage of the asked direction is compared. The bound is tested first, as the link
// may come from a location's text.
bool qualifies(const sfe_device_ctx_t &d, uint32_t link, bool rx, uint32_t stage) {
    if (link >= SFE_MAX_LINKS) return false;
    const sfe_rx_link_t &r = d.rx_link[link];
    const sfe_tx_link_t &t = d.tx_link[link];
    if (r.is_link_valid != 1 || t.is_link_valid != 1) return false;
    return (rx ? r.this_link.link_stage : t.this_link.link_stage) == stage;
}

// The unit is widened before the shift, since shifting a 32-bit value by 32 is undefined. Unit 1,
// link 5 gives 4294967301.
int64_t port_key(uint32_t unit, uint32_t link) {
    return static_cast<int64_t>(static_cast<uint64_t>(unit) << 32 | link);
}

// Adds the leaves of one port. Each early return keeps what was added before it: a key that names
// no valid unit or link yields only the key, and a key of another kind yields nothing, which
// ports_entry answers as "not found".
void port_leaves(const vardis_hkeypath_t *kp, Leaves *l) {
    if (!MGBL_CHECK(kp->v[0][0].type == C_INT64)) return;
    const int64_t key = kp->v[0][0].val.i64;
    l->i64(KOLVANE_TAG_PORT_KEY, key);
    const uint64_t unit = static_cast<uint64_t>(key) >> 32, link = static_cast<uint64_t>(key) & 0xffffffffu;
    const kolvane_info_t *k = kolvane_info_p;
    if (unit >= SFE_MAX_UNITS || link >= SFE_MAX_LINKS || k->device[unit].is_valid != 1) return;
    const sfe_device_ctx_t &d = k->device[unit];
    char rack[16];
    // Rack type 1 numbers its racks in hex: rack 10 reads "A" there and "10" elsewhere.
    snprintf(rack, sizeof rack, k->rack_type == 1 ? "%X" : "%d", static_cast<unsigned>(d.asic_id.rack_num));
    l->text(KOLVANE_TAG_PORT_RACK, rack);
    const vardis_value_t *stage_key = keys_of(kp, KOLVANE_TAG_NODE_LOCATION_STAGE);
    if (stage_key == nullptr) return;
    char port[32] = "";
    size_t used = 0;
    // With detail the port's name starts with the stage, as in "s1/", and the link's text is
    // written right behind it.
    if (find_vardis_path_xmltag_index(kp, SFE_MGBL_TAG_DETAIL) >= 0) {
        const char *stage = buf_text(stage_key);
        const int n = snprintf(port, sizeof port, "%s/", stage != nullptr ? stage : "");
        // snprintf returns the length it wanted, not what it stored. A stage text of 40 characters
        // gives 41, so used is held at 31; port + used then stays inside the buffer with a byte
        // left for the terminator.
        used = n < 0 ? 0 : static_cast<size_t>(n) < sizeof port ? static_cast<size_t>(n) : sizeof port - 1;
    }
    const int rc =
        fab_mgbl_link_to_str(k->rack_type, d.asic_id.rack_num, 0, d.asic_id.log_slot_num, d.asic_id.asic_instance,
                             static_cast<uint32_t>(link), port + used, static_cast<uint32_t>(sizeof port - used));
    if (rc != 0) {
        // Cuts the text back to the stage prefix, or to nothing without detail; the leaf is sent
        // either way.
        port[used] = '\0';
        SFE_TRC_ERR(SFE_TRC_MGBL, kTp + 1, "dddd", "fab_mgbl_link_to_str %d, %d, %d, returned %x\n",
                    static_cast<int>(k->rack_type), static_cast<int>(d.asic_id.rack_num),
                    static_cast<int>(d.asic_id.log_slot_num), rc);
    }
    l->text(KOLVANE_TAG_PORT_PORT, port);
    const sfe_link_stats_t &s = d.aggr_stats.link[link];
    add_fields(l, &s, kLinkCounts);
    const bool errors = s.link_crc_error != 0 || s.link_size_error != 0 || s.link_mis_align_error != 0 ||
                        s.link_code_group_error != 0 || s.link_no_sig_lock_error != 0 ||
                        s.link_no_sig_accept_error != 0 || s.link_tokens_error != 0;
    // The flag is always sent, the separate error counts only when it is true, so a reader has to
    // look at the flag before expecting them.
    l->boolean(KOLVANE_TAG_HAS_ERRORS, errors);
    if (!errors) return;
    add_fields(l, &s, kLinkErrors);
}

// The one port a link location names, when it qualifies.
int located_port(vardis_trans_ctx_t *tctx, const char *text, bool rx, uint32_t stage) {
    const kolvane_info_t *k = kolvane_info_p;
    uint8_t rack = 0, slot = 0, instance = 0, link = 0;
    if (text == nullptr || fab_mgbl_str_to_link(text, &rack, &slot, &instance, &link, nullptr, nullptr) != 0) {
        SFE_TRC_ERR(SFE_TRC_MGBL, kTp + 0, "s", "Unable to extract R/S/A/L: %s", text != nullptr ? text : "");
        return reply_end(tctx);
    }
    // Only this driver's own rack is served; a location on another rack gives an empty list.
    if (rack != k->rack_num) return reply_end(tctx);
    for (uint32_t u = 0; u < SFE_MAX_UNITS; u++) {
        const sfe_device_ctx_t &d = k->device[u];
        if (d.is_valid != 1 || d.asic_id.asic_instance != instance || d.asic_id.log_slot_num != slot) continue;
        // The first unit that matches slot and instance settles the answer; when its link does not
        // qualify, no further unit is tried.
        if (!qualifies(d, link, rx, stage)) return reply_end(tctx);
        // The next value 0 carries no position: with a location in the path, ports_next ends the
        // list for anything but -1.
        return reply_key(tctx, C_INT64, port_key(u, link), 0);
    }
    return reply_end(tctx);
}

// The ports that qualify on every valid unit; next is unit << 16 | link.
int every_port_next(vardis_trans_ctx_t *tctx, int64_t next, bool rx, uint32_t stage) {
    // The next value is packed differently from the key. For unit 2, link 5 the key is 8589934597,
    // with the unit above 32 bits, while the next value is 131078, which is 2 << 16 | 6.
    uint32_t unit = 0, link = 0;
    if (next >= 0) {
        unit = static_cast<uint32_t>(next >> 16);
        link = static_cast<uint32_t>(next & 0xffff);
    } else if (next != -1) {
        return reply_end(tctx);
    }
    // Only the unit the walk resumes in starts part way; the loop step sets link back to 0 for
    // each later one, also after an invalid unit is skipped.
    for (; unit < SFE_MAX_UNITS; unit++, link = 0) {
        const sfe_device_ctx_t &d = kolvane_info_p->device[unit];
        if (d.is_valid != 1) continue;
        // max_links is the unit's own count, SFE_MAX_LINKS the bound of the arrays; both must
        // hold. A resumed link past the last one falls through to the next unit.
        for (; link < d.max_links && link < SFE_MAX_LINKS; link++) {
            if (qualifies(d, link, rx, stage)) {
                return reply_key(tctx, C_INT64, port_key(unit, link), static_cast<int64_t>(unit) << 16 | (link + 1));
            }
        }
    }
    return reply_end(tctx);
}

}  // namespace

namespace sfe_mgbl {

// The node's own card location: one entry.
int ports_location_next(vardis_trans_ctx_t *tctx, const vardis_hkeypath_t *, int64_t next) {
    if (next != -1) return reply_end(tctx);
    char text[64];
    snprintf(text, sizeof text, "%s/0/0", nodeid_str);
    return reply_text_key(tctx, text, 0);
}

// Offers three stages and leaves out "fia", though stage_of does read it when a request names it.
// The next value is the index of the following stage, so 3 ends the list.
int ports_stages_next(vardis_trans_ctx_t *tctx, const vardis_hkeypath_t *, int64_t next) {
    static const char *const stages[] = {"s1", "s2", "s3"};
    const int64_t index = next == -1 ? 0 : next;
    if (index < 0 || index >= 3) return reply_end(tctx);
    return reply_text_key(tctx, stages[index], index + 1);
}

int ports_stage_entry(vardis_trans_ctx_t *tctx, const vardis_hkeypath_t *kp) {
    Leaves l;
    const char *key = buf_text(&kp->v[0][0]);
    // A key that is not text adds no leaves, so the entry is "not found".
    if (key != nullptr) l.text(KOLVANE_TAG_STAGE_STAGE, key).text(KOLVANE_TAG_DESCRIPTION, "port.");
    return reply_leaves(tctx, l);
}

// Picks the walk: a location in the path gives at most one port, otherwise the ports of all valid
// units are listed. A path without the ports tag or without a readable stage has an empty list.
int ports_next(vardis_trans_ctx_t *tctx, const vardis_hkeypath_t *kp, int64_t next) {
    const vardis_value_t *stage_key = keys_of(kp, KOLVANE_TAG_NODE_LOCATION_STAGE);
    if (find_vardis_path_xmltag_index(kp, KOLVANE_TAG_PORTS) < 0 || stage_key == nullptr) return reply_end(tctx);
    const uint32_t stage = stage_of(buf_text(stage_key));
    if (stage == 0) return reply_end(tctx);
    // Only the RX tag is looked for; a path without it is taken as transmit.
    const bool rx = find_vardis_path_xmltag_index(kp, SFE_MGBL_TAG_RX_RANGE) >= 0;
    const vardis_value_t *loc = keys_of(kp, SFE_MGBL_TAG_LOCATION);
    if (loc != nullptr) return next == -1 ? located_port(tctx, buf_text(loc), rx, stage) : reply_end(tctx);
    return every_port_next(tctx, next, rx, stage);
}

int ports_entry(vardis_trans_ctx_t *tctx, const vardis_hkeypath_t *kp) {
    Leaves l;
    port_leaves(kp, &l);
    return reply_leaves(tctx, l);
}

int ports_node_entry(vardis_trans_ctx_t *tctx, const vardis_hkeypath_t *kp) {
    return reply_key_text(tctx, kp, KOLVANE_TAG_NODE_LOCATION_NODE);
}

int ports_location_entry(vardis_trans_ctx_t *tctx, const vardis_hkeypath_t *kp) {
    return reply_key_text(tctx, kp, KOLVANE_TAG_LOC);
}

}  // namespace sfe_mgbl
