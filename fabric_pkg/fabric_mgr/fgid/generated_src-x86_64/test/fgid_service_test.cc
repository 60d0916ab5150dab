// The "fgid" stubs on the fake transport: what each side dispatches by
// function id, what its senders put on the wire, the answers that find
// (or miss) their pending entries, and the three-message allocation
// between a client and the server.
#include <functional>

#include "fgid_stub_fixture.hpp"

namespace fgid_test {
namespace {

using ipc_fake::fid;
using ipc_fake::frame;

// The server-side stubs write to the first two buffers and the client-side stubs to the last two.
// The same names stand in the fixture's list of buffers, so a lookup here reads a buffer that the
// test holds open.
constexpr const char *kSrvInfo = "fgid_nexi_server_info";
constexpr const char *kSrvError = "fgid_nexi_server_error";
constexpr const char *kCliInfo = "fgid_nexi_info";
constexpr const char *kCliError = "fgid_nexi_error";

// Both names are set because the message goes out through the real encoder. Callers pass a literal
// or a string that stays in scope past the send, so the name remains valid for as long as the
// returned struct is used.
gensc_fgid_client_info client_info(const char *name)
{
    gensc_fgid_client_info m;
    gensc_fgid_client_info_init(&m);
    gensc_fgid_client_info_set_client_name(&m, name);
    gensc_fgid_client_info_set_sdr_name(&m, "default");
    return m;
}

// Runs the server side over one accepted connection. The tests play the remote client by
// delivering hand-built frames to t_, and they call the senders on c_, the server's handle for
// that client.
class FgidServerStubs : public StubTest {
protected:
    void SetUp() override
    {
        // The base must run first: it creates the recorder that the stub callbacks write to and
        // the loop that make_fgid_server() passes on.
        StubTest::SetUp();
        srv_ = make_fgid_server();
        t_ = accept_handshaken(fgid_server_get_transport(srv_), "fgid");
        // The server's per-client handle is found through the accepted transport, whose user
        // context holds it. The test does not create this handle itself, but it does destroy it in
        // TearDown().
        c_ = static_cast<fgid_client_handle *>(vexn_handle_get_user_context(t_));
        // Drops whatever the handshake recorded, such as a connect event, so that a test can
        // compare the complete list of names from its first entry.
        rec().events.clear();
    }
    void TearDown() override
    {
        // Outstanding sends are completed while the transport's handle still exists, then the
        // client handle goes before the server that accepted it. The base comes last because it
        // deletes the recorder, which callbacks fired by these steps would still need.
        complete_all(t_);
        fgid_client_handle_destroy(c_);
        fgid_server_handle_destroy(srv_);
        StubTest::TearDown();
    }
    fgid_server_handle *srv_ = nullptr;
    vexn_handle_t *t_ = nullptr;
    fgid_client_handle *c_ = nullptr;
};

TEST_F(FgidServerStubs, EveryClientToServerIdReachesItsOwnCallback)
{
    // The two responses answer the server's two requests.
    gensc_fgid_alloc_resp_pending_ack pa;
    gensc_fgid_alloc_resp_pending_ack_init(&pa);
    ASSERT_EQ(fgid_alloc_response_pending_ack(c_, &pa, 0), 0);
    // The stub picks the request id, so the test reads it back from the frame just sent. The names
    // follow the function ids: r3 belongs to server request 3 and is answered by client id 4, r5
    // belongs to request 5 and is answered by client id 6.
    const uint32_t r3 = last_header(t_).request_id;
    gensc_fgid_srvr_resync rs;
    gensc_fgid_srvr_resync_init(&rs);
    ASSERT_EQ(fgid_srvr_resync_request(c_, &rs, 55), 0);
    const uint32_t r5 = last_header(t_).request_id;
    // Indexed by function id, so slot 0 is a filler and names[18] is the last client-to-server
    // callback.
    const char *const names[] = {
        nullptr, "client_register_request", "client_unregister_request", "client_alloc_request_notify",
        "client_alloc_response_ack", "client_free_request", "client_srvr_resync_req_response",
        "client_resync_request", "client_resync_alloc_request", "client_prog_request", "client_resync_prog_request",
        "sdrmgr_register_request", "sdrmgr_unregister_request", "sdrmgr_sdr_request", "client_system_stat_request",
        "client_pool_stat_request", "client_sdr_stat_request", "client_app_stat_request",
        "sdrmgr_validate_resource_request"};
    std::vector<std::string> want;
    for (uint32_t id = 1; id <= 18; id++) {
        SCOPED_TRACE(id);
        if (id == 3) {
            vexn_fake::deliver(t_, frame(fid(3)));
        } else if (id == 4 || id == 6) {
            // A response is dispatched only if its request id names a live entry, so these two
            // carry the ids saved above. Any other number would end in the failed-entry path.
            vexn_fake::deliver(t_, frame(response_header(id, id == 4 ? r3 : r5, true)));
        } else {
            // Each request has an id of its own, for example 107 for function 7, which shows that
            // the callback receives the id from the frame and not a leftover from the previous
            // one.
            vexn_fake::deliver(t_, frame(request_header(id, 100 + id)));
        }
        want.push_back(names[id]);
        // The whole history is compared on each pass, not just the newest name. A frame that fired
        // a second callback, or none, therefore fails at its own id.
        ASSERT_EQ(rec().names(), want);
        const event &e = rec().events.back();
        EXPECT_EQ(e.h, c_);
        // The frames here are built without a payload, yet the callback still gets a message. A
        // null message is what a negative status produces, as RequestPayloadAndNegativeStatus
        // checks.
        EXPECT_NE(e.msg, nullptr);
        if (id == 4 || id == 6) {
            // The cookie comes from the pending entry, not from the frame. Zero is passed for the
            // first request, so a cookie of 0 has to work like any other.
            EXPECT_EQ(e.cookie, id == 4 ? 0u : 55u);
            EXPECT_TRUE(e.last);
        } else if (id != 3) {
            EXPECT_EQ(e.request_id, 100 + id);
        }
    }
    EXPECT_EQ(pending_of(c_), 0u);
    // The message-specific texts carry the message's name; trace points run
    // 5 per request or notify and 6 per response from 12.
    EXPECT_EQ(tp_of(kSrvInfo, "dispatched remote invocation of function fgid_client_register_request\n"), 12);
    // Twelve ids come before 13: ten requests or notifies at 5 points and two responses at 6. That
    // gives 12 + 50 + 12 = 74. Five more requests lead to id 18, hence 74 + 25 = 99 below.
    EXPECT_EQ(tp_of(kSrvInfo, "dispatched remote invocation of function fgid_sdrmgr_sdr_request\n"), 74);
    EXPECT_EQ(tp_of(kSrvInfo, "dispatched remote invocation of function fgid_sdrmgr_validate_resource_request\n"),
              99);
    // Ids outside the client-to-server list reach nothing.
    for (uint32_t id : {0u, 19u, 0x4005u, 0x7fffu, 0x8001u}) {
        // The loop above left 18 events, and the count must not move. Id 19 is the first one past
        // the end of the list, and 0 the one just before it.
        vexn_fake::deliver(t_, frame(request_header(id, 1)));
    }
    EXPECT_EQ(rec().events.size(), 18u);
}

// An entry is tied to the kind of request that made it, not only to its number. The test sends one
// request, answers it first with the wrong function id and then with the right one.
TEST_F(FgidServerStubs, AllocationAckFindsOnlyItsOwnPendingEntry)
{
    gensc_fgid_srvr_resync rs;
    gensc_fgid_srvr_resync_init(&rs);
    ASSERT_EQ(fgid_srvr_resync_request(c_, &rs, 9), 0);
    const uint32_t r5 = last_header(t_).request_id;
    // An allocation ack naming the resync request's entry: entry 5 of its
    // array is empty, and the entry waits for its own answer.
    vexn_fake::deliver(t_, frame(response_header(4, r5, true)));
    EXPECT_TRUE(has_line(kSrvError, "NEXI configuration error for fgid: callback for client function "
                                    "client_alloc_response_ack not configured\n"));
    // The mismatched ack had its last flag set, yet the entry is still counted. The flag alone
    // does not release an entry; the response must also reach a callback of that entry.
    EXPECT_EQ(pending_of(c_), 1u);
    vexn_fake::deliver(t_, frame(response_header(6, r5, true)));
    ASSERT_EQ(rec().of("client_srvr_resync_req_response").size(), 1u);
    // Cookie 9 was given when the request was sent, so getting it back shows that the earlier
    // mismatch did not disturb the stored state.
    EXPECT_EQ(rec().of("client_srvr_resync_req_response")[0].cookie, 9u);
    EXPECT_EQ(pending_of(c_), 0u);
    // No entry at all.
    vexn_fake::deliver(t_, frame(response_header(4, 4711, true)));
    // The table is empty by now, so no id could match. A miss like this goes to the info buffer,
    // while the wrong-kind case above goes to the error buffer.
    EXPECT_TRUE(has_line(kSrvInfo, "response dispatching failed entry for ID 4711\n"));
    EXPECT_TRUE(rec().of("client_alloc_response_ack").empty());
}

TEST_F(FgidServerStubs, RequestPayloadAndNegativeStatus)
{
    gensc_fgid_client_info m = client_info("bgp");
    // encoded() takes the message type and its encoder as template arguments and yields the
    // payload bytes. The fixture's callback copies the decoded client name into the event's text,
    // which is what the next lines compare.
    vexn_fake::deliver(t_, frame(request_header(1, 7),
                                 encoded<gensc_fgid_client_info, gensc_fgid_client_info_encode_ext>(m)));
    ASSERT_EQ(rec().of("client_register_request").size(), 1u);
    EXPECT_EQ(rec().of("client_register_request")[0].text, "bgp");
    // A negative status: no message, the request id, and the handle keeps the status.
    vexn_fake::deliver(t_, frame(request_header(5, 8, -4)));
    auto f = rec().of("client_free_request");
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].msg, nullptr);
    EXPECT_EQ(f[0].request_id, 8u);
    // The status is not part of what the request callback receives, so the handle's error code is
    // where it can be read afterwards.
    EXPECT_EQ(fgid_client_get_error_code(c_), -4);
    // A payload that does not decode.
    vexn_fake::deliver(t_, frame(request_header(1, 9), std::string("\x0a\x40zz", 4)));
    EXPECT_TRUE(has_line(kSrvError, "Invalid message payload for client_register_request callback.\n"));
    // A failed decode is reported through the connection's error callback as well as the trace.
    // The fixture records that callback under the name "error", with the code in the status field.
    ASSERT_EQ(rec().of("error").size(), 1u);
    EXPECT_EQ(rec().of("error")[0].status, -8);
}

