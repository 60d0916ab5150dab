// The node-manager client: this node's rack type, IP address and node id,
// and the service activation once the pair of IP address and node id is
// complete for the first time since the client's (re)start.
#define FSDBAGG_TP_BASE 160
#include <errno.h>

#include "fsdbagg_internal.h"

extern "C" {
platform_local_hdl_t fsdbagg_nm_hdl;
nodeid_t fsdbagg_nodeid_value;
}

namespace {

fsdb_router_db &router() { return fsdbagg_router_info_db; }

}  // namespace

void fsdbagg_nm_error_cb(platform_local_hdl_t, int code) {
    FSDBAGG_TRACE(FSDBAGG_HOST_ERR, "sd", "FSDBAGG %s  (Error code=%d)", __func__, code);
}

void fsdbagg_nm_rack_type_registration_resp_cb(platform_local_hdl_t, const platform_local_reg_resp_t *) {
    FSDBAGG_TRACE(FSDBAGG_HOST_INFO, "s", "FSDBAGG %s Enter ", __func__);
}

void fsdbagg_nm_ip_address_registration_resp_cb(platform_local_hdl_t, const platform_local_reg_resp_t *) {
    FSDBAGG_TRACE(FSDBAGG_HOST_INFO, "s", "FSDBAGG %s Enter ", __func__);
}

void fsdbagg_nm_nodeid_registration_resp_cb(platform_local_hdl_t, const platform_local_reg_resp_t *) {
    FSDBAGG_TRACE(FSDBAGG_HOST_INFO, "s", "FSDBAGG %s Enter ", __func__);
}

void fsdbagg_nm_connect_cb(platform_local_hdl_t handle, int status) {
    if (status != 0) {
        FSDBAGG_TRACE(FSDBAGG_HOST_ERR, "sd", "FSDBAGG %s Error!!! (nexi status=%d)", __func__, status);
        router().nm_connected = 0;
        return;
    }
    FSDBAGG_TRACE(FSDBAGG_HOST_INFO, "sd", "FSDBAGG %s Success (nexi status=%d)", __func__, status);
    platform_local_register_for_my_rack_type(handle, nullptr, 0);
    platform_local_register_for_my_ip_address(handle, nullptr, 0);
    platform_local_register_for_my_nodeid(handle, nullptr, 0);
    router().nm_connected = 1;
}

void fsdbagg_nm_disconnect_cb(platform_local_hdl_t, int status) {
    if (status != 0) {
        FSDBAGG_TRACE(FSDBAGG_HOST_ERR, "sd", "FSDBAGG %s Error %d ", __func__, status);
        return;
    }
    router().nm_connected = 0;
}

void fsdbagg_nm_rack_type_cb(platform_local_hdl_t, const platform_local_rack_type_t *msg) {
    if (msg == nullptr) return;
    fsdbagg_my_rack_type = msg->pi_rack_type;
    router().rack_type_known = 1;
    FSDBAGG_TRACE(FSDBAGG_HOST_INFO, "sdd", "FSDBAGG %s pi rack type %d pd rack type %d", __func__, msg->pi_rack_type,
                  msg->pd_rack_type);
}

void fsdbagg_nm_ip_address_cb(platform_local_hdl_t, const platform_local_ip_address_t *msg) {
    if (msg == nullptr) return;
    fsdb_router_db &r = router();
    if (r.ip_known) {
        FSDBAGG_TRACE(FSDBAGG_HOST_INFO, "sd", "FSDBAGG %s Ip Address rcvd (ip 0x%08x) Second time !!! No action",
                      __func__, msg->addr);
        return;
    }
    FSDBAGG_TRACE(FSDBAGG_HOST_INFO, "sd", "FSDBAGG %s Ip Address rcvd (ip 0x%08x) first time", __func__, msg->addr);
    r.ip_address = msg->addr;
    r.ip_known = 1;
    if (r.role_established && r.nodeid_known) {
        FSDBAGG_TRACE(FSDBAGG_HOST_INFO, "sd", "FSDBAGG %s Recvd Ip Address (ip 0x%08x). Publishing services", __func__,
                      msg->addr);
        fsdbagg_service_activate();
    }
}

