// The management callbacks called as the agent calls them, with their
// replies read back (fabric_test_vardis.h): the statistics and operational
// trees, the hardware queries on recording "fgid_driver" stubs with their
// time limit, and the debug commands.
#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fabric_quenby_private.h"
#include "fabric_test_vardis.h"
#include "fgid_fixture.h"
#include "fgid_mgbl.h"
#include "ktrail_test.h"
#include "tickr_test.h"
#include "zeb_errmsg_test.h"

namespace {

using fabric_test::key_i32;
using fabric_test::key_text;
using fabric_test::key_u32;
using fabric_test::KeyPath;
using fabric_test::VardisReply;
using fabric_test::VardisRequest;

// First of the fabric-card racks. The rack walks below give 0 to 15 and then 240 to 243, and the
// error check prints this one in hexadecimal, as F0.
constexpr uint32_t kFcc = 240;
constexpr uint32_t kHwContainer = 0x1234;  // the container above the driver lists: no callback reads it
// One millisecond in nanoseconds, the unit in which the frozen test clock is advanced.
constexpr int64_t kMs = 1000000;

// The fake connection with this id. Registration, the sent requests and the answer callbacks all
// go through the same pointer, and that is how an answer is matched to the driver that was asked.
fgid_driver_client_handle *driver(int id) { return fgid_driver_server_fake::client(id); }

using NextFn = int (*)(vardis_trans_ctx_t *, vardis_hkeypath_t *, int64_t);
using ObjectFn = int (*)(vardis_trans_ctx_t *, vardis_hkeypath_t *);

// One get-next call made as the agent makes it: next is -1 for the first entry, and afterwards the
// value the previous reply handed back. The callback returns 0 in each use here, also when the
// list has ended, so the outcome has to be read from the reply.
VardisReply next_of(NextFn fn, KeyPath &kp, int64_t next) {
    VardisRequest r(vwire::kGetNext);
    EXPECT_EQ(fn(r.tctx(), kp.get(), next), 0);
    return r.reply();
}

// Every key a walk of a list hands out, in order (the first key of each entry).
std::vector<std::string> walk(NextFn fn, KeyPath &kp) {
    std::vector<std::string> out;
    // The callback keeps no position between calls. Each reply carries the next value that the
    // following call must pass in, so losing it would restart or skip the list.
    int64_t next = -1;
    // The bound turns a callback that never reports the end into a test failure instead of a hang.
    // The longest list walked here has 20 entries, far below it.
    for (int i = 0; i < 1000; i++) {
        VardisReply r = next_of(fn, kp, next);
        // A reply of another kind also stops the walk, so an empty result means that no key was
        // handed out, whatever the reason.
        if (r.kind != vwire::kReplyNextKey || r.end()) return out;
        out.push_back(r.keys[0].show());
        next = r.next;
    }
    ADD_FAILURE() << "the walk does not end";
    return out;
}

// A leaf that is not in the reply becomes a text no leaf has, so a missing leaf shows up as a
// plain mismatch and no null pointer is followed.
std::string text_of(const VardisReply &r, uint32_t tag) {
    const vwire::Value *v = r.leaf(tag);
    return v != nullptr ? v->show() : "<none>";
}

// Uses the manager's own formatter, so expected texts follow its digit order. The buffer holds 64
// binary digits and the closing zero, hence 65.
std::string bin(uint64_t v) {
    char t[65];
    fgid_mgbl_bin_text(v, t);
    return t;
}

// Fixture for the callbacks: the allocator of the base fixture plus traces, a clock that stands
// still, an empty message record and the test racks. Of those racks 0, 1 and 240 are present,
// which the error-check walk below relies on, and rack 2 is not.
class Mgbl : public FgidAllocTest {
protected:
    void SetUp() override {
        FgidAllocTest::SetUp();
        ASSERT_EQ(fgid_ktrail_server_init(), 0);
        // With the clock frozen, a query's age changes only where a test advances it, so the
        // limits can be checked to the millisecond.
        tickr_test_clock_freeze();
        zeb_errmsg_test_clear();
        fgid_test_add_racks();
    }
    void TearDown() override {
        tickr_test_clock_release();
        FgidAllocTest::TearDown();
    }
    // (rack, client) registered on the fake connection id.
    static void join(uint32_t rack, uint32_t client, int id) {
        // Both steps are needed for a driver that can be asked: the handle gives the connection to
        // send on, and the state marks the client as registered.
        fgid_prog_set_conn_handle(rack, client, driver(id));
        fgid_prog_set_client_state(rack, client, FGID_CLIENT_STATE_REGISTERED);
    }
    // The client of lr1 holding exactly these fgids of its pool (the displays read only its bitmap).
    fgid_alloc_client_t *holding(const std::string &name, const std::vector<uint32_t> &fgids) {
        fgid_alloc_client_t *c = client(register_client(name));
        const fgid_pool_cfg_t &p = fgid_pool_cfg[c->pool_id];
        // A cleared bit means the fgid is taken. The bitmap starts at the pool's first block, so
        // the word index is relative: for 16389 in the pool that starts at block 512, 16389 / 32 =
        // 512 gives word 0, and 16389 % 32 = 5 gives bit 5. The utilization counters are left
        // alone, which is why the client detail later prints util 0 beside numfgids 4.
        for (uint32_t f : fgids) c->usage_bitmap[f / 32 - p.start_block] &= ~(1u << (f % 32));
        return c;
    }
};

// ---- statistics tree ----

TEST_F(Mgbl, StatisticsListsWalkTheAllocator) {
    // Both clients go to lr1, so the router list must name lr1 once while its client list names
    // the two in the order they registered.
    register_client("bgp");
    register_client("ospf");
    KeyPath lrs{FGID_TAG_FGID_STATISTICS_SDR};
    EXPECT_EQ(walk(get_next_fgid_statistics, lrs), std::vector<std::string>{"lr1"});
    KeyPath clients{FGID_TAG_FGID_STATISTICS_SDR, {key_text("lr1")}, FGID_TAG_SDR_CLIENT};
    EXPECT_EQ(walk(get_next_fgid_statistics, clients), (std::vector<std::string>{"bgp", "ospf"}));
    KeyPath nobody{FGID_TAG_FGID_STATISTICS_SDR, {key_text("lr9")}, FGID_TAG_SDR_CLIENT};
    EXPECT_TRUE(walk(get_next_fgid_statistics, nobody).empty());
    KeyPath orphan{FGID_TAG_SDR_CLIENT};
    EXPECT_TRUE(walk(get_next_fgid_statistics, orphan).empty()) << "no router in the path";
    KeyPath pools{FGID_TAG_FGID_STATISTICS_POOL};
    EXPECT_EQ(walk(get_next_fgid_statistics, pools), (std::vector<std::string>{"0", "1"}));
    // One summary entry, handed back with next 0; the next call ends.
    KeyPath summary{FGID_TAG_SUMMARY};
    VardisReply r = next_of(get_next_fgid_statistics, summary, -1);
    ASSERT_EQ(r.nkeys, 1);
    EXPECT_EQ(r.keys[0], key_i32(1));
    EXPECT_EQ(r.next, 0);
    EXPECT_TRUE(next_of(get_next_fgid_statistics, summary, 0).end());
    // A list tag the callback does not know is answered with the end of the list, not with an
    // error.
    KeyPath none{12345u};
    EXPECT_TRUE(next_of(get_next_fgid_statistics, none, -1).end());
}

// Compares each statistics entry leaf by leaf. Three fgids are allocated first, so the router,
// client, pool 0 and summary counters have a known value of 3. Pool 1 covers fgids 0 to 16383 and
// pool 0 starts at 16384.
TEST_F(Mgbl, StatisticsEntries) {
    const uint32_t bgp = register_client("bgp");
    ASSERT_EQ(alloc(bgp, 3, 1).size(), 3u);
    // Pool 1 has its own count of fgids in use, which no client of this test changes. It is read
    // here instead of written as a constant, and the summary is expected to be this count plus the
    // 3 of pool 0.
    const uint32_t nonsdr = fgid_pool_cfg[FGID_NON_SDR_POOL].utilization;
    // An unknown client under a known router is not a "not found": the reply repeats the name from
    // the path, with 65535 in the two id leaves and 0 in the counters. Under an unknown router the
    // same request is not found.
    struct Case {
        const char *what;
        std::vector<KeyPath::Row> rows;
        std::vector<std::pair<uint32_t, std::string>> leaves;  // empty: not found
    } cases[] = {
        {"router",
         {FGID_TAG_FGID_STATISTICS_SDR, {key_text("lr1")}},
         {{1093884204, "120832"}, {1188453174, "3"}, {144741595, "3"}}},
        {"unknown router", {FGID_TAG_FGID_STATISTICS_SDR, {key_text("lrx")}}, {}},
        {"client",
         {FGID_TAG_FGID_STATISTICS_SDR, {key_text("lr1")}, FGID_TAG_SDR_CLIENT, {key_text("bgp")}},
         {{1765814772, "bgp"}, {1368866536, "0"}, {87738829, "0"}, {919020637, "3"}, {910657606, "3"}}},
        {"client of no such router",
         {FGID_TAG_FGID_STATISTICS_SDR, {key_text("lrx")}, FGID_TAG_SDR_CLIENT, {key_text("bgp")}},
         {}},
        {"unknown client",
         {FGID_TAG_FGID_STATISTICS_SDR, {key_text("lr1")}, FGID_TAG_SDR_CLIENT, {key_text("ghost")}},
         {{1765814772, "ghost"}, {1368866536, "65535"}, {87738829, "65535"}, {919020637, "0"}, {910657606, "0"}}},
        {"pool 0",
         {FGID_TAG_FGID_STATISTICS_POOL, {key_u32(0)}},
         {{87738829, "0"},
          {348539663, "SDR"},
          {151967463, "Shared"},
          {1196691221, "16384"},
          {1839765654, std::to_string(fgid_pool_cfg[0].total_fgids)},
          {1094557638, "3"},
          {910657606, "3"}}},
        {"pool 1",
         {FGID_TAG_FGID_STATISTICS_POOL, {key_u32(1)}},
         {{87738829, "1"},
          {348539663, "NON_SDR"},
          {151967463, "Dedicated"},
          {1196691221, "0"},
          {1839765654, "16384"},
          {1094557638, std::to_string(nonsdr)},
          {910657606, std::to_string(nonsdr)}}},
        {"no pool 7", {FGID_TAG_FGID_STATISTICS_POOL, {key_u32(7)}}, {}},
        {"pool key of the wrong kind", {FGID_TAG_FGID_STATISTICS_POOL, {key_i32(0)}}, {}},
        {"router key of the wrong kind", {FGID_TAG_FGID_STATISTICS_SDR, {key_i32(1)}}, {}},
        {"summary",
         {FGID_TAG_SUMMARY, {key_i32(1)}},
         {{83357664, "120832"}, {1321101037, std::to_string(3 + nonsdr)}, {1853882081, std::to_string(3 + nonsdr)}}},
    };
    // A new request per case keeps the replies apart. The callback returns 0 for the good and the
    // bad paths alike, so only the reply tells them from each other.
    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        KeyPath kp(c.rows);
        VardisRequest req(vwire::kGetObject);
        EXPECT_EQ(get_object_fgid_statistics(req.tctx(), kp.get()), 0);
        VardisReply r = req.reply();
        if (c.leaves.empty()) {
            EXPECT_TRUE(r.not_found());
            continue;
        }
        ASSERT_EQ(r.kind, vwire::kReplyTagValues);
        // The count is asserted before the loop so that the index cannot run past the reply. Tag
        // and position are both compared, so a change in the order of the leaves fails too.
        ASSERT_EQ(r.tvs.size(), c.leaves.size());
        for (size_t i = 0; i < c.leaves.size(); i++) {
            EXPECT_EQ(r.tvs[i].tag, c.leaves[i].first) << i;
            EXPECT_EQ(r.tvs[i].v.show(), c.leaves[i].second) << i;
        }
    }
    EXPECT_TRUE(traced("mgbl-error", "the schema gives a uint32")) << "a key of the wrong kind is traced";
}

