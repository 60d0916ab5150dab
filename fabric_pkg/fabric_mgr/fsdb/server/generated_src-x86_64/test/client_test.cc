// Client side: creation, finding the server through the directory service,
// the default endpoint filter, the handshake and the reconnect rules.
#include "fsdb_stub_fixture.hpp"

namespace fsdb_test {
namespace {

using ipc_fake::fid;
using ipc_fake::frame;

// Names of the trace points that has_line() and lines() read back. The fixture's SetUp() lists
// both names, along with the server's.
constexpr const char *kCliError = "fsdb_nexi_error";
constexpr const char *kCliConn = "fsdb_nexi_conn";

// Three different addresses, so that the endpoint recorded for a connect tells which offered entry
// was chosen.
constexpr uint32_t A = 0x0a000001, B = 0x0a000002, C = 0x0a000003;

// The port is fixed at 7000, so offered endpoints differ by address alone; the retry test checks
// that this port comes back as well.
std::string ep_bytes(uint32_t address) { return ipc_fake::encode_endpoint(address, 7000); }

// Holds one client handle and its transport for the length of a test. A test that destroys h_
// itself must set it back to nullptr, or TearDown() destroys it a second time.
class Client : public StubTest {
protected:
    void TearDown() override
    {
        // h_ is null when the test used a local handle or released its own. Sends still
        // outstanding are completed before the destroy, unless the transport is already gone. The
        // base TearDown() comes last because it drops the surroundings that supplied the loop the
        // handle was created on.
        if (h_ != nullptr) {
            if (t_ != nullptr && !vexn_fake::destroyed(t_)) complete_all(t_);
            fsdb_handle_destroy(h_);
        }
        StubTest::TearDown();
    }
    // Created, looked up through the directory service; the DS handle.
    brisel_ds_handle_t *looked_up()
    {
        // Overwrites h_ and t_, so a test that calls this in a loop has to release the previous
        // handle first.
        h_ = make_client();
        t_ = fsdb_get_transport(h_);
        EXPECT_EQ(fsdb_connect(h_, &user_data_), 0);
        return stub_test::directory_answers();
    }
    std::vector<vexn_fake::Call> connects() { return vexn_fake::calls("vexn_connect"); }
    // The transport comes up and the server's INIT arrives.
    void come_up(const char *service = "fsdb")
    {
        // The fake's state is set before the event, so the stub's handler already finds a
        // connected transport that is no longer connecting. With a null service the server's INIT
        // is left out and the handshake stays half done, for tests that deliver the next frame
        // themselves.
        vexn_fake::set_connected(t_, true);
        vexn_fake::set_connecting(t_, false);
        vexn_fake::inject(t_, VEXN_EV_CONNECTED);
        if (service != nullptr) vexn_fake::deliver(t_, ipc_fake::init_frame(service));
    }

