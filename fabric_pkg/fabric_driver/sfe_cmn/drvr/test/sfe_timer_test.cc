// The main tick: its timerfd on the main loop, the software timers it polls
// on the stepped clock, their order and gates, and its wake-up checks.
#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <atomic>

#include "bde_test.h"
#include "fabric_test_text.h"
#include "pcibus.h"
#include "sfe_start_fixture.h"
#include "tickr_test.h"

namespace {

using fabric_test::format;
using sfe_test::calls;

// Drives the driver's main tick on the real main loop while the clock behind its software timers
// is frozen and stepped by hand. record_tick_hooks() replaces the handlers the tick calls with
// ones that log a name to calls(), so a test arms timers, calls advance() and compares the log.
// The g_ticks counter, raised by a hook on the loop and read by the test thread, tells advance()
// when a run has finished. The last test skips the running tick and calls sfe_timer_handler
// directly with prepared descriptors.
std::atomic<uint64_t> g_ticks;
uint32_t g_platform = 1;
int g_multicast = 0;

// Each handler of the tick records its name, then does what its default does.
void record_tick_hooks() {
    sfe_core_hooks_t &h = sfe_core_hooks;
    // The variable is read at call time, so a test can change the platform between runs without
    // installing the hooks again.
    h.hal_get_platform_type = [] { return g_platform; };
    h.hal_is_multicast_enabled = [] { return g_multicast; };
    h.asic_discover_timer_handler = []() -> long {
        calls().add("asic_discover");
        return sfe_core_hooks_default.asic_discover_timer_handler();
    };
    h.link_mon_timer_handler = [] {
        calls().add("link_mon");
        sfe_core_hooks_default.link_mon_timer_handler();
    };
    // Unlike the forwarding hooks, the two optics senders stop here: they log their argument and
    // report success with 0.
    h.send_cxp_cdr_speed_info = [](uint8_t all) -> long {
        calls().add(format("cxp_cdr_speed %u", all));
        return 0;
    };
    h.send_cxp_lane_mask_info = [](uint8_t all) -> long {
        calls().add(format("cxp_lane_mask %u", all));
        return 0;
    };
    h.deferral_timer_handler = [] {
        calls().add("deferral");
        sfe_core_hooks_default.deferral_timer_handler();
    };
    h.link_transmit_enable_timer_handler = [] {
        calls().add("transmit_enable");
        sfe_core_hooks_default.link_transmit_enable_timer_handler();
    };
    h.link_recover_timer_handler = [] {
        calls().add("link_recover");
        sfe_core_hooks_default.link_recover_timer_handler();
    };
    h.serdes_lcpll_mon_timer_handler = [] {
        calls().add("serdes_lcpll");
        sfe_core_hooks_default.serdes_lcpll_mon_timer_handler();
    };
    h.fsdb_notify_timer_handler = [] {
        calls().add("fsdb_notify");
        sfe_core_hooks_default.fsdb_notify_timer_handler();
    };
    h.stats_timer_handler = [] {
        calls().add("stats");
        sfe_core_hooks_default.stats_timer_handler();
    };
    h.fgid_fsm_timer_handler = [] {
        calls().add("fgid_fsm");
        sfe_core_hooks_default.fgid_fsm_timer_handler();
    };
    // The default is not called, so whatever state the multicast timer ends in comes from the tick
    // itself.
    h.asic_mcast_mon_timer_handler = [] { calls().add("mcast_mon"); };
    // Counts runs without logging to calls(), which keeps the expected lists free of an entry per
    // tick.
    h.process_conn_mgmt_timers = [] { g_ticks++; };
}

class TickTest : public sfe_test::StartTest {
protected:
    // Both globals outlive a test (AllTimersAwakeRunInTheTicksOrder leaves g_platform at 3), so
    // they are put back here. The clock is frozen last; from then on a software timer expires when
    // advance() steps it, while the timerfd keeps firing in real time.
    void SetUp() override {
        StartTest::SetUp();
        g_platform = 1;
        g_multicast = 0;
        record_tick_hooks();
        tickr_test_clock_freeze();
    }
    // The tick on the main loop, as the first phase starts it.
    void start_tick() {
        // Started on the loop's own thread through on_loop(), with the resulting descriptor
        // checked afterwards.
        on_loop([this] { ASSERT_EQ(sfe_timer_init(loop()), 0u); });
        ASSERT_GE(sfe_timer_fd, 0);
    }
    // Waits until the tick has run twice more (one whole run after now).
    void ticks() {
        // The first increment may belong to a run already under way when the count was read, and
        // that run may have looked at the timers too early. With a count of 7 the wait ends at 9,
        // so a run that began after the read is included.
        const uint64_t from = g_ticks.load();
        ASSERT_TRUE(wait_for([from] { return g_ticks.load() >= from + 2; }));
    }
    // Steps the frozen clock, then blocks until the tick has polled it, so a caller can check
    // calls() and timer states straight away.
    void advance(int64_t seconds) {
        tickr_test_clock_advance(seconds * 1000000000LL);
        ticks();
    }
};

TEST_F(TickTest, MillisecondsToATimespecAndTheConstants) {
    // Whole seconds go to tv_sec and the rest is scaled by 1,000,000: 1500 ms gives 1 s and 500
    // ms, which is 500,000,000 ns. The 999 and 1000 rows sit on either side of the carry, where
    // tv_nsec must stay below one second.
    const struct {
        uint32_t ms;
        long sec, nsec;
    } rows[] = {{0, 0, 0},    {10, 0, 10000000},    {999, 0, 999000000},
                {1000, 1, 0}, {1500, 1, 500000000}, {360000, 360, 0}};
    for (const auto &r : rows) {
        struct timespec ts;
        sfe_timer_ms_to_timespec(r.ms, &ts);
        EXPECT_EQ(ts.tv_sec, r.sec) << r.ms;
        EXPECT_EQ(ts.tv_nsec, r.nsec) << r.ms;
    }
    // A descriptor of -1 cannot be armed, and the failure comes back as -1.
    EXPECT_EQ(sfe_timer_start(-1, 10, 0), -1);
    EXPECT_EQ(sfe_timer_const_2_sec_fcn()->tv_sec, 2);
    EXPECT_EQ(sfe_timer_const_2_sec_fcn()->tv_nsec, 0);
}

// Every timer the second phase starts, all awake in one run: the run takes
// them in the tick's order, and the platform type decides between
// discovery and the optics and link recovery steps.
TEST_F(TickTest, AllTimersAwakeRunInTheTicksOrder) {
    // Hardware mode opens the gates of the link, LCPLL and multicast monitors. With the BDE marked
    // attached, an expired discovery timer goes straight to discovery instead of attaching first.
    kolvane_info_p->is_hw_env = 1;
    kolvane_info_p->is_bde_attached = 1;
    set_identity();
    record_hooks();
    start_tick();
    on_loop([] { ASSERT_EQ(sfe_connect_for_services(kolvane_info_p->main_loopa), 0); });
    // Drops whatever was logged during the start, so the next take() holds tick calls alone.
    calls().take();
    // 360 seconds is enough for all the timers in the list below to be due in the same run, which
    // makes the polling order visible.
    advance(360);
    EXPECT_EQ(calls().take(), (std::vector<std::string>{"asic_discover", "link_mon", "transmit_enable", "serdes_lcpll",
                                                        "fsdb_notify", "stats", "mcast_mon"}));
    // The handlers re-armed their timers; the multicast monitor is not re-armed on these cards.
    EXPECT_TRUE(tickr_running_and_sleeping(&kolvane_info_p->link_mon_timer));
    EXPECT_FALSE(tickr_running(&kolvane_info_p->mcast_mon_timer));
    // One more second brings back just the two steps with the short period; the others were
    // re-armed for longer or stopped.
    advance(1);
    EXPECT_EQ(calls().take(), (std::vector<std::string>{"transmit_enable", "fsdb_notify"}));

    g_platform = 3;
    on_loop([] {
        // The services are connected a second time in the same process, with cm_init stubbed to
        // succeed for that repeat.
        sfe_core_hooks.cm_init = [](loopa_t *) -> long { return 0; };
        ASSERT_EQ(sfe_connect_for_services(kolvane_info_p->main_loopa), 0);
    });
    calls().take();
    advance(360);
    EXPECT_EQ(calls().take(),
              (std::vector<std::string>{"link_mon", "cxp_cdr_speed 0", "cxp_lane_mask 0", "transmit_enable",
                                        "link_recover", "serdes_lcpll", "fsdb_notify", "stats", "mcast_mon"}));
    EXPECT_TRUE(tickr_running_and_awake(&kolvane_info_p->discovery_timer));  // not polled on this platform
    EXPECT_TRUE(tickr_running_and_sleeping(&kolvane_info_p->cxp_cdr_info_timer));
}

TEST_F(TickTest, GatesDecideWhetherAnExpiredTimerRuns) {
    kolvane_info_t *k = kolvane_info_p;
    // The three outcomes separate two kinds of gate. kStopped means the expiry was consumed and
    // not re-armed, kAwake means the timer is still expired because the tick passed it over, and
    // kRearmed means it is counting down again.
    enum After { kStopped, kAwake, kRearmed };
    const struct Row {
        const char *what;
        // Runs after the common defaults are set and before the timer is armed, so a row names
        // just what differs from them.
        std::function<void()> gate;
        tickr_timer_t *timer;
        // Seconds, used both to arm the timer and to step the clock, so the timer is due exactly
        // at the step.
        int64_t period;
        const char *call;  // null: nothing runs
        After after;
    } rows[] = {
        {"simulation: link monitor", [k] { k->is_hw_env = 0; }, &k->link_mon_timer, 10, nullptr, kStopped},
        {"simulation: LCPLL monitor", [k] { k->is_hw_env = 0; }, &k->serdes_lcpll_mon_timer, 30, nullptr, kStopped},
        {"simulation: multicast monitor", [k] { k->is_hw_env = 0; }, &k->mcast_mon_timer, 30, nullptr, kStopped},
        {"hardware: link monitor", [k] { k->is_hw_env = 1; }, &k->link_mon_timer, 10, "link_mon", kRearmed},
        {"link monitor bypassed", [k] { k->is_hw_env = 1, k->link_monitor_bypass = 1; }, &k->link_mon_timer, 10,
         nullptr, kStopped},
        {"statistics bypassed", [k] { k->stats_collection_bypass = 1; }, &k->stats_timer, 30, nullptr, kAwake},
        {"statistics", [] {}, &k->stats_timer, 30, "stats", kRearmed},
        {"link recovery bypassed", [k] { k->is_hw_env = 1, k->gn_lane_recovery_bypass = 1, g_platform = 3; },
         &k->link_recover_timer, 10, nullptr, kAwake},
        {"fgid without multicast", [] { g_multicast = 0; }, &k->fgid_fsm_timer, 1, nullptr, kAwake},
        {"fgid with multicast", [] { g_multicast = 1; }, &k->fgid_fsm_timer, 1, "fgid_fsm", kStopped},
        {"reset deferral", [] {}, &k->reset_deferral_timer, 2, "deferral", kStopped},
        {"discovery, nothing powered", [k] { k->is_bde_attached = 0, k->is_fe_powered = 0; }, &k->discovery_timer, 10,
         nullptr, kRearmed},
    };
    start_tick();
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        // The tick runs on this same loop, so a run sees either none of the row's setup or all of
        // it. g_multicast is not among the defaults; the two fgid rows set it themselves.
        on_loop([&] {
            k->is_hw_env = 0;
            k->link_monitor_bypass = 0;
            k->stats_collection_bypass = 0;
            k->gn_lane_recovery_bypass = 0;
            g_platform = 1;
            r.gate();
            const tickr_time_t d = {r.period, 0};
            tickr_start(r.timer, &d);
        });
        calls().take();
        advance(r.period);
        std::vector<std::string> want;
        // With a null call the expected list stays empty, which also proves that no other handler
        // ran.
        if (r.call != nullptr) want.push_back(r.call);
        EXPECT_EQ(calls().take(), want);
        switch (r.after) {
        case kStopped:
            EXPECT_FALSE(tickr_running(r.timer));
            break;
        case kAwake:
            EXPECT_TRUE(tickr_running_and_awake(r.timer));
            break;
        case kRearmed:
            EXPECT_TRUE(tickr_running_and_sleeping(r.timer));
            break;
        }
        // A timer left awake or re-armed could otherwise fire in a later row, whose defaults clear
        // the bypass flag that held it back.
        on_loop([&] { tickr_stop(r.timer); });
    }
    k->stats_collection_bypass = 0;
}

