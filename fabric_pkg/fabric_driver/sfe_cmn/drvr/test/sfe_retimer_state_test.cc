// Retimer state and recovery on a board with retimers: the bring-up's check
// counts down answers, resets a retimer that stays down and asks for a board
// reload after three resets; the retimer library's state changes reach the
// driver's callback through the platform HAL.
#include <string.h>

#include <string>
#include <vector>

#include "cmgr_iofpga_test.h"
#include "fabric_test_text.h"
#include "retimer_lib_test.h"
#include "sfe_errmsg.h"
#include "sfe_hal_retimer.h"
#include "sfe_hooks.h"
#include "sfe_link_mgmt.h"
#include "sfe_pdlib.h"
#include "sfe_test_fixture.h"
#include "zeb_errmsg_test.h"

namespace {

using fabric_test::format;

constexpr uint32_t kLink = 7;
constexpr uint32_t kRetimer = 3;

// The reload hook is a lambda that captures nothing, so what it hears can only be kept in a
// global. SetUp empties it, because it outlives each test.
std::vector<std::string> g_reloads;

// Puts retimer 3 behind TX link 7 of unit 0 and starts the retimer library on card type 27004. The
// tests then drive the check or the state callback and read the counters in the card record, the
// link's bits, the reload requests and the raised messages.
class RetimerStateTest : public sfe_test::DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        retimer_lib_test_reset();
        cmgr_iofpga_test_reset();
        g_reloads.clear();
        // Each request is kept as its unit, reason and text, so one comparison covers all three.
        // Answering 0 lets the caller go on as after an accepted request.
        sfe_core_hooks.reload_board = [](uint32_t unit, uint32_t reason, const char *text) -> long {
            g_reloads.push_back(format("reload %u %u %s", unit, reason, text));
            return 0;
        };
        kolvane_info_p->card[0].pd_card_type = 27004;
        // The counters live in the global card record, and the tests count from zero. A leftover
        // down count would move the fifth answer, where the first reset is due.
        memset(kolvane_info_p->card[0].retimer_down_cnt, 0, sizeof kolvane_info_p->card[0].retimer_down_cnt);
        memset(kolvane_info_p->card[0].retimer_recover_cnt, 0, sizeof kolvane_info_p->card[0].retimer_recover_cnt);
        // No link of the six units may name a retimer by accident, since the state callback logs
        // each link whose cxp_id matches. The 144 links set here are also what puts link 150 out
        // of range in the callback test.
        for (uint32_t u = 0; u < 6; u++) {
            kolvane_info_p->device[u].max_links = 144;
            for (uint32_t l = 0; l < SFE_MAX_LINKS; l++) {
                kolvane_info_p->device[u].tx_link[l].cxp_id = SFE_CXP_ID_NONE;
                kolvane_info_p->device[u].rx_link[l].cxp_id = SFE_CXP_ID_NONE;
            }
        }
        dev().tx_link[kLink].cxp_id = kRetimer;
        // The driver's callback table as the start-up hands it over, and the board's library started.
        sfe_pd_ctx_p->retimer_oper_state_set = sfe_sdk_retimer_oper_state_set;
        sfe_pd_ctx_p->pd_card_type = 27004;
        // The start leaves retimer 3 up, which the next line makes sure of. What it logged and
        // raised is cleared after it, so the tests see just their own messages.
        ASSERT_EQ(sfe_hal_retimer_lib_start(0, 0, 27004), 0u);
        ASSERT_EQ(retimer_lib_test_state(kRetimer), 1);
        sfe_test::clear_buffers();
        zeb_errmsg_test_clear();
    }
    // The callback, the card type and the unit states sit in global records and would carry over
    // into the next test. The base fixture goes last, after everything set on top of it has been
    // undone.
    void TearDown() override {
        retimer_lib_test_reset();
        cmgr_iofpga_test_reset();
        sfe_pd_ctx_p->retimer_oper_state_set = nullptr;
        sfe_pd_ctx_p->pd_card_type = 0;
        kolvane_info_p->card[0].pd_card_type = 0;
        for (tsapi_unit_t &u : tsapi_p->unit) u.state = SFE_ASIC_STATE_NONE;
        DriverTest::TearDown();
    }
    sfe_device_ctx_t &dev(uint32_t unit = 0) { return kolvane_info_p->device[unit]; }
    sfe_card_ctx_t &card() { return kolvane_info_p->card[0]; }
    // The pending marks are 64-bit words: link 7 is bit 7 of word 0, and link 70 would be bit 6 of
    // word 1.
    bool conf_pending() { return (dev().tx_link_conf_pending[kLink / 64] >> (kLink % 64)) & 1; }
    bool present() { return (dev().tx_link[kLink].link_event & SFE_LINK_EVT_CXP_PRESENT) != 0; }
    // The mark is cleared before the call, so conf_pending() afterwards tells what this one answer
    // did and not an earlier one.
    uint8_t check() {
        dev().tx_link_conf_pending[kLink / 64] = 0;
        return sfe_sdk_check_retimer_state(0, kLink, kRetimer);
    }
    // Picks the retimer messages out of everything raised, by message record, and puts the
    // severity in front of the text, as in "3 Retimer 3 failed to initialize.".
    static std::vector<std::string> init_fails() {
        std::vector<std::string> out;
        for (const zeb_test_msg &m : zeb_errmsg_test_messages()) {
            if (m.rec == zeb_msg_rec_kolvane_retimer_init_fail_getfn())
                out.push_back(format("%d %s", m.severity, m.text.c_str()));
        }
        return out;
    }
};

