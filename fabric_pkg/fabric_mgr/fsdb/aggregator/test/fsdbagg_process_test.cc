// The aggregator as it runs on the router: libtoskar under fabric_host on
// node 0/RP0 of the simulated router, with a directory daemon of the test's
// own. It builds its racks and cards from the card manager, activates when
// the node manager's values are in, and publishes "fsdbagg", which a client
// of this process and rack servers of the test (fsdbagg_test_rack_server)
// then find and connect to.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fabric_test_agent.h"
#include "fabric_test_child.h"
#include "fabric_test_directory.h"
#include "fabric_test_loop.h"
#include "fabric_test_poll.h"
#include "fabric_test_process.h"
#include "fabric_test_root.h"
#include "fabric_test_service.h"
#include "fabric_test_trace.h"
#include "fsdb_db.h"
#include "fsdbagg_nexi.h"
#include "fsdbagg_test_proxy.h"

namespace {

using namespace std::chrono_literals;

class AggregatorProcess : public ::testing::Test {
protected:
    // Starts the host with the role given (none: unset until a command).
    void start(const std::string &role) {
        ASSERT_TRUE(dir_.listening());
        ASSERT_TRUE(agent_.listening());
        // libtoskar after the codecs, the platform data, the database library and the stubs.
        std::vector<std::string> args = fabric_test::service_args(FSDBAGG_SERVICE);
        ASSERT_FALSE(args.empty()) << "no service file " FSDBAGG_SERVICE;
        args.insert(args.end(), {"--node", "0/RP0", "--role", role, "--router", SIMROUTER_SAMPLE});
        host_ = std::make_unique<fabric_test::Child>(FABRIC_HOST_PATH, args);
        const std::string line = host_->line();
        const std::string head = "fabric_host: fsdbagg running on 0/RP0, role " + role + ", control channel ";
        ASSERT_EQ(line.rfind(head, 0), 0u) << line;
        ctl_ = line.substr(head.size());
    }
    void TearDown() override {
        if (!host_) return;
        // Still up after all it was sent, and nothing leaked or broke on the way out.
        host_->kill(SIGTERM);
        EXPECT_EQ(host_->wait(), 0);
    }

    fabric_test::CommandResult ctl(const std::string &command) {
        return fabric_test::run_command(std::string(FABRIC_CTL_PATH) + " " + ctl_ + " " + command);
    }

    std::vector<std::string> traces(const std::string &buffer) const {
        return fabric_test::trace_lines(root_, "fabric_host", host_->pid(), buffer);
    }
    // Waits until the aggregator traced a line containing text in buffer.
    bool traced(const std::string &buffer, const std::string &text) {
        for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;) {
            auto lines = traces(buffer);
            if (std::any_of(lines.begin(), lines.end(),
                            [&](const std::string &l) { return l.find(text) != std::string::npos; }))
                return true;
            std::this_thread::sleep_for(5ms);  // a trace buffer has nothing to wait on
        }
        return false;
    }

    // A client of the "fsdbagg" service found through the directory completes its handshake.
    bool client_connects() {
        static bool connected;
        connected = false;
        fsdbagg_handle_t *h = nullptr;
        loop_.run([&] {
            if (fsdbagg_handle_create(&h, loop_.loop(), nullptr) != 0) return;
            fsdbagg_set_connect_callback(h, [](fsdbagg_handle_t *, int status, void *) { connected = status == 0; });
            fsdbagg_connect(h, nullptr);
        });
        const bool ok = loop_.wait_for([] { return connected; }, 10000ms);
        loop_.run([&] {
            if (h != nullptr) fsdbagg_handle_destroy(h);
        });
        return ok;
    }

    // Lines of the system-message log containing text.
    int logged_count(const std::string &text) {
        std::ifstream log(root_.path("/var/log/zeb_errmsg.log"));
        int n = 0;
        for (std::string line; std::getline(log, line);) n += line.find(text) != std::string::npos;
        return n;
    }
    // Waits until the system-message log holds a line containing text.
    bool logged(const std::string &text) {
        for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;) {
            std::ifstream log(root_.path("/var/log/zeb_errmsg.log"));
            for (std::string line; std::getline(log, line);)
                if (line.find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(5ms);  // nor does a log file
        }
        return false;
    }

    // A rack server of the test for rack, registered.
    std::unique_ptr<fabric_test::Child> rack_server(uint32_t rack) {
        auto rs = std::make_unique<fabric_test::Child>(
            FSDBAGG_TEST_RACK_SERVER_PATH, std::vector<std::string>{std::to_string(rack), SIMROUTER_SAMPLE});
        EXPECT_TRUE(rs->expect("REGISTERED 1 3")) << rack;
        return rs;
    }
    // Sends a command and waits for the aggregator's answer to the topology it sent.
    bool sent(fabric_test::Child &rs, const std::string &command) {
        rs.say(command);
        return rs.expect("TOPO_ANSWER 0");
    }
    // Both rack servers report the cards of their racks.
    void report_cards(fabric_test::Child &rs0, fabric_test::Child &rs240) {
        for (const char *card : {"0/0", "0/1", "0/FC0", "0/FC1"}) EXPECT_TRUE(sent(rs0, std::string("send ") + card));
        EXPECT_TRUE(sent(rs240, "send F0/FC0"));
    }
    bool card_update(fabric_test::Child &rs, const std::string &head) {
        return !rs.line_where([&](const std::string &l) { return l.rfind(head, 0) == 0; }).empty();
    }

