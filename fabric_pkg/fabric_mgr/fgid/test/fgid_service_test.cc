// The "fgid" endpoint: publication, each handler with its answer, the
// wire status, the hand-off to a registered standby, and the statistics.
#include "fgid_fixture.h"
#include "zeb_errmsg_test.h"

namespace {

using Sent = stub_record::entry;

class Endpoint : public FgidAllocTest {
protected:
    void SetUp() override {
        FgidAllocTest::SetUp();
        conn_ = fgid_server_fake::client(1);
    }

    // The standby manager as registered fgid_driver client 7.
    void register_standby() {
        fgid_mgr_client_t &s = fgid_mgr_info.mgr_clients[FGID_STDBY_CLIENT_ID];
        s.state = FGID_CLIENT_STATE_REGISTERED;
        s.handle = fgid_driver_server_fake::client(7);
    }

    uint32_t registered(const char *name = "app") {
        gensc_fgid_client_info msg = info(name);
        fgid_client_register_request_cb(conn_, &msg, 11);
        const gensc_fgid_reg_resp *r = stub_fake::last_msg<gensc_fgid_reg_resp>("fgid_client_reg_response");
        EXPECT_NE(r, nullptr);
        return r != nullptr ? r->lr_client_id : 0;
    }

    static gensc_fgid_client_info info(const char *name, uint32_t lr = kLr) {
        gensc_fgid_client_info msg;
        gensc_fgid_client_info_init(&msg);
        gensc_fgid_client_info_set_client_name(&msg, name);
        gensc_fgid_client_info_set_sdr_name(&msg, "lr1");
        gensc_fgid_client_info_set_sdr_id(&msg, lr);
        gensc_fgid_client_info_set_resync_capable(&msg, false);
        return msg;
    }

    static gensc_fgid_alloc_req_notify alloc_req(uint32_t id, uint64_t tran, uint32_t n) {
        gensc_fgid_alloc_req_notify msg;
        gensc_fgid_alloc_req_notify_init(&msg);
        gensc_fgid_alloc_req_notify_set_lr_client_id(&msg, id);
        gensc_fgid_alloc_req_notify_set_tran_id(&msg, tran);
        gensc_fgid_alloc_req_notify_set_num_fgids(&msg, n);
        return msg;
    }

    const gensc_fgid_alloc_resp_pending_ack *alloc_answer(const Sent **sent = nullptr) {
        return stub_fake::last_msg<gensc_fgid_alloc_resp_pending_ack>("fgid_alloc_response_pending_ack", sent);
    }

    fgid_client_handle *conn_ = nullptr;
};

using Publication = Endpoint;
using Registration = Endpoint;
using AllocationService = Endpoint;
using ReleaseService = Endpoint;
using Programming = Endpoint;
using LrManager = Endpoint;
using Statistics = Endpoint;

TEST_F(Publication, CallbacksAndEndpoint) {
    fgid_mgr_info.ip_addr = 0x7f000001;
    fgid_mgr_info.rack_num = 3;
    ASSERT_EQ(fgid_service_init(), 0);
    EXPECT_EQ(fgid_server_fake::state().setter_calls, 21);
    EXPECT_EQ(fgid_server_fake::callbacks().connect, fgid_connect_cb);
    EXPECT_EQ(fgid_server_fake::callbacks().disconnect, fgid_disconnect_cb);
    EXPECT_EQ(fgid_server_fake::callbacks().client_register_request, fgid_client_register_request_cb);
    ASSERT_EQ(stub_fake::calls("fgid_server_activate").size(), 1u);
    const auto *activated = stub_fake::last_msg<stub_fake::description>("fgid_server_activate");
    ASSERT_NE(activated, nullptr);
    EXPECT_TRUE(activated->d.endpoint.has.address);
    EXPECT_EQ(activated->d.endpoint.address, 0x7f000001u);
    EXPECT_EQ(activated->d.service_type, 2);
    ASSERT_EQ(activated->attributes.size(), 3u);
    int32_t want[3][2] = {{10, 3}, {1, 1}, {2, 1}};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(activated->attributes[i].key, want[i][0]);
        EXPECT_EQ(activated->attributes[i].int_value, want[i][1]);
    }
    // The platform has a logical-router manager: no "default-sdr" of our own.
    EXPECT_EQ(fgid_system_alloc.lr[FGID_STATIC_LR_ID], nullptr);
}

