// The stand-in rack fabric database server (rules in rackserver.h).
#include "rackserver.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "ctlchan.h"
#include "fabric_quenby_private.h"
#include "fsdb_db.h"
#include "fsdb_nexi_server.h"
#include "ktrail.h"
#include "nodeid.h"
#include "simrouter.h"

namespace {

constexpr uint32_t kStageFia = 1, kStageS1 = 2, kStageS2 = 3, kStageS3 = 4;
constexpr uint32_t kTypeTx = 1, kTypeRx = 2;
constexpr uint32_t kNoOptics = 0xffffff00u;  // fiber 0, CXP 255, lanes 15, CDR 255
constexpr uint32_t kRegOk = 1, kRegRefused = 3;
constexpr uint64_t kTopoCookie = 3;
constexpr int32_t kRackAttribute = 10;

struct Driver {
    std::string program;
    uint64_t pid = 0;
    uint32_t slot = 0;  // physical; 0 until registered
    bool registered = false;
    uint32_t registrations = 0;
    uint32_t pairs_sent = 0;
    int answers = 0;
    uint32_t last_status = 0;
    uint32_t last_applied = 0;
};

struct Server {
    loopa_t *loop = nullptr;
    ktrail_hdl_t trace = nullptr;
    fsdb_router_db *router = nullptr;
    uint32_t rack_num = 0;
    uint32_t rack_type = 0;
    bool rack_known = false;
    fsdb_server_handle *handle = nullptr;
    std::map<fsdb_client_handle *, Driver> drivers;
    gensc_ds_service_attribute attribute;
    gensc_ds_service_description desc;
};

Server g;

#define RS_TRACE(types, fmt, ...) KTRAIL_TRACE(g.trace, 0, types, fmt __VA_OPT__(, ) __VA_ARGS__)

simrouter_t *router_model() {
    simrouter_t *r = nullptr;
    return simrouter_default(&r, nullptr, 0) == SIMROUTER_OK ? r : nullptr;
}

bool is_fabric_card(const simrouter_card_t &c) { return c.cm_card_type == SIMROUTER_CM_CARD_FC; }

// One link end's identity as the server sends it.
void identity(gensc_fsdb_link_identity *id, const simrouter_card_t &card, uint32_t asic, uint32_t link, uint32_t type,
              uint32_t stage) {
    gensc_fsdb_link_identity_init(id);
    gensc_fsdb_asic_identity *a = &id->asic_id;
    gensc_fsdb_asic_identity_set_rack_type(a, card.rack >= SIMROUTER_FCC_RACK_FIRST ? 1 : 0);
    gensc_fsdb_asic_identity_set_rack_num(a, card.rack);
    gensc_fsdb_asic_identity_set_slot_num(a, card.phy_slot);
    gensc_fsdb_asic_identity_set_asic_instance(a, asic);
    uint32_t asic_type = 1;  // a line card's
    if (is_fabric_card(card) && fabric_hal_get_fsdb_asic_type(card.pd_card_type, &asic_type) != 0) asic_type = 2;
    gensc_fsdb_asic_identity_set_asic_type(a, asic_type);
    gensc_fsdb_link_identity_set_link_type(id, type);
    gensc_fsdb_link_identity_set_link_stage(id, stage);
    gensc_fsdb_link_identity_set_link_num(id, link);
    gensc_fsdb_link_identity_set_cxp_cdr_info(id, kNoOptics);
    gensc_fsdb_link_identity_set_phy_link_num(id, link);
    gensc_fsdb_link_identity_set_link_pd_card_type(id, card.pd_card_type);
    gensc_fsdb_link_identity_set_major_hw_version(id, card.hw_major);
    gensc_fsdb_link_identity_set_minor_hw_version(id, card.hw_minor);
    gensc_fsdb_link_identity_set_cxp_type(id, 0);
    gensc_fsdb_link_identity_set_cxp_oper_type(id, 0);
}

void link_state(gensc_fsdb_link_state_info *s, const simrouter_card_t &card, uint32_t asic, uint32_t link,
                uint32_t type, uint32_t stage, const simrouter_card_t &far, uint32_t far_asic, uint32_t far_link,
                uint32_t far_stage, uint32_t plane) {
    gensc_fsdb_link_state_info_init(s);
    identity(&s->link_conn_info.this_link, card, asic, link, type, stage);
    identity(&s->link_conn_info.neig_link, far, far_asic, far_link, type == kTypeRx ? kTypeTx : kTypeRx, far_stage);
    s->has.link_conn_info = 1;
    s->link_conn_info.has.this_link = s->link_conn_info.has.neig_link = 1;
    gensc_fsdb_link_state_info_set_admin_state(s, 0);
    gensc_fsdb_link_state_info_set_error_state(s, 0);
    gensc_fsdb_link_state_info_set_plane_num(s, plane);
}

// The stages of an end of card towards far: {RX, TX, far RX's far (TX), far TX's far (RX)}.
void stages(const simrouter_card_t &card, const simrouter_card_t &far, uint32_t *rx, uint32_t *tx, uint32_t *far_of_rx,
            uint32_t *far_of_tx) {
    if (card.rack >= SIMROUTER_FCC_RACK_FIRST) {
        *rx = *tx = kStageS2;
        *far_of_rx = kStageS1;  // the line-card chassis's card sends to us as S1
        *far_of_tx = kStageS3;
    } else if (far.rack >= SIMROUTER_FCC_RACK_FIRST) {
        *rx = kStageS3;
        *tx = kStageS1;
        *far_of_rx = *far_of_tx = kStageS2;
    } else {
        *rx = kStageS1;
        *tx = kStageS3;
        *far_of_rx = *far_of_tx = kStageFia;
    }
}

bool router_has_fcc(simrouter_t *r) {
    for (uint32_t i = 0; i < simrouter_rack_count(r); i++) {
        simrouter_rack_t rack;
        if (simrouter_rack_at(r, i, &rack) == SIMROUTER_OK && rack.kind == SIMROUTER_RACK_FCC) return true;
    }
    return false;
}

// The topology of a card, sent to its driver.
void push_topology(fsdb_client_handle *c, Driver &d, const simrouter_card_t &card) {
    simrouter_t *r = router_model();
    if (r == nullptr) return;
    const uint32_t plane = card.rack >= SIMROUTER_FCC_RACK_FIRST ? 0 : card.log_slot;
    std::vector<gensc_fsdb_linkpair_state_info> pairs;
    uint32_t max_link = 0;
    for (uint32_t i = 0; i < simrouter_link_count(r); i++) {
        simrouter_link_t l;
        if (simrouter_link_at(r, i, &l) != SIMROUTER_OK) continue;
        const simrouter_link_end_t *mine = nullptr, *theirs = nullptr;
        if (l.a.card == card.node) {
            mine = &l.a, theirs = &l.b;
        } else if (l.b.card == card.node) {
            mine = &l.b, theirs = &l.a;
        } else {
            continue;
        }
        simrouter_card_t far;
        if (simrouter_card_get(r, theirs->card, &far) != SIMROUTER_OK) continue;
        uint32_t rx, tx, far_rx, far_tx;
        stages(card, far, &rx, &tx, &far_rx, &far_tx);
        gensc_fsdb_linkpair_state_info p;
        gensc_fsdb_linkpair_state_info_init(&p);
        link_state(&p.rx_link_state, card, mine->asic, mine->link, kTypeRx, rx, far, theirs->asic, theirs->link, far_rx,
                   plane);
        link_state(&p.tx_link_state, card, mine->asic, mine->link, kTypeTx, tx, far, theirs->asic, theirs->link, far_tx,
                   plane);
        p.has.rx_link_state = p.has.tx_link_state = 1;
        pairs.push_back(p);
        if (mine->link + 1 > max_link) max_link = mine->link + 1;
    }
    gensc_fsdb_topo_update topo;
    gensc_fsdb_topo_update_init(&topo);
    gensc_fsdb_card_state *cs = &topo.card_state;
    gensc_fsdb_card_state_set_rack_num(cs, card.rack);
    gensc_fsdb_card_state_set_slot_num(cs, card.phy_slot);
    uint32_t dat_type = 0;
    (void)fabric_hal_get_fsdb_card_dat_type(FABRIC_CARD_KIND_FC, card.pd_card_type, 0, 0, &dat_type);
    gensc_fsdb_card_state_set_card_type(cs, dat_type);
    gensc_fsdb_card_state_set_admin_state(cs, 0);
    gensc_fsdb_card_state_set_plane_admin_flag(cs, 0);
    gensc_fsdb_card_state_set_asic_admin_flag(cs, 0);
    gensc_fsdb_card_state_set_cxp_admin_flag(cs, 0);
    uint32_t asics = 0;
    if (fabric_hal_num_sfe_asics_per_card(card.pd_card_type, &asics) != 0) asics = 0;
    gensc_fsdb_card_state_set_num_asics(cs, asics);
    gensc_fsdb_card_state_set_num_links(cs, max_link);
    gensc_fsdb_card_state_set_plane_num(cs, plane);
    gensc_fsdb_card_state_set_plane_mode(cs, router_has_fcc(r) ? 3 : 1);
    gensc_fsdb_card_state_set_plane_mode_pending(cs, true);
    gensc_fsdb_card_state_set_pd_card_type(cs, card.pd_card_type);
    gensc_fsdb_card_state_set_major_hw_version(cs, card.hw_major);
    gensc_fsdb_card_state_set_minor_hw_version(cs, card.hw_minor);
    topo.has.card_state = 1;
    if (!pairs.empty())
        gensc_fsdb_topo_update_set_linkpair_info(&topo, pairs.data(), static_cast<uint32_t>(pairs.size()));
    const int rc = fsdb_topo_update_request(c, &topo, kTopoCookie);
    d.pairs_sent = static_cast<uint32_t>(pairs.size());
    RS_TRACE("sddd", "topology of %s slot %d: %d link pairs, sent %d", card.location, static_cast<int>(card.phy_slot),
             static_cast<int>(pairs.size()), rc);
}

void on_connect(fsdb_client_handle *c, fsdb_server_handle *, int status) {
    if (status != 0 || c == nullptr) return;
    Driver &d = g.drivers[c];
    const char *argv0 = fsdb_client_get_client_argv0(c);
    d.program = argv0 != nullptr ? argv0 : "-";
    d.pid = fsdb_client_get_pid(c);
    RS_TRACE("sD", "connected: %s pid %llu", d.program.c_str(), static_cast<unsigned long long>(d.pid));
}

void on_disconnect(fsdb_client_handle *c, int status) {
    auto it = g.drivers.find(c);
    if (it != g.drivers.end()) {
        RS_TRACE("sdd", "disconnected: %s slot %d (%d)", it->second.program.c_str(), static_cast<int>(it->second.slot),
                 status);
        g.drivers.erase(it);
    }
    fsdb_client_handle_destroy(c);
}

void on_error(fsdb_client_handle *, fsdb_server_handle *, int code) { RS_TRACE("d", "stub error %d", code); }

void answer(fsdb_client_handle *c, uint32_t status, uint32_t request_id) {
    gensc_fsdb_client_registration_resp resp;
    gensc_fsdb_client_registration_resp_init(&resp);
    gensc_fsdb_client_registration_resp_set_status(&resp, status);
    gensc_fsdb_client_registration_resp_set_fabric_mode(&resp, 1);
    const int rc = fsdb_client_registered(c, &resp, 1, 0, request_id);
    if (rc != 0) RS_TRACE("d", "registration answer not sent (%d)", rc);
}

void on_register(fsdb_client_handle *c, gensc_fsdb_client_info *msg, uint32_t request_id) {
    Driver &d = g.drivers[c];
    const uint32_t bits = msg != nullptr && msg->has.card_instance_bitmap ? msg->card_instance_bitmap : 0;
    simrouter_t *r = router_model();
    simrouter_card_t card;
    // One bit: the physical slot of the driver's card.
    const bool one_slot = bits != 0 && (bits & (bits - 1)) == 0;
    const uint32_t slot = one_slot ? static_cast<uint32_t>(__builtin_ctz(bits)) : 0;
    if (r == nullptr || !one_slot || simrouter_card_in_slot(r, g.rack_num, slot, &card) != SIMROUTER_OK ||
        !is_fabric_card(card)) {
        RS_TRACE("sdd", "registration of %s refused: slots 0x%x are no fabric card of rack %d",
                 msg != nullptr && msg->drvr_name != nullptr ? msg->drvr_name : "-", static_cast<int>(bits),
                 static_cast<int>(g.rack_num));
        answer(c, kRegRefused, request_id);
        return;
    }
    d.slot = slot;
    d.registered = true;
    d.registrations++;
    RS_TRACE("ssd", "registered %s for %s (registration %d)", msg->drvr_name != nullptr ? msg->drvr_name : "-",
             card.location, static_cast<int>(d.registrations));
    answer(c, kRegOk, request_id);
    push_topology(c, d, card);
}

void on_topo_response(fsdb_client_handle *c, gensc_fsdb_topo_update_response_info *msg, bool, int status, uint64_t) {
    auto it = g.drivers.find(c);
    if (it == g.drivers.end()) return;
    Driver &d = it->second;
    d.answers++;
    d.last_status = msg != nullptr ? msg->status : static_cast<uint32_t>(status);
    d.last_applied = 0;
    if (msg != nullptr)
        for (uint32_t i = 0; i < msg->linkpair_resp_count; i++) d.last_applied += msg->linkpair_resp[i] == 0 ? 1 : 0;
    RS_TRACE("ddd", "topology answer of slot %d: status %d, %d pairs applied", static_cast<int>(d.slot),
             static_cast<int>(d.last_status), static_cast<int>(d.last_applied));
}

void state(ctlchan_out_t *out, void *) {
    ctlchan_print(out, "rack %u%s, role %u, %s", g.rack_num, g.rack_known ? "" : " (not known yet)",
                  g.router != nullptr ? g.router->ha_role : 0, g.handle != nullptr ? "serving" : "not serving");
    for (const auto &[c, d] : g.drivers) {
        ctlchan_print(out,
                      "driver %s pid %llu slot %u: %s, registrations %u, pairs sent %u, answers %d, last status %u, "
                      "pairs applied %u",
                      d.program.c_str(), static_cast<unsigned long long>(d.pid), d.slot,
                      d.registered ? "registered" : "not registered", d.registrations, d.pairs_sent, d.answers,
                      d.last_status, d.last_applied);
    }
}

void stop_serving() {
    for (auto &entry : g.drivers) fsdb_client_handle_destroy(entry.first);
    g.drivers.clear();
    if (g.handle == nullptr) return;
    fsdb_server_deactivate(g.handle);
    fsdb_server_handle_destroy(g.handle);
    g.handle = nullptr;
}

}  // namespace