TEST_F(TickTest, DiscoveryAttachesTheBdeWhenPoweredAndDiscoversAPeriodLater) {
    ASSERT_EQ(pcibus_restore(), 0);
    bde_test_reset();
    kolvane_info_t *k = kolvane_info_p;
    start_tick();
    // Powered but not attached is the state in which an expiry attaches the BDE. That run re-arms
    // the timer instead of discovering, so it takes a second 10-second step to reach
    // asic_discover.
    on_loop([k] {
        k->is_fe_powered = 1;
        k->is_bde_attached = 0;
        tickr_start(&k->discovery_timer, timer_const_10_sec_fcn());
    });
    advance(10);
    EXPECT_EQ(k->is_bde_attached, 1);
    EXPECT_TRUE(sfe_test::buffer_has_line("main-info", "SFE: fabric_hal_bde_instance_attach : successful\n"));
    // The trace shows attached as 0 although the flag is 1 by now: the line is written before the
    // attach.
    EXPECT_TRUE(sfe_test::buffer_has_line("main-info", "sfe_timer_handler:305 is bde attached: 0, is_fe_powered: 1\n"));
    EXPECT_TRUE(calls().take().empty());  // discovery itself waits a period
    advance(10);
    EXPECT_EQ(calls().take(), (std::vector<std::string>{"asic_discover"}));
    EXPECT_TRUE(sfe_test::buffer_has_line("main-info", "SFE: device discovery starting...\n"));
    bde_test_reset();
}

