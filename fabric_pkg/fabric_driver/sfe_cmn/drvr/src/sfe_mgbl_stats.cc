// The statistics of one hardware block of one ASIC as a formatted text:
// card location, ASIC type, block, instance.
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "fabric_quenby_private.h"
#include "fabric_vardis.h"
#include "nodeid.h"
#include "sfe_asic_counters.h"
#include "sfe_mgbl.h"
#include "sfe_mgbl_priv.h"
#include "sfe_trace.h"
#include "trevant.h"

namespace {

using namespace sfe_mgbl;

// Trace points of this file: 940..959.
constexpr int kTp = SFE_TP_MGBL_STATS;

// Capacity including the terminating byte, so a finished report holds at most 8191 characters. It
// sizes both the limit on the collected text and the stack buffer for one formatted piece.
constexpr size_t kTextSize = 8192;

const char *const fe3600_blocks[] = {"CCS", "DCH", "DCL", "DCM", "FSRD", "MESH", "RTP"};
const char *const fe1600_blocks[] = {"CCS", "DCH", "DCL", "DCMA", "DCMB", "ECI", "FMAC", "RTP"};

// Builds each valid name as prefix plus decimal index and compares the whole string, so the index
// must be present, in range and without leading zeros: "FMAC47" matches, while "FMAC48", "FMAC"
// and "FMAC07" do not.
bool fe7200_block(const char *name) {
    static const struct {
        const char *prefix;
        int count;
    } groups[] = {{"CCH", 8}, {"DCH", 8}, {"DCML", 8}, {"FMAC", 48}, {"LCM", 8}, {"QRH", 8}};
    for (const auto &g : groups) {
        for (int i = 0; i < g.count; i++) {
            if (std::string(g.prefix) + std::to_string(i) == name) return true;
        }
    }
    return false;
}

// Only the first six characters count, so a type name with a suffix after "FE3600" still gives 2.
// Whatever matches neither prefix gives 1. The result is compared with the card's asic_class, so
// the numbers must stay in step with that field.
uint32_t type_code(const char *type) {
    if (strncmp(type, "FE3600", 6) == 0) return 2;
    if (strncmp(type, "FE7200", 6) == 0) return 3;
    return 1;
}

bool known_block(uint32_t code, const char *block) {
    if (code == 3) return fe7200_block(block);
    const char *const *names = code == 2 ? fe3600_blocks : fe1600_blocks;
    // The two tables differ in length (seven and eight names), so the count has to be chosen by
    // the same condition as the table itself, or the loop would run past the shorter one.
    const size_t n =
        code == 2 ? sizeof fe3600_blocks / sizeof *fe3600_blocks : sizeof fe1600_blocks / sizeof *fe1600_blocks;
    for (size_t i = 0; i < n; i++)
        if (strcmp(names[i], block) == 0) return true;
    return false;
}

// Appends to text as long as the whole of it stays within the buffer; a
// piece that would pass the end is cut there and nothing follows it.
struct Text {
    std::string s;
    bool full = false;
    // The implicit object is argument 1 of a member function, so the format string is 2 and the
    // first variadic argument is 3 in the attribute.
    void add(const char *fmt, ...) __attribute__((format(printf, 2, 3))) {
        if (full) return;
        char piece[kTextSize];
        va_list ap;
        va_start(ap, fmt);
        vsnprintf(piece, sizeof piece, fmt, ap);
        va_end(ap);
        s += piece;
        // With 8000 characters held, a piece of 300 makes 8300, which is cut back to 8191 and sets
        // full; later pieces are then dropped. Reaching exactly 8191 does not set full yet, but
        // the next non-empty piece will.
        if (s.size() > kTextSize - 1) {
            s.resize(kTextSize - 1);
            full = true;
        }
    }
};

// One step of a list walk. A cursor of -1 means the start, and the reply carries i + 1 as the
// cursor for the following call. With count 2 the cursors passed in are -1, 1 and 2, and the last
// of them ends the list.
int list_get_next(vardis_trans_ctx_t *tctx, int64_t next, uint32_t count,
                  bool (*name_of)(uint32_t, char *, const char *), const char *type) {
    const int64_t i = next == -1 ? 0 : next;
    // The comparison is done in 64-bit signed arithmetic, as count is widened to int64_t. The test
    // for negative values catches cursors below -1.
    if (i < 0 || i >= count) return reply_end(tctx);
    char name[FABRIC_SFE_ASIC_NAME_LEN + 1] = "";
    // An index without a name still yields an entry, so one failed lookup does not cut the walk
    // short before the remaining indexes.
    if (!name_of(static_cast<uint32_t>(i), name, type)) snprintf(name, sizeof name, "unknown");
    return reply_text_key(tctx, name, i + 1);
}

// The unnamed third parameter exists only so that this function and block_name share the signature
// that list_get_next takes as name_of.
bool type_name(uint32_t i, char *name, const char *) { return fabric_hal_get_sfe_asic_type_name(i, name) == 1; }
bool block_name(uint32_t i, char *name, const char *type) {
    return fabric_hal_get_sfe_asic_types_stats_block_name(type, i, name) == 1;
}

// Where the statistics are asked for: the card location's rack index and
// slot, the instance, and the unit; false when they name no unit.
struct StatsAt {
    uint8_t index = 0, slot = 0;
    uint32_t instance = 0;
    int unit = -1;
};

// Resolves the path's keys to a unit. The instance comes from the innermost key, the slot and rack
// from the location key further out. strtoul gives 0 for text that does not begin with a number.
// On false, the fields may be partly filled, so callers must not use them.
bool stats_at(const vardis_hkeypath_t *kp, StatsAt *at) {
    const vardis_value_t *loc = keys_of(kp, SFE_MGBL_TAG_LOCATION);
    const char *loc_text = loc != nullptr ? buf_text(loc) : nullptr;
    const char *inst_text = buf_text(&kp->v[0][0]);
    if (loc_text == nullptr || inst_text == nullptr) return false;
    at->instance = static_cast<uint32_t>(strtoul(inst_text, nullptr, 10));
    uint8_t kind = 0;
    nodeid_t rack = 0;
    // The order of the tests matters: the first call fills index, slot and kind, which the second
    // needs to build the rack id. The slot limit also protects the later indexing of the card
    // array.
    if (fab_mgbl_str_to_rack_slot(loc_text, &at->index, &at->slot, &kind, nullptr) != 0 ||
        nodeid_rack_create(kind == FAB_MGBL_RACK_KIND_FCC, at->index, &rack) != 0 || at->slot >= SFE_MAX_SLOTS) {
        return false;
    }
    at->unit = find_unit(rack, at->slot, at->instance);
    return at->unit >= 0;
}

// A block's report: every counter on a line, the name padded to 36
// characters, the value in 16 columns, "(ovf)" where it overflowed.
void report_text(Text *t, const sfe_asic_stats_report_t *r, const char *block, const StatsAt &at,
                 const sfe_device_ctx_t &d) {
    if (r == nullptr) {
        t->add("Error getting stats for block %s\n", block);
        return;
    }
    // A single block was asked for, so any other count is reported as it is and no counters are
    // printed.
    if (r->count != 1) {
        t->add("num_blks is %d\n", r->count);
        return;
    }
    SFE_TRC_ERR(SFE_TRC_MGBL, kTp + 1, "s", "In loop for block %s\n", block);
    t->add("%s statistics for Instance %d/FC%d/%d:\n--------------------------------------\n", block, at.index, at.slot,
           static_cast<int>(d.asic_id.asic_instance));
    const sfe_block_entry_t &b = r->block[0];
    // The loop is bounded by the reported count and by the capacity of the counter array, so a
    // larger count cannot lead past the array.
    for (uint32_t i = 0; i < b.count && i < SFE_STATS_REPORT_COUNTERS; i++) {
        const sfe_counter_entry_t &c = b.counter[i];
        const size_t len = strnlen(c.label, sizeof c.label);
        // The "%*s" with an empty string prints only padding. A label of 10 characters gets ": ",
        // then 26 spaces, then the value right-aligned in 16, ending in column 54. A label of 36
        // or more gets no padding and pushes its value to the right.
        t->add("%s: %*s%16lu%s\n", c.label, len < 36 ? static_cast<int>(36 - len) : 0, "",
               static_cast<unsigned long>(c.value), c.overflow ? "(ovf)" : "");
    }
    t->add("\n");
}

// Returns an empty string when the path names no unit or when a mismatch is left for another
// instance to report; stats_instance_entry then leaves the text out. Type and block are checked
// before the hardware layer is called.
std::string stats_text(const vardis_hkeypath_t *kp, const char *type, const char *block) {
    StatsAt at;
    if (!stats_at(kp, &at)) return "";
    const bool node_scope = sfe_mgbl_hal.is_kolvane_node_scope() != 0;
    const sfe_card_ctx_t &card = kolvane_info_p->card[node_scope ? 0 : at.slot];
    const uint32_t n = per_card();
    // Outside node scope the instance becomes a number across all slots: with six per card,
    // instance 1 in slot 2 gives 6 * 2 + 1 = 13. In node scope the instance is used directly,
    // together with card 0.
    uint32_t asic = at.instance + (node_scope ? 0 : n * at.slot);
    const uint32_t code = type_code(type);
    Text t;
    if (code != card.asic_class) {
        // A wrong type concerns the whole card, so only its first instance carries the message.
        // With six per card, 12 reports it and 13 returns empty text.
        if (asic % n == 0) t.add("\n\rInValid asic-type=%s for the location %d/FC%d\n", type, at.index, at.slot);
        return t.s;
    }
    if (code == 3 || code == 2) asic += 3 * at.slot;
    if (!known_block(code, block)) {
        if (asic % n == 0) t.add("\n\rInValid block=%s for the asic-type=%s\n", block, type);
        return t.s;
    }
    sfe_device_ctx_t &d = kolvane_info_p->device[at.unit];
    // Starting from null lets report_text recognise a call that delivered nothing. Otherwise the
    // buffer belongs to this function, which frees it once the text has been copied out; free
    // accepts null as well.
    void *report = nullptr;
    sfe_asic_hal_get_asic_stats_detail(card.asic_class, static_cast<int>(asic), block, d.aggr_stats.asic_counters,
                                       d.stats_ovf.asic_ovf, &report);
    SFE_TRC_ERR(SFE_TRC_MGBL, kTp + 0, "s", "Out of loop for block %s\n", block);
    report_text(&t, static_cast<const sfe_asic_stats_report_t *>(report), block, at, d);
    free(report);
    return t.s;
}

}  // namespace