TEST_F(Publication, Failures) {
    stub_fake::answer("fgid_server_handle_create", -1);
    EXPECT_EQ(fgid_service_init(), 14);
    stub_fake::answer("fgid_server_handle_create", 0);
    stub_fake::answer("fgid_server_activate", -1);
    EXPECT_EQ(fgid_service_init(), 15);
    EXPECT_EQ(stub_fake::calls("fgid_server_handle_destroy").size(), 1u);  // not left behind for the next attempt
}

TEST_F(Publication, Reset) {
    ASSERT_EQ(fgid_service_init(), 0);
    fgid_mgr_ha_set_conn_state(FGID_CONN_STATE_PUBLISHED);
    EXPECT_EQ(fgid_service_reset(), 0);
    EXPECT_EQ(stub_fake::calls("fgid_server_deactivate").size(), 1u);
    EXPECT_EQ(stub_fake::calls("fgid_server_activate").size(), 2u);
    EXPECT_EQ(fgid_mgr_ha_get_conn_state(), 0u);

    zeb_errmsg_test_clear();
    stub_fake::answer("fgid_server_activate", -1);
    EXPECT_EQ(fgid_service_reset(), 15);
    auto msgs = zeb_errmsg_test_messages();
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].rec, &zeb_msg_rec_fgid_mgr_service_init_failure);
    EXPECT_EQ(msgs[0].text, "FGID failed to initialize service with code 0xf.");
}

TEST(StatusMap, InternalResultsToTheWire) {
    struct Case {
        int64_t code;
        uint32_t status;
    } cases[] = {{0, 0},  {18, 1}, {24, 1}, {26, 1}, {27, 3}, {19, 4}, {16, 5}, {23, 5}, {17, 6},
                 {20, 7}, {21, 7}, {22, 7}, {25, 7}, {28, 2}, {48, 2}, {-1, 2}, {14, 2}, {1, 2}};
    for (const Case &c : cases) EXPECT_EQ(fgid_get_resp_status_errk(c.code), c.status) << c.code;
}

TEST_F(Registration, AnsweredAtOnceWithoutAStandby) {
    uint32_t id = registered();
    const Sent *sent = nullptr;
    const gensc_fgid_reg_resp *r = stub_fake::last_msg<gensc_fgid_reg_resp>("fgid_client_reg_response", &sent);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(id, kLr << 8 | 0);
    EXPECT_EQ(r->status, 0u);
    EXPECT_TRUE(r->has.reg_ack && r->reg_ack);
    EXPECT_EQ(sent->request_id, 11u);
    EXPECT_TRUE(sent->last);
    EXPECT_EQ(sent->status, 0);
    EXPECT_EQ(sent->h, conn_);
    EXPECT_TRUE(fgid_driver_server_fake::state().calls.empty());
}

TEST_F(Registration, FailedRegistrationsAnswerTheirStatus) {
    gensc_fgid_client_info bad = info("app", 6);  // no such router
    fgid_client_register_request_cb(conn_, &bad, 1);
    const gensc_fgid_reg_resp *r = stub_fake::last_msg<gensc_fgid_reg_resp>("fgid_client_reg_response");
    EXPECT_EQ(r->status, 5u);
    EXPECT_EQ(r->lr_client_id, 6u << 8 | 5);
    gensc_fgid_client_info missing = info("app");
    missing.has.sdr_name = 0;
    fgid_client_register_request_cb(conn_, &missing, 2);
    r = stub_fake::last_msg<gensc_fgid_reg_resp>("fgid_client_reg_response");
    EXPECT_EQ(r->status, 4u);
    EXPECT_EQ(r->lr_client_id, 0u);
}

