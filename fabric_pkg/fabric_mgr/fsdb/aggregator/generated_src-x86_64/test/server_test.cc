// libhaldrim on the fake transport: the server handle and its publication,
// accepting and the INIT handshake, the receive path in the client-to-server
// id space, and the senders.
#include <unistd.h>

#include "fsdbagg_stub_fixture.hpp"
#include "fsdbagg_test_messages.hpp"

namespace fsdbagg_test {
namespace {

using ipc_fake::fid;
using ipc_fake::frame;

// These four names pick the trace buffer a check reads: lines(name) returns its lines and
// has_line(name, text) looks for one. A text searched for in the wrong buffer is not found, so the
// choice of buffer is part of what the tests verify.
constexpr const char *kInfo = "fsdbagg_nexi_server_info";
constexpr const char *kError = "fsdbagg_nexi_server_error";
constexpr const char *kConn = "fsdbagg_nexi_server_conn";
constexpr const char *kMsc = "fsdbagg_nexi_server_msc";

// Holds one server handle and the transports of the clients connected to it through client().
// Tests that call accept_client() directly add the transport to conns_ themselves, unless they
// expect the library to destroy it before the test ends.
class FsdbaggServer : public StubTest {
protected:
    void SetUp() override
    {
        StubTest::SetUp();
        srv_ = make_server();
    }
    // Releases in the order clients, server, base fixture. A client whose transport is already
    // gone is skipped, because a test or the library has ended it and handle_of() is not to be
    // asked about it. Outstanding sends are completed first so that the client is destroyed with
    // none in flight.
    void TearDown() override
    {
        for (vexn_handle_t *t : conns_) {
            if (!vexn_fake::destroyed(t)) {
                complete_all(t);
                fsdbagg_client_handle_destroy(handle_of(t));
            }
        }
        // A test that destroys the server itself must set srv_ to null, as
        // ApplicationMayDestroyItsClientInsideACallback does, or it would be destroyed again here.
        if (srv_ != nullptr) {
            fsdbagg_server_handle_destroy(srv_);
        }
        StubTest::TearDown();
    }
    // Connects a client to srv_ and registers its transport for TearDown. The transport comes back
    // through t, which must not be null because it is dereferenced here; the return value is the
    // library's handle for the same connection.
    fsdbagg_client_handle *client(vexn_handle_t **t)
    {
        fsdbagg_client_handle *c = connected_client(srv_, t);
        conns_.push_back(*t);
        return c;
    }
    // Sends the request that `response` answers and returns its request id.
    uint32_t pending_request(fsdbagg_client_handle *c, vexn_handle_t *t, const char *response, uint64_t cookie)
    {
        const row &req = s2c(c2s(response).partner);
        EXPECT_EQ(req.send(c, cookie, 0, 0), 0);
        return last_header(t).request_id;
    }

    fsdbagg_server_handle *srv_ = nullptr;
    // Transports rather than client handles, because vexn_fake::destroyed() can be asked about a
    // transport after its client handle has been given up.
    std::vector<vexn_handle_t *> conns_;
};

// What the aggregator publishes: its address without a port, type 2 and
// its three attributes.
struct description {
    gensc_ds_service_description d;
    gensc_ds_service_attribute attrs[3];
    description()
    {
        memset(&d, 0, sizeof d);
        memset(attrs, 0, sizeof attrs);
        // 0x7f000003 is 127.0.0.3. No port is set, which is why the endpoint size worked out in
        // the activation failure test leaves the port field out.
        gensc_vexn_endpoint_set_address(&d.endpoint, 0x7f000003);
        d.has.endpoint = 1;
        d.service_type = 2;
        d.has.service_type = 1;
        // Pairs of key and integer value; the first one, 10 with 0xf0, is what the publication
        // test looks for in the directory.
        const int keys[3][2] = {{10, 0xf0}, {1, 1}, {2, 1}};
        for (int i = 0; i < 3; i++) {
            attrs[i].key = keys[i][0];
            attrs[i].int_value = keys[i][1];
            // The has bits mark the optional fields as present, so setting a value without its bit
            // would leave the field absent from the message.
            attrs[i].has.key = attrs[i].has.int_value = 1;
        }
        d.attributes = attrs;
        d.attributes_count = 3;
        d.has.attributes = 1;
    }
};

// Works on a second server of its own, s, which starts out not activated and is taken through
// activation, publication and deactivation. The fixture does not know s, so the test has to
// destroy it at the end.
TEST_F(FsdbaggServer, ActivationBindsOpensTheTraceBuffersAndPublishesOnEveryDirectoryConnect)
{
    description desc;
    fsdbagg_server_handle *s = nullptr;
    ASSERT_EQ(fsdbagg_server_handle_create(&s, loop_), 0);
    vexn_handle_t *listener = fsdbagg_server_get_transport(s);
    EXPECT_EQ(vexn_fake::name_of(listener), "fsdbagg_server");
    EXPECT_STREQ(fsdbagg_server_get_server_version(s), "0.0.1");
    EXPECT_EQ(fsdbagg_server_get_error_code(s), 0);
    ASSERT_EQ(fsdbagg_server_activate(s, &desc.d), 0);
    EXPECT_EQ(vexn_fake::option_of(listener, 3), 1u);
    EXPECT_EQ(vexn_fake::option_of(listener, 4), 4u);
    EXPECT_TRUE(has_line(kConn, "activating service fsdbagg\n"));
    EXPECT_TRUE(has_line(kConn, "service fsdbagg bound succesfully.\n"));
    EXPECT_TRUE(has_line(kConn, "connecting to DS for publishing service fsdbagg\n"));
    EXPECT_NE(fsdbagg_server_get_ktrail_handle(s), nullptr);
    EXPECT_NE(fsdbagg_server_get_ktrail_info_handle(s), nullptr);
    EXPECT_TRUE(has_line_starting(kMsc, "  @msc_entity id=\"$n/$p\" display_name=\""));
    // Exactly one directory handle exists at this point, so it belongs to s and the fixture's
    // server has none. The handle is kept in ds so that it can still be asked about after
    // deactivation.
    auto ds = ipc_fake::ds::handles();
    ASSERT_EQ(ds.size(), 1u);
    // The connect callback is fired twice with status 0, as after a lost and restored directory
    // connection. Each connect must publish, which gives the two publications counted below.
    for (int connect = 0; connect < 2; connect++) {
        ipc_fake::ds::fire_connect(ds[0], 0);
    }
    EXPECT_TRUE(has_line(kInfo, "fsdbagg_activate_brisel_ds_connect_cb called, status=0\n"));
    EXPECT_TRUE(has_line(kConn, "published service fsdbagg with DS.\n"));
    auto p = ipc_fake::ds::publications(ds[0]);
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].service_name, "fsdbagg");
    EXPECT_EQ(p[0].service_type, 2);
    ASSERT_EQ(p[0].attributes.size(), 3u);
    EXPECT_EQ(p[0].attributes[0].key, 10);
    EXPECT_EQ(p[0].attributes[0].int_value, 0xf0);
    // No service instance was set on s, so the publication carries none.
    EXPECT_FALSE(p[0].has_instance);
    // A second activation publishes again at once with the same directory handle.
    ASSERT_EQ(fsdbagg_server_activate(s, &desc.d), 0);
    // Two publications came from the connects and the third from the second activation, without
    // another connect being fired.
    EXPECT_EQ(ipc_fake::ds::publications(ds[0]).size(), 3u);
    EXPECT_TRUE(has_line(kConn, "publishing service fsdbagg with DS\n"));
    EXPECT_EQ(fsdbagg_server_deactivate(s), 0);
    EXPECT_TRUE(has_line(kInfo, "deactivating service  fsdbagg\n"));
    EXPECT_TRUE(ipc_fake::ds::destroyed(ds[0]));
    fsdbagg_server_handle_destroy(s);
}

