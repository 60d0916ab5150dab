// The management queries the drivers answer: one fgid's bitmap on every
// ASIC of a driver against what the manager expects (callpoint
// "fabric_fgid_drvr_info"), and the programming-error check of an fgid range
// of a rack, asked of every registered driver of the rack in chunks of 8192
// fgids. Each get_object sends an "fgid_driver" request and answers the agent
// later, from the response callback.
//
// A query's cookie is its id (and, for an error check, the driver's entry),
// not its address: a query ends at its answer, at its time limit or when its
// driver goes, and an answer that comes after that finds no query instead of
// freed memory.
#define FGID_TP_BASE 1500
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "fabric_quenby_private.h"
#include "fabric_vardis.h"
#include "fgid_mgbl.h"

extern "C" {

/* A bitmap query. */
typedef struct fgid_mgbl_bitmap_ctx_s {
    // The agent's transaction, kept so that the reply can be sent after get_object has returned.
    vardis_trans_ctx_t *tctx;
    uint32_t rack;
    // The management session in which the query was asked. A transaction of an older session must
    // not be answered, so this is compared with fgid_mgbl_session_id before any late reply.
    uint32_t session;
} fgid_mgbl_bitmap_ctx_t;

/* One driver of an error check. */
typedef struct fgid_mgbl_prog_err_entry_s {
    // An answer counts for this entry only when it comes on this connection, and a lost connection
    // is matched to its entries by the same pointer.
    fgid_driver_client_handle *conn;
    // Set when the driver has finished, failed or gone. A later answer for the entry is then
    // ignored, so no driver is counted twice.
    uint8_t done;
    char node_name[FGID_MGBL_NODE_NAME];
    // Sum of the totals over the chunks answered so far; it can exceed count, which stops at
    // FGID_MGBL_ERR_LISTED.
    uint32_t total;
    uint32_t count;
    uint32_t fgids[FGID_MGBL_ERR_LISTED];
    uint32_t client;     /* its fgid_driver client id */
    // Moved on by send_chunk once a request is out. For the range 0 to 10000 it is 8192 after the
    // first chunk and 10001 after the second, which is past last_fgid and ends the driver's part.
    uint32_t next_start; /* first fgid of the chunk after the one asked */
} fgid_mgbl_prog_err_entry_t;

/* An error check. */
typedef struct fgid_mgbl_prog_err_ctx_s {
    vardis_trans_ctx_t *tctx;
    uint32_t session;
    uint32_t rack;
    uint32_t first_fgid;
    uint32_t last_fgid;
    // Drivers asked successfully, and during the asking also the index of the entry being filled.
    // Entries below it are valid; the check ends when responses reaches it.
    uint32_t requests;
    uint32_t responses;
    // Set at the first failure. The drivers still out are then only counted, and no report is
    // made.
    uint8_t failed;
    // More than one client id is a driver, so the report names each driver and gives its own
    // total.
    uint8_t several;
    fgid_mgbl_prog_err_entry_t entries[FGID_MGBL_ERR_ENTRIES];
} fgid_mgbl_prog_err_ctx_t;

// One row per entry of an answer, by its position there and not by its unit. The next bitmap
// answer writes over the rows.
char g_bitmap_buf[FGID_MGBL_ASICS][FGID_MGBL_ASIC_TEXT];
}