TEST_F(FgidServerStubs, SendersPutTheirIdKindAndAnswerOnTheWire)
{
    // One message of each payload type, as the manager sends them.
    gensc_fgid_reg_resp reg;
    gensc_fgid_reg_resp_init(&reg);
    gensc_fgid_reg_resp_set_lr_client_id(&reg, 0x0102);
    gensc_fgid_alloc_resp_pending_ack pa;
    gensc_fgid_alloc_resp_pending_ack_init(&pa);
    gensc_fgid_free_resp fr;
    gensc_fgid_free_resp_init(&fr);
    gensc_fgid_srvr_resync rs;
    gensc_fgid_srvr_resync_init(&rs);
    gensc_fgid_client_resync_resp crr;
    gensc_fgid_client_resync_resp_init(&crr);
    gensc_fgid_resync_alloc_resp rar;
    gensc_fgid_resync_alloc_resp_init(&rar);
    gensc_fgid_prog_resp pr;
    gensc_fgid_prog_resp_init(&pr);
    gensc_fgid_resync_prog_resp rpr;
    gensc_fgid_resync_prog_resp_init(&rpr);
    gensc_fgid_sdrmgr_info si;
    gensc_fgid_sdrmgr_info_init(&si);
    gensc_fgid_sdrmgr_req_resp sr;
    gensc_fgid_sdrmgr_req_resp_init(&sr);
    gensc_fgid_stat_system_resp ss;
    gensc_fgid_stat_system_resp_init(&ss);
    gensc_fgid_stat_pool_resp sp;
    gensc_fgid_stat_pool_resp_init(&sp);
    gensc_fgid_stat_sdr_resp sd;
    gensc_fgid_stat_sdr_resp_init(&sd);
    gensc_fgid_stat_app_resp sa;
    gensc_fgid_stat_app_resp_init(&sa);
    gensc_fgid_sdrmgr_validate_resource_req_resp vr;
    gensc_fgid_sdrmgr_validate_resource_req_resp_init(&vr);
    // One row per server-to-client function id. Responses pass on the request id they are given,
    // with 1 as the last flag and 0 as the status. The two requests, ids 3 and 5, ignore the
    // argument because the stub assigns their id.
    struct {
        uint32_t id;
        bool request;
        std::function<int(uint32_t)> send;  // response: answers this request id
    } cases[] = {
        {1, false, [&](uint32_t r) { return fgid_client_reg_response(c_, &reg, 1, 0, r); }},
        {2, false, [&](uint32_t r) { return fgid_client_unreg_response(c_, &reg, 1, 0, r); }},
        {3, true, [&](uint32_t) { return fgid_alloc_response_pending_ack(c_, &pa, 0); }},
        {4, false, [&](uint32_t r) { return fgid_free_response(c_, &fr, 1, 0, r); }},
        {5, true, [&](uint32_t) { return fgid_srvr_resync_request(c_, &rs, 3); }},
        {6, false, [&](uint32_t r) { return fgid_resync_response(c_, &crr, 1, 0, r); }},
        {7, false, [&](uint32_t r) { return fgid_resync_alloc_response(c_, &rar, 1, 0, r); }},
        {8, false, [&](uint32_t r) { return fgid_prog_response(c_, &pr, 1, 0, r); }},
        {9, false, [&](uint32_t r) { return fgid_resync_prog_response(c_, &rpr, 1, 0, r); }},
        {10, false, [&](uint32_t r) { return fgid_sdrmgr_reg_response(c_, &si, 1, 0, r); }},
        {11, false, [&](uint32_t r) { return fgid_sdrmgr_unreg_response(c_, &si, 1, 0, r); }},
        {12, false, [&](uint32_t r) { return fgid_sdrmgr_sdr_response(c_, &sr, 1, 0, r); }},
        {13, false, [&](uint32_t r) { return fgid_client_system_stat_resp(c_, &ss, 1, 0, r); }},
        {14, false, [&](uint32_t r) { return fgid_client_pool_stat_resp(c_, &sp, 1, 0, r); }},
        {15, false, [&](uint32_t r) { return fgid_client_sdr_stat_resp(c_, &sd, 1, 0, r); }},
        {16, false, [&](uint32_t r) { return fgid_client_app_stat_resp(c_, &sa, 1, 0, r); }},
        {17, false, [&](uint32_t r) { return fgid_sdrmgr_validate_resource_response(c_, &vr, 1, 0, r); }},
    };
    uint32_t entries = 0;
    for (auto &k : cases) {
        SCOPED_TRACE(k.id);
        // Response 8, for instance, is told to answer 908 and must show 908 in its header. For ids
        // 3 and 5 the number passed here has no effect.
        ASSERT_EQ(k.send(900 + k.id), 0);
        const ipc_fake::header h = last_header(t_);
        EXPECT_EQ(h.function_id, k.id);
        EXPECT_TRUE(h.has_unique_id);
        if (k.request) {
            // Counts the entries expected so far: 1 after id 3, 2 after id 5, and still 2 at id
            // 17. Since the check at the end of the loop runs for each row, a response that
            // wrongly made an entry is caught at once.
            entries++;
            // A request's frame is handed to the transport with its own request id as the tag,
            // which links the send to the pending entry. The notify in the client tests has no
            // entry and uses tag 0.
            EXPECT_EQ(vexn_fake::frames(t_).back().tag, h.request_id);
            EXPECT_FALSE(h.has_status);
        } else {
            EXPECT_EQ(h.request_id, 900 + k.id);
            EXPECT_TRUE(h.has_last);
            EXPECT_TRUE(h.last);
            EXPECT_EQ(h.status, 0);
        }
        EXPECT_EQ(pending_of(c_), entries);
    }
    // Not connected: -1 and no entry. The senders' trace points run from 136
    // (the not-connected line is the third of each).
    vexn_fake::set_connected(t_, false);
    EXPECT_EQ(fgid_alloc_response_pending_ack(c_, &pa, 0), -1);
    EXPECT_EQ(fgid_client_reg_response(c_, &reg, 1, 0, 1), -1);
    EXPECT_EQ(fgid_sdrmgr_validate_resource_response(c_, &vr, 1, 0, 1), -1);
    // The first sender's block starts at 136, so its third line is 136 + 2 = 138. By the same
    // offset, 158 places the block of fgid_alloc_response_pending_ack at 156, and 300 places that
    // of fgid_sdrmgr_validate_resource_response at 298.
    EXPECT_EQ(tp_of(kSrvError, "NEXI ERROR:fgid_client_reg_response(): not connected.\n"), 138);
    EXPECT_EQ(tp_of(kSrvError, "NEXI ERROR:fgid_alloc_response_pending_ack(): not connected.\n"), 158);
    EXPECT_EQ(tp_of(kSrvError, "NEXI ERROR:fgid_sdrmgr_validate_resource_response(): not connected.\n"), 300);
    EXPECT_EQ(pending_of(c_), entries);
}

