/*
 * The fabric driver's global record and its SDK thread-context record, with
 * the card, device and link records inside them. One static instance of each
 * lives in the driver program for the whole process, zero-filled at start and
 * never freed; the driver, its platform HAL and the ASIC plug-ins reach them
 * through kolvane_info_p and tsapi_p.
 *
 * Widths follow what the other processes and the plug-ins rely on; several
 * fields carry a second name (anonymous unions) where two subsystems name the
 * same storage differently. Fields that cross threads are plain words that
 * the driver reads and writes with atomic operations (std::atomic_ref).
 */
#ifndef KOLVANE_INFO_H
#define KOLVANE_INFO_H

#include <pthread.h>
#include <stdint.h>
#include <time.h>

#include "errk.h"
#include "fabric_export.h"
#include "ktrail.h"
#include "loopa.h"
#include "qlink.h"
#include "tickr.h"

FABRIC_C_BEGIN

/* ------------------------------------------------------------------------
 * Bounds
 * ------------------------------------------------------------------------ */

#define SFE_MAX_UNITS 36         /* ASIC units 0..35 */
#define SFE_MAX_SLOTS 12         /* logical fabric-card slots 0..11 */
#define SFE_MAX_LINKS 256        /* links per ASIC and direction */
#define SFE_LINK_WORDS 5         /* 64-bit words of a per-link bitmap */
#define SFE_ASICS_PER_CARD_LCC 6 /* rack_type 0 */
#define SFE_ASICS_PER_CARD_FCC 3 /* any other rack_type */
#define SFE_MAX_CXP 32           /* optics cages (bundle ports) per card */
#define SFE_NUM_SVC 11           /* platform service connection records */
#define SFE_NUM_SVC_STATUS 12    /* per-service status bytes */
#define SFE_EVENT_HISTORY_SIZE 100
#define SFE_LINK_HISTORY_SIZE 5
#define SFE_LINK_REASON_LEN 17 /* 16 letters and a terminator */
#define SFE_PM_SERVICE_NAME_LEN 255
#define SFE_NODE_NAME_LEN 64
#define SFE_TX_DISABLED_STR_LEN 512
#define SFE_DYN_ACTION_TEXT_LEN 160
#define SFE_TEMP_SENSORS_PER_CARD 6
#define SFE_NUM_SENQ_CLIENTS 2
#define SFE_STATS_ASIC_COUNTERS 1536
#define SFE_NUM_TICK_TIMERS 12

/* The "none" values of a link end's CDR fields and of cxp ids. */
#define SFE_CDR_NONE 255u
#define SFE_CDR_LANE_NONE 15u
#define SFE_CXP_ID_NONE 255u
#define SFE_CXP_LINK_ID_NONE 15u

/* Link ends and stages. */
#define SFE_LINK_TYPE_TX 1u
#define SFE_LINK_TYPE_RX 2u
#define SFE_LINK_STG_UNK 5u

/* ASIC type of an identity at reset (no ASIC known yet). */
#define SFE_ASIC_TYPE_NONE 6u

/* Process-manager roles as the driver stores them. */
#define SFE_ROLE_ACTIVE 1u
#define SFE_ROLE_STANDBY 2u
#define SFE_ROLE_UNKNOWN 4u

/* Indexes of the per-service connection records and status bytes. */
#define SFE_SVC_PM 0
#define SFE_SVC_FSDB 1
#define SFE_SVC_FGID 2
#define SFE_SVC_CM 4
#define SFE_SVC_MGBL 9
#define SFE_SVC_PLFM 10

/* Driver status codes. */
#define SFE_RC_OK 0
#define SFE_RC_INVALID 11     /* invalid argument or unit */
#define SFE_RC_NOT_NORMAL 12  /* unit not NORMAL */
#define SFE_RC_SDK_REFUSED 13 /* SDK call refused by the thread check */
#define SFE_RC_FAILURE 16
#define SFE_RC_THREAD 18 /* thread creation failed */
#define SFE_RC_NO_MEMORY 29
#define SFE_RC_ALREADY 35 /* already running */
#define SFE_RC_QUEUE_PUT 41

/* Link states of the link records. Admin 0..3 come from the server. */
#define SFE_LINK_ADMIN_UP 0u
#define SFE_LINK_ADMIN_DN 1u
#define SFE_LINK_ADMIN_MT 2u
#define SFE_LINK_ADMIN_ER 3u
#define SFE_LINK_ADMIN_ERA 4u /* error recovery abort requested */
#define SFE_LINK_ERROR_NONE 0u
#define SFE_LINK_ERROR_SHUT 1u
/* oper_state, and oper_state_to_fsdb (the one last reported). */
#define SFE_LINK_OPER_UNKNOWN 0u
#define SFE_LINK_OPER_UP 1u
#define SFE_LINK_OPER_DN 2u
#define SFE_LINK_OPER_CD 3u /* never set by the driver */
#define SFE_LINK_OPER_ER 4u
#define SFE_LINK_OPER_ERC 5u
#define SFE_LINK_OPER_PSH 6u

