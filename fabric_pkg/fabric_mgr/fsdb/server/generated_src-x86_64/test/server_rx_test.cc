// Server side: accept, INIT handshake, receive path of requests and
// notifies, transport events, hostile frames.
#include "fsdb_stub_fixture.hpp"

namespace fsdb_test {
namespace {

using ipc_fake::fid;
using ipc_fake::frame;

// Names of the trace buffers that the server side writes to: ordinary events, errors, and the
// course of connections and handshakes.
constexpr const char *kSrvInfo = "fsdb_nexi_server_info";
constexpr const char *kSrvError = "fsdb_nexi_server_error";
constexpr const char *kSrvConn = "fsdb_nexi_server_conn";

// Fixture with a server and no client. A test accepts its own connections and plays the peer by
// delivering frames or injecting transport events. After a completed handshake the client handle
// belongs to the application, so the test has to drop it; before that the stub disposes of the
// client itself.
class ServerRx : public StubTest {
protected:
    void SetUp() override
    {
        StubTest::SetUp();
        srv_ = make_server();
    }
    void TearDown() override
    {
        // Null after a test has destroyed the server itself and cleared the pointer.
        if (srv_ != nullptr) {
            fsdb_server_handle_destroy(srv_);
        }
        StubTest::TearDown();
    }
    // Destroys the per-client handle the way the application does.
    void drop(fsdb_client_handle *c) { fsdb_client_handle_destroy(c); }

    // Owned by the fixture unless a test destroys it and sets it to null.
    fsdb_server_handle *srv_ = nullptr;
};

// The server speaks first: accepting a connection sends its own INIT without waiting for the
// peer's, but the connect callback is held back until the peer's INIT arrives.
TEST_F(ServerRx, AcceptSendsInitAndWaitsForThePeers)
{
    vexn_handle_t *t = accept_client(srv_);
    auto f = sent(t);
    ASSERT_EQ(f.size(), 1u);
    ipc_fake::header h;
    ASSERT_TRUE(ipc_fake::parse_frame(f[0], &h, nullptr));
    // INIT has its own function id, 0x8000 or 32768, outside the range of the ordinary functions
    // used in these tests.
    EXPECT_EQ(h.function_id, 0x8000u);
    EXPECT_EQ(h.service_name, "fsdb");
    EXPECT_EQ(h.version, "0.0.1");
    EXPECT_EQ(vexn_fake::option_of(t, 3), 1u);
    EXPECT_EQ(vexn_fake::option_of(t, 4), 4u);
    EXPECT_TRUE(has_line_starting(kSrvConn, "Sending INIT message to client (client_hdl=0x"));
    EXPECT_TRUE(has_line(kSrvConn, "async transport connection to service fsdb from client completed.\n"));
    // Re-attached to the connection's own handler: detached first, then attached.
    auto attach = vexn_fake::calls("loopa_attach_vexn_handle");
    // Needed before indexing: with fewer than two calls, size() - 2 would wrap around to a huge
    // index.
    ASSERT_GE(attach.size(), 2u);
    EXPECT_EQ(attach[attach.size() - 2].a, 0);
    EXPECT_EQ(attach.back().a, 1);
    EXPECT_TRUE(rec().events.empty());  // the application hears of it only after the peer's INIT
}

// The handshake stores what the peer says of itself in the client handle, where the getters find
// it after the INIT frame is gone. Version 9.9 differs from the server's own 0.0.1 and the
// handshake still succeeds, so the version is recorded and not compared.
TEST_F(ServerRx, PeerInitCompletesTheHandshakeAndKeepsCopiesOfItsIdentity)
{
    vexn_handle_t *t = accept_client(srv_);
    vexn_fake::deliver(t, ipc_fake::init_frame("fsdb", 0x0a000005, 4242, "9.9", "kolvane"));
    auto c = rec().of("connect");
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].status, 0);
    // The event also names the server handle, which lets an application with several servers tell
    // whose client connected.
    EXPECT_EQ(c[0].server, srv_);
    auto *ch = static_cast<fsdb_client_handle *>(c[0].h);
    EXPECT_EQ(ch, handle_of(t));
    EXPECT_EQ(fsdb_client_get_pid(ch), 4242u);
    EXPECT_EQ(fsdb_client_get_remote_ip(ch), 0x0a000005u);
    EXPECT_STREQ(fsdb_client_get_client_version(ch), "9.9");
    EXPECT_STREQ(fsdb_client_get_client_argv0(ch), "kolvane");
    EXPECT_TRUE(has_line_starting(kSrvConn, "Received INIT message for incoming connection (NEXI=0x"));
    // A second INIT replaces the copies and calls the connect callback again.
    vexn_fake::deliver(t, ipc_fake::init_frame("fsdb", 0x0a000005, 4343, "9.10", "other"));
    EXPECT_EQ(rec().of("connect").size(), 2u);
    // Read again through the getter, since the string obtained before the second INIT belonged to
    // the copy that was replaced.
    EXPECT_STREQ(fsdb_client_get_client_argv0(ch), "other");
    EXPECT_EQ(fsdb_client_get_pid(ch), 4343u);
    drop(ch);
}

