// The card-manager client: FE power updates, ROV, register reads and the
// clock-failure polls as the card manager's clock bits change.
#include <gtest/gtest.h>

#include "ctlchan_test.h"
#include "fabric_test_text.h"
#include "sfe_cmgr_plugin_quenby_test.h"
#include "sfe_hal_cmgr.h"
#include "sfe_hal_errmsg.h"
#include "yordel_fixture.h"
#include "zeb_errmsg_test.h"

namespace {

using fabric_test::format;
using yordel_test::calls;
using yordel_test::count_lines;
using yordel_test::hal_lines;
using yordel_test::has_line;

// The numbers are the fault callback's arguments in order. The PCI chip-type poll reports 14 10 0
// 1 3 with another text, so a match here can only come from the clock path.
constexpr const char *kReload = "report_fault 14 10 0 1 7 Clock Failure";

// Picks out messages by the address of their record, so other messages logged during a test do not
// disturb the comparisons. The order of logging is kept, and an empty result means that no such
// message was raised.
std::vector<std::string> fmea_messages() {
    std::vector<std::string> out;
    for (const zeb_test_msg &m : zeb_errmsg_test_messages())
        if (m.rec == &zeb_msg_rec_kolvane_asic_fmea) out.push_back(m.text);
    return out;
}

// Fixture for a fabric card with three units, all in the normal state and with board reload
// enabled. Tests change single fields of this state, drive the clock poll through poll(), then
// compare the recorded platform calls, the messages and the trace lines.
class Cmgr : public yordel_test::HalTest {
protected:
    void SetUp() override {
        HalTest::SetUp();
        bind();
        sfe_card_ctx_t &card = kolvane_info_p->card[0];
        card.card_state = 5;
        card.pd_card_type = 27037;
        // Bits 0 to 2, which has to agree with the count of three and with the units set to normal
        // below.
        card.asics_bmap_on_card = 0x7;
        card.asic_count = 3;
        kolvane_info_p->device[0].fab_plane = 2;
        kolvane_info_p->board_reload_enabled = 1;
        for (int u = 0; u < 3; u++) tsapi_p->unit[u].state = SFE_ASIC_STATE_NORMAL;
        // Binding the client already causes platform calls and messages. Dropping them last lets
        // the tests compare whole lists instead of searching in them.
        calls().take();
        zeb_errmsg_test_clear();
    }
    // One run of the clock poll, until its answer is handled.
    void poll() {
        // The handler runs on the loop and only sends the request; the count changes when the
        // answer comes back. Waiting for the outstanding flag to drop makes the result visible to
        // the test. If the handler sends nothing, the flag is already 0 and the wait ends at once.
        on_loop([] { sfe_cmgr_quenby_fmea_poll_timer_hdlr(); });
        ASSERT_TRUE(wait_for([] { return cmgr_reg_read_outstanding == 0; }));
    }
    void polls(int n) {
        // Strictly one after another: a poll started while a read is outstanding would send
        // nothing and the count would fall short of n.
        for (int i = 0; i < n; i++) poll();
    }
    static uint32_t fail_count() { return kolvane_info_p->card[0].fmea_clk_fail_count; }
};

TEST_F(Cmgr, TheEleventhFailingPollReloadsTheCard) {
    ASSERT_EQ(ctlchan_test_run("cmgr clock 1 core fail"), "");
    polls(10);
    // Ten failures are only counted. The eleventh raises the report and puts the count back to 0,
    // which is why the count is never seen at 11 here.
    EXPECT_EQ(fail_count(), 10u);
    EXPECT_TRUE(calls().take().empty());
    poll();
    EXPECT_EQ(calls().take(), (std::vector<std::string>{kReload}));
    EXPECT_EQ(fmea_messages(), (std::vector<std::string>{"kolvane:  (FMEA) FE Core Clk failure, Slot: FC2 Unit: 1\n"}));
    EXPECT_EQ(fail_count(), 0u);
    const auto lines = hal_lines();
    // The mask is active low: 0xFFFFFFFD has only bit 1 clear, which is unit 1. Each of the eleven
    // failing polls traces it once, while the reload is reported once.
    EXPECT_EQ(count_lines(lines,
                          "sfe_cmgr_fc_pll_regs_info_process: (FMEA) Core Clk (100MHz) failure, reseting device, "
                          "slot(log/pd): 0/21, unit: 1, clk mask: 0xFFFFFFFD\n\n"),
              11u);
    EXPECT_TRUE(has_line(lines, "sfe_cmgr_fc_pll_regs_info_process: (FMEA) Clk failures, Reloading the card\n"));
    EXPECT_EQ(sfe_cmgr_plugin_quenby_test_requests(), 11u);

    // One clean poll in between starts the count again.
    polls(5);
    ASSERT_EQ(ctlchan_test_run("cmgr clock 1 core ok"), "");
    poll();
    EXPECT_EQ(fail_count(), 0u);
    ASSERT_EQ(ctlchan_test_run("cmgr clock 1 core fail"), "");
    // With the five failures from before the clean poll still counted, the sixth of these would
    // have reloaded the card.
    polls(10);
    EXPECT_TRUE(calls().take().empty());
    poll();
    EXPECT_EQ(calls().take(), (std::vector<std::string>{kReload}));
}

TEST_F(Cmgr, SerdesAndMicrocontrollerClocksTheLastTextWins) {
    ASSERT_EQ(ctlchan_test_run("cmgr clock 0 serdes2 fail"), "");
    ASSERT_EQ(ctlchan_test_run("cmgr clock 2 uc fail"), "");
    polls(11);
    EXPECT_EQ(calls().take(), (std::vector<std::string>{kReload}));
    // Both units fail in each poll and both are traced, but a reload carries a single message.
    // Unit 2 is handled after unit 0, so its text replaces the SerDes one.
    EXPECT_EQ(fmea_messages(), (std::vector<std::string>{"kolvane:  (FMEA) FE PCU Clk failure, Slot: FC2 Unit: 2\n"}));
    const auto lines = hal_lines();
    // Here bit 2 stands for SerDes 2 of unit 0, while in the next trace the same mask stands for
    // unit 2: the SerDes and microcontroller registers are numbered differently. The SerDes bits
    // seen in these tests fit unit * 4 + serdes, 2 here and 9 for unit 2, SerDes 1.
    EXPECT_TRUE(has_line(lines,
                         "sfe_cmgr_fc_pll_regs_info_process: (FMEA) Serdes Clk (125Mhz) failure, reseting "
                         "device, slot(log/pd): 0/21, unit: 0, Serdes: 2, clk mask: 0xFFFFFFFB\n\n"));
    EXPECT_TRUE(has_line(lines,
                         "sfe_cmgr_fc_pll_regs_info_process: (FMEA) Microcotroller Clk failure, reseting "
                         "device, slot(log/pd): 0/21, unit: 2, clk mask: 0xFFFFFFFB\n\n"));
}

TEST_F(Cmgr, UnitsNotNormalOrWaitingForResetNeitherMarkNorCount) {
    ASSERT_EQ(ctlchan_test_run("cmgr clock 1 all fail"), "");
    tsapi_p->unit[1].state = SFE_ASIC_STATE_HARD_RESET;
    // Twelve polls are one more than a reload needs, so a failure that was counted would show
    // either in the count or as a recorded call.
    polls(12);
    EXPECT_EQ(fail_count(), 0u);
    tsapi_p->unit[1].state = SFE_ASIC_STATE_NORMAL;
    // Bit 1 is unit 1. Its clock has been failing since the start, so the zero count is due to the
    // pending reset alone, and clearing the mask lets the next poll count 1.
    kolvane_info_p->asic_reset_pending_mask = 0x2;
    polls(12);
    EXPECT_EQ(fail_count(), 0u);
    EXPECT_TRUE(calls().take().empty());
    kolvane_info_p->asic_reset_pending_mask = 0;
    poll();
    EXPECT_EQ(fail_count(), 1u);
}

TEST_F(Cmgr, WithoutBoardReloadTheCountRestarts) {
    kolvane_info_p->board_reload_enabled = 0;
    ASSERT_EQ(ctlchan_test_run("cmgr clock 0 core fail"), "");
    polls(11);
    // A count of 0 and not 11 shows that the threshold was reached and the count restarted,
    // although nothing was reported.
    EXPECT_EQ(fail_count(), 0u);
    EXPECT_TRUE(calls().take().empty());
    EXPECT_TRUE(fmea_messages().empty());
}

TEST_F(Cmgr, FailedReadsDecideNothing) {
    ASSERT_EQ(ctlchan_test_run("cmgr clock 0 core fail"), "");
    polls(3);
    ASSERT_EQ(ctlchan_test_run("cmgr read fail 0 2"), "");  // the entries fail
    polls(2);
    // Still 3: a failed read neither adds to the count nor clears it as a clean poll would.
    // Otherwise a flaky read could hide a real clock failure or cause a reload.
    EXPECT_EQ(fail_count(), 3u);
    ASSERT_EQ(ctlchan_test_run("cmgr read status 9"), "");  // the whole answer fails
    poll();
    EXPECT_EQ(fail_count(), 3u);
    // The bad status affected one answer only, so counting resumes from 3.
    poll();
    EXPECT_EQ(fail_count(), 4u);
    // A card that is not operational is not looked at.
    kolvane_info_p->card[0].card_state = 3;
    const size_t before = sfe_cmgr_plugin_quenby_test_requests();
    poll();
    EXPECT_EQ(sfe_cmgr_plugin_quenby_test_requests(), before);
}

TEST_F(Cmgr, OneReadAtATimeAndNoneWhileDisconnected) {
    // Set by hand to imitate a read in flight; the handler must then leave without a request.
    cmgr_reg_read_outstanding = 1;
    on_loop([] { sfe_cmgr_quenby_fmea_poll_timer_hdlr(); });
    EXPECT_EQ(sfe_cmgr_plugin_quenby_test_requests(), 0u);

    // The answer of an outstanding read is lost with the connection.
    ASSERT_EQ(ctlchan_test_run("cmgr disconnect hold"), "1 handle\n");
    ASSERT_TRUE(wait_for([] { return sfe_pd_ctx_p->cmgr_conn_pending == 1; }));
    // The disconnect itself has to clear the flag, since no answer will arrive to do it and later
    // polls would be refused for good.
    EXPECT_EQ(cmgr_reg_read_outstanding, 0);
    on_loop([] { sfe_cmgr_quenby_fmea_poll_timer_hdlr(); });
    EXPECT_EQ(sfe_cmgr_plugin_quenby_test_requests(), 0u);
    EXPECT_TRUE(has_line(hal_lines(), "sfe_cmgr_quenby_fmea_poll_timer_hdlr: cmgr is_conn_pending = 1\n\n"));
    EXPECT_TRUE(has_line(hal_lines(), "kolvane client disconnected from Card Mgr.\n\n"));
    ASSERT_EQ(ctlchan_test_run("cmgr connect"), "1 handle\n");
    ASSERT_TRUE(wait_for([] { return sfe_pd_ctx_p->cmgr_conn_pending == 0; }));
    poll();
    EXPECT_EQ(sfe_cmgr_plugin_quenby_test_requests(), 1u);

    // Without a handle nothing is sent, and the poll is not locked out.
    void *h = sfe_pd_ctx_p->cmgr_handle;
    // The handle is kept in h and put back below, because the polls that follow need the
    // connection.
    sfe_pd_ctx_p->cmgr_handle = nullptr;
    on_loop([] { sfe_cmgr_quenby_fmea_poll_timer_hdlr(); });
    EXPECT_EQ(cmgr_reg_read_outstanding, 0);
    // The two refusals have their own codes: 10 without a handle, and 11 further down for one
    // entry more than a request can hold.
    EXPECT_EQ(sfe_cmgr_read_register_request(nullptr, 0, nullptr), 10);
    sfe_pd_ctx_p->cmgr_handle = h;
    poll();
    EXPECT_EQ(sfe_cmgr_plugin_quenby_test_requests(), 2u);
    sfe_cmgr_reg_entry_t too_many[SFE_CMGR_REG_READ_MAX + 1] = {};
    on_loop([&] { EXPECT_EQ(sfe_cmgr_read_register_request(too_many, SFE_CMGR_REG_READ_MAX + 1, nullptr), 11); });
    ASSERT_EQ(ctlchan_test_run("cmgr error 7"), "1 handle\n");
    EXPECT_TRUE(wait_for([] { return has_line(hal_lines(), "kolvane client error cb, 0x7 from Card Mgr.\n\n"); }));
}

std::vector<fabric_hal_clk_reg_t> g_records;
// Stands in for the clock handler. It copies the records so that they can be checked after the
// callback returns, and clears the outstanding flag as the end of a handled answer.
uint32_t keep_records(const fabric_hal_clk_reg_t *r, uint32_t n) {
    g_records.assign(r, r + n);
    cmgr_reg_read_outstanding = 0;
    return 0;
}

TEST_F(Cmgr, ResponsesSkipInvalidSlotsAndKeepAtMostSeven) {
    sfe_cmgr_reg_read_t resp = {};
    resp.count = SFE_CMGR_REG_READ_MAX;
    // Slots run from 21 to 26 and then start again, and both the index and the value follow i, so
    // a record can be traced back to its entry.
    for (uint32_t i = 0; i < resp.count; i++) resp.entry[i] = {0x3f, 21 + i % 6, i, 776, 0, 0, 0x100 + i};
    auto handler = reinterpret_cast<sfe_cmgr_plugin_quenby_handler_t>(keep_records);
    sfe_cmgr_read_register_response_cb(nullptr, &resp, nullptr, 0, handler);
    EXPECT_EQ(g_records.size(), 7u);  // eight valid entries
    EXPECT_TRUE(has_line(hal_lines(),
                         "sfe_cmgr_read_register_response_cb: more than 7 clock records, the rest are "
                         "dropped\n\n"));

    resp.entry[1].slot = 99;                         // not a fabric-card slot
    resp.entry[2].present &= ~SFE_CMGR_REG_RESULT2;  // a failed read
    sfe_cmgr_read_register_response_cb(nullptr, &resp, nullptr, 0, handler);
    ASSERT_EQ(g_records.size(), 7u);
    EXPECT_EQ(g_records[0].key, 21u);
    EXPECT_EQ(g_records[0].value, 0x100u);
    // Entry 1 is skipped, so the second record is entry 2 with slot 21 + 2 = 23. Its read failed,
    // yet it is kept, with a marker and a fixed value in place of the register's, so the handler
    // can tell it from a real reading.
    EXPECT_EQ(g_records[1].key, 23u);
    EXPECT_EQ(g_records[1].marker, 0xDEADBEA7u);
    EXPECT_EQ(g_records[1].value, 0xB501E7Eu);
    // Skipping entry 1 leaves exactly seven, so entry 7, dropped in the first run, now fits as the
    // last record.
    EXPECT_EQ(g_records[6].reg_index, 7u);

    cmgr_reg_read_outstanding = 1;
    sfe_cmgr_read_register_response_cb(nullptr, &resp, nullptr, 5, handler);  // a failed answer
    EXPECT_EQ(cmgr_reg_read_outstanding, 0);
    resp.count = 0;
    cmgr_reg_read_outstanding = 1;
    sfe_cmgr_read_register_response_cb(nullptr, &resp, nullptr, 0, handler);  // no entries
    EXPECT_EQ(cmgr_reg_read_outstanding, 0);
    // The earlier records are untouched: a handler call with no records would have emptied the
    // list. For a failed or empty answer the callback therefore clears the flag itself.
    EXPECT_EQ(g_records.size(), 7u);
}

TEST_F(Cmgr, FeStateUpdates) {
    // The update of the connection was the first power-up.
    EXPECT_EQ(sfe_pd_ctx_p->fe_power_bitmap, 0x7u);
    ASSERT_EQ(ctlchan_test_run("cmgr change-bits 0x240"), "");
    ASSERT_EQ(ctlchan_test_run("cmgr fe up"), "fe up sent to 1 handle\n");
    // The change bits are taken over even though the repeated power-up, with the same bitmap 0x7,
    // makes no platform call.
    ASSERT_TRUE(wait_for([] { return sfe_hal_get_hw_change_bits() == 0x240; }));
    EXPECT_TRUE(calls().take().empty());
    EXPECT_TRUE(has_line(hal_lines(), "sfe_cmgr_fe_state_update_notify_cb: fe already powered UP, bitmap: 0x7\n\n"));
    EXPECT_TRUE(has_line(hal_lines(),
                         "sfe_cmgr_fe_state_update_notify_cb: fe state update received, bitmap: 0x7, "
                         "power: 1 change_bits: 240\n\n"));

    sfe_cmgr_plugin_quenby_test_fe_update(2, 0x4, "domain 2 lost");
    ASSERT_TRUE(wait_for([] { return !calls().lines.empty(); }));
    // An update with state 2 is a power failure: it passes on the slot, card type, lost mask 0x4
    // and text, but leaves the stored bitmap at 0x7.
    EXPECT_EQ(calls().take(), (std::vector<std::string>{"report_fe_pwr_failure 21 27037 0x4 2 domain 2 lost"}));
    EXPECT_EQ(sfe_pd_ctx_p->fe_power_bitmap, 0x7u);

    // A power-down before any power-up is only traced.
    on_loop([] { sfe_pd_ctx_p->fe_power_bitmap = 0; });
    ASSERT_EQ(ctlchan_test_run("cmgr fe down"), "fe down sent to 1 handle\n");
    ASSERT_TRUE(wait_for(
        [] { return has_line(hal_lines(), "sfe_cmgr_fe_state_update_notify_cb: fe already powered DOWN\n\n"); }));
    ASSERT_EQ(ctlchan_test_run("cmgr fe up 0x3"), "fe up sent to 1 handle\n");
    ASSERT_TRUE(wait_for([] { return sfe_pd_ctx_p->fe_power_bitmap == 0x3; }));
    // Because the bitmap was cleared above, this update counts as a first power-up and reaches the
    // platform. With 0x7 still stored it would be traced as already powered up.
    EXPECT_EQ(calls().take(), (std::vector<std::string>{"set_fe_oper_state 21 27037 0x3 1"}));
}

TEST_F(Cmgr, RovWithoutAClient) {
    void *h = sfe_pd_ctx_p->cmgr_handle;
    sfe_pd_ctx_p->cmgr_handle = nullptr;
    // Having no client is traced but is not an error, so initialisation can go on without the card
    // manager. A send that fails does return an error.
    EXPECT_EQ(sfe_cmgr_fe_send_rov_update(1, 4), 0u);
    EXPECT_TRUE(has_line(hal_lines(), "sfe_cmgr_fe_send_rov_update: Client not connected\n\n"));
    sfe_pd_ctx_p->cmgr_handle = h;
    sfe_cmgr_plugin_quenby_test_fail("rov", 1);
    // The caller gets 10, while the plugin's own result, -1, appears only in the trace as
    // 0xffffffff.
    on_loop([] { EXPECT_EQ(sfe_cmgr_fe_send_rov_update(1, 4), 10u); });
    EXPECT_TRUE(has_line(hal_lines(),
                         "sfe_cmgr_fe_send_rov_update: Failed to send FE_1 ROV value 4 update,rc: "
                         "0xffffffff\n\n"));
}

TEST_F(Cmgr, ClockRegisterCheckWhenRequested) {
    ASSERT_EQ(ctlchan_test_run("cmgr clock 2 serdes1 fail"), "");
    // The request diverts the next poll to a check that only traces, and is cleared by it, so the
    // poll after that is an ordinary one and counts the same failure.
    kolvane_info_p->card[0].clk_poll_request = 1;
    poll();
    EXPECT_EQ(kolvane_info_p->card[0].clk_poll_request, 0u);
    EXPECT_EQ(sfe_cmgr_plugin_quenby_test_requests(), 1u);  // the check only: one read at a time
    const auto lines = hal_lines();
    const char *fn = "sfe_cmgr_check_fc_pll_regs_for_clk_failure";
    EXPECT_TRUE(has_line(lines, format("%s: card state 5 for card 0 phy_slot_num=21 log_slot_num=0\n\n", fn)));
    // 0xfffffdff has bit 9 clear, for SerDes 1 of unit 2. The core and PCU values are all ones,
    // meaning no failure there.
    EXPECT_TRUE(has_line(lines, format("%s: pd_slot_num=21 core_pll_val=0xffffffff, pcu_pll_val=0xffffffff, "
                                       "sds_pll_val=0xfffffdff\n\n",
                                       fn)));
    // 16 is how the normal state set in the fixture is printed. The check traces a healthy unit
    // such as unit 1 as well.
    EXPECT_TRUE(has_line(lines, format("%s: (FMEA) ASIC in 16 state slot(log/pd): 0/21, unit: 1 ASIC Reset Pending = "
                                       "0x0\n\n",
                                       fn)));
    EXPECT_TRUE(has_line(lines, format("%s: (FMEA) ASIC in 16 state Serdes Clk (125Mhz) failure, slot(log/pd): 0/21, "
                                       "unit: 2, Seredes:1 clk mask: 0xFFFFFDFF\n\n",
                                       fn)));
    EXPECT_EQ(fail_count(), 0u);  // it decides nothing
    poll();
    EXPECT_EQ(fail_count(), 1u);
}

}  // namespace