/* Unit states of sfe_device_ctx_t. */
#define SFE_ASIC_ADMIN_UP 0u
#define SFE_ASIC_ADMIN_DOWN 1u
#define SFE_ASIC_OPER_NONE 0u
#define SFE_ASIC_OPER_UP 1u
#define SFE_ASIC_OPER_DOWN 2u
#define FGID_DOWNLOAD_EMPTY 0
#define FGID_DOWNLOAD_INITIATED 1
#define FGID_DOWNLOAD_COMPLETE 2

/* Unit access states (sfe_access_state_en). */
typedef enum sfe_access_state_en {
    SFE_ASIC_STATE_NONE = 0,
    SFE_ASIC_STATE_DEVICE_OFFLINE = 1,
    SFE_ASIC_STATE_DEVICE_CREATED = 2,
    SFE_ASIC_STATE_DEVICE_ONLINE = 3,
    SFE_ASIC_STATE_DEINIT_START = 4,
    SFE_ASIC_STATE_INTR_DEINIT = 5,
    SFE_ASIC_STATE_BCM_DETACH = 6,
    SFE_ASIC_STATE_SOC_DEINIT = 7,
    SFE_ASIC_STATE_DEINIT_DONE = 8,
    SFE_ASIC_STATE_SOC_INIT_START = 9,
    SFE_ASIC_STATE_BCM_INIT_START = 10,
    SFE_ASIC_STATE_INTR_INIT_START = 11,
    SFE_ASIC_STATE_SOC_INIT = 12,
    SFE_ASIC_STATE_BCM_INIT = 13,
    SFE_ASIC_STATE_INTR_INIT = 14,
    SFE_ASIC_STATE_HARD_RESET = 15,
    SFE_ASIC_STATE_NORMAL = 16,
    SFE_ASIC_STATE_EXCEPTION = 17,
    SFE_ASIC_STATE_MAX = 18
} sfe_access_state_en;

/* ------------------------------------------------------------------------
 * Link records
 * ------------------------------------------------------------------------ */

/* Identity of an ASIC, seven 32-bit words. */
typedef struct sfe_asic_id_s {
    uint32_t rack_type; /* chassis kind: 0 line-card chassis, else fabric-card chassis */
    uint32_t asic_type;
    uint32_t rack_num;
    uint32_t phy_slot_num;
    uint32_t log_slot_num;
    uint32_t asic_instance;
    uint32_t sfe_asic_system_id;
} sfe_asic_id_t;

/* One end of a link, 21 32-bit words. */
typedef struct sfe_link_info_s {
    sfe_asic_id_t asic_id;
    uint32_t link_type;  /* 1 TX, 2 RX */
    uint32_t link_stage; /* sfe_link_stg: 0 UNU, 1 FIA, 2 S1, 3 S2, 4 S3, 5 UNK */
    uint32_t node_stage;
    uint32_t link_num;
    uint32_t cdr_slice_num; /* 255 none */
    uint32_t cdr_port_num;  /* 255 none */
    uint32_t cdr_rx_lane;   /* 15 none */
    uint32_t cdr_tx_lane;   /* 15 none */
    uint32_t link_pd_card_type;
    uint32_t phy_link_num;
    uint32_t major_hw_version;
    uint32_t minor_hw_version;
    uint32_t cxp_type;
    uint32_t cxp_oper_type; /* 1 10G, 2 23G */
} sfe_link_info_t;

typedef struct sfe_link_history_entry_s {
    uint8_t flags; /* 1 admin valid, 2 oper valid, 4 error valid */
    uint32_t admin_state;
    uint32_t oper_state;
    uint32_t oper_state_to_fsdb;
    uint32_t error_state;
    char reason[SFE_LINK_REASON_LEN];
    int64_t time; /* CLOCK_REALTIME seconds */
} sfe_link_history_entry_t;

typedef struct sfe_link_history_s {
    uint32_t count; /* entries in use, 0..5 */
    uint32_t start; /* oldest entry */
    sfe_link_history_entry_t entry[SFE_LINK_HISTORY_SIZE];
} sfe_link_history_t;

/* Counter words reported per link to the fabric database. */
typedef struct sfe_rx_link_fsdb_stats_s {
    uint32_t rx_data_cells_lo;
    uint32_t rx_data_cells_hi;
    uint32_t crc_errors;
    uint32_t ce_cells;
} sfe_rx_link_fsdb_stats_t;

typedef struct sfe_tx_link_fsdb_stats_s {
    uint32_t tx_data_cells_lo;
    uint32_t tx_data_cells_hi;
} sfe_tx_link_fsdb_stats_t;

