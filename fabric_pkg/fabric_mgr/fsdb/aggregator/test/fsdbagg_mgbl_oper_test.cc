// The operational data the aggregator serves, called as the agent calls it:
// the keys of every list, the leaves of every entry in their order, and the
// texts and flags the records give.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fabric_test_vardis.h"
#include "fsdbagg_fixture.h"

namespace {

using fabric_test::KeyPath;
using fabric_test::VardisReply;
using fabric_test::VardisRequest;
using Row = fabric_test::KeyPath::Row;

// List keys go in as C_BUF, while text leaves come back as C_STR; key_string accepts both.
vwire::Value text(const std::string &s) { return vwire::Value::str(s, C_BUF); }
vwire::Value i32(int32_t v) { return vwire::Value::int32(v); }
// Filled in by hand, with the type set along with the number, because readers choose between i and
// u by the type.
vwire::Value i64(int64_t v) {
    vwire::Value x;
    x.type = C_INT64;
    x.i = v;
    return x;
}
// Packs three numbers into one list key: key(0, 21, 3) is 21 * 65536 + 3 = 1376259. The rack is
// widened first, since a 32-bit value can't be shifted by 32. Slot and port must stay below 65536,
// or they run into the field above. The ASIC list uses the port's place for the ASIC number.
constexpr int64_t key(uint32_t rack, uint32_t slot, uint32_t port) {
    return static_cast<int64_t>(uint64_t{rack} << 32 | uint64_t{slot} << 16 | port);
}

using Handler = int (*)(vardis_trans_ctx_t *, vardis_hkeypath_t *);
using NextHandler = int (*)(vardis_trans_ctx_t *, vardis_hkeypath_t *, int64_t);

// The handler has to return 0 even when there is no such entry; that outcome is in the reply, so
// callers test not_found() and not the return value.
VardisReply object(Handler h, const std::vector<Row> &rows) {
    KeyPath kp(rows);
    VardisRequest req(vwire::kGetObject);
    EXPECT_EQ(h(req.tctx(), kp.get()), 0);
    return req.reply();
}

// One step of a listing. The path ends at the list's tag without a key, and next is the cursor
// from the previous reply, or -1 to start.
VardisReply next_of(NextHandler h, const std::vector<Row> &rows, int64_t next) {
    KeyPath kp(rows);
    VardisRequest req(vwire::kGetNext);
    EXPECT_EQ(h(req.tctx(), kp.get(), next), 0);
    return req.reply();
}

std::string key_string(const vwire::Value &v) {
    if (v.type == C_BUF || v.type == C_STR) return v.text;
    // Signed kinds are kept in i and the others in u, so reading the wrong member would give a
    // wrong key.
    return std::to_string(v.type == C_INT64 || v.type == C_INT32 ? v.i : static_cast<int64_t>(v.u));
}

// Every key of a listing, walked as the agent walks it.
std::vector<std::string> walk(NextHandler h, const std::vector<Row> &rows) {
    std::vector<std::string> out;
    // Starts at -1 and feeds each reply's cursor into the next call until the handler reports the
    // end, sends no key or answers with another kind of reply. The bound of 1000 stops a handler
    // whose cursor never comes to an end.
    int64_t next = -1;
    for (int i = 0; i < 1000; i++) {
        const VardisReply r = next_of(h, rows, next);
        if (r.kind != vwire::kReplyNextKey || r.end() || r.keys.empty()) break;
        // Only the first key is kept, so walk() suits lists with a single key.
        out.push_back(key_string(r.keys[0]));
        next = r.next;
    }
    return out;
}

// Keeps the order of the reply, so comparing with a literal list checks the order and the number
// of leaves as well as their presence.
std::vector<uint32_t> tags(const VardisReply &r) {
    std::vector<uint32_t> out;
    for (const vwire::TagValue &t : r.tvs) out.push_back(t.tag);
    return out;
}
// The leaves' kinds in reply order: b bool, s text, i int32, u uint32, ? any other.
std::string kinds(const VardisReply &r) {
    std::string out;
    for (const vwire::TagValue &t : r.tvs) {
        const uint32_t k = t.v.type;
        out += k == C_BOOL ? 'b' : k == C_STR ? 's' : k == C_INT32 ? 'i' : k == C_UINT32 ? 'u' : '?';
    }
    return out;
}
std::string str(const VardisReply &r, uint32_t tag) {
    const vwire::Value *v = r.leaf(tag);
    return v != nullptr ? v->text : "<none>";
}
// -999 stands for a missing leaf, so an expected 0 also proves that the leaf was sent.
// HealthInACluster relies on this.
int64_t num(const VardisReply &r, uint32_t tag) {
    const vwire::Value *v = r.leaf(tag);
    if (v == nullptr) return -999;
    return v->type == C_INT32 || v->type == C_INT64 ? v->i : static_cast<int64_t>(v->u);
}
// False for a missing leaf and for one that is not a bool, too. A false result alone does not show
// that the leaf is there; the comparisons of tags do that.
bool flag(const VardisReply &r, uint32_t tag) {
    const vwire::Value *v = r.leaf(tag);
    return v != nullptr && v->type == C_BOOL && v->i != 0;
}

// Two racks, with cards only in rack 0: fabric cards in slots 21 and 22, shown as 0/FC0 and 0/FC1,
// and another card in slot 1. Rack 240 stays empty, so lists below it can be checked for having no
// ports. The handlers are called directly on these records.
class Oper : public Records {
protected:
    void SetUp() override {
        Records::SetUp();
        add_rack(0);
        add_rack(240);
        fc0_ = add_card(0, 21, 4, 1);
        fc1_ = add_card(0, 22, 4, 1);
        lc_ = add_card(0, 1, 1, 2);
    }
    // Two bundle ports joined as one bundle: 0/FC0/3 (primary) and 0/FC1/5.
    void bundle() {
        // Emptied first, so the port holds nothing but what primary_bport writes.
        fc0_->cxp[3] = {};
        fsdbagg_test::primary_bport(&fc0_->cxp[3], 0);
        // Role 2 marks the end that is not the primary one: it appears among the ports but not
        // among the bundles. The two states below make both of its state leaves read "DN".
        fc1_->cxp[5].bport_role = 2;
        fc1_->cxp[5].oper_state = 2;
        fc1_->cxp[5].admin_state = 1;
    }
    fsdb_card_db *fc0_ = nullptr, *fc1_ = nullptr, *lc_ = nullptr;
};

constexpr uint32_t kCp = 0x1111;  // the callpoint's container

// ---- bundles ----

TEST_F(Oper, BundleLeavesInOrder) {
    bundle();
    // The two sides of the 32-bit limit: 4294967296 is 2 to the power 32 and no longer fits,
    // 4294967295 is the largest value that does. The overflow flags below have to tell them apart.
    fc0_->bport_stats[3].rx_ce_cells = 4294967296ull;
    fc0_->bport_stats[3].rx_uce_cells = 4294967295ull;
    struct Case {
        const char *what;
        std::vector<Row> path;
        // Exact contents in order, so a leaf that is added, dropped or moved in a handler has to
        // be changed here as well.
        std::vector<uint32_t> leaves;
    } cases[] = {
        {"summary",
         {kCp, 0x0fe8f7d3u, {i32(1)}},
         {0x73b3690c, 0x19d46578, 0x0bf66417, 0x4aba0e89, 0x1e447d12, 0x19522e1d}},
        {"rack count", {kCp, 0x39899425u, {i32(0)}}, {0x7cbe35d6}},
        {"rack", {kCp, 0x187c1cbau, {i32(0)}}, {0x5459a6f4}},
        {"bundle",
         {kCp, 0x2f400b84u, {i64(key(0, 21, 3))}},
         {0x6b9521be, 0x2d059e8a, 0x3497208f, 0x45a58c13, 0x0b29381b, 0x34bc5c1d, 0x29e9b8cc}},
        {"bundle port", {kCp, 0x3370a00fu, {i64(key(0, 22, 5))}}, {0x7f8760ce, 0x5a971016, 0x2d059e8a, 0x16843c93}},
        {"detail",
         {kCp, 0x5bc9a4dbu, {i64(key(0, 21, 3))}},
         {0x7f8760ce, 0x795e4a6f, 0x2c1655c4, 0x2d185307, 0x2d059e8a}},
        {"detail twin",
         {kCp, 0x7ecffa42u, {i64(key(0, 21, 3))}},
         {0x7f8760ce, 0x795e4a6f, 0x2c1655c4, 0x2d185307, 0x2d059e8a}},
        {"counters",
         {kCp, 0x187c1cbau, {i32(0)}, 0x50f75d6fu, {i64(key(0, 21, 3))}},
         {0x7f8760ce, 0x3e4c9a87, 0x4ae6a7f9, 0x64417815, 0x702e93d4, 0x522f3294, 0x59cbcef1, 0x035a997b, 0x5842adf7,
          0x455d6a81}},
        {"location", {kCp, 0x6cec49f6u, {text("0/FC0/1")}}, {0x3b59bbf5}},
    };
    // One handler serves all these lists and picks the entry by the tags and keys in the path, so
    // the table has a row for each list it knows.
    for (const Case &c : cases) EXPECT_EQ(tags(object(get_object_bundle, c.path)), c.leaves) << c.what;

    const VardisReply b = object(get_object_bundle, {kCp, 0x2f400b84u, {i64(key(0, 21, 3))}});
    EXPECT_EQ(str(b, 0x6b9521be), "0/FC0/3");
    EXPECT_EQ(str(b, 0x34bc5c1d), "0/FC0/3");
    EXPECT_EQ(str(b, 0x2d059e8a), "UP");
    EXPECT_EQ(num(b, 0x45a58c13), 4);
    EXPECT_EQ(str(b, 0x29e9b8cc), "NA") << "no far end known";
    const VardisReply p = object(get_object_bundle, {kCp, 0x3370a00fu, {i64(key(0, 22, 5))}});
    EXPECT_EQ(str(p, 0x7f8760ce), "0/FC1/5");
    EXPECT_EQ(str(p, 0x5a971016), "DN");
    EXPECT_EQ(str(p, 0x2d059e8a), "DN");
    EXPECT_EQ(str(p, 0x16843c93), " ");
    // The counters hang below a rack, so the path holds two keys: the rack's number first, then
    // the port's packed key.
    const VardisReply s = object(get_object_bundle, {kCp, 0x187c1cbau, {i32(0)}, 0x50f75d6fu, {i64(key(0, 21, 3))}});
    EXPECT_TRUE(flag(s, 0x64417815)) << "4294967296 is beyond 32 bits";
    EXPECT_FALSE(flag(s, 0x522f3294)) << "4294967295 is not";
    EXPECT_EQ(str(s, 0x455d6a81), "Never");
    EXPECT_EQ(str(object(get_object_bundle, {kCp, 0x187c1cbau, {i32(240)}}), 0x5459a6f4), "F0");
    // Rack 7 has no record, but its entry is still answered, with "NA" as the name. The port lists
    // below answer not found in such a case.
    EXPECT_EQ(str(object(get_object_bundle, {kCp, 0x187c1cbau, {i32(7)}}), 0x5459a6f4), "NA");
    EXPECT_EQ(num(object(get_object_bundle, {kCp, 0x39899425u, {i32(0)}}), 0x7cbe35d6), 2);

    // Keys outside the records, a port beyond the card's, a list not served: not found.
    for (int64_t k : {key(3, 21, 3), key(0, 40, 3), key(0, 2, 3), key(0, 21, 48), key(0, 21, 0xffff), int64_t{-1}})
        EXPECT_TRUE(object(get_object_bundle, {kCp, 0x3370a00fu, {i64(k)}}).not_found()) << k;
    EXPECT_TRUE(object(get_object_bundle, {kCp, 0x3370a00fu, {text("0/FC0/3")}}).not_found())
        << "a key of another kind";
    // An unknown list tag ends in the same not found reply as an unknown key, and not in an error
    // from the handler.
    EXPECT_TRUE(object(get_object_bundle, {kCp, 0x4242u, {i32(0)}}).not_found());
}

TEST_F(Oper, BundleListings) {
    EXPECT_EQ(walk(get_next_bundle, {kCp, 0x187c1cbau}), (std::vector<std::string>{"0", "240"}));
    // The cards and their ports exist already; without a role none of them counts as part of a
    // bundle. The same walk gives one key once bundle() has run.
    EXPECT_TRUE(walk(get_next_bundle, {kCp, 0x2f400b84u}).empty());
    bundle();
    // The packed keys as decimal text, 1376259 and 1441797, which is how walk() returns them. Slot
    // 21 sorts before slot 22, and the listings follow that order.
    const std::string k3 = std::to_string(key(0, 21, 3)), k5 = std::to_string(key(0, 22, 5));
    EXPECT_EQ(walk(get_next_bundle, {kCp, 0x2f400b84u}), (std::vector<std::string>{k3})) << "once, its primary end";
    EXPECT_EQ(walk(get_next_bundle, {kCp, 0x3370a00fu}), (std::vector<std::string>{k3, k5})) << "both ends";
    EXPECT_EQ(walk(get_next_bundle, {kCp, 0x5bc9a4dbu}), (std::vector<std::string>{k3, k5}));
    EXPECT_EQ(walk(get_next_bundle, {kCp, 0x187c1cbau, {i32(0)}, 0x50f75d6fu}), (std::vector<std::string>{k3, k5}));
    // Rack 240 has a record but no cards, so its counters list is empty where rack 0 gives both
    // ports.
    EXPECT_TRUE(walk(get_next_bundle, {kCp, 0x187c1cbau, {i32(240)}, 0x50f75d6fu}).empty());
    EXPECT_EQ(walk(get_next_bundle, {kCp, 0x0fe8f7d3u}), (std::vector<std::string>{"1"}));
    EXPECT_EQ(walk(get_next_bundle, {kCp, 0x39899425u}), (std::vector<std::string>{"0"}));
    // Off a cluster the location list offers this one key. Any other location is still accepted
    // when given in a path, as the checks below do.
    EXPECT_EQ(walk(get_next_bundle, {kCp, 0x6cec49f6u}), (std::vector<std::string>{"0/FC0/1"}));
    EXPECT_TRUE(walk(get_next_bundle, {kCp, 0x4242u}).empty());

    // Under a location entry: the one port (or rack) the text names.
    auto under = [](const char *loc, uint32_t list) {
        // Puts a location in front of the list, which then acts as a filter on what the walk
        // returns.
        return walk(get_next_bundle, {kCp, 0x6cec49f6u, {text(loc)}, list});
    };
    EXPECT_EQ(under("0/FC1/5", 0x3370a00f), (std::vector<std::string>{k5}));
    EXPECT_TRUE(under("0/FC1/5", 0x2f400b84).empty()) << "not a primary end";
    EXPECT_EQ(under("0/FC0/3", 0x2f400b84), (std::vector<std::string>{k3}));
    EXPECT_TRUE(under("0/FC0/4", 0x3370a00f).empty()) << "no role";
    EXPECT_TRUE(under("0/FC0/99", 0x3370a00f).empty());
    EXPECT_TRUE(under("garbage", 0x3370a00f).empty());
    // For the rack list only the rack part of the location counts, so 0/FC0/3 gives rack 0; rack
    // 7, which has no record, gives nothing.
    EXPECT_EQ(under("0/FC0/3", 0x187c1cba), (std::vector<std::string>{"0"}));
    EXPECT_TRUE(under("7/FC0/3", 0x187c1cba).empty());
    EXPECT_EQ(under("all", 0x5bc9a4db), (std::vector<std::string>{k3, k5}));
    EXPECT_TRUE(under("0/FC1", 0x5bc9a4db).empty()) << "only cards of types 26 and 27 filter";

    // With a far end and a mismatch.
    fc0_->cxp[3].mismatch = 1;
    // The mismatch leaf has three answers: "Yes" and "No" follow the primary port's field, while
    // 0/FC1/5, the other end, shows "NA".
    const VardisReply d = object(get_object_bundle, {kCp, 0x5bc9a4dbu, {i64(key(0, 21, 3))}});
    EXPECT_EQ(str(d, 0x2c1655c4), "Yes");
    fc0_->cxp[3].mismatch = 0;
    EXPECT_EQ(str(object(get_object_bundle, {kCp, 0x5bc9a4dbu, {i64(key(0, 21, 3))}}), 0x2c1655c4), "No");
    EXPECT_EQ(str(object(get_object_bundle, {kCp, 0x5bc9a4dbu, {i64(key(0, 22, 5))}}), 0x2c1655c4), "NA");
}

TEST_F(Oper, BundleLocationInACluster) {
    // The list's only change here is the key it offers: "all" in a cluster, one port's location
    // otherwise.
    fsdbagg_test::cluster = 1;
    EXPECT_EQ(walk(get_next_bundle, {kCp, 0x6cec49f6u}), (std::vector<std::string>{"all"}));
}

// ---- planes ----

const std::vector<uint32_t> kPlaneLeaves = {0x5a971016, 0x71150df1, 0x5863d8f3, 0x063ffe13, 0x55616705, 0x4bdf5e95,
                                            0x3cbfcc71, 0x419855c3, 0x46ebca69, 0x3dd57317, 0x31b52846, 0x73b3690c,
                                            0x19d46578, 0x3e4c9a87, 0x4ae6a7f9, 0x64417815, 0x702e93d4, 0x522f3294,
                                            0x59cbcef1, 0x035a997b, 0x5842adf7, 0x06374a38, 0x089ce967, 0x427bfb12,
                                            0x0f437b2a, 0x455d6a81, 0x700ba8cc, 0x4d756412, 0x601e014c};

TEST_F(Oper, PlaneEntries) {
    // Six planes, with keys as text. The health lists further down take the same plane numbers as
    // int32 keys.
    EXPECT_EQ(walk(get_next_plane, {kCp, 0x040b9bc6u}), (std::vector<std::string>{"0", "1", "2", "3", "4", "5"}));
    fsdb_router_db &r = router();
    r.plane_admin_state[2] = 1;
    r.ucast_plane_state[2] = 2;
    r.mcast_plane_state[2] = 2;
    // Six different numbers in the two triples, so each leaf shows where its value came from: 8 is
    // the middle one for unicast and 11 the middle one for multicast.
    r.uc_plane_transitions[2] = {7, 8, 9};
    r.mc_plane_transitions[2] = {10, 11, 12};
    r.plane_stats[2].rx_pe_cells = 4294967296ull;
    // A clear was asked for but never carried out. The request's time and reason are therefore
    // filled in, while the time of the last clear stays "Never" and the outcome "Unknown".
    r.plane_stats[2].clear_request_time = 1700000000;
    r.plane_stats[2].clear_reason = 2;
    fsdbagg_plane_config[2].mode = FSDBAGG_PLANE_MODE_FOLD;
    VardisReply p = object(get_object_plane, {kCp, 0x040b9bc6u, {text("2")}});
    EXPECT_EQ(tags(p), kPlaneLeaves);
    // Plane 2 gets a non-default value in each of its fields under test, so a leaf taken from
    // another plane would not match.
    EXPECT_EQ(str(p, 0x5a971016), "DN");
    EXPECT_EQ(str(p, 0x71150df1), "MCAST_DN");
    EXPECT_EQ(str(p, 0x5863d8f3), "PU");
    EXPECT_EQ(str(p, 0x063ffe13), "FOLD");
    EXPECT_EQ(num(p, 0x4bdf5e95), 8);
    EXPECT_EQ(num(p, 0x46ebca69), 11);
    EXPECT_EQ(str(p, 0x31b52846), "NA") << "no upgrade running";
    EXPECT_TRUE(flag(p, 0x035a997b));
    EXPECT_EQ(str(p, 0x455d6a81), "Never");
    EXPECT_EQ(str(p, 0x700ba8cc), "Operator Cleared");
    EXPECT_EQ(str(p, 0x601e014c), "Unknown") << "asked, not answered yet";
    EXPECT_NE(str(p, 0x4d756412), "Never");
    // The time itself is not compared, only its end: the request is stored in whole seconds, so
    // the milliseconds have to be zero.
    EXPECT_EQ(str(p, 0x4d756412).substr(str(p, 0x4d756412).size() - 4), ".000");
    EXPECT_EQ(num(p, 0x73b3690c), 0) << "not the active aggregator";

    r.ppu_in_progress = 1;
    // The same leaf reads "NA" while no upgrade runs; during one it becomes a text that ends in a
    // percent sign.
    EXPECT_EQ(str(object(get_object_plane, {kCp, 0x040b9bc6u, {text("2")}}), 0x31b52846).back(), '%');
    // These keys are numbers, just not of a plane here, so they are refused, unlike the texts
    // below that can't be read as a number.
    for (const char *bad : {"6", "-1"})
        EXPECT_TRUE(object(get_object_plane, {kCp, 0x040b9bc6u, {text(bad)}}).not_found()) << bad;
    // A key read with "%d": one that is not a number reads as plane 1.
    fsdbagg_plane_config[1].mode = FSDBAGG_PLANE_MODE_B2B;
    // Plane 1 is the only one set to B2B, so that text in the reply shows which plane answered.
    // "1x" reads as 1 because the conversion stops at the first character that is no digit.
    for (const char *one : {"x", "1x", ""})
        EXPECT_EQ(str(object(get_object_plane, {kCp, 0x040b9bc6u, {text(one)}}), 0x063ffe13), "B2B") << one;
}

TEST_F(Oper, AsicErrorsOfAPlane) {
    // The ASIC list lies below a plane's key, so it has to give the errors of that plane only.
    const std::vector<Row> list = {kCp, 0x040b9bc6u, {text("1")}, 0x793d2023u};
    EXPECT_TRUE(walk(get_next_plane, list).empty()) << "no fabric ASIC reported an error";
    // 0x81 has bits 0 and 7 set. The reply carries eight flags in bit order: the first,
    // 0x00302a53, and the last, 0x6d680388, have to be true, and 0x6daf844e for bit 1 false.
    fc1_->asic[0].plane_error_mask = 0x81;
    fc1_->asic[0].plane_error_time = 1700000000;
    fc0_->asic[0].plane_error_mask = 0x2;  // plane 0
    // Only the ASIC in slot 22 is listed. The one in slot 21 has an error too, but it belongs to
    // plane 0.
    EXPECT_EQ(walk(get_next_plane, list), (std::vector<std::string>{std::to_string(key(0, 22, 0))}));
    const VardisReply a = object(get_object_plane, {kCp, 0x040b9bc6u, {text("1")}, 0x793d2023u, {i64(key(0, 22, 0))}});
    EXPECT_EQ(tags(a), (std::vector<uint32_t>{0x36e491d7, 0x00302a53, 0x6daf844e, 0x2025f91a, 0x6c161d9e, 0x0ff30660,
                                              0x27103175, 0x495cf147, 0x6d680388, 0x2788bd87}));
    EXPECT_TRUE(flag(a, 0x00302a53));
    EXPECT_FALSE(flag(a, 0x6daf844e));
    EXPECT_TRUE(flag(a, 0x6d680388));
    EXPECT_NE(str(a, 0x2788bd87), "Never");
    // Three ways to miss: an ASIC number the card does not have, a slot without a card and a rack
    // without a record.
    for (int64_t k : {key(0, 22, 1), key(0, 5, 0), key(9, 22, 0)})
        EXPECT_TRUE(object(get_object_plane, {kCp, 0x040b9bc6u, {text("1")}, 0x793d2023u, {i64(k)}}).not_found()) << k;
}

TEST_F(Oper, SystemInformation) {
    const std::vector<std::string> families = walk(get_next_system_info, {kCp, 0x0fbe0a4fu});
    // An ASSERT, because families[0] is used right below and must exist.
    ASSERT_EQ(families.size(), fabric_hal_max_sfe_asic_types());
    const std::vector<std::string> blocks =
        walk(get_next_system_info, {kCp, 0x0fbe0a4fu, {text(families[0])}, 0x22c5f622u});
    // The expected counts come from the platform's own functions, so the test holds whatever
    // families and blocks it has.
    EXPECT_EQ(blocks.size(), fabric_hal_sfe_asic_types_max_stats_block(families[0].c_str()));
    EXPECT_TRUE(walk(get_next_system_info, {kCp, 0x22c5f622u}).empty()) << "blocks need their family";
    EXPECT_EQ(walk(get_next_system_info, {kCp, 0x009e8010u}), (std::vector<std::string>{"fia", "s1", "s2", "s3"}));
    struct Case {
        std::vector<Row> path;
        std::vector<uint32_t> leaves;
        // Serves twice: as the expected text of the description leaf and as the name of the case
        // in a failure message.
        const char *description;
    } cases[] = {
        {{kCp, 0x0fbe0a4fu, {text(families[0])}}, {0x001d5cb3, 0x0c12ceb4}, "asic."},
        {{kCp, 0x0fbe0a4fu, {text(families[0])}, 0x22c5f622u, {text(blocks[0])}},
         {0x0eab2ba1, 0x0c12ceb4},
         "asic block."},
        {{kCp, 0x009e8010u, {text("s2")}}, {0x4640fd03, 0x0c12ceb4}, "port."},
    };
    for (const Case &c : cases) {
        const VardisReply r = object(get_object_system_info, c.path);
        EXPECT_EQ(tags(r), c.leaves) << c.description;
        EXPECT_EQ(str(r, 0x0c12ceb4), c.description);
    }
    // Switched on only now, since everything above is checked off a cluster. From here "s2" is
    // still listed but has no entry, while "s3" has one.
    fsdbagg_test::cluster = 1;
    EXPECT_EQ(walk(get_next_system_info, {kCp, 0x009e8010u}).size(), 4u) << "still listed";
    EXPECT_TRUE(object(get_object_system_info, {kCp, 0x009e8010u, {text("s2")}}).not_found());
    EXPECT_FALSE(object(get_object_system_info, {kCp, 0x009e8010u, {text("s3")}}).not_found());
}

// ---- fabric health ----

TEST_F(Oper, HealthSummary) {
    fsdb_router_db &r = router();
    // State 3 is up. All planes need it, because one plane in another state would already set the
    // last flag of the summary.
    for (uint32_t p = 0; p < fsdbagg_num_planes(); p++) r.ucast_plane_state[p] = 3;
    r.pm_connected = r.cm_connected = r.nm_connected = 1;
    // Drops the fixture's rack 240 along with the rest, since its presence removes the card texts
    // checked below. fc0_, fc1_ and lc_ point to records released here, so this test must not use
    // them afterwards.
    fsdbagg_free_all_racks();
    add_rack(0);
    add_card(0, 21, 4, 1);
    add_card(0, 22, 4, 1);
    add_card(0, 1, 1, 2)->asic[0].oper_state = 1;
    const std::vector<Row> summary = {kCp, 0x6745c90cu, {i32(0)}};
    EXPECT_EQ(walk(get_next_fabric_health_fsdbagg, {kCp, 0x6745c90cu}), (std::vector<std::string>{"0"}));
    VardisReply s = object(get_object_fabric_health_fsdbagg, summary);
    EXPECT_EQ(tags(s), (std::vector<uint32_t>{0x4c6f8527, 0x2ae27a0e, 0x7585e16c, 0x59ad5c8b, 0x64400ce7, 0x3d96be3a,
                                              0x60fbbd09, 0x096da029, 0x3402fc55, 0x4ebfbcfe, 0x573939c7, 0x0fd9482b,
                                              0x1bc3096f, 0x2d6577bd, 0x042434a9, 0x14ee1f29, 0x2cb0add1}));
    // One letter for each of the 17 leaves: a bool, two texts, 13 counts and a bool. A count sent
    // with another integer type would change the letter.
    EXPECT_EQ(kinds(s), "bss" + std::string(13, 'u') + "b") << "the ASIC counts as uint32";
    EXPECT_TRUE(flag(s, 0x4c6f8527));
    EXPECT_EQ(str(s, 0x2ae27a0e), "0/FC0|0/FC1|");
    // A rule to print under the card names: five dashes for the five characters of "0/FC0", and a
    // plus under each bar.
    EXPECT_EQ(str(s, 0x7585e16c), "-----+-----+");
    EXPECT_EQ(num(s, 0x60fbbd09), 2);
    EXPECT_EQ(num(s, 0x4ebfbcfe), 2);
    EXPECT_EQ(num(s, 0x573939c7), 1);
    EXPECT_EQ(num(s, 0x0fd9482b), 1);
    EXPECT_EQ(num(s, 0x1bc3096f), 6);
    EXPECT_FALSE(flag(s, 0x2cb0add1)) << "all planes up and clean";
    r.plane_admin_state[4] = 1;
    EXPECT_TRUE(flag(object(get_object_fabric_health_fsdbagg, summary), 0x2cb0add1)) << "one plane shut";
    // Put back before the next cause is tried, so that the drops alone have to raise the flag.
    r.plane_admin_state[4] = 0;
    r.plane_stats[1].drop_cells2 = 1;
    EXPECT_TRUE(flag(object(get_object_fabric_health_fsdbagg, summary), 0x2cb0add1)) << "a plane's drops";

    // A fabric-card chassis as well: the card texts go.
    add_rack(240);
    s = object(get_object_fabric_health_fsdbagg, summary);
    // The leaves are left out of the reply altogether and not sent as empty texts, which is why
    // the leaf's absence is checked.
    EXPECT_EQ(s.leaf(0x2ae27a0e), nullptr);
    EXPECT_EQ(s.leaf(0x7585e16c), nullptr);
    EXPECT_EQ(num(s, 0x59ad5c8b), 2);
    EXPECT_EQ(num(s, 0x3d96be3a), 1);
}

TEST_F(Oper, HealthRacksAndPlanes) {
    fsdb_router_db &r = router();
    // State 2 for plane 1 in both racks and in the router, so the rack entries, the plane entry
    // and the count of racks all have something to report.
    fsdbagg_rack(0)->ucast_plane_state[1] = 2;
    fsdbagg_rack(240)->ucast_plane_state[1] = 2;
    r.ucast_plane_state[1] = 2;
    EXPECT_EQ(walk(get_next_fabric_health_fsdbagg, {kCp, 0x0eab81b8u}), (std::vector<std::string>{"0", "240"}));
    EXPECT_EQ(walk(get_next_fabric_health_fsdbagg, {kCp, 0x29056fcdu}).size(), 6u);
    EXPECT_EQ(walk(get_next_fabric_health_fsdbagg, {kCp, 0x0eab81b8u, {i32(0)}, 0x4499250bu}).size(), 6u);
    // Planes of a rack can't be listed without the rack's key in the path; the walk comes back
    // empty and does not fall back to some rack.
    EXPECT_TRUE(walk(get_next_fabric_health_fsdbagg, {kCp, 0x4499250bu}).empty()) << "needs its rack";

    VardisReply rk = object(get_object_fabric_health_fsdbagg, {kCp, 0x0eab81b8u, {i32(240)}});
    EXPECT_EQ(tags(rk),
              (std::vector<uint32_t>{0x401e07bb, 0x12120772, 0x60fbbd09, 0x096da029, 0x3402fc55, 0x4ebfbcfe, 0x573939c7,
                                     0x0fd9482b, 0x1bc3096f, 0x2d6577bd, 0x042434a9, 0x0660465b, 0x12da77c3}));
    EXPECT_EQ(kinds(rk), "ssiiiiiiuuubi") << "the ASIC counts as int32, the planes as uint32";
    EXPECT_EQ(str(rk, 0x401e07bb), "F0");
    EXPECT_EQ(str(rk, 0x12120772), "FCC");
    EXPECT_TRUE(flag(rk, 0x0660465b));
    // Rack names fill two characters, so rack 0 has a leading blank while rack 240 reads "F0".
    EXPECT_EQ(str(object(get_object_fabric_health_fsdbagg, {kCp, 0x0eab81b8u, {i32(0)}}), 0x401e07bb), " 0");
    // Fabric ids per FIA core: a platform without FIA cores shows 0 instead of dividing by zero.
    r.num_fapids = 5;
    EXPECT_EQ(num(object(get_object_fabric_health_fsdbagg, {kCp, 0x0eab81b8u, {i32(0)}}), 0x12da77c3), 2);
    fsdbagg_test::fia_cores = 0;
    EXPECT_EQ(num(object(get_object_fabric_health_fsdbagg, {kCp, 0x0eab81b8u, {i32(0)}}), 0x12da77c3), 0);
    fsdbagg_test::fia_cores = -1;
    // A rack without a record has no health entry, whereas the bundle handler answers for such a
    // rack with "NA".
    EXPECT_TRUE(object(get_object_fabric_health_fsdbagg, {kCp, 0x0eab81b8u, {i32(5)}}).not_found());

    // This platform scopes the driver to its node, off a cluster: no transition, bundle or upgrade leaves.
    VardisReply p = object(get_object_fabric_health_fsdbagg, {kCp, 0x29056fcdu, {i32(1)}});
    // Five leaves off a cluster; the same entry has ten in HealthInACluster.
    EXPECT_EQ(tags(p), (std::vector<uint32_t>{0x5a971016, 0x02bd07f5, 0x063ffe13, 0x537b6dba, 0x55fbc954}));
    EXPECT_EQ(str(p, 0x02bd07f5), "MCAST_DN");
    EXPECT_EQ(r.num_racks, 2u);
    EXPECT_EQ(num(p, 0x537b6dba), 1) << "only rack numbers below the count of racks: rack 0, not rack 240";
    // Plane 0 was not touched in any rack, so the count really depends on the plane and not just
    // on the racks present.
    EXPECT_EQ(num(object(get_object_fabric_health_fsdbagg, {kCp, 0x29056fcdu, {i32(0)}}), 0x537b6dba), 0);
    EXPECT_TRUE(object(get_object_fabric_health_fsdbagg, {kCp, 0x29056fcdu, {i32(6)}}).not_found());

    // Only a mask of exactly 1 flags the plane through its mask.
    struct Mask {
        uint32_t mask;
        bool flagged;
    } masks[] = {{0, false}, {1, true}, {3, false}, {2, false}};
    // The row with 3 is the telling one: its lowest bit is set and the plane is still not flagged,
    // so the whole mask is compared with 1 and no single bit is tested.
    for (const Mask &m : masks) {
        r.plane_stats[3].error_mask = m.mask;
        EXPECT_EQ(flag(object(get_object_fabric_health_fsdbagg, {kCp, 0x29056fcdu, {i32(3)}}), 0x55fbc954), m.flagged)
            << m.mask;
    }
    // Clears the mask left by the loop, so that the counter is the only thing that can raise the
    // flag.
    r.plane_stats[3] = {};
    r.plane_stats[3].aux_counter = 1;
    EXPECT_TRUE(flag(object(get_object_fabric_health_fsdbagg, {kCp, 0x29056fcdu, {i32(3)}}), 0x55fbc954));

    // A plane inside a rack: its fabric card's ASICs.
    fc1_->asic[0].oper_state = 1;
    // The path holds two keys, the rack and then the plane. Plane 1 is served by the card in slot
    // 22, whose one ASIC was just set up, hence the counts 1, 1 and 0.
    VardisReply rp = object(get_object_fabric_health_fsdbagg, {kCp, 0x0eab81b8u, {i32(0)}, 0x4499250bu, {i32(1)}});
    EXPECT_EQ(tags(rp), (std::vector<uint32_t>{0x02bd07f5, 0x7404f7b7, 0x48df1504, 0x2b0e4391}));
    EXPECT_EQ(num(rp, 0x7404f7b7), 1);
    EXPECT_EQ(num(rp, 0x48df1504), 1);
    EXPECT_EQ(num(rp, 0x2b0e4391), 0);
    EXPECT_EQ(
        num(object(get_object_fabric_health_fsdbagg, {kCp, 0x0eab81b8u, {i32(0)}, 0x4499250bu, {i32(4)}}), 0x7404f7b7),
        0)
        << "no fabric card of that plane";
}

// In a cluster the planes are shown only below the fabric-card chassis: rack 0 lists none, rack
// 240 all six.
TEST_F(Oper, HealthInACluster) {
    fsdbagg_test::cluster = 1;
    EXPECT_TRUE(walk(get_next_fabric_health_fsdbagg, {kCp, 0x0eab81b8u, {i32(0)}, 0x4499250bu}).empty());
    EXPECT_EQ(walk(get_next_fabric_health_fsdbagg, {kCp, 0x0eab81b8u, {i32(240)}, 0x4499250bu}).size(), 6u);
    const VardisReply rk = object(get_object_fabric_health_fsdbagg, {kCp, 0x0eab81b8u, {i32(240)}});
    // This leaf is not among the tags of the same entry off a cluster. Since num() gives -999 for
    // a missing leaf, the 0 shows that it is sent here.
    EXPECT_EQ(num(rk, 0x7ff252fe), 0);
    const VardisReply p = object(get_object_fabric_health_fsdbagg, {kCp, 0x29056fcdu, {i32(1)}});
    EXPECT_EQ(p.tvs.size(), 10u) << "the transition, bundle and upgrade leaves are shown";
}

}  // namespace