// The name in the peer's INIT must equal the expected one, which is the client option if set and
// otherwise the built-in fsdb. Thus agg passes with option agg, while fsdb fails with that same
// option; fsdbx shows that a matching beginning is not enough.
TEST_F(ServerRx, InitForAnotherServiceLeavesTheClientUnacknowledged)
{
    struct {
        const char *name;  // "" = absent
        const char *option;
        // Whether the connect callback is expected to run.
        bool passes;
    } cases[] = {{"fsdbx", nullptr, false}, {"", nullptr, false}, {"agg", "agg", true}, {"fsdb", "agg", false}};
    for (auto &k : cases) {
        SCOPED_TRACE(std::string(k.name) + "/" + (k.option ? k.option : "-"));
        // The cases share one recorder, so events of the previous case would spoil the empty check
        // at the end.
        rec().events.clear();
        vexn_handle_t *t = accept_client(srv_);
        if (k.option != nullptr) {
            // The option's value is a pointer passed as an integer. It has to be set between
            // accept and the peer's INIT, because the name is compared when the INIT arrives.
            ASSERT_EQ(fsdb_client_set_option(handle_of(t), 4, reinterpret_cast<uintptr_t>(k.option)), 0);
        }
        vexn_fake::deliver(t, ipc_fake::init_frame(k.name));
        EXPECT_EQ(rec().of("connect").size(), k.passes ? 1u : 0u);
        // A client that passed belongs to the application and is dropped here; one that failed is
        // destroyed by the stub further down, so it must not be dropped again.
        if (k.passes) {
            drop(handle_of(t));
            continue;
        }
        // An absent name or option is printed as (null) in the trace line.
        const std::string got = *k.name ? k.name : "(null)";
        const std::string opt = k.option ? k.option : "(null)";
        EXPECT_TRUE(has_line(kSrvError, "NEXI handshake failed in server-name checking (client-string, "
                                        "client-string-static, server-string) = (" +
                                            opt + ", fsdb, " + got + ")\n"));
        // A wrong name alone does not end the connection; the client merely stays in the state of
        // waiting for an INIT.
        EXPECT_FALSE(vexn_fake::destroyed(t));
        // Still awaiting: the next message drops it without a word.
        vexn_fake::deliver(t, frame(request_header(1, 3), client_info("d")));
        EXPECT_TRUE(vexn_fake::destroyed(t));
        EXPECT_TRUE(rec().events.empty());
    }
}

// Until the handshake the application does not know the client, so whatever goes wrong ends with
// the stub destroying the transport and no callback, not even error or disconnect. The test
// therefore never drops these clients.
TEST_F(ServerRx, AnythingBeforeInitDropsTheClientSilently)
{
    // A message of the catalogue, an undecodable header, a disconnect, a missing receive buffer.
    for (int how = 0; how < 4; how++) {
        SCOPED_TRACE(how);
        vexn_handle_t *t = accept_client(srv_);
        switch (how) {
        case 0: vexn_fake::deliver(t, frame(request_header(1, 3), client_info("d"))); break;
        // The length is given explicitly because the bytes begin with zeros, at which a plain C
        // string would end.
        case 1: vexn_fake::deliver(t, std::string("\0\0\0\3\xff\xff\xff", 7)); break;
        case 2: vexn_fake::inject(t, VEXN_EV_DISCONNECTED); break;
        case 3:
            // Armed after the accept, so that the failing allocation is one made while receiving
            // and not the client handle's.
            stubeng::testing::fail_allocation_after(0);
            vexn_fake::deliver(t, frame(request_header(1, 3), client_info("d")));
            stubeng::testing::fail_allocation_after(-1);
            break;
        }
        EXPECT_TRUE(vexn_fake::destroyed(t));
        EXPECT_TRUE(rec().events.empty());
    }
    // Written for the first case although its callback did not run, so this trace line by itself
    // is no proof that the application received the request.
    EXPECT_TRUE(has_line(kSrvInfo, "dispatched remote invocation of function fsdb_client_register\n"));
    EXPECT_TRUE(vexn_fake::misuse().empty());
}

