// Request/response round trips and one-way throughput over the transport,
// against plain blocking TCP with the same sizes and the same length prefix,
// and round trips against ZeroMQ request/reply (the library a user would
// otherwise pick), all on loopback with the peer on a thread of its own.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>
#include <zmq.h>

#include <string>
#include <thread>
#include <vector>

#include "fabric_test_cpu.h"
#include "loopa.h"
#include "vexn.h"
#include "vexn_fixture.h"

namespace {

using vexn_test::endpoint;

constexpr uint32_t kLoopback = 0x7f000001;

// Message buffers come from the heap, not from a fresh mapping each (as in a
// process whose heap has grown), so both sides measure the transport rather
// than page faults.
[[maybe_unused]] const int kHeapTuned = [] {
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    return 0;
}();

// Both ends of every benchmark run on one fixed CPU of those allowed, so that
// runs compare the same placement and measure the software's own path: on a
// virtual machine a wake-up across CPUs costs more than that path and moves
// from run to run with where the host places the CPUs (a plain round trip
// took 11 or 23 us in two runs a minute apart).
void pin() { fabric_test::pin_thread(0); }
constexpr int kBatch = 64;  // one-way: messages per acknowledged batch
const char kEnd[4] = {'E', 'N', 'D', '!'};

// The peer over the transport: echoes every message, or (sink) answers
// only the end marker of a batch.
class VexnPeer {
public:
    explicit VexnPeer(bool sink) : sink_(sink) {
        vexn_handle_create(0, &listener_);
        vexn_handle_set_user_context(listener_, this);
        loopa_attach_vexn_handle(lt_.loop(), listener_, handler, 0, 0, 0);
        gensc_vexn_endpoint ep = endpoint(kLoopback, 0);
        vexn_bind(listener_, 0, &ep, nullptr);
        gensc_vexn_endpoint local;
        vexn_get_local_endpoint(listener_, &local);
        port_ = local.port;
        lt_.run([] { pin(); });
    }
    ~VexnPeer() {
        lt_.run([this] {
            for (vexn_handle_t *h : conns_) vexn_handle_destroy(h);
            vexn_handle_destroy(listener_);
        });
    }
    uint32_t port() const { return port_; }

private:
    static void handler(vexn_handle_t *h, int ev, int, void *buf, int size, int) {
        auto *self = static_cast<VexnPeer *>(vexn_handle_get_user_context(h));
        if (ev == VEXN_EV_CONNECTED && h != self->listener_) self->conns_.push_back(h);
        // A sink answers only the end of a batch.
        bool answer = !self->sink_ || (ev == VEXN_EV_MESSAGE && size == 4 && memcmp(buf, kEnd, 4) == 0);
        vexn_test::echo_event(h, ev, buf, size, answer);
    }

    vexn_test::LoopThread lt_;
    bool sink_;
    vexn_handle_t *listener_ = nullptr;
    std::vector<vexn_handle_t *> conns_;
    uint32_t port_ = 0;
};

// The client side over the transport, run on the benchmark's own thread.
// Like the plain client, which writes one prepared message again and again
// and reads into one buffer, it keeps its message buffers: a buffer comes
// back with its send completion (or as the echo) and goes out again, and
// answers are read into one of them, so both measure the transport, not
// the filling of messages.
class VexnClient {
public:
    VexnClient(benchmark::State &state, size_t size, bool one_way) : state_(state), size_(size), one_way_(one_way) {
        loop_ = loopa_create("bench", 0);
        vexn_handle_create(0, &h_);
        vexn_handle_set_user_context(h_, this);
        loopa_attach_vexn_handle(loop_, h_, handler, 0, 0, 0);
    }
    ~VexnClient() {
        vexn_handle_destroy(h_);
        for (void *b : pool_) free(b);
    }

    void run(uint32_t port) {
        gensc_vexn_endpoint ep = endpoint(kLoopback, port);
        vexn_connect(h_, 0, &ep, nullptr);
        loopa_block(loop_);  // until the last iteration destroys the loop
    }

private:
    // A message buffer of size_ bytes, filled once when it is made.
    void *take() {
        if (!pool_.empty()) {
            void *b = pool_.back();
            pool_.pop_back();
            return b;
        }
        void *b = malloc(size_);
        memset(b, one_way_ ? 'o' : 'r', size_);
        return b;
    }
    void give(void *b, int size) {
        if (static_cast<size_t>(size) == size_)
            pool_.push_back(b);
        else
            free(b);
    }

    bool send_message() {
        void *b = take();
        if (vexn_send(h_, b, static_cast<int>(size_), 0, 0) == 0) return true;
        pool_.push_back(b);
        return false;
    }

    void send_end() {
        void *b = malloc(sizeof kEnd);
        memcpy(b, kEnd, sizeof kEnd);
        if (vexn_send(h_, b, sizeof kEnd, 0, 0) != 0) free(b);
    }

