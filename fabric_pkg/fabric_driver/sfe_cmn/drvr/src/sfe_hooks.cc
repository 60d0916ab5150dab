// Defaults of the driver core's calls into parts built elsewhere, and the
// placeholders of the platform callback table's driver functions not built yet.
#include "sfe_hooks.h"

#include <string.h>

#include "fabric_hal_pci.h"
#include "sfe_bsl.h"
#include "sfe_mgbl.h"
#include "sfe_pdlib.h"
#include "sfedebug.h"

namespace {

const tickr_time_t kOneSec = {1, 0};
const tickr_time_t kTenSec = {10, 0};
const tickr_time_t kThirtySec = {30, 0};

uint64_t default_reset_deferral_init(void) { return 0; }
// Until the SDK system set-up is built, installing the log hooks is all it does.
int default_sal_cm_init(void) {
    sfe_bsl_mgmt_init();
    return 0;
}
int default_hal_is_multicast_enabled(void) { return sfe_hal_is_multicast_enabled(); }
uint64_t default_fgid_mem_init(void) { return 0; }
uint64_t default_rx_los_config(void) { return 0; }
int default_hal_is_sdk_loglevels_stored_in_sdk(void) { return sfe_hal_is_sdk_loglevels_stored_in_sdk(); }
uint32_t default_hal_get_platform_type(void) { return sfe_hal_get_platform_type(); }

long default_service_init(loopa_t *) { return 0; }
void default_handle_asics_init_msg(uint32_t, uint32_t) {}

long default_asic_discover_timer_handler(void) {
    tickr_start(&kolvane_info_p->discovery_timer, &kTenSec);
    return 0;
}
void default_link_mon_timer_handler(void) { tickr_start(&kolvane_info_p->link_mon_timer, &kTenSec); }
long default_send_cxp_info(uint8_t) { return 0; }
void default_deferral_timer_handler(void) { tickr_stop(&kolvane_info_p->reset_deferral_timer); }
void default_link_transmit_enable_timer_handler(void) {
    tickr_stop(&kolvane_info_p->transmit_enable_timer);
    tickr_start(&kolvane_info_p->transmit_enable_timer, &kOneSec);
}
void default_link_recover_timer_handler(void) { tickr_start(&kolvane_info_p->link_recover_timer, &kTenSec); }
void default_serdes_lcpll_mon_timer_handler(void) { tickr_start(&kolvane_info_p->serdes_lcpll_mon_timer, &kThirtySec); }
void default_fsdb_notify_timer_handler(void) {
    tickr_stop(&kolvane_info_p->fsdb_notify_timer);
    tickr_start(&kolvane_info_p->fsdb_notify_timer, &kOneSec);
}
void default_stats_timer_handler(void) { tickr_start(&kolvane_info_p->stats_timer, &kThirtySec); }
void default_fgid_fsm_timer_handler(void) { tickr_stop(&kolvane_info_p->fgid_fsm_timer); }
void default_nothing(void) {}

int default_create_link_mon_msg_queues(void) { return 0; }
void default_handle_lm_intr_event_msg(const sfe_host_msg_s *) {}
void default_log_event(int, int, int, int, uint64_t) {}
long default_long_void(void) { return 0; }
void default_unit(uint32_t) {}
void default_unit_flag(int, int) {}
int32_t default_unit32(uint32_t) { return 0; }
uint32_t default_get_oper_status(uint32_t, uint64_t far_known[SFE_LINK_WORDS], uint64_t up[SFE_LINK_WORDS]) {
    memset(far_known, 0, SFE_LINK_WORDS * sizeof far_known[0]);
    memset(up, 0, SFE_LINK_WORDS * sizeof up[0]);
    return 0;
}
int default_int_void(void) { return 0; }

}  // namespace

