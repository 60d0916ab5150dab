// Programming through the manager as it runs on the router: libdorvent under
// fabric_host on 0/RP0, drivers for the fabric cards 0/FC0 and 0/FC1 of
// rack 0, and an fgid client process. Each scenario runs with test drivers
// (fgid_test_driver) and again with real drivers (kolvane, beside the rack
// server of rack 0) where the real driver can take its steps; what only the
// test driver shows (its event lines) is read from the real driver's state,
// its image and its units' multicast tables. The host's clock is frozen: the
// manager's timers move only when the test advances it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ctlchan.h"
#include "fabric_test_kolvane.h"
#include "fabric_test_text.h"
#include "fgid_process_fixture.h"

namespace {

using fabric_test::Child;
using fabric_test::eventually;
using fabric_test::format;
using fgid_test::channel_of;
using fgid_test::ctl;
using fgid_test::ManagerProcess;
using namespace std::chrono_literals;

bool starts(const std::string &l, const std::string &prefix) { return l.rfind(prefix, 0) == 0; }
bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

enum class Kind { kTestDriver, kKolvane };

// A test driver process for a fabric card of the simulated router.
class TestDriver {
public:
    explicit TestDriver(const std::string &node, bool fresh = true) : node_(node) {
        std::vector<std::string> args = {"--node", node};
        if (fresh) args.push_back("--fresh");
        proc_ = std::make_unique<Child>(FGID_TEST_DRIVER_PATH, args);
        started_ = starts(proc_->line(), "fgid_test_driver: rack ");
    }
    bool started() const { return started_; }
    std::string channel() const { return channel_of(node_, "fgid_test_driver"); }
    std::string ctl(const std::string &command) const { return fgid_test::ctl(channel(), "fgid " + command); }

    // The next event line starting with prefix (and holding text); "" when none came in time.
    std::string next(const std::string &prefix, const std::string &text = "") {
        return proc_->line_where(
            [&](const std::string &l) { return starts(l, prefix) && l.find(text) != std::string::npos; }, 20000ms);
    }
    // Waits for its registration, the manager's verdict and its answer to it.
    bool joined() {
        return next("REGISTERED") == "REGISTERED status 0 rack 0" && !next("MGR_DB").empty() &&
               !next("REPORTED").empty();
    }
    // The hardware value of an fgid ("" when the channel does not answer).
    std::string hw(uint32_t fgid) const {
        std::string l = ctl("show " + std::to_string(fgid));
        size_t at = l.find(" hw ");
        return at == std::string::npos ? l : l.substr(at + 4, l.find(' ', at + 4) - at - 4);
    }
    void kill() {
        proc_->kill(SIGKILL);
        proc_->wait();
    }
    // Ends it at the end of its input; its exit status (0: nothing leaked).
    int stop() {
        proc_->close_input();
        return proc_->wait();
    }

private:
    std::string node_;
    std::unique_ptr<Child> proc_;
    bool started_ = false;
};

// A card's driver as the scenarios use it, of either kind.
class Driver {
public:
    Driver(Kind kind, const fabric_test::TempRoot &root, const std::string &node, bool fresh = true) {
        if (kind == Kind::kTestDriver)
            test_ = std::make_unique<TestDriver>(node, fresh);
        else
            real_ = std::make_unique<fabric_test::KolvaneCard>(KOLVANE_PATH, root, node);
    }
    bool started() const { return test_ ? test_->started() : true; }
    // Registered and answered the manager's verdict ("" then, else what was seen).
    std::string join(bool wait_idle = true) {
        if (test_) return test_->joined() ? "" : "not joined";
        return real_->bring_up(wait_idle);
    }
    TestDriver &test() { return *test_; }
    fabric_test::KolvaneCard &real() { return *real_; }
    std::string channel() const { return test_ ? test_->channel() : real_->channel(); }

