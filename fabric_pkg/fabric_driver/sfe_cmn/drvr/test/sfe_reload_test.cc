// Board reload and alarm requests, the reset thresholds, the teardown
// bookkeeping, the permanent-shut thresholds and the debug switches; the
// board-reload debug collection through its command runner.
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

#include "fabric_test_text.h"
#include "fm_lib_test.h"
#include "ktrail_test.h"
#include "sfe_fm.h"
#include "sfe_links.h"
#include "sfe_start_fixture.h"
#include "trevant.h"

namespace {

using fabric_test::format;
using sfe_test::calls;

// The time the driver sees through sfe_reset_window_now. It stands still during a test, so the age
// of a reset window is exact to the second and both sides of its limit can be tested.
int64_t g_now = 1000000;
int64_t fixed_now(void) { return g_now; }

// Replaces the driver's clock and its reload hook, so threshold checks run against a fixed time
// and a reload request becomes a line in calls() instead of an action. Reloads start enabled,
// since a disabled reload is never requested.
class ReloadTest : public sfe_test::StartTest {
protected:
    void SetUp() override {
        StartTest::SetUp();
        sfe_reset_window_now = fixed_now;
        kolvane_info_p->card[0].asic_class = SFE_ASIC_CLASS_FE9600;
        kolvane_info_p->board_reload_enabled = 1;
        // A negative value means no override, so the built-in thresholds apply.
        sfe_perm_shut_thresh = -1;
        // Logs the unit, the reason and the text, with "-" for a null text. Returning 0 reports
        // success, which is what lets the threshold checks reset their counters.
        sfe_core_hooks.reload_board = [](uint32_t unit, uint32_t reason, const char *text) -> long {
            calls().add(format("reload %u %u %s", unit, reason, text != nullptr ? text : "-"));
            return 0;
        };
    }
    void TearDown() override {
        sfe_reset_window_now = real_now_;
        sfe_perm_shut_thresh = -1;
        StartTest::TearDown();
    }
    sfe_device_ctx_t &dev() { return kolvane_info_p->device[0]; }
    // Initialised when the fixture object is built, which is before SetUp replaces the hook, so it
    // holds the real clock for TearDown to put back.
    int64_t (*real_now_)(void) = sfe_reset_window_now;
};

TEST_F(ReloadTest, PowerOnResetsAboveFiveInTheWindowRequestAReload) {
    // Six resets are needed, and a window 86400 old still counts. One second later it has expired:
    // the count of 9 is dropped to 0 and no reload is asked for.
    const struct {
        uint32_t count;
        int64_t age;
        uint32_t answer, count_after;
        bool reload;
    } cases[] = {{6, 100, 1, 0, true}, {5, 100, 0, 5, false}, {9, 86401, 0, 0, false}, {6, 86400, 1, 0, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(format("count %u age %lld", c.count, static_cast<long long>(c.age)));
        dev().pon_reset_count = c.count;
        dev().pon_reset_window_start = g_now - c.age;
        EXPECT_EQ(sfe_max_reset_threshold_reached(0), c.answer);
        EXPECT_EQ(dev().pon_reset_count, c.count_after);
        // take() also empties the log, so each row sees only its own requests.
        EXPECT_EQ(calls().take(), c.reload ? std::vector<std::string>{"reload 0 1 -"} : std::vector<std::string>{});
    }
    // A failed request keeps the count, so the next check asks again; disabled reloads ask nothing.
    sfe_core_hooks.reload_board = [](uint32_t, uint32_t, const char *) -> long { return 16; };
    dev().pon_reset_count = 7;
    dev().pon_reset_window_start = g_now;
    // The answer is 1 only when the request was accepted; with the hook returning 16 it is 0 and
    // the count stays at 7.
    EXPECT_EQ(sfe_max_reset_threshold_reached(0), 0u);
    EXPECT_EQ(dev().pon_reset_count, 7u);
    EXPECT_TRUE(sfe_test::buffer_has("init-seq-error",
                                     "sfe_max_reset_threshold_reached: Reload board request failed unit = 0"));
    sfe_set_board_reload(0);
    EXPECT_EQ(sfe_max_reset_threshold_reached(0), 0u);
    EXPECT_EQ(dev().pon_reset_count, 7u);
}

TEST_F(ReloadTest, HardResetsAtThePlatformMaximumRequestAReloadThatCarriesTheThresholdReason) {
    ASSERT_EQ(sfe_hal_is_hard_reset_thresh_supported(), 1);
    ASSERT_EQ(sfe_hal_get_max_hardr_threshold(), 6u);
    dev().hard_reset_window_start = g_now - 10;
    dev().hard_reset_count = 5;
    EXPECT_EQ(sfe_max_hardr_threshold_reached(0), 0u);
    EXPECT_TRUE(calls().take().empty());
    // This limit is reached at the platform's maximum, so 6 triggers and 5 does not. The power-on
    // limit is written as above five, which also first triggers at 6.
    dev().hard_reset_count = 6;
    EXPECT_EQ(sfe_max_hardr_threshold_reached(0), 1u);
    EXPECT_EQ(dev().hard_reset_count, 0u);
    EXPECT_EQ(calls().take(), std::vector<std::string>{"reload 0 1 Hard reset threshold reached"});
    // The fault names the reason's own text, not the one given.
    EXPECT_STREQ(sfe_fm_reload_reason(1, "Hard reset threshold reached"), "Board reload on exceeding reset threshold");
    // Even a count over the limit is dropped once the window has expired, without a request.
    dev().hard_reset_count = 8;
    dev().hard_reset_window_start = g_now - 86401;
    EXPECT_EQ(sfe_max_hardr_threshold_reached(0), 0u);
    EXPECT_EQ(dev().hard_reset_count, 0u);
}

TEST_F(ReloadTest, AReloadQuietsTheUnitExceptForAPowerFailureAndIsGatedLikeTheAlarm) {
    // Brings back the driver's own hooks, so the calls below go through the real request code and
    // not the logging one.
    sfe_core_hooks = sfe_core_hooks_default;
    (void)calls().take();
    // Without the fault manager registered the request fails.
    EXPECT_EQ(sfe_reload_board(0, SFE_RELOAD_REASON_RETIMER, nullptr), static_cast<uint32_t>(SFE_RC_FAILURE));
    // The interrupts were disabled although the request then failed, so a failed reload still
    // leaves the unit quiet.
    EXPECT_EQ(calls().count(format("config_device_interrupts %u 0 0", SFE_ASIC_CLASS_FE9600)), 1u);
    (void)calls().take();
    (void)sfe_reload_board(0, SFE_RELOAD_REASON_POWER, "FE failure");
    // The power reason is the exception: the unit's interrupts are left as they are.
    EXPECT_EQ(calls().count(format("config_device_interrupts %u 0 0", SFE_ASIC_CLASS_FE9600)), 0u);
    (void)sfe_report_alarm(0, SFE_RELOAD_REASON_POWER, "x");
    EXPECT_EQ(calls().count(format("config_device_interrupts %u 0 0", SFE_ASIC_CLASS_FE9600)), 0u);
    sfe_set_board_reload(0);
    // The same call failed above for lack of the fault manager. Answering 0 now shows that the
    // switch is tested before the fault manager is asked.
    EXPECT_EQ(sfe_reload_board(0, SFE_RELOAD_REASON_RETIMER, nullptr), 0u);
    EXPECT_EQ(sfe_report_alarm(0, SFE_RELOAD_REASON_RETIMER, nullptr), 0u);
    // The log was last emptied before the power reload, so this zero covers all the calls made
    // since then, alarms included.
    EXPECT_EQ(calls().count(format("config_device_interrupts %u 0 0", SFE_ASIC_CLASS_FE9600)), 0u);
    EXPECT_EQ(fm_lib_test_fault_count(), 0u);
}

TEST_F(ReloadTest, PermanentShutThresholdsAndDebugSwitches) {
    // A negative setting selects the defaults, 5 for optical links and 30 for the others. Zero is
    // a setting of its own and not a request for the defaults, and a positive value replaces both.
    const struct {
        int set;
        uint32_t optical, other;
    } cases[] = {{-1, 5, 30}, {0, 0, 0}, {12, 12, 12}, {-7, 5, 30}};
    for (const auto &c : cases) {
        sfe_perm_shut_thresh = c.set;
        EXPECT_EQ(sfe_get_perm_shut_threshhold(), c.optical) << c.set;
        EXPECT_EQ(sfe_get_perm_shut_threshhold_non_optical_line(), c.other) << c.set;
    }
    kolvane_info_t *k = kolvane_info_p;
    // Pairs each setter with the flag it must change. Setting 7 has to store 1, so the flags hold
    // only 0 or 1 whatever non-zero value is given.
    const struct {
        void (*set)(int);
        uint8_t *flag;
    } switches[] = {{sfe_set_board_reload, &k->board_reload_enabled},
                    {sfe_set_stats_collection_bypass, &k->stats_collection_bypass},
                    {sfe_set_link_monitor_bypass, &k->link_monitor_bypass},
                    {sfe_set_link_recovery_bypass, &k->link_recovery_bypass},
                    {sfe_set_gn_lane_recovery_bypass, &k->gn_lane_recovery_bypass}};
    for (const auto &s : switches) {
        s.set(7);
        EXPECT_EQ(*s.flag, 1);
        s.set(0);
        EXPECT_EQ(*s.flag, 0);
    }
}

TEST_F(ReloadTest, ANormalUnitGoingDownLogsDeinitStartAndHasItsInterruptsDisabled) {
    tsapi_p->unit[0].state = SFE_ASIC_STATE_NORMAL;
    // The call returns 0 here and also for the unit already torn down below, so only the state and
    // the interrupt call tell the two cases apart.
    EXPECT_EQ(sfe_utils_asic_down_cleanup(0), 0);
    EXPECT_EQ(tsapi_p->unit[0].state, static_cast<uint32_t>(SFE_ASIC_STATE_DEINIT_START));
    EXPECT_EQ(calls().count(format("config_device_interrupts %u 0 0", SFE_ASIC_CLASS_FE9600)), 1u);
    EXPECT_TRUE(sfe_test::buffer_has("fsm-info", "Unit (0) : FSM:NRML->DEINIT_START\n"));
    // A unit already torn down further is left alone.
    (void)calls().take();
    tsapi_p->unit[0].state = SFE_ASIC_STATE_DEINIT_DONE;
    EXPECT_EQ(sfe_utils_asic_down_cleanup(0), 0);
    EXPECT_EQ(tsapi_p->unit[0].state, static_cast<uint32_t>(SFE_ASIC_STATE_DEINIT_DONE));
    EXPECT_EQ(calls().count(format("config_device_interrupts %u 0 0", SFE_ASIC_CLASS_FE9600)), 0u);
}

// ---- board-reload debug collection ----

// The records the platform HAL answers: the tests' own, or (null) the platform's.
const sfe_board_reload_cmd_list_t *g_records = nullptr;
// A separate flag is needed because a null g_records already means that the platform's list is
// used.
bool g_no_records = false;

}  // namespace

extern "C" {
// These names follow the linker's --wrap option: calls to sfe_hal_get_board_reload_cmd_list land
// in __wrap_, and __real_ reaches the platform's function. The linkage must be C, because the
// linker matches the plain names. Without the option on the link line the driver would not see the
// tests' records.
const sfe_board_reload_cmd_list_t *__real_sfe_hal_get_board_reload_cmd_list(void);
const sfe_board_reload_cmd_list_t *__wrap_sfe_hal_get_board_reload_cmd_list(void) {
    if (g_no_records) return nullptr;
    return g_records != nullptr ? g_records : __real_sfe_hal_get_board_reload_cmd_list();
}
}

namespace {

// Guards g_lines, because the runner is called from the collection thread while the test reads
// from its own.
std::mutex g_lines_mutex;
std::vector<std::string> g_lines;
int record_line(const char *line, const char *) {
    std::lock_guard<std::mutex> lock(g_lines_mutex);
    g_lines.push_back(line);
    return 0;
}

// Swaps the command runner for one that records each line, so a collection runs to its end without
// executing anything. The records, the wait time and the runner are globals that outlive a test,
// so TearDown puts them all back.
class ReloadDebugTest : public sfe_test::DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        g_lines.clear();
        saved_ = sfe_cmd_runner;
        sfe_cmd_runner = record_line;
        // With no node id the file name falls back to rack and slot.
        kolvane_info_p->node_id = 0;
        kolvane_info_p->rack_num = 0;
    }
    void TearDown() override {
        sfe_cmd_runner = saved_;
        sfe_board_reload_wait_sec = SFE_BOARD_RELOAD_WAIT_SEC;
        g_records = nullptr;
        g_no_records = false;
        DriverTest::TearDown();
    }
    // Returns a copy made under the lock, so a test can look through it without holding the mutex.
    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> lock(g_lines_mutex);
        return g_lines;
    }
    sfe_cmd_runner_t saved_ = nullptr;
};

