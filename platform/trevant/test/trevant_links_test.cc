// The link threshold by ASIC class.
#include <gtest/gtest.h>

#include "trevant.h"
#include "trevant_links.h"

namespace {

// Checks the threshold for both plug-in classes, and 0 for class 1 and for SFE_ASIC_HAL_MAX_CLASS,
// the first number past the class table.
TEST(TrevantLinks, EachPluginClassHasTheFlapThresholdAndOthersNone) {
    EXPECT_EQ(sfe_asic_flap_count_threshold(SFE_ASIC_CLASS_FE3200), SFE_ASIC_FLAP_THRESHOLD);
    EXPECT_EQ(sfe_asic_flap_count_threshold(SFE_ASIC_CLASS_FE9600), SFE_ASIC_FLAP_THRESHOLD);
    EXPECT_EQ(sfe_asic_flap_count_threshold(1), 0u);
    EXPECT_EQ(sfe_asic_flap_count_threshold(SFE_ASIC_HAL_MAX_CLASS), 0u);
}

}  // namespace