TEST_F(Registration, WaitsForTheStandby) {
    register_standby();
    gensc_fgid_client_info msg = info("app");
    fgid_client_register_request_cb(conn_, &msg, 11);
    EXPECT_TRUE(stub_fake::calls("fgid_client_reg_response").empty());
    const Sent *copy = nullptr;
    const gensc_fgid_client_info *fwd =
        stub_fake::last_msg<gensc_fgid_client_info>("fgid_driver_stdby_client_reg_request", &copy);
    ASSERT_NE(fwd, nullptr);
    EXPECT_EQ(copy->h, fgid_driver_server_fake::client(7));
    EXPECT_EQ(copy->cookie, FGID_COOKIE(copy->passed));  // the copy is the cookie
    EXPECT_NE(copy->passed, &msg);
    EXPECT_TRUE(fwd->has.lr_client_id);
    EXPECT_EQ(fwd->lr_client_id, kLr << 8 | 0);
    EXPECT_STREQ(fwd->client_name, "app");
    EXPECT_EQ(client(kLr << 8 | 0)->pend_reg_req_id, 11u);
}

TEST_F(Registration, AnsweredAtOnceWhenTheStandbyRefuses) {
    register_standby();
    stub_fake::answer("fgid_driver_stdby_client_reg_request", -1);
    registered();
    EXPECT_EQ(stub_fake::calls("fgid_driver_stdby_client_reg_request").size(), 1u);
    EXPECT_EQ(client(kLr << 8 | 0)->pend_reg_req_id, FGID_NO_REQUEST);
}

TEST_F(Registration, UnregisterRequests) {
    uint32_t id = registered();
    gensc_fgid_client_info msg = info("app");
    fgid_client_unregister_request_cb(conn_, &msg, 21);  // no lr_client_id
    auto answers = stub_fake::calls("fgid_client_unreg_response");
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].as<gensc_fgid_reg_resp>()->status, 4u);
    EXPECT_NE(client(id), nullptr);

    gensc_fgid_client_info_set_lr_client_id(&msg, kLr << 8 | 4);
    fgid_client_unregister_request_cb(conn_, &msg, 22);  // no such client: answered 5
    EXPECT_EQ(stub_fake::last_msg<gensc_fgid_reg_resp>("fgid_client_unreg_response")->status, 5u);

    register_standby();
    gensc_fgid_client_info_set_lr_client_id(&msg, id);
    fgid_client_unregister_request_cb(conn_, &msg, 23);
    EXPECT_EQ(stub_fake::calls("fgid_client_unreg_response").size(), 2u);  // waits for the standby
    EXPECT_NE(client(id), nullptr);
    EXPECT_EQ(client(id)->pend_unreg_req_id, 23u);
    EXPECT_EQ(stub_fake::calls("fgid_driver_stdby_client_unreg_request").size(), 1u);

    fgid_mgr_info.mgr_clients[FGID_STDBY_CLIENT_ID].state = 0;
    fgid_client_unregister_request_cb(conn_, &msg, 24);
    const Sent *sent = nullptr;
    EXPECT_EQ(stub_fake::last_msg<gensc_fgid_reg_resp>("fgid_client_unreg_response", &sent)->status, 0u);
    EXPECT_EQ(sent->request_id, 24u);
    EXPECT_EQ(client(id), nullptr);
}

TEST_F(Registration, AnswersOnlyAsTheActiveManager) {
    uint32_t id = registered();
    fgid_mgr_info.my_role = FGID_ROLE_STANDBY;
    fgid_client_unregister_resp(id, conn_, 0, 1);
    fgid_client_free_resp(id, 0, 1, 1, conn_);
    fgid_mgr_info.my_role = FGID_ROLE_ACTIVE;
    fgid_client_unregister_resp(id, nullptr, 0, 1);
    EXPECT_TRUE(stub_fake::calls("fgid_client_unreg_response").empty());
    EXPECT_TRUE(stub_fake::calls("fgid_free_response").empty());
}

