// The recovery actions of both machines, cell by cell, on the paths this
// platform never takes as well (optical links, retimers, the platform's
// other answers): states, timers, reports, platform requests, traces and
// link-error messages.
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fabric_test_text.h"
#include "sfe_errmsg.h"
#include "sfe_fsdb.h"
#include "sfe_link_fsm_fixture.h"
#include "sfe_start_fixture.h"
#include "zeb_errmsg_test.h"

namespace {

using fabric_test::format;
using namespace sfe_lm_test;

// The texts raised as LINK_ERROR since the test's start.
std::vector<std::string> link_errors() {
    // Records are told apart by comparing the record pointer, so messages raised under another
    // record are skipped and the texts keep the order in which they were raised. Tests that
    // compare the whole list call zeb_errmsg_test_clear() before each row, so that a message from
    // an earlier row cannot satisfy or break the comparison.
    std::vector<std::string> out;
    for (uint32_t i = 0; i < zeb_errmsg_test_count(); i++) {
        char text[1024];
        const zeb_msg_rec_t *rec = nullptr;
        int sev = 0;
        if (zeb_errmsg_test_get(i, &rec, &sev, text, sizeof text) == 0 &&
            rec == zeb_msg_rec_kolvane_link_error_getfn()) {
            out.push_back(text);
        }
    }
    return out;
}

// Compares whole strings, not substrings: the trailing newline and any doubled spaces must match
// too. It serves where other lines may stand beside the expected one; where nothing else may
// appear, the tests compare the whole vector.
bool has(const std::vector<std::string> &lines, const std::string &line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Both machines of unit 0 link 5 are driven by putting a side straight into a state and then
// feeding it one event, which reaches a single cell without walking the path that leads there.
// Results are read from the link records and from the recorded platform calls, traces and
// messages.
class LinkActTest : public FsmTest {
protected:
    // The platform calls made while the unit and its links are set up are drained at the end, so
    // the first take() of a test returns just what the test itself caused.
    void SetUp() override {
        FsmTest::SetUp();
        kolvane_info_p->card[0].asic_class = 3;
        unit(0);
        // Link 5 under test, and a healthy twin: no failure is correlated.
        link(0, 5, End{});
        link(0, 6, End{});
        (void)take();
    }
    // Writes the state field alone. No action of the machine runs and no timer is armed, so a test
    // that cares about the timer or the oper state has to set those fields itself.
    void in_state(uint32_t state) { rx(0, 5).link_fsm_state = state; }
    void tx_state(uint32_t state) { tx(0, 5).link_fsm_state = state; }
    // Goes through the machine's entry point, so the current state and the event together pick the
    // action. The data word is 0 for most events; the optics' answer uses it to carry the address
    // of a status byte.
    void rx_event(uint32_t event, uint64_t data = 0) { sfe_consume_rx_link_fsm_event(0, 5, event, data); }
    void tx_event(uint32_t event, uint64_t data = 0) { sfe_consume_tx_link_fsm_event(0, 5, event, data); }
};

// ---- RX ----

TEST_F(LinkActTest, ANoiseReportQuarantinesTheLinkOrShutsItOnceItWasResetTooOften) {
    // The reset count is compared with the threshold by "reached", not "exceeded": with the
    // default of 5, four resets still quarantine and the fifth shuts the link. Before that
    // comparison matters, a recovery already running on either side aborts the verdict: 4 in
    // either oper_state or 3 in either admin_state leaves the link idle.
    struct Case {
        uint32_t resets;
        int thresh;  // sfe_perm_shut_thresh
        uint32_t rx_oper, tx_oper, rx_admin, tx_admin;
        uint32_t state, tx_state;  // afterwards
        const char *line;          // the verdict's trace, after the report's
    };
    // The run of spaces in the middle belongs to the text, and the two literals join into one
    // string, so reformatting them would break the exact match made by has().
    const char *abort =
        "sfe_rx_link_rx_noise_thresh_reached [unit 0 link 5] LER Abort:  as another LER in progress on the        "
        "       Remote link\n";
    const Case cases[] = {
        {4, -1, 1, 1, 0, 0, SFE_RX_ST_QUARANTINED, 0, nullptr},
        {5, -1, 1, 1, 0, 0, SFE_RX_ST_PERM_SHUT, SFE_TX_ST_PERM_SHUT,
         "sfe_rx_link_rx_noise_thresh_reached [unit 0 link 5] reset threshold (5) crossed shutting down "
         "link.event:noise threshold reached, state:idle\n"},
        {2, 2, 1, 1, 0, 0, SFE_RX_ST_PERM_SHUT, SFE_TX_ST_PERM_SHUT, nullptr},
        {0, -1, 1, 4, 0, 0, SFE_RX_ST_IDLE, 0, abort},
        {0, -1, 4, 1, 0, 0, SFE_RX_ST_IDLE, 0, abort},
        {0, -1, 1, 1, 3, 0, SFE_RX_ST_IDLE, 0, abort},
        {0, -1, 1, 1, 0, 3, SFE_RX_ST_IDLE, 0, abort},
    };
    // The link is set up anew for each row, since a row may leave both sides shut and the next one
    // expects to start from idle.
    for (const Case &c : cases) {
        link(0, 5, End{});
        rx(0, 5).total_num_of_resets = c.resets;
        // A negative value selects the built-in threshold of 5, and any other value in the table
        // is used as given: with 2, a link with two resets is shut at once.
        sfe_perm_shut_thresh = c.thresh;
        rx(0, 5).oper_state = c.rx_oper;
        tx(0, 5).oper_state = c.tx_oper;
        rx(0, 5).admin_state = c.rx_admin;
        tx(0, 5).admin_state = c.tx_admin;
        (void)take();
        rx_event(SFE_RX_EV_NOISE);
        const std::string where = format("resets %u thresh %d", c.resets, c.thresh);
        EXPECT_EQ(rx(0, 5).link_fsm_state, c.state) << where;
        EXPECT_EQ(tx(0, 5).link_fsm_state, c.tx_state) << where;
        // Reading the calls or the traces empties them, so both are fetched once into locals and
        // then checked several times.
        const std::vector<std::string> seen = take();
        const std::vector<std::string> lines = info();
        ASSERT_FALSE(lines.empty()) << where;
        // The report comes first in all rows, whatever the verdict, and prints the threshold in
        // force rather than the raw setting: -1 shows up as 5, and 2 as 2.
        EXPECT_EQ(lines[0], format("sfe_rx_link_rx_noise_thresh_reached [unit 0 link 5] noise threshold (10) crossed "
                                   ", current_resets:%u perm_shut_thresh:%u\n",
                                   c.resets, c.thresh < 0 ? 5u : static_cast<uint32_t>(c.thresh)))
            << where;
        if (c.line != nullptr) {
            EXPECT_TRUE(has(lines, c.line)) << where;
        }
        if (c.state == SFE_RX_ST_QUARANTINED) {
            // Interrupts off, 20 s of quarantine.
            EXPECT_EQ(seen, std::vector<std::string>{"interrupts 0 5 0 1"});
            EXPECT_EQ(rx(0, 5).fsm_timer, SFE_RX_TMR_QUARANTINE);
            // The count is in ticks of 10 s: 2 ticks make the 20 s of quarantine, just as 6 ticks
            // make the 60 s allowed for an optics answer further down.
            EXPECT_EQ(rx(0, 5).fsm_timer_count, 2u);
        } else if (c.state == SFE_RX_ST_PERM_SHUT) {
            // Shutting the link also moves the transmit side, marks its new oper state as pending
            // for notification, and sets the reset count back to 0. Without that last step a link
            // brought back later would still be at the threshold, and its next noise report would
            // shut it again.
            EXPECT_TRUE(has(seen, "perm_shut 0 5")) << where;
            EXPECT_EQ(rx(0, 5).total_num_of_resets, 0u);
            EXPECT_EQ(tx(0, 5).oper_state, SFE_LINK_OPER_PSH);
            EXPECT_TRUE(bit(kolvane_info_p->device[0].tx_oper_notif_pending, 5));
        } else {
            // An aborted verdict must leave the hardware alone: no interrupt change, no shut, no
            // report.
            EXPECT_TRUE(seen.empty()) << where;
        }
    }
    // The threshold is a global that outlives the fixture, so it is put back to the default for
    // the tests that run after this one.
    sfe_perm_shut_thresh = -1;
}

TEST_F(LinkActTest, TheNoiseReportNamesTheCausesOfTheErrors) {
    // 0x46 is 0x40 + 0x4 + 0x2. Bit 0x2 prints MAC and 0x4 prints CORR, lowest bit first, while
    // 0x40 adds nothing to the text. The names stand between "due to" and the comma, each followed
    // by a space.
    rx(0, 5).err_cause_bits = 0x46;  // MAC, CORR, and a bit past the names
    rx_event(SFE_RX_EV_NOISE);
    // at(0) throws on an empty list, so a missing report fails the test instead of reading past
    // the end.
    EXPECT_EQ(info().at(0),
              "sfe_rx_link_rx_noise_thresh_reached [unit 0 link 5] noise threshold (10) crossed  due to "
              "MAC CORR , current_resets:0 perm_shut_thresh:5\n");
}

// With in-band recovery the far end needs no report, so the timeout just isolates the link and
// waits. Otherwise the receive side is reported with oper state 4 (ER) and the recovery is traced.
// The ordinal counts earlier resets from zero: 0 gives "first", 2 gives "third" and 9 gives
// "umpteenth".
TEST_F(LinkActTest, AQuarantineTimeoutIsolatesTheLinkAndWaitsForTheFarEnd) {
    struct Case {
        int in_band;
        uint32_t resets;
        uint32_t causes;
        const char *trace;       // null: none (in band)
        const char *link_error;  // null: none
    };
    // The LINK_ERROR message is raised only in the row where the link has not been reset before,
    // and it lacks the ordinal that the trace carries. With no cause bits set, the text runs
    // straight from "from" to "for", without the word "errors".
    const Case cases[] = {
        {1, 0, 0, nullptr, nullptr},
        {0, 0, 0, " Recovering RX link 0/FC0/0/5 from for the first time\n ", "Recovering RX link 0/FC0/0/5 from "},
        {0, 2, 0x2, " Recovering RX link 0/FC0/0/5 from MAC errors for the third time\n ", nullptr},
        {0, 9, 0x24, " Recovering RX link 0/FC0/0/5 from CORR errors for the umpteenth time\n ", nullptr},
    };
    for (const Case &c : cases) {
        link(0, 5, End{});
        answer("fabric_hal_rx_request_for_tx_error_recovery_in_band", c.in_band);
        rx(0, 5).total_num_of_resets = c.resets;
        rx(0, 5).err_cause_bits = c.causes;
        in_state(SFE_RX_ST_QUARANTINED);
        zeb_errmsg_test_clear();
        (void)take();
        (void)errors();
        rx_event(SFE_RX_EV_TIMER);
        const std::string where = format("in band %d resets %u", c.in_band, c.resets);
        EXPECT_EQ(rx(0, 5).link_fsm_state, SFE_RX_ST_WAIT_REMOTE) << where;
        EXPECT_EQ(rx(0, 5).fsm_timer, SFE_RX_TMR_REMOTE) << where;
        // 18 ticks of 10 s give the far end three minutes to act.
        EXPECT_EQ(rx(0, 5).fsm_timer_count, 18u) << where;
        // Fetched once because reading drains the list, and both the isolation failure and the
        // recovery trace are looked up in it.
        const std::vector<std::string> errs = errors();
        // No SDK unit here: the isolation fails, is traced, and the recovery goes on.
        EXPECT_TRUE(has(errs, format("Isolate on unit 0 link 5 failed. Error: 0x%x. ctxrc 0x%x\n", 0, 13))) << where;
        if (c.trace == nullptr) {
            EXPECT_EQ(take(), std::vector<std::string>{}) << where;
            // In band, the failed isolation is the sole line allowed; a second one would mean that
            // the recovery was traced although nothing was reported.
            EXPECT_EQ(errs.size(), 1u) << where;
        } else {
            EXPECT_EQ(take(), std::vector<std::string>{"report 0 1 0 5 rx 4"}) << where;
            EXPECT_TRUE(has(errs, c.trace)) << where;
        }
        EXPECT_EQ(link_errors(),
                  c.link_error != nullptr ? std::vector<std::string>{c.link_error} : std::vector<std::string>{})
            << where;
    }
}

// An ideal event ends the receive side's wait: its timer is stopped, the counters are cleared, the
// isolation is lifted and the transmit side starts waiting for tokens. The failure line of the
// unisolate call serves here as proof that the call was attempted.
TEST_F(LinkActTest, AnIdealLinkGoesIdleUnisolatedAndStartsItsTransmitSide) {
    in_state(SFE_RX_ST_WAIT_IDEAL);
    // The timer is started for real, so that the zero expected after the event shows it was
    // stopped and not merely never armed.
    sfe_rx_fsm_timer_start(&rx(0, 5), SFE_RX_TMR_IDEAL);
    rx_event(SFE_RX_EV_IDEAL);
    EXPECT_EQ(rx(0, 5).link_fsm_state, SFE_RX_ST_IDLE);
    EXPECT_EQ(rx(0, 5).fsm_timer, 0u);
    EXPECT_EQ(take(), std::vector<std::string>{"clear_counters 0 5 1"});
    EXPECT_TRUE(has(errors(), "Unisolate on unit 0 link 5 failed. Error: 0x0. ctxrc 0xd\n"));
    EXPECT_EQ(tx(0, 5).link_fsm_state, SFE_TX_ST_WAIT_TOKEN);
    EXPECT_EQ(tx(0, 5).fsm_timer_count, 30u);
    // A good token count already seen: the TX side is left alone.
    link(0, 5, End{});
    in_state(SFE_RX_ST_WAIT_IDEAL);
    // With the token event already recorded on the receive side, starting the transmit side again
    // would send a working side back to wait for tokens it has already seen.
    rx(0, 5).link_event = SFE_LINK_EVT_TOKEN_GOOD;
    rx_event(SFE_RX_EV_IDEAL);
    EXPECT_EQ(rx(0, 5).link_fsm_state, SFE_RX_ST_IDLE);
    EXPECT_EQ(tx(0, 5).link_fsm_state, SFE_TX_ST_IDLE);
    // In S13 mode a link of a plane that is administratively down stays isolated.
    link(0, 5, End{});
    in_state(SFE_RX_ST_WAIT_IDEAL);
    kolvane_info_p->device[0].is_plane_up = 1;
    answer("sfe_asic_hal_is_s13_mode", 1);
    (void)errors();
    rx_event(SFE_RX_EV_IDEAL);
    EXPECT_EQ(rx(0, 5).link_fsm_state, SFE_RX_ST_IDLE);
    // The first block shows that an attempted unisolate leaves a failure line in this setup. An
    // empty list therefore means that no attempt was made, though the link still goes idle.
    EXPECT_EQ(errors(), std::vector<std::string>{});
    kolvane_info_p->device[0].is_plane_up = 0;
    // Called for a unit the records do not hold.
    sfe_rx_link_ideal_received(40, 5, SFE_RX_EV_IDEAL, 0);
    EXPECT_EQ(errors(),
              std::vector<std::string>{"sfe_rx_link_ideal_received Invalid card or asic for unit:40 link:5\n"});
}

// Interrupts go off first in all three outcomes. After that, an in-band link is reset directly, a
// link without in-band recovery is reported as ER, and one at the threshold of 5 resets is shut
// for good instead of being tried again.
TEST_F(LinkActTest, AnIdealTimeoutResetsTheLinkInBandAndReportsItOtherwise) {
    struct Case {
        int in_band;
        uint32_t resets;
        uint32_t state;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {1, 0, SFE_RX_ST_WAIT_REMOTE, {"interrupts 0 5 0 1", "link_reset 0 5"}},
        {0, 0, SFE_RX_ST_WAIT_REMOTE, {"interrupts 0 5 0 1", "report 0 1 0 5 rx 4"}},
        {0, 5, SFE_RX_ST_PERM_SHUT, {"interrupts 0 5 0 1", "perm_shut 0 5"}},
    };
    for (const Case &c : cases) {
        link(0, 5, End{});
        answer("fabric_hal_rx_request_for_tx_error_recovery_in_band", c.in_band);
        rx(0, 5).total_num_of_resets = c.resets;
        in_state(SFE_RX_ST_WAIT_IDEAL);
        zeb_errmsg_test_clear();
        (void)take();
        (void)errors();
        (void)info();
        rx_event(SFE_RX_EV_TIMER);
        const std::string where = format("in band %d resets %u", c.in_band, c.resets);
        EXPECT_EQ(rx(0, 5).link_fsm_state, c.state) << where;
        EXPECT_EQ(take(), c.calls) << where;
        // Only this row is both reported and on its first recovery, so it produces the trace and
        // the LINK_ERROR message together. The message ends after "errors", while the trace goes
        // on to "for the first time".
        if (c.in_band == 0 && c.resets == 0) {
            EXPECT_TRUE(has(errors(),
                            "Recovering RX link 0/FC0/0/5 as it failed to come up at MAC errors for the "
                            "first time\n"));
            EXPECT_EQ(link_errors(), std::vector<std::string>{"Recovering RX link 0/FC0/0/5 as it failed to come up at "
                                                              "MAC errors\n"});
        }
        // Unlike the noise verdict, this trace names no threshold value; it gives the event and
        // the state in which the wait ran out.
        if (c.state == SFE_RX_ST_PERM_SHUT) {
            EXPECT_TRUE(has(info(),
                            "sfe_rx_link_ideal_timeout [unit 0 link 5] reset threshold crossed shutting down "
                            "link.event:timer expiration, state:waiting for ideal\n"));
        }
    }
}

// What follows the remote wait depends on whether there are optics to reset. With optics, the
// receive side asks for their reset and waits for the answer. Without them the timer event must
// change nothing at all, and the link stays in the wait until another event moves it.
TEST_F(LinkActTest, TheEndOfTheRemoteWaitResetsTheOpticsOrLeavesALinkWithoutOpticsAsItIs) {
    // Optical: a CXP request on the receive side and 60 s for the answer.
    optical(0);
    in_state(SFE_RX_ST_WAIT_REMOTE);
    rx_event(SFE_RX_EV_TIMER);
    EXPECT_EQ(rx(0, 5).link_fsm_state, SFE_RX_ST_WAIT_CXP);
    EXPECT_EQ(rx(0, 5).fsm_timer_count, 6u);
    // The last figure of a cxp_request tells the sides apart: 1 for the receive side, 0 for the
    // transmit side.
    EXPECT_EQ(take(), std::vector<std::string>{"cxp_request 0 5 1"});
    // Not optical: nothing to reset; state, spent timer, oper state and isolation stay.
    unit(0);
    link(0, 5, End{});
    in_state(SFE_RX_ST_WAIT_REMOTE);
    rx(0, 5).oper_state = SFE_LINK_OPER_ER;
    // A timer id with a count of 0 is how a spent timer looks. Both fields are checked afterwards,
    // to show that the event neither cleared the timer nor armed it again.
    rx(0, 5).fsm_timer = SFE_RX_TMR_REMOTE;
    (void)info();
    (void)errors();
    rx_event(SFE_RX_EV_TIMER);
    EXPECT_EQ(rx(0, 5).link_fsm_state, SFE_RX_ST_WAIT_REMOTE);
    EXPECT_EQ(rx(0, 5).fsm_timer, SFE_RX_TMR_REMOTE);
    EXPECT_EQ(rx(0, 5).fsm_timer_count, 0u);
    EXPECT_EQ(rx(0, 5).oper_state, SFE_LINK_OPER_ER);
    EXPECT_EQ(take(), std::vector<std::string>{});
    EXPECT_EQ(info(), std::vector<std::string>{});
    EXPECT_EQ(errors(), std::vector<std::string>{});
    // Events leave the wait: maintenance, and an admin change.
    rx_event(SFE_RX_EV_MAINT);
    EXPECT_EQ(rx(0, 5).link_fsm_state, SFE_RX_ST_MAINT);
    // The maintenance event has just moved the link out of the wait, so the state is put back
    // before the second way out is tried.
    in_state(SFE_RX_ST_WAIT_REMOTE);
    rx_event(SFE_RX_EV_ADMIN);
    EXPECT_EQ(rx(0, 5).link_fsm_state, SFE_RX_ST_WAIT_IDEAL);
}

// The in-band answer decides how the admin state is read. Without in-band recovery, ER goes on to
// the optics and ERA ends the attempt with a report of state 5 while the link keeps waiting. In
// band, the change is handled as going idle, which moves the link for UP but leaves it in the wait
// for ER.
TEST_F(LinkActTest, AnAdminChangeDuringTheRemoteWaitRecoversAbortsOrGoesIdle) {
    struct Case {
        int in_band;
        uint32_t admin;
        uint32_t state;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {0, SFE_LINK_ADMIN_ER, SFE_RX_ST_WAIT_CXP, {"cxp_request 0 5 1"}},
        {0, SFE_LINK_ADMIN_ERA, SFE_RX_ST_WAIT_REMOTE, {"report 0 1 0 5 rx 5"}},
        {1, SFE_LINK_ADMIN_ER, SFE_RX_ST_WAIT_REMOTE, {}},  // go idle does nothing for admin ER
        {1, SFE_LINK_ADMIN_UP, SFE_RX_ST_WAIT_IDEAL, {"mac_status 0 5"}},
    };
    for (const Case &c : cases) {
        // Rows change the unit as well as the link, so the unit, its optics and the link are all
        // set up again and no row depends on the one before it.
        unit(0);
        optical(0);
        link(0, 5, End{});
        answer("fabric_hal_rx_request_for_tx_error_recovery_in_band", c.in_band);
        rx(0, 5).admin_state = c.admin;
        in_state(SFE_RX_ST_WAIT_REMOTE);
        zeb_errmsg_test_clear();
        (void)take();
        (void)errors();
        rx_event(SFE_RX_EV_ADMIN);
        const std::string where = format("in band %d admin %u", c.in_band, c.admin);
        EXPECT_EQ(rx(0, 5).link_fsm_state, c.state) << where;
        EXPECT_EQ(take(), c.calls) << where;
        if (c.admin == SFE_LINK_ADMIN_ERA) {
            // The aborted recovery puts the same text into the trace and into the LINK_ERROR
            // message, including the space before the newline.
            EXPECT_TRUE(has(errors(), "LER Aborted for RX link 0/FC0/0/5 \n"));
            EXPECT_EQ(link_errors(), std::vector<std::string>{"LER Aborted for RX link 0/FC0/0/5 \n"});
        }
    }
}

// A good answer goes on to the retimer if the link has one, and the reset is then not counted yet:
// the last row stays at 1. Otherwise the recovery ends here, state 5 (ERC) is reported and the
// count rises by one, as from 3 to 4. With admin state ER the link then waits for admin up instead
// of for an ideal link.
TEST_F(LinkActTest, TheOpticsAnswerLeadsToTheRetimerOrEndsTheRecoveryAndCountsAReset) {
    // The event carries the address of this byte, so it must stay alive until the event has been
    // consumed. A byte of 0 means failure, while a data word of 0, that is no byte at all, means
    // success.
    const uint8_t failed = 0;
    struct Case {
        uint32_t cdr_slice;
        uint32_t admin;
        uint32_t resets;
        uint64_t data;  // 0: no data (success)
        uint32_t state;
        uint32_t resets_after;
        std::vector<std::string> calls;
        const char *text;  // the end's text, raised while the link was never reset
    };
    const char *done = "Recovery attempt completed due to Timeout !!! Going to IDLE state  RX 0/FC0/0/5 \n";
    const char *wait_admin = "Recovery attempted !!! Waiting for Admin UP  RX 0/FC0/0/5 \n";
    const uint64_t fail = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&failed));
    const Case cases[] = {
        {SFE_CDR_NONE, 0, 0, 0, SFE_RX_ST_WAIT_IDEAL, 1, {"report 0 1 0 5 rx 5", "mac_status 0 5"}, done},
        {SFE_CDR_NONE, 0, 3, 0, SFE_RX_ST_WAIT_IDEAL, 4, {"report 0 1 0 5 rx 5", "mac_status 0 5"}, done},
        {SFE_CDR_NONE,
         SFE_LINK_ADMIN_ER,
         0,
         0,
         SFE_RX_ST_WAIT_ADMIN_UP,
         1,
         {"report 0 1 0 5 rx 5", "mac_status 0 5"},
         wait_admin},
        // A failed answer: no retimer step and no MAC check, but the reset counts.
        {2, 0, 0, fail, SFE_RX_ST_WAIT_IDEAL, 1, {"report 0 1 0 5 rx 5"}, done},
        {2, 0, 1, 0, SFE_RX_ST_WAIT_CDR, 1, {"cdr_request 0 5 1"}, nullptr},
    };
    for (const Case &c : cases) {
        // A slice of 2 gives the link a retimer; the other rows use the default end, which has
        // none.
        link(0, 5, c.cdr_slice == 2 ? End{0, 0, 0, 255, 2, 1} : End{});
        rx(0, 5).admin_state = c.admin;
        rx(0, 5).total_num_of_resets = c.resets;
        in_state(SFE_RX_ST_WAIT_CXP);
        zeb_errmsg_test_clear();
        (void)take();
        (void)errors();
        rx_event(SFE_RX_EV_CXP_RSP, c.data);
        const std::string where = format("cdr %u admin %u resets %u", c.cdr_slice, c.admin, c.resets);
        EXPECT_EQ(rx(0, 5).link_fsm_state, c.state) << where;
        EXPECT_EQ(rx(0, 5).total_num_of_resets, c.resets_after) << where;
        EXPECT_EQ(take(), c.calls) << where;
        if (c.text != nullptr) {
            EXPECT_TRUE(has(errors(), c.text)) << where;
        }
        // The end's text is always traced, but it becomes a LINK_ERROR only if the count was 0
        // before this recovery added its own reset. The row that starts at 3 therefore expects an
        // empty list.
        EXPECT_EQ(link_errors(),
                  c.text != nullptr && c.resets == 0 ? std::vector<std::string>{c.text} : std::vector<std::string>{})
            << where;
    }
    // The answer's timeout counts as a good answer.
    link(0, 5, End{});
    in_state(SFE_RX_ST_WAIT_CXP);
    (void)info();
    rx_event(SFE_RX_EV_TIMER);
    EXPECT_EQ(rx(0, 5).link_fsm_state, SFE_RX_ST_WAIT_IDEAL);
    // The trace names the response handler and the event 'CXP driver response' although a timer
    // event was sent: the timeout is passed on as if the answer had come, without data and so as a
    // success.
    EXPECT_EQ(info(), std::vector<std::string>{"sfe_rx_link_cxp_response_rcvd: [unit 0 link 5 (no CXP)] RXFSM state "
                                               "changes from 'Waiting for CXP driver response' to 'waiting for ideal' "
                                               "due to event 'CXP driver response'\n"});
}

