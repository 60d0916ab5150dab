// Node-manager and card-manager clients, the building of the allocator at
// the first rack type, and the readiness gate that publishes the services
// (active) or connects to the active manager (standby).
#define FGID_TP_BASE 40
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "fabric_quenby_private.h"
#include "fgid_internal.h"
#include "fgid_mgbl.h"
#include "nodeid.h"

extern "C" {
uint8_t fgid_register_required;
platform_local_hdl_t fgid_nm_hdl;
cm_hdl_t fgid_cm_hdl;
}

namespace {

constexpr int kNmHandleError = 5;
constexpr int kNmConnectError = 6;
constexpr int kCmHandleError = 2;
constexpr int kCmConnectError = 3;
constexpr uint64_t kErrNoEvent = 33;
constexpr uint64_t kErrNoRackNum = 34;
constexpr uint64_t kErrMissingField = 67;
constexpr const char *kErrkText = "sp_errk string notyet";

// The node id object fgid_mgr_info.nodeid points at; kept out of the record,
// whose layout hosts read by offset.
nodeid_t g_nodeid;

bool any_rack_present() {
    for (uint32_t rack = 0; rack < fabric_hal_fcc_rack_end() && rack < FGID_MAX_RACKS; rack++)
        if (fgid_rack_info[rack].present) return true;
    return false;
}

// ---- node manager ----

void nm_disconnect_cb(platform_local_hdl_t, int status) {
    FGID_TRACE(FGID_HOST_INFO, "sd", "FGID %s disconnected (status=%d)\n", __func__, status);
}

void nm_error_cb(platform_local_hdl_t, int error) {
    FGID_TRACE(FGID_HOST_ERR, "sd", "FGID %s error %d\n", __func__, error);
}

void nm_reg_resp_cb(platform_local_hdl_t, const platform_local_reg_resp_t *resp) {
    FGID_TRACE(FGID_HOST_INFO, "sd", "FGID %s registration answer %d\n", __func__, resp != nullptr ? resp->status : -1);
}

// ---- card manager ----

void cm_connect_cb(cm_hdl_t handle, int status, void *) {
    if (status != 0) {
        FGID_TRACE(FGID_HOST_ERR, "sd", "%s CM CONN CB ERROR (Status=%d)\n", __func__, status);
        return;
    }
    cm_object_reg_req_t req = {};
    req.sub[CM_REG_NODE_INFO].reg = 1;
    req.sub[CM_REG_RACK_INFO].reg = 1;
    if (cm_object_register(handle, &req, nullptr) != 0)
        FGID_TRACE(FGID_HOST_ERR, "sd", " %s CM Register failed (errno=%d)\n", __func__, errno);
    else
        FGID_TRACE(FGID_HOST_INFO, "s", " %s CM Register Initiated\n", __func__);
}

void cm_disconnect_cb(cm_hdl_t, int status, void *) {
    FGID_TRACE(FGID_HOST_INFO, "sd", "%s CM disconnected (status=%d)\n", __func__, status);
}

void cm_registered_cb(cm_hdl_t handle, const cm_object_reg_resp_t *answer, uint32_t, int status, void *) {
    int reg_rc = status != 0 ? status : (answer != nullptr ? answer->status : -1);
    if (reg_rc == 0) return;
    FGID_TRACE(FGID_HOST_ERR, "sd", " %s ERROR in CM Registration(reg_rc=%d)\n", __func__, reg_rc);
    if (cm_disconnect(handle, nullptr) != 0)
        FGID_TRACE(FGID_HOST_ERR, "sd", " %s CM disconnect failed (errno=%d)\n", __func__, errno);
}

void cm_unregistered_cb(cm_hdl_t, const cm_object_reg_resp_t *, uint32_t, int status, void *) {
    FGID_TRACE(FGID_HOST_INFO, "sd", "%s CM objects unregistered (status=%d)\n", __func__, status);
}

void cm_error_cb(cm_hdl_t, int error) { FGID_TRACE(FGID_HOST_ERR, "sd", "%s CM error %d\n", __func__, error); }

void cm_notify_cb(cm_hdl_t, const cm_notify_t *notification, uint32_t, int, void *) {
    if (notification == nullptr) return;
    switch (notification->obj_type) {
    case CM_OBJ_NODE_INFO:
        fgid_cm_handle_node_inventory_objects(notification);
        break;
    case CM_OBJ_RACK_INFO:
        fgid_cm_handle_rack_inventory_objects(notification);
        break;
    default:
        FGID_TRACE(FGID_HOST_ERR, "s", "FGID %s Received unexpected object type\n", __func__);
        break;
    }
}

void clear_stdby_slot() {
    fgid_mgr_client_t &slot = fgid_mgr_info.mgr_clients[FGID_STDBY_CLIENT_ID];
    slot.handle = nullptr;
    slot.state = 0;
    slot.ip_addr = 0;
}

// An update of the standby's card that leaves its slot: a card of type 1 or
// 2 in any state but 3, 5 and 6.
bool stdby_card_down(int32_t card_type, int32_t card_state) {
    return (card_type == 1 || card_type == 2) && card_state != 3 && card_state != 5 && card_state != 6;
}

}  // namespace