TEST_F(AllocationService, AnswerToBeAcknowledged) {
    uint32_t id = registered();
    gensc_fgid_alloc_req_notify req = alloc_req(id, 0x1234567890ull, 3);
    fgid_client_alloc_request_notify_cb(conn_, &req);
    const Sent *sent = nullptr;
    const gensc_fgid_alloc_resp_pending_ack *a = alloc_answer(&sent);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(sent->cookie, 0u);
    EXPECT_EQ(a->lr_client_id, id);
    EXPECT_EQ(a->tran_id, 0x1234567890ull);
    EXPECT_EQ(a->status, 0u);
    ASSERT_EQ(a->fgids_count, 3u);
    EXPECT_EQ(a->fgids[2], kSdrFirst + 2);

    fgid_client_alloc_request_notify_cb(conn_, &req);  // a retry: the same fgids
    EXPECT_EQ(alloc_answer()->fgids[0], kSdrFirst);
    EXPECT_EQ(sdr().utilization, 3u);

    gensc_fgid_alloc_resp_ack ack;
    gensc_fgid_alloc_resp_ack_init(&ack);
    gensc_fgid_alloc_resp_ack_set_lr_client_id(&ack, id);
    gensc_fgid_alloc_resp_ack_set_tran_id(&ack, 0x1234567890ull);
    fgid_client_alloc_response_ack_cb(conn_, &ack, true, 0, 0);
    EXPECT_LT(fgid_stored_response_find(0x1234567890ull, id), 0);
    fgid_client_alloc_response_ack_cb(conn_, nullptr, true, -1, 0);  // an error answer has no message
}

TEST_F(AllocationService, RefusedRequestsCarryTheirStatus) {
    uint32_t id = registered();
    gensc_fgid_alloc_req_notify req = alloc_req(kLr << 8 | 3, 1, 3);
    fgid_client_alloc_request_notify_cb(conn_, &req);
    EXPECT_EQ(alloc_answer()->status, 6u);
    EXPECT_FALSE(alloc_answer()->has.fgids);
    req = alloc_req(id, 2, kMax + 1);
    fgid_client_alloc_request_notify_cb(conn_, &req);
    EXPECT_EQ(alloc_answer()->status, 1u);
}

TEST_F(AllocationService, WaitsForTheStandbyOnlyWhenSomethingWasGranted) {
    uint32_t id = registered();
    register_standby();
    gensc_fgid_alloc_req_notify req = alloc_req(id, 1, 10);
    fgid_client_alloc_request_notify_cb(conn_, &req);
    EXPECT_EQ(alloc_answer(), nullptr);
    const gensc_fgid_alloc_resp_pending_ack *fwd =
        stub_fake::last_msg<gensc_fgid_alloc_resp_pending_ack>("fgid_driver_stdby_alloc_resp");
    ASSERT_NE(fwd, nullptr);
    EXPECT_EQ(fwd->fgids_count, 10u);
    EXPECT_EQ(fgid_stored_response[fgid_stored_response_find(1, id)].wait_kind, FGID_WAIT_ALLOC);

    // No room left: an empty grant is answered at once even with a standby.
    ASSERT_EQ(fgid_alloc_add_lr("reserve", 3, kMax, 104448 - 10), 0u);
    req = alloc_req(id, 2, 10);
    fgid_client_alloc_request_notify_cb(conn_, &req);
    ASSERT_NE(alloc_answer(), nullptr);
    EXPECT_EQ(alloc_answer()->status, 0u);
    EXPECT_FALSE(alloc_answer()->has.fgids);
    EXPECT_EQ(stub_fake::calls("fgid_driver_stdby_alloc_resp").size(), 1u);
}

