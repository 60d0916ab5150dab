// libquessel on the fake transport: the handle, finding the aggregator
// through the directory service, the default endpoint filter, the handshake,
// the receive path in the server-to-client id space, reconnection, senders.
#include <unistd.h>

#include "fsdbagg_stub_fixture.hpp"

namespace fsdbagg_test {
namespace {

using ipc_fake::fid;
using ipc_fake::frame;

constexpr const char *kInfo = "fsdbagg_nexi_info";
constexpr const char *kError = "fsdbagg_nexi_error";
constexpr const char *kConn = "fsdbagg_nexi_conn";
constexpr const char *kMsc = "fsdbagg_nexi_msc";

constexpr uint32_t A = 0x0a000001, B = 0x0a000002, C = 0x0a000003;

std::string ep_bytes(uint32_t address) { return ipc_fake::encode_endpoint(address, 7000); }

class FsdbaggClient : public StubTest {
protected:
    void TearDown() override
    {
        if (h_ != nullptr) {
            if (!vexn_fake::destroyed(t_)) complete_all(t_);
            fsdbagg_handle_destroy(h_);
        }
        StubTest::TearDown();
    }
    // Created and looked up through the directory service; the directory handle.
    brisel_ds_handle_t *looked_up()
    {
        h_ = make_client();
        t_ = fsdbagg_get_transport(h_);
        EXPECT_EQ(fsdbagg_connect(h_, &user_data_), 0);
        return stub_test::directory_answers();
    }
    // Connected to endpoint A, its INIT sent, the server's delivered when service is set.
    void up(const char *service = "fsdbagg")
    {
        if (h_ == nullptr) {
            ipc_fake::ds::fire_notify(looked_up(), {ep_bytes(A)});
        }
        vexn_fake::set_connected(t_, true);
        vexn_fake::set_connecting(t_, false);
        vexn_fake::inject(t_, VEXN_EV_CONNECTED);
        if (service != nullptr) vexn_fake::deliver(t_, ipc_fake::init_frame(service));
    }
    std::vector<vexn_fake::Call> connects() { return vexn_fake::calls("vexn_connect"); }
    // Sends the request that `response` answers; its request id.
    uint32_t pending_request(const char *response, uint64_t cookie)
    {
        EXPECT_EQ(c2s(s2c(response).partner).send(h_, cookie, 0, 0), 0);
        return last_header(t_).request_id;
    }