    // Next iteration, or the end of the run.
    void next() {
        if (!state_.KeepRunning()) {
            loopa_destroy(loop_);
            return;
        }
        if (!one_way_) {
            send_message();
            return;
        }
        left_ = kBatch;
        end_sent_ = false;
        fill();
    }

    // One message at a time, like the blocking writer, whose writev returns
    // once the message is in the socket: the next goes out when the last
    // one's completion brings its buffer back, so both send one buffer again
    // and again.
    void fill() {
        if (left_ > 0) {
            if (send_message()) left_--;  // else event 7 brings us back
        } else if (!end_sent_) {
            end_sent_ = true;
            send_end();
        }
    }

    void receive(vexn_handle_t *h, int size) {
        void *b = static_cast<size_t>(size) == size_ ? take() : malloc(static_cast<size_t>(size));
        if (vexn_receive(h, b, size, 0, 0) != 0) give(b, size);
    }

    static void handler(vexn_handle_t *h, int ev, int err, void *buf, int size, int) {
        auto *self = static_cast<VexnClient *>(vexn_handle_get_user_context(h));
        switch (ev) {
        case VEXN_EV_CONNECTED:
            if (err != 0) {
                self->state_.SkipWithError("connect failed");
                while (self->state_.KeepRunning()) {
                }
                loopa_destroy(self->loop_);
                return;
            }
            self->next();
            break;
        case VEXN_EV_RECEIVE_READY:
            self->receive(h, size);
            break;
        case VEXN_EV_MESSAGE:
            self->give(buf, size);
            self->next();
            break;
        case VEXN_EV_SEND_DONE:
            self->give(buf, size);
            if (self->one_way_) self->fill();
            break;
        case VEXN_EV_FLOW_RESUME:
            self->fill();
            break;
        default:
            break;
        }
    }

    benchmark::State &state_;
    size_t size_;
    bool one_way_;
    int left_ = 0;
    bool end_sent_ = false;
    std::vector<void *> pool_;
    loopa_t *loop_;
    vexn_handle_t *h_ = nullptr;
};

void BM_VexnRoundTrip(benchmark::State &state) {
    pin();
    size_t size = static_cast<size_t>(state.range(0));
    VexnPeer peer(false);
    VexnClient client(state, size, false);
    client.run(peer.port());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size * 2));
}

void BM_VexnOneWay(benchmark::State &state) {
    pin();
    size_t size = static_cast<size_t>(state.range(0));
    VexnPeer peer(true);
    VexnClient client(state, size, true);
    client.run(peer.port());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size * kBatch));
}

// ---- plain blocking sockets --------------------------------------------------

bool read_full(int fd, void *buf, size_t n) {
    auto *p = static_cast<uint8_t *>(buf);
    while (n > 0) {
        ssize_t r = read(fd, p, n);
        if (r <= 0) return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

bool write_message(int fd, const void *buf, uint32_t len) {
    uint32_t be = htonl(len);
    struct iovec iov[2] = {{&be, 4}, {const_cast<void *>(buf), len}};
    size_t total = 4u + len;
    while (total > 0) {
        ssize_t w = writev(fd, iov, 2);
        if (w <= 0) return false;
        total -= static_cast<size_t>(w);
        size_t skip = static_cast<size_t>(w);
        for (auto &v : iov) {
            size_t d = std::min(skip, v.iov_len);
            v.iov_base = static_cast<uint8_t *>(v.iov_base) + d;
            v.iov_len -= d;
            skip -= d;
        }
    }
    return true;
}

bool read_message(int fd, std::vector<uint8_t> &buf) {
    uint32_t be;
    if (!read_full(fd, &be, 4)) return false;
    buf.resize(ntohl(be));
    return read_full(fd, buf.data(), buf.size());
}

void no_delay(int fd) {
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

class PlainPeer {
public:
    explicit PlainPeer(bool sink) {
        ls_ = socket(AF_INET, SOCK_STREAM, 0);
        struct sockaddr_in sa = {};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(kLoopback);
        bind(ls_, reinterpret_cast<struct sockaddr *>(&sa), sizeof sa);
        listen(ls_, 1);
        socklen_t len = sizeof sa;
        getsockname(ls_, reinterpret_cast<struct sockaddr *>(&sa), &len);
        port_ = ntohs(sa.sin_port);
        thread_ = std::thread([this, sink] {
            pin();
            int c = accept(ls_, nullptr, nullptr);
            no_delay(c);
            std::vector<uint8_t> buf;
            while (read_message(c, buf)) {
                bool end = buf.size() == 4 && memcmp(buf.data(), kEnd, 4) == 0;
                if ((!sink || end) && !write_message(c, buf.data(), static_cast<uint32_t>(buf.size()))) break;
            }
            close(c);
        });
    }
    ~PlainPeer() {
        thread_.join();
        close(ls_);
    }
    uint32_t port() const { return port_; }

private:
    int ls_;
    uint32_t port_;
    std::thread thread_;
};

int plain_connect(uint32_t port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(kLoopback);
    sa.sin_port = htons(static_cast<uint16_t>(port));
    connect(fd, reinterpret_cast<struct sockaddr *>(&sa), sizeof sa);
    no_delay(fd);
    return fd;
}

void BM_PlainRoundTrip(benchmark::State &state) {
    pin();
    size_t size = static_cast<size_t>(state.range(0));
    PlainPeer peer(false);
    int fd = plain_connect(peer.port());
    std::string req(size, 'r');
    std::vector<uint8_t> resp;
    for (auto _ : state) {
        if (!write_message(fd, req.data(), static_cast<uint32_t>(size)) || !read_message(fd, resp)) {
            state.SkipWithError("plain socket failed");
            break;
        }
    }
    close(fd);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size * 2));
}

void BM_PlainOneWay(benchmark::State &state) {
    pin();
    size_t size = static_cast<size_t>(state.range(0));
    PlainPeer peer(true);
    int fd = plain_connect(peer.port());
    std::string m(size, 'o');
    std::vector<uint8_t> ack;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) write_message(fd, m.data(), static_cast<uint32_t>(size));
        write_message(fd, kEnd, sizeof kEnd);
        if (!read_message(fd, ack)) {
            state.SkipWithError("plain socket failed");
            break;
        }
    }
    close(fd);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size * kBatch));
}

