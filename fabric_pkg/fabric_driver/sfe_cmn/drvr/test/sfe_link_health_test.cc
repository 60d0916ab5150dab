// The link health monitor on a unit of the simulated fabric: links with
// errors reset after their count of cycles and, past the reset limit within
// the window of the stepped clock, shut for good with their link dump (the
// command runner's lines recorded); the no-ideal count, the bypass, module
// enable; and the permanent shut's threads and their limit.
#include <pthread.h>
#include <string.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "ctlchan_test.h"
#include "fabric_test_text.h"
#include "sdk_bcm.h"
#include "sdk_link_err.h"
#include "sdk_shr.h"
#include "sdk_test.h"
#include "sfe_cards.h"
#include "sfe_link_fixture.h"
#include "sfe_link_perm_shut.h"
#include "sfe_start_fixture.h"
#include "tickr.h"
#include "tickr_test.h"
#include "zeb_errmsg_test.h"

namespace {

using fabric_test::format;

// The command runner's double: each line with its output file and the running thread's name;
// lines wait while the gate is closed.
struct Runner {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::string> lines;
    std::vector<std::string> threads;
    bool closed = false;
    int waiting = 0;
};
Runner *g_runner;

int record_line(const char *line, const char *out_file) {
    char name[32] = "";
    pthread_getname_np(pthread_self(), name, sizeof name);
    std::unique_lock<std::mutex> lock(g_runner->mutex);
    g_runner->lines.push_back(std::string(line) + " > " + (out_file != nullptr ? out_file : "-"));
    g_runner->threads.push_back(name);
    g_runner->waiting++;
    g_runner->cv.notify_all();
    g_runner->cv.wait(lock, [] { return !g_runner->closed; });
    g_runner->waiting--;
    return 0;
}

// The timers' clock, stepped by the tests.
uint8_t stepped_clock(struct timespec *out) {
    tickr_time_t now;
    tickr_gettime(&now);
    out->tv_sec = now.tv_sec;
    out->tv_nsec = now.tv_nsec;
    return 1;
}
uint8_t failing_clock(struct timespec *) { return 0; }

constexpr int64_t kCycleNs = 10ll * 1000 * 1000 * 1000;

class LinkHealthTest : public sfe_test::LinkTest {
protected:
    void SetUp() override {
        LinkTest::SetUp();
        g_runner = &runner_;
        sfe_cmd_runner = record_line;
        sfe_perm_shut_clock = stepped_clock;
        sfe_perm_shut_thresh = -1;
        tickr_test_clock_freeze();
        dev().is_valid = 1;
        dev().asic_oper_state = 1;
        kolvane_info_p->perm_shut_thread_cnt = 0;
        zeb_errmsg_test_clear();
    }
    void TearDown() override {
        open_gate();
        EXPECT_TRUE(threads_done());
        tickr_test_clock_release();
        sfe_cmd_runner = sfe_cmd_runner_default;
        sfe_perm_shut_clock = sfe_get_clock_time;
        sfe_perm_shut_thresh = -1;
        LinkTest::TearDown();
    }
    // One monitor cycle, 10 s on.
    void cycle() {
        tickr_test_clock_advance(kCycleNs);
        sfe_sdk_all_link_monitor(0);
    }
    void open_gate() {
        std::lock_guard<std::mutex> lock(runner_.mutex);
        runner_.closed = false;
        runner_.cv.notify_all();
    }
    bool threads_done() {
        return fabric_test::eventually(
            [] { return __atomic_load_n(&kolvane_info_p->perm_shut_thread_cnt, __ATOMIC_ACQUIRE) == 0; });
    }
    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> lock(runner_.mutex);
        return runner_.lines;
    }
    size_t resets(uint32_t link) {
        return sfe_test::buffer_count("link-info", format("sfe_sdk_link_reset: Reset unit 0 link %u\n", link));
    }
    Runner runner_;
};

