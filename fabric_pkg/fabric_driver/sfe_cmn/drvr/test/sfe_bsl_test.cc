// SDK log hooks: thresholds, routing of SDK messages by layer, source and
// severity, and the diagnostic shell's output.
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "sdk_diag.h"
#include "sdk_soc.h"
#include "sfe_bsl.h"
#include "sfe_test_fixture.h"

namespace {

using sfe_test::DriverTest;

using sfe_test::read_all;

// Checks how SDK log messages are filtered by layer, source and severity, and where those that
// pass end up. The fixture installs the driver's log hooks on top of the common driver fixture;
// the tests then call the hooks directly or go through bsl_log() and the diagnostic shell, and
// read the outcome back from the trace buffers, the log file, captured stdout or a temporary file.
// The SDK hook and sfe_bcm_diag_log are process-wide, so TearDown clears both before the base
// fixture is taken down.
class BslTest : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        sfe_bsl_mgmt_init();
    }
    void TearDown() override {
        bsl_init(nullptr);
        sfe_bcm_diag_log = nullptr;
        DriverTest::TearDown();
    }
};

TEST_F(BslTest, DefaultThresholds) {
    // Levels are held per layer and source: 9/227 lets verbose through while its neighbour 9/226
    // does not. Layer 13 with source 436 still has a level; layers 14 and 200 have none, so even a
    // fatal message is refused there.
    struct Case {
        int layer, source, severity, passes;
    } cases[] = {
        {1, 0, BSL_SEV_WARN, 1},     {1, 0, BSL_SEV_INFO, 0},      {0, 12, BSL_SEV_INFO, 1},
        {0, 12, BSL_SEV_VERBOSE, 0}, {9, 227, BSL_SEV_VERBOSE, 1}, {9, 226, BSL_SEV_VERBOSE, 0},
        {13, 436, BSL_SEV_WARN, 1},  {14, 0, BSL_SEV_FATAL, 0},    {200, 9, BSL_SEV_FATAL, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(sfe_bsl_mgmt_check_hook(BSL_PACK(c.layer, c.source, c.severity)), c.passes)
            << c.layer << "/" << c.source << "/" << c.severity;
    }
    // Reading outside the table, a negative layer included, yields 0 instead of an error.
    EXPECT_EQ(sfe_bsl_enable_get(14, 0), 0);
    EXPECT_EQ(sfe_bsl_enable_get(0, 437), 0);
    EXPECT_EQ(sfe_bsl_enable_get(-1, 0), 0);
    // The defaults were handed to the SDK's own table as well.
    EXPECT_EQ(bslenable_get(0, 5), BSL_SEV_INFO);
    EXPECT_EQ(bslenable_get(9, 227), BSL_SEV_VERBOSE);

    sfe_bsl_enable_set(0, 297, BSL_SEV_VERBOSE);
    EXPECT_EQ(sfe_bsl_mgmt_check_hook(BSL_PACK(0, 297, BSL_SEV_VERBOSE)), 1);
    sfe_bsl_enable_set(0, 437, BSL_SEV_DEBUG);  // outside: ignored
    EXPECT_EQ(sfe_bsl_enable_get(0, 437), 0);
    sfe_bsl_enable_reset(0, 297);
    EXPECT_EQ(sfe_bsl_enable_get(0, 297), BSL_SEV_INFO);

    // Without SDK-held levels the SDK's table is left alone.
    bslenable_set(2, 2, BSL_SEV_DEBUG);
    // With this hook returning 0 a reset touches only the driver's table: 2/2 drops to WARN there
    // and stays at DEBUG in the SDK's.
    sfe_core_hooks.hal_is_sdk_loglevels_stored_in_sdk = [] { return 0; };
    sfe_bsl_enable_reset(2, 2);
    EXPECT_EQ(bslenable_get(2, 2), BSL_SEV_DEBUG);
    EXPECT_EQ(sfe_bsl_enable_get(2, 2), BSL_SEV_WARN);
}

TEST_F(BslTest, SdkMessagesLandInTheBcmsdkBuffersAndTheLog) {
    ASSERT_EQ(sfe_debug_init(), 0);
    EXPECT_EQ(bsl_log(1, 40, BSL_SEV_ERROR, 2, "f", "port.c", 81, "link %d down", 7), 0);
    bsl_log(5, 3, BSL_SEV_FATAL, 0, "f", "init.c", 9, "dead");
    bsl_log(1, 40, BSL_SEV_WARN, 3, "f", "port.c", 82, "slow %s", "fifo");
    bsl_log(1, 40, BSL_SEV_INFO, 3, "f", "port.c", 83, "filtered");
    bsl_log(0, 40, BSL_SEV_INFO, 1, "f", "appl.c", 4, "appl info");
    bsl_log(0, 40, BSL_SEV_VERBOSE, 1, "f", "appl.c", 5, "filtered");
    // Error and fatal share one buffer, warning and info the other. An info message from layer 1
    // is dropped while one from layer 0 passes, because the two layers have different default
    // levels.
    EXPECT_EQ(ktrail_test_lines("bcmsdk-error"),
              (std::vector<std::string>{"port.c:81 unit = 2 link 7 down\n", "init.c:9 unit = 0 dead\n"}));
    EXPECT_EQ(ktrail_test_lines("bcmsdk-info"),
              (std::vector<std::string>{"port.c:82 unit = 3 slow fifo\n", "appl.c:4 unit = 1 appl info\n"}));
    sfe_debug_deinit();
    std::string log = root_->read("/misc/scratch/sfe/sfe_log__1");
    EXPECT_NE(log.find(" port.c:81 unit = 2 link 7 down\n"), std::string::npos);
    EXPECT_NE(log.find(" appl.c:4 unit = 1 appl info\n"), std::string::npos);
    EXPECT_EQ(log.find("filtered"), std::string::npos);
}

TEST_F(BslTest, ShellOutputGoesToTheConsoleOrTheCaptureFile) {
    ASSERT_EQ(soc_cm_device_create_id(0x8792, 1, nullptr, 0), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(sh_process_command(0, "echo to the console"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "to the console\n");

    FILE *capture = tmpfile();
    sfe_bcm_diag_log = capture;
    testing::internal::CaptureStdout();
    sh_process_command(0, "echo captured");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(read_all(capture), "captured\n");
    // Shell output never goes to the trace buffers.
    EXPECT_TRUE(ktrail_test_lines("bcmsdk-info").empty());
    fclose(capture);
}

// The out hook takes a va_list, so this variadic wrapper builds one and marks the message as
// application-layer shell output.
int shell_out(const char *fmt, ...) {
    bsl_meta_t meta = {"f", "shell.c", 1, BSL_LAYER_APPL, BSL_SOURCE_SHELL, BSL_SEV_INFO, 0};
    va_list ap;
    va_start(ap, fmt);
    int rc = sfe_bsl_mgmt_out_hook(&meta, fmt, ap);
    va_end(ap);
    return rc;
}

TEST_F(BslTest, ShellOutputAlsoReachesTheSdkLogFile) {
    FILE *capture = tmpfile();
    sfe_bcm_diag_log = capture;
    std::string logfile = root_->path("/sdk.log");
    ASSERT_EQ(sdk_test_logfile(logfile.c_str()), 0);
    // "value=42" plus the newline is 9 characters. Once the log file is closed the same path
    // returns 0, although the capture file is still set.
    EXPECT_EQ(shell_out("%s=%d\n", "value", 42), 9);  // the log-file sink's count
    sdk_test_logfile(nullptr);
    EXPECT_EQ(root_->read("/sdk.log"), "value=42\n");
    EXPECT_EQ(read_all(capture), "value=42\n");
    EXPECT_EQ(shell_out("no sink file\n"), 0);
    fclose(capture);
}

TEST_F(BslTest, ShellOutputLockFailures) {
    FILE *capture = tmpfile();
    sfe_bcm_diag_log = capture;
    // The test's own thread takes the lock, so the hook's attempt fails at once, where a plain
    // mutex would hang. The text is then dropped and 1 is returned.
    ASSERT_EQ(sfe_mutex_lock(&sfe_diag_file_lock), 0);
    EXPECT_EQ(shell_out("blocked\n"), 1);  // the error-checking lock refuses its owner
    ASSERT_EQ(sfe_mutex_unlock(&sfe_diag_file_lock), 0);
    EXPECT_TRUE(sfe_test::buffer_has("main-error", " failed to acquire the lock [1].\n"));
    EXPECT_EQ(read_all(capture), "");
    fclose(capture);
}

}  // namespace
