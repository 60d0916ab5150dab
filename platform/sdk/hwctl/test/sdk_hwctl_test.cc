// The hardware table built from the router's description, its commands and fabric_hw.
#include "sdk_hwctl.h"

#include <gtest/gtest.h>

#include <string>

#include "ctlchan_test.h"
#include "fabric_test_process.h"
#include "fabric_test_root.h"
#include "sdk_hw.h"
#include "sdk_shr.h"
#include "sdk_test.h"

namespace {

// Builds hardware tables from router descriptions with sdk_hwctl_create and checks them through
// the sdk_hw calls, the "hw" commands and the fabric_hw program. The table is a file under the
// temporary root that root_ provides, so each test starts without one and has to create it before
// running a command that needs it. The parsed router is only input: tests free it once the table
// is made. The simulator is reset before and after each test.
class SdkHwctlTest : public ::testing::Test {
protected:
    void SetUp() override { sdk_test_reset(); }
    void TearDown() override { sdk_test_reset(); }
    simrouter_t *parse(const std::string &text) {
        simrouter_t *r = nullptr;
        char err[256] = "";
        // A method that returns a value cannot use a fatal assertion, so a parse failure is only
        // recorded and r is returned as it stands. The caller frees the result.
        EXPECT_EQ(simrouter_parse(text.data(), text.size(), "test", &r, err, sizeof err), SIMROUTER_OK) << err;
        return r;
    }
    fabric_test::TempRoot root_;
};

TEST_F(SdkHwctlTest, TheSampleRouterGivesEveryFabricAsicAndTheLinkEnds) {
    simrouter_t *r = nullptr;
    char err[256] = "";
    ASSERT_EQ(simrouter_load(SIMROUTER_SAMPLE, &r, err, sizeof err), SIMROUTER_OK) << err;
    ASSERT_EQ(sdk_hwctl_create(r, nullptr, err, sizeof err), 0) << err;
    // Freed before anything is read back, so the table cannot depend on the router's memory.
    simrouter_free(r);
    // Six fabric cards of three fe9600s; the line cards' ASICs 0 and 1 with four links each.
    EXPECT_EQ(sdk_hw_asic_count(), 18u + 4u);
    // 18 * 192 = 3456 fabric ports and 4 * 4 = 16 line-card ports give the 3472 reported at the
    // end.
    EXPECT_EQ(sdk_hw_port_count(), 18u * 192u + 16u);
    sdk_hw_asic_t a;
    ASSERT_EQ(sdk_hw_asic_get(static_cast<uint32_t>(sdk_hw_asic_find("0/FC2", 0)), &a), 0);
    EXPECT_EQ(a.power, 0u);  // not present
    // A line-card ASIC's ports show its fabric attach point id (rack << 8 | logical slot << 3 | ASIC).
    std::string ports = ctlchan_test_run("hw ports 0/0/1");
    // Rack 0, slot 0, ASIC 1 gives module 0 << 8 | 0 << 3 | 1 = 1.
    EXPECT_EQ(ports,
              "link 0 -> 0/FC1/0/0 tx on power on module 1 faults 0x0\n"
              "link 1 -> 0/FC1/0/1 tx on power on module 1 faults 0x0\n"
              "link 2 -> 0/FC1/0/2 tx on power on module 1 faults 0x0\n"
              "link 3 -> 0/FC1/0/3 tx on power on module 1 faults 0x0\n");
    // Slot 1, ASIC 0 gives 1 << 3 | 0 = 8.
    EXPECT_NE(ctlchan_test_run("hw ports 0/1/0").find("link 3 -> 0/FC0/1/3 tx on power on module 8 faults 0x0\n"),
              std::string::npos);
    std::string fc = ctlchan_test_run("hw ports F0/FC0/0");
    // A fabric port starts with its transmitter off even when wired, unlike the line-card ports
    // above.
    EXPECT_NE(fc.find("link 7 -> 0/FC0/2/7 tx off power on"), std::string::npos) << fc;
    EXPECT_NE(fc.find("link 8 -> none tx off"), std::string::npos);
    std::string asics = ctlchan_test_run("hw asics");
    EXPECT_NE(asics.find("0/FC0/2 fe9600 device 0x8790 rev 1 power on hard-resets 0 0x80c=0x0 0x810=0x0\n"),
              std::string::npos)
        << asics;
    EXPECT_NE(asics.find("0/1/0 line-card device 0x0000 rev 0 power on hard-resets 0\n"), std::string::npos);
    EXPECT_EQ(ctlchan_test_run("state hw"), "[hw]\n22 ASICs, 3472 ports\n");
}

TEST_F(SdkHwctlTest, CommandsResetAndPowerAnAsic) {
    // A single card with a single ASIC, so the whole "hw asics" output can be compared exactly.
    simrouter_t *r = parse("rack 0 lcc pd_rack_type=1\ncard 0/FC0 slot=21 ip=127.0.0.5 pd=27002\n");
    char err[256] = "";
    ASSERT_EQ(sdk_hwctl_create(r, nullptr, err, sizeof err), 0) << err;
    simrouter_free(r);
    EXPECT_EQ(ctlchan_test_run("hw reset 0/FC0/0"), "0/FC0/0: hard reset\n");
    EXPECT_EQ(ctlchan_test_run("hw power 0/FC0/0 off"), "0/FC0/0: off\n");
    // The count stays at 1 after the power-off: only the reset command added to it.
    EXPECT_EQ(ctlchan_test_run("hw asics"),
              "0/FC0/0 fe3200 device 0x8950 rev 2 power off hard-resets 1 0x800=0x0 0x804=0x0\n");
    // A null error stands for a usage reply, checked by its beginning only.
    struct {
        const char *line;
        const char *error;
    } bad[] = {
        {"hw reset 0/FC0/1", "ERROR no ASIC 0/FC0/1 in the hardware table\n"},
        {"hw reset 0/FC0", "ERROR no ASIC 0/FC0 in the hardware table\n"},
        {"hw power 0/FC0/0 maybe", nullptr},
        {"hw", nullptr},
        {"hw ports", nullptr},
    };
    for (const auto &b : bad) {
        std::string out = ctlchan_test_run(b.line);
        if (b.error != nullptr) {
            EXPECT_EQ(out, b.error) << b.line;
        } else {
            EXPECT_EQ(out.rfind("ERROR usage: hw asics", 0), 0u) << b.line << ": " << out;
        }
    }
    // Both the open table and its file have to go before the command finds no table.
    sdk_hw_table_close();
    unlink(root_.path(SDK_HW_TABLE_PATH).c_str());
    EXPECT_EQ(ctlchan_test_run("hw asics"), "ERROR no hardware table\n");
}

TEST_F(SdkHwctlTest, DescriptionsTheHardwareCannotHave) {
    struct {
        const char *text;
        const char *error;
    } cases[] = {
        {"rack 0 lcc pd_rack_type=1\ncard 0/FC0 slot=21 ip=127.0.0.5 pd=27999\n",
         "0/FC0: board 27999 has no chip description"},
        {"rack 0 lcc pd_rack_type=1\ncard 0/FC0 slot=21 ip=127.0.0.5 pd=27002\ncard 0/0 slot=1 ip=127.0.0.3 pd=27000\n"
         "link 0/0/0/0 0/FC0/1/0\n",
         "line 4: 0/FC0 has no ASIC 1"},
        {"rack 0 lcc pd_rack_type=1\ncard 0/FC0 slot=21 ip=127.0.0.5 pd=27002\ncard 0/0 slot=1 ip=127.0.0.3 pd=27000\n"
         "link 0/0/0/0 0/FC0/0/144\n",
         "cannot create the hardware table: Invalid parameter"},
    };
    for (const auto &c : cases) {
        // parse expects success, so these texts are well formed and the refusal comes from
        // sdk_hwctl_create.
        simrouter_t *r = parse(c.text);
        char err[256] = "";
        EXPECT_EQ(sdk_hwctl_create(r, nullptr, err, sizeof err), SDK_E_PARAM);
        EXPECT_EQ(std::string(err), c.error);
        simrouter_free(r);
    }
    // None of the refused descriptions left a table behind.
    EXPECT_EQ(sdk_hw_table_open(), SDK_E_NOT_FOUND);
}

TEST_F(SdkHwctlTest, FabricHwBuildsAndShowsTheTable) {
    auto created = fabric_test::run_command(std::string(FABRIC_HW_PATH) + " create " SIMROUTER_SAMPLE);
    EXPECT_EQ(created.status, 0) << created.output;
    EXPECT_EQ(created.output, "hardware table: 22 ASICs, 3472 ports\n");
    // Runs as a second process, so the table must outlive the one that created it.
    auto shown = fabric_test::run_command(std::string(FABRIC_HW_PATH) + " show");
    EXPECT_EQ(shown.status, 0);
    EXPECT_NE(shown.output.find("F0/FC2/2 fe9600 device 0x8790 rev 1 power on"), std::string::npos) << shown.output;
    auto bad = fabric_test::run_command(std::string(FABRIC_HW_PATH) + " create /nonexistent/router");
    // Exit status 1 means the work failed; 2, below, an unknown command.
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(fabric_test::run_command(std::string(FABRIC_HW_PATH) + " frobnicate").status, 2);
}

}  // namespace
