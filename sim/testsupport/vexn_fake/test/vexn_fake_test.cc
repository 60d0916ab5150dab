// The fake transport as a stub uses it: a handler in the stubs' manner takes
// the mutex, allocates on event 6 and frees what events 0 and 1 return.
#include "vexn_fake.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

// One entry per handler call. data is filled just for events 0 and 1, whose buffer is freed before
// the test can look at it.
struct Seen {
    int event, error, size, flags;
    std::string data;
};

std::vector<Seen> g_seen;
int g_receive_rc;

void stub_like_handler(vexn_handle_t *h, int event, int error, void *buf, int size, int flags) {
    pthread_mutex_lock(vexn_get_mutex(h));
    Seen s{event, error, size, flags, {}};
    if (event == VEXN_EV_RECEIVE_READY) {
        void *b = malloc(static_cast<size_t>(size));
        // The mutex is dropped so that vexn_receive runs without the handle's lock held by this
        // thread, and it is retaken below to match the final unlock.
        pthread_mutex_unlock(vexn_get_mutex(h));
        g_receive_rc = vexn_receive(h, b, size, 0, 0);
        // A nonzero result leaves b with the handler. After 0 it is not freed here, as it comes
        // back as buf of event 1 and is freed in that branch.
        if (g_receive_rc != 0) free(b);
        pthread_mutex_lock(vexn_get_mutex(h));
    } else if (event == VEXN_EV_MESSAGE || event == VEXN_EV_SEND_DONE) {
        s.data.assign(static_cast<char *>(buf), static_cast<size_t>(size));
        free(buf);
    }
    // Recorded after vexn_receive has returned, so a message delivered from inside that call would
    // be listed ahead of its event 6. The tests expect 6 first.
    g_seen.push_back(s);
    pthread_mutex_unlock(vexn_get_mutex(h));
}

class VexnFake : public ::testing::Test {
protected:
    void SetUp() override {
        // The list is global and outlives each fixture object, so entries of an earlier test would
        // upset the size checks.
        g_seen.clear();
        loop = loopa_create("fake", 0);
        ASSERT_EQ(vexn_handle_create(0, &h), 0);
        vexn_handle_set_name(h, "fsdb");
        ASSERT_EQ(loopa_attach_vexn_handle(loop, h, stub_like_handler, 0, 0, 0), 0);
    }
    void TearDown() override {
        // The fake is reset while the loop still exists, since attached handles refer to it.
        vexn_fake::reset();
        loopa_destroy(loop);
    }
    loopa_t *loop = nullptr;
    vexn_handle_t *h = nullptr;
};

TEST_F(VexnFake, RecordsCallsAndFramesAndAttachesThroughTheLoop) {
    EXPECT_EQ(vexn_fake::handler_of(h), stub_like_handler);
    EXPECT_EQ(vexn_get_loopa(h), loop);
    gensc_vexn_endpoint ep;
    gensc_vexn_endpoint_init(&ep);
    gensc_vexn_endpoint_set_address(&ep, 0x7f000001);
    gensc_vexn_endpoint_set_port(&ep, 5000);
    EXPECT_EQ(vexn_set_option(h, 3, 1), 0);
    // A refused option is still recorded, which is why two calls are expected below although one
    // succeeded.
    EXPECT_EQ(vexn_set_option(h, 10, 1), -1);
    EXPECT_EQ(vexn_connect(h, 0, &ep, nullptr), 0);
    EXPECT_EQ(vexn_is_connecting(h), 1);
    vexn_fake::set_connected(h, true);
    EXPECT_EQ(vexn_is_connected(h), 1);
    EXPECT_EQ(vexn_set_connect_delay(h, 1000), 0);
    EXPECT_EQ(vexn_fake::connect_delay_of(h), 1000u);

    // The frame must come from malloc: once the send is accepted, the handler frees it on the
    // send-done event.
    char *frame = static_cast<char *>(malloc(6));
    memcpy(frame, "abcdef", 6);
    EXPECT_EQ(vexn_send(h, frame, 6, 0, 42), 0);
    auto frames = vexn_fake::frames(h);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].bytes, "abcdef");
    EXPECT_EQ(frames[0].tag, 42u);
    EXPECT_EQ(vexn_fake::unsent(h), 1u);
    ASSERT_TRUE(vexn_fake::complete_send(h));
    // Checked with no wait, so complete_send has to run the handler before it returns.
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].event, VEXN_EV_SEND_DONE);
    EXPECT_EQ(g_seen[0].data, "abcdef");
    EXPECT_FALSE(vexn_fake::complete_send(h));

    auto connects = vexn_fake::calls("vexn_connect");
    ASSERT_EQ(connects.size(), 1u);
    EXPECT_EQ(connects[0].ep.port, 5000u);
    auto opts = vexn_fake::calls("vexn_set_option");
    ASSERT_EQ(opts.size(), 2u);
    EXPECT_EQ(opts[0].a, 3);
    EXPECT_EQ(opts[0].b, 1);
    EXPECT_EQ(vexn_fake::option_of(h, 3), 1u);
}