// ---- operational tree ----

// The rows of a client's fgids within a range: (text, continuation flag).
std::vector<std::pair<std::string, std::string>> client_rows(int32_t first, int32_t count) {
    // The range is an entry with two keys, the first fgid and the number of fgids, not the last
    // one. Each row below it has two keys as well: the finished text and the continuation flag.
    KeyPath kp{FGID_TAG_FGID_SDR, {key_text("lr1")},   FGID_TAG_SDR_CLIENT,
               {key_text("bgp")}, FGID_TAG_FGID_RANGE, {key_i32(first), key_i32(count)},
               FGID_TAG_ROW};
    std::vector<std::pair<std::string, std::string>> out;
    int64_t next = -1;
    // At most 100 rows of ten fgids are collected, which is ample for the 25 fgids held at most.
    for (int i = 0; i < 100; i++) {
        VardisReply r = next_of(get_next_fgid, kp, next);
        if (r.end() || r.nkeys != 2) break;
        out.emplace_back(r.keys[0].show(), r.keys[1].show());
        next = r.next;
    }
    return out;
}

// Builds the row text the callback is expected to give. For {16384, 16385} the result is "  16384,
// 16385" and a line break: seven columns per number, a comma between them, and the break in place
// of the comma after the last.
std::string row_of(const std::vector<uint32_t> &fgids) {
    std::string s;
    char buf[16];
    for (size_t i = 0; i < fgids.size(); i++) {
        snprintf(buf, sizeof buf, "%7d%s", fgids[i], i + 1 == fgids.size() ? "\n" : ",");
        s += buf;
    }
    return s;
}

// Follows the operational tree from the routers down to the rows. The fgids pile up in held as 2,
// 10 and 25, and held is compared without sorting, so the allocator must hand out ascending fgids
// over the three calls for the rows to match.
TEST_F(Mgbl, RoutersClientsAndTheirFgidRows) {
    const uint32_t bgp = register_client("bgp");
    KeyPath lrs{FGID_TAG_FGID_SDR};
    EXPECT_EQ(walk(get_next_fgid, lrs), std::vector<std::string>{"lr1"});
    KeyPath clients{FGID_TAG_FGID_SDR, {key_text("lr1")}, FGID_TAG_SDR_CLIENT};
    EXPECT_EQ(walk(get_next_fgid, clients), std::vector<std::string>{"bgp"});
    KeyPath strangers{FGID_TAG_FGID_SDR, {key_text("lr7")}, FGID_TAG_SDR_CLIENT};
    EXPECT_TRUE(walk(get_next_fgid, strangers).empty());
    // One default range, (0, max fgids), then the end.
    KeyPath ranges{FGID_TAG_FGID_SDR, {key_text("lr1")}, FGID_TAG_SDR_CLIENT, {key_text("bgp")}, FGID_TAG_FGID_RANGE};
    VardisReply r = next_of(get_next_fgid, ranges, -1);
    ASSERT_EQ(r.nkeys, 2);
    EXPECT_EQ(r.keys[0], key_i32(0));
    EXPECT_EQ(r.keys[1], key_i32(120832));
    // The range list has one entry, so the next value of the first reply must already lead to the
    // end.
    EXPECT_TRUE(next_of(get_next_fgid, ranges, r.next).end());

    // Two fgids: one row, each right-aligned in 7, "," between, "\n" at the end.
    std::vector<uint32_t> held = alloc(bgp, 2, 1);
    EXPECT_EQ(client_rows(0, 120832), (std::vector<std::pair<std::string, std::string>>{{row_of(held), "0"}}));
    // Ten: one row ending in "\n" after the tenth, then the end.
    for (uint32_t f : alloc(bgp, 8, 2)) held.push_back(f);
    // Ten is the edge case: the row is full and nothing is left, so no empty second row may
    // follow.
    EXPECT_EQ(client_rows(0, 120832), (std::vector<std::pair<std::string, std::string>>{{row_of(held), "0"}}));
    // Twenty-five: rows of 10, 10 and 5, the later ones continued.
    for (uint32_t f : alloc(bgp, 15, 3)) held.push_back(f);
    auto rows = client_rows(0, 120832);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], std::make_pair(row_of({held.begin(), held.begin() + 10}), std::string("0")));
    EXPECT_EQ(rows[1], std::make_pair(row_of({held.begin() + 10, held.begin() + 20}), std::string("1")));
    EXPECT_EQ(rows[2], std::make_pair(row_of({held.begin() + 20, held.end()}), std::string("1")));
    // A range starting below the pool starts at the pool; a range cuts the walk.
    EXPECT_EQ(client_rows(0, 16384 + 3).size(), 1u);
    // Range (0, 16387) covers fgids 0 to 16386. The pool starts at 16384, so three fgids remain:
    // 16384, 16385 and 16386, the first three held.
    EXPECT_EQ(client_rows(0, 16384 + 3)[0].first, row_of({held[0], held[1], held[2]}));
    // A count of 2 from held[5] reaches held[6] only when the two are neighbours, which holds
    // because the client took its fgids without a gap.
    EXPECT_EQ(client_rows(static_cast<int32_t>(held[5]), 2)[0].first, row_of({held[5], held[6]}));
    EXPECT_TRUE(client_rows(-5, 3).empty()) << "a range the pool does not reach";

    // The objects echo the path's names.
    KeyPath row{FGID_TAG_FGID_SDR,   {key_text("lr1")},
                FGID_TAG_SDR_CLIENT, {key_text("bgp")},
                FGID_TAG_FGID_RANGE, {key_i32(0), key_i32(120832)},
                FGID_TAG_ROW,        {key_text(rows[0].first), key_i32(0)}};
    VardisRequest req(vwire::kGetObject);
    get_object_fgid(req.tctx(), row.get());
    VardisReply o = req.reply();
    EXPECT_EQ(text_of(o, 27776813), "lr1");
    EXPECT_EQ(text_of(o, 1452120448), "bgp");
    EXPECT_EQ(text_of(o, 771947262), rows[0].first);
    KeyPath lr_entry{FGID_TAG_FGID_SDR, {key_text("lr1")}};
    VardisRequest lreq(vwire::kGetObject);
    get_object_fgid(lreq.tctx(), lr_entry.get());
    EXPECT_EQ(text_of(lreq.reply(), 1923963030), "lr1");
    KeyPath client_entry{FGID_TAG_FGID_SDR, {key_text("lr1")}, FGID_TAG_SDR_CLIENT, {key_text("bgp")}};
    VardisRequest creq(vwire::kGetObject);
    get_object_fgid(creq.tctx(), client_entry.get());
    EXPECT_EQ(text_of(creq.reply(), 202559156), "application.");
}

