// A stand-in fgid manager for the stub tests: serves "fgid" with
// libbrascot, answers every client request with fixed rules, and reports
// what it received on standard output, one line per event.
//
//   fgid_test_server <IPv4 address> [port]
//
// Activates on the address (port 0 or none: an ephemeral one) and prints
// "PORT <n>". Rules: a registration gets lr_client_id 0x100 + the number of
// registrations so far; an allocation of n gets the next n fgids from
// 0x1000 (a repeated transaction id gets the same ones again); programming
// refuses the fgids whose bitmaps name a rack from 16 on; releases succeed;
// statistics count the fgids allocated and not released. Lines:
//   CONNECT <program> <pid>   REGISTER <client> <logical router>   UNREGISTER <lr_client_id>
//   ALLOC <n> <tran_id>       ALLOC_ACK <tran_id>   FREE <fgid>...   PROG <fgid>:<racks>...
//   STAT <kind>               DISCONNECT <status>   ERROR <what>
// Ends at end of input, destroying its handles first.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "fgid_nexi_server.h"
#include "stub_test_server.hpp"

namespace {

using stub_test::say;
using stub_test::sent;

uint32_t registrations;
uint32_t next_fgid = 0x1000;
uint32_t in_use, high_water;
std::map<uint64_t, std::vector<uint32_t>> by_tran;  // allocation answers by transaction id

void on_register(fgid_client_handle *c, gensc_fgid_client_info *m, uint32_t request_id) {
    say("REGISTER %s %s", m != nullptr && m->client_name ? m->client_name : "-",
        m != nullptr && m->sdr_name ? m->sdr_name : "-");
    gensc_fgid_reg_resp r;
    gensc_fgid_reg_resp_init(&r);
    gensc_fgid_reg_resp_set_lr_client_id(&r, 0x100 + registrations++);
    gensc_fgid_reg_resp_set_status(&r, 0);
    gensc_fgid_reg_resp_set_reg_ack(&r, true);
    sent(fgid_client_reg_response(c, &r, 1, 0, request_id));
}

void on_unregister(fgid_client_handle *c, gensc_fgid_client_info *m, uint32_t request_id) {
    const uint32_t id = m != nullptr ? m->lr_client_id : 0;
    say("UNREGISTER %#x", id);
    gensc_fgid_reg_resp r;
    gensc_fgid_reg_resp_init(&r);
    gensc_fgid_reg_resp_set_lr_client_id(&r, id);
    gensc_fgid_reg_resp_set_status(&r, 0);
    sent(fgid_client_unreg_response(c, &r, 1, 0, request_id));
}

void on_alloc(fgid_client_handle *c, gensc_fgid_alloc_req_notify *m) {
    if (m == nullptr) {
        return;
    }
    say("ALLOC %u %llu", m->num_fgids, static_cast<unsigned long long>(m->tran_id));
    auto it = by_tran.find(m->tran_id);
    if (it == by_tran.end()) {
        std::vector<uint32_t> v;
        for (uint32_t i = 0; i < m->num_fgids && i < 1024; i++) v.push_back(next_fgid++);
        in_use += static_cast<uint32_t>(v.size());
        high_water = in_use > high_water ? in_use : high_water;
        it = by_tran.emplace(m->tran_id, v).first;
    }
    gensc_fgid_alloc_resp_pending_ack a;
    gensc_fgid_alloc_resp_pending_ack_init(&a);
    gensc_fgid_alloc_resp_pending_ack_set_lr_client_id(&a, m->lr_client_id);
    gensc_fgid_alloc_resp_pending_ack_set_tran_id(&a, m->tran_id);
    gensc_fgid_alloc_resp_pending_ack_set_status(&a, 0);
    gensc_fgid_alloc_resp_pending_ack_set_fgids(&a, it->second.data(), static_cast<uint32_t>(it->second.size()));
    sent(fgid_alloc_response_pending_ack(c, &a, 0));
}

void on_alloc_ack(fgid_client_handle *, gensc_fgid_alloc_resp_ack *m, bool, int, uint64_t) {
    say("ALLOC_ACK %llu", m != nullptr ? static_cast<unsigned long long>(m->tran_id) : 0ull);
}

void on_free(fgid_client_handle *c, gensc_fgid_free_req *m, uint32_t request_id) {
    std::string l = "FREE";
    for (uint32_t i = 0; m != nullptr && i < m->fgids_count; i++) {
        // Appended piece by piece: GCC 12 warns falsely on the concatenation at -O3.
        l += ' ';
        l += std::to_string(m->fgids[i]);
    }
    say("%s", l.c_str());
    in_use -= m != nullptr && m->fgids_count <= in_use ? m->fgids_count : 0;
    gensc_fgid_free_resp r;
    gensc_fgid_free_resp_init(&r);
    if (m != nullptr) {
        gensc_fgid_free_resp_set_lr_client_id(&r, m->lr_client_id);
        gensc_fgid_free_resp_set_tran_id(&r, m->tran_id);
    }
    gensc_fgid_free_resp_set_status(&r, 0);
    sent(fgid_free_response(c, &r, 1, 0, request_id));
}

void on_prog(fgid_client_handle *c, gensc_fgid_prog_req *m, uint32_t request_id) {
    std::string l = "PROG";
    std::vector<uint32_t> nacked;
    for (uint32_t i = 0; m != nullptr && i < m->fgid_bitmaps_count; i++) {
        const gensc_fgid_bitmap &b = m->fgid_bitmaps[i];
        l += ' ';
        l += std::to_string(b.fgid);
        l += ':';
        bool far = false;
        for (uint32_t r = 0; r < b.rack_bitmaps_count; r++) {
            if (b.rack_bitmaps[r] != 0) {
                if (l.back() != ':') l += ',';
                l += std::to_string(r);
                far = far || r >= 16;
            }
        }
        if (far) nacked.push_back(b.fgid);
    }
    say("%s", l.c_str());
    gensc_fgid_prog_resp r;
    gensc_fgid_prog_resp_init(&r);
    if (m != nullptr) {
        gensc_fgid_prog_resp_set_lr_client_id(&r, m->lr_client_id);
        gensc_fgid_prog_resp_set_tran_id(&r, m->tran_id);
    }
    gensc_fgid_prog_resp_set_status(&r, nacked.empty() ? 0 : 2);
    if (!nacked.empty()) {
        gensc_fgid_prog_resp_set_nacked_fgids(&r, nacked.data(), static_cast<uint32_t>(nacked.size()));
    }
    sent(fgid_prog_response(c, &r, 1, 0, request_id));
}

// Answers a statistics request with its kind's record: what fill sets, the
// fgids in use and their high-water mark (pool 0's only for a pool).
template <class R, void (*Init)(R *), int (*Send)(fgid_client_handle *, const R *, int, int, uint32_t)>
void answer_stat(fgid_client_handle *c, uint32_t request_id, bool counted, const std::function<void(R &)> &fill) {
    R r;
    Init(&r);
    fill(r);
    r.utilization = counted ? in_use : 0;
    r.hwm_inuse_fgids = counted ? high_water : 0;
    r.has.utilization = r.has.hwm_inuse_fgids = 1;
    sent(Send(c, &r, 1, 0, request_id));
}

void on_system_stat(fgid_client_handle *c, gensc_fgid_stat_system_req *, uint32_t request_id) {
    say("STAT system");
    answer_stat<gensc_fgid_stat_system_resp, gensc_fgid_stat_system_resp_init, fgid_client_system_stat_resp>(
        c, request_id, true, [](auto &r) { gensc_fgid_stat_system_resp_set_total_fgids(&r, 65536); });
}

void on_pool_stat(fgid_client_handle *c, gensc_fgid_stat_pool_req *m, uint32_t request_id) {
    const uint32_t pool = m != nullptr ? m->pool_id : 0;
    say("STAT pool %u", pool);
    answer_stat<gensc_fgid_stat_pool_resp, gensc_fgid_stat_pool_resp_init, fgid_client_pool_stat_resp>(
        c, request_id, pool == 0, [pool](auto &r) {
            gensc_fgid_stat_pool_resp_set_pool_id(&r, pool);
            gensc_fgid_stat_pool_resp_set_pool_name(&r, pool == 0 ? "SDR" : "NON_SDR");
            gensc_fgid_stat_pool_resp_set_pool_type(&r, pool == 0 ? 1 : 0);
            gensc_fgid_stat_pool_resp_set_total_fgids(&r, 32768);
        });
}

void on_sdr_stat(fgid_client_handle *c, gensc_fgid_stat_sdr_req *m, uint32_t request_id) {
    say("STAT sdr %s", m != nullptr && m->sdr_name ? m->sdr_name : "-");
    answer_stat<gensc_fgid_stat_sdr_resp, gensc_fgid_stat_sdr_resp_init, fgid_client_sdr_stat_resp>(
        c, request_id, true, [](auto &r) { gensc_fgid_stat_sdr_resp_set_sdr_id(&r, 0); });
}

void on_app_stat(fgid_client_handle *c, gensc_fgid_stat_app_req *m, uint32_t request_id) {
    say("STAT app %u", m != nullptr ? m->client_id : 0);
    answer_stat<gensc_fgid_stat_app_resp, gensc_fgid_stat_app_resp_init, fgid_client_app_stat_resp>(
        c, request_id, true, [m](auto &r) {
            gensc_fgid_stat_app_resp_set_client_name(&r, "app");
            gensc_fgid_stat_app_resp_set_client_id(&r, m != nullptr ? m->client_id : 0);
            gensc_fgid_stat_app_resp_set_pool_id(&r, 0);
        });
}

void serve(fgid_server_handle *s) {
    // Registration, allocation and release, programming.
    fgid_server_set_client_register_request_callback(s, on_register);
    fgid_server_set_client_unregister_request_callback(s, on_unregister);
    fgid_server_set_client_alloc_request_notify_callback(s, on_alloc);
    fgid_server_set_client_alloc_response_ack_callback(s, on_alloc_ack);
    fgid_server_set_client_free_request_callback(s, on_free);
    fgid_server_set_client_prog_request_callback(s, on_prog);
    // Statistics.
    fgid_server_set_client_system_stat_request_callback(s, on_system_stat);
    fgid_server_set_client_pool_stat_request_callback(s, on_pool_stat);
    fgid_server_set_client_sdr_stat_request_callback(s, on_sdr_stat);
    fgid_server_set_client_app_stat_request_callback(s, on_app_stat);
}

}  // namespace

STUB_TEST_STAND_IN(fgid, fgid_server_handle, fgid_client_handle,
                   (stub_test::create_of<fgid_server_handle, fgid_server_handle_create>), serve, 2, {})
