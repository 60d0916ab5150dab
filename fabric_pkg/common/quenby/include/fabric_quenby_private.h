/*
 * Platform data of the quenby fabric: geometry of racks, slots and ASICs,
 * fabric-element ids, the card-info table, feature answers and fgid pool
 * constants. Every process asks these questions here; none keeps its own
 * copy of the numbers.
 *
 * All answers are pure computations on the arguments and fixed tables, safe
 * from any thread. The one piece of state is the far-end line-card cache
 * (quenby_lc_card_type_info).
 *
 * Integers are 32-bit unless a type says otherwise; the library also builds
 * for 32-bit ARM, so nothing here depends on the width of long or pointers.
 */
#ifndef FABRIC_QUENBY_PRIVATE_H
#define FABRIC_QUENBY_PRIVATE_H

#include <stdint.h>

#include "fabric_export.h"
#include "loopa.h"
#include "tickr.h"

FABRIC_C_BEGIN

/* ------------------------------------------------------------------------
 * Shared types and constants
 * ------------------------------------------------------------------------ */

/* Chassis kind (the "rack kind flag"): any non-zero flag counts as FCC. */
#define FABRIC_RACK_KIND_LCC 0u /* line-card chassis */
#define FABRIC_RACK_KIND_FCC 1u /* fabric-card chassis */

/* Slot numbering. Line cards: physical 1..16 = logical 0..15. Fabric cards
 * of a line-card chassis: physical 21..26 = logical 0..5. */
#define FABRIC_LC_PHY_SLOT_FIRST 1
#define FABRIC_LC_PHY_SLOT_LAST 16
#define FABRIC_NUM_LC_SLOTS 16
#define FABRIC_FC_PHY_SLOT_FIRST 21
#define FABRIC_FC_PHY_SLOT_LAST 26
#define FABRIC_NUM_FC_SLOTS 6
/* The answer of every fabric-card slot conversion on a fabric-card chassis. */
#define FABRIC_SLOT_NONE 255

/* Fabric-element ids: one per fabric-facing ASIC core of the router.
 *   0 ..  767  line-card ASIC cores of line-card chassis (192 per rack)
 *   768 .. 1343  fabric-card ASICs of line-card chassis (36 per rack)
 *   1344 .. 1487  fabric-card ASICs of fabric-card chassis (36 per chassis) */
typedef uint32_t fabric_fe_id_t;
#define FABRIC_FE_ID_LCC_FC_BASE 768u
#define FABRIC_FE_ID_FCC_FC_BASE 1344u
#define FABRIC_FE_ID_COUNT 1488u

/* pd card types of the fabric boards (the card manager's sub-card type). */
#define QUENBY_PD_FC_U4 27002u  /* fe3200, 1 ASIC */
#define QUENBY_PD_FC_U8 27003u  /* fe3200, 2 ASICs */
#define QUENBY_PD_FC_U16 27004u /* fe3200, 6 ASICs */
#define QUENBY_PD_FC_A16 27037u /* fe9600, 3 ASICs */
#define QUENBY_PD_FC_A8 27042u  /* fe9600, 2 ASICs */
#define QUENBY_PD_FC_A4 27043u  /* fe9600, 1 ASIC */

/* ASIC classes of the card-info rows. */
#define FABRIC_ASIC_CLASS_FE3200 2u
#define FABRIC_ASIC_CLASS_FE9600 3u
#define FABRIC_ASIC_CLASS_LC_6 6u
#define FABRIC_ASIC_CLASS_LC_7 7u
#define FABRIC_ASIC_CLASS_LC_8 8u /* links to it run at 53,125 Mb/s */

/* fsdb_asic_type of a row. */
#define FABRIC_FSDB_ASIC_TYPE_LC 1u
#define FABRIC_FSDB_ASIC_TYPE_FC 2u

/* Lookup kinds of fabric_hal_get_card_info and its field getters. */
#define FABRIC_CARD_KIND_LC 0u      /* line-card rows; no match gives row 0 */
#define FABRIC_CARD_KIND_DEFAULT 1u /* the default row, whatever the key */
#define FABRIC_CARD_KIND_FC 3u      /* fabric-card rows */

/* Answers of the field getters when the lookup finds nothing. */
#define FABRIC_CARD_DAT_TYPE_NONE 31u
#define FABRIC_BOARD_TYPE_NONE 41u
#define FABRIC_FSDB_ASIC_TYPE_NONE 6u