// ---- node manager ----

void fgid_nm_connect_cb(platform_local_hdl_t handle, int status) {
    if (status != 0) {
        FGID_TRACE(FGID_HOST_ERR, "sd", "FGID %s Error!!! (nexi status=%d)\n", __func__, status);
        return;
    }
    platform_local_register_for_my_rack_type(handle, nullptr, 0);
    platform_local_register_for_my_ip_address(handle, nullptr, 0);
    platform_local_register_for_my_nodeid(handle, nullptr, 0);
}

void fgid_nm_nodeid_cb(platform_local_hdl_t, const platform_local_nodeid_t *msg) {
    if (msg == nullptr) return;
    fgid_mgr_info_t &m = fgid_mgr_info;
    m.rack_num = static_cast<uint8_t>(msg->rack);
    int rc = nodeid_create0(msg->nodeid, &g_nodeid);
    if (rc != NODEID_OK) {
        FGID_TRACE(FGID_HOST_ERR, "D", "Error %lu copying nodeid from platform service", static_cast<uint64_t>(rc));
        m.nodeid = nullptr;
    } else {
        m.nodeid = &g_nodeid;
    }
    if (m.nodeid_rcvd) {
        FGID_TRACE(FGID_HOST_INFO, "sddd", "FGID %s rcvd rack.slot.inst %d.%d.%d Second time!!!! No Action\n", __func__,
                   msg->rack, msg->slot & 0xffu, msg->instance);
        return;
    }
    m.nodeid_rcvd = 1;
    fgid_invoke_services();
}

void fgid_nm_ip_address_cb(platform_local_hdl_t, const platform_local_ip_address_t *msg) {
    if (msg == nullptr) return;
    fgid_mgr_info_t &m = fgid_mgr_info;
    if (m.ip_addr_rcvd) {
        FGID_TRACE(FGID_HOST_INFO, "sd", "FGID %s Ip Address change (ip 0x%08x) Second time!!!!No action \n", __func__,
                   msg->addr);
        return;
    }
    m.ip_addr = msg->addr;
    m.ip_addr_rcvd = 1;
    fgid_invoke_services();
}

