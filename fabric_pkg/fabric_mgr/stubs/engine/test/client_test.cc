// Client side: creation, finding the server through the directory service,
// the default endpoint filter, the handshake and the reconnect rules, the
// receive path, destroy from inside callbacks.
#include "stubtest_fixture.hpp"

namespace stubtest {
namespace {

constexpr uint32_t A = 0x0a000001, B = 0x0a000002, C = 0x0a000003;

// The directory hands over endpoints as encoded bytes. The port is the same for all of them, so
// the tests tell servers apart by address.
std::string ep_bytes(uint32_t address) { return ipc_fake::encode_endpoint(address, 7000); }

// A test walks a client through its stages in order: looked_up() creates it and starts the lookup,
// a notification offers endpoints, come_up() finishes the connection. h_ and t_ are set by
// looked_up() or by the test itself; TearDown skips whatever is null.
class Client : public EngineTest {
protected:
    void TearDown() override {
        if (h_ != nullptr) {
            // Outstanding sends are completed while the transport still exists. A test may already
            // have destroyed it, or never have set t_.
            if (t_ != nullptr && !vexn_fake::destroyed(t_)) complete_all(t_);
            stubtest_handle_destroy(h_);
        }
        EngineTest::TearDown();
    }
    // Created, looked up through the directory service; the DS handle.
    brisel_ds_handle_t *looked_up() {
        h_ = make_client();
        // Kept separately from the handle, so that a test can still ask the fake about the
        // transport after the handle has been destroyed.
        t_ = stubtest_get_transport(h_);
        EXPECT_EQ(stubtest_connect(h_, &user_data_), 0);
        return directory_answers();
    }
    // Looked up and offered endpoint A.
    void offered_a() { ipc_fake::ds::fire_notify(looked_up(), {ep_bytes(A)}); }
    // Every connect since the start of the test, reconnects included. Tests compare sizes to see
    // whether an event caused another attempt.
    std::vector<vexn_fake::Call> connects() { return vexn_fake::calls("vexn_connect"); }
    // The transport comes up and the server's INIT arrives (none when service is null).
    void come_up(const char *service = "stubtest") {
        // The state is set before the event because the stub's handler and the callbacks run
        // inside inject() and must already find the transport up. With a null service the
        // handshake stays half done: the client's INIT is out and the server's is still awaited.
        vexn_fake::set_connected(t_, true);
        vexn_fake::set_connecting(t_, false);
        vexn_fake::inject(t_, VEXN_EV_CONNECTED);
        if (service != nullptr) vexn_fake::deliver(t_, ipc_fake::init_frame(service));
    }
    // Sends a registration; its request id.
    uint32_t registration(uint64_t cookie) { return sent_request(stubtest_register(h_, &info_, cookie), t_); }

