// The transport inside one process: server and clients on one loop thread,
// over real loopback sockets; raw sockets play misbehaving peers.
#include "vexn.h"

#include <arpa/inet.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <random>
#include <set>
#include <thread>

#include "fabric_test_root.h"
#include "ktrail_test.h"
#include "vexn_case.h"
#include "vexn_fixture.h"
#include "vexn_test.h"

namespace {

using namespace vexn_test;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Exercises the transport's calls against real loopback connections and reads the outcome from
// what the server and client nodes record on the loop thread, so most checks follow a wait for an
// event. Hooks capture test locals by reference, which is why each guard is created after those
// locals. Checks that something did not happen, or happened only once, come after settle. Raw
// sockets, fed with hand-built lengths and bodies, play peers that cut, split or overstate their
// messages. The closing test calls the body copy directly, with no loop or connection.
int raw_connect(uint32_t address, uint32_t port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(address);
    sa.sin_port = htons(static_cast<uint16_t>(port));
    EXPECT_EQ(connect(fd, reinterpret_cast<struct sockaddr *>(&sa), sizeof sa), 0);
    return fd;
}

// Most significant byte first, as a message's length travels: 4096 becomes the bytes 0, 0, 16, 0.
std::string be32(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (24 - 8 * i));
    return s;
}

TEST_F(VexnTest, AcceptedConnectionCarriesTheListenersContextLoopAndName) {
    uint32_t port;
    vexn_handle_t *l = listen(&port);
    EXPECT_NE(port, 0u) << "port 0 binds an ephemeral port";
    gensc_vexn_endpoint local;
    ASSERT_EQ(vexn_get_local_endpoint(l, &local), 0);
    EXPECT_EQ(local.address, addr);

    vexn_handle_t *c = dial(port);
    EXPECT_EQ(client.of(c, VEXN_EV_CONNECTED)[0].error, 0);
    vexn_handle_t *a = accepted();
    ASSERT_NE(a, nullptr);
    EXPECT_NE(a, l);
    EXPECT_EQ(vexn_handle_get_user_context(a), &server);
    EXPECT_EQ(vexn_get_loopa(a), lt.loop());
    EXPECT_EQ(vexn_is_connected(a), 1);
    EXPECT_EQ(vexn_is_connected(c), 1);
    EXPECT_EQ(vexn_is_connecting(c), 0);
    EXPECT_EQ(vexn_is_connected(l), 0);

    gensc_vexn_endpoint remote, a_local;
    ASSERT_EQ(vexn_get_remote_endpoint(c, &remote), 0);
    // The two ends must agree crosswise: the client's remote is the listener's address, and
    // further down the accepted handle's remote is the client's local end.
    EXPECT_TRUE(vexn_endpoint_equals(&remote, &local));
    ASSERT_EQ(vexn_get_local_endpoint(a, &a_local), 0);
    EXPECT_TRUE(vexn_endpoint_equals(&a_local, &local)) << "the accepted socket's own end is the listener's address";
    ASSERT_EQ(vexn_get_remote_endpoint(a, &remote), 0);
    gensc_vexn_endpoint c_local;
    ASSERT_EQ(vexn_get_local_endpoint(c, &c_local), 0);
    EXPECT_TRUE(vexn_endpoint_equals(&remote, &c_local));

    // Resets the endpoints of a handle that is still connected; the remote one can no longer be
    // read afterwards.
    EXPECT_EQ(vexn_handle_endpoint_init(c), 0);
    EXPECT_EQ(vexn_get_remote_endpoint(c, &remote), -1);
}

TEST_F(VexnTest, MessagesArriveWholeAndInOrderBothWays) {
    server.echo = true;
    uint32_t port;
    listen(&port);
    vexn_handle_t *c = dial(port);
    ASSERT_EQ(vexn_test_set_flow_marks(c, 64u << 20, 32u << 20), 0);  // all of it goes out at once
    std::vector<std::string> msgs;
    // From the smallest body payload() can make up to a megabyte, with small ones right behind
    // large ones so that reads end in the middle of messages.
    const size_t sizes[] = {8, 9, 100, 4095, 65536, 70001, 1 << 20, 12, 200000};
    // Ten rounds of the nine sizes come to 13,883,370 bytes, well under the 64 MB mark, so flow
    // control refuses none of them.
    for (uint32_t i = 0; i < 90; ++i) msgs.push_back(payload(i, sizes[i % 9]));
    ASSERT_TRUE(send_all(c, msgs));
    ASSERT_TRUE(client.wait_count(c, VEXN_EV_MESSAGE, msgs.size()));
    vexn_handle_t *a = accepted();
    auto got = server.of(a, VEXN_EV_MESSAGE);
    auto back = client.of(c, VEXN_EV_MESSAGE);
    ASSERT_EQ(got.size(), msgs.size());
    ASSERT_EQ(back.size(), msgs.size());
    for (size_t i = 0; i < msgs.size(); ++i) {
        EXPECT_EQ(got[i].size, static_cast<int>(msgs[i].size()));
        // payload_seq covers the body too: it rebuilds the whole message from its number and size
        // and gives -1 on any difference.
        EXPECT_EQ(payload_seq(got[i].data), static_cast<long long>(i));
        EXPECT_EQ(payload_seq(back[i].data), static_cast<long long>(i));
    }
    // Each accepted buffer came back once, with its length.
    ASSERT_TRUE(client.wait_count(c, VEXN_EV_SEND_DONE, msgs.size()));
    auto done = client.of(c, VEXN_EV_SEND_DONE);
    ASSERT_EQ(done.size(), msgs.size());
    // Completions are compared by position, so the buffers must also come back in the order they
    // were sent.
    for (size_t i = 0; i < msgs.size(); ++i) EXPECT_EQ(done[i].size, static_cast<int>(msgs[i].size()));
    // Every event 6 announced the size that event 1 then carried.
    auto ann = server.of(a, VEXN_EV_RECEIVE_READY);
    ASSERT_EQ(ann.size(), msgs.size());
    for (size_t i = 0; i < msgs.size(); ++i) {
        EXPECT_EQ(ann[i].size, got[i].size);
        EXPECT_EQ(ann[i].rc, 0);
    }
}

