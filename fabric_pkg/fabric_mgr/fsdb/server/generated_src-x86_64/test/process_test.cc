// A driver-side client (libwostre, this process) and the test server
// (libmeddrin, fsdb_test_server) in two processes over the real transport,
// plus raw socket peers that send the server what no stub would.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fabric_test_root.h"
#include "fsdb_nexi.h"
#include "ipc_fake.hpp"

extern char **environ;

namespace {

using namespace std::chrono_literals;
constexpr auto kWait = 10s;
constexpr uint32_t kLoopback = 0x7f000001;

// The server program, its input held open and its output read by line.
class server_process {
public:
    explicit server_process(uint32_t port = 0)
    {
        int in[2], out[2];
        EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
        EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
        const std::string port_text = std::to_string(port);
        const char *argv[] = {FSDB_TEST_SERVER_PATH, "127.0.0.1", port_text.c_str(), nullptr};
        EXPECT_EQ(posix_spawn(&pid_, argv[0], &fa, nullptr, const_cast<char **>(argv), environ), 0);
        posix_spawn_file_actions_destroy(&fa);
        close(in[0]);
        close(out[1]);
        in_ = in[1];
        out_ = out[0];
        const std::string first = line();
        if (sscanf(first.c_str(), "PORT %u", &port_) != 1) {
            ADD_FAILURE() << "server said " << first;
        }
    }
    ~server_process()
    {
        if (pid_ > 0) {
            close(in_);  // its end of input: it destroys its handles and exits
            EXPECT_EQ(wait(), 0);
        }
        close(out_);
    }
    uint32_t port() const { return port_; }
    // The next line, "" when none comes in time.
    std::string line()
    {
        const auto deadline = std::chrono::steady_clock::now() + kWait;
        for (;;) {
            const auto nl = buf_.find('\n');
            if (nl != std::string::npos) {
                std::string l = buf_.substr(0, nl);
                buf_.erase(0, nl + 1);
                return l;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd p{out_, POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) {
                return "";
            }
            char b[512];
            const ssize_t n = read(out_, b, sizeof b);
            if (n <= 0) {
                return "";
            }
            buf_.append(b, static_cast<size_t>(n));
        }
    }
    // Lines until one equal to want; false when it does not come.
    bool expect(const std::string &want)
    {
        for (std::string l = line(); !l.empty(); l = line()) {
            seen_.push_back(l);
            if (l == want) return true;
        }
        return false;
    }
    const std::vector<std::string> &seen() const { return seen_; }
    void kill_now()
    {
        kill(pid_, SIGKILL);
        wait();
        close(in_);
    }
    int wait()
    {
        int st = 0;
        waitpid(pid_, &st, 0);
        pid_ = -1;
        return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    }

private:
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1;
    uint32_t port_ = 0;
    std::string buf_;
    std::vector<std::string> seen_;
};

// This process's event loop on a thread of its own; stub calls go through call().
class loop_thread {
public:
    loop_thread() : loop_(loopa_create("fsdb-process-test", 0)), thread_([this] { loopa_block(loop_); }) {}
    ~loop_thread()
    {
        loopa_destroy(loop_);
        thread_.join();
    }
    loopa_t *get() const { return loop_; }
    void call(std::function<void()> fn)
    {
        struct item {
            std::function<void()> fn;
            std::promise<void> done;
        };
        auto *it = new item{std::move(fn), {}};
        auto f = it->done.get_future();
        ASSERT_EQ(loopa_delayed_ev_item_enqueue(
                      loop_,
                      [](void *arg) {
                          auto *i = static_cast<item *>(arg);
                          i->fn();
                          i->done.set_value();
                          delete i;
                      },
                      it),
                  0);
        f.wait();
    }

private:
    loopa_t *loop_;
    std::thread thread_;
};

// What the driver's callbacks saw.
struct driver_events {
    std::mutex m;
    std::condition_variable cv;
    std::vector<int> connects, disconnects, errors;
    std::vector<uint64_t> registered;  // cookies
    int topo_requests = 0, link_status_rsps = 0;
    template <class P> bool wait(P p)
    {
        std::unique_lock<std::mutex> lk(m);
        return cv.wait_for(lk, kWait, [&] { return p(*this); });
    }
} *events;

void note(const std::function<void(driver_events &)> &f)
{
    std::lock_guard<std::mutex> lk(events->m);
    f(*events);
    events->cv.notify_all();
}

void on_connect(fsdb_handle *, int status, void *) { note([&](driver_events &e) { e.connects.push_back(status); }); }
void on_disconnect(fsdb_handle *, int status, void *)
{
    note([&](driver_events &e) { e.disconnects.push_back(status); });
}
void on_error(fsdb_handle *, int code) { note([&](driver_events &e) { e.errors.push_back(code); }); }
void on_registered(fsdb_handle *, gensc_fsdb_client_registration_resp *msg, bool last, int status, uint64_t cookie)
{
    EXPECT_TRUE(last);
    EXPECT_EQ(status, 0);
    ASSERT_NE(msg, nullptr);
    EXPECT_EQ(msg->fabric_mode, 1u);
    note([&](driver_events &e) { e.registered.push_back(cookie); });
}
void on_topo_request(fsdb_handle *h, gensc_fsdb_topo_update *, uint32_t request_id)
{
    gensc_fsdb_topo_update_response_info resp;
    gensc_fsdb_topo_update_response_info_init(&resp);
    EXPECT_EQ(fsdb_topo_update_response(h, &resp, 1, 0, request_id), 0);
    note([&](driver_events &e) { e.topo_requests++; });
}
void on_link_status_rsp(fsdb_handle *, gensc_fsdb_link_status_update_response_to_driver *)
{
    note([&](driver_events &e) { e.link_status_rsps++; });
}

// A TCP peer that writes transport messages by hand.
class raw_peer {
public:
    explicit raw_peer(uint32_t port)
    {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(kLoopback);
        EXPECT_EQ(connect(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    }
    ~raw_peer() { close(fd_); }
    // One message: the transport's length word, then the bytes.
    void send_message(const std::string &bytes) { send_length(static_cast<uint32_t>(bytes.size()), bytes); }
    void send_length(uint32_t n, const std::string &bytes = "")
    {
        const uint32_t be = htonl(n);
        std::string m(reinterpret_cast<const char *>(&be), 4);
        m += bytes;
        EXPECT_EQ(write(fd_, m.data(), m.size()), static_cast<ssize_t>(m.size()));
    }
    // Reads until the server closes the connection; false when it stays open.
    bool closed_by_server()
    {
        const auto deadline = std::chrono::steady_clock::now() + kWait;
        char b[4096];
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 100) > 0) {
                const ssize_t n = read(fd_, b, sizeof b);
                if (n <= 0) return true;
            }
        }
        return false;
    }

private:
    int fd_;
};

class FsdbProcess : public ::testing::Test {
protected:
    void SetUp() override { events = new driver_events; }
    void TearDown() override
    {
        if (h_ != nullptr) {
            lt_.call([this] { fsdb_handle_destroy(h_); });
        }
        delete events;
    }
    // The driver's handle, connected to port and handshaken.
    void connect_driver(uint32_t port)
    {
        lt_.call([&] {
            ASSERT_EQ(fsdb_handle_create(&h_, lt_.get(), nullptr), 0);
            fsdb_set_connect_callback(h_, on_connect);
            fsdb_set_disconnect_callback(h_, on_disconnect);
            fsdb_set_error_callback(h_, on_error);
            fsdb_set_client_registered_callback(h_, on_registered);
            fsdb_set_topo_update_request_callback(h_, on_topo_request);
            fsdb_set_link_status_update_rsp_notify_callback(h_, on_link_status_rsp);
            gensc_vexn_endpoint ep;
            gensc_vexn_endpoint_init(&ep);
            gensc_vexn_endpoint_set_address(&ep, kLoopback);
            gensc_vexn_endpoint_set_port(&ep, port);
            ASSERT_EQ(fsdb_connect_with_endpoint(h_, &ep, nullptr), 0);
        });
        ASSERT_TRUE(events->wait([](driver_events &e) { return !e.connects.empty(); }));
        ASSERT_EQ(events->connects.back(), 0);
    }
    int register_driver(const char *name, uint64_t cookie)
    {
        int rc = -100;
        lt_.call([&] {
            gensc_fsdb_client_info info;
            gensc_fsdb_client_info_init(&info);
            gensc_fsdb_client_info_set_drvr_name(&info, name);
            rc = fsdb_client_register(h_, &info, cookie);
        });
        return rc;
    }
    int send_link_status(uint32_t pairs)
    {
        std::vector<gensc_fsdb_linkpair_oper_state_info> v(pairs);
        for (auto &p : v) gensc_fsdb_linkpair_oper_state_info_init(&p);
        gensc_fsdb_link_status_update_from_driver m;
        gensc_fsdb_link_status_update_from_driver_init(&m);
        m.linkpair_oper = v.data();
        m.linkpair_oper_count = pairs;
        m.has.linkpair_oper = 1;
        int rc = -100;
        lt_.call([&] { rc = fsdb_link_status_update_notify_from_driver(h_, &m); });
        return rc;
    }

