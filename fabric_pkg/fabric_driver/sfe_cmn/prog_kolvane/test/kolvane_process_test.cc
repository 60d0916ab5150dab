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
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fabric_test_agent.h"
#include "fabric_test_card.h"
#include "fabric_test_child.h"
#include "fabric_test_directory.h"
#include "fabric_test_poll.h"
#include "fabric_test_process.h"
#include "fabric_test_root.h"
#include "fabric_test_service.h"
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
        // Until the loader has relocated it, the pointer holds the record's
        // link-time offset: below the load address, and not the record.
        uint64_t record = 0;
        uint8_t probe = 0;
        if (sym == 0 || !read(load + sym, &record, sizeof record) || record < load || !read(record, &probe, 1))
            return false;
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

bool has_text(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// The drivers start slowly under the sanitizers on a busy machine.
constexpr std::chrono::seconds kLimit(60);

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
        const auto vars = fabric_test::driver_env(*root_, node, env);
        children_.push_back(std::make_unique<fabric_test::Child>(KOLVANE_PATH, args));
        return *children_.back();
    }

    // The lines of one of the process's trace buffers.
    std::vector<std::string> trace(pid_t pid, const char *buffer) {
        return fabric_test::trace_lines(*root_, "kolvane", pid, buffer);
    }
    bool traced(pid_t pid, const char *buffer, const std::string &line) {
        return fabric_test::eventually(
            [&] {
                for (const std::string &l : trace(pid, buffer))
                    if (l == line) return true;
                return false;
            },
            kLimit);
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
        return fabric_test::eventually([&] { return ctl(node, command).output.find(text) != std::string::npos; },
                                       kLimit);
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
    ASSERT_TRUE(fabric_test::eventually([&] { return rec.attach(); }, kLimit));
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

    // Each driver's card location list holds its node.
    const fabric_test::CommandResult show =
        fabric_test::run_command(VARDIS_CLI_PATH + std::string(" --json show sfe_statistics_cp"));
    EXPECT_EQ(show.status, 0) << show.output;
    EXPECT_EQ(show.output.rfind("{\"statistics\":{\"location\":[{\"loc\":\"0/FC0/CPU0\",\"description\":\"location "
                                "(R/S).\",\"asic-type\":[",
                                0),
              0u)
        << show.output;
    EXPECT_NE(show.output.find("},{\"loc\":\"0/FC1/CPU0\",\"description\":\"location (R/S).\",\"asic-type\":["),
              std::string::npos)
        << show.output;
    size_t locations = 0;
    for (size_t at = show.output.find("\"loc\":"); at != std::string::npos; at = show.output.find("\"loc\":", at + 1))
        locations++;
    EXPECT_EQ(locations, 2u) << show.output;
    // An instance past the card's ASICs shows only its key.
    const fabric_test::CommandResult past = fabric_test::run_command(
        VARDIS_CLI_PATH + std::string(" show '/controller/sfe_oper/sfe/link-info/location{0/FC0/CPU0}/instance{7}'"));
    EXPECT_EQ(past.status, 0) << past.output;
    EXPECT_EQ(past.output.rfind("instance 7\n  detail\n", 0), 0u) << past.output;
    EXPECT_EQ(past.output.find("present"), std::string::npos) << past.output;
    EXPECT_EQ(past.output.find("asic-location"), std::string::npos) << past.output;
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
        {"/controller/sfe_oper/sfe/link-info/location{0/FC0/CPU0 1}", "has 1 key(s), 2 given"},
        {"/controller/sfe_oper/sfe/link-info/location{0/FC0/CPU0}/instance{1}/detail/rx_links{x 9}", "is not an int32"},
        {"/controller/sfe_oper/sfe/driver/location{0/FC9/CPU0}", "no such entry"},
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
    ASSERT_TRUE(fabric_test::eventually([&] { return rec.attach(); }, kLimit));
    ASSERT_TRUE(
        fabric_test::eventually([&] { return rec.get<uint32_t>(offsetof(kolvane_info_t, wait_flags)) == 1; }, kLimit));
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

// The card of 0/FC0 (logical slot 0, rack 0) from insertion to the bring-up
// requests of its three units, on a stepped clock: discovery runs only when
// the clock is advanced by its 10 s period. The units' admin state is set
// through the channel's test-only "sfe admin" command.
class KolvaneCards : public KolvaneProcess {
protected:
    // The driver on a clock that moves only when stepped.
    fabric_test::Child &start_stepped(const std::string &node) {
        return start(node, {}, {{"FABRIC_CLOCK_FROZEN", "1"}});
    }
    // Discovery runs once more.
    void discovery_pass() { ASSERT_EQ(ctl("0/FC0", "clock advance 10000").status, 0); }
    bool request(const std::string &line) { return ctl_says("0/FC0", "sfe bringup", line); }
    bool info(pid_t pid, const std::string &line) { return traced(pid, "main-info", line); }
    static std::string insert_event(int state) {
        return format("CM->SFE Fabric card insert event. rack/slot 0/FC0 CardType: 0x3 pd_card_type 27037 state %d\n",
                      state);
    }
    static constexpr const char *kAdminDown =
        "sfe_asic_discover_timer_handler Card in slot 0 : Did not receive admin_up for all the ASICs - admin_up_mask "
        "= 0x0, asics_bmap_on_card = 0x7 \n";
};

TEST_F(KolvaneCards, TakesItsCardAndHandsItsUnitsToBringUpOnceAllAreAdminUp) {
    fabric_test::Child &k = start_stepped("0/FC0");
    fabric_test::Child &other = start_stepped("0/FC1");
    ASSERT_TRUE(second_phase_ran(k.pid(), 0));
    ASSERT_TRUE(info(k.pid(), "kolvane registers for card OIR notifications.\n"));
    ASSERT_TRUE(info(k.pid(), insert_event(5)));
    // The plug-in of the card's class (fe9600) filled each unit's link count.
    EXPECT_TRUE(ctl_says("0/FC0", "sfe cards", "card 0: slot 0 pd_card_type 27037 class 3 asics 3"));
    EXPECT_TRUE(ctl_says("0/FC0", "state fm", "component kolvane file sfe_fm.xml location 0/FC0/CPU0"));
    EXPECT_TRUE(ctl_says("0/FC0", "clock show", "clock frozen"));
    discovery_pass();
    ASSERT_TRUE(info(k.pid(), kAdminDown));
    EXPECT_TRUE(ctl_says("0/FC0", "sfe bringup", "0 requests"));
    ASSERT_EQ(ctl("0/FC0", "sfe admin 1 up").status, 0);
    discovery_pass();
    ASSERT_TRUE(info(k.pid(),
                     "sfe_asic_discover_timer_handler Card in slot 0 : Did not receive admin_up for all the "
                     "ASICs - admin_up_mask = 0x2, asics_bmap_on_card = 0x7 \n"));
    ASSERT_EQ(ctl("0/FC0", "sfe admin all up").status, 0);
    discovery_pass();
    ASSERT_TRUE(info(k.pid(), "sfe_asic_discover_timer_handler: Reset and initialize 3 devices\n"));
    EXPECT_TRUE(request("request slot 0 mask 0x7 type 1 result 0\n1 request"));
    discovery_pass();  // handed over once: discovery has stopped
    EXPECT_TRUE(ctl_says("0/FC0", "sfe cards", "discovery done"));

    // Removal, and the card back: its units are handed over again once admin up.
    ASSERT_EQ(ctl("0/FC0", "card remove 0/FC0").status, 0);
    ASSERT_TRUE(info(k.pid(), "Fabric card removed. rack:0 :Slot: FC0 Card Type: 0x3\n"));
    EXPECT_TRUE(request("request slot 0 mask 0x7 type 6 result 0\n2 requests"));
    ASSERT_EQ(ctl("0/FC0", "card insert 0/FC0").status, 0);
    ASSERT_TRUE(info(k.pid(), insert_event(3)));
    ASSERT_TRUE(info(k.pid(), "SFE sfe_fabric_card_oir_notify_action slot FC0 already Powered\n"));
    discovery_pass();
    ASSERT_TRUE(info(k.pid(), kAdminDown));  // the removal took the units' admin state
    ASSERT_EQ(ctl("0/FC0", "sfe admin all up").status, 0);
    discovery_pass();
    EXPECT_TRUE(request("request slot 0 mask 0x7 type 1 result 0\n3 requests"));

    // The other driver saw none of it: its own card only.
    EXPECT_TRUE(ctl_says("0/FC1", "sfe cards", "card 0: slot 1 pd_card_type 27037 class 3 asics 3"));
    EXPECT_TRUE(ctl_says("0/FC1", "sfe bringup", "0 requests"));
    EXPECT_EQ(other.wait(std::chrono::milliseconds(0)), -1);
    EXPECT_EQ(k.wait(std::chrono::milliseconds(0)), -1);
}

TEST_F(KolvaneCards, EventsOutsideItsRecordsRepeatedOrOutOfOrderAndARemovalDuringPowerUp) {
    fabric_test::Child &k = start_stepped("0/FC0");
    ASSERT_TRUE(second_phase_ran(k.pid(), 0));
    ASSERT_TRUE(info(k.pid(), insert_event(5)));
    // Outside the platform data, another card's, repeated, out of order: traced and skipped.
    const struct {
        const char *command;
        const char *buffer;
        const char *line;
    } rows[] = {
        {"card raw event=1 name=x rack=0 slot=30 type=3 state=5 pd=27037", "main-error",
         "Not fabric card in slot 30 rack_type 0\n"},
        {"card raw event=1 name=x rack=7 slot=21 type=3 state=5 pd=27037", "main-error",
         "Object's rack 7 not mine (0)\n"},
        {"card raw event=1 name=x rack=0 slot=21 type=9 state=5 pd=27037", "main-error",
         "Not fabric type 9 (x) in slot 21\n"},
        {"card raw event=1 name=x rack=0 slot=21 type=3 state=5 pd=0", "main-error",
         "CM->SFE. Slot: 0 pd_card_type is TYPE_NONE,no action\n"},
        {"card state 0/FC0 operational", "main-info",
         "SFE sfe_fabric_card_oir_notify_action slot FC0 already Powered\n"},
        {"card remove 0/FC1", "main-info", "SFE CM object valid : slot 22 cm_card_type 3\n"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.command);
        ASSERT_EQ(ctl("0/FC0", r.command).status, 0);
        EXPECT_TRUE(traced(k.pid(), r.buffer, r.line));
    }
    EXPECT_TRUE(ctl_says("0/FC0", "sfe cards", "card 0: slot 0 pd_card_type 27037 class 3 asics 3 bmap 0x0 powered 1"));
    EXPECT_TRUE(ctl_says("0/FC0", "sfe bringup", "0 requests"));

    // Removed during its power-up (before discovery handed it over): nothing is handed over while it is away.
    ASSERT_EQ(ctl("0/FC0", "card remove 0/FC0").status, 0);
    ASSERT_TRUE(info(k.pid(), "Fabric card removed. rack:0 :Slot: FC0 Card Type: 0x3\n"));
    ASSERT_EQ(ctl("0/FC0", "card raw event=1 name=x rack=0 slot=21 type=3 state=1 pd=27037").status, 0);
    ASSERT_TRUE(info(k.pid(), "SFE sfe_fabric_card_oir_notify_action slot FC0 not in DB anyway\n"));
    ASSERT_EQ(ctl("0/FC0", "sfe admin all up").status, 0);
    discovery_pass();
    discovery_pass();
    EXPECT_TRUE(request("request slot 0 mask 0x7 type 6 result 0\n1 request"));
    ASSERT_EQ(ctl("0/FC0", "card insert 0/FC0").status, 0);
    ASSERT_TRUE(info(k.pid(), insert_event(3)));
    discovery_pass();
    EXPECT_TRUE(request("request slot 0 mask 0x7 type 1 result 0\n2 requests"));

    // A card of a platform type without a fabric-card row ends the driver with -50.
    ASSERT_EQ(ctl("0/FC0", "card remove 0/FC0").status, 0);
    ASSERT_EQ(ctl("0/FC0", "card raw event=1 name=x rack=0 slot=21 type=3 state=5 pd=12345").status, 0);
    EXPECT_EQ(k.wait(), 256 - 50);
}

TEST_F(KolvaneProcess, HelpIsPrintedAndNothingStarts) {
    const fabric_test::CommandResult r = fabric_test::run_command(std::string(KOLVANE_PATH) + " --help");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output.rfind("usage: kolvane [-w] [-n]\n", 0), 0u) << r.output;
    // No trace buffers of its own (the management agent has some).
    const fabric_test::CommandResult ls = fabric_test::run_command("ls " + root_->path("/var/run/ktrail"));
    EXPECT_EQ(ls.output.find("kolvane"), std::string::npos) << ls.output;
}

