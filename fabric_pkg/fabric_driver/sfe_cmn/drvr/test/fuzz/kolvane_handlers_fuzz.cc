// The driver's handlers under its servers' messages: each input is a script
// (stub_fake_fuzz.hpp) of the rack server's messages to the driver's "fsdb"
// client and of the fgid manager's to its "fgid_driver" client, played into
// the callbacks the driver registered on the stubs' fakes, on a fresh driver
// record per input with a card of three units, so that racks, slots, units,
// links, counts and fgids inside a message reach the code that uses them.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "fabric_fuzz.h"
#include "fgid_driver_nexi_fake.h"
#include "fsdb_nexi_fake.h"
#include "sfe_driver_reset.h"
#include "sfe_fgid.h"
#include "sfe_fsdb.h"
#include "sfe_hooks.h"
#include "stub_fake_fuzz.hpp"

namespace {

namespace sff = stub_fake_fuzz;

constexpr uint32_t kUnits = 3;
constexpr uint32_t kFgids = 4096;

const std::vector<sff::endpoint> &endpoints() {
    static const std::vector<sff::endpoint> eps = {
        // The rack server on the "fsdb" client.
        sff::client_endpoint<fsdb_client_fake::players, fsdb_client_fake::last_handle, fsdb_client_fake::callbacks>(),
        // The fgid manager on the "fgid_driver" client.
        sff::client_endpoint<fgid_driver_client_fake::players, fgid_driver_client_fake::last_handle,
                             fgid_driver_client_fake::callbacks>(),
    };
    return eps;
}

// The host image of the fgid tables (no unit below takes a DMA).
std::vector<uint8_t> &pool() {
    static std::vector<uint8_t> p(static_cast<size_t>(kFgids) * 28 + 4096);
    return p;
}

void reset() {
    kolvane_info_t *k = kolvane_info_p;
    k->fsdb_conn.handle = nullptr;
    k->svc_conn[SFE_SVC_FGID].handle = nullptr;
    for (uint32_t u = 0; u < kUnits; u++) k->device[u] = sfe_device_ctx_t{};
    memset(&sfe_fgid_fsm_context, 0, sizeof sfe_fgid_fsm_context);
    memset(&sfe_fgid_dma_context, 0, sizeof sfe_fgid_dma_context);
    sfe_test::end_driver();
    stub_fake::reset();
}

// A driver of a fabric card of three units in rack 0, slot 21, active, its
// clients made (as its start-up leaves them before they connect).
void start(bool) {
    reset();
    (void)sfe_test::reset_driver();
    kolvane_info_t *k = kolvane_info_p;
    // No hardware below these units: the link records say what it shows.
    sfe_core_hooks.process_topo_change_event = [](uint32_t) { return 0; };
    sfe_core_hooks.update_link_oper_state = [](uint32_t, int) {};
    k->role = SFE_ROLE_ACTIVE;
    k->rack_num = 0;
    k->max_fgids = kFgids;
    k->fgid_mem_init_done = 1;
    for (uint32_t u = 0; u < kUnits; u++) {
        sfe_device_ctx_t &d = k->device[u];
        d.unit = u;
        d.is_valid = 1;
        d.max_links = 192;
        d.asic_id = {0, 21, 0, 21, 2, u, 0};
    }
    memset(pool().data(), 0, pool().size());
    sfe_fgid_dma_context.dma_group[SFE_FE9600_ALL].dma_mem = pool().data();
    sfe_fgid_dma_context.first_fgid = 0;
    sfe_fgid_dma_context.last_fgid = kFgids - 1;
    (void)sfe_fsdb_client_init(nullptr);
    (void)sfe_fgid_svr_init(nullptr);
}

// One end of a link of the card (or of the line card in slot 0 it faces).
void link_end(gensc_fsdb_link_identity *id, uint32_t slot, uint32_t unit, uint32_t link, uint32_t type,
              uint32_t stage) {
    gensc_fsdb_link_identity_init(id);
    gensc_fsdb_asic_identity_init(&id->asic_id);
    gensc_fsdb_asic_identity_set_rack_num(&id->asic_id, 0);
    gensc_fsdb_asic_identity_set_slot_num(&id->asic_id, slot);
    gensc_fsdb_asic_identity_set_asic_instance(&id->asic_id, unit);
    gensc_fsdb_asic_identity_set_asic_type(&id->asic_id, slot == 21 ? 2 : 1);
    id->has.asic_id = 1;
    gensc_fsdb_link_identity_set_link_type(id, type);
    gensc_fsdb_link_identity_set_link_stage(id, stage);
    gensc_fsdb_link_identity_set_link_num(id, link);
    gensc_fsdb_link_identity_set_phy_link_num(id, link);
}

// The card's topology as the rack server sends it: the card and two link
// pairs of unit 1 towards a line card.
std::string topology() {
    static gensc_fsdb_linkpair_state_info pairs[2];
    for (uint32_t i = 0; i < 2; i++) {
        gensc_fsdb_linkpair_state_info &p = pairs[i];
        gensc_fsdb_linkpair_state_info_init(&p);
        for (gensc_fsdb_link_state_info *s : {&p.rx_link_state, &p.tx_link_state}) {
            const bool rx = s == &p.rx_link_state;
            gensc_fsdb_link_state_info_init(s);
            link_end(&s->link_conn_info.this_link, 21, 1, i, rx ? 2 : 1, rx ? 2 : 4);
            link_end(&s->link_conn_info.neig_link, 0, 0, i, rx ? 1 : 2, 1);
            s->has.link_conn_info = s->link_conn_info.has.this_link = s->link_conn_info.has.neig_link = 1;
            gensc_fsdb_link_state_info_set_admin_state(s, 0);
            gensc_fsdb_link_state_info_set_error_state(s, 0);
        }
        p.has.rx_link_state = p.has.tx_link_state = 1;
    }
    gensc_fsdb_topo_update topo;
    gensc_fsdb_topo_update_init(&topo);
    gensc_fsdb_card_state_set_rack_num(&topo.card_state, 0);
    gensc_fsdb_card_state_set_slot_num(&topo.card_state, 21);
    gensc_fsdb_card_state_set_num_asics(&topo.card_state, kUnits);
    gensc_fsdb_card_state_set_num_links(&topo.card_state, 2);
    topo.has.card_state = 1;
    gensc_fsdb_topo_update_set_linkpair_info(&topo, pairs, 2);
    return sff::encoded<gensc_fsdb_topo_update, gensc_fsdb_topo_update_encode_ext>(topo);
}

void seeds(fabric_fuzz::Seeds &out) {
    start(false);
    const auto &eps = endpoints();
    fabric_fuzz::Script prefix;
    prefix.u8(0);
    sff::connect(prefix, 0, 1);
    sff::connect(prefix, 1, 1);
    sff::each_message(eps, prefix.bytes(), "connected", out);
    // Both registrations accepted first.
    gensc_fsdb_client_registration_resp fsdb;
    gensc_fsdb_client_registration_resp_init(&fsdb);
    gensc_fsdb_client_registration_resp_set_status(&fsdb, 1);
    gensc_fsdb_client_registration_resp_set_fabric_mode(&fsdb, 1);
    sff::message(
        eps, prefix, "fsdb_client_registered", 1, 1,
        sff::encoded<gensc_fsdb_client_registration_resp, gensc_fsdb_client_registration_resp_encode_ext>(fsdb));
    gensc_fgid_driver_reg_resp fgid;
    gensc_fgid_driver_reg_resp_init(&fgid);
    sff::message(eps, prefix, "fgid_driver_reg_response", 1, 2,
                 sff::encoded<gensc_fgid_driver_reg_resp, gensc_fgid_driver_reg_resp_encode_ext>(fgid));
    sff::each_message(eps, prefix.bytes(), "registered", out);
    sff::message(eps, prefix, "fsdb_topo_update_request", 1, 3, topology());
    out.add("topology", prefix.bytes());
    sff::each_message(eps, prefix.bytes(), "topology", out);
    reset();
}

// The folders of the run's root the driver writes into.
void folders() {
    const char *root = getenv("FABRIC_ROOT");
    const std::string misc = std::string(root != nullptr ? root : "") + "/misc";
    (void)mkdir(misc.c_str(), 0755);
    (void)mkdir((misc + "/scratch").c_str(), 0755);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    stub_fake_fuzz::initialize([](fabric_fuzz::Seeds &out) {
        folders();
        seeds(out);
    });
    folders();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    stub_fake_fuzz::one_input(endpoints(), data, size, start, reset);
    return 0;
}
