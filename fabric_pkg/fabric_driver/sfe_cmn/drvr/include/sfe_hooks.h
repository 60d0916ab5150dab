/*
 * Calls of the driver core into parts of the driver that are built
 * elsewhere, and the platform HAL's answers that tests vary. Each entry of a
 * part not built yet has a default here that succeeds and does nothing
 * else, or re-arms the timer its owner re-arms; the default of a platform
 * HAL answer asks the platform HAL. The part that implements a call puts its
 * function into the table, and tests put their own.
 *
 * Also the driver functions of the platform callback table that are not
 * built yet: each is a named placeholder that succeeds and does nothing.
 */
#ifndef SFE_HOOKS_H
#define SFE_HOOKS_H

#include <stdint.h>

#include "kolvane_info.h"
#include "sfe_asic.h"
#include "sfe_irqm.h"

FABRIC_C_BEGIN

struct sfe_host_msg_s;

typedef struct sfe_core_hooks_s {
    /* record initialisation */
    uint64_t (*reset_deferral_init)(void);           /* sfe_reset_deferral_init */
    int (*sal_cm_init)(void);                        /* fabric_sal_cm_init */
    int (*hal_is_multicast_enabled)(void);           /* the platform HAL's sfe_hal_is_multicast_enabled */
    uint64_t (*fgid_mem_init)(void);                 /* sfe_fgid_mem_init */
    uint64_t (*rx_los_config)(void);                 /* sfe_rx_los_config */
    int (*hal_is_sdk_loglevels_stored_in_sdk)(void); /* the platform HAL's */
    uint32_t (*hal_get_platform_type)(void);         /* the platform HAL's sfe_hal_get_platform_type */

    /* second start-up phase: service connections */
    long (*cm_init)(loopa_t *loop);             /* sfe_cm_init */
    long (*fsdb_client_init)(loopa_t *loop);    /* sfe_fsdb_client_init */
    int32_t (*debug_agent_init)(loopa_t *loop); /* sfedebug_init */
    int32_t (*mgbl_init)(loopa_t *loop);        /* sfe_mgbl_init */
    long (*fm_init)(loopa_t *loop);             /* sfe_fm_init */
    long (*senq_server_init)(loopa_t *loop);    /* kolvane_init_senq_server */
    /* a request of the unit's reset-recovery queue: sfe_handle_asics_init_msg */
    void (*handle_asics_init_msg)(uint32_t unit, uint32_t init_type);

    /* the tick's timer work */
    long (*asic_discover_timer_handler)(void); /* sfe_asic_discover_timer_handler */
    void (*link_mon_timer_handler)(void);      /* re-arms link_mon_timer for 10 s */
    long (*send_cxp_cdr_speed_info)(uint8_t resend_all);
    long (*send_cxp_lane_mask_info)(uint8_t resend_all);
    void (*deferral_timer_handler)(void);             /* stops reset_deferral_timer */
    void (*link_transmit_enable_timer_handler)(void); /* sfe_link_transmit_enable_timer_handler */
    void (*link_recover_timer_handler)(void);         /* sfe_link_recover_timer_handler */
    void (*serdes_lcpll_mon_timer_handler)(void);     /* sfe_serdes_lcpll_mon_timer_handler */
    void (*fsdb_notify_timer_handler)(void);          /* sfe_fsdb_notify_timer_handler */
    void (*stats_timer_handler)(void);                /* sfe_stats_timer_handler */
    void (*fgid_fsm_timer_handler)(void);             /* sfe_fgid_fsm_timer_handler */
    void (*asic_mcast_mon_timer_handler)(void);       /* sfe_asic_mcast_mon_timer_handler */
    void (*process_conn_mgmt_timers)(void);           /* sfe_process_conn_mgmt_timers */

    /* host messages and ASIC state reports */
    int (*create_link_mon_msg_queues)(void); /* sfe_create_link_mon_msg_queues: 0 */
    void (*handle_lm_intr_event_msg)(const struct sfe_host_msg_s *msg);
    void (*log_event)(int unit, int type, int value, int state, uint64_t thread); /* kolvane_log_event */
    long (*fsdb_asic_oper_update_req)(void);
    void (*sdk_all_link_bringdown)(uint32_t unit);
    void (*fgid_asic_init)(uint32_t unit);
    void (*stats_clear_sw_counter)(uint32_t unit);
    void (*learn_and_update_links_state)(int unit, int flag);
    int32_t (*sdk_all_link_configure_ez_reload_phase)(uint32_t unit);
    int32_t (*sdk_all_link_configure_after_ez_reload)(uint32_t unit);
    void (*get_link_config)(uint32_t unit);
    /* the unit's max_links (0 here) and its far-end-known and up bitmaps (zeroed) */
    uint32_t (*get_oper_status)(uint32_t unit, uint64_t far_known[SFE_LINK_WORDS], uint64_t up[SFE_LINK_WORDS]);
    void (*rx_los_port_attach)(int unit, int warm);
    void (*sdk_all_link_configure)(uint32_t unit);
    void (*hal_mark_topo_update_dirty)(void); /* sfe_hal_mark_topo_update_dirty */

    /* process-manager and node-manager clients */
    int (*is_pending_dma_in_progress)(void); /* sfe_is_pending_dma_in_progress */
    void (*disable_all_interrupts)(void);
    void (*fgid_set_mode)(uint32_t mode);

    /* fabric database client: topology updates and the link topology store */
    long (*fgid_svr_init)(loopa_t *loop);                                             /* sfe_fgid_svr_init */
    long (*reload_board)(uint32_t unit, uint32_t reason, const char *text);           /* sfe_reload_board: 0 */
    long (*asic_isolate_control)(uint32_t unit, uint32_t isolate);                    /* sfe_asic_isolate_control: 0 */
    uint64_t (*set_expected_topology)(sfe_link_info_t *far_end, uint32_t plane_mode); /* 0 */
    int (*is_optical_link)(uint32_t unit, uint32_t link);                             /* sfe_is_optical_link: 0 */
    uint64_t (*get_fapid)(const sfe_asic_id_t *id, uint32_t *fapid);                  /* sfe_get_fapid: 0, id 0 */
    int (*ctrl_link_interrupts)(uint32_t unit, uint32_t link, uint32_t enable, uint32_t kind); /* 0 */
    /* SET_RX_LINK_OPER_NOTIF_PENDING: the notification bit and version (no bundle bookkeeping) */
    void (*set_rx_link_oper_notif_pending)(sfe_device_ctx_t *dev, uint32_t link);
    void (*recheck_link_oper_state)(uint32_t unit);                     /* nothing */
    void (*check_and_update_link_status)(uint32_t unit, uint32_t link); /* nothing */
    int (*is_mclbt_table_update_pending)(const sfe_device_ctx_t *dev);  /* 0 */
    void (*sdk_update_mclbt_table)(uint32_t unit);                      /* nothing */
    /* sfe_is_asic_ready_for_link_config: valid, Up and (fgids enabled) downloaded */
    int (*is_asic_ready_for_link_config)(uint32_t unit);
    /* card insertion, presence and removal, discovery */
    /* the reset-recovery requests of the cards' units: records each
     * (sfe_bringup_requests), then sfe_reset_recover_asics */
    long (*reset_recover_asics)(int slot, uint64_t mask, int init_type);
    long (*build_eids)(uint32_t slot, uint32_t card_type, uint32_t pd_card_type); /* sfe_build_eids */
    void (*fm_cleanup_eid_tsi)(sfe_brz_eid_storage_t *eid);                       /* sfe_fm_cleanup_eid_tsi */
    long (*asic_ctx_init)(uint32_t asic_class);                                   /* sfe_asic_ctx_init: 0 */
    long (*irqm_init_for_devices_on_card)(uint32_t slot);                         /* sfe_irqm_... */
    long (*irqm_deinit_for_devices_on_card)(uint32_t slot);                       /* sfe_irqm_... */
    long (*rsx_init_for_devices_on_card)(uint32_t slot);                          /* sfe_rsx_... */
    long (*rasq_init_for_devices_on_card)(uint32_t slot, uint32_t asic_class);    /* sfe_rasq_... */
    void (*remove_asic_from_reset_pending_queue)(uint32_t unit);
    void (*clear_interrupts)(uint32_t unit);            /* sfe_clear_interrupts */
    void (*hal_clear_far_end_card_type)(uint32_t slot); /* the platform HAL's */
    void (*board_reload_debug_collect)(void);           /* sfe_board_reload_debug_collect */
    long (*program_static_fgids_for_irb)(void);         /* sfe_program_static_fgids_for_irb */
    /* ASIC bring-up and recovery */
    int (*max_reset_threshold_reached)(uint32_t unit); /* sfe_max_reset_threshold_reached: 0 */
    int (*max_hardr_threshold_reached)(uint32_t unit); /* sfe_max_hardr_threshold_reached: 0 */
    void (*enable_interrupt_if_link_up)(uint32_t unit, uint32_t link);
    /* sfe_is_asic_instance_valid: the unit's bit in asic_instance_valid_mask */
    int (*is_asic_instance_valid)(uint32_t unit);
    int (*rx_los_port_detach)(uint32_t unit); /* sfe_rx_los_port_detach: 0 */
    /* link management: link events, topology changes, the link health check */
    void (*consume_rx_link_fsm_event)(uint32_t unit, uint32_t link, uint32_t event, uint64_t arg); /* the RX machine */
    void (*consume_tx_link_fsm_event)(uint32_t unit, uint32_t link, uint32_t event, uint64_t arg); /* the TX machine */
    void (*rxlos_process_fabric_rxlos_event)(uint32_t unit);                                       /* nothing */
    void (*asic_rtp_topo_change_event)(uint32_t unit);                                             /* nothing */
    int (*process_topo_change_event)(uint32_t unit);                                               /* 0 */
    void (*update_link_oper_state)(uint32_t unit, int flag);                                       /* nothing */
    void (*asic_too_many_link_err)(uint32_t unit);                                                 /* nothing */
    void (*asic_alto_handling)(uint32_t unit);                                                     /* nothing */
    void (*sdk_all_link_monitor)(uint32_t unit);                                                   /* nothing */
    void (*fsdb_bundle_status_update_req)(void);                        /* sfe_fsdb_bundle_status_update_req */
    uint64_t (*sigdet_changed_intr_hdlr)(uint32_t unit, uint32_t link); /* 0 */
    /* the platform HAL's retimer calls of the link bring-up */
    uint32_t (*hal_is_retimer_up)(uint32_t retimer, uint8_t *status);
    uint32_t (*hal_retimer_link_enable)(uint32_t retimer, uint32_t port, uint32_t major, uint32_t minor,
                                        uint32_t far_end_slot, uint32_t enable, uint32_t side);
    uint32_t (*hal_retimer_link_status_check_reset)(uint32_t retimer, uint32_t port, uint32_t side, uint32_t op);
    int32_t (*hal_is_system_wb_cluster)(void); /* the platform data's fabric_hal_is_system_wb_cluster */
    /* interrupts: the fgid client's reprogramming of an fgid hit by a soft error */
    long (*update_fgid_on_ser_error)(uint32_t unit, int32_t fgid);
    /* fabric database client: sfe_fsdb_link_status_update_req, the oper-state report of one
     * link (specific 1) or of every link; nothing */
    void (*fsdb_link_status_update_req)(int query, int specific, uint32_t unit, uint32_t link, int is_rx);
} sfe_core_hooks_t;

