/*
 * Plays one rack's fabric server against the fsdbagg client library so that tests can drive and
 * observe the exchange. A test builds a RackServer on an event loop, connects, registers a rack
 * and sends card topologies, which card_of_router can derive from the simulated router. Traffic
 * the other way arrives in the callbacks at the top, which find their RackServer through the
 * handle's user context, record what came in and, for requests, send a reply. The replies are
 * steered by fields the test sets on the same object, such as answer_status, clear_status,
 * ratio_status and pla_reach. Recording comes before replying, so the test's report hook has run
 * by the time a response goes out.
 */
#include "fsdbagg_rack_server.h"

#include <stdio.h>
#include <string.h>

#include "fabric_quenby_private.h"
#include "fsdb_lib.h"
#include "pelmar/pelmar.gensc.h"
#include "simrouter.h"
#include "sorrin/sorrin.gensc.h"

namespace fsdbagg_test {

namespace {

// Relies on the constructor passing this as the handle's user context. The handle keeps that raw
// pointer, so the RackServer must stay at the same address for as long as the handle lives.
RackServer *of(fsdbagg_handle *h) { return static_cast<RackServer *>(fsdbagg_get_user_context(h)); }

// The report hook is optional; with none set, the line is dropped and the recorded fields remain
// the way to observe events.
void say(RackServer *rs, const std::string &line) {
    if (rs->report) rs->report(line);
}

// Unpacks the message form into a plain fsdb_link_id first, then keeps just rack, slot, asic and
// link, which is enough to compare against a TopoLink's far end. The memset gives defined values
// to whatever the conversion does not fill in.
LinkEnd end_of(const gensc_fsdb_link_identity &m) {
    fsdb_link_id id;
    memset(&id, 0, sizeof id);
    fsdb_nexi_get_link_id(&id, &m);
    return {id.asic_id.rack_num, id.asic_id.slot_num, id.asic_id.asic_instance, id.link_num};
}

// A nonzero status leaves connected false and reports nothing, so a test waiting for a failed
// connect has to watch the flag, not the report lines.
void on_connect(fsdbagg_handle *h, int status, void *) {
    of(h)->connected = status == 0;
    if (status == 0) say(of(h), "CONNECTED");
}
void on_disconnect(fsdbagg_handle *h, int, void *) {
    of(h)->connected = false;
    // Counted as well as flagged, so a drop followed by a quick reconnect is still visible after
    // connected has gone back to true.
    of(h)->disconnects++;
    say(of(h), "DISCONNECTED");
}
void on_registered(fsdbagg_handle *h, gensc_fsdb_srvr_reg_resp *msg, bool, int, uint64_t) {
    of(h)->registered.push_back({msg != nullptr ? msg->status : 0, msg != nullptr ? msg->fabric_mode : 0});
    say(of(h), "REGISTERED " + std::to_string(of(h)->registered.back().first) + " " +
                   std::to_string(of(h)->registered.back().second));
}
void on_topo_answer(fsdbagg_handle *h, gensc_fsdb_topo_update *msg, bool, int, uint64_t) {
    // UINT32_MAX marks an answer that came without a message, which keeps it distinct from status
    // 0. The list still grows by one, so answers can be counted against sends.
    of(h)->topo_answers.push_back(msg != nullptr ? msg->status : UINT32_MAX);
    say(of(h), "TOPO_ANSWER " + std::to_string(of(h)->topo_answers.back()));
}
void on_bundle_answer(fsdbagg_handle *h, gensc_fsdb_bundle_status_update_response_to_driver *msg, bool, int, uint64_t) {
    of(h)->bundle_answers.push_back(msg != nullptr ? msg->status : UINT32_MAX);
}

// Records the pushed card state and link pairs, reports them, then answers by echoing the message
// with answer_status. A null message is neither recorded nor answered.
void on_card_update(fsdbagg_handle *h, gensc_fsdb_topo_update *msg, uint32_t request_id) {
    RackServer *rs = of(h);
    if (msg == nullptr) return;
    CardUpdate u = {};
    // The card_state fields below are copied whether or not the message carries a card state, so
    // readers of a CardUpdate must check has_card_state before trusting them.
    u.has_card_state = gensc_fsdb_topo_update_has_card_state(msg);
    u.rack = msg->card_state.rack_num;
    u.slot = msg->card_state.slot_num;
    u.plane_admin_flag = msg->card_state.plane_admin_flag;
    u.fabric_mode = msg->card_state.fabric_mode;
    u.admin_state = msg->card_state.admin_state;
    u.cxp_admin_flag = msg->card_state.cxp_admin_flag;
    for (uint32_t i = 0; i < msg->card_state.asic_oper_count; i++)
        u.asic_oper.push_back(msg->card_state.asic_oper[i].oper_state);
    gensc_fsdb_linkpair_state_info *pairs = nullptr;
    const uint32_t n = gensc_fsdb_topo_update_get_linkpair_info(msg, &pairs);
    for (uint32_t i = 0; pairs != nullptr && i < n; i++) {
        // Only the receive half of each pair is recorded; the transmit half is not looked at.
        const gensc_fsdb_link_state_info &rx = pairs[i].rx_link_state;
        // A neighbour counts as known when its link_stage is nonzero. This matches the sending
        // side, where link_id sets stage 1 and an unknown far end stays all zero.
        u.pairs.push_back({end_of(rx.link_conn_info.this_link), rx.admin_state,
                           rx.link_conn_info.neig_link.link_stage != 0, end_of(rx.link_conn_info.neig_link)});
    }
    rs->card_updates.push_back(u);
    // 96 bytes hold the longest possible line: with 10 digits each for rack and slot, 8 hex digits
    // for the flag and 20 digits for the pair count, it comes to 83 characters plus the
    // terminator. The link list has no such bound, so it is appended to a std::string instead.
    char line[96];
    snprintf(line, sizeof line, "CARD_UPDATE %u/%u plane_admin 0x%x pairs %zu", u.rack, u.slot, u.plane_admin_flag,
             u.pairs.size());
    // The links not admin up, as asic/link=state.
    std::string text = line;
    // For example, asic 0 link 12 with admin state 2 adds " 0/12=2"; links with admin state 0 add
    // nothing.
    for (const CardUpdate::Pair &p : u.pairs)
        if (p.admin != 0)
            text += " " + std::to_string(p.end.asic) + "/" + std::to_string(p.end.link) + "=" + std::to_string(p.admin);
    say(rs, text);
    // The card state is embedded in the message, so changing it in this copy leaves the received
    // message and the CardUpdate already stored untouched.
    gensc_fsdb_topo_update echo = *msg;
    gensc_fsdb_topo_update_set_status(&echo, rs->answer_status);
    // altered_echoes is a countdown: set to 2, it makes the next two answers that carry a card
    // state disagree with the request, and later ones echo faithfully again. Updates without a
    // card state do not use it up.
    if (rs->altered_echoes > 0 && u.has_card_state) {
        rs->altered_echoes--;
        // Flips the lowest bit, so 0 becomes 1 and 1 becomes 0; the echoed value differs from the
        // request whatever it was.
        echo.card_state.admin_state ^= 1;
    }
    fsdbagg_topo_update_response(h, &echo, 1, 0, request_id);
}

void on_fabids(fsdbagg_handle *h, gensc_fsdb_valid_fabid *msg, uint32_t request_id) {
    RackServer *rs = of(h);
    uint32_t *ids = nullptr;
    const uint32_t n = msg != nullptr ? gensc_fsdb_valid_fabid_get_fabid(msg, &ids) : 0;
    // With a null ids pointer both ends of the range are null, giving an empty list. An entry is
    // still added, so the number of lists equals the number of requests received.
    rs->fabid_lists.emplace_back(ids, ids + (ids != nullptr ? n : 0));
    say(rs, "FABIDS " + std::to_string(rs->fabid_lists.back().size()));
    // Clearing answer_fabids lets a test leave the request unanswered; the list has been recorded
    // by then either way.
    if (rs->answer_fabids && msg != nullptr) fsdbagg_valid_fabid_response(h, msg, 1, 0, request_id);
}

void on_clear(fsdbagg_handle *h, gensc_fsdb_plane_stats_clr_req *msg, uint32_t request_id) {
    RackServer *rs = of(h);
    gensc_fsdb_plane_info *info = nullptr;
    const uint32_t n = msg != nullptr ? gensc_fsdb_plane_stats_clr_req_get_plane_info(msg, &info) : 0;
    std::vector<uint32_t> planes;
    // Kept at function scope because the response is given a pointer into it, and it has to
    // outlive the send at the end.
    std::vector<gensc_fsdb_plane_info> answer(n);
    for (uint32_t i = 0; info != nullptr && i < n; i++) {
        planes.push_back(info[i].plane_id);
        gensc_fsdb_plane_info_init(&answer[i]);
        gensc_fsdb_plane_info_set_plane_id(&answer[i], info[i].plane_id);
        // The same clear_status goes into each plane entry and into the response as a whole, so a
        // test cannot make one plane fail while others succeed.
        gensc_fsdb_plane_info_set_status(&answer[i], rs->clear_status);
    }
    rs->clear_requests.push_back(planes);
    say(rs, "CLEAR " + std::to_string(planes.size()));
    gensc_fsdb_plane_stats_clr_rsp rsp;
    gensc_fsdb_plane_stats_clr_rsp_init(&rsp);
    if (n > 0) gensc_fsdb_plane_stats_clr_rsp_set_plane_info(&rsp, answer.data(), n);
    gensc_fsdb_plane_stats_clr_rsp_set_status(&rsp, rs->clear_status);
    fsdbagg_plane_stats_clr_rsp(h, &rsp, 1, 0, request_id);
}

// Answers with the plane and reach mask pairs the test placed in pla_reach, the same for any
// fabric id asked about. The requested id is recorded and returned in the response.
void on_fabid_pla(fsdbagg_handle *h, gensc_fsdb_fabid_pla_info_request *msg, uint32_t request_id) {
    RackServer *rs = of(h);
    const uint32_t fabid = msg != nullptr ? msg->fabid : UINT32_MAX;
    rs->pla_requests.push_back(fabid);
    std::vector<gensc_fsdb_plane_asic_reach_mask> reach(rs->pla_reach.size());
    for (size_t i = 0; i < reach.size(); i++) {
        gensc_fsdb_plane_asic_reach_mask_init(&reach[i]);
        gensc_fsdb_plane_asic_reach_mask_set_plane_id(&reach[i], rs->pla_reach[i].first);
        gensc_fsdb_plane_asic_reach_mask_set_reachable(&reach[i], rs->pla_reach[i].second);
    }
    gensc_fsdb_fabid_pla_info_response rsp;
    gensc_fsdb_fabid_pla_info_response_init(&rsp);
    gensc_fsdb_fabid_pla_info_response_set_fabid(&rsp, fabid);
    if (!reach.empty())
        gensc_fsdb_fabid_pla_info_response_set_plane_reach(&rsp, reach.data(), static_cast<uint32_t>(reach.size()));
    gensc_fsdb_fabid_pla_info_response_set_card_valid(&rsp, true);
    // The three times agree with each other: 1000 - 900 = 100 seconds up. Change them together.
    gensc_fsdb_fabid_pla_info_response_set_current_time(&rsp, 1000);
    gensc_fsdb_fabid_pla_info_response_set_card_update_time(&rsp, 900);
    gensc_fsdb_fabid_pla_info_response_set_card_up_secs(&rsp, 100);
    fsdbagg_fabid_pla_info_response(h, &rsp, 1, 0, request_id);
}

void on_sync_done(fsdbagg_handle *h, gensc_fsdbagg_sync_done_standby_notify *) { of(h)->sync_done++; }

void on_plane_stats_standby(fsdbagg_handle *h, gensc_fsdb_plane_stats_standby_notify *msg) {
    RackServer *rs = of(h);
    gensc_fsdb_plane_stats_standby *st = nullptr;
    const uint32_t n = msg != nullptr ? gensc_fsdb_plane_stats_standby_notify_get_plane_stats(msg, &st) : 0;
    // Keyed by plane, so a later notification overwrites the earlier count for the same plane and
    // leaves planes it does not mention as they were.
    for (uint32_t i = 0; st != nullptr && i < n; i++) rs->standby_plane_rx[st[i].plane_id] = st[i].stats.rx_data_cells;
}

void on_bport_stats_standby(fsdbagg_handle *h, gensc_fsdb_bport_stats_standby_notify *msg) {
    RackServer *rs = of(h);
    gensc_fsdb_bport_stats_standby *st = nullptr;
    const uint32_t n = msg != nullptr ? gensc_fsdb_bport_stats_standby_notify_get_bport_stats(msg, &st) : 0;
    // The key joins rack, slot and port, so equal port ids on different cards stay separate
    // entries.
    for (uint32_t i = 0; st != nullptr && i < n; i++)
        rs->standby_bport_tx[{st[i].rack_num, st[i].slot_num, st[i].bport_id}] = st[i].stats.tx_data_cells;
}

void on_ratio(fsdbagg_handle *h, gensc_fsdb_set_ucmc_ratio *msg, uint32_t request_id) {
    RackServer *rs = of(h);
    // The presence bit is tested, not the value, so a request for ratio 0 is recorded as 0 while
    // one without a ratio is recorded as UINT32_MAX.
    rs->ratios.push_back(msg != nullptr && msg->has.ucmc_ratio ? msg->ucmc_ratio : UINT32_MAX);
    gensc_fsdb_set_ucmc_ratio_response rsp;
    gensc_fsdb_set_ucmc_ratio_response_init(&rsp);
    gensc_fsdb_set_ucmc_ratio_response_set_status(&rsp, rs->ratio_status);
    // The ratio is returned only on success. With ratio_status 0 a request for 50 is answered with
    // 50; with any other status the field stays unset.
    if (rs->ratio_status == 0) gensc_fsdb_set_ucmc_ratio_response_set_ucmc_ratio(&rsp, rs->ratios.back());
    fsdbagg_ucmc_ratio_response(h, &rsp, 1, 0, request_id);
}

// Fills one direction of a link as seen from card c. send() calls it twice per link, once for
// receive and once for transmit, and the type decides how both ends are labelled.
void set_link_state(gensc_fsdb_link_state_info *m, const CardTopology &c, const TopoLink &l, uint32_t type) {
    gensc_fsdb_link_identity here, far;
    gensc_fsdb_link_identity_init(&here);
    gensc_fsdb_link_identity_init(&far);
    fsdb_link_id id = link_id(c.rack, c.slot, l.asic, l.link, type, c.card_type);
    // Must follow link_id, which sets cxp_instance to FSDB_CXP_NONE by default.
    id.cxp_instance = l.cxp;
    fsdb_nexi_set_link_id(&here, &id);
    fsdb_link_id fid;
    memset(&fid, 0, sizeof fid);
    // The far end has the opposite direction: our receive link is fed by the neighbour's transmit
    // link. An unknown far end keeps link_stage 0, which is how a reader tells that no neighbour
    // is known.
    if (l.far_known)
        fid = link_id(l.far.rack, l.far.slot, l.far.asic, l.far.link,
                      type == FSDB_LINK_TYPE_RX ? FSDB_LINK_TYPE_TX : FSDB_LINK_TYPE_RX, 0);
    else
        fid.cxp_instance = FSDB_CXP_NONE;
    fsdb_nexi_set_link_id(&far, &fid);
    gensc_fsdb_link_connectivity_info conn;
    gensc_fsdb_link_connectivity_info_init(&conn);
    gensc_fsdb_link_connectivity_info_set_this_link(&conn, &here);
    gensc_fsdb_link_connectivity_info_set_neig_link(&conn, &far);
    gensc_fsdb_link_state_info_init(m);
    gensc_fsdb_link_state_info_set_link_conn_info(m, &conn);
    gensc_fsdb_link_state_info_set_admin_state(m, l.admin);
    gensc_fsdb_link_state_info_set_oper_state(m, l.oper);
    gensc_fsdb_link_state_info_set_error_state(m, 0);
    gensc_fsdb_link_state_info_set_plane_num(m, c.plane_num);
}

}  // namespace

// Builds an identity with the fixed defaults for the fields a test does not vary. The memset comes
// first so that any field not assigned below is zero. The physical link number is taken to equal
// the logical one.
fsdb_link_id link_id(uint32_t rack, uint32_t slot, uint32_t asic, uint32_t link, uint32_t type, uint32_t card_type) {
    fsdb_link_id id;
    memset(&id, 0, sizeof id);
    id.asic_id = {fsdb_get_rack_type(card_type), rack, slot, fsdb_get_asic_type(card_type), asic};
    id.link_type = type;
    id.link_stage = 1;
    id.link_num = link;
    id.phy_link_num = link;
    id.cxp_instance = FSDB_CXP_NONE;
    id.cxp_fiber_id = 15;
    id.cdr_instance = 255;
    id.rx_cdr_lane_id = 15;
    id.tx_cdr_lane_id = 15;
    return id;
}

// Describes a simulated card as it would be reported to the aggregator. Returns false if the
// router, the location or the card type cannot be resolved, and writes *out only on success.
bool card_of_router(const char *location, CardTopology *out) {
    simrouter_t *r = nullptr;
    simrouter_card_t card;
    if (simrouter_default(&r, nullptr, 0) != SIMROUTER_OK || simrouter_card_find(r, location, &card) != SIMROUTER_OK)
        return false;
    CardTopology c;
    c.rack = card.rack;
    c.slot = card.phy_slot;
    c.pd_card_type = card.pd_card_type;
    const bool fc = card.cm_card_type == SIMROUTER_CM_CARD_FC;
    const bool fcc = card.rack >= SIMROUTER_FCC_RACK_FIRST;
    // A fabric card in a rack from SIMROUTER_FCC_RACK_FIRST up gets a fixed type here and skips
    // the HAL lookup; all other cards depend on that lookup succeeding.
    if (fc && fcc) {
        c.card_type = 5;
    } else if (fabric_hal_get_fsdb_card_dat_type(card.cm_card_type, card.pd_card_type, card.hw_major, card.hw_minor,
                                                 &c.card_type) != 0) {
        return false;
    }
    if (fc) {
        // Elsewhere the plane follows from the card's logical slot; in those higher racks it is
        // set to FSDB_MAX_PLANES instead.
        c.plane_num = fcc ? FSDB_MAX_PLANES : static_cast<uint32_t>(fabric_hal_phy_to_log_fc_slot(card.phy_slot, 0));
        c.plane_mode = 1;
    }
    c.num_asics = 0;
    for (uint32_t i = 0; i < simrouter_link_count(r); i++) {
        simrouter_link_t l;
        simrouter_link_at(r, i, &l);
        // Each link is tried from both ends, because this card may be stored as either a or b. A
        // link looping back to the same card therefore yields two entries, one per end.
        for (int side = 0; side < 2; side++) {
            const simrouter_link_end_t &here = side == 0 ? l.a : l.b, &far = side == 0 ? l.b : l.a;
            if (here.card != card.node) continue;
            simrouter_card_t fcard;
            // A link whose far card cannot be looked up is left out altogether, not listed with an
            // unknown far end.
            if (simrouter_card_get(r, far.card, &fcard) != SIMROUTER_OK) continue;
            TopoLink t;
            t.asic = here.asic;
            t.link = here.link;
            t.far = {fcard.rack, fcard.phy_slot, far.asic, far.link};
            c.links.push_back(t);
            // These are highest index plus one, not tallies: links on asics 0 and 2 give num_asics
            // 3. Likewise num_links spans link numbers across asics, so two asics using links 0 to
            // 3 each give 4, although c.links holds 8 entries.
            if (here.asic + 1 > c.num_asics) c.num_asics = here.asic + 1;
            if (here.link + 1 > c.num_links) c.num_links = here.link + 1;
        }
    }
    // A card without links still reports one asic, so send() has an operational state to carry.
    if (c.num_asics == 0) c.num_asics = 1;
    *out = c;
    return true;
}

RackServer::RackServer(loopa_t *loop) {
    if (fsdbagg_handle_create(&h_, loop, this) != 0) {
        // A null handle marks the failed creation: connect() then returns -1 and the destructor
        // has nothing to destroy.
        h_ = nullptr;
        return;
    }
    // All callbacks are installed before connect() can be called, so no event of the connection
    // arrives without its handler.
    fsdbagg_set_connect_callback(h_, on_connect);
    fsdbagg_set_disconnect_callback(h_, on_disconnect);
    fsdbagg_set_fsdb_registered_callback(h_, on_registered);
    fsdbagg_set_topo_update_request_callback(h_, on_card_update);
    fsdbagg_set_valid_fabid_request_callback(h_, on_fabids);
    fsdbagg_set_client_topo_update_response_callback(h_, on_topo_answer);
    fsdbagg_set_client_bundle_connection_update_response_callback(h_, on_bundle_answer);
    fsdbagg_set_plane_stats_clr_req_callback(h_, on_clear);
    fsdbagg_set_sync_done_standby_notify_callback(h_, on_sync_done);
    fsdbagg_set_plane_stats_standby_notify_callback(h_, on_plane_stats_standby);
    fsdbagg_set_bport_stats_standby_notify_callback(h_, on_bport_stats_standby);
    fsdbagg_set_fabid_pla_info_request_callback(h_, on_fabid_pla);
    fsdbagg_set_ucmc_ratio_request_callback(h_, on_ratio);
}

RackServer::~RackServer() {
    if (h_ != nullptr) fsdbagg_handle_destroy(h_);
}

// The return value covers only starting the attempt; the outcome arrives in on_connect, which sets
// connected.
int RackServer::connect() { return h_ != nullptr ? fsdbagg_connect(h_, nullptr) : -1; }

// The answer arrives in on_registered, which appends its status and fabric mode to registered.
int RackServer::register_rack(uint32_t rack, uint32_t rack_type) {
    gensc_fsdb_srvr_reg reg;
    gensc_fsdb_srvr_reg_init(&reg);
    gensc_fsdb_srvr_reg_set_rack_type(&reg, rack_type);
    gensc_fsdb_srvr_reg_set_rack_num(&reg, rack);
    return fsdbagg_fsdb_register(h_, &reg, rack);
}

// Sends one card's topology as a single update: link pairs, per-asic states and, if wanted, the
// card state. The answer's status is later appended to topo_answers.
int RackServer::send(const CardTopology &c) {
    std::vector<gensc_fsdb_linkpair_state_info> pairs(c.links.size());
    for (size_t i = 0; i < c.links.size(); i++) {
        // One scratch struct serves both directions. This works because set_link_state initialises
        // it afresh on each call and the pair embeds its two link states.
        gensc_fsdb_link_state_info s;
        gensc_fsdb_linkpair_state_info_init(&pairs[i]);
        set_link_state(&s, c, c.links[i], FSDB_LINK_TYPE_RX);
        gensc_fsdb_linkpair_state_info_set_rx_link_state(&pairs[i], &s);
        set_link_state(&s, c, c.links[i], FSDB_LINK_TYPE_TX);
        gensc_fsdb_linkpair_state_info_set_tx_link_state(&pairs[i], &s);
    }
    std::vector<gensc_fsdb_card_asic_oper> asics(c.num_asics);
    for (uint32_t i = 0; i < c.num_asics; i++) {
        gensc_fsdb_card_asic_oper_init(&asics[i]);
        gensc_fsdb_card_asic_oper_set_asic_num(&asics[i], i);
        gensc_fsdb_card_asic_oper_set_oper_state(&asics[i], c.asic_oper);
        // uc_plane_state gates both fields: with it at 0 neither is set, even if mc_plane_state is
        // nonzero.
        if (c.uc_plane_state != 0) {
            gensc_fsdb_card_asic_oper_set_uc_plane_state(&asics[i], c.uc_plane_state);
            gensc_fsdb_card_asic_oper_set_mc_plane_state(&asics[i], c.mc_plane_state);
        }
    }
    gensc_fsdb_card_state s;
    gensc_fsdb_card_state_init(&s);
    gensc_fsdb_card_state_set_rack_num(&s, c.rack);
    gensc_fsdb_card_state_set_slot_num(&s, c.slot);
    gensc_fsdb_card_state_set_card_type(&s, c.card_type);
    gensc_fsdb_card_state_set_admin_state(&s, c.admin_state);
    gensc_fsdb_card_state_set_plane_admin_flag(&s, c.plane_admin_flag);
    gensc_fsdb_card_state_set_asic_admin_flag(&s, 0);
    gensc_fsdb_card_state_set_cxp_admin_flag(&s, c.cxp_admin_flag);
    gensc_fsdb_card_state_set_num_asics(&s, c.num_asics);
    gensc_fsdb_card_state_set_num_links(&s, c.num_links);
    if (!asics.empty()) gensc_fsdb_card_state_set_asic_oper(&s, asics.data(), c.num_asics);
    gensc_fsdb_card_state_set_plane_num(&s, c.plane_num);
    gensc_fsdb_card_state_set_plane_mode(&s, c.plane_mode);
    gensc_fsdb_card_state_set_pd_card_type(&s, c.pd_card_type);
    gensc_fsdb_card_state_set_fabric_mode(&s, c.fabric_mode);
    gensc_fsdb_topo_update m;
    gensc_fsdb_topo_update_init(&m);
    // The card state is always built but attached only on request, so a test can send an update
    // that carries links alone.
    if (c.with_card_state) gensc_fsdb_topo_update_set_card_state(&m, &s);
    // With no links the field is left unset, which differs from sending an empty list.
    if (!pairs.empty()) gensc_fsdb_topo_update_set_linkpair_info(&m, pairs.data(), static_cast<uint32_t>(pairs.size()));
    return fsdbagg_client_topo_update_request(h_, &m, c.slot);
}

// A one-way notification: no answer callback is registered for it, so the return value is all the
// caller learns. The plane, port statistics and driver version senders below work the same way.
int RackServer::send_bport_status(const std::vector<gensc_fsdb_bport_status> &ports) {
    gensc_fsdb_bport_info_update m;
    gensc_fsdb_bport_info_update_init(&m);
    gensc_fsdb_bport_info_update_set_bport_status(&m, ports.data(), static_cast<uint32_t>(ports.size()));
    return fsdbagg_bport_info_update_notify(h_, &m);
}

// Unlike the notifications, this is a request; the status of its answer is appended to
// bundle_answers without a report line.
int RackServer::send_bundle_connections(uint32_t rack, uint32_t slot,
                                        const std::vector<gensc_fsdb_bundle_connection_info> &b) {
    gensc_fsdb_bundle_status_update_from_driver m;
    gensc_fsdb_bundle_status_update_from_driver_init(&m);
    gensc_fsdb_bundle_status_update_from_driver_set_rack_num(&m, rack);
    gensc_fsdb_bundle_status_update_from_driver_set_slot_num(&m, slot);
    // The bundle count travels twice, here and as the array length below; both come from b.size()
    // and so agree.
    gensc_fsdb_bundle_status_update_from_driver_set_num_bundles(&m, b.size());
    gensc_fsdb_bundle_status_update_from_driver_set_bundle_connection(&m, b.data(), static_cast<uint32_t>(b.size()));
    return fsdbagg_client_bundle_connection_update_request(h_, &m, slot);
}

int RackServer::send_plane_stats(uint32_t rack, const std::vector<gensc_fsdb_plane_data> &data) {
    gensc_fsdb_plane_stats_notify m;
    gensc_fsdb_plane_stats_notify_init(&m);
    gensc_fsdb_plane_stats_notify_set_rack_num(&m, rack);
    gensc_fsdb_plane_stats_notify_set_plane_data(&m, data.data(), static_cast<uint32_t>(data.size()));
    return fsdbagg_plane_stats_notify(h_, &m);
}

int RackServer::send_bport_stats(uint32_t rack, const std::vector<gensc_fsdb_bport_data> &data) {
    gensc_fsdb_bport_stats_notify m;
    gensc_fsdb_bport_stats_notify_init(&m);
    gensc_fsdb_bport_stats_notify_set_rack_num(&m, rack);
    gensc_fsdb_bport_stats_notify_set_bport_data(&m, data.data(), static_cast<uint32_t>(data.size()));
    return fsdbagg_bport_stats_notify(h_, &m);
}

int RackServer::send_driver_version(uint32_t version) {
    gensc_fsdbagg_drvr_version_update m;
    gensc_fsdbagg_drvr_version_update_init(&m);
    gensc_fsdbagg_drvr_version_update_set_drvr_version(&m, version);
    return fsdbagg_drvr_version_notify(h_, &m);
}

}  // namespace fsdbagg_test
