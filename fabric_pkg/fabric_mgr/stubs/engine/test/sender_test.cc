// Senders of both sides, and the responses that come back to their
// pending entries.
#include <unistd.h>

#include "stubtest_fixture.hpp"

namespace stubtest {
namespace {

class Senders : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        srv_ = make_server();
        c_ = connected_client(srv_, &t_);
        vexn_fake::set_connected(t_, true);
        gensc_ct_all_init(&topo_);
        gensc_ct_report_init(&report_);
    }
    void TearDown() override {
        complete_all(t_);
        if (!vexn_fake::destroyed(t_)) {
            stubtest_client_handle_destroy(c_);
        }
        stubtest_server_handle_destroy(srv_);
        EngineTest::TearDown();
    }
    // Sends a topology or a report request; its request id.
    uint32_t topo_request(uint64_t cookie) { return sent_request(stubtest_topo_request(c_, &topo_, cookie), t_); }
    uint32_t report_request(uint64_t cookie) { return sent_request(stubtest_report_request(c_, &report_, cookie), t_); }

    stubtest_server_handle *srv_ = nullptr;
    stubtest_client_handle *c_ = nullptr;
    vexn_handle_t *t_ = nullptr;
    gensc_ct_all topo_;
    gensc_ct_report report_;
};

TEST_F(Senders, RequestCarriesItsEntryIdAndItsResponsesFindTheCookie) {
    const uint32_t id = topo_request(0xfeedf00d12345678ull);
    ipc_fake::header h = last_header(t_);
    EXPECT_EQ(h.function_id, kTopoRequest);
    EXPECT_TRUE(h.has_unique_id);
    EXPECT_FALSE(h.has_status);
    EXPECT_EQ(vexn_fake::frames(t_).back().tag, id);
    EXPECT_EQ(pending_of(c_), 1u);
    // More responses may follow until one says it is the last; after it, nothing.
    for (bool last : {false, false, true, true}) {
        vexn_fake::deliver(t_, frame(response_header(kTopoResponse, id, last)));
    }
    auto r = rec().of("topo_response");
    ASSERT_EQ(r.size(), 3u);
    for (size_t k = 0; k < r.size(); k++) {
        EXPECT_EQ(r[k].cookie, 0xfeedf00d12345678ull);
        EXPECT_EQ(r[k].last, k == 2);
    }
    EXPECT_TRUE(has_line(kSrv.info, "response dispatching failed entry for ID " + std::to_string(id) + "\n"));
    EXPECT_EQ(pending_of(c_), 0u);
}

TEST_F(Senders, NegativeResponseStatusSkipsThePayload) {
    const uint32_t id = topo_request(5);
    vexn_fake::deliver(t_, frame(response_header(kTopoResponse, id, true, -22), "\xff\xff"));
    auto r = rec().of("topo_response");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_FALSE(r[0].had_msg());
    EXPECT_EQ(r[0].status, -22);
    EXPECT_EQ(stubtest_client_get_error_code(c_), -22);
    EXPECT_EQ(pending_of(c_), 0u);
    EXPECT_TRUE(rec().of("error").empty());
}

TEST_F(Senders, UndecodableLastResponseStillReleasesItsEntry) {
    const uint32_t id = topo_request(5);
    vexn_fake::deliver(t_, frame(response_header(kTopoResponse, id, true), std::string("\x0a\x7f", 2)));
    EXPECT_TRUE(rec().of("topo_response").empty());
    EXPECT_EQ(pending_of(c_), 0u);
    ASSERT_EQ(rec().of("error").size(), 1u);
    EXPECT_EQ(rec().of("error")[0].status, -8);
    EXPECT_TRUE(has_line(kSrv.error, "Invalid message payload for topo_response callback.\n"));
    EXPECT_EQ(vexn_fake::calls("vexn_disconnect").size(), 1u);
}