// Each fifth down answer in a row zeroes the down count and resets the retimer, until three resets
// are counted. Answer 20 brings the down count to 5 with three recoveries behind it, so it asks
// for a reload instead and zeroes the recovery count. The down count stays at 5, so answer 21
// resets again at once.
TEST_F(RetimerStateTest, DownAnswersRecoverEveryFifthAndTheTwentiethAsksForAReload) {
    // The retimer stops answering: every check finds it down and no reset brings it back.
    ASSERT_EQ(retimer_lib_test_remove(kRetimer), 0);
    // The removal itself raises a message through the state callback. It is dropped here, so the
    // single one expected at the end comes from the checks.
    zeb_errmsg_test_clear();
    // The present bit is set by hand so that its loss on a down answer can be seen.
    dev().tx_link[kLink].link_event = SFE_LINK_EVT_CXP_PRESENT;
    const struct {
        uint32_t answer;  // the answer's number
        uint32_t down, recovered, resets;
        bool reload;
    } steps[] = {{1, 1, 0, 0, false},  {4, 4, 0, 0, false},  {5, 0, 1, 1, false},
                 {9, 4, 1, 1, false},  {10, 0, 2, 2, false}, {15, 0, 3, 3, false},
                 {19, 4, 3, 3, false}, {20, 5, 0, 3, true},  {21, 0, 1, 4, false}};
    // Counts on across the steps, since the rows give running answer numbers: the row for 9 makes
    // four more checks after the row for 5.
    uint32_t answered = 0;
    for (const auto &s : steps) {
        SCOPED_TRACE(format("answer %u", s.answer));
        bool last_pending = false;
        while (answered < s.answer) {
            // A down retimer is answered with 0 whether or not the check also reset it or asked
            // for a reload.
            EXPECT_EQ(check(), 0);
            last_pending = conf_pending();
            answered++;
        }
        EXPECT_EQ(card().retimer_down_cnt[kRetimer], s.down);
        EXPECT_EQ(card().retimer_recover_cnt[kRetimer], s.recovered);
        EXPECT_EQ(retimer_lib_test_count("reset_recover"), s.resets);
        // A reload request leaves the link's bits alone; every other answer marks it.
        EXPECT_EQ(last_pending, !s.reload);
        EXPECT_FALSE(present());
        // The request is made once: answer 21 starts a new round of resets and adds no second one.
        EXPECT_EQ(g_reloads.size(), s.answer >= 20 ? 1u : 0u);
    }
    EXPECT_EQ(g_reloads, std::vector<std::string>{"reload 0 5 Max retimer resets reached"});
    EXPECT_EQ(init_fails(), std::vector<std::string>{"3 Retimer 3 failed to initialize."});
    EXPECT_TRUE(sfe_test::buffer_has("link-info", "sfe_sdk_check_retimer_state: retimer 3, got state 0\n"));
}

