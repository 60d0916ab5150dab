// A stand-in active fgid manager for the stub tests: serves "fgid_driver"
// with libhovsted and mirrors three changes to every client that
// registers, as the active manager does to its standby. Reports on
// standard output, one line per event.
//
//   fgid_driver_test_active <IPv4 address> [port]
//
// Activates on the address (port 0 or none: an ephemeral one) and prints
// "PORT <n>". A registration is answered (rack 3, status 0); then three
// two-phase requests follow on that connection: a client registration
// ("mcastd", cookie 11), an allocation answer (fgids 0x2000 and 0x2001,
// cookie 12) and a logical-router update ("lr1", cookie 13). Each ack is
// reported; the first two are committed with the entry id the ack carried,
// the third is held back. Lines:
//   CONNECT <program> <pid>   REGISTER   ACK <ack> <cookie> <status> COMMIT|HOLD
//   DISCONNECT <status>       ERROR <what>
// Ends at end of input, destroying its handles first.

#include <cstdlib>

#include "fgid_driver_nexi_server.h"
#include "stub_test_server.hpp"

namespace {

using stub_test::say;
using serving = stub_test::serving<fgid_driver_server_handle, fgid_driver_client_handle>;

// A heap copy of a record: the message belongs to the exchange until its
// ack hands it back, and is released then.
template <class T, int32_t (*Dup)(T *, const T *, gensc_alloc_fn, void *)> T *copy_of(const T &m)
{
    auto *c = static_cast<T *>(calloc(1, sizeof(T)));
    Dup(c, &m, gensc_std_alloc, nullptr);
    return c;
}

template <class T, void (*Free)(T *, gensc_release_fn, void *, uint32_t)> void release(T *m)
{
    Free(m, gensc_std_release, nullptr, 0);
    free(m);
}

void on_register(fgid_driver_client_handle *c, gensc_fgid_driver_info *, uint32_t request_id)
{
    say("REGISTER");
    gensc_fgid_driver_reg_resp resp;
    gensc_fgid_driver_reg_resp_init(&resp);
    gensc_fgid_driver_reg_resp_set_rack(&resp, 3);
    gensc_fgid_driver_reg_resp_set_status(&resp, 0);
    if (fgid_driver_reg_response(c, &resp, 1, 0, request_id) != 0) {
        say("ERROR send");
    }
    gensc_fgid_client_info reg;
    gensc_fgid_client_info_init(&reg);
    gensc_fgid_client_info_set_client_name(&reg, "mcastd");
    auto *r = copy_of<gensc_fgid_client_info, gensc_fgid_client_info_duplicate>(reg);
    if (fgid_driver_stdby_client_reg_request(c, r, 11) != 0) {
        say("ERROR send");
        release<gensc_fgid_client_info, gensc_fgid_client_info_free_ext>(r);
    }
    gensc_fgid_alloc_resp_pending_ack alloc;
    gensc_fgid_alloc_resp_pending_ack_init(&alloc);
    const uint32_t fgids[] = {0x2000, 0x2001};
    gensc_fgid_alloc_resp_pending_ack_set_fgids(&alloc, fgids, 2);
    auto *a = copy_of<gensc_fgid_alloc_resp_pending_ack, gensc_fgid_alloc_resp_pending_ack_duplicate>(alloc);
    if (fgid_driver_stdby_alloc_resp(c, a, 12) != 0) {
        say("ERROR send");
        release<gensc_fgid_alloc_resp_pending_ack, gensc_fgid_alloc_resp_pending_ack_free_ext>(a);
    }
    gensc_fgid_sdrmgr_req_resp sdr;
    gensc_fgid_sdrmgr_req_resp_init(&sdr);
    gensc_fgid_sdrmgr_req_resp_set_sdr_name(&sdr, "lr1");
    auto *u = copy_of<gensc_fgid_sdrmgr_req_resp, gensc_fgid_sdrmgr_req_resp_duplicate>(sdr);
    if (fgid_driver_stdby_sdr_update_request(c, u, 13) != 0) {
        say("ERROR send");
        release<gensc_fgid_sdrmgr_req_resp, gensc_fgid_sdrmgr_req_resp_free_ext>(u);
    }
}

// Reports an ack, commits it unless held, and releases the message it hands back.
template <class T, void (*Free)(T *, gensc_release_fn, void *, uint32_t)>
void acked(const char *name, fgid_driver_client_handle *c, T *msg, uint64_t cookie, int32_t status, bool hold)
{
    say("ACK %s %llu %d %s", name, static_cast<unsigned long long>(cookie), status, hold ? "HOLD" : "COMMIT");
    if (!hold && fgid_driver_commit(c, static_cast<uint32_t>(status)) != 0) {
        say("ERROR commit");
    }
    release<T, Free>(msg);
}

}  // namespace

int main(int argc, char **argv)
{
    stub_test::description desc;
    if (!stub_test::description_of_args(argc, argv, 2, {}, &desc)) {
        return 2;
    }
    ktrail_set_process_name("fgid_driver_test_active");
    loopa_t *loop = loopa_create("fgid-driver-test-active", 0);
    fgid_driver_server_handle *server = nullptr;
    if (loop == nullptr || fgid_driver_server_handle_create(&server, loop, nullptr) != 0) {
        return 1;
    }
    serving::stub = STUB_TEST_OPERATIONS(fgid_driver);
    fgid_driver_server_set_register_callback(server, on_register);
    fgid_driver_server_set_stdby_client_reg_request_ack_callback(
        server, [](fgid_driver_client_handle *c, gensc_fgid_client_info *m, uint64_t cookie, int32_t st, int32_t) {
            acked<gensc_fgid_client_info, gensc_fgid_client_info_free_ext>("stdby_client_reg_request_ack", c, m,
                                                                           cookie, st, false);
        });
    fgid_driver_server_set_stdby_alloc_resp_ack_callback(
        server,
        [](fgid_driver_client_handle *c, gensc_fgid_alloc_resp_pending_ack *m, uint64_t cookie, int32_t st, int32_t) {
            acked<gensc_fgid_alloc_resp_pending_ack, gensc_fgid_alloc_resp_pending_ack_free_ext>(
                "stdby_alloc_resp_ack", c, m, cookie, st, false);
        });
    fgid_driver_server_set_stdby_sdr_update_request_ack_callback(
        server, [](fgid_driver_client_handle *c, gensc_fgid_sdrmgr_req_resp *m, uint64_t cookie, int32_t st, int32_t) {
            acked<gensc_fgid_sdrmgr_req_resp, gensc_fgid_sdrmgr_req_resp_free_ext>("stdby_sdr_update_request_ack", c,
                                                                                   m, cookie, st, true);
        });
    return serving::run(loop, server, desc);
}