TEST_F(ReloadDebugTest, EmptyRecordsEndAtOnceTwoTargetsGetTwoShowLinesAndAMissingListIsTraced) {
    // A record holds its name, shell commands, show commands with their targets, output file and
    // copy commands. The empty record at the end closes the list.
    static const sfe_board_reload_cmd_list_t kEmpty[] = {{"empty", {}, {}, "/misc/scratch/x", {}}, {}};
    g_records = kEmpty;
    sfe_board_reload_debug_collect();
    EXPECT_TRUE(lines().empty());
    EXPECT_TRUE(sfe_test::buffer_has("main-info", "End\n"));
    EXPECT_TRUE(sfe_test::buffer_has("main-info", "debug collected\n"));
    EXPECT_TRUE(sfe_test::buffer_has("main-info", "Collecting empty\n"));
    // The collection thread's body, run on its own.
    static const sfe_board_reload_cmd_list_t kOne[] = {{"one", {"uptime"}, {}, "/misc/scratch/z", {}}, {}};
    // Called directly, so it has finished when the checks below run. The cast is needed because
    // the thread body takes a non-const record.
    EXPECT_EQ(sfe_board_reload_debug_thread(const_cast<sfe_board_reload_cmd_list_t *>(&kOne[0])), nullptr);
    EXPECT_TRUE(sfe_test::buffer_has("main-info", "Collecting one\n"));
    // A shell command gives two lines, an echo that writes its heading and then the command
    // itself, both appended to the record's file.
    ASSERT_EQ(lines().size(), 2u);
    EXPECT_EQ(lines()[1].rfind("uptime >> /misc/scratch/z.", 0), 0u) << lines()[1];
    g_lines.clear();

    static const sfe_board_reload_cmd_list_t kShow[] = {
        {"show", {}, {{"show x", {"10.0.0.1", "10.0.0.2"}}}, "/misc/scratch/y", {"cp a b"}}, {}};
    g_records = kShow;
    kolvane_info_p->rack_num = 3;
    kolvane_info_p->node_id = 0xdeadbeefull;  // no text form: rack and slot instead
    sfe_board_reload_debug_collect();
    const std::vector<std::string> l = lines();
    // Two targets with an echo and a show line each make four, and the copy command is the fifth.
    ASSERT_EQ(l.size(), 5u);
    EXPECT_EQ(l[0], "echo '###  ###'");
    EXPECT_EQ(l[2], "echo '###  ###'");
    // rfind with position 0 is a prefix test. The location is added after the show command; rack 3
    // is known, but the slot after "3_" is not set here, so the match stops there.
    EXPECT_EQ(l[1].rfind("ssh 10.0.0.1 '/opt/orvane/brisel/bin/show_cmd \"terminal length 0; show x 3_", 0), 0u)
        << l[1];
    EXPECT_NE(l[1].find(" \"' >> /misc/scratch/y.3_"), std::string::npos) << l[1];
    EXPECT_EQ(l[3].rfind("ssh 10.0.0.2 ", 0), 0u) << l[3];
    EXPECT_EQ(l[4], "cp a b");

    // Takes precedence over g_records, which still points to the show list.
    g_no_records = true;
    sfe_board_reload_debug_collect();
    EXPECT_TRUE(sfe_test::buffer_has("main-error", "No reload command list from PD\n"));
}

