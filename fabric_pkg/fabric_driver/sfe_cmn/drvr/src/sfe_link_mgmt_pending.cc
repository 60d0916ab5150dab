// Stand-ins for the link management operations not built yet: each answers
// success, or the value its callers take as "nothing to do", and does nothing
// else. Each one goes away when its source lands.
#include "sfe_link_mgmt.h"

// Gives each link management call a fixed answer. No function here reads an argument, writes
// through a pointer or keeps state, so null pointers, out-of-range units and repeated calls get
// the same result and call order has no effect. The return value is all that reaches a caller, and
// its sense differs by function: 0 is success for an operation but "no" for a question, and 1 is
// "ready" or "valid". PENDING_ACTION gives its functions one signature, three 32-bit arguments and
// one 64-bit, with an empty body.
FABRIC_C_BEGIN

#define PENDING_ACTION(name) \
    FABRIC_API void name(uint32_t, uint32_t, uint32_t, uint64_t) {}

/* ---- all-link configuration ---- */

FABRIC_API void sfe_sdk_all_link_configure(uint32_t) {}
// Answers "no", unlike the module and retimer checks further down, so a caller that waits for
// readiness before it configures links holds off.
FABRIC_API int sfe_is_asic_ready_for_link_config(uint32_t) { return 0; }
FABRIC_API int32_t sfe_sdk_all_link_configure_ez_reload_phase(uint32_t) { return 0; }
FABRIC_API int32_t sfe_sdk_all_link_configure_after_ez_reload(uint32_t) { return 0; }
FABRIC_API void sfe_sdk_all_link_bringdown(uint32_t) {}
FABRIC_API uint64_t sfe_set_expected_topology(sfe_link_info_t *, uint32_t) { return 0; }
// Has to agree with is_sfe_mismatch_topo: 1 here and 0 there both say that the link is wired as
// expected. Changing one answer alone would make the two checks contradict each other.
FABRIC_API int sfe_validate_topo(const sfe_rx_link_t *, struct bcm_fabric_link_connectivity_s *) { return 1; }
FABRIC_API uint8_t is_sfe_mismatch_topo(const sfe_rx_link_t *, struct bcm_fabric_link_connectivity_s *) { return 0; }
// The 0 comes back with the connectivity record unwritten, so a caller must initialise that record
// itself before it reads a field.
FABRIC_API uint64_t sfe_read_link_topology(uint32_t, struct bcm_fabric_link_connectivity_s *, uint32_t) { return 0; }
FABRIC_API void sfe_syslog_link_in_error_state(sfe_rx_link_t *) {}

/* ---- staged link configuration ---- */

FABRIC_API uint64_t sfe_sdk_link_configure(uint32_t, uint32_t, uint32_t) { return 0; }
FABRIC_API uint64_t sfe_sdk_link_configure_on_warm_boot(uint32_t, uint32_t, uint32_t) { return 0; }

/* ---- isolation and link enable ---- */

FABRIC_API int sfe_link_isolate_control(uint32_t, uint32_t, uint32_t) { return 0; }
FABRIC_API long sfe_asic_isolate_control(uint32_t, uint32_t) { return 0; }
FABRIC_API void sfe_links_isolate_control_on_asic_isolate_control(uint32_t, sfe_device_ctx_t *) {}
// Answers 1, as the two retimer checks do, so code that holds a link back until these report ready
// goes on at once.
FABRIC_API uint8_t sfe_is_cxp_enabled(uint32_t, uint32_t) { return 1; }
FABRIC_API uint8_t sfe_is_link_retimer_ready(uint32_t, uint32_t) { return 1; }

/* ---- RX loss of signal ---- */

FABRIC_API uint64_t sfe_rx_los_config(void) { return 0; }
FABRIC_API void sfe_rx_los_port_attach(int, int) {}
// 0 is the success value: sfe_link_place_under_maintenance traces "succeeded" for it and "failed"
// for other results.
FABRIC_API int sfe_rx_los_port_control(uint32_t, uint32_t, uint32_t) { return 0; }
FABRIC_API void sfe_rx_los_port_stable_cb(int, int, int) {}
FABRIC_API void sfe_fabric_link_state_ideal(uint32_t, uint32_t) {}
FABRIC_API void sfe_fabric_link_state_no_signal(uint32_t, uint32_t) {}
FABRIC_API int sfe_rx_los_intr_hdlr(uint32_t, uint32_t) { return 0; }
FABRIC_API void sfe_dump_rx_los_device_db_state(uint32_t) {}
FABRIC_API void sfe_dump_rx_los_link_db_state(uint32_t, uint32_t) {}

