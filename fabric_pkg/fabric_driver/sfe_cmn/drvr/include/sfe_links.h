/*
 * Links in the driver core: the link-monitor queue and link events, link
 * state at ASIC start and link interrupt control, link-down reasons and
 * histories, oper-state notification marks and the per-unit event history,
 * board reload, alarms, reset thresholds and debug switches, the board-reload
 * debug collection, the plug-in callback record, FE power, isolation state
 * and the optics speed messages.
 *
 * Threads. Handlers, the link monitor and the link set-up run on the main
 * thread. Posters (sfe_post_lm_event_msg), kolvane_log_event, the flap
 * callbacks, sfe_ctrl_link_interrupts, the reload requests and thresholds
 * may run on any thread: the link-monitor queue is thread-safe, the event
 * history serialises on the unit's event_history_mutex and the plug-in's
 * port interrupt control on the unit's drv_mutex.
 *
 * Results: 0 success; driver status codes of kolvane_info.h (11 invalid,
 * 16 failure, 41 queue put failed); composite codes where said.
 */
#ifndef SFE_LINKS_H
#define SFE_LINKS_H

#include <stdint.h>

#include "kolvane_info.h"
#include "sfe_irqm_types.h"

FABRIC_C_BEGIN

struct sfe_host_msg_s;

/* ---- link-monitor queue and link events ---- */

typedef enum sfe_lm_event_type {
    SFE_LM_EVENT_RXLOS = 5,
    SFE_LM_EVENT_RX_FSM = 6,
    SFE_LM_EVENT_TX_FSM = 7
} sfe_lm_event_type;

typedef enum sfe_lm_intr_type {
    SFE_LM_INTR_TOPO_CHANGE = 2,
    SFE_LM_INTR_LINK_ERR = 3, /* too many link errors */
    SFE_LM_INTR_ALTO = 4
} sfe_lm_intr_type;

/* Heap-allocated and zero-filled by the poster, freed by the consumer. */
typedef struct sfe_lm_event_msg_s {
    uint32_t unit;
    uint32_t type; /* sfe_lm_event_type */
    uint32_t data; /* link in bits 0..15, state machine event in bits 16..31 */
} sfe_lm_event_msg_t;

#define SFE_LM_QUEUE_SIZE 10240

/* Creates the link-monitor queue on the main loop: 0, or the create or attach error. */
int sfe_create_link_mon_msg_queues(void);
/* 0 when queued; else the loss is raised as LINK_ERROR and 41 (29 when no message could be had). */
FABRIC_API long sfe_post_lm_event_msg(int unit, int type, int data);
/* An RX loss-of-signal change of unit: posts once until the consumer took the pending mark. */
FABRIC_API long sfe_post_rxlos_event(uint32_t unit);
FABRIC_API long sfe_post_rx_link_fsm_event(uint32_t unit, uint32_t link, uint32_t event);
FABRIC_API long sfe_post_tx_link_fsm_event(uint32_t unit, uint32_t link, uint32_t event);
int sfe_consume_lm_event_msgs(qlink_t *queue, void *ctx);
void sfe_handle_lm_event_msg(const sfe_lm_event_msg_t *msg);
void sfe_handle_lm_intr_event_msg(const struct sfe_host_msg_s *msg);
void sfe_link_mon_timer_handler(void);
FABRIC_API uint8_t sfe_is_any_rx_link_conf_pending(uint32_t unit);
FABRIC_API uint8_t sfe_is_any_tx_link_conf_pending(uint32_t unit);
FABRIC_API uint8_t sfe_is_any_link_conf_pending(uint32_t unit);

/* ---- link state at ASIC start, interrupt control ---- */

/* RX link-event masks {base, base + MAC good, base + RTP, fully up}; row 0 with RX LOS support. */
FABRIC_API extern const uint32_t sfe_rxlos_enum[2][4];

/* sfe_port_intr_ctrl_t: sfe_irqm_types.h; interrupt type 3 asks for every interrupt of the link. */
#define SFE_LINK_INTR_ALL 3u

/* Flap causes. */
#define SFE_FLAP_NONE 0
#define SFE_FLAP_MAC 1
#define SFE_FLAP_CORR 2
#define SFE_FLAP_SRDS 3
#define SFE_FLAP_ALTO 4
#define SFE_FLAP_OTHER 5
FABRIC_API const char *sfe_flap_cause_name(int cause);

