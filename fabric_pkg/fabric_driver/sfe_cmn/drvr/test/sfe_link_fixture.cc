// The link management tests' unit on the simulated fabric.
#include "sfe_link_fixture.h"

#include <string.h>

#include "sdk_bcm.h"
#include "sdk_hwctl.h"
#include "sdk_link.h"
#include "sdk_rxlos.h"
#include "sfe_start_fixture.h"
#include "simrouter.h"

namespace sfe_test {

// Builds the unit in layers: the simulated fabric, then the card and its threads, then the link
// records. The records are wiped last because bringing the unit up may already have written to
// them.
void LinkTest::SetUp() {
    AsicTest::SetUp();
    node_ = std::make_unique<fabric_test::EnvVar>("FABRIC_NODE", "0/FC0");
    simrouter_t *r = nullptr;
    char err[256] = "";
    ASSERT_EQ(simrouter_load(SIMROUTER_SAMPLE, &r, err, sizeof err), SIMROUTER_OK) << err;
    ASSERT_EQ(sdk_hwctl_create(r, nullptr, err, sizeof err), 0) << err;
    simrouter_free(r);
    insert_card(SFE_ASIC_CLASS_FE9600, 1);
    start_threads(1);
    bring_up(0);
    kolvane_info_p->is_hw_env = 1;
    // Eight links keep the walks and their traces short; every fabric card's ASIC is of type 2 (links not optical).
    dev().max_links = 8;
    dev().asic_id.asic_type = 2;
    kolvane_info_p->link_recovery_bypass = 0;
    memset(dev().rx_link, 0, sizeof dev().rx_link);
    memset(dev().tx_link, 0, sizeof dev().tx_link);
    memset(dev().rx_link_oper_notif_pending, 0, sizeof dev().rx_link_oper_notif_pending);
    memset(dev().rx_link_up_bitmap, 0, sizeof dev().rx_link_up_bitmap);
    memset(dev().rx_link_conf_pending, 0, sizeof dev().rx_link_conf_pending);
    memset(dev().tx_link_conf_pending, 0, sizeof dev().tx_link_conf_pending);
    dev().is_plane_up = 0;
    dev().is_skip_optical_link_recheck = 0;
    dev().rxlos_event_pending = 0;
    // Goes over every record, not just the eight that max_links allows, so a test that names a
    // higher link also finds its identity filled in.
    for (uint32_t l = 0; l < SFE_MAX_LINKS; l++) {
        rx(l).this_link.asic_id = dev().asic_id;
        rx(l).this_link.link_num = l;
        rx(l).this_link.link_type = SFE_LINK_TYPE_RX;
        rx(l).cxp_id = SFE_CXP_ID_NONE;
        tx(l).cxp_id = SFE_CXP_ID_NONE;
    }
    ASSERT_EQ(qlink_handle_create(SFE_LM_QUEUE_SIZE, 0, SFE_LM_QUEUE_SIZE, 0, &kolvane_info_p->lm_queue), 0);
}

// Runs even when SetUp stopped at a failed assertion, so the queue may not exist yet. The steps go
// from the source of messages to the queue itself: detach, drain, destroy.
void LinkTest::TearDown() {
    // No report of the RX-LOS application's thread may reach the queue once it is gone.
    (void)rx_los_unit_detach(0);
    (void)queued();
    qlink_handle_destroy(kolvane_info_p->lm_queue);
    kolvane_info_p->lm_queue = nullptr;
    kolvane_info_p->is_hw_env = 0;
    kolvane_info_p->link_recovery_bypass = 0;
    calls().clear();
    AsicTest::TearDown();
    // The node name stays set until the base fixture has finished its own teardown.
    node_.reset();
}

void LinkTest::configure(uint32_t link) {
    sfe_rx_link_t &r = rx(link);
    r.is_link_valid = 1;
    tx(link).is_link_valid = 1;
    r.admin_state = tx(link).admin_state = 0;
    ASSERT_EQ(bcm_port_enable_set(0, static_cast<int>(link), 1), 0);
    bcm_fabric_link_connectivity_t c{};
    ASSERT_EQ(bcm_fabric_link_connectivity_status_single_get(0, static_cast<int>(link), &c), 0);
    // The far end the fabric shows, where it shows one (a line card's FAP at its link).
    r.far_end_link.link_type = SFE_LINK_TYPE_TX;
    r.far_end_link.link_stage = SFE_LINK_STG_FIA;
    // A negative link_id means the fabric shows no far end. Link 5 would then expect node stage 3,
    // system id 0 and link number 5, so it still has a far end to be compared with.
    r.far_end_link.node_stage = c.link_id >= 0 ? static_cast<uint32_t>(c.device_type) : 3u;
    r.far_end_link.asic_id.sfe_asic_system_id = c.link_id >= 0 ? static_cast<uint32_t>(c.module_id) : 0u;
    r.far_end_link.link_num = c.link_id >= 0 ? static_cast<uint32_t>(c.link_id) : link;
    // The bits are added to those already there. Calling this again resets the admin states but
    // not older event bits, so a test that needs an exact event word must set it afterwards.
    r.link_event |= SFE_LINK_EVT_EXPECTED_UP | SFE_LINK_EVT_POWER_UP;
    tx(link).link_event |= SFE_LINK_EVT_EXPECTED_UP | SFE_LINK_EVT_POWER_UP;
}

std::vector<std::pair<uint32_t, uint32_t>> LinkTest::queued() {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    void *m = nullptr;
    // The null check lets TearDown call this when no queue was made.
    while (kolvane_info_p->lm_queue != nullptr && qlink_get(kolvane_info_p->lm_queue, &m) == 0) {
        const sfe_lm_event_msg_t *msg = static_cast<const sfe_lm_event_msg_t *>(m);
        out.emplace_back(msg->type, msg->data);
        // A message taken off the queue belongs to the taker, so it is freed once its two fields
        // are copied.
        free(m);
    }
    return out;
}

size_t LinkTest::consume() {
    size_t n = 0;
    void *m = nullptr;
    // Runs until the queue is empty, so messages that a handler posts while it runs are handled
    // and counted as well.
    while (qlink_get(kolvane_info_p->lm_queue, &m) == 0) {
        sfe_handle_lm_event_msg(static_cast<const sfe_lm_event_msg_t *>(m));
        free(m);
        n++;
    }
    return n;
}

std::vector<sfe_link_history_entry_t> LinkTest::history(uint32_t link) {
    const sfe_link_history_t &h = rx(link).history;
    std::vector<sfe_link_history_entry_t> out;
    for (uint32_t i = 0; i < h.count && i < SFE_LINK_HISTORY_SIZE; i++) {
        // The entries form a ring. With start at the last slot and a count of 2, this reads the
        // last slot and then slot 0. The loop's second bound keeps a larger count from reading a
        // slot twice.
        out.push_back(h.entry[(h.start + i) % SFE_LINK_HISTORY_SIZE]);
    }
    return out;
}

}  // namespace sfe_test