    // Downloads kept (not programmed, not reported) until let go: the test
    // driver's delay; the real driver's clock, which its table DMA is polled on.
    bool hold(bool on) {
        if (test_) return !test_->ctl(on ? "delay on" : "delay off").empty();
        return contains(real_->ctl(on ? "clock freeze" : "clock release"), "clock");
    }
    // The hardware value of an fgid: the real driver's first word where every unit agrees.
    std::string hw(uint32_t fgid) const {
        if (test_) return test_->hw(fgid);
        std::string first, all;
        bool same = true;
        for (int u = 0; u < fabric_test::KolvaneCard::kUnits; u++) {
            const std::string e = real_->entry(u, fgid);
            const std::string w = e.substr(0, e.find(' '));
            if (u == 0) first = w;
            same = same && w == first;
            all += format("unit %d: %s; ", u, e.c_str());
        }
        return same ? first : all;
    }
    // The value is in the hardware: at once from the test driver, whose event lines
    // the scenario has waited on; the real driver programs on its own time.
    bool shows(uint32_t fgid, const std::string &want) const {
        if (test_) return hw(fgid) == want;
        return eventually([&] { return hw(fgid) == want; });
    }
    std::string check() const { return test_ ? test_->ctl("check") : real_->ctl("fgid check"); }
    // The hardware value of fgid in the first ASIC overwritten.
    std::string corrupt(uint32_t fgid, const std::string &value) {
        if (test_) return test_->ctl(format("corrupt %u %s", fgid, value.c_str()));
        return real_->ctl(format("sdk mct 0 %u corrupt %s", fgid, value.c_str()));
    }
    void kill() { test_ ? test_->kill() : real_->kill(); }
    // Ended: the test driver at the end of its input, having leaked nothing;
    // the real one as its supervisor ends it.
    bool stop() { return test_ ? test_->stop() == 0 : real_->stop() == 128 + SIGTERM; }

private:
    std::unique_ptr<TestDriver> test_;
    std::unique_ptr<fabric_test::KolvaneCard> real_;
};

class FgidProgramming : public ::testing::TestWithParam<Kind> {
protected:
    FgidProgramming() : mgr_("0/RP0", real() ? std::vector<std::string>{KOLVANE_SCHEMA} : std::vector<std::string>{}) {}

    void SetUp() override {
        ASSERT_TRUE(mgr_.up());
        host_ = channel_of("0/RP0", "fgid");
        ASSERT_NE(ctl(host_, "clock freeze").find("clock frozen"), std::string::npos);
        auto r = ManagerProcess::client({"sdr add lr1 1"});
        ASSERT_EQ(r.status, 0) << r.output;
        if (real()) {
            ASSERT_NO_FATAL_FAILURE(start_rack_server());
        }
        d1_ = std::make_unique<Driver>(GetParam(), mgr_.root(), "0/FC0");
        d2_ = std::make_unique<Driver>(GetParam(), mgr_.root(), "0/FC1");
        ASSERT_TRUE(d1_->started() && d2_->started());
        ASSERT_EQ(d1_->join(), "");
        ASSERT_EQ(d2_->join(), "");
        client_ = ManagerProcess::interactive_client();
        ASSERT_EQ(ask("register bgp lr1 1"), "registered lr_client_id=0x100 status=0");
        const std::string l = ask("alloc 8");
        fgids_ = fabric_test::numbers_after(l, "fgids=");
        ASSERT_EQ(fgids_.size(), 8u) << l;
    }
    void TearDown() override {
        client_.reset();
        for (auto *d : {&d1_, &d2_}) {
            if (*d) {
                EXPECT_TRUE((*d)->stop());
            }
        }
        EXPECT_EQ(mgr_.stop(), 0);
        if (rack_server_) {
            rack_server_->kill(SIGTERM);
            EXPECT_EQ(rack_server_->wait(), 0);
        }
    }

    bool real() const { return GetParam() == Kind::kKolvane; }
    // The rack server of rack 0, which brings the real drivers' units up; they read the router from the root.
    void start_rack_server() {
        const fabric_test::TempRoot &root = mgr_.root();
        root.write("/etc/fabric/router.conf", fabric_test::read_file(SIMROUTER_SAMPLE));
        mkdir(root.path("/var").c_str(), 0755);
        mkdir(root.path("/var/log").c_str(), 0755);
        std::vector<std::string> args = fabric_test::service_args(FSDB_SERVICE);
        ASSERT_FALSE(args.empty());
        args.insert(args.end(), {"--node", "0/RP0", "--role", "active"});
        rack_server_ = std::make_unique<Child>(FABRIC_HOST_PATH, args);
        ASSERT_TRUE(starts(rack_server_->line(), "fabric_host: fsdb running on 0/RP0"));
    }

