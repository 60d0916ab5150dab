// The rasq stand-in keeps the registration, reaches the driver's callbacks
// and finds registers by name in the tables the driver hands it.
#include "rasq_test.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "ctlchan_test.h"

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

uint64_t g_addr = 0;
int g_size = 0;
int forced_cb(int unit, uint64_t addr, int size, int, void *out) {
    g_last_unit = unit;
    g_addr = addr;
    g_size = size;
    const uint32_t words[2] = {0x5, 0x1};
    memcpy(out, words, static_cast<size_t>(size));
    return 0;
}

TEST(Rasq, FindsRegistersByNameInTheDriversTablesAndReadsThemOnANamedDevice) {
    static const rasq_reg_t mac[] = {{"x_MAC_3_Status", "0x804", RASQ_REG_32, 4, 1, 3},
                                     {"x_MAC_3_Wide", "0x840", RASQ_REG_64, 8, 1, 1},
                                     {"x_MAC_3_Bad", "0x8zz", RASQ_REG_32, 4, 1, 3},
                                     {}};
    static const rasq_reg_t none[] = {{}};
    static const rasq_block_t blocks[] = {{2, "ECI", none}, {25, "MAC_3", mac}, {0, nullptr, nullptr}};
    static const rasq_field_t fields[] = {{"LosInt_I0", "0x190000000804", 1, 0},
                                          {"LosInt_I1", "0x190000000804", 1, 1},
                                          {"LosInt_I2", "0x190000000804", 1, 2}};
    static const rasq_field_reg_t mac_fields[] = {{3, fields}, {0, nullptr}, {0, nullptr}};
    static const rasq_field_block_t field_blocks[] = {{0, nullptr}, {3, mac_fields}};
    static const uint32_t ids[2] = {4, 7};
    static const char names[2][RASQ_NAME_LEN] = {"SFE4", "SFE7"};
    rasq_test_reset();
    uint64_t value = 0;
    EXPECT_EQ(rasq_test_read_named("SFE7", "x_MAC_3_Status", &value), RASQ_E_NOT_FOUND) << "nothing registered";
    rasq_drv_info_t info{};
    info.num_devices = 2;
    info.device_ids = ids;
    info.device_names = names;
    info.read = read_cb;
    info.forced_get = forced_cb;
    info.forced = 1;
    info.blocks = blocks;
    info.field_blocks = field_blocks;
    ASSERT_EQ(rasq_drv_init(&info, nullptr), 0);
    uint64_t addr = 0;
    uint32_t width = 0;
    ASSERT_EQ(rasq_test_find("x_MAC_3_Wide", &addr, &width), 0);
    EXPECT_EQ(addr, 0x190000000840ull);
    EXPECT_EQ(width, 8u);
    ASSERT_EQ(rasq_test_read_named("SFE7", "x_MAC_3_Status", &value), 0);
    EXPECT_EQ(g_last_unit, 7);
    EXPECT_EQ(g_addr, 0x190000000804ull);
    EXPECT_EQ(g_size, 4);
    EXPECT_EQ(value, 5u);
    ASSERT_EQ(rasq_test_read_named("SFE4", "x_MAC_3_Wide", &value), 0);
    EXPECT_EQ(value, 0x100000005ull);
    // Names, devices and offsets that do not resolve.
    EXPECT_EQ(rasq_test_find("x_MAC_3_Bad", nullptr, nullptr), RASQ_E_NOT_FOUND);
    EXPECT_EQ(rasq_test_read_named("SFE9", "x_MAC_3_Status", &value), RASQ_E_NOT_FOUND);
    EXPECT_EQ(rasq_test_read_named("SFE7", "x_MAC_4_Status", &value), RASQ_E_NOT_FOUND);
    EXPECT_EQ(rasq_test_read_named("SFE7", nullptr, &value), RASQ_E_PARAM);
    // From the control channel, with the fields the value sets.
    EXPECT_EQ(ctlchan_test_run("rasq read SFE7 x_MAC_3_Status"),
              "SFE7 x_MAC_3_Status: 0x5; fields set: LosInt_I0 LosInt_I2\n");
    EXPECT_EQ(ctlchan_test_run("rasq read SFE7 x_MAC_3_Bad").rfind("ERROR", 0), 0u);
    EXPECT_EQ(ctlchan_test_run("rasq read SFE7").rfind("ERROR", 0), 0u);
}

}  // namespace