// Each case lets activation get one stage further before it fails: the argument check, the bind,
// the encoding of the endpoint, the directory handle. The same server is used throughout, so a
// failure must leave it fit for the next attempt.
TEST_F(FsdbaggServer, ActivationFailuresAreTracedWithTheServicesName)
{
    description desc;
    // The size is taken from an encoding with port 0, less the 2 bytes of the port field, since
    // the published address has no port. The paddings below are computed from it to reach an exact
    // total length.
    const size_t plain = ipc_fake::encode_endpoint(0x7f000003, 0).size() - 2;  // without the port field
    struct {
        const char *line;
        const char *buffer;
        // The lambdas capture nothing so that they convert to this plain function pointer, which
        // is why the size is handed in as an argument. A null pointer here stands for the case
        // that passes no description.
        void (*arrange)(size_t plain);
    } cases[] = {
        {"fsdbagg_activate(): invalid NULL argument\n", kError, nullptr},
        {"fsdbagg_activate() failed to bind \n", kError, [](size_t) { vexn_fake::script("vexn_bind", -1); }},
        {"endpoint bloat in fsdbagg_activate()\n", kInfo, [](size_t n) { ipc_fake::set_endpoint_padding(16 - n); }},
        {"fsdbagg_activate() failed to create brisel_ds handle\n", kError,
         [](size_t) { ipc_fake::ds::script("brisel_ds_handle_create", -1); }},
    };
    // A scripted failure has to be used up by its own case: the endpoint case can only report its
    // line if the bind before it succeeds again.
    for (auto &k : cases) {
        SCOPED_TRACE(k.line);
        if (k.arrange != nullptr) {
            k.arrange(plain);
        }
        EXPECT_EQ(fsdbagg_server_activate(srv_, k.arrange != nullptr ? &desc.d : nullptr), -1);
        // The padding is global to the fake and would otherwise make the directory handle case
        // fail earlier, in the endpoint encoding.
        ipc_fake::set_endpoint_padding(0);
        EXPECT_TRUE(has_line(k.buffer, k.line));
        // The trace handle is still null after each failure, so a failed activation leaves no
        // trace buffer open on the server.
        EXPECT_EQ(fsdbagg_server_get_ktrail_handle(srv_), nullptr);
    }
    EXPECT_TRUE(has_line(kError, "fsdbagg_bind() failed in vexn_bind()\n"));
    // An encoding of exactly 15 bytes still fits.
    ipc_fake::set_endpoint_padding(15 - plain);
    // Succeeds on the server that has just failed four times, which shows that none of the
    // failures is remembered.
    EXPECT_EQ(fsdbagg_server_activate(srv_, &desc.d), 0);
    ipc_fake::set_endpoint_padding(0);
}