    std::string ask(const std::string &command, std::chrono::milliseconds limit = 10000ms) {
        client_->say(command);
        return client_->line(limit);
    }
    std::string program(uint32_t fgid, const std::string &racks, int ack_type) {
        return "program " + std::to_string(fgid) + " " + racks + " " + std::to_string(ack_type);
    }
    // Moves the manager's clock and waits for one tick of its timers to have run.
    void advance(int ms) {
        ASSERT_NE(ctl(host_, "clock advance " + std::to_string(ms)).find("clock frozen"), std::string::npos);
    }
    bool host_state_has(const std::string &text, std::chrono::milliseconds limit = 10s) {
        return eventually([&] { return contains(ctl(host_, "state host"), text); }, limit);
    }
    // The real driver's fgid client in a state (it has no event lines).
    static bool fgid_state_has(Driver &d, const std::string &text) {
        return eventually([&] { return contains(d.real().ctl("state fgid"), text); });
    }

    // The manager's number for a driver: the test drivers register in turn, a real one says.
    std::string driver_id(Driver &d, int in_turn) {
        if (!real()) return std::to_string(in_turn);
        const std::string s = d.real().ctl("state fgid");
        const size_t at = s.find("client ");
        return at == std::string::npos ? s : s.substr(at + 7, s.find(' ', at + 7) - at - 7);
    }

