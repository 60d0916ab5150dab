// Senders of both sides, and the responses that come back to their
// pending entries.
#include <unistd.h>

#include "fsdb_stub_fixture.hpp"

namespace fsdb_test {
namespace {

using ipc_fake::fid;
using ipc_fake::frame;

// Fixture with one server and one client that is already handshaken, over the fake transport.
// Tests send through c_, read the frame and its header back from t_, and play the peer by
// delivering response frames that carry the request id just sent. TearDown destroys both handles,
// so a test destroys c_ itself just when that is what it examines.
class Senders : public StubTest {
protected:
    void SetUp() override
    {
        StubTest::SetUp();
        srv_ = make_server();
        c_ = connected_client(srv_, &t_);
        // Senders ask the transport whether it is connected and return -1 if it is not, as
        // NotConnectedOrWithoutTransportSendsNothing shows, so the fake has to say yes before a
        // test sends.
        vexn_fake::set_connected(t_, true);
        gensc_fsdb_topo_update_init(&topo_);
    }
    void TearDown() override
    {
        // Comes before the handles are destroyed, the same order the tests keep for the handles
        // they create themselves.
        complete_all(t_);
        // Two tests destroy c_ in their body without setting it to null, so the transport's
        // destroyed mark decides whether the client handle is still to be released.
        if (!vexn_fake::destroyed(t_)) {
            fsdb_client_handle_destroy(c_);
        }
        fsdb_server_handle_destroy(srv_);
        StubTest::TearDown();
    }
    // Sends a topology request and returns its request id.
    uint32_t topo_request(uint64_t cookie)
    {
        // EXPECT, not ASSERT: gtest's ASSERT macros return without a value and cannot be used
        // here. Were the send to fail, the id returned would belong to whatever frame went out
        // before.
        EXPECT_EQ(fsdb_topo_update_request(c_, &topo_, cookie), 0);
        return last_header(t_).request_id;
    }

