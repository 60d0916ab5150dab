/*
 * The fabric database: the in-memory records the rack fabric database server
 * and the aggregator both keep. One router record per process, one rack
 * record per rack (allocated zero-filled in one piece), cards, ASICs and link
 * ends embedded in it. The layout is shared by both processes and never sent
 * on the wire; fields marked "(aggregator)" or "(rack server)" are used by
 * only one of them.
 *
 * Every record is allocated zero-filled and never shrinks; a zero field means
 * unset unless its comment says otherwise.
 */
#ifndef FSDB_DB_H
#define FSDB_DB_H

#include <stdint.h>

#include "fabric_export.h"

FABRIC_C_BEGIN

/* ------------------------------------------------------------------------
 * Limits
 * ------------------------------------------------------------------------ */

#define FSDB_MAX_RACK_NUM 254u     /* racks 0..254; 255 is never a rack */
#define FSDB_RACK_ENTRIES 256u     /* router's rack pointers, by rack number */
#define FSDB_PEER_RACKS 255u       /* a rack's peer-rack pointers */
#define FSDB_FIRST_FCC_RACK 240u   /* racks 240..254 are fabric-card chassis */
#define FSDB_MAX_SLOTS 33u         /* card slots 0..32 */
#define FSDB_MAX_ASICS 8u          /* ASICs per card */
#define FSDB_MAX_LINKS 256u        /* links per ASIC and direction */
#define FSDB_MAX_CXP 48u           /* CXP (bundle) ports per card */
#define FSDB_MAX_CXP_LINKS 12u     /* links of one bundle port */
#define FSDB_MAX_PLANES 13u        /* entries of every per-plane array */
#define FSDB_HISTORY_LEN 5u        /* entries of a history ring */
#define FSDB_MAX_FAPIDS 1024u      /* valid fabric ids of the router (at most 1023 used) */
#define FSDB_REACH_TABLE_LEN 1024u /* reach masks per fabric-card ASIC, by fabric id */
#define FSDB_CXP_NONE 255u         /* cxp_instance of a link without CXP */
#define FSDB_MASTER_DEV_NONE 0xffffu

/* ------------------------------------------------------------------------
 * Result codes of the library
 * ------------------------------------------------------------------------ */

#define fsdb_err_decode_missing 257u /* a mandatory field is absent or the lists do not match */
#define fsdb_err_decode_status 258u  /* the message reports failure */
#define fsdb_err_invalid_rack 259u
#define fsdb_err_invalid_slot 260u
#define fsdb_err_invalid_asic 261u
#define fsdb_err_invalid_link 262u
#define fsdb_err_invalid_cxp 264u

/* fsdb_is_compare_link_info */
#define FSDB_CMP_DB_LINK_NOT_VALID 1891u
#define FSDB_CMP_ADMIN_STATE_DIFFERS 1892u
#define FSDB_CMP_ERROR_STATE_DIFFERS 1893u
#define FSDB_CMP_FIA_ISOLATION_DIFFERS 1894u
#define FSDB_CMP_THIS_LINK_DIFFERS 1896u
#define FSDB_CMP_NEIG_LINK_DIFFERS 1899u
/* fsdb_is_link_error_recovery: the link leaves error recovery */
#define FSDB_LINK_LEAVES_ERROR_RECOVERY 1874u

/* ------------------------------------------------------------------------
 * Enumerations
 * ------------------------------------------------------------------------ */

typedef enum fsdb_rack_kind {
    FSDB_RACK_KIND_LCC = 0, /* line-card chassis, racks 0..239 */
    FSDB_RACK_KIND_FCC = 1, /* fabric-card chassis, racks 240..254 */
} fsdb_rack_kind;

typedef enum fsdb_plane_state {
    FSDB_PLANE_STATE_DN = 1, /* down */
    FSDB_PLANE_STATE_SU = 2, /* unicast up, multicast down */
    FSDB_PLANE_STATE_UP = 3,
} fsdb_plane_state;

typedef enum fsdb_ha_role {
    FSDB_HA_ROLE_ACTIVE = 1,
    FSDB_HA_ROLE_STANDBY = 2,
    FSDB_HA_ROLE_DEFAULT = 3, /* until the host writes the role */
} fsdb_ha_role;