// The mirror image of FgidServerStubs: a client handle that is already connected, with the test
// acting as the server by delivering frames to t_.
class FgidClientStubs : public StubTest {
protected:
    void SetUp() override
    {
        StubTest::SetUp();
        h_ = make_fgid_client(&t_);
        rec().events.clear();
    }
    void TearDown() override
    {
        // A test may leave the transport already destroyed, and then there are no sends left to
        // complete on it. The handle is released before the base, as its callbacks may still write
        // to the recorder.
        if (!vexn_fake::destroyed(t_)) complete_all(t_);
        fgid_handle_destroy(h_);
        StubTest::TearDown();
    }
    fgid_handle *h_ = nullptr;
    vexn_handle_t *t_ = nullptr;
};

TEST_F(FgidClientStubs, EveryServerToClientIdReachesItsOwnCallback)
{
    // One of each request the client sends, cookie 1000 + its id; the
    // responses then answer them.
    gensc_fgid_client_info ci = client_info("app");
    gensc_fgid_free_req fr;
    gensc_fgid_free_req_init(&fr);
    gensc_fgid_client_resync cr;
    gensc_fgid_client_resync_init(&cr);
    gensc_fgid_resync_alloc_req ra;
    gensc_fgid_resync_alloc_req_init(&ra);
    gensc_fgid_prog_req pr;
    gensc_fgid_prog_req_init(&pr);
    gensc_fgid_resync_prog_req rp;
    gensc_fgid_resync_prog_req_init(&rp);
    gensc_fgid_sdrmgr_info si;
    gensc_fgid_sdrmgr_info_init(&si);
    gensc_fgid_sdrmgr_req_resp sr;
    gensc_fgid_sdrmgr_req_resp_init(&sr);
    gensc_fgid_stat_system_req ss;
    gensc_fgid_stat_system_req_init(&ss);
    gensc_fgid_stat_pool_req sp;
    gensc_fgid_stat_pool_req_init(&sp);
    gensc_fgid_stat_sdr_req sd;
    gensc_fgid_stat_sdr_req_init(&sd);
    gensc_fgid_stat_app_req sa;
    gensc_fgid_stat_app_req_init(&sa);
    gensc_fgid_sdrmgr_validate_resource_req_resp vr;
    gensc_fgid_sdrmgr_validate_resource_req_resp_init(&vr);
    // Ids 3, 4 and 6 are left out on purpose: 3 is a notify and makes no entry, while 4 and 6
    // answer requests of the server. That leaves 18 - 3 = 15 requests, the number of pending
    // entries expected after the loop.
    const std::vector<std::pair<uint32_t, std::function<int()>>> requests = {
        {1, [&] { return fgid_client_register_request(h_, &ci, 1001); }},
        {2, [&] { return fgid_client_unregister_request(h_, &ci, 1002); }},
        {5, [&] { return fgid_client_free_request(h_, &fr, 1005); }},
        {7, [&] { return fgid_client_resync_request(h_, &cr, 1007); }},
        {8, [&] { return fgid_client_resync_alloc_request(h_, &ra, 1008); }},
        {9, [&] { return fgid_client_prog_request(h_, &pr, 1009); }},
        {10, [&] { return fgid_client_resync_prog_request(h_, &rp, 1010); }},
        {11, [&] { return fgid_sdrmgr_register_request(h_, &si, 1011); }},
        {12, [&] { return fgid_sdrmgr_unregister_request(h_, &si, 1012); }},
        {13, [&] { return fgid_sdrmgr_sdr_request(h_, &sr, 1013); }},
        {14, [&] { return fgid_client_system_stat_request(h_, &ss, 1014); }},
        {15, [&] { return fgid_client_pool_stat_request(h_, &sp, 1015); }},
        {16, [&] { return fgid_client_sdr_stat_request(h_, &sd, 1016); }},
        {17, [&] { return fgid_client_app_stat_request(h_, &sa, 1017); }},
        {18, [&] { return fgid_sdrmgr_validate_resource_request(h_, &vr, 1018); }},
    };
    // Filled from the headers as they go out, because the stub chooses the ids. The second loop
    // needs them to aim each response at the right entry.
    std::map<uint32_t, uint32_t> request_id;  // c->s id -> its entry id
    for (auto &[id, send] : requests) {
        ASSERT_EQ(send(), 0) << id;
        const ipc_fake::header h = last_header(t_);
        EXPECT_EQ(h.function_id, id);
        request_id[id] = h.request_id;
    }
    EXPECT_EQ(pending_of(h_), 15u);
    // s->c id: the c->s request it answers (0 for the two server requests) and its callback.
    const struct {
        // Request and response numbers agree only for 1 and 2. From response 4 on, most are one
        // apart: 4 answers request 5, 6 answers 7, and so on up to 17, which answers 18.
        uint32_t answers;
        const char *what;
    } rows[] = {{0, nullptr}, {1, "client_reg_response"}, {2, "client_unreg_response"},
                {0, "alloc_response_pending_ack"}, {5, "free_response"}, {0, "srvr_resync_request"},
                {7, "resync_response"}, {8, "resync_alloc_response"}, {9, "prog_response"},
                {10, "resync_prog_response"}, {11, "sdrmgr_reg_response"}, {12, "sdrmgr_unreg_response"},
                {13, "sdrmgr_sdr_response"}, {14, "client_system_stat_resp"}, {15, "client_pool_stat_resp"},
                {16, "client_sdr_stat_resp"}, {17, "client_app_stat_resp"}, {18, "sdrmgr_validate_resource_response"}};
    for (uint32_t id = 1; id <= 17; id++) {
        SCOPED_TRACE(id);
        rec().events.clear();
        const uint32_t answers = rows[id].answers;
        // For id 9 the row says 10, so the frame carries the entry id of request 10 and the
        // callback must return cookie 1010. For id 3 the row says 0, so a plain request with id
        // 303 is delivered instead.
        vexn_fake::deliver(t_, frame(answers != 0 ? response_header(id, request_id[answers], true)
                                                  : request_header(id, 300 + id)));
        ASSERT_EQ(rec().names(), std::vector<std::string>{rows[id].what});
        const event &e = rec().events[0];
        if (answers != 0) {
            EXPECT_EQ(e.cookie, 1000 + answers);
        } else {
            EXPECT_EQ(e.request_id, 300 + id);
        }
    }
    EXPECT_EQ(pending_of(h_), 0u);
    rec().events.clear();
    // Id 18 is valid from client to server but not in this direction, where the list ends at 17.
    // The two sides must not share one upper limit.
    for (uint32_t id : {0u, 18u, 0x4005u, 0x7fffu}) {
        vexn_fake::deliver(t_, frame(request_header(id, 1)));
    }
    EXPECT_TRUE(rec().events.empty());
}

