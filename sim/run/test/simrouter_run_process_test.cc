// The whole small router through simrouter_run: started, up, read back
// through the processes' own control channels, and stopped with nothing
// left behind; then the scenario's steps, each outcome checked.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fabric_test_ctl.h"
#include "fabric_test_root.h"
#include "simrouter_run.h"
#include "simrouter_run_host.h"
#include "simrouter_run_steps.h"

namespace {

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

class SimrouterRun : public ::testing::Test {
protected:
    void SetUp() override {
        simrouter_run_config_t cfg = {};
        cfg.build_dir = FABRIC_BINARY_DIR;
        cfg.source_dir = FABRIC_SOURCE_DIR;
        cfg.router = SIMROUTER_SAMPLE;
        root_path_ = root_.path("/run-root");
        cfg.root = root_path_.c_str();
        char err[2048] = "";
        const int rc = simrouter_run_start(&cfg, &run_, err, sizeof err);
        ASSERT_EQ(rc, SIMROUTER_RUN_OK) << err;
        status_ = std::make_unique<simrouter_run_status_t>();
        ASSERT_EQ(simrouter_run_wait_up(run_, 90000, nullptr, nullptr, status_.get(), err, sizeof err),
                  SIMROUTER_RUN_OK)
            << err;
    }
    void TearDown() override {
        std::vector<pid_t> pids;
        if (run_ != nullptr) simrouter_run_refresh(run_);
        // The process manager's, while it runs (once reaped its pid may be another's).
        if (run_ != nullptr && !has(fabric_test::ctl_request(simrouter_run_pm_channel(run_), "list", 5000), "ERROR"))
            pids.push_back(simrouter_run_group(run_));
        for (uint32_t i = 0; run_ != nullptr && i < simrouter_run_process_count(run_); i++) {
            simrouter_run_process_t p;
            if (simrouter_run_process_at(run_, i, &p) == SIMROUTER_RUN_OK && p.pid != 0) pids.push_back(p.pid);
        }
        simrouter_run_stop(run_, 1);
        for (pid_t p : pids) EXPECT_NE(kill(p, 0), 0) << "process " << p << " is left";

        struct stat st;
        EXPECT_NE(stat(root_path_.c_str(), &st), 0) << "the run's root is left";
    }

