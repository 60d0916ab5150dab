// Server handle: binding, activation and publication, deactivation,
// destruction with clients awaiting INIT, options and getters.
#include "stubtest_fixture.hpp"

namespace stubtest {
namespace {

// What a server hands over: its address, no port, type 1 and three
// attributes, one with a string and one with bytes.
struct description {
    // d points at attrs, and attrs points at name and bytes, so the parts belong together: a
    // copied description would still point into the one it was copied from. name and bytes have
    // their initial values before the constructor body runs.
    gensc_ds_service_description d;
    gensc_ds_service_attribute attrs[3];
    char name[8] = "rack";
    uint8_t bytes[3] = {1, 2, 3};
    description() {
        memset(&d, 0, sizeof d);
        memset(attrs, 0, sizeof attrs);
        gensc_vexn_endpoint_set_address(&d.endpoint, 0x7f000002);
        d.has.endpoint = 1;
        d.service_type = 1;
        d.has.service_type = 1;
        // Pairs of key and int_value. The first two entries gain a string and bytes below; the
        // third keeps just its integer, which lets a test see that an absent string stays absent
        // after publication.
        const int keys[3][2] = {{10, 4}, {1, 1}, {2, 1}};
        for (int i = 0; i < 3; i++) {
            attrs[i].key = keys[i][0];
            attrs[i].int_value = keys[i][1];
            attrs[i].has.key = attrs[i].has.int_value = 1;
        }
        attrs[0].string_value = name;
        attrs[0].has.string_value = 1;
        // Bytes carry an explicit length because they have no terminator; the string next to them
        // relies on its own.
        attrs[1].bytes_value = bytes;
        attrs[1].bytes_value_len = sizeof bytes;
        attrs[1].has.bytes_value = 1;
        d.attributes = attrs;
        d.attributes_count = 3;
        d.has.attributes = 1;
    }
};

// Gives a test one server that has been created but not activated. A test that destroys srv_
// itself must set it to null, or TearDown destroys it once more.
class Activation : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        srv_ = make_server();
    }
    void TearDown() override {
        // The padding is a setting of the fake, not of the server, so it is put back here, where
        // it is also reached when an ASSERT ended the test early.
        ipc_fake::set_endpoint_padding(0);
        if (srv_ != nullptr) stubtest_server_handle_destroy(srv_);
        EngineTest::TearDown();
    }
    stubtest_server_handle *srv_ = nullptr;
};

