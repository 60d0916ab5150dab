// kolvane as a process on a fabric card of the simulated router: it reaches
// its main loop, joins the process and node managers, runs its second
// phase, takes its options and ends with the status each failure gives.
// The record is read (and the -w bit cleared) in the process's memory, as
// a debugger would.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stddef.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fabric_test_agent.h"
#include "fabric_test_card.h"
#include "fabric_test_child.h"
#include "fabric_test_process.h"
#include "fabric_test_root.h"
#include "fabric_test_text.h"
#include "fabric_test_trace.h"
#include "kolvane_info.h"

namespace {

using fabric_test::format;

std::vector<std::string> split_lines(const std::string &text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        if (nl == std::string::npos) nl = text.size();
        out.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return out;
}

// The sample router, with the card of 0/FC1 made a standby node.
std::string router(bool fc1_standby = false) {
    std::string text = fabric_test::read_file(SIMROUTER_SAMPLE);
    if (fc1_standby) {
        const std::string card = "card 0/FC1 slot=22 ip=127.0.0.6 pd=27037";
        size_t at = text.find(card);
        if (at != std::string::npos) text.insert(at + card.size(), " role=standby");
    }
    return text;
}

// The record of a running kolvane, read and written through /proc/<pid>/mem.
class Record {
public:
    explicit Record(pid_t pid) : pid_(pid) {}

    // False until the program is mapped and its record pointer readable.
    bool attach() {
        if (base_ != 0) return true;
        const std::string maps = fabric_test::read_file(format("/proc/%d/maps", pid_));
        char exe[4096] = "";
        ssize_t n = readlink(format("/proc/%d/exe", pid_).c_str(), exe, sizeof exe - 1);
        if (n <= 0) return false;
        exe[n] = '\0';
        uint64_t load = 0;
        for (const std::string &line : split_lines(maps)) {
            unsigned long long start = 0, end = 0, offset = 0;
            char path[4096] = "";
            if (sscanf(line.c_str(), "%llx-%llx %*s %llx %*s %*s %4095s", &start, &end, &offset, path) == 4 &&
                offset == 0 && std::string(path) == exe) {
                load = start;
                break;
            }
        }
        if (load == 0) return false;
        const fabric_test::CommandResult nm = fabric_test::run_command(std::string("nm -D --defined-only ") + exe);
        uint64_t sym = 0;
        for (const std::string &line : split_lines(nm.output)) {
            unsigned long long value = 0;
            char type = 0;
            char name[256] = "";
            if (sscanf(line.c_str(), "%llx %c %255s", &value, &type, name) == 3 &&
                std::string(name) == "kolvane_info_p")
                sym = value;
        }
        uint64_t record = 0;
        if (sym == 0 || !read(load + sym, &record, sizeof record) || record == 0) return false;
        base_ = record;
        return true;
    }

    template <class T>
    T get(size_t offset) {
        T v{};
        EXPECT_TRUE(read(base_ + offset, &v, sizeof v));
        return v;
    }
    template <class T>
    void put(size_t offset, T v) {
        EXPECT_TRUE(write(base_ + offset, &v, sizeof v));
    }

private:
    bool read(uint64_t addr, void *buf, size_t len) {
        int fd = open(format("/proc/%d/mem", pid_).c_str(), O_RDONLY);
        if (fd < 0) return false;
        bool ok = pread(fd, buf, len, static_cast<off_t>(addr)) == static_cast<ssize_t>(len);
        close(fd);
        return ok;
    }
    bool write(uint64_t addr, const void *buf, size_t len) {
        int fd = open(format("/proc/%d/mem", pid_).c_str(), O_WRONLY);
        if (fd < 0) return false;
        bool ok = pwrite(fd, buf, len, static_cast<off_t>(addr)) == static_cast<ssize_t>(len);
        close(fd);
        return ok;
    }

    pid_t pid_;
    uint64_t base_ = 0;
};

// Waits for cond, looking again every few milliseconds, up to limit.
bool eventually(const std::function<bool()> &cond, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));  // a poll of another process, not a timing
    }
    return true;
}