    simrouter_run_process_t proc(simrouter_run_kind_t kind, const char *node, uint32_t role = 0) {
        simrouter_run_process_t p = {};
        const int i = simrouter_run_find(run_, kind, node, role);
        EXPECT_GE(i, 0) << node;
        if (i >= 0) simrouter_run_process_at(run_, static_cast<uint32_t>(i), &p);
        return p;
    }
    std::string ctl(const simrouter_run_process_t &p, const std::string &command) {
        return fabric_test::ctl_request(p.channel, command, 20000);
    }
    // The process manager's listing line of a process, "" none.
    std::string listed(const std::string &name) {
        std::istringstream in(fabric_test::ctl_request(simrouter_run_pm_channel(run_), "list", 20000));
        for (std::string l; std::getline(in, l);)
            if (l.rfind(name + " pid ", 0) == 0) return l;
        return "";
    }
    // Polls the listing until it has every part (a restart takes about 1 s), within ms.
    bool listed_as(const std::string &name, const std::vector<std::string> &parts, int ms = 60000) {
        for (auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);;) {
            const std::string l = listed(name);
            bool all = !l.empty();
            for (const std::string &p : parts) all = all && has(l, p);
            if (all) return true;
            if (std::chrono::steady_clock::now() >= end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));  // another process's state
        }
    }
    bool standby_ready(const simrouter_run_process_t &p, int ms = 60000) {
        for (auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);;) {
            const std::string host = ctl(p, "state host");
            if (has(host, "role standby") && simrouter_host_standby_ready(host.c_str()) > 0) return true;
            if (std::chrono::steady_clock::now() >= end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));  // another process's state
        }
    }
    void wait_up() {
        char err[2048] = "";
        auto st = std::make_unique<simrouter_run_status_t>();
        EXPECT_EQ(simrouter_run_wait_up(run_, 90000, nullptr, nullptr, st.get(), err, sizeof err), SIMROUTER_RUN_OK)
            << err;
    }
    std::string traces(pid_t pid, const char *buffer) {
        std::string out;
        FILE *f = popen((std::string(KTRAIL_SHOW_PATH) + " " + std::to_string(pid) + " " + buffer).c_str(), "r");
        char buf[4096];
        for (size_t n; f != nullptr && (n = fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
        if (f != nullptr) pclose(f);
        return out;
    }
    const simrouter_run_card_t *card(const simrouter_run_status_t &s, const std::string &location) {
        for (uint32_t i = 0; i < s.card_count; i++)
            if (location == s.cards[i].location) return &s.cards[i];
        return nullptr;
    }

    fabric_test::TempRoot root_;
    std::string root_path_;
    simrouter_run_t *run_ = nullptr;
    std::unique_ptr<simrouter_run_status_t> status_;
};

// What the status says, and the same read from the processes themselves.
TEST_F(SimrouterRun, TheSmallRouterComesUpAsItsProcessesShowIt) {
    const simrouter_run_status_t &s = *status_;
    // The line-card chassis's two fabric cards hold three ASICs each, with the
    // 4 + 4 links to the line cards; the fabric-card chassis's three cards hold none.
    struct Row {
        const char *location;
        uint32_t asics, links;
        int32_t plane;
    } rows[] = {
        {"0/FC0", 3, 8, 0}, {"0/FC1", 3, 8, 1}, {"F0/FC0", 0, 0, 13}, {"F0/FC1", 0, 0, 13}, {"F0/FC2", 0, 0, 13}};
    ASSERT_EQ(s.card_count, std::size(rows));
    for (const Row &r : rows) {
        SCOPED_TRACE(r.location);
        const simrouter_run_card_t *k = card(s, r.location);
        ASSERT_NE(k, nullptr);
        EXPECT_NE(k->pid, 0);
        EXPECT_TRUE(k->registered);
        EXPECT_EQ(k->asics, r.asics);
        EXPECT_EQ(k->asics_up, r.asics);
        EXPECT_EQ(k->links_expected, r.links);
        EXPECT_EQ(k->links_up, r.links);
        EXPECT_EQ(k->plane, r.plane);
        const std::string asic = ctl(proc(SIMROUTER_RUN_DRIVER, r.location), "asic");
        for (uint32_t u = 0; u < r.asics; u++)
            EXPECT_TRUE(has(asic, "unit " + std::to_string(u) + " state NRML")) << asic;
    }
    EXPECT_EQ(s.cards_unmanaged, 3u);
    EXPECT_EQ(s.links_unmanaged, 24u);  // 8 from each line-card chassis slot to its fabric-card chassis card
    EXPECT_EQ(s.asics_up, 6u);
    EXPECT_EQ(s.links_up, 16u);
    EXPECT_EQ(s.planes_expected, 2u);
    EXPECT_EQ(s.planes_up, 2u);
    EXPECT_EQ(s.fgids_in_use, static_cast<uint32_t>(SIMROUTER_RUN_CLIENT_FGIDS));

    // The active aggregator's planes; the rack server's links of 0/FC0 up both ways.
    const std::string agg = ctl(proc(SIMROUTER_RUN_AGGREGATOR, "0/RP0", SIMROUTER_ROLE_ACTIVE), "state fsdbagg");
    EXPECT_TRUE(has(agg, "plane 0 admin 0 uc 3 mc 3\nplane 1 admin 0 uc 3 mc 3\nplane 2 admin 0 uc 1")) << agg;
    const std::string rack = ctl(proc(SIMROUTER_RUN_RACKSERVER, "0/RP0"), "state rackserver");
    for (const char *l : {"  link 0/0 rx 1 tx 1", "  link 1/3 rx 1 tx 1", "  link 2/0 rx 2 tx 2"})
        EXPECT_TRUE(has(rack, l)) << l << "\n" << rack;
    // Both rack servers hold the aggregator's valid fabric ids and echoed them:
    // the list is due to no client any more (the standby's echo counts too).
    const auto line_of = [](const std::string &text, const std::string &head) {
        std::istringstream in(text);
        for (std::string l; std::getline(in, l);)
            if (l.rfind(head, 0) == 0) return l;
        return std::string();
    };
    std::string agg_now, fabids;
    bool held = false;
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         !held && std::chrono::steady_clock::now() < end;) {
        agg_now = ctl(proc(SIMROUTER_RUN_AGGREGATOR, "0/RP0", SIMROUTER_ROLE_ACTIVE), "state fsdbagg");
        fabids = line_of(agg_now, "fabids ");
        const std::string count = fabids.substr(0, fabids.find(' ', 7));
        held = line_of(agg_now, "clients ") == "clients 3 fabids due 0" && count != "fabids 0";
        for (const char *node : {"0/RP0", "F0/FC0"})
            held = held && line_of(ctl(proc(SIMROUTER_RUN_RACKSERVER, node), "state rackserver"), "relay fabids ")
                                   .rfind("relay " + count + ",", 0) == 0;
        if (!held) std::this_thread::sleep_for(std::chrono::milliseconds(50));  // another process's state
    }
    EXPECT_TRUE(held) << agg_now << "\n" << ctl(proc(SIMROUTER_RUN_RACKSERVER, "0/RP0"), "state rackserver");
    // Every card the rack servers sent was taken whole: in the aggregator's
    // fabric mode from the first, none answered as failed.
    const std::string topo_errors = traces(proc(SIMROUTER_RUN_AGGREGATOR, "0/RP0").pid, "topo-error");
    EXPECT_FALSE(has(topo_errors, "fsdbagg_client_topo_update_request_cb")) << topo_errors;
    // The client's fgids at the active manager; the standby is ready.
    EXPECT_TRUE(
        has(ctl(proc(SIMROUTER_RUN_FGID, "0/RP0", SIMROUTER_ROLE_ACTIVE), "state fgid"), "client 256 run holds 8 "));
    EXPECT_TRUE(has(ctl(proc(SIMROUTER_RUN_FGID, "0/RP1", SIMROUTER_ROLE_STANDBY), "state host"), "role standby"));
    char line[2048];
    simrouter_run_not_up(&s, line, sizeof line);
    EXPECT_STREQ(line, "everything is up");
    // Left running, the run's own client gives its slot and fgids back rather than stay a holder nobody is behind.
    ASSERT_EQ(simrouter_run_release_clients(run_, line, sizeof line), SIMROUTER_RUN_OK) << line;
    for (const char *node : {"0/RP0", "0/RP1"}) {
        const std::string fgid = ctl(proc(SIMROUTER_RUN_FGID, node), "state fgid");
        EXPECT_FALSE(has(fgid, " run holds")) << node << "\n" << fgid;
    }
    // The run's root holds the folders of a node, for the files the processes make there.
    for (const char *dir : {"/tmp", "/root", "/misc/scratch", "/var/log"}) {
        struct stat st;
        EXPECT_TRUE(stat((root_path_ + dir).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) << dir;
    }
}

// On the router's own rack servers (line cards up without links): the
// standby aggregator mirrors the active and is told it is in step within
// seconds, and a takeover changes nothing the step compares (planes,
// transitions, data cells, fabric ids, plane messages and alarms).
TEST_F(SimrouterRun, TheStandbyAggregatorIsInStepAndATakeoverChangesNothing) {
    const simrouter_run_process_t active = proc(SIMROUTER_RUN_AGGREGATOR, "0/RP0", SIMROUTER_ROLE_ACTIVE);
    const simrouter_run_process_t standby = proc(SIMROUTER_RUN_AGGREGATOR, "0/RP1", SIMROUTER_ROLE_STANDBY);
    auto ready = [&] { return simrouter_host_standby_ready(ctl(standby, "state host").c_str()) > 0; };
    bool in_step = false;
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         !(in_step = ready()) && std::chrono::steady_clock::now() < end;)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // a control channel has nothing to wait on
    EXPECT_TRUE(in_step) << ctl(standby, "state host");
    auto lines = [&](const simrouter_run_process_t &p, const char *head) {
        std::vector<std::string> out;
        std::istringstream in(ctl(p, "state fsdbagg"));
        for (std::string l; std::getline(in, l);)
            if (l.rfind(head, 0) == 0) out.push_back(l);
        return out;
    };
    // The line cards' ASICs up on both, and the same valid fabric ids.
    for (const char *lc : {"card 0/1 type 6 plane 0 asics 1/0 1/0 ", "card 0/2 type 17 plane 0 asics 1/0 1/0 "})
        EXPECT_TRUE(has(ctl(standby, "state fsdbagg"), lc)) << lc;
    EXPECT_EQ(lines(standby, "fabids "), lines(active, "fabids "));
    EXPECT_NE(lines(active, "fabids "), std::vector<std::string>{"fabids 0"});
    uint32_t step = simrouter_run_step_count();
    for (uint32_t i = 0; i < simrouter_run_step_count(); i++)
        if (std::string(simrouter_run_step_name(i)) == "active aggregator killed") step = i;
    ASSERT_LT(step, simrouter_run_step_count());
    simrouter_run_step_t st;
    ASSERT_EQ(simrouter_run_step(run_, step, &st), SIMROUTER_RUN_OK);
    EXPECT_EQ(st.ok, 1) << st.detail;
    EXPECT_STREQ(st.detail, "");
    EXPECT_TRUE(has(st.seen, "as before, data cells not lower, no plane message or alarm")) << st.seen;
}

