// Trace modules and the debug log: buffers, time-stamped lines, the rewind
// of a large log and the backup directory.
#include <dirent.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>
#include "fabric_regex.h"

#include "sfe_test_fixture.h"

namespace {

using sfe_test::DriverTest;

// Checks where driver traces go: into a named buffer per module and kind, and, between
// sfe_debug_init and sfe_debug_deinit, into a time-stamped log file as well. The log tests write
// through the trace macros or sfe_debug_msg and then read the file back from the fixture's
// temporary root. The backup tests follow the log as it moves into a numbered file and old numbers
// are pruned. The handle table sfe_ktrail_hdl belongs to the whole process, so a test that alters
// it has to put it back.
const char *kLog = "/misc/scratch/sfe/sfe_log__1";
const char *kBackupDir = "/misc/scratch/sfe/sfe_backup";

// Line ends are stripped, and a file that cannot be opened gives an empty list rather than an
// error.
std::vector<std::string> file_lines(const std::string &path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Names starting with a dot are left out, which covers "." and "..". A missing directory gives the
// same empty set as an empty one.
std::set<std::string> dir_names(const std::string &path) {
    std::set<std::string> names;
    if (DIR *d = opendir(path.c_str())) {
        while (struct dirent *e = readdir(d)) {
            if (e->d_name[0] != '.') {
                names.insert(e->d_name);
            }
        }
        closedir(d);
    }
    return names;
}

// "Www Mmm dd hh:mm:ss " then the text.
const std::regex kTimePrefix(R"(^[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9]\d \d{2}:\d{2}:\d{2} (.*)$)");

TEST_F(DriverTest, BufferTable) {
    struct Row {
        // Kind 0 is the error buffer and kind 1 the info buffer. The last two rows go one past
        // each range, module 18 and kind 2, and get the name "null" with size 0.
        uint32_t module, kind;
        const char *name;
        uint32_t size;
    } rows[] = {
        {0, 0, "main-error", 786432},
        {0, 1, "main-info", 786432},
        {10, 0, "platform-local-error", 786432},
        {10, 1, "platfor-local-info", 786432},
        {11, 0, "bcmsdk-error", 786432},
        {11, 1, "bcmsdk-info", 3072000},
        {13, 1, "fabric-diagshell-info", 786432},
        {16, 1, "link-info", 3072000},
        {17, 0, "link-fsm-error", 786432},
        {17, 1, "link-fsm-info", 1572864},
        {18, 0, "null", 0},
        {0, 2, "null", 0},
    };
    for (const Row &r : rows) {
        EXPECT_STREQ(sfe_ktrail_buf_name(r.module, r.kind), r.name);
        EXPECT_EQ(sfe_ktrail_buf_size(r.module, r.kind), r.size);
    }
    // Every buffer is open with the driver's trace-point count, source directory and build id.
    std::set<std::string> names;
    for (uint32_t i = 0; i < SFE_KTRAIL_HANDLES; i++) {
        // Handles are laid out in pairs, error before info: handle 5 is module 2, kind 1.
        const char *name = sfe_ktrail_buf_name(i / 2, i % 2);
        names.insert(name);
        ASSERT_NE(sfe_ktrail_hdl[i], nullptr) << name;
        char path[512];
        ASSERT_EQ(ktrail_test_path(name, path, sizeof path), 0) << name;
        ktrail_buffer_info_t info;
        // The callback ignores the lines, since just the buffer's header in info is wanted.
        ASSERT_GE(ktrail_read_file(
                      path, 0, &info, [](const ktrail_line_t *, void *) { return 0; }, nullptr),
                  0);
        EXPECT_EQ(info.tp_count, 951u);
        // A lower bound, because the open buffer may be larger than the size asked for.
        EXPECT_GE(info.size, sfe_ktrail_buf_size(i / 2, i % 2));
        EXPECT_STREQ(info.source_dir, "./brisel/fabric_pkg/fabric_driver/sfe_cmn/prog_kolvane");
        EXPECT_EQ(strlen(info.build_id), 32u);
        EXPECT_STREQ(info.parent, "");
    }
    // The set drops duplicates, so 36 entries prove that the 18 modules times 2 kinds share no
    // name.
    EXPECT_EQ(names.size(), 36u);
}

TEST_F(DriverTest, FailedOpenStopsAtOnce) {
    // The process-wide handles are set aside and the table cleared, so that a non-null entry
    // afterwards was opened by this call.
    ktrail_hdl_t saved[SFE_KTRAIL_HANDLES];
    memcpy(saved, sfe_ktrail_hdl, sizeof saved);
    memset(sfe_ktrail_hdl, 0, sizeof sfe_ktrail_hdl);
    // fsdb-info is module 2, kind 1, hence handle 2 * 2 + 1 = 5. Handles 0 to 4 are opened before
    // it and those after it are not tried.
    ktrail_test_fail_open("fsdb-info", 0, -ENOSPC);
    testing::internal::CaptureStderr();
    EXPECT_EQ(sfe_ktrail_server_init(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ktrail_open() failed for (2/1)\n");
    // Clears the injected failure before anything else opens a buffer.
    ktrail_test_fail_open(nullptr, 0, 0);
    for (int i = 0; i < SFE_KTRAIL_HANDLES; i++) {
        EXPECT_EQ(sfe_ktrail_hdl[i] != nullptr, i < 5) << i;  // opened before the failure stay open
    }
    // Configuration is enabled for open buffers; a null one is reported.
    testing::internal::CaptureStdout();
    sfe_ktrail_enable_configuration();
    std::string out = testing::internal::GetCapturedStdout();
    // 36 handles less the 5 open ones leave 31 reports, printed without a separator: 31 * 10 = 310
    // characters.
    EXPECT_EQ(out.size(), 31 * strlen("NULL CTHDL"));
    // Closes the five handles opened here; this must happen before the saved table is copied over
    // them.
    for (ktrail_hdl_t hdl : sfe_ktrail_hdl) {
        if (hdl != nullptr) {
            ktrail_close(hdl);  // the process's buffers stay the ones other tests read
        }
    }
    memcpy(sfe_ktrail_hdl, saved, sizeof saved);
}

TEST_F(DriverTest, EveryModuleTracesIntoItsBufferAndTheLog) {
    ASSERT_EQ(sfe_debug_init(), 0);
    struct stat st;
    ASSERT_EQ(stat(root_->path("/misc/scratch/sfe").c_str(), &st), 0);
    // umask() can be read only by setting it, so it is set to 0 and put back at once. With a mask
    // of 022 the expected mode is 0770 & ~022 = 0750.
    mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0770u & ~mask);
    for (uint32_t m = 0; m < SFE_KTRAIL_MODULES; m++) {
        SFE_TRC_ERR(m, 900, "d", "error of module %d\n", static_cast<int>(m));
        SFE_TRC_INFO(m, 901, "d", "info of module %d\n", static_cast<int>(m));
    }
    std::vector<std::string> log = file_lines(root_->path(kLog));
    ASSERT_EQ(log.size(), 2u * SFE_KTRAIL_MODULES);  // the init's own traces come before the log is open
    for (uint32_t m = 0; m < SFE_KTRAIL_MODULES; m++) {
        SCOPED_TRACE(m);
        std::string err = "error of module " + std::to_string(m) + "\n";
        std::string info = "info of module " + std::to_string(m) + "\n";
        EXPECT_TRUE(sfe_test::buffer_has(sfe_ktrail_buf_name(m, 0), err));
        EXPECT_TRUE(sfe_test::buffer_has(sfe_ktrail_buf_name(m, 1), info));
        // The info text must not show up in the error buffer of the same module.
        EXPECT_FALSE(sfe_test::buffer_has(sfe_ktrail_buf_name(m, 0), info));
        std::smatch match;
        ASSERT_TRUE(std::regex_match(log[2 * m], match, kTimePrefix)) << log[2 * m];
        // file_lines() removed the line end, so it is added back before comparing with the traced
        // text.
        EXPECT_EQ(match[1].str() + "\n", err);
        ASSERT_TRUE(std::regex_match(log[2 * m + 1], match, kTimePrefix));
        EXPECT_EQ(match[1].str() + "\n", info);
    }
}

TEST_F(DriverTest, DebugLogLevelsAndClosedLog) {
    // Without an open log the message is dropped, and the file is not created as a side effect.
    sfe_debug_msg(0, "before open\n");
    EXPECT_FALSE(access(root_->path(kLog).c_str(), F_OK) == 0);
    ASSERT_EQ(sfe_debug_init(), 0);
    // Level 2 is above the cut-off and is missing from the expected list, while -1, 0 and 1 are
    // written.
    sfe_debug_msg(2, "level two\n");
    sfe_debug_msg(-1, "level minus one\n");
    sfe_debug_msg(0, "error %s\n", "text");
    sfe_debug_msg(1, "info %d\n", 5);
    sfe_debug_deinit();
    sfe_debug_msg(0, "after close\n");
    std::vector<std::string> log = file_lines(root_->path(kLog));
    std::vector<std::string> texts;
    for (const std::string &l : log) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(l, match, kTimePrefix)) << l;
        texts.push_back(match[1]);
    }
    // The closing call logs its own last line before it shuts the file, so "after close" is absent
    // but the deinit text is there.
    EXPECT_EQ(texts,
              (std::vector<std::string>{"level minus one", "error text", "info 5", "sfe_debug_deinit is called "}));
}

TEST_F(DriverTest, DebugLogInitNeedsItsParent) {
    // A new root has no /misc/scratch. Missing parents are not created, so mkdir fails with errno
    // 2 (ENOENT) and the init returns -1.
    fabric_test::TempRoot bare;
    EXPECT_EQ(sfe_debug_init(), -1);
    EXPECT_TRUE(sfe_test::buffer_has("main-error", "sfe_debug_init mkdir failed, errno 2 rv -1\n"));
}

// Writes lines of exactly len bytes (prefix included).
void write_lines(int count, size_t len) {
    // 21 is the 20-character time prefix plus the line end: a len of 100 leaves 79 x's. A len
    // below 21 would wrap the unsigned subtraction.
    std::string text(len - 21, 'x');
    for (int i = 0; i < count; i++) {
        sfe_debug_msg(1, "%s\n", text.c_str());
    }
}

TEST_F(DriverTest, DebugLogRewindsPastItsLimit) {
    ASSERT_EQ(sfe_debug_init(), 0);
    // 3,507 lines bring the position to exactly 0x500000 at the seventh size check.
    write_lines(3506, 1495);
    // The first 3,506 lines take 5,241,470 bytes, so this last one is 1,410 bytes long and lands
    // exactly on 5,242,880. Being equal to the limit does not trigger the rewind, as the check
    // below shows.
    write_lines(1, 0x500000 - 3506 * 1495);
    struct stat st;
    ASSERT_EQ(stat(root_->path(kLog).c_str(), &st), 0);
    ASSERT_EQ(st.st_size, 0x500000);
    EXPECT_FALSE(sfe_test::buffer_has("main-info",
                                      "sfe_debug_msg adjust log size wrapping after limit 5242880, current pos is "
                                      "5242880\n"));
    // The next check finds the log past the limit and rewinds; later lines overwrite the head.
    write_lines(501, 100);
    ASSERT_EQ(stat(root_->path(kLog).c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0x500000 + 501 * 100);
    EXPECT_TRUE(sfe_test::buffer_has("main-info",
                                     "sfe_debug_msg adjust log size wrapping after limit 5242880, current pos is "
                                     "5292980\n"));
    sfe_debug_msg(1, "newest\n");
    sfe_debug_deinit();
    std::vector<std::string> log = file_lines(root_->path(kLog));
    ASSERT_FALSE(log.empty());
    std::smatch match;
    ASSERT_TRUE(std::regex_match(log[0], match, kTimePrefix));
    EXPECT_EQ(match[1].str(), "newest");
    ASSERT_EQ(stat(root_->path(kLog).c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0x500000 + 501 * 100);  // the file keeps its length
}

// Adds helpers that plant numbered backups, each holding its own number as text, and list the
// names now present.
class BackupTest : public DriverTest {
protected:
    void make_backups(std::initializer_list<int> numbers) {
        for (int n : numbers) {
            root_->write(std::string(kBackupDir) + "/sfe_log_" + std::to_string(n), "old " + std::to_string(n));
        }
    }
    std::set<std::string> backups() { return dir_names(root_->path(kBackupDir)); }
};

TEST_F(BackupTest, KeepsTheNewestTen) {
    // Ten files with a highest number of 12: the current log becomes 13, which makes eleven, and
    // the lowest, 3, is removed to get back to ten.
    make_backups({3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    ASSERT_EQ(sfe_debug_init(), 0);
    sfe_debug_msg(1, "current\n");
    EXPECT_EQ(sfe_debug_log_backup(), 0);
    std::set<std::string> expected;
    for (int n = 4; n <= 13; n++) {
        expected.insert("sfe_log_" + std::to_string(n));
    }
    EXPECT_EQ(backups(), expected);
    EXPECT_NE(root_->read(std::string(kBackupDir) + "/sfe_log_13").find("current\n"), std::string::npos);
    // The log was moved and not copied, so the backup directory is all that remains here.
    EXPECT_TRUE(dir_names(root_->path("/misc/scratch/sfe")) == std::set<std::string>{"sfe_backup"});
    // The log stays closed.
    sfe_debug_msg(0, "nowhere\n");
    // A message after the backup neither reopens the log nor creates a new one.
    EXPECT_EQ(access(root_->path(kLog).c_str(), F_OK), -1);
    EXPECT_TRUE(sfe_test::buffer_has("main-info", "sfe_debug_log_backup sfe_debug_backup_get_fcount is 10, fmax 12\n"));
    EXPECT_TRUE(sfe_test::buffer_has("main-info", "sfe_debug_log_backup final_fcount is 11\n"));
}

TEST_F(BackupTest, CreatesTheDirectoryAndCountsFromTheSmallest) {
    ASSERT_EQ(sfe_debug_init(), 0);
    EXPECT_EQ(sfe_debug_log_backup(), 0);  // no backup directory yet
    // With no earlier backups the numbering starts at 1.
    EXPECT_EQ(backups(), std::set<std::string>{"sfe_log_1"});

    // A gap: removal counts from the smallest number, so fewer files go.
    sfe_test::clear_buffers();
    make_backups({4, 5, 6, 7, 8, 9, 10, 11, 12});
    root_->write("/misc/scratch/sfe/sfe_log__1", "a");
    // Both names in the log directory are picked up, so this backup adds two files, numbered 13
    // and 14 after the highest present, 12.
    root_->write("/misc/scratch/sfe/sfe_log_other", "b");
    EXPECT_EQ(sfe_debug_log_backup(), 0);
    // 1, 4 to 12, 13 and 14 make 12 files, 2 over the limit of 10. Removal tries numbers 1 and 2;
    // there is no 2, so that attempt is traced as an error and 11 files stay.
    EXPECT_EQ(backups().size(), 11u);  // 12 present, two numbers (1, 2) to remove, only 1 exists
    EXPECT_EQ(backups().count("sfe_log_1"), 0u);
    EXPECT_EQ(backups().count("sfe_log_13"), 1u);
    EXPECT_EQ(backups().count("sfe_log_14"), 1u);
    EXPECT_TRUE(sfe_test::buffer_has("main-info", "sfe_debug_log_backup delete xtra logsfinal_count 12, max 10\n"));
    EXPECT_TRUE(sfe_test::buffer_has("main-error", "sfe_debug_backup_del_extra_files remove failed 2 -1\n"));
}

TEST_F(BackupTest, AbortsWithoutTheLogDirectory) {
    // sfe_debug_init has not been called, so /misc/scratch/sfe does not exist and the backup stops
    // at its first stat.
    EXPECT_EQ(sfe_debug_log_backup(), -1);
    std::vector<std::string> lines = ktrail_test_lines("main-error");
    ASSERT_EQ(lines.size(), 1u);
    // Matched in two pieces because the path between them begins with the temporary root, which
    // differs from run to run.
    EXPECT_NE(lines[0].find("sfe_debug_log_backup stat failed on "), std::string::npos);
    EXPECT_NE(lines[0].find("/misc/scratch/sfe (errno 2), abort.\n"), std::string::npos);
}

TEST_F(DriverTest, OutsideSdkDebugOutput) {
    // Here 0 selects the info buffer and 1 the error buffer, the reverse of the kinds used by
    // sfe_ktrail_buf_name. Other values and a null pointer leave both buffers unchanged.
    sfe_bcmsdk_dbg_t info = {0, "sdk says hi"};
    sfe_bcmsdk_dbg_t err = {1, "sdk says no"};
    sfe_bcmsdk_dbg_t other = {2, "dropped"};
    sfe_trace_bcmsdk_dbg(&info);
    sfe_trace_bcmsdk_dbg(&err);
    sfe_trace_bcmsdk_dbg(&other);
    sfe_trace_bcmsdk_dbg(nullptr);
    EXPECT_EQ(ktrail_test_lines("bcmsdk-info"), std::vector<std::string>{"sdk says hi"});
    EXPECT_EQ(ktrail_test_lines("bcmsdk-error"), std::vector<std::string>{"sdk says no"});
}

}  // namespace