void fgid_nm_rack_type_cb(platform_local_hdl_t, const platform_local_rack_type_t *msg) {
    if (msg == nullptr) return;
    fgid_mgr_info_t &m = fgid_mgr_info;
    m.pi_rack_type = msg->pi_rack_type;
    m.pd_rack_type = msg->pd_rack_type;
    m.rack_type_rcvd = 1;

    if (uint64_t rc = fgid_prog_allocate_memory_for_fcc_bitmap(); rc != 0) {
        FGID_TRACE(FGID_HOST_ERR, "D", "failed to alloc mem for fcc bitmap %lx. Exit FGID.", rc);
        zeb_errmsg(&zeb_msg_rec_fgid_mgr_fgid_init_failure, 3,
                   "Failed to alloc mem for fcc bitmap, exiting the process", static_cast<uint32_t>(rc));
        exit(1);
    }
    for (uint32_t rack = 0; rack < fabric_hal_fcc_rack_end() && rack < FGID_MAX_RACKS; rack++)
        if (fgid_rack_info[rack].present || fgid_is_valid_fcc_rack_number(rack))
            fgid_prog_allocate_memory_for_lcc_bitmap(rack);

    if (m.alloc_db_init_done) {
        FGID_TRACE(FGID_HOST_INFO, "s", "%s: Alloc DB already initialized \n", __func__);
        return;
    }
    fgid_configure_pool_size(m.pd_rack_type);
    if (uint64_t rc = fgid_alloc_db_init(m.pd_rack_type); rc != 0) {
        FGID_TRACE(FGID_HOST_ERR, "D", "failed to fgid_alloc_db_init %lx. Exit FGID.", rc);
        zeb_errmsg(&zeb_msg_rec_fgid_mgr_fgid_init_failure, 3, "Failed to alloc db init, exiting the process",
                   static_cast<uint32_t>(rc));
        exit(1);
    }
    fgid_invoke_services();
    m.alloc_db_init_done = 1;
}

// ---- card manager: inventory ----

void fgid_cm_handle_rack_inventory_objects(const cm_notify_t *n) {
    if (!n->rack_info_present || n->num_rack_info == 0 || n->rack_info == nullptr) {
        FGID_TRACE(FGID_HOST_ERR, "s", "FGID %s Received no valid card_info\n", __func__);
        return;
    }
    for (uint32_t i = 0; i < n->num_rack_info; i++) {
        const cm_rack_info_t &e = n->rack_info[i];
        uint64_t rc = 0;
        if (!e.event_present) {
            FGID_TRACE(FGID_HOST_ERR, "sD", "FGID %s CM_RACK entry without event (err 0x%lx)\n", __func__, kErrNoEvent);
            rc = kErrMissingField;
        }
        if (!e.rack_num_present) {
            FGID_TRACE(FGID_HOST_ERR, "sD", "FGID %s CM_RACK entry without rack number (err 0x%lx)\n", __func__,
                       kErrNoRackNum);
            rc = kErrMissingField;
        }
        if (!e.rack_type_present) rc = kErrMissingField;
        uint32_t event = e.event_present ? static_cast<uint32_t>(e.event) : 0;
        uint32_t rack = e.rack_num_present ? e.rack_num : 0;
        uint32_t type = e.rack_type_present ? e.rack_type : 0;
        if (rc == 0) {
            fgid_prog_update_rack_info(event, rack, type);
            if (rack < fabric_hal_fcc_rack_end() && rack < FGID_MAX_RACKS && fgid_rack_info[rack].present &&
                !fgid_rack_info[rack].ha_registered) {
                fgid_register_required = 1;
                FGID_TRACE(FGID_HOST_INFO, "sddd", "FGID Register Required: %s CM_RACK event %d rack_num %d type %d\n",
                           __func__, event, rack, type);
            }
        }
        FGID_TRACE(FGID_HOST_INFO, "sdddD", "FGID %s CM_RACK event %d rack_num %d type %d (rc 0x%lx)\n", __func__,
                   event, rack, type, rc);
    }
    if (any_rack_present()) {
        fgid_mgr_info.rack_inv_rcvd = 1;
        fgid_invoke_services();
    }
}

