// What the link configuration tests share: one fabric card of a board
// without retimers (unless a test picks another) with its unit brought up on
// the simulated SDK, wired in the hardware table to two line cards (links
// 0-3 to an NRZ line card in logical slot 0, links 4-7 to a J2-class one in
// slot 1), the driver on real hardware, and helpers that set links up as
// the topology store leaves them.
#ifndef SFE_LINK_CFG_FIXTURE_H
#define SFE_LINK_CFG_FIXTURE_H

#include <string>
#include <vector>

#include "fabric_test_card.h"
#include "sfe_asic_fixture.h"
#include "sfe_fsdb.h"
#include "sfe_link_mgmt.h"
#include "trevant.h"

namespace sfe_test {

constexpr uint32_t kNrzCard = 27000;
constexpr uint32_t kJ2Card = 27044;

class LinkCfgTest : public AsicTest {
protected:
    void SetUp() override { setup(SFE_ASIC_CLASS_FE9600, 27043); }
    void TearDown() override;
    // The card of class cls on board pd with one unit, brought up.
    void setup(uint32_t cls, uint32_t pd);

    static sfe_device_ctx_t &dev() { return kolvane_info_p->device[0]; }
    static sfe_rx_link_t &rx(uint32_t l) { return dev().rx_link[l]; }
    static sfe_tx_link_t &tx(uint32_t l) { return dev().tx_link[l]; }
    static bool bit(const uint64_t *w, uint32_t l) { return (w[l / 64] >> (l % 64)) & 1u; }
    static void set_bit(uint64_t *w, uint32_t l) { w[l / 64] |= 1ull << (l % 64); }
    // Both conf-pending bits of the link.
    static void pend(uint32_t l);
    static bool pending(uint32_t l) { return bit(dev().rx_link_conf_pending, l) || bit(dev().tx_link_conf_pending, l); }
    // Valid and admin up, its far end the link far_link of the FAP in logical
    // line-card slot far_slot, as the topology store sets it; pending.
    static void wire(uint32_t l, uint32_t far_slot, uint32_t far_link, uint32_t far_card);
    // The model's port enable and link isolation (-1 when the read fails).
    static int port_on(uint32_t l);
    static int isolated(uint32_t l);
    // Trace lines of the link module (error or info buffer) holding text.
    static bool traced(const std::string &text);

    fabric_test::EnvVar node_{"FABRIC_NODE", "0/FC0"};
    kolvane_info_t *saved_hal_info_ = nullptr;
};

}  // namespace sfe_test

#endif