TEST_F(AllocationService, AnsweredOnceWhenTheStandbyRefuses) {
    uint32_t id = registered();
    register_standby();
    stub_fake::answer("fgid_driver_stdby_alloc_resp", -3);
    gensc_fgid_alloc_req_notify req = alloc_req(id, 1, 2);
    fgid_client_alloc_request_notify_cb(conn_, &req);
    ASSERT_NE(alloc_answer(), nullptr);
    EXPECT_EQ(alloc_answer()->fgids_count, 2u);
    // Nobody is to answer it again when the standby goes.
    EXPECT_EQ(fgid_stored_response[fgid_stored_response_find(1, id)].wait_kind, FGID_WAIT_NONE);
}

TEST_F(ReleaseService, Answers) {
    uint32_t id = registered();
    std::vector<uint32_t> got = alloc(id, 3, 1);
    EXPECT_EQ(release(id, got, conn_, 0xfedcba9876543210ull), 0);  // the whole 64-bit id is echoed
    EXPECT_EQ(client(id)->utilization, 0u);
    EXPECT_EQ(release(id, {}, conn_), 7);
    EXPECT_EQ(release(kLr << 8 | 2, got, conn_), 6);
    EXPECT_EQ(release(5u << 8, got, conn_), 5);
    const Sent *sent = nullptr;
    stub_fake::last_msg<gensc_fgid_free_resp>("fgid_free_response", &sent);
    EXPECT_EQ(sent->request_id, 7u);
}

TEST_F(ReleaseService, WaitsForTheStandby) {
    uint32_t id = registered();
    std::vector<uint32_t> got = alloc(id, 3, 1);
    register_standby();
    EXPECT_EQ(release(id, got, conn_, 5), -1);
    EXPECT_EQ(client(id)->utilization, 0u);  // released here first
    const gensc_fgid_free_req *fwd = stub_fake::last_msg<gensc_fgid_free_req>("fgid_driver_stdby_client_free_request");
    ASSERT_NE(fwd, nullptr);
    EXPECT_EQ(fwd->tran_id, 5u);
    ASSERT_EQ(fwd->fgids_count, 3u);
    EXPECT_EQ(fwd->fgids[1], got[1]);
    int i = fgid_stored_response_find(5, id);
    ASSERT_GE(i, 0);
    EXPECT_EQ(fgid_stored_response[i].wait_kind, FGID_WAIT_FREE);
    EXPECT_EQ(fgid_stored_response[i].request_id, 7u);

    stub_fake::answer("fgid_driver_stdby_client_free_request", -1);  // refused: answered at once
    got = alloc(id, 1, 2);
    EXPECT_EQ(release(id, got, conn_, 6), 0);
}

TEST_F(Programming, AnsweredWithItsTransaction) {
    uint32_t id = registered();
    gensc_fgid_prog_req req;
    gensc_fgid_prog_req_init(&req);
    gensc_fgid_prog_req_set_lr_client_id(&req, id);
    gensc_fgid_prog_req_set_tran_id(&req, 77);
    fgid_client_prog_request_cb(conn_, &req, 31);
    const Sent *sent = nullptr;
    const gensc_fgid_prog_resp *r = stub_fake::last_msg<gensc_fgid_prog_resp>("fgid_prog_response", &sent);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->tran_id, 77u);
    EXPECT_EQ(r->status, 0u);
    EXPECT_TRUE(r->has.spare5);
    EXPECT_FALSE(r->spare5);
    EXPECT_EQ(sent->request_id, 31u);

    gensc_fgid_prog_req_set_lr_client_id(&req, kLr << 8 | 4);
    fgid_client_prog_request_cb(conn_, &req, 32);
    EXPECT_EQ(stub_fake::last_msg<gensc_fgid_prog_resp>("fgid_prog_response")->status, 6u);
}

