// What the platform HAL's tests share: a simulated card (router description,
// PCI bus, BDE, card-manager plug-in), the driver record with its trace
// buffers, the ASIC HAL dispatch with both plug-ins, and a callback table
// that records the calls the HAL makes into the driver.
#ifndef YORDEL_FIXTURE_H
#define YORDEL_FIXTURE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fabric_hal_pci.h"
#include "fabric_test_card.h"
#include "fabric_test_loop.h"
#include "ktrail_test.h"
#include "sfe_pdlib.h"

namespace yordel_test {

// The calls of the kept callback slots, one line each.
struct Calls {
    std::mutex mutex;
    std::vector<std::string> lines;
    void add(const std::string &line) {
        std::lock_guard<std::mutex> lock(mutex);
        lines.push_back(line);
    }
    std::vector<std::string> take() {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<std::string> out;
        out.swap(lines);
        return out;
    }
};
Calls &calls();

// The callback table the driver would hand over.
sfe_pdlib_callbacks_t callback_table(loopa_t *loop);

inline std::vector<std::string> hal_lines() { return ktrail_test_lines(SFE_HAL_KTRAIL_NAME); }

inline bool has_line(const std::vector<std::string> &lines, const std::string &text) {
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

inline size_t count_lines(const std::vector<std::string> &lines, const std::string &text) {
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), text));
}

// One test: the card node of the description, the driver record's defaults,
// a zeroed PCI device table, reset stand-ins. bind() runs the HAL's
// initialisation on the loop.
class HalTest : public ::testing::Test {
protected:
    explicit HalTest(const char *node = "0/FC0", std::string router = "");
    void SetUp() override;
    void TearDown() override;

    // sfe_hal_pdlib_init on the loop with the recording table; waits until
    // the card manager is connected and its FE update has arrived.
    void bind();
    // bind(), then the BDE attach and discovery of the card's ASICs.
    void bind_and_discover(uint32_t pd_card_type = 27037);
    // SDK units 0..count-1 over their discovered entries, in state NORMAL.
    void create_units(uint32_t count);
    // Runs fn on the loop's thread.
    void on_loop(const std::function<void()> &fn) { loop_->run(fn); }
    // Waits on the loop until pred holds.
    bool wait_for(const std::function<bool()> &pred) { return loop_->wait_for(pred); }

    std::unique_ptr<fabric_test::SimCard> card_;
    std::unique_ptr<fabric_test::LoopThread> loop_;
    fabric_pci_info_t table_[FABRIC_HAL_MAX_PCI_DEVICES] = {};
};

}  // namespace yordel_test

#endif
