// The aggregator's operational data: bundles, planes with their ASIC
// errors, the ASIC families of the platform, and the fabric health digest.
// Every handler reads the router records as they are and changes nothing;
// a listing resumes from the next value the agent hands back.
#define FSDBAGG_TP_BASE 1100
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <vector>

#include "fabric_vardis.h"
#include "fsdbagg_internal.h"
#include "nodeid.h"

namespace {

// ---- lists ----
constexpr uint32_t kBundleSummary = 0x0fe8f7d3, kRackCount = 0x39899425, kBundleRack = 0x187c1cba,
                   kBundles = 0x2f400b84, kBports = 0x3370a00f, kDetail = 0x5bc9a4db, kDetail2 = 0x7ecffa42,
                   kCounters = 0x50f75d6f, kLocation = 0x6cec49f6;
constexpr uint32_t kPlanes = 0x040b9bc6, kAsicErrors = 0x793d2023;
constexpr uint32_t kFamilies = 0x0fbe0a4f, kBlocks = 0x22c5f622, kPortKinds = 0x009e8010;
constexpr uint32_t kHealthSummary = 0x6745c90c, kHealthRacks = 0x0eab81b8, kHealthPlanes = 0x29056fcd,
                   kRackPlanes = 0x4499250b;

constexpr size_t kText = 64;
constexpr uint32_t kPlaneUp = 3, kPlaneDown = 1, kPlaneMcastDown = 2;

// ---- leaves and replies ----

constexpr auto tv_str = fab_mgbl_tv_str;
constexpr auto tv_u32 = fab_mgbl_tv_u32;
constexpr auto tv_i32 = fab_mgbl_tv_i32;
constexpr auto tv_u64 = fab_mgbl_tv_u64;
constexpr auto tv_bool = fab_mgbl_tv_bool;
constexpr auto key_i32 = fab_mgbl_key_i32;
constexpr auto key_i64 = fab_mgbl_key_i64;
constexpr auto key_text = fab_mgbl_key_text;

using Leaves = std::vector<vardis_tag_value_t>;

// One by one: g++ 12 at -O3 misreads the bounds of a range insert here.
template <size_t N>
void append(Leaves &tv, const vardis_tag_value_t (&more)[N]) {
    for (const vardis_tag_value_t &v : more) tv.push_back(v);
}

void reply_end(vardis_trans_ctx_t *tctx) {
    if (vardis_data_reply_next_key(tctx, nullptr, -1, -1) != 0)
        FSDBAGG_TRACE(FSDBAGG_MGBL_ERR, "d", "end of list refused (%d)\n", vardis_errno);
}

void reply_key(vardis_trans_ctx_t *tctx, vardis_value_t key, int64_t next) {
    if (vardis_data_reply_next_key(tctx, &key, 1, next) != 0)
        FSDBAGG_TRACE(FSDBAGG_MGBL_ERR, "d", "key refused (%d)\n", vardis_errno);
}

void reply_leaves(vardis_trans_ctx_t *tctx, const Leaves &tv) {
    const int rc = tv.empty() ? vardis_data_reply_not_found(tctx)
                              : vardis_data_reply_tag_value_array(tctx, tv.data(), static_cast<int>(tv.size()));
    if (rc != 0)
        FSDBAGG_TRACE(FSDBAGG_MGBL_ERR, "dd", "reply of %d leaves refused (%d)\n", static_cast<uint32_t>(tv.size()),
                      vardis_errno);
}

// Every request is answered inside its callback; the result is always 0.
template <class F, class... A>
int answered(F handler, A... args) {
    handler(args...);
    return 0;
}

// ---- key paths ----

uint32_t list_tag(const vardis_hkeypath_t *kp, int row) {
    if (kp == nullptr || row < 0 || row >= kp->len || row >= VARDIS_MAXDEPTH || kp->v[row][0].type != C_XMLTAG)
        return 0;
    return kp->v[row][0].val.xmltag.tag;
}

// The key of the entry of a list: row 0 of a get_object path, or the row
// below the list's tag when it encloses the node asked about.
const vardis_value_t *own_key(const vardis_hkeypath_t *kp) {
    return kp != nullptr && kp->len > 0 ? &kp->v[0][0] : nullptr;
}
const vardis_value_t *enclosing_key(const vardis_hkeypath_t *kp, uint32_t tag) {
    const int at = find_vardis_path_xmltag_index(kp, tag);
    return at >= 1 && at < VARDIS_MAXDEPTH ? &kp->v[at - 1][0] : nullptr;
}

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
    const uint32_t n = fabric_hal_max_num_fcs_per_lcc();
    return n < FSDB_MAX_PLANES ? n : FSDB_MAX_PLANES;
}
bool cluster() { return fabric_hal_is_system_wb_cluster() != 0; }
uint32_t asics_of(const fsdb_card_db &c) { return c.num_asics < FSDB_MAX_ASICS ? c.num_asics : FSDB_MAX_ASICS; }
bool chassis(const fsdb_rack_db *rk) {
    return rk != nullptr && (rk->rack_type == FSDB_RACK_KIND_LCC || rk->rack_type == FSDB_RACK_KIND_FCC);
}
bool fe_asic(uint32_t type) { return type == 2 || type == 3 || type == 4; }
// Bundle ports of a card of a bundle-carrying type, at most the records' 48.
uint32_t bports_of(const fsdb_card_db &c) {
    const uint32_t n = fsdbagg_mgbl_bport_count(c.card_type);
    return n < FSDB_MAX_CXP ? n : FSDB_MAX_CXP;
}