extern sfe_core_hooks_t sfe_core_hooks;
/* The defaults, for tests that changed the table. */
extern const sfe_core_hooks_t sfe_core_hooks_default;

/* Placeholders of the platform callback table, until their parts are
 * built; the built slots are declared by their parts (sfe_asic.h,
 * sfe_cards.h, sfe_fm.h, sfe_fsdb.h). */
/* Port power of a link (sfe_link_isolate.cc): 0, or 16. */
FABRIC_API int sfe_link_enable_control(uint32_t unit, uint32_t link, uint32_t enable);
FABRIC_API long sfe_detected_card_presence(uint32_t slot, uint32_t card_type, uint32_t pd_card_type);
FABRIC_API long sfe_card_power_up(int slot);
FABRIC_API int sfe_rx_los_port_detach(uint32_t unit);
FABRIC_API int sfe_report_fault(uint64_t tag, uint32_t type, uint32_t unit, uint32_t state, uint32_t reason,
                                const char *text);
FABRIC_API void sfe_senq_server_sensor_poll_timer_hdlr(void);
FABRIC_API int sfe_sdk_retimer_oper_state_set(uint32_t retimer, uint8_t state);
FABRIC_API void sfe_consume_rx_link_fsm_event(uint32_t unit, uint32_t link, uint32_t event, uint64_t arg);
FABRIC_API void sfe_consume_tx_link_fsm_event(uint32_t unit, uint32_t link, uint32_t event, uint64_t arg);
FABRIC_API int sfe_clear_link_err_monitor_counters(uint32_t unit, uint32_t link, int force);
FABRIC_API uint64_t sfe_sigdet_changed_intr_hdlr(uint32_t unit, uint32_t link);
/* The fabric database client's (sfe_fsdb.h): the pending configuration of a unit. */
FABRIC_API void sfe_configure_pending_topo_updates(uint32_t unit);
/* Forward to their hooks, which this core calls too (sfe_fgid_asic_init: sfe_fgid.h). */
FABRIC_API void sfe_handle_asics_init_msg(uint32_t unit, uint32_t init_type);
FABRIC_API void sfe_fgid_asic_init(uint32_t unit);

/* The reset-recovery requests the default of reset_recover_asics saw, oldest
 * first (the last 64 are kept); for tests and the control channel. */
typedef struct sfe_bringup_request_s {
    int slot;
    uint64_t mask;
    int init_type;
    long result;
} sfe_bringup_request_t;
uint32_t sfe_bringup_request_count(void);
int sfe_bringup_request_get(uint32_t i, sfe_bringup_request_t *out);
void sfe_bringup_requests_clear(void);

FABRIC_C_END

#include "sfe_links.h"

#endif