// Only the order within each sender is promised; the four streams may interleave in any way.
TEST_F(VexnTest, SendsFromOtherThreadsReachThePeerInEachSendersOrder) {
    uint32_t port;
    listen(&port);
    vexn_handle_t *c = dial(port);
    constexpr int kThreads = 4, kEach = 300;
    std::vector<std::thread> ts;
    std::atomic<int> refused{0};
    for (int t = 0; t < kThreads; ++t) {
        ts.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                // The number carries its sender: 200037 is message 37 of thread 2. Sizes run from
                // 16 to 3015 bytes.
                std::string m = payload(static_cast<uint32_t>(t * 100000 + i), 16 + (i * 37) % 3000);
                void *b = heap_copy(m);
                // The stubs send holding the handle's mutex.
                pthread_mutex_lock(vexn_get_mutex(c));
                int rc = vexn_send(c, b, static_cast<int>(m.size()), 0, static_cast<uint32_t>(i));
                pthread_mutex_unlock(vexn_get_mutex(c));
                if (rc != 0) {
                    free(b);
                    refused++;
                }
            }
        });
    }
    for (auto &t : ts) t.join();
    EXPECT_EQ(refused.load(), 0);
    vexn_handle_t *a = accepted();
    ASSERT_TRUE(server.wait_count(a, VEXN_EV_MESSAGE, kThreads * kEach));
    // The index expected next from each thread, so a lost, doubled or swapped message shows as a
    // mismatch.
    int next[kThreads] = {};
    for (const Rec &r : server.of(a, VEXN_EV_MESSAGE)) {
        long long seq = payload_seq(r.data);
        ASSERT_GE(seq, 0) << "damaged message";
        int t = static_cast<int>(seq / 100000);
        EXPECT_EQ(seq % 100000, next[t]) << "thread " << t << " out of order";
        next[t] = static_cast<int>(seq % 100000) + 1;
    }
    EXPECT_TRUE(client.wait_count(c, VEXN_EV_SEND_DONE, kThreads * kEach));
}

// What a handler sends goes out together when it returns: in order, each
// buffer completed once, and before a disconnect made in the same call.
TEST_F(VexnTest, HandlerSendsArriveInOrderAlsoWhenItDisconnectsAfterThem) {
    const size_t sizes[] = {8, 100, 1000, 3000, 12, 500, 2000, 40};
    std::vector<int> rcs;
    server.hook = [&](vexn_handle_t *h, int ev, int, void *buf, int, int) {
        // Other events go on to Node, which frees the buffers of event 2 and records them for the
        // checks below.
        if (ev != VEXN_EV_MESSAGE) return false;
        // The hook deals with this event itself, so Node will not free the buffer.
        free(buf);
        std::vector<int> got;
        for (uint32_t i = 0; i < std::size(sizes); ++i) {
            void *b = heap_copy(payload(i, sizes[i]));
            got.push_back(vexn_send(h, b, static_cast<int>(sizes[i]), 0, 0));
            if (got.back() != 0) free(b);
        }
        // Asked for while the eight sends may still be queued; all of them must reach the peer
        // before the end does.
        got.push_back(vexn_disconnect(h, nullptr));
        // Written through update so that the vector changes under the node's mutex.
        server.update([&] { rcs = got; });
        return true;
    };
    auto guard = guard_hooks();
    uint32_t port;
    listen(&port);
    vexn_handle_t *c = dial(port);
    ASSERT_TRUE(send_all(c, {payload(99, 20)}));
    vexn_handle_t *a = accepted();
    ASSERT_TRUE(client.wait_count(c, VEXN_EV_DISCONNECTED, 1));
    auto back = client.of(c, VEXN_EV_MESSAGE);
    ASSERT_EQ(back.size(), std::size(sizes));
    for (size_t i = 0; i < back.size(); ++i) EXPECT_EQ(payload_seq(back[i].data), static_cast<long long>(i));
    EXPECT_EQ(client.of(c, VEXN_EV_DISCONNECTED)[0].error, 0) << "the stream ended at a message boundary";
    ASSERT_TRUE(server.wait_count(a, VEXN_EV_SEND_DONE, std::size(sizes)));
    // Nine zeros: eight sends and the disconnect.
    EXPECT_EQ(rcs, std::vector<int>(std::size(sizes) + 1, 0));
    auto done = server.of(a, VEXN_EV_SEND_DONE);
    for (size_t i = 0; i < done.size(); ++i) EXPECT_EQ(done[i].size, static_cast<int>(sizes[i]));
}

// Three receives answer one announcement. The wrong size gives -2 and leaves the announcement
// standing, the right size gives 0, and a repeat gives -1 because a buffer has been taken already.
// Once the message is delivered, the same size gives -2 again.
TEST_F(VexnTest, ReceiveTakesOnlyTheAnnouncedSizeOnce) {
    std::vector<int> rcs;
    server.hook = [&](vexn_handle_t *h, int ev, int, void *, int size, int) {
        if (ev != VEXN_EV_RECEIVE_READY) return false;
        char *b = static_cast<char *>(malloc(static_cast<size_t>(size)));
        int wrong = vexn_receive(h, b, size + 1, 0, 0);
        int right = vexn_receive(h, b, size, 0, 0);
        int again = vexn_receive(h, b, size, 0, 0);
        server.update([&] { rcs = {wrong, right, again}; });
        // The buffer now belongs to the transport and returns with event 1, where Node frees it.
        return true;
    };
    auto guard = guard_hooks();
    uint32_t port;
    listen(&port);
    vexn_handle_t *c = dial(port);
    ASSERT_TRUE(send_all(c, {payload(7, 300)}));
    vexn_handle_t *a = accepted();
    ASSERT_TRUE(server.wait_count(a, VEXN_EV_MESSAGE, 1));
    EXPECT_EQ(rcs, (std::vector<int>{-2, 0, -1}));
    EXPECT_EQ(payload_seq(server.of(a, VEXN_EV_MESSAGE)[0].data), 7);
    EXPECT_EQ(vexn_receive(a, nullptr, 300, 0, 0), -2) << "nothing announced";
}