TEST_F(VexnFake, ScriptedResultsAndInjectedEvents) {
    // Sends refused in the three ways a stub tells apart; the buffer stays the caller's.
    vexn_fake::script("vexn_send", -2);
    // Scripted results are used up in order, one per call.
    vexn_fake::script("vexn_send", -3);
    vexn_fake::script("vexn_send", 1);
    // Seven characters and the terminating zero make the 8 bytes sent. A stack array works here
    // because refused sends raise no send-done event, whose branch would free it.
    char buf[8] = "1234567";
    EXPECT_EQ(vexn_send(h, buf, 8, 0, 0), -2);
    EXPECT_EQ(vexn_send(h, buf, 8, 0, 0), -3);
    EXPECT_EQ(vexn_send(h, buf, 8, 0, 0), 1);
    EXPECT_TRUE(vexn_fake::frames().empty());

    // A message taken whole; then receive refusals.
    EXPECT_EQ(vexn_fake::deliver(h, "hello"), 0);
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[0].event, VEXN_EV_RECEIVE_READY);
    EXPECT_EQ(g_seen[0].size, 5);
    EXPECT_EQ(g_seen[1].event, VEXN_EV_MESSAGE);
    EXPECT_EQ(g_seen[1].data, "hello");
    vexn_fake::script("vexn_receive", -1);
    EXPECT_EQ(vexn_fake::deliver(h, "again"), -1);
    vexn_fake::script("vexn_receive", -2);
    EXPECT_EQ(vexn_fake::deliver(h, "again"), -2);
    // Two entries from "hello" plus one event 6 for each of the two refused receives give 4.
    EXPECT_EQ(g_seen.size(), 4u) << "no event 1 after a refused receive";
    EXPECT_EQ(vexn_fake::deliver(h, "error", 5), 0);
    EXPECT_EQ(g_seen.back().event, VEXN_EV_MESSAGE);
    EXPECT_EQ(g_seen.back().error, 5);

    ASSERT_TRUE(vexn_fake::inject(h, VEXN_EV_DISCONNECTED, 0, nullptr, 0, VEXN_FLAG_SILENT));
    EXPECT_EQ(g_seen.back().event, VEXN_EV_DISCONNECTED);
    EXPECT_EQ(g_seen.back().flags, VEXN_FLAG_SILENT);
}

TEST_F(VexnFake, AcceptGivesANewHandleWithTheListenersContextAndHandler) {
    int ctx;
    // Only the address of ctx matters, as a unique value to compare, so it needs no initial value.
    vexn_handle_set_user_context(h, &ctx);
    gensc_vexn_endpoint ep;
    gensc_vexn_endpoint_init(&ep);
    gensc_vexn_endpoint_set_address(&ep, 0x7f000001);
    ASSERT_EQ(vexn_bind(h, 0, &ep, nullptr), 0);
    gensc_vexn_endpoint local;
    ASSERT_EQ(vexn_get_local_endpoint(h, &local), 0);
    // No port was set on ep, so a nonzero one must come from the bind.
    EXPECT_NE(local.port, 0u);
    vexn_handle_t *c = vexn_fake::accept(h);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(vexn_handle_get_user_context(c), &ctx);
    EXPECT_EQ(vexn_get_loopa(c), loop);
    EXPECT_EQ(vexn_fake::name_of(c), "fsdb");
    // The handler locks the mutex of the handle it is given, so events on c do not take the
    // listener's lock.
    EXPECT_NE(vexn_get_mutex(c), vexn_get_mutex(h));
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].event, VEXN_EV_CONNECTED);
    EXPECT_EQ(vexn_fake::live_handles(), 2);

    EXPECT_EQ(vexn_handle_destroy(c), 0);
    EXPECT_TRUE(vexn_fake::destroyed(c));
    EXPECT_FALSE(vexn_fake::inject(c, VEXN_EV_MESSAGE)) << "no events after destroy";
    EXPECT_TRUE(vexn_fake::misuse().empty());
    // A call on a destroyed handle is logged as misuse under the function's name, whereas the
    // refused inject above left the log empty.
    vexn_is_connected(c);
    ASSERT_EQ(vexn_fake::misuse().size(), 1u);
    EXPECT_EQ(vexn_fake::misuse()[0].fn, "vexn_is_connected");
    EXPECT_EQ(vexn_fake::live_handles(), 1);
}

}  // namespace
