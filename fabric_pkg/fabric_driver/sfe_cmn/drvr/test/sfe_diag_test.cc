// The SDK diagnostic shell entry: command lines on a unit through the
// simulated SDK and back through the output hook, and the interactive shell.
#include <unistd.h>

#include <cstdint>
#include <thread>

#include "sdk_diag.h"
#include "sdk_sal.h"
#include "sdk_soc.h"
#include "sfe_bsl.h"
#include "sfe_diag.h"
#include "sfe_test_fixture.h"

namespace {

using sfe_test::DriverTest;

constexpr uint64_t kReg = SOC_REG_ADDR(0x56, 0x404);

class DiagTest : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        sdk_test_chip_clear();
        ASSERT_EQ(sdk_test_reg_define("DCH_MASK", 18162, kReg, 32, 0, 0), 0);
        ASSERT_EQ(soc_cm_device_create_id(0x8792, 1, nullptr, 0), 0);
        capture_ = tmpfile();
        sfe_bcm_diag_log = capture_;
        tsapi_p->unit[0].state = SFE_ASIC_STATE_NORMAL;
    }
    void TearDown() override {
        sfe_bcm_diag_log = nullptr;
        fclose(capture_);
        sdk_test_chip_clear();
        DriverTest::TearDown();
    }
    std::string output() { return sfe_test::read_all(capture_); }
    // The shell clears the flag as the last thing it does.
    static void wait_shell_ended() {
        while (__atomic_load_n(&bcm_diag_started, __ATOMIC_ACQUIRE) != 0) {
            std::this_thread::yield();
        }
    }
    FILE *capture_ = nullptr;
};

TEST_F(DiagTest, CommandRunsThroughTheSimulationAndComesBackThroughTheHook) {
    sal_assert_set([](const char *, const char *, int) {});
    EXPECT_EQ(bcm_diag_shell_cmd_exec(0, "setreg DCH_MASK 0x3; getreg #18162"), 0);
    EXPECT_EQ(sdk_test_reg_get(0, kReg), 3u);
    EXPECT_EQ(output(), "#18162 = 0x3\n");
    EXPECT_EQ(sdk_test_assert_handler(), &_default_assert);
    EXPECT_TRUE(
        sfe_test::buffer_has("fabric-diagshell-info", "BCM Diag Shell cmd:setreg DCH_MASK 0x3; getreg #18162\n"));
    // The shell's own failure is its business; the entry answers 0.
    EXPECT_EQ(bcm_diag_shell_cmd_exec(0, "nosuchcommand"), 0);
    EXPECT_NE(output().find("Unknown command: nosuchcommand\n"), std::string::npos);
    // The management entry forwards type 2.
    EXPECT_EQ(sfe_diag_shell_cmd_execute(SFE_DIAG_TYPE_CMD, 0, "echo via mgmt"), 0);
    EXPECT_NE(output().find("via mgmt\n"), std::string::npos);
}

TEST_F(DiagTest, LineLengthLimit) {
    std::string line = "echo " + std::string(SFE_DIAG_CMD_MAX - 5, 'a');
    ASSERT_EQ(line.size(), 1024u);
    EXPECT_EQ(bcm_diag_shell_cmd_exec(0, line.c_str()), 0);
    EXPECT_EQ(sdk_test_shell_lines(0), std::vector<std::string>{line});
    EXPECT_EQ(bcm_diag_shell_cmd_exec(0, (line + "a").c_str()), 11);
    EXPECT_EQ(sdk_test_shell_count(0), 1u);
    EXPECT_TRUE(sfe_test::buffer_has("fabric-diagshell-error",
                                     "bcm_diag_shell_cmd_exec: Diag Shell - Command is too long..\n"));
}

