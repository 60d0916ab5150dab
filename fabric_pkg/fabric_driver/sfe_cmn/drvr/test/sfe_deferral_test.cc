// Reset deferral, with a plug-in double whose family defers resets and
// with the real plug-ins, which never defer.
#include <stdlib.h>

#include <string>
#include <utility>
#include <vector>

#include "sfe_asic_fixture.h"
#include "sfe_host_msg.h"
#include "tickr_test.h"
#include "trevant.h"
#include "trevant_test.h"

namespace {

using sfe_test::buffer_has;
using Ran = std::pair<uint32_t, uint32_t>;

std::vector<Ran> g_runs;

class DeferralTest : public sfe_test::AsicTest {
protected:
    void SetUp() override {
        AsicTest::SetUp();
        // The traces give an entry's age in whole seconds: stepped, not read off a running clock.
        tickr_test_clock_freeze();
        g_runs.clear();
        sfe_core_hooks.handle_asics_init_msg = [](uint32_t unit, uint32_t type) { g_runs.push_back({unit, type}); };
        make_queues(3);
        kolvane_info_p->reset_deferral_active = 0;
    }
    void TearDown() override {
        trevant_test_reset();
        trevant_test_plugin_file(SFE_ASIC_CLASS_FE3200, nullptr);
        if (tickr_test_clock_frozen()) tickr_test_clock_release();
        AsicTest::TearDown();
    }
    // The card's family defers resets (the double stands in for the fe3200 plug-in).
    void use_double() {
        trevant_test_reset();
        trevant_test_plugin_file(SFE_ASIC_CLASS_FE3200, SFE_DEFER_DOUBLE);
        ASSERT_EQ(sfe_asic_hal_init(SFE_ASIC_CLASS_FE3200), 0u);
        insert_card(SFE_ASIC_CLASS_FE3200, 3);
    }
    void expire() { sfe_deferral_timer_handler(); }
};

TEST_F(DeferralTest, WithoutDeferralResetsRunAtOnce) {
    insert_card(SFE_ASIC_CLASS_FE9600, 3);
    sfe_reset_asic(0, 5, SFE_ASIC_INIT_HARD_RESET);
    sfe_reset_asic(1, 5, SFE_ASIC_INIT_HARD_RESET);
    EXPECT_EQ(g_runs, (std::vector<Ran>{{0, 3}, {1, 3}}));
    EXPECT_EQ(kolvane_info_p->reset_deferral_active, 0);
    EXPECT_EQ(sfe_enqueue_reset(2, 5, 3), 0u);  // nothing to park
    expire();
    EXPECT_TRUE(buffer_has("main-error", "sfe_deferral_timer_handler : No further resets pending in this rack\n"));
    EXPECT_TRUE(requests(2).empty());
}

TEST_F(DeferralTest, ParkedResetsAreReleasedOnePerExpiryInOrderOnce) {
    use_double();
    kolvane_info_t *k = kolvane_info_p;
    // No window yet: parking is refused and the reset runs, opening one.
    EXPECT_EQ(sfe_enqueue_reset(0, 7, 3), SFE_ERRK_NO_WINDOW);
    sfe_reset_asic(0, 7, SFE_ASIC_INIT_HARD_RESET);
    EXPECT_EQ(g_runs, (std::vector<Ran>{{0, 3}}));
    EXPECT_EQ(k->reset_deferral_active, 1);
    sfe_reset_deferral_window_start(0);  // the hard reset's end
    EXPECT_TRUE(tickr_running(&k->reset_deferral_timer));

    sfe_reset_asic(1, 7, SFE_ASIC_INIT_HARD_RESET);
    sfe_reset_asic(2, 8, SFE_ASIC_INIT_PON_RESET_ON_INTR);
    sfe_reset_asic(1, 9, SFE_ASIC_INIT_HARD_RESET);
    EXPECT_EQ(g_runs.size(), 1u);
    EXPECT_TRUE(
        buffer_has("main-error", "sfe_enqueue_reset :Reset of unit 1 for cause-7 enqueued for later execution\n"));
    EXPECT_TRUE(buffer_has("main-error",
                           "sfe_enqueue_reset :Reset of unit 1 for cause-7 already enqueued 0 seconds "
                           "ago. Ignoring present occurrence of cause-9\n"));
    // A reason the family does not defer runs at once, window or not.
    sfe_reset_asic(0, 0, SFE_ASIC_INIT_HARD_RESET);
    EXPECT_EQ(g_runs.size(), 2u);

    expire();
    EXPECT_EQ(requests(1), std::vector<uint32_t>{SFE_ASIC_INIT_HARD_RESET});
    EXPECT_TRUE(requests(2).empty());
    EXPECT_FALSE(tickr_running(&k->reset_deferral_timer));
    EXPECT_EQ(k->reset_deferral_active, 1);
    sfe_reset_deferral_window_start(1);  // the released reset restarts the window
    expire();
    EXPECT_EQ(requests(2), std::vector<uint32_t>{SFE_ASIC_INIT_PON_RESET_ON_INTR});
    EXPECT_TRUE(requests(1).empty());
    sfe_reset_deferral_window_start(2);
    expire();
    EXPECT_EQ(k->reset_deferral_active, 0);
    for (uint32_t u = 0; u < 3; u++) EXPECT_TRUE(requests(u).empty()) << u;
}

TEST_F(DeferralTest, CancelledResetsNeverRunAndTheRestKeepTheirOrder) {
    use_double();
    kolvane_info_t *k = kolvane_info_p;
    k->reset_deferral_active = 1;
    for (uint32_t u = 0; u < 3; u++) {
        EXPECT_EQ(sfe_enqueue_reset(u, 10 + u, SFE_ASIC_INIT_HARD_RESET), 0u);
    }
    sfe_remove_asic_from_reset_pending_queue(1);
    EXPECT_TRUE(buffer_has("main-error",
                           "sfe_remove_asic_from_reset_pending_queue :Reset of unit 1 for cause-11 "
                           "enqueued 0 seconds ago cancelled\n"));
    sfe_reset_deferral_window_start(0);  // unit 0 is reset by another path: its entry goes
    EXPECT_TRUE(buffer_has("main-error",
                           "sfe_remove_asic_from_reset_pending_queue :Reset of unit 0 for cause-10 "
                           "enqueued 0 seconds ago cancelled (at the head)\n"));
    expire();
    EXPECT_EQ(requests(2), std::vector<uint32_t>{SFE_ASIC_INIT_HARD_RESET});
    EXPECT_TRUE(requests(0).empty());
    EXPECT_TRUE(requests(1).empty());
    expire();
    EXPECT_EQ(k->reset_deferral_active, 0);
    EXPECT_EQ(k->reset_pending_queue.count, 0u);
}

// On the units' threads: a deferred hard reset runs when the window ends,
// once, and brings its unit back to NORMAL.
TEST_F(DeferralTest, AReleasedResetRunsOnItsUnitsThreadOnce) {
    use_double();
    kolvane_info_t *k = kolvane_info_p;
    for (uint32_t u = 0; u < 3; u++) {
        qlink_handle_destroy(k->rr_queue[u]);
        k->rr_queue[u] = nullptr;
    }
    queues_ = 0;
    sfe_core_hooks.handle_asics_init_msg = sfe_asic_init_msg_run;
    start_threads(2);
    bring_up(0);
    bring_up(1);
    // Unit 0's reset runs at once on this thread and opens the window; unit 1's waits.
    sfe_reset_asic(0, 7, SFE_ASIC_INIT_HARD_RESET);
    EXPECT_EQ(sfe_asic_state_get(0), static_cast<uint32_t>(SFE_ASIC_STATE_NORMAL));
    EXPECT_EQ(states(0),
              (std::vector<uint32_t>{SFE_ASIC_STATE_HARD_RESET, SFE_ASIC_STATE_INTR_INIT, SFE_ASIC_STATE_NORMAL}));
    EXPECT_TRUE(tickr_running(&k->reset_deferral_timer));
    sfe_reset_asic(1, 7, SFE_ASIC_INIT_HARD_RESET);
    ASSERT_TRUE(drain(1));
    EXPECT_TRUE(states(1).empty());
    expire();
    ASSERT_TRUE(drain(1));
    EXPECT_EQ(states(1),
              (std::vector<uint32_t>{SFE_ASIC_STATE_HARD_RESET, SFE_ASIC_STATE_INTR_INIT, SFE_ASIC_STATE_NORMAL}));
    EXPECT_EQ(k->device[1].hard_reset_count, 1u);
    // Released once: the next expiry only closes the window.
    expire();
    ASSERT_TRUE(drain(1));
    EXPECT_TRUE(states(1).empty());
    EXPECT_EQ(k->reset_deferral_active, 0);
}

}  // namespace
