// An active and a standby fgid manager, each libdorvent under fabric_host on
// a controller of the simulated router (0/RP0 and 0/RP1), with
// resync-capable client processes (fgid_resync_client). The active is
// killed at a seeded random point of a seeded workload; the standby is made
// active through its host's control channel; the clients resync. And a
// standby killed and started again catches up before it is ready.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fabric_test_poll.h"
#include "fabric_test_process.h"
#include "fgid_process_fixture.h"

namespace {

using fabric_test::Child;
using namespace std::chrono_literals;

std::string channel_of(const std::string &node) { return fgid_test::channel_of(node, "fgid"); }

bool starts(const std::string &l, const std::string &p) { return l.rfind(p, 0) == 0; }

using Owners = std::map<std::string, std::set<uint32_t>>;  // client name -> fgids

std::set<uint32_t> parse_list(const std::string &s) {
    std::set<uint32_t> out;
    if (s == "-") return out;
    std::istringstream in(s);
    for (std::string f; std::getline(in, f, ',');) out.insert(static_cast<uint32_t>(std::stoul(f)));
    return out;
}

class Manager {
public:
    Manager(const std::string &node, const std::string &role) : node_(node) {
        std::vector<std::string> args = fabric_test::service_args(FGID_SERVICE);
        if (args.empty()) return;
        args.insert(args.end(), {"--node", node, "--role", role, "--router", SIMROUTER_SAMPLE});
        host_ = std::make_unique<Child>(FABRIC_HOST_PATH, args);
        running_ = starts(host_->line(), "fabric_host: fgid running on " + node);
    }
    bool running() const { return running_; }
    std::string ctl(const std::string &c) const { return fgid_test::ctl(channel_of(node_), c); }
    // Ready declarations of the standby to its host.
    int ready_count() const {
        std::string s = ctl("state host");
        size_t at = s.find("hooks: standby ready ");
        return at == std::string::npos ? -1 : std::stoi(s.substr(at + 21));
    }
    bool published() const { return ctl("state host").find("called fgid_mgr_ha_set_my_role(1)") != std::string::npos; }
    Owners owners() const {
        Owners out;
        std::istringstream in(ctl("state fgid"));
        for (std::string l; std::getline(in, l);) {
            std::istringstream w(l);
            std::string word, id, name, holds, list;
            unsigned n = 0;
            if (w >> word >> id >> name >> holds >> n >> list && word == "client") out[name] = parse_list(list);
        }
        return out;
    }
    void kill() {
        host_->kill(SIGKILL);
        host_->wait();
        host_.reset();
    }
    int stop() {
        if (!host_) return -1;
        host_->kill(SIGTERM);
        int st = host_->wait();
        host_.reset();
        return st;
    }

private:
    std::string node_;
    std::unique_ptr<Child> host_;
    bool running_ = false;
};

class Client {
public:
    explicit Client(const std::string &name)
        : name_(name), proc_(FGID_RESYNC_CLIENT_PATH, {"--name", name, "--lr", "lr1", "--lr-id", "1"}) {}
    const std::string &name() const { return name_; }
    void say(const std::string &c) { proc_.say(c); }
    std::string next(const std::string &prefix, std::chrono::milliseconds limit = 30000ms) {
        return proc_.line_where([&](const std::string &l) { return starts(l, prefix) || starts(l, "ERROR"); }, limit);
    }
    // What it holds as its own, after every answer it waits for.
    std::set<uint32_t> held() {
        say("held");
        std::string l = next("HELD");
        std::istringstream w(l);
        std::string word, list;
        unsigned n = 0;
        w >> word >> n >> list;
        return parse_list(list);
    }
    int stop() {
        proc_.close_input();
        return proc_.wait();
    }
    Child &proc() { return proc_; }

private:
    std::string name_;
    Child proc_;
};

class FgidHa : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.listening());
        active_ = std::make_unique<Manager>("0/RP0", "active");
        ASSERT_TRUE(active_->running());
        standby_ = std::make_unique<Manager>("0/RP1", "standby");
        ASSERT_TRUE(standby_->running());
        ASSERT_TRUE(fabric_test::eventually([&] { return standby_->ready_count() >= 1; }))
            << standby_->ctl("state host");
        auto r = fabric_test::run_command(std::string(FGID_CLIENT_PATH) + " 'sdr add lr1 1'");
        ASSERT_EQ(r.status, 0) << r.output;
    }
    void TearDown() override {
        for (auto &c : clients_) EXPECT_EQ(c->stop(), 0) << c->name();
        clients_.clear();
        if (standby_) {
            EXPECT_EQ(standby_->stop(), 0);
        }
        if (active_) {
            EXPECT_EQ(active_->stop(), 0);
        }
    }
    void start_clients(int n) {
        for (int i = 0; i < n; i++) {
            clients_.push_back(std::make_unique<Client>("app" + std::to_string(i)));
            ASSERT_EQ(clients_.back()->next("REGISTERED"),
                      "REGISTERED status 0 lr_client_id " + std::to_string(256 + i));
        }
    }
    // Every client holds on m exactly what it was answered as its own, and no
    // fgid is held twice.
    void expect_owners_match(const Manager &m) {
        Owners owners = m.owners();
        std::map<uint32_t, std::string> owner_of;
        for (const auto &[name, fgids] : owners)
            for (uint32_t f : fgids) {
                EXPECT_TRUE(owner_of.emplace(f, name).second)
                    << "fgid " << f << " held by " << owner_of[f] << " and " << name;
            }
        for (auto &c : clients_) EXPECT_EQ(owners[c->name()], c->held()) << c->name();
    }

    fabric_test::TempRoot root_;
    fabric_test::Directory dir_{BRISEL_DSD_PATH};
    std::unique_ptr<Manager> active_, standby_;
    std::vector<std::unique_ptr<Client>> clients_;
};

