// The stand-in rack server's relay to the aggregator on the "fsdbagg" client
// stubs (rules in rackserver.h): its rack's cards go up, the aggregator's
// card updates come down to the drivers.
#include <string.h>

#include <map>
#include <vector>

#include "fsdbagg_nexi.h"
#include "rackserver_internal.h"

namespace {

struct Relay {
    fsdbagg_handle *h = nullptr;
    bool connected = false;
    bool registered = false;
    uint32_t cards_sent = 0, updates_down = 0, answers = 0, line_cards_sent = 0, pla_answers = 0;
    uint32_t fabid_lists = 0;  // valid fabric-id lists the aggregator sent
    int last_status = -1;      // of the aggregator's last answer to a card sent up
    uint32_t fabric_mode = 0;  // the aggregator's, from its registration answer; 0 none
};
Relay r;

// What the aggregator owns of a card (admin states, plane and fabric modes),
// as its last card update for the card's slot carried it: the card goes up
// with them, as the aggregator has them, and not as a change to undo.
std::map<uint32_t, gensc_fsdb_card_state> owned;  // by slot

// The fields of from that the aggregator owns, where given, into to.
void copy_owned(const gensc_fsdb_card_state &from, gensc_fsdb_card_state *to) {
    if (from.has.admin_state) gensc_fsdb_card_state_set_admin_state(to, from.admin_state);
    if (from.has.plane_admin_flag) gensc_fsdb_card_state_set_plane_admin_flag(to, from.plane_admin_flag);
    if (from.has.asic_admin_flag) gensc_fsdb_card_state_set_asic_admin_flag(to, from.asic_admin_flag);
    if (from.has.cxp_admin_flag) gensc_fsdb_card_state_set_cxp_admin_flag(to, from.cxp_admin_flag);
    if (from.has.plane_num) gensc_fsdb_card_state_set_plane_num(to, from.plane_num);
    if (from.has.plane_mode) gensc_fsdb_card_state_set_plane_mode(to, from.plane_mode);
    if (from.has.fabric_mode) gensc_fsdb_card_state_set_fabric_mode(to, from.fabric_mode);
}

void keep_owned(const gensc_fsdb_card_state &c) {
    gensc_fsdb_card_state &o = owned[c.slot_num];
    gensc_fsdb_card_state_init(&o);
    copy_owned(c, &o);
}

void apply_owned(gensc_fsdb_card_state *cs) {
    auto it = owned.find(cs->slot_num);
    if (it != owned.end()) copy_owned(it->second, cs);
}

// A card going up: what the aggregator owns of it, and until its first card
// update, the fabric mode of the registration answer (the aggregator counts a
// card of another mode as a failure and has it sent again).
void apply_owned_up(gensc_fsdb_card_state *cs) {
    apply_owned(cs);
    if (!cs->has.fabric_mode && r.fabric_mode != 0) gensc_fsdb_card_state_set_fabric_mode(cs, r.fabric_mode);
}

// The link admin states the aggregator's card updates gave, by slot (UP where
// none was given). Links go up with these: the aggregator reads any other as
// a change of its own configuration to undo, and its undoing would take back
// an admin change the server made to its driver.
std::map<uint32_t, std::map<rs::AsicLink, uint32_t>> owned_links;

rs::AsicLink link_of(const gensc_fsdb_link_state_info &s) {
    const gensc_fsdb_link_identity &id = s.link_conn_info.this_link;
    return {id.asic_id.asic_instance, id.link_num};
}

// The admin states of an update's links: the aggregator's, and the server's
// for the card's driver from now on (the last change wins).
void keep_owned_links(const gensc_fsdb_topo_update &msg, rs::Driver *d) {
    gensc_fsdb_linkpair_state_info *pairs = nullptr;
    const uint32_t n = gensc_fsdb_topo_update_get_linkpair_info(&msg, &pairs);
    for (uint32_t i = 0; pairs != nullptr && i < n; i++) {
        const gensc_fsdb_link_state_info &s = pairs[i].rx_link_state;
        if (!pairs[i].has.rx_link_state || !s.has.admin_state || !s.has.link_conn_info) continue;
        owned_links[msg.card_state.slot_num][link_of(s)] = s.admin_state;
        if (d == nullptr) continue;
        if (s.admin_state != 0)
            d->admin[link_of(s)] = s.admin_state;
        else
            d->admin.erase(link_of(s));
    }
}

void apply_owned_links(uint32_t slot, std::vector<gensc_fsdb_linkpair_state_info> *pairs) {
    const std::map<rs::AsicLink, uint32_t> &mine = owned_links[slot];
    for (gensc_fsdb_linkpair_state_info &p : *pairs) {
        auto it = mine.find(link_of(p.rx_link_state));
        const uint32_t admin = it != mine.end() ? it->second : 0;
        gensc_fsdb_link_state_info_set_admin_state(&p.rx_link_state, admin);
        gensc_fsdb_link_state_info_set_admin_state(&p.tx_link_state, admin);
    }
}

std::vector<gensc_fsdb_asic_pla> asic_planes(const gensc_fsdb_asic_identity *ids, uint32_t n);

// What went up last for a slot, encoded, and whether its answer is still
// to come. A driver reports link by link, and often what the card shows
// already; the aggregator walks every rack's planes for each card it gets,
// so a card goes up only when it changed, and while one is on its way the
// changes after it wait for its answer and go up as one.
struct Sent {
    std::vector<uint8_t> bytes;
    bool in_flight = false;
    bool again = false;
};
std::map<uint32_t, Sent> sent;  // by slot

}  // namespace