class KolvaneProcess : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = std::make_unique<fabric_test::TempRoot>();
        root_->write("/etc/fabric/router.conf", router());
        mkdir(root_->path("/var").c_str(), 0755);
        mkdir(root_->path("/var/log").c_str(), 0755);
        // The driver does not run without its management client.
        agent_ = std::make_unique<fabric_test::ManagementAgent>(VARDISD_PATH, std::vector<std::string>{KOLVANE_SCHEMA});
        ASSERT_TRUE(agent_->listening());
    }
    void TearDown() override {
        for (auto &c : children_) {
            if (c->wait(std::chrono::milliseconds(0)) == -1) c->kill(SIGKILL);
        }
        children_.clear();
        agent_.reset();
        root_.reset();
    }

    // kolvane on node with args, its environment set as the simulated router's processes have it.
    fabric_test::Child &start(const std::string &node, const std::vector<std::string> &args = {},
                              const std::vector<std::pair<std::string, std::string>> &env = {}) {
        std::vector<std::unique_ptr<fabric_test::EnvVar>> vars;
        vars.push_back(std::make_unique<fabric_test::EnvVar>("FABRIC_NODE", node));
        std::string file = node;
        for (char &c : file)
            if (c == '/') c = '_';
        vars.push_back(
            std::make_unique<fabric_test::EnvVar>("FABRIC_PCI_DUMP", root_->path("/run/fabric/" + file + "-pci.dump")));
        for (const auto &e : env) vars.push_back(std::make_unique<fabric_test::EnvVar>(e.first.c_str(), e.second));
        children_.push_back(std::make_unique<fabric_test::Child>(KOLVANE_PATH, args));
        return *children_.back();
    }

    // The lines of one of the process's trace buffers.
    std::vector<std::string> trace(pid_t pid, const char *buffer) {
        return fabric_test::trace_lines(*root_, "kolvane", pid, buffer);
    }
    bool traced(pid_t pid, const char *buffer, const std::string &line) {
        return eventually([&] {
            for (const std::string &l : trace(pid, buffer))
                if (l == line) return true;
            return false;
        });
    }
    bool has_trace_folder(pid_t pid) {
        struct stat st;
        return stat(root_->path(format("/var/run/ktrail/kolvane[%d]", pid)).c_str(), &st) == 0;
    }

    // A control-channel command to the node's kolvane; its output.
    fabric_test::CommandResult ctl(const std::string &node, const std::string &command) {
        std::string name = node;
        for (char &c : name)
            if (c == '/') c = '_';
        return fabric_test::run_command(std::string(FABRIC_CTL_PATH) + " " + name + "-kolvane " + command);
    }
    bool ctl_says(const std::string &node, const std::string &command, const std::string &text) {
        return eventually([&] { return ctl(node, command).output.find(text) != std::string::npos; });
    }

    // Waits for the second phase of a driver on the sample router's 0/FC<n>.
    bool second_phase_ran(pid_t pid, int fc) {
        return traced(pid, "main-info",
                      format("Initialized role[1]:rack_type[0]:rack_num[0]:slot_num[%d]:ip_address[0x7f00000%d]:"
                             "dual_router[0]\n",
                             21 + fc, 5 + fc));
    }

    std::unique_ptr<fabric_test::TempRoot> root_;
    std::unique_ptr<fabric_test::ManagementAgent> agent_;
    std::vector<std::unique_ptr<fabric_test::Child>> children_;
};

