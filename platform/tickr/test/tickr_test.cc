/*
 * Checks the timers by stepping a frozen clock and comparing all three predicates after each step,
 * so that deadlines can be tested to the nanosecond without sleeping. The fixture freezes the
 * process-wide clock before each test and releases it afterwards. Steps are not undone, because
 * the clock never goes back, so tests measure from their own start and not from a fixed time. The
 * last test adds threads that write one timer while another polls it.
 */
#include "tickr.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <thread>
#include <vector>

#include "tickr_test.h"

namespace {

constexpr int64_t kMs = 1000000;
constexpr int64_t kSec = 1000 * kMs;

// Joins the two parts into one count so that readings can be subtracted and compared directly.
int64_t now_ns() {
    tickr_time_t t;
    tickr_gettime(&t);
    return t.tv_sec * kSec + t.tv_nsec;
}

// Every test runs on the frozen clock; time moves only when a test steps it.
class TickrTest : public ::testing::Test {
protected:
    void SetUp() override { tickr_test_clock_freeze(); }
    void TearDown() override { tickr_test_clock_release(); }
};

struct State {
    int running, awake, sleeping;
};

// Checks all three predicates together, so a state that contradicts itself, such as awake but not
// running, fails as well. The trace label tells which step of a test failed.
void expect_state(const tickr_timer_t &t, State want, const char *what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(tickr_running(&t), want.running);
    EXPECT_EQ(tickr_running_and_awake(&t), want.awake);
    EXPECT_EQ(tickr_running_and_sleeping(&t), want.sleeping);
}

// The three valid combinations: awake and sleeping exclude each other, and either one implies
// running.
constexpr State kStopped = {0, 0, 0};
constexpr State kSleeping = {1, 0, 1};
constexpr State kAwake = {1, 1, 0};

TEST_F(TickrTest, TruthTableThroughALifetime) {
    tickr_timer_t t;
    memset(&t, 0, sizeof t);
    expect_state(t, kStopped, "zero-filled");
    tickr_start(&t, timer_const_1_sec_fcn());
    expect_state(t, kSleeping, "just started");
    // Stops 1 ns short, so that the next step of 1 ns lands exactly on the deadline and shows that
    // equality counts as awake.
    tickr_test_clock_advance(kSec - 1);
    expect_state(t, kSleeping, "1 ns before the deadline");
    tickr_test_clock_advance(1);
    expect_state(t, kAwake, "at the deadline");
    tickr_test_clock_advance(kSec);
    expect_state(t, kAwake, "1 s past the deadline");
    tickr_stop(&t);
    expect_state(t, kStopped, "stopped after expiry");
    tickr_start(&t, timer_const_1_sec_fcn());
    expect_state(t, kSleeping, "restarted: counts from the restart");
    tickr_test_clock_advance(kSec);
    expect_state(t, kAwake, "restarted and expired");
    // Starts without a stop in between: the new deadline replaces the expired one, and the timer
    // goes from awake straight back to sleeping.
    tickr_start(&t, timer_const_10_sec_fcn());
    expect_state(t, kSleeping, "re-armed while awake");
    tickr_stop(&t);
    tickr_stop(&t);
    expect_state(t, kStopped, "stopped twice");
}

TEST_F(TickrTest, DurationsAreNormalisedAndSaturate) {
    struct Case {
        const char *what;
        tickr_time_t duration;
        int64_t sleeping_until_ns;  // awake from here on
    };
    const Case cases[] = {
        {"nanoseconds over one second", {0, 1500 * kMs}, 1500 * kMs},
        {"seconds and nanoseconds", {2, 250 * kMs}, 2250 * kMs},
        {"zero", {0, 0}, 0},
        {"negative: already expired", {-5, 0}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        tickr_timer_t t = {};
        tickr_start(&t, &c.duration);
        // Zero and negative durations have no sleeping moment to look at; they must be awake at
        // once, with no step of the clock.
        if (c.sleeping_until_ns > 0) {
            tickr_test_clock_advance(c.sleeping_until_ns - 1);
            expect_state(t, kSleeping, "just before");
            tickr_test_clock_advance(1);
        }
        expect_state(t, kAwake, "at the deadline");
    }
    // A huge duration must not wrap into the past.
    tickr_timer_t t = {};
    // The seconds overflow when converted and clamp to INT64_MAX, and adding the nanoseconds and
    // the current reading keeps them there. The 1000 hours stepped below, 3.6e15 ns, stay far
    // short of that limit of about 9.2e18.
    const tickr_time_t huge = {INT64_MAX, INT64_MAX};
    tickr_start(&t, &huge);
    tickr_test_clock_advance(1000 * 3600 * kSec);
    expect_state(t, kSleeping, "huge duration");
}

TEST_F(TickrTest, ConstantDurations) {
    struct Case {
        const tickr_time_t *(*fn)(void);
        int64_t seconds;
    };
    const Case cases[] = {
        {timer_const_1_sec_fcn, 1},     {timer_const_10_sec_fcn, 10}, {timer_const_30_sec_fcn, 30},
        {timer_const_1_min_fcn, 60},    {timer_const_5_min_fcn, 300}, {timer_const_10_min_fcn, 600},
        {timer_const_60_min_fcn, 3600},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.seconds);
        const tickr_time_t *d = c.fn();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->tv_sec, c.seconds);
        EXPECT_EQ(d->tv_nsec, 0);
        // Compares the pointers, not the contents: callers may keep the address, as each function
        // returns one static record.
        EXPECT_EQ(d, c.fn()) << "the same constant every call";
    }
}

