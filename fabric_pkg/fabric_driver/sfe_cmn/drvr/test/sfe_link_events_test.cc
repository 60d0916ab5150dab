// Link events into event bits and oper states on a unit of the simulated
// fabric: MAC status reads, topology changes, too many link errors, the
// oper-state derivation and the single-link update, the error counters, and
// events for units or links the records do not hold.
#include <string.h>

#include <string>
#include <vector>

#include "ctlchan_test.h"
#include "fabric_test_text.h"
#include "sdk_link.h"
#include "sdk_link_err.h"
#include "sdk_test.h"
#include "sfe_link_fixture.h"
#include "trevant_links.h"
#include "zeb_errmsg_test.h"

namespace {

using fabric_test::format;

// Adds nothing to LinkTest; the name only groups these tests. SetUp runs before each of them, so
// each starts from cleared link records on unit 0.
class LinkEventsTest : public sfe_test::LinkTest {};

TEST_F(LinkEventsTest, TheMacStatusSetsTheGoodBitsOrCountsOneErrorPerRead) {
    struct Case {
        const char *name;
        const char *hw;   // control-channel command before the read (null: none)
        uint32_t fsm;     // RX machine state
        uint32_t admin;   // TX admin state
        uint32_t bits;    // RX bits 0x10 | 0x20 | 0x80 after the read
        uint32_t errors;  // link_mac_err_cnt after the read
    };
    // The two bits a good MAC read stands for. TOPO_VALID is kept apart from them in the mask
    // because it depends on the far end the link shows.
    const uint32_t kGood = SFE_LINK_EVT_MAC_RX_GOOD | SFE_LINK_EVT_TOKEN_GOOD;
    const uint32_t kMask = kGood | SFE_LINK_EVT_TOPO_VALID;
    const Case cases[] = {
        {"clean link", nullptr, 0, 0, kGood | SFE_LINK_EVT_TOPO_VALID, 0},
        // Errors: the CRC bit and 62 credits count one error, and the far end's check is lost.
        {"errored link", "hw errrate 0 2 10", 0, 0, 0, 1},
        {"cut link", "hw cut 0/FC0/0 2", 1, 0, 0, 1},
        // A quarantined link, or one under maintenance, is not read.
        {"quarantined", "hw cut 0/FC0/0 2", SFE_RX_ST_QUARANTINED, 0, kMask, 0},
        {"maintenance", "hw cut 0/FC0/0 2", 0, SFE_LINK_ADMIN_MT, kMask, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Cuts and error rates stay in the simulated fabric from one case to the next, so both are
        // undone first. This has to come before configure(), which takes the expected far end from
        // what the fabric shows at that moment.
        ASSERT_EQ(ctlchan_test_run("hw mend 0/FC0/0 2"), "0/FC0/0/2: mended\n");
        ASSERT_EQ(sdk_link_error_rate_set(0, 2, 0), 0);
        configure(2);
        // All three bits start set, so a case that wants 0 proves the read cleared them, and the
        // two cases that are not read prove nothing was touched.
        rx(2).link_event |= kMask;
        rx(2).link_mac_err_cnt = 0;
        rx(2).link_fsm_state = c.fsm;
        // Set after configure(), which puts both admin states back to 0.
        tx(2).admin_state = c.admin;
        if (c.hw != nullptr) {
            // rfind with position 0 matches only at the very start of the reply, so npos means the
            // command was not refused.
            ASSERT_EQ(ctlchan_test_run(c.hw).rfind("ERROR", 0), std::string::npos);
        }
        sfe_check_link_mac_status(0, 2);
        EXPECT_EQ(rx(2).link_event & kMask, c.bits);
        EXPECT_EQ(rx(2).link_mac_err_cnt, c.errors);
    }
    // No expected far end: not read. A refused read is traced and changes nothing.
    rx(2).link_fsm_state = 0;
    tx(2).admin_state = 0;
    // The fibre is still cut from the last case, so a count that stays at 0 shows the missing far
    // end was enough to stop the read.
    rx(2).far_end_link = {};
    rx(2).link_mac_err_cnt = 0;
    sfe_check_link_mac_status(0, 2);
    EXPECT_EQ(rx(2).link_mac_err_cnt, 0u);
    // Gives the link an expected far end again, so that the next read gets as far as the SDK call
    // that is made to fail.
    configure(2);
    // The error given here, -11, appears in the trace as 0xfffffff5, its 32-bit two's complement
    // form.
    sdk_test_fail("bcm_fabric_link_status_get", 0, -11, 1);
    sfe_check_link_mac_status(0, 2);
    EXPECT_EQ(rx(2).link_mac_err_cnt, 0u);
    EXPECT_TRUE(sfe_test::buffer_has(
        "link-error",
        "sfe_check_link_mac_status: bcm_fabric_link_status_get failed with error: 0xfffffff5 0x0 for "
        "unit 0 link 2.\n"));
}

TEST_F(LinkEventsTest, ATopologyChangeFollowsTheRtpTableExceptForLinksUnderMaintenance) {
    for (uint32_t l : {0u, 1u, 2u}) configure(l);
    ASSERT_EQ(ctlchan_test_run("hw cut 0/FC0/0 1"), "0/FC0/0/1: cut\n");
    // Links 0 and 1 start with the opposite of the bit they should end with, so both must change.
    // Links 2 and 3 start with the opposite of what their ports would give, so staying as they are
    // shows they were skipped.
    rx(1).link_event |= SFE_LINK_EVT_RTP_UP;
    rx(2).admin_state = SFE_LINK_ADMIN_MT;
    rx(3).admin_state = SFE_LINK_ADMIN_MT;
    rx(3).link_event |= SFE_LINK_EVT_RTP_UP;  // port off, but under maintenance
    sfe_asic_rtp_topo_change_event(0);
    EXPECT_TRUE(rx(0).link_event & SFE_LINK_EVT_RTP_UP);
    EXPECT_FALSE(rx(1).link_event & SFE_LINK_EVT_RTP_UP);
    EXPECT_FALSE(rx(2).link_event & SFE_LINK_EVT_RTP_UP);
    EXPECT_TRUE(rx(3).link_event & SFE_LINK_EVT_RTP_UP);
}

TEST_F(LinkEventsTest, OperStatesFollowTheEventBits) {
    struct Case {
        const char *name;
        // The RX link's event bits, oper state and admin state before the update, then the TX
        // link's oper state. The TX state matters because error recovery on that side alone is
        // enough to leave the RX link as it is.
        uint32_t events, oper, admin, tx_oper;
        int quiet;
        uint32_t want_oper;
        // What the update must leave behind: a history entry, a pending notification mark, and the
        // holdoff. The last one stands for two results, down_holdoff at 2 and the link's bit
        // cleared in the up bitmap.
        bool history, mark, holdoff;
    };
    // The table entry serves as the event word of a fully up link. The first two cases take one
    // bit away from it, so the lost MAC is the sole reason for the link to go down.
    const uint32_t kUp = sfe_rxlos_enum[1][3];  // no RX loss-of-signal handling on this class
    const Case cases[] = {
        {"up link loses its MAC", kUp & ~SFE_LINK_EVT_MAC_RX_GOOD, 1, 0, 1, 0, 2, true, true, true},
        {"quietly", kUp & ~SFE_LINK_EVT_MAC_RX_GOOD, 1, 0, 1, 1, 2, true, false, true},
        {"down link stays down", 0x3, 2, 0, 1, 0, 2, false, false, false},
        {"shut link keeps its state", 0x3, 6, 0, 1, 0, 6, true, true, true},
        {"maintenance", 0x3, 1, SFE_LINK_ADMIN_MT, 1, 0, 1, false, false, false},
        {"error recovery", 0x3, 1, SFE_LINK_ADMIN_ER, 1, 0, 1, false, false, false},
        {"tx in error recovery", 0x3, 1, 0, SFE_LINK_OPER_ER, 0, 1, false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        configure(2);
        rx(2).link_event = c.events;
        rx(2).oper_state = c.oper;
        rx(2).oper_state_to_fsdb = c.oper;
        rx(2).admin_state = c.admin;
        tx(2).oper_state = c.tx_oper;
        rx(2).down_holdoff = 0;
        rx(2).history = {};
        // The up bitmap starts full so that a clear shows, and the pending bitmap starts empty so
        // that a mark shows.
        dev().rx_link_up_bitmap[0] = ~0ull;
        memset(dev().rx_link_oper_notif_pending, 0, sizeof dev().rx_link_oper_notif_pending);
        dev().reach_notif_state = 0;
        sfe_update_link_oper_state(0, c.quiet);
        EXPECT_EQ(rx(2).oper_state, c.want_oper);
        EXPECT_EQ(history(2).size(), c.history ? 1u : 0u);
        EXPECT_EQ(bit(dev().rx_link_oper_notif_pending, 2), c.mark);
        EXPECT_EQ(rx(2).down_holdoff, c.holdoff ? 2u : 0u);
        EXPECT_EQ(bit(dev().rx_link_up_bitmap, 2), !c.holdoff);
        // Expected in every case, even where the link itself is left alone: the walk over the unit
        // moves this state from 0 to 2 whatever it finds.
        EXPECT_EQ(dev().reach_notif_state, 2u);
    }
    // A link that lost its MAC is recorded down with its reason: signal, but no block lock.
    EXPECT_TRUE(sfe_test::buffer_has(
        "link-error", format("sfe_update_link_oper_state[3]: RX_GOOD_CHK failed[unit 0 link 2 Link Event: "
                             "0x%x]\n",
                             kUp & ~SFE_LINK_EVT_MAC_RX_GOOD)));
    // Fully up: reported (its last report forgotten), unless quiet.
    configure(2);
    rx(2).link_event = kUp;
    rx(2).admin_state = 0;
    tx(2).oper_state = 1;
    // Starts down, with down as the last state reported, so that the change to UP has to come from
    // the update.
    rx(2).oper_state = rx(2).oper_state_to_fsdb = 2;
    memset(dev().rx_link_oper_notif_pending, 0, sizeof dev().rx_link_oper_notif_pending);
    sfe_update_link_oper_state(0, 1);
    // Quiet: the unisolate sets it UP (and marks the UP it sets).
    EXPECT_EQ(rx(2).oper_state, SFE_LINK_OPER_UP);
    // The link is already UP from the quiet call, so this pass shows that a link with nothing to
    // change still has its last reported state put back to 0.
    sfe_update_link_oper_state(0, 0);
    EXPECT_EQ(rx(2).oper_state_to_fsdb, 0u);
    EXPECT_TRUE(bit(dev().rx_link_oper_notif_pending, 2));
    EXPECT_EQ(rx(2).oper_state, SFE_LINK_OPER_UP);
}

TEST_F(LinkEventsTest, ASingleLinkIsReadAgainAndSetUpOrDownWithItsReason) {
    struct Case {
        const char *name;
        const char *hw;
        // plane_down is written unchanged into is_plane_up, so 1 is the value that makes the link
        // go down with SFE_DR_PLANE_DOWN, and 0 lets it come up.
        uint32_t plane_down, admin;
        uint32_t want_oper;
        // Zero in a case that ends down means the reason is not checked; in the case that ends up,
        // the reason must really be 0.
        uint32_t reason;
    };
    const Case cases[] = {
        {"whole link", nullptr, 0, 0, SFE_LINK_OPER_UP, 0},
        {"cut fibre", "hw cut 0/FC0/0 2", 0, 0, SFE_LINK_OPER_DN, SFE_DR_NO_SIGNAL},
        {"errors", "hw errrate 0 2 5", 0, 0, SFE_LINK_OPER_DN, SFE_DR_NO_SIGNAL},
        {"plane down", nullptr, 1, 0, SFE_LINK_OPER_DN, SFE_DR_PLANE_DOWN},
        {"admin down", nullptr, 0, SFE_LINK_ADMIN_DN, SFE_LINK_OPER_DN, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(ctlchan_test_run("hw mend 0/FC0/0 2"), "0/FC0/0/2: mended\n");
        ASSERT_EQ(sdk_link_error_rate_set(0, 2, 0), 0);
        configure(2);
        // Starting at 0 makes each outcome, up or down, a change of state. That is why every case
        // expects one history entry and one pending mark.
        rx(2).oper_state = rx(2).oper_state_to_fsdb = 0;
        rx(2).admin_state = c.admin;
        // A count left from before, so that the up case can show it being cleared.
        rx(2).link_mac_err_cnt = 3;
        rx(2).history = {};
        rx(2).was_up = 0;
        dev().is_plane_up = c.plane_down;
        memset(dev().rx_link_oper_notif_pending, 0, sizeof dev().rx_link_oper_notif_pending);
        if (c.hw != nullptr) {
            ASSERT_EQ(ctlchan_test_run(c.hw).rfind("ERROR", 0), std::string::npos);
        }
        sfe_check_and_update_link_status(0, 2);
        EXPECT_EQ(rx(2).oper_state, c.want_oper);
        EXPECT_TRUE(bit(dev().rx_link_oper_notif_pending, 2));
        ASSERT_EQ(history(2).size(), 1u);
        EXPECT_EQ(history(2)[0].oper_state, c.want_oper);
        EXPECT_EQ(bit(dev().rx_link_up_bitmap, 2), c.want_oper == SFE_LINK_OPER_UP);
        if (c.want_oper == SFE_LINK_OPER_UP) {
            // Up: counted again from nothing, its far end as the hardware reads it.
            EXPECT_EQ(rx(2).was_up, 1);
            EXPECT_EQ(rx(2).link_mac_err_cnt, 0u);
            EXPECT_EQ(rx(2).down_reason, 0u);
            EXPECT_EQ(rx(2).hw_far_end_link.link_num, 2u);
            // 0xf3 takes in 0x10, 0x20 and 0x80, the bits the MAC read looks after, along with
            // 0x40, 0x02 and 0x01. Bits 0x08 and 0x04 are masked out and may have either value.
            EXPECT_EQ(rx(2).link_event & 0xf3u, 0xf3u);
        } else if (c.reason != 0) {
            EXPECT_EQ(rx(2).down_reason, c.reason);
        }
    }
    dev().is_plane_up = 0;
    // A second read of a down link only refreshes its reason; a shut link is left alone.
    rx(2).history = {};
    // The last case left the link down with its admin state at SFE_LINK_ADMIN_DN, so this read
    // finds the state it would set and adds no history entry.
    sfe_check_and_update_link_status(0, 2);
    EXPECT_EQ(history(2).size(), 0u);
    rx(2).oper_state = SFE_LINK_OPER_PSH;
    sfe_check_and_update_link_status(0, 2);
    EXPECT_EQ(rx(2).oper_state, SFE_LINK_OPER_PSH);
    EXPECT_TRUE(sfe_test::buffer_has(
        "link-error", "sfe_check_and_update_link_status: unit 0 link 2 is already in perm shut oper state\n"));
}

TEST_F(LinkEventsTest, TooManyLinkErrorsResetANonOpticalLinkAndPostNoiseForAnOpticalOne) {
    for (uint32_t l : {1u, 2u, 3u}) configure(l);
    rx(1).flap_cnt = SFE_ASIC_FLAP_THRESHOLD - 1;  // below: left alone
    // Reaching the threshold is enough: this link is reset, while link 1, one short of it, is not.
    rx(2).flap_cnt = SFE_ASIC_FLAP_THRESHOLD;
    // Well past the threshold, so its shut state is the only thing that can keep it from being
    // reset.
    rx(3).flap_cnt = SFE_ASIC_FLAP_THRESHOLD + 4;
    rx(3).oper_state = SFE_LINK_OPER_PSH;  // shut: left alone
    rx(2).link_mac_err_cnt = 4;
    sfe_asic_too_many_link_err(0);
    EXPECT_EQ(rx(1).flap_cnt, SFE_ASIC_FLAP_THRESHOLD - 1);
    EXPECT_EQ(rx(2).flap_cnt, 0u);
    EXPECT_EQ(rx(2).link_mac_err_cnt, 0u);  // the reset clears the counters
    EXPECT_EQ(rx(3).flap_cnt, SFE_ASIC_FLAP_THRESHOLD + 4);
    EXPECT_TRUE(sfe_test::buffer_has("link-info", "sfe_sdk_link_reset: Reset unit 0 link 2\n"));
    // A link that is not optical is reset directly, without a message to the RX machine.
    EXPECT_TRUE(queued().empty());

    // An optical link (an S2 ASIC's): with signal the RX machine hears of the noise; without, only the count goes.
    dev().asic_id.asic_type = 4;
    ASSERT_EQ(ctlchan_test_run("hw cut 0/FC0/0 1"), "0/FC0/0/1: cut\n");
    // Both links are at the threshold and differ only in signal, since link 1 has just been cut.
    rx(1).flap_cnt = rx(2).flap_cnt = SFE_ASIC_FLAP_THRESHOLD;
    sfe_asic_too_many_link_err(0);
    EXPECT_EQ(rx(1).flap_cnt, 0u);
    EXPECT_EQ(rx(2).flap_cnt, 0u);
    // The data word holds the link number in its low 16 bits and the RX machine's event above
    // them. Link 1 posts nothing. Reading the queue also empties it for the check further down.
    EXPECT_EQ(queued(),
              (std::vector<std::pair<uint32_t, uint32_t>>{{SFE_LM_EVENT_RX_FSM, 2u | (SFE_RX_EV_NOISE << 16)}}));
    // The trace shows the count already back at 0, not the threshold value that set it off.
    EXPECT_TRUE(sfe_test::buffer_has(
        "link-fsm-error",
        "sfe_disable_interrupt_if_link_down: flap_cnt exceed [unit 0 link 2] sig_det 1 flap_cnt 0\n"));
    // With the recovery bypass on nothing is reset or posted.
    kolvane_info_p->link_recovery_bypass = 1;
    rx(2).flap_cnt = SFE_ASIC_FLAP_THRESHOLD;
    sfe_asic_too_many_link_err(0);
    EXPECT_EQ(rx(2).flap_cnt, 0u);
    EXPECT_TRUE(queued().empty());
    dev().asic_id.asic_type = 2;
}

TEST_F(LinkEventsTest, OnAnS2UnitATopologyChangeUnisolatesALinkWhoseFarEndIsTheExpectedOne) {
    dev().asic_id.asic_type = 4;
    std::vector<std::string> intr;
    // The hook is a lambda without captures and cannot hold the local vector. A static can be
    // named inside it without a capture, so this pointer is its way to intr, and it is set again
    // on every run.
    static std::vector<std::string> *seen;
    seen = &intr;
    sfe_core_hooks.ctrl_link_interrupts = [](uint32_t, uint32_t link, uint32_t on, uint32_t) {
        seen->push_back(format("%u %s", link, on ? "on" : "off"));
        return 0;
    };
    configure(2);
    rx(2).link_event |= SFE_LINK_EVT_RTP_UP;
    rx(2).link_mac_err_cnt = 2;
    // Set by hand so that its clearing by the topology change can be seen.
    dev().is_skip_optical_link_recheck = 1;
    EXPECT_EQ(sfe_process_topo_change_event(0), 0);
    EXPECT_TRUE(rx(2).link_event & SFE_LINK_EVT_TOPO_VALID);
    EXPECT_TRUE(tx(2).link_event & SFE_LINK_EVT_UNISOLATED);
    EXPECT_EQ(rx(2).hw_far_end_link.link_num, 2u);
    EXPECT_EQ(rx(2).hw_far_end_link.link_stage, SFE_LINK_STG_FIA);
    EXPECT_EQ(rx(2).link_mac_err_cnt, 2u);  // optical: kept for the recovery machines
    // Only link 2 was configured, so exactly one call is expected, and none for the other links of
    // the unit.
    EXPECT_EQ(intr, (std::vector<std::string>{"2 on"}));
    // The next topology change clears the recheck's skip mark.
    EXPECT_EQ(dev().is_skip_optical_link_recheck, 0);
    dev().asic_id.asic_type = 2;
}

TEST_F(LinkEventsTest, ARecheckOfAnS2UnitWhoseOpticalLinksAllMismatchRaisesItOnceAndThenSkipsThem) {
    dev().asic_id.asic_type = 4;
    for (uint32_t l : {0u, 1u, 2u}) {
        configure(l);
        // configure() has just copied the far end from the fabric, so the mismatch must be made
        // after it. Link 2, for example, now expects 102 where the fabric shows 2.
        rx(l).far_end_link.link_num = 100 + l;  // not what the hardware shows
        rx(l).link_event |= SFE_LINK_EVT_RTP_UP;
    }
    bcm_fabric_link_connectivity_t c{};
    ASSERT_EQ(bcm_fabric_link_connectivity_status_single_get(0, 0, &c), 0);
    // Checks the premise on link 0 before relying on it: the comparison used for the topology
    // really fails for these far ends.
    EXPECT_FALSE(sfe_validate_topo(&rx(0), &c));
    zeb_errmsg_test_clear();
    dev().fab_plane = 0;
    const std::string text =
        "For 0/FC0/0 on plane 0, All S2 links topology mismatch detected, verify fabric plane configuration.\n";
    sfe_recheck_link_oper_state(0);
    EXPECT_EQ(dev().is_skip_optical_link_recheck, 1);
    ASSERT_EQ(zeb_errmsg_test_count(), 1u);
    EXPECT_EQ(zeb_errmsg_test_messages()[0].text, text);
    EXPECT_TRUE(sfe_test::buffer_has("link-error", text));
    // The mark set by the first recheck sends this one down the skipping path: it writes a trace,
    // and the message count stays at 1. A topology change is what clears the mark, as the test
    // before this one shows.
    sfe_recheck_link_oper_state(0);
    EXPECT_EQ(zeb_errmsg_test_count(), 1u);
    EXPECT_TRUE(sfe_test::buffer_has(
        "link-error",
        "sfe_recheck_link_oper_state[4]: is_skip_optical_link_recheck is TRUE and Link is with TOPO "
        "Mismatch [unit 0] Leave it alone.\n"));
    dev().asic_id.asic_type = 2;
}

TEST_F(LinkEventsTest, ErrorCountersOfAnOpticalLinkAreClearedOnlyWhenForced) {
    // Every counter gets a value other than 0, so one that was missed by a clear would show.
    auto fill = [this] {
        rx(5).link_mac_err_cnt = 1;
        rx(5).flap_cnt = 2;
        rx(5).in_error_log_cnt = 3;
        rx(5).link_reset_cnt = 4;
    };
    // True only when all four are 0. Its negation says no more than that at least one counter was
    // kept.
    auto cleared = [this] {
        return rx(5).link_mac_err_cnt == 0 && rx(5).flap_cnt == 0 && rx(5).in_error_log_cnt == 0 &&
               rx(5).link_reset_cnt == 0;
    };
    fill();
    EXPECT_EQ(sfe_clear_link_err_monitor_counters(0, 5, 0), 0);
    EXPECT_TRUE(cleared());
    dev().asic_id.asic_type = 4;
    fill();
    // The result is 0 here too, so a caller cannot tell from it that the counts were kept.
    EXPECT_EQ(sfe_clear_link_err_monitor_counters(0, 5, 0), 0);
    EXPECT_FALSE(cleared());
    EXPECT_EQ(sfe_clear_link_err_monitor_counters(0, 5, 1), 0);
    EXPECT_TRUE(cleared());
    dev().asic_id.asic_type = 2;
}

TEST_F(LinkEventsTest, EventsOfUnitsAndLinksOutsideTheRecordsChangeNothing) {
    configure(2);
    // A copy, not a reference, so the comparisons at the end are with the values from before the
    // calls.
    const sfe_rx_link_t before = rx(2);
    // 0xffffffff is -1 when read as signed and would slip past an upper bound compared that way.
    for (uint32_t unit : {36u, 99u, 0xffffffffu}) {
        sfe_check_link_mac_status(unit, 2);
        sfe_asic_rtp_topo_change_event(unit);
        sfe_asic_too_many_link_err(unit);
        sfe_rxlos_process_fabric_rxlos_event(unit);
        EXPECT_EQ(sfe_process_topo_change_event(unit), 0);
        sfe_update_link_oper_state(unit, 0);
        sfe_check_and_update_link_status(unit, 2);
        sfe_recheck_link_oper_state(unit);
        // The one call here that reports a bad unit to its caller; the topology event above
        // answers 0 for the same units.
        EXPECT_EQ(sfe_clear_link_err_monitor_counters(unit, 2, 1), SFE_RC_INVALID);
    }
    for (uint32_t link : {192u, 256u, 0xffffu}) {
        sfe_check_link_mac_status(0, link);
        sfe_check_and_update_link_status(0, link);
        // The bound is the size of the record array, not the unit's own max_links, which is 8
        // here. A link past 8 but below SFE_MAX_LINKS still has a record, so clearing it succeeds.
        EXPECT_EQ(sfe_clear_link_err_monitor_counters(0, link, 1), link < SFE_MAX_LINKS ? 0 : SFE_RC_INVALID);
    }
    // A unit without a card record (a unit of card 1 in node scope has none; here unit 5 has no device).
    sfe_update_link_oper_state(5, 0);
    // Link 2 is valid and configured, so an update applied to it by a bad unit or link number
    // would show in these fields.
    EXPECT_EQ(rx(2).link_event, before.link_event);
    EXPECT_EQ(rx(2).oper_state, before.oper_state);
    EXPECT_EQ(rx(2).link_mac_err_cnt, before.link_mac_err_cnt);
    EXPECT_EQ(rx(2).history.count, before.history.count);
}

}  // namespace