FABRIC_API void sfe_learn_and_update_links_state(int unit);
FABRIC_API void sfe_get_link_config(uint32_t unit);
FABRIC_API long sfe_clear_interrupts(int unit);
FABRIC_API long sfe_ctrl_link_interrupts(int unit, int link, uint8_t enable, int intr_type);
FABRIC_API long sfe_enable_interrupt_if_link_up(uint32_t unit, uint32_t link);
FABRIC_API void sfe_disable_interrupt_if_link_down(uint32_t unit, uint32_t link);
FABRIC_API void sfe_update_rx_flap_count(uint32_t unit, uint32_t link, int cause);

/* ---- link-down reasons, notification, event history ---- */

/* Bits of the reason word R. */
#define SFE_DR_RX_DOWN 0x1u
#define SFE_DR_TX_DOWN 0x2u
#define SFE_DR_ISOLATED 0x4u
#define SFE_DR_NO_TOKEN 0x8u
#define SFE_DR_NO_BLOCK 0x10u
#define SFE_DR_NO_SIGNAL 0x20u
#define SFE_DR_NO_FEC 0x40u
#define SFE_DR_PLANE_DOWN 0x80u
#define SFE_DR_WRONG_FAR 0x100u
#define SFE_DR_NOT_CONF 0x200u
#define SFE_DR_ZERO 0x400u
#define SFE_DR_ERRORS 0x800u
#define SFE_DR_ADMIN 0x1000u
#define SFE_DR_UNUSED 0x2000u
#define SFE_DR_CXP_ADMIN 0x4000u

/* Event types of the per-unit event history. */
typedef enum sfe_event_type {
    SFE_HAL_FSM = 0,
    SFE_ASIC_RR = 1,
    SFE_ASIC_FSM = 2,
    SFE_ASIC_MAIN = 3,
    SFE_ASIC_RSX = 4,
    SFE_FSDB_TOPO = 5,
    SFE_FGID_STATE = 6,
    SFE_FGID_FSM = 7,
    SFE_PCIE_BASE = 8,
    SFE_EVENT_TYPE_MAX = 9
} sfe_event_type;
FABRIC_API extern const char *const sfe_event_type_name[SFE_EVENT_TYPE_MAX];
/* The name of value under type; "UNKNOWN" outside its table. */
const char *sfe_event_value_name(uint32_t type, uint32_t value);
#define SFE_EVENT_ALL_UNITS 36

FABRIC_API void sfe_add_history(sfe_link_history_t *history, int flags, int admin, int oper, int oper_to_fsdb,
                                int error, int reason_flags, int reason);
FABRIC_API void sfe_add_link_down_reason(char *text, int size, uint32_t flags, uint32_t reason);
FABRIC_API long sfe_get_timestamp(int64_t *out);
FABRIC_API void sfe_get_link_down_reason(uint32_t plane_down, uint32_t rx_event, uint32_t tx_event, uint8_t optical,
                                         uint32_t rx_fsm_state, uint32_t *out, uint32_t unit, uint32_t cxp_admin_down);
FABRIC_API int sfe_add_rxlink_history(int unit, int link, int flags);
FABRIC_API int sfe_update_rxlink_down_reason(int unit, int link);
FABRIC_API void sfe_clear_link_down_reason(uint32_t unit, uint32_t link);
FABRIC_API void SET_RX_LINK_OPER_NOTIF_PENDING(sfe_device_ctx_t *dev, uint32_t link);
FABRIC_API uint32_t sfe_get_oper_status(uint32_t unit, uint64_t far_known[SFE_LINK_WORDS], uint64_t up[SFE_LINK_WORDS]);
/* Forwards to the log_event hook, whose default is sfe_links_log_event. */
FABRIC_API void kolvane_log_event(int unit, int type, int value, int state, uint64_t thread);
void sfe_links_log_event(int unit, int type, int value, int state, uint64_t thread);
FABRIC_API void kolvane_dump_all_log_event(int unit);

/* ---- board reload, alarms, thresholds, switches ---- */

#define SFE_RELOAD_REASON_NONE 0u
#define SFE_RELOAD_REASON_RESET_THRESH 1u
#define SFE_RELOAD_REASON_DEVICES_NOT_UP 2u
#define SFE_RELOAD_REASON_BOARD_REV 3u
#define SFE_RELOAD_REASON_POWER 4u
#define SFE_RELOAD_REASON_RETIMER 5u
#define SFE_RELOAD_REASON_PLANE_MODE 6u
#define SFE_RELOAD_REASON_CLOCK 7u
#define SFE_RESET_COUNT_WINDOW_SEC 86400
#define SFE_PON_RESET_MAX 5u

