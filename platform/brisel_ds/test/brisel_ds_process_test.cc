// The directory between processes: the daemon, publishers and subscribers
// (brisel_ds_peer) on loopback, each test with its own daemon on a port of
// the system's choosing, found through the address file under its own root.
#include <arpa/inet.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "brisel_ds/proto/brisel_ds.gensc.h"
#include "ds_wire.hpp"
#include "fabric_test_child.h"
#include "fabric_test_process.h"
#include "fabric_test_root.h"
#include "fabric_test_text.h"

namespace {

using fabric_test::Child;

class DsProcess : public testing::Test {
protected:
    void SetUp() override {
        setenv("BRISEL_DS_ADDR", "/run/brisel_ds.addr", 1);
        setenv("BRISEL_DS_RETRY_MS", "50", 1);
    }

    // A daemon, once it listens; *port its port.
    std::unique_ptr<Child> daemon(uint32_t *port = nullptr) {
        auto d = std::make_unique<Child>(BRISEL_DSD_PATH, std::vector<std::string>{});
        std::string l = d->line();
        ds_wire::Addr a;
        EXPECT_TRUE(l.rfind("LISTEN ", 0) == 0 && ds_wire::parse_addr(l.substr(7), &a)) << l;
        if (port != nullptr) *port = a.port;
        return d;
    }

    // A peer with a handle under way.
    std::unique_ptr<Child> peer(bool stublike = false) {
        auto p = std::make_unique<Child>(BRISEL_DS_PEER_PATH,
                                         stublike ? std::vector<std::string>{"stublike"} : std::vector<std::string>{});
        p->say("ds");
        EXPECT_TRUE(p->expect("DS 0"));
        return p;
    }

    // Reads a peer's lines until a NOTIFY of name lists exactly these endpoints, in any order.
    static bool listed(Child &c, const std::string &name, std::multiset<std::string> want) {
        const std::string head = "NOTIFY " + name + " " + std::to_string(want.size());
        return !c.line_where([&](const std::string &l) {
                     if (l.rfind(head, 0) != 0 || (l.size() > head.size() && l[head.size()] != ' ')) return false;
                     std::istringstream in(l.substr(head.size()));
                     std::multiset<std::string> got;
                     for (std::string ep; in >> ep;) got.insert(ep);
                     return got == want;
                 }).empty();
    }