    fsdbagg_handle *h_ = nullptr;
    vexn_handle_t *t_ = nullptr;
    int user_data_ = 0;
};

TEST_F(FsdbaggClient, CreationAndItsFailures)
{
    fsdbagg_handle *h = reinterpret_cast<fsdbagg_handle *>(1);
    vexn_fake::script("loopa_attach_vexn_handle", -1);
    EXPECT_EQ(fsdbagg_handle_create(&h, loop_, nullptr), -6);
    EXPECT_EQ(h, nullptr);
    vexn_fake::script("vexn_handle_create", -1);
    EXPECT_EQ(fsdbagg_handle_create(&h, loop_, nullptr), -4);
    EXPECT_EQ(vexn_fake::live_handles(), 0);
    ASSERT_EQ(fsdbagg_handle_create(&h, loop_, &user_data_), 0);
    EXPECT_EQ(vexn_fake::name_of(fsdbagg_get_transport(h)), "fsdbagg");
    EXPECT_STREQ(fsdbagg_get_client_version(h), "0.0.1");
    EXPECT_EQ(fsdbagg_get_server_version(h), nullptr);
    EXPECT_EQ(fsdbagg_get_pid(h), 0u);
    EXPECT_EQ(fsdbagg_set_option(h, 5, 1), -1);
    EXPECT_EQ(fsdbagg_set_option(h, 1, 3), 0);
    EXPECT_EQ(vexn_fake::option_of(fsdbagg_get_transport(h), 1), 3u);
    EXPECT_EQ(fsdbagg_handle_destroy(h), 0);
    EXPECT_EQ(fsdbagg_handle_destroy(h), 0);  // already going
    testing::internal::CaptureStderr();
    EXPECT_EQ(fsdbagg_handle_destroy(nullptr), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "fsdbagg_handle_destroy() invoked on NULL handle.\n");
}

TEST_F(FsdbaggClient, LookupAsksForTheServiceAndTheFilterChoosesFirstKeepsThenTakesTheLast)
{
    h_ = make_client();
    t_ = fsdbagg_get_transport(h_);
    ASSERT_EQ(fsdbagg_set_option(h_, 3, reinterpret_cast<uintptr_t>("ds-opt")), 0);
    ASSERT_EQ(fsdbagg_connect(h_, &user_data_), 0);
    auto ds = ipc_fake::ds::handles();
    ASSERT_EQ(ds.size(), 1u);
    EXPECT_EQ(ipc_fake::ds::option4(ds[0]), "ds-opt");
    ipc_fake::ds::fire_connect(ds[0], 0);
    ASSERT_EQ(ipc_fake::ds::registrations(ds[0]).size(), 1u);
    EXPECT_EQ(ipc_fake::ds::registrations(ds[0])[0].service_name, "fsdbagg");
    // Idle: the first offered.
    ipc_fake::ds::fire_notify(ds[0], {ep_bytes(A), ep_bytes(B)});
    ASSERT_EQ(connects().size(), 1u);
    EXPECT_EQ(connects()[0].ep.address, A);
    EXPECT_EQ(vexn_fake::option_of(t_, 3), 1u);
    EXPECT_EQ(vexn_fake::option_of(t_, 4), 4u);
    vexn_fake::set_remote_endpoint(t_, A, 7000);
    up();
    // Connected to A and A still offered: kept.
    ipc_fake::ds::fire_notify(ds[0], {ep_bytes(B), ep_bytes(A)});
    EXPECT_EQ(connects().size(), 1u);
    EXPECT_TRUE(vexn_fake::calls("vexn_disconnect").empty());
    // A gone: the last of the new list.
    ipc_fake::ds::fire_notify(ds[0], {ep_bytes(B), ep_bytes(C)});
    EXPECT_EQ(vexn_fake::calls("vexn_disconnect").size(), 1u);
    ASSERT_EQ(connects().size(), 2u);
    EXPECT_EQ(connects()[1].ep.address, C);
    // An entry that does not decode stops the filter.
    ipc_fake::ds::fire_notify(ds[0], {std::string("\x0f", 1), ep_bytes(A)});
    EXPECT_EQ(connects().size(), 2u);
    // No service any more: disconnected and the endpoint reset.
    ipc_fake::ds::fire_notify(ds[0], {});
    EXPECT_EQ(vexn_fake::calls("vexn_disconnect").size(), 2u);
    EXPECT_EQ(vexn_fake::calls("vexn_handle_endpoint_init").size(), 1u);
}

TEST_F(FsdbaggClient, HandshakeSendsOwnInitAndCompletesOnTheServers)
{
    ipc_fake::ds::fire_notify(looked_up(), {ep_bytes(A)});
    vexn_fake::set_local_endpoint(t_, 0x0a000063, 5);
    up(nullptr);
    ipc_fake::header init;
    ASSERT_TRUE(ipc_fake::parse_frame(sent(t_).at(0), &init, nullptr));
    EXPECT_EQ(init.function_id, 0x8000u);
    EXPECT_EQ(init.service_name, "fsdbagg");
    EXPECT_EQ(init.version, "0.0.1");
    EXPECT_EQ(init.node_address, 0x0a000063u);
    EXPECT_TRUE(has_line(kConn, "async transport connection to service fsdbagg completed.\n"));
    EXPECT_TRUE(has_line(kConn, "Sending INIT message for to server for service fsdbagg.\n"));
    EXPECT_TRUE(has_line_containing(kMsc, "label=\"<fsdbagg_init>\" type=\"NEXIEvent\" @msc_source "
                                          "pairing_id=\"a000063/$p/"));
    EXPECT_TRUE(has_line_containing(kMsc, "label=\"connected to fsdbagg (hdl=0x"));
    EXPECT_TRUE(rec().of("connect").empty());
    vexn_fake::deliver(t_, ipc_fake::init_frame("fsdbagg", 0x0a000009, 777, "1.2", "toskar-host"));
    ASSERT_EQ(rec().of("connect").size(), 1u);
    EXPECT_EQ(rec().of("connect")[0].status, 0);
    EXPECT_EQ(rec().of("connect")[0].user_data, &user_data_);
    EXPECT_EQ(fsdbagg_get_pid(h_), 777u);
    EXPECT_EQ(fsdbagg_get_remote_ip(h_), 0x0a000009u);
    EXPECT_STREQ(fsdbagg_get_server_argv0(h_), "toskar-host");
    EXPECT_STREQ(fsdbagg_get_server_version(h_), "1.2");
    EXPECT_TRUE(has_line_containing(kConn, "to  service fsdbagg. NEXI connection completed. Server is toskar-host "
                                           "(PID=777)\n"));
    // Another INIT: the peer's data replaced, connect once more.
    vexn_fake::deliver(t_, ipc_fake::init_frame("fsdbagg", 0x0a000009, 778, "1.3", "toskar-again"));
    EXPECT_EQ(rec().of("connect").size(), 2u);
    EXPECT_STREQ(fsdbagg_get_server_argv0(h_), "toskar-again");
}

TEST_F(FsdbaggClient, ServiceNameOptionIsSentAndExpected)
{
    ipc_fake::ds::fire_notify(looked_up(), {ep_bytes(A)});
    ASSERT_EQ(fsdbagg_set_option(h_, 4, reinterpret_cast<uintptr_t>("fsdbagg_standby")), 0);
    up(nullptr);
    ipc_fake::header init;
    ASSERT_TRUE(ipc_fake::parse_frame(sent(t_).at(0), &init, nullptr));
    EXPECT_EQ(init.service_name, "fsdbagg_standby");
    vexn_fake::deliver(t_, ipc_fake::init_frame("fsdbagg"));
    EXPECT_TRUE(rec().of("connect").empty());
    EXPECT_TRUE(has_line(kError, "NEXI handshake failed in server-name checking (client-string, "
                                 "client-string-static, server-string) = (fsdbagg_standby, fsdbagg, fsdbagg)\n"));
    up(nullptr);
    vexn_fake::deliver(t_, ipc_fake::init_frame("fsdbagg_standby"));
    ASSERT_EQ(rec().of("connect").size(), 1u);
    EXPECT_EQ(rec().of("connect")[0].status, 0);
}

TEST_F(FsdbaggClient, ServerThatMisbehavesBeforeItsInitIsLeftAndConnectedAgain)
{
    struct {
        std::string bytes;
        int connect_status;  // 0 = no callback
        const char *error_line;
    } cases[] = {
        {frame(request_header(6, 2)), -18,
         "fsdbagg: Received topo_update_request message on never-completed connection\n"},
        {std::string("\0\0\0\2\x0f\x0f", 6), -7, nullptr},
        {ipc_fake::init_frame("fsdb"), 0,
         "NEXI handshake failed in server-name checking (client-string, client-string-static, server-string) = "
         "((null), fsdbagg, fsdb)\n"},
    };
    ipc_fake::ds::fire_notify(looked_up(), {ep_bytes(A)});
    for (auto &k : cases) {
        SCOPED_TRACE(k.connect_status);
        rec().events.clear();
        const size_t silent = vexn_fake::calls("vexn_silent_disconnect").size();
        const size_t again = connects().size();
        up(nullptr);
        vexn_fake::deliver(t_, k.bytes);
        auto c = rec().of("connect");
        ASSERT_EQ(c.size(), k.connect_status != 0 ? 1u : 0u);
        if (!c.empty()) {
            EXPECT_EQ(c[0].status, k.connect_status);
        }
        if (k.error_line != nullptr) {
            EXPECT_TRUE(has_line(kError, k.error_line));
        }
        EXPECT_EQ(vexn_fake::calls("vexn_silent_disconnect").size(), silent + 1);
        ASSERT_EQ(connects().size(), again + 1);
        EXPECT_EQ(connects().back().ep.address, A);
        EXPECT_TRUE(rec().of("topo_update_request").empty());
        vexn_fake::inject(t_, VEXN_EV_DISCONNECTED, 0, nullptr, 0, VEXN_FLAG_SILENT);
        EXPECT_TRUE(rec().of("disconnect").empty());
        complete_all(t_);
    }
}

TEST_F(FsdbaggClient, MissingReceiveBuffer)
{
    up(nullptr);
    stubeng::testing::fail_allocation_after(0);
    vexn_fake::deliver(t_, frame(fid(23)));
    stubeng::testing::fail_allocation_after(-1);
    ASSERT_EQ(rec().of("connect").size(), 1u);
    EXPECT_EQ(rec().of("connect")[0].status, -4);
    // Only the server's INIT completes the handshake.
    vexn_fake::deliver(t_, frame(fid(23)));
    ASSERT_EQ(rec().of("connect").size(), 2u);
    EXPECT_EQ(rec().of("connect")[1].status, -18);
    EXPECT_TRUE(rec().of("plane_stats_standby_notify").empty());
    // Established: reported as an error, the connection stays.
    up();
    stubeng::testing::fail_allocation_after(0);
    vexn_fake::deliver(t_, frame(fid(23)));
    stubeng::testing::fail_allocation_after(-1);
    ASSERT_EQ(rec().of("error").size(), 1u);
    EXPECT_EQ(rec().of("error")[0].status, -4);
    EXPECT_TRUE(vexn_fake::calls("vexn_disconnect").empty());
}

TEST_F(FsdbaggClient, IdsAreReadInTheServerToClientSpace)
{
    up();
    // 30 is a request here; its answer goes out under the client's 28. Its
    // callback keeps the message: the stub leaves its contents alone.
    rec().keep = true;
    vexn_fake::deliver(t_, frame(request_header(30, 61)));
    rec().keep = false;
    EXPECT_EQ(rec().kept, 1u);
    ASSERT_EQ(rec().of("fabid_pla_info_request").size(), 1u);
    EXPECT_EQ(rec().of("fabid_pla_info_request")[0].request_id, 61u);
    EXPECT_EQ(rec().of("fabid_pla_info_request")[0].second_flag, 1);
    // 28 answers 25 and 26 answers 26.
    const uint32_t state = pending_request("client_planes_state_response", 25);
    const uint32_t stats = pending_request("client_planes_statistics_response", 26);
    vexn_fake::deliver(t_, frame(response_header(28, state, true)));
    vexn_fake::deliver(t_, frame(response_header(26, stats, true)));
    ASSERT_EQ(rec().of("client_planes_state_response").size(), 1u);
    EXPECT_EQ(rec().of("client_planes_state_response")[0].cookie, 25u);
    ASSERT_EQ(rec().of("client_planes_statistics_response").size(), 1u);
    EXPECT_EQ(rec().of("client_planes_statistics_response")[0].cookie, 26u);
    // One payload type, two answers: 2 answers nothing and reaches no callback.
    const uint32_t reg = pending_request("fsdb_registered", 7);
    vexn_fake::deliver(t_, frame(response_header(2, reg, true)));
    EXPECT_TRUE(rec().of("fsdb_unregistered").empty());
    EXPECT_TRUE(rec().of("fsdb_registered").empty());
    EXPECT_TRUE(has_line(kError, "NEXI configuration error for fsdbagg: callback for server function "
                                 "fsdb_unregistered not configured\n"));
    vexn_fake::deliver(t_, frame(response_header(1, reg, true)));
    ASSERT_EQ(rec().of("fsdb_registered").size(), 1u);
    EXPECT_EQ(rec().of("fsdb_registered")[0].cookie, 7u);
    // Ids outside the catalogue are dropped without a word.
    const size_t events = rec().events.size(), errors = lines(kError).size(), infos = lines(kInfo).size();
    for (uint32_t unknown : {0u, 45u, 47u, 0x4000u, 0x8001u}) {
        vexn_fake::deliver(t_, frame(request_header(unknown, 1), "\x08\x01"));
    }
    EXPECT_EQ(rec().events.size(), events);
    EXPECT_EQ(lines(kError).size(), errors);
    EXPECT_EQ(lines(kInfo).size(), infos);
}

TEST_F(FsdbaggClient, ResponsesAndTheirPendingEntries)
{
    up();
    // Two answers, the second the last.
    const uint32_t id = pending_request("client_racks_conn_state_response", 0x77);
    vexn_fake::deliver(t_, frame(response_header(33, id, false)));
    EXPECT_EQ(pending_of(h_), 1u);
    vexn_fake::deliver(t_, frame(response_header(33, id, true)));
    EXPECT_EQ(pending_of(h_), 0u);
    auto r = rec().of("client_racks_conn_state_response");
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].cookie, 0x77u);
    EXPECT_EQ(r[1].cookie, 0x77u);
    vexn_fake::deliver(t_, frame(response_header(33, id, true)));
    EXPECT_TRUE(has_line(kInfo, "response dispatching failed entry for ID " + std::to_string(id) + "\n"));
    // A negative status: no message, the status kept.
    const uint32_t neg = pending_request("rack_conn_state_registered", 1);
    vexn_fake::deliver(t_, frame(response_header(35, neg, true, -5), "\xff"));
    ASSERT_EQ(rec().of("rack_conn_state_registered").size(), 1u);
    EXPECT_FALSE(rec().of("rack_conn_state_registered")[0].had_msg);
    EXPECT_EQ(rec().of("rack_conn_state_registered")[0].status, -5);
    EXPECT_EQ(fsdbagg_get_error_code(h_), -5);
    // A payload that does not decode: error -8, reset silently, the last answer's entry gone.
    const uint32_t bad = pending_request("fabproxy_registered", 1);
    vexn_fake::deliver(t_, frame(response_header(27, bad, true), std::string("\x0a\x7f", 2)));
    ASSERT_EQ(rec().of("error").size(), 1u);
    EXPECT_EQ(rec().of("error")[0].status, -8);
    EXPECT_EQ(fsdbagg_get_error_code(h_), -8);
    EXPECT_TRUE(has_line(kError, "Invalid message payload for fabproxy_registered callback.\n"));
    EXPECT_EQ(pending_of(h_), 0u);
    EXPECT_EQ(vexn_fake::calls("vexn_silent_disconnect").size(), 1u);
    EXPECT_EQ(connects().size(), 2u);
}