// The BDE gives a card's devices to one process at a time: a second driver
// for a card whose driver runs cannot attach them, and ends through the
// start-up's attach failure; once the first is gone, a driver starts again.
TEST_F(KolvaneProcess, ASecondDriverForACardEndsAtTheBdeAttach) {
    fabric_test::Child &first = start("0/FC0");
    ASSERT_TRUE(second_phase_ran(first.pid(), 0));
    fabric_test::Child &second = start("0/FC0");
    const pid_t pid = second.pid();
    EXPECT_EQ(second.wait(), 256 - 39);
    const std::vector<std::string> errors = trace(pid, "main-error");
    for (const char *line : {"SFE: fabric_hal_bde_instance_attach : ERR rc 13\n",
                             "kolvane exiting as sfe-main-loopa is destroyed with error code 0xffffffd9"})
        EXPECT_NE(std::find(errors.begin(), errors.end(), line), errors.end()) << line;
    EXPECT_EQ(first.wait(std::chrono::milliseconds(0)), -1);
    EXPECT_EQ(ctl("0/FC0", "state bde").status, 0);
    first.kill(SIGKILL);
    first.wait();
    fabric_test::Child &third = start("0/FC0");
    EXPECT_TRUE(second_phase_ran(third.pid(), 0));
}

// The drivers with the stand-in rack servers of their racks (sim/rackserver),
// found through a directory daemon of the test's own.
class KolvaneWithRackServers : public KolvaneProcess {
protected:
    void SetUp() override {
        KolvaneProcess::SetUp();
        dir_ = std::make_unique<fabric_test::Directory>(BRISEL_DSD_PATH);
        ASSERT_TRUE(dir_->listening());
    }
    void TearDown() override {
        // The drivers first: each server is seen to forget its drivers once their connections end.
        KolvaneProcess::TearDown();
        for (auto &s : servers_) {
            if (!s.second) continue;
            EXPECT_TRUE(fabric_test::eventually(
                [&] { return server_state(s.first).find("driver ") == std::string::npos; }, kLimit));
            stop_server(s.first);
        }
        dir_.reset();
    }

    // The rack server of the node's rack under fabric_host; its control channel.
    void start_server(const std::string &node) {
        std::vector<std::string> args = fabric_test::service_args(FSDB_SERVICE);
        ASSERT_FALSE(args.empty()) << "no service file " FSDB_SERVICE;
        args.insert(args.end(), {"--node", node, "--role", "active"});
        auto host = std::make_unique<fabric_test::Child>(FABRIC_HOST_PATH, args);
        const std::string head = "fabric_host: fsdb running on " + node + ", role active, control channel ";
        const std::string line = host->line();
        ASSERT_EQ(line.rfind(head, 0), 0u) << line;
        ctls_[node] = line.substr(head.size());
        servers_[node] = std::move(host);
    }
    void stop_server(const std::string &node, int sig = SIGTERM) {
        auto it = servers_.find(node);
        if (it == servers_.end() || !it->second) return;
        it->second->kill(sig);
        EXPECT_EQ(it->second->wait(), sig == SIGTERM ? 0 : 128 + sig);
        it->second.reset();
    }
    std::string server_state(const std::string &node) {
        return fabric_test::run_command(std::string(FABRIC_CTL_PATH) + " " + ctls_[node] + " state rackserver").output;
    }
    bool server_says(const std::string &node, const std::string &text) {
        return fabric_test::eventually([&] { return server_state(node).find(text) != std::string::npos; }, kLimit);
    }
    // Every text, at once, in the driver's "state fsdb".
    bool driver_says(const std::string &node, const std::vector<std::string> &texts) {
        return fabric_test::eventually(
            [&] {
                const std::string out = ctl(node, "state fsdb").output;
                for (const std::string &t : texts)
                    if (out.find(t) == std::string::npos) return false;
                return true;
            },
            kLimit);
    }

    // On the driver of node, whose units are up: a memory error of unit 1 that the SDK corrects (its interrupt
    // id ecc_id), handled and cleared through the BDE's interrupt thread; then the out-of-sync leaf of unit
    // reset_unit, a hard reset of that ASIC, which comes back up while unit 0 stays as it was.
    void injected_interrupts(pid_t pid, const std::string &node, int ecc_id, int reset_unit,
                             const std::string &out_of_sync) {
        const std::string ecc1 = "OCCG.Ecc_Interrupt_Register.Ecc1BErrInt";
        ASSERT_EQ(ctl(node, "sdk intr 1 " + ecc1).status, 0);
        EXPECT_TRUE(ctl_says(node, "sdk intr 1 " + ecc1 + " status", ": clear")) << ctl(node, "state bde").output;
        EXPECT_TRUE(traced(pid, "interrupts-info",
                           format("sfe_dflt_cb: ASIC 1 - leaf_d = 0x24004002 (Ecc1BErrInt), block_id = 2, "
                                  "block_instance = 0, interrupt_id = %d\n",
                                  ecc_id)));
        ASSERT_EQ(ctl(node, format("sdk intr %d ", reset_unit) + out_of_sync).status, 0);
        EXPECT_TRUE(
            traced(pid, "interrupts-error",
                   format("sfe_irqm_common_action_update: Hard reset ASIC %d to recover from error.", reset_unit)));
        EXPECT_TRUE(ctl_says(node, "asic", format("unit %d state NRML cause 3 pon-resets 2 hard-resets 1", reset_unit)))
            << ctl(node, "asic").output;
        EXPECT_TRUE(ctl_says(node, "asic", "unit 0 state NRML cause 1 pon-resets 1 hard-resets 0"));
    }

    std::unique_ptr<fabric_test::Directory> dir_;
    std::map<std::string, std::unique_ptr<fabric_test::Child>> servers_;
    std::map<std::string, std::string> ctls_;
};

TEST_F(KolvaneWithRackServers, EachDriverRegistersWithItsRacksServerAndStoresTheTopologyItPushes) {
    start_server("0/RP0");
    start_server("F0/FC0");
    fabric_test::Child &fc0 = start("0/FC0");
    fabric_test::Child &fc1 = start("0/FC1");
    fabric_test::Child &ffc0 = start("F0/FC0");
    // 0/FC0: its three ASICs admin up from the card state, their wired links
    // (4 and 4 to the line cards, 8 to the fabric-card chassis) with far ends.
    EXPECT_TRUE(driver_says("0/FC0", {"connected 1, registered 1", "card slot 0 asics 3",
                                      "unit 0 admin 0 plane 0 plane shut 0", "links rx 4 tx 4", "unit 1 admin 0",
                                      "unit 2 admin 0 plane 0 plane shut 0 plane pending 1 topo "
                                      "pending 1 links rx 8 tx 8",
                                      "link 0/0 rx admin 0 far 0/1/0/0 stage 1; tx admin 0 far 0/1/0/0 stage 1",
                                      "link 1/3 rx admin 0 far 0/2/0/3 stage 1",
                                      "link 2/7 rx admin 0 far 240/0/0/7 stage 3; tx admin 0 far 240/0/0/7 stage 3"}))
        << ctl("0/FC0", "state fsdb").output;
    EXPECT_TRUE(driver_says("0/FC1", {"registered 1", "card slot 1 asics 3", "unit 0 admin 0 plane 1",
                                      "link 0/0 rx admin 0 far 0/1/1/0 stage 1"}))
        << ctl("0/FC1", "state fsdb").output;
    // Each server registered only its own rack's drivers; each driver answered. 0/FC0's answer: the
    // card applied, with a checkpoint version mismatch (status 2: its ASICs are not brought up yet, so
    // their version register does not read as current), and the 8 pairs towards the line cards; the 8
    // towards the fabric-card chassis are stored but answered as not applied (their TX stages S1 -> S2
    // fit no far-end rule).
    EXPECT_TRUE(
        server_says("0/RP0", format("driver kolvane pid %d slot 21: registered, registrations 1, pairs sent 16, "
                                    "answers 1, last status 2, pairs applied 8",
                                    fc0.pid())))
        << server_state("0/RP0");
    EXPECT_TRUE(server_says("0/RP0", format("driver kolvane pid %d slot 22: registered", fc1.pid())));
    EXPECT_TRUE(server_says("F0/FC0", format("driver kolvane pid %d slot 0: registered", ffc0.pid())));
    EXPECT_EQ(server_state("0/RP0").find(format("pid %d", ffc0.pid())), std::string::npos);
    // A fabric-card chassis's slots are no fabric-card slots of this platform's
    // data: that driver refuses the card state and every link end, and says so.
    EXPECT_TRUE(driver_says("F0/FC0", {"registered 1", "unit 0 admin 1", "links rx 0 tx 0"}));
    EXPECT_TRUE(traced(ffc0.pid(), "fsdb-error", "sfe_set_topo_config_in_driver: slot bad\n"));
    EXPECT_TRUE(traced(fc0.pid(), "main-info", "kolvane registered as client with FSDB\n"));
}

TEST_F(KolvaneWithRackServers, ADriverReRegistersWithARestartedServerAndGetsTheTopologyAgain) {
    // A server that is not there yet: the driver waits for it.
    fabric_test::Child &k = start("0/FC0");
    ASSERT_TRUE(second_phase_ran(k.pid(), 0));
    EXPECT_TRUE(driver_says("0/FC0", {"connected 0, registered 0, connect pending 1"}));
    // Its card came in before any card state gave it the ASIC count: every unit is registered all the same.
    EXPECT_TRUE(ctl_says("0/FC0", "rsx units", "unit 2 count 37 ")) << ctl("0/FC0", "rsx units").output;
    for (int u = 0; u < 2; u++) EXPECT_TRUE(has_text(ctl("0/FC0", "rsx units").output, format("unit %d count 37 ", u)));
    start_server("0/RP0");
    ASSERT_TRUE(driver_says("0/FC0", {"registered 1", "connections 1", "unit 0 admin 0", "links rx 4 tx 4"}));

    // Gone: the driver keeps what it stored and waits for a server again.
    stop_server("0/RP0", SIGKILL);
    ASSERT_TRUE(traced(k.pid(), "main-info", "kolvane FSDB disconnect callback called.\n"));
    EXPECT_TRUE(
        driver_says("0/FC0", {"connected 0, registered 0, connect pending 1", "unit 0 admin 0", "links rx 4 tx 4"}));
    // Back, with two more links wired to ASIC 0: the new server's update brings them.
    std::string text = router();
    root_->write("/etc/fabric/router.conf", text + "link 0/0/0/4-5 0/FC0/0/4-5\n");
    start_server("0/RP0");
    EXPECT_TRUE(driver_says("0/FC0", {"connected 1, registered 1", "connections 2", "unit 0 admin 0", "links rx 6 tx 6",
                                      "link 0/5 rx admin 0 far 0/1/0/5 stage 1"}))
        << ctl("0/FC0", "state fsdb").output;
    EXPECT_TRUE(server_says(
        "0/RP0", format("driver kolvane pid %d slot 21: registered, registrations 1, pairs sent 18", k.pid())));
}

// A server stopped in order while its driver is still connected releases
// what it holds and exits 0 (stop_server checks it); the driver loses it and
// registers again with the next one.
TEST_F(KolvaneWithRackServers, AServerStoppedWithItsDriverConnectedExitsCleanlyAndTheDriverComesBack) {
    start_server("0/RP0");
    fabric_test::Child &k = start("0/FC0");
    ASSERT_TRUE(driver_says("0/FC0", {"connected 1, registered 1", "connections 1", "links rx 4 tx 4"}));
    ASSERT_TRUE(server_says("0/RP0", format("driver kolvane pid %d slot 21: registered", k.pid())));
    stop_server("0/RP0");
    ASSERT_TRUE(traced(k.pid(), "main-info", "kolvane FSDB disconnect callback called.\n"));
    EXPECT_TRUE(driver_says("0/FC0", {"connected 0, registered 0, connect pending 1", "links rx 4 tx 4"}));
    start_server("0/RP0");
    EXPECT_TRUE(driver_says("0/FC0", {"connected 1, registered 1", "connections 2"}))
        << ctl("0/FC0", "state fsdb").output;
    EXPECT_EQ(k.wait(std::chrono::milliseconds(0)), -1);
}