int blocking_runner(const char *, const char *) {
    for (;;) pause();  // a command that never ends (pause is a cancellation point)
}

TEST_F(ReloadDebugTest, ACollectionThatTakesTooLongIsCutShortAndTheNextRecordStillRuns) {
    static const sfe_board_reload_cmd_list_t kTwo[] = {
        {"slow", {"hang"}, {}, nullptr, {}}, {"empty", {}, {}, nullptr, {}}, {}};
    g_records = kTwo;
    // Shortens the wait so that the stuck command costs the test one second; TearDown restores the
    // normal limit.
    sfe_board_reload_wait_sec = 1;
    sfe_cmd_runner = blocking_runner;
    sfe_board_reload_debug_collect();
    EXPECT_TRUE(sfe_test::buffer_has("main-error", "timed out waiting for 1s to collect the data\n"));
    // The second record is reached only if the first one's stuck thread was given up, so this
    // message proves that the list goes on after a timeout.
    EXPECT_TRUE(sfe_test::buffer_has("main-info", "Collecting empty\n"));
    EXPECT_TRUE(sfe_test::buffer_has("main-info", "debug collected\n"));
}

TEST_F(ReloadDebugTest, TheCollectionRunsEachRecordsCommandsInOrder) {
    sfe_board_reload_debug_collect();
    EXPECT_TRUE(sfe_test::buffer_has("main-info", "debug collected\n"));
    EXPECT_TRUE(sfe_test::buffer_has("main-info", "End\n"));
    // Neither override is set in this test, so this is the same platform list that the collection
    // has just used.
    const sfe_board_reload_cmd_list_t *rec = sfe_hal_get_board_reload_cmd_list();
    ASSERT_NE(rec, nullptr);
    // This local hides the fixture's lines() helper, which is why the copy under the lock is made
    // in place.
    std::vector<std::string> lines;
    {
        std::lock_guard<std::mutex> lock(g_lines_mutex);
        lines = g_lines;
    }
    ASSERT_GE(lines.size(), 4u);
    // The file name: base, location (rack_slot without a node id text) and the time.
    const std::string first = lines[0];
    const std::string head = std::string("echo '### ") + rec->shell_cmd[0] + " ###' >> ";
    ASSERT_EQ(first.rfind(head, 0), 0u) << first;
    // The name contains the time and cannot be predicted, so it is cut from the first line and
    // then demanded in the later ones: a record has to write all its output to one file.
    const std::string file = first.substr(head.size());
    const std::string base = rec->output_file != nullptr ? rec->output_file : SFE_BOARD_RELOAD_DEFAULT_FILE;
    EXPECT_EQ(file.rfind(base + ".", 0), 0u) << file;
    EXPECT_EQ(lines[1], std::string(rec->shell_cmd[0]) + " >> " + file);
    // Each show target: the bare echo, then the remote show line.
    size_t shows = 0;
    // Looks at pairs of neighbouring lines, so a bare echo counts only when its ssh line follows
    // directly.
    for (size_t i = 0; i + 1 < lines.size(); i++) {
        if (lines[i] == "echo '###  ###'" && lines[i + 1].rfind("ssh ", 0) == 0) {
            shows++;
            EXPECT_NE(lines[i + 1].find("'/opt/orvane/brisel/bin/show_cmd \"terminal length 0; "), std::string::npos);
            EXPECT_NE(lines[i + 1].find("\"' >> " + file), std::string::npos) << lines[i + 1];
        }
    }
    size_t targets = 0;
    // Stops at the first null or at the array's end, since a full array has no null to close it.
    // Only the first show command of the first record is counted, while shows covers the whole
    // run, so the two match as long as the platform's list has no other show commands.
    for (int t = 0; t < SFE_BOARD_RELOAD_MAX_TARGETS && rec->show[0].target[t] != nullptr; t++) targets++;
    EXPECT_EQ(shows, targets);
}

