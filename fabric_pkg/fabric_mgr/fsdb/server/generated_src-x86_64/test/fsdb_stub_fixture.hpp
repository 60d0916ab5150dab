// Fixture of the "fsdb" stub tests: a loop, the fake transport and
// directory service, trace read-back, recording callbacks of both sides.
#ifndef FSDB_STUB_FIXTURE_HPP
#define FSDB_STUB_FIXTURE_HPP

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fabric_test_root.h"
#include "fsdb_nexi.h"
#include "fsdb_nexi_server.h"
#include "ipc_fake.hpp"
#include "stub_test_support.hpp"
#include "stubeng/stubeng.hpp"
#include "stubeng/stubeng_test.hpp"
#include "vexn_fake.h"

namespace fsdb_test {

using namespace stub_test;  // the shared helpers of every stub test

inline event ev(const char *what, void *h = nullptr, void *server = nullptr, int status = 0)
{
    event e;
    e.what = what;
    e.h = h;
    e.server = server;
    e.status = status;
    return e;
}

// What the callbacks record, and what they do besides (set by a test).
struct recorder : stub_test::events {
    bool keep = false;                         // mark received messages kept
    std::vector<gensc_fsdb_client_info> kept;  // copies of kept records
    void (*then)(void *h) = nullptr;           // run at the end of every message callback
};

recorder &rec();

// Callbacks of the server side.
void srv_connect(fsdb_client_handle *c, fsdb_server_handle *s, int status);
void srv_disconnect(fsdb_client_handle *c, int status);
void srv_error(fsdb_client_handle *c, fsdb_server_handle *s, int code);
void srv_flow(fsdb_client_handle *c);
void srv_client_register(fsdb_client_handle *c, gensc_fsdb_client_info *msg, uint32_t request_id);
void srv_link_status(fsdb_client_handle *c, gensc_fsdb_link_status_update_from_driver *msg);
void srv_topo_response(fsdb_client_handle *c, gensc_fsdb_topo_update_response_info *msg, bool last, int status,
                       uint64_t cookie);
void srv_card_admin_response(fsdb_client_handle *c, gensc_fsdb_set_card_admin_state_response *msg, bool last,
                             int status, uint64_t cookie);

// Callbacks of the client side.
void cli_connect(fsdb_handle *h, int status, void *user_data);
void cli_disconnect(fsdb_handle *h, int status, void *user_data);
void cli_error(fsdb_handle *h, int code);
void cli_registered(fsdb_handle *h, gensc_fsdb_client_registration_resp *msg, bool last, int status,
                    uint64_t cookie);
void cli_topo_request(fsdb_handle *h, gensc_fsdb_topo_update *msg, uint32_t request_id);

// Encoded payloads.
std::string client_info(const char *name, uint32_t version = 1);
std::string empty_payload();

class StubTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs the delayed releases (the loop is gone for the rest of the test).
    void run_loop() { env_->run_loop(); }

    // Server with every recording callback set, not activated.
    fsdb_server_handle *make_server();
    // A connection accepted on the server: its transport, with its INIT sent.
    vexn_handle_t *accept_client(fsdb_server_handle *s);
    fsdb_client_handle *handle_of(vexn_handle_t *t)
    {
        return static_cast<fsdb_client_handle *>(vexn_handle_get_user_context(t));
    }
    // Accepted and handshaken: the per-client handle.
    fsdb_client_handle *connected_client(fsdb_server_handle *s, vexn_handle_t **t = nullptr);

    // Client with every recording callback set, connected to an endpoint and
    // handshaken; its transport in *t.
    fsdb_handle *make_client();
    fsdb_handle *connected_server_side(vexn_handle_t **t);

    fabric_test::TempRoot root_;
    std::unique_ptr<stub_test::surroundings> env_;
    loopa_t *loop_ = nullptr;
};

}  // namespace fsdb_test

#endif
