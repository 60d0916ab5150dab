/*
 * Link management: staged bring-up and bring-down of the fabric links of the
 * driver's ASICs, link and ASIC isolation, RX loss of signal, the link
 * health monitor, permanent shut, reachability masks, the multicast and
 * link-topology tables, retimer recovery, the per-link RX and TX
 * error-recovery state machines with quarantine, and link oper state.
 *
 * Threads. Everything runs on the main thread, except: the RX-LOS
 * application's thread runs sfe_rx_los_port_stable_cb (it writes only the
 * link's link_event_from_rxlos_thread and posts at most one type-5 message
 * per unit); the unit's reset-recovery thread runs the signal-detect handler
 * and ASIC isolation (under the unit's first device mutex); up to 5 detached
 * permanent-shut threads each take one link down. Other threads reach the
 * state machines only by posting (sfe_post_rx/tx_link_fsm_event, sfe_links.h).
 * No lock protects the link records.
 *
 * Results: 0 success; 16 failure; 11 invalid; 64-bit driver error codes
 * (errk.h) where said; callers of the link configuration treat every
 * non-zero result alike.
 *
 * Ownership: the link records live in the driver record (kolvane_info.h);
 * the tables below are process-wide and written only on the main thread.
 *
 * Already declared elsewhere, and not repeated here: sfe_post_rx/tx_link_fsm_event,
 * sfe_is_any_[rx_|tx_]link_conf_pending, sfe_rxlos_enum, sfe_perm_shut_thresh,
 * sfe_get_perm_shut_threshhold[_non_optical_line], SET_RX_LINK_OPER_NOTIF_PENDING,
 * sfe_ctrl_link_interrupts (sfe_links.h); sfe_link_enable_control, sfe_rx_los_port_detach,
 * sfe_sdk_retimer_oper_state_set, sfe_consume_rx/tx_link_fsm_event,
 * sfe_clear_link_err_monitor_counters, sfe_sigdet_changed_intr_hdlr (sfe_hooks.h);
 * sfe_is_optical_link, sfe_is_link_in_maintenance, sfe_is_link_perm_shut (sfe_cards.h);
 * SFE_LINK_STG_UNU..S3, sfe_is_link_valid, sfe_get_far_end_instance (sfe_fsdb.h);
 * SFE_LINK_TYPE_TX/RX, SFE_LINK_STG_UNK and the link states SFE_LINK_ADMIN_*,
 * SFE_LINK_OPER_*, SFE_LINK_ERROR_* (kolvane_info.h).
 */
#ifndef SFE_LINK_MGMT_H
#define SFE_LINK_MGMT_H

#include <stdint.h>

#include "kolvane_info.h"

FABRIC_C_BEGIN

struct bcm_fabric_link_connectivity_s;

/* Bits of link_event (main thread). sfe_fsdb.h's SFE_LINK_EVENT_FAR_END_SEEN and
 * SFE_LINK_EVENT_OPTICS are TOPO_VALID and CXP_PRESENT. */
#define SFE_LINK_EVT_EXPECTED_UP 0x1u
#define SFE_LINK_EVT_POWER_UP 0x2u
#define SFE_LINK_EVT_RXLOS_IDEAL 0x4u
#define SFE_LINK_EVT_UNISOLATED 0x8u /* TX */
#define SFE_LINK_EVT_MAC_RX_GOOD 0x10u
#define SFE_LINK_EVT_TOKEN_GOOD 0x20u
#define SFE_LINK_EVT_RTP_UP 0x40u
#define SFE_LINK_EVT_TOPO_VALID 0x80u
#define SFE_LINK_EVT_RXLOS_NO_SIGNAL 0x100u
#define SFE_LINK_EVT_RXLOS_REPORTED 0x200u
#define SFE_LINK_EVT_CXP_PRESENT 0x400u /* TX */
#define SFE_LINK_EVT_ADMIN_DOWN 0x800u
#define SFE_LINK_EVT_RXLOS_REARMED 0x1000u
/* What the RX-LOS thread writes into link_event_from_rxlos_thread. */
#define SFE_LINK_EVT_FROM_RXLOS_IDEAL 0x204u
#define SFE_LINK_EVT_FROM_RXLOS_NO_SIGNAL 0x300u

