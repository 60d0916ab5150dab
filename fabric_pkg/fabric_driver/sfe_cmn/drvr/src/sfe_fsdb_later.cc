// Placeholders of the fabric database client's callbacks whose handling is
// built elsewhere (sfe_fsdb_later.h).
#include "sfe_fsdb_later.h"
#include "sfe_fsdb.h"
#include "sfe_trace.h"

namespace {

constexpr int kTp = SFE_TP_FSDB_CONN + 30;

void not_handled(const char *callback) {
    SFE_TRC_INFO(SFE_TRC_FSDB, kTp, "s", "%s: not handled by this driver yet\n", callback);
}

}  // namespace

extern "C" {

void sfe_fsdb_link_oper_state_request_cb(fsdb_handle *, gensc_fsdb_get_link_oper_state *, uint32_t) {
    not_handled("sfe_fsdb_link_oper_state_request_cb");
}
void sfe_fsdb_asic_admin_state_request_cb(fsdb_handle *, gensc_fsdb_set_asic_admin_state *, uint32_t) {
    not_handled("sfe_fsdb_asic_admin_state_request_cb");
}
void sfe_fsdb_card_admin_state_request_cb(fsdb_handle *, gensc_fsdb_set_card_admin_state *, uint32_t) {
    not_handled("sfe_fsdb_card_admin_state_request_cb");
}
void sfe_fsdb_asic_oper_state_request_cb(fsdb_handle *, gensc_fsdb_get_asic_oper_state *, uint32_t) {
    not_handled("sfe_fsdb_asic_oper_state_request_cb");
}
void sfe_fsdb_cxp_admin_state_request_cb(fsdb_handle *, gensc_fsdb_set_cxp_admin_state *, uint32_t) {
    not_handled("sfe_fsdb_cxp_admin_state_request_cb");
}
void sfe_fsdb_ucmc_ratio_request_cb(fsdb_handle *, gensc_fsdb_set_ucmc_ratio *, uint32_t) {
    not_handled("sfe_fsdb_ucmc_ratio_request_cb");
}
void sfe_fsdb_get_reach_mask_request_cb(fsdb_handle *, gensc_fsdb_get_reach_mask *, uint32_t) {
    not_handled("sfe_fsdb_get_reach_mask_request_cb");
}
void sfe_fsdb_reach_mask_update_rsp_notify_cb(fsdb_handle *, gensc_fsdb_reach_mask_update_response_to_driver *) {
    not_handled("sfe_fsdb_reach_mask_update_rsp_notify_cb");
}
void sfe_fsdb_link_status_update_rsp_notify_cb(fsdb_handle *, gensc_fsdb_link_status_update_response_to_driver *) {
    not_handled("sfe_fsdb_link_status_update_rsp_notify_cb");
}
void sfe_fsdb_asic_oper_update_response_receive_cb(fsdb_handle *, gensc_fsdb_asic_oper_update_response_to_driver *,
                                                   bool, int, uint64_t) {
    not_handled("sfe_fsdb_asic_oper_update_response_receive_cb");
}
void sfe_fsdb_link_stats_get_req_cb(fsdb_handle *, gensc_fsdb_link_stats_get_req *, uint32_t) {
    not_handled("sfe_fsdb_link_stats_get_req_cb");
}
void sfe_fsdb_link_stats_clr_req_cb(fsdb_handle *, gensc_fsdb_link_stats_clr_req *, uint32_t) {
    not_handled("sfe_fsdb_link_stats_clr_req_cb");
}
void sfe_fsdb_bport_stats_clr_req_cb(fsdb_handle *, gensc_fsdb_bport_stats_clr_req *, uint32_t) {
    not_handled("sfe_fsdb_bport_stats_clr_req_cb");
}
void sfe_fsdb_plane_stats_clr_req_cb(fsdb_handle *, gensc_fsdb_plane_stats_clr_req *, uint32_t) {
    not_handled("sfe_fsdb_plane_stats_clr_req_cb");
}
void sfe_fsdb_bundle_status_update_notify_to_driver_cb(fsdb_handle *,
                                                       gensc_fsdb_bundle_status_update_response_to_driver *) {
    not_handled("sfe_fsdb_bundle_status_update_notify_to_driver_cb");
}

}  // extern "C"