typedef struct sfe_rx_link_s {
    sfe_link_info_t this_link;
    uint32_t speed;
    uint8_t is_link_valid;
    uint32_t link_event;
    uint32_t link_event_from_rxlos_thread;
    sfe_link_info_t far_end_link;
    uint32_t cxp_id;      /* 255 none */
    uint32_t cxp_link_id; /* 15 none */
    uint32_t admin_state;
    uint32_t error_state;
    uint32_t oper_state;
    uint32_t oper_state_to_fsdb;
    uint32_t flap_cnt;
    uint32_t total_num_of_resets;
    /* RX state machine */
    uint32_t link_fsm_state;
    uint32_t fsm_timer;
    uint32_t fsm_timer_count;
    union {
        sfe_link_info_t hw_far_end_link; /* far end as read from the hardware */
        sfe_link_info_t far_end_link_hw;
    };
    uint32_t flap_cause_bits;
    uint32_t down_reason;
    union {
        uint32_t down_event_flags;
        uint32_t down_flags;
    };
    sfe_link_history_t history;
    /* link management */
    uint8_t rxlos_enable_requested;
    uint32_t err_cause_bits;
    uint32_t ce_flap_cnt;
    uint32_t down_reason_ext;
    uint8_t link_no_ideal_cnt;
    uint8_t link_mac_err_cnt;
    uint8_t link_reset_cnt;
    uint32_t in_error_log_cnt;
    uint8_t was_up;
    struct timespec first_reset_time;
    pthread_t perm_shut_thread;
    uint32_t down_holdoff;
    /* fabric database client */
    sfe_rx_link_fsdb_stats_t fsdb_stats;
    uint32_t down_reason_prev;
    uint32_t admin_down_count;
    sfe_link_info_t learned_far_end_link;
    uint32_t link_state;
    uint8_t ignore_err_stats;
    uint32_t prev_ce_cnt;
} sfe_rx_link_t;

typedef struct sfe_tx_link_s {
    sfe_link_info_t this_link;
    uint32_t speed;
    uint8_t is_link_valid;
    uint32_t link_event;
    uint32_t link_event_from_rxlos_thread;
    sfe_link_info_t far_end_link;
    uint32_t cxp_id;
    uint32_t cxp_link_id;
    uint32_t admin_state;
    uint32_t oper_state;
    uint32_t oper_state_to_fsdb;
    uint32_t error_state;
    /* TX state machine */
    uint32_t link_fsm_state;
    uint32_t fsm_timer;
    uint32_t fsm_timer_count;
    uint32_t link_bringup_stage;
    sfe_link_history_t history;
    uint8_t link_cfg_fail_cnt;
    sfe_tx_link_fsdb_stats_t fsdb_stats;
    uint32_t link_config_attempts;
    uint32_t tx_info_1;
    uint32_t tx_info_2;
} sfe_tx_link_t;

/* ------------------------------------------------------------------------
 * Statistics
 * ------------------------------------------------------------------------ */

typedef struct sfe_link_stats_s {
    uint32_t link_crc_error;
    uint32_t link_size_error;
    uint32_t link_mis_align_error;
    uint32_t link_code_group_error;
    uint32_t link_no_sig_lock_error;
    uint32_t link_no_sig_accept_error;
    uint32_t link_tokens_error;
    uint32_t error_token_count;
    uint64_t TX_Control_cells_counter;
    uint64_t TX_Data_cell_counter;
    uint64_t TX_Data_byte_counter;
    uint64_t RX_CRC_errors_counter;
    uint64_t RX_LFEC_FEC_correctable_error;
    uint64_t RX_Control_cells_counter;
    uint64_t RX_Data_cell_counter;
    uint64_t RX_Data_byte_counter;
    uint64_t RX_dropped_retransmitted_control;
    uint64_t TX_Asyn_fifo_rate;
    uint64_t RX_Asyn_fifo_rate;
    uint64_t RX_LFEC_FEC_uncorrectable_erros;
    uint64_t RX_8b_10b_code_errors;
} sfe_link_stats_t;

typedef struct sfe_stats_area_s {
    uint64_t aux_word;
    uint64_t reserved;
    sfe_link_stats_t link[SFE_MAX_LINKS];
    uint64_t asic_counters[SFE_STATS_ASIC_COUNTERS];
} sfe_stats_area_t;

typedef struct sfe_stats_ovf_s {
    uint64_t link_ovf[SFE_MAX_LINKS];
    uint8_t asic_ovf[SFE_STATS_ASIC_COUNTERS];
} sfe_stats_ovf_t;