// An fgid counts as in use when a present rack has a destination bit for it, whether a client
// holds it or not. So fgid 5 is listed without an owner, and fgid 7, programmed only in absent
// rack 2, is left out.
TEST_F(Mgbl, FgidsInUseWithTheirOwnerAndDestinations) {
    const uint32_t bgp = register_client("bgp");
    const uint32_t f = alloc(bgp, 1, 1)[0];
    // Six destinations make up a line card: bit 6 is card 1, device 0. The extension word goes on
    // at destination 48, so its bit 0 is 48 / 6 = card 8, device 0, and its bit 16 is destination
    // 64, card 10, device 4.
    fgid_prog_rack_bitmap_update(0, f, 0x1ff, 0);           // line card 0: devices 0-5, line card 1: 0-2
    fgid_prog_rack_bitmap_update(1, f, 0, 1ull << 16 | 1);  // extension: line card 8 device 0, line card 10 device 4
    fgid_prog_rack_bitmap_update(0, 5, 1, 0);               // a static fgid nobody holds
    fgid_prog_rack_bitmap_update(2, 7, 1, 0);               // rack 2 is not present: not in use
    KeyPath fgids{FGID_TAG_OPER_FGID_FGID};
    EXPECT_EQ(walk(get_next_fgid, fgids), (std::vector<std::string>{"5", std::to_string(f)}));

    KeyPath dest{FGID_TAG_OPER_FGID_FGID, {key_i32(static_cast<int32_t>(f))}, FGID_TAG_DESTINATION};
    // Eight destinations fill one key, which ends in a comma and a line break. The 9 of rack 0 and
    // the 2 of rack 1 therefore give a first key of eight and a second of three that keeps its
    // trailing ", ".
    EXPECT_EQ(walk(get_next_fgid, dest),
              (std::vector<std::string>{"0/0/0, 0/0/1, 0/0/2, 0/0/3, 0/0/4, 0/0/5, 0/1/0, 0/1/1,\n",
                                        "0/1/2, 1/8/0, 1/10/4, "}));
    KeyPath no_dest{FGID_TAG_OPER_FGID_FGID, {key_i32(9)}, FGID_TAG_DESTINATION};
    EXPECT_TRUE(walk(get_next_fgid, no_dest).empty());

    struct Case {
        int32_t fgid;
        std::string count, info;
    } cases[] = {
        {static_cast<int32_t>(f), "11", "client id = 0, client name = bgp, SDR name = lr1"},
        {5, "1", "FGID (5) is not associated to any client"},
    };
    // The count of 11 adds up both racks and both words: 9 bits in rack 0 and 2 extension bits in
    // rack 1.
    for (const Case &c : cases) {
        KeyPath kp{FGID_TAG_OPER_FGID_FGID, {key_i32(c.fgid)}};
        VardisRequest req(vwire::kGetObject);
        get_object_fgid(req.tctx(), kp.get());
        VardisReply r = req.reply();
        EXPECT_EQ(text_of(r, 771947262), std::to_string(c.fgid));
        EXPECT_EQ(text_of(r, 1131426744), c.count);
        EXPECT_EQ(text_of(r, 732519156), c.info);
    }
}

// Shows the stored words of one fgid per rack, and again in rows of four racks. Racks 0 to 15 make
// rows 0, 4, 8 and 12, and racks 240 to 243 make row 240, so a row's key is its first rack.
TEST_F(Mgbl, RackBitmapsOfAnFgid) {
    const uint32_t f = 20000;
    fgid_prog_rack_bitmap_update(0, f, 0x5, 0x3);
    fgid_prog_rack_bitmap_update(kFcc, f, 0x80, 0);
    KeyPath racks{FGID_TAG_OPER_FGID_FGID, {key_i32(f)}, FGID_TAG_FGID_RACK};
    std::vector<std::string> want;
    for (int r = 0; r < 16; r++) want.push_back(std::to_string(r));
    for (int r = 240; r < 244; r++) want.push_back(std::to_string(r));
    // Unlike the rack list of the error check, this one does not depend on which racks are
    // present; an absent rack shows zeros.
    EXPECT_EQ(walk(get_next_fgid, racks), want) << "present or not";
    KeyPath rows{FGID_TAG_OPER_FGID_FGID, {key_i32(f)}, FGID_TAG_RACK_ROW};
    EXPECT_EQ(walk(get_next_fgid, rows), (std::vector<std::string>{"0", "4", "8", "12", "240"}));

    struct Case {
        uint32_t list;
        int32_t rack;
        std::string text;  // "": not found
    } cases[] = {
        {FGID_TAG_FGID_RACK, 0, bin(0x5) + "-" + bin(0x3)},
        {FGID_TAG_FGID_RACK, 3, bin(0) + "-" + bin(0)},  // absent
        {FGID_TAG_FGID_RACK, 240, bin(0x80) + "-" + bin(0)},
        {FGID_TAG_FGID_RACK, 300, ""},
        {FGID_TAG_RACK_ROW, 0,
         "0x0000000000000005-0000000000000003 0000000000000000-0000000000000000 "
         "0000000000000000-0000000000000000 0000000000000000-0000000000000000"},
        {FGID_TAG_RACK_ROW, 240,
         "0x0000000000000080-0000000000000000 0000000000000000-0000000000000000 "
         "0000000000000000-0000000000000000 0000000000000000-0000000000000000"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rack);
        KeyPath kp{FGID_TAG_OPER_FGID_FGID, {key_i32(f)}, c.list, {key_i32(c.rack)}};
        VardisRequest req(vwire::kGetObject);
        get_object_fgid(req.tctx(), kp.get());
        VardisReply r = req.reply();
        if (c.text.empty()) {
            EXPECT_TRUE(r.not_found());
            continue;
        }
        EXPECT_EQ(text_of(r, 1453142177), c.text);
        // Checks the width of the expected text itself. One rack is 64 binary digits, "-" and 64
        // more, so 129. A row is "0x", then 16 + 1 + 16 = 33 hexadecimal characters, then three
        // more racks of 33 with a space before each: 2 + 33 + 102 = 137.
        EXPECT_EQ(c.text.size(), c.list == FGID_TAG_FGID_RACK ? 129u : 2u + 33 + 3 * 34);
    }
}

// Keys the schema does not give that kind, or out of the tables: the end or not found.
TEST_F(Mgbl, KeysOfTheWrongKindOrRange) {
    // With bgp registered, the case without a range can end early only because the range is
    // missing, not because the client is unknown.
    register_client("bgp");
    struct Case {
        const char *what;
        std::vector<KeyPath::Row> rows;
        bool object;
    } cases[] = {
        {"fgid as text", {FGID_TAG_OPER_FGID_FGID, {key_text("12")}}, true},
        {"fgid -1", {FGID_TAG_OPER_FGID_FGID, {key_i32(-1)}}, true},
        {"fgid past the table", {FGID_TAG_OPER_FGID_FGID, {key_i32(120832)}}, true},
        {"destinations of fgid -1", {FGID_TAG_OPER_FGID_FGID, {key_i32(-1)}, FGID_TAG_DESTINATION}, false},
        {"destinations under a text fgid", {FGID_TAG_OPER_FGID_FGID, {key_text("x")}, FGID_TAG_DESTINATION}, false},
        {"rack bitmap of a huge fgid",
         {FGID_TAG_OPER_FGID_FGID, {key_i32(1 << 30)}, FGID_TAG_FGID_RACK, {key_i32(0)}},
         true},
        {"rack of an error check as text",
         {FGID_TAG_PROG_ERROR, {key_i32(0), key_i32(9)}, FGID_TAG_PROG_ERROR_RACK, {key_text("0")}},
         true},
        {"router as a number", {FGID_TAG_FGID_SDR, {key_i32(1)}, FGID_TAG_SDR_CLIENT}, false},
        {"client rows without a range",
         {FGID_TAG_FGID_SDR, {key_text("lr1")}, FGID_TAG_SDR_CLIENT, {key_text("bgp")}, FGID_TAG_ROW},
         false},
        {"no rows at all", {}, true},
    };
    // Fgids run from 0 to 120831, so 120832 is the first one past the table, and -1 and 1 << 30
    // lie far outside it. Such keys come straight from the path and must be refused before they
    // index anything.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        KeyPath kp(c.rows);
        VardisRequest req(c.object ? vwire::kGetObject : vwire::kGetNext);
        if (c.object) {
            EXPECT_EQ(get_object_fgid(req.tctx(), kp.get()), 0);
        } else {
            EXPECT_EQ(get_next_fgid(req.tctx(), kp.get(), -1), 0);
        }
        VardisReply r = req.reply();
        EXPECT_TRUE(c.object ? r.not_found() : r.end());
    }
    // None of the refused paths may leave a query waiting for an answer.
    EXPECT_EQ(fgid_mgbl_queries_pending(), 0u);
}

// ---- hardware bitmap queries ----

struct Asic {
    // One ASIC entry of a driver's answer. An empty word list leaves its field out of the message,
    // which is a different case from words that are 0: without extension words the status has to
    // be judged from the bitmap words alone.
    Asic(uint32_t u, uint32_t s, uint32_t i, uint32_t t, uint32_t c, std::vector<uint64_t> b,
         std::vector<uint64_t> e = {})
        : unit(u), slot(s), instance(i), type(t), asic_class(c), bitmap(std::move(b)), ext(std::move(e)) {}
    uint32_t unit, slot, instance, type, asic_class;
    std::vector<uint64_t> bitmap, ext;
    // Set to false, the unit field is left out of the message instead of being sent as 0.
    bool has_unit = true;
};

