// The programs as an operator meets them at a shell: one convention for help
// and usage errors, and a run command that stops what it started however it
// ends.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "fabric_test_root.h"
#include "fabric_test_text.h"

namespace {

struct Split {
    int status = -1;
    std::string out, err;
};

// Runs command through the shell, standard output and error apart.
Split run_split(const fabric_test::TempRoot &root, const std::string &command) {
    const std::string err = root.path("/stderr");
    Split r;
    FILE *p = popen((command + " 2>" + err).c_str(), "r");
    if (p == nullptr) {
        return r;
    }
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) {
        r.out.append(buf, n);
    }
    const int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.err = fabric_test::read_file(err);
    return r;
}

const std::string kRun = std::string(FABRIC_SOURCE_DIR) + "/scripts/run";

// --help prints the usage on standard output and exits 0; a usage error
// goes to standard error with exit status 2.
TEST(Programs, HelpAndUsageErrors) {
    fabric_test::TempRoot root;
    const std::string host = FABRIC_HOST_PATH, ctl = FABRIC_CTL_PATH, client = FGID_CLIENT_PATH, dsd = BRISEL_DSD_PATH,
                      show = KTRAIL_SHOW_PATH, kolvane = KOLVANE_PATH, hw = FABRIC_HW_PATH, vcli = VARDIS_CLI_PATH,
                      vardisd = VARDISD_PATH, wcli = WARDO_CLI_PATH, run = FABRIC_RUN_PATH;
    const struct {
        std::string command;
        int status;
        std::string text;  // on standard output for status 0, else on standard error
    } rows[] = {
        {host + " --help", 0, "usage: fabric_host --service fgid|fsdbagg|fsdb --lib <lib.so>"},
        {host + " --colour", 2, "fabric_host: bad option '--colour'"},
        {host + " --service fgid", 2, "fabric_host: --lib is needed"},
        {ctl + " --help", 0, "usage: fabric_ctl <socket path or name> <command>"},
        {ctl + " 0_RP0-fgid", 2, "usage: fabric_ctl"},
        {ctl + " --bogus state", 2, "usage: fabric_ctl"},
        {client + " --help", 0, "  alloc <count 1..1024> [<transaction id>]\n"},
        {client + " --timeout 5abc", 2, "fgid_client: bad --timeout '5abc': milliseconds, 1..86400000"},
        {client + " --timeout -1", 2, "fgid_client: bad --timeout '-1'"},
        {client + " --timeout 0", 2, "fgid_client: bad --timeout '0'"},
        {client + " --timeout", 2, "fgid_client: --timeout needs a value"},
        {client + " --server 127.0.0.1:70000", 2, "fgid_client: bad --server '127.0.0.1:70000'"},
        {client + " --colour", 2, "fgid_client: unknown option --colour"},
        {client + " 'alloc 08x'", 2, "fgid_client: bad command 'alloc 08x': bad count '08x' (1..1024)"},
        {dsd + " --help", 0, "usage: brisel_dsd [-l A.B.C.D:PORT]"},
        {dsd + " -l 127.0.0.1:99999", 2,
         "brisel_dsd: bad address '127.0.0.1:99999' for -l: want A.B.C.D:PORT, an IPv4 address and a port 0..65535"},
        {dsd + " -l", 2, "brisel_dsd: -l needs an address"},
        {dsd + " --colour", 2, "brisel_dsd: unknown argument '--colour'"},
        {show + " --help", 0, "usage: ktrail_show [-r] [<process> [<buffer>]]"},
        {show + " --colour", 2, "ktrail_show: unknown option --colour"},
        {show + " -f", 2, "ktrail_show: -f needs a value"},
        {show + " --prune extra", 2, "ktrail_show: --prune takes nothing else"},
        // The driver's own options are -w and -n; other characters are ignored, so it has no usage errors.
        {kolvane + " --help", 0, "usage: kolvane [-w] [-n]"},
        {kRun + " --help", 0,
         "usage: scripts/run [--router FILE] [--keep] [--no-scenario] [--timeout SECONDS] [--help]"},
        {kRun + " --colour", 2, "scripts/run: unknown argument '--colour'"},
        {kRun + " --router", 2, "scripts/run: --router needs a value"},
        {run + " --help", 0, "usage: fabric_run [--router FILE] [--keep]"},
        {run + " --colour", 2, "fabric_run: unknown argument '--colour'"},
        {run + " --timeout 0", 2, "fabric_run: bad --timeout '0'"},
        {run + " extra", 2, "fabric_run: unknown argument 'extra'"},
        {hw + " --help", 0, "usage: fabric_hw create [<router file>] | fabric_hw show"},
        {hw + " frobnicate", 2, "usage: fabric_hw"},
        {vcli + " --help", 0, "usage: vardis_cli [--json] <command>"},
        {vcli + " --bogus", 2, "vardis_cli: unknown option --bogus"},
        {vardisd + " --help", 0, "usage: vardisd"},
        {vardisd + " --bogus", 2, "usage: vardisd"},
        {wcli + " --help", 0, "usage: wardo_cli processes"},
        {wcli + " --bogus", 2, "wardo_cli: bad option --bogus"},
    };
    for (const auto &row : rows) {
        const Split r = run_split(root, row.command);
        EXPECT_EQ(r.status, row.status) << row.command << "\n" << r.out << r.err;
        const std::string &where = row.status == 0 ? r.out : r.err;
        EXPECT_NE(where.find(row.text), std::string::npos) << row.command << "\n" << r.out << r.err;
        EXPECT_EQ(row.status == 0 ? r.err : r.out, "") << row.command;
    }
}

