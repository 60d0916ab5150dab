// The fgid manager as it runs on the router: libdorvent under fabric_host on
// node 0/RP0 of the simulated router, found through a directory daemon, and
// fgid client processes (fgid_client, on libgrelm) and raw socket peers
// talking to it over the real transport.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fgid_process_fixture.h"
#include "ipc_fake.hpp"
#include "narvel/narvel.gensc.h"

namespace {

using fabric_test::Child;
using fgid_test::ManagerProcess;
using namespace std::chrono_literals;

constexpr uint32_t kSdrFirst = 16384;  // the SDR pool: fgids 16384..120831
constexpr uint32_t kMax = 120832;

// The fgids of an "allocated ... fgids=a,b,c" line.
std::vector<uint32_t> fgids_of(const std::string &line) {
    std::vector<uint32_t> out;
    const size_t at = line.find("fgids=");
    if (at == std::string::npos) return out;
    std::istringstream in(line.substr(at + 6));
    for (std::string f; std::getline(in, f, ',');)
        if (f != "-") out.push_back(static_cast<uint32_t>(std::stoul(f)));
    return out;
}

std::string list(const std::vector<uint32_t> &v) {
    std::string s;
    for (uint32_t f : v) {
        if (!s.empty()) s += ',';
        s += std::to_string(f);
    }
    return s.empty() ? "-" : s;
}

class FgidProcess : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mgr_.up());
        // The logical-router manager's part: the router the clients register in.
        auto r = ManagerProcess::client({"sdr add lr1 1"});
        ASSERT_EQ(r.status, 0) << r.output;
        ASSERT_EQ(r.output, "sdr add name=lr1 id=1 code=0\n");
    }
    void TearDown() override {
        // Still up after all it was sent, and nothing leaked or broke on the way out.
        if (!stopped_) {
            EXPECT_EQ(mgr_.stop(), 0);
        }
    }

    // One command of an interactive client and its answer line.
    static std::string ask(Child &c, const std::string &command) {
        c.say(command);
        return c.line(10000ms);
    }
    // Allocates n fgids on c, expecting success.
    static std::vector<uint32_t> alloc(Child &c, uint32_t n) {
        const std::string l = ask(c, "alloc " + std::to_string(n));
        EXPECT_NE(l.find(" status=0 "), std::string::npos) << l;
        return fgids_of(l);
    }
    // A client process that runs these commands and ends; what it printed.
    static std::string run_client(const std::vector<std::string> &commands) {
        auto r = ManagerProcess::client(commands);
        EXPECT_EQ(r.status, 0) << r.output;
        return r.output;
    }

    // Waits until the manager traced a line containing text in buffer.
    bool traced(const std::string &buffer, const std::string &text, int count = 1) {
        for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;) {
            auto lines = mgr_.traces(buffer);
            if (std::count_if(lines.begin(), lines.end(),
                              [&](const std::string &l) { return l.find(text) != std::string::npos; }) >= count)
                return true;
            std::this_thread::sleep_for(5ms);  // a trace buffer has nothing to wait on
        }
        return false;
    }

    ManagerProcess mgr_;
    bool stopped_ = false;  // the test stopped the manager itself
};

TEST_F(FgidProcess, StoppedWhileClientsAreConnectedItLeavesNothingBehind) {
    auto a = ManagerProcess::interactive_client();
    auto b = ManagerProcess::interactive_client();
    ASSERT_EQ(ask(*a, "register bgp lr1 1"), "registered lr_client_id=0x100 status=0");
    EXPECT_EQ(alloc(*a, 3).size(), 3u);
    ASSERT_EQ(ask(*b, "stats system").rfind("system total=120832 used=3 ", 0), 0u);  // connected, not registered
    stopped_ = true;
    EXPECT_EQ(mgr_.stop(), 0) << "SIGTERM with two connections open";
}

