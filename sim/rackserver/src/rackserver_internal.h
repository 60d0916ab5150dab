// Inside the stand-in rack server: its drivers and what they reported, shared
// by the "fsdb" side (rackserver.cc) and the relay to the aggregator
// (rackserver_relay.cc). Everything runs on the host's event loop.
#ifndef RACKSERVER_INTERNAL_H
#define RACKSERVER_INTERNAL_H

#include <stdint.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ctlchan.h"
#include "fsdb_db.h"
#include "fsdb_nexi_server.h"
#include "ktrail.h"
#include "simrouter.h"

namespace rs {

// What a driver last reported of one link number of one ASIC.
struct LinkState {
    uint32_t rx_oper = 0, tx_oper = 0, rx_error = 0, tx_error = 0;
    bool reported = false;
};
// The counters a driver's link statistics answer gave.
struct LinkCounters {
    uint64_t rx_cells = 0, tx_cells = 0;
    uint32_t crc = 0, ce = 0;
};
// Sums of the plane notifications of one ASIC since the server started.
struct PlaneTotals {
    uint64_t rx_cells = 0, tx_cells = 0, ce = 0, uce = 0, drops1 = 0, drops2 = 0;
    uint32_t error_mask = 0, notifications = 0;
};

using AsicLink = std::pair<uint32_t, uint32_t>;
// Link masks of one reach entry: links 0-63, 64-127, 128-191.
struct ReachMask {
    uint64_t mask[3] = {};
};
// The masks of an ASIC's last reach report: its multicast mask and its unicast masks by fabric id.
struct Reach {
    ReachMask mc;
    std::map<uint32_t, ReachMask> uc;
};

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
    simrouter_card_t card = {};
    std::map<AsicLink, uint32_t> admin;  // admin states other than UP
    std::map<AsicLink, LinkState> links;
    std::map<uint32_t, uint32_t> asic_oper;
    std::map<uint32_t, uint32_t> reach_version;
    std::map<uint32_t, Reach> reach;  // by ASIC
    uint32_t link_reports = 0, reach_reports = 0, reach_answers = 0;
    std::map<uint32_t, PlaneTotals> planes;  // by ASIC
    std::map<AsicLink, LinkCounters> counters;
    uint32_t stats_answers = 0, bport_notifications = 0;
    int ratio = -1;  // the last ratio answered, -1 none
    int plane_clear_status = -1;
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

Server &server();

#define RS_TRACE(types, fmt, ...) KTRAIL_TRACE(rs::server().trace, 0, types, fmt __VA_OPT__(, ) __VA_ARGS__)

// A card's wired links, each with its far end, in the description's order (kept for the process).
struct Wire {
    uint32_t asic, link;
    simrouter_card_t far;
    uint32_t far_asic, far_link;
};
const std::vector<Wire> &wires_of(const simrouter_card_t &card);

// The card's state and link pairs as a topology update (admin states as the
// server holds them, oper states as reported when with_oper); the elements
// live in the vectors given.
void build_topology(const Driver &d, bool with_oper, gensc_fsdb_topo_update *topo,
                    std::vector<gensc_fsdb_linkpair_state_info> *pairs, std::vector<gensc_fsdb_card_asic_oper> *asics);

// One ASIC's identity as the server sends it.
void card_asic_identity(gensc_fsdb_asic_identity *a, const simrouter_card_t &card, uint32_t asic);

// The line cards of the server's rack present in the description.
std::vector<simrouter_card_t> line_cards();
// A line card's state as its own drivers would report it, which this system
// has none of: every ASIC the description wires up (the simulated line-card
// ASICs always transmit); no link pairs.
void build_line_card(const simrouter_card_t &card, gensc_fsdb_topo_update *topo,
                     std::vector<gensc_fsdb_card_asic_oper> *asics);

// The relay: started and stopped with the service; told of every change of a card.
void relay_start();
void relay_stop();
void relay_card_changed(const Driver &d);
// The slot's card goes up with the next report of its driver, changed or not.
void relay_refresh(uint32_t slot);
void relay_plane_stats(const gensc_fsdb_plane_stats_notify *msg);
void relay_print(ctlchan_out_t *out);
// What the aggregator's card updates last gave a card (its admin states, plane and modes), for the topology sent to
// its driver: a driver that registers again after its restart gets them, not the defaults.
void relay_owned_card(gensc_fsdb_card_state *cs);
// The link admin states the aggregator gave the driver's card, where the server holds none of its own.
void relay_owned_links(Driver &d);

}  // namespace rs

#endif
