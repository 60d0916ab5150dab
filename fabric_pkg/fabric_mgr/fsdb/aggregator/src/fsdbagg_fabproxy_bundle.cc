// Fabric proxies' bundle requests (racks with bundles, the summary, one
// bundle, one bundle port and its counters) and the two bundle traps. Every
// request is answered; failures carry their code in rc.
#define FSDBAGG_TP_BASE 420
#include <stdio.h>
#include <string.h>

#include "fabric_vardis.h"
#include "fsdbagg_internal.h"
#include "nodeid.h"
#include "pelmar/pelmar.gensc.h"
#include "sorrin/sorrin.gensc.h"

namespace {

// Answers proxies' questions about racks with bundles, the bundle summary, single bundles and
// bundle ports, and sends the two bundle traps. A request names a port by a location text, which
// parse turns into a rack number and a physical slot for the card tables. Bundle information then
// searches from that port onward with fsdbagg_find_bundle, while port information and counters use
// exactly the named port, checked by check_bport. Failures travel in the response's rc field. The
// traps go to the clients in fsdbagg_fabproxy_db, the table that registration fills.
constexpr uint64_t kBadLocation = UINT64_MAX;
// Highest port number accepted, so 0 to 47 pass. Slots that are not of the FCC kind have a further
// limit from the hardware layer.
constexpr uint32_t kLastBport = 47;

fsdb_router_db &router() { return fsdbagg_router_info_db; }

bool cluster() { return fabric_hal_is_system_wb_cluster() != 0; }

// Bundle ports searched on a card of this type; 0 for cards without bundles.
uint32_t bports_of(uint32_t card_type) { return fsdbagg_mgbl_bport_count(card_type); }

// Both slot numbers are kept because they serve different ends: the physical one indexes the card
// tables, the logical one goes into names and node ids. After a failed parse the zeros remain, and
// the refusal trace prints slot_kind from them.
struct Location {
    uint32_t rack = 0;      // rack number (the rack's node id)
    uint32_t log_slot = 0;  // as the text gives it
    uint32_t phy_slot = 0;
    uint8_t rack_kind = 0, slot_kind = 0;
};

// Turns a location text into a Location. out is written after the last check has passed, so a
// failure leaves it as it was.
bool parse(const char *text, Location *out) {
    uint8_t index = 0, slot = 0, rack_kind = 0, slot_kind = 0;
    // Null text stands for a request without a location and fails like unreadable text; the
    // callers turn both into kBadLocation.
    if (text == nullptr || fab_mgbl_str_to_rack_slot(text, &index, &slot, &rack_kind, &slot_kind) != 0) return false;
    nodeid_t rack = 0;
    // The text gives an index within one kind of rack, whereas the tables use a single number for
    // both kinds. Kind and index together make that number.
    if (nodeid_rack_create(rack_kind == FAB_MGBL_RACK_KIND_FCC ? 1 : 0, index, &rack) != NODEID_OK) return false;
    // The mapping from logical to physical slot depends on the rack kind, hence the second
    // argument. A negative result means the slot does not exist.
    const int32_t phy = fabric_hal_log_to_phy_fc_slot(slot, rack_kind == FAB_MGBL_RACK_KIND_FCC ? 1 : 0);
    if (phy < 0) return false;
    *out = {rack, slot, static_cast<uint32_t>(phy), rack_kind, slot_kind};
    return true;
}

// Recovers the kind that parse put into the rack number: 1 for an FCC rack, 0 otherwise. It is 0
// as well if the extraction sets nothing.
uint32_t rack_type_of(uint32_t rack) {
    uint32_t kind = 0, index = 0;
    nodeid_extract_rack_fields(rack, &kind, &index);
    return kind;
}

// Inverse of the slot mapping in parse, used for ports found in the tables, where just the
// physical slot is known.
uint32_t log_fc_slot(uint32_t rack, uint32_t phy_slot) {
    return static_cast<uint32_t>(fabric_hal_phy_to_log_fc_slot(static_cast<int32_t>(phy_slot), rack_type_of(rack)));
}

// The id stays 0 if it cannot be created; callers send it without a further check.
uint32_t slot_nodeid(uint32_t kind, uint32_t log_slot) {
    nodeid_t id = 0;
    nodeid_slot_create(kind, log_slot, &id);
    return id;
}

// Initialises the struct first, since the bundle answer fills the same one twice, for the local
// and then for the far port.
void set_port(gensc_fsdbagg_bundle_port_info *p, uint32_t rack, uint32_t slot_id, uint32_t bport) {
    gensc_fsdbagg_bundle_port_info_init(p);
    gensc_fsdbagg_bundle_port_info_set_rack_nodeid(p, rack);
    gensc_fsdbagg_bundle_port_info_set_slot_nodeid(p, slot_id);
    gensc_fsdbagg_bundle_port_info_set_bport_id(p, bport);
}

// The checks bundle-port information and counters share: 0, or the rc to answer.
uint64_t check_bport(const char *text, uint32_t bport, Location *loc, fsdb_card_db **card) {
    // Parsing comes first because the port limit below depends on the slot kind it finds.
    if (!parse(text, loc)) return kBadLocation;
    // The port must be below the limit here, as it is used directly as an array index. With a
    // limit of 24, port 23 passes and 24 is answered with 1.
    if (bport > kLastBport || (loc->slot_kind != FAB_MGBL_SLOT_KIND_FCC && bport >= fabric_hal_get_max_lcc_fc_cxps()))
        return 1;
    // Fills card when the slot is valid. The callers also test card for null before they use it.
    return static_cast<uint64_t>(fsdb_is_this_slot_valid(loc->rack, loc->phy_slot, nullptr, card));
}

// Takes the response function as a parameter so that one body serves the different response types.
// A failed send is traced and not tried again.
template <class Send, class Msg>
void send_answer(const char *fn, Send send, fsdbagg_client_handle *client, Msg *rsp, uint32_t request_id) {
    if (int rc = send(client, rsp, 1, 0, request_id); rc != 0)
        FSDBAGG_TRACE(FSDBAGG_SRVR_ERR, "sD", "%s: NEXI response failed, rc: %lx\n", fn, static_cast<uint64_t>(rc));
}

// A bundle-port request that cannot be served: answered with its rc.
template <class Send, class Msg>
void refuse(const char *fn, Send send, void (*set_rc)(Msg *, uint64_t), fsdbagg_client_handle *client, Msg *rsp,
            uint32_t request_id, uint64_t rc, const Location &loc, uint32_t bport) {
    // The caller has already initialised rsp, so what it set before, such as the port number, goes
    // out with the error code.
    set_rc(rsp, rc);
    send_answer(fn, send, client, rsp, request_id);
    FSDBAGG_TRACE(FSDBAGG_SRVR_ERR, "sDdd",
                  "%s: Unable to retrive bundle info, rc: 0x%lx, slot_type: 0x%x, bport: %d\n", fn, rc, loc.slot_kind,
                  static_cast<int>(bport));
}

// The external text of a bundle for the traps: "R/S/P" of the node ids.
void trap_name(uint32_t rack_nodeid, uint32_t slot_nodeid, uint32_t bport, char *buf, size_t len) {
    // Builds on "NA" if the node id cannot be made, so port 5 is then named "NA/5".
    nodeid_t id = 0;
    char node[32] = "NA";
    if (nodeid_create(rack_nodeid, slot_nodeid, 0, &id) == NODEID_OK) nodeid_to_str_external(id, node, sizeof node);
    // The card part of "R/S/CPU0".
    if (char *cpu = strstr(node, "/CPU"); cpu != nullptr) *cpu = '\0';
    // With node "0/3/CPU0" cut to "0/3", port 5 becomes "0/3/5", or "0/3/1/5" on a cluster. The
    // text is cut to fit if it is longer than the buffer.
    snprintf(buf, len, cluster() ? "%s/1/%u" : "%s/%u", node, bport);
}

}  // namespace