TEST_F(Programming, AnswerDroppedAfterATakeover) {
    uint32_t id = registered();
    fgid_intf_ctx_t ctx;
    fgid_intf_ctx_set(&ctx, id, conn_, 5, FGID_CTX_PROG, 9, client(id));
    gensc_fgid_client_info again = info("app");
    fgid_client_register_request_cb(fgid_server_fake::client(2), &again, 12);  // the client moved
    size_t before = stub_fake::calls("fgid_prog_response").size();
    fgid_prog_update_response(id, 0, nullptr, 2, 0, false, &ctx);
    EXPECT_EQ(stub_fake::calls("fgid_prog_response").size(), before);

    uint32_t nacks[] = {kSdrFirst, kSdrFirst + 1};
    ctx.conn = fgid_server_fake::client(2);
    fgid_prog_update_response(id, 2, nacks, 1, FGID_ERR_PROG_NACK, false, &ctx);
    const gensc_fgid_prog_resp *r = stub_fake::last_msg<gensc_fgid_prog_resp>("fgid_prog_response");
    EXPECT_EQ(r->status, 2u);
    ASSERT_EQ(r->nacked_fgids_count, 2u);
    EXPECT_EQ(r->nacked_fgids[1], kSdrFirst + 1);
}

TEST_F(Programming, ResyncProgrammingIsAnsweredEmpty) {
    gensc_fgid_resync_prog_req req;
    gensc_fgid_resync_prog_req_init(&req);
    fgid_client_resync_prog_request_cb(conn_, &req, 4);
    const gensc_fgid_resync_prog_resp *r =
        stub_fake::last_msg<gensc_fgid_resync_prog_resp>("fgid_resync_prog_response");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->has_bits, 0u);
}

TEST_F(LrManager, OneManagerConnection) {
    gensc_fgid_sdrmgr_info msg;
    gensc_fgid_sdrmgr_info_init(&msg);
    fgid_client_handle *first = fgid_server_fake::client(41);
    fgid_client_handle *second = fgid_server_fake::client(42);
    fgid_sdrmgr_register_request_cb(first, &msg, 1);
    EXPECT_EQ(fgid_system_alloc.sdrmgr_handle, first);
    fgid_sdrmgr_register_request_cb(second, &msg, 2);
    EXPECT_EQ(fgid_system_alloc.sdrmgr_handle, second);
    ASSERT_EQ(stub_fake::calls("fgid_client_disconnect").size(), 1u);
    EXPECT_EQ(stub_fake::calls("fgid_client_disconnect")[0].h, first);
    EXPECT_EQ(stub_fake::last_msg<gensc_fgid_sdrmgr_info>("fgid_sdrmgr_reg_response")->status, 0u);

    fgid_sdrmgr_unregister_request_cb(first, &msg, 3);  // not the recorded one
    EXPECT_EQ(fgid_system_alloc.sdrmgr_handle, second);
    EXPECT_EQ(stub_fake::last_msg<gensc_fgid_sdrmgr_info>("fgid_sdrmgr_unreg_response")->status, 0u);
    fgid_disconnect_cb(second, 0);
    EXPECT_EQ(fgid_system_alloc.sdrmgr_handle, nullptr);
}