/* Name tables of the link records' fields, read by the debug commands. */
FABRIC_API extern const char *const sfe_link_admin_state[3]; /* "UP", "DN", "MT" */
FABRIC_API extern const char *const sfe_link_oper_state[3];  /* "UNKNOWN", "UP", "DOWN" */
FABRIC_API extern const char *const sfe_link_error_state[2];
FABRIC_API extern const char *const sfe_link_type[3];  /* by link type 1 TX, 2 RX */
FABRIC_API extern const char *const sfe_link_stage[6]; /* UNU, FIA, S1, S2, S3, UNK */
FABRIC_API extern const char *const bcm_node_stage[8]; /* "Unkn", "FE13", "FE2", "FAP", "FE1", "FE3", "FIP", "FOP" */

/* ---- all-link configuration ---- */

/* Two-phase walk of the unit's conf-pending, reconf-pending and reload-down sets. */
FABRIC_API void sfe_sdk_all_link_configure(uint32_t unit);
/* 1 when the unit is valid, Up and (fgids enabled) downloaded. */
FABRIC_API int sfe_is_asic_ready_for_link_config(uint32_t unit);
/* Warm-boot passes; both 0 (the hooks' result type), nothing off real hardware. */
FABRIC_API int32_t sfe_sdk_all_link_configure_ez_reload_phase(uint32_t unit);
FABRIC_API int32_t sfe_sdk_all_link_configure_after_ez_reload(uint32_t unit);
FABRIC_API void sfe_sdk_all_link_bringdown(uint32_t unit);
/* Sets far_end's node stage (and system id) from its link stage: 0, or 11 for a stage above 4. */
FABRIC_API uint64_t sfe_set_expected_topology(sfe_link_info_t *far_end, uint32_t plane_mode);
/* 1 when c matches rx's expected far end; may set bit 0x80 of c's link id. */
FABRIC_API int sfe_validate_topo(const sfe_rx_link_t *rx, struct bcm_fabric_link_connectivity_s *c);
FABRIC_API uint8_t is_sfe_mismatch_topo(const sfe_rx_link_t *rx, struct bcm_fabric_link_connectivity_s *c);
/* 0, or ERRK_FAILURE with the count records zeroed. */
FABRIC_API uint64_t sfe_read_link_topology(uint32_t unit, struct bcm_fabric_link_connectivity_s *array, uint32_t count);
/* Raises LINK_ERROR on every 5002nd call for the link. */
FABRIC_API void sfe_syslog_link_in_error_state(sfe_rx_link_t *rx);

/* ---- staged link configuration ---- */

/* Bring-up step in the TX record's link_bringup_stage. */
typedef enum sfe_link_stg {
    SFE_LINK_STG_NONE = 0, /* down, or the bring-up was abandoned */
    SFE_LINK_STG_FE_SIDE_ST = 1,
    SFE_LINK_STG_FE_SIDE_END = 2,
    SFE_LINK_STG_RT_LINE_SIDE_ST = 3,
    SFE_LINK_STG_RT_LINE_SIDE_END = 4,
    SFE_LINK_STG_RT_SYS_SIDE_ST = 5,
    SFE_LINK_STG_RT_SYS_SIDE_END = 6,
    SFE_LINK_STG_RT_CHK_SIG_LCK_ST = 7,
    SFE_LINK_STG_RT_CHK_SIG_LCK_END = 8,
    SFE_LINK_STG_RT_TX_RESET_ST = 9,
    SFE_LINK_STG_RT_TX_RESET_END = 10
} sfe_link_stg;

/* The hardware must settle (or optics/retimer absent): call again on the next run. */
#define SFE_LINK_CFG_RETRY ERRK_CODE(0x1010118a0000080aull)
/* The dynamic port configuration failed. */
#define SFE_LINK_CFG_PORT_FAIL ERRK_FAILURE

/* enable 0 down, 1 up: 0, SFE_LINK_CFG_RETRY, SFE_LINK_CFG_PORT_FAIL or the failed step's status. */
FABRIC_API uint64_t sfe_sdk_link_configure(uint32_t unit, uint32_t link, uint32_t enable);
FABRIC_API uint64_t sfe_sdk_link_configure_on_warm_boot(uint32_t unit, uint32_t link, uint32_t enable);