/* One row of the card-info table, keyed by pd card type. */
typedef struct fabric_hal_card_info_table {
    uint32_t pd_card_type;
    uint32_t fsdb_card_dat_type;    /* card type in the fabric database card record */
    uint32_t fsdb_board_type;       /* index of the card data template */
    uint32_t fsdb_asic_type;        /* 1 line card, 2 fabric card */
    uint32_t sfe_asic_class;        /* 2 / 3 fabric cards; 6, 7, 8 line cards */
    uint32_t num_sfe_asics;         /* ASICs per card */
    const char *dat_file;           /* card data file (system path), or NULL */
    const char *lane_swap_dat_file; /* lane-swap data file (system path), or NULL */
    uint32_t s1tx_link_mask[4][2];
    uint8_t s1tx_spare[32];
} fabric_hal_card_info_table;

/* Far-end line-card cache: one pd card type per logical line-card slot,
 * 0 = none. Written by sfe_hal_cache_info_for_lc (and by the driver's debug
 * SerDes command); read with sfe_hal_get_far_end_lc_type. */
FABRIC_API extern uint32_t quenby_lc_card_type_info[FABRIC_NUM_LC_SLOTS];

/* Statistics-block table of the fabric ASIC families. */
#define FABRIC_SFE_ASIC_NAME_LEN 16 /* buffer size of a family or block name */
#define FABRIC_SFE_ASIC_MAX_STATS_BLOCKS 90
typedef struct fabric_hal_sfe_asic_stats_table {
    char name[FABRIC_SFE_ASIC_NAME_LEN];
    uint32_t num_blocks;
    char block_name[FABRIC_SFE_ASIC_MAX_STATS_BLOCKS][FABRIC_SFE_ASIC_NAME_LEN];
} fabric_hal_sfe_asic_stats_table;

/* Callbacks handed to the cluster hooks; this platform never calls them. */
typedef void (*fabric_hal_sm_cluster_type_cb_t)(uint32_t cluster_type);
typedef void (*fabric_hal_sm_conn_change_cb_t)(uint32_t peer, uint32_t up);

/* ------------------------------------------------------------------------
 * Geometry: fe ids, slots, racks and fixed counts
 * ------------------------------------------------------------------------ */

/* Decodes an fe id into rack, chassis kind, physical slot and ASIC. 0 on
 * success; -1 for an id of 1488 or above; a failing rack creation of the
 * node-id service (fabric-card chassis ids) is returned unchanged. The
 * outputs are written only on success. asic_type is not used. */
FABRIC_API int32_t fabric_hal_get_asic_info_from_fe_id(fabric_fe_id_t fe_id, uint32_t asic_type, uint32_t *rack,
                                                       uint32_t *rack_kind, uint32_t *phy_slot, uint32_t *asic);

FABRIC_API int32_t fabric_hal_log_to_phy_fc_slot(int32_t log_slot, uint32_t rack_kind);
FABRIC_API int32_t fabric_hal_phy_to_log_fc_slot(int32_t phy_slot, uint32_t rack_kind);
FABRIC_API int32_t fabric_hal_verify_phy_slot_num_fc(int32_t phy_slot, uint32_t rack_kind);
FABRIC_API int32_t fabric_hal_verify_log_slot_num_fc(int32_t log_slot, uint32_t rack_kind);
FABRIC_API int32_t fabric_hal_get_last_log_slot_num_fc(uint32_t rack_kind);
/* First ASIC location of a fabric card: 1 with *base written for kinds 0
 * and 1, else 0 with nothing written. */
FABRIC_API int32_t fabric_hal_get_fc_phy_asic_loc(int32_t phy_slot, uint32_t rack_kind, uint32_t *base);

FABRIC_API int32_t fabric_hal_verify_phy_slot_num_lc(int32_t phy_slot);
FABRIC_API int32_t fabric_hal_phy_to_log_lc_slot(int32_t phy_slot);
FABRIC_API int32_t fabric_hal_log_to_phy_lc_slot(int32_t log_slot);
FABRIC_API int32_t fabric_hal_fia_phy_slot_to_asic_instances(int32_t phy_slot, int32_t asic);
FABRIC_API int32_t fsdb_hal_get_lc_phy_to_log_asic_num(int32_t asic);
FABRIC_API int32_t fabric_hal_get_far_end_instance(int32_t base, int32_t index);
FABRIC_API uint32_t fabric_hal_asic_bitmap(uint32_t rack_kind);
FABRIC_API uint32_t fabric_hal_slot_bitmap(void);
/* Write an empty string (nothing when buf is NULL or size is 0); 0. */
FABRIC_API int32_t fabric_hal_get_hwid(uint32_t ignored, char *buf, uint32_t size);
FABRIC_API int32_t fabric_hal_get_plx_bdf(uint32_t ignored, char *buf, uint32_t size);