    stubtest_handle *h_ = nullptr;
    vexn_handle_t *t_ = nullptr;
    // The address matters, not the value: it is the marker the callbacks are expected to hand
    // back.
    int user_data_ = 0;
    gensc_ct_leaf info_{};
};

TEST_F(Client, CreationFailuresLeaveNothing) {
    // Starts as a pointer that is not null, so the checks for null below prove that a failed
    // creation clears it.
    stubtest_handle *h = reinterpret_cast<stubtest_handle *>(1);
    vexn_fake::script("loopa_attach_vexn_handle", -1);
    EXPECT_EQ(stubtest_handle_create(&h, loop(), nullptr), -6);
    EXPECT_EQ(h, nullptr);
    // Attaching to the loop comes after the transport is created, so this failure must destroy the
    // transport again. The code is -6 here, and -4 both for a refused transport and for missing
    // memory.
    EXPECT_EQ(vexn_fake::live_handles(), 0);
    vexn_fake::script("vexn_handle_create", -1);
    EXPECT_EQ(stubtest_handle_create(&h, loop(), nullptr), -4);
    EXPECT_EQ(h, nullptr);
    stubeng::testing::fail_allocation_after(0);
    EXPECT_EQ(stubtest_handle_create(&h, loop(), nullptr), -4);
    stubeng::testing::fail_allocation_after(-1);
    EXPECT_EQ(vexn_fake::live_handles(), 0);
    // A good one: its user context, no peer yet, its options.
    ASSERT_EQ(stubtest_handle_create(&h, loop(), &user_data_), 0);
    EXPECT_EQ(stubtest_get_user_context(h), &user_data_);
    EXPECT_EQ(stubtest_get_server_version(h), nullptr);
    EXPECT_EQ(stubtest_get_pid(h), 0u);
    EXPECT_EQ(stubtest_set_option(h, 5, 1), -1);
    EXPECT_EQ(stubtest_set_option(h, 1, 3), 0);
    EXPECT_EQ(vexn_fake::option_of(stubtest_get_transport(h), 1), 3u);
    EXPECT_EQ(stubtest_set_tcp_user_timeout(h, 0xff), 0);
    EXPECT_EQ(vexn_fake::option_of(stubtest_get_transport(h), 5), 0xffu);
    EXPECT_EQ(stubtest_set_service_instance(h, nullptr), -1);
    EXPECT_EQ(stubtest_handle_destroy(h), 0);
    EXPECT_EQ(stubtest_handle_destroy(h), 0);  // already going
}

TEST_F(Client, LookupRegistersForTheService) {
    h_ = make_client();
    t_ = stubtest_get_transport(h_);
    // Set before the connect, because that creates the directory handle. The stub's option 3
    // arrives there as option 4.
    ASSERT_EQ(stubtest_set_option(h_, 3, reinterpret_cast<uintptr_t>("scope")), 0);
    ASSERT_EQ(stubtest_connect(h_, &user_data_), 0);
    auto ds = ipc_fake::ds::handles();
    ASSERT_EQ(ds.size(), 1u);
    EXPECT_EQ(ipc_fake::ds::option4(ds[0]), "scope");
    ipc_fake::ds::fire_connect(ds[0], 5);  // not connected yet: traced, nothing registered
    EXPECT_TRUE(ipc_fake::ds::registrations(ds[0]).empty());
    EXPECT_TRUE(has_line(kCli.error, "ds_connect_cb(): was unable to connect to DS for service stubtest\n"));
    ipc_fake::ds::fire_connect(ds[0], 0);
    auto reg = ipc_fake::ds::registrations(ds[0]);
    ASSERT_EQ(reg.size(), 1u);
    EXPECT_EQ(reg[0].service_name, "stubtest");
    // No service instance was set on the client, so the registration must carry none.
    EXPECT_FALSE(reg[0].has_instance);
    // A refused registration reaches the error callback.
    ipc_fake::ds::fire_registered(ds[0], 3);
    ASSERT_EQ(rec().of("error").size(), 1u);
    // The application does not see the directory's own status 3; it gets the stub's code -13.
    EXPECT_EQ(rec().of("error")[0].status, -13);
    // A second connect keeps the lookup and takes the new user data.
    int other = 0;
    EXPECT_EQ(stubtest_connect(h_, &other), 0);
    EXPECT_EQ(ipc_fake::ds::handles().size(), 1u);
    ipc_fake::ds::fire_notify(ds[0], {ep_bytes(A)});
    come_up();
    ASSERT_EQ(rec().of("connect").size(), 1u);
    // The lookup began with user_data_, yet the callback must receive the pointer of the latest
    // connect call.
    EXPECT_EQ(rec().of("connect")[0].user_data, &other);
}

TEST_F(Client, FailedDirectoryConnectIsNotReportedAsUnderWayLater) {
    h_ = make_client();
    t_ = stubtest_get_transport(h_);
    // The directory's result 1 appears in the trace line, while the caller gets -1. The directory
    // handle made for the attempt must go as well; if it stayed, the next connect would take it
    // for a lookup under way and return 0.
    ipc_fake::ds::script("brisel_ds_connect", 1);
    EXPECT_EQ(stubtest_connect(h_, nullptr), -1);
    ASSERT_EQ(ipc_fake::ds::handles().size(), 1u);
    EXPECT_TRUE(ipc_fake::ds::destroyed(ipc_fake::ds::handles()[0]));
    EXPECT_TRUE(has_line(kCli.error, "stubtest_connect() error 1 while connecting to DS\n"));
    // The next one tries again.
    EXPECT_EQ(stubtest_connect(h_, nullptr), 0);
    EXPECT_EQ(ipc_fake::ds::handles().size(), 2u);
    ipc_fake::ds::script("brisel_ds_handle_create", -7);
    // The disconnect has to come first: with a lookup present, connect would keep it and never get
    // as far as the scripted creation failure.
    stubtest_disconnect(h_, nullptr);
    EXPECT_EQ(stubtest_connect(h_, nullptr), -1);
}

TEST_F(Client, DefaultFilterChoosesFirstThenKeepsThenMovesToTheLast) {
    brisel_ds_handle_t *ds = looked_up();
    // Not connected: the first offered.
    ipc_fake::ds::fire_notify(ds, {ep_bytes(A), ep_bytes(B)});
    ASSERT_EQ(connects().size(), 1u);
    EXPECT_EQ(connects()[0].ep.address, A);
    EXPECT_EQ(vexn_fake::option_of(t_, 3), 1u);
    EXPECT_EQ(vexn_fake::option_of(t_, 4), 4u);
    // Tells the fake who the peer is. The filter compares this endpoint with the ones offered, so
    // without it the next notification would not count as a match.
    vexn_fake::set_remote_endpoint(t_, A, 7000);
    come_up();
    // Connected to A, A still offered: nothing changes.
    ipc_fake::ds::fire_notify(ds, {ep_bytes(B), ep_bytes(A)});
    // A stands second in this list, so a match counts at any position and not just at the front.
    EXPECT_TRUE(has_line(kCli.conn, "endpoint matches, ignoring it.\n"));
    EXPECT_TRUE(vexn_fake::calls("vexn_disconnect").empty());
    EXPECT_EQ(connects().size(), 1u);
    // A gone: disconnect and connect to the last of the new list.
    ipc_fake::ds::fire_notify(ds, {ep_bytes(B), ep_bytes(C)});
    EXPECT_EQ(vexn_fake::calls("vexn_disconnect").size(), 1u);
    ASSERT_EQ(connects().size(), 2u);
    // From the list B, C the filter takes C. A client without a connection took the first entry,
    // A, from A, B above; the two cases choose from opposite ends.
    EXPECT_EQ(connects()[1].ep.address, C);
    // An entry that does not decode ends the filter; nothing changes.
    vexn_fake::set_connecting(t_, true);
    ipc_fake::ds::fire_notify(ds, {std::string("\x0f", 1), ep_bytes(A)});
    // The bad entry comes first and A behind it is not tried, so the totals stay at two connects
    // and one disconnect.
    EXPECT_EQ(connects().size(), 2u);
    EXPECT_EQ(vexn_fake::calls("vexn_disconnect").size(), 1u);
}

TEST_F(Client, EmptyListDisconnectsAndTheLostConnectionIsRetried) {
    brisel_ds_handle_t *ds = looked_up();
    ipc_fake::ds::fire_notify(ds, {ep_bytes(A)});
    vexn_fake::set_remote_endpoint(t_, A, 7000);
    come_up();
    ipc_fake::ds::fire_notify(ds, {});
    // An empty list disconnects at once, but the next attempt waits for the transport's event
    // below.
    EXPECT_EQ(vexn_fake::calls("vexn_disconnect").size(), 1u);
    EXPECT_EQ(vexn_fake::calls("vexn_handle_endpoint_init").size(), 1u);
    // Not the application's disconnect: back to the target after the delay.
    vexn_fake::inject(t_, VEXN_EV_DISCONNECTED);
    ASSERT_EQ(rec().of("disconnect").size(), 1u);
    EXPECT_EQ(rec().of("disconnect")[0].status, 0);
    // The delay is set on the transport in milliseconds terms of its own; the target that follows
    // is still A with port 7000, although the directory no longer offers it.
    EXPECT_EQ(vexn_fake::connect_delay_of(t_), 1000u);
    ASSERT_EQ(connects().size(), 2u);
    EXPECT_EQ(connects()[1].ep.address, A);
    EXPECT_EQ(connects()[1].ep.port, 7000u);
}

// The count of connects runs through the test: 1 from the offer, 2 after the plain loss, 3 after
// the loss during the handshake, still 3 after the silent end, 4 after the loss with an error,
// still 4 after the application's disconnect, 5 after the loss that follows it.
TEST_F(Client, DisconnectEventsAndTheApplicationsMark) {
    offered_a();
    come_up();
    // Pending requests are dropped without their callbacks, before the disconnect's.
    for (uint64_t k = 1; k <= 3; k++) {
        registration(k);
    }
    // Runs inside the callbacks, because a check after inject() could not tell whether the
    // requests were dropped before or after the disconnect callback. The lambda captures nothing
    // and so reads the handle from the event.
    rec().then = [](const event &e) {
        if (e.what == "disconnect") {
            EXPECT_EQ(pending_of(e.h), 0u);
        }
    };
    vexn_fake::inject(t_, VEXN_EV_DISCONNECTED);
    rec().then = nullptr;
    EXPECT_EQ(pending_of(h_), 0u);
    ASSERT_EQ(rec().of("disconnect").size(), 1u);
    EXPECT_EQ(rec().of("disconnect")[0].status, 0);
    EXPECT_EQ(rec().of("disconnect")[0].user_data, &user_data_);
    // The three registrations vanish without an answer; an application must treat the disconnect
    // callback as the end of whatever it had pending.
    EXPECT_TRUE(rec().of("registered").empty());
    EXPECT_EQ(connects().size(), 2u);
    // A loss during the handshake goes to the connect callback (-1).
    come_up(nullptr);
    vexn_fake::inject(t_, VEXN_EV_DISCONNECTED, 1);
    // The first connect callback belongs to the completed handshake at the start. The disconnect
    // callback stays at one call, since a connection that was never completed is not reported as
    // lost.
    ASSERT_EQ(rec().of("connect").size(), 2u);
    EXPECT_EQ(rec().of("connect")[1].status, -1);
    EXPECT_EQ(rec().of("disconnect").size(), 1u);
    EXPECT_EQ(connects().size(), 3u);
    come_up();
    // A silent end (the stub's own) says nothing and retries nothing.
    vexn_fake::inject(t_, VEXN_EV_DISCONNECTED, 0, nullptr, 0, VEXN_FLAG_SILENT);
    EXPECT_EQ(rec().of("disconnect").size(), 1u);
    EXPECT_EQ(connects().size(), 3u);
    // A lost connection with an error: -1, and a reconnect.
    come_up();
    vexn_fake::inject(t_, VEXN_EV_DISCONNECTED, 104);
    ASSERT_EQ(rec().of("disconnect").size(), 2u);
    // The transport's status 104 is not passed on; any status other than 0 used here arrives as
    // -1.
    EXPECT_EQ(rec().of("disconnect")[1].status, -1);
    EXPECT_EQ(connects().size(), 4u);
    come_up();
    // The application's disconnect: the lookup goes, the next event ends it (in error too).
    brisel_ds_handle_t *ds = ipc_fake::ds::handles().back();
    ASSERT_EQ(stubtest_disconnect(h_, &user_data_), 0);
    EXPECT_TRUE(ipc_fake::ds::destroyed(ds));
    vexn_fake::inject(t_, VEXN_EV_DISCONNECTED, 1);
    ASSERT_EQ(rec().of("disconnect").size(), 3u);
    // The application asked for this end, but an event with an error still reports -1. What its
    // request suppresses is the reconnect.
    EXPECT_EQ(rec().of("disconnect")[2].status, -1);
    EXPECT_EQ(rec().of("disconnect")[2].user_data, &user_data_);
    EXPECT_EQ(connects().size(), 4u);
    // The mark is cleared: a later loss reconnects again.
    vexn_fake::inject(t_, VEXN_EV_DISCONNECTED);
    EXPECT_EQ(connects().size(), 5u);
    // And a new connect makes a new lookup.
    EXPECT_EQ(stubtest_connect(h_, nullptr), 0);
    EXPECT_EQ(ipc_fake::ds::handles().size(), 2u);
}

TEST_F(Client, FailedConnectIsReportedAndTriedAgain) {
    brisel_ds_handle_t *ds = looked_up();
    ipc_fake::ds::fire_notify(ds, {ep_bytes(B)});
    // With an error set on the transport, that number reaches the callback; with 0 there is
    // nothing to report and -1 takes its place, so a failure is never reported as status 0.
    for (int err : {111, 0}) {
        vexn_fake::set_error(t_, err);
        vexn_fake::inject(t_, VEXN_EV_CONNECTED, 1);
    }
    auto c = rec().of("connect");
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0].status, 111);
    EXPECT_EQ(c[1].status, -1);
    EXPECT_EQ(stubtest_get_error_code(h_), -1);
    // One connect from the offer and one retry for each of the two failures, to the same endpoint
    // B.
    ASSERT_EQ(connects().size(), 3u);
    EXPECT_EQ(connects()[2].ep.address, B);
}

