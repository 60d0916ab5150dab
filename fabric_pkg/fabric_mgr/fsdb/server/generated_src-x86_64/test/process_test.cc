// A driver-side client (libwostre, this process) and the test server
// (libmeddrin, fsdb_test_server) in two processes over the real transport,
// finding each other through a directory daemon of the test's own; plus raw
// socket peers that send the server what no stub would.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "fsdb_nexi.h"
#include "ipc_fake.hpp"
#include "ktrail_test.h"
#include "stub_process_test.hpp"

extern const stub_test::side_ops fsdb_client_ops;

namespace {

using stub_test::kLoopback;

// Whether a line of the driver's message-sequence buffer holds part.
bool traced(const std::string &part) {
    const auto l = ktrail_test_lines("fsdb_nexi_msc", KTRAIL_READ_RAW);
    return std::any_of(l.begin(), l.end(), [&](const std::string &t) { return t.find(part) != std::string::npos; });
}

// A TCP peer that writes transport messages by hand.
class raw_peer {
public:
    explicit raw_peer(uint32_t port) {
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
    void send_length(uint32_t n, const std::string &bytes = "") {
        const uint32_t be = htonl(n);
        std::string m(reinterpret_cast<const char *>(&be), 4);
        m += bytes;
        EXPECT_EQ(write(fd_, m.data(), m.size()), static_cast<ssize_t>(m.size()));
    }
    // Reads until the server closes the connection; false when it stays open.
    bool closed_by_server() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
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

class FsdbProcess : public stub_test::client_process_test<fsdb_handle> {
protected:
    FsdbProcess() : client_process_test(fsdb_client_ops) {}
    // The driver's handle, looking the server up in the directory, and
    // handshaken; it answers the server's topology requests.
    void connect_driver() {
        connect(answering<gensc_fsdb_topo_update_response_info>(
            "topo_update_request", gensc_fsdb_topo_update_response_info_init, fsdb_topo_update_response));
    }
    // Each registration was answered: the last answer, status 0, fabric mode 1, its cookie.
    void expect_registered(const std::vector<uint64_t> &cookies) {
        auto r = seen("client_registered");
        ASSERT_EQ(r.size(), cookies.size());
        for (size_t k = 0; k < r.size(); k++) {
            EXPECT_TRUE(r[k].last);
            EXPECT_EQ(r[k].status, 0);
            ASSERT_NE(r[k].as<gensc_fsdb_client_registration_resp>(), nullptr);
            EXPECT_EQ(r[k].as<gensc_fsdb_client_registration_resp>()->fabric_mode, 1u);
            EXPECT_EQ(r[k].cookie, cookies[k]);
        }
    }
    int register_driver(const char *name, uint64_t cookie) {
        gensc_fsdb_client_info info;
        gensc_fsdb_client_info_init(&info);
        gensc_fsdb_client_info_set_drvr_name(&info, name);
        return on_loop([&] { return fsdb_client_register(h_, &info, cookie); });
    }
    int send_link_status(uint32_t pairs) {
        std::vector<gensc_fsdb_linkpair_oper_state_info> v(pairs);
        for (auto &p : v) gensc_fsdb_linkpair_oper_state_info_init(&p);
        gensc_fsdb_link_status_update_from_driver m;
        gensc_fsdb_link_status_update_from_driver_init(&m);
        m.linkpair_oper = v.data();
        m.linkpair_oper_count = pairs;
        m.has.linkpair_oper = 1;
        return on_loop([&] { return fsdb_link_status_update_notify_from_driver(h_, &m); });
    }
};

TEST_F(FsdbProcess, DriverFindsTheServerRegistersAnswersTopologyAndReportsLinks) {
    uint32_t port = 0;
    auto srv = stub_test::stand_in(FSDB_TEST_SERVER_PATH, &port);
    connect_driver();
    EXPECT_EQ(server_port(), port) << "the publication carries the port the server listens on";
    EXPECT_TRUE(srv->expect("CONNECT " + std::string(ipc_fake::init_argv0()) + " " + std::to_string(getpid())));
    ASSERT_EQ(register_driver("drv-0-1", 3), 0);
    EXPECT_TRUE(srv->expect("REGISTER drv-0-1"));
    ASSERT_TRUE(wait([] { return recorded("client_registered") == 1 && recorded("topo_update_request") == 1; }));
    expect_registered({3});
    EXPECT_TRUE(srv->expect("TOPO_RESPONSE 85 1"));
    ASSERT_EQ(send_link_status(2), 0);
    EXPECT_TRUE(srv->expect("LINK_STATUS 2"));
    EXPECT_TRUE(wait([] { return recorded("link_status_update_rsp_notify") == 1; }));
    EXPECT_TRUE(seen("error").empty());
    EXPECT_EQ(stub_test::end_of(*srv), 0);
}

TEST_F(FsdbProcess, MalformedInputFromRawPeersLeavesTheServerServingTheDriver) {
    uint32_t port = 0;
    auto srv = stub_test::stand_in(FSDB_TEST_SERVER_PATH, &port);
    connect_driver();
    ASSERT_EQ(register_driver("drv-0-2", 1), 0);
    ASSERT_TRUE(srv->expect("TOPO_RESPONSE 85 1"));
    {
        // Before any INIT: a header length past the frame is dropped, an
        // undecodable header ends the connection.
        raw_peer p(port);
        p.send_message(std::string("\0\0\1\0\x08\x01", 6));
        p.send_message(std::string("\0\0\0\3\x0f\xff\xff", 7));
        EXPECT_TRUE(p.closed_by_server());
    }
    {
        // Lengths the transport refuses.
        raw_peer too_long(port);
        too_long.send_length(0xffffffffu);
        EXPECT_TRUE(too_long.closed_by_server());
        raw_peer too_short(port);
        too_short.send_length(2, "ab");
        EXPECT_TRUE(too_short.closed_by_server());
    }
    {
        // Handshaken, then an unknown id, a response nobody waits for, then a payload that does not decode.
        raw_peer p(port);
        p.send_message(ipc_fake::init_frame("fsdb", kLoopback, 4242, "0.0.1", "rawpeer"));
        EXPECT_TRUE(srv->expect("CONNECT rawpeer 4242"));
        p.send_message(ipc_fake::frame(ipc_fake::fid(77)));
        ipc_fake::header resp = ipc_fake::fid(2);
        resp.has_request_id = true;
        resp.request_id = 123456;
        p.send_message(ipc_fake::frame(resp));
        ipc_fake::header req = ipc_fake::fid(1);
        req.has_request_id = true;
        req.request_id = 9;
        p.send_message(ipc_fake::frame(req, std::string("\x0a\x7f", 2)));
        EXPECT_TRUE(srv->expect("ERROR -8"));
        EXPECT_TRUE(p.closed_by_server());
        EXPECT_TRUE(srv->expect("DISCONNECT 0"));
    }
    {
        // Another service's INIT: never acknowledged.
        raw_peer p(port);
        p.send_message(ipc_fake::init_frame("fgid", kLoopback, 4343, "0.0.1", "stranger"));
        p.send_message(ipc_fake::frame(ipc_fake::fid(12)));
        EXPECT_TRUE(p.closed_by_server());
    }
    // The driver is still served.
    ASSERT_EQ(send_link_status(1), 0);
    EXPECT_TRUE(srv->expect("LINK_STATUS 1"));
    EXPECT_TRUE(wait([] { return recorded("link_status_update_rsp_notify") == 1; }));
    for (const std::string &l : srv->seen()) {
        EXPECT_NE(l, "CONNECT stranger 4343");
        EXPECT_NE(l, "REGISTER -");
    }
    EXPECT_TRUE(seen("disconnect").empty());
    EXPECT_EQ(stub_test::end_of(*srv), 0);
}

TEST_F(FsdbProcess, DriverFollowsTheDirectoryToTheRestartedServer) {
    uint32_t first = 0, second = 0;
    auto srv = stub_test::stand_in(FSDB_TEST_SERVER_PATH, &first);
    connect_driver();
    ASSERT_EQ(register_driver("drv", 1), 0);
    ASSERT_TRUE(wait([] { return recorded("client_registered") == 1; }));
    {
        srv->kill(SIGKILL);
        EXPECT_EQ(srv->wait(), 128 + SIGKILL);
        stub_test::port_hold hold(first);  // the new server gets another port, the old one refuses
        ASSERT_TRUE(wait([] { return recorded("disconnect") > 0; }));
        // Requests made while the connection is down fail at once.
        EXPECT_EQ(register_driver("drv", 2), -1);
        srv = stub_test::stand_in(FSDB_TEST_SERVER_PATH, &second);
        ASSERT_NE(second, first);
        ASSERT_TRUE(wait([] { return handshakes() == 2; }));
    }
    EXPECT_EQ(server_port(), second);
    ASSERT_EQ(register_driver("drv-again", 3), 0);
    EXPECT_TRUE(srv->expect("REGISTER drv-again"));
    EXPECT_TRUE(wait([] { return recorded("client_registered") == 2; }));
    expect_registered({1, 3});
    EXPECT_EQ(stub_test::end_of(*srv), 0);
}

TEST_F(FsdbProcess, DriverStaysWithItsServerWhileTheDirectoryRestarts) {
    uint32_t port = 0;
    auto srv = stub_test::stand_in(FSDB_TEST_SERVER_PATH, &port);
    connect_driver();
    // The new daemon hears the driver's registration before the server's
    // publication: its first list is empty.
    srv->kill(SIGSTOP);
    lt_.run([] { ktrail_test_clear("fsdb_nexi_msc"); });
    directory_.restart();
    ASSERT_TRUE(directory_.listening());
    ASSERT_TRUE(wait([] { return traced("DS registration for connect to fsdb"); }));
    srv->kill(SIGCONT);
    ASSERT_TRUE(wait([] { return traced("DS dispatched endpoint(s) (1)"); }));
    lt_.run([] {
        EXPECT_FALSE(traced("DS dispatched endpoint(s) (0)"));
        EXPECT_EQ(recorded("disconnect"), 0u);
        EXPECT_EQ(handshakes(), 1);
    });
    EXPECT_EQ(server_port(), port);
    ASSERT_EQ(register_driver("drv-0-3", 4), 0);
    EXPECT_TRUE(srv->expect("REGISTER drv-0-3"));
    EXPECT_TRUE(wait([] { return recorded("client_registered") == 1; }));
    expect_registered({4});
    EXPECT_EQ(stub_test::end_of(*srv), 0);
}

}  // namespace
