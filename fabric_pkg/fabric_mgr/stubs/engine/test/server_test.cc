// Server side: accept, INIT handshake, the receive path of requests and
// notifies, transport events, hostile frames, destroy from inside callbacks.
#include <stdlib.h>
#include <unistd.h>

#include "stubtest_fixture.hpp"

namespace stubtest {
namespace {

// Gives each test a server of its own. Clients accepted on it are not released here: a test that
// got a client handle drops it itself before TearDown destroys the server.
class ServerRx : public EngineTest {
protected:
    // The base fixture is set up first, since make_server() already runs against what it prepares;
    // TearDown goes in the opposite order.
    void SetUp() override {
        EngineTest::SetUp();
        srv_ = make_server();
    }
    void TearDown() override {
        // Null when a test has destroyed the server itself. By then the record may be freed, so it
        // must not be passed to destroy again.
        if (srv_ != nullptr) {
            stubtest_server_handle_destroy(srv_);
        }
        EngineTest::TearDown();
    }
    // Destroys the per-client handle the way the application does.
    void drop(stubtest_client_handle *c) { stubtest_client_handle_destroy(c); }

    stubtest_server_handle *srv_ = nullptr;
};

// Covers the state between accept and the peer's INIT: the server has sent its own INIT and traced
// it, while the application has been told nothing.
TEST_F(ServerRx, AcceptSendsInitAndWaitsForThePeers) {
    vexn_handle_t *t = accept_client(srv_);
    EXPECT_EQ(sent(t).size(), 1u);
    const ipc_fake::header h = init_sent(t);
    EXPECT_EQ(h.service_name, "stubtest");
    EXPECT_EQ(h.version, "0.0.1");
    EXPECT_EQ(vexn_fake::option_of(t, 3), 1u);
    EXPECT_EQ(vexn_fake::option_of(t, 4), 4u);
    EXPECT_TRUE(has_line_starting(kSrv.conn, "Sending INIT message to client (client_hdl=0x"));
    EXPECT_TRUE(has_line_containing(kSrv.conn, ") for service stubtest.\n"));
    EXPECT_TRUE(has_line(kSrv.conn, "async transport connection to service stubtest from client completed.\n"));
    EXPECT_TRUE(
        has_line_containing(kSrv.msc, "label=\"<stubtest_init>\" type=\"NEXIEvent\" @msc_source pairing_id=\""));
    // Re-attached to the connection's own handler: detached first, then attached.
    auto attach = vexn_fake::calls("loopa_attach_vexn_handle");
    // Asserted, not expected: with fewer than two calls, size() - 2 would wrap around and index
    // far outside the vector.
    ASSERT_GE(attach.size(), 2u);
    EXPECT_EQ(attach[attach.size() - 2].a, 0);
    EXPECT_EQ(attach.back().a, 1);
    // The application hears of it only after the peer's INIT; nothing of the peer yet.
    EXPECT_TRUE(rec().empty());
    // The handle exists already, so its getters must cope with an unknown peer: they give 0 for
    // the pid and null for the program name.
    EXPECT_EQ(stubtest_client_get_pid(handle_of(t)), 0u);
    EXPECT_EQ(stubtest_client_get_client_argv0(handle_of(t)), nullptr);
}

// The connect callback hands out the same handle that was created at accept, now filled with what
// the peer's INIT carried. The strings are read after deliver() has returned, hence the need for
// copies.
TEST_F(ServerRx, PeerInitCompletesTheHandshakeAndKeepsCopiesOfItsIdentity) {
    vexn_handle_t *t = accept_client(srv_);
    vexn_fake::deliver(t, ipc_fake::init_frame("stubtest", 0x0a000005, 4242, "9.9", "kolvane"));
    auto c = rec().of("connect");
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].status, 0);
    EXPECT_EQ(c[0].server, srv_);
    auto *ch = static_cast<stubtest_client_handle *>(c[0].h);
    EXPECT_EQ(ch, handle_of(t));
    EXPECT_EQ(stubtest_client_get_pid(ch), 4242u);
    EXPECT_EQ(stubtest_client_get_remote_ip(ch), 0x0a000005u);
    EXPECT_STREQ(stubtest_client_get_client_version(ch), "9.9");
    EXPECT_STREQ(stubtest_client_get_client_argv0(ch), "kolvane");
    EXPECT_TRUE(has_line_starting(kSrv.conn, "Received INIT message for incoming connection (NEXI=0x"));
    EXPECT_TRUE(has_line_containing(kSrv.conn,
                                    "to service stubtest. NEXI connection completed. Client is kolvane (PID=4242)\n"));
    // The address is written in plain hex without leading zeros, so 0x0a000005 appears as a000005,
    // followed by the pid in decimal.
    EXPECT_TRUE(has_line_containing(kSrv.msc, "@msc_sink pairing_id=\"a000005/4242/99\"\n"));
    // A second INIT replaces the copies and calls the connect callback again.
    vexn_fake::deliver(t, ipc_fake::init_frame("stubtest", 0x0a000005, 4343, "9.10", "other"));
    // The count is 2 because the recorder was not cleared after the first INIT. The handle stays
    // the same one, with its contents replaced in place.
    EXPECT_EQ(rec().of("connect").size(), 2u);
    EXPECT_STREQ(stubtest_client_get_client_argv0(ch), "other");
    EXPECT_STREQ(stubtest_client_get_client_version(ch), "9.10");
    EXPECT_EQ(stubtest_client_get_pid(ch), 4343u);
    drop(ch);
}