/* ---- isolation and link enable ---- */

/* sfe_link_enable_control (platform callback slot 10): sfe_hooks.h. */
/* 0, or 16. */
FABRIC_API int sfe_link_isolate_control(uint32_t unit, uint32_t link, uint32_t isolate);
/* Fabric control 68 under the unit's first device mutex: 0, or an error code. */
FABRIC_API long sfe_asic_isolate_control(uint32_t unit, uint32_t isolate);
FABRIC_API void sfe_links_isolate_control_on_asic_isolate_control(uint32_t unit, sfe_device_ctx_t *dev);
FABRIC_API uint8_t sfe_is_cxp_enabled(uint32_t unit, uint32_t link);
/* 0 only when the link's retimer reports a fault. */
FABRIC_API uint8_t sfe_is_link_retimer_ready(uint32_t unit, uint32_t link);

/* ---- RX loss of signal ---- */

/* Steady states the RX-LOS application reports. */
#define SFE_RXLOS_STATE_IDEAL 0
#define SFE_RXLOS_STATE_NO_SIGNAL 1
#define SFE_RXLOS_STATE_NO_SIGNAL_2 2

/* sfe_rx_los_port_detach (platform callback slot 14) and sfe_sigdet_changed_intr_hdlr: sfe_hooks.h. */
/* Once at start-up: 0, or 16 (the hook's result type). */
FABRIC_API uint64_t sfe_rx_los_config(void);
/* Attach, register the callback, enable every port (the hook's shape: no result). */
FABRIC_API void sfe_rx_los_port_attach(int unit, int warm);
/* 0, or 16. */
FABRIC_API int sfe_rx_los_port_control(uint32_t unit, uint32_t link, uint32_t enable);
/* Runs on the RX-LOS application's thread. */
FABRIC_API void sfe_rx_los_port_stable_cb(int unit, int port, int state);
FABRIC_API void sfe_fabric_link_state_ideal(uint32_t unit, uint32_t link);
FABRIC_API void sfe_fabric_link_state_no_signal(uint32_t unit, uint32_t link);
/* The guard status, or the RX-LOS application's result. */
FABRIC_API int sfe_rx_los_intr_hdlr(uint32_t unit, uint32_t link);
FABRIC_API void sfe_dump_rx_los_device_db_state(uint32_t unit);
FABRIC_API void sfe_dump_rx_los_link_db_state(uint32_t unit, uint32_t link);

/* ---- link health monitor ---- */

/* The 10 s check of every link of the unit. */
FABRIC_API void sfe_sdk_all_link_monitor(uint32_t unit);
/* Clear counters, configure down then up; results ignored. */
FABRIC_API void sfe_sdk_link_reset(uint32_t unit, uint32_t link);
FABRIC_API void sfe_check_and_enable_module(uint32_t unit, uint32_t asic_class, uint32_t link);

/* ---- permanent shut ---- */

#define SFE_PERM_SHUT_WINDOW_SEC 86400
#define SFE_PERM_SHUT_MAX_THREADS 5
#define SFE_PERM_SHUT_OUT_FILE "/tmp/cmd.out"

/* sfe_perm_shut_thresh and its getters: sfe_links.h. */
/* 1 when it has asked for the link's permanent shut (the caller then makes no reset). */
FABRIC_API uint8_t sfe_sdk_link_check_and_perm_shut(sfe_rx_link_t *rx, uint32_t unit, uint32_t link);
FABRIC_API void sfe_sdk_link_perm_shut(uint32_t unit, uint32_t link);
/* Thread body; arg is the RX link record. */
FABRIC_API void *sfe_link_collect_debug_data_and_shut_down(void *arg);
FABRIC_API void sfe_exec_shell_cmd(const char *cmd);

/* ---- reachability masks ---- */

/* ignored: a word the callers pass and nobody reads. */
FABRIC_API void sfe_sdk_get_all_reachability_mask(uint32_t unit, uint64_t mask[SFE_LINK_WORDS], uint32_t ignored);
/* 0, or 16 with bitmap untouched; *recheck set to 1 when a reported link is not RX UP. */
FABRIC_API int sfe_sdk_get_reachability_mask(uint32_t unit, uint32_t modid, uint64_t bitmap[SFE_LINK_WORDS],
                                             uint8_t *recheck, uint32_t ignored);