// A driver's answer with these ASIC entries; the arrays live as long as it.
struct BitmapAnswer {
    gensc_fgid_driver_mgbl_bitmap_response msg;
    std::vector<gensc_fgid_driver_asic_fgid_info> infos;
    std::vector<Asic> asics;
    // The message refers to arrays owned by this object, so the list is moved into the member
    // first and the loop takes its pointers from there, not from the parameter. The object has to
    // outlive the callback it is passed to.
    BitmapAnswer(uint32_t fgid, std::vector<Asic> a) : asics(std::move(a)) {
        gensc_fgid_driver_mgbl_bitmap_response_init(&msg);
        gensc_fgid_driver_mgbl_bitmap_response_set_fgid(&msg, fgid);
        for (Asic &x : asics) {
            gensc_fgid_driver_asic_fgid_info i;
            gensc_fgid_driver_asic_fgid_info_init(&i);
            if (x.has_unit) gensc_fgid_driver_asic_fgid_info_set_unit(&i, x.unit);
            gensc_fgid_driver_asic_fgid_info_set_rack_type(&i, 0);
            gensc_fgid_driver_asic_fgid_info_set_slot(&i, x.slot);
            gensc_fgid_driver_asic_fgid_info_set_instance(&i, x.instance);
            gensc_fgid_driver_asic_fgid_info_set_fgid_asic_type(&i, x.type);
            gensc_fgid_driver_asic_fgid_info_set_asic_class(&i, x.asic_class);
            if (!x.bitmap.empty())
                gensc_fgid_driver_asic_fgid_info_set_bitmap(&i, x.bitmap.data(),
                                                            static_cast<uint32_t>(x.bitmap.size()));
            if (!x.ext.empty())
                gensc_fgid_driver_asic_fgid_info_set_bitmap_ext(&i, x.ext.data(), static_cast<uint32_t>(x.ext.size()));
            infos.push_back(i);
        }
        // The address of infos is taken after the loop because a growing vector can move its
        // elements. With no entries the field stays unset, which is how the empty answer is made.
        if (!infos.empty())
            gensc_fgid_driver_mgbl_bitmap_response_set_asic_infos(&msg, infos.data(),
                                                                  static_cast<uint32_t>(infos.size()));
    }
};

// Adds registered drivers: clients 1 and 2 of rack 0 on connections 1 and 2, and client 1 of rack
// 240 on connection 3. Rack 1 is present but has no driver, and several tests depend on that.
class Hardware : public Mgbl {
protected:
    void SetUp() override {
        Mgbl::SetUp();
        join(0, 1, 1);
        join(0, 2, 2);
        join(kFcc, 1, 3);
        fgid_prog_rack_bitmap_update(0, kFgid, 0x6, 0x1);
    }
    static constexpr uint32_t kFgid = 20000;
    // The get_object of a driver entry of rack 0: its result, the request it sent (cookie), if any.
    int ask(VardisRequest &req, int32_t client, uint64_t *cookie = nullptr, uint32_t rack = 0) {
        KeyPath kp{FGID_TAG_OPER_FGID_FGID,
                   {key_i32(kFgid)},
                   kHwContainer,
                   FGID_TAG_HARDWARE_RACK,
                   {key_i32(static_cast<int32_t>(rack))},
                   FGID_TAG_DRIVER,
                   {key_i32(client)}};
        // The request log grows over the whole test, so its length beforehand shows whether this
        // call sent anything. When nothing was sent, cookie keeps its old value.
        const size_t before = stub_fake::calls("fgid_driver_mgbl_bitmap_req").size();
        const int rc = get_object_fgid_drvr_info(req.tctx(), kp.get());
        auto sent = stub_fake::calls("fgid_driver_mgbl_bitmap_req");
        if (sent.size() > before && cookie != nullptr) {
            *cookie = sent.back().cookie;
            // Client number and connection id must be the same for this check. That is so for
            // clients 1 and 2 of rack 0, while client 1 of rack 240 sits on connection 3.
            EXPECT_EQ(sent.back().h, driver(client));
            EXPECT_EQ(sent.back().as<gensc_fgid_mgbl_bitmap_req>()->fgid, kFgid);
        }
        return rc;
    }
};

// Each unit has two leaves, a text and a flag; these are the tags for units 0 and 1. The flag is
// true below both for a unit with status OK and for one with ERR, so the status has to be read
// from the text.
constexpr uint32_t kText0 = 177717695, kFlag0 = 1242796180, kText1 = 1727660443, kFlag1 = 265387972;

// This tree lists a rack only when a driver is registered for it, and a rack number beyond the
// tables, such as 900, simply gives an empty list.
TEST_F(Hardware, RacksAndDriversOfTheTree) {
    KeyPath racks{FGID_TAG_OPER_FGID_FGID, {key_i32(kFgid)}, kHwContainer, FGID_TAG_HARDWARE_RACK};
    EXPECT_EQ(walk(get_next_fgid_drvr_info, racks), (std::vector<std::string>{"0", "240"})) << "rack 1 has no driver";
    KeyPath drivers{FGID_TAG_OPER_FGID_FGID, {key_i32(kFgid)}, kHwContainer,
                    FGID_TAG_HARDWARE_RACK,  {key_i32(0)},     FGID_TAG_DRIVER};
    EXPECT_EQ(walk(get_next_fgid_drvr_info, drivers), (std::vector<std::string>{"1", "2"}));
    KeyPath far{FGID_TAG_OPER_FGID_FGID, {key_i32(kFgid)}, kHwContainer,
                FGID_TAG_HARDWARE_RACK,  {key_i32(900)},   FGID_TAG_DRIVER};
    EXPECT_TRUE(walk(get_next_fgid_drvr_info, far).empty());
    KeyPath rack{FGID_TAG_OPER_FGID_FGID, {key_i32(kFgid)}, kHwContainer, FGID_TAG_HARDWARE_RACK, {key_i32(0)}};
    VardisRequest req(vwire::kGetObject);
    get_object_fgid_drvr_info(req.tctx(), rack.get());
    EXPECT_EQ(text_of(req.reply(), 881608522), "0");
}

TEST_F(Hardware, EachAsicAgainstTheExpectedBitmap) {
    VardisRequest req(vwire::kGetObject);
    uint64_t cookie = 0;
    // The callback sends the request and returns the delayed code without a reply. The answer
    // callback later finds the waiting query by the cookie, replies to it and removes it, which
    // takes the pending count from 1 back to 0.
    ASSERT_EQ(ask(req, 1, &cookie), VARDIS_DELAYED_RESPONSE);
    EXPECT_FALSE(req.answered());
    EXPECT_EQ(fgid_mgbl_queries_pending(), 1u);
    // The entry of {0x6, extension 0x1}: destination 48 is the extension's bit 0.
    constexpr uint64_t kEntry = 0x6 | 1ull << 48;
    BitmapAnswer a(kFgid, {{0, 0, 0, 2, 2, {kEntry, 0, 0}},     // as expected
                           {1, 0, 1, 2, 2, {kEntry, 0x1, 0}},   // a second word that is not 0
                           {40, 0, 2, 2, 2, {kEntry, 0, 0}}});  // no such unit: no leaf
    fgid_driver_mgbl_bitmap_response_cb(driver(1), &a.msg, true, 0, cookie);
    VardisReply r = req.reply();
    ASSERT_EQ(r.kind, vwire::kReplyTagValues);
    // Two known units with two leaves each make four; unit 40 is dropped without spoiling the rest
    // of the answer.
    ASSERT_EQ(r.tvs.size(), 4u);
    // The text shows word 1 above word 0, so the expected entry appears in the second line. For
    // unit 1 the lines are the same because they show what is expected, and the ERR comes from its
    // second word of 1.
    EXPECT_EQ(text_of(r, kText0), "0/FC0/0, Status: OK\ns123: " + bin(0) + "\n     -" + bin(kEntry));
    EXPECT_EQ(text_of(r, kFlag0), "true");
    EXPECT_EQ(text_of(r, kText1), "0/FC0/1, Status: ERR\ns123: " + bin(0) + "\n     -" + bin(kEntry));
    EXPECT_EQ(text_of(r, kFlag1), "true");
    EXPECT_EQ(fgid_mgbl_queries_pending(), 0u);
}

