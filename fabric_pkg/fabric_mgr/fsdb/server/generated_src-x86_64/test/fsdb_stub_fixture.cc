/*
 * Turns the callbacks of both fsdb stubs into a list of events that a test can check. Each
 * callback fills an event and appends it to the current test's recorder; many then run the
 * recorder's hook, through which a test acts inside a callback. SetUp() makes the recorder and the
 * surroundings with loop and trace points, and TearDown() takes them down in that same order. The
 * make_ and connected_ helpers create handles with these callbacks installed and, where asked,
 * carry them through the handshake.
 */
#include "fsdb_stub_fixture.hpp"

namespace fsdb_test {

namespace {

// The callbacks are plain functions, so they reach the test's recorder through this pointer. It is
// set from SetUp() to TearDown() and null outside.
recorder *current = nullptr;

void note(event e)
{
    rec().events.push_back(std::move(e));
}

// The hook may destroy the handle it is given. Callers therefore run it last, after the event is
// stored, and do not touch the handle afterwards.
void then(void *h)
{
    if (rec().then != nullptr) {
        rec().then(h);
    }
}

}  // namespace

// Must not be called outside SetUp() and TearDown(), as it dereferences the pointer unchecked.
recorder &rec() { return *current; }

// Records without running the hook, unlike cli_connect(); the error and flow callbacks do the
// same.
void srv_connect(fsdb_client_handle *c, fsdb_server_handle *s, int status)
{
    event e = ev("connect", c, s, status);
    note(e);
}

void srv_disconnect(fsdb_client_handle *c, int status)
{
    note(ev("disconnect", c, nullptr, status));
    then(c);
}

void srv_error(fsdb_client_handle *c, fsdb_server_handle *s, int code) { note(ev("error", c, s, code)); }

void srv_flow(fsdb_client_handle *c) { note(ev("flow", c)); }

void srv_client_register(fsdb_client_handle *c, gensc_fsdb_client_info *msg, uint32_t request_id)
{
    event e = ev("client_register", c);
    e.request_id = request_id;
    e.had_msg = msg != nullptr;
    // Both the message and its name may be absent; the text then stays empty, and had_msg tells a
    // missing message from a missing name.
    if (msg != nullptr && msg->drvr_name != nullptr) {
        e.text = msg->drvr_name;
    }
    note(e);
    if (msg != nullptr && rec().keep) {
        // The message is marked kept before the struct is copied. The copy in the recorder then
        // stands for its contents, and TearDown() frees them.
        FSDB_KEEP_MESSAGE(msg);
        rec().kept.push_back(*msg);
    }
    then(c);
}

void srv_link_status(fsdb_client_handle *c, gensc_fsdb_link_status_update_from_driver *msg)
{
    event e = ev("link_status", c);
    e.had_msg = msg != nullptr;
    note(e);
    then(c);
}

void srv_topo_response(fsdb_client_handle *c, gensc_fsdb_topo_update_response_info *msg, bool last, int status,
                       uint64_t cookie)
{
    event e = ev("topo_response", c, nullptr, status);
    e.last = last;
    e.cookie = cookie;
    e.had_msg = msg != nullptr;
    note(e);
    then(c);
}

void srv_card_admin_response(fsdb_client_handle *c, gensc_fsdb_set_card_admin_state_response *msg, bool last,
                             int status, uint64_t cookie)
{
    event e = ev("card_admin_response", c, nullptr, status);
    e.last = last;
    e.cookie = cookie;
    e.had_msg = msg != nullptr;
    note(e);
    then(c);
}

void cli_connect(fsdb_handle *h, int status, void *user_data)
{
    event e = ev("connect", h, nullptr, status);
    e.user_data = user_data;
    note(e);
    then(h);
}

void cli_disconnect(fsdb_handle *h, int status, void *user_data)
{
    event e = ev("disconnect", h, nullptr, status);
    e.user_data = user_data;
    note(e);
    then(h);
}

void cli_error(fsdb_handle *h, int code) { note(ev("error", h, nullptr, code)); }

void cli_registered(fsdb_handle *h, gensc_fsdb_client_registration_resp *msg, bool last, int status,
                    uint64_t cookie)
{
    event e = ev("registered", h, nullptr, status);
    e.last = last;
    e.cookie = cookie;
    e.had_msg = msg != nullptr;
    if (msg != nullptr) {
        // The mode is stored as decimal text, so a value of 2 is compared as "2".
        e.text = std::to_string(msg->fabric_mode);
    }
    note(e);
    then(h);
}

void cli_topo_request(fsdb_handle *h, gensc_fsdb_topo_update *msg, uint32_t request_id)
{
    event e = ev("topo_request", h);
    e.request_id = request_id;
    e.had_msg = msg != nullptr;
    note(e);
    then(h);
}

std::string client_info(const char *name, uint32_t version)
{
    gensc_fsdb_client_info m;
    gensc_fsdb_client_info_init(&m);
    gensc_fsdb_client_info_set_drvr_name(&m, name);
    gensc_fsdb_client_info_set_drvr_version(&m, version);
    // Encoding runs twice: with no buffer it returns the size needed, and the second call fills a
    // string of exactly that size.
    std::string out(gensc_fsdb_client_info_encode_ext(&m, nullptr, 0, nullptr, nullptr, 0), '\0');
    gensc_fsdb_client_info_encode_ext(&m, out.data(), out.size(), nullptr, nullptr, 0);
    return out;
}

std::string empty_payload() { return ""; }

void StubTest::SetUp()
{
    // The recorder exists before anything that could call back into it.
    current = new recorder;
    env_ = std::make_unique<stub_test::surroundings>(
        "fsdb-stub-test", std::vector<const char *>{"fsdb_nexi_server_info", "fsdb_nexi_server_error",
                                                    "fsdb_nexi_server_conn", "fsdb_nexi_server_msc", "fsdb_nexi_info",
                                                    "fsdb_nexi_error", "fsdb_nexi_conn", "fsdb_nexi_msc"});
    loop_ = env_->loop();
}

void StubTest::TearDown()
{
    // The recorder outlives the surroundings, so a callback made by these releases still finds it.
    // Its kept messages are freed next, as the list goes with the recorder.
    env_.reset();  // runs the delayed releases still queued
    for (auto &k : rec().kept) {
        gensc_fsdb_client_info_free_ext(&k, gensc_std_release, nullptr, 0);
    }
    delete current;
    current = nullptr;
}

fsdb_server_handle *StubTest::make_server()
{
    fsdb_server_handle *s = nullptr;
    EXPECT_EQ(fsdb_server_handle_create(&s, loop_, nullptr), 0);
    fsdb_server_set_connect_callback(s, srv_connect);
    fsdb_server_set_disconnect_callback(s, srv_disconnect);
    fsdb_server_set_error_callback(s, srv_error);
    fsdb_server_set_flow_resume_callback(s, srv_flow);
    fsdb_server_set_client_register_callback(s, srv_client_register);
    fsdb_server_set_link_status_update_notify_from_driver_callback(s, srv_link_status);
    fsdb_server_set_topo_update_response_callback(s, srv_topo_response);
    fsdb_server_set_card_admin_response_callback(s, srv_card_admin_response);
    // Bound, as an activation does first: the server's own buffers are open.
    gensc_vexn_endpoint ep = stub_test::loopback_endpoint(0);
    EXPECT_EQ(fsdb_server_bind(s, &ep), 0);
    return s;
}

vexn_handle_t *StubTest::accept_client(fsdb_server_handle *s)
{
    vexn_handle_t *t = vexn_fake::accept(fsdb_server_get_transport(s));
    EXPECT_NE(t, nullptr);
    return t;
}

fsdb_client_handle *StubTest::connected_client(fsdb_server_handle *s, vexn_handle_t **out)
{
    vexn_handle_t *t = stub_test::accept_handshaken(fsdb_server_get_transport(s), "fsdb");
    // The per-client handle is the user context of the accepted transport, so it can be fetched
    // once the connection is accepted.
    fsdb_client_handle *c = handle_of(t);
    EXPECT_FALSE(rec().of("connect").empty());
    if (out != nullptr) {
        *out = t;
    }
    return c;
}

fsdb_handle *StubTest::make_client()
{
    fsdb_handle *h = nullptr;
    // Created without user context; the user data seen in the client callbacks comes from the
    // connect and disconnect calls.
    EXPECT_EQ(fsdb_handle_create(&h, loop_, nullptr), 0);
    fsdb_set_connect_callback(h, cli_connect);
    fsdb_set_disconnect_callback(h, cli_disconnect);
    fsdb_set_error_callback(h, cli_error);
    fsdb_set_client_registered_callback(h, cli_registered);
    fsdb_set_topo_update_request_callback(h, cli_topo_request);
    return h;
}

fsdb_handle *StubTest::connected_server_side(vexn_handle_t **out)
{
    fsdb_handle *h = make_client();
    vexn_handle_t *t = fsdb_get_transport(h);
    gensc_vexn_endpoint ep = stub_test::loopback_endpoint();
    // Connecting to a given endpoint needs no directory service, so no lookup has to be answered
    // here.
    EXPECT_EQ(fsdb_connect_with_endpoint(h, &ep, nullptr), 0);
    // The name must be the client's own service, or the handshake fails in the name check.
    stub_test::come_up(t, "fsdb");
    *out = t;
    return h;
}

}  // namespace fsdb_test
