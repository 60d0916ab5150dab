// Fixture of the "fsdb" stub tests: a loop, the fake transport and
// directory service, trace read-back, recording callbacks of both sides.
#ifndef FSDB_STUB_FIXTURE_HPP
#define FSDB_STUB_FIXTURE_HPP

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fabric_test_root.h"
#include "fsdb_nexi.h"
#include "fsdb_nexi_server.h"
#include "ipc_fake.hpp"
#include "ktrail_test.h"
#include "stubeng/stubeng.hpp"
#include "stubeng/stubeng_test.hpp"
#include "vexn_fake.h"

namespace fsdb_test {

// One callback the stub made.
struct event {
    std::string what;
    void *h = nullptr;
    void *server = nullptr;
    int status = 0;
    uint32_t request_id = 0;
    bool last = false;
    uint64_t cookie = 0;
    bool had_msg = false;
    std::string text;  // a string field of the message, when it has one
    void *user_data = nullptr;
};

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
struct recorder {
    std::vector<event> events;
    bool keep = false;                         // mark received messages kept
    std::vector<gensc_fsdb_client_info> kept;  // copies of kept records
    void (*then)(void *h) = nullptr;           // run at the end of every message callback
    std::vector<event> of(const std::string &what) const
    {
        std::vector<event> out;
        std::copy_if(events.begin(), events.end(), std::back_inserter(out),
                     [&](const event &e) { return e.what == what; });
        return out;
    }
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

    // Lines of a trace buffer, placeholders as written.
    std::vector<std::string> lines(const char *buffer) { return ktrail_test_lines(buffer, KTRAIL_READ_RAW); }
    bool has_line(const char *buffer, const std::string &text)
    {
        auto l = lines(buffer);
        return std::find(l.begin(), l.end(), text) != l.end();
    }
    int count_line(const char *buffer, const std::string &text)
    {
        auto l = lines(buffer);
        return static_cast<int>(std::count(l.begin(), l.end(), text));
    }
    // Runs the delayed releases (the loop is made again for the rest of the test).
    void run_loop();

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

    // Frames the transport accepted from h, oldest first.
    std::vector<std::string> sent(vexn_handle_t *h)
    {
        std::vector<std::string> out;
        for (auto &f : vexn_fake::frames(h)) out.push_back(f.bytes);
        return out;
    }
    ipc_fake::header last_header(vexn_handle_t *h, std::string *payload = nullptr)
    {
        ipc_fake::header hdr;
        auto f = sent(h);
        EXPECT_FALSE(f.empty());
        if (!f.empty()) {
            EXPECT_TRUE(ipc_fake::parse_frame(f.back(), &hdr, payload));
        }
        return hdr;
    }
    // Returns every accepted buffer of h through event 0.
    void complete_all(vexn_handle_t *h)
    {
        while (vexn_fake::complete_send(h)) {
        }
    }

    fabric_test::TempRoot root_;
    loopa_t *loop_ = nullptr;
};

}  // namespace fsdb_test

#endif
