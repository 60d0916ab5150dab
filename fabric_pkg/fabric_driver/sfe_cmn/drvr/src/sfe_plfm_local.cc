// The node-manager client: the driver's node id, card type, rack type, slot,
// IP and MAC address; each value may open the second start-up phase.
#include <stdio.h>
#include <string.h>

#include "fabric_quenby_soc.h"
#include "nodeid.h"
#include "sfe_clients.h"
#include "sfe_info.h"
#include "sfe_start.h"
#include "sfe_trace.h"

namespace {

constexpr int kTp = SFE_TP_PLFM;
constexpr int kMod = SFE_TRC_PLATFORM_LOCAL;
const tickr_time_t kThirtySec = {30, 0};

sfe_svc_conn_t &plfm_conn() { return kolvane_info_p->svc_conn[SFE_SVC_PLFM]; }

void reg_answer(uint8_t bit, int tp, const char *line) {
    SFE_TRC_INFO(kMod, tp, "s", "%s", line);
    kolvane_info_p->plfm_reg_resp_mask |= bit;
}

}  // namespace

extern "C" {

uint64_t sfe_platform_local_client_init(loopa_t *loop) {
    kolvane_info_t *k = kolvane_info_p;
    sfe_svc_conn_t &c = plfm_conn();
    SFE_TRC_INFO(kMod, kTp + 0, "s", "[PL]: %s called...\n", "sfe_platform_local_client_init");
    platform_local_hdl_t h = nullptr;
    if (platform_local_handle_create(&h, loop, 0) != 0) {
        SFE_TRC_ERR(kMod, kTp + 1, "", " Unable to create platform_local handle\n");
        return ERRK_FAILURE;
    }
    c.handle = h;
    platform_local_set_connect_callback(h, sfe_connect_cb);
    platform_local_set_disconnect_callback(h, sfe_disconnect_cb);
    platform_local_set_error_callback(h, sfe_error_cb);
    platform_local_set_nodeid_registration_resp_callback(h, sfe_nodeid_registration_resp_cb);
    platform_local_set_card_type_registration_resp_callback(h, sfe_card_type_registration_resp_cb);
    platform_local_set_rack_type_registration_resp_callback(h, sfe_rack_type_registration_resp_cb);
    platform_local_set_slot_num_registration_resp_callback(h, sfe_slot_num_registration_resp_cb);
    platform_local_set_ip_address_registration_resp_callback(h, sfe_ip_address_registration_resp_cb);
    platform_local_set_mac_address_registration_resp_callback(h, sfe_mac_address_registration_resp_cb);
    platform_local_set_nodeid_callback(h, sfe_nodeid_cb);
    platform_local_set_card_type_callback(h, sfe_card_type_cb);
    platform_local_set_rack_type_callback(h, sfe_rack_type_cb);
    platform_local_set_slot_num_callback(h, sfe_slot_num_cb);
    platform_local_set_ip_address_callback(h, sfe_ip_address_cb);
    platform_local_set_mac_address_callback(h, sfe_mac_address_cb);
    if (platform_local_connect(h, 0) != 0) {
        platform_local_handle_destroy(h);
        c.handle = nullptr;  // destroyed: nothing may use it
        SFE_TRC_ERR(kMod, kTp + 2, "", "[PL]: Server:Unable to connect to service platform_local\n");
        return ERRK_FAILURE;
    }
    c.connect_pending = 1;
    k->svc_connected[SFE_SVC_PLFM] = 0;
    k->svc_connect_count[SFE_SVC_PLFM] = 0;
    c.sub_state = 0;
    k->plfm_reg_resp_mask = 0;
    c.retry_count = 0;
    tickr_start(&c.retry_timer, &kThirtySec);
    SFE_TRC_INFO(kMod, kTp + 3, "", "[PL]: kolvane request to setup a NEXI connection to PLFM.\n");
    return 0;
}

void sfe_connect_cb(platform_local_hdl_t handle, int status) {
    kolvane_info_t *k = kolvane_info_p;
    if (status != 0) {
        SFE_TRC_ERR(kMod, kTp + 4, "d", "[PL]: error %d during client connection\n", status);
        return;
    }
    SFE_TRC_INFO(kMod, kTp + 5, "", "[PL]: successful connection to plfm_local_test_clnt service\n");
    platform_local_hello_t hello = {};
    snprintf(hello.client_name, sizeof hello.client_name, "%s", SFE_PL_CLIENT_NAME);
    (void)platform_local_client_hi(handle, &hello);
    platform_local_reg_req_t req = {};
    (void)platform_local_register_for_my_nodeid(handle, &req, 0);
    (void)platform_local_register_for_my_card_type(handle, &req, 0);
    (void)platform_local_register_for_my_rack_type(handle, &req, 0);
    (void)platform_local_register_for_my_slot_num(handle, &req, 0);
    (void)platform_local_register_for_my_ip_address(handle, &req, 0);
    (void)platform_local_register_for_my_mac_address(handle, &req, 0);
    k->svc_connected[SFE_SVC_PLFM] = 1;
    k->svc_connect_count[SFE_SVC_PLFM]++;
}

void sfe_disconnect_cb(platform_local_hdl_t, int status) {
    kolvane_info_t *k = kolvane_info_p;
    sfe_svc_conn_t &c = plfm_conn();
    if (status != 0) {
        SFE_TRC_ERR(kMod, kTp + 6, "d", "[PL]: error %d during client disconnection\n", status);
    } else {
        SFE_TRC_INFO(kMod, kTp + 7, "", "[PL]: successful disconnection from service \n");
    }
    tickr_stop(&c.retry_timer);
    c.sub_state = 0;
    k->plfm_reg_resp_mask = 0;
    c.connect_pending = 1;
    k->svc_connected[SFE_SVC_PLFM] = 0;
    c.retry_count = 0;
    tickr_start(&c.retry_timer, &kThirtySec);
}

void sfe_error_cb(platform_local_hdl_t, int error) {
    SFE_TRC_ERR(kMod, kTp + 8, "d", "[PL]: received generic error %d.\n", error);
}

void sfe_nodeid_registration_resp_cb(platform_local_hdl_t, const platform_local_reg_resp_t *) {
    reg_answer(SFE_PL_REG_NODEID, kTp + 9, "[PL]: received response nodeid_registration_resp.\n");
}
void sfe_card_type_registration_resp_cb(platform_local_hdl_t, const platform_local_reg_resp_t *) {
    reg_answer(SFE_PL_REG_CARD_TYPE, kTp + 10, "[PL]: received response card_type_registration_resp.\n");
}
void sfe_rack_type_registration_resp_cb(platform_local_hdl_t, const platform_local_reg_resp_t *) {
    reg_answer(SFE_PL_REG_RACK_TYPE, kTp + 11, "[PL]: received response rack_type_registration_resp.\n");
}
void sfe_slot_num_registration_resp_cb(platform_local_hdl_t, const platform_local_reg_resp_t *) {
    reg_answer(SFE_PL_REG_SLOT_NUM, kTp + 12, "[PL]: received response slot_num_registration_resp.\n");
}
void sfe_ip_address_registration_resp_cb(platform_local_hdl_t, const platform_local_reg_resp_t *) {
    reg_answer(SFE_PL_REG_IP_ADDRESS, kTp + 13, "[PL]: received response ip_address_registration_resp.\n");
}
void sfe_mac_address_registration_resp_cb(platform_local_hdl_t, const platform_local_reg_resp_t *) {
    reg_answer(SFE_PL_REG_MAC_ADDRESS, kTp + 14, "[PL]: received response mac_address_registration_resp.\n");
}

void sfe_nodeid_cb(platform_local_hdl_t, const platform_local_nodeid_t *msg) {
    kolvane_info_t *k = kolvane_info_p;
    SFE_TRC_INFO(kMod, kTp + 15, "", "[PL]: received response nodeid_resp.\n");
    if (msg == nullptr) {
        return;
    }
    const uint32_t rack = msg->rack;
    const uint32_t slot = msg->slot & 0xffu;
    const uint32_t instance = msg->instance & 0xffu;
    SFE_TRC_INFO(kMod, kTp + 16, "ddd", "[PL]: rack        %d. slot        %d. instance    %d\n",
                 static_cast<int>(rack), static_cast<int>(slot), static_cast<int>(instance));
    k->rack_num = static_cast<uint8_t>(rack);
    k->instance = static_cast<uint8_t>(instance);
    char text[32] = "";
    (void)nodeid_to_str_external(msg->nodeid, text, sizeof text);
    nodeid_t own = 0;
    int rc = nodeid_create(rack, msg->slot, msg->instance, &own);
    if (rc != 0) {
        // The rack number is not taken as received until the node id is made.
        SFE_TRC_ERR(kMod, kTp + 17, "d", "Error (%d) copying nodeid from platform service", rc);
        return;
    }
    k->rack_num_rcvd = 1;
    SFE_TRC_INFO(kMod, kTp + 18, "s", "[PL]: Got NID %s\n", text);
    k->node_id = own;
    (void)sfe_proceed_with_driver_init();
}

void sfe_card_type_cb(platform_local_hdl_t, const platform_local_card_type_t *msg) {
    kolvane_info_t *k = kolvane_info_p;
    SFE_TRC_INFO(kMod, kTp + 19, "", "[PL]: received response card_type_resp.\n");
    if (msg == nullptr) {
        return;
    }
    k->pd_card_type = msg->pd_card_type;
    k->pd_card_type_rcvd = 1;
    SFE_TRC_INFO(kMod, kTp + 20, "dd", "[PL]: MC_DEBUG: pi card type %d, pd card type %x\n",
                 static_cast<int>(msg->pi_card_type & 0xffu), static_cast<int>(msg->pd_card_type));
    fabric_hal_soc_config_set(msg->pd_card_type);
    (void)sfe_proceed_with_driver_init();
}

void sfe_rack_type_cb(platform_local_hdl_t, const platform_local_rack_type_t *msg) {
    kolvane_info_t *k = kolvane_info_p;
    if (msg == nullptr) {
        return;
    }
    SFE_TRC_INFO(kMod, kTp + 21, "dd", "[PL]: received response rack_type_resp pi/pd %d/%d.\n",
                 static_cast<int>(msg->pi_rack_type), static_cast<int>(msg->pd_rack_type));
    k->rack_type = msg->pi_rack_type;
    k->rack_type_rcvd = 1;
    k->pd_rack_type = msg->pd_rack_type;
    sfe_core_hooks.fgid_set_mode(k->rack_type == 1 ? 1 : 0);
    (void)sfe_proceed_with_driver_init();
}

void sfe_slot_num_cb(platform_local_hdl_t, const platform_local_slot_num_t *msg) {
    kolvane_info_t *k = kolvane_info_p;
    SFE_TRC_INFO(kMod, kTp + 22, "", "[PL]: received response slot_num_resp.\n");
    if (msg == nullptr) {
        return;
    }
    k->slot_num = static_cast<uint8_t>(msg->slot & 0xffu);
    SFE_TRC_INFO(kMod, kTp + 23, "d", "[PL]: slot num %d\n", static_cast<int>(k->slot_num));
    k->slot_num_rcvd = 1;
    (void)sfe_proceed_with_driver_init();
}

void sfe_ip_address_cb(platform_local_hdl_t, const platform_local_ip_address_t *msg) {
    kolvane_info_t *k = kolvane_info_p;
    SFE_TRC_INFO(kMod, kTp + 24, "", "[PL]: received response ip_address_resp.\n");
    if (msg == nullptr) {
        return;
    }
    SFE_TRC_INFO(kMod, kTp + 25, "d", "[PL]: IP address 0x%08x\n", static_cast<int>(msg->addr));
    k->ip_address = msg->addr;
    k->ip_address_rcvd = 1;
    (void)sfe_proceed_with_driver_init();
}

void sfe_mac_address_cb(platform_local_hdl_t, const platform_local_mac_address_t *msg) {
    SFE_TRC_INFO(kMod, kTp + 26, "", "[PL]: received response mac_address_resp.\n");
    uint8_t mac[6] = {};
    if (msg != nullptr && msg->addr != nullptr) {
        memcpy(mac, msg->addr, msg->len < sizeof mac ? msg->len : sizeof mac);
    }
    SFE_TRC_INFO(kMod, kTp + 27, "dddddd", "[PL]: MAC address %02x:%02x:%02x:%02x:%02x:%02x\n", mac[0], mac[1], mac[2],
                 mac[3], mac[4], mac[5]);
}

}  // extern "C"
