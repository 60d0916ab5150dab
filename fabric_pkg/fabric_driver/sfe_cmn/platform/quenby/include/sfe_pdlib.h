/*
 * The driver's platform HAL (libyordel): how the driver binds it, the
 * platform context every part of it reads, the platform-specific services of
 * the second start-up phase, the platform timers serviced from the driver's
 * tick (retimer-initialisation retry; the 10 s timer with the clock-failure
 * and PCI chip-type polls), ASIC class and identity answers, the board-reload
 * debug command records and the fixed answers the driver asks of its
 * platform. Discovery and the device operations: fabric_hal_pci.h; the
 * card-manager client: sfe_hal_cmgr.h; fgid DMA memory: sfe_hal_fgid.h.
 *
 * The library lists only libpci and the standard runtime as needed
 * libraries. It binds by name, in the driver process, to kolvane's record
 * pointers (kolvane_info_p, tsapi_p), trace handles (sfe_ktrail_hdl) and
 * debug log call (sfe_debug_msg), to the platform data (libwendrick), the
 * vendor SDK and its BDE, the card-manager plug-in, the ASIC HAL dispatch
 * (libtrevant), node ids, tracing, system messages and software timers. It
 * calls back into the driver only through the six slots it keeps of the
 * callback table. It traces into its own buffer "quenby-hal".
 *
 * Threads: initialisation, the platform-specific services, the timer service
 * and the card-manager client run on the driver's main thread (its event
 * loop); nothing here is locked. Results: 0 success; platform HAL codes 10,
 * 11, 12, 13, 16, 20, 22; composite 64-bit codes as each call says.
 */
#ifndef SFE_PDLIB_H
#define SFE_PDLIB_H

#include <stdint.h>

#include "fabric_export.h"
#include "kolvane_info.h"
#include "ktrail.h"
#include "loopa.h"
#include "tickr.h"

FABRIC_C_BEGIN

struct fabric_pci_info_s;

/* ------------------------------------------------------------------------
 * The driver's callback table (44 slots)
 * ------------------------------------------------------------------------ */

typedef void (*sfe_pdlib_fn_t)(void);

/* Slot 16: fault report (64-bit tag, type, unit, state, reason, text). */
typedef int (*sfe_pdlib_report_fault_t)(uint64_t tag, uint32_t type, uint32_t unit, uint32_t state, uint32_t reason,
                                        const char *text);
/* Slot 17: the all-device interrupt handler (unit). */
typedef int (*sfe_pdlib_irqm_all_device_handler_t)(uint32_t unit);
/* Slot 29: FE devices powered (ignored word, board type, bitmap, up). */
typedef long (*sfe_pdlib_set_fe_oper_state_t)(int word0, uint32_t board_type, uint32_t bitmap, uint8_t up);
/* Slot 30: FE power failure (ignored word, board type, bitmap, ignored power state, text). */
typedef long (*sfe_pdlib_report_fe_pwr_failure_t)(int word0, uint32_t board_type, uint32_t bitmap, int power,
                                                  const char *info);
/* Slot 31: retimer state (retimer, state: 1 insertion, other removal). */
typedef int (*sfe_pdlib_retimer_oper_state_set_t)(uint32_t retimer, uint8_t state);

