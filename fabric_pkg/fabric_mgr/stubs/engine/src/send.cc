// The sender template in its three kinds: the frame (header length, header,
// payload) built in one heap buffer in at most two attempts, the pending
// entry of a request, and the hand-over to the transport.
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstring>

#include "internal.hpp"

namespace stubeng {

namespace {

struct send_args {
    uint64_t cookie;       // request
    int last;              // response: bit 0
    int status;            // response
    uint32_t request_id;   // response
    void *kept = nullptr;  // two-phase: the message its entry keeps
};

void write_be32(uint8_t *b, uint32_t v) {
    b[0] = static_cast<uint8_t>(v >> 24);
    b[1] = static_cast<uint8_t>(v >> 16);
    b[2] = static_cast<uint8_t>(v >> 8);
    b[3] = static_cast<uint8_t>(v);
}

// What every send checks first: a transport, and with it locked (lk), a
// connection; false when the send answers -1 (traced, lock released).
bool may_send(endpoint *e, uint32_t i, transport_lock &lk) {
    vexn_handle_t *t = e->transport;
    if (t == nullptr) {
        STUB_TX_TRACE(e, error, i, TS_NULL, "D", static_cast<void *>(e));
        return false;
    }
    STUB_TX_TRACE(e, info, i, TS_ENTERED, "D", static_cast<void *>(e));
    if (vexn_is_connected(t) != 1) {
        lk.unlock();
        STUB_TX_TRACE(e, error, i, TS_NOTCONN, "");
        return false;
    }
    return true;
}

// The process id for the sequence-chart trace of every frame: asked of the
// system once (and again in a forked child), not once per frame.
uint32_t own_pid() {
    static std::atomic<uint32_t> pid{0};
    static pthread_once_t once = PTHREAD_ONCE_INIT;
    pthread_once(&once, [] { pthread_atfork(nullptr, nullptr, [] { pid.store(0, std::memory_order_relaxed); }); });
    uint32_t p = pid.load(std::memory_order_relaxed);
    if (p == 0) {
        p = static_cast<uint32_t>(getpid());
        pid.store(p, std::memory_order_relaxed);
    }
    return p;
}

// The fields every frame's header carries, and the sequence-chart trace of it.
void start_header(endpoint *e, uint32_t i, const tx_message &m, uint32_t uid, gensc_nexi_header *hdr) {
    nexi_header_init(hdr);
    hdr->function_id = m.id;
    hdr->has.function_id = 1;
    hdr->unique_id = uid;
    hdr->has.unique_id = 1;
    const pairing p(e->local_address);
    open_msc(*e->sd, &e->msc, e->loop);
    STUB_TX_TRACE(e, msc, i, TS_MSC, "sdd", p.text, own_pid(), uid);
}

// The transport's answer r to a frame, traced: 0 sent, -1 refused, -3 flow control.
int send_result(endpoint *e, uint32_t i, int r) {
    if (r == 0) {
        STUB_TX_TRACE(e, info, i, TS_OK, "D", static_cast<void *>(e));
        return 0;
    }
    if (r == -2) {
        STUB_TX_TRACE(e, error, i, TS_ERR, "");
        return -1;
    }
    STUB_TX_TRACE(e, info, i, TS_FLOW, "");
    return -3;
}

int send(endpoint *e, const tx_message &m, const void *msg, const send_args &a) {
    if (e == nullptr) {
        return -1;
    }
    const side &sd = *e->sd;
    const auto i = static_cast<uint32_t>(&m - sd.tx);
    vexn_handle_t *t = e->transport;
    transport_lock lk(t);
    if (!may_send(e, i, lk)) {
        return -1;
    }
    size_t size = m.first_buffer;
    const bool request = m.k == kind::request || m.k == kind::two_phase;
    uint32_t entry_id = 0;
    if (request) {
        nexi_table_entry *entry = nexi_table_add(&e->pending);
        if (entry == nullptr) {
            lk.unlock();
            STUB_TX_TRACE(e, error, i, TS_NOENTRY, "");
            return -1;
        }
        entry->cookie = a.cookie;
        entry->function_id = m.id;
        entry->kept_message = a.kept;
        entry_id = entry->entry_id;
    }
    // Every way out after this releases the entry of a request that was not sent.
    auto drop_entry = [&] {
        if (request) {
            free(nexi_table_remove(&e->pending, entry_id));
        }
    };
    const uint32_t uid = nexi_get_unique_id_in_process();
    uint8_t *buf = nullptr;
    size_t len = 0;
    for (int attempt = 0;; attempt++) {
        auto *grown = static_cast<uint8_t *>(buf == nullptr ? frame_alloc(e, size) : mem_realloc(buf, size));
        if (grown == nullptr) {
            drop_entry();
            free(buf);
            lk.unlock();
            STUB_TX_TRACE(e, error, i, TS_OOM, "");
            return -1;
        }
        buf = grown;
        gensc_nexi_header hdr;
        start_header(e, i, m, uid, &hdr);
        if (request) {
            hdr.request_id = entry_id;
            hdr.has.request_id = 1;
        } else if (m.k == kind::response) {
            hdr.request_id = a.request_id;
            hdr.has.request_id = 1;
        }
        if (m.k == kind::response) {
            hdr.status = static_cast<uint32_t>(a.status);
            hdr.has.status = 1;
            hdr.last = (a.last & 1) != 0 ? 1 : 0;
            hdr.has.last = 1;
        }
        const long long h = nexi_header_encode(&hdr, buf + 4, size - 4);
        long long pl = -1;
        if (h >= 0) {
            write_be32(buf, static_cast<uint32_t>(h));
            const bool room = static_cast<unsigned long long>(h) < size - 4;
            const size_t left = room ? size - 4 - static_cast<size_t>(h) : 0;
            pl = msg != nullptr ? m.payload->encode(msg, room ? buf + 4 + h : nullptr, left) : -1;
        }
        if (h < 0 || pl < 0 || 4 + h + pl > INT_MAX) {
            free(buf);
            drop_entry();
            lk.unlock();
            STUB_TX_TRACE(e, error, i, TS_BADLEN, "");
            return -1;
        }
        len = static_cast<size_t>(4 + h + pl);
        if (len <= size) {
            break;
        }
        size = len;
        if (attempt == 1) {
            free(buf);
            drop_entry();
            lk.unlock();
            STUB_TX_TRACE(e, info, i, TS_2ND, "");
            return -1;
        }
    }
    const uint32_t tag = request ? entry_id : m.k == kind::response ? a.request_id : 0;
    const int r = vexn_send(t, buf, static_cast<int>(len), 0, tag);
    if (r != 0) {
        free(buf);
        drop_entry();
    }
    lk.unlock();
    return send_result(e, i, r);
}

}  // namespace

int header_only_frame(const gensc_nexi_header &hdr, size_t size, uint8_t **buf, int *len) {
    *buf = size > 4 ? static_cast<uint8_t *>(mem_alloc(size)) : nullptr;
    if (*buf == nullptr) {
        return -4;
    }
    const long long h = nexi_header_encode(&hdr, *buf + 4, size - 4);
    if (h < 0 || static_cast<unsigned long long>(h) > size - 4) {
        free(*buf);
        *buf = nullptr;
        return -1;
    }
    write_be32(*buf, static_cast<uint32_t>(h));
    *len = static_cast<int>(4 + h);
    return 0;
}

int send_request(endpoint *e, const tx_message &m, const void *msg, uint64_t cookie) {
    return send(e, m, msg, send_args{cookie, 0, 0, 0});
}

int send_response(endpoint *e, const tx_message &m, const void *msg, int last, int status, uint32_t request_id) {
    return send(e, m, msg, send_args{0, last, status, request_id});
}

int send_notify(endpoint *e, const tx_message &m, const void *msg) { return send(e, m, msg, send_args{0, 0, 0, 0}); }

int send_two_phase(endpoint *e, const tx_message &m, void *msg, uint64_t cookie) {
    // A failed send leaves no entry, so the message stays the caller's.
    return send(e, m, msg, send_args{cookie, 0, 0, 0, msg});
}

// The header alone in one fixed buffer, one attempt; the id travels as the
// request id and as the transport's tag.
int send_commit(endpoint *e, const tx_message &m, uint32_t id) {
    if (e == nullptr) {
        return -1;
    }
    const side &sd = *e->sd;
    const auto i = static_cast<uint32_t>(&m - sd.tx);
    vexn_handle_t *t = e->transport;
    transport_lock lk(t);
    if (!may_send(e, i, lk)) {
        return -1;
    }
    gensc_nexi_header hdr;
    start_header(e, i, m, nexi_get_unique_id_in_process(), &hdr);
    hdr.request_id = id;
    hdr.has.request_id = 1;
    uint8_t *buf = nullptr;
    int len = 0;
    const int made = header_only_frame(hdr, m.first_buffer, &buf, &len);
    if (made == -4) {
        lk.unlock();
        STUB_TX_TRACE(e, error, i, TS_OOM, "");
        return -1;
    }
    // A header that does not fit reads as a refused send.
    const int r = made == 0 ? vexn_send(t, buf, len, 0, id) : -2;
    if (r != 0) {
        free(buf);
    }
    lk.unlock();
    return send_result(e, i, r);
}

}  // namespace stubeng
