// What the plug-in tests share: both plug-ins selected through the dispatch
// library once per process (as the driver does), trace buffers under a root
// of their own, and units of both families in the device model.
#ifndef PLUGIN_FIXTURE_H
#define PLUGIN_FIXTURE_H

#include <gtest/gtest.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "kolvane_info.h"
#include "sdk_hw.h"
#include "sdk_shr.h"
#include "sdk_soc.h"
#include "sdk_test.h"
#include "trevant.h"

namespace plugin_test {

constexpr uint32_t kFe3200 = SFE_ASIC_CLASS_FE3200;
constexpr uint32_t kFe9600 = SFE_ASIC_CLASS_FE9600;
// A unit of each family in the device model.
constexpr uint32_t kUnit9600 = 0;
constexpr uint32_t kUnit3200 = 1;
constexpr uint16_t kDev9600 = 0x8790;
constexpr uint16_t kDev3200 = 0x8950;

inline uint32_t unit_of(uint32_t cls) { return cls == kFe9600 ? kUnit9600 : kUnit3200; }
inline const char *trace_of(uint32_t cls) { return cls == kFe9600 ? "fe9600_hal" : "fe3200_hal"; }

// Lines of a plug-in's trace buffer written since the test began.
std::vector<std::string> trace_lines(uint32_t cls);
bool traced(uint32_t cls, const std::string &line);

class PluginTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

}  // namespace plugin_test

#endif
