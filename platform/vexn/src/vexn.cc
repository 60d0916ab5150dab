// Transport over TCP/IPv4 on the event loop.
//
// Every handle has a socket (when listening or connected) and a timerfd,
// both watched on the loop it is attached to. All socket reads, connect
// completions and accepts happen on the loop thread inside run(); sends
// from any thread write directly when nothing is queued and queue the rest
// for the loop, except that what a handler sends on its own handle is
// written in one go when it returns. Events wait in a per-handle queue (send completions,
// connect results, ends, flow resume) or come from the receive state
// (announce, message) and are handed to the handler by run() one at a time
// with the handle's lock released. A call that makes an event while no
// run() of the handle is under way arms the timerfd to fire at once (a
// "kick"), so the event goes out on a later loop turn.
//
// Locks: `lock` guards the whole record; it is taken after the user mutex
// (which the transport never takes) and before loopa's own lock (loopa never
// calls back with its lock held). Lifetime: a reference for the owner and one
// per run() and per queued release; a handle destroyed off the loop thread is
// released from a delayed item, after any callback already picked up for it.
#include "vexn.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "vexn_test.h"

namespace {

constexpr size_t kInbufSize = 64 * 1024;
// After a message of this size, up to kInbufSize, reads stop at the next
// length prefix, so that the next body of the kind goes straight into the
// caller's buffer instead of being copied there from the input buffer.
// Below it the copy costs less than the second read would.
constexpr uint32_t kLargeMessage = 32768;
// While at least this much of a body is still to come, the socket reports
// readable only once this much is there: a large body is read in a few
// large reads instead of one per segment the peer's writes deliver.
constexpr uint32_t kLowat = 1u << 20;
constexpr int kReadsPerTurn = 8;  // reads of one socket before others get their turn
constexpr uint64_t kReannounceNs = 50'000'000;
constexpr uint64_t kAcceptPauseNs = 100'000'000;
constexpr uint64_t kKickAt = 1;  // an absolute time long past: the timer fires at once
constexpr int kAcceptBatch = 16;
constexpr int kMaxBatch = 32;  // messages per sendmsg
constexpr int kBacklog = 128;

std::atomic<uint32_t> g_max_message{VEXN_MAX_MESSAGE};
std::atomic<int> g_live{0};
std::atomic<size_t> g_held{0};  // receive buffers held, for the tests of what a peer costs

enum class Sock { None, Listening, Connecting, Connected };
enum class Rx { Header, Announced, Filling };

struct Event {
    int event;
    int error;
    void *buf;
    int size;
    int flags;
};

struct OutMsg {
    void *buf;
    uint32_t len;
    uint32_t done;  // bytes of prefix and body written
    uint8_t prefix[4];
};

uint64_t now_ns() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(ts.tv_nsec);
}