TEST_F(FgidClientStubs, ResponseToAnotherKindOfRequestLeavesTheEntry)
{
    gensc_fgid_client_info ci = client_info("app");
    ASSERT_EQ(fgid_client_register_request(h_, &ci, 42), 0);
    const uint32_t r = last_header(t_).request_id;
    vexn_fake::deliver(t_, frame(response_header(2, r, true)));
    EXPECT_TRUE(has_line(kCliError, "NEXI configuration error for fgid: callback for server function "
                                    "client_unreg_response not configured\n"));
    // The register request was answered as if it were an unregister request, so no callback ran.
    // That the entry survived is shown below, where the correct responses still find it.
    EXPECT_TRUE(rec().events.empty());
    // A response with the last flag clear keeps the entry for more.
    gensc_fgid_reg_resp rr;
    gensc_fgid_reg_resp_init(&rr);
    gensc_fgid_reg_resp_set_lr_client_id(&rr, 0x0203);
    const std::string p = encoded<gensc_fgid_reg_resp, gensc_fgid_reg_resp_encode_ext>(rr);
    // The same entry is answered twice: the first response keeps it, the second releases it, and a
    // third one further down finds nothing. The entry's cookie, 42, is handed out with the closing
    // response too.
    vexn_fake::deliver(t_, frame(response_header(1, r, false), p));
    vexn_fake::deliver(t_, frame(response_header(1, r, true), p));
    auto e = rec().of("client_reg_response");
    ASSERT_EQ(e.size(), 2u);
    // The fixture records the decoded client id as decimal text, so 0x0203 is compared as "515".
    EXPECT_EQ(e[1].text, std::to_string(0x0203));
    EXPECT_EQ(e[1].cookie, 42u);
    EXPECT_EQ(pending_of(h_), 0u);
    vexn_fake::deliver(t_, frame(response_header(1, r, true), p));
    EXPECT_TRUE(has_line(kCliInfo, "response dispatching failed entry for ID " + std::to_string(r) + "\n"));
    // A server request with a negative status: no message, its request id.
    vexn_fake::deliver(t_, frame(request_header(3, 77, -6)));
    auto a = rec().of("alloc_response_pending_ack");
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].msg, nullptr);
    EXPECT_EQ(a[0].request_id, 77u);
    // Both directions treat a negative status alike: the callback runs without a message, and the
    // handle keeps the code for later reading.
    EXPECT_EQ(fgid_get_error_code(h_), -6);
}

