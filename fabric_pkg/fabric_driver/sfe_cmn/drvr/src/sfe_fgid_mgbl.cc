// The fgid manager's management queries: one fgid's multicast-table entry
// read back from every ASIC, and the fgids of a range that the ASICs hold
// differently from what the manager expects. Read only.
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "fabric_quenby_private.h"
#include "fgid_driver_nexi.h"
#include "nodeid.h"
#include "sdk_mcast.h"
#include "sfe_fgid.h"
#include "sfe_hal_fgid.h"
#include "sfe_trace.h"
#include "trevant.h"

namespace {

constexpr int kTp = SFE_TP_FGID_MGBL;
constexpr uint32_t kRange = 8192;
constexpr uint32_t kListed = 10;
constexpr uint8_t kMultiFe1600 = 4;

kolvane_info_t &info() { return *kolvane_info_p; }

const sfe_card_ctx_t *card_of(uint32_t unit) {
    if (unit >= SFE_MAX_UNITS) return nullptr;
    if (fabric_hal_is_kolvane_node_scope()) return &info().card[0];
    const uint32_t slot = unit / (info().rack_type != 0 ? 3 : 6);
    return slot < SFE_MAX_SLOTS ? &info().card[slot] : nullptr;
}

// 32-bit words of an entry of the class's read-back view.
uint32_t entry_words(uint32_t cls) {
    if (cls != 3) return 5;
    const int bytes = soc_mem_entry_bytes(0, sfe_hal_get_bcm_mem_view(cls));
    return bytes > 0 ? static_cast<uint32_t>(bytes + 3) / 4 : 7;
}

uint64_t word_at(const uint8_t *entry, size_t offset) {
    uint64_t w = 0;
    memcpy(&w, entry + offset, 8);
    return w;
}

// One range check of the manager's: the words it expects, those read back,
// and the fgids found to differ (bit i: start_fgid + i). Static, for 8192
// fgids of four words each.
struct ProgCheck {
    uint64_t expected[kRange], expected_ext[kRange], read[kRange], read_ext[kRange];
    uint64_t mismatch[kRange / 64];
    const gensc_fgid_prog_err_list_request *req;
    uint32_t n;  // the last index
    bool with_ext;
    void set(uint32_t i) { mismatch[i / 64] |= 1ull << (i % 64); }
    bool is_set(uint32_t i) const { return (mismatch[i / 64] & (1ull << (i % 64))) != 0; }
};

// A range the manager does not send: beyond 8192 fgids, or with fewer expected words.
bool range_taken(const gensc_fgid_prog_err_list_request *req) {
    const uint32_t bitmaps = req->has.bitmaps && req->bitmaps != nullptr ? req->bitmaps_count : 0;
    if (req->end_fgid >= req->start_fgid && req->end_fgid - req->start_fgid < kRange &&
        bitmaps >= req->end_fgid - req->start_fgid + 1)
        return true;
    FGID_ERR(2, "sddd", "%s: range %u..%u with %u bitmaps refused\n", "sfe_fgid_driver_mgbl_prog_err_list_req_cb",
             req->start_fgid, req->end_fgid, bitmaps);
    return false;
}

// The expected words, with the extension words split as the ASICs hold them.
void load_expected(ProgCheck *c) {
    const gensc_fgid_prog_err_list_request *req = c->req;
    c->with_ext = req->has.bitmaps_ext && req->bitmaps_ext != nullptr && req->bitmaps_ext_count > c->n;
    for (uint32_t i = 0; i <= c->n; i++) {
        c->expected[i] = req->bitmaps[i];
        c->expected_ext[i] = 0;
        if (c->with_ext) {
            c->expected[i] |= req->bitmaps_ext[i] << 48;
            c->expected_ext[i] = req->bitmaps_ext[i] >> 16;
        }
    }
}

// Fgid f of the request as one the manager sends to the remote rack too.
bool to_remote_rack(const gensc_fgid_prog_err_list_request *req, uint32_t f) {
    const uint32_t remote_words = req->has.remote_rack_bitmap ? req->remote_rack_bitmap_count : 0;
    return req->rack == 0 && info().plane_mode2_mask != 0 && f / 64 < remote_words &&
           (req->remote_rack_bitmap[f / 64] & (1ull << (f % 64)));
}

// The expected word of fgid i as unit u holds it.
uint64_t unit_word(const ProgCheck &c, uint32_t i, uint32_t u, uint32_t cls, uint32_t groups) {
    uint64_t want = c.expected[i];
    // The unit's 24-bit share; shares beyond bit 63 keep the whole word.
    if ((info().card_group_type & kMultiFe1600) && cls == 1 && (u % 6) * 24 < 64) {
        want &= 0xffffffull << ((u % 6) * 24);
    }
    return fabric_hal_convert_fgid_bitmap(want, groups);
}

// Marks the fgids unit u holds other than expected (all of them when it
// cannot be read); false when the remote rack has no index, which ends the
// check unanswered.
bool check_unit(ProgCheck *c, uint32_t u) {
    const uint32_t card_type = info().pd_card_type;
    const bool want_ext = card_type == 27004 || card_type == 27037 || card_type == 0x6002020c;
    memset(c->read, 0, sizeof c->read);
    if (get_fgids_bitmap_from_MCT(u, c->req->start_fgid, c->req->end_fgid, c->read, want_ext ? c->read_ext : nullptr) !=
        0) {
        for (uint32_t i = 0; i <= c->n; i++) c->set(i);
        return true;
    }
    const uint32_t groups = sfe_hal_get_lrc_groups_bitmap();
    const sfe_card_ctx_t *card = card_of(u);
    const uint32_t cls = card != nullptr ? card->asic_class : 0;
    for (uint32_t i = 0; i <= c->n; i++) {
        if (to_remote_rack(c->req, c->req->start_fgid + i)) {
            const uint32_t r = fabric_hal_sfe_get_remote_rack_index();
            if (r == 255) return false;
            if (r < 64 && (c->read[i] & (1ull << r))) {
                c->read[i] &= ~(1ull << r);
            } else {
                c->set(i);
            }
        }
        if (unit_word(*c, i, u, cls, groups) != c->read[i] || (c->with_ext && c->expected_ext[i] != c->read_ext[i]))
            c->set(i);
    }
    return true;
}

// The count of the fgids that differ and the first ten of them, with the node's name.
void respond(fgid_driver_handle *h, const ProgCheck &c, uint32_t request_id) {
    uint32_t total = 0;
    uint32_t listed[kListed];
    uint32_t count = 0;
    for (uint32_t i = 0; i <= c.n; i++) {
        if (!c.is_set(i)) continue;
        if (count < kListed) listed[count++] = c.req->start_fgid + i;
        total++;
    }
    char node[64] = "";
    (void)nodeid_to_str_external(static_cast<nodeid_t>(info().node_id), node, sizeof node);
    gensc_fgid_driver_prog_err_list_response resp;
    gensc_fgid_driver_prog_err_list_response_init(&resp);
    gensc_fgid_driver_prog_err_list_response_set_rack(&resp, c.req->rack);
    gensc_fgid_driver_prog_err_list_response_set_start_fgid(&resp, c.req->start_fgid);
    gensc_fgid_driver_prog_err_list_response_set_end_fgid(&resp, c.req->end_fgid);
    gensc_fgid_driver_prog_err_list_response_set_total(&resp, total);
    gensc_fgid_driver_prog_err_list_response_set_node_name(&resp, node);
    if (count > 0) gensc_fgid_driver_prog_err_list_response_set_fgids(&resp, listed, count);
    if (fgid_driver_mgbl_prog_err_list_response(h, &resp, 1, 0, request_id) != 0) {
        FGID_ERR(3, "s", "\n%s nexi msg response send failure\n", "sfe_fgid_driver_mgbl_prog_err_list_req_cb");
    }
}

// The record of unit u's entry, but for its words.
void asic_info(gensc_fgid_driver_asic_fgid_info *rec, uint32_t u, const sfe_card_ctx_t &card, uint32_t groups) {
    const sfe_device_ctx_t &dev = info().device[u];
    gensc_fgid_driver_asic_fgid_info_init(rec);
    gensc_fgid_driver_asic_fgid_info_set_unit(rec, u);
    gensc_fgid_driver_asic_fgid_info_set_rack(rec, dev.asic_id.rack_num);
    gensc_fgid_driver_asic_fgid_info_set_rack_type(rec, dev.asic_id.rack_type);
    gensc_fgid_driver_asic_fgid_info_set_slot(rec, dev.asic_id.log_slot_num);
    gensc_fgid_driver_asic_fgid_info_set_instance(rec, dev.asic_id.asic_instance);
    gensc_fgid_driver_asic_fgid_info_set_fgid_asic_type(
        rec, sfe_hal_get_asic_type_for_fgid(card.plane_mode & 0xff, dev.asic_id.asic_type & 0xff));
    gensc_fgid_driver_asic_fgid_info_set_asic_class(rec, card.asic_class);
    if (groups != 0) gensc_fgid_driver_asic_fgid_info_set_lrc_groups_bitmap(rec, groups);
}

// The words of a read-back entry: an fgid in the upper half of a class 2
// table is the word at byte 9; class 3 entries have a third word.
void entry_bitmap(const uint8_t *buf, uint32_t cls, uint32_t size, uint32_t fgid, uint64_t e[3]) {
    e[0] = e[1] = e[2] = 0;
    if (cls == 2 && size != 0 && fgid >= size) {
        e[0] = word_at(buf, 9);
    } else {
        e[0] = word_at(buf, 0);
        e[1] = word_at(buf, 8);
        if (cls == 3) e[2] = word_at(buf, 16);
    }
}

// In node scope the bits above 47 go to the extension words (kept in ext,
// which the record points at).
void split_ext(gensc_fgid_driver_asic_fgid_info *rec, uint64_t e[3], uint64_t ext[3]) {
    const uint64_t high = (e[1] << 16) | (e[0] >> 48);
    e[0] &= 0x0000ffffffffffffull;
    e[1] = high;
    if (high == 0) return;
    ext[0] = high;
    ext[1] = e[2];
    ext[2] = 0;
    gensc_fgid_driver_asic_fgid_info_set_bitmap_ext(rec, ext, 3);
}

}  // namespace

