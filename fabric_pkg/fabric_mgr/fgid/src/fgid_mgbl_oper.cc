// The operational tree (callpoint "fabric_fgid_cp"): logical routers and
// their clients with the fgids each holds, every fgid in use with its owner,
// destination devices and per-rack bitmaps, and the entry of the
// programming-error check (whose racks the drivers answer, fgid_mgbl_hw.cc).
// Stateless between calls: the next value carries a walk's whole position.
#define FGID_TP_BASE 1400
#include <stdio.h>
#include <string.h>

#include <string>

#include "fabric_quenby_private.h"
#include "fabric_vardis.h"
#include "fgid_mgbl.h"

namespace {

// That is 80 characters and a terminator. The size holds as long as FGID_MGBL_ERR_LISTED, where
// next_client_row ends a row, is at most ten and an fgid has at most seven digits.
constexpr size_t kRowText = 10 * 8 + 1;  // ten "%7d" and their separators
// Holds eight entries of 14 characters each with room to spare. An entry is the rack, a line card
// of at most two digits, one device digit, two slashes and a two-character separator.
constexpr size_t kDestText = 120;
constexpr uint32_t kDevicesPerLc = 6;

// Capped at FGID_MAX_RACKS because the loops below use this count as the bound when they index
// fgid_rack_info.
uint32_t lcc_count() { return fabric_hal_max_num_lcc() < FGID_MAX_RACKS ? fabric_hal_max_num_lcc() : FGID_MAX_RACKS; }
bool ext_supported() { return fgid_hal_is_ext_bitmap_supported() != 0; }

// A key of the nearest entry of a list in the path, of the schema's kinds.
bool path_text(const vardis_hkeypath_t *kp, uint32_t tag, std::string *out) {
    return fgid_mgbl_key_text(fgid_mgbl_keys_of(kp, tag), 0, out);
}

bool path_int(const vardis_hkeypath_t *kp, uint32_t tag, int k, int32_t *out) {
    return fgid_mgbl_key_int32(fgid_mgbl_keys_of(kp, tag), k, out);
}

// The fgid of the fgid entry above, when it names one of the platform's.
bool path_fgid(const vardis_hkeypath_t *kp, uint32_t *fgid) {
    int32_t v = 0;
    if (!path_int(kp, FGID_TAG_OPER_FGID_FGID, 0, &v)) return false;
    // The sign is tested before the cast. Callers index per-fgid arrays with the result, and *fgid
    // is left untouched when this returns false.
    if (v < 0 || static_cast<uint32_t>(v) >= fgid_prog_max_fgid()) return false;
    *fgid = static_cast<uint32_t>(v);
    return true;
}

// An LCC rack's two words of an fgid; a missing array reads as 0.
void lcc_words(uint32_t rack, uint32_t fgid, uint64_t *main, uint64_t *ext) {
    // Neither index is checked here, so callers must pass a rack below FGID_MAX_RACKS and an fgid
    // below the platform's maximum.
    const fgid_rack_info_t &r = fgid_rack_info[rack];
    *main = r.lcc_bitmap != nullptr ? r.lcc_bitmap[fgid] : 0;
    *ext = ext_supported() && r.lcc_bitmap_ext != nullptr ? r.lcc_bitmap_ext[fgid] : 0;
}

// The rack's words as the trees show them: zeros for an absent rack.
void shown_words(uint32_t rack, uint32_t fgid, uint64_t *main, uint64_t *ext) {
    *main = *ext = 0;
    if (rack >= FGID_MAX_RACKS || fgid_rack_info[rack].present == 0) return;
    // The fabric-card word is looked up by fgid alone, so every present fabric-card rack shows the
    // same main word, and its extension stays 0.
    if (fgid_is_valid_fcc_rack_number(rack))
        *main = fgid_get_fcc_bitmap_info(fgid);
    else if (fgid_is_valid_lcc_rack_number(rack))
        lcc_words(rack, fgid, main, ext);
}

void hex_text(uint64_t v, char *out) { fab_mgbl_num_to_str(v, 16, 16, out, 17); }

// The rack's words of one fgid: binary, and the extension after a "-".
void rack_bitmap_text(uint32_t rack, uint32_t fgid, char *out) {
    uint64_t main = 0, ext = 0;
    shown_words(rack, fgid, &main, &ext);
    fgid_mgbl_bin_text(main, out);
    // The "-" replaces the terminator that the first text left at index 64, and the second text
    // ends the string again. With the extension, out needs 64 + 1 + 64 + 1 = 130 bytes.
    if (ext_supported()) {
        out[64] = '-';
        fgid_mgbl_bin_text(ext, out + 65);
    }
}

// Up to four racks from first, in hexadecimal: "0x<main>-<ext> <main>-<ext> ...".
std::string rack_row_text(uint32_t first, uint32_t fgid) {
    std::string out;
    uint32_t rack = first;
    for (int i = 0; i < 4; i++, rack++) {
        // Rack numbers have a gap between the LCC racks and the fabric-card racks. With an LCC
        // count of 16, rack 15 is followed by NODEID_FCC_RACK_BASE, not by 16.
        if (rack == lcc_count()) rack = NODEID_FCC_RACK_BASE;
        // A row near the end of the rack numbers holds fewer than four entries.
        if (rack >= fgid_prog_rack_end()) break;
        uint64_t main = 0, ext = 0;
        shown_words(rack, fgid, &main, &ext);
        char h[17];
        hex_text(main, h);
        out += (i == 0 ? "0x" : " ") + std::string(h);
        if (ext_supported()) {
            hex_text(ext, h);
            out += "-" + std::string(h);
        }
    }
    return out;
}

// The 6-bit device mask of line card k in the joined 128-bit value.
uint32_t lc_device_mask(uint64_t lo, uint64_t hi, uint32_t k) {
    const uint32_t bit = k * kDevicesPerLc;
    // The mask of card 10 starts at bit 60: lo gives its low 4 bits, and the next line takes the
    // other 2 from hi, shifted left by 4. Card 11 starts at bit 66 and is read from hi >> 2. The
    // choice by bit < 64 also keeps each shift below 64, since a wider one is undefined.
    uint64_t v = bit < 64 ? lo >> bit : hi >> (bit - 64);
    if (bit < 64 && bit + kDevicesPerLc > 64) v |= hi << (64 - bit);
    return static_cast<uint32_t>(v & 0x3f);
}

// The next value is the slot after the one just returned: a router in slot 2 answers with 3. A
// negative value starts the walk, and empty slots are passed over.
void next_lr(vardis_trans_ctx_t *tctx, vardis_hkeypath_t *, int64_t next) {
    for (int64_t s = next < 0 ? 0 : next; s < FGID_MAX_LR; s++) {
        if (const fgid_alloc_lr_t *lr = fgid_system_alloc.lr[s]) {
            vardis_value_t key = fgid_key_text(lr->lr_name);
            return fgid_mgbl_reply_key(tctx, &key, 1, s + 1);
        }
    }
    fgid_mgbl_reply_end(tctx);
}

void next_client(vardis_trans_ctx_t *tctx, vardis_hkeypath_t *kp, int64_t next) {
    std::string name;
    // A router name that is missing from the path or not known leaves lr null, so the loop is
    // skipped and the walk ends at once.
    const fgid_alloc_lr_t *lr = path_text(kp, FGID_TAG_FGID_SDR, &name) ? fgid_mgbl_lr_named(name) : nullptr;
    for (int64_t s = next < 0 ? 0 : next; lr != nullptr && s < FGID_MAX_LR_CLIENTS; s++) {
        if (const fgid_alloc_client_t *c = lr->clients[s]) {
            vardis_value_t key = fgid_key_text(c->client_name);
            return fgid_mgbl_reply_key(tctx, &key, 1, s + 1);
        }
    }
    fgid_mgbl_reply_end(tctx);
}

// One row of the fgids a client holds, within both the range given in the path and the client's
// pool. The row text is itself the first key of the entry, so object_client_row can hand it back
// without computing it again.
void next_client_row(vardis_trans_ctx_t *tctx, vardis_hkeypath_t *kp, int64_t next) {
    std::string lr_name, client_name;
    int32_t first = 0, count = 0;
    const fgid_alloc_client_t *c = nullptr;
    if (path_text(kp, FGID_TAG_FGID_SDR, &lr_name) && path_text(kp, FGID_TAG_SDR_CLIENT, &client_name) &&
        path_int(kp, FGID_TAG_FGID_RANGE, 0, &first) && path_int(kp, FGID_TAG_FGID_RANGE, 1, &count))
        c = get_fgid_client_node(lr_name.c_str(), client_name.c_str());
    // pool_id is checked before it indexes fgid_pool_cfg, and next before it is narrowed to 32
    // bits below.
    if (c == nullptr || c->pool_id >= FGID_NUM_POOLS || next > UINT32_MAX) return fgid_mgbl_reply_end(tctx);
    const fgid_pool_cfg_t &pool = fgid_pool_cfg[c->pool_id];
    const uint32_t range_first = static_cast<uint32_t>(first), range_count = static_cast<uint32_t>(count);
    const uint32_t pool_first = pool.start_block * FGID_BLOCK_SIZE;
    // end_block belongs to the pool, hence the + 1. With a block size of 32, blocks 2 to 3 cover
    // fgids 64 to 127 and pool_end is 128.
    const uint32_t pool_end = (pool.end_block + 1) * FGID_BLOCK_SIZE;
    // The first call starts at the larger of the two lower bounds. Later calls resume at the
    // position that the previous row returned.
    uint32_t i = next < 0 ? (pool_first > range_first ? pool_first : range_first) : static_cast<uint32_t>(next);
    // Second key of the row: 0 for the first row of a walk, 1 for each later one.
    const int32_t more = next < 0 ? 0 : 1;
    char row[kRowText];
    size_t len = 0;
    int held = 0;
    // The unsigned difference avoids computing first + count, which could overflow. For first 100
    // and count 50, fgid 149 gives 49 and is taken, while 150 gives 50 and stops the loop.
    for (; i - range_first < range_count && i < pool_end; i++) {
        if (!fgid_mgbl_client_owns_fgid(c, i)) continue;
        held++;
        len += static_cast<size_t>(snprintf(row + len, sizeof row - len, "%7d%s", static_cast<int32_t>(i),
                                            held == FGID_MGBL_ERR_LISTED ? "\n" : ","));
        // Leaving before i++ keeps i on the last fgid listed, so the i + 1 returned below neither
        // repeats nor skips one.
        if (held == FGID_MGBL_ERR_LISTED) break;
    }
    if (held == 0) return fgid_mgbl_reply_end(tctx);
    // A short row ends in a comma, which becomes the line break: fgids 64 and 65 give "     64,
    // 65\n".
    if (held < FGID_MGBL_ERR_LISTED) row[len - 1] = '\n';
    const vardis_value_t keys[] = {fgid_key_text(row), fgid_key_i32(more)};
    fgid_mgbl_reply_key(tctx, keys, 2, static_cast<int64_t>(i) + 1);
}

// The first fgid from start that some present rack has in use, or max.
uint32_t next_in_use(uint32_t start) {
    const uint32_t max = fgid_prog_max_fgid();
    for (uint32_t w = start / 64; w * 64 < max; w++) {
        // The racks' words are merged first, so an fgid in use on several racks is found once.
        uint64_t bits = 0;
        for (uint32_t rack = 0; rack < fgid_prog_rack_end(); rack++) {
            const fgid_rack_info_t &r = fgid_rack_info[rack];
            if (r.present != 0 && r.in_use_bitmap != nullptr) bits |= r.in_use_bitmap[w];
        }
        // Drops the fgids below start in the first word. For start 70 that is word 1 with its low
        // 6 bits cleared, so 64 to 69 are not returned again and the walk moves forward.
        if (w == start / 64) bits &= ~0ull << (start % 64);
        if (bits != 0) {
            const uint32_t f = w * 64 + static_cast<uint32_t>(__builtin_ctzll(bits));
            // The last word can have bits at or above max when max is not a multiple of 64; those
            // count as nothing found.
            return f < max ? f : max;
        }
    }
    return max;
}

void next_fgid(vardis_trans_ctx_t *tctx, vardis_hkeypath_t *, int64_t next) {
    const uint32_t max = fgid_prog_max_fgid();
    const int64_t start = next < 0 ? 0 : next;
    // Compared in 64 bits, before start is narrowed for next_in_use.
    if (start >= max) return fgid_mgbl_reply_end(tctx);
    const uint32_t f = next_in_use(static_cast<uint32_t>(start));
    if (f >= max) return fgid_mgbl_reply_end(tctx);
    vardis_value_t key = fgid_key_i32(static_cast<int32_t>(f));
    fgid_mgbl_reply_key(tctx, &key, 1, static_cast<int64_t>(f) + 1);
}

// A row of the destination list: up to eight "rack/lc/device" texts, a
// line break after the eighth.
struct DestRow {
    char text[kDestText] = "";
    size_t len = 0;
    uint32_t count = 0;
    // Adds one; true when the row is full.
    bool add(uint32_t rack, uint32_t lc, uint32_t d) {
        count++;
        len += static_cast<size_t>(
            snprintf(text + len, sizeof text - len, "%u/%u/%u%s", rack, lc, d, count % 8 == 0 ? ",\n" : ", "));
        // snprintf returns the length the text would have had, so after a cut len could pass the
        // buffer's end and make the next size wrap around.
        if (len >= sizeof text) len = sizeof text - 1;
        // The caller must stop adding once this is true, because the test is for exactly eight.
        return count == 8;
    }
};

// Adds the devices of the fgid in a rack from line card lc0, device dev0
// on; true when the row filled, at line card *lc and device *d.
bool add_rack_devices(DestRow *row, uint32_t fgid, uint32_t rack, uint32_t lc0, uint32_t dev0, uint32_t *lc,
                      uint32_t *d) {
    uint64_t main = 0, ext = 0;
    lcc_words(rack, fgid, &main, &ext);
    // No destinations in this rack. *lc and *d are left as the caller set them, and they have a
    // meaning just when the result is true.
    if (main == 0 && ext == 0) return false;
    uint64_t lo = 0, hi = 0;
    fgid_mgbl_join_rack_bitmap(main, ext, &lo, &hi);
    const uint32_t lcs = fabric_hal_max_num_lcs_per_lcc();
    // The second bound, 128 / 6 = 21, keeps lc_device_mask inside the joined 128 bits even if the
    // platform reports more line cards.
    for (*lc = lc0; *lc < lcs && *lc < 128 / kDevicesPerLc; ++*lc) {
        const uint32_t mask = lc_device_mask(lo, hi, *lc);
        // dev0 applies to the resumed line card alone; later cards start at device 0. It may be 6
        // when the previous row ended on device 5, in which case this loop does nothing and the
        // walk goes on to the next card.
        for (*d = *lc == lc0 ? dev0 : 0; *d < kDevicesPerLc; ++*d) {
            if ((mask & (1u << *d)) != 0 && row->add(rack, *lc, *d)) return true;
        }
    }
    return false;
}

// Rows of eight destinations; the next value is where the next row starts.
void next_dest_row(vardis_trans_ctx_t *tctx, vardis_hkeypath_t *kp, int64_t next) {
    uint32_t fgid = 0;
    if (!path_fgid(kp, &fgid)) return fgid_mgbl_reply_end(tctx);
    const uint64_t pos = next < 0 ? 0 : static_cast<uint64_t>(next);
    // The position packs the rack above bit 32, the line card in bits 16 to 31 and the device in
    // bits 0 to 15. A row filled at 1/3/5 returns rack 1, card 3, device 6.
    const uint32_t rack0 = static_cast<uint32_t>(pos >> 32), lc0 = (pos >> 16) & 0xffff, dev0 = pos & 0xffff;
    DestRow row;
    for (uint32_t rack = rack0; rack < lcc_count(); rack++) {
        uint32_t lc = 0, d = 0;
        // The card and device offsets belong to the rack where the walk resumes; the racks after
        // it are read from their start. The row carries over from rack to rack until it is full.
        if (add_rack_devices(&row, fgid, rack, rack == rack0 ? lc0 : 0, rack == rack0 ? dev0 : 0, &lc, &d)) {
            vardis_value_t key = fgid_key_text(row.text);
            return fgid_mgbl_reply_key(tctx, &key, 1,
                                       static_cast<int64_t>(static_cast<uint64_t>(rack) << 32 | lc << 16 | (d + 1)));
        }
    }
    // Reached when the previous row was the last one or ended exactly on the last destination, or
    // when the fgid has no destinations.
    if (row.count == 0) return fgid_mgbl_reply_end(tctx);
    vardis_value_t key = fgid_key_text(row.text);
    // Points past the last LCC rack, so the following call finds no rack to read and ends the
    // walk.
    fgid_mgbl_reply_key(tctx, &key, 1, static_cast<int64_t>(static_cast<uint64_t>(lcc_count()) << 32));
}

// Racks 0 .. LCC count - 1 and then the fabric-card racks, by step.
void next_rack(vardis_trans_ctx_t *tctx, int64_t next, uint32_t step) {
    int64_t v = next < 0 ? 0 : next;
    // Tested before the jump over the gap, so a platform whose rack numbers end at the LCC count
    // never yields a fabric-card rack.
    if (v >= fgid_prog_rack_end()) return fgid_mgbl_reply_end(tctx);
    if (v == lcc_count()) v = NODEID_FCC_RACK_BASE;
    vardis_value_t key = fgid_key_i32(static_cast<int32_t>(v));
    fgid_mgbl_reply_key(tctx, &key, 1, v + step);
}

void next_rack_bitmap(vardis_trans_ctx_t *tctx, vardis_hkeypath_t *, int64_t next) { next_rack(tctx, next, 1); }
void next_rack_row(vardis_trans_ctx_t *tctx, vardis_hkeypath_t *, int64_t next) { next_rack(tctx, next, 4); }

// The operator's whole range of fgids, one entry.
void next_range(vardis_trans_ctx_t *tctx, vardis_hkeypath_t *, int64_t next) {
    // The one entry goes out on the first call, where next is -1; the 1 returned with it ends the
    // walk on the second.
    if (next != -1) return fgid_mgbl_reply_end(tctx);
    // The keys are the first fgid and a count, not a last fgid; next_client_row reads them back in
    // that order.
    const vardis_value_t keys[] = {fgid_key_i32(0), fgid_key_i32(static_cast<int32_t>(fgid_prog_max_fgid()))};
    fgid_mgbl_reply_key(tctx, keys, 2, 1);
}

void next_err_rack(vardis_trans_ctx_t *tctx, vardis_hkeypath_t *, int64_t next) {
    get_next_fgid_prog_err_rack(tctx, next);
}

// The lists of the callpoint and how each is walked.
struct ListWalk {
    uint32_t tag;
    void (*next)(vardis_trans_ctx_t *tctx, vardis_hkeypath_t *kp, int64_t next);
};
// get_next_fgid searches this table by tag. A list that can be walked needs a row here and a case
// in get_object_fgid, which serves the entries the walk names.
constexpr ListWalk kWalks[] = {
    {FGID_TAG_FGID_SDR, next_lr},
    {FGID_TAG_SDR_CLIENT, next_client},
    {FGID_TAG_FGID_RANGE, next_range},
    {FGID_TAG_ROW, next_client_row},
    {FGID_TAG_OPER_FGID_FGID, next_fgid},
    {FGID_TAG_DESTINATION, next_dest_row},
    {FGID_TAG_FGID_RACK, next_rack_bitmap},
    {FGID_TAG_RACK_ROW, next_rack_row},
    {FGID_TAG_PROG_ERROR_RACK, next_err_rack},
};

// Gives back the row text taken from the key, with the router and client names read from the path
// above it.
void object_client_row(vardis_trans_ctx_t *tctx, vardis_hkeypath_t *kp, const std::string &row) {
    std::string lr_name, client_name;
    vardis::Leaves tv;
    // Only what the path holds is named.
    if (find_vardis_path_xmltag_index(kp, FGID_TAG_FGID_SDR) >= 1 && path_text(kp, FGID_TAG_FGID_SDR, &lr_name))
        tv.text(FGID_TAG_ROW_SDR_NAME, lr_name);
    if (find_vardis_path_xmltag_index(kp, FGID_TAG_SDR_CLIENT) >= 1 && path_text(kp, FGID_TAG_SDR_CLIENT, &client_name))
        tv.text(FGID_TAG_ROW_CLIENT_NAME, client_name);
    tv.text(FGID_TAG_FGIDS, row);
    fgid_mgbl_reply_values(tctx, tv);
}

// Answers for any fgid below the platform's maximum, in use or not. An unreadable or out-of-range
// key gets an empty set of values, so the request still has its reply.
void object_fgid(vardis_trans_ctx_t *tctx, const vardis_value_t *keys) {
    int32_t v = 0;
    if (!fgid_mgbl_key_int32(keys, 0, &v) || v < 0 || static_cast<uint32_t>(v) >= fgid_prog_max_fgid())
        return fgid_mgbl_reply_values(tctx, vardis::Leaves());
    const uint32_t fgid = static_cast<uint32_t>(v);
    // Must hold at least the 120 bytes that get_fgid_asso_client_info may write.
    char info[120];
    get_fgid_asso_client_info(fgid, info);
    fgid_mgbl_reply_values(tctx, vardis::Leaves()
                                     .i32(FGID_TAG_FGID_FGID_FGID, v)
                                     .i32(FGID_TAG_FABRICQ_IDS, static_cast<int32_t>(get_total_asso_fabricq_ids(fgid)))
                                     .text(FGID_TAG_FGID_CLIENT, info));
}

void object_rack_bitmap(vardis_trans_ctx_t *tctx, vardis_hkeypath_t *kp, const vardis_value_t *keys, bool row) {
    int32_t rack = 0;
    uint32_t fgid = 0;
    // The rack is the entry's own key, while the fgid comes from further up the path. A rack in
    // range but absent passes this test and shows as zeros.
    if (!fgid_mgbl_key_int32(keys, 0, &rack) || !path_fgid(kp, &fgid) || rack < 0 || rack >= FGID_MAX_RACKS)
        return fgid_mgbl_reply_values(tctx, vardis::Leaves());
    if (row) {
        const std::string text = rack_row_text(static_cast<uint32_t>(rack), fgid);
        return fgid_mgbl_reply_values(tctx, vardis::Leaves().text(FGID_TAG_BITMAPS, text.c_str()));
    }
    // 64 binary digits, the "-", 64 more and the terminator.
    char text[130];
    rack_bitmap_text(static_cast<uint32_t>(rack), fgid, text);
    fgid_mgbl_reply_values(tctx, vardis::Leaves().i32(FGID_TAG_FGID_RACK_RACK, rack).text(FGID_TAG_BITMAP, text));
}

}  // namespace