TEST_F(VexnTest, MessageNotTakenIsAnnouncedAgainAndNothingIsLost) {
    // Counted down by the hook on the loop thread and read by the test only after both messages
    // have arrived.
    int refusals = 2;
    server.hook = [&](vexn_handle_t *, int ev, int, void *, int, int) {
        // The first two announcements are swallowed without a receive; from the third on, Node
        // takes the message as usual.
        if (ev != VEXN_EV_RECEIVE_READY || refusals == 0) return false;
        refusals--;
        return true;  // as a handler without memory for the buffer would
    };
    auto guard = guard_hooks();
    uint32_t port;
    listen(&port);
    vexn_handle_t *c = dial(port);
    ASSERT_TRUE(send_all(c, {payload(1, 50), payload(2, 60)}));
    vexn_handle_t *a = accepted();
    ASSERT_TRUE(server.wait_count(a, VEXN_EV_MESSAGE, 2));
    auto got = server.of(a, VEXN_EV_MESSAGE);
    // The second message must not overtake the first, although the first was turned down.
    EXPECT_EQ(payload_seq(got[0].data), 1);
    EXPECT_EQ(payload_seq(got[1].data), 2);
    EXPECT_EQ(refusals, 0);
}

TEST_F(VexnTest, EachConnectionEndGivesOneEvent5) {
    uint32_t port;
    listen(&port);
    // Which call ends the connection, how often it is made, and the flags expected on the caller's
    // own event 5.
    struct Case {
        const char *what;
        int (*end)(vexn_handle_t *, void *);
        int calls;
        int flags;
    } cases[] = {
        {"disconnect", vexn_disconnect, 1, 0},
        {"silent disconnect", vexn_silent_disconnect, 1, VEXN_FLAG_SILENT},
        {"disconnect twice", vexn_disconnect, 2, 0},
    };
    // Connections of earlier rounds stay in the server's records, so each round asks for the next
    // accepted one.
    size_t n_accepted = 0;
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        vexn_handle_t *c = dial(port);
        vexn_handle_t *a = accepted(n_accepted++);
        // Both calls of the last case run back to back in one turn on the loop thread, and the
        // handle counts as unconnected as soon as they return.
        lt.run([&] {
            for (int i = 0; i < k.calls; ++i) EXPECT_EQ(k.end(c, nullptr), 0);
            EXPECT_EQ(vexn_is_connected(c), 0);
        });
        ASSERT_TRUE(client.wait_count(c, VEXN_EV_DISCONNECTED, 1));
        ASSERT_TRUE(server.wait_count(a, VEXN_EV_DISCONNECTED, 1));
        // The waits above are met by one event and would not notice a second; the exact counts are
        // taken after this pause.
        settle();
        auto ends = client.of(c, VEXN_EV_DISCONNECTED);
        ASSERT_EQ(ends.size(), 1u);
        EXPECT_EQ(ends[0].error, 0);
        EXPECT_EQ(ends[0].flags, k.flags);
        auto peer_ends = server.of(a, VEXN_EV_DISCONNECTED);
        ASSERT_EQ(peer_ends.size(), 1u);
        EXPECT_EQ(peer_ends[0].error, 0) << "the peer closed at a message boundary";
        void *b = heap_copy("xxxx");
        // A send after the end is refused with an error, not with the flow control answer, and the
        // buffer stays the caller's.
        EXPECT_EQ(vexn_send(c, b, 4, 0, 0), VEXN_SEND_ERROR);
        free(b);
    }
    // An idle handle, never connected, still answers with one event 5.
    vexn_handle_t *idle = make(client, "idle");
    EXPECT_EQ(vexn_disconnect(idle, nullptr), 0);
    ASSERT_TRUE(client.wait_count(idle, VEXN_EV_DISCONNECTED, 1));
    settle();
    EXPECT_EQ(client.count(idle, VEXN_EV_DISCONNECTED), 1u);
}

TEST_F(VexnTest, RefusedConnectReportsTheErrorAndRetriesWaitTheDelay) {
    // A port nobody listens on.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(addr);
    ASSERT_EQ(bind(fd, reinterpret_cast<struct sockaddr *>(&sa), sizeof sa), 0);
    socklen_t len = sizeof sa;
    getsockname(fd, reinterpret_cast<struct sockaddr *>(&sa), &len);
    uint32_t dead_port = ntohs(sa.sin_port);

    vexn_handle_t *c = make(client, "cli");
    gensc_vexn_endpoint ep = endpoint(addr, dead_port);
    auto t0 = Clock::now();
    ASSERT_EQ(vexn_connect(c, 0, &ep, nullptr), 0);
    ASSERT_TRUE(client.wait_count(c, VEXN_EV_CONNECTED, 1));
    // No delay has been set yet, so this is the time of a plain refusal; the limit is loose to
    // allow for a busy machine.
    auto first = Clock::now() - t0;
    EXPECT_EQ(client.of(c, VEXN_EV_CONNECTED)[0].error, ECONNREFUSED);
    EXPECT_EQ(vexn_get_error(c), ECONNREFUSED);
    EXPECT_EQ(vexn_is_connecting(c), 0);
    EXPECT_EQ(vexn_is_connected(c), 0);
    EXPECT_LT(first, 1000ms) << "the first attempt does not wait";

    ASSERT_EQ(vexn_set_connect_delay(c, 80), 0);
    // Taken before the connect call, so the measured time covers the whole delay.
    t0 = Clock::now();
    ASSERT_EQ(vexn_connect(c, 0, &ep, nullptr), 0);
    EXPECT_EQ(vexn_is_connecting(c), 1) << "connecting while the delay runs";
    ASSERT_TRUE(client.wait_count(c, VEXN_EV_CONNECTED, 2));
    EXPECT_GE(Clock::now() - t0, 80ms);
    close(fd);
}