TEST_F(FgidClientStubs, SendersOfTheThreeKindsAndLongMessages)
{
    // The notify makes no entry; the ack echoes the server's request id.
    gensc_fgid_alloc_req_notify n;
    gensc_fgid_alloc_req_notify_init(&n);
    ASSERT_EQ(fgid_client_alloc_request_notify(h_, &n), 0);
    ipc_fake::header h = last_header(t_);
    EXPECT_EQ(h.function_id, 3u);
    EXPECT_FALSE(h.has_request_id);
    EXPECT_EQ(vexn_fake::frames(t_).back().tag, 0u);
    EXPECT_EQ(pending_of(h_), 0u);
    gensc_fgid_alloc_resp_ack ack;
    gensc_fgid_alloc_resp_ack_init(&ack);
    // The arguments after the message are the last flag, the status and the request id to echo.
    // The ack answers a server request, so it names that id and does not ask for one of its own.
    ASSERT_EQ(fgid_client_alloc_response_ack(h_, &ack, 1, 0, 31), 0);
    h = last_header(t_);
    EXPECT_EQ(h.function_id, 4u);
    EXPECT_EQ(h.request_id, 31u);
    EXPECT_TRUE(h.last);
    // Longer than the first buffer: encoded again at its exact size, one frame.
    const std::string name(2000, 'n');
    gensc_fgid_client_info ci = client_info(name.c_str());
    ASSERT_EQ(fgid_client_register_request(h_, &ci, 1), 0);
    std::string payload;
    h = last_header(t_, &payload);
    gensc_fgid_client_info back;
    gensc_fgid_client_info_init(&back);
    // The payload is decoded with the plain encoder library instead of a stub, so the check does
    // not depend on the receiving side. The decoder allocates the strings, which is why they are
    // released with the matching function afterwards.
    ASSERT_EQ(gensc_fgid_client_info_decode_ext(&back, payload.data(), payload.size(), gensc_std_alloc, nullptr, 0), 0);
    EXPECT_EQ(std::string(back.client_name), name);
    gensc_fgid_client_info_free_ext(&back, gensc_std_release, nullptr, 0);
    std::vector<uint32_t> many(1000);
    for (uint32_t i = 0; i < many.size(); i++) many[i] = 0x10000 + i;
    gensc_fgid_free_req fr;
    gensc_fgid_free_req_init(&fr);
    // The array is attached by hand, so the count and the presence flag must be set along with it.
    // The memory belongs to the vector, which has to outlive the send and is the reason the
    // message is not freed.
    fr.fgids = many.data();
    fr.fgids_count = static_cast<uint32_t>(many.size());
    fr.has.fgids = 1;
    ASSERT_EQ(fgid_client_free_request(h_, &fr, 2), 0);
    const std::string f = sent(t_).back();
    EXPECT_GT(f.size(), 1037u);
    // The last send call was given the size of the complete frame, which shows that a long message
    // leaves in one piece.
    EXPECT_EQ(vexn_fake::calls("vexn_send").back().a, static_cast<intptr_t>(f.size()));
    EXPECT_FALSE(has_line(kCliInfo, "fgid_client_free_request(): 2nd attempt error while encoding.\n"));
    // Option 5, a null instance and a null handle are each refused with -1. The handle stays
    // usable, as the version call that follows shows.
    EXPECT_EQ(fgid_set_option(h_, 5, 1), -1);
    EXPECT_EQ(fgid_set_service_instance(h_, nullptr), -1);
    EXPECT_EQ(fgid_handle_destroy(nullptr), -1);
    EXPECT_STREQ(fgid_get_client_version(h_), "0.0.1");
}