TEST_F(LrManager, RouterRequests) {
    gensc_fgid_sdrmgr_req_resp req;
    gensc_fgid_sdrmgr_req_resp_init(&req);
    gensc_fgid_sdrmgr_req_resp_set_sdr_name(&req, "green");
    gensc_fgid_sdrmgr_req_resp_set_sdr_id(&req, 4);
    gensc_fgid_sdrmgr_req_resp_set_minmax(&req, 100);
    gensc_fgid_sdrmgr_req_resp_set_operation(&req, 1);
    fgid_sdrmgr_sdr_request_cb(conn_, &req, 51);
    const Sent *sent = nullptr;
    const gensc_fgid_sdrmgr_req_resp *r =
        stub_fake::last_msg<gensc_fgid_sdrmgr_req_resp>("fgid_sdrmgr_sdr_response", &sent);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->resp_err_code, 0u);
    EXPECT_STREQ(r->sdr_name, "green");  // the request comes back
    EXPECT_EQ(sent->request_id, 51u);
    ASSERT_NE(fgid_system_alloc.lr[4], nullptr);
    EXPECT_EQ(fgid_system_alloc.lr[4]->minmax, kMax);  // the platform does not honour the asked maximum

    // With a standby, a delete waits for it and is done then.
    register_standby();
    gensc_fgid_sdrmgr_req_resp_set_operation(&req, 2);
    fgid_sdrmgr_sdr_request_cb(conn_, &req, 52);
    EXPECT_EQ(stub_fake::calls("fgid_sdrmgr_sdr_response").size(), 1u);
    EXPECT_NE(fgid_system_alloc.lr[4], nullptr);
    EXPECT_EQ(fgid_system_alloc.lr[4]->pend_req_id, 52u);
    EXPECT_EQ(fgid_system_alloc.lr[4]->pend_operation, 2u);
    EXPECT_EQ(stub_fake::calls("fgid_driver_stdby_sdr_update_request").size(), 1u);

    // Refused requests are answered at once, the standby told nothing.
    gensc_fgid_sdrmgr_req_resp_set_sdr_id(&req, 10);
    fgid_sdrmgr_sdr_request_cb(conn_, &req, 53);
    EXPECT_EQ(stub_fake::last_msg<gensc_fgid_sdrmgr_req_resp>("fgid_sdrmgr_sdr_response")->resp_err_code, 3u);
    EXPECT_EQ(stub_fake::calls("fgid_driver_stdby_sdr_update_request").size(), 1u);
}

TEST_F(LrManager, SizeValidationAnswersTheRequest) {
    gensc_fgid_sdrmgr_validate_resource_req_resp req;
    gensc_fgid_sdrmgr_validate_resource_req_resp_init(&req);
    gensc_fgid_sdrmgr_validate_resource_req_resp_set_sdr_name(&req, "lr1");
    gensc_fgid_sdrmgr_validate_resource_req_resp_set_minmax(&req, kMax + 1);
    fgid_sdrmgr_validate_resource_request_cb(conn_, &req, 61);
    const auto *r =
        stub_fake::last_msg<gensc_fgid_sdrmgr_validate_resource_req_resp>("fgid_sdrmgr_validate_resource_response");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->resp_err_code, 7u);
    EXPECT_STREQ(r->sdr_name, "lr1");
}

TEST_F(Statistics, RightAfterStartUp) {
    gensc_fgid_stat_system_req sys;
    gensc_fgid_stat_system_req_init(&sys);
    fgid_client_system_stat_request_cb(conn_, &sys, 1);
    const auto *s = stub_fake::last_msg<gensc_fgid_stat_system_resp>("fgid_client_system_stat_resp");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->total_fgids, kMax);
    EXPECT_TRUE(s->has.utilization);
    EXPECT_EQ(s->utilization, 0u);

    struct Case {
        uint32_t pool;
        const char *name;
        uint32_t type, total, used;
    } cases[] = {{0, "SDR", 1, 104448, 0}, {1, "NON_SDR", 0, 16384, 16384}};
    for (const Case &c : cases) {
        gensc_fgid_stat_pool_req req;
        gensc_fgid_stat_pool_req_init(&req);
        gensc_fgid_stat_pool_req_set_pool_id(&req, c.pool);
        fgid_client_pool_stat_request_cb(conn_, &req, 2);
        const auto *p = stub_fake::last_msg<gensc_fgid_stat_pool_resp>("fgid_client_pool_stat_resp");
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->pool_id, c.pool);
        EXPECT_STREQ(p->pool_name, c.name);
        EXPECT_EQ(p->pool_type, c.type);
        EXPECT_EQ(p->total_fgids, c.total);
        EXPECT_EQ(p->utilization, c.used);
    }
    gensc_fgid_stat_pool_req none;
    gensc_fgid_stat_pool_req_init(&none);
    gensc_fgid_stat_pool_req_set_pool_id(&none, 2);
    fgid_client_pool_stat_request_cb(conn_, &none, 3);
    EXPECT_EQ(stub_fake::last_msg<gensc_fgid_stat_pool_resp>("fgid_client_pool_stat_resp")->has_bits, 0u);
}