TEST_F(Senders, ResponseOfAnotherKindLeavesTheEntryToItsOwnAnswer) {
    const uint32_t id = topo_request(9);
    // A report response naming the topology request's entry, even as its last.
    vexn_fake::deliver(t_, frame(response_header(kReportResponse, id, true)));
    EXPECT_TRUE(rec().of("report_response").empty());
    EXPECT_TRUE(has_line(kSrv.error,
                         "NEXI configuration error for stubtest: callback for client function report_response not "
                         "configured\n"));
    EXPECT_EQ(pending_of(c_), 1u);
    vexn_fake::deliver(t_, frame(response_header(kTopoResponse, id, true)));
    ASSERT_EQ(rec().of("topo_response").size(), 1u);
    EXPECT_EQ(rec().of("topo_response")[0].cookie, 9u);
    EXPECT_EQ(pending_of(c_), 0u);
    // The other way round.
    const uint32_t report = report_request(3);
    vexn_fake::deliver(t_, frame(response_header(kTopoResponse, report, true)));
    EXPECT_EQ(pending_of(c_), 1u);
    vexn_fake::deliver(t_, frame(response_header(kReportResponse, report, true)));
    ASSERT_EQ(rec().of("report_response").size(), 1u);
    EXPECT_EQ(rec().of("report_response")[0].cookie, 3u);
}

TEST_F(Senders, LaterOfPlainAndForSetterIsCalled) {
    stubtest_server_set_topo_response_callback_for_topo_request(
        srv_, [](stubtest_client_handle *c, gensc_ct_all *, bool, int, uint64_t) {
            on_fixed("for_form", c, nullptr, 0, nullptr);
        });
    vexn_handle_t *t = nullptr;
    stubtest_client_handle *c = connected_client(srv_, &t);
    ASSERT_EQ(stubtest_topo_request(c, &topo_, 1), 0);
    vexn_fake::deliver(t, frame(response_header(kTopoResponse, last_header(t).request_id, true)));
    EXPECT_EQ(rec().of("for_form").size(), 1u);
    EXPECT_TRUE(rec().of("topo_response").empty());
    complete_all(t);
    stubtest_client_handle_destroy(c);
}

TEST_F(Senders, ResultsOfTheTransportAndThePendingTableAfterThem) {
    struct {
        int send_rc;
        int result;
        const char *line;
        const char *buffer;
    } cases[] = {
        {0, 0, "stubtest_topo_request(): vexn_send() invoked succesfully.\n", kSrv.info},
        {-2, -1, "stubtest_topo_request(): vexn_send() returned error.\n", kSrv.error},
        {-3, -3, "stubtest_topo_request(): vexn_send() returned flow control.\n", kSrv.info},
        {1, -3, "stubtest_topo_request(): vexn_send() returned flow control.\n", kSrv.info},
    };
    for (auto &k : cases) {
        SCOPED_TRACE(k.send_rc);
        const uint32_t before = pending_of(c_);
        vexn_fake::script("vexn_send", k.send_rc);
        EXPECT_EQ(stubtest_topo_request(c_, &topo_, 1), k.result);
        EXPECT_EQ(pending_of(c_), before + (k.result == 0 ? 1 : 0));
        EXPECT_TRUE(has_line_containing(k.buffer, k.line)) << k.line;
    }
    EXPECT_TRUE(has_line_containing(kSrv.info, "entered stubtest\n"));
    // The transport holds exactly the accepted frame (plus the INIT).
    EXPECT_EQ(vexn_fake::unsent(t_), 2u);
}

TEST_F(Senders, NotConnectedOrWithoutTransportSendsNothing) {
    vexn_fake::set_connected(t_, false);
    EXPECT_EQ(stubtest_topo_request(c_, &topo_, 1), -1);
    EXPECT_EQ(stubtest_registered(c_, nullptr, 1, 0, 1), -1);
    EXPECT_TRUE(has_line(kSrv.error, "NEXI ERROR:stubtest_topo_request(): not connected.\n"));
    EXPECT_EQ(pending_of(c_), 0u);
    // A destroyed handle has no transport: only the first line, no lock.
    complete_all(t_);
    stubtest_client_handle_destroy(c_);
    const size_t info = lines(kSrv.info).size();
    EXPECT_EQ(stubtest_status_notify(c_, nullptr), -1);
    EXPECT_EQ(lines(kSrv.info).size(), info);
    auto l = lines(kSrv.error);
    EXPECT_TRUE(std::any_of(l.begin(), l.end(), [](const std::string &s) {
        return s.rfind("NEXI (0x", 0) == 0 &&
               s.find(") ERROR:stubtest_status_notify(): invoked with NULL vexn handler.\n") != std::string::npos;
    }));
}