// Standard output of the calls made while it lives.
class StdoutCapture {
public:
    // Flushing first sends text already buffered to the real output. The old descriptor is kept in
    // saved_, and O_TRUNC empties the file so that several captures can share one path.
    explicit StdoutCapture(const std::string &path) {
        fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, STDOUT_FILENO);
        close(fd);
    }
    // The flush must come before the descriptor is switched back, or text still in the stdio
    // buffer would go to the real output and be missing from the file.
    ~StdoutCapture() {
        fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
    }

private:
    // Owned duplicate of the original standard output, closed by the destructor.
    int saved_;
};

TEST_F(TickTest, TwoExpiriesAreOneRunAndBadWakeUpsStillRearmTheTick) {
    kolvane_info_t *k = kolvane_info_p;
    const std::string out = root_->path("/stdout");
    const int timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK);
    // An eventfd stands in for an expired timer: like a timerfd it yields an 8-byte count when
    // read, but the test can choose that count.
    const int counter = eventfd(0, EFD_NONBLOCK);
    int pipefd[2];
    ASSERT_EQ(pipe2(pipefd, O_NONBLOCK), 0);
    const struct Row {
        const char *what;
        int fd;           // handed to the handler
        int stored;       // sfe_timer_fd
        uint16_t events;  // handed to the handler
        std::function<void()> prepare;
        const char *line;  // printed, null for none
        bool work;
    } rows[] = {
        {"two expiries", counter, counter, LOOPA_EV_READ,
         [counter] {
             uint64_t two = 2;
             ASSERT_EQ(write(counter, &two, sizeof two), 8);
         },
         "Timer Handler: expired (2) times\n", true},
        {"bad flags", timer, timer, LOOPA_EV_READ | LOOPA_EV_ERROR, [] {}, "Timer Handler: bad flags 0xa\n", false},
        {"bad descriptor", pipefd[0], timer, LOOPA_EV_READ, [] {}, nullptr, false},
        {"short read", pipefd[0], pipefd[0], LOOPA_EV_READ, [&pipefd] { ASSERT_EQ(write(pipefd[1], "abc", 3), 3); },
         "Timer Handler: bad read 3\n", false},
        {"no expiry", timer, timer, LOOPA_EV_READ, [] {}, nullptr, false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        r.prepare();
        // The handler compares the descriptor it is handed with this global, so the "bad
        // descriptor" row makes the two differ.
        sfe_timer_fd = r.stored;
        // Armed for 1 second and then stepped by 2, this timer is due in each row. Whether
        // fsdb_notify gets logged therefore tells if the handler went on to poll the timers.
        tickr_start(&k->fsdb_notify_timer, timer_const_1_sec_fcn());
        tickr_test_clock_advance(2000000000LL);
        calls().take();
        {
            StdoutCapture capture(out);
            on_loop([&] { sfe_timer_handler(r.fd, r.events, nullptr); });
        }
        std::string printed = fabric_test::read_file(out);
        std::string want = r.line != nullptr ? r.line : "";
        // The message carries the stored descriptor, a number known only at run time, so the text
        // is built here and not in the table.
        if (std::string(r.what) == "bad descriptor") want = format("Timer Handler: bad timer fd %d\n", timer);
        EXPECT_EQ(printed, want);
        EXPECT_EQ(calls().count("fsdb_notify"), r.work ? 1u : 0u);
        // Rows that store the eventfd or the pipe are skipped, because timerfd_gettime works on
        // timerfds alone.
        if (r.stored == timer) {
            // Re-armed: still counting down, or (the tick being short) expired
            // already, which only an armed timer can be; disarming clears both.
            struct itimerspec its = {};
            ASSERT_EQ(timerfd_gettime(timer, &its), 0);
            uint64_t expiries = 0;
            const bool armed = its.it_value.tv_sec != 0 || its.it_value.tv_nsec != 0 ||
                               read(timer, &expiries, sizeof expiries) == static_cast<ssize_t>(sizeof expiries);
            EXPECT_TRUE(armed) << "the tick was not re-armed";
            its = {};
            // Leaves the timer disarmed with no count pending; the "no expiry" row depends on its
            // read finding nothing.
            timerfd_settime(timer, 0, &its, nullptr);
        }
        tickr_stop(&k->fsdb_notify_timer);
    }
    EXPECT_TRUE(sfe_test::buffer_has_line("main-error", "Timer Handler: bad flags 0xa\n"));
    // The descriptors are closed next, so the global must stop naming one of them before the
    // fixture is torn down.
    sfe_timer_fd = -1;
    close(timer);
    close(counter);
    close(pipefd[0]);
    close(pipefd[1]);
}

}  // namespace
