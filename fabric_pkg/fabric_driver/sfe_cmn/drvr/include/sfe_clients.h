/*
 * The driver's clients of the process manager (its HA role, liveness, node
 * events) and of the node manager (who and where the driver is). Both are
 * created by the first start-up phase on the main loop; all their
 * callbacks run on the main thread. Each notification that may complete
 * the driver's picture asks the second start-up phase whether it may run.
 */
#ifndef SFE_CLIENTS_H
#define SFE_CLIENTS_H

#include <stdint.h>

#include "kolvane_info.h"
#include "platform_local.h"
#include "pm.h"

FABRIC_C_BEGIN

/* ---- process manager ---- */

/* Node events that mean the driver's own node is going down. */
#define SFE_PM_EVENT_NODE_DOWN(t) ((t) == 1 || (t) == 2 || (t) == 4 || (t) == 5)
/* Consecutive connect failures after which the connect failure is raised. */
#define SFE_PM_CONNECT_FAILURES_RAISED 5

/* 0 (or pm_connect's accepted result) on success; -1 after recording -6 or -11. */
uint64_t sfe_pm_client_init(loopa_t *loop);
void sfe_pm_connect_cb(pm_hdl_t handle, int status);
void sfe_pm_disconnect_cb(pm_hdl_t handle, int status);
void sfe_pm_error_cb(pm_hdl_t handle, int error);
void sfe_pm_service_control_cb(pm_hdl_t handle, const pm_service_role_req_t *req, void *req_ctx);
void sfe_pm_liveness_cb(pm_hdl_t handle, int *answer);
void sfe_pm_process_update_event_cb(pm_hdl_t handle, const pm_process_update_event_t *msg);
/* The HA-ready declaration with the record's service name; its result. */
long sfe_pm_declare_standby_ready(void);
/* Disconnects fgid_driver and the fabric database; the platform's result. */
uint64_t sfe_disconnect_active_services(void);
FABRIC_API void sfe_issu_role_change_action(void);

/* ---- node manager ---- */

/* reg_resp_bits: one bit per registration answer. */
#define SFE_PL_REG_NODEID 1u
#define SFE_PL_REG_CARD_TYPE 2u
#define SFE_PL_REG_RACK_TYPE 4u
#define SFE_PL_REG_SLOT_NUM 8u
#define SFE_PL_REG_IP_ADDRESS 16u
#define SFE_PL_REG_MAC_ADDRESS 32u
#define SFE_PL_CLIENT_NAME "plfm_local_test_clnt"

/* 0, or ERRK_FAILURE when the handle cannot be made or connected. */
uint64_t sfe_platform_local_client_init(loopa_t *loop);
void sfe_connect_cb(platform_local_hdl_t handle, int status);
void sfe_disconnect_cb(platform_local_hdl_t handle, int status);
void sfe_error_cb(platform_local_hdl_t handle, int error);
void sfe_nodeid_registration_resp_cb(platform_local_hdl_t handle, const platform_local_reg_resp_t *resp);
void sfe_card_type_registration_resp_cb(platform_local_hdl_t handle, const platform_local_reg_resp_t *resp);
void sfe_rack_type_registration_resp_cb(platform_local_hdl_t handle, const platform_local_reg_resp_t *resp);
void sfe_slot_num_registration_resp_cb(platform_local_hdl_t handle, const platform_local_reg_resp_t *resp);
void sfe_ip_address_registration_resp_cb(platform_local_hdl_t handle, const platform_local_reg_resp_t *resp);
void sfe_mac_address_registration_resp_cb(platform_local_hdl_t handle, const platform_local_reg_resp_t *resp);
void sfe_nodeid_cb(platform_local_hdl_t handle, const platform_local_nodeid_t *msg);
void sfe_card_type_cb(platform_local_hdl_t handle, const platform_local_card_type_t *msg);
void sfe_rack_type_cb(platform_local_hdl_t handle, const platform_local_rack_type_t *msg);
void sfe_slot_num_cb(platform_local_hdl_t handle, const platform_local_slot_num_t *msg);
void sfe_ip_address_cb(platform_local_hdl_t handle, const platform_local_ip_address_t *msg);
void sfe_mac_address_cb(platform_local_hdl_t handle, const platform_local_mac_address_t *msg);

FABRIC_C_END

#endif