// Repeating the connect to the current endpoint returns 0 without a new event 4. Another endpoint,
// port 0 as a target, or a connect on a listening handle gives -1 and leaves the existing
// connection alone.
TEST_F(VexnTest, ConnectToTheSameEndpointIsNoOpAnotherIsRefused) {
    uint32_t port;
    listen(&port);
    vexn_handle_t *c = dial(port);
    gensc_vexn_endpoint same = endpoint(addr, port), other = endpoint(addr, port + 1);
    EXPECT_EQ(vexn_connect(c, 0, &same, nullptr), 0);
    EXPECT_EQ(vexn_connect(c, 0, &other, nullptr), -1);
    gensc_vexn_endpoint none = endpoint(addr, 0);
    // A fresh handle, so that the refusal comes from port 0 and not from a connection already in
    // place.
    EXPECT_EQ(vexn_connect(make(client, "x"), 0, &none, nullptr), -1);
    EXPECT_EQ(vexn_connect(listener, 0, &same, nullptr), -1);
    settle();
    // Still the one from dial: the repeated connect added none.
    EXPECT_EQ(client.count(c, VEXN_EV_CONNECTED), 1u);
    EXPECT_EQ(vexn_is_connected(c), 1);
}

TEST_F(VexnTest, BindNeedsAnAddressAndARepeatedBindKeepsTheListener) {
    vexn_handle_t *l = make(server, "srv");
    // Address 0 is refused, while port 0 is fine and asks for an ephemeral port.
    gensc_vexn_endpoint wildcard = endpoint(0, 0);
    EXPECT_EQ(vexn_bind(l, 0, &wildcard, nullptr), -1);
    gensc_vexn_endpoint ep = endpoint(addr, 0);
    ASSERT_EQ(vexn_bind(l, 0, &ep, nullptr), 0);
    gensc_vexn_endpoint first, again;
    ASSERT_EQ(vexn_get_local_endpoint(l, &first), 0);
    // Port 0 again, yet no new port is picked: the endpoint must equal the first one.
    ASSERT_EQ(vexn_bind(l, 0, &ep, nullptr), 0);
    ASSERT_EQ(vexn_get_local_endpoint(l, &again), 0);
    EXPECT_TRUE(vexn_endpoint_equals(&first, &again));
    EXPECT_EQ(vexn_unbind(l), 0);
    // Once unbound there is no local endpoint to report, and a second unbind is still answered
    // with 0.
    EXPECT_EQ(vexn_get_local_endpoint(l, &again), -1);
    EXPECT_EQ(vexn_unbind(l), 0);
}

TEST_F(VexnTest, OptionsOneToNineAreTaken) {
    vexn_handle_t *h = make(client, "cli");
    for (int opt = 1; opt <= 9; ++opt) EXPECT_EQ(vexn_set_option(h, opt, 4), 0) << opt;
    // 0 and 10 lie just outside the accepted range on either side.
    EXPECT_EQ(vexn_set_option(h, 0, 1), -1);
    EXPECT_EQ(vexn_set_option(h, 10, 1), -1);
    uint32_t port;
    listen(&port);
    // 0x1ff is 511, of which 255 counts. It is set before the dial so that the connection is
    // accepted with it in force.
    vexn_set_option(listener, VEXN_OPT_USER_TIMEOUT, 0x1ff);  // only the low 8 bits count
    vexn_handle_t *c = dial(port);
    EXPECT_EQ(vexn_set_option(c, VEXN_OPT_USER_TIMEOUT, 10), 0);
    EXPECT_NE(accepted(), nullptr);
}

TEST_F(VexnTest, MutexIsTheHandlesOwnRecursiveAndFreeWhileTheHandlerRuns) {
    uint32_t port;
    listen(&port);
    vexn_handle_t *c = dial(port);
    pthread_mutex_t *m = vexn_get_mutex(c);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(vexn_get_mutex(c), m);
    EXPECT_NE(vexn_get_mutex(listener), m);
    // Locked twice by this thread, hence the two unlocks further down; the mutex is free only
    // after the second.
    ASSERT_EQ(pthread_mutex_lock(m), 0);
    EXPECT_EQ(pthread_mutex_lock(m), 0) << "recursive";
    // A caller that holds it may disconnect; the event waits for the handler, which takes it too.
    std::atomic<int> free_in_handler{-1};
    client.hook = [&](vexn_handle_t *h, int ev, int, void *, int, int) {
        if (ev != VEXN_EV_DISCONNECTED) return false;
        // Wait for the test thread to let go; then nobody should hold it.
        pthread_mutex_lock(vexn_get_mutex(h));
        pthread_mutex_unlock(vexn_get_mutex(h));
        // The probe needs a thread of its own: the mutex is recursive, so a trylock on the
        // handler's thread would succeed even if that thread held it.
        std::thread probe([&] {
            int rc = pthread_mutex_trylock(vexn_get_mutex(h));
            if (rc == 0) pthread_mutex_unlock(vexn_get_mutex(h));
            free_in_handler = rc;
        });
        probe.join();
        // Node must still record the event, since the test waits for it.
        return false;
    };
    auto guard = guard_hooks();
    // Made with the mutex held, so it must return without waiting for the handler, which blocks on
    // that mutex until the unlocks below.
    EXPECT_EQ(vexn_disconnect(c, nullptr), 0);
    pthread_mutex_unlock(m);
    pthread_mutex_unlock(m);
    ASSERT_TRUE(client.wait_count(c, VEXN_EV_DISCONNECTED, 1));
    EXPECT_EQ(free_in_handler.load(), 0) << "the transport held the mutex around the handler";
}