TEST_F(FsdbaggClient, FailuresOfAnEstablishedConnection)
{
    up();
    rec().events.clear();
    // An undecodable header: error -7, disconnect, connect again.
    vexn_fake::deliver(t_, std::string("\0\0\0\1\x0f", 5));
    ASSERT_EQ(rec().of("error").size(), 1u);
    EXPECT_EQ(rec().of("error")[0].status, -7);
    EXPECT_EQ(vexn_fake::calls("vexn_disconnect").size(), 1u);
    EXPECT_EQ(connects().size(), 2u);
    // A frame without its length word, one whose header runs past it: dropped, traced.
    vexn_fake::deliver(t_, std::string("\0\0\0", 3));
    vexn_fake::deliver(t_, std::string("\0\0\0\x09\x08\x01", 6));
    EXPECT_TRUE(has_line(kError, "message has invalid header len (header_len = 0, msg_size=3).\nMessage: "));
    EXPECT_TRUE(has_line(kError, "message has invalid header len (header_len = 9, msg_size=6).\nMessage: "));
    // Send and receive errors are only reported.
    vexn_fake::inject(t_, VEXN_EV_SEND_DONE, 1, malloc(4), 4);
    vexn_fake::inject(t_, VEXN_EV_MESSAGE, 1, malloc(4), 4);
    auto e = rec().of("error");
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[1].status, -9);
    EXPECT_EQ(e[2].status, -10);
    // Receive results of the transport.
    vexn_fake::script("vexn_receive", -1);
    vexn_fake::deliver(t_, frame(fid(44)));
    vexn_fake::script("vexn_receive", -2);
    vexn_fake::deliver(t_, frame(fid(44)));
    EXPECT_TRUE(has_line(kError, "Unexpected VEXN FLOW-CONTROL while receiving\n"));
    EXPECT_TRUE(has_line(kError, "Unexpected VEXN ERROR while receiving\n"));
    EXPECT_EQ(vexn_fake::calls("vexn_disconnect").size(), 1u);
    EXPECT_TRUE(rec().of("router_state_notify").empty());
    vexn_fake::inject(t_, VEXN_EV_FLOW_RESUME);
    EXPECT_EQ(rec().of("flow").size(), 1u);
    // A message no callback waits for.
    fsdbagg_set_router_state_notify_callback(h_, nullptr);
    vexn_fake::deliver(t_, frame(fid(44)));
    EXPECT_TRUE(has_line(kError, "NEXI configuration error for fsdbagg: callback for server function "
                                 "router_state_notify not configured\n"));
}