TEST_F(LinkHealthTest, AnErroredLinkIsResetAfterItsCyclesAndShutForGoodPastTheLimitOfItsWindow) {
    configure(2);
    rx(2).oper_state = SFE_LINK_OPER_DN;
    ASSERT_EQ(ctlchan_test_run("hw errrate 0 2 100"), "unit 0 link 2: 100 errors per million\n");
    // A card of three ASICs: 300 / (3 x 10 s) = 10 cycles with errors, the 11th resets.
    for (int i = 0; i < 10; i++) cycle();
    EXPECT_EQ(rx(2).link_reset_cnt, 10u);
    EXPECT_EQ(rx(2).link_mac_err_cnt, 10u);
    EXPECT_EQ(resets(2), 0u);
    cycle();
    EXPECT_EQ(resets(2), 1u);
    EXPECT_EQ(rx(2).link_reset_cnt, 0u);
    EXPECT_EQ(rx(2).link_mac_err_cnt, 0u);
    EXPECT_EQ(rx(2).total_num_of_resets, 1u);
    EXPECT_TRUE(lines().empty());

    // Resets go on; the 31st counted within the window shuts the link instead of resetting it.
    int cycles = 11;
    uint32_t counted = 1;
    while (counted < 31 && cycles < 31 * 11 + 5) {
        configure(2);  // as the configuration leaves it after a reset
        const uint32_t before = rx(2).total_num_of_resets;
        cycle();
        cycles++;
        if (rx(2).total_num_of_resets != before) counted++;
    }
    EXPECT_EQ(cycles, 31 * 11);
    EXPECT_EQ(rx(2).total_num_of_resets, 0u);
    EXPECT_TRUE(
        sfe_test::buffer_has("link-error",
                             "sfe_sdk_link_check_and_perm_shut: [unit 0 link 2] reset threshold 30 crossed in 24 "
                             "hours. shutting down the link."));
    ASSERT_TRUE(threads_done());
    EXPECT_EQ(lines(),
              (std::vector<std::string>{"chvrf 0 /opt/orvane/brisel/bin/lanscry s1 rx 0/FC0/0/2 > /tmp/cmd.out"}));
    EXPECT_EQ(rx(2).oper_state, SFE_LINK_OPER_PSH);
    EXPECT_EQ(rx(2).oper_state_to_fsdb, 0u);
    EXPECT_EQ(rx(2).down_holdoff, 2u);
    EXPECT_TRUE(bit(dev().rx_link_oper_notif_pending, 2));
    EXPECT_EQ(rx(2).perm_shut_thread, 0u);
    bool shut_raised = false;
    for (const zeb_test_msg &m : zeb_errmsg_test_messages()) {
        shut_raised |= m.severity == 4 && m.text == "link 0/FC0/0/2 is too noisy and will be shut down";
    }
    EXPECT_TRUE(shut_raised);
    EXPECT_TRUE(sfe_test::buffer_has(
        "main-error",
        "sfe_exec_shell_cmd - Successful execution of \"chvrf 0 /opt/orvane/brisel/bin/lanscry s1 rx "
        "0/FC0/0/2\" command\n"));
}

TEST_F(LinkHealthTest, TheResetCountShutsPastItsThresholdWithinOneWindow) {
    struct Case {
        const char *name;
        int threshold;
        std::vector<int64_t> at;  // seconds after the first counted reset of each further one
        std::vector<uint8_t> shut;
        uint32_t count;  // total_num_of_resets after the last
    };
    std::vector<int64_t> thirty, thirty_one;
    for (int i = 1; i < 30; i++) thirty.push_back(i * 100);
    thirty_one = thirty;
    thirty_one.push_back(86400);
    const Case cases[] = {
        {"30 within the window", -1, thirty, std::vector<uint8_t>(29, 0), 30},
        {"the 31st at the window's end", -1, thirty_one,
         [] {
             std::vector<uint8_t> v(30, 0);
             v.back() = 1;
             return v;
         }(),
         0},
        {"a new window after 86400 s", -1, {100, 86401, 86402}, {0, 0, 0}, 2},
        {"threshold 0: the second", 0, {1}, {1}, 0},
        {"threshold 2: the third", 2, {1, 2}, {0, 1}, 0},
    };
    uint32_t link = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sfe_perm_shut_thresh = c.threshold;
        sfe_rx_link_t &r = rx(link);
        r.total_num_of_resets = 0;
        EXPECT_EQ(sfe_sdk_link_check_and_perm_shut(&r, 0, link), 0);
        const int64_t start = r.first_reset_time.tv_sec;
        for (size_t i = 0; i < c.at.size(); i++) {
            tickr_time_t now;
            tickr_gettime(&now);
            tickr_test_clock_advance((start + c.at[i] - now.tv_sec) * 1000000000ll);
            EXPECT_EQ(sfe_sdk_link_check_and_perm_shut(&r, 0, link), c.shut[i]) << i;
        }
        EXPECT_EQ(r.total_num_of_resets, c.count);
        ASSERT_TRUE(threads_done());
        link++;
    }
    // A clock that cannot be read counts the reset but never shuts.
    sfe_perm_shut_clock = failing_clock;
    sfe_perm_shut_thresh = 0;
    rx(6).total_num_of_resets = 5;
    EXPECT_EQ(sfe_sdk_link_check_and_perm_shut(&rx(6), 0, 6), 0);
    EXPECT_EQ(rx(6).total_num_of_resets, 6u);
}