/* ---- link health monitor ---- */

FABRIC_API void sfe_sdk_all_link_monitor(uint32_t) {}
FABRIC_API void sfe_sdk_link_reset(uint32_t, uint32_t) {}
FABRIC_API void sfe_check_and_enable_module(uint32_t, uint32_t, uint32_t) {}

/* ---- permanent shut ---- */

FABRIC_API uint8_t sfe_sdk_link_check_and_perm_shut(sfe_rx_link_t *, uint32_t, uint32_t) { return 0; }
FABRIC_API void sfe_sdk_link_perm_shut(uint32_t, uint32_t) {}
// Has the form of a pthread start routine because sfe_sdk_link_perm_shut hands it to
// pthread_create. The thread is detached, so the nullptr result is never collected.
FABRIC_API void *sfe_link_collect_debug_data_and_shut_down(void *) { return nullptr; }
FABRIC_API void sfe_exec_shell_cmd(const char *) {}

/* ---- reachability masks ---- */

FABRIC_API void sfe_sdk_get_all_reachability_mask(uint32_t, uint64_t[SFE_LINK_WORDS], uint32_t) {}
// Returns 0 with both outputs untouched: the mask words and the byte keep what the caller put
// there, so clear them before the call. The array bound in the parameter is not enforced, since it
// decays to a pointer.
FABRIC_API int sfe_sdk_get_reachability_mask(uint32_t, uint32_t, uint64_t[SFE_LINK_WORDS], uint8_t *, uint32_t) {
    return 0;
}

/* ---- multicast tables ---- */

FABRIC_API int sfe_is_mclbt_table_update_pending(const sfe_device_ctx_t *) { return 0; }
FABRIC_API void sfe_sdk_update_mclbt_table(uint32_t) {}

/* ---- retimer state ---- */

FABRIC_API uint8_t sfe_sdk_check_retimer_state(uint32_t, uint32_t, uint32_t) { return 1; }

/* ---- state machines ---- */

FABRIC_API void set_rx_fsm_set_state(sfe_rx_link_t *, uint32_t, uint32_t, const char *) {}
// The link_fsm_state of the record keeps its value. The quarantine correlation reads 0 in that
// field, for both directions, as one of the signs of a settled link.
FABRIC_API void set_tx_fsm_set_state(sfe_tx_link_t *, uint32_t, uint32_t, const char *) {}
// Arms nothing, so no timeout event follows from a start, and a stop without an earlier start is
// harmless.
FABRIC_API void sfe_rx_fsm_timer_start(sfe_rx_link_t *, uint32_t) {}
FABRIC_API void sfe_rx_fsm_timer_stop(sfe_rx_link_t *) {}
FABRIC_API void sfe_tx_fsm_timer_start(sfe_tx_link_t *, uint32_t) {}
FABRIC_API void sfe_tx_fsm_timer_stop(sfe_tx_link_t *) {}
// The name getters return a string literal, never null, so the result can go straight to a %s. It
// has static storage: callers must neither free nor change it.
FABRIC_API const char *get_sfe_rx_state_name(uint32_t) { return "---"; }
FABRIC_API const char *get_sfe_tx_state_name(uint32_t) { return "---"; }
FABRIC_API const char *get_sfe_rx_timer_name(uint32_t) { return "---"; }
FABRIC_API const char *get_sfe_tx_timer_name(uint32_t) { return "---"; }
FABRIC_API void sfe_link_recover_timer_handler(void) {}
FABRIC_API void sfe_link_transmit_enable_timer_handler(void) {}
// The macro supplies the whole definition with its body, so a use takes no semicolon. As the
// signatures are identical, the addresses of these actions fit one function-pointer type.
PENDING_ACTION(sfe_rx_link_ignore_evt)
PENDING_ACTION(sfe_rx_link_unexpected_evt)
PENDING_ACTION(sfe_tx_link_ignore_evt)
PENDING_ACTION(sfe_tx_link_unexpected_evt)

/* ---- RX recovery actions ---- */