// The lane-reset status is asked for only with a type 1 retimer, where 1 means the reset worked
// and 0 that it failed. Either way the recovery ends and counts a reset; a failure merely leaves
// out the MAC check. The timeout takes the same path as the answer.
TEST_F(LinkActTest, TheRetimerAnswerEndsTheRecoveryAndAFailedLaneResetSkipsTheMacCheck) {
    struct Case {
        int cdr_type;
        int gn_status;  // the platform's lane-reset status
        uint32_t event;
        uint32_t state;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {0, 0, SFE_RX_EV_CDR_RSP, SFE_RX_ST_WAIT_IDEAL, {"report 0 1 0 5 rx 5", "mac_status 0 5"}},
        {1, 1, SFE_RX_EV_CDR_RSP, SFE_RX_ST_WAIT_IDEAL, {"gn_status none", "report 0 1 0 5 rx 5", "mac_status 0 5"}},
        {1, 0, SFE_RX_EV_TIMER, SFE_RX_ST_WAIT_IDEAL, {"gn_status none", "report 0 1 0 5 rx 5"}},
        // Ideal while the retimer works: the end of the recovery only for a type 2 retimer.
        {2, 0, SFE_RX_EV_IDEAL, SFE_RX_ST_WAIT_IDEAL, {"report 0 1 0 5 rx 5", "mac_status 0 5"}},
        {1, 0, SFE_RX_EV_IDEAL, SFE_RX_ST_WAIT_CDR, {}},
    };
    for (const Case &c : cases) {
        link(0, 5, End{0, 0, 0, 255, 2, 1});
        answer("fabric_hal_fabric_link_cdr_type", c.cdr_type);
        answer("sfe_hal_gn_lanes_reset_info_get_status", c.gn_status);
        in_state(SFE_RX_ST_WAIT_CDR);
        (void)take();
        rx_event(c.event);
        const std::string where = format("cdr type %d status %d event %u", c.cdr_type, c.gn_status, c.event);
        EXPECT_EQ(rx(0, 5).link_fsm_state, c.state) << where;
        // The one row that stays in the retimer wait must not count a reset, since its recovery is
        // still running.
        EXPECT_EQ(rx(0, 5).total_num_of_resets, c.state == SFE_RX_ST_WAIT_CDR ? 0u : 1u) << where;
        EXPECT_EQ(take(), c.calls) << where;
    }
}

