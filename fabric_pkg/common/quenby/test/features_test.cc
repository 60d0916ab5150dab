#include <gtest/gtest.h>

#include <cstdint>

#include "fabric_quenby_private.h"

namespace {

struct Answer {
    const char *name;
    int64_t got, want;
};

void expect_answers(std::initializer_list<Answer> answers) {
    for (const auto &a : answers) EXPECT_EQ(a.got, a.want) << a.name;
}

TEST(Features, FixedAnswers) {
    expect_answers({
        {"is_kolvane_node_scope", fabric_hal_is_kolvane_node_scope(), 1},
        {"max_rr_thread_per_driver", sfe_hal_get_max_rr_thread_per_driver(), 6},
        {"is_dr_info_rcvd(0)", fabric_hal_is_dr_info_rcvd(0), 1},
        {"is_dr_info_rcvd(1)", fabric_hal_is_dr_info_rcvd(1), 1},
        {"is_single_board_system", fabric_hal_is_single_board_system(), 0},
        {"is_system_wb_cluster", fabric_hal_is_system_wb_cluster(), 0},
        {"get_sfe_mcast_support", fabric_hal_get_sfe_mcast_support(27037), 1},
        {"fgid_enabled", fabric_hal_fgid_enabled(), 0},
        {"rasq_enabled", fabric_hal_rasq_enabled(), 0},
        {"irqm_enabled", fabric_hal_irqm_enabled(), 0},
        {"is_fap_link", fabric_hal_is_fap_link(), 1},
        {"is_pcp_supported_on_link", fabric_hal_is_pcp_supported_on_link(), 0},
        {"support_FE_link_loss_report", fabric_hal_support_FE_link_loss_report(), 1},
        {"merge_link_if_cxp_valid", fabric_hal_merge_link_if_cxp_valid(), 1},
        {"fsdb_trap_for_ctc_supported", fabric_hal_fsdb_trap_for_ctc_supported(), 0},
        {"fsdb_is_multi_group_card", fabric_hal_fsdb_is_multi_group_card(), 0},
        {"is_multi_group_card_support", fabric_hal_is_multi_group_card_support(), 0},
        {"is_plane_mode_change_supported", sfe_hal_is_plane_mode_change_supported(27004), 0},
        {"sfe_is_dual_pipe_sched", fabric_hal_sfe_is_dual_pipe_sched(), 1},
        {"split_partition_for_fe3200_fgid", fabric_hal_sfe_is_split_partition_for_fe3200_fgid(), 0},
        {"sfe_migration_enabled", fabric_hal_sfe_migration_enabled(), 0},
        {"cache_lc_sdr_info", fabric_hal_cache_lc_sdr_info(), 0},
        {"is_board_revision_read_enabled", fabric_hal_is_board_revision_read_enabled(), 0},
        {"override_multi_tb", fabric_hal_override_multi_tb(), 0},
        {"rx_request_for_tx_error_recovery_in_band", fabric_hal_rx_request_for_tx_error_recovery_in_band(), 1},
        {"fabric_link_cdr_type", fabric_hal_fabric_link_cdr_type(27037, 0, 5, nullptr), 0},
        {"is_link_recovery_enabled", fabric_hal_is_link_recovery_enabled(27037), 1},
        {"get_cxps_per_card", fabric_hal_get_cxps_per_card(), 0},
        {"get_max_lcc_fc_cxps", fabric_hal_get_max_lcc_fc_cxps(), 13},
        {"get_max_fcc_fc_cxps", fabric_hal_get_max_fcc_fc_cxps(), 48},
        {"get_cdrs_per_card", fabric_hal_get_cdrs_per_card(), 0},
        {"unit_link_from_cxp_and_lane", fabric_hal_get_unit_link_from_cxp_and_lane(), 0},
        {"unit_link_from_cdr_and_lane", fabric_hal_get_unit_link_from_cdr_and_lane(), 0},
        {"fsdb_cdr_to_slice_num", fsdb_cdr_to_slice_num(2, 3, 4), 255},
        {"fsdb_cdr_to_port_num_in_slice", fsdb_cdr_to_port_num_in_slice(2, 3, 4), 255},
        {"fsdb_mgbl_cdr_to_slice_num", fsdb_mgbl_cdr_to_slice_num(2, 3, 4), 255},
        {"fsdb_mgbl_cdr_to_port_num_in_slice", fsdb_mgbl_cdr_to_port_num_in_slice(2, 3, 4), 255},
        {"midplane_search_extension", fabric_hal_midplane_search_extension(), 0},
        {"is_delayed_midplane_init", fabric_hal_is_delayed_midplane_init(), 0},
        {"get_mux_mode", fabric_hal_get_mux_mode(), 0},
        {"is_fabric_mode_suppported", fabric_hal_is_fabric_mode_suppported(), 0},
        {"card_supports_5fc_mode", fsdb_hal_card_supports_5fc_mode(), 1},
        {"is_neighbor_board_supported", fabric_hal_is_neighbor_board_supported(), 1},
        {"is_retimer_supported", fabric_hal_is_retimer_supported(), 1},
        {"fe3200_get_min_links", fabric_hal_fe3200_get_min_links(), 0},
        {"is_sdr_supported", fabric_hal_is_sdr_supported(), 1},
        {"is_clear_rackDB_on_active_restart", fabric_hal_is_clear_rackDB_on_active_restart(), 1},
        {"support_fgid_prog_consistency_check", fabric_hal_support_fgid_prog_consistency_check(), 0},
        {"is_link_swap_only_at_driver", fabric_hal_is_link_swap_only_at_driver(), 0},
        {"topo_update_req_on_asic_down", fabric_hal_topo_update_req_on_asic_down(), 0},
        {"set_master_device_in_topo", fabric_hal_set_master_device_in_topo(), 0},
        {"is_golden_bios_booted", fabric_hal_is_golden_bios_booted(), 0},
        {"use_alt_fm_xml", fabric_hal_use_alt_fm_xml(), 1},
        {"ppu_supported", fsdbagg_hal_ppu_supported(), 1},
        {"fm_plane_alarm_lc_check_req", fsdbagg_hal_fm_plane_alarm_lc_check_req(), 0},
        {"fm_plane_alarm_enabled", fsdbagg_hal_fm_plane_alarm_enabled(), 1},
        {"get_pd_card_type_type", fsdbagg_hal_get_pd_card_type_type(), 0},
        {"get_fc_pd_card_type", fabric_hal_get_fc_pd_card_type(), 0},
        {"get_lc_pd_card_type", fabric_hal_get_lc_pd_card_type(), 0},
        {"pd_card_type_to_use", sfe_hal_pd_card_type_to_use(), 0},
        {"get_s13_asic_type", fsdb_hal_get_s13_asic_type(), 2},
        {"end_static_fgid_value", fabric_hal_get_end_static_fgid_value(), 0x3FFF},
        {"get_cluster_planes", fabric_hal_get_cluster_planes(), 0},
        {"sm_init_required", fabric_hal_sm_init_required(), 0},
    });
}

TEST(Features, S1txTopologyLeavesItsOutputs) {
    uint32_t links[2] = {7, 7}, count = 7;
    EXPECT_EQ(sfe_hal_get_s1tx_topology(0, 27037, links, &count), 0);
    EXPECT_EQ(links[0], 7u);
    EXPECT_EQ(count, 7u);
}

TEST(Features, ComputedAnswers) {
    expect_answers({
        {"card_group_type(27037)", fabric_hal_sfe_get_card_group_type(27037), 16},
        {"card_group_type(27042)", fabric_hal_sfe_get_card_group_type(27042), 16},
        {"card_group_type(27043)", fabric_hal_sfe_get_card_group_type(27043), 16},
        {"card_group_type(27004)", fabric_hal_sfe_get_card_group_type(27004), 2},
        {"card_group_type(0)", fabric_hal_sfe_get_card_group_type(0), 2},
        {"instant_topo_update(0)", fabric_hal_allow_instant_topo_update(0), 1},
        {"instant_topo_update(1)", fabric_hal_allow_instant_topo_update(1), 0},
        {"instant_topo_update(2)", fabric_hal_allow_instant_topo_update(2), 3},
        {"instant_topo_update(255)", fabric_hal_allow_instant_topo_update(255), 254},
        {"plane_alarm_req(0)", fsdbagg_hal_fm_plane_alarm_req(0), 1},
        {"plane_alarm_req(3)", fsdbagg_hal_fm_plane_alarm_req(3), 1},
        {"plane_alarm_req(4)", fsdbagg_hal_fm_plane_alarm_req(4), 0},
        {"plane_alarm_req(-1)", fsdbagg_hal_fm_plane_alarm_req(-1), 0},
        {"rack_plane_up(_, 0)", fabric_hal_check_rack_plane_up(1, 0), 0},
        {"rack_plane_up(_, 5)", fabric_hal_check_rack_plane_up(0, 5), 1},
        {"reset_cnt_threshold(5, 6)", sfe_hal_get_link_reset_cnt_threshold(5, 6), 10},
        {"reset_cnt_threshold(7, 7)", sfe_hal_get_link_reset_cnt_threshold(7, 7), 6},
        {"reset_cnt_threshold(1, 1)", sfe_hal_get_link_reset_cnt_threshold(1, 1), 300},
        {"reset_cnt_threshold(301, 1)", sfe_hal_get_link_reset_cnt_threshold(301, 1), 0},
        {"reset_cnt_threshold(0, 6)", sfe_hal_get_link_reset_cnt_threshold(0, 6), 0},
        {"reset_cnt_threshold(6, 0)", sfe_hal_get_link_reset_cnt_threshold(6, 0), 0},
        // a 32-bit product would wrap to 0 (a crash) or to 1 (answer 300)
        {"reset_cnt_threshold(2^16, 2^16)", sfe_hal_get_link_reset_cnt_threshold(65536, 65536), 0},
        {"reset_cnt_threshold(0xFFFFFFFF, 0xFFFFFFFF)", sfe_hal_get_link_reset_cnt_threshold(0xFFFFFFFFu, 0xFFFFFFFFu),
         0},
        {"pipe_weight(0)", fabric_hal_sfe_pipe_weight_get(0), 1},
        {"pipe_weight(1)", fabric_hal_sfe_pipe_weight_get(1), 4},
        {"pipe_weight(2)", fabric_hal_sfe_pipe_weight_get(2), 0},
        {"translate_asic_type(0x1234)", fabric_hal_translate_asic_type(1, 2, 0x1234), 0x34},
        {"translate_asic_type(3)", fabric_hal_translate_asic_type(0, 0, 3), 3},
        {"client_is_driver(0)", fgid_prog_hal_client_is_driver(0), 0},
        {"client_is_driver(1)", fgid_prog_hal_client_is_driver(1), 1},
        {"client_is_driver(6)", fgid_prog_hal_client_is_driver(6), 1},
        {"client_is_driver(7)", fgid_prog_hal_client_is_driver(7), 0},
        {"client_is_driver(8)", fgid_prog_hal_client_is_driver(8), 0},
    });
    EXPECT_EQ(fabric_hal_convert_fgid_bitmap(0x8000000000000001ull, 0xFFull), 0x8000000000000001ull);
    struct {
        uint32_t client, count;
    } rdv[] = {{0, 9}, {1, 1}, {6, 1}, {7, 9}, {0xFFFFFFFFu, 9}};
    for (const auto &c : rdv) {
        uint32_t count = 0;
        fabric_hal_fgid_set_rdv_count(c.client, &count);
        EXPECT_EQ(count, c.count) << c.client;
    }
    fabric_hal_set_cluster_planes(4);
    EXPECT_EQ(fabric_hal_get_cluster_planes(), 0);  // nothing is stored
}

TEST(FgidPool, Constants) {
    uint8_t apply = 0;
    expect_answers({
        {"max_fgid_supported", fgid_hal_max_fgid_supported(), 0x1D800},
        {"min_fgid_supported_per_sdr", fgid_hal_min_fgid_supported_per_sdr(), 0},
        {"sdr_pool_size", fgid_hal_get_sdr_pool_size(&apply), 102},
        {"sdr_pool_start", fgid_hal_get_sdr_pool_start(), 512},
        {"sdr_pool_start_sblk", fgid_hal_get_sdr_pool_start_sblk(), 16},
        {"nonsdr_end_block", fgid_hal_get_nonsdr_end_block(), 511},
        {"nonsdr_end_sblk", fgid_hal_get_nonsdr_end_sblk(), 15},
        {"is_minmax_honored", fgid_hal_is_minmax_honored(), 0},
        {"is_ext_bitmap_supported", fgid_hal_is_ext_bitmap_supported(), 1},
        {"is_static_fgid_in_use", fgid_hal_is_static_fgid_in_use(), 1},
        {"max_lcc_chassis_supported", fgid_hal_max_lcc_chassis_supported(), 1},
    });
    EXPECT_EQ(apply, 1);
    // the pools meet: the NON_SDR pool ends right before the SDR pool starts
    EXPECT_EQ(fgid_hal_get_nonsdr_end_block() + 1, fgid_hal_get_sdr_pool_start());
    EXPECT_EQ(fgid_hal_get_nonsdr_end_sblk() + 1, fgid_hal_get_sdr_pool_start_sblk());
}

TEST(FgidPool, DownloadTimeIsTenSeconds) {
    const tickr_time_t *t = fgid_hal_download_time();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->tv_sec, 10);
    EXPECT_EQ(t->tv_nsec, 0);
    EXPECT_EQ(fgid_hal_download_time(), t);
}

int g_callback_calls = 0;
void count_cluster_type(uint32_t) { ++g_callback_calls; }
void count_conn_change(uint32_t, uint32_t) { ++g_callback_calls; }

TEST(Hooks, ReportSuccessAndNeverCallBack) {
    g_callback_calls = 0;
    int fm_table = 0;
    EXPECT_EQ(fabric_hal_sm_init(nullptr, count_cluster_type), 0u);
    EXPECT_EQ(fabric_hal_sm_cluster_config_init(1, count_conn_change, count_conn_change), 0u);
    EXPECT_EQ(fabric_hal_init_sysctl_board_specific(), 0u);
    EXPECT_EQ(fsdb_hal_fm_infra_init(&fm_table), 0u);
    EXPECT_EQ(fsdb_hal_fm_shut_card_5fc_mode(nullptr), 0u);
    EXPECT_EQ(fsdb_hal_fm_lc_reload(nullptr), 0u);
    EXPECT_EQ(g_callback_calls, 0);
}

}  // namespace
