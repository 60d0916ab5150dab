/*
 * Gives each test a manager in a known state and checks its books afterwards. The manager lives in
 * globals, so SetUp first returns them to their starting values and then builds one router, while
 * TearDown clears them again. The helpers go through the manager's own entry points to register
 * clients, allocate and free. The invariant check recounts the usage bitmaps from the clients
 * upwards and compares the result with each stored counter and with the free lists.
 */
#include "fgid_fixture.h"

#include "fabric_quenby_private.h"
#include "fgid_mgbl.h"
#include "ktrail_test.h"
#include "wardo_test.h"
#include "zeb_errmsg_test.h"

#include <unistd.h>

#include <bitset>

// Works from the inside out: whatever a table points to is released before the table is zeroed,
// since the memset calls would otherwise lose the pointers.
void fgid_test_reset() {
    if (fgid_timer_fd >= 0) {
        // Unwatched before the close and while fgid_loopa is still set; it is cleared further
        // down.
        if (fgid_loopa != nullptr) loopa_unwatch_fd(fgid_loopa, fgid_timer_fd);
        close(fgid_timer_fd);
        fgid_timer_fd = -1;
    }
    // A reference to the table entry, so that setting it to null below clears the table and not a
    // copy.
    for (fgid_alloc_lr_t *&lr : fgid_system_alloc.lr) {
        if (lr == nullptr) continue;
        // The client slots are part of the router record, so they are emptied before the record is
        // freed.
        for (uint32_t s = 0; s < FGID_MAX_LR_CLIENTS; s++) fgid_alloc_client_release(lr, s);
        free(lr);
        lr = nullptr;
    }
    for (fgid_pool_cfg_t &p : fgid_pool_cfg)
        for (uint8_t *&a : p.lr_clients) {
            free(a);
            a = nullptr;
        }
    for (uint32_t i = 0; i < FGID_STORED_RESPONSES; i++) {
        // The list belongs to the entry, so it is freed before the entry is marked as not in use.
        free(fgid_stored_response[i].fgids);
        fgid_stored_response_setnotinuse(i);
    }
    free(fgid_system_alloc.usage_bitmap);
    free(fgid_system_alloc.next_free_block);
    memset(&fgid_system_alloc, 0, sizeof fgid_system_alloc);
    memset(fgid_pool_cfg, 0, sizeof fgid_pool_cfg);
    fgid_prog_free_memory();
    fgid_prog_init();
    memset(&fgid_mgr_info, 0, sizeof fgid_mgr_info);
    for (ktrail_hdl_t &h : fgid_ktrail_hdl) {
        if (h != nullptr) ktrail_close(h);
        h = nullptr;
    }
    if (fgid_nm_hdl != nullptr) platform_local_handle_destroy(fgid_nm_hdl);
    if (fgid_cm_hdl != nullptr) cm_handle_destroy(fgid_cm_hdl);
    fgid_nm_hdl = nullptr;
    fgid_cm_hdl = nullptr;
    fgid_srvr_hdl = nullptr;
    fgid_register_required = 0;
    fgid_loopa = nullptr;
    fgid_pm_declare_stdby_ready = nullptr;
    fgid_invoke_prog_consistency_checker = nullptr;
    fgid_consistency_period_fn = nullptr;
    fgid_driver_srvr_hdl = nullptr;
    // Management: queries, the agent's handle and the debug agent's server.
    fgid_mgbl_queries_release();
    if (fgid_obk_handle != nullptr) obk_handle_destroy(fgid_obk_handle);
    fgid_obk_handle = nullptr;
    fgid_mgbl_session_id = 0;
    wardo_test_reset();
    fgid_stop_forget();
    fgid_stdby_sync_forget();
    // Last, so that calls made by the cleanup itself are not found in the next test's record.
    stub_fake::reset();
}

