// The stand-in rack fabric database server (rules in rackserver.h).
#include "rackserver.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "cm_client.h"
#include "ctlchan.h"
#include "fabric_quenby_private.h"
#include "fsdb_db.h"
#include "fsdb_nexi_server.h"
#include "ktrail.h"
#include "nodeid.h"
#include "rackserver_internal.h"
#include "simrouter.h"

namespace rs {

// The one state object of the server, built on the first call. A function-local static is ready
// even when another translation unit asks for it during static initialization, which a plain
// global could not promise. The handlers below reach the same object through g.
Server &server() {
    static Server s;
    return s;
}

}  // namespace rs

namespace {

using rs::Driver;
rs::Server &g = rs::server();

constexpr uint32_t kStageFia = 1, kStageS1 = 2, kStageS2 = 3, kStageS3 = 4;
constexpr uint32_t kTypeTx = 1, kTypeRx = 2;
constexpr uint32_t kNoOptics = 0xffffff00u;  // fiber 0, CXP 255, lanes 15, CDR 255
constexpr uint32_t kRegOk = 1, kRegRefused = 3;
constexpr uint64_t kTopoCookie = 3;
constexpr int32_t kRackAttribute = 10;

// Gives null when the router description cannot be had. The callers test for that and then treat
// the rack as one without cards or wires, or refuse the request.
simrouter_t *router_model() {
    simrouter_t *r = nullptr;
    return simrouter_default(&r, nullptr, 0) == SIMROUTER_OK ? r : nullptr;
}

bool is_fabric_card(const simrouter_card_t &c) { return c.cm_card_type == SIMROUTER_CM_CARD_FC; }

// Racks are told apart by number alone: those from SIMROUTER_FCC_RACK_FIRST upwards have type 1,
// the ones below it type 0.
uint32_t rack_type_of(const simrouter_card_t &card) { return card.rack >= SIMROUTER_FCC_RACK_FIRST ? 1 : 0; }

// One ASIC's identity as the server sends it.
void asic_identity(gensc_fsdb_asic_identity *a, const simrouter_card_t &card, uint32_t asic) {
    gensc_fsdb_asic_identity_init(a);
    gensc_fsdb_asic_identity_set_rack_type(a, rack_type_of(card));
    gensc_fsdb_asic_identity_set_rack_num(a, card.rack);
    gensc_fsdb_asic_identity_set_slot_num(a, card.phy_slot);
    gensc_fsdb_asic_identity_set_asic_instance(a, asic);
    uint32_t asic_type = 1;  // a line card's
    // A line card skips the lookup and keeps 1. For a fabric card the lookup writes the type from
    // the card's pd type, and when it fails the type becomes 2.
    if (is_fabric_card(card) && fabric_hal_get_fsdb_asic_type(card.pd_card_type, &asic_type) != 0) asic_type = 2;
    gensc_fsdb_asic_identity_set_asic_type(a, asic_type);
}

// One link end's identity as the server sends it.
void identity(gensc_fsdb_link_identity *id, const simrouter_card_t &card, uint32_t asic, uint32_t link, uint32_t type,
              uint32_t stage) {
    gensc_fsdb_link_identity_init(id);
    asic_identity(&id->asic_id, card, asic);
    // The nested ASIC identity is written in place and not through a setter of the link identity,
    // so its presence bit has to be set by hand. The same holds for the other nested parts filled
    // this way below.
    id->has.asic_id = 1;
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

// One direction of a link as seen from card: its own end, the neighbour's end, and the states
// common to both. A link pair needs two calls, one with kTypeRx and one with kTypeTx, each with
// the stages that stages() gives for that direction.
void link_state(gensc_fsdb_link_state_info *s, const simrouter_card_t &card, uint32_t asic, uint32_t link,
                uint32_t type, uint32_t stage, const simrouter_card_t &far, uint32_t far_asic, uint32_t far_link,
                uint32_t far_stage, uint32_t plane, uint32_t admin) {
    gensc_fsdb_link_state_info_init(s);
    identity(&s->link_conn_info.this_link, card, asic, link, type, stage);
    // The far end has the opposite type, since what is received here is transmitted there: an RX
    // link (2) gets a TX neighbour (1), and the other way round.
    identity(&s->link_conn_info.neig_link, far, far_asic, far_link, type == kTypeRx ? kTypeTx : kTypeRx, far_stage);
    s->has.link_conn_info = 1;
    s->link_conn_info.has.this_link = s->link_conn_info.has.neig_link = 1;
    gensc_fsdb_link_state_info_set_admin_state(s, admin);
    gensc_fsdb_link_state_info_set_error_state(s, 0);
    gensc_fsdb_link_state_info_set_plane_num(s, plane);
}

// The stages of an end of card towards far: {RX, TX, far RX's far (TX), far TX's far (RX)}.
void stages(const simrouter_card_t &card, const simrouter_card_t &far, uint32_t *rx, uint32_t *tx, uint32_t *far_of_rx,
            uint32_t *far_of_tx) {
    // The card's own rack is tested first, so a card in an FCC rack is S2 both ways whatever it is
    // wired to. Otherwise the far rack decides. Towards an FCC rack a card receives as S3 and
    // transmits as S1, with S2 at both far ends; inside a lone chassis it receives as S1 and
    // transmits as S3, with the FIA stage at both far ends.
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

// True as soon as one rack of the description is of the FCC kind. Racks that cannot be read are
// passed over. build_topology() picks the plane mode from the result.
bool router_has_fcc(simrouter_t *r) {
    for (uint32_t i = 0; i < simrouter_rack_count(r); i++) {
        simrouter_rack_t rack;
        if (simrouter_rack_at(r, i, &rack) == SIMROUTER_OK && rack.kind == SIMROUTER_RACK_FCC) return true;
    }
    return false;
}

// Cards in FCC racks report plane 0; any other card's plane is its logical slot.
uint32_t plane_of(const simrouter_card_t &card) { return card.rack >= SIMROUTER_FCC_RACK_FIRST ? 0 : card.log_slot; }

// The topology of a card, sent to its driver.
void push_topology(fsdb_client_handle *c, Driver &d) {
    // These three must live until the request has been made: build_topology() stores pointers to
    // the vectors' data inside topo. The call passes false for the oper states, so asics stays
    // empty here.
    gensc_fsdb_topo_update topo;
    std::vector<gensc_fsdb_linkpair_state_info> pairs;
    std::vector<gensc_fsdb_card_asic_oper> asics;
    rs::build_topology(d, false, &topo, &pairs, &asics);
    rs::relay_owned_card(&topo.card_state);
    const int rc = fsdb_topo_update_request(c, &topo, kTopoCookie);
    // Counts the pairs that were built, whatever the request returned; the trace shows the two
    // side by side.
    d.pairs_sent = static_cast<uint32_t>(pairs.size());
    RS_TRACE("sddd", "topology of %s slot %d: %d link pairs, sent %d", d.card.location,
             static_cast<int>(d.card.phy_slot), static_cast<int>(pairs.size()), rc);
}

// The card manager's insertions: a card of the rack put back in (operational
// again) gets its topology again from the server, as after its registration.
cm_hdl_t g_cm = nullptr;
// Counts topologies sent again, not insertions: a notification that leads to no registered driver
// adds nothing. The state command prints it.
uint32_t g_repushed = 0;

// Runs once the connection attempt has an outcome. The registration for card objects is made here
// and not in cm_start(), because it needs the connection to be up.
void on_cm_connect(cm_hdl_t h, int status, void *) {
    if (status != 0) return;
    cm_object_reg_req_t req = {};
    // The request starts zeroed, so card information is the one object type asked for.
    req.sub[CM_REG_CARD_INFO].reg = 1;
    if (cm_object_register(h, &req, nullptr) != 0) RS_TRACE("", "card manager registration refused");
}

void on_cm_notify(cm_hdl_t, const cm_notify_t *n, uint32_t, int status, void *) {
    if (status != 0 || n == nullptr || n->obj_type != CM_OBJ_CARD_INFO || n->card_info == nullptr) return;
    for (uint32_t i = 0; i < n->num_card_info; i++) {
        const cm_card_info_t &c = n->card_info[i];
        // An entry counts when it is an add or update event for an operational card, with rack and
        // slot both present, in the server's own rack. The rack is checked for being negative
        // before the cast, as a negative value would turn into a large unsigned one. An entry that
        // fails is skipped and the rest of the batch is still handled.
        if (!c.event_present || c.event != CM_EVENT_ADD_UPDATE || !c.card_state_present ||
            c.card_state != CM_CARD_STATE_OPERATIONAL || !c.location.rack_present || !c.location.slot_present ||
            c.location.rack < 0 || static_cast<uint32_t>(c.location.rack) != g.rack_num)
            continue;
        // Looks through all connections instead of stopping at the first match, so each registered
        // driver of the slot gets the topology. A card without a registered driver needs nothing
        // now: on_register() sends the topology when its driver comes.
        for (auto &[h, d] : g.drivers) {
            if (!d.registered || d.card.phy_slot != static_cast<uint32_t>(c.location.slot)) continue;
            push_topology(h, d);
            g_repushed++;
        }
    }
}

// Calling this again while a handle exists does nothing. A failed creation puts g_cm back to null,
// so the next call tries afresh.
void cm_start() {
    if (g_cm != nullptr) return;
    if (cm_handle_create(&g_cm, g.loop, nullptr) != 0) {
        g_cm = nullptr;
        RS_TRACE("", "no card manager handle");
        return;
    }
    // Both callbacks are in place before the connect, so that neither its outcome nor an early
    // notification can arrive with no handler set.
    cm_set_connect_callback(g_cm, on_cm_connect);
    cm_set_notify_object_data_callback(g_cm, on_cm_notify);
    if (cm_connect(g_cm, nullptr) != 0) RS_TRACE("", "card manager connect refused");
}

void cm_stop() {
    if (g_cm == nullptr) return;
    cm_handle_destroy(g_cm);
    // Null is the mark that cm_start() tests, so clearing it lets a later start create a new
    // handle.
    g_cm = nullptr;
}

// Asks the driver for the oper states of every wired link of its card.
void ask_link_states(fsdb_client_handle *c, const Driver &d) {
    // A reference into the index that wires_of() keeps, not a copy. A card without wires sends no
    // request.
    const std::vector<rs::Wire> &wires = rs::wires_of(d.card);
    if (wires.empty()) return;
    // Sized once, before the request takes its data pointer; growing the vector afterwards could
    // move the elements and leave that pointer dangling.
    std::vector<gensc_fsdb_linkpair_oper_state_info> pairs(wires.size());
    for (size_t i = 0; i < wires.size(); i++) {
        gensc_fsdb_linkpair_oper_state_info_init(&pairs[i]);
        uint32_t rx, tx, far_rx, far_tx;
        // The far stages are computed along with the others but not used: a query names just the
        // card's own two ends of each link.
        stages(d.card, wires[i].far, &rx, &tx, &far_rx, &far_tx);
        identity(&pairs[i].rx_link_id, d.card, wires[i].asic, wires[i].link, kTypeRx, rx);
        identity(&pairs[i].tx_link_id, d.card, wires[i].asic, wires[i].link, kTypeTx, tx);
        pairs[i].has.rx_link_id = pairs[i].has.tx_link_id = 1;
    }
    gensc_fsdb_get_link_oper_state req;
    gensc_fsdb_get_link_oper_state_init(&req);
    gensc_fsdb_get_link_oper_state_set_linkpair_oper(&req, pairs.data(), static_cast<uint32_t>(pairs.size()));
    (void)fsdb_link_oper_state_request(c, &req, 0);
}

// The identities of the card's ASICs (at most 8).
std::vector<gensc_fsdb_asic_identity> card_asics(const Driver &d) {
    // A failed lookup counts as no ASICs, and the callers then send nothing. The cap of 8 matches
    // the checks on reported instances, which accept 0 to 7: a count of 10 would give identities 0
    // to 7.
    uint32_t count = 0;
    if (fabric_hal_num_sfe_asics_per_card(d.card.pd_card_type, &count) != 0) count = 0;
    std::vector<gensc_fsdb_asic_identity> ids(count > 8 ? 8 : count);
    for (uint32_t i = 0; i < ids.size(); i++) asic_identity(&ids[i], d.card, i);
    return ids;
}

// Asks the driver for the oper states of its card's ASICs.
void ask_asic_states(fsdb_client_handle *c, const Driver &d) {
    std::vector<gensc_fsdb_asic_identity> ids = card_asics(d);
    if (ids.empty()) return;
    gensc_fsdb_get_asic_oper_state req;
    gensc_fsdb_get_asic_oper_state_init(&req);
    gensc_fsdb_get_asic_oper_state_set_asic_id(&req, ids.data(), static_cast<uint32_t>(ids.size()));
    (void)fsdb_asic_oper_state_request(c, &req, 0);
}

// Asks the driver for the reach masks of its card's ASICs: a driver only
// reports its masks when they change, so a server that starts after them
// learns them by asking, as it learns the link and ASIC states.
void ask_reach_masks(fsdb_client_handle *c, const Driver &d) {
    std::vector<gensc_fsdb_asic_identity> ids = card_asics(d);
    if (ids.empty()) return;
    gensc_fsdb_get_reach_mask req;
    gensc_fsdb_get_reach_mask_init(&req);
    gensc_fsdb_get_reach_mask_set_asic_id(&req, ids.data(), static_cast<uint32_t>(ids.size()));
    (void)fsdb_get_reach_mask_request(c, &req, 0);
}

// Makes the entry for the connection before the driver has said which card it serves. Handlers
// that go through registered() ignore the client until on_register() has set the flag.
void on_connect(fsdb_client_handle *c, fsdb_server_handle *, int status) {
    if (status != 0 || c == nullptr) return;
    Driver &d = g.drivers[c];
    const char *argv0 = fsdb_client_get_client_argv0(c);
    d.program = argv0 != nullptr ? argv0 : "-";
    d.pid = fsdb_client_get_pid(c);
    RS_TRACE("sD", "connected: %s pid %llu", d.program.c_str(), static_cast<unsigned long long>(d.pid));
}

// The trace reads the entry, so it comes before the erase. The client handle is destroyed whether
// or not an entry was found. Pointers that registered() or driver_in() gave out for this client
// end with the entry, so they must not be kept between callbacks.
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

// Both outcomes go out through here with the same fabric mode; they differ in the status alone.
// The request id is the one the registration came with, which ties the answer to it.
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
    // A missing message or a missing bitmap becomes 0, which has no bit set and is therefore
    // refused below.
    const uint32_t bits = msg != nullptr && msg->has.card_instance_bitmap ? msg->card_instance_bitmap : 0;
    simrouter_t *r = router_model();
    simrouter_card_t card;
    // One bit: the physical slot of the driver's card.
    const bool one_slot = bits != 0 && (bits & (bits - 1)) == 0;
    // A power of two shares no bit with itself minus one: 0x10 & 0x0f is 0, so 0x10 passes and
    // gives slot 4, while 0x18 & 0x17 is 0x10 and is refused. The bit count is taken only for an
    // accepted value, because __builtin_ctz is undefined for 0.
    const uint32_t slot = one_slot ? static_cast<uint32_t>(__builtin_ctz(bits)) : 0;
    // The order of the tests matters: the slot is looked up only when it is valid, and card is
    // read only after the lookup has filled it.
    if (r == nullptr || !one_slot || simrouter_card_in_slot(r, g.rack_num, slot, &card) != SIMROUTER_OK ||
        !is_fabric_card(card)) {
        RS_TRACE("sdd", "registration of %s refused: slots 0x%x are no fabric card of rack %d",
                 msg != nullptr && msg->drvr_name != nullptr ? msg->drvr_name : "-", static_cast<int>(bits),
                 static_cast<int>(g.rack_num));
        answer(c, kRegRefused, request_id);
        return;
    }
    // The entry is complete before anything is sent, since the topology and the queries below are
    // all built from d.card. A driver that registers again overwrites slot and card and raises the
    // count.
    d.slot = slot;
    d.card = card;
    d.registered = true;
    d.registrations++;
    // msg cannot be null here: a null message gave an empty bitmap and was refused above.
    RS_TRACE("ssd", "registered %s for %s (registration %d)", msg->drvr_name != nullptr ? msg->drvr_name : "-",
             card.location, static_cast<int>(d.registrations));
    answer(c, kRegOk, request_id);
    // Runs before push_topology(), so that whatever it changes in the driver's entry is already in
    // the topology built next. The three queries follow the topology, and fill in states that the
    // driver held before this server knew it.
    rs::relay_owned_links(d);
    push_topology(c, d);
    ask_link_states(c, d);
    ask_asic_states(c, d);
    ask_reach_masks(c, d);
}

// Takes the status from the message when there is one, otherwise the one handed to the callback.
// An answer from a client without an entry is dropped.
void on_topo_response(fsdb_client_handle *c, gensc_fsdb_topo_update_response_info *msg, bool, int status, uint64_t) {
    auto it = g.drivers.find(c);
    if (it == g.drivers.end()) return;
    Driver &d = it->second;
    d.answers++;
    d.last_status = msg != nullptr ? msg->status : static_cast<uint32_t>(status);
    // Starts from 0 at each answer, so the count is that of the latest topology. A result of 0
    // means the pair was applied: results 0, 1, 0 count as 2.
    d.last_applied = 0;
    if (msg != nullptr)
        for (uint32_t i = 0; i < msg->linkpair_resp_count; i++) d.last_applied += msg->linkpair_resp[i] == 0 ? 1 : 0;
    RS_TRACE("ddd", "topology answer of slot %d: status %d, %d pairs applied", static_cast<int>(d.slot),
             static_cast<int>(d.last_status), static_cast<int>(d.last_applied));
}

// ---- what the drivers report ----

Driver *registered(fsdb_client_handle *c) {
    // The gate for the report and answer handlers: null for an unknown client and for one that has
    // not completed its registration. The pointer leads into g.drivers and holds as long as the
    // entry stays there.
    auto it = g.drivers.find(c);
    return it != g.drivers.end() && it->second.registered ? &it->second : nullptr;
}

// An identity names a link of the driver's own card; its ASIC and link then.
bool own(const Driver &d, const gensc_fsdb_link_identity &id, rs::AsicLink *at) {
    // The identity has to carry an ASIC instance and a link number, match the card's slot and the
    // server's rack, and stay within 8 ASICs and 256 links. On success the pair (ASIC, link) is
    // written to at, the key used for links, admin and counters; on failure at is left alone.
    if (!id.asic_id.has.asic_instance || !id.has.link_num || id.asic_id.slot_num != d.card.phy_slot ||
        id.asic_id.rack_num != g.rack_num || id.asic_id.asic_instance >= 8 || id.link_num >= 256)
        return false;
    *at = {id.asic_id.asic_instance, id.link_num};
    return true;
}

// Keeps one side's state as reported; false for an identity not of the card.
bool keep_side(Driver &d, bool present, const gensc_fsdb_link_identity &id, bool rx, uint32_t oper, uint32_t error) {
    rs::AsicLink at;
    if (!present || !own(d, id, &at)) return false;
    // The first report of a link creates its entry. Just the side named by rx is written, so a
    // report with the RX side alone leaves the TX state as it was last kept.
    rs::LinkState &s = d.links[at];
    (rx ? s.rx_oper : s.tx_oper) = oper;
    (rx ? s.rx_error : s.tx_error) = error;
    s.reported = true;
    return true;
}

// Fills the side a report left out with its identity and the state the server holds.
void complete(const Driver &d, gensc_fsdb_linkpair_oper_state_info *p) {
    const bool rx_known = p->has.rx_link_id, tx_known = p->has.tx_link_id;
    // There is something to fill in only when exactly one side is present. With both, the report
    // is whole; with neither, there is no identity to tell which link is meant.
    if (rx_known == tx_known) return;
    rs::AsicLink at;
    if (!own(d, rx_known ? p->rx_link_id : p->tx_link_id, &at)) return;
    // The wire is needed for its far card, from which stages() works out the stage of the missing
    // side. A link with no wire in the description leaves the pair as it was.
    for (const rs::Wire &w : rs::wires_of(d.card)) {
        if (w.asic != at.first || w.link != at.second) continue;
        uint32_t rx, tx, far_rx, far_tx;
        stages(d.card, w.far, &rx, &tx, &far_rx, &far_tx);
        auto it = d.links.find(at);
        // keep_side() has already stored the reported side, so this reads the other side from
        // earlier reports, or its default if there were none. A report of RX alone for link 2/17
        // thus goes back with a TX identity for 2/17 and the TX state held here.
        const rs::LinkState s = it != d.links.end() ? it->second : rs::LinkState{};
        if (!rx_known) {
            identity(&p->rx_link_id, d.card, w.asic, w.link, kTypeRx, rx);
            p->has.rx_link_id = 1;
            gensc_fsdb_linkpair_oper_state_info_set_rx_oper_state(p, s.rx_oper);
            gensc_fsdb_linkpair_oper_state_info_set_rx_error_state(p, s.rx_error);
        } else {
            identity(&p->tx_link_id, d.card, w.asic, w.link, kTypeTx, tx);
            p->has.tx_link_id = 1;
            gensc_fsdb_linkpair_oper_state_info_set_tx_oper_state(p, s.tx_oper);
            gensc_fsdb_linkpair_oper_state_info_set_tx_error_state(p, s.tx_error);
        }
        return;
    }
}

void on_link_status(fsdb_client_handle *c, gensc_fsdb_link_status_update_from_driver *msg) {
    Driver *d = registered(c);
    if (d == nullptr || msg == nullptr) return;
    // A copy of the reported pairs, because complete() adds the missing sides to them before they
    // go back in the response.
    std::vector<gensc_fsdb_linkpair_oper_state_info> echo(msg->linkpair_oper,
                                                          msg->linkpair_oper + msg->linkpair_oper_count);
    std::vector<uint32_t> results(echo.size(), 0);
    for (size_t i = 0; i < echo.size(); i++) {
        gensc_fsdb_linkpair_oper_state_info &p = echo[i];
        const bool rx = keep_side(*d, p.has.rx_link_id, p.rx_link_id, true, p.rx_oper_state, p.rx_error_state);
        const bool tx = keep_side(*d, p.has.tx_link_id, p.tx_link_id, false, p.tx_oper_state, p.tx_error_state);
        // One side of the card is enough for a pair to be accepted. The result array runs parallel
        // to echo, with 0 for kept and 1 for refused, and a refused pair is echoed unchanged.
        if (!rx && !tx) {
            results[i] = 1;  // names no link of the card
            continue;
        }
        complete(*d, &p);
    }
    d->link_reports++;
    RS_TRACE("dd", "link states of slot %d: %d pairs", static_cast<int>(d->slot), static_cast<int>(echo.size()));
    gensc_fsdb_link_status_update_response_to_driver rsp;
    gensc_fsdb_link_status_update_response_to_driver_init(&rsp);
    if (!echo.empty()) {
        gensc_fsdb_link_status_update_response_to_driver_set_linkpair_oper(&rsp, echo.data(),
                                                                           static_cast<uint32_t>(echo.size()));
        gensc_fsdb_link_status_update_response_to_driver_set_linkpair_resp(&rsp, results.data(),
                                                                           static_cast<uint32_t>(results.size()));
    }
    // The overall status is 0 even when single pairs were refused; those show in the result array.
    // An empty report is answered too, with the status alone.
    gensc_fsdb_link_status_update_response_to_driver_set_status(&rsp, 0);
    (void)fsdb_link_status_update_rsp_notify(c, &rsp);
    // Called after all pairs are stored, so that the relay sees the whole report at once and not a
    // half-updated card.
    rs::relay_card_changed(*d);
}

void on_link_oper_answer(fsdb_client_handle *c, gensc_fsdb_get_link_oper_state_response *msg, bool, int status,
                         uint64_t) {
    Driver *d = registered(c);
    if (d == nullptr || msg == nullptr || status != 0) return;
    // Pairs and results are separate arrays with their own counts, so the walk ends with the
    // shorter one: 10 pairs with 8 results give 8 steps. A pair whose result is not 0 carries no
    // usable state and is skipped.
    for (uint32_t i = 0; i < msg->linkpair_oper_count && i < msg->linkpair_resp_count; i++) {
        if (msg->linkpair_resp[i] != 0) continue;
        const gensc_fsdb_linkpair_oper_state_info &p = msg->linkpair_oper[i];
        (void)keep_side(*d, p.has.rx_link_id, p.rx_link_id, true, p.rx_oper_state, p.rx_error_state);
        (void)keep_side(*d, p.has.tx_link_id, p.tx_link_id, false, p.tx_oper_state, p.tx_error_state);
    }
    rs::relay_card_changed(*d);
}

// An ASIC's oper state as its driver gives it. An ASIC that is not up
// carries none of its links: they are down here until the driver reports them
// again (a driver that tears a unit down takes its links down in its own
// records only, and reports them when the unit is back).
void keep_asic_oper(Driver &d, uint32_t asic, uint32_t oper) {
    d.asic_oper[asic] = oper;
    if (oper == FSDB_ASIC_OPER_UP) return;
    // Touches only links that a driver has reported, and leaves their error states alone. If ASIC
    // 2 goes down, 2/0 and 2/5 become down in both directions while 3/0 keeps its state. When the
    // ASIC comes up again nothing is restored here; the next link report does that.
    for (auto &[at, s] : d.links)
        if (at.first == asic && s.reported) s.rx_oper = s.tx_oper = FSDB_LINK_OPER_DN;
}

// The answer to ask_asic_states(). Entries with an error status, no identity or an instance beyond
// 7 are skipped, and the others are kept as if the driver had reported them unasked.
void on_asic_oper_answer(fsdb_client_handle *c, gensc_fsdb_get_asic_oper_state_response *msg, bool, int status,
                         uint64_t) {
    Driver *d = registered(c);
    if (d == nullptr || msg == nullptr || status != 0) return;
    for (uint32_t i = 0; i < msg->asic_oper_state_count; i++) {
        const gensc_fsdb_asic_oper_state &a = msg->asic_oper_state[i];
        if (a.status != 0 || !a.has.asic_id || a.asic_id.asic_instance >= 8) continue;
        keep_asic_oper(*d, a.asic_id.asic_instance, a.oper_state);
    }
    rs::relay_card_changed(*d);
}

void on_asic_oper(fsdb_client_handle *c, gensc_fsdb_asic_oper_update_from_driver *msg, uint32_t request_id) {
    Driver *d = registered(c);
    if (d == nullptr || msg == nullptr) return;
    std::vector<uint32_t> results(msg->asic_oper_count, 0);
    for (uint32_t i = 0; i < msg->asic_oper_count; i++) {
        const gensc_fsdb_asic_oper &a = msg->asic_oper[i];
        // An entry for another slot or an instance out of range gets result 1 and changes nothing;
        // the remaining entries are still processed.
        if (!a.has.asic_id || a.asic_id.slot_num != d->card.phy_slot || a.asic_id.asic_instance >= 8) {
            results[i] = 1;
            continue;
        }
        keep_asic_oper(*d, a.asic_id.asic_instance, a.oper_state);
    }
    gensc_fsdb_asic_oper_update_response_to_driver rsp;
    gensc_fsdb_asic_oper_update_response_to_driver_init(&rsp);
    if (msg->asic_oper_count != 0) {
        // Unlike the link report, the entries go back unaltered, so the response points straight
        // into the message and no copy is made.
        gensc_fsdb_asic_oper_update_response_to_driver_set_asic_oper(&rsp, msg->asic_oper, msg->asic_oper_count);
        gensc_fsdb_asic_oper_update_response_to_driver_set_asic_oper_resp(&rsp, results.data(), msg->asic_oper_count);
    }
    gensc_fsdb_asic_oper_update_response_to_driver_set_status(&rsp, 0);
    (void)fsdb_asic_oper_update_response_receive(c, &rsp, 1, 0, request_id);
    rs::relay_card_changed(*d);
}

// A mask word that is absent reads as 0, that is, no link reaches. Each word covers 64 links: link
// 70 is bit 6 of mask[1].
rs::ReachMask mask_of(const gensc_s1_link_reach_mask &m) {
    rs::ReachMask out;
    out.mask[0] = m.has.link_mask0 ? m.link_mask0 : 0;
    out.mask[1] = m.has.link_mask1 ? m.link_mask1 : 0;
    out.mask[2] = m.has.link_mask2 ? m.link_mask2 : 0;
    return out;
}

// One ASIC's masks and version as a report or an answer carries them; false
// for an ASIC not of the driver's card.
bool keep_reach(Driver &d, const gensc_s1_reacha_mask &r) {
    if (r.asic_id.slot_num != d.card.phy_slot || r.asic_id.asic_instance >= 8) return false;
    d.reach_version[r.asic_id.asic_instance] = r.reach_version;
    rs::Reach &kept = d.reach[r.asic_id.asic_instance];
    // Emptied first, so a report replaces what was kept and does not merge with it: a fabric id
    // missing from the new report is gone afterwards. Should an id occur twice, the later entry
    // wins.
    kept = {};
    if (r.has.mc_reach_mask) kept.mc = mask_of(r.mc_reach_mask);
    for (uint32_t e = 0; r.uc_reach_mask != nullptr && e < r.uc_reach_mask_count; e++)
        if (r.uc_reach_mask[e].has.fabid) kept.uc[r.uc_reach_mask[e].fabid] = mask_of(r.uc_reach_mask[e]);
    return true;
}

void on_reach(fsdb_client_handle *c, gensc_fsdb_reach_mask_update_from_driver *msg) {
    Driver *d = registered(c);
    if (d == nullptr || msg == nullptr) return;
    const uint32_t n = msg->s1_reach_info_count;
    std::vector<gensc_fsdb_asic_identity> ids(n);
    std::vector<uint32_t> versions(n), results(n, 0);
    for (uint32_t i = 0; i < n; i++) {
        const gensc_s1_reacha_mask &r = msg->s1_reach_info[i];
        // Identity and version are echoed for every entry, including a refused one, so that the
        // three response arrays line up index by index with the report.
        ids[i] = r.asic_id;
        versions[i] = r.reach_version;
        if (!keep_reach(*d, r)) results[i] = 1;
    }
    d->reach_reports++;
    gensc_fsdb_reach_mask_update_response_to_driver rsp;
    gensc_fsdb_reach_mask_update_response_to_driver_init(&rsp);
    if (n != 0) {
        gensc_fsdb_reach_mask_update_response_to_driver_set_asic_id(&rsp, ids.data(), n);
        gensc_fsdb_reach_mask_update_response_to_driver_set_reach_version(&rsp, versions.data(), n);
        gensc_fsdb_reach_mask_update_response_to_driver_set_asic_resp(&rsp, results.data(), n);
    }
    gensc_fsdb_reach_mask_update_response_to_driver_set_status(&rsp, 0);
    (void)fsdb_reach_mask_update_rsp_notify(c, &rsp);
}

// Same message type as on_reach(), but here it is the answer to a query: it is stored the same
// way, counted apart, and gets no response.
void on_reach_answer(fsdb_client_handle *c, gensc_fsdb_reach_mask_update_from_driver *msg, bool, int, uint64_t) {
    Driver *d = registered(c);
    if (d == nullptr || msg == nullptr) return;
    d->reach_answers++;
    for (uint32_t i = 0; msg->s1_reach_info != nullptr && i < msg->s1_reach_info_count; i++)
        (void)keep_reach(*d, msg->s1_reach_info[i]);
}

void on_plane_stats(fsdb_client_handle *c, gensc_fsdb_plane_stats_notify *msg) {
    Driver *d = registered(c);
    if (d == nullptr || msg == nullptr) return;
    for (uint32_t i = 0; i < msg->plane_data_count; i++) {
        const gensc_fsdb_plane_data &p = msg->plane_data[i];
        if (p.asic_id.slot_num != d->card.phy_slot || p.asic_id.asic_instance >= 8) continue;
        rs::PlaneTotals &t = d->planes[p.asic_id.asic_instance];
        // Each notification is added to the running totals, and error bits are gathered by OR, so
        // a bit once seen stays. Cells of 100 and then 50 give 150; masks 0x1 and then 0x4 give
        // 0x5.
        t.rx_cells += p.stats.rx_data_cells;
        t.tx_cells += p.stats.tx_data_cells;
        t.ce += p.stats.rx_ce_cells;
        t.uce += p.stats.rx_uce_cells;
        t.drops1 += p.stats.drop_cells1;
        t.drops2 += p.stats.drop_cells2;
        t.error_mask |= p.stats.error_mask;
        t.notifications++;
    }
    // The message is passed on as received, including entries that the loop above left out of the
    // totals.
    rs::relay_plane_stats(msg);
}

void on_bport_stats(fsdb_client_handle *c, gensc_fsdb_bport_stats_notify *msg) {
    Driver *d = registered(c);
    if (d != nullptr && msg != nullptr) d->bport_notifications++;
}

void on_link_stats(fsdb_client_handle *c, gensc_fsdb_link_stats_get_rsp *msg, bool, int status, uint64_t) {
    Driver *d = registered(c);
    if (d == nullptr || msg == nullptr || status != 0) return;
    d->stats_answers++;
    for (uint32_t i = 0; i < msg->link_data_count; i++) {
        const gensc_fsdb_link_data &l = msg->link_data[i];
        if (l.link_id.asic_id.asic_instance >= 8 || l.link_id.link_num >= 256) continue;
        // An answer overwrites the earlier counters of the link, unlike the plane totals, which
        // add up. Links that the answer does not name keep their old values.
        d->counters[{l.link_id.asic_id.asic_instance, l.link_id.link_num}] = {
            l.stats.rx_data_cells, l.stats.tx_data_cells, l.stats.rx_crc_errors, l.stats.rx_ce_cells};
    }
}

void on_plane_clear(fsdb_client_handle *c, gensc_fsdb_plane_stats_clr_rsp *msg, bool, int status, uint64_t) {
    Driver *d = registered(c);
    // Three kinds of value: -1 from command() while the answer is awaited, -2 when it failed or
    // came without a message, otherwise the status the driver gave.
    if (d != nullptr) d->plane_clear_status = msg != nullptr && status == 0 ? static_cast<int>(msg->status) : -2;
}

void on_ratio(fsdb_client_handle *c, gensc_fsdb_set_ucmc_ratio_response *msg, bool, int status, uint64_t) {
    Driver *d = registered(c);
    // Uses the same -1 and -2 as the plane clear. The driver's own status must be 0 too before the
    // ratio it returned is taken over.
    if (d != nullptr)
        d->ratio = msg != nullptr && status == 0 && msg->status == 0 ? static_cast<int>(msg->ucmc_ratio) : -2;
}

// ---- requests of the control channel, passed down to a driver ----

std::pair<fsdb_client_handle *, Driver *> driver_in(uint32_t slot) {
    // The loop binds references, so the returned pointer is to the entry in g.drivers itself and
    // the commands can change it. Without a registered driver for the slot both halves are null.
    for (auto &[c, d] : g.drivers)
        if (d.registered && d.slot == slot) return {c, &d};
    return {nullptr, nullptr};
}

// Reads a decimal number up to hi. As hi has 32 bits the cast loses nothing, and out is written
// only on success.
bool number(const char *text, uint32_t hi, uint32_t *out) {
    uint64_t v = 0;
    if (ctlchan_parse_u64(text, 10, 0, hi, &v) != 0) return false;
    *out = static_cast<uint32_t>(v);
    return true;
}

const char kUsage[] =
    "rackserver admin <slot> <asic> <link> up|down | rackserver oper|stats|reach <slot> [<asic>] | rackserver clear "
    "<slot> <plane> | rackserver ratio <slot> <ratio>: requests to a driver of the rack";

// A link's admin state set on the driver of a slot, when the card has that link.
int admin_command(ctlchan_out_t *out, fsdb_client_handle *c, Driver *d, uint32_t slot, uint32_t a, uint32_t b,
                  const char *state) {
    bool wired = false;
    // The link must appear in the card's wiring, since build_topology() walks the wires and an
    // admin state for any other link would never be sent.
    for (const rs::Wire &w : rs::wires_of(d->card)) wired |= w.asic == a && w.link == b;
    if (!wired) return ctlchan_error(out, "no link %u/%u on slot %u", a, b, slot);
    // Only links taken down are stored. "up" erases the entry, and build_topology() uses 0 for a
    // link without one. command() lets through no other word, so the else branch means "up".
    if (strcmp(state, "down") == 0)
        d->admin[{a, b}] = 1;
    else
        d->admin.erase({a, b});
    // There is no message for one link here: the whole topology of the card goes out again with
    // the changed state in it.
    push_topology(c, *d);
    ctlchan_print(out, "slot %u link %u/%u: admin %s sent", slot, a, b, state);
    return 0;
}

// Asks for the link counters of one ASIC; on_link_stats() stores what comes back. The request
// points at the local id, which lives until the call has returned.
int ask_stats(fsdb_client_handle *c, const Driver &d, uint32_t a) {
    gensc_fsdb_asic_identity id;
    asic_identity(&id, d.card, a);
    gensc_fsdb_link_stats_get_req req;
    gensc_fsdb_link_stats_get_req_init(&req);
    gensc_fsdb_link_stats_get_req_set_rack_type(&req, rack_type_of(d.card));
    gensc_fsdb_link_stats_get_req_set_rack_num(&req, g.rack_num);
    gensc_fsdb_link_stats_get_req_set_asic_id(&req, &id, 1);
    return fsdb_link_stats_get_req(c, &req, 0);
}

int ask_reach(fsdb_client_handle *c, const Driver &d, uint32_t a) {
    gensc_fsdb_asic_identity id;
    asic_identity(&id, d.card, a);
    gensc_fsdb_get_reach_mask req;
    gensc_fsdb_get_reach_mask_init(&req);
    gensc_fsdb_get_reach_mask_set_asic_id(&req, &id, 1);
    return fsdb_get_reach_mask_request(c, &req, 0);
}

int command(int argc, char **argv, ctlchan_out_t *out, void *) {
    uint32_t slot = 0, a = 0, b = 0;
    // argv[1] is the subcommand and argv[2] the slot. Slots run from 0 to 31, as many as the
    // registration bitmap has bits.
    if (argc < 3 || !number(argv[2], 31, &slot)) return ctlchan_error(out, "usage: %s", kUsage);
    auto [c, d] = driver_in(slot);
    if (c == nullptr) return ctlchan_error(out, "no driver registered for slot %u", slot);
    const std::string sub = argv[1];
    // The number and word checks are part of the condition, so a wrong argument matches no branch
    // and ends at the usage text at the bottom.
    if (sub == "admin" && argc == 6 && number(argv[3], 7, &a) && number(argv[4], 255, &b) &&
        (strcmp(argv[5], "up") == 0 || strcmp(argv[5], "down") == 0))
        return admin_command(out, c, d, slot, a, b, argv[5]);
    if (sub == "oper" && argc == 3) {
        rs::relay_refresh(slot);  // asked for: the answer goes up as it is
        ask_link_states(c, *d);
        ctlchan_print(out, "slot %u: link states asked", slot);
        return 0;
    }
    if ((sub == "stats" || sub == "reach") && argc == 4 && number(argv[3], 7, &a)) {
        const int rc = sub == "stats" ? ask_stats(c, *d, a) : ask_reach(c, *d, a);
        // The request's return code is shown in the text and the command itself returns 0. The
        // data arrives later through a callback, so it has to be read from the state output.
        ctlchan_print(out, "slot %u asic %u: %s asked (%d)", slot, a, sub.c_str(), rc);
        return 0;
    }
    if (sub == "clear" && argc == 4 && number(argv[3], 31, &a)) {
        gensc_fsdb_plane_info p;
        gensc_fsdb_plane_info_init(&p);
        gensc_fsdb_plane_info_set_plane_id(&p, a);
        gensc_fsdb_plane_stats_clr_req req;
        gensc_fsdb_plane_stats_clr_req_init(&req);
        gensc_fsdb_plane_stats_clr_req_set_rack_type(&req, rack_type_of(d->card));
        gensc_fsdb_plane_stats_clr_req_set_rack_num(&req, g.rack_num);
        gensc_fsdb_plane_stats_clr_req_set_plane_info(&req, &p, 1);
        // Set to "awaiting" before the request is made in the next statement, so that an answer
        // can only overwrite it and a value from an earlier clear is not taken for the new one.
        d->plane_clear_status = -1;
        ctlchan_print(out, "slot %u plane %u: clear asked (%d)", slot, a, fsdb_plane_stats_clr_req(c, &req, 0));
        return 0;
    }
    if (sub == "ratio" && argc == 4 && number(argv[3], 0xffffffffu, &a)) {
        gensc_fsdb_set_ucmc_ratio req;
        gensc_fsdb_set_ucmc_ratio_init(&req);
        gensc_fsdb_set_ucmc_ratio_set_ucmc_ratio(&req, a);
        // Marked as awaiting before the request, as for the clear; on_ratio() puts the result in.
        d->ratio = -1;
        ctlchan_print(out, "slot %u: ratio %u asked (%d)", slot, a, fsdb_ucmc_ratio_request(c, &req, 0));
        return 0;
    }
    return ctlchan_error(out, "usage: %s", kUsage);
}

// "<links 0-63>/<64-127>/<128-191>" in hex.
std::string mask_text(const rs::ReachMask &m) {
    // Room for the longest case: three words of 16 hex digits, two slashes and the terminator make
    // 51 bytes.
    char text[64];
    snprintf(text, sizeof text, "%llx/%llx/%llx", static_cast<unsigned long long>(m.mask[0]),
             static_cast<unsigned long long>(m.mask[1]), static_cast<unsigned long long>(m.mask[2]));
    return text;
}

void print_driver(ctlchan_out_t *out, const Driver &d) {
    for (const auto &[asic, oper] : d.asic_oper) {
        // Oper state and reach version come from different messages, so an ASIC may have the first
        // without the second; it is then shown with version -1.
        auto v = d.reach_version.find(asic);
        ctlchan_print(out, "  asic %u oper %u reach version %d", asic, oper,
                      v != d.reach_version.end() ? static_cast<int>(v->second) : -1);
    }
    for (const auto &[asic, r] : d.reach) {
        // Only the destinations some link reaches: a fabric id cut off from the ASIC drops out.
        std::string uc;
        for (const auto &[fabid, m] : r.uc)
            if (m.mask[0] != 0 || m.mask[1] != 0 || m.mask[2] != 0)
                uc += " " + std::to_string(fabid) + "=" + mask_text(m);
        ctlchan_print(out, "  reach asic %u mc %s uc%s", asic, mask_text(r.mc).c_str(),
                      uc.empty() ? " none" : uc.c_str());
    }
    for (const auto &[at, s] : d.links)
        if (s.reported) ctlchan_print(out, "  link %u/%u rx %u tx %u", at.first, at.second, s.rx_oper, s.tx_oper);
    for (const auto &[at, admin] : d.admin) ctlchan_print(out, "  link %u/%u admin %u", at.first, at.second, admin);
    for (const auto &[asic, t] : d.planes)
        ctlchan_print(out,
                      "  plane stats asic %u: notifications %u rx %llu tx %llu ce %llu uce %llu drops %llu/%llu "
                      "errors 0x%x",
                      asic, t.notifications, static_cast<unsigned long long>(t.rx_cells),
                      static_cast<unsigned long long>(t.tx_cells), static_cast<unsigned long long>(t.ce),
                      static_cast<unsigned long long>(t.uce), static_cast<unsigned long long>(t.drops1),
                      static_cast<unsigned long long>(t.drops2), t.error_mask);
    // Links whose four counters are all 0 are left out to keep the output short; an absent line
    // can therefore mean zeros as well as counters that were not asked for.
    for (const auto &[at, n] : d.counters)
        if (n.rx_cells != 0 || n.tx_cells != 0 || n.crc != 0 || n.ce != 0)
            ctlchan_print(out, "  link stats %u/%u: rx %llu tx %llu crc %u ce %u", at.first, at.second,
                          static_cast<unsigned long long>(n.rx_cells), static_cast<unsigned long long>(n.tx_cells),
                          n.crc, n.ce);
    ctlchan_print(out,
                  "  reports: link %u reach %u, answers: reach %u stats %u, bport notifications %u, ratio %d, "
                  "plane clear %d",
                  d.link_reports, d.reach_reports, d.reach_answers, d.stats_answers, d.bport_notifications, d.ratio,
                  d.plane_clear_status);
}

// The whole state as text: the server, the relay, then each connection. A client that has not
// registered gets its first line alone, as there is no card to describe.
void state(ctlchan_out_t *out, void *) {
    ctlchan_print(out, "rack %u%s, role %u, %s, topologies sent again on insertion %u", g.rack_num,
                  g.rack_known ? "" : " (not known yet)", g.router != nullptr ? g.router->ha_role : 0,
                  g.handle != nullptr ? "serving" : "not serving", g_repushed);
    rs::relay_print(out);
    for (const auto &[c, d] : g.drivers) {
        ctlchan_print(out,
                      "driver %s pid %llu slot %u: %s, registrations %u, pairs sent %u, answers %d, last status %u, "
                      "pairs applied %u",
                      d.program.c_str(), static_cast<unsigned long long>(d.pid), d.slot,
                      d.registered ? "registered" : "not registered", d.registrations, d.pairs_sent, d.answers,
                      d.last_status, d.last_applied);
        if (d.registered) print_driver(out, d);
    }
}

// The card manager and the relay stop first, so that they cannot act on drivers while those are
// being released. The clients go next and the server handle last. It is also called when nothing
// is served, hence the early return on a null handle.
void stop_serving() {
    cm_stop();
    rs::relay_stop();
    // The loop only destroys handles and leaves the map as it is; erasing inside it would
    // invalidate the iterator. The clear that follows drops the keys, which by then are dangling.
    for (auto &entry : g.drivers) fsdb_client_handle_destroy(entry.first);
    g.drivers.clear();
    if (g.handle == nullptr) return;
    fsdb_server_deactivate(g.handle);
    fsdb_server_handle_destroy(g.handle);
    g.handle = nullptr;
}

void on_loop_gone(loopa_t *loop, void *) {
    // A hook stays with the loop it was added to. If g.loop has since been set to another loop,
    // the end of the earlier one must not stop the server.
    if (loop != g.loop) return;
    stop_serving();
    g.loop = nullptr;
}

}  // namespace

namespace rs {

// The returned reference points into static storage and holds until the model pointer changes and
// the index is rebuilt. A card without wires, or a missing model, gives a shared empty vector, so
// callers need no null check.
const std::vector<Wire> &wires_of(const simrouter_card_t &card) {
    // The wiring is fixed for the process: sorted by card once, in one pass over the links, as each
    // report of a full card asks for its card's wires once per link pair.
    static const simrouter_t *indexed = nullptr;
    static std::map<nodeid_t, std::vector<Wire>> by_card;
    static const std::vector<Wire> none;
    simrouter_t *r = router_model();
    if (r == nullptr) return none;
    if (r != indexed) {
        by_card.clear();
        for (uint32_t i = 0; i < simrouter_link_count(r); i++) {
            simrouter_link_t l;
            if (simrouter_link_at(r, i, &l) != SIMROUTER_OK) continue;
            simrouter_card_t a, b;
            if (simrouter_card_get(r, l.a.card, &a) != SIMROUTER_OK ||
                simrouter_card_get(r, l.b.card, &b) != SIMROUTER_OK)
                continue;
            // Each link is entered once from either end: one between A 0/3 and B 1/7 gives A the
            // wire {0, 3, B, 1, 7} and B the wire {1, 7, A, 0, 3}. The check on the next line
            // keeps a link with both ends on one card from being entered twice.
            by_card[l.a.card].push_back({l.a.asic, l.a.link, b, l.b.asic, l.b.link});
            if (l.b.card != l.a.card) by_card[l.b.card].push_back({l.b.asic, l.b.link, a, l.a.asic, l.a.link});
        }
        indexed = r;
    }
    auto it = by_card.find(card.node);
    return it != by_card.end() ? it->second : none;
}

// Builds the message for a fabric card from its wiring and the driver's entry. topo ends up
// pointing into pairs and asics, so the caller must keep both alive and unchanged while topo is in
// use. Without with_oper the asics vector is not touched.
void build_topology(const Driver &d, bool with_oper, gensc_fsdb_topo_update *topo,
                    std::vector<gensc_fsdb_linkpair_state_info> *pairs, std::vector<gensc_fsdb_card_asic_oper> *asics) {
    const simrouter_card_t &card = d.card;
    const uint32_t plane = plane_of(card);
    uint32_t max_link = 0;
    const std::vector<Wire> &wires = wires_of(card);
    pairs->resize(wires.size());
    for (size_t i = 0; i < wires.size(); i++) {
        const Wire &w = wires[i];
        uint32_t rx, tx, far_rx, far_tx;
        stages(card, w.far, &rx, &tx, &far_rx, &far_tx);
        auto adm = d.admin.find({w.asic, w.link});
        const uint32_t admin = adm != d.admin.end() ? adm->second : 0;
        gensc_fsdb_linkpair_state_info &p = (*pairs)[i];
        gensc_fsdb_linkpair_state_info_init(&p);
        link_state(&p.rx_link_state, card, w.asic, w.link, kTypeRx, rx, w.far, w.far_asic, w.far_link, far_rx, plane,
                   admin);
        link_state(&p.tx_link_state, card, w.asic, w.link, kTypeTx, tx, w.far, w.far_asic, w.far_link, far_tx, plane,
                   admin);
        if (with_oper) {
            auto st = d.links.find({w.asic, w.link});
            // A link that no driver has reported is left without an oper state, which keeps "not
            // known" distinct from "down".
            if (st != d.links.end() && st->second.reported) {
                gensc_fsdb_link_state_info_set_oper_state(&p.rx_link_state, st->second.rx_oper);
                gensc_fsdb_link_state_info_set_oper_state(&p.tx_link_state, st->second.tx_oper);
            }
        }
        p.has.rx_link_state = p.has.tx_link_state = 1;
        // This is the highest link number plus one, not the number of wires: links 0, 5 and 11
        // give 12. Without wires it stays 0.
        if (w.link + 1 > max_link) max_link = w.link + 1;
    }
    // The init has to come before the card state is filled in, because that state is a part of
    // topo and is written in place.
    gensc_fsdb_topo_update_init(topo);
    gensc_fsdb_card_state *cs = &topo->card_state;
    gensc_fsdb_card_state_set_rack_num(cs, card.rack);
    gensc_fsdb_card_state_set_slot_num(cs, card.phy_slot);
    // The result of the lookup is ignored, so 0 is what goes out if it writes nothing.
    uint32_t dat_type = 0;
    (void)fabric_hal_get_fsdb_card_dat_type(FABRIC_CARD_KIND_FC, card.pd_card_type, 0, 0, &dat_type);
    gensc_fsdb_card_state_set_card_type(cs, dat_type);
    gensc_fsdb_card_state_set_admin_state(cs, 0);
    gensc_fsdb_card_state_set_plane_admin_flag(cs, 0);
    gensc_fsdb_card_state_set_asic_admin_flag(cs, 0);
    gensc_fsdb_card_state_set_cxp_admin_flag(cs, 0);
    uint32_t count = 0;
    if (fabric_hal_num_sfe_asics_per_card(card.pd_card_type, &count) != 0) count = 0;
    gensc_fsdb_card_state_set_num_asics(cs, count);
    gensc_fsdb_card_state_set_num_links(cs, max_link);
    gensc_fsdb_card_state_set_plane_num(cs, plane);
    simrouter_t *r = router_model();
    // Depends on the whole router and not on this card: one FCC rack anywhere in the description
    // gives 3, otherwise, or with no model, 1.
    gensc_fsdb_card_state_set_plane_mode(cs, r != nullptr && router_has_fcc(r) ? 3 : 1);
    gensc_fsdb_card_state_set_plane_mode_pending(cs, true);
    gensc_fsdb_card_state_set_pd_card_type(cs, card.pd_card_type);
    gensc_fsdb_card_state_set_major_hw_version(cs, card.hw_major);
    gensc_fsdb_card_state_set_minor_hw_version(cs, card.hw_minor);
    if (with_oper) {
        // Cleared so that a caller can use the same vector again. The data pointer is taken after
        // the loop, since push_back may move the elements.
        asics->clear();
        for (const auto &[asic, oper] : d.asic_oper) {
            gensc_fsdb_card_asic_oper a;
            gensc_fsdb_card_asic_oper_init(&a);
            gensc_fsdb_card_asic_oper_set_asic_num(&a, asic);
            gensc_fsdb_card_asic_oper_set_oper_state(&a, oper);
            asics->push_back(a);
        }
        if (!asics->empty())
            gensc_fsdb_card_state_set_asic_oper(cs, asics->data(), static_cast<uint32_t>(asics->size()));
    }
    topo->has.card_state = 1;
    if (!pairs->empty())
        gensc_fsdb_topo_update_set_linkpair_info(topo, pairs->data(), static_cast<uint32_t>(pairs->size()));
}

// Lets other source files use asic_identity(), which has internal linkage through the unnamed
// namespace.
void card_asic_identity(gensc_fsdb_asic_identity *a, const simrouter_card_t &card, uint32_t asic) {
    asic_identity(a, card, asic);
}

std::vector<simrouter_card_t> line_cards() {
    std::vector<simrouter_card_t> out;
    simrouter_t *r = router_model();
    // Until fsdb_nm_reset() has found the node, rack_num says nothing about the real rack, so the
    // list is empty rather than that of a wrong rack.
    if (r == nullptr || !g.rack_known) return out;
    for (uint32_t i = 0; i < simrouter_card_count(r); i++) {
        simrouter_card_t c;
        if (simrouter_card_at(r, i, &c) == SIMROUTER_OK && c.rack == g.rack_num && c.present &&
            c.cm_card_type == SIMROUTER_CM_CARD_LC)
            out.push_back(c);
    }
    return out;
}

void build_line_card(const simrouter_card_t &card, gensc_fsdb_topo_update *topo,
                     std::vector<gensc_fsdb_card_asic_oper> *asics) {
    uint32_t count = 0;
    // The ASIC count comes from the wiring: the highest ASIC number in use plus one. Wires on
    // ASICs 0, 0 and 2 give 3, so ASIC 1 is included although nothing is wired to it.
    for (const Wire &w : wires_of(card)) count = std::max(count, w.asic + 1);
    gensc_fsdb_topo_update_init(topo);
    gensc_fsdb_card_state *cs = &topo->card_state;
    gensc_fsdb_card_state_set_rack_num(cs, card.rack);
    gensc_fsdb_card_state_set_slot_num(cs, card.phy_slot);
    uint32_t dat_type = 0;
    (void)fabric_hal_get_fsdb_card_dat_type(FABRIC_CARD_KIND_LC, card.pd_card_type, 0, 0, &dat_type);
    gensc_fsdb_card_state_set_card_type(cs, dat_type);
    gensc_fsdb_card_state_set_num_asics(cs, count);
    gensc_fsdb_card_state_set_pd_card_type(cs, card.pd_card_type);
    gensc_fsdb_card_state_set_major_hw_version(cs, card.hw_major);
    gensc_fsdb_card_state_set_minor_hw_version(cs, card.hw_minor);
    asics->assign(count, gensc_fsdb_card_asic_oper{});
    for (uint32_t a = 0; a < count; a++) {
        gensc_fsdb_card_asic_oper_init(&(*asics)[a]);
        gensc_fsdb_card_asic_oper_set_asic_num(&(*asics)[a], a);
        // on_register() accepts fabric cards only, so no driver reports the ASICs of a line card;
        // they are all given as up.
        gensc_fsdb_card_asic_oper_set_oper_state(&(*asics)[a], FSDB_ASIC_OPER_UP);
    }
    if (count > 0) gensc_fsdb_card_state_set_asic_oper(cs, asics->data(), count);
    topo->has.card_state = 1;
}

}  // namespace rs

extern "C" {

// Has to run before the service is activated, because the server handle and the card manager
// handle are both created on g.loop.
FABRIC_API void fsdb_common_init_ptr(loopa_t *loop) {
    g.loop = loop;
    // The host ends by destroying its loop: connections still open then are released with it.
    if (loop != nullptr) (void)loopa_add_destroy_hook(loop, on_loop_gone, nullptr);
}

// Trace and router record are created only when still null, so a repeated call keeps the existing
// ones, and a call after a failure goes on from where the last one stopped.
FABRIC_API int fsdb_common_main(int, char **) {
    if (g.trace == nullptr && ktrail_open_internal(&g.trace, "rackserver", 65536, 0, nullptr, nullptr, nullptr) != 0)
        return -1;
    if (g.router == nullptr) {
        g.router = static_cast<fsdb_router_db *>(calloc(1, sizeof(fsdb_router_db)));
        if (g.router == nullptr) return -1;
        g.router->ha_role = FSDB_HA_ROLE_DEFAULT;
    }
    (void)ctlchan_register_state("rackserver", state, nullptr);
    (void)ctlchan_register("rackserver", kUsage, command, nullptr);
    return 0;
}

// Finds the rack from the card named in FABRIC_NODE and then starts the service if the role allows
// it. When the node cannot be found it returns -1 before changing anything, so an earlier rack
// stays in force.
FABRIC_API int fsdb_nm_reset(void) {
    const char *node = getenv("FABRIC_NODE");
    simrouter_t *r = router_model();
    simrouter_card_t card;
    if (node == nullptr || r == nullptr || simrouter_card_find(r, node, &card) != SIMROUTER_OK) {
        RS_TRACE("s", "node %s is not in the description", node != nullptr ? node : "-");
        return -1;
    }
    // All of this is set before the activation at the end, which reads rack_known, the rack number
    // and the router's address.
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
    // The router comes back as the pointer held now, which is null before fsdb_common_main() has
    // allocated it. The other two are addresses of fields in the server state, so later changes
    // can be seen through them. Null arguments are skipped.
    if (router != nullptr) *router = g.router;
    if (rack_num != nullptr) *rack_num = &g.rack_num;
    if (rack_type != nullptr) *rack_type = &g.rack_type;
    return 0;
}

// Brings the service in line with the present role and rack, so it can be called after any change.
// Not active or no known rack means stopping, which counts as success; already serving means
// nothing to do. It returns -1 only when starting fails, with the handle back at null so that the
// next call can try again.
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
    // All callbacks are set before the activation below, so that the first driver to connect
    // already meets the full set.
    fsdb_server_set_connect_callback(g.handle, on_connect);
    fsdb_server_set_disconnect_callback(g.handle, on_disconnect);
    fsdb_server_set_error_callback(g.handle, on_error);
    fsdb_server_set_client_register_callback(g.handle, on_register);
    fsdb_server_set_topo_update_response_callback(g.handle, on_topo_response);
    fsdb_server_set_link_status_update_notify_from_driver_callback(g.handle, on_link_status);
    fsdb_server_set_link_oper_response_callback(g.handle, on_link_oper_answer);
    fsdb_server_set_asic_oper_update_req_from_driver_callback(g.handle, on_asic_oper);
    fsdb_server_set_asic_oper_response_callback(g.handle, on_asic_oper_answer);
    fsdb_server_set_reach_mask_update_notify_from_driver_callback(g.handle, on_reach);
    fsdb_server_set_get_reach_mask_response_callback(g.handle, on_reach_answer);
    fsdb_server_set_plane_stats_notify_callback(g.handle, on_plane_stats);
    fsdb_server_set_bport_stats_notify_callback(g.handle, on_bport_stats);
    fsdb_server_set_link_stats_get_rsp_callback(g.handle, on_link_stats);
    fsdb_server_set_plane_stats_clr_rsp_callback(g.handle, on_plane_clear);
    fsdb_server_set_ucmc_ratio_response_callback(g.handle, on_ratio);
    char instance[32];
    // Rack 5 is served as "rack5". The longest 32-bit number has 10 digits, so 15 bytes with the
    // terminator are enough.
    snprintf(instance, sizeof instance, "rack%u", g.rack_num);
    fsdb_server_set_service_instance(g.handle, instance);
    // Attribute and description are kept in g and not on the stack: the description holds a
    // pointer to the attribute, and both then outlast this call.
    gensc_ds_service_attribute_init(&g.attribute);
    g.attribute.key = kRackAttribute;
    g.attribute.int_value = static_cast<int32_t>(g.rack_num);
    g.attribute.has.key = g.attribute.has.int_value = 1;
    gensc_ds_service_description_init(&g.desc);
    gensc_vexn_endpoint_init(&g.desc.endpoint);
    // g.router is not null here, as the active role tested at the top was read from it.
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
    // Relay and card manager start only after the activation has succeeded, so the failure paths
    // above have just the server handle to undo. stop_serving() ends both again.
    rs::relay_start();
    cm_start();
    return 0;
}

}  // extern "C"