// What a peer may cost: the service's limit (its largest first buffer, 22491
// bytes, times 256: 8 MB, or the setting), 16 KB until its INIT, 10 s to send it.
TEST_F(ServerRx, APeerIsBoundedUntilItsInitAndByTheService) {
    vexn_handle_t *t = accept_client(srv_);
    // 8u << 20 is 8388608 bytes. The product 22491 * 256 is 5757696, and 8388608 is the next power
    // of two above it.
    EXPECT_EQ(vexn_fake::option_of(t, VEXN_OPT_MAX_MESSAGE), 8u << 20);
    EXPECT_EQ(vexn_fake::option_of(t, VEXN_OPT_EARLY_MESSAGE), 16384u);
    EXPECT_EQ(vexn_fake::option_of(t, VEXN_OPT_HANDSHAKE_MS), 10000u);
    // The mark is still 0 after accept and turns 1 when the peer's INIT has been taken; the
    // server's own INIT does not count as a finished handshake.
    EXPECT_EQ(vexn_fake::option_of(t, VEXN_OPT_HANDSHAKE_DONE), 0u);
    vexn_fake::deliver(t, ipc_fake::init_frame("stubtest", 0x0a000005, 4242, "9.9", "kolvane"));
    EXPECT_EQ(vexn_fake::option_of(t, VEXN_OPT_HANDSHAKE_DONE), 1u);

    // Both variables are in place before the second server is made and before its client is
    // accepted, so the values hold whichever of the two steps reads them.
    setenv("FABRIC_MAX_MESSAGE_STUBTEST", "2000000", 1);
    setenv("FABRIC_HANDSHAKE_MS", "-5", 1);  // not a number: the default
    stubtest_server_handle *other = make_server();
    vexn_handle_t *u = accept_client(other);
    EXPECT_EQ(vexn_fake::option_of(u, VEXN_OPT_MAX_MESSAGE), 2000000u);
    EXPECT_EQ(vexn_fake::option_of(u, VEXN_OPT_HANDSHAKE_MS), 10000u);
    // The environment belongs to the whole process, so a value left behind would change the limits
    // seen by tests that run later.
    unsetenv("FABRIC_MAX_MESSAGE_STUBTEST");
    unsetenv("FABRIC_HANDSHAKE_MS");
    // The client of the second server never sent its INIT, so the application was never given that
    // handle and there is nothing to drop for it.
    drop(handle_of(t));
    stubtest_server_handle_destroy(other);
}