void fgid_test_add_racks() {
    fgid_mgr_info.rack_type_rcvd = 1;
    // A failed assert leaves only this function, and the calling test runs on.
    ASSERT_EQ(fgid_prog_allocate_memory_for_fcc_bitmap(), 0);
    for (uint32_t r = NODEID_FCC_RACK_BASE; r < fabric_hal_fcc_rack_end(); r++)
        ASSERT_EQ(fgid_prog_allocate_memory_for_lcc_bitmap(r), 0);
    // Memory exists for the whole range of FCC racks, but only the first of them is reported here,
    // along with racks 0 and 1.
    fgid_prog_update_rack_info(1, 0, 1);
    fgid_prog_update_rack_info(1, 1, 1);
    fgid_prog_update_rack_info(1, NODEID_FCC_RACK_BASE, 2);
}

bool traced(const char *buffer, const std::string &text) {
    for (const std::string &line : ktrail_test_lines(buffer))
        if (line.find(text) != std::string::npos) return true;
    return false;
}

std::vector<std::string> messages_of(const zeb_msg_rec_t *rec) {
    std::vector<std::string> out;
    // Matched by the address of the message record, so two records with the same text stay apart.
    for (const zeb_test_msg &m : zeb_errmsg_test_messages())
        if (m.rec == rec) out.push_back(m.text);
    return out;
}

// In the usage bitmaps a set bit is a free fgid, so the complement gives those held: 0xfffffff0
// becomes 0x0000000f, four held. A failed ASSERT ends the whole check, while a failed EXPECT lets
// it go on to the next counter.
void fgid_check_invariants() {
    const fgid_system_alloc_t &s = fgid_system_alloc;
    uint64_t system_held = 0;
    for (const fgid_pool_cfg_t &p : fgid_pool_cfg) {
        // A pool without a bitmap has not been set up and has nothing to count.
        if (p.usage_bitmap == nullptr) continue;
        uint32_t words = p.total_fgids / FGID_BLOCK_SIZE;
        std::vector<const fgid_alloc_client_t *> clients;
        for (const fgid_alloc_lr_t *lr : s.lr) {
            if (lr == nullptr) continue;
            uint64_t lr_held = 0;
            for (const fgid_alloc_client_t *c : lr->clients) {
                if (c == nullptr || c->pool_id != p.pool_id) continue;
                clients.push_back(c);
                uint64_t held = 0;
                for (uint32_t i = 0; i < words; i++) held += std::bitset<32>(~c->usage_bitmap[i]).count();
                EXPECT_EQ(c->utilization, held) << c->client_name;
                lr_held += held;
            }
            // Router counters cover the SDR pool only, so they are not compared for clients of
            // another pool.
            if (p.pool_id == FGID_SDR_POOL) {
                EXPECT_EQ(lr->utilization, lr_held) << lr->lr_name;
            }
        }
        uint64_t pool_held = 0;
        uint32_t nonzero_blocks = 0;
        for (uint32_t i = 0; i < words; i++) {
            uint32_t union_held = 0;
            for (const fgid_alloc_client_t *c : clients) {
                uint32_t held = ~c->usage_bitmap[i];
                // Catches an fgid with two owners: if one client holds 0x0f and the next 0x18, the
                // overlap is 0x08.
                ASSERT_EQ(union_held & held, 0u) << "fgid held twice in block " << p.start_block + i;
                union_held |= held;
            }
            // Must match exactly in both directions: no fgid in use without an owner, and none
            // held by a client while the pool calls it free.
            ASSERT_EQ(~p.usage_bitmap[i], union_held) << "block " << p.start_block + i;
            pool_held += std::bitset<32>(union_held).count();
            if (p.usage_bitmap[i] != 0) nonzero_blocks++;
        }
        if (p.pool_id == FGID_SDR_POOL) {
            EXPECT_EQ(p.utilization, pool_held);
            system_held += pool_held;
        }
        uint32_t on_list = 0;
        // Block numbers are absolute while the next array is indexed from the pool's start block.
        // The list ends at the first number outside the pool's range.
        for (uint32_t b = p.first_free_block; b >= p.start_block && b <= p.end_block;
             b = p.next_free_block[b - p.start_block]) {
            ASSERT_NE(p.usage_bitmap[b - p.start_block], 0u) << "full block " << b << " on the free list";
            // More steps than the pool has blocks means a cycle, which would otherwise keep this
            // loop running for good.
            ASSERT_LE(++on_list, words) << "free list loops";
        }
        // A list that does not loop visits no block twice, so equal counts mean that each block
        // with a free fgid can be reached.
        EXPECT_EQ(on_list, nonzero_blocks) << "pool " << p.pool_id;
    }
    EXPECT_EQ(s.utilization, system_held);
}