TEST_F(KolvaneProcess, ReachesItsMainLoopJoinsItsManagersAndRunsTheSecondPhase) {
    fabric_test::Child &k = start("0/FC0");
    ASSERT_TRUE(ctl_says("0/FC0", "help", "pm role"));  // the main loop serves its control channel
    EXPECT_TRUE(ctl_says("0/FC0", "pm state",
                         "client kolvane: connected, role requests 1 (0 outstanding), "
                         "accepted 1 (role 1 kolvane)"));
    EXPECT_TRUE(ctl_says("0/FC0", "nm state",
                         "client plfm_local_test_clnt: connected, registered "
                         "nodeid,card_type,rack_type,slot_num,ip_address,mac_address"));
    ASSERT_TRUE(second_phase_ran(k.pid(), 0));
    const std::vector<std::string> info = trace(k.pid(), "main-info");
    for (const char *line :
         {"Orvane kolvane Version 0.1\n", "main: attaching bde instances\n", "Call sfe_timer_init\n",
          "Call sfe_pm_client_init\n", "SFE sfe_pm_connect_cb Success (nexi status=0) cold start: 1\n",
          "SFE Thread creation complete. [0x0]\n"})
        EXPECT_NE(std::find(info.begin(), info.end(), line), info.end()) << line;
    EXPECT_TRUE(traced(k.pid(), "fabric-udrv-info", "...Hardware environment\n"));
    Record rec(k.pid());
    ASSERT_TRUE(eventually([&] { return rec.attach(); }));
    EXPECT_EQ(rec.get<uint32_t>(offsetof(kolvane_info_t, role)), SFE_ROLE_ACTIVE);
    EXPECT_EQ(rec.get<uint8_t>(offsetof(kolvane_info_t, is_hw_env)), 1);
    EXPECT_EQ(rec.get<uint8_t>(offsetof(kolvane_info_t, cold_start)), 1);
    EXPECT_EQ(rec.get<uint8_t>(offsetof(kolvane_info_t, link_recovery_bypass)), 0);
    EXPECT_EQ(rec.get<uint8_t>(offsetof(kolvane_info_t, is_bde_attached)), 1);
    EXPECT_EQ(rec.get<uint32_t>(offsetof(kolvane_info_t, pd_card_type)), 27037u);
    // Still running; no signal handler: SIGTERM ends it.
    EXPECT_EQ(k.wait(std::chrono::milliseconds(0)), -1);
    k.kill(SIGTERM);
    EXPECT_EQ(k.wait(), 128 + SIGTERM);
}