// Uses the base fixture without a ready-made client, since make_fgid_client() would bring the
// connection fully up and the state under test would be gone.
class FgidClientHandshake : public StubTest {};

TEST_F(FgidClientHandshake, MessageBeforeTheServersInitRestartsTheConnection)
{
    // A transport that is up, and no INIT from the server yet.
    fgid_handle *h = nullptr;
    ASSERT_EQ(fgid_handle_create(&h, loop_, nullptr), 0);
    // Only the connect callback records anything. The other two are installed but silent, so they
    // add nothing to the events.
    fgid_set_connect_callback(h, [](fgid_handle *c, int status, void *) { note_fixed("connect", c, status); });
    fgid_set_disconnect_callback(h, [](fgid_handle *, int, void *) {});
    fgid_set_error_callback(h, [](fgid_handle *, int) {});
    vexn_handle_t *t = fgid_get_transport(h);
    gensc_vexn_endpoint ep = loopback_endpoint();
    ASSERT_EQ(fgid_connect_with_endpoint(h, &ep, nullptr), 0);
    // The fake is marked connected before the event is injected, because the stub reacts to the
    // event by sending its INIT at once.
    vexn_fake::set_connected(t, true);
    vexn_fake::inject(t, VEXN_EV_CONNECTED);
    EXPECT_EQ(last_header(t).function_id, 0x8000u);  // its own INIT
    // From server to client, function 4 is the free response, hence the name in the trace line
    // checked below. It arrives where only the server's INIT would be accepted.
    vexn_fake::deliver(t, frame(response_header(4, 1, true)));
    ASSERT_EQ(rec().of("connect").size(), 1u);
    EXPECT_EQ(rec().of("connect")[0].status, -18);
    EXPECT_TRUE(has_line(kCliError, "fgid: Received free_response message on never-completed connection\n"));
    EXPECT_EQ(vexn_fake::calls("vexn_silent_disconnect").size(), 1u);
    // The first connect came from the test, the second from the stub itself after it dropped the
    // connection silently. The failure is still reported once through the connect callback, with
    // status -18.
    EXPECT_EQ(vexn_fake::calls("vexn_connect").size(), 2u);
    complete_all(t);
    fgid_handle_destroy(h);
}