void FgidAllocTest::SetUp() {
    // Repeated here although TearDown does it too, since a test outside this fixture may have left
    // the globals changed.
    fgid_test_reset();
    fgid_mgr_info.my_role = FGID_ROLE_ACTIVE;
    fgid_configure_pool_size(0);
    ASSERT_EQ(fgid_alloc_db_init(0), 0);
    ASSERT_EQ(fgid_alloc_add_lr("lr1", kLr, kMax, 0), 0u);
}

void FgidAllocTest::TearDown() { fgid_test_reset(); }

uint32_t FgidAllocTest::register_client(const std::string &name, fgid_client_handle *conn, bool resync, uint32_t lr,
                                        int *rc) {
    // Each call without a connection gets a new one, so registering the same name twice this way
    // is a takeover and not a repeat.
    if (conn == nullptr) conn = fgid_server_fake::client(next_conn_++);
    gensc_fgid_client_info msg;
    gensc_fgid_client_info_init(&msg);
    gensc_fgid_client_info_set_client_name(&msg, name.c_str());
    // SetUp adds the router as "lr1", so registration depends on sdr_id and not on this name.
    gensc_fgid_client_info_set_sdr_name(&msg, "lr");
    gensc_fgid_client_info_set_sdr_id(&msg, lr);
    gensc_fgid_client_info_set_resync_capable(&msg, resync);
    uint32_t id = 0;
    int r = fgid_client_register(conn, &msg, &id, 0);
    // Without rc the call is expected to succeed; with it the test judges the result itself.
    if (rc != nullptr)
        *rc = r;
    else
        EXPECT_EQ(r, 0) << name;
    return id;
}

std::vector<uint32_t> FgidAllocTest::alloc(uint32_t lr_client_id, uint32_t n, uint64_t tran_id, int *rc) {
    uint32_t *fgids = nullptr;
    uint32_t granted = 0;
    fgid_alloc_client_t *c = client(lr_client_id);
    // Sent on the client's current connection, or on none when the id is unknown, so a test can
    // try such an id without a crash here.
    int r = fgid_alloc_allocate_fgid(lr_client_id, tran_id, n, c != nullptr ? c->conn : nullptr, &fgids, &granted);
    if (rc != nullptr)
        *rc = r;
    else
        EXPECT_EQ(r, 0);
    // On a refusal that leaves fgids null and granted 0, this is an empty vector.
    return std::vector<uint32_t>(fgids, fgids + granted);
}

// The callback returns no status, so the result is taken from the answer it sends. -1 means that
// it sent none.
int FgidAllocTest::release(uint32_t lr_client_id, const std::vector<uint32_t> &fgids, fgid_client_handle *conn,
                           uint64_t tran_id) {
    gensc_fgid_free_req msg;
    gensc_fgid_free_req_init(&msg);
    gensc_fgid_free_req_set_lr_client_id(&msg, lr_client_id);
    gensc_fgid_free_req_set_tran_id(&msg, tran_id);
    // An empty list leaves the field unset, which gives tests a request without fgids.
    if (!fgids.empty()) gensc_fgid_free_req_set_fgids(&msg, fgids.data(), static_cast<uint32_t>(fgids.size()));
    // Counted beforehand, so that an answer to an earlier request is not mistaken for this one's.
    size_t before = stub_fake::calls("fgid_free_response").size();
    fgid_client_free_request_cb(conn, &msg, 7);
    auto answers = stub_fake::calls("fgid_free_response");
    if (answers.size() == before) return -1;
    const gensc_fgid_free_resp *r = answers.back().as<gensc_fgid_free_resp>();
    EXPECT_EQ(r->tran_id, tran_id);
    return static_cast<int>(r->status);
}
