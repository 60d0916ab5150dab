// Programming through the manager as it runs on the router: libdorvent under
// fabric_host on 0/RP0, two test drivers (fgid_test_driver) for the fabric
// cards 0/FC0 and 0/FC1 of rack 0, and an fgid client process. The host's
// clock is frozen: the manager's timers move only when the test advances it.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ctlchan.h"
#include "fgid_process_fixture.h"

namespace {

using fabric_test::Child;
using fgid_test::channel_of;
using fgid_test::ctl;
using fgid_test::ManagerProcess;
using namespace std::chrono_literals;

bool starts(const std::string &l, const std::string &prefix) { return l.rfind(prefix, 0) == 0; }

// A test driver process for a fabric card of the simulated router.
class Driver {
public:
    explicit Driver(const std::string &node, bool fresh = true) : node_(node) {
        std::vector<std::string> args = {"--node", node};
        if (fresh) args.push_back("--fresh");
        proc_ = std::make_unique<Child>(FGID_TEST_DRIVER_PATH, args);
        started_ = starts(proc_->line(), "fgid_test_driver: rack ");
    }
    bool started() const { return started_; }
    Child &proc() { return *proc_; }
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
    std::string check() const { return ctl("check"); }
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

class FgidProgramming : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mgr_.up());
        host_ = channel_of("0/RP0", "fgid");
        ASSERT_NE(ctl(host_, "clock freeze").find("clock frozen"), std::string::npos);
        auto r = ManagerProcess::client({"sdr add lr1 1"});
        ASSERT_EQ(r.status, 0) << r.output;
        d1_ = std::make_unique<Driver>("0/FC0");
        d2_ = std::make_unique<Driver>("0/FC1");
        ASSERT_TRUE(d1_->started() && d2_->started());
        ASSERT_TRUE(d1_->joined());
        ASSERT_TRUE(d2_->joined());
        client_ = ManagerProcess::interactive_client();
        ASSERT_EQ(ask("register bgp lr1 1"), "registered lr_client_id=0x100 status=0");
        std::string l = ask("alloc 8");
        const size_t at = l.find("fgids=");
        ASSERT_NE(at, std::string::npos) << l;
        std::istringstream in(l.substr(at + 6));
        for (std::string f; std::getline(in, f, ',');) fgids_.push_back(static_cast<uint32_t>(std::stoul(f)));
        ASSERT_EQ(fgids_.size(), 8u);
    }
    void TearDown() override {
        client_.reset();
        EXPECT_EQ(d1_->stop(), 0);
        EXPECT_EQ(d2_->stop(), 0);
        EXPECT_EQ(mgr_.stop(), 0);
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
    bool host_state_has(const std::string &text) {
        for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;) {
            if (ctl(host_, "state host").find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(10ms);  // the host's state has nothing to wait on
        }
        return false;
    }

    ManagerProcess mgr_;
    std::string host_;
    std::unique_ptr<Driver> d1_, d2_;
    std::unique_ptr<Child> client_;
    std::vector<uint32_t> fgids_;
};

TEST_F(FgidProgramming, AProgramIsAcknowledgedOnceBothDriversHaveTheRevision) {
    const uint32_t f = fgids_[0];
    ASSERT_NE(d2_->ctl("delay on"), "");
    client_->say(program(f, "0:0x3", 2));
    const std::string got1 = d1_->next("DOWNLOAD");
    EXPECT_TRUE(starts(got1, "DOWNLOAD rack 0 frdv ")) << got1;
    EXPECT_NE(got1.find("count 1 ack 2"), std::string::npos) << got1;
    ASSERT_FALSE(d1_->next("REPORTED").empty());
    EXPECT_NE(d2_->next("DOWNLOAD").find("held"), std::string::npos);
    // Driver 2 has not programmed it: no answer yet.
    EXPECT_EQ(client_->line(300ms), "");
    EXPECT_NE(d2_->ctl("delay off").find("1 downloads applied"), std::string::npos);
    EXPECT_EQ(client_->line(10000ms), "programmed tran_id=3 status=0 nacked=-");
    EXPECT_EQ(d1_->hw(f), "0x3");
    EXPECT_EQ(d2_->hw(f), "0x3");
    EXPECT_TRUE(host_state_has("fgid drivers in sync 1"));

    // A basic acknowledgement is answered at once; an absent rack's bitmap is refused.
    EXPECT_EQ(ask(program(fgids_[1], "0:0x5,3:0x1", 1)),
              "programmed tran_id=4 status=2 nacked=" + std::to_string(fgids_[1]));
    // Racks beyond those the manager keeps: refused, nothing sent.
    EXPECT_EQ(ask(program(fgids_[2], "250:0x1", 2)), "programmed tran_id=5 status=4 nacked=-");
    EXPECT_FALSE(d1_->next("DOWNLOAD").empty());  // fgids_[1]
    EXPECT_EQ(d1_->hw(fgids_[1]), "0x5");
    EXPECT_EQ(d1_->hw(fgids_[2]), "0x0");
}

