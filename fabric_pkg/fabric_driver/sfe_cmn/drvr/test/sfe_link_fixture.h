// What the link management tests share: unit 0 of a fe9600 card brought up
// on the simulated SDK and bound to the simulated fabric (the sample
// router's hardware table, node 0/FC0: links 0..3 go to line card 0/0,
// which always transmits), on real hardware as the link code sees it, with
// a link-monitor queue the test thread drains as the main thread would.
#ifndef SFE_LINK_FIXTURE_H
#define SFE_LINK_FIXTURE_H

#include <memory>
#include <string>
#include <vector>

#include "fabric_test_card.h"
#include "sfe_asic_fixture.h"
#include "sfe_fsdb.h"
#include "sfe_link_mgmt.h"
#include "sfe_links.h"
#include "trevant.h"

namespace sfe_test {

class LinkTest : public AsicTest {
protected:
    void SetUp() override;
    void TearDown() override;

    sfe_device_ctx_t &dev() { return kolvane_info_p->device[0]; }
    sfe_rx_link_t &rx(uint32_t link) { return dev().rx_link[link]; }
    sfe_tx_link_t &tx(uint32_t link) { return dev().tx_link[link]; }
    // The link as its configuration leaves it: admin up, expected far end the one the fabric shows,
    // expected up and powered in both records, its port enabled.
    void configure(uint32_t link);
    // The link-monitor messages queued so far ({type, data}), taken off the queue.
    std::vector<std::pair<uint32_t, uint32_t>> queued();
    // Runs every queued link-monitor message as the main thread does; how many.
    size_t consume();
    // Whether the link's bit is set in a per-link bitmap.
    static bool bit(const uint64_t *w, uint32_t l) { return (w[l / 64] >> (l % 64)) & 1u; }
    // The RX link's history entries, oldest first.
    std::vector<sfe_link_history_entry_t> history(uint32_t link);

    std::unique_ptr<fabric_test::EnvVar> node_;
};

}  // namespace sfe_test

#endif
