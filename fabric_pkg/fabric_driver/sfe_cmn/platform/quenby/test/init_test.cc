// Binding, platform-specific services, platform timers with the PCI
// chip-type poll, ROV synchronisation, identity and fixed answers.
#include <gtest/gtest.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fabric_test_text.h"
#include "ktrail_test.h"
#include "sal_config_file.h"
#include "sdk_soc.h"
#include "sdk_test.h"
#include "sfe_cmgr_plugin_quenby_test.h"
#include "sfe_errmsg.h"
#include "sfe_hal_cmgr.h"
#include "sfe_hal_errmsg.h"
#include "tickr_test.h"
#include "yordel_fixture.h"

namespace {

using fabric_test::format;
using yordel_test::calls;
using yordel_test::count_lines;
using yordel_test::hal_lines;
using yordel_test::has_line;

// The test clock is advanced in nanoseconds.
constexpr int64_t kSecond = 1000000000;

// The local card's record as card insertion and discovery leave it.
sfe_card_ctx_t &local_card(uint32_t state, uint64_t asics, uint32_t count, uint32_t asic_class) {
    // Returns a reference into the shared driver record, so a test sees the failure counts change
    // as the polls run. The bitmap has one bit per unit: 0x7 is units 0 to 2, 0x3F is six units.
    sfe_card_ctx_t &card = kolvane_info_p->card[0];
    card.card_state = state;
    card.asics_bmap_on_card = asics;
    card.asic_count = count;
    card.asic_class = asic_class;
    return card;
}

// Nothing is bound in SetUp, as some tests need the state before binding or have to inject a
// failure into it.
class Init : public yordel_test::HalTest {};

TEST_F(Init, BindKeepsSixSlotsAndStartsTheCardManagerClient) {
    on_loop([&] {
        sfe_pdlib_callbacks_t t = yordel_test::callback_table(loop_->loop());
        // A value that a successful init would reset to 0, so it shows whether a refused init
        // touched the context.
        sfe_pd_ctx_p->log_slot = 5;
        // Either callback table being null is refused. The lower 32 bits, 0xCA10080B, are the code
        // that other calls return for a null argument.
        EXPECT_EQ(sfe_hal_pdlib_init(&t, nullptr, kolvane_info_p, table_), 0x4010118ACA10080Bull);
        EXPECT_EQ(sfe_hal_pdlib_init(nullptr, &t, kolvane_info_p, table_), 0x4010118ACA10080Bull);
        EXPECT_EQ(sfe_pd_ctx_p->log_slot, 5);  // untouched
        EXPECT_EQ(sfe_pd_ctx_p->loopa, nullptr);
    });
    bind();
    const sfe_pd_ctx_t &ctx = *sfe_pd_ctx_p;
    EXPECT_EQ(ctx.log_slot, 0);
    EXPECT_EQ(ctx.loopa, loop_->loop());
    EXPECT_EQ(ctx.pci_info_table, table_);
    EXPECT_EQ(sfe_hal_driver_info_p, kolvane_info_p);
    EXPECT_NE(ctx.ktrail_hdl, nullptr);
    EXPECT_NE(ctx.cmgr_handle, nullptr);
    EXPECT_EQ(ctx.cmgr_conn_pending, 0);
    // The FE update the card manager sent on connecting went to slot 29.
    EXPECT_EQ(calls().take(), (std::vector<std::string>{"set_fe_oper_state 21 27037 0x7 1"}));
    EXPECT_TRUE(has_line(hal_lines(), "kolvane client connection to Card Mgr success.\n\n"));
    EXPECT_EQ(sfe_hal_get_hw_change_bits(), 0u);
    // Tells "received, and zero" from "nothing received yet", which the bits alone cannot do.
    EXPECT_EQ(ctx.hw_change_bits_rcvd, 1);
    on_loop([] { EXPECT_EQ(sfe_hal_connect_for_service(3), 0); });
}

TEST_F(Init, CardManagerClientFailures) {
    bind();
    on_loop([&] {
        // Init stores a new handle in the context, so the one from bind() is destroyed first; its
        // pointer would be lost otherwise.
        sfe_cmgr_plugin_quenby_handle_destroy(static_cast<sfe_cmgr_plugin_quenby_hdl_t>(sfe_pd_ctx_p->cmgr_handle));
        sfe_cmgr_plugin_quenby_test_fail("create", 1);
        EXPECT_EQ(sfe_cmgr_client_init(loop_->loop()), -1);
        EXPECT_EQ(sfe_pd_ctx_p->cmgr_handle, nullptr);
        sfe_cmgr_plugin_quenby_test_fail("connect", 1);
        EXPECT_EQ(sfe_hal_connect_for_service(4), 0);
        // A failed connect leaves no handle behind, which lets the next call for service 4 start
        // from the beginning.
        EXPECT_EQ(sfe_pd_ctx_p->cmgr_handle, nullptr);
    });
    const auto lines = hal_lines();
    EXPECT_TRUE(has_line(lines, "Failed to create handle for sfe card mgr plugin: 0xffffffff\n\n"));
    EXPECT_TRUE(has_line(lines, "Failed to connect to service for card mgr, Error: 0xffffffff\n\n"));
    // Here 1 means connected and 0 not, the reverse of the return codes around it.
    on_loop([] { EXPECT_EQ(sfe_hal_connect_for_service(4), 1); });
    // The first success line is from bind(), the second from the reconnect. It is waited for
    // because the line may appear after the call has returned.
    EXPECT_TRUE(
        wait_for([] { return count_lines(hal_lines(), "kolvane client connection to Card Mgr success.\n\n") == 2; }));
}

TEST_F(Init, TraceBufferFailureIsReportedAndTracingStops) {
    ktrail_test_fail_open(SFE_HAL_KTRAIL_NAME, 0, -ENOSPC);
    // With the trace buffer unavailable the failure can be seen on stderr only, so the capture has
    // to surround bind().
    testing::internal::CaptureStderr();
    bind();
    const std::string err = testing::internal::GetCapturedStderr();
    // The injected failure would otherwise also hit the next test that opens this buffer.
    ktrail_test_fail_open(SFE_HAL_KTRAIL_NAME, 0, 0);
    EXPECT_NE(err.find("sfe_plat_hal_ktrail_init(): ktrail_open failed for sfe_plat_hal\n"), std::string::npos);
    EXPECT_EQ(sfe_pd_ctx_p->ktrail_hdl, nullptr);
    // Tracing is optional: init goes on without it and still creates the card manager client.
    EXPECT_NE(sfe_pd_ctx_p->cmgr_handle, nullptr);
}

TEST_F(Init, PlatformTimerRunsThePollsEveryTenSeconds) {
    bind_and_discover();
    create_units(3);
    sfe_card_ctx_t &card = local_card(5, 0x7, 3, 3);
    // Arms the ten-second platform timer and stores the card type, which later decides whether the
    // polls run. Called on the loop, like the timer handler.
    on_loop([] { EXPECT_EQ(sfe_hal_init_platform_spec_services(0, 0, 27037), 0u); });
    EXPECT_TRUE(has_line(hal_lines(), "start retimer init success. is_hw change bits recvd:1 change bits:0x0\n\n"));
    EXPECT_EQ(sfe_pd_ctx_p->pd_card_type, 27037);
    EXPECT_EQ(sfe_pd_ctx_p->retimer_init_started, 1);
    EXPECT_TRUE(tickr_running_and_sleeping(&kolvane_info_p->platform_spec_timer));

    ASSERT_EQ(soc_cm_device_destroy(1), 0);  // unit 1 no longer answers its chip type
    // The handler may be called at any time; it acts only on an expired timer, so before the clock
    // moves nothing is counted.
    on_loop([] { sfe_hal_process_platform_spec_timers(); });
    EXPECT_EQ(card.fmea_pci_fail_count, 0u);  // not yet expired
    tickr_test_clock_advance(10 * kSecond);
    on_loop([] { sfe_hal_process_platform_spec_timers(); });
    EXPECT_EQ(card.fmea_pci_fail_count, 1u);
    // The handler has to start the timer again after each expiry, or the second round below would
    // count nothing.
    EXPECT_TRUE(tickr_running_and_sleeping(&kolvane_info_p->platform_spec_timer));
    // The register read is answered later on the loop; the outstanding count drops to 0 when the
    // answer has been handled.
    EXPECT_TRUE(wait_for([] { return cmgr_reg_read_outstanding == 0; }));
    EXPECT_EQ(sfe_cmgr_plugin_quenby_test_requests(), 1u);  // the clock-register read
    tickr_test_clock_advance(10 * kSecond);
    on_loop([] { sfe_hal_process_platform_spec_timers(); });
    EXPECT_EQ(card.fmea_pci_fail_count, 2u);
}

TEST_F(Init, OnBoard27004TheTimerFiresOnceAndStops) {
    bind();
    sfe_card_ctx_t &card = local_card(5, 0x3F, 6, 2);  // no SDK units: a poll would count failures
    // The first argument is kept as the warm-boot flag.
    on_loop([] { sfe_hal_init_platform_spec_services(1, 2, 27004); });
    EXPECT_EQ(sfe_pd_ctx_p->warm_boot, 1);
    // The first round lets the timer expire and the other two would show a restart. On this board
    // there is none, and neither the chip-type poll nor the clock read takes place.
    for (int i = 0; i < 3; i++) {
        tickr_test_clock_advance(10 * kSecond);
        on_loop([] { sfe_hal_process_platform_spec_timers(); });
    }
    EXPECT_FALSE(tickr_running(&kolvane_info_p->platform_spec_timer));
    EXPECT_EQ(card.fmea_pci_fail_count, 0u);
    EXPECT_EQ(sfe_cmgr_plugin_quenby_test_requests(), 0u);
}

uint32_t g_retimer_starts;
uint32_t g_retimer_waits;  // 0: starts at once, as the library's own default

// A retimer library that has to wait g_retimer_waits times, then starts.
extern "C" FABRIC_API uint32_t sfe_hal_retimer_lib_start(uint8_t, int32_t, int32_t) {
    // The count goes up before the comparison: with two waits, calls 1 and 2 arm the retry timer
    // and return 16, and call 3 marks the start as done.
    if (++g_retimer_starts <= g_retimer_waits) {
        tickr_start(&sfe_pd_ctx_p->retimer_init_timer, timer_const_1_sec_fcn());
        return 16;
    }
    sfe_pd_ctx_p->retimer_init_started = 1;
    return 0;
}

TEST_F(Init, RetimerStartIsRetriedFromTheTick) {
    // Other tests also go through this function and raise the count, so it is set to 0 before init
    // makes the first attempt.
    g_retimer_starts = 0;
    g_retimer_waits = 2;
    bind();
    // The retimer's code becomes the result of the whole call, but it does not keep the platform
    // timer from being armed.
    on_loop([] { EXPECT_EQ(sfe_hal_init_platform_spec_services(0, 0, 27037), 16u); });
    EXPECT_TRUE(tickr_running(&kolvane_info_p->platform_spec_timer));  // armed anyway
    // Init makes attempt 1, the first second's tick attempt 2 and the next attempt 3, which
    // succeeds. The remaining two ticks must not start it again, hence the count of 3.
    for (int i = 0; i < 4; i++) {
        tickr_test_clock_advance(kSecond);
        on_loop([] { sfe_hal_process_platform_spec_timers(); });
    }
    EXPECT_EQ(g_retimer_starts, 3u);
    const auto lines = hal_lines();
    EXPECT_TRUE(has_line(lines, "start retimer init failed with  rc:16 is_hw change bits recvd:1 change bits:0x0\n\n"));
    EXPECT_TRUE(
        has_line(lines, "Timer start retimer init failed with rc:16 is_hw change bits recvd:1 change bits:0x0\n\n"));
    EXPECT_TRUE(has_line(lines, "Timer start retimer init success. is_hw change bits recvd:1 change bits:0x0\n\n"));
    // Back to starting at once, which the other tests rely on.
    g_retimer_waits = 0;
}

// Calls the poll handler directly, without timer or clock, so one call of poll() is exactly one
// round of chip-type reads.
class PciPoll : public yordel_test::HalTest {
protected:
    void SetUp() override {
        HalTest::SetUp();
        bind_and_discover();
        create_units(3);
        local_card(0, 0x7, 3, 3);
        kolvane_info_p->board_reload_enabled = 1;
    }
    // One poll, with unit 1 answering its chip type or not.
    void poll(bool fail) {
        // The unit is destroyed or created only when its state has to change: destroying an absent
        // unit or creating a present one would trip the ASSERTs when polls repeat.
        const bool present = soc_unit_valid(1);
        if (fail && present) {
            ASSERT_EQ(soc_cm_device_destroy(1), 0);
        } else if (!fail && !present) {
            ASSERT_EQ(fabric_hal_device_create(1, &table_[1]), 1);
        }
        sfe_cmgr_quenby_fmea_pci_poll_timer_hdlr();
    }
    static uint32_t fail_count() { return kolvane_info_p->card[0].fmea_pci_fail_count; }
    static constexpr const char *kReload = "report_fault 14 10 0 1 3 PCI chip_type read Failure";
};

TEST_F(PciPoll, TwelfthFailureReloadsCleanPollsDoNotClear) {
    // One short of the threshold of 12, so nothing may be reported yet.
    for (int i = 0; i < 11; i++) poll(true);
    EXPECT_EQ(fail_count(), 11u);
    // Clean polls keep the count, so failures add up even when they are not consecutive.
    for (int i = 0; i < 5; i++) poll(false);
    EXPECT_EQ(fail_count(), 11u);
    EXPECT_TRUE(calls().take().empty());
    // The twelfth failure reports the fault and sets the count back to 0, so another reload would
    // need twelve new ones.
    poll(true);
    EXPECT_EQ(calls().take(), (std::vector<std::string>{kReload}));
    EXPECT_EQ(fail_count(), 0u);
    EXPECT_TRUE(has_line(hal_lines(),
                         "sfe_cmgr_quenby_fmea_pci_poll_timer_hdlr: (FMEA) PCI ECI Read Reg "
                         "failures,Reloading the card after threshold\n"));
    // The failing read itself is traced in the buffer of the ASIC family's HAL, not in the
    // platform's.
    EXPECT_TRUE(
        has_line(ktrail_test_lines("fe9600_hal"), "fe9600_get_asic_chip_type failed for unit 1, chip_type = 0x0\n\n"));
}

TEST_F(PciPoll, ReloadDisabledOnlyClearsAndClockFailuresMask) {
    kolvane_info_p->board_reload_enabled = 0;
    // Reaching the threshold clears the count here too, but no fault is reported, so the card
    // would not be reloaded.
    for (int i = 0; i < 12; i++) poll(true);
    EXPECT_EQ(fail_count(), 0u);
    EXPECT_TRUE(calls().take().empty());

    kolvane_info_p->card[0].fmea_clk_fail_count = 2;  // a clock failure explains the mismatch
    // Unit 1 is still missing from the loop above. With clock failures on record the mismatch is
    // not counted.
    poll(true);
    EXPECT_EQ(fail_count(), 0u);
    kolvane_info_p->card[0].fmea_clk_fail_count = 0;

    // Units up to the highest bit are read, even one whose bit is clear.
    poll(false);
    ASSERT_EQ(soc_cm_device_destroy(0), 0);
    // Only bit 2 is set, yet units 0, 1 and 2 are read. Unit 0 is the one missing, and it is
    // counted although its own bit is clear.
    kolvane_info_p->card[0].asics_bmap_on_card = 0x4;
    sfe_cmgr_quenby_fmea_pci_poll_timer_hdlr();
    EXPECT_EQ(fail_count(), 1u);
}

// The board is chosen in the constructor because the base class builds the card from it; 27004
// carries six ASICs.
class Rov : public yordel_test::HalTest {
protected:
    Rov() : HalTest("0/FC0", fabric_test::SimCard::one_card_router(27004)) {}
};

TEST_F(Rov, OnBoard27004TheUnitsRovGoesToTheCardManager) {
    bind_and_discover(27004);
    create_units(6);
    sfe_card_ctx_t &card = kolvane_info_p->card[0];
    card.asic_class = 2;
    const sfe_device_ctx_t *dev3 = &kolvane_info_p->device[3];
    // Either pointer being null is refused with the null-argument code before any register is
    // read.
    EXPECT_EQ(sfe_hal_post_asic_init_sync(nullptr, dev3), 0xCA10080Bu);
    EXPECT_EQ(sfe_hal_post_asic_init_sync(&card, nullptr), 0xCA10080Bu);
    ASSERT_EQ(sdk_test_reg_set(3, 1772, 0x05ABCDEF), 0);  // ROV 5 in bits 24-26
    // Success without sending: the board's type is not stored in the context until the platform
    // services have been started, so the card manager learns nothing.
    on_loop([&] { EXPECT_EQ(sfe_hal_post_asic_init_sync(&card, dev3), 0u); });
    uint32_t rov = 0;
    EXPECT_EQ(sfe_cmgr_plugin_quenby_test_rov(3, &rov), -1);  // the services have not named the board yet

    on_loop([] { sfe_hal_init_platform_spec_services(0, 0, 27004); });
    testing::internal::CaptureStderr();
    on_loop([&] { EXPECT_EQ(sfe_hal_post_asic_init_sync(&card, dev3), 0u); });
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Got ROV value 5 for asic 3\n");
    EXPECT_EQ(sfe_cmgr_plugin_quenby_test_rov(3, &rov), 0);
    EXPECT_EQ(rov, 5u);
    EXPECT_TRUE(has_line(hal_lines(), "sfe_cmgr_fe_send_rov_update: Sent FE_3 ROV  value 5 update successfully\n\n"));

    sfe_cmgr_plugin_quenby_test_fail("rov", 1);
    testing::internal::CaptureStderr();
    // The card manager's failure code comes back unchanged: 10 here, printed as 0xa.
    on_loop([&] { EXPECT_EQ(sfe_hal_post_asic_init_sync(&card, dev3), 10u); });
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Error configuring ROV value 5 for asic 3: rc = 0xa\n"),
              std::string::npos);
    // A unit that does not answer: the read's failure comes back.
    ASSERT_EQ(soc_cm_device_destroy(3), 0);
    on_loop([&] { EXPECT_NE(sfe_hal_post_asic_init_sync(&card, dev3), 0u); });
    // The card manager still has the value from the earlier update, as a failed read sends nothing
    // in its place.
    EXPECT_EQ(sfe_cmgr_plugin_quenby_test_rov(3, &rov), 0);
}