    fabric_test::TempRoot root_;
    loop_thread lt_;
    fsdb_handle *h_ = nullptr;
};

TEST_F(FsdbProcess, DriverRegistersAnswersTopologyAndReportsLinks)
{
    server_process srv;
    connect_driver(srv.port());
    EXPECT_TRUE(srv.expect("CONNECT " + std::string(ipc_fake::init_argv0()) + " " + std::to_string(getpid())));
    ASSERT_EQ(register_driver("drv-0-1", 3), 0);
    EXPECT_TRUE(srv.expect("REGISTER drv-0-1"));
    ASSERT_TRUE(events->wait([](driver_events &e) { return !e.registered.empty() && e.topo_requests == 1; }));
    EXPECT_EQ(events->registered[0], 3u);
    EXPECT_TRUE(srv.expect("TOPO_RESPONSE 85 1"));
    ASSERT_EQ(send_link_status(2), 0);
    EXPECT_TRUE(srv.expect("LINK_STATUS 2"));
    EXPECT_TRUE(events->wait([](driver_events &e) { return e.link_status_rsps == 1; }));
    EXPECT_TRUE(events->errors.empty());
}

TEST_F(FsdbProcess, MalformedInputFromRawPeersLeavesTheServerServingTheDriver)
{
    server_process srv;
    connect_driver(srv.port());
    ASSERT_EQ(register_driver("drv-0-2", 1), 0);
    ASSERT_TRUE(srv.expect("TOPO_RESPONSE 85 1"));
    {
        // Before any INIT: a header length past the frame is dropped, an
        // undecodable header ends the connection.
        raw_peer p(srv.port());
        p.send_message(std::string("\0\0\1\0\x08\x01", 6));
        p.send_message(std::string("\0\0\0\3\x0f\xff\xff", 7));
        EXPECT_TRUE(p.closed_by_server());
    }
    {
        // Lengths the transport refuses.
        raw_peer too_long(srv.port());
        too_long.send_length(0xffffffffu);
        EXPECT_TRUE(too_long.closed_by_server());
        raw_peer too_short(srv.port());
        too_short.send_length(2, "ab");
        EXPECT_TRUE(too_short.closed_by_server());
    }
    {
        // Handshaken, then an unknown id, a response nobody waits for, then a payload that does not decode.
        raw_peer p(srv.port());
        p.send_message(ipc_fake::init_frame("fsdb", kLoopback, 4242, "0.0.1", "rawpeer"));
        EXPECT_TRUE(srv.expect("CONNECT rawpeer 4242"));
        p.send_message(ipc_fake::frame(ipc_fake::fid(77)));
        ipc_fake::header resp = ipc_fake::fid(2);
        resp.has_request_id = true;
        resp.request_id = 123456;
        p.send_message(ipc_fake::frame(resp));
        ipc_fake::header req = ipc_fake::fid(1);
        req.has_request_id = true;
        req.request_id = 9;
        p.send_message(ipc_fake::frame(req, std::string("\x0a\x7f", 2)));
        EXPECT_TRUE(srv.expect("ERROR -8"));
        EXPECT_TRUE(p.closed_by_server());
        EXPECT_TRUE(srv.expect("DISCONNECT 0"));
    }
    {
        // Another service's INIT: never acknowledged.
        raw_peer p(srv.port());
        p.send_message(ipc_fake::init_frame("fgid", kLoopback, 4343, "0.0.1", "stranger"));
        p.send_message(ipc_fake::frame(ipc_fake::fid(12)));
        EXPECT_TRUE(p.closed_by_server());
    }
    // The driver is still served.
    ASSERT_EQ(send_link_status(1), 0);
    EXPECT_TRUE(srv.expect("LINK_STATUS 1"));
    EXPECT_TRUE(events->wait([](driver_events &e) { return e.link_status_rsps == 1; }));
    for (const std::string &l : srv.seen()) {
        EXPECT_NE(l, "CONNECT stranger 4343");
        EXPECT_NE(l, "REGISTER -");
    }
    EXPECT_TRUE(events->disconnects.empty());
}

TEST_F(FsdbProcess, DriverReconnectsWhenTheServerComesBack)
{
    auto srv = std::make_unique<server_process>();
    const uint32_t port = srv->port();
    connect_driver(port);
    srv->kill_now();
    srv.reset();
    ASSERT_TRUE(events->wait([](driver_events &e) { return !e.disconnects.empty(); }));
    // Requests made while the connection is down fail at once.
    EXPECT_EQ(register_driver("drv", 1), -1);
    srv = std::make_unique<server_process>(port);
    ASSERT_EQ(srv->port(), port);
    ASSERT_TRUE(events->wait([](driver_events &e) {
        return std::count(e.connects.begin(), e.connects.end(), 0) == 2;
    }));
    ASSERT_EQ(register_driver("drv-again", 2), 0);
    EXPECT_TRUE(srv->expect("REGISTER drv-again"));
    EXPECT_TRUE(events->wait([](driver_events &e) { return e.registered.size() == 1 && e.registered[0] == 2; }));
}

}  // namespace