// A card comes in end to end: the card manager inserts it, the driver
// powers it, the rack server's card state sets its units admin up, the
// discovery timer hands them to their reset-recovery threads, and each
// comes up on the simulated SDK; a failed SDK call tears one unit down and
// the next request brings it back.
TEST_F(KolvaneWithRackServers, ACardsUnitsAreBroughtUpOnceTheRackServerSetsThemAdminUp) {
    start_server("0/RP0");
    // Each line-card chassis fabric card's driver, its units' fabric ids from their slot (768 + slot x 6 + unit).
    const struct {
        const char *node;
        int slot;
    } cards[] = {{"0/FC0", 0}, {"0/FC1", 1}};
    std::vector<fabric_test::Child *> drivers;
    for (const auto &c : cards) drivers.push_back(&start(c.node, {}, {{"FABRIC_CLOCK_FROZEN", "1"}}));
    for (size_t i = 0; i < std::size(cards); i++) {
        const auto &c = cards[i];
        SCOPED_TRACE(c.node);
        ASSERT_TRUE(traced(drivers[i]->pid(), "main-info",
                           format("CM->SFE Fabric card insert event. rack/slot %s CardType: 0x3 pd_card_type 27037 "
                                  "state 5\n",
                                  c.node)));
        ASSERT_TRUE(driver_says(c.node, {"registered 1", "unit 0 admin 0", "unit 1 admin 0", "unit 2 admin 0"}))
            << ctl(c.node, "state fsdb").output;
        ASSERT_EQ(ctl(c.node, "clock advance 10000").status, 0);  // a discovery pass
        EXPECT_TRUE(ctl_says(c.node, "sfe bringup", format("request slot %d mask 0x7 type 1 result 0", c.slot)));
    }
    for (const auto &c : cards) {
        for (int u = 0; u < 3; u++) {
            SCOPED_TRACE(format("%s unit %d", c.node, u));
            const int fe_id = 768 + c.slot * 6 + u;
            EXPECT_TRUE(ctl_says(c.node, "asic",
                                 format("unit %d state NRML cause 1 pon-resets 1 hard-resets 0 fe-id %d", u, fe_id)))
                << ctl(c.node, "asic").output;
            // The SDK unit is initialised with the unit's module id, its fabric id.
            EXPECT_TRUE(ctl_says(c.node, "sdk unit " + std::to_string(u), format("sdk-inits 1 modid %d", fe_id)))
                << ctl(c.node, "sdk unit " + std::to_string(u)).output;
        }
    }
    fabric_test::Child &k = *drivers[0];
    // Every unit of the fe9600 card is registered with the fault-recovery library; the family has no
    // register-access service.
    const std::string units = ctl("0/FC0", "rsx units").output;
    for (int u = 0; u < 3; u++) EXPECT_TRUE(has_text(units, format("unit %d count 37 ", u))) << units;
    for (const std::string &l : trace(k.pid(), "main-info"))
        EXPECT_EQ(l.find("rasq registration - SUCCESS"), std::string::npos) << l;

    // One unit's SDK initialisation fails: that unit is torn down, the others stay up.
    ASSERT_EQ(ctl("0/FC0", "sdk fail bcm_init 1 -11 once").status, 0);
    ASSERT_EQ(ctl("0/FC0", "asic pon 1").status, 0);
    EXPECT_TRUE(ctl_says("0/FC0", "asic", "unit 1 state DEINIT_DONE")) << ctl("0/FC0", "asic").output;
    EXPECT_TRUE(ctl_says("0/FC0", "asic", "unit 0 state NRML"));
    EXPECT_TRUE(ctl_says("0/FC0", "asic", "unit 2 state NRML"));
    ASSERT_EQ(ctl("0/FC0", "asic pon 1").status, 0);
    EXPECT_TRUE(ctl_says("0/FC0", "asic", "unit 1 state NRML cause 1 pon-resets 3")) << ctl("0/FC0", "asic").output;
    EXPECT_EQ(k.wait(std::chrono::milliseconds(0)), -1);
}

// Links at ASIC start follow the simulated fabric (its hardware table, one for
// the router): a unit reads as up the links whose ports transmit, whose far
// ends transmit and whose fibres are whole; a cold start sets every record
// down to wait for configuration; a restarted driver's warm start learns each
// link from what the unit reads. The driver's link configuration switches on
// the ports of the links whose far ends the topology names; ports switched on
// from outside count alike.
TEST_F(KolvaneWithRackServers, AUnitsLinksAtStartFollowTheFarEndsAndTheFibresOfTheSimulatedFabric) {
    const fabric_test::CommandResult hw =
        fabric_test::run_command(std::string(FABRIC_HW_PATH) + " create " + root_->path("/etc/fabric/router.conf"));
    ASSERT_EQ(hw.status, 0) << hw.output;
    start_server("0/RP0");
    fabric_test::Child &k = start("0/FC0", {}, {{"FABRIC_CLOCK_FROZEN", "1"}});
    ASSERT_TRUE(driver_says("0/FC0", {"registered 1", "unit 0 admin 0", "unit 1 admin 0", "unit 2 admin 0"}));
    ASSERT_EQ(ctl("0/FC0", "clock advance 10000").status, 0);
    ASSERT_TRUE(ctl_says("0/FC0", "asic", "unit 0 state NRML cause 1")) << ctl("0/FC0", "asic").output;
    // Unit 0's links 0..3 go to line card 0/0, whose ASIC always transmits: configured up.
    EXPECT_TRUE(ctl_says("0/FC0", "links 0", "unit 0 rtp 0-3\nunit 0 tx up 0-3\n")) << ctl("0/FC0", "links 0").output;
    // Link 9 has no far end: its port on from outside brings nothing up.
    ASSERT_EQ(ctl("0/FC0", "hw tx 0/FC0/0 9 on").status, 0);
    EXPECT_TRUE(ctl_says("0/FC0", "links 0", "unit 0 rtp 0-3\nunit 0 tx up 0-3\n")) << ctl("0/FC0", "links 0").output;
    // Unit 2's links go to the fabric-card chassis: up once that card's driver, another process, has its
    // ports transmitting; down again where one of them stops.
    for (int l = 0; l < 8; l++) ASSERT_EQ(ctl("0/FC0", format("hw tx 0/FC0/2 %d on", l)).status, 0);
    EXPECT_TRUE(ctl_says("0/FC0", "links 2", "unit 2 rtp none\n")) << ctl("0/FC0", "links 2").output;
    fabric_test::Child &far = start("F0/FC0");
    ASSERT_TRUE(fabric_test::eventually([&] { return ctl("F0/FC0", "asic").status == 0; }, kLimit));
    for (int l = 0; l < 8; l++) ASSERT_EQ(ctl("F0/FC0", format("hw tx F0/FC0/0 %d on", l)).status, 0);
    EXPECT_TRUE(ctl_says("0/FC0", "links 2", "unit 2 rtp 0-7\n")) << ctl("0/FC0", "links 2").output;
    // The far end stops: unit 2's model, in this process, raises link 3's up/down field and the topology's.
    const std::vector<std::string> raised = {"FMAC_0.Fmac_Fmac_Interrupt_Register_4.LnkUpDownInt_I3",
                                             "RTP.General_Interrupt_Register.LinkIntegrityChangedInt"};
    for (const std::string &leaf : raised) {
        ASSERT_TRUE(ctl_says("0/FC0", "sdk intr 2 " + leaf + " status", ": set")) << leaf;
        ASSERT_TRUE(ctl_says("0/FC0", "sdk intr 2 " + leaf + " clear", ": clear")) << leaf;
    }
    ASSERT_EQ(ctl("F0/FC0", "hw tx F0/FC0/0 3 off").status, 0);
    EXPECT_TRUE(ctl_says("0/FC0", "links 2", "unit 2 rtp 0-2,4-7\n")) << ctl("0/FC0", "links 2").output;
    for (const std::string &leaf : raised) EXPECT_TRUE(ctl_says("0/FC0", "sdk intr 2 " + leaf + " status", ": set"));
    far.kill(SIGKILL);
    far.wait();
    const fabric_test::CommandResult cut = ctl("0/FC0", "hw cut 0/FC0/0 2");
    ASSERT_EQ(cut.status, 0) << cut.output;
    EXPECT_TRUE(ctl_says("0/FC0", "links 0", "unit 0 rtp 0-1,3\n")) << ctl("0/FC0", "links 0").output;

    // A restart: the units' checkpoints in the hardware make it a warm start, which reads each link as the
    // unit shows it: up in hardware, or down (events cleared).
    k.kill(SIGKILL);
    k.wait();
    fabric_test::Child &again = start("0/FC0", {}, {{"FABRIC_CLOCK_FROZEN", "1"}, {"FABRIC_PM_RESPAWN", "1"}});
    ASSERT_TRUE(driver_says("0/FC0", {"registered 1", "unit 0 admin 0"}));
    ASSERT_EQ(ctl("0/FC0", "clock advance 10000").status, 0);
    ASSERT_TRUE(ctl_says("0/FC0", "asic", "unit 0 state NRML cause 4")) << ctl("0/FC0", "asic").output;
    const std::string learned =
        "sfe_learn_and_update_links_state: After sfe_check_and_update_link_status,  unit 0 "
        "link %d rx and tx link events are %s\n";
    // The links up in hardware toward their expected far ends are read again and learned up; the others are down.
    for (int l : {0, 1, 3})
        EXPECT_TRUE(ctl_says("0/FC0", format("links 0 %d", l), format("unit 0 link %d rx oper 1 ", l)))
            << ctl("0/FC0", format("links 0 %d", l)).output;
    for (int l : {2, 9}) EXPECT_TRUE(traced(again.pid(), "main-info", format(learned.c_str(), l, "0x0, 0x0"))) << l;
    EXPECT_TRUE(ctl_says("0/FC0", "links 0", "unit 0 rtp 0-1,3\n")) << ctl("0/FC0", "links 0").output;
    // The links transmit as after a cold start: those with a far end in the topology (the cut link 2
    // configured up again, its RX still down), none of the others of the unit's 192.
    EXPECT_TRUE(ctl_says("0/FC0", "links 0", "unit 0 tx up 0-3\n")) << ctl("0/FC0", "links 0").output;
    EXPECT_TRUE(ctl_says("0/FC0", "links 1", "unit 1 tx up 0-3\n")) << ctl("0/FC0", "links 1").output;
    EXPECT_EQ(again.wait(std::chrono::milliseconds(0)), -1);
}