// Follows one retimer through a failed reset at the fifth down answer, a good one at the tenth and
// the up answer after it, which clears both counters.
TEST_F(RetimerStateTest, ARetimerThatFailedItsConfigurationIsResetAndRecovered) {
    ASSERT_EQ(retimer_lib_test_remove(kRetimer), 0);
    for (int i = 0; i < 4; i++) EXPECT_EQ(check(), 0);
    EXPECT_EQ(retimer_lib_test_count("reset_recover"), 0u);
    // The retimer answers again, but stays down until it is reset; the first reset fails.
    retimer_lib_test_absent(kRetimer, 0);
    // The failure is set for one call, so the fifth answer's reset meets it and the tenth answer's
    // does not.
    retimer_lib_test_fail("reset_recover", kRetimer, -3, 1);
    EXPECT_EQ(check(), 0);
    EXPECT_TRUE(sfe_test::buffer_has("link-error", "Reset recovery failed for retimer 3.\n"));
    EXPECT_EQ(card().retimer_recover_cnt[kRetimer], 1u);  // counted all the same
    for (int i = 0; i < 4; i++) EXPECT_EQ(check(), 0);
    // Answers six to nine just count: the failed reset zeroed the down count as a good one does,
    // so the next try waits for five more answers.
    EXPECT_EQ(retimer_lib_test_state(kRetimer), 0);
    // Still answered 0, because the check returns the state it read before the reset. The up state
    // shows in the next check.
    EXPECT_EQ(check(), 0);  // the tenth down answer: a reset that brings it up
    EXPECT_EQ(retimer_lib_test_state(kRetimer), 1);
    EXPECT_EQ(card().retimer_recover_cnt[kRetimer], 2u);
    EXPECT_EQ(check(), 1);
    EXPECT_TRUE(present());
    EXPECT_TRUE(conf_pending());
    EXPECT_EQ(card().retimer_down_cnt[kRetimer], 0u);
    EXPECT_EQ(card().retimer_recover_cnt[kRetimer], 0u);
    EXPECT_TRUE(g_reloads.empty());
    // The insertion reached the driver through the platform HAL: nothing raised for it.
    EXPECT_TRUE(
        sfe_test::buffer_has("main-info", "sfe_sdk_retimer_oper_state_set: unit 0 link 7 : insertion of CXP3\n"));
}

TEST_F(RetimerStateTest, AFailedQueryChangesNothing) {
    // Both counters start away from zero, so counting up and clearing would each show.
    card().retimer_down_cnt[kRetimer] = 3;
    card().retimer_recover_cnt[kRetimer] = 1;
    dev().tx_link[kLink].link_event = SFE_LINK_EVT_CXP_PRESENT;
    for (int rc : {-3, -5, -2}) {
        SCOPED_TRACE(rc);
        retimer_lib_test_fail("check_oper_status", kRetimer, rc, 1);
        EXPECT_EQ(check(), 0);
        EXPECT_FALSE(conf_pending());
        EXPECT_TRUE(present());
        EXPECT_EQ(card().retimer_down_cnt[kRetimer], 3u);
        EXPECT_EQ(card().retimer_recover_cnt[kRetimer], 1u);
    }
    // The trace carries the driver's own codes, 0xa and 0x14, and not the negative numbers the
    // library answered.
    EXPECT_TRUE(
        sfe_test::buffer_has("link-info", "sfe_sdk_check_retimer_state: Got error getting retimer 3state: rc = 0xa\n"));
    EXPECT_TRUE(sfe_test::buffer_has("link-info",
                                     "sfe_sdk_check_retimer_state: Got error getting retimer 3state: rc = 0x14\n"));
}

