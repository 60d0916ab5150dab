// The standby two-phase exchange of "fgid_driver" on the fake transport,
// the active manager's server stub and the standby's client stub wired
// frame by frame: kept requests, their acks, the commit, play_pending, and
// everything that may go wrong between them.
#include "fgid_stub_fixture.hpp"

namespace fgid_test {
namespace {

using ipc_fake::fid;
using ipc_fake::frame;

constexpr buffers kSrv{"fgid_driver_nexi_server_info", "fgid_driver_nexi_server_error", "", ""};
constexpr buffers kCli{"fgid_driver_nexi_info", "fgid_driver_nexi_error", "", ""};

class StandbyTwoPhase : public StubTest {
protected:
    void SetUp() override {
        StubTest::SetUp();
        // The active manager's server, its end of the standby's connection
        // and the standby's handle, each the other's peer.
        l_ = link(driver());
        driver_callbacks(l_.cli, true);
        srv_ = static_cast<fgid_driver_server_handle *>(l_.srv);
        c_ = static_cast<fgid_driver_client_handle *>(l_.conn);
        h_ = static_cast<fgid_driver_handle *>(l_.cli);
        st_ = l_.conn_t;
        ct_ = l_.cli_t;
        gensc_fgid_client_info_init(&reg_);
        gensc_fgid_client_info_set_client_name(&reg_, "mcastd");
        gensc_fgid_alloc_resp_pending_ack_init(&alloc_);
        fgids_[0] = 0x2000;
        fgids_[1] = 0x2001;
        alloc_.fgids = fgids_;
        alloc_.fgids_count = 2;
        alloc_.has.fgids = 1;
        rec().clear();
    }
    void TearDown() override {
        unlink(driver(), l_);
        StubTest::TearDown();
    }
    // The active side sends a kept request; its entry id (the request id on the wire).
    uint32_t send_reg(uint64_t cookie) {
        return sent_request(fgid_driver_stdby_client_reg_request(c_, &reg_, cookie), st_);
    }
    uint32_t send_alloc(uint64_t cookie) {
        return sent_request(fgid_driver_stdby_alloc_resp(c_, &alloc_, cookie), st_);
    }
    // The standby's kept-entry id that the last ack carried.
    uint32_t acked_entry() { return static_cast<uint32_t>(last_header(ct_).status); }

    linked l_;
    fgid_driver_server_handle *srv_ = nullptr;
    vexn_handle_t *st_ = nullptr, *ct_ = nullptr;
    fgid_driver_client_handle *c_ = nullptr;
    fgid_driver_handle *h_ = nullptr;
    gensc_fgid_client_info reg_;
    gensc_fgid_alloc_resp_pending_ack alloc_;
    uint32_t fgids_[2];
};

TEST_F(StandbyTwoPhase, KeptUntilTheCommitThatNamesIt) {
    const uint32_t req = send_reg(0xabcdef0123ull);
    ipc_fake::header h = last_header(st_);
    EXPECT_EQ(h.function_id, 5u);
    EXPECT_EQ(vexn_fake::frames(st_).back().tag, req);
    EXPECT_EQ(pending_of(c_), 1u);
    // The standby keeps it and acks at once: header only, the request id
    // echoed, its own entry id as status. Its application sees nothing yet.
    ASSERT_EQ(relay_(st_, ct_), 1);
    EXPECT_TRUE(rec().empty());
    EXPECT_EQ(pending_of(h_), 1u);
    std::string payload = "x";
    h = last_header(ct_, &payload);
    EXPECT_EQ(h.function_id, 0x4005u);
    EXPECT_EQ(h.request_id, req);
    EXPECT_TRUE(h.has_status);
    EXPECT_FALSE(h.has_unique_id);
    EXPECT_TRUE(payload.empty());
    EXPECT_EQ(vexn_fake::frames(ct_).back().tag, 0u);
    const uint32_t entry = acked_entry();
    EXPECT_NE(entry, 0u);
    // The ack hands the very message and cookie back, with that entry id.
    ASSERT_EQ(relay_(ct_, st_), 1);
    auto a = rec().of("stdby_client_reg_request_ack");
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].passed, &reg_);
    EXPECT_EQ(a[0].cookie, 0xabcdef0123ull);
    EXPECT_EQ(a[0].status, static_cast<int>(entry));
    EXPECT_EQ(pending_of(c_), 0u);
    EXPECT_EQ(tp_of(kSrv.info, "dispatched remote invocation of function fgid_driver_stdby_client_reg_request_ack\n"),
              34);
    // The commit: the header alone, naming the standby's entry.
    ASSERT_EQ(fgid_driver_commit(c_, entry), 0);
    h = last_header(st_, &payload);
    EXPECT_EQ(h.function_id, 0x7fffu);
    EXPECT_EQ(h.request_id, entry);
    EXPECT_TRUE(payload.empty());
    EXPECT_EQ(vexn_fake::frames(st_).back().tag, entry);
    EXPECT_LE(vexn_fake::frames(st_).back().bytes.size(), 828u);
    ASSERT_EQ(relay_(st_, ct_), 1);
    auto d = rec().of("stdby_client_reg_request");
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].status, 0);
    ASSERT_NE(d[0].as<gensc_fgid_client_info>(), nullptr);
    EXPECT_STREQ(d[0].as<gensc_fgid_client_info>()->client_name, "mcastd");
    EXPECT_EQ(pending_of(h_), 0u);
    EXPECT_TRUE(has_line(kCli.info, "dispatched remote invocation of function fgid_driver_commit\n"));
    // A second commit of the same entry names nothing.
    ASSERT_EQ(fgid_driver_commit(c_, entry), 0);
    relay_(st_, ct_);
    EXPECT_TRUE(has_line(kCli.info, "response dispatching failed entry for ID " + std::to_string(entry) + "\n"));
    EXPECT_EQ(rec().of("stdby_client_reg_request").size(), 1u);
}