TEST(Identity, FeIdsAndClass) {
    sfe_asic_id_t id = {0, 0, 2, 24, 3, 4, 0};
    uint32_t fe = 0;
    EXPECT_EQ(sfe_hal_get_fe_id(&id, &fe), 0u);
    EXPECT_EQ(fe, 862u);
    id.rack_type = 1;
    // A marker value: an unsupported rack type has to fail without writing the output.
    fe = 7;
    EXPECT_EQ(sfe_hal_get_fe_id(&id, &fe), 0x4010118ACA100810ull);
    EXPECT_EQ(fe, 7u);
    EXPECT_EQ(sfe_hal_get_rack_asic_instance(&id), 4u);

    // Relies on no earlier test having left class 3 set, since the class is global to the process.
    // This is why it is put back to 0 at the end.
    EXPECT_EQ(sfe_hal_is_rasq_supported(), 1);
    sfe_hal_set_drvr_asic_class(3);
    EXPECT_EQ(sfe_hal_asic_class, 3u);
    EXPECT_EQ(sfe_hal_is_rasq_supported(), 0);
    sfe_hal_set_drvr_asic_class(2);
    EXPECT_EQ(sfe_hal_is_rasq_supported(), 1);
    sfe_hal_set_drvr_asic_class(0);
}