namespace {

// Part of the lookup key: a cookie of one kind must not find a query of the other, as the two
// build their cookies differently from the same id counter.
enum class Kind : uint8_t { kBitmap = 1, kErrorCheck = 2 };

// A query in flight, holding the context record of its kind; on the heap, zero-filled.
struct Query {
    Query *next;
    uint64_t id;
    Kind kind;
    bool answered;  // the agent has its answer (or must not get one)
    // Started once the requests are out and not restarted for later chunks, so the limit covers an
    // error check's whole range.
    tickr_timer_t deadline;
    // bitmap query
    fgid_mgbl_bitmap_ctx_t bitmap;
    fgid_driver_client_handle *conn;
    uint32_t client;
    uint32_t fgid;
    // error check
    fgid_mgbl_prog_err_ctx_t err;
};

// Head of the list of queries in flight. The list owns them; a query leaves it only through
// query_free.
Query *g_queries;
uint64_t g_next_id = 1;
// The limit as seconds and nanoseconds: 5000 ms gives {5, 0}, and 1500 ms would give {1,
// 500000000}.
const tickr_time_t kLimit = {FGID_MGBL_QUERY_LIMIT_MS / 1000, (FGID_MGBL_QUERY_LIMIT_MS % 1000) * 1000000L};

bool ext_supported() { return fgid_hal_is_ext_bitmap_supported() != 0; }

// The zero fill matters: counters, done marks and flags of the new query are relied on to start at
// 0. On a failed allocation nothing is linked and no id is used up.
Query *query_new(Kind kind) {
    auto *q = static_cast<Query *>(calloc(1, sizeof(Query)));
    if (q == nullptr) return nullptr;
    q->kind = kind;
    q->id = g_next_id++;
    q->next = g_queries;
    g_queries = q;
    return q;
}

// Unlinks and frees without answering the agent, so a caller that owes a reply must send it first.
// Walking the links instead of the nodes lets the head be removed like any other query.
void query_free(Query *q) {
    for (Query **p = &g_queries; *p != nullptr; p = &(*p)->next) {
        if (*p == q) {
            *p = q->next;
            break;
        }
    }
    free(q);
}

// Null means that the query has already ended, which is an ordinary outcome for a late answer and
// not an error.
Query *query_find(uint64_t id, Kind kind) {
    for (Query *q = g_queries; q != nullptr; q = q->next)
        if (q->id == id && q->kind == kind) return q;
    return nullptr;
}

uint32_t session_of(const Query *q) { return q->kind == Kind::kBitmap ? q->bitmap.session : q->err.session; }
vardis_trans_ctx_t *tctx_of(const Query *q) { return q->kind == Kind::kBitmap ? q->bitmap.tctx : q->err.tctx; }

// Answers the agent with an error once, unless its session has gone since.
void fail_query(Query *q, const char *text) {
    if (q->answered) return;
    // Set before the session test, so that a query whose session has gone also counts as settled
    // and later failures do not touch its transaction.
    q->answered = true;
    if (session_of(q) != fgid_mgbl_session_id) return;
    if (vardis_delayed_reply_error(tctx_of(q), text) != 0)
        FGID_TRACE(FGID_MGBL_ERR, "sd", "%s: error reply refused (%d)\n", __func__, vardis_errno);
}

void rack_text(uint32_t rack, char *out, size_t size) {
    // Racks up to NODEID_MAX_LCC_INDEX read as decimal and higher ones as upper-case hex, so a
    // rack 240 above that limit reads "F0".
    snprintf(out, size, rack <= NODEID_MAX_LCC_INDEX ? "%d" : "%X", static_cast<int32_t>(rack));
}

bool registered_driver(uint32_t rack, uint32_t client) {
    return fgid_prog_hal_client_is_driver(client) && fgid_prog_client_rgstrd(rack, client);
}

bool rack_has_driver(uint32_t rack) {
    for (uint32_t c = 0; c < FGID_PROG_CLIENTS; c++)
        if (registered_driver(rack, c)) return true;
    return false;
}

const char *role_text(uint32_t type) {
    switch (type) {
    case 2:
        return "s123";
    case 3:
        return "s13";
    case 4:
        return "s2";
    case 5:
        return "b2b";
    default:
        return "NA";
    }
}

// A word the driver left out reads as 0, whether the field is absent, the array is null or it is
// too short. Callers can thus compare fixed pairs of words.
uint64_t word_of(const uint64_t *words, uint32_t count, bool has, uint32_t i) {
    return has && words != nullptr && i < count ? words[i] : 0;
}

// ---- bitmap query ----

// Fills text with one ASIC's location, status and words; its unit, or -1 for no leaf.
void asic_text(const gensc_fgid_driver_asic_fgid_info &a, uint32_t rack, uint32_t fgid, char *text) {
    uint64_t e = 0, x = 0;
    // The expected words are read when the answer arrives, not when the query was sent, so the
    // comparison is with the records as they stand now.
    fgid_mgbl_expected_bitmap(rack, fgid, &e, &x);
    // The status is appended at strlen(text) below, so the text must be a valid string even when
    // no location can be written.
    text[0] = '\0';
    const uint32_t rack_type = a.has.rack_type ? a.rack_type : 0;
    const uint32_t slot = a.has.slot ? a.slot : 0, instance = a.has.instance ? a.instance : 0;
    if (int rc = fab_mgbl_asict_to_str(rack_type, rack, 0, slot, instance, text, FGID_MGBL_ASIC_TEXT); rc != 0) {
        FGID_TRACE(FGID_MGBL_ERR, "dddd", "fab_mgbl_link_to_str %d, %d, %d, returned %x\n", rack_type == 1 ? 1 : 0,
                   rack, slot, static_cast<uint32_t>(rc));
        // A failed conversion may have left part of a location behind. It is dropped, and the
        // entry still gets its status and words.
        text[0] = '\0';
    }
    const uint32_t type = a.has.fgid_asic_type ? a.fgid_asic_type : 0;
    // On rack 0 an ASIC of type 5 is also expected to have bit 63 set when rack 1 has any
    // main-word destination for the fgid. With 0x5 on rack 0 and a non-zero word on rack 1, e
    // becomes 0x8000000000000005. This comes before the conversion below, which therefore sees the
    // added bit.
    if (rack == 0 && type == 5) {
        uint64_t b1 = 0, x1 = 0;
        fgid_prog_rack_bitmap_get(1, fgid, &b1, &x1);
        if (b1 != 0) e |= 1ull << 63;
    }
    e = fabric_hal_convert_fgid_bitmap(e, a.has.lrc_groups_bitmap ? a.lrc_groups_bitmap : 0);
    const uint64_t w0 = word_of(a.bitmap, a.bitmap_count, a.has.bitmap, 0);
    const uint64_t w1 = word_of(a.bitmap, a.bitmap_count, a.has.bitmap, 1);
    // An extension array that is present but empty counts as no extension, so w0 and w1 are then
    // taken as the two words of the table entry.
    const bool has_ext = a.has.bitmap_ext && a.bitmap_ext != nullptr && a.bitmap_ext_count > 0;
    const uint64_t x0 = word_of(a.bitmap_ext, a.bitmap_ext_count, has_ext, 0);
    // A driver's entry holds {main | ext << 48, ext >> 16}; a node-scoped driver answers it
    // split at bit 48, main bits 48-63 in the extension word. Compare the destinations.
    uint64_t want_lo = 0, want_hi = 0, got_lo = w0, got_hi = w1;
    // For example, main 0x1 and extension 0x12345 join to low word 0x2345000000000001 and high
    // word 0x1. The expected side is joined in either case; the answer is joined only when it came
    // split.
    fgid_mgbl_join_rack_bitmap(e, x, &want_lo, &want_hi);
    if (has_ext) fgid_mgbl_join_rack_bitmap(w0, x0, &got_lo, &got_hi);
    bool ok;
    if (!has_ext && type == 3 && a.has.asic_class && a.asic_class == 1) {
        // This ASIC holds only its own 12 destination bits, left at their place in the word:
        // instance 2 has bits 24 to 35, and instance 5 has the four left from bit 60. From
        // instance 6 the shift would be 72 or more, which is undefined for a 64-bit word, so the
        // mask is 0 and only an empty entry matches.
        const uint64_t mask = 12 * instance < 64 ? 0xFFFull << (12 * instance) : 0;
        ok = (e & mask) == w0 && w1 == 0;
    } else {
        ok = got_lo == want_lo && got_hi == want_hi;
    }
    char xb[65], wb[65];
    fgid_mgbl_bin_text(x0, xb);
    fgid_mgbl_bin_text(w0, wb);
    const size_t len = strlen(text);
    // The label padded to four characters plus ": " is as wide as the dash right-aligned in six,
    // so the extension digits and the main digits stand exactly above each other. The write is
    // bounded by what the location text left of the row.
    snprintf(text + len, FGID_MGBL_ASIC_TEXT - len, ", Status: %s\n%-4s: %s\n%6s%s", ok ? "OK" : "ERR", role_text(type),
             xb, "-", wb);
}

void answer_bitmap(Query *q, const gensc_fgid_driver_mgbl_bitmap_response &resp) {
    // Indexed by unit: the leaf for the ASIC's text, then the boolean leaf that marks the unit as
    // read.
    static const uint32_t kTags[FGID_MGBL_ASICS][2] = {
        {FGID_TAG_ASIC0, FGID_TAG_ASIC0_READ},   {FGID_TAG_ASIC1, FGID_TAG_ASIC1_READ},
        {FGID_TAG_ASIC2, FGID_TAG_ASIC2_READ},   {FGID_TAG_ASIC3, FGID_TAG_ASIC3_READ},
        {FGID_TAG_ASIC4, FGID_TAG_ASIC4_READ},   {FGID_TAG_ASIC5, FGID_TAG_ASIC5_READ},
        {FGID_TAG_ASIC6, FGID_TAG_ASIC6_READ},   {FGID_TAG_ASIC7, FGID_TAG_ASIC7_READ},
        {FGID_TAG_ASIC8, FGID_TAG_ASIC8_READ},   {FGID_TAG_ASIC9, FGID_TAG_ASIC9_READ},
        {FGID_TAG_ASIC10, FGID_TAG_ASIC10_READ}, {FGID_TAG_ASIC11, FGID_TAG_ASIC11_READ},
        {FGID_TAG_ASIC12, FGID_TAG_ASIC12_READ}, {FGID_TAG_ASIC13, FGID_TAG_ASIC13_READ},
        {FGID_TAG_ASIC14, FGID_TAG_ASIC14_READ}, {FGID_TAG_ASIC15, FGID_TAG_ASIC15_READ},
        {FGID_TAG_ASIC16, FGID_TAG_ASIC16_READ}, {FGID_TAG_ASIC17, FGID_TAG_ASIC17_READ},
        {FGID_TAG_ASIC18, FGID_TAG_ASIC18_READ}, {FGID_TAG_ASIC19, FGID_TAG_ASIC19_READ},
        {FGID_TAG_ASIC20, FGID_TAG_ASIC20_READ}, {FGID_TAG_ASIC21, FGID_TAG_ASIC21_READ},
        {FGID_TAG_ASIC22, FGID_TAG_ASIC22_READ}, {FGID_TAG_ASIC23, FGID_TAG_ASIC23_READ},
        {FGID_TAG_ASIC24, FGID_TAG_ASIC24_READ}, {FGID_TAG_ASIC25, FGID_TAG_ASIC25_READ},
        {FGID_TAG_ASIC26, FGID_TAG_ASIC26_READ}, {FGID_TAG_ASIC27, FGID_TAG_ASIC27_READ},
        {FGID_TAG_ASIC28, FGID_TAG_ASIC28_READ}, {FGID_TAG_ASIC29, FGID_TAG_ASIC29_READ},
        {FGID_TAG_ASIC30, FGID_TAG_ASIC30_READ}, {FGID_TAG_ASIC31, FGID_TAG_ASIC31_READ},
        {FGID_TAG_ASIC32, FGID_TAG_ASIC32_READ}, {FGID_TAG_ASIC33, FGID_TAG_ASIC33_READ},
        {FGID_TAG_ASIC34, FGID_TAG_ASIC34_READ}, {FGID_TAG_ASIC35, FGID_TAG_ASIC35_READ},
    };
    if (resp.has.fgid && resp.fgid != q->fgid)
        FGID_TRACE(FGID_MGBL_ERR, "sdd", "%s: answer for fgid %d to a query of fgid %d\n", __func__, resp.fgid,
                   q->fgid);
    // An answer without entries yields no leaves, and the agent then hears not found.
    const uint32_t n = resp.has.asic_infos && resp.asic_infos != nullptr ? resp.asic_infos_count : 0;
    if (n > FGID_MGBL_ASICS)
        FGID_TRACE(FGID_MGBL_ERR, "sdd", "%s: %d ASIC entries, the first %d shown\n", __func__, n, FGID_MGBL_ASICS);
    vardis::Leaves leaves;
    bool shown[FGID_MGBL_ASICS] = {};
    for (uint32_t i = 0; i < n && i < FGID_MGBL_ASICS; i++) {
        const gensc_fgid_driver_asic_fgid_info &a = resp.asic_infos[i];
        // The text goes to the row of the entry's position, so a repeated unit cannot overwrite a
        // text already given to a leaf.
        asic_text(a, q->bitmap.rack, q->fgid, g_bitmap_buf[i]);
        // The unit indexes both shown and kTags, so an absent or too large one must be dropped
        // before either is touched.
        if (!a.has.unit || a.unit >= FGID_MGBL_ASICS) continue;
        // The first entry of a unit wins. With units 4, 4, 7 the rows 0 and 2 become the leaves of
        // ASIC 4 and ASIC 7, and row 1 is not used.
        if (shown[a.unit]) {
            FGID_TRACE(FGID_MGBL_ERR, "sd", "%s: unit %d answered twice\n", __func__, a.unit);
            continue;
        }
        shown[a.unit] = true;
        leaves.text(kTags[a.unit][0], g_bitmap_buf[i]).boolean(kTags[a.unit][1], true);
    }
    q->answered = true;
    fgid_mgbl_reply_values(q->bitmap.tctx, leaves);
}

int object_driver(vardis_trans_ctx_t *tctx, vardis_hkeypath_t *kp) {
    const vardis_value_t *keys = kp->v[0];
    int32_t fgid = 0, rack = 0, client = 0;
    // The tests run in this order because each guards the next: negative values go before the
    // casts to unsigned, and the registration is looked up only with a rack and client in range.
    // Whatever fails, the agent hears not found at once.
    if (!fgid_mgbl_key_int32(fgid_mgbl_keys_of(kp, FGID_TAG_OPER_FGID_FGID), 0, &fgid) ||
        !fgid_mgbl_key_int32(fgid_mgbl_keys_of(kp, FGID_TAG_HARDWARE_RACK), 0, &rack) ||
        !fgid_mgbl_key_int32(keys, 0, &client) || fgid < 0 || static_cast<uint32_t>(fgid) >= fgid_prog_max_fgid() ||
        rack < 0 || static_cast<uint32_t>(rack) >= fgid_prog_rack_end() || client < 0 || client >= FGID_PROG_CLIENTS ||
        !fgid_prog_client_rgstrd(static_cast<uint32_t>(rack), static_cast<uint32_t>(client))) {
        fgid_mgbl_reply_values(tctx, vardis::Leaves());
        return 0;
    }
    Query *q = query_new(Kind::kBitmap);
    if (q == nullptr) {
        FGID_TRACE(FGID_MGBL_ERR, "s", "%s: Unable to alloc context\n", "get_object_fgid_drvr_info");
        fgid_mgbl_reply_values(tctx, vardis::Leaves());
        return 0;
    }
    // The session is noted now, so that an answer arriving after a management shutdown can be told
    // from a current one.
    q->bitmap = {tctx, static_cast<uint32_t>(rack), fgid_mgbl_session_id};
    q->conn = fgid_prog_get_conn_handle(static_cast<uint32_t>(rack), static_cast<uint32_t>(client));
    q->client = static_cast<uint32_t>(client);
    q->fgid = static_cast<uint32_t>(fgid);
    gensc_fgid_mgbl_bitmap_req req;
    gensc_fgid_mgbl_bitmap_req_init(&req);
    gensc_fgid_mgbl_bitmap_req_set_fgid(&req, q->fgid);
    // The id travels as the cookie and comes back in fgid_driver_mgbl_bitmap_response_cb, which
    // looks the query up by it.
    const int rc = fgid_driver_mgbl_bitmap_req(q->conn, &req, q->id);
    if (rc != 0) {
        FGID_TRACE(FGID_MGBL_INFO, "s", "%s NEXI msg send failure \n", "get_object_fgid_drvr_info");
        zeb_errmsg(&zeb_msg_rec_fgid_mgr_drvr_info_request_failed, 3, q->client, static_cast<uint32_t>(rc));
        // Nothing will answer a request that was not sent, so the query goes at once and the agent
        // gets its reply here.
        query_free(q);
        fgid_mgbl_reply_values(tctx, vardis::Leaves());
        return 0;
    }
    tickr_start(&q->deadline, &kLimit);
    // From here the agent waits. The reply comes from the response callback, the time limit or the
    // loss of the driver, whichever is first.
    return VARDIS_DELAYED_RESPONSE;
}

// ---- error check ----

// Sends the chunk of the entry's driver that starts at start.
int send_chunk(Query *q, fgid_mgbl_prog_err_entry_t &e, uint32_t start) {
    const fgid_mgbl_prog_err_ctx_t &c = q->err;
    // Needs start <= last_fgid, as the unsigned difference would wrap otherwise. Comparing the
    // difference also avoids overflow in start + 8191. For 0 to 10000 the first chunk ends at
    // 8191; from 8192 only 1808 remain after the start, so the second ends at 10000.
    const uint32_t end = c.last_fgid - start > FGID_MGBL_CHUNK - 1 ? start + FGID_MGBL_CHUNK - 1 : c.last_fgid;
    const fgid_rack_info_t &r = fgid_rack_info[c.rack];
    // One word per fgid of the chunk, so fgid f is at index f - start. A driver gets the expected
    // values with the request and does the comparison itself.
    std::vector<uint64_t> bitmaps(end - start + 1), exts;
    for (uint32_t f = start; f <= end; f++) {
        uint64_t x = 0;
        fgid_mgbl_expected_bitmap(c.rack, f, &bitmaps[f - start], &x);
    }
    if (ext_supported()) {
        // The extension words come straight from the rack's own table and stay 0 when it has none.
        // Without hardware support exts remains empty and the field is left out of the request
        // below.
        exts.assign(end - start + 1, 0);
        if (r.lcc_bitmap_ext != nullptr)
            for (uint32_t f = start; f <= end; f++) exts[f - start] = r.lcc_bitmap_ext[f];
    }
    // Sent as zeros when the rack has no remote bitmap, so the field has the same length in either
    // case.
    std::vector<uint64_t> remote(fgid_prog_bit_words(), 0);
    if (r.remote_rack_bitmap != nullptr) memcpy(remote.data(), r.remote_rack_bitmap, remote.size() * sizeof(uint64_t));
    gensc_fgid_prog_err_list_request req;
    gensc_fgid_prog_err_list_request_init(&req);
    gensc_fgid_prog_err_list_request_set_rack(&req, c.rack);
    gensc_fgid_prog_err_list_request_set_start_fgid(&req, start);
    gensc_fgid_prog_err_list_request_set_end_fgid(&req, end);
    gensc_fgid_prog_err_list_request_set_bitmaps(&req, bitmaps.data(), static_cast<uint32_t>(bitmaps.size()));
    gensc_fgid_prog_err_list_request_set_remote_rack_bitmap(&req, remote.data(), static_cast<uint32_t>(remote.size()));
    if (!exts.empty())
        gensc_fgid_prog_err_list_request_set_bitmaps_ext(&req, exts.data(), static_cast<uint32_t>(exts.size()));
    // The low four bits hold the entry's index, which is at most 8, and the rest is the query id.
    // Id 5 with entry 2 gives 82, and 82 >> 4 and 82 & 0xf give 5 and 2 back.
    const uint64_t cookie = q->id << 4 | static_cast<uint64_t>(&e - q->err.entries);
    if (fgid_driver_mgbl_prog_err_list_req(e.conn, &req, cookie) != 0) return 64;
    // Moved only after a successful send, so it names the first fgid not yet asked.
    e.next_start = end + 1;
    return 0;
}

// The entry a cookie names, when it was asked on that connection.
fgid_mgbl_prog_err_entry_t *entry_find(fgid_mgbl_prog_err_ctx_t &c, uint64_t cookie,
                                       const fgid_driver_client_handle *conn) {
    const uint64_t i = cookie & 0xf;
    // Four bits can name up to 15, more than there are entries, so the index is checked before
    // use. The connection must match too, or one driver could be credited with another's answer.
    if (i >= c.requests || i >= FGID_MGBL_ERR_ENTRIES || c.entries[i].conn != conn) return nullptr;
    return &c.entries[i];
}

// The report of every driver that finished, and the answer.
void answer_error_check(Query *q) {
    fgid_mgbl_prog_err_ctx_t &c = q->err;
    std::string report;
    uint32_t errors = 0;
    char buf[64];
    for (uint32_t i = 0; i < c.requests; i++) {
        const fgid_mgbl_prog_err_entry_t &e = c.entries[i];
        if (!e.done) continue;
        if (c.several) report += "\n   " + std::string(e.node_name) + ": ";
        for (uint32_t k = 0; k < e.count; k++) {
            snprintf(buf, sizeof buf, "%6u ", e.fgids[k]);
            report += buf;
        }
        // The dots show that the list reached its limit of ten and may be cut; the totals still
        // count every fgid reported.
        if (e.count == FGID_MGBL_ERR_LISTED) report += "...";
        if (c.several) {
            snprintf(buf, sizeof buf, "\n   Total: %d", static_cast<int32_t>(e.total));
            report += buf;
        }
        if (i + 1 < c.requests) report += "\n";
        errors += e.total;
    }
    // Cuts the text to 2047 characters, which leaves room for a terminator within
    // FGID_MGBL_REPORT.
    if (report.size() > FGID_MGBL_REPORT - 1) report.resize(FGID_MGBL_REPORT - 1);
    char rt[8];
    rack_text(c.rack, rt, sizeof rt);
    q->answered = true;
    fgid_mgbl_reply_values(c.tctx, vardis::Leaves()
                                       .i32(FGID_TAG_PROG_ERROR_RACK_RACK, static_cast<int32_t>(c.rack))
                                       .text(FGID_TAG_RACK_NAME, rt)
                                       .text(FGID_TAG_REPORT, report.c_str())
                                       .boolean(FGID_TAG_ERRORS_FOUND, errors != 0)
                                       .i32(FGID_TAG_ERRORS, static_cast<int32_t>(errors))
                                       .boolean(FGID_TAG_INVALID_RANGE, false)
                                       .boolean(FGID_TAG_NO_DRIVER, false));
}

// One more driver finished (or gave up); the last one ends the check.
void count_response(Query *q) {
    fgid_mgbl_prog_err_ctx_t &c = q->err;
    // This may free the query, so callers must not touch it, or an entry inside it, afterwards.
    c.responses++;
    if (c.responses < c.requests) return;
    // A failed check has already had its error reply, and one from an older session must get none.
    // Such a query was kept only until its last driver was counted.
    if (!c.failed && !q->answered && c.session == fgid_mgbl_session_id) answer_error_check(q);
    query_free(q);
}

// A driver that will not finish its part: the check cannot be answered whole.
void entry_failed(Query *q, fgid_mgbl_prog_err_entry_t &e, const char *why) {
    e.done = 1;
    // Only the first failure is reported to the agent; a later one just counts its driver as
    // finished.
    if (!q->err.failed) {
        q->err.failed = 1;
        char text[160];
        snprintf(text, sizeof text, "programming-error check of rack %u: fgid_driver client %u %s", q->err.rack,
                 e.client, why);
        fail_query(q, text);
    }
    count_response(q);
}

}  // namespace