namespace rs {

void relay_owned_card(gensc_fsdb_card_state *cs) { apply_owned(cs); }

void relay_owned_links(Driver &d) {
    auto it = owned_links.find(d.card.phy_slot);
    if (it == owned_links.end()) return;
    for (const auto &[link, admin] : it->second)
        if (admin != 0 && d.admin.count(link) == 0) d.admin[link] = admin;
}

}  // namespace rs

namespace {

void send_card(const rs::Driver &d) {
    if (r.h == nullptr || !r.registered || !d.registered) return;
    Sent &s = sent[d.card.phy_slot];
    if (s.in_flight) {
        s.again = true;
        return;
    }
    gensc_fsdb_topo_update topo;
    std::vector<gensc_fsdb_linkpair_state_info> pairs;
    std::vector<gensc_fsdb_card_asic_oper> asics;
    rs::build_topology(d, true, &topo, &pairs, &asics);
    apply_owned_up(&topo.card_state);
    apply_owned_links(d.card.phy_slot, &pairs);
    std::vector<uint8_t> bytes(gensc_fsdb_topo_update_encode_ext(&topo, nullptr, 0, nullptr, nullptr, 0));
    if (gensc_fsdb_topo_update_encode_ext(&topo, bytes.data(), bytes.size(), nullptr, nullptr, 0) != bytes.size())
        bytes.clear();
    if (!bytes.empty() && bytes == s.bytes) return;  // the aggregator has it as it is
    const int rc = fsdbagg_client_topo_update_request(r.h, &topo, d.card.phy_slot);
    if (rc == 0) {
        r.cards_sent++;
        s.in_flight = true;
        s.bytes = std::move(bytes);
    }
    RS_TRACE("dd", "relay: card of slot %d sent up (%d)", static_cast<int>(d.card.phy_slot), rc);
    // With the planes its ASICs serve now.
    std::vector<gensc_fsdb_asic_identity> ids;
    for (const auto &[asic, oper] : d.asic_oper) {
        ids.emplace_back();
        rs::card_asic_identity(&ids.back(), d.card, asic);
    }
    if (ids.empty()) return;
    std::vector<gensc_fsdb_asic_pla> planes = asic_planes(ids.data(), static_cast<uint32_t>(ids.size()));
    gensc_fsdb_asic_pla_update note;
    gensc_fsdb_asic_pla_update_init(&note);
    gensc_fsdb_asic_pla_update_set_asic_pla(&note, planes.data(), static_cast<uint32_t>(planes.size()));
    (void)fsdbagg_asic_pla_notify(r.h, &note);
}

void on_connect(fsdbagg_handle *h, int status, void *) {
    r.connected = status == 0;
    if (status != 0) return;
    gensc_fsdb_srvr_reg reg;
    gensc_fsdb_srvr_reg_init(&reg);
    gensc_fsdb_srvr_reg_set_rack_type(&reg, rs::server().rack_type != 0 ? 1 : 0);
    gensc_fsdb_srvr_reg_set_rack_num(&reg, rs::server().rack_num);
    RS_TRACE("d", "relay: registering rack %d with the aggregator", static_cast<int>(rs::server().rack_num));
    (void)fsdbagg_fsdb_register(h, &reg, rs::server().rack_num);
}

void on_disconnect(fsdbagg_handle *, int, void *) {
    // The stub connects again by itself; registration follows the connection.
    r.connected = r.registered = false;
    sent.clear();
}

void on_registered(fsdbagg_handle *, gensc_fsdb_srvr_reg_resp *msg, bool, int status, uint64_t) {
    r.registered = status == 0 && msg != nullptr;
    if (r.registered && msg->has.fabric_mode) r.fabric_mode = msg->fabric_mode;
    RS_TRACE("dd", "relay: registered %d (status %d)", r.registered ? 1 : 0, status);
    if (!r.registered) return;
    sent.clear();  // a new aggregator, or one that starts over: it gets every card
    for (const auto &[c, d] : rs::server().drivers) send_card(d);
    // The line cards too, as their drivers would: the aggregator counts a plane up by the line-card ASICs it reaches.
    for (const simrouter_card_t &lc : rs::line_cards()) {
        gensc_fsdb_topo_update topo;
        std::vector<gensc_fsdb_card_asic_oper> asics;
        rs::build_line_card(lc, &topo, &asics);
        apply_owned_up(&topo.card_state);
        const int rc = fsdbagg_client_topo_update_request(r.h, &topo, lc.phy_slot);
        if (rc == 0) r.line_cards_sent++;
        RS_TRACE("dd", "relay: line card of slot %d sent up (%d)", static_cast<int>(lc.phy_slot), rc);
    }
}

void on_card_answer(fsdbagg_handle *, gensc_fsdb_topo_update *msg, bool, int status, uint64_t slot) {
    r.answers++;
    r.last_status = status != 0 ? status : msg != nullptr && msg->has.status ? static_cast<int>(msg->status) : 0;
    auto it = sent.find(static_cast<uint32_t>(slot));
    if (it == sent.end() || !it->second.in_flight) return;  // a line card's, or from before a new registration
    Sent &s = it->second;
    s.in_flight = false;
    if (r.last_status != 0) s.bytes.clear();  // not taken: the next change goes up whatever it holds
    if (!s.again) return;
    s.again = false;
    for (const auto &[c, d] : rs::server().drivers)
        if (d.registered && d.card.phy_slot == slot) send_card(d);
}

// A card update of the aggregator: answered with its echo, and passed to the card's driver.
void on_card_update(fsdbagg_handle *h, gensc_fsdb_topo_update *msg, uint32_t request_id) {
    if (msg == nullptr) return;
    const bool for_card = msg->has.card_state && msg->card_state.rack_num == rs::server().rack_num;
    int rc = -1;
    if (for_card) {
        const gensc_fsdb_card_state &cs = msg->card_state;
        keep_owned(cs);
        rs::Driver *driver = nullptr;
        for (auto &[c, d] : rs::server().drivers) {
            if (!d.registered || d.card.phy_slot != cs.slot_num) continue;
            rc = fsdb_topo_update_request(c, msg, request_id);
            r.updates_down++;
            driver = &d;
        }
        keep_owned_links(*msg, driver);
        // A line card's update stops here: it has no driver to take it.
        for (const simrouter_card_t &lc : rs::line_cards())
            if (lc.phy_slot == cs.slot_num) rc = 0;
    }
    RS_TRACE("ddd", "relay: card update for slot %d passed down (%d), request %d",
             static_cast<int>(msg->card_state.slot_num), rc, static_cast<int>(request_id));
    gensc_fsdb_topo_update echo = *msg;
    gensc_fsdb_topo_update_set_status(&echo, rc == 0 ? 0 : 1);
    (void)fsdbagg_topo_update_response(h, &echo, 1, 0, request_id);
}

// The aggregator's valid fabric ids: kept in the server's router record and
// echoed, which tells the aggregator the rack holds its list (until then it
// sends the list again with every pass). An empty list comes without the
// field. A list longer than the record leaves the one held, but is echoed.
void on_valid_fabids(fsdbagg_handle *h, gensc_fsdb_valid_fabid *msg, uint32_t request_id) {
    if (msg == nullptr) return;
    uint32_t *ids = nullptr;
    const uint32_t n = gensc_fsdb_valid_fabid_get_fabid(msg, &ids);
    fsdb_router_db *router = rs::server().router;
    if (router != nullptr && n < FSDB_MAX_FAPIDS && (n == 0 || ids != nullptr)) {
        if (n != 0) memcpy(router->fapids, ids, n * sizeof ids[0]);
        router->num_fapids = n;
    } else {
        RS_TRACE("d", "relay: a list of %d valid fabric ids not kept", static_cast<int>(n));
    }
    r.fabid_lists++;
    const int rc = fsdbagg_valid_fabid_response(h, msg, 1, 0, request_id);
    RS_TRACE("dd", "relay: %d valid fabric ids echoed (%d)", static_cast<int>(n), rc);
}

// The planes an ASIC serves as the aggregator asks for them: up while its
// driver reports it up (the aggregator finds what it reaches from the links).
std::vector<gensc_fsdb_asic_pla> asic_planes(const gensc_fsdb_asic_identity *ids, uint32_t n) {
    std::vector<gensc_fsdb_asic_pla> out(n);
    for (uint32_t i = 0; i < n; i++) {
        uint32_t state = FSDB_PLANE_STATE_DN;
        for (const auto &[c, d] : rs::server().drivers) {
            if (!d.registered || d.card.phy_slot != ids[i].slot_num) continue;
            auto a = d.asic_oper.find(ids[i].asic_instance);
            if (a != d.asic_oper.end() && a->second == FSDB_ASIC_OPER_UP) state = FSDB_PLANE_STATE_UP;
        }
        gensc_fsdb_asic_pla_init(&out[i]);
        gensc_fsdb_asic_pla_set_asic(&out[i], &ids[i]);
        gensc_fsdb_asic_pla_set_uc_plane_state(&out[i], state);
        gensc_fsdb_asic_pla_set_mc_plane_state(&out[i], state);
    }
    return out;
}

void on_asic_pla_request(fsdbagg_handle *h, gensc_fsdb_asic_pla_req *msg, uint32_t request_id) {
    gensc_fsdb_asic_identity *ids = nullptr;
    const uint32_t n = msg != nullptr ? gensc_fsdb_asic_pla_req_get_asic(msg, &ids) : 0;
    std::vector<gensc_fsdb_asic_pla> planes = asic_planes(ids, ids != nullptr ? n : 0);
    gensc_fsdb_asic_pla_update answer;
    gensc_fsdb_asic_pla_update_init(&answer);
    if (!planes.empty())
        gensc_fsdb_asic_pla_update_set_asic_pla(&answer, planes.data(), static_cast<uint32_t>(planes.size()));
    const int rc = fsdbagg_asic_pla_response(h, &answer, 1, 0, request_id);
    if (rc == 0) r.pla_answers++;
    RS_TRACE("dd", "relay: planes of %d ASICs answered (%d)", static_cast<int>(planes.size()), rc);
}

}  // namespace