// The handshake has two halves. On accept the server sends its own INIT at once, and the connect
// callback waits until the client's INIT has arrived and filled in the process id, address and
// program name.
TEST_F(FsdbaggServer, AcceptSendsInitAndTheApplicationHearsOfTheClientOnlyAfterItsInit)
{
    // accept_client() stops before the client's INIT, unlike client(), so the state between the
    // two can be examined.
    vexn_handle_t *t = accept_client(srv_);
    conns_.push_back(t);
    ipc_fake::header init;
    ASSERT_TRUE(ipc_fake::parse_frame(sent(t).at(0), &init, nullptr));
    EXPECT_EQ(init.function_id, 0x8000u);
    EXPECT_EQ(init.service_name, "fsdbagg");
    EXPECT_EQ(init.version, "0.0.1");
    EXPECT_TRUE(has_line(kConn, "async transport connection to service fsdbagg from client completed.\n"));
    EXPECT_TRUE(has_line_starting(kConn, "Sending INIT message to client (client_hdl=0x"));
    EXPECT_TRUE(has_line_containing(kConn, ") for service fsdbagg.\n"));
    EXPECT_TRUE(has_line_containing(kMsc, "label=\"<fsdbagg_init>\" type=\"NEXIEvent\" @msc_source pairing_id=\""));
    // The server's INIT is out, but no callback has been made yet, and the identity fields below
    // are still 0 and null.
    EXPECT_TRUE(rec().events.empty());
    fsdbagg_client_handle *c = handle_of(t);
    EXPECT_EQ(fsdbagg_client_get_pid(c), 0u);
    EXPECT_EQ(fsdbagg_client_get_client_argv0(c), nullptr);
    vexn_fake::deliver(t, ipc_fake::init_frame("fsdbagg", 0x0a000007, 515, "0.0.1", "vennor-host"));
    ASSERT_EQ(rec().of("connect").size(), 1u);
    EXPECT_EQ(rec().of("connect")[0].server, srv_);
    EXPECT_EQ(fsdbagg_client_get_pid(c), 515u);
    EXPECT_EQ(fsdbagg_client_get_remote_ip(c), 0x0a000007u);
    EXPECT_STREQ(fsdbagg_client_get_client_argv0(c), "vennor-host");
    EXPECT_TRUE(has_line_containing(
        kConn, "to service fsdbagg. NEXI connection completed. Client is vennor-host (PID=515)\n"));
    // The pairing is the sender's address in hex without leading zeros, its process id and a
    // unique id: 0x0a000007 gives a000007 and the process is 515. Both ends trace the same string,
    // one as source and one as sink, so the chart can join them.
    EXPECT_TRUE(has_line_containing(kMsc, "@msc_sink pairing_id=\"a000007/515/99\"\n"));
    // Another INIT on the established connection: its data replaced, connect again.
    vexn_fake::deliver(t, ipc_fake::init_frame("fsdbagg", 0x0a000007, 516, "0.0.2", "vennor-again"));
    ASSERT_EQ(rec().of("connect").size(), 2u);
    EXPECT_STREQ(fsdbagg_client_get_client_argv0(c), "vennor-again");
    EXPECT_STREQ(fsdbagg_client_get_client_version(c), "0.0.2");
    // Clearing the record makes the later count of 1 refer to the failed accept alone.
    rec().events.clear();
    // An accept the transport reports failed: connect with no client handle.
    vexn_fake::accept(fsdbagg_server_get_transport(srv_), 1);
    ASSERT_EQ(rec().of("connect").size(), 1u);
    EXPECT_EQ(rec().of("connect")[0].h, nullptr);
    EXPECT_EQ(rec().of("connect")[0].status, -1);
    // No memory for its handle: the connection is closed rather than left unserved.
    stubeng::testing::fail_allocation_after(0);
    vexn_handle_t *lost = accept_client(srv_);
    stubeng::testing::fail_allocation_after(-1);
    EXPECT_TRUE(has_line(kError, "unable to allocate client handle for client connection \n"));
    EXPECT_TRUE(vexn_fake::destroyed(lost));
    // Still the one event of the failed accept: the client lost for want of memory is reported in
    // the error buffer, not through the connect callback.
    EXPECT_EQ(rec().of("connect").size(), 1u);
}

// Before the handshake is complete the application does not know the client, so ending such a
// connection makes neither an error nor a disconnect callback. The trace buffers hold the only
// sign of it.
TEST_F(FsdbaggServer, ClientsThatMisbehaveBeforeTheirInitGoWithoutAWord)
{
    // Another service's INIT leaves the handle waiting; what comes next ends it.
    struct {
        const char *service;  // "" = absent
        const char *option;   // expected_service, or null
        bool accepted;
    } inits[] = {{"fsdb", nullptr, false}, {"", nullptr, false}, {"aggx", "aggx", true}, {"fsdbagg", "aggx", false}};
    for (auto &k : inits) {
        SCOPED_TRACE(k.service);
        rec().events.clear();
        vexn_handle_t *t = accept_client(srv_);
        conns_.push_back(t);
        if (k.option != nullptr) {
            // The option has to be set between the accept and the client's INIT, because the name
            // is checked when the INIT arrives. The string is passed as an integer holding its
            // address.
            ASSERT_EQ(fsdbagg_client_set_option(handle_of(t), 4, reinterpret_cast<uintptr_t>(k.option)), 0);
        }
        vexn_fake::deliver(t, ipc_fake::init_frame(k.service));
        EXPECT_EQ(rec().of("connect").size(), k.accepted ? 1u : 0u);
        if (k.accepted) {
            continue;
        }
        // The three names in the line are the option, the built-in name and the name the peer
        // sent; an absent one is printed as (null).
        EXPECT_TRUE(has_line(kError, std::string("NEXI handshake failed in server-name checking (client-string, "
                                                 "client-string-static, server-string) = (") +
                                         (k.option ? k.option : "(null)") + ", fsdbagg, " +
                                         (*k.service ? k.service : "(null)") + ")\n"));
        // A refused name alone does not end the connection. The handle stays unestablished, and
        // the ordinary request delivered next is what destroys it.
        EXPECT_FALSE(vexn_fake::destroyed(t));
        vexn_fake::deliver(t, frame(request_header(1, 3)));
        EXPECT_TRUE(vexn_fake::destroyed(t));
        EXPECT_TRUE(rec().events.empty());
    }
    // A message, an undecodable header, a disconnect before any INIT.
    for (int how = 0; how < 3; how++) {
        vexn_handle_t *t = accept_client(srv_);
        if (how == 0) vexn_fake::deliver(t, frame(fid(17)));
        // The length is given explicitly because the bytes contain zeros. The first four say that
        // the header is 2 bytes long, and those 2 bytes are there but do not decode.
        if (how == 1) vexn_fake::deliver(t, std::string("\0\0\0\2\xff\xff", 6));
        if (how == 2) vexn_fake::inject(t, VEXN_EV_DISCONNECTED, 1);
        EXPECT_TRUE(vexn_fake::destroyed(t)) << how;
    }
    // The function name is traced before the state of the connection is checked, so the line
    // appears although no callback follows.
    EXPECT_TRUE(has_line(kInfo, "dispatched remote invocation of function fsdbagg_asic_pla_notify\n"));
    EXPECT_EQ(rec().events.size(), 0u);
    EXPECT_TRUE(vexn_fake::misuse().empty());
}