void put_be32(uint8_t *p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// Copies a body out of the input buffer. The C library copies blocks of a
// few KB with the string-move instruction, which on some processors runs
// twenty times slower when the destination lies just past the source modulo
// 4 KB; the input buffer and the caller's buffer meet that way by chance, so
// those copies go in plain 64-byte moves.
void copy_body(uint8_t *dst, const uint8_t *src, size_t n) {
#if defined(__x86_64__)
    if (n >= 2048 && ((reinterpret_cast<uintptr_t>(dst) - reinterpret_cast<uintptr_t>(src)) & 4095u) < 64) {
        size_t i = 0;
        for (; i + 64 <= n; i += 64) {
            __builtin_memcpy(dst + i, src + i, 64);
            asm volatile("" ::: "memory");  // kept as moves, not turned back into a memcpy call
        }
        memcpy(dst + i, src + i, n - i);
        return;
    }
#endif
    memcpy(dst, src, n);
}

uint32_t get_be32(const uint8_t *p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

struct sockaddr_in to_sockaddr(uint32_t address, uint32_t port) {
    struct sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(address);
    sa.sin_port = htons(static_cast<uint16_t>(port));
    return sa;
}

gensc_vexn_endpoint to_endpoint(const struct sockaddr_in &sa) {
    gensc_vexn_endpoint ep;
    gensc_vexn_endpoint_init(&ep);
    gensc_vexn_endpoint_set_address(&ep, ntohl(sa.sin_addr.s_addr));
    gensc_vexn_endpoint_set_port(&ep, ntohs(sa.sin_port));
    return ep;
}

// Trace point ids of the transport's own lines.
enum : uint32_t {
    kTpListening = 1,
    kTpBindFailed,
    kTpConnected,
    kTpConnectFailed,
    kTpEnded,
    kTpBadLength,
    kTpAccepted,
    kTpAcceptFailed,
    kTpDisconnect,
    kTpNoHandshake,
};

}  // namespace

struct vexn_handle_s {
    pthread_mutex_t user_mutex;
    std::mutex lock;
    std::atomic<int> refs{1};

    loopa_t *loop = nullptr;
    loopa_vexn_cb_t cb = nullptr;
    bool attached = false;    // timer (and socket) watched on loop
    bool hook_added = false;  // destroy hook registered on loop: loop stays valid while set

    int fd = -1;
    bool fd_watched = false;
    uint16_t interest = 0;
    int tfd = -1;
    bool tfd_watched = false;
    uint64_t timer_at = 0;  // deadline the timer is armed for; 0 none

    Sock sock = Sock::None;              // set through set_sock_locked
    std::atomic<bool> connected{false};  // sock == Connected, for vexn_is_connected without the lock
    bool destroyed = false;
    bool in_dispatch = false;  // a run() is under way: it sees every new event before it ends
    pthread_t dispatcher{};    // the thread of that run()

    bool tried = false;  // a connect was attempted: later ones wait the delay
    bool want_connect = false;
    uint64_t connect_at = 0;
    uint32_t delay_ms = 1000;
    gensc_vexn_endpoint remote{};
    int error = 0;

    std::deque<Event> events;
    bool end_queued = false;   // an event 5 waits in events
    bool peer_closed = false;  // the socket ended; event 5 follows what is buffered
    int peer_err = 0;

    std::deque<OutMsg> sendq;
    size_t queued = 0;
    // The queue holds only what a handler of this handle sent and no write
    // was tried for yet: it goes out in one write when the handler returns.
    bool unflushed = false;
    size_t high = VEXN_DEFAULT_HIGH_MARK;
    size_t low = VEXN_DEFAULT_LOW_MARK;
    bool owe_resume = false;

    uint8_t *inbuf = nullptr;
    size_t in_start = 0;
    size_t in_end = 0;
    Rx rx = Rx::Header;
    uint32_t rx_len = 0;
    uint8_t *rx_buf = nullptr;
    uint32_t rx_filled = 0;
    bool announced = false;
    uint64_t reannounce_at = 0;

    bool more_to_read = false;  // the last read filled all the room it had
    bool large = false;         // the last message was mid-sized: read up to the next prefix only
    int lowat = 1;              // the socket's SO_RCVLOWAT

    uint64_t accept_resume_at = 0;
    uint64_t handshake_at = 0;  // an accepted connection not done with its handshake by then ends

    std::string name;
    std::atomic<void *> user_ctx{nullptr};  // read by every handler call: no lock for it
    uintptr_t options[VEXN_OPT_HANDSHAKE_DONE + 1] = {0, 0, 0, 1};
    ktrail_hdl_t tr_info = nullptr;
    ktrail_hdl_t tr_error = nullptr;
    ktrail_hdl_t tr_conn = nullptr;
};

namespace {

using Lock = std::unique_lock<std::mutex>;

// f() under the handle's lock; dflt for a null handle.
template <class R, class F>
R locked(vexn_handle_s *h, R dflt, F f) {
    if (h == nullptr) return dflt;
    std::lock_guard<std::mutex> lock(h->lock);
    return f();
}

template <class T>
int set_field(vexn_handle_s *h, T vexn_handle_s::*field, T value) {
    return locked(h, -1, [&] {
        h->*field = value;
        return 0;
    });
}

void sock_cb(int fd, uint16_t events, void *ctx);
void timer_cb(int fd, uint16_t events, void *ctx);
void loop_gone(loopa_t *loop, void *arg);

vexn_handle_s *new_handle() {
    vexn_handle_s *h = new (std::nothrow) vexn_handle_s;
    if (h == nullptr) return nullptr;
    h->tfd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    int rc = pthread_mutex_init(&h->user_mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    if (h->tfd < 0 || rc != 0) {
        if (h->tfd >= 0) close(h->tfd);
        if (rc == 0) pthread_mutex_destroy(&h->user_mutex);
        delete h;
        return nullptr;
    }
    g_live.fetch_add(1);
    return h;
}

// A handle's socket state; every sender asks whether it is connected.
void set_sock_locked(vexn_handle_s *h, Sock s) {
    h->sock = s;
    h->connected.store(s == Sock::Connected, std::memory_order_release);
}

void unref(vexn_handle_s *h) {
    if (h->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    pthread_mutex_destroy(&h->user_mutex);
    delete h;
    g_live.fetch_sub(1);
}

void release_later(void *arg) { unref(static_cast<vexn_handle_s *>(arg)); }

const char *name_of(const vexn_handle_s *h) { return h->name.c_str(); }

void arm_timer_locked(vexn_handle_s *h, uint64_t at) {
    if (h->tfd < 0 || (h->timer_at != 0 && h->timer_at <= at)) return;
    h->timer_at = at;
    struct itimerspec its = {};
    its.it_value.tv_sec = static_cast<time_t>(at / 1'000'000'000u);
    its.it_value.tv_nsec = static_cast<long>(at % 1'000'000'000u);
    timerfd_settime(h->tfd, TFD_TIMER_ABSTIME, &its, nullptr);
}

// Makes a run() see new work: the one under way does, otherwise the timer wakes one.
void kick_locked(vexn_handle_s *h) {
    if (!h->in_dispatch) arm_timer_locked(h, kKickAt);
}

void push_event_locked(vexn_handle_s *h, Event e) {
    h->events.push_back(e);
    if (e.event == VEXN_EV_DISCONNECTED) h->end_queued = true;
    kick_locked(h);
}

uint16_t wanted_interest(const vexn_handle_s *h) {
    switch (h->sock) {
    case Sock::Listening:
        return h->accept_resume_at == 0 ? LOOPA_EV_READ : 0;
    case Sock::Connecting:
        return LOOPA_EV_WRITE;
    case Sock::Connected:
        return static_cast<uint16_t>((h->rx != Rx::Announced ? LOOPA_EV_READ : 0) |
                                     (!h->sendq.empty() && !h->unflushed ? LOOPA_EV_WRITE : 0));
    case Sock::None:
        break;
    }
    return 0;
}

void apply_interest_locked(vexn_handle_s *h) {
    if (!h->fd_watched) return;
    uint16_t want = wanted_interest(h);
    if (want == h->interest) return;
    if (loopa_modify_fd_interest(h->loop, h->fd, want) == 0) h->interest = want;
}

// A run() under way applies the interest once at its end: a handler that
// sends again on the completion of its last message leaves the write watch
// as it was instead of turning it off and on.
void update_interest_locked(vexn_handle_s *h) {
    if (!h->in_dispatch) apply_interest_locked(h);
}

int watch_fd_locked(vexn_handle_s *h) {
    if (!h->attached || h->fd < 0 || h->fd_watched) return 0;
    uint16_t want = wanted_interest(h);
    if (loopa_watch_fd(h->loop, h->fd, want, sock_cb, h) != 0) return -1;
    h->fd_watched = true;
    h->interest = want;
    return 0;
}

void unwatch_fd_locked(vexn_handle_s *h) {
    if (!h->fd_watched) return;
    loopa_unwatch_fd(h->loop, h->fd);
    h->fd_watched = false;
}

// Stops the handle's watches; the loop stays its loop (and its destroy hook stays).
void detach_locked(vexn_handle_s *h) {
    unwatch_fd_locked(h);
    if (h->tfd_watched) loopa_unwatch_fd(h->loop, h->tfd);
    h->tfd_watched = false;
    h->attached = false;
}

// Forgets the loop altogether.
void leave_loop_locked(vexn_handle_s *h) {
    detach_locked(h);
    if (h->hook_added) loopa_remove_destroy_hook(h->loop, loop_gone, h);
    h->hook_added = false;
    h->loop = nullptr;
}

int attach_locked(vexn_handle_s *h, loopa_t *loop) {
    if (h->loop != loop) leave_loop_locked(h);
    if (!h->hook_added) {
        if (loopa_add_destroy_hook(loop, loop_gone, h) != 0) return -1;
        h->hook_added = true;
        h->loop = loop;
    }
    if (loopa_watch_fd(loop, h->tfd, LOOPA_EV_READ, timer_cb, h) != 0) return -1;
    h->tfd_watched = true;
    h->attached = true;
    if (watch_fd_locked(h) != 0) {
        int err = errno;
        detach_locked(h);
        errno = err;
        return -1;
    }
    return 0;
}

void free_sendq_locked(vexn_handle_s *h) {
    for (OutMsg &m : h->sendq) free(m.buf);
    h->sendq.clear();
    h->queued = 0;
    h->unflushed = false;
    h->owe_resume = false;
}

void close_socket_locked(vexn_handle_s *h) {
    unwatch_fd_locked(h);
    if (h->fd >= 0) close(h->fd);
    h->fd = -1;
    h->lowat = 1;
    set_sock_locked(h, Sock::None);
    h->accept_resume_at = 0;
    h->handshake_at = 0;
    free_sendq_locked(h);
}

bool alloc_inbuf_locked(vexn_handle_s *h) {
    h->inbuf = static_cast<uint8_t *>(malloc(kInbufSize));
    h->in_start = h->in_end = 0;
    if (h->inbuf != nullptr) g_held.fetch_add(kInbufSize);
    return h->inbuf != nullptr;
}

void free_inbuf_locked(vexn_handle_s *h) {
    if (h->inbuf != nullptr) g_held.fetch_sub(kInbufSize);
    free(h->inbuf);
    h->inbuf = nullptr;
    h->in_start = h->in_end = 0;
}

// Before its handshake a peer is owed nothing: only what it may send then.
bool early_locked(const vexn_handle_s *h) {
    return h->options[VEXN_OPT_EARLY_MESSAGE] != 0 && h->options[VEXN_OPT_HANDSHAKE_DONE] == 0;
}

void reset_rx_locked(vexn_handle_s *h) {
    if (h->rx == Rx::Filling) {
        free(h->rx_buf);
        g_held.fetch_sub(h->rx_len);
    }
    h->rx_buf = nullptr;
    h->rx = Rx::Header;
    h->rx_len = h->rx_filled = 0;
    h->announced = false;
    h->reannounce_at = 0;
    free_inbuf_locked(h);
    h->peer_closed = false;
    h->peer_err = 0;
}

// The peer or the socket ended the connection: what arrived whole is still
// delivered, then event 5.
void lose_connection_locked(vexn_handle_s *h, int err) {
    close_socket_locked(h);
    h->peer_closed = true;
    h->peer_err = err;
    kick_locked(h);
}

void apply_option(int fd, int option, uintptr_t value) {
    int on;
    switch (option) {
    case VEXN_OPT_NODELAY:
        on = value != 0;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        break;
    case VEXN_OPT_KEEPALIVE: {
        on = value != 0;
        setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
        int count = static_cast<int>(std::min<uintptr_t>(value, 127));
        if (on) setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
        break;
    }
    case VEXN_OPT_USER_TIMEOUT: {
        unsigned ms = static_cast<unsigned>(value & 0xffu) * 1000u;
        setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &ms, sizeof ms);
        break;
    }
    default:
        break;
    }
}

void apply_options_locked(vexn_handle_s *h) {
    for (int opt = VEXN_OPT_NODELAY; opt <= VEXN_OPT_USER_TIMEOUT; ++opt) {
        if (opt == VEXN_OPT_NODELAY || h->options[opt] != 0) apply_option(h->fd, opt, h->options[opt]);
    }
}

// The simulated node's own address, when the process has one: outgoing
// connections leave from it, so peers see which node they talk to.
bool node_source_address(struct sockaddr_in *sa) {
    const char *text = getenv("FABRIC_NODE_ADDR");
    if (text == nullptr || *text == '\0') return false;
    struct in_addr addr;
    if (inet_pton(AF_INET, text, &addr) != 1) return false;
    *sa = {};
    sa->sin_family = AF_INET;
    sa->sin_addr = addr;
    return true;
}

// The socket's pending error, or dflt when it has none.
int pending_error(int fd, int dflt) {
    int err = 0;
    socklen_t len = sizeof err;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
    return err != 0 ? err : dflt;
}

void connect_failed_locked(vexn_handle_s *h, int err) {
    close_socket_locked(h);
    free_inbuf_locked(h);
    h->error = err;
    KTRAIL_TRACE(h->tr_error, kTpConnectFailed, "sddd", "VEXN %s: connect to %x:%d failed, errno %d\n", name_of(h),
                 h->remote.address, static_cast<int>(h->remote.port), err);
    push_event_locked(h, {VEXN_EV_CONNECTED, err, nullptr, 0, 0});
}

void start_connect_locked(vexn_handle_s *h) {
    h->want_connect = false;
    h->tried = true;
    h->options[VEXN_OPT_HANDSHAKE_DONE] = 0;  // each connection has its own
    h->fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (h->fd < 0) {
        connect_failed_locked(h, errno);
        return;
    }
    set_sock_locked(h, Sock::Connecting);
    apply_options_locked(h);
    struct sockaddr_in src;
    if (node_source_address(&src) && bind(h->fd, reinterpret_cast<struct sockaddr *>(&src), sizeof src) != 0) {
        connect_failed_locked(h, errno);
        return;
    }
    struct sockaddr_in sa = to_sockaddr(h->remote.address, h->remote.port);
    if (connect(h->fd, reinterpret_cast<struct sockaddr *>(&sa), sizeof sa) != 0 && errno != EINPROGRESS) {
        connect_failed_locked(h, errno);
        return;
    }
    if (watch_fd_locked(h) != 0) connect_failed_locked(h, errno);
}

void finish_connect_locked(vexn_handle_s *h) {
    int err = pending_error(h->fd, 0);
    if (err != 0) {
        connect_failed_locked(h, err);
        return;
    }
    set_sock_locked(h, Sock::Connected);
    h->error = 0;
    update_interest_locked(h);
    KTRAIL_TRACE(h->tr_conn, kTpConnected, "sdd", "VEXN %s: connected to %x:%d\n", name_of(h), h->remote.address,
                 static_cast<int>(h->remote.port));
    push_event_locked(h, {VEXN_EV_CONNECTED, 0, nullptr, 0, 0});
}

// Up to kMaxBatch queued messages as iovecs; returns the bytes offered.
size_t batch_iov_locked(vexn_handle_s *h, struct iovec *iov, int *niov) {
    int n = 0;
    size_t offered = 0;
    for (auto it = h->sendq.begin(); it != h->sendq.end() && n + 2 <= 2 * kMaxBatch; ++it) {
        if (it->done < 4) iov[n++] = {it->prefix + it->done, 4u - it->done};
        uint32_t body_done = it->done > 4 ? it->done - 4 : 0;
        iov[n++] = {static_cast<uint8_t *>(it->buf) + body_done, it->len - body_done};
        offered += 4u + it->len - it->done;
    }
    *niov = n;
    return offered;
}

// Retires what the socket took: whole messages become event 0, a part advances the head.
void retire_sent_locked(vexn_handle_s *h, size_t left) {
    h->queued -= left;
    while (left > 0 && !h->sendq.empty()) {
        OutMsg &m = h->sendq.front();
        size_t rest = 4u + m.len - m.done;
        if (left < rest) {
            m.done += static_cast<uint32_t>(left);
            break;
        }
        left -= rest;
        push_event_locked(h, {VEXN_EV_SEND_DONE, 0, m.buf, static_cast<int>(m.len), 0});
        h->sendq.pop_front();
    }
}

// Writes what the queue holds, several messages per call; completions become event 0.
void flush_locked(vexn_handle_s *h) {
    h->unflushed = false;
    while (!h->sendq.empty()) {
        struct iovec iov[2 * kMaxBatch];
        int n = 0;
        size_t offered = batch_iov_locked(h, iov, &n);
        struct msghdr mh = {};
        mh.msg_iov = iov;
        mh.msg_iovlen = static_cast<size_t>(n);
        ssize_t w = sendmsg(h->fd, &mh, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (w < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) lose_connection_locked(h, errno);
            break;
        }
        retire_sent_locked(h, static_cast<size_t>(w));
        if (static_cast<size_t>(w) < offered) break;  // the socket is full
    }
    if (h->owe_resume && h->queued < h->low) {
        h->owe_resume = false;
        push_event_locked(h, {VEXN_EV_FLOW_RESUME, 0, nullptr, 0, 0});
    }
    update_interest_locked(h);
}

// What a handler sent goes out before the connection ends, as far as the
// socket takes it at once (as when each send wrote straight away).
void flush_unflushed_locked(vexn_handle_s *h) {
    if (h->unflushed && h->sock == Sock::Connected) flush_locked(h);
}

void set_lowat_locked(vexn_handle_s *h, int bytes) {
    if (bytes != h->lowat && setsockopt(h->fd, SOL_SOCKET, SO_RCVLOWAT, &bytes, sizeof bytes) == 0) h->lowat = bytes;
}

// Starts the buffer afresh when empty, or moves what it holds to the front when the tail runs short.
void compact_inbuf_locked(vexn_handle_s *h) {
    if (h->in_start == h->in_end) {
        h->in_start = h->in_end = 0;
    } else if (h->in_start > 0 && kInbufSize - h->in_end < kInbufSize / 4) {
        memmove(h->inbuf, h->inbuf + h->in_start, h->in_end - h->in_start);
        h->in_end -= h->in_start;
        h->in_start = 0;
    }
}

// How much of the input buffer one read may fill.
size_t read_room_locked(const vexn_handle_s *h, bool direct) {
    size_t room = kInbufSize - h->in_end;
    if (h->large && (direct || h->rx == Rx::Header)) {
        const size_t have = direct ? 0 : h->in_end - h->in_start;
        if (have < 4) room = std::min(room, 4 - have);
    }
    if (direct && !h->large) room = 0;
    return room;
}

// The outcome of one recvmsg that returned n.
void took_locked(vexn_handle_s *h, ssize_t n, bool direct, bool error_seen) {
    if (n > 0) {
        size_t got = static_cast<size_t>(n);
        if (direct) {
            const size_t body = std::min<size_t>(got, h->rx_len - h->rx_filled);
            h->rx_filled += static_cast<uint32_t>(body);
            got -= body;
        }
        h->in_end += got;
        // What the next wait asks for: never more than the body still owes,
        // as what follows it may be small.
        set_lowat_locked(h, direct && h->rx_len - h->rx_filled >= kLowat ? static_cast<int>(kLowat) : 1);
    } else if (n == 0) {
        lose_connection_locked(h, 0);
    } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        lose_connection_locked(h, errno);
    } else if (error_seen) {
        // Reported in error yet nothing to read: the error is all there is.
        lose_connection_locked(h, pending_error(h->fd, ECONNRESET));
    }
}

void read_locked(vexn_handle_s *h, bool error_seen) {
    if (h->rx == Rx::Announced) {
        // Not reading until the announced message is taken; an error ends it now.
        if (error_seen) lose_connection_locked(h, pending_error(h->fd, ECONNRESET));
        return;
    }
    // The input buffer comes with the first bytes (an idle connection holds none).
    if (h->inbuf == nullptr && !alloc_inbuf_locked(h)) {
        lose_connection_locked(h, ENOMEM);
        return;
    }
    // With nothing buffered, the rest of a body goes straight into the
    // caller's buffer: after a mid-sized message with the next length prefix
    // behind it, from kInbufSize on alone (as large bodies always did, which
    // keeps the turns of the sockets on one loop as fair as they were).
    const bool direct =
        h->rx == Rx::Filling && h->in_start == h->in_end && (h->large || h->rx_len - h->rx_filled >= kInbufSize);
    compact_inbuf_locked(h);
    size_t room = read_room_locked(h, direct);
    struct iovec iov[2];
    int niov = 0;
    if (direct) iov[niov++] = {h->rx_buf + h->rx_filled, h->rx_len - h->rx_filled};
    if (room > 0) iov[niov++] = {h->inbuf + h->in_end, room};
    const size_t offered = (direct ? h->rx_len - h->rx_filled : 0) + room;
    struct msghdr mh = {};
    mh.msg_iov = iov;
    mh.msg_iovlen = static_cast<size_t>(niov);
    ssize_t n = recvmsg(h->fd, &mh, MSG_DONTWAIT);
    h->more_to_read = n == static_cast<ssize_t>(offered);
    took_locked(h, n, direct, error_seen);
}

vexn_handle_s *accept_one_locked(vexn_handle_s *h, int *err) {
    struct sockaddr_in peer = {};
    socklen_t plen = sizeof peer;
    int cfd = accept4(h->fd, reinterpret_cast<struct sockaddr *>(&peer), &plen, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (cfd < 0) {
        *err = errno;
        return nullptr;
    }
    vexn_handle_s *c = new_handle();
    if (c == nullptr) {
        close(cfd);
        *err = ENOMEM;
        return nullptr;
    }
    c->name = h->name;
    c->user_ctx.store(h->user_ctx.load(std::memory_order_acquire), std::memory_order_release);
    std::copy(std::begin(h->options), std::end(h->options), std::begin(c->options));
    c->options[VEXN_OPT_HANDSHAKE_DONE] = 0;
    if (c->options[VEXN_OPT_HANDSHAKE_MS] != 0)
        c->handshake_at = now_ns() + uint64_t{static_cast<uint32_t>(c->options[VEXN_OPT_HANDSHAKE_MS])} * 1'000'000u;
    c->tr_info = h->tr_info;
    c->tr_error = h->tr_error;
    c->tr_conn = h->tr_conn;
    c->remote = to_endpoint(peer);
    c->fd = cfd;
    set_sock_locked(c, Sock::Connected);
    apply_options_locked(c);
    c->cb = h->cb;
    bool ok;
    {
        std::lock_guard<std::mutex> clock(c->lock);
        ok = attach_locked(c, h->loop) == 0;
        if (ok) c->events.push_back({VEXN_EV_CONNECTED, 0, nullptr, 0, 0});
    }
    if (!ok) {
        *err = errno != 0 ? errno : ENOMEM;
        vexn_handle_destroy(c);
        return nullptr;
    }
    KTRAIL_TRACE(h->tr_conn, kTpAccepted, "sdd", "VEXN %s: accepted connection from %x:%d\n", name_of(h),
                 c->remote.address, static_cast<int>(c->remote.port));
    return c;
}

void run(vexn_handle_s *h, uint16_t sock_events, int fd, bool timer);

// Accepts a batch; each new handle gives its event 4 to the listening handler
// before the next is taken.
void accept_locked(vexn_handle_s *h, Lock &lk) {
    for (int i = 0; i < kAcceptBatch && h->sock == Sock::Listening && !h->destroyed; ++i) {
        int err = 0;
        vexn_handle_s *c = accept_one_locked(h, &err);
        if (c == nullptr) {
            if (err == EAGAIN || err == EWOULDBLOCK) return;
            if (err == EINTR || err == ECONNABORTED || err == EPROTO) continue;
            // Out of descriptors or memory: say so and pause instead of spinning.
            KTRAIL_TRACE(h->tr_error, kTpAcceptFailed, "sd", "VEXN %s: accept failed, errno %d\n", name_of(h), err);
            push_event_locked(h, {VEXN_EV_CONNECTED, err, nullptr, 0, 0});
            h->accept_resume_at = now_ns() + kAcceptPauseNs;
            return;
        }
        lk.unlock();
        run(c, 0, -1, false);
        lk.lock();
    }
}

// One step of the receive state: wait for more bytes, an event in *e, or nothing to hand out.
enum class RxStep { kWait, kEvent, kIdle };

// The length prefix at the head of the input; a bad one ends the connection.
RxStep header_locked(vexn_handle_s *h, Event *e) {
    if (h->in_end - h->in_start < 4) return RxStep::kWait;
    uint32_t len = get_be32(h->inbuf + h->in_start);
    uint32_t max = g_max_message.load();
    if (h->options[VEXN_OPT_MAX_MESSAGE] != 0)
        max = static_cast<uint32_t>(std::min<uintptr_t>(max, h->options[VEXN_OPT_MAX_MESSAGE]));
    const bool early = early_locked(h);
    if (early) max = static_cast<uint32_t>(std::min<uintptr_t>(max, h->options[VEXN_OPT_EARLY_MESSAGE]));
    if (len < VEXN_MIN_MESSAGE || len > max) {
        int err = len < VEXN_MIN_MESSAGE ? EPROTO : EMSGSIZE;
        KTRAIL_TRACE(h->tr_error, kTpBadLength, "sddddds",
                     "VEXN %s: peer %x:%d announced a message of %u bytes (allowed %u to %u%s); disconnecting\n",
                     name_of(h), h->remote.address, static_cast<int>(h->remote.port), len, VEXN_MIN_MESSAGE, max,
                     early ? " before its handshake" : "");
        close_socket_locked(h);
        reset_rx_locked(h);
        h->error = err;
        *e = {VEXN_EV_DISCONNECTED, err, nullptr, 0, 0};
        return RxStep::kEvent;
    }
    h->in_start += 4;
    h->rx = Rx::Announced;
    h->rx_len = len;
    h->announced = false;
    return RxStep::kIdle;
}

RxStep announce_locked(vexn_handle_s *h, Event *e) {
    if (h->announced) {
        // not taken before the end: it goes with the connection
        return h->peer_closed ? RxStep::kWait : RxStep::kIdle;
    }
    h->announced = true;
    *e = {VEXN_EV_RECEIVE_READY, 0, nullptr, static_cast<int>(h->rx_len), 0};
    return RxStep::kEvent;
}

// Buffered bytes into the taken message; event 2 when it is whole.
RxStep body_locked(vexn_handle_s *h, Event *e) {
    size_t avail = h->in_end - h->in_start;
    size_t n = std::min<size_t>(avail, h->rx_len - h->rx_filled);
    copy_body(h->rx_buf + h->rx_filled, h->inbuf + h->in_start, n);
    h->in_start += n;
    h->rx_filled += static_cast<uint32_t>(n);
    if (h->rx_filled < h->rx_len) return RxStep::kWait;
    *e = {VEXN_EV_MESSAGE, 0, h->rx_buf, static_cast<int>(h->rx_len), 0};
    g_held.fetch_sub(h->rx_len);
    h->large = h->rx_len >= kLargeMessage;
    h->rx_buf = nullptr;
    h->rx = Rx::Header;
    h->rx_len = h->rx_filled = 0;
    return RxStep::kEvent;
}

RxStep receive_step_locked(vexn_handle_s *h, Event *e) {
    if (h->rx == Rx::Header) {
        RxStep step = header_locked(h, e);
        if (step != RxStep::kIdle) return step;
    }
    if (h->rx == Rx::Announced) return announce_locked(h, e);
    return body_locked(h, e);
}

// The peer's end, once all it sent is handed out.
void ended_locked(vexn_handle_s *h, Event *e) {
    int err = h->peer_err;
    bool partial = h->rx != Rx::Header || (h->inbuf != nullptr && h->in_end > h->in_start);
    if (err == 0 && partial) err = EPROTO;
    reset_rx_locked(h);
    if (err != 0) h->error = err;
    KTRAIL_TRACE(h->tr_conn, kTpEnded, "sddd", "VEXN %s: connection to %x:%d ended, errno %d\n", name_of(h),
                 h->remote.address, static_cast<int>(h->remote.port), err);
    *e = {VEXN_EV_DISCONNECTED, err, nullptr, 0, 0};
}

// The next event to hand out, from the queue or the receive state.
bool next_event_locked(vexn_handle_s *h, Event *e) {
    if (!h->events.empty()) {
        *e = h->events.front();
        h->events.pop_front();
        if (e->event == VEXN_EV_DISCONNECTED) h->end_queued = false;
        return true;
    }
    if (h->inbuf != nullptr) {
        RxStep step = receive_step_locked(h, e);
        if (step != RxStep::kWait) return step == RxStep::kEvent;
    }
    if (h->peer_closed) {
        ended_locked(h, e);
        return true;
    }
    return false;
}

void arm_deadline_locked(vexn_handle_s *h) {
    uint64_t at = UINT64_MAX;
    if (h->want_connect && h->sock == Sock::None && h->connect_at != 0) at = std::min(at, h->connect_at);
    if (h->reannounce_at != 0) at = std::min(at, h->reannounce_at);
    if (h->accept_resume_at != 0) at = std::min(at, h->accept_resume_at);
    if (h->handshake_at != 0) at = std::min(at, h->handshake_at);
    if (at != UINT64_MAX) arm_timer_locked(h, at);
}

void expire_deadlines_locked(vexn_handle_s *h) {
    if (h->reannounce_at == 0 && h->accept_resume_at == 0 && h->handshake_at == 0) return;
    uint64_t now = now_ns();
    if (h->handshake_at != 0 && now >= h->handshake_at && h->sock == Sock::Connected && !h->end_queued) {
        // A peer that never completes its handshake holds a descriptor for nothing.
        KTRAIL_TRACE(h->tr_error, kTpNoHandshake, "sddd",
                     "VEXN %s: peer %x:%d did not complete its handshake within %d ms; disconnecting\n", name_of(h),
                     h->remote.address, static_cast<int>(h->remote.port),
                     static_cast<int>(h->options[VEXN_OPT_HANDSHAKE_MS]));
        close_socket_locked(h);
        reset_rx_locked(h);
        h->error = ETIMEDOUT;
        push_event_locked(h, {VEXN_EV_DISCONNECTED, ETIMEDOUT, nullptr, 0, 0});
    }
    if (h->reannounce_at != 0 && now >= h->reannounce_at) {
        h->reannounce_at = 0;
        h->announced = false;
    }
    if (h->accept_resume_at != 0 && now >= h->accept_resume_at) h->accept_resume_at = 0;
}

bool connect_due_locked(vexn_handle_s *h) {
    if (!h->want_connect || h->sock != Sock::None || h->end_queued || h->peer_closed || !h->attached) return false;
    return h->connect_at == 0 || now_ns() >= h->connect_at;
}

void socket_ready_locked(vexn_handle_s *h, uint16_t sock_events, Lock &lk) {
    switch (h->sock) {
    case Sock::Listening:
        accept_locked(h, lk);
        break;
    case Sock::Connecting:
        finish_connect_locked(h);
        break;
    case Sock::Connected:
        if (sock_events & LOOPA_EV_WRITE) flush_locked(h);
        if (h->sock == Sock::Connected && (sock_events & (LOOPA_EV_READ | LOOPA_EV_ERROR)))
            read_locked(h, (sock_events & LOOPA_EV_ERROR) != 0);
        break;
    case Sock::None:
        break;
    }
}

// Hands out events to the handler (unlocked around each call) until none is left.
void dispatch_locked(vexn_handle_s *h, Lock &lk) {
    int reads = kReadsPerTurn;
    for (;;) {
        if (h->destroyed) break;
        if (connect_due_locked(h)) start_connect_locked(h);
        Event e;
        if (h->cb == nullptr) break;
        if (!next_event_locked(h, &e)) {
            // Everything read is handed out; take what else waits in the socket.
            if (h->sock != Sock::Connected || !h->more_to_read || h->rx == Rx::Announced || --reads == 0) break;
            read_locked(h, false);
            continue;
        }
        loopa_vexn_cb_t cb = h->cb;
        lk.unlock();
        cb(h, e.event, e.error, e.buf, e.size, e.flags);
        lk.lock();
        if (h->unflushed) flush_locked(h);
        if (e.event == VEXN_EV_RECEIVE_READY && h->rx == Rx::Announced && h->announced)
            h->reannounce_at = now_ns() + kReannounceNs;  // not taken: ask again later
    }
}

// Does the handle's I/O and hands out its events; on the loop thread only.
void run(vexn_handle_s *h, uint16_t sock_events, int fd, bool timer) {
    h->refs.fetch_add(1, std::memory_order_relaxed);
    Lock lk(h->lock);
    if (h->destroyed || h->in_dispatch || (fd >= 0 && fd != h->fd)) {
        lk.unlock();
        unref(h);
        return;
    }
    h->in_dispatch = true;
    h->dispatcher = pthread_self();
    if (timer) {
        uint64_t ticks;
        ssize_t rc = read(h->tfd, &ticks, sizeof ticks);
        (void)rc;
        h->timer_at = 0;
    }
    expire_deadlines_locked(h);
    if (sock_events != 0) socket_ready_locked(h, sock_events, lk);
    dispatch_locked(h, lk);
    if (!h->destroyed) {
        // What an idle connection before its handshake holds goes back at once.
        if (early_locked(h) && h->inbuf != nullptr && h->in_start == h->in_end) free_inbuf_locked(h);
        apply_interest_locked(h);
        arm_deadline_locked(h);
    }
    h->in_dispatch = false;
    lk.unlock();
    unref(h);
}

void sock_cb(int fd, uint16_t events, void *ctx) { run(static_cast<vexn_handle_s *>(ctx), events, fd, false); }

void timer_cb(int, uint16_t, void *ctx) { run(static_cast<vexn_handle_s *>(ctx), 0, -1, true); }

// The loop is going: forget it; the handle stays usable once attached again.
void loop_gone(loopa_t *loop, void *arg) {
    vexn_handle_s *h = static_cast<vexn_handle_s *>(arg);
    std::lock_guard<std::mutex> lock(h->lock);
    if (h->loop != loop) return;
    h->hook_added = false;  // the loop dropped its hooks already
    leave_loop_locked(h);
    h->cb = nullptr;
}

int attach_hook(loopa_t *loop, struct vexn_handle_s *h, loopa_vexn_cb_t cb, int, int, int) {
    std::lock_guard<std::mutex> lock(h->lock);
    if (h->destroyed) {
        errno = EINVAL;
        return -1;
    }
    if (cb == nullptr) {
        if (h->loop == loop) {
            detach_locked(h);
            h->cb = nullptr;
        }
        return 0;
    }
    if ((!h->attached || h->loop != loop) && attach_locked(h, loop) != 0) return -1;
    h->cb = cb;
    if (h->rx == Rx::Announced && h->announced) {
        // A new handler has not seen the announcement.
        h->announced = false;
        h->reannounce_at = 0;
    }
    h->timer_at = 0;  // the timer may have fired unwatched: arm it afresh
    kick_locked(h);
    return 0;
}

__attribute__((constructor)) void register_attach_hook() { loopa_set_vexn_attach_hook(attach_hook); }

int disconnect(vexn_handle_t *h, int flags) {
    if (h == nullptr) return -1;
    std::lock_guard<std::mutex> lock(h->lock);
    if (h->destroyed) return -1;
    h->want_connect = false;
    KTRAIL_TRACE(h->tr_conn, kTpDisconnect, "sd", "VEXN %s: disconnect requested (flags %d)\n", name_of(h), flags);
    if (h->end_queued) {
        // The connection already ended; its one event 5 takes the flag.
        for (auto it = h->events.rbegin(); it != h->events.rend(); ++it) {
            if (it->event == VEXN_EV_DISCONNECTED) {
                it->flags |= flags;
                break;
            }
        }
        return 0;
    }
    flush_unflushed_locked(h);
    close_socket_locked(h);
    reset_rx_locked(h);
    push_event_locked(h, {VEXN_EV_DISCONNECTED, 0, nullptr, 0, flags});
    return 0;
}

// A batch being gathered goes out before this send when it is full or the send cannot join it.
bool flush_before_send_locked(const vexn_handle_s *h, bool batch, int len) {
    if (!h->unflushed) return false;
    return !batch || h->queued >= h->high || h->sendq.size() >= static_cast<size_t>(kMaxBatch) ||
           h->queued + static_cast<size_t>(len) > kInbufSize;
}

int queue_locked(vexn_handle_s *h, const OutMsg &m) {
    try {
        h->sendq.push_back(m);
    } catch (...) {
        // Part of it may be on the wire already: the stream cannot go on.
        if (m.done > 0) lose_connection_locked(h, ENOMEM);
        return VEXN_SEND_ERROR;
    }
    h->queued += 4u + m.len - m.done;
    return 0;
}

// One write of m with nothing queued before it: true when it all went (*rc 0) or
// the connection failed (*rc VEXN_SEND_ERROR); false with m->done what went.
bool write_now_locked(vexn_handle_s *h, OutMsg *m, int *rc) {
    struct iovec iov[2] = {{m->prefix, 4}, {m->buf, m->len}};
    struct msghdr mh = {};
    mh.msg_iov = iov;
    mh.msg_iovlen = 2;
    ssize_t w;
    do {
        w = sendmsg(h->fd, &mh, MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (w < 0 && errno == EINTR);
    if (w == static_cast<ssize_t>(4u + m->len)) {
        push_event_locked(h, {VEXN_EV_SEND_DONE, 0, m->buf, static_cast<int>(m->len), 0});
        *rc = 0;
        return true;
    }
    if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        lose_connection_locked(h, errno);
        *rc = VEXN_SEND_ERROR;
        return true;
    }
    m->done = w > 0 ? static_cast<uint32_t>(w) : 0;
    return false;
}

}  // namespace

extern "C" {

int vexn_handle_create(int, vexn_handle_t **out) {
    if (out == nullptr) return -1;
    *out = new_handle();
    return *out != nullptr ? 0 : -1;
}

int vexn_handle_destroy(vexn_handle_t *h) {
    if (h == nullptr) return -1;
    bool defer = false;
    loopa_t *loop;
    {
        std::lock_guard<std::mutex> lock(h->lock);
        if (h->destroyed) return 0;
        h->destroyed = true;
        loop = h->loop;
        // Off the loop thread a callback for this handle may already be under way.
        defer = loop != nullptr && !loopa_in_loop_thread(loop);
        flush_unflushed_locked(h);
        leave_loop_locked(h);
        h->cb = nullptr;
        close_socket_locked(h);
        reset_rx_locked(h);
        if (h->tfd >= 0) close(h->tfd);
        h->tfd = -1;
        for (Event &e : h->events) {
            if (e.event == VEXN_EV_SEND_DONE) free(e.buf);
        }
        h->events.clear();
    }
    if (defer) {
        h->refs.fetch_add(1, std::memory_order_relaxed);
        if (loopa_delayed_ev_item_enqueue(loop, release_later, h) != 0) unref(h);
    }
    unref(h);
    return 0;
}

int vexn_handle_set_name(vexn_handle_t *h, const char *name) {
    if (h == nullptr || name == nullptr) return -1;
    std::lock_guard<std::mutex> lock(h->lock);
    try {
        h->name = name;
    } catch (...) {
        return -1;
    }
    return 0;
}

int vexn_handle_set_user_context(vexn_handle_t *h, void *ctx) {
    if (h == nullptr) return -1;
    h->user_ctx.store(ctx, std::memory_order_release);
    return 0;
}

void *vexn_handle_get_user_context(vexn_handle_t *h) {
    return h != nullptr ? h->user_ctx.load(std::memory_order_acquire) : nullptr;
}

pthread_mutex_t *vexn_get_mutex(vexn_handle_t *h) { return h != nullptr ? &h->user_mutex : nullptr; }

loopa_t *vexn_get_loopa(vexn_handle_t *h) {
    return locked(h, static_cast<loopa_t *>(nullptr), [h] { return h->loop; });
}

int vexn_bind(vexn_handle_t *h, int, const gensc_vexn_endpoint *ep, void *) {
    if (h == nullptr || ep == nullptr || ep->address == 0 || ep->port > 65535) return -1;
    std::lock_guard<std::mutex> lock(h->lock);
    if (h->destroyed || h->want_connect || h->sock == Sock::Connecting || h->sock == Sock::Connected) return -1;
    if (h->sock == Sock::Listening) {
        // Bound again (a repeated activation): keep the listener when it already fits.
        struct sockaddr_in cur = {};
        socklen_t len = sizeof cur;
        if (getsockname(h->fd, reinterpret_cast<struct sockaddr *>(&cur), &len) == 0 &&
            ntohl(cur.sin_addr.s_addr) == ep->address && (ep->port == 0 || ntohs(cur.sin_port) == ep->port))
            return 0;
        close_socket_locked(h);
    }
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    int on = 1;
    struct sockaddr_in sa = to_sockaddr(ep->address, ep->port);
    if (fd < 0 || setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        bind(fd, reinterpret_cast<struct sockaddr *>(&sa), sizeof sa) != 0 || listen(fd, kBacklog) != 0) {
        h->error = errno;
        KTRAIL_TRACE(h->tr_error, kTpBindFailed, "sddd", "VEXN %s: bind to %x:%d failed, errno %d\n", name_of(h),
                     ep->address, static_cast<int>(ep->port), h->error);
        if (fd >= 0) close(fd);
        return -1;
    }
    h->fd = fd;
    set_sock_locked(h, Sock::Listening);
    apply_options_locked(h);
    if (watch_fd_locked(h) != 0) {
        h->error = errno;
        close_socket_locked(h);
        return -1;
    }
    struct sockaddr_in bound = {};
    socklen_t blen = sizeof bound;
    getsockname(fd, reinterpret_cast<struct sockaddr *>(&bound), &blen);
    KTRAIL_TRACE(h->tr_conn, kTpListening, "sdd", "VEXN %s: listening on %x:%d\n", name_of(h),
                 ntohl(bound.sin_addr.s_addr), static_cast<int>(ntohs(bound.sin_port)));
    return 0;
}

int vexn_unbind(vexn_handle_t *h) {
    if (h == nullptr) return -1;
    std::lock_guard<std::mutex> lock(h->lock);
    if (h->sock == Sock::Listening) close_socket_locked(h);
    return 0;
}

int vexn_connect(vexn_handle_t *h, int, const gensc_vexn_endpoint *ep, void *) {
    if (h == nullptr || ep == nullptr || ep->address == 0 || ep->port == 0 || ep->port > 65535) return -1;
    std::lock_guard<std::mutex> lock(h->lock);
    if (h->destroyed || h->sock == Sock::Listening) return -1;
    bool busy = h->want_connect || h->sock != Sock::None;
    if (busy && vexn_endpoint_equals(&h->remote, ep)) return 0;
    if (h->sock != Sock::None) {
        h->error = EISCONN;
        return -1;
    }
    gensc_vexn_endpoint_init(&h->remote);
    gensc_vexn_endpoint_set_address(&h->remote, ep->address);
    gensc_vexn_endpoint_set_port(&h->remote, ep->port);
    if (!h->want_connect) {
        h->want_connect = true;
        h->connect_at = h->tried ? now_ns() + uint64_t{h->delay_ms} * 1'000'000u : 0;
    }
    kick_locked(h);
    return 0;
}

int vexn_set_connect_delay(vexn_handle_t *h, uint32_t ms) { return set_field(h, &vexn_handle_s::delay_ms, ms); }

int vexn_is_connected(vexn_handle_t *h) { return h != nullptr && h->connected.load(std::memory_order_acquire) ? 1 : 0; }

int vexn_is_connecting(vexn_handle_t *h) {
    return locked(h, 0, [h] { return h->want_connect || h->sock == Sock::Connecting ? 1 : 0; });
}

int vexn_get_error(vexn_handle_t *h) {
    return locked(h, 0, [h] { return h->error; });
}

int vexn_disconnect(vexn_handle_t *h, void *) { return disconnect(h, 0); }

int vexn_silent_disconnect(vexn_handle_t *h, void *) { return disconnect(h, VEXN_FLAG_SILENT); }

int vexn_send(vexn_handle_t *h, void *buf, int len, int, uint32_t) {
    if (h == nullptr || buf == nullptr || len < static_cast<int>(VEXN_MIN_MESSAGE) ||
        static_cast<uint32_t>(len) > g_max_message.load())
        return VEXN_SEND_ERROR;
    std::lock_guard<std::mutex> lock(h->lock);
    if (h->destroyed || h->sock != Sock::Connected) return VEXN_SEND_ERROR;
    // A handler's sends on its own handle wait for its return, so that what
    // it sends together leaves in one write (one wake-up of the peer). They
    // go at once past a batch, and before the flow check, so that the queue
    // counts only what the socket did not take, as with a write per send.
    const bool batch =
        h->in_dispatch && pthread_equal(h->dispatcher, pthread_self()) && (h->sendq.empty() || h->unflushed);
    if (flush_before_send_locked(h, batch, len)) {
        flush_locked(h);
        if (h->sock != Sock::Connected) return VEXN_SEND_ERROR;
    }
    if (h->queued >= h->high) {
        h->owe_resume = true;
        return VEXN_SEND_FLOW;
    }
    OutMsg m{buf, static_cast<uint32_t>(len), 0, {}};
    put_be32(m.prefix, m.len);
    if (batch && (h->sendq.empty() || h->unflushed) && static_cast<size_t>(len) < kInbufSize) {
        if (queue_locked(h, m) != 0) return VEXN_SEND_ERROR;
        h->unflushed = true;
        return 0;
    }
    int rc = 0;
    if (h->sendq.empty() && write_now_locked(h, &m, &rc)) return rc;
    if (queue_locked(h, m) != 0) return VEXN_SEND_ERROR;
    update_interest_locked(h);
    return 0;
}

int vexn_receive(vexn_handle_t *h, void *buf, int size, int, int) {
    if (h == nullptr) return -2;
    std::lock_guard<std::mutex> lock(h->lock);
    if (h->destroyed) return -2;
    if (h->rx == Rx::Filling) return -1;
    if (h->rx != Rx::Announced || buf == nullptr || size < 0 || static_cast<uint32_t>(size) != h->rx_len) return -2;
    h->rx = Rx::Filling;
    h->rx_buf = static_cast<uint8_t *>(buf);
    h->rx_filled = 0;
    g_held.fetch_add(h->rx_len);
    h->reannounce_at = 0;
    update_interest_locked(h);
    kick_locked(h);
    return 0;
}

int vexn_get_local_endpoint(vexn_handle_t *h, gensc_vexn_endpoint *ep) {
    if (h == nullptr || ep == nullptr) return -1;
    std::lock_guard<std::mutex> lock(h->lock);
    struct sockaddr_in sa = {};
    socklen_t len = sizeof sa;
    if (h->fd < 0 || getsockname(h->fd, reinterpret_cast<struct sockaddr *>(&sa), &len) != 0) return -1;
    *ep = to_endpoint(sa);
    return 0;
}

int vexn_get_remote_endpoint(vexn_handle_t *h, gensc_vexn_endpoint *ep) {
    if (h == nullptr || ep == nullptr) return -1;
    std::lock_guard<std::mutex> lock(h->lock);
    if (!gensc_vexn_endpoint_has_any(&h->remote)) return -1;
    *ep = h->remote;
    return 0;
}

int vexn_endpoint_equals(const gensc_vexn_endpoint *a, const gensc_vexn_endpoint *b) {
    if (a == nullptr || b == nullptr) return 0;
    return a->address == b->address && a->port == b->port ? 1 : 0;
}

int vexn_handle_endpoint_init(vexn_handle_t *h) {
    return locked(h, -1, [h] {
        gensc_vexn_endpoint_init(&h->remote);
        return 0;
    });
}

int vexn_set_option(vexn_handle_t *h, int option, uintptr_t value) {
    if (h == nullptr || option < VEXN_OPT_APP1 || option > VEXN_OPT_HANDSHAKE_DONE) return -1;
    std::lock_guard<std::mutex> lock(h->lock);
    h->options[option] = value;
    if (option == VEXN_OPT_HANDSHAKE_DONE && value != 0) h->handshake_at = 0;
    if (h->fd >= 0) apply_option(h->fd, option, value);
    return 0;
}

int vexn_set_ktrail_info_parent_handle(vexn_handle_t *h, ktrail_hdl_t parent) {
    return set_field(h, &vexn_handle_s::tr_info, parent);
}

int vexn_set_ktrail_error_parent_handle(vexn_handle_t *h, ktrail_hdl_t parent) {
    return set_field(h, &vexn_handle_s::tr_error, parent);
}

int vexn_set_ktrail_conn_parent_handle(vexn_handle_t *h, ktrail_hdl_t parent) {
    return set_field(h, &vexn_handle_s::tr_conn, parent);
}

void vexn_test_copy_body(void *dst, const void *src, size_t n) {
    copy_body(static_cast<uint8_t *>(dst), static_cast<const uint8_t *>(src), n);
}

int vexn_test_set_flow_marks(vexn_handle_t *h, size_t high, size_t low) {
    if (h == nullptr || low >= high) return -1;
    std::lock_guard<std::mutex> lock(h->lock);
    h->high = high;
    h->low = low;
    return 0;
}

size_t vexn_test_queued_bytes(vexn_handle_t *h) {
    return locked(h, size_t{0}, [h] { return h->queued; });
}

void vexn_test_set_max_message(uint32_t max) { g_max_message.store(max != 0 ? max : VEXN_MAX_MESSAGE); }

int vexn_test_live_handles(void) { return g_live.load(); }

size_t vexn_test_held_bytes(void) { return g_held.load(); }

}  // extern "C"
