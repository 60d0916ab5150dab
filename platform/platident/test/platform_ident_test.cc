#include "platform_ident_test.h"

#include <gtest/gtest.h>

namespace {

TEST(PlatformIdent, HardwareUnlessATestSaysSimulationAndNoticesAreCounted) {
    EXPECT_EQ(platform_is_sim_platform(), 0);
    platform_ident_test_set_sim(5);
    EXPECT_EQ(platform_is_sim_platform(), 1);
    platform_ident_test_set_sim(0);
    EXPECT_EQ(platform_is_sim_platform(), 0);
    unsigned before = platform_ident_test_notify_count();
    sfe_hal_cxp_plugin_notify_role();
    EXPECT_EQ(platform_ident_test_notify_count(), before + 1);
}

}  // namespace