TEST_F(Senders, LargeMessageIsEncodedAgainIntoABufferOfItsExactSize) {
    // More rows than the first buffer counts on, each at its largest.
    gensc_ct_row largest;
    gensc_ct_row_init(&largest);
    largest.id = UINT32_MAX;
    largest.m0 = largest.m1 = largest.m2 = largest.m3 = UINT64_MAX;
    largest.has_bits = 0x1f;
    std::vector<gensc_ct_row> rows(80, largest);
    gensc_ct_report m;
    gensc_ct_report_init(&m);
    m.rows = rows.data();
    m.rows_count = 80;
    m.has.rows = 1;
    const size_t msc = lines(kSrv.msc).size();
    ASSERT_EQ(stubtest_report_request(c_, &m, 3), 0);
    auto f = vexn_fake::frames(t_);
    ASSERT_EQ(f.size(), 2u);  // INIT and this one frame
    EXPECT_GT(f.back().bytes.size(), 2705u);
    EXPECT_EQ(vexn_fake::calls("vexn_send").back().a, static_cast<intptr_t>(f.back().bytes.size()));
    ipc_fake::header h;
    std::string payload;
    ASSERT_TRUE(ipc_fake::parse_frame(f.back().bytes, &h, &payload));
    gensc_ct_report back;
    ASSERT_GE(gensc_ct_report_decode_ext(&back, payload.data(), payload.size(), gensc_std_alloc, nullptr, 0), 0);
    EXPECT_EQ(back.rows_count, 80u);
    EXPECT_EQ(back.rows[79].m3, UINT64_MAX);
    gensc_ct_report_free_ext(&back, gensc_std_release, nullptr, 0);
    EXPECT_FALSE(has_line_containing(kSrv.info, "2nd attempt error while encoding"));
    // One message-sequence line per attempt, the same pairing both times.
    auto l = lines(kSrv.msc);
    ASSERT_EQ(l.size(), msc + 2);
    EXPECT_EQ(l[msc], l[msc + 1]);
    EXPECT_EQ(l[msc],
              "@msc_event entity_id=\"$n/$p/$T\" time=\"$S\" label=\"stubtest_report_request()\" "
              "type=\"NEXIEvent\" @msc_source pairing_id=\"0/" +
                  std::to_string(getpid()) + "/" + std::to_string(h.unique_id) + "\"\n");
}

TEST_F(Senders, ReportsOfChangingLengthsGoOutWholeWithOneAttemptPerBufferTheyNeed) {
    // After a report too long for the first buffer the next one is measured
    // first: long or short, each frame carries the codec's own bytes and
    // takes the attempts (one message-sequence line each) it always took.
    gensc_ct_row row;
    gensc_ct_row_init(&row);
    row.m0 = row.m1 = row.m2 = row.m3 = UINT64_MAX;
    row.has_bits = 0x1f;
    const struct {
        uint32_t rows;
        size_t attempts;
    } cases[] = {{80, 2}, {80, 2}, {1, 1}, {3, 1}, {80, 2}, {120, 2}, {0, 1}};
    for (const auto &c : cases) {
        std::vector<gensc_ct_row> rows(c.rows, row);
        for (uint32_t k = 0; k < c.rows; ++k) rows[k].id = UINT32_MAX - k;
        gensc_ct_report m;
        gensc_ct_report_init(&m);
        m.rows = rows.data();
        m.rows_count = c.rows;
        m.has.rows = 1;
        std::string expect(gensc_ct_report_encode_ext(&m, nullptr, 0, nullptr, nullptr, 0), '\0');
        gensc_ct_report_encode_ext(&m, expect.data(), expect.size(), nullptr, nullptr, 0);
        const size_t msc = lines(kSrv.msc).size();
        ASSERT_EQ(stubtest_report_request(c_, &m, 3), 0) << c.rows;
        ipc_fake::header h;
        std::string payload;
        ASSERT_TRUE(ipc_fake::parse_frame(vexn_fake::frames(t_).back().bytes, &h, &payload)) << c.rows;
        EXPECT_EQ(payload, expect) << c.rows;
        EXPECT_EQ(lines(kSrv.msc).size(), msc + c.attempts) << c.rows;
    }
    EXPECT_FALSE(has_line_containing(kSrv.info, "2nd attempt error while encoding"));
}