// Each step of the scenario, in order, with what it saw checked and the
// router read back afterwards: all up again, and what the step left behind.
TEST_F(SimrouterRun, TheScenarioNoticesAndRecoversFromEachFault) {
    ASSERT_EQ(simrouter_run_step_count(), 6u);
    const auto driver = [&](const char *node) { return proc(SIMROUTER_RUN_DRIVER, node); };
    struct Check {
        const char *name;
        std::function<void(const simrouter_run_step_t &)> check;
    } checks[] = {
        {"link cut and mended",
         [&](const simrouter_run_step_t &s) {
             EXPECT_STREQ(s.card, "0/FC0");
             EXPECT_EQ(s.down_reason, 0x20u);  // the fibre's signal lost
             EXPECT_TRUE(has(s.seen, "rack server: rx 2 tx 1; aggregator: ASIC 0 links up 3 (was 4)")) << s.seen;
             EXPECT_TRUE(
                 has(ctl(driver("0/FC0"), "links 0 0"), "unit 0 link 0 rx oper 1 admin 0 event 0xf3 reason 0x0"));
         }},
        {"fabric card removed and put back",
         [&](const simrouter_run_step_t &s) {
             EXPECT_TRUE(has(s.seen, "aggregator: plane 0 down, the card gone; rack server: its driver gone"))
                 << s.seen;
             // The step ends when the driver's units are up; the state of the
             // card's ASIC without links reaches the aggregator after that.
             const std::string want = "card 0/21 type 3 plane 0 asics 1/4 1/4 1/0 ";
             std::string agg;
             const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
             do {
                 agg = ctl(proc(SIMROUTER_RUN_AGGREGATOR, "0/RP0", SIMROUTER_ROLE_ACTIVE), "state fsdbagg");
                 if (has(agg, want)) break;
                 std::this_thread::sleep_for(std::chrono::milliseconds(50));  // a poll of another process
             } while (std::chrono::steady_clock::now() < until);
             EXPECT_TRUE(has(agg, want)) << agg;
         }},
        {"link errors reset by the health monitor",
         [&](const simrouter_run_step_t &s) {
             EXPECT_NE(s.down_reason, 0u);
             // Reset on the cycle past the threshold of cycles with MAC errors, 300 / (3 ASICs x 10 s) = 10;
             // one of them may have run before the clock was frozen.
             EXPECT_GE(s.cycles, 8u);
             EXPECT_LE(s.cycles, 12u);
             const std::string l =
                 ctl(driver(s.card), "links " + std::to_string(s.asic) + " " + std::to_string(s.link));
             EXPECT_TRUE(has(l, "rx oper 1 admin 0 event 0xf3 reason 0x0")) << l;
             EXPECT_TRUE(has(ctl(driver(s.card), "clock show"), "clock running")) << "the clock is let go again";
         }},
        {"driver killed and restarted",
         [&](const simrouter_run_step_t &s) {
             EXPECT_TRUE(has(s.seen, "3 of 3 units warm")) << s.seen;
             EXPECT_TRUE(listed_as("kolvane-" + std::string(s.card).replace(1, 1, "_"), {" restarts 1 state running"}))
                 << listed("kolvane-0_FC0");
             const std::string rack = ctl(proc(SIMROUTER_RUN_RACKSERVER, "0/RP0"), "state rackserver");
             EXPECT_TRUE(has(rack, "pid " + std::to_string(driver(s.card).pid) + " slot ")) << rack;
         }},
        {"active fgid manager killed",
         [&](const simrouter_run_step_t &s) {
             EXPECT_EQ(s.fgids_held, static_cast<uint32_t>(SIMROUTER_RUN_CLIENT_FGIDS));
             EXPECT_EQ(s.fgids_owned, s.fgids_held);
             EXPECT_EQ(s.fgids_twice, 0u);
             EXPECT_TRUE(has(ctl(proc(SIMROUTER_RUN_FGID, "0/RP1"), "state fgid"), "client 256 run holds 8 "));
             EXPECT_TRUE(has(ctl(proc(SIMROUTER_RUN_FGID, "0/RP1"), "state host"), "role active"));
             EXPECT_TRUE(has(ctl(proc(SIMROUTER_RUN_FGID, "0/RP0"), "state host"), "role standby"));
             // As the process manager lists them; the killed one back as a ready standby.
             EXPECT_TRUE(listed_as("fgid-0_RP1", {" role active restarts 0 state running"})) << listed("fgid-0_RP1");
             EXPECT_TRUE(listed_as("fgid-0_RP0", {" role standby restarts 1 state running last signal 9"}))
                 << listed("fgid-0_RP0");
             EXPECT_TRUE(standby_ready(proc(SIMROUTER_RUN_FGID, "0/RP0")))
                 << ctl(proc(SIMROUTER_RUN_FGID, "0/RP0"), "state host");
         }},
        {"active aggregator killed",
         [&](const simrouter_run_step_t &s) {
             EXPECT_TRUE(has(s.seen, "its planes, transition counters and fabric ids as before")) << s.seen;
             const std::string agg = ctl(proc(SIMROUTER_RUN_AGGREGATOR, "0/RP1"), "state fsdbagg");
             EXPECT_TRUE(has(agg, "role 1 ")) << agg;
             EXPECT_TRUE(has(agg, "plane 0 admin 0 uc 3 mc 3\nplane 1 admin 0 uc 3 mc 3\n")) << agg;
             for (const char *node : {"0/RP0", "F0/FC0"})
                 EXPECT_TRUE(
                     has(ctl(proc(SIMROUTER_RUN_RACKSERVER, node), "state rackserver"), "relay: connected, registered"))
                     << node;
             EXPECT_TRUE(has(ctl(proc(SIMROUTER_RUN_AGGREGATOR, "0/RP0"), "state host"), "role standby"));
             EXPECT_TRUE(listed_as("fsdbagg-0_RP1", {" role active restarts 0 state running"}))
                 << listed("fsdbagg-0_RP1");
             EXPECT_TRUE(listed_as("fsdbagg-0_RP0", {" role standby restarts 1 state running last signal 9"}))
                 << listed("fsdbagg-0_RP0");
             EXPECT_TRUE(standby_ready(proc(SIMROUTER_RUN_AGGREGATOR, "0/RP0")));
         }},
    };
    for (uint32_t i = 0; i < simrouter_run_step_count(); i++) {
        SCOPED_TRACE(checks[i].name);
        simrouter_run_step_t step;
        ASSERT_EQ(simrouter_run_step(run_, i, &step), SIMROUTER_RUN_OK);
        EXPECT_STREQ(step.name, checks[i].name);
        EXPECT_EQ(step.ok, 1) << step.detail;
        EXPECT_GT(step.notice_ms, 0);
        EXPECT_GT(step.recover_ms, 0);
        checks[i].check(step);
        auto st = std::make_unique<simrouter_run_status_t>();
        ASSERT_EQ(simrouter_run_query(run_, st.get()), SIMROUTER_RUN_OK);
        EXPECT_TRUE(simrouter_run_all_up(st.get()));
        EXPECT_EQ(st->fgids_in_use, static_cast<uint32_t>(SIMROUTER_RUN_CLIENT_FGIDS));
    }
}