// The same on a fabric card of the other family, 0/FC1 carrying two fe3200
// ASICs on the simulated fabric; and a fibre cut that reaches its driver.
TEST_F(KolvaneWithRackServers, AnInjectedInterruptOfAnFe3200IsHandledOnItsUnitsThreadWithItsCorrectiveAction) {
    std::string text = router();
    const std::string card = "card 0/FC1 slot=22 ip=127.0.0.6 pd=27037", link = "link 0/FC1/2/0-7 F0/FC1/0/0-7\n";
    ASSERT_NE(text.find(card), std::string::npos);
    ASSERT_NE(text.find(link), std::string::npos);
    text.replace(text.find(card), card.size(), "card 0/FC1 slot=22 ip=127.0.0.6 pd=27003");
    text.erase(text.find(link), link.size());
    root_->write("/etc/fabric/router.conf", text);
    const fabric_test::CommandResult hw =
        fabric_test::run_command(std::string(FABRIC_HW_PATH) + " create " + root_->path("/etc/fabric/router.conf"));
    ASSERT_EQ(hw.status, 0) << hw.output;
    // The server after the driver: the card comes in before any card state gives the driver its ASIC count.
    fabric_test::Child &k = start("0/FC1", {}, {{"FABRIC_CLOCK_FROZEN", "1"}});
    ASSERT_TRUE(traced(k.pid(), "main-info",
                       "CM->SFE Fabric card insert event. rack/slot 0/FC1 CardType: 0x3 pd_card_type 27003 state 5\n"));
    start_server("0/RP0");
    ASSERT_TRUE(driver_says("0/FC1", {"registered 1", "unit 0 admin 0", "unit 1 admin 0"}))
        << ctl("0/FC1", "state fsdb").output;
    ASSERT_EQ(ctl("0/FC1", "clock advance 10000").status, 0);
    ASSERT_TRUE(ctl_says("0/FC1", "asic", "unit 1 state NRML cause 1 pon-resets 1 hard-resets 0"))
        << ctl("0/FC1", "asic").output;
    ASSERT_TRUE(ctl_says("0/FC1", "asic", "unit 0 state NRML"));

    injected_interrupts(k.pid(), "0/FC1", 2, 1, "DCH_3.Interrupt_Register.OutOfSyncInt");

    // A fibre cut from the control channel: unit 0's model raises link 1's up/down field and the topology's,
    // which the driver takes and clears. Link 1 came up with the unit (its far end, line card 0/0's second
    // ASIC, shows the fabric id the topology expects); the up/down field of its bring-up is cleared first.
    const std::string updown = "MAC_0.Fmac_Interrupt_Register_4.LnkUpDownInt_I1";
    const std::string topo = "RTP.General_Interrupt_Register.LinkIntegrityChangedInt";
    ASSERT_TRUE(ctl_says("0/FC1", "links 0", "unit 0 rtp 0-3\n")) << ctl("0/FC1", "links 0").output;
    ASSERT_TRUE(ctl_says("0/FC1", "sdk intr 0 " + updown + " clear", ": clear"));
    ASSERT_TRUE(ctl_says("0/FC1", "sdk intr 0 " + topo + " status", ": clear"));
    ASSERT_EQ(ctl("0/FC1", "hw cut 0/FC1/0 1").status, 0);
    EXPECT_TRUE(ctl_says("0/FC1", "sdk intr 0 " + updown + " status", ": set"));
    EXPECT_TRUE(ctl_says("0/FC1", "sdk intr 0 " + topo + " status", ": clear"));
    EXPECT_TRUE(ctl_says("0/FC1", "links 0", "unit 0 rtp 0,2-3\n")) << ctl("0/FC1", "links 0").output;
    // Mended: taken again, so the main thread had let the topology interrupts through; the topology pass
    // clears the MAC interrupts of the link, not up yet in its records, itself.
    ASSERT_TRUE(ctl_says("0/FC1", "sdk intr 0 " + updown + " clear", ": clear"));
    ASSERT_EQ(ctl("0/FC1", "hw mend 0/FC1/0 1").status, 0);
    EXPECT_TRUE(ctl_says("0/FC1", "links 0", "unit 0 rtp 0-3\n")) << ctl("0/FC1", "links 0").output;
    EXPECT_TRUE(ctl_says("0/FC1", "sdk intr 0 " + topo + " status", ": clear"));
    EXPECT_TRUE(ctl_says("0/FC1", "sdk intr 0 " + updown + " status", ": clear"));
    // Both units were registered with the fault-recovery library and the register-access service when the
    // card came in, before either was up; a hard reset the library asks for is run.
    const std::string units = ctl("0/FC1", "rsx units").output;
    EXPECT_TRUE(has_text(units, "unit 0 count 15 ") && has_text(units, "unit 1 count 15 ")) << units;
    std::string rasq;
    for (const std::string &l : trace(k.pid(), "main-info"))
        if (has_text(l, "rasq")) rasq += "[" + l + "]";
    EXPECT_EQ(rasq, "[\nsfe_rasq_init: rasq registration - SUCCESS\n]");
    EXPECT_EQ(ctl("0/FC1", "rsx reset 1 hard").output, "unit 1 reset hard requested: 0\n");
    EXPECT_TRUE(ctl_says("0/FC1", "asic", "unit 1 state NRML cause 3 pon-resets 3 hard-resets 2"))
        << ctl("0/FC1", "asic").output;
    EXPECT_EQ(k.wait(std::chrono::milliseconds(0)), -1);
}

TEST_F(KolvaneWithRackServers, AnInjectedInterruptIsHandledOnItsUnitsThreadWithItsCorrectiveAction) {
    start_server("0/RP0");
    fabric_test::Child &k = start("0/FC0", {}, {{"FABRIC_CLOCK_FROZEN", "1"}});
    ASSERT_TRUE(driver_says("0/FC0", {"registered 1", "unit 0 admin 0", "unit 1 admin 0", "unit 2 admin 0"}));
    ASSERT_EQ(ctl("0/FC0", "clock advance 10000").status, 0);  // a discovery pass brings the units up
    ASSERT_TRUE(ctl_says("0/FC0", "asic", "unit 0 state NRML cause 1 pon-resets 1 hard-resets 0"))
        << ctl("0/FC0", "asic").output;
    ASSERT_TRUE(ctl_says("0/FC0", "asic", "unit 2 state NRML"));

    // A memory error the SDK corrects; a DCH out-of-sync interrupt asks for a hard reset of its ASIC.
    injected_interrupts(k.pid(), "0/FC0", 5, 2, "DCH_3.Dch_Interrupt_Register.OutOfSyncInt");
    EXPECT_EQ(k.wait(std::chrono::milliseconds(0)), -1);
}

// The driver's reports and the rack server's requests between two processes:
// ASIC oper states and reach masks reach the server as the units come up, an
// admin shut from the server takes the link's admin state down, the plane
// statistics of each 30 s cycle reach it, and its statistics, ratio and
// plane clear requests are answered. A restarted server learns the states
// again through its own requests.
TEST_F(KolvaneWithRackServers, ReportsAndRequestsTravelBetweenTheDriverAndItsRackServer) {
    start_server("0/RP0");
    fabric_test::Child &k = start("0/FC0", {}, {{"FABRIC_CLOCK_FROZEN", "1"}});
    ASSERT_TRUE(driver_says("0/FC0", {"registered 1", "unit 0 admin 0", "unit 1 admin 0", "unit 2 admin 0"}));
    ASSERT_EQ(ctl("0/FC0", "clock advance 10000").status, 0);  // a discovery pass brings the units up
    ASSERT_TRUE(ctl_says("0/FC0", "asic", "unit 2 state NRML")) << ctl("0/FC0", "asic").output;
    // The notify timer runs on the driver's stepped clock.
    auto reported = [&](const std::string &text) {
        return fabric_test::eventually(
            [&] {
                (void)ctl("0/FC0", "clock advance 1000");
                return server_state("0/RP0").find(text) != std::string::npos;
            },
            kLimit);
    };
    for (int u = 0; u < 3; u++)
        EXPECT_TRUE(reported(format("  asic %d oper 1 reach version", u))) << server_state("0/RP0");
    // Every link side was reported once (down: the link configuration has not run).
    EXPECT_TRUE(reported("  link 2/7 rx 2 tx 2")) << server_state("0/RP0");

    // An admin shut of link 0/1 from the server: the driver's records take it.
    EXPECT_EQ(
        fabric_test::run_command(std::string(FABRIC_CTL_PATH) + " " + ctls_["0/RP0"] + " rackserver admin 21 0 1 down")
            .output,
        "slot 21 link 0/1: admin down sent\n");
    EXPECT_TRUE(driver_says("0/FC0", {"link 0/1 rx admin 1", "link 0/0 rx admin 0"}))
        << ctl("0/FC0", "state fsdb").output;
    EXPECT_TRUE(server_says("0/RP0", "  link 0/1 admin 1"));
    // Each statistics cycle sends the plane records of the three units.
    auto notifications = [&] {
        const std::string st = server_state("0/RP0");
        const std::string key = "plane stats asic 2: notifications ";
        const size_t at = st.find(key);
        return at == std::string::npos ? 0ul : strtoul(st.c_str() + at + key.size(), nullptr, 10);
    };
    const uint32_t before = notifications();
    ASSERT_EQ(ctl("0/FC0", "clock advance 30000").status, 0);
    EXPECT_TRUE(fabric_test::eventually([&] { return notifications() == before + 1; }, kLimit))
        << server_state("0/RP0");
    auto ask = [&](const std::string &request) {
        return fabric_test::run_command(std::string(FABRIC_CTL_PATH) + " " + ctls_["0/RP0"] + " rackserver " + request)
            .status;
    };
    ASSERT_EQ(ask("stats 21 0"), 0);
    ASSERT_EQ(ask("ratio 21 7"), 0);
    ASSERT_EQ(ask("clear 21 0"), 0);
    EXPECT_TRUE(server_says("0/RP0", "stats 1, bport notifications 0, ratio 7, plane clear 0"))
        << server_state("0/RP0");
    EXPECT_NE(ask("stats 5 0"), 0);            // no driver in that slot
    EXPECT_NE(ask("admin 21 0 200 down"), 0);  // no such link on the card

    // A restarted server: the driver registers again and the server asks for what it missed.
    stop_server("0/RP0", SIGKILL);
    start_server("0/RP0");
    EXPECT_TRUE(server_says("0/RP0", format("driver kolvane pid %d slot 21: registered, registrations 1", k.pid())));
    for (int u = 0; u < 3; u++)
        EXPECT_TRUE(server_says("0/RP0", format("  asic %d oper 1", u))) << server_state("0/RP0");
    EXPECT_EQ(k.wait(std::chrono::milliseconds(0)), -1);
}

// With an aggregator on the controller, the rack server's relay carries its
// card up, with the link states its driver reports, and a plane shut of the
// aggregator down to the driver as a card update.
// The rack server of 0/RP0 with the aggregator on 0/RP0 and the driver of
// 0/FC0, its card gone up through the relay; the aggregator's control channel.
class KolvaneWithAggregator : public KolvaneWithRackServers {
protected:
    void SetUp() override {
        KolvaneWithRackServers::SetUp();
        agent_.reset();  // one agent for both: the driver's and the aggregator's schemas
        agent_ = std::make_unique<fabric_test::ManagementAgent>(
            VARDISD_PATH, std::vector<std::string>{KOLVANE_SCHEMA, FSDBAGG_SCHEMA});
        ASSERT_TRUE(agent_->listening());
        std::vector<std::string> args = fabric_test::service_args(FSDBAGG_SERVICE);
        ASSERT_FALSE(args.empty()) << "no service file " FSDBAGG_SERVICE;
        args.insert(args.end(), {"--node", "0/RP0", "--role", "active"});
        aggregator_ = std::make_unique<fabric_test::Child>(FABRIC_HOST_PATH, args);
        const std::string head = "fabric_host: fsdbagg running on 0/RP0, role active, control channel ";
        const std::string line = aggregator_->line();
        ASSERT_EQ(line.rfind(head, 0), 0u) << line;
        agg_ctl_ = line.substr(head.size());
        start_server("0/RP0");
        driver_ = &start("0/FC0");
        ASSERT_TRUE(driver_says("0/FC0", {"registered 1", "unit 0 admin 0 plane 0 plane shut 0"}));
        // Registered with the aggregator, the card went up, again with each report of its driver.
        ASSERT_TRUE(server_says("0/RP0", "relay: connected, registered, cards sent ")) << server_state("0/RP0");
    }
    void TearDown() override {
        if (aggregator_) {
            aggregator_->kill(SIGTERM);
            EXPECT_EQ(aggregator_->wait(), 0);
        }
        KolvaneWithRackServers::TearDown();
    }
    // The count after key in the rack server's state.
    unsigned long relay_count(const std::string &key) {
        const std::string st = server_state("0/RP0");
        const size_t at = st.find(key);
        return at == std::string::npos ? 0ul : strtoul(st.c_str() + at + key.size(), nullptr, 10);
    }
    std::string agg_state() {
        return fabric_test::run_command(std::string(FABRIC_CTL_PATH) + " " + agg_ctl_ + " state fsdbagg").output;
    }

    std::unique_ptr<fabric_test::Child> aggregator_;
    std::string agg_ctl_;
    fabric_test::Child *driver_ = nullptr;
};