// The name in the peer's INIT must match the service name, or the client's own option string once
// one is set. With "agg" set, "agg" passes and "stubtest" is refused; "stubtestx" shows that a
// matching prefix is not enough.
TEST_F(ServerRx, InitForAnotherServiceLeavesTheClientUnacknowledged) {
    struct {
        const char *name;  // "" = absent
        const char *option;
        bool passes;
    } cases[] = {{"stubtestx", nullptr, false}, {"", nullptr, false}, {"agg", "agg", true}, {"stubtest", "agg", false}};
    for (auto &k : cases) {
        SCOPED_TRACE(std::string(k.name) + "/" + (k.option ? k.option : "-"));
        // Cleared for each case, so that the connect count below belongs to this client alone.
        rec().clear();
        vexn_handle_t *t = accept_client(srv_);
        if (k.option != nullptr) {
            // The option takes a string pointer as an integer. It has to be set between accept and
            // the INIT, because the comparison is made when the INIT arrives.
            ASSERT_EQ(stubtest_client_set_option(handle_of(t), 4, reinterpret_cast<uintptr_t>(k.option)), 0);
        }
        vexn_fake::deliver(t, ipc_fake::init_frame(k.name));
        EXPECT_EQ(rec().of("connect").size(), k.passes ? 1u : 0u);
        if (k.passes) {
            drop(handle_of(t));
            continue;
        }
        // An absent name or option is logged as "(null)". The last slot of the line holds the name
        // the peer sent: for "stubtest" against "agg" it reads (agg, stubtest, stubtest).
        const std::string got = *k.name ? k.name : "(null)";
        const std::string opt = k.option ? k.option : "(null)";
        EXPECT_TRUE(has_line(kSrv.error,
                             "NEXI handshake failed in server-name checking (client-string, "
                             "client-string-static, server-string) = (" +
                                 opt + ", stubtest, " + got + ")\n"));
        // A refused name does not close the connection at once; the client merely stays in its
        // waiting state.
        EXPECT_FALSE(vexn_fake::destroyed(t));
        // Still awaiting: the next message drops it without a word.
        vexn_fake::deliver(t, frame(request_header(kRegister, 3), leaf("d")));
        EXPECT_TRUE(vexn_fake::destroyed(t));
        EXPECT_TRUE(rec().empty());
    }
}

// Until the INIT arrives, whatever else happens ends the client: the stub destroys the transport
// handle itself and makes no callback, since the application does not know of this client yet.
TEST_F(ServerRx, AnythingBeforeInitDropsTheClientSilently) {
    // A message of the catalogue, an undecodable header, a disconnect (orderly
    // and in error), a missing receive buffer.
    for (int how = 0; how < 5; how++) {
        SCOPED_TRACE(how);
        // Each case needs a fresh client, because the one before it has been destroyed.
        vexn_handle_t *t = accept_client(srv_);
        switch (how) {
        case 0:
            vexn_fake::deliver(t, frame(request_header(kRegister, 3), leaf("d")));
            break;
        case 1:
            // The length is given explicitly, since the string starts with zero bytes and would
            // otherwise end up empty. The first four bytes announce a header of 3 bytes, and the
            // three bytes after them do not decode.
            vexn_fake::deliver(t, std::string("\0\0\0\3\xff\xff\xff", 7));
            break;
        case 2:
            vexn_fake::inject(t, VEXN_EV_DISCONNECTED);
            break;
        case 3:
            vexn_fake::inject(t, VEXN_EV_DISCONNECTED, 1);
            break;
        case 4:
            // Failure is switched on after the accept, so that it hits the receive buffer and not
            // the client handle, and off again before the checks allocate anything.
            stubeng::testing::fail_allocation_after(0);
            vexn_fake::deliver(t, frame(request_header(kRegister, 3), leaf("d")));
            stubeng::testing::fail_allocation_after(-1);
            break;
        }
        EXPECT_TRUE(vexn_fake::destroyed(t));
        EXPECT_TRUE(rec().empty());
    }
    // The line is written even though no register callback was made: it records that the message
    // was recognised, not that the application got it.
    EXPECT_TRUE(has_line(kSrv.info, "dispatched remote invocation of function stubtest_register\n"));
    EXPECT_TRUE(vexn_fake::misuse().empty());
}