// ---- expected bitmaps ----

void fgid_mgbl_expected_bitmap(uint32_t rack, uint32_t fgid, uint64_t *bitmap, uint64_t *ext) {
    *bitmap = *ext = 0;
    // The outputs are already 0 here, so an out-of-range rack or fgid simply expects no
    // destinations. The test also keeps the lookup below within its tables.
    if (rack >= FGID_MAX_RACKS || fgid >= fgid_prog_max_fgid()) return;
    if (!fgid_is_valid_fcc_rack_number(rack) && !fgid_is_valid_lcc_rack_number(rack)) return;
    // The cluster OR for fabric-card racks, the rack's own words otherwise.
    fgid_prog_rack_bitmap_get(rack, fgid, bitmap, ext);
    // Without hardware support no extension may be expected, or an ASIC that cannot hold one would
    // be reported as wrong.
    if (!ext_supported()) *ext = 0;
}

// ---- the driver-information callpoint ----

int get_next_fgid_drvr_info(vardis_trans_ctx_t *tctx, vardis_hkeypath_t *kp, int64_t next) {
    // The position is simply the next index to try, and a negative one starts the walk. With
    // eligible racks 0 and 3, the calls get key 0 with next 1, key 3 with next 4, and then the
    // end.
    const int64_t from = next < 0 ? 0 : next;
    switch (fgid_mgbl_list_tag(kp, 0)) {
    case FGID_TAG_HARDWARE_RACK:
        for (int64_t rack = from; rack < fgid_prog_rack_end(); rack++) {
            if (fgid_rack_info[rack].present != 1 || !rack_has_driver(static_cast<uint32_t>(rack))) continue;
            vardis_value_t key = fgid_key_i32(static_cast<int32_t>(rack));
            fgid_mgbl_reply_key(tctx, &key, 1, rack + 1);
            return 0;
        }
        break;
    case FGID_TAG_DRIVER: {
        int32_t rack = 0;
        // The rack indexes the registration records, so a key of another kind or out of range
        // leaves the switch and ends the list.
        if (!fgid_mgbl_key_int32(fgid_mgbl_keys_of(kp, FGID_TAG_HARDWARE_RACK), 0, &rack) || rack < 0 ||
            static_cast<uint32_t>(rack) >= fgid_prog_rack_end())
            break;
        for (int64_t c = from; c < FGID_PROG_CLIENTS; c++) {
            if (!registered_driver(static_cast<uint32_t>(rack), static_cast<uint32_t>(c))) continue;
            vardis_value_t key = fgid_key_i32(static_cast<int32_t>(c));
            fgid_mgbl_reply_key(tctx, &key, 1, c + 1);
            return 0;
        }
        break;
    }
    default:
        break;
    }
    fgid_mgbl_reply_end(tctx);
    return 0;
}