// Function 1 with request id 12 must reach the registration callback with that id, since the
// application needs it to answer. The second request has status -5: its payload is ignored, and
// the callback runs without a message.
TEST_F(ServerRx, RequestReachesItsCallbackWithItsRequestId)
{
    vexn_handle_t *t = nullptr;
    fsdb_client_handle *c = connected_client(srv_, &t);
    vexn_fake::deliver(t, frame(request_header(1, 12), client_info("drv-3")));
    auto r = rec().of("client_register");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].request_id, 12u);
    EXPECT_EQ(r[0].text, "drv-3");
    EXPECT_TRUE(has_line(kSrvInfo, "dispatched remote invocation of function fsdb_client_register\n"));
    EXPECT_TRUE(has_line_starting("fsdb_nexi_server_msc",
                                 "@msc_event entity_id=\"$n/$p/$T\" time=\"$S\" label=\"fsdb_client_register()\" "
                                 "type=\"NEXIEvent\" @msc_sink pairing_id=\"$n/4242/31\""));
    // A negative status: no message, the request id, and the handle keeps the status.
    vexn_fake::deliver(t, frame(request_header(1, 13, -5), client_info("x")));
    r = rec().of("client_register");
    ASSERT_EQ(r.size(), 2u);
    EXPECT_FALSE(r[1].had_msg);
    EXPECT_EQ(r[1].request_id, 13u);
    EXPECT_EQ(fsdb_client_get_error_code(c), -5);
    drop(c);
}

// The callback may take over the message it is given. The text is read after deliver has returned,
// so it would be gone if the stub released a kept message.
TEST_F(ServerRx, KeptMessageOutlivesTheCallback)
{
    vexn_handle_t *t = nullptr;
    fsdb_client_handle *c = connected_client(srv_, &t);
    rec().keep = true;
    vexn_fake::deliver(t, frame(request_header(1, 12), client_info("kept-driver")));
    ASSERT_EQ(rec().kept.size(), 1u);
    EXPECT_STREQ(rec().kept[0].drvr_name, "kept-driver");  // released by the fixture, not the stub
    drop(c);
}

// A frame starts with a four-byte header length, high byte first, then the header and the payload.
// A frame with a bad length or an unknown function id is dropped by itself, without an error event
// or a disconnect, and the connection goes on.
TEST_F(ServerRx, HostileFramesAreDroppedAndTheConnectionServesOn)
{
    vexn_handle_t *t = nullptr;
    fsdb_client_handle *c = connected_client(srv_, &t);
    struct {
        std::string bytes;
        // Lengths that cannot be right are traced: 9 is too much for a frame of 6 bytes, of which
        // 2 remain after the length word, and ff ff ff ff is read as -1. A frame too short to hold
        // the length word reports 0.
        std::string error_line;  // "" = none written
    } cases[] = {
        {std::string("\0\0", 2), "message has invalid header len (header_len = 0, msg_size=2).\nMessage: "},
        {std::string("\0\0\0\x09\x08\x01", 6), "message has invalid header len (header_len = 9, msg_size=6).\nMessage: "},
        {std::string("\xff\xff\xff\xff\x08\x01", 6),
         "message has invalid header len (header_len = -1, msg_size=6).\nMessage: "},
        {frame(fid(77)), ""},        // not in the catalogue
        {frame(fid(0)), ""},         // nor is 0
        {frame(fid(32767)), ""},     // nor the other services' ids
        {frame(fid(29), "x"), ""},   // a server-to-client id only
    };
    for (auto &k : cases) {
        // Errors accumulate over the cases, so a silent drop is recognised by a count that did not
        // change.
        const size_t errors = lines(kSrvError).size();
        vexn_fake::deliver(t, k.bytes);
        if (k.error_line.empty()) {
            EXPECT_EQ(lines(kSrvError).size(), errors);
        } else {
            EXPECT_TRUE(has_line(kSrvError, k.error_line)) << k.error_line;
        }
    }
    EXPECT_EQ(rec().events.size(), 1u);  // only the connect
    EXPECT_TRUE(vexn_fake::calls("vexn_disconnect").empty());
    // A header length of exactly size - 4 leaves an empty payload, which decodes.
    vexn_fake::deliver(t, frame(request_header(1, 4)));
    ASSERT_EQ(rec().of("client_register").size(), 1u);
    // An empty payload still yields a message, unlike a negative status, which yields none.
    EXPECT_TRUE(rec().of("client_register")[0].had_msg);
    drop(c);
}

