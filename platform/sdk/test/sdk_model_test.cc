// The simulated SDK: device table, register and memory model, mutexes,
// logging layer and shell.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "sdk_bsl.h"
#include "sdk_diag.h"
#include "sdk_sal.h"
#include "sdk_shr.h"
#include "sdk_soc.h"
#include "sdk_test.h"

namespace {

// Tests the simulated SDK through its device table, register and memory model, shell, mutexes,
// threads and log sinks. The fixture describes three registers and one memory before any device
// exists; each test then creates the units it needs. Shell and log output reaches the tests
// through an output hook that stores the text and its metadata in the fixture. Many checks
// therefore run a command line and compare the captured text, while the sdk_test calls look at the
// model's state directly.
constexpr uint64_t kStatus = SOC_REG_ADDR(0x56, 0x400);  // write-one-to-clear
constexpr uint64_t kIdent = SOC_REG_ADDR(0x10, 0x4);     // read-only identity
constexpr uint64_t kMask = SOC_REG_ADDR(0x56, 0x404);    // 32-bit plain
constexpr uint32_t kMcastMem = 15643;

// Captures what the SDK hands the host's output hook.
struct Captured {
    // One hook call adds one element to each vector, so equal positions belong together until
    // shell() clears the texts alone.
    std::vector<bsl_meta_t> metas;
    std::vector<std::string> texts;
};
// The hook has no user argument, so it finds the running fixture's buffer through this pointer. It
// is valid only while that fixture lives.
Captured *captured;

// Text beyond 1023 characters is cut, and the returned length is that of the stored text.
int capture_out(bsl_meta_t *meta, const char *format, va_list args) {
    char buf[1024];
    vsnprintf(buf, sizeof buf, format, args);
    captured->metas.push_back(*meta);
    captured->texts.push_back(buf);
    return static_cast<int>(strlen(buf));
}

// Lets messages of every severity through, so the SDK's own thresholds play no part while the
// hooks are installed.
int pass_all(bsl_packed_meta_t) { return 1; }

class SdkTest : public ::testing::Test {
protected:
    void SetUp() override {
        sdk_test_reset();
        sdk_test_chip_clear();
        ASSERT_EQ(sdk_test_reg_define("ECI_STATUS", 9359, kStatus, 32, SDK_REG_W1C, 0), 0);
        // The last argument is the reset value, which a read-only register keeps whatever is
        // written to it.
        ASSERT_EQ(sdk_test_reg_define("ECI_IDENT", 9386, kIdent, 32, SDK_REG_RO, 0x8792), 0);
        ASSERT_EQ(sdk_test_reg_define("ECI_MASK", 9395, kMask, 32, 0, 0), 0);
        // Eight entries of three words: valid indexes are 0 to 7 and valid words 0 to 2.
        ASSERT_EQ(sdk_test_mem_define("MCT", kMcastMem, 8, 3), 0);
        // Must be set before bsl_init installs the hook, since capture_out uses the pointer
        // without checking it.
        captured = &out_;
        bsl_config_t config = {capture_out, pass_all};
        bsl_init(&config);
    }
    void TearDown() override {
        // The hooks are removed while out_ still exists, so that later output cannot reach a
        // destroyed fixture.
        bsl_init(nullptr);
        sdk_test_reset();
    }
    // Returns only this command's output, as the texts are cleared first. The metas are not
    // cleared and keep growing over a test, so look at the last one, not at a matching index.
    std::string shell(int unit, const char *line, int *rc = nullptr) {
        out_.texts.clear();
        int r = sh_process_command(unit, line);
        if (rc != nullptr) {
            *rc = r;
        }
        std::string all;
        for (const std::string &t : out_.texts) {
            all += t;
        }
        return all;
    }
    Captured out_;
};

TEST_F(SdkTest, ErrorTextsByCode) {
    EXPECT_STREQ(sdk_errmsg(0), "Ok");
    EXPECT_STREQ(sdk_errmsg(SDK_E_TIMEOUT), "Operation timed out");
    // Codes are negated to index the message table. -22 still finds an entry, while -23 and
    // positive values fall back to the unknown text.
    EXPECT_STREQ(sdk_errmsg(-22), _shr_errmsg[22]);
    EXPECT_STREQ(sdk_errmsg(-23), "Unknown error");
    EXPECT_STREQ(sdk_errmsg(1), "Unknown error");
}

// Creation returns the unit number, so 13 is a success for unit 13. Valid units are 0 to 13; -1 is
// refused and does not mean "pick one".
TEST_F(SdkTest, DeviceTableLifeCycle) {
    int cookie = 0;
    EXPECT_FALSE(soc_unit_valid(0));
    EXPECT_EQ(soc_cm_device_create_id(0x8792, 1, &cookie, 0), 0);
    EXPECT_EQ(soc_cm_device_create_id(0x8792, 1, &cookie, 13), 13);
    EXPECT_EQ(soc_cm_device_create_id(0x8792, 1, &cookie, 14), SDK_E_UNIT);
    EXPECT_EQ(soc_cm_device_create_id(0x8792, 1, &cookie, -1), SDK_E_UNIT);
    EXPECT_EQ(soc_cm_device_create_id(0x8792, 1, &cookie, 0), SDK_E_EXISTS);
    EXPECT_EQ(soc_cm_device_create_id(0, 1, &cookie, 1), SDK_E_UNAVAIL);
    ASSERT_TRUE(soc_unit_valid(0));
    EXPECT_EQ(soc_control[0]->dev_id, 0x8792);
    EXPECT_EQ(soc_control[0]->dev.cookie, &cookie);

    // A unit exists without vectors between create and init. The dev_type of 7 is only a marker to
    // recognise the stored vectors by.
    EXPECT_EQ(sdk_test_unit_vectors(0), nullptr);
    soc_cm_device_vectors_t vectors{};
    vectors.dev_type = 7;
    EXPECT_EQ(soc_cm_device_init(0, &vectors), 0);
    ASSERT_NE(sdk_test_unit_vectors(0), nullptr);
    EXPECT_EQ(sdk_test_unit_vectors(0)->dev_type, 7u);
    EXPECT_EQ(soc_cm_device_init(5, &vectors), SDK_E_UNIT);
    EXPECT_EQ(soc_cm_device_init(0, nullptr), SDK_E_PARAM);

    EXPECT_EQ(soc_cm_device_destroy(0), 0);
    EXPECT_FALSE(soc_unit_valid(0));
    EXPECT_EQ(soc_cm_device_destroy(0), SDK_E_UNIT);
    // 8-byte entries on the 64-bit controllers.
    static_assert(sizeof(void *) != 8 || sizeof(soc_cm_device_vectors_t) == 224);
}

TEST_F(SdkTest, InjectedFailuresCountDown) {
    // The last argument counts the failures: 1 fails a single call and the next one works. The
    // failed create must leave no unit behind.
    sdk_test_fail("soc_cm_device_create_id", 2, SDK_E_MEMORY, 1);
    EXPECT_EQ(soc_cm_device_create_id(0x8792, 1, nullptr, 2), SDK_E_MEMORY);
    EXPECT_FALSE(soc_unit_valid(2));
    EXPECT_EQ(soc_cm_device_create_id(0x8792, 1, nullptr, 2), 2);

    // A count of -1 keeps failing until the injection is replaced; the later call with 0 and 0
    // switches it off. The unit is -1 here because sal_core_init takes none.
    sdk_test_fail("sal_core_init", -1, SDK_E_INIT, -1);
    EXPECT_EQ(sal_core_init(), SDK_E_INIT);
    EXPECT_EQ(sal_core_init(), SDK_E_INIT);
    sdk_test_fail("sal_core_init", -1, 0, 0);
    EXPECT_EQ(sal_core_init(), 0);
}

TEST_F(SdkTest, RegistersFollowTheirBehaviour) {
    ASSERT_EQ(soc_cm_device_create_id(0x8792, 1, nullptr, 1), 1);
    // Identity starts at its reset value and ignores writes.
    EXPECT_EQ(shell(1, "getreg ECI_IDENT"), "ECI_IDENT = 0x8792\n");
    // The shell accepts a register by name, by # and its number, or by plain address; this test
    // uses all three forms.
    EXPECT_EQ(shell(1, "setreg #9386 0x1234"), "");
    EXPECT_EQ(sdk_test_reg_get(1, kIdent), 0x8792u);
    // A write-one-to-clear status keeps the bits not written.
    sdk_test_reg_set(1, kStatus, 0x7);
    shell(1, "setreg ECI_STATUS 0x5");
    EXPECT_EQ(sdk_test_reg_get(1, kStatus), 0x2u);
    // A 32-bit register keeps 32 bits; addresses outside the description are plain words.
    shell(1, "setreg #9395 0x1ffffffff");
    // The top bit of the 33-bit value written is dropped.
    EXPECT_EQ(sdk_test_reg_get(1, kMask), 0xffffffffu);
    std::string addr = std::to_string(SOC_REG_ADDR(0x20, 0x10));
    shell(1, ("setreg " + addr + " 0x123456789").c_str());
    EXPECT_EQ(shell(1, ("getreg " + addr).c_str()), addr + " = 0x123456789\n");
    // Units do not share state.
    ASSERT_EQ(soc_cm_device_create_id(0x8792, 1, nullptr, 2), 2);
    // Unit 1 still holds 0x2 in this register, so a 0 here shows that unit 2 has its own copy.
    EXPECT_EQ(sdk_test_reg_get(2, kStatus), 0u);
}

TEST_F(SdkTest, MemoriesAreArraysOfEntries) {
    ASSERT_EQ(soc_cm_device_create_id(0x8792, 1, nullptr, 0), 0);
    int rc = 0;
    EXPECT_EQ(shell(0, "setmem MCT 7 0x1 0x2 0x3", &rc), "");
    EXPECT_EQ(rc, SDK_CMD_OK);
    EXPECT_EQ(sdk_test_mem_get(0, kMcastMem, 7, 2), 3u);
    // Reads two entries from index 6 on. Entry 6 was never written and shows zeros, and the label
    // repeats the memory as the command named it.
    EXPECT_EQ(shell(0, "getmem #15643 6 2"),
              "#15643[6]: 0x00000000 0x00000000 0x00000000\n"
              "#15643[7]: 0x00000001 0x00000002 0x00000003\n");
    // Out of range: index, count and width.
    shell(0, "setmem MCT 8 0x1", &rc);
    EXPECT_EQ(rc, SDK_CMD_FAIL);
    // Index 7 is valid by itself, but two entries from there would need index 8. The next command
    // gives four words to a three-word entry.
    shell(0, "getmem MCT 7 2", &rc);
    EXPECT_EQ(rc, SDK_CMD_FAIL);
    shell(0, "setmem MCT 0 1 2 3 4", &rc);
    EXPECT_EQ(rc, SDK_CMD_FAIL);
    // The first call fails on word 3, the second on a memory number that was never defined.
    EXPECT_EQ(sdk_test_mem_set(0, kMcastMem, 0, 3, 1), -1);
    EXPECT_EQ(sdk_test_mem_set(0, 1, 0, 0, 1), -1);
}

TEST_F(SdkTest, ShellParsesAndRecordsCommandLines) {
    ASSERT_EQ(soc_cm_device_create_id(0x8792, 1, nullptr, 0), 0);
    int rc = 0;
    EXPECT_EQ(shell(0, "frobnicate 1", &rc), "Unknown command: frobnicate\n");
    EXPECT_EQ(rc, SDK_CMD_NFND);
    EXPECT_EQ(shell(0, "getreg", &rc), "Usage: getreg <reg>\n");
    EXPECT_EQ(rc, SDK_CMD_USAGE);
    // A sequence stops at the first failing command.
    EXPECT_EQ(shell(0, "echo a b; getreg NOPE; echo c", &rc), "a b\ngetreg: unknown register NOPE\n");
    EXPECT_EQ(rc, SDK_CMD_FAIL);
    EXPECT_EQ(shell(0, "# a comment", &rc), "");
    EXPECT_EQ(rc, SDK_CMD_OK);
    // Commands on a unit without a device fail cleanly.
    EXPECT_EQ(shell(5, "getreg ECI_MASK", &rc), "getreg: unit 5 is not attached\n");
    EXPECT_EQ(std::string(SDK_CMD_MAX_LINE + 1, 'x').size(), 1025u);
    // A line of 1025 characters is one over the limit and is refused as a whole.
    EXPECT_EQ(sh_process_command(0, std::string(SDK_CMD_MAX_LINE + 1, 'x').c_str()), SDK_CMD_FAIL);

    std::vector<std::string> history = sdk_test_shell_lines(0);
    // The four are the unknown command, the bare getreg, the sequence as a single line, and the
    // comment. Failed lines are recorded too, but the line for unit 5 and the overlong one are not
    // in unit 0's list.
    ASSERT_EQ(history.size(), 4u);
    EXPECT_EQ(history[2], "echo a b; getreg NOPE; echo c");
    // Shell output is layer 0, source 357, on the command's unit.
    shell(0, "echo x");
    ASSERT_FALSE(out_.metas.empty());
    EXPECT_EQ(out_.metas.back().layer, BSL_LAYER_APPL);
    EXPECT_EQ(out_.metas.back().source, BSL_SOURCE_SHELL);
    EXPECT_EQ(out_.metas.back().unit, 0);
}

TEST_F(SdkTest, InteractiveShellReadsItsInput) {
    ASSERT_EQ(soc_cm_device_create_id(0x8792, 1, nullptr, 0), 0);
    ASSERT_EQ(soc_cm_device_create_id(0x8792, 1, nullptr, 3), 3);
    sdk_test_reg_set(3, kMask, 0x42);
    FILE *in = tmpfile();
    // The last line comes after exit and must never be run.
    fputs("unit 3\ngetreg ECI_MASK\nexit\necho never\n", in);
    rewind(in);
    sdk_test_shell_input(in);
    EXPECT_EQ(sh_process(-1, "BCM", 1), 0);
    std::string all;
    for (const std::string &t : out_.texts) {
        all += t;
    }
    // Typed lines are not echoed: "unit 3" is the command's own output, and the prompt follows the
    // switch from unit 0 to unit 3.
    EXPECT_EQ(all, "BCM.0> unit 3\nBCM.3> ECI_MASK = 0x42\nBCM.3> ");
    // The shell lets go of the stream before it is closed, so that it is not left holding a closed
    // FILE.
    sdk_test_shell_input(nullptr);
    fclose(in);
}

TEST_F(SdkTest, MutexesKnowTheirOwner) {
    sal_mutex_t m = sal_mutex_create("test");
    size_t misuse = sdk_test_mutex_misuse_count();
    EXPECT_EQ(sal_mutex_take(m, sal_mutex_FOREVER), 0);
    EXPECT_EQ(sal_mutex_take(m, sal_mutex_NOWAIT), 0);  // recursive for its owner
    // Both results start with values that the checks below would reject, so a call that never ran
    // cannot pass.
    int other_take = 1;
    int other_give = 0;
    std::thread t([&] {
        other_give = sal_mutex_give(m);
        other_take = sal_mutex_take(m, 1000);
    });
    t.join();
    EXPECT_EQ(other_give, SDK_E_ACCESS);
    EXPECT_EQ(other_take, SDK_E_TIMEOUT);
    // The owner took the mutex twice and must give it back twice; the third give has nothing left
    // to release.
    EXPECT_EQ(sal_mutex_give(m), 0);
    EXPECT_EQ(sal_mutex_give(m), 0);
    EXPECT_EQ(sal_mutex_give(m), SDK_E_ACCESS);  // double release
    // The two misuses are the other thread's give and the owner's third one. The take that timed
    // out is not counted.
    EXPECT_EQ(sdk_test_mutex_misuse_count(), misuse + 2);
    EXPECT_EQ(sal_mutex_give(nullptr), SDK_E_PARAM);
    sal_mutex_destroy(m);
}

TEST_F(SdkTest, ThreadsAndAssertHandler) {
    std::atomic<sal_thread_t> seen{0};
    std::atomic<bool> done{false};
    struct Arg {
        std::atomic<sal_thread_t> *seen;
        std::atomic<bool> *done;
    } arg{&seen, &done};
    sal_thread_t t = sal_thread_create(
        "sdk-test", 0, 0,
        [](void *p) {
            auto *a = static_cast<Arg *>(p);
            a->seen->store(sal_thread_self());
            a->done->store(true);
        },
        &arg);
    ASSERT_NE(t, SAL_THREAD_ERROR);
    // The thread stores its id before it sets done, so seen is valid once this loop ends. The wait
    // also keeps arg, which lives on this stack, alive while the thread uses it.
    while (!done.load()) {
        std::this_thread::yield();
    }
    EXPECT_TRUE(pthread_equal(seen.load(), t));
    sal_thread_main_set(sal_thread_self());
    EXPECT_TRUE(pthread_equal(sal_thread_main_get(), pthread_self()));

    sal_assert_set([](const char *, const char *, int) {});
    EXPECT_NE(sdk_test_assert_handler(), &_default_assert);
    // A null handler does not disable asserts; it brings the default handler back.
    sal_assert_set(nullptr);
    EXPECT_EQ(sdk_test_assert_handler(), &_default_assert);
}

TEST_F(SdkTest, LoggingLayerWithAndWithoutHooks) {
    // Hooks installed: the check hook decides, the out hook gets the meta.
    EXPECT_GT(BSL_LOG(3, 12, BSL_SEV_DEBUG, 4, "v=%d\n", 9), 0);
    // The message is at debug severity and still arrives, because pass_all decides and not the
    // threshold.
    ASSERT_EQ(out_.metas.size(), 1u);
    EXPECT_EQ(out_.metas[0].layer, 3);
    EXPECT_EQ(out_.metas[0].source, 12);
    EXPECT_EQ(out_.metas[0].severity, BSL_SEV_DEBUG);
    EXPECT_EQ(out_.metas[0].unit, 4);
    EXPECT_EQ(out_.texts[0], "v=9\n");

    // Without hooks the SDK's own thresholds (warnings) apply, output to stdout.
    bsl_init(nullptr);
    testing::internal::CaptureStdout();
    BSL_LOG(3, 12, BSL_SEV_WARN, 0, "warn\n");
    BSL_LOG(3, 12, BSL_SEV_INFO, 0, "info\n");
    bslenable_set(3, 12, BSL_SEV_INFO);
    BSL_LOG(3, 12, BSL_SEV_INFO, 0, "info2\n");
    // The first info message is missing because the threshold for layer 3, source 12 was still at
    // warnings; after it is raised to info, the same kind of message passes.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "warn\ninfo2\n");
    // Puts the raised threshold back to warnings, where this test found it.
    bslenable_set(3, 12, BSL_SEV_WARN);
    EXPECT_EQ(bslenable_get(14, 0), BSL_SEV_OFF);
    EXPECT_EQ(bslenable_set(0, 437, 1), SDK_E_PARAM);
}

// bslsink_out takes a va_list, so a variadic wrapper is needed to call it with plain arguments.
void sink_out(bslsink_sink_t *sink, int *n, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    *n = bslsink_out(sink, nullptr, fmt, ap);
    va_end(ap);
}

TEST_F(SdkTest, LogfileSinkWritesWhenAFileIsOpen) {
    bslsink_init();
    // Initialising the sink layer alone registers no logfile sink; bslfile_init adds it.
    EXPECT_EQ(bslsink_sink_find("logfile"), nullptr);
    bslfile_init();
    bslsink_sink_t *sink = bslsink_sink_find("logfile");
    ASSERT_NE(sink, nullptr);
    int n = -1;
    sink_out(sink, &n, "%s", "dropped");
    // With no file open the sink accepts the call, writes nothing and reports 0 characters.
    EXPECT_EQ(n, 0);
    char path[] = "/tmp/sdk_logfile_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // Only the unique path is needed; the log opens the file by name.
    close(fd);
    ASSERT_EQ(sdk_test_logfile(path), 0);
    sink_out(sink, &n, "kept %d\n", 5);
    // The result is the number of characters written: "kept 5" and the newline make 7.
    EXPECT_EQ(n, 7);
    sdk_test_logfile(nullptr);
    FILE *f = fopen(path, "r");
    char buf[64] = {};
    ASSERT_NE(fgets(buf, sizeof buf, f), nullptr);
    fclose(f);
    unlink(path);
    // As this is the first line of the file, the text sent before a file was open was really
    // dropped and not held back for later.
    EXPECT_STREQ(buf, "kept 5\n");
}

}  // namespace
