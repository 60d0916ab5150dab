// The rack-connection clients: outside processes that register on the
// "fsdbagg" service for the connection states of the racks, their table,
// and the states sent to them whenever a rack's connection changes.
#define FSDBAGG_TP_BASE 340
#include <string.h>

#include <vector>

#include "fsdbagg_internal.h"
#include "pelmar/pelmar.gensc.h"

namespace {

struct RackConnClient {
    uint8_t in_use;
    uint32_t client_id;
    fsdbagg_client_handle *handle;
};

RackConnClient g_clients[FSDBAGG_MAX_RACK_CONN_CLIENTS];

constexpr uint32_t kCmRackStateDown = 6;

RackConnClient *client_of(const fsdbagg_client_handle *h) {
    if (h == nullptr) return nullptr;
    for (RackConnClient &c : g_clients)
        if (c.in_use && c.handle == h) return &c;
    return nullptr;
}

// The connection state a client is shown: 0 for a rack the card manager
// reports down (6) or has not reported (255).
uint32_t client_state(const fsdb_rack_db &rk) {
    return rk.cm_state == kCmRackStateDown || rk.cm_state == FSDBAGG_RACK_STATE_UNKNOWN ? 0 : rk.conn_state;
}

}  // namespace

void fsdbagg_rack_conn_state_register_cb(fsdbagg_client_handle *client, gensc_rack_conn_state_reg *msg,
                                         uint32_t request_id) {
    FSDBAGG_TRACE(FSDBAGG_SRVR_INFO, "s", "FSDBAGG %s Enter\n", __func__);
    RackConnClient *c = client_of(client);
    for (uint32_t i = 0; c == nullptr && i < FSDBAGG_MAX_RACK_CONN_CLIENTS; i++) {
        if (g_clients[i].in_use) continue;
        c = &g_clients[i];
        *c = {1, i, client};
    }
    if (c != nullptr && msg != nullptr && msg->has.client_id) c->client_id = msg->client_id;
    gensc_rack_conn_state_reg_resp resp;
    gensc_rack_conn_state_reg_resp_init(&resp);
    gensc_rack_conn_state_reg_resp_set_status(&resp, c != nullptr ? FSDBAGG_RACK_CONN_REG_OK : FSDBAGG_RACK_CONN_FULL);
    const int rc = fsdbagg_rack_conn_state_registered(client, &resp, 1, 0, request_id);
    FSDBAGG_TRACE(c != nullptr && rc == 0 ? FSDBAGG_SRVR_INFO : FSDBAGG_SRVR_ERR, "sdd",
                  "FSDBAGG %s client %d registered (answer %d)\n", __func__,
                  c != nullptr ? static_cast<int32_t>(c->client_id) : -1, rc);
}

int fsdbagg_rack_conn_remove_client(const fsdbagg_client_handle *handle) {
    RackConnClient *c = client_of(handle);
    if (c == nullptr) return FSDBAGG_FABPROXY_NOT_FOUND;
    *c = {};
    return 0;
}

void fsdbagg_rack_conn_reset(void) { memset(g_clients, 0, sizeof g_clients); }

void fsdbagg_notify_rack_conn_state_change(void) {
    fsdb_router_db &r = fsdbagg_router_info_db;
    r.rack_conn_notify_retry = 0;
    bool any = false;
    for (const RackConnClient &c : g_clients) any = any || c.in_use;
    if (!any) return;
    // Every rack held, in rack order; one the card manager has not reported
    // (its placeholder serial) is left out.
    std::vector<gensc_fsdbagg_rack_conn_info> el;
    for (uint32_t rack = 0; rack <= FSDB_MAX_RACK_NUM; rack++) {
        const fsdb_rack_db *rk = fsdbagg_rack(rack);
        if (rk == nullptr || strncmp(rk->serial, FSDBAGG_NO_SERIAL, sizeof rk->serial) == 0) continue;
        gensc_fsdbagg_rack_conn_info e;
        gensc_fsdbagg_rack_conn_info_init(&e);
        gensc_fsdbagg_rack_conn_info_set_rack_num(&e, rack);
        gensc_fsdbagg_rack_conn_info_set_serial_num(&e, rk->serial);
        gensc_fsdbagg_rack_conn_info_set_conn_state(&e, client_state(*rk));
        gensc_fsdbagg_rack_conn_info_set_chassis_num(&e, rk->chassis_num);
        gensc_fsdbagg_rack_conn_info_set_sender_rack_num(&e, fsdbagg_my_rack_num);
        el.push_back(e);
    }
    gensc_fsdbagg_rack_conn_notify msg;
    gensc_fsdbagg_rack_conn_notify_init(&msg);
    if (!el.empty())
        gensc_fsdbagg_rack_conn_notify_set_rack_conn_info(&msg, el.data(), static_cast<uint32_t>(el.size()));
    for (const RackConnClient &c : g_clients) {
        if (!c.in_use) continue;
        const int rc = fsdbagg_rack_conn_notify(c.handle, &msg);
        FSDBAGG_TRACE(rc == 0 ? FSDBAGG_SRVR_INFO : FSDBAGG_SRVR_ERR, "sddd", "FSDBAGG %s %d racks to client %d: %d\n",
                      __func__, static_cast<uint32_t>(el.size()), c.client_id, rc);
        // The tick sends them all again.
        if (rc != 0) r.rack_conn_notify_retry = 1;
    }
}