TEST_F(DiagTest, UnitsTheSdkCannotRun) {
    struct Case {
        int unit;
        const char *trace;
    } cases[] = {
        {14, "unit(14) is NOT valid, cmd:echo x not executed\n"},  // the driver has 36 units, the SDK 14
        {3, "unit(3) is NOT valid, cmd:echo x not executed\n"},    // no SDK device attached
        {-1, "unit(-1) is NOT valid, cmd:echo x not executed\n"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(bcm_diag_shell_cmd_exec(c.unit, "echo x"), 0);
        EXPECT_TRUE(sfe_test::buffer_has("fabric-diagshell-error", c.trace)) << c.unit;
    }
    EXPECT_EQ(output(), "");

    // The management entry refuses units outside 0..35, a negative one included, whatever the type.
    for (int type : {SFE_DIAG_TYPE_CMD, SFE_DIAG_TYPE_LAUNCH}) {
        for (int unit : {36, -1, INT32_MIN}) {
            sfe_test::clear_buffers();
            EXPECT_EQ(sfe_diag_shell_cmd_execute(type, unit, "echo x"), 11) << type << " " << unit;
            EXPECT_TRUE(sfe_test::buffer_has(
                "fabric-diagshell-error",
                "sfe_diag_shell_cmd_execute: Diag Shell - Not a valid unit# (Valid unit is 0-35)\n"))
                << type << " " << unit;
            EXPECT_EQ(bcm_diag_started, 0);
        }
    }
    EXPECT_EQ(sfe_diag_shell_cmd_execute(1, 0, "echo x"), 0);
    EXPECT_TRUE(
        sfe_test::buffer_has("fabric-diagshell-error", "sfe_diag_shell_cmd_execute: Diag Shell type not known,\n"));
    EXPECT_EQ(output(), "");
}

TEST_F(DiagTest, ThreadCheckGuardsTheCommand) {
    // From the main thread, a unit that is neither HARD_RESET nor NORMAL is off limits.
    tsapi_p->unit[0].state = SFE_ASIC_STATE_BCM_INIT;
    EXPECT_EQ(bcm_diag_shell_cmd_exec(0, "setreg DCH_MASK 0x1"), 0);
    EXPECT_EQ(sdk_test_shell_count(0), 0u);
    EXPECT_EQ(sdk_test_reg_get(0, kReg), 0u);
    EXPECT_EQ(tsapi_p->main_ctx.ctxrc, 13u);

    // Its owning reset-recovery thread may use it in any state.
    std::thread owner([] {
        tsapi_p->owner[0].thread = pthread_self();
        EXPECT_EQ(bcm_diag_shell_cmd_exec(0, "setreg DCH_MASK 0x1"), 0);
        EXPECT_EQ(tsapi_p->unit[0].sdk_ctx.ctxrc, 0u);
    });
    owner.join();
    EXPECT_EQ(sdk_test_reg_get(0, kReg), 1u);
}

TEST_F(DiagTest, InteractiveShellThread) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    FILE *in = fdopen(fds[0], "r");
    sdk_test_shell_input(in);
    sdk_test_reg_set(0, kReg, 0x9);

    EXPECT_EQ(sfe_diag_shell_cmd_execute(SFE_DIAG_TYPE_LAUNCH, 0, nullptr), 0);
    EXPECT_EQ(bcm_diag_started, 1);
    // Nobody joins the shell thread: it is detached, so its end frees it.
    pthread_attr_t attr;
    ASSERT_EQ(pthread_getattr_np(kolvane_info_p->bcm_diag_thread_id, &attr), 0);
    int detach = -1;
    EXPECT_EQ(pthread_attr_getdetachstate(&attr, &detach), 0);
    EXPECT_EQ(detach, PTHREAD_CREATE_DETACHED);
    pthread_attr_destroy(&attr);
    EXPECT_EQ(bcm_diag_launch(), 35);  // the shell is blocked on its input
    EXPECT_TRUE(sfe_test::buffer_has("fabric-diagshell-info", "BCM Diag Shell already started!\n"));

    const char script[] = "getreg DCH_MASK\nexit\n";
    ASSERT_EQ(write(fds[1], script, sizeof script - 1), static_cast<ssize_t>(sizeof script - 1));
    close(fds[1]);
    wait_shell_ended();
    EXPECT_TRUE(pthread_equal(sal_thread_main_get(), kolvane_info_p->bcm_diag_thread_id));
    EXPECT_EQ(output(), "BCM.0> DCH_MASK = 0x9\nBCM.0> ");

    // A new launch is allowed once the user left; it ends at once on an empty input.
    FILE *empty = tmpfile();
    sdk_test_shell_input(empty);
    EXPECT_EQ(bcm_diag_launch(), 0);
    wait_shell_ended();
    sdk_test_shell_input(nullptr);
    fclose(empty);
    fclose(in);
}

// The other way into the shell: its own thread, which nobody joins, traces its end.
TEST_F(DiagTest, TheShellThreadOfTheMainEntryTracesItsEnd) {
    FILE *in = tmpfile();
    ASSERT_NE(in, nullptr);
    fputs("exit\n", in);
    rewind(in);
    sdk_test_shell_input(in);
    sfe_diag_shell_start_wait_ms = 0;
    ASSERT_EQ(diag_shell_main(), 0);
    while (!sfe_test::buffer_has("fabric-diagshell-info", "\nDIAG-SHELL EXITING...\n")) std::this_thread::yield();
    sfe_diag_shell_start_wait_ms = 1000;
    sdk_test_shell_input(nullptr);
    fclose(in);
}

}  // namespace