TEST_F(KolvaneWithAggregator, TheRelayCarriesTheRackUpAndTheAggregatorsCardUpdatesDown) {
    fabric_test::Child &k = *driver_;
    const std::string &agg_ctl = agg_ctl_;
    EXPECT_TRUE(server_says("0/RP0", "  link 2/7 rx 2 tx 2")) << server_state("0/RP0");
    EXPECT_TRUE(fabric_test::eventually([&] { return relay_count("cards sent ") >= 2 && relay_count("answers ") >= 1; },
                                        kLimit))
        << server_state("0/RP0");
    // Once the aggregator's card update came down, the card goes up with what the aggregator owns of it
    // (the fabric mode among it), which the aggregator accepts as it is.
    EXPECT_TRUE(fabric_test::eventually(
        [&] { return relay_count("last answer status ") == 0 && relay_count("updates passed down ") >= 1; }, kLimit))
        << server_state("0/RP0");
    // The rack's line cards go up too, with every wired ASIC up, as their own drivers would report them.
    EXPECT_EQ(relay_count("line cards sent "), 2u) << server_state("0/RP0");
    for (const char *card : {"card 0/1 type 6 plane 0 asics 1/0 1/0 ", "card 0/2 type 17 plane 0 asics 1/0 1/0 "})
        EXPECT_TRUE(fabric_test::eventually([&] { return agg_state().find(card) != std::string::npos; }, kLimit))
            << card << agg_state();
    // Plane 0 shut on the aggregator: the card update reaches 0/FC0's units through the relay.
    const fabric_test::CommandResult shut =
        fabric_test::run_command(std::string(FABRIC_CTL_PATH) + " " + agg_ctl + " plane 0 shut");
    EXPECT_EQ(shut.output, "plane 0 shut\n");
    EXPECT_TRUE(fabric_test::eventually([&] { return relay_count("updates passed down ") >= 1; }, kLimit))
        << server_state("0/RP0");
    EXPECT_TRUE(driver_says("0/FC0", {"unit 0 admin 0 plane 0 plane shut 1"})) << ctl("0/FC0", "state fsdb").output;
    // The server keeps what the aggregator set of the card, which the card's later updates carry up.
    EXPECT_TRUE(server_says("0/RP0", "  aggregator's slot 21: admin 0 plane 0 mode 1 fabric mode 3 plane flags 0x1"))
        << server_state("0/RP0");
    EXPECT_EQ(k.wait(std::chrono::milliseconds(0)), -1);
}

// An admin shut of the rack server, and its undoing, reach the driver's link
// records and stay there while the card keeps going up: the aggregator, which
// owns the links' admin configuration, gets them as it has them and sends
// nothing back to undo.
TEST_F(KolvaneWithAggregator, AnAdminChangeOfTheRackServerStaysInTheDriversRecords) {
    EXPECT_TRUE(fabric_test::eventually([&] { return relay_count("updates passed down ") >= 1; }, kLimit))
        << server_state("0/RP0");
    for (const char *admin : {"down", "up"}) {
        SCOPED_TRACE(admin);
        const bool down = strcmp(admin, "down") == 0;
        const std::string want = format("link 0/1 rx admin %d", down ? 1 : 0);
        EXPECT_EQ(fabric_test::run_command(std::string(FABRIC_CTL_PATH) + " " + ctls_["0/RP0"] +
                                           " rackserver admin 21 0 1 " + admin)
                      .output,
                  format("slot 21 link 0/1: admin %s sent\n", admin));
        EXPECT_TRUE(driver_says("0/FC0", {want, "link 0/0 rx admin 0"})) << ctl("0/FC0", "state fsdb").output;
        // The card goes up twice more (with the link states its driver answers); the second answer of the
        // aggregator comes after anything it sent down for the first.
        const unsigned long down_before = relay_count("updates passed down ");
        for (int round = 0; round < 2; round++) {
            const unsigned long answers = relay_count("answers ");
            EXPECT_EQ(
                fabric_test::run_command(std::string(FABRIC_CTL_PATH) + " " + ctls_["0/RP0"] + " rackserver oper 21")
                    .status,
                0);
            EXPECT_TRUE(fabric_test::eventually([&] { return relay_count("answers ") > answers; }, kLimit))
                << server_state("0/RP0");
        }
        EXPECT_EQ(relay_count("updates passed down "), down_before) << server_state("0/RP0");
        EXPECT_NE(ctl("0/FC0", "state fsdb").output.find(want), std::string::npos) << ctl("0/FC0", "state fsdb").output;
    }
    EXPECT_EQ(driver_->wait(std::chrono::milliseconds(0)), -1);
}

// The management agent's show tool on a driver whose card is up: the
// driver's and its ASICs' state, its health, and the actions (a shell
// command, a register dump, a file in pages) answered through it; requests
// the driver cannot serve are answered and it goes on.
TEST_F(KolvaneWithRackServers, TheShowToolReadsTheDriverAndRunsItsActions) {
    root_->write("/opt/orvane/brisel/sbin/cint_sfe_debug_collect_lcc.cint", fabric_test::read_file(SFE_CINT_TEMPLATE));
    start_server("0/RP0");
    fabric_test::Child &k = start("0/FC0", {}, {{"FABRIC_CLOCK_FROZEN", "1"}});
    ASSERT_TRUE(driver_says("0/FC0", {"registered 1", "unit 0 admin 0", "unit 1 admin 0", "unit 2 admin 0"}));
    ASSERT_EQ(ctl("0/FC0", "clock advance 10000").status, 0);
    for (int u = 0; u < 3; u++) ASSERT_TRUE(ctl_says("0/FC0", "asic", format("unit %d state NRML", u)));
    auto show = [](const std::string &what) {
        return fabric_test::run_command(VARDIS_CLI_PATH + std::string(" --json show '") + what + "'");
    };

    const fabric_test::CommandResult driver = show("kolvane_cp");
    ASSERT_EQ(driver.status, 0) << driver.output;
    for (const char *text :
         {"\"node\":\"0/FC0/CPU0\"", "\"role\":\"Active\"", "\"rack-type\":\"lcc\"", "\"ip-address\":\"127.0.0.5\"",
          "\"fsdb-registered\":true", "\"unit\":0", "\"unit\":2", "\"location\":\"0/FC0/2\"", "\"admin-state\":\"UP\"",
          "\"access-state\":\"NRML\"", "\"pon-resets\":1", "\"power\":\"UP\""})
        EXPECT_NE(driver.output.find(text), std::string::npos) << text << "\n" << driver.output;
    EXPECT_EQ(driver.output.find("\"unit\":3"), std::string::npos) << "three ASICs on the card";
    const fabric_test::CommandResult health = show("/controller/fabric/oper/fab_health/sys_info_list{0}/sfe_status");
    EXPECT_EQ(health.status, 0) << health.output;
    EXPECT_NE(health.output.find("\"healthy\":"), std::string::npos) << health.output;
    // The health callpoints by name: walked from the list entry their registrations name.
    for (const char *cp : {"sfe_health", "sfe_health_drvr_loc", "sfe_health_fm_sep"}) {
        const fabric_test::CommandResult by_name = show(cp);
        EXPECT_EQ(by_name.status, 0) << cp << "\n" << by_name.output;
        EXPECT_NE(by_name.output.find("\"node\":\"0/FC0/CPU0\""), std::string::npos) << cp << "\n" << by_name.output;
    }
    EXPECT_NE(show("sfe_health").output.find("\"healthy\":"), std::string::npos);
    EXPECT_NE(
        show("/controller/fabric/oper/fab_health/sys_info_list{0}/kolvane_loc").output.find("\"node\":\"0/FC0/CPU0\""),
        std::string::npos);

    // A shell command on ASIC 1, one the SDK does not know, and one of an ASIC the card does not have.
    const std::string shell =
        "/controller/sfe_oper/sfe/diagshell/location{0/FC0/CPU0}/instance{%d}/command{\"%s\"}/page";
    // Without the node's temporary folder the capture file cannot be made: an error, not an empty answer.
    const fabric_test::CommandResult no_tmp = show(format(shell.c_str(), 1, "getreg CHIP_IDENTITY"));
    EXPECT_EQ(no_tmp.status, 1) << no_tmp.output;
    EXPECT_NE(no_tmp.output.find("cannot open the capture file /tmp/sfe_bcm_cmd_output.txt"), std::string::npos)
        << no_tmp.output;
    mkdir(root_->path("/tmp").c_str(), 0755);
    const fabric_test::CommandResult getreg = show(format(shell.c_str(), 1, "getreg CHIP_IDENTITY"));
    EXPECT_EQ(getreg.status, 0) << getreg.output;
    EXPECT_NE(getreg.output.find("CHIP_IDENTITY = 0x"), std::string::npos) << getreg.output;
    const fabric_test::CommandResult unknown = show(format(shell.c_str(), 1, "frob 1"));
    EXPECT_NE(unknown.output.find("Unknown command: frob"), std::string::npos) << unknown.output;
    // Instance 4 of a card of six ASICs this card does not hold: one empty page; instance 7 is its instance 1.
    const fabric_test::CommandResult none = show(format(shell.c_str(), 4, "getreg CHIP_IDENTITY"));
    EXPECT_EQ(none.status, 0) << none.output;
    EXPECT_EQ(none.output.find("CHIP_IDENTITY"), std::string::npos) << none.output;
    EXPECT_NE(none.output.find("\"text\":\"\\n\""), std::string::npos) << none.output;
    const fabric_test::CommandResult round = show(format(shell.c_str(), 7, "getreg CHIP_IDENTITY"));
    EXPECT_NE(round.output.find("CHIP_IDENTITY = 0x"), std::string::npos) << round.output;

    // A register dump of ASIC 1 into its result file, and one that cannot write its file.
    const fabric_test::CommandResult dump =
        show("/controller/sfe_oper/sfe/register/location{0/FC0/CPU0}/instance{1}/dump");
    EXPECT_EQ(dump.status, 0) << dump.output;
    EXPECT_NE(dump.output.find("Successfully dumped the debug registers into /root/sfe_debug_dump_unit_0_"),
              std::string::npos)
        << dump.output;
    const std::string insts = show("/controller/sfe_oper/sfe/register/location{0/FC0/CPU0}/instance").output;
    EXPECT_NE(insts.find("\"inst\":2"), std::string::npos) << insts;
    rename(root_->path("/root").c_str(), root_->path("/root.old").c_str());
    root_->write("/root", "not a folder\n");
    const fabric_test::CommandResult failed =
        show("/controller/sfe_oper/sfe/register/location{0/FC0/CPU0}/instance{2}/dump{1}");
    EXPECT_NE(failed.output.find("Failed to dump the debug registers for instance: 2"), std::string::npos)
        << failed.output;

    // The dump-file list offers the key its callpoint is registered for.
    const fabric_test::CommandResult locs = show("/controller/sfe_oper/sfe/dump-file/location");
    EXPECT_EQ(locs.status, 0) << locs.output;
    EXPECT_NE(locs.output.find("\"loc\":\"0/FC0/CPU0\""), std::string::npos) << locs.output;
    // A file in pages; one that is not there has none.
    root_->write("/var/log/note.txt", std::string(1500, 'n'));
    const fabric_test::CommandResult file =
        show("/controller/sfe_oper/sfe/dump-file/location{0/FC0/CPU0}/file{/var/log/note.txt}/page");
    EXPECT_EQ(file.status, 0) << file.output;
    EXPECT_NE(file.output.find("\"offset\":1023"), std::string::npos) << file.output;
    EXPECT_NE(file.output.find(std::string(477, 'n') + "\""), std::string::npos) << file.output;
    const fabric_test::CommandResult missing =
        show("/controller/sfe_oper/sfe/dump-file/location{0/FC0/CPU0}/file{/var/log/none}/page");
    EXPECT_EQ(missing.status, 0) << missing.output;
    EXPECT_EQ(missing.output.find("offset"), std::string::npos) << missing.output;
    EXPECT_EQ(k.wait(std::chrono::milliseconds(0)), -1);
}