/* ---- multicast tables ---- */

/* 1 when any mclbt_update_pending word is non-zero. */
FABRIC_API int sfe_is_mclbt_table_update_pending(const sfe_device_ctx_t *dev);
FABRIC_API void sfe_sdk_update_mclbt_table(uint32_t unit);

/* ---- retimer state ---- */

#define SFE_RETIMER_DOWN_BEFORE_RECOVER 5
#define SFE_RETIMER_MAX_RECOVERIES 3

/* sfe_sdk_retimer_oper_state_set (platform callback slot 31): sfe_hooks.h. */
/* The retimer's state byte: non-zero up, 0 down or the query failed. */
FABRIC_API uint8_t sfe_sdk_check_retimer_state(uint32_t unit, uint32_t link, uint32_t retimer);

/* ---- state machines ---- */

typedef enum sfe_rx_link_fsm_state {
    SFE_RX_ST_IDLE = 0,
    SFE_RX_ST_WAIT_IDEAL = 1,
    SFE_RX_ST_QUARANTINED = 2,
    SFE_RX_ST_WAIT_REMOTE = 3,
    SFE_RX_ST_WAIT_CXP = 4,
    SFE_RX_ST_WAIT_CDR = 5,
    SFE_RX_ST_PERM_SHUT = 6,
    SFE_RX_ST_WAIT_CXP_RESUME = 7,
    SFE_RX_ST_WAIT_CDR_RESUME = 8,
    SFE_RX_ST_MAINT = 9,
    SFE_RX_ST_WAIT_ADMIN_UP = 10,
    SFE_RX_ST_COUNT = 11
} sfe_rx_link_fsm_state;

typedef enum sfe_tx_link_fsm_state {
    SFE_TX_ST_IDLE = 0,
    SFE_TX_ST_WAIT_TOKEN = 1,
    SFE_TX_ST_QUARANTINED = 2,
    SFE_TX_ST_WAIT_CDR = 3,
    SFE_TX_ST_WAIT_CXP = 4,
    SFE_TX_ST_PERM_SHUT = 5,
    SFE_TX_ST_WAIT_CXP_RESUME = 6,
    SFE_TX_ST_WAIT_CDR_RESUME = 7,
    SFE_TX_ST_MAINT = 8,
    SFE_TX_ST_TOGGLE = 9,
    SFE_TX_ST_COUNT = 10
} sfe_tx_link_fsm_state;

/* Events 4 and 5 are swapped between the machines. */
typedef enum sfe_rx_link_fsm_event {
    SFE_RX_EV_LINK_ENABLE = 0,
    SFE_RX_EV_IDEAL = 1,
    SFE_RX_EV_TIMER = 2,
    SFE_RX_EV_NOISE = 3,
    SFE_RX_EV_CXP_RSP = 4,
    SFE_RX_EV_CDR_RSP = 5,
    SFE_RX_EV_PERM_SHUT = 6,
    SFE_RX_EV_ADMIN = 7,
    SFE_RX_EV_CXP_FLOW_CTRL = 8,
    SFE_RX_EV_CXP_FLOW_RESUME = 9,
    SFE_RX_EV_CDR_FLOW_CTRL = 10,
    SFE_RX_EV_CDR_FLOW_RESUME = 11,
    SFE_RX_EV_MAINT = 12,
    SFE_RX_EV_COUNT = 13
} sfe_rx_link_fsm_event;

typedef enum sfe_tx_link_fsm_event {
    SFE_TX_EV_MAC_UP = 0,
    SFE_TX_EV_TOKEN_GOOD = 1,
    SFE_TX_EV_TIMER = 2,
    SFE_TX_EV_FIX_TX_PATH = 3,
    SFE_TX_EV_CDR_RSP = 4,
    SFE_TX_EV_CXP_RSP = 5,
    SFE_TX_EV_PERM_SHUT = 6,
    SFE_TX_EV_ADMIN = 7,
    SFE_TX_EV_CXP_FLOW_CTRL = 8,
    SFE_TX_EV_CXP_FLOW_RESUME = 9,
    SFE_TX_EV_CDR_FLOW_CTRL = 10,
    SFE_TX_EV_CDR_FLOW_RESUME = 11,
    SFE_TX_EV_MAINT = 12,
    SFE_TX_EV_COUNT = 13
} sfe_tx_link_fsm_event;

