// Fixture of the "fsdbagg" stub tests: a loop, the fake transport and
// directory service, trace read-back, a recording callback on every slot of
// both sides, and the two sides wired to each other through the fake.
#ifndef FSDBAGG_STUB_FIXTURE_HPP
#define FSDBAGG_STUB_FIXTURE_HPP

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fabric_test_root.h"
#include "fsdbagg_nexi.h"
#include "fsdbagg_nexi_server.h"
#include "ipc_fake.hpp"
#include "stub_test_support.hpp"
#include "stubeng/stubeng.hpp"
#include "stubeng/stubeng_test.hpp"
#include "vexn_fake.h"

extern const stubeng::side &fsdbagg_server_side;
extern const stubeng::side &fsdbagg_client_side;

namespace fsdbagg_test {

using namespace stub_test;  // the shared helpers of every stub test

// What the callbacks record, and what they do besides (set by a test).
// Message callbacks are named by the message (without "fsdbagg_"), the
// fixed ones "connect", "disconnect", "error", "flow".
struct recorder : stub_test::events {
    bool keep = false;                // mark received messages kept (the fixture releases them)
    size_t kept = 0;                  // messages kept so far
    void (*then)(void *h) = nullptr;  // run at the end of every callback but error and flow
};

recorder &rec();

// One row of the catalogue with the typed calls of its stubs.
struct row {
    uint32_t id;
    stubeng::kind k;
    const char *iface;    // "fsdb_register"
    const char *payload;  // "gensc_fsdb_srvr_reg"
    const char *partner;  // the message it pairs with, "none"
    uint32_t partner_id;
    uint32_t first_buffer;
    // Its sender with an empty message, on the sending end's handle (the
    // per-client handle for server to client, the client handle for client
    // to server); arg is the cookie of a request, the request id of a response.
    int (*send)(void *h, uint64_t arg, int last, int status);
    // Its setter on the receiving side's owner (client handle, server handle)
    // with the recording callback.
    void (*set)(void *owner);
};

const std::vector<row> &s2c_rows();
const std::vector<row> &c2s_rows();
const row &s2c(const std::string &iface);
const row &c2s(const std::string &iface);

// Both stubs, each the other's peer through the fake transport.
struct linked {
    fsdbagg_server_handle *srv = nullptr;
    fsdbagg_client_handle *conn = nullptr;  // the server's end
    vexn_handle_t *conn_t = nullptr;
    fsdbagg_handle *cli = nullptr;
    vexn_handle_t *cli_t = nullptr;
};

class StubTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs the delayed releases (the loop is gone for the rest of the test).
    void run_loop() { env_->run_loop(); }

    // Server with every recording callback set, bound, not activated.
    fsdbagg_server_handle *make_server();
    // A connection accepted on the server: its transport, with its INIT sent.
    vexn_handle_t *accept_client(fsdbagg_server_handle *s);
    fsdbagg_client_handle *handle_of(vexn_handle_t *t)
    {
        return static_cast<fsdbagg_client_handle *>(vexn_handle_get_user_context(t));
    }
    // Accepted, the peer's INIT delivered and the transport up: the per-client handle.
    fsdbagg_client_handle *connected_client(fsdbagg_server_handle *s, vexn_handle_t **t);

    // Client with every recording callback set.
    fsdbagg_handle *make_client();
    // Connected to an endpoint, the transport up (local end 127.0.0.1), its
    // INIT sent; the server's INIT delivered when handshake is set.
    fsdbagg_handle *connected_server_side(vexn_handle_t **t, bool handshake = true);

    // Server and client handshaken with each other.
    linked link();
    // Delivers every frame either side has sent to the other, until none is left.
    void pump(const linked &l);
    void unlink(linked &l);

    fabric_test::TempRoot root_;
    std::unique_ptr<stub_test::surroundings> env_;
    loopa_t *loop_ = nullptr;
    stub_test::relay relay_;
};

}  // namespace fsdbagg_test

#endif