void fgid_cm_handle_node_inventory_objects(const cm_notify_t *n) {
    int32_t event = CM_EVENT_ADD_UPDATE;
    int32_t card_type = 255;
    int32_t card_state = 255;
    uint32_t ip_addr = 0;
    uint64_t error = 0;
    if (!n->node_info_present || n->num_node_info == 0 || n->node_info == nullptr) {
        FGID_TRACE(FGID_HOST_ERR, "s", "fgid %s Received no valid node_info\n", __func__);
        return;
    }
    for (uint32_t i = 0; i < n->num_node_info; i++) {
        const cm_node_info_t &e = n->node_info[i];
        if (e.event_present)
            event = e.event;
        else
            error = kErrNoEvent;
        if (e.ip_address_present) ip_addr = e.ip_address;
        if (!e.card_info_present) {
            FGID_TRACE(FGID_HOST_ERR, "s", "fgid %s Received no valid card_info\n", __func__);
            break;
        }
        if (e.card_info.card_type_present) card_type = e.card_info.card_type;
        if (e.card_info.card_state_present) card_state = e.card_info.card_state;

        fgid_mgr_client_t &stdby = fgid_mgr_info.mgr_clients[FGID_STDBY_CLIENT_ID];
        if (error == 0 && ip_addr == stdby.ip_addr) {
            if (event == CM_EVENT_REMOVE) {
                clear_stdby_slot();
                FGID_TRACE(FGID_DRVR_INFO, "sdddd", "%s DEL stby_ip %x, card_type %d card_state %d event %d \n",
                           __func__, ip_addr, card_type, card_state, event);
            } else if (event == CM_EVENT_ADD_UPDATE && stdby_card_down(card_type, card_state)) {
                clear_stdby_slot();
                FGID_TRACE(FGID_DRVR_INFO, "sdddd", "%s UPD stby_ip %x, card_type %d card_state %d event %d \n",
                           __func__, ip_addr, card_type, card_state, event);
            }
        }
        if (error != 0)
            FGID_TRACE(FGID_HOST_ERR, "sD", "fgid %s recvd card obj event done error 0x%lx \n", __func__, error);
    }
}

// ---- the gate ----

int fgid_invoke_services(void) {
    fgid_mgr_info_t &m = fgid_mgr_info;
    FGID_TRACE(FGID_HOST_INFO, "sdddddd",
               "%s: State %d Recd => role %d ip_addr %d rack_inv %d rack_num %d pd_rack_type %d\n", __func__,
               m.conn_state, m.my_role, m.ip_addr_rcvd, m.rack_inv_rcvd, m.rack_num, m.pd_rack_type);
    if (m.my_role == 0) return 0;
    if (!m.ip_addr_rcvd || !m.rack_inv_rcvd || !m.nodeid_rcvd || !m.rack_type_rcvd) return 0;

    switch (m.my_role) {
    case FGID_ROLE_STANDBY:
        if (fgid_mgr_ha_connected()) {
            if (fgid_register_required) {
                FGID_TRACE(FGID_DRVR_INFO, "sd", "%s Invoking FGID Re-Register: active connection @state %d\n",
                           __func__, m.conn_state);
                fgid_driver_re_register();
                fgid_register_required = 0;
            }
            FGID_TRACE(FGID_DRVR_INFO, "sd", "FGID %s active connection @state %d\n", __func__, m.conn_state);
            fgid_ha_sync_rack_db();
        } else {
            FGID_TRACE(FGID_DRVR_INFO, "s", "FGID %s Connecting to FGID service\n", __func__);
            fgid_mgr_ha_client_init(fgid_loopa);
            fgid_mgr_ha_init_idts();
        }
        return 0;
    case FGID_ROLE_ACTIVE:
        if (m.conn_state == FGID_CONN_STATE_PUBLISHED) {
            FGID_TRACE(FGID_HOST_INFO, "s", "FGID %s Service is already published\n", __func__);
            return 0;
        }
        FGID_TRACE(FGID_HOST_INFO, "s", "FGID %s Publishing services\n", __func__);
        fgid_mgr_ha_client_free();
        return fgid_service_activate();
    case FGID_ROLE_UNSUPPORTED:
        FGID_TRACE(FGID_HOST_ERR, "sdd", "FGID %s Not supported role %d state %d\n", __func__, m.my_role, m.conn_state);
        return 0;
    default:
        FGID_TRACE(FGID_HOST_ERR, "sdd", "FGID %s bad role %d state %d\n", __func__, m.my_role, m.conn_state);
        return 0;
    }
}

