// Fixture of the stub engine's own tests: both sides of the "stubtest"
// catalogue (stubtest.catalog) on the fake transport and directory, every
// callback recording, with the typed handles of the catalogue.
#ifndef STUBTEST_FIXTURE_HPP
#define STUBTEST_FIXTURE_HPP

#include <string>

#include "stub_test_support.hpp"
#include "stubtest_nexi.h"
#include "stubtest_nexi_server.h"

STUB_TEST_TABLES(stubtest);

namespace stubtest {

using namespace stub_test;
using ipc_fake::fid;
using ipc_fake::frame;

constexpr buffers kSrv{"stubtest_nexi_server_info", "stubtest_nexi_server_error", "stubtest_nexi_server_conn",
                       "stubtest_nexi_server_msc"};
constexpr buffers kCli{"stubtest_nexi_info", "stubtest_nexi_error", "stubtest_nexi_conn", "stubtest_nexi_msc"};

// Function ids of the catalogue. Client to server:
constexpr uint32_t kRegister = 1, kTopoResponse = 2, kReportResponse = 3, kLinkNotify = 4, kLookupRequest = 5;
// Server to client:
constexpr uint32_t kRegistered = 1, kUnregistered = 2, kTopoRequest = 3, kReportRequest = 4, kStatusNotify = 5,
                   kStandbyRequest = 6, kLookupResponse = 7;

// A leaf with its string set, encoded.
std::string leaf(const std::string &s);

class EngineTest : public service_fixture<stubtest_server_tables, stubtest_client_tables> {
protected:
    const tables &srv_t() const { return stubtest_server_tables; }
    const tables &cli_t() const { return stubtest_client_tables; }

    // A server with the recording callbacks, bound, not activated.
    stubtest_server_handle *make_server() {
        return static_cast<stubtest_server_handle *>(stub_fixture::make_server(srv_t()));
    }
    vexn_handle_t *accept_client(stubtest_server_handle *s) { return stub_fixture::accept_client(srv_t(), s); }
    stubtest_client_handle *handle_of(vexn_handle_t *t) { return static_cast<stubtest_client_handle *>(end_of(t)); }
    // Accepted and handshaken.
    stubtest_client_handle *connected_client(stubtest_server_handle *s, vexn_handle_t **t = nullptr) {
        return static_cast<stubtest_client_handle *>(stub_fixture::connected_client(srv_t(), s, t));
    }
    // A client with the recording callbacks.
    stubtest_handle *make_client() { return static_cast<stubtest_handle *>(stub_fixture::make_client(cli_t())); }
    stubtest_handle *connected_server_side(vexn_handle_t **t, bool handshake = true) {
        return static_cast<stubtest_handle *>(stub_fixture::connected_server_side(cli_t(), t, handshake));
    }
};

}  // namespace stubtest

#endif