TEST_F(Senders, ResponseLastIsItsLowestBitAndANotifyCarriesNoRequestId) {
    gensc_ct_scalars r;
    gensc_ct_scalars_init(&r);
    for (int last : {2, 3, 0, 1}) {
        ASSERT_EQ(stubtest_registered(c_, &r, last, -4, 77), 0);
        ipc_fake::header h = last_header(t_);
        EXPECT_EQ(h.function_id, kRegistered);
        EXPECT_EQ(h.request_id, 77u);
        EXPECT_EQ(h.status, -4);
        EXPECT_TRUE(h.has_last);
        EXPECT_EQ(h.last, (last & 1) == 1);
        EXPECT_EQ(vexn_fake::frames(t_).back().tag, 77u);
    }
    gensc_ct_leaf n;
    gensc_ct_leaf_init(&n);
    ASSERT_EQ(stubtest_status_notify(c_, &n), 0);
    ipc_fake::header h = last_header(t_);
    EXPECT_EQ(h.function_id, kStatusNotify);
    EXPECT_FALSE(h.has_request_id);
    EXPECT_FALSE(h.has_status);
    EXPECT_EQ(vexn_fake::frames(t_).back().tag, 0u);
    EXPECT_EQ(pending_of(c_), 0u);
}

TEST_F(Senders, FailuresInsideTheSenderReleaseWhatItTook) {
    // The entry is taken, then the buffer cannot be had.
    stubeng::testing::fail_allocation_after(0);
    EXPECT_EQ(stubtest_topo_request(c_, &topo_, 1), -1);
    stubeng::testing::fail_allocation_after(-1);
    EXPECT_TRUE(has_line(kSrv.error, "NEXI ERROR:stubtest_topo_request(): out of memory.\n"));
    EXPECT_EQ(pending_of(c_), 0u);
    // Nothing to encode.
    EXPECT_EQ(stubtest_topo_request(c_, nullptr, 1), -1);
    EXPECT_TRUE(has_line(kSrv.error, "NEXI ERROR:stubtest_topo_request(): invalid header or payload length.\n"));
    EXPECT_EQ(pending_of(c_), 0u);
    EXPECT_EQ(vexn_fake::unsent(t_), 1u);  // the INIT only
}

TEST_F(Senders, PairingNamesTheLocalAddress) {
    // The local end names the node: "$n" for 127.0.0.1, else its address in hex.
    gensc_ct_leaf n;
    gensc_ct_leaf_init(&n);
    for (auto [address, node] : {std::pair{0x7f000001u, "$n"}, std::pair{0x0a010203u, "a010203"}}) {
        reinterpret_cast<stubeng::per_client *>(c_)->local_address = address;
        ASSERT_EQ(stubtest_status_notify(c_, &n), 0);
        EXPECT_TRUE(has_line(kSrv.msc, std::string("@msc_event entity_id=\"$n/$p/$T\" time=\"$S\" "
                                                   "label=\"stubtest_status_notify()\" type=\"NEXIEvent\" "
                                                   "@msc_source pairing_id=\"") +
                                           node + "/" + std::to_string(getpid()) + "/" +
                                           std::to_string(last_header(t_).unique_id) + "\"\n"));
    }
}