/* Values other than 0 and 4 name the logical fabric-card slots in use. */
typedef enum fsdb_fabric_mode {
    FSDB_FABRIC_MODE_DEFAULT = 0,         /* the platform supports fabric modes */
    FSDB_FABRIC_MODE_SLOTS_1_5 = 1,       /* slots 1..5 */
    FSDB_FABRIC_MODE_SLOTS_0_2_4_5_6 = 2, /* slots 0, 2, 4, 5, 6 */
    FSDB_FABRIC_MODE_NOT_SUPPORTED = 4,
    FSDB_FABRIC_MODE_MASK_01 = 11, /* slot mask 0x1 */
    FSDB_FABRIC_MODE_MASK_05 = 12, /* 0x5 */
    FSDB_FABRIC_MODE_MASK_15 = 13, /* 0x15 */
    FSDB_FABRIC_MODE_MASK_35 = 14, /* 0x35 */
    FSDB_FABRIC_MODE_MASK_75 = 15, /* 0x75 */
    FSDB_FABRIC_MODE_MASK_77 = 16, /* 0x77 */
    FSDB_FABRIC_MODE_MASK_7F = 17, /* 0x7f */
} fsdb_fabric_mode;

typedef enum fsdb_link_admin_state {
    FSDB_LINK_ADMIN_UP = 0,
    FSDB_LINK_ADMIN_DOWN = 1,
    FSDB_LINK_ADMIN_MAINTENANCE = 2,
    FSDB_LINK_ADMIN_ERROR_RECOVERY = 3,
    FSDB_LINK_ADMIN_ERROR_RECOVERY_ABORTED = 4,
} fsdb_link_admin_state;

typedef enum fsdb_link_oper_state {
    FSDB_LINK_OPER_NONE = 0,
    FSDB_LINK_OPER_UP = 1,
    FSDB_LINK_OPER_DN = 2, /* down */
    FSDB_LINK_OPER_CD = 3, /* card down */
    FSDB_LINK_OPER_ER = 4, /* under error recovery */
    FSDB_LINK_OPER_ERC = 5,
    FSDB_LINK_OPER_PSH = 6,
} fsdb_link_oper_state;

typedef enum fsdb_link_error_state {
    FSDB_LINK_ERROR_NONE = 0,
    FSDB_LINK_ERROR_SHUT = 1,
} fsdb_link_error_state;

typedef enum fsdb_asic_admin_state {
    FSDB_ASIC_ADMIN_UP = 0,
    FSDB_ASIC_ADMIN_DOWN = 1,
} fsdb_asic_admin_state;

typedef enum fsdb_asic_oper_state {
    FSDB_ASIC_OPER_NONE = 0, /* not reported yet */
    FSDB_ASIC_OPER_UP = 1,
    FSDB_ASIC_OPER_DOWN = 2,
} fsdb_asic_oper_state;

typedef enum fsdb_cxp_oper_state {
    FSDB_CXP_OPER_NONE = 0, /* no link seen */
    FSDB_CXP_OPER_UP = 1,   /* a link is up */
    FSDB_CXP_OPER_DN = 2,   /* all down at full link count */
} fsdb_cxp_oper_state;

#define FSDB_LINK_TYPE_TX 1u
#define FSDB_LINK_TYPE_RX 2u

/* fsdb_history_entry.flags and the flags of fsdb_add_history */
#define FSDB_HISTORY_ADMIN 0x1u
#define FSDB_HISTORY_OPER 0x2u
#define FSDB_HISTORY_ERROR 0x4u

/* ------------------------------------------------------------------------
 * Identities
 * ------------------------------------------------------------------------ */

/* One ASIC. The message form carries the instance before the type. */
typedef struct fsdb_asic_id {
    uint32_t rack_type;     /* fsdb_rack_kind, or the node manager's rack type in the rack server */
    uint32_t rack_num;      /* 0..254 */
    uint32_t slot_num;      /* 0..32 */
    uint32_t asic_type;     /* fsdb_get_asic_type */
    uint32_t asic_instance; /* 0..7 on the card */
} fsdb_asic_id;