// The flap counts are cleared whatever the admin state is, but the sides move only for UP and DN.
// For MT, ER and ERA both must stay exactly where they were, without a single platform call.
TEST_F(LinkActTest, GoingIdleClearsTheFlapCountsAndRestartsBothSidesForAdminUpOrDown) {
    struct Case {
        uint32_t admin;
        uint32_t oper;
        uint32_t state, tx_state;
        std::vector<std::string> calls;
    };
    // The two mac_status calls of the UP row come from the two sides, each checking the MAC as it
    // restarts. The DN row has none, because there the receive side goes idle by the path of an
    // ideal event, which clears the counters and starts the transmit side.
    const Case cases[] = {
        {SFE_LINK_ADMIN_UP, 1, SFE_RX_ST_WAIT_IDEAL, SFE_TX_ST_WAIT_TOKEN, {"mac_status 0 5", "mac_status 0 5"}},
        {SFE_LINK_ADMIN_MT, 1, SFE_RX_ST_QUARANTINED, SFE_TX_ST_WAIT_CXP, {}},
        {SFE_LINK_ADMIN_ER, 1, SFE_RX_ST_QUARANTINED, SFE_TX_ST_WAIT_CXP, {}},
        {SFE_LINK_ADMIN_ERA, 1, SFE_RX_ST_QUARANTINED, SFE_TX_ST_WAIT_CXP, {}},
        // Admin down during a recovery: the oper state goes, and the link goes idle as an ideal one.
        {SFE_LINK_ADMIN_DN, SFE_LINK_OPER_ER, SFE_RX_ST_IDLE, SFE_TX_ST_WAIT_TOKEN, {"clear_counters 0 5 1"}},
    };
    for (const Case &c : cases) {
        link(0, 5, End{});
        rx(0, 5).admin_state = c.admin;
        // The transmit side gets DN together with the receive side and UP otherwise, so the ER,
        // ERA and MT rows show the receive side's admin state alone holding both sides still.
        tx(0, 5).admin_state = c.admin == SFE_LINK_ADMIN_DN ? SFE_LINK_ADMIN_DN : SFE_LINK_ADMIN_UP;
        rx(0, 5).oper_state = c.oper;
        rx(0, 5).flap_cnt = 3;
        rx(0, 5).ce_flap_cnt = 1;
        in_state(SFE_RX_ST_QUARANTINED);
        tx_state(SFE_TX_ST_WAIT_CXP);
        (void)take();
        (void)info();
        rx_event(SFE_RX_EV_ADMIN);
        const std::string where = format("admin %u", c.admin);
        EXPECT_EQ(rx(0, 5).flap_cnt, 0u) << where;
        EXPECT_EQ(rx(0, 5).ce_flap_cnt, 0u) << where;
        // The line is traced before any state change, so it still names the old state and the
        // counts as they were before being cleared.
        EXPECT_EQ(info().at(0),
                  "sfe_rx_link_go_idle [unit 0 link 5] resetting flap_cnt of 3 and ce_flap_cnt of 1 "
                  "(event:admin state set from FSDB, state:quarantined)\n")
            << where;
        EXPECT_EQ(rx(0, 5).link_fsm_state, c.state) << where;
        EXPECT_EQ(tx(0, 5).link_fsm_state, c.tx_state) << where;
        EXPECT_EQ(take(), c.calls) << where;
        if (c.admin == SFE_LINK_ADMIN_DN) {
            EXPECT_EQ(rx(0, 5).oper_state, 0u);
        }
    }
}