    long resident_kib() const {
        std::ifstream status("/proc/" + std::to_string(host_->pid()) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
        return -1;
    }

    // A second aggregator host (the standby on 0/RP1) and its control channel.
    std::unique_ptr<fabric_test::Child> other_host(const std::string &node, const std::string &role, std::string *ctl) {
        std::vector<std::string> args = fabric_test::service_args(FSDBAGG_SERVICE);
        args.insert(args.end(), {"--node", node, "--role", role, "--router", SIMROUTER_SAMPLE});
        auto h = std::make_unique<fabric_test::Child>(FABRIC_HOST_PATH, args);
        const std::string line = h->line();
        const std::string head = "fabric_host: fsdbagg running on " + node + ", role " + role + ", control channel ";
        EXPECT_EQ(line.rfind(head, 0), 0u) << line;
        if (line.rfind(head, 0) == 0) *ctl = line.substr(head.size());
        return h;
    }
    fabric_test::CommandResult ctl_at(const std::string &path, const std::string &command) {
        return fabric_test::run_command(std::string(FABRIC_CTL_PATH) + " " + path + " " + command);
    }
    // Lines of a channel's "state fsdbagg" that start with one of the heads.
    std::vector<std::string> records(const std::string &path, std::initializer_list<const char *> heads) {
        std::vector<std::string> out;
        std::istringstream in(ctl_at(path, "state fsdbagg").output);
        for (std::string l; std::getline(in, l);)
            for (const char *h : heads)
                if (l.rfind(h, 0) == 0) out.push_back(l);
        return out;
    }
    // The records a standby mirrors: its links' states are the rack servers'
    // to report to an active, so the links up of each ASIC are left out.
    std::vector<std::string> mirrored(const std::string &path, std::initializer_list<const char *> heads) {
        std::vector<std::string> out = records(path, heads);
        for (std::string &l : out) {
            if (l.rfind("card ", 0) != 0) continue;
            const size_t from = l.find(" asics"), to = l.find(" ppu ");
            if (from == std::string::npos || to == std::string::npos) continue;
            std::istringstream in(l.substr(from + 6, to - from - 6));
            std::string asics;
            for (std::string a; in >> a;) asics += " " + a.substr(0, a.find('/'));
            l = l.substr(0, from + 6) + asics + l.substr(to);
        }
        return out;
    }
    // A rack server with a control channel at path (for the FPD reload stand-in).
    std::unique_ptr<fabric_test::Child> rack_server_with_channel(uint32_t rack, const std::string &path) {
        auto rs = std::make_unique<fabric_test::Child>(
            FSDBAGG_TEST_RACK_SERVER_PATH, std::vector<std::string>{std::to_string(rack), SIMROUTER_SAMPLE, path});
        EXPECT_TRUE(rs->expect("REGISTERED 1 3")) << rack;
        return rs;
    }
    // The rack servers report every card; plane 0 loses line card 0/0 on
    // fabric card 0/FC0 (multicast-down) and plane 1 is shut.
    void report_router(fabric_test::Child &rs0, fabric_test::Child &rs240) {
        for (const char *card : {"0/0", "0/1", "0/FC0", "0/FC1"}) EXPECT_TRUE(sent(rs0, std::string("send ") + card));
        EXPECT_TRUE(sent(rs240, "send F0/FC0"));
        EXPECT_TRUE(sent(rs0, "cut 0/FC0 0 0-3"));
        EXPECT_EQ(ctl("plane 1 shut").output, "plane 1 shut\n");
    }
    // The active with its rack servers reporting (report_router) and a
    // standby under its own host on 0/RP1.
    struct Pair {
        std::unique_ptr<fabric_test::Child> rs0, rs240, standby;
        std::string sb;  // the standby's control channel
    };
    void start_pair(Pair &p) {
        start("active");
        ASSERT_TRUE(traced("srvr-info", "service published (rack 0)"));
        p.rs0 = rack_server(0);
        p.rs240 = rack_server(240);
        report_router(*p.rs0, *p.rs240);
        p.standby = other_host("0/RP1", "standby", &p.sb);
        ASSERT_FALSE(p.sb.empty());
    }
    int count_lines(const std::string &text, const std::string &line) {
        int n = 0;
        std::istringstream in(text);
        for (std::string l; std::getline(in, l);) n += l == line;
        return n;
    }

    fabric_test::TempRoot root_;
    fabric_test::Directory dir_{BRISEL_DSD_PATH};
    // The service starts once the aggregator has read its configuration from the agent.
    fabric_test::ManagementAgent agent_{VARDISD_PATH, {FSDBAGG_SCHEMA}};
    fabric_test::LoopThread loop_{"fsdbagg-process-test"};
    std::unique_ptr<fabric_test::Child> host_;
    std::string ctl_;
};

TEST_F(AggregatorProcess, BuildsTheRouterActivatesAndPublishes) {
    start("active");
    // The card manager's inventory: rack 0 with its line and fabric cards;
    // rack 240's cards sit in slots this platform has no fabric cards in.
    for (const char *rs : {"0/1", "0/2", "0/21", "0/22"})
        EXPECT_TRUE(traced("topo-info", std::string("FSDBAGG Creating DB for R/S ") + rs + " ")) << rs;
    EXPECT_TRUE(traced("host-info", "CM_CARD event 1 r/s 240/0 (rc 48)"));
    EXPECT_TRUE(traced("host-info", "CM inventory done"));
    // The node manager's values complete the pair: the services go up.
    EXPECT_TRUE(traced("host-info", "rcvd rack.slot.inst 0.0.0 Publishing services"));
    EXPECT_TRUE(traced("srvr-info", "service published (rack 0)"));
    EXPECT_TRUE(client_connects());
    EXPECT_TRUE(traced("srvr-info", "New client (nexi_status=0)"));

    // Cards and racks that come and go through the simulated router's card manager.
    EXPECT_EQ(ctl("card insert 0/FC2").output, "card 0/FC2: insert\n");
    EXPECT_TRUE(traced("topo-info", "FSDBAGG Creating DB for R/S 0/23 "));
    EXPECT_EQ(ctl("card remove 0/FC0").output, "card 0/FC0: remove\n");
    EXPECT_TRUE(traced("topo-info", "FSDB fsdbagg_cm_remove_card for rack 0 slot 21"));
    EXPECT_EQ(ctl("rack remove 240").output, "rack 240: remove\n");
    EXPECT_TRUE(traced("topo-info", "FSDBAGG fsdbagg_cm_remove_rack: rack num 240"));
    EXPECT_EQ(ctl("rack add 240").output, "rack 240: add\n");

    // The configuration has been read: a new fabric mode needs a reload.
    EXPECT_EQ(ctl("fabric-mode 2").output, "error: fabric mode 2 not applied (72)\n");
    EXPECT_TRUE(logged("FABRIC_MODE_CHANGE"));
    EXPECT_EQ(logged_count("Required Router reload for fabric mode change"), 1);
    EXPECT_EQ(records(ctl_, {"role "}), std::vector<std::string>{"role 1 peer 0 fabric_mode 3"});

    const auto state = ctl("state host");
    EXPECT_NE(state.output.find("called ha_role(1)"), std::string::npos) << state.output;
    const long kib = resident_kib();
    RecordProperty("resident_kib", static_cast<int>(kib));
    printf("aggregator resident size with racks 0 and 240: %ld KiB (rack record %zu bytes)\n", kib,
           sizeof(fsdb_rack_db));
}

// A role the host gives later: the host activates the services itself.
TEST_F(AggregatorProcess, RoleGivenLater) {
    start("none");
    EXPECT_TRUE(traced("host-info", "rcvd rack.slot.inst 0.0.0 First time"));
    EXPECT_EQ(ctl("role active").output, "role active\n");
    EXPECT_TRUE(traced("srvr-info", "service published (rack 0)"));
    EXPECT_TRUE(client_connects());
    const auto state = ctl("state host");
    EXPECT_NE(state.output.find("called fsdbagg_service_activate -> 0"), std::string::npos) << state.output;
}

// Two rack servers report their racks; a link cut changes a plane, raises
// its alarm and the system message, the link's return clears them; a plane
// shut through the host's control channel reaches both as card updates.
TEST_F(AggregatorProcess, RackServersDriveThePlanes) {
    start("active");
    ASSERT_TRUE(traced("srvr-info", "service published (rack 0)"));
    auto rs0 = rack_server(0);
    auto rs240 = rack_server(240);
    for (const char *card : {"0/0", "0/1", "0/FC0", "0/FC1"}) EXPECT_TRUE(sent(*rs0, std::string("send ") + card));
    EXPECT_TRUE(sent(*rs240, "send F0/FC0"));
    EXPECT_TRUE(logged("Plane 0 state changed to UP"));
    EXPECT_TRUE(logged("Plane 1 state changed to UP"));
    EXPECT_EQ(ctl("state fm").output.find("Fabric"), std::string::npos);

    // Line card 0/0's links to plane 0 are cut.
    EXPECT_TRUE(sent(*rs0, "cut 0/FC0 0 0-3"));
    EXPECT_TRUE(traced("plane-info", "plane 0 unicast UP -> MCAST_DOWN"));
    EXPECT_TRUE(logged("PLANE_UPDOWN (0x11890007): Plane 0 state changed to MCAST_DOWN"));
    auto fm = ctl("state fm").output;
    EXPECT_NE(fm.find("component fsdbagg file fsdbagg_fm_quenby.xml location 0/RP0/CPU0"), std::string::npos) << fm;
    EXPECT_NE(fm.find("code 53 tag 1 level 3 object 1/3/1 text \"Fabric Plane-0 MCAST_DOWN\""), std::string::npos)
        << fm;
    EXPECT_NE(fm.find("code 53 tag 12 level 4 object 1/3/255 text \"Fabric Redundancy Lost As Planes Are Down\""),
              std::string::npos)
        << fm;
    // They come back.
    EXPECT_TRUE(sent(*rs0, "restore 0/FC0"));
    EXPECT_TRUE(traced("plane-info", "plane 0 unicast MCAST_DOWN -> UP"));
    EXPECT_TRUE(logged("Plane 0 state changed to UP"));
    fm = ctl("state fm").output;
    EXPECT_NE(fm.find("faults declared 0"), std::string::npos) << fm;

    // Plane 1 shut by the operator: every rack server is told.
    EXPECT_EQ(ctl("plane 1 shut").output, "plane 1 shut\n");
    EXPECT_TRUE(card_update(*rs0, "CARD_UPDATE 0/22 plane_admin 0x2"));
    EXPECT_TRUE(card_update(*rs240, "CARD_UPDATE 240/0 plane_admin 0x2"));
    EXPECT_TRUE(logged("Plane 1 state changed to DOWN"));
    EXPECT_NE(ctl("state fm").output.find("faults declared 0"), std::string::npos);  // a shut plane is no fault
    EXPECT_EQ(ctl("plane 9 shut").output, "error: plane 9 shut refused (263)\n");
    EXPECT_EQ(ctl("plane x up").output, "error: usage: plane <n> shut|up\n");
    EXPECT_EQ(ctl("plane 1 up").output, "plane 1 up\n");
    EXPECT_TRUE(card_update(*rs0, "CARD_UPDATE 0/22 plane_admin 0x0"));
    EXPECT_TRUE(logged("Plane 1 state changed to UP"));
    // A rack server lost: the other goes on.
    rs240.reset();
    EXPECT_TRUE(traced("srvr-info", "rack 240 lost its client"));
    EXPECT_TRUE(sent(*rs0, "cut 0/FC1 1 0-3"));
    EXPECT_TRUE(logged("Plane 1 state changed to MCAST_DOWN"));
}

// A standby aggregator under its own host mirrors every rack and card of
// the active one and its planes, and its host hears that it is in step.
TEST_F(AggregatorProcess, StandbyMirrorsTheActive) {
    Pair pair;
    start_pair(pair);
    ASSERT_FALSE(HasFatalFailure());
    auto &rs0 = pair.rs0, &standby = pair.standby;
    const std::string &sb = pair.sb;
    EXPECT_TRUE(traced("srvr-info", "Standby aggregator registered"));
    const auto heads = {"rack ", "card ", "plane ", "ppu "};
    const auto active = mirrored(ctl_, heads);
    ASSERT_GE(active.size(), 12u);
    EXPECT_TRUE(fabric_test::eventually([&] { return mirrored(sb, heads) == active; }, 20s, 20ms))
        << ::testing::PrintToString(mirrored(sb, heads));
    // Told in step at a later pass (the tick), when nothing was left to send.
    EXPECT_TRUE(fabric_test::eventually(
        [&] { return ctl_at(sb, "state host").output.find("hooks: standby ready 1,") != std::string::npos; }, 20s,
        20ms));
    EXPECT_NE(ctl_at(sb, "state fsdbagg").output.find("role 2 peer 1"), std::string::npos);
    // Changes go on reaching it.
    EXPECT_TRUE(sent(*rs0, "restore 0/FC0"));
    EXPECT_TRUE(fabric_test::eventually([&] { return mirrored(sb, heads) == mirrored(ctl_, heads); }, 20s, 20ms));
    EXPECT_NE(ctl_at(sb, "state fsdbagg").output.find("plane 0 admin 0 uc 3 mc 3"), std::string::npos);
    // The standby serves its mirrored planes to the management agent, without bundles.
    const auto shown = fabric_test::run_command(std::string(VARDIS_CLI_PATH) +
                                                " --json show /controller/fabric/oper/fsdbagg/plane-standby/plane{1}");
    EXPECT_NE(shown.output.find("\"admin\":\"DN\""), std::string::npos) << shown.output;
    EXPECT_NE(shown.output.find("\"bundles\":0"), std::string::npos) << shown.output;
    standby->kill(SIGTERM);
    EXPECT_EQ(standby->wait(), 0);
}

// An echo of the standby that differs from what was sent: the card is sent
// to it again. The standby here is a rack server of the test registered as
// the pseudo-rack 0xffff.
TEST_F(AggregatorProcess, DifferingEchoIsSentAgain) {
    start("active");
    ASSERT_TRUE(traced("srvr-info", "service published (rack 0)"));
    auto rs0 = rack_server(0);
    EXPECT_TRUE(sent(*rs0, "send 0/0"));
    auto sb = std::make_unique<fabric_test::Child>(FSDBAGG_TEST_RACK_SERVER_PATH,
                                                   std::vector<std::string>{"65535", SIMROUTER_SAMPLE});
    ASSERT_TRUE(sb->expect("REGISTERED 1 3"));
    // Its first update: the one card with topology (the others are the card manager's, which a standby hears).
    EXPECT_TRUE(card_update(*sb, "CARD_UPDATE 0/1 "));
    sb->say("alter 1");
    ASSERT_TRUE(sb->expect("ALTERED 1"));
    // A new report of the card: sent to the standby, echoed altered, sent again.
    EXPECT_TRUE(sent(*rs0, "cut 0/0 0 0-1"));
    EXPECT_TRUE(card_update(*sb, "CARD_UPDATE 0/1 "));
    EXPECT_TRUE(traced("ha-error", "standby echo of R/S 0/1: 1 differences"));
    EXPECT_TRUE(sent(*rs0, "send 0/FC0"));  // the next pass
    EXPECT_TRUE(card_update(*sb, "CARD_UPDATE 0/1 "));
    EXPECT_TRUE(traced("ha-info", "standby echo of R/S 0/1: 0 differences"));
}

// The active aggregator killed, the standby made active by its host: it
// publishes the service, the rack servers come to it, and its planes are
// those the active had. It declares the alarms afresh: a plane it mirrored
// as having been up counts as in service, so plane 0 (multicast-down) is
// alarmed again; the shut plane 1 is not.
TEST_F(AggregatorProcess, StandbyTakesOver) {
    Pair pair;
    start_pair(pair);
    ASSERT_FALSE(HasFatalFailure());
    auto &rs0 = pair.rs0, &rs240 = pair.rs240, &standby = pair.standby;
    const std::string &sb = pair.sb;
    EXPECT_TRUE(logged("Plane 0 state changed to MCAST_DOWN"));
    rs240->say("version 5");
    const auto planes = records(ctl_, {"plane "});
    ASSERT_EQ(planes.size(), 6u);
    EXPECT_EQ(planes[0], "plane 0 admin 0 uc 2 mc 2");
    EXPECT_EQ(planes[1], "plane 1 admin 1 uc 1 mc 1");
    const auto heads = {"rack ", "card ", "plane "};
    const auto active = mirrored(ctl_, heads);
    ASSERT_TRUE(fabric_test::eventually([&] { return mirrored(sb, heads) == active; }, 20s, 20ms));
    const auto records_before_kill = records(ctl_, {"card "});

    host_->kill(SIGKILL);
    EXPECT_NE(host_->wait(), 0);
    host_.reset();
    EXPECT_TRUE(rs0->expect("DISCONNECTED"));
    EXPECT_EQ(ctl_at(sb, "role active").output, "role active\n");
    EXPECT_EQ(records(sb, {"plane "}), planes);
    // Its management is the active's now.
    EXPECT_TRUE(fabric_test::eventually(
        [] {
            const std::string cps = fabric_test::run_command(std::string(VARDIS_CLI_PATH) + " callpoints").output;
            return cps.find("fabric_health") != std::string::npos &&
                   cps.find("fabric_fsdb_aggr_plane_standby") == std::string::npos;
        },
        20s, 20ms));
    // The rack servers find the new active and register again.
    EXPECT_TRUE(rs0->expect("REGISTERED 1 3"));
    EXPECT_TRUE(rs240->expect("REGISTERED 1 3"));
    // Their drivers' version reaches the new active as they register.
    EXPECT_TRUE(fabric_test::eventually(
        [&] {
            const auto l = fabric_test::trace_lines(root_, "fabric_host", standby->pid(), "ppu-info");
            return std::any_of(l.begin(), l.end(), [](const std::string &t) {
                return t.find("RX drvr_version 5 from driver on rack 240") != std::string::npos;
            });
        },
        20s, 20ms));
    // Nothing is computed again until they have reported every card again; then nothing changes.
    EXPECT_EQ(ctl_at(sb, "state fm").output.find("Fabric Plane-"), std::string::npos);
    for (const char *card : {"0/0", "0/1", "0/FC0", "0/FC1"}) EXPECT_TRUE(sent(*rs0, std::string("send ") + card));
    EXPECT_TRUE(sent(*rs240, "send F0/FC0"));
    EXPECT_EQ(records(sb, {"plane "}), planes);
    EXPECT_EQ(records(sb, {"card "}), records_before_kill);
    const std::string fm = ctl_at(sb, "state fm").output;
    EXPECT_NE(fm.find("code 53 tag 1 level 3 object 1/3/1 text \"Fabric Plane-0 MCAST_DOWN\""), std::string::npos)
        << fm;
    EXPECT_EQ(fm.find("Fabric Plane-1"), std::string::npos) << fm;
    EXPECT_TRUE(sent(*rs0, "restore 0/FC0"));
    EXPECT_TRUE(
        fabric_test::eventually([&] { return records(sb, {"plane "})[0] == "plane 0 admin 0 uc 3 mc 3"; }, 20s, 20ms));
    standby->kill(SIGTERM);
    EXPECT_EQ(standby->wait(), 0);
}

// The active restarted under the standby: the standby finds a new active
// process when it connects again, drops its mirror and takes the new one's.
TEST_F(AggregatorProcess, StandbyOfARestartedActive) {
    Pair pair;
    start_pair(pair);
    ASSERT_FALSE(HasFatalFailure());
    auto &rs0 = pair.rs0, &rs240 = pair.rs240, &standby = pair.standby;
    const std::string &sb = pair.sb;
    const auto heads = {"rack ", "card ", "plane "};
    ASSERT_TRUE(fabric_test::eventually([&] { return mirrored(sb, heads) == mirrored(ctl_, heads); }, 20s, 20ms));
    host_->kill(SIGKILL);
    EXPECT_NE(host_->wait(), 0);
    host_.reset();
    EXPECT_TRUE(rs0->expect("DISCONNECTED"));
    start("active");
    EXPECT_TRUE(rs0->expect("REGISTERED 1 3"));
    EXPECT_TRUE(rs240->expect("REGISTERED 1 3"));
    for (const char *card : {"0/0", "0/1", "0/FC0", "0/FC1"}) EXPECT_TRUE(sent(*rs0, std::string("send ") + card));
    EXPECT_TRUE(sent(*rs240, "send F0/FC0"));
    EXPECT_TRUE(fabric_test::eventually([&] { return mirrored(sb, heads) == mirrored(ctl_, heads); }, 20s, 20ms))
        << ::testing::PrintToString(mirrored(sb, heads)) << ::testing::PrintToString(mirrored(ctl_, heads));
    // The restarted active knows nothing of the old one's cut or shut.
    EXPECT_NE(ctl_at(sb, "state fsdbagg").output.find("plane 1 admin 0 uc 3 mc 3"), std::string::npos);
    const auto lines = fabric_test::trace_lines(root_, "fabric_host", standby->pid(), "ha-info");
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string &l) {
        return l.find("fsdbagg_standby_remove_all_racks Enter") != std::string::npos;
    }));
    standby->kill(SIGTERM);
    EXPECT_EQ(standby->wait(), 0);
}