TEST_F(Client, HandshakeSendsOwnInitFirstAndCompletesOnTheServers) {
    offered_a();
    // Must be set before the transport comes up, because the client reads its own address when it
    // sends the INIT during the connected event.
    vexn_fake::set_local_endpoint(t_, 0x0a000063, 5);
    come_up(nullptr);
    // Nothing has been received yet, so the client sends its INIT without waiting for the
    // server's.
    EXPECT_EQ(sent(t_).size(), 1u);
    const ipc_fake::header init = init_sent(t_);
    EXPECT_EQ(init.service_name, "stubtest");
    EXPECT_EQ(init.version, "0.0.1");
    EXPECT_EQ(init.node_address, 0x0a000063u);
    EXPECT_TRUE(has_line(kCli.conn, "async transport connection to service stubtest completed.\n"));
    EXPECT_TRUE(has_line(kCli.conn, "Sending INIT message for to server for service stubtest.\n"));
    // The pairing id starts with the node address in hexadecimal without a leading zero:
    // 0x0a000063 gives a000063.
    EXPECT_TRUE(has_line_containing(kCli.msc,
                                    "label=\"<stubtest_init>\" type=\"NEXIEvent\" @msc_source "
                                    "pairing_id=\"a000063/$p/"));
    EXPECT_TRUE(has_line_containing(kCli.msc, "label=\"connected to stubtest (hdl=0x"));
    // The transport is up, but the application hears of the connection only when the server's INIT
    // has arrived.
    EXPECT_TRUE(rec().of("connect").empty());
    vexn_fake::deliver(t_, ipc_fake::init_frame("stubtest", 0x0a000009, 777, "1.2", "vennor-host"));
    ASSERT_EQ(rec().of("connect").size(), 1u);
    EXPECT_EQ(rec().of("connect")[0].status, 0);
    EXPECT_EQ(rec().of("connect")[0].user_data, &user_data_);
    EXPECT_EQ(stubtest_get_pid(h_), 777u);
    EXPECT_EQ(stubtest_get_remote_ip(h_), 0x0a000009u);
    EXPECT_STREQ(stubtest_get_server_argv0(h_), "vennor-host");
    EXPECT_STREQ(stubtest_get_server_version(h_), "1.2");
    EXPECT_TRUE(has_line_containing(kCli.conn,
                                    "to  service stubtest. NEXI connection completed. Server is "
                                    "vennor-host (PID=777)\n"));
    // Another INIT: the peer's data replaced, connect once more.
    vexn_fake::deliver(t_, ipc_fake::init_frame("stubtest", 0x0a000009, 778, "1.3", "vennor-again"));
    EXPECT_EQ(rec().of("connect").size(), 2u);
    EXPECT_STREQ(stubtest_get_server_argv0(h_), "vennor-again");
    EXPECT_EQ(stubtest_get_pid(h_), 778u);
}

