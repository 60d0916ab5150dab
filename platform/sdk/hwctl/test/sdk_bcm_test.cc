// The simulated SDK's per-unit initialisation and unit-level calls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ctlchan_test.h"
#include "sdk_bcm.h"
#include "sdk_hw.h"
#include "sdk_shr.h"
#include "sdk_soc.h"
#include "sdk_test.h"

namespace {

// Checks the simulated SDK by driving units through their life: create, attach access operations,
// reset, chip set-up, bcm_init, then detach and destroy. The tests call the SDK functions
// directly, inject failures and run "sdk" control-channel commands, then compare result codes,
// read-back values and the recorded call lines. The state lives in the simulator and is shared by
// the whole process, so the fixture resets it around each test. The two device ids select chips
// with different link counts and different set-up needs.
constexpr uint16_t kFe3200 = 0x8950;
constexpr uint16_t kFe9600 = 0x8790;

class SdkBcmTest : public ::testing::Test {
protected:
    void SetUp() override { sdk_test_reset(); }
    void TearDown() override { sdk_test_reset(); }

    // A unit with its access operations, as the driver creates it.
    void create(int unit, uint16_t dev) {
        // A fatal assertion in a helper returns only from the helper. The test carries on after
        // it, so a failure here can bring further failures below.
        ASSERT_EQ(soc_cm_device_create_id(dev, 1, nullptr, unit), unit);
        soc_cm_device_vectors_t v{};
        ASSERT_EQ(soc_cm_device_init(unit, &v), 0);
    }
    // The order matters on an fe3200: soc_misc_init answers SDK_E_INIT before the reset, and so
    // does bcm_init before the chip layer is set up.
    void bring_up(int unit) {
        ASSERT_EQ(soc_reset_init(unit), 0);
        ASSERT_EQ(soc_misc_init(unit), 0);
        ASSERT_EQ(bcm_init(unit), 0);
    }
};

TEST_F(SdkBcmTest, InitChainNeedsEachStepBeforeIt) {
    // Built by hand instead of with create(), which would attach the access operations at once and
    // hide the first refusal.
    ASSERT_EQ(soc_cm_device_create_id(kFe3200, 1, nullptr, 0), 0);
    // No access operations yet: the chip cannot be reset.
    EXPECT_EQ(soc_reset_init(0), SDK_E_INIT);
    soc_cm_device_vectors_t v{};
    ASSERT_EQ(soc_cm_device_init(0, &v), 0);
    EXPECT_EQ(soc_misc_init(0), SDK_E_INIT);
    EXPECT_EQ(bcm_init(0), SDK_E_INIT);
    // The refused calls above leave nothing behind: the full chain still works, and bcm_inits
    // below counts only the bcm_init that succeeded.
    bring_up(0);
    sdk_test_unit_state_t st;
    ASSERT_EQ(sdk_test_unit_state(0, &st), 0);
    EXPECT_TRUE(st.reset_done && st.soc_done && st.bcm_done);
    EXPECT_EQ(st.bcm_inits, 1u);
    // Missing units answer SDK_E_UNIT whatever the call.
    EXPECT_EQ(soc_reset_init(5), SDK_E_UNIT);
    EXPECT_EQ(bcm_init(5), SDK_E_UNIT);
    EXPECT_EQ(bcm_port_enable_set(5, 0, 1), SDK_E_UNIT);
}

TEST_F(SdkBcmTest, Fe9600SdkSetsItsChipLayerUpItself) {
    create(1, kFe9600);
    // No soc_reset_init or soc_misc_init goes before this call. On an fe3200 the same shortcut
    // gives SDK_E_INIT.
    EXPECT_EQ(bcm_init(1), 0);
}

TEST_F(SdkBcmTest, UndoForgetsPortsAndNeedsTheChainAgain) {
    create(0, kFe3200);
    bring_up(0);
    ASSERT_EQ(bcm_port_enable_set(0, 3, 1), 0);
    ASSERT_EQ(bcm_stk_modid_set(0, 17), 0);
    // Undoing goes in reverse order: bcm_detach takes the SDK layer away, then soc_deinit the chip
    // layer, after which bcm_init alone is refused.
    ASSERT_EQ(bcm_detach(0), 0);
    int en = -1;
    EXPECT_EQ(bcm_port_enable_get(0, 3, &en), SDK_E_INIT);
    ASSERT_EQ(soc_deinit(0), 0);
    EXPECT_EQ(bcm_init(0), SDK_E_INIT);
    bring_up(0);
    // Port 3 was enabled before the detach. Reading 0 after the second bring-up shows that the
    // setting was dropped, and en starting at -1 shows that the call wrote it.
    ASSERT_EQ(bcm_port_enable_get(0, 3, &en), 0);
    EXPECT_EQ(en, 0);
    // Destroying the device forgets everything.
    ASSERT_EQ(soc_cm_device_destroy(0), 0);
    sdk_test_unit_state_t st;
    EXPECT_EQ(sdk_test_unit_state(0, &st), -1);
}

TEST_F(SdkBcmTest, ChipReinitKeepsTheSdkUnit) {
    create(0, kFe3200);
    bring_up(0);
    ASSERT_EQ(bcm_port_enable_set(0, 1, 1), 0);
    // Repeats the chip set-up under a live SDK unit. Only this call counts in soc_inits; the
    // soc_misc_init in bring_up does not.
    ASSERT_EQ(soc_init(0), 0);
    sdk_test_unit_state_t st;
    ASSERT_EQ(sdk_test_unit_state(0, &st), 0);
    EXPECT_EQ(st.soc_inits, 1u);
    EXPECT_TRUE(st.bcm_done);
    // One bit for each port, from the lowest: port 1 enabled gives 1 << 1 = 0x2.
    EXPECT_EQ(st.ports_enabled[0], 0x2u);
}

// Calls that need the SDK unit refuse before bcm_init and after bcm_detach, and read back what they wrote.
TEST_F(SdkBcmTest, UnitCallsReadBackAndRefuseUninitialisedUnits) {
    create(0, kFe3200);
    // Stops just short of bcm_init, so the refusals below come from the absent SDK layer and not
    // from the chip.
    ASSERT_EQ(soc_reset_init(0), 0);
    ASSERT_EQ(soc_misc_init(0), 0);
    uint32_t v = 0;
    bcm_port_resource_t res{};
    int arg = 0;
    EXPECT_EQ(bcm_port_enable_set(0, 0, 1), SDK_E_INIT);
    EXPECT_EQ(bcm_stk_modid_set(0, 5), SDK_E_INIT);
    EXPECT_EQ(bcm_stk_module_enable(0, 5, -1, 1), SDK_E_INIT);
    EXPECT_EQ(bcm_port_phy_control_set(0, 0, 97, 1), SDK_E_INIT);
    EXPECT_EQ(bcm_port_resource_get(0, 0, &res), SDK_E_INIT);
    EXPECT_EQ(bcm_fabric_control_set(0, 68, 1), SDK_E_INIT);
    bcm_cosq_gport_info_t info{-1, 0, 0};
    EXPECT_EQ(bcm_cosq_gport_handle_get(0, 42, &info), SDK_E_INIT);
    ASSERT_EQ(bcm_init(0), 0);

    EXPECT_EQ(bcm_port_enable_set(0, 144, 1), SDK_E_PORT);  // fe3200 has 144 links
    // A control that was never written reads as SDK_E_NOT_FOUND, not as zero.
    EXPECT_EQ(bcm_port_phy_control_get(0, 2, 97, &v), SDK_E_NOT_FOUND);
    ASSERT_EQ(bcm_port_phy_control_set(0, 2, 97, 1), 0);
    ASSERT_EQ(bcm_port_phy_control_get(0, 2, 97, &v), 0);
    EXPECT_EQ(v, 1u);
    bcm_port_phy_tx_t tx{0, -4, 60, -8, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(bcm_port_phy_tx_set(0, 2, &tx), 0);
    bcm_port_phy_tx_t back{};
    ASSERT_EQ(bcm_port_phy_tx_get(0, 2, &back), 0);
    EXPECT_EQ(back.pre, -4);
    EXPECT_EQ(back.main, 60);
    EXPECT_EQ(back.post, -8);
    // Starts from the defaults and changes only the speed, because the set call takes the whole
    // structure.
    ASSERT_EQ(bcm_port_resource_default_get(0, 4, 0, &res), 0);
    EXPECT_EQ(res.speed, BCM_PORT_RESOURCE_DEFAULT_SPEED);
    res.speed = 25781;
    ASSERT_EQ(bcm_port_resource_set(0, 4, &res), 0);
    bcm_port_resource_t got{};
    ASSERT_EQ(bcm_port_resource_get(0, 4, &got), 0);
    EXPECT_EQ(got.speed, 25781);
    ASSERT_EQ(bcm_fabric_control_set(0, 68, 1), 0);
    ASSERT_EQ(bcm_fabric_control_get(0, 68, &arg), 0);
    EXPECT_EQ(arg, 1);
    ASSERT_EQ(bcm_stk_module_enable(0, 9, -1, 1), 0);
    int en = 0;
    ASSERT_EQ(bcm_stk_module_enable_get(0, 9, &en), 0);
    EXPECT_EQ(en, 1);
    EXPECT_EQ(bcm_stk_modid_set(0, 4096), SDK_E_PARAM);
}

TEST_F(SdkBcmTest, TuningCallsAndMemoryWritesAreRecorded) {
    create(0, kFe9600);
    ASSERT_EQ(bcm_init(0), 0);
    // The handle comes back in out_gport and feeds the next call. For type 42 and cosq 1 it is
    // 0x2a000001: 42 is 0x2a in the top byte, with the 1 at the bottom.
    bcm_cosq_gport_info_t info{-1, 1, 0};
    ASSERT_EQ(bcm_cosq_gport_handle_get(0, 42, &info), 0);
    ASSERT_EQ(bcm_cosq_gport_sched_set(0, info.out_gport, -1, 0, 4), 0);
    int types[] = {37, 38};
    int values[] = {640, 680};
    ASSERT_EQ(bcm_fabric_link_thresholds_pipe_set(0, 0, 1, 0, 2, types, values), 0);
    // Links run from 0 to 191 on an fe9600, so 191 is the last one accepted and 192 below the
    // first refused.
    int links[] = {0, 1, 191};
    ASSERT_EQ(bcm_fabric_link_thresholds_attach(0, 0, 3, links), 0);
    int bad[] = {192};
    EXPECT_EQ(bcm_fabric_link_thresholds_attach(0, 0, 1, bad), SDK_E_PORT);
    soc_mem_t mem = -1;
    int copy = -1;
    // Starts away from 0, so "array 0" in the expected record shows that parse_memory_name filled
    // it in.
    unsigned index = 9;
    ASSERT_EQ(parse_memory_name(0, &mem, "RTP_MULTI_TB", &copy, &index), 0);
    EXPECT_EQ(parse_memory_name(0, &mem, "NO_SUCH_MEM", &copy, &index), SDK_E_NOT_FOUND);
    // Looked up again so that the write uses the results of a successful lookup, whatever the
    // failed one left in them.
    ASSERT_EQ(parse_memory_name(0, &mem, "RTP_MULTI_TB", &copy, &index), 0);
    uint32_t entry = 120;
    ASSERT_EQ(soc_mem_array_write(0, mem, index, copy, 64, &entry), 0);
    EXPECT_EQ(sdk_test_mem_get(0, static_cast<uint32_t>(mem), 64, 0), 120u);
    // Compared whole and in call order. The refused attach to link 192 is absent, and so are
    // bcm_init and the name lookups. The entry 120 appears in hex as 0x78.
    std::vector<std::string> want = {
        "bcm_cosq_gport_handle_get type 42 in -1 cosq 1 -> 0x2a000001",
        "bcm_cosq_gport_sched_set gport 0x2a000001 cosq -1 mode 0 weight 4",
        "bcm_fabric_link_thresholds_pipe_set fifo 0 pipe 1 flags 0 types 37,38 values 640,680",
        "bcm_fabric_link_thresholds_attach fifo 0 links 3 first 0 last 191",
        "soc_mem_array_write RTP_MULTI_TB[64] array 0 copy 0 0x78",
    };
    EXPECT_EQ(sdk_test_call_lines(0), want);
}

// A named call fails once or always, on one unit or any, from a test or the control channel.
TEST_F(SdkBcmTest, FailuresOnDemand) {
    create(0, kFe3200);
    create(1, kFe3200);
    sdk_test_fail("soc_reset_init", 0, SDK_E_TIMEOUT, 1);
    // Unit 1 goes first to show that a failure set for unit 0 neither hits another unit nor is
    // used up by it.
    EXPECT_EQ(soc_reset_init(1), 0);
    EXPECT_EQ(soc_reset_init(0), SDK_E_TIMEOUT);
    EXPECT_EQ(soc_reset_init(0), 0);

    EXPECT_EQ(ctlchan_test_run("sdk fail bcm_init any -11 always"),
              "bcm_init on any fails always with -11 (Operation failed)\n");
    ASSERT_EQ(soc_misc_init(0), 0);
    EXPECT_EQ(bcm_init(0), SDK_E_FAIL);
    // Called twice because "always" must outlast its first hit; only "off" ends it.
    EXPECT_EQ(bcm_init(0), SDK_E_FAIL);
    EXPECT_EQ(ctlchan_test_run("sdk fail bcm_init any off"), "bcm_init on any: no failure\n");
    EXPECT_EQ(bcm_init(0), 0);
    // sdk-inits is 1 because the two failed bcm_init calls are not counted. A modid of -1 means
    // none was set.
    EXPECT_EQ(ctlchan_test_run("sdk unit 0"),
              "unit 0: reset 1 chip 1 sdk 1 chip-inits 0 sdk-inits 1 modid -1 ports-enabled 0\n");
    // Bad input is refused with a reason.
    EXPECT_EQ(ctlchan_test_run("sdk fail bcm_init 99 -11 once"), "ERROR bad unit 99\n");
    EXPECT_EQ(ctlchan_test_run("sdk fail bcm_init 0 5 once"), "ERROR bad result 5 (an SDK code -22..-1)\n");
    // rfind with position 0 can match only at the start, so this is a prefix test and the rest of
    // the usage text is free to change.
    EXPECT_EQ(ctlchan_test_run("sdk fail bcm_init 0 -11 twice").rfind("ERROR usage:", 0), 0u);
    EXPECT_EQ(ctlchan_test_run("sdk unit x").rfind("ERROR usage:", 0), 0u);
}

// A unit's temperature monitors set and read from the control channel.
TEST_F(SdkBcmTest, TemperaturesFromTheControlChannel) {
    create(0, kFe3200);
    // A new unit starts with four monitors. Values are tenths of a degree, so 400/420 is 40.0 now
    // and 42.0 at its peak.
    EXPECT_EQ(ctlchan_test_run("sdk temp 0"), "unit 0 monitors 4 400/420 400/420 400/420 400/420\n");
    // The pairs replace the whole set: two given leave two monitors, not two changed out of four.
    EXPECT_EQ(ctlchan_test_run("sdk temp 0 455/470 462/480"), "unit 0 monitors 2 455/470 462/480\n");
    EXPECT_EQ(ctlchan_test_run("sdk temp 0 none"), "unit 0 monitors 0\n");
    EXPECT_EQ(ctlchan_test_run("sdk temp 1"), "unit 1: Invalid unit\n");
    // In turn: no unit, a unit number out of range, a reading without a peak, and one pair too
    // many.
    for (const char *bad : {"sdk temp", "sdk temp 14", "sdk temp 0 45", "sdk temp 0 1/2 1/2 1/2 1/2 1/2"})
        EXPECT_EQ(ctlchan_test_run(bad).rfind("ERROR usage:", 0), 0u) << bad;
    EXPECT_EQ(ctlchan_test_run("sdk temp 0 400/420 400/420 400/420 400/420"),
              "unit 0 monitors 4 400/420 400/420 400/420 400/420\n");
}

// A named leaf's interrupt set, stuck, released and cleared from the control channel.
TEST_F(SdkBcmTest, InterruptFaultsFromTheControlChannel) {
    create(0, kFe3200);
    const std::string leaf = "MAC_3.Fmac_Interrupt_Register_1.LosInt_I2";
    // Without an action word the command sets the interrupt.
    EXPECT_EQ(ctlchan_test_run(("sdk intr 0 " + leaf).c_str()), "unit 0 " + leaf + ": set\n");
    EXPECT_EQ(ctlchan_test_run(("sdk intr 0 " + leaf + " status").c_str()), "unit 0 " + leaf + ": set\n");
    EXPECT_EQ(ctlchan_test_run(("sdk intr 0 " + leaf + " stuck").c_str()), "unit 0 " + leaf + ": stuck\n");
    // The leaf is bit 6 of this register, 0x40 in the first byte, and writing a one there clears
    // it. The address works out as 0x190000000804.
    const uint64_t status = (25ull << 40) | 0x804;
    const uint8_t bit[4] = {1u << 6, 0, 0, 0};
    ASSERT_EQ(sdk_hw_reg_write(0, status, bit, 4), 0);
    // The write succeeded but the leaf is still set, which is what "stuck" means.
    EXPECT_EQ(ctlchan_test_run(("sdk intr 0 " + leaf + " status").c_str()), "unit 0 " + leaf + ": set\n");
    EXPECT_EQ(ctlchan_test_run(("sdk intr 0 " + leaf + " release").c_str()), "unit 0 " + leaf + ": release\n");
    // The same write as before now clears the leaf, so the release alone made the difference.
    ASSERT_EQ(sdk_hw_reg_write(0, status, bit, 4), 0);
    EXPECT_EQ(ctlchan_test_run(("sdk intr 0 " + leaf + " status").c_str()), "unit 0 " + leaf + ": clear\n");
    // Cleared from the control channel as a write-one-to-clear would.
    EXPECT_EQ(ctlchan_test_run(("sdk intr 0 " + leaf).c_str()), "unit 0 " + leaf + ": set\n");
    EXPECT_EQ(ctlchan_test_run(("sdk intr 0 " + leaf + " clear").c_str()), "unit 0 " + leaf + ": clear\n");
    EXPECT_EQ(ctlchan_test_run(("sdk intr 0 " + leaf + " status").c_str()), "unit 0 " + leaf + ": clear\n");
    EXPECT_EQ(ctlchan_test_run("sdk intr 0 MAC_3.Nothing"), "ERROR no unit 0 or no interrupt MAC_3.Nothing\n");
    EXPECT_EQ(ctlchan_test_run(("sdk intr 20 " + leaf).c_str()), "ERROR bad unit 20\n");
    EXPECT_EQ(ctlchan_test_run(("sdk intr 0 " + leaf + " twice").c_str()).rfind("ERROR usage:", 0), 0u);
}

}  // namespace