// Stopped in order with a rack server connected and reporting, the host
// leaves nothing behind (exit 0); the rack server registers again with the
// next aggregator.
TEST_F(AggregatorProcess, StoppedWithARackServerConnectedItExitsCleanly) {
    start("active");
    ASSERT_TRUE(traced("srvr-info", "service published (rack 0)"));
    auto rs0 = rack_server(0);
    EXPECT_TRUE(sent(*rs0, "send 0/FC0"));
    host_->kill(SIGTERM);
    EXPECT_EQ(host_->wait(), 0);
    host_.reset();
    EXPECT_TRUE(rs0->expect("DISCONNECTED"));
    start("active");
    EXPECT_TRUE(rs0->expect("REGISTERED 1 3"));
}

// A full per-plane upgrade over the simulated router's two planes, started
// through the host's control channel: the FPD reload stand-in reloads each
// fabric card, tells its rack server that it goes down and comes back, and
// the card manager reports it up. A reload answering retry is tried again
// 36 times; the next retry answer abandons the upgrade as failed.
TEST_F(AggregatorProcess, PerPlaneUpgrade) {
    start("active");
    ASSERT_TRUE(traced("srvr-info", "service published (rack 0)"));
    const std::string rs_ctl = root_.path("/run/rs0.ctl");
    auto rs0 = rack_server_with_channel(0, rs_ctl);
    auto rs240 = rack_server(240);
    for (const char *card : {"0/0", "0/1", "0/FC0", "0/FC1"}) EXPECT_TRUE(sent(*rs0, std::string("send ") + card));
    EXPECT_TRUE(sent(*rs240, "send F0/FC0"));
    rs0->say("version 7");
    rs240->say("version 7");
    EXPECT_TRUE(traced("ppu-info", "RX drvr_version 7 from driver on rack 240"));
    EXPECT_TRUE(traced("ppu-info", "RX drvr_version 7 from driver on rack 0"));
    EXPECT_EQ(ctl("fra notify " + rs_ctl).output, "1 channels told\n");
    // The simulated router has two planes with fabric cards.
    EXPECT_EQ(ctl("ppu max-planes 2").output, "upgrade needs 2 planes up\n");

    // 37 retry answers: the last one ends the upgrade, plane 0 stays shut.
    EXPECT_EQ(ctl("fra answer 4 37").output, "37 answers scripted\n");
    EXPECT_EQ(ctl("ppu start").output, "upgrade requested\n");
    EXPECT_TRUE(logged("PPU_START"));
    EXPECT_TRUE(logged("PPU_FAILURE (0x1189000a): FSDB aggregator failed to complete Per Plane Upgrade. Last Plane 0"));
    EXPECT_TRUE(traced("ppu-error", "Too many retries 36 to reload card 21"));
    std::string fra = ctl("state fra").output;
    EXPECT_EQ(count_lines(fra, "reload 0/FC0 -> 4"), 37) << fra;
    EXPECT_NE(ctl("state fsdbagg").output.find("plane 0 admin 1 uc 1"), std::string::npos);
    EXPECT_NE(ctl("state fsdbagg").output.find("ppu in_progress 0 plane 65535"), std::string::npos);
    EXPECT_EQ(ctl("plane 0 up").output, "plane 0 up\n");
    EXPECT_TRUE(sent(*rs0, "up 0/FC0"));
    EXPECT_TRUE(fabric_test::eventually([&] { return records(ctl_, {"plane 0 "})[0] == "plane 0 admin 0 uc 3 mc 3"; },
                                        20s, 20ms))
        << ctl("state fsdbagg").output;

    // 36 retries, then the card reloads: plane 0, then plane 1, and the end.
    EXPECT_EQ(ctl("fra answer 4 36").output, "36 answers scripted\n");
    EXPECT_EQ(ctl("ppu start").output, "upgrade requested\n");
    EXPECT_TRUE(logged("PPU_END"));
    fra = ctl("state fra").output;
    EXPECT_EQ(count_lines(fra, "reload 0/FC0 -> 4"), 37 + 36) << fra;
    EXPECT_EQ(count_lines(fra, "reload 0/FC0 -> 0"), 1) << fra;
    EXPECT_EQ(count_lines(fra, "reload 0/FC1 -> 0"), 1) << fra;
    EXPECT_LT(fra.find("reload 0/FC0 -> 0"), fra.find("reload 0/FC1 -> 0")) << fra;
    EXPECT_TRUE(traced("ppu-info", "Starting PPU for plane 1"));
    EXPECT_TRUE(fabric_test::eventually(
        [&] {
            const auto p = records(ctl_, {"plane 0 ", "plane 1 ", "ppu "});
            return p == std::vector<std::string>{"plane 0 admin 0 uc 3 mc 3", "plane 1 admin 0 uc 3 mc 3",
                                                 "ppu in_progress 0 plane 65535 max_planes 2"};
        },
        20s, 20ms))
        << ::testing::PrintToString(records(ctl_, {"plane ", "ppu "}));
    EXPECT_TRUE(card_update(*rs0, "CHANNEL up 0/FC1"));

    // A card that never comes back: the upgrade's 600 s end it as failed.
    EXPECT_EQ(ctl("fra card-up off").output, "reloaded cards stay down\n");
    EXPECT_EQ(ctl("clock freeze").output.rfind("clock frozen at ", 0), 0u);
    EXPECT_EQ(ctl("ppu start").output, "upgrade requested\n");
    EXPECT_TRUE(fabric_test::eventually([&] { return count_lines(ctl("state fra").output, "reload 0/FC0 -> 0") == 2; },
                                        20s, 20ms));
    ctl("clock advance 600001");
    EXPECT_TRUE(fabric_test::eventually([&] { return logged_count("PPU_FAILURE") == 2; }, 20s, 20ms));
    EXPECT_NE(ctl("state fsdbagg").output.find("plane 0 admin 1 uc 1"), std::string::npos);
}

