// The supervision tick: the back-off schedule, the watches in their order,
// the hold-off of the message processing, the upgrade timer on the stepped
// clock and the cluster size file.
#include <gtest/gtest.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include "fsdbagg_fixture.h"
#include "tickr_test.h"
#include "zeb_errmsg_test.h"

namespace {

using fsdbagg_test::traced;

constexpr int kNotConnected = FSDBAGG_ERR_NOT_CONNECTED;
constexpr int kNotOwned = FSDBAGG_ERR_RACK_NOT_OWNED;

// Everything up and this aggregator active; the tests take pieces away.
class Supervision : public Records {
protected:
    void SetUp() override {
        Records::SetUp();
        fsdbagg_ktrail_server_init();
        fsdb_router_db &r = router();
        r.pm_connected = r.role_established = r.role_active = 1;
        r.nm_connected = r.ip_known = r.nodeid_known = r.cm_connected = r.ha_peer_connected = 1;
        r.ha_role = FSDB_HA_ROLE_ACTIVE;
    }
    void TearDown() override {
        tickr_test_clock_release();
        Records::TearDown();
    }
    int tick() { return fsdbagg_process_timeout(FSDBAGG_TICK_MS); }
    // Ticks n times; the results.
    std::vector<int> ticks(int n) {
        std::vector<int> out;
        for (int i = 0; i < n; i++) out.push_back(tick());
        return out;
    }
};

// 30000 << n in 32 bits with the shift count modulo 32: from 18 retries on
// the bits shifted out are lost, from 28 on nothing is left, at 32 it starts over.
TEST(Backoff, Thresholds) {
    struct Case {
        uint32_t retries, ms;
    } cases[] = {{0, 30000},        {1, 60000},        {2, 120000},       {3, 240000}, {16, 1966080000u},
                 {17, 3932160000u}, {18, 3569352704u}, {27, 2147483648u}, {28, 0},     {31, 0},
                 {32, 30000},       {33, 60000},       {UINT32_MAX, 0}};
    for (const Case &c : cases) EXPECT_EQ(fsdbagg_backoff_threshold(c.retries), c.ms) << c.retries;
}

// The card manager down from the start: restarted on ticks 4, 8, 15 and 29
// (34000, 68000, 127500 and 246500 ms of waiting).
TEST_F(Hosted, CardManagerBackoff) {
    ASSERT_EQ(start(FSDB_HA_ROLE_ACTIVE), 0);
    ASSERT_TRUE(eventually([this] { return router().nm_connected && router().ip_known && router().nodeid_known; }));
    std::vector<int> restarts;
    on_loop([&] {
        router().cm_connected = 0;
        for (int tick = 1; tick <= 30; tick++) {
            const uint32_t before = router().cm_retry;
            EXPECT_EQ(fsdbagg_process_timeout(FSDBAGG_TICK_MS), kNotConnected);
            if (router().cm_retry != before) restarts.push_back(tick);
        }
    });
    EXPECT_EQ(restarts, (std::vector<int>{4, 8, 15, 29}));
    EXPECT_EQ(traced("host-error", "FSDB SRVR fsdbagg_process_timeout_for_external_server CM Retry.. Count"), 4);
    EXPECT_EQ(traced("host-error", "CM connection not established duration 240000 ms  reset retry 3"), 1);
    // The last client started comes up; the schedule starts over.
    ASSERT_TRUE(eventually([this] { return router().cm_connected == 1; }));
    on_loop([this] {
        fsdbagg_process_timeout(FSDBAGG_TICK_MS);
        EXPECT_EQ(router().cm_wait_ms, 0u);
        EXPECT_EQ(router().cm_retry, 0u);
    });
}

// Past 17 retries the thresholds the 32-bit arithmetic gives are already
// passed: a retry is counted on every tick. The wait is a 32-bit count too:
// it wraps, and the schedule of the retries reached goes on from there.
TEST_F(Supervision, BackoffPastSeventeenRetries) {
    fsdb_router_db &r = router();
    r.pm_connected = 0;
    r.pm_retry = 17;
    r.pm_wait_ms = fsdbagg_backoff_threshold(17) - 1;
    tick();
    EXPECT_EQ(r.pm_retry, 18u);
    tick();
    EXPECT_EQ(r.pm_retry, 19u);
    r.pm_retry = 32;  // threshold 30000 again
    r.pm_wait_ms = UINT32_MAX - 100;
    tick();
    EXPECT_EQ(r.pm_wait_ms, FSDBAGG_TICK_MS - 101);
    EXPECT_EQ(r.pm_retry, 32u);
    ticks(3);
    EXPECT_EQ(r.pm_retry, 33u);
}

TEST_F(Supervision, ProcessManager) {
    router().role_established = 0;
    std::vector<int> rcs = ticks(7);
    EXPECT_EQ(rcs, std::vector<int>(7, kNotConnected));
    EXPECT_EQ(traced("host-error", "Process role not established duration 30000 ms reset retry 1"), 7);
    EXPECT_EQ(traced("host-error", "No Role from PM yet.."), 0);
    tick();  // 68000 ms
    EXPECT_EQ(traced("host-error", "No Role from PM yet.."), 1);
    EXPECT_EQ(fsdbagg_test::msgs_passes, 0);

    router().role_established = 1;
    router().pm_connected = 0;
    router().pm_wait_ms = 0;
    ticks(4);
    EXPECT_EQ(traced("host-error", "PM connection not established duration 30000 ms"), 1);
    EXPECT_EQ(router().pm_retry, 1u);
    router().pm_connected = 1;
    EXPECT_EQ(tick(), 0);
    EXPECT_EQ(router().pm_retry, 0u);
    EXPECT_EQ(router().pm_wait_ms, 0u);
}

// Without the node id the tick stops after the external watch: the card
// manager is not looked at.
TEST_F(Supervision, NodeManager) {
    router().nodeid_known = 0;
    router().cm_connected = 0;
    EXPECT_EQ(ticks(7), std::vector<int>(7, kNotConnected));
    EXPECT_EQ(traced("host-error", "No IP and Node so far"), 0);
    tick();
    EXPECT_EQ(traced("host-error", "No IP and Node so far after 0 retry and 60000 ms"), 1);
    EXPECT_EQ(router().cm_wait_ms, 0u);

    router().nm_connected = 0;
    router().nm_wait_ms = 0;
    ticks(4);
    EXPECT_EQ(router().nm_retry, 1u);
    EXPECT_EQ(traced("host-error", "NM Retry.. Count 1"), 1);
    EXPECT_EQ(fsdbagg_test::msgs_passes, 0);
}

// A standby watches its link to the active aggregator only.
TEST_F(Supervision, Standby) {
    add_rack(0);
    fsdb_router_db &r = router();
    r.ha_role = FSDB_HA_ROLE_STANDBY;
    r.role_active = 0;
    r.ha_peer_connected = 0;
    EXPECT_EQ(ticks(4), std::vector<int>(4, kNotConnected));
    EXPECT_EQ(fsdbagg_rack(0)->agg_wait_ms, 0u);
    EXPECT_EQ(traced("host-error", " Standby : Connection to Active not established duration 30000 ms"), 1);
    EXPECT_EQ(r.ha_peer_retry, 1u);
    EXPECT_EQ(fsdbagg_test::msgs_passes, 0);
}

// On an active aggregator the processing runs all the same, and its result is the tick's.
TEST_F(Supervision, RackOwnershipAndStandbyLink) {
    add_rack(0);
    add_rack(240);
    fsdbagg_client_entry owner = {};
    fsdbagg_rack(240)->client = &owner;
    EXPECT_EQ(ticks(4), std::vector<int>(4, 0));
    EXPECT_EQ(fsdbagg_test::msgs_passes, 4);
    EXPECT_EQ(fsdbagg_rack(0)->agg_retry, 1u);
    EXPECT_EQ(fsdbagg_rack(240)->agg_wait_ms, 0u);
    EXPECT_EQ(traced("host-error", "Rack Ownership not claimed by FSDB for rack 0 duration 30000 ms"), 1);
    EXPECT_EQ(fsdbagg_process_timeout_for_peers(0), kNotOwned);

    router().ha_peer_connected = 0;
    ticks(4);
    EXPECT_EQ(traced("host-error", " Active : Connection to  Standby not established duration 30000 ms"), 1);
    EXPECT_EQ(fsdbagg_process_timeout_for_peers(0), kNotConnected);
    router().ha_peer_connected = 1;
    fsdbagg_rack(0)->client = &owner;
    const uint32_t retries = fsdbagg_rack(0)->agg_retry;
    EXPECT_EQ(fsdbagg_process_timeout_for_peers(FSDBAGG_TICK_MS), 0);
    EXPECT_EQ(router().ha_peer_retry, 0u);
    // The count of a rack stays when a rack server takes it.
    EXPECT_EQ(fsdbagg_rack(0)->agg_retry, retries);
    fsdbagg_rack(0)->client = nullptr;
    fsdbagg_rack(240)->client = nullptr;
}

// Set between two ticks, the hold-off skips the processing on the next two
// and lets it run on the third, which clears it.
TEST_F(Supervision, HoldOff) {
    fsdbagg_holdoff_timer_start();
    std::vector<int> passes;
    for (int i = 0; i < 4; i++) {
        tick();
        passes.push_back(fsdbagg_test::msgs_passes);
    }
    EXPECT_EQ(passes, (std::vector<int>{0, 0, 1, 2}));
    EXPECT_EQ(router().holdoff, 0u);
    EXPECT_EQ(router().holdoff_elapsed_ms, 0u);
    EXPECT_EQ(traced("host-info", "holdoff clear"), 1);

    // Nothing is processed before the IP address, nor on a standby.
    router().ip_known = 0;
    EXPECT_EQ(tick(), kNotConnected);
    router().ip_known = 1;
    router().role_active = 0;
    tick();
    EXPECT_EQ(fsdbagg_test::msgs_passes, 2);
}

TEST_F(Supervision, RackConnectionRetries) {
    router().rack_conn_stby_sync_retry = 1;
    router().rack_conn_notify_retry = 1;
    tick();
    EXPECT_EQ(router().rack_conn_stby_sync_retry, 0u);
    EXPECT_EQ(router().rack_conn_notify_retry, 0u);
}

// The upgrade timer armed at T fires on the first tick at or after T + 600 s.
TEST_F(Supervision, UpgradeTimer) {
    tickr_test_clock_freeze();
    fsdbagg_ppu_timer_start();
    tickr_test_clock_advance(599LL * 1000000000);
    tick();
    EXPECT_TRUE(fsdbagg_test::abandons.empty());
    tickr_test_clock_advance(1000000000);
    tick();
    EXPECT_EQ(fsdbagg_test::abandons, std::vector<uint32_t>{1});  // no host hook: abandoned here
    EXPECT_FALSE(tickr_running(&fsdbagg_ppu_timer));

    static std::vector<uint32_t> hooked;
    fsdbagg_ppu_abandon_fn_p = [](uint32_t failed) { hooked.push_back(failed); };
    fsdbagg_ppu_timer_start();
    tickr_test_clock_advance(600LL * 1000000000);
    tick();
    EXPECT_EQ(hooked, std::vector<uint32_t>{1});
    EXPECT_EQ(fsdbagg_test::abandons.size(), 1u);
    fsdbagg_ppu_timer_start();
    fsdbagg_ppu_timer_stop();
    tickr_test_clock_advance(600LL * 1000000000);
    tick();
    EXPECT_EQ(hooked.size(), 1u);
}

TEST_F(Supervision, ClusterSizeFile) {
    fsdbagg_test::cluster = 1;
    router().cluster_size_known = 0;
    fsdbagg_cluster_size_poll();  // no file yet
    for (const char *content : {"5\n", "x7\n", "", " 13 7"}) {
        root_.write(FSDBAGG_CLUSTER_SIZE_FILE, content);
        fsdbagg_cluster_size_poll();
        if (router().cluster_size_known) break;
    }
    EXPECT_EQ(fsdbagg_test::cluster_planes, std::vector<uint32_t>{13});
    EXPECT_EQ(router().cluster_size_known, 1u);
    // The second stage ran (and waits for the configuration here).
    EXPECT_EQ(traced("host-info", "wait for config read"), 1);
    root_.write(FSDBAGG_CLUSTER_SIZE_FILE, "2");
    fsdbagg_cluster_size_poll();
    EXPECT_EQ(fsdbagg_test::cluster_planes.size(), 1u);

    // Only an active aggregator of a cluster reads it.
    router().cluster_size_known = 0;
    router().ha_role = FSDB_HA_ROLE_STANDBY;
    fsdbagg_cluster_size_poll();
    fsdbagg_test::cluster = 0;
    router().ha_role = FSDB_HA_ROLE_ACTIVE;
    fsdbagg_cluster_size_poll();
    EXPECT_EQ(fsdbagg_test::cluster_planes.size(), 1u);
}

// The tick on the host's loop: one pass, then armed again for 8500 ms.
TEST_F(Hosted, TickOnTheLoop) {
    ASSERT_EQ(start(FSDB_HA_ROLE_ACTIVE), 0);
    ASSERT_TRUE(eventually([this] { return router().cm_connected && router().ip_known && router().nodeid_known; }));
    on_loop([] { EXPECT_EQ(fsdbagg_timer_start(1), 0); });
    ASSERT_TRUE(eventually([] { return fsdbagg_test::msgs_passes == 1; }));
    on_loop([] {
        struct itimerspec spec;
        ASSERT_EQ(timerfd_gettime(fsdbagg_timer_fd, &spec), 0);
        EXPECT_GE(spec.it_value.tv_sec, 7);
        EXPECT_EQ(spec.it_interval.tv_sec, 0);
        EXPECT_EQ(fsdbagg_timer_start(FSDBAGG_TICK_MS), 0);
    });
    on_loop([] {
        const int32_t fd = fsdbagg_timer_fd;
        fsdbagg_timer_fd = -1;
        EXPECT_EQ(fsdbagg_timer_start(1), FSDBAGG_ERR_TIMER_START);
        fsdbagg_timer_fd = fd;
    });
}

// A tick whose timer read fails arms the timer again: one bad read does not end the ticks.
TEST_F(Hosted, AFailedTimerReadArmsTheTickAgain) {
    ASSERT_EQ(start(FSDB_HA_ROLE_ACTIVE), 0);
    on_loop([] {
        // A disarmed timer that does not block: its read fails.
        const int nb = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        ASSERT_GE(nb, 0);
        ASSERT_EQ(dup2(nb, fsdbagg_timer_fd), fsdbagg_timer_fd);
        close(nb);
        fsdbagg_timer_callback(fsdbagg_timer_fd, LOOPA_EV_READ, nullptr);
        struct itimerspec spec;
        ASSERT_EQ(timerfd_gettime(fsdbagg_timer_fd, &spec), 0);
        EXPECT_GE(spec.it_value.tv_sec, 7);
    });
    EXPECT_EQ(fsdbagg_test::msgs_passes, 0);
}

}  // namespace