// The rows put one value at a time out of range, apart from the last, and each is answered 0, the
// same as a retimer that is down.
TEST_F(RetimerStateTest, UnitsLinksAndRetimersOutOfRangeAreRefused) {
    const struct {
        uint32_t unit, link, retimer;
    } bad[] = {{36, kLink, kRetimer}, {0, 256, kRetimer}, {0, kLink, 32}, {0, kLink, 255}, {1000, 0, 0}};
    for (const auto &b : bad) {
        SCOPED_TRACE(format("unit %u link %u retimer %u", b.unit, b.link, b.retimer));
        EXPECT_EQ(sfe_sdk_check_retimer_state(b.unit, b.link, b.retimer), 0);
    }
    // The refusal comes before the library is asked, so a bad number cannot reach it or be counted
    // as a down answer.
    EXPECT_EQ(retimer_lib_test_count("check_oper_status"), 0u);
    for (uint32_t r = 0; r < SFE_MAX_CXP; r++) EXPECT_EQ(card().retimer_down_cnt[r], 0u);
    EXPECT_TRUE(
        sfe_test::buffer_has("link-error", "sfe_sdk_check_retimer_state: invalid unit 0 link 7 or retimer 32\n"));
}

TEST_F(RetimerStateTest, TheStateCallbackLogsTheRetimersLinksAndRaisesOnRemoval) {
    // The card type sets how many units the callback walks. Units 0 and 1 are made normal and unit
    // 2 is left at state 0, so it is reported as ignored, while unit 3 lies past the walk and must
    // not be mentioned at all.
    kolvane_info_p->card[0].pd_card_type = 27037;  // three units
    tsapi_p->unit[0].state = SFE_ASIC_STATE_NORMAL;
    tsapi_p->unit[1].state = SFE_ASIC_STATE_NORMAL;
    // Unit 0 uses retimer 5 on a TX link and unit 1 on an RX link, as a match on either side must
    // be logged.
    dev(0).tx_link[4].cxp_id = 5;
    dev(1).rx_link[9].cxp_id = 5;
    dev(1).rx_link[150].cxp_id = 5;  // beyond the unit's links
    EXPECT_EQ(sfe_sdk_retimer_oper_state_set(5, 1), 0);
    EXPECT_TRUE(
        sfe_test::buffer_has("main-info", "sfe_sdk_retimer_oper_state_set: unit 0 link 4 : insertion of CXP5\n"));
    EXPECT_TRUE(
        sfe_test::buffer_has("main-info", "sfe_sdk_retimer_oper_state_set: unit 1 link 9 : insertion of CXP5\n"));
    EXPECT_FALSE(
        sfe_test::buffer_has("main-info", "sfe_sdk_retimer_oper_state_set: unit 1 link 150 : insertion of CXP5\n"));
    EXPECT_TRUE(sfe_test::buffer_has(
        "main-error", "sfe_sdk_retimer_oper_state_set: ignoring insertion of CXP5 because unit 2 is not normal (0)\n"));
    EXPECT_FALSE(sfe_test::buffer_has(
        "main-error", "sfe_sdk_retimer_oper_state_set: ignoring insertion of CXP5 because unit 3 is not normal (0)\n"));
    // An insertion is logged but raises nothing.
    EXPECT_TRUE(init_fails().empty());
    // A removal raises even when no link uses the retimer; any state but 1 is one.
    EXPECT_EQ(sfe_sdk_retimer_oper_state_set(9, 0), 0);
    EXPECT_EQ(sfe_sdk_retimer_oper_state_set(300, 2), 0);
    EXPECT_EQ(init_fails(),
              (std::vector<std::string>{"3 Retimer 9 failed to initialize.", "3 Retimer 300 failed to initialize."}));
    // The library's removal of a retimer takes the same road.
    ASSERT_EQ(retimer_lib_test_remove(5), 0);
    EXPECT_EQ(init_fails().size(), 3u);
    EXPECT_TRUE(sfe_test::buffer_has("main-info", "sfe_sdk_retimer_oper_state_set: unit 0 link 4 : removal of CXP5\n"));
}

}  // namespace
