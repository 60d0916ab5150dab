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

// One send past its first checks, with the transport locked.
struct frame_job {
    endpoint *e;
    uint32_t i;
    const tx_message &m;
    const void *msg;
    const send_args &a;
    transport_lock &lk;
    bool request;
    uint32_t entry_id;
};

// The pending entry of a request, for its answer to find.
int add_entry(frame_job &j) {
    nexi_table_entry *entry = nexi_table_add(&j.e->pending);
    if (entry == nullptr) {
        j.lk.unlock();
        STUB_TX_TRACE(j.e, error, j.i, TS_NOENTRY, "");
        return -1;
    }
    entry->cookie = j.a.cookie;
    entry->function_id = j.m.id;
    entry->kept_message = j.a.kept;
    j.entry_id = entry->entry_id;
    return 0;
}

// Every way out after the entry is added releases the entry of a request that was not sent.
void drop_entry(const frame_job &j) {
    if (j.request) {
        free(nexi_table_remove(&j.e->pending, j.entry_id));
    }
}

void fill_header(const frame_job &j, gensc_nexi_header &hdr) {
    if (j.request) {
        hdr.request_id = j.entry_id;
        hdr.has.request_id = 1;
    } else if (j.m.k == kind::response) {
        hdr.request_id = j.a.request_id;
        hdr.has.request_id = 1;
    }
    if (j.m.k == kind::response) {
        hdr.status = static_cast<uint32_t>(j.a.status);
        hdr.has.status = 1;
        hdr.last = (j.a.last & 1) != 0 ? 1 : 0;
        hdr.has.last = 1;
    }
}

// The payload into dst (left bytes, none when dst is null): its length, also
// when it did not fit. measure_first: the payload is measured before it is
// encoded, so that one which does not fit costs a measure only, not a
// partial encode, the codec's measure and the bytes of the part that fits.
long long encode_payload(const frame_job &j, uint8_t *dst, size_t left, bool measure_first) {
    if (j.msg == nullptr) {
        return -1;
    }
    if (measure_first) {
        const long long pl = j.m.payload->encode(j.msg, nullptr, 0);
        if (pl < 0 || dst == nullptr || static_cast<unsigned long long>(pl) > left) {
            return pl;
        }
    }
    return j.m.payload->encode(j.msg, dst, left);
}

// Header and payload into buf (size bytes): the frame's length, also when it
// did not fit, or -1 when either does not encode or the frame passes INT_MAX.
long long encode_frame(const frame_job &j, const gensc_nexi_header &hdr, uint8_t *buf, size_t size,
                       bool measure_first) {
    const long long h = nexi_header_encode(&hdr, buf + 4, size - 4);
    if (h < 0) {
        return -1;
    }
    write_be32(buf, static_cast<uint32_t>(h));
    const bool room = static_cast<unsigned long long>(h) < size - 4;
    const size_t left = room ? size - 4 - static_cast<size_t>(h) : 0;
    const long long pl = encode_payload(j, room ? buf + 4 + h : nullptr, left, measure_first);
    if (pl < 0 || 4 + h + pl > INT_MAX) {
        return -1;
    }
    return 4 + h + pl;
}

// The frame in one heap buffer, the second attempt at the size the first
// found; nullptr when it cannot be built (traced, entry dropped, lock released).
// A sender whose last frame needed the second attempt measures its payload
// in the first: large records of one kind mostly stay large.
uint8_t *build_frame(const frame_job &j, size_t *len) {
    std::atomic<bool> &was_long = texts_of(*j.e->sd).tx_long[j.i];
    size_t size = j.m.first_buffer;
    const uint32_t uid = nexi_get_unique_id_in_process();
    uint8_t *buf = nullptr;
    for (int attempt = 0;; attempt++) {
        auto *grown = static_cast<uint8_t *>(buf == nullptr ? frame_alloc(j.e, size) : mem_realloc(buf, size));
        if (grown == nullptr) {
            drop_entry(j);
            free(buf);
            j.lk.unlock();
            STUB_TX_TRACE(j.e, error, j.i, TS_OOM, "");
            return nullptr;
        }
        buf = grown;
        gensc_nexi_header hdr;
        start_header(j.e, j.i, j.m, uid, &hdr);
        fill_header(j, hdr);
        const long long n = encode_frame(j, hdr, buf, size, attempt == 0 && was_long.load(std::memory_order_relaxed));
        if (n < 0) {
            free(buf);
            drop_entry(j);
            j.lk.unlock();
            STUB_TX_TRACE(j.e, error, j.i, TS_BADLEN, "");
            return nullptr;
        }
        *len = static_cast<size_t>(n);
        if (*len <= size) {
            was_long.store(attempt != 0, std::memory_order_relaxed);
            return buf;
        }
        size = *len;
        if (attempt == 1) {
            free(buf);
            drop_entry(j);
            j.lk.unlock();
            STUB_TX_TRACE(j.e, info, j.i, TS_2ND, "");
            return nullptr;
        }
    }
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
    frame_job j{e, i, m, msg, a, lk, m.k == kind::request || m.k == kind::two_phase, 0};
    if (j.request && add_entry(j) != 0) {
        return -1;
    }
    size_t len = 0;
    uint8_t *buf = build_frame(j, &len);
    if (buf == nullptr) {
        return -1;
    }
    const uint32_t tag = j.request ? j.entry_id : m.k == kind::response ? a.request_id : 0;
    const int r = vexn_send(t, buf, static_cast<int>(len), 0, tag);
    if (r != 0) {
        free(buf);
        drop_entry(j);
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
