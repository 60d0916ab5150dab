// Link transmit control and its link lists, fe3200 transmit set and get, the
// module-id local mapping, the accessibility probe, the fe3200 SerDes clock
// detection and the fixed answers, in both plug-ins.
#include <dlfcn.h>
#include <string.h>

#include <string>
#include <vector>

#include "plugin_fixture.h"
#include "sdk_bcm.h"
#include "sdk_link_cfg.h"
#include "trevant_test.h"

// Declared here because the dispatch call for clock detection takes no block instance, so a bad
// instance can only be tried by calling this directly.
extern "C" void sfe_fe3200_read_srd_quad_status_reg(uint32_t unit, uint32_t instance, uint32_t *words);

namespace plugin_test {
namespace {

class PluginLinksTest : public PluginTest {
protected:
    // Brings both units up in the order device, reset, misc, bcm. An ASSERT stops the set-up at
    // the first step that fails.
    void SetUp() override {
        PluginTest::SetUp();
        for (uint32_t u : {kUnit9600, kUnit3200}) {
            soc_cm_device_vectors_t v{};
            ASSERT_EQ(soc_cm_device_init(static_cast<int>(u), &v), 0);
            ASSERT_EQ(soc_reset_init(static_cast<int>(u)), 0);
            ASSERT_EQ(soc_misc_init(static_cast<int>(u)), 0);
            ASSERT_EQ(bcm_init(static_cast<int>(u)), 0);
            sfe_device_ctx_t &d = dev(u);
            // The device records are reached through a global pointer, so flags and lists from an
            // earlier test are wiped before the next one starts.
            memset(d.tx_disable_link_bitmap, 0, sizeof d.tx_disable_link_bitmap);
            memset(d.tx_disabled_links_str, 0, sizeof d.tx_disabled_links_str);
            // The conversion is handed just the device record, and its trace names the unit.
            d.unit = u;
        }
    }
    static sfe_device_ctx_t &dev(uint32_t unit) { return kolvane_info_p->device[unit]; }
    // Link l is bit l % 64 of word l / 64, so link 200 is bit 8 of word 3. The bits are ORed in,
    // and links flagged before stay flagged.
    static void set_links(uint32_t unit, const std::vector<uint32_t> &links) {
        for (uint32_t l : links) dev(unit).tx_disable_link_bitmap[l / 64] |= 1ull << (l % 64);
    }
    // The family's bitmap conversion, called in its own plug-in.
    static std::string convert(uint32_t cls, const std::vector<uint32_t> &links) {
        using fn_t = void (*)(sfe_device_ctx_t *);
        auto fn = reinterpret_cast<fn_t>(
            dlsym(trevant_test_handle(cls), cls == kFe9600 ? "sfe_fe9600_move_link_bitmap_to_sfi_list"
                                                           : "sfe_fe3200_move_link_bitmap_to_sfi_list"));
        EXPECT_NE(fn, nullptr);
        const uint32_t unit = unit_of(cls);
        set_links(unit, links);
        fn(&dev(unit));
        // The conversion must use up the bitmap. Later calls to this helper rely on that, since
        // set_links does not clear old bits.
        for (uint64_t w : dev(unit).tx_disable_link_bitmap) EXPECT_EQ(w, 0u);
        return dev(unit).tx_disabled_links_str;
    }
    // Returns the disable control, so 1 means the transmitter is off. A failed read gives 9, which
    // cannot pass for either state.
    static uint32_t tx_disable(uint32_t unit, int link) {
        uint32_t v = 9;
        return bcm_port_phy_control_get(static_cast<int>(unit), link, BCM_PORT_PHY_CONTROL_TX_DISABLE, &v) == 0 ? v : 9;
    }
};

// The families differ for a run of exactly two links: fe3200 writes a range, fe9600 two entries.
// From three links on both write a range. The run 63 to 65 checks that a range continues across
// the border between two bitmap words, and 255 is the last bit.
TEST_F(PluginLinksTest, BitmapsBecomeTheFamilysLinkList) {
    struct Case {
        std::vector<uint32_t> links;
        const char *fe3200;
        const char *fe9600;
    } cases[] = {
        {{3, 4, 5, 9}, "sfi3-sfi5,sfi9", "sfi3-sfi5,sfi9"},
        {{3, 4}, "sfi3-sfi4", "sfi3,sfi4"},
        {{63, 200}, "sfi63,sfi200", "sfi63,sfi200"},
        {{62, 63}, "sfi62-sfi63", "sfi62,sfi63"},
        {{0, 1, 2, 63, 64, 65, 255}, "sfi0-sfi2,sfi63-sfi65,sfi255", "sfi0-sfi2,sfi63-sfi65,sfi255"},
        {{7}, "sfi7", "sfi7"},
        {{}, "", ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(convert(kFe3200, c.links), c.fe3200);
        EXPECT_EQ(convert(kFe9600, c.links), c.fe9600);
    }
    // The number before the list counts links, not entries: 3, 4, 5 and 9 make 4 although the text
    // has two entries.
    EXPECT_TRUE(traced(kFe3200, "sfe_tamrel_move_link_bitmap_to_sfi_list (unit 1): 4 sfi3-sfi5,sfi9\n\n"));
    EXPECT_TRUE(traced(kFe3200, "sfe_tamrel_move_link_bitmap_to_sfi_list (unit 1): 1 sfi7\n\n"));
}

TEST_F(PluginLinksTest, ALongListEndsAtAWholeEntry) {
    std::vector<uint32_t> every_other;
    // Even links alone leave no neighbours to join, so both families produce the same text, with
    // one entry per link.
    for (uint32_t l = 0; l < 256; l += 2) every_other.push_back(l);
    for (uint32_t cls : {kFe3200, kFe9600}) {
        const std::string text = convert(cls, every_other);
        EXPECT_LE(text.size(), 511u);
        // Entries "sfi0,sfi2,..." in order, the last one whole.
        std::string expected;
        for (uint32_t l : every_other) {
            const std::string entry = (expected.empty() ? "" : ",") + std::string("sfi") + std::to_string(l);
            // The comma counts as part of the entry. The limit is met exactly: 24 characters for
            // links 0 to 8, 270 for 10 to 98 and 31 entries of 7 for 100 to 160 add up to 511, so
            // a check that is off by one would lose sfi160.
            if (expected.size() + entry.size() > 511) break;
            expected += entry;
        }
        EXPECT_EQ(text, expected) << cls;
    }
}

// The text in tx_disabled_links_str links one call to the next: it names the links that were
// turned off and that the following call turns on again, before it turns off the newly flagged
// ones.
TEST_F(PluginLinksTest, TransmitOfFlaggedLinksIsOffForOnePeriod) {
    for (uint32_t cls : {kFe3200, kFe9600}) {
        const uint32_t unit = unit_of(cls);
        // Nothing flagged, nothing left: no command.
        EXPECT_EQ(sfe_hal_link_transmit_enable(cls, unit), 0u);
        EXPECT_TRUE(sdk_test_shell_lines(static_cast<int>(unit)).empty());
        // Three links in a row are used because a pair would be written differently by the two
        // families, and the expected commands below are shared.
        set_links(unit, {3, 4, 5});
        EXPECT_EQ(sfe_hal_link_transmit_enable(cls, unit), 0u);
        EXPECT_STREQ(dev(unit).tx_disabled_links_str, "sfi3-sfi5");
        EXPECT_EQ(tx_disable(unit, 4), 1u);
        // The next period: the same links transmit again, a new one is off.
        set_links(unit, {9});
        EXPECT_EQ(sfe_hal_link_transmit_enable(cls, unit), 0u);
        EXPECT_EQ(tx_disable(unit, 4), 0u);
        EXPECT_EQ(tx_disable(unit, 9), 1u);
        // With nothing newly flagged, the call still has to turn sfi9 on again and leave the list
        // empty.
        EXPECT_EQ(sfe_hal_link_transmit_enable(cls, unit), 0u);
        EXPECT_STREQ(dev(unit).tx_disabled_links_str, "");
        EXPECT_EQ(tx_disable(unit, 9), 0u);
        EXPECT_EQ(
            sdk_test_shell_lines(static_cast<int>(unit)),
            (std::vector<std::string>{
                "phy sfi3-sfi5 TXFIR_MISC_CTL1r SDK_TX_DISABLE=1", "phy sfi3-sfi5 TXFIR_MISC_CTL1r SDK_TX_DISABLE=0",
                "phy sfi9 TXFIR_MISC_CTL1r SDK_TX_DISABLE=1", "phy sfi9 TXFIR_MISC_CTL1r SDK_TX_DISABLE=0"}));
        EXPECT_EQ(sfe_hal_link_transmit_enable(cls, SFE_MAX_UNITS), ERRK_INVALID);
    }
}

// Set takes an enable value but get returns the disable control, so the sense is inverted: setting
// 1 reads back as 0, and setting 0 reads back as 1.
TEST_F(PluginLinksTest, Fe3200TransmitSetAndGetThroughTheDisableControl) {
    uint32_t v = 7;
    EXPECT_EQ(sfe_hal_link_transmit_set(kFe3200, kUnit3200, 6, 1), 0);
    EXPECT_EQ(tx_disable(kUnit3200, 6), 0u);
    EXPECT_EQ(sfe_hal_link_transmit_get(kFe3200, kUnit3200, 6, &v), 0);
    EXPECT_EQ(v, 0u);
    EXPECT_EQ(sfe_hal_link_transmit_set(kFe3200, kUnit3200, 6, 0), 0);
    EXPECT_EQ(sfe_hal_link_transmit_get(kFe3200, kUnit3200, 6, &v), 0);
    EXPECT_EQ(v, 1u);
    // Refused by the SDK thread check: traced, nothing written, result 0.
    tsapi_p->unit[kUnit3200].state = SFE_ASIC_STATE_BCM_INIT;
    EXPECT_EQ(sfe_hal_link_transmit_set(kFe3200, kUnit3200, 6, 1), 0);
    tsapi_p->unit[kUnit3200].state = SFE_ASIC_STATE_NORMAL;
    // Still 1 from the earlier set to 0, which shows that the refused call changed nothing even
    // though it returned 0.
    EXPECT_EQ(tx_disable(kUnit3200, 6), 1u);
    EXPECT_TRUE(
        traced(kFe3200, "sfe_fe3200_hal_link_transmit_set unit:1 link:6 enable: 1 Failed setting transmit bit\n"));
    // Unlike the refused set, a failed get hands a negative result to its caller.
    EXPECT_LT(sfe_hal_link_transmit_get(kFe3200, kUnit3200, 7, &v), 0);  // never set
    EXPECT_TRUE(traced(kFe3200,
                       "sfe_fe3200_hal_link_transmit_get unit:1 link:7 enable: 1 Failed getting link transmit "
                       "bit\n"));
    // fe9600 has neither.
    EXPECT_EQ(sfe_hal_link_transmit_set(kFe9600, kUnit9600, 6, 1), -16);
    EXPECT_EQ(sfe_hal_link_transmit_get(kFe9600, kUnit9600, 6, &v), -16);
}

// On fe9600 a module id covers two destinations, 2 * id and 2 * id + 1, so id 5 programs 0xa and
// 0xb. On fe3200 the destination is the id itself. In both, the local destination is 0x40000000
// plus the id.
TEST_F(PluginLinksTest, ModuleIdLocalMappingPerCore) {
    EXPECT_EQ(sfe_hal_fabric_modid_local_mapping_set(kFe9600, kUnit9600, 5), 0);
    EXPECT_TRUE(traced(kFe9600,
                       "asic 0: bcm_fabric_modid_local_mapping_set programs local_dest 0x40000005 for "
                       "dest_core_0 0xa\n\n"));
    EXPECT_TRUE(traced(kFe9600,
                       "asic 0: bcm_fabric_modid_local_mapping_set programs local_dest 0x40000005 for "
                       "dest_core_1 0xb\n\n"));
    EXPECT_EQ(sfe_hal_fabric_modid_local_mapping_set(kFe3200, kUnit3200, 5), 0);
    EXPECT_TRUE(
        traced(kFe3200, "asic 1: bcm_fabric_modid_local_mapping_set programs local_dest 0x40000005 for dest 5\n"));
    // The second core is tried after the first failed; its result is the answer.
    sdk_test_fail("bcm_fabric_modid_local_mapping_set", kUnit9600, SDK_E_FAIL, 1);
    EXPECT_EQ(sfe_hal_fabric_modid_local_mapping_set(kFe9600, kUnit9600, 6), 0);
    EXPECT_TRUE(traced(kFe9600,
                       "Error, in bcm_fabric_modid_local_mapping_setfor local_dest 0x40000006 dest_core_0 = 12 "
                       "on asic 0 rv=-11, rc = 0x0 \n\n"));
    sdk_test_fail("bcm_fabric_modid_local_mapping_set", kUnit3200, SDK_E_FAIL, 1);
    // There is one destination here, so its error reaches the caller.
    EXPECT_EQ(sfe_hal_fabric_modid_local_mapping_set(kFe3200, kUnit3200, 6), SDK_E_FAIL);
}

TEST_F(PluginLinksTest, AccessibleOnlyWithTheExpectedIdentifier) {
    constexpr uint64_t kIdent9600 = SOC_REG_ADDR(127, 0x41000);
    constexpr uint64_t kIdent3200 = SOC_REG_ADDR(70, 0x10224);
    EXPECT_EQ(sfe_asic_hal_is_asic_accessible(kFe9600, kUnit9600), 1u);
    EXPECT_EQ(sfe_asic_hal_is_asic_accessible(kFe3200, kUnit3200), 1u);
    // The value is accepted with 0xabcd in the upper half, so those 16 bits do not take part in
    // the comparison.
    ASSERT_EQ(sdk_test_reg_set(kUnit3200, kIdent3200, 0xabcd8772), 0);
    EXPECT_EQ(sfe_asic_hal_is_asic_accessible(kFe3200, kUnit3200), 1u);
    ASSERT_EQ(sdk_test_reg_set(kUnit9600, kIdent9600, 0x8790), 0);
    EXPECT_EQ(sfe_asic_hal_is_asic_accessible(kFe9600, kUnit9600), 0u);
    EXPECT_TRUE(traced(kFe9600, "sfe_fe9600_is_asic_accessible unit:0 val:0x00008790 failed\n"));
    // A read that fails: not reachable.
    EXPECT_EQ(sfe_asic_hal_is_asic_accessible(kFe9600, 7), 0u);
}

TEST_F(PluginLinksTest, Fe3200SerdesClockFlagsByQuadGroup) {
    // Sets the status word of quad 3 * instance + word: instance 8, word 2 is quad 26, and
    // instance 11, word 2 is quad 35. A value of 0 counts as a stopped clock.
    auto quad = [](uint32_t instance, uint32_t word, uint32_t value) {
        ASSERT_EQ(sdk_test_reg_set(kUnit3200, SOC_REG_ADDR(58 + instance, 0x5e0 + 4 * word), value), 0);
    };
    uint32_t flags = 0;
    sfe_asic_hal_detect_serdes_clock(kFe3200, kUnit3200, &flags);
    EXPECT_EQ(flags, 0u);
    // Quads 0-8 all stopped.
    for (uint32_t i = 0; i < 3; i++)
        for (uint32_t w = 0; w < 3; w++) quad(i, w, 0);
    sfe_asic_hal_detect_serdes_clock(kFe3200, kUnit3200, &flags);
    EXPECT_EQ(flags, 0x1u);
    EXPECT_TRUE(traced(kFe3200,
                       "sfe_fe3200_detect_serdes_clock: ASIC 1 Srd Quad Status Reg (Falcon Quad 0-8): [0x0 0x0 "
                       "0x0  0x0 0x0 0x0  0x0 0x0 0x0]\n"));
    // Quad 26 alone: its own flag; flags are only ever added.
    for (uint32_t i = 0; i < 3; i++)
        for (uint32_t w = 0; w < 3; w++) quad(i, w, 0x1000);
    quad(8, 2, 0);
    sfe_asic_hal_detect_serdes_clock(kFe3200, kUnit3200, &flags);
    // Quads 0 to 8 have been given nonzero words again, so 0x1 is carried over from the previous
    // call and 0x10 is what quad 26 adds. A caller that wants the current state must clear flags
    // first.
    EXPECT_EQ(flags, 0x11u);
    flags = 0;
    quad(11, 2, 0);
    sfe_asic_hal_detect_serdes_clock(kFe3200, kUnit3200, &flags);
    // Quad 26 is still 0 and contributes 0x10 again; quad 35 adds 0x20.
    EXPECT_EQ(flags, 0x30u);
    // fe9600 reports nothing.
    flags = 0;
    sfe_asic_hal_detect_serdes_clock(kFe9600, kUnit9600, &flags);
    EXPECT_EQ(flags, 0u);
    // Bad instance or unit: traced, nothing read.
    uint32_t words[3] = {5, 5, 5};
    // Instance 12 is the first one out of range, since 0 to 11 cover quads 0 to 35. The 5 put into
    // words beforehand shows that the buffer was not written.
    sfe_fe3200_read_srd_quad_status_reg(kUnit3200, 12, words);
    sfe_fe3200_read_srd_quad_status_reg(36, 0, words);
    EXPECT_EQ(words[0], 5u);
    EXPECT_TRUE(traced(kFe3200, "Func sfe_fe3200_read_srd_quad_status_reg: block_instance 12 is Invalid \n"));
    EXPECT_TRUE(traced(kFe3200, "Func sfe_fe3200_read_srd_quad_status_reg: ASIC 36 is Invalid \n"));
}

TEST_F(PluginLinksTest, FixedAnswersOfBothFamilies) {
    for (uint32_t cls : {kFe3200, kFe9600}) {
        EXPECT_EQ(sfe_asic_hal_rtp_all_reach_vector_work_around(cls, unit_of(cls)), 0u);
        // Returns nothing, so the check is simply that the call comes back in both plug-ins.
        sfe_asic_hal_mcast_rtp_all_reach_asic_monitor_func(cls, unit_of(cls), kolvane_info_p);
        EXPECT_EQ(sfe_hal_is_asic_reset_defer_supported(cls, unit_of(cls)), 0);
        EXPECT_EQ(sfe_hal_is_asic_reset_deferrable(cls, unit_of(cls), 3), 0);
        EXPECT_STREQ(sfe_hal_reset_intr_string(cls, unit_of(cls), 3), "unknown error");
    }
    // A distinct no-op code, not 0, tells the caller that fe9600 did nothing with the request.
    EXPECT_EQ(sfe_hal_enable_disable_dch_interrupts(kFe9600, kUnit9600, 1), SFE_ASIC_HAL_E_NO_OP);
}

}  // namespace
}  // namespace plugin_test