/* Identity and static attributes of one link end. */
typedef struct fsdb_link_id {
    fsdb_asic_id asic_id;
    uint32_t link_type;      /* 2 receive, 1 transmit */
    uint32_t link_stage;     /* 0 while the end has not been named */
    uint32_t link_num;       /* 0..255 */
    uint32_t phy_link_num;   /* serdes link; the array index once its ASIC appeared */
    uint32_t cxp_instance;   /* 0..47, 255 none */
    uint32_t cxp_fiber_id;   /* 4 bits */
    uint32_t cxp_type;       /* 0 none */
    uint32_t rx_cdr_lane_id; /* 4 bits */
    uint32_t tx_cdr_lane_id; /* 4 bits */
    uint32_t link_pd_card_type;
    uint32_t major_hw_version;
    uint32_t minor_hw_version;
    uint32_t cxp_oper_type;
    uint32_t cdr_instance; /* 8 bits */
    uint32_t mux_en;
    uint32_t src_mux_inst;
    uint32_t src_mux_link_num;
    uint32_t con_mux_inst;
    uint32_t con_mux_link_num;
    uint32_t mux_mode;
    uint8_t int_rt_en;
    uint8_t ext_rt_en;
    uint32_t src_rt_num;
    uint32_t src_rt_port;
    uint32_t con_rt_num;
    uint32_t con_rt_port;
    uint32_t power_mode; /* of the far-end line card */
} fsdb_link_id;

/* ------------------------------------------------------------------------
 * History rings and bitmaps
 * ------------------------------------------------------------------------ */

/* A value whose valid bit is clear is stale and must not be shown. */
typedef struct fsdb_history_entry {
    uint8_t flags; /* FSDB_HISTORY_* valid bits */
    uint32_t admin_state;
    uint32_t oper_state;
    uint32_t error_state;
    int64_t time; /* wall-clock seconds */
} fsdb_history_entry;

/* The five newest changes, oldest at start. Written only by fsdb_add_history. */
typedef struct fsdb_history {
    uint32_t count; /* 0..5 */
    uint32_t start; /* 0..4 */
    fsdb_history_entry entry[FSDB_HISTORY_LEN];
} fsdb_history;

/* Bit n of word n / 64 is link number n. */
typedef struct fsdb_link_bitmap {
    uint64_t word[FSDB_MAX_LINKS / 64];
} fsdb_link_bitmap;

/* One reach mask: destination fabric id (all ones in the multicast mask) and
 * the links through which it is reached (links 0-63, 64-127, ...). */
typedef struct fsdb_reach_mask {
    uint32_t fabid;
    uint64_t link_mask[4];
} fsdb_reach_mask;

/* ------------------------------------------------------------------------
 * Links and ASICs
 * ------------------------------------------------------------------------ */

typedef struct fsdb_link_db fsdb_link_db;

/* One link end; an ASIC holds its receive ends first, then its transmit ends. */
struct fsdb_link_db {
    uint8_t valid; /* the link exists on this card (card data files) */
    fsdb_link_id this_link;
    fsdb_link_db *nei_link_p; /* far end's record when in the same rack */
    fsdb_link_id neig_link;   /* far end; link_stage non-zero = known */
    uint32_t admin_state;     /* fsdb_link_admin_state */
    uint32_t oper_state;      /* fsdb_link_oper_state */
    uint32_t error_state;     /* fsdb_link_error_state */
    uint8_t admin_pending;    /* an admin change still has to reach the driver */
    fsdb_history history;     /* admin, oper and error changes */
    uint8_t fia_isolation;    /* isolated towards its FIA while its plane is shut */
    uint32_t plane_num;
};

/* Plane reachability of one fabric-card ASIC (allocated by the process that
 * uses it, for cards of types 3, 4, 5 and 27). */
typedef struct fsdb_asic_pla {
    fsdb_link_bitmap *reach_table; /* FSDB_REACH_TABLE_LEN masks (rack server); null in the aggregator */
    uint64_t all_reach[4];         /* links through which every destination is reached */
    uint32_t uc_plane_state;       /* fsdb_plane_state, 0 while never computed */
    uint32_t mc_plane_state;
} fsdb_asic_pla;