// ---- ZeroMQ request/reply --------------------------------------------------

// A context whose I/O thread runs on the CPU of the benchmark's ends, as
// the transport's loop threads do.
void *zmq_pinned_context() {
    void *ctx = zmq_ctx_new();
    cpu_set_t one;
    if (fabric_test::nth_allowed_cpu(0, &one))
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &one)) zmq_ctx_set(ctx, ZMQ_THREAD_AFFINITY_CPU_ADD, cpu);
    zmq_ctx_set(ctx, ZMQ_IO_THREADS, 1);
    return ctx;
}

// The reply side: echoes every request as it came, message and all.
class ZmqPeer {
public:
    ZmqPeer() : ctx_(zmq_pinned_context()), sock_(zmq_socket(ctx_, ZMQ_REP)) {
        int linger = 0;
        zmq_setsockopt(sock_, ZMQ_LINGER, &linger, sizeof linger);
        zmq_bind(sock_, "tcp://127.0.0.1:*");
        char ep[256];
        size_t len = sizeof ep;
        zmq_getsockopt(sock_, ZMQ_LAST_ENDPOINT, ep, &len);
        endpoint_ = ep;
        thread_ = std::thread([this] {
            pin();
            zmq_msg_t m;
            zmq_msg_init(&m);
            while (zmq_msg_recv(&m, sock_, 0) >= 0 && zmq_msg_send(&m, sock_, 0) >= 0) {
            }
            zmq_msg_close(&m);
            zmq_close(sock_);
        });
    }
    ~ZmqPeer() {
        zmq_ctx_shutdown(ctx_);  // ends the peer's receive with ETERM
        thread_.join();
        zmq_ctx_term(ctx_);
    }
    const std::string &endpoint() const { return endpoint_; }

private:
    void *ctx_;
    void *sock_;
    std::string endpoint_;
    std::thread thread_;
};

void BM_ZmqRoundTrip(benchmark::State &state) {
    pin();
    size_t size = static_cast<size_t>(state.range(0));
    ZmqPeer peer;
    void *ctx = zmq_pinned_context();
    void *sock = zmq_socket(ctx, ZMQ_REQ);
    int linger = 0;
    zmq_setsockopt(sock, ZMQ_LINGER, &linger, sizeof linger);
    zmq_connect(sock, peer.endpoint().c_str());
    // Like the plain client: one prepared request again and again, the
    // answers read into one buffer.
    std::string req(size, 'r');
    std::vector<uint8_t> resp(size);
    for (auto _ : state) {
        if (zmq_send(sock, req.data(), size, 0) < 0 || zmq_recv(sock, resp.data(), resp.size(), 0) < 0) {
            state.SkipWithError("zeromq failed");
            break;
        }
    }
    zmq_close(sock);
    zmq_ctx_term(ctx);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size * 2));
}

// Rates over wall time: both ends' threads work for one figure.
BENCHMARK(BM_VexnRoundTrip)->Arg(64)->Arg(1024)->Arg(16384)->Arg(65536)->UseRealTime();
BENCHMARK(BM_PlainRoundTrip)->Arg(64)->Arg(1024)->Arg(16384)->Arg(65536)->UseRealTime();
BENCHMARK(BM_ZmqRoundTrip)->Arg(64)->Arg(1024)->Arg(16384)->Arg(65536)->UseRealTime();
BENCHMARK(BM_VexnOneWay)->Arg(64)->Arg(1024)->Arg(16384)->Arg(262144)->Arg(4 << 20)->UseRealTime();
BENCHMARK(BM_PlainOneWay)->Arg(64)->Arg(1024)->Arg(16384)->Arg(262144)->Arg(4 << 20)->UseRealTime();

}  // namespace
