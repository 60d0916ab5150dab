// The link configuration tests' card, wiring and link helpers.
#include "sfe_link_cfg_fixture.h"

#include <string.h>

#include "fabric_quenby_private.h"
#include "ktrail_test.h"
#include "sdk_bcm.h"
#include "sdk_hw.h"
#include "sdk_link.h"
#include "sfe_pdlib.h"
#include "sfe_start_fixture.h"

namespace sfe_test {

// Builds a simulated fabric card for the link tests and gives them helpers to wire and inspect its
// links. Setup creates the hardware table first, then starts the threads and brings the unit up,
// and only then clears the link records, so every test begins with unwired links and ports off. A
// test calls wire, which leaves a link pending for the configuration walk, and then reads the
// result through port_on, isolated and traced. State lives in driver globals, which TearDown puts
// back.
void LinkCfgTest::setup(uint32_t cls, uint32_t pd) {
    AsicTest::SetUp();
    // The card's ASIC and two line cards, each line card on four links.
    uint32_t asics = 0;
    uint16_t dev_id = 0, rev_id = 0;
    ASSERT_EQ(sdk_hw_board(pd, &asics, &dev_id, &rev_id), 0);
    // The order matters: the link rows below name their two ends by index here, 0 for the fabric
    // card, 1 and 2 for the line cards.
    const sdk_hw_asic_desc_t desc[] = {
        {"0/FC0", 0, pd, dev_id, rev_id}, {"0/0", 0, kNrzCard, 0, 0}, {"0/1", 0, kJ2Card, 0, 0}};
    std::vector<sdk_hw_link_desc_t> links;
    // For l = 2, fabric link 2 goes to link 2 of the first line card and fabric link 6 to link 2
    // of the second.
    for (uint32_t l = 0; l < 4; l++) {
        links.push_back({0, l, 1, l});
        links.push_back({0, 4 + l, 2, l});
    }
    ASSERT_EQ(sdk_hw_table_create(nullptr, desc, 3, links.data(), static_cast<uint32_t>(links.size())), 0);
    insert_card(cls, 1);
    kolvane_info_p->card[0].pd_card_type = pd;
    kolvane_info_p->pd_card_type = pd;
    start_threads(1);
    bring_up(0);
    kolvane_info_p->is_hw_env = 1;
    saved_hal_info_ = sfe_hal_driver_info_p;
    sfe_hal_driver_info_p = kolvane_info_p;
    sfe_hal_asic_class = cls;
    sfe_device_ctx_t &d = dev();
    d.is_valid = 1;
    d.asic_oper_state = 1;
    d.is_plane_up = 0;
    d.asic_id.asic_type = 2;
    memset(d.rx_link, 0, sizeof d.rx_link);
    memset(d.tx_link, 0, sizeof d.tx_link);
    for (uint64_t *w : {d.rx_link_conf_pending, d.tx_link_conf_pending, d.rx_link_reconf_pending,
                        d.tx_link_reconf_pending, d.rx_link_reload_down, d.tx_link_reload_down,
                        d.rx_link_oper_notif_pending, d.tx_link_oper_notif_pending, d.rx_link_up_bitmap}) {
        // Here w is a pointer, so sizeof w would give the pointer's size; the length must be
        // spelled out.
        memset(w, 0, SFE_LINK_WORDS * sizeof(uint64_t));
    }
    for (uint32_t l = 0; l < SFE_MAX_LINKS; l++) {
        rx(l).cxp_id = tx(l).cxp_id = SFE_CXP_ID_NONE;
        rx(l).cxp_link_id = tx(l).cxp_link_id = SFE_CXP_LINK_ID_NONE;
    }
    // Every port off, as before the links are configured.
    for (uint32_t l = 0; l < d.max_links; l++) ASSERT_EQ(bcm_port_enable_set(0, static_cast<int>(l), 0), 0);
    memset(quenby_lc_card_type_info, 0, sizeof quenby_lc_card_type_info);
    clear_buffers();
}

void LinkCfgTest::TearDown() {
    memset(quenby_lc_card_type_info, 0, sizeof quenby_lc_card_type_info);
    calls().clear();
    sfe_hal_driver_info_p = saved_hal_info_;
    sfe_hal_asic_class = 0;
    kolvane_info_p->is_hw_env = 0;
    AsicTest::TearDown();
}

void LinkCfgTest::pend(uint32_t l) {
    set_bit(dev().rx_link_conf_pending, l);
    set_bit(dev().tx_link_conf_pending, l);
}

// Leaves admin_state, oper_state and link events as they were, so a test that rewires a used link
// must reset its records first. A failed ASSERT returns from this function only; the test carries
// on.
void LinkCfgTest::wire(uint32_t l, uint32_t far_slot, uint32_t far_link, uint32_t far_card) {
    for (sfe_link_info_t *end : {&rx(l).far_end_link, &tx(l).far_end_link}) {
        *end = sfe_link_info_t{};
        end->link_stage = SFE_LINK_STG_FIA;
        end->asic_id.log_slot_num = far_slot;
        end->asic_id.phy_slot_num = far_slot + 1;
        end->link_num = far_link;
        end->link_pd_card_type = far_card;
        ASSERT_EQ(sfe_set_expected_topology(end, kolvane_info_p->card[0].plane_mode), 0u);
    }
    rx(l).is_link_valid = tx(l).is_link_valid = 1;
    rx(l).this_link.link_num = tx(l).this_link.link_num = l;
    // One entry per slot, shared by all links to it: the last call wins.
    quenby_lc_card_type_info[far_slot] = far_card;
    pend(l);
}

int LinkCfgTest::port_on(uint32_t l) {
    // Stays -1 on a failed read, so that is not mistaken for a port that is off (0).
    int v = -1;
    return bcm_port_enable_get(0, static_cast<int>(l), &v) == 0 ? v : -1;
}

int LinkCfgTest::isolated(uint32_t l) {
    int v = -1;
    return bcm_fabric_link_control_get(0, static_cast<int>(l), BCM_FABRIC_LINK_CONTROL_ISOLATE, &v) == 0 ? v : -1;
}

// Matches a substring of any line still buffered, including those from earlier steps of the same
// test.
bool LinkCfgTest::traced(const std::string &text) {
    for (int kind : {SFE_TRC_KIND_ERROR, SFE_TRC_KIND_INFO}) {
        for (const std::string &line : ktrail_test_lines(sfe_ktrail_buf_name(SFE_TRC_LINK, kind))) {
            if (line.find(text) != std::string::npos) return true;
        }
    }
    return false;
}

}  // namespace sfe_test