// Uses a server of its own next to srv_. srv_ is never activated here, so the counts of directory
// handles, publications and unbinds below belong to s alone.
TEST_F(Activation, PublishesACopyOfTheDescriptionOnceTheDirectoryAnswers) {
    description desc;
    stubtest_server_handle *s = nullptr;
    ASSERT_EQ(stubtest_server_handle_create(&s, loop(), nullptr), 0);
    vexn_handle_t *listener = stubtest_server_get_transport(s);
    ASSERT_EQ(stubtest_server_activate(s, &desc.d), 0);
    auto bind = vexn_fake::calls("vexn_bind");
    // ASSERT rather than EXPECT, since back() on an empty list is undefined.
    ASSERT_FALSE(bind.empty());
    EXPECT_EQ(bind.back().ep.address, 0x7f000002u);
    EXPECT_EQ(vexn_fake::option_of(listener, 3), 1u);
    EXPECT_EQ(vexn_fake::option_of(listener, 4), 4u);
    EXPECT_TRUE(has_line(kSrv.conn, "service stubtest bound succesfully.\n"));
    EXPECT_TRUE(has_line(kSrv.conn, "connecting to DS for publishing service stubtest\n"));
    // The trace buffers are open, the message-sequence one with its entity line.
    EXPECT_NE(stubtest_server_get_ktrail_handle(s), nullptr);
    EXPECT_NE(stubtest_server_get_ktrail_info_handle(s), nullptr);
    EXPECT_TRUE(has_line_starting(kSrv.msc, "  @msc_entity id=\"$n/$p\" display_name=\""));
    auto ds = ipc_fake::ds::handles();
    ASSERT_EQ(ds.size(), 1u);
    EXPECT_EQ(ipc_fake::ds::context(ds[0]), s);
    // The directory handle exists, but its connect callback has not fired yet, so nothing may be
    // published so far.
    EXPECT_TRUE(ipc_fake::ds::publications(ds[0]).empty());
    // The application may let go of its description now.
    memset(desc.name, 'x', sizeof desc.name - 1);
    // The name is now seven x characters and the first byte is 9. Had activation kept pointers
    // instead of copies, the checks below for "rack" and the bytes 1, 2, 3 would fail.
    desc.bytes[0] = 9;
    ipc_fake::ds::fire_connect(ds[0], 0);
    EXPECT_TRUE(has_line(kSrv.info, "stubtest_activate_brisel_ds_connect_cb called, status=0\n"));
    EXPECT_TRUE(has_line(kSrv.conn, "published service stubtest with DS.\n"));
    auto p = ipc_fake::ds::publications(ds[0]);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].service_type, 1);
    // encode_endpoint also writes a port field, which the description never set. Comparing with
    // the first six bytes shows that the published endpoint ends after the address.
    EXPECT_EQ(p[0].endpoint, ipc_fake::encode_endpoint(0x7f000002, 0).substr(0, 6));
    EXPECT_FALSE(p[0].has_instance);
    ASSERT_EQ(p[0].attributes.size(), 3u);
    EXPECT_EQ(p[0].attributes[0].key, 10);
    EXPECT_EQ(p[0].attributes[0].int_value, 4);
    EXPECT_EQ(p[0].attributes[0].string_value, "rack");
    EXPECT_EQ(p[0].attributes[1].bytes_value, std::string("\1\2\3", 3));
    EXPECT_FALSE(p[0].attributes[2].has_string);
    // Every reconnection of the directory service publishes again; a refusal is traced.
    ipc_fake::ds::script("brisel_ds_publish_service", 5);
    ipc_fake::ds::fire_connect(ds[0], 0);
    EXPECT_TRUE(has_line(kSrv.error, "error 5 publishing service stubtest with DS.\n"));
    ipc_fake::ds::fire_connect(ds[0], 1);
    // Three connect events with status 0, 0 and 1 leave two publications. The next one is
    // therefore p[2] below.
    EXPECT_EQ(ipc_fake::ds::publications(ds[0]).size(), 2u);
    // A second activation rebinds and publishes at once through the same handle.
    description again;
    again.d.service_type = 2;
    again.d.attributes_count = 1;
    // No deactivation comes first and no connect event is fired afterwards: the directory handle
    // is already there, so the call itself has to publish. Of the three attributes in the array
    // one is published, because attributes_count rules.
    ASSERT_EQ(stubtest_server_activate(s, &again.d), 0);
    EXPECT_EQ(ipc_fake::ds::handles().size(), 1u);
    p = ipc_fake::ds::publications(ds[0]);
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[2].service_type, 2);
    EXPECT_EQ(p[2].attributes.size(), 1u);
    EXPECT_TRUE(has_line(kSrv.conn, "publishing service stubtest with DS\n"));
    // Deactivation withdraws it and unbinds; the transport stays.
    EXPECT_EQ(stubtest_server_deactivate(s), 0);
    EXPECT_TRUE(ipc_fake::ds::destroyed(ds[0]));
    // The count covers the whole test, so the single unbind is the deactivation's; the second
    // activation bound again without unbinding first.
    EXPECT_EQ(vexn_fake::calls("vexn_unbind").size(), 1u);
    EXPECT_TRUE(has_line(kSrv.info, "deactivating service  stubtest\n"));
    EXPECT_EQ(stubtest_server_get_transport(s), listener);
    // And a new activation starts over with a new directory-service handle.
    ASSERT_EQ(stubtest_server_activate(s, &desc.d), 0);
    EXPECT_EQ(ipc_fake::ds::handles().size(), 2u);
    // s is destroyed here while active, because TearDown knows about srv_ and nothing else.
    stubtest_server_handle_destroy(s);
}

TEST_F(Activation, EndpointOfSixteenBytesIsTooLong) {
    description desc;
    // The plain encoding is 6 bytes, so the padding is 9 in the first round and 10 in the second,
    // giving encodings of 15 and 16 bytes. The buffer holds 16, and one that would be filled
    // completely is already refused.
    const size_t plain = ipc_fake::encode_endpoint(0x7f000002, 0).size() - 2;  // without the port field
    for (size_t total : {15, 16}) {
        SCOPED_TRACE(total);
        ipc_fake::set_endpoint_padding(total - plain);
        EXPECT_EQ(stubtest_server_activate(srv_, &desc.d), total == 15 ? 0 : -1);
        // Runs after the refused activation as well as after the good one, so the second round
        // does not start from an active server.
        stubtest_server_deactivate(srv_);
    }
    EXPECT_TRUE(has_line(kSrv.info, "endpoint bloat in stubtest_activate()\n"));
}