TEST_F(Senders, ApplicationMayDestroyTheClientInsideAResponseCallback) {
    const uint32_t id = topo_request(1);
    rec().then = [](const event &e) { stubtest_client_handle_destroy(static_cast<stubtest_client_handle *>(e.h)); };
    vexn_fake::deliver(t_, frame(response_header(kTopoResponse, id, true)));
    rec().then = nullptr;
    ASSERT_EQ(rec().of("topo_response").size(), 1u);
    EXPECT_TRUE(vexn_fake::destroyed(t_));
    EXPECT_TRUE(vexn_fake::misuse().empty());
}

TEST_F(Senders, ResponseCallbackMayDisconnectItsOwnConnection) {
    const uint32_t id = topo_request(5);
    report_request(6);
    rec().then = [](const event &e) {
        EXPECT_EQ(stubtest_client_disconnect(static_cast<stubtest_client_handle *>(e.h), nullptr), 0);
        EXPECT_EQ(pending_of(e.h), 0u);  // every entry released at once
    };
    vexn_fake::deliver(t_, frame(response_header(kTopoResponse, id, true)));
    rec().then = nullptr;
    ASSERT_EQ(rec().of("topo_response").size(), 1u);
    EXPECT_EQ(pending_of(c_), 0u);
    EXPECT_EQ(vexn_fake::calls("vexn_disconnect").size(), 1u);
    EXPECT_TRUE(vexn_fake::misuse().empty());
}

class ClientSenders : public EngineTest {};

TEST_F(ClientSenders, PairingNamesTheLocalAddressAndRegistrationRoundTrips) {
    vexn_handle_t *t = nullptr;
    stubtest_handle *h = connected_server_side(&t);
    gensc_ct_leaf info;
    gensc_ct_leaf_init(&info);
    gensc_ct_leaf_set_s(&info, "kolvane");
    sent_request(stubtest_register(h, &info, 0xabcull), t);
    std::string payload;
    ipc_fake::header hdr = last_header(t, &payload);
    EXPECT_EQ(hdr.function_id, kRegister);
    EXPECT_EQ(pending_of(h), 1u);
    gensc_ct_leaf back;
    ASSERT_GE(gensc_ct_leaf_decode_ext(&back, payload.data(), payload.size(), gensc_std_alloc, nullptr, 0), 0);
    EXPECT_STREQ(back.s, "kolvane");
    gensc_ct_leaf_free_ext(&back, gensc_std_release, nullptr, 0);
    EXPECT_TRUE(has_line(kCli.msc,
                         "@msc_event entity_id=\"$n/$p/$T\" time=\"$S\" label=\"stubtest_register()\" "
                         "type=\"NEXIEvent\" @msc_source pairing_id=\"$n/" +
                             std::to_string(getpid()) + "/" + std::to_string(hdr.unique_id) + "\"\n"));
    // The answer reaches the registered callback with the cookie.
    gensc_ct_scalars r;
    gensc_ct_scalars_init(&r);
    gensc_ct_scalars_set_a(&r, 2);
    std::string body(gensc_ct_scalars_encode_ext(&r, nullptr, 0, nullptr, nullptr, 0), '\0');
    gensc_ct_scalars_encode_ext(&r, body.data(), body.size(), nullptr, nullptr, 0);
    vexn_fake::deliver(t, frame(response_header(kRegistered, hdr.request_id, true), body));
    auto reg = rec().of("registered");
    ASSERT_EQ(reg.size(), 1u);
    EXPECT_EQ(reg[0].cookie, 0xabcull);
    ASSERT_NE(reg[0].as<gensc_ct_scalars>(), nullptr);
    EXPECT_EQ(reg[0].as<gensc_ct_scalars>()->a, 2u);
    EXPECT_EQ(pending_of(h), 0u);
    complete_all(t);
    stubtest_handle_destroy(h);
}

