/*
 * Checks a configuration store that keeps the latest value per name and also logs the calls made
 * to it. Tests write through sal_config_set, then look at the stored value, the call log or both.
 * Failures are injected by name, or with a null name, and stay in force until set back to zero.
 */
#include "sal_config.h"

#include <gtest/gtest.h>

#include "sal_config_test.h"

namespace {

class SalConfig : public ::testing::Test {
protected:
    // The store, its log and injected failures outlive a fixture object, so they are reset on both
    // sides of each test.
    void SetUp() override { sal_config_test_reset(); }
    void TearDown() override { sal_config_test_reset(); }
};

TEST_F(SalConfig, LaterValueReplacesEarlierAndNullRemoves) {
    EXPECT_EQ(sal_config_set("port_init_speed", "25000"), 0);
    EXPECT_EQ(sal_config_set("port_init_speed", "-1"), 0);
    EXPECT_STREQ(sal_config_test_get("port_init_speed"), "-1");
    EXPECT_EQ(sal_config_set("port_init_speed", nullptr), 0);
    EXPECT_EQ(sal_config_test_get("port_init_speed"), nullptr);
    EXPECT_LT(sal_config_set(nullptr, "1"), 0);
    // Two values and one removal make three; the call with a null name is not logged.
    EXPECT_EQ(sal_config_test_call_count(), 3u);
}

TEST_F(SalConfig, RecordsEveryCallInOrder) {
    sal_config_set("a.0", "1");
    sal_config_set("b.0", "2");
    sal_config_set("a.0", nullptr);
    ASSERT_EQ(sal_config_test_call_count(), 3u);
    const char *name = nullptr;
    const char *value = nullptr;
    int rc = -1;
    ASSERT_EQ(sal_config_test_call(1, &name, &value, &rc), 0);
    EXPECT_STREQ(name, "b.0");
    EXPECT_STREQ(value, "2");
    EXPECT_EQ(rc, 0);
    ASSERT_EQ(sal_config_test_call(2, &name, &value, nullptr), 0);
    EXPECT_STREQ(name, "a.0");
    EXPECT_EQ(value, nullptr);
    // Indexes start at zero, so with three calls logged the last valid one is 2.
    EXPECT_EQ(sal_config_test_call(3, &name, &value, &rc), -1);
}

TEST_F(SalConfig, InjectedFailureStoresNothingAndCanBeLifted) {
    sal_config_test_fail("bad.0", -7);
    EXPECT_EQ(sal_config_set("bad.0", "1"), -7);
    EXPECT_EQ(sal_config_set("good.0", "1"), 0);
    EXPECT_EQ(sal_config_test_get("bad.0"), nullptr);
    int rc = 0;
    // A failed call is logged too, with the injected code as its result.
    ASSERT_EQ(sal_config_test_call(0, nullptr, nullptr, &rc), 0);
    EXPECT_EQ(rc, -7);

    // A null name extends the failure to good.0, whose old value must survive.
    sal_config_test_fail(nullptr, -1);
    EXPECT_EQ(sal_config_set("good.0", "2"), -1);
    EXPECT_STREQ(sal_config_test_get("good.0"), "1");
    sal_config_test_fail(nullptr, 0);
    sal_config_test_fail("bad.0", 0);
    EXPECT_EQ(sal_config_set("bad.0", "1"), 0);
    EXPECT_STREQ(sal_config_test_get("bad.0"), "1");
}

}  // namespace