TEST_F(FgidProcess, TwoClientsNeverShareAnFgid) {
    auto a = ManagerProcess::interactive_client();
    auto b = ManagerProcess::interactive_client();
    ASSERT_EQ(ask(*a, "register bgp lr1 1"), "registered lr_client_id=0x100 status=0");
    ASSERT_EQ(ask(*b, "register mrib lr1 1"), "registered lr_client_id=0x101 status=0");

    std::vector<uint32_t> held_a, held_b;
    for (uint32_t n : {40u, 25u, 1u, 300u}) {
        auto ga = alloc(*a, n);
        auto gb = alloc(*b, n);
        EXPECT_EQ(ga.size(), n);
        EXPECT_EQ(gb.size(), n);
        held_a.insert(held_a.end(), ga.begin(), ga.end());
        held_b.insert(held_b.end(), gb.begin(), gb.end());
    }
    std::set<uint32_t> all(held_a.begin(), held_a.end());
    all.insert(held_b.begin(), held_b.end());
    EXPECT_EQ(all.size(), held_a.size() + held_b.size()) << "an fgid was granted twice";
    EXPECT_GE(*all.begin(), kSdrFirst);
    EXPECT_LT(*all.rbegin(), kMax);

    // What one gives back the other may get, and only that.
    const std::vector<uint32_t> back(held_a.begin(), held_a.begin() + 10);
    held_a.erase(held_a.begin(), held_a.begin() + 10);
    EXPECT_EQ(ask(*a, "free " + list(back)), "freed tran_id=6 status=0 fgids=" + list(back));
    auto again = alloc(*b, 10);
    EXPECT_EQ(again, back);
    held_b.insert(held_b.end(), again.begin(), again.end());

    // A release naming another client's fgid leaves it with its holder.
    EXPECT_EQ(ask(*b, "free " + std::to_string(held_a[0])),
              "freed tran_id=7 status=0 fgids=- not_held=" + std::to_string(held_a[0]));
    const std::string used_a = std::to_string(held_a.size()), used_b = std::to_string(held_b.size());
    const std::string total = std::to_string(held_a.size() + held_b.size());
    EXPECT_EQ(run_client({"stats app 0 lr1", "stats app 1 lr1", "stats sdr lr1", "stats system", "stats pool 0"}),
              "app name=bgp id=0 pool=0 used=" + used_a + " hwm=" + std::to_string(held_a.size() + 10) + "\n" +
                  "app name=mrib id=1 pool=0 used=" + used_b + " hwm=" + used_b + "\n" + "sdr id=1 used=" + total +
                  " hwm=" + total + "\n" + "system total=120832 used=" + total + " hwm=" + total + "\n" +
                  "pool id=0 name=SDR type=1 total=104448 used=" + total + " hwm=" + total + "\n");
    EXPECT_EQ(ask(*a, "free " + std::to_string(held_a[0])),
              "freed tran_id=7 status=0 fgids=" + std::to_string(held_a[0]));
    EXPECT_EQ(ask(*a, "unregister"), "unregistered lr_client_id=0x100 status=0");
    EXPECT_EQ(ask(*b, "unregister"), "unregistered lr_client_id=0x101 status=0");
    EXPECT_NE(run_client({"stats system"}).find("system total=120832 used=0 "), std::string::npos);
}

TEST_F(FgidProcess, AKilledClientKeepsItsFgidsUntilItsNameRegistersAgain) {
    std::vector<uint32_t> held;
    {
        auto a = ManagerProcess::interactive_client();
        ASSERT_EQ(ask(*a, "register bgp lr1 1"), "registered lr_client_id=0x100 status=0");
        held = alloc(*a, 20);
        ASSERT_EQ(held.size(), 20u);
        a->kill(SIGKILL);
        EXPECT_EQ(a->wait(), 128 + SIGKILL);
    }
    // The manager saw the connection go: the record stays, without a connection.
    ASSERT_TRUE(traced("clnt-info", "removing client_handle for lrid 1 clientid 0"));
    EXPECT_EQ(run_client({"stats app 0 lr1", "stats system"}),
              "app name=bgp id=0 pool=0 used=20 hwm=20\nsystem total=120832 used=20 hwm=20\n");
    // Its slot is still taken: the next name gets the next slot.
    EXPECT_EQ(run_client({"register ospf lr1 1"}), "registered lr_client_id=0x101 status=0\n");

    // Back under its name and able to resync: the same id, and its fgids kept.
    EXPECT_EQ(run_client({"register bgp lr1 1 resync", "stats app 0 lr1"}),
              "registered lr_client_id=0x100 status=0\napp name=bgp id=0 pool=0 used=20 hwm=20\n");
    // Back without resync: the same id, and what it held released.
    auto b = ManagerProcess::interactive_client();
    EXPECT_EQ(ask(*b, "register bgp lr1 1"), "registered lr_client_id=0x100 status=0");
    EXPECT_EQ(ask(*b, "stats app 0 lr1"), "app name=bgp id=0 pool=0 used=0 hwm=20");
    EXPECT_EQ(ask(*b, "stats system"), "system total=120832 used=0 hwm=20");
    EXPECT_EQ(alloc(*b, 20), held);

    // The name taken over while its holder is still connected: that
    // connection is closed, and the newcomer starts without its fgids.
    auto c = ManagerProcess::interactive_client();
    EXPECT_EQ(ask(*c, "register bgp lr1 1"), "registered lr_client_id=0x100 status=0");
    EXPECT_EQ(b->line(10000ms), "error: connection to the fgid service lost (no request in flight)");
    EXPECT_EQ(b->wait(), 1);
    EXPECT_EQ(ask(*c, "stats app 0 lr1"), "app name=bgp id=0 pool=0 used=0 hwm=20");
    EXPECT_EQ(alloc(*c, 1), std::vector<uint32_t>{held[0]});
}