// The process manager on the router's own processes: a driver killed comes
// back on its warm path with its restart counter one higher each time, and
// ends as a cold start does, all up.
TEST_F(SimrouterRun, AKilledDriverComesBackWarmWithItsCounterOneHigherEachTime) {
    for (uint32_t n = 1; n <= 2; n++) {
        SCOPED_TRACE(n);
        const pid_t old = proc(SIMROUTER_RUN_DRIVER, "0/FC0").pid;
        ASSERT_EQ(kill(old, SIGKILL), 0);
        ASSERT_TRUE(listed_as("kolvane-0_FC0", {" restarts " + std::to_string(n) + " state running last signal 9"}))
            << listed("kolvane-0_FC0");
        wait_up();
        const simrouter_run_process_t d = proc(SIMROUTER_RUN_DRIVER, "0/FC0");
        EXPECT_NE(d.pid, old);
        EXPECT_EQ(d.restarts, n);
        EXPECT_TRUE(has(ctl(d, "state pm"), "respawn " + std::to_string(n) + ",")) << ctl(d, "state pm");
        EXPECT_TRUE(has(traces(d.pid, "main-info"), "cold start: 0\n")) << traces(d.pid, "main-info");
        const std::string asic = ctl(d, "asic");
        for (uint32_t u = 0; u < 3; u++) EXPECT_TRUE(has(asic, "unit " + std::to_string(u) + " state NRML")) << asic;
        EXPECT_TRUE(has(asic, " cause 4 ")) << "warm: " << asic;
    }
}