    fsdb_server_handle *srv_ = nullptr;
    fsdb_client_handle *c_ = nullptr;
    vexn_handle_t *t_ = nullptr;
    // An empty message, initialised in SetUp and reused by the tests that care about the sending
    // and not about the contents.
    gensc_fsdb_topo_update topo_;
};

// Follows one pending entry from send to release. The request id in the header names the entry,
// and a response finds the cookie through it: the first response is not the last and leaves the
// entry, the second is the last and removes it, the third finds nothing and leaves a trace line.
TEST_F(Senders, RequestCarriesItsEntryIdAndItsResponsesFindTheCookie)
{
    // The cookie fills all 64 bits, so losing its upper half on the way through the pending table
    // would show in the comparisons below.
    const uint32_t id = topo_request(0xfeedf00d12345678ull);
    ipc_fake::header h = last_header(t_);
    EXPECT_EQ(h.function_id, 3u);
    EXPECT_TRUE(h.has_unique_id);
    EXPECT_FALSE(h.has_status);
    // The transport's tag for the frame equals the request id, which ties the transport's own
    // bookkeeping to the pending entry.
    EXPECT_EQ(vexn_fake::frames(t_).back().tag, id);
    EXPECT_EQ(pending_of(c_), 1u);
    // More responses may follow until one says it is the last.
    vexn_fake::deliver(t_, frame(response_header(2, id, false)));
    vexn_fake::deliver(t_, frame(response_header(2, id, true)));
    vexn_fake::deliver(t_, frame(response_header(2, id, true)));
    auto r = rec().of("topo_response");
    // Three responses were delivered but two callbacks ran, since the last one came after the
    // entry had been released.
    ASSERT_EQ(r.size(), 2u);
    EXPECT_FALSE(r[0].last);
    EXPECT_TRUE(r[1].last);
    EXPECT_EQ(r[0].cookie, 0xfeedf00d12345678ull);
    EXPECT_EQ(r[1].cookie, 0xfeedf00d12345678ull);
    EXPECT_TRUE(has_line("fsdb_nexi_server_info", "response dispatching failed entry for ID " + std::to_string(id) + "\n"));
    EXPECT_EQ(pending_of(c_), 0u);
}

// The payload bytes are there to prove that they are not looked at: with status -22 the callback
// runs without a message, the handle keeps the status as its error code, and no error event is
// raised as it would be for a payload that fails to decode.
TEST_F(Senders, NegativeResponseStatusSkipsThePayload)
{
    const uint32_t id = topo_request(5);
    vexn_fake::deliver(t_, frame(response_header(2, id, true, -22), "\xff\xff"));
    auto r = rec().of("topo_response");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_FALSE(r[0].had_msg);
    EXPECT_EQ(r[0].status, -22);
    EXPECT_EQ(fsdb_client_get_error_code(c_), -22);
    EXPECT_EQ(pending_of(c_), 0u);
    EXPECT_TRUE(rec().of("error").empty());
}

// Pending entries must not leak when the answer is unusable. The response callback is skipped, yet
// the entry goes because the header marked this response as the last; the error callback gets -8
// and the stub asks the transport to disconnect once.
TEST_F(Senders, UndecodableLastResponseStillReleasesItsEntry)
{
    const uint32_t id = topo_request(5);
    vexn_fake::deliver(t_, frame(response_header(2, id, true), std::string("\x0a\x7f", 2)));
    EXPECT_TRUE(rec().of("topo_response").empty());
    EXPECT_EQ(pending_of(c_), 0u);
    ASSERT_EQ(rec().of("error").size(), 1u);
    EXPECT_EQ(rec().of("error")[0].status, -8);
    EXPECT_TRUE(has_line("fsdb_nexi_server_error", "Invalid message payload for topo_update_response callback.\n"));
    EXPECT_EQ(vexn_fake::calls("vexn_disconnect").size(), 1u);
}

// A response is matched by its function id as well as by its request id. Function 5 has no
// callback here, so the message is traced as not configured and the entry stays, and the later
// function 2 response with the same id still delivers cookie 9.
TEST_F(Senders, ResponseOfAnotherKindLeavesTheEntryToItsOwnAnswer)
{
    const uint32_t id = topo_request(9);
    // A card-admin response naming the topology request's entry.
    vexn_fake::deliver(t_, frame(response_header(5, id, true)));
    EXPECT_TRUE(rec().of("card_admin_response").empty());
    EXPECT_TRUE(has_line("fsdb_nexi_server_error",
                         "NEXI configuration error for fsdb: callback for client function card_admin_response not "
                         "configured\n"));
    // Still one entry even though the stray response claimed to be the last.
    EXPECT_EQ(pending_of(c_), 1u);
    vexn_fake::deliver(t_, frame(response_header(2, id, true)));
    ASSERT_EQ(rec().of("topo_response").size(), 1u);
    EXPECT_EQ(rec().of("topo_response")[0].cookie, 9u);
}

// The two setters of the topology response callback fill the same place, so the one called later
// wins. The plain one was set when the fixture made its server.
TEST_F(Senders, LaterOfPlainAndForSetterIsCalled)
{
    fsdb_server_set_topo_update_response_callback_for_topo_update_request(
        srv_, [](fsdb_client_handle *, gensc_fsdb_topo_update_response_info *, bool, int, uint64_t) {
            rec().events.push_back(ev("for_form"));
        });
    vexn_handle_t *t = nullptr;
    // A new client is needed: the callback table is copied when a connection is accepted, so c_
    // keeps the callback that was set before.
    fsdb_client_handle *c = connected_client(srv_, &t);
    gensc_fsdb_topo_update topo;
    gensc_fsdb_topo_update_init(&topo);
    ASSERT_EQ(fsdb_topo_update_request(c, &topo, 1), 0);
    vexn_fake::deliver(t, frame(response_header(2, last_header(t).request_id, true)));
    EXPECT_EQ(rec().of("for_form").size(), 1u);
    EXPECT_TRUE(rec().of("topo_response").empty());
    complete_all(t);
    fsdb_client_handle_destroy(c);
}

// Maps the transport's send result to the sender's result. Zero is success, -2 becomes -1, and
// both -3 and 1 become -3 for flow control. A pending entry survives a successful send alone; for
// the other results the entry taken before the send has to be given back.
TEST_F(Senders, ResultsOfTheTransportAndThePendingTableAfterThem)
{
    struct {
        int send_rc;
        int result;
        const char *line;
        const char *buffer;
    } cases[] = {
        {0, 0, "fsdb_topo_update_request(): vexn_send() invoked succesfully.\n", "fsdb_nexi_server_info"},
        {-2, -1, "fsdb_topo_update_request(): vexn_send() returned error.\n", "fsdb_nexi_server_error"},
        {-3, -3, "fsdb_topo_update_request(): vexn_send() returned flow control.\n", "fsdb_nexi_server_info"},
        {1, -3, "fsdb_topo_update_request(): vexn_send() returned flow control.\n", "fsdb_nexi_server_info"},
    };
    for (auto &k : cases) {
        SCOPED_TRACE(k.send_rc);
        // Taken afresh for each case, because the entry of the accepted first case remains: the
        // count goes from 0 to 1 and then stays at 1 for the three refused sends.
        const uint32_t before = pending_of(c_);
        vexn_fake::script("vexn_send", k.send_rc);
        EXPECT_EQ(fsdb_topo_update_request(c_, &topo_, 1), k.result);
        EXPECT_EQ(pending_of(c_), before + (k.result == 0 ? 1 : 0));
        auto l = lines(k.buffer);
        const bool found = std::any_of(l.begin(), l.end(), [&](const std::string &s) {
            return s.find(k.line) != std::string::npos;
        });
        EXPECT_TRUE(found) << k.line;
    }
    // The transport holds exactly the accepted frame (plus the INIT).
    EXPECT_EQ(vexn_fake::unsent(t_), 2u);
}

TEST_F(Senders, NotConnectedOrWithoutTransportSendsNothing)
{
    vexn_fake::set_connected(t_, false);
    EXPECT_EQ(fsdb_topo_update_request(c_, &topo_, 1), -1);
    EXPECT_EQ(fsdb_client_registered(c_, nullptr, 1, 0, 1), -1);
    EXPECT_TRUE(has_line("fsdb_nexi_server_error", "NEXI ERROR:fsdb_topo_update_request(): not connected.\n"));
    EXPECT_EQ(pending_of(c_), 0u);
    // The not-connected line is the request's T+2.
    for (auto &r : ktrail_test_records("fsdb_nexi_server_error", KTRAIL_READ_RAW)) {
        // If no record had this text the loop would check nothing; the has_line call above has
        // already shown that the line was written.
        if (r.text == "NEXI ERROR:fsdb_topo_update_request(): not connected.\n") {
            EXPECT_EQ(r.tp_id, 178u);
        }
    }
    // A destroyed handle has no transport: only T+0, no lock.
    complete_all(t_);
    // The handle's record is freed on a later loop turn, so c_ may still be passed to a sender
    // below as long as the loop has not run.
    fsdb_client_handle_destroy(c_);
    const size_t info = lines("fsdb_nexi_server_info").size();
    EXPECT_EQ(fsdb_reach_mask_update_rsp_notify(c_, nullptr), -1);
    // An unchanged line count shows that the call gave up before writing to the info buffer.
    EXPECT_EQ(lines("fsdb_nexi_server_info").size(), info);
    auto l = lines("fsdb_nexi_server_error");
    EXPECT_TRUE(std::any_of(l.begin(), l.end(), [](const std::string &s) {
        // The line contains the handle's address, which differs from run to run, so the fixed
        // start and the fixed rest are matched separately.
        return s.rfind("NEXI (0x", 0) == 0 &&
               s.find(") ERROR:fsdb_reach_mask_update_rsp_notify(): invoked with NULL vexn handler.\n") !=
                   std::string::npos;
    }));
}

TEST_F(Senders, LargeMessageIsEncodedAgainIntoABufferOfItsExactSize)
{
    // More elements than the first buffer counts on, each at its largest.
    std::vector<gensc_fsdb_asic_identity> ids(80);
    // Every number is at its 32-bit maximum, so that no element is encoded in a shorter form.
    for (auto &a : ids) {
        gensc_fsdb_asic_identity_init(&a);
        gensc_fsdb_asic_identity_set_rack_type(&a, 0xffffffffu);
        gensc_fsdb_asic_identity_set_rack_num(&a, 0xffffffffu);
        gensc_fsdb_asic_identity_set_slot_num(&a, 0xffffffffu);
        gensc_fsdb_asic_identity_set_asic_instance(&a, 0xffffffffu);
        gensc_fsdb_asic_identity_set_asic_type(&a, 0xffffffffu);
    }
    gensc_fsdb_get_reach_mask m;
    gensc_fsdb_get_reach_mask_init(&m);
    // The message borrows the vector's storage, so the array pointer, the count and the presence
    // mark are set by hand and ids must outlive the send. The message itself is not freed.
    m.asic_id = ids.data();
    m.asic_id_count = 80;
    m.has.asic_id = 1;
    // Remembered so that the lines added by this request can be found at index msc and msc + 1.
    const size_t msc = lines("fsdb_nexi_server_msc").size();
    ASSERT_EQ(fsdb_get_reach_mask_request(c_, &m, 3), 0);
    auto f = vexn_fake::frames(t_);
    ASSERT_EQ(f.size(), 2u);  // INIT and this one frame
    EXPECT_GT(f.back().bytes.size(), 1980u);
    ipc_fake::header h;
    std::string payload;
    ASSERT_TRUE(ipc_fake::parse_frame(f.back().bytes, &h, &payload));
    gensc_fsdb_get_reach_mask back;
    // Decoding allocates the array through gensc_std_alloc, hence the matching release with
    // gensc_std_release below, unlike m, whose array belongs to ids.
    ASSERT_GE(gensc_fsdb_get_reach_mask_decode_ext(&back, payload.data(), payload.size(), gensc_std_alloc, nullptr, 0), 0);
    EXPECT_EQ(back.asic_id_count, 80u);
    gensc_fsdb_get_reach_mask_free_ext(&back, gensc_std_release, nullptr, 0);
    // One message-sequence line per attempt, the same pairing both times.
    auto l = lines("fsdb_nexi_server_msc");
    ASSERT_EQ(l.size(), msc + 2);
    EXPECT_EQ(l[msc], l[msc + 1]);
    EXPECT_NE(l[msc].find("label=\"fsdb_get_reach_mask_request()\""), std::string::npos);
}

// A response takes its request id from the caller and adds no pending entry, while a notify has no
// request id and is sent with tag 0.
TEST_F(Senders, ResponseAndNotifyHeaders)
{
    gensc_fsdb_client_registration_resp r;
    gensc_fsdb_client_registration_resp_init(&r);
    // The argument for last is not a plain truth value: 2 gives false although it is nonzero, and
    // 3 gives true.
    for (int last : {2, 3}) {
        ASSERT_EQ(fsdb_client_registered(c_, &r, last, -4, 77), 0);
        ipc_fake::header h = last_header(t_);
        EXPECT_EQ(h.function_id, 1u);
        EXPECT_EQ(h.request_id, 77u);
        EXPECT_EQ(h.status, -4);
        EXPECT_TRUE(h.has_last);
        EXPECT_EQ(h.last, last == 3);
        EXPECT_EQ(vexn_fake::frames(t_).back().tag, 77u);
    }
    gensc_fsdb_reach_mask_update_response_to_driver n;
    gensc_fsdb_reach_mask_update_response_to_driver_init(&n);
    ASSERT_EQ(fsdb_reach_mask_update_rsp_notify(c_, &n), 0);
    ipc_fake::header h = last_header(t_);
    EXPECT_EQ(h.function_id, 11u);
    EXPECT_FALSE(h.has_request_id);
    EXPECT_EQ(vexn_fake::frames(t_).back().tag, 0u);
    EXPECT_EQ(pending_of(c_), 0u);
}

// Two failures after the pending entry is taken: no memory for the buffer, and no message to
// encode. Both must return -1, hand nothing to the transport and leave the pending table empty.
TEST_F(Senders, FailuresInsideTheSenderReleaseWhatItTook)
{
    // The entry is taken, then the buffer cannot be had.
    stubeng::testing::fail_allocation_after(0);
    EXPECT_EQ(fsdb_topo_update_request(c_, &topo_, 1), -1);
    // Switched off before the checks, which allocate strings and lists of their own.
    stubeng::testing::fail_allocation_after(-1);
    EXPECT_TRUE(has_line("fsdb_nexi_server_error", "NEXI ERROR:fsdb_topo_update_request(): out of memory.\n"));
    EXPECT_EQ(pending_of(c_), 0u);
    // Nothing to encode.
    EXPECT_EQ(fsdb_topo_update_request(c_, nullptr, 1), -1);
    EXPECT_TRUE(has_line("fsdb_nexi_server_error",
                         "NEXI ERROR:fsdb_topo_update_request(): invalid header or payload length.\n"));
    EXPECT_EQ(pending_of(c_), 0u);
    EXPECT_EQ(vexn_fake::unsent(t_), 1u);  // the INIT only
}

// The callback destroys the handle that the stub is still dispatching for. After the callback the
// stub may no longer use the transport, which the empty misuse list confirms.
TEST_F(Senders, ApplicationMayDestroyTheClientInsideAResponseCallback)
{
    const uint32_t id = topo_request(1);
    rec().then = [](void *h) { fsdb_client_handle_destroy(static_cast<fsdb_client_handle *>(h)); };
    vexn_fake::deliver(t_, frame(response_header(2, id, true)));
    // Reset at once so that no later event runs the destroying hook again.
    rec().then = nullptr;
    ASSERT_EQ(rec().of("topo_response").size(), 1u);
    EXPECT_TRUE(vexn_fake::destroyed(t_));
    EXPECT_TRUE(vexn_fake::misuse().empty());
}

// Tests of the driver's side, which work on an fsdb_handle. No handle is shared, so each test
// makes its own and destroys it after completing its sends.
class ClientSenders : public StubTest {};

// Covers a registration in both directions: the trace line written on sending, then the response
// that brings the cookie back to the application.
TEST_F(ClientSenders, PairingNamesTheLocalAddressAndRegistrationRoundTrips)
{
    vexn_handle_t *t = nullptr;
    fsdb_handle *h = connected_server_side(&t);
    gensc_fsdb_client_info info;
    gensc_fsdb_client_info_init(&info);
    gensc_fsdb_client_info_set_drvr_name(&info, "kolvane");
    ASSERT_EQ(fsdb_client_register(h, &info, 0xabcull), 0);
    std::string payload;
    ipc_fake::header hdr = last_header(t, &payload);
    EXPECT_EQ(hdr.function_id, 1u);
    auto msc = lines("fsdb_nexi_msc");
    const std::string prefix = "@msc_event entity_id=\"$n/$p/$T\" time=\"$S\" label=\"fsdb_client_register()\" "
                               "type=\"NEXIEvent\" @msc_source pairing_id=\"$n/" +
                               std::to_string(getpid()) + "/" + std::to_string(hdr.unique_id) + "\"\n";
    EXPECT_NE(std::find(msc.begin(), msc.end(), prefix), msc.end());
    // The answer reaches the registered callback with the cookie.
    gensc_fsdb_client_registration_resp r;
    gensc_fsdb_client_registration_resp_init(&r);
    gensc_fsdb_client_registration_resp_set_fabric_mode(&r, 2);
    // Encoding with no buffer and size 0 gives the length needed; the second call writes into a
    // string of just that length.
    std::string body(gensc_fsdb_client_registration_resp_encode_ext(&r, nullptr, 0, nullptr, nullptr, 0), '\0');
    gensc_fsdb_client_registration_resp_encode_ext(&r, body.data(), body.size(), nullptr, nullptr, 0);
    vexn_fake::deliver(t, frame(response_header(1, hdr.request_id, true), body));
    auto reg = rec().of("registered");
    ASSERT_EQ(reg.size(), 1u);
    EXPECT_EQ(reg[0].cookie, 0xabcull);
    EXPECT_EQ(reg[0].text, "2");
    complete_all(t);
    fsdb_handle_destroy(h);
}

// Goes through the connection by hand, because the local address has to be chosen: an address that
// is not written as $n appears in the pairing id as hex.
TEST_F(ClientSenders, PairingOfAnotherAddressIsItsHexValue)
{
    fsdb_handle *h = make_client();
    vexn_handle_t *t = fsdb_get_transport(h);
    gensc_vexn_endpoint ep;
    gensc_vexn_endpoint_init(&ep);
    gensc_vexn_endpoint_set_address(&ep, 0x0a000002);
    gensc_vexn_endpoint_set_port(&ep, 1);
    ASSERT_EQ(fsdb_connect_with_endpoint(h, &ep, nullptr), 0);
    // Set before the connected event, so that it is in place when the INIT, checked at the end, is
    // built.
    vexn_fake::set_local_endpoint(t, 0x0a000001, 999);
    vexn_fake::set_connected(t, true);
    vexn_fake::inject(t, VEXN_EV_CONNECTED);
    vexn_fake::deliver(t, ipc_fake::init_frame("fsdb"));
    gensc_fsdb_plane_stats_notify n;
    gensc_fsdb_plane_stats_notify_init(&n);
    ASSERT_EQ(fsdb_plane_stats_notify(h, &n), 0);
    auto msc = lines("fsdb_nexi_msc");
    EXPECT_TRUE(std::any_of(msc.begin(), msc.end(), [](const std::string &l) {
        return l.find("label=\"fsdb_plane_stats_notify()\"") != std::string::npos &&
               l.find("pairing_id=\"a000001/") != std::string::npos;
    }));
    // The INIT carried the local address.
    ipc_fake::header init;
    ASSERT_TRUE(ipc_fake::parse_frame(vexn_fake::frames(t).front().bytes, &init, nullptr));
    EXPECT_EQ(init.node_address, 0x0a000001u);
    complete_all(t);
    fsdb_handle_destroy(h);
}

}  // namespace
}  // namespace fsdb_test