// Unlike a bad header length, a header that fits but does not decode ends the connection: the
// bytes are dumped, the error callback gets -7 and one disconnect is requested.
TEST_F(ServerRx, UndecodableHeaderIsDumpedReportedAndDisconnects)
{
    vexn_handle_t *t = nullptr;
    fsdb_client_handle *c = connected_client(srv_, &t);
    vexn_fake::deliver(t, std::string("\0\0\0\3\x0f\xab\x01", 7));
    auto l = lines(kSrvError);
    auto at = std::find(l.begin(), l.end(),
                        "decode of NEXI message header failed (header_len = 3, cnt=-3).\nHeader: ");
    ASSERT_NE(at, l.end());
    // The message, three header bytes and the closing newline are five records; checking that they
    // exist keeps at[4] inside the list.
    ASSERT_GE(l.end() - at, 5);
    // One record per byte, in hex padded with a space to two places: 0x0f gives " f " and 0xab
    // gives "ab ".
    EXPECT_EQ(at[1], " f ");
    EXPECT_EQ(at[2], "ab ");
    EXPECT_EQ(at[3], " 1 ");
    EXPECT_EQ(at[4], "\n");
    auto e = rec().of("error");
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].status, -7);
    EXPECT_EQ(vexn_fake::calls("vexn_disconnect").size(), 1u);
    // The error does not take the handle from the application, which still has to destroy it.
    drop(c);
}

// The counterpart for payloads: the code is -8 instead of -7, the handle keeps it, and the request
// callback is not run. The length byte 0x40 promises 64 bytes where just 2 follow.
TEST_F(ServerRx, UndecodablePayloadIsReportedAndDisconnects)
{
    vexn_handle_t *t = nullptr;
    fsdb_client_handle *c = connected_client(srv_, &t);
    vexn_fake::deliver(t, frame(request_header(1, 5), std::string("\x0a\x40zz", 4)));  // a string past the end
    EXPECT_TRUE(has_line(kSrvError, "Invalid message payload for client_register callback.\n"));
    auto e = rec().of("error");
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].status, -8);
    EXPECT_EQ(fsdb_client_get_error_code(c), -8);
    EXPECT_TRUE(rec().of("client_register").empty());
    EXPECT_EQ(vexn_fake::calls("vexn_disconnect").size(), 1u);
    drop(c);
}

// A known function without a callback is told apart from an unknown id, which leaves no error
// line. The second message has status -1 and still gets the same trace, so a missing callback is
// noticed for failed requests too.
TEST_F(ServerRx, MessageWithoutCallbackIsTracedAsNotConfigured)
{
    vexn_handle_t *t = nullptr;
    fsdb_client_handle *c = connected_client(srv_, &t);
    vexn_fake::deliver(t, frame(fid(12)));
    EXPECT_TRUE(has_line(kSrvError,
                         "NEXI configuration error for fsdb: callback for client function plane_stats_notify not "
                         "configured\n"));
    vexn_fake::deliver(t, frame(request_header(19, 2, -1)));
    EXPECT_TRUE(has_line(kSrvError,
                         "NEXI configuration error for fsdb: callback for client function "
                         "asic_mastership_update_req_from_driver not configured\n"));
    drop(c);
}