TEST_F(Activation, FailuresAreTracedAndCloseTheInfoAndErrorBuffers) {
    description desc;
    // One row for each cause of failure: the trace line it must leave, the buffer that line goes
    // to, and whether the activation had got far enough that it must unbind again.
    struct {
        const char *what;
        const char *line;
        const char *buffer;
        bool unbinds;
    } cases[] = {
        {"null", "stubtest_activate(): invalid NULL argument\n", kSrv.error, false},
        {"bind", "stubtest_activate() failed to bind \n", kSrv.error, false},
        {"publish_info", "stubtest_activate() failed to allocate publish_info\n", kSrv.error, false},
        {"service_info", "stubtest_activate() failed to allocate service_info\n", kSrv.error, true},
        {"endpoint", "unable to allocate 16 in stubtest_activate()\n", kSrv.info, true},
        {"attributes", "stubtest_activate() failed to allocate attributes copy\n", kSrv.error, true},
        {"string", "stubtest_activate() failed to duplicate attribute string value\n", kSrv.error, true},
        {"bytes", "stubtest_activate() failed to duplicate attribute bytes value\n", kSrv.error, true},
        {"ds_create", "stubtest_activate() failed to create brisel_ds handle\n", kSrv.error, true},
        {"ds_connect", "stubtest_activate() failed to connect to brisel_ds\n", kSrv.error, true},
    };
    // The same server goes through all the rows. A failure that left something behind would
    // therefore show up in a later row or in the good activation at the end.
    for (auto &k : cases) {
        SCOPED_TRACE(k.what);
        const std::string w = k.what;
        // The fake's list of calls grows over the rows, so the check below compares the difference
        // and not the total.
        const size_t unbinds = vexn_fake::calls("vexn_unbind").size();
        const gensc_ds_service_description *d = &desc.d;
        // Allocations of an activation, in order: publish info, its name, service info,
        // endpoint buffer, attribute array, string value, bytes value.
        if (w == "null") d = nullptr;
        if (w == "bind") vexn_fake::script("vexn_bind", -1);
        if (w == "publish_info") stubeng::testing::fail_allocation_after(0);
        // The argument is the number of allocations that still succeed. With 2, publish info and
        // its name are allocated and service info, the third, fails.
        if (w == "service_info") stubeng::testing::fail_allocation_after(2);
        if (w == "endpoint") stubeng::testing::fail_allocation_after(3);
        if (w == "attributes") stubeng::testing::fail_allocation_after(4);
        if (w == "string") stubeng::testing::fail_allocation_after(5);
        if (w == "bytes") stubeng::testing::fail_allocation_after(6);
        // A scripted result is used up by one call, so it needs no reset, unlike the allocation
        // failure.
        if (w == "ds_create") ipc_fake::ds::script("brisel_ds_handle_create", -1);
        if (w == "ds_connect") ipc_fake::ds::script("brisel_ds_connect", -1);
        EXPECT_EQ(stubtest_server_activate(srv_, d), -1);
        // Switched off before the checks, so that nothing after the activation runs into the
        // failure.
        stubeng::testing::fail_allocation_after(-1);
        EXPECT_TRUE(has_line(k.buffer, k.line));
        EXPECT_EQ(stubtest_server_get_ktrail_handle(srv_), nullptr);
        EXPECT_EQ(stubtest_server_get_ktrail_info_handle(srv_), nullptr);
        EXPECT_EQ(vexn_fake::calls("vexn_unbind").size() - unbinds, k.unbinds ? 1u : 0u);
    }
    // Comes from the "bind" row: the function that binds leaves a line of its own besides the one
    // the activation leaves.
    EXPECT_TRUE(has_line(kSrv.error, "stubtest_bind() failed in vexn_bind()\n"));
    // Still usable.
    EXPECT_EQ(stubtest_server_activate(srv_, &desc.d), 0);
    EXPECT_NE(stubtest_server_get_ktrail_handle(srv_), nullptr);
}