    fsdb_handle *h_ = nullptr;
    vexn_handle_t *t_ = nullptr;
    int user_data_ = 0;
};

TEST_F(Client, CreationFailuresLeaveNothing)
{
    // Starts as a non-null junk pointer, so the first nullptr check proves that a failed create
    // overwrites the caller's variable.
    fsdb_handle *h = reinterpret_cast<fsdb_handle *>(1);
    // Attaching to the loop fails with -6, not the -4 of a failed transport or memory allocation.
    // The count of live handles shows that no transport is left behind. A scripted result is used
    // up by one call: the good create further down succeeds without resetting it.
    vexn_fake::script("loopa_attach_vexn_handle", -1);
    EXPECT_EQ(fsdb_handle_create(&h, loop_, nullptr), -6);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(vexn_fake::live_handles(), 0);
    vexn_fake::script("vexn_handle_create", -1);
    EXPECT_EQ(fsdb_handle_create(&h, loop_, nullptr), -4);
    EXPECT_EQ(h, nullptr);
    // With 0 the next allocation of the stub fails. Unlike a scripted result this has to be
    // switched off again with -1, or the good create below could not succeed.
    stubeng::testing::fail_allocation_after(0);
    EXPECT_EQ(fsdb_handle_create(&h, loop_, nullptr), -4);
    stubeng::testing::fail_allocation_after(-1);
    EXPECT_EQ(vexn_fake::live_handles(), 0);
    // A good one: named, version, user context.
    ASSERT_EQ(fsdb_handle_create(&h, loop_, &user_data_), 0);
    EXPECT_EQ(vexn_fake::name_of(fsdb_get_transport(h)), "fsdb");
    EXPECT_STREQ(fsdb_get_client_version(h), "0.0.1");
    EXPECT_EQ(fsdb_get_user_context(h), &user_data_);
    // The general setter refuses option 5, yet the dedicated timeout setter succeeds and its 0xff
    // is then found in the transport's option 5.
    EXPECT_EQ(fsdb_set_option(h, 5, 1), -1);
    EXPECT_EQ(fsdb_set_tcp_user_timeout(h, 0xff), 0);
    EXPECT_EQ(vexn_fake::option_of(fsdb_get_transport(h), 5), 0xffu);
    EXPECT_EQ(fsdb_handle_destroy(h), 0);
}

TEST_F(Client, LookupRegistersForTheServiceAndItsInstance)
{
    h_ = make_client();
    t_ = fsdb_get_transport(h_);
    // The instance named last wins, and the refused null does not erase it: the registration below
    // still carries "rack-1".
    ASSERT_EQ(fsdb_set_service_instance(h_, "rack-0"), 0);
    ASSERT_EQ(fsdb_set_service_instance(h_, "rack-1"), 0);
    EXPECT_EQ(fsdb_set_service_instance(h_, nullptr), -1);
    // The option's value is a string pointer passed as an integer. It is set before fsdb_connect()
    // because that call creates the directory handle on which the string is then read back.
    ASSERT_EQ(fsdb_set_option(h_, 3, reinterpret_cast<uintptr_t>("scope")), 0);
    ASSERT_EQ(fsdb_connect(h_, &user_data_), 0);
    auto ds = ipc_fake::ds::handles();
    ASSERT_EQ(ds.size(), 1u);
    EXPECT_EQ(ipc_fake::ds::option4(ds[0]), "scope");
    ipc_fake::ds::fire_connect(ds[0], 5);  // not connected yet: traced, nothing registered
    EXPECT_TRUE(ipc_fake::ds::registrations(ds[0]).empty());
    EXPECT_TRUE(has_line(kCliError, "ds_connect_cb(): was unable to connect to DS for service fsdb\n"));
    // The failed attempt did not use up the lookup: a status of 0 on the same handle now
    // registers.
    ipc_fake::ds::fire_connect(ds[0], 0);
    auto reg = ipc_fake::ds::registrations(ds[0]);
    ASSERT_EQ(reg.size(), 1u);
    EXPECT_EQ(reg[0].service_name, "fsdb");
    EXPECT_TRUE(reg[0].has_instance);
    EXPECT_EQ(reg[0].instance, "rack-1");
    // A refused registration reaches the error callback.
    ipc_fake::ds::fire_registered(ds[0], 3);
    ASSERT_EQ(rec().of("error").size(), 1u);
    EXPECT_EQ(rec().of("error")[0].status, -13);
    // A second connect keeps the lookup and takes the new user data.
    int other = 0;
    // The refused registration did not end the lookup either. The handle count stays at 1, the
    // notification on the old handle still leads to a connection, and its callback carries &other
    // instead of &user_data_.
    EXPECT_EQ(fsdb_connect(h_, &other), 0);
    EXPECT_EQ(ipc_fake::ds::handles().size(), 1u);
    ipc_fake::ds::fire_notify(ds[0], {ep_bytes(A)});
    come_up();
    ASSERT_EQ(rec().of("connect").size(), 1u);
    EXPECT_EQ(rec().of("connect")[0].user_data, &other);
}

TEST_F(Client, FailedDirectoryConnectIsNotReportedAsUnderWayLater)
{
    h_ = make_client();
    t_ = fsdb_get_transport(h_);
    // Creating the directory handle works and connecting it fails. The handle must then be
    // destroyed and forgotten; if it were kept, the next fsdb_connect() would take it for a lookup
    // under way and return 0 without trying.
    ipc_fake::ds::script("brisel_ds_connect", 1);
    EXPECT_EQ(fsdb_connect(h_, nullptr), -1);
    ASSERT_EQ(ipc_fake::ds::handles().size(), 1u);
    EXPECT_TRUE(ipc_fake::ds::destroyed(ipc_fake::ds::handles()[0]));
    EXPECT_TRUE(has_line(kCliError, "fsdb_connect() error 1 while connecting to DS\n"));
    // The next one tries again.
    EXPECT_EQ(fsdb_connect(h_, nullptr), 0);
    // handles() also lists destroyed ones, so the size counts the lookups made so far: the failed
    // one and this one.
    EXPECT_EQ(ipc_fake::ds::handles().size(), 2u);
    ipc_fake::ds::script("brisel_ds_handle_create", -7);
    // Drops the working lookup first. Without this the next fsdb_connect() would keep it and
    // return 0, and the scripted creation failure would not be reached.
    fsdb_disconnect(h_, nullptr);
    EXPECT_EQ(fsdb_connect(h_, nullptr), -1);
}

TEST_F(Client, DefaultFilterChoosesFirstThenKeepsThenMovesToTheLast)
{
    brisel_ds_handle_t *ds = looked_up();
    // Not connected: the first offered.
    ipc_fake::ds::fire_notify(ds, {ep_bytes(A), ep_bytes(B)});
    ASSERT_EQ(connects().size(), 1u);
    EXPECT_EQ(connects()[0].ep.address, A);
    // Tells the fake which peer it is connected to; the filter compares the offered list with this
    // endpoint.
    vexn_fake::set_remote_endpoint(t_, A, 7000);
    come_up();
    // Connected to A, A still offered: nothing changes.
    ipc_fake::ds::fire_notify(ds, {ep_bytes(B), ep_bytes(A)});
    EXPECT_TRUE(has_line(kCliConn, "endpoint matches, ignoring it.\n"));
    EXPECT_TRUE(vexn_fake::calls("vexn_disconnect").empty());
    EXPECT_EQ(connects().size(), 1u);
    // A gone: disconnect and connect to the last of the new list.
    ipc_fake::ds::fire_notify(ds, {ep_bytes(B), ep_bytes(C)});
    EXPECT_EQ(vexn_fake::calls("vexn_disconnect").size(), 1u);
    ASSERT_EQ(connects().size(), 2u);
    EXPECT_EQ(connects()[1].ep.address, C);
    // An entry that does not decode ends the filter; nothing changes.
    vexn_fake::set_connecting(t_, true);
    ipc_fake::ds::fire_notify(ds, {std::string("\x0f", 1), ep_bytes(A)});
    EXPECT_EQ(connects().size(), 2u);
    EXPECT_EQ(vexn_fake::calls("vexn_disconnect").size(), 1u);
}

TEST_F(Client, EmptyListDisconnectsAndTheLostConnectionIsRetried)
{
    brisel_ds_handle_t *ds = looked_up();
    ipc_fake::ds::fire_notify(ds, {ep_bytes(A)});
    vexn_fake::set_remote_endpoint(t_, A, 7000);
    come_up();
    // The empty list ends the connection but does not erase the target. The DISCONNECTED event
    // below connects again to A and port 7000, both remembered from the first notification.
    ipc_fake::ds::fire_notify(ds, {});
    EXPECT_EQ(vexn_fake::calls("vexn_disconnect").size(), 1u);
    EXPECT_EQ(vexn_fake::calls("vexn_handle_endpoint_init").size(), 1u);
    // Not the application's disconnect: back to the target after the delay.
    vexn_fake::inject(t_, VEXN_EV_DISCONNECTED);
    ASSERT_EQ(rec().of("disconnect").size(), 1u);
    EXPECT_EQ(rec().of("disconnect")[0].status, 0);
    // The delay is set on the transport itself, and the second connect is already recorded when
    // the event handler returns; the test does not have to run the loop.
    EXPECT_EQ(vexn_fake::connect_delay_of(t_), 1000u);
    ASSERT_EQ(connects().size(), 2u);
    EXPECT_EQ(connects()[1].ep.address, A);
    EXPECT_EQ(connects()[1].ep.port, 7000u);
}

TEST_F(Client, DisconnectEventsAndTheApplicationsMark)
{
    brisel_ds_handle_t *ds = looked_up();
    ipc_fake::ds::fire_notify(ds, {ep_bytes(A)});
    come_up();
    // A silent end (the stub's own) says nothing and retries nothing.
    vexn_fake::inject(t_, VEXN_EV_DISCONNECTED, 0, nullptr, 0, VEXN_FLAG_SILENT);
    EXPECT_TRUE(rec().of("disconnect").empty());
    EXPECT_EQ(connects().size(), 1u);
    // A lost connection with an error: -1, and a reconnect.
    vexn_fake::inject(t_, VEXN_EV_DISCONNECTED, 104);
    ASSERT_EQ(rec().of("disconnect").size(), 1u);
    EXPECT_EQ(rec().of("disconnect")[0].status, -1);
    EXPECT_EQ(connects().size(), 2u);
    come_up();
    // The application's disconnect: the lookup goes, the next event ends it.
    ASSERT_EQ(fsdb_disconnect(h_, &user_data_), 0);
    EXPECT_TRUE(ipc_fake::ds::destroyed(ds));
    vexn_fake::inject(t_, VEXN_EV_DISCONNECTED);
    ASSERT_EQ(rec().of("disconnect").size(), 2u);
    EXPECT_EQ(rec().of("disconnect")[1].status, 0);
    EXPECT_EQ(rec().of("disconnect")[1].user_data, &user_data_);
    EXPECT_EQ(connects().size(), 2u);
    // The mark is cleared: a later loss reconnects again.
    vexn_fake::inject(t_, VEXN_EV_DISCONNECTED);
    EXPECT_EQ(connects().size(), 3u);
    // And a new connect makes a new lookup.
    EXPECT_EQ(fsdb_connect(h_, nullptr), 0);
    EXPECT_EQ(ipc_fake::ds::handles().size(), 2u);
}

TEST_F(Client, FailedConnectIsReportedAndTriedAgain)
{
    brisel_ds_handle_t *ds = looked_up();
    ipc_fake::ds::fire_notify(ds, {ep_bytes(B)});
    // An event argument of 1 reports a failed connect. The transport's error becomes the status
    // when there is one (111), and -1 stands in when it is 0, so a failure is not mistaken for
    // success. Each round connects again to B, which makes 1 + 2 = 3 connects.
    for (int err : {111, 0}) {
        vexn_fake::set_error(t_, err);
        vexn_fake::inject(t_, VEXN_EV_CONNECTED, 1);
    }
    auto c = rec().of("connect");
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0].status, 111);
    EXPECT_EQ(c[1].status, -1);
    // The getter gives the status of the latest failure, not of the first.
    EXPECT_EQ(fsdb_get_error_code(h_), -1);
    ASSERT_EQ(connects().size(), 3u);
    EXPECT_EQ(connects()[2].ep.address, B);
}

