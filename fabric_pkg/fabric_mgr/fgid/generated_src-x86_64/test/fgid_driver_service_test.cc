// The "fgid_driver" stubs on the fake transport, outside the standby
// exchange (fgid_two_phase_test.cc): each side's dispatch by function id,
// the ids it drops, its senders, and a driver's handle.
#include <functional>

#include "fgid_stub_fixture.hpp"

namespace fgid_test {
namespace {

using ipc_fake::fid;
using ipc_fake::frame;

constexpr const char *kSrvError = "fgid_driver_nexi_server_error";
constexpr const char *kCliError = "fgid_driver_nexi_error";

class FgidDriverServerStubs : public StubTest {
protected:
    void SetUp() override
    {
        StubTest::SetUp();
        srv_ = make_driver_server();
        t_ = accept_handshaken(fgid_driver_server_get_transport(srv_), "fgid_driver");
        c_ = static_cast<fgid_driver_client_handle *>(vexn_handle_get_user_context(t_));
        rec().events.clear();
    }
    void TearDown() override
    {
        complete_all(t_);
        fgid_driver_client_handle_destroy(c_);
        fgid_driver_server_handle_destroy(srv_);
        StubTest::TearDown();
    }
    uint32_t bitmap_req(uint64_t cookie)
    {
        gensc_fgid_mgbl_bitmap_req m;
        gensc_fgid_mgbl_bitmap_req_init(&m);
        EXPECT_EQ(fgid_driver_mgbl_bitmap_req(c_, &m, cookie), 0);
        return last_header(t_).request_id;
    }
    uint32_t err_list_req(uint64_t cookie)
    {
        gensc_fgid_prog_err_list_request m;
        gensc_fgid_prog_err_list_request_init(&m);
        EXPECT_EQ(fgid_driver_mgbl_prog_err_list_req(c_, &m, cookie), 0);
        return last_header(t_).request_id;
    }
    fgid_driver_server_handle *srv_ = nullptr;
    vexn_handle_t *t_ = nullptr;
    fgid_driver_client_handle *c_ = nullptr;
};

TEST_F(FgidDriverServerStubs, DispatchesItsFourMessagesAndDropsTheOtherDirectionsIds)
{
    EXPECT_STREQ(fgid_driver_server_get_server_version(srv_), "0.0.1");
    const uint32_t r4 = bitmap_req(44);
    const uint32_t r12 = err_list_req(1212);
    vexn_fake::deliver(t_, frame(request_header(1, 501)));
    vexn_fake::deliver(t_, frame(fid(2)));
    vexn_fake::deliver(t_, frame(response_header(3, r4, true)));
    vexn_fake::deliver(t_, frame(response_header(4, r12, true)));
    EXPECT_EQ(rec().names(), (std::vector<std::string>{"register", "db_notify", "mgbl_bitmap_response",
                                                         "mgbl_prog_err_list_response"}));
    EXPECT_EQ(rec().events[0].request_id, 501u);
    EXPECT_EQ(rec().events[2].cookie, 44u);
    EXPECT_EQ(rec().events[3].cookie, 1212u);
    EXPECT_EQ(pending_of(c_), 0u);
    // The server-to-client ids, the commit and the ids around the acks reach nothing.
    rec().events.clear();
    const uint32_t r = bitmap_req(1);
    for (uint32_t id : {0u, 5u, 8u, 12u, 0x4004u, 0x400bu, 0x7fffu, 16388u}) {
        vexn_fake::deliver(t_, frame(response_header(id, r, true)));
    }
    EXPECT_TRUE(rec().events.empty());
    EXPECT_EQ(pending_of(c_), 1u);
    // A bitmap response naming the error-list request's entry finds element 12 empty.
    const uint32_t e = err_list_req(2);
    vexn_fake::deliver(t_, frame(response_header(3, e, true)));
    EXPECT_TRUE(has_line(kSrvError, "NEXI configuration error for fgid_driver: callback for client function "
                                    "mgbl_bitmap_response not configured\n"));
    EXPECT_TRUE(rec().events.empty());
    EXPECT_EQ(pending_of(c_), 2u);
}

TEST_F(FgidDriverServerStubs, SendersOfRequestsResponsesAndNotifies)
{
    gensc_fgid_driver_reg_resp rr;
    gensc_fgid_driver_reg_resp_init(&rr);
    gensc_fgid_download dl;
    gensc_fgid_download_init(&dl);
    gensc_fgid_driver_info di;
    gensc_fgid_driver_info_init(&di);
    gensc_fgid_sync_done_standby_notify sd;
    gensc_fgid_sync_done_standby_notify_init(&sd);
    gensc_fgid_mgbl_bitmap_req bq;
    gensc_fgid_mgbl_bitmap_req_init(&bq);
    gensc_fgid_prog_err_list_request eq;
    gensc_fgid_prog_err_list_request_init(&eq);
    struct {
        uint32_t id;
        int kind;  // 0 response, 1 notify, 2 request
        std::function<int()> send;
    } cases[] = {
        {1, 0, [&] { return fgid_driver_reg_response(c_, &rr, 1, 0, 71); }},
        {2, 1, [&] { return fgid_driver_download_notify(c_, &dl); }},
        {3, 1, [&] { return fgid_driver_mgr_db_notify(c_, &di); }},
        {4, 2, [&] { return fgid_driver_mgbl_bitmap_req(c_, &bq, 3); }},
        {11, 1, [&] { return fgid_driver_sync_done_standby_notify(c_, &sd); }},
        {12, 2, [&] { return fgid_driver_mgbl_prog_err_list_req(c_, &eq, 4); }},
    };
    uint32_t entries = 0;
    for (auto &k : cases) {
        SCOPED_TRACE(k.id);
        ASSERT_EQ(k.send(), 0);
        const ipc_fake::header h = last_header(t_);
        EXPECT_EQ(h.function_id, k.id);
        EXPECT_EQ(h.has_request_id, k.kind != 1);
        if (k.kind == 0) {
            EXPECT_EQ(h.request_id, 71u);
        }
        entries += k.kind == 2 ? 1 : 0;
        EXPECT_EQ(pending_of(c_), entries);
    }
    // Trace points of the senders from 84; the not-connected line is each one's third.
    vexn_fake::set_connected(t_, false);
    EXPECT_EQ(fgid_driver_reg_response(c_, &rr, 1, 0, 1), -1);
    EXPECT_EQ(fgid_driver_sync_done_standby_notify(c_, &sd), -1);
    EXPECT_EQ(tp_of(kSrvError, "NEXI ERROR:fgid_driver_reg_response(): not connected.\n"), 86);
    EXPECT_EQ(tp_of(kSrvError, "NEXI ERROR:fgid_driver_sync_done_standby_notify(): not connected.\n"), 193);
}

class FgidDriverClientStubs : public StubTest {
protected:
    void TearDown() override
    {
        if (h_ != nullptr) {
            if (!vexn_fake::destroyed(t_)) complete_all(t_);
            fgid_driver_handle_destroy(h_);
        }
        StubTest::TearDown();
    }
    uint32_t register_request(uint64_t cookie)
    {
        gensc_fgid_driver_info m;
        gensc_fgid_driver_info_init(&m);
        EXPECT_EQ(fgid_driver_register(h_, &m, cookie), 0);
        return last_header(t_).request_id;
    }
    fgid_driver_handle *h_ = nullptr;
    vexn_handle_t *t_ = nullptr;
};

TEST_F(FgidDriverClientStubs, DriverDispatchesItsMessagesAndDropsTheAcks)
{
    h_ = make_driver_client(&t_, false);
    rec().events.clear();
    const uint32_t r = register_request(8);
    EXPECT_EQ(last_header(t_).function_id, 1u);
    vexn_fake::deliver(t_, frame(response_header(1, r, true)));
    vexn_fake::deliver(t_, frame(fid(2)));
    vexn_fake::deliver(t_, frame(fid(3)));
    vexn_fake::deliver(t_, frame(request_header(4, 40)));
    vexn_fake::deliver(t_, frame(request_header(12, 120)));
    EXPECT_EQ(rec().names(), (std::vector<std::string>{"reg_response", "download_notify", "mgr_db_notify",
                                                         "mgbl_bitmap_req", "mgbl_prog_err_list_req"}));
    EXPECT_EQ(rec().events[0].cookie, 8u);
    EXPECT_EQ(rec().events[3].request_id, 40u);
    EXPECT_EQ(rec().events[4].request_id, 120u);
    rec().events.clear();
    for (uint32_t id : {0u, 13u, 0x4005u, 0x400au, 32766u}) {
        vexn_fake::deliver(t_, frame(request_header(id, 1)));
    }
    EXPECT_TRUE(rec().events.empty());
    // Negative statuses: a request and a notify without their message.
    vexn_fake::deliver(t_, frame(request_header(4, 41, -3)));
    vexn_fake::deliver(t_, frame(request_header(2, 0, -3)));
    ASSERT_EQ(rec().events.size(), 2u);
    EXPECT_EQ(rec().events[0].msg, nullptr);
    EXPECT_EQ(rec().events[0].request_id, 41u);
    EXPECT_EQ(rec().events[1].msg, nullptr);
    EXPECT_EQ(fgid_driver_get_error_code(h_), -3);
    // Its responses to the manager's two queries.
    gensc_fgid_driver_mgbl_bitmap_response br;
    gensc_fgid_driver_mgbl_bitmap_response_init(&br);
    ASSERT_EQ(fgid_driver_mgbl_bitmap_response(h_, &br, 1, 0, 40), 0);
    EXPECT_EQ(last_header(t_).function_id, 3u);
    EXPECT_EQ(last_header(t_).request_id, 40u);
    gensc_fgid_driver_prog_err_list_response er;
    gensc_fgid_driver_prog_err_list_response_init(&er);
    ASSERT_EQ(fgid_driver_mgbl_prog_err_list_response(h_, &er, 1, 0, 120), 0);
    EXPECT_EQ(last_header(t_).function_id, 4u);
    gensc_fgid_driver_info di;
    gensc_fgid_driver_info_init(&di);
    ASSERT_EQ(fgid_driver_db_notify(h_, &di), 0);
    EXPECT_EQ(last_header(t_).function_id, 2u);
    EXPECT_FALSE(last_header(t_).has_request_id);
}

TEST_F(FgidDriverClientStubs, StandbyManagerWithoutTheQueriesTracesThemAsNotConfigured)
{
    h_ = make_driver_client(&t_, true);
    vexn_fake::deliver(t_, frame(request_header(4, 1)));
    EXPECT_TRUE(has_line(kCliError, "NEXI configuration error for fgid_driver: callback for server function "
                                    "mgbl_bitmap_req not configured\n"));
    vexn_fake::deliver(t_, frame(request_header(12, 2)));
    EXPECT_TRUE(has_line(kCliError, "NEXI configuration error for fgid_driver: callback for server function "
                                    "mgbl_prog_err_list_req not configured\n"));
    vexn_fake::deliver(t_, frame(fid(11)));
    EXPECT_EQ(rec().of("sync_done_standby_notify").size(), 1u);
    EXPECT_EQ(fgid_driver_set_option(h_, 5, 1), -1);
    EXPECT_EQ(fgid_driver_set_service_instance(h_, nullptr), -1);
    EXPECT_EQ(fgid_driver_handle_destroy(nullptr), -1);
}

TEST_F(FgidDriverClientStubs, DownloadBeforeTheServersInitRestartsTheConnection)
{
    ASSERT_EQ(fgid_driver_handle_create(&h_, loop_, nullptr), 0);
    fgid_driver_set_connect_callback(h_, [](fgid_driver_handle *c, int st, void *) { note_fixed("connect", c, st); });
    fgid_driver_set_disconnect_callback(h_, [](fgid_driver_handle *, int, void *) {});
    fgid_driver_set_error_callback(h_, [](fgid_driver_handle *, int) {});
    t_ = fgid_driver_get_transport(h_);
    gensc_vexn_endpoint ep = loopback_endpoint();
    ASSERT_EQ(fgid_driver_connect_with_endpoint(h_, &ep, nullptr), 0);
    vexn_fake::set_connected(t_, true);
    vexn_fake::inject(t_, VEXN_EV_CONNECTED);
    vexn_fake::deliver(t_, frame(fid(2)));
    ASSERT_EQ(rec().of("connect").size(), 1u);
    EXPECT_EQ(rec().of("connect")[0].status, -18);
    EXPECT_TRUE(has_line(kCliError, "fgid_driver: Received download_notify message on never-completed connection\n"));
    EXPECT_EQ(vexn_fake::calls("vexn_silent_disconnect").size(), 1u);
    EXPECT_EQ(vexn_fake::calls("vexn_connect").size(), 2u);
}

}  // namespace
}  // namespace fgid_test