void fsdbagg_nm_nodeid_cb(platform_local_hdl_t, const platform_local_nodeid_t *msg) {
    if (msg == nullptr) return;
    fsdb_router_db &r = router();
    const uint32_t slot = msg->slot & 0xffu;
    fsdbagg_my_rack_num = msg->rack;
    if (r.nodeid_known) {
        FSDBAGG_TRACE(FSDBAGG_HOST_INFO, "sddd", "FSDBAGG %s rcvd rack.slot.inst %d.%d.%d Second timeNo Action",
                      __func__, msg->rack, slot, msg->instance);
        return;
    }
    FSDBAGG_TRACE(FSDBAGG_HOST_INFO, "sddd", "FSDBAGG %s rcvd rack.slot.inst %d.%d.%d First time", __func__, msg->rack,
                  slot, msg->instance);
    r.nodeid_known = 1;
    // A restart copies the node id again: the earlier copy goes first.
    if (r.nodeid != nullptr) nodeid_destroy(fsdbagg_nodeid_value);
    if (int rc = nodeid_create0(msg->nodeid, &fsdbagg_nodeid_value); rc != NODEID_OK) {
        FSDBAGG_TRACE(FSDBAGG_HOST_ERR, "D", "Error %lu copying nodeid from platform service",
                      static_cast<uint64_t>(static_cast<uint32_t>(rc)));
        r.nodeid = nullptr;
    } else {
        r.nodeid = &fsdbagg_nodeid_value;
    }
    if (r.role_established && r.ip_known) {
        FSDBAGG_TRACE(FSDBAGG_HOST_INFO, "sddd", "FSDBAGG %s rcvd rack.slot.inst %d.%d.%d Publishing services",
                      __func__, msg->rack, slot, msg->instance);
        fsdbagg_service_activate();
    }
}

int fsdbagg_nm_init(void) {
    if (platform_local_handle_create(&fsdbagg_nm_hdl, fsdbagg_loopa, 0) != 0) {
        FSDBAGG_TRACE(FSDBAGG_HOST_ERR, "sD", "FSDBAGG %s Error 0x%lx in platform_local_handle_create", __func__,
                      static_cast<uint64_t>(errno));
        fsdbagg_nm_hdl = nullptr;
        return FSDBAGG_ERR_NM_HANDLE;
    }
    platform_local_hdl_t h = fsdbagg_nm_hdl;
    platform_local_set_connect_callback(h, fsdbagg_nm_connect_cb);
    platform_local_set_disconnect_callback(h, fsdbagg_nm_disconnect_cb);
    platform_local_set_error_callback(h, fsdbagg_nm_error_cb);
    platform_local_set_rack_type_registration_resp_callback(h, fsdbagg_nm_rack_type_registration_resp_cb);
    platform_local_set_ip_address_registration_resp_callback(h, fsdbagg_nm_ip_address_registration_resp_cb);
    platform_local_set_rack_type_callback(h, fsdbagg_nm_rack_type_cb);
    platform_local_set_ip_address_callback(h, fsdbagg_nm_ip_address_cb);
    platform_local_set_nodeid_registration_resp_callback(h, fsdbagg_nm_nodeid_registration_resp_cb);
    platform_local_set_nodeid_callback(h, fsdbagg_nm_nodeid_cb);
    if (platform_local_connect(h, nullptr) != 0) {
        const uint64_t err = static_cast<uint64_t>(errno);
        platform_local_handle_destroy(h);
        fsdbagg_nm_hdl = nullptr;
        FSDBAGG_TRACE(FSDBAGG_HOST_ERR, "sD", "FSDBAGG %s Error 0x%lx in platform_local_connect", __func__, err);
        return FSDBAGG_ERR_NM_CONNECT;
    }
    return 0;
}

extern "C" FABRIC_API int fsdbagg_nm_reset(void) {
    fsdb_router_db &r = router();
    FSDBAGG_TRACE(FSDBAGG_HOST_INFO, "s", "FSDBAGG SRVR %s ", __func__);
    r.ip_known = 0;
    r.nodeid_known = 0;
    if (fsdbagg_nm_hdl != nullptr) {
        if (int rc = platform_local_handle_destroy(fsdbagg_nm_hdl); rc != 0)
            FSDBAGG_TRACE(FSDBAGG_HOST_ERR, "sD", "FSDB SRVR %s destroy error 0x%lx ", __func__,
                          static_cast<uint64_t>(static_cast<uint32_t>(rc)));
        fsdbagg_nm_hdl = nullptr;
    }
    // The old handle's connection went with it.
    r.nm_connected = 0;
    const int rc = fsdbagg_nm_init();
    if (rc != 0) {
        FSDBAGG_TRACE(FSDBAGG_HOST_ERR, "D", "failed to fsdb_nm_init Error %lx ", static_cast<uint64_t>(rc));
        fsdbagg_raise_nm_init_failure(static_cast<uint32_t>(rc));
    }
    return rc;
}