PENDING_ACTION(sfe_rx_link_enabled)
PENDING_ACTION(sfe_rx_link_rx_noise_thresh_reached)
PENDING_ACTION(sfe_rx_link_quarantine_timeout)
PENDING_ACTION(sfe_rx_link_ideal_received)
PENDING_ACTION(sfe_rx_link_ideal_received_while_waiting_for_cdr_response)
PENDING_ACTION(sfe_rx_link_ideal_timeout)
PENDING_ACTION(sfe_rx_link_rem_recov_presumed_complete)
PENDING_ACTION(sfe_rx_link_local_recovery_initiate)
PENDING_ACTION(sfe_rx_link_admin_state_changed_while_waiting_for_remote_recovery)
PENDING_ACTION(sfe_rx_link_cxp_response_rcvd)
PENDING_ACTION(sfe_rx_link_cxp_response_timeout)
PENDING_ACTION(sfe_rx_link_cdr_response_rcvd)
PENDING_ACTION(sfe_rx_link_cdr_response_timeout)
PENDING_ACTION(sfe_rx_link_go_idle)
PENDING_ACTION(sfe_rx_link_perm_shut)
PENDING_ACTION(sfe_rx_link_recover_from_perm_shut)
PENDING_ACTION(sfe_rx_link_place_under_maintenance)
PENDING_ACTION(sfe_rx_link_recover_from_maintenance)
PENDING_ACTION(sfe_rx_link_move_link_admin_up)
PENDING_ACTION(sfe_rx_link_cxp_flow_control)
PENDING_ACTION(sfe_rx_link_cdr_flow_control)
FABRIC_API const char *get_reset_count(uint32_t) { return "---"; }

/* ---- TX recovery actions ---- */

PENDING_ACTION(sfe_tx_link_rx_mac_up)
PENDING_ACTION(sfe_tx_link_go_idle_forced)
PENDING_ACTION(sfe_tx_link_token_timeout)
PENDING_ACTION(sfe_tx_link_quarantine_timeout)
PENDING_ACTION(sfe_tx_link_repair_tx_path)
PENDING_ACTION(sfe_tx_link_local_recovery_initiate)
PENDING_ACTION(sfe_tx_link_local_recovery_continue)
PENDING_ACTION(sfe_tx_link_cdr_response_rcvd)
PENDING_ACTION(sfe_tx_link_cdr_response_timeout)
PENDING_ACTION(sfe_tx_link_cxp_response_rcvd)
PENDING_ACTION(sfe_tx_link_cxp_response_timeout)
PENDING_ACTION(sfe_tx_link_go_idle)
PENDING_ACTION(sfe_tx_link_perm_shut)
PENDING_ACTION(sfe_tx_link_place_under_maintenance)
PENDING_ACTION(sfe_tx_link_cxp_flow_control)
PENDING_ACTION(sfe_tx_link_cdr_flow_control)

/* ---- quarantine ---- */

FABRIC_API uint8_t sfe_check_other_quarantined_links(uint32_t, uint32_t) { return SFE_CORR_NONE; }
// The last argument is the correlation kind that sfe_check_other_quarantined_links returns. With
// SFE_CORR_NONE as that answer, no domain is found to release.
FABRIC_API void sfe_take_links_out_of_quarantine(uint32_t, uint32_t, uint8_t) {}
FABRIC_API void sfe_take_link_out_of_quarantine(uint32_t, uint32_t) {}
// The 8-bit argument selects the direction, nonzero for RX and 0 for TX, and the last one is the
// new state. Neither record's oper_state changes here.
FABRIC_API void sfe_link_error_recovery_notify_oper_state(uint32_t, uint32_t, uint8_t, uint32_t) {}
FABRIC_API void sfe_link_place_under_maintenance(uint32_t, uint32_t) {}

/* ---- link events and oper state ---- */

FABRIC_API void sfe_asic_rtp_topo_change_event(uint32_t) {}
FABRIC_API void sfe_asic_too_many_link_err(uint32_t) {}
FABRIC_API void sfe_asic_alto_handling(uint32_t) {}
FABRIC_API void sfe_check_link_mac_status(uint32_t, uint32_t) {}
FABRIC_API void sfe_rxlos_process_fabric_rxlos_event(uint32_t) {}
// 0 means no further change to process. Callers that repeat while the result is nonzero therefore
// stop after one call.
FABRIC_API int sfe_process_topo_change_event(uint32_t) { return 0; }
FABRIC_API void sfe_update_link_oper_state(uint32_t, int) {}
FABRIC_API void sfe_check_and_update_link_status(uint32_t, uint32_t) {}
FABRIC_API void sfe_recheck_link_oper_state(uint32_t) {}

FABRIC_C_END
