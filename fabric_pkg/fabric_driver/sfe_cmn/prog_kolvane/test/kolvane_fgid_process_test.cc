// The fgid manager and two real drivers on the simulated router: the rack
// server of rack 0 brings each card's three units to NORMAL, the manager
// (libdorvent under fabric_host, its clock frozen) downloads a client's
// programming, and each driver writes it into its units' multicast tables
// by DMA. The tables are read through the SDK's control channel.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fabric_test_agent.h"
#include "fabric_test_card.h"
#include "fabric_test_child.h"
#include "fabric_test_ctl.h"
#include "fabric_test_directory.h"
#include "fabric_test_kolvane.h"
#include "fabric_test_process.h"
#include "fabric_test_root.h"
#include "fabric_test_service.h"
#include "fabric_test_text.h"
#include "fabric_test_trace.h"

namespace {

using fabric_test::format;
using namespace std::chrono_literals;

using fabric_test::channel_of;
using fabric_test::eventually;

std::string ctl_path(const std::string &path, const std::string &command) {
    return fabric_test::ctl_request(path, command, 20000);
}

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

const char *const kCards[] = {"0/FC0", "0/FC1"};

class KolvaneFgid : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = std::make_unique<fabric_test::TempRoot>();
        root_->write("/etc/fabric/router.conf", fabric_test::read_file(SIMROUTER_SAMPLE));
        mkdir(root_->path("/var").c_str(), 0755);
        mkdir(root_->path("/var/log").c_str(), 0755);
        dir_ = std::make_unique<fabric_test::Directory>(BRISEL_DSD_PATH);
        ASSERT_TRUE(dir_->listening());
        agent_ = std::make_unique<fabric_test::ManagementAgent>(VARDISD_PATH,
                                                                std::vector<std::string>{FGID_SCHEMA, KOLVANE_SCHEMA});
        ASSERT_TRUE(agent_->listening());
        rack_server_ = host(FSDB_SERVICE, "fsdb", {});
        manager_ = host(FGID_SERVICE, "fgid", {"--router", SIMROUTER_SAMPLE});
        ASSERT_TRUE(rack_server_ && manager_);
        mgr_ = channel_of("0/RP0", "fgid");
        ASSERT_TRUE(has(ctl_path(mgr_, "clock freeze"), "clock frozen"));
        for (const char *node : kCards) start_driver(node);
        for (const char *node : kCards) ASSERT_NO_FATAL_FAILURE(bring_up(node));
        auto r = fabric_test::run_command(std::string(FGID_CLIENT_PATH) + " --timeout 10000 'sdr add lr1 1'");
        ASSERT_EQ(r.status, 0) << r.output;
        client_ = std::make_unique<fabric_test::Child>(FGID_CLIENT_PATH, std::vector<std::string>{});
        ASSERT_EQ(ask("register bgp lr1 1"), "registered lr_client_id=0x100 status=0");
        const std::string l = ask("alloc 8");
        fgids_ = fabric_test::numbers_after(l, "fgids=");
        ASSERT_EQ(fgids_.size(), 8u) << l;
    }
    void TearDown() override {
        client_.reset();
        for (auto &d : drivers_)
            if (d) d->kill();
        drivers_.clear();
        for (auto *h : {&manager_, &rack_server_}) {
            if (!*h) continue;
            (*h)->kill(SIGTERM);
            (*h)->wait();
            h->reset();
        }
        agent_.reset();
        dir_.reset();
        root_.reset();
    }

    std::unique_ptr<fabric_test::Child> host(const std::string &service, const std::string &name,
                                             std::vector<std::string> extra) {
        std::vector<std::string> args = fabric_test::service_args(service);
        if (args.empty()) return nullptr;
        args.insert(args.end(), {"--node", "0/RP0", "--role", "active"});
        args.insert(args.end(), extra.begin(), extra.end());
        auto h = std::make_unique<fabric_test::Child>(FABRIC_HOST_PATH, args);
        const std::string line = h->line();
        return line.rfind("fabric_host: " + name + " running on 0/RP0", 0) == 0 ? std::move(h) : nullptr;
    }

    void start_driver(const std::string &node) {
        const size_t i = node == kCards[0] ? 0 : 1;
        if (drivers_.size() <= i) drivers_.resize(i + 1);
        drivers_[i] = std::make_unique<fabric_test::KolvaneCard>(KOLVANE_PATH, *root_, node);
    }
    void bring_up(const std::string &node, bool wait_idle = true) {
        ASSERT_EQ(card(node).bring_up(wait_idle), "") << node;
    }
    bool idle(const std::string &node) { return card(node).idle(); }
    fabric_test::KolvaneCard &card(const std::string &node) { return *drivers_[node == kCards[0] ? 0 : 1]; }
    std::string ctl(const std::string &node, const std::string &command) { return card(node).ctl(command); }
    std::string ask(const std::string &command, std::chrono::milliseconds limit = 20000ms) {
        client_->say(command);
        return client_->line(limit);
    }
    void advance(int ms) { ASSERT_TRUE(has(ctl_path(mgr_, "clock advance " + std::to_string(ms)), "clock frozen")); }
    std::string entry(const std::string &node, int unit, uint32_t fgid) { return card(node).entry(unit, fgid); }
    // Every unit of both cards holds want for fgid.
    bool everywhere(uint32_t fgid, const std::string &want) {
        return eventually([&] {
            for (const char *node : kCards)
                for (int u = 0; u < 3; u++)
                    if (entry(node, u, fgid) != want) return false;
            return true;
        });
    }
    static std::string words(const std::string &w0) { return w0 + " 0x0 0x0 0x0"; }
    fabric_test::CommandResult show(const std::string &what) {
        return fabric_test::run_command(std::string(VARDIS_CLI_PATH) + " show '" + what + "'");
    }

    std::unique_ptr<fabric_test::TempRoot> root_;
    std::unique_ptr<fabric_test::Directory> dir_;
    std::unique_ptr<fabric_test::ManagementAgent> agent_;
    std::unique_ptr<fabric_test::Child> rack_server_, manager_, client_;
    std::vector<std::unique_ptr<fabric_test::KolvaneCard>> drivers_;
    std::string mgr_;
    std::vector<uint32_t> fgids_;
};