// Function ids are numbered separately for each direction, so one number can mean different
// messages on the two sides. These frames arrive at the server and must be looked up in the
// client-to-server table.
TEST_F(FsdbaggServer, IdsAreReadInTheClientToServerSpace)
{
    vexn_handle_t *t = nullptr;
    fsdbagg_client_handle *c = client(&t);
    // 30 is the answer to set_plane_admin_request here, not a fabid request.
    const uint32_t id = pending_request(c, t, "set_plane_admin_response", 41);
    vexn_fake::deliver(t, frame(response_header(30, id, true)));
    ASSERT_EQ(rec().of("set_plane_admin_response").size(), 1u);
    EXPECT_EQ(rec().of("set_plane_admin_response")[0].cookie, 41u);
    // One payload type, three messages: each id reaches its own callback.
    vexn_fake::deliver(t, frame(request_header(24, 5)));
    const uint32_t topo = pending_request(c, t, "topo_update_response", 1);
    vexn_fake::deliver(t, frame(response_header(4, topo, true)));
    const uint32_t full = pending_request(c, t, "topo_response", 2);
    vexn_fake::deliver(t, frame(response_header(5, full, true)));
    EXPECT_EQ(rec().of("client_topo_update_request").size(), 1u);
    EXPECT_EQ(rec().of("topo_update_response").size(), 1u);
    EXPECT_EQ(rec().of("topo_response").size(), 1u);
    EXPECT_EQ(rec().of("topo_response")[0].cookie, 2u);
    // A request with a negative status: no message, its request id, the status kept.
    vexn_fake::deliver(t, frame(request_header(24, 9, -4), "\xff"));
    ASSERT_EQ(rec().of("client_topo_update_request").size(), 2u);
    EXPECT_FALSE(rec().of("client_topo_update_request")[1].had_msg);
    EXPECT_EQ(rec().of("client_topo_update_request")[1].request_id, 9u);
    EXPECT_EQ(fsdbagg_client_get_error_code(c), -4);
    // Ids outside the catalogue, 0x8000 aside, are dropped without a word.
    const size_t events = rec().events.size();
    // Both buffers are counted beforehand, so that even the info line about a dispatched function
    // would be noticed for an unknown id.
    const size_t errors = lines(kError).size(), infos = lines(kInfo).size();
    // 44 is a good example of the separate numbering: it is the router state notify when the
    // server sends it, and unknown when it arrives here.
    for (uint32_t unknown : {0u, 43u, 44u, 46u, 47u, 0x4000u, 0x7fffu, 0x8001u}) {
        vexn_fake::deliver(t, frame(request_header(unknown, 1), "\x08\x01"));
    }
    EXPECT_EQ(rec().events.size(), events);
    EXPECT_EQ(lines(kError).size(), errors);
    EXPECT_EQ(lines(kInfo).size(), infos);
    EXPECT_FALSE(vexn_fake::destroyed(t));
}

// A response is matched by its request id, and the entry found supplies the cookie. The entry is
// removed only by a response marked last that also fits the kind of request.
TEST_F(FsdbaggServer, ResponsesFindTheirRequestThroughThePendingTable)
{
    vexn_handle_t *t = nullptr;
    fsdbagg_client_handle *c = client(&t);
    // Three answers, the third the last: the cookie each time, the entry gone after it.
    const uint32_t id = pending_request(c, t, "get_reach_mask_response", 0xabcdef0123ull);
    for (bool last : {false, false, true}) {
        vexn_fake::deliver(t, frame(response_header(12, id, last)));
        EXPECT_EQ(pending_of(c), last ? 0u : 1u);
    }
    auto r = rec().of("get_reach_mask_response");
    ASSERT_EQ(r.size(), 3u);
    for (auto &e : r) EXPECT_EQ(e.cookie, 0xabcdef0123ull);
    EXPECT_TRUE(r[2].last);
    // Once more: no entry, an info line.
    vexn_fake::deliver(t, frame(response_header(12, id, true)));
    EXPECT_TRUE(has_line(kInfo, "response dispatching failed entry for ID " + std::to_string(id) + "\n"));
    EXPECT_EQ(rec().of("get_reach_mask_response").size(), 3u);
    // A negative status: no message, the status kept; a last one ends the entry.
    const uint32_t neg = pending_request(c, t, "asic_pla_response", 9);
    // The payload is not decodable, yet no decoding error results, because a negative status means
    // that no message is expected. The last flag still counts and removes the entry.
    vexn_fake::deliver(t, frame(response_header(13, neg, true, -5), "\xff\xff"));
    ASSERT_EQ(rec().of("asic_pla_response").size(), 1u);
    EXPECT_FALSE(rec().of("asic_pla_response")[0].had_msg);
    EXPECT_EQ(rec().of("asic_pla_response")[0].status, -5);
    EXPECT_EQ(fsdbagg_client_get_error_code(c), -5);
    EXPECT_EQ(pending_of(c), 0u);
    // An answer of another kind names the entry: not configured, the entry left to its own answer.
    const uint32_t other = pending_request(c, t, "card_admin_response", 3);
    vexn_fake::deliver(t, frame(response_header(6, other, true)));
    EXPECT_TRUE(has_line(kError, "NEXI configuration error for fsdbagg: callback for client function "
                                 "asic_admin_response not configured\n"));
    EXPECT_TRUE(rec().of("asic_admin_response").empty());
    EXPECT_EQ(pending_of(c), 1u);
    vexn_fake::deliver(t, frame(response_header(7, other, true)));
    ASSERT_EQ(rec().of("card_admin_response").size(), 1u);
    EXPECT_EQ(rec().of("card_admin_response")[0].cookie, 3u);
}

// The callback for the message is not made; the error callback gets -8 instead and the transport
// is disconnected. This differs from a negative status, where the payload is ignored and the
// connection goes on.
TEST_F(FsdbaggServer, PayloadsThatDoNotDecodeEndTheConnection)
{
    // A request, and a last response whose entry goes first.
    for (bool response : {false, true}) {
        SCOPED_TRACE(response);
        rec().events.clear();
        vexn_handle_t *t = nullptr;
        fsdbagg_client_handle *c = client(&t);
        // Calls accumulate over both rounds of the loop, so the count is taken first and compared
        // as a difference.
        const size_t disconnects = vexn_fake::calls("vexn_disconnect").size();
        if (response) {
            const uint32_t id = pending_request(c, t, "fabid_pla_info_response", 1);
            vexn_fake::deliver(t, frame(response_header(28, id, true), std::string("\x0a\x7f", 2)));
            // The entry is released before the payload is decoded, so a broken last response does
            // not leave its request pending.
            EXPECT_EQ(pending_of(c), 0u);
            EXPECT_TRUE(has_line(kError, "Invalid message payload for fabid_pla_info_response callback.\n"));
            EXPECT_TRUE(rec().of("fabid_pla_info_response").empty());
        } else {
            vexn_fake::deliver(t, frame(request_header(1, 2), std::string("\x0a\x7f", 2)));
            EXPECT_TRUE(has_line(kError, "Invalid message payload for fsdb_register callback.\n"));
            EXPECT_TRUE(rec().of("fsdb_register").empty());
        }
        ASSERT_EQ(rec().of("error").size(), 1u);
        EXPECT_EQ(rec().of("error")[0].status, -8);
        EXPECT_EQ(fsdbagg_client_get_error_code(c), -8);
        EXPECT_EQ(vexn_fake::calls("vexn_disconnect").size(), disconnects + 1);
    }
}

