// A stand-in rack fabric database server for the stub tests: serves "fsdb"
// with libmeddrin and reports what it sees on standard output, one line
// per event.
//
//   fsdb_test_server <IPv4 address> [port]
//
// Listens on the address (port 0 or none: an ephemeral one) and prints
// "PORT <n>". Every driver that registers is answered (status 0, fabric
// mode 1) and then sent one topology request (cookie 85); every link-status
// notify is answered with a link-status response notify. Lines:
//   CONNECT <program> <pid>   REGISTER <driver name>   TOPO_RESPONSE <cookie> <last>
//   LINK_STATUS <pairs>       DISCONNECT <status>       ERROR <code>
// Ends at end of input, destroying its handles first.
#include <arpa/inet.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "fsdb_nexi_server.h"

namespace {

loopa_t *loop;
fsdb_server_handle *server;
std::set<fsdb_client_handle *> clients;  // handshaken, ours to destroy

void say(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void say(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vprintf(fmt, ap);
    va_end(ap);
    putchar('\n');
    fflush(stdout);
}

void on_connect(fsdb_client_handle *c, fsdb_server_handle *, int status)
{
    if (status == 0) {
        clients.insert(c);
        const char *argv0 = fsdb_client_get_client_argv0(c);
        say("CONNECT %s %llu", argv0 != nullptr ? argv0 : "-", static_cast<unsigned long long>(fsdb_client_get_pid(c)));
    }
}

void on_disconnect(fsdb_client_handle *c, int status)
{
    say("DISCONNECT %d", status);
    clients.erase(c);
    fsdb_client_handle_destroy(c);
}

void on_error(fsdb_client_handle *, fsdb_server_handle *, int code) { say("ERROR %d", code); }

void on_register(fsdb_client_handle *c, gensc_fsdb_client_info *msg, uint32_t request_id)
{
    say("REGISTER %s", msg != nullptr && msg->drvr_name != nullptr ? msg->drvr_name : "-");
    gensc_fsdb_client_registration_resp resp;
    gensc_fsdb_client_registration_resp_init(&resp);
    gensc_fsdb_client_registration_resp_set_status(&resp, 0);
    gensc_fsdb_client_registration_resp_set_fabric_mode(&resp, 1);
    if (fsdb_client_registered(c, &resp, 1, 0, request_id) != 0) {
        say("ERROR send");
    }
    gensc_fsdb_topo_update topo;
    gensc_fsdb_topo_update_init(&topo);
    gensc_fsdb_topo_update_set_status(&topo, 0);
    if (fsdb_topo_update_request(c, &topo, 85) != 0) {
        say("ERROR send");
    }
}

void on_topo_response(fsdb_client_handle *, gensc_fsdb_topo_update_response_info *, bool last, int, uint64_t cookie)
{
    say("TOPO_RESPONSE %llu %d", static_cast<unsigned long long>(cookie), last ? 1 : 0);
}

void on_link_status(fsdb_client_handle *c, gensc_fsdb_link_status_update_from_driver *msg)
{
    say("LINK_STATUS %u", msg != nullptr ? msg->linkpair_oper_count : 0);
    gensc_fsdb_link_status_update_response_to_driver rsp;
    gensc_fsdb_link_status_update_response_to_driver_init(&rsp);
    if (fsdb_link_status_update_rsp_notify(c, &rsp) != 0) {
        say("ERROR send");
    }
}

void on_input(int fd, uint16_t, void *)
{
    char buf[256];
    if (read(fd, buf, sizeof buf) > 0) {
        return;
    }
    for (fsdb_client_handle *c : clients) {
        fsdb_client_handle_destroy(c);
    }
    clients.clear();
    fsdb_server_deactivate(server);
    fsdb_server_handle_destroy(server);
    loopa_destroy(loop);
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: %s <IPv4 address> [port]\n", argv[0]);
        return 2;
    }
    in_addr addr{};
    if (inet_pton(AF_INET, argv[1], &addr) != 1) {
        fprintf(stderr, "%s: bad address %s\n", argv[0], argv[1]);
        return 2;
    }
    ktrail_set_process_name("fsdb_test_server");
    loop = loopa_create("fsdb-test-server", 0);
    if (loop == nullptr || fsdb_server_handle_create(&server, loop, nullptr) != 0) {
        return 1;
    }
    fsdb_server_set_connect_callback(server, on_connect);
    fsdb_server_set_disconnect_callback(server, on_disconnect);
    fsdb_server_set_error_callback(server, on_error);
    fsdb_server_set_client_register_callback(server, on_register);
    fsdb_server_set_topo_update_response_callback(server, on_topo_response);
    fsdb_server_set_link_status_update_notify_from_driver_callback(server, on_link_status);
    gensc_vexn_endpoint ep;
    gensc_vexn_endpoint_init(&ep);
    gensc_vexn_endpoint_set_address(&ep, ntohl(addr.s_addr));
    gensc_vexn_endpoint_set_port(&ep, argc > 2 ? static_cast<uint32_t>(atoi(argv[2])) : 0);
    if (fsdb_server_bind(server, &ep) != 0) {
        say("BIND FAILED");
        return 1;
    }
    gensc_vexn_endpoint bound;
    gensc_vexn_endpoint_init(&bound);
    vexn_get_local_endpoint(fsdb_server_get_transport(server), &bound);
    say("PORT %u", bound.port);
    loopa_attach_fd(loop, STDIN_FILENO, 0, on_input, LOOPA_EV_READ, nullptr, 0, 0);
    return loopa_block(loop) == 0 ? 0 : 1;
}