// The operator's configuration, set and committed with the management
// agent's tool, changes the aggregator's planes and links and reaches the
// rack servers; the tool shows what the aggregator holds and runs its
// actions.
TEST_F(AggregatorProcess, ManagedThroughTheAgent) {
    start("active");
    ASSERT_TRUE(traced("mgbl-info", "fsdbagg mgbl (config) registration completed"));
    ASSERT_TRUE(traced("srvr-info", "service published (rack 0)"));
    auto rs0 = rack_server(0);
    auto rs240 = rack_server(240);
    for (const char *card : {"0/0", "0/1", "0/FC0", "0/FC1"}) EXPECT_TRUE(sent(*rs0, std::string("send ") + card));
    EXPECT_TRUE(sent(*rs240, "send F0/FC0"));
    EXPECT_TRUE(logged("Plane 1 state changed to UP"));
    auto cli = [](const std::string &words) {
        return fabric_test::run_command(std::string(VARDIS_CLI_PATH) + " " + words);
    };
    const std::string cfg = "/controller/fabric/fabric/fsdbagg";

    // A plane shut: both rack servers hear it.
    auto r = cli("commit set " + cfg + "/plane{1}/shutdown");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(card_update(*rs0, "CARD_UPDATE 0/22 plane_admin 0x2"));
    EXPECT_TRUE(card_update(*rs240, "CARD_UPDATE 240/0 plane_admin 0x2"));
    EXPECT_TRUE(logged("Plane 1 state changed to DOWN"));
    // A link shut, then in maintenance: its rack server hears each.
    r = cli("commit set '" + cfg + "/link/port/location{0/FC0/0/1}/shutdown'");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_FALSE(rs0->line_where([](const std::string &l) {
                        return l.rfind("CARD_UPDATE 0/21 ", 0) == 0 && l.find(" 0/1=1") != std::string::npos;
                    })
                     .empty());
    r = cli("commit set '" + cfg + "/link/port/location{0/FC0/0/1}/maintenance' delete '" + cfg +
            "/link/port/location{0/FC0/0/1}/shutdown'");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_FALSE(rs0->line_where([](const std::string &l) {
                        return l.rfind("CARD_UPDATE 0/21 ", 0) == 0 && l.find(" 0/1=2") != std::string::npos;
                    })
                     .empty());
    r = cli("config " + cfg);
    EXPECT_NE(r.output.find("maintenance"), std::string::npos) << r.output;

    // What the aggregator holds, through the show tool.
    const std::string oper = "/controller/fabric/oper/fsdbagg";
    r = cli("show " + oper + "/plane");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("admin"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("DN"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("clear-status"), std::string::npos) << r.output;
    r = cli("--json show " + oper + "/plane/plane{1}");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("\"admin\":\"DN\""), std::string::npos) << r.output;
    r = cli("--json show " + oper + "/plane/plane{0}");
    EXPECT_NE(r.output.find("\"admin\":\"UP\""), std::string::npos) << r.output;
    r = cli("show " + oper + "/bundle");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("racks"), std::string::npos) << r.output;
    r = cli("--json show " + oper + "/bundle/rack-count{0}");
    EXPECT_NE(r.output.find("\"racks\":2"), std::string::npos) << r.output;
    r = cli("show " + oper + "/system");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("asic block."), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("port."), std::string::npos) << r.output;
    r = cli("--json show " + oper + "/health");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("\"planes-shut\":1"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("\"alarm\":true"), std::string::npos) << r.output;

    // The clear actions: statistics of every plane go to the rack servers.
    r = cli("action '" + oper + "/clear/plane{all}/statistics'");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(rs0->expect("CLEAR 6"));
    EXPECT_TRUE(rs240->expect("CLEAR 6"));
    r = cli("action '" + oper + "/clear/plane{2}/statistics'");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(rs0->expect("CLEAR 1"));
    r = cli("action '" + oper + "/clear/plane{x}/statistics'");
    EXPECT_EQ(r.status, 0) << "no such plane: nothing sent, " << r.output;
    r = cli("action '" + oper + "/clear/plane{all}/transitions'");
    EXPECT_EQ(r.status, 0) << r.output;
    r = cli("--json show " + oper + "/plane/plane{1}");
    EXPECT_NE(r.output.find("\"uc-to-down\":0"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("\"clear-reason\":\"Operator Cleared\""), std::string::npos) << r.output;
    r = cli("action " + oper + "/upgrade/start");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("started."), std::string::npos) << r.output;
    // The plane back up.
    r = cli("commit delete " + cfg + "/plane{1}");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(card_update(*rs0, "CARD_UPDATE 0/22 plane_admin 0x0"));
}