int get_object_fgid_drvr_info(vardis_trans_ctx_t *tctx, vardis_hkeypath_t *kp) {
    const uint32_t list = fgid_mgbl_list_tag(kp, 1);
    // Only a driver entry needs the hardware and may be answered later. A rack entry is answered
    // here from its key, and any other tag leaves the leaves empty, which reads as not found.
    if (list == FGID_TAG_DRIVER) return object_driver(tctx, kp);
    int32_t rack = 0;
    vardis::Leaves tv;
    if (list == FGID_TAG_HARDWARE_RACK && fgid_mgbl_key_int32(kp->v[0], 0, &rack))
        tv.i32(FGID_TAG_HARDWARE_RACK_RACK, rack);
    fgid_mgbl_reply_values(tctx, tv);
    return 0;
}

void fgid_driver_mgbl_bitmap_response_cb(fgid_driver_client_handle *, gensc_fgid_driver_mgbl_bitmap_response *resp,
                                         bool, int status, uint64_t cookie) {
    Query *q = query_find(cookie, Kind::kBitmap);
    if (q == nullptr) {
        FGID_TRACE(FGID_MGBL_INFO, "sD", "%s: no query %lu waits (ended before this answer)\n", __func__, cookie);
        return;
    }
    // The stored transaction belongs to a session that has ended, so the query is dropped without
    // a reply.
    if (q->bitmap.session != fgid_mgbl_session_id) {
        FGID_TRACE(FGID_MGBL_INFO, "sdd",
                   "%s: mgbl oper shutdown happened, current session id: %u, resp session id: %u", __func__,
                   fgid_mgbl_session_id, q->bitmap.session);
        query_free(q);
        return;
    }
    // No response record means that the request failed at the driver; the status goes into the
    // error text.
    if (resp == nullptr) {
        char text[120];
        snprintf(text, sizeof text, "fgid_driver client %u of rack %u answered with status %d", q->client,
                 q->bitmap.rack, status);
        fail_query(q, text);
    } else {
        answer_bitmap(q, *resp);
    }
    query_free(q);
}