const std::string kOper = "/controller/fabric/oper/fgid";

TEST_F(KolvaneFgid, AProgramReachesEveryUnitsTableAndTheQueriesReadItBack) {
    const uint32_t f = fgids_[0], g = fgids_[1];
    // A true acknowledgement: answered once both drivers have programmed it.
    EXPECT_EQ(ask(format("program %u 0:0x3 2", f)), "programmed tran_id=3 status=0 nacked=-");
    EXPECT_TRUE(everywhere(f, words("0x3")));
    // A basic one, with destinations above the rack bitmap's 48 bits in the extension word.
    EXPECT_NE(ask(format("program %u 0:0x5 1", g)).find("status=0"), std::string::npos);
    EXPECT_TRUE(everywhere(g, words("0x5")));
    EXPECT_TRUE(everywhere(fgids_[2], words("0x0")));
    for (const char *node : kCards) {
        EXPECT_TRUE(has(ctl(node, "fgid check"), " differ 0")) << ctl(node, "fgid check");
        EXPECT_TRUE(has(ctl(node, format("fgid show %u", f)), "image 0x3 0x0 unit 0 0x3 0x0 unit 1 0x3 0x0 unit 2"));
    }

    // The manager's management data reads each driver's three ASICs back.
    auto r = show(kOper + "/fgid{" + std::to_string(f) + "}");
    EXPECT_EQ(r.status, 0) << r.output;
    for (const char *asic : {"0/FC0/0", "0/FC0/1", "0/FC0/2", "0/FC1/0", "0/FC1/1", "0/FC1/2"})
        EXPECT_TRUE(has(r.output, std::string(asic) + ", Status: OK")) << asic << "\n" << r.output;
    // From the manager's first pool fgid: below it the drivers keep the static IRB fgids of their own.
    r = show(kOper + "/prog-error{16384 120831}");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(has(r.output, "   0/FC0/CPU0: \n   Total: 0\n\n   0/FC1/CPU0: \n   Total: 0")) << r.output;

    // One unit's entry corrupted through the control channel: the queries and the check see it.
    EXPECT_TRUE(has(ctl("0/FC1", format("sdk mct 1 %u corrupt 0x10", f)), ": 0x10 0x0"));
    r = show(kOper + "/prog-error{16384 120831}");
    EXPECT_TRUE(has(r.output, format("   0/FC1/CPU0: %6u \n   Total: 1", f))) << r.output;
    r = show(kOper + "/fgid{" + std::to_string(f) + "}");
    EXPECT_TRUE(has(r.output, "0/FC1/1, Status: ERR")) << r.output;
    EXPECT_TRUE(has(ctl("0/FC1", "fgid check"), format(" differ 1 fgids %u\n", f))) << ctl("0/FC1", "fgid check");

    // The manager's consistency checker asks both drivers and downloads the rack again: repaired.
    EXPECT_TRUE(
        has(ctl_path(mgr_, "consistency ask " + channel_of("0/FC0", "kolvane") + " " + channel_of("0/FC1", "kolvane")),
            "asks 2"));
    EXPECT_TRUE(has(ctl_path(mgr_, "consistency period 1"), "every 1 minutes"));
    // The checker only runs while every driver has reported the last revision.
    EXPECT_TRUE(eventually([&] { return has(ctl_path(mgr_, "state host"), "fgid drivers in sync 1"); }));
    advance(60000);
    // The checker asks each driver in turn on the manager's loop: slow on a loaded machine.
    EXPECT_TRUE(eventually([&] { return has(ctl_path(mgr_, "state host"), "last racks 0x1"); }, 60s));
    advance(10000);
    EXPECT_TRUE(everywhere(f, words("0x3")));
    EXPECT_TRUE(has(ctl("0/FC1", "fgid check"), "differ 0"));
}

