// Defaults of the driver core's calls into parts built elsewhere, and the
// placeholders of the platform callback table's driver functions not built yet.
#include "sfe_hooks.h"

#include <string.h>

#include <deque>
#include <mutex>

#include "fabric_hal_pci.h"
#include "fabric_quenby_private.h"
#include "sfe_asic.h"
#include "sfe_bsl.h"
#include "sfe_cards.h"
#include "sfe_eids.h"
#include "sfe_fgid.h"
#include "sfe_fm.h"
#include "sfe_fsdb.h"
#include "sfe_fsdb_reports.h"
#include "sfe_hal_retimer.h"
#include "sfe_link_mgmt.h"
#include "sfe_links.h"
#include "sfe_mgbl.h"
#include "sfe_pdlib.h"
#include "sfe_rasq_rsx.h"
#include "sfe_senq.h"
#include "sfe_stats.h"
#include "sfedebug.h"

namespace {

int default_hal_is_multicast_enabled(void) { return sfe_hal_is_multicast_enabled(); }
uint64_t fgid_mem_init(void) { return static_cast<uint64_t>(static_cast<int64_t>(sfe_fgid_mem_init())); }
int default_hal_is_sdk_loglevels_stored_in_sdk(void) { return sfe_hal_is_sdk_loglevels_stored_in_sdk(); }
uint32_t default_hal_get_platform_type(void) { return sfe_hal_get_platform_type(); }

// An idle machine has no timer running: an expired one would fire every tick.
void fgid_fsm_timer_handler(void) {
    (void)sfe_fgid_fsm_timer_handler();
    if (sfe_fgid_fsm_context.state == SFE_FGID_STATE_IDLE) tickr_stop(&kolvane_info_p->fgid_fsm_timer);
}
long fgid_program_static_fgids_for_irb(void) {
    sfe_program_static_fgids_for_irb();
    return 0;
}
void default_nothing(void) {}

void default_unit(uint32_t) {}
int default_unit_link_int(uint32_t, uint32_t) { return 0; }
int card_is_asic_instance_valid(uint32_t unit) { return sfe_is_asic_instance_valid(unit); }
void link_status_update(int query, int specific, uint32_t unit, uint32_t link, int is_rx) {
    sfe_fsdb_link_status_update_req(static_cast<uint32_t>(query), static_cast<uint32_t>(specific), unit, link,
                                    static_cast<uint32_t>(is_rx));
}

// The link parts' own functions, in the shapes of their hooks.
void links_learn(int unit, int) { sfe_learn_and_update_links_state(unit); }
long links_reload_board(uint32_t unit, uint32_t reason, const char *text) {
    return static_cast<long>(sfe_reload_board(unit, reason, text));
}
int links_ctrl_interrupts(uint32_t unit, uint32_t link, uint32_t enable, uint32_t kind) {
    return static_cast<int>(sfe_ctrl_link_interrupts(static_cast<int>(unit), static_cast<int>(link),
                                                     static_cast<uint8_t>(enable != 0), static_cast<int>(kind)));
}
void links_clear_interrupts(uint32_t unit) { (void)sfe_clear_interrupts(static_cast<int>(unit)); }
int links_max_reset(uint32_t unit) { return static_cast<int>(sfe_max_reset_threshold_reached(unit)); }
int links_max_hardr(uint32_t unit) { return static_cast<int>(sfe_max_hardr_threshold_reached(unit)); }
void links_enable_if_up(uint32_t unit, uint32_t link) { (void)sfe_enable_interrupt_if_link_up(unit, link); }
long links_asic_ctx_init(uint32_t asic_class) { return sfe_asic_ctx_init(static_cast<int>(asic_class)); }

long fgid_on_ser_error(uint32_t unit, int32_t fgid) {
    return fgid < 0 ? 0 : static_cast<long>(sfe_update_fgid_on_ser_error(unit, static_cast<uint32_t>(fgid)));
}
uint32_t hal_retimer_link_enable(uint32_t retimer, uint32_t port, uint32_t major, uint32_t minor, uint32_t slot,
                                 uint32_t enable, uint32_t side) {
    return sfe_hal_retimer_link_enable(retimer, port, major, minor, slot, static_cast<uint8_t>(enable != 0), side);
}
uint64_t default_get_fapid(const sfe_asic_id_t *, uint32_t *fapid) {
    if (fapid != nullptr) *fapid = 0;
    return 0;
}
// The last requests of the cards' units, for tests and the control channel.
constexpr uint32_t kKeepRequests = 64;
std::mutex g_requests_mutex;
std::deque<sfe_bringup_request_t> g_requests;

long default_reset_recover_asics(int slot, uint64_t mask, int init_type) {
    const long rc = sfe_reset_recover_asics(slot, mask, init_type);
    std::lock_guard<std::mutex> lock(g_requests_mutex);
    if (g_requests.size() == kKeepRequests) g_requests.pop_front();
    g_requests.push_back({slot, mask, init_type, rc});
    return rc;
}
// The card insertion's calls into the bring-up's registrations and ids.
long card_build_eids(uint32_t slot, uint32_t card_type, uint32_t pd_card_type) {
    return static_cast<long>(sfe_build_eids(static_cast<int>(slot), card_type, pd_card_type));
}
void card_cleanup_eid(sfe_brz_eid_storage_t *eid) { sfe_fm_cleanup_eid_tsi(reinterpret_cast<brz_eid_t *>(eid)); }
long card_rsx_init(uint32_t slot) {
    return static_cast<long>(sfe_rsx_init_for_devices_on_card(static_cast<int>(slot)));
}
long card_rasq_init(uint32_t slot, uint32_t asic_class) {
    return static_cast<long>(sfe_rasq_init_for_devices_on_card(static_cast<int>(slot), static_cast<int>(asic_class)));
}

}  // namespace