// ---- the racks of an error check ----

int get_next_fgid_prog_err_rack(vardis_trans_ctx_t *tctx, int64_t next) {
    const bool cluster = fabric_hal_is_system_wb_cluster() != 0;
    for (int64_t rack = next < 0 ? 0 : next; rack < fgid_prog_rack_end(); rack++) {
        // In a cluster only the racks from NODEID_FCC_RACK_BASE on are listed; otherwise each
        // present rack is.
        if (fgid_rack_info[rack].present != 1 || (cluster && rack < NODEID_FCC_RACK_BASE)) continue;
        vardis_value_t key = fgid_key_i32(static_cast<int32_t>(rack));
        fgid_mgbl_reply_key(tctx, &key, 1, rack + 1);
        return 0;
    }
    fgid_mgbl_reply_end(tctx);
    return 0;
}

int fgid_prog_error_list_request(fgid_mgbl_prog_err_ctx_t *ctx, uint32_t client);

int fgid_mgbl_prog_err_rack_object(vardis_trans_ctx_t *tctx, vardis_hkeypath_t *kp) {
    int32_t first = 0, last = 0, key = 0;
    const vardis_value_t *range = fgid_mgbl_keys_of(kp, FGID_TAG_PROG_ERROR);
    // The range is the two-part key of the enclosing list entry, while the rack is the key of the
    // entry itself.
    if (!fgid_mgbl_key_int32(range, 0, &first) || !fgid_mgbl_key_int32(range, 1, &last) ||
        !fgid_mgbl_key_int32(kp->v[0], 0, &key) || key < 0 || static_cast<uint32_t>(key) >= fgid_prog_rack_end()) {
        fgid_mgbl_reply_values(tctx, vardis::Leaves());
        return 0;
    }
    const uint32_t rack = static_cast<uint32_t>(key);
    char rt[8];
    rack_text(rack, rt, sizeof rt);
    // A range the tables do not hold is as invalid as a reversed one.
    if (first > last || first < 0 || static_cast<uint32_t>(last) >= fgid_prog_max_fgid()) {
        fgid_mgbl_reply_values(tctx,
                               vardis::Leaves().text(FGID_TAG_RACK_NAME, rt).boolean(FGID_TAG_INVALID_RANGE, true));
        return 0;
    }
    // Counts the client ids that are drivers and finds the lowest; the loop below asks that many
    // ids from there.
    uint32_t drivers = 0, lowest = FGID_PROG_CLIENTS;
    for (uint32_t c = 0; c < FGID_PROG_CLIENTS; c++) {
        if (!fgid_prog_hal_client_is_driver(c)) continue;
        drivers++;
        if (lowest == FGID_PROG_CLIENTS) lowest = c;
    }
    Query *q = query_new(Kind::kErrorCheck);
    if (q == nullptr) {
        FGID_TRACE(FGID_MGBL_ERR, "s", "%s: Unable to alloc context\n", "get_object_fgid");
        fgid_mgbl_reply_values(tctx, vardis::Leaves());
        return 0;
    }
    fgid_mgbl_prog_err_ctx_t &c = q->err;
    c.tctx = tctx;
    c.session = fgid_mgbl_session_id;
    c.rack = rack;
    c.first_fgid = static_cast<uint32_t>(first);
    c.last_fgid = static_cast<uint32_t>(last);
    c.several = drivers > 1;
    uint32_t failed_client = 0;
    int failed_rc = 0;
    // Relies on driver ids being consecutive: with lowest 2 and three drivers it tries 2, 3 and 4.
    // If no id is a driver, lowest is FGID_PROG_CLIENTS and the loop does not run.
    for (uint32_t id = lowest; id < lowest + drivers && id < FGID_PROG_CLIENTS && c.requests < FGID_MGBL_ERR_ENTRIES;
         id++) {
        if (!fgid_prog_client_rgstrd(rack, id)) continue;
        fgid_mgbl_prog_err_entry_t &e = c.entries[c.requests];
        memset(&e, 0, sizeof e);
        // The connection and client must be in place before the request, because send_chunk sends
        // on the entry's connection and takes the cookie's index from the entry's position.
        e.conn = fgid_prog_get_conn_handle(rack, id);
        e.client = id;
        if ((failed_rc = fgid_prog_error_list_request(&c, id)) != 0) {
            c.failed = 1;
            failed_client = id;
            break;
        }
        // Counted only after a successful send, so an entry whose request failed is not waited
        // for.
        c.requests++;
    }
    // No request is in flight, so no callback will look for the query and it can go at once.
    if (c.requests == 0) {
        query_free(q);
        fgid_mgbl_reply_values(tctx, vardis::Leaves()
                                         .i32(FGID_TAG_PROG_ERROR_RACK_RACK, key)
                                         .text(FGID_TAG_RACK_NAME, rt)
                                         .boolean(FGID_TAG_NO_DRIVER, true)
                                         .boolean(FGID_TAG_INVALID_RANGE, false)
                                         .boolean(FGID_TAG_ERRORS_FOUND, false));
        return 0;
    }
    tickr_start(&q->deadline, &kLimit);
    if (!c.failed) return VARDIS_DELAYED_RESPONSE;
    zeb_errmsg(&zeb_msg_rec_fgid_mgr_prog_err_request_failed, 3, failed_client, static_cast<uint32_t>(failed_rc));
    // Some drivers were asked before one request failed. The agent is answered now, but the query
    // stays, marked as answered, so that the outstanding answers are still recognised; the last of
    // them or the time limit frees it.
    q->answered = true;
    fgid_mgbl_reply_values(tctx, vardis::Leaves());
    return 0;
}

