// The router's process manager on a list of its own: a process that ends at
// once on every start is left down after the limit, listed so and logged
// with its last exit status, while the directory daemon beside it runs on;
// started by hand it gets its restarts afresh; SIGTERM ends both and it.
// At its start the processes of one stage start at once, the next stage only
// once each of them printed its first line; a list with bad stages is refused.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>

#include "fabric_test_ctl.h"
#include "fabric_test_poll.h"
#include "fabric_test_root.h"

namespace {

// The manager's listing is another process's answer: asked every 50 ms.
constexpr std::chrono::milliseconds kLimit(30000), kEvery(50);

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

class FabricPm : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string out = root_.path("/");
        root_.write("/pm.list", "proc dsd\nkind 0\nprogram " BRISEL_DSD_PATH "\nwant LISTEN \nout " + out +
                                    "dsd.out\nproc quitter\nkind 5\nprogram /bin/sh\narg -c\narg exit 3\nout " + out +
                                    "quitter.out\n");
        channel_ = root_.path("/run/fabric/run-pm.ctl");
        setenv("BRISEL_DS_ADDR", "/run/brisel_ds.addr", 1);  // its own port, not the default one
        pm_ = fork();
        if (pm_ == 0) {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            execl(FABRIC_PM_PATH, FABRIC_PM_PATH, "--list", root_.path("/pm.list").c_str(), "--tied", nullptr);
            _exit(127);
        }
        ASSERT_GT(pm_, 0);
        ASSERT_TRUE(fabric_test::eventually([&] { return has(list(), "dsd pid "); }, kLimit, kEvery))
            << "the process manager did not start";
    }
    void TearDown() override {
        if (pm_ > 0) {
            kill(pm_, SIGKILL);
            waitpid(pm_, nullptr, 0);
        }
    }
    std::string list() { return fabric_test::ctl_request(channel_, "list", 5000); }
    std::string line(const std::string &name) {
        std::istringstream in(list());
        for (std::string l; std::getline(in, l);)
            if (l.rfind(name + " pid ", 0) == 0) return l;
        return "";
    }

    fabric_test::TempRoot root_;
    std::string channel_;
    pid_t pm_ = 0;
};

TEST_F(FabricPm, AProcessThatEndsAtOnceIsLeftDownAfterFiveRestarts) {
    // 1 s between restarts: five restarts, then the sixth end leaves it down.
    ASSERT_TRUE(fabric_test::eventually([&] { return has(line("quitter"), "state left-down"); }, kLimit, kEvery))
        << list();
    EXPECT_TRUE(has(line("quitter"), "quitter pid 0 role - restarts 5 state left-down last exit 3")) << list();
    EXPECT_TRUE(has(line("dsd"), "restarts 0 state running")) << list();
    const std::string log = root_.read("/var/log/zeb_errmsg.log");
    EXPECT_TRUE(has(log, "fabric_pm: quitter left down: it ended 6 times within 60 s, last exit 3")) << log;
    // Left down stays down.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // longer than a restart's delay
    EXPECT_TRUE(has(line("quitter"), "restarts 5 state left-down")) << list();

    // Started by hand: its restarts counted afresh.
    EXPECT_TRUE(has(fabric_test::ctl_request(channel_, "start quitter"), "quitter pid "));
    EXPECT_TRUE(fabric_test::eventually([&] { return has(line("quitter"), " restarts 1 state "); }, kLimit, kEvery))
        << list();
    for (const char *bad : {"start nobody", "stop nobody", "stop dsd now", "start dsd"})
        EXPECT_TRUE(has(fabric_test::ctl_request(channel_, bad), "ERROR")) << bad;
}

