// The fixture of the transport's test cases: a loop thread, a server and a
// client node, and the handles a case made (released after it).
#ifndef VEXN_CASE_H
#define VEXN_CASE_H

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "vexn_fixture.h"
#include "vexn_test.h"

namespace vexn_test {

class VexnTest : public ::testing::Test {
public:
    void TearDown() override {
        if (!loop_stopped) {
            lt.run([&] {
                for (vexn_handle_t *h : server.connected()) owned.insert(h);
                for (vexn_handle_t *h : owned) {
                    if (gone.count(h) == 0) vexn_handle_destroy(h);
                }
            });
        }
        lt.stop();
        EXPECT_EQ(vexn_test_live_handles(), 0) << "handles left behind";
    }

    vexn_handle_t *make(Node &n, const char *name) {
        vexn_handle_t *h = nullptr;
        EXPECT_EQ(vexn_handle_create(0, &h), 0);
        vexn_handle_set_user_context(h, &n);
        vexn_handle_set_name(h, name);
        EXPECT_EQ(loopa_attach_vexn_handle(lt.loop(), h, Node::handler, 0, 0, 0), 0);
        owned.insert(h);
        return h;
    }

    vexn_handle_t *listen(uint32_t *port) {
        vexn_handle_t *h = make(server, "srv");
        gensc_vexn_endpoint ep = endpoint(addr, 0);
        EXPECT_EQ(vexn_bind(h, 0, &ep, nullptr), 0);
        gensc_vexn_endpoint local;
        EXPECT_EQ(vexn_get_local_endpoint(h, &local), 0);
        *port = local.port;
        listener = h;
        return h;
    }

    vexn_handle_t *dial(uint32_t port, bool wait = true) {
        vexn_handle_t *h = make(client, "cli");
        gensc_vexn_endpoint ep = endpoint(addr, port);
        EXPECT_EQ(vexn_connect(h, 0, &ep, nullptr), 0);
        if (wait) {
            EXPECT_TRUE(client.wait_count(h, VEXN_EV_CONNECTED, 1));
        }
        return h;
    }

    // The i-th connection the listener accepted.
    vexn_handle_t *accepted(size_t i = 0) {
        EXPECT_TRUE(server.wait_count(nullptr, VEXN_EV_CONNECTED, i + 1));
        auto hs = server.connected(listener);
        if (hs.size() > i) return hs[i];
        ADD_FAILURE() << "no accepted connection " << i;
        return nullptr;
    }

    // Sends copies of messages from the loop thread; false when one was refused.
    bool send_all(vexn_handle_t *h, const std::vector<std::string> &msgs) {
        bool ok = true;
        lt.run([&] {
            for (const std::string &m : msgs) {
                void *b = heap_copy(m);
                if (vexn_send(h, b, static_cast<int>(m.size()), 0, 0) != 0) {
                    free(b);
                    ok = false;
                }
            }
        });
        return ok;
    }

    HookGuard guard_hooks() {
        return HookGuard(lt, {[this] { server.hook = nullptr; }, [this] { client.hook = nullptr; }});
    }

    // Lets the loop run the turns that follow what is queued now.
    void settle() {
        for (int i = 0; i < 3; ++i) lt.run([] {});
    }

    // Ends the loop under the handles; the case then releases them itself.
    void stop_loop() {
        lt.stop();
        loop_stopped = true;
    }

    LoopThread lt;
    bool loop_stopped = false;
    Node server, client;
    std::set<vexn_handle_t *> owned, gone;
    vexn_handle_t *listener = nullptr;
    uint32_t addr = node_address();
};

}  // namespace vexn_test

#endif
