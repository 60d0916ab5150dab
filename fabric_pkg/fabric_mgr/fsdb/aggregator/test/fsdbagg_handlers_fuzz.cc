// The aggregator's handlers under a peer's messages: each input is a
// script (stub_fake_fuzz.hpp) of rack servers' and proxies' messages to its
// "fsdbagg" server and of the active aggregator's messages to its standby
// client, played into the callbacks it registered on the stubs' fakes, on a
// fresh aggregator per input with rack 0 and a card in it, so
// that racks, slots, ASICs, links, planes and counts inside a message reach
// the code that uses them.
#include <stdint.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fabric_fuzz.h"
#include "fm_lib_test.h"
#include "fra.h"
#include "fsdb_lib.h"
#include "fsdbagg_internal.h"
#include "fsdbagg_nexi_fake.h"
#include "fsdbagg_nexi_server_fake.h"
#include "stub_fake_fuzz.hpp"
#include "tickr_test.h"
#include "wardo_test.h"
#include "zeb_errmsg_test.h"

namespace {

namespace sff = stub_fake_fuzz;

const std::vector<sff::endpoint> &endpoints() {
    static const std::vector<sff::endpoint> eps = {
        {fsdbagg_server_fake::players, [](int id) -> void * { return fsdbagg_server_fake::client(id); },
         [](void *h) {
             if (auto cb = fsdbagg_server_fake::callbacks().connect)
                 cb(static_cast<fsdbagg_client_handle *>(h), fsdbagg_srvr_hdl, 0);
         },
         [](void *h) {
             if (auto cb = fsdbagg_server_fake::callbacks().disconnect) cb(static_cast<fsdbagg_client_handle *>(h), 0);
         }},
        // The standby's one connection to the active aggregator.
        {fsdbagg_client_fake::players, [](int) -> void * { return fsdbagg_client_fake::last_handle(); },
         [](void *h) {
             if (h != nullptr) fsdbagg_standby_connect_cb(static_cast<fsdbagg_handle *>(h), 0, nullptr);
         },
         [](void *h) {
             if (h != nullptr) fsdbagg_standby_disconnect_cb(static_cast<fsdbagg_handle *>(h), 0, nullptr);
         }},
    };
    return eps;
}

// Every record, handle and timer of the aggregator back to its load state.
void reset() {
    if (fsdbagg_srvr_hdl != nullptr) fsdbagg_server_handle_destroy(fsdbagg_srvr_hdl);
    fsdbagg_srvr_hdl = nullptr;
    fsdbagg_standby_reset_state();
    fsdbagg_vmx_reset();
    wardo_test_reset();
    fsdbagg_fabproxy_reset();
    fsdbagg_mgbl_reset();
    if (fsdbagg_router_info_db.fra_hdl != nullptr) fra_destroy(static_cast<fra_hdl_t>(fsdbagg_router_info_db.fra_hdl));
    fsdbagg_ppu_reset();
    fsdbagg_free_all_racks();
    memset(&fsdbagg_router_info_db, 0, sizeof fsdbagg_router_info_db);
    memset(fsdbagg_admin_config, 0, sizeof fsdbagg_admin_config);
    memset(fsdbagg_plane_config, 0, sizeof fsdbagg_plane_config);
    memset(fsdbagg_client_db, 0, sizeof fsdbagg_client_db);
    fsdbagg_standby_client = nullptr;
    fsdbagg_standby_hdl = nullptr;
    fsdbagg_pla_reset();
    fsdbagg_fm_reset();
    fm_lib_test_reset();
    for (ktrail_hdl_t &h : fsdbagg_ktrail_hdl) {
        if (h != nullptr) ktrail_close(h);
        h = nullptr;
    }
    tickr_stop(&fsdbagg_ppu_timer);
    fsdbagg_my_rack_num = 0;
    fsdbagg_my_rack_type = 0;
    fsdbagg_nodeid_value = 0;
    zeb_errmsg_test_clear();
    stub_fake::reset();
}

// An aggregator as a running one is when peers talk to it: the role, the
// router record, rack 0 with a card, the server published and
// the standby's client made.
void start(bool standby) {
    reset();
    fsdb_router_db &r = fsdbagg_router_info_db;
    r.ha_role = standby ? FSDB_HA_ROLE_STANDBY : FSDB_HA_ROLE_ACTIVE;
    r.old_ha_role = FSDB_HA_ROLE_DEFAULT;
    r.role_active = !standby;
    r.role_established = 1;
    r.ip_known = 1;
    r.ip_address = 0x7f000001;
    r.num_planes = fsdbagg_num_planes();
    fsdb_nexi_util_init(&r);
    fsdbagg_plane_config_init();
    // Rack 0 with a fabric card of three ASICs, as its rack server's
    // topology makes it (a rack record is large: one, the rest by messages).
    fsdbagg_add_rack(0, 1, FSDBAGG_RACK_TYPE_UNSET);
    fsdbagg_create_card_db_for_card_type(3, 0, 22, 3, 27037);
    fsdbagg_srvr_init();
    fsdbagg_standby_init();
}

void seeds(fabric_fuzz::Seeds &out) {
    start(false);
    const auto &eps = endpoints();
    fabric_fuzz::Script prefix;
    prefix.u8(0);
    sff::connect(prefix, 0, 1);
    sff::each_message(eps, prefix.bytes(), "active", out);
    fabric_fuzz::Script standby;
    standby.u8(1);
    sff::connect(standby, 1, 1);
    sff::each_message(eps, standby.bytes(), "standby", out);
    reset();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    stub_fake_fuzz::initialize(seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    stub_fake_fuzz::one_input(endpoints(), data, size, start, reset);
    return 0;
}