int fgid_service_activate(void) {
    // A run after a failed one keeps what that run brought up.
    uint64_t rc = fgid_srvr_hdl != nullptr ? 0 : static_cast<uint32_t>(fgid_service_init());
    if (rc != 0) {
        FGID_TRACE(FGID_HOST_ERR, "D", "failed to fgid_service_init %lx . Exit FGID Server.", rc);
        zeb_errmsg(&zeb_msg_rec_fgid_mgr_fgid_init_failure, 3, "service init failed", static_cast<uint32_t>(rc));
    } else if ((rc = fgid_driver_srvr_hdl != nullptr ? 0 : static_cast<uint32_t>(fgid_driver_service_init())) != 0) {
        FGID_TRACE(FGID_HOST_ERR, "D", "failed to fgid_driver_service_init %lx . Exit FGID Server.", rc);
        zeb_errmsg(&zeb_msg_rec_fgid_mgr_fgid_init_failure, 3, "driver service init failed", static_cast<uint32_t>(rc));
    } else {
        FGID_TRACE(FGID_HOST_INFO, "", "FGID Server init done\n");
        if (fgid_obk_handle == nullptr &&
            (rc = static_cast<uint32_t>(fgid_mgbl_init(fgid_loopa, fgid_ktrail_hdl[FGID_MGBL_INFO]))) != 0) {
            FGID_TRACE(FGID_HOST_ERR, "D", "failed to init mgbl %lx . Exit FGID Server.", rc);
        } else if ((rc = static_cast<uint32_t>(fab_fgid_wardo_init())) != 0) {
            FGID_TRACE(FGID_HOST_ERR, "Ds", "failed to fgid_wardo_init %lx (%s). Exit FGID.", rc, kErrkText);
            zeb_errmsg(&zeb_msg_rec_fgid_mgr_fgid_init_failure, 3, "wardo init failed", static_cast<uint32_t>(rc));
        } else {
            FGID_TRACE(FGID_HOST_INFO, "", "FGID Debug Tool init done\n");
            fgid_mgr_ha_set_conn_state(FGID_CONN_STATE_PUBLISHED);
            return 0;
        }
    }
    FGID_TRACE(FGID_HOST_ERR, "D", "FGID Exiting!!!!! ERROR Code 0x%lx\n", rc);
    return static_cast<int>(rc);
}

// ---- client starts ----

int fgid_cm_init(void) {
    if (cm_handle_create(&fgid_cm_hdl, fgid_loopa, nullptr) != 0) {
        int err = errno;
        fgid_cm_hdl = nullptr;
        FGID_TRACE(FGID_HOST_ERR, "sd", "%s handle create ERROR (err=%d)\n", __func__, err);
        zeb_errmsg(&zeb_msg_rec_fgid_mgr_cm_init_failure, 3, "Failed to create CM handle", static_cast<uint32_t>(err));
        return kCmHandleError;
    }
    cm_set_connect_callback(fgid_cm_hdl, cm_connect_cb);
    cm_set_disconnect_callback(fgid_cm_hdl, cm_disconnect_cb);
    cm_set_object_registered_callback(fgid_cm_hdl, cm_registered_cb);
    cm_set_notify_object_data_callback(fgid_cm_hdl, cm_notify_cb);
    cm_set_object_unregistered_callback(fgid_cm_hdl, cm_unregistered_cb);
    cm_set_error_callback(fgid_cm_hdl, cm_error_cb);
    int rc = cm_connect(fgid_cm_hdl, nullptr);
    if (rc == -1) {
        int err = errno;
        FGID_TRACE(FGID_HOST_ERR, "sD", "%s connect ERROR (err=0x%lx)\n", __func__, static_cast<uint64_t>(err));
        zeb_errmsg(&zeb_msg_rec_fgid_mgr_cm_init_failure, 3, "Failed to connect to CM", static_cast<uint32_t>(err));
        return kCmConnectError;
    }
    return rc;
}