TEST_F(Client, ServiceNameOptionIsSentAndExpected) {
    offered_a();
    // Must precede come_up(), since the INIT carrying the name goes out during the connected
    // event.
    ASSERT_EQ(stubtest_set_option(h_, 4, reinterpret_cast<uintptr_t>("stubtest_standby")), 0);
    come_up(nullptr);
    EXPECT_EQ(init_sent(t_).service_name, "stubtest_standby");
    vexn_fake::deliver(t_, ipc_fake::init_frame("stubtest"));
    // A server answering with the built-in name is refused once the option is set: the option
    // replaces the expected name and does not add a second one. The mismatch is traced and reaches
    // no callback.
    EXPECT_TRUE(rec().of("connect").empty());
    EXPECT_TRUE(has_line(kCli.error,
                         "NEXI handshake failed in server-name checking (client-string, "
                         "client-string-static, server-string) = (stubtest_standby, stubtest, stubtest)\n"));
    come_up(nullptr);
    vexn_fake::deliver(t_, ipc_fake::init_frame("stubtest_standby"));
    ASSERT_EQ(rec().of("connect").size(), 1u);
    EXPECT_EQ(rec().of("connect")[0].status, 0);
}

TEST_F(Client, MisbehavingServerBeforeItsInitIsLeftAndConnectedAgain) {
    // What the server sends in place of a proper INIT, the status the connect callback must then
    // get, and the line expected in the error trace, or null if the row checks none. Byte strings
    // containing zeros need their explicit length.
    struct {
        std::string bytes;
        int connect_status;  // 0 = no callback
        const char *error_line;
    } cases[] = {
        {frame(request_header(kTopoRequest, 2)), -18,
         "stubtest: Received topo_request message on never-completed connection\n"},
        {frame(response_header(kRegistered, 1, true)), -18,
         "stubtest: Received registered message on never-completed connection\n"},
        {frame(fid(kStatusNotify)), -18, "stubtest: Received status_notify message on never-completed connection\n"},
        {std::string("\0\0\0\2\x0f\x0f", 6), -7, nullptr},
        {ipc_fake::init_frame("fsdbagg"), 0,
         "NEXI handshake failed in server-name checking (client-string, client-string-static, server-string) = "
         "((null), stubtest, fsdbagg)\n"},
    };
    offered_a();
    for (auto &k : cases) {
        SCOPED_TRACE(k.connect_status);
        rec().clear();
        // The fake's lists grow over the rows, so the checks below look for one more than before.
        const size_t silent = vexn_fake::calls("vexn_silent_disconnect").size();
        const size_t again = connects().size();
        come_up(nullptr);
        // The client must send its INIT anew in every round, which shows that the reconnect also
        // reset the handshake.
        EXPECT_EQ(last_header(t_).function_id, 0x8000u);  // its own INIT
        vexn_fake::deliver(t_, k.bytes);
        auto c = rec().of("connect");
        ASSERT_EQ(c.size(), k.connect_status != 0 ? 1u : 0u);
        if (!c.empty()) {
            EXPECT_EQ(c[0].status, k.connect_status);
        }
        if (k.error_line != nullptr) {
            EXPECT_TRUE(has_line(kCli.error, k.error_line));
        }
        EXPECT_EQ(vexn_fake::calls("vexn_silent_disconnect").size(), silent + 1);
        // The reconnect is made during the delivery, before the event that ends the old connection
        // is injected below.
        ASSERT_EQ(connects().size(), again + 1);
        EXPECT_EQ(connects().back().ep.address, A);
        // Whatever was recorded is the connect callback; the message itself must not reach its own
        // callback before the handshake is complete.
        EXPECT_EQ(rec().size(), c.size());  // nothing delivered
        // The end of the silent disconnect arrives late, when the next connect is already made. It
        // must neither be reported nor cause another attempt.
        vexn_fake::inject(t_, VEXN_EV_DISCONNECTED, 0, nullptr, 0, VEXN_FLAG_SILENT);
        EXPECT_TRUE(rec().of("disconnect").empty());
        complete_all(t_);
    }
}

