// A stand-in rack fabric database server for the stub tests: serves "fsdb"
// with libmeddrin, published as the rack server publishes it (rack 0), and
// reports what it sees on standard output, one line per event.
//
//   fsdb_test_server <IPv4 address> [port]
//
// Activates on the address (port 0 or none: an ephemeral one) and prints
// "PORT <n>". Every driver that registers is answered (status 0, fabric
// mode 1) and then sent one topology request (cookie 85); every link-status
// notify is answered with a link-status response notify. Lines:
//   CONNECT <program> <pid>   REGISTER <driver name>   TOPO_RESPONSE <cookie> <last>
//   LINK_STATUS <pairs>       DISCONNECT <status>       ERROR <code>   ERROR send <result>
// Ends at end of input, destroying its handles first.
#include "fsdb_nexi_server.h"
#include "stub_test_server.hpp"

namespace {

using stub_test::say;
using stub_test::sent;

void on_register(fsdb_client_handle *c, gensc_fsdb_client_info *msg, uint32_t request_id) {
    say("REGISTER %s", msg != nullptr && msg->drvr_name != nullptr ? msg->drvr_name : "-");
    gensc_fsdb_client_registration_resp resp;
    gensc_fsdb_client_registration_resp_init(&resp);
    gensc_fsdb_client_registration_resp_set_status(&resp, 0);
    gensc_fsdb_client_registration_resp_set_fabric_mode(&resp, 1);
    sent(fsdb_client_registered(c, &resp, 1, 0, request_id));
    gensc_fsdb_topo_update topo;
    gensc_fsdb_topo_update_init(&topo);
    gensc_fsdb_topo_update_set_status(&topo, 0);
    sent(fsdb_topo_update_request(c, &topo, 85));
}

void on_topo_response(fsdb_client_handle *, gensc_fsdb_topo_update_response_info *, bool last, int, uint64_t cookie) {
    say("TOPO_RESPONSE %llu %d", static_cast<unsigned long long>(cookie), last ? 1 : 0);
}

void on_link_status(fsdb_client_handle *c, gensc_fsdb_link_status_update_from_driver *msg) {
    say("LINK_STATUS %u", msg != nullptr ? msg->linkpair_oper_count : 0);
    gensc_fsdb_link_status_update_response_to_driver rsp;
    gensc_fsdb_link_status_update_response_to_driver_init(&rsp);
    sent(fsdb_link_status_update_rsp_notify(c, &rsp));
}

void serve(fsdb_server_handle *s) {
    fsdb_server_set_client_register_callback(s, on_register);
    fsdb_server_set_topo_update_response_callback(s, on_topo_response);
    fsdb_server_set_link_status_update_notify_from_driver_callback(s, on_link_status);
}

}  // namespace

STUB_TEST_STAND_IN(fsdb, fsdb_server_handle, fsdb_client_handle,
                   (stub_test::create_of<fsdb_server_handle, fsdb_server_handle_create>), serve, 1,
                   {{10, 0}, {1, 1}, {2, 1}})
