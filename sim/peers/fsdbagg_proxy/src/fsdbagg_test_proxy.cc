/*
 * Sends requests to the aggregator and files what comes back in the Proxy's public lists. The
 * constructor creates the library handle with the Proxy as its user context and sets the
 * callbacks; connect() comes next, then the requests. A request method only builds and sends its
 * message, and its return value is that of the send. The answer arrives later in a callback, which
 * finds its Proxy through of() and copies what it needs out of the message.
 */
#include "fsdbagg_test_proxy.h"

namespace fsdbagg_test {

namespace {

// The context is the this pointer the constructor passed in. Proxy cannot be copied, so that
// address stays the right one for as long as the handle lives.
Proxy *of(fsdbagg_handle *h) { return static_cast<Proxy *>(fsdbagg_get_user_context(h)); }

// Building a std::string from a null pointer is undefined, so null becomes empty. An absent name
// and an empty one then look alike; where that matters a has_ flag is kept beside the text.
std::string text(const char *s) { return s != nullptr ? s : ""; }

// A failed attempt also lands here, with a status other than 0, and leaves connected false.
void on_connect(fsdbagg_handle *h, int status, void *) { of(h)->connected = status == 0; }
void on_disconnect(fsdbagg_handle *h, int, void *) {
    of(h)->connected = false;
    // Counted as well as flagged, so a drop can still be seen after a reconnect has set connected
    // again.
    of(h)->disconnects++;
}
void on_registered(fsdbagg_handle *h, gensc_fabproxy_reg_resp *m, bool, int, uint64_t) {
    // An answer without a message is not filed, so the list's size counts only real answers.
    if (m != nullptr) of(h)->registered.push_back(*m);
}
void on_planes_state(fsdbagg_handle *h, gensc_fsdbagg_planes_state_response *m, bool, int, uint64_t) {
    gensc_fsdbagg_plane_state *e = nullptr;
    const uint32_t n = m != nullptr ? gensc_fsdbagg_planes_state_response_get_plane_state(m, &e) : 0;
    // With no message or no array, e is null and the range is empty. An empty list is still filed,
    // so entry i belongs to the i-th answer; the cookie is not kept here, so order is the only way
    // to match them.
    of(h)->plane_states.emplace_back(e, e + (e != nullptr ? n : 0));
}
void on_planes_stats(fsdbagg_handle *h, gensc_fsdbagg_planes_statistics_response *m, bool, int, uint64_t) {
    gensc_fsdbagg_plane_statistics *e = nullptr;
    const uint32_t n = m != nullptr ? gensc_fsdbagg_planes_statistics_response_get_plane_statistics(m, &e) : 0;
    of(h)->plane_stats.emplace_back(e, e + (e != nullptr ? n : 0));
}
void on_change(fsdbagg_handle *h, gensc_fsdbagg_plane_state_change_response *m, bool, int status, uint64_t cookie) {
    // UINT32_MAX marks an answer that came without a message. The status passed beside the message
    // is kept apart from the one inside it, so a test can tell the two kinds of failure from each
    // other.
    of(h)->changes.push_back({m != nullptr ? m->status : UINT32_MAX, status, cookie});
}
void on_card_conn(fsdbagg_handle *h, gensc_fsdbagg_card_plane_conn_resp *m, bool, int, uint64_t cookie) {
    gensc_fsdbagg_card_plane_conn_resp r;
    // Initialised first, so an answer without a message is filed under its cookie as an empty
    // response, not with indeterminate fields.
    gensc_fsdbagg_card_plane_conn_resp_init(&r);
    if (m != nullptr) r = *m;
    of(h)->card_conns.push_back({cookie, r});
}
void on_bundle_racks(fsdbagg_handle *h, gensc_fsdbagg_bundle_rack_response *m, bool, int, uint64_t) {
    uint32_t *ids = nullptr;
    const uint32_t n = m != nullptr ? gensc_fsdbagg_bundle_rack_response_get_rack_nodeid(m, &ids) : 0;
    // As with the plane lists, an answer naming no rack files an empty list.
    of(h)->bundle_rack_lists.emplace_back(ids, ids + (ids != nullptr ? n : 0));
}
void on_summary(fsdbagg_handle *h, gensc_fsdbagg_system_bundle_summary_response *m, bool, int, uint64_t) {
    if (m != nullptr) of(h)->summaries.push_back(*m);
}
void on_bundle_info(fsdbagg_handle *h, gensc_fsdbagg_bundle_info_response *m, bool, int, uint64_t cookie) {
    if (m == nullptr) return;
    // The values must follow the order of ProxyBundleInfo's fields. Several neighbours share a
    // type, plane_id and oper_state for example, so swapping two would still compile. The names
    // become strings of their own and do not depend on the message after the callback.
    ProxyBundleInfo b{cookie,
                      m->rc,
                      text(m->location),
                      text(m->local_bport_name),
                      text(m->remote_bport_name),
                      gensc_fsdbagg_bundle_info_response_has_remote_bport_name(m),
                      gensc_fsdbagg_bundle_info_response_has_remote_port(m),
                      m->bport_id,
                      m->plane_id,
                      m->oper_state,
                      m->num_links,
                      m->down_links,
                      m->local_port,
                      m->remote_port};
    of(h)->bundle_infos.push_back(b);
}
void on_bport_info(fsdbagg_handle *h, gensc_fsdbagg_bport_info_response *m, bool, int, uint64_t cookie) {
    if (m == nullptr) return;
    // Filled by position too, in the order of ProxyBportInfo. Without a bundle name the flag is
    // false and the text empty.
    of(h)->bport_infos.push_back({cookie, m->rc, m->bport_id, m->admin_state, m->oper_state, m->num_card_bports,
                                  gensc_fsdbagg_bport_info_response_has_bundle_name(m), text(m->bundle_name)});
}
void on_bport_stats(fsdbagg_handle *h, gensc_fsdbagg_bport_stats_response *m, bool, int, uint64_t cookie) {
    if (m != nullptr) of(h)->bport_counts.push_back({cookie, *m});
}
// Traps answer no request, so there is no cookie or status to keep; arrival order is what a test
// can go by.
void on_plane_trap(fsdbagg_handle *h, gensc_fsdbagg_plane_state_notify *m) {
    if (m != nullptr) of(h)->plane_traps.push_back(*m);
}
void on_bundle_trap(fsdbagg_handle *h, gensc_fsdbagg_bundle_state_notify *m) {
    if (m != nullptr) of(h)->bundle_traps.push_back(*m);
}
void on_downed_trap(fsdbagg_handle *h, gensc_fsdbagg_bundle_downed_link_notify *m) {
    if (m != nullptr) of(h)->downed_link_traps.push_back(*m);
}
void on_rack_conn_registered(fsdbagg_handle *h, gensc_rack_conn_state_reg_resp *m, bool, int, uint64_t) {
    // Only the status is kept, with UINT32_MAX for an answer without a message. Proxy
    // registrations are filed apart from these, in registered.
    of(h)->rack_conn_registered.push_back(m != nullptr ? m->status : UINT32_MAX);
}
void on_rack_conn(fsdbagg_handle *h, gensc_fsdbagg_rack_conn_notify *m) {
    gensc_fsdbagg_rack_conn_info *e = nullptr;
    const uint32_t n = m != nullptr ? gensc_fsdbagg_rack_conn_notify_get_rack_conn_info(m, &e) : 0;
    std::vector<Proxy::RackConn> list;
    // Testing e in the condition covers a missing message and a missing array alike. The list is
    // filed even when empty, so the number of lists is the number of notifications.
    for (uint32_t i = 0; e != nullptr && i < n; i++)
        list.push_back({e[i].rack_num, e[i].conn_state, e[i].chassis_num, e[i].sender_rack_num, text(e[i].serial_num)});
    of(h)->rack_conn_lists.push_back(list);
}

}  // namespace

// When the handle cannot be made, h_ is null and no callback is set; the object still exists, and
// connect() reports the failure.
Proxy::Proxy(loopa_t *loop) {
    if (fsdbagg_handle_create(&h_, loop, this) != 0) {
        h_ = nullptr;
        return;
    }
    // All callbacks are set here, before a caller can connect, so no early answer or trap finds
    // its callback unset. A new kind of answer needs its line here as well as its function above.
    fsdbagg_set_connect_callback(h_, on_connect);
    fsdbagg_set_disconnect_callback(h_, on_disconnect);
    fsdbagg_set_fabproxy_registered_callback(h_, on_registered);
    fsdbagg_set_client_planes_state_response_callback(h_, on_planes_state);
    fsdbagg_set_client_planes_statistics_response_callback(h_, on_planes_stats);
    fsdbagg_set_client_plane_state_change_response_callback(h_, on_change);
    fsdbagg_set_client_card_plane_conn_response_callback(h_, on_card_conn);
    fsdbagg_set_client_bundle_rack_response_callback(h_, on_bundle_racks);
    fsdbagg_set_client_system_bundle_summary_response_callback(h_, on_summary);
    fsdbagg_set_client_bundle_info_response_callback(h_, on_bundle_info);
    fsdbagg_set_client_bport_info_response_callback(h_, on_bport_info);
    fsdbagg_set_client_bport_stats_response_callback(h_, on_bport_stats);
    fsdbagg_set_plane_state_change_trap_notify_callback(h_, on_plane_trap);
    fsdbagg_set_bundle_state_change_trap_notify_callback(h_, on_bundle_trap);
    fsdbagg_set_bundle_downed_link_change_trap_notify_callback(h_, on_downed_trap);
    fsdbagg_set_rack_conn_state_registered_callback(h_, on_rack_conn_registered);
    fsdbagg_set_rack_conn_notify_callback(h_, on_rack_conn);
}

Proxy::~Proxy() {
    // The handle carries this Proxy's address as its context, so it must not outlive the Proxy.
    if (h_ != nullptr) fsdbagg_handle_destroy(h_);
}

// Returns -1 when there is no handle, which a caller should check before sending requests. A
// result of 0 does not yet mean connected: that flag is set in on_connect, once the loop has run.
int Proxy::connect() { return h_ != nullptr ? fsdbagg_connect(h_, nullptr) : -1; }

int Proxy::register_proxy(std::optional<uint32_t> client_id, uint64_t cookie) {
    gensc_fabproxy_reg m;
    gensc_fabproxy_reg_init(&m);
    // The test is for presence, not for value: a client id of 0 is sent, and only std::nullopt
    // leaves the field out.
    if (client_id) gensc_fabproxy_reg_set_client_id(&m, *client_id);
    return fsdbagg_fabproxy_register(h_, &m, cookie);
}

int Proxy::planes_state(const std::vector<uint32_t> &planes, uint64_t cookie) {
    gensc_fsdbagg_planes_state_request m;
    gensc_fsdbagg_planes_state_request_init(&m);
    // An empty list leaves the field out of the request altogether, instead of sending a list of
    // length 0.
    if (!planes.empty())
        gensc_fsdbagg_planes_state_request_set_plane_id(&m, planes.data(), static_cast<uint32_t>(planes.size()));
    return fsdbagg_client_planes_state_request(h_, &m, cookie);
}

int Proxy::planes_statistics(const std::vector<uint32_t> &planes, bool cumulative, uint64_t cookie) {
    gensc_fsdbagg_planes_statistics_request m;
    gensc_fsdbagg_planes_statistics_request_init(&m);
    if (!planes.empty())
        gensc_fsdbagg_planes_statistics_request_set_plane_id(&m, planes.data(), static_cast<uint32_t>(planes.size()));
    // Set in both cases, so a false is sent as a value and not left out.
    gensc_fsdbagg_planes_statistics_request_set_cumulative(&m, cumulative);
    return fsdbagg_client_planes_statistics_request(h_, &m, cookie);
}

int Proxy::plane_state_change(std::optional<uint32_t> plane, std::optional<uint32_t> admin, uint64_t cookie) {
    gensc_fsdbagg_plane_state_change_request m;
    gensc_fsdbagg_plane_state_change_request_init(&m);
    // The two fields are independent, so a test can send a request that lacks either or both.
    // Plane 0 without an admin state, for example, carries the plane id alone.
    if (plane) gensc_fsdbagg_plane_state_change_request_set_plane_id(&m, *plane);
    if (admin) gensc_fsdbagg_plane_state_change_request_set_admin_state(&m, *admin);
    return fsdbagg_client_plane_state_change_request(h_, &m, cookie);
}

// The cookie has no default here, and on_card_conn files it with the answer, so several ASICs can
// be asked about at once and their answers told apart.
int Proxy::card_plane_conn(const gensc_fsdb_asic_identity &asic, uint64_t cookie) {
    gensc_fsdbagg_card_plane_conn_req m;
    gensc_fsdbagg_card_plane_conn_req_init(&m);
    gensc_fsdbagg_card_plane_conn_req_set_asic(&m, &asic);
    return fsdbagg_client_card_plane_conn_request(h_, &m, cookie);
}

int Proxy::bundle_racks(std::optional<uint32_t> rack, uint64_t cookie) {
    gensc_fsdbagg_bundle_rack_request m;
    gensc_fsdbagg_bundle_rack_request_init(&m);
    // Rack 0 is a value like any other and is sent; std::nullopt leaves the rack out.
    if (rack) gensc_fsdbagg_bundle_rack_request_set_rack_num(&m, *rack);
    return fsdbagg_client_bundle_rack_request(h_, &m, cookie);
}

int Proxy::bundle_summary(uint64_t cookie) {
    gensc_fsdbagg_system_bundle_summary_request m;
    // The message has no field to fill in here, but it is still initialised before it is sent.
    gensc_fsdbagg_system_bundle_summary_request_init(&m);
    return fsdbagg_client_system_bundle_summary_request(h_, &m, cookie);
}

// Location and port are both sent whatever their values. The answer is filed with this cookie, so
// give each request its own when more than one is on its way; the default is the same for each
// call.
int Proxy::bundle_info(const char *location, uint32_t bport, uint64_t cookie) {
    gensc_fsdbagg_bundle_info_request m;
    gensc_fsdbagg_bundle_info_request_init(&m);
    gensc_fsdbagg_bundle_info_request_set_location(&m, location);
    gensc_fsdbagg_bundle_info_request_set_bport_id(&m, bport);
    return fsdbagg_client_bundle_info_request(h_, &m, cookie);
}

int Proxy::bport_info(const char *location, uint32_t bport, uint64_t cookie) {
    gensc_fsdbagg_bport_info_request m;
    gensc_fsdbagg_bport_info_request_init(&m);
    gensc_fsdbagg_bport_info_request_set_location(&m, location);
    gensc_fsdbagg_bport_info_request_set_bport_id(&m, bport);
    return fsdbagg_client_bport_info_request(h_, &m, cookie);
}

int Proxy::bport_stats(const char *location, uint32_t bport, uint64_t cookie) {
    gensc_fsdbagg_bport_stats_request m;
    gensc_fsdbagg_bport_stats_request_init(&m);
    gensc_fsdbagg_bport_stats_request_set_location(&m, location);
    gensc_fsdbagg_bport_stats_request_set_bport_id(&m, bport);
    // An answer without a message adds nothing to bport_counts, so a test waiting for that list to
    // grow would not see it.
    return fsdbagg_client_bport_stats_request(h_, &m, cookie);
}

// A second registration on the same handle, apart from register_proxy(). Its answer goes to
// rack_conn_registered, and the notifications to rack_conn_lists.
int Proxy::register_rack_conn(std::optional<uint32_t> client_id, uint64_t cookie) {
    gensc_rack_conn_state_reg m;
    gensc_rack_conn_state_reg_init(&m);
    if (client_id) gensc_rack_conn_state_reg_set_client_id(&m, *client_id);
    return fsdbagg_rack_conn_state_register(h_, &m, cookie);
}

}  // namespace fsdbagg_test