typedef struct sfe_pdlib_callbacks_s {
    loopa_t *loopa;                                              /* 0 */
    sfe_pdlib_fn_t handle_asics_init_msg;                        /* 1 */
    sfe_pdlib_fn_t unit_init;                                    /* 2 */
    sfe_pdlib_fn_t unused3;                                      /* 3 */
    sfe_pdlib_fn_t set_exit_code;                                /* 4 */
    sfe_pdlib_fn_t add_rxlink_history;                           /* 5 */
    sfe_pdlib_fn_t proceed_with_driver_init;                     /* 6 */
    sfe_pdlib_fn_t update_rxlink_down_reason;                    /* 7 */
    sfe_pdlib_fn_t configure_pending_topo_updates;               /* 8 */
    sfe_pdlib_fn_t reset_recover_asics;                          /* 9 */
    sfe_pdlib_fn_t link_enable_control;                          /* 10 */
    sfe_pdlib_fn_t irqm_common_handler;                          /* 11 */
    sfe_pdlib_fn_t detected_card_presence;                       /* 12 */
    sfe_pdlib_fn_t card_power_up;                                /* 13 */
    sfe_pdlib_fn_t rx_los_port_detach;                           /* 14 */
    sfe_pdlib_fn_t notify_main_thread;                           /* 15 */
    sfe_pdlib_report_fault_t report_fault;                       /* 16 */
    sfe_pdlib_irqm_all_device_handler_t irqm_all_device_handler; /* 17 */
    sfe_pdlib_fn_t senq_sensor_poll_timer_hdlr;                  /* 18 */
    sfe_pdlib_fn_t get_state_str;                                /* 19 */
    sfe_pdlib_fn_t asic_down_cleanup;                            /* 20 */
    sfe_pdlib_fn_t iproc_init;                                   /* 21 */
    sfe_pdlib_fn_t iproc_read;                                   /* 22 */
    sfe_pdlib_fn_t iproc_write;                                  /* 23 */
    sfe_pdlib_fn_t cmic_init;                                    /* 24 */
    sfe_pdlib_fn_t asic_init_overrides;                          /* 25 */
    sfe_pdlib_fn_t add_history;                                  /* 26 */
    sfe_pdlib_fn_t rr_asic_cleanup;                              /* 27 */
    sfe_pdlib_fn_t set_hw_chkpt_init_state;                      /* 28 */
    sfe_pdlib_set_fe_oper_state_t set_fe_oper_state;             /* 29 */
    sfe_pdlib_report_fe_pwr_failure_t report_fe_pwr_failure;     /* 30 */
    sfe_pdlib_retimer_oper_state_set_t retimer_oper_state_set;   /* 31 */
    sfe_pdlib_fn_t debug_init;                                   /* 32 */
    sfe_pdlib_fn_t debug_deinit;                                 /* 33 */
    sfe_pdlib_fn_t debug_log_backup;                             /* 34 */
    sfe_pdlib_fn_t debug_msg;                                    /* 35 */
    sfe_pdlib_fn_t fgid_asic_init;                               /* 36 */
    sfe_pdlib_fn_t consume_rx_link_fsm_event;                    /* 37 */
    sfe_pdlib_fn_t consume_tx_link_fsm_event;                    /* 38 */
    sfe_pdlib_fn_t is_asic_accessible;                           /* 39 */
    sfe_pdlib_fn_t send_cxp_cdr_speed_info;                      /* 40 */
    sfe_pdlib_fn_t send_cxp_lane_mask_info;                      /* 41 */
    sfe_pdlib_fn_t clear_link_err_monitor_counters;              /* 42 */
    sfe_pdlib_fn_t log_event;                                    /* 43 */
} sfe_pdlib_callbacks_t;

/* ------------------------------------------------------------------------
 * The platform context
 * ------------------------------------------------------------------------ */

typedef struct sfe_pd_ctx_s {
    int32_t log_slot;     /* logical fabric-card slot of the local card */
    int32_t pd_card_type; /* 0 until the platform-specific services start */
    uint8_t warm_boot;
    uint32_t fe_power_bitmap; /* last reported powered */
    uint64_t hw_change_bits;
    loopa_t *loopa;                                              /* slot 0 */
    struct fabric_pci_info_s *pci_info_table;                    /* the driver's 36 entries */
    sfe_pdlib_irqm_all_device_handler_t irqm_all_device_handler; /* slot 17 */
    sfe_pdlib_set_fe_oper_state_t set_fe_oper_state;             /* slot 29 */
    sfe_pdlib_report_fe_pwr_failure_t report_fe_pwr_failure;     /* slot 30 */
    sfe_pdlib_retimer_oper_state_set_t retimer_oper_state_set;   /* slot 31 */
    sfe_pdlib_report_fault_t report_fault;                       /* slot 16 */
    ktrail_hdl_t ktrail_hdl;
    uint8_t cmgr_conn_pending; /* 1 after the card manager disconnected */
    void *cmgr_handle;         /* null when creation or connection failed */
    tickr_timer_t retimer_init_timer;
    uint8_t hw_change_bits_rcvd;
    uint8_t retimer_init_started;
} sfe_pd_ctx_t;

FABRIC_API extern sfe_pd_ctx_t *sfe_pd_ctx_p;
/* The driver record given at initialisation. */
FABRIC_API extern kolvane_info_t *sfe_hal_driver_info_p;
/* ASIC class of the driver's cards: 0 until set, 2 fe3200, 3 fe9600. */
FABRIC_API extern uint32_t sfe_hal_asic_class;

#define SFE_HAL_ASIC_CLASS_FE3200 2u
#define SFE_HAL_ASIC_CLASS_FE9600 3u