    fabric_test::TempRoot root;
};

TEST_F(DsProcess, SubscribersHearPublicationsOldestFirstUntilTheirPublishersGo) {
    auto dsd = daemon();
    auto sub = peer();
    sub->say("register svc");
    EXPECT_TRUE(sub->expect("REGISTERED svc 1 0"));
    EXPECT_TRUE(sub->expect("NOTIFY svc 0")) << "the current list, empty, comes at registration";

    auto a = peer();
    a->say("publish svc 127.0.0.5 5001");
    EXPECT_TRUE(a->expect("PUBLISHED svc 0 1"));
    EXPECT_TRUE(sub->expect("NOTIFY svc 1 127.0.0.5:5001"));
    auto b = peer();
    b->say("publish svc 127.0.0.6 5002 blue");
    b->say("publish other 127.0.0.6 6000");
    EXPECT_TRUE(sub->expect("NOTIFY svc 2 127.0.0.5:5001 127.0.0.6:5002@blue"));

    // An instance narrows what a registration hears.
    auto blue = peer();
    blue->say("register svc blue");
    EXPECT_TRUE(blue->expect("NOTIFY svc 1 127.0.0.6:5002@blue"));

    // A publisher whose handle goes takes its publication with it.
    a->say("destroy");
    EXPECT_TRUE(sub->expect("DELETED svc 1 127.0.0.5:5001"));
    EXPECT_TRUE(sub->expect("NOTIFY svc 1 127.0.0.6:5002@blue"));
    EXPECT_TRUE(a->expect("DESTROYED"));

    // And so does one that dies.
    b->kill(SIGKILL);
    EXPECT_EQ(b->wait(), 128 + SIGKILL);
    EXPECT_TRUE(sub->expect("NOTIFY svc 0"));
    EXPECT_TRUE(blue->expect("NOTIFY svc 0"));
}

TEST_F(DsProcess, RestartedDaemonIsLearnedAgainByPublishersAndSubscribers) {
    uint32_t first_port = 0, second_port = 0;
    auto dsd = daemon(&first_port);
    auto plain = peer();         // publishes once: the handle replays it
    auto stublike = peer(true);  // publishes again in every connect callback, as the stubs do
    auto sub = peer();
    plain->say("publish svc 127.0.0.5 5001");
    stublike->say("publish svc 127.0.0.6 5002");
    sub->say("register svc");
    EXPECT_TRUE(listed(*sub, "svc", {"127.0.0.5:5001", "127.0.0.6:5002"}));

    dsd->kill(SIGKILL);
    EXPECT_EQ(dsd->wait(), 128 + SIGKILL);
    for (Child *c : {plain.get(), stublike.get(), sub.get()}) {
        EXPECT_FALSE(c->line_where([](const std::string &l) { return l.rfind("DISCONNECT", 0) == 0; }).empty());
    }
    // Attempts fail while no daemon listens; the file still names the old one.
    EXPECT_FALSE(sub->line_where([](const std::string &l) { return l.rfind("CONNECT -", 0) == 0; }).empty());

    dsd = daemon(&second_port);
    for (Child *c : {plain.get(), stublike.get(), sub.get()}) EXPECT_TRUE(c->expect("CONNECT 0"));
    EXPECT_TRUE(listed(*sub, "svc", {"127.0.0.5:5001", "127.0.0.6:5002"}));

    // A publisher restarts elsewhere: the list follows it.
    plain->kill(SIGKILL);
    EXPECT_TRUE(sub->expect("NOTIFY svc 1 127.0.0.6:5002"));
    auto again = peer();
    again->say("publish svc 127.0.0.7 5003");
    EXPECT_TRUE(sub->expect("NOTIFY svc 2 127.0.0.6:5002 127.0.0.7:5003"));

    // Nobody left: the empty list.
    stublike->kill(SIGKILL);
    EXPECT_TRUE(sub->expect("NOTIFY svc 1 127.0.0.7:5003"));
    again->kill(SIGKILL);
    EXPECT_TRUE(sub->expect("NOTIFY svc 0"));
    EXPECT_NE(first_port, 0u);
}

// A second daemon under the same root would take the address file from the
// first, and its end would leave the first unreachable: it does not start.
TEST_F(DsProcess, SecondDaemonUnderTheSameRootRefusesToStart) {
    uint32_t port = 0;
    auto first = daemon(&port);
    const std::string file = root.path("/run/brisel_ds.addr");
    const std::string named = "127.0.0.1:" + std::to_string(port) + "\n";
    ASSERT_EQ(fabric_test::read_file(file), named);

    auto second = fabric_test::run_command(std::string("timeout 10 ") + BRISEL_DSD_PATH);  // 124: it ran
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.output, "brisel_dsd: a directory daemon already listens at 127.0.0.1:" + std::to_string(port) +
                                 " (named in " + file + "); not starting another\n");
    EXPECT_EQ(fabric_test::read_file(file), named);
    auto sub = peer();  // still finds the first
    sub->say("register svc");
    EXPECT_TRUE(sub->expect("NOTIFY svc 0"));

    // Nor at an address another daemon holds.
    auto taken =
        fabric_test::run_command("BRISEL_DS_ADDR=127.0.0.1:" + std::to_string(port) + " timeout 10 " + BRISEL_DSD_PATH);
    EXPECT_EQ(taken.status, 1);
    EXPECT_NE(taken.output.find("cannot listen at 127.0.0.1:" + std::to_string(port) +
                                ": Address already in use (another directory daemon there?)"),
              std::string::npos)
        << taken.output;

    // The first removes its file when it ends; a file another wrote stays.
    first->kill(SIGTERM);
    EXPECT_EQ(first->wait(), 0);
    EXPECT_EQ(access(file.c_str(), F_OK), -1);
    auto third = daemon(&port);
    ds_wire::write_addr_file(file, ds_wire::Addr{0x7f000001u, 1});
    third->kill(SIGTERM);
    EXPECT_EQ(third->wait(), 0);
    EXPECT_EQ(fabric_test::read_file(file), "127.0.0.1:1\n");
    // A file that names no live daemon does not stop a new one.
    auto fourth = daemon(&port);
    EXPECT_EQ(fabric_test::read_file(file), "127.0.0.1:" + std::to_string(port) + "\n");
}

