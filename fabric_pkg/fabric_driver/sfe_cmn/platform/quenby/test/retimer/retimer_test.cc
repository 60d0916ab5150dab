// The retimers: the configuration record per board, the library start and
// its wait for the change bits, MDIO cycles and resets over the IO-FPGA,
// the wrappers' result mapping, the state callback and the debug commands.
#include <gtest/gtest.h>
#include <stddef.h>

#include "../yordel_fixture.h"
#include "cmgr_iofpga_test.h"
#include "fabric_test_text.h"
#include "retimer_lib_test.h"
#include "sfe_hal_retimer.h"
#include "tickr_test.h"

namespace {

using fabric_test::format;
using yordel_test::calls;
using yordel_test::hal_lines;
using yordel_test::has_line;

// One second in nanoseconds, the unit in which the tests advance the fake clock.
constexpr int64_t kSecond = 1000000000;

// Runs the HAL's retimer code against a fake retimer library and a fake IO-FPGA. Tests either call
// the MDIO and reset functions directly after retimer_mdio_init(), or use start() to bring the
// library up and then go through the wrappers. calls() records what is reported up to the driver,
// and hal_lines() holds the trace.
class Retimer : public yordel_test::HalTest {
protected:
    // The fakes are reset before bind(), and the recorded calls are dropped at the end, so each
    // test starts with an empty record.
    void SetUp() override {
        HalTest::SetUp();
        retimer_lib_test_reset();
        cmgr_iofpga_test_reset();
        bind();
        (void)calls().take();
    }
    void TearDown() override {
        retimer_lib_test_reset();
        cmgr_iofpga_test_reset();
        HalTest::TearDown();
    }
    // The library started on board with the change bits there.
    void start(int32_t board) {
        // Without this flag board 27037 only arms a timer, and the check for exactly one library
        // start below would fail.
        sfe_pd_ctx_p->hw_change_bits_rcvd = 1;
        on_loop([&] { EXPECT_EQ(sfe_hal_init_platform_spec_services(0, 2, board), 0u); });
        ASSERT_EQ(retimer_lib_test_started(nullptr, nullptr, nullptr), 1);
        cmgr_iofpga_test_busy_polls(1);
        (void)calls().take();
    }
};

TEST_F(Retimer, TheConfigurationRecordFollowsTheBoardAndItsChangeBits) {
    // The record is handed to a library picked by file name per board, so both sides must agree on
    // the layout. Moving or resizing a field fails here at compile time.
    static_assert(offsetof(retimer_lib_cfg_t, state_cb) == 8 && offsetof(retimer_lib_cfg_t, coefficients) == 96 &&
                  offsetof(retimer_lib_cfg_t, retimer_clock) == 112 && sizeof(retimer_lib_cfg_t) == 136);
    // Two separate tests on the bits: 0x240 & 0xC0 = 0x40 selects download type 1 and forces clock
    // 0, even though bit 9 is set. 0x0C0 & 0xC0 = 0xC0 does not match. Board 27004 ignores the
    // bits altogether.
    const struct {
        int32_t board;
        uint64_t bits;
        int32_t clock, download, w120, w124, count;
        bool board_callbacks;
    } cases[] = {
        {27037, 0x200, 5, 0, 2, 1, 18, true},  // bit 9: clock 5
        {27037, 0x000, 0, 0, 2, 1, 18, true},
        {27037, 0x240, 0, 1, 2, 1, 18, true},  // P2 (bits 7-6 = 01) whatever bit 9 says
        {27037, 0x0C0, 0, 0, 2, 1, 18, true},  // bits 7-6 = 11: not P2
        {27004, 0x240, 0, 0, 0, 0, 32, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(format("board %d bits 0x%llx", c.board, static_cast<unsigned long long>(c.bits)));
        // Left uninitialised, so every field checked below has to be written by the fill function,
        // including the null callbacks of board 27004.
        retimer_lib_cfg_t cfg;
        sfe_hal_retimer_fill_cfg(&cfg, 4, c.board, c.bits);
        EXPECT_EQ(cfg.slot, 4);
        EXPECT_EQ(cfg.word4, 8);
        EXPECT_EQ(cfg.word128, 8);
        EXPECT_EQ(cfg.state_cb, sfe_hal_retimer_state_cb);
        EXPECT_EQ(cfg.mdio_read, retimer_mdio_read);
        EXPECT_EQ(cfg.mdio_exit, retimer_mdio_uninit);
        EXPECT_EQ(cfg.loop, loop_->loop());
        EXPECT_EQ(cfg.retimer_clock, c.clock);
        EXPECT_EQ(cfg.download_type, c.download);
        EXPECT_EQ(cfg.word120, c.w120);
        EXPECT_EQ(cfg.word124, c.w124);
        EXPECT_EQ(cfg.retimer_count, c.count);
        EXPECT_EQ(cfg.reset_one != nullptr, c.board_callbacks);
        EXPECT_EQ(cfg.bcast_download != nullptr, c.board_callbacks);
    }
    EXPECT_STREQ(retimer_access_get_dll(27004), "libretimer_furia.so");
    EXPECT_STREQ(retimer_access_get_dll(27037), "libretimer_barchetta.so");
    // Null means that the board has no retimer library. Starting such a board is not an error, as
    // the test of the start results shows.
    EXPECT_EQ(retimer_access_get_dll(27042), nullptr);
}

// Walks through the deferred start: init without the bits arms a timer, a tick without them arms
// it again, and the first tick after they arrive starts the library once.
TEST_F(Retimer, Board27037WaitsForTheChangeBitsThenTheTickStartsTheLibrary) {
    sfe_pd_ctx_p->hw_change_bits_rcvd = 0;
    on_loop([] { EXPECT_EQ(sfe_hal_init_platform_spec_services(0, 2, 27037), 0u); });
    EXPECT_TRUE(has_line(hal_lines(), "Retimer 27037 init, warmboot 0 start timer\n\n"));
    EXPECT_EQ(retimer_lib_test_started(nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(sfe_pd_ctx_p->retimer_init_started, 0);
    // The tick does its work only when the timer has run out, so the fake clock moves before each
    // call.
    tickr_test_clock_advance(10 * kSecond);
    on_loop([] { sfe_hal_process_platform_spec_timers(); });
    EXPECT_EQ(retimer_lib_test_started(nullptr, nullptr, nullptr), 0);  // still no bits: waits again
    sfe_pd_ctx_p->hw_change_bits_rcvd = 1;
    tickr_test_clock_advance(10 * kSecond);
    on_loop([] { sfe_hal_process_platform_spec_timers(); });
    retimer_lib_cfg_t cfg;
    int board = 0;
    ASSERT_EQ(retimer_lib_test_started(&cfg, &board, nullptr), 1);
    EXPECT_EQ(board, 27037);
    EXPECT_EQ(cfg.slot, 2);
    EXPECT_EQ(sfe_pd_ctx_p->retimer_init_started, 1);
    const auto lines = hal_lines();
    EXPECT_TRUE(has_line(lines, "Retimer 27037 init, warmboot 0 ...\n\n"));
    // The start depends on the received flag and not on the value: the change bits are 0x0 here
    // and the library still starts.
    EXPECT_TRUE(has_line(lines, "Timer start retimer init success. is_hw change bits recvd:1 change bits:0x0\n\n"));
    // Every retimer out of reset, and each reported up to the driver.
    EXPECT_EQ(cmgr_iofpga_test_reg(796), 0xFF800000u);
    EXPECT_EQ(cmgr_iofpga_test_reg(800), 0x1FFu);
    const auto seen = calls().take();
    EXPECT_EQ(seen.size(), 18u);
    EXPECT_TRUE(has_line(seen, "retimer_oper_state_set 17 1"));
}

// Library result -5 is answered with 0 although nothing started, while -3 becomes 16. A caller
// therefore cannot tell from 0 alone that the library is running.
TEST_F(Retimer, StartResultsAndBoardsWithoutRetimers) {
    const struct {
        int32_t board;
        int lib_rc;
        uint32_t answer;
        bool started;
    } cases[] = {{27004, 0, 0, true}, {27004, -5, 0, false}, {27004, -3, 16, false}, {27042, 0, 0, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(format("board %d library %d", c.board, c.lib_rc));
        // The start count and the flag are cleared for each row, otherwise the results of an
        // earlier row would carry over.
        retimer_lib_test_reset();
        sfe_pd_ctx_p->retimer_init_started = 0;
        if (c.lib_rc != 0) retimer_lib_test_fail("init", -1, c.lib_rc, 1);
        EXPECT_EQ(sfe_hal_retimer_lib_start(0, 1, c.board), c.answer);
        // The flag records that a start was attempted. It is set even when the library fails or
        // the board has no retimers.
        EXPECT_EQ(sfe_pd_ctx_p->retimer_init_started, 1);
        EXPECT_EQ(retimer_lib_test_started(nullptr, nullptr, nullptr), c.started ? 1 : 0);
    }
    const auto lines = hal_lines();
    EXPECT_TRUE(has_line(lines, "Failed to initialize retimer lib: rv -3\n\n"));
    EXPECT_TRUE(has_line(lines, "No access functions defined for this board type: 27042\n\n"));
}

TEST_F(Retimer, MdioCyclesAreClauseFortyFiveCommandsOnTheRetimersBus) {
    ASSERT_EQ(retimer_mdio_init(27004, 1), 0);
    // Retimer 0 of this board sits on bus 0, port 7. The register number 0x10002 splits into
    // device 1 in the upper half and address 0x0002 in the lower half.
    cmgr_iofpga_test_mdio_set(0, 7, 1, 2, 0x4321);
    uint16_t v = 0;
    EXPECT_EQ(retimer_mdio_read(0, 0x10002, &v), 0);
    EXPECT_EQ(v, 0x4321);
    // A read takes two commands, address and then data. In 0x80E10002 the port 7 is in bits 25-21,
    // the device 1 in bits 20-16 and the address in the low half. The second command adds the read
    // code 11 in bits 27-26.
    EXPECT_EQ(cmgr_iofpga_test_commands(0), (std::vector<uint32_t>{0x80E10002u, 0x8CE10000u}));
    EXPECT_EQ(cmgr_iofpga_test_reads(0), 0u);  // no settling on 27004
    // Retimer 17 of 27004 is bus 0, port 5.
    EXPECT_EQ(retimer_mdio_write(17, 0x1d0a0, 0xbeef), 0);
    EXPECT_EQ(cmgr_iofpga_test_mdio(0, 5, 1, 0xd0a0), 0xbeef);
    // This board has 32 retimers, so 31 is the last valid id and 32 is refused.
    EXPECT_EQ(retimer_mdio_get_bus_id_for_phy(31), 7);
    EXPECT_EQ(retimer_mdio_get_bus_id_for_phy(32), -2);
    // 27037 settles after each command and broadcasts a firmware download.
    ASSERT_EQ(retimer_mdio_init(27037, 1), 0);
    EXPECT_EQ(retimer_mdio_write(3, 0x18000, 0x1111), 0);
    EXPECT_EQ(cmgr_iofpga_test_mdio(1, 12, 1, 0x8000), 0x1111);
    // One write is two commands, so 48 reads make 24 for each.
    EXPECT_EQ(cmgr_iofpga_test_reads(0), 48u);
    // While broadcast is on, the retimer id no longer selects the target: a write to retimer 3
    // also lands on bus 6, port 14. Its two commands are counted under the index after the last
    // bus. Broadcast must be turned off again before retimers can be addressed singly.
    EXPECT_EQ(retimer_mdio_bcast_fw_download(1), 0);
    EXPECT_EQ(retimer_mdio_write(3, 0x18001, 0x2222), 0);
    EXPECT_EQ(cmgr_iofpga_test_command_count(CMGR_IOFPGA_MDIO_BUSES), 2u);
    EXPECT_EQ(cmgr_iofpga_test_mdio(6, 14, 1, 0x8001), 0x2222);
    EXPECT_EQ(retimer_mdio_bcast_fw_download(0), 0);
    // Retimer 18 of 27037 does not exist.
    EXPECT_EQ(retimer_mdio_read(18, 0x10002, &v), -2);
    EXPECT_EQ(retimer_mdio_write(18, 0x10002, 1), -2);
    EXPECT_EQ(retimer_mdio_read(-1, 0x10002, &v), -2);
    EXPECT_EQ(retimer_mdio_get_bus_id_for_phy(18), -2);
    EXPECT_EQ(retimer_reset_one_pqz16(18), -2);
    const auto lines = hal_lines();
    EXPECT_TRUE(has_line(lines, "MDIO READ: Invalid retimer ID : 18, max 18\n\n"));
    EXPECT_TRUE(has_line(lines, "MDIO WRITE: Invalid retimer ID : 18, max 18\n\n"));
    EXPECT_TRUE(has_line(lines, "PHY RESET: Invalid retimer ID : 18, max 18\n\n"));
    EXPECT_TRUE(has_line(lines, "Invalid retimer ID to convert: 18\n\n"));
    EXPECT_EQ(retimer_mdio_init(27042, 0), -2);
    EXPECT_EQ(retimer_mdio_uninit(), 0);
}

TEST_F(Retimer, ABusyEngineTimesOutAndReleasesTheBus) {
    ASSERT_EQ(retimer_mdio_init(27004, 1), 0);
    // With -1 the engine stays busy for good, so the cycle gives up after 2000 polls and answers
    // -3.
    cmgr_iofpga_test_busy_polls(-1);
    uint16_t v = 0;
    EXPECT_EQ(retimer_mdio_read(1, 0x10002, &v), -3);
    EXPECT_EQ(retimer_mdio_write(1, 0x10002, 5), -3);
    EXPECT_TRUE(has_line(hal_lines(), "retimer_mdio_read_u16: START 1 Operation timed out i = 2000, phy 1\n\n"));
    // This line was logged before the lookup above, so hal_lines() has to keep lines that were
    // already read.
    EXPECT_TRUE(has_line(hal_lines(), "retimer_mdio_write_u16: START 1 Operation timed out i = 2000, phy 1\n\n"));
    cmgr_iofpga_test_busy_polls(0);
    EXPECT_EQ(retimer_mdio_read(1, 0x10002, &v), 0);  // the bus was released
    ASSERT_EQ(retimer_mdio_init(27037, 1), 0);
    cmgr_iofpga_test_busy_polls(-1);
    EXPECT_EQ(retimer_mdio_read(2, 0x10002, &v), -3);
    EXPECT_TRUE(
        has_line(hal_lines(), "retimer_mdio_read_pqz16: START 1 Operation timed out i = 2000, phy 2, reg 0x10002\n\n"));
}

TEST_F(Retimer, AFailedMappingLeavesMdioUninitialised) {
    cmgr_iofpga_test_fail_mmap(1);
    EXPECT_EQ(retimer_mdio_init(27037, 0), -4);
    EXPECT_TRUE(has_line(hal_lines(), "Error ipfpga mmap init: iofpga-retimer, rv -1\n\n"));
    uint16_t v = 0;
    // Retimer 0 is a valid id on this board, so -2 comes from the missing mapping. The read must
    // stop before it touches any register.
    EXPECT_EQ(retimer_mdio_read(0, 0x10002, &v), -2);
}

// A reset clears the retimer's bit and sets it again. Retimer 8 is bit 8 + 23 = 31 of register
// 796, and retimer 9 starts register 800 at bit 0.
TEST_F(Retimer, OneRetimerIsResetThroughItsBitOfTheResetRegisters) {
    ASSERT_EQ(retimer_mdio_init(27037, 0), 0);
    const struct {
        int retimer;
        uint32_t reg, bit;
    } cases[] = {{9, 800, 1u << 0}, {8, 796, 1u << 31}, {0, 796, 1u << 23}, {17, 800, 1u << 8}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.retimer);
        const uint32_t before = cmgr_iofpga_test_reg(c.reg);
        EXPECT_EQ(retimer_reset_one_pqz16(c.retimer), 0);
        EXPECT_EQ(cmgr_iofpga_test_reg(c.reg), before);
        // The register ends with its old value, so the traced write is what shows that the bit
        // went low.
        EXPECT_TRUE(has_line(hal_lines(), format("Writing 0x%x to register 0x%x\n\n", before & ~c.bit, c.reg)));
    }
}

TEST_F(Retimer, TheWrappersMapTheLibrarysAnswers) {
    start(27037);
    // Results -5 and -3 have their own answers, 20 and 10. Other errors, such as -2 and -7, all
    // become 16.
    const struct {
        int lib_rc;
        uint32_t answer;
    } cases[] = {{0, 0}, {-5, 20}, {-3, 10}, {-2, 16}, {-7, 16}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.lib_rc);
        for (const char *call : {"check_oper_status", "link_enable", "link_status_check_reset", "reset_recover"}) {
            // Each failure is armed for one call on retimer 4 and used up by the matching wrapper
            // below, which is why the calls after the loop succeed again.
            if (c.lib_rc != 0) retimer_lib_test_fail(call, 4, c.lib_rc, 1);
        }
        uint8_t state = 0;
        EXPECT_EQ(sfe_hal_is_retimer_up(4, &state), c.answer);
        EXPECT_EQ(sfe_hal_retimer_link_enable(4, 2, 1, 503, 3, 1, 1), c.answer);
        EXPECT_EQ(sfe_hal_retimer_link_status_check_reset(4, 2, 1, 2), c.answer);
        EXPECT_EQ(sfe_hal_reset_recover_retimer(4), c.answer);
    }
    uint8_t state = 0;
    EXPECT_EQ(sfe_hal_is_retimer_up(4, &state), 0u);
    EXPECT_EQ(state, 1);
    // The arguments are retimer 4, port 2, side 1. Links are tracked per side, so the check on
    // side 0 that follows still finds nothing enabled.
    EXPECT_EQ(retimer_lib_test_link_enabled(4, 2, 1), 1);
    EXPECT_EQ(sfe_hal_retimer_link_status_check_reset(4, 2, 0, 1), 10u);  // line side never enabled
    EXPECT_EQ(sfe_hal_is_retimer_up(18, &state), 16u);
    const auto lines = hal_lines();
    EXPECT_TRUE(has_line(lines, "Oper status of 4, 1 - rv 0\n\n"));
    EXPECT_TRUE(has_line(lines, "Reset recover returned -3, for rt 4\n\n"));
    EXPECT_TRUE(has_line(lines, "Retimer Link status check ... rt 4, port 2, side 1 OP 2 \n\n"));
}

TEST_F(Retimer, StateChangesReachTheDriversCallbackWithTheLowByte) {
    start(27004);
    EXPECT_EQ(retimer_lib_test_remove(5), 0);
    EXPECT_EQ(retimer_lib_test_insert(5), 0);
    // The exact comparison works because start() already dropped the reports made while the
    // library came up.
    EXPECT_EQ(calls().take(), (std::vector<std::string>{"retimer_oper_state_set 5 0", "retimer_oper_state_set 5 1"}));
    // Only the low byte is the state: 0x101 & 0xFF = 1. Passing the whole value on would report
    // 257.
    EXPECT_EQ(sfe_hal_retimer_state_cb(7, 0x101), 0);
    EXPECT_EQ(calls().take(), std::vector<std::string>{"retimer_oper_state_set 7 1"});
    // With no driver callback set, the change is dropped and the answer is still 0.
    sfe_pd_ctx_p->retimer_oper_state_set = nullptr;
    EXPECT_EQ(sfe_hal_retimer_state_cb(7, 0), 0);
}

TEST_F(Retimer, DebugCommandsCheckTheirArgumentsAndRetimer) {
    start(27037);
    char out[RETIMER_LIB_TEXT_MAX] = "";
    const int32_t args[4] = {0x10002, 1, 2, 3};
    // Answer 11 covers bad arguments and bad retimers, 22 an unknown command. Commands 8, 9 and 10
    // need 1, 4 and 2 arguments. Id 255 names no single retimer: commands 0 and 11 accept it,
    // command 4 does not.
    const struct {
        uint32_t rt, nargs, cmd, answer;
    } cases[] = {
        {0, 1, 8, 0},  {0, 0, 8, 11},  {0, 0, 12, 22},  {0, 3, 9, 11},  {0, 1, 10, 11}, {0, 4, 9, 0},
        {0, 2, 10, 0}, {18, 1, 4, 11}, {255, 1, 4, 11}, {255, 0, 0, 0}, {3, 3, 2, 0},   {17, 0, 11, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(format("rt %u cmd %u args %u", c.rt, c.cmd, c.nargs));
        EXPECT_EQ(sfe_hal_retimer_debug(c.rt, args, c.nargs, c.cmd, out), c.answer);
    }
    // A count of 1 shows that rows refused for their argument count did not reach the library.
    EXPECT_EQ(retimer_lib_test_count("loopback_set"), 1u);
    EXPECT_EQ(retimer_lib_test_count("prbs_test"), 1u);
    // A register read through MDIO, and the library's timeout and refusal.
    cmgr_iofpga_test_mdio_set(0, 15, 1, 2, 0x77);
    EXPECT_EQ(sfe_hal_retimer_debug(0, args, 1, 4, out), 0u);
    EXPECT_STREQ(out, "reg 0x10002 = 0x0077");
    retimer_lib_test_fail("phy_dump", 1, -3, 1);
    // Debug commands use the same mapping as the wrappers: -3 gives 10 and -5 gives 20.
    EXPECT_EQ(sfe_hal_retimer_debug(1, args, 1, 6, out), 10u);
    retimer_lib_test_fail("phy_diag", 1, -5, 1);
    EXPECT_EQ(sfe_hal_retimer_debug(1, args, 1, 7, out), 20u);
    // A null argument pointer is fine here because the count is 0 and command 11 takes none.
    EXPECT_EQ(sfe_hal_retimer_debug(255, nullptr, 0, 11, out), 0u);
    EXPECT_EQ(std::string(out).rfind("board 27037:", 0), 0u);
}

}  // namespace