int fgid_prog_error_list_request(fgid_mgbl_prog_err_ctx_t *ctx, uint32_t client) {
    if (!fgid_prog_client_rgstrd(ctx->rack, client)) {
        FGID_TRACE(FGID_MGBL_ERR, "sd", "%s Invalid handle for Rack %d\n", __func__, ctx->rack);
        return 49;
    }
    // Steps back from the record to the query around it, so ctx must be the err member of a Query
    // and not a separate copy.
    Query *q = reinterpret_cast<Query *>(reinterpret_cast<char *>(ctx) - offsetof(Query, err));
    // Uses the entry at requests, which the caller has filled but not yet counted.
    if (send_chunk(q, ctx->entries[ctx->requests], ctx->first_fgid) != 0) {
        FGID_TRACE(FGID_MGBL_INFO, "s", "%s NEXI msg send failure \n", __func__);
        return 64;
    }
    return 0;
}

void fgid_driver_mgbl_prog_err_list_response_cb(fgid_driver_client_handle *conn,
                                                gensc_fgid_driver_prog_err_list_response *resp, bool, int status,
                                                uint64_t cookie) {
    // The upper bits are the query id; entry_find takes the index from the lower four.
    Query *q = query_find(cookie >> 4, Kind::kErrorCheck);
    if (q == nullptr) {
        FGID_TRACE(FGID_MGBL_INFO, "sD", "%s: no query %lu waits (ended before this answer)\n", __func__, cookie >> 4);
        return;
    }
    fgid_mgbl_prog_err_ctx_t &c = q->err;
    fgid_mgbl_prog_err_entry_t *e = entry_find(c, cookie, conn);
    // An answer for a finished entry is dropped too. Counting it again would bring responses up to
    // requests while another driver is still out.
    if (e == nullptr || e->done) {
        // Not a driver this check asked: its answer counts for nothing.
        FGID_TRACE(FGID_MGBL_ERR, "sD", "%s: answer from a connection query %lu did not ask\n", __func__, cookie);
        return;
    }
    if (c.session != fgid_mgbl_session_id) {
        FGID_TRACE(FGID_MGBL_INFO, "sdd",
                   "%s: mgbl oper shutdown happened, current session id: %u, resp session id: %u", __func__,
                   fgid_mgbl_session_id, c.session);
        // Marked as answered so that no later path replies to the ended session. The query itself
        // stays until its other drivers are counted or the limit passes.
        q->answered = true;
        e->done = 1;
        return count_response(q);
    }
    if (resp == nullptr) {
        char why[48];
        snprintf(why, sizeof why, "answered with status %d", status);
        return entry_failed(q, *e, why);
    }
    // An answer for another rack spoils the whole check. The agent hears the error once, and the
    // branch below then counts this driver.
    if (resp->has.rack && resp->rack != c.rack && !c.failed) {
        fail_query(q, "Resp from wrong kolvane");
        c.failed = 1;
    }
    // The report is already lost, so the driver is not asked for its remaining chunks.
    if (c.failed) {
        e->done = 1;
        return count_response(q);
    }
    // Adds up over the chunks: 7 differing fgids in the first and 6 in the second give a total of
    // 13, while only the first 10 are kept in the list.
    e->total += resp->has.total ? resp->total : 0;
    if (resp->has.node_name && resp->node_name != nullptr)
        snprintf(e->node_name, sizeof e->node_name, "%s", resp->node_name);
    const uint32_t n = resp->has.fgids && resp->fgids != nullptr ? resp->fgids_count : 0;
    for (uint32_t i = 0; i < n && e->count < FGID_MGBL_ERR_LISTED; i++) e->fgids[e->count++] = resp->fgids[i];
    // The next chunk follows the one this check asked for, whatever the answer says.
    if (e->next_start != 0 && e->next_start <= c.last_fgid) {
        // The entry stays open after a successful send; its next answer comes back here with the
        // same cookie.
        if (send_chunk(q, *e, e->next_start) == 0) return;
        FGID_TRACE(FGID_MGBL_INFO, "sd", "%s NEXI msg send failure to client %d\n", __func__, 10);
        return entry_failed(q, *e, "could not be asked for the rest of the range");
    }
    e->done = 1;
    count_response(q);
}