// What the aggregator shut (a plane, a link) holds for a driver that comes
// back after a kill: its rack server registers it with the aggregator's
// admin states, not the defaults, and nothing else would send them again.
TEST_F(SimrouterRun, AKilledDriverComesBackWithThePlaneAndLinkTheAggregatorShut) {
    const simrouter_run_process_t agg = proc(SIMROUTER_RUN_AGGREGATOR, "0/RP0", SIMROUTER_ROLE_ACTIVE);
    ASSERT_FALSE(has(ctl(agg, "plane 0 shut"), "ERROR"));
    const std::string link = "/controller/fabric/fabric/fsdbagg/link/port/location{0/FC0/0/1}/shutdown";
    const std::string commit = std::string(VARDIS_CLI_PATH) + " commit set '" + link + "'";
    ASSERT_EQ(system(commit.c_str()), 0);
    auto shut = [&](const simrouter_run_process_t &d) {
        const std::string fsdb = ctl(d, "state fsdb");
        return has(fsdb, " plane admin 0x1 ") && has(fsdb, "link 0/1 rx admin 1 ");
    };
    auto eventually = [](const std::function<bool()> &cond) {
        for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);;) {
            if (cond()) return true;
            if (std::chrono::steady_clock::now() >= end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));  // another process's state
        }
    };
    const simrouter_run_process_t before = proc(SIMROUTER_RUN_DRIVER, "0/FC0");
    ASSERT_TRUE(eventually([&] { return shut(before); })) << ctl(before, "state fsdb");
    ASSERT_EQ(kill(before.pid, SIGKILL), 0);
    ASSERT_TRUE(listed_as("kolvane-0_FC0", {" restarts 1 state running"})) << listed("kolvane-0_FC0");
    const simrouter_run_process_t after = proc(SIMROUTER_RUN_DRIVER, "0/FC0");
    EXPECT_TRUE(eventually([&] { return has(ctl(after, "state fsdb"), "registered 1") && shut(after); }))
        << ctl(after, "state fsdb");
}

