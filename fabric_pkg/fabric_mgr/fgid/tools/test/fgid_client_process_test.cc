// The fgid client program against the fgid manager under its host, and
// without one: its input, its answers and the reasons of its failures.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "fabric_regex.h"
#include "fabric_test_directory.h"
#include "fabric_test_port.h"
#include "fgid_process_fixture.h"

namespace {

using fabric_test::Child;
using fabric_test::CommandResult;
using fgid_test::ManagerProcess;

// The client program through the shell, never for longer than 20 seconds.
CommandResult client(const std::string &args) {
    return fabric_test::run_command("timeout 20 " + std::string(FGID_CLIENT_PATH) + " " + args);
}

std::string ask(Child &c, const std::string &command) {
    c.say(command);
    return c.line();
}

class FgidClient : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mgr_.up());
        ASSERT_EQ(ManagerProcess::client({"sdr add lr1 1"}).status, 0);
    }
    ManagerProcess mgr_;
};

// What the event loop cannot watch (a regular file, /dev/null) is read to
// its end; the run then ends as it does at the end of a pipe.
TEST_F(FgidClient, StandardInputFromAFileOrDevNullIsReadToItsEnd) {
    const std::string file = mgr_.root().path("/commands");
    mgr_.root().write("/commands", "# from a file\nstats sdr lr1\nstats pool 0");  // no newline at the end
    CommandResult r = client("< " + file);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "sdr id=1 used=0 hwm=0\npool id=0 name=SDR type=1 total=104448 used=0 hwm=0\n");
    r = client("< /dev/null");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "");
    r = client("--timeout 300 < /dev/null");
    EXPECT_EQ(r.status, 0) << r.output;
}

// A registration the manager refuses leaves the one it granted before.
TEST_F(FgidClient, ARefusedSecondRegistrationKeepsTheFirst) {
    const CommandResult r = client("'register bgp lr1 1' 'register ghost lr9 9' 'alloc 1' 'free all' unregister");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(std::regex_match(r.output, std::regex("registered lr_client_id=0x100 status=0\n"
                                                      "registered lr_client_id=0x905 status=5\n"
                                                      "allocated tran_id=3 status=0 fgids=([0-9]+)\n"
                                                      "freed tran_id=4 status=0 fgids=[0-9]+\n"
                                                      "unregistered lr_client_id=0x100 status=0\n")))
        << r.output;
}

// A client holds its slot of the logical router until it unregisters, also
// once its program has ended; with every slot held a registration is refused
// and says so.
TEST_F(FgidClient, ARegistrationRefusedForWantOfASlotSaysSo) {
    for (int i = 0; i < 5; i++) {
        const CommandResult r = client("'register app" + std::to_string(i) + " lr1 1'");
        ASSERT_EQ(r.output, "registered lr_client_id=0x10" + std::to_string(i) + " status=0\n");
    }
    const std::string why = "logical router lr1's client slots are full";
    CommandResult r = client("'register late lr1 1' 'alloc 1'");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, "registered lr_client_id=0x105 status=1 (refused: " + why +
                            ")\nerror alloc: not registered (the registration was refused: " + why + ")\n");
    r = client("'register app3 lr1 1' unregister");
    EXPECT_EQ(r.output, "registered lr_client_id=0x103 status=0\nunregistered lr_client_id=0x103 status=0\n");
    r = client("'register late lr1 1'");
    EXPECT_EQ(r.output, "registered lr_client_id=0x103 status=0\n");
}

// Numbers are decimal; a release names what the manager released; what the
// manager does not know is not found; a name it cuts short is noted.
TEST_F(FgidClient, AnswersSayWhatTheManagerDid) {
    auto a = ManagerProcess::interactive_client();
    auto b = ManagerProcess::interactive_client();
    ASSERT_EQ(ask(*a, "register bgp lr1 1"), "registered lr_client_id=0x100 status=0");
    ASSERT_EQ(ask(*b, "register mrib lr1 1"), "registered lr_client_id=0x101 status=0");
    const std::string granted = ask(*a, "alloc 010");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(granted, m, std::regex("allocated tran_id=2 status=0 fgids=(([0-9]+),[0-9,]+)")))
        << granted;
    EXPECT_EQ(std::count(granted.begin(), granted.end(), ','), 9) << "ten, not eight";
    const std::string first = m[2];

    // b asks for a's fgid and one nobody holds: the manager releases neither.
    EXPECT_EQ(ask(*b, "free " + first + ",16500"), "freed tran_id=2 status=0 fgids=- not_held=" + first + ",16500");
    EXPECT_EQ(ask(*a, "free " + first + "," + first), "freed tran_id=3 status=0 fgids=" + first);
    EXPECT_EQ(ask(*a, "free 120832"), "freed tran_id=4 status=7");  // the manager stopped: it says not what it did

    EXPECT_EQ(ask(*a, "stats pool 2"), "pool id=2 not found");
    EXPECT_EQ(ask(*a, "stats sdr lr2"), "sdr name=lr2 not found");
    EXPECT_EQ(ask(*a, "stats app 4 lr1"), "app id=4 sdr=lr1 not found");
    EXPECT_EQ(ask(*a, "stats app 0 lr1"), "app name=bgp id=0 pool=0 used=9 hwm=10");

    const std::string long_name(45, 'n');
    const CommandResult r = client("'register " + long_name + " lr1 1' 'stats app 2 lr1'");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "fgid_client: register: note: the manager keeps 40 characters of a client name: '" + long_name +
                            "' is cut to '" + long_name.substr(0, 40) +
                            "'\n"
                            "registered lr_client_id=0x102 status=0\n"
                            "app name=" +
                            long_name.substr(0, 40) + " id=2 pool=0 used=0 hwm=0\n");
}