TEST(FixedAnswers, TheTable) {
    EXPECT_EQ(sfe_hal_get_platform_type(), 1u);
    EXPECT_EQ(sfe_hal_is_debug_log_enabled(), 1);
    // Each of the three answers 1, so the sum drops below 3 as soon as one of them changes.
    EXPECT_EQ(
        sfe_hal_is_pon_reset_supported() + sfe_hal_is_hard_reset_supported() + sfe_hal_is_hard_reset_thresh_supported(),
        3);
    EXPECT_EQ(sfe_hal_get_max_hardr_threshold(), 6u);
    EXPECT_EQ(sfe_hal_get_max_pon_threshold(), 1u);
    EXPECT_EQ(fia_hal_get_max_pon_thresh_period(), 86400u);
    EXPECT_EQ(fia_hal_get_max_hard_thresh_period(), 86400u);
    EXPECT_EQ(sfe_hal_pcie_tb_mode_set_fc_slot(0, 1), 16u);
    EXPECT_EQ(sfe_hal_asic_post_deinit_done_sync(0) + sfe_hal_handle_device_offline_msg(0, 1) +
                  sfe_hal_configure_fifo_thresholds(0) + sfe_hal_init_all_links(0) +
                  sfe_hal_setup_cmic_for_pcie_bus_reset(3, 0) + sfe_hal_rasq_drv_update(nullptr, 0) +
                  sfe_hal_process_role_change(1) + sfe_hal_mc_join(0) + sfe_hal_mc_leave(0),
              0u);
    EXPECT_EQ(sfe_hal_is_fm_supported(), 0);
    EXPECT_EQ(sfe_hal_is_sfe_rp_based(1), 1);
    EXPECT_EQ(sfe_hal_is_sfe_rp_based(3), 0);
    EXPECT_EQ(sfe_hal_is_sdk_loglevels_stored_in_sdk(), 1);
    EXPECT_EQ(sfe_use_rtp_intr_for_link_bringup(), 0);
    // The call takes a pointer but leaves the value as it was.
    uint32_t units = 5;
    sfe_hal_sim_init(&units);
    EXPECT_EQ(units, 5u);
    const char *s[6] = {};
    sfe_hal_asic_str(&s[0], &s[1], &s[2], &s[3], &s[4], &s[5]);
    EXPECT_STREQ(s[0], "FE_0");
    EXPECT_STREQ(s[5], "FE_5");

    for (uint32_t pd : {27000u, 27010u, 27014u, 27035u, 27060u, 27068u})
        EXPECT_EQ(sfe_hal_is_valid_line_card(0, pd, "LC"), 1) << pd;
    for (uint32_t pd : {27002u, 27015u, 27065u, 27069u, 27037u})
        EXPECT_EQ(sfe_hal_is_valid_line_card(0, pd, "LC"), 0) << pd;
    // The same card type is accepted above with 0 as the first argument, so that argument alone
    // turns the answer round.
    EXPECT_EQ(sfe_hal_is_valid_line_card(1, 27000, "LC"), 0);
}