TEST_F(Client, MissingReceiveBufferDoesNotCompleteTheHandshake) {
    offered_a();
    come_up(nullptr);
    // Makes the first allocation of the delivery fail. During the handshake the resulting -4 goes
    // to the connect callback.
    stubeng::testing::fail_allocation_after(0);
    vexn_fake::deliver(t_, frame(fid(kStatusNotify)));
    stubeng::testing::fail_allocation_after(-1);
    ASSERT_EQ(rec().of("connect").size(), 1u);
    EXPECT_EQ(rec().of("connect")[0].status, -4);
    // Still awaiting the server's INIT: a message now is a misbehaving server.
    vexn_fake::deliver(t_, frame(fid(kStatusNotify)));
    ASSERT_EQ(rec().of("connect").size(), 2u);
    // The same frame now gives -18 instead of a delivery. Had the failed allocation marked the
    // handshake as complete, status_notify would have been called.
    EXPECT_EQ(rec().of("connect")[1].status, -18);
    EXPECT_TRUE(rec().of("status_notify").empty());
    // Established: reported as an error, and the connection stays.
    come_up();
    stubeng::testing::fail_allocation_after(0);
    vexn_fake::deliver(t_, frame(fid(kStatusNotify)));
    stubeng::testing::fail_allocation_after(-1);
    // The same failure on an established connection goes to the error callback, so the state of
    // the handshake decides who hears of it.
    ASSERT_EQ(rec().of("error").size(), 1u);
    EXPECT_EQ(rec().of("error")[0].status, -4);
    EXPECT_TRUE(vexn_fake::calls("vexn_disconnect").empty());
}

