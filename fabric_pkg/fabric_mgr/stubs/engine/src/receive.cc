// Receive path of both kinds of connection end: transport events, frame
// checks, the INIT handshake, dispatch by function id with the request,
// notify and response branches, and the server's accept handler.
//
// The transport mutex of the connection is held from the handler's entry
// and released before every application callback. A callback may destroy
// its handle: the record stays until the delayed release, and everything
// after a callback checks that the handle still has its transport before it
// touches the connection or the pending table again.
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "internal.hpp"

namespace stubeng {

namespace {

uint32_t read_be32(const uint8_t *b) {
    return static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 | static_cast<uint32_t>(b[2]) << 8 |
           static_cast<uint32_t>(b[3]);
}

const rx_message *find_rx(const side &sd, uint32_t id, uint32_t *index) {
    for (uint32_t i = 0; i < sd.rx_count; i++) {
        if (sd.rx[i].id == id) {
            *index = i;
            return &sd.rx[i];
        }
    }
    return nullptr;
}

per_client *as_conn(endpoint *e) { return static_cast<per_client *>(e); }
client *as_client(endpoint *e) { return static_cast<client *>(e); }

// Server: a per-client handle still awaiting INIT goes without a word to
// the application.
bool drop_if_awaiting(endpoint *e) {
    if (!e->sd->server || !e->awaiting_init) {
        return false;
    }
    unlink_awaiting(as_conn(e));
    conn_destroy(*e->sd, as_conn(e));
    return true;
}

// Client: connect again to the target endpoint.
void reconnect(client *c) {
    if (c->transport != nullptr && gensc_vexn_endpoint_has_any(&c->target)) {
        vexn_connect(c->transport, 0, &c->target, c);
    }
}

void silent_reconnect(client *c) {
    if (c->transport != nullptr) {
        vexn_silent_disconnect(c->transport, c);
        reconnect(c);
    }
}

// The server drops the connection; the client makes a new one.
void after_payload_failure(endpoint *e) {
    call_error(e, -8);
    if (e->sd->server) {
        if (e->transport != nullptr) {
            vexn_disconnect(e->transport, e);
        }
    } else {
        silent_reconnect(as_client(e));
    }
}

// A per-client connection that fails: dropped at once while it awaits the
// peer's INIT, else reported with code and disconnected.
void server_connection_fails(endpoint *e, int code) {
    if (drop_if_awaiting(e)) {
        return;
    }
    call_error(e, code);
    if (!e->destroyed) {
        conn_disconnect(as_conn(e));
    }
}

void after_header_failure(endpoint *e) {
    if (e->sd->server) {
        server_connection_fails(e, -7);
        return;
    }
    client *c = as_client(e);
    if (c->awaiting_init) {
        c->awaiting_init = false;
        call_connect(c, -7);
        if (c->transport != nullptr) {
            vexn_silent_disconnect(c->transport, c);
        }
    } else {
        call_error(c, -7);
        if (c->transport != nullptr) {
            vexn_disconnect(c->transport, c);
        }
    }
    reconnect(c);
}

// Takes a response's pending entry out once its last response is through.
void remove_entry(endpoint *e, uint32_t entry_id) {
    if (e->transport == nullptr) {
        return;  // destroyed meanwhile; its table was emptied then
    }
    transport_lock lk(e->transport);
    free(nexi_table_remove(&e->pending, entry_id));
}

// The record a payload is decoded into: the message, then the keep flag and
// one spare flag.
class rx_record {
public:
    explicit rx_record(size_t size, uint8_t second_flag = 0) : size_(size) {
        p_ = size + 2 <= sizeof small_ ? small_ : static_cast<unsigned char *>(mem_alloc(size + 2));
        if (p_ != nullptr) {
            memset(p_, 0, size + 2);
            p_[size + 1] = second_flag;
        }
    }
    ~rx_record() {
        if (p_ != small_) {
            free(p_);
        }
    }
    rx_record(const rx_record &) = delete;
    rx_record &operator=(const rx_record &) = delete;
    void *msg() { return p_; }
    bool kept() const { return p_[size_] != 0; }

private:
    alignas(std::max_align_t) unsigned char small_[512];
    unsigned char *p_;
    size_t size_;
};

void on_init(endpoint *e, transport_lock &lk, void *frame, gensc_nexi_header *hdr) {
    const side &sd = *e->sd;
    free(frame);
    e->peer_pid = hdr->pid;
    e->remote_address = hdr->node_address;
    replace_string(&e->peer_version, hdr->has.version ? hdr->version : nullptr);
    replace_string(&e->peer_argv0, hdr->has.argv0 ? hdr->argv0 : nullptr);
    const char *got = hdr->has.service_name ? hdr->service_name : nullptr;
    const char *want = e->service_name_option != nullptr ? e->service_name_option : sd.service;
    if (got == nullptr || strcmp(got, want) != 0) {
        STUB_TRACE(e, error, H_NAMECHK, "ss", e->service_name_option, got);
        lk.unlock();
        nexi_header_free(hdr);
        if (!sd.server) {
            client *c = as_client(e);
            c->awaiting_init = false;
            silent_reconnect(c);
        }
        return;
    }
    open_msc(sd, &e->msc, e->loop);
    STUB_TRACE(e, msc, H_INIT_SINK, "ddd", e->remote_address, static_cast<uint32_t>(e->peer_pid), hdr->unique_id);
    vexn_set_option(e->transport, VEXN_OPT_HANDSHAKE_DONE, 1);  // the peer may now send what the service needs
    if (sd.server) {
        unlink_awaiting(as_conn(e));
    }
    e->awaiting_init = false;
    lk.unlock();
    if (sd.server) {
        STUB_TRACE(e, conn, H_SRV_INIT_DONE, "DsD", static_cast<void *>(e), e->peer_argv0, e->peer_pid);
    } else {
        STUB_TRACE(e, conn, H_CLI_INIT_DONE, "DsD", static_cast<void *>(e), e->peer_argv0, e->peer_pid);
    }
    call_connect(e, 0);
    nexi_header_free(hdr);
}

// A request, notify or response past the awaiting-INIT check, mutex held.
void on_catalogue_message(endpoint *e, transport_lock &lk, uint32_t i, void *frame, const uint8_t *payload, size_t plen,
                          gensc_nexi_header *hdr) {
    const rx_message &m = e->sd->rx[i];
    rx_args args{hdr->request_id, true, status_of(hdr), 0};
    generic_fn cb = e->table[m.slot];
    uint32_t entry_id = 0;
    if (m.k == kind::response) {
        const nexi_table_entry *entry = nexi_table_lookup(&e->pending, hdr->request_id);
        if (entry == nullptr) {
            STUB_RX_TRACE(e, info, i, RS_NOENTRY, "d", hdr->request_id);
            free(frame);
            lk.unlock();
            return;
        }
        // Only the response that answers the entry's kind of request may take
        // it: an answer to a request of another kind finds no callback and
        // leaves the entry to its own answer.
        if (m.answers == no_request || entry->function_id != m.answers) {
            free(frame);
            lk.unlock();
            STUB_RX_TRACE(e, error, i, RS_NOTCFG, "");
            return;
        }
        entry_id = entry->entry_id;
        args.last = hdr->last != 0;
        args.cookie = entry->cookie;
        cb = e->table[m.slot + entry->function_id];
    }
    // The answered request's entry goes with its last response.
    const bool release_entry = m.k == kind::response && args.last;
    if (status_of(hdr) < 0) {
        free(frame);
        e->error_code = status_of(hdr);
        lk.unlock();
        if (cb != nullptr) {
            m.invoke(cb, e, nullptr, args);
        } else {
            STUB_RX_TRACE(e, error, i, RS_NOTCFG_NEG, "");
        }
        if (release_entry) {
            remove_entry(e, entry_id);
        }
        return;
    }
    rx_record rec(m.payload->size, e->sd->rx_second_flag);
    const int r = rec.msg() != nullptr ? m.payload->decode(rec.msg(), payload, plen) : -1;
    free(frame);
    if (r < 0) {
        if (release_entry) {
            free(nexi_table_remove(&e->pending, entry_id));
        }
        lk.unlock();
        e->error_code = -8;
        STUB_RX_TRACE(e, error, i, RS_INVALID, "");
        if (rec.msg() != nullptr) {
            m.payload->release(rec.msg());  // what the decoder got to before it failed
        }
        after_payload_failure(e);
        return;
    }
    lk.unlock();
    if (cb != nullptr) {
        m.invoke(cb, e, rec.msg(), args);
    } else {
        STUB_RX_TRACE(e, error, i, RS_NOTCFG, "");
    }
    if (!rec.kept()) {
        m.payload->release(rec.msg());
    }
    if (release_entry) {
        remove_entry(e, entry_id);
    }
}

// The ack a client owes a two-phase request with that id; null when the
// catalogue has none.
const tx_message *ack_of(const side &sd, uint32_t request_fid) {
    for (uint32_t k = 0; k < sd.tx_count; k++) {
        if (sd.tx[k].k == kind::ack && sd.tx[k].id == ack_function_base + request_fid) {
            return &sd.tx[k];
        }
    }
    return nullptr;
}

// Client: a two-phase request is decoded into a record of its own, kept in
// the pending table and acknowledged at once; its callback waits for the
// commit. Mutex held on entry.
void on_kept_request(client *c, transport_lock &lk, uint32_t i, void *frame, const uint8_t *payload, size_t plen,
                     const gensc_nexi_header *hdr) {
    const rx_message &m = c->sd->rx[i];
    if (status_of(hdr) < 0) {
        free(frame);
        c->error_code = status_of(hdr);
        lk.unlock();
        return;
    }
    void *rec = mem_zalloc(m.payload->size + 2);  // the record, its keep flag, a spare
    if (rec == nullptr) {
        lk.unlock();
        free(frame);
        c->error_code = -4;
        call_error(c, -4);
        return;
    }
    static_cast<uint8_t *>(rec)[m.payload->size + 1] = c->sd->rx_second_flag;
    const int r = m.payload->decode(rec, payload, plen);
    free(frame);
    if (r < 0) {
        lk.unlock();
        release_kept(m, rec);  // what the decoder got to before it failed, then the record
        c->error_code = -8;
        STUB_RX_TRACE(c, error, i, RS_INVALID, "");
        after_payload_failure(c);
        return;
    }
    nexi_table_entry *entry = nexi_table_add(&c->pending);
    if (entry == nullptr) {
        lk.unlock();
        release_kept(m, rec);
        c->error_code = -17;
        call_error(c, -17);
        return;
    }
    entry->function_id = m.id;
    entry->cookie = 0;
    entry->kept_message = rec;
    const uint32_t entry_id = entry->entry_id;
    gensc_nexi_header ack;
    nexi_header_init(&ack);
    ack.function_id = ack_function_base + m.id;
    ack.has.function_id = 1;
    ack.request_id = hdr->request_id;
    ack.has.request_id = 1;
    ack.status = entry_id;
    ack.has.status = 1;
    const tx_message *am = ack_of(*c->sd, m.id);
    uint8_t *buf = nullptr;
    int len = 0;
    const int made = header_only_frame(ack, am != nullptr ? am->first_buffer : 824, &buf, &len);
    if (made == -4) {
        free(nexi_table_remove(&c->pending, entry_id));
        release_kept(m, rec);
        lk.unlock();
        c->error_code = -4;
        call_error(c, -4);
        return;
    }
    const int sr = made == 0 ? vexn_send(c->transport, buf, len, 0, 0) : -2;
    if (sr == 0) {
        lk.unlock();
        return;
    }
    // Without its ack the active side would wait for ever and never commit:
    // drop the request and the connection, and let the managers sync again
    // on the new one.
    free(buf);
    free(nexi_table_remove(&c->pending, entry_id));
    release_kept(m, rec);
    lk.unlock();
    STUB_RX_TRACE(c, error, i, RS_ACK_REFUSED, "d", sr);
    c->error_code = -9;
    call_error(c, -9);
    silent_reconnect(c);
}

// Server: the ack of a two-phase request hands the kept message back. Only
// the ack of the entry's own kind of request may take it.
void on_ack(per_client *c, transport_lock &lk, uint32_t i, void *frame, const gensc_nexi_header *hdr) {
    const rx_message &m = c->sd->rx[i];
    const nexi_table_entry *entry = nexi_table_lookup(&c->pending, hdr->request_id);
    if (entry == nullptr) {
        lk.unlock();
        STUB_RX_TRACE(c, info, i, RS_NOENTRY, "d", hdr->request_id);
        free(frame);
        return;
    }
    if (entry->function_id != m.answers || entry->kept_message == nullptr) {
        const uint32_t fid = entry->function_id;
        lk.unlock();
        STUB_RX_TRACE(c, error, i, RS_WRONGKIND, "dd", hdr->request_id, fid);
        free(frame);
        return;
    }
    const uint32_t entry_id = entry->entry_id;
    void *kept = entry->kept_message;
    const rx_args args{hdr->request_id, true, status_of(hdr), entry->cookie};
    generic_fn cb = c->table[m.slot];
    lk.unlock();
    if (cb != nullptr) {
        m.invoke(cb, c, kept, args);
    } else {
        STUB_RX_TRACE(c, error, i, RS_NOTCFG, "");
    }
    free(frame);
    remove_entry(c, entry_id);
}

// Client: the commit delivers the kept request it names. Only a kept
// two-phase request answers to a commit.
void on_commit(client *c, transport_lock &lk, uint32_t i, void *frame, const gensc_nexi_header *hdr) {
    const side &sd = *c->sd;
    nexi_table_entry *entry = nexi_table_lookup(&c->pending, hdr->request_id);
    if (entry == nullptr) {
        lk.unlock();
        STUB_RX_TRACE(c, info, i, RS_NOENTRY, "d", hdr->request_id);
        free(frame);
        return;
    }
    const rx_message *req = entry->kept_message != nullptr ? rx_of(sd, entry->function_id, kind::two_phase) : nullptr;
    if (req == nullptr) {
        const uint32_t fid = entry->function_id;
        lk.unlock();
        STUB_RX_TRACE(c, error, i, RS_WRONGKIND, "dd", hdr->request_id, fid);
        free(frame);
        return;
    }
    void *rec = entry->kept_message;
    // Out of the table before the callback, so that nothing the callback
    // does (play_pending, a drain) delivers or releases the record again.
    free(nexi_table_remove(&c->pending, entry->entry_id));
    lk.unlock();
    const auto ri = static_cast<uint32_t>(req - sd.rx);
    if (generic_fn cb = c->table[req->slot]) {
        req->invoke(cb, c, rec, rx_args{hdr->request_id, true, 0, 0});
    } else {
        STUB_RX_TRACE(c, error, ri, RS_NOTCFG, "");
    }
    release_kept(*req, rec);
    free(frame);
}

// Event 1, mutex held.
void on_message(endpoint *e, transport_lock &lk, void *frame, int size) {
    const side &sd = *e->sd;
    const uint8_t *buf = static_cast<const uint8_t *>(frame);
    // A frame too short for the length word has no header length to read.
    const int64_t hlen = size >= 4 ? read_be32(buf) : 0;
    if (size < 4 || hlen > static_cast<int64_t>(size) - 4) {
        STUB_TRACE(e, error, H_BADLEN, "dd", static_cast<uint32_t>(hlen), size);
        free(frame);
        lk.unlock();
        return;
    }
    gensc_nexi_header hdr;
    nexi_header_init(&hdr);
    const int r = nexi_header_decode(&hdr, buf + 4, static_cast<size_t>(hlen));
    if (r < 0) {
        lk.unlock();
        STUB_TRACE(e, error, H_HDRDEC, "dd", static_cast<uint32_t>(hlen), r);
        for (int64_t k = 0; k < hlen; k++) {
            STUB_TRACE(e, error, H_HEX, "d", static_cast<uint32_t>(buf[4 + k]));
        }
        STUB_TRACE(e, error, H_NL, "");
        free(frame);
        nexi_header_free(&hdr);
        after_header_failure(e);
        return;
    }
    const uint32_t fid = hdr.function_id;
    if (fid == init_function_id) {
        on_init(e, lk, frame, &hdr);
        return;
    }
    uint32_t i = 0;
    if (find_rx(sd, fid, &i) == nullptr) {
        free(frame);
        nexi_header_free(&hdr);
        lk.unlock();
        return;
    }
    STUB_RX_TRACE(e, info, i, RS_DISPATCHED, "");
    open_msc(sd, &e->msc, e->loop);
    {
        const pairing p(e->remote_address);
        STUB_RX_TRACE(e, msc, i, RS_SINK, "sdd", p.text, static_cast<uint32_t>(e->peer_pid), hdr.unique_id);
    }
    if (e->awaiting_init) {
        lk.unlock();
        if (sd.server) {
            drop_if_awaiting(e);
        } else {
            client *c = as_client(e);
            STUB_RX_TRACE(c, error, i, RS_NEVER, "");
            call_connect(c, -18);
            c->awaiting_init = false;
            silent_reconnect(c);
        }
        free(frame);
        nexi_header_free(&hdr);
        return;
    }
    const uint8_t *payload = buf + 4 + hlen;
    const size_t plen = static_cast<size_t>(size - 4 - hlen);
    switch (sd.rx[i].k) {
    case kind::two_phase:
        on_kept_request(as_client(e), lk, i, frame, payload, plen, &hdr);
        break;
    case kind::ack:
        on_ack(as_conn(e), lk, i, frame, &hdr);
        break;
    case kind::commit:
        on_commit(as_client(e), lk, i, frame, &hdr);
        break;
    default:
        on_catalogue_message(e, lk, i, frame, payload, plen, &hdr);
        break;
    }
    nexi_header_free(&hdr);
}

// Event 6, mutex held.
void on_receive_ready(endpoint *e, vexn_handle_t *vh, transport_lock &lk, int size) {
    void *buf = size >= 0 ? mem_alloc(size > 0 ? static_cast<size_t>(size) : 1) : nullptr;
    if (buf == nullptr) {
        lk.unlock();
        if (e->sd->server) {
            server_connection_fails(e, -4);
        } else if (e->awaiting_init) {
            // The mark stays: only the server's INIT completes the handshake.
            call_connect(e, -4);
        } else {
            call_error(e, -4);
        }
        return;
    }
    lk.unlock();
    const int r = vexn_receive(vh, buf, size, 0, 0);
    if (r == -1) {
        STUB_TRACE(e, error, H_FLOW, "");
        free(buf);
    } else if (r == -2) {
        STUB_TRACE(e, error, H_RXERR, "");
        free(buf);
        if (e->sd->server && !e->destroyed) {
            conn_disconnect(as_conn(e));
        }
    }
}

// The handle a transport event is for; a buffer of an event that reaches
// no handle is released.
template <class H>
H *handle_of_event(vexn_handle_t *vh, int event, void *buf) {
    auto *h = static_cast<H *>(vexn_handle_get_user_context(vh));
    if (h == nullptr && (event == VEXN_EV_SEND_DONE || event == VEXN_EV_MESSAGE)) {
        free(buf);
    }
    return h;
}

// Events without error that both ends take alike; false for the others.
bool common_event(endpoint *e, vexn_handle_t *vh, transport_lock &lk, int event, void *buf, int size) {
    switch (event) {
    case VEXN_EV_SEND_DONE:
        frame_done(e, buf);
        return true;
    case VEXN_EV_MESSAGE:
        on_message(e, lk, buf, size);
        return true;
    case VEXN_EV_RECEIVE_READY:
        on_receive_ready(e, vh, lk, size);
        return true;
    case VEXN_EV_FLOW_RESUME:
        lk.unlock();
        call_flow_resume(e);
        return true;
    default:
        return false;
    }
}

}  // namespace

int play_pending(client *c) {
    if (c == nullptr) {
        return 0;
    }
    // Taken out under the mutex and delivered without it, so a callback may
    // use the handle like any other callback.
    std::vector<std::pair<const rx_message *, void *>> taken;
    {
        transport_lock lk(c->transport);
        nexi_table_iterator *it = nexi_table_get_iterator(&c->pending);
        while (nexi_table_iterator_has_next(it)) {
            nexi_table_iterator_next(it);
            const nexi_table_entry *cur = nexi_table_iterator_get_current(it);
            const rx_message *req = cur != nullptr && cur->kept_message != nullptr
                                        ? rx_of(*c->sd, cur->function_id, kind::two_phase)
                                        : nullptr;
            if (req != nullptr) {
                taken.emplace_back(req, cur->kept_message);
                free(nexi_table_iterator_remove_current(it));
            }
        }
        nexi_table_iterator_destroy(it);
    }
    for (const auto &[req, rec] : taken) {
        // A callback that destroyed the handle leaves the rest undelivered.
        if (!c->destroyed) {
            const auto ri = static_cast<uint32_t>(req - c->sd->rx);
            if (generic_fn cb = c->table[req->slot]) {
                req->invoke(cb, c, rec, rx_args{0, true, -2, 0});
            } else {
                STUB_RX_TRACE(c, error, ri, RS_PLAY_NOTCFG, "");
            }
        }
        release_kept(*req, rec);
    }
    return 0;
}

void unlink_awaiting(per_client *c) {
    for (per_client **p = &c->srv->awaiting; *p != nullptr; p = &(*p)->next) {
        if (*p == c) {
            *p = c->next;
            c->next = nullptr;
            return;
        }
    }
}

void send_init(endpoint *e, site src, site sending) {
    const side &sd = *e->sd;
    const uint32_t uid = nexi_get_unique_id_in_process();
    const pairing p(e->local_address);
    open_msc(sd, &e->msc, e->loop);
    STUB_TRACE(e, msc, src, "sd", p.text, uid);
    e->awaiting_init = true;
    if (sd.server) {
        per_client *c = as_conn(e);
        c->next = c->srv->awaiting;
        c->srv->awaiting = c;
        STUB_TRACE(e, conn, sending, "D", static_cast<void *>(e));
    } else {
        STUB_TRACE(e, conn, sending, "");
    }
    const char *name = e->service_name_option != nullptr ? e->service_name_option : sd.service;
    nexi_send_init_msg(e->transport, name, init_function_id, uid, e->local_address, e->version);
}

void conn_event_handler(vexn_handle_t *vh, int event, int error, void *buf, int size, int /*flags*/) {
    auto *c = handle_of_event<per_client>(vh, event, buf);
    if (c == nullptr) {
        return;
    }
    transport_lock lk(vh);
    if (error != 0) {
        switch (event) {
        case VEXN_EV_SEND_DONE:
        case VEXN_EV_MESSAGE:
            free(buf);
            lk.unlock();
            call_error(c, event == VEXN_EV_SEND_DONE ? -9 : -10);
            if (!c->destroyed) {
                conn_disconnect(c);
            }
            return;
        case VEXN_EV_CONNECTED:
            lk.unlock();
            c->error_code = vexn_get_error(vh);
            if (c->error_code == 0) {
                c->error_code = -1;
                call_connect(c, -1);
            }
            return;
        case VEXN_EV_DISCONNECTED:
            drain_pending(&c->pending);
            lk.unlock();
            if (!drop_if_awaiting(c)) {
                call_disconnect(c, -1);
            }
            return;
        default:
            return;
        }
    }
    if (common_event(c, vh, lk, event, buf, size)) {
        return;
    }
    switch (event) {
    case VEXN_EV_CONNECTED:
        STUB_TRACE(c, error, H_SRV_UNEXPECTED, "");
        return;
    case VEXN_EV_DISCONNECTED:
        drain_pending(&c->pending);
        lk.unlock();
        if (drop_if_awaiting(c)) {
            return;
        }
        call_disconnect(c, 0);
        c->app_disconnect = false;
        return;
    default:
        return;
    }
}

void client_event_handler(vexn_handle_t *vh, int event, int error, void *buf, int size, int flags) {
    auto *c = handle_of_event<client>(vh, event, buf);
    if (c == nullptr) {
        return;
    }
    transport_lock lk(vh);
    if (event == VEXN_EV_DISCONNECTED) {
        drain_pending(c);
        lk.unlock();
        if ((flags & VEXN_FLAG_SILENT) != 0) {
            return;  // the end of a disconnect the stub asked for itself
        }
        if (c->awaiting_init) {
            c->awaiting_init = false;
            call_connect(c, -1);
        } else {
            call_disconnect(c, error != 0 ? -1 : 0);
        }
        if (c->app_disconnect) {
            c->app_disconnect = false;
            return;
        }
        if (c->transport != nullptr) {
            vexn_set_connect_delay(c->transport, 1000);
            reconnect(c);
        }
        return;
    }
    if (error != 0) {
        switch (event) {
        case VEXN_EV_SEND_DONE:
        case VEXN_EV_MESSAGE:
            free(buf);
            lk.unlock();
            call_error(c, event == VEXN_EV_SEND_DONE ? -9 : -10);
            return;
        case VEXN_EV_CONNECTED: {
            lk.unlock();
            const int code = vexn_get_error(vh);
            c->error_code = code != 0 ? code : -1;
            call_connect(c, c->error_code);
            reconnect(c);
            return;
        }
        default:
            return;
        }
    }
    if (common_event(c, vh, lk, event, buf, size)) {
        return;
    }
    if (event == VEXN_EV_CONNECTED) {
        STUB_TRACE(c, conn, H_CLI_CONNECTED, "");
        c->local_address = local_address_of(vh);
        update_node_id(c->local_address);
        open_msc(*c->sd, &c->msc, c->loop);
        STUB_TRACE(c, msc, C_CONNECTED_MSC, "DD", static_cast<void *>(c), static_cast<void *>(c));
        send_init(c, C_INIT_SRC, C_SEND_INIT);
    }
}

void accept_handler(vexn_handle_t *vh, int event, int error, void * /*buf*/, int /*size*/, int /*flags*/) {
    auto *s = static_cast<server *>(vexn_handle_get_user_context(vh));
    if (s == nullptr) {
        return;
    }
    transport_lock lk(vh);
    if (event != VEXN_EV_CONNECTED) {
        return;
    }
    if (error != 0) {
        lk.unlock();
        if (generic_fn cb = s->table[slot_connect]) {
            s->sd->fixed->connect(cb, nullptr, s, -1, nullptr);
        }
        return;
    }
    const side &sd = *s->sd;
    STUB_TRACE(s, conn, A_CONNECTED, "");
    const uint32_t local = local_address_of(vh);
    update_node_id(local);
    vexn_set_option(vh, 3, 1);
    vexn_set_option(vh, 4, 4);
    auto *c = static_cast<per_client *>(mem_zalloc(sizeof(per_client) + sd.table_size * sizeof(generic_fn)));
    if (c == nullptr) {
        STUB_TRACE(s, error, A_NOMEM, "");
        lk.unlock();
        // Nobody would serve the connection; close it rather than leave it
        // announcing data to a handler that never takes it.
        vexn_handle_destroy(vh);
        return;
    }
    c->table = reinterpret_cast<generic_fn *>(c + 1);
    memcpy(c->table, s->table, sd.table_size * sizeof(generic_fn));
    c->sd = &sd;
    c->srv = s;
    c->transport = vh;
    c->loop = vexn_get_loopa(vh);
    nexi_table_init(&c->pending);
    c->version = s->version;
    c->parent = s->parent;
    c->info_parent = s->info_parent;
    c->conn_parent = s->conn_parent;
    c->local_address = local;
    vexn_handle_set_user_context(vh, c);
    open_ktrail(sd, vh, c->loop, &c->info, &c->error, &c->conn, s->info_parent, s->parent, s->conn_parent);
    loopa_attach_vexn_handle(s->loop, vh, nullptr, 0, 0, 0);
    loopa_attach_vexn_handle(s->loop, vh, conn_event_handler, 0, 0, 0);
    send_init(c, A_INIT_SRC, A_SEND_INIT);
}

}  // namespace stubeng