// Stopped in order while both drivers and a client are connected, the
// manager's host leaves nothing behind (exit 0); the drivers lose it and go on.
TEST_F(KolvaneFgid, TheManagerStoppedWithItsDriversConnectedExitsCleanly) {
    for (const char *node : kCards) ASSERT_TRUE(has(ctl(node, "state fgid"), "connected 1 registered 1")) << node;
    manager_->kill(SIGTERM);
    EXPECT_EQ(manager_->wait(), 0);
    manager_.reset();
    for (const char *node : kCards) {
        EXPECT_TRUE(eventually([&] { return has(ctl(node, "state fgid"), "connected 0 registered 0"); }))
            << ctl(node, "state fgid");
        EXPECT_EQ(card(node).proc().wait(std::chrono::milliseconds(0)), -1) << node;
    }
}

TEST_F(KolvaneFgid, ARestartedDriverCatchesUpAndAResetUnitIsReprogrammed) {
    for (int i = 0; i < 2; i++)
        EXPECT_NE(ask(format("program %u 0:0x%x 1", fgids_[i], i + 1)).find("status=0"), std::string::npos);
    EXPECT_TRUE(everywhere(fgids_[1], words("0x2")));
    // Killed, and programmed while it is away.
    drivers_[1]->kill();
    for (int i = 2; i < 5; i++)
        EXPECT_NE(ask(format("program %u 0:0x%x 1", fgids_[i], i + 1)).find("status=0"), std::string::npos);
    // Back with nothing programmed: told to start over, then walked to the manager's revision.
    start_driver("0/FC1");
    ASSERT_NO_FATAL_FAILURE(bring_up("0/FC1", false));
    EXPECT_TRUE(eventually([&] { return has(ctl("0/FC1", "state fgid"), "registered 1"); }));
    advance(10000);
    EXPECT_TRUE(idle("0/FC1")) << ctl("0/FC1", "state fgid");
    for (int i = 0; i < 5; i++) EXPECT_TRUE(everywhere(fgids_[i], words(format("0x%x", i + 1)))) << i;
    EXPECT_TRUE(eventually([&] { return has(ctl_path(mgr_, "state host"), "fgid drivers in sync 1"); }));

    // A unit reset (the second power-on is a warm one): its table is written again when it is back.
    EXPECT_TRUE(has(ctl("0/FC0", format("sdk mct 2 %u corrupt 0x0", fgids_[0])), ": 0x0"));
    const std::string before = ctl("0/FC0", "sdk dma 2");
    ASSERT_TRUE(has(ctl("0/FC0", "asic pon 2"), "posted"));
    EXPECT_TRUE(eventually([&] { return has(ctl("0/FC0", "asic"), "unit 2 state NRML cause 4 pon-resets 2"); }))
        << ctl("0/FC0", "asic") << ctl("0/FC0", "state fgid");
    EXPECT_TRUE(everywhere(fgids_[0], words("0x1")));
    EXPECT_NE(ctl("0/FC0", "sdk dma 2"), before);
    EXPECT_TRUE(idle("0/FC0"));
}

