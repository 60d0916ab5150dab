// The shell's directory and script interpreter, and the temperature
// monitors of the simulated devices.
#include <gtest/gtest.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "fabric_test_root.h"
#include "sdk_bsl.h"
#include "sdk_diag.h"
#include "sdk_shr.h"
#include "sdk_soc.h"
#include "sdk_temp_test.h"
#include "sdk_test.h"

namespace {

// The output callback receives no user pointer, so it finds the running fixture's buffer here. It
// is valid from SetUp until that fixture is destroyed.
std::string *g_out;

int capture(bsl_meta_t *, const char *format, va_list args) {
    char buf[1024];
    // Longer messages are cut to 1023 characters; strlen then returns the length kept, where
    // vsnprintf would return the full length.
    vsnprintf(buf, sizeof buf, format, args);
    *g_out += buf;
    return static_cast<int>(strlen(buf));
}
int pass_all(bsl_packed_meta_t) { return 1; }

// Gives each test a temporary file tree, captured shell output and one attached device, unit 1,
// which shell() addresses.
class SdkCintTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = std::make_unique<fabric_test::TempRoot>();
        sdk_test_reset();
        sdk_test_temperature_clear();
        g_out = &out_;
        bsl_config_t config = {capture, pass_all};
        bsl_init(&config);
        ASSERT_EQ(soc_cm_device_create_id(0x8950, 2, nullptr, 1), 1);
    }
    void TearDown() override {
        // The shell's directory persists between commands, so it is put back to / for tests that
        // expect to start there. This runs while output capture is still installed.
        shell("cd /");
        bsl_init(nullptr);
        sdk_test_reset();
        sdk_test_temperature_clear();
        root_.reset();
    }
    std::string shell(const std::string &line, int *rc = nullptr) {
        // Clearing first means the returned text belongs to this command alone.
        out_.clear();
        const int r = sh_process_command(1, line.c_str());
        if (rc != nullptr) *rc = r;
        return out_;
    }
    std::unique_ptr<fabric_test::TempRoot> root_;
    std::string out_;
};

TEST_F(SdkCintTest, TheShellsOwnDirectory) {
    char before[4096];
    // The process's own directory is recorded to show that cd moves only the shell's notion of it.
    ASSERT_NE(getcwd(before, sizeof before), nullptr);
    mkdir(root_->path("/tmp").c_str(), 0755);
    EXPECT_EQ(shell("cd"), "/\n");
    int rc = 0;
    shell("cd /tmp", &rc);
    EXPECT_EQ(rc, SDK_CMD_OK);
    EXPECT_EQ(shell("cd"), "/tmp\n");
    char after[4096];
    ASSERT_NE(getcwd(after, sizeof after), nullptr);
    EXPECT_STREQ(before, after) << "the process's directory stays";
    EXPECT_EQ(shell("cd /no/such", &rc), "cd: no directory /no/such\n");
    EXPECT_EQ(rc, SDK_CMD_FAIL);
    // A failed cd keeps the previous directory.
    EXPECT_EQ(shell("cd"), "/tmp\n");
    EXPECT_NE(shell("help").find("cint <file> [<arg>...]"), std::string::npos);
}