// The event goes to the receive side alone, yet both machines must enter the permanent shut and
// later leave it together.
TEST_F(LinkActTest, APermanentShutAndItsUndoing) {
    rx(0, 5).total_num_of_resets = 5;
    rx(0, 5).oper_state = SFE_LINK_OPER_PSH;
    // Two reasons are set so that the undoing can be seen to remove just its own: 0x2004 becomes
    // 0x4 once the admin change has cleared 0x2000.
    rx(0, 5).down_reason = 0x2000 | 0x4;
    in_state(SFE_RX_ST_WAIT_IDEAL);
    rx_event(SFE_RX_EV_PERM_SHUT);
    EXPECT_EQ(rx(0, 5).link_fsm_state, SFE_RX_ST_PERM_SHUT);
    EXPECT_EQ(rx(0, 5).fsm_timer, 0u);
    EXPECT_EQ(rx(0, 5).total_num_of_resets, 0u);
    EXPECT_EQ(tx(0, 5).link_fsm_state, SFE_TX_ST_PERM_SHUT);
    EXPECT_EQ(take(), std::vector<std::string>{"perm_shut 0 5"});
    // Out of it by an admin change: down, then waiting for an ideal link.
    rx_event(SFE_RX_EV_ADMIN);
    EXPECT_EQ(rx(0, 5).down_reason, 0x4u);
    EXPECT_EQ(rx(0, 5).oper_state, SFE_LINK_OPER_DN);
    EXPECT_EQ(rx(0, 5).link_fsm_state, SFE_RX_ST_WAIT_IDEAL);
    EXPECT_EQ(tx(0, 5).link_fsm_state, SFE_TX_ST_WAIT_TOKEN);
}