extern "C" {

const sfe_core_hooks_t sfe_core_hooks_default = {
    .reset_deferral_init = sfe_reset_deferral_init,
    .sal_cm_init = fabric_sal_cm_init,
    .hal_is_multicast_enabled = default_hal_is_multicast_enabled,
    .fgid_mem_init = fgid_mem_init,
    .rx_los_config = sfe_rx_los_config,
    .hal_is_sdk_loglevels_stored_in_sdk = default_hal_is_sdk_loglevels_stored_in_sdk,
    .hal_get_platform_type = default_hal_get_platform_type,
    .cm_init = sfe_cm_init,
    .fsdb_client_init = sfe_fsdb_client_init,
    .debug_agent_init = sfedebug_init,
    .mgbl_init = sfe_mgbl_init,
    .fm_init = sfe_fm_init,
    .senq_server_init = kolvane_init_senq_server,
    .handle_asics_init_msg = sfe_asic_init_msg_run,
    .asic_discover_timer_handler = sfe_asic_discover_timer_handler,
    .link_mon_timer_handler = sfe_link_mon_timer_handler,
    .send_cxp_cdr_speed_info = sfe_links_send_cxp_cdr_speed_info,
    .send_cxp_lane_mask_info = sfe_links_send_cxp_lane_mask_info,
    .deferral_timer_handler = sfe_deferral_timer_handler,
    .link_transmit_enable_timer_handler = sfe_link_transmit_enable_timer_handler,
    .link_recover_timer_handler = sfe_link_recover_timer_handler,
    .serdes_lcpll_mon_timer_handler = sfe_serdes_lcpll_mon_timer_handler,
    .fsdb_notify_timer_handler = sfe_fsdb_notify_timer_handler,
    .stats_timer_handler = sfe_stats_timer_handler,
    .fgid_fsm_timer_handler = fgid_fsm_timer_handler,
    .asic_mcast_mon_timer_handler = sfe_asic_mcast_mon_timer_handler,
    .process_conn_mgmt_timers = sfe_process_conn_mgmt_timers,
    .create_link_mon_msg_queues = sfe_create_link_mon_msg_queues,
    .handle_lm_intr_event_msg = sfe_handle_lm_intr_event_msg,
    .log_event = sfe_links_log_event,
    .fsdb_asic_oper_update_req = sfe_fsdb_asic_oper_update_req,
    .sdk_all_link_bringdown = sfe_sdk_all_link_bringdown,
    .fgid_asic_init = sfe_fgid_asic_init,
    .stats_clear_sw_counter = sfe_stats_clear_sw_counter,
    .learn_and_update_links_state = links_learn,
    .sdk_all_link_configure_ez_reload_phase = sfe_sdk_all_link_configure_ez_reload_phase,
    .sdk_all_link_configure_after_ez_reload = sfe_sdk_all_link_configure_after_ez_reload,
    .get_link_config = sfe_get_link_config,
    .get_oper_status = sfe_get_oper_status,
    .rx_los_port_attach = sfe_rx_los_port_attach,
    .sdk_all_link_configure = sfe_sdk_all_link_configure,
    .hal_mark_topo_update_dirty = default_nothing,
    .is_pending_dma_in_progress = sfe_is_pending_dma_in_progress,
    .disable_all_interrupts = default_nothing,
    .fgid_set_mode = sfe_fgid_set_mode,
    .fgid_svr_init = sfe_fgid_svr_init,
    .reload_board = links_reload_board,
    .asic_isolate_control = sfe_asic_isolate_control,
    .set_expected_topology = sfe_set_expected_topology,
    .is_optical_link = default_unit_link_int,
    .get_fapid = default_get_fapid,
    .ctrl_link_interrupts = links_ctrl_interrupts,
    .set_rx_link_oper_notif_pending = SET_RX_LINK_OPER_NOTIF_PENDING,
    .recheck_link_oper_state = sfe_recheck_link_oper_state,
    .check_and_update_link_status = sfe_check_and_update_link_status,
    .is_mclbt_table_update_pending = sfe_is_mclbt_table_update_pending,
    .sdk_update_mclbt_table = sfe_sdk_update_mclbt_table,
    .is_asic_ready_for_link_config = sfe_is_asic_ready_for_link_config,
    .reset_recover_asics = default_reset_recover_asics,
    .build_eids = card_build_eids,
    .fm_cleanup_eid_tsi = card_cleanup_eid,
    .asic_ctx_init = links_asic_ctx_init,
    .irqm_init_for_devices_on_card = sfe_irqm_init_for_devices_on_card,
    .irqm_deinit_for_devices_on_card = sfe_irqm_deinit_for_devices_on_card,
    .rsx_init_for_devices_on_card = card_rsx_init,
    .rasq_init_for_devices_on_card = card_rasq_init,
    .remove_asic_from_reset_pending_queue = sfe_remove_asic_from_reset_pending_queue,
    .clear_interrupts = links_clear_interrupts,
    .hal_clear_far_end_card_type = default_unit,
    .board_reload_debug_collect = sfe_board_reload_debug_collect,
    .program_static_fgids_for_irb = fgid_program_static_fgids_for_irb,
    .max_reset_threshold_reached = links_max_reset,
    .max_hardr_threshold_reached = links_max_hardr,
    .enable_interrupt_if_link_up = links_enable_if_up,
    .is_asic_instance_valid = card_is_asic_instance_valid,
    .rx_los_port_detach = sfe_rx_los_port_detach,
    .consume_rx_link_fsm_event = sfe_link_fsm_consume_rx_event,
    .consume_tx_link_fsm_event = sfe_link_fsm_consume_tx_event,
    .rxlos_process_fabric_rxlos_event = sfe_rxlos_process_fabric_rxlos_event,
    .asic_rtp_topo_change_event = sfe_asic_rtp_topo_change_event,
    .process_topo_change_event = sfe_process_topo_change_event,
    .update_link_oper_state = sfe_update_link_oper_state,
    .asic_too_many_link_err = sfe_asic_too_many_link_err,
    .asic_alto_handling = sfe_asic_alto_handling,
    .sdk_all_link_monitor = sfe_sdk_all_link_monitor,
    .fsdb_bundle_status_update_req = sfe_fsdb_bundle_status_update_req,
    .sigdet_changed_intr_hdlr = sfe_sigdet_changed_intr_hdlr,
    .hal_is_retimer_up = sfe_hal_is_retimer_up,
    .hal_retimer_link_enable = hal_retimer_link_enable,
    .hal_retimer_link_status_check_reset = sfe_hal_retimer_link_status_check_reset,
    .hal_is_system_wb_cluster = fabric_hal_is_system_wb_cluster,
    .update_fgid_on_ser_error = fgid_on_ser_error,
    .fsdb_link_status_update_req = link_status_update,
};
sfe_core_hooks_t sfe_core_hooks = sfe_core_hooks_default;

FABRIC_API void sfe_consume_rx_link_fsm_event(uint32_t unit, uint32_t link, uint32_t event, uint64_t arg) {
    sfe_core_hooks.consume_rx_link_fsm_event(unit, link, event, arg);
}
FABRIC_API void sfe_consume_tx_link_fsm_event(uint32_t unit, uint32_t link, uint32_t event, uint64_t arg) {
    sfe_core_hooks.consume_tx_link_fsm_event(unit, link, event, arg);
}

FABRIC_API void sfe_handle_asics_init_msg(uint32_t unit, uint32_t init_type) {
    sfe_core_hooks.handle_asics_init_msg(unit, init_type);
}
FABRIC_API long sfe_send_cxp_cdr_speed_info(uint8_t resend_all) {
    return sfe_core_hooks.send_cxp_cdr_speed_info(resend_all);
}
FABRIC_API long sfe_send_cxp_lane_mask_info(uint8_t resend_all) {
    return sfe_core_hooks.send_cxp_lane_mask_info(resend_all);
}
FABRIC_API void kolvane_log_event(int unit, int type, int value, int state, uint64_t thread) {
    sfe_core_hooks.log_event(unit, type, value, state, thread);
}

uint32_t sfe_bringup_request_count(void) {
    std::lock_guard<std::mutex> lock(g_requests_mutex);
    return static_cast<uint32_t>(g_requests.size());
}
int sfe_bringup_request_get(uint32_t i, sfe_bringup_request_t *out) {
    std::lock_guard<std::mutex> lock(g_requests_mutex);
    if (i >= g_requests.size() || out == nullptr) return -1;
    *out = g_requests[i];
    return 0;
}
void sfe_bringup_requests_clear(void) {
    std::lock_guard<std::mutex> lock(g_requests_mutex);
    g_requests.clear();
}

}  // extern "C"