extern "C" {

FABRIC_API int fgid_nm_init(void) {
    if (platform_local_handle_create(&fgid_nm_hdl, fgid_loopa, 0) != 0) {
        FGID_TRACE(FGID_HOST_ERR, "sD", "FGID %s Error 0x%lx in platform_local_handle_create\n", __func__,
                   static_cast<uint64_t>(errno));
        fgid_nm_hdl = nullptr;
        return kNmHandleError;
    }
    platform_local_set_connect_callback(fgid_nm_hdl, fgid_nm_connect_cb);
    platform_local_set_disconnect_callback(fgid_nm_hdl, nm_disconnect_cb);
    platform_local_set_error_callback(fgid_nm_hdl, nm_error_cb);
    platform_local_set_rack_type_registration_resp_callback(fgid_nm_hdl, nm_reg_resp_cb);
    platform_local_set_ip_address_registration_resp_callback(fgid_nm_hdl, nm_reg_resp_cb);
    platform_local_set_rack_type_callback(fgid_nm_hdl, fgid_nm_rack_type_cb);
    platform_local_set_ip_address_callback(fgid_nm_hdl, fgid_nm_ip_address_cb);
    platform_local_set_nodeid_registration_resp_callback(fgid_nm_hdl, nm_reg_resp_cb);
    platform_local_set_nodeid_callback(fgid_nm_hdl, fgid_nm_nodeid_cb);
    if (platform_local_connect(fgid_nm_hdl, nullptr) != 0) {
        FGID_TRACE(FGID_HOST_ERR, "sD", "FGID %s Error 0x%lx in platform_local_connect\n", __func__,
                   static_cast<uint64_t>(errno));
        platform_local_handle_destroy(fgid_nm_hdl);
        fgid_nm_hdl = nullptr;
        return kNmConnectError;
    }
    return 0;
}

FABRIC_API void fgid_mgr_ha_set_my_role(uint32_t role) {
    // A first role is only stored: the gate acts on it at its next platform
    // event. A standby made active takes over at once.
    if (role != FGID_ROLE_ACTIVE && role != FGID_ROLE_STANDBY) return;
    const bool takeover = fgid_mgr_info.my_role == FGID_ROLE_STANDBY && role == FGID_ROLE_ACTIVE;
    fgid_mgr_info.my_role = role;
    if (takeover) fgid_invoke_services();
}

FABRIC_API uint32_t fgid_mgr_ha_get_my_role(void) { return fgid_mgr_info.my_role; }
FABRIC_API void fgid_mgr_ha_set_conn_state(uint32_t state) { fgid_mgr_info.conn_state = state; }
FABRIC_API uint32_t fgid_mgr_ha_get_conn_state(void) { return fgid_mgr_info.conn_state; }
FABRIC_API int fgid_mgr_ha_connected(void) { return fgid_mgr_info.conn_state != 0; }
FABRIC_API void fgid_mgr_ha_set_handle(struct fgid_driver_handle *handle) { fgid_mgr_info.ha_handle = handle; }
FABRIC_API struct fgid_driver_handle *fgid_mgr_ha_get_handle(void) { return fgid_mgr_info.ha_handle; }
FABRIC_API uint32_t fgid_mgr_ha_my_client_id(void) {
    return fgid_mgr_info.my_role == FGID_ROLE_STANDBY ? FGID_STDBY_CLIENT_ID : 10;
}

}  // extern "C"