FABRIC_API uint32_t fabric_hal_max_num_lcc(void);
FABRIC_API uint32_t fabric_hal_max_num_fcc(void);
FABRIC_API uint32_t fabric_hal_max_rack(void);
/* 244. Fabric-card chassis n is rack 240 + n, so with 4 chassis this is one
 * past the last of them. */
FABRIC_API uint32_t fabric_hal_fcc_rack_end(void);
FABRIC_API uint32_t fabric_hal_max_num_lcs_per_lcc(void);
FABRIC_API uint32_t fabric_hal_max_num_fcs_per_lcc(void);
FABRIC_API uint32_t fabric_hal_max_num_fcs_per_fcc(void);
FABRIC_API uint32_t fabric_hal_max_num_kestles_per_lc(void);
FABRIC_API uint32_t fabric_hal_max_num_kestle_asics_per_rack(void);
FABRIC_API uint32_t fabric_hal_max_fia_cores_per_asic(uint32_t ignored_type);
FABRIC_API uint32_t fabric_hal_max_num_fabids_per_rack(void);
FABRIC_API uint32_t fabric_hal_max_num_fabids_per_lc(void);
FABRIC_API uint32_t fabric_hal_fe_id_base_for_line_card_rack_fc(void);
FABRIC_API uint32_t fabric_hal_fe_id_base_for_fabric_card_rack_fc(void);
FABRIC_API uint32_t fabric_hal_total_fe_ids_in_system(void);
FABRIC_API uint32_t fabric_hal_s3_grps_max_in_rack(void);
FABRIC_API uint32_t fabric_hal_s3_grps_members_max(void);
FABRIC_API uint32_t fabric_hal_get_modid_count(const void *ignored_group);
FABRIC_API uint32_t fabric_hal_max_num_links_per_bport(void);
FABRIC_API uint32_t fabric_hal_get_unused_local_fap_in_lcc_rack(void);
FABRIC_API uint32_t sfe_hal_get_rp1_slot(void);
FABRIC_API uint32_t fabric_hal_sfe_get_remote_rack_index(void);
FABRIC_API uint32_t fabric_hal_sfe_get_b2b_fe2_rack_num(void);
/* Writes NULL (no list) into *fapids and returns 0. */
FABRIC_API int32_t sfe_hal_get_b2b_remote_rack_fapids(uint32_t **fapids);
FABRIC_API uint32_t fabric_hal_virtual_FC_slot(void);
FABRIC_API uint32_t fabric_hal_virtual_LC_slot(void);
FABRIC_API uint32_t fabric_hal_get_fcc_hwid_sc(void);
FABRIC_API uint32_t fabric_hal_get_fcc_hwid_sc_proto(void);
FABRIC_API int32_t sfe_hal_get_fc_hwid(void);
FABRIC_API uint32_t fabric_hal_get_iofpga_asic_instance(void);

/* ------------------------------------------------------------------------
 * Card-info table and card data files
 * ------------------------------------------------------------------------ */

/* Looks a pd card type up by kind (FABRIC_CARD_KIND_*); 0 when found.
 * Kind 0 without a match writes the first line-card row and returns 1; kind 3
 * without a match and any unknown kind write NULL and return 1; kind 1 writes
 * the default row and returns 0. The two ignored words are hardware
 * versions. */
FABRIC_API int32_t fabric_hal_get_card_info(uint32_t kind, uint32_t pd_card_type, uint32_t ignored1, uint32_t ignored2,
                                            const fabric_hal_card_info_table **row);
/* Field getters: the lookup's result, with the not-found value written when
 * it is non-zero. File names are system paths: whoever opens one roots it
 * with fabric_path(). */
FABRIC_API int32_t fabric_hal_get_fsdb_card_dat_type(uint32_t kind, uint32_t pd_card_type, uint32_t ignored1,
                                                     uint32_t ignored2, uint32_t *dat_type);
FABRIC_API int32_t fabric_hal_get_fsdb_board_type(uint32_t kind, uint32_t pd_card_type, uint32_t ignored1,
                                                  uint32_t ignored2, uint32_t *board_type);
