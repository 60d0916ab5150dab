// What the stub tests that run processes share: the stand-in servers
// (stub_test_server.hpp) as child programs, and fixtures with a root and a
// directory daemon of the test's own, through which this process and its
// children find each other, a loop on a thread for this process's stubs,
// and a client handle of this process that finds its server there. The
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
#include "fabric_test_root.h"
#include "vexn.h"

#ifndef BRISEL_DSD_PATH
#error "a stub process test needs BRISEL_DSD_PATH"
#endif

namespace stub_test {

constexpr uint32_t kLoopback = 0x7f000001;

// A stand-in server on 127.0.0.1 at port (0: one of its choosing); *bound
// is the port it says it listens on.
inline std::unique_ptr<fabric_test::Child> stand_in(const char *program, uint32_t *bound, uint32_t port = 0)
{
    auto c = std::make_unique<fabric_test::Child>(program,
                                                  std::vector<std::string>{"127.0.0.1", std::to_string(port)});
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
inline int end_of(fabric_test::Child &c)
{
    c.close_input();
    return c.wait();
}

// The port a client transport connects or is connected to; 0 for none.
inline uint32_t remote_port(vexn_handle_t *t)
{
    gensc_vexn_endpoint ep;
    gensc_vexn_endpoint_init(&ep);
    return vexn_get_remote_endpoint(t, &ep) == 0 ? ep.port : 0;
}

// Keeps a port bound, not listening, so that a server started meanwhile
// gets another one while a connect to it is refused.
class port_hold {
public:
    explicit port_hold(uint32_t port) : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        const int on = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(kLoopback);
        EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a), 0) << strerror(errno);
    }
    ~port_hold() { close(fd_); }
    port_hold(const port_hold &) = delete;
    port_hold &operator=(const port_hold &) = delete;

private:
    int fd_;
};

// What the fixed callbacks of a client handle H saw; touched on the loop's
// thread only.
template <class H> struct connection_events {
    static inline std::vector<int> connects, disconnects, errors;
    static void clear()
    {
        connects.clear();
        disconnects.clear();
        errors.clear();
    }
    // Connections whose handshake completed.
    static int handshakes() { return static_cast<int>(std::count(connects.begin(), connects.end(), 0)); }
    static void on_connect(H *, int status, void *) { connects.push_back(status); }
    static void on_disconnect(H *, int status, void *) { disconnects.push_back(status); }
    static void on_error(H *, int code) { errors.push_back(code); }
};

class process_test : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(directory_.listening()); }
    // Checks pred on the loop's thread until it holds; false after ten seconds.
    bool wait(const std::function<bool()> &pred) { return lt_.wait_for(pred, std::chrono::milliseconds(10000)); }

    fabric_test::TempRoot root_;
    fabric_test::Directory directory_{BRISEL_DSD_PATH};
    fabric_test::LoopThread lt_{"stub-process-test"};
};

// The operations of a client stub with handles H that client_process_test
// uses (STUB_TEST_CLIENT_OPERATIONS names them).
template <class H> struct client_operations {
    int (*create)(H **, loopa_t *, void *);
    int (*destroy)(H *);
    int (*connect)(H *, void *);
    vexn_handle_t *(*transport)(H *);
    void (*set_connect)(H *, void (*)(H *, int, void *));
    void (*set_disconnect)(H *, void (*)(H *, int, void *));
    void (*set_error)(H *, void (*)(H *, int));
};

// A process test whose client handle h_ lives on the loop thread.
template <class H> class client_process_test : public process_test {
protected:
    using conn = connection_events<H>;

    explicit client_process_test(const client_operations<H> &stub) : stub_(stub) {}
    void SetUp() override
    {
        process_test::SetUp();
        conn::clear();
    }
    void TearDown() override
    {
        if (h_ != nullptr) {
            lt_.run([this] { stub_.destroy(h_); });
        }
    }
    // Creates h_ with the fixed callbacks of conn and those set_callbacks
    // sets, has it look its server up in the directory, and waits for its
    // handshake.
    void connect(const std::function<void(H *)> &set_callbacks)
    {
        lt_.run([&] {
            ASSERT_EQ(stub_.create(&h_, lt_.loop(), nullptr), 0);
            stub_.set_connect(h_, conn::on_connect);
            stub_.set_disconnect(h_, conn::on_disconnect);
            stub_.set_error(h_, conn::on_error);
            set_callbacks(h_);
            ASSERT_EQ(stub_.connect(h_, nullptr), 0);
        });
        ASSERT_TRUE(wait([] { return conn::handshakes() == 1; }));
    }
    // The port h_ connects or is connected to.
    uint32_t server_port()
    {
        uint32_t port = 0;
        lt_.run([&] { port = remote_port(stub_.transport(h_)); });
        return port;
    }
    // The result of call, made on the loop thread.
    int on_loop(const std::function<int()> &call)
    {
        int rc = 0;
        lt_.run([&] { rc = call(); });
        return rc;
    }

    H *h_ = nullptr;

private:
    client_operations<H> stub_;
};

}  // namespace stub_test

// The operations of client stub prefix p for stub_test::client_process_test.
#define STUB_TEST_CLIENT_OPERATIONS(p)                                                                    \
    {                                                                                                     \
        p##_handle_create, p##_handle_destroy, p##_connect, p##_get_transport, p##_set_connect_callback, \
            p##_set_disconnect_callback, p##_set_error_callback                                           \
    }

#endif