TEST_F(Client, FailuresAfterTheHandshake) {
    offered_a();
    come_up();
    // Drops the connect callback of the handshake, so the records below start from nothing.
    rec().clear();
    // An undecodable header: error -7, disconnect, connect again.
    vexn_fake::deliver(t_, std::string("\0\0\0\1\x0f", 5));
    ASSERT_EQ(rec().of("error").size(), 1u);
    // The frame announces a header of one byte and that byte does not decode. Code -7 is the one
    // used during the handshake too, but here it reaches the error callback and the disconnect is
    // not a silent one.
    EXPECT_EQ(rec().of("error")[0].status, -7);
    EXPECT_EQ(vexn_fake::calls("vexn_disconnect").size(), 1u);
    EXPECT_EQ(connects().size(), 2u);
    // A frame without its length word, one whose header runs past it: dropped, traced.
    vexn_fake::deliver(t_, std::string("\0\0\0", 3));
    vexn_fake::deliver(t_, std::string("\0\0\0\x09\x08\x01", 6));
    // Three bytes cannot hold the length word of four, so the length is traced as 0. The second
    // frame announces 9 header bytes but has 6 bytes in total, 4 of them the length word.
    EXPECT_TRUE(has_line(kCli.error, "message has invalid header len (header_len = 0, msg_size=3).\nMessage: "));
    EXPECT_TRUE(has_line(kCli.error, "message has invalid header len (header_len = 9, msg_size=6).\nMessage: "));
    // An undecodable payload: error -8, silent disconnect, connect again.
    vexn_fake::deliver(t_, frame(request_header(kTopoRequest, 4), std::string("\x0a\x09", 2)));
    // Two errors so far, -7 and -8, so the two malformed frames called nothing. No new handshake
    // was made after the first disconnect, yet the error callback is still the one used: until the
    // transport reports an event the stub takes the connection as established.
    ASSERT_EQ(rec().of("error").size(), 2u);
    EXPECT_EQ(rec().of("error")[1].status, -8);
    EXPECT_TRUE(has_line(kCli.error, "Invalid message payload for topo_request callback.\n"));
    EXPECT_EQ(vexn_fake::calls("vexn_silent_disconnect").size(), 1u);
    EXPECT_EQ(connects().size(), 3u);
    // Send completion and message errors are only reported.
    vexn_fake::inject(t_, VEXN_EV_SEND_DONE, 1, malloc(4), 4);
    vexn_fake::inject(t_, VEXN_EV_MESSAGE, 1, malloc(4), 4);
    ASSERT_EQ(rec().of("error").size(), 4u);
    EXPECT_EQ(rec().of("error")[2].status, -9);
    EXPECT_EQ(rec().of("error")[3].status, -10);
    // Still the one disconnect from the undecodable header: a failed send or receive does not end
    // the connection.
    EXPECT_EQ(vexn_fake::calls("vexn_disconnect").size(), 1u);
    // Receive results of the transport.
    vexn_fake::script("vexn_receive", -1);
    vexn_fake::deliver(t_, frame(fid(kStatusNotify)));
    vexn_fake::script("vexn_receive", -2);
    vexn_fake::deliver(t_, frame(fid(kStatusNotify)));
    EXPECT_TRUE(has_line(kCli.error, "Unexpected VEXN FLOW-CONTROL while receiving\n"));
    EXPECT_TRUE(has_line(kCli.error, "Unexpected VEXN ERROR while receiving\n"));
    // Both results lose the message and leave a trace line, but neither disconnects.
    EXPECT_EQ(vexn_fake::calls("vexn_disconnect").size(), 1u);
    EXPECT_TRUE(rec().of("status_notify").empty());
    vexn_fake::inject(t_, VEXN_EV_FLOW_RESUME);
    // Passed on to the application, which learns from it that it may send again.
    EXPECT_EQ(rec().of("flow_resume").size(), 1u);
    // A message no callback waits for.
    stubtest_set_status_notify_callback(h_, nullptr);
    vexn_fake::deliver(t_, frame(fid(kStatusNotify)));
    EXPECT_TRUE(has_line(kCli.error,
                         "NEXI configuration error for stubtest: callback for server function "
                         "status_notify not configured\n"));
}