TEST_F(ClientSenders, PairingOfAnotherAddressIsItsHexValue) {
    stubtest_handle *h = make_client();
    vexn_handle_t *t = stubtest_get_transport(h);
    gensc_vexn_endpoint ep;
    gensc_vexn_endpoint_init(&ep);
    gensc_vexn_endpoint_set_address(&ep, 0x0a000002);
    gensc_vexn_endpoint_set_port(&ep, 1);
    ASSERT_EQ(stubtest_connect_with_endpoint(h, &ep, nullptr), 0);
    vexn_fake::set_local_endpoint(t, 0x0a000001, 999);
    vexn_fake::set_connected(t, true);
    vexn_fake::inject(t, VEXN_EV_CONNECTED);
    vexn_fake::deliver(t, ipc_fake::init_frame("stubtest"));
    gensc_ct_scalars n;
    gensc_ct_scalars_init(&n);
    ASSERT_EQ(stubtest_link_notify(h, &n), 0);
    EXPECT_TRUE(has_line_containing(kCli.msc,
                                    "label=\"stubtest_link_notify()\" type=\"NEXIEvent\" @msc_source "
                                    "pairing_id=\"a000001/"));
    // The INIT carried the local address.
    EXPECT_EQ(init_sent(t).node_address, 0x0a000001u);
    complete_all(t);
    stubtest_handle_destroy(h);
}

TEST_F(ClientSenders, SendersOfTheThreeKindsAndALongMessage) {
    vexn_handle_t *t = nullptr;
    stubtest_handle *h = connected_server_side(&t);
    // Refused for flow control: no entry left.
    gensc_ct_leaf q;
    gensc_ct_leaf_init(&q);
    vexn_fake::script("vexn_send", -3);
    EXPECT_EQ(stubtest_lookup_request(h, &q, 1), -3);
    EXPECT_TRUE(has_line(kCli.info, "stubtest_lookup_request(): vexn_send() returned flow control.\n"));
    EXPECT_EQ(pending_of(h), 0u);
    // A response: its request id and status, last clear.
    gensc_ct_all topo;
    gensc_ct_all_init(&topo);
    ASSERT_EQ(stubtest_topo_response(h, &topo, 2, -3, 17), 0);
    ipc_fake::header hdr = last_header(t);
    EXPECT_EQ(hdr.function_id, kTopoResponse);
    EXPECT_EQ(hdr.request_id, 17u);
    EXPECT_FALSE(hdr.last);
    EXPECT_EQ(hdr.status, -3);
    // A notify: no request id, no entry.
    gensc_ct_scalars n;
    gensc_ct_scalars_init(&n);
    ASSERT_EQ(stubtest_link_notify(h, &n), 0);
    EXPECT_EQ(last_header(t).function_id, kLinkNotify);
    EXPECT_FALSE(last_header(t).has_request_id);
    EXPECT_EQ(pending_of(h), 0u);
    // Longer than the first buffer: encoded again at its exact size, one frame.
    const std::string name(2000, 'n');
    gensc_ct_leaf_set_s(&q, name.c_str());
    ASSERT_EQ(stubtest_lookup_request(h, &q, 2), 0);
    const std::string f = sent(t).back();
    EXPECT_GT(f.size(), 1109u);
    EXPECT_EQ(vexn_fake::calls("vexn_send").back().a, static_cast<intptr_t>(f.size()));
    std::string payload;
    last_header(t, &payload);
    gensc_ct_leaf back;
    ASSERT_GE(gensc_ct_leaf_decode_ext(&back, payload.data(), payload.size(), gensc_std_alloc, nullptr, 0), 0);
    EXPECT_EQ(std::string(back.s), name);
    gensc_ct_leaf_free_ext(&back, gensc_std_release, nullptr, 0);
    // Not connected.
    vexn_fake::set_connected(t, false);
    EXPECT_EQ(stubtest_link_notify(h, &n), -1);
    EXPECT_TRUE(has_line(kCli.error, "NEXI ERROR:stubtest_link_notify(): not connected.\n"));
    complete_all(t);
    stubtest_handle_destroy(h);
}

}  // namespace
}  // namespace stubtest