// ---- exported routines ----

void fgid_mgbl_bin_text(uint64_t value, char *text) { fab_mgbl_num_to_str(value, 2, 64, text, 65); }

// Places the extension directly above the 48 low bits of main, which are eight line cards of six
// devices. Bit 0 of ext becomes joined bit 48, card 8 device 0; bit 16 becomes bit 0 of hi, card
// 10 device 4. main must keep its top 16 bits clear, or they would mix with the extension.
void fgid_mgbl_join_rack_bitmap(uint64_t main, uint64_t ext, uint64_t *lo, uint64_t *hi) {
    *lo = main | (ext << 48);
    *hi = ext >> 16;
}

// Ownership is read from the client's usage bitmap, where a clear bit means held and a set bit
// means not held. A client without a bitmap or with an invalid pool owns nothing.
bool fgid_mgbl_client_owns_fgid(const fgid_alloc_client_t *client, uint32_t fgid) {
    if (client == nullptr || client->pool_id >= FGID_NUM_POOLS || client->usage_bitmap == nullptr) return false;
    const fgid_pool_cfg_t &pool = fgid_pool_cfg[client->pool_id];
    if (fgid < pool.start_block * FGID_BLOCK_SIZE || fgid >= (pool.end_block + 1) * FGID_BLOCK_SIZE) return false;
    // The bitmap starts at the pool's first block, not at fgid 0. With a block size of 32 and
    // start_block 2, fgid 70 is word 0, bit 6. The range test above keeps this subtraction from
    // wrapping.
    const uint32_t word = fgid / FGID_BLOCK_SIZE - pool.start_block;
    if (word >= pool.total_fgids / FGID_BLOCK_SIZE) return false;
    return (client->usage_bitmap[word] & (1u << (fgid % FGID_BLOCK_SIZE))) == 0;
}