// The way in isolates the link, turns loss-of-signal handling off and then masks the interrupts.
// The way out disables the link, turns loss-of-signal handling back on and enables the link last.
// The call lists are compared whole, so this order is part of what the test holds fixed.
TEST_F(LinkActTest, MaintenanceTakesTheLinkOutOfServiceAndTheAdminChangeBringsItBack) {
    sfe_test::calls().answer("sfe_asic_hal_is_rxlos_supported", 1);
    // The hardware side answers as on a unit that is up.
    sfe_lm_test::answer("sfe_link_isolate_control", 0);
    sfe_lm_test::answer("sfe_rx_los_port_control", 0);
    in_state(SFE_RX_ST_WAIT_CXP);
    rx(0, 5).fsm_timer = SFE_RX_TMR_CXP;
    rx(0, 5).fsm_timer_count = 3;
    rx_event(SFE_RX_EV_MAINT);
    EXPECT_EQ(rx(0, 5).link_fsm_state, SFE_RX_ST_MAINT);
    // Maintenance leaves the count of the running timer as it was, here 3 ticks.
    EXPECT_EQ(rx(0, 5).fsm_timer_count, 3u);
    EXPECT_EQ(take(), (std::vector<std::string>{"isolate_control 0 5 1", "rxlos_port 0 5 0", "interrupts 0 5 0 1"}));
    const std::vector<std::string> errs = errors();
    // These lines report success but arrive through the error trace, which is why they are looked
    // up in errors().
    EXPECT_TRUE(has(errs,
                    "While placing unit 0 link 5 under maintenance, "
                    "sfe_link_isolate_control(SFE_LINK_ISOLATE) succeeded\n"));
    EXPECT_TRUE(has(errs, "While placing unit 0 link 5 under maintenance, sfe_rx_los_port_control succeeded\n"));
    // A second maintenance event is ignored.
    rx_event(SFE_RX_EV_MAINT);
    // The empty list shows that a link already in maintenance is not isolated or masked a second
    // time.
    EXPECT_EQ(take(), std::vector<std::string>{});
    rx_event(SFE_RX_EV_ADMIN);
    EXPECT_EQ(rx(0, 5).link_fsm_state, SFE_RX_ST_WAIT_IDEAL);
    EXPECT_EQ(take(), (std::vector<std::string>{"enable 0 5 0", "rxlos_port 0 5 1", "enable 0 5 1"}));
    EXPECT_TRUE(has(errors(), "While restoring unit 0 link 5 from maintenance, sfe_rx_los_port_control succeeded\n"));
    // Without RX loss-of-signal handling only the interrupts go off; link enable leaves maintenance too.
    sfe_test::calls().answer("sfe_asic_hal_is_rxlos_supported", 0);
    // The link is waiting for ideal at this point; it is set to idle so that maintenance is
    // entered from a known state.
    in_state(SFE_RX_ST_IDLE);
    rx_event(SFE_RX_EV_MAINT);
    EXPECT_EQ(take(), std::vector<std::string>{"interrupts 0 5 0 1"});
    rx_event(SFE_RX_EV_LINK_ENABLE);
    EXPECT_EQ(rx(0, 5).link_fsm_state, SFE_RX_ST_WAIT_IDEAL);
    // The maintenance action for a unit outside the records.
    (void)errors();
    // The actions are called directly, past the event entry points, to reach their own check of
    // the unit. Their messages still name the consume functions and are matched as they stand.
    sfe_rx_link_place_under_maintenance(36, 5, SFE_RX_EV_MAINT, 0);
    sfe_tx_link_place_under_maintenance(36, 5, SFE_TX_EV_MAINT, 0);
    EXPECT_EQ(errors(),
              (std::vector<std::string>{"ASIC 36 Error!! sfe_consume_rx_link_fsm_event missing the asic!!!\n",
                                        "ASIC 36 Error!! sfe_consume_tx_link_fsm_event missing the asic!!!\n"}));
}

