// The aggregator's operational data: bundles, planes with their ASIC
// errors, the ASIC families of the platform, and the fabric health digest.
// Every handler reads the router records as they are and changes nothing;
// a listing resumes from the next value the agent hands back.
#define FSDBAGG_TP_BASE 1100
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <string>

#include "fabric_vardis.h"
#include "fsdbagg_internal.h"
#include "nodeid.h"
#include "vardis_leaves.hpp"

namespace {

// The common size of the text buffers. plane_entry also passes it as the length of buffers it gets
// from its caller, so those must be at least this large.
constexpr size_t kText = 64;

// ---- leaves and replies ----

constexpr auto key_i32 = fab_mgbl_key_i32;
// Line-for-line aliases of the shared key makers; the width chosen must match what as_i32, as_i64
// or as_text expects when the key comes back.
constexpr auto key_i64 = fab_mgbl_key_i64;
constexpr auto key_text = fab_mgbl_key_text;

using vardis::Leaves;

// A null key with -1 closes a list. A refused reply can just be traced, as there is no one further
// up to hand the failure to.
void reply_end(vardis_trans_ctx_t *tctx) {
    if (vardis_data_reply_next_key(tctx, nullptr, -1, -1) != 0)
        FSDBAGG_TRACE(FSDBAGG_MGBL_ERR, "d", "end of list refused (%d)\n", vardis_errno);
}

// The key has one element. The value next returns as the argument of the following call, so each
// list is free to choose its meaning: a position, a rack number or a packed key.
void reply_key(vardis_trans_ctx_t *tctx, vardis_value_t key, int64_t next) {
    if (vardis_data_reply_next_key(tctx, &key, 1, next) != 0)
        FSDBAGG_TRACE(FSDBAGG_MGBL_ERR, "d", "key refused (%d)\n", vardis_errno);
}

void reply_leaves(vardis_trans_ctx_t *tctx, const Leaves &tv) {
    if (vardis::reply_object(tctx, tv) != 0)
        FSDBAGG_TRACE(FSDBAGG_MGBL_ERR, "dd", "reply of %d leaves refused (%d)\n", static_cast<uint32_t>(tv.count()),
                      vardis_errno);
}

// Every request is answered inside its callback; the result is always 0.
template <class F>
int listed(F handler, vardis_trans_ctx_t *tctx, const vardis_hkeypath_t *kp, int64_t next) {
    // The get_next handlers reply by themselves, either with one key or with the end of the list.
    handler(tctx, kp, next);
    return 0;
}
// An entry's leaves, or "not found" when the handler gives none.
template <class F>
int entry(F handler, vardis_trans_ctx_t *tctx, const vardis_hkeypath_t *kp) {
    // The get_object handlers just fill tv and the reply is sent here. A handler that rejects its
    // key therefore returns without adding leaves.
    Leaves tv;
    handler(kp, tv);
    reply_leaves(tctx, tv);
    return 0;
}

// ---- key paths ----

uint32_t list_tag(const vardis_hkeypath_t *kp, int row) {
    // Callers ask for row 0 in a get_next path, which ends at the list's tag, and for row 1 in a
    // get_object path, where row 0 holds the entry's key. A row that is not an element gives 0.
    if (kp == nullptr || row < 0 || row >= kp->len || row >= VARDIS_MAXDEPTH || kp->v[row][0].type != C_XMLTAG)
        return 0;
    return kp->v[row][0].val.xmltag.tag;
}

// The key of the entry of a list: row 0 of a get_object path, or the row
// below the list's tag when it encloses the node asked about.
const vardis_value_t *own_key(const vardis_hkeypath_t *kp) {
    // A null result for an empty path is passed on as it is, since as_text, as_i32 and as_i64 each
    // refuse a null key.
    return kp != nullptr && kp->len > 0 ? &kp->v[0][0] : nullptr;
}
const vardis_value_t *enclosing_key(const vardis_hkeypath_t *kp, uint32_t tag) {
    // For rack{5}/counters the rows are counters 0, key 1, rack 2, so the key is found at row 1.
    // An index of 0 means that the path ends at the tag and holds no key for it.
    const int at = find_vardis_path_xmltag_index(kp, tag);
    return at >= 1 && at < VARDIS_MAXDEPTH ? &kp->v[at - 1][0] : nullptr;
}

// Accepts both text forms of a key. A sized buffer is cut to len - 1 bytes and ended by hand, so
// len must be at least 1.
bool as_text(const vardis_value_t *k, char *buf, size_t len) {
    if (k == nullptr) return false;
    if (k->type == C_STR && k->val.s != nullptr) {
        snprintf(buf, len, "%s", k->val.s);
        return true;
    }
    if (k->type != C_BUF || k->val.buf.ptr == nullptr) return false;
    const size_t n = k->val.buf.size < len - 1 ? k->val.buf.size : len - 1;
    memcpy(buf, k->val.buf.ptr, n);
    buf[n] = '\0';
    return true;
}
// On failure the output keeps its value, which is why callers start from -1. Integer widths are
// not converted: a 64-bit key is refused here, and a 32-bit one by as_i64.
bool as_i32(const vardis_value_t *k, int32_t *out) {
    if (k == nullptr || k->type != C_INT32) return false;
    *out = k->val.i32;
    return true;
}
bool as_i64(const vardis_value_t *k, int64_t *out) {
    if (k == nullptr || k->type != C_INT64) return false;
    *out = k->val.i64;
    return true;
}

// ---- records ----

uint32_t planes() {
    // The cap keeps plane loops inside the state arrays of the router and the racks, which have
    // FSDB_MAX_PLANES elements.
    const uint32_t n = fabric_hal_max_num_fcs_per_lcc();
    return n < FSDB_MAX_PLANES ? n : FSDB_MAX_PLANES;
}
bool cluster() { return fabric_hal_is_system_wb_cluster() != 0; }
// The recorded count is capped as well, so that loops over a card's ASICs end at FSDB_MAX_ASICS
// even if the record says more.
uint32_t asics_of(const fsdb_card_db &c) { return c.num_asics < FSDB_MAX_ASICS ? c.num_asics : FSDB_MAX_ASICS; }
// A null record is accepted and counts as no chassis, so the result of fsdbagg_rack can be passed
// without a test.
bool chassis(const fsdb_rack_db *rk) {
    return rk != nullptr && (rk->rack_type == FSDB_RACK_KIND_LCC || rk->rack_type == FSDB_RACK_KIND_FCC);
}
// Types 2, 3 and 4 form one group in the counts. Type 1 is the other one, see
// fsdbagg_mgbl_count_asics.
bool fe_asic(uint32_t type) { return type == 2 || type == 3 || type == 4; }
// Bundle ports of a card of a bundle-carrying type, at most the records' 48.
uint32_t bports_of(const fsdb_card_db &c) {
    // A card type that carries no bundles has a count of 0, so the port loops pass it by and
    // bport_of_key refuses its ports.
    const uint32_t n = fsdbagg_mgbl_bport_count(c.card_type);
    return n < FSDB_MAX_CXP ? n : FSDB_MAX_CXP;
}

// The numberings differ between these texts: 1 means "UP" for an operational state but "DN" for an
// admin state, where 0 is "UP". Each state has to go through its own function.
const char *oper_text(uint32_t s) { return s == 1 ? "UP" : s == 2 ? "DN" : "NA"; }
const char *admin_text(uint32_t s) { return s == 0 ? "UP" : s == 1 ? "DN" : "NA"; }
// Unicast and multicast agree on 1 and 3 and differ on 2, which is "MCAST_DN" for the one and "PU"
// for the other.
const char *ucast_text(uint32_t s) { return s == 1 ? "DN" : s == 2 ? "MCAST_DN" : s == 3 ? "UP" : "NA"; }
const char *mcast_text(uint32_t s) { return s == 1 ? "DN" : s == 2 ? "PU" : s == 3 ? "UP" : "NA"; }
// The table is indexed by the mode value, so its order has to follow the FSDBAGG_PLANE_MODE
// values. A mode past the end gives "NA".
const char *mode_text(uint32_t m) {
    static const char *const kText[] = {"NA", "SC", "B2B", "MC", "FOLD"};
    return m < 5 ? kText[m] : "NA";
}
const char *reason_text(uint32_t r) { return r == 1 ? "Restart" : r == 2 ? "Operator Cleared" : "NA"; }
const char *status_text(uint32_t s) { return s == 0 ? "Unknown" : s == 1 ? "Ok" : s == 2 ? "Error" : "NA"; }

// The cell counters a bundle port and a plane both show, each large one
// with whether it is past 32 bits.
template <class Stats>
void cell_counters(Leaves &tv, const Stats &s) {
    // A template because ports and planes keep their counters in different records with the same
    // field names. The flag turns true above UINT32_MAX: 4294967295 gives false, 4294967296 gives
    // true.
    tv.u64(FSDBAGG_TAG_RX_DATA_CELLS, s.rx_data_cells)
        .u64(FSDBAGG_TAG_TX_DATA_CELLS, s.tx_data_cells)
        .boolean(FSDBAGG_TAG_RX_CE_CELLS_OVER_32_BITS, s.rx_ce_cells > UINT32_MAX)
        .u64(FSDBAGG_TAG_RX_CE_CELLS, s.rx_ce_cells)
        .boolean(FSDBAGG_TAG_RX_UCE_CELLS_OVER_32_BITS, s.rx_uce_cells > UINT32_MAX)
        .u64(FSDBAGG_TAG_RX_UCE_CELLS, s.rx_uce_cells)
        .boolean(FSDBAGG_TAG_RX_PE_CELLS_OVER_32_BITS, s.rx_pe_cells > UINT32_MAX)
        .u64(FSDBAGG_TAG_RX_PE_CELLS, s.rx_pe_cells);
}

// ---- bundle ports ----

constexpr int64_t bport_key(uint32_t rack, uint32_t slot, uint32_t port) {
    // The rack takes the bits from 32 up, the slot bits 16 to 31 and the port the low 16. Rack 1,
    // slot 2, port 3 gives 4295098371. Keys thus sort by rack, slot and port, and key + 1 is where
    // a walk resumes. The rack is widened before the shift, since shifting a 32-bit value by 32 is
    // undefined.
    return static_cast<int64_t>(uint64_t{rack} << 32 | uint64_t{slot} << 16 | port);
}

// The pointers lead into the router's own records and are not copies. A Bport is meant to be used
// within the callback that looked it up and owns nothing.
struct Bport {
    uint32_t rack, slot, port;
    fsdb_rack_db *rk;
    fsdb_card_db *card;
    fsdb_cxp_db *cxp;
};

// The bundle port of a key, when the rack, card and port are in the records.
bool bport_of_key(int64_t key, Bport *out) {
    // The key can come from a request, so any 64-bit value has to be expected. Rack and slot are
    // checked before the lookup, and the port after it, because its limit depends on the card
    // found.
    const uint64_t k = static_cast<uint64_t>(key);
    const uint32_t rack = static_cast<uint32_t>(k >> 32), slot = static_cast<uint32_t>(k >> 16 & 0xffff),
                   port = static_cast<uint32_t>(k & 0xffff);
    fsdb_rack_db *rk = nullptr;
    fsdb_card_db *c = nullptr;
    // A negative key has turned into a very large unsigned number by now, so its sign is tested on
    // the original.
    if (key < 0 || rack > FSDB_MAX_RACK_NUM || slot >= FSDB_MAX_SLOTS ||
        fsdb_is_this_slot_valid(rack, slot, &rk, &c) != 0)
        return false;
    if (port >= bports_of(*c)) return false;
    *out = {rack, slot, port, rk, c, &c->cxp[port]};
    return true;
}

void bport_text(uint32_t rack, uint32_t slot, uint32_t port, char *buf, size_t len) {
    // The far end of a port may name a rack that has no record. Its type is then taken from the
    // number: from FSDB_FIRST_FCC_RACK on it is 1, below that 0.
    const fsdb_rack_db *rk = fsdbagg_rack(rack);
    const uint32_t rack_type = rk != nullptr ? rk->rack_type : (rack >= FSDB_FIRST_FCC_RACK ? 1 : 0);
    const uint32_t card_type = rk != nullptr && slot < FSDB_MAX_SLOTS ? rk->card[slot].card_type : 0;
    // The records use physical slots and the texts logical ones, so the slot is converted before
    // the text is made. An empty text reports failure to the caller.
    const uint32_t log = fsdbagg_mgbl_log_slot(rack_type, card_type, slot);
    if (fab_mgbl_bport_to_str(rack_type, rack, log, port, buf, static_cast<uint32_t>(len)) != 0) buf[0] = '\0';
}

// Goes by the numbers stored in the far port itself, and turns the empty text of a failed
// conversion into "NA".
void far_text(const fsdb_cxp_db *far, char *buf, size_t len) {
    bport_text(far->rack_num, far->slot_num, far->bport_id, buf, len);
    if (buf[0] == '\0') snprintf(buf, len, "NA");
}

// The text of the port's far end as the records have it, "NA" when none.
void remote_text(fsdb_cxp_db *cxp, char *buf, size_t len) {
    fsdb_cxp_db *remote = nullptr;
    if (fsdbagg_get_remote_bport(cxp, &remote) == 0 && remote != nullptr)
        far_text(remote, buf, len);
    else
        snprintf(buf, len, "NA");
}

// The first bundle port at or after from whose role matches, over racks
// rack_lo..rack_hi; with any_card the card's type is not checked.
enum class Role { kPrimary, kAny };
// The position from is a packed key. A first call with -1 starts at 0. After rack 1, slot 2, port
// 3 the walk resumes at port 4 of that slot. Passing the last port needs no special case: the port
// loop ends and the next slot starts at 0.
bool next_bport(int64_t from, uint32_t rack_lo, uint32_t rack_hi, Role role, bool any_card, int64_t *key) {
    const uint64_t f = from < 0 ? 0 : static_cast<uint64_t>(from);
    uint32_t r0 = static_cast<uint32_t>(f >> 32), s0 = static_cast<uint32_t>(f >> 16 & 0xffff),
             p0 = static_cast<uint32_t>(f & 0xffff);
    // Slot and port belonged to the lower rack. If they were kept, the first slots and ports of
    // rack_lo would be skipped.
    if (r0 < rack_lo) {
        r0 = rack_lo;
        s0 = p0 = 0;
    }
    for (uint32_t rack = r0; rack <= rack_hi && rack <= FSDB_MAX_RACK_NUM; rack++) {
        const fsdb_rack_db *rk = fsdbagg_rack(rack);
        if (rk == nullptr) continue;
        // The stored slot applies to the rack the walk resumes in; later racks start at slot 0.
        // The port below follows the same rule.
        for (uint32_t slot = rack == r0 ? s0 : 0; slot < FSDB_MAX_SLOTS; slot++) {
            const fsdb_card_db &c = rk->card[slot];
            // Only bundle-carrying types have ports to count.
            if (!c.valid || (!any_card && bports_of(c) == 0)) continue;
            for (uint32_t port = rack == r0 && slot == s0 ? p0 : 0; port < bports_of(c); port++) {
                const uint32_t r = c.cxp[port].bport_role;
                // The primary role is the value 1. Any nonzero role satisfies kAny, while role 0
                // is passed over in both cases.
                if (role == Role::kPrimary ? r == 1 : r != 0) {
                    *key = bport_key(rack, slot, port);
                    return true;
                }
            }
        }
    }
    return false;
}

// Physical slot of a parsed bundle-port text.
uint32_t parsed_phy_slot(uint32_t rack, uint8_t rk, uint8_t sk, uint32_t log) {
    // In a cluster, a line-card rack whose slot 0 holds card type 26 has its own mapping from
    // logical to physical slots. All other racks use the common conversion.
    const fsdb_rack_db *r = fsdbagg_rack(rack);
    if (cluster() && rk == FAB_MGBL_RACK_KIND_LCC && r != nullptr && r->card[0].card_type == 26)
        return static_cast<uint32_t>(fabric_hal_log_to_phy_lc_slot(static_cast<int32_t>(log)));
    return fsdbagg_mgbl_phy_slot(rk, sk, log);
}

// The single bundle port a location text names, when it has the role.
bool filtered_bport(const char *loc, Role role, int64_t *key) {
    // The parsed numbers are packed into a key and looked up with bport_of_key, so a well-formed
    // text naming a port that is not in the records gives no entry.
    uint8_t r = 0, s = 0, p = 0, rk = 0, sk = 0;
    if (fab_mgbl_str_to_bport(loc, &r, &s, &p, &rk, &sk) != 0) return false;
    const uint32_t slot = parsed_phy_slot(r, rk, sk, s);
    Bport b;
    if (!bport_of_key(bport_key(r, slot, p), &b)) return false;
    if (role == Role::kPrimary ? b.cxp->bport_role != 1 : b.cxp->bport_role == 0) return false;
    *key = bport_key(r, slot, p);
    return true;
}

uint32_t chassis_count() {
    uint32_t n = 0;
    // The upper bound is inclusive, as FSDB_MAX_RACK_NUM is itself a rack number. A true result
    // adds 1.
    for (uint32_t rack = 0; rack <= FSDB_MAX_RACK_NUM; rack++) n += chassis(fsdbagg_rack(rack));
    return n;
}

// The walks of the bundle lists answer the next key and return true, or
// return false at the end of the list. A location (null: none) filters a
// walk down to what it names, answered once.
bool answer(vardis_trans_ctx_t *tctx, vardis_value_t key, int64_t next) {
    // The constant true lets a walk end in a chain of && in which the reply is sent just when all
    // the conditions before it hold.
    reply_key(tctx, key, next);
    return true;
}

bool bundle_racks_next(vardis_trans_ctx_t *tctx, int64_t next, const char *loc) {
    if (loc != nullptr) {
        uint8_t r = 0;
        // With a location there is at most one answer. The first call has next -1 and hands back
        // 0; the second call arrives with 0, fails this test and so ends the list.
        return next == -1 && fab_mgbl_str_to_bport(loc, &r, nullptr, nullptr, nullptr, nullptr) == 0 &&
               chassis(fsdbagg_rack(r)) && answer(tctx, key_i32(r), 0);
    }
    // Racks that are no chassis are skipped, and the walk resumes one past the rack just given.
    // After rack 3 the agent returns 4.
    for (uint32_t rack = next < 0 ? 0 : static_cast<uint32_t>(next); rack <= FSDB_MAX_RACK_NUM; rack++)
        if (chassis(fsdbagg_rack(rack))) return answer(tctx, key_i32(static_cast<int32_t>(rack)), rack + 1);
    return false;
}

// The bundle ports of the role in racks lo..hi (next_bport starts at lo).
bool bports_next(vardis_trans_ctx_t *tctx, int64_t next, const char *loc, Role role, uint32_t lo, uint32_t hi) {
    int64_t key = 0;
    // A filtered list is answered on the first call and hands back 0, which ends it on the next
    // one.
    if (loc != nullptr) return next == -1 && filtered_bport(loc, role, &key) && answer(tctx, key_i64(key), 0);
    return next_bport(next, lo, hi, role, false, &key) && answer(tctx, key_i64(key), key + 1);
}

// The rack and physical slot of a location's bundle-carrying card.
bool bundle_card_of(const char *loc, uint32_t *rack_out, uint32_t *slot_out) {
    uint8_t index = 0, slot = 0, rk = 0, sk = 0;
    // The location text has a chassis index, and its kind decides which rack number that index
    // becomes. The outputs are written after all the checks, so a failure leaves them alone.
    nodeid_t rack = 0;
    if (fab_mgbl_str_to_rack_slot(loc, &index, &slot, &rk, &sk) != 0 ||
        nodeid_rack_create(rk == FAB_MGBL_RACK_KIND_FCC ? 1 : 0, index, &rack) != 0 || rack > FSDB_MAX_RACK_NUM ||
        slot >= FSDB_MAX_SLOTS)
        return false;
    const fsdb_rack_db *r = fsdbagg_rack(rack);
    // Card types 26 and 27 are accepted here. Any other type, an empty record included unless it
    // has one of these types, gives no card.
    if (r == nullptr || (r->card[slot].card_type != 26 && r->card[slot].card_type != 27)) return false;
    *rack_out = rack;
    *slot_out = slot;
    return true;
}

// Every port of any role and card, or those of the location's card ("all": every one).
bool connections_next(vardis_trans_ctx_t *tctx, int64_t next, const char *loc) {
    uint32_t lo = 0, hi = FSDB_MAX_RACK_NUM;
    int64_t from = next;
    // The text "all" is treated like no location at all, so the walk covers all racks from the
    // position given.
    if (loc != nullptr && strcmp(loc, "all") != 0) {
        uint32_t rack = 0, slot = 0;
        if (!bundle_card_of(loc, &rack, &slot)) return false;
        lo = hi = rack;
        if (from < bport_key(rack, slot, 0)) from = bport_key(rack, slot, 0);
    }
    int64_t key = 0;
    return next_bport(from, lo, hi, Role::kAny, true, &key) && answer(tctx, key_i64(key), key + 1);
}

// The ports of the enclosing rack entry's rack.
bool counters_next(vardis_trans_ctx_t *tctx, const vardis_hkeypath_t *kp, int64_t next, const char *loc) {
    // The counters list sits inside a rack entry, so its rack comes from the key further up the
    // path. A missing key or an unknown rack ends the list at once.
    int32_t rack = -1;
    if (!as_i32(enclosing_key(kp, FSDBAGG_TAG_BUNDLE_RACK), &rack) || rack < 0 ||
        rack > static_cast<int32_t>(FSDB_MAX_RACK_NUM) || fsdbagg_rack(static_cast<uint32_t>(rack)) == nullptr)
        return false;
    const uint32_t r = static_cast<uint32_t>(rack);
    // Passing the rack as both bounds confines the unfiltered walk to it.
    return bports_next(tctx, next, loc, Role::kAny, r, r);
}

bool bundle_walk(vardis_trans_ctx_t *tctx, const vardis_hkeypath_t *kp, int64_t next) {
    char text[kText] = "";
    // A null loc means that the path does not run through a location entry, and the walks below
    // then show everything.
    const char *loc = as_text(enclosing_key(kp, FSDBAGG_TAG_BUNDLE_LOCATION), text, sizeof text) ? text : nullptr;
    // Row 0 is the list being walked. An unknown list returns false, which bundle_next turns into
    // the end of the list.
    switch (list_tag(kp, 0)) {
    case FSDBAGG_TAG_BUNDLE_SUMMARY:
        // The single-entry lists use the first call as their marker: -1 is answered, and the 0
        // handed back ends them.
        return next == -1 && answer(tctx, key_i32(1), 0);
    case FSDBAGG_TAG_RACK_COUNT:
        return next == -1 && answer(tctx, key_i32(0), 0);
    case FSDBAGG_TAG_BUNDLE_LOCATION:
        // The location list offers one key as an example of what a filter can name; the other
        // locations are reached by asking for them directly.
        return next == -1 && answer(tctx, key_text(cluster() ? "all" : "0/FC0/1"), 0);
    case FSDBAGG_TAG_BUNDLE_RACK:
        return bundle_racks_next(tctx, next, loc);
    case FSDBAGG_TAG_BUNDLE_BUNDLE:
        return bports_next(tctx, next, loc, Role::kPrimary, 0, FSDB_MAX_RACK_NUM);
    case FSDBAGG_TAG_BUNDLE_PORT:
        return bports_next(tctx, next, loc, Role::kAny, 0, FSDB_MAX_RACK_NUM);
    // Both lists hold the same ports and, in port_entry_leaves, the same leaves.
    case FSDBAGG_TAG_DETAIL:
    case FSDBAGG_TAG_CONNECTION:
        return connections_next(tctx, next, loc);
    case FSDBAGG_TAG_COUNTERS:
        return counters_next(tctx, kp, next, loc);
    default:
        return false;
    }
}

void bundle_next(vardis_trans_ctx_t *tctx, const vardis_hkeypath_t *kp, int64_t next) {
    // Each request needs one reply. A walk that returned true has already sent its key, so the end
    // is sent just in the other case.
    if (!bundle_walk(tctx, kp, next)) reply_end(tctx);
}

void bundle_summary_leaves(Leaves &tv) {
    uint32_t bundles = 0, down = 0, bports = 0, all_down = 0;
    // The null arguments stand for totals that this summary does not show. The two spare leaves
    // are answered with a constant 0.
    fsdbagg_get_bundle_summary(&bundles, &down, nullptr, &bports, &all_down, nullptr);
    tv.u32(FSDBAGG_TAG_BUNDLES, bundles)
        .u32(FSDBAGG_TAG_BUNDLES_DOWN, down)
        .u32(FSDBAGG_TAG_SPARE1, 0)
        .u32(FSDBAGG_TAG_BUNDLE_PORTS, bports)
        .u32(FSDBAGG_TAG_BUNDLE_PORTS_ALL_DOWN, all_down)
        .u32(FSDBAGG_TAG_SPARE2, 0);
}

void bundle_rack_leaves(const vardis_hkeypath_t *kp, Leaves &tv) {
    int32_t rack = -1;
    if (!as_i32(own_key(kp), &rack)) return;
    // The range test comes before the lookup because the key is signed. An unknown rack is still
    // answered, with the name "NA", whereas a key of the wrong type gets no leaves.
    const fsdb_rack_db *rk = rack >= 0 && rack <= static_cast<int32_t>(FSDB_MAX_RACK_NUM)
                                 ? fsdbagg_rack(static_cast<uint32_t>(rack))
                                 : nullptr;
    char text[kText] = "";
    if (rk == nullptr)
        snprintf(text, sizeof text, "NA");
    else
        snprintf(text, sizeof text, rk->rack_type == FSDB_RACK_KIND_FCC ? "%X" : "%d", rack);
    tv.text(FSDBAGG_TAG_BUNDLE_RACK_NAME, text);
}

// The entries of one bundle port: its text (empty when it has none) and the list.
void bundle_leaves(const Bport &b, const char *name, Leaves &tv) {
    char far[kText] = "";
    remote_text(b.cxp, far, sizeof far);
    tv.text(FSDBAGG_TAG_BUNDLE_NAME, name[0] != '\0' ? name : "NA")
        .text(FSDBAGG_TAG_BUNDLE_OPER, oper_text(b.cxp->oper_state))
        .u32(FSDBAGG_TAG_BUNDLE_PLANE, b.cxp->plane_id)
        .u32(FSDBAGG_TAG_LINKS, b.cxp->num_links)
        .u32(FSDBAGG_TAG_LINKS_DOWN, b.cxp->down_links)
        .text(FSDBAGG_TAG_END, name)
        .text(FSDBAGG_TAG_FAR_END, far);
}

void connection_leaves(const Bport &b, const char *name, Leaves &tv) {
    char far[kText] = "", actual[kText] = "";
    remote_text(b.cxp, far, sizeof far);
    const bool up = b.cxp->oper_state == FSDB_CXP_OPER_UP;
    // "No" is claimed just for a port that is up. A port that is not up and has no mismatch
    // recorded shows "NA".
    const char *mismatch = b.cxp->mismatch == 1 ? "Yes" : up ? "No" : "NA";
    fsdb_cxp_db *peer = nullptr;
    // The actual far end has three sources. On a mismatch it is the peer the records name, without
    // one on an up port it equals the expected end, and otherwise it is "NA". A mismatch whose
    // peer is unknown also ends at "NA".
    if (b.cxp->mismatch == 1 && fsdbagg_get_actual_peer_bport(b.cxp, &peer) == 0 && peer != nullptr)
        far_text(peer, actual, sizeof actual);
    else if (b.cxp->mismatch != 1 && up)
        snprintf(actual, sizeof actual, "%s", far);
    else
        snprintf(actual, sizeof actual, "NA");
    tv.text(FSDBAGG_TAG_DETAIL_NAME, name[0] != '\0' ? name : "NA")
        .text(FSDBAGG_TAG_EXPECTED_FAR_END, far)
        .text(FSDBAGG_TAG_MISMATCH, mismatch)
        .text(FSDBAGG_TAG_ACTUAL_FAR_END, actual)
        .text(FSDBAGG_TAG_DETAIL_OPER, oper_text(b.cxp->oper_state));
}

// The list decides which leaves an entry shows. bundle_object calls this for five lists, four of
// which have a case of their own, so the default serves the counters.
void port_entry_leaves(uint32_t list, const Bport &b, const char *name, Leaves &tv) {
    const char *this_end = name[0] != '\0' ? name : "NA";
    switch (list) {
    case FSDBAGG_TAG_BUNDLE_BUNDLE:
        bundle_leaves(b, name, tv);
        break;
    case FSDBAGG_TAG_BUNDLE_PORT:
        tv.text(FSDBAGG_TAG_BUNDLE_PORT_NAME, this_end)
            .text(FSDBAGG_TAG_ADMIN, admin_text(b.cxp->admin_state))
            .text(FSDBAGG_TAG_BUNDLE_PORT_OPER, oper_text(b.cxp->oper_state))
            .text(FSDBAGG_TAG_SPARE, " ");
        break;
    case FSDBAGG_TAG_DETAIL:
    case FSDBAGG_TAG_CONNECTION:
        connection_leaves(b, name, tv);
        break;
    default: {  // the counters
        // bport_of_key has checked the port against the card's port count, and the statistics are
        // indexed by the same number as the ports.
        const fsdb_bport_stats &s = b.card->bport_stats[b.port];
        char text[kText] = "";
        fsdbagg_mgbl_time_text(s.last_clear, text, sizeof text);
        tv.text(FSDBAGG_TAG_COUNTERS_NAME, this_end);
        cell_counters(tv, s);
        tv.text(FSDBAGG_TAG_LAST_CLEAR, text);
        break;
    }
    }
}

void bundle_object(const vardis_hkeypath_t *kp, Leaves &tv) {
    // Row 0 holds the entry's key, so the list's tag is one row up.
    const uint32_t list = list_tag(kp, 1);
    switch (list) {
    case FSDBAGG_TAG_BUNDLE_SUMMARY:
        return bundle_summary_leaves(tv);
    case FSDBAGG_TAG_RACK_COUNT:
        tv.u32(FSDBAGG_TAG_RACK_COUNT_RACKS, chassis_count());
        return;
    case FSDBAGG_TAG_BUNDLE_RACK:
        return bundle_rack_leaves(kp, tv);
    case FSDBAGG_TAG_BUNDLE_LOCATION: {
        char text[kText] = "";
        if (as_text(own_key(kp), text, sizeof text)) tv.text(FSDBAGG_TAG_LOC, text);
        return;
    }
    case FSDBAGG_TAG_BUNDLE_BUNDLE:
    case FSDBAGG_TAG_BUNDLE_PORT:
    case FSDBAGG_TAG_DETAIL:
    case FSDBAGG_TAG_CONNECTION:
    case FSDBAGG_TAG_COUNTERS: {
        int64_t key = 0;
        Bport b{};
        // A key of another type, or one whose port has left the records since it was listed,
        // leaves tv empty.
        if (!as_i64(own_key(kp), &key) || !bport_of_key(key, &b)) return;
        char name[kText] = "";
        bport_text(b.rack, b.slot, b.port, name, sizeof name);
        return port_entry_leaves(list, b, name, tv);
    }
    default:
        return;
    }
}

// ---- planes ----

// The plane of a get_object's text key, read with "%d": a text that is not
// a number reads as plane 1. -1 when it is not a plane of the platform.
int plane_of_text(const vardis_value_t *k) {
    char text[16] = "";
    int plane = -1;
    if (!as_text(k, text, sizeof text)) return -1;
    // Trailing characters are ignored, so "7x" reads as plane 7. The configuration reader is
    // stricter and refuses such a text.
    if (sscanf(text, "%d", &plane) != 1) plane = 1;
    return plane >= 0 && plane < static_cast<int>(planes()) ? plane : -1;
}

// A fabric card serves the plane that equals its logical slot. A negative conversion result would
// become a very large unsigned number and match no plane.
uint32_t card_plane(const fsdb_rack_db &rk, uint32_t slot) {
    return static_cast<uint32_t>(
        fabric_hal_phy_to_log_fc_slot(static_cast<int32_t>(slot), rk.rack_type == FSDB_RACK_KIND_FCC ? 1 : 0));
}

// Uses the key layout of bport_key with the ASIC's index in place of the port, and resumes in the
// same way as next_bport.
bool next_error_asic(int plane, int64_t from, int64_t *key) {
    const uint64_t f = from < 0 ? 0 : static_cast<uint64_t>(from);
    const uint32_t r0 = static_cast<uint32_t>(f >> 32), s0 = static_cast<uint32_t>(f >> 16 & 0xffff),
                   a0 = static_cast<uint32_t>(f & 0xffff);
    for (uint32_t rack = r0; rack <= FSDB_MAX_RACK_NUM; rack++) {
        const fsdb_rack_db *rk = fsdbagg_rack(rack);
        if (rk == nullptr) continue;
        for (uint32_t slot = rack == r0 ? s0 : 0; slot < FSDB_MAX_SLOTS; slot++) {
            const fsdb_card_db &c = rk->card[slot];
            // Three things make a card count: its record is valid, its type is a fabric card, and
            // its slot maps to the plane asked for.
            if (c.valid != 1 || !fsdbagg_mgbl_is_fabric_card(c.card_type) ||
                card_plane(*rk, slot) != static_cast<uint32_t>(plane))
                continue;
            for (uint32_t a = rack == r0 && slot == s0 ? a0 : 0; a < asics_of(c); a++) {
                // Just ASICs with an error bit set are listed, so an ASIC drops out of the list as
                // soon as its mask returns to 0.
                if (c.asic[a].plane_error_mask == 0) continue;
                *key = bport_key(rack, slot, a);
                return true;
            }
        }
    }
    return false;
}

void plane_next(vardis_trans_ctx_t *tctx, const vardis_hkeypath_t *kp, int64_t next) {
    char text[16];
    switch (list_tag(kp, 0)) {
    case FSDBAGG_TAG_FSDBAGG_PLANE_PLANE: {
        // The position is the plane number itself: the first call, -1, gives plane 0 and hands
        // back 1. Past the last plane the code leaves the switch and sends the end.
        const int64_t p = next < 0 ? 0 : next;
        if (p >= planes()) break;
        snprintf(text, sizeof text, "%d", static_cast<int>(p));
        return reply_key(tctx, key_text(text), p + 1);
    }
    case FSDBAGG_TAG_ASIC_ERROR: {
        // The errors are listed within a plane entry, whose number is taken from the path and
        // checked before the records are searched.
        const int plane = get_plane_idx(kp);
        int64_t key = 0;
        if (plane >= 0 && plane < static_cast<int>(planes()) && next_error_asic(plane, next, &key))
            return reply_key(tctx, key_i64(key), key + 1);
        break;
    }
    default:
        break;
    }
    reply_end(tctx);
}

// The plane's bundles and those of them down, as the active aggregator
// counts them (none on the standby).
void plane_bundles(uint32_t p, uint32_t *bundles, uint32_t *down) {
    *bundles = *down = 0;
    // The outputs are already 0 at this point, so a router that is not the active one reports no
    // bundles.
    if (fsdbagg_router_info_db.ha_role == FSDB_HA_ROLE_ACTIVE) fsdbagg_get_plane_bundle_info(p, bundles, down);
}

// The plane's upgrade progress: "<n>%" while an upgrade runs, "NA" otherwise.
std::string upgrade_text(uint32_t p) {
    // Outside an upgrade the per-plane state is not consulted at all.
    if (!fsdbagg_router_info_db.ppu_in_progress) return "NA";
    char text[16];
    snprintf(text, sizeof text, "%d%%", fsdbagg_ppu_plane_state_get(p));
    return text;
}

// last_clear and request are buffers of the caller and must each hold kText bytes, as that length
// is passed on without being checked here.
void plane_entry(uint32_t p, Leaves &tv, char *last_clear, char *request) {
    const fsdb_router_db &r = fsdbagg_router_info_db;
    const fsdb_plane_stats_rec &s = r.plane_stats[p];
    uint32_t bundles = 0, down = 0;
    plane_bundles(p, &bundles, &down);
    fsdbagg_mgbl_time_text(s.last_clear_time, last_clear, kText);
    fsdbagg_mgbl_time_text(s.clear_request_time, request, kText);
    tv.text(FSDBAGG_TAG_ADMIN, admin_text(r.plane_admin_state[p]))
        .text(FSDBAGG_TAG_PLANE_PLANE_UNICAST, ucast_text(r.ucast_plane_state[p]))
        .text(FSDBAGG_TAG_MULTICAST, mcast_text(r.mcast_plane_state[p]))
        .text(FSDBAGG_TAG_MODE, mode_text(fsdbagg_plane_config[p].mode))
        .i32(FSDBAGG_TAG_UC_TO_UP, static_cast<int32_t>(r.uc_plane_transitions[p].up))
        .i32(FSDBAGG_TAG_UC_UP_TO_MCAST_DOWN, static_cast<int32_t>(r.uc_plane_transitions[p].mcast_down))
        .i32(FSDBAGG_TAG_UC_TO_DOWN, static_cast<int32_t>(r.uc_plane_transitions[p].down))
        .i32(FSDBAGG_TAG_MC_TO_UP, static_cast<int32_t>(r.mc_plane_transitions[p].up))
        .i32(FSDBAGG_TAG_MC_UP_TO_PARTLY_UP, static_cast<int32_t>(r.mc_plane_transitions[p].partial_up))
        .i32(FSDBAGG_TAG_MC_UP_TO_DOWN, static_cast<int32_t>(r.mc_plane_transitions[p].down))
        .text(FSDBAGG_TAG_PLANE_UPGRADE, upgrade_text(p))
        .i32(FSDBAGG_TAG_BUNDLES, static_cast<int32_t>(bundles))
        .i32(FSDBAGG_TAG_BUNDLES_DOWN, static_cast<int32_t>(down));
    // The shared counters sit between two groups of leaves, so the chain is broken off here and
    // continued afterwards to keep the order of the entry.
    cell_counters(tv, s);
    tv.u32(FSDBAGG_TAG_DROP_CELLS1, s.drop_cells1)
        .u32(FSDBAGG_TAG_DROP_CELLS2, s.drop_cells2)
        .u64(FSDBAGG_TAG_AUX_COUNTER, s.aux_counter)
        .boolean(FSDBAGG_TAG_PLANE_PLANE_ERRORS, s.error_mask != 0)
        .text(FSDBAGG_TAG_LAST_CLEAR, last_clear)
        .text(FSDBAGG_TAG_CLEAR_REASON, reason_text(s.clear_reason))
        .text(FSDBAGG_TAG_CLEAR_REQUESTED, request)
        .text(FSDBAGG_TAG_CLEAR_STATUS, status_text(s.clear_status));
}

void plane_object(const vardis_hkeypath_t *kp, Leaves &tv) {
    // The buffers are declared outside the switch, so they outlive the case that fills them. name
    // starts as "NA" so that it holds a text from the beginning.
    char last_clear[kText], request[kText], name[kText] = "NA", when[kText];
    switch (list_tag(kp, 1)) {
    case FSDBAGG_TAG_FSDBAGG_PLANE_PLANE: {
        const int p = plane_of_text(own_key(kp));
        if (p >= 0) plane_entry(static_cast<uint32_t>(p), tv, last_clear, request);
        break;
    }
    case FSDBAGG_TAG_ASIC_ERROR: {
        int64_t key = 0;
        // The sign is tested before the key is unpacked, since a negative value would turn into a
        // large rack number.
        if (!as_i64(own_key(kp), &key) || key < 0) break;
        const uint64_t k = static_cast<uint64_t>(key);
        const uint32_t rack = static_cast<uint32_t>(k >> 32), slot = static_cast<uint32_t>(k >> 16 & 0xffff),
                       a = static_cast<uint32_t>(k & 0xffff);
        const fsdb_rack_db *rk = rack <= FSDB_MAX_RACK_NUM ? fsdbagg_rack(rack) : nullptr;
        // The order matters: the slot is checked before the card is read, and the card's validity
        // before its ASIC count is used. A key that fails gets no leaves.
        if (rk == nullptr || slot >= FSDB_MAX_SLOTS || rk->card[slot].valid != 1 || a >= asics_of(rk->card[slot]))
            break;
        const fsdb_card_db &c = rk->card[slot];
        const fsdb_asic_db &asic = c.asic[a];
        const fsdb_asic_id &id = asic.asic_id;
        const uint32_t log = fsdbagg_mgbl_log_slot(rk->rack_type, c.card_type, slot);
        // The rack and the instance come from the ASIC's own id, the slot from the key. If the
        // name cannot be made, the entry is still shown with "NA", as its error bits remain
        // useful.
        if (int rc = fab_mgbl_asict_to_str(id.rack_type != 0 ? 1 : 0, id.rack_num, c.card_type == 26 ? 1 : 0, log,
                                           id.asic_instance, name, sizeof name);
            rc != 0) {
            FSDBAGG_TRACE(FSDBAGG_MGBL_ERR, "dddd", "fab_mgbl_link_to_str %d, %d, %d, returned %x\n", id.rack_num, log,
                          id.asic_instance, rc);
            snprintf(name, sizeof name, "NA");
        }
        const uint32_t m = asic.plane_error_mask;
        fsdbagg_mgbl_time_text(asic.plane_error_time, when, sizeof when);
        // The position in the table is the bit number in the mask, so the order of the tags must
        // not change.
        static constexpr uint32_t kBits[] = {FSDBAGG_TAG_ERROR0, FSDBAGG_TAG_ERROR1, FSDBAGG_TAG_ERROR2,
                                             FSDBAGG_TAG_ERROR3, FSDBAGG_TAG_ERROR4, FSDBAGG_TAG_ERROR5,
                                             FSDBAGG_TAG_ERROR6, FSDBAGG_TAG_ERROR7};
        tv.text(FSDBAGG_TAG_ASIC_ERROR_NAME, name);
        // All eight leaves are sent, set or not. A mask of 5 gives true for bits 0 and 2 and false
        // for the others; higher bits are not shown.
        for (uint32_t bit = 0; bit < 8; bit++) tv.boolean(kBits[bit], (m >> bit & 1u) != 0);
        tv.text(FSDBAGG_TAG_SINCE, when);
        break;
    }
    default:
        break;
    }
}

// ---- ASIC families of the platform ----

const char *const kPortNames[] = {"fia", "s1", "s2", "s3"};

void system_next(vardis_trans_ctx_t *tctx, const vardis_hkeypath_t *kp, int64_t next) {
    // For all three lists the position is a plain index that starts at 0.
    const int64_t i = next < 0 ? 0 : next;
    // The extra byte leaves room for the terminator after a name of full length.
    char name[FABRIC_SFE_ASIC_NAME_LEN + 1] = "";
    switch (list_tag(kp, 0)) {
    case FSDBAGG_TAG_ASIC_FAMILY:
        if (i >= fabric_hal_max_sfe_asic_types()) break;
        // A family without a readable name is listed as "unknown" instead of ending the list, so
        // the ones after it can still be reached.
        if (fabric_hal_get_sfe_asic_type_name(static_cast<uint32_t>(i), name) != 1)
            snprintf(name, sizeof name, "unknown");
        return reply_key(tctx, key_text(name), i + 1);
    case FSDBAGG_TAG_BLOCK: {
        char family[FABRIC_SFE_ASIC_NAME_LEN + 1] = "";
        // Blocks belong to a family, so their number and names are looked up by the family name in
        // the enclosing key. Without that key the list is empty.
        if (!as_text(enclosing_key(kp, FSDBAGG_TAG_ASIC_FAMILY), family, sizeof family) ||
            i >= fabric_hal_sfe_asic_types_max_stats_block(family))
            break;
        if (fabric_hal_get_sfe_asic_types_stats_block_name(family, static_cast<uint32_t>(i), name) != 1)
            snprintf(name, sizeof name, "unknown");
        return reply_key(tctx, key_text(name), i + 1);
    }
    case FSDBAGG_TAG_SYSTEM_PORT:
        // The limit is the number of entries in kPortNames; the two have to be changed together.
        if (i < 4) return reply_key(tctx, key_text(kPortNames[i]), i + 1);
        break;
    default:
        break;
    }
    reply_end(tctx);
}

void system_object(const vardis_hkeypath_t *kp, Leaves &tv) {
    char key[kText] = "";
    // The key is sent back as the name without being looked up in the platform, so the answer does
    // not depend on the lists above.
    if (as_text(own_key(kp), key, sizeof key)) {
        switch (list_tag(kp, 1)) {
        case FSDBAGG_TAG_ASIC_FAMILY:
            tv.text(FSDBAGG_TAG_ASIC_FAMILY_NAME, key).text(FSDBAGG_TAG_DESCRIPTION, "asic.");
            break;
        case FSDBAGG_TAG_BLOCK:
            tv.text(FSDBAGG_TAG_BLOCK_NAME, key).text(FSDBAGG_TAG_DESCRIPTION, "asic block.");
            break;
        case FSDBAGG_TAG_SYSTEM_PORT:
            // In a cluster there is no entry for "s2", and a request for it gets no leaves.
            if (!(cluster() && strcmp(key, "s2") == 0))
                tv.text(FSDBAGG_TAG_PORT_NAME, key).text(FSDBAGG_TAG_DESCRIPTION, "port.");
            break;
        default:
            break;
        }
    }
}

// ---- fabric health ----

bool plane_errors(const fsdb_plane_stats_rec &s) {
    // A count in rx_ce_cells is an error outside a cluster but is disregarded within one. The
    // other counters matter on both.
    return (!cluster() && s.rx_ce_cells != 0) || s.rx_uce_cells != 0 || s.rx_pe_cells != 0 || s.drop_cells1 != 0 ||
           s.drop_cells2 != 0 || s.aux_counter != 0 || s.error_mask == 1;
}

void health_next(vardis_trans_ctx_t *tctx, const vardis_hkeypath_t *kp, int64_t next) {
    // Negative positions start at 0. The summary below tests next itself, since it has to tell the
    // first call from the second.
    const int64_t from = next < 0 ? 0 : next;
    switch (list_tag(kp, 0)) {
    case FSDBAGG_TAG_HEALTH_SUMMARY:
        if (next == -1) return reply_key(tctx, key_i32(0), 0);
        break;
    case FSDBAGG_TAG_HEALTH_RACK:
        // The loop variable stays 64 bits wide and is narrowed after the comparison, so a large
        // position ends the list instead of wrapping to a low rack.
        for (int64_t rack = from; rack <= FSDB_MAX_RACK_NUM; rack++)
            if (chassis(fsdbagg_rack(static_cast<uint32_t>(rack))))
                return reply_key(tctx, key_i32(static_cast<int32_t>(rack)), rack + 1);
        break;
    case FSDBAGG_TAG_HEALTH_PLANE:
        if (from < planes()) return reply_key(tctx, key_i32(static_cast<int32_t>(from)), from + 1);
        break;
    case FSDBAGG_TAG_RACK_PLANE: {
        int32_t rack = -1;
        // The rack comes from the enclosing entry and must have a record. In a cluster, racks up
        // to 239 have no planes listed here, so the list starts being filled from rack 240.
        if (!as_i32(enclosing_key(kp, FSDBAGG_TAG_HEALTH_RACK), &rack) || rack < 0 ||
            rack > static_cast<int32_t>(FSDB_MAX_RACK_NUM) || fsdbagg_rack(static_cast<uint32_t>(rack)) == nullptr ||
            (cluster() && rack <= 239))
            break;
        if (from < planes()) return reply_key(tctx, key_i32(static_cast<int32_t>(from)), from + 1);
        break;
    }
    default:
        break;
    }
    reply_end(tctx);
}

// The fabric cards of a lone line-card chassis, as "0/FC0|" and "-----+" texts.
void lone_chassis_cards(char *cards, char *pattern, size_t len, bool *shown) {
    // All racks are counted first, because the texts are given just when there is one line-card
    // chassis, no fabric-card chassis and no cluster, and rack 0 has a record.
    uint32_t lcc = 0, fcc = 0;
    for (uint32_t rack = 0; rack <= FSDB_MAX_RACK_NUM; rack++) {
        const fsdb_rack_db *rk = fsdbagg_rack(rack);
        if (rk == nullptr) continue;
        lcc += rk->rack_type == FSDB_RACK_KIND_LCC;
        fcc += rk->rack_type == FSDB_RACK_KIND_FCC;
    }
    const fsdb_rack_db *r0 = fsdbagg_rack(0);
    *shown = fabric_hal_is_kolvane_node_scope() && lcc == 1 && fcc == 0 && !cluster() && r0 != nullptr;
    // Both texts are emptied before the early return, so the caller gets valid strings even when
    // nothing is shown; strncat below also needs them to be terminated.
    cards[0] = pattern[0] = '\0';
    if (!*shown) return;
    const char *kind = fabric_hal_is_single_board_system() ? "RP" : "FC";
    for (uint32_t slot = 0; slot < FSDB_MAX_SLOTS; slot++) {
        const fsdb_card_db &c = r0->card[slot];
        if (!c.valid || !fsdbagg_mgbl_is_fabric_card(c.card_type)) continue;
        char one[16];
        // For a one-digit slot the piece is six characters, "0/FC3|", the same width as "-----+",
        // so that the two texts line up.
        snprintf(one, sizeof one, "0/%s%d|", kind, fabric_hal_phy_to_log_fc_slot(static_cast<int32_t>(slot), 0));
        // The limit leaves one byte for the terminator that strncat adds beyond the characters it
        // copies. A list too long for the buffer is cut: 128 bytes hold 21 pieces of six
        // characters.
        strncat(cards, one, len - 1 - strlen(cards));
        strncat(pattern, "-----+", len - 1 - strlen(pattern));
    }
}

// The ASIC counts of the health digest, in reply order, of one tag in the
// router summary (uint32 leaves) and in a rack (int32 leaves).
struct AsicCount {
    // Pairs a leaf with the counter it shows. The pointer to member lets one table drive both the
    // summing in health_summary and the replies in count_leaves.
    uint32_t tag;
    uint32_t fsdbagg_asic_counts::*n;
};
constexpr AsicCount kAsicCounts[] = {
    {FSDBAGG_TAG_SUMMARY_FE_ASICS, &fsdbagg_asic_counts::fe},
    {FSDBAGG_TAG_SUMMARY_FE_ASICS_UP, &fsdbagg_asic_counts::fe_up},
    {FSDBAGG_TAG_SUMMARY_FE_ASICS_NOT_UP, &fsdbagg_asic_counts::fe_down},
    {FSDBAGG_TAG_LC_ASICS, &fsdbagg_asic_counts::lc},
    {FSDBAGG_TAG_LC_ASICS_UP, &fsdbagg_asic_counts::lc_up},
    {FSDBAGG_TAG_LC_ASICS_NOT_UP, &fsdbagg_asic_counts::lc_down},
};
// count_leaves uses the summary's tags for the racks too. Should the numbers ever differ, the
// build fails here instead of racks being answered with wrong leaves.
static_assert(FSDBAGG_TAG_SUMMARY_FE_ASICS == FSDBAGG_TAG_RACK_FE_ASICS &&
              FSDBAGG_TAG_SUMMARY_FE_ASICS_UP == FSDBAGG_TAG_RACK_FE_ASICS_UP &&
              FSDBAGG_TAG_SUMMARY_FE_ASICS_NOT_UP == FSDBAGG_TAG_RACK_FE_ASICS_NOT_UP);

// The members start at 0, so a new object can be counted into straight away.
struct PlaneCounts {
    uint32_t up = 0, down = 0, mcast_down = 0;
};

// Taking the array by reference fixes its length at compile time. A plane in none of the three
// states is not counted, so the three numbers can add up to less than planes().
PlaneCounts count_planes(const uint32_t (&ucast_state)[FSDB_MAX_PLANES]) {
    PlaneCounts n;
    for (uint32_t p = 0; p < planes(); p++) {
        n.up += ucast_state[p] == FSDB_PLANE_STATE_UP;
        n.down += ucast_state[p] == FSDB_PLANE_STATE_DN;
        n.mcast_down += ucast_state[p] == FSDB_PLANE_STATE_SU;
    }
    return n;
}

// The counts the router summary and a rack both show: the ASICs', as the
// one or the other, then the planes'.
void count_leaves(Leaves &tv, const fsdbagg_asic_counts &asics, const PlaneCounts &plane, bool rack) {
    // Both readers get the same tags and values; the flag just selects signed leaves for a rack
    // and unsigned ones for the summary.
    for (const AsicCount &a : kAsicCounts) {
        if (rack) {
            tv.i32(a.tag, static_cast<int32_t>(asics.*a.n));
        } else {
            tv.u32(a.tag, asics.*a.n);
        }
    }
    tv.u32(FSDBAGG_TAG_PLANES_UP, plane.up)
        .u32(FSDBAGG_TAG_PLANES_DOWN, plane.down)
        .u32(FSDBAGG_TAG_PLANES_MCAST_DOWN, plane.mcast_down);
}

// A plane the summary's alarm is raised for: shut, not unicast up, or counting cell errors.
bool alarmed(const fsdb_router_db &r, uint32_t p) {
    // The conditions are not those of plane_errors: rx_ce_cells counts in a cluster as well, while
    // aux_counter and error_mask have no part in the alarm.
    const uint32_t s = r.ucast_plane_state[p];
    const fsdb_plane_stats_rec &st = r.plane_stats[p];
    return r.plane_admin_state[p] == 1 || s == FSDB_PLANE_STATE_DN || s == FSDB_PLANE_STATE_SU || st.rx_ce_cells != 0 ||
           st.rx_uce_cells != 0 || st.rx_pe_cells != 0 || st.drop_cells1 != 0 || st.drop_cells2 != 0;
}

void health_summary(Leaves &tv, char *cards, char *pattern, size_t len) {
    const fsdb_router_db &r = fsdbagg_router_info_db;
    bool shown = false;
    // Both texts are written to buffers of the same length len, which belong to the caller.
    lone_chassis_cards(cards, pattern, len, &shown);
    uint32_t racks = 0, lccs = 0, fccs = 0;
    fsdbagg_asic_counts all = {};
    for (uint32_t rack = 0; rack <= FSDB_MAX_RACK_NUM; rack++) {
        const fsdb_rack_db *rk = fsdbagg_rack(rack);
        if (rk == nullptr) continue;
        // Racks without a record were skipped above. A record that is neither kind of chassis is
        // left out of this number, but its ASICs still enter the totals.
        if (chassis(rk)) racks++;
        lccs += rk->rack_type == FSDB_RACK_KIND_LCC;
        fccs += rk->rack_type == FSDB_RACK_KIND_FCC;
        fsdbagg_asic_counts c;
        fsdbagg_mgbl_count_asics(rk, &c);
        // Adds each counter named in the table, so a counter left out of the table would stay 0 in
        // the totals.
        for (const AsicCount &a : kAsicCounts) all.*a.n += c.*a.n;
    }
    uint32_t shut = 0;
    bool alarm = false;
    for (uint32_t p = 0; p < planes(); p++) {
        shut += r.plane_admin_state[p] == 1;
        // Once one plane has raised the alarm, the rest are not examined for it, though they still
        // count towards the shut planes.
        alarm = alarm || alarmed(r, p);
    }
    // True when all three connections stand; losing one is enough to report false.
    tv.boolean(FSDBAGG_TAG_CONNECTED, r.pm_connected && r.cm_connected && r.nm_connected);
    // Otherwise the two leaves are left out altogether instead of being sent empty.
    if (shown) {
        tv.text(FSDBAGG_TAG_CARDS, cards);
        tv.text(FSDBAGG_TAG_CARD_PATTERN, pattern);
    }
    tv.u32(FSDBAGG_TAG_SUMMARY_RACKS, racks)
        .u32(FSDBAGG_TAG_LINE_CARD_RACKS, lccs)
        .u32(FSDBAGG_TAG_FABRIC_CARD_RACKS, fccs);
    // The summary goes by the router's view of the planes, while health_rack passes the states as
    // the rack itself sees them.
    count_leaves(tv, all, count_planes(r.ucast_plane_state), false);
    tv.u32(FSDBAGG_TAG_PLANES_SHUT, shut).boolean(FSDBAGG_TAG_ALARM, alarm);
}

void health_rack(Leaves &tv, uint32_t rack, const fsdb_rack_db &rk, char *name, size_t len) {
    const fsdb_router_db &r = fsdbagg_router_info_db;
    // Padded to two places: a line-card rack 5 reads " 5" and a fabric-card rack 240 reads "F0".
    snprintf(name, len, rk.rack_type == FSDB_RACK_KIND_FCC ? "%2X" : "%2d", rack);
    const char *type = rk.rack_type == FSDB_RACK_KIND_LCC ? "LCC" : rk.rack_type == FSDB_RACK_KIND_FCC ? "FCC" : "NA";
    tv.text(FSDBAGG_TAG_HEALTH_RACK_NAME, name).text(FSDBAGG_TAG_TYPE, type);
    // The index is the low four bits of the rack number, so rack 0xF3 has index 3. Other racks and
    // other systems have no such leaf.
    if (cluster() && rk.rack_type == FSDB_RACK_KIND_FCC) tv.i32(FSDBAGG_TAG_INDEX, static_cast<int32_t>(rack & 0xf));
    fsdbagg_asic_counts c;
    fsdbagg_mgbl_count_asics(&rk, &c);
    const PlaneCounts plane = count_planes(rk.ucast_plane_state);
    count_leaves(tv, c, plane, true);
    // Read as the platform's FIA cores of a card type; a platform without
    // them shows 0 rather than dividing by zero.
    const uint32_t cores = fabric_hal_max_fia_cores_per_asic(0);
    // True as soon as one plane is down for unicast or for multicast alone. The number of fabric
    // ids is a whole-number division, so a remainder is dropped.
    tv.boolean(FSDBAGG_TAG_PLANE_DOWN, plane.down + plane.mcast_down != 0)
        .i32(FSDBAGG_TAG_FABRIC_IDS, static_cast<int32_t>(cores != 0 ? r.num_fapids / cores : 0));
}

void health_plane(Leaves &tv, uint32_t p) {
    const fsdb_router_db &r = fsdbagg_router_info_db;
    const uint32_t state = r.ucast_plane_state[p];
    tv.text(FSDBAGG_TAG_ADMIN, admin_text(r.plane_admin_state[p]))
        .text(FSDBAGG_TAG_HEALTH_PLANE_UNICAST, ucast_text(state))
        .text(FSDBAGG_TAG_MODE, mode_text(fsdbagg_plane_config[p].mode));
    // On a single node that is not part of a cluster these five leaves are absent, not zero.
    if (!fabric_hal_is_kolvane_node_scope() || cluster()) {
        uint32_t bundles = 0, down = 0;
        plane_bundles(p, &bundles, &down);
        tv.i32(FSDBAGG_TAG_UC_TO_DOWN, static_cast<int32_t>(r.uc_plane_transitions[p].down))
            .i32(FSDBAGG_TAG_UC_UP_TO_MCAST_DOWN, static_cast<int32_t>(r.uc_plane_transitions[p].mcast_down))
            .i32(FSDBAGG_TAG_BUNDLES, static_cast<int32_t>(bundles))
            .i32(FSDBAGG_TAG_BUNDLES_DOWN, static_cast<int32_t>(down))
            .text(FSDBAGG_TAG_PLANE_UPGRADE, upgrade_text(p));
    }
    // Racks that see the plane as the router does, among the rack numbers
    // below the count of racks.
    int32_t same = 0;
    // For a plane that is up the racks are not compared, and the answer is 0.
    if (state != FSDB_PLANE_STATE_UP) {
        for (uint32_t rack = 0; rack < r.num_racks && rack <= FSDB_MAX_RACK_NUM; rack++) {
            const fsdb_rack_db *rk = fsdbagg_rack(rack);
            same += rk != nullptr && rk->ucast_plane_state[p] == state;
        }
    }
    tv.i32(FSDBAGG_TAG_RACKS_SAME, same);
    tv.boolean(FSDBAGG_TAG_HEALTH_PLANE_ERRORS, plane_errors(r.plane_stats[p]));
}

void health_rack_plane(Leaves &tv, const fsdb_rack_db &rk, uint32_t p) {
    // A plane is a logical fabric slot, and which physical slot holds its card depends on the type
    // of the rack.
    const int32_t phy = fabric_hal_log_to_phy_fc_slot(static_cast<int32_t>(p), rk.rack_type);
    uint32_t fe = 0, up = 0;
    // With no valid card in that slot, both counts stay 0 and the entry is still answered with the
    // plane's state. The range test comes first because the conversion result is signed.
    if (phy >= 0 && phy < static_cast<int32_t>(FSDB_MAX_SLOTS) && rk.card[phy].valid) {
        const fsdb_card_db &c = rk.card[phy];
        for (uint32_t a = 0; a < asics_of(c); a++) {
            if (!fe_asic(c.asic[a].asic_id.asic_type)) continue;
            fe++;
            // An ASIC is counted as up just after it was counted in fe, so fe - up below cannot
            // wrap.
            up += c.asic[a].oper_state == FSDB_ASIC_OPER_UP;
        }
    }
    tv.text(FSDBAGG_TAG_RACK_PLANE_UNICAST, ucast_text(rk.ucast_plane_state[p]))
        .i32(FSDBAGG_TAG_PLANE_FE_ASICS, static_cast<int32_t>(fe))
        .i32(FSDBAGG_TAG_PLANE_FE_ASICS_UP, static_cast<int32_t>(up))
        .i32(FSDBAGG_TAG_PLANE_FE_ASICS_NOT_UP, static_cast<int32_t>(fe - up));
}

// A null result means either a bad key or a rack without a record. In the first case the output is
// not written, so callers use it just when the pointer is not null.
const fsdb_rack_db *rack_of_key(const vardis_value_t *k, uint32_t *rack) {
    int32_t n = -1;
    if (!as_i32(k, &n) || n < 0 || n > static_cast<int32_t>(FSDB_MAX_RACK_NUM)) return nullptr;
    *rack = static_cast<uint32_t>(n);
    return fsdbagg_rack(*rack);
}

void health_object(const vardis_hkeypath_t *kp, Leaves &tv) {
    // The summary passes one length for both buffers, so they must keep the same size.
    char a[128], b[128];
    uint32_t rack = 0;
    int32_t p = -1;
    switch (list_tag(kp, 1)) {
    case FSDBAGG_TAG_HEALTH_SUMMARY:
        health_summary(tv, a, b, sizeof a);
        break;
    case FSDBAGG_TAG_HEALTH_RACK:
        if (const fsdb_rack_db *rk = rack_of_key(own_key(kp), &rack)) health_rack(tv, rack, *rk, a, sizeof a);
        break;
    case FSDBAGG_TAG_HEALTH_PLANE:
        if (as_i32(own_key(kp), &p) && p >= 0 && p < static_cast<int32_t>(planes()))
            health_plane(tv, static_cast<uint32_t>(p));
        break;
    case FSDBAGG_TAG_RACK_PLANE:
        // Two keys are needed here: the rack from the enclosing entry and the plane from row 0.
        // Both must be good before any leaf is added.
        if (const fsdb_rack_db *rk = rack_of_key(enclosing_key(kp, FSDBAGG_TAG_HEALTH_RACK), &rack);
            rk != nullptr && as_i32(own_key(kp), &p) && p >= 0 && p < static_cast<int32_t>(planes()))
            health_rack_plane(tv, *rk, static_cast<uint32_t>(p));
        break;
    default:
        break;
    }
}

}  // namespace