// The debug agent's tool lists the driver's commands and runs each of them;
// bad words are answered and the driver goes on.
TEST_F(KolvaneWithRackServers, EveryDebugCommandRunsThroughTheDebugAgentsTool) {
    start_server("0/RP0");
    fabric_test::Child &k = start("0/FC0");
    ASSERT_TRUE(second_phase_ran(k.pid(), 0));
    ASSERT_TRUE(driver_says("0/FC0", {"registered 1", "unit 0 admin 0"}));
    auto debug = [&](const std::string &words) {
        return fabric_test::run_command(std::string(WARDO_CLI_PATH) + format(" --pid %d kolvane ", k.pid()) + words);
    };
    ASSERT_TRUE(fabric_test::eventually([&] { return debug("list").status == 0; }, kLimit)) << debug("list").output;
    EXPECT_EQ(debug("list").output,
              "sfe_stats <asic#> <link#>\n"
              "sfe_link_errors <asic#> <link#> \n"
              "sfe_link_error_sum <asic#>\n"
              "diag_shell <unit#> <cmdstr>\n"
              "sfe_inject_fault <unit> <fault_leaf_id>\n"
              "sfe_enable_interrupts_all <unit>\n"
              "sfe_disable_interrupts_all <unit>\n"
              "sfe_dump_interrupts_all <unit>\n"
              "sfe_dump_enable_mask_interrupts_all <unit>\n"
              "sfe_enable_link_interrupts <unit> <link> <flag>\n"
              "set link_monitor_bypass_flag <flag>\n"
              "set link_link_recovery_bypass_flag <flag>\n"
              "set stats_collection_bypass_flag <flag>\n"
              "set sfe_trigger_fm_faults <unit#>\n"
              "set sfe_clear_fm_faults <unit#>\n"
              "set board_reload_flag <flag>\n"
              "display_bport_stats <slot#>\n"
              "set sfe_lane_recovery_bypass <flag>\n"
              "display_asic <slot#> <asic#>\n"
              "retimer_status <retimer#> <port#>\n"
              "retimer_eyescan <retimer#> <port#>\n"
              "retimer_dump <retimer#> <port#>\n"
              "retimer_diag <retimer#> <port#>\n"
              "retimer_reset <retimer#>\n"
              "retimer_conf_srd <retimer#> <port#> <maj_hw_ver> <min_hw_ver> <log_lc_slot>\n"
              "retimer_get_srd <retimer#> <port#>\n"
              "retimer_sds_rd <retimer#> <port#> <ifside> <reg>\n"
              "retimer_sds_wr <retimer#> <port#> <ifside> <reg> <value>\n"
              "retimer_reg_rd <retimer#> <reg>\n"
              "retimer_reg_wr <retimer#> <reg> <value>\n"
              "retimer_loopback_set <retimer#> <ln_side> <lane> <lp_mode> <0/1>\n"
              "retimer_prbs_test <retimer#> <lane> <loopback>\n"
              "sfe_dump_far_end_mask <unit>\n"
              "sfe_repogram_fgid_bitmap <unit> <fgid>\n"
              "sfe_dump_link <unit> <link>\n"
              "sfe_trigger_oper_status_notify <unit> <link> <rx|tx> <UP|DN|ER>\n"
              "sfe_dump_multicast_info\n"
              "sfe_dump_asic_event_history <slot#> <asic#>\n"
              "sfe_deferred_pon_disable <flag>\n"
              "sfe_dump_link_si <unit> <link> <ctype> <remote_type> <ifside> <rslot>\n");
    struct Case {
        std::string words, text;
    } cases[] = {
        {"sfe_stats 0 1", "sfe_stats# sfe_stats: 0:1\n"},
        {"sfe_link_errors 0 1", "Link Error status for Unit#[0], Link[1] failed:\n"},
        {"sfe_link_error_sum 20", "Link Error for:\n Unit#[20]: invalid\n "},
        {"diag_shell 0 'show unit'", "Successfully executed the diag shell cmd.\n"},
        {"sfe_inject_fault 0 7", ""},
        {"sfe_enable_interrupts_all 0", ""},
        {"sfe_disable_interrupts_all 99", "invalid unit# 99 \n"},
        {"sfe_dump_interrupts_all 0", ""},
        {"sfe_dump_enable_mask_interrupts_all 0", ""},
        {"sfe_enable_link_interrupts 0 1 1", ""},
        {"set link_monitor_bypass_flag 0", ""},
        {"set link_link_recovery_bypass_flag 0", ""},
        {"set stats_collection_bypass_flag 0", ""},
        {"set sfe_trigger_fm_faults 1", "sfe_trigger_fm_faults: setting board reload error\n"},
        {"set sfe_clear_fm_faults 1", ""},
        {"set board_reload_flag 0", ""},
        {"display_bport_stats 0", " slot 0 cxp 31 last_clear   : 0\n\n UT cmd, not to use in normal condition."},
        {"set sfe_lane_recovery_bypass 0", ""},
        {"display_asic 0 0", "SFE Asic info for R/S/A 0/0/0 :\n     admin_state : Up\n"},
        {"display_asic 12 0", "invalid slot# 12 \n"},
        {"retimer_status 0 1", ""},
        {"retimer_status 99 0", "retimer_status: "},
        {"retimer_eyescan 0 1", "retimer_eyescan: phy_eyescan 0 lane 1: open"},
        {"retimer_dump 0 1", "retimer_dump: "},
        {"retimer_diag 0 1", "retimer_diag: "},
        {"retimer_reset 0", "retimer_reset: 0x0\n"},
        {"retimer_conf_srd 0 1 1 0 0", ""},
        {"retimer_get_srd 0 1", "retimer_get_srd: "},
        {"retimer_sds_rd 0 1 0 4", "retimer_sds_rd: "},
        {"retimer_sds_wr 0 1 0 4 5", "retimer_sds_wr: phy_sds_wr 0 1 0 4 0x5"},
        {"retimer_reg_rd 0 4", "retimer_reg_rd: "},
        {"retimer_reg_wr 0 4 5", "retimer_reg_wr: reg 0x4 <- 0x0005"},
        {"retimer_loopback_set 0 0 1 0 1", "retimer_loopback_set: 0x0"},
        {"retimer_loopback_set 0 0", "Usage: retimer_loopback_set <retimer#> <ln_side> <lane> <lp_mode> <0/1>\n"},
        {"retimer_prbs_test 0 1 0", "retimer_prbs_test: 0x0"},
        {"sfe_dump_far_end_mask 0", "sfe_dump_far_end_mask: unit 0 group "},
        {"sfe_repogram_fgid_bitmap 0 100", "sfe_repogram_fgid_bitmap: unit 0 fgid 100 rc 0x"},
        {"sfe_dump_link 0 0", "sfe_dump_link : UNIT 0 LINK 0:\n"},
        {"sfe_dump_link 0 256", "invalid link# 256 \n"},
        {"sfe_trigger_oper_status_notify 0 0 tx ER", ""},
        {"sfe_dump_multicast_info", " mc_group_t mc_group[15] = "},
        {"sfe_dump_asic_event_history 0 0", "SFE ASIC Event History For (R/S/I): "},
        {"sfe_deferred_pon_disable 0", ""},
        {"sfe_dump_link_si 0 0 27004 2 0 1", "0\n0\n0\n0\n0\n0\n0\n0\n0\n0\n0\n0\n0\n0\n"},
        {"sfe_dump_link_si 0 0 1 2 0 16", "invalid rslot# 16 \n"},
        {"sfe_stats", "Usage: sfe_stats <asic#> <link#>\n"},
    };
    for (const Case &c : cases) {
        const fabric_test::CommandResult r = debug("run " + c.words);
        EXPECT_EQ(r.status, 0) << c.words << ": " << r.output;
        if (c.text.empty())
            EXPECT_EQ(r.output, "") << c.words;
        else
            EXPECT_NE(r.output.find(c.text), std::string::npos) << c.words << ": " << r.output;
    }
    // The forced TX state stays written; the driver goes on.
    EXPECT_NE(debug("run sfe_dump_link 0 0").output.find("oper_state                                  : 0x4"),
              std::string::npos);
    EXPECT_EQ(k.wait(std::chrono::milliseconds(0)), -1);
}

// 0/FC0 on the simulated fabric with its units up and the links of units 0
// and 1 (to line cards 0/0 and 0/1) up end to end: in the driver's records
// and reported UP to the rack server, with the reach masks of the links. The driver's timers
// run on its stepped clock, moved a second at a time while a test waits.
class KolvaneLinksEndToEnd : public KolvaneWithRackServers {
protected:
    void SetUp() override {
        KolvaneWithRackServers::SetUp();
        const fabric_test::CommandResult hw =
            fabric_test::run_command(std::string(FABRIC_HW_PATH) + " create " + root_->path("/etc/fabric/router.conf"));
        ASSERT_EQ(hw.status, 0) << hw.output;
        start_server("0/RP0");
        driver_ = &start("0/FC0", {}, {{"FABRIC_CLOCK_FROZEN", "1"}});
        ASSERT_TRUE(driver_says("0/FC0", {"registered 1", "unit 0 admin 0", "unit 1 admin 0", "unit 2 admin 0"}));
        ASSERT_EQ(ctl("0/FC0", "clock advance 10000").status, 0);  // a discovery pass brings the units up
        for (int u = 0; u < 3; u++) ASSERT_TRUE(ctl_says("0/FC0", "asic", format("unit %d state NRML", u)));
        // Units 0 and 1 to the first ASICs of line cards 0/0 and 0/1 (fabric ids 0 and 8), links 0-3 each.
        for (int u = 0; u < 2; u++) {
            for (int l = 0; l < 4; l++) {
                ASSERT_TRUE(stepped([&] { return has(server_state("0/RP0"), format("  link %d/%d rx 1 tx 1", u, l)); }))
                    << server_state("0/RP0");
                EXPECT_TRUE(has(ctl("0/FC0", format("links %d %d", u, l)).output,
                                format("unit %d link %d rx oper 1 admin 0 event 0xf3 reason 0x0", u, l)));
            }
            EXPECT_TRUE(
                has(ctl("0/FC0", format("links %d", u)).output, format("unit %d rtp 0-3\nunit %d tx up 0-3\n", u, u)));
            ASSERT_TRUE(stepped([&] {
                return has(server_state("0/RP0"), format("  reach asic %d mc f/0/0 uc %d=f/0/0\n", u, 8 * u));
            })) << server_state("0/RP0");
        }
    }

    static bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }
    // Waits for cond, the driver's clock a second further at each look.
    bool stepped(const std::function<bool()> &cond) {
        return fabric_test::eventually(
            [&] {
                if (cond()) return true;
                (void)ctl("0/FC0", "clock advance 1000");
                return false;
            },
            kLimit);
    }
    std::string rackserver(const std::string &request) {
        return fabric_test::run_command(std::string(FABRIC_CTL_PATH) + " " + ctls_["0/RP0"] + " rackserver " + request)
            .output;
    }
    // The management agent's show tool on a path, as JSON.
    static fabric_test::CommandResult show(const std::string &path) {
        return fabric_test::run_command(VARDIS_CLI_PATH + std::string(" --json show '") + path + "'");
    }
    // The statistics cycles the driver has reported for a unit to the rack server.
    unsigned long long cycles(int unit) {
        const std::string st = server_state("0/RP0");
        const size_t at = st.find(format("  plane stats asic %d: notifications ", unit));
        return at == std::string::npos ? 0 : strtoull(st.c_str() + st.find("notifications ", at) + 14, nullptr, 10);
    }
    // One 30 s statistics cycle of the driver's stepped clock, seen by the rack server for units 0 and 1.
    bool stats_cycle() {
        const unsigned long long before[2] = {cycles(0), cycles(1)};
        return ctl("0/FC0", "clock advance 30000").status == 0 &&
               fabric_test::eventually([&] { return cycles(0) > before[0] && cycles(1) > before[1]; }, kLimit);
    }
    // The last history entry of an RX link of unit 0.
    std::string last_history(int link) {
        const std::vector<std::string> lines = split_lines(ctl("0/FC0", format("links 0 %d", link)).output);
        for (auto it = lines.rbegin(); it != lines.rend(); ++it)
            if (it->rfind("history ", 0) == 0) return it->substr(it->find(" oper "));
        return "";
    }

    fabric_test::Child *driver_ = nullptr;
};