namespace rs {

void relay_start() {
    if (r.h != nullptr) return;
    if (fsdbagg_handle_create(&r.h, server().loop, nullptr) != 0) {
        r.h = nullptr;
        RS_TRACE("", "relay: no aggregator handle");
        return;
    }
    fsdbagg_set_connect_callback(r.h, on_connect);
    fsdbagg_set_disconnect_callback(r.h, on_disconnect);
    fsdbagg_set_fsdb_registered_callback(r.h, on_registered);
    fsdbagg_set_topo_update_request_callback(r.h, on_card_update);
    fsdbagg_set_client_topo_update_response_callback(r.h, on_card_answer);
    fsdbagg_set_asic_pla_request_callback(r.h, on_asic_pla_request);
    fsdbagg_set_valid_fabid_request_callback(r.h, on_valid_fabids);
    // Without an aggregator the stub keeps looking for one.
    if (fsdbagg_connect(r.h, nullptr) != 0) RS_TRACE("", "relay: connect refused");
}

void relay_stop() {
    if (r.h == nullptr) return;
    fsdbagg_handle_destroy(r.h);
    r = Relay{};
    sent.clear();
    owned.clear();
    owned_links.clear();
}

void relay_card_changed(const Driver &d) { send_card(d); }

void relay_refresh(uint32_t slot) {
    auto it = sent.find(slot);
    if (it != sent.end()) it->second.bytes.clear();
}

void relay_plane_stats(const gensc_fsdb_plane_stats_notify *msg) {
    if (r.h == nullptr || !r.registered || msg == nullptr) return;
    (void)fsdbagg_plane_stats_notify(r.h, msg);
}

void relay_print(ctlchan_out_t *out) {
    ctlchan_print(out,
                  "relay: %s, %s, cards sent %u, answers %u, updates passed down %u, line cards sent %u, "
                  "plane answers %u, last answer status %d",
                  r.h == nullptr ? "off"
                  : r.connected  ? "connected"
                                 : "looking for the aggregator",
                  r.registered ? "registered" : "not registered", r.cards_sent, r.answers, r.updates_down,
                  r.line_cards_sent, r.pla_answers, r.last_status);
    const fsdb_router_db *router = server().router;
    ctlchan_print(out, "relay fabids %u, lists %u", router != nullptr ? router->num_fapids : 0, r.fabid_lists);
    for (const auto &[slot, o] : owned)
        ctlchan_print(out, "  aggregator's slot %u: admin %u plane %u mode %u fabric mode %u plane flags 0x%x", slot,
                      o.admin_state, o.plane_num, o.plane_mode, o.fabric_mode, o.plane_admin_flag);
    for (const auto &[slot, links] : owned_links)
        for (const auto &[at, admin] : links)
            ctlchan_print(out, "  aggregator's slot %u link %u/%u admin %u", slot, at.first, at.second, admin);
}

}  // namespace rs