TEST_F(FsdbaggClient, DisconnectionsAndReconnection)
{
    up();
    // Three requests pending: dropped without callbacks, disconnect(0), back to A after 1000 ms.
    for (uint64_t k = 1; k <= 3; k++) {
        pending_request("client_bundle_info_response", k);
    }
    EXPECT_EQ(pending_of(h_), 3u);
    vexn_fake::inject(t_, VEXN_EV_DISCONNECTED);
    EXPECT_EQ(pending_of(h_), 0u);
    ASSERT_EQ(rec().of("disconnect").size(), 1u);
    EXPECT_EQ(rec().of("disconnect")[0].status, 0);
    EXPECT_EQ(rec().of("disconnect")[0].user_data, &user_data_);
    EXPECT_TRUE(rec().of("client_bundle_info_response").empty());
    EXPECT_EQ(vexn_fake::connect_delay_of(t_), 1000u);
    ASSERT_EQ(connects().size(), 2u);
    EXPECT_EQ(connects()[1].ep.address, A);
    EXPECT_EQ(connects()[1].ep.port, 7000u);
    // During the handshake: connect(-1) instead of disconnect.
    up(nullptr);
    vexn_fake::inject(t_, VEXN_EV_DISCONNECTED, 1);
    ASSERT_EQ(rec().of("connect").size(), 2u);
    EXPECT_EQ(rec().of("connect")[1].status, -1);
    EXPECT_EQ(rec().of("disconnect").size(), 1u);
    EXPECT_EQ(connects().size(), 3u);
    // A silent end (the stub's own) says nothing and retries nothing.
    up();
    vexn_fake::inject(t_, VEXN_EV_DISCONNECTED, 0, nullptr, 0, VEXN_FLAG_SILENT);
    EXPECT_EQ(rec().of("disconnect").size(), 1u);
    EXPECT_EQ(connects().size(), 3u);
    // The application's disconnect: told, not retried, and the mark is gone after it.
    up();
    ASSERT_EQ(fsdbagg_disconnect(h_, &user_data_), 0);
    vexn_fake::inject(t_, VEXN_EV_DISCONNECTED, 1);
    ASSERT_EQ(rec().of("disconnect").size(), 2u);
    EXPECT_EQ(rec().of("disconnect")[1].status, -1);
    EXPECT_EQ(connects().size(), 3u);
    vexn_fake::inject(t_, VEXN_EV_DISCONNECTED);
    EXPECT_EQ(connects().size(), 4u);
    // A connect that fails: reported with the transport's error, or -1, and requested again.
    for (int err : {111, 0}) {
        vexn_fake::set_error(t_, err);
        vexn_fake::inject(t_, VEXN_EV_CONNECTED, 1);
    }
    auto c = rec().of("connect");
    EXPECT_EQ(c[c.size() - 2].status, 111);
    EXPECT_EQ(c.back().status, -1);
    EXPECT_EQ(fsdbagg_get_error_code(h_), -1);
    EXPECT_EQ(connects().size(), 6u);
}