// A fibre cut on the simulated fabric and its repair, and an admin shut of
// the rack server and its undoing: each reaches the server as the driver's
// link state report and the reach masks that follow, with the down reason
// and history entry in the driver's records; the admin shut switches the
// port's transmit off in the hardware.
TEST_F(KolvaneLinksEndToEnd, LinkChangesReachTheRackServerAsStateReportsAndReachMasks) {
    const struct Row {
        const char *what;
        std::function<std::string()> act;  // what it answers
        const char *answer;
        int link;
        const char *server;   // the link's state at the server
        const char *record;   // in the driver's record of the link
        const char *history;  // its last history entry
        const char *reach;    // unit 0's masks at the server
        const char *rtp;      // the links the unit shows up
        const char *port;     // the port in the hardware table
    } rows[] = {
        {"fibre cut", [&] { return ctl("0/FC0", "hw cut 0/FC0/0 2").output; }, "0/FC0/0/2: cut", 2,
         "  link 0/2 rx 2 tx 1", "rx oper 2 admin 0 event 0x43 reason 0x20", " oper 2 ",
         "  reach asic 0 mc b/0/0 uc 0=b/0/0\n", "unit 0 rtp 0-1,3\n",
         "link 2 -> 0/0/0/2 tx on power on module 768 faults 0x1"},
        {"fibre mended", [&] { return ctl("0/FC0", "hw mend 0/FC0/0 2").output; }, "0/FC0/0/2: mended", 2,
         "  link 0/2 rx 1 tx 1", "rx oper 1 admin 0 event 0xf3 reason 0x0", " oper 1 ",
         "  reach asic 0 mc f/0/0 uc 0=f/0/0\n", "unit 0 rtp 0-3\n",
         "link 2 -> 0/0/0/2 tx on power on module 768 faults 0x0"},
        {"admin shut", [&] { return rackserver("admin 21 0 3 down"); }, "slot 21 link 0/3: admin down sent", 3,
         "  link 0/3 rx 2 tx 2", "rx oper 2 admin 1", " oper 2 ", "  reach asic 0 mc 7/0/0 uc 0=7/0/0\n",
         "unit 0 rtp 0-2\n", "link 3 -> 0/0/0/3 tx off power on module 768 faults 0x0"},
        {"admin up again", [&] { return rackserver("admin 21 0 3 up"); }, "slot 21 link 0/3: admin up sent", 3,
         "  link 0/3 rx 1 tx 1", "rx oper 1 admin 0 event 0xf3 reason 0x0", " oper 1 ",
         "  reach asic 0 mc f/0/0 uc 0=f/0/0\n", "unit 0 rtp 0-3\n",
         "link 3 -> 0/0/0/3 tx on power on module 768 faults 0x0"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(r.act(), std::string(r.answer) + "\n");
        EXPECT_TRUE(stepped([&] { return has(server_state("0/RP0"), r.server); })) << server_state("0/RP0");
        EXPECT_TRUE(stepped([&] { return has(server_state("0/RP0"), r.reach); })) << server_state("0/RP0");
        EXPECT_TRUE(stepped([&] { return has(ctl("0/FC0", format("links 0 %d", r.link)).output, r.record); }))
            << ctl("0/FC0", format("links 0 %d", r.link)).output;
        EXPECT_EQ(last_history(r.link).rfind(r.history, 0), 0u) << ctl("0/FC0", format("links 0 %d", r.link)).output;
        EXPECT_TRUE(has(ctl("0/FC0", "links 0").output, r.rtp)) << ctl("0/FC0", "links 0").output;
        EXPECT_TRUE(has(ctl("0/FC0", "hw ports 0/FC0/0").output, r.port));
        // The other links stay as they were.
        for (int l = 0; l < 4; l++)
            if (l != r.link) {
                EXPECT_TRUE(has(server_state("0/RP0"), format("  link 0/%d rx 1 tx 1", l))) << l;
            }
    }
    EXPECT_EQ(driver_->wait(std::chrono::milliseconds(0)), -1);
}

// A rack server that comes back learns all the driver reports again: the
// link and ASIC states, and the reach masks, which the driver sends only
// when they change.
TEST_F(KolvaneLinksEndToEnd, ARestartedRackServerLearnsTheLinksAsicsAndReachMasksAgain) {
    stop_server("0/RP0", SIGKILL);
    start_server("0/RP0");
    for (int u = 0; u < 2; u++) {
        SCOPED_TRACE(u);
        EXPECT_TRUE(stepped([&] {
            return has(server_state("0/RP0"), format("  reach asic %d mc f/0/0 uc %d=f/0/0\n", u, 8 * u));
        })) << server_state("0/RP0");
        for (int l = 0; l < 4; l++) EXPECT_TRUE(has(server_state("0/RP0"), format("  link %d/%d rx 1 tx 1", u, l)));
    }
    const std::string st = server_state("0/RP0");
    for (int u = 0; u < 3; u++) EXPECT_TRUE(has(st, format("  asic %d oper 1 reach version ", u))) << st;
    EXPECT_FALSE(has(st, "reach version -1")) << st;
}

// A unit torn down after an error: its links are down at the rack server
// while it is away, as in the driver's records, and up again once it is back.
TEST_F(KolvaneLinksEndToEnd, ATornDownUnitsLinksAreDownAtTheRackServerUntilItIsBack) {
    ASSERT_EQ(ctl("0/FC0", "asic pon-on-error 0").status, 0);
    ASSERT_TRUE(ctl_says("0/FC0", "asic", "unit 0 state DEINIT_DONE")) << ctl("0/FC0", "asic").output;
    EXPECT_TRUE(has(ctl("0/FC0", "links 0 1").output, "rx oper 2 ")) << ctl("0/FC0", "links 0 1").output;
    EXPECT_TRUE(stepped([&] { return has(server_state("0/RP0"), "  asic 0 oper 2 "); })) << server_state("0/RP0");
    const std::string down = server_state("0/RP0");
    for (int l = 0; l < 4; l++) {
        EXPECT_TRUE(has(down, format("  link 0/%d rx 2 tx 2", l))) << down;
        EXPECT_TRUE(has(down, format("  link 1/%d rx 1 tx 1", l))) << down;
    }
    ASSERT_EQ(ctl("0/FC0", "asic pon 0").status, 0);
    ASSERT_TRUE(ctl_says("0/FC0", "asic", "unit 0 state NRML")) << ctl("0/FC0", "asic").output;
    for (int l = 0; l < 4; l++)
        EXPECT_TRUE(stepped([&] { return has(server_state("0/RP0"), format("  link 0/%d rx 1 tx 1", l)); }))
            << server_state("0/RP0");
    EXPECT_EQ(driver_->wait(std::chrono::milliseconds(0)), -1);
}

// Traffic at a set rate and an error rate on link 0/0: one 30 s statistics
// cycle later, the rack server's link statistics request is answered with
// the cells and errors the rates and the 30 s give, and the plane
// statistics of the cycle carry the corrected cells.
TEST_F(KolvaneLinksEndToEnd, TrafficAndAnErrorRateShowInTheStatisticsTheRackServerAsksFor) {
    struct Counts {
        unsigned long long rx = 0, tx = 0, crc = 0, ce = 0, plane_ce = 0, notifications = 0, answers = 0;
    };
    auto counts = [&] {
        Counts c;
        const std::string st = server_state("0/RP0");
        size_t at = st.find("  link stats 0/0: ");
        if (at != std::string::npos)
            (void)sscanf(st.c_str() + at, "  link stats 0/0: rx %llu tx %llu crc %llu ce %llu", &c.rx, &c.tx, &c.crc,
                         &c.ce);
        at = st.find("  plane stats asic 0: ");
        if (at != std::string::npos)
            (void)sscanf(st.c_str() + at, "  plane stats asic 0: notifications %llu rx %*u tx %*u ce %llu",
                         &c.notifications, &c.plane_ce);
        at = st.find(" stats ", st.find("answers: reach"));
        if (at != std::string::npos) c.answers = strtoull(st.c_str() + at + 7, nullptr, 10);
        return c;
    };
    constexpr unsigned long long kRate = 2000, kPpm = 500, kCycleSec = 30;
    EXPECT_EQ(ctl("0/FC0", format("sdk traffic 0 0 %llu", kRate)).output, "unit 0 link 0: 2000 cells per second\n");
    EXPECT_EQ(ctl("0/FC0", format("hw errrate 0 0 %llu", kPpm)).output, "unit 0 link 0: 500 errors per million\n");
    // One cycle to read what the link gained before the rates, then one at the rates alone.
    Counts before;
    for (int cycle = 0; cycle < 2; cycle++) {
        const Counts start = counts();
        ASSERT_EQ(ctl("0/FC0", format("clock advance %llu", kCycleSec * 1000)).status, 0);
        ASSERT_TRUE(fabric_test::eventually([&] { return counts().notifications == start.notifications + 1; }, kLimit))
            << server_state("0/RP0");
        EXPECT_EQ(rackserver("stats 21 0"), "slot 21 asic 0: stats asked (0)\n");
        ASSERT_TRUE(fabric_test::eventually([&] { return counts().answers == start.answers + 1; }, kLimit))
            << server_state("0/RP0");
        if (cycle == 0) before = counts();
    }
    const Counts after = counts();
    EXPECT_EQ(after.rx - before.rx, kRate * kCycleSec) << server_state("0/RP0");
    EXPECT_EQ(after.tx - before.tx, kRate * kCycleSec);
    EXPECT_EQ(after.crc - before.crc, kRate * kCycleSec * kPpm / 1000000);
    EXPECT_EQ(after.ce - before.ce, kRate * kCycleSec * kPpm / 1000000);
    EXPECT_EQ(after.plane_ce - before.plane_ce, kRate * kCycleSec * kPpm / 1000000);
    // The link stays up: its error rate is below what the link monitor acts on.
    EXPECT_TRUE(has(server_state("0/RP0"), "  link 0/0 rx 1 tx 1"));
    EXPECT_EQ(driver_->wait(std::chrono::milliseconds(0)), -1);
}

// The show tool on the driver of 0/FC0 after a fibre cut: the link
// information shows the cut link down with the reason and history its
// record holds and the far end the hardware table names, the other links
// up; the fabric health follows the driver's registrations, and reads
// unhealthy once the rack server is gone.
TEST_F(KolvaneLinksEndToEnd, TheShowToolPrintsLinkStatesFarEndsAndHealthAsTheDriverHoldsThem) {
    const std::string inst = "/controller/sfe_oper/sfe/link-info/location{0/FC0/CPU0}/instance{0}";
    EXPECT_EQ(ctl("0/FC0", "hw cut 0/FC0/0 2").output, "0/FC0/0/2: cut\n");
    // Down for the lost signal (reason 0x20).
    ASSERT_TRUE(stepped([&] {
        return has(ctl("0/FC0", "links 0 2").output, "rx oper 2 admin 0 event 0x43 reason 0x20");
    })) << ctl("0/FC0", "links 0 2").output;
    const std::string record = ctl("0/FC0", "links 0 2").output;
    // The far end the hardware table wires the port to.
    const std::string ports = ctl("0/FC0", "hw ports 0/FC0/0").output;
    const size_t at = ports.find("link 2 -> ");
    ASSERT_NE(at, std::string::npos) << ports;
    const std::string far = ports.substr(at + 10, ports.find(' ', at + 10) - at - 10);
    const std::string reason = last_history(2).substr(last_history(2).find(" reason ") + 8);

    const fabric_test::CommandResult cut = show(inst + "/status/rx_links{0 255}/link{2}");
    ASSERT_EQ(cut.status, 0) << cut.output;
    EXPECT_EQ(fabric_test::json_string(cut.output, "link"), "0/FC0/0/2") << cut.output;
    EXPECT_EQ(fabric_test::json_string(cut.output, "oper-state"), "DN") << cut.output;
    EXPECT_EQ(fabric_test::json_string(cut.output, "admin-state"), "UP") << cut.output;
    EXPECT_EQ(fabric_test::json_string(cut.output, "down-reason"), ".......V........") << record << cut.output;
    EXPECT_EQ(fabric_test::json_string(cut.output, "hw-far-end"), "n/a") << cut.output;
    EXPECT_EQ(fabric_test::json_string(cut.output, "far-end"), far) << cut.output;
    // Its transmit side stays up, as do the other links.
    EXPECT_TRUE(has(record, "; tx oper 1 admin 0")) << record;
    const fabric_test::CommandResult tx = show(inst + "/status/tx_links{0 255}/link{2}");
    EXPECT_EQ(fabric_test::json_string(tx.output, "oper-state"), "UP") << tx.output;
    const fabric_test::CommandResult up = show(inst + "/status/rx_links{0 255}/link{3}");
    EXPECT_EQ(fabric_test::json_string(up.output, "oper-state"), "UP") << up.output;
    EXPECT_EQ(fabric_test::json_string(up.output, "down-reason"), std::string(16, '.')) << up.output;
    // The detail's history ends with the cut.
    const fabric_test::CommandResult history = show(inst + "/detail/rx_links{0 255}/link{2}/history");
    ASSERT_EQ(history.status, 0) << history.output;
    const size_t last = history.output.rfind("\"oper-state\":");
    ASSERT_NE(last, std::string::npos) << history.output;
    EXPECT_EQ(fabric_test::json_string(history.output.substr(last - 1), "oper-state"), "OPER_DN") << history.output;
    EXPECT_EQ(fabric_test::json_string(history.output.substr(last - 1), "reason"), reason) << history.output;

    // Keys of entries the driver does not have: what each list answers for them, and the driver goes on.
    const std::string stats = "/controller/sfe_oper/sfe/statistics/location{0/FC0/CPU0}/asic-type{";
    const std::string port = "/controller/fabric/oper/link/node_location{0/FC0/CPU0}/location{";
    const struct {
        std::string path;
        int status;
        const char *shows;  // the answer as JSON, or its statistics text
    } none[] = {
        {inst + "/status/rx_links{0 255}/link{171798691840}", 1, "no such entry"},  // unit 40
        {stats + "FE7200}/block{CCH0}/instance{5}", 0, "{\"instance\":[{\"inst\":\"5\"}]}\n"},
        {stats + "FE7200}/block{FMAC48}/instance{0}", 0, "\n\rInValid block=FMAC48 for the asic-type=FE7200\n"},
        {stats + "FE3600}/block{DCH}/instance{0}", 0, "\n\rInValid asic-type=FE3600 for the location 0/FC0\n"},
        {stats + "FE3600}/block{DCH}/instance{1}", 0, "{\"instance\":[{\"inst\":\"1\"}]}\n"},
        {port + "0/FC0/9/0}/stage{s1}/ports/port", 0, "{\"port\":[]}\n"},
        {port + "junk}/stage{s1}/ports/port", 0, "{\"port\":[]}\n"},
        {port + "0/FC0/0/0}/stage{s4}/ports/port", 0, "{\"port\":[]}\n"},
    };
    for (const auto &n : none) {
        const fabric_test::CommandResult r = show(n.path);
        EXPECT_EQ(r.status, n.status) << n.path << ": " << r.output;
        EXPECT_TRUE(has(r.output, n.shows) || fabric_test::json_string(r.output, "text") == n.shows)
            << n.path << ": " << r.output;
    }
    EXPECT_TRUE(traced(driver_->pid(), "mgbl-error", "Unable to extract R/S/A/L: junk"));

    // Healthy while the driver is connected and registered everywhere.
    const std::string health = "/controller/fabric/oper/fab_health/sys_info_list{0}/sfe_status";
    const fabric_test::CommandResult driver = show("kolvane_cp");
    for (const char *leaf :
         {"\"pm-connected\":true", "\"plfm-registered\":true", "\"fsdb-registered\":true", "\"cm-registered\":true"})
        EXPECT_TRUE(has(driver.output, leaf)) << leaf << "\n" << driver.output;
    EXPECT_TRUE(has(show(health).output, "\"healthy\":true")) << show(health).output;
    stop_server("0/RP0", SIGKILL);
    ASSERT_TRUE(driver_says("0/FC0", {"registered 0"})) << ctl("0/FC0", "state fsdb").output;
    EXPECT_TRUE(has(show("kolvane_cp").output, "\"fsdb-registered\":false"));
    EXPECT_TRUE(has(show(health).output, "\"healthy\":false")) << show(health).output;
    EXPECT_EQ(driver_->wait(std::chrono::milliseconds(0)), -1);
}

// Traffic on link 0/0 and a counter register of unit 1 set in the model:
// after a statistics cycle the port statistics show the link's counters as
// the driver's record holds them, and the statistics text of the block
// (from the card's plug-in) the register's count and its overflow.
TEST_F(KolvaneLinksEndToEnd, TheShowToolPrintsThePortAndBlockCountersOfAStatisticsCycle) {
    EXPECT_EQ(ctl("0/FC0", "sdk traffic 0 0 2000").output, "unit 0 link 0: 2000 cells per second\n");
    mkdir(root_->path("/tmp").c_str(), 0755);  // for the shell's capture file
    // CchTotCellsCnt of CCH0 (block 104): 31 bits and an overflow bit.
    const std::string shell =
        "/controller/sfe_oper/sfe/diagshell/location{0/FC0/CPU0}/instance{1}/command{\"%s\"}/page";
    const std::string text_path =
        "/controller/sfe_oper/sfe/statistics/location{0/FC0/CPU0}/asic-type{FE7200}/block{CCH0}/instance{1}";
    auto count = [&](const std::string &text) {
        const size_t at = text.find("CCH0 CchTotCellsCnt: ");
        return at == std::string::npos ? ~0ull : strtoull(text.c_str() + at + 21, nullptr, 10);
    };
    const std::string before = fabric_test::json_string(show(text_path).output, "text");
    ASSERT_NE(count(before), ~0ull) << before;
    const fabric_test::CommandResult set = show(format(shell.c_str(), "setreg 0x6800000004b0 0x80001234"));
    EXPECT_EQ(set.status, 0) << set.output;
    const fabric_test::CommandResult get = show(format(shell.c_str(), "getreg 0x6800000004b0"));
    EXPECT_TRUE(has(get.output, "= 0x80001234")) << set.output << get.output;
    ASSERT_TRUE(stats_cycle()) << server_state("0/RP0");

    const std::string record = ctl("0/FC0", "links 0 0").output;
    unsigned long long rx = 0, tx = 0, crc = 0, ce = 0, uce = 0;
    const size_t at = record.find("unit 0 link 0 stats ");
    ASSERT_NE(at, std::string::npos) << record;
    ASSERT_EQ(sscanf(record.c_str() + at, "unit 0 link 0 stats rx cells %llu tx cells %llu crc %llu ce %llu uce %llu",
                     &rx, &tx, &crc, &ce, &uce),
              5)
        << record;
    EXPECT_GT(rx, 0u) << record;
    // The link's counters in its link information, both ways.
    const fabric_test::CommandResult link =
        show("/controller/sfe_oper/sfe/link-info/location{0/FC0/CPU0}/instance{0}/counters/rx_links{0 255}/link{0}");
    EXPECT_TRUE(has(link.output, format("\"rx-data-cells\":%llu", rx))) << record << link.output;
    EXPECT_TRUE(has(link.output, format("\"crc-errors\":%llu", crc))) << record << link.output;
    const fabric_test::CommandResult out =
        show("/controller/sfe_oper/sfe/link-info/location{0/FC0/CPU0}/instance{0}/counters/tx_links{0 255}/link{0}");
    EXPECT_TRUE(has(out.output, format("\"tx-data-cells\":%llu", tx))) << record << out.output;
    // The port by its location, in the stage its RX record holds.
    const std::string stage = fabric_test::json_string(
        show("/controller/sfe_oper/sfe/link-info/location{0/FC0/CPU0}/instance{0}/status/rx_links{0 255}/link{0}")
            .output,
        "stage");
    ASSERT_FALSE(stage.empty());
    std::string lower = stage;
    for (char &c : lower) c = static_cast<char>(tolower(c));
    const fabric_test::CommandResult port =
        show("/controller/fabric/oper/link/node_location{0/FC0/CPU0}/location{0/FC0/0/0}/stage{" + lower +
             "}/detail/ports/rx_links{0 255}/port");
    ASSERT_EQ(port.status, 0) << port.output;
    EXPECT_EQ(fabric_test::json_string(port.output, "port"), lower + "/0/FC0/0/0") << port.output;
    for (const auto &leaf : std::vector<std::pair<const char *, unsigned long long>>{{"rx-data-cells", rx},
                                                                                     {"tx-data-cells", tx},
                                                                                     {"crc-errors", crc},
                                                                                     {"correctable-errors", ce},
                                                                                     {"uncorrectable-errors", uce}})
        EXPECT_TRUE(has(port.output, format("\"%s\":%llu", leaf.first, leaf.second))) << leaf.first << "\n"
                                                                                      << record << port.output;
    EXPECT_TRUE(has(port.output, "\"has-errors\":false")) << port.output;

    // The block's text: the cycle added the register's 31 bits and took its overflow bit.
    const std::string after = fabric_test::json_string(show(text_path).output, "text");
    EXPECT_EQ(after.rfind("CCH0 statistics for Instance 0/FC0/1:\n--------------------------------------\n", 0), 0u)
        << after;
    EXPECT_EQ(count(after), count(before) + 0x1234) << before << after;
    EXPECT_TRUE(has(after, format("\nCCH0 CchTotCellsCnt: %17s%16llu(ovf)\n", "", count(after)))) << after;
    EXPECT_FALSE(has(before, "CCH0 CchTotCellsCnt: " + std::string(17, ' ') + format("%16llu(ovf)", count(before))));
    EXPECT_EQ(after.substr(after.size() - 2), "\n\n");
    EXPECT_EQ(driver_->wait(std::chrono::milliseconds(0)), -1);
}

// The card taken out and put back: its ASICs lose their power meanwhile, and
// the card manager of each process (the driver's, and the rack server's,
// which then sends the card's topology again) tells of it. Its units and
// links go down with it and, once it is operational again and a discovery
// pass has run, come back up end to end from a cold start.
TEST_F(KolvaneLinksEndToEnd, ACardPutBackAfterItsRemovalBringsItsUnitsAndLinksBackUp) {
    auto card = [&](const std::string &what) {
        const std::string power = what == "remove" ? "off" : "on";
        for (int u = 0; u < 3; u++) ASSERT_EQ(ctl("0/FC0", format("hw power 0/FC0/%d ", u) + power).status, 0);
        ASSERT_EQ(ctl("0/FC0", "card " + what + " 0/FC0").status, 0);
        ASSERT_EQ(
            fabric_test::run_command(std::string(FABRIC_CTL_PATH) + " " + ctls_["0/RP0"] + " card " + what + " 0/FC0")
                .status,
            0);
    };
    card("remove");
    ASSERT_TRUE(traced(driver_->pid(), "main-info", "Fabric card removed. rack:0 :Slot: FC0 Card Type: 0x3\n"));
    for (int u = 0; u < 3; u++) EXPECT_TRUE(ctl_says("0/FC0", "asic", format("unit %d state NONE cause 6", u)));
    EXPECT_TRUE(has(ctl("0/FC0", "links 0").output, "unit 0 rtp none\nunit 0 tx up none\n"));
    EXPECT_TRUE(has(ctl("0/FC0", "links 0 0").output, "unit 0 link 0 rx oper 0 admin 1"));

    card("insert");
    ASSERT_TRUE(server_says("0/RP0", "topologies sent again on insertion 1"));
    ASSERT_TRUE(driver_says("0/FC0", {"unit 0 admin 0", "unit 1 admin 0", "unit 2 admin 0"}))
        << ctl("0/FC0", "state fsdb").output;
    ASSERT_EQ(ctl("0/FC0", "clock advance 10000").status, 0);  // a discovery pass
    for (int u = 0; u < 3; u++)
        EXPECT_TRUE(ctl_says("0/FC0", "asic", format("unit %d state NRML cause 1 pon-resets 2", u)))
            << ctl("0/FC0", "asic").output;
    EXPECT_TRUE(ctl_says("0/FC0", "sfe bringup", "request slot 0 mask 0x7 type 1 result 0\n3 requests"));
    for (int u = 0; u < 2; u++) {
        for (int l = 0; l < 4; l++)
            EXPECT_TRUE(stepped([&] {
                return has(ctl("0/FC0", format("links %d %d", u, l)).output,
                           format("unit %d link %d rx oper 1 admin 0 event 0xf3 reason 0x0", u, l));
            })) << ctl("0/FC0", format("links %d %d", u, l)).output;
        EXPECT_TRUE(
            has(ctl("0/FC0", format("links %d", u)).output, format("unit %d rtp 0-3\nunit %d tx up 0-3\n", u, u)))
            << ctl("0/FC0", format("links %d", u)).output;
    }
    EXPECT_EQ(driver_->wait(std::chrono::milliseconds(0)), -1);
}

}  // namespace