/* Timer ids; counts in 10 s recover ticks (the timeout tables). */
typedef enum sfe_rx_link_fsm_timer {
    SFE_RX_TMR_NONE = 0,
    SFE_RX_TMR_IDEAL = 1,
    SFE_RX_TMR_REMOTE = 2,
    SFE_RX_TMR_CXP = 3,
    SFE_RX_TMR_CDR = 4,
    SFE_RX_TMR_QUARANTINE = 5,
    SFE_RX_TMR_COUNT = 6
} sfe_rx_link_fsm_timer;

typedef enum sfe_tx_link_fsm_timer {
    SFE_TX_TMR_NONE = 0,
    SFE_TX_TMR_TOKEN = 1,
    SFE_TX_TMR_REMOTE = 2,
    SFE_TX_TMR_CXP = 3,
    SFE_TX_TMR_CDR = 4,
    SFE_TX_TMR_QUARANTINE = 5,
    SFE_TX_TMR_TOGGLE = 6,
    SFE_TX_TMR_COUNT = 7
} sfe_tx_link_fsm_timer;

/* A table cell: sets the next state itself. data: an address or 0, read only by the response actions. */
typedef void (*sfe_link_fsm_action_t)(uint32_t unit, uint32_t link, uint32_t event, uint64_t data);

/* A cell of a machine's graph: its action and the state the action leaves by default. */
typedef struct sfe_link_fsm_cell_s {
    sfe_link_fsm_action_t action;
    uint32_t next;
} sfe_link_fsm_cell_t;

/* The machines' graphs [state][event], and the dispatch tables: their actions. */
FABRIC_API extern const sfe_link_fsm_cell_t sfe_rx_link_graph[SFE_RX_ST_COUNT][SFE_RX_EV_COUNT];
FABRIC_API extern const sfe_link_fsm_cell_t sfe_tx_link_graph[SFE_TX_ST_COUNT][SFE_TX_EV_COUNT];
FABRIC_API extern const sfe_link_fsm_action_t sfe_rx_link_fsm[SFE_RX_ST_COUNT][SFE_RX_EV_COUNT];
FABRIC_API extern const sfe_link_fsm_action_t sfe_tx_link_fsm[SFE_TX_ST_COUNT][SFE_TX_EV_COUNT];

/* Name tables: one entry past the values ("unknown ..."). */
FABRIC_API extern const char *const sfe_rx_state_name[SFE_RX_ST_COUNT + 1];
FABRIC_API extern const char *const sfe_tx_state_name[SFE_TX_ST_COUNT + 1];
FABRIC_API extern const char *const sfe_rx_event_name[SFE_RX_EV_COUNT + 1];
FABRIC_API extern const char *const sfe_tx_event_name[SFE_TX_EV_COUNT + 1];
FABRIC_API extern const char *const sfe_rx_timer_name[SFE_RX_TMR_COUNT + 1];
FABRIC_API extern const char *const sfe_tx_timer_name[SFE_TX_TMR_COUNT + 1];

/* Writable count tables: {0,0,18,6,6,2,0}, {0,30,3,6,6,2,2,0}; entry 1 moves with quarantine releases. */
FABRIC_API extern uint32_t sfe_rx_timeout_value[SFE_RX_TMR_COUNT + 1];
FABRIC_API extern uint32_t sfe_tx_timeout_value[SFE_TX_TMR_COUNT + 1];
/* Failure-domain recovery times by correlation kind: {0,120,50,20,20,20}. */
FABRIC_API extern uint32_t sfe_fru_recovery_time[6];