// A fabric proxy shuts a plane: the shutdown goes into the configuration,
// comes back through the configuration handling to the rack servers, and
// the proxy hears the plane go down through the host's trap hook.
TEST_F(AggregatorProcess, ProxyShutsAPlaneThroughTheConfiguration) {
    start("active");
    ASSERT_TRUE(traced("mgbl-info", "fsdbagg mgbl (config) registration completed"));
    ASSERT_TRUE(traced("srvr-info", "service published (rack 0)"));
    ASSERT_TRUE(traced("srvr-info", "Activated VMX subsystem"));
    auto rs0 = rack_server(0);
    auto rs240 = rack_server(240);
    report_cards(*rs0, *rs240);
    EXPECT_TRUE(logged("Plane 1 state changed to UP"));

    std::unique_ptr<fsdbagg_test::Proxy> proxy;
    fsdbagg_test::Proxy *p = nullptr;
    loop_.run([&] {
        proxy = std::make_unique<fsdbagg_test::Proxy>(loop_.loop());
        p = proxy.get();
        EXPECT_EQ(p->connect(), 0);
    });
    ASSERT_TRUE(loop_.wait_for([&] { return p->connected; }, 10000ms));
    loop_.run([&] { EXPECT_EQ(p->register_proxy(7), 0); });
    ASSERT_TRUE(loop_.wait_for([&] { return !p->registered.empty(); }, 10000ms));
    loop_.run([&] { EXPECT_EQ(p->registered[0].status, 1u); });

    loop_.run([&] { EXPECT_EQ(p->plane_state_change(1, 1, 50), 0); });
    ASSERT_TRUE(loop_.wait_for([&] { return !p->changes.empty(); }, 10000ms));
    loop_.run([&] {
        EXPECT_EQ(p->changes[0].status, 1u) << "answered after the commit";
        EXPECT_EQ(p->changes[0].cookie, 50u);
    });
    EXPECT_TRUE(card_update(*rs0, "CARD_UPDATE 0/22 plane_admin 0x2"));
    EXPECT_TRUE(card_update(*rs240, "CARD_UPDATE 240/0 plane_admin 0x2"));
    EXPECT_TRUE(logged("Plane 1 state changed to DOWN"));
    auto r = fabric_test::run_command(std::string(VARDIS_CLI_PATH) + " config /controller/fabric/fabric/fsdbagg");
    EXPECT_NE(r.output.find("shutdown"), std::string::npos) << r.output;
    EXPECT_TRUE(loop_.wait_for(
        [&] {
            return std::any_of(
                p->plane_traps.begin(), p->plane_traps.end(),
                [](const gensc_fsdbagg_plane_state_notify &t) { return t.plane_id == 1 && t.oper_state == 1; });
        },
        10000ms))
        << "the plane trap";
    loop_.run([&] { EXPECT_EQ(p->planes_state({1}), 0); });
    ASSERT_TRUE(loop_.wait_for([&] { return !p->plane_states.empty(); }, 10000ms));
    loop_.run([&] {
        ASSERT_EQ(p->plane_states[0].size(), 1u);
        EXPECT_EQ(p->plane_states[0][0].admin_state, 1u);
        EXPECT_EQ(p->plane_states[0][0].oper_state, 1u);
        EXPECT_EQ(p->bport_info("0/FC1", 48), 0);
    });
    ASSERT_TRUE(loop_.wait_for([&] { return !p->bport_infos.empty(); }, 10000ms));
    loop_.run([&] { EXPECT_EQ(p->bport_infos[0].rc, 1u); });

    // Back up the same way.
    loop_.run([&] { EXPECT_EQ(p->plane_state_change(1, 0, 51), 0); });
    ASSERT_TRUE(loop_.wait_for([&] { return p->changes.size() == 2; }, 10000ms));
    loop_.run([&] { EXPECT_EQ(p->changes[1].status, 1u); });
    EXPECT_TRUE(card_update(*rs0, "CARD_UPDATE 0/22 plane_admin 0x0"));
    loop_.run([&] { proxy.reset(); });
}

