// The standby on recording stubs: the active manager's write-ahead and its
// acknowledgements, the bulk sync, the answers owed when the standby goes;
// the standby manager applying what is committed; the client resync.
#include <algorithm>
#include <set>

#include "fabric_test_agent.h"
#include "fabric_test_loop.h"
#include "fabric_test_root.h"
#include "fgid_driver_nexi_fake.h"
#include "fgid_fixture.h"
#include "fgid_prog.h"

namespace {

// Fake handles are chosen by number. The 7 matches the slot in mgr_clients that standby_up()
// fills.
fgid_driver_client_handle *stdby() { return fgid_driver_server_fake::client(7); }
fgid_client_handle *conn(int id) { return fgid_server_fake::client(id); }

// Plays both neighbours of an active manager: requests enter through the client callbacks, the
// stubs record what is sent out, and ack() answers in the standby's place. Nothing runs on a loop,
// so each effect is visible as soon as the call returns.
class Active : public FgidAllocTest {
protected:
    void SetUp() override {
        FgidAllocTest::SetUp();
        ASSERT_EQ(fgid_driver_server_handle_create(&server_, nullptr, nullptr), 0);
        // Installs the callbacks that acks() later reads back from the fake server; without this
        // step there would be nothing for ack() to call.
        fgid_stdby_set_ack_callbacks(server_);
    }
    // Makes the standby count as registered by filling its slot directly. No bulk sync is run, so
    // the standby is sent only what changes from here on.
    void standby_up() {
        fgid_mgr_info.mgr_clients[7].handle = stdby();
        fgid_mgr_info.mgr_clients[7].state = FGID_CLIENT_STATE_REGISTERED;
    }
    const fgid_driver_server_callback_table &acks() { return fgid_driver_server_fake::callbacks(server_); }
    size_t commits() { return stub_fake::calls("fgid_driver_commit").size(); }
    // The kept message of the newest accepted call of sender, acknowledged as standby entry `entry`.
    template <class T>
    void ack(const char *sender, void (*cb)(fgid_driver_client_handle *, T *, uint64_t, int32_t, int32_t),
             int32_t entry) {
        // Takes the message out of the stub, which hands it over to the callback. A second take
        // for the same call would not return it again.
        auto *msg = static_cast<T *>(stub_fake::take_kept(sender));
        ASSERT_NE(msg, nullptr) << sender;
        // The cookie is derived from the message itself, so the manager can match the
        // acknowledgement to what it sent. The entry number comes back as the request id of the
        // commit.
        cb(stdby(), msg, FGID_COOKIE(msg), entry, 0);
    }
    // Sends a client's request and returns the fgids granted. They are read from the stored
    // response and not from the answer, so they are known even while the answer is held back for
    // the standby. The result is empty if nothing was stored.
    std::vector<uint32_t> alloc_request(uint32_t id, uint32_t n, uint64_t tran_id, fgid_client_handle *h) {
        gensc_fgid_alloc_req_notify req;
        gensc_fgid_alloc_req_notify_init(&req);
        gensc_fgid_alloc_req_notify_set_lr_client_id(&req, id);
        gensc_fgid_alloc_req_notify_set_tran_id(&req, tran_id);
        gensc_fgid_alloc_req_notify_set_num_fgids(&req, n);
        fgid_client_alloc_request_notify_cb(h, &req);
        // Stored responses are looked up by transaction id and client id together, which is also
        // how a retry is recognised.
        int i = fgid_stored_response_find(tran_id, id);
        if (i < 0) return {};
        const fgid_stored_response_t &e = fgid_stored_response[i];
        return std::vector<uint32_t>(e.fgids, e.fgids + e.granted);
    }
    fgid_driver_server_handle *server_ = nullptr;
};

// Follows one allocation through all its steps: write-ahead to the standby, acknowledgement,
// commit, then the client's answer.
TEST_F(Active, AllocationIsAnsweredAfterTheAcknowledgementAndTheCommitGoesFirst) {
    fgid_client_handle *h = conn(1);
    uint32_t id = register_client("app", h, true);
    standby_up();
    auto granted = alloc_request(id, 10, 5, h);
    ASSERT_EQ(granted.size(), 10u);
    // The fgids are granted already, but the client must not hear of them before the standby has
    // them.
    EXPECT_EQ(stub_fake::calls("fgid_alloc_response_pending_ack").size(), 0u);
    ASSERT_EQ(stub_fake::calls("fgid_driver_stdby_alloc_resp").size(), 1u);
    // A value the commit count cannot reach here, so the check below also fails if the answer is
    // never sent.
    size_t commits_at_answer = 99;
    // The hook runs at the moment the answer goes out and notes how many commits were sent by
    // then. Counting after the call could not show the order.
    stub_fake::answer_with("fgid_alloc_response_pending_ack", [&](const stub_record::entry &) {
        commits_at_answer = commits();
        return 0;
    });
    ack<gensc_fgid_alloc_resp_pending_ack>("fgid_driver_stdby_alloc_resp", acks().stdby_alloc_resp_ack, 42);
    ASSERT_EQ(commits(), 1u);
    // The commit names the standby's entry, the 42 passed to ack().
    EXPECT_EQ(stub_fake::last("fgid_driver_commit")->request_id, 42u);
    EXPECT_EQ(commits_at_answer, 1u) << "the commit is sent before the client's answer";
    const auto *resp = stub_fake::last_msg<gensc_fgid_alloc_resp_pending_ack>("fgid_alloc_response_pending_ack");
    ASSERT_NE(resp, nullptr);
    EXPECT_EQ(resp->status, 0u);
    EXPECT_EQ(std::vector<uint32_t>(resp->fgids, resp->fgids + resp->fgids_count), granted);
    // A retry once answered gets the kept answer at once, not written ahead again.
    EXPECT_EQ(alloc_request(id, 10, 5, h), granted);
    // Two answers in total but still one write-ahead: the retry was served from the stored
    // response.
    EXPECT_EQ(stub_fake::calls("fgid_alloc_response_pending_ack").size(), 2u);
    EXPECT_EQ(stub_fake::calls("fgid_driver_stdby_alloc_resp").size(), 1u);
}

// The same transaction id 5 arrives twice before the acknowledgement. The retry is neither written
// ahead nor answered, and it takes no more fgids: the client ends with 2 and not 4.
TEST_F(Active, ARetryWhileTheStandbyHasNotAcknowledgedIsAnsweredOnceByTheAcknowledgement) {
    fgid_client_handle *h = conn(1);
    uint32_t id = register_client("app", h, true);
    standby_up();
    alloc_request(id, 2, 5, h);
    alloc_request(id, 2, 5, h);
    EXPECT_EQ(stub_fake::calls("fgid_driver_stdby_alloc_resp").size(), 1u);
    EXPECT_EQ(stub_fake::calls("fgid_alloc_response_pending_ack").size(), 0u);
    ack<gensc_fgid_alloc_resp_pending_ack>("fgid_driver_stdby_alloc_resp", acks().stdby_alloc_resp_ack, 1);
    EXPECT_EQ(stub_fake::calls("fgid_alloc_response_pending_ack").size(), 1u);
    EXPECT_EQ(client(id)->utilization, 2u);
}

// standby_up() is left out on purpose: with no registered standby there is no acknowledgement to
// wait for, so the answer goes out within the request itself.
TEST_F(Active, WithoutStandbyEverythingIsAnsweredAtOnce) {
    fgid_client_handle *h = conn(1);
    uint32_t id = register_client("app", h, true);
    alloc_request(id, 3, 1, h);
    EXPECT_EQ(stub_fake::calls("fgid_alloc_response_pending_ack").size(), 1u);
    EXPECT_EQ(stub_fake::calls("fgid_driver_stdby_alloc_resp").size(), 0u);
}

TEST_F(Active, AcknowledgementsThatFindNothingAreDroppedWithoutCommit) {
    standby_up();
    // An allocation answer nobody stored, for a client that does not exist, and one that exists.
    auto *unknown =
        static_cast<gensc_fgid_alloc_resp_pending_ack *>(calloc(1, sizeof(gensc_fgid_alloc_resp_pending_ack)));
    gensc_fgid_alloc_resp_pending_ack_init(unknown);
    // The router part of the id sits above the low 8 bits, so 0x903 belongs to router 9, which was
    // never added.
    gensc_fgid_alloc_resp_pending_ack_set_lr_client_id(unknown, 0x903);
    acks().stdby_alloc_resp_ack(stdby(), unknown, FGID_COOKIE(unknown), 1, 0);
    uint32_t id = register_client("app", conn(1), true);
    // Allocated on the heap because the acknowledgement callback takes the message over, just as
    // it does with one kept by the stub.
    auto *none = static_cast<gensc_fgid_free_req *>(calloc(1, sizeof(gensc_fgid_free_req)));
    gensc_fgid_free_req_init(none);
    gensc_fgid_free_req_set_lr_client_id(none, id);
    // The client exists this time, but no request with transaction id 77 was ever made.
    gensc_fgid_free_req_set_tran_id(none, 77);
    acks().stdby_client_free_request_ack(stdby(), none, FGID_COOKIE(none), 2, 0);
    // A commit would make the standby apply something the active manager has no record of, so
    // neither acknowledgement may cause one.
    EXPECT_EQ(commits(), 0u);
    EXPECT_EQ(stub_fake::calls("fgid_free_response").size(), 0u);
}

// Leaves two allocations, a registration and an unregistration waiting, then removes the standby.
// Each waiting client has to get its answer then, because no acknowledgement will come.
TEST_F(Active, StandbyGoneAnswersEveryoneItKeptWaiting) {
    fgid_client_handle *a = conn(1), *b = conn(2), *c = conn(3);
    uint32_t ida = register_client("a", a, true), idb = register_client("b", b, true);
    uint32_t idc = register_client("c", c, true);
    standby_up();
    auto fa = alloc_request(ida, 4, 1, a);
    auto fb = alloc_request(idb, 6, 1, b);
    // A registration and an unregistration waiting for the standby too.
    gensc_fgid_client_info reg;
    gensc_fgid_client_info_init(&reg);
    gensc_fgid_client_info_set_client_name(&reg, "d");
    gensc_fgid_client_info_set_sdr_name(&reg, "lr");
    gensc_fgid_client_info_set_sdr_id(&reg, kLr);
    gensc_fgid_client_info_set_resync_capable(&reg, true);
    // Request ids 31 and 32 are carried through the wait, so each late answer can be matched to
    // its request.
    fgid_client_register_request_cb(conn(4), &reg, 31);
    gensc_fgid_client_info unreg;
    gensc_fgid_client_info_init(&unreg);
    gensc_fgid_client_info_set_client_name(&unreg, "c");
    gensc_fgid_client_info_set_sdr_name(&unreg, "lr");
    gensc_fgid_client_info_set_sdr_id(&unreg, kLr);
    gensc_fgid_client_info_set_lr_client_id(&unreg, idc);
    fgid_client_unregister_request_cb(c, &unreg, 32);
    // Nothing has been answered yet, which shows that the answers found below come from the
    // disconnect.
    EXPECT_EQ(stub_fake::calls("fgid_client_reg_response").size(), 0u);
    EXPECT_EQ(stub_fake::calls("fgid_client_unreg_response").size(), 0u);
    EXPECT_EQ(stub_fake::calls("fgid_alloc_response_pending_ack").size(), 0u);

    fgid_stdby_sync_disconnected(7);
    // Keyed by connection, so the check does not depend on the order of the answers and still
    // catches fgids sent to the wrong client.
    std::map<fgid_client_handle *, std::vector<uint32_t>> answered;
    for (const auto &e : stub_fake::calls("fgid_alloc_response_pending_ack")) {
        const auto *r = e.as<gensc_fgid_alloc_resp_pending_ack>();
        EXPECT_EQ(r->status, 0u);
        answered[static_cast<fgid_client_handle *>(e.h)] = std::vector<uint32_t>(r->fgids, r->fgids + r->fgids_count);
    }
    EXPECT_EQ(answered[a], fa);
    EXPECT_EQ(answered[b], fb);
    ASSERT_EQ(stub_fake::calls("fgid_client_reg_response").size(), 1u);
    EXPECT_EQ(stub_fake::last("fgid_client_reg_response")->request_id, 31u);
    EXPECT_EQ(stub_fake::last_msg<gensc_fgid_reg_resp>("fgid_client_reg_response")->status, 0u);
    ASSERT_EQ(stub_fake::calls("fgid_client_unreg_response").size(), 1u);
    EXPECT_EQ(stub_fake::last("fgid_client_unreg_response")->request_id, 32u);
    EXPECT_EQ(client(idc), nullptr) << "the unregistration was carried out";
    EXPECT_FALSE(fgid_stdby_registered());
    // The acknowledgements that come after all find nothing to answer.
    ack<gensc_fgid_client_info>("fgid_driver_stdby_client_unreg_request", acks().stdby_client_unreg_request_ack, 9);
    // Still 1: the disconnect already answered this request, so the late acknowledgement must not
    // answer it again.
    EXPECT_EQ(stub_fake::calls("fgid_client_unreg_response").size(), 1u);
    fgid_check_invariants();
}

TEST_F(Active, CopiesTheStubStillKeepsAreFreedWhenTheStandbyConnectionGoes) {
    fgid_client_handle *h = conn(1);
    uint32_t id = register_client("app", h, true);
    standby_up();
    alloc_request(id, 3, 1, h);
    // The stub drops its entries at the disconnect: what it kept is the manager's to free
    // (under LeakSanitizer this test's program fails at its end otherwise).
    ASSERT_NE(stub_fake::take_kept("fgid_driver_stdby_alloc_resp"), nullptr);
    // Enters through the driver's disconnect callback and not through the sweep, so it also shows
    // that the callback starts the sweep and clears the registration.
    fgid_driver_disconnect_cb(stdby(), 0);
    EXPECT_FALSE(fgid_stdby_registered());
    EXPECT_EQ(stub_fake::calls("fgid_alloc_response_pending_ack").size(), 1u) << "answered by the sweep";
}

// Checks what a newly connected standby is sent: the routers, the clients, and the fgids of
// clients that hold some. Clients come after routers because a client belongs to one.
TEST_F(Active, BulkSyncSendsRoutersThenEachClientWithTheFgidsItHolds) {
    uint32_t id = register_client("app", conn(1), true);
    alloc(id, 5, 1);
    ASSERT_EQ(fgid_alloc_add_lr(std::string(33, 'x').c_str(), 3, kMax, 0), 0u);  // kept as 32 characters: sent
    fgid_system_alloc.lr[3]->lr_name[32] = 'y';                                  // 33 + terminator would not fit
    ASSERT_EQ(fgid_alloc_add_lr("lr4", 4, kMax, 0), 0u);
    register_client("other", conn(2), true, 4);
    ASSERT_EQ(fgid_stdby_block_sync(stdby()), 0);
    std::vector<uint32_t> lrs;
    for (const auto &e : stub_fake::calls("fgid_driver_stdby_sdr_update_request"))
        lrs.push_back(e.as<gensc_fgid_sdrmgr_req_resp>()->sdr_id);
    EXPECT_EQ(lrs, (std::vector<uint32_t>{kLr, 3, 4}));
    std::vector<uint32_t> clients;
    for (const auto &e : stub_fake::calls("fgid_driver_stdby_client_reg_request")) {
        const auto *m = e.as<gensc_fgid_client_info>();
        // Both clients were registered as resync capable, yet the copy sent to the standby says
        // false.
        EXPECT_FALSE(m->resync_capable);
        clients.push_back(m->lr_client_id);
    }
    // Router 4's first client gets index 0, so its id is 4 << 8, which is 0x400.
    EXPECT_EQ(clients, (std::vector<uint32_t>{id, 4u << 8}));
    ASSERT_EQ(stub_fake::calls("fgid_driver_stdby_client_fgids").size(), 1u) << "only a client holding fgids";
    // None of the messages has been acknowledged, so the sync still counts as running.
    EXPECT_TRUE(fgid_stdby_bulk_sync_pending());
}

// An image of a client's fgids can be out of date by the time it is acknowledged. The manager then
// sends a fresh one, and the acknowledged entry is committed all the same.
TEST_F(Active, ClientFgidsAcknowledgedAfterAChangeAreSentAgainBeforeTheCommit) {
    fgid_client_handle *h = conn(1);
    uint32_t id = register_client("app", h, true);
    alloc(id, 5, 1);
    // The standby is given as an argument and its slot in mgr_clients stays empty, so the second
    // allocation below is not written ahead and only makes the image outdated.
    fgid_driver_stdby_client_fgids_sync(stdby(), client(id));
    auto *first = static_cast<gensc_fgid_active_client_fgids *>(stub_fake::take_kept("fgid_driver_stdby_client_fgids"));
    ASSERT_NE(first, nullptr);
    alloc(id, 2, 2);  // avid moves on
    acks().stdby_client_fgids_ack(stdby(), first, FGID_COOKIE(first), 3, 0);
    ASSERT_EQ(stub_fake::calls("fgid_driver_stdby_client_fgids").size(), 2u);
    // The second image carries the current avid, so it was built anew and is not a copy of the
    // first.
    EXPECT_EQ(stub_fake::last_msg<gensc_fgid_active_client_fgids>("fgid_driver_stdby_client_fgids")->avid,
              client(id)->avid);
    EXPECT_EQ(commits(), 1u);
}

// A client that cannot resync has no way to claim its old fgids when it registers again, so they
// are released here and on the standby.
TEST_F(Active, AClientStartingOverWithoutResyncHasItsFgidsReleasedOnTheStandbyToo) {
    uint32_t id = register_client("app", conn(1), false);
    auto held = alloc(id, 4, 1);
    // Done after the allocation, so the release is the first change the standby is told about.
    standby_up();
    register_client("app", conn(2), false);
    EXPECT_EQ(client(id)->utilization, 0u);
    const auto *sent = stub_fake::last_msg<gensc_fgid_free_req>("fgid_driver_stdby_client_free_request");
    ASSERT_NE(sent, nullptr);
    EXPECT_EQ(std::vector<uint32_t>(sent->fgids, sent->fgids + sent->fgids_count), held);
    // Its acknowledgement answers nobody.
    ack<gensc_fgid_free_req>("fgid_driver_stdby_client_free_request", acks().stdby_client_free_request_ack, 6);
    EXPECT_EQ(commits(), 1u);
    // The free request came from the manager itself, so the acknowledgement leads to a commit but
    // to no client answer.
    EXPECT_EQ(stub_fake::calls("fgid_free_response").size(), 0u);
}

// ---- the standby manager ----

class Standby : public FgidAllocTest {
protected:
    // Sets the role directly and creates the client to the active manager without the gate. The
    // tests then call that client's callbacks as if the active manager had sent something.
    void SetUp() override {
        FgidAllocTest::SetUp();
        fgid_mgr_info.my_role = FGID_ROLE_STANDBY;
        ASSERT_EQ(fgid_mgr_ha_client_init(nullptr), 0);
        h_ = fgid_mgr_info.ha_handle;
        ASSERT_NE(h_, nullptr);
    }
    const fgid_driver_callback_table &cb() { return fgid_driver_client_fake::callbacks(h_); }
    fgid_driver_handle *h_ = nullptr;
};

// Applies each kind of committed request in turn to one client: registration, allocation, free,
// bulk usage, router update and unregistration. Each step builds on the state left by the one
// before.
TEST_F(Standby, CommittedRequestsReachTheAllocator) {
    gensc_fgid_client_info reg;
    gensc_fgid_client_info_init(&reg);
    gensc_fgid_client_info_set_client_name(&reg, "app");
    gensc_fgid_client_info_set_sdr_name(&reg, "lr");
    gensc_fgid_client_info_set_sdr_id(&reg, kLr);
    // Index 3 is chosen on purpose: an id assigned locally on an empty router would begin at index
    // 0, so finding the client under 3 proves that the given id was used.
    gensc_fgid_client_info_set_lr_client_id(&reg, kLr << 8 | 3);
    gensc_fgid_client_info_set_resync_capable(&reg, true);
    cb().stdby_client_reg_request(h_, &reg, 0);
    const uint32_t id = kLr << 8 | 3;
    ASSERT_NE(client(id), nullptr) << "the active manager's id is taken";

    std::vector<uint32_t> fgids = {kSdrFirst + 7, kSdrFirst + 40, kSdrFirst + 41};
    gensc_fgid_alloc_resp_pending_ack a;
    gensc_fgid_alloc_resp_pending_ack_init(&a);
    gensc_fgid_alloc_resp_pending_ack_set_lr_client_id(&a, id);
    gensc_fgid_alloc_resp_pending_ack_set_fgids(&a, fgids.data(), 3);
    cb().stdby_alloc_resp(h_, &a, 0);
    EXPECT_EQ(client(id)->utilization, 3u);

    gensc_fgid_free_req f;
    gensc_fgid_free_req_init(&f);
    gensc_fgid_free_req_set_lr_client_id(&f, id);
    // The count is 1, so only the first of the three fgids, kSdrFirst + 7, is freed.
    gensc_fgid_free_req_set_fgids(&f, fgids.data(), 1);
    cb().stdby_client_free_request(h_, &f, 0);
    EXPECT_EQ(client(id)->utilization, 2u);

    // The whole usage of a client, as the bulk sync sends it.
    std::vector<uint32_t> bitmap(sdr().total_fgids / 32, 0xffffffffu);
    // A cleared bit marks an fgid as held. Word 2, bit 5 is 2 * 32 + 5 = 69 places into the pool.
    bitmap[2] &= ~(1u << 5);  // kSdrFirst + 69
    gensc_fgid_active_client_fgids cf;
    gensc_fgid_active_client_fgids_init(&cf);
    gensc_fgid_active_client_fgids_set_lr_client_id(&cf, id);
    gensc_fgid_active_client_fgids_set_avid(&cf, 17);
    gensc_fgid_active_client_fgids_set_usage_bitmap(&cf, bitmap.data(), static_cast<uint32_t>(bitmap.size()));
    cb().stdby_client_fgids(h_, &cf, 0);
    // The 3 is made up of offsets 40 and 41, still held from before, and the new 69. The bitmap
    // adds what it marks and does not release what it leaves out.
    EXPECT_EQ(client(id)->utilization, 3u);
    EXPECT_EQ(client(id)->avid, 17u);

    gensc_fgid_sdrmgr_req_resp lr;
    gensc_fgid_sdrmgr_req_resp_init(&lr);
    gensc_fgid_sdrmgr_req_resp_set_sdr_name(&lr, "lr5");
    gensc_fgid_sdrmgr_req_resp_set_sdr_id(&lr, 5);
    gensc_fgid_sdrmgr_req_resp_set_minmax(&lr, kMax);
    gensc_fgid_sdrmgr_req_resp_set_operation(&lr, FGID_LR_OP_ADD);
    cb().stdby_sdr_update_request(h_, &lr, 0);
    EXPECT_NE(fgid_system_alloc.lr[5], nullptr);

    gensc_fgid_client_info_set_lr_client_id(&reg, id);
    cb().stdby_client_unreg_request(h_, &reg, 0);
    // The client still held three fgids; the invariant check that follows makes sure they went
    // back to the pool with it.
    EXPECT_EQ(client(id), nullptr);
    fgid_check_invariants();
}

// On connecting, the standby throws away what it mirrored, since the active manager will send
// everything again, and then registers itself once for each rack present.
TEST_F(Standby, ConnectingStartsTheMirrorOverAndRegistersThePresentRacks) {
    uint32_t id = register_client("stale", nullptr, true);
    alloc(id, 4, 1);
    fgid_rack_info[0].present = 1;
    fgid_rack_info[0].rack_type = 9;
    fgid_rack_info[240].present = 1;
    fgid_mgr_info.ip_addr = 0x7f000002;
    cb().connect(h_, 0, nullptr);
    // State 2 means connected with the registration still unanswered; it becomes 3 when a good
    // answer arrives.
    EXPECT_EQ(fgid_mgr_info.conn_state, 2u);
    EXPECT_EQ(fgid_system_alloc.lr[kLr], nullptr);
    EXPECT_EQ(sdr().utilization, 0u);
    const auto *info = stub_fake::last_msg<gensc_fgid_driver_info>("fgid_driver_register");
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(info->rdvs_count, 2u);
    EXPECT_EQ(info->rdvs[0].client, 7u);
    EXPECT_EQ(info->rdvs[0].rack, 0u);
    EXPECT_EQ(info->rdvs[0].rack_type, 9u);
    EXPECT_EQ(info->rdvs[0].ip_addr, 0x7f000002u);
    EXPECT_EQ(info->rdvs[1].rack, 240u);
    fgid_check_invariants();
    // Reports wait for the registration's answer.
    fgid_ha_db_notify(0, 7);
    EXPECT_EQ(stub_fake::calls("fgid_driver_db_notify").size(), 0u);
    gensc_fgid_driver_reg_resp ok;
    gensc_fgid_driver_reg_resp_init(&ok);
    gensc_fgid_driver_reg_resp_set_status(&ok, 0);
    cb().reg_response[1](h_, &ok, true, 0, 0);
    EXPECT_EQ(fgid_mgr_info.conn_state, 3u);
    fgid_ha_db_notify(0, 7);
    // One call and not two: the report made before the answer was dropped, not queued.
    EXPECT_EQ(stub_fake::calls("fgid_driver_db_notify").size(), 1u);
}

// A standby that becomes active gives up its client to the old active manager and opens the gate
// within the same role change.
TEST_F(Standby, TakingOverFreesTheClientAndPublishes) {
    // The activation registers with the management agent, on the manager's loop.
    fabric_test::TempRoot root;
    fabric_test::Agent agent(VARDISD_PATH, FGID_SCHEMA);
    ASSERT_TRUE(agent.listening());
    fabric_test::LoopThread loop("fgid-takeover");
    // Saved because the loop made here ends with the test body, and the global pointer must not be
    // left aimed at it.
    loopa_t *const before = fgid_loopa;
    // Stands in for a registered standby without playing the connect and the registration answer.
    fgid_mgr_info.conn_state = 3;
    // With all four facts set, the role is the last thing the gate waits for, so no notification
    // is needed to publish.
    fgid_mgr_info.ip_addr_rcvd = fgid_mgr_info.rack_inv_rcvd = fgid_mgr_info.nodeid_rcvd = 1;
    fgid_mgr_info.rack_type_rcvd = 1;
    loop.run([&] {
        fgid_loopa = loop.loop();
        fgid_mgr_ha_set_my_role(FGID_ROLE_ACTIVE);
    });
    EXPECT_EQ(fgid_mgr_info.ha_handle, nullptr);
    EXPECT_EQ(stub_fake::calls("fgid_driver_handle_destroy").size(), 1u);
    EXPECT_EQ(fgid_mgr_info.conn_state, static_cast<uint32_t>(FGID_CONN_STATE_PUBLISHED));
    EXPECT_EQ(stub_fake::calls("fgid_server_activate").size(), 1u);
    // Reset on the loop while both the loop and the agent still exist; the local objects are
    // destroyed when the body ends, ahead of the fixture's TearDown().
    loop.run([] { fgid_test_reset(); });
    fgid_loopa = before;
}

// ---- client resync ----

class Resync : public FgidAllocTest {
protected:
    // Sends one phase change and returns the status of its answer. Types 1 and 2 begin and end the
    // allocation resync, 3 and 4 the programming resync. The session is checked on each call
    // because the client gets it back in the answer.
    int resync(uint32_t id, uint32_t type) {
        gensc_fgid_client_resync req;
        gensc_fgid_client_resync_init(&req);
        gensc_fgid_client_resync_set_lr_client_id(&req, id);
        gensc_fgid_client_resync_set_tran_id(&req, 1);
        gensc_fgid_client_resync_set_session(&req, 4);
        gensc_fgid_client_resync_set_resync_type(&req, type);
        fgid_client_resync_request_cb(h_, &req, 3);
        const auto *r = stub_fake::last_msg<gensc_fgid_client_resync_resp>("fgid_resync_response");
        EXPECT_EQ(r->session, 4u);
        return static_cast<int>(r->status);
    }
    // Announces fgids the client says it holds. Returns the answer's status, or -1 if no answer
    // was sent during the call, which happens when a standby has to acknowledge first.
    int announce(uint32_t id, std::vector<uint32_t> fgids) {
        gensc_fgid_resync_alloc_req req;
        gensc_fgid_resync_alloc_req_init(&req);
        gensc_fgid_resync_alloc_req_set_lr_client_id(&req, id);
        gensc_fgid_resync_alloc_req_set_session(&req, 4);
        gensc_fgid_resync_alloc_req_set_fgids(&req, fgids.data(), static_cast<uint32_t>(fgids.size()));
        // Without this count an older answer still on record would be mistaken for the answer to
        // this request.
        size_t before = stub_fake::calls("fgid_resync_alloc_response").size();
        fgid_client_resync_alloc_request_cb(h_, &req, 5);
        if (stub_fake::calls("fgid_resync_alloc_response").size() == before) return -1;
        return static_cast<int>(
            stub_fake::last_msg<gensc_fgid_resync_alloc_resp>("fgid_resync_alloc_response")->status);
    }
    // Finds the fgid's bit relative to the start of its pool; a cleared bit means held. For
    // kSdrFirst + 69 that is word 2, bit 5.
    static bool holds(fgid_alloc_client_t *c, uint32_t fgid) {
        uint32_t i = fgid / 32 - fgid_pool_cfg[c->pool_id].start_block;
        return !(c->usage_bitmap[i] & (1u << (fgid % 32)));
    }
    fgid_client_handle *h_ = conn(1);
};

TEST_F(Resync, AllocationResyncKeepsWhatIsAnnouncedAndReleasesTheRest) {
    uint32_t id = register_client("app", h_, true);
    auto held = alloc(id, 3, 1);
    ASSERT_EQ(held.size(), 3u);
    // An end without a begin is refused and leaves the three fgids as they were.
    EXPECT_EQ(resync(id, 2), FGID_RESP_FAILURE) << "no allocation resync under way";
    EXPECT_EQ(resync(id, 1), FGID_RESP_OK);
    EXPECT_EQ(resync(id, 3), FGID_RESP_FAILURE) << "one phase at a time";
    // Two of the three held fgids plus one that is free. held[2] is left out so that the end of
    // the resync has something to release.
    EXPECT_EQ(announce(id, {held[0], held[1], kSdrFirst + 500}), FGID_RESP_OK);
    EXPECT_EQ(resync(id, 2), FGID_RESP_OK);
    fgid_alloc_client_t *c = client(id);
    EXPECT_TRUE(holds(c, held[0]));
    EXPECT_TRUE(holds(c, held[1]));
    EXPECT_FALSE(holds(c, held[2]));
    EXPECT_TRUE(holds(c, kSdrFirst + 500)) << "a free fgid announced is taken";
    // Three again, but not the same three: one was released and one taken.
    EXPECT_EQ(c->utilization, 3u);
    // The bitmap that tracks announcements exists only during the resync and is gone once it ends.
    EXPECT_EQ(c->alloc_resync_bitmap, nullptr);
    EXPECT_TRUE(c->alloc_resync_done);
    fgid_check_invariants();
}

TEST_F(Resync, AnnouncingAnotherClientsFgidChangesNothing) {
    uint32_t mine = register_client("app", h_, true);
    uint32_t theirs = register_client("other", conn(2), true);
    auto other = alloc(theirs, 1, 1);
    EXPECT_EQ(resync(mine, 1), FGID_RESP_OK);
    // The free fgid comes first in the list, so an announcement handled one by one would have
    // taken it before meeting the foreign one. The utilization of 0 shows that the whole list is
    // refused.
    EXPECT_EQ(announce(mine, {kSdrFirst + 900, other[0]}), FGID_RESP_NO_RESOURCE);
    EXPECT_EQ(client(mine)->utilization, 0u);
    // Id 0x905 points at router 9, which does not exist, so the status differs from that of a
    // conflict.
    EXPECT_EQ(announce(0x905, {kSdrFirst}), FGID_RESP_NO_LR);
    fgid_check_invariants();
}

// Nothing is announced between begin and end. An allocation resync would release all three fgids
// here; a programming resync leaves the allocation untouched.
TEST_F(Resync, ProgrammingResyncKeepsTheFgidsAllocated) {
    uint32_t id = register_client("app", h_, true);
    auto held = alloc(id, 3, 1);
    EXPECT_EQ(resync(id, 3), FGID_RESP_OK);
    EXPECT_EQ(resync(id, 4), FGID_RESP_OK);
    EXPECT_EQ(client(id)->utilization, 3u);
    EXPECT_TRUE(client(id)->prog_resync_done);
    EXPECT_EQ(client(id)->prog_resync_bitmap, nullptr);
}

TEST_F(Resync, WithStandbyTheAnnouncementWaitsForItsAcknowledgement) {
    // This fixture has no driver server of its own, so the acknowledgement callbacks are installed
    // here.
    fgid_driver_server_handle *server = nullptr;
    ASSERT_EQ(fgid_driver_server_handle_create(&server, nullptr, nullptr), 0);
    fgid_stdby_set_ack_callbacks(server);
    uint32_t id = register_client("app", h_, true);
    fgid_mgr_info.mgr_clients[7].handle = stdby();
    fgid_mgr_info.mgr_clients[7].state = FGID_CLIENT_STATE_REGISTERED;
    // Beginning the resync is answered at once even with a standby; only the announcement changes
    // allocations and has to wait.
    EXPECT_EQ(resync(id, 1), FGID_RESP_OK);
    EXPECT_EQ(announce(id, {kSdrFirst + 3}), -1);
    // The announced fgids travel to the standby in the same message type as an ordinary
    // allocation.
    auto *kept = static_cast<gensc_fgid_alloc_resp_pending_ack *>(stub_fake::take_kept("fgid_driver_stdby_alloc_resp"));
    ASSERT_NE(kept, nullptr);
    fgid_driver_server_fake::callbacks(server).stdby_alloc_resp_ack(stdby(), kept, FGID_COOKIE(kept), 8, 0);
    const auto *r = stub_fake::last_msg<gensc_fgid_resync_alloc_resp>("fgid_resync_alloc_response");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->status, 0u);
    // The deferred answer carries session 0, not the 4 of the request; the client's request id 5
    // is what ties the two together.
    EXPECT_EQ(r->session, 0u);
    EXPECT_EQ(stub_fake::last("fgid_resync_alloc_response")->request_id, 5u);
}

TEST_F(Resync, DoneUnlessTheResyncTimerRuns) {
    uint32_t id = register_client("app", h_, true);
    // No timer is running, so the resync counts as done although this client has not gone through
    // any phase.
    EXPECT_EQ(fgid_is_client_resync_done(), 1);
    tickr_time_t minute = {60, 0};
    tickr_start(&fgid_mgr_info.client_resync_timer, &minute);
    EXPECT_EQ(fgid_is_client_resync_done(), 0);
    // Both resyncs are begun and ended in order. After that the result is done while the minute is
    // still running, so the timer is only a limit and need not expire.
    resync(id, 1);
    resync(id, 2);
    resync(id, 3);
    resync(id, 4);
    EXPECT_EQ(fgid_is_client_resync_done(), 1);
    // The timer is part of the global manager state, so it is not left running after the test.
    tickr_stop(&fgid_mgr_info.client_resync_timer);
}

}  // namespace
