// The hardware-table tests' unit: the sample router's table under a root of
// its own and an fe9600 unit 0 on 0/FC0, bound to it and initialised.
#ifndef SDK_UNIT_FIXTURE_H
#define SDK_UNIT_FIXTURE_H

#include <gtest/gtest.h>

#include "fabric_test_card.h"
#include "fabric_test_root.h"
#include "sdk_bcm.h"
#include "sdk_hwctl.h"
#include "sdk_soc.h"
#include "sdk_test.h"

namespace sdk_unit_test {

constexpr uint16_t kFe9600 = 0x8790;

class BoundUnitTest : public ::testing::Test {
protected:
    void SetUp() override {
        sdk_test_reset();
        simrouter_t *r = nullptr;
        char err[256] = "";
        ASSERT_EQ(simrouter_load(SIMROUTER_SAMPLE, &r, err, sizeof err), SIMROUTER_OK) << err;
        ASSERT_EQ(sdk_hwctl_create(r, nullptr, err, sizeof err), 0) << err;
        simrouter_free(r);
        ASSERT_EQ(soc_cm_device_create_id(kFe9600, 1, nullptr, 0), 0);
        soc_cm_device_vectors_t v{};
        ASSERT_EQ(soc_cm_device_init(0, &v), 0);
        ASSERT_EQ(bcm_init(0), 0);
    }
    void TearDown() override { sdk_test_reset(); }
    fabric_test::TempRoot root_;
    fabric_test::EnvVar node_{"FABRIC_NODE", "0/FC0"};
};

}  // namespace sdk_unit_test

#endif