const char *oper_text(uint32_t s) { return s == 1 ? "UP" : s == 2 ? "DN" : "NA"; }
const char *admin_text(uint32_t s) { return s == 0 ? "UP" : s == 1 ? "DN" : "NA"; }
const char *ucast_text(uint32_t s) { return s == 1 ? "DN" : s == 2 ? "MCAST_DN" : s == 3 ? "UP" : "NA"; }
const char *mcast_text(uint32_t s) { return s == 1 ? "DN" : s == 2 ? "PU" : s == 3 ? "UP" : "NA"; }
const char *mode_text(uint32_t m) {
    static const char *const kText[] = {"NA", "SC", "B2B", "MC", "FOLD"};
    return m < 5 ? kText[m] : "NA";
}
const char *reason_text(uint32_t r) { return r == 1 ? "Restart" : r == 2 ? "Operator Cleared" : "NA"; }
const char *status_text(uint32_t s) { return s == 0 ? "Unknown" : s == 1 ? "Ok" : s == 2 ? "Error" : "NA"; }

// ---- bundle ports ----

constexpr int64_t bport_key(uint32_t rack, uint32_t slot, uint32_t port) {
    return static_cast<int64_t>(uint64_t{rack} << 32 | uint64_t{slot} << 16 | port);
}

struct Bport {
    uint32_t rack, slot, port;
    fsdb_rack_db *rk;
    fsdb_card_db *card;
    fsdb_cxp_db *cxp;
};

// The bundle port of a key, when the rack, card and port are in the records.
bool bport_of_key(int64_t key, Bport *out) {
    const uint64_t k = static_cast<uint64_t>(key);
    const uint32_t rack = static_cast<uint32_t>(k >> 32), slot = static_cast<uint32_t>(k >> 16 & 0xffff),
                   port = static_cast<uint32_t>(k & 0xffff);
    fsdb_rack_db *rk = nullptr;
    fsdb_card_db *c = nullptr;
    if (key < 0 || rack > FSDB_MAX_RACK_NUM || slot >= FSDB_MAX_SLOTS ||
        fsdb_is_this_slot_valid(rack, slot, &rk, &c) != 0)
        return false;
    if (port >= bports_of(*c)) return false;
    *out = {rack, slot, port, rk, c, &c->cxp[port]};
    return true;
}

void bport_text(uint32_t rack, uint32_t slot, uint32_t port, char *buf, size_t len) {
    const fsdb_rack_db *rk = fsdbagg_rack(rack);
    const uint32_t rack_type = rk != nullptr ? rk->rack_type : (rack >= FSDB_FIRST_FCC_RACK ? 1 : 0);
    const uint32_t card_type = rk != nullptr && slot < FSDB_MAX_SLOTS ? rk->card[slot].card_type : 0;
    const uint32_t log = fsdbagg_mgbl_log_slot(rack_type, card_type, slot);
    if (fab_mgbl_bport_to_str(rack_type, rack, log, port, buf, static_cast<uint32_t>(len)) != 0) buf[0] = '\0';
}

void far_text(const fsdb_cxp_db *far, char *buf, size_t len) {
    bport_text(far->rack_num, far->slot_num, far->bport_id, buf, len);
    if (buf[0] == '\0') snprintf(buf, len, "NA");
}