/* The trace buffer. */
#define SFE_HAL_KTRAIL_NAME "quenby-hal"
#define SFE_HAL_KTRAIL_SIZE 40000u
#define SFE_HAL_KTRAIL_TP_COUNT 152u
#define SFE_HAL_KTRAIL_SOURCE_DIR "./brisel/fabric_pkg/fabric_driver/sfe_cmn/platform/quenby/libyordel"
#define SFE_HAL_KTRAIL_BUILD_ID "4e8b1d0f7a2c93e6b5d14f08c7a9e2b3"

/* The short form of ERRK_INVALID: component id << 20 | 0x80B. */
#define SFE_HAL_ERR_INVALID_SHORT ((uint32_t)ERRK_CODE(0x80Bu))

/* ------------------------------------------------------------------------
 * Initialisation, services and timers
 * ------------------------------------------------------------------------ */

/*
 * Binds the driver: zeroes the context, keeps the driver record, slots 0,
 * 16, 17, 29, 30, 31 of callbacks and the PCI device table, opens the trace
 * buffer and starts the card-manager client. 0, or ERRK_INVALID
 * (nothing changed) when callbacks or second is null.
 */
FABRIC_API uint64_t sfe_hal_pdlib_init(const sfe_pdlib_callbacks_t *callbacks, const void *second,
                                       kolvane_info_t *driver_info, struct fabric_pci_info_s *pci_info_table);
/* Service 4 starts the card-manager client (1 when it did); every other service 0. */
FABRIC_API uint8_t sfe_hal_connect_for_service(uint32_t service);
/* Second start-up phase: retimer library start, then the 10 s platform timer. 0 or 16. */
FABRIC_API uint32_t sfe_hal_init_platform_spec_services(uint8_t warm_boot, int32_t log_slot, int32_t pd_card_type);
FABRIC_API void sfe_hal_disconnect_platform_spec_services(void);
/* Every driver tick: the retimer retry timer and the platform timer. 0. */
FABRIC_API uint32_t sfe_hal_process_platform_spec_timers(void);
/* The PCI chip-type poll of the local card (card record 0). */
FABRIC_API void sfe_cmgr_quenby_fmea_pci_poll_timer_hdlr(void);
/* After a unit's initialisation (dev points at the unit): its ROV to the card
 * manager on board 27004. 0, the read's or the send's result, or
 * SFE_HAL_ERR_INVALID_SHORT for a null argument. */
FABRIC_API uint32_t sfe_hal_post_asic_init_sync(sfe_card_ctx_t *card, const sfe_device_ctx_t *dev);

/*
 * Starts the retimer library of the board (sfe_hal_retimer.h). 0 or 16;
 * re-arms retimer_init_timer itself while it must wait.
 */
FABRIC_API uint32_t sfe_hal_retimer_lib_start(uint8_t warm_boot, int32_t log_slot, int32_t pd_card_type);

/* ------------------------------------------------------------------------
 * ASIC class and identity
 * ------------------------------------------------------------------------ */

FABRIC_API void sfe_hal_set_drvr_asic_class(uint32_t asic_class);
/* Line-card chassis only: 768 + rack x 36 + slot x 6 + instance into *fe_id; 0, else ERRK_FAILURE. */
FABRIC_API uint64_t sfe_hal_get_fe_id(const sfe_asic_id_t *id, uint32_t *fe_id);
FABRIC_API uint32_t sfe_hal_get_rack_asic_instance(const sfe_asic_id_t *id);

/* The optics and CDR actions of a topology update are sfe_hal_fabric.h's. */
FABRIC_API uint64_t sfe_hal_get_hw_change_bits(void);
/* 1 when the data-segment soft limit is at least 512 MiB (raised when it was lower), else 0. */
FABRIC_API int sfe_hal_setrlimit(void);
/* Hands the SDK "/opt/orvane/brisel/sbin/orvane_xs_merge.bcm" and its temporary file. */
FABRIC_API int fabric_hal_sal_config_file_set(void);
FABRIC_API void fabric_hal_create_soc_file(void);

/* ------------------------------------------------------------------------
 * Board-reload debug command records
 * ------------------------------------------------------------------------ */

#define SFE_BOARD_RELOAD_MAX_CMDS 10
#define SFE_BOARD_RELOAD_MAX_GROUPS 10
#define SFE_BOARD_RELOAD_MAX_TARGETS 5