// The owner's pattern: on each 10 ms tick, an awake timer is stopped, worked
// and restarted. A 10 s periodic timer over 35 s of ticks fires 3 times.
TEST_F(TickrTest, PollingPatternOnSteppedTicks) {
    tickr_timer_t periodic = {};
    tickr_timer_t one_shot = {};
    const tickr_time_t thirty = {30, 0};
    tickr_start(&periodic, timer_const_10_sec_fcn());
    tickr_start(&one_shot, &thirty);
    int periodic_runs = 0, one_shot_runs = 0;
    // 3500 ticks of 10 ms make 35 s. The periodic timer fires at 10, 20 and 30 s and is next due
    // at 40 s; the one-shot fires at 30 s, in the same tick as the third periodic run.
    for (int tick = 0; tick < 3500; ++tick) {
        tickr_test_clock_advance(10 * kMs);
        if (tickr_running_and_awake(&periodic)) {
            tickr_stop(&periodic);
            ++periodic_runs;
            // The restart happens in the tick that reaches the deadline exactly, so no delay
            // builds up. With ticks that overshoot, each period would count from the later moment.
            tickr_start(&periodic, timer_const_10_sec_fcn());
        }
        if (tickr_running_and_awake(&one_shot)) {
            // Without this stop the expired timer would stay awake and be counted again on each of
            // the remaining ticks.
            tickr_stop(&one_shot);
            ++one_shot_runs;
        }
    }
    EXPECT_EQ(periodic_runs, 3);
    EXPECT_EQ(one_shot_runs, 1);
    EXPECT_FALSE(tickr_running(&one_shot));
}

TEST_F(TickrTest, ClockStepsExactlyAndNeverGoesBack) {
    tickr_time_t before;
    tickr_gettime(&before);
    EXPECT_GE(before.tv_nsec, 0);
    EXPECT_LT(before.tv_nsec, kSec);
    int64_t t0 = now_ns();
    EXPECT_EQ(now_ns(), t0) << "frozen";
    tickr_test_clock_advance(1500 * kMs);
    EXPECT_EQ(now_ns(), t0 + 1500 * kMs);
    tickr_test_clock_advance(-kSec);
    EXPECT_EQ(now_ns(), t0 + 1500 * kMs) << "a negative step is ignored";
    // Together with the earlier 1.5 s this makes 3601.5 s, the 3601500 ms expected below.
    tickr_test_clock_advance(3600 * kSec);
    tickr_test_clock_release();
    EXPECT_FALSE(tickr_test_clock_frozen());
    // Only a lower bound can be checked here, because real time passes between the release and the
    // reading.
    EXPECT_GE(now_ns(), t0 + 3601500 * kMs) << "runs on from where it stood";
    int64_t refrozen = tickr_test_clock_freeze();
    EXPECT_GE(refrozen, t0 + 3601500 * kMs);
    EXPECT_EQ(now_ns(), refrozen);
}

TEST_F(TickrTest, NullArgumentsAreHarmless) {
    tickr_timer_t t = {};
    tickr_start(nullptr, timer_const_1_sec_fcn());
    tickr_start(&t, nullptr);
    tickr_stop(nullptr);
    tickr_gettime(nullptr);
    // A start without a duration must leave the timer as it was, not arm it with a duration of
    // zero, which would read as awake.
    expect_state(t, kStopped, "start with no duration");
    EXPECT_EQ(tickr_running(nullptr), 0);
    EXPECT_EQ(tickr_running_and_awake(nullptr), 0);
    EXPECT_EQ(tickr_running_and_sleeping(nullptr), 0);
}

// Other threads restart and stop a timer while its owner polls it. The clock
// stands still and every start is 10 s ahead, so a consistent read can never
// be awake; the last operation decides the state.
TEST_F(TickrTest, StartAndStopFromOtherThreads) {
    tickr_timer_t t = {};
    std::atomic<bool> stop_polling{false};
    std::atomic<int> awake_seen{0};
    std::thread poller([&] {
        while (!stop_polling.load()) {
            // Awake would mean a torn or mixed value, since the only values written are 0 and a
            // deadline 10 s ahead of the standing clock.
            if (tickr_running_and_awake(&t)) awake_seen.fetch_add(1);
            int running = tickr_running(&t);
            (void)running;
        }
    });
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w) {
        writers.emplace_back([&, w] {
            for (int i = 0; i < 20000; ++i) {
                // Each writer alternates between start and stop, and neighbouring writers begin
                // with opposite operations, so both kinds compete throughout.
                if ((i + w) % 2 == 0)
                    tickr_start(&t, timer_const_10_sec_fcn());
                else
                    tickr_stop(&t);
            }
        });
    }
    // The writers are joined before the poller is told to stop, so that polling covers the whole
    // time in which the timer is written.
    for (auto &th : writers) th.join();
    stop_polling.store(true);
    poller.join();
    EXPECT_EQ(awake_seen.load(), 0);

    // The race above may end in either state, so the timer is put into a known one here. Joining
    // at once orders the write before the check that follows.
    std::thread([&] { tickr_stop(&t); }).join();
    expect_state(t, kStopped, "stopped by another thread");
    std::thread([&] { tickr_start(&t, timer_const_10_sec_fcn()); }).join();
    expect_state(t, kSleeping, "started by another thread");
    tickr_test_clock_advance(10 * kSec);
    expect_state(t, kAwake, "expired on the owner's clock");
}

}  // namespace