typedef struct sfe_plane_stats_s {
    uint64_t rx_data_cells;
    uint64_t tx_data_cells;
    uint64_t rx_ce_cells;
    uint64_t rx_uce_cells;
    uint64_t rx_pe_cells;
    uint32_t drop_cells1;
    uint32_t drop_cells2;
    uint32_t error_mask;
    uint64_t error_time;
    uint64_t aux_counter;
} sfe_plane_stats_t;

typedef struct sfe_bport_stats_s {
    uint64_t rx_data_cells;
    uint64_t tx_data_cells;
    uint64_t rx_ce_cells;
    uint64_t rx_uce_cells;
    uint64_t rx_pe_cells;
    uint64_t last_clear;
} sfe_bport_stats_t;

/* ------------------------------------------------------------------------
 * Device context (one per unit)
 * ------------------------------------------------------------------------ */

typedef struct sfe_event_history_entry_s {
    int64_t tv_sec;
    int64_t tv_nsec;
    uint32_t value;
    uint32_t type;  /* sfe_event_type */
    uint32_t state; /* sfe_access_state_en */
    uint64_t thread;
} sfe_event_history_entry_t;

typedef struct sfe_event_history_s {
    sfe_event_history_entry_t entry[SFE_EVENT_HISTORY_SIZE];
    int32_t head; /* -1 while empty */
    int32_t tail; /* -1 while empty */
} sfe_event_history_t;

struct sfe_device_ctx_s;

/* Interrupt framework context, filled by the framework at registration. */
typedef struct sfe_irqm_ctx_s {
    void *handle;
    int (*interrupt_handling)(struct sfe_device_ctx_s *dev, int flag);
} sfe_irqm_ctx_t;

typedef struct sfe_device_ctx_s {
    uint32_t unit;
    uint8_t is_valid;
    uint8_t is_fe_powered;
    sfe_asic_id_t asic_id;
    uint32_t fab_plane;   /* fabric_hal_max_num_fcs_per_lcc () means none */
    uint32_t is_plane_up; /* 1 while the unit's plane is administratively down */
    uint8_t is_plane_conf_pending;
    uint32_t fab_group;
    uint32_t admin_state;     /* SFE_ASIC_ADMIN_* */
    uint32_t asic_oper_state; /* SFE_ASIC_OPER_* */
    union {
        uint64_t rx_link_oper_notif_pending[SFE_LINK_WORDS];
        uint64_t rx_oper_notif_pending[SFE_LINK_WORDS];
        uint64_t rx_link_notif_pending[SFE_LINK_WORDS];
    };
    union {
        uint64_t tx_link_oper_notif_pending[SFE_LINK_WORDS];
        uint64_t tx_oper_notif_pending[SFE_LINK_WORDS];
        uint64_t tx_link_notif_pending[SFE_LINK_WORDS];
    };
    /* software statistics */
    sfe_stats_area_t aggr_stats;
    sfe_stats_area_t cur_stats;
    sfe_stats_ovf_t stats_ovf;
    /* reset bookkeeping */
    uint32_t uce_debug_cnt; /* 0xFFFF: start-up filter off */
    uint32_t last_init_cause;
    uint32_t pon_reset_count;
    uint32_t hard_reset_count;
    int64_t pon_reset_window_start;
    int64_t hard_reset_window_start;
    sfe_rx_link_t rx_link[SFE_MAX_LINKS];
    sfe_tx_link_t tx_link[SFE_MAX_LINKS];
    uint32_t fgid_dnld_state; /* FGID_DOWNLOAD_* */
    uint64_t rx_link_conf_pending[SFE_LINK_WORDS];
    uint64_t tx_link_conf_pending[SFE_LINK_WORDS];
    char tx_disabled_links_str[SFE_TX_DISABLED_STR_LEN];
    union {
        uint64_t tx_disable_link_bitmap[SFE_LINK_WORDS];
        uint64_t tx_disabled_links[SFE_LINK_WORDS];
    };
    sfe_irqm_ctx_t irqm_ctx;
    uint8_t asic_reset_pending;
    pthread_mutex_t intr_mutex; /* plain, zero-filled */
    union {
        struct {
            pthread_mutex_t drv_mutex; /* error-checking */
            pthread_mutex_t event_history_mutex;
        };
        pthread_mutex_t sfe_device_mutex[2];
    };
    uint8_t is_module_enabled;
    uint8_t is_topo_pending;
    uint32_t max_links;
    sfe_event_history_t event_history;
    /* owned by the parts of the driver that use them */
    uint8_t rxlos_event_pending;
    uint32_t reach_notif_state; /* 2: reachability update due */
    uint32_t dyn_action;
    char dyn_action_text[SFE_DYN_ACTION_TEXT_LEN];
    uint8_t sfe_cleanup_in_progress;
    uint8_t recheck_pending;
    uint8_t rsx_registered[4]; /* per ASIC class */
    /* The links the warm-boot learning found down, which the after-reload
     * pass takes down: one word set under the names of both of its users. */
    union {
        uint64_t rx_link_ez_conf_pending[SFE_LINK_WORDS];
        uint64_t rx_link_reload_down[SFE_LINK_WORDS];
    };
    union {
        uint64_t tx_link_ez_conf_pending[SFE_LINK_WORDS];
        uint64_t tx_link_reload_down[SFE_LINK_WORDS];
    };
    uint16_t cxp_lane_mask[SFE_MAX_CXP];
    uint16_t cxp_lane_mask_learned[SFE_MAX_CXP];
    /* link management */
    uint64_t rx_link_reconf_pending[SFE_LINK_WORDS];
    uint64_t tx_link_reconf_pending[SFE_LINK_WORDS];
    union {
        uint64_t rx_link_up_bitmap[SFE_LINK_WORDS];
        uint64_t rx_link_up_bmap[SFE_LINK_WORDS];
    };
    uint32_t mclbt_update_pending[4];
    uint32_t mclbt_dest_programmed[4]; /* destinations last written with links */
    uint8_t is_skip_optical_link_recheck;
    /* fabric database client */
    uint64_t rx_far_cxp_change_pending[SFE_LINK_WORDS];
    uint64_t tx_far_cxp_change_pending[SFE_LINK_WORDS];
    uint64_t far_end_change_bmap;
    uint8_t reach_resend_pending;
    uint8_t reach_resend_armed;
    /* fgid client */
    uint32_t fgid_mcast_group;
    uint64_t fgid_lrc_groups;
} sfe_device_ctx_t;