typedef struct sfe_board_reload_show_s {
    const char *cmd;
    const char *target[SFE_BOARD_RELOAD_MAX_TARGETS]; /* null-terminated when fewer */
} sfe_board_reload_show_t;

typedef struct sfe_board_reload_cmd_list_s {
    const char *title; /* null ends a list of records */
    const char *shell_cmd[SFE_BOARD_RELOAD_MAX_CMDS];
    sfe_board_reload_show_t show[SFE_BOARD_RELOAD_MAX_GROUPS]; /* ends at the first null cmd */
    const char *output_file;                                   /* null: the collector's default */
    const char *copy_cmd[SFE_BOARD_RELOAD_MAX_CMDS];
} sfe_board_reload_cmd_list_t;

/* The local board's record followed by one whose title is null. */
FABRIC_API const sfe_board_reload_cmd_list_t *sfe_hal_get_board_reload_cmd_list(void);

/* ------------------------------------------------------------------------
 * Fixed answers
 * ------------------------------------------------------------------------ */

FABRIC_API uint32_t sfe_hal_get_platform_type(void);
FABRIC_API int sfe_hal_is_debug_log_enabled(void);
FABRIC_API void sfe_hal_plat_debug_init(void);
FABRIC_API void sfe_hal_plat_debug_deinit(void);
FABRIC_API void sfe_hal_temp_mon_timer(tickr_timer_t *sensor_poll_timer);
FABRIC_API void sfe_hal_sim_init(uint32_t *units);
FABRIC_API int sfe_hal_is_pon_reset_supported(void);
FABRIC_API int sfe_hal_is_hard_reset_supported(void);
FABRIC_API int sfe_hal_is_hard_reset_thresh_supported(void);
FABRIC_API uint32_t sfe_hal_get_max_hardr_threshold(void);
FABRIC_API uint32_t sfe_hal_get_max_pon_threshold(void);
FABRIC_API uint32_t fia_hal_get_max_pon_thresh_period(void);
FABRIC_API uint32_t fia_hal_get_max_hard_thresh_period(void);
FABRIC_API uint32_t sfe_hal_pcie_tb_mode_set_fc_slot(uint32_t slot, uint32_t mode);
FABRIC_API uint32_t sfe_hal_asic_post_deinit_done_sync(uint32_t unit);
FABRIC_API uint32_t sfe_hal_handle_device_offline_msg(uint32_t unit, uint64_t reset_pending);
FABRIC_API uint32_t sfe_hal_configure_fifo_thresholds(uint32_t unit);
FABRIC_API uint32_t sfe_hal_init_all_links(uint32_t unit);
FABRIC_API uint32_t sfe_hal_setup_cmic_for_pcie_bus_reset(uint32_t asic_class, uint32_t unit);
FABRIC_API void sfe_hal_fmea_poll_hmz_reg_for_clk_failure(uint32_t unit);
FABRIC_API uint32_t sfe_hal_rasq_drv_update(void *update, uint32_t unit);
FABRIC_API int sfe_hal_is_rasq_supported(void);
FABRIC_API void sfe_hal_card_power_up_hdlr(uint32_t card_type, uint32_t pd_card_type, uint32_t log_slot);
FABRIC_API void sfe_hal_handle_fc_remove(uint32_t unit);
FABRIC_API uint32_t sfe_hal_process_role_change(uint32_t role);
FABRIC_API int sfe_hal_is_fm_supported(void);
FABRIC_API int sfe_hal_is_sfe_rp_based(uint32_t card_type);
FABRIC_API int sfe_hal_is_valid_line_card(uint32_t card_kind, uint32_t pd_card_type, const char *name);
FABRIC_API int sfe_hal_is_all_fe_devices_powered(const kolvane_info_t *info);
/* The slot of "0/RP0" on the skelby boards (1), else 0. */
FABRIC_API int sfe_hal_get_pi_slot_for_rp0(uint32_t *slot);
FABRIC_API int sfe_hal_is_sdk_loglevels_stored_in_sdk(void);
FABRIC_API uint32_t sfe_hal_mc_join(uint32_t unit);
FABRIC_API uint32_t sfe_hal_mc_leave(uint32_t unit);
FABRIC_API void sfe_hal_asic_str(const char **s0, const char **s1, const char **s2, const char **s3, const char **s4,
                                 const char **s5);
FABRIC_API void sfe_hal_init_mdio_connected_phy(void);
FABRIC_API uint8_t sfe_use_rtp_intr_for_link_bringup(void);

FABRIC_C_END

#endif