// The expected words are 0x6 and extension 0x1, and each ASIC kind is judged by its own rule. With
// extension words in the answer, the 7s in bitmap words 1 and 2 do not matter. A class 1 s13 is
// compared with 12 bits per instance: 0x6 has nothing above bit 11, so instance 1 must hold 0 and
// instance 0 must hold 0x6, in both cases without destination 48.
TEST_F(Hardware, StatusRulesOfTheAsicKinds) {
    // Gives rack 1 a destination for the same fgid. The b2b cases need it, since rack 0 then
    // expects bit 63 as well.
    fgid_prog_rack_bitmap_update(1, kFgid, 0x10, 0);
    struct Case {
        const char *what;
        Asic asic;
        const char *status;
    } cases[] = {
        {"extension words as expected", {0, 0, 0, 2, 2, {0x6, 7, 7}, {0x1}}, "OK"},
        {"extension word differs", {0, 0, 0, 2, 2, {0x6}, {0x2}}, "ERR"},
        {"no words at all", {0, 0, 0, 2, 2, {}, {}}, "ERR"},
        {"no extension word and destination 48 missing", {0, 0, 0, 2, 2, {0x6, 0}}, "ERR"},
        {"s13 of class 1 sees its instance's 12 bits", {0, 0, 1, 3, 1, {0x0, 0}}, "OK"},
        {"s13 of class 1, instance 0", {0, 0, 0, 3, 1, {0x6, 0}}, "OK"},
        {"b2b in rack 0 adds bit 63 when rack 1 has the fgid",
         {0, 0, 0, 5, 2, {0x6 | 1ull << 48 | 1ull << 63, 0}},
         "OK"},
        {"b2b without bit 63", {0, 0, 0, 5, 2, {0x6 | 1ull << 48, 0}}, "ERR"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        VardisRequest req(vwire::kGetObject);
        uint64_t cookie = 0;
        ASSERT_EQ(ask(req, 1, &cookie), VARDIS_DELAYED_RESPONSE);
        BitmapAnswer a(kFgid, {c.asic});
        fgid_driver_mgbl_bitmap_response_cb(driver(1), &a.msg, true, 0, cookie);
        const std::string t = text_of(req.reply(), kText0);
        EXPECT_NE(t.find(std::string(", Status: ") + c.status + "\n"), std::string::npos) << t;
    }
}

// A node-scoped driver's answer for a table entry {w0, w1}: split at bit 48, the part
// above sent as the extension word when it is not 0.
Asic node_scoped(uint64_t w0, uint64_t w1) {
    // Takes everything from destination 48 up. For w0 = 1 << 63 and w1 = 1 this is 0x8000 |
    // 0x10000 = 0x18000. When the result is 0 the answer has no extension word at all, so the
    // other comparison rule applies.
    const uint64_t ext = (w1 << 16) | (w0 >> 48);
    return ext == 0 ? Asic(0, 0, 0, 2, 2, {w0, 0, 0})
                    : Asic(0, 0, 0, 2, 2, {w0 & 0xffffffffffffull, ext, 0}, {ext, 0, 0});
}

// The entry a driver programs for a rack's words is {main | ext << 48, ext >> 16}; a
// node-scoped driver reads it back split at bit 48, so main bits 48-63 come back as
// extension bits. The status says whether the destinations agree, whichever word holds them.
TEST_F(Hardware, NodeScopedAnswersSplitAtBit48) {
    // The pattern has bits on both sides of bit 48, and its top 16 bits, 0xa5a5, include bit 50.
    // Clearing bit 50 in one of the cases therefore really removes a destination.
    constexpr uint64_t kA5 = 0xa5a5a5a5a5a5a5a5ull;
    struct Case {
        const char *what;
        uint32_t rack;
        uint64_t main, ext;  // the manager's words
        uint64_t w0, w1;     // the ASIC's entry
        const char *status;
    } cases[] = {
        {"all 64 main bits", 0, kA5, 0, kA5, 0, "OK"},
        {"48 main bits: no extension word in the answer", 0, 0xffffffffffffull, 0, 0xffffffffffffull, 0, "OK"},
        {"main bit 63 and extension bit 16", 0, 1ull << 63, 0x10000, 1ull << 63, 1, "OK"},
        {"main bits 48-63 and extension bits 0-15 on the same destinations", 0, 0x3ull << 48, 0x1, 0x3ull << 48, 0,
         "OK"},
        {"main bit 50 missing in the ASIC", 0, kA5, 0, kA5 & ~(1ull << 50), 0, "ERR"},
        {"an extra destination 64 in the ASIC", 0, kA5, 0, kA5, 1, "ERR"},
        {"extension bit 16 missing in the ASIC", 0, 0x6, 0x10000, 0x6, 0, "ERR"},
        {"a fabric-card rack's bits above 47", kFcc, 0xfull << 56, 0, 0xfull << 56, 0, "OK"},
    };
    // The helper expects client number and connection id to agree, so rack 240 gets a client 3 on
    // connection 3 here; its client 1 would fail that check.
    join(kFcc, 3, 3);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const int client = c.rack == kFcc ? 3 : 1;
        // A fabric-card rack has its own update call, which takes a single word. Either call
        // replaces the words of the previous case, so bits do not pile up from one case to the
        // next.
        if (c.rack == kFcc)
            fgid_prog_rack_fcc_bitmap_update(kFcc, kFgid, c.main);
        else
            fgid_prog_rack_bitmap_update(c.rack, kFgid, c.main, c.ext);
        VardisRequest req(vwire::kGetObject);
        uint64_t cookie = 0;
        ASSERT_EQ(ask(req, client, &cookie, c.rack), VARDIS_DELAYED_RESPONSE);
        BitmapAnswer a(kFgid, {node_scoped(c.w0, c.w1)});
        fgid_driver_mgbl_bitmap_response_cb(driver(client), &a.msg, true, 0, cookie);
        const std::string t = text_of(req.reply(), kText0);
        EXPECT_NE(t.find(std::string(", Status: ") + c.status + "\n"), std::string::npos) << t;
    }
}

// Three queries are open at once, two of them at driver 1, so only the cookie can tell which one
// an answer belongs to. An answer with nothing to show gives "not found", while a status without a
// message gives an error text.
TEST_F(Hardware, AnswersWithoutLeavesOrMessage) {
    VardisRequest empty(vwire::kGetObject), units(vwire::kGetObject), broken(vwire::kGetObject);
    uint64_t c1 = 0, c2 = 0, c3 = 0;
    ASSERT_EQ(ask(empty, 1, &c1), VARDIS_DELAYED_RESPONSE);
    ASSERT_EQ(ask(units, 1, &c2), VARDIS_DELAYED_RESPONSE);
    ASSERT_EQ(ask(broken, 2, &c3), VARDIS_DELAYED_RESPONSE);
    BitmapAnswer none(kFgid, {});
    fgid_driver_mgbl_bitmap_response_cb(driver(1), &none.msg, true, 0, c1);
    EXPECT_TRUE(empty.reply().not_found());
    Asic no_unit{0, 0, 0, 2, 2, {0x6}};
    no_unit.has_unit = false;
    // Unit 36 is the first number past the valid 0 to 35, and the second entry has no unit at all.
    // Neither may produce a leaf, and with none left the reply is "not found".
    BitmapAnswer odd(kFgid, {{36, 0, 0, 2, 2, {0x6}}, no_unit});
    fgid_driver_mgbl_bitmap_response_cb(driver(1), &odd.msg, true, 0, c2);
    EXPECT_TRUE(units.reply().not_found()) << "units outside 0..35 give no leaf";
    fgid_driver_mgbl_bitmap_response_cb(driver(2), nullptr, true, -4, c3);
    EXPECT_EQ(broken.reply().error, "fgid_driver client 2 of rack 0 answered with status -4");
    EXPECT_EQ(fgid_mgbl_queries_pending(), 0u);
}

// When no request goes out, the callback must reply at once and return 0. Returning the delayed
// code would leave the agent waiting for an answer that cannot come.
TEST_F(Hardware, QueriesThatAreNotSent) {
    VardisRequest unregistered(vwire::kGetObject), outside(vwire::kGetObject), refused(vwire::kGetObject);
    EXPECT_EQ(ask(unregistered, 3), 0);
    EXPECT_TRUE(unregistered.reply().not_found());
    EXPECT_EQ(ask(outside, 1, nullptr, 900), 0);
    EXPECT_TRUE(outside.reply().not_found());
    EXPECT_TRUE(stub_fake::calls("fgid_driver_mgbl_bitmap_req").empty());
    stub_fake::answer("fgid_driver_mgbl_bitmap_req", -3);
    EXPECT_EQ(ask(refused, 2), 0);
    EXPECT_TRUE(refused.reply().not_found());
    EXPECT_TRUE(traced("mgbl-info", "get_object_fgid_drvr_info NEXI msg send failure"));
    auto raised = messages_of(&zeb_msg_rec_fgid_mgr_drvr_info_request_failed);
    ASSERT_EQ(raised.size(), 1u);
    // The send result -3 is printed as an unsigned 32-bit number, which gives 0xfffffffd.
    EXPECT_NE(raised[0].find("client 0x2. rc = 0xfffffffd"), std::string::npos) << raised[0];
    EXPECT_EQ(fgid_mgbl_queries_pending(), 0u);
}

// A driver that does not answer: the agent hears an error at the time limit,
// an answer after that finds no query, and nothing waits any more.
TEST_F(Hardware, TimeLimitOfADriverThatDoesNotAnswer) {
    VardisRequest req(vwire::kGetObject);
    uint64_t cookie = 0;
    ASSERT_EQ(ask(req, 1, &cookie), VARDIS_DELAYED_RESPONSE);
    // One millisecond short of the limit, at 4999 ms, the query must still be waiting. The single
    // millisecond added below reaches exactly 5000, and that already counts as expired.
    tickr_test_clock_advance((FGID_MGBL_QUERY_LIMIT_MS - 1) * kMs);
    // Advancing the clock ends nothing by itself; expired queries are found when this function
    // runs, so the test calls it after each step.
    fgid_mgbl_query_timer_process();
    EXPECT_FALSE(req.answered());
    tickr_test_clock_advance(kMs);
    fgid_mgbl_query_timer_process();
    EXPECT_EQ(req.reply().error, "fgid_driver client 1 of rack 0 did not answer within 5000 ms");
    EXPECT_EQ(fgid_mgbl_queries_pending(), 0u);
    BitmapAnswer late(kFgid, {{0, 0, 0, 2, 2, {0x6}}});
    fgid_driver_mgbl_bitmap_response_cb(driver(1), &late.msg, true, 0, cookie);
    // The late answer carries the old cookie but its query has been removed. The reply must stay
    // the time-limit error, since a request may be answered only once.
    EXPECT_EQ(req.reply().error, "fgid_driver client 1 of rack 0 did not answer within 5000 ms") << "answered once";
    EXPECT_TRUE(traced("mgbl-info", "ended before this answer"));
}