// The management client of each driver and its callpoints, as the show
// tool lists them; requests for what a driver does not have are answered
// and the driver goes on.
TEST_F(KolvaneProcess, RegistersItsManagementClientAndCallpoints) {
    fabric_test::Child &k0 = start("0/FC0");
    fabric_test::Child &k1 = start("0/FC1");
    for (pid_t pid : {k0.pid(), k1.pid()})
        ASSERT_TRUE(traced(pid, "mgbl-info", "sfe mgbl (oper) registration completed\n"));
    const fabric_test::CommandResult list = fabric_test::run_command(VARDIS_CLI_PATH + std::string(" callpoints"));
    ASSERT_EQ(list.status, 0) << list.output;
    const struct {
        const char *name, *path;
    } cps[] = {
        {"kolvane_cp", "/controller/sfe_oper/sfe/driver/location"},
        {"sfe_statistics_cp", "/controller/sfe_oper/sfe/statistics/location"},
        {"sfe_link_info_cp", "/controller/sfe_oper/sfe/link-info/location"},
        {"fabric_sfe_link_port_stats_cp", "/controller/fabric/oper/link/node_location"},
        {"sfe_dump_file", "/controller/sfe_oper/sfe/dump-file/location"},
        {"sfe_registers_cp", "/controller/sfe_oper/sfe/register/location"},
        {"sfe_diagshell_cmd", "/controller/sfe_oper/sfe/diagshell/location"},
        {"sfe_health", "/controller/fabric/oper/fab_health/sys_info_list{0}/sfe_status"},
        {"sfe_health_drvr_loc", "/controller/fabric/oper/fab_health/sys_info_list{0}/kolvane_loc"},
        {"sfe_health_fm_sep", "/controller/fabric/oper/fab_health/sys_info_list{0}/sfe_fm_sep"},
    };
    const std::vector<std::string> lines = split_lines(list.output);
    EXPECT_EQ(lines.size(), 2 * std::size(cps)) << list.output;
    for (const auto &cp : cps) {
        for (int fc : {0, 1}) {
            // The driver serves its node only: its node id is both bounds.
            const std::string client = format("kolvane_daemon_0/FC%d/CPU0_ip%u_p%d (pid %d)", fc, 0x7f000005u + fc,
                                              fc == 0 ? k0.pid() : k1.pid(), fc == 0 ? k0.pid() : k1.pid());
            const std::string range = format("%s 0/FC%d/CPU0 .. 0/FC%d/CPU0", cp.path, fc, fc);
            EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                    [&](const std::string &l) {
                                        return l.rfind("callpoint", 0) == 0 &&
                                               l.find(std::string(" ") + cp.name + " ") != std::string::npos &&
                                               l.find(client) != std::string::npos &&
                                               l.find(range) != std::string::npos;
                                    }))
                << cp.name << " of 0/FC" << fc << "\n"
                << list.output;
        }
    }
    EXPECT_EQ(list.output.find("sfe_parse_link_cp"), std::string::npos) << "not offered in node scope";

    // Each driver's card location list holds its node; the entries have no leaves yet.
    const fabric_test::CommandResult show =
        fabric_test::run_command(VARDIS_CLI_PATH + std::string(" --json show sfe_statistics_cp"));
    EXPECT_EQ(show.status, 0) << show.output;
    EXPECT_EQ(show.output, "{\"statistics\":{\"location\":[{\"loc\":\"0/FC0/CPU0\"},{\"loc\":\"0/FC1/CPU0\"}]}}\n");
    const fabric_test::CommandResult insts = fabric_test::run_command(
        VARDIS_CLI_PATH + std::string(" show /controller/sfe_oper/sfe/link-info/location{0/FC1/CPU0}/instance"));
    EXPECT_EQ(insts.status, 0) << insts.output;
    for (int i = 0; i < 6; i++)
        EXPECT_NE(insts.output.find(format("instance %d", i)), std::string::npos) << insts.output;

    // Requests for what no driver has, or that do not fit the schema.
    const struct {
        const char *path, *says;
    } bad[] = {
        {"/controller/sfe_oper/sfe/link-info/location{9/FC9}", "no such entry"},
        {"/controller/sfe_oper/sfe/link-info/location{0/FC0/CPU0}/instance{7}", "no such entry"},
        {"/controller/sfe_oper/sfe/link-info/location{0/FC0/CPU0 1}", "has 1 key(s), 2 given"},
        {"/controller/sfe_oper/sfe/link-info/location{0/FC0/CPU0}/instance{1}/detail/rx_links{x 9}", "is not an int32"},
        {"/controller/sfe_oper/sfe/driver/location{0/FC0/CPU0}", "no such entry"},
    };
    for (const auto &b : bad) {
        const fabric_test::CommandResult r =
            fabric_test::run_command(VARDIS_CLI_PATH + std::string(" show '") + b.path + "'");
        EXPECT_EQ(r.status, 1) << b.path << ": " << r.output;
        EXPECT_NE(r.output.find(b.says), std::string::npos) << b.path << ": " << r.output;
    }
    EXPECT_EQ(k0.wait(std::chrono::milliseconds(0)), -1);
    EXPECT_EQ(k1.wait(std::chrono::milliseconds(0)), -1);
    EXPECT_EQ(fabric_test::run_command(VARDIS_CLI_PATH + std::string(" show sfe_link_info_cp")).status, 0);
}

// Without its management client the driver ends in its second phase.
TEST_F(KolvaneProcess, WithoutItsManagementClientTheDriverEnds) {
    const struct {
        const char *what;
        bool agent;
        const char *buffer, *line;  // a line that begins so
    } rows[] = {
        {"no agent", false, "mgbl-error", "Failed to create OBK handle\n"},
        {"a callpoint the schema lacks", true, "mgbl-error", "obk_oper_resgiter_trans failed, rc: "},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        TearDown();
        SetUp();
        agent_.reset();
        if (r.agent) {
            std::string schema = fabric_test::read_file(KOLVANE_SCHEMA);
            schema = schema.substr(0, schema.find("      container fab_health"));
            root_->write("/etc/vardis/partial.schema", schema);
            agent_ = std::make_unique<fabric_test::ManagementAgent>(
                VARDISD_PATH, std::vector<std::string>{root_->path("/etc/vardis/partial.schema")});
            ASSERT_TRUE(agent_->listening());
        }
        fabric_test::Child &k = start("0/FC0");
        const pid_t pid = k.pid();
        EXPECT_EQ(k.wait(), 226);
        const std::vector<std::string> lines = trace(pid, r.buffer);
        EXPECT_TRUE(
            std::any_of(lines.begin(), lines.end(), [&](const std::string &l) { return l.rfind(r.line, 0) == 0; }));
        const std::vector<std::string> errors = trace(pid, "main-error");
        EXPECT_NE(std::find(errors.begin(), errors.end(), "Failed to connect for CLI services [0x1]"), errors.end());
    }
}