TEST_F(DsProcess, RestartedDaemonsShortListsWaitForThePublishersToComeBack) {
    auto dsd = daemon();
    auto a = peer(true);
    auto b = peer(true);
    auto sub = peer(true);
    a->say("publish svc 127.0.0.5 5001");
    b->say("publish svc 127.0.0.6 5002");
    sub->say("register svc");
    EXPECT_TRUE(listed(*sub, "svc", {"127.0.0.5:5001", "127.0.0.6:5002"}));

    // The daemon restarts while a is held up and b is gone: the new daemon
    // knows no publication when sub registers again.
    a->kill(SIGSTOP);
    dsd->kill(SIGKILL);
    EXPECT_EQ(dsd->wait(), 128 + SIGKILL);
    b->kill(SIGKILL);
    EXPECT_EQ(b->wait(), 128 + SIGKILL);
    dsd = daemon();
    EXPECT_TRUE(sub->expect("CONNECT 0"));
    a->kill(SIGCONT);
    // a came back in time; b is told gone once the publishers had their time.
    EXPECT_EQ(sub->line_where([](const std::string &l) { return l.rfind("NOTIFY ", 0) == 0; }),
              "NOTIFY svc 1 127.0.0.5:5001");

    // Settled: a withdrawal is told at once.
    a->kill(SIGKILL);
    EXPECT_TRUE(sub->expect("NOTIFY svc 0"));
}

TEST_F(DsProcess, PublicationWithoutAPortGetsTheBoundPortOfItsServer) {
    auto dsd = daemon();
    auto sub = peer();
    sub->say("register testsvc");
    sub->say("register other");
    EXPECT_TRUE(sub->expect("NOTIFY other 0"));

    auto srv = peer();
    srv->say("listen");
    std::string l = srv->line_where([](const std::string &s) { return s.rfind("PORT ", 0) == 0; });
    ASSERT_FALSE(l.empty());
    const std::string port = l.substr(5);
    srv->say("publish testsvc 127.0.0.1 -");
    EXPECT_TRUE(sub->expect("NOTIFY testsvc 1 127.0.0.1:" + port));
    // A given port stays as it is.
    auto fixed = peer();
    fixed->say("publish testsvc 127.0.0.1 6000");
    EXPECT_TRUE(sub->expect("NOTIFY testsvc 2 127.0.0.1:" + port + " 127.0.0.1:6000"));
    // A service with no listening server to ask goes without one.
    srv->say("publish other 127.0.0.1 -");
    EXPECT_TRUE(sub->expect("NOTIFY other 1 127.0.0.1:-"));
}

// ---- A peer that sends garbage ----

std::string message(const std::string &payload) {
    uint32_t n = htonl(static_cast<uint32_t>(payload.size()));
    return std::string(reinterpret_cast<const char *>(&n), 4) + payload;
}

std::string frame_of(const ds_wire::Frame &f) {
    int len = 0;
    void *b = ds_wire::encode(f, &len);
    std::string s(static_cast<char *>(b), static_cast<size_t>(len));
    free(b);
    return s;
}

std::string record_frame(const gensc_dsp_frame &r) {
    std::string s(4 + gensc_dsp_frame_encode_ext(&r, nullptr, 0, nullptr, nullptr, 0), '\0');
    memcpy(s.data(), "BDS\1", 4);
    gensc_dsp_frame_encode_ext(&r, s.data() + 4, s.size() - 4, nullptr, nullptr, 0);
    return s;
}

ds_wire::Frame publish(const std::string &name, size_t services) {
    ds_wire::Frame f;
    f.kind = ds_wire::Kind::kPublish;
    f.service_name = name;
    for (size_t i = 0; i < services; ++i) {
        ds_wire::Service s;
        s.has_endpoint = true;
        s.endpoint = "\x08\x01";
        f.services.push_back(s);
    }
    return f;
}

struct Garbage {
    const char *name;
    std::string bytes;
};

std::vector<Garbage> garbage() {
    ds_wire::Frame notify;
    notify.kind = ds_wire::Kind::kNotify;
    notify.registration_id = 1;
    notify.service_name = "svc";
    gensc_dsp_frame two;
    gensc_dsp_frame_init(&two);
    gensc_dsp_hello_set_pid(&two.hello, 1);
    gensc_dsp_published_set_service_name(&two.published, "svc");
    gensc_dsp_frame bad_hex;
    gensc_dsp_frame_init(&bad_hex);
    gensc_dsp_service svc;
    gensc_dsp_service_init(&svc);
    gensc_dsp_service_set_endpoint_hex(&svc, "0z");
    gensc_dsp_publish_set_service_name(&bad_hex.publish, "svc");
    gensc_dsp_publish_set_services(&bad_hex.publish, &svc, 1);
    gensc_dsp_frame no_id;
    gensc_dsp_frame_init(&no_id);
    gensc_dsp_register_set_service_name(&no_id.reg, "svc");
    return {
        {"length_over_the_cap", std::string("\xff\xff\xff\xff", 4) + "xxxx"},
        {"length_below_the_least", std::string("\x00\x00\x00\x02", 4) + "xx"},
        {"no_magic", message("hello, directory")},
        {"magic_then_truncated_record", message(std::string("BDS\1\x0a\x05\x08", 7))},
        {"magic_then_nothing", message("BDS\1")},
        {"two_parts", message(record_frame(two))},
        {"a_frame_only_the_daemon_sends", message(frame_of(notify))},
        {"publication_without_a_name", message(frame_of(publish("", 1)))},
        {"publication_with_a_bad_hex_endpoint", message(record_frame(bad_hex))},
        {"publication_with_too_many_services", message(frame_of(publish("svc", ds_wire::kMaxServices + 1)))},
        {"registration_without_an_id", message(record_frame(no_id))},
    };
}