FABRIC_API extern int sfe_perm_shut_thresh;
FABRIC_API uint32_t sfe_reload_board(uint32_t unit, uint32_t reason, const char *text);
FABRIC_API uint32_t sfe_report_alarm(uint32_t unit, uint32_t reason, const char *text);
FABRIC_API uint32_t sfe_max_reset_threshold_reached(uint32_t unit);
FABRIC_API uint32_t sfe_max_hardr_threshold_reached(uint32_t unit);
FABRIC_API long sfe_utils_asic_down_cleanup(uint32_t unit);
FABRIC_API uint32_t sfe_get_perm_shut_threshhold(void);
FABRIC_API uint32_t sfe_get_perm_shut_threshhold_non_optical_line(void);
FABRIC_API void sfe_set_board_reload(int on);
FABRIC_API void sfe_set_stats_collection_bypass(int on);
FABRIC_API void sfe_set_link_monitor_bypass(int on);
FABRIC_API void sfe_set_link_recovery_bypass(int on);
FABRIC_API void sfe_set_gn_lane_recovery_bypass(int on);
/* Seconds of the reset windows; tests move it. */
extern int64_t (*sfe_reset_window_now)(void);

/* ---- board-reload debug collection ---- */

#define SFE_BOARD_RELOAD_DEFAULT_FILE "/misc/scratch/kolvane_board_reload.log"
#define SFE_BOARD_RELOAD_WAIT_SEC 30
#define SFE_BOARD_RELOAD_NAME_MAX 400
#define SFE_BOARD_RELOAD_SHOW_LINE 408

/*
 * The seam the collection runs its command lines through. Each call gets
 * one line; out_file null: the line's output goes to the process's output,
 * else it is appended to out_file. The default runs only scripts of the
 * local machine under $FABRIC_ROOT/opt/fabric/reload (a stand-in per
 * command word); every other line is recorded and skipped. Result: the
 * command's exit status, or -1.
 */
typedef int (*sfe_cmd_runner_t)(const char *line, const char *out_file);
FABRIC_API extern sfe_cmd_runner_t sfe_cmd_runner;
int sfe_cmd_runner_default(const char *line, const char *out_file);
/* Collection wait in seconds (30; tests shorten it). */
extern int sfe_board_reload_wait_sec;

FABRIC_API void sfe_board_reload_debug_collect(void);
/* One collection thread's body: runs the commands of its record (a sfe_board_reload_cmd_list_t), then signals. */
void *sfe_board_reload_debug_thread(void *record);
/* The output file name of base at this time: "%s.%s.%s" (base, location, time). */
void sfe_board_reload_file_name(const char *base, char *out, size_t size);

/* ---- plug-in callback record, FE power, isolation, optics ---- */

#define SFE_FE_STOP_RELOAD_FILE "/misc/config/sfe_fm_stop_reload"
#define SFE_ERRK_ISOLATION ERRK_FAILURE

FABRIC_API long sfe_asic_ctx_init(int asic_class);
FABRIC_API long sfe_utils_set_fe_oper_state(int word0, uint32_t board_type, uint32_t bitmap, uint8_t up);
FABRIC_API long sfe_utils_report_fe_pwr_failure(int word0, uint32_t board_type, uint32_t bitmap, int power,
                                                const char *info);
FABRIC_API uint64_t sfe_get_asic_isolation_state(uint32_t asic_class, uint32_t unit, uint32_t *out);
FABRIC_API uint8_t sfe_is_asic_mode_in_sync(void);
/* Forward to their hooks, whose defaults are the sfe_links_ forms. */
FABRIC_API long sfe_send_cxp_cdr_speed_info(uint8_t resend_all);
FABRIC_API long sfe_send_cxp_lane_mask_info(uint8_t resend_all);
long sfe_links_send_cxp_cdr_speed_info(uint8_t resend_all);
long sfe_links_send_cxp_lane_mask_info(uint8_t resend_all);
FABRIC_API uint8_t is_sfe_fabric_optic_link_cxp_speed_sent_to_cxp_driver(uint32_t unit, uint32_t link);
FABRIC_API uint8_t is_sfe_fabric_optic_link_cdr_speed_sent_to_cdr_driver(uint32_t unit, uint32_t link);
/* The packed speed word of one link end (all bits 1 where nothing is pending). */
uint32_t sfe_pack_speed_word(const sfe_card_ctx_t *card, const sfe_link_info_t *end, uint32_t cxp_id,
                             uint32_t cxp_link_id, int tx);

/* The optics message state (defined with the fabric database client's topology updates). */
FABRIC_API extern void *p_cxp_action_cmd;
FABRIC_API extern uint32_t max_cxp_count;
FABRIC_API extern void *p_cdr_action_cmd;
FABRIC_API extern uint32_t max_cdr_count;

FABRIC_C_END

#endif