// ---- time limit and gone drivers ----

void fgid_mgbl_query_timer_process(void) {
    for (Query *q = g_queries, *next = nullptr; q != nullptr; q = next) {
        // Taken before the body because the query may be freed in it; the same holds for the walk
        // in fgid_mgbl_driver_gone.
        next = q->next;
        if (!tickr_running_and_awake(&q->deadline)) continue;
        char text[160];
        if (q->kind == Kind::kBitmap) {
            snprintf(text, sizeof text, "fgid_driver client %u of rack %u did not answer within %d ms", q->client,
                     q->bitmap.rack, FGID_MGBL_QUERY_LIMIT_MS);
        } else {
            // Names only the drivers still missing, for example "3,5", so the error shows who held
            // up the check.
            std::string who;
            for (uint32_t i = 0; i < q->err.requests; i++) {
                if (q->err.entries[i].done) continue;
                char id[16];
                snprintf(id, sizeof id, "%s%u", who.empty() ? "" : ",", q->err.entries[i].client);
                who += id;
            }
            snprintf(text, sizeof text,
                     "programming-error check of rack %u: fgid_driver client(s) %s did not answer within %d ms",
                     q->err.rack, who.c_str(), FGID_MGBL_QUERY_LIMIT_MS);
        }
        FGID_TRACE(FGID_MGBL_INFO, "sDs", "%s: query %lu: %s\n", __func__, q->id, text);
        // Does nothing for a query that already has its answer. The free below then also clears
        // away a failed check whose last drivers stayed silent.
        fail_query(q, text);
        query_free(q);
    }
}