TEST_F(StandbyTwoPhase, CommitsDeliverInTheirOwnOrder) {
    send_reg(1);
    relay_(st_, ct_);
    const uint32_t e1 = acked_entry();
    send_alloc(2);
    relay_(st_, ct_);
    const uint32_t e2 = acked_entry();
    EXPECT_EQ(last_header(ct_).function_id, 0x4008u);
    relay_(ct_, st_);
    EXPECT_EQ(rec().names(), (std::vector<std::string>{"stdby_client_reg_request_ack", "stdby_alloc_resp_ack"}));
    rec().clear();
    ASSERT_EQ(fgid_driver_commit(c_, e2), 0);
    ASSERT_EQ(fgid_driver_commit(c_, e1), 0);
    relay_(st_, ct_);
    EXPECT_EQ(rec().names(), (std::vector<std::string>{"stdby_alloc_resp", "stdby_client_reg_request"}));
    EXPECT_EQ(rec().entries[0].as<gensc_fgid_alloc_resp_pending_ack>()->fgids_count, 2u);  // decoded
}

TEST_F(StandbyTwoPhase, RefusedAckDropsTheRequestAndTheConnection) {
    send_reg(3);
    vexn_fake::script("vexn_send", -3);  // the standby's ack
    relay_(st_, ct_);
    EXPECT_EQ(pending_of(h_), 0u);
    auto e = rec().of("error");
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].status, -9);
    EXPECT_TRUE(has_line(kCli.error,
                         "fgid_driver: acknowledgement of stdby_client_reg_request refused by the "
                         "transport (-3); connection dropped\n"));
    EXPECT_EQ(vexn_fake::calls("vexn_silent_disconnect").size(), 1u);
    EXPECT_EQ(vexn_fake::calls("vexn_connect").size(), 2u);
    // The active side waits for an ack that never comes; when the standby's
    // connection ends, its entry goes without a callback and the message
    // stays its caller's.
    EXPECT_EQ(pending_of(c_), 1u);
    vexn_fake::inject(st_, VEXN_EV_DISCONNECTED);
    EXPECT_EQ(pending_of(c_), 0u);
    EXPECT_TRUE(rec().of("stdby_client_reg_request_ack").empty());
    EXPECT_STREQ(reg_.client_name, "mcastd");
}

