// The rasq stand-in keeps the registration and reaches the driver's callbacks.
#include "rasq_test.h"

#include <gtest/gtest.h>

namespace {

int g_last_unit = -1;
int read_cb(int unit, uint64_t, int, int, void *) {
    g_last_unit = unit;
    return 7;
}

TEST(Rasq, KeepsTheRecordAndCallsItsCallbacks) {
    rasq_test_reset();
    EXPECT_EQ(rasq_test_read(0, 0, 4, 1, nullptr), -1);
    static const uint32_t ids[2] = {0, 1};
    static const char names[2][RASQ_NAME_LEN] = {"SFE0", "SFE1"};
    rasq_drv_info_t info{};
    info.asic_type = 3;
    info.num_devices = 2;
    info.device_ids = ids;
    info.device_names = names;
    info.read = read_cb;
    void *handle = nullptr;
    ASSERT_EQ(rasq_drv_init(&info, &handle), 0);
    EXPECT_NE(handle, nullptr);
    rasq_drv_info_t got{};
    ASSERT_EQ(rasq_test_record(&got), 0);
    EXPECT_EQ(got.asic_type, 3u);
    EXPECT_STREQ(got.device_names[1], "SFE1");
    EXPECT_EQ(rasq_test_read(1, 0x10, 4, 1, nullptr), 7);
    EXPECT_EQ(g_last_unit, 1);
    EXPECT_EQ(rasq_test_write(1, 0, 4, 1, nullptr), -1);  // no write callback
    EXPECT_EQ(sizeof(rasq_drv_info_t), 136u);
}

TEST(Rasq, RefusesBadRecordsAndInjectedFailures) {
    rasq_test_reset();
    EXPECT_EQ(rasq_drv_init(nullptr, nullptr), RASQ_E_PARAM);
    rasq_drv_info_t info{};
    info.num_devices = 3;  // without arrays
    EXPECT_EQ(rasq_drv_init(&info, nullptr), RASQ_E_PARAM);
    info.num_devices = 0;
    rasq_test_fail(-11);
    EXPECT_EQ(rasq_drv_init(&info, nullptr), -11);
    rasq_drv_info_t got;
    EXPECT_EQ(rasq_test_record(&got), -1);
    EXPECT_EQ(rasq_test_registrations(), 3);
}

}  // namespace