// Lists what the stub does with each transport event once the handshake is over. Failed sends and
// failed messages are reported to the application and disconnect; a receive error disconnects with
// a trace line alone; flow control while receiving and a second connected event are just traced;
// the last two events have no effect.
TEST_F(ServerRx, TransportEventsOfAHandshakenClient)
{
    struct {
        // The event to raise, its error mark, and the result that vexn_receive is made to return,
        // used for RECEIVE_READY alone.
        int event, error, receive_rc;
        int error_code;          // reported to the error callback, 0 = none
        bool disconnects;        // the stub asks the transport to disconnect
        const char *error_line;  // nullptr = none
    } cases[] = {
        {VEXN_EV_SEND_DONE, 1, 0, -9, true, nullptr},
        {VEXN_EV_MESSAGE, 1, 0, -10, true, nullptr},
        {VEXN_EV_RECEIVE_READY, 0, -1, 0, false, "Unexpected VEXN FLOW-CONTROL while receiving\n"},
        {VEXN_EV_RECEIVE_READY, 0, -2, 0, true, "Unexpected VEXN ERROR while receiving\n"},
        {VEXN_EV_CONNECTED, 0, 0, 0, false,
         "server-side client handle for service fsdb got connection: unexpected!\n"},
        {2, 0, 0, 0, false, nullptr},
        {8, 1, 0, 0, false, nullptr},
    };
    for (auto &k : cases) {
        SCOPED_TRACE(k.event);
        rec().events.clear();
        vexn_handle_t *t = nullptr;
        fsdb_client_handle *c = connected_client(srv_, &t);
        // Cleared again because connected_client has just recorded a connect event.
        rec().events.clear();
        // The fake keeps its call list across cases, so the difference is compared and not the
        // total.
        const size_t disconnects = vexn_fake::calls("vexn_disconnect").size();
        // This event is raised by delivering a real frame, with the receive call scripted to fail
        // first.
        if (k.event == VEXN_EV_RECEIVE_READY) {
            vexn_fake::script("vexn_receive", k.receive_rc);
            vexn_fake::deliver(t, frame(request_header(1, 1), client_info("d")));
        } else if (k.event == VEXN_EV_SEND_DONE || k.event == VEXN_EV_MESSAGE) {
            // These two events come with a buffer, so one is allocated for the event; the test
            // keeps no pointer to it.
            vexn_fake::inject(t, k.event, k.error, malloc(8), 8);
        } else {
            vexn_fake::inject(t, k.event, k.error);
        }
        auto e = rec().of("error");
        EXPECT_EQ(e.size(), k.error_code != 0 ? 1u : 0u);
        if (!e.empty()) {
            EXPECT_EQ(e[0].status, k.error_code);
        }
        EXPECT_EQ(vexn_fake::calls("vexn_disconnect").size() - disconnects, k.disconnects ? 1u : 0u);
        if (k.error_line != nullptr) {
            EXPECT_TRUE(has_line(kSrvError, k.error_line));
        }
        EXPECT_TRUE(rec().of("client_register").empty());
        if (k.disconnects) {
            // The disconnect the stub asked for ends with status 0 and clears its mark.
            vexn_fake::inject(t, VEXN_EV_DISCONNECTED);
            ASSERT_EQ(rec().of("disconnect").size(), 1u);
            EXPECT_EQ(rec().of("disconnect")[0].status, 0);
        }
        drop(c);
    }
}

// Runs with an orderly disconnect and with a failed one, which reach the callback as status 0 and
// -1. In both, requests still waiting for an answer are discarded first, so an application that
// looks at its handle in the callback finds no stale entry.
TEST_F(ServerRx, DisconnectDropsPendingRequestsBeforeTheCallback)
{
    for (int error : {0, 1}) {
        SCOPED_TRACE(error);
        rec().events.clear();
        vexn_handle_t *t = nullptr;
        fsdb_client_handle *c = connected_client(srv_, &t);
        // Without this the request below would be refused as not connected and there would be
        // nothing pending to drop.
        vexn_fake::set_connected(t, true);
        gensc_fsdb_topo_update topo;
        gensc_fsdb_topo_update_init(&topo);
        ASSERT_EQ(fsdb_topo_update_request(c, &topo, 7), 0);
        // Kept so that an answer to the dropped request can be delivered after the disconnect.
        const uint32_t id = last_header(t).request_id;
        // Installed after the request is sent, so the check runs from within the disconnect
        // callback. The cast works because the public handle points to the stub's per-client
        // record.
        rec().then = [](void *h) {
            // By the time the application hears of it, the request is gone.
            EXPECT_EQ(nexi_table_count(&reinterpret_cast<stubeng::per_client *>(h)->pending), 0u);
        };
        vexn_fake::inject(t, VEXN_EV_DISCONNECTED, error);
        rec().then = nullptr;
        auto d = rec().of("disconnect");
        ASSERT_EQ(d.size(), 1u);
        EXPECT_EQ(d[0].status, error ? -1 : 0);
        // The handle stays the application's; a late answer finds nothing.
        ipc_fake::header resp = request_header(2, id);
        vexn_fake::deliver(t, frame(resp));
        EXPECT_TRUE(has_line(kSrvInfo, "response dispatching failed entry for ID " + std::to_string(id) + "\n"));
        complete_all(t);
        drop(c);
    }
}