// A driver told to be STANDBY ends with 114 and comes back once, as ACTIVE
// (its card's role), its counter one higher; it does not end again.
TEST_F(SimrouterRun, ADriverToldStandbyEndsAndComesBackOnceAsActive) {
    const simrouter_run_process_t d = proc(SIMROUTER_RUN_DRIVER, "0/FC1");
    (void)ctl(d, "pm role standby");
    ASSERT_TRUE(listed_as("kolvane-0_FC1", {" restarts 1 state running last exit 114"})) << listed("kolvane-0_FC1");
    wait_up();
    const simrouter_run_process_t back = proc(SIMROUTER_RUN_DRIVER, "0/FC1");
    EXPECT_NE(back.pid, d.pid);
    const std::string pm = ctl(back, "state pm");
    EXPECT_TRUE(has(pm, "respawn 1,")) << pm;
    EXPECT_TRUE(has(pm, "(role 1")) << pm;
    EXPECT_TRUE(has(listed("kolvane-0_FC1"), " restarts 1 state running")) << listed("kolvane-0_FC1");
    EXPECT_EQ(proc(SIMROUTER_RUN_DRIVER, "0/FC1").pid, back.pid);
}

// An active whose standby is not ready (here: kept down) is started again in
// place, still active; the standby started by hand comes back as standby.
TEST_F(SimrouterRun, AnActiveWithoutAReadyStandbyIsStartedAgainInPlace) {
    for (const char *kind : {"fgid", "fsdbagg"}) {
        SCOPED_TRACE(kind);
        const std::string active = std::string(kind) + "-0_RP0", standby = std::string(kind) + "-0_RP1";
        const std::string pmc = simrouter_run_pm_channel(run_);
        EXPECT_TRUE(has(fabric_test::ctl_request(pmc, "stop " + standby), "stopping"));
        ASSERT_TRUE(listed_as(standby, {" pid 0 ", " state stopped"})) << listed(standby);
        const std::string l = listed(active);
        const pid_t old = atoi(l.c_str() + l.find(" pid ") + 5);
        ASSERT_EQ(kill(old, SIGKILL), 0);
        EXPECT_TRUE(listed_as(active, {" role active restarts 1 state running last signal 9"})) << listed(active);
        EXPECT_TRUE(has(listed(standby), " state stopped")) << listed(standby);
        wait_up();
        EXPECT_TRUE(has(fabric_test::ctl_request(pmc, "start " + standby), standby + " pid "));
        EXPECT_TRUE(listed_as(standby, {" role standby restarts 0 state running"})) << listed(standby);
    }
    wait_up();
    EXPECT_TRUE(standby_ready(proc(SIMROUTER_RUN_AGGREGATOR, "0/RP1")));
}