// Follows one request from frame to callback, then a second with a negative status on the same
// connection.
TEST_F(ServerRx, RequestReachesItsCallbackWithItsRequestId) {
    vexn_handle_t *t = nullptr;
    stubtest_client_handle *c = connected_client(srv_, &t);
    vexn_fake::deliver(t, frame(request_header(kRegister, 12), leaf("drv-3")));
    auto r = rec().of("register");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].h, c);
    EXPECT_EQ(r[0].request_id, 12u);
    // Asserted because the next line dereferences the message; a null here would crash the test
    // program instead of failing one test.
    ASSERT_NE(r[0].as<gensc_ct_leaf>(), nullptr);
    EXPECT_STREQ(r[0].as<gensc_ct_leaf>()->s, "drv-3");
    EXPECT_TRUE(has_line(kSrv.info, "dispatched remote invocation of function stubtest_register\n"));
    EXPECT_TRUE(has_line_starting(kSrv.msc,
                                  "@msc_event entity_id=\"$n/$p/$T\" time=\"$S\" label=\"stubtest_register()\" "
                                  "type=\"NEXIEvent\" @msc_sink pairing_id=\"$n/4242/31\""));
    // A negative status: no message, the request id, and the handle keeps the status.
    vexn_fake::deliver(t, frame(request_header(kRegister, 13, -5), leaf("x")));
    r = rec().of("register");
    ASSERT_EQ(r.size(), 2u);
    EXPECT_FALSE(r[1].had_msg());
    EXPECT_EQ(r[1].request_id, 13u);
    EXPECT_EQ(stubtest_client_get_error_code(c), -5);
    drop(c);
}

TEST_F(ServerRx, KeptMessageOutlivesTheCallback) {
    vexn_handle_t *t = nullptr;
    stubtest_client_handle *c = connected_client(srv_, &t);
    // Has to be set before the frame is delivered, since the recorder decides inside the callback
    // whether to take over the message contents.
    rec().keep = true;
    vexn_fake::deliver(t, frame(request_header(kRegister, 12), leaf("kept-driver")));
    ASSERT_EQ(rec().kept.size(), 1u);
    // Its contents are the test's now (released by the recorder, not the stub).
    EXPECT_STREQ(static_cast<gensc_ct_leaf *>(rec().kept[0].get())->s, "kept-driver");
    drop(c);
}

// A wrong length or an unknown function id costs the peer just that frame. The connection stays
// up, and a good request afterwards is served as usual.
TEST_F(ServerRx, HostileFramesAreDroppedAndTheConnectionServesOn) {
    vexn_handle_t *t = nullptr;
    stubtest_client_handle *c = connected_client(srv_, &t);
    // The length is a signed 32-bit number, highest byte first: ff ff ff ff reads as -1 and 80 00
    // 00 00 as -2147483648, so a check against the message size alone would let both through. Two
    // bytes cannot hold a length at all and are reported as 0. A length of 9 in a 6-byte message
    // exceeds the 2 bytes left after the length field.
    struct {
        std::string bytes;
        std::string error_line;  // "" = none written
    } cases[] = {
        {std::string("\0\0", 2), "message has invalid header len (header_len = 0, msg_size=2).\nMessage: "},
        {std::string("\0\0\0\x09\x08\x01", 6),
         "message has invalid header len (header_len = 9, msg_size=6).\nMessage: "},
        {std::string("\xff\xff\xff\xff\x08\x01", 6),
         "message has invalid header len (header_len = -1, msg_size=6).\nMessage: "},
        {std::string("\x80\0\0\0\x08", 5),
         "message has invalid header len (header_len = -2147483648, msg_size=5).\nMessage: "},
        {frame(fid(77)), ""},                    // not in the catalogue
        {frame(fid(0)), ""},                     // nor is 0
        {frame(fid(32767)), ""},                 // nor the commit, which only the server sends
        {frame(fid(kLookupResponse), "x"), ""},  // a server-to-client id only
    };
    for (auto &k : cases) {
        // Counted before each frame, because a case without an error line has to prove that
        // nothing was added to the lines of earlier cases.
        const size_t errors = lines(kSrv.error).size();
        vexn_fake::deliver(t, k.bytes);
        if (k.error_line.empty()) {
            EXPECT_EQ(lines(kSrv.error).size(), errors);
        } else {
            EXPECT_TRUE(has_line(kSrv.error, k.error_line)) << k.error_line;
        }
    }
    EXPECT_EQ(rec().size(), 1u);  // only the connect
    // Here lies the difference from an undecodable header or payload, for which the stub does
    // disconnect.
    EXPECT_TRUE(vexn_fake::calls("vexn_disconnect").empty());
    // A header length of exactly size - 4 leaves an empty payload, which decodes.
    vexn_fake::deliver(t, frame(request_header(kRegister, 4)));
    ASSERT_EQ(rec().of("register").size(), 1u);
    // An empty payload gives a message with nothing set, not a null one; null is what a negative
    // status gives.
    EXPECT_TRUE(rec().of("register")[0].had_msg());
    drop(c);
}