// The event that sending may go on is passed to the application, which learned of flow control
// from a sender's result of -3.
TEST_F(ServerRx, FlowResumeReachesItsCallback)
{
    vexn_handle_t *t = nullptr;
    fsdb_client_handle *c = connected_client(srv_, &t);
    vexn_fake::inject(t, VEXN_EV_FLOW_RESUME);
    EXPECT_EQ(rec().of("flow").size(), 1u);
    drop(c);
}

// Setting a callback on the server affects connections accepted afterwards. The first client was
// accepted before the setter and ignores the notify; the second was accepted after it and delivers
// the same frame.
TEST_F(ServerRx, CallbackTableIsCopiedAtAccept)
{
    vexn_handle_t *first = nullptr;
    fsdb_client_handle *c1 = connected_client(srv_, &first);
    fsdb_server_set_plane_stats_notify_callback(srv_, [](fsdb_client_handle *c, gensc_fsdb_plane_stats_notify *) {
        rec().events.push_back(ev("plane_stats", c));
    });
    vexn_fake::deliver(first, frame(fid(12)));
    EXPECT_TRUE(rec().of("plane_stats").empty());
    vexn_handle_t *second = nullptr;
    fsdb_client_handle *c2 = connected_client(srv_, &second);
    // The recorder still holds nothing of this kind from the first client, so the one event found
    // below is the second's.
    vexn_fake::deliver(second, frame(fid(12)));
    EXPECT_EQ(rec().of("plane_stats").size(), 1u);
    drop(c1);
    drop(c2);
}

// The allocation fails during the accept, so there is no client handle to report or to drop: the
// stub closes the new transport and the application hears nothing.
TEST_F(ServerRx, NoMemoryForAClientHandleClosesTheConnection)
{
    stubeng::testing::fail_allocation_after(0);
    vexn_handle_t *t = accept_client(srv_);
    stubeng::testing::fail_allocation_after(-1);
    EXPECT_TRUE(has_line(kSrvError, "unable to allocate client handle for client connection \n"));
    EXPECT_TRUE(vexn_fake::destroyed(t));
    EXPECT_TRUE(rec().events.empty());
}

// A destroy happens in two steps: the transport goes at once, while the records are freed on a
// later loop turn. That delay is what lets a callback destroy its own client while the stub is
// still working with the record.
TEST_F(ServerRx, ApplicationMayDestroyTheClientInsideItsCallbacks)
{
    vexn_handle_t *t = nullptr;
    fsdb_client_handle *c = connected_client(srv_, &t);
    rec().then = [](void *h) { fsdb_client_handle_destroy(static_cast<fsdb_client_handle *>(h)); };
    vexn_fake::deliver(t, frame(request_header(1, 1), client_info("bye")));
    EXPECT_TRUE(vexn_fake::destroyed(t));
    // Valid because the loop has not run since the first destroy; after run_loop below, c must not
    // be used any more.
    EXPECT_EQ(fsdb_client_handle_destroy(c), 0);  // a second destroy does nothing
    rec().then = nullptr;
    EXPECT_TRUE(vexn_fake::misuse().empty());
    // The record goes on a later loop turn.
    EXPECT_FALSE(has_line_starting(kSrvInfo, "delayed_ev: freeing client handle"));
    // The server is destroyed here and not in TearDown, so that one loop turn can be seen to free
    // both records. Clearing srv_ keeps TearDown from destroying it a second time.
    fsdb_server_handle_destroy(srv_);
    srv_ = nullptr;
    run_loop();
    EXPECT_TRUE(has_line_starting(kSrvInfo, "delayed_ev: freeing client handle 0x"));
    EXPECT_TRUE(has_line_starting(kSrvInfo, "delayed_ev: freeing server handle 0x"));
}

}  // namespace
}  // namespace fsdb_test