TEST_F(ReloadDebugTest, TheDefaultRunnerRunsLocalStandInsOnlyAndWritesUnderTheRoot) {
    // mkdir creates one level at a time, so the parents come first. All of it lies under the
    // test's own root and not in the real /opt.
    ASSERT_EQ(mkdir(root_->path("/opt").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(root_->path("/opt/fabric").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(root_->path("/opt/fabric/reload").c_str(), 0755), 0);
    root_->write("/opt/fabric/reload/date", "#!/bin/sh\necho \"stand-in $1\"\n");
    // The script is run as a program through its #! line, so it needs the execute bit.
    ASSERT_EQ(chmod(root_->path("/opt/fabric/reload/date").c_str(), 0755), 0);
    EXPECT_EQ(sfe_cmd_runner_default("echo '### date ###' >> /misc/scratch/out.log", nullptr), 0);
    EXPECT_EQ(sfe_cmd_runner_default("date ';rm' >> /misc/scratch/out.log", nullptr), 0);
    // Remote commands and tools without a local script are refused with -1.
    EXPECT_EQ(sfe_cmd_runner_default("ssh 10.0.0.1 'show' >> /misc/scratch/out.log", nullptr), -1);
    EXPECT_EQ(sfe_cmd_runner_default("scp /misc/scratch/out.log 10.0.0.1:/tmp", nullptr), -1);
    EXPECT_EQ(sfe_cmd_runner_default("unknown_tool >> /misc/scratch/out.log", nullptr), -1);
    // No shell: the quote and semicolon are the script's argument, nothing else runs.
    EXPECT_EQ(fabric_test::read_file(root_->path("/misc/scratch/out.log")), "### date ###\nstand-in ';rm'\n");
}

}  // namespace
