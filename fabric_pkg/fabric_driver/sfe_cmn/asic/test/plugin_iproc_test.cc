// iProc and CMIC access through the register windows (fe3200), the
// fe9600 stubs, and the fe9600 diagnostic-shell set-up.
#include <dlfcn.h>

#include <map>
#include <utility>

#include "plugin_fixture.h"
#include "sfe_asic_tcm.h"
#include "trevant_test.h"

namespace plugin_test {
namespace {

// The device's mapped register space as the driver's 32-bit access sees it.
struct Space {
    // Last value per address. A test seeds an entry here to choose what the plug-in will read.
    std::map<uint64_t, uint32_t> words;
    // Kept in call order with repeats, so a test can check that a window move comes before the
    // access that needs it.
    std::vector<std::pair<uint64_t, uint32_t>> writes;
    std::vector<uint64_t> reads;
};
// The callbacks receive no context argument, so SetUp points this at the running test's Space
// before it installs them.
Space *space;

// Takes the value first, while the log stores the address first. The value also goes into words,
// so a later read of the same address returns it.
void io_write(uint32_t value, uint64_t addr) {
    space->writes.emplace_back(addr, value);
    space->words[addr] = value;
}

// Looks up with find, so reading an address that was not set gives 0 without adding an entry to
// words.
uint32_t io_read(uint64_t addr) {
    space->reads.push_back(addr);
    auto it = space->words.find(addr);
    return it != space->words.end() ? it->second : 0;
}

// The three bases lie far apart, so a logged address shows which base the plug-in added its offset
// to.
constexpr uint64_t kBase = 0x7f0000000000ull;
constexpr uint64_t kCmic = 0x7e0000000000ull;
constexpr uint64_t kIproc = 0x7d0000000000ull;

class PluginIprocTest : public PluginTest {
protected:
    void SetUp() override {
        PluginTest::SetUp();
        space = &space_;
        sfe_asic_hal_ctx_cbs_t cbs{};
        cbs.iowrite32 = io_write;
        cbs.ioread32 = io_read;
        // Both classes share the same recorders, which is what gives the empty logs in the fe9600
        // test their meaning.
        sfe_asic_hal_init_ctx(kFe3200, &cbs);
        sfe_asic_hal_init_ctx(kFe9600, &cbs);
    }
    void TearDown() override {
        sfe_asic_hal_init_ctx(kFe3200, nullptr);
        sfe_asic_hal_init_ctx(kFe9600, nullptr);
        PluginTest::TearDown();
    }
    Space space_;
};

// The low 12 bits of the address pass through and the page picks the window: 0x18030010 lands at
// 0x1000 + 0x010, 0x18012004 at 0x2004 and 0x18000ffc at 0xffc. A window move would show up as an
// extra write.
TEST_F(PluginIprocTest, FixedWindowsNeedNoMove) {
    space_.words[kBase + 0x1010] = 0xabcd;
    EXPECT_EQ(sfe_asic_hal_iproc_read(kFe3200, 2, 0x18030010, kBase), 0xabcdu);
    EXPECT_TRUE(space_.writes.empty());
    EXPECT_EQ(space_.reads, std::vector<uint64_t>{kBase + 0x1010});
    EXPECT_TRUE(traced(kFe3200, "sfe_fe3200_iproc_read: unit 2 offset 0x1010\n\n"));
    sfe_asic_hal_iproc_write(kFe3200, 2, 0x18012004, 7, kBase);
    ASSERT_EQ(space_.writes.size(), 1u);
    EXPECT_EQ(space_.writes[0], std::make_pair(kBase + 0x2004, 7u));
    // The write trace prints the offset in decimal, unlike the read trace: 8196 is 0x2004.
    EXPECT_TRUE(traced(kFe3200, "sfe_fe3200_iproc_write: unit 2 offset 8196\n\n"));
    sfe_asic_hal_iproc_read(kFe3200, 2, 0x18000ffc, kBase);
    EXPECT_EQ(space_.reads.back(), kBase + 0xffc);
}

TEST_F(PluginIprocTest, OtherPagesMoveTheUnitsDynamicWindow) {
    const uint32_t unit = 3;
    space_.words[kBase + 0x7123] = 0x55;
    EXPECT_EQ(sfe_asic_hal_iproc_read(kFe3200, unit, 0x18040123, kBase), 0x55u);
    ASSERT_EQ(space_.writes.size(), 1u);
    // The window register takes the page address with bit 0 set: 0x18040123 gives 0x18040000 | 1,
    // and the access then goes to 0x7000 + 0x123.
    EXPECT_EQ(space_.writes[0], std::make_pair(kBase + 0x2c1c, 0x18040001u));
    EXPECT_EQ(space_.reads.back(), kBase + 0x7123);
    // The same page again: no move.
    sfe_asic_hal_iproc_read(kFe3200, unit, 0x18040ffc, kBase);
    EXPECT_EQ(space_.writes.size(), 1u);
    EXPECT_EQ(space_.reads.back(), kBase + 0x7ffc);
    // Another page moves it again, before the access.
    sfe_asic_hal_iproc_write(kFe3200, unit, 0x1a000010, 9, kBase);
    ASSERT_EQ(space_.writes.size(), 3u);
    EXPECT_EQ(space_.writes[1], std::make_pair(kBase + 0x2c1c, 0x1a000001u));
    EXPECT_EQ(space_.writes[2], std::make_pair(kBase + 0x7010, 9u));
    // Each unit has a window of its own.
    sfe_asic_hal_iproc_read(kFe3200, unit + 1, 0x1a000020, kBase);
    // Unit 3 already selected page 0x1a000000 through the same base, yet unit 4 writes the
    // register again, so the remembered page is held per unit.
    ASSERT_EQ(space_.writes.size(), 4u);
    EXPECT_EQ(space_.writes[3], std::make_pair(kBase + 0x2c1c, 0x1a000001u));
    // A unit beyond the driver's has no window: no access at all.
    size_t reads = space_.reads.size();
    // SFE_MAX_UNITS is the first index out of range. The read answers 95, the same value the
    // fe9600 stub gives.
    EXPECT_EQ(sfe_asic_hal_iproc_read(kFe3200, SFE_MAX_UNITS, 0x1b000020, kBase), 95u);
    sfe_asic_hal_iproc_write(kFe3200, SFE_MAX_UNITS, 0x1b000020, 1, kBase);
    EXPECT_EQ(space_.writes.size(), 4u);
    EXPECT_EQ(space_.reads.size(), reads);
}

TEST_F(PluginIprocTest, IprocInitSequence) {
    // The seeded 0x40 has to survive: the last write of the sequence is 0x41, the old value with
    // bit 0 added.
    space_.words[kBase + 0x2d34] = 0x40;
    sfe_asic_hal_iproc_init(kFe3200, 0, kBase);
    std::vector<std::pair<uint64_t, uint32_t>> want = {
        {kBase + 0x2104, 0}, {kBase + 0x2d60, 1}, {kBase + 0x2d64, 1}, {kBase + 0x2d34, 0x41}};
    EXPECT_EQ(space_.writes, want);
    EXPECT_TRUE(traced(kFe3200, "sfe_fe3200_iproc_init :SFE ASIC iproc init success unit:0 \n\n"));
}

TEST_F(PluginIprocTest, CmicInitLoadsTheMicrocodeOnce) {
    // The images are looked up in the plug-in itself, so the expected words are the ones it
    // carries.
    const sfe_tcm_image_t *low = static_cast<const sfe_tcm_image_t *>(dlsym(trevant_test_handle(kFe3200), "tcm_l"));
    const sfe_tcm_image_t *high = static_cast<const sfe_tcm_image_t *>(dlsym(trevant_test_handle(kFe3200), "tcm_u"));
    ASSERT_NE(low, nullptr);
    ASSERT_NE(high, nullptr);
    sfe_asic_hal_cmic_init(kFe3200, 1, kCmic, kIproc);
    ASSERT_EQ(space_.writes.size(), 1u + 2 * SFE_TCM_WORDS + 1u);
    EXPECT_EQ(space_.writes[0], std::make_pair(kCmic + 0x31470, 0x10u));
    for (uint32_t i = 0; i < SFE_TCM_WORDS; i++) {
        // Low and high words alternate, 8 bytes per pair: for i = 1 log entries 3 and 4 go to
        // 0x200008 and 0x20000c.
        EXPECT_EQ(space_.writes[1 + 2 * i], std::make_pair(kCmic + 0x200000 + 8 * i, low->w[i]));
        EXPECT_EQ(space_.writes[2 + 2 * i], std::make_pair(kCmic + 0x200004 + 8 * i, high->w[i]));
    }
    // This mark comes after the whole image, so it is not set while words are still being loaded.
    EXPECT_EQ(space_.writes.back(), std::make_pair(kIproc + 0x4000, 0x10u));
    EXPECT_TRUE(traced(kFe3200, "sfe_fe3200_cmic_init :SFE ASIC cmic init tcm config done unit:1 \n\n"));
    EXPECT_TRUE(traced(kFe3200, "sfe_fe3200_cmic_init :SFE ASIC cmic init success unit:1 \n\n"));
    // Loaded already (bit 4 set): only the CMIC bit is written.
    space_.writes.clear();
    // Clearing the log left words untouched, so the 0x10 stored by the first call is still there
    // to be read.
    sfe_asic_hal_cmic_init(kFe3200, 1, kCmic, kIproc);
    ASSERT_EQ(space_.writes.size(), 1u);
    EXPECT_EQ(space_.writes[0].first, kCmic + 0x31470);
}

TEST_F(PluginIprocTest, Fe9600LeavesIprocAndCmicAlone) {
    EXPECT_EQ(sfe_asic_hal_iproc_read(kFe9600, 0, 0x18030010, kBase), 95u);
    sfe_asic_hal_iproc_write(kFe9600, 0, 0x18030010, 1, kBase);
    sfe_asic_hal_iproc_init(kFe9600, 0, kBase);
    sfe_asic_hal_cmic_init(kFe9600, 0, kCmic, kIproc);
    EXPECT_TRUE(space_.writes.empty());
    EXPECT_TRUE(space_.reads.empty());
    EXPECT_TRUE(traced(kFe9600, "sfe_fe9600_iproc_init: unit 0 \n\n"));
    EXPECT_TRUE(traced(kFe9600, "sfe_fe9600_cmic_init: unit 0 \n\n"));
}

TEST_F(PluginIprocTest, DiagShellSetUp) {
    EXPECT_EQ(sfe_asic_hal_init_diag_shell_cmd(kFe9600, kUnit9600), 0u);
    EXPECT_EQ(sdk_test_fabric_shell_inits(kUnit9600), 1);
    // A failed set-up is only traced.
    sdk_test_fail("cmd_dnxf_sh_init", kUnit9600, SDK_E_INIT, 1);
    EXPECT_EQ(sfe_asic_hal_init_diag_shell_cmd(kFe9600, kUnit9600), 0u);
    EXPECT_TRUE(traced(kFe9600, "sfe_fe9600_init_diag_shell_cmd failed for unit:0 failed error:-17\n\n"));
    // The refusal traces error:0, whereas the failed SDK call above traced -17. The count of inits
    // stays at 1 in both cases.
    tsapi_p->unit[kUnit9600].state = SFE_ASIC_STATE_SOC_INIT;  // refused by the thread check
    EXPECT_EQ(sfe_asic_hal_init_diag_shell_cmd(kFe9600, kUnit9600), 0u);
    EXPECT_EQ(sdk_test_fabric_shell_inits(kUnit9600), 1);
    EXPECT_TRUE(traced(kFe9600, "sfe_fe9600_init_diag_shell_cmd failed for unit:0 failed error:0\n\n"));
    EXPECT_EQ(sfe_asic_hal_init_diag_shell_cmd(kFe3200, kUnit3200), 0u);
    EXPECT_EQ(sdk_test_fabric_shell_inits(kUnit3200), 0);
}

}  // namespace
}  // namespace plugin_test