TEST_F(LinkHealthTest, AtMostFiveLinksAreShutByThreadsAndTheOthersAreDisabledAtOnce) {
    {
        std::lock_guard<std::mutex> lock(runner_.mutex);
        runner_.closed = true;
    }
    rx(0).this_link.link_stage = SFE_LINK_STG_S2;
    rx(1).this_link.link_stage = SFE_LINK_STG_S3;
    rx(2).this_link.link_stage = SFE_LINK_STG_FIA;
    // A long location: the thread's name is cut to 15 characters, the command keeps it whole.
    rx(3).this_link.asic_id.rack_num = 0xab;
    rx(3).this_link.asic_id.log_slot_num = 11;
    rx(3).this_link.asic_id.asic_instance = 5;
    rx(3).this_link.link_num = 191;
    rx(4).oper_state = SFE_LINK_OPER_PSH;  // shut already: stays so, no new report
    rx(4).oper_state_to_fsdb = SFE_LINK_OPER_PSH;
    for (uint32_t l = 0; l < 5; l++) sfe_sdk_link_perm_shut(0, l);
    ASSERT_TRUE(fabric_test::eventually([this] {
        std::lock_guard<std::mutex> lock(runner_.mutex);
        return runner_.waiting == 5;
    }));
    EXPECT_EQ(kolvane_info_p->perm_shut_thread_cnt, 5u);
    // A sixth link, and a second request for a link whose thread runs: disabled without a dump.
    rx(5).oper_state = SFE_LINK_OPER_UP;
    sfe_sdk_link_perm_shut(0, 5);
    sfe_sdk_link_perm_shut(0, 1);
    EXPECT_EQ(sfe_test::buffer_count(
                  "link-error", "sfe_sdk_link_perm_shut cannot create thread to permanently shut down unit 0 link 5\n"),
              1u);
    EXPECT_EQ(sfe_test::buffer_count(
                  "link-error", "sfe_sdk_link_perm_shut cannot create thread to permanently shut down unit 0 link 1\n"),
              1u);
    EXPECT_EQ(rx(5).oper_state, SFE_LINK_OPER_UP);
    EXPECT_EQ(lines().size(), 5u);
    memset(dev().rx_link_oper_notif_pending, 0, sizeof dev().rx_link_oper_notif_pending);
    open_gate();
    ASSERT_TRUE(threads_done());
    std::vector<std::string> got = lines();
    std::sort(got.begin(), got.end());
    const std::string tool = "chvrf 0 /opt/orvane/brisel/bin/lanscry ";
    EXPECT_EQ(got, (std::vector<std::string>{
                       tool + "s1 rx 0/FC0/0/2 > /tmp/cmd.out", tool + "s1 rx 0/FC0/0/4 > /tmp/cmd.out",
                       tool + "s1 rx AB/FC11/5/191 > /tmp/cmd.out", tool + "s2 rx 0/FC0/0/0 > /tmp/cmd.out",
                       tool + "s3 rx 0/FC0/0/1 > /tmp/cmd.out"}));
    {
        std::lock_guard<std::mutex> lock(runner_.mutex);
        EXPECT_NE(std::find(runner_.threads.begin(), runner_.threads.end(), "AB_FC11_5_191_D"), runner_.threads.end());
    }
    for (uint32_t l = 0; l < 5; l++) {
        EXPECT_EQ(rx(l).oper_state, SFE_LINK_OPER_PSH) << l;
        EXPECT_EQ(bit(dev().rx_link_oper_notif_pending, l), l != 4) << l;
    }
    EXPECT_EQ(rx(5).oper_state, SFE_LINK_OPER_UP);
}

