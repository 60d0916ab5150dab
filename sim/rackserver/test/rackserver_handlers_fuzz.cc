// The rack server stand-in's handlers under its peers' messages: each input
// is a script (stub_fake_fuzz.hpp) of drivers' messages to its "fsdb"
// server and of the aggregator's messages to its "fsdbagg" client, played
// into the callbacks it registered on the stubs' fakes, on a fresh server
// per input serving rack 0 of the sample router, so that slots, ASICs,
// links, counts and fabric ids inside a message reach the code that uses
// them.
#include <stdint.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "fabric_fuzz.h"
#include "fsdb_db.h"
#include "fsdb_nexi_server_fake.h"
#include "fsdbagg_nexi_fake.h"
#include "rackserver.h"
#include "stub_fake_fuzz.hpp"

namespace {

namespace sff = stub_fake_fuzz;

fsdb_router_db *router() {
    void *r = nullptr;
    (void)fsdb_get_lib_globals_func(&r, nullptr, nullptr);
    return static_cast<fsdb_router_db *>(r);
}

const std::vector<sff::endpoint> &endpoints() {
    static const std::vector<sff::endpoint> eps = {
        // Drivers on the "fsdb" server.
        {fsdb_server_fake::players, [](int id) -> void * { return fsdb_server_fake::client(id); },
         [](void *h) {
             if (auto cb = fsdb_server_fake::callbacks().connect)
                 cb(static_cast<fsdb_client_handle *>(h), fsdb_server_fake::last_handle(), 0);
         },
         [](void *h) {
             if (auto cb = fsdb_server_fake::callbacks().disconnect) cb(static_cast<fsdb_client_handle *>(h), 0);
         }},
        // The relay's one connection to the aggregator.
        sff::client_endpoint<fsdbagg_client_fake::players, fsdbagg_client_fake::last_handle,
                             fsdbagg_client_fake::callbacks>(),
    };
    return eps;
}

// The server back to where the host leaves it before it serves: a role
// other than active takes the service down, its drivers and relay with it.
void reset() {
    router()->ha_role = FSDB_HA_ROLE_DEFAULT;
    (void)fsdb_service_activate();
    stub_fake::reset();
}

// A server as the host makes it serve: active, its rack known.
void start(bool) {
    reset();
    router()->ha_role = FSDB_HA_ROLE_ACTIVE;
    (void)fsdb_service_activate();
}

// A registration of the driver of the fabric card in physical slot slot.
std::string registration(uint32_t slot) {
    gensc_fsdb_client_info info;
    gensc_fsdb_client_info_init(&info);
    gensc_fsdb_client_info_set_card_instance_bitmap(&info, 1u << slot);
    return sff::encoded<gensc_fsdb_client_info, gensc_fsdb_client_info_encode_ext>(info);
}

// The host's start of the service, once: its trace, router record and rack.
void load() {
    static bool loaded = false;
    if (loaded) return;
    loaded = true;
    fsdb_common_init_ptr(nullptr);
    if (fsdb_common_main(0, nullptr) != 0 || fsdb_nm_reset() != 0) abort();
}

void seeds(fabric_fuzz::Seeds &out) {
    load();
    start(false);
    const auto &eps = endpoints();
    fabric_fuzz::Script prefix;
    prefix.u8(0);
    sff::connect(prefix, 0, 1);
    sff::each_message(eps, prefix.bytes(), "any", out);
    sff::connect(prefix, 1, 1);
    // Rack 0's fabric card, its empty fabric-card slot, a line card's slot.
    for (uint32_t slot : {21u, 23u, 0u}) {
        fabric_fuzz::Script s;
        s.raw(prefix.bytes());
        sff::message(eps, s, "fsdb_client_register", 1, 1, registration(slot));
        sff::each_message(eps, s.bytes(), "slot" + std::to_string(slot), out);
    }
    reset();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    setenv("FABRIC_ROUTER", SIMROUTER_SAMPLE, 1);
    setenv("FABRIC_NODE", "0/RP0", 1);
    stub_fake_fuzz::initialize(seeds);
    load();
    reset();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    stub_fake_fuzz::one_input(endpoints(), data, size, start, reset);
    return 0;
}