int raw_connect(uint32_t port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    sa.sin_addr.s_addr = htonl(0x7f000001);
    if (connect(fd, reinterpret_cast<struct sockaddr *>(&sa), sizeof sa) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// True when the peer closed the connection (after whatever it sent) in time.
bool closed_by_peer(int fd) {
    for (;;) {
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0) return false;
        char buf[256];
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n == 0 || (n < 0 && errno == ECONNRESET)) return true;
        if (n < 0) return false;
    }
}

TEST_F(DsProcess, ConnectionsThatSendNothingAreClosedAfterTheHandshakeTime) {
    setenv("FABRIC_HANDSHAKE_MS", "200", 1);
    uint32_t port = 0;
    auto dsd = daemon(&port);
    unsetenv("FABRIC_HANDSHAKE_MS");
    auto sub = peer();
    sub->say("register svc");
    EXPECT_TRUE(sub->expect("NOTIFY svc 0"));
    // One that spoke in time, then one that never does.
    const int spoke = raw_connect(port);
    ASSERT_GE(spoke, 0);
    std::string ok = message(frame_of(publish("svc", 1)));
    ASSERT_EQ(send(spoke, ok.data(), ok.size(), MSG_NOSIGNAL), static_cast<ssize_t>(ok.size()));
    EXPECT_TRUE(sub->expect("NOTIFY svc 1 0.0.0.1:-"));
    const int idle = raw_connect(port);
    ASSERT_GE(idle, 0);
    EXPECT_TRUE(closed_by_peer(idle));
    close(idle);
    // The deadline is past for both: the one that spoke keeps its connection and publication.
    // What the daemon answered is read; the connection must not end.
    char buf[256];
    ssize_t n;
    while ((n = recv(spoke, buf, sizeof buf, MSG_DONTWAIT)) > 0) {
    }
    EXPECT_TRUE(n < 0 && errno == EAGAIN) << "the one that spoke keeps its connection";
    auto pub = peer();
    pub->say("publish svc 127.0.0.5 5001");
    EXPECT_TRUE(listed(*sub, "svc", {"0.0.0.1:-", "127.0.0.5:5001"}));
    close(spoke);
    EXPECT_TRUE(sub->expect("NOTIFY svc 1 127.0.0.5:5001"));
}

TEST_F(DsProcess, DaemonDropsPeersThatSendGarbageAndServesTheRest) {
    uint32_t port = 0;
    auto dsd = daemon(&port);
    auto sub = peer();
    sub->say("register svc");
    EXPECT_TRUE(sub->expect("NOTIFY svc 0"));
    for (const Garbage &g : garbage()) {
        SCOPED_TRACE(g.name);
        int fd = raw_connect(port);
        ASSERT_GE(fd, 0);
        // A proper publication first: it must go with the peer.
        std::string ok = message(frame_of(publish("svc", 1)));
        ASSERT_EQ(send(fd, ok.data(), ok.size(), MSG_NOSIGNAL), static_cast<ssize_t>(ok.size()));
        EXPECT_TRUE(sub->expect("NOTIFY svc 1 0.0.0.1:-"));
        ASSERT_EQ(send(fd, g.bytes.data(), g.bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(g.bytes.size()));
        EXPECT_TRUE(closed_by_peer(fd));
        EXPECT_TRUE(sub->expect("NOTIFY svc 0"));
        close(fd);
    }
    // Still there and serving.
    EXPECT_EQ(kill(dsd->pid(), 0), 0);
    auto pub = peer();
    pub->say("publish svc 127.0.0.5 5001");
    EXPECT_TRUE(sub->expect("NOTIFY svc 1 127.0.0.5:5001"));
    dsd->kill(SIGTERM);
    EXPECT_EQ(dsd->wait(), 0);
    EXPECT_EQ(root.read("/run/brisel_ds.addr"), "") << "a daemon that ends removes its address";
}

}  // namespace