// The length is valid here, but the header bytes do not decode, so the stub can no longer tell
// what was meant. It dumps them, reports -7 to the error callback and asks for a disconnect.
TEST_F(ServerRx, UndecodableHeaderIsDumpedReportedAndDisconnects) {
    vexn_handle_t *t = nullptr;
    stubtest_client_handle *c = connected_client(srv_, &t);
    vexn_fake::deliver(t, std::string("\0\0\0\3\x0f\xab\x01", 7));
    auto l = lines(kSrv.error);
    auto at = std::find(l.begin(), l.end(), "decode of NEXI message header failed (header_len = 3, cnt=-3).\nHeader: ");
    ASSERT_NE(at, l.end());
    // The heading and four more entries must exist before at[1] to at[4] may be read.
    ASSERT_GE(l.end() - at, 5);
    // Each byte is printed in hex, padded with a space to two places and followed by a space: 0f
    // gives " f ", ab gives "ab " and 01 gives " 1 ". The line break comes last, and the pieces
    // are joined because they are logged separately.
    EXPECT_EQ(at[1] + at[2] + at[3] + at[4], " f ab  1 \n");
    auto e = rec().of("error");
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].status, -7);
    EXPECT_EQ(vexn_fake::calls("vexn_disconnect").size(), 1u);
    drop(c);
}

// The header is good, so the function is known, but its message is not usable: the register
// callback is skipped and the error callback gets -8 instead.
TEST_F(ServerRx, UndecodablePayloadIsReportedAndDisconnects) {
    vexn_handle_t *t = nullptr;
    stubtest_client_handle *c = connected_client(srv_, &t);
    // The string decodes (and is allocated), the number after it runs past the end.
    vexn_fake::deliver(t, frame(request_header(kRegister, 5), std::string("\x22\x02"
                                                                          "ab\x08\xff",
                                                                          6)));
    EXPECT_TRUE(has_line(kSrv.error, "Invalid message payload for register callback.\n"));
    auto e = rec().of("error");
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].status, -8);
    EXPECT_EQ(stubtest_client_get_error_code(c), -8);
    EXPECT_TRUE(rec().of("register").empty());
    EXPECT_EQ(vexn_fake::calls("vexn_disconnect").size(), 1u);
    drop(c);
}

TEST_F(ServerRx, MessageWithoutCallbackIsTracedAsNotConfigured) {
    // Both callbacks are removed before the client connects, since a client works with the table
    // as it stood when it was accepted.
    stubtest_server_set_link_notify_callback(srv_, nullptr);
    stubtest_server_set_lookup_request_callback(srv_, nullptr);
    vexn_handle_t *t = nullptr;
    stubtest_client_handle *c = connected_client(srv_, &t);
    vexn_fake::deliver(t, frame(fid(kLinkNotify)));
    EXPECT_TRUE(has_line(kSrv.error,
                         "NEXI configuration error for stubtest: callback for client function link_notify not "
                         "configured\n"));
    // With a negative status too.
    vexn_fake::deliver(t, frame(request_header(kLookupRequest, 2, -1)));
    EXPECT_TRUE(has_line(kSrv.error,
                         "NEXI configuration error for stubtest: callback for client function lookup_request not "
                         "configured\n"));
    EXPECT_EQ(rec().size(), 1u);  // the connect
    drop(c);
}