namespace sfe_mgbl {

// Walks the instance numbers as decimal keys. Node scope has a fixed count of six; otherwise the
// count comes from the card named in the path, and a missing or out-of-range slot ends the list at
// once.
int stats_instances_next(vardis_trans_ctx_t *tctx, const vardis_hkeypath_t *kp, int64_t next) {
    uint32_t n = 6;
    if (!sfe_mgbl_hal.is_kolvane_node_scope()) {
        uint32_t slot = 0;
        if (!card_key(kp, nullptr, &slot) || slot >= SFE_MAX_SLOTS) return reply_end(tctx);
        n = kolvane_info_p->card[slot].num_sfe_asics;
    }
    const int64_t i = next == -1 ? 0 : next;
    if (i < 0 || i >= n) return reply_end(tctx);
    char text[16];
    snprintf(text, sizeof text, "%d", static_cast<int>(i));
    return reply_text_key(tctx, text, i + 1);
}

// Answers with the instance leaf whenever the key is readable. The statistics are added only if
// both the type and block keys are present and stats_text produced something, so a unit without
// text is still a valid entry.
int stats_instance_entry(vardis_trans_ctx_t *tctx, const vardis_hkeypath_t *kp) {
    Leaves l;
    const char *key = buf_text(&kp->v[0][0]);
    if (key == nullptr) return reply_not_found(tctx);
    l.text(KOLVANE_TAG_BLOCK_INSTANCE_INST, key);
    const vardis_value_t *type = keys_of(kp, KOLVANE_TAG_ASIC_TYPE), *block = keys_of(kp, KOLVANE_TAG_BLOCK);
    const char *type_text = type != nullptr ? buf_text(type) : nullptr;
    const char *block_text = block != nullptr ? buf_text(block) : nullptr;
    if (type_text != nullptr && block_text != nullptr) {
        const std::string text = stats_text(kp, type_text, block_text);
        if (!text.empty()) l.text(KOLVANE_TAG_INSTANCE_TEXT, text);
    }
    return reply_leaves(tctx, l);
}

int stats_types_next(vardis_trans_ctx_t *tctx, const vardis_hkeypath_t *, int64_t next) {
    return list_get_next(tctx, next, fabric_hal_max_sfe_asic_types(), type_name, nullptr);
}

// The block list depends on the type chosen further out in the path, which supplies both the count
// and the names. Without that key the list is empty.
int stats_blocks_next(vardis_trans_ctx_t *tctx, const vardis_hkeypath_t *kp, int64_t next) {
    const vardis_value_t *type = keys_of(kp, KOLVANE_TAG_ASIC_TYPE);
    const char *type_text = type != nullptr ? buf_text(type) : nullptr;
    if (type_text == nullptr) return reply_end(tctx);
    return list_get_next(tctx, next, fabric_hal_sfe_asic_types_max_stats_block(type_text), block_name, type_text);
}

int stats_type_entry(vardis_trans_ctx_t *tctx, const vardis_hkeypath_t *kp) {
    return reply_key_text(tctx, kp, KOLVANE_TAG_TYPE);
}

int stats_block_entry(vardis_trans_ctx_t *tctx, const vardis_hkeypath_t *kp) {
    return reply_key_text(tctx, kp, KOLVANE_TAG_NAME);
}

}  // namespace sfe_mgbl