TEST_F(Client, HandshakeSendsOwnInitFirstAndCompletesOnTheServers)
{
    brisel_ds_handle_t *ds = looked_up();
    ipc_fake::ds::fire_notify(ds, {ep_bytes(A)});
    // Set before the transport comes up, because the client's INIT is built on that event and
    // carries this address as its node_address.
    vexn_fake::set_local_endpoint(t_, 0x7f000001, 5);
    // Without the server's INIT, the one frame sent is the client's own. It goes out as soon as
    // the transport is connected, and the connect callback is still held back.
    come_up(nullptr);
    auto f = sent(t_);
    ASSERT_EQ(f.size(), 1u);
    ipc_fake::header init;
    ASSERT_TRUE(ipc_fake::parse_frame(f[0], &init, nullptr));
    EXPECT_EQ(init.function_id, 0x8000u);
    EXPECT_EQ(init.service_name, "fsdb");
    EXPECT_EQ(init.node_address, 0x7f000001u);
    EXPECT_TRUE(has_line(kCliConn, "Sending INIT message for to server for service fsdb.\n"));
    EXPECT_TRUE(rec().of("connect").empty());
    // Address, process id, version and program name all differ from the client's own values, so
    // the getters below can have them from this frame alone.
    vexn_fake::deliver(t_, ipc_fake::init_frame("fsdb", 0x0a000009, 777, "1.2", "vennor-host"));
    ASSERT_EQ(rec().of("connect").size(), 1u);
    EXPECT_EQ(rec().of("connect")[0].status, 0);
    EXPECT_EQ(rec().of("connect")[0].user_data, &user_data_);
    EXPECT_EQ(fsdb_get_pid(h_), 777u);
    EXPECT_EQ(fsdb_get_remote_ip(h_), 0x0a000009u);
    EXPECT_STREQ(fsdb_get_server_argv0(h_), "vennor-host");
    EXPECT_STREQ(fsdb_get_server_version(h_), "1.2");
    // A search for part of the line, since the text in front of it is not checked here.
    auto conn = lines(kCliConn);
    EXPECT_TRUE(std::any_of(conn.begin(), conn.end(), [](const std::string &l) {
        return l.find("to  service fsdb. NEXI connection completed. Server is vennor-host (PID=777)") !=
               std::string::npos;
    }));
}