TEST_F(LinkHealthTest, TheMonitorSkipsWhatItMustAndCountsWhatShowsSignal) {
    for (uint32_t l : {0u, 1u, 2u, 3u}) configure(l);
    for (uint32_t l : {0u, 1u, 2u, 3u}) rx(l).oper_state = SFE_LINK_OPER_DN;
    for (uint32_t l : {0u, 1u, 2u, 3u}) ASSERT_EQ(sdk_link_error_rate_set(0, static_cast<int>(l), 50), 0);
    rx(1).admin_state = SFE_LINK_ADMIN_MT;  // maintenance: skipped
    rx(2).oper_state = SFE_LINK_OPER_UP;    // up: only the module step
    rx(3).link_event &= ~SFE_LINK_EVT_EXPECTED_UP;
    ASSERT_EQ(sdk_link_error_rate_set(0, 3, 0), 0);  // clean MAC, but never ready: counted, never fired
    // Off real hardware the monitor does nothing.
    kolvane_info_p->is_hw_env = 0;
    cycle();
    EXPECT_EQ(rx(0).link_reset_cnt, 0u);
    kolvane_info_p->is_hw_env = 1;
    for (int i = 0; i < 300; i++) cycle();
    EXPECT_EQ(rx(1).link_reset_cnt, 0u);
    EXPECT_EQ(rx(2).link_reset_cnt, 0u);
    EXPECT_EQ(rx(3).link_mac_err_cnt, 0u);
    EXPECT_EQ(rx(3).link_reset_cnt, 300u % 256u);
    EXPECT_EQ(resets(1) + resets(2) + resets(3), 0u);
    EXPECT_GT(resets(0), 0u);

    // The recovery bypass: past T the count stays and no reset is made.
    kolvane_info_p->link_recovery_bypass = 1;
    rx(0).link_reset_cnt = 0;
    const size_t before = resets(0);
    for (int i = 0; i < 15; i++) {
        configure(0);  // as the configuration left it after its last reset
        cycle();
    }
    EXPECT_EQ(resets(0), before);
    EXPECT_EQ(rx(0).link_reset_cnt, 15u);
}

TEST_F(LinkHealthTest, WithRxLosASignalNeverDeclaredIdealIsResetOnItsFifthCycle) {
    sfe_test::calls().answer("sfe_asic_hal_is_rxlos_supported", 1);
    configure(2);
    rx(2).oper_state = SFE_LINK_OPER_DN;
    for (int i = 0; i < 4; i++) cycle();
    EXPECT_EQ(rx(2).link_no_ideal_cnt, 4u);
    EXPECT_EQ(resets(2), 0u);
    cycle();
    EXPECT_EQ(rx(2).link_no_ideal_cnt, 0u);
    EXPECT_EQ(resets(2), 1u);
    // With the bypass the count cycles and nothing is reset; declared ideal, the MAC is checked instead.
    kolvane_info_p->link_recovery_bypass = 1;
    configure(2);
    for (int i = 0; i < 5; i++) cycle();
    EXPECT_EQ(rx(2).link_no_ideal_cnt, 0u);
    EXPECT_EQ(resets(2), 1u);
    rx(2).link_event |= SFE_LINK_EVT_RXLOS_IDEAL;
    cycle();
    EXPECT_EQ(rx(2).link_no_ideal_cnt, 0u);
    EXPECT_TRUE(rx(2).link_event & SFE_LINK_EVT_MAC_RX_GOOD);
}

TEST_F(LinkHealthTest, TheModuleIsEnabledOnceReachabilityCellsArriveAndAFailedEnableIsTriedAgain) {
    for (uint32_t l : {0u, 1u, 2u}) {
        configure(l);
        rx(l).oper_state = SFE_LINK_OPER_DN;
    }
    const int sys = static_cast<int>(dev().asic_id.sfe_asic_system_id);
    dev().is_module_enabled = 0;
    ASSERT_EQ(bcm_stk_module_enable(0, sys, -1, 0), 0);
    // The plane held down: never enabled.
    dev().is_plane_up = 1;
    (void)host_states(0);
    cycle();
    EXPECT_EQ(dev().is_module_enabled, 0);
    // Healthy links with reachability cells: one topology event for the unit.
    EXPECT_EQ(host_states(0), (std::vector<uint32_t>{SFE_LM_INTR_TOPO_CHANGE}));
    dev().is_plane_up = 0;
    sdk_test_fail("bcm_stk_module_enable", 0, SDK_E_FAIL, 1);
    sfe_check_and_enable_module(0, SFE_ASIC_CLASS_FE9600, 0);
    EXPECT_EQ(dev().is_module_enabled, 0);
    EXPECT_TRUE(
        sfe_test::buffer_has("main-error", format("sfe_check_and_enable_module: bcm_stk_module_enable failed for "
                                                  "ASIC 0. rv: -11(%s). rc = 0x0\n",
                                                  sdk_errmsg(SDK_E_FAIL))));
    sfe_check_and_enable_module(0, SFE_ASIC_CLASS_FE9600, 0);
    EXPECT_EQ(dev().is_module_enabled, 1);
    int enabled = 0;
    ASSERT_EQ(bcm_stk_module_enable_get(0, sys, &enabled), 0);
    EXPECT_EQ(enabled, 1);
    // A link without reachability cells does not enable it.
    dev().is_module_enabled = 0;
    sfe_check_and_enable_module(0, SFE_ASIC_CLASS_FE9600, 5);
    EXPECT_EQ(dev().is_module_enabled, 0);
}

}  // namespace