// Separates two kinds of bad frame. If the length prefix cannot be right, the frame is dropped and
// the connection continues; if the length is plausible but the header does not decode, the
// connection ends with error -7.
TEST_F(FsdbaggServer, FramesThatAreNotMessagesAreDroppedAndHeadersThatDoNotDecodeDisconnect)
{
    vexn_handle_t *t = nullptr;
    fsdbagg_client_handle *c = client(&t);
    rec().events.clear();
    const char *bad = "message has invalid header len (header_len = %d, msg_size=%d).\nMessage: ";
    struct {
        std::string bytes;
        // The prefix is four bytes, most significant first, read as a signed number. Two bytes are
        // too few for it, so 0 is reported; a length of 5 needs 9 bytes in all but 6 arrived;
        // 0x80000000 becomes INT32_MIN and must not pass as a small length.
        int header_len, size;
    } short_frames[] = {{std::string("\0\0", 2), 0, 2}, {std::string("\0\0\0\x05\x08\x01", 6), 5, 6},
                        {std::string("\x80\0\0\0\x08", 5), INT32_MIN, 5}};
    for (auto &k : short_frames) {
        vexn_fake::deliver(t, k.bytes);
        char want[128];
        snprintf(want, sizeof want, bad, k.header_len, k.size);
        EXPECT_TRUE(has_line(kError, want)) << want;
    }
    EXPECT_TRUE(rec().events.empty());
    EXPECT_TRUE(vexn_fake::calls("vexn_disconnect").empty());
    // The prefix of 3 agrees with the 7 bytes delivered, so this frame passes the length check and
    // fails in the decoder.
    vexn_fake::deliver(t, std::string("\0\0\0\3\x0f\xab\x01", 7));
    auto l = lines(kError);
    auto at = std::find(l.begin(), l.end(), "decode of NEXI message header failed (header_len = 3, cnt=-3).\nHeader: ");
    ASSERT_NE(at, l.end());
    // Four lines after the match are read below, so at least five must remain from it to the end.
    ASSERT_GE(l.end() - at, 5);
    // The header is dumped in separate trace writes, in hex padded to two places with a blank
    // after each byte, then a line end: 0f, ab and 01 become " f ", "ab " and " 1 ". Joining them
    // avoids depending on where the writes are divided.
    EXPECT_EQ(at[1] + at[2] + at[3] + at[4], " f ab  1 \n");
    ASSERT_EQ(rec().of("error").size(), 1u);
    EXPECT_EQ(rec().of("error")[0].status, -7);
    EXPECT_EQ(vexn_fake::calls("vexn_disconnect").size(), 1u);
    (void)c;
}

// One row for each transport event, run against a fresh client so that a disconnect in one row
// cannot influence the next. The rows tell apart what reaches the error callback, what disconnects
// and what is merely traced.
TEST_F(FsdbaggServer, TransportEventsOfAnEstablishedClient)
{
    struct {
        // receive_rc matters only to the receive-ready rows. There -1 is flow control and leaves
        // the connection up, while -2 disconnects, in both cases without an error callback.
        int event, error, receive_rc;
        int error_code;  // to the error callback, 0 = none
        bool disconnects;
        const char *line;  // in the error buffer, or null
        const char *callback;  // another callback made, or null
    } cases[] = {
        {VEXN_EV_SEND_DONE, 1, 0, -9, true, nullptr, nullptr},
        {VEXN_EV_MESSAGE, 1, 0, -10, true, nullptr, nullptr},
        {VEXN_EV_RECEIVE_READY, 0, -1, 0, false, "Unexpected VEXN FLOW-CONTROL while receiving\n", nullptr},
        {VEXN_EV_RECEIVE_READY, 0, -2, 0, true, "Unexpected VEXN ERROR while receiving\n", nullptr},
        {VEXN_EV_CONNECTED, 0, 0, 0, false, "server-side client handle for service fsdbagg got connection: unexpected!\n",
         nullptr},
        {VEXN_EV_CONNECTED, 1, 0, 0, false, nullptr, "connect"},
        {VEXN_EV_FLOW_RESUME, 0, 0, 0, false, nullptr, "flow"},
        {VEXN_EV_DISCONNECTED, 1, 0, 0, false, nullptr, "disconnect"},
        {3, 0, 0, 0, false, nullptr, nullptr},
    };
    for (auto &k : cases) {
        SCOPED_TRACE(std::to_string(k.event) + "/" + std::to_string(k.error));
        vexn_handle_t *t = nullptr;
        fsdbagg_client_handle *c = client(&t);
        rec().events.clear();
        const size_t disconnects = vexn_fake::calls("vexn_disconnect").size();
        if (k.event == VEXN_EV_RECEIVE_READY) {
            // The result is scripted before the delivery, because delivering the frame is what
            // makes the library call vexn_receive.
            vexn_fake::script("vexn_receive", k.receive_rc);
            vexn_fake::deliver(t, frame(fid(35)));
        } else if (k.event == VEXN_EV_SEND_DONE || k.event == VEXN_EV_MESSAGE) {
            // These two events carry a buffer of their own; it is allocated with malloc and the
            // test keeps no pointer with which to free it.
            vexn_fake::inject(t, k.event, k.error, malloc(8), 8);
        } else {
            vexn_fake::inject(t, k.event, k.error);
        }
        auto e = rec().of("error");
        ASSERT_EQ(e.size(), k.error_code != 0 ? 1u : 0u);
        if (!e.empty()) {
            EXPECT_EQ(e[0].status, k.error_code);
        }
        EXPECT_EQ(vexn_fake::calls("vexn_disconnect").size() - disconnects, k.disconnects ? 1u : 0u);
        if (k.line != nullptr) {
            EXPECT_TRUE(has_line(kError, k.line));
        }
        if (k.callback != nullptr) {
            ASSERT_EQ(rec().of(k.callback).size(), 1u);
            EXPECT_EQ(rec().of(k.callback)[0].h, c);
        }
        // Function 35 was in the frame whose receive failed, so seeing its callback would mean
        // that the library dispatched a message it had not received.
        EXPECT_TRUE(rec().of("ppu_start_notify").empty());
    }
}

