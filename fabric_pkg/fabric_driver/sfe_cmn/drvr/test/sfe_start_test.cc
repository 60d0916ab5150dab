// The first start-up phase's bindings: the callback table handed to the
// platform HAL, the ASIC HAL dispatch's record, the platform identity and
// thread names.
#include <pthread.h>

#include <thread>

#include "platform_ident_test.h"
#include "sfe_clients.h"
#include "sfe_cmgr_plugin_quenby.h"
#include "sfe_host_msg.h"
#include "sfe_start_fixture.h"
#include "trevant.h"

namespace {

using sfe_test::StartTest;

// Casts a function of any signature to the table's common slot type. The result is only compared
// with a slot, never called.
template <class F>
sfe_pdlib_fn_t fn(F *f) {
    return reinterpret_cast<sfe_pdlib_fn_t>(f);
}

// Reads the table that the pdlib spy copied during the call, then checks the fields that the
// platform HAL stored in its own context.
TEST_F(StartTest, CallbackTableHoldsTheDriverFunctionsAndTheDispatchOperations) {
    // A failed ASSERT inside a lambda leaves only the lambda, so the checks below still run after
    // it.
    on_loop([] { ASSERT_EQ(sfe_init_platform_lib(), 0u); });
    const sfe_pdlib_callbacks_t &t = sfe_test::g_pdlib_table;
    EXPECT_TRUE(sfe_test::g_pdlib_second_is_table);
    EXPECT_EQ(t.loopa, loop());
    const sfe_pdlib_fn_t *slots = reinterpret_cast<const sfe_pdlib_fn_t *>(&t);
    // The slot numbers below hold only while the table has this size. The rows cover slots 1 to
    // 43, which with slot 0 makes 44; adding or dropping a field stops the build here until the
    // rows are brought up to date.
    static_assert(sizeof(sfe_pdlib_callbacks_t) == 44 * sizeof(sfe_pdlib_fn_t));
    const struct {
        int slot;
        sfe_pdlib_fn_t want;
    } rows[] = {
        {1, fn(sfe_handle_asics_init_msg)},
        {2, fn(fabric_unit_init)},
        {3, nullptr},
        {4, fn(sfe_set_exit_code)},
        {5, fn(sfe_add_rxlink_history)},
        {6, fn(sfe_proceed_with_driver_init)},
        {7, fn(sfe_update_rxlink_down_reason)},
        {8, fn(sfe_configure_pending_topo_updates)},
        {9, fn(sfe_reset_recover_asics)},
        {10, fn(sfe_link_enable_control)},
        {11, fn(sfe_irqm_common_handler)},
        {12, fn(sfe_detected_card_presence)},
        {13, fn(sfe_card_power_up)},
        {14, fn(sfe_rx_los_port_detach)},
        {15, fn(sfe_notify_main_thread)},
        {16, fn(sfe_report_fault)},
        {17, fn(sfe_irqm_all_device_handler)},
        {18, fn(sfe_senq_server_sensor_poll_timer_hdlr)},
        {19, fn(sfe_mgbl_get_state_str)},
        {20, fn(sfe_utils_asic_down_cleanup)},
        {21, fn(sfe_asic_hal_iproc_init)},
        {22, fn(sfe_asic_hal_iproc_read)},
        {23, fn(sfe_asic_hal_iproc_write)},
        {24, fn(sfe_asic_hal_cmic_init)},
        {25, fn(sfe_asic_hal_asic_init_overrides)},
        {26, fn(sfe_add_history)},
        {27, fn(sfe_rr_asic_cleanup)},
        {28, fn(sfe_asic_hal_set_hw_chkpt_init_state)},
        {29, fn(sfe_utils_set_fe_oper_state)},
        {30, fn(sfe_utils_report_fe_pwr_failure)},
        {31, fn(sfe_sdk_retimer_oper_state_set)},
        {32, fn(sfe_debug_init)},
        {33, fn(sfe_debug_deinit)},
        {34, fn(sfe_debug_log_backup)},
        {35, fn(sfe_debug_msg)},
        {36, fn(sfe_fgid_asic_init)},
        {37, fn(sfe_consume_rx_link_fsm_event)},
        {38, fn(sfe_consume_tx_link_fsm_event)},
        {39, fn(sfe_asic_hal_is_asic_accessible)},
        {40, fn(sfe_send_cxp_cdr_speed_info)},
        {41, fn(sfe_send_cxp_lane_mask_info)},
        {42, fn(sfe_clear_link_err_monitor_counters)},
        {43, fn(kolvane_log_event)},
    };
    // EXPECT rather than ASSERT, so one run reports every wrong slot with its number.
    for (const auto &r : rows) EXPECT_EQ(slots[r.slot], r.want) << "slot " << r.slot;
    // The platform HAL kept what it keeps.
    EXPECT_EQ(sfe_pd_ctx_p->loopa, loop());
    EXPECT_EQ(sfe_pd_ctx_p->report_fault, sfe_report_fault);
    EXPECT_EQ(sfe_pd_ctx_p->irqm_all_device_handler, sfe_irqm_all_device_handler);
    EXPECT_EQ(sfe_pd_ctx_p->set_fe_oper_state, sfe_utils_set_fe_oper_state);
    EXPECT_EQ(sfe_pd_ctx_p->report_fe_pwr_failure, sfe_utils_report_fe_pwr_failure);
    EXPECT_EQ(sfe_pd_ctx_p->retimer_oper_state_set, sfe_sdk_retimer_oper_state_set);
    EXPECT_EQ(sfe_pd_ctx_p->pci_info_table, fabric_pci_info_table);
    // The context is global, so it is emptied for the tests that follow. The handle has to be
    // destroyed first, because the reset wipes the only pointer used here to reach it.
    on_loop([] {
        if (sfe_pd_ctx_p->cmgr_handle != nullptr)
            sfe_cmgr_plugin_quenby_handle_destroy(static_cast<sfe_cmgr_plugin_quenby_hdl_t>(sfe_pd_ctx_p->cmgr_handle));
        *sfe_pd_ctx_p = sfe_pd_ctx_t{};
    });
}

TEST_F(StartTest, AsicHalDispatchKeepsTheMainLoop) {
    ASSERT_EQ(sfe_init_asic_hal_lib(), 0u);
    // Fatal, because the lines below read through this pointer.
    ASSERT_NE(sfe_asic_lib_ctx_p, nullptr);
    EXPECT_EQ(sfe_asic_lib_ctx_p->main_loop, loop());
    EXPECT_NE(sfe_asic_lib_ctx_p->drv_ctx, nullptr);
}

// SetUp turned simulation off, so the first pair of checks sees hardware. Switching it on within
// the same test also shows that the answer is worked out on each call and not kept from the first.
TEST_F(StartTest, HardwareEnvironmentFollowsThePlatformIdentity) {
    EXPECT_EQ(fabric_is_hw_env(), 1);
    EXPECT_TRUE(sfe_test::buffer_has_line("fabric-udrv-info", "...Hardware environment\n"));
    platform_ident_test_set_sim(1);
    EXPECT_EQ(fabric_is_hw_env(), 0);
    EXPECT_TRUE(sfe_test::buffer_has_line("fabric-udrv-info", "...Simulation environment\n"));
}

TEST_F(StartTest, ThreadNamesAreCutToWhatTheSystemKeeps) {
    std::string got;
    // The renaming is done on a short-lived thread, so the thread that runs the tests keeps its
    // own name.
    std::thread t([&] {
        sfe_set_thread_name("SFE_Main_Thread_and_more");
        // Larger than the 16 bytes the system keeps, so a shortened name comes from the setter and
        // not from this buffer.
        char name[32] = "";
        pthread_getname_np(pthread_self(), name, sizeof name);
        got = name;
    });
    // The join also makes it safe to read got, which the other thread wrote.
    t.join();
    // Exactly 15 characters, which with the terminating null fill the 16 bytes Linux allows.
    // pthread_setname_np refuses a longer name instead of cutting it, so the cut has to come
    // before that call.
    EXPECT_EQ(got, "SFE_Main_Thread");
}

TEST_F(StartTest, WaitOptionReturnsAtOnceWithoutTheBit) {
    // 0x6 sets bits 1 and 2, so a check for any nonzero value would not pass here. SetUp zeroes
    // the flags again for the next test.
    kolvane_info_p->wait_flags = 0x6;  // other bits do not hold start-up
    EXPECT_EQ(kolvane_has_been_invoked_with_option_w(), 0);
}

}  // namespace