TEST_F(Client, MisbehavingServerBeforeItsInitIsLeftAndConnectedAgain)
{
    // Each case is one frame delivered where the server's INIT is due: a request, a frame whose
    // header does not decode, and an INIT naming another service. The first two reach the connect
    // callback with their own status; the wrong name leaves a trace line and no callback.
    struct {
        std::string bytes;
        int connect_status;  // 0 = no callback
        const char *error_line;
    } cases[] = {
        {frame(fid(3)), -18, "fsdb: Received topo_update_request message on never-completed connection\n"},
        {std::string("\0\0\0\2\x0f\x0f", 6), -7, nullptr},
        {ipc_fake::init_frame("fsdbagg"), 0,
         "NEXI handshake failed in server-name checking (client-string, client-string-static, server-string) = "
         "((null), fsdb, fsdbagg)\n"},
    };
    brisel_ds_handle_t *ds = looked_up();
    ipc_fake::ds::fire_notify(ds, {ep_bytes(A)});
    for (auto &k : cases) {
        SCOPED_TRACE(k.connect_status);
        rec().events.clear();
        // All cases share one handle and the fake's call log keeps growing, so each round compares
        // with counts taken at its start.
        const size_t silent = vexn_fake::calls("vexn_silent_disconnect").size();
        const size_t again = connects().size();
        come_up(nullptr);
        vexn_fake::deliver(t_, k.bytes);
        auto c = rec().of("connect");
        if (k.connect_status != 0) {
            ASSERT_EQ(c.size(), 1u);
            EXPECT_EQ(c[0].status, k.connect_status);
        } else {
            EXPECT_TRUE(c.empty());
        }
        if (k.error_line != nullptr) {
            EXPECT_TRUE(has_line(kCliError, k.error_line));
        }
        EXPECT_EQ(vexn_fake::calls("vexn_silent_disconnect").size(), silent + 1);
        ASSERT_EQ(connects().size(), again + 1);
        // No new notification arrives in the loop; the target is still the one offered before it.
        EXPECT_EQ(connects().back().ep.address, A);
        EXPECT_TRUE(rec().of("topo_request").empty());
        // Delivers the end that the silent disconnect asked for and completes the outstanding
        // sends, so the next round starts from a finished connection. The silent flag keeps this
        // event from causing a further reconnect.
        vexn_fake::inject(t_, VEXN_EV_DISCONNECTED, 0, nullptr, 0, VEXN_FLAG_SILENT);
        complete_all(t_);
    }
}