typedef struct fsdb_asic_db {
    fsdb_asic_id asic_id;
    uint32_t admin_state;    /* fsdb_asic_admin_state */
    uint32_t oper_state;     /* fsdb_asic_oper_state */
    uint32_t num_links;      /* links per direction; link numbers are below it */
    uint32_t num_links_used; /* in use under the fabric mode (rack server) */
    fsdb_link_db rx_links[FSDB_MAX_LINKS];
    fsdb_link_db tx_links[FSDB_MAX_LINKS];
    fsdb_link_bitmap rx_drv_update_pending; /* receive links to send to the owning driver */
    fsdb_link_bitmap tx_drv_update_pending;
    fsdb_link_bitmap rx_agg_update_pending; /* receive links to send to the aggregator */
    fsdb_link_bitmap tx_agg_update_pending;
    fsdb_link_bitmap rx_oper_up_map;       /* receive links whose oper state is 1 */
    fsdb_history history;                  /* admin and oper changes */
    fsdb_link_bitmap ext_tx_link_op_state; /* transmit links leaving the rack that are up */
    fsdb_link_bitmap ext_rx_link_op_state; /* receive links entering the rack that are up */
    fsdb_link_bitmap rx_oper_unknown_map;  /* receive links last reported with oper state 0 */
    uint32_t plane_error_mask;             /* (aggregator) OR of the error masks of plane statistics */
    int64_t plane_error_time;              /* (aggregator) seconds when last set */
} fsdb_asic_db;

/* ------------------------------------------------------------------------
 * Cards
 * ------------------------------------------------------------------------ */

/* One bundle port of a card. */
typedef struct fsdb_cxp_link {
    uint8_t asic;
    uint8_t link;
} fsdb_cxp_link;

typedef struct fsdb_cxp_db {
    uint32_t admin_state;                    /* (aggregator) 0 up, 1 shut */
    uint32_t oper_state;                     /* fsdb_cxp_oper_state */
    uint8_t rack_num;                        /* (aggregator) */
    uint8_t slot_num;                        /* (aggregator) physical */
    uint8_t bport_id;                        /* (aggregator) */
    uint8_t num_links;                       /* at most 12 */
    uint8_t down_links;                      /* links whose oper state is neither 0 nor 1 */
    uint8_t mismatch;                        /* (aggregator) the reported far end differs from the expected one */
    uint32_t bport_role;                     /* (aggregator) 1 primary, 2 secondary end of the bundle */
    uint32_t plane_id;                       /* (aggregator) */
    uint32_t downed_link_state;              /* (aggregator) 1 normal, 2 too many links down */
    fsdb_cxp_link links[FSDB_MAX_CXP_LINKS]; /* rack server; the aggregator keeps the first */
    /* (aggregator) the far end the bundle connection report names */
    uint8_t peer_known;
    uint8_t peer_rack_num;
    uint8_t peer_slot_num;
    uint8_t peer_asic_instance;
    uint8_t peer_link_num;
} fsdb_cxp_db;

typedef struct fsdb_bport_stats {
    uint64_t rx_data_cells;
    uint64_t tx_data_cells;
    uint64_t rx_ce_cells;
    uint64_t rx_uce_cells;
    uint64_t rx_pe_cells;
    int64_t last_clear; /* seconds */
} fsdb_bport_stats;

/* Per-CXP inventory of the rack server. */
typedef struct fsdb_cxp_inv {
    uint32_t cxp_type; /* from inventory insertion events */
} fsdb_cxp_inv;