// Runs one transport event per row on a fresh client that has finished its handshake, and checks
// the error callback, the disconnect request, the log line and any other callback together.
TEST_F(ServerRx, TransportEventsOfAHandshakenClient) {
    struct {
        // The receive_rc value is used for the receive-ready rows alone, where it becomes the
        // scripted result of vexn_receive; in the other rows it is ignored.
        int event, error, receive_rc;
        int error_code;          // reported to the error callback, 0 = none
        bool disconnects;        // the stub asks the transport to disconnect
        const char *error_line;  // nullptr = none
        const char *callback;    // another callback made, or null
    } cases[] = {
        {VEXN_EV_SEND_DONE, 1, 0, -9, true, nullptr, nullptr},
        {VEXN_EV_MESSAGE, 1, 0, -10, true, nullptr, nullptr},
        {VEXN_EV_RECEIVE_READY, 0, -1, 0, false, "Unexpected VEXN FLOW-CONTROL while receiving\n", nullptr},
        {VEXN_EV_RECEIVE_READY, 0, -2, 0, true, "Unexpected VEXN ERROR while receiving\n", nullptr},
        {VEXN_EV_CONNECTED, 0, 0, 0, false,
         "server-side client handle for service stubtest got connection: unexpected!\n", nullptr},
        {VEXN_EV_CONNECTED, 1, 0, 0, false, nullptr, "connect"},
        {VEXN_EV_FLOW_RESUME, 0, 0, 0, false, nullptr, "flow_resume"},
        {VEXN_EV_DISCONNECTED, 1, 0, 0, false, nullptr, "disconnect"},
        {2, 0, 0, 0, false, nullptr, nullptr},
        {3, 0, 0, 0, false, nullptr, nullptr},
        {8, 1, 0, 0, false, nullptr, nullptr},
    };
    for (auto &k : cases) {
        SCOPED_TRACE(std::to_string(k.event) + "/" + std::to_string(k.error));
        vexn_handle_t *t = nullptr;
        stubtest_client_handle *c = connected_client(srv_, &t);
        // Forgets the connect made by the handshake, so that the row expecting a "connect" counts
        // just the one caused by its event.
        rec().clear();
        // The calls pile up over all rows, so each row compares the count with its own starting
        // value.
        const size_t disconnects = vexn_fake::calls("vexn_disconnect").size();
        if (k.event == VEXN_EV_RECEIVE_READY) {
            // The result is scripted before the delivery, because deliver() is what sets off the
            // receive. The frame is a valid request, which shows further down that a failed
            // receive never reaches the register callback.
            vexn_fake::script("vexn_receive", k.receive_rc);
            vexn_fake::deliver(t, frame(request_header(kRegister, 1), leaf("d")));
        } else if (k.event == VEXN_EV_SEND_DONE || k.event == VEXN_EV_MESSAGE) {
            // The buffer goes along with the event and the test keeps no pointer to it, so
            // releasing it is not the test's task.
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
            EXPECT_TRUE(has_line(kSrv.error, k.error_line));
        }
        if (k.callback != nullptr) {
            ASSERT_EQ(rec().of(k.callback).size(), 1u);
            EXPECT_EQ(rec().of(k.callback)[0].h, c);
        }
        EXPECT_TRUE(rec().of("register").empty());
        if (k.disconnects) {
            // The disconnect the stub asked for ends with status 0 and clears its mark.
            vexn_fake::inject(t, VEXN_EV_DISCONNECTED);
            ASSERT_EQ(rec().of("disconnect").size(), 1u);
            EXPECT_EQ(rec().of("disconnect")[0].status, 0);
        }
        drop(c);
    }
}

// Checks the order of a disconnect: pending requests are discarded first, then the application is
// told. An orderly end gives status 0, an error -1.
TEST_F(ServerRx, DisconnectDropsPendingRequestsBeforeTheCallback) {
    for (int error : {0, 1}) {
        SCOPED_TRACE(error);
        rec().clear();
        vexn_handle_t *t = nullptr;
        stubtest_client_handle *c = connected_client(srv_, &t);
        vexn_fake::set_connected(t, true);
        gensc_ct_all topo;
        gensc_ct_all_init(&topo);
        ASSERT_EQ(stubtest_topo_request(c, &topo, 7), 0);
        ASSERT_EQ(stubtest_topo_request(c, &topo, 8), 0);
        // The id of the second request, being the last one sent; it is used below to imitate an
        // answer that arrives too late.
        const uint32_t id = last_header(t).request_id;
        // The check has to run inside the callback. Made after inject() returned, it could not
        // tell whether the requests went before or after the application was told.
        rec().then = [](const event &e) {
            // By the time the application hears of it, the requests are gone.
            EXPECT_EQ(pending_of(e.h), 0u);
        };
        vexn_fake::inject(t, VEXN_EV_DISCONNECTED, error);
        rec().then = nullptr;
        auto d = rec().of("disconnect");
        ASSERT_EQ(d.size(), 1u);
        EXPECT_EQ(d[0].status, error ? -1 : 0);
        // Discarded requests are not answered with a failure either; the disconnect callback is
        // the application's sole notice that they are lost.
        EXPECT_TRUE(rec().of("topo_response").empty());
        // The handle stays the application's; a late answer finds nothing.
        vexn_fake::deliver(t, frame(response_header(kTopoResponse, id, true)));
        EXPECT_TRUE(has_line(kSrv.info, "response dispatching failed entry for ID " + std::to_string(id) + "\n"));
        complete_all(t);
        drop(c);
    }
}

