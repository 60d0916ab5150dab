/*
 * The stub operations the manager calls: the "fgid" server stubs (libbrascot,
 * fgid_nexi_server.h) and the "fgid_driver" server stubs (libhovsted,
 * fgid_driver_nexi_server.h). Both are bound by name in the host process.
 *
 * TO BE REPLACED: until the generated stub headers exist, the declarations
 * below stand in for them, with the names and argument lists the stub
 * generator gives. Once a generated header is on the include path it is used
 * instead and its block here must be deleted.
 */
#ifndef FGID_STUB_API_H
#define FGID_STUB_API_H

#include <stdbool.h>
#include <stdint.h>

#include "fabric_export.h"
#include "loopa.h"
#include "narvel/narvel.gensc.h"
#include "stubeng/stub_ipc.h"

#if __has_include("fgid_nexi_server.h")
#include "fgid_nexi_server.h"
#else
/* ---- stand-in for fgid_nexi_server.h (libbrascot); replace ---- */
FABRIC_C_BEGIN

typedef struct fgid_server_handle fgid_server_handle;
typedef struct fgid_client_handle fgid_client_handle;

typedef void (*fgid_server_connect_cb_t)(fgid_client_handle *client, fgid_server_handle *server, int status);
typedef void (*fgid_server_disconnect_cb_t)(fgid_client_handle *client, int status);
typedef void (*fgid_server_error_cb_t)(fgid_client_handle *client, fgid_server_handle *server, int error);
typedef void (*fgid_server_client_register_request_cb_t)(fgid_client_handle *h, gensc_fgid_client_info *msg,
                                                          uint32_t request_id);
typedef void (*fgid_server_client_unregister_request_cb_t)(fgid_client_handle *h, gensc_fgid_client_info *msg,
                                                            uint32_t request_id);
typedef void (*fgid_server_client_alloc_request_notify_cb_t)(fgid_client_handle *h,
                                                              gensc_fgid_alloc_req_notify *msg);
typedef void (*fgid_server_client_alloc_response_ack_cb_t)(fgid_client_handle *h, gensc_fgid_alloc_resp_ack *msg,
                                                            bool last, int status, uint64_t cookie);
typedef void (*fgid_server_client_free_request_cb_t)(fgid_client_handle *h, gensc_fgid_free_req *msg,
                                                      uint32_t request_id);
typedef void (*fgid_server_client_srvr_resync_req_response_cb_t)(fgid_client_handle *h,
                                                                  gensc_fgid_srvr_resync *msg, bool last,
                                                                  int status, uint64_t cookie);
typedef void (*fgid_server_client_resync_request_cb_t)(fgid_client_handle *h, gensc_fgid_client_resync *msg,
                                                        uint32_t request_id);
typedef void (*fgid_server_client_resync_alloc_request_cb_t)(fgid_client_handle *h,
                                                              gensc_fgid_resync_alloc_req *msg,
                                                              uint32_t request_id);
typedef void (*fgid_server_client_prog_request_cb_t)(fgid_client_handle *h, gensc_fgid_prog_req *msg,
                                                      uint32_t request_id);
typedef void (*fgid_server_client_resync_prog_request_cb_t)(fgid_client_handle *h,
                                                             gensc_fgid_resync_prog_req *msg,
                                                             uint32_t request_id);
typedef void (*fgid_server_sdrmgr_register_request_cb_t)(fgid_client_handle *h, gensc_fgid_sdrmgr_info *msg,
                                                          uint32_t request_id);
typedef void (*fgid_server_sdrmgr_unregister_request_cb_t)(fgid_client_handle *h, gensc_fgid_sdrmgr_info *msg,
                                                            uint32_t request_id);
typedef void (*fgid_server_sdrmgr_sdr_request_cb_t)(fgid_client_handle *h, gensc_fgid_sdrmgr_req_resp *msg,
                                                     uint32_t request_id);
typedef void (*fgid_server_client_system_stat_request_cb_t)(fgid_client_handle *h,
                                                             gensc_fgid_stat_system_req *msg,
                                                             uint32_t request_id);
typedef void (*fgid_server_client_pool_stat_request_cb_t)(fgid_client_handle *h, gensc_fgid_stat_pool_req *msg,
                                                           uint32_t request_id);
typedef void (*fgid_server_client_sdr_stat_request_cb_t)(fgid_client_handle *h, gensc_fgid_stat_sdr_req *msg,
                                                          uint32_t request_id);