/* sfe_post_rx/tx_link_fsm_event: sfe_links.h; sfe_consume_rx/tx_link_fsm_event (slots 37, 38): sfe_hooks.h. */
/* The only writers of link_fsm_state; caller is the acting function's name. */
FABRIC_API void set_rx_fsm_set_state(sfe_rx_link_t *rx, uint32_t state, uint32_t event, const char *caller);
FABRIC_API void set_tx_fsm_set_state(sfe_tx_link_t *tx, uint32_t state, uint32_t event, const char *caller);
FABRIC_API void sfe_rx_fsm_timer_start(sfe_rx_link_t *rx, uint32_t timer);
FABRIC_API void sfe_rx_fsm_timer_stop(sfe_rx_link_t *rx);
FABRIC_API void sfe_tx_fsm_timer_start(sfe_tx_link_t *tx, uint32_t timer);
FABRIC_API void sfe_tx_fsm_timer_stop(sfe_tx_link_t *tx);
/* "---" beyond the table. */
FABRIC_API const char *get_sfe_rx_state_name(uint32_t i);
FABRIC_API const char *get_sfe_tx_state_name(uint32_t i);
FABRIC_API const char *get_sfe_rx_timer_name(uint32_t i);
FABRIC_API const char *get_sfe_tx_timer_name(uint32_t i);
/* The 10 s recover tick and the 1 s transmit-enable tick; each re-arms its timer. */
FABRIC_API void sfe_link_recover_timer_handler(void);
FABRIC_API void sfe_link_transmit_enable_timer_handler(void);
/* What sfe_consume_rx/tx_link_fsm_event run: the defaults of their hooks. Events outside the
 * tables (unit, link, event or state) are traced and dropped. */
void sfe_link_fsm_consume_rx_event(uint32_t unit, uint32_t link, uint32_t event, uint64_t data);
void sfe_link_fsm_consume_tx_event(uint32_t unit, uint32_t link, uint32_t event, uint64_t data);
/* The ignored and unexpected cells. */
FABRIC_API void sfe_rx_link_ignore_evt(uint32_t unit, uint32_t link, uint32_t event, uint64_t data);
FABRIC_API void sfe_rx_link_unexpected_evt(uint32_t unit, uint32_t link, uint32_t event, uint64_t data);
FABRIC_API void sfe_tx_link_ignore_evt(uint32_t unit, uint32_t link, uint32_t event, uint64_t data);
FABRIC_API void sfe_tx_link_unexpected_evt(uint32_t unit, uint32_t link, uint32_t event, uint64_t data);

/* ---- RX recovery actions ---- */

#define SFE_LINK_FSM_ACTION(name) FABRIC_API void name(uint32_t unit, uint32_t link, uint32_t event, uint64_t data)

SFE_LINK_FSM_ACTION(sfe_rx_link_enabled);
SFE_LINK_FSM_ACTION(sfe_rx_link_rx_noise_thresh_reached);
SFE_LINK_FSM_ACTION(sfe_rx_link_quarantine_timeout);
SFE_LINK_FSM_ACTION(sfe_rx_link_ideal_received);
SFE_LINK_FSM_ACTION(sfe_rx_link_ideal_received_while_waiting_for_cdr_response);
SFE_LINK_FSM_ACTION(sfe_rx_link_ideal_timeout);
SFE_LINK_FSM_ACTION(sfe_rx_link_rem_recov_presumed_complete);
SFE_LINK_FSM_ACTION(sfe_rx_link_local_recovery_initiate);
SFE_LINK_FSM_ACTION(sfe_rx_link_admin_state_changed_while_waiting_for_remote_recovery);
SFE_LINK_FSM_ACTION(sfe_rx_link_cxp_response_rcvd);
SFE_LINK_FSM_ACTION(sfe_rx_link_cxp_response_timeout);
SFE_LINK_FSM_ACTION(sfe_rx_link_cdr_response_rcvd);
SFE_LINK_FSM_ACTION(sfe_rx_link_cdr_response_timeout);
SFE_LINK_FSM_ACTION(sfe_rx_link_go_idle);
SFE_LINK_FSM_ACTION(sfe_rx_link_perm_shut);
SFE_LINK_FSM_ACTION(sfe_rx_link_recover_from_perm_shut);
SFE_LINK_FSM_ACTION(sfe_rx_link_place_under_maintenance);
SFE_LINK_FSM_ACTION(sfe_rx_link_recover_from_maintenance);
SFE_LINK_FSM_ACTION(sfe_rx_link_move_link_admin_up);
SFE_LINK_FSM_ACTION(sfe_rx_link_cxp_flow_control);
SFE_LINK_FSM_ACTION(sfe_rx_link_cdr_flow_control);
/* "first" .. "seventh", "umpteenth" for n of 8 and above. */
FABRIC_API const char *get_reset_count(uint32_t n);