TEST_F(FgidProgramming, ADriverKilledMidDownloadCatchesUpWhenBack) {
    ASSERT_NE(d2_->ctl("delay on"), "");
    for (int i = 0; i < 3; i++)
        EXPECT_NE(ask(program(fgids_[i], "0:0x" + std::to_string(i + 1), 1)).find("status=0"), std::string::npos);
    for (int i = 0; i < 3; i++) EXPECT_NE(d2_->next("DOWNLOAD").find("held"), std::string::npos);
    d2_->kill();
    // Programmed while it is away.
    for (int i = 3; i < 6; i++)
        EXPECT_NE(ask(program(fgids_[i], "0:0x" + std::to_string(i + 1), 1)).find("status=0"), std::string::npos);

    // Back with the revisions its table kept: told to start over, then walked to the manager's revision.
    d2_ = std::make_unique<Driver>("0/FC1", false);
    ASSERT_TRUE(d2_->started());
    EXPECT_EQ(d2_->next("REGISTERED"), "REGISTERED status 0 rack 0");
    const std::string verdict = d2_->next("MGR_DB");
    EXPECT_TRUE(starts(verdict, "MGR_DB frdv ") && verdict.find("drdv 0 idt 0") != std::string::npos) << verdict;
    ASSERT_FALSE(d2_->next("REPORTED").empty());
    advance(10000);
    const std::string walked = d2_->next("DOWNLOAD");
    EXPECT_NE(walked.find("count 6 ack 1"), std::string::npos) << walked;
    EXPECT_FALSE(d2_->next("REPORTED").empty());
    EXPECT_NE(d2_->next("MGR_DB").find("idt 1"), std::string::npos);
    for (int i = 0; i < 6; i++) EXPECT_EQ(d2_->hw(fgids_[i]), "0x" + std::to_string(i + 1)) << i;
    EXPECT_NE(d2_->check().find("entries 6 differ 0"), std::string::npos) << d2_->check();
    EXPECT_TRUE(host_state_has("fgid drivers in sync 1"));

    // A driver that drops downloads unreported is sent them again when its timer expires.
    ASSERT_NE(d1_->ctl("drop 1"), "");
    EXPECT_NE(ask(program(fgids_[6], "0:0x7", 1)).find("status=0"), std::string::npos);
    EXPECT_FALSE(d1_->next("DOWNLOAD", "dropped").empty());
    EXPECT_TRUE(host_state_has("fgid drivers in sync 0"));
    advance(10000);
    EXPECT_FALSE(d1_->next("DOWNLOAD", "count 7 ack 1").empty());
    EXPECT_EQ(d1_->hw(fgids_[6]), "0x7");
    EXPECT_TRUE(host_state_has("fgid drivers in sync 1"));
}

TEST_F(FgidProgramming, TheConsistencyCheckRepairsACorruptedEntry) {
    const uint32_t f = fgids_[0], g = fgids_[1];
    EXPECT_NE(ask(program(f, "0:0x3", 2)).find("status=0"), std::string::npos);
    EXPECT_NE(ask(program(g, "0:0xc", 2)).find("status=0"), std::string::npos);
    ASSERT_NE(d1_->ctl("corrupt " + std::to_string(f) + " 0x10").find("0x10"), std::string::npos);
    EXPECT_NE(d1_->check().find("differ 1 fgids " + std::to_string(f)), std::string::npos) << d1_->check();

    // The platform has no check of its own: the test sets the checker's drivers and the period.
    EXPECT_NE(ctl(host_, "consistency ask " + d1_->channel() + " " + d2_->channel()).find("asks 2"), std::string::npos);
    EXPECT_NE(ctl(host_, "consistency period 7").find("ERROR"), std::string::npos);
    EXPECT_NE(ctl(host_, "consistency period 1").find("every 1 minutes"), std::string::npos);
    advance(60000);
    ASSERT_TRUE(host_state_has("consistency checker asks 2 drivers, last racks 0x1"));
    // The flagged rack is downloaded again to both drivers at their next timer expiry.
    advance(10000);
    for (Driver *d : {d1_.get(), d2_.get()}) EXPECT_FALSE(d->next("DOWNLOAD", "count 2 ack 1").empty());
    EXPECT_EQ(d1_->hw(f), "0x3");
    EXPECT_EQ(d1_->hw(g), "0xc");
    EXPECT_NE(d1_->check().find("differ 0"), std::string::npos) << d1_->check();
    // The next period finds nothing.
    advance(60000);
    EXPECT_TRUE(host_state_has("last racks 0x0"));
}

}  // namespace