typedef void (*fgid_server_client_app_stat_request_cb_t)(fgid_client_handle *h, gensc_fgid_stat_app_req *msg,
                                                          uint32_t request_id);
typedef void (*fgid_server_sdrmgr_validate_resource_request_cb_t)(
    fgid_client_handle *h, gensc_fgid_sdrmgr_validate_resource_req_resp *msg, uint32_t request_id);

FABRIC_API int fgid_server_handle_create(fgid_server_handle **out, loopa_t *loop, void *unused);
FABRIC_API int fgid_server_handle_destroy(fgid_server_handle *h);
FABRIC_API int fgid_server_activate(fgid_server_handle *h, const gensc_ds_service_description *desc);
FABRIC_API int fgid_server_deactivate(fgid_server_handle *h);
FABRIC_API int fgid_client_handle_destroy(fgid_client_handle *c);
FABRIC_API int fgid_client_disconnect(fgid_client_handle *c, void *unused);

FABRIC_API void fgid_server_set_connect_callback(fgid_server_handle *h, fgid_server_connect_cb_t cb);
FABRIC_API void fgid_server_set_disconnect_callback(fgid_server_handle *h, fgid_server_disconnect_cb_t cb);
FABRIC_API void fgid_server_set_error_callback(fgid_server_handle *h, fgid_server_error_cb_t cb);
FABRIC_API void fgid_server_set_client_register_request_callback(fgid_server_handle *h,
                                                                 fgid_server_client_register_request_cb_t cb);
FABRIC_API void fgid_server_set_client_unregister_request_callback(fgid_server_handle *h,
                                                                   fgid_server_client_unregister_request_cb_t cb);
FABRIC_API void fgid_server_set_client_alloc_request_notify_callback(
    fgid_server_handle *h, fgid_server_client_alloc_request_notify_cb_t cb);
FABRIC_API void fgid_server_set_client_alloc_response_ack_callback(fgid_server_handle *h,
                                                                   fgid_server_client_alloc_response_ack_cb_t cb);
FABRIC_API void fgid_server_set_client_free_request_callback(fgid_server_handle *h,
                                                             fgid_server_client_free_request_cb_t cb);
FABRIC_API void fgid_server_set_client_srvr_resync_req_response_callback(
    fgid_server_handle *h, fgid_server_client_srvr_resync_req_response_cb_t cb);
FABRIC_API void fgid_server_set_client_resync_request_callback(fgid_server_handle *h,
                                                               fgid_server_client_resync_request_cb_t cb);
FABRIC_API void fgid_server_set_client_resync_alloc_request_callback(
    fgid_server_handle *h, fgid_server_client_resync_alloc_request_cb_t cb);
FABRIC_API void fgid_server_set_client_prog_request_callback(fgid_server_handle *h,
                                                             fgid_server_client_prog_request_cb_t cb);
FABRIC_API void fgid_server_set_client_resync_prog_request_callback(fgid_server_handle *h,
                                                                    fgid_server_client_resync_prog_request_cb_t cb);
FABRIC_API void fgid_server_set_sdrmgr_register_request_callback(fgid_server_handle *h,
                                                                 fgid_server_sdrmgr_register_request_cb_t cb);
FABRIC_API void fgid_server_set_sdrmgr_unregister_request_callback(fgid_server_handle *h,
                                                                   fgid_server_sdrmgr_unregister_request_cb_t cb);
FABRIC_API void fgid_server_set_sdrmgr_sdr_request_callback(fgid_server_handle *h,
                                                            fgid_server_sdrmgr_sdr_request_cb_t cb);
FABRIC_API void fgid_server_set_client_system_stat_request_callback(fgid_server_handle *h,
                                                                    fgid_server_client_system_stat_request_cb_t cb);
FABRIC_API void fgid_server_set_client_pool_stat_request_callback(fgid_server_handle *h,
                                                                  fgid_server_client_pool_stat_request_cb_t cb);
FABRIC_API void fgid_server_set_client_sdr_stat_request_callback(fgid_server_handle *h,
                                                                 fgid_server_client_sdr_stat_request_cb_t cb);
FABRIC_API void fgid_server_set_client_app_stat_request_callback(fgid_server_handle *h,
                                                                 fgid_server_client_app_stat_request_cb_t cb);
FABRIC_API void fgid_server_set_sdrmgr_validate_resource_request_callback(
    fgid_server_handle *h, fgid_server_sdrmgr_validate_resource_request_cb_t cb);

