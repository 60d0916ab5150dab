/*
 * Turns what the stubs report into events that a test can read back, and gives each catalogue
 * message an untyped sender and setter. The catalogue macros expand into two row tables, one per
 * direction; make_server and make_client walk them to install the recording callbacks. A received
 * message then goes through a got_ function and message_event into note, which appends to the
 * current recorder. The recorder and the kept messages are file-level state, set up and torn down
 * around each test, so rec() works only between SetUp and TearDown.
 */
#include "fsdbagg_stub_fixture.hpp"

#include <memory>
#include <vector>

#include "fsdbagg_rows.hpp"

namespace fsdbagg_test {

namespace {

// Null outside a running test; rec() dereferences it without a check.
recorder *current = nullptr;

// Messages a callback kept: a copy of the record and its type's release.
struct kept_message {
    // A byte-for-byte copy, so pointers inside the record still lead to the memory the received
    // message used.
    std::unique_ptr<unsigned char[]> record;
    void (*release)(void *);
};
std::vector<kept_message> kept;

// The event is stored before the hook runs, so a hook that looks at rec().events finds the event
// that triggered it last in the list.
void note(event e, bool then = true)
{
    rec().events.push_back(e);
    if (then && rec().then != nullptr) {
        rec().then(e.h);
    }
}

// Gives the typed free function of each message the same void * signature, so messages of
// different types can wait in one list.
template <class T, auto Free> void release_of(void *m) { Free(static_cast<T *>(m), gensc_std_release, nullptr, 0); }

// What every message callback records; msg is the record of `size` bytes.
event message_event(const char *what, void *h, void *msg, size_t size, void (*release)(void *))
{
    event e;
    e.what = what;
    e.h = h;
    e.had_msg = msg != nullptr;
    if (msg != nullptr) {
        auto *bytes = static_cast<unsigned char *>(msg);
        // Two bytes past the record are used, at size and size + 1, so msg must come from a stub
        // callback; a plain T on the stack would be overrun.
        e.second_flag = bytes[size + 1];
        if (rec().keep) {
            // Marks the message as kept through the byte just after the record. The copy below
            // spans only `size` bytes, so the mark stays with the original.
            bytes[size] = 1;
            kept_message k{std::make_unique<unsigned char[]>(size), release};
            memcpy(k.record.get(), msg, size);
            kept.push_back(std::move(k));
            rec().kept++;
        }
    }
    return e;
}

template <class T, auto Free>
void got_request(const char *what, void *h, T *msg, uint32_t request_id)
{
    event e = message_event(what, h, msg, sizeof(T), release_of<T, Free>);
    e.request_id = request_id;
    note(e);
}

template <class T, auto Free> void got_notify(const char *what, void *h, T *msg)
{
    // A notify carries no id, cookie or status, so those fields keep the defaults of event.
    note(message_event(what, h, msg, sizeof(T), release_of<T, Free>));
}

template <class T, auto Free>
void got_response(const char *what, void *h, T *msg, bool last, int status, uint64_t cookie)
{
    event e = message_event(what, h, msg, sizeof(T), release_of<T, Free>);
    e.last = last;
    e.status = status;
    e.cookie = cookie;
    note(e);
}

// The typed sender of a row, with an empty message of its payload type.
#define SEND_request(fn, H, T)                                                       \
    [](void *h, uint64_t arg, int, int) {                                            \
        T m;                                                                         \
        T##_init(&m);                                                                \
        return fn(static_cast<H *>(h), &m, arg);                                     \
    }
// The 64-bit arg is narrowed here because a response is matched by a 32-bit request id. The lambda
// captures nothing, which lets it convert to the plain function pointer in row.
#define SEND_response(fn, H, T)                                                      \
    [](void *h, uint64_t arg, int last, int status) {                                \
        T m;                                                                         \
        T##_init(&m);                                                                \
        return fn(static_cast<H *>(h), &m, last, status, static_cast<uint32_t>(arg)); \
    }
// The unnamed parameters are ignored; they exist so that all three kinds share the signature of
// row::send.
#define SEND_notify(fn, H, T)                                                        \
    [](void *h, uint64_t, int, int) {                                                \
        T m;                                                                         \
        T##_init(&m);                                                                \
        return fn(static_cast<H *>(h), &m);                                          \
    }

// The setter of a row with its recording callback; O owns the table, C is
// the handle the callback gets.
#define SET_request(setter, O, C, T, name)                                                          \
    [](void *o) {                                                                                   \
        setter(static_cast<O *>(o), [](C *h, T *m, uint32_t id) { got_request<T, T##_free_ext>(name, h, m, id); }); \
    }
// The name arrives as a string literal, so the inner lambda needs no capture and can be passed as
// a C callback.
#define SET_notify(setter, O, C, T, name)                                                  \
    [](void *o) { setter(static_cast<O *>(o), [](C *h, T *m) { got_notify<T, T##_free_ext>(name, h, m); }); }
#define SET_response(setter, O, C, T, name)                                                       \
    [](void *o) {                                                                                 \
        setter(static_cast<O *>(o), [](C *h, T *m, bool last, int status, uint64_t cookie) {       \
            got_response<T, T##_free_ext>(name, h, m, last, status, cookie);                      \
        });                                                                                       \
    }

// The kind k is pasted into SEND_ and SET_, so it has to be request, response or notify. With
// iface fsdb_registered the row sends through fsdbagg_fsdb_registered, installs through
// fsdbagg_set_fsdb_registered_callback and records under "fsdb_registered".
#define S2C_ROW(id, k, iface, T, partner, partner_id, first)                                                  \
    row{id, stubeng::kind::k, #iface, #T, #partner, partner_id, first,                                      \
        SEND_##k(fsdbagg_##iface, fsdbagg_client_handle, T),                                                 \
        SET_##k(fsdbagg_set_##iface##_callback, fsdbagg_handle, fsdbagg_handle, T, #iface)},
// Here owner and callback handle differ: the setter works on the server handle, while the callback
// receives the per-client handle. With iface fsdb_register the setter is
// fsdbagg_server_set_fsdb_register_callback.
#define C2S_ROW(id, k, iface, T, partner, partner_id, first)                                                  \
    row{id, stubeng::kind::k, #iface, #T, #partner, partner_id, first,                                      \
        SEND_##k(fsdbagg_##iface, fsdbagg_handle, T),                                                        \
        SET_##k(fsdbagg_server_set_##iface##_callback, fsdbagg_server_handle, fsdbagg_client_handle, T, #iface)},

const row &find_row(const std::vector<row> &rows, const std::string &iface)
{
    for (const row &r : rows) {
        if (iface == r.iface) {
            return r;
        }
    }
    // A misspelt name fails the test without stopping it; the first row is returned only to have a
    // valid reference, so the table must not be empty.
    ADD_FAILURE() << "no row " << iface;
    return rows.front();
}

}  // namespace

recorder &rec() { return *current; }

const std::vector<row> &s2c_rows()
{
    // Built on the first call and kept for the whole process, so references to rows stay valid
    // from one test to the next.
    static const std::vector<row> rows{FSDBAGG_S2C_ROWS(S2C_ROW)};
    return rows;
}

const std::vector<row> &c2s_rows()
{
    static const std::vector<row> rows{FSDBAGG_C2S_ROWS(C2S_ROW)};
    return rows;
}

const row &s2c(const std::string &iface) { return find_row(s2c_rows(), iface); }
const row &c2s(const std::string &iface) { return find_row(c2s_rows(), iface); }

namespace {

// A fixed callback's event; error and flow run no `then`.
void fixed(const char *what, void *h, void *server, int status, void *user_data = nullptr)
{
    event e;
    e.what = what;
    e.h = h;
    e.server = server;
    e.status = status;
    e.user_data = user_data;
    note(e, e.what != "error" && e.what != "flow");
}

void srv_connect(fsdbagg_client_handle *c, fsdbagg_server_handle *s, int status) { fixed("connect", c, s, status); }
void srv_disconnect(fsdbagg_client_handle *c, int status) { fixed("disconnect", c, nullptr, status); }
void srv_error(fsdbagg_client_handle *c, fsdbagg_server_handle *s, int code) { fixed("error", c, s, code); }
void srv_flow(fsdbagg_client_handle *c) { fixed("flow", c, nullptr, 0); }
void cli_connect(fsdbagg_handle *h, int status, void *user_data) { fixed("connect", h, nullptr, status, user_data); }
void cli_disconnect(fsdbagg_handle *h, int status, void *user_data)
{
    fixed("disconnect", h, nullptr, status, user_data);
}
void cli_error(fsdbagg_handle *h, int code) { fixed("error", h, nullptr, code); }
void cli_flow(fsdbagg_handle *h) { fixed("flow", h, nullptr, 0); }

}  // namespace

void StubTest::SetUp()
{
    // Created before the surroundings, so that a callback always has a recorder to write to.
    current = new recorder;
    env_ = std::make_unique<stub_test::surroundings>(
        "fsdbagg-stub-test", std::vector<const char *>{"fsdbagg_nexi_server_info", "fsdbagg_nexi_server_error",
                                                       "fsdbagg_nexi_server_conn", "fsdbagg_nexi_server_msc",
                                                       "fsdbagg_nexi_info", "fsdbagg_nexi_error", "fsdbagg_nexi_conn",
                                                       "fsdbagg_nexi_msc"});
    // Borrowed from env_, so it must not be used once the surroundings are reset.
    loop_ = env_->loop();
}

void StubTest::TearDown()
{
    // Goes first, while the recorder still exists, because callbacks reached from here would go
    // through rec().
    env_.reset();  // runs the delayed releases still queued
    for (auto &k : kept) {
        // Runs while the copied record is still allocated; the copy's own bytes go with clear()
        // below.
        k.release(k.record.get());
    }
    // The list outlives the fixture object, so leftovers would be released a second time by the
    // next test.
    kept.clear();
    delete current;
    current = nullptr;
}

fsdbagg_server_handle *StubTest::make_server()
{
    fsdbagg_server_handle *s = nullptr;
    EXPECT_EQ(fsdbagg_server_handle_create(&s, loop_), 0);
    fsdbagg_server_set_connect_callback(s, srv_connect);
    fsdbagg_server_set_disconnect_callback(s, srv_disconnect);
    fsdbagg_server_set_error_callback(s, srv_error);
    fsdbagg_server_set_flow_resume_callback(s, srv_flow);
    // The server receives the client-to-server messages, hence this table; make_client uses the
    // other one.
    for (const row &r : c2s_rows()) {
        r.set(s);
    }
    gensc_vexn_endpoint ep = stub_test::loopback_endpoint(0);
    EXPECT_EQ(fsdbagg_server_bind(s, &ep), 0);
    return s;
}

vexn_handle_t *StubTest::accept_client(fsdbagg_server_handle *s)
{
    vexn_handle_t *t = vexn_fake::accept(fsdbagg_server_get_transport(s));
    EXPECT_NE(t, nullptr);
    return t;
}

fsdbagg_client_handle *StubTest::connected_client(fsdbagg_server_handle *s, vexn_handle_t **out)
{
    vexn_handle_t *t = stub_test::accept_handshaken(fsdbagg_server_get_transport(s), "fsdbagg");
    EXPECT_FALSE(rec().of("connect").empty());
    *out = t;
    // The per-client handle is read from the transport's user context.
    return handle_of(t);
}

fsdbagg_handle *StubTest::make_client()
{
    fsdbagg_handle *h = nullptr;
    EXPECT_EQ(fsdbagg_handle_create(&h, loop_, nullptr), 0);
    fsdbagg_set_connect_callback(h, cli_connect);
    fsdbagg_set_disconnect_callback(h, cli_disconnect);
    fsdbagg_set_error_callback(h, cli_error);
    fsdbagg_set_flow_resume_callback(h, cli_flow);
    for (const row &r : s2c_rows()) {
        r.set(h);
    }
    return h;
}

fsdbagg_handle *StubTest::connected_server_side(vexn_handle_t **out, bool handshake)
{
    fsdbagg_handle *h = make_client();
    // The transport is already there before the connect call, so it can be fetched now and brought
    // up afterwards.
    vexn_handle_t *t = fsdbagg_get_transport(h);
    gensc_vexn_endpoint ep = stub_test::loopback_endpoint();
    EXPECT_EQ(fsdbagg_connect_with_endpoint(h, &ep, nullptr), 0);
    // Passing null instead of the service name leaves out the peer's INIT, for tests that need a
    // transport that is up but not handshaken.
    stub_test::come_up(t, handshake ? "fsdbagg" : nullptr);
    *out = t;
    return h;
}

linked StubTest::link()
{
    linked l;
    l.srv = make_server();
    l.conn_t = accept_client(l.srv);
    vexn_fake::set_local_endpoint(l.conn_t, 0x7f000001, 5000);
    vexn_fake::set_connected(l.conn_t, true);
    l.cli = make_client();
    l.cli_t = fsdbagg_get_transport(l.cli);
    gensc_vexn_endpoint ep = stub_test::loopback_endpoint();
    EXPECT_EQ(fsdbagg_connect_with_endpoint(l.cli, &ep, nullptr), 0);
    vexn_fake::set_local_endpoint(l.cli_t, 0x7f000001, 1234);
    vexn_fake::set_connected(l.cli_t, true);
    // Comes after the endpoint and the connected state are set, so the client's handler finds the
    // transport already up when it reacts.
    vexn_fake::inject(l.cli_t, VEXN_EV_CONNECTED);
    // Carries the INIT messages across. It uses only the two transports, so it can run while
    // l.conn is still null.
    pump(l);
    l.conn = handle_of(l.conn_t);
    // Counts over the whole test, so link() expects that no connect was recorded before it.
    EXPECT_EQ(rec().of("connect").size(), 2u);  // each side once the other's INIT is in
    return l;
}

void StubTest::pump(const linked &l)
{
    // Ends only after a full round in which neither side had anything to send. If the client
    // answers a server request from its callback, round one moves both and round two finds
    // nothing. A `then` hook that answers every message with a new one would keep this going
    // forever.
    for (bool moved = true; moved;) {
        moved = false;
        for (auto [from, to] : {std::pair{l.conn_t, l.cli_t}, std::pair{l.cli_t, l.conn_t}}) {
            // The relay call stands left of ||, so it runs even when the other direction has
            // already moved something; swapped, it would be skipped.
            moved = relay_(from, to) > 0 || moved;
            // Completes the sender's outstanding sends once their frames have been handed over.
            complete_all(from);
        }
    }
}

void StubTest::unlink(linked &l)
{
    // Outstanding sends are completed while the handles that own them still exist.
    complete_all(l.conn_t);
    complete_all(l.cli_t);
    // The per-client handle goes before the server it was accepted on.
    fsdbagg_client_handle_destroy(l.conn);
    fsdbagg_handle_destroy(l.cli);
    fsdbagg_server_handle_destroy(l.srv);
    // Clears the caller's copy, so no pointer to a destroyed handle remains in it.
    l = linked{};
}

}  // namespace fsdbagg_test