// Each row starts on a freshly set up link and takes one event. The flow-control rows must end
// with no timer, since those states are left by a resume event; a resume then leads to the wait
// for an ideal link, with a MAC check.
TEST_F(LinkActTest, TheRemainingRxCellsEnterTheirStates) {
    struct Case {
        uint32_t from, event, to, timer, count;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {SFE_RX_ST_IDLE, SFE_RX_EV_LINK_ENABLE, SFE_RX_ST_WAIT_IDEAL, SFE_RX_TMR_IDEAL, 0, {}},
        {SFE_RX_ST_WAIT_ADMIN_UP, SFE_RX_EV_ADMIN, SFE_RX_ST_WAIT_IDEAL, SFE_RX_TMR_IDEAL, 0, {"mac_status 0 5"}},
        {SFE_RX_ST_WAIT_CXP, SFE_RX_EV_CXP_FLOW_CTRL, SFE_RX_ST_WAIT_CXP_RESUME, 0, 0, {}},
        {SFE_RX_ST_WAIT_CDR, SFE_RX_EV_CDR_FLOW_CTRL, SFE_RX_ST_WAIT_CDR_RESUME, 0, 0, {}},
        {SFE_RX_ST_WAIT_CXP_RESUME,
         SFE_RX_EV_CXP_FLOW_RESUME,
         SFE_RX_ST_WAIT_IDEAL,
         SFE_RX_TMR_IDEAL,
         0,
         {"mac_status 0 5"}},
        {SFE_RX_ST_WAIT_CDR_RESUME,
         SFE_RX_EV_CDR_FLOW_RESUME,
         SFE_RX_ST_WAIT_IDEAL,
         SFE_RX_TMR_IDEAL,
         0,
         {"mac_status 0 5"}},
    };
    for (const Case &c : cases) {
        link(0, 5, End{});
        // The earlier resets are what limit the wait for an ideal link to 20 ticks. The
        // LINK_ENABLE row expects a count of 0, a wait without end, in spite of them.
        rx(0, 5).total_num_of_resets = 3;
        in_state(c.from);
        (void)take();
        rx_event(c.event);
        const std::string where = format("state %u event %u", c.from, c.event);
        EXPECT_EQ(rx(0, 5).link_fsm_state, c.to) << where;
        EXPECT_EQ(rx(0, 5).fsm_timer, c.timer) << where;
        // A link that has been reset waits 20 ticks for an ideal link, a freshly enabled one for ever.
        EXPECT_EQ(rx(0, 5).fsm_timer_count, c.timer == 0 ? 0u : c.event == SFE_RX_EV_LINK_ENABLE ? 0u : 20u) << where;
        EXPECT_EQ(take(), c.calls) << where;
    }
    // The argument is the number of resets already made, so 0 reads "first" and 6 "seventh", the
    // last ordinal with a word of its own; from 7 on it is "umpteenth".
    EXPECT_STREQ(get_reset_count(0), "first");
    EXPECT_STREQ(get_reset_count(6), "seventh");
    EXPECT_STREQ(get_reset_count(7), "umpteenth");
}