FABRIC_API int fgid_client_reg_response(fgid_client_handle *h, const gensc_fgid_reg_resp *msg, int last,
                                        int status, uint32_t request_id);
FABRIC_API int fgid_client_unreg_response(fgid_client_handle *h, const gensc_fgid_reg_resp *msg, int last,
                                          int status, uint32_t request_id);
FABRIC_API int fgid_alloc_response_pending_ack(fgid_client_handle *h, const gensc_fgid_alloc_resp_pending_ack *msg,
                                               uint64_t cookie);
FABRIC_API int fgid_free_response(fgid_client_handle *h, const gensc_fgid_free_resp *msg, int last, int status,
                                  uint32_t request_id);
FABRIC_API int fgid_resync_response(fgid_client_handle *h, const gensc_fgid_client_resync_resp *msg, int last,
                                    int status, uint32_t request_id);
FABRIC_API int fgid_resync_alloc_response(fgid_client_handle *h, const gensc_fgid_resync_alloc_resp *msg, int last,
                                          int status, uint32_t request_id);
FABRIC_API int fgid_prog_response(fgid_client_handle *h, const gensc_fgid_prog_resp *msg, int last, int status,
                                  uint32_t request_id);
FABRIC_API int fgid_resync_prog_response(fgid_client_handle *h, const gensc_fgid_resync_prog_resp *msg, int last,
                                         int status, uint32_t request_id);
FABRIC_API int fgid_sdrmgr_reg_response(fgid_client_handle *h, const gensc_fgid_sdrmgr_info *msg, int last,
                                        int status, uint32_t request_id);
FABRIC_API int fgid_sdrmgr_unreg_response(fgid_client_handle *h, const gensc_fgid_sdrmgr_info *msg, int last,
                                          int status, uint32_t request_id);
FABRIC_API int fgid_sdrmgr_sdr_response(fgid_client_handle *h, const gensc_fgid_sdrmgr_req_resp *msg, int last,
                                        int status, uint32_t request_id);
FABRIC_API int fgid_client_system_stat_resp(fgid_client_handle *h, const gensc_fgid_stat_system_resp *msg, int last,
                                            int status, uint32_t request_id);
FABRIC_API int fgid_client_pool_stat_resp(fgid_client_handle *h, const gensc_fgid_stat_pool_resp *msg, int last,
                                          int status, uint32_t request_id);
FABRIC_API int fgid_client_sdr_stat_resp(fgid_client_handle *h, const gensc_fgid_stat_sdr_resp *msg, int last,
                                         int status, uint32_t request_id);
FABRIC_API int fgid_client_app_stat_resp(fgid_client_handle *h, const gensc_fgid_stat_app_resp *msg, int last,
                                         int status, uint32_t request_id);
FABRIC_API int fgid_sdrmgr_validate_resource_response(fgid_client_handle *h,
                                                      const gensc_fgid_sdrmgr_validate_resource_req_resp *msg,
                                                      int last, int status, uint32_t request_id);

FABRIC_C_END
#endif

#if __has_include("fgid_driver_nexi_server.h")
#include "fgid_driver_nexi_server.h"
#else
/* ---- stand-in for fgid_driver_nexi_server.h (libhovsted); replace ---- */
FABRIC_C_BEGIN

typedef struct fgid_driver_client_handle fgid_driver_client_handle;

/* Two-phase standby requests: on 0 the stub keeps msg and cookie until the
 * standby's acknowledgement hands them back; otherwise msg stays the caller's. */
FABRIC_API int fgid_driver_stdby_client_reg_request(fgid_driver_client_handle *h, gensc_fgid_client_info *msg,
                                                    uint64_t cookie);
FABRIC_API int fgid_driver_stdby_client_unreg_request(fgid_driver_client_handle *h, gensc_fgid_client_info *msg,
                                                      uint64_t cookie);
FABRIC_API int fgid_driver_stdby_alloc_resp(fgid_driver_client_handle *h, gensc_fgid_alloc_resp_pending_ack *msg,
                                            uint64_t cookie);
FABRIC_API int fgid_driver_stdby_client_free_request(fgid_driver_client_handle *h, gensc_fgid_free_req *msg,
                                                     uint64_t cookie);
FABRIC_API int fgid_driver_stdby_sdr_update_request(fgid_driver_client_handle *h, gensc_fgid_sdrmgr_req_resp *msg,
                                                    uint64_t cookie);

FABRIC_C_END
#endif

#endif
