// The other process of the transport tests. Every mode ends when its
// standard input closes.
//   echo ADDR PORT           listens (PORT 0: ephemeral), prints "PORT n", sends every message back
//   client ADDR PORT N SEED  sends N messages of mixed sizes, a few at a time, checks that
//                            each comes back whole and in order; exit 0 when all did
//   sink ADDR                plain socket: prints "PORT n", accepts one connection, reads nothing
//                            until a line arrives on its input, then reads to the end and prints
//                            "BYTES n"
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "loopa.h"
#include "vexn.h"
#include "vexn_fixture.h"

namespace {

using vexn_test::payload;
using vexn_test::payload_seq;

// Runs one end of the transport as a process of its own, steered by its arguments and its standard
// input. In the echo and client modes main creates the loop, watches standard input, attaches one
// handle and blocks; the handlers do the rest until finish tears everything down and main returns
// g_exit. The sink mode uses neither loop nor transport, only blocking socket calls, so what it
// leaves unread backs up into the sender.
loopa_t *g_loop;
// What finish must destroy: main's own handle and, in echo mode, those that came with event 4. A
// connection that has ended stays listed until then.
std::vector<vexn_handle_t *> g_handles;
int g_exit = 0;

// The handles go before the loop they are attached to, and the status is stored before main can
// return it.
void finish(int code) {
    g_exit = code;
    for (vexn_handle_t *h : g_handles) vexn_handle_destroy(h);
    g_handles.clear();
    loopa_destroy(g_loop);
}

// Input that arrives is read and dropped; only end of input (0) or a read error (-1) ends the
// process, with the status reached so far.
void on_stdin(int fd, uint16_t, void *) {
    char buf[64];
    if (read(fd, buf, sizeof buf) <= 0) {
        loopa_unwatch_fd(g_loop, fd);
        finish(g_exit);
    }
}

void echo_handler(vexn_handle_t *h, int event, int, void *buf, int size, int) {
    if (event == VEXN_EV_CONNECTED) g_handles.push_back(h);
    vexn_test::echo_event(h, event, buf, size);
}

// back <= sent <= total holds throughout; back is also the sequence number expected next.
struct Client {
    uint32_t total = 0;
    uint32_t sent = 0;
    uint32_t back = 0;
    std::mt19937 rng;
    // r below 70 gives 8 to 207 bytes, below 95 up to 20007, else up to 300007. The 8 is what
    // payload() needs for its two numbers.
    size_t next_size() {
        uint32_t r = rng() % 100;
        if (r < 70) return 8 + rng() % 200;
        if (r < 95) return 8 + rng() % 20000;
        return 8 + rng() % 300000;
    }
} g_client;

// Keeps at most eight messages unreturned: with back at 3 it stops once number 10 is out, as 11 -
// 3 is 8.
void client_send(vexn_handle_t *h) {
    while (g_client.sent < g_client.total && g_client.sent - g_client.back < 8) {
        std::string p = payload(g_client.sent, g_client.next_size());
        void *b = vexn_test::heap_copy(p);
        if (vexn_send(h, b, static_cast<int>(p.size()), 0, 0) != 0) {
            free(b);
            return;  // flow control: event 7 resumes
        }
        // Counted only when taken, so a refused message keeps its number for the retry, though
        // next_size may then give it another length.
        g_client.sent++;
    }
}

void client_handler(vexn_handle_t *h, int event, int error, void *buf, int size, int) {
    switch (event) {
    case VEXN_EV_CONNECTED:
        if (error != 0) return finish(2);
        client_send(h);
        break;
    case VEXN_EV_RECEIVE_READY:
        vexn_test::take_announced(h, size);
        break;
    case VEXN_EV_MESSAGE: {
        std::string got(static_cast<char *>(buf), static_cast<size_t>(size));
        free(buf);
        // A damaged message gives -1, which equals no count because back is widened to long long
        // for the comparison.
        if (payload_seq(got) != g_client.back) {
            fprintf(stderr, "vexn_peer client: message %u came back wrong\n", g_client.back);
            return finish(1);
        }
        if (++g_client.back == g_client.total) {
            printf("OK\n");
            fflush(stdout);
            return finish(0);
        }
        client_send(h);
        break;
    }
    case VEXN_EV_SEND_DONE:
        free(buf);
        break;
    case VEXN_EV_FLOW_RESUME:
        client_send(h);
        break;
    // Any end seen here is a failure, even one with error 0: success leaves through finish(0)
    // above.
    case VEXN_EV_DISCONNECTED:
        fprintf(stderr, "vexn_peer client: disconnected (%d)\n", error);
        return finish(2);
    default:
        break;
    }
}

uint32_t parse_address(const char *text) {
    struct in_addr a;
    if (inet_pton(AF_INET, text, &a) != 1) exit(64);
    return ntohl(a.s_addr);
}

int run_sink(uint32_t address) {
    int ls = socket(AF_INET, SOCK_STREAM, 0);
    // Set before listen so that the accepted socket inherits the small buffer and the sender soon
    // stalls.
    int small = 16 * 1024;
    setsockopt(ls, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    struct sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(address);
    if (bind(ls, reinterpret_cast<struct sockaddr *>(&sa), sizeof sa) != 0 || listen(ls, 1) != 0) return 3;
    socklen_t len = sizeof sa;
    getsockname(ls, reinterpret_cast<struct sockaddr *>(&sa), &len);
    printf("PORT %u\n", ntohs(sa.sin_port));
    fflush(stdout);
    int c = accept(ls, nullptr, nullptr);
    if (c < 0) return 3;
    char line[64];
    // The connection is accepted but unread while this waits for the go-ahead.
    if (read(0, line, sizeof line) <= 0) return 0;
    unsigned long long total = 0;
    char buf[65536];
    ssize_t n;
    while ((n = read(c, buf, sizeof buf)) > 0) total += static_cast<unsigned long long>(n);
    printf("BYTES %llu\n", total);
    fflush(stdout);
    close(c);
    close(ls);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3) return 64;
    std::string mode = argv[1];
    uint32_t address = parse_address(argv[2]);
    if (mode == "sink") return run_sink(address);
    if (argc < 4) return 64;
    uint32_t port = static_cast<uint32_t>(strtoul(argv[3], nullptr, 10));

    g_loop = loopa_create("vexn-peer", 0);
    loopa_watch_fd(g_loop, 0, LOOPA_EV_READ, on_stdin, nullptr);
    vexn_handle_t *h;
    if (vexn_handle_create(0, &h) != 0) return 3;
    g_handles.push_back(h);
    gensc_vexn_endpoint ep = vexn_test::endpoint(address, port);
    if (mode == "echo") {
        loopa_attach_vexn_handle(g_loop, h, echo_handler, 0, 0, 0);
        if (vexn_bind(h, 0, &ep, nullptr) != 0) return 3;
        gensc_vexn_endpoint local;
        // With port 0 the real port is known only after the bind; the flush gets it to the waiting
        // parent.
        vexn_get_local_endpoint(h, &local);
        printf("PORT %u\n", local.port);
        fflush(stdout);
    } else if (mode == "client" && argc >= 6) {
        g_client.total = static_cast<uint32_t>(strtoul(argv[4], nullptr, 10));
        g_client.rng.seed(static_cast<uint32_t>(strtoul(argv[5], nullptr, 10)));
        loopa_attach_vexn_handle(g_loop, h, client_handler, 0, 0, 0);
        if (vexn_connect(h, 0, &ep, nullptr) != 0) return 3;
    } else {
        return 64;
    }
    loopa_block(g_loop);
    return g_exit;
}