TEST_F(VexnTest, DetachedHandleKeepsItsEventsUntilAttachedAgain) {
    uint32_t port;
    listen(&port);
    vexn_handle_t *c = dial(port);
    vexn_handle_t *a = accepted();
    // Attaching with a null handler detaches: the connection stays up, but its events are held
    // back.
    ASSERT_EQ(loopa_attach_vexn_handle(lt.loop(), a, nullptr, 0, 0, 0), 0);
    ASSERT_TRUE(send_all(c, {payload(3, 40)}));
    settle();  // the bytes are in the socket already: a watch left behind would fire now
    EXPECT_EQ(server.count(a, VEXN_EV_RECEIVE_READY), 0u);
    // The message sent meanwhile must be announced now, although its bytes arrived before this
    // attach.
    ASSERT_EQ(loopa_attach_vexn_handle(lt.loop(), a, Node::handler, 0, 0, 0), 0);
    ASSERT_TRUE(server.wait_count(a, VEXN_EV_MESSAGE, 1));
    EXPECT_EQ(payload_seq(server.of(a, VEXN_EV_MESSAGE)[0].data), 3);
}

// The handle destroys itself from inside its handler at one event; nothing
// reaches it afterwards and nothing is used after it is gone.
class VexnDestroyInHandler : public VexnTest, public ::testing::WithParamInterface<int> {};

TEST_P(VexnDestroyInHandler, NoEventAfterwards) {
    const int at = GetParam();
    std::atomic<int> after{0};
    std::atomic<vexn_handle_t *> victim{nullptr};
    // Event 2 reaches the side that sent, here the client; the other three events are awaited on
    // the accepted handle.
    Node &side = at == VEXN_EV_SEND_DONE ? client : server;
    side.hook = [&](vexn_handle_t *h, int ev, int, void *buf, int, int) {
        // The listener shares the server's hook and must not become the victim.
        if (h == listener) return false;
        // Any event on the handle after its destroy is counted and goes no further.
        if (victim.load() == h) {
            after++;
            return true;
        }
        if (ev != at) return false;
        // These two events hand over a buffer, and with true returned Node will not free it.
        if (ev == VEXN_EV_SEND_DONE || ev == VEXN_EV_MESSAGE) free(buf);
        side.update([&] { victim = h; });
        gone.insert(h);
        EXPECT_EQ(vexn_handle_destroy(h), 0);
        EXPECT_EQ(vexn_handle_destroy(h), 0) << "a second destroy from the handler is harmless";
        return true;
    };
    auto guard = guard_hooks();
    uint32_t port;
    listen(&port);
    // Counted with the listener in place but before the dial: the connection adds two handles and
    // the destroy takes one away, hence before + 1 at the end.
    int before = vexn_test_live_handles();
    vexn_handle_t *c = dial(port);
    std::vector<std::string> msgs;
    for (uint32_t i = 0; i < 20; ++i) msgs.push_back(payload(i, 1000 + i));
    // The result is left unchecked because the connection may go away while messages are still
    // being sent.
    send_all(c, msgs);
    ASSERT_TRUE(side.wait([&](const std::vector<Rec> &) { return victim.load() != nullptr; }));
    // When the server side destroyed itself, the client must see the connection end. In the event
    // 2 case the client's handle is the one that is gone.
    if (at != VEXN_EV_SEND_DONE) {
        ASSERT_TRUE(client.wait_count(c, VEXN_EV_DISCONNECTED, 1));
    }
    settle();
    EXPECT_EQ(after.load(), 0);
    EXPECT_EQ(vexn_test_live_handles(), before + 1) << "the destroyed handle was released";
}

INSTANTIATE_TEST_SUITE_P(AtEvent, VexnDestroyInHandler,
                         ::testing::Values(VEXN_EV_CONNECTED, VEXN_EV_RECEIVE_READY, VEXN_EV_MESSAGE,
                                           VEXN_EV_SEND_DONE),
                         [](const auto &info) { return "Event" + std::to_string(info.param); });

// Each of the 20 rounds sends 150,000 bytes and destroys the client's handle with echoes under
// way. Beyond the return value, the test consists of getting through without a crash or a hang.
TEST_F(VexnTest, DestroyFromAnotherThreadWhileTrafficFlows) {
    server.echo = true;
    uint32_t port;
    listen(&port);
    for (int round = 0; round < 20; ++round) {
        vexn_handle_t *c = dial(port);
        std::vector<std::string> msgs;
        for (uint32_t i = 0; i < 30; ++i) msgs.push_back(payload(i, 5000));
        send_all(c, msgs);
        // Taken out before the destroy so that the set does not keep a handle that is gone.
        owned.erase(c);
        EXPECT_EQ(vexn_handle_destroy(c), 0);  // off the loop thread, echoes still coming in
    }
    settle();
}

TEST_F(VexnTest, LoopDestroyedUnderAttachedHandles) {
    uint32_t port;
    listen(&port);
    vexn_handle_t *c = dial(port);
    accepted();
    // The handles outlive their loop: they must drop their link to it and still accept a
    // disconnect and a destroy.
    stop_loop();
    EXPECT_EQ(vexn_get_loopa(c), nullptr) << "the handle forgot its loop";
    EXPECT_EQ(vexn_disconnect(c, nullptr), 0);
    // Accepted handles are known only from the server's records, so they are added here to be
    // destroyed with the rest.
    for (vexn_handle_t *h : server.connected()) owned.insert(h);
    for (vexn_handle_t *h : owned) vexn_handle_destroy(h);
    owned.clear();
}