TEST_F(FsdbaggServer, KeptMessagesAndTheSecondFlag)
{
    vexn_handle_t *t = nullptr;
    client(&t);
    // Two ASICs' entries: decoding allocates them.
    gensc_fsdb_plane_data data[2];
    for (auto &d : data) {
        gensc_fsdb_plane_data_init(&d);
        gensc_fsdb_plane_data_set_plane_id(&d, 4);
    }
    gensc_fsdb_plane_stats_notify n;
    gensc_fsdb_plane_stats_notify_init(&n);
    n.plane_data = data;
    n.plane_data_count = 2;
    n.has.plane_data = 1;
    // Encoding is done twice: with no buffer the function returns the size needed, and the second
    // call fills a string of exactly that size.
    std::string body(gensc_fsdb_plane_stats_notify_encode_ext(&n, nullptr, 0, nullptr, nullptr, 0), '\0');
    gensc_fsdb_plane_stats_notify_encode_ext(&n, body.data(), body.size(), nullptr, nullptr, 0);
    // Makes the recorder hold on to the message instead of leaving its release to the stub, so the
    // entries must outlive the callback.
    rec().keep = true;
    vexn_fake::deliver(t, frame(fid(18), body));
    ASSERT_EQ(rec().of("plane_stats_notify").size(), 1u);
    EXPECT_EQ(rec().of("plane_stats_notify")[0].second_flag, 1);
    EXPECT_EQ(rec().kept, 1u);  // its entries are released by the fixture, not the stub
}

// A client works with the callbacks that were set on the server when it was accepted. Changing one
// later affects neither the clients already connected nor what they have pending.
TEST_F(FsdbaggServer, CallbacksSetAfterAcceptReachOnlyLaterClients)
{
    vexn_handle_t *first = nullptr, *second = nullptr;
    client(&first);
    // The replacement records its event under another name, so the same function id, 40, shows
    // which callback a client holds.
    fsdbagg_server_set_drvr_version_notify_callback(srv_, [](fsdbagg_client_handle *c, gensc_fsdbagg_drvr_version_update *) {
        event e;
        e.what = "late";
        e.h = c;
        rec().events.push_back(e);
    });
    client(&second);
    vexn_fake::deliver(first, frame(fid(40)));
    vexn_fake::deliver(second, frame(fid(40)));
    EXPECT_EQ(rec().of("drvr_version_notify").size(), 1u);
    ASSERT_EQ(rec().of("late").size(), 1u);
    EXPECT_EQ(rec().of("late")[0].h, handle_of(second));
    // An empty slot is traced.
    fsdbagg_server_set_ppu_start_notify_callback(srv_, nullptr);
    vexn_handle_t *third = nullptr;
    client(&third);
    vexn_fake::deliver(third, frame(fid(35)));
    EXPECT_TRUE(has_line(kError, "NEXI configuration error for fsdbagg: callback for client function "
                                 "ppu_start_notify not configured\n"));
}

// Destroying a handle closes its transport at once but puts off freeing the memory until the event
// loop runs. That is what allows the dispatcher to return through a handle that its callback has
// just destroyed.
TEST_F(FsdbaggServer, ApplicationMayDestroyItsClientInsideACallback)
{
    vexn_handle_t *t = nullptr;
    fsdbagg_client_handle *c = client(&t);
    const uint32_t id = pending_request(c, t, "sync_done_response", 4);
    // Runs inside the response callback with the client's handle. It is reset after the delivery
    // so that no later callback destroys a handle as well.
    rec().then = [](void *h) { fsdbagg_client_handle_destroy(static_cast<fsdbagg_client_handle *>(h)); };
    vexn_fake::deliver(t, frame(response_header(14, id, true)));
    rec().then = nullptr;
    ASSERT_EQ(rec().of("sync_done_response").size(), 1u);
    EXPECT_TRUE(vexn_fake::destroyed(t));
    EXPECT_TRUE(vexn_fake::misuse().empty());
    // A second destroy returns 0 and does nothing harmful while the memory is still there. It has
    // to come before run_loop(), after which c is no longer valid.
    EXPECT_EQ(fsdbagg_client_handle_destroy(c), 0);
    // The line about freeing is not there yet, which proves that the memory has not been released
    // inside the callback.
    EXPECT_FALSE(has_line_starting(kInfo, "delayed_ev: freeing client handle"));
    fsdbagg_server_handle_destroy(srv_);
    EXPECT_EQ(fsdbagg_server_handle_destroy(srv_), 0);
    // Keeps TearDown from destroying the server once more after the loop has freed it.
    srv_ = nullptr;
    run_loop();
    EXPECT_TRUE(has_line_starting(kInfo, "delayed_ev: freeing client handle 0x"));
    EXPECT_TRUE(has_line_starting(kInfo, "delayed_ev: freeing server handle 0x"));
    // A null handle gives no trace buffer to write to, so the message goes to standard error and
    // has to be captured there.
    testing::internal::CaptureStderr();
    EXPECT_EQ(fsdbagg_server_handle_destroy(nullptr), -1);
    EXPECT_EQ(fsdbagg_client_handle_destroy(nullptr), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "fsdbagg_server_handle_destroy() invoked on NULL handle.\n"
              "fsdbagg_client_handle_destroy() invoked on NULL handle.\n");
}