TEST_F(KolvaneProcess, FailuresEndTheProcessWithTheirStatus) {
    const struct Row {
        const char *what;
        std::function<void(fabric_test::TempRoot &)> setup;
        std::string node;
        std::vector<std::pair<std::string, std::string>> env;
        std::string command;  // on the control channel once the driver runs
        int status;
        const char *error;  // in main-error, null when there are no trace buffers
        bool exit_step;     // start-up stopped and main returned
    } rows[] = {
        {"no debug-log file",
         [](fabric_test::TempRoot &r) { rmdir(r.path("/var/log").c_str()); },
         "0/FC0",
         {},
         "",
         255,
         nullptr,
         false},
        {"process manager refuses a handle",
         [](fabric_test::TempRoot &) {},
         "0/FC0",
         {{"FABRIC_PM_FAULT", "create"}},
         "",
         250,
         "Failed to create handle for proc_mgr 0xffffffffffffffff\n",
         true},
        {"process manager refuses the connection",
         [](fabric_test::TempRoot &) {},
         "0/FC0",
         {{"FABRIC_PM_FAULT", "connect"}},
         "",
         245,
         "Failed to connect for PM services [0xffffffffffffffff]",
         true},
        {"node manager does not know the node",
         [](fabric_test::TempRoot &) {},
         "0/FC9",
         {},
         "",
         255,
         "Failed to connect for Platform Local services [0x4010118aca100810]",
         true},
        {"standby node",
         [](fabric_test::TempRoot &r) { r.write("/etc/fabric/router.conf", router(true)); },
         "0/FC1",
         {},
         "",
         114,
         "kolvane role changed from ACTIVE to STANDBYExiting Driver.",
         false},
        {"role change to standby",
         [](fabric_test::TempRoot &) {},
         "0/FC0",
         {},
         "pm role standby",
         114,
         "kolvane role changed from ACTIVE to STANDBYExiting Driver.",
         false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        TearDown();
        SetUp();
        r.setup(*root_);
        fabric_test::Child &k = start(r.node, {}, r.env);
        const pid_t pid = k.pid();  // forgotten once it has ended
        if (!r.command.empty()) {
            ASSERT_TRUE(second_phase_ran(pid, 0));
            EXPECT_EQ(ctl(r.node, r.command).status, 0);
        }
        EXPECT_EQ(k.wait(), r.status);
        if (r.error == nullptr) {
            EXPECT_FALSE(has_trace_folder(pid));
        } else {
            const std::vector<std::string> errors = trace(pid, "main-error");
            EXPECT_NE(std::find(errors.begin(), errors.end(), r.error), errors.end());
            const std::string exit_step = format("kolvane exiting as sfe-main-loopa is destroyed with error code 0x%x",
                                                 static_cast<unsigned>(r.status - 256));
            EXPECT_EQ(std::find(errors.begin(), errors.end(), exit_step) != errors.end(), r.exit_step);
        }
    }
}

TEST_F(KolvaneProcess, OptionsHoldStartUpAndBypassLinkRecovery) {
    // -n: link recovery bypassed from the start.
    fabric_test::Child &n = start("0/FC0", {"-n", "operand", "-x"});
    ASSERT_TRUE(second_phase_ran(n.pid(), 0));
    Record nrec(n.pid());
    ASSERT_TRUE(nrec.attach());
    EXPECT_EQ(nrec.get<uint8_t>(offsetof(kolvane_info_t, link_recovery_bypass)), 1);

    // -nw: held before anything is opened, while another driver comes up.
    fabric_test::Child &nw = start("0/FC1", {"-nw"});
    Record rec(nw.pid());
    ASSERT_TRUE(eventually([&] { return rec.attach(); }));
    ASSERT_TRUE(eventually([&] { return rec.get<uint32_t>(offsetof(kolvane_info_t, wait_flags)) == 1; }));
    fabric_test::Child &other = start("F0/FC0");
    ASSERT_TRUE(traced(other.pid(), "main-info", "Call sfe_pm_client_init\n"));
    EXPECT_FALSE(has_trace_folder(nw.pid()));
    EXPECT_EQ(nw.wait(std::chrono::milliseconds(0)), -1);
    // Cleared from outside, as a debugger would: start-up goes on.
    rec.put<uint32_t>(offsetof(kolvane_info_t, wait_flags), 0);
    ASSERT_TRUE(second_phase_ran(nw.pid(), 1));
    EXPECT_EQ(rec.get<uint8_t>(offsetof(kolvane_info_t, link_recovery_bypass)), 1);
    EXPECT_EQ(rec.get<uint32_t>(offsetof(kolvane_info_t, wait_flags)), 0u);
}

TEST_F(KolvaneProcess, ARestartIsAWarmStartAndManagersThatGoAwayAreOnlyTraced) {
    fabric_test::Child &k = start("0/FC0", {}, {{"FABRIC_PM_RESPAWN", "2"}, {"FABRIC_PM_FAULT", "refuse"}});
    ASSERT_TRUE(traced(k.pid(), "main-error", "kolvane client connection to PM failed [0x6f].\n"));
    // Serving only its own node, the driver is ACTIVE without the process manager.
    ASSERT_TRUE(second_phase_ran(k.pid(), 0));
    EXPECT_EQ(ctl("0/FC0", "pm fault none").status, 0);
    EXPECT_EQ(ctl("0/FC0", "pm connect").status, 0);
    ASSERT_TRUE(traced(k.pid(), "main-info", "SFE sfe_pm_connect_cb Success (nexi status=0) cold start: 0\n"));
    Record rec(k.pid());
    ASSERT_TRUE(rec.attach());
    EXPECT_EQ(rec.get<uint8_t>(offsetof(kolvane_info_t, cold_start)), 0);

    EXPECT_EQ(ctl("0/FC0", "pm disconnect").status, 0);
    ASSERT_TRUE(traced(k.pid(), "main-error", "SFE sfe_pm_disconnect_cb Enter (nexi status=0)\n"));
    EXPECT_TRUE(ctl_says("0/FC0", "pm state", "accepted 2 (role 1 kolvane)"));
    EXPECT_EQ(ctl("0/FC0", "nm disconnect").status, 0);
    ASSERT_TRUE(traced(k.pid(), "platfor-local-info", "[PL]: successful disconnection from service \n"));
    EXPECT_TRUE(ctl_says("0/FC0", "nm state", "connected, registered nodeid,card_type"));
    EXPECT_EQ(ctl("0/FC0", "pm event 1").status, 0);
    ASSERT_TRUE(traced(k.pid(), "main-info",
                       "sfe_pm_process_update_event_cb: Received self node going down event 1, disconnecting active "
                       "services\n"));
    EXPECT_EQ(k.wait(std::chrono::milliseconds(0)), -1);
}

TEST_F(KolvaneProcess, TheDebugLogIsAppendedToAndNotWritableByOthers) {
    // Standard output and error go to the log, which keeps what it held.
    root_->write("/var/log/sfe.log", "earlier run\n");
    fabric_test::Child &k = start("0/FC9");  // the node manager refuses and says why
    EXPECT_EQ(k.wait(), 255);
    EXPECT_EQ(fabric_test::read_file(root_->path("/var/log/sfe.log")),
              "earlier run\nnodemgr: node 0/FC9 is not in the router description\n");
    unlink(root_->path("/var/log/sfe.log").c_str());
    const mode_t old = umask(0);
    fabric_test::Child &fresh = start("0/FC9");
    EXPECT_EQ(fresh.wait(), 255);
    umask(old);
    struct stat st;
    ASSERT_EQ(stat(root_->path("/var/log/sfe.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(KolvaneProcess, HelpIsPrintedAndNothingStarts) {
    const fabric_test::CommandResult r = fabric_test::run_command(std::string(KOLVANE_PATH) + " --help");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output.rfind("usage: kolvane [-w] [-n]\n", 0), 0u) << r.output;
    // No trace buffers of its own (the management agent has some).
    const fabric_test::CommandResult ls = fabric_test::run_command("ls " + root_->path("/var/run/ktrail"));
    EXPECT_EQ(ls.output.find("kolvane"), std::string::npos) << ls.output;
}

}  // namespace
