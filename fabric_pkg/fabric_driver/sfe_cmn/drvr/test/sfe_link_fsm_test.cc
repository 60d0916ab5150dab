// The link error-recovery state machines as data: every (state, event) cell
// of both tables, what the ignored and unexpected cells do, the names and
// count tables, the state setter's log, the timers, the consume entries'
// bounds, and the recover and transmit-enable ticks.
#include <map>
#include <string>
#include <vector>

#include "fabric_test_text.h"
#include "sfe_link_fsm_fixture.h"
#include "tickr.h"
#include "tickr_test.h"

namespace {

using fabric_test::format;
using namespace sfe_lm_test;

// ---- the tables as the machines' description gives them ----

const std::map<std::string, sfe_link_fsm_action_t> kRxActions = {
    {"ign", sfe_rx_link_ignore_evt},
    {"unx", sfe_rx_link_unexpected_evt},
    {"enabled", sfe_rx_link_enabled},
    {"noise", sfe_rx_link_rx_noise_thresh_reached},
    {"perm_shut", sfe_rx_link_perm_shut},
    {"go_idle", sfe_rx_link_go_idle},
    {"maint", sfe_rx_link_place_under_maintenance},
    {"ideal", sfe_rx_link_ideal_received},
    {"ideal_timeout", sfe_rx_link_ideal_timeout},
    {"quar_timeout", sfe_rx_link_quarantine_timeout},
    {"rem_recov", sfe_rx_link_rem_recov_presumed_complete},
    {"admin_rem", sfe_rx_link_admin_state_changed_while_waiting_for_remote_recovery},
    {"cxp_timeout", sfe_rx_link_cxp_response_timeout},
    {"cxp_rcvd", sfe_rx_link_cxp_response_rcvd},
    {"cxp_flow", sfe_rx_link_cxp_flow_control},
    {"ideal_cdr", sfe_rx_link_ideal_received_while_waiting_for_cdr_response},
    {"cdr_timeout", sfe_rx_link_cdr_response_timeout},
    {"cdr_rcvd", sfe_rx_link_cdr_response_rcvd},
    {"cdr_flow", sfe_rx_link_cdr_flow_control},
    {"recover_psh", sfe_rx_link_recover_from_perm_shut},
    {"recover_mt", sfe_rx_link_recover_from_maintenance},
    {"admin_up", sfe_rx_link_move_link_admin_up},
};

// Rows are states 0..10, columns events 0..12.
const char *const kRxTable[11][13] = {
    {"enabled", "ign", "unx", "noise", "unx", "unx", "perm_shut", "go_idle", "unx", "ign", "unx", "ign", "maint"},
    {"unx", "ideal", "ideal_timeout", "unx", "unx", "unx", "perm_shut", "unx", "unx", "ign", "unx", "ign", "maint"},
    {"unx", "ign", "quar_timeout", "ign", "unx", "unx", "perm_shut", "go_idle", "unx", "ign", "unx", "ign", "maint"},
    {"unx", "ign", "rem_recov", "ign", "unx", "unx", "unx", "admin_rem", "unx", "ign", "unx", "ign", "maint"},
    {"unx", "unx", "cxp_timeout", "unx", "cxp_rcvd", "unx", "unx", "go_idle", "cxp_flow", "ign", "unx", "ign", "maint"},
    {"unx", "ideal_cdr", "cdr_timeout", "unx", "unx", "cdr_rcvd", "unx", "go_idle", "unx", "ign", "cdr_flow", "ign",
     "maint"},
    {"unx", "unx", "unx", "unx", "unx", "unx", "unx", "recover_psh", "unx", "ign", "unx", "ign", "maint"},
    {"unx", "unx", "unx", "unx", "unx", "unx", "unx", "unx", "unx", "go_idle", "unx", "ign", "maint"},
    {"unx", "unx", "unx", "unx", "unx", "unx", "unx", "unx", "unx", "ign", "unx", "go_idle", "maint"},
    {"recover_psh", "ign", "ign", "ign", "ign", "ign", "ign", "recover_mt", "ign", "ign", "ign", "ign", "ign"},
    {"ign", "ign", "ign", "ign", "ign", "ign", "ign", "admin_up", "ign", "ign", "ign", "ign", "ign"},
};

const std::map<std::string, sfe_link_fsm_action_t> kTxActions = {
    {"ign", sfe_tx_link_ignore_evt},
    {"unx", sfe_tx_link_unexpected_evt},
    {"mac_up", sfe_tx_link_rx_mac_up},
    {"repair", sfe_tx_link_repair_tx_path},
    {"perm_shut", sfe_tx_link_perm_shut},
    {"maint", sfe_tx_link_place_under_maintenance},
    {"forced", sfe_tx_link_go_idle_forced},
    {"token_timeout", sfe_tx_link_token_timeout},
    {"go_idle", sfe_tx_link_go_idle},
    {"quar_timeout", sfe_tx_link_quarantine_timeout},
    {"cdr_timeout", sfe_tx_link_cdr_response_timeout},
    {"cdr_rcvd", sfe_tx_link_cdr_response_rcvd},
    {"cdr_flow", sfe_tx_link_cdr_flow_control},
    {"cxp_timeout", sfe_tx_link_cxp_response_timeout},
    {"cxp_rcvd", sfe_tx_link_cxp_response_rcvd},
    {"cxp_flow", sfe_tx_link_cxp_flow_control},
    {"continue", sfe_tx_link_local_recovery_continue},
};

const char *const kTxTable[10][13] = {
    {"mac_up", "ign", "unx", "repair", "unx", "unx", "perm_shut", "ign", "unx", "ign", "unx", "ign", "maint"},
    {"unx", "forced", "token_timeout", "unx", "unx", "unx", "perm_shut", "go_idle", "unx", "ign", "unx", "ign",
     "maint"},
    {"unx", "ign", "quar_timeout", "unx", "unx", "unx", "perm_shut", "go_idle", "unx", "ign", "unx", "ign", "maint"},
    {"unx", "unx", "cdr_timeout", "unx", "cdr_rcvd", "unx", "perm_shut", "go_idle", "unx", "ign", "cdr_flow", "ign",
     "maint"},
    {"unx", "ign", "cxp_timeout", "unx", "unx", "cxp_rcvd", "perm_shut", "go_idle", "cxp_flow", "ign", "unx", "ign",
     "maint"},
    {"unx", "unx", "unx", "unx", "unx", "unx", "unx", "go_idle", "unx", "ign", "unx", "ign", "maint"},
    {"unx", "unx", "unx", "unx", "unx", "unx", "unx", "go_idle", "unx", "go_idle", "unx", "ign", "maint"},
    {"unx", "unx", "unx", "unx", "unx", "unx", "unx", "go_idle", "unx", "ign", "unx", "go_idle", "maint"},
    {"go_idle", "ign", "ign", "ign", "ign", "ign", "ign", "go_idle", "ign", "ign", "ign", "ign", "ign"},
    {"ign", "ign", "continue", "ign", "ign", "ign", "ign", "ign", "ign", "ign", "ign", "ign", "ign"},
};

// The graphs name each cell's next state for a link as `fresh` leaves it
// (admin UP, oper UP, never reset, no retimer, the platform's own answers:
// recovery requested in band, CDR type 0) beside a healthy twin, on an
// optical ASIC. The cells whose next state differs when the link is not
// optical: a local recovery with no optics to reset leaves the side where it
// is, but for the transmit toggle, which no other event leaves.
struct Cell {
    uint32_t state, event;
    int next;
};
const std::vector<Cell> kRxNextNotOptical = {{3, 2, 3}};
const std::vector<Cell> kTxNextNotOptical = {{0, 3, 0}, {1, 2, 1}, {2, 2, 2}, {9, 2, 0}};

class LinkFsmTest : public sfe_lm_test::FsmTest {
protected:
    void SetUp() override {
        FsmTest::SetUp();
        unit(0);
        fresh();
    }
    // Link 5 of unit 0 up and idle again, the count tables as at start.
    void fresh() {
        link(0, 5, End{});
        sfe_rx_timeout_value[1] = 0;
        sfe_tx_timeout_value[1] = 30;
        (void)take();
        (void)info();
        (void)errors();
    }
};

TEST_F(LinkFsmTest, EveryCellHoldsTheActionOfItsStateAndEvent) {
    for (uint32_t s = 0; s < 11; s++) {
        for (uint32_t e = 0; e < 13; e++) {
            EXPECT_EQ(sfe_rx_link_fsm[s][e], kRxActions.at(kRxTable[s][e])) << "RX state " << s << " event " << e;
            EXPECT_EQ(sfe_rx_link_graph[s][e].action, sfe_rx_link_fsm[s][e]) << "RX state " << s << " event " << e;
        }
    }
    for (uint32_t s = 0; s < 10; s++) {
        for (uint32_t e = 0; e < 13; e++) {
            EXPECT_EQ(sfe_tx_link_fsm[s][e], kTxActions.at(kTxTable[s][e])) << "TX state " << s << " event " << e;
            EXPECT_EQ(sfe_tx_link_graph[s][e].action, sfe_tx_link_fsm[s][e]) << "TX state " << s << " event " << e;
        }
    }
}

// One machine as the walk sees it.
struct Machine {
    const char *side;  // "RX", "TX"
    uint32_t states;
    const char *const (*table)[13];
    const sfe_link_fsm_cell_t (*graph)[13];
    const std::vector<Cell> *not_optical;
    void (*consume)(uint32_t, uint32_t, uint32_t, uint64_t);
    const char *const *event_names;
    const char *const *state_names;
    bool rx;
};

int next_state(const Machine &m, bool optical, uint32_t s, uint32_t e) {
    if (!optical) {
        for (const Cell &c : *m.not_optical)
            if (c.state == s && c.event == e) return c.next;
    }
    return static_cast<int>(m.graph[s][e].next);
}

// Every cell fed through its consume entry: it leaves the next state its
// graph names; ignored cells say nothing and leave the timer, unexpected ones say
// so; on optical links and on others.
TEST_F(LinkFsmTest, EveryCellRunThroughItsConsumeEntryLeavesItsOneNextState) {
    const Machine machines[] = {
        {"RX", 11, kRxTable, sfe_rx_link_graph, &kRxNextNotOptical, sfe_consume_rx_link_fsm_event, sfe_rx_event_name,
         sfe_rx_state_name, true},
        {"TX", 10, kTxTable, sfe_tx_link_graph, &kTxNextNotOptical, sfe_consume_tx_link_fsm_event, sfe_tx_event_name,
         sfe_tx_state_name, false},
    };
    for (const Machine &m : machines) {
        for (bool is_optical : {true, false}) {
            for (uint32_t s = 0; s < m.states; s++) {
                for (uint32_t e = 0; e < 13; e++) {
                    fresh();
                    link(0, 6, End{});  // a healthy twin: no failure is correlated
                    kolvane_info_p->device[0].asic_id.asic_type = is_optical ? 1 : 2;
                    uint32_t &state = m.rx ? rx(0, 5).link_fsm_state : tx(0, 5).link_fsm_state;
                    uint32_t &count = m.rx ? rx(0, 5).fsm_timer_count : tx(0, 5).fsm_timer_count;
                    state = s;
                    (m.rx ? rx(0, 5).fsm_timer : tx(0, 5).fsm_timer) = 3;
                    count = 4;
                    m.consume(0, 5, e, 0);
                    const std::string cell = m.table[s][e];
                    const std::string where =
                        format("%s state %u event %u (%s) optical %d", m.side, s, e, cell.c_str(), is_optical);
                    EXPECT_EQ(static_cast<int>(state), next_state(m, is_optical, s, e)) << where;
                    if (cell == "ign" || cell == "unx") {
                        EXPECT_EQ(count, 4u) << where;
                        const std::vector<std::string> want =
                            cell == "ign" ? std::vector<std::string>{}
                                          : std::vector<std::string>{
                                                format("[unit 0 link 5] %sFSM unexpected event '%s' in state '%s'\n",
                                                       m.side, m.event_names[e], m.state_names[s])};
                        EXPECT_EQ(info(), want) << where;
                    }
                }
            }
        }
    }
}

TEST_F(LinkFsmTest, NamesAndCountTablesAreThoseOfTheDescription) {
    struct Case {
        const char *got;
        const char *want;
    };
    const Case cases[] = {
        {get_sfe_rx_state_name(0), "idle"},
        {get_sfe_rx_state_name(7), "Waiting for Flow Resume from CXP driver "},
        {get_sfe_rx_state_name(10), "waiting for ADMIN_UP from fsdb"},
        {get_sfe_rx_state_name(11), "unknown state"},
        {get_sfe_rx_state_name(12), "---"},
        {get_sfe_tx_state_name(3), "Waiting for CDR driver response"},
        {get_sfe_tx_state_name(9), "link tx toggle in progress"},
        {get_sfe_tx_state_name(10), "unknown state"},
        {get_sfe_tx_state_name(11), "---"},
        {get_sfe_rx_timer_name(5), "quarantine timer"},
        {get_sfe_rx_timer_name(6), "unknown timer"},
        {get_sfe_rx_timer_name(7), "---"},
        {get_sfe_tx_timer_name(6), "link tx toggle timer"},
        {get_sfe_tx_timer_name(7), "unknown timer"},
        {get_sfe_tx_timer_name(8), "---"},
        {sfe_rx_event_name[4], "CXP driver response"},
        {sfe_tx_event_name[4], "CDR driver response"},
        {sfe_tx_event_name[3], "Fix Local TX Path"},
        {sfe_rx_event_name[13], "unknown event"},
        {sfe_correlation_string[5], "cdr"},
    };
    for (const Case &c : cases) EXPECT_STREQ(c.got, c.want);
    EXPECT_EQ(std::vector<uint32_t>(sfe_rx_timeout_value, sfe_rx_timeout_value + 7),
              (std::vector<uint32_t>{0, 0, 18, 6, 6, 2, 0}));
    EXPECT_EQ(std::vector<uint32_t>(sfe_tx_timeout_value, sfe_tx_timeout_value + 8),
              (std::vector<uint32_t>{0, 30, 3, 6, 6, 2, 2, 0}));
    EXPECT_EQ(std::vector<uint32_t>(sfe_fru_recovery_time, sfe_fru_recovery_time + 6),
              (std::vector<uint32_t>{0, 120, 50, 20, 20, 20}));
}

TEST_F(LinkFsmTest, AStateChangeIsLoggedWithItsCallerEventAndRunningTimer) {
    // The platform places fabric-card slot 21 of a line-card chassis at unit 0: unit = instance.
    rx(0, 5).this_link.asic_id.asic_instance = 2;
    rx(0, 5).this_link.link_num = 7;
    rx(0, 5).fsm_timer = 5;
    set_rx_fsm_set_state(&rx(0, 5), 3, 2, "caller_fn");
    set_tx_fsm_set_state(&tx(0, 5), 1, 0, "other_fn");
    // The same state again is stored without a line.
    set_rx_fsm_set_state(&rx(0, 5), 3, 7, "again");
    EXPECT_EQ(rx(0, 5).link_fsm_state, 3u);
    EXPECT_EQ(tx(0, 5).link_fsm_state, 1u);
    EXPECT_EQ(info(), (std::vector<std::string>{
                          "caller_fn: [unit 2 link 7 (no CXP)] RXFSM state changes from 'idle' to 'Waiting for remote "
                          "segment recovery' due to event 'timer expiration' of quarantine timer\n",
                          "other_fn: [unit 0 link 5 (no CXP)] TXFSM state changes from 'idle' to 'waiting for Good "
                          "Token Count' due to event 'link up at MAC'\n"}));
}

TEST_F(LinkFsmTest, AStateChangeOfALinkThePlatformDoesNotPlaceIsDroppedButTheActionStillActs) {
    // A fabric-card chassis: the platform confirms no fabric-card slot.
    kolvane_info_p->rack_type = 1;
    set_rx_fsm_set_state(&rx(0, 5), 2, 3, "fn");
    set_tx_fsm_set_state(&tx(0, 5), 1, 0, "fn");
    EXPECT_EQ(rx(0, 5).link_fsm_state, 0u);
    EXPECT_EQ(tx(0, 5).link_fsm_state, 0u);
    EXPECT_EQ(info(), std::vector<std::string>{});
    // The noise action still turns the interrupts off and starts the quarantine timer.
    (void)take();
    sfe_consume_rx_link_fsm_event(0, 5, 3, 0);
    EXPECT_EQ(rx(0, 5).link_fsm_state, 0u);
    EXPECT_EQ(rx(0, 5).fsm_timer, 5u);
    EXPECT_EQ(take(), std::vector<std::string>{"interrupts 0 5 0 1"});
    kolvane_info_p->rack_type = 0;
}

TEST_F(LinkFsmTest, TimersTakeTheirCountFromTheTablesAndTheIdealTimerWaitsLongerAfterAReset) {
    struct Case {
        bool rx;
        uint32_t timer;
        uint32_t resets;
        uint32_t count;
    };
    const Case cases[] = {
        {true, 1, 0, 0},   // a fresh link's ideal timer never fires
        {true, 1, 1, 20},  // after a reset: the ASIC's recovery time
        {true, 2, 0, 18}, {true, 5, 3, 2},  {true, 9, 0, 0},   {false, 1, 0, 30},
        {false, 6, 0, 2}, {false, 3, 0, 6}, {false, 12, 0, 0},
    };
    for (const Case &c : cases) {
        if (c.rx) {
            rx(0, 5).total_num_of_resets = c.resets;
            sfe_rx_fsm_timer_start(&rx(0, 5), c.timer);
            EXPECT_EQ(rx(0, 5).fsm_timer, c.timer);
            EXPECT_EQ(rx(0, 5).fsm_timer_count, c.count) << "RX timer " << c.timer;
        } else {
            sfe_tx_fsm_timer_start(&tx(0, 5), c.timer);
            EXPECT_EQ(tx(0, 5).fsm_timer_count, c.count) << "TX timer " << c.timer;
        }
    }
    // After a release pass the ideal timer is 12 ticks even for a reset link.
    sfe_rx_timeout_value[1] = 12;
    sfe_rx_fsm_timer_start(&rx(0, 5), 1);
    EXPECT_EQ(rx(0, 5).fsm_timer_count, 12u);
    sfe_rx_fsm_timer_stop(&rx(0, 5));
    sfe_tx_fsm_timer_stop(&tx(0, 5));
    EXPECT_EQ(rx(0, 5).fsm_timer, 0u);
    EXPECT_EQ(rx(0, 5).fsm_timer_count, 0u);
    EXPECT_EQ(tx(0, 5).fsm_timer, 0u);
}

TEST_F(LinkFsmTest, EventsOutsideTheTablesReachNoCell) {
    struct Case {
        bool rx;
        uint32_t unit, link, event, state;
        const char *error;  // null: dropped without a line
    };
    const Case cases[] = {
        {true, 36, 5, 0, 0, "ASIC 36 Error!! sfe_consume_rx_link_fsm_event missing the asic!!!\n"},
        {false, 0xffffffff, 5, 0, 0, "ASIC -1 Error!! sfe_consume_tx_link_fsm_event missing the asic!!!\n"},
        {true, 0, 256, 0, 0, "[unit 0 link 256] RXFSM event 0 in state 0 dropped\n"},
        {true, 0, 5, 13, 0, "[unit 0 link 5] RXFSM event 13 in state 0 dropped\n"},
        {true, 0, 5, 0xffff, 0, "[unit 0 link 5] RXFSM event 65535 in state 0 dropped\n"},
        {true, 0, 5, 0, 11, "[unit 0 link 5] RXFSM event 0 in state 11 dropped\n"},
        {false, 0, 5, 13, 0, "[unit 0 link 5] TXFSM event 13 in state 0 dropped\n"},
        {false, 0, 5, 2, 10, "[unit 0 link 5] TXFSM event 2 in state 10 dropped\n"},
        {false, 0, 300, 1, 0, "[unit 0 link 300] TXFSM event 1 in state 0 dropped\n"},
    };
    for (const Case &c : cases) {
        rx(0, 5).link_fsm_state = c.rx ? c.state : 0;
        tx(0, 5).link_fsm_state = c.rx ? 0 : c.state;
        (void)errors();
        if (c.rx) {
            sfe_consume_rx_link_fsm_event(c.unit, c.link, c.event, 0);
        } else {
            sfe_consume_tx_link_fsm_event(c.unit, c.link, c.event, 0);
        }
        EXPECT_EQ(errors(), std::vector<std::string>{c.error});
        EXPECT_EQ(rx(0, 5).link_fsm_state, c.rx ? c.state : 0u);
        EXPECT_EQ(tx(0, 5).link_fsm_state, c.rx ? 0u : c.state);
    }
    // The recover tick walks past a state outside the table.
    rx(0, 5).link_fsm_state = 40;
    rx(0, 5).fsm_timer = 1;
    rx(0, 5).fsm_timer_count = 1;
    sfe_link_recover_timer_handler();
    EXPECT_EQ(rx(0, 5).link_fsm_state, 40u);
}

TEST_F(LinkFsmTest, TheBypassDropsEventsAndStopsTheRecoverTickForGood) {
    kolvane_info_p->link_recovery_bypass = 1;
    sfe_consume_rx_link_fsm_event(0, 5, 0, 0);
    sfe_consume_tx_link_fsm_event(0, 5, 0, 0);
    EXPECT_EQ(rx(0, 5).link_fsm_state, 0u);
    EXPECT_EQ(tx(0, 5).link_fsm_state, 0u);
    rx(0, 5).link_fsm_state = 2;
    rx(0, 5).fsm_timer = 5;
    rx(0, 5).fsm_timer_count = 1;
    tickr_stop(&kolvane_info_p->link_recover_timer);
    sfe_link_recover_timer_handler();
    EXPECT_EQ(rx(0, 5).fsm_timer_count, 1u);
    EXPECT_EQ(take(), std::vector<std::string>{});
    // Not re-armed: nothing brings the tick back in this run.
    EXPECT_FALSE(tickr_running(&kolvane_info_p->link_recover_timer));
    // Its work itself is unchanged once the bypass is off.
    kolvane_info_p->link_recovery_bypass = 0;
    sfe_link_recover_timer_handler();
    // The quarantine ran out: alone toward its rack, the link waits the rack's recovery time.
    EXPECT_EQ(rx(0, 5).link_fsm_state, 1u);
    EXPECT_EQ(rx(0, 5).fsm_timer, 1u);
    EXPECT_EQ(rx(0, 5).fsm_timer_count, 120u);
}

TEST_F(LinkFsmTest, TheRecoverTickFiresTimersThatRunOutAndTellsThePlatformInOrder) {
    unit(1);
    unit(2);
    kolvane_info_p->device[2].asic_oper_state = 2;  // down: not walked
    // RX 0/5 waits 2 ticks for the optics; TX 1/6 1 tick; RX 1/7 has a count of 0, which never fires.
    rx(0, 5).link_fsm_state = SFE_RX_ST_WAIT_CXP;
    sfe_rx_fsm_timer_start(&rx(0, 5), SFE_RX_TMR_CXP);
    rx(0, 5).fsm_timer_count = 2;
    link(1, 6, End{});
    tx(1, 6).link_fsm_state = SFE_TX_ST_WAIT_CXP;
    sfe_tx_fsm_timer_start(&tx(1, 6), SFE_TX_TMR_CXP);
    tx(1, 6).fsm_timer_count = 1;
    rx(1, 7).link_fsm_state = SFE_RX_ST_WAIT_IDEAL;
    rx(1, 7).fsm_timer = SFE_RX_TMR_IDEAL;
    rx(1, 8).down_holdoff = 2;
    rx(2, 5).link_fsm_state = SFE_RX_ST_WAIT_CXP;
    rx(2, 5).fsm_timer = SFE_RX_TMR_CXP;
    rx(2, 5).fsm_timer_count = 1;
    (void)take();
    sfe_link_recover_timer_handler();
    EXPECT_EQ(rx(0, 5).link_fsm_state, SFE_RX_ST_WAIT_CXP);
    EXPECT_EQ(rx(0, 5).fsm_timer_count, 1u);
    // The TX side's CXP wait ran out: recovery complete, waiting for a good token count.
    EXPECT_EQ(tx(1, 6).link_fsm_state, SFE_TX_ST_WAIT_TOKEN);
    EXPECT_EQ(tx(1, 6).fsm_timer_count, 30u);
    EXPECT_EQ(rx(1, 7).link_fsm_state, SFE_RX_ST_WAIT_IDEAL);
    EXPECT_EQ(rx(1, 8).down_holdoff, 1u);
    EXPECT_EQ(rx(2, 5).fsm_timer_count, 1u);
    EXPECT_EQ(take(), (std::vector<std::string>{"report 0 1 1 6 tx 5", "mac_status 1 6", "cxp_enable", "cdr_reset",
                                                "pack", "free"}));
    EXPECT_TRUE(tickr_running(&kolvane_info_p->link_recover_timer));
    // The second tick fires the RX wait; the expiry is logged with the timer that ran.
    (void)info();
    sfe_link_recover_timer_handler();
    EXPECT_EQ(rx(0, 5).link_fsm_state, SFE_RX_ST_WAIT_IDEAL);
    EXPECT_EQ(rx(0, 5).total_num_of_resets, 1u);
    bool fired = false;
    for (const std::string &l : info()) {
        fired |= l.find(
                     "RXFSM state changes from 'Waiting for CXP driver response' to 'waiting for ideal' due to "
                     "event 'CXP driver response'") != std::string::npos;
    }
    EXPECT_TRUE(fired);
    EXPECT_EQ(rx(1, 8).down_holdoff, 0u);
}

TEST_F(LinkFsmTest, TheTransmitEnableTickHandsMarkedUnitsToThePlugin) {
    unit(1);
    kolvane_info_p->card[0].asic_class = 3;
    snprintf(kolvane_info_p->device[1].tx_disabled_links_str, SFE_TX_DISABLED_STR_LEN, "%s", "3,9");
    // The plug-in leaves them as they are, whether or not one is bound.
    sfe_lm_test::answer("sfe_hal_link_transmit_enable", 0);
    (void)errors();
    sfe_link_transmit_enable_timer_handler();
    const std::vector<std::string> seen = take();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "transmit_enable 3 0"), 1);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "transmit_enable 3 1"), 1);
    EXPECT_EQ(errors(), (std::vector<std::string>{"ASIC 1 Transmit will be enabled for 3,9\n",
                                                  "ASIC 1 Transmit was disabled for 3,9\n"}));
    EXPECT_TRUE(tickr_running(&kolvane_info_p->transmit_enable_timer));
    // A platform without link recovery for the card type: no unit is handed over.
    sfe_lm_test::answer("fabric_hal_is_link_recovery_enabled", 0);
    sfe_link_transmit_enable_timer_handler();
    EXPECT_EQ(take(), std::vector<std::string>{});
}

}  // namespace