// Returns a pointer into the allocation table, which stays the table's property, or null when
// either name is unknown.
fgid_alloc_client_t *get_fgid_client_node(const char *lr_name, const char *client_name) {
    for (fgid_alloc_lr_t *lr : fgid_system_alloc.lr) {
        if (lr == nullptr || strncmp(lr->lr_name, lr_name, FGID_LR_NAME_LEN) != 0) continue;
        for (fgid_alloc_client_t *c : lr->clients)
            if (c != nullptr && strncmp(c->client_name, client_name, FGID_CLIENT_NAME_LEN) == 0) return c;
        // The first router with the name settles the search; a client of the same name under
        // another router is not a match.
        return nullptr;
    }
    return nullptr;
}

// True when at least one present rack, line-card or fabric-card, has the fgid in use.
bool is_fgid_in_use(uint32_t fgid) {
    if (fgid >= fgid_prog_max_fgid()) return false;
    for (uint32_t rack = 0; rack < fgid_prog_rack_end(); rack++)
        if (fgid_rack_info[rack].present != 0 && fgid_prog_fgid_in_use(rack, fgid)) return true;
    return false;
}

uint32_t get_total_asso_fabricq_ids(uint32_t fgid) {
    if (fgid >= fgid_prog_max_fgid()) return 0;
    uint32_t n = 0;
    for (uint32_t rack = 0; rack < lcc_count(); rack++) {
        uint64_t main = 0, ext = 0;
        lcc_words(rack, fgid, &main, &ext);
        // Bits are counted without joining the two words, since their positions do not affect the
        // sum: main 0x7 and ext 0x1 give 4.
        n += static_cast<uint32_t>(__builtin_popcountll(main) + __builtin_popcountll(ext));
    }
    return n;
}

