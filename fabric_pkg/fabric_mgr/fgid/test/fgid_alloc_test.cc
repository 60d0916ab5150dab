// Pools, logical routers, allocation, release and given-fgid allocation.
#include <random>

#include "fgid_fixture.h"
#include "ktrail_test.h"

namespace {

using Pools = FgidAllocTest;
using LogicalRouters = FgidAllocTest;
using Allocation = FgidAllocTest;
using Release = FgidAllocTest;
using GivenFgids = FgidAllocTest;

// The figures follow from 32 fgids to a block: blocks 512 to 3775 are 3264 blocks, or 104448
// fgids, and blocks 0 to 511 are 16384. The sblk bounds are the block bounds divided by 32: 512 /
// 32 = 16 and 3775 / 32 = 117.
TEST_F(Pools, BuiltFromThePlatformData) {
    const fgid_pool_cfg_t &s = fgid_pool_cfg[FGID_SDR_POOL];
    EXPECT_STREQ(s.name, "SDR");
    EXPECT_EQ(s.type, 1u);
    EXPECT_EQ(s.start_block, 512u);
    EXPECT_EQ(s.end_block, 3775u);
    EXPECT_EQ(s.start_sblk, 16u);
    EXPECT_EQ(s.end_sblk, 117u);
    EXPECT_EQ(s.total_fgids, 104448u);
    EXPECT_EQ(s.utilization, 0u);
    EXPECT_EQ(s.permit_state & 3u, 3u);

    const fgid_pool_cfg_t &n = fgid_pool_cfg[FGID_NON_SDR_POOL];
    EXPECT_STREQ(n.name, "NON_SDR");
    EXPECT_EQ(n.type, 0u);
    EXPECT_EQ(n.start_block, 0u);
    EXPECT_EQ(n.end_block, 511u);
    EXPECT_EQ(n.end_sblk, 15u);
    EXPECT_EQ(n.total_fgids, 16384u);
    EXPECT_EQ(n.utilization, 16384u);  // static fgids
    EXPECT_EQ(n.hwm_inuse_fgids, 16384u);

    // Together the pools cover the platform's fgids, each free list chained in order.
    EXPECT_EQ(n.total_fgids + s.total_fgids, kMax);
    EXPECT_EQ(fgid_system_alloc.total_fgids, kMax);
    EXPECT_EQ(s.first_free_block, 512u);
    // The list is indexed by block relative to the pool but holds system block numbers, so entry 0
    // is block 512 and leads to 513.
    EXPECT_EQ(s.next_free_block[0], 513u);
    // The last block leads to 3776, one past the pool's end, which is how an untouched list
    // finishes.
    EXPECT_EQ(s.next_free_block[3775 - 512], 3776u);
    // The pool has no bitmap of its own: it points into the system's, one word per block, at its
    // first block.
    EXPECT_EQ(s.usage_bitmap, fgid_system_alloc.usage_bitmap + 512);
    fgid_check_invariants();
}

// The cases run in order on one state: the second needs the router 3 added by the first, and the
// last one deletes it. Deleting a router that does not exist also answers 0.
TEST_F(LogicalRouters, RequestsOfTheManager) {
    struct Case {
        const char *what;
        bool name, id, minmax, op;
        uint32_t sdr_id, operation;
        uint32_t code;
    } cases[] = {
        {"add", true, true, true, true, 3, 1, 0},
        {"add again only changes minmax", true, true, true, true, 3, 1, 0},
        {"router 10", true, true, true, true, 10, 1, 3},
        {"operation 5", true, true, true, true, 4, 5, 4},
        {"no operation", true, true, true, false, 4, 1, 7},
        {"no name", false, true, true, true, 4, 1, 7},
        {"delete a missing router", true, true, true, true, 6, 2, 0},
        {"delete", true, true, true, true, 3, 2, 0},
    };
    // A field is set only where its flag says so, since a request that lacks the name or the
    // operation must answer 7, which differs from carrying a bad value (3 for the router, 4 for
    // the operation).
    for (const Case &c : cases) {
        gensc_fgid_sdrmgr_req_resp req;
        gensc_fgid_sdrmgr_req_resp_init(&req);
        if (c.name) gensc_fgid_sdrmgr_req_resp_set_sdr_name(&req, "red");
        if (c.id) gensc_fgid_sdrmgr_req_resp_set_sdr_id(&req, c.sdr_id);
        if (c.minmax) gensc_fgid_sdrmgr_req_resp_set_minmax(&req, 500);
        if (c.op) gensc_fgid_sdrmgr_req_resp_set_operation(&req, c.operation);
        EXPECT_EQ(fgid_sdrmgr_sdr_add_delete(&req), c.code) << c.what;
    }
    // The closing delete must clear both places that know the router, the system table and the
    // pool's client table.
    EXPECT_EQ(fgid_system_alloc.lr[3], nullptr);
    EXPECT_EQ(fgid_pool_cfg[0].lr_clients[3], nullptr);
}

// The guarantee given when a router is added cannot be changed by adding it again, while minmax
// may move between what the router already uses and the platform's total.
TEST_F(LogicalRouters, ModifyKeepsTheGuaranteeAndTheUse) {
    ASSERT_EQ(fgid_alloc_add_lr("blue", 2, 1000, 0), 0u);
    EXPECT_STREQ(fgid_system_alloc.lr[2]->lr_name, "blue");
    EXPECT_EQ(fgid_alloc_add_lr("blue", 2, 1000, 5), 7u);  // min_limit changed
    // One more than the platform has is refused with 2, and a refused change leaves the router in
    // place for the next steps.
    EXPECT_EQ(fgid_alloc_add_lr("blue", 2, kMax + 1, 0), 2u);
    EXPECT_EQ(fgid_alloc_add_lr("blue", 2, 400, 0), 0u);
    EXPECT_EQ(fgid_system_alloc.lr[2]->minmax, 400u);

    uint32_t id = register_client("app", nullptr, false, 2);
    // Puts 300 fgids in use, which makes 300 the lowest minmax the router can still accept.
    alloc(id, 300, 1);
    EXPECT_EQ(fgid_alloc_add_lr("blue", 2, 299, 0), 7u);  // below its use
    EXPECT_EQ(fgid_alloc_add_lr("blue", 2, 300, 0), 0u);
}

TEST_F(LogicalRouters, GuaranteesComeFromTheSdrPoolOnly) {
    // The NON_SDR pool is all static fgids: a guarantee beyond the SDR pool cannot be given.
    EXPECT_EQ(fgid_alloc_add_lr("big", 3, kMax, 104449), 2u);
    // A refused add must leave no half-made router behind, and the next line reuses the same id.
    EXPECT_EQ(fgid_system_alloc.lr[3], nullptr);
    EXPECT_EQ(fgid_alloc_add_lr("big", 3, kMax, 104448), 0u);
    // Guaranteeing all 104448 fgids of the pool leaves no room for others, even though none is
    // allocated yet.
    EXPECT_EQ(fgid_sdr_pool_room(), 0u);
}

TEST_F(LogicalRouters, DeleteReleasesItsClients) {
    uint32_t a = register_client("a");
    uint32_t b = register_client("b");
    // Taken before the delete, because the client record it is read from goes away with the
    // router.
    fgid_client_handle *conn_a = client(a)->conn;
    alloc(a, 40, 1);
    alloc(b, 3, 1);
    EXPECT_EQ(fgid_alloc_delete_lr("lr1", kLr), 0u);
    EXPECT_EQ(fgid_system_alloc.lr[kLr], nullptr);
    EXPECT_EQ(fgid_pool_cfg[0].lr_clients[kLr], nullptr);
    // The 40 and the 3 fgids are both back in the pool, and neither client is counted as
    // registered any longer.
    EXPECT_EQ(sdr().utilization, 0u);
    EXPECT_EQ(sdr().no_reg_clients, 0u);
    // One disconnect per client, in slot order, so the first is that of client a.
    ASSERT_EQ(stub_fake::calls("fgid_client_disconnect").size(), 2u);
    EXPECT_EQ(stub_fake::calls("fgid_client_disconnect")[0].h, conn_a);
    fgid_check_invariants();
}

// With 100 fgids in use, lr1 may shrink to 100 but not to 99, which answers 6. An unknown name is
// judged against the platform's total alone, and a missing name or minmax answers 7.
TEST_F(LogicalRouters, SizeValidation) {
    uint32_t id = register_client("app");
    alloc(id, 100, 1);
    struct Case {
        const char *name;
        bool has_minmax;
        uint32_t minmax;
        uint32_t code;
    } cases[] = {
        {"new", true, 5, 0},  {"new", true, kMax, 0}, {"new", true, kMax + 1, 7}, {"new", false, 5, 7},
        {"lr1", true, 99, 6}, {"lr1", true, 100, 0},  {nullptr, true, 5, 7},
    };
    for (const Case &c : cases) {
        gensc_fgid_sdrmgr_validate_resource_req_resp req;
        gensc_fgid_sdrmgr_validate_resource_req_resp_init(&req);
        if (c.name != nullptr) gensc_fgid_sdrmgr_validate_resource_req_resp_set_sdr_name(&req, c.name);
        if (c.has_minmax) gensc_fgid_sdrmgr_validate_resource_req_resp_set_minmax(&req, c.minmax);
        EXPECT_EQ(fgid_sdrmgr_validate_resource(&req), c.code) << (c.name ? c.name : "(none)") << " " << c.minmax;
    }
}

TEST_F(LogicalRouters, ClientIdLookup) {
    uint32_t id = register_client("app");
    // The first client of a router gets slot 0, so with router 1 its id is 0x100.
    EXPECT_EQ(id, kLr << 8 | 0);
    struct Case {
        uint32_t lr_client_id;
        int rc;
    } cases[] = {{id, 0}, {0x0a00, 16}, {0x0300, 16}, {0x0105, 17}, {0x0101, 17}, {0x1100, 0}};
    // 16 means the router part is out of range or not configured (0x0a00 is router 10, 0x0300
    // router 3), and 17 means an empty client slot. 0x1100 passes because bits above the router
    // field are ignored. The output pointers may be null when just the verdict is wanted.
    for (const Case &c : cases)
        EXPECT_EQ(fgid_alloc_verify_lr_client_id(c.lr_client_id, nullptr, nullptr, nullptr, nullptr), c.rc)
            << std::hex << c.lr_client_id;
}

// 33 is one full block and one fgid more, so the request has to cross from block 512 into 513.
TEST_F(Allocation, LowestFreeFirstBlockByBlock) {
    uint32_t id = register_client("app");
    std::vector<uint32_t> got = alloc(id, 33, 1);
    ASSERT_EQ(got.size(), 33u);
    for (uint32_t i = 0; i < 33; i++) EXPECT_EQ(got[i], kSdrFirst + i);
    EXPECT_EQ(sdr().first_free_block, 513u);
    EXPECT_EQ(sdr().next_free_block[0], FGID_INVALID_BLOCK);  // block 512 is full, off the list
    // One allocation has to move the pool's, the client's, the router's and the system's counters
    // by the same amount.
    EXPECT_EQ(sdr().utilization, 33u);
    EXPECT_EQ(sdr().hwm_inuse_fgids, 33u);
    EXPECT_EQ(client(id)->utilization, 33u);
    EXPECT_EQ(fgid_system_alloc.lr[kLr]->utilization, 33u);
    EXPECT_EQ(fgid_system_alloc.utilization, 33u);
    EXPECT_EQ(client(id)->avid, 1u);
    fgid_check_invariants();
}

// Running short of pool room cuts the grant down, whereas going over the router's budget refuses
// the request outright, as BudgetOfTheLogicalRouter shows.
TEST_F(Allocation, PartialGrantWhenThePoolRoomIsShort) {
    ASSERT_EQ(fgid_alloc_add_lr("reserve", 3, kMax, 104448 - 10), 0u);  // leaves 10 fgids of room
    uint32_t id = register_client("app");
    int rc = -1;
    EXPECT_EQ(alloc(id, 25, 4, &rc).size(), 10u);
    EXPECT_EQ(rc, 0);
    // A negative index means no stored answer, so it must be checked before it is used on the
    // table.
    int i = fgid_stored_response_find(4, id);
    ASSERT_GE(i, 0);
    // The stored answer keeps the count after the cut, 10, and not the 25 the client requested.
    EXPECT_EQ(fgid_stored_response[i].asked, 10u);
    EXPECT_EQ(fgid_stored_response[i].granted, 10u);
    EXPECT_EQ(alloc(id, 1, 5, &rc).size(), 0u);  // no room: an empty grant, not an error
    EXPECT_EQ(rc, 0);
}

// Each trace line renders every value its format names.
TEST_F(Allocation, TracesCarryEveryValueTheyName) {
    // The trace server has to be up before the calls below, or their lines would not be recorded.
    ASSERT_EQ(fgid_ktrail_server_init(), 0);
    ASSERT_EQ(fgid_alloc_add_lr("reserve", 3, kMax, 104448 - 10), 0u);
    uint32_t id = register_client("app", fgid_server_fake::client(1));
    alloc(id, 25, 4);
    // The same name registers again over another connection, which leads to the "Same Client" line
    // checked below.
    register_client("app", fgid_server_fake::client(2), true);
    // Looks for the text anywhere within a line, so whatever the trace prints around it does not
    // matter.
    auto has = [](const char *buffer, const std::string &line) {
        for (const std::string &l : ktrail_test_lines(buffer))
            if (l.find(line) != std::string::npos) return true;
        return false;
    };
    // The request for 25 meets the 10 fgids left beside the reservation. Client 0x100 is router 1,
    // slot 0, and 120832 is the platform's total.
    EXPECT_TRUE(has("aloc-error",
                    "FGID fgid_alloc_allocate_fgid > Available fgid for cl 0x100, tid 0x4 nfgid 25 util 0 "
                    "min_limit = 0, minmax 120832 is avail 10 pool = 0"));
    EXPECT_TRUE(has("clnt-info", "FGID fgid_alloc_client_register: Same Client [app, 0x100, 0] in LR Name 1 is found"));
    // A "<?>" in a line stands where a value failed to render, so none may appear in these four
    // buffers.
    for (const char *buffer : {"aloc-error", "aloc-info", "clnt-error", "clnt-info"})
        for (const std::string &l : ktrail_test_lines(buffer)) EXPECT_EQ(l.find("<?>"), std::string::npos) << l;
}

// Nothing is taken from the pool, yet the answer is stored and avid moves, so an empty request
// also occupies a stored answer until it is acknowledged.
TEST_F(Allocation, ZeroFgidsStillAnswerAndCount) {
    uint32_t id = register_client("app");
    int rc = -1;
    EXPECT_TRUE(alloc(id, 0, 8, &rc).empty());
    EXPECT_EQ(rc, 0);
    EXPECT_GE(fgid_stored_response_find(8, id), 0);
    EXPECT_EQ(client(id)->avid, 1u);
}

TEST_F(Allocation, RetryWithTheSameTransactionGetsTheSameFgids) {
    uint32_t a = register_client("a");
    uint32_t b = register_client("b");
    std::vector<uint32_t> first = alloc(a, 5, 42);
    // The repeat is served from the stored answer: the pool stays at 5 in use and avid stays at 1.
    EXPECT_EQ(alloc(a, 5, 42), first);
    EXPECT_EQ(sdr().utilization, 5u);
    EXPECT_EQ(client(a)->avid, 1u);
    // The key is the pair: another client's transaction 42 is its own.
    EXPECT_NE(alloc(b, 5, 42), first);
    // Once acknowledged, the transaction id is free again.
    EXPECT_EQ(fgid_process_alloc_response_ack(a, 42), 0);
    // The first acknowledgement dropped the stored answer, so a second one finds nothing and is a
    // state error.
    EXPECT_EQ(fgid_process_alloc_response_ack(a, 42), FGID_ERR_STATE);
    std::vector<uint32_t> again = alloc(a, 5, 42);
    // The first five are still held, so the reused transaction id must bring different ones.
    EXPECT_NE(again, first);
    // Three grants of five: two for a and one for b.
    EXPECT_EQ(sdr().utilization, 15u);
    fgid_check_invariants();
}

TEST_F(Allocation, BudgetOfTheLogicalRouter) {
    // The router already exists, so this lowers its minmax to 40 and does not add a second one.
    ASSERT_EQ(fgid_alloc_add_lr("lr1", kLr, 40, 0), 0u);
    uint32_t id = register_client("app");
    int rc = -1;
    // 41 is over the budget by one and gets nothing, not a grant of 40; the next request shows
    // that exactly 40 fits.
    EXPECT_TRUE(alloc(id, 41, 1, &rc).empty());
    EXPECT_EQ(rc, FGID_ERR_NO_RESOURCE);
    EXPECT_EQ(alloc(id, 40, 2).size(), 40u);
    EXPECT_TRUE(alloc(id, 1, 3, &rc).empty());
    EXPECT_EQ(rc, FGID_ERR_NO_RESOURCE);
    EXPECT_EQ(client(id)->avid, 1u);  // refused requests do not count
}

// A budget check that added in 32 bits would see 0 in use and let the request through, so the sum
// has to be made without wrapping.
TEST_F(Allocation, HugeCountDoesNotWrapPastTheBudget) {
    uint32_t id = register_client("app");
    alloc(id, 1, 1);
    int rc = -1;
    EXPECT_TRUE(alloc(id, 0xffffffffu, 2, &rc).empty());  // 1 + count wraps to 0 in 32 bits
    EXPECT_EQ(rc, FGID_ERR_NO_RESOURCE);
    EXPECT_EQ(sdr().utilization, 1u);
}

TEST_F(Allocation, StoredAnswerLimit) {
    uint32_t id = register_client("app");
    // Empty allocations fill the table of stored answers without using the pool. The ids run from
    // 1 to FGID_STORED_RESPONSES, so that limit must be at least 7 and below 1000 for the
    // transactions used below to mean a kept one and a new one.
    for (uint32_t t = 1; t <= FGID_STORED_RESPONSES; t++) alloc(id, 0, t);
    int rc = -1;
    EXPECT_TRUE(alloc(id, 1, 1000, &rc).empty());
    EXPECT_EQ(rc, FGID_ERR_NO_MEM);
    EXPECT_EQ(sdr().utilization, 0u);  // refused before anything was taken
    // The client sees this refusal as response status 1.
    EXPECT_EQ(fgid_get_resp_status_errk(rc), 1u);
    // A retry of a kept answer still works, and an acknowledgement makes room.
    EXPECT_EQ(alloc(id, 0, 7, &rc).size(), 0u);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(fgid_process_alloc_response_ack(id, 7), 0);
    EXPECT_EQ(alloc(id, 1, 1000).size(), 1u);
}

// The request for 40 takes the 32 fgids of block 513, follows the damaged link to block 512 and
// finds it full. It must then fail as a whole and undo the 32.
TEST_F(Allocation, InconsistentFreeListGivesBackWhatWasTaken) {
    uint32_t id = register_client("app");
    alloc(id, 32, 1);  // block 512 full
    // A damaged list: block 513 (free) leads to the full block 512.
    sdr().next_free_block[513 - 512] = 512;
    int rc = -1;
    EXPECT_TRUE(alloc(id, 40, 2, &rc).empty());
    EXPECT_EQ(rc, FGID_ERR_STATE);
    EXPECT_EQ(sdr().utilization, 32u);
    EXPECT_EQ(client(id)->utilization, 32u);
    // Word 1 is block 513: all bits set shows that the fgids taken from it before the failure are
    // free again.
    EXPECT_EQ(sdr().usage_bitmap[1], 0xffffffffu);
    // A failed request stores no answer, so a retry would be processed afresh instead of being
    // served an empty result.
    EXPECT_LT(fgid_stored_response_find(2, id), 0);
}

TEST_F(Release, ReturnsFgidsAndFreedBlocksAreReusedFirst) {
    uint32_t id = register_client("app");
    // A release is accepted from the connection the client registered on, so the test has to pass
    // that one.
    fgid_client_handle *conn = client(id)->conn;
    alloc(id, 64, 1);  // blocks 512 and 513 full
    EXPECT_EQ(release(id, {kSdrFirst + 16}, conn), 0);
    // Block 512 had left the list when it filled. Releasing one fgid puts it back at the head, in
    // front of 514, and the next allocation takes that very fgid.
    EXPECT_EQ(sdr().first_free_block, 512u);
    EXPECT_EQ(sdr().next_free_block[0], 514u);
    EXPECT_EQ(alloc(id, 1, 2), std::vector<uint32_t>{kSdrFirst + 16});
    EXPECT_EQ(client(id)->avid, 3u);  // two allocations and one release
    fgid_check_invariants();
}

TEST_F(Release, FgidsAtAndPastThePoolBounds) {
    uint32_t id = register_client("app");
    fgid_client_handle *conn = client(id)->conn;
    const uint32_t last = kMax - 1;
    // Asks for the platform's last fgid, 120831, by number, to show that the upper bound itself
    // still counts as inside the pool.
    ASSERT_EQ(fgid_alloc_allocate_fgid_inarray(id, 1, 1, conn, &last), 0);
    EXPECT_EQ(release(id, {last}, conn), 0);
    EXPECT_EQ(client(id)->utilization, 0u);

    std::vector<uint32_t> got = alloc(id, 2, 2);
    // The first fgid is released before the one past the pool stops the list.
    EXPECT_EQ(release(id, {got[0], kMax, got[1]}, conn), FGID_RESP_STATE);
    // got[0] went back and got[1] was not reached, so one of the two is still held. A release that
    // fails part way is not undone.
    EXPECT_EQ(client(id)->utilization, 1u);
    EXPECT_EQ(release(id, {kSdrFirst - 1}, conn), FGID_RESP_STATE);  // NON_SDR fgid
    fgid_check_invariants();
}

TEST_F(Release, FgidsNotHeldAreSkipped) {
    uint32_t a = register_client("a");
    uint32_t b = register_client("b");
    std::vector<uint32_t> of_a = alloc(a, 2, 1);
    fgid_client_handle *conn_b = client(b)->conn;
    // Fgids the client does not hold are passed over and the call still succeeds, unlike an fgid
    // outside the pool, which stops the list with an error.
    EXPECT_EQ(release(b, {of_a[0], kSdrFirst + 500}, conn_b), 0);  // a's fgid and a free one
    // Client a keeps both fgids although b named one of them.
    EXPECT_EQ(client(a)->utilization, 2u);
    EXPECT_EQ(release(b, {}, conn_b), FGID_RESP_STATE);  // no list at all
    fgid_check_invariants();
}

// The handle differs from the one the client registered on. The result is -1, distinct from
// FGID_RESP_STATE, which the other failing releases return.
TEST_F(Release, FromAnotherConnectionIsNotAnswered) {
    uint32_t id = register_client("app");
    std::vector<uint32_t> got = alloc(id, 1, 1);
    EXPECT_EQ(release(id, got, fgid_server_fake::client(5)), -1);
}

TEST_F(GivenFgids, HeldAndFreeFgids) {
    uint32_t a = register_client("a");
    uint32_t b = register_client("b");
    fgid_alloc_client_t *ca = client(a);
    std::vector<uint32_t> held = alloc(a, 1, 1);
    std::vector<uint32_t> of_b = alloc(b, 1, 1);
    uint32_t words = sdr().total_fgids / 32;
    // One word per block of the pool, zeroed so that no fgid starts out marked. It is left on the
    // client record, and the test does not free it.
    ca->alloc_resync_bitmap = static_cast<uint32_t *>(calloc(words, 4));

    uint32_t list[] = {held[0], kSdrFirst + 1000};
    ASSERT_EQ(fgid_alloc_allocate_fgid_inarray(a, 9, 2, nullptr, list), 0);
    // The fgid already held is accepted but not counted again, so a rises from 1 to 2; with b's
    // one the pool stands at 3.
    EXPECT_EQ(ca->utilization, 2u);
    EXPECT_EQ(sdr().utilization, 3u);
    // Here a set bit marks a named fgid, the reverse of the usage bitmaps, where a set bit means
    // free. Fgid kSdrFirst + 1000 falls in word 31, bit 8.
    EXPECT_TRUE(ca->alloc_resync_bitmap[0] & 1u);  // kSdrFirst (held)
    EXPECT_TRUE(ca->alloc_resync_bitmap[1000 / 32] & (1u << (1000 % 32)));

    // The first fgid is free and the second belongs to b. The list is refused as a whole, so the
    // free one must not stay allocated, as the unchanged counts below confirm.
    uint32_t foreign[] = {kSdrFirst + 2000, of_b[0]};
    EXPECT_EQ(fgid_alloc_allocate_fgid_inarray(a, 9, 2, nullptr, foreign), FGID_ERR_NO_MEM);
    uint32_t outside[] = {kSdrFirst - 1};
    EXPECT_EQ(fgid_alloc_allocate_fgid_inarray(a, 9, 1, nullptr, outside), FGID_ERR_NO_MEM);
    EXPECT_EQ(ca->utilization, 2u);
    EXPECT_EQ(sdr().utilization, 3u);
    fgid_check_invariants();
}

// The list fills block 3775 at the tail and block 600 in the middle, and takes one fgid from block
// 512 at the head. Full blocks must be unlinked wherever they stand, while a partly used one must
// stay.
TEST_F(GivenFgids, FilledBlocksLeaveTheFreeList) {
    uint32_t id = register_client("app");
    std::vector<uint32_t> list;
    for (uint32_t f = 3775 * 32; f < kMax; f++) list.push_back(f);  // the pool's last block
    for (uint32_t f = 600 * 32; f < 601 * 32; f++) list.push_back(f);
    list.push_back(kSdrFirst + 3);
    ASSERT_EQ(fgid_alloc_allocate_fgid_inarray(id, 1, static_cast<uint32_t>(list.size()), nullptr, list.data()), 0);
    fgid_check_invariants();
    // Allocation goes on from the list as repaired: lowest free first.
    std::vector<uint32_t> got = alloc(id, 4, 2);
    // kSdrFirst + 3 was taken by number above, so the run of lowest free fgids steps over it.
    EXPECT_EQ(got, (std::vector<uint32_t>{kSdrFirst, kSdrFirst + 1, kSdrFirst + 2, kSdrFirst + 4}));
}

TEST_F(GivenFgids, FromAUsageBitmap) {
    uint32_t id = register_client("app");
    uint32_t words = sdr().total_fgids / 32;
    // A set bit means not wanted, so the bitmap starts with nothing requested and the clear bits
    // below pick the fgids.
    std::vector<uint32_t> bitmap(words, 0xffffffffu);
    bitmap[0] = ~0x5u;                // fgids 16384 and 16386
    bitmap[words - 1] = 0x7fffffffu;  // fgid 120831
    // Returns how many fgids were taken: two from the first word and one from the last.
    EXPECT_EQ(fgid_alloc_fgids_in_bitmap(id, 1, 17, bitmap.data(), words), 3u);
    // avid takes the value passed in, 17, instead of going up by one as it does for an ordinary
    // allocation.
    EXPECT_EQ(client(id)->avid, 17u);
    EXPECT_EQ(client(id)->utilization, 3u);
    // Router 3 is not configured, so the id finds no client and nothing is taken.
    EXPECT_EQ(fgid_alloc_fgids_in_bitmap(0x0300, 1, 1, bitmap.data(), words), 0u);
    fgid_check_invariants();
}

TEST_F(Allocation, RandomTrafficKeepsTheInvariants) {
    // A fixed seed repeats the same traffic on every run, so a failure can be reproduced.
    std::mt19937 rng(12345);
    uint32_t ids[3] = {register_client("a"), register_client("b"), register_client("c")};
    std::vector<uint32_t> held[3];
    uint64_t tran = 1;
    for (int step = 0; step < 400; step++) {
        int who = static_cast<int>(rng() % 3);
        fgid_client_handle *conn = client(ids[who])->conn;
        // About two steps in three allocate. A client with nothing held has to allocate, since an
        // empty release list is refused.
        if (rng() % 3 != 0 || held[who].empty()) {
            // Sizes run from 0 to 69, so a request may be empty, lie within one block or spread
            // over several.
            std::vector<uint32_t> got = alloc(ids[who], rng() % 70, tran);
            // Acknowledged at once under the same transaction id, so the stored answers do not
            // pile up to their limit over 400 steps. The id moves on only after both calls have
            // used it.
            fgid_process_alloc_response_ack(ids[who], tran++);
            held[who].insert(held[who].end(), got.begin(), got.end());
        } else {
            // Shuffling makes the released fgids come from scattered blocks, so full blocks reopen
            // in no fixed order.
            std::shuffle(held[who].begin(), held[who].end(), rng);
            // From 1 up to all that is held, so the list is not empty and may return everything.
            size_t n = 1 + rng() % held[who].size();
            // The last n are copied out before the resize drops them; the other way round they
            // would be lost.
            std::vector<uint32_t> give(held[who].end() - static_cast<long>(n), held[who].end());
            held[who].resize(held[who].size() - n);
            ASSERT_EQ(release(ids[who], give, conn, tran++), 0);
        }
        // The full check runs every 50 steps, which narrows down where a fault came in, and once
        // more after the last step.
        if (step % 50 == 0) fgid_check_invariants();
    }
    fgid_check_invariants();
}

}  // namespace