// Two clients stop before their INIT and one has completed it. Destroying the server must take the
// transports of the first two with it and leave the third working.
TEST_F(Activation, DestroyTakesTheClientsAwaitingInitAndLeavesTheOthers) {
    vexn_handle_t *a = accept_client(srv_);
    vexn_handle_t *b = accept_client(srv_);
    vexn_handle_t *done = nullptr;
    stubtest_client_handle *c = connected_client(srv_, &done);
    // Fetched now because the server cannot be asked for its transport once it is destroyed.
    vexn_handle_t *listener = stubtest_server_get_transport(srv_);
    EXPECT_EQ(stubtest_server_handle_destroy(srv_), 0);
    // This call has to read the handle the first one destroyed, so the handle's memory must
    // outlast the first call.
    EXPECT_EQ(stubtest_server_handle_destroy(srv_), 0);  // marked: nothing more
    EXPECT_TRUE(vexn_fake::destroyed(a));
    EXPECT_TRUE(vexn_fake::destroyed(b));
    EXPECT_TRUE(vexn_fake::destroyed(listener));
    EXPECT_FALSE(vexn_fake::destroyed(done));
    // Cleared before the remaining checks, so TearDown does not touch the server again.
    srv_ = nullptr;
    EXPECT_EQ(stubtest_client_get_pid(c), 4242u);  // the application's until it destroys it
    EXPECT_EQ(stubtest_client_handle_destroy(c), 0);
    EXPECT_TRUE(vexn_fake::misuse().empty());
}

TEST_F(Activation, OptionsAndGetters) {
    EXPECT_EQ(stubtest_server_get_error_code(srv_), 0);
    EXPECT_EQ(stubtest_server_set_service_instance(srv_, nullptr), -1);
    EXPECT_EQ(stubtest_server_set_tcp_user_timeout(srv_, 30), 0);
    // The timeout has its own setter and ends up as option 5 of the transport. That number belongs
    // to the transport: the stub's own set_option refuses 5 just below.
    EXPECT_EQ(vexn_fake::option_of(stubtest_server_get_transport(srv_), 5), 30u);
    int ctx = 0;
    stubtest_server_set_user_context(srv_, &ctx);
    EXPECT_EQ(stubtest_server_get_user_context(srv_), &ctx);
    vexn_handle_t *t = nullptr;
    stubtest_client_handle *c = connected_client(srv_, &t);
    EXPECT_EQ(stubtest_client_set_option(c, 5, 1), -1);
    EXPECT_EQ(stubtest_client_set_option(c, 0, 1), -1);
    EXPECT_EQ(stubtest_client_set_option(c, 1, 77), 0);
    EXPECT_EQ(vexn_fake::option_of(t, 1), 77u);
    EXPECT_EQ(stubtest_client_set_option(c, 2, 9), 0);
    EXPECT_EQ(vexn_fake::option_of(t, 2), 9u);
    // Option 3 takes a string, passed as the integer value of its pointer. A literal is used here,
    // so the pointer stays valid whatever the stub does with it.
    EXPECT_EQ(stubtest_client_set_option(c, 3, reinterpret_cast<uintptr_t>("x")), 0);
    EXPECT_EQ(stubtest_client_get_transport(c), t);
    // The server already has &ctx as its context when this client is accepted, so null shows that
    // a client does not inherit it.
    EXPECT_EQ(stubtest_client_get_user_context(c), nullptr);
    stubtest_client_set_user_context(c, &ctx);
    EXPECT_EQ(stubtest_client_get_user_context(c), &ctx);
    // The message-sequence buffer opens with the trace parent.
    EXPECT_EQ(stubtest_server_set_ktrail_parent_handle(srv_, nullptr), 0);
    EXPECT_TRUE(has_line_starting(kSrv.msc, "  @msc_entity id=\"$n/$p\" display_name=\""));
    // Disconnecting drops the pending requests at once; the transport's event ends it.
    vexn_fake::set_connected(t, true);
    gensc_ct_all topo;
    gensc_ct_all_init(&topo);
    ASSERT_EQ(stubtest_topo_request(c, &topo, 1), 0);
    // The request just sent is pending. The count must be 0 before any transport event is
    // injected, which shows that the call itself drops it; the disconnect callback still waits for
    // the event.
    EXPECT_EQ(stubtest_client_disconnect(c, nullptr), 0);
    EXPECT_EQ(pending_of(c), 0u);
    vexn_fake::inject(t, VEXN_EV_DISCONNECTED);
    ASSERT_EQ(rec().of("disconnect").size(), 1u);
    EXPECT_EQ(rec().of("disconnect")[0].status, 0);
    complete_all(t);
    stubtest_client_handle_destroy(c);
}

}  // namespace
}  // namespace stubtest
