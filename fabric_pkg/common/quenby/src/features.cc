// Feature answers, fgid pool constants and the cluster and fault-manager
// hooks. Callers take each answer as this platform's word.
#include "fabric_quenby_private.h"

namespace {

constexpr tickr_time_t kFgidDownloadTime = {10, 0};
constexpr uint32_t kFirstDriverClient = 1;
constexpr uint32_t kLastDriverClient = 6;

}  // namespace

extern "C" {

FABRIC_API int32_t fabric_hal_is_kolvane_node_scope(void) { return 1; }
FABRIC_API int32_t sfe_hal_get_max_rr_thread_per_driver(void) { return 6; }
FABRIC_API int32_t fabric_hal_is_dr_info_rcvd(uint8_t) { return 1; }
FABRIC_API int32_t fabric_hal_is_single_board_system(void) { return 0; }
FABRIC_API int32_t fabric_hal_is_system_wb_cluster(void) { return 0; }
FABRIC_API int32_t fabric_hal_get_sfe_mcast_support(uint32_t) { return 1; }
FABRIC_API int32_t fabric_hal_fgid_enabled(void) { return 0; }
FABRIC_API int32_t fabric_hal_is_dyn_s2_fgid_prog_supp(uint32_t) { return 0; }
FABRIC_API int32_t fabric_hal_rasq_enabled(void) { return 0; }
FABRIC_API int32_t fabric_hal_irqm_enabled(void) { return 0; }
FABRIC_API int32_t fabric_hal_is_fap_link(void) { return 1; }
FABRIC_API int32_t fabric_hal_is_pcp_supported_on_link(void) { return 0; }
FABRIC_API int32_t fabric_hal_support_FE_link_loss_report(void) { return 1; }
FABRIC_API int32_t fabric_hal_merge_link_if_cxp_valid(void) { return 1; }
FABRIC_API int32_t fabric_hal_fsdb_trap_for_ctc_supported(void) { return 0; }
FABRIC_API int32_t fabric_hal_fsdb_is_multi_group_card(void) { return 0; }
FABRIC_API int32_t fabric_hal_is_multi_group_card_support(void) { return 0; }
FABRIC_API int32_t sfe_hal_is_plane_mode_change_supported(uint32_t) { return 0; }
FABRIC_API int32_t fabric_hal_sfe_is_dual_pipe_sched(void) { return 1; }
FABRIC_API int32_t fabric_hal_sfe_is_split_partition_for_fe3200_fgid(void) { return 0; }
FABRIC_API int32_t fabric_hal_sfe_migration_enabled(void) { return 0; }
FABRIC_API int32_t fabric_hal_cache_lc_sdr_info(void) { return 0; }
FABRIC_API int32_t fabric_hal_is_board_revision_read_enabled(void) { return 0; }
FABRIC_API int32_t fabric_hal_override_multi_tb(void) { return 0; }
FABRIC_API int32_t fabric_hal_rx_request_for_tx_error_recovery_in_band(void) { return 1; }
FABRIC_API int32_t fabric_hal_fabric_link_cdr_type(uint32_t, uint32_t, uint32_t, const void *) { return 0; }
FABRIC_API int32_t fabric_hal_is_link_recovery_enabled(uint32_t) { return 1; }
FABRIC_API int32_t fabric_hal_get_cxps_per_card(void) { return 0; }
FABRIC_API uint32_t fabric_hal_get_max_lcc_fc_cxps(void) { return 13; }
FABRIC_API uint32_t fabric_hal_get_max_fcc_fc_cxps(void) { return 48; }
FABRIC_API int32_t fabric_hal_get_cdrs_per_card(void) { return 0; }
FABRIC_API int32_t fabric_hal_get_unit_link_from_cxp_and_lane(void) { return 0; }
FABRIC_API int32_t fabric_hal_get_unit_link_from_cdr_and_lane(void) { return 0; }
FABRIC_API int32_t fsdb_cdr_to_slice_num(uint32_t, uint32_t, uint32_t) { return 255; }
FABRIC_API int32_t fsdb_cdr_to_port_num_in_slice(uint32_t, uint32_t, uint32_t) { return 255; }
FABRIC_API int32_t fsdb_mgbl_cdr_to_slice_num(uint32_t, uint32_t, uint32_t) { return 255; }
FABRIC_API int32_t fsdb_mgbl_cdr_to_port_num_in_slice(uint32_t, uint32_t, uint32_t) { return 255; }
FABRIC_API int32_t fabric_hal_midplane_search_extension(void) { return 0; }
FABRIC_API int32_t fabric_hal_is_delayed_midplane_init(void) { return 0; }
FABRIC_API int32_t fabric_hal_get_mux_mode(void) { return 0; }
FABRIC_API int32_t fabric_hal_is_fabric_mode_suppported(void) { return 0; }
FABRIC_API int32_t fsdb_hal_card_supports_5fc_mode(void) { return 1; }
FABRIC_API int32_t fabric_hal_is_neighbor_board_supported(void) { return 1; }
FABRIC_API int32_t fabric_hal_is_retimer_supported(void) { return 1; }
FABRIC_API int32_t fabric_hal_fe3200_get_min_links(void) { return 0; }
FABRIC_API int32_t fabric_hal_is_sdr_supported(void) { return 1; }
FABRIC_API int32_t fabric_hal_is_clear_rackDB_on_active_restart(void) { return 1; }
FABRIC_API int32_t fabric_hal_support_fgid_prog_consistency_check(void) { return 0; }
FABRIC_API int32_t fabric_hal_is_link_swap_only_at_driver(void) { return 0; }
FABRIC_API int32_t fabric_hal_topo_update_req_on_asic_down(void) { return 0; }
FABRIC_API int32_t fabric_hal_set_master_device_in_topo(void) { return 0; }
FABRIC_API int32_t fabric_hal_is_golden_bios_booted(void) { return 0; }
FABRIC_API int32_t fabric_hal_use_alt_fm_xml(void) { return 1; }
FABRIC_API int32_t fsdbagg_hal_ppu_supported(void) { return 1; }
FABRIC_API int32_t fsdbagg_hal_fm_plane_alarm_lc_check_req(void) { return 0; }
FABRIC_API int32_t fsdbagg_hal_fm_plane_alarm_enabled(void) { return 1; }
FABRIC_API int32_t fsdbagg_hal_get_pd_card_type_type(void) { return 0; }
FABRIC_API int32_t fabric_hal_get_fc_pd_card_type(void) { return 0; }
FABRIC_API int32_t fabric_hal_get_lc_pd_card_type(void) { return 0; }
FABRIC_API int32_t sfe_hal_pd_card_type_to_use(void) { return 0; }
FABRIC_API int32_t sfe_hal_get_s1tx_topology(uint32_t, uint32_t, void *, uint32_t *) { return 0; }
FABRIC_API int32_t fsdb_hal_get_s13_asic_type(void) { return 2; }
FABRIC_API uint32_t fabric_hal_get_end_static_fgid_value(void) { return 0x3FFF; }
FABRIC_API int32_t fabric_hal_get_cluster_planes(void) { return 0; }
FABRIC_API int32_t fabric_hal_sm_init_required(void) { return 0; }

FABRIC_API uint32_t fabric_hal_sfe_get_card_group_type(uint32_t pd_card_type) {
    return sfe_soc_is_fe9600_board(pd_card_type) ? 16 : 2;
}

FABRIC_API int32_t fabric_hal_allow_instant_topo_update(uint8_t flag) { return flag ^ 1; }

FABRIC_API int32_t fsdbagg_hal_fm_plane_alarm_req(int32_t kind) { return static_cast<uint32_t>(kind) < 4; }

FABRIC_API int32_t fabric_hal_check_rack_plane_up(uint32_t, uint32_t flag) { return flag != 0; }

FABRIC_API uint32_t sfe_hal_get_link_reset_cnt_threshold(uint32_t a, uint32_t b) {
    // 64-bit product: a 32-bit one can wrap to 0 (or to a small divisor).
    uint64_t product = static_cast<uint64_t>(a) * b;
    return product != 0 ? static_cast<uint32_t>(300 / product) : 0;
}

FABRIC_API int32_t fabric_hal_sfe_pipe_weight_get(uint32_t pipe) {
    switch (pipe) {
    case 0:
        return 1;
    case 1:
        return 4;
    default:
        return 0;
    }
}

FABRIC_API uint32_t fabric_hal_translate_asic_type(uint32_t, uint32_t, uint32_t asic_type) { return asic_type & 0xFFu; }

FABRIC_API uint64_t fabric_hal_convert_fgid_bitmap(uint64_t bitmap, uint64_t) { return bitmap; }

FABRIC_API void fabric_hal_fgid_set_rdv_count(uint32_t client_id, uint32_t *count) {
    *count = fgid_prog_hal_client_is_driver(client_id) ? 1 : 9;
}

FABRIC_API int32_t fgid_prog_hal_client_is_driver(uint32_t client_id) {
    return client_id >= kFirstDriverClient && client_id <= kLastDriverClient;
}

FABRIC_API void fabric_hal_set_cluster_planes(uint32_t) {}

FABRIC_API uint32_t fgid_hal_max_fgid_supported(void) { return 0x1D800; }
FABRIC_API uint32_t fgid_hal_min_fgid_supported_per_sdr(void) { return 0; }

FABRIC_API uint32_t fgid_hal_get_sdr_pool_size(uint8_t *apply) {
    *apply = 1;
    return 102;
}

FABRIC_API uint32_t fgid_hal_get_sdr_pool_start(void) { return 512; }
FABRIC_API uint32_t fgid_hal_get_sdr_pool_start_sblk(void) { return 16; }
FABRIC_API uint32_t fgid_hal_get_nonsdr_end_block(void) { return 511; }
FABRIC_API uint32_t fgid_hal_get_nonsdr_end_sblk(void) { return 15; }
FABRIC_API int32_t fgid_hal_is_minmax_honored(void) { return 0; }
FABRIC_API int32_t fgid_hal_is_ext_bitmap_supported(void) { return 1; }
FABRIC_API int32_t fgid_hal_is_static_fgid_in_use(void) { return 1; }
FABRIC_API uint32_t fgid_hal_max_lcc_chassis_supported(void) { return 1; }
FABRIC_API const tickr_time_t *fgid_hal_download_time(void) { return &kFgidDownloadTime; }

FABRIC_API uint64_t fabric_hal_sm_init(loopa_t *, fabric_hal_sm_cluster_type_cb_t) { return 0; }
FABRIC_API uint64_t fabric_hal_sm_cluster_config_init(uint32_t, fabric_hal_sm_conn_change_cb_t,
                                                      fabric_hal_sm_conn_change_cb_t) {
    return 0;
}
FABRIC_API uint64_t fabric_hal_init_sysctl_board_specific(void) { return 0; }
FABRIC_API uint64_t fsdb_hal_fm_infra_init(const void *) { return 0; }
FABRIC_API uint64_t fsdb_hal_fm_shut_card_5fc_mode(const void *) { return 0; }
FABRIC_API uint64_t fsdb_hal_fm_lc_reload(const void *) { return 0; }

}  // extern "C"