// Changing a callback on the server reaches clients accepted afterwards and leaves earlier ones as
// they were. Both clients get the same frame here, and each ends up in a different function.
TEST_F(ServerRx, CallbackTableIsCopiedAtAccept) {
    vexn_handle_t *first = nullptr;
    stubtest_client_handle *c1 = connected_client(srv_, &first);
    stubtest_server_set_link_notify_callback(
        srv_, [](stubtest_client_handle *c, gensc_ct_scalars *) { on_fixed("late", c, nullptr, 0, nullptr); });
    vexn_handle_t *second = nullptr;
    stubtest_client_handle *c2 = connected_client(srv_, &second);
    vexn_fake::deliver(first, frame(fid(kLinkNotify)));
    vexn_fake::deliver(second, frame(fid(kLinkNotify)));
    ASSERT_EQ(rec().of("link_notify").size(), 1u);
    EXPECT_EQ(rec().of("link_notify")[0].h, c1);
    ASSERT_EQ(rec().of("late").size(), 1u);
    EXPECT_EQ(rec().of("late")[0].h, c2);
    drop(c1);
    drop(c2);
}

// Two ways an accept can fail. Without memory the stub closes the connection and tells the
// application nothing; a failure reported by the transport does reach the connect callback.
TEST_F(ServerRx, NoMemoryForAClientHandleClosesTheConnection) {
    stubeng::testing::fail_allocation_after(0);
    vexn_handle_t *t = accept_client(srv_);
    stubeng::testing::fail_allocation_after(-1);
    EXPECT_TRUE(has_line(kSrv.error, "unable to allocate client handle for client connection \n"));
    EXPECT_TRUE(vexn_fake::destroyed(t));
    EXPECT_TRUE(rec().empty());
    // An accept the transport reports failed: connect, with no client handle.
    vexn_fake::accept(stubtest_server_get_transport(srv_), 1);
    ASSERT_EQ(rec().of("connect").size(), 1u);
    EXPECT_EQ(rec().of("connect")[0].h, nullptr);
    EXPECT_EQ(rec().of("connect")[0].status, -1);
}

// Destroying a handle closes its transport at once but frees the record later, from the event
// loop. That delay is what lets the stub return through its own code after a callback has
// destroyed the client.
TEST_F(ServerRx, ApplicationMayDestroyTheClientInsideItsCallbacks) {
    vexn_handle_t *t = nullptr;
    stubtest_client_handle *c = connected_client(srv_, &t);
    // Set after the handshake; any earlier, the connect callback would already have destroyed the
    // client.
    rec().then = [](const event &e) { stubtest_client_handle_destroy(static_cast<stubtest_client_handle *>(e.h)); };
    vexn_fake::deliver(t, frame(request_header(kRegister, 1), leaf("bye")));
    rec().then = nullptr;
    EXPECT_TRUE(vexn_fake::destroyed(t));
    // The pointer may still be passed because the loop has not turned yet. After run_loop() below
    // it would point to freed memory.
    EXPECT_EQ(stubtest_client_handle_destroy(c), 0);  // a second destroy does nothing
    EXPECT_TRUE(vexn_fake::misuse().empty());
    // The record goes on a later loop turn.
    EXPECT_FALSE(has_line_starting(kSrv.info, "delayed_ev: freeing client handle"));
    // The server goes while the client's record still waits to be freed, so the two delayed
    // releases must not depend on each other.
    stubtest_server_handle_destroy(srv_);
    EXPECT_EQ(stubtest_server_handle_destroy(srv_), 0);  // marked: nothing more
    // Keeps TearDown from destroying the server again, which by then would touch a record that the
    // loop has freed.
    srv_ = nullptr;
    run_loop();
    EXPECT_TRUE(has_line_starting(kSrv.info, "delayed_ev: freeing client handle 0x"));
    EXPECT_TRUE(has_line_starting(kSrv.info, "delayed_ev: freeing server handle 0x"));
}

}  // namespace
}  // namespace stubtest