TEST_F(FsdbaggClient, ApplicationMayDestroyTheHandleInsideItsCallbacks)
{
    for (int where = 0; where < 3; where++) {
        SCOPED_TRACE(where);
        rec().events.clear();
        h_ = nullptr;
        up();
        brisel_ds_handle_t *ds = ipc_fake::ds::handles().back();
        const size_t connects_before = connects().size();
        rec().then = [](void *h) { fsdbagg_handle_destroy(static_cast<fsdbagg_handle *>(h)); };
        switch (where) {
        case 0: vexn_fake::inject(t_, VEXN_EV_DISCONNECTED); break;
        case 1: vexn_fake::deliver(t_, frame(request_header(16, 8))); break;
        case 2: {
            rec().then = nullptr;
            const uint32_t reg = pending_request("fsdb_registered", 1);
            complete_all(t_);
            rec().then = [](void *h) { fsdbagg_handle_destroy(static_cast<fsdbagg_handle *>(h)); };
            vexn_fake::deliver(t_, frame(response_header(1, reg, true)));
            break;
        }
        }
        rec().then = nullptr;
        EXPECT_TRUE(vexn_fake::destroyed(t_));
        EXPECT_TRUE(ipc_fake::ds::destroyed(ds));
        EXPECT_EQ(connects().size(), connects_before);  // no reconnect after the destroy
        EXPECT_TRUE(vexn_fake::misuse().empty());
        EXPECT_EQ(fsdbagg_handle_destroy(h_), 0);
        EXPECT_FALSE(has_line_starting(kInfo, "delayed_ev: freeing handle"));
        h_ = nullptr;
    }
    run_loop();
    EXPECT_TRUE(has_line_starting(kInfo, "delayed_ev: freeing handle 0x"));
}