// ---- TX ----

TEST_F(LinkActTest, AGoodTokenCountReportsTheTransmitSideUpEvenWhenItWasReportedUp) {
    // A MAC that comes up starts the wait for tokens, with 30 ticks or five minutes until the
    // timeout. Good tokens end that wait and stop the timer.
    tx_event(SFE_TX_EV_MAC_UP);
    EXPECT_EQ(tx(0, 5).link_fsm_state, SFE_TX_ST_WAIT_TOKEN);
    EXPECT_EQ(tx(0, 5).fsm_timer_count, 30u);
    tx_event(SFE_TX_EV_TOKEN_GOOD);
    EXPECT_EQ(tx(0, 5).link_fsm_state, SFE_TX_ST_IDLE);
    EXPECT_EQ(tx(0, 5).fsm_timer, 0u);
    EXPECT_EQ(tx(0, 5).oper_state, SFE_LINK_OPER_UP);
    // A cleared oper_state_to_fsdb together with the pending bit shows that the up state is queued
    // for reporting again.
    EXPECT_EQ(tx(0, 5).oper_state_to_fsdb, 0u);
    EXPECT_TRUE(bit(kolvane_info_p->device[0].tx_oper_notif_pending, 5));
}

// Without in-band recovery the transmit side is first switched off for 2 ticks, even on an optical
// link. In band, the next step depends on the hardware: a type 1 retimer is reset, a type 2
// retimer on an optical link goes straight to the optics, and a link with neither keeps waiting.
TEST_F(LinkActTest, ATokenTimeoutTogglesTheTransmitOrResetsTheRetimerAndOptics) {
    struct Case {
        bool optical;
        int in_band;
        uint32_t cdr_slice;
        int cdr_type;
        uint32_t state, timer, count;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {true, 1, SFE_CDR_NONE, 0, SFE_TX_ST_WAIT_CXP, SFE_TX_TMR_CXP, 6, {"cxp_request 0 5 0"}},
        {true, 1, 2, 2, SFE_TX_ST_WAIT_CXP, SFE_TX_TMR_CXP, 6, {"cxp_request 0 5 0"}},
        {false, 1, 2, 1, SFE_TX_ST_WAIT_CDR, SFE_TX_TMR_CDR, 6, {"cdr_request 0 5 0"}},
        {true, 0, SFE_CDR_NONE, 0, SFE_TX_ST_TOGGLE, SFE_TX_TMR_TOGGLE, 2, {}},
        // Nothing to reset: the side waits on with its timer spent.
        {false, 1, SFE_CDR_NONE, 0, SFE_TX_ST_WAIT_TOKEN, SFE_TX_TMR_TOKEN, 0, {}},
    };
    for (const Case &c : cases) {
        unit(0);
        if (c.optical) optical(0);
        link(0, 5, End{0, 0, 0, 255, c.cdr_slice, 1});
        link(0, 6, End{0, 0, 0, 255, c.cdr_slice, 1});
        // The toggle row sets bit 5 and the row after it expects the bit clear, so the bitmap is
        // emptied before each row.
        memset(kolvane_info_p->device[0].tx_disabled_links, 0, sizeof kolvane_info_p->device[0].tx_disabled_links);
        answer("fabric_hal_rx_request_for_tx_error_recovery_in_band", c.in_band);
        answer("fabric_hal_fabric_link_cdr_type", c.cdr_type);
        tx_state(SFE_TX_ST_WAIT_TOKEN);
        // Only the timer's id is set and its count stays 0, as after an expiry. The last row
        // expects to find exactly this pair again.
        tx(0, 5).fsm_timer = SFE_TX_TMR_TOKEN;
        (void)take();
        tx_event(SFE_TX_EV_TIMER);
        const std::string where =
            format("optical %d in band %d cdr %u type %d", c.optical, c.in_band, c.cdr_slice, c.cdr_type);
        EXPECT_EQ(tx(0, 5).link_fsm_state, c.state) << where;
        EXPECT_EQ(tx(0, 5).fsm_timer, c.timer) << where;
        EXPECT_EQ(tx(0, 5).fsm_timer_count, c.count) << where;
        EXPECT_EQ(take(), c.calls) << where;
        // The transmit side may be marked disabled only while it is toggling; the retimer and
        // optics paths must leave the bit clear.
        EXPECT_EQ(bit(kolvane_info_p->device[0].tx_disabled_links, 5), c.state == SFE_TX_ST_TOGGLE) << where;
    }
}

// The toggle is left by its own timer only: with no optics to reset after it,
// the recovery ends there, with ERC for a reported ER, rather than for ever.
TEST_F(LinkActTest, ATransmitToggleWithNothingToResetAfterItEndsTheRecovery) {
    answer("fabric_hal_rx_request_for_tx_error_recovery_in_band", 0);
    tx_event(SFE_TX_EV_FIX_TX_PATH);
    EXPECT_EQ(tx(0, 5).link_fsm_state, SFE_TX_ST_TOGGLE);
    EXPECT_EQ(tx(0, 5).oper_state, SFE_LINK_OPER_ER);
    // All events except the timer are sent in turn, and none may move the side. Leaving the toggle
    // early would cut short the time for which the transmitter is held off.
    for (uint32_t e = 0; e < SFE_TX_EV_COUNT; e++) {
        if (e != SFE_TX_EV_TIMER) tx_event(e);
    }
    EXPECT_EQ(tx(0, 5).link_fsm_state, SFE_TX_ST_TOGGLE);
    (void)take();
    (void)info();
    tx_event(SFE_TX_EV_TIMER);
    EXPECT_EQ(tx(0, 5).link_fsm_state, SFE_TX_ST_IDLE);
    EXPECT_EQ(tx(0, 5).fsm_timer, 0u);
    EXPECT_EQ(tx(0, 5).oper_state, SFE_LINK_OPER_ERC);
    // Starting the repair set the oper state to ER (4), so its end has to report ERC (5);
    // otherwise the far end would go on seeing a recovery in progress.
    EXPECT_EQ(take(), std::vector<std::string>{"report 0 1 0 5 tx 5"});
    EXPECT_TRUE(has(info(), "[unit 0 link 5] TXFSM no optics to reset, recovery ends\n"));
    // An optical link goes on to the optics after the toggle.
    optical(0);
    link(0, 5, End{});
    // The in-band answer is still 0 here, so the optical link passes through the toggle first and
    // only the timer event takes it on to the optics.
    tx_event(SFE_TX_EV_FIX_TX_PATH);
    tx_event(SFE_TX_EV_TIMER);
    EXPECT_EQ(tx(0, 5).link_fsm_state, SFE_TX_ST_WAIT_CXP);
}