// Disconnecting inside a callback empties the pending table while the response is still being
// dispatched. The dispatcher must cope with its own entry being gone when the callback returns.
TEST_F(FsdbaggServer, ResponseCallbackMayDisconnectItsOwnConnection)
{
    vexn_handle_t *t = nullptr;
    fsdbagg_client_handle *c = client(&t);
    const uint32_t id = pending_request(c, t, "link_stats_clr_rsp", 5);
    // A second request, which gets no answer, shows that the disconnect releases other entries too
    // and not just the one being answered.
    pending_request(c, t, "bport_stats_clr_rsp", 6);
    rec().then = [](void *h) {
        EXPECT_EQ(fsdbagg_client_disconnect(static_cast<fsdbagg_client_handle *>(h), nullptr), 0);
        EXPECT_EQ(pending_of(h), 0u);  // every entry released at once
    };
    vexn_fake::deliver(t, frame(response_header(21, id, true)));
    rec().then = nullptr;
    ASSERT_EQ(rec().of("link_stats_clr_rsp").size(), 1u);
    EXPECT_EQ(pending_of(c), 0u);
    EXPECT_EQ(vexn_fake::calls("vexn_disconnect").size(), 1u);
    EXPECT_TRUE(vexn_fake::misuse().empty());
}

// Client options have their own numbering: 5 is refused on a client, although the server's user
// timeout arrives as option 5 on its transport. Option 2 is passed through to the transport under
// the same number.
TEST_F(FsdbaggServer, OptionsOfTheServerAndItsClients)
{
    EXPECT_EQ(fsdbagg_server_set_service_instance(srv_, nullptr), -1);
    EXPECT_EQ(fsdbagg_server_set_tcp_user_timeout(srv_, 20), 0);
    EXPECT_EQ(vexn_fake::option_of(fsdbagg_server_get_transport(srv_), 5), 20u);
    vexn_handle_t *t = nullptr;
    fsdbagg_client_handle *c = client(&t);
    EXPECT_EQ(fsdbagg_client_set_option(c, 5, 1), -1);
    EXPECT_EQ(fsdbagg_client_set_option(c, 0, 1), -1);
    EXPECT_EQ(fsdbagg_client_set_option(c, 2, 9), 0);
    EXPECT_EQ(vexn_fake::option_of(t, 2), 9u);
    EXPECT_EQ(fsdbagg_client_set_option(c, 3, reinterpret_cast<uintptr_t>("kept")), 0);
    EXPECT_EQ(fsdbagg_client_get_transport(c), t);
    int ctx;
    fsdbagg_client_set_user_context(c, &ctx);
    EXPECT_EQ(fsdbagg_client_get_user_context(c), &ctx);
    // Disconnecting drops the pending requests at once.
    pending_request(c, t, "valid_fabid_response", 1);
    // The pending table is emptied by the call itself. The disconnect callback is checked after
    // the transport has reported the event, and gets status 0 because that event carried no error.
    EXPECT_EQ(fsdbagg_client_disconnect(c, nullptr), 0);
    EXPECT_EQ(pending_of(c), 0u);
    vexn_fake::inject(t, VEXN_EV_DISCONNECTED);
    ASSERT_EQ(rec().of("disconnect").size(), 1u);
    EXPECT_EQ(rec().of("disconnect")[0].status, 0);
}

// Adds one connected client, the state in which a sender can be called. The base SetUp must run
// first because the client needs srv_, and client() already registers it for TearDown.
class FsdbaggServerSenders : public FsdbaggServer {
protected:
    void SetUp() override
    {
        FsdbaggServer::SetUp();
        c_ = client(&t_);
    }
    fsdbagg_client_handle *c_ = nullptr;
    vexn_handle_t *t_ = nullptr;
};

// A request enters the pending table only if the transport takes it. Otherwise the caller gets an
// error and no entry may remain, since no response would ever remove it.
TEST_F(FsdbaggServerSenders, OutcomesOfTheTransportAndWhatTheyLeave)
{
    gensc_fsdb_set_link_admin m;
    gensc_fsdb_set_link_admin_init(&m);
    // The caller sees 0 for success, -1 for an error and -3 for flow control. A return value such
    // as 5 is also treated as flow control, not as success.
    struct {
        int send_rc, result;
        const char *line;
        const char *buffer;
    } cases[] = {
        {0, 0, "fsdbagg_set_link_admin_request(): vexn_send() invoked succesfully.\n", kInfo},
        {-2, -1, "fsdbagg_set_link_admin_request(): vexn_send() returned error.\n", kError},
        {-3, -3, "fsdbagg_set_link_admin_request(): vexn_send() returned flow control.\n", kInfo},
        {5, -3, "fsdbagg_set_link_admin_request(): vexn_send() returned flow control.\n", kInfo},
    };
    for (auto &k : cases) {
        SCOPED_TRACE(k.send_rc);
        const uint32_t before = pending_of(c_);
        vexn_fake::script("vexn_send", k.send_rc);
        EXPECT_EQ(fsdbagg_set_link_admin_request(c_, &m, 1), k.result);
        // With one successful row out of four, the table grows once and then stays at 1 through
        // the remaining rows and the failures below.
        EXPECT_EQ(pending_of(c_), before + (k.result == 0 ? 1 : 0));
        EXPECT_TRUE(has_line_containing(k.buffer, k.line));
    }
    EXPECT_TRUE(has_line_containing(kInfo, "entered fsdbagg\n"));
    // Nothing to encode.
    EXPECT_EQ(fsdbagg_valid_fabid_request(c_, nullptr, 1), -1);
    EXPECT_TRUE(has_line(kError, "NEXI ERROR:fsdbagg_valid_fabid_request(): invalid header or payload length.\n"));
    // Not connected, out of memory.
    vexn_fake::set_connected(t_, false);
    EXPECT_EQ(fsdbagg_set_link_admin_request(c_, &m, 1), -1);
    EXPECT_TRUE(has_line(kError, "NEXI ERROR:fsdbagg_set_link_admin_request(): not connected.\n"));
    vexn_fake::set_connected(t_, true);
    // The failure is armed just before the call, so it hits the first allocation the sender makes.
    stubeng::testing::fail_allocation_after(0);
    EXPECT_EQ(fsdbagg_set_link_admin_request(c_, &m, 1), -1);
    stubeng::testing::fail_allocation_after(-1);
    EXPECT_TRUE(has_line(kError, "NEXI ERROR:fsdbagg_set_link_admin_request(): out of memory.\n"));
    EXPECT_EQ(pending_of(c_), 1u);
    EXPECT_EQ(vexn_fake::unsent(t_), 2u);  // the INIT and the one accepted
}

