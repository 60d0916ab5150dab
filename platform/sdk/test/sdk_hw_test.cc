// The simulated hardware: chip families from their descriptions, register
// behaviour, wide registers, and the shared hardware table.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "fabric_test_root.h"
#include "sdk_bcm.h"
#include "sdk_diag.h"
#include "sdk_hw.h"
#include "sdk_shr.h"
#include "sdk_soc.h"
#include "sdk_test.h"

namespace {

constexpr uint16_t kFe9600 = 0x8790;
constexpr uint16_t kFe3200 = 0x8775;
constexpr uint64_t kIdentity = SOC_REG_ADDR(0, 0x400);
constexpr uint64_t kCheckpoint9600 = SOC_REG_ADDR(0, 0x80c);
constexpr uint64_t kIssu9600 = SOC_REG_ADDR(0, 0x810);
constexpr uint64_t kRtpInt9600 = SOC_REG_ADDR(0x56, 0x400);
constexpr uint64_t kRtpIntTest9600 = SOC_REG_ADDR(0x56, 0x408);
constexpr uint64_t kRtpMode9600 = SOC_REG_ADDR(0x56, 0x3d0);
constexpr uint64_t kRtpActive9600 = SOC_REG_ADDR(0x56, 0x4b8);

uint32_t read32(int unit, uint64_t addr, int *rc = nullptr) {
    uint32_t v = 0;
    int r = sdk_hw_reg_read(unit, addr, &v, 4);
    if (rc != nullptr) {
        *rc = r;
    }
    return v;
}

int write32(int unit, uint64_t addr, uint32_t v) { return sdk_hw_reg_write(unit, addr, &v, 4); }

class SdkHwTest : public ::testing::Test {
protected:
    void SetUp() override {
        sdk_test_reset();
        sdk_test_chip_clear();
        const char *node = getenv("FABRIC_NODE");
        had_node_ = node != nullptr;
        saved_node_ = node != nullptr ? node : "";
        unsetenv("FABRIC_NODE");
    }
    void TearDown() override {
        sdk_test_reset();
        if (had_node_) {
            setenv("FABRIC_NODE", saved_node_.c_str(), 1);
        } else {
            unsetenv("FABRIC_NODE");
        }
    }
    // A router of two fabric ASICs on 0/FC0 (fe9600), one fe3200 on 0/FC1 and a
    // line-card ASIC wired to both fe9600s.
    int make_table() {
        std::vector<sdk_hw_asic_desc_t> asics = {{"0/FC0", 0, 27037, kFe9600, 1},
                                                 {"0/FC0", 1, 27037, kFe9600, 1},
                                                 {"0/FC1", 0, 27002, 0x8950, 2},
                                                 {"0/0", 0, 27000, 0, 0}};
        std::vector<sdk_hw_link_desc_t> links = {{3, 0, 0, 5}, {3, 1, 1, 7}, {2, 143, 0, 191}};
        return sdk_hw_table_create(nullptr, asics.data(), static_cast<uint32_t>(asics.size()), links.data(),
                                   static_cast<uint32_t>(links.size()));
    }
    fabric_test::TempRoot root_;
    bool had_node_ = false;
    std::string saved_node_;
};

TEST_F(SdkHwTest, EachUnitLoadsTheDescriptionOfItsFamily) {
    ASSERT_EQ(soc_cm_device_create_id(kFe9600, 1, nullptr, 0), 0);
    ASSERT_EQ(soc_cm_device_create_id(kFe3200, 2, nullptr, 1), 1);
    ASSERT_EQ(soc_cm_device_create_id(0x8792, 1, nullptr, 2), 2);  // no family
    EXPECT_EQ(sdk_hw_unit_class(0), 3u);
    EXPECT_EQ(sdk_hw_unit_class(1), 2u);
    EXPECT_EQ(sdk_hw_unit_class(2), 0u);
    EXPECT_EQ(sdk_hw_unit_class(3), 0u);
    // Identity: revision in bits 31-28, 0x80000 | device id in bits 23-4; read only.
    EXPECT_EQ(read32(0, kIdentity), 0x10887900u);
    EXPECT_EQ(read32(1, kIdentity), 0x20887750u);
    EXPECT_EQ(write32(0, kIdentity, 0), 0);
    EXPECT_EQ(read32(0, kIdentity), 0x10887900u);
    EXPECT_EQ(read32(2, kIdentity), 0u);
    // Family registers are named on their units only.
    sh_process_command(0, "setreg RTP_MODE 3");
    EXPECT_EQ(read32(0, kRtpMode9600), 3u);
    EXPECT_EQ(sh_process_command(2, "setreg RTP_MODE 3"), SDK_CMD_FAIL);
}

TEST_F(SdkHwTest, RegistersBehaveAsDescribed) {
    ASSERT_EQ(soc_cm_device_create_id(kFe9600, 1, nullptr, 0), 0);
    // A test register raises the status bits it is written with; they clear by writing ones.
    EXPECT_EQ(write32(0, kRtpIntTest9600, 1), 0);
    EXPECT_EQ(read32(0, kRtpInt9600), 1u);
    EXPECT_EQ(write32(0, kRtpIntTest9600, 2), 0);
    EXPECT_EQ(read32(0, kRtpInt9600), 3u);
    EXPECT_EQ(write32(0, kRtpInt9600, 1), 0);
    EXPECT_EQ(read32(0, kRtpInt9600), 2u);
    // Wide registers: all their bytes, no more; read-only ones keep their value.
    uint8_t mask[24];
    for (int i = 0; i < 24; i++) {
        mask[i] = static_cast<uint8_t>(i + 1);
    }
    ASSERT_EQ(sdk_test_reg_set_bytes(0, kRtpActive9600, mask, 24), 0);
    uint8_t got[25] = {};
    EXPECT_EQ(sdk_hw_reg_read(0, kRtpActive9600, got, 24), 0);
    EXPECT_EQ(memcmp(got, mask, 24), 0);
    EXPECT_EQ(sdk_hw_reg_read(0, kRtpActive9600, got, 25), SDK_E_PARAM);
    uint8_t zeros[24] = {};
    EXPECT_EQ(sdk_hw_reg_write(0, kRtpActive9600, zeros, 24), 0);
    EXPECT_EQ(sdk_hw_reg_read(0, kRtpActive9600, got, 24), 0);
    EXPECT_EQ(memcmp(got, mask, 24), 0);
    // By SDK register id: 160-bit S13 reach and 640-bit reach message generator.
    uint8_t reach[20] = {};
    reach[18] = 0x40;  // bit 150
    ASSERT_EQ(sdk_test_reg_set_bytes(0, SOC_REG_ADDR(0x56, 0x600), reach, 20), 0);
    soc_reg_above_64_val_t v;
    memset(v, 0xaa, sizeof v);
    ASSERT_EQ(soc_reg_above_64_get(0, 78286, REG_PORT_ANY, 0, v), 0);
    EXPECT_EQ(v[4], 0x00400000u);
    EXPECT_EQ(v[0], 0u);
    EXPECT_EQ(v[5], 0xaaaaaaaau);  // beyond the register: left alone
    EXPECT_EQ(soc_reg_above_64_get(0, 78289, REG_PORT_ANY, 0, v), 0);
    EXPECT_EQ(v[19], 0u);
    EXPECT_EQ(soc_reg_above_64_get(0, 12345, REG_PORT_ANY, 0, v), SDK_E_BADID);
    EXPECT_EQ(soc_reg_above_64_get(5, 78286, REG_PORT_ANY, 0, v), SDK_E_UNIT);
    sdk_test_fail("soc_reg_above_64_get", 0, SDK_E_TIMEOUT, 1);
    EXPECT_EQ(soc_reg_above_64_get(0, 78286, REG_PORT_ANY, 0, v), SDK_E_TIMEOUT);
    // Fabric shell set-up.
    EXPECT_EQ(cmd_dnxf_sh_init(0), 0);
    EXPECT_EQ(cmd_dnxf_sh_init(6), SDK_E_UNIT);
    EXPECT_EQ(sdk_test_fabric_shell_inits(0), 1);
}

TEST_F(SdkHwTest, TableHoldsEveryAsicAndPortOfTheRouter) {
    ASSERT_EQ(make_table(), 0);
    ASSERT_EQ(sdk_hw_asic_count(), 4u);
    EXPECT_EQ(sdk_hw_port_count(), 192u + 192u + 144u + 2u);
    int lc = sdk_hw_asic_find("0/0", 0);
    int fc0 = sdk_hw_asic_find("0/FC0", 0);
    ASSERT_GE(lc, 0);
    ASSERT_GE(fc0, 0);
    EXPECT_EQ(sdk_hw_asic_find("0/FC0", 2), SDK_E_NOT_FOUND);
    sdk_hw_asic_t a;
    ASSERT_EQ(sdk_hw_asic_get(static_cast<uint32_t>(fc0), &a), 0);
    EXPECT_EQ(a.asic_class, 3u);
    EXPECT_EQ(a.power, 1u);
    EXPECT_EQ(a.port_count, 192u);
    EXPECT_EQ(a.persist_count, 2u);
    ASSERT_EQ(sdk_hw_asic_get(static_cast<uint32_t>(lc), &a), 0);
    EXPECT_EQ(a.asic_class, 0u);
    EXPECT_EQ(a.port_count, 2u);
    // Far ends point at each other; a line-card end transmits by itself.
    sdk_hw_port_t p;
    sdk_hw_port_t q;
    ASSERT_EQ(sdk_hw_port_get(a.first_port, &p), 0);
    EXPECT_EQ(p.link, 0u);
    EXPECT_EQ(p.tx_enabled, 1u);
    ASSERT_NE(p.peer, SDK_HW_NO_PORT);
    ASSERT_EQ(sdk_hw_port_get(p.peer, &q), 0);
    EXPECT_EQ(q.asic_index, static_cast<uint32_t>(fc0));
    EXPECT_EQ(q.link, 5u);
    EXPECT_EQ(q.tx_enabled, 0u);
    EXPECT_EQ(q.peer, a.first_port);
    ASSERT_EQ(sdk_hw_port_get(p.peer + 1, &q), 0);
    EXPECT_EQ(q.peer, SDK_HW_NO_PORT);
    EXPECT_EQ(sdk_hw_port_get(sdk_hw_port_count(), &q), SDK_E_NOT_FOUND);
}

TEST_F(SdkHwTest, BadDescriptionsMakeNoTable) {
    sdk_hw_asic_desc_t fc = {"0/FC0", 0, 27037, kFe9600, 1};
    sdk_hw_asic_desc_t lc = {"0/0", 0, 27000, 0, 0};
    struct Case {
        std::vector<sdk_hw_asic_desc_t> asics;
        std::vector<sdk_hw_link_desc_t> links;
    } cases[] = {
        {{fc, fc}, {}},                            // the same ASIC twice
        {{{"0/FC0", 0, 27037, 0x1234, 1}}, {}},    // a device of no family
        {{{"", 0, 27037, kFe9600, 1}}, {}},        // no location
        {{fc, lc}, {{0, 192, 1, 0}}},              // beyond the fabric ASIC's links
        {{fc, lc}, {{0, 1, 1, 0}, {0, 1, 1, 1}}},  // one end wired twice
        {{fc, lc}, {{0, 1, 0, 1}}},                // to itself
        {{fc, lc}, {{0, 1, 2, 0}}},                // no such ASIC
    };
    for (const Case &c : cases) {
        EXPECT_EQ(sdk_hw_table_create(nullptr, c.asics.data(), static_cast<uint32_t>(c.asics.size()), c.links.data(),
                                      static_cast<uint32_t>(c.links.size())),
                  SDK_E_PARAM);
    }
    EXPECT_EQ(sdk_hw_table_open(), SDK_E_NOT_FOUND);
    // A damaged file is not mapped.
    ASSERT_EQ(make_table(), 0);
    std::string path = root_.path(SDK_HW_TABLE_PATH);
    for (off_t size : {off_t(0), off_t(100), off_t(4096)}) {
        ASSERT_EQ(truncate(path.c_str(), size), 0);
        EXPECT_EQ(sdk_hw_table_open(), SDK_E_IO) << size;
        EXPECT_EQ(sdk_hw_asic_count(), 0u);
    }
}

TEST_F(SdkHwTest, PersistentWordsOutliveTheUnitAndGoWithAHardReset) {
    ASSERT_EQ(make_table(), 0);
    setenv("FABRIC_NODE", "0/FC0/CPU0", 1);
    ASSERT_EQ(soc_cm_device_create_id(kFe9600, 1, nullptr, 1), 1);
    int rec = sdk_hw_unit_asic(1);
    ASSERT_EQ(rec, sdk_hw_asic_find("0/FC0", 1));
    ASSERT_EQ(write32(1, kCheckpoint9600, 0x15), 0);
    ASSERT_EQ(write32(1, kIssu9600, 1), 0);
    ASSERT_EQ(write32(1, kRtpMode9600, 7), 0);
    sdk_hw_asic_t a;
    ASSERT_EQ(sdk_hw_asic_get(static_cast<uint32_t>(rec), &a), 0);
    EXPECT_EQ(a.persist_value[0], 0x15u);
    EXPECT_EQ(a.persist_value[1], 1u);
    // A new unit on the same ASIC (a driver restart) finds the persistent words only.
    ASSERT_EQ(soc_cm_device_destroy(1), 0);
    ASSERT_EQ(soc_cm_device_create_id(kFe9600, 1, nullptr, 1), 1);
    EXPECT_EQ(read32(1, kCheckpoint9600), 0x15u);
    EXPECT_EQ(read32(1, kIssu9600), 1u);
    EXPECT_EQ(read32(1, kRtpMode9600), 0u);
    ASSERT_EQ(write32(1, kRtpMode9600, 7), 0);
    // A hard reset clears them and reloads the unit's registers.
    ASSERT_EQ(sdk_hw_hard_reset(static_cast<uint32_t>(rec)), 0);
    EXPECT_EQ(read32(1, kCheckpoint9600), 0u);
    EXPECT_EQ(read32(1, kIssu9600), 0u);
    EXPECT_EQ(read32(1, kRtpMode9600), 0u);
    ASSERT_EQ(sdk_hw_asic_get(static_cast<uint32_t>(rec), &a), 0);
    EXPECT_EQ(a.hard_resets, 1u);
    // Powered off, the device does not answer and forgets them too.
    ASSERT_EQ(write32(1, kCheckpoint9600, 0x15), 0);
    ASSERT_EQ(sdk_hw_power_set(static_cast<uint32_t>(rec), 0), 0);
    int rc = 0;
    read32(1, kCheckpoint9600, &rc);
    EXPECT_EQ(rc, SDK_E_IO);
    ASSERT_EQ(sdk_hw_power_set(static_cast<uint32_t>(rec), 1), 0);
    EXPECT_EQ(read32(1, kCheckpoint9600, &rc), 0u);
    EXPECT_EQ(rc, 0);
    // Another device on that ASIC's place, or another card, is not bound.
    ASSERT_EQ(soc_cm_device_create_id(0x8950, 2, nullptr, 0), 0);
    EXPECT_EQ(sdk_hw_unit_asic(0), -1);
    setenv("FABRIC_NODE", "0/FC1", 1);
    ASSERT_EQ(soc_cm_device_create_id(kFe9600, 1, nullptr, 2), 2);
    EXPECT_EQ(sdk_hw_unit_asic(2), -1);
    EXPECT_EQ(sdk_hw_hard_reset(99), SDK_E_NOT_FOUND);
}

}  // namespace