TEST_F(StandbyTwoPhase, AckTakesOnlyTheEntryOfItsOwnRequest) {
    const uint32_t req = send_reg(4);
    gensc_fgid_mgbl_bitmap_req bq;
    gensc_fgid_mgbl_bitmap_req_init(&bq);
    ASSERT_EQ(fgid_driver_mgbl_bitmap_req(c_, &bq, 5), 0);
    const uint32_t query = last_header(st_).request_id;
    // No such entry; an alloc-answer ack naming the registration's entry; a
    // registration ack naming the query's entry; a bitmap response naming
    // the kept entry.
    vexn_fake::deliver(st_, frame(response_header(0x4005, 999, true, 7)));
    vexn_fake::deliver(st_, frame(response_header(0x4008, req, true, 7)));
    vexn_fake::deliver(st_, frame(response_header(0x4005, query, true, 7)));
    vexn_fake::deliver(st_, frame(response_header(3, req, true)));
    EXPECT_TRUE(rec().empty());
    EXPECT_EQ(pending_of(c_), 2u);
    EXPECT_TRUE(has_line(kSrv.info, "response dispatching failed entry for ID 999\n"));
    const std::string wrong = "fgid_driver: stdby_alloc_resp_ack names entry " + std::to_string(req) +
                              " of function 5, which it does not answer; dropped\n";
    EXPECT_TRUE(has_line(kSrv.error, wrong));
    EXPECT_EQ(tp_of(kSrv.error, wrong), 45);  // shares the not-configured point of the 0x4008 branch (43-45)
    EXPECT_TRUE(has_line(kSrv.error, "fgid_driver: stdby_client_reg_request_ack names entry " + std::to_string(query) +
                                         " of function 4, which it does not answer; dropped\n"));
    EXPECT_TRUE(has_line(kSrv.error,
                         "NEXI configuration error for fgid_driver: callback for client function "
                         "mgbl_bitmap_response not configured\n"));
    // The right answers still find their entries.
    relay_(st_, ct_);
    relay_(ct_, st_);
    vexn_fake::deliver(st_, frame(response_header(3, query, true)));
    EXPECT_EQ(rec().names(), (std::vector<std::string>{"stdby_client_reg_request_ack", "mgbl_bitmap_response"}));
    EXPECT_EQ(rec().entries[0].passed, &reg_);
    EXPECT_EQ(pending_of(c_), 0u);
}

TEST_F(StandbyTwoPhase, AckStatusArrivesUnchangedAndAnEmptySlotStillReleasesTheEntry) {
    const uint32_t req = send_reg(6);
    vexn_fake::deliver(st_, frame(response_header(0x4005, req, true, -77)));
    ASSERT_EQ(rec().of("stdby_client_reg_request_ack").size(), 1u);
    EXPECT_EQ(rec().of("stdby_client_reg_request_ack")[0].status, -77);
    // A connection accepted after the slot was emptied copies the empty slot.
    fgid_driver_server_set_stdby_alloc_resp_ack_callback(srv_, nullptr);
    vexn_handle_t *t2 = accept_handshaken(fgid_driver_server_get_transport(srv_), "fgid_driver");
    auto *c2 = static_cast<fgid_driver_client_handle *>(vexn_handle_get_user_context(t2));
    ASSERT_EQ(fgid_driver_stdby_alloc_resp(c2, &alloc_, 7), 0);
    const uint32_t r2 = last_header(t2).request_id;
    vexn_fake::deliver(t2, frame(response_header(0x4008, r2, true, 12)));
    EXPECT_TRUE(has_line(kSrv.error,
                         "NEXI configuration error for fgid_driver: callback for client function "
                         "stdby_alloc_resp_ack not configured\n"));
    EXPECT_EQ(pending_of(c2), 0u);
    vexn_fake::deliver(t2, frame(response_header(0x4008, r2, true, 12)));
    EXPECT_TRUE(has_line(kSrv.info, "response dispatching failed entry for ID " + std::to_string(r2) + "\n"));
    complete_all(t2);
    fgid_driver_client_handle_destroy(c2);
}

TEST_F(StandbyTwoPhase, CommitNamingAnotherKindOfEntryDeliversNothingAndKeepsIt) {
    gensc_fgid_driver_info di;
    gensc_fgid_driver_info_init(&di);
    ASSERT_EQ(fgid_driver_register(h_, &di, 88), 0);
    const uint32_t reg_entry = last_header(ct_).request_id;
    ASSERT_EQ(fgid_driver_commit(c_, reg_entry), 0);
    relay_(st_, ct_);
    EXPECT_TRUE(rec().empty());
    EXPECT_TRUE(has_line(kCli.error, "fgid_driver: commit names entry " + std::to_string(reg_entry) +
                                         " of function 1, which it does not answer; dropped\n"));
    // The registration's answer still reaches its callback.
    vexn_fake::deliver(ct_, frame(response_header(1, reg_entry, true)));
    ASSERT_EQ(rec().of("reg_response").size(), 1u);
    EXPECT_EQ(rec().of("reg_response")[0].cookie, 88u);
}

