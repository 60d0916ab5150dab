/*
 * A rack fabric database server as the aggregator's tests need one: a
 * client of the "fsdbagg" service (libquessel) that finds the aggregator
 * through the directory, registers for a rack, sends the topology of the
 * cards the test describes, answers the aggregator's card updates, valid
 * fabric ids and plane-statistics clears (status 0, echoing them), and
 * keeps everything it received. Its calls and callbacks run on the loop it
 * is given; read what it kept there too.
 */
#ifndef FSDBAGG_RACK_SERVER_H
#define FSDBAGG_RACK_SERVER_H

#include <stdint.h>

#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "fsdb_db.h"
#include "fsdbagg_nexi.h"

namespace fsdbagg_test {

struct LinkEnd {
    uint32_t rack, slot, asic, link;
    bool operator==(const LinkEnd &) const = default;
};

// One link number of a card: both directions, with their far end.
struct TopoLink {
    uint32_t asic = 0, link = 0;
    bool far_known = true;
    LinkEnd far = {};
    uint32_t oper = FSDB_LINK_OPER_UP;
    uint32_t admin = FSDB_LINK_ADMIN_UP;
    uint32_t cxp = FSDB_CXP_NONE;
};

// A card state and its links, as a rack server reports them.
struct CardTopology {
    uint32_t rack = 0, slot = 0, card_type = 0, num_asics = 1, num_links = 0, pd_card_type = 0;
    uint32_t asic_oper = FSDB_ASIC_OPER_UP;           // of every ASIC
    uint32_t uc_plane_state = 0, mc_plane_state = 0;  // fabric ASICs; 0 not reported
    uint32_t fabric_mode = 3, plane_num = 0, plane_mode = 0, plane_admin_flag = 0, admin_state = 0;
    uint64_t cxp_admin_flag = 0;
    bool with_card_state = true;
    std::vector<TopoLink> links;
};

// A card update the aggregator sent (topology update request).
struct CardUpdate {
    uint64_t cookie;
    bool has_card_state;
    uint32_t rack, slot, plane_admin_flag, fabric_mode, admin_state;
    uint64_t cxp_admin_flag;
    std::vector<uint32_t> asic_oper;  // by ASIC, as the card state carried them
    struct Pair {
        LinkEnd end;     // of the receive link
        uint32_t admin;  // its admin state
        bool far_known;
        LinkEnd far;
    };
    std::vector<Pair> pairs;
};

class RackServer {
public:
    explicit RackServer(loopa_t *loop);
    ~RackServer();
    RackServer(const RackServer &) = delete;
    RackServer &operator=(const RackServer &) = delete;

    // Looks the aggregator up in the directory; connected tells when it is in.
    int connect();
    int register_rack(uint32_t rack, uint32_t rack_type = 0);
    // One card's topology (a client topology update request).
    int send(const CardTopology &card);
    int send_bport_status(const std::vector<gensc_fsdb_bport_status> &ports);
    int send_bundle_connections(uint32_t rack, uint32_t slot, const std::vector<gensc_fsdb_bundle_connection_info> &b);
    int send_plane_stats(uint32_t rack, const std::vector<gensc_fsdb_plane_data> &data);
    int send_bport_stats(uint32_t rack, const std::vector<gensc_fsdb_bport_data> &data);
    // The version of the rack's drivers.
    int send_driver_version(uint32_t version);
    fsdbagg_handle *handle() const { return h_; }

    bool connected = false;
    int disconnects = 0;
    std::vector<std::pair<uint32_t, uint32_t>> registered;  // status, fabric mode
    std::vector<uint32_t> topo_answers;                     // status of each echo
    std::vector<uint32_t> bundle_answers;                   // status of each answer
    std::vector<CardUpdate> card_updates;
    std::vector<std::vector<uint32_t>> fabid_lists;
    std::vector<std::vector<uint32_t>> clear_requests;  // planes of each plane-statistics clear
    int sync_done = 0;                                  // as a standby: sync-done notices
    // As a standby: the last statistics it was sent, received data cells by
    // plane and sent data cells by rack, slot and bundle port.
    std::map<uint32_t, uint64_t> standby_plane_rx;
    std::map<std::tuple<uint32_t, uint32_t, uint32_t>, uint64_t> standby_bport_tx;
    // Echoed status of card updates and clears (0 applied).
    uint32_t answer_status = 0;
    // As a standby: the next this many card updates are echoed with another
    // card admin state than they carried.
    int altered_echoes = 0;
    bool answer_fabids = true;
    // Fabric ids asked about for plane connectivity; each is answered with
    // these planes reachable (pairs of plane id and reachable flag).
    std::vector<uint32_t> pla_requests;
    std::vector<std::pair<uint32_t, uint32_t>> pla_reach;
    // Plane-statistics clears are answered with this status per plane.
    uint32_t clear_status = 0;
    // UC/MC ratios asked for; each is answered with the ratio and this status.
    std::vector<uint32_t> ratios;
    uint32_t ratio_status = 0;
    // Told one line of each event, when set: "CONNECTED", "DISCONNECTED",
    // "REGISTERED <status> <fabric mode>", "TOPO_ANSWER <status>",
    // "CARD_UPDATE <rack>/<slot> plane_admin 0x<flags> pairs <n>",
    // "FABIDS <n>", "CLEAR <planes>".
    std::function<void(const std::string &)> report;

private:
    fsdbagg_handle *h_ = nullptr;
};

// The topology of a card of the simulated router as its rack server
// reports it: the card's type (5 for a fabric card of a fabric-card
// chassis), its physical slot, as many ASICs and links as the wiring uses,
// every ASIC and link up, each link with the far end the wiring gives, the
// plane of a line-card chassis's fabric card (its logical slot; 13 for
// others) in single-chassis mode. False when the description has no such card.
bool card_of_router(const char *location, CardTopology *out);

// A link identity as a rack server names it (stage 1: known).
fsdb_link_id link_id(uint32_t rack, uint32_t slot, uint32_t asic, uint32_t link, uint32_t type, uint32_t card_type);

}  // namespace fsdbagg_test

#endif