void fsdbagg_mgbl_time_text(int64_t seconds, char *buf, size_t len) {
    // A time of 0 stands for an event that has not happened, and is therefore not shown as the
    // epoch.
    if (seconds == 0) {
        snprintf(buf, len, "Never");
        return;
    }
    // The result is in the router's local time zone. A time that cannot be converted, or a text
    // that does not fit in head, gives "NA".
    const time_t t = static_cast<time_t>(seconds);
    struct tm tm;
    char head[48];
    // The records hold whole seconds.
    if (localtime_r(&t, &tm) == nullptr || strftime(head, sizeof head, "%Y %b %e %H:%M:%S", &tm) == 0) {
        snprintf(buf, len, "NA");
        return;
    }
    // The fraction is a constant ".000", which keeps the usual form of a time with milliseconds.
    snprintf(buf, len, "%s.%03ld", head, 0L);
}

void fsdbagg_mgbl_count_asics(const fsdb_rack_db *rk, fsdbagg_asic_counts *out) {
    *out = {};
    // The counts were zeroed before this test, so a null rack yields zeros and callers may pass a
    // structure they have not initialised.
    if (rk == nullptr) return;
    for (const fsdb_card_db &c : rk->card) {
        if (!c.valid) continue;
        for (uint32_t a = 0; a < asics_of(c); a++) {
            const fsdb_asic_db &asic = c.asic[a];
            const bool up = asic.oper_state == FSDB_ASIC_OPER_UP;
            // Every operational state other than up counts as not up, so in each group the up and
            // down numbers add up to the total. ASICs of other types enter neither group.
            if (fe_asic(asic.asic_id.asic_type)) {
                out->fe++;
                (up ? out->fe_up : out->fe_down)++;
            } else if (asic.asic_id.asic_type == 1) {
                out->lc++;
                (up ? out->lc_up : out->lc_down)++;
            }
        }
    }
}