    ManagerProcess mgr_;
    std::string host_;
    std::unique_ptr<Child> rack_server_;
    std::unique_ptr<Driver> d1_, d2_;
    std::unique_ptr<Child> client_;
    std::vector<uint32_t> fgids_;
};

TEST_P(FgidProgramming, AProgramIsAcknowledgedOnceBothDriversHaveTheRevision) {
    const uint32_t f = fgids_[0];
    ASSERT_TRUE(d2_->hold(true));
    client_->say(program(f, "0:0x3", 2));
    if (!real()) {
        const std::string got1 = d1_->test().next("DOWNLOAD");
        EXPECT_TRUE(starts(got1, "DOWNLOAD rack 0 frdv ")) << got1;
        EXPECT_NE(got1.find("count 1 ack 2"), std::string::npos) << got1;
        ASSERT_FALSE(d1_->test().next("REPORTED").empty());
        EXPECT_NE(d2_->test().next("DOWNLOAD").find("held"), std::string::npos);
    } else {
        EXPECT_TRUE(d1_->shows(f, "0x3")) << d1_->hw(f);
        EXPECT_TRUE(d1_->real().idle());
        // Driver 2 has started its table DMA and waits for its polls.
        EXPECT_TRUE(fgid_state_has(*d2_, "state SFE_FGID_STATE_BASIC_DMA_INITIATED"));
    }
    // Driver 2 has not programmed it: no answer yet.
    EXPECT_EQ(client_->line(300ms), "");
    if (!real()) {
        EXPECT_NE(d2_->test().ctl("delay off").find("1 downloads applied"), std::string::npos);
    } else {
        EXPECT_TRUE(d2_->hold(false));
    }
    EXPECT_EQ(client_->line(10000ms), "programmed tran_id=3 status=0 nacked=-");
    EXPECT_EQ(d1_->hw(f), "0x3");
    EXPECT_EQ(d2_->hw(f), "0x3");
    EXPECT_TRUE(host_state_has("fgid drivers in sync 1"));

    // A basic acknowledgement is answered at once: the fgid is nacked for an
    // absent rack, and for a rack no router has; the racks there are programmed.
    EXPECT_EQ(ask(program(fgids_[1], "0:0x5,3:0x1", 1)),
              "programmed tran_id=4 status=2 nacked=" + std::to_string(fgids_[1]));
    EXPECT_EQ(ask(program(fgids_[2], "0:0x6,250:0x1", 1)),
              "programmed tran_id=5 status=2 nacked=" + std::to_string(fgids_[2]));
    if (!real()) {
        for (int i = 0; i < 2; i++) EXPECT_FALSE(d1_->test().next("DOWNLOAD").empty());
    }
    EXPECT_TRUE(d1_->shows(fgids_[1], "0x5")) << d1_->hw(fgids_[1]);
    EXPECT_TRUE(d1_->shows(fgids_[2], "0x6")) << d1_->hw(fgids_[2]);
    // A true acknowledgement says both drivers have programmed it: status 0
    // and no nacked list, whatever the request named.
    EXPECT_EQ(ask(program(fgids_[3], "0:0x7,3:0x1", 2)), "programmed tran_id=6 status=0 nacked=-");
    EXPECT_EQ(d1_->hw(fgids_[3]), "0x7");
    EXPECT_EQ(d2_->hw(fgids_[3]), "0x7");
}

TEST_P(FgidProgramming, ADriverKilledMidDownloadCatchesUpWhenBack) {
    ASSERT_TRUE(d2_->hold(true));
    for (int i = 0; i < 3; i++)
        EXPECT_NE(ask(program(fgids_[i], "0:0x" + std::to_string(i + 1), 1)).find("status=0"), std::string::npos);
    if (!real()) {
        for (int i = 0; i < 3; i++) EXPECT_NE(d2_->test().next("DOWNLOAD").find("held"), std::string::npos);
    } else {
        // Gathered, waiting for its buffering timer.
        EXPECT_TRUE(fgid_state_has(*d2_, "state SFE_FGID_STATE_BUFFERING"));
    }
    d2_->kill();
    // Programmed while it is away.
    for (int i = 3; i < 6; i++)
        EXPECT_NE(ask(program(fgids_[i], "0:0x" + std::to_string(i + 1), 1)).find("status=0"), std::string::npos);

    // Back (the test driver with the revisions its table kept, the real one
    // with nothing programmed): told to start over, then walked to the manager's revision.
    d2_ = std::make_unique<Driver>(GetParam(), mgr_.root(), "0/FC1", false);
    ASSERT_TRUE(d2_->started());
    if (!real()) {
        EXPECT_EQ(d2_->test().next("REGISTERED"), "REGISTERED status 0 rack 0");
        const std::string verdict = d2_->test().next("MGR_DB");
        EXPECT_TRUE(starts(verdict, "MGR_DB frdv ") && verdict.find("drdv 0 idt 0") != std::string::npos) << verdict;
        ASSERT_FALSE(d2_->test().next("REPORTED").empty());
    } else {
        ASSERT_EQ(d2_->join(false), "");
        EXPECT_TRUE(fgid_state_has(*d2_, "registered 1"));
    }
    advance(10000);
    if (!real()) {
        const std::string walked = d2_->test().next("DOWNLOAD");
        EXPECT_NE(walked.find("count 6 ack 1"), std::string::npos) << walked;
        EXPECT_FALSE(d2_->test().next("REPORTED").empty());
        EXPECT_NE(d2_->test().next("MGR_DB").find("idt 1"), std::string::npos);
    } else {
        EXPECT_TRUE(d2_->real().idle()) << d2_->real().ctl("state fgid");
    }
    for (int i = 0; i < 6; i++) EXPECT_TRUE(d2_->shows(fgids_[i], "0x" + std::to_string(i + 1))) << i;
    EXPECT_NE(d2_->check().find(real() ? " differ 0" : "entries 6 differ 0"), std::string::npos) << d2_->check();
    EXPECT_TRUE(host_state_has("fgid drivers in sync 1"));
    if (real()) return;

    // A driver that drops downloads unreported is sent them again when its timer expires.
    ASSERT_NE(d1_->test().ctl("drop 1"), "");
    EXPECT_NE(ask(program(fgids_[6], "0:0x7", 1)).find("status=0"), std::string::npos);
    EXPECT_FALSE(d1_->test().next("DOWNLOAD", "dropped").empty());
    EXPECT_TRUE(host_state_has("fgid drivers in sync 0"));
    advance(10000);
    EXPECT_FALSE(d1_->test().next("DOWNLOAD", "count 7 ack 1").empty());
    EXPECT_EQ(d1_->hw(fgids_[6]), "0x7");
    EXPECT_TRUE(host_state_has("fgid drivers in sync 1"));
}

TEST_P(FgidProgramming, TheConsistencyCheckRepairsACorruptedEntry) {
    const uint32_t f = fgids_[0], g = fgids_[1];
    EXPECT_NE(ask(program(f, "0:0x3", 2)).find("status=0"), std::string::npos);
    EXPECT_NE(ask(program(g, "0:0xc", 2)).find("status=0"), std::string::npos);
    ASSERT_NE(d1_->corrupt(f, "0x10").find("0x10"), std::string::npos);
    EXPECT_NE(d1_->check().find("differ 1 fgids " + std::to_string(f)), std::string::npos) << d1_->check();

    // The platform has no check of its own: the test sets the checker's drivers and the period.
    EXPECT_NE(ctl(host_, "consistency ask " + d1_->channel() + " " + d2_->channel()).find("asks 2"), std::string::npos);
    EXPECT_NE(ctl(host_, "consistency period 7").find("ERROR"), std::string::npos);
    EXPECT_NE(ctl(host_, "consistency period 1").find("every 1 minutes"), std::string::npos);
    advance(60000);
    // The checker asks each driver in turn on the manager's loop, and a real
    // driver's check reads all its tables: slow on a loaded machine.
    ASSERT_TRUE(host_state_has("consistency checker asks 2 drivers, last racks 0x1", 60s));
    // The flagged rack is downloaded again to both drivers at their next timer expiry.
    advance(10000);
    if (!real()) {
        for (Driver *d : {d1_.get(), d2_.get()}) EXPECT_FALSE(d->test().next("DOWNLOAD", "count 2 ack 1").empty());
    }
    EXPECT_TRUE(d1_->shows(f, "0x3")) << d1_->hw(f);
    EXPECT_EQ(d1_->hw(g), "0xc");
    EXPECT_NE(d1_->check().find("differ 0"), std::string::npos) << d1_->check();
    // The next period finds nothing.
    advance(60000);
    EXPECT_TRUE(host_state_has("last racks 0x0", 60s));
}

// ---- management data and debug commands, through the agents' tools ----

// The management agent's show tool with its words.
fabric_test::CommandResult show(const std::string &what) {
    return fabric_test::run_command(std::string(VARDIS_CLI_PATH) + " show '" + what + "'");
}
// The debug agent's tool running one of the manager's commands.
fabric_test::CommandResult debug(const std::string &words) {
    return fabric_test::run_command(std::string(WARDO_CLI_PATH) + " fabric_host " + words);
}

const std::string kOper = "/controller/fabric/oper/fgid";

bool has(const fabric_test::CommandResult &r, const std::string &text) {
    return r.output.find(text) != std::string::npos;
}

// The tree with the manager's values: statistics, a router's client and
// its fgids, an fgid's owner, destinations and rack bitmaps, each driver's
// ASICs read back, and the programming-error check of a rack.
TEST_P(FgidProgramming, TheShowToolPrintsTheManagersTree) {
    const uint32_t f = fgids_[0];
    const std::string fs = std::to_string(f);
    EXPECT_NE(ask(program(f, "0:0x3", 2)).find("status=0"), std::string::npos);
    auto r = show("fabric_fgid_statistics");
    EXPECT_EQ(r.status, 0) << r.output;
    for (const char *line : {"  sdr lr1\n    minmax       120832\n    utilization  8\n",
                             "    client bgp\n      client-id    0\n      pool         0\n      utilization  8\n",
                             "  pool 0\n    name         SDR\n    type         Shared\n    first-fgid   16384\n",
                             "  pool 1\n    name         NON_SDR\n    type         Dedicated\n",
                             "  summary 1\n    total        120832\n    utilization  16392\n"})
        EXPECT_TRUE(has(r, line)) << line << r.output;

    r = show(kOper + "/sdr{lr1}");
    EXPECT_EQ(r.status, 0) << r.output;
    std::string row;
    for (uint32_t g : fgids_)
        row += (row.empty() ? "" : ",") + std::string(7 - std::to_string(g).size(), ' ') + std::to_string(g);
    EXPECT_TRUE(has(r, "  client bgp\n    description  application.\n    fgid-range 0 120832\n      row " + row + "\n"))
        << r.output;

    ASSERT_NE(d2_->corrupt(f, "0x1").find("0x1"), std::string::npos);
    r = show(kOper + "/fgid{" + fs + "}");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(has(r, "fgid " + fs +
                           "\n  fabricq-ids  2\n  client       client id = 0, client name = bgp, SDR name = lr1\n"
                           "  destination 0/0/0, 0/0/1, \n"))
        << r.output;
    EXPECT_TRUE(has(r, "  rack 0\n    bitmap  " + std::string(62, '0') + "11-" + std::string(64, '0') + "\n"));
    EXPECT_TRUE(has(r, "  rack-row 0\n    bitmaps  0x0000000000000003-0000000000000000 "));
    // The test driver has two ASICs, the real one three; a driver's number is the manager's client id.
    const int asics = real() ? fabric_test::KolvaneCard::kUnits : 2;
    const std::string ok = ", Status: OK\ns123: " + std::string(64, '0') + "\n     -" + std::string(62, '0') + "11\n";
    std::string first = "driver " + driver_id(*d1_, 1) + "\n";
    for (int a = 0; a < asics; a++)
        first += format("        asic%d       0/FC0/%d", a, a) + ok + format("        asic%d-read  true\n", a);
    EXPECT_TRUE(has(r, "  hardware\n    rack 0\n") && has(r, "      " + first)) << first << r.output;
    EXPECT_TRUE(has(r, "      driver " + driver_id(*d2_, 2) + "\n        asic0       0/FC1/0, Status: ERR\ns123: " +
                           std::string(64, '0') + "\n     -" + std::string(63, '0') + "1\n"))
        << "its hardware was corrupted";

    // The real drivers keep static fgids of their own below the manager's first pool fgid.
    const std::string card = real() ? "/CPU0" : "";
    r = show(kOper + (real() ? "/prog-error{16384 120831}" : "/prog-error{0 120831}"));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(has(r, "  rack 0\n    rack-name      0\n    report         \n   0/FC0" + card +
                           ": \n   Total: 0\n\n   0/FC1" + card + ": " + std::string(6 - fs.size(), ' ') + fs +
                           " \n   Total: 1\n    errors-found   true\n"
                           "    errors         1\n    invalid-range  false\n    no-driver      false\n"))
        << r.output;
    EXPECT_TRUE(has(r, "  rack 240\n    rack-name      F0\n    no-driver      true\n")) << r.output;
    r = show(kOper + "/prog-error{9 8}/rack{0}");
    EXPECT_EQ(r.output, "rack 0\n  rack-name      0\n  invalid-range  true\n");

    // All 64 bits of a rack word: the real drivers answer each entry split at bit 48,
    // bits 48-63 as extension bits; every ASIC holds what was asked.
    const uint32_t g = fgids_[1];
    EXPECT_NE(ask(program(g, "0:0xa5a5a5a5a5a5a5a5", 2)).find("status=0"), std::string::npos);
    r = show(kOper + "/fgid{" + std::to_string(g) + "}");
    EXPECT_EQ(r.status, 0) << r.output;
    size_t oks = 0;
    for (size_t at = r.output.find("Status: OK"); at != std::string::npos; at = r.output.find("Status: OK", at + 1))
        oks++;
    EXPECT_EQ(oks, 2u * asics) << r.output;
    EXPECT_FALSE(has(r, "Status: ERR")) << r.output;
}

// A driver that does not answer (the test driver ignoring queries, the real
// one stopped): the agent hears the manager's error at its time limit, the
// manager serves its clients all the while, and once the driver answers again
// (the real one its stale queries first) a query is answered.
TEST_P(FgidProgramming, AQueryOfADriverThatDoesNotAnswer) {
    const uint32_t f = fgids_[0];
    EXPECT_NE(ask(program(f, "0:0x3", 2)).find("status=0"), std::string::npos);
    const std::string id = driver_id(*d2_, 2);
    if (!real()) {
        ASSERT_NE(d2_->test().ctl("queries ignore").find("queries ignored"), std::string::npos);
    } else {
        d2_->real().proc().kill(SIGSTOP);
    }
    struct Case {
        std::string path, asked, error;
    } cases[] = {
        {kOper + "/fgid{" + std::to_string(f) + "}/hardware/rack{0}/driver{" + id + "}", "BITMAP fgid",
         "fgid_driver client " + id + " of rack 0 did not answer within 5000 ms"},
        {kOper + "/prog-error{0 100}/rack{0}", "ERRLIST rack 0",
         "programming-error check of rack 0: fgid_driver client(s) " + id + " did not answer within 5000 ms"},
    };
    for (const Case &c : cases) {
        fabric_test::CommandResult r;
        std::atomic<bool> done{false};
        std::thread asker([&] {
            r = show(c.path);
            done = true;
        });
        if (!real()) {
            EXPECT_FALSE(d2_->test().next(c.asked, "ignored").empty());
        }
        EXPECT_EQ(ask("stats app 0 lr1"), "app name=bgp id=0 pool=0 used=8 hwm=8");
        if (!real()) {
            advance(5000);
        } else {
            // Nothing shows that the manager has asked a stopped driver: its clock is stepped until the agent has
            // the answer, however long a loaded machine takes to start the agent and send the query.
            (void)eventually(
                [&] {
                    advance(5000);
                    return eventually([&] { return done.load(); }, 500ms);
                },
                120s);
        }
        asker.join();
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_TRUE(has(r, c.error)) << r.output;
    }
    if (!real()) {
        ASSERT_NE(d2_->test().ctl("queries answer").find("queries answered"), std::string::npos);
    } else {
        d2_->real().proc().kill(SIGCONT);
    }
    auto r = show(kOper + "/fgid{" + std::to_string(f) + "}/hardware/rack{0}/driver{" + id + "}");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(has(r, "asic1       0/FC1/1, Status: OK")) << r.output;
}

// The seven debug commands through the debug agent's tool.
TEST_P(FgidProgramming, DebugCommandsThroughTheDebugAgent) {
    EXPECT_NE(ask(program(fgids_[0], "0:0x3", 2)).find("status=0"), std::string::npos);
    auto r = debug("list");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output,
              "display router\ndisplay card rack <rack> <card>\ndisplay fgid internal\ndisplay fgid pool\n"
              "display fgid lr <lr_client_id>\ndetail client\nconsistency_check_timer <1|5|10|disable>\n");
    struct Case {
        std::string words, text;
    } cases[] = {
        {"display router", "FGID Lumbra Router info:\n"},
        {"display card rack 0 1", "FGID Lumbra Card info:\n"},
        {"display fgid internal", "\n  lr_id= 0x1 lr_name= lr1\n  utilization 8 num_clients 1"},
        {"display fgid pool", "\n\nPool 0 ID 0 name SDR\nstart_block 512\n"},
        {"display fgid lr 256",
         "\n\nLR 1 Client 0 FGIDs allocated 8 first free block 512 Pool usage bitmap:\n0xffffff00 "},
        {"display fgid lr", "lr client id not provided\n"},
        {"detail client", "   FGIDS Allocated: 8 \n    16384-16391 \n\n   FGIDS Programmed: 1\n    16384 \n"},
        {"consistency_check_timer 5", "Fgid consistency check not supported for this platform.\n"},
    };
    for (const Case &c : cases) {
        r = debug("run " + c.words);
        EXPECT_EQ(r.status, 0) << c.words << ": " << r.output;
        EXPECT_TRUE(has(r, c.text)) << c.words << ": " << r.output;
    }
}

std::string kind_name(const ::testing::TestParamInfo<Kind> &info) {
    return info.param == Kind::kKolvane ? "Kolvane" : "TestDriver";
}
INSTANTIATE_TEST_SUITE_P(Drivers, FgidProgramming, ::testing::Values(Kind::kTestDriver, Kind::kKolvane), kind_name);

}  // namespace
