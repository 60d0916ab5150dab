// The recording fakes stubgen writes, on the engine's test catalogue: what
// stub_fake.hpp promises of every side's fake.
#include <gtest/gtest.h>

#include "stubtest_nexi_fake.h"
#include "stubtest_nexi_server_fake.h"

namespace {

class StubFake : public ::testing::Test {
protected:
    // The fakes' state is shared by the whole process, so without this the answers and logs of one
    // test would reach the next.
    void TearDown() override { stub_fake::reset(); }
};

TEST_F(StubFake, HandleOperationsAreLoggedAndAnswerAsTold) {
    stubtest_server_handle *s = nullptr;
    // A create told to fail must leave s null. The failed call is logged all the same, which is
    // why the list of names below starts with two creates.
    stub_fake::answer("stubtest_server_handle_create", -4);
    EXPECT_EQ(stubtest_server_handle_create(&s, nullptr, nullptr), -4);
    EXPECT_EQ(s, nullptr);
    stub_fake::answer("stubtest_server_handle_create", 0);
    ASSERT_EQ(stubtest_server_handle_create(&s, nullptr, nullptr), 0);
    EXPECT_EQ(stubtest_server_fake::last_handle(), s);
    EXPECT_STREQ(stubtest_server_get_server_version(s), "0.0.1");
    EXPECT_EQ(stubtest_server_get_transport(s), nullptr);
    // The activation's description, copied with its attributes.
    gensc_ds_service_attribute a[2] = {};
    a[1].key = 10;
    gensc_ds_service_description d{};
    d.service_type = 2;
    d.attributes = a;
    d.attributes_count = 2;
    stub_fake::answer("stubtest_server_activate", -1);
    EXPECT_EQ(stubtest_server_activate(s, &d), -1);
    // Changed after the call: the log must still show 10, even though the activation was refused
    // with -1.
    a[1].key = 11;
    const auto *got = stub_fake::last_msg<stub_fake::description>("stubtest_server_activate");
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->d.service_type, 2);
    ASSERT_EQ(got->attributes.size(), 2u);
    // Read through the description's own pointer, not the vector, to show that the pointer was
    // moved to the copied array.
    EXPECT_EQ(got->d.attributes[1].key, 10);
    // A per-client handle is one per id; what is stored on it stays there.
    stubtest_client_handle *c = stubtest_server_fake::client(3);
    EXPECT_EQ(stubtest_server_fake::client(3), c);
    EXPECT_NE(stubtest_server_fake::client(4), c);
    int ctx = 0;
    EXPECT_EQ(stubtest_client_set_user_context(c, &ctx), 0);
    EXPECT_EQ(stubtest_client_get_user_context(c), &ctx);
    EXPECT_EQ(stubtest_client_disconnect(c, nullptr), 0);
    EXPECT_EQ(stubtest_server_handle_destroy(s), 0);
    // The getters called above are absent: they leave no entry, while setting the user context
    // does.
    EXPECT_EQ(stubtest_server_fake::state().calls.names(),
              (std::vector<std::string>{"stubtest_server_handle_create", "stubtest_server_handle_create",
                                        "stubtest_server_activate", "stubtest_client_set_user_context",
                                        "stubtest_client_disconnect", "stubtest_server_handle_destroy"}));
    EXPECT_EQ(stub_fake::calls("stubtest_client_disconnect")[0].h, c);
    // Reset forgets the handles, the answers and the log.
    stub_fake::reset();
    EXPECT_EQ(stubtest_server_fake::last_handle(), nullptr);
    EXPECT_TRUE(stubtest_server_fake::state().calls.empty());
    // The -1 told earlier is gone, so the default 0 comes back; the fake takes a null handle here.
    EXPECT_EQ(stubtest_server_activate(nullptr, &d), 0);
}

TEST_F(StubFake, SettersStoreTheirCallbackInTheStubsLayout) {
    stubtest_handle *h = nullptr;
    int ctx = 0;
    ASSERT_EQ(stubtest_handle_create(&h, nullptr, &ctx), 0);
    EXPECT_EQ(stubtest_get_user_context(h), &ctx);
    // Without captures, so that the lambdas convert to the plain function pointers the setters
    // take.
    auto registered = [](stubtest_handle *, gensc_ct_scalars *, bool, int, uint64_t) {};
    auto topo = [](stubtest_handle *, gensc_ct_all *, uint32_t) {};
    stubtest_set_registered_callback(h, registered);
    stubtest_set_topo_request_callback(h, topo);
    stubtest_set_unregistered_callback(h, registered);  // answers no request: stores nothing
    const stubtest_callback_table &t = stubtest_client_fake::callbacks(h);
    // The register request has function id 1, hence slot 1.
    EXPECT_EQ(t.registered[1], registered);  // at the id of the request it answers
    EXPECT_EQ(t.topo_request, topo);
    for (auto *cb : t.unregistered) {
        EXPECT_EQ(cb, nullptr);
    }
    EXPECT_EQ(&stubtest_client_fake::callbacks(), &t);  // the newest handle's
    // All three setters count, including the one that stored nothing; none of them appears in the
    // call log.
    EXPECT_EQ(stubtest_client_fake::state().setter_calls, 3);
    EXPECT_TRUE(stubtest_client_fake::state().calls.of("stubtest_set_topo_request_callback").empty());
}