TEST_F(Client, KeptMessageOutlivesTheCallbackAndCarriesTheSecondFlag) {
    offered_a();
    come_up();
    // Makes the recorder hold on to the message it is given instead of letting it go when the
    // callback returns.
    rec().keep = true;
    vexn_fake::deliver(t_, frame(fid(kStatusNotify), leaf("kept-status")));
    rec().keep = false;
    ASSERT_EQ(rec().of("status_notify").size(), 1u);
    EXPECT_EQ(rec().of("status_notify")[0].second_flag, 1);  // this side's catalogue sets it
    ASSERT_EQ(rec().kept.size(), 1u);
    // Read after the delivery has returned, so the string must live as long as the kept reference
    // and not as long as the receive buffer's callback.
    EXPECT_STREQ(static_cast<gensc_ct_leaf *>(rec().kept[0].get())->s, "kept-status");
}

TEST_F(Client, ResponseOfAnotherKindLeavesTheEntryToItsOwnAnswer) {
    offered_a();
    come_up();
    // The id ties the three responses below to this one registration.
    const uint32_t id = registration(42);
    vexn_fake::deliver(t_, frame(response_header(kLookupResponse, id, true), leaf("x")));
    EXPECT_TRUE(has_line(kCli.error,
                         "NEXI configuration error for stubtest: callback for server function "
                         "lookup_response not configured\n"));
    EXPECT_TRUE(rec().of("lookup_response").empty());
    // The id matched but the kind did not. If the entry were removed here, the proper answer would
    // find nothing.
    EXPECT_EQ(pending_of(h_), 1u);
    // Its own answer, the last flag clear and then set.
    vexn_fake::deliver(t_, frame(response_header(kRegistered, id, false)));
    vexn_fake::deliver(t_, frame(response_header(kRegistered, id, true)));
    auto r = rec().of("registered");
    // The first answer has its last flag clear and leaves the entry in place; the second has it
    // set and removes it. Both reach the callback, with the cookie of the registration.
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[1].cookie, 42u);
    EXPECT_EQ(pending_of(h_), 0u);
}