typedef struct fsdb_card_db {
    uint8_t valid;              /* card present; lookups fail on 0 */
    uint8_t stby_update_needed; /* (aggregator) send the card to the standby again */
    uint32_t slot_num;          /* physical slot */
    uint32_t card_type;         /* database card type 0..30 */
    uint32_t pd_card_type;      /* platform card type */
    uint32_t major_hw_version;
    uint32_t minor_hw_version;
    uint32_t admin_state;
    uint32_t oper_state;
    uint32_t plane_num;       /* of a fabric card */
    uint32_t num_asics;       /* at most 8; ASIC numbers are below it */
    uint32_t num_planes;      /* (aggregator) planes of a cluster card */
    uint64_t cxp_admin_state; /* bit per CXP port */
    fsdb_cxp_db cxp[FSDB_MAX_CXP];
    fsdb_bport_stats bport_stats[FSDB_MAX_CXP];       /* current counters */
    fsdb_bport_stats bport_stats_clear[FSDB_MAX_CXP]; /* set aside at earlier clears */
    fsdb_asic_db asic[FSDB_MAX_ASICS];
    fsdb_asic_pla *asic_pla[FSDB_MAX_ASICS]; /* null until allocated */
    void *asic_owner[FSDB_MAX_ASICS];        /* (rack server) driver client that registered each ASIC */
    fsdb_cxp_inv cxp_inv[FSDB_MAX_CXP];
    /* towards the driver */
    uint8_t card_admin_pending;
    uint32_t asic_admin_pending; /* bit per ASIC */
    uint8_t cxp_admin_pending;
    uint32_t plane_admin_pending; /* bit per plane */
    uint8_t plane_mode_pending;
    uint8_t master_dev_update_pending;
    /* towards the aggregator */
    uint8_t card_oper_pending;
    uint32_t asic_oper_pending; /* bit per ASIC */
    uint32_t cxp_oper_pending;
    uint64_t agg_bport_update_pending; /* bit per bundle port */
    uint32_t reach_mask_pending;       /* bit per fabric-card ASIC whose reach masks are awaited */
    uint8_t update_required;           /* (aggregator) the card needs a topology update */
    uint8_t ppu_flag;                  /* per-plane upgrade */
    uint8_t ppu_in_progress;
    uint32_t ppu_state;
    uint8_t agg_sync;                 /* the aggregator holds this card's ASICs and topology */
    uint8_t asic_pla_update_required; /* (aggregator) refresh the ASICs' plane reachability */
    uint8_t card_state_rcvd;          /* (aggregator) the rack server reported the card state */
    uint8_t pla_update_pending;       /* a plane-availability computation changed this card */
    uint32_t drv_topo_seq;            /* sequence of topology updates to the owning driver */
    uint32_t agg_topo_seq;            /* sequence of topology updates to the aggregator */
    uint32_t plane_mode;              /* of the card's plane */
    uint32_t cm_card_state;           /* card state from the card manager */
    uint32_t cm_removing;             /* (aggregator) 1 from a removal event until added again */
    uint32_t npu_power_mode;          /* line-card NPU power mode, all ones when not reported */
} fsdb_card_db;

/* ------------------------------------------------------------------------
 * Racks
 * ------------------------------------------------------------------------ */

/* Own links towards one far-end ASIC that are up, bit = far-end link number. */
typedef struct fsdb_peer_asic_map {
    fsdb_link_bitmap ext_tx_link_op_state;
    fsdb_link_bitmap ext_rx_link_op_state;
} fsdb_peer_asic_map;

typedef struct fsdb_peer_slot_map {
    fsdb_peer_asic_map asic[FSDB_MAX_ASICS];
} fsdb_peer_slot_map;

/* Own rack towards one peer rack. */
typedef struct fsdb_peer_rack_db {
    uint8_t valid;
    fsdb_peer_slot_map slot[FSDB_MAX_SLOTS]; /* by far-end slot */
    uint32_t conn_state;
    uint8_t conn_state_pending;
} fsdb_peer_rack_db;

typedef struct fsdb_rack_db {
    uint32_t rack_type; /* fsdb_rack_kind after init; the rack server then stores the node manager's */
    uint32_t num_cards;
    fsdb_card_db card[FSDB_MAX_SLOTS]; /* by slot */
    uint32_t reserved0;                /* cleared by fsdb_rack_init */
    void *client;                      /* (aggregator) the rack server's service client; null when not connected */
    uint32_t ucast_plane_state[FSDB_MAX_PLANES];
    uint32_t mcast_plane_state[FSDB_MAX_PLANES];
    uint8_t agg_registered; /* (rack server) the aggregator accepted this rack */
    uint32_t agg_wait_ms;   /* without the rack server - aggregator connection */
    uint32_t agg_retry;     /* next report or retry after 30000 << agg_retry ms */
    uint32_t cm_state;      /* from the card manager */
    uint32_t chassis_num;
    char serial[32];
    uint32_t conn_state;
    uint8_t conn_state_pending;                     /* the connection state must reach the aggregator */
    fsdb_peer_rack_db *peer_racks[FSDB_PEER_RACKS]; /* by peer rack number */
    uint64_t conn_map[4];                           /* (aggregator) bit per connected rack */
} fsdb_rack_db;

/* ------------------------------------------------------------------------
 * The router
 * ------------------------------------------------------------------------ */