// Every debug command through the debug agent's tool, with its display.
TEST_F(AggregatorProcess, DebugCommandsThroughTheAgentsTool) {
    start("active");
    ASSERT_TRUE(traced("srvr-info", "service published (rack 0)"));
    auto rs0 = rack_server(0);
    auto rs240 = rack_server(240);
    report_cards(*rs0, *rs240);
    EXPECT_TRUE(logged("Plane 1 state changed to UP"));
    auto debug = [](const std::string &words) {
        return fabric_test::run_command(std::string(WARDO_CLI_PATH) + " fabric_host run " + words);
    };
    struct Case {
        const char *words;
        std::vector<const char *> shown;
    };
    const Case cases[] = {
        {"display router", {"FSDB Router info:\n", "              Planes: 6\n", "         Rack number: 240\n"}},
        {"display rack 0", {"     Rack number   : 0\n", "Rack has Client    :  Yes\n"}},
        {"display rack 7", {"Rack number 7 not available\n"}},
        {"display slot rack 0 21",
         {" FSDB slot info for slot 21 in rack 0 :\n", "                              slot_num : 21\n",
          "          Pending Sync status to driver:\n"}},
        {"display slot rack 7 22", {" Slot 22 in Rack 7 not available\n"}},
        {"display_asic 0 21 0", {"FSDB Asic info for 0/21/0 :\n", "     Oper_state  : Up\n", " RXLINK 0.21.0."}},
        {"display_asic 0 21", {"Asic Invalid\n"}},
        {"display_bport_stats 0 21",
         {"FSDBAGG bundle stats for slot 21 in rack 0 :\n", " 0/21 cxp 47 last_clear   : "}},
        {"plane 3 x", {"Invalid admin state\n"}},
        {"plane 3", {"Invalid admin state\n"}},
        {"plane 3 d", {"Succeful Plane 3 admin set"}},
        {"plane 3 e", {"Succeful Plane 3 admin set"}},
        {"card 0/21 disable", {"Succesful Card 0/21 admin set"}},
        {"card 0/21 enable", {"Succesful Card 0/21 admin set"}},
        {"card 0 enable", {"Card Invalid\n"}},
        {"asic 0/21/0 disable", {"Succesful Asic 0/21/0 admin set"}},
        {"asic 0/21/0 enable", {"Succesful Asic 0/21/0 admin set"}},
        {"asic 300/21/0 enable", {"Asic 300/21/0 admin set error 0x103 \n"}},
        {"link 0/21/0/1 1 maint", {"Asic 0/21/0 link admin set start_link 1 end_link 1 Success 1 Error 0\n"}},
        {"link 0/21/0/1 1 enable", {"Success 1 Error 0\n"}},
        {"link 0/21/0/1 0 enable", {"end_link should be greater than start_link\n"}},
        {"add card rack 0 40", {"Invalid Slot number 40\n"}},
        {"remove card rack 0", {"Slot number not provided\n"}},
        {"aggpla",
         {"Number of fapids : ", "Plane    1     2     3     4     5     6\n", "Ucast   UP", "Rack Number : 0\n"}},
        {"ppu max_plane 0", {" Max Plane value 0 is invalid. Should be > 0 and < 6 \n"}},
        {"ppu max_plane 7", {" Max Plane value 7 is invalid."}},
        {"ppu max_plane 4", {"Max planes required for PPU = 4\n"}},
        {"ppu stop", {}},
        {"dump_link_info 0 21 0 144", {" link number not valid 144 \n"}},
        {"dump_link_info 0 21 0 1",
         {"dump_link_info : RACK 0 SLOT 21 UNIT 0 LINK 1:", "this_link.link_num", "neig_link.cxp_oper_type"}},
    };
    for (const Case &c : cases) {
        auto r = debug(c.words);
        EXPECT_EQ(r.status, 0) << c.words << "\n" << r.output;
        for (const char *text : c.shown)
            EXPECT_NE(r.output.find(text), std::string::npos) << c.words << "\n" << r.output;
    }
    // An empty admin word is a prefix of "enable": it brings a shut plane up.
    auto plane3_admin = [&] {
        const std::vector<std::string> lines = records(ctl_, {"plane 3 admin "});
        return lines.empty() ? std::string() : lines.front().substr(0, 15);
    };
    EXPECT_NE(debug("plane 3 d").output.find("Succeful Plane 3 admin set"), std::string::npos);
    EXPECT_EQ(plane3_admin(), "plane 3 admin 1");
    EXPECT_NE(debug("plane 3 ''").output.find("Succeful Plane 3 admin set"), std::string::npos);
    EXPECT_EQ(plane3_admin(), "plane 3 admin 0");
    // Adding a card as the card manager would: the fixed platform card type
    // is not one this platform's data knows, so the card type is refused.
    auto r = debug("add card rack 0 10");
    EXPECT_NE(r.output.find("Card add error code 0x30\n"), std::string::npos) << r.output;
    // Removing a card the card manager reported.
    r = debug("remove card rack 0 2");
    EXPECT_NE(r.output.find("card type is 0 in Slot number 2\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Card remove error code 0x0\n"), std::string::npos) << r.output;
    r = debug("display slot rack 0 2");
    EXPECT_NE(r.output.find(" Slot 2 in Rack 0 not available"), std::string::npos) << r.output;
    r = debug("ppu start");
    EXPECT_EQ(r.status, 0) << r.output;
}

}  // namespace