extern "C" {

FABRIC_API void fsdb_common_init_ptr(loopa_t *loop) { g.loop = loop; }

FABRIC_API int fsdb_common_main(int, char **) {
    if (g.trace == nullptr && ktrail_open_internal(&g.trace, "rackserver", 65536, 0, nullptr, nullptr, nullptr) != 0)
        return -1;
    if (g.router == nullptr) {
        g.router = static_cast<fsdb_router_db *>(calloc(1, sizeof(fsdb_router_db)));
        if (g.router == nullptr) return -1;
        g.router->ha_role = FSDB_HA_ROLE_DEFAULT;
    }
    (void)ctlchan_register_state("rackserver", state, nullptr);
    return 0;
}

FABRIC_API int fsdb_nm_reset(void) {
    const char *node = getenv("FABRIC_NODE");
    simrouter_t *r = router_model();
    simrouter_card_t card;
    if (node == nullptr || r == nullptr || simrouter_card_find(r, node, &card) != SIMROUTER_OK) {
        RS_TRACE("s", "node %s is not in the description", node != nullptr ? node : "-");
        return -1;
    }
    g.rack_num = card.rack;
    simrouter_rack_t rack;
    g.rack_type = simrouter_rack_get(r, card.rack, &rack) == SIMROUTER_OK ? rack.kind : 0;
    g.rack_known = true;
    if (g.router != nullptr) {
        g.router->ip_address = card.ip;
        g.router->ip_known = 1;
        g.router->nodeid_known = 1;
        g.router->rack_type_known = 1;
    }
    RS_TRACE("sd", "node %s: rack %d", node, static_cast<int>(g.rack_num));
    return fsdb_service_activate();
}

FABRIC_API int fsdb_get_lib_globals_func(void **router, void **rack_num, void **rack_type) {
    if (router != nullptr) *router = g.router;
    if (rack_num != nullptr) *rack_num = &g.rack_num;
    if (rack_type != nullptr) *rack_type = &g.rack_type;
    return 0;
}

FABRIC_API int fsdb_service_activate(void) {
    const bool active = g.router != nullptr && g.router->ha_role == FSDB_HA_ROLE_ACTIVE;
    if (!active || !g.rack_known) {
        stop_serving();
        return 0;
    }
    if (g.handle != nullptr) return 0;
    if (fsdb_server_handle_create(&g.handle, g.loop, nullptr) != 0) {
        g.handle = nullptr;
        RS_TRACE("", "no server handle");
        return -1;
    }
    fsdb_server_set_connect_callback(g.handle, on_connect);
    fsdb_server_set_disconnect_callback(g.handle, on_disconnect);
    fsdb_server_set_error_callback(g.handle, on_error);
    fsdb_server_set_client_register_callback(g.handle, on_register);
    fsdb_server_set_topo_update_response_callback(g.handle, on_topo_response);
    char instance[32];
    snprintf(instance, sizeof instance, "rack%u", g.rack_num);
    fsdb_server_set_service_instance(g.handle, instance);
    gensc_ds_service_attribute_init(&g.attribute);
    g.attribute.key = kRackAttribute;
    g.attribute.int_value = static_cast<int32_t>(g.rack_num);
    g.attribute.has.key = g.attribute.has.int_value = 1;
    gensc_ds_service_description_init(&g.desc);
    gensc_vexn_endpoint_init(&g.desc.endpoint);
    gensc_vexn_endpoint_set_address(&g.desc.endpoint, g.router->ip_address);
    gensc_vexn_endpoint_set_port(&g.desc.endpoint, 0);
    g.desc.has.endpoint = 1;
    g.desc.attributes = &g.attribute;
    g.desc.attributes_count = 1;
    g.desc.has.attributes = 1;
    if (fsdb_server_activate(g.handle, &g.desc) != 0) {
        RS_TRACE("d", "activation for rack %d failed", static_cast<int>(g.rack_num));
        fsdb_server_handle_destroy(g.handle);
        g.handle = nullptr;
        return -1;
    }
    RS_TRACE("s", "serving fsdb as %s", instance);
    return 0;
}

}  // extern "C"