TEST_F(SdkCintTest, ScriptsSetVariablesPrintAndDumpRegisters) {
    // The script covers both comment styles, a hexadecimal value, a variable copied from another
    // and a semicolon inside quotes, which must not end the statement.
    root_->write("/tmp/dump.cint",
                 "/* a dump\n   of one unit */\nint unit=1; // the unit\nrack_no=0x2;\nslot_no=rack_no;\n"
                 "print(\"collecting; now\");\nsfe_debug_regs_dump(unit, rack_no, slot_no);\n");
    shell("cd /tmp");
    int rc = 0;
    // The bare file name is found through the earlier cd. With rack_no 0x2 copied to slot_no, the
    // dump name carries 2, 2 and then unit 1.
    EXPECT_EQ(shell("cint dump.cint", &rc),
              "collecting; now\ncint: registers of unit 1 written to /root/sfe_debug_dump_unit_2_2_1.txt\n");
    EXPECT_EQ(rc, SDK_CMD_OK);
    const std::string dump = root_->read("/root/sfe_debug_dump_unit_2_2_1.txt");
    // Searching backwards from position 0 can match only at the start, making this a prefix check.
    EXPECT_EQ(dump.rfind("# Debug registers of unit 1, rack 2, slot 2\n", 0), 0u);
    EXPECT_NE(dump.find("CHIP_IDENTITY"), std::string::npos);
    EXPECT_NE(dump.find("memory RTP_MULTI_TB"), std::string::npos);
    EXPECT_GT(dump.size(), 1000u);

    const struct {
        const char *script, *says;
    } bad[] = {
        {"system(\"reboot\");\n", "cint: /tmp/bad.cint:1: unknown statement \"system(\"reboot\")\"\n"},
        {"int unit=x;\n", "cint: /tmp/bad.cint:1: bad assignment \"int unit=x\"\n"},
        {"\n\nsfe_debug_regs_dump(u, 0, 0);\n", "cint: /tmp/bad.cint:3: unknown value u\n"},
        {"sfe_debug_regs_dump(5, 0, 0);\n", "cint: unit 5 is not attached\n"},
    };
    for (const auto &b : bad) {
        root_->write("/tmp/bad.cint", b.script);
        EXPECT_EQ(shell("cint /tmp/bad.cint", &rc), b.says) << b.script;
        EXPECT_EQ(rc, SDK_CMD_FAIL);
    }
    EXPECT_EQ(shell("cint /tmp/none.cint", &rc), "cint: cannot read /tmp/none.cint\n");
    // A directory gets the same answer as a missing file.
    EXPECT_EQ(shell("cint /tmp", &rc), "cint: cannot read /tmp\n");
    EXPECT_EQ(shell("cint", &rc), "Usage: cint <file> [<arg>...]\n");
}

TEST_F(SdkCintTest, TemperatureMonitors) {
    bcm_switch_temperature_monitor_t m[SDK_TEMP_MONITORS] = {};
    int count = -1;
    // Unit 1 has had nothing set since SetUp cleared the monitors, so the defaults appear.
    ASSERT_EQ(bcm_switch_temperature_monitor_get(1, SDK_TEMP_MONITORS, m, &count), 0);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(m[3].curr, 400);
    EXPECT_EQ(m[3].peak, 420);
    const bcm_switch_temperature_monitor_t set[2] = {{455, 470}, {462, 480}};
    ASSERT_EQ(sdk_test_temperature_set(1, 2, set), 0);
    ASSERT_EQ(bcm_switch_temperature_monitor_get(1, 1, m, &count), 0);
    EXPECT_EQ(count, 1) << "no more than asked";
    EXPECT_EQ(m[0].curr, 455);
    // Setting zero monitors differs from clearing: the next read finds none instead of the four
    // defaults.
    ASSERT_EQ(sdk_test_temperature_set(1, 0, nullptr), 0);
    ASSERT_EQ(bcm_switch_temperature_monitor_get(1, SDK_TEMP_MONITORS, m, &count), 0);
    EXPECT_EQ(count, 0);
    // Unit 2 was never created, so it is refused although the arguments are otherwise valid.
    EXPECT_EQ(bcm_switch_temperature_monitor_get(2, SDK_TEMP_MONITORS, m, &count), SDK_E_UNIT);
    EXPECT_EQ(bcm_switch_temperature_monitor_get(1, SDK_TEMP_MONITORS, nullptr, &count), SDK_E_PARAM);
    // The count is refused before any copying, so the two-element array is not read past its end.
    EXPECT_EQ(sdk_test_temperature_set(1, 5, set), -1);
    EXPECT_EQ(sdk_test_temperature_set(14, 1, set), -1);
    // The final 1 limits the fault to one call; the second read below succeeds again.
    sdk_test_fail("bcm_switch_temperature_monitor_get", 1, SDK_E_TIMEOUT, 1);
    EXPECT_EQ(bcm_switch_temperature_monitor_get(1, SDK_TEMP_MONITORS, m, &count), SDK_E_TIMEOUT);
    EXPECT_EQ(bcm_switch_temperature_monitor_get(1, SDK_TEMP_MONITORS, m, &count), 0);
}

}  // namespace