// The printed stop command signals the process manager only: it ends every
// process it started and itself, and starts nothing again meanwhile.
TEST_F(SimrouterRun, TheProcessManagerStoppedLeavesNothingAndRestartsNothing) {
    simrouter_run_refresh(run_);
    std::set<pid_t> pids;
    for (uint32_t i = 0; i < simrouter_run_process_count(run_); i++) {
        simrouter_run_process_t p;
        if (simrouter_run_process_at(run_, i, &p) == SIMROUTER_RUN_OK && p.kind != SIMROUTER_RUN_CLIENT)
            pids.insert(p.pid);
    }
    const simrouter_run_process_t client = proc(SIMROUTER_RUN_CLIENT, "");
    const pid_t pm = simrouter_run_group(run_);
    ASSERT_EQ(kill(pm, SIGTERM), 0);
    // The run's group then holds only the run's own client and the manager, ended (not yet reaped).
    auto members = [&] {
        std::set<pid_t> out;
        for (const auto &e : std::filesystem::directory_iterator("/proc")) {
            std::ifstream in(e.path() / "stat");
            std::string stat;
            if (!std::getline(in, stat) || stat.rfind(')') == std::string::npos) continue;
            char state = 0;
            int ppid = 0, pgrp = 0;
            if (sscanf(stat.c_str() + stat.rfind(')') + 1, " %c %d %d", &state, &ppid, &pgrp) == 3 && pgrp == pm &&
                state != 'Z')
                out.insert(atoi(e.path().filename().c_str()));
        }
        out.erase(client.pid);
        return out;
    };
    std::set<pid_t> left;
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         !(left = members()).empty() && std::chrono::steady_clock::now() < end;)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // other processes' ends
    EXPECT_TRUE(left.empty()) << left.size() << " processes left, the first " << *left.begin();
    for (pid_t p : pids) EXPECT_NE(kill(p, 0), 0) << "process " << p << " is left";
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // longer than a restart's delay
    EXPECT_TRUE(members().empty()) << "a process was started again";
}

}  // namespace
