/*
 * Prepares the state shared by the plug-in tests. A global environment selects both plug-ins
 * before the first test and keeps a temporary root alive until the last one ends. Around each test
 * the fixture then resets the device model, clears both trace buffers, creates one unit per family
 * and marks it NORMAL. Trace lookups compare whole lines, so an expected text must include its
 * trailing newlines.
 */
#include "plugin_fixture.h"

#include <algorithm>
#include <memory>

#include "fabric_test_root.h"
#include "ktrail_test.h"
#include "trevant_test.h"

namespace plugin_test {
namespace {

// The plug-ins are selected once per process, their trace modules opened under this root.
class PluginEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        root_ = std::make_unique<fabric_test::TempRoot>();
        ASSERT_EQ(sfe_asic_hal_init(kFe3200), 0u);
        ASSERT_EQ(sfe_asic_hal_init(kFe9600), 0u);
    }
    void TearDown() override { root_.reset(); }

private:
    std::unique_ptr<fabric_test::TempRoot> root_;
};

// GoogleTest owns and deletes the environment. The variable exists for its initialiser, which
// registers the environment before the tests are run.
[[maybe_unused]] ::testing::Environment *const env = ::testing::AddGlobalTestEnvironment(new PluginEnvironment);

}  // namespace

std::vector<std::string> trace_lines(uint32_t cls) { return ktrail_test_lines(trace_of(cls)); }

bool traced(uint32_t cls, const std::string &line) {
    std::vector<std::string> lines = trace_lines(cls);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

void PluginTest::SetUp() {
    sdk_test_reset();
    ktrail_test_clear("fe9600_hal");
    ktrail_test_clear("fe3200_hal");
    ASSERT_EQ(soc_cm_device_create_id(kDev9600, 1, nullptr, kUnit9600), static_cast<int>(kUnit9600));
    ASSERT_EQ(soc_cm_device_create_id(kDev3200, 2, nullptr, kUnit3200), static_cast<int>(kUnit3200));
    for (uint32_t u : {kUnit9600, kUnit3200}) {
        tsapi_p->unit[u].state = SFE_ASIC_STATE_NORMAL;
    }
    kolvane_info_p->card[0].asic_class = kFe3200;
}

void PluginTest::TearDown() {
    // Every unit is put back, not just the two created, so a state changed by a test body cannot
    // reach the next test.
    for (tsapi_unit_t &u : tsapi_p->unit) {
        u.state = SFE_ASIC_STATE_NONE;
    }
    kolvane_info_p->card[0].asic_class = 0;
    sdk_test_reset();
}

}  // namespace plugin_test