// The run command on the test build, in a process group of its own as a
// shell runs it in the foreground; its output lines are read as they come.
class RunCommand : public testing::Test {
protected:
    void start(const std::vector<std::string> &env = {}) {
        int out[2];
        ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
        pid_ = fork();
        ASSERT_GE(pid_, 0);
        if (pid_ == 0) {
            setpgid(0, 0);
            dup2(out[1], 1);
            dup2(out[1], 2);
            setenv("FABRIC_RUN_BUILD_DIR", FABRIC_BINARY_DIR, 1);
            setenv("FABRIC_RUN_NO_BUILD", "1", 1);
            setenv("TMPDIR", tmp_.c_str(), 1);
            for (const std::string &e : env) {
                putenv(strdup(e.c_str()));
            }
            execl(kRun.c_str(), kRun.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        setpgid(pid_, pid_);  // either side may get there first
        close(out[1]);
        from_ = fdopen(out[0], "r");
    }

    // Reads lines until one starts with prefix; false at the end of the output.
    bool until(const std::string &prefix) {
        char line[4096];
        while (fgets(line, sizeof line, from_) != nullptr) {
            output_ += line;
            if (std::string(line).rfind(prefix, 0) == 0) {
                return true;
            }
        }
        return false;
    }

    // The rest of its output and its exit status.
    int finish() {
        char buf[4096];
        for (size_t n; (n = fread(buf, 1, sizeof buf, from_)) > 0;) {
            output_.append(buf, n);
        }
        fclose(from_);
        from_ = nullptr;
        int st = 0;
        EXPECT_EQ(waitpid(pid_, &st, 0), pid_);
        const int status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        // No process of the group is left behind. One that an interrupt
        // orphaned (a short sleep of the script's) may take a moment to be
        // reaped by the system; a process still running would stay.
        bool gone = false;
        for (int i = 0; i < 500 && !gone; i++) {
            gone = kill(-pid_, 0) == -1 && errno == ESRCH && !run_process_left();
            if (!gone) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        EXPECT_TRUE(gone) << "a process of the run is left";
        pid_ = -1;
        return status;
    }

    // A process of this run, in the run's own process group under the
    // script: each has the run's root, under our temporary folder, in its
    // environment.
    bool run_process_left() const {
        const std::string mark = "FABRIC_ROOT=" + tmp_ + "/";
        DIR *d = opendir("/proc");
        if (d == nullptr) {
            return false;
        }
        bool found = false;
        while (dirent *e = readdir(d)) {
            if (found || e->d_name[0] < '0' || e->d_name[0] > '9') {
                continue;
            }
            std::ifstream in(std::string("/proc/") + e->d_name + "/environ", std::ios::binary);
            std::string env((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            found = env.find('\0' + mark) != std::string::npos || env.rfind(mark, 0) == 0;
        }
        closedir(d);
        return found;
    }

    // What the run left in its temporary folder.
    std::vector<std::string> left() const {
        std::vector<std::string> names;
        if (DIR *d = opendir(tmp_.c_str())) {
            while (dirent *e = readdir(d)) {
                if (e->d_name[0] != '.') {
                    names.push_back(e->d_name);
                }
            }
            closedir(d);
        }
        return names;
    }

    void TearDown() override {
        if (pid_ > 0) {
            kill(-pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (from_ != nullptr) {
            fclose(from_);
        }
    }

    fabric_test::TempRoot root_;
    std::string tmp_ = root_.path("/tmp");
    pid_t pid_ = -1;
    FILE *from_ = nullptr;
    std::string output_;

    void SetUp() override { ASSERT_EQ(mkdir(tmp_.c_str(), 0700), 0); }
};

TEST_F(RunCommand, RunsTheScenarioAndRemovesItsRoot) {
    start();
    EXPECT_EQ(finish(), 0) << output_;
    EXPECT_NE(output_.find("the scenario ran"), std::string::npos) << output_;
    EXPECT_EQ(left(), std::vector<std::string>{}) << output_;
}

// Ctrl-C reaches the whole group at whatever moment; the run says so, stops
// every process it started, removes its root and exits 130.
TEST_F(RunCommand, InterruptedAtAnyMomentStopsEverythingAndCleansUp) {
    for (const char *moment : {"running what", "starting the fabric management", "  brisel_dsd", "  kolvane-0_FC1",
                               "waiting for ", "the scenario:"}) {
        SCOPED_TRACE(moment);
        output_.clear();
        start();
        ASSERT_TRUE(until(moment)) << output_;
        ASSERT_EQ(kill(-pid_, SIGINT), 0);
        EXPECT_EQ(finish(), 130) << output_;
        EXPECT_NE(output_.find("interrupted\n"), std::string::npos) << output_;
        EXPECT_EQ(left(), std::vector<std::string>{}) << output_;
    }
}

TEST_F(RunCommand, TerminatedLikeInterrupted) {
    start();
    ASSERT_TRUE(until("waiting for ")) << output_;
    ASSERT_EQ(kill(pid_, SIGTERM), 0);  // the script alone, as a supervisor would
    EXPECT_EQ(finish(), 130) << output_;
    EXPECT_EQ(left(), std::vector<std::string>{}) << output_;
}

// A build directory the user cannot write fails the run with the reason,
// before anything runs.
TEST(RunCommandBuild, UnwritableBuildDirectoryFailsWithTheReason) {
    fabric_test::TempRoot root;
    const std::string mine = root.path("/build");
    ASSERT_EQ(mkdir(mine.c_str(), 0755), 0);
    std::vector<std::pair<std::string, std::string>> cases = {
        {"FABRIC_RUN_BUILD_DIR=/proc/fabric-build " + kRun, "/proc/fabric-build"}};
    if (geteuid() == 0) {
        // root writes everywhere: the run as a user who cannot write it.
        ASSERT_EQ(chmod(root.dir().c_str(), 0755), 0);
        cases.push_back(
            {"setpriv --reuid=65534 --regid=65534 --clear-groups env FABRIC_RUN_BUILD_DIR=" + mine + " " + kRun, mine});
    } else {
        ASSERT_EQ(chmod(mine.c_str(), 0555), 0);
        cases.push_back({"FABRIC_RUN_BUILD_DIR=" + mine + " " + kRun, mine});
    }
    for (const auto &[command, dir] : cases) {
        const Split r = run_split(root, "cd / && " + command);
        EXPECT_EQ(r.status, 1) << command << "\n" << r.out << r.err;
        EXPECT_NE(r.err.find("run failed: cannot write the build directory " + dir + " as "), std::string::npos)
            << command << "\n"
            << r.err;
        EXPECT_NE(r.err.find("; set FABRIC_RUN_BUILD_DIR to a directory you can write"), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("building"), std::string::npos) << r.out;
    }
}

}  // namespace
