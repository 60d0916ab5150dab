// One side of a service as the stub tests drive it without its types: its
// exported names behind untyped calls, and a recording callback
// (stub_recorder.hpp) for every slot. stubgen writes them for every side
// from its catalogue: `<service>_<side>_ops` (<header>_ops.cc, which needs
// only the side's exported names, so a test of the shared library can use
// it) and `<service>_<side>_tables`, the same with the side's descriptor
// (<header>_tables.cc, for the tests linked with the side's objects);
// stub_library() makes both the library <target>_tables. Header only.
#ifndef STUBENG_TEST_STUB_TABLES_HPP
#define STUBENG_TEST_STUB_TABLES_HPP

#include <cstdint>

#include "loopa.h"
#include "stubeng/stubeng.hpp"
#include "vexn.h"

namespace stub_test {

// Sends msg (a record of the message's payload type, or null) on h, the
// sending end (a per-client handle of a server, a client handle); arg is the
// cookie of a request or two-phase request, the request id of a response,
// the entry id of a commit. The sender's result.
using send_fn = int (*)(void *h, void *msg, uint64_t arg, int last, int status);
// Sets the recording callback (on) or none on the owner's table.
using set_fn = void (*)(void *owner, bool on);

struct side_ops {
    const send_fn *send;           // one per sd->tx; an ack's is null (the receive path sends it)
    const set_fn *set;             // one per sd->rx, its plain setter; a commit's is null
    const set_fn *set_for;         // one per sd->rx: a response's _for_ setter, null for every other
    void (*set_all)(void *owner);  // the recording callback in every fixed slot and every message's
    int (*create)(void **out, loopa_t *loop, void *user_context);
    int (*destroy)(void *owner);
    vexn_handle_t *(*transport)(void *owner);  // a server's listener, a client's connection
    const char *(*version)(void *owner);       // its own version
    // Server sides; null on a client.
    int (*bind)(void *owner, const gensc_vexn_endpoint *ep);
    int (*activate)(void *owner, const gensc_ds_service_description *d);
    // A connection end: a per-client handle of a server, a client handle.
    int (*end_destroy)(void *end);
    int32_t (*error_code)(void *end);
    // Client sides; null on a server (play_pending: also without two-phase requests).
    int (*connect)(void *owner, void *user_data);
    int (*connect_with_endpoint)(void *owner, const gensc_vexn_endpoint *ep, void *user_data);
    int (*play_pending)(void *owner);
};

struct tables : side_ops {
    const stubeng::side *sd;
};

}  // namespace stub_test

// Declares the tables of both sides of service s.
#define STUB_TEST_TABLES(s) \
    extern const stub_test::tables s##_server_tables; \
    extern const stub_test::tables s##_client_tables

#endif
