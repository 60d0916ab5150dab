// The fgid manager's handlers under a peer's messages: each input is a
// script of connects, disconnects and messages of "fgid" clients and
// "fgid_driver" drivers, played into the callbacks the manager registered
// on the stubs' fakes, on a fresh manager per input (active or standby,
// with racks, a logical router and a client already in place), so that
// every index, count, rack, client and fgid inside a message reaches the
// code that uses it.
#include <stdint.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "fabric_fuzz.h"
#include "fabric_quenby_private.h"
#include "fgid_fixture.h"
#include "fgid_prog.h"
#include "stub_fake_fuzz.hpp"

namespace {

namespace sff = stub_fake_fuzz;

constexpr uint32_t kLr = 1;
constexpr uint32_t kMax = 120832;

// The manager's two endpoints: "fgid" clients, "fgid_driver" drivers.
const std::vector<sff::endpoint> &endpoints() {
    static const std::vector<sff::endpoint> eps = {
        {fgid_server_fake::players, [](int id) -> void * { return fgid_server_fake::client(id); },
         [](void *h) {
             if (auto cb = fgid_server_fake::callbacks().connect)
                 cb(static_cast<fgid_client_handle *>(h), fgid_srvr_hdl, 0);
         },
         [](void *h) {
             if (auto cb = fgid_server_fake::callbacks().disconnect) cb(static_cast<fgid_client_handle *>(h), 0);
         }},
        {fgid_driver_server_fake::players, [](int id) -> void * { return fgid_driver_server_fake::client(id); },
         [](void *h) {
             if (auto cb = fgid_driver_server_fake::callbacks().connect)
                 cb(static_cast<fgid_driver_client_handle *>(h), fgid_driver_srvr_hdl, 0);
         },
         [](void *h) {
             if (auto cb = fgid_driver_server_fake::callbacks().disconnect)
                 cb(static_cast<fgid_driver_client_handle *>(h), 0);
         }},
    };
    return eps;
}

// A manager as a running one is when peers talk to it.
void start(bool standby) {
    fgid_test_reset();
    fgid_mgr_info.my_role = standby ? FGID_ROLE_STANDBY : FGID_ROLE_ACTIVE;
    fgid_configure_pool_size(0);
    fgid_alloc_db_init(0);
    fgid_alloc_add_lr("lr1", kLr, kMax, 0);
    fgid_mgr_info.rack_type_rcvd = 1;
    fgid_prog_allocate_memory_for_fcc_bitmap();
    for (uint32_t r = NODEID_FCC_RACK_BASE; r < fabric_hal_fcc_rack_end(); r++)
        fgid_prog_allocate_memory_for_lcc_bitmap(r);
    fgid_prog_update_rack_info(1, 0, 1);
    fgid_prog_update_rack_info(1, 1, 1);
    fgid_prog_update_rack_info(1, NODEID_FCC_RACK_BASE, 2);
    fgid_service_init();
    fgid_driver_service_init();
}

void seeds(fabric_fuzz::Seeds &out) {
    start(false);
    const auto &eps = endpoints();
    gensc_fgid_client_info info;
    gensc_fgid_client_info_init(&info);
    gensc_fgid_client_info_set_client_name(&info, "bgp");
    gensc_fgid_client_info_set_sdr_name(&info, "lr1");
    gensc_fgid_client_info_set_sdr_id(&info, kLr);
    gensc_fgid_client_info_set_resync_capable(&info, true);
    const std::string reg = sff::encoded<gensc_fgid_client_info, gensc_fgid_client_info_encode_ext>(info);
    gensc_fgid_alloc_req_notify alloc;
    gensc_fgid_alloc_req_notify_init(&alloc);
    gensc_fgid_alloc_req_notify_set_lr_client_id(&alloc, 1 << 8);
    gensc_fgid_alloc_req_notify_set_tran_id(&alloc, 7);
    gensc_fgid_alloc_req_notify_set_num_fgids(&alloc, 40);
    const std::string req = sff::encoded<gensc_fgid_alloc_req_notify, gensc_fgid_alloc_req_notify_encode_ext>(alloc);
    gensc_fgid_rdv rdv;
    gensc_fgid_rdv_init(&rdv);
    gensc_fgid_rdv_set_rack(&rdv, 0);
    gensc_fgid_rdv_set_client(&rdv, 1);
    gensc_fgid_rdv_set_idt(&rdv, true);
    gensc_fgid_driver_info drv;
    gensc_fgid_driver_info_init(&drv);
    gensc_fgid_driver_info_set_rdvs(&drv, &rdv, 1);
    const std::string driver = sff::encoded<gensc_fgid_driver_info, gensc_fgid_driver_info_encode_ext>(drv);

    fabric_fuzz::Script a;
    a.u8(0);  // active
    sff::connect(a, 0, 1);
    sff::message(eps, a, "fgid_client_register_request", 1, 11, reg);
    sff::message(eps, a, "fgid_client_alloc_request_notify", 1, 12, req);
    out.add("register-alloc", a.bytes());
    fabric_fuzz::Script d;
    d.u8(0);
    sff::connect(d, 1, 1);
    sff::message(eps, d, "fgid_driver_register", 1, 5, driver);
    sff::message(eps, d, "fgid_driver_db_notify", 1, 0, driver);
    out.add("driver", d.bytes());
    fabric_fuzz::Script prefix;
    prefix.u8(0);
    sff::connect(prefix, 0, 1);
    sff::message(eps, prefix, "fgid_client_register_request", 1, 1, reg);
    sff::each_message(eps, prefix.bytes(), "registered", out);
    fgid_test_reset();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    stub_fake_fuzz::initialize(seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    stub_fake_fuzz::one_input(endpoints(), data, size, start, fgid_test_reset);
    return 0;
}