TEST_F(FabricPm, StopKeepsAProcessDownAndSigtermEndsEverything) {
    const std::string l = line("dsd");
    const pid_t dsd = atoi(l.c_str() + l.find(" pid ") + 5);
    ASSERT_GT(dsd, 0);
    EXPECT_TRUE(has(fabric_test::ctl_request(channel_, "stop dsd"), "dsd stopping"));
    EXPECT_TRUE(fabric_test::eventually([&] { return has(line("dsd"), "dsd pid 0 role - restarts 0 state stopped"); },
                                        kLimit, kEvery))
        << list();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // longer than a restart's delay
    EXPECT_TRUE(has(line("dsd"), "state stopped")) << list();
    EXPECT_TRUE(has(fabric_test::ctl_request(channel_, "start dsd"), "dsd pid "));
    EXPECT_TRUE(fabric_test::eventually([&] { return has(line("dsd"), "restarts 0 state running"); }, kLimit, kEvery))
        << list();
    const std::string l2 = line("dsd");
    const pid_t dsd2 = atoi(l2.c_str() + l2.find(" pid ") + 5);

    ASSERT_EQ(kill(pm_, SIGTERM), 0);
    int st = 0;
    ASSERT_EQ(waitpid(pm_, &st, 0), pm_);
    pm_ = 0;
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
    EXPECT_NE(kill(dsd2, 0), 0) << "the directory daemon is left";
    EXPECT_NE(access(channel_.c_str(), F_OK), 0) << "its channel is left";
}

// The manager's first output line on list (which holds the path placeholder @ for the root), "" none in time.
std::string start_on(fabric_test::TempRoot &root, const std::string &list, pid_t *pm) {
    std::string text = list;
    for (size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, root.path(""));
    root.write("/stages.list", text);
    *pm = fork();
    if (*pm == 0) {
        const int out = open(root.path("/pm.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, 1);
        execl(FABRIC_PM_PATH, FABRIC_PM_PATH, "--list", root.path("/stages.list").c_str(), "--channel",
              root.path("/run/fabric/stages-pm.ctl").c_str(), "--tied", nullptr);
        _exit(127);
    }
    std::string first;
    fabric_test::eventually(
        [&] {
            const std::string all = root.read("/pm.out");
            if (all.find('\n') == std::string::npos) return false;
            first = all.substr(0, all.find('\n'));
            return true;
        },
        kLimit, kEvery);
    return first;
}

void end_pm(pid_t pm) {
    if (pm <= 0) return;
    kill(pm, SIGTERM);
    waitpid(pm, nullptr, 0);
}

// A process of stage 1 that starts only beside its peer (each waits for the
// other's start mark) and marks itself ready before its first line.
std::string twin(const char *me, const char *peer) {
    return std::string("proc ") + me + "\nstage 1\nprogram /bin/sh\narg -c\narg touch @/" + me +
           ".started; i=0; while [ ! -e @/" + peer +
           ".started ] && [ $i -lt 1000 ]; do sleep 0.02; i=$((i+1)); done; " + "touch @/" + me +
           ".ready; echo READY " + me + "; exec sleep 600\nwant READY " + me + "\nout @/" + me + ".out\n";
}

TEST(FabricPmStart, AStageStartsAtOnceAndTheNextAfterItsFirstLines) {
    fabric_test::TempRoot root;
    const std::string late =
        "proc late\nstage 2\nprogram /bin/sh\narg -c\narg [ -e @/a.ready ] && [ -e @/b.ready ] && echo AFTER || echo "
        "EARLY; exec sleep 600\nwant AFTER\nout @/late.out\n";
    pid_t pm = 0;
    const std::string first = start_on(root, twin("a", "b") + twin("b", "a") + late, &pm);
    end_pm(pm);
    EXPECT_EQ(first.rfind("fabric_pm: running pid ", 0), 0u) << first;
}

TEST(FabricPmStart, AListWithBadStagesIsRefused) {
    const struct {
        const char *stages[2];
        const char *why;
    } cases[] = {
        {{"2", "1"}, "second is in stage 1 after stage 2"},
        {{"one", "2"}, "first has a bad stage 'one'"},
        {{"-1", "2"}, "first has a bad stage '-1'"},
    };
    for (const auto &c : cases) {
        fabric_test::TempRoot root;
        std::string list;
        for (int i = 0; i < 2; i++)
            list += std::string("proc ") + (i == 0 ? "first" : "second") + "\nstage " + c.stages[i] +
                    "\nprogram /bin/true\nout @/p.out\n";
        pid_t pm = 0;
        const std::string first = start_on(root, list, &pm);
        end_pm(pm);
        EXPECT_TRUE(has(first, "fabric_pm: failed: ") && has(first, c.why)) << c.why << ": " << first;
    }
}

}  // namespace