TEST_F(VexnTest, BadLengthAndConnectionEndAreTraced) {
    fabric_test::TempRoot root;
    ktrail_hdl_t err = nullptr, conn = nullptr;
    ASSERT_EQ(ktrail_open_internal(&err, "vexn_test_error", 4096, 16, "platform/vexn/test", "0", nullptr), 0);
    ASSERT_EQ(ktrail_open_internal(&conn, "vexn_test_conn", 4096, 16, "platform/vexn/test", "0", nullptr), 0);
    uint32_t port;
    vexn_handle_t *l = listen(&port);
    // Set on the listener before anyone connects; the lines checked below concern the accepted
    // connection, so it must trace to the same buffers.
    vexn_set_ktrail_error_parent_handle(l, err);
    vexn_set_ktrail_conn_parent_handle(l, conn);
    int fd = raw_connect(addr, port);
    vexn_handle_t *a = accepted();
    // Only the four length bytes are sent: the refusal must not wait for a body.
    std::string bad = be32(VEXN_MAX_MESSAGE + 1);
    ASSERT_EQ(send(fd, bad.data(), bad.size(), MSG_NOSIGNAL), 4);
    ASSERT_TRUE(server.wait_count(a, VEXN_EV_DISCONNECTED, 1));
    close(fd);
    auto has = [](const char *buffer, const std::string &part) {
        for (const std::string &l : ktrail_test_lines(buffer)) {
            if (l.find(part) != std::string::npos) return true;
        }
        return false;
    };
    EXPECT_TRUE(has("vexn_test_error", "srv: peer 7f000001:")) << "names the handle and the peer";
    EXPECT_TRUE(has("vexn_test_error", "announced a message of " + std::to_string(VEXN_MAX_MESSAGE + 1) +
                                           " bytes (allowed 4 to " + std::to_string(VEXN_MAX_MESSAGE) + ")"));
    EXPECT_TRUE(has("vexn_test_conn", "srv: accepted connection from 7f000001:"));
    ktrail_close(err);
    ktrail_close(conn);
}

// A misbehaving peer loses its connection with an error; the good one goes on.
struct BadInput {
    // Becomes part of the test's name, where googletest allows letters, digits and underscores.
    const char *name;
    std::string bytes;
    // Half-closes the socket after the bytes. A stream that stops inside a length or a body is an
    // error only once it has ended.
    bool close_after;
    int error;        // expected error of the event 5 (0: any non-zero)
    int good_before;  // whole messages ahead of the bad part
};

class VexnBadInput : public VexnTest, public ::testing::WithParamInterface<BadInput> {};

TEST_P(VexnBadInput, PeerIsDisconnectedOthersGoOn) {
    const BadInput &bad = GetParam();
    server.echo = true;
    uint32_t port;
    listen(&port);
    vexn_handle_t *good = dial(port);
    // A full exchange before the bad peer shows up, so that a later failure on this connection
    // points to the bad peer's effect.
    ASSERT_TRUE(send_all(good, {payload(0, 100)}));
    ASSERT_TRUE(client.wait_count(good, VEXN_EV_MESSAGE, 1));

    int fd = raw_connect(addr, port);
    // Index 0 is the good client's connection.
    vexn_handle_t *a = accepted(1);
    // The server may hang up before all is written.
    ssize_t sent = send(fd, bad.bytes.data(), bad.bytes.size(), MSG_NOSIGNAL);
    EXPECT_GT(sent, 0);
    // Only the sending direction is closed; the descriptor stays open until the server's verdict
    // is in.
    if (bad.close_after) shutdown(fd, SHUT_WR);
    ASSERT_TRUE(server.wait_count(a, VEXN_EV_DISCONNECTED, 1));
    auto end = server.of(a, VEXN_EV_DISCONNECTED);
    ASSERT_EQ(end.size(), 1u);
    if (bad.error != 0) {
        EXPECT_EQ(end[0].error, bad.error);
    } else {
        EXPECT_NE(end[0].error, 0);
    }
    EXPECT_EQ(vexn_get_error(a), end[0].error);
    // Whole messages ahead of the bad part must still be delivered, and nothing after them.
    EXPECT_EQ(static_cast<int>(server.count(a, VEXN_EV_MESSAGE)), bad.good_before);
    close(fd);

    ASSERT_TRUE(send_all(good, {payload(1, 70000), payload(2, 10)}));
    ASSERT_TRUE(client.wait_count(good, VEXN_EV_MESSAGE, 3));
    // Messages 0, 1 and 2 have come back by now, so index 2 is the last one sent.
    EXPECT_EQ(payload_seq(client.of(good, VEXN_EV_MESSAGE)[2].data), 2);
    EXPECT_EQ(client.count(good, VEXN_EV_DISCONNECTED), 0u);
}

// The generator's output is fixed by the C++ standard, so a seed gives the same bytes on each run
// and a failure can be repeated.
std::string random_bytes(uint32_t seed, size_t n) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char &c : s) c = static_cast<char>(rng());
    return s;
}

// Bytes of a raw peer, all in one blocking send.
void send_whole(int fd, const std::string &bytes) {
    // The socket blocks, so one send takes everything unless the connection fails. ASSERT_EQ
    // returns from this function only; the calling test carries on.
    ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
}

// frame of "abc" is 0, 0, 0, 3 and then the three letters.
std::string frame(const std::string &body) { return be32(static_cast<uint32_t>(body.size())) + body; }