// The entry points below come in pairs, one listing keys and one answering an entry. Keys given by
// the first must be readable by the second, so a change of key type or layout has to be made on
// both sides.
int get_next_bundle(vardis_trans_ctx_t *tctx, vardis_hkeypath_t *kp, int64_t next) {
    return listed(bundle_next, tctx, kp, next);
}
int get_object_bundle(vardis_trans_ctx_t *tctx, vardis_hkeypath_t *kp) { return entry(bundle_object, tctx, kp); }
int get_next_plane(vardis_trans_ctx_t *tctx, vardis_hkeypath_t *kp, int64_t next) {
    return listed(plane_next, tctx, kp, next);
}
int get_object_plane(vardis_trans_ctx_t *tctx, vardis_hkeypath_t *kp) { return entry(plane_object, tctx, kp); }
int get_next_system_info(vardis_trans_ctx_t *tctx, vardis_hkeypath_t *kp, int64_t next) {
    return listed(system_next, tctx, kp, next);
}
int get_object_system_info(vardis_trans_ctx_t *tctx, vardis_hkeypath_t *kp) { return entry(system_object, tctx, kp); }
int get_next_fabric_health_fsdbagg(vardis_trans_ctx_t *tctx, vardis_hkeypath_t *kp, int64_t next) {
    return listed(health_next, tctx, kp, next);
}
int get_object_fabric_health_fsdbagg(vardis_trans_ctx_t *tctx, vardis_hkeypath_t *kp) {
    return entry(health_object, tctx, kp);
}