TEST_F(Client, MissingReceiveBufferDoesNotCompleteTheHandshake)
{
    brisel_ds_handle_t *ds = looked_up();
    ipc_fake::ds::fire_notify(ds, {ep_bytes(A)});
    come_up(nullptr);
    // The allocation for the incoming frame fails, which is reported as -4. The same frame
    // delivered with memory available gives -18 below, so the failure left the handshake state as
    // it was.
    stubeng::testing::fail_allocation_after(0);
    vexn_fake::deliver(t_, frame(fid(3)));
    stubeng::testing::fail_allocation_after(-1);
    ASSERT_EQ(rec().of("connect").size(), 1u);
    EXPECT_EQ(rec().of("connect")[0].status, -4);
    // Still awaiting the server's INIT: a request now is a misbehaving server.
    vexn_fake::deliver(t_, frame(fid(3)));
    ASSERT_EQ(rec().of("connect").size(), 2u);
    EXPECT_EQ(rec().of("connect")[1].status, -18);
    EXPECT_TRUE(rec().of("topo_request").empty());
}

TEST_F(Client, FailuresAfterTheHandshake)
{
    brisel_ds_handle_t *ds = looked_up();
    ipc_fake::ds::fire_notify(ds, {ep_bytes(A)});
    come_up();
    // Drops the event of the completed handshake, so that the checks below deal with later
    // failures alone.
    rec().events.clear();
    // An undecodable header: error -7, disconnect, connect again.
    vexn_fake::deliver(t_, std::string("\0\0\0\1\x0f", 5));
    ASSERT_EQ(rec().of("error").size(), 1u);
    EXPECT_EQ(rec().of("error")[0].status, -7);
    EXPECT_EQ(vexn_fake::calls("vexn_disconnect").size(), 1u);
    EXPECT_EQ(connects().size(), 2u);
    // An undecodable payload: error -8, silent disconnect, connect again.
    ipc_fake::header req = fid(3);
    req.has_request_id = true;
    req.request_id = 4;
    vexn_fake::deliver(t_, frame(req, std::string("\x0a\x09", 2)));
    ASSERT_EQ(rec().of("error").size(), 2u);
    EXPECT_EQ(rec().of("error")[1].status, -8);
    EXPECT_TRUE(has_line(kCliError, "Invalid message payload for topo_update_request callback.\n"));
    EXPECT_EQ(vexn_fake::calls("vexn_silent_disconnect").size(), 1u);
    EXPECT_EQ(connects().size(), 3u);
    // Send completion and message errors are only reported.
    vexn_fake::inject(t_, VEXN_EV_SEND_DONE, 1, malloc(4), 4);
    vexn_fake::inject(t_, VEXN_EV_MESSAGE, 1, malloc(4), 4);
    ASSERT_EQ(rec().of("error").size(), 4u);
    EXPECT_EQ(rec().of("error")[2].status, -9);
    EXPECT_EQ(rec().of("error")[3].status, -10);
    EXPECT_EQ(vexn_fake::calls("vexn_disconnect").size(), 1u);
    // A message no callback waits for.
    vexn_fake::deliver(t_, frame(fid(30)));
    EXPECT_TRUE(has_line(kCliError, "NEXI configuration error for fsdb: callback for server function "
                                    "bundle_status_update_resp_notify not configured\n"));
    // client_unregistered answers nothing: it never reaches a callback.
    vexn_fake::set_connected(t_, true);
    gensc_fsdb_client_info info;
    gensc_fsdb_client_info_init(&info);
    ASSERT_EQ(fsdb_client_register(h_, &info, 1), 0);
    ipc_fake::header unreg = fid(2);
    unreg.has_request_id = true;
    // Uses the id of the request just sent, so the answer belongs to a pending request and the
    // missing callback is the reason it goes nowhere.
    unreg.request_id = last_header(t_).request_id;
    vexn_fake::deliver(t_, frame(unreg));
    EXPECT_TRUE(has_line(kCliError, "NEXI configuration error for fsdb: callback for server function "
                                    "client_unregistered not configured\n"));
    EXPECT_TRUE(rec().of("registered").empty());
}