TEST_F(Statistics, RoutersAndClientsByName) {
    uint32_t id = registered("app");
    alloc(id, 12, 1);
    fgid_process_alloc_response_ack(id, 1);
    release(id, {kSdrFirst}, conn_);

    struct Case {
        const char *name;
        bool found;
    } cases[] = {{"lr1", true}, {"LR1", false}, {"lr", false}};
    for (const Case &c : cases) {
        gensc_fgid_stat_sdr_req req;
        gensc_fgid_stat_sdr_req_init(&req);
        gensc_fgid_stat_sdr_req_set_sdr_name(&req, c.name);
        fgid_client_sdr_stat_request_cb(conn_, &req, 4);
        const auto *r = stub_fake::last_msg<gensc_fgid_stat_sdr_resp>("fgid_client_sdr_stat_resp");
        EXPECT_EQ(r->has_bits != 0, c.found) << c.name;
        if (c.found) {
            EXPECT_EQ(r->sdr_id, kLr);
            EXPECT_EQ(r->utilization, 11u);
            EXPECT_EQ(r->hwm_inuse_fgids, 12u);
        }
    }

    gensc_fgid_stat_app_req app;
    gensc_fgid_stat_app_req_init(&app);
    gensc_fgid_stat_app_req_set_sdr_name(&app, "lr1");
    gensc_fgid_stat_app_req_set_client_id(&app, 0);
    fgid_client_app_stat_request_cb(conn_, &app, 5);
    const auto *a = stub_fake::last_msg<gensc_fgid_stat_app_resp>("fgid_client_app_stat_resp");
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a->client_name, "app");
    EXPECT_EQ(a->client_id, 0u);
    EXPECT_EQ(a->pool_id, 0u);
    EXPECT_EQ(a->utilization, 11u);
    EXPECT_EQ(a->hwm_inuse_fgids, 12u);
    gensc_fgid_stat_app_req_set_client_id(&app, 1);
    fgid_client_app_stat_request_cb(conn_, &app, 6);
    EXPECT_EQ(stub_fake::last_msg<gensc_fgid_stat_app_resp>("fgid_client_app_stat_resp")->has_bits, 0u);
}

TEST_F(Endpoint, ServerResyncAnswerIsOnlyPrinted) {
    testing::internal::CaptureStdout();
    fgid_client_srvr_resync_req_response_cb(conn_, nullptr, true, 0, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "received response fgid_srvr_resync.\n");
    EXPECT_TRUE(fgid_server_fake::state().calls.empty());
}

TEST_F(Endpoint, RequestsWithoutAMessageAreAnswered) {
    fgid_client_register_request_cb(conn_, nullptr, 1);
    EXPECT_EQ(stub_fake::last_msg<gensc_fgid_reg_resp>("fgid_client_reg_response")->status, 4u);
    fgid_client_unregister_request_cb(conn_, nullptr, 2);
    EXPECT_EQ(stub_fake::last_msg<gensc_fgid_reg_resp>("fgid_client_unreg_response")->status, 4u);
    fgid_client_prog_request_cb(conn_, nullptr, 3);
    EXPECT_EQ(stub_fake::last_msg<gensc_fgid_prog_resp>("fgid_prog_response")->status, 4u);
    fgid_client_alloc_request_notify_cb(conn_, nullptr);
    EXPECT_EQ(alloc_answer(), nullptr);
}

}  // namespace