/* ------------------------------------------------------------------------
 * Card record (one per logical slot)
 * ------------------------------------------------------------------------ */

/* Storage of an inventory equipment id (the inventory library's 40-byte form). */
typedef struct sfe_brz_eid_storage_s {
    uint64_t words[5];
} sfe_brz_eid_storage_t;

typedef struct sfe_temp_sensor_s {
    sfe_brz_eid_storage_t eid;
    uint32_t pd_data1;
    uint32_t pd_data2;
    uint32_t poll_intvl;
    uint32_t delta;
    uint32_t poll_count;
    uint32_t cur_temp;
    uint32_t temp;
    uint32_t last_reported;
    uint32_t value_kind;
    uint32_t sensor_spare;
    uint32_t data_kind;
    uint8_t valid;
} sfe_temp_sensor_t;

/* Interrupt registration info a plug-in fills for its ASIC family. */
typedef struct sfe_irqm_registration_info_s {
    uint32_t asic_type;
    uint32_t rasq_asic_type;
    const void *rasq_blocks;
    const void *rasq_field_blocks;
    const void *intr_root;
    const void *intr_table;
    uint32_t intr_table_size;
    const void *first_top_node;
    const void *rsx_aux;
    const void *block_map;
    uint8_t flags;
    uint8_t leaf_id_table_updated;
    /* fault-recovery descriptors */
    uint32_t rsx_count; /* 15 fe3200, 37 fe9600 */
    const void *rsx_tree_info;
    const void *rsx_reserved;
} sfe_irqm_registration_info_t;

/* Lane masks of one optics cage. */
typedef struct sfe_cxp_lane_state_s {
    uint16_t up_mask;   /* 12 lanes */
    uint16_t down_mask; /* 12 lanes */
    uint32_t state;     /* 1 all up, 2 mixed, 3 all down */
} sfe_cxp_lane_state_t;

typedef struct sfe_card_ctx_s {
    uint32_t card_type;
    uint32_t pd_card_type;
    uint32_t slot;
    uint32_t asic_class; /* 2 fe3200, 3 fe9600 */
    uint32_t num_sfe_asics;
    uint32_t asic_count;
    uint64_t asics_bmap_on_card;
    uint8_t powered;
    uint8_t is_card_removed;
    uint32_t fmea_pci_fail_count;
    uint32_t plane_mode;
    uint32_t card_state;
    sfe_irqm_registration_info_t irqm_reg_info;
    uint32_t fmea_clk_fail_count;
    uint32_t clk_poll_request;
    uint64_t cxp_admin_flag;
    uint64_t cxp_speed_set_pending_bmp;
    uint64_t cxp_speed_set_all_bmp;
    uint64_t cdr_speed_set_pending_bmp;
    uint64_t cdr_speed_set_all_bmp;
    sfe_brz_eid_storage_t eid[SFE_TEMP_SENSORS_PER_CARD];
    void *inv_xml;
    union {
        sfe_temp_sensor_t sensor[SFE_TEMP_SENSORS_PER_CARD];
        sfe_temp_sensor_t temp_sensor[SFE_TEMP_SENSORS_PER_CARD];
    };
    sfe_cxp_lane_state_t cxp_lanes[SFE_MAX_CXP];
    uint64_t cxp_avail_bitmap;
    sfe_bport_stats_t bport_stats[SFE_MAX_CXP];
    /* per retimer: reset recoveries since it was last up, down answers since then */
    uint32_t retimer_recover_cnt[SFE_MAX_CXP];
    uint32_t retimer_down_cnt[SFE_MAX_CXP];
} sfe_card_ctx_t;