TEST_F(Client, PendingRequestsDieWithTheConnection) {
    offered_a();
    come_up();
    // The id is kept across the reconnect to stand for an answer that arrives too late.
    const uint32_t first = registration(1);
    ASSERT_EQ(stubtest_disconnect(h_, nullptr), 0);
    vexn_fake::inject(t_, VEXN_EV_DISCONNECTED);
    come_up();
    vexn_fake::deliver(t_, frame(response_header(kRegistered, first, true)));
    // The new connection must not match an id of the old one: the late answer is traced and the
    // application hears nothing.
    EXPECT_TRUE(rec().of("registered").empty());
    EXPECT_TRUE(has_line(kCli.info, "response dispatching failed entry for ID " + std::to_string(first) + "\n"));
}

TEST_F(Client, ApplicationMayDestroyTheHandleInsideItsCallbacks) {
    for (int where = 0; where < 3; where++) {
        SCOPED_TRACE(where);
        rec().clear();
        // Makes a new handle, transport and lookup in every round, which is why the newest
        // directory handle is taken below.
        offered_a();
        come_up();
        brisel_ds_handle_t *ds = ipc_fake::ds::handles().back();
        const size_t connects_before = connects().size();
        const uint32_t reg = where == 2 ? registration(1) : 0;
        // Done before the handle can go, since the callback below destroys the transport and
        // TearDown finds both pointers null.
        complete_all(t_);
        // Destroys the handle from inside the callback. The stub code that called it is still
        // running on that handle and must not go on to reconnect or use the transport.
        rec().then = [](const event &e) { stubtest_handle_destroy(static_cast<stubtest_handle *>(e.h)); };
        switch (where) {
        case 0:
            vexn_fake::inject(t_, VEXN_EV_DISCONNECTED);
            break;  // disconnect
        case 1:
            vexn_fake::deliver(t_, frame(request_header(kTopoRequest, 8)));
            break;  // a request
        case 2:
            vexn_fake::deliver(t_, frame(response_header(kRegistered, reg, true)));
            break;  // a response
        }
        rec().then = nullptr;
        EXPECT_TRUE(vexn_fake::destroyed(t_));
        EXPECT_TRUE(ipc_fake::ds::destroyed(ds));
        EXPECT_EQ(connects().size(), connects_before);  // no reconnect after the destroy
        EXPECT_TRUE(vexn_fake::misuse().empty());
        // The handle is already destroyed but its memory is still there: the trace line about
        // freeing it must not appear until the loop has run. This is what makes the second destroy
        // and the return from the callback valid.
        EXPECT_EQ(stubtest_handle_destroy(h_), 0);
        EXPECT_FALSE(has_line_starting(kCli.info, "delayed_ev: freeing handle"));
        h_ = nullptr;
        t_ = nullptr;
    }
    // The release is left to the loop, so this is where the handles of the three rounds are freed.
    run_loop();
    EXPECT_TRUE(has_line_starting(kCli.info, "delayed_ev: freeing handle 0x"));
}

TEST_F(Client, DestroyAfterDisconnectAndConnectDropsTheNewLookup) {
    h_ = make_client();
    ASSERT_EQ(stubtest_connect(h_, nullptr), 0);
    // No transport event is injected in this test, so the mark is still set when the second lookup
    // is made and when the handle is destroyed.
    ASSERT_EQ(stubtest_disconnect(h_, nullptr), 0);  // its mark stays until the transport's event
    ASSERT_EQ(stubtest_connect(h_, nullptr), 0);
    auto ds = ipc_fake::ds::handles();
    ASSERT_EQ(ds.size(), 2u);
    EXPECT_FALSE(ipc_fake::ds::destroyed(ds[1]));
    // The destroy must look at the lookup itself and not take the disconnect mark as proof that it
    // is gone: here the mark is set and a lookup exists.
    EXPECT_EQ(stubtest_handle_destroy(h_), 0);
    h_ = nullptr;
    EXPECT_TRUE(ipc_fake::ds::destroyed(ds[1]));  // no directory callback reaches the released handle
}

}  // namespace
}  // namespace stubtest
