// The transport between processes: the peer program (vexn_peer) is the
// other end.
#include <errno.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

#include "vexn.h"
#include "vexn_case.h"
#include "vexn_fixture.h"
#include "vexn_test.h"

namespace {

using namespace vexn_test;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Checks what only a real process boundary shows: several peers at once, a peer killed outright,
// and a peer that stops reading. Each test starts Peer programs, follows them through their output
// lines and exit status, and follows its own side through the events that the server and client
// nodes record on the loop thread. Waiting on those records, not on fixed sleeps, orders the
// steps.
class VexnProcessTest : public VexnTest {};

TEST_F(VexnProcessTest, ClientProcessesExchangeWithTheServerInOrderWithoutLoss) {
    server.echo = true;
    uint32_t port;
    vexn_handle_t *l = listen(&port);
    std::vector<std::unique_ptr<Peer>> peers;
    for (int i = 0; i < 3; ++i) {
        // Seeds 11, 12 and 13 give each client its own mix of message sizes.
        peers.push_back(std::make_unique<Peer>(std::vector<std::string>{
            "client", address_text(addr), std::to_string(port), "400", std::to_string(11 + i)}));
    }
    for (auto &p : peers) {
        // The peer prints OK only after its 400th echo has come back whole and in order.
        EXPECT_EQ(p->line(), "OK");
        EXPECT_EQ(p->wait(), 0);
    }
    // One end per connection, each orderly.
    ASSERT_TRUE(server.wait_count(nullptr, VEXN_EV_DISCONNECTED, 3));
    for (const Rec &r : server.of(nullptr, VEXN_EV_DISCONNECTED)) EXPECT_EQ(r.error, 0);
    EXPECT_EQ(server.connected(l).size(), 3u);
}

TEST_F(VexnProcessTest, ClientSeesTheServerDieAndReconnectsAfterTheDelayWhenItReturns) {
    auto srv = std::make_unique<Peer>(std::vector<std::string>{"echo", address_text(addr), "0"});
    uint32_t port = srv->port();
    ASSERT_NE(port, 0u);
    gensc_vexn_endpoint target = endpoint(addr, port);
    constexpr uint32_t kDelayMs = 50;
    // The first connect, made by the test body, is not listed here, so attempts[i] is answered by
    // outcomes[i + 1].
    std::vector<Clock::time_point> attempts;  // when each connect was asked for
    std::vector<Clock::time_point> outcomes;  // and when its event 4 came
    // Comes after the locals the hook captures, so the hook is gone before they are.
    auto guard = guard_hooks();
    client.hook = [&](vexn_handle_t *h, int ev, int err, void *, int, int) {
        // What a client stub does: reconnect after an end and after a failed attempt.
        if (ev == VEXN_EV_DISCONNECTED || (ev == VEXN_EV_CONNECTED && err != 0)) {
            vexn_set_connect_delay(h, kDelayMs);
            EXPECT_EQ(vexn_connect(h, 0, &target, nullptr), 0);
            client.update([&] { attempts.push_back(Clock::now()); });
        }
        if (ev == VEXN_EV_CONNECTED) client.update([&] { outcomes.push_back(Clock::now()); });
        // False lets Node record the event as well, which the wait_count calls below depend on.
        return false;
    };
    vexn_handle_t *c = make(client, "cli");
    ASSERT_EQ(vexn_connect(c, 0, &target, nullptr), 0);
    ASSERT_TRUE(client.wait_count(c, VEXN_EV_CONNECTED, 1));
    lt.run([&] { vexn_send(c, heap_copy(payload(1, 500)), 500, 0, 0); });
    ASSERT_TRUE(client.wait_count(c, VEXN_EV_MESSAGE, 1));

    // SIGKILL leaves the peer no chance to disconnect; the client learns of the end from the
    // kernel closing the socket.
    srv->kill(SIGKILL);
    EXPECT_EQ(srv->wait(), 128 + SIGKILL);
    srv.reset();
    ASSERT_TRUE(client.wait_count(c, VEXN_EV_DISCONNECTED, 1));
    // Refused attempts follow, each the delay after the last.
    ASSERT_TRUE(client.wait_count(c, VEXN_EV_CONNECTED, 3));
    // Of the three event 4 so far the first was the success, so the later ones are failed
    // attempts.
    EXPECT_EQ(vexn_get_error(c), ECONNREFUSED);

    // The same port as before, since the hook keeps dialling the old target.
    srv = std::make_unique<Peer>(std::vector<std::string>{"echo", address_text(addr), std::to_string(port)});
    ASSERT_EQ(srv->port(), port);
    // Starts at 1 because record 0 is the first connection's own event 4.
    ASSERT_TRUE(client.wait([&](const std::vector<Rec> &rs) {
        for (size_t i = 1; i < rs.size(); ++i) {
            if (rs[i].event == VEXN_EV_CONNECTED && rs[i].error == 0) return true;
        }
        return false;
    }));
    lt.run([&] { vexn_send(c, heap_copy(payload(2, 70000)), 70000, 0, 0); });
    ASSERT_TRUE(client.wait_count(c, VEXN_EV_MESSAGE, 2));
    EXPECT_EQ(payload_seq(client.of(c, VEXN_EV_MESSAGE)[1].data), 2);

    // The hook appends to both vectors under this mutex.
    std::lock_guard<std::mutex> lock(client.mutex());
    ASSERT_GE(outcomes.size(), attempts.size() + 1);
    for (size_t i = 0; i < attempts.size(); ++i) {
        auto waited = outcomes[i + 1] - attempts[i];
        EXPECT_GE(waited, std::chrono::milliseconds(kDelayMs)) << "attempt " << i << " did not wait the delay";
    }
}

TEST_F(VexnProcessTest, FlowControlledSenderResumesWithEvent7WhenTheQueueDrains) {
    Peer sink({"sink", address_text(addr)});
    uint32_t port = sink.port();
    ASSERT_NE(port, 0u);
    vexn_handle_t *c = make(client, "cli");
    // Sends are refused from 256 KB queued, and event 7 waits until less than 64 KB is left.
    ASSERT_EQ(vexn_test_set_flow_marks(c, 256 * 1024, 64 * 1024), 0);
    gensc_vexn_endpoint ep = endpoint(addr, port);
    ASSERT_EQ(vexn_connect(c, 0, &ep, nullptr), 0);
    ASSERT_TRUE(client.wait_count(c, VEXN_EV_CONNECTED, 1));

    constexpr int kSize = 64 * 1024;
    int accepted = 0, refused_rc = 0;
    size_t queued_at_refusal = 0;
    lt.run([&] {
        // The bound only ends the loop should no send ever be refused.
        for (int i = 0; i < 100000 && refused_rc == 0; ++i) {
            std::string m = payload(static_cast<uint32_t>(i), kSize);
            void *b = heap_copy(m);
            int rc = vexn_send(c, b, kSize, 0, 0);
            if (rc == 0) {
                accepted++;
            } else {
                // A refused buffer stays the caller's, and no event 2 will come for it.
                free(b);
                refused_rc = rc;
                queued_at_refusal = vexn_test_queued_bytes(c);
            }
        }
    });
    EXPECT_EQ(refused_rc, VEXN_SEND_FLOW);
    EXPECT_GE(queued_at_refusal, 256u * 1024);
    EXPECT_EQ(client.count(c, VEXN_EV_FLOW_RESUME), 0u);

    // The sink starts reading only now, which lets the queue drain.
    sink.say("go");
    ASSERT_TRUE(client.wait_count(c, VEXN_EV_FLOW_RESUME, 1));
    EXPECT_LT(vexn_test_queued_bytes(c), 64u * 1024);
    int again = 1;
    lt.run([&] {
        void *b = heap_copy(payload(999999, kSize));
        again = vexn_send(c, b, kSize, 0, 0);
        if (again != 0) free(b);
    });
    EXPECT_EQ(again, 0);
    // The extra one is the message sent after event 7; the refused one never counts.
    ASSERT_TRUE(client.wait_count(c, VEXN_EV_SEND_DONE, static_cast<size_t>(accepted) + 1));
    EXPECT_EQ(client.count(c, VEXN_EV_FLOW_RESUME), 1u) << "one event 7 per refusal";
    // The sink prints its total only at the end of the stream.
    lt.run([&] { vexn_disconnect(c, nullptr); });
    // Each message costs 4 length bytes more than its body, 65540 here: with 9 accepted before the
    // refusal, 10 * 65540 = 655400.
    EXPECT_EQ(sink.line(), "BYTES " + std::to_string((accepted + 1) * (kSize + 4)));
}

}  // namespace