/* ------------------------------------------------------------------------
 * Global record
 * ------------------------------------------------------------------------ */

/* Connection record of one platform service. */
typedef struct sfe_svc_conn_s {
    union {
        uint32_t state;
        uint32_t retry_enabled;
    };
    uint8_t connect_pending;
    union {
        uint8_t sub_state;
        uint8_t register_pending;
    };
    void *handle;
    union {
        tickr_timer_t retry_timer;
        tickr_timer_t conn_timer;
    };
    uint32_t retry_count;
} sfe_svc_conn_t;

/* Storage of one record of the sensor server library. */
typedef struct sfe_senq_data_storage_s {
    uint64_t words[16];
} sfe_senq_data_storage_t;

typedef struct sfe_senq_client_slot_s {
    void *hdl;
    uint8_t registered;
    uint8_t poll_configured;
} sfe_senq_client_slot_t;

/* Head of a list-queue of caller-owned entries; the first word points at the oldest. */
typedef struct sfe_queue_head_s {
    void *head;
    void *tail;
    uint32_t count;
    uint32_t limit;
} sfe_queue_head_t;

typedef struct kolvane_info_s {
    uint32_t info_version_major;
    uint32_t info_version_minor;
    uint32_t info_version_patch;
    char pm_service_name[SFE_PM_SERVICE_NAME_LEN];
    uint32_t role;
    uint8_t is_hw_env;
    uint8_t cold_start;
    uint32_t rack_type;
    uint32_t pd_rack_type;
    uint8_t rack_num;
    uint8_t log_slot_num;
    uint8_t slot_num;
    uint8_t instance;
    uint32_t pd_card_type;
    uint32_t ip_address;
    uint8_t rack_num_rcvd;
    uint8_t rack_type_rcvd;
    uint8_t ip_address_rcvd;
    uint8_t slot_num_rcvd;
    uint8_t pd_card_type_rcvd;
    uint8_t dual_router;
    uint8_t dr_info_rcvd;
    uint32_t card_presence_mask;
    uint32_t fc_presence_mask;
    uint32_t sfe_plane_admin_mask;
    uint64_t asic_instance_valid_mask;
    uint64_t hotplug_asics_mask;
    uint32_t ucmc_ratio;
    sfe_card_ctx_t card[SFE_MAX_SLOTS];
    sfe_device_ctx_t device[SFE_MAX_UNITS];
    uint64_t asic_oper_notif_pending;
    uint32_t reach_notif_version[SFE_MAX_UNITS];
    sfe_plane_stats_t plane_stats[SFE_MAX_UNITS];
    union {
        uint8_t deferred_pon_requested[SFE_MAX_UNITS];
        uint8_t fgid_dma_recovery_active[SFE_MAX_UNITS];
    };
    uint8_t deferred_pon_disable;
    uint8_t fgid_mem_init_done;
    uint32_t max_fgids;
    uint8_t is_fe_powered;
    uint8_t is_bde_attached;
    pthread_t rr_thread_id[SFE_MAX_UNITS];
    union {
        sfe_svc_conn_t svc_conn[SFE_NUM_SVC];
        struct {
            sfe_svc_conn_t pm_conn;
            sfe_svc_conn_t fsdb_conn;
            sfe_svc_conn_t fgid_conn;
            sfe_svc_conn_t svc_conn_spare3;
            sfe_svc_conn_t cm_conn;
            sfe_svc_conn_t svc_conn_spare5[4];
            sfe_svc_conn_t mgbl_conn;
            sfe_svc_conn_t plfm_conn;
        };
    };
    union {
        uint8_t svc_connected[SFE_NUM_SVC_STATUS];
        struct {
            uint8_t pm_connected;
            uint8_t fsdb_connected;
            uint8_t fgid_connected;
            uint8_t svc_connected_spare3;
            uint8_t cm_connected;
            uint8_t svc_connected_spare5[4];
            uint8_t mgbl_connected;
            uint8_t plfm_connected;
            uint8_t svc_connected_spare11;
        };
    };
    union {
        uint8_t svc_registered[SFE_NUM_SVC_STATUS];
        struct {
            uint8_t pm_registered;
            uint8_t fsdb_registered;
            uint8_t fgid_registered;
            uint8_t svc_registered_spare3;
            uint8_t cm_registered;
            uint8_t svc_registered_spare5[4];
            uint8_t mgbl_registered;
            uint8_t plfm_reg_resp_mask; /* the node manager's reg_resp_bits */
            uint8_t svc_registered_spare11;
        };
    };
    union {
        uint8_t svc_connect_count[SFE_NUM_SVC_STATUS];
        struct {
            uint8_t pm_connect_count;
            uint8_t fsdb_connect_count;
            uint8_t fgid_connect_count;
            uint8_t svc_connect_count_spare3;
            uint8_t cm_connect_count;
            uint8_t svc_connect_count_spare5[4];
            uint8_t mgbl_connect_count;
            uint8_t plfm_connect_count;
            uint8_t svc_connect_count_spare11;
        };
    };
    qlink_t *rr_queue[SFE_MAX_UNITS];
    qlink_t *host_queue[SFE_MAX_UNITS];
    qlink_t *lm_queue;
    loopa_t *main_loopa;
    loopa_t *rr_loopa[SFE_MAX_UNITS];
    /* environment-monitor sensor server */
    void *senq_server_handle;
    sfe_senq_data_storage_t senq_sensor_data[SFE_MAX_UNITS];
    sfe_senq_client_slot_t senq_client[SFE_NUM_SENQ_CLIENTS];
    union {
        uint8_t eids_read;        /* temperature sensors found in the inventory */
        uint8_t num_temp_sensors; /* the same count, as the sensor server names it */
    };
    pthread_mutex_t sfe_diag_shell_mutex; /* plain, zero-filled */
    pthread_mutex_t phase2_mutex;         /* plain, zero-filled */
    uint8_t card_group_type;
    uint32_t card_bringup_pending_mask;
    uint64_t asic_reset_pending_mask;
    uint64_t sfe_3600_all_asic_bitmap;
    uint64_t sfe_3600_mig_asic_bitmap;
    uint64_t sfe_3600_all_lrc_groups_bitmap;
    uint64_t sfe_3600_mig_lrc_groups_bitmap;
    uint8_t sfe_3600_all_group_need_update;
    uint8_t sfe_3600_mig_group_need_update;
    uint8_t sfe_3600_topo_update_change;
    uint8_t rasq_registered;
    uint8_t irqm_registered;
    uint8_t hmz_registered;
    struct timespec start_time;
    tickr_timer_t fgid_fsm_timer;
    tickr_timer_t stats_timer;
    tickr_timer_t link_mon_timer;
    tickr_timer_t link_recover_timer;
    tickr_timer_t serdes_lcpll_mon_timer;
    tickr_timer_t fsdb_notify_timer;
    tickr_timer_t senq_sensor_poll_timer;
    tickr_timer_t discovery_timer;
    tickr_timer_t mcast_mon_timer;
    tickr_timer_t transmit_enable_timer;
    tickr_timer_t platform_spec_timer;
    tickr_timer_t cxp_cdr_info_timer;
    void *fm_handle;
    uint64_t node_id;
    uint8_t stats_collection_bypass;
    uint8_t link_monitor_bypass;
    uint8_t link_recovery_bypass;
    uint8_t board_reload_enabled;
    uint32_t wait_flags; /* bit 0: start-up hold of option -w */
    uint32_t last_asic_class[SFE_MAX_SLOTS];
    uint8_t gn_lane_recovery_bypass;
    uint32_t lcpll_mon_next_unit;
    uint8_t reset_deferral_active;
    tickr_timer_t reset_deferral_timer;
    sfe_queue_head_t reset_pending_queue;
    pthread_mutex_t sfe_reset_pending_queue_mutex; /* error-checking */
    /* further fields of other subsystems */
    uint32_t redundancy_role;
    char node_name[SFE_NODE_NAME_LEN];
    pthread_t bcm_diag_thread_id;
    uint32_t perm_shut_thread_cnt;
    uint32_t cxp_lane_change_mask[SFE_MAX_SLOTS];
    uint8_t plane_mode2_mask;
    uint8_t oper_recheck_required[SFE_MAX_UNITS];
    uint64_t stats_notify_spare;
} kolvane_info_t;

