// A stand-in aggregator for the stub tests: serves "fsdbagg" with
// libhaldrim and reports what it sees on standard output, one line per event.
//
//   fsdbagg_test_server <IPv4 address> [port]
//
// Activates on the address (port 0 or none: an ephemeral one), published as
// the aggregator publishes it, and prints "PORT <n>". A rack server that
// registers is answered (status 1, fabric mode 1), then sent a topology
// request (cookie 85) and a plane-state trap (plane 3, state 3). A plane-statistics request is answered with one entry
// per plane asked, every counter at its largest. Lines:
//   CONNECT <program> <pid>   REGISTER <rack>   TOPO_RESPONSE <cookie> <last>
//   PLANE_STATS <entries> <rx data cells of the last>   PLANES_STATISTICS <planes>
//   DISCONNECT <status>       ERROR <code>      ERROR send <result> (a send that failed)
// Ends at end of input, destroying its handles first.
#include <vector>

#include "fsdbagg_nexi_server.h"
#include "fsdbagg_test_messages.hpp"
#include "stub_test_server.hpp"

namespace {

using stub_test::say;
using stub_test::sent;

void on_register(fsdbagg_client_handle_t *c, gensc_fsdb_srvr_reg *msg, uint32_t request_id) {
    say("REGISTER %d", msg != nullptr ? static_cast<int>(msg->rack_num) : -1);
    // The answer, the request and the trap, sent in that order.
    gensc_fsdb_srvr_reg_resp resp;
    gensc_fsdb_topo_update topo;
    gensc_fsdbagg_plane_state_notify trap;
    gensc_fsdb_srvr_reg_resp_init(&resp);
    gensc_fsdb_topo_update_init(&topo);
    gensc_fsdbagg_plane_state_notify_init(&trap);
    gensc_fsdb_srvr_reg_resp_set_status(&resp, 1);
    gensc_fsdb_srvr_reg_resp_set_fabric_mode(&resp, 1);
    gensc_fsdbagg_plane_state_notify_set_plane_id(&trap, 3);
    gensc_fsdbagg_plane_state_notify_set_oper_state(&trap, 3);
    sent(fsdbagg_fsdb_registered(c, &resp, 1, 0, request_id));
    sent(fsdbagg_topo_update_request(c, &topo, 85));
    sent(fsdbagg_plane_state_change_trap_notify(c, &trap));
}

void on_topo_update_response(fsdbagg_client_handle_t *, gensc_fsdb_topo_update *, bool last, int, uint64_t cookie) {
    say("TOPO_RESPONSE %llu %d", static_cast<unsigned long long>(cookie), last ? 1 : 0);
}

void on_plane_stats(fsdbagg_client_handle_t *, gensc_fsdb_plane_stats_notify *msg) {
    const uint32_t n = msg != nullptr ? msg->plane_data_count : 0;
    const unsigned long long last = n > 0 ? msg->plane_data[n - 1].stats.rx_data_cells : 0;
    say("PLANE_STATS %u %llu", n, last);
}

void on_planes_statistics(fsdbagg_client_handle_t *c, gensc_fsdbagg_planes_statistics_request *msg,
                          uint32_t request_id) {
    const uint32_t n = msg != nullptr ? msg->plane_id_count : 0;
    say("PLANES_STATISTICS %u", n);
    std::vector<gensc_fsdbagg_plane_statistics> planes;
    for (uint32_t i = 0; i < n; i++) {
        planes.push_back(fsdbagg_test::largest_plane_statistics(msg->plane_id[i]));
    }
    gensc_fsdbagg_planes_statistics_response resp;
    gensc_fsdbagg_planes_statistics_response_init(&resp);
    resp.plane_statistics = planes.data();
    resp.plane_statistics_count = n;
    resp.has.plane_statistics = n > 0;
    sent(fsdbagg_client_planes_statistics_response(c, &resp, 1, 0, request_id));
}

void serve(fsdbagg_server_handle_t *s) {
    fsdbagg_server_set_fsdb_register_callback(s, on_register);
    fsdbagg_server_set_topo_update_response_callback(s, on_topo_update_response);
    fsdbagg_server_set_plane_stats_notify_callback(s, on_plane_stats);
    fsdbagg_server_set_client_planes_statistics_request_callback(s, on_planes_statistics);
}

}  // namespace

STUB_TEST_STAND_IN(fsdbagg, fsdbagg_server_handle_t, fsdbagg_client_handle_t, fsdbagg_server_handle_create, serve, 2,
                   {{10, 0}, {1, 1}, {2, 1}})
