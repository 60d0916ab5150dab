// What the bring-up tests share: a fabric card as insertion leaves it (card
// and device records, the PCI table entries with a BDE that connects
// interrupts), host queues the tests read, the units' reset-recovery threads
// (the driver's own thread body, ended at the test's end), and the events the
// driver logs, which tell the state walk and when a request has run.
#ifndef SFE_ASIC_FIXTURE_H
#define SFE_ASIC_FIXTURE_H

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fabric_hal_pci.h"
#include "fabric_test_poll.h"
#include "sfe_asic.h"
#include "sfe_test_fixture.h"

namespace sfe_test {

struct Event {
    int unit;
    int type;
    int value;
    int state;
};

class AsicTest : public DriverTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The card in slot 0 with count units of class cls (2 fe3200, 3 fe9600), powered and admin up.
    void insert_card(uint32_t cls, uint32_t count);
    // Starts the reset-recovery threads of units 0..count-1.
    void start_threads(uint32_t count);
    // Posts a request of type to the unit's queue (as sfe_reset_recover_asics does for one unit).
    void post(uint32_t unit, uint32_t type);
    // Waits until every request posted to the unit so far has run to its end.
    bool drain(uint32_t unit);
    // The states the unit entered since the last call, in order.
    std::vector<uint32_t> states(uint32_t unit);
    // The unit's host messages (states) since the last call.
    std::vector<uint32_t> host_states(uint32_t unit);
    // Plain request queues for units 0..count-1 (no threads), and what they hold.
    void make_queues(uint32_t count);
    std::vector<uint32_t> requests(uint32_t unit);
    // Powers a unit up on its thread and checks it reached NORMAL.
    void bring_up(uint32_t unit);

    uint32_t queues_ = 0;
    std::vector<std::thread> threads_;
    fabric_dev_info_t dev_info_[SFE_MAX_UNITS] = {};
};

// Every event the driver logged (kolvane_log_event), and their guard.
std::vector<Event> &events();
std::mutex &events_mutex();

}  // namespace sfe_test

#endif