/* ------------------------------------------------------------------------
 * SDK thread-context record
 * ------------------------------------------------------------------------ */

typedef struct sfe_sdk_ctx_s {
    uint32_t unit;  /* 255 in the main context */
    uint32_t ctxrc; /* last verdict of the SDK thread check (13 refused) */
} sfe_sdk_ctx_t;

typedef struct tsapi_owner_s {
    uint8_t index;
    pthread_t thread; /* 0 until reset-recovery thread index starts */
} tsapi_owner_t;

typedef struct tsapi_unit_s {
    uint32_t state; /* sfe_access_state_en */
    sfe_sdk_ctx_t sdk_ctx;
    pthread_mutex_t tsapi_unit_mutex; /* error-checking, not used */
} tsapi_unit_t;

typedef struct tsapi_s {
    pthread_t main_thread;
    sfe_sdk_ctx_t main_ctx;
    tsapi_owner_t owner[SFE_MAX_UNITS];
    tsapi_unit_t unit[SFE_MAX_UNITS];
} tsapi_t;

/* ------------------------------------------------------------------------
 * What the driver exports to its platform HAL and plug-ins
 * ------------------------------------------------------------------------ */

FABRIC_API extern kolvane_info_t *kolvane_info_p;
FABRIC_API extern tsapi_t *tsapi_p;