// Writes up to 120 bytes, terminator included, and returns the length of the text stored. The
// first owner found in table order is the one named.
int get_fgid_asso_client_info(uint32_t fgid, char *text) {
    constexpr size_t kSize = 120;
    int n = -1;
    for (const fgid_alloc_lr_t *lr : fgid_system_alloc.lr) {
        if (lr == nullptr) continue;
        for (const fgid_alloc_client_t *c : lr->clients) {
            if (c == nullptr || !fgid_mgbl_client_owns_fgid(c, fgid)) continue;
            n = snprintf(text, kSize, "client id = %u, client name = %s, SDR name = %s",
                         static_cast<uint32_t>(c->client_id), c->client_name, lr->lr_name);
            // snprintf reports the uncut length, so a longer text is returned as 119, the
            // characters really stored.
            return n < static_cast<int>(kSize) ? n : static_cast<int>(kSize) - 1;
        }
    }
    // An fgid without an owner still gets a text, so callers need no separate case for it.
    n = snprintf(text, kSize, "FGID (%d) is not associated to any client", static_cast<int32_t>(fgid));
    return n < static_cast<int>(kSize) ? n : static_cast<int>(kSize) - 1;
}

// ---- the callpoint ----

int get_next_fgid(vardis_trans_ctx_t *tctx, vardis_hkeypath_t *kp, int64_t next) {
    // In a walk the list's tag is the innermost element of the path, hence index 0. In
    // get_object_fgid the entry's keys come first and the tag is at index 1.
    const uint32_t list = fgid_mgbl_list_tag(kp, 0);
    for (const ListWalk &w : kWalks) {
        if (w.tag == list) {
            w.next(tctx, kp, next);
            return 0;
        }
    }
    // The programming-error ranges, given by the operator only, among them.
    fgid_mgbl_reply_end(tctx);
    return 0;
}

