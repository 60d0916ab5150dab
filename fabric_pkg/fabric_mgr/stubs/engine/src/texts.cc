// Trace texts and trace points of a side, made once from its catalogue.
//
// Trace points follow the order of the library's trace calls:
//   server: 0-1 delayed releases, 2-11 receive path, then the receive
//     branches of the catalogue (5 per request or notify, 6 per response),
//     4 accept-handler sites, 28 handle sites, then the senders;
//   client: 0 delayed release, 1-10 receive path, then the receive branches
//     (6 per request or notify, 7 per response), 32 handle sites, then the
//     senders.
// The catalogue's sender trace points must continue right after them.
// The two-phase kinds: an ack branch has 3 points on the server, a kept
// request 6 and a commit 3 on the client; a commit sender has 8; after a
// client's senders comes one point per kept request (play_pending's
// not-configured line).
#include <cstring>

#include "internal.hpp"

namespace stubeng {

namespace {

enum group : uint8_t { G_NONE, G_FREE, G_HANDLER, G_ACCEPT, G_MISC };

struct site_def {
    const char *text;
    uint8_t server_group, server_off;
    uint8_t client_group, client_off;
};

constexpr uint32_t server_handler_sites = 10;
constexpr uint32_t server_accept_sites = 4;
constexpr uint32_t server_misc_sites = 28;
constexpr uint32_t client_handler_sites = 10;
constexpr uint32_t client_misc_sites = 32;

// {S} is the service name.
const site_def site_defs[site_count] = {
    /* F_SERVER */ {"delayed_ev: freeing server handle %p for service {S}\n", G_FREE, 0, G_NONE, 0},
    /* F_CONN */ {"delayed_ev: freeing client handle %p for service {S}\n", G_FREE, 1, G_NONE, 0},
    /* F_CLIENT */ {"delayed_ev: freeing handle %p for service {S}\n", G_NONE, 0, G_FREE, 0},
    /* H_FLOW */ {"Unexpected VEXN FLOW-CONTROL while receiving\n", G_HANDLER, 0, G_HANDLER, 0},
    /* H_RXERR */ {"Unexpected VEXN ERROR while receiving\n", G_HANDLER, 1, G_HANDLER, 1},
    /* H_BADLEN */
    {"message has invalid header len (header_len = %d, msg_size=%d).\nMessage: ", G_HANDLER, 2, G_HANDLER, 2},
    /* H_HDRDEC */
    {"decode of NEXI message header failed (header_len = %d, cnt=%d).\nHeader: ", G_HANDLER, 3, G_HANDLER, 3},
    /* H_HEX */ {"%2x ", G_HANDLER, 4, G_HANDLER, 4},
    /* H_NL */ {"\n", G_HANDLER, 5, G_HANDLER, 5},
    /* H_NAMECHK */
    {"NEXI handshake failed in server-name checking (client-string, client-string-static, server-string) = "
     "(%s, {S}, %s)\n",
     G_HANDLER, 6, G_HANDLER, 6},
    /* H_INIT_SINK */
    {"@msc_event entity_id=\"$n/$p/$T\" time=\"$S\" label=\"<{S}_init>\" type=\"NEXIEvent\" @msc_sink "
     "pairing_id=\"%x/%d/%d\"\n",
     G_HANDLER, 7, G_HANDLER, 7},
    /* H_SRV_INIT_DONE */
    {"Received INIT message for incoming connection (NEXI=%p) to service {S}. NEXI connection completed. "
     "Client is %s (PID=%lu)\n",
     G_HANDLER, 8, G_NONE, 0},
    /* H_SRV_UNEXPECTED */
    {"server-side client handle for service {S} got connection: unexpected!\n", G_HANDLER, 9, G_NONE, 0},
    /* H_CLI_INIT_DONE */
    {"Received INIT message for outgoing connection (NEXI=%p) to  service {S}. NEXI connection completed. "
     "Server is %s (PID=%lu)\n",
     G_NONE, 0, G_HANDLER, 8},
    /* H_CLI_CONNECTED */ {"async transport connection to service {S} completed.\n", G_NONE, 0, G_HANDLER, 9},
    /* A_CONNECTED */ {"async transport connection to service {S} from client completed.\n", G_ACCEPT, 0, G_NONE, 0},
    /* A_NOMEM */ {"unable to allocate client handle for client connection \n", G_ACCEPT, 1, G_NONE, 0},
    /* A_INIT_SRC */
    {"@msc_event entity_id=\"$n/$p/$T\" time=\"$S\" label=\"<{S}_init>\" type=\"NEXIEvent\" @msc_source "
     "pairing_id=\"%s/$p/%d\"\n",
     G_ACCEPT, 2, G_NONE, 0},
    /* A_SEND_INIT */
    {"Sending INIT message to client (client_hdl=0x%p) for service {S}.\n", G_ACCEPT, 3, G_NONE, 0},
    /* M_ENTITY */ {"  @msc_entity id=\"$n/$p\" display_name=\"%s\" \n", G_MISC, 0, G_NONE, 0},
    /* M_SRV_DESTROY */ {"{S}_server_handle_destroy(%p) invoked\n", G_MISC, 1, G_NONE, 0},
    /* M_ENQ_FAIL */
    {"error in enqueing NEXI-free-hdl event with LOOPA, freeing hdl synchronously\n", G_MISC, 2, G_NONE, 0},
    /* M_CONN_DESTROY */ {"{S}_client_handle_destroy(%p) invoked\n", G_MISC, 3, G_NONE, 0},
    /* M_DS_CONNECT */ {"%s called, status=%d\n", G_MISC, 4, G_NONE, 0},
    /* M_PUBLISHED */ {"published service {S} with DS.\n", G_MISC, 5, G_NONE, 0},
    /* M_PUBLISH_ERR */ {"error %lx publishing service {S} with DS.\n", G_MISC, 6, G_NONE, 0},
    /* M_DS_DISC */ {"in %s \n", G_MISC, 7, G_NONE, 0},
    /* M_DS_ERR */ {"in %s \n", G_MISC, 8, G_NONE, 0},
    /* M_DS_PUB */ {"in %s \n", G_MISC, 9, G_NONE, 0},
    /* M_ACTIVATING */ {"activating service {S}\n", G_MISC, 10, G_NONE, 0},
    /* M_ACT_NULL */ {"{S}_activate(): invalid NULL argument\n", G_MISC, 11, G_NONE, 0},
    /* M_ACT_BIND */ {"{S}_activate() failed to bind \n", G_MISC, 12, G_NONE, 0},
    /* M_ACT_PI */ {"{S}_activate() failed to allocate publish_info\n", G_MISC, 13, G_NONE, 0},
    /* M_ACT_SI */ {"{S}_activate() failed to allocate service_info\n", G_MISC, 14, G_NONE, 0},
    /* M_ACT_16 */ {"unable to allocate 16 in {S}_activate()\n", G_MISC, 15, G_NONE, 0},
    /* M_ACT_BLOAT */ {"endpoint bloat in {S}_activate()\n", G_MISC, 16, G_NONE, 0},
    /* M_ACT_ATTR */ {"{S}_activate() failed to allocate attributes copy\n", G_MISC, 17, G_NONE, 0},
    /* M_ACT_ATTR_S */ {"{S}_activate() failed to duplicate attribute string value\n", G_MISC, 18, G_NONE, 0},
    /* M_ACT_ATTR_B */ {"{S}_activate() failed to duplicate attribute bytes value\n", G_MISC, 19, G_NONE, 0},
    /* M_PUBLISHING */ {"publishing service {S} with DS\n", G_MISC, 20, G_NONE, 0},
    /* M_ACT_DSCREATE */ {"{S}_activate() failed to create brisel_ds handle\n", G_MISC, 21, G_NONE, 0},
    /* M_ACT_DSCONN */ {"{S}_activate() failed to connect to brisel_ds\n", G_MISC, 22, G_NONE, 0},
    /* M_CONNECTING_DS */ {"connecting to DS for publishing service {S}\n", G_MISC, 23, G_NONE, 0},
    /* M_DEACT */ {"deactivating service  {S}\n", G_MISC, 24, G_NONE, 0},
    /* M_ENTITY_BIND */ {"  @msc_entity id=\"$n/$p\" display_name=\"%s\" \n", G_MISC, 25, G_NONE, 0},
    /* M_BIND_FAIL */ {"{S}_bind() failed in vexn_bind()\n", G_MISC, 26, G_NONE, 0},
    /* M_BOUND */ {"service {S} bound succesfully.\n", G_MISC, 27, G_NONE, 0},
    /* C_CONNECTED_MSC */
    {"@msc_event entity_id=\"$n/$p/$T\" time=\"$S\" label=\"connected to {S} (hdl=0x%p)\" type=\"Connection\" "
     "completed=\"true\" @msc_sink pairing_id=\"$n/$p/con_%p\" type=\"Lane\"\n",
     G_NONE, 0, G_MISC, 0},
    /* C_INIT_SRC */
    {"@msc_event entity_id=\"$n/$p/$T\" time=\"$S\" label=\"<{S}_init>\" type=\"NEXIEvent\" @msc_source "
     "pairing_id=\"%s/$p/%d\"\n",
     G_NONE, 0, G_MISC, 1},
    /* C_SEND_INIT */ {"Sending INIT message for to server for service {S}.\n", G_NONE, 0, G_MISC, 2},
    /* C_ENTITY */ {"  @msc_entity id=\"$n/$p\" display_name=\"%s\" \n", G_NONE, 0, G_MISC, 3},
    /* C_ENTITY_CONNECT */ {"  @msc_entity id=\"$n/$p\" display_name=\"%s\" \n", G_NONE, 0, G_MISC, 4},
    /* C_REQ_CONN */
    {"@msc_event entity_id=\"$n/$p/$T\" time=\"$S\" label=\"requesting connection to {S} (NEXI hdl=%p, VEXN hdl "
     "= %p)\" type=\"Connection\" completed=\"false\" \n",
     G_NONE, 0, G_MISC, 5},
    /* C_DS_CREATE_ERR */ {"{S}_connect() error %d while connecting to DS\n", G_NONE, 0, G_MISC, 6},
    /* C_DS_CONNECT_ERR */ {"{S}_connect() error %d while connecting to DS\n", G_NONE, 0, G_MISC, 7},
    /* C_DS_INST */ {"DS handle %p instantiated for {S} client handle\n", G_NONE, 0, G_MISC, 8},
    /* C_DSCB_OK_MSC */
    {"@msc_event entity_id=\"$n/$p/$T\" time=\"$S\" label=\"connected to DS for {S}(%p)\" type=\"Connection\" "
     "completed=\"true\" @msc_sink pairing_id=\"$n/$p/con_ds_%p\" type=\"Lane\"\n",
     G_NONE, 0, G_MISC, 9},
    /* C_DSCB_OK */
    {"ds_connect_cb() completed connection to DS for connection to service \n", G_NONE, 0, G_MISC, 10},
    /* C_DSCB_ERR_MSC */
    {"@msc_event entity_id=\"$n/$p/$T\" time=\"$S\" label=\"error %d connecting to DS for {S}(%p) (will retry)\" "
     "type=\"Error\" \n",
     G_NONE, 0, G_MISC, 11},
    /* C_DSCB_ERR */ {"ds_connect_cb(): was unable to connect to DS for service {S}\n", G_NONE, 0, G_MISC, 12},
    /* C_DS_ERROR */ {"ds_error_cb(): %d returned by DS for service {S}\n", G_NONE, 0, G_MISC, 13},
    /* C_REG_OK */ {"ds_connect_cb() completed registration with DS for service {S}\n", G_NONE, 0, G_MISC, 14},
    /* C_REG_OK_MSC */
    {"@msc_event entity_id=\"$n/$p/$T\" time=\"$S\" label=\"DS registration for connect to {S}(%p): completed\" "
     "type=\"NEXIEvent\"\n",
     G_NONE, 0, G_MISC, 15},
    /* C_REG_FAIL */ {"ds_connect_cb() registration with DS for service {S} failed\n", G_NONE, 0, G_MISC, 16},
    /* C_REG_FAIL_MSC */
    {"@msc_event entity_id=\"$n/$p/$T\" time=\"$S\" label=\"error %d registering with DS for {S}(%p)\" "
     "type=\"Error\" @msc_sink pairing_id=\"$n/$p/con_ds_%p\" type=\"Lane\"\n",
     G_NONE, 0, G_MISC, 17},
    /* C_NOTIFY_MSC */
    {"@msc_event entity_id=\"$n/$p/$T\" time=\"$S\" label=\"DS dispatched endpoint(s) (%d) for connection to "
     "{S}(%p)\" type=\"NEXIEvent\"\n",
     G_NONE, 0, G_MISC, 18},
    /* C_DELETED_MSC */
    {"@msc_event entity_id=\"$n/$p/$T\" time=\"$S\" label=\"DS notification of service deletion for connection "
     "to {S}(%p)\" type=\"NEXIEvent\"\n",
     G_NONE, 0, G_MISC, 19},
    /* C_F_NOMORE */
    {"@msc_event entity_id=\"$n/$p/$T\" time=\"$S\" label=\"default DS filter: No more endpoints for service {S} "
     "(hdl=%p) info_count=%d\" type=\"Connection\" completed=\"false\" \n",
     G_NONE, 0, G_MISC, 20},
    /* C_F_NOEP */
    {"default filter callback: {S} handle (%p) Unable to extract endpoint information\n", G_NONE, 0, G_MISC, 21},
    /* C_F_ALREADY */
    {"default filter callback: {S} handle (%p) already connected to (%x, %d)\n", G_NONE, 0, G_MISC, 22},
    /* C_F_NOEP_I */
    {"default filter callback: {S} handle (%p) Unable to extract endpoint information(%d)\n", G_NONE, 0, G_MISC, 23},
    /* C_F_EP */ {"default filter callback: {S} handle (%p)  EP %d (%x, %d)\n", G_NONE, 0, G_MISC, 24},
    /* C_F_MATCH */ {"endpoint matches, ignoring it.\n", G_NONE, 0, G_MISC, 25},
    /* C_F_CHOSEN */
    {"@msc_event entity_id=\"$n/$p/$T\" time=\"$S\" label=\"default DS filter: endpoint (0x%x,%d) for service {S} "
     "(hdl=0x%p)\" type=\"Connection\" completed=\"true\" \n",
     G_NONE, 0, G_MISC, 26},
    /* C_CWE_MSC */
    {"@msc_event entity_id=\"$n/$p/$T\" time=\"$S\" label=\"connecting to {S} with endpoint (0x%x, %d) "
     "(hdl=0x%p)\" type=\"Connection\" completed=\"false\" @msc_source pairing_id=\"$n/$p/con_%p\" "
     "type=\"Lane\"\n",
     G_NONE, 0, G_MISC, 27},
    /* C_CWE_FAIL */
    {"error in {S}_connect_with_endpoint(): vexn_connect failed with error %d\n", G_NONE, 0, G_MISC, 28},
    /* C_DESTROY */ {"{S}_handle_destroy(%p) invoked\n", G_NONE, 0, G_MISC, 29},
};

// {M} the message's name, {I} its name without the service prefix,
// {W} "client" on the server and "server" on the client.
const char *const rx_defs[rx_site_count] = {
    /* RS_DISPATCHED */ "dispatched remote invocation of function {M}\n",
    /* RS_SINK */
    "@msc_event entity_id=\"$n/$p/$T\" time=\"$S\" label=\"{M}()\" type=\"NEXIEvent\" @msc_sink "
    "pairing_id=\"%s/%d/%d\"\n",
    /* RS_NEVER */ "{S}: Received {I} message on never-completed connection\n",
    /* RS_NOENTRY */ "response dispatching failed entry for ID %d\n",
    /* RS_NOTCFG_NEG */ "NEXI configuration error for {S}: callback for {W} function {I} not configured\n",
    /* RS_INVALID */ "Invalid message payload for {I} callback.\n",
    /* RS_NOTCFG */ "NEXI configuration error for {S}: callback for {W} function {I} not configured\n",
    /* RS_ACK_REFUSED */ "{S}: acknowledgement of {I} refused by the transport (%d); connection dropped\n",
    /* RS_WRONGKIND */ "{S}: {I} names entry %d of function %d, which it does not answer; dropped\n",
    /* RS_PLAY_NOTCFG */ "NEXI configuration error for {S}: callback for {W} function {I} not configured\n",
};

const char *const tx_defs[tx_site_count] = {
    /* TS_NULL */ "NEXI (%p) ERROR:{M}(): invoked with NULL vexn handler.\n",
    /* TS_ENTERED */ "NEXI=%p entered {S}\n",
    /* TS_NOTCONN */ "NEXI ERROR:{M}(): not connected.\n",
    /* TS_NOENTRY */ "NEXI ERROR:{M}(): unable to allocate entry in table.\n",
    /* TS_OOM */ "NEXI ERROR:{M}(): out of memory.\n",
    /* TS_MSC */
    "@msc_event entity_id=\"$n/$p/$T\" time=\"$S\" label=\"{M}()\" type=\"NEXIEvent\" @msc_source "
    "pairing_id=\"%s/%d/%d\"\n",
    /* TS_BADLEN */ "NEXI ERROR:{M}(): invalid header or payload length.\n",
    /* TS_2ND */ "{M}(): 2nd attempt error while encoding.\n",
    /* TS_OK */ "NEXI=%p {M}(): vexn_send() invoked succesfully.\n",
    /* TS_ERR */ "{M}(): vexn_send() returned error.\n",
    /* TS_FLOW */ "{M}(): vexn_send() returned flow control.\n",
};

std::string expand(const char *tmpl, const side &sd, const char *name, const char *iface) {
    std::string out;
    for (const char *p = tmpl; *p != '\0'; p++) {
        if (p[0] == '{' && p[1] != '\0' && p[2] == '}') {
            switch (p[1]) {
            case 'S':
                out += sd.service;
                break;
            case 'M':
                out += name;
                break;
            case 'I':
                out += iface;
                break;
            case 'W':
                out += sd.server ? "client" : "server";
                break;
            default:
                out.append(p, 3);
                break;
            }
            p += 2;
            continue;
        }
        out += *p;
    }
    return out;
}

bool rx_site_used(const side &sd, kind k, rx_site s) {
    // The two-phase kinds have their own lines; NOENTRY and WRONGKIND of an
    // ack or commit share a point (shared_tps).
    switch (k) {
    case kind::two_phase:
        return s == RS_DISPATCHED || s == RS_SINK || (s == RS_NEVER && !sd.server) || s == RS_INVALID ||
               s == RS_NOTCFG || s == RS_ACK_REFUSED;
    case kind::ack:
        return s == RS_DISPATCHED || s == RS_SINK || (s == RS_NEVER && !sd.server) || s == RS_NOTCFG;
    case kind::commit:
        return s == RS_DISPATCHED || s == RS_SINK || (s == RS_NEVER && !sd.server);
    default:
        break;
    }
    if (s >= RS_ACK_REFUSED) {
        return false;
    }
    if (s == RS_NEVER) {
        return !sd.server;
    }
    if (s == RS_NOENTRY) {
        return k == kind::response;
    }
    return true;
}

// A line of an ack or commit branch without a point of its own takes that
// of the branch's last line in the same buffer.
void shared_tps(const side &sd, kind k, std::array<uint32_t, rx_site_count> &tp) {
    if (k != kind::ack && k != kind::commit) {
        return;
    }
    tp[RS_NOENTRY] = tp[RS_DISPATCHED];
    tp[RS_WRONGKIND] = k == kind::ack ? tp[RS_NOTCFG] : sd.server ? tp[RS_SINK] : tp[RS_NEVER];
}

bool tx_site_used(kind k, tx_site s) {
    if (k == kind::commit) {
        return s != TS_NOENTRY && s != TS_BADLEN && s != TS_2ND;
    }
    return s != TS_NOENTRY || k == kind::request || k == kind::two_phase;
}

// The lines of every received message and their points from next on; the point after them.
uint32_t receive_points(texts *t, const side &sd, uint32_t next) {
    t->rx.resize(sd.rx_count);
    t->rx_tp.resize(sd.rx_count);
    t->rx_cache.resize(sd.rx_count);
    for (uint32_t i = 0; i < sd.rx_count; i++) {
        const rx_message &m = sd.rx[i];
        for (int s = 0; s < rx_site_count; s++) {
            t->rx[i][s] = expand(rx_defs[s], sd, m.name, m.iface);
            if (rx_site_used(sd, m.k, static_cast<rx_site>(s))) {
                t->rx_tp[i][s] = next++;
            }
        }
        shared_tps(sd, m.k, t->rx_tp[i]);
    }
    return next;
}

// The fixed sites' points, each at its offset in its side's group.
void site_points(texts *t, const side &sd, uint32_t handler_base, uint32_t accept_base, uint32_t misc_base) {
    for (int s = 0; s < site_count; s++) {
        const site_def &d = site_defs[s];
        const uint8_t g = sd.server ? d.server_group : d.client_group;
        const uint8_t off = sd.server ? d.server_off : d.client_off;
        switch (g) {
        case G_FREE:
            t->site_tp[s] = off;
            break;
        case G_HANDLER:
            t->site_tp[s] = handler_base + off;
            break;
        case G_ACCEPT:
            t->site_tp[s] = accept_base + off;
            break;
        case G_MISC:
            t->site_tp[s] = misc_base + off;
            break;
        default:
            t->site_tp[s] = 0;  // not a site of this side
            break;
        }
    }
}

// The senders' lines and points, each sender's from its base on; the point after the last.
uint32_t sender_points(texts *t, const side &sd) {
    t->tx.resize(sd.tx_count);
    t->tx_tp.resize(sd.tx_count);
    t->tx_cache.resize(sd.tx_count);
    t->tx_long = std::make_unique<std::atomic<bool>[]>(sd.tx_count);
    uint32_t expect = t->own_sites_end;
    for (uint32_t i = 0; i < sd.tx_count; i++) {
        const tx_message &m = sd.tx[i];
        if (m.k == kind::ack) {
            continue;  // sent by the receive path: no sender, no points
        }
        uint32_t tpn = m.tp;
        if (m.tp != expect && t->layout == 0) {
            t->layout = -1;
            t->layout_reason = "a sender's base trace point does not follow the sites before it";
        }
        for (int s = 0; s < tx_site_count; s++) {
            t->tx[i][s] = expand(tx_defs[s], sd, m.name, "");
            if (tx_site_used(m.k, static_cast<tx_site>(s))) {
                t->tx_tp[i][s] = tpn++;
            }
        }
        expect = tpn;
    }
    return expect;
}

texts *build(const side &sd) {
    auto *t = new texts;
    for (int s = 0; s < site_count; s++) {
        t->site_text[s] = expand(site_defs[s].text, sd, "", "");
    }
    const uint32_t handler_base = sd.server ? 2 : 1;
    t->branch_base = handler_base + (sd.server ? server_handler_sites : client_handler_sites);
    const uint32_t next = receive_points(t, sd, t->branch_base);
    const uint32_t accept_base = next;
    const uint32_t misc_base = sd.server ? accept_base + server_accept_sites : next;
    t->own_sites_end = misc_base + (sd.server ? server_misc_sites : client_misc_sites);
    site_points(t, sd, handler_base, accept_base, misc_base);
    uint32_t expect = sender_points(t, sd);
    // After the senders: play_pending's not-configured line of each two-phase request.
    for (uint32_t i = 0; i < sd.rx_count; i++) {
        if (sd.rx[i].k == kind::two_phase) {
            t->rx_tp[i][RS_PLAY_NOTCFG] = expect++;
        }
    }
    if (t->layout == 0 && expect != sd.tp_count) {
        t->layout = -1;
        t->layout_reason = "the trace-point count is not one past the last sender's last trace point";
    }
    return t;
}

}  // namespace

const texts &texts_of(const side &sd) {
    // Built once; after that one load, not call_once's thread-local set-up.
    if (const texts *t = sd.state->t.load(std::memory_order_acquire)) {
        return *t;
    }
    std::call_once(sd.state->once, [&sd] { sd.state->t.store(build(sd), std::memory_order_release); });
    return *sd.state->t.load(std::memory_order_acquire);
}

int check_layout(const side &sd, const char **reason) {
    const texts &t = texts_of(sd);
    if (reason != nullptr) {
        *reason = t.layout_reason;
    }
    return t.layout;
}

uint32_t rx_branch_tp(const side &sd, uint32_t i) { return texts_of(sd).rx_tp[i][RS_DISPATCHED]; }

}  // namespace stubeng
