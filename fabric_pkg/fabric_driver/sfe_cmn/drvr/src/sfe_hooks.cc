// Defaults of the driver core's calls into parts built elsewhere, and the
// placeholders of the platform callback table's driver functions not built yet.
#include "sfe_hooks.h"

#include <string.h>

#include "fabric_hal_pci.h"
#include "fabric_quenby_private.h"
#include "sfe_bsl.h"
#include "sfe_fsdb.h"
#include "sfe_pdlib.h"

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
int32_t default_service_init32(loopa_t *) { return 0; }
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

long default_reload_board(uint32_t, uint32_t, const char *) { return 0; }
long default_unit_flag_long(uint32_t, uint32_t) { return 0; }
uint64_t default_set_expected_topology(sfe_link_info_t *, uint32_t) { return 0; }
int default_unit_link_int(uint32_t, uint32_t) { return 0; }
uint64_t default_get_fapid(const sfe_asic_id_t *, uint32_t *fapid) {
    if (fapid != nullptr) *fapid = 0;
    return 0;
}
int default_ctrl_link_interrupts(uint32_t, uint32_t, uint32_t, uint32_t) { return 0; }
void default_set_rx_link_oper_notif_pending(sfe_device_ctx_t *dev, uint32_t link) {
    if (dev == nullptr || link >= SFE_MAX_LINKS) return;
    const sfe_rx_link_t &rx = dev->rx_link[link];
    if (rx.oper_state_to_fsdb == rx.oper_state) return;
    dev->rx_link_oper_notif_pending[link / 64] |= 1ull << (link % 64);
    if (dev->unit < SFE_MAX_UNITS) {
        __atomic_add_fetch(&kolvane_info_p->reach_notif_version[dev->unit], 1u, __ATOMIC_RELAXED);
    }
}
void default_unit_link(uint32_t, uint32_t) {}
int default_is_mclbt_table_update_pending(const sfe_device_ctx_t *) { return 0; }
int default_is_asic_ready_for_link_config(uint32_t unit) {
    const sfe_device_ctx_t *dev = unit < SFE_MAX_UNITS ? &kolvane_info_p->device[unit] : nullptr;
    if (dev == nullptr || !dev->is_valid || dev->asic_oper_state != 1) return 0;
    if (sfe_core_hooks.hal_is_multicast_enabled() && fabric_hal_fgid_enabled() && dev->fgid_dnld_state != 2) return 0;
    return 1;
}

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
    .fsdb_client_init = sfe_fsdb_client_init,
    .debug_agent_init = default_service_init32,
    .mgbl_init = default_service_init32,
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
    .fgid_svr_init = default_service_init,
    .reload_board = default_reload_board,
    .asic_isolate_control = default_unit_flag_long,
    .set_expected_topology = default_set_expected_topology,
    .is_optical_link = default_unit_link_int,
    .get_fapid = default_get_fapid,
    .ctrl_link_interrupts = default_ctrl_link_interrupts,
    .set_rx_link_oper_notif_pending = default_set_rx_link_oper_notif_pending,
    .recheck_link_oper_state = default_unit,
    .check_and_update_link_status = default_unit_link,
    .is_mclbt_table_update_pending = default_is_mclbt_table_update_pending,
    .sdk_update_mclbt_table = default_unit,
    .is_asic_ready_for_link_config = default_is_asic_ready_for_link_config,
};
sfe_core_hooks_t sfe_core_hooks = sfe_core_hooks_default;

FABRIC_API int fabric_unit_init(int) { return 0; }
FABRIC_API int sfe_add_rxlink_history(int, int, int) { return 0; }
FABRIC_API int sfe_update_rxlink_down_reason(int, int) { return 0; }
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