void fgid_mgbl_driver_gone(fgid_driver_client_handle *conn) {
    for (Query *q = g_queries, *next = nullptr; q != nullptr; q = next) {
        next = q->next;
        if (q->kind == Kind::kBitmap) {
            if (q->conn != conn) continue;
            char text[120];
            snprintf(text, sizeof text, "fgid_driver client %u of rack %u went away before it answered", q->client,
                     q->bitmap.rack);
            fail_query(q, text);
            query_free(q);
            continue;
        }
        fgid_mgbl_prog_err_ctx_t &c = q->err;
        uint32_t gone = 0, client = 0;
        // The whole table is searched, since several entries may share the lost connection.
        // Finished ones are left alone because they are already counted.
        for (uint32_t i = 0; i < c.requests && i < FGID_MGBL_ERR_ENTRIES; i++) {
            if (c.entries[i].conn != conn || c.entries[i].done) continue;
            c.entries[i].done = 1;
            client = c.entries[i].client;
            gone++;
        }
        if (gone == 0) continue;
        if (!c.failed) {
            c.failed = 1;
            char text[160];
            snprintf(text, sizeof text, "programming-error check of rack %u: fgid_driver client %u went away", c.rack,
                     client);
            fail_query(q, text);
        }
        // count_response adds one itself, so only the others are added here. With 3 requests, 1
        // response and 2 entries gone, this gives 2 and the call below makes it 3, which ends the
        // check.
        c.responses += gone - 1;
        count_response(q);
    }
}

uint32_t fgid_mgbl_queries_pending(void) {
    uint32_t n = 0;
    for (const Query *q = g_queries; q != nullptr; q = q->next) n++;
    return n;
}

// Frees the queries without a reply to the agent. Driver answers that still arrive find no query
// for their cookie and are only traced.
void fgid_mgbl_queries_release(void) {
    while (g_queries != nullptr) query_free(g_queries);
}