int get_object_fgid(vardis_trans_ctx_t *tctx, vardis_hkeypath_t *kp) {
    // Keys of the entry asked for, the innermost element; null when the path is missing or empty.
    const vardis_value_t *keys = kp != nullptr && kp->len > 0 ? kp->v[0] : nullptr;
    const uint32_t list = fgid_mgbl_list_tag(kp, 1);
    std::string text;
    int32_t a = 0, b = 0;
    // Reads both integer keys and is true when both are readable, so an entry never goes out with
    // just one of them.
    auto two = [&] { return fgid_mgbl_key_int32(keys, 0, &a) && fgid_mgbl_key_int32(keys, 1, &b); };
    vardis::Leaves tv;
    // Cases that return have had their reply sent by the function they call. Those that break
    // share the reply at the end, which is empty if a key could not be read or the list is
    // unknown.
    switch (list) {
    case FGID_TAG_FGID_SDR:
        if (fgid_mgbl_key_text(keys, 0, &text))
            tv.text(FGID_TAG_FGID_SDR_NAME, text).text(FGID_TAG_DESCRIPTION, "logical router name.");
        break;
    case FGID_TAG_SDR_CLIENT:
        if (fgid_mgbl_key_text(keys, 0, &text))
            tv.text(FGID_TAG_SDR_CLIENT_NAME, text).text(FGID_TAG_DESCRIPTION, "application.");
        break;
    // The keys are returned as values under other tags; nothing is looked up for a range.
    case FGID_TAG_FGID_RANGE:
        if (two()) tv.i32(FGID_TAG_OPER_FGID_FGID, a).i32(FGID_TAG_COUNT, b);
        break;
    case FGID_TAG_ROW:
        if (!fgid_mgbl_key_text(keys, 0, &text)) break;
        object_client_row(tctx, kp, text);
        return 0;
    case FGID_TAG_OPER_FGID_FGID:
        object_fgid(tctx, keys);
        return 0;
    case FGID_TAG_DESTINATION:
        if (fgid_mgbl_key_text(keys, 0, &text)) tv.text(FGID_TAG_DEVICES, text);
        break;
    case FGID_TAG_FGID_RACK:
    case FGID_TAG_RACK_ROW:
        object_rack_bitmap(tctx, kp, keys, list == FGID_TAG_RACK_ROW);
        return 0;
    // This list has no walk in kWalks, but an entry the operator names is still answered with its
    // own two keys.
    case FGID_TAG_PROG_ERROR:
        if (two()) tv.i32(FGID_TAG_FIRST, a).i32(FGID_TAG_LAST, b);
        break;
    case FGID_TAG_PROG_ERROR_RACK:
        return fgid_mgbl_prog_err_rack_object(tctx, kp);
    default:
        break;
    }
    fgid_mgbl_reply_values(tctx, tv);
    return 0;
}