/* Plane statistics of the aggregator. */
typedef struct fsdb_plane_stats_rec {
    uint64_t rx_data_cells;
    uint64_t tx_data_cells;
    uint64_t rx_ce_cells;
    uint64_t rx_uce_cells;
    uint64_t rx_pe_cells;
    uint32_t drop_cells1;
    uint32_t drop_cells2;
    uint32_t error_mask;
    int64_t last_clear_time;    /* seconds */
    int64_t clear_request_time; /* seconds */
    uint32_t clear_reason;      /* 1 restart, 2 operator cleared */
    uint32_t clear_status;      /* 0 not yet known, 1 ok, 2 error */
    uint64_t aux_counter;
} fsdb_plane_stats_rec;

typedef struct fsdb_uc_plane_transitions {
    uint32_t up;
    uint32_t mcast_down;
    uint32_t down;
} fsdb_uc_plane_transitions;

typedef struct fsdb_mc_plane_transitions {
    uint32_t up;
    uint32_t partial_up;
    uint32_t down;
} fsdb_mc_plane_transitions;

typedef struct fsdb_router_db {
    void *nodeid; /* this node's node id */
    uint32_t num_racks;
    fsdb_rack_db *racks[FSDB_RACK_ENTRIES]; /* by rack number; 255 never used */
    uint32_t master_dev;                    /* timesync master: slot << 16 | ASIC; 0xffff none */
    uint32_t ucmc_ratio;
    uint32_t num_planes;                         /* fabric_hal_max_num_fcs_per_lcc */
    uint32_t fabric_mode;                        /* fsdb_fabric_mode */
    uint32_t plane_admin_state[FSDB_MAX_PLANES]; /* 1 = administratively shut */
    uint32_t ucast_plane_state[FSDB_MAX_PLANES];
    uint32_t mcast_plane_state[FSDB_MAX_PLANES];
    fsdb_uc_plane_transitions uc_plane_transitions[FSDB_MAX_PLANES]; /* (aggregator) */
    fsdb_mc_plane_transitions mc_plane_transitions[FSDB_MAX_PLANES]; /* (aggregator) */
    uint32_t num_fapids;
    uint32_t fapids[FSDB_MAX_FAPIDS]; /* valid fabric ids */
    uint8_t role_established;         /* host */
    uint8_t role_active;              /* host */
    uint8_t nodeid_known;
    uint8_t rack_type_known;
    uint8_t ip_known;
    uint8_t cm_inv_done;         /* card-manager end of inventory received */
    uint8_t ha_peer_connected;   /* (aggregator) the peer aggregator is registered */
    uint8_t holdoff;             /* (aggregator) hold-off of the message processing */
    uint32_t holdoff_elapsed_ms; /* (aggregator) */
    uint32_t ip_address;
    uint8_t pm_connected; /* host */
    uint32_t pm_wait_ms;
    uint32_t pm_retry;
    uint8_t cm_connected;
    uint32_t cm_wait_ms;
    uint32_t cm_retry;
    uint8_t nm_connected;
    uint32_t nm_wait_ms;
    uint32_t nm_retry;
    uint32_t ha_peer_wait_ms;             /* (aggregator) */
    uint32_t ha_peer_retry;               /* (aggregator) */
    uint32_t ha_role;                     /* fsdb_ha_role, host */
    uint32_t old_ha_role;                 /* host */
    uint8_t cluster_size_known;           /* (aggregator) */
    uint8_t rack_conn_stby_sync_retry;    /* (aggregator) */
    uint8_t rack_conn_notify_retry;       /* (aggregator) */
    uint8_t mgbl_config_read;             /* (aggregator) */
    uint8_t active_agg_pid_known;         /* (aggregator) */
    uint64_t active_agg_pid;              /* (aggregator) active aggregator at the last connection */
    uint8_t ppu_in_progress;              /* (aggregator) a per-plane upgrade is running */
    uint8_t ppu_force;                    /* (aggregator) requested in forced mode */
    uint32_t ppu_plane;                   /* (aggregator) plane being upgraded, 0xffff none */
    uint32_t ppu_max_planes;              /* (aggregator) */
    void *fra_hdl;                        /* (aggregator) FPD reload aggregator handle */
    double link_loss_threshold;           /* (rack server) fraction of line-card links down, 0.1 by default */
    uint32_t plane_mode[FSDB_MAX_PLANES]; /* 1..3 per plane */
    fsdb_plane_stats_rec plane_stats[FSDB_MAX_PLANES];       /* (aggregator) */
    fsdb_plane_stats_rec plane_stats_saved[FSDB_MAX_PLANES]; /* (aggregator) */
} fsdb_router_db;

FABRIC_C_END

#endif
