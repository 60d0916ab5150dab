// Decoding of the fabric cards' clock-status register.
//
// The register holds one 6-bit group per clock j = 0..2 at bit 6j: bit 5 the
// core clock, bit 4 the microcontroller clock, bits 0..3 the SerDes clocks.
#include "fabric_quenby_private.h"
#include "fabric_quenby_soc.h"

namespace {

constexpr uint32_t kDecodedRegisters = 3;
constexpr uint32_t kClocks = 3;
constexpr uint32_t kLow32 = 0xFFFFFFFFu;

void put_bit(uint32_t *word, uint32_t bit, uint32_t value) { *word = (*word & ~(1u << bit)) | ((value & 1u) << bit); }

}  // namespace

extern "C" {

FABRIC_API uint32_t fabric_hal_get_clk_values(uint32_t, const fabric_hal_clk_reg_t *regs, uint32_t count, uint32_t key,
                                              uint32_t *p, uint32_t *q, uint32_t *r) {
    if ((regs == nullptr && count != 0) || p == nullptr || q == nullptr || r == nullptr)
        return FABRIC_CLK_READ_FAILED_VALUE;
    bool matched = false;
    bool failed = false;
    for (uint32_t i = 0; i < count; i++) {
        const fabric_hal_clk_reg_t &reg = regs[i];
        if (reg.key != key || reg.reg_index >= kDecodedRegisters) continue;
        matched = true;
        uint32_t v = static_cast<uint32_t>(reg.value & kLow32);
        if (v == FABRIC_CLK_READ_FAILED_VALUE && (reg.marker & kLow32) == FABRIC_CLK_READ_FAILED_MARKER) failed = true;
        for (uint32_t j = 0; j < kClocks; j++) {
            uint32_t group = v >> (6 * j);
            put_bit(p, j, group >> 5);
            put_bit(q, j, group >> 4);
            uint32_t serdes = group & 0xFu;
            if (serdes != 0)
                *r |= serdes << (4 * j);
            else
                *r &= ~(1u << (4 * j + 2));
        }
    }
    return (matched && !failed) ? 0 : FABRIC_CLK_READ_FAILED_VALUE;
}

FABRIC_API uint32_t fabric_hal_get_hmz_clk_reg_offset(void) { return 776; }

FABRIC_API int32_t fabric_hal_get_num_clkreg_to_read(void) { return 1; }

FABRIC_API int32_t fabric_hal_hmz_enabled(void) { return 0; }

}  // extern "C"
