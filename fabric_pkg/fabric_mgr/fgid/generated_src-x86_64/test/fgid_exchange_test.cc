// The allocation of the "fgid" service, in three messages between both
// stubs: the client's notify, the server's request, the client's ack.
#include "fgid_stub_fixture.hpp"

namespace fgid_test {
namespace {

class FgidExchange : public StubTest {};

TEST_F(FgidExchange, AllocationInThreeMessagesReleasesTheServersEntry) {
    fgid_server_handle *s = make_fgid_server();
    vexn_handle_t *ct = nullptr;
    fgid_handle *h = make_fgid_client(&ct);
    vexn_handle_t *st = vexn_fake::accept(fgid_server_get_transport(s));
    vexn_fake::set_connected(st, true);
    relay_(ct, st);  // the INITs
    relay_(st, ct);
    auto *c = static_cast<fgid_client_handle *>(end_of(st));
    rec().clear();
    // The server answers the notify with its request; the client acks it.
    rec().then = [](const event &e) {
        if (e.what == "client_alloc_request_notify") {
            gensc_fgid_alloc_resp_pending_ack a;
            gensc_fgid_alloc_resp_pending_ack_init(&a);
            uint32_t fgids[] = {0x1000, 0x1001, 0x1002};
            a.fgids = fgids;
            a.fgids_count = 3;
            a.has.fgids = 1;
            EXPECT_EQ(fgid_alloc_response_pending_ack(static_cast<fgid_client_handle *>(e.h), &a, 0), 0);
        } else if (e.what == "alloc_response_pending_ack") {
            gensc_fgid_alloc_resp_ack ack;
            gensc_fgid_alloc_resp_ack_init(&ack);
            EXPECT_EQ(fgid_client_alloc_response_ack(static_cast<fgid_handle *>(e.h), &ack, 1, 0, e.request_id), 0);
        }
    };
    gensc_fgid_alloc_req_notify n;
    gensc_fgid_alloc_req_notify_init(&n);
    gensc_fgid_alloc_req_notify_set_num_fgids(&n, 3);
    ASSERT_EQ(fgid_client_alloc_request_notify(h, &n), 0);
    relay_(ct, st);
    EXPECT_EQ(pending_of(c), 1u);
    relay_(st, ct);
    relay_(ct, st);
    rec().then = nullptr;
    EXPECT_EQ(rec().names(), (std::vector<std::string>{"client_alloc_request_notify", "alloc_response_pending_ack",
                                                       "client_alloc_response_ack"}));
    EXPECT_EQ(rec().of("client_alloc_request_notify")[0].as<gensc_fgid_alloc_req_notify>()->num_fgids, 3u);
    EXPECT_EQ(rec().of("alloc_response_pending_ack")[0].as<gensc_fgid_alloc_resp_pending_ack>()->fgids_count, 3u);
    EXPECT_EQ(pending_of(c), 0u);
    complete_all(ct);
    complete_all(st);
    fgid_handle_destroy(h);
    fgid_client_handle_destroy(c);
    fgid_server_handle_destroy(s);
}

}  // namespace
}  // namespace fgid_test