TEST_F(Client, PendingRequestsDieWithTheConnection)
{
    brisel_ds_handle_t *ds = looked_up();
    ipc_fake::ds::fire_notify(ds, {ep_bytes(A)});
    come_up();
    gensc_fsdb_client_info info;
    gensc_fsdb_client_info_init(&info);
    ASSERT_EQ(fsdb_client_register(h_, &info, 1), 0);
    // Keeps the id from the first connection. After the disconnect and a new handshake on the same
    // handle, an answer with this id must find no entry, even though the connection itself works.
    const uint32_t first = last_header(t_).request_id;
    ASSERT_EQ(fsdb_disconnect(h_, nullptr), 0);
    vexn_fake::inject(t_, VEXN_EV_DISCONNECTED);
    ipc_fake::header resp = fid(1);
    resp.has_request_id = true;
    resp.request_id = first;
    come_up();
    vexn_fake::deliver(t_, frame(resp));
    EXPECT_TRUE(rec().of("registered").empty());
    EXPECT_TRUE(has_line("fsdb_nexi_info", "response dispatching failed entry for ID " + std::to_string(first) + "\n"));
}

TEST_F(Client, ApplicationMayDestroyTheHandleInsideItsCallbacks)
{
    // Each round builds its own client and destroys it from a different callback. The stub must
    // not touch the handle's connection after that callback returns.
    for (int where = 0; where < 3; where++) {
        SCOPED_TRACE(where);
        rec().events.clear();
        brisel_ds_handle_t *ds = looked_up();
        ipc_fake::ds::fire_notify(ds, {ep_bytes(A)});
        come_up();
        // Set after come_up(), since the connect callback runs this hook too and would destroy the
        // handle before the case under test is reached.
        rec().then = [](void *h) { fsdb_handle_destroy(static_cast<fsdb_handle *>(h)); };
        ipc_fake::header req = fid(3);
        req.has_request_id = true;
        req.request_id = 8;
        switch (where) {
        case 0: vexn_fake::inject(t_, VEXN_EV_DISCONNECTED); break;  // in the disconnect callback
        case 1: vexn_fake::deliver(t_, frame(req)); break;           // in a request callback
        case 2: {                                                    // in a response callback
            gensc_fsdb_client_info info;
            gensc_fsdb_client_info_init(&info);
            ASSERT_EQ(fsdb_client_register(h_, &info, 1), 0);
            ipc_fake::header resp = fid(1);
            resp.has_request_id = true;
            resp.request_id = last_header(t_).request_id;
            complete_all(t_);
            vexn_fake::deliver(t_, frame(resp));
            break;
        }
        }
        rec().then = nullptr;
        EXPECT_TRUE(vexn_fake::destroyed(t_));
        EXPECT_TRUE(ipc_fake::ds::destroyed(ds));
        // The call log spans the rounds and each client connects once, so round 0 expects 1 and
        // round 2 expects 3. One more would be a reconnect made after the destroy.
        EXPECT_EQ(connects().size(), 1u * (where + 1));  // no reconnect after the destroy
        EXPECT_TRUE(vexn_fake::misuse().empty());
        EXPECT_EQ(fsdb_handle_destroy(h_), 0);
        // Keeps TearDown() away from the destroyed handle and transport, also when this was the
        // last round.
        h_ = nullptr;
        t_ = nullptr;
    }
}