TEST_F(Init, BoardRecordsPoweredDevicesAndRp0Slot) {
    // The lists end in null: a null command closes the inner ones and a null title the list of
    // records, so whoever walks them needs no counts.
    const sfe_board_reload_cmd_list_t *q = sfe_hal_get_board_reload_cmd_list();
    EXPECT_STREQ(q[0].title, "Quenby SFE debug");
    EXPECT_STREQ(q[0].shell_cmd[1], "/opt/orvane/brisel/bin/ktraildec -ktgwILnG kolvane");
    EXPECT_EQ(q[0].shell_cmd[2], nullptr);
    EXPECT_STREQ(q[0].show[0].cmd, "show asic-errors SFE all all location");
    EXPECT_NE(q[0].show[0].target[1], nullptr);
    EXPECT_EQ(q[0].show[1].cmd, nullptr);
    EXPECT_STREQ(q[0].output_file, "/misc/scratch/kolvane_board_reload.log");
    EXPECT_STREQ(q[0].copy_cmd[0],
                 "ping -c 1 127.0.0.1 > /dev/null 2>&1 && scp /misc/scratch/kolvane_board_reload.log* "
                 "127.0.0.1:/misc/disk1");
    EXPECT_EQ(q[0].copy_cmd[2], nullptr);
    EXPECT_EQ(q[1].title, nullptr);
    uint32_t slot = 0;
    // With this board's type there is no slot to give; the 0 is the "no" answer, not a slot
    // number.
    EXPECT_EQ(sfe_hal_get_pi_slot_for_rp0(&slot), 0);

    // The record is picked by the card type in the context at the time of the call, so changing it
    // here switches both the list and the slot answer.
    sfe_pd_ctx_p->pd_card_type = 0x60020204;
    const sfe_board_reload_cmd_list_t *k = sfe_hal_get_board_reload_cmd_list();
    EXPECT_STREQ(k[0].title, "Skelby SFE debug");
    EXPECT_EQ(k[0].show[0].target[1], nullptr);
    EXPECT_EQ(k[0].copy_cmd[0], nullptr);
    EXPECT_EQ(sfe_hal_get_pi_slot_for_rp0(&slot), 1);
    EXPECT_EQ(slot, 1u << 8);  // slot id of RP0: kind 1, slot 0

    kolvane_info_p->card[0].pd_card_type = 27037;
    // The card type in card[0] gives the number of ASICs to look at, three on 27037, so these are
    // all that have to be powered.
    for (int u = 0; u < 3; u++) kolvane_info_p->device[u].is_fe_powered = 1;
    EXPECT_EQ(sfe_hal_is_all_fe_devices_powered(kolvane_info_p), 1);
    kolvane_info_p->device[1].is_fe_powered = 0;
    EXPECT_EQ(sfe_hal_is_all_fe_devices_powered(kolvane_info_p), 0);
    // With no ASICs to check the answer is 1, even though device 1 is still marked as unpowered.
    kolvane_info_p->card[0].pd_card_type = 27000;  // no fabric ASICs
    EXPECT_EQ(sfe_hal_is_all_fe_devices_powered(kolvane_info_p), 1);
}

