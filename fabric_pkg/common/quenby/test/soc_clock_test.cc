#include <gtest/gtest.h>

#include "fabric_quenby_soc.h"

namespace {

constexpr uint32_t kFailed = 0xB501E7E;

fabric_hal_clk_reg_t reg(uint32_t key, uint32_t index, uint64_t value, uint64_t marker = 0) {
    return {key, index, 776, marker, value};
}

struct Out {
    uint32_t p, q, r;
};

uint32_t decode(const fabric_hal_clk_reg_t *regs, uint32_t count, uint32_t key, Out &out) {
    return fabric_hal_get_clk_values(0, regs, count, key, &out.p, &out.q, &out.r);
}

// Clock groups at bits 0, 6, 12: {core, uc, code} = {1, 1, 0}, {0, 1, 5},
// {1, 0, 0xF}; bits above 17 and the high half must not matter.
constexpr uint64_t kMixed = 0x30 | 0x15 << 6 | 0x2F << 12 | 1u << 20 | 0xABCD000000000000ull;

TEST(SocClock, DecodesEachClockGroupBitForBit) {
    fabric_hal_clk_reg_t r = reg(22, 0, kMixed);
    Out out{0xF0, 0x7, 0xF444};
    EXPECT_EQ(decode(&r, 1, 22, out), 0u);
    // p and q take bits 5 and 4 of each group; only bits 0..2 change.
    EXPECT_EQ(out.p, 0xF5u);
    EXPECT_EQ(out.q, 0x3u);
    // A zero code clears only bit 2 of its nibble, a non-zero one is or-ed in;
    // nibble 3 is nobody's.
    EXPECT_EQ(out.r, 0xFF50u);
}

TEST(SocClock, EveryMatchingRegisterIsDecodedAndOthersSkipped) {
    const fabric_hal_clk_reg_t regs[] = {
        reg(22, 0, 0x01),              // code 1 for clock 0
        reg(23, 0, 0x3F3F3F),          // other slot
        reg(22, 3, 0x3F3F3F),          // register index not decoded
        reg(22, 2, 0x02 | 0x20 << 6),  // code 2 for clock 0; clock 1 core set
    };
    Out out{0, 0, 0};
    EXPECT_EQ(decode(regs, 4, 22, out), 0u);
    EXPECT_EQ(out.p, 0x2u);  // the last register's bits
    EXPECT_EQ(out.q, 0x0u);
    EXPECT_EQ(out.r, 0x3u);  // codes 1 and 2 accumulate in nibble 0
}

TEST(SocClock, NoMatchingRegisterFailsAndWritesNothing) {
    const fabric_hal_clk_reg_t regs[] = {reg(23, 0, 0x3F), reg(22, 3, 0x3F), reg(22, 7, 0)};
    Out out{1, 2, 3};
    EXPECT_EQ(decode(regs, 3, 22, out), kFailed);
    EXPECT_EQ(decode(regs, 0, 22, out), kFailed);
    EXPECT_EQ(decode(nullptr, 0, 22, out), kFailed);
    EXPECT_EQ(out.p, 1u);
    EXPECT_EQ(out.q, 2u);
    EXPECT_EQ(out.r, 3u);
}

TEST(SocClock, FailedReadIsDecodedButFailsTheResult) {
    struct Case {
        uint64_t value;
        uint64_t marker;
        uint32_t want;
    } cases[] = {
        {kFailed, 0xDEADBEA7, kFailed},
        {kFailed, 0xDEADBEA7 | 0x100000000ull, kFailed},  // low half of the status
        {kFailed, 0, 0},                                  // value alone is a reading
        {0x3F, 0xDEADBEA7, 0},                            // so is the status alone
    };
    for (const Case &c : cases) {
        fabric_hal_clk_reg_t regs[] = {reg(21, 0, c.value, c.marker), reg(21, 1, 0)};
        Out out{0, 0, 0};
        EXPECT_EQ(decode(regs, 1, 21, out), c.want) << std::hex << c.value << " " << c.marker;
        // A second, good register does not clear the failure.
        EXPECT_EQ(decode(regs, 2, 21, out), c.want);
    }
    // 0xB501E7E decodes like any value: groups 0x3E, 0x39, 0x01.
    fabric_hal_clk_reg_t r = reg(21, 0, kFailed, 0xDEADBEA7);
    Out out{0, 0, 0};
    decode(&r, 1, 21, out);
    EXPECT_EQ(out.p, 0x3u);
    EXPECT_EQ(out.q, 0x3u);
    EXPECT_EQ(out.r, 0x19Eu);
}

TEST(SocClock, MissingOutputsFail) {
    fabric_hal_clk_reg_t r = reg(21, 0, 0x3F);
    uint32_t a = 0, b = 0;
    EXPECT_EQ(fabric_hal_get_clk_values(0, &r, 1, 21, nullptr, &a, &b), kFailed);
    EXPECT_EQ(fabric_hal_get_clk_values(0, &r, 1, 21, &a, nullptr, &b), kFailed);
    EXPECT_EQ(fabric_hal_get_clk_values(0, &r, 1, 21, &a, &b, nullptr), kFailed);
    EXPECT_EQ(fabric_hal_get_clk_values(0, nullptr, 1, 21, &a, &a, &b), kFailed);
}

TEST(SocClock, FixedAnswers) {
    EXPECT_EQ(fabric_hal_get_hmz_clk_reg_offset(), 776u);
    EXPECT_EQ(fabric_hal_get_num_clkreg_to_read(), 1);
    EXPECT_EQ(fabric_hal_hmz_enabled(), 0);
}

}  // namespace
