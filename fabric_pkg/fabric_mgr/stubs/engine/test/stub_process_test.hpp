// What the stub tests that run processes share: the stand-in servers
// (stub_test_server.hpp) as child programs, and fixtures with a root and a
// directory daemon of the test's own, through which this process and its
// children find each other, a loop on a thread for this process's stubs,
// and a client handle of this process that finds its server there, its
// callbacks recording. The
// test's build gives the daemon's path as BRISEL_DSD_PATH. Header only.
#ifndef STUBENG_TEST_STUB_PROCESS_TEST_HPP
#define STUBENG_TEST_STUB_PROCESS_TEST_HPP

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fabric_test_child.h"
#include "fabric_test_directory.h"
#include "fabric_test_loop.h"
#include "fabric_test_port.h"
#include "fabric_test_root.h"
#include "stub_recorder.hpp"
#include "stub_tables.hpp"
#include "vexn.h"

#ifndef BRISEL_DSD_PATH
#error "a stub process test needs BRISEL_DSD_PATH"
#endif

namespace stub_test {

constexpr uint32_t kLoopback = 0x7f000001;

// A stand-in server on 127.0.0.1 at port (0: one of its choosing); *bound
// is the port it says it listens on.
inline std::unique_ptr<fabric_test::Child> stand_in(const char *program, uint32_t *bound, uint32_t port = 0) {
    auto c = std::make_unique<fabric_test::Child>(program, std::vector<std::string>{"127.0.0.1", std::to_string(port)});
    const std::string l = c->line();
    unsigned p = 0;
    if (sscanf(l.c_str(), "PORT %u", &p) != 1) {
        ADD_FAILURE() << program << " said \"" << l << "\"";
    }
    *bound = p;
    return c;
}

// Ends a stand-in by its end of input; its exit status (0: its handles
// went before it did).
inline int end_of(fabric_test::Child &c) {
    c.close_input();
    return c.wait();
}

// The port a client transport connects or is connected to; 0 for none.
inline uint32_t remote_port(vexn_handle_t *t) {
    gensc_vexn_endpoint ep;
    gensc_vexn_endpoint_init(&ep);
    return vexn_get_remote_endpoint(t, &ep) == 0 ? ep.port : 0;
}

using port_hold = fabric_test::PortHold;

class process_test : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(directory_.listening()); }
    // Checks pred on the loop's thread until it holds; false after ten seconds.
    bool wait(const std::function<bool()> &pred) { return lt_.wait_for(pred, std::chrono::milliseconds(10000)); }

    fabric_test::TempRoot root_;
    fabric_test::Directory directory_{BRISEL_DSD_PATH};
    fabric_test::LoopThread lt_{"stub-process-test"};
};

// A process test whose client handle h_ lives on the loop thread, every
// callback of it recording (stub_recorder.hpp; the records are the loop
// thread's: read them there, or through seen()). stub is the side's
// operations (<service>_client_ops of its tables, stub_tables.hpp).
template <class H>
class client_process_test : public process_test {
protected:
    explicit client_process_test(const side_ops &stub) : stub_(stub) {}
    void TearDown() override {
        lt_.run([this] {
            if (h_ != nullptr) stub_.destroy(h_);
            rec().then = nullptr;
        });
    }
    // Creates h_ with the recording callbacks (answer, when given, runs after
    // each record, inside the callback), has it look its server up in the
    // directory, and waits for its handshake.
    void connect(std::function<void(const event &)> answer = nullptr) {
        lt_.run([&] {
            void *h = nullptr;
            ASSERT_EQ(stub_.create(&h, lt_.loop(), nullptr), 0);
            h_ = static_cast<H *>(h);
            stub_.set_all(h);
            rec().then = answer;
            ASSERT_EQ(stub_.connect(h, nullptr), 0);
        });
        ASSERT_TRUE(wait([] { return handshakes() == 1; }));
    }
    // A `then` for connect: each request named what is answered, the last
    // answer, with an empty M through send.
    template <class M>
    static std::function<void(const event &)> answering(const char *what, void (*init)(M *),
                                                        int (*send)(H *, const M *, int, int, uint32_t)) {
        return [what, init, send](const event &e) {
            if (e.what == what) {
                M m;
                init(&m);
                EXPECT_EQ(send(static_cast<H *>(e.h), &m, 1, 0, e.request_id), 0);
            }
        };
    }
    // How many records of what; on the loop thread.
    static size_t recorded(const char *what) { return rec().of(what).size(); }
    // Connections whose handshake completed; on the loop thread.
    static int handshakes() {
        auto c = rec().of("connect");
        return static_cast<int>(std::count_if(c.begin(), c.end(), [](const event &e) { return e.status == 0; }));
    }
    // The records of what, taken on the loop thread.
    std::vector<event> seen(const std::string &what) {
        std::vector<event> out;
        lt_.run([&] { out = rec().of(what); });
        return out;
    }
    // The port h_ connects or is connected to.
    uint32_t server_port() {
        uint32_t port = 0;
        lt_.run([&] { port = remote_port(stub_.transport(h_)); });
        return port;
    }
    // The result of call, made on the loop thread.
    int on_loop(const std::function<int()> &call) {
        int rc = 0;
        lt_.run([&] { rc = call(); });
        return rc;
    }

    H *h_ = nullptr;
    recording recording_;

private:
    side_ops stub_;
};

}  // namespace stub_test

#endif