/* ---- TX recovery actions ---- */

SFE_LINK_FSM_ACTION(sfe_tx_link_rx_mac_up);
SFE_LINK_FSM_ACTION(sfe_tx_link_go_idle_forced);
SFE_LINK_FSM_ACTION(sfe_tx_link_token_timeout);
SFE_LINK_FSM_ACTION(sfe_tx_link_quarantine_timeout);
SFE_LINK_FSM_ACTION(sfe_tx_link_repair_tx_path);
SFE_LINK_FSM_ACTION(sfe_tx_link_local_recovery_initiate);
SFE_LINK_FSM_ACTION(sfe_tx_link_local_recovery_continue);
SFE_LINK_FSM_ACTION(sfe_tx_link_cdr_response_rcvd);
SFE_LINK_FSM_ACTION(sfe_tx_link_cdr_response_timeout);
SFE_LINK_FSM_ACTION(sfe_tx_link_cxp_response_rcvd);
SFE_LINK_FSM_ACTION(sfe_tx_link_cxp_response_timeout);
SFE_LINK_FSM_ACTION(sfe_tx_link_go_idle);
SFE_LINK_FSM_ACTION(sfe_tx_link_perm_shut);
SFE_LINK_FSM_ACTION(sfe_tx_link_place_under_maintenance);
SFE_LINK_FSM_ACTION(sfe_tx_link_cxp_flow_control);
SFE_LINK_FSM_ACTION(sfe_tx_link_cdr_flow_control);

/* ---- quarantine ---- */

/* Correlation kinds: index of sfe_correlation_string and sfe_fru_recovery_time. */
#define SFE_CORR_NONE 0u
#define SFE_CORR_RACK 1u
#define SFE_CORR_SLOT 2u
#define SFE_CORR_ASIC 3u
#define SFE_CORR_CXP 4u
#define SFE_CORR_CDR 5u
#define SFE_CORR_COUNT 6u
FABRIC_API extern const char *const sfe_correlation_string[SFE_CORR_COUNT]; /* "no" .. "cdr" */

/* The correlation kind 0..5 of a quarantined link. */
FABRIC_API uint8_t sfe_check_other_quarantined_links(uint32_t unit, uint32_t link);
FABRIC_API void sfe_take_links_out_of_quarantine(uint32_t unit, uint32_t link, uint8_t kind);
FABRIC_API void sfe_take_link_out_of_quarantine(uint32_t unit, uint32_t link);
/* Sets, marks and at once reports one side's oper state. */
FABRIC_API void sfe_link_error_recovery_notify_oper_state(uint32_t unit, uint32_t link, uint8_t is_rx, uint32_t oper);
FABRIC_API void sfe_link_place_under_maintenance(uint32_t unit, uint32_t link);

/* ---- link events and oper state ---- */

/* sfe_clear_link_err_monitor_counters (platform callback slot 42): sfe_hooks.h. */
FABRIC_API void sfe_asic_rtp_topo_change_event(uint32_t unit);
FABRIC_API void sfe_asic_too_many_link_err(uint32_t unit);
FABRIC_API void sfe_asic_alto_handling(uint32_t unit);
FABRIC_API void sfe_check_link_mac_status(uint32_t unit, uint32_t link);
/* Merges the RX-LOS thread's bits (the hook's shape: no result). */
FABRIC_API void sfe_rxlos_process_fabric_rxlos_event(uint32_t unit);
/* 1 when some link failed the topology check, else 0. */
FABRIC_API int sfe_process_topo_change_event(uint32_t unit);
/* quiet 1: no notification marks. */
FABRIC_API void sfe_update_link_oper_state(uint32_t unit, int quiet);
FABRIC_API void sfe_check_and_update_link_status(uint32_t unit, uint32_t link);
FABRIC_API void sfe_recheck_link_oper_state(uint32_t unit);

FABRIC_C_END

#endif