TEST_F(StandbyTwoPhase, PlayPendingDeliversOnlyKeptRequestsWithoutTheLock) {
    // Nothing kept: nothing called.
    EXPECT_EQ(fgid_driver_play_pending(h_), 0);
    EXPECT_TRUE(rec().empty());
    gensc_fgid_driver_info di;
    gensc_fgid_driver_info_init(&di);
    ASSERT_EQ(fgid_driver_register(h_, &di, 1), 0);
    send_reg(1);
    send_alloc(2);
    relay_(st_, ct_);
    EXPECT_EQ(pending_of(h_), 3u);
    // A callback may use its handle: it sends a notify from inside.
    rec().then = [](const event &e) {
        gensc_fgid_driver_info m;
        gensc_fgid_driver_info_init(&m);
        EXPECT_EQ(fgid_driver_db_notify(static_cast<fgid_driver_handle *>(e.h), &m), 0);
    };
    EXPECT_EQ(fgid_driver_play_pending(h_), 0);
    rec().then = nullptr;
    EXPECT_EQ(rec().names(), (std::vector<std::string>{"stdby_client_reg_request", "stdby_alloc_resp"}));
    EXPECT_EQ(rec().entries[0].status, -2);
    EXPECT_EQ(rec().entries[1].status, -2);
    EXPECT_EQ(pending_of(h_), 1u);  // the registration's entry
    EXPECT_EQ(last_header(ct_).function_id, 2u);
    // Their commits find nothing now.
    relay_(ct_, st_);
    rec().clear();
    ASSERT_EQ(fgid_driver_commit(c_, 1), 0);
    relay_(st_, ct_);
    EXPECT_TRUE(rec().empty());
}

TEST_F(StandbyTwoPhase, RequestsThatAreNotKept) {
    // A negative header status: the code stays in the handle, nothing is kept or acked.
    const size_t acks = sent(ct_).size();
    vexn_fake::deliver(ct_, frame(request_header(5, 40, -3)));
    EXPECT_EQ(fgid_driver_get_error_code(h_), -3);
    EXPECT_EQ(pending_of(h_), 0u);
    EXPECT_EQ(sent(ct_).size(), acks);
    EXPECT_TRUE(rec().empty());
    // No memory for the record, then none for the ack.
    for (long after : {0L, 1L}) {
        rec().clear();
        stubeng::testing::fail_allocation_after(after);
        vexn_fake::deliver(ct_, frame(request_header(5, 41)));
        stubeng::testing::fail_allocation_after(-1);
        ASSERT_EQ(rec().of("error").size(), 1u) << after;
        EXPECT_EQ(rec().of("error")[0].status, -4);
        EXPECT_EQ(pending_of(h_), 0u);
        EXPECT_EQ(sent(ct_).size(), acks);
    }
    // A payload that does not decode drops the connection and makes a new one.
    rec().clear();
    vexn_fake::deliver(ct_, frame(request_header(5, 42), std::string("\x0a\x40zz", 4)));
    ASSERT_EQ(rec().of("error").size(), 1u);
    EXPECT_EQ(rec().of("error")[0].status, -8);
    EXPECT_TRUE(has_line(kCli.error, "Invalid message payload for stdby_client_reg_request callback.\n"));
    EXPECT_EQ(pending_of(h_), 0u);
    EXPECT_EQ(vexn_fake::calls("vexn_silent_disconnect").size(), 1u);
}

TEST_F(StandbyTwoPhase, KeptRequestsGoWithTheirRecordsWhenTheConnectionEnds) {
    // Every way the table is drained releases what it keeps (the sanitizer
    // build reports a record left behind).
    send_reg(1);
    send_alloc(2);
    relay_(st_, ct_);
    EXPECT_EQ(pending_of(h_), 2u);
    vexn_fake::inject(ct_, VEXN_EV_DISCONNECTED);
    EXPECT_EQ(pending_of(h_), 0u);
    EXPECT_TRUE(rec().of("stdby_client_reg_request").empty());
    send_alloc(3);
    relay_(st_, ct_);
    EXPECT_EQ(pending_of(h_), 1u);
    EXPECT_EQ(fgid_driver_disconnect(h_, nullptr), 0);
    EXPECT_EQ(pending_of(h_), 0u);
    send_reg(4);
    relay_(st_, ct_);  // kept by the handle that is destroyed at the end of the test
    EXPECT_EQ(pending_of(h_), 1u);
}

