// The "fsdbagg" catalogue as the service's message tables list it, each
// direction in declaration order:
//   X(id, kind, message without "fsdbagg_", payload type, the message it pairs
//     with ("none" when it pairs with none), that message's id, first buffer)
// A request pairs with the response that answers it, a response with the
// request it answers. Written out here apart from fsdbagg.catalog so that the
// tests compare what the stubs were generated from against it.
#ifndef FSDBAGG_ROWS_HPP
#define FSDBAGG_ROWS_HPP

// Server to client: senders in libhaldrim, callbacks in libquessel.
#define FSDBAGG_S2C_ROWS(X) \
    X(1, response, fsdb_registered, gensc_fsdb_srvr_reg_resp, fsdb_register, 1, 840) \
    X(2, response, fsdb_unregistered, gensc_fsdb_srvr_reg_resp, none, 0, 840) \
    X(3, request, set_link_admin_request, gensc_fsdb_set_link_admin, set_link_admin_response, 2, 1200) \
    X(4, request, set_plane_admin_request, gensc_fsdb_set_plane_admin, set_plane_admin_response, 30, 834) \
    X(5, request, valid_fabid_request, gensc_fsdb_valid_fabid, valid_fabid_response, 3, 1020) \
    X(6, request, topo_update_request, gensc_fsdb_topo_update, topo_update_response, 4, 28056) \
    X(7, request, topo_request, gensc_fsdb_topo_request, topo_response, 5, 846) \
    X(8, request, asic_admin_state_request, gensc_fsdb_set_asic_admin_state, asic_admin_response, 6, 870) \
    X(9, request, card_admin_state_request, gensc_fsdb_set_card_admin_state, card_admin_response, 7, 852) \
    X(10, request, asic_oper_state_request, gensc_fsdb_get_asic_oper_state, asic_oper_response, 9, 1980) \
    X(11, request, cxp_admin_state_request, gensc_fsdb_set_cxp_admin_state, cxp_admin_response, 10, 858) \
    X(12, request, ucmc_ratio_request, gensc_fsdb_set_ucmc_ratio, ucmc_ratio_response, 11, 834) \
    X(13, request, standby_card_admin_request, gensc_fsdb_card_admin, standby_card_admin_response, 8, 2150) \
    X(14, request, get_reach_mask_request, gensc_fsdb_get_reach_mask, get_reach_mask_response, 12, 1980) \
    X(15, request, asic_pla_request, gensc_fsdb_asic_pla_req, asic_pla_response, 13, 1980) \
    X(16, request, sync_done_msg, gensc_fsdbagg_sync_done, sync_done_response, 14, 840) \
    X(17, response, slot_ready_response, gensc_fsdb_server_ready_slot_resp, slot_ready_msg, 15, 846) \
    X(18, response, set_link_error_response, gensc_fsdb_set_link_admin_resp, set_link_error_request, 16, 1206) \
    X(19, request, link_stats_get_req, gensc_fsdb_link_stats_get_req, link_stats_get_rsp, 20, 1992) \
    X(20, request, link_stats_clr_req, gensc_fsdb_link_stats_clr_req, link_stats_clr_rsp, 21, 2376) \
    X(21, request, bport_stats_clr_req, gensc_fsdb_bport_stats_clr_req, bport_stats_clr_rsp, 22, 1608) \
    X(22, request, plane_stats_clr_req, gensc_fsdb_plane_stats_clr_req, plane_stats_clr_rsp, 23, 1416) \
    X(23, notify, plane_stats_standby_notify, gensc_fsdb_plane_stats_standby_notify, none, 0, 12972) \
    X(24, notify, bport_stats_standby_notify, gensc_fsdb_bport_stats_standby_notify, none, 0, 8700) \
    X(25, response, client_topo_update_response, gensc_fsdb_topo_update, client_topo_update_request, 24, 28056) \
    X(28, response, client_planes_state_response, gensc_fsdbagg_planes_state_response, client_planes_state_request, 25, 2748) \
    X(26, response, client_planes_statistics_response, gensc_fsdbagg_planes_statistics_response, client_planes_statistics_request, 26, 3740) \
    X(27, response, fabproxy_registered, gensc_fabproxy_reg_resp, fabproxy_register, 27, 840) \
    X(29, notify, plane_state_change_trap_notify, gensc_fsdbagg_plane_state_notify, none, 0, 840) \
    X(30, request, fabid_pla_info_request, gensc_fsdb_fabid_pla_info_request, fabid_pla_info_response, 28, 834) \
    X(31, response, client_card_plane_conn_response, gensc_fsdbagg_card_plane_conn_resp, client_card_plane_conn_request, 29, 881) \
    X(32, notify, sync_done_standby_notify, gensc_fsdbagg_sync_done_standby_notify, none, 0, 834) \
    X(33, response, client_racks_conn_state_response, gensc_fsdbagg_racks_conn_state_response, client_racks_conn_state_request, 33, 10172) \
    X(34, notify, rack_conn_notify, gensc_fsdbagg_rack_conn_notify, none, 0, 10172) \
    X(35, response, rack_conn_state_registered, gensc_rack_conn_state_reg_resp, rack_conn_state_register, 31, 834) \
    X(36, response, client_system_bundle_summary_response, gensc_fsdbagg_system_bundle_summary_response, client_system_bundle_summary_request, 34, 882) \
    X(37, response, client_bundle_rack_response, gensc_fsdbagg_bundle_rack_response, client_bundle_rack_request, 36, 1020) \
    X(38, response, client_bundle_info_response, gensc_fsdbagg_bundle_info_response, client_bundle_info_request, 37, 1703) \
    X(39, response, client_bport_info_response, gensc_fsdbagg_bport_info_response, client_bport_info_request, 38, 1125) \
    X(40, response, client_bport_stats_response, gensc_fsdbagg_bport_stats_response, client_bport_stats_request, 39, 931) \
    X(41, notify, bundle_state_change_trap_notify, gensc_fsdbagg_bundle_state_notify, none, 0, 858) \
    X(42, notify, bundle_downed_link_change_trap_notify, gensc_fsdbagg_bundle_downed_link_notify, none, 0, 864) \
    X(43, response, client_plane_state_change_response, gensc_fsdbagg_plane_state_change_response, client_plane_state_change_request, 42, 834) \
    X(44, notify, router_state_notify, gensc_fsdbagg_router_state_notify, none, 0, 1378) \
    X(46, response, client_bundle_connection_update_response, gensc_fsdb_bundle_status_update_response_to_driver, client_bundle_connection_update_request, 45, 1986)