// Without a connection the error says why: no directory daemon, the service
// not published, nothing listening where the client was sent.
TEST(FgidClientNoManager, TheErrorNamesWhyThereIsNoConnection) {
    fabric_test::TempRoot root;
    setenv("BRISEL_DS_ADDR", "/run/none.addr", 1);
    setenv("BRISEL_DS_RETRY_MS", "50", 1);
    const std::string head = "error connect: no connection to the fgid service in 300 ms: ";
    CommandResult r = client("--timeout 300 'stats system'");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, head + "no directory daemon at the address in " + root.path("/run/none.addr") +
                            " (BRISEL_DS_ADDR): no such file, or no address in it\n");

    {
        fabric_test::Directory dir(BRISEL_DSD_PATH);
        ASSERT_TRUE(dir.listening());
        r = client("--timeout 300 'stats system'");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.output,
                  head + "the fgid service is not published in the directory (is the fgid manager running?)\n");
        // What the daemon's address was, once it is gone.
        const std::string at = dir.address();
        dir.stop();
        // Nothing may listen there meanwhile (tests beside this one take ports too).
        fabric_test::PortHold hold(static_cast<uint32_t>(std::stoul(at.substr(at.rfind(':') + 1))));
        setenv("BRISEL_DS_ADDR", at.c_str(), 1);
        r = client("--timeout 300 'stats system'");
        EXPECT_EQ(r.output, head + "no directory daemon at " + at + " (BRISEL_DS_ADDR)\n");
        r = client("--timeout 300 --server " + at + " 'stats system'");
        EXPECT_EQ(r.output, head + "refused: nothing listens at " + at + "\n");
    }
    unsetenv("BRISEL_DS_ADDR");
    unsetenv("BRISEL_DS_RETRY_MS");
}

// The connection lost while no request is in flight is said to be so.
TEST(FgidClientLost, BetweenCommands) {
    ManagerProcess mgr;
    ASSERT_TRUE(mgr.up());
    auto a = ManagerProcess::interactive_client();
    ASSERT_EQ(ask(*a, "stats system").rfind("system total=", 0), 0u);
    ASSERT_EQ(kill(mgr.host_pid(), SIGKILL), 0);  // the manager's process dies
    EXPECT_EQ(a->line(), "error: connection to the fgid service lost (no request in flight)");
    EXPECT_EQ(a->wait(), 1);
}

// Without $FABRIC_ROOT the client keeps its traces in memory: it writes
// nothing in the system's run directory.
TEST(FgidClientTraces, WithoutARootNothingIsWritten) {
    fabric_test::TempRoot root;
    const std::vector<std::string> args = {"--timeout", "100", "--server", "127.0.0.1:1", "stats system"};
    {
        Child rooted(FGID_CLIENT_PATH, args);
        const pid_t pid = rooted.pid();
        EXPECT_EQ(rooted.wait(), 1);
        struct stat st;
        EXPECT_EQ(stat(root.path("/var/run/ktrail/fgid_client[" + std::to_string(pid) + "]").c_str(), &st), 0);
    }
    const std::string saved = getenv("FABRIC_ROOT");
    unsetenv("FABRIC_ROOT");
    Child bare(FGID_CLIENT_PATH, args);
    const pid_t pid = bare.pid();
    EXPECT_EQ(bare.wait(), 1);
    setenv("FABRIC_ROOT", saved.c_str(), 1);
    struct stat st;
    EXPECT_NE(stat(("/var/run/ktrail/fgid_client[" + std::to_string(pid) + "]").c_str(), &st), 0);
}

}  // namespace