extern "C" {

// On failure buf holds "NA", so a caller may print it without looking at the result; the code
// returned tells whether the name is real.
int fsdbagg_bport_to_str(uint32_t rack_type, uint32_t rack, uint32_t log_slot, uint32_t bport, char *buf,
                         uint32_t len) {
    const int rc = fab_mgbl_bport_to_str_sys(cluster(), rack_type, rack, log_slot, bport, buf, len);
    if (rc != 0) snprintf(buf, len, "NA");
    return rc;
}

// Finds the first primary port at or after the given rack, slot and port, in that order. On 1 the
// three values are replaced by the place found; on 0 they are unchanged. The start is included, so
// to move on a caller has to pass the next port.
int fsdbagg_find_bundle(uint32_t *rack, uint32_t *slot, uint32_t *bport) {
    if (rack == nullptr || slot == nullptr || bport == nullptr) return 0;
    for (uint32_t r = *rack; r <= FSDB_MAX_RACK_NUM; r++) {
        fsdb_rack_db *rk = fsdbagg_rack(r);
        // Rack numbers without a database entry are stepped over, as the numbering may have gaps.
        if (rk == nullptr) continue;
        // The starting slot counts for the first rack only; later racks are searched from slot 0.
        // The comparison with *rack stays right through the loop because the outputs are written
        // just before the return.
        for (uint32_t s = r == *rack ? *slot : 0; s < FSDB_MAX_SLOTS; s++) {
            const fsdb_card_db &c = rk->card[s];
            const uint32_t n = bports_of(c.card_type);
            if (!c.valid || n == 0) continue;
            // The starting port counts for the first slot only. Starting at slot 3 port 10 with no
            // primary port from there on, the search goes on at slot 4 port 0. The second limit
            // guards the cxp array against a larger count for the card type.
            for (uint32_t b = r == *rack && s == *slot ? *bport : 0; b < n && b < FSDB_MAX_CXP; b++) {
                // Role 1 is the primary end. Taking just that one reports a bundle once, although
                // it has a port at both ends.
                if (c.cxp[b].bport_role != 1) continue;
                *rack = r;
                *slot = s;
                *bport = b;
                return 1;
            }
        }
    }
    return 0;
}

void fsdbagg_bundle_rack_request_cb(fsdbagg_client_handle *client, gensc_fsdbagg_bundle_rack_request *msg,
                                    uint32_t request_id) {
    // Without a rack number the whole range is searched; with one, first and last are the same.
    uint32_t first = 0, last = FSDB_MAX_RACK_NUM;
    if (msg != nullptr && gensc_fsdbagg_bundle_rack_request_has_rack_num(msg)) first = last = msg->rack_num;
    // The id list is built in the buffer that the plane answers use too, so it holds until the
    // next request.
    uint32_t *ids = reinterpret_cast<uint32_t *>(fsdbagg_srvr_msg_buf);
    uint32_t count = 0;
    // The second limit matters for a number given by the client: one beyond FSDB_MAX_RACK_NUM ends
    // the loop at once and gives an empty answer.
    for (uint32_t r = first; r <= last && r <= FSDB_MAX_RACK_NUM; r++) {
        const fsdb_rack_db *rk = fsdbagg_rack(r);
        if (rk == nullptr || rk->rack_type > 1 || fsdbagg_rack_has_bundles(r) != 1) continue;
        nodeid_t id = 0;
        const bool fcc = rk->rack_type != 0;
        // FCC racks are numbered from NODEID_FCC_RACK_BASE on, but the node id wants the index
        // within the kind: rack base + 2 becomes index 2. A rack whose id cannot be made is left
        // out.
        if (nodeid_rack_create(fcc ? 1 : 0, fcc ? r - NODEID_FCC_RACK_BASE : r, &id) == NODEID_OK) ids[count++] = id;
    }
    gensc_fsdbagg_bundle_rack_response rsp;
    gensc_fsdbagg_bundle_rack_response_init(&rsp);
    // When no rack qualifies the list is not set, but the response is still sent.
    if (count > 0) gensc_fsdbagg_bundle_rack_response_set_rack_nodeid(&rsp, ids, count);
    send_answer(__func__, fsdbagg_client_bundle_rack_response, client, &rsp, request_id);
}

void fsdbagg_system_bundle_summary_request_cb(fsdbagg_client_handle *client,
                                              gensc_fsdbagg_system_bundle_summary_request *, uint32_t request_id) {
    // The two spare values are outputs of the helper that the answer does not use; its own spare
    // fields are sent as 0.
    uint32_t bundles = 0, bundles_down = 0, spare1 = 0, bports = 0, bports_down = 0, spare2 = 0;
    fsdbagg_get_bundle_summary(&bundles, &bundles_down, &spare1, &bports, &bports_down, &spare2);
    uint32_t down = 0, someup = 0;
    for (uint32_t p = 0; p < fsdbagg_num_planes(); p++) {
        // A comparison adds 1 or 0. A plane in state SU counts as someup and not as down, so the
        // states UP, DN, SU, DN give 2 down and 1 someup.
        down += router().ucast_plane_state[p] == FSDB_PLANE_STATE_DN;
        someup += router().ucast_plane_state[p] == FSDB_PLANE_STATE_SU;
    }
    gensc_fsdbagg_system_bundle_summary_response rsp;
    gensc_fsdbagg_system_bundle_summary_response_init(&rsp);
    gensc_fsdbagg_system_bundle_summary_response_set_spare1(&rsp, 0);
    gensc_fsdbagg_system_bundle_summary_response_set_num_bundles(&rsp, bundles);
    gensc_fsdbagg_system_bundle_summary_response_set_num_bundles_down(&rsp, bundles_down);
    gensc_fsdbagg_system_bundle_summary_response_set_spare4(&rsp, 0);
    gensc_fsdbagg_system_bundle_summary_response_set_num_bports(&rsp, bports);
    gensc_fsdbagg_system_bundle_summary_response_set_num_bports_all_links_down(&rsp, bports_down);
    gensc_fsdbagg_system_bundle_summary_response_set_spare7(&rsp, 0);
    gensc_fsdbagg_system_bundle_summary_response_set_num_planes_down(&rsp, down);
    gensc_fsdbagg_system_bundle_summary_response_set_num_planes_someup(&rsp, someup);
    send_answer(__func__, fsdbagg_client_system_bundle_summary_response, client, &rsp, request_id);
}

namespace {

// The bundle port a location and port number name: 0, kBadLocation or 1.
uint64_t find_bundle_port(const char *text, Location *loc, uint32_t *rack, uint32_t *slot, uint32_t *bport) {
    if (!parse(text, loc)) return kBadLocation;
    // The limit itself is let through, unlike in check_bport, because the number is a starting
    // point here and not yet an index. Starting past the last port makes the search go on with the
    // next slot.
    if (*bport > FSDB_MAX_CXP ||
        (loc->slot_kind != FAB_MGBL_SLOT_KIND_FCC && *bport > fabric_hal_get_max_lcc_fc_cxps()))
        return 1;
    *rack = loc->rack;
    *slot = loc->phy_slot;
    // On success rack, slot and bport name the bundle found, which may lie beyond the one asked
    // for, while loc keeps the place asked for.
    return fsdbagg_find_bundle(rack, slot, bport) != 1 ? 1 : 0;
}

// The far end of bundle port x in the answer, named in remote_name; the answer's rc.
uint64_t set_remote_bport(gensc_fsdbagg_bundle_info_response *rsp, const fsdb_cxp_db &x, char *remote_name, size_t size,
                          gensc_fsdbagg_bundle_port_info *port) {
    fsdb_cxp_db *far = nullptr;
    uint64_t rc = static_cast<uint64_t>(fsdbagg_get_remote_bport(&x, &far));
    // A result of 0 without a far end counts as success: the answer goes out with no remote name
    // and no remote port.
    if (rc != 0 || far == nullptr) return rc;
    const uint32_t far_log = log_fc_slot(far->rack_num, far->slot_num);
    const int name_rc =
        fsdbagg_bport_to_str(rack_type_of(far->rack_num), far->rack_num, far_log, far->bport_id, remote_name, size);
    // The name is sent only if it could be formed. The remote port is filled in either way, and
    // the naming result becomes the result for the whole far end.
    if (name_rc == 0) gensc_fsdbagg_bundle_info_response_set_remote_bport_name(rsp, remote_name);
    rc = static_cast<uint64_t>(name_rc);
    const fsdb_rack_db *frk = fsdbagg_rack(far->rack_num);
    // The slot number is checked before it indexes the card table, and the rack may be absent from
    // the database.
    const bool lcc_fc = frk != nullptr && far->slot_num < FSDB_MAX_SLOTS && frk->card[far->slot_num].card_type == 4;
    // The slot kind is 0 for such a card in a cluster; in other cases the far slot is named with
    // the FC kind.
    set_port(port, far->rack_num, slot_nodeid(cluster() && lcc_fc ? 0 : NODEID_SLOT_KIND_FC, far_log), far->bport_id);
    gensc_fsdbagg_bundle_info_response_set_remote_port(rsp, port);
    return rc;
}

}  // namespace

void fsdbagg_bundle_info_request_cb(fsdbagg_client_handle *client, gensc_fsdbagg_bundle_info_request *msg,
                                    uint32_t request_id) {
    // A missing location becomes null, which parse refuses, so the request is answered with
    // kBadLocation.
    const char *text = msg != nullptr && gensc_fsdbagg_bundle_info_request_has_location(msg) ? msg->location : nullptr;
    uint32_t bport = msg != nullptr ? msg->bport_id : 0;
    gensc_fsdbagg_bundle_info_response rsp;
    gensc_fsdbagg_bundle_info_response_init(&rsp);
    Location loc;
    uint32_t rack = 0, slot = 0;
    uint64_t rc = find_bundle_port(text, &loc, &rack, &slot, &bport);
    // Set after the search so that it carries the port found. After a failure it still holds the
    // port asked for, because the search writes its outputs only on success.
    gensc_fsdbagg_bundle_info_response_set_bport_id(&rsp, bport);
    if (rc != 0) {
        // The client gets its own location text back, or an empty one if it sent none.
        gensc_fsdbagg_bundle_info_response_set_location(&rsp, text != nullptr ? text : "");
        gensc_fsdbagg_bundle_info_response_set_rc(&rsp, rc);
        const int sent = fsdbagg_client_bundle_info_response(client, &rsp, 1, 0, request_id);
        FSDBAGG_TRACE(FSDBAGG_SRVR_ERR, "sDdd",
                      "%s: Unable to retrive bundle info, rc: 0x%lx, slot_type: 0x%x, bundle port: %d\n", __func__,
                      static_cast<uint64_t>(sent), loc.slot_kind, static_cast<int>(bport));
        return;
    }
    const uint32_t rack_type = rack_type_of(rack);
    // Worked out from the physical slot found, as the search may have left the slot named in the
    // request.
    const uint32_t log_slot = log_fc_slot(rack, slot);
    // The rack pointer needs no test: the search has just found a valid card with a primary port
    // at this place.
    const fsdb_card_db &card = fsdbagg_rack(rack)->card[slot];
    char location[64] = "NA";
    nodeid_t node = 0;
    const uint32_t kind = cluster() && rack_type == 0 ? 0 : NODEID_SLOT_KIND_FC;
    uint32_t index = 0, rkind = 0;
    // Splits the rack number again, since nodeid_create2 takes the index within the rack kind.
    nodeid_extract_rack_fields(rack, &rkind, &index);
    // If either step fails the text is set to "NA" again, because a failed conversion could have
    // left something else in the buffer.
    if (nodeid_create2(rack_type, index, kind, log_slot, 0, &node) != NODEID_OK ||
        nodeid_to_str_internal(node, location, sizeof location) != NODEID_OK)
        snprintf(location, sizeof location, "NA");
    gensc_fsdbagg_bundle_info_response_set_location(&rsp, location);
    const fsdb_cxp_db &x = card.cxp[bport];
    gensc_fsdbagg_bundle_info_response_set_plane_id(&rsp, x.plane_id);
    gensc_fsdbagg_bundle_info_response_set_oper_state(&rsp,
                                                      fsdbagg_convert_oper_state_to_snmp_oper_state(x.oper_state));
    gensc_fsdbagg_bundle_info_response_set_num_links(&rsp, x.num_links);
    gensc_fsdbagg_bundle_info_response_set_down_links(&rsp, x.down_links);
    char local_name[64], remote_name[64];
    // The result is not needed: on failure the name is "NA", and it is sent like that.
    fsdbagg_bport_to_str(rack_type, rack, log_slot, bport, local_name, sizeof local_name);
    gensc_fsdbagg_bundle_info_response_set_local_bport_name(&rsp, local_name);
    gensc_fsdbagg_bundle_port_info port;
    const uint32_t local_kind =
        cluster() ? (loc.slot_kind == FAB_MGBL_SLOT_KIND_FCC ? NODEID_SLOT_KIND_FC : 0) : NODEID_SLOT_KIND_FC;
    set_port(&port, rack, slot_nodeid(local_kind, loc.log_slot), bport);
    gensc_fsdbagg_bundle_info_response_set_local_port(&rsp, &port);
    // The far end alone decides the final rc. The local fields are filled by now, so a client may
    // get a non-zero rc together with a usable local half.
    rc = set_remote_bport(&rsp, x, remote_name, sizeof remote_name, &port);
    gensc_fsdbagg_bundle_info_response_set_rc(&rsp, rc);
    send_answer(__func__, fsdbagg_client_bundle_info_response, client, &rsp, request_id);
}

namespace {

// The bundle's name is that of its primary port: this one, or the far end
// of a secondary one; the answer's rc.
uint64_t bundle_name(const char *fn, gensc_fsdbagg_bport_info_response *rsp, const Location &loc, uint32_t bport,
                     fsdb_card_db *card, char *name, size_t size) {
    const fsdb_cxp_db &x = card->cxp[bport];
    // A primary port gives the bundle its own name, so the location from the request is enough.
    if (x.bport_role == 1)
        return static_cast<uint64_t>(fsdbagg_bport_to_str(loc.rack_kind == FAB_MGBL_RACK_KIND_FCC ? 1 : 0, loc.rack,
                                                          loc.log_slot, bport, name, size));
    // A secondary port has to ask its far end, and that must be primary. If the lookup gives none,
    // or one with another role, the result is 1 and the trace prints zeros for a missing far end.
    if (x.bport_role == 2) {
        fsdb_cxp_db *far = nullptr;
        uint64_t rc = static_cast<uint64_t>(fsdbagg_get_remote_bport(&x, &far));
        if (rc == 0 && far != nullptr && far->bport_role == 1) {
            rc = static_cast<uint64_t>(fsdbagg_bport_to_str(rack_type_of(far->rack_num), far->rack_num,
                                                            log_fc_slot(far->rack_num, far->slot_num), far->bport_id,
                                                            name, size));
        } else if (rc == 0) {
            FSDBAGG_TRACE(FSDBAGG_SRVR_ERR, "sddd", "%s: far end 0x%x/%d/%d is not primary either\n", fn,
                          far != nullptr ? static_cast<int>(far->rack_num) : 0,
                          far != nullptr ? static_cast<int>(far->slot_num) : 0,
                          far != nullptr ? static_cast<int>(far->bport_id) : 0);
            rc = 1;
        }
        return rc;
    }
    FSDBAGG_TRACE(FSDBAGG_SRVR_ERR, "sddd", "%s: role of bport 0x%x/%d/%d not known\n", fn, static_cast<int>(loc.rack),
                  static_cast<int>(loc.log_slot), static_cast<int>(bport));
    uint32_t connected = 0, all_down = 0, spare = 0;
    // With an unknown role there is no bundle to name. The number of connected ports on the card
    // is put into the answer instead, and the result is 1.
    fsdbagg_get_card_bports_summary(card, &connected, &all_down, &spare);
    gensc_fsdbagg_bport_info_response_set_num_card_bports(rsp, connected);
    return 1;
}

}  // namespace

void fsdbagg_bport_info_request_cb(fsdbagg_client_handle *client, gensc_fsdbagg_bport_info_request *msg,
                                   uint32_t request_id) {
    const char *text = msg != nullptr && gensc_fsdbagg_bport_info_request_has_location(msg) ? msg->location : nullptr;
    const uint32_t bport = msg != nullptr ? msg->bport_id : 0;
    gensc_fsdbagg_bport_info_response rsp;
    gensc_fsdbagg_bport_info_response_init(&rsp);
    // Set before the checks so that a refusal names the port it is about.
    gensc_fsdbagg_bport_info_response_set_bport_id(&rsp, bport);
    Location loc;
    fsdb_card_db *card = nullptr;
    uint64_t rc = check_bport(text, bport, &loc, &card);
    // A result of 0 without a card is turned into 1, so that a refusal does not go out looking
    // like success.
    if (rc != 0 || card == nullptr)
        return refuse(__func__, fsdbagg_client_bport_info_response, gensc_fsdbagg_bport_info_response_set_rc, client,
                      &rsp, request_id, rc != 0 ? rc : 1, loc, bport);
    // check_bport has limited the port number, which is what makes this index valid.
    const fsdb_cxp_db &x = card->cxp[bport];
    gensc_fsdbagg_bport_info_response_set_admin_state(&rsp, x.admin_state);
    gensc_fsdbagg_bport_info_response_set_oper_state(&rsp, fsdbagg_convert_oper_state_to_snmp_oper_state(x.oper_state));
    char name[64];
    rc = bundle_name(__func__, &rsp, loc, bport, card, name, sizeof name);
    // The name is left out when it could not be found. The admin and operational states are sent
    // regardless, so a non-zero rc does not make them void.
    if (rc == 0) gensc_fsdbagg_bport_info_response_set_bundle_name(&rsp, name);
    gensc_fsdbagg_bport_info_response_set_rc(&rsp, rc);
    send_answer(__func__, fsdbagg_client_bport_info_response, client, &rsp, request_id);
}

void fsdbagg_bport_stats_request_cb(fsdbagg_client_handle *client, gensc_fsdbagg_bport_stats_request *msg,
                                    uint32_t request_id) {
    const char *text = msg != nullptr && gensc_fsdbagg_bport_stats_request_has_location(msg) ? msg->location : nullptr;
    const uint32_t bport = msg != nullptr ? msg->bport_id : 0;
    gensc_fsdbagg_bport_stats_response rsp;
    gensc_fsdbagg_bport_stats_response_init(&rsp);
    Location loc;
    fsdb_card_db *card = nullptr;
    uint64_t rc = check_bport(text, bport, &loc, &card);
    // Refused on the same terms as the port information request, including the 1 for a missing
    // card.
    if (rc != 0 || card == nullptr)
        return refuse(__func__, fsdbagg_client_bport_stats_response, gensc_fsdbagg_bport_stats_response_set_rc, client,
                      &rsp, request_id, rc != 0 ? rc : 1, loc, bport);
    gensc_fsdbagg_bundle_port_info port;
    set_port(&port, loc.rack, slot_nodeid(NODEID_SLOT_KIND_FC, loc.log_slot), bport);
    gensc_fsdbagg_bport_stats_response_set_port(&rsp, &port);
    // Two records per port are added up, so 30 cells in one and 70 in the other are reported as
    // 100. The port index was limited by check_bport.
    const fsdb_bport_stats &c = card->bport_stats[bport], &v = card->bport_stats_clear[bport];
    gensc_fsdbagg_bport_stats_response_set_rx_data_cells(&rsp, c.rx_data_cells + v.rx_data_cells);
    gensc_fsdbagg_bport_stats_response_set_tx_data_cells(&rsp, c.tx_data_cells + v.tx_data_cells);
    gensc_fsdbagg_bport_stats_response_set_rx_ce_cells(&rsp, c.rx_ce_cells + v.rx_ce_cells);
    gensc_fsdbagg_bport_stats_response_set_rx_uce_cells(&rsp, c.rx_uce_cells + v.rx_uce_cells);
    // This counter has a 32-bit field in the message, so the sum is cut to its low 32 bits.
    gensc_fsdbagg_bport_stats_response_set_rx_pe_cells(&rsp, static_cast<uint32_t>(c.rx_pe_cells + v.rx_pe_cells));
    gensc_fsdbagg_bport_stats_response_set_spare7(&rsp, 0);
    gensc_fsdbagg_bport_stats_response_set_spare8(&rsp, 0);
    gensc_fsdbagg_bport_stats_response_set_spare9(&rsp, 0);
    gensc_fsdbagg_bport_stats_response_set_rc(&rsp, 0);
    send_answer(__func__, fsdbagg_client_bport_stats_response, client, &rsp, request_id);
}

// Writes the system-log record and then sends the trap to each registered proxy. A failed send is
// traced and does not stop the loop; the result is 0 regardless.
int fsdbagg_notify_bundle_state_change(uint32_t rack_nodeid, uint32_t slot_nodeid, uint32_t bport, uint32_t oper_state,
                                       uint32_t plane) {
    gensc_fsdbagg_bundle_state_notify m;
    gensc_fsdbagg_bundle_state_notify_init(&m);
    gensc_fsdbagg_bundle_state_notify_set_rack_nodeid(&m, rack_nodeid);
    gensc_fsdbagg_bundle_state_notify_set_slot_nodeid(&m, slot_nodeid);
    gensc_fsdbagg_bundle_state_notify_set_bport_id(&m, bport);
    gensc_fsdbagg_bundle_state_notify_set_plane_id(&m, plane);
    gensc_fsdbagg_bundle_state_notify_set_bundle_state(&m, fsdbagg_convert_oper_state_to_snmp_oper_state(oper_state));
    char name[32];
    trap_name(rack_nodeid, slot_nodeid, bport, name, sizeof name);
    // Logged once per change and before the loop, so the event is recorded even when no proxy is
    // registered. The arguments follow the order of the record's text: rack, plane, name, state.
    zeb_errmsg(&zeb_msg_rec_fsdb_agg_bundle_state_change, ZEB_SEV_ERR, rack_nodeid, plane, name,
               oper_state == FSDB_CXP_OPER_UP ? "UP" : "DOWN");
    for (fsdbagg_fabproxy_entry &e : fsdbagg_fabproxy_db) {
        if (!e.in_use || e.client_hdl == nullptr) continue;
        if (int rc = fsdbagg_bundle_state_change_trap_notify(e.client_hdl, &m); rc != 0)
            FSDBAGG_TRACE(
                FSDBAGG_SRVR_ERR, "sDdd",
                "%s: NEXI notification send failed, rc: %lx for bundle state trap, bundle_id : %d, state: %d\n",
                __func__, static_cast<uint64_t>(rc), static_cast<int>(bport), static_cast<int>(oper_state));
        else
            FSDBAGG_TRACE(FSDBAGG_SRVR_INFO, "sdddd",
                          "%s: trap sent, rack: 0x%X, plane: %d, bport: %d, bport state: %d\n", __func__,
                          static_cast<int>(rack_nodeid), static_cast<int>(plane), static_cast<int>(bport),
                          static_cast<int>(oper_state));
    }
    return 0;
}

// Counterpart of the state trap for a change in the number of failed links, sent in the same loop
// but without a system-log record. The bundle state goes along because a bundle may still be up
// with some links down.
int fsdbagg_notify_bundle_downed_link_change(uint32_t rack_nodeid, uint32_t slot_nodeid, uint32_t bport,
                                             uint32_t oper_state, uint32_t plane, uint32_t down_links) {
    gensc_fsdbagg_bundle_downed_link_notify m;
    gensc_fsdbagg_bundle_downed_link_notify_init(&m);
    gensc_fsdbagg_bundle_downed_link_notify_set_rack_nodeid(&m, rack_nodeid);
    gensc_fsdbagg_bundle_downed_link_notify_set_slot_nodeid(&m, slot_nodeid);
    gensc_fsdbagg_bundle_downed_link_notify_set_bport_id(&m, bport);
    gensc_fsdbagg_bundle_downed_link_notify_set_plane_id(&m, plane);
    gensc_fsdbagg_bundle_downed_link_notify_set_down_links(&m, down_links);
    gensc_fsdbagg_bundle_downed_link_notify_set_bundle_state(&m,
                                                             fsdbagg_convert_oper_state_to_snmp_oper_state(oper_state));
    for (fsdbagg_fabproxy_entry &e : fsdbagg_fabproxy_db) {
        if (!e.in_use || e.client_hdl == nullptr) continue;
        if (int rc = fsdbagg_bundle_downed_link_change_trap_notify(e.client_hdl, &m); rc != 0)
            FSDBAGG_TRACE(
                FSDBAGG_SRVR_ERR, "sDdd",
                "%s: NEXI notification send failed, rc: %lx for bport links down trap, bport: %d, down links: %d\n",
                __func__, static_cast<uint64_t>(rc), static_cast<int>(bport), static_cast<int>(down_links));
        else
            FSDBAGG_TRACE(FSDBAGG_SRVR_INFO, "sddddd",
                          "%s: trap sent, rack: 0x%X, plane: %d, bport: %d, bport state: %d, down links: %d\n",
                          __func__, static_cast<int>(rack_nodeid), static_cast<int>(plane), static_cast<int>(bport),
                          static_cast<int>(oper_state), static_cast<int>(down_links));
    }
    return 0;
}

// Called at the end of fsdbagg_fabproxy_install with the same server handle, so it need not be
// called separately. A new bundle request needs its callback added here.
void fsdbagg_fabproxy_bundle_install(fsdbagg_server_handle *h) {
    fsdbagg_server_set_client_bundle_rack_request_callback(h, fsdbagg_bundle_rack_request_cb);
    fsdbagg_server_set_client_system_bundle_summary_request_callback(h, fsdbagg_system_bundle_summary_request_cb);
    fsdbagg_server_set_client_bundle_info_request_callback(h, fsdbagg_bundle_info_request_cb);
    fsdbagg_server_set_client_bport_info_request_callback(h, fsdbagg_bport_info_request_cb);
    fsdbagg_server_set_client_bport_stats_request_callback(h, fsdbagg_bport_stats_request_cb);
}

}  // extern "C"
