// What the test peer programs of the stub tests share: what they publish
// from the command line, one line of report on standard output, the
// connections they serve, and serving until the test closes their input.
// Header only.
//
// A stand-in server runs as "<program> <IPv4 address> [port]": it activates
// its service there (no port or 0: an ephemeral one, which the directory
// client fills into the publication), prints "PORT <n>" and serves until its
// input ends; then it destroys its handles and exits 0.
#ifndef STUBENG_TEST_STUB_TEST_SERVER_HPP
#define STUBENG_TEST_STUB_TEST_SERVER_HPP

#include <arpa/inet.h>
#include <errno.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <utility>
#include <vector>

#include "brisel_ds.h"
#include "ktrail.h"
#include "loopa.h"
#include "vexn.h"

namespace stub_test {

inline void say(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
inline void say(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vprintf(fmt, ap);
    va_end(ap);
    putchar('\n');
    fflush(stdout);
}

// Says "ERROR send <rc>" when a sender did not send (rc, its result).
inline void sent(int rc) {
    if (rc != 0) {
        say("ERROR send %d", rc);
    }
}

// The service description of the command line, with its type and {key,
// integer value} attributes; the attributes live in the record.
struct description {
    gensc_ds_service_description d;
    std::vector<gensc_ds_service_attribute> attributes;
};

// False, with a line on standard error, when the command line does not parse.
inline bool description_of_args(int argc, char **argv, int32_t type,
                                const std::vector<std::pair<int32_t, int32_t>> &attributes, description *out) {
    in_addr addr{};
    if (argc < 2 || argc > 3 || inet_pton(AF_INET, argv[1], &addr) != 1) {
        fprintf(stderr, "usage: %s <IPv4 address> [port]\n", argv[0]);
        return false;
    }
    gensc_ds_service_description_init(&out->d);
    gensc_vexn_endpoint_init(&out->d.endpoint);
    gensc_vexn_endpoint_set_address(&out->d.endpoint, ntohl(addr.s_addr));
    gensc_vexn_endpoint_set_port(&out->d.endpoint, argc > 2 ? static_cast<uint32_t>(atoi(argv[2])) : 0);
    out->d.has.endpoint = 1;
    out->d.service_type = type;
    out->d.has.service_type = 1;
    for (auto [key, value] : attributes) {
        gensc_ds_service_attribute a;
        gensc_ds_service_attribute_init(&a);
        a.key = key;
        a.int_value = value;
        a.has.key = a.has.int_value = 1;
        out->attributes.push_back(a);
    }
    if (!out->attributes.empty()) {
        out->d.attributes = out->attributes.data();
        out->d.attributes_count = static_cast<int32_t>(out->attributes.size());
        out->d.has.attributes = 1;
    }
    return true;
}

// Runs loop until standard input ends, then calls finish (which releases
// the program's handles) and destroys the loop; the loop's result.
inline int serve_until_input_ends(loopa_t *loop, void (*finish)()) {
    static loopa_t *serving;
    static void (*done)();
    serving = loop;
    done = finish;
    loopa_attach_fd(
        loop, STDIN_FILENO, 0,
        [](int fd, uint16_t, void *) {
            char buf[256];
            if (read(fd, buf, sizeof buf) > 0) {
                return;
            }
            done();
            loopa_destroy(serving);
        },
        LOOPA_EV_READ, nullptr, 0, 0);
    return loopa_block(loop);
}

// The server handle (S) of a stand-in and the connections it serves (C,
// per-client handles): the fixed callbacks, which report
//   CONNECT <program> <pid>   DISCONNECT <status>   ERROR <code>
// and the program's run. `stub` holds the service's own operations
// (STUB_TEST_OPERATIONS names them).
template <class S, class C>
struct serving {
    struct operations {
        int (*activate)(S *, const gensc_ds_service_description *);
        int (*deactivate)(S *);
        int (*destroy)(S *);
        vexn_handle_t *(*transport)(S *);
        const char *(*argv0)(C *);
        uint64_t (*pid)(C *);
        int (*destroy_client)(C *);
        void (*set_connect)(S *, void (*)(C *, S *, int));
        void (*set_disconnect)(S *, void (*)(C *, int));
        void (*set_error)(S *, void (*)(C *, S *, int));
    };
    static inline operations stub;
    static inline S *server;
    static inline std::set<C *> clients;  // handshaken, ours to destroy

    static void on_connect(C *c, S *, int status) {
        if (status != 0 || c == nullptr) {
            return;
        }
        clients.insert(c);
        const char *argv0 = stub.argv0(c);
        say("CONNECT %s %llu", argv0 != nullptr ? argv0 : "-", static_cast<unsigned long long>(stub.pid(c)));
    }
    static void on_disconnect(C *c, int status) {
        say("DISCONNECT %d", status);
        clients.erase(c);
        stub.destroy_client(c);
    }
    static void on_error(C *, S *, int code) { say("ERROR %d", code); }

    // Sets the fixed callbacks, activates s with desc, says where it listens
    // and serves until the end of input; the program's exit status.
    static int run(loopa_t *loop, S *s, const description &desc) {
        server = s;
        stub.set_connect(s, on_connect);
        stub.set_disconnect(s, on_disconnect);
        stub.set_error(s, on_error);
        if (stub.activate(s, &desc.d) != 0) {
            say("ACTIVATE FAILED");
            return 1;
        }
        gensc_vexn_endpoint bound;
        gensc_vexn_endpoint_init(&bound);
        vexn_get_local_endpoint(stub.transport(s), &bound);
        say("PORT %u", bound.port);
        return serve_until_input_ends(loop, finish) == 0 ? 0 : 1;
    }

private:
    // At the end of input: the handles go before the program does.
    static void finish() {
        for (C *c : clients) {
            stub.destroy_client(c);
        }
        clients.clear();
        stub.deactivate(server);
        stub.destroy(server);
    }
};

// The whole program of a stand-in server: the description from its command
// line (with the service type and {key, integer value} attributes given),
// its traces under the program's name, its server handle made by create on
// a loop of its own, the service's callbacks set by serve, and then
// serving::run. The program's exit status. STUB_TEST_STAND_IN writes the
// main that calls it.
template <class S, class C>
int stand_in_main(int argc, char **argv, int32_t type, const std::vector<std::pair<int32_t, int32_t>> &attributes,
                  const typename serving<S, C>::operations &stub, int (*create)(S **, loopa_t *), void (*serve)(S *)) {
    description desc;
    if (!description_of_args(argc, argv, type, attributes, &desc)) {
        return 2;
    }
    ktrail_set_process_name(program_invocation_short_name);
    loopa_t *loop = loopa_create(program_invocation_short_name, 0);
    S *server = nullptr;
    if (loop == nullptr || create(&server, loop) != 0) {
        return 1;
    }
    serving<S, C>::stub = stub;
    serve(server);
    return serving<S, C>::run(loop, server, desc);
}

// A server handle made the way most services make it: (out, loop, unused).
template <class S, int (*Create)(S **, loopa_t *, void *)>
int create_of(S **out, loopa_t *loop) {
    return Create(out, loop, nullptr);
}

}  // namespace stub_test

// The main of the stand-in server of service prefix p: server handles S and
// per-client handles C, made by create (S **, loopa_t *), published with
// service type `type` and the attributes given (a braced list), its
// callbacks set by serve (S *).
#define STUB_TEST_STAND_IN(p, S, C, create, serve, type, ...) \
    int main(int argc, char **argv) { \
        return stub_test::stand_in_main<S, C>(argc, argv, type, __VA_ARGS__, STUB_TEST_OPERATIONS(p), create, serve); \
    }

// The operations of service prefix p for stub_test::serving.
#define STUB_TEST_OPERATIONS(p) \
    { \
        p##_server_activate, p##_server_deactivate, p##_server_handle_destroy, p##_server_get_transport, \
            p##_client_get_client_argv0, p##_client_get_pid, p##_client_handle_destroy, \
            p##_server_set_connect_callback, p##_server_set_disconnect_callback, p##_server_set_error_callback \
    }

#endif