// Two ways a query loses its partner. After a session shutdown the agent's request context is
// gone, so a driver's answer must be dropped without a reply. When a driver disconnects the agent
// is still there and has to be told.
TEST_F(Hardware, SessionShutdownAndDriversThatGo) {
    VardisRequest old(vwire::kGetObject), gone(vwire::kGetObject);
    uint64_t c1 = 0, c2 = 0;
    ASSERT_EQ(ask(old, 1, &c1), VARDIS_DELAYED_RESPONSE);
    fgid_mgbl_oper_shutdown_cb();
    EXPECT_EQ(fgid_mgbl_session_id, 1u);
    fgid_mgbl_oper_shutdown_cb();
    EXPECT_EQ(fgid_mgbl_session_id, 2u) << "each shutdown counts";
    BitmapAnswer a(kFgid, {{0, 0, 0, 2, 2, {0x6}}});
    fgid_driver_mgbl_bitmap_response_cb(driver(1), &a.msg, true, 0, c1);
    EXPECT_FALSE(old.answered()) << "its context went with the session";
    // A query remembers the session it was asked in. This one started in session 0 and two
    // shutdowns have raised the number to 2, so its answer no longer fits.
    EXPECT_TRUE(traced("mgbl-info", "mgbl oper shutdown happened, current session id: 2, resp session id: 0"));

    ASSERT_EQ(ask(gone, 2, &c2), VARDIS_DELAYED_RESPONSE);
    // Only the queries at the connection that went are ended; the one at client 2 has to survive
    // the loss of client 1.
    fgid_mgbl_driver_gone(driver(1));
    EXPECT_FALSE(gone.answered()) << "another driver went";
    fgid_mgbl_driver_gone(driver(2));
    EXPECT_EQ(gone.reply().error, "fgid_driver client 2 of rack 0 went away before it answered");
    EXPECT_EQ(fgid_mgbl_queries_pending(), 0u);
}

// ---- programming-error check ----

struct ErrAnswer {
    gensc_fgid_driver_prog_err_list_response msg;
    std::vector<uint32_t> fgids;
    std::string node;
    // The list and the name are moved into members before the message is filled, because the
    // message refers to them. The object must stay in place until the callback has returned.
    ErrAnswer(uint32_t rack, uint32_t start, uint32_t end, uint32_t total, std::vector<uint32_t> f, std::string n)
        : fgids(std::move(f)), node(std::move(n)) {
        gensc_fgid_driver_prog_err_list_response_init(&msg);
        gensc_fgid_driver_prog_err_list_response_set_rack(&msg, rack);
        gensc_fgid_driver_prog_err_list_response_set_start_fgid(&msg, start);
        gensc_fgid_driver_prog_err_list_response_set_end_fgid(&msg, end);
        gensc_fgid_driver_prog_err_list_response_set_total(&msg, total);
        if (!fgids.empty())
            gensc_fgid_driver_prog_err_list_response_set_fgids(&msg, fgids.data(), static_cast<uint32_t>(fgids.size()));
        gensc_fgid_driver_prog_err_list_response_set_node_name(&msg, node.c_str());
    }
};

// Uses the drivers of the base fixture: rack 0 has two, so one check always waits for two
// connections, and rack 1 has none. Its ask takes a range and a rack and hides the one that asks
// for a single fgid.
class ErrorCheck : public Hardware {
protected:
    // The get_object of rack's entry of the range first..last.
    static int ask(VardisRequest &req, int32_t first, int32_t last, int32_t rack) {
        KeyPath kp{FGID_TAG_PROG_ERROR, {key_i32(first), key_i32(last)}, FGID_TAG_PROG_ERROR_RACK, {key_i32(rack)}};
        return get_object_fgid(req.tctx(), kp.get());
    }
    // The chunk requests sent so far: (connection, start, end, cookie).
    struct Chunk {
        void *h;
        uint32_t start, end;
        uint64_t cookie;
        size_t words, remote, exts;
    };
    // Reads the whole request log of the test, failed sends included. Indexes therefore carry on
    // from one check to the next: after a first check that sent two requests, the next one starts
    // at index 2.
    static std::vector<Chunk> chunks() {
        std::vector<Chunk> out;
        for (const stub_record::entry &e : stub_fake::calls("fgid_driver_mgbl_prog_err_list_req")) {
            const auto *m = e.as<gensc_fgid_prog_err_list_request>();
            out.push_back({e.h, m->start_fgid, m->end_fgid, e.cookie, m->bitmaps_count, m->remote_rack_bitmap_count,
                           m->bitmaps_ext_count});
        }
        return out;
    }
    // Answers one recorded request with its own connection, range and cookie, so that it counts
    // for the check that sent it. A test alters the chunk or passes another rack to break exactly
    // one of these ties.
    static void answer(const Chunk &c, uint32_t total, std::vector<uint32_t> fgids, const std::string &node,
                       uint32_t rack = 0) {
        ErrAnswer a(rack, c.start, c.end, total, std::move(fgids), node);
        fgid_driver_mgbl_prog_err_list_response_cb(static_cast<fgid_driver_client_handle *>(c.h), &a.msg, true, 0,
                                                   c.cookie);
    }
};

constexpr uint32_t kRackLeaf = 1910754513, kRackText = 1965137766, kReport = 1152269459, kFound = 355045201,
                   kErrors = 1718204408, kInvalid = 1377540356, kNoDriver = 1548837220;

TEST_F(ErrorCheck, RacksOfTheCheckAreThePresentOnes) {
    KeyPath racks{FGID_TAG_PROG_ERROR, {key_i32(0), key_i32(10)}, FGID_TAG_PROG_ERROR_RACK};
    // Present racks are listed even without a driver, so rack 1 appears; asking for it then
    // reports that it has none.
    EXPECT_EQ(walk(get_next_fgid, racks), (std::vector<std::string>{"0", "1", "240"}));
    KeyPath ranges{FGID_TAG_PROG_ERROR};
    EXPECT_TRUE(walk(get_next_fgid, ranges).empty()) << "given by the operator only";
    KeyPath count{FGID_TAG_COUNT};
    EXPECT_TRUE(walk(get_next_fgid, count).empty());
}

