// The first start-up phase's bindings: the platform HAL with the driver's
// callback table, the ASIC HAL dispatch, and the platform identity.
#include "sfe_start.h"

#include <stdio.h>
#include <string.h>
#include <sys/prctl.h>
#include <unistd.h>

#include "platform_ident.h"
#include "sfe_host_msg.h"
#include "sfe_info.h"
#include "sfe_pdlib.h"
#include "sfe_trace.h"
#include "trevant.h"

namespace {

constexpr int kTp = SFE_TP_START;

template <class F>
sfe_pdlib_fn_t slot(F *fn) {
    return reinterpret_cast<sfe_pdlib_fn_t>(fn);
}

}  // namespace

extern "C" {

FABRIC_API fabric_pci_info_t fabric_pci_info_table[SFE_MAX_UNITS];

int kolvane_has_been_invoked_with_option_w(void) {
    // Cleared only from outside the process (a debugger), so read it fresh each time.
    while (__atomic_load_n(&kolvane_info_p->wait_flags, __ATOMIC_RELAXED) & 1u) {
        sleep(1);
    }
    return static_cast<int>(__atomic_load_n(&kolvane_info_p->wait_flags, __ATOMIC_RELAXED) & 1u);
}

uint64_t sfe_init_platform_lib(void) {
    sfe_pdlib_callbacks_t t;
    memset(&t, 0, sizeof t);
    t.loopa = kolvane_info_p->main_loopa;
    t.handle_asics_init_msg = slot(sfe_handle_asics_init_msg);
    t.unit_init = slot(fabric_unit_init);
    t.set_exit_code = slot(sfe_set_exit_code);
    t.add_rxlink_history = slot(sfe_add_rxlink_history);
    t.proceed_with_driver_init = slot(sfe_proceed_with_driver_init);
    t.update_rxlink_down_reason = slot(sfe_update_rxlink_down_reason);
    t.configure_pending_topo_updates = slot(sfe_configure_pending_topo_updates);
    t.reset_recover_asics = slot(sfe_reset_recover_asics);
    t.link_enable_control = slot(sfe_link_enable_control);
    t.irqm_common_handler = slot(sfe_irqm_common_handler);
    t.detected_card_presence = slot(sfe_detected_card_presence);
    t.card_power_up = slot(sfe_card_power_up);
    t.rx_los_port_detach = slot(sfe_rx_los_port_detach);
    t.notify_main_thread = slot(sfe_notify_main_thread);
    t.report_fault = sfe_report_fault;
    t.irqm_all_device_handler = sfe_irqm_all_device_handler;
    t.senq_sensor_poll_timer_hdlr = slot(sfe_senq_server_sensor_poll_timer_hdlr);
    t.get_state_str = slot(sfe_mgbl_get_state_str);
    t.asic_down_cleanup = slot(sfe_utils_asic_down_cleanup);
    t.iproc_init = slot(sfe_asic_hal_iproc_init);
    t.iproc_read = slot(sfe_asic_hal_iproc_read);
    t.iproc_write = slot(sfe_asic_hal_iproc_write);
    t.cmic_init = slot(sfe_asic_hal_cmic_init);
    t.asic_init_overrides = slot(sfe_asic_hal_asic_init_overrides);
    t.add_history = slot(sfe_add_history);
    t.rr_asic_cleanup = slot(sfe_rr_asic_cleanup);
    t.set_hw_chkpt_init_state = slot(sfe_asic_hal_set_hw_chkpt_init_state);
    t.set_fe_oper_state = sfe_utils_set_fe_oper_state;
    t.report_fe_pwr_failure = sfe_utils_report_fe_pwr_failure;
    t.retimer_oper_state_set = sfe_sdk_retimer_oper_state_set;
    t.debug_init = slot(sfe_debug_init);
    t.debug_deinit = slot(sfe_debug_deinit);
    t.debug_log_backup = slot(sfe_debug_log_backup);
    t.debug_msg = slot(sfe_debug_msg);
    t.fgid_asic_init = slot(sfe_fgid_asic_init);
    t.consume_rx_link_fsm_event = slot(sfe_consume_rx_link_fsm_event);
    t.consume_tx_link_fsm_event = slot(sfe_consume_tx_link_fsm_event);
    t.is_asic_accessible = slot(sfe_asic_hal_is_asic_accessible);
    t.send_cxp_cdr_speed_info = slot(sfe_send_cxp_cdr_speed_info);
    t.send_cxp_lane_mask_info = slot(sfe_send_cxp_lane_mask_info);
    t.clear_link_err_monitor_counters = slot(sfe_clear_link_err_monitor_counters);
    t.log_event = slot(kolvane_log_event);
    return sfe_hal_pdlib_init(&t, &t, kolvane_info_p, fabric_pci_info_table);
}

uint64_t sfe_init_asic_hal_lib(void) {
    // The dispatch keeps the record's address: it lives as long as the process.
    static void *record[1];
    record[0] = kolvane_info_p->main_loopa;
    return sfe_hal_asic_lib_init(record, record);
}

void sfe_set_thread_name(const char *name) {
    char cut[16];
    snprintf(cut, sizeof cut, "%s", name != nullptr ? name : "");
    prctl(PR_SET_NAME, cut, 0, 0, 0);
}

FABRIC_API int fabric_is_hw_env(void) {
    if (platform_is_sim_platform()) {
        SFE_TRC_INFO(SFE_TRC_FABRIC_UDRV, kTp + 0, "", "...Simulation environment\n");
        return 0;
    }
    SFE_TRC_INFO(SFE_TRC_FABRIC_UDRV, kTp + 1, "", "...Hardware environment\n");
    return 1;
}

}  // extern "C"