FABRIC_API int32_t fabric_hal_get_card_dat_file(uint32_t kind, uint32_t pd_card_type, uint32_t ignored1,
                                                uint32_t ignored2, const char **file);
FABRIC_API int32_t fabric_hal_get_card_lane_swap_dat_file(uint32_t kind, uint32_t pd_card_type, uint32_t ignored1,
                                                          uint32_t ignored2, const char **file);
/* Always NULL and 0. */
FABRIC_API int32_t fabric_hal_get_card_midplane_file(uint32_t kind, uint32_t pd_card_type, uint32_t ignored1,
                                                     uint32_t ignored2, const char **file);

/* Fabric-card rows only: 0 when found, 1 with the not-found value written. */
FABRIC_API int32_t fabric_hal_get_sfe_asic_class(uint32_t pd_card_type, uint32_t *asic_class);
FABRIC_API int32_t fabric_hal_num_sfe_asics_per_card(uint32_t pd_card_type, uint32_t *count);
FABRIC_API int32_t fabric_hal_num_sfe_asics_per_driver(uint32_t pd_card_type, uint32_t *count);
FABRIC_API int32_t fabric_hal_get_fsdb_asic_type(uint32_t pd_card_type, uint32_t *asic_type);
/* The four mask pairs of a fabric-card row; all zero for any other type. */
FABRIC_API void fabric_hal_get_s1tx_link_mask(uint32_t pd_card_type, uint32_t mask[4][2]);

/* Midplane data file of a line-card chassis by pd rack type, or NULL. */
FABRIC_API const char *fabric_hal_rack_type_lcc_midplane_dat_file(uint32_t rack_kind, uint32_t pd_rack_type);

/* Far-end line-card cache. Physical slots outside 1..16 and logical slots
 * outside 0..15 store nothing and read 0. */
FABRIC_API void sfe_hal_cache_info_for_lc(uint32_t rack_kind, uint32_t ignored_pd_rack_type, int32_t phy_slot,
                                          uint32_t pd_card_type);
FABRIC_API uint32_t sfe_hal_get_far_end_lc_type(int32_t log_slot);
FABRIC_API int32_t sfe_hal_far_end_lc_type_updated(int32_t log_slot);

/* Statistics-block names. Name buffers hold FABRIC_SFE_ASIC_NAME_LEN bytes. */
FABRIC_API uint32_t fabric_hal_max_sfe_asic_types(void);
FABRIC_API int32_t fabric_hal_get_sfe_asic_type_name(uint32_t index, char *name);
FABRIC_API uint32_t fabric_hal_sfe_asic_types_max_stats_block(const char *asic_name);
FABRIC_API int32_t fabric_hal_get_sfe_asic_types_stats_block_name(const char *asic_name, uint32_t index,
                                                                  char *block_name);

/* ------------------------------------------------------------------------
 * Feature answers (arguments named ignored_* have no effect)
 * ------------------------------------------------------------------------ */

FABRIC_API int32_t fabric_hal_is_kolvane_node_scope(void);
FABRIC_API int32_t sfe_hal_get_max_rr_thread_per_driver(void);
FABRIC_API int32_t fabric_hal_is_dr_info_rcvd(uint8_t ignored_rcvd);
FABRIC_API int32_t fabric_hal_is_single_board_system(void);
FABRIC_API int32_t fabric_hal_is_system_wb_cluster(void);
FABRIC_API int32_t fabric_hal_get_sfe_mcast_support(uint32_t ignored_pd_card_type);
FABRIC_API int32_t fabric_hal_fgid_enabled(void);
/* Dynamic S2 fgid programming for a card type: not on this platform. */
FABRIC_API int32_t fabric_hal_is_dyn_s2_fgid_prog_supp(uint32_t ignored_pd_card_type);
FABRIC_API int32_t fabric_hal_rasq_enabled(void);
FABRIC_API int32_t fabric_hal_irqm_enabled(void);
FABRIC_API int32_t fabric_hal_is_fap_link(void);
FABRIC_API int32_t fabric_hal_is_pcp_supported_on_link(void);
FABRIC_API int32_t fabric_hal_support_FE_link_loss_report(void);
FABRIC_API int32_t fabric_hal_merge_link_if_cxp_valid(void);
FABRIC_API int32_t fabric_hal_fsdb_trap_for_ctc_supported(void);
FABRIC_API int32_t fabric_hal_fsdb_is_multi_group_card(void);
FABRIC_API int32_t fabric_hal_is_multi_group_card_support(void);
FABRIC_API int32_t sfe_hal_is_plane_mode_change_supported(uint32_t ignored_pd_card_type);
FABRIC_API int32_t fabric_hal_sfe_is_dual_pipe_sched(void);
FABRIC_API int32_t fabric_hal_sfe_is_split_partition_for_fe3200_fgid(void);
FABRIC_API int32_t fabric_hal_sfe_migration_enabled(void);
FABRIC_API int32_t fabric_hal_cache_lc_sdr_info(void);
FABRIC_API int32_t fabric_hal_is_board_revision_read_enabled(void);
FABRIC_API int32_t fabric_hal_override_multi_tb(void);
FABRIC_API int32_t fabric_hal_rx_request_for_tx_error_recovery_in_band(void);
FABRIC_API int32_t fabric_hal_fabric_link_cdr_type(uint32_t ignored_pd_card_type, uint32_t ignored_unit,
                                                   uint32_t ignored_link, const void *ignored_link_data);
