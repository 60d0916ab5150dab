/*
 * Starts the built host as a child process on a temporary root and checks it from outside. The
 * test service it loads writes its calls to a log file, a control command queries and steers the
 * running host, and its exit status and output are compared last. Settings reach the child through
 * the environment, so they must be in place before it is spawned. Tests wait for a known log line
 * before they send commands, because the child starts up on its own time.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fabric_test_process.h"
#include "fabric_test_root.h"
#include "fabric_test_text.h"

extern char **environ;

namespace {

using fabric_test::read_file;

// Holds one root and at most one live child per test. A positive pid_ means a child that has not
// been reaped yet.
class Host : public ::testing::Test {
protected:
    // Sets the test process's own environment, which spawn hands on through environ. The two
    // unsets keep values from the caller's shell from reaching the host.
    void SetUp() override {
        root_.write("/etc/fabric/router.conf", read_file(SIMROUTER_SAMPLE));
        log_ = root_.path("/service.log");
        out_ = root_.path("/host.out");
        setenv("HOST_TEST_LOG", log_.c_str(), 1);
        unsetenv("HOST_TEST_MAIN_RC");
        unsetenv("FABRIC_NODE");
    }
    // Ends a host that a failed or timed-out test left running. The check on pid_ matters: kill
    // with -1 would signal every process the user may signal, and wait_exit sets -1 once the child
    // is reaped.
    void TearDown() override {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        unsetenv("HOST_TEST_LOG");
    }

    // Runs the host with args and both output streams appended to out_, without waiting for it to
    // be ready. Follow it with log_until before using ctl.
    void spawn(const std::vector<std::string> &args) {
        std::vector<std::string> all = {FABRIC_HOST_PATH};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char *> argv;
        // The pointers lead into the strings of all, so all must be complete first; growing it
        // later could move the strings and leave argv dangling.
        for (std::string &a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, out_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        // Comes after the open of descriptor 1, so that standard error becomes a copy of the file
        // and not of the inherited output.
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
        // A failed ASSERT returns from spawn only; the calling test goes on.
        ASSERT_EQ(posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ), 0);
        // Kept apart from pid_, which wait_exit clears, because the trace folder is named after
        // the process and is looked up after the host has ended.
        host_pid_ = pid_;
        posix_spawn_file_actions_destroy(&fa);
    }

    // Exit status of the host, -1 when it did not exit by itself in time.
    int wait_exit() {
        // 30000 rounds of at least 1 ms give the host 30 seconds or more.
        for (int i = 0; i < 30000; i++) {
            int st;
            // WNOHANG makes waitpid return 0 while the host still runs, so the loop keeps its own
            // time limit.
            pid_t r = waitpid(pid_, &st, WNOHANG);
            if (r == pid_) {
                pid_ = -1;
                // Death by a signal also gives -1. Unlike a timeout it leaves pid_ cleared, so
                // TearDown has nothing more to kill.
                return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return -1;
    }

    // The service's log once it holds line (all of it), or what it holds after a while.
    std::vector<std::string> log_until(const std::string &line) {
        std::vector<std::string> lines;
        for (int i = 0; i < 30000; i++) {
            // The whole file is read again each round, so the lines of the round before must go or
            // they would appear twice.
            lines.clear();
            std::istringstream in(read_file(log_));
            for (std::string l; std::getline(in, l);) lines.push_back(l);
            // Compares whole lines, so a half-written last line does not match. A line that is
            // already there returns at once, which means waiting for a second copy of the same
            // line does not work.
            for (const std::string &l : lines)
                if (l == line) return lines;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // On a timeout the caller gets what was logged, so its comparison shows how far the
        // service came.
        return lines;
    }

    // Reads socket_ at the time of the call; a test for another node or service must change
    // socket_ first.
    fabric_test::CommandResult ctl(const std::string &command) {
        return fabric_test::run_command(std::string(FABRIC_CTL_PATH) + " " + socket_ + " " + command);
    }

    // Must stay declared before socket_, whose initializer calls root_.path.
    fabric_test::TempRoot root_;
    std::string log_, out_;
    // The name is the node with its slash turned into an underscore, then the service: 0/RP1 and
    // fgid give 0_RP1-fgid.ctl.
    std::string socket_ = root_.path("/run/fabric/0_RP1-fgid.ctl");
    pid_t pid_ = -1;
    pid_t host_pid_ = -1;  // of the last host spawned, also once it ended
};

// The list of expected lines grows with each step and is compared with the whole log, so an extra,
// missing or reordered call fails the test, not just a wrong one.
TEST_F(Host, RunsTheServiceInOrderAndStopsOnSigterm) {
    spawn({"--service", "fgid", "--lib", HOST_TEST_SERVICE_PATH, "--dep", HOST_TEST_DEP_PATH, "--node", "0/RP1"});
    // The role comes from the description; the node id from the node manager, on the loop.
    std::vector<std::string> expected = {
        "init loop 1 ready 1 checker 1",
        "checker 0",
        "main 1 fgid dep 42",
        "nm_init",
        "role 2",
        "globals",
        "nodeid 0/RP1/CPU0",
    };
    EXPECT_EQ(log_until("nodeid 0/RP1/CPU0"), expected);

    auto r = ctl("state host");
    EXPECT_EQ(r.status, 0) << r.output;
    for (const char *want :
         {"service fgid, library " HOST_TEST_SERVICE_PATH ", node 0/RP1, role standby",
          "dependency " HOST_TEST_DEP_PATH, "called fgid_common_init_ptr", "called fgid_common_main -> 0",
          "called fgid_nm_init -> 0", "called fgid_mgr_ha_set_my_role(2)", "called fgid_get_lib_globals_func -> 0",
          "hooks: standby ready 0, consistency checker 1"})
        EXPECT_NE(r.output.find(want), std::string::npos) << want << " in\n" << r.output;

    // A change to active is carried out: the service is told at once.
    auto takeover = ctl("role active");
    EXPECT_EQ(takeover.status, 0) << takeover.output;
    EXPECT_EQ(takeover.output, "role active\n");
    // The log carries the role as a number: 1 is active, 2 is standby.
    expected.push_back("role 1");
    EXPECT_EQ(log_until("role 1"), expected);
    EXPECT_EQ(ctl("role none").output, "error: usage: role active|standby|1|2\n");
    EXPECT_NE(ctl("state host").output.find("role active"), std::string::npos);
    // The stand-ins' commands are served on the host's channel too.
    EXPECT_EQ(ctl("nm send nodeid 0/RP0").output, "1 handle\n");
    // The service's node id callback stays registered after start-up, so the sent value adds a
    // second nodeid line.
    expected.push_back("nodeid 0/RP0/CPU0");
    EXPECT_EQ(log_until("nodeid 0/RP0/CPU0"), expected);

    // Asserted, since without the signal wait_exit would run to its full time limit.
    ASSERT_EQ(kill(pid_, SIGTERM), 0);
    EXPECT_EQ(wait_exit(), 0);
    expected.push_back("loop destroyed");
    EXPECT_EQ(log_until("loop destroyed"), expected);
    struct stat st;
    EXPECT_NE(stat(socket_.c_str(), &st), 0);  // the channel went with the loop
    EXPECT_NE(read_file(out_).find("fabric_host: fgid running on 0/RP1, role standby, control channel " + socket_),
              std::string::npos)
        << read_file(out_);
}

// The answer to "role standby" on an active service.
std::string no_demotion(const std::string &service) {
    // The full answer with its newline, shared by the fgid and the aggregator tests because only
    // the service name differs.
    return "error: role change to standby is not carried out: the " + service +
           " service is active and has no way back to standby (stop it and start it again with --role standby)\n";
}

TEST_F(Host, StopCommandAndGivenRole) {
    // Uses the --service=fgid spelling as well, and asks for active on a node that comes up
    // standby when no role is given.
    spawn({"--service=fgid", "--lib", HOST_TEST_SERVICE_PATH, "--dep", HOST_TEST_DEP_PATH, "--node", "0/RP1", "--role",
           "active", "--name", "fgid"});
    log_until("nodeid 0/RP1/CPU0");
    EXPECT_EQ(ctl("role active").output, "role active\n");  // as it is
    // An active manager is not made standby: the library is not asked.
    const fabric_test::CommandResult demoted = ctl("role standby");
    EXPECT_EQ(demoted.output, no_demotion("fgid"));
    EXPECT_EQ(demoted.status, 1);
    EXPECT_NE(ctl("state host").output.find("role active"), std::string::npos);
    EXPECT_EQ(ctl("stop").output, "stopping\n");
    EXPECT_EQ(wait_exit(), 0);
    std::vector<std::string> lines = log_until("loop destroyed");
    // One "role 1" comes from the start and one from the "role active" command: the fgid service
    // is told again even when the role stays the same. No "role 2" shows that the refused demotion
    // never reached the library.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "role 1"), 2);
    EXPECT_EQ(std::find(lines.begin(), lines.end(), "role 2"), lines.end());

    // The host's traces and those the service opened after naming the
    // process again share the host's one folder.
    const std::string folder = "fabric_host[" + std::to_string(host_pid_) + "]";
    std::vector<std::string> folders;
    for (const auto &e : std::filesystem::directory_iterator(root_.path("/var/run/ktrail")))
        folders.push_back(e.path().filename().string());
    // Comparing the full list also catches a second folder, which a lookup of the expected one
    // would miss.
    EXPECT_EQ(folders, std::vector<std::string>{folder});
    for (const char *buffer : {"fabric_host", "service-info"}) {
        struct stat st;
        EXPECT_EQ(stat(root_.path("/var/run/ktrail/" + folder + "/" + buffer).c_str(), &st), 0) << buffer;
    }
}

TEST_F(Host, ClockAndConsistencyCommands) {
    spawn({"--service", "fgid", "--lib", HOST_TEST_SERVICE_PATH, "--dep", HOST_TEST_DEP_PATH, "--node", "0/RP1"});
    log_until("nodeid 0/RP1/CPU0");
    // Reads the number after " at "; the 4 skips those four characters, and stod stops at the
    // first character that is not part of a number.
    auto seconds = [](const std::string &out) { return std::stod(out.substr(out.find(" at ") + 4)); };
    const std::string frozen = ctl("clock freeze").output;
    // rfind with position 0 tests for a prefix. It is asserted because seconds needs an answer of
    // this form.
    ASSERT_EQ(frozen.rfind("clock frozen at ", 0), 0u) << frozen;
    const std::string later = ctl("clock advance 1500").output;
    // With the clock frozen, 1500 ms must show as 1.5 s however long the commands take; the
    // tolerance covers rounding in the printed number.
    EXPECT_NEAR(seconds(later) - seconds(frozen), 1.5, 1e-6) << later;
    // Numbers out of range are refused before any cast, and the clock stays where it was.
    for (const char *bad : {"-1", "99999999999999999999", "9223372036855", "+5", "0x10"})
        EXPECT_EQ(ctl(std::string("clock advance ") + bad).output.rfind("error: bad milliseconds", 0), 0u) << bad;
    EXPECT_NEAR(seconds(ctl("clock show").output) - seconds(frozen), 1.5, 1e-6);
    EXPECT_EQ(ctl("clock release").output.rfind("clock running at ", 0), 0u);
    // 4294967296 is one more than 32 bits hold, and 18446744073709551617 is 2^64 + 1, which would
    // pass as 1 if the parser let it wrap. 4294967295 below is in range and gets a different
    // error.
    for (const char *bad : {"4294967296", "-1", "18446744073709551617"})
        EXPECT_EQ(ctl(std::string("consistency period ") + bad).output.rfind("error: bad minutes", 0), 0u) << bad;
    // A library without the fgid manager's check: nothing to configure.
    EXPECT_EQ(ctl("consistency period 4294967295").output, "error: the service library has no consistency check\n");
    EXPECT_EQ(ctl("consistency period 1").output, "error: the service library has no consistency check\n");
    EXPECT_EQ(ctl("consistency ask /nowhere.ctl").output, "the checker asks 1 drivers\n");
    EXPECT_NE(ctl("state host").output.find("consistency checker asks 1 drivers, last racks 0x0"), std::string::npos);
    EXPECT_EQ(ctl("consistency").status, 1);
}

// The aggregator's kind: the hooks it is handed (the library's own routines
// where it has them), the role written into its router record, and the
// activation the host runs for a role set once the node's values are in.
TEST_F(Host, HostsTheAggregator) {
    // Set before the first ctl call, since the default names the fgid service on 0/RP1.
    socket_ = root_.path("/run/fabric/0_RP0-fsdbagg.ctl");
    spawn({"--service", "fsdbagg", "--lib", HOST_TEST_SERVICE_PATH, "--dep", HOST_TEST_DEP_PATH, "--node", "0/RP0",
           "--role", "none"});
    // The hook digits follow the parameter order of the service's init entry. In 100010 the ones
    // are the plane state and abandon hooks, the two that the library exports routines for.
    std::vector<std::string> expected = {"fsdbagg init loop 1 hooks 11 100010 111",
                                         "fsdbagg tuples 0 0 4 0 -1 no such key", "fsdbagg main", "fsdbagg nm"};
    EXPECT_EQ(log_until("fsdbagg nm"), expected);
    EXPECT_EQ(ctl("role standby").output, "role standby\n");
    EXPECT_EQ(ctl("role standby").output, "role standby\n");  // no change, no activation
    EXPECT_EQ(ctl("role active").output, "role active\n");
    // The old role 3 is what the service's init put in the record. Three role commands give two
    // activations, as the repeated standby adds none.
    expected.push_back("activate role 2 old 3 active 0 established 1 pm 1");
    expected.push_back("activate role 1 old 2 active 1 established 1 pm 1");
    EXPECT_EQ(log_until("activate role 1 old 2 active 1 established 1 pm 1"), expected);
    // Nor is an active aggregator made standby.
    const fabric_test::CommandResult demoted = ctl("role standby");
    EXPECT_EQ(demoted.output, no_demotion("fsdbagg"));
    EXPECT_EQ(demoted.status, 1);
    auto r = ctl("state host");
    for (const char *want :
         {"service fsdbagg, library " HOST_TEST_SERVICE_PATH ", node 0/RP0, role active",
          "called fsdbagg_get_lib_globals_func -> 0", "called ha_role(2)", "called fsdbagg_service_activate -> 0"})
        EXPECT_NE(r.output.find(want), std::string::npos) << want << " in\n" << r.output;
    ASSERT_EQ(kill(pid_, SIGTERM), 0);
    EXPECT_EQ(wait_exit(), 0);
}

// These hosts end by themselves, so run_command is used instead of spawn and pid_ stays -1.
TEST_F(Host, BadStartsExitWithTheirReason) {
    const std::string svc = HOST_TEST_SERVICE_PATH, dep = HOST_TEST_DEP_PATH;
    // A null main_rc leaves HOST_TEST_MAIN_RC unset. The statuses are 2 for bad arguments or
    // router description, 3 for a library that does not load or lacks an entry, and 4 for a failed
    // main entry.
    struct Case {
        std::vector<std::string> args;
        const char *main_rc;
        int status;
        std::string message;
    } cases[] = {
        {{"--lib", svc, "--node", "0/RP0"}, nullptr, 2, "--service is needed"},
        {{"--service", "nope", "--lib", svc, "--node", "0/RP0"}, nullptr, 2, "unknown service 'nope'"},
        {{"--service", "fsdb", "--lib", dep, "--node", "0/RP0"}, nullptr, 3, "has no entry fsdb_common_init_ptr"},
        {{"--service", "fgid", "--node", "0/RP0"}, nullptr, 2, "--lib is needed"},
        {{"--service", "fgid", "--lib", svc}, nullptr, 2, "--node is needed"},
        {{"--service", "fgid", "--lib", svc, "--node", "0/RP0", "--role", "boss"}, nullptr, 2, "bad role 'boss'"},
        {{"--service", "fgid", "--lib", svc, "--node", "0/RP0", "--colour"}, nullptr, 2, "bad option '--colour'"},
        {{"--service", "fgid", "--lib", svc, "--node", "0/RP0", "extra"}, nullptr, 2, "unexpected argument 'extra'"},
        {{"--service", "fgid", "--lib", svc, "--node", "0/FC9"}, nullptr, 2, "node 0/FC9 is not in"},
        {{"--service", "fgid", "--lib", svc, "--node", "0/RP0", "--router", "/nonexistent"},
         nullptr,
         2,
         "/nonexistent: No such file"},
        {{"--service", "fgid", "--lib", svc, "--dep", "/nonexistent.so", "--node", "0/RP0"},
         nullptr,
         3,
         "cannot load /nonexistent.so"},
        // Without its dependency the service's names do not bind.
        {{"--service", "fgid", "--lib", svc, "--node", "0/RP0"}, nullptr, 3, "undefined symbol: host_test_dep_value"},
        // ... and the host names the libraries of the service's kind that were not given.
        {{"--service", "fgid", "--lib", svc, "--node", "0/RP0"},
         nullptr,
         3,
         "the fgid service binds by name to libnarvel.so libwendrick.so libbrascot.so libhovsted.so libplinder.so; "
         "not given with --dep: libnarvel.so, libwendrick.so, libbrascot.so, libhovsted.so, libplinder.so"},
        {{"--service", "fgid", "--lib", dep, "--node", "0/RP0"}, nullptr, 3, "has no entry fgid_common_init_ptr"},
        {{"--service", "fgid", "--lib", svc, "--dep", dep, "--node", "0/RP0"}, "3", 4, "fgid_common_main returned 3"},
    };
    for (const Case &c : cases) {
        std::string line;
        for (const std::string &a : c.args) line += " '" + a + "'";
        if (c.main_rc != nullptr) setenv("HOST_TEST_MAIN_RC", c.main_rc, 1);
        auto r = fabric_test::run_command(std::string(FABRIC_HOST_PATH) + line);
        // Cleared after each run so that one case's return code does not leak into the next.
        unsetenv("HOST_TEST_MAIN_RC");
        EXPECT_EQ(r.status, c.status) << line << "\n" << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << line << "\n" << r.output;
    }
    // The failed main entry stopped the start-up before the node manager.
    std::string log = read_file(log_);
    // The log is shared by all cases, and the last one is the case whose main entry runs; the
    // missing nm_init therefore holds for every case.
    EXPECT_NE(log.find("main 1 fgid dep 42"), std::string::npos);
    EXPECT_EQ(log.find("nm_init"), std::string::npos);
    struct stat st;
    EXPECT_NE(stat(root_.path("/run/fabric/0_RP0-fgid.ctl").c_str(), &st), 0);
}

}  // namespace