TEST_F(StubFake, SendersLogACopyOfTheirMessageAndAnswerAsTold) {
    stubtest_client_handle *c = stubtest_server_fake::client(1);
    std::string name = "leaf";
    gensc_ct_leaf m;
    gensc_ct_leaf_init(&m);
    gensc_ct_leaf_set_s(&m, name.c_str());
    // The arguments after the message are last, status and request id. 3 has its lowest bit set,
    // so last is logged as true.
    EXPECT_EQ(stubtest_lookup_response(c, &m, 3, -2, 41), 0);
    name[0] = 'x';  // the log has its own copy
    stub_fake::answer("stubtest_status_notify", -3);
    EXPECT_EQ(stubtest_status_notify(c, &m), -3);
    const stub_record::entry *e = nullptr;
    const gensc_ct_leaf *sent = stub_fake::last_msg<gensc_ct_leaf>("stubtest_lookup_response", &e);
    ASSERT_NE(sent, nullptr);
    EXPECT_STREQ(sent->s, "leaf");
    EXPECT_EQ(e->h, c);
    // Only the address is compared here; the contents are checked on the copy.
    EXPECT_EQ(e->passed, &m);
    EXPECT_TRUE(e->last);  // the lowest bit, as on the wire
    EXPECT_EQ(e->status, -2);
    EXPECT_EQ(e->request_id, 41u);
    EXPECT_EQ(stub_fake::last_msg<gensc_ct_scalars>("stubtest_lookup_response"), nullptr);  // not its type
    EXPECT_EQ(stub_fake::calls("stubtest_status_notify").size(), 1u);
    EXPECT_EQ(stubtest_commit(c, 9), 0);
    EXPECT_EQ(stub_fake::last("stubtest_commit")->request_id, 9u);

    // An answer per call, from what the call was handed; answer() drops it.
    stubtest_client_handle *other = stubtest_server_fake::client(2);
    // The function sees the entry of the very call it answers, so it can tell the two clients
    // apart by handle.
    stub_fake::answer_with("stubtest_status_notify",
                           [other](const stub_record::entry &r) { return r.h == other ? -1 : 0; });
    EXPECT_EQ(stubtest_status_notify(c, &m), 0);
    EXPECT_EQ(stubtest_status_notify(other, &m), -1);
    // Had the function survived this, the next call on other would still answer -1.
    stub_fake::answer("stubtest_status_notify", 0);
    EXPECT_EQ(stubtest_status_notify(other, &m), 0);
}

TEST_F(StubFake, TwoPhaseSenderKeepsWhatItAccepted) {
    stubtest_client_handle *c = stubtest_server_fake::client(1);
    // On the heap, string included, because a message left with the fake is freed by reset(),
    // block and contents.
    auto *m = static_cast<gensc_ct_leaf *>(calloc(1, sizeof(gensc_ct_leaf)));
    gensc_ct_leaf_init(m);
    m->s = strdup("kept");
    // The string was assigned directly, so its presence flag is set by hand.
    m->has.s = 1;
    ASSERT_EQ(stubtest_standby_request(c, m, 77), 0);
    EXPECT_EQ(stub_fake::last("stubtest_standby_request")->cookie, 77u);
    EXPECT_EQ(stub_fake::take_kept("stubtest_standby_request"), m);  // the caller's again
    EXPECT_EQ(stub_fake::take_kept("stubtest_standby_request"), nullptr);
    // Kept again, and released by the reset (the sanitizer build sees a leak otherwise).
    ASSERT_EQ(stubtest_standby_request(c, m, 78), 0);
    // Refused: the caller's.
    stub_fake::answer("stubtest_standby_request", -1);
    // May live on the stack only because the call is refused: an accepted message would later be
    // passed to free().
    gensc_ct_leaf mine;
    gensc_ct_leaf_init(&mine);
    EXPECT_EQ(stubtest_standby_request(c, &mine, 79), -1);
    // The newest one kept is still m, from the call with cookie 78; the refused call with cookie
    // 79 left nothing.
    EXPECT_EQ(stub_fake::take_kept("stubtest_standby_request"), m);
    // The calls with cookies 77, 78 and 79: a refused send is logged too.
    ASSERT_EQ(stub_fake::calls("stubtest_standby_request").size(), 3u);
    stub_fake::answer("stubtest_standby_request", 0);
    // m was taken back above, so it is handed over once more for the reset in TearDown to release.
    ASSERT_EQ(stubtest_standby_request(c, m, 80), 0);
}

}  // namespace
