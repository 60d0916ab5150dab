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

TEST(PlatformIdent, FabricAttachPointIdsOfLineCardAsics) {
    uint32_t id = 77;
    EXPECT_EQ(fabric_fapid_hal_get_fapid(2, 5, 1, &id, 0), 0);
    EXPECT_EQ(id, 2u << 8 | 5u << 3 | 1u);
    for (const uint32_t *bad :
         {(const uint32_t[]){240, 0, 0}, (const uint32_t[]){0, 16, 0}, (const uint32_t[]){0, 0, 8}}) {
        id = 77;
        EXPECT_EQ(fabric_fapid_hal_get_fapid(bad[0], bad[1], bad[2], &id, 0), -1);
        EXPECT_EQ(id, 77u);
    }
    EXPECT_EQ(fabric_fapid_hal_get_fapid(0, 0, 0, nullptr, 0), -1);
}

}  // namespace