// Register, then the allocation in three messages, between both stubs.
class FgidExchange : public StubTest {};

// Both stubs are real here, and relay() carries frames from one transport to the other only when
// called. This lets the test look at the server's pending entry between two steps.
TEST_F(FgidExchange, AllocationInThreeMessagesReleasesTheServersEntry)
{
    fgid_server_handle *s = make_fgid_server();
    vexn_handle_t *ct = nullptr;
    fgid_handle *h = make_fgid_client(&ct);
    vexn_handle_t *st = vexn_fake::accept(fgid_server_get_transport(s));
    vexn_fake::set_connected(st, true);
    relay(ct, st);  // the INITs
    relay(st, ct);
    // Read after the INITs have crossed, when the accepted transport carries the server's handle
    // for this client.
    auto *c = static_cast<fgid_client_handle *>(vexn_handle_get_user_context(st));
    rec().events.clear();
    // The server answers the notify with its request; the client acks it.
    rec().then = [](const event &e) {
        // This hook runs from inside note(), so each answer is sent while the incoming frame is
        // still being dispatched. The event's name decides which handle type the untyped pointer
        // is cast back to.
        if (e.what == "client_alloc_request_notify") {
            gensc_fgid_alloc_resp_pending_ack a;
            gensc_fgid_alloc_resp_pending_ack_init(&a);
            // A local array is enough, since the sender is called before it goes out of scope. Its
            // three values match the count asked for in the notify.
            uint32_t fgids[] = {0x1000, 0x1001, 0x1002};
            a.fgids = fgids;
            a.fgids_count = 3;
            a.has.fgids = 1;
            EXPECT_EQ(fgid_alloc_response_pending_ack(static_cast<fgid_client_handle *>(e.h), &a, 0), 0);
        } else if (e.what == "alloc_response_pending_ack") {
            gensc_fgid_alloc_resp_ack ack;
            gensc_fgid_alloc_resp_ack_init(&ack);
            // Echoing the request id from the event is what ties the ack to the server's entry.
            // With another number the entry would stay pending.
            EXPECT_EQ(fgid_client_alloc_response_ack(static_cast<fgid_handle *>(e.h), &ack, 1, 0, e.request_id), 0);
        }
    };
    gensc_fgid_alloc_req_notify n;
    gensc_fgid_alloc_req_notify_init(&n);
    gensc_fgid_alloc_req_notify_set_num_fgids(&n, 3);
    ASSERT_EQ(fgid_client_alloc_request_notify(h, &n), 0);
    relay(ct, st);
    // The notify itself made no entry on the client. This one belongs to the request that the
    // server sent from the hook, and it stays until the ack has been relayed back.
    EXPECT_EQ(pending_of(c), 1u);
    relay(st, ct);
    relay(ct, st);
    EXPECT_EQ(rec().names(), (std::vector<std::string>{"client_alloc_request_notify", "alloc_response_pending_ack",
                                                         "client_alloc_response_ack"}));
    // The text is the count of ids as decoded by the client, so "3" shows that the array crossed
    // the wire.
    EXPECT_EQ(rec().of("alloc_response_pending_ack")[0].text, "3");
    EXPECT_EQ(pending_of(c), 0u);
    // Sends on both transports are finished before any handle is released. Then the client goes
    // first, followed by the server's handle for it, and the server last.
    complete_all(ct);
    complete_all(st);
    fgid_handle_destroy(h);
    fgid_client_handle_destroy(c);
    fgid_server_handle_destroy(s);
}

}  // namespace
}  // namespace fgid_test