TEST_F(FsdbaggClient, SendersOnTheClientHandle)
{
    vexn_handle_t *t = nullptr;
    h_ = connected_server_side(&t);
    t_ = t;
    gensc_fsdb_srvr_reg reg;
    gensc_fsdb_srvr_reg_init(&reg);
    gensc_fsdb_srvr_reg_set_rack_num(&reg, 0xffff);
    ASSERT_EQ(fsdbagg_fsdb_register(h_, &reg, 0xabc), 0);
    std::string payload;
    ipc_fake::header hdr = last_header(t_, &payload);
    EXPECT_EQ(hdr.function_id, 1u);
    EXPECT_EQ(pending_of(h_), 1u);
    gensc_fsdb_srvr_reg back;
    ASSERT_GE(gensc_fsdb_srvr_reg_decode_ext(&back, payload.data(), payload.size(), gensc_std_alloc, nullptr, 0), 0);
    EXPECT_EQ(back.rack_num, 0xffffu);
    gensc_fsdb_srvr_reg_free_ext(&back, gensc_std_release, nullptr, 0);
    EXPECT_TRUE(has_line(kMsc, "@msc_event entity_id=\"$n/$p/$T\" time=\"$S\" label=\"fsdbagg_fsdb_register()\" "
                               "type=\"NEXIEvent\" @msc_source pairing_id=\"$n/" +
                                   std::to_string(getpid()) + "/" + std::to_string(hdr.unique_id) + "\"\n"));
    EXPECT_TRUE(has_line_containing(kInfo, "fsdbagg_fsdb_register(): vexn_send() invoked succesfully.\n"));
    // Refused for flow control: no entry left.
    EXPECT_EQ(fsdbagg_client_topo_update_request(h_, nullptr, 1), -1);
    gensc_fsdb_topo_update topo;
    gensc_fsdb_topo_update_init(&topo);
    vexn_fake::script("vexn_send", -3);
    EXPECT_EQ(fsdbagg_client_topo_update_request(h_, &topo, 1), -3);
    EXPECT_TRUE(has_line(kInfo, "fsdbagg_client_topo_update_request(): vexn_send() returned flow control.\n"));
    EXPECT_EQ(pending_of(h_), 1u);
    // Responses and notifies.
    gensc_fsdb_topo_update resp;
    gensc_fsdb_topo_update_init(&resp);
    ASSERT_EQ(fsdbagg_topo_update_response(h_, &resp, 2, -3, 17), 0);
    hdr = last_header(t_);
    EXPECT_EQ(hdr.function_id, 4u);
    EXPECT_EQ(hdr.request_id, 17u);
    EXPECT_FALSE(hdr.last);
    EXPECT_EQ(hdr.status, -3);
    gensc_fsdbagg_drvr_version_update v;
    gensc_fsdbagg_drvr_version_update_init(&v);
    ASSERT_EQ(fsdbagg_drvr_version_notify(h_, &v), 0);
    EXPECT_EQ(last_header(t_).function_id, 40u);
    EXPECT_FALSE(last_header(t_).has_request_id);
    vexn_fake::set_connected(t_, false);
    EXPECT_EQ(fsdbagg_drvr_version_notify(h_, &v), -1);
    EXPECT_TRUE(has_line(kError, "NEXI ERROR:fsdbagg_drvr_version_notify(): not connected.\n"));
}

}  // namespace
}  // namespace fsdbagg_test