// Replies that need no driver. The range is checked first: for 10 to 9, or for a last fgid of
// 120832, one past the table, the reply is just the rack text and the invalid flag, even though
// rack 240 does have a driver.
TEST_F(ErrorCheck, AnsweredAtOnce) {
    struct Case {
        const char *what;
        int32_t first, last, rack;
        std::vector<std::pair<uint32_t, std::string>> leaves;
    } cases[] = {
        {"first above last", 10, 9, 0, {{kRackText, "0"}, {kInvalid, "true"}}},
        {"past the fgids", 0, 120832, 240, {{kRackText, "F0"}, {kInvalid, "true"}}},
        {"a rack without a driver",
         0,
         100,
         1,
         {{kRackLeaf, "1"}, {kRackText, "1"}, {kNoDriver, "true"}, {kInvalid, "false"}, {kFound, "false"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        VardisRequest req(vwire::kGetObject);
        EXPECT_EQ(ask(req, c.first, c.last, c.rack), 0);
        VardisReply r = req.reply();
        ASSERT_EQ(r.tvs.size(), c.leaves.size());
        for (size_t i = 0; i < c.leaves.size(); i++) {
            EXPECT_EQ(r.tvs[i].tag, c.leaves[i].first);
            EXPECT_EQ(r.tvs[i].v.show(), c.leaves[i].second);
        }
    }
    EXPECT_TRUE(chunks().empty());
    EXPECT_EQ(fgid_mgbl_queries_pending(), 0u);
}

// 20000 fgids, two drivers: each walks 0..8191, 8192..16383, 16384..19999 on
// its own connection; the answer comes after both third chunks.
TEST_F(ErrorCheck, ChunksPerDriverAndTheReport) {
    // Fgid 8200 lies in the second chunk, which starts at 8192, so its words must turn up at index
    // 8 there.
    fgid_prog_rack_bitmap_update(0, 8200, 0x9, 0x2);
    fgid_prog_update_remote_rack_info(0, 8200, true);
    VardisRequest req(vwire::kGetObject);
    ASSERT_EQ(ask(req, 0, 19999, 0), VARDIS_DELAYED_RESPONSE);
    std::vector<uint32_t> first15, next10;
    for (uint32_t i = 0; i < 15; i++) first15.push_back(100 + i);
    for (uint32_t i = 0; i < 10; i++) next10.push_back(9000 + i);
    const uint32_t ends[] = {8191, 16383, 19999};
    for (uint32_t n = 0; n < 3; n++) {
        auto sent = chunks();
        // A driver gets its next chunk only after it has answered the last one, so the log grows
        // by two per round. Driver 1 is answered first in each round, which puts its request at
        // the even index.
        ASSERT_EQ(sent.size(), 2 * (n + 1));
        const Chunk a = sent[2 * n], b = sent[2 * n + 1];
        EXPECT_EQ(a.h, driver(1));
        EXPECT_EQ(b.h, driver(2));
        for (const Chunk &c : {a, b}) {
            EXPECT_EQ(c.start, n * 8192);
            EXPECT_EQ(c.end, ends[n]);
            // The range is inclusive: 8192 words for each of the first two chunks and 19999 -
            // 16384 + 1 = 3616 for the last.
            EXPECT_EQ(c.words, c.end - c.start + 1);
            EXPECT_EQ(c.exts, c.words);
            // The remote-rack bitmap is not cut to the chunk. It has one bit per fgid of the whole
            // table, 120832 / 64 = 1888 words, plus one.
            EXPECT_EQ(c.remote, 120832u / 64 + 1);
        }
        EXPECT_FALSE(req.answered());
        // Driver 1 reports 15 errors, then 10, then none, so its total has to be added up over the
        // chunks: 25.
        answer(a,
               n == 0   ? 15
               : n == 1 ? 10
                        : 0,
               n == 0   ? first15
               : n == 1 ? next10
                        : std::vector<uint32_t>{},
               "0/FC0/CPU0");
        answer(b, 0, {}, "0/FC1/CPU0");
        if (n < 2) {
            // The reply waits for the slowest driver: after two of three rounds neither of them
            // has covered the whole range.
            EXPECT_FALSE(req.answered()) << "chunk " << n;
        }
    }
    // The second chunk carries the manager's words of the fgids it covers.
    const auto *m = stub_fake::calls("fgid_driver_mgbl_prog_err_list_req")[2].as<gensc_fgid_prog_err_list_request>();
    EXPECT_EQ(m->bitmaps[8], 0x9u);
    EXPECT_EQ(m->bitmaps_ext[8], 0x2u);
    // This bitmap is indexed by the fgid itself, not by its place in the chunk: 8200 / 64 = word
    // 128 and 8200 % 64 = bit 8.
    EXPECT_EQ(m->remote_rack_bitmap[8200 / 64], 1ull << (8200 % 64));
    VardisReply r = req.reply();
    ASSERT_EQ(r.kind, vwire::kReplyTagValues);
    EXPECT_EQ(text_of(r, kRackLeaf), "0");
    EXPECT_EQ(text_of(r, kRackText), "0");
    // At most ten fgids are listed per driver, and "..." marks that more were found. All ten come
    // from the first chunk, so the later errors show only in the total. A driver without errors
    // still gets its line.
    EXPECT_EQ(text_of(r, kReport),
              "\n   0/FC0/CPU0:    100    101    102    103    104    105    106    107    108    109 "
              "...\n   Total: 25\n\n   0/FC1/CPU0: \n   Total: 0");
    EXPECT_EQ(text_of(r, kFound), "true");
    EXPECT_EQ(text_of(r, kErrors), "25");
    EXPECT_EQ(text_of(r, kInvalid), "false");
    EXPECT_EQ(text_of(r, kNoDriver), "false");
    EXPECT_EQ(chunks().size(), 6u);
    EXPECT_EQ(fgid_mgbl_queries_pending(), 0u);
}

// A check that has already replied with an error stays pending until the other driver's
// outstanding answer has come in. That late answer is counted and changes nothing in the reply.
TEST_F(ErrorCheck, AnswersThatEndTheCheck) {
    // An answer from another rack's driver fails the check once; the rest are counted.
    VardisRequest wrong(vwire::kGetObject);
    ASSERT_EQ(ask(wrong, 0, 100, 0), VARDIS_DELAYED_RESPONSE);
    auto sent = chunks();
    ASSERT_EQ(sent.size(), 2u);
    // The answer names rack 5 while the check was for rack 0, and this alone ends the check with
    // an error.
    answer(sent[0], 0, {}, "x", 5);
    EXPECT_EQ(wrong.reply().error, "Resp from wrong kolvane");
    EXPECT_EQ(fgid_mgbl_queries_pending(), 1u);
    answer(sent[1], 0, {}, "y");
    EXPECT_EQ(fgid_mgbl_queries_pending(), 0u);

    // An answer on a connection the check did not ask counts for nothing.
    VardisRequest stray(vwire::kGetObject);
    ASSERT_EQ(ask(stray, 0, 100, 0), VARDIS_DELAYED_RESPONSE);
    sent = chunks();
    Chunk other = sent[2];
    // Connection 3 is a real driver, but of rack 240. Even with the right cookie its 4 errors must
    // not be added, so the final count is the 1 that driver 1 reports.
    other.h = driver(3);
    answer(other, 4, {1, 2, 3, 4}, "z");
    answer(sent[2], 1, {7}, "0/FC0/CPU0");
    EXPECT_FALSE(stray.answered());
    answer(sent[3], 0, {}, "0/FC1/CPU0");
    EXPECT_EQ(text_of(stray.reply(), kErrors), "1");

    // A driver answering with a status and no message.
    VardisRequest status(vwire::kGetObject);
    ASSERT_EQ(ask(status, 0, 100, 0), VARDIS_DELAYED_RESPONSE);
    sent = chunks();
    // Third check of this test: requests 4 and 5 belong to it, and index 5 is the one sent to
    // client 2.
    fgid_driver_mgbl_prog_err_list_response_cb(driver(2), nullptr, true, -4, sent[5].cookie);
    EXPECT_EQ(status.reply().error, "programming-error check of rack 0: fgid_driver client 2 answered with status -4");
    answer(sent[4], 0, {}, "0/FC0/CPU0");
    EXPECT_EQ(fgid_mgbl_queries_pending(), 0u);
}

TEST_F(ErrorCheck, TimeLimitAndGoneDrivers) {
    VardisRequest silent(vwire::kGetObject);
    ASSERT_EQ(ask(silent, 0, 100, 0), VARDIS_DELAYED_RESPONSE);
    auto sent = chunks();
    // Client 1 answers in time, so the time-limit error must name client 2 alone.
    answer(sent[0], 0, {}, "0/FC0/CPU0");
    tickr_test_clock_advance(FGID_MGBL_QUERY_LIMIT_MS * kMs);
    fgid_mgbl_query_timer_process();
    EXPECT_EQ(silent.reply().error,
              "programming-error check of rack 0: fgid_driver client(s) 2 did not answer within 5000 ms");
    // Running out of time removes the query altogether, unlike the other failures, which keep it
    // until the last answer has been counted.
    EXPECT_EQ(fgid_mgbl_queries_pending(), 0u);
    answer(sent[1], 0, {}, "0/FC1/CPU0");  // late: no query, no second answer

    VardisRequest gone(vwire::kGetObject);
    ASSERT_EQ(ask(gone, 0, 100, 0), VARDIS_DELAYED_RESPONSE);
    fgid_mgbl_driver_gone(driver(1));
    EXPECT_EQ(gone.reply().error, "programming-error check of rack 0: fgid_driver client 1 went away");
    EXPECT_EQ(fgid_mgbl_queries_pending(), 1u) << "the other driver's answer is still counted";
    // Index 3 is client 2's request in the second check; requests 0 and 1 were those of the check
    // that timed out.
    answer(chunks()[3], 0, {}, "0/FC1/CPU0");
    EXPECT_EQ(fgid_mgbl_queries_pending(), 0u);
}

// A failed send is treated by how far the check has come: no driver asked yet gives the "no
// driver" leaf, a failure at the second driver gives "not found", and a failure at a later chunk,
// when the agent is already waiting, gives an error.
TEST_F(ErrorCheck, RequestsThatCannotBeSent) {
    // The first send fails: nobody could be asked.
    stub_fake::answer("fgid_driver_mgbl_prog_err_list_req", -1);
    VardisRequest first(vwire::kGetObject);
    EXPECT_EQ(ask(first, 0, 100, 0), 0);
    EXPECT_EQ(text_of(first.reply(), kNoDriver), "true");
    EXPECT_TRUE(traced("mgbl-info", "fgid_prog_error_list_request NEXI msg send failure"));
    // The second fails: not found at once, the message raised, the first driver's answer still counted.
    int n = 0;
    // The first send succeeds and the following ones fail, so client 1 has been asked when client
    // 2 cannot be.
    stub_fake::answer_with("fgid_driver_mgbl_prog_err_list_req",
                           [&n](const stub_record::entry &) { return n++ == 0 ? 0 : -1; });
    VardisRequest second(vwire::kGetObject);
    EXPECT_EQ(ask(second, 0, 100, 0), 0);
    EXPECT_TRUE(second.reply().not_found());
    auto raised = messages_of(&zeb_msg_rec_fgid_mgr_prog_err_request_failed);
    ASSERT_EQ(raised.size(), 1u);
    EXPECT_NE(raised[0].find("client 0x2. rc = 0x40"), std::string::npos) << raised[0];
    EXPECT_EQ(fgid_mgbl_queries_pending(), 1u);
    // The failed send of the first check is in the log as index 0, so client 1's request of the
    // second check is index 1.
    answer(chunks()[1], 0, {}, "0/FC0/CPU0");
    EXPECT_EQ(fgid_mgbl_queries_pending(), 0u);
    // A later chunk that cannot be sent makes the check incomplete: an error, not a short report.
    n = 0;
    // Lets through the first chunk of each driver and fails from the third send on. The range 0 to
    // 9000 needs a second chunk, 8192 to 9000, and client 1's answer sets off that send.
    stub_fake::answer_with("fgid_driver_mgbl_prog_err_list_req",
                           [&n](const stub_record::entry &) { return n++ < 2 ? 0 : -1; });
    VardisRequest later(vwire::kGetObject);
    ASSERT_EQ(ask(later, 0, 9000, 0), VARDIS_DELAYED_RESPONSE);
    // This copy of the log is taken before the failing send is recorded, so its last two entries
    // are the first chunks of clients 1 and 2. Reading the log again after the answer would shift
    // them.
    auto sent = chunks();
    answer(sent[sent.size() - 2], 0, {}, "0/FC0/CPU0");
    EXPECT_EQ(later.reply().error,
              "programming-error check of rack 0: fgid_driver client 1 could not be asked for "
              "the rest of the range");
    answer(sent.back(), 0, {}, "0/FC1/CPU0");
    EXPECT_EQ(fgid_mgbl_queries_pending(), 0u);
}

// ---- debug commands ----

// What a command prints, run as the agent runs it with the typed words.
std::string run(const std::vector<std::string> &typed) {
    // Handlers take writable char pointers, so the words are copied and argv points into the
    // copies, which live until the handler has returned.
    std::vector<std::string> words = typed;
    std::vector<char *> argv;
    for (std::string &w : words) argv.push_back(w.data());
    // The places after the typed words are filled with null, and that is how a handler sees that
    // an argument was not typed. More words than WARDO_MAX_WORDS would be cut off here.
    argv.resize(WARDO_MAX_WORDS + 1, nullptr);
    // The table ends at the entry with a null usage, and the first usage that matches is run.
    for (const wardo_cmd_t *c = fgid_cmd; c->usage != nullptr; c++) {
        // The handler of the usage whose plain words lead the typed ones.
        std::vector<std::string> usage;
        std::string u = c->usage;
        // Splits the usage at its spaces. At the last word find gives npos, so substr takes the
        // rest, and npos then ends the loop.
        for (size_t at = 0; at != std::string::npos;) {
            size_t sp = u.find(' ', at);
            usage.push_back(u.substr(at, sp == std::string::npos ? sp : sp - at));
            at = sp == std::string::npos ? sp : sp + 1;
        }
        bool match = true;
        for (size_t i = 0; i < usage.size() && match; i++)
            match = usage[i][0] == '<' || (i < words.size() && usage[i] == words[i]);
        if (!match) continue;
        testing::internal::CaptureStdout();
        c->fn(argv.data());
        // Commands print through C stdio, so its buffer has to be flushed before the captured text
        // is fetched.
        fflush(stdout);
        return testing::internal::GetCapturedStdout();
    }
    return "<no command>";
}

// Fixes the order and wording of the usage list and checks that the entries after the seventh, up
// to the tenth, are null, since the table is read until a null usage.
TEST_F(Mgbl, DebugCommandTable) {
    const std::vector<std::string> usages = {"display router",
                                             "display card rack <rack> <card>",
                                             "display fgid internal",
                                             "display fgid pool",
                                             "display fgid lr <lr_client_id>",
                                             "detail client",
                                             "consistency_check_timer <1|5|10|disable>"};
    for (size_t i = 0; i < 10; i++) {
        if (i < usages.size()) {
            EXPECT_EQ(fgid_cmd[i].usage, usages[i]);
            EXPECT_NE(fgid_cmd[i].fn, nullptr);
        } else {
            EXPECT_EQ(fgid_cmd[i].usage, nullptr);
        }
    }
    EXPECT_EQ(run({"display", "router"}), "FGID Lumbra Router info:\n");
    EXPECT_EQ(run({"display", "card", "rack", "0", "1"}), "FGID Lumbra Card info:\n");
    // On this platform every form of the timer command says only that.
    for (auto words : {std::vector<std::string>{"consistency_check_timer"},
                       {"consistency_check_timer", "5"},
                       {"consistency_check_timer", "3"},
                       {"consistency_check_timer", "x"},
                       {"consistency_check_timer", "disable"}})
        EXPECT_EQ(run(words), "Fgid consistency check not supported for this platform.\n");
    // Even the form with a valid interval must leave the timer stopped.
    EXPECT_FALSE(tickr_running(&fgid_mgr_info.consistency_timer));
}

// Checks the display texts mostly by their beginnings and by selected pieces, because they contain
// pointer values that differ from run to run. Comparing rfind(text, 0) with 0 asks whether the
// output starts with that text.
TEST_F(Mgbl, DisplaysOfRoutersPoolsAndAClient) {
    ASSERT_EQ(fgid_alloc_add_lr("lr9", 9, 1000, 0), 0u);
    ASSERT_EQ(fgid_alloc_add_lr("lr2", 2, 1000, 0), 0u);
    const uint32_t bgp = register_client("bgp");
    register_client("ospf");
    register_client("isis", nullptr, false, 2);
    // Three fgids from the start of the pool clear bits 0 to 2 of the first word, which is the
    // 0xfffffff8 expected in the pool and the client bitmaps below.
    alloc(bgp, 3, 1);
    const std::string internal = run({"display", "fgid", "internal"});
    EXPECT_EQ(
        internal.rfind("\n\n===================  LR_ALLOC Dispaly ==========\nLR ID 0    (nil)\nLR ID 1    0x", 0), 0u)
        << internal;
    EXPECT_NE(internal.find("\n  lr_id= 0x1 lr_name= lr1\n  utilization 3 num_clients 2\n       client id 0    0x"),
              std::string::npos);
    EXPECT_NE(internal.find("\n            usage_bitmap= 0xfffffff8\n         utilization: 0x3\n        usage_bitmap= "
                            "0xfffffff8  0xffffffff "),
              std::string::npos)
        << internal;
    EXPECT_NE(internal.find("\n       client id 2    (nil)"), std::string::npos);
    EXPECT_NE(internal.find("lr_name= lr2"), std::string::npos);
    EXPECT_EQ(internal.find("LR ID 9"), std::string::npos) << "router 9 is never shown";

    const std::string pool = run({"display", "fgid", "pool"});
    EXPECT_EQ(
        pool.rfind("\n\n============== POOL DISPLAY ================\n\nPool 0 ID 0 name SDR\nstart_block 512\n", 0),
        0u)
        << pool;
    EXPECT_NE(pool.find("\ntype 1 Shared\n"), std::string::npos);
    EXPECT_NE(pool.find("\nUsage Bitmap:\n  block  0 0xfffffff8\n  block  1 0xffffffff"), std::string::npos);
    EXPECT_NE(pool.find("\nPool 0 LR ID 1 configured:\nno_mark_done = 1\n  Client ID 0   registered 1, poolutil: 3 "
                        "\n  Client ID 1   registered 1, poolutil: 3 \n  Client ID 2   registered 0, poolutil: 3 "),
              std::string::npos)
        << pool;
    EXPECT_NE(pool.find("\n\nPool 1 ID 1 name NON_SDR\nstart_block 0\n"), std::string::npos);
    EXPECT_NE(pool.find("\ntype 0 Dedicated\n"), std::string::npos);

    // The argument is typed in decimal and holds the router above the low 8 bits and the client
    // within them; messages print it in hexadecimal. So 2560 is 0xa00, router 10 and client 0, and
    // 261 is 0x105, router 1 and client 5. Numbers out of range are called invalid, while 768
    // (router 3) and 259 (client 3) are in range but not configured.
    struct Case {
        std::string arg, out;  // arg "": none typed
    } cases[] = {
        {"", "lr client id not provided\n"},
        {"2560", "\nfgid_internal_client_usage_display Invalid lr_client_id a00 lr_id 10 client_id 0"},
        {"261", "\nfgid_internal_client_usage_display Invalid lr_client_id 105 lr_id 1 client_id 5"},
        {"768", "\nfgid_internal_client_usage_display: LR 3 not configured  lr_client_id= 300"},
        {"259", "\nfgid_internal_client_usage_display: Client 3 not configured  lr_client_id= 103"},
    };
    for (const Case &c : cases) {
        // With no argument the command still matches, because run lets a <...> word match
        // anything, even nothing. The handler then finds null in its place.
        std::vector<std::string> w{"display", "fgid", "lr"};
        if (!c.arg.empty()) w.push_back(c.arg);
        EXPECT_EQ(run(w), c.out) << c.arg;
    }
    // 258: logical router 1, client 2; 256 its client 0; 512 router 2's first.
    register_client("rip");
    EXPECT_EQ(
        run({"display", "fgid", "lr", "258"}).rfind("\n\nLR 1 Client 2 FGIDs allocated 0 first free block 512", 0), 0u);
    const std::string lr = run({"display", "fgid", "lr", "256"});
    EXPECT_EQ(
        lr.rfind("\n\nLR 1 Client 0 FGIDs allocated 3 first free block 512 Pool usage bitmap:\n0xfffffff8 0xffffffff ",
                 0),
        0u)
        << lr;
    EXPECT_NE(lr.find("\nClient usage bitmap:\n0xfffffff8 "), std::string::npos);
    EXPECT_EQ(std::count(lr.begin(), lr.end(), '\n'), 2 + 4 + 1 + 4);
    EXPECT_EQ(run({"display", "fgid", "lr", "512"}).rfind("\n\nLR 2 Client 0 FGIDs allocated 0", 0), 0u);
}

// Neighbouring fgids are printed as a range and single ones alone: 16389, 16390, 16391 and 16393
// become "16389-16391  16393". The number of fgids comes from the bitmap, which is all that the
// holding helper sets.
TEST_F(Mgbl, ClientDetailAsRanges) {
    const uint32_t base = 16384;
    holding("bgp", {base + 5, base + 6, base + 7, base + 9});
    std::vector<uint32_t> seventy;
    // Every second fgid is taken so that no two join into a range. That makes 70 separate entries,
    // more than the 60 the command prints before it cuts the list short.
    for (uint32_t i = 0; i < 70; i++) seventy.push_back(base + 1000 + 2 * i);
    holding("ospf", seventy);
    // One fgid is programmed through the main word and the other through the extension word only;
    // either is enough to count as programmed, so both are expected and form the range
    // 16390-16391.
    fgid_prog_rack_bitmap_update(0, base + 6, 0x1, 0);
    fgid_prog_rack_bitmap_update(0, base + 7, 0, 0x1);
    const std::string out = run({"detail", "client"});
    std::string want = "LRID 1 Name : lr1 minmax : 120832 util = 0\n";
    want += "   Idx 0 ID: 0x0 Name : bgp util : 0 avid 0 numfgids 4\n";
    want += "   FGIDS Allocated: 4 \n    16389-16391  16393 \n";
    want += "   FGIDS Programmed: 2\n    16390-16391 \n\n";
    want += "   Idx 1 ID: 0x1 Name : ospf util : 0 avid 0 numfgids 70\n   FGIDS Allocated: 70 \n   ";
    // The first six entries share a line, and from the seventh on each one starts a new line.
    // After the 60th only the last fgid is named: 16384 + 1000 + 138 = 17522.
    for (uint32_t i = 0; i < 60; i++) want += (i >= 6 ? "\n   " : "") + (" " + std::to_string(seventy[i]) + " ");
    want += "\n    And So on.. last fgid " + std::to_string(seventy.back()) + "\n\n";
    want += "   FGIDS Programmed: 0\n   \n";
    EXPECT_EQ(out, want);
}

}  // namespace