// A lane reset that failed does not end the transmit recovery: it is traced and the side goes on
// to reset the optics. The receive side, in contrast, ends its recovery at that point.
TEST_F(LinkActTest, TheRetimerAndOpticsAnswersEndTheTransmitRecoveryWithERC) {
    optical(0);
    answer("fabric_hal_fabric_link_cdr_type", 1);
    answer("sfe_hal_gn_lanes_reset_info_get_status", 0);
    tx_state(SFE_TX_ST_WAIT_CDR);
    tx_event(SFE_TX_EV_TIMER);
    EXPECT_EQ(tx(0, 5).link_fsm_state, SFE_TX_ST_WAIT_CXP);
    EXPECT_EQ(take(), (std::vector<std::string>{"gn_status none", "cxp_request 0 5 0"}));
    // The text says RXFSM although the transmit machine raises it, and it has two spaces before
    // CDR; both are matched as they stand.
    EXPECT_TRUE(has(info(), "[unit 0 link 5] RXFSM  CDR reset failed\n"));
    // The optics' answer (or its timeout): ERC, then waiting for tokens (admin up) or idle (admin down).
    tx_event(SFE_TX_EV_CXP_RSP);
    EXPECT_EQ(tx(0, 5).link_fsm_state, SFE_TX_ST_WAIT_TOKEN);
    EXPECT_EQ(take(), (std::vector<std::string>{"report 0 1 0 5 tx 5", "mac_status 0 5"}));
    // With admin down, the end of the recovery must not start another wait for tokens, so the side
    // goes idle with its oper state and timer cleared.
    tx(0, 5).admin_state = SFE_LINK_ADMIN_DN;
    tx_state(SFE_TX_ST_WAIT_CXP);
    tx_event(SFE_TX_EV_TIMER);
    EXPECT_EQ(tx(0, 5).link_fsm_state, SFE_TX_ST_IDLE);
    EXPECT_EQ(tx(0, 5).oper_state, 0u);
    EXPECT_EQ(tx(0, 5).fsm_timer, 0u);
}

// The in-band answer is not changed here, and the repair goes straight to the optics; the toggle
// test answers 0 and gets the transmit switch-off first. ER is reported before the request goes
// out.
TEST_F(LinkActTest, ABrokenTransmitPathIsReportedInRecoveryAndRepaired) {
    optical(0);
    tx_event(SFE_TX_EV_FIX_TX_PATH);
    EXPECT_EQ(tx(0, 5).link_fsm_state, SFE_TX_ST_WAIT_CXP);
    EXPECT_EQ(take(), (std::vector<std::string>{"report 0 1 0 5 tx 4", "cxp_request 0 5 0"}));
    EXPECT_TRUE(bit(kolvane_info_p->device[0].tx_oper_notif_pending, 5));
    // Not optical, no retimer: reported in recovery, nothing to reset; idle and ER stay.
    unit(0);
    link(0, 5, End{});
    tx_event(SFE_TX_EV_FIX_TX_PATH);
    EXPECT_EQ(tx(0, 5).link_fsm_state, SFE_TX_ST_IDLE);
    // Nothing was started that could finish later, so ER stays and no ERC follows, unlike after a
    // toggle, whose timer ends the recovery.
    EXPECT_EQ(tx(0, 5).oper_state, SFE_LINK_OPER_ER);
    EXPECT_EQ(take(), (std::vector<std::string>{"report 0 1 0 5 tx 4"}));
}

TEST_F(LinkActTest, AdminDownInAnyBusyTransmitStateLeavesTheSideIdleWithoutTimer) {
    tx(0, 5).admin_state = SFE_LINK_ADMIN_DN;
    // Starts at 1 to skip idle and treats maintenance as the last state; a state numbered after it
    // would not be covered. Timer, count and oper state are set again for each state, because the
    // event clears them.
    for (uint32_t s = 1; s <= SFE_TX_ST_MAINT; s++) {
        tx_state(s);
        tx(0, 5).fsm_timer = 1;
        tx(0, 5).fsm_timer_count = 3;
        tx(0, 5).oper_state = 1;
        tx_event(SFE_TX_EV_ADMIN);
        EXPECT_EQ(tx(0, 5).link_fsm_state, SFE_TX_ST_IDLE) << "state " << s;
        EXPECT_EQ(tx(0, 5).oper_state, 0u) << "state " << s;
        EXPECT_EQ(tx(0, 5).fsm_timer, 0u) << "state " << s;
    }
}

TEST_F(LinkActTest, TheRemainingTxCellsEnterTheirStates) {
    struct Case {
        uint32_t from, event, to;
    };
    const Case cases[] = {
        {SFE_TX_ST_WAIT_TOKEN, SFE_TX_EV_PERM_SHUT, SFE_TX_ST_PERM_SHUT},
        {SFE_TX_ST_WAIT_CXP, SFE_TX_EV_CXP_FLOW_CTRL, SFE_TX_ST_WAIT_CXP_RESUME},
        {SFE_TX_ST_WAIT_CDR, SFE_TX_EV_CDR_FLOW_CTRL, SFE_TX_ST_WAIT_CDR_RESUME},
        {SFE_TX_ST_WAIT_CDR, SFE_TX_EV_MAINT, SFE_TX_ST_MAINT},
        {SFE_TX_ST_MAINT, SFE_TX_EV_MAC_UP, SFE_TX_ST_WAIT_TOKEN},
        {SFE_TX_ST_PERM_SHUT, SFE_TX_EV_ADMIN, SFE_TX_ST_WAIT_TOKEN},
    };
    for (const Case &c : cases) {
        link(0, 5, End{});
        tx_state(c.from);
        // A leftover timer id shows whether the action dealt with the timer: the token wait
        // replaces 4 with its own id 1, and the other target states clear it to 0. That includes
        // maintenance, where the receive side keeps its count.
        tx(0, 5).fsm_timer = 4;
        tx_event(c.event);
        EXPECT_EQ(tx(0, 5).link_fsm_state, c.to) << "state " << c.from << " event " << c.event;
        EXPECT_EQ(tx(0, 5).fsm_timer, c.to == SFE_TX_ST_WAIT_TOKEN ? 1u : 0u);
    }
    // Checks the link as the last row left it, after the admin change out of the permanent shut.
    EXPECT_EQ(tx(0, 5).oper_state, SFE_LINK_OPER_UP);
}

}  // namespace
