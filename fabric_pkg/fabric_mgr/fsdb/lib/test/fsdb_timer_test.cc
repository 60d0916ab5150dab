// The timer descriptor on the host's event loop, driving a supervision tick.
#include <gtest/gtest.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "fsdb_lib.h"
#include "tickr.h"
#include "tickr_test.h"

namespace {

TEST(TimerStart, SplitsMillisecondsAndArmsOnceOrRepeating) {
    const int fd = timerfd_create(CLOCK_REALTIME, 0);
    ASSERT_GE(fd, 0);
    // Milliseconds split into whole seconds and a nanosecond rest: 8500 gives 8 s and 500000000
    // ns.
    const struct {
        uint32_t ms;
        long sec, nsec;
    } cases[] = {{999, 0, 999000000}, {1000, 1, 0}, {1, 0, 1000000}, {8500, 8, 500000000}, {10000, 10, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.ms);
        ASSERT_EQ(fsdblib_timer_start(fd, c.ms, 1), 0);
        struct itimerspec now = {};
        ASSERT_EQ(timerfd_gettime(fd, &now), 0);
        EXPECT_EQ(now.it_interval.tv_sec, c.sec);
        EXPECT_EQ(now.it_interval.tv_nsec, c.nsec);
        // The kernel reports the time left, not the time set, so it can only be bounded from
        // above. It stays above zero because a repeating timer is re-armed on expiry.
        EXPECT_LE(now.it_value.tv_sec * 1000000000L + now.it_value.tv_nsec, c.sec * 1000000000L + c.nsec);
        EXPECT_GT(now.it_value.tv_sec + now.it_value.tv_nsec, 0);

        ASSERT_EQ(fsdblib_timer_start(fd, c.ms, 0), 0);
        ASSERT_EQ(timerfd_gettime(fd, &now), 0);
        EXPECT_EQ(now.it_interval.tv_sec + now.it_interval.tv_nsec, 0);
    }
    // Zero milliseconds disarms the timer, even when repetition is asked for.
    ASSERT_EQ(fsdblib_timer_start(fd, 0, 1), 0);
    struct itimerspec off = {};
    ASSERT_EQ(timerfd_gettime(fd, &off), 0);
    EXPECT_EQ(off.it_value.tv_sec + off.it_value.tv_nsec, 0);
    close(fd);

    EXPECT_EQ(fsdblib_timer_start(-1, 1000, 0), -1);
    EXPECT_EQ(fsdblib_timer_start(fd, 1000, 0), -1);  // closed
}

void never(int, uint16_t, void *) { FAIL(); }

TEST(TimerCreate, RefusedByTheLoopLeavesNoDescriptor) {
    // Starting from 7 shows that the failure itself writes -1.
    int32_t fd = 7;
    EXPECT_EQ(fsdblib_timer_create(nullptr, never, &fd), EINVAL);
    EXPECT_EQ(fd, -1);
}

// The supervision pattern: a one-shot tick re-armed at the end of every
// callback polls a passive timer on tickr's clock, which the test steps.
struct Tick {
    loopa_t *loop = nullptr;
    int32_t fd = -1;
    tickr_timer_t upgrade = {};
    int ticks = 0;
    int awake_at = 0;
    bool periodic = false;
};
Tick g_tick;

void on_tick(int fd, uint16_t events, void *ctx) {
    EXPECT_EQ(ctx, nullptr);
    EXPECT_EQ(events, LOOPA_EV_READ);
    EXPECT_EQ(fd, g_tick.fd);
    uint64_t expiries = 0;
    // Reading the 8-byte expiry count makes the descriptor unreadable until the next expiry; left
    // unread, it would keep reporting the old one.
    ASSERT_EQ(read(fd, &expiries, sizeof expiries), static_cast<ssize_t>(sizeof expiries));
    ++g_tick.ticks;
    if (tickr_running_and_awake(&g_tick.upgrade)) {
        g_tick.awake_at = g_tick.ticks;
        tickr_stop(&g_tick.upgrade);
        // The descriptor is disarmed before the loop goes away, and destroying the loop lets
        // loopa_block return to the test.
        fsdblib_timer_start(fd, 0, 0);
        loopa_destroy(g_tick.loop);
        return;
    }
    // The clock moves after this tick has already polled, so the timer is first seen awake on tick
    // 3.
    if (g_tick.ticks == 2) tickr_test_clock_advance(600LL * 1000000000LL);
    if (!g_tick.periodic) fsdblib_timer_start(fd, 1, 0);
}

class TimerOnLoop : public ::testing::TestWithParam<bool> {};

TEST_P(TimerOnLoop, TickPollsASteppedTimer) {
    // The state is global and the test runs twice, so ticks from the first run must not carry
    // over.
    g_tick = Tick{};
    g_tick.periodic = GetParam();
    // The clock is frozen before the timer starts, so that real time cannot add to the 600 s and
    // only the step in on_tick can wake it.
    tickr_test_clock_freeze();
    const tickr_time_t ppu = {600, 0};
    tickr_start(&g_tick.upgrade, &ppu);

    g_tick.loop = loopa_create("fsdb-timer-test", 0);
    ASSERT_NE(g_tick.loop, nullptr);
    ASSERT_EQ(fsdblib_timer_create(g_tick.loop, on_tick, &g_tick.fd), 0);
    ASSERT_GE(g_tick.fd, 0);
    struct itimerspec armed = {};
    ASSERT_EQ(timerfd_gettime(g_tick.fd, &armed), 0);
    EXPECT_EQ(armed.it_value.tv_sec + armed.it_value.tv_nsec, 0);  // created disarmed

    ASSERT_EQ(fsdblib_timer_start(g_tick.fd, 1, g_tick.periodic), 0);
    EXPECT_EQ(loopa_block(g_tick.loop), 0);
    EXPECT_EQ(g_tick.awake_at, 3);  // the tick after the clock stepped past 600 s
    tickr_test_clock_release();
    close(g_tick.fd);
}

INSTANTIATE_TEST_SUITE_P(OneShotAndPeriodic, TimerOnLoop, ::testing::Bool());

}  // namespace