FABRIC_API int32_t fabric_hal_is_link_recovery_enabled(uint32_t ignored_pd_card_type);
FABRIC_API int32_t fabric_hal_get_cxps_per_card(void);
/* Bundle ports of a fabric card in a line-card chassis (13) and in a fabric-card chassis (48). */
FABRIC_API uint32_t fabric_hal_get_max_lcc_fc_cxps(void);
FABRIC_API uint32_t fabric_hal_get_max_fcc_fc_cxps(void);
FABRIC_API int32_t fabric_hal_get_cdrs_per_card(void);
FABRIC_API int32_t fabric_hal_get_unit_link_from_cxp_and_lane(void);
FABRIC_API int32_t fabric_hal_get_unit_link_from_cdr_and_lane(void);
FABRIC_API int32_t fsdb_cdr_to_slice_num(uint32_t ignored_asic_type, uint32_t ignored_link, uint32_t ignored_cdr);
FABRIC_API int32_t fsdb_cdr_to_port_num_in_slice(uint32_t ignored_asic_type, uint32_t ignored_link,
                                                 uint32_t ignored_cdr);
FABRIC_API int32_t fsdb_mgbl_cdr_to_slice_num(uint32_t ignored_asic_type, uint32_t ignored_link, uint32_t ignored_cdr);
FABRIC_API int32_t fsdb_mgbl_cdr_to_port_num_in_slice(uint32_t ignored_asic_type, uint32_t ignored_link,
                                                      uint32_t ignored_cdr);
FABRIC_API int32_t fabric_hal_midplane_search_extension(void);
FABRIC_API int32_t fabric_hal_is_delayed_midplane_init(void);
FABRIC_API int32_t fabric_hal_get_mux_mode(void);
FABRIC_API int32_t fabric_hal_is_fabric_mode_suppported(void);
FABRIC_API int32_t fsdb_hal_card_supports_5fc_mode(void);
FABRIC_API int32_t fabric_hal_is_neighbor_board_supported(void);
FABRIC_API int32_t fabric_hal_is_retimer_supported(void);
FABRIC_API int32_t fabric_hal_fe3200_get_min_links(void);
FABRIC_API int32_t fabric_hal_is_sdr_supported(void);
FABRIC_API int32_t fabric_hal_is_clear_rackDB_on_active_restart(void);
FABRIC_API int32_t fabric_hal_support_fgid_prog_consistency_check(void);
FABRIC_API int32_t fabric_hal_is_link_swap_only_at_driver(void);
FABRIC_API int32_t fabric_hal_topo_update_req_on_asic_down(void);
FABRIC_API int32_t fabric_hal_set_master_device_in_topo(void);
FABRIC_API int32_t fabric_hal_is_golden_bios_booted(void);
FABRIC_API int32_t fabric_hal_use_alt_fm_xml(void);
FABRIC_API int32_t fsdbagg_hal_ppu_supported(void);
FABRIC_API int32_t fsdbagg_hal_fm_plane_alarm_lc_check_req(void);
/* 1: the aggregator declares plane alarms (it registers with the fault manager). */
FABRIC_API int32_t fsdbagg_hal_fm_plane_alarm_enabled(void);
FABRIC_API int32_t fsdbagg_hal_get_pd_card_type_type(void);
FABRIC_API int32_t fabric_hal_get_fc_pd_card_type(void);
FABRIC_API int32_t fabric_hal_get_lc_pd_card_type(void);
FABRIC_API int32_t sfe_hal_pd_card_type_to_use(void);
/* 0; the out-arguments are left alone. */
FABRIC_API int32_t sfe_hal_get_s1tx_topology(uint32_t ignored_unit, uint32_t ignored_pd_card_type, void *ignored_links,
                                             uint32_t *ignored_count);