// A seeded workload with the active manager killed at a seeded step, with
// requests still on their way; the standby takes over and the clients resync.
void run_takeover(std::unique_ptr<Manager> &active, std::unique_ptr<Manager> &standby,
                  std::vector<std::unique_ptr<Client>> &clients, uint32_t seed) {
    std::mt19937 rng(seed);
    const int steps = 30 + static_cast<int>(rng() % 30);
    const int kill_at = 5 + static_cast<int>(rng() % static_cast<uint32_t>(steps - 5));
    for (int step = 0; step < steps; step++) {
        if (step == kill_at) break;
        const size_t c = rng() % clients.size();
        if (rng() % 3 == 0)
            clients[c]->say("free " + std::to_string(1 + rng() % 4));
        else
            clients[c]->say("alloc " + std::to_string(1 + rng() % 6));
        // Now and then everything is answered before the next step.
        if (rng() % 4 == 0)
            for (auto &cl : clients) cl->held();
    }
    active->kill();
    active.reset();
    for (auto &c : clients) {
        // A request still queued in the client when its manager died finds
        // the connection gone: not sent, so never answered nor held.
        std::string l = c->next("LOST");
        while (starts(l, "ERROR alloc not sent") || starts(l, "ERROR free not sent")) l = c->next("LOST");
        ASSERT_EQ(l, "LOST") << c->name();
    }
    ASSERT_EQ(standby->ctl("role active"), "role active\n");
    for (auto &c : clients) {
        ASSERT_TRUE(starts(c->next("REGISTERED", 60000ms), "REGISTERED status 0")) << c->name();
        std::string l = c->next("RESYNCED", 60000ms);
        ASSERT_TRUE(starts(l, "RESYNCED status 0")) << c->name() << ": " << l;
    }
}

TEST_F(FgidHa, TheStandbyTakesOverWhatEveryClientWasAnsweredAtAnyKillPoint) {
    start_clients(3);
    for (uint32_t seed : {11u, 23u, 37u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        run_takeover(active_, standby_, clients_, seed);
        expect_owners_match(*standby_);
        // The new active goes on serving, and a new standby joins it.
        active_ = std::move(standby_);
        standby_ = std::make_unique<Manager>(
            active_->ctl("state host").find("node 0/RP0") != std::string::npos ? "0/RP1" : "0/RP0", "standby");
        ASSERT_TRUE(standby_->running());
        ASSERT_TRUE(fabric_test::eventually([&] { return standby_->ready_count() >= 1; }))
            << standby_->ctl("state host");
        expect_owners_match(*standby_);
    }
}

// Asked to become standby, the active manager refuses and goes on
// answering every request, releases too.
TEST_F(FgidHa, AnActiveManagerIsNotMadeStandby) {
    EXPECT_EQ(active_->ctl("role standby"),
              "ERROR role change to standby is not carried out: the fgid service is active and has no way back to "
              "standby (stop it and start it again with --role standby)\n");
    EXPECT_NE(active_->ctl("state host").find("role active"), std::string::npos);
    const auto r = fabric_test::run_command(std::string(FGID_CLIENT_PATH) +
                                            " --timeout 5000 'register bgp lr1 1' 'alloc 2' 'free all' unregister");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("freed tran_id=3 status=0"), std::string::npos) << r.output;
    EXPECT_TRUE(fabric_test::eventually([&] { return standby_->owners() == active_->owners(); }));
}

TEST_F(FgidHa, AStandbyStartedAgainCatchesUpBeforeItIsReady) {
    start_clients(2);
    clients_[0]->say("alloc 5");
    clients_[1]->say("alloc 3");
    clients_[0]->held();
    clients_[1]->held();
    standby_->kill();
    standby_.reset();
    // Answered at once while there is no standby.
    clients_[0]->say("alloc 4");
    clients_[1]->say("free 2");
    clients_[0]->held();
    clients_[1]->held();
    standby_ = std::make_unique<Manager>("0/RP1", "standby");
    ASSERT_TRUE(standby_->running());
    ASSERT_TRUE(fabric_test::eventually([&] { return standby_->ready_count() >= 1; }));
    // Ready means caught up: its allocator is the active's.
    EXPECT_EQ(standby_->owners(), active_->owners());
    expect_owners_match(*standby_);
    // And it stays in step with what comes after.
    clients_[1]->say("alloc 2");
    clients_[1]->held();
    EXPECT_TRUE(fabric_test::eventually([&] { return standby_->owners() == active_->owners(); }));
}

}  // namespace
