// libFuzzer target of the transport's receive side: a connection accepted
// on a real loopback listener, a plain socket as the peer writing the
// input's chunks, each on a turn of the loop of its own, so that lengths and
// messages arrive split and joined in every way. The handler takes what is
// announced (or holds it, or first tries the wrong size), echoes messages
// back when told, under a length cap and flow marks the input picks.
//
// Checked against a model of the stream (4-byte big-endian length, then the
// message): every message delivered is the next one the stream holds, none
// after the connection's end, which comes once, with EPROTO or EMSGSIZE only
// where the stream announces a length out of bounds or ends inside one.
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fabric_fuzz.h"
#include "fabric_test_endpoint.h"
#include "loopa.h"
#include "vexn.h"
#include "vexn_test.h"

namespace {

using fabric_fuzz::fail;
using fabric_fuzz::Input;
using fabric_fuzz::Script;

enum op : uint8_t { OP_CHUNK, OP_HOLD, OP_WRONG_SIZE, OP_ECHO, OP_CLOSE, OP_RESET, OP_DRAIN, OP_IDLE, op_count };

const uint32_t caps[] = {16, 256, 4096, 65536};

struct state {
    loopa_t *loop = nullptr;
    vexn_handle_t *listener = nullptr;
    vexn_handle_t *conn = nullptr;
    int peer = -1;
    uint32_t cap = 0;
    size_t high = 0;
    bool hold = false, wrong_size = false, echo = false, closed = false;
    int ends = 0;
    int end_error = 0;
    std::string stream;    // every byte the peer wrote
    size_t delivered = 0;  // bytes of the stream the delivered messages cover
    int announced = -1;
};

state g;

// What the model says follows the delivered messages: 1 a whole message
// (*msg), 0 not yet known, -1 a length out of bounds (*err).
int model_next(std::string *msg, int *err) {
    const std::string &s = g.stream;
    if (s.size() - g.delivered < 4) return 0;
    const auto *b = reinterpret_cast<const uint8_t *>(s.data() + g.delivered);
    const uint32_t len = uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
    if (len < VEXN_MIN_MESSAGE || len > g.cap) {
        *err = len < VEXN_MIN_MESSAGE ? EPROTO : EMSGSIZE;
        return -1;
    }
    if (s.size() - g.delivered - 4 < len) return 0;
    *msg = s.substr(g.delivered + 4, len);
    return 1;
}

void handler(vexn_handle_t *h, int event, int error, void *buf, int size, int) {
    if (h == g.listener) {
        return;  // an accept failure
    }
    switch (event) {
    case VEXN_EV_CONNECTED:
        if (g.conn == nullptr && error == 0) {
            g.conn = h;
            if (g.high != 0) vexn_test_set_flow_marks(h, g.high, g.high / 2);
        } else {
            vexn_handle_destroy(h);
        }
        break;
    case VEXN_EV_RECEIVE_READY: {
        if (g.ends != 0) fail("a message announced after the end");
        g.announced = size;
        if (g.hold) break;
        void *b = malloc(static_cast<size_t>(size) + 1);
        if (g.wrong_size && vexn_receive(h, b, size + 1, 0, 0) != -2) fail("a receive of the wrong size taken");
        if (vexn_receive(h, b, size, 0, 0) != 0) free(b);
        break;
    }
    case VEXN_EV_MESSAGE: {
        if (g.ends != 0) fail("a message after the end");
        std::string want;
        int err = 0;
        if (model_next(&want, &err) != 1 || size != static_cast<int>(want.size()) ||
            memcmp(buf, want.data(), want.size()) != 0) {
            fail("a message the stream does not hold");
        }
        g.delivered += 4 + want.size();
        g.announced = -1;
        if (!g.echo || vexn_send(h, buf, size, 0, 0) != 0) free(buf);
        break;
    }
    case VEXN_EV_SEND_DONE:
        free(buf);
        break;
    case VEXN_EV_DISCONNECTED: {
        if (++g.ends > 1) fail("the end given twice");
        g.end_error = error;
        std::string msg;
        int err = 0;
        const int next = model_next(&msg, &err);
        if (error == EMSGSIZE && !(next == -1 && err == EMSGSIZE)) fail("EMSGSIZE where no length is over the cap");
        if (error == EPROTO && next == -1 && err != EPROTO) fail("EPROTO for a length over the cap");
        if (error == 0 && (g.delivered != g.stream.size() || !g.closed)) fail("an orderly end inside a message");
        break;
    }
    default:
        break;
    }
}

void write_chunk(const std::string &c) {
    if (g.peer < 0 || g.closed || c.empty()) return;
    const ssize_t n = send(g.peer, c.data(), c.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) g.stream.append(c, 0, static_cast<size_t>(n));
}

void drain() {
    char buf[4096];
    while (g.peer >= 0 && recv(g.peer, buf, sizeof buf, MSG_DONTWAIT) > 0) {
    }
}

// The peer goes without a trace: a reset, no time-wait.
void reset_peer() {
    if (g.peer < 0) return;
    struct linger l = {1, 0};
    setsockopt(g.peer, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    close(g.peer);
    g.peer = -1;
}

// The same two ports for every input: an orderly end leaves the peer's end
// in time-wait, and the system reuses that pair on loopback at once; new
// ports each time would pile up time-waits for the whole machine.
void connect_peer() {
    static uint32_t listen_port = 0, peer_port = 0;
    for (int attempt = 0; attempt < 2; attempt++, listen_port = peer_port = 0) {
        const gensc_vexn_endpoint at = fabric_test::endpoint(0x7f000001, listen_port);
        gensc_vexn_endpoint ep;
        if (vexn_bind(g.listener, 0, &at, nullptr) != 0 || vexn_get_local_endpoint(g.listener, &ep) != 0) continue;
        listen_port = ep.port;
        g.peer = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        struct sockaddr_in sa = {};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(0x7f000001);
        sa.sin_port = htons(static_cast<uint16_t>(peer_port));
        socklen_t len = sizeof sa;
        if (g.peer < 0 || setsockopt(g.peer, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
            bind(g.peer, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 ||
            getsockname(g.peer, reinterpret_cast<sockaddr *>(&sa), &len) != 0) {
            reset_peer();
            continue;
        }
        peer_port = ntohs(sa.sin_port);
        sa.sin_port = htons(static_cast<uint16_t>(listen_port));
        if (connect(g.peer, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0) return;
        reset_peer();
    }
    fail("cannot connect");
}

bool step(Input &in, int *idle) {
    if (in.empty()) {
        return --*idle > 0;
    }
    switch (in.u8() % op_count) {
    case OP_CHUNK:
        write_chunk(in.blob());
        break;
    case OP_HOLD:
        g.hold = (in.u8() & 1) != 0;  // what is held is announced again later
        break;
    case OP_WRONG_SIZE:
        g.wrong_size = (in.u8() & 1) != 0;
        break;
    case OP_ECHO:
        g.echo = (in.u8() & 1) != 0;
        break;
    case OP_CLOSE:
        if (g.peer >= 0 && !g.closed) shutdown(g.peer, SHUT_WR);
        g.closed = true;
        break;
    case OP_RESET:
        reset_peer();
        break;
    case OP_DRAIN:
        drain();
        break;
    default:
        break;
    }
    return true;
}

// A message as the peer writes it.
std::string message(const std::string &m) {
    const auto n = static_cast<uint32_t>(m.size());
    return std::string{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                       static_cast<char>(n)} +
           m;
}

void seeds(fabric_fuzz::Seeds &out) {
    const std::string a = message("ping"), b = message(std::string(300, 'x')), c = message(std::string(5000, 'y'));
    out.add("whole", Script().u8(0x13).u8(OP_CHUNK).blob(a + b).bytes());
    // A length and a message split everywhere, as the transport's tests send them.
    Script split;
    split.u8(0x13);
    for (size_t i = 0; i < a.size(); i++) split.u8(OP_CHUNK).blob(a.substr(i, 1));
    split.u8(OP_CHUNK).blob(b.substr(0, 150)).u8(OP_CHUNK).blob(b.substr(150)).u8(OP_CLOSE).u8(0);
    out.add("split", split.bytes());
    out.add("large", Script().u8(0x03).u8(OP_CHUNK).blob(c).u8(OP_DRAIN).bytes());
    out.add("held", Script().u8(0x13).u8(OP_HOLD).u8(1).u8(OP_CHUNK).blob(a).u8(OP_CLOSE).u8(0).bytes());
    out.add("echo", Script().u8(0x13).u8(OP_ECHO).u8(1).u8(OP_CHUNK).blob(a + a + a).u8(OP_DRAIN).bytes());
    out.add("too-long", Script().u8(0x00).u8(OP_CHUNK).blob(b).bytes());
    out.add("too-short", Script().u8(0x13).u8(OP_CHUNK).blob(std::string("\0\0\0\1x", 5)).bytes());
    out.add("cut", Script().u8(0x13).u8(OP_CHUNK).blob(b.substr(0, 100)).u8(OP_CLOSE).u8(0).bytes());
    out.add("reset", Script().u8(0x13).u8(OP_CHUNK).blob(a).u8(OP_RESET).bytes());
}

void dictionary(std::vector<std::string> &out) {
    for (uint32_t n : {0u, 1u, 3u, 4u, 5u, 15u, 16u, 17u, 255u, 256u, 257u, 4096u, 65536u, 65537u, 0xffffffffu}) {
        out.push_back(std::string{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                                  static_cast<char>(n)});
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fabric_fuzz::seed_mode(seeds, dictionary);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Input in(data, size);
    const uint8_t mode = in.u8();
    g = state{};
    g.cap = caps[mode & 3];
    g.high = (mode & 4) != 0 ? 64 : 0;
    vexn_test_set_max_message(g.cap);
    g.loop = loopa_create("vexn-fuzz", 0);
    if (g.loop == nullptr || vexn_handle_create(0, &g.listener) != 0) fail("no loop or handle");
    vexn_handle_set_name(g.listener, "fuzz");
    loopa_attach_vexn_handle(g.loop, g.listener, handler, 0, 0, 0);
    connect_peer();
    int idle = 4;
    fabric_fuzz::run_steps(g.loop, [&] {
        const bool more = step(in, &idle);
        if (!more) {
            reset_peer();  // first, so that no end of the connection waits in time-wait
            if (g.conn != nullptr) vexn_handle_destroy(g.conn);
            vexn_handle_destroy(g.listener);
        }
        return more;
    });
    vexn_test_set_max_message(0);
    if (vexn_test_live_handles() != 0) fail("handles left");
    return 0;
}