// Client to server: senders in libquessel, callbacks in libhaldrim.

#define FSDBAGG_C2S_ROWS(X) \
    X(1, request, fsdb_register, gensc_fsdb_srvr_reg, fsdb_registered, 1, 840) \
    X(2, response, set_link_admin_response, gensc_fsdb_set_link_admin_resp, set_link_admin_request, 3, 1206) \
    X(30, response, set_plane_admin_response, gensc_fsdb_set_plane_admin_resp, set_plane_admin_request, 4, 840) \
    X(3, response, valid_fabid_response, gensc_fsdb_valid_fabid, valid_fabid_request, 5, 1020) \
    X(4, response, topo_update_response, gensc_fsdb_topo_update, topo_update_request, 6, 28056) \
    X(5, response, topo_response, gensc_fsdb_topo_update, topo_request, 7, 28056) \
    X(6, response, asic_admin_response, gensc_fsdb_set_asic_admin_state_response, asic_admin_state_request, 8, 876) \
    X(7, response, card_admin_response, gensc_fsdb_set_card_admin_state_response, card_admin_state_request, 9, 858) \
    X(8, response, standby_card_admin_response, gensc_fsdb_card_admin, standby_card_admin_request, 13, 2150) \
    X(9, response, asic_oper_response, gensc_fsdb_get_asic_oper_state_response, asic_oper_state_request, 10, 2754) \
    X(10, response, cxp_admin_response, gensc_fsdb_set_cxp_admin_state_response, cxp_admin_state_request, 11, 864) \
    X(11, response, ucmc_ratio_response, gensc_fsdb_set_ucmc_ratio_response, ucmc_ratio_request, 12, 840) \
    X(12, response, get_reach_mask_response, gensc_fsdb_reach_mask_update_from_driver, get_reach_mask_request, 14, 61692) \
    X(13, response, asic_pla_response, gensc_fsdb_asic_pla_update, asic_pla_request, 15, 2556) \
    X(14, response, sync_done_response, gensc_fsdbagg_sync_done_resp, sync_done_msg, 16, 840) \
    X(15, request, slot_ready_msg, gensc_fsdb_server_ready_slot, slot_ready_response, 17, 846) \
    X(16, request, set_link_error_request, gensc_fsdb_set_link_admin, set_link_error_response, 18, 1200) \
    X(17, notify, asic_pla_notify, gensc_fsdb_asic_pla_update, none, 0, 2556) \
    X(18, notify, plane_stats_notify, gensc_fsdb_plane_stats_notify, none, 0, 6355) \
    X(19, notify, bport_stats_notify, gensc_fsdb_bport_stats_notify, none, 0, 3923) \
    X(20, response, link_stats_get_rsp, gensc_fsdb_link_stats_get_rsp, link_stats_get_req, 19, 8366) \
    X(21, response, link_stats_clr_rsp, gensc_fsdb_link_stats_clr_rsp, link_stats_clr_req, 20, 2382) \
    X(22, response, bport_stats_clr_rsp, gensc_fsdb_bport_stats_clr_rsp, bport_stats_clr_req, 21, 1614) \
    X(23, response, plane_stats_clr_rsp, gensc_fsdb_plane_stats_clr_rsp, plane_stats_clr_req, 22, 1422) \
    X(24, request, client_topo_update_request, gensc_fsdb_topo_update, client_topo_update_response, 25, 28056) \
    X(25, request, client_planes_state_request, gensc_fsdbagg_planes_state_request, client_planes_state_response, 28, 1020) \
    X(26, request, client_planes_statistics_request, gensc_fsdbagg_planes_statistics_request, client_planes_statistics_response, 26, 1022) \
    X(27, request, fabproxy_register, gensc_fabproxy_reg, fabproxy_registered, 27, 834) \
    X(28, response, fabid_pla_info_response, gensc_fsdb_fabid_pla_info_response, fabid_pla_info_request, 30, 1445) \
    X(29, request, client_card_plane_conn_request, gensc_fsdbagg_card_plane_conn_req, client_card_plane_conn_response, 31, 864) \
    X(31, request, rack_conn_state_register, gensc_rack_conn_state_reg, rack_conn_state_registered, 35, 834) \
    X(32, notify, fsdb_rack_conn_notify, gensc_fsdbagg_rack_conn_notify, none, 0, 10172) \
    X(33, request, client_racks_conn_state_request, gensc_fsdbagg_racks_conn_state_request, client_racks_conn_state_response, 33, 1020) \
    X(34, request, client_system_bundle_summary_request, gensc_fsdbagg_system_bundle_summary_request, client_system_bundle_summary_response, 36, 834) \
    X(35, notify, ppu_start_notify, gensc_fsdb_ppu_start_notify, none, 0, 834) \
    X(36, request, client_bundle_rack_request, gensc_fsdbagg_bundle_rack_request, client_bundle_rack_response, 37, 834) \
    X(37, request, client_bundle_info_request, gensc_fsdbagg_bundle_info_request, client_bundle_info_response, 38, 1096) \
    X(38, request, client_bport_info_request, gensc_fsdbagg_bport_info_request, client_bport_info_response, 39, 1096) \
    X(39, request, client_bport_stats_request, gensc_fsdbagg_bport_stats_request, client_bport_stats_response, 40, 1098) \
    X(40, notify, drvr_version_notify, gensc_fsdbagg_drvr_version_update, none, 0, 834) \
    X(41, notify, bport_info_update_notify, gensc_fsdb_bport_info_update, none, 0, 3324) \
    X(42, request, client_plane_state_change_request, gensc_fsdbagg_plane_state_change_request, client_plane_state_change_response, 43, 840) \
    X(45, request, client_bundle_connection_update_request, gensc_fsdb_bundle_status_update_from_driver, client_bundle_connection_update_response, 46, 2003)

#endif