TEST(Rlimit, RaisedOnlyWhenLower) {
    // In a child: the limit may not stay lowered in the test process.
    auto in_child = [](rlim_t start) {
        pid_t pid = fork();
        if (pid == 0) {
            struct rlimit lim;
            getrlimit(RLIMIT_DATA, &lim);
            lim.rlim_cur = start;
            // Code 9 cannot be mistaken for a result, as the expected one is 5. The child leaves
            // by _exit, so it does not run the test process's exit handlers or flush its buffers a
            // second time.
            if (setrlimit(RLIMIT_DATA, &lim) != 0) _exit(9);
            const int rc = sfe_hal_setrlimit();
            getrlimit(RLIMIT_DATA, &lim);
            // Packs two results into one exit code: 4 for an answer of 1, plus 1 if the limit is
            // as expected, so 5 means both. The limit should be the larger of the start value and
            // 0x20000000 (512 MiB), with unlimited left alone.
            _exit(rc * 4 + (lim.rlim_cur == (start == RLIM_INFINITY || start > 0x20000000 ? start : 0x20000000)));
        }
        int status = 0;
        waitpid(pid, &status, 0);
        // A child killed by a signal has no exit code and gives -1, which matches no expectation.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    struct rlimit lim;
    ASSERT_EQ(getrlimit(RLIMIT_DATA, &lim), 0);
    // A soft limit cannot go above the hard one, so the unlimited start value can be set only
    // where the hard limit is unlimited too.
    if (lim.rlim_max != RLIM_INFINITY) {
        GTEST_SKIP() << "this machine lacks an unlimited hard data-size limit (RLIMIT_DATA is " << lim.rlim_max
                     << "), which the test needs to set the soft limits it starts from";
    }
    EXPECT_EQ(in_child(RLIM_INFINITY), 5);  // left unlimited, answered 1
    EXPECT_EQ(in_child(0x40000000), 5);     // left at 1 GiB
    EXPECT_EQ(in_child(0x10000000), 5);     // raised from 256 MiB
}

TEST(Misc, ConfigFileAndRecord) {
    EXPECT_EQ(fabric_hal_sal_config_file_set(), 0);
    EXPECT_STREQ(sal_config_file_test_name(), "/opt/orvane/brisel/sbin/orvane_xs_merge.bcm");
    EXPECT_STREQ(sal_config_file_test_temp_name(), "/opt/orvane/brisel/sbin/orvane_xs_temp.bcm");
    // The failure of the underlying call is handed through unchanged. It stays set until cleared
    // with 0, so it is cleared for later tests.
    sal_config_file_test_fail(-19);
    EXPECT_EQ(fabric_hal_sal_config_file_set(), -19);
    sal_config_file_test_fail(0);

    const zeb_msg_rec_t *r = zeb_msg_rec_kolvane_asic_fmea_getfn();
    // The getter returns the record itself and not a copy, so comparing addresses is enough.
    EXPECT_EQ(r, &zeb_msg_rec_kolvane_asic_fmea);
    EXPECT_STREQ(r->mnemonic, "ASIC_FMEA");
    EXPECT_STREQ(r->text, "kolvane: %s");
    EXPECT_STREQ(r->facility, "KOLVANE");
    EXPECT_STREQ(r->category, "FABRIC");
    EXPECT_EQ(r->attributes, ZEB_MSG_ATTR(3, 6));
    EXPECT_EQ(r->msg_id, 0x118A0000u);
    // Two records share one message id, so the id alone does not identify a message; the mnemonic
    // tells them apart.
    EXPECT_EQ(r->msg_id, zeb_msg_rec_kolvane_asic_dma_failure.msg_id);
    EXPECT_STRNE(r->mnemonic, zeb_msg_rec_kolvane_asic_dma_failure.mnemonic);
}

}  // namespace