// A length out of bounds fails by itself, so those rows leave the socket open, while the truncated
// rows need the close. Strings holding zero bytes are built with an explicit count, as a plain
// literal would end at the first one. For the random rows the first four bytes act as the length
// and decide which error comes, so any non-zero one will do.
INSTANTIATE_TEST_SUITE_P(
    Cases, VexnBadInput,
    ::testing::Values(
        BadInput{"OverTheCap", be32(VEXN_MAX_MESSAGE + 1) + "abcd", false, EMSGSIZE, 0},
        BadInput{"HugeLength", be32(0xffffffffu), false, EMSGSIZE, 0},
        BadInput{"ZeroLength", be32(0), false, EPROTO, 0}, BadInput{"BelowMinimum", be32(3) + "abc", false, EPROTO, 0},
        BadInput{"GoodThenOverTheCap", frame(payload(5, 64)) + be32(VEXN_MAX_MESSAGE + 1), false, EMSGSIZE, 1},
        BadInput{"TruncatedThenEof", be32(100) + std::string(50, 'x'), true, EPROTO, 0},
        BadInput{"TruncatedLengthThenEof", std::string("\0\0", 2), true, EPROTO, 0},
        BadInput{"GoodThenTruncated", frame(payload(6, 64)) + be32(5000) + "yy", true, EPROTO, 1},
        BadInput{"Random1", random_bytes(1, 4096), true, 0, 0},
        BadInput{"Random2", random_bytes(2, 100000), true, 0, 0}, BadInput{"Random3", random_bytes(3, 7), true, 0, 0}),
    [](const auto &info) { return std::string(info.param.name); });

// A peer costs what its limits allow: an idle connection holds no buffer,
// a length over the limit before the handshake (the 59 MB claim) is
// refused before any of it is taken, and the memory is what it was before.
TEST_F(VexnTest, APeerHoldsOnlyWhatItsLimitsAllow) {
    fabric_test::TempRoot root;
    ktrail_hdl_t err = nullptr;
    ASSERT_EQ(ktrail_open_internal(&err, "vexn_limit_error", 4096, 16, "platform/vexn/test", "0", nullptr), 0);
    uint32_t port;
    vexn_handle_t *l = listen(&port);
    vexn_set_ktrail_error_parent_handle(l, err);
    // Both limits are set on the listener and must apply to each connection accepted after that.
    ASSERT_EQ(vexn_set_option(l, VEXN_OPT_MAX_MESSAGE, 1u << 20), 0);
    ASSERT_EQ(vexn_set_option(l, VEXN_OPT_EARLY_MESSAGE, 16384), 0);
    // The baseline for the later comparisons, taken before any peer connects.
    const size_t before = vexn_test_held_bytes();

    int idle = raw_connect(addr, port);
    vexn_handle_t *a = accepted(0);
    settle();
    EXPECT_EQ(vexn_test_held_bytes(), before) << "an idle connection holds no buffer";

    int greedy = raw_connect(addr, port);
    vexn_handle_t *b = accepted(1);
    // 59 << 20 is 61,865,984, over both limits. The trace checked below shows that the 16384 of
    // the early stage was the one applied.
    send_whole(greedy, be32(59u << 20) + "slow");
    ASSERT_TRUE(server.wait_count(b, VEXN_EV_DISCONNECTED, 1));
    EXPECT_EQ(server.of(b, VEXN_EV_DISCONNECTED)[0].error, EMSGSIZE);
    EXPECT_EQ(server.count(b, VEXN_EV_RECEIVE_READY), 0u) << "nothing of it was asked for";
    EXPECT_EQ(vexn_test_held_bytes(), before);
    bool traced = false;
    for (const std::string &line : ktrail_test_lines("vexn_limit_error"))
        traced = traced || line.find("announced a message of " + std::to_string(59u << 20) +
                                     " bytes (allowed 4 to 16384 before its handshake)") != std::string::npos;
    EXPECT_TRUE(traced);
    close(greedy);

    // Once the application has its handshake, the service's limit holds.
    int peer = raw_connect(addr, port);
    vexn_handle_t *c = accepted(2);
    // Lifts this one connection from the early limit to the full one.
    ASSERT_EQ(vexn_set_option(c, VEXN_OPT_HANDSHAKE_DONE, 1), 0);
    // 100000 is over 16384 but under 1,048,576, so it passes only because the handshake is marked
    // done.
    send_whole(peer, frame(payload(1, 100000)));
    ASSERT_TRUE(server.wait_count(c, VEXN_EV_MESSAGE, 1));
    // One byte over the full limit, and the length alone is enough for the refusal.
    send_whole(peer, be32((1u << 20) + 1));
    ASSERT_TRUE(server.wait_count(c, VEXN_EV_DISCONNECTED, 1));
    EXPECT_EQ(server.of(c, VEXN_EV_DISCONNECTED)[0].error, EMSGSIZE);
    EXPECT_EQ(vexn_test_held_bytes(), before);
    close(peer);
    // The idle connection, open all along, is not affected by the ends of the others.
    EXPECT_EQ(server.count(a, VEXN_EV_DISCONNECTED), 0u);
    close(idle);
    ktrail_close(err);
}

// A connection that does not complete its handshake in time is closed; one
// that did stays.
TEST_F(VexnTest, ConnectionsWithoutAHandshakeInTimeAreClosed) {
    uint32_t port;
    vexn_handle_t *l = listen(&port);
    ASSERT_EQ(vexn_set_option(l, VEXN_OPT_HANDSHAKE_MS, 50), 0);
    int done_fd = raw_connect(addr, port);
    vexn_handle_t *done = accepted(0);
    // Must come within the 50 ms; from then on the deadline no longer applies to this connection.
    ASSERT_EQ(vexn_set_option(done, VEXN_OPT_HANDSHAKE_DONE, 1), 0);
    int idle_fd = raw_connect(addr, port);  // its deadline is after the first one's
    vexn_handle_t *idle = accepted(1);
    ASSERT_TRUE(server.wait_count(idle, VEXN_EV_DISCONNECTED, 1));
    EXPECT_EQ(server.of(idle, VEXN_EV_DISCONNECTED)[0].error, ETIMEDOUT);
    char byte;
    // recv blocks until the server closes; 0 means an orderly end, where a reset would give -1.
    EXPECT_EQ(recv(idle_fd, &byte, 1, 0), 0) << "the peer sees the end";
    settle();
    // This connection was accepted first, so its own deadline has passed by the time the idle one
    // is closed; being still up means it was exempted.
    EXPECT_EQ(server.count(done, VEXN_EV_DISCONNECTED), 0u);
    EXPECT_EQ(vexn_is_connected(done), 1);
    close(idle_fd);
    close(done_fd);
}