extern "C" {

const sfe_core_hooks_t sfe_core_hooks_default = {
    .reset_deferral_init = default_reset_deferral_init,
    .sal_cm_init = default_sal_cm_init,
    .hal_is_multicast_enabled = default_hal_is_multicast_enabled,
    .fgid_mem_init = default_fgid_mem_init,
    .rx_los_config = default_rx_los_config,
    .hal_is_sdk_loglevels_stored_in_sdk = default_hal_is_sdk_loglevels_stored_in_sdk,
    .hal_get_platform_type = default_hal_get_platform_type,
    .cm_init = default_service_init,
    .fsdb_client_init = default_service_init,
    .debug_agent_init = sfedebug_init,
    .mgbl_init = sfe_mgbl_init,
    .fm_init = default_service_init,
    .senq_server_init = default_service_init,
    .handle_asics_init_msg = default_handle_asics_init_msg,
    .asic_discover_timer_handler = default_asic_discover_timer_handler,
    .link_mon_timer_handler = default_link_mon_timer_handler,
    .send_cxp_cdr_speed_info = default_send_cxp_info,
    .send_cxp_lane_mask_info = default_send_cxp_info,
    .deferral_timer_handler = default_deferral_timer_handler,
    .link_transmit_enable_timer_handler = default_link_transmit_enable_timer_handler,
    .link_recover_timer_handler = default_link_recover_timer_handler,
    .serdes_lcpll_mon_timer_handler = default_serdes_lcpll_mon_timer_handler,
    .fsdb_notify_timer_handler = default_fsdb_notify_timer_handler,
    .stats_timer_handler = default_stats_timer_handler,
    .fgid_fsm_timer_handler = default_fgid_fsm_timer_handler,
    .asic_mcast_mon_timer_handler = default_nothing,
    .process_conn_mgmt_timers = default_nothing,
    .create_link_mon_msg_queues = default_create_link_mon_msg_queues,
    .handle_lm_intr_event_msg = default_handle_lm_intr_event_msg,
    .log_event = default_log_event,
    .fsdb_asic_oper_update_req = default_long_void,
    .sdk_all_link_bringdown = default_unit,
    .fgid_asic_init = default_unit,
    .stats_clear_sw_counter = default_unit,
    .learn_and_update_links_state = default_unit_flag,
    .sdk_all_link_configure_ez_reload_phase = default_unit32,
    .sdk_all_link_configure_after_ez_reload = default_unit32,
    .get_link_config = default_unit,
    .get_oper_status = default_get_oper_status,
    .rx_los_port_attach = default_unit_flag,
    .sdk_all_link_configure = default_unit,
    .hal_mark_topo_update_dirty = default_nothing,
    .is_pending_dma_in_progress = default_int_void,
    .disable_all_interrupts = default_nothing,
    .fgid_set_mode = default_unit,
};
sfe_core_hooks_t sfe_core_hooks = sfe_core_hooks_default;

FABRIC_API int fabric_unit_init(int) { return 0; }
FABRIC_API int sfe_add_rxlink_history(int, int, int) { return 0; }
FABRIC_API int sfe_update_rxlink_down_reason(int, int) { return 0; }
FABRIC_API void sfe_configure_pending_topo_updates(uint32_t) {}
FABRIC_API long sfe_reset_recover_asics(int, uint64_t, int) { return 0; }
FABRIC_API int sfe_link_enable_control(uint32_t, uint32_t, uint32_t) { return 0; }
FABRIC_API int sfe_irqm_common_handler(uint32_t) { return 0; }
FABRIC_API long sfe_detected_card_presence(uint32_t, uint32_t, uint32_t) { return 0; }
FABRIC_API long sfe_card_power_up(int) { return 0; }
FABRIC_API int sfe_rx_los_port_detach(uint32_t) { return 0; }
FABRIC_API int sfe_report_fault(uint64_t, uint32_t, uint32_t, uint32_t, uint32_t, const char *) { return 0; }
FABRIC_API int sfe_irqm_all_device_handler(uint32_t) { return 0; }
FABRIC_API void sfe_senq_server_sensor_poll_timer_hdlr(void) {}
FABRIC_API const char *sfe_mgbl_get_state_str(uint8_t) { return ""; }
FABRIC_API long sfe_utils_asic_down_cleanup(uint32_t) { return 0; }
FABRIC_API int sfe_add_history(void *, int, int, int, int, int, int, const char *) { return 0; }
FABRIC_API void sfe_rr_asic_cleanup(uint32_t) {}
FABRIC_API long sfe_utils_set_fe_oper_state(int, uint32_t, uint32_t, uint8_t) { return 0; }
FABRIC_API long sfe_utils_report_fe_pwr_failure(int, uint32_t, uint32_t, int, const char *) { return 0; }
FABRIC_API int sfe_sdk_retimer_oper_state_set(uint32_t, uint8_t) { return 0; }
FABRIC_API void sfe_consume_rx_link_fsm_event(uint32_t, uint32_t, uint32_t, uint64_t) {}
FABRIC_API void sfe_consume_tx_link_fsm_event(uint32_t, uint32_t, uint32_t, uint64_t) {}
FABRIC_API int sfe_clear_link_err_monitor_counters(uint32_t, uint32_t, int) { return 0; }

FABRIC_API void sfe_handle_asics_init_msg(uint32_t unit, uint32_t init_type) {
    sfe_core_hooks.handle_asics_init_msg(unit, init_type);
}
FABRIC_API void sfe_fgid_asic_init(uint32_t unit) { sfe_core_hooks.fgid_asic_init(unit); }
FABRIC_API long sfe_send_cxp_cdr_speed_info(uint8_t resend_all) {
    return sfe_core_hooks.send_cxp_cdr_speed_info(resend_all);
}
FABRIC_API long sfe_send_cxp_lane_mask_info(uint8_t resend_all) {
    return sfe_core_hooks.send_cxp_lane_mask_info(resend_all);
}
FABRIC_API void kolvane_log_event(int unit, int type, int value, int state, uint64_t thread) {
    sfe_core_hooks.log_event(unit, type, value, state, thread);
}

}  // extern "C"
