// Identity, RTP link state, checkpoint, ISSU, isolation and disconnect
// operations of both plug-ins over the device model, through the dispatch
// library.
#include <string.h>

#include "plugin_fixture.h"

namespace plugin_test {
namespace {

// The register addresses and sizes expected of one family, written out here so that the plug-in's
// own getters can be checked against them. The mask size is in bytes and need not match the link
// count: fe3200 reads 20 bytes, 160 bits, for 144 links, while fe9600 reads 24 bytes for exactly
// 192.
struct Regs {
    uint32_t cls;
    uint64_t checkpoint;
    uint64_t issu;
    uint64_t mode;
    uint64_t active;
    uint64_t allowed;
    uint64_t interrupt;
    uint32_t mask_bytes;
    uint32_t max_links;
    const char *prefix;  // of the implementation names
};

// The order matters: other tests take kRegs[0] as fe9600 and kRegs[1] as fe3200.
const Regs kRegs[] = {
    {kFe9600, SOC_REG_ADDR(0, 0x80c), SOC_REG_ADDR(0, 0x810), 0x5600000003d0ull, 0x5600000004b8ull, 0x56000000053cull,
     0x560000000400ull, 24, 192, "fe9600_"},
    {kFe3200, SOC_REG_ADDR(0, 0x800), SOC_REG_ADDR(0, 0x804), 0x1400000003d0ull, 0x140000000870ull, 0x140000000920ull,
     0x140000000424ull, 20, 144, "fe3200_"},
};

std::string name(const Regs &r, const char *op) { return std::string(r.prefix) + op; }

// Widens a negative SDK code with its sign, as the operations return it in 64 bits: -1 becomes
// 0xffffffffffffffff, not 0xffffffff.
uint64_t sdk_code(int rc) { return static_cast<uint64_t>(static_cast<int64_t>(rc)); }

class PluginIdentityTest : public PluginTest {};

// The initialised mark is the value 5 in the low bits. From 0x15, clearing leaves 0x10 and setting
// brings back 0x15, so the update is a read-modify-write that must keep the bits above the mark.
TEST_F(PluginIdentityTest, CheckpointMarksAnInitialisedAsic) {
    for (const Regs &r : kRegs) {
        uint32_t u = unit_of(r.cls);
        ASSERT_EQ(sdk_test_reg_set(u, r.checkpoint, 0x15), 0);
        EXPECT_EQ(sfe_asic_hal_hw_chkpt_asic_init_done(r.cls, u), 1);
        EXPECT_EQ(sfe_asic_hal_get_hw_chkpt_init_state(r.cls, u), 1);
        EXPECT_EQ(sfe_asic_hal_set_hw_chkpt_init_state(r.cls, u, 0), 0u);
        EXPECT_EQ(sdk_test_reg_get(u, r.checkpoint), 0x10u);
        EXPECT_EQ(sfe_asic_hal_hw_chkpt_asic_init_done(r.cls, u), 0);
        EXPECT_EQ(sfe_asic_hal_set_hw_chkpt_init_state(r.cls, u, 1), 0u);
        EXPECT_EQ(sdk_test_reg_get(u, r.checkpoint), 0x15u);
        // 0x7 contains both bits of 0x5 and still reads as not initialised, so the mark is
        // compared as a value and not tested bit by bit.
        ASSERT_EQ(sdk_test_reg_set(u, r.checkpoint, 0x7), 0);
        EXPECT_EQ(sfe_asic_hal_get_hw_chkpt_init_state(r.cls, u), 0);
        // A unit without a device: the read's status, nothing written.
        EXPECT_EQ(sfe_asic_hal_set_hw_chkpt_init_state(r.cls, 5, 1), sdk_code(SDK_E_UNIT));
        EXPECT_EQ(sfe_asic_hal_hw_chkpt_asic_init_done(r.cls, 5), 0);
        // Unit 40 is refused as an argument with ERRK_INVALID, whereas unit 5 above gets as far as
        // the SDK and brings back the SDK's own status.
        EXPECT_EQ(sfe_asic_hal_set_hw_chkpt_init_state(r.cls, 40, 1), ERRK_INVALID);
    }
}

TEST_F(PluginIdentityTest, IssuVersionIsWrittenAndCompared) {
    for (const Regs &r : kRegs) {
        uint32_t u = unit_of(r.cls);
        // 7 is neither answer, so a result that was never written can be told from a real 0 or 1.
        uint8_t match = 7;
        ASSERT_EQ(sdk_test_reg_set(u, r.issu, 2), 0);
        EXPECT_EQ(sfe_asic_hal_hw_chkpt_issu_ver_compare(r.cls, u, &match), 0u);
        EXPECT_EQ(match, 0);
        EXPECT_TRUE(traced(r.cls, name(r, "hw_chkpt_issu_ver_compare") + " Unit " + std::to_string(u) +
                                      ": reg_val 0x2 curr version: 0x1, ver_match: 0\n"));
        // Setting takes no version argument: the plug-in writes its own current version, 1, over
        // the 2 stored above, after which the comparison matches.
        EXPECT_EQ(sfe_asic_hal_set_hw_chkpt_issu_ver(r.cls, u), 0u);
        EXPECT_EQ(sdk_test_reg_get(u, r.issu), 1u);
        EXPECT_EQ(sfe_asic_hal_hw_chkpt_issu_ver_compare(r.cls, u, &match), 0u);
        EXPECT_EQ(match, 1);
        match = 7;
        EXPECT_EQ(sfe_asic_hal_hw_chkpt_issu_ver_compare(r.cls, 5, &match), sdk_code(SDK_E_UNIT));
        EXPECT_EQ(match, 7);  // left as it was
        EXPECT_EQ(sfe_asic_hal_hw_chkpt_issu_ver_compare(r.cls, u, nullptr), ERRK_INVALID);
    }
}

TEST_F(PluginIdentityTest, ChipTypeVersionAndLinkCount) {
    // The chip type is the device id from the fixture with 0x80000 added, 0x8790 giving 0x88790,
    // and the version is the revision passed when the device was created, 1 for fe9600 and 2 for
    // fe3200.
    EXPECT_EQ(sfe_asic_hal_get_asic_chip_type(kFe9600, kUnit9600), 0x88790u);
    EXPECT_EQ(sfe_asic_hal_get_asic_version(kFe9600, kUnit9600), 1u);
    EXPECT_EQ(sfe_asic_hal_get_asic_chip_type(kFe3200, kUnit3200), 0x88950u);
    EXPECT_EQ(sfe_asic_hal_get_asic_version(kFe3200, kUnit3200), 2u);
    EXPECT_TRUE(traced(kFe3200, "fe3200_get_asic_chip_type : unit 1, chip_type = 0x88950\n\n"));
    EXPECT_TRUE(traced(kFe9600, "fe9600_get_asic_version : unit 0, version = 0x1\n\n"));
    // fe9600 traces only a failed read.
    size_t lines = trace_lines(kFe9600).size();
    EXPECT_EQ(sfe_asic_hal_get_asic_chip_type(kFe9600, kUnit9600), 0x88790u);
    EXPECT_EQ(trace_lines(kFe9600).size(), lines);
    // No device was created as unit 7, so the chip type falls back to 0 and the failure shows only
    // in the trace.
    EXPECT_EQ(sfe_asic_hal_get_asic_chip_type(kFe9600, 7), 0u);
    EXPECT_TRUE(traced(kFe9600, "fe9600_get_asic_chip_type failed for unit 7, chip_type = 0x0\n\n"));
    EXPECT_EQ(sfe_asic_hal_get_asic_version(kFe3200, 7), 0u);
}

// On fe3200 bit 1 of the mode gives the answer and bit 2 the multi-stage flag, so 6 sets both, 2
// only the first and 4 only the second. On fe9600 bit 0 gives the answer, and 6, which sets both
// on fe3200, gives neither.
TEST_F(PluginIdentityTest, S13ModeBitsDifferByFamily) {
    struct {
        uint32_t cls;
        uint32_t mode;
        uint8_t want;
        uint8_t multi_stage;
    } cases[] = {
        {kFe3200, 6, 1, 1}, {kFe3200, 2, 1, 0}, {kFe3200, 4, 0, 1},
        {kFe3200, 1, 0, 0}, {kFe9600, 1, 1, 0}, {kFe9600, 6, 0, 0},
    };
    for (const auto &c : cases) {
        const Regs &r = c.cls == kFe9600 ? kRegs[0] : kRegs[1];
        ASSERT_EQ(sdk_test_reg_set(unit_of(c.cls), r.mode, c.mode), 0);
        uint8_t out = 9;
        EXPECT_EQ(sfe_asic_hal_is_s13_mode(c.cls, unit_of(c.cls), &out), c.want) << c.cls << " " << c.mode;
        EXPECT_EQ(out, c.multi_stage) << c.cls << " " << c.mode;
        // The multi-stage output is optional: a null pointer leaves the return value unchanged.
        EXPECT_EQ(sfe_asic_hal_is_s13_mode(c.cls, unit_of(c.cls), nullptr), c.want);
    }
    // An unreadable mode register reads as 0.
    EXPECT_EQ(sfe_asic_hal_is_s13_mode(kFe3200, 9, nullptr), 0);
}

TEST_F(PluginIdentityTest, RtpMasksAndReachCells) {
    for (const Regs &r : kRegs) {
        uint32_t u = unit_of(r.cls);
        uint8_t active[24];
        uint8_t allowed[24];
        // The two patterns share no byte value, 0x10 to 0x27 against 0x80 to 0x97, so swapped
        // masks or shifted bytes cannot compare equal.
        for (uint32_t i = 0; i < 24; i++) {
            active[i] = static_cast<uint8_t>(0x10 + i);
            allowed[i] = static_cast<uint8_t>(0x80 + i);
        }
        ASSERT_EQ(sdk_test_reg_set_bytes(u, r.active, active, r.mask_bytes), 0);
        ASSERT_EQ(sdk_test_reg_set_bytes(u, r.allowed, allowed, r.mask_bytes), 0);
        // Larger than either mask, and filled with 0xee below, so that a write past the mask shows
        // at byte 24 on fe9600 and byte 20 on fe3200.
        uint8_t got_active[32];
        uint8_t got_allowed[32];
        memset(got_active, 0xee, sizeof got_active);
        memset(got_allowed, 0xee, sizeof got_allowed);
        sfe_asic_hal_get_rtp_link_state_from_asic(r.cls, u, got_active, got_allowed);
        EXPECT_EQ(memcmp(got_active, active, r.mask_bytes), 0);
        EXPECT_EQ(memcmp(got_allowed, allowed, r.mask_bytes), 0);
        EXPECT_EQ(got_active[r.mask_bytes], 0xee);  // nothing beyond the read
        // A failed read leaves zeroes, never what the buffer held.
        memset(got_active, 0xee, sizeof got_active);
        memset(got_allowed, 0xee, sizeof got_allowed);
        sfe_asic_hal_get_rtp_link_state_from_asic(r.cls, 8, got_active, got_allowed);
        for (uint32_t i = 0; i < r.mask_bytes; i++) {
            EXPECT_EQ(got_active[i], 0) << i;
        }
        // The allowed mask is checked over the links that exist, 144 / 8 = 18 bytes on fe3200 and
        // 24 on fe9600, while the active mask above is checked over the whole read.
        for (uint32_t i = 0; i < r.max_links / 8; i++) {
            EXPECT_EQ(got_allowed[i], 0) << i;
        }
        // Reach cells: bit link % 8 of byte link / 8 of the active mask.
        uint8_t one_link[24] = {};
        // Link 106 is byte 106 / 8 = 13 and bit 106 % 8 = 2, hence 0x04. Its neighbour 105 must
        // then read 0.
        one_link[13] = 0x04;  // link 106
        ASSERT_EQ(sdk_test_reg_set_bytes(u, r.active, one_link, r.mask_bytes), 0);
        EXPECT_EQ(sfe_asic_hal_is_link_receiving_reach_cells(r.cls, u, 106), 1);
        EXPECT_EQ(sfe_asic_hal_is_link_receiving_reach_cells(r.cls, u, 105), 0);
        // With every bit set, only the link limit can produce a 0. On fe3200 the 20 bytes hold a
        // set bit for link 144 too, yet that link must be refused because the last valid one is
        // 143.
        uint8_t all[24];
        memset(all, 0xff, sizeof all);
        ASSERT_EQ(sdk_test_reg_set_bytes(u, r.active, all, r.mask_bytes), 0);
        EXPECT_EQ(sfe_asic_hal_is_link_receiving_reach_cells(r.cls, u, r.max_links - 1), 1);
        // A link beyond the ASIC has no bit, even where the buffer would.
        EXPECT_EQ(sfe_asic_hal_is_link_receiving_reach_cells(r.cls, u, r.max_links), 0);
        EXPECT_EQ(sfe_asic_hal_is_link_receiving_reach_cells(r.cls, u, 255), 0);
        EXPECT_EQ(sfe_asic_hal_is_link_receiving_reach_cells(r.cls, 8, 3), 0);
    }
}

// The masks are traced as hex with the highest byte first. Bytes 17 and 0 are set, so fe9600
// prints six zero bytes (23 to 18), 80, sixteen zero bytes and 01, 48 digits in all. fe3200 starts
// at byte 17, the last one holding links below 144, and prints 36 digits although its register is
// 20 bytes long.
TEST_F(PluginIdentityTest, RtpTracesShowTheMasks) {
    uint8_t mask[24] = {};
    mask[0] = 0x01;
    mask[17] = 0x80;
    ASSERT_EQ(sdk_test_reg_set_bytes(kUnit9600, kRegs[0].active, mask, 24), 0);
    ASSERT_EQ(sdk_test_reg_set_bytes(kUnit3200, kRegs[1].active, mask, 20), 0);
    uint8_t a[24];
    uint8_t b[24];
    sfe_asic_hal_get_rtp_link_state_from_asic(kFe9600, kUnit9600, a, b);
    sfe_asic_hal_get_rtp_link_state_from_asic(kFe3200, kUnit3200, a, b);
    const std::string zeros6(12, '0');
    EXPECT_TRUE(traced(kFe9600, "fe9600_get_rtp_link_state_from_asic: unit 0 active links are 0x" + zeros6 + "80" +
                                    std::string(32, '0') + "01, 24\n"));
    EXPECT_TRUE(traced(
        kFe9600, "fe9600_get_rtp_link_state_from_asic: unit 0 allowed links are 0x" + std::string(48, '0') + ", 24\n"));
    EXPECT_TRUE(traced(kFe3200, "fe3200_get_rtp_link_state_from_asic: unit 1 active links are 0x80" +
                                    std::string(32, '0') + "01\n\n"));
}

// The forced event must leave 1 in the family's interrupt register. The address and value handed
// out for forcing the change are checked against the same write, and the address getters against
// the table.
TEST_F(PluginIdentityTest, ForcingATopologyChangeRaisesTheRtpInterrupt) {
    for (const Regs &r : kRegs) {
        uint64_t addr = 0;
        uint32_t value = 0;
        sfe_asic_hal_get_rtp_info_to_force_linkmask_change_intr(r.cls, &addr, &value);
        EXPECT_EQ(value, 1u);
        EXPECT_EQ(sfe_asic_hal_get_rtp_interrupt_register_addr(r.cls), r.interrupt);
        EXPECT_EQ(sfe_asic_hal_get_rtp_link_active_mask_register_addr(r.cls), r.active);
        EXPECT_EQ(sfe_asic_hal_get_rtp_allowed_links_register_addr(r.cls), r.allowed);
        uint32_t u = unit_of(r.cls);
        // The fixture reset the model, so the register starts at 0 and the 1 read below can come
        // only from the forced event.
        EXPECT_EQ(sdk_test_reg_get(u, r.interrupt), 0u);
        EXPECT_EQ(sfe_asic_hal_force_topology_changed_event(r.cls, u), 0u);
        EXPECT_EQ(sdk_test_reg_get(u, r.interrupt), 1u);
        EXPECT_EQ(sdk_test_reg_get(u, addr), 1u);
        EXPECT_EQ(sfe_asic_hal_is_rxlos_supported(r.cls), 0);
    }
}

// The ASIC counts as isolated when none of reach bits 0 to 143 is set. The register is 20 bytes
// long, so bits 144 to 159 exist but must be ignored: bit 150 is byte 18, mask 0x40, and still
// gives 1, while bit 143 is byte 17, mask 0x80, and gives 0.
TEST_F(PluginIdentityTest, IsolationFollowsTheLow144ReachBits) {
    struct {
        int bit;  // -1: none
        uint32_t want;
    } cases[] = {{-1, 1}, {150, 1}, {159, 1}, {143, 0}, {0, 0}, {100, 0}};
    for (uint32_t cls : {kFe3200, kFe9600}) {
        uint64_t reach = cls == kFe9600 ? 0x560000000600ull : 0x140000000a00ull;
        for (const auto &c : cases) {
            uint8_t bytes[20] = {};
            if (c.bit >= 0) {
                bytes[c.bit / 8] = static_cast<uint8_t>(1u << (c.bit % 8));
            }
            ASSERT_EQ(sdk_test_reg_set_bytes(unit_of(cls), reach, bytes, sizeof bytes), 0);
            // Starts at a value that is neither answer, so the comparison below also proves that
            // the state was written.
            uint32_t state = 7;
            EXPECT_EQ(sfe_asic_hal_get_current_isolate_state(cls, unit_of(cls), &state), 0u);
            EXPECT_EQ(state, c.want) << cls << " bit " << c.bit;
        }
    }
    // Refused by the SDK thread check: this thread owns no unit that is neither NORMAL nor HARD_RESET.
    tsapi_p->unit[kUnit9600].state = SFE_ASIC_STATE_BCM_INIT;
    uint32_t state = 7;
    EXPECT_EQ(sfe_asic_hal_get_current_isolate_state(kFe9600, kUnit9600, &state), ERRK_FAILURE);
    // A refused call leaves the caller's state untouched, so callers must look at the return code
    // first.
    EXPECT_EQ(state, 7u);
    EXPECT_TRUE(traced(kFe9600,
                       "sfe_fe9600_get_current_isolate_state :failed to get S13 SFE asic cur isolate state:0 "
                       "err = 0x0 ctxrc = 0xd\n\n"));
    tsapi_p->unit[kUnit9600].state = SFE_ASIC_STATE_NORMAL;
    // Here the context check passes and the SDK read itself fails. The caller gets ERRK_FAILURE,
    // not the SDK's code as the checkpoint and ISSU operations return it.
    sdk_test_fail("soc_reg_above_64_get", kUnit3200, SDK_E_FAIL, 1);
    EXPECT_EQ(sfe_asic_hal_get_current_isolate_state(kFe3200, kUnit3200, &state), ERRK_FAILURE);
    EXPECT_EQ(sfe_asic_hal_get_current_isolate_state(kFe3200, kUnit3200, nullptr), ERRK_INVALID);
}

TEST_F(PluginIdentityTest, DisconnectSignal) {
    // fe9600: bit 65 of the RTP reach message generator, through the SDK.
    uint8_t gen[80] = {};
    uint8_t active = 9;
    ASSERT_EQ(sdk_test_reg_set_bytes(kUnit9600, 0x560000000700ull, gen, sizeof gen), 0);
    EXPECT_EQ(sfe_asic_hal_is_asic_disconnect_active(kFe9600, kUnit9600, &active), 0u);
    EXPECT_EQ(active, 0);
    // Bit 65 is byte 65 / 8 = 8 and bit 65 % 8 = 1, hence 0x02.
    gen[8] = 0x02;
    ASSERT_EQ(sdk_test_reg_set_bytes(kUnit9600, 0x560000000700ull, gen, sizeof gen), 0);
    EXPECT_EQ(sfe_asic_hal_is_asic_disconnect_active(kFe9600, kUnit9600, &active), 0u);
    EXPECT_EQ(active, 1);
    // Five 32-bit words are traced, 40 digits, out of the 80 bytes set. Bit 65 is bit 1 of word 2,
    // which is the middle word.
    EXPECT_TRUE(traced(
        kFe9600, "asic 0 RTP REACH MESSAGE GEN " + std::string(16, '0') + "00000002" + std::string(16, '0') + "\n"));
    // The operation goes through the SDK and needs a usable unit state. With NONE it fails even
    // though the register can still be read.
    tsapi_p->unit[kUnit9600].state = SFE_ASIC_STATE_NONE;
    EXPECT_EQ(sfe_asic_hal_is_asic_disconnect_active(kFe9600, kUnit9600, &active), ERRK_FAILURE);
    // fe3200: bit 39 of its disconnect register, read with the class of the unit's card.
    uint64_t reg = 1ull << 39;
    ASSERT_EQ(sdk_test_reg_set_bytes(kUnit3200, 0x140000000804ull, &reg, 8), 0);
    active = 9;
    EXPECT_EQ(sfe_asic_hal_is_asic_disconnect_active(kFe3200, kUnit3200, &active), 0u);
    EXPECT_EQ(active, 1);
    // The neighbouring bit alone must not count as a disconnect, which pins the test to bit 39
    // exactly.
    reg = 1ull << 38;
    ASSERT_EQ(sdk_test_reg_set_bytes(kUnit3200, 0x140000000804ull, &reg, 8), 0);
    EXPECT_EQ(sfe_asic_hal_is_asic_disconnect_active(kFe3200, kUnit3200, &active), 0u);
    EXPECT_EQ(active, 0);
    // Unit 36 is out of range and is refused before any card or register matters.
    EXPECT_EQ(sfe_asic_hal_is_asic_disconnect_active(kFe3200, 36, &active), ERRK_INVALID);
    kolvane_info_p->card[0].asic_class = kFe9600;  // the card says another class
    EXPECT_EQ(sfe_asic_hal_is_asic_disconnect_active(kFe3200, kUnit3200, &active), SFE_ASIC_HAL_E_CLASS);
}

}  // namespace
}  // namespace plugin_test