// A large message that arrives in parts goes straight into the taken buffer,
// and what follows it in the same read (the next messages' lengths and
// bytes) still arrives whole and in order.
TEST_F(VexnTest, LargeMessageInPartsAndWhatFollowsItArriveWhole) {
    uint32_t port;
    listen(&port);
    int fd = raw_connect(addr, port);
    vexn_handle_t *a = accepted();
    const std::string big = random_bytes(7, 100000), small = random_bytes(8, 10), next = random_bytes(9, 20000),
                      last = random_bytes(10, 9);
    auto put = [fd](const std::string &bytes) { send_whole(fd, bytes); };
    // Four length bytes and the first 1000 of the body.
    put(frame(big).substr(0, 1004));
    // Waiting for the announcement makes sure the rest of the body is written after the message
    // has been announced.
    ASSERT_TRUE(server.wait_count(a, VEXN_EV_RECEIVE_READY, 1));
    put(big.substr(1000, 50000));
    // The last 49,000 bytes of the large body, the whole small message, then the next one's length
    // and just 3 bytes of its body.
    put(big.substr(51000) + frame(small) + frame(next).substr(0, 7));
    put(frame(next).substr(7) + frame(last));
    ASSERT_TRUE(server.wait_count(a, VEXN_EV_MESSAGE, 4));
    auto got = server.of(a, VEXN_EV_MESSAGE);
    ASSERT_EQ(got.size(), 4u);
    // Compared inside EXPECT_TRUE, so a failure does not print a hundred thousand random bytes.
    EXPECT_TRUE(got[0].data == big);
    EXPECT_TRUE(got[1].data == small);
    EXPECT_TRUE(got[2].data == next);
    EXPECT_TRUE(got[3].data == last);
    EXPECT_EQ(server.count(a, VEXN_EV_DISCONNECTED), 0u);
    close(fd);
}

// A body of megabytes that trickles in, in parts smaller and larger than
// what the reader waits for, arrives whole with the small message right
// behind it; a peer that ends in the middle of the next one is reported,
// not waited for.
TEST_F(VexnTest, MegabyteBodiesInPartsArriveWholeAndAnEndMidBodyIsSeen) {
    uint32_t port;
    listen(&port);
    int fd = raw_connect(addr, port);
    vexn_handle_t *a = accepted();
    const std::string big = random_bytes(11, 3u << 20), small = random_bytes(12, 10), cut = random_bytes(13, 2u << 20);
    auto put = [fd](const std::string &bytes) { send_whole(fd, bytes); };
    const std::string whole = frame(big) + frame(small);
    // The reader waits for a megabyte while at least that much is owed.
    const size_t parts[] = {4 + (100u << 10), 700u << 10, 100, whole.size()};
    for (size_t at = 0, i = 0; at < whole.size(); at += parts[i++]) {
        put(whole.substr(at, parts[i]));
        // Gives the reader time to take each part by itself before the next one arrives.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(server.wait_count(a, VEXN_EV_MESSAGE, 2));
    auto got = server.of(a, VEXN_EV_MESSAGE);
    EXPECT_TRUE(got[0].data == big);
    EXPECT_TRUE(got[1].data == small);

    // The length and 307,200 bytes of a 2 MB body; with the 100 that follow, far less than
    // announced when the socket closes.
    put(frame(cut).substr(0, 4 + (300u << 10)));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    put(cut.substr(300u << 10, 100));
    close(fd);
    ASSERT_TRUE(server.wait_count(a, VEXN_EV_DISCONNECTED, 1));
    EXPECT_EQ(server.of(a, VEXN_EV_DISCONNECTED)[0].error, EPROTO);
    // The cut message is not delivered, not even in part.
    EXPECT_EQ(server.count(a, VEXN_EV_MESSAGE), 2u);
}

// Bodies copied out of the input buffer arrive intact whatever the two
// buffers' distance, including those copied in 64-byte moves.
TEST(VexnCopy, BodiesCopyWholeAtEveryDistanceAndSize) {
    const std::string src = random_bytes(14, 20000 + 4096);
    // The largest offset, 4095, plus the largest size and one guard byte make 24,096, which fits
    // in the 32,288 bytes here.
    std::vector<uint8_t> dst(20000 + 3 * 4096);
    const auto *base = reinterpret_cast<const uint8_t *>(src.data());
    for (size_t n : {size_t{1}, size_t{2047}, size_t{2048}, size_t{2049}, size_t{4100}, size_t{20000}}) {
        // Steps of 3 from 0 to 78 cover aligned and odd distances on both sides of 64.
        for (size_t dist = 0; dist < 80; dist += 3) {
            // dst - src is dist modulo 4 KB
            uintptr_t want = (reinterpret_cast<uintptr_t>(base) + dist) & 4095u;
            // Unsigned wrap-around makes this work when want is the smaller one: with want 3 and
            // dst at offset 16 in its page, 3 - 16 masks to 4083, and 16 + 4083 is again 3 modulo
            // 4096.
            size_t at = (want - (reinterpret_cast<uintptr_t>(dst.data()) & 4095u)) & 4095u;
            // Refilled for each copy, so the guard bytes checked below cannot be left over from an
            // earlier one.
            std::fill(dst.begin(), dst.end(), 0xee);
            vexn_test_copy_body(dst.data() + at, base, n);
            ASSERT_EQ(memcmp(dst.data() + at, base, n), 0) << n << " bytes at distance " << dist;
            EXPECT_EQ(dst[at + n], 0xee) << "nothing written past the end";
            // At offset 0 there is no byte in front to check.
            if (at > 0) {
                EXPECT_EQ(dst[at - 1], 0xee);
            }
        }
    }
}

}  // namespace