// The first bundle port at or after from whose role matches, over racks
// rack_lo..rack_hi; with any_card the card's type is not checked.
enum class Role { kPrimary, kAny };
bool next_bport(int64_t from, uint32_t rack_lo, uint32_t rack_hi, Role role, bool any_card, int64_t *key) {
    const uint64_t f = from < 0 ? 0 : static_cast<uint64_t>(from);
    uint32_t r0 = static_cast<uint32_t>(f >> 32), s0 = static_cast<uint32_t>(f >> 16 & 0xffff),
             p0 = static_cast<uint32_t>(f & 0xffff);
    if (r0 < rack_lo) {
        r0 = rack_lo;
        s0 = p0 = 0;
    }
    for (uint32_t rack = r0; rack <= rack_hi && rack <= FSDB_MAX_RACK_NUM; rack++) {
        const fsdb_rack_db *rk = fsdbagg_rack(rack);
        if (rk == nullptr) continue;
        for (uint32_t slot = rack == r0 ? s0 : 0; slot < FSDB_MAX_SLOTS; slot++) {
            const fsdb_card_db &c = rk->card[slot];
            // Only bundle-carrying types have ports to count.
            if (!c.valid || (!any_card && bports_of(c) == 0)) continue;
            for (uint32_t port = rack == r0 && slot == s0 ? p0 : 0; port < bports_of(c); port++) {
                const uint32_t r = c.cxp[port].bport_role;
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
    const fsdb_rack_db *r = fsdbagg_rack(rack);
    if (cluster() && rk == FAB_MGBL_RACK_KIND_LCC && r != nullptr && r->card[0].card_type == 26)
        return static_cast<uint32_t>(fabric_hal_log_to_phy_lc_slot(static_cast<int32_t>(log)));
    return fsdbagg_mgbl_phy_slot(rk, sk, log);
}

// The single bundle port a location text names, when it has the role.
bool filtered_bport(const char *loc, Role role, int64_t *key) {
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
    for (uint32_t rack = 0; rack <= FSDB_MAX_RACK_NUM; rack++) n += chassis(fsdbagg_rack(rack));
    return n;
}

void bundle_next(vardis_trans_ctx_t *tctx, const vardis_hkeypath_t *kp, int64_t next) {
    char loc[kText] = "";
    const bool filtered = as_text(enclosing_key(kp, kLocation), loc, sizeof loc);
    int64_t key = 0;
    switch (list_tag(kp, 0)) {
    case kBundleSummary:
        if (next == -1) return reply_key(tctx, key_i32(1), 0);
        break;
    case kRackCount:
        if (next == -1) return reply_key(tctx, key_i32(0), 0);
        break;
    case kLocation:
        if (next == -1) return reply_key(tctx, key_text(cluster() ? "all" : "0/FC0/1"), 0);
        break;
    case kBundleRack:
        if (filtered) {
            uint8_t r = 0;
            if (next == -1 && fab_mgbl_str_to_bport(loc, &r, nullptr, nullptr, nullptr, nullptr) == 0 &&
                chassis(fsdbagg_rack(r)))
                return reply_key(tctx, key_i32(r), 0);
            break;
        }
        for (uint32_t rack = next < 0 ? 0 : static_cast<uint32_t>(next); rack <= FSDB_MAX_RACK_NUM; rack++)
            if (chassis(fsdbagg_rack(rack))) return reply_key(tctx, key_i32(static_cast<int32_t>(rack)), rack + 1);
        break;
    case kBundles:
    case kBports: {
        const Role role = list_tag(kp, 0) == kBundles ? Role::kPrimary : Role::kAny;
        if (filtered) {
            if (next == -1 && filtered_bport(loc, role, &key)) return reply_key(tctx, key_i64(key), 0);
            break;
        }
        if (next_bport(next, 0, FSDB_MAX_RACK_NUM, role, false, &key)) return reply_key(tctx, key_i64(key), key + 1);
        break;
    }
    case kDetail:
    case kDetail2: {
        uint32_t lo = 0, hi = FSDB_MAX_RACK_NUM;
        int64_t from = next;
        if (filtered && strcmp(loc, "all") != 0) {
            uint8_t index = 0, slot = 0, rk = 0, sk = 0;
            nodeid_t rack = 0;
            if (fab_mgbl_str_to_rack_slot(loc, &index, &slot, &rk, &sk) != 0 ||
                nodeid_rack_create(rk == FAB_MGBL_RACK_KIND_FCC ? 1 : 0, index, &rack) != 0 ||
                rack > FSDB_MAX_RACK_NUM || slot >= FSDB_MAX_SLOTS)
                break;
            const fsdb_rack_db *r = fsdbagg_rack(rack);
            if (r == nullptr || (r->card[slot].card_type != 26 && r->card[slot].card_type != 27)) break;
            lo = hi = rack;
            if (from < bport_key(rack, slot, 0)) from = bport_key(rack, slot, 0);
        }
        if (next_bport(from, lo, hi, Role::kAny, true, &key)) return reply_key(tctx, key_i64(key), key + 1);
        break;
    }
    case kCounters: {
        int32_t rack = -1;
        if (!as_i32(enclosing_key(kp, kBundleRack), &rack) || rack < 0 ||
            rack > static_cast<int32_t>(FSDB_MAX_RACK_NUM) || fsdbagg_rack(static_cast<uint32_t>(rack)) == nullptr)
            break;
        if (filtered) {
            if (next == -1 && filtered_bport(loc, Role::kAny, &key)) return reply_key(tctx, key_i64(key), 0);
            break;
        }
        const uint32_t r = static_cast<uint32_t>(rack);
        if (next_bport(next < bport_key(r, 0, 0) ? bport_key(r, 0, 0) : next, r, r, Role::kAny, false, &key))
            return reply_key(tctx, key_i64(key), key + 1);
        break;
    }
    default:
        break;
    }
    reply_end(tctx);
}

void bundle_object(vardis_trans_ctx_t *tctx, const vardis_hkeypath_t *kp) {
    Leaves tv;
    char text[kText] = "", far[kText] = "", actual[kText] = "", name[kText] = "";
    int64_t key = 0;
    Bport b{};
    const uint32_t list = list_tag(kp, 1);
    const bool port_list =
        list == kBundles || list == kBports || list == kDetail || list == kDetail2 || list == kCounters;
    if (port_list && (!as_i64(own_key(kp), &key) || !bport_of_key(key, &b))) return reply_leaves(tctx, tv);
    if (port_list) bport_text(b.rack, b.slot, b.port, name, sizeof name);
    const char *this_end = name[0] != '\0' ? name : "NA";
    switch (list) {
    case kBundleSummary: {
        uint32_t bundles = 0, down = 0, bports = 0, all_down = 0;
        fsdbagg_get_bundle_summary(&bundles, &down, nullptr, &bports, &all_down, nullptr);
        tv = {tv_u32(0x73b3690c, bundles), tv_u32(0x19d46578, down),     tv_u32(0x0bf66417, 0),
              tv_u32(0x4aba0e89, bports),  tv_u32(0x1e447d12, all_down), tv_u32(0x19522e1d, 0)};
        break;
    }
    case kRackCount:
        tv = {tv_u32(0x7cbe35d6, chassis_count())};
        break;
    case kBundleRack: {
        int32_t rack = -1;
        if (!as_i32(own_key(kp), &rack)) break;
        const fsdb_rack_db *rk = rack >= 0 && rack <= static_cast<int32_t>(FSDB_MAX_RACK_NUM)
                                     ? fsdbagg_rack(static_cast<uint32_t>(rack))
                                     : nullptr;
        if (rk == nullptr)
            snprintf(text, sizeof text, "NA");
        else
            snprintf(text, sizeof text, rk->rack_type == FSDB_RACK_KIND_FCC ? "%X" : "%d", rack);
        tv = {tv_str(0x5459a6f4, text)};
        break;
    }
    case kBundles: {
        fsdb_cxp_db *remote = nullptr;
        if (fsdbagg_get_remote_bport(b.cxp, &remote) == 0 && remote != nullptr)
            far_text(remote, far, sizeof far);
        else
            snprintf(far, sizeof far, "NA");
        tv = {tv_str(0x6b9521be, this_end),
              tv_str(0x2d059e8a, oper_text(b.cxp->oper_state)),
              tv_u32(0x3497208f, b.cxp->plane_id),
              tv_u32(0x45a58c13, b.cxp->num_links),
              tv_u32(0x0b29381b, b.cxp->down_links),
              tv_str(0x34bc5c1d, name),
              tv_str(0x29e9b8cc, far)};
        break;
    }
    case kBports:
        tv = {tv_str(0x7f8760ce, this_end), tv_str(0x5a971016, admin_text(b.cxp->admin_state)),
              tv_str(0x2d059e8a, oper_text(b.cxp->oper_state)), tv_str(0x16843c93, " ")};
        break;
    case kDetail:
    case kDetail2: {
        fsdb_cxp_db *remote = nullptr;
        if (fsdbagg_get_remote_bport(b.cxp, &remote) == 0 && remote != nullptr)
            far_text(remote, far, sizeof far);
        else
            snprintf(far, sizeof far, "NA");
        const bool up = b.cxp->oper_state == 1;
        const char *mismatch = b.cxp->mismatch == 1 ? "Yes" : up ? "No" : "NA";
        fsdb_cxp_db *peer = nullptr;
        if (b.cxp->mismatch == 1 && fsdbagg_get_actual_peer_bport(b.cxp, &peer) == 0 && peer != nullptr)
            far_text(peer, actual, sizeof actual);
        else if (b.cxp->mismatch != 1 && up)
            snprintf(actual, sizeof actual, "%s", far);
        else
            snprintf(actual, sizeof actual, "NA");
        tv = {tv_str(0x7f8760ce, this_end), tv_str(0x795e4a6f, far), tv_str(0x2c1655c4, mismatch),
              tv_str(0x2d185307, actual), tv_str(0x2d059e8a, oper_text(b.cxp->oper_state))};
        break;
    }
    case kCounters: {
        const fsdb_bport_stats &s = b.card->bport_stats[b.port];
        fsdbagg_mgbl_time_text(s.last_clear, text, sizeof text);
        tv = {tv_str(0x7f8760ce, this_end),        tv_u64(0x3e4c9a87, s.rx_data_cells),
              tv_u64(0x4ae6a7f9, s.tx_data_cells), tv_bool(0x64417815, s.rx_ce_cells > UINT32_MAX),
              tv_u64(0x702e93d4, s.rx_ce_cells),   tv_bool(0x522f3294, s.rx_uce_cells > UINT32_MAX),
              tv_u64(0x59cbcef1, s.rx_uce_cells),  tv_bool(0x035a997b, s.rx_pe_cells > UINT32_MAX),
              tv_u64(0x5842adf7, s.rx_pe_cells),   tv_str(0x455d6a81, text)};
        break;
    }
    case kLocation:
        if (as_text(own_key(kp), text, sizeof text)) tv = {tv_str(0x3b59bbf5, text)};
        break;
    default:
        break;
    }
    reply_leaves(tctx, tv);
}

// ---- planes ----

// The plane of a get_object's text key, read with "%d": a text that is not
// a number reads as plane 1. -1 when it is not a plane of the platform.
int plane_of_text(const vardis_value_t *k) {
    char text[16] = "";
    int plane = -1;
    if (!as_text(k, text, sizeof text)) return -1;
    if (sscanf(text, "%d", &plane) != 1) plane = 1;
    return plane >= 0 && plane < static_cast<int>(planes()) ? plane : -1;
}

uint32_t card_plane(const fsdb_rack_db &rk, uint32_t slot) {
    return static_cast<uint32_t>(
        fabric_hal_phy_to_log_fc_slot(static_cast<int32_t>(slot), rk.rack_type == FSDB_RACK_KIND_FCC ? 1 : 0));
}

bool next_error_asic(int plane, int64_t from, int64_t *key) {
    const uint64_t f = from < 0 ? 0 : static_cast<uint64_t>(from);
    const uint32_t r0 = static_cast<uint32_t>(f >> 32), s0 = static_cast<uint32_t>(f >> 16 & 0xffff),
                   a0 = static_cast<uint32_t>(f & 0xffff);
    for (uint32_t rack = r0; rack <= FSDB_MAX_RACK_NUM; rack++) {
        const fsdb_rack_db *rk = fsdbagg_rack(rack);
        if (rk == nullptr) continue;
        for (uint32_t slot = rack == r0 ? s0 : 0; slot < FSDB_MAX_SLOTS; slot++) {
            const fsdb_card_db &c = rk->card[slot];
            if (c.valid != 1 || !fsdbagg_mgbl_is_fabric_card(c.card_type) ||
                card_plane(*rk, slot) != static_cast<uint32_t>(plane))
                continue;
            for (uint32_t a = rack == r0 && slot == s0 ? a0 : 0; a < asics_of(c); a++) {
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
    case kPlanes: {
        const int64_t p = next < 0 ? 0 : next;
        if (p >= planes()) break;
        snprintf(text, sizeof text, "%d", static_cast<int>(p));
        return reply_key(tctx, key_text(text), p + 1);
    }
    case kAsicErrors: {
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

void plane_entry(uint32_t p, Leaves &tv, char *progress, char *last_clear, char *request) {
    const fsdb_router_db &r = fsdbagg_router_info_db;
    const fsdb_plane_stats_rec &s = r.plane_stats[p];
    uint32_t bundles = 0, down = 0;
    if (r.ha_role == FSDB_HA_ROLE_ACTIVE) fsdbagg_get_plane_bundle_info(p, &bundles, &down);
    if (r.ppu_in_progress)
        snprintf(progress, kText, "%d%%", fsdbagg_ppu_plane_state_get(p));
    else
        snprintf(progress, kText, "NA");
    fsdbagg_mgbl_time_text(s.last_clear_time, last_clear, kText);
    fsdbagg_mgbl_time_text(s.clear_request_time, request, kText);
    tv = {tv_str(0x5a971016, admin_text(r.plane_admin_state[p])),
          tv_str(0x71150df1, ucast_text(r.ucast_plane_state[p])),
          tv_str(0x5863d8f3, mcast_text(r.mcast_plane_state[p])),
          tv_str(0x063ffe13, mode_text(fsdbagg_plane_config[p].mode)),
          tv_i32(0x55616705, static_cast<int32_t>(r.uc_plane_transitions[p].up)),
          tv_i32(0x4bdf5e95, static_cast<int32_t>(r.uc_plane_transitions[p].mcast_down)),
          tv_i32(0x3cbfcc71, static_cast<int32_t>(r.uc_plane_transitions[p].down)),
          tv_i32(0x419855c3, static_cast<int32_t>(r.mc_plane_transitions[p].up)),
          tv_i32(0x46ebca69, static_cast<int32_t>(r.mc_plane_transitions[p].partial_up)),
          tv_i32(0x3dd57317, static_cast<int32_t>(r.mc_plane_transitions[p].down)),
          tv_str(0x31b52846, progress),
          tv_i32(0x73b3690c, static_cast<int32_t>(bundles)),
          tv_i32(0x19d46578, static_cast<int32_t>(down)),
          tv_u64(0x3e4c9a87, s.rx_data_cells),
          tv_u64(0x4ae6a7f9, s.tx_data_cells),
          tv_bool(0x64417815, s.rx_ce_cells > UINT32_MAX),
          tv_u64(0x702e93d4, s.rx_ce_cells),
          tv_bool(0x522f3294, s.rx_uce_cells > UINT32_MAX),
          tv_u64(0x59cbcef1, s.rx_uce_cells),
          tv_bool(0x035a997b, s.rx_pe_cells > UINT32_MAX),
          tv_u64(0x5842adf7, s.rx_pe_cells),
          tv_u32(0x06374a38, s.drop_cells1),
          tv_u32(0x089ce967, s.drop_cells2),
          tv_u64(0x427bfb12, s.aux_counter),
          tv_bool(0x0f437b2a, s.error_mask != 0),
          tv_str(0x455d6a81, last_clear),
          tv_str(0x700ba8cc, reason_text(s.clear_reason)),
          tv_str(0x4d756412, request),
          tv_str(0x601e014c, status_text(s.clear_status))};
}

void plane_object(vardis_trans_ctx_t *tctx, const vardis_hkeypath_t *kp) {
    Leaves tv;
    char progress[kText], last_clear[kText], request[kText], name[kText] = "NA", when[kText];
    switch (list_tag(kp, 1)) {
    case kPlanes: {
        const int p = plane_of_text(own_key(kp));
        if (p >= 0) plane_entry(static_cast<uint32_t>(p), tv, progress, last_clear, request);
        break;
    }
    case kAsicErrors: {
        int64_t key = 0;
        if (!as_i64(own_key(kp), &key) || key < 0) break;
        const uint64_t k = static_cast<uint64_t>(key);
        const uint32_t rack = static_cast<uint32_t>(k >> 32), slot = static_cast<uint32_t>(k >> 16 & 0xffff),
                       a = static_cast<uint32_t>(k & 0xffff);
        const fsdb_rack_db *rk = rack <= FSDB_MAX_RACK_NUM ? fsdbagg_rack(rack) : nullptr;
        if (rk == nullptr || slot >= FSDB_MAX_SLOTS || rk->card[slot].valid != 1 || a >= asics_of(rk->card[slot]))
            break;
        const fsdb_card_db &c = rk->card[slot];
        const fsdb_asic_db &asic = c.asic[a];
        const fsdb_asic_id &id = asic.asic_id;
        const uint32_t log = fsdbagg_mgbl_log_slot(rk->rack_type, c.card_type, slot);
        if (int rc = fab_mgbl_asict_to_str(id.rack_type != 0 ? 1 : 0, id.rack_num, c.card_type == 26 ? 1 : 0, log,
                                           id.asic_instance, name, sizeof name);
            rc != 0) {
            FSDBAGG_TRACE(FSDBAGG_MGBL_ERR, "dddd", "fab_mgbl_link_to_str %d, %d, %d, returned %x\n", id.rack_num, log,
                          id.asic_instance, rc);
            snprintf(name, sizeof name, "NA");
        }
        const uint32_t m = asic.plane_error_mask;
        fsdbagg_mgbl_time_text(asic.plane_error_time, when, sizeof when);
        static constexpr uint32_t kBits[] = {0x00302a53, 0x6daf844e, 0x2025f91a, 0x6c161d9e,
                                             0x0ff30660, 0x27103175, 0x495cf147, 0x6d680388};
        tv.push_back(tv_str(0x36e491d7, name));
        for (uint32_t bit = 0; bit < 8; bit++) tv.push_back(tv_bool(kBits[bit], (m >> bit & 1u) != 0));
        tv.push_back(tv_str(0x2788bd87, when));
        break;
    }
    default:
        break;
    }
    reply_leaves(tctx, tv);
}

// ---- ASIC families of the platform ----

const char *const kPortNames[] = {"fia", "s1", "s2", "s3"};

void system_next(vardis_trans_ctx_t *tctx, const vardis_hkeypath_t *kp, int64_t next) {
    const int64_t i = next < 0 ? 0 : next;
    char name[FABRIC_SFE_ASIC_NAME_LEN + 1] = "";
    switch (list_tag(kp, 0)) {
    case kFamilies:
        if (i >= fabric_hal_max_sfe_asic_types()) break;
        if (fabric_hal_get_sfe_asic_type_name(static_cast<uint32_t>(i), name) != 1)
            snprintf(name, sizeof name, "unknown");
        return reply_key(tctx, key_text(name), i + 1);
    case kBlocks: {
        char family[FABRIC_SFE_ASIC_NAME_LEN + 1] = "";
        if (!as_text(enclosing_key(kp, kFamilies), family, sizeof family) ||
            i >= fabric_hal_sfe_asic_types_max_stats_block(family))
            break;
        if (fabric_hal_get_sfe_asic_types_stats_block_name(family, static_cast<uint32_t>(i), name) != 1)
            snprintf(name, sizeof name, "unknown");
        return reply_key(tctx, key_text(name), i + 1);
    }
    case kPortKinds:
        if (i < 4) return reply_key(tctx, key_text(kPortNames[i]), i + 1);
        break;
    default:
        break;
    }
    reply_end(tctx);
}

void system_object(vardis_trans_ctx_t *tctx, const vardis_hkeypath_t *kp) {
    Leaves tv;
    char key[kText] = "";
    if (as_text(own_key(kp), key, sizeof key)) {
        switch (list_tag(kp, 1)) {
        case kFamilies:
            tv = {tv_str(0x001d5cb3, key), tv_str(0x0c12ceb4, "asic.")};
            break;
        case kBlocks:
            tv = {tv_str(0x0eab2ba1, key), tv_str(0x0c12ceb4, "asic block.")};
            break;
        case kPortKinds:
            if (!(cluster() && strcmp(key, "s2") == 0)) tv = {tv_str(0x4640fd03, key), tv_str(0x0c12ceb4, "port.")};
            break;
        default:
            break;
        }
    }
    reply_leaves(tctx, tv);
}

// ---- fabric health ----

bool plane_errors(const fsdb_plane_stats_rec &s) {
    return (!cluster() && s.rx_ce_cells != 0) || s.rx_uce_cells != 0 || s.rx_pe_cells != 0 || s.drop_cells1 != 0 ||
           s.drop_cells2 != 0 || s.aux_counter != 0 || s.error_mask == 1;
}

void health_next(vardis_trans_ctx_t *tctx, const vardis_hkeypath_t *kp, int64_t next) {
    const int64_t from = next < 0 ? 0 : next;
    switch (list_tag(kp, 0)) {
    case kHealthSummary:
        if (next == -1) return reply_key(tctx, key_i32(0), 0);
        break;
    case kHealthRacks:
        for (int64_t rack = from; rack <= FSDB_MAX_RACK_NUM; rack++)
            if (chassis(fsdbagg_rack(static_cast<uint32_t>(rack))))
                return reply_key(tctx, key_i32(static_cast<int32_t>(rack)), rack + 1);
        break;
    case kHealthPlanes:
        if (from < planes()) return reply_key(tctx, key_i32(static_cast<int32_t>(from)), from + 1);
        break;
    case kRackPlanes: {
        int32_t rack = -1;
        if (!as_i32(enclosing_key(kp, kHealthRacks), &rack) || rack < 0 ||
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
    uint32_t lcc = 0, fcc = 0;
    for (uint32_t rack = 0; rack <= FSDB_MAX_RACK_NUM; rack++) {
        const fsdb_rack_db *rk = fsdbagg_rack(rack);
        if (rk == nullptr) continue;
        lcc += rk->rack_type == FSDB_RACK_KIND_LCC;
        fcc += rk->rack_type == FSDB_RACK_KIND_FCC;
    }
    const fsdb_rack_db *r0 = fsdbagg_rack(0);
    *shown = fabric_hal_is_kolvane_node_scope() && lcc == 1 && fcc == 0 && !cluster() && r0 != nullptr;
    cards[0] = pattern[0] = '\0';
    if (!*shown) return;
    const char *kind = fabric_hal_is_single_board_system() ? "RP" : "FC";
    for (uint32_t slot = 0; slot < FSDB_MAX_SLOTS; slot++) {
        const fsdb_card_db &c = r0->card[slot];
        if (!c.valid || !fsdbagg_mgbl_is_fabric_card(c.card_type)) continue;
        char one[16];
        snprintf(one, sizeof one, "0/%s%d|", kind, fabric_hal_phy_to_log_fc_slot(static_cast<int32_t>(slot), 0));
        strncat(cards, one, len - 1 - strlen(cards));
        strncat(pattern, "-----+", len - 1 - strlen(pattern));
    }
}

void health_summary(Leaves &tv, char *cards, char *pattern, size_t len) {
    const fsdb_router_db &r = fsdbagg_router_info_db;
    bool shown = false;
    lone_chassis_cards(cards, pattern, len, &shown);
    uint32_t racks = 0, lccs = 0, fccs = 0;
    fsdbagg_asic_counts all = {};
    for (uint32_t rack = 0; rack <= FSDB_MAX_RACK_NUM; rack++) {
        const fsdb_rack_db *rk = fsdbagg_rack(rack);
        if (rk == nullptr) continue;
        if (chassis(rk)) racks++;
        lccs += rk->rack_type == FSDB_RACK_KIND_LCC;
        fccs += rk->rack_type == FSDB_RACK_KIND_FCC;
        fsdbagg_asic_counts c;
        fsdbagg_mgbl_count_asics(rk, &c);
        all.fe += c.fe, all.fe_up += c.fe_up, all.fe_down += c.fe_down;
        all.lc += c.lc, all.lc_up += c.lc_up, all.lc_down += c.lc_down;
    }
    uint32_t up = 0, down = 0, mcast_down = 0, shut = 0;
    bool alarm = false;
    for (uint32_t p = 0; p < planes(); p++) {
        const uint32_t s = r.ucast_plane_state[p];
        up += s == kPlaneUp;
        down += s == kPlaneDown;
        mcast_down += s == kPlaneMcastDown;
        shut += r.plane_admin_state[p] == 1;
        const fsdb_plane_stats_rec &st = r.plane_stats[p];
        if (r.plane_admin_state[p] == 1 || s == kPlaneDown || s == kPlaneMcastDown || st.rx_ce_cells != 0 ||
            st.rx_uce_cells != 0 || st.rx_pe_cells != 0 || st.drop_cells1 != 0 || st.drop_cells2 != 0)
            alarm = true;
    }
    tv.push_back(tv_bool(0x4c6f8527, r.pm_connected && r.cm_connected && r.nm_connected));
    if (shown) {
        tv.push_back(tv_str(0x2ae27a0e, cards));
        tv.push_back(tv_str(0x7585e16c, pattern));
    }
    const vardis_tag_value_t rest[] = {
        tv_u32(0x59ad5c8b, racks),  tv_u32(0x64400ce7, lccs),      tv_u32(0x3d96be3a, fccs),
        tv_u32(0x60fbbd09, all.fe), tv_u32(0x096da029, all.fe_up), tv_u32(0x3402fc55, all.fe_down),
        tv_u32(0x4ebfbcfe, all.lc), tv_u32(0x573939c7, all.lc_up), tv_u32(0x0fd9482b, all.lc_down),
        tv_u32(0x1bc3096f, up),     tv_u32(0x2d6577bd, down),      tv_u32(0x042434a9, mcast_down),
        tv_u32(0x14ee1f29, shut),   tv_bool(0x2cb0add1, alarm)};
    append(tv, rest);
}

void health_rack(Leaves &tv, uint32_t rack, const fsdb_rack_db &rk, char *name, size_t len) {
    const fsdb_router_db &r = fsdbagg_router_info_db;
    snprintf(name, len, rk.rack_type == FSDB_RACK_KIND_FCC ? "%2X" : "%2d", rack);
    const char *type = rk.rack_type == FSDB_RACK_KIND_LCC ? "LCC" : rk.rack_type == FSDB_RACK_KIND_FCC ? "FCC" : "NA";
    tv = {tv_str(0x401e07bb, name), tv_str(0x12120772, type)};
    if (cluster() && rk.rack_type == FSDB_RACK_KIND_FCC)
        tv.push_back(tv_i32(0x7ff252fe, static_cast<int32_t>(rack & 0xf)));
    fsdbagg_asic_counts c;
    fsdbagg_mgbl_count_asics(&rk, &c);
    uint32_t up = 0, down = 0, mcast_down = 0;
    for (uint32_t p = 0; p < planes(); p++) {
        up += rk.ucast_plane_state[p] == kPlaneUp;
        down += rk.ucast_plane_state[p] == kPlaneDown;
        mcast_down += rk.ucast_plane_state[p] == kPlaneMcastDown;
    }
    // Read as the platform's FIA cores of a card type; a platform without
    // them shows 0 rather than dividing by zero.
    const uint32_t cores = fabric_hal_max_fia_cores_per_asic(0);
    const vardis_tag_value_t rest[] = {tv_i32(0x60fbbd09, static_cast<int32_t>(c.fe)),
                                       tv_i32(0x096da029, static_cast<int32_t>(c.fe_up)),
                                       tv_i32(0x3402fc55, static_cast<int32_t>(c.fe_down)),
                                       tv_i32(0x4ebfbcfe, static_cast<int32_t>(c.lc)),
                                       tv_i32(0x573939c7, static_cast<int32_t>(c.lc_up)),
                                       tv_i32(0x0fd9482b, static_cast<int32_t>(c.lc_down)),
                                       tv_u32(0x1bc3096f, up),
                                       tv_u32(0x2d6577bd, down),
                                       tv_u32(0x042434a9, mcast_down),
                                       tv_bool(0x0660465b, down + mcast_down != 0),
                                       tv_i32(0x12da77c3, static_cast<int32_t>(cores != 0 ? r.num_fapids / cores : 0))};
    append(tv, rest);
}

void health_plane(Leaves &tv, uint32_t p, char *progress) {
    const fsdb_router_db &r = fsdbagg_router_info_db;
    const uint32_t state = r.ucast_plane_state[p];
    tv = {tv_str(0x5a971016, admin_text(r.plane_admin_state[p])), tv_str(0x02bd07f5, ucast_text(state)),
          tv_str(0x063ffe13, mode_text(fsdbagg_plane_config[p].mode))};
    if (!fabric_hal_is_kolvane_node_scope() || cluster()) {
        uint32_t bundles = 0, down = 0;
        if (r.ha_role == FSDB_HA_ROLE_ACTIVE) fsdbagg_get_plane_bundle_info(p, &bundles, &down);
        if (r.ppu_in_progress)
            snprintf(progress, kText, "%d%%", fsdbagg_ppu_plane_state_get(p));
        else
            snprintf(progress, kText, "NA");
        const vardis_tag_value_t group[] = {
            tv_i32(0x3cbfcc71, static_cast<int32_t>(r.uc_plane_transitions[p].down)),
            tv_i32(0x4bdf5e95, static_cast<int32_t>(r.uc_plane_transitions[p].mcast_down)),
            tv_i32(0x73b3690c, static_cast<int32_t>(bundles)), tv_i32(0x19d46578, static_cast<int32_t>(down)),
            tv_str(0x31b52846, progress)};
        append(tv, group);
    }
    // Racks that see the plane as the router does, among the rack numbers
    // below the count of racks.
    int32_t same = 0;
    if (state != kPlaneUp) {
        for (uint32_t rack = 0; rack < r.num_racks && rack <= FSDB_MAX_RACK_NUM; rack++) {
            const fsdb_rack_db *rk = fsdbagg_rack(rack);
            same += rk != nullptr && rk->ucast_plane_state[p] == state;
        }
    }
    tv.push_back(tv_i32(0x537b6dba, same));
    tv.push_back(tv_bool(0x55fbc954, plane_errors(r.plane_stats[p])));
}

void health_rack_plane(Leaves &tv, const fsdb_rack_db &rk, uint32_t p) {
    const int32_t phy = fabric_hal_log_to_phy_fc_slot(static_cast<int32_t>(p), rk.rack_type);
    uint32_t fe = 0, up = 0;
    if (phy >= 0 && phy < static_cast<int32_t>(FSDB_MAX_SLOTS) && rk.card[phy].valid) {
        const fsdb_card_db &c = rk.card[phy];
        for (uint32_t a = 0; a < asics_of(c); a++) {
            if (!fe_asic(c.asic[a].asic_id.asic_type)) continue;
            fe++;
            up += c.asic[a].oper_state == 1;
        }
    }
    tv = {tv_str(0x02bd07f5, ucast_text(rk.ucast_plane_state[p])), tv_i32(0x7404f7b7, static_cast<int32_t>(fe)),
          tv_i32(0x48df1504, static_cast<int32_t>(up)), tv_i32(0x2b0e4391, static_cast<int32_t>(fe - up))};
}

const fsdb_rack_db *rack_of_key(const vardis_value_t *k, uint32_t *rack) {
    int32_t n = -1;
    if (!as_i32(k, &n) || n < 0 || n > static_cast<int32_t>(FSDB_MAX_RACK_NUM)) return nullptr;
    *rack = static_cast<uint32_t>(n);
    return fsdbagg_rack(*rack);
}

void health_object(vardis_trans_ctx_t *tctx, const vardis_hkeypath_t *kp) {
    Leaves tv;
    char a[128], b[128];
    uint32_t rack = 0;
    int32_t p = -1;
    switch (list_tag(kp, 1)) {
    case kHealthSummary:
        health_summary(tv, a, b, sizeof a);
        break;
    case kHealthRacks:
        if (const fsdb_rack_db *rk = rack_of_key(own_key(kp), &rack)) health_rack(tv, rack, *rk, a, sizeof a);
        break;
    case kHealthPlanes:
        if (as_i32(own_key(kp), &p) && p >= 0 && p < static_cast<int32_t>(planes()))
            health_plane(tv, static_cast<uint32_t>(p), a);
        break;
    case kRackPlanes:
        if (const fsdb_rack_db *rk = rack_of_key(enclosing_key(kp, kHealthRacks), &rack);
            rk != nullptr && as_i32(own_key(kp), &p) && p >= 0 && p < static_cast<int32_t>(planes()))
            health_rack_plane(tv, *rk, static_cast<uint32_t>(p));
        break;
    default:
        break;
    }
    reply_leaves(tctx, tv);
}

}  // namespace

void fsdbagg_mgbl_time_text(int64_t seconds, char *buf, size_t len) {
    if (seconds == 0) {
        snprintf(buf, len, "Never");
        return;
    }
    const time_t t = static_cast<time_t>(seconds);
    struct tm tm;
    char head[48];
    // The records hold whole seconds.
    if (localtime_r(&t, &tm) == nullptr || strftime(head, sizeof head, "%Y %b %e %H:%M:%S", &tm) == 0) {
        snprintf(buf, len, "NA");
        return;
    }
    snprintf(buf, len, "%s.%03ld", head, 0L);
}

void fsdbagg_mgbl_count_asics(const fsdb_rack_db *rk, fsdbagg_asic_counts *out) {
    *out = {};
    if (rk == nullptr) return;
    for (const fsdb_card_db &c : rk->card) {
        if (!c.valid) continue;
        for (uint32_t a = 0; a < asics_of(c); a++) {
            const fsdb_asic_db &asic = c.asic[a];
            const bool up = asic.oper_state == 1;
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

int get_next_bundle(vardis_trans_ctx_t *tctx, vardis_hkeypath_t *kp, int64_t next) {
    return answered(bundle_next, tctx, kp, next);
}
int get_object_bundle(vardis_trans_ctx_t *tctx, vardis_hkeypath_t *kp) { return answered(bundle_object, tctx, kp); }
int get_next_plane(vardis_trans_ctx_t *tctx, vardis_hkeypath_t *kp, int64_t next) {
    return answered(plane_next, tctx, kp, next);
}
int get_object_plane(vardis_trans_ctx_t *tctx, vardis_hkeypath_t *kp) { return answered(plane_object, tctx, kp); }
int get_next_system_info(vardis_trans_ctx_t *tctx, vardis_hkeypath_t *kp, int64_t next) {
    return answered(system_next, tctx, kp, next);
}
int get_object_system_info(vardis_trans_ctx_t *tctx, vardis_hkeypath_t *kp) {
    return answered(system_object, tctx, kp);
}
int get_next_fabric_health_fsdbagg(vardis_trans_ctx_t *tctx, vardis_hkeypath_t *kp, int64_t next) {
    return answered(health_next, tctx, kp, next);
}
int get_object_fabric_health_fsdbagg(vardis_trans_ctx_t *tctx, vardis_hkeypath_t *kp) {
    return answered(health_object, tctx, kp);
}