// The request id also travels as the transport's tag, which is how 99 appears both in the header
// and on the frame; a notify has no id and uses tag 0.
TEST_F(FsdbaggServerSenders, ResponseLastIsItsLowestBitAndANotifyCarriesNoRequestId)
{
    gensc_fsdb_server_ready_slot_resp r;
    gensc_fsdb_server_ready_slot_resp_init(&r);
    for (int last : {2, 3, 0, 1}) {
        ASSERT_EQ(fsdbagg_slot_ready_response(c_, &r, last, -6, 99), 0);
        ipc_fake::header h = last_header(t_);
        EXPECT_EQ(h.function_id, 17u);
        EXPECT_EQ(h.request_id, 99u);
        EXPECT_EQ(h.status, -6);
        // 2 and 0 have the lowest bit clear and are sent as not last, 3 and 1 as last. A caller
        // that passes a nonzero even number therefore does not end the request.
        EXPECT_EQ(h.last, (last & 1) == 1);
        EXPECT_EQ(vexn_fake::frames(t_).back().tag, 99u);
    }
    gensc_fsdbagg_router_state_notify n;
    gensc_fsdbagg_router_state_notify_init(&n);
    ASSERT_EQ(fsdbagg_router_state_notify(c_, &n), 0);
    ipc_fake::header h = last_header(t_);
    EXPECT_EQ(h.function_id, 44u);
    EXPECT_FALSE(h.has_request_id);
    EXPECT_FALSE(h.has_status);
    EXPECT_EQ(vexn_fake::frames(t_).back().tag, 0u);
}

// A message too long for the first buffer is encoded again into a larger one. The test checks that
// the payload arrives whole and that both encodings carry the same header, so the peer can pair
// it.
TEST_F(FsdbaggServerSenders, MessageLongerThanItsFirstBufferGoesWholeAfterASecondEncoding)
{
    // Twice the planes the first buffer of 3740 bytes counts on, each at its largest.
    std::vector<gensc_fsdbagg_plane_statistics> planes(64, largest_plane_statistics(UINT32_MAX));
    gensc_fsdbagg_planes_statistics_response m;
    gensc_fsdbagg_planes_statistics_response_init(&m);
    // The message borrows the storage of planes, which must stay alive and unresized until the
    // send has returned.
    m.plane_statistics = planes.data();
    m.plane_statistics_count = static_cast<uint32_t>(planes.size());
    m.has.plane_statistics = 1;
    const size_t msc = lines(kMsc).size();
    ASSERT_EQ(fsdbagg_client_planes_statistics_response(c_, &m, 1, 0, 12), 0);
    auto f = vexn_fake::frames(t_);
    EXPECT_GT(f.back().bytes.size(), 3740u);
    ipc_fake::header h;
    std::string payload;
    ASSERT_TRUE(ipc_fake::parse_frame(f.back().bytes, &h, &payload));
    EXPECT_EQ(h.function_id, 26u);
    gensc_fsdbagg_planes_statistics_response back;
    ASSERT_GE(gensc_fsdbagg_planes_statistics_response_decode_ext(&back, payload.data(), payload.size(),
                                                                  gensc_std_alloc, nullptr, 0),
              0);
    EXPECT_EQ(back.plane_statistics_count, 64u);
    // Looking at the last plane shows that the end of the list survived, which the count alone
    // would not prove.
    EXPECT_EQ(back.plane_statistics[63].rx_ce_cells, UINT64_MAX);
    // Decoding allocated the planes with gensc_std_alloc, so they are released with the matching
    // function.
    gensc_fsdbagg_planes_statistics_response_free_ext(&back, gensc_std_release, nullptr, 0);
    // One sequence-chart line per encoding, the same pairing both times.
    auto l = lines(kMsc);
    ASSERT_EQ(l.size(), msc + 2);
    // Equal lines mean that the unique id was drawn once, before the first encoding, and not again
    // for the second. The address part is 0 because this client has no local address set.
    EXPECT_EQ(l[msc], l[msc + 1]);
    EXPECT_EQ(l[msc], "@msc_event entity_id=\"$n/$p/$T\" time=\"$S\" label=\"fsdbagg_client_planes_statistics_response()\" "
                      "type=\"NEXIEvent\" @msc_source pairing_id=\"0/" +
                          std::to_string(getpid()) + "/" + std::to_string(h.unique_id) + "\"\n");
}

// A trace line must be usable for pairing on another node, hence the address in hex; the loopback
// address would mean nothing there and is replaced by the placeholder for the node's name.
TEST_F(FsdbaggServerSenders, PairingNamesTheLocalAddressAndAHandleWithoutTransportSendsNothing)
{
    // The local end names the node: "$n" for 127.0.0.1, else its address in hex.
    gensc_fsdbagg_sync_done_standby_notify n;
    gensc_fsdbagg_sync_done_standby_notify_init(&n);
    for (auto [address, node] : {std::pair{0x7f000001u, "$n"}, std::pair{0x0a010203u, "a010203"}}) {
        // The address is written straight into the stub's own client structure, so this line
        // depends on the handle being a stubeng::per_client.
        reinterpret_cast<stubeng::per_client *>(c_)->local_address = address;
        ASSERT_EQ(fsdbagg_sync_done_standby_notify(c_, &n), 0);
        EXPECT_TRUE(has_line(kMsc, std::string("@msc_event entity_id=\"$n/$p/$T\" time=\"$S\" label=\"fsdbagg_sync_done_standby_"
                                               "notify()\" type=\"NEXIEvent\" @msc_source pairing_id=\"") +
                                       node + "/" + std::to_string(getpid()) + "/" +
                                       std::to_string(last_header(t_).unique_id) + "\"\n"));
    }
    complete_all(t_);
    // The handle has lost its transport, but its memory remains until the loop runs, so the sender
    // can still be called with c_ and must find that there is nothing to send on.
    fsdbagg_client_handle_destroy(c_);
    const size_t info = lines(kInfo).size();
    EXPECT_EQ(fsdbagg_bundle_state_change_trap_notify(c_, nullptr), -1);
    EXPECT_EQ(lines(kInfo).size(), info);  // not even "entered": no lock was taken
    EXPECT_TRUE(has_line_containing(kError, ") ERROR:fsdbagg_bundle_state_change_trap_notify(): invoked with NULL "
                                            "vexn handler.\n"));
}

}  // namespace
}  // namespace fsdbagg_test