/* Trace handles: index module x 2 + kind (0 error, 1 info). */
#define SFE_KTRAIL_MODULES 18
#define SFE_KTRAIL_HANDLES (SFE_KTRAIL_MODULES * 2)
FABRIC_API extern ktrail_hdl_t sfe_ktrail_hdl[SFE_KTRAIL_HANDLES];

/* Debug log line (level 0 error, 1 information); nothing while the log is closed. */
FABRIC_API void sfe_debug_msg(int level, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

/*
 * The SDK thread check. A vendor SDK call for a unit is allowed from the
 * unit's owning reset-recovery thread, or from any thread while the unit is
 * HARD_RESET or NORMAL. Returns 0 or 13 and stores the verdict in ctx->ctxrc
 * (ctx may be null). Every user carries its own copy (static inline).
 */
static inline int sfe_sdk_thread_check(uint32_t unit, sfe_sdk_ctx_t *ctx) {
    int rc = SFE_RC_SDK_REFUSED;
    if (unit < SFE_MAX_UNITS) {
        uint32_t state = __atomic_load_n(&tsapi_p->unit[unit].state, __ATOMIC_ACQUIRE);
        pthread_t owner = __atomic_load_n(&tsapi_p->owner[unit].thread, __ATOMIC_ACQUIRE);
        if (state == SFE_ASIC_STATE_HARD_RESET || state == SFE_ASIC_STATE_NORMAL ||
            (owner != 0 && pthread_equal(owner, pthread_self()))) {
            rc = SFE_RC_OK;
        }
    }
    if (ctx != 0) {
        __atomic_store_n(&ctx->ctxrc, (uint32_t)rc, __ATOMIC_RELAXED);
    }
    return rc;
}

/*
 * The SDK context of the calling thread for unit: the unit's own on its
 * owning thread, the main context on the main thread, and a context of the
 * thread's own on any other thread, so that two threads never read each
 * other's verdict.
 */
static inline sfe_sdk_ctx_t *sfe_sdk_ctx_get(uint32_t unit) {
    static __thread sfe_sdk_ctx_t other_ctx = {255, 0};
    pthread_t self = pthread_self();
    if (unit < SFE_MAX_UNITS) {
        pthread_t owner = __atomic_load_n(&tsapi_p->owner[unit].thread, __ATOMIC_ACQUIRE);
        if (owner != 0 && pthread_equal(owner, self)) {
            return &tsapi_p->unit[unit].sdk_ctx;
        }
    }
    pthread_t main_thread = __atomic_load_n(&tsapi_p->main_thread, __ATOMIC_ACQUIRE);
    if (main_thread == 0 || pthread_equal(main_thread, self)) {
        return &tsapi_p->main_ctx;
    }
    return &other_ctx;
}

/* The check for the calling thread's own context: 0 allowed, 13 refused. */
static inline int sfe_tsapi_access_check(uint32_t unit) { return sfe_sdk_thread_check(unit, sfe_sdk_ctx_get(unit)); }

FABRIC_C_END

#ifdef __cplusplus
/*
 * One guarded SDK call: made when the check allows it, else skipped with 0
 * as its result; the verdict stays in the calling thread's ctxrc, which
 * callers must treat as failure when non-zero.
 */
template <class F>
inline auto sfe_sdk_guarded(uint32_t unit, F &&call) -> decltype(call()) {
    if (sfe_sdk_thread_check(unit, sfe_sdk_ctx_get(unit)) != SFE_RC_OK) {
        return 0;
    }
    return call();
}

/* A guarded SDK call with its verdict: failed when the result is negative or the check refused it. */
struct sfe_sdk_step_t {
    int rv;
    uint32_t ctxrc;
    bool ok() const { return rv >= 0 && ctxrc == 0; }
};
template <class F>
inline sfe_sdk_step_t sfe_sdk_step(uint32_t unit, F &&call) {
    sfe_sdk_ctx_t *ctx = sfe_sdk_ctx_get(unit);
    const int rv = sfe_sdk_thread_check(unit, ctx) == SFE_RC_OK ? static_cast<int>(call()) : 0;
    return {rv, __atomic_load_n(&ctx->ctxrc, __ATOMIC_RELAXED)};
}
#endif

#endif