TEST_F(KolvaneFgid, ADmaThatFailsOrNeverEndsIsRecovered) {
    const uint32_t f = fgids_[0], g = fgids_[1];
    // Unit 0 of 0/FC0 answers its next transfers with an error: the others are programmed.
    ASSERT_TRUE(has(ctl("0/FC0", "sdk dma 0 error on"), "error 1"));
    EXPECT_NE(ask(format("program %u 0:0x3 1", f)).find("status=0"), std::string::npos);
    EXPECT_TRUE(eventually([&] { return entry("0/FC0", 1, f) == words("0x3"); }));
    EXPECT_EQ(entry("0/FC0", 0, f), words("0x0"));
    EXPECT_TRUE(idle("0/FC0"));
    EXPECT_TRUE(has(ctl("0/FC0", "fgid check"), format(" differ 1 fgids %u\n", f))) << ctl("0/FC0", "fgid check");
    ASSERT_TRUE(has(ctl("0/FC0", "sdk dma 0 error off"), "error 0"));

    // A transfer that never ends: given up after its polls, flushed once, given up again and reported.
    ASSERT_TRUE(has(ctl("0/FC0", "sdk dma 1 never on"), "never 1"));
    EXPECT_NE(ask(format("program %u 0:0x7 1", g)).find("status=0"), std::string::npos);
    EXPECT_TRUE(eventually([&] { return has(ctl("0/FC0", "sdk dma 1"), "aborted 2"); })) << ctl("0/FC0", "sdk dma 1");
    EXPECT_TRUE(eventually([&] {
        for (const std::string &l : fabric_test::trace_lines(*root_, "kolvane", drivers_[0]->proc().pid(), "fgid-info"))
            if (l == "sfe_fgid_dma_recovery_func SFE FGID DMA WRITE NOT SUCCESSFUL due to dma timeout on 0/FC0/1 \n")
                return true;
        return false;
    }));
    EXPECT_TRUE(idle("0/FC0"));
    ASSERT_TRUE(has(ctl("0/FC0", "sdk dma 1 never off"), "never 0"));
    EXPECT_EQ(entry("0/FC0", 1, g), words("0x0"));

    // The next full flush (a unit coming up) brings every unit to the manager's revision.
    ASSERT_TRUE(has(ctl("0/FC0", "asic pon 2"), "posted"));
    EXPECT_TRUE(eventually([&] { return has(ctl("0/FC0", "asic"), "unit 2 state NRML cause 4 pon-resets 2"); }))
        << ctl("0/FC0", "asic") << ctl("0/FC0", "state fgid");
    EXPECT_TRUE(everywhere(f, words("0x3")));
    EXPECT_TRUE(everywhere(g, words("0x7")));
    EXPECT_TRUE(has(ctl("0/FC0", "fgid check"), "differ 0"));
}

}  // namespace