namespace {

// What the SDK unit sets up shows in the hardware table, where a far end in another process reads it.
TEST_F(SdkHwTest, PortEnableAndModuleIdReachTheHardwareTable) {
    ASSERT_EQ(make_table(), 0);
    setenv("FABRIC_NODE", "0/FC0", 1);
    ASSERT_EQ(soc_cm_device_create_id(kFe9600, 1, nullptr, 0), 0);
    soc_cm_device_vectors_t v{};
    ASSERT_EQ(soc_cm_device_init(0, &v), 0);
    ASSERT_EQ(bcm_init(0), 0);
    ASSERT_EQ(bcm_port_enable_set(0, 5, 1), 0);
    ASSERT_EQ(bcm_stk_modid_set(0, 77), 0);
    sdk_hw_asic_t a;
    ASSERT_EQ(sdk_hw_asic_get(static_cast<uint32_t>(sdk_hw_asic_find("0/FC0", 0)), &a), 0);
    sdk_hw_port_t p5, p6;
    ASSERT_EQ(sdk_hw_port_get(a.first_port + 5, &p5), 0);
    ASSERT_EQ(sdk_hw_port_get(a.first_port + 6, &p6), 0);
    EXPECT_EQ(p5.tx_enabled, 1u);
    EXPECT_EQ(p6.tx_enabled, 0u);
    EXPECT_EQ(p5.module_id, 77u);
    EXPECT_EQ(p6.module_id, 77u);
    // Detaching the SDK unit stops its transmitters.
    ASSERT_EQ(bcm_detach(0), 0);
    ASSERT_EQ(sdk_hw_port_get(a.first_port + 5, &p5), 0);
    EXPECT_EQ(p5.tx_enabled, 0u);
}

}  // namespace
