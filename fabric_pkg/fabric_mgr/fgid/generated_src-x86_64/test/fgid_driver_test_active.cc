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

template <class T, void (*Free)(T *, gensc_release_fn, void *, uint32_t)>
void release(T *m) {
    Free(m, gensc_std_release, nullptr, 0);
    free(m);
}

// Sends a heap copy of m as a two-phase request: the message belongs to the
// exchange until its ack hands it back, and is released then.
template <class T, int32_t (*Dup)(T *, const T *, gensc_alloc_fn, void *),
          void (*Free)(T *, gensc_release_fn, void *, uint32_t)>
void send_kept(int (*sender)(fgid_driver_client_handle *, T *, uint64_t), fgid_driver_client_handle *c, const T &m,
               uint64_t cookie) {
    auto *copy = static_cast<T *>(calloc(1, sizeof(T)));
    Dup(copy, &m, gensc_std_alloc, nullptr);
    const int rc = sender(c, copy, cookie);
    stub_test::sent(rc);
    if (rc != 0) {
        release<T, Free>(copy);
    }
}

void on_register(fgid_driver_client_handle *c, gensc_fgid_driver_info *, uint32_t request_id) {
    say("REGISTER");
    gensc_fgid_driver_reg_resp resp;
    gensc_fgid_driver_reg_resp_init(&resp);
    gensc_fgid_driver_reg_resp_set_rack(&resp, 3);
    gensc_fgid_driver_reg_resp_set_status(&resp, 0);
    stub_test::sent(fgid_driver_reg_response(c, &resp, 1, 0, request_id));
    gensc_fgid_client_info reg;
    gensc_fgid_client_info_init(&reg);
    gensc_fgid_client_info_set_client_name(&reg, "mcastd");
    send_kept<gensc_fgid_client_info, gensc_fgid_client_info_duplicate, gensc_fgid_client_info_free_ext>(
        fgid_driver_stdby_client_reg_request, c, reg, 11);
    gensc_fgid_alloc_resp_pending_ack alloc;
    gensc_fgid_alloc_resp_pending_ack_init(&alloc);
    const uint32_t fgids[] = {0x2000, 0x2001};
    gensc_fgid_alloc_resp_pending_ack_set_fgids(&alloc, fgids, 2);
    send_kept<gensc_fgid_alloc_resp_pending_ack, gensc_fgid_alloc_resp_pending_ack_duplicate,
              gensc_fgid_alloc_resp_pending_ack_free_ext>(fgid_driver_stdby_alloc_resp, c, alloc, 12);
    gensc_fgid_sdrmgr_req_resp sdr;
    gensc_fgid_sdrmgr_req_resp_init(&sdr);
    gensc_fgid_sdrmgr_req_resp_set_sdr_name(&sdr, "lr1");
    send_kept<gensc_fgid_sdrmgr_req_resp, gensc_fgid_sdrmgr_req_resp_duplicate, gensc_fgid_sdrmgr_req_resp_free_ext>(
        fgid_driver_stdby_sdr_update_request, c, sdr, 13);
}

// The acks it reports.
constexpr char kRegAck[] = "stdby_client_reg_request_ack";
constexpr char kAllocAck[] = "stdby_alloc_resp_ack";
constexpr char kSdrAck[] = "stdby_sdr_update_request_ack";

// Reports an ack, commits it unless held, and releases the message it hands back.
template <class T, void (*Free)(T *, gensc_release_fn, void *, uint32_t), const char *Name, bool Hold>
void acked(fgid_driver_client_handle *c, T *msg, uint64_t cookie, int32_t status, int32_t) {
    say("ACK %s %llu %d %s", Name, static_cast<unsigned long long>(cookie), status, Hold ? "HOLD" : "COMMIT");
    if (!Hold && fgid_driver_commit(c, static_cast<uint32_t>(status)) != 0) {
        say("ERROR commit");
    }
    release<T, Free>(msg);
}

void serve(fgid_driver_server_handle *s) {
    fgid_driver_server_set_register_callback(s, on_register);
    fgid_driver_server_set_stdby_client_reg_request_ack_callback(
        s, acked<gensc_fgid_client_info, gensc_fgid_client_info_free_ext, kRegAck, false>);
    fgid_driver_server_set_stdby_alloc_resp_ack_callback(
        s, acked<gensc_fgid_alloc_resp_pending_ack, gensc_fgid_alloc_resp_pending_ack_free_ext, kAllocAck, false>);
    fgid_driver_server_set_stdby_sdr_update_request_ack_callback(
        s, acked<gensc_fgid_sdrmgr_req_resp, gensc_fgid_sdrmgr_req_resp_free_ext, kSdrAck, true>);
}

}  // namespace

STUB_TEST_STAND_IN(fgid_driver, fgid_driver_server_handle, fgid_driver_client_handle,
                   (stub_test::create_of<fgid_driver_server_handle, fgid_driver_server_handle_create>), serve, 2, {})