extern "C" {

FABRIC_API uint32_t get_asic_fgid_bitmap_info(uint32_t fgid, gensc_fgid_driver_asic_fgid_info *infos,
                                              uint64_t entries[][3]) {
    std::vector<uint8_t> buf;
    uint32_t prev_class = 0xffffffffu, n = 0;
    const bool node_scope = fabric_hal_is_kolvane_node_scope() != 0;
    static thread_local uint64_t ext_words[SFE_MAX_UNITS][3];
    for (uint32_t u = 0; u < SFE_MAX_UNITS; u++) {
        const sfe_device_ctx_t &dev = info().device[u];
        if (dev.is_valid != 1 || sfe_tsapi_access_check(u) != SFE_RC_OK) continue;
        const uint32_t groups = sfe_hal_get_lrc_groups_bitmap();
        const sfe_card_ctx_t *card = card_of(u);
        if (card == nullptr) continue;
        const uint32_t cls = card->asic_class;
        if (cls != prev_class) {
            // Room for the widest entry whatever the view says.
            const size_t len = std::max<size_t>(4u * entry_words(cls), SFE_FGID_ENTRY_MAX + 4);
            buf.assign(len, 0);
            prev_class = cls;
        }
        const uint32_t size = sfe_asic_hal_get_MCT_table_size(cls);
        const uint32_t index = size != 0 ? fgid % size : fgid;
        memset(buf.data(), 0, buf.size());
        if (sfe_hal_read_mct(cls, static_cast<int>(u), index, buf.data()) != 0) continue;
        gensc_fgid_driver_asic_fgid_info &rec = infos[n];
        asic_info(&rec, u, *card, groups);
        uint64_t *e = entries[n];
        entry_bitmap(buf.data(), cls, size, fgid, e);
        if (node_scope) split_ext(&rec, e, ext_words[n]);
        gensc_fgid_driver_asic_fgid_info_set_bitmap(&rec, e, 3);
        n++;
    }
    return n;
}

FABRIC_API int get_fgids_bitmap_from_MCT(uint32_t unit, uint32_t first, uint32_t last, uint64_t *words, uint64_t *ext) {
    const sfe_card_ctx_t *card = card_of(unit);
    if (sfe_tsapi_access_check(unit) != SFE_RC_OK || card == nullptr || words == nullptr || last < first) return -1;
    const uint32_t cls = card->asic_class;
    const int mem = sfe_hal_get_bcm_mem_view(cls);
    const int max = soc_mem_index_max(static_cast<int>(unit), mem);
    const uint32_t size = sfe_asic_hal_get_MCT_table_size(cls);
    if (max < 0 || size == 0) return -1;
    const uint32_t per = static_cast<uint32_t>(max) + 1;
    const uint32_t w = entry_words(cls);
    const uint32_t total = last - first + 1;
    auto *buf =
        static_cast<uint8_t *>(soc_cm_salloc(static_cast<int>(unit), static_cast<int>(w * 4 * per), "SFE_FGID_MGBL"));
    if (buf == nullptr) return -1;
    uint32_t pos = first % size, array = pos / per, remaining = total, done = 0;
    const uint32_t arrays = size / per;
    // Runs within one array element, each read into the one element-sized buffer.
    while (remaining > 0) {
        const uint32_t v = pos % per;
        const uint32_t end = std::min(v + remaining - 1, per - 1);
        if (soc_mem_array_read_range(static_cast<int>(unit), mem, array, -1, static_cast<int>(v), static_cast<int>(end),
                                     buf) != 0) {
            soc_cm_sfree(static_cast<int>(unit), buf);
            return -1;
        }
        for (uint32_t i = 0; i <= end - v; i++) {
            const uint8_t *entry = buf + static_cast<size_t>(i) * w * 4;
            const uint32_t fgid = first + done + i;
            const bool upper = cls == 2 && fgid >= size;
            words[done + i] = upper ? word_at(entry, 9) : word_at(entry, 0);
            // Upper-half fe3200 entries carry no extension word of their own.
            if (ext != nullptr) ext[done + i] = upper ? 0 : word_at(entry, 8);
        }
        done += end - v + 1;
        remaining -= end - v + 1;
        pos = 0;
        array = arrays != 0 ? (array + 1) % arrays : 0;
        pos = array * per;
    }
    soc_cm_sfree(static_cast<int>(unit), buf);
    return 0;
}

FABRIC_API void sfe_fgid_driver_mgbl_bitmap_req_cb(fgid_driver_handle *h, gensc_fgid_mgbl_bitmap_req *req,
                                                   uint32_t request_id) {
    static gensc_fgid_driver_asic_fgid_info infos[SFE_MAX_UNITS];
    static uint64_t entries[SFE_MAX_UNITS][3];
    const uint32_t fgid = req != nullptr ? req->fgid : 0;
    memset(entries, 0, sizeof entries);
    const uint32_t n = req != nullptr ? get_asic_fgid_bitmap_info(fgid, infos, entries) : 0;
    if (n == 0) FGID_ERR(0, "sd", "\n%s No Asic found, fgid_id: %u\n", "sfe_fgid_driver_mgbl_bitmap_req_cb", fgid);
    gensc_fgid_driver_mgbl_bitmap_response resp;
    gensc_fgid_driver_mgbl_bitmap_response_init(&resp);
    gensc_fgid_driver_mgbl_bitmap_response_set_fgid(&resp, fgid);
    if (n > 0) gensc_fgid_driver_mgbl_bitmap_response_set_asic_infos(&resp, infos, n);
    if (fgid_driver_mgbl_bitmap_response(h, &resp, 1, 0, request_id) != 0) {
        FGID_ERR(1, "s", "\n%s nexi msg response send failure\n", "sfe_fgid_driver_mgbl_bitmap_req_cb");
    }
}

FABRIC_API void sfe_fgid_driver_mgbl_prog_err_list_req_cb(fgid_driver_handle *h, gensc_fgid_prog_err_list_request *req,
                                                          uint32_t request_id) {
    static ProgCheck check;
    if (req == nullptr || !range_taken(req)) return;
    check.req = req;
    check.n = req->end_fgid - req->start_fgid;
    load_expected(&check);
    memset(check.mismatch, 0, sizeof check.mismatch);
    memset(check.read_ext, 0, sizeof check.read_ext);
    for (uint32_t u = 0; u < SFE_MAX_UNITS; u++) {
        if (info().device[u].is_valid == 1 && !check_unit(&check, u)) return;
    }
    respond(h, check, request_id);
}

}  // extern "C"