FABRIC_API int32_t fsdb_hal_get_s13_asic_type(void);
FABRIC_API uint32_t fabric_hal_get_end_static_fgid_value(void);
FABRIC_API int32_t fabric_hal_get_cluster_planes(void);
FABRIC_API int32_t fabric_hal_sm_init_required(void);

/* Answers computed from the arguments. */
FABRIC_API uint32_t fabric_hal_sfe_get_card_group_type(uint32_t pd_card_type);
FABRIC_API int32_t fabric_hal_allow_instant_topo_update(uint8_t flag);
FABRIC_API int32_t fsdbagg_hal_fm_plane_alarm_req(int32_t kind);
FABRIC_API int32_t fabric_hal_check_rack_plane_up(uint32_t ignored, uint32_t flag);
/* 300 / (a x b); 0 when the product is 0. */
FABRIC_API uint32_t sfe_hal_get_link_reset_cnt_threshold(uint32_t a, uint32_t b);
FABRIC_API int32_t fabric_hal_sfe_pipe_weight_get(uint32_t pipe);
FABRIC_API uint32_t fabric_hal_translate_asic_type(uint32_t ignored_plane_mode, uint32_t ignored_asic_class,
                                                   uint32_t asic_type);
FABRIC_API uint64_t fabric_hal_convert_fgid_bitmap(uint64_t bitmap, uint64_t ignored_lrc_groups);
FABRIC_API void fabric_hal_fgid_set_rdv_count(uint32_t client_id, uint32_t *count);
FABRIC_API int32_t fgid_prog_hal_client_is_driver(uint32_t client_id);
FABRIC_API void fabric_hal_set_cluster_planes(uint32_t ignored_count);

/* ------------------------------------------------------------------------
 * Fgid pool constants
 * ------------------------------------------------------------------------ */

FABRIC_API uint32_t fgid_hal_max_fgid_supported(void);
FABRIC_API uint32_t fgid_hal_min_fgid_supported_per_sdr(void);
/* Super-blocks of the SDR pool; writes 1 into *apply. */
FABRIC_API uint32_t fgid_hal_get_sdr_pool_size(uint8_t *apply);
FABRIC_API uint32_t fgid_hal_get_sdr_pool_start(void);
FABRIC_API uint32_t fgid_hal_get_sdr_pool_start_sblk(void);
FABRIC_API uint32_t fgid_hal_get_nonsdr_end_block(void);
FABRIC_API uint32_t fgid_hal_get_nonsdr_end_sblk(void);
FABRIC_API int32_t fgid_hal_is_minmax_honored(void);
FABRIC_API int32_t fgid_hal_is_ext_bitmap_supported(void);
FABRIC_API int32_t fgid_hal_is_static_fgid_in_use(void);
FABRIC_API uint32_t fgid_hal_max_lcc_chassis_supported(void);
/* The fgid manager's download timer, {10 s, 0 ns}. */
FABRIC_API const tickr_time_t *fgid_hal_download_time(void);

/* ------------------------------------------------------------------------
 * Cluster and fault-manager hooks: report success (0), do nothing else
 * ------------------------------------------------------------------------ */

FABRIC_API uint64_t fabric_hal_sm_init(loopa_t *loop, fabric_hal_sm_cluster_type_cb_t cluster_type_cb);
FABRIC_API uint64_t fabric_hal_sm_cluster_config_init(uint32_t cluster, fabric_hal_sm_conn_change_cb_t conn_up_cb,
                                                      fabric_hal_sm_conn_change_cb_t conn_down_cb);
FABRIC_API uint64_t fabric_hal_init_sysctl_board_specific(void);
FABRIC_API uint64_t fsdb_hal_fm_infra_init(const void *fm_func_table);
FABRIC_API uint64_t fsdb_hal_fm_shut_card_5fc_mode(const void *ignored_request);
FABRIC_API uint64_t fsdb_hal_fm_lc_reload(const void *ignored_request);

FABRIC_C_END

/* Chip properties, link speed, SerDes coefficients and clock values. */
#if defined(__has_include)
#if __has_include("fabric_quenby_soc.h")
#include "fabric_quenby_soc.h"
#endif
#endif

#endif
