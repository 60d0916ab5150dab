/*
 * The fabric database client's callbacks for the server's requests and
 * answers that the state reports, the admin and oper-state requests and the
 * statistics requests handle. Until those are built each is a named
 * placeholder that only traces the message kind and answers nothing; the
 * stub frees the message after it returns.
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