TEST_F(Client, DestroyAfterDisconnectAndConnectDropsTheNewLookup)
{
    // No transport event is injected, so the mark of the disconnect is still set when the second
    // connect makes ds[1]. The destroy has to drop that lookup regardless of the mark.
    h_ = make_client();
    ASSERT_EQ(fsdb_connect(h_, nullptr), 0);
    ASSERT_EQ(fsdb_disconnect(h_, nullptr), 0);  // its mark stays until the transport's event
    ASSERT_EQ(fsdb_connect(h_, nullptr), 0);
    auto ds = ipc_fake::ds::handles();
    ASSERT_EQ(ds.size(), 2u);
    EXPECT_FALSE(ipc_fake::ds::destroyed(ds[1]));
    EXPECT_EQ(fsdb_handle_destroy(h_), 0);
    h_ = nullptr;
    EXPECT_TRUE(ipc_fake::ds::destroyed(ds[1]));  // no directory callback reaches the released handle
}

TEST_F(Client, DestroyOfNothingSaysSo)
{
    // Without a handle the message goes to stderr, not to a trace point, so it is captured there.
    // The expected text is the three lines in the order of the calls.
    testing::internal::CaptureStderr();
    EXPECT_EQ(fsdb_handle_destroy(nullptr), -1);
    EXPECT_EQ(fsdb_server_handle_destroy(nullptr), -1);
    EXPECT_EQ(fsdb_client_handle_destroy(nullptr), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "fsdb_handle_destroy() invoked on NULL handle.\n"
              "fsdb_server_handle_destroy() invoked on NULL handle.\n"
              "fsdb_client_handle_destroy() invoked on NULL handle.\n");
}

}  // namespace
}  // namespace fsdb_test
