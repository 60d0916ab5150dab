/*
 * The fabric database client's callbacks for the server's requests and
 * answers besides registration and topology: the answers to the state
 * reports and the server's questions (sfe_fsdb_reports.cc,
 * sfe_fsdb_requests.cc) and the statistics requests (sfe_fsdb_stats.cc).
 * The stub frees the message after a callback returns; a callback handed no
 * message (a header that reported an error) does nothing.
 */
#ifndef SFE_FSDB_LATER_H
#define SFE_FSDB_LATER_H

#include <stdint.h>

#include "fsdb_nexi.h"

FABRIC_C_BEGIN

void sfe_fsdb_link_oper_state_request_cb(fsdb_handle *handle, gensc_fsdb_get_link_oper_state *msg, uint32_t request_id);
void sfe_fsdb_asic_admin_state_request_cb(fsdb_handle *handle, gensc_fsdb_set_asic_admin_state *msg,
                                          uint32_t request_id);
void sfe_fsdb_card_admin_state_request_cb(fsdb_handle *handle, gensc_fsdb_set_card_admin_state *msg,
                                          uint32_t request_id);
void sfe_fsdb_asic_oper_state_request_cb(fsdb_handle *handle, gensc_fsdb_get_asic_oper_state *msg, uint32_t request_id);
void sfe_fsdb_cxp_admin_state_request_cb(fsdb_handle *handle, gensc_fsdb_set_cxp_admin_state *msg, uint32_t request_id);
void sfe_fsdb_ucmc_ratio_request_cb(fsdb_handle *handle, gensc_fsdb_set_ucmc_ratio *msg, uint32_t request_id);
void sfe_fsdb_get_reach_mask_request_cb(fsdb_handle *handle, gensc_fsdb_get_reach_mask *msg, uint32_t request_id);
void sfe_fsdb_reach_mask_update_rsp_notify_cb(fsdb_handle *handle,
                                              gensc_fsdb_reach_mask_update_response_to_driver *msg);
void sfe_fsdb_link_status_update_rsp_notify_cb(fsdb_handle *handle,
                                               gensc_fsdb_link_status_update_response_to_driver *msg);
void sfe_fsdb_asic_oper_update_response_receive_cb(fsdb_handle *handle,
                                                   gensc_fsdb_asic_oper_update_response_to_driver *msg, bool last,
                                                   int status, uint64_t cookie);
void sfe_fsdb_link_stats_get_req_cb(fsdb_handle *handle, gensc_fsdb_link_stats_get_req *msg, uint32_t request_id);
void sfe_fsdb_link_stats_clr_req_cb(fsdb_handle *handle, gensc_fsdb_link_stats_clr_req *msg, uint32_t request_id);
void sfe_fsdb_bport_stats_clr_req_cb(fsdb_handle *handle, gensc_fsdb_bport_stats_clr_req *msg, uint32_t request_id);
void sfe_fsdb_plane_stats_clr_req_cb(fsdb_handle *handle, gensc_fsdb_plane_stats_clr_req *msg, uint32_t request_id);
void sfe_fsdb_bundle_status_update_notify_to_driver_cb(fsdb_handle *handle,
                                                       gensc_fsdb_bundle_status_update_response_to_driver *msg);

FABRIC_C_END

#endif