// A raw peer of the "fgid" service: frames as the transport carries them
// (4-byte big-endian length, then the stub frame).
class RawPeer {
public:
    RawPeer(uint32_t address, uint16_t port) : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        sa.sin_addr.s_addr = htonl(address);
        connected_ = fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0;
    }
    ~RawPeer() {
        if (fd_ >= 0) close(fd_);
    }
    bool connected() const { return connected_; }

    void send_bytes(const std::string &bytes) {
        ASSERT_EQ(write(fd_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    void send_message(const std::string &m) {
        const auto n = static_cast<uint32_t>(m.size());
        send_bytes(std::string{char(n >> 24), char(n >> 16), char(n >> 8), char(n)} + m);
    }
    // The next whole message; "" when the connection ended or nothing came in time.
    std::string message(std::chrono::milliseconds limit = 10000ms) {
        std::string len = read_exactly(4, limit);
        if (len.size() != 4) return "";
        const auto *b = reinterpret_cast<const uint8_t *>(len.data());
        return read_exactly(uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3], limit);
    }
    // The next message that is a stub frame of this function id.
    bool frame(uint32_t function_id, std::string *payload) {
        for (;;) {
            const std::string m = message();
            if (m.empty()) return false;
            ipc_fake::header h;
            if (ipc_fake::parse_frame(m, &h, payload) && h.function_id == function_id) return true;
        }
    }
    // The manager's end closed the connection (the messages before it are skipped).
    bool closed_by_peer() {
        while (!message(10000ms).empty()) {
        }
        return eof_;
    }

private:
    std::string read_exactly(size_t n, std::chrono::milliseconds limit) {
        std::string out;
        const auto end = std::chrono::steady_clock::now() + limit;
        while (out.size() < n) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            pollfd p = {fd_, POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return "";
            char buf[4096];
            const ssize_t got = read(fd_, buf, std::min(sizeof buf, n - out.size()));
            if (got <= 0) {
                eof_ = true;
                return "";
            }
            out.append(buf, static_cast<size_t>(got));
        }
        return out;
    }

    int fd_;
    bool connected_ = false;
    bool eof_ = false;
};

ipc_fake::header request(uint32_t function_id, uint32_t request_id) {
    ipc_fake::header h = ipc_fake::fid(function_id);
    h.has_request_id = true;
    h.request_id = request_id;
    return h;
}

std::string encoded(const gensc_fgid_alloc_req_notify &m) {
    std::string out(gensc_fgid_alloc_req_notify_encode_ext(&m, nullptr, 0, nullptr, nullptr, 0), '\0');
    gensc_fgid_alloc_req_notify_encode_ext(&m, out.data(), out.size(), nullptr, nullptr, 0);
    return out;
}

// The status of an answer's payload; -1 when it does not decode or has none.
int64_t unreg_status(const std::string &p) {
    gensc_fgid_reg_resp r;
    int64_t status = -1;
    if (gensc_fgid_reg_resp_decode_ext(&r, p.data(), p.size(), gensc_std_alloc, nullptr, 0) >= 0 && r.has.status)
        status = r.status;
    gensc_fgid_reg_resp_free_ext(&r, gensc_std_release, nullptr, 0);
    return status;
}

int64_t alloc_status(const std::string &p) {
    gensc_fgid_alloc_resp_pending_ack r;
    int64_t status = -1;
    if (gensc_fgid_alloc_resp_pending_ack_decode_ext(&r, p.data(), p.size(), gensc_std_alloc, nullptr, 0) >= 0 &&
        r.has.status && r.fgids_count == 0)
        status = r.status;
    gensc_fgid_alloc_resp_pending_ack_free_ext(&r, gensc_std_release, nullptr, 0);
    return status;
}

TEST_F(FgidProcess, BadRequestsGetAnErrorAndTheManagerServesOn) {
    auto a = ManagerProcess::interactive_client();
    ASSERT_EQ(ask(*a, "register bgp lr1 1"), "registered lr_client_id=0x100 status=0");
    const auto held = alloc(*a, 2);

    // Out of range through the client program: the manager's own answers.
    const struct {
        const char *command, *answer;
    } cases[] = {
        {"free 120832", "freed tran_id=3 status=7"},                        // past the last fgid
        {"free 5", "freed tran_id=4 status=7"},                             // a static fgid, outside the client's pool
        {"free 16500", "freed tran_id=5 status=0 fgids=- not_held=16500"},  // free already: skipped
        {"stats pool 2", "pool id=2 not found"},
        {"stats app 4 lr1", "app id=4 sdr=lr1 not found"},
        {"stats sdr LR1", "sdr name=LR1 not found"},
        {"sdr add lr10 10", "sdr add name=lr10 id=10 code=3"},
        {"stats system", "system total=120832 used=2 hwm=2"},
    };
    for (const auto &c : cases) EXPECT_EQ(ask(*a, c.command), c.answer) << c.command;
    EXPECT_EQ(run_client({"register ghost lr9 9"}), "registered lr_client_id=0x905 status=5\n");

    // Straight to the manager's port, as the directory publishes it.
    Child ds(BRISEL_DS_PEER_PATH, {});
    ds.say("ds");
    ds.say("register fgid");
    const std::string notify = ds.line_where([](const std::string &l) { return l.rfind("NOTIFY fgid 1 ", 0) == 0; });
    unsigned port = 0;
    ASSERT_EQ(sscanf(notify.c_str(), "NOTIFY fgid 1 127.0.0.1:%u", &port), 1) << notify;

    gensc_fgid_alloc_req_notify huge;
    gensc_fgid_alloc_req_notify_init(&huge);
    gensc_fgid_alloc_req_notify_set_lr_client_id(&huge, 0xf05);  // logical router 15
    gensc_fgid_alloc_req_notify_set_tran_id(&huge, 1);
    gensc_fgid_alloc_req_notify_set_num_fgids(&huge, 0xffffffffu);
    const std::string init = ipc_fake::init_frame("fgid");
    const struct {
        const char *what;
        std::string after_init;  // "" sends the bytes alone, before any INIT
        std::string bytes;
        uint32_t answer_fid;  // 0: no answer, the manager drops the connection
        int64_t (*status_of)(const std::string &payload);
        int64_t status;
    } peers[] = {
        {"a length past the transport's cap", "", std::string("\x7f\xff\xff\xff", 4), 0, nullptr, 0},
        {"an undecodable header", init, std::string("\x00\x00\x00\x02\x0a\x40", 6), 0, nullptr, 0},
        {"a register request with an undecodable payload", init,
         ipc_fake::frame(request(1, 9), std::string("\x0a\x40zz", 4)), 0, nullptr, 0},
        {"an unregister request without its fields", init, ipc_fake::frame(request(2, 10)), 2, unreg_status, 4},
        {"an allocation for a logical router past the table", init, ipc_fake::frame(request(3, 0), encoded(huge)), 3,
         alloc_status, 5},
    };
    for (const auto &p : peers) {
        SCOPED_TRACE(p.what);
        RawPeer peer(0x7f000001, static_cast<uint16_t>(port));
        ASSERT_TRUE(peer.connected());
        if (!p.after_init.empty()) {
            peer.send_message(p.after_init);
            peer.send_message(p.bytes);
        } else {
            peer.send_bytes(p.bytes);
        }
        if (p.answer_fid == 0) {
            EXPECT_TRUE(peer.closed_by_peer());
        } else {
            std::string payload;
            ASSERT_TRUE(peer.frame(p.answer_fid, &payload));
            EXPECT_EQ(p.status_of(payload), p.status);
        }
        // Every other client is served on.
        EXPECT_EQ(ask(*a, "stats app 0 lr1"), "app name=bgp id=0 pool=0 used=2 hwm=2");
    }
    EXPECT_EQ(ask(*a, "free " + list(held)), "freed tran_id=16 status=0 fgids=" + list(held));
    EXPECT_EQ(alloc(*a, 3).size(), 3u);
}

}  // namespace