TEST_F(StandbyTwoPhase, KeepFlagTakesOverTheContentsAndCommitWithoutCallbackReleases) {
    // A standby callback that keeps the record's contents.
    static char *kept_name;
    kept_name = nullptr;
    fgid_driver_set_stdby_client_reg_request_callback(h_, [](fgid_driver_handle *, gensc_fgid_client_info *m, int) {
        kept_name = m->client_name;
        FGID_DRIVER_KEEP_MESSAGE(m);
    });
    send_reg(1);
    relay_(st_, ct_);
    ASSERT_EQ(fgid_driver_commit(c_, acked_entry()), 0);
    relay_(st_, ct_);
    ASSERT_NE(kept_name, nullptr);
    EXPECT_STREQ(kept_name, "mcastd");
    free(kept_name);
    // No callback at the commit: the not-configured line, the record released.
    fgid_driver_set_stdby_alloc_resp_callback(h_, nullptr);
    send_alloc(2);
    relay_(st_, ct_);
    ASSERT_EQ(fgid_driver_commit(c_, acked_entry()), 0);
    relay_(st_, ct_);
    EXPECT_TRUE(has_line(kCli.error,
                         "NEXI configuration error for fgid_driver: callback for server function "
                         "stdby_alloc_resp not configured\n"));
    EXPECT_EQ(pending_of(h_), 0u);
}

TEST_F(StandbyTwoPhase, FailedSendsLeaveNoEntryAndTheMessageUntouched) {
    for (int rc : {-2, -3}) {
        vexn_fake::script("vexn_send", rc);
        EXPECT_EQ(fgid_driver_stdby_client_reg_request(c_, &reg_, 1), rc == -2 ? -1 : -3);
        EXPECT_EQ(pending_of(c_), 0u);
        vexn_fake::script("vexn_send", rc);
        EXPECT_EQ(fgid_driver_commit(c_, 5), rc == -2 ? -1 : -3);
    }
    EXPECT_STREQ(reg_.client_name, "mcastd");
    EXPECT_TRUE(has_line(kSrv.error, "fgid_driver_commit(): vexn_send() returned error.\n"));
    EXPECT_TRUE(has_line(kSrv.info, "fgid_driver_commit(): vexn_send() returned flow control.\n"));
    // The commit's trace points run 212 to 219.
    EXPECT_EQ(tp_of(kSrv.error, "fgid_driver_commit(): vexn_send() returned error.\n"), 218);
    vexn_fake::set_connected(st_, false);
    EXPECT_EQ(fgid_driver_commit(c_, 5), -1);
    EXPECT_EQ(tp_of(kSrv.error, "NEXI ERROR:fgid_driver_commit(): not connected.\n"), 214);
    EXPECT_EQ(fgid_driver_stdby_sdr_update_request(c_, nullptr, 1), -1);
}

TEST_F(StandbyTwoPhase, DriverHandleKeepsAndAcksButHasNoOneToDeliverTo) {
    vexn_handle_t *dt = nullptr;
    fgid_driver_handle *d = make_driver_client(&dt, false);
    relay_.skip(dt);
    rec().clear();
    send_reg(1);
    vexn_fake::deliver(dt, sent(st_).back());
    EXPECT_EQ(last_header(dt).function_id, 0x4005u);
    const uint32_t entry = static_cast<uint32_t>(last_header(dt).status);
    ASSERT_EQ(fgid_driver_commit(c_, entry), 0);
    vexn_fake::deliver(dt, sent(st_).back());
    EXPECT_TRUE(has_line(kCli.error,
                         "NEXI configuration error for fgid_driver: callback for server function "
                         "stdby_client_reg_request not configured\n"));
    EXPECT_EQ(pending_of(d), 0u);
    EXPECT_EQ(fgid_driver_play_pending(d), 0);
    EXPECT_TRUE(rec().empty());
    complete_all(dt);
    fgid_driver_handle_destroy(d);
}

}  // namespace
}  // namespace fgid_test
