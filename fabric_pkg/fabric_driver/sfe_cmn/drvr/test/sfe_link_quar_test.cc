// Quarantine: the correlation of a failed link with the other links of its
// plane, the release of a correlated domain, and the road of a noisy receive
// link through the machines on a unit of the simulated SDK, up to the
// permanent shut.
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fabric_test_text.h"
#include "sdk_link.h"
#include "sfe_asic_fixture.h"
#include "sfe_fsdb.h"
#include "sfe_link_fsm_fixture.h"
#include "trevant.h"

namespace {

using fabric_test::format;
using namespace sfe_lm_test;

// What makes a link that would prove its domain alive fail to.
enum Tweak { kHealthy, kHoldoff, kRxAdminDown, kTxAdminDown, kOperDown, kRxBusy, kTxBusy, kOtherStage, kOtherType };

// One more link set beside the failed one. Each row of the correlation table lists the links that
// could vouch for the failed link's domains.
struct Other {
    uint32_t unit;
    uint32_t plane;
    End end;
    Tweak tweak;
};

// Sets the link up through the fixture first and then changes at most one field, so a row that
// ends in another kind than its healthy counterpart can blame that single condition.
void add_other(const Other &o, uint32_t link_no) {
    unit(o.unit, o.plane);
    link(o.unit, link_no, o.end);
    sfe_rx_link_t &r = rx(o.unit, link_no);
    sfe_tx_link_t &t = tx(o.unit, link_no);
    switch (o.tweak) {
    case kHoldoff:
        // Admin and oper state stay as link() left them. The holdoff alone must keep the link from
        // counting, as the row "a twin down within two ticks" expects.
        r.down_holdoff = 1;
        break;
    case kRxAdminDown:
        r.admin_state = SFE_LINK_ADMIN_DN;
        break;
    case kTxAdminDown:
        // Only the transmit record changes. Together with the receive cases this shows that a link
        // counts as healthy only if both of its directions are in order.
        t.admin_state = SFE_LINK_ADMIN_DN;
        break;
    case kOperDown:
        r.oper_state = SFE_LINK_OPER_DN;
        break;
    case kRxBusy:
        r.link_fsm_state = SFE_RX_ST_WAIT_IDEAL;
        break;
    case kTxBusy:
        t.link_fsm_state = SFE_TX_ST_WAIT_TOKEN;
        break;
    case kOtherStage:
        r.this_link.link_stage = SFE_LINK_STG_S3;
        break;
    case kOtherType:
        // The record sits in the receive array but claims the transmit type, so the search has to
        // look at the type in the record and not just at the array it walks.
        r.this_link.link_type = SFE_LINK_TYPE_TX;
        break;
    case kHealthy:
        break;
    }
}

class QuarantineTest : public FsmTest {
protected:
    // Unit 0 lands in plane 0 here. Rows that add unit 1 choose plane 0 to share it or plane 1 to
    // stay apart.
    void SetUp() override {
        FsmTest::SetUp();
        unit(0);
    }
};

// By the table, the result is the widest domain in which no other link is healthy. A link that is
// alone gives "rack", although its card, ASIC and cage are just as empty. A healthy link in the
// rack but on card 4 proves the rack, and the answer moves on to "slot".
TEST_F(QuarantineTest, AFailedLinkIsCorrelatedWithTheNarrowestDomainThatHasNoHealthyLink) {
    // The positions read rack, card, ASIC and cage, then a retimer with its port, the far retimer
    // with its port, and last the local card. 255 fills a position that is not given, as in
    // me_far_cdr, which has only the far retimer.
    const End me{1, 3, 2, 4};
    const End me_cdr{1, 3, 2, 4, 2, 1};
    const End me_far_cdr{1, 3, 2, 4, 255, 255, 7, 1};
    struct Case {
        const char *what;
        End failed;
        std::vector<Other> others;
        const char *kind;
    };
    // Two links can prove different domains. In the last row {1, 3, 1, 4} vouches for cage 4 and
    // {1, 3, 2, 9} for ASIC 2 of card 3, so nothing is left to blame and the kind is "no". In the
    // row before it ASIC 2 of card 3 has no healthy link: one candidate is on card 4, the other on
    // ASIC 1.
    const Case cases[] = {
        {"alone", me, {}, "rack"},
        {"another card of the rack", me, {{0, 0, {1, 4, 2, 4}, kHealthy}}, "slot"},
        {"another ASIC of the card", me, {{0, 0, {1, 3, 1, 4}, kHealthy}}, "asic"},
        {"another cage", me, {{0, 0, {1, 3, 2, 5}, kHealthy}}, "cxp"},
        {"the same cage number on another card", me, {{0, 0, {1, 3, 2, 4, 255, 255, 255, 255, 22}, kHealthy}}, "cxp"},
        {"a twin", me, {{0, 0, me, kHealthy}}, "no"},
        {"a twin on another unit of the plane", me, {{1, 0, me, kHealthy}}, "no"},
        {"a twin in another plane", me, {{1, 1, me, kHealthy}}, "rack"},
        {"a twin without the retimer", me_cdr, {{0, 0, me, kHealthy}}, "cdr"},
        {"a twin on another retimer port", me_cdr, {{0, 0, {1, 3, 2, 4, 2, 2}, kHealthy}}, "cdr"},
        {"a twin on the retimer", me_cdr, {{0, 0, me_cdr, kHealthy}}, "no"},
        {"a twin on the far retimer", me_far_cdr, {{0, 0, me_far_cdr, kHealthy}}, "no"},
        {"a twin down within two ticks", me, {{0, 0, me, kHoldoff}}, "rack"},
        {"a twin admin down", me, {{0, 0, me, kRxAdminDown}}, "rack"},
        {"a twin transmit admin down", me, {{0, 0, me, kTxAdminDown}}, "rack"},
        {"a twin oper down", me, {{0, 0, me, kOperDown}}, "rack"},
        {"a twin in recovery", me, {{0, 0, me, kRxBusy}}, "rack"},
        {"a twin transmit in recovery", me, {{0, 0, me, kTxBusy}}, "rack"},
        {"a twin of another stage", me, {{0, 0, me, kOtherStage}}, "rack"},
        {"a twin of another type", me, {{0, 0, me, kOtherType}}, "rack"},
        {"a twin toward another rack", me, {{0, 0, {2, 3, 2, 4}, kHealthy}}, "rack"},
        {"the narrowest failure wins", me, {{0, 0, {1, 4, 2, 4}, kHealthy}, {1, 0, {1, 3, 1, 9}, kHealthy}}, "asic"},
        // A link through the same cage proves the cage, one to the same ASIC the ASIC.
        {"the cage and the ASIC by two links",
         me,
         {{0, 0, {1, 3, 1, 4}, kHealthy}, {1, 0, {1, 3, 2, 9}, kHealthy}},
         "no"},
    };
    for (const Case &c : cases) {
        for (sfe_device_ctx_t &d : kolvane_info_p->device) {
            // The device table outlives a row. Without this wipe a healthy twin on unit 1 would
            // stay valid and vouch for the links of the following rows.
            d.is_valid = 0;
            memset(d.rx_link, 0, sizeof d.rx_link);
            memset(d.tx_link, 0, sizeof d.tx_link);
        }
        unit(0);
        link(0, 5, c.failed);
        // The failed link lies in its own domains, yet the row "alone" expects "rack", so it must
        // not serve as its own witness.
        rx(0, 5).link_fsm_state = SFE_RX_ST_QUARANTINED;
        // The others start at link 20, clear of the failed link 5. Two of them in one row get 20
        // and 21.
        uint32_t n = 20;
        for (const Other &o : c.others) add_other(o, n++);
        (void)info();
        // The kind comes back as an index into sfe_correlation_string, so the table can compare
        // readable names.
        const uint8_t kind = sfe_check_other_quarantined_links(0, 5);
        EXPECT_STREQ(sfe_correlation_string[kind], c.kind) << c.what;
        // The trace was read and dropped just before the call, and the vectors must match whole,
        // so the search has to write exactly this one line.
        EXPECT_EQ(info(), std::vector<std::string>{format(
                              "XXFSM Quarantined link [unit 0 link 5] found to have '%s' correlation\n", c.kind)})
            << c.what;
    }
    // A link outside the records is correlated with nothing.
    EXPECT_EQ(sfe_check_other_quarantined_links(36, 5), SFE_CORR_NONE);
    // Each index is tried out of range while the other is valid, so neither check can cover for
    // the other.
    EXPECT_EQ(sfe_check_other_quarantined_links(0, 256), SFE_CORR_NONE);
}

// The kind is handed in directly, without a correlation first, so each domain is tested on the
// same set of links. The domain itself is taken from the record of unit 0 link 5.
TEST_F(QuarantineTest, AReleaseSendsEveryLinkOfTheDomainBackToWaitWithTheDomainsRecoveryTime) {
    // Unit 1 shares plane 0 with the failed link, so its links can be released. Unit 2 is in plane
    // 1, and its link has to stay although it goes to the same rack, card, ASIC and cage.
    unit(1);
    unit(2, 1);
    struct Link {
        const char *name;
        uint32_t unit, link;
        End end;
        uint32_t state;  // RX state before the release
        uint32_t admin;  // RX admin state
    };
    // The link "other asic and cage" has the same retimer numbers 2 and 1, but on ASIC 1. It stays
    // behind in the retimer release, so those numbers count only together with the ASIC.
    const End cdr{1, 3, 2, 4, 2, 1};
    const Link links[] = {
        {"failed", 0, 5, cdr, SFE_RX_ST_QUARANTINED, SFE_LINK_ADMIN_UP},
        {"twin", 0, 6, {1, 3, 2, 4}, SFE_RX_ST_IDLE, SFE_LINK_ADMIN_UP},
        {"other asic and cage", 0, 7, {1, 3, 1, 9, 2, 1}, SFE_RX_ST_IDLE, SFE_LINK_ADMIN_UP},
        {"same cage number", 1, 8, {1, 3, 0, 4}, SFE_RX_ST_IDLE, SFE_LINK_ADMIN_UP},
        {"same cage number, other card", 1, 9, {1, 3, 0, 4, 255, 255, 255, 255, 22}, SFE_RX_ST_IDLE, SFE_LINK_ADMIN_UP},
        {"other card of the rack", 0, 10, {1, 5, 2, 4}, SFE_RX_ST_IDLE, SFE_LINK_ADMIN_UP},
        {"other rack", 0, 11, {2, 3, 2, 4}, SFE_RX_ST_IDLE, SFE_LINK_ADMIN_UP},
        {"shut for good", 0, 12, {1, 3, 2, 4}, SFE_RX_ST_PERM_SHUT, SFE_LINK_ADMIN_UP},
        {"under maintenance", 0, 13, {1, 3, 2, 4}, SFE_RX_ST_MAINT, SFE_LINK_ADMIN_MT},
        {"other plane", 2, 5, {1, 3, 2, 4}, SFE_RX_ST_IDLE, SFE_LINK_ADMIN_UP},
        {"same retimer, same asic", 0, 14, {1, 3, 2, 7, 2, 1}, SFE_RX_ST_IDLE, SFE_LINK_ADMIN_UP},
    };
    struct Case {
        uint8_t kind;
        uint32_t ticks;
        std::vector<std::string> released;
    };
    // The state before the release does not matter: a permanently shut link and one under
    // maintenance go along with their domain. For the cage the far card still counts. {1, 5, 2, 4}
    // has cage 4 but is on card 5 and stays, while {1, 3, 0, 4} is released despite its other
    // ASIC.
    const Case cases[] = {
        {SFE_CORR_RACK,
         120,
         {"failed", "twin", "other asic and cage", "same cage number", "same cage number, other card",
          "other card of the rack", "shut for good", "under maintenance", "same retimer, same asic"}},
        {SFE_CORR_SLOT,
         50,
         {"failed", "twin", "other asic and cage", "same cage number", "same cage number, other card", "shut for good",
          "under maintenance", "same retimer, same asic"}},
        {SFE_CORR_ASIC, 20, {"failed", "twin", "shut for good", "under maintenance", "same retimer, same asic"}},
        // The cage number alone: the local card is not compared.
        {SFE_CORR_CXP,
         20,
         {"failed", "twin", "same cage number", "same cage number, other card", "shut for good", "under maintenance"}},
        {SFE_CORR_CDR, 20, {"failed", "same retimer, same asic"}},
    };
    for (const Case &c : cases) {
        for (const Link &l : links) {
            // Every link is set up again for each kind, because the previous release has left some
            // of them in WAIT_IDEAL with a running timer.
            link(l.unit, l.link, l.end);
            rx(l.unit, l.link).link_fsm_state = l.state;
            rx(l.unit, l.link).admin_state = l.admin;
        }
        sfe_take_links_out_of_quarantine(0, 5, c.kind);
        for (const Link &l : links) {
            const bool released = std::find(c.released.begin(), c.released.end(), l.name) != c.released.end();
            const std::string where = format("%s: %s", sfe_correlation_string[c.kind], l.name);
            const sfe_rx_link_t &r = rx(l.unit, l.link);
            if (released) {
                EXPECT_EQ(r.link_fsm_state, SFE_RX_ST_WAIT_IDEAL) << where;
                EXPECT_EQ(r.fsm_timer, SFE_RX_TMR_IDEAL) << where;
                EXPECT_EQ(r.fsm_timer_count, c.ticks) << where;
            } else {
                // A link outside the domain must keep the very state it was given, not merely stay
                // out of WAIT_IDEAL.
                EXPECT_EQ(r.link_fsm_state, l.state) << where;
            }
        }
        // Later timers take the counts after a release.
        EXPECT_EQ(sfe_rx_timeout_value[1], 12u);
        // Both timeout tables are shared by all links. They are read after each kind, so a
        // domain's 120, 50 or 20 left behind in place of the ordinary 12 and 6 would show up here.
        EXPECT_EQ(sfe_tx_timeout_value[1], 6u);
    }
    // A kind outside the table releases nothing.
    link(0, 6, End{1, 3, 2, 4});
    // Link 6 shares rack, card, ASIC and cage with link 5, so the four widest kinds would all move
    // it. Kind 6 must not.
    sfe_take_links_out_of_quarantine(0, 5, 6);
    EXPECT_EQ(rx(0, 6).link_fsm_state, SFE_RX_ST_IDLE);
}

// The release starts from the transmit machine here. Its timer event in WAIT_TOKEN finds no other
// link toward the rack, which selects the rack's 120 ticks for both directions.
TEST_F(QuarantineTest, ATransmitTokenTimeoutReleasesItsDomainToo) {
    // Alone toward its rack: the transmit side of a released link waits the rack's recovery time for tokens.
    link(0, 5, End{1, 3, 2, 4});
    tx(0, 5).link_fsm_state = SFE_TX_ST_WAIT_TOKEN;
    rx(0, 5).link_fsm_state = SFE_RX_ST_QUARANTINED;
    sfe_consume_tx_link_fsm_event(0, 5, SFE_TX_EV_TIMER, 0);
    EXPECT_EQ(rx(0, 5).link_fsm_state, SFE_RX_ST_WAIT_IDEAL);
    EXPECT_EQ(rx(0, 5).fsm_timer_count, 120u);
    // The transmit state is the same before and after the event. Only the count of 120 below tells
    // that a new wait was started.
    EXPECT_EQ(tx(0, 5).link_fsm_state, SFE_TX_ST_WAIT_TOKEN);
    EXPECT_EQ(tx(0, 5).fsm_timer_count, 120u);
    // The next token timer is a minute.
    sfe_consume_tx_link_fsm_event(0, 5, SFE_TX_EV_TOKEN_GOOD, 0);
    sfe_consume_tx_link_fsm_event(0, 5, SFE_TX_EV_MAC_UP, 0);
    // The count falls from 120 to 6, so the long wait held for the release alone. Six ticks to the
    // minute make the rack's 120 ticks twenty minutes.
    EXPECT_EQ(tx(0, 5).fsm_timer_count, 6u);
}

// The third argument picks the direction, 1 for receive and 0 for transmit. Each call sets the
// state, marks the link in that direction's pending bitmap and sends a report whose last number is
// the state, 4 for ER and 5 for ERC.
TEST_F(QuarantineTest, AnErrorRecoveryOperStateIsMarkedAndReportedAtOnce) {
    link(0, 5, End{});
    sfe_link_error_recovery_notify_oper_state(0, 5, 1, SFE_LINK_OPER_ER);
    EXPECT_EQ(rx(0, 5).oper_state, SFE_LINK_OPER_ER);
    EXPECT_EQ(rx(0, 5).oper_state_to_fsdb, 0u);
    EXPECT_TRUE(bit(kolvane_info_p->device[0].rx_oper_notif_pending, 5));
    sfe_link_error_recovery_notify_oper_state(0, 5, 0, SFE_LINK_OPER_ERC);
    EXPECT_EQ(tx(0, 5).oper_state, SFE_LINK_OPER_ERC);
    EXPECT_TRUE(bit(kolvane_info_p->device[0].tx_oper_notif_pending, 5));
    EXPECT_EQ(take(), (std::vector<std::string>{"report 0 1 0 5 rx 4", "report 0 1 0 5 tx 5"}));
    // Outside the records: nothing.
    sfe_link_error_recovery_notify_oper_state(36, 5, 1, SFE_LINK_OPER_ER);
    sfe_link_error_recovery_notify_oper_state(0, 256, 0, SFE_LINK_OPER_ER);
    // The take() above has emptied the log, so even a single report for the bad unit or the bad
    // link would fail this.
    EXPECT_EQ(take(), std::vector<std::string>{});
}

// ---- the road of a noisy receive link, on a unit of the simulated SDK ----

class NoisyLinkTest : public Fixture<sfe_test::AsicTest> {
protected:
    // The simulated unit is brought up before the machines' records are laid over it, so isolation
    // can be read back from the SDK and not just from the driver's own state.
    void SetUp() override {
        Fixture<sfe_test::AsicTest>::SetUp();
        insert_card(SFE_ASIC_CLASS_FE9600, 1);
        start_threads(1);
        bring_up(0);
        fsm_setup();
        unit(0);
        optical(0);  // the machines recover optical links only
        link(0, 5, End{});
    }
    static int isolated() {
        // Starting at -1 keeps a failed read from passing as isolated or not isolated.
        int v = -1;
        EXPECT_EQ(bcm_fabric_link_control_get(0, 5, BCM_FABRIC_LINK_CONTROL_ISOLATE, &v), 0);
        return v;
    }
    static void ticks(int n) {
        // One call of the handler is one tick, run on the test's own thread. The counts in this
        // class are therefore exact and need no waiting.
        for (int i = 0; i < n; i++) sfe_link_recover_timer_handler();
    }
    // Noise, quarantine, isolation, the far end's and the optics' recovery, and a clean link again.
    void recover_once(uint32_t resets_before) {
        const std::string where = format("recovery after %u resets", resets_before);
        // The walk needs a healthy twin toward the same end. Without one the link is released with
        // its domain and never gets to WAIT_REMOTE.
        sfe_consume_rx_link_fsm_event(0, 5, SFE_RX_EV_NOISE, 0);
        ASSERT_EQ(rx(0, 5).link_fsm_state, SFE_RX_ST_QUARANTINED) << where;
        ticks(1);
        // Quarantine lasts two ticks. The checks on either side of the second one catch a wait
        // that is too short as well as one that is too long.
        EXPECT_EQ(rx(0, 5).link_fsm_state, SFE_RX_ST_QUARANTINED) << where;
        ticks(1);
        ASSERT_EQ(rx(0, 5).link_fsm_state, SFE_RX_ST_WAIT_REMOTE) << where;
        EXPECT_EQ(isolated(), 1) << where;
        ticks(17);
        // The wait for the far end takes 17 + 1 = 18 ticks. With 2 in quarantine and 6 for the
        // optics, the link gets to WAIT_IDEAL 26 ticks after the noise.
        EXPECT_EQ(rx(0, 5).link_fsm_state, SFE_RX_ST_WAIT_REMOTE) << where;
        ticks(1);
        ASSERT_EQ(rx(0, 5).link_fsm_state, SFE_RX_ST_WAIT_CXP) << where;
        ticks(6);
        ASSERT_EQ(rx(0, 5).link_fsm_state, SFE_RX_ST_WAIT_IDEAL) << where;
        EXPECT_EQ(rx(0, 5).oper_state, SFE_LINK_OPER_ERC) << where;
        // One pass adds one reset. This count is what later turns a further noise event into a
        // permanent shut.
        EXPECT_EQ(rx(0, 5).total_num_of_resets, resets_before + 1) << where;
        // The MAC status reads clean: idle, unisolated, and the transmit side comes up.
        sfe_consume_rx_link_fsm_event(0, 5, SFE_RX_EV_IDEAL, 0);
        EXPECT_EQ(rx(0, 5).link_fsm_state, SFE_RX_ST_IDLE) << where;
        EXPECT_EQ(isolated(), 0) << where;
        // The clean receive side is what starts the transmit side waiting for tokens; no transmit
        // event has been sent yet.
        EXPECT_EQ(tx(0, 5).link_fsm_state, SFE_TX_ST_WAIT_TOKEN) << where;
        // The token ends the pass with both machines idle, so the next pass starts from the same
        // place.
        sfe_consume_tx_link_fsm_event(0, 5, SFE_TX_EV_TOKEN_GOOD, 0);
        EXPECT_EQ(tx(0, 5).link_fsm_state, SFE_TX_ST_IDLE) << where;
        EXPECT_EQ(tx(0, 5).oper_state, SFE_LINK_OPER_UP) << where;
    }
};

TEST_F(NoisyLinkTest, ANoisyLinkIsIsolatedRecoveredAndShutForGoodAfterTheThreshold) {
    link(0, 6, End{});  // a healthy twin: the failure is the link's own
    // The passes run with 0 to 4 resets behind them and leave the count at 5, from which the next
    // noise event shuts the link.
    for (uint32_t i = 0; i < 5; i++) {
        recover_once(i);
        // An ASSERT in recover_once() only leaves that helper. Without this check the loop would
        // go on with a machine in the wrong state.
        if (HasFatalFailure()) return;
    }
    const std::vector<std::string> seen = take();
    // Each pass asks for one optics recovery and reports ERC once. Counting single lines leaves
    // room for the other reports of a pass.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "cxp_request 0 5 1"), 5);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "report 0 1 0 5 rx 5"), 5);
    // The sixth report: shut for good.
    sfe_consume_rx_link_fsm_event(0, 5, SFE_RX_EV_NOISE, 0);
    EXPECT_EQ(rx(0, 5).link_fsm_state, SFE_RX_ST_PERM_SHUT);
    // The noise event went to the receive machine only, yet the shut takes the transmit side with
    // it.
    EXPECT_EQ(tx(0, 5).link_fsm_state, SFE_TX_ST_PERM_SHUT);
    EXPECT_EQ(tx(0, 5).oper_state, SFE_LINK_OPER_PSH);
    EXPECT_EQ(rx(0, 5).total_num_of_resets, 0u);
    // The whole log must be this one line, so the shut neither asks for another optics recovery
    // nor reports ERC.
    EXPECT_EQ(take(), std::vector<std::string>{"perm_shut 0 5"});
    // The fabric database's admin change brings it back.
    sfe_consume_rx_link_fsm_event(0, 5, SFE_RX_EV_ADMIN, 0);
    // The way back skips quarantine and the waits for the far end and the optics.
    EXPECT_EQ(rx(0, 5).link_fsm_state, SFE_RX_ST_WAIT_IDEAL);
}

// This is the same noise event without the healthy link 6. The failure is then put down to the
// rack, and after the two quarantine ticks the link goes straight to WAIT_IDEAL.
TEST_F(NoisyLinkTest, ANoisyLinkAloneTowardItsRackIsReleasedWithTheRacksRecoveryTime) {
    sfe_consume_rx_link_fsm_event(0, 5, SFE_RX_EV_NOISE, 0);
    ticks(2);
    EXPECT_EQ(rx(0, 5).link_fsm_state, SFE_RX_ST_WAIT_IDEAL);
    EXPECT_EQ(rx(0, 5).fsm_timer_count, 120u);
    // A failure blamed on the rack does not isolate the link, in contrast to the path with a
    // healthy twin.
    EXPECT_EQ(isolated(), 0);
    EXPECT_EQ(sfe_rx_timeout_value[1], 12u);
}

}  // namespace
