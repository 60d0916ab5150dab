// Buffers as a whole: stamps, files, wrapping, bounds, handles, many writers,
// injected open failures, and reading from another process.
#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include "fabric_regex.h"

#include "ktrail_fixture.h"
#include "ktrail_reader.h"

namespace {

// Exercises whole buffers by writing records and reading them back in this process, from the
// files, after forked children and through the ktrail_show program. Small helpers turn a buffer
// file into a result code with its lines, run a command and collect its output, or write numbered
// lines from several threads that check_writer_line can verify. Handles opened through the fixture
// are closed by it, so a test that closes a handle itself opens it directly or takes it off the
// fixture's list. Times are compared in nanoseconds of the realtime clock.
uint64_t now_ns() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

std::string read_all(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// rc is the number of records delivered, or a negative errno value; on an error info and lines may
// hold nothing useful.
struct FileLines {
    int rc;
    ktrail_buffer_info_t info;
    std::vector<ktrail_test_line> lines;
};

FileLines read_file(const std::string &path) {
    // Zeroed first, so that info is defined even when the read fails early.
    FileLines out{};
    out.rc = ktrail_read_file(path.c_str(), 0, &out.info, ktrail_test_collect, &out.lines);
    return out;
}

// Must match the name the fixture sets in SetUp, followed by the pid in brackets.
std::string self_prefix() { return "kttest[" + std::to_string(getpid()) + "]"; }

TEST_F(KtrailTest, RecordsCarryTheirStampsAndLiveInTheProcessFolder) {
    EXPECT_EQ(std::string(ktrail_get_process_prefix()), self_prefix());
    ktrail_hdl_t h = open("main-info", 786432);
    ktrail_set_node_id(0x0a000001);
    EXPECT_EQ(ktrail_get_node_id(), 0x0a000001u);
    uint64_t before = now_ns();
    KTRAIL_TRACE(h, 950, "sd", "%s: unit %d\n", "sfe_main", 4);
    uint64_t after = now_ns();
    // The id changes between the two records, and each must keep the one that was set when it was
    // written.
    ktrail_set_node_id(0);
    KTRAIL_TRACE(h, 3, "", "after the node id\n");

    std::vector<ktrail_test_line> lines = ktrail_test_records("main-info");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "sfe_main: unit 4\n");
    EXPECT_EQ(lines[0].tp_id, 950u);
    // The stamp is the kernel's thread id, not a pthread handle.
    EXPECT_EQ(lines[0].tid, uint32_t(gettid()));
    EXPECT_EQ(lines[0].node_id, 0x0a000001u);
    EXPECT_GE(lines[0].time_ns, before);
    EXPECT_LE(lines[0].time_ns, after);
    EXPECT_EQ(lines[1].node_id, 0u);
    EXPECT_LT(lines[0].seq, lines[1].seq);

    std::string want = root_.path("/var/run/ktrail/" + self_prefix() + "/main-info");
    char path[512];
    ASSERT_EQ(ktrail_test_path("main-info", path, sizeof path), 0);
    EXPECT_EQ(std::string(path), want);
    FileLines f = read_file(want);
    // The return value counts the records: two were traced, so 2.
    ASSERT_EQ(f.rc, 2);
    EXPECT_EQ(f.lines[0].text, "sfe_main: unit 4\n");
    EXPECT_STREQ(f.info.name, "main-info");
    EXPECT_STREQ(f.info.prefix, self_prefix().c_str());
    EXPECT_STREQ(f.info.build_id, kTestBuildId);
    EXPECT_STREQ(f.info.source_dir, "./platform/ktrail/test");
    EXPECT_EQ(f.info.size, 786432u);
    // The 100 is the trace point count the fixture's open passes.
    EXPECT_EQ(f.info.tp_count, 100u);
    EXPECT_EQ(f.info.enabled, 0u);

    loopa_t *loop = reinterpret_cast<loopa_t *>(0x1000);  // never used by the library
    EXPECT_EQ(ktrail_enable_configuration(h, loop), 0);
    // Read from the file again: the flag was 0 above and is 1 now, so enabling shows in the file
    // of a buffer that is still open.
    EXPECT_EQ(read_file(want).info.enabled, 1u);
}

// Record times come from a scaled cycle counter re-anchored on the clock;
// across several anchors they must stay with the clock read around them.
TEST_F(KtrailTest, RecordTimesFollowTheClock) {
    ktrail_hdl_t h = open("time-info", 3072000);
    struct Sample {
        // Clock readings taken just before and just after one trace call; the record's time has to
        // fall between them, give or take the slack.
        uint64_t before, after;
    };
    std::vector<Sample> samples;
    uint64_t start = now_ns();
    // Runs for 120 ms so that the counter is anchored more than once, or until the sample limit
    // below.
    for (uint32_t i = 0; now_ns() - start < 120000000ull; i++) {
        Sample s;
        s.before = now_ns();
        KTRAIL_TRACE(h, i, "", "tick");
        s.after = now_ns();
        samples.push_back(s);
        // Keeps the short records within the ring of 48000 chunks of 64 bytes; a wrap would break
        // the pairing of line i with sample i.
        if (samples.size() == 20000) {
            break;
        }
    }
    std::vector<ktrail_test_line> lines = ktrail_test_records("time-info");
    ASSERT_EQ(lines.size(), samples.size());
    for (size_t i = 0; i < lines.size(); i++) {
        // 20 us of slack for the scaling error between anchors.
        EXPECT_GE(lines[i].time_ns + 20000, samples[i].before) << i;
        EXPECT_LE(lines[i].time_ns, samples[i].after + 20000) << i;
    }
}

TEST_F(KtrailTest, ParentAndHostileNamesStayInsideTheFolder) {
    ktrail_hdl_t parent = open("conn-parent");
    ktrail_hdl_t h = nullptr;
    // Opened directly because the fixture's open passes no parent; the handle is queued by hand
    // for closing.
    ASSERT_EQ(ktrail_open_internal(&h, "../../x/y", 4096, 10, "", kTestBuildId, parent), 0);
    opened_.push_back(h);
    std::string dir = root_.path("/var/run/ktrail/" + self_prefix());
    // The leading dot and every slash become underscores, so "../../x/y" is one plain file name in
    // the process folder. The header keeps the name as it was given.
    FileLines f = read_file(dir + "/_._.._x_y");
    EXPECT_EQ(f.rc, 0);
    EXPECT_STREQ(f.info.name, "../../x/y");
    EXPECT_STREQ(f.info.parent, "conn-parent");
}

TEST_F(KtrailTest, WrapDropsTheOldestAndKeepsTheNewestLast) {
    // 4096 bytes are 64 chunks, so 3000 records go round the ring many times.
    ktrail_hdl_t h = open("wrap-info", 4096);
    const std::string pad(97, 'p');
    for (int i = 0; i < 3000; i++) {
        // Records of 1 to 3 chunks, so that they straddle the end of the ring.
        KTRAIL_TRACE(h, 1, "ds", "rec %d %s", i, pad.c_str() + (i * 13) % 97);
    }
    std::vector<std::string> lines = ktrail_test_lines("wrap-info");
    // The upper bound on the next line proves that the ring did wrap; the lower one that a useful
    // tail survived.
    ASSERT_GT(lines.size(), 10u);
    ASSERT_LT(lines.size(), 3000u);
    int first = -1;
    for (size_t k = 0; k < lines.size(); k++) {
        int i = -1;
        char rest[128] = "";
        ASSERT_EQ(sscanf(lines[k].c_str(), "rec %d %127s", &i, rest), 2) << lines[k];
        if (first < 0) {
            first = i;
        }
        // The first surviving number is taken as found, since it depends on the record sizes; from
        // there on no number may be missing.
        EXPECT_EQ(i, first + int(k)) << "lines must be consecutive";
        // The pad is cut by i * 13 % 97, which is at most 96, so at least one p remains for
        // sscanf. For i = 7 the offset is 91 and 6 are left.
        EXPECT_EQ(std::string(rest), pad.substr((i * 13) % 97));
    }
    EXPECT_EQ(lines.back().substr(0, 9), "rec 2999 ");
}

TEST_F(KtrailTest, TinyBuffersAndOversizedRecordsNeverOverrun) {
    // 0, 1 and 63 are below one chunk of 64 bytes; the last is one past the maximum.
    for (uint32_t size : {0u, 1u, 63u, KTRAIL_MAX_SIZE + 1}) {
        ktrail_hdl_t h = nullptr;
        EXPECT_EQ(ktrail_open_internal(&h, "tiny", size, 1, "", kTestBuildId, nullptr), -EINVAL) << size;
        EXPECT_EQ(h, nullptr);
    }
    ktrail_hdl_t h = nullptr;
    EXPECT_EQ(ktrail_open_internal(&h, nullptr, 4096, 1, "", kTestBuildId, nullptr), -EINVAL);
    EXPECT_EQ(ktrail_open_internal(&h, "", 4096, 1, "", kTestBuildId, nullptr), -EINVAL);
    EXPECT_EQ(ktrail_open_internal(nullptr, "x", 4096, 1, "", kTestBuildId, nullptr), -EINVAL);
    // A name of 64 characters is refused with its own error and is not cut.
    EXPECT_EQ(ktrail_open_internal(&h, std::string(64, 'n').c_str(), 4096, 1, "", kTestBuildId, nullptr),
              -ENAMETOOLONG);
    // No failed open above may have written a handle.
    EXPECT_EQ(h, nullptr);

    // One chunk: one short record, or a long one cut to fit.
    ktrail_hdl_t one = open("one-chunk", 64);
    KTRAIL_TRACE(one, 1, "d", "ab %d", 1);
    EXPECT_EQ(ktrail_test_lines("one-chunk"), std::vector<std::string>{"ab 1"});
    std::string s(200, 'z');
    // The buffer has a single chunk, so this record replaces the first and is itself cut to fit.
    KTRAIL_TRACE(one, 2, "s", "%s", s.c_str());
    std::vector<ktrail_test_line> lines = ktrail_test_records("one-chunk");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].flags & KTRAIL_LINE_TRUNCATED);
    EXPECT_FALSE(lines[0].text.empty());
    // What was kept must be a plain prefix of the string, whatever its length.
    EXPECT_EQ(lines[0].text, s.substr(0, lines[0].text.size()));

    // A record past the record bound keeps its leading arguments.
    ktrail_hdl_t big = open("big-info");
    std::string a(KTRAIL_MAX_STRING, 'a');
    const char *v = a.c_str();
    // Twelve strings of the longest stored length are more than one record takes.
    KTRAIL_TRACE(big, 3, "ssssssssssss", "%s|%s|%s|%s|%s|%s|%s|%s|%s|%s|%s|%s", v, v, v, v, v, v, v, v, v, v, v, v);
    // Shows that the record after an oversized one still lands and reads correctly.
    KTRAIL_TRACE(big, 4, "", "next");
    lines = ktrail_test_records("big-info");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].flags & KTRAIL_LINE_TRUNCATED);
    // Seven strings, each with the bar after it, must have survived whole, which is 7 * (size + 1)
    // characters.
    EXPECT_EQ(lines[0].text.substr(0, 7 * (a.size() + 1)), [&] {
        std::string w;
        for (int i = 0; i < 7; i++) w += a + "|";
        return w;
    }());
    // The last conversion found no stored argument, so the text ends in the marker.
    EXPECT_EQ(lines[0].text.substr(lines[0].text.size() - 4), "|<?>");
    EXPECT_EQ(lines[1].text, "next");
}

TEST_F(KtrailTest, FormatsAreKeptByTextNotByAddress) {
    ktrail_hdl_t h = open("fmt-info", 786432);
    char fmt[64];
    // The same array holds three formats in turn. If formats were told apart by address, the
    // second record would render with the first one's text.
    strcpy(fmt, "first %d");
    KTRAIL_TRACE(h, 1, "d", fmt, 1);
    strcpy(fmt, "second %d");
    KTRAIL_TRACE(h, 2, "d", fmt, 2);
    strcpy(fmt, "first %d");
    KTRAIL_TRACE(h, 3, "d", fmt, 3);
    // More distinct formats than the buffer's format table holds.
    std::vector<std::string> fmts;
    for (int i = 0; i < 6000; i++) {
        fmts.push_back("format number " + std::to_string(i) + " value %d");
    }
    // One call site gets a different format on each pass, so a place remembered for the previous
    // format must not be used for the next.
    for (int i = 0; i < 6000; i++) {
        KTRAIL_TRACE(h, 4, "d", fmts[i].c_str(), i);
    }
    std::vector<std::string> lines = ktrail_test_lines("fmt-info");
    // 3 records from above and 6000 from the loop; the ring has to hold them all, as the lines are
    // indexed from the front.
    ASSERT_EQ(lines.size(), 6003u);
    EXPECT_EQ(lines[0], "first 1");
    EXPECT_EQ(lines[1], "second 2");
    EXPECT_EQ(lines[2], "first 3");
    for (int i = 0; i < 6000; i++) {
        ASSERT_EQ(lines[3 + i], "format number " + std::to_string(i) + " value " + std::to_string(i));
    }
}

// A call site remembers where its format sits in a buffer; the place must
// not leak to another buffer, nor to the next buffer of the same name.
TEST_F(KtrailTest, ASiteFormatFollowsTheBufferItIsTracedInto) {
    ktrail_hdl_t a = open("site-a", 786432);
    ktrail_hdl_t b = open("site-b", 786432);
    KTRAIL_TRACE(b, 1, "", "b only");  // the site's format lands further in b than in a
    // A lambda, so that both buffers are traced from one and the same call site.
    auto site = [](ktrail_hdl_t h, int v) { KTRAIL_TRACE(h, 2, "d", "site %d", v); };
    // The caller's own cache is likewise shared by both buffers.
    ktrail_fmt_cache_t cache{};
    const std::string own = "own %d";
    auto cached = [&](ktrail_hdl_t h, int v) { KTRAIL_TRACE_CACHED(&cache, h, 3, "d", own.c_str(), v); };
    // The second round finds the site and the cache last used with the other buffer.
    for (int round = 0; round < 2; round++) {
        site(a, 1);
        cached(a, 1);
        site(b, 2);
        cached(b, 2);
    }
    EXPECT_EQ(ktrail_test_lines("site-a"), (std::vector<std::string>{"site 1", "own 1", "site 1", "own 1"}));
    EXPECT_EQ(ktrail_test_lines("site-b"), (std::vector<std::string>{"b only", "site 2", "own 2", "site 2", "own 2"}));
    ktrail_close(b);
    // b was the last one queued; it is already closed, so it must not stay in the list that
    // TearDown closes.
    opened_.pop_back();
    b = open("site-b", 786432);  // empty again: what the sites remembered of the old one is stale
    site(b, 3);
    cached(b, 3);
    EXPECT_EQ(ktrail_test_lines("site-b"), (std::vector<std::string>{"site 3", "own 3"}));
}

TEST_F(KtrailTest, NullClosedAndStaleHandlesAreHarmless) {
    EXPECT_EQ(ktrail_internal(nullptr, 1, 5, 0, "d", "x %d", 1), -1);
    EXPECT_EQ(ktrail_enable_configuration(nullptr, nullptr), -EINVAL);
    EXPECT_EQ(ktrail_close(nullptr), -EINVAL);
    int local = 0;
    // Values that no open returned: small numbers, a real address that is no buffer, and all bits
    // set. Tracing answers -1, closing answers -EINVAL.
    for (uintptr_t bogus : {uintptr_t{1}, uintptr_t{0xdeadbeef}, reinterpret_cast<uintptr_t>(&local), ~uintptr_t{0},
                            uintptr_t{1} << 16 | 1}) {
        auto b = reinterpret_cast<ktrail_hdl_t>(bogus);
        EXPECT_EQ(ktrail_internal(b, 1, 5, 0, "d", "x %d", 1), -1);
        EXPECT_EQ(ktrail_close(b), -EINVAL);
    }

    ktrail_hdl_t h = nullptr;
    ASSERT_EQ(ktrail_open_internal(&h, "stale-info", 4096, 1, "", kTestBuildId, nullptr), 0);
    KTRAIL_TRACE(h, 1, "", "before close");
    EXPECT_EQ(ktrail_close(h), 0);
    // The handle value is kept on purpose after the close; each call has to notice that it no
    // longer stands for a buffer.
    EXPECT_EQ(ktrail_internal(h, 1, 4, 0, "", "after close"), -1);
    EXPECT_EQ(ktrail_enable_configuration(h, nullptr), -EINVAL);
    EXPECT_EQ(ktrail_close(h), -EINVAL);
    // The buffer cannot be found by name either once its last handle is closed.
    EXPECT_EQ(ktrail_test_read("stale-info", 0, nullptr, nullptr), -ENOENT);

    ktrail_hdl_t again = open("stale-info", 4096);
    // The same name gets a new handle value; were it the same, the old copy would come back to
    // life and write into the new buffer.
    EXPECT_NE(again, h);
    EXPECT_EQ(ktrail_internal(h, 1, 4, 0, "", "stale"), -1);
    KTRAIL_TRACE(again, 1, "", "reopened");
    EXPECT_EQ(ktrail_test_lines("stale-info"), std::vector<std::string>{"reopened"});
}

TEST_F(KtrailTest, OpeningANameTwiceSharesOneBuffer) {
    ktrail_hdl_t a = nullptr, b = nullptr;
    ASSERT_EQ(ktrail_open_internal(&a, "shared-info", 4096, 1, "", kTestBuildId, nullptr), 0);
    ASSERT_EQ(ktrail_open_internal(&b, "shared-info", 4096, 1, "", kTestBuildId, nullptr), 0);
    // The second open returns the same handle, but both opens are counted: after the first close
    // the buffer still takes records, and only the second ends it.
    EXPECT_EQ(a, b);
    KTRAIL_TRACE(a, 1, "", "one");
    EXPECT_EQ(ktrail_close(a), 0);
    KTRAIL_TRACE(b, 1, "", "two");
    EXPECT_EQ(ktrail_test_lines("shared-info"), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(ktrail_close(b), 0);
    EXPECT_EQ(ktrail_internal(b, 1, 4, 0, "", "three"), -1);
}

// A driver opens some fifty buffers of up to 3 MB at its start: the file's
// pages that nothing wrote must not be brought into memory (read ahead and
// zeroed) by the first stores into its header and ring.
TEST_F(KtrailTest, AFreshBufferHoldsOnlyThePagesWritten) {
    const uint32_t size = 3072000;
    ktrail_hdl_t h = open("fresh-info", size);
    KTRAIL_TRACE(h, 1, "d", "first %d\n", 1);
    char path[512];
    ASSERT_EQ(ktrail_test_path("fresh-info", path, sizeof path), 0);
    // A second, read-only view of the file, only to ask which of its pages are in memory.
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << path;
    struct stat st;
    ASSERT_EQ(fstat(fd, &st), 0);
    void *map = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
    // The mapping outlives the descriptor, so it can be closed before the result is checked.
    close(fd);
    ASSERT_NE(map, MAP_FAILED);
    const long page = sysconf(_SC_PAGESIZE);
    // One byte for each page, with the file size rounded up to whole pages.
    std::vector<unsigned char> in(static_cast<size_t>((st.st_size + page - 1) / page));
    // mincore reports on the pages without touching them; reading through the mapping would bring
    // in the very pages being counted.
    ASSERT_EQ(mincore(map, static_cast<size_t>(st.st_size), in.data()), 0);
    munmap(map, static_cast<size_t>(st.st_size));
    size_t resident = 0;
    // Only the lowest bit of each byte says that the page is resident.
    for (unsigned char c : in) resident += c & 1u;
    // The header, a format slot, the format text and the record's chunk.
    EXPECT_LE(resident, 8u) << "of " << in.size() << " pages";
    EXPECT_EQ(ktrail_test_lines("fresh-info"), (std::vector<std::string>{"first 1\n"}));
}

TEST_F(KtrailTest, ClearHidesWhatWasWritten) {
    ktrail_hdl_t h = open("clear-info");
    KTRAIL_TRACE(h, 1, "", "old");
    EXPECT_EQ(ktrail_test_clear("clear-info"), 0);
    // Written after the clear through the same handle, so clearing neither closes the buffer nor
    // invalidates the handle.
    KTRAIL_TRACE(h, 1, "", "new");
    EXPECT_EQ(ktrail_test_lines("clear-info"), std::vector<std::string>{"new"});
    EXPECT_EQ(ktrail_test_clear("no-such"), -ENOENT);
}

// Each line of the writers below names its thread, its sequence number and
// a tag whose length depends on the thread; any mixing shows.
const std::regex kWriterLine("thread ([0-9]+) seq ([0-9]+) tag (t+)");

void writer(ktrail_hdl_t h, int t, int count) {
    // 7 * t + 1 characters: 1 for thread 0 and 50 for thread 7, so every writer has its own
    // length.
    std::string tag(size_t(t) * 7 + 1, 't');
    for (int i = 0; i < count; i++) {
        // The thread number is also the trace point id, so the record's header can be checked
        // against its text.
        KTRAIL_TRACE(h, uint32_t(t), "dDs", "thread %d seq %lu tag %s", t, uint64_t(i), tag.c_str());
    }
}

// Checks one line and remembers its sequence number by thread in last. Dense asks for exactly the
// next number, which holds when nothing was lost; otherwise the numbers need only grow. A thread's
// first line is taken as it comes. The ASSERT leaves only this helper, not the calling test.
void check_writer_line(const ktrail_test_line &l, std::map<int, long> *last, bool dense) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(l.text, m, kWriterLine)) << l.text;
    int t = std::stoi(m[1]);
    long seq = std::stol(m[2]);
    EXPECT_EQ(m[3].length(), t * 7 + 1);
    EXPECT_EQ(l.tp_id, uint32_t(t));
    auto it = last->find(t);
    if (it != last->end()) {
        if (dense) {
            EXPECT_EQ(seq, it->second + 1);
        } else {
            EXPECT_GT(seq, it->second);
        }
    }
    (*last)[t] = seq;
}

TEST_F(KtrailTest, ConcurrentWritersProduceIntactLines) {
    constexpr int kThreads = 8, kEach = 2500;
    ktrail_hdl_t h = open("mt-info", 3072000);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back(writer, h, t, kEach);
    }
    for (std::thread &th : threads) {
        th.join();
    }
    std::vector<ktrail_test_line> lines = ktrail_test_records("mt-info");
    // The ring is large enough for all 8 * 2500 = 20000 records, so each must be there.
    ASSERT_EQ(lines.size(), size_t(kThreads * kEach));
    std::map<int, long> last;
    std::map<int, uint32_t> tids;
    for (const ktrail_test_line &l : lines) {
        check_writer_line(l, &last, true);
        int t = int(l.tp_id);
        if (tids.count(t) == 0) {
            // The first line of each writer fixes its thread id, and every later line must carry
            // the same one.
            tids[t] = l.tid;
        }
        EXPECT_EQ(tids[t], l.tid);
    }
    EXPECT_EQ(tids.size(), size_t(kThreads));
}

TEST_F(KtrailTest, SmallRingUnderContentionStaysReadable) {
    constexpr int kThreads = 8;
    ktrail_hdl_t h = open("mt-small", 4096);
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done.load()) {
            // A new map for each read, since each one starts at whatever record is then the
            // oldest.
            std::map<int, long> last;
            for (const ktrail_test_line &l : ktrail_test_records("mt-small")) {
                EXPECT_FALSE(l.flags & KTRAIL_LINE_CORRUPT);
                // Not dense: with 64 chunks for eight writers, records can be overwritten before
                // or during the read.
                check_writer_line(l, &last, false);
            }
        }
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        // 160000 records in all, to keep the reader working against a ring that is being
        // overwritten.
        threads.emplace_back(writer, h, t, 20000);
    }
    for (std::thread &th : threads) {
        th.join();
    }
    // Set only after the writers have finished, so the reader runs alongside them to the end.
    done = true;
    reader.join();
    std::map<int, long> last;
    for (const ktrail_test_line &l : ktrail_test_records("mt-small")) {
        check_writer_line(l, &last, false);
    }
}

// Rings large enough for writers to reserve runs of positions per thread.
TEST_F(KtrailTest, RunsOfPositionsKeepEveryWritersRecordsInOrder) {
    constexpr uint32_t kRing = 262144;  // 4096 chunks
    // Cleared while the writer's run still has room: later records show.
    ktrail_hdl_t c = open("runs-clear", kRing);
    KTRAIL_TRACE(c, 1, "", "old");
    ASSERT_EQ(ktrail_test_clear("runs-clear"), 0);
    KTRAIL_TRACE(c, 1, "", "new");
    EXPECT_EQ(ktrail_test_lines("runs-clear"), std::vector<std::string>{"new"});

    // A lone writer leaves no gaps, across run ends and the end of the ring.
    ktrail_hdl_t w = open("runs-wrap", kRing);
    const std::string pad(97, 'p');
    // 20000 records in 4096 chunks make the writer pass the end of the ring several times.
    for (int i = 0; i < 20000; i++) {
        KTRAIL_TRACE(w, 1, "ds", "rec %d %s", i, pad.c_str() + (i * 13) % 97);
    }
    std::vector<std::string> lines = ktrail_test_lines("runs-wrap");
    ASSERT_GT(lines.size(), 1000u);
    // Skips the four characters of "rec " to get at the number.
    int first = std::stoi(lines[0].substr(4));
    for (size_t k = 0; k < lines.size(); k++) {
        // The search starts at the number, so it finds the space behind it and leaves out the pad.
        ASSERT_EQ(lines[k].substr(0, lines[k].find(' ', 4)), "rec " + std::to_string(first + int(k)));
    }
    EXPECT_EQ(first + int(lines.size()) - 1, 19999);

    // A thread whose run the others lapped writes its next record after
    // theirs, not over them.
    ktrail_hdl_t l = open("runs-lapped", kRing);
    // Orders the two threads: 0 until the slow one has written its first record, 1 while the fast
    // one fills the ring, 2 when the slow one may write again. wait(x) blocks as long as the value
    // is still x.
    std::atomic<int> step{0};
    std::thread slow([&] {
        KTRAIL_TRACE(l, 2, "d", "slow %d", 0);
        step = 1;
        step.notify_all();
        step.wait(1);
        KTRAIL_TRACE(l, 2, "d", "slow %d", 1);
    });
    step.wait(0);
    // 12288 records, at least one chunk each, go round the 4096 chunks three times, well past the
    // slow thread's position. The last is number 12287.
    for (int i = 0; i < 3 * 4096; i++) {
        KTRAIL_TRACE(l, 1, "d", "fast %d", i);
    }
    step = 2;
    step.notify_all();
    slow.join();
    lines = ktrail_test_lines("runs-lapped");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "slow 1");
    EXPECT_EQ(lines[lines.size() - 2], "fast 12287");
    ktrail_buffer_info_t info{};
    char path[512];
    ASSERT_EQ(ktrail_test_path("runs-lapped", path, sizeof path), 0);
    // Called without a line callback, just to fill in info.
    ASSERT_GT(ktrail_read_file(path, 0, &info, nullptr, nullptr), 0);
    EXPECT_EQ(info.dropped, 0u);

    // One thread on more buffers than it keeps runs for, in turn.
    std::vector<std::string> names;
    std::vector<ktrail_hdl_t> hs;
    for (int b = 0; b < 6; b++) {
        names.push_back("runs-many-" + std::to_string(b));
        hs.push_back(open(names.back().c_str(), kRing));
    }
    // Switching the buffer after every record makes the thread give up and take up runs all the
    // time.
    for (int i = 0; i < 500; i++) {
        for (int b = 0; b < 6; b++) {
            KTRAIL_TRACE(hs[size_t(b)], 1, "dd", "buf %d rec %d", b, i);
        }
    }
    for (int b = 0; b < 6; b++) {
        lines = ktrail_test_lines(names[size_t(b)].c_str());
        // Neither a record lost nor one in the wrong buffer: 500 in each, in the order written.
        ASSERT_EQ(lines.size(), 500u) << b;
        for (int i = 0; i < 500; i++) {
            EXPECT_EQ(lines[size_t(i)], "buf " + std::to_string(b) + " rec " + std::to_string(i));
        }
    }
}

TEST_F(KtrailTest, CloseWhileOthersTraceIsSafe) {
    ktrail_hdl_t h = nullptr;
    // Opened directly, because the test closes it itself while the writers are running.
    ASSERT_EQ(ktrail_open_internal(&h, "closing-info", 4096, 1, "", kTestBuildId, nullptr), 0);
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++) {
        threads.emplace_back([&, t] {
            while (!stop.load()) {
                KTRAIL_TRACE(h, 1, "d", "t %d", t);
            }
        });
    }
    std::this_thread::yield();
    // The writers may be in the middle of a record at this point; the close must still succeed.
    EXPECT_EQ(ktrail_close(h), 0);
    // Writers now hit a stale handle; open other buffers meanwhile, which
    // may reuse the slot under a new generation.
    ktrail_hdl_t other = open("closing-other", 4096);
    stop = true;
    for (std::thread &th : threads) {
        th.join();
    }
    // The writers went on with the old handle all the while; none of their records may land in the
    // new buffer.
    EXPECT_TRUE(ktrail_test_lines("closing-other").empty());
    EXPECT_EQ(ktrail_internal(other, 1, 4, 0, "", "x"), 0);
}

TEST_F(KtrailTest, OpenFailuresCanBeInjected) {
    // Lets two opens through and fails the next one: inj-a and inj-b succeed, inj-c gets -EIO.
    ktrail_test_fail_open(nullptr, 2, -EIO);
    ktrail_hdl_t a = open("inj-a"), b = open("inj-b");
    ktrail_hdl_t c = nullptr;
    EXPECT_EQ(ktrail_open_internal(&c, "inj-c", 4096, 1, "", kTestBuildId, nullptr), -EIO);
    EXPECT_EQ(c, nullptr);
    EXPECT_NE(a, nullptr);
    EXPECT_NE(b, nullptr);

    // With a name only opens of that name fail, and a count of 0 means from the first one on;
    // inj-y is not affected.
    ktrail_test_fail_open("inj-x", 0, -ENOMEM);
    open("inj-y");
    EXPECT_EQ(ktrail_open_internal(&c, "inj-x", 4096, 1, "", kTestBuildId, nullptr), -ENOMEM);
    ktrail_test_fail_open(nullptr, 0, 0);
    // The same name opens again once the injection is cleared; the fixture's open checks the
    // result.
    open("inj-x");
}

// Opens a buffer in a child process that then exits; its format lives in
// memory that is overwritten before the trace is read.
pid_t trace_in_child() {
    pid_t pid = fork();
    if (pid == 0) {
        ktrail_set_process_name("ktchild");
        ktrail_hdl_t h = nullptr;
        if (ktrail_open_internal(&h, "child-info", 4096, 5, "./child", kTestBuildId, nullptr) != 0) {
            // _exit skips the exit handlers and destructors copied from the parent, which would
            // otherwise act on the test's own state and root directory.
            _exit(1);
        }
        char fmt[64];
        strcpy(fmt, "child %d says %s\n");
        KTRAIL_TRACE(h, 1, "ds", fmt, 1, "hello");
        strcpy(fmt, "changed %d\n");
        KTRAIL_TRACE(h, 2, "d", fmt, 2);
        // Wipes the format after the last record, so a reader that still needed this memory would
        // show it. The buffer is left open at the exit, and its file stays behind for the parent.
        memset(fmt, 'X', sizeof fmt);
        _exit(0);
    }
    return pid;
}

// The status is that of pclose, a wait status and not the exit code itself; 0 still means that the
// command ended with 0. It is -1 when the command could not be started.
std::string run(const std::string &cmd, int *status) {
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    char buf[512];
    while (p != nullptr && fgets(buf, sizeof buf, p) != nullptr) {
        out += buf;
    }
    *status = p == nullptr ? -1 : pclose(p);
    return out;
}

TEST_F(KtrailTest, AnotherProcessReadsTheBuffers) {
    pid_t pid = trace_in_child();
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // The child must be gone before the file is read and before the tool is asked about its
    // folder.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::string prefix = "ktchild[" + std::to_string(pid) + "]";

    FileLines f = read_file(root_.path("/var/run/ktrail/" + prefix + "/child-info"));
    ASSERT_EQ(f.rc, 2);
    EXPECT_EQ(f.lines[0].text, "child 1 says hello\n");
    EXPECT_EQ(f.lines[1].text, "changed 2\n");
    EXPECT_EQ(f.info.pid, uint32_t(pid));
    EXPECT_STREQ(f.info.prefix, prefix.c_str());

    std::string show = KTRAIL_SHOW_PATH;
    // The three ways the tool accepts a process: its pid, the folder name and the bare program
    // name, which fits here because only one folder carries it.
    for (const std::string &who : {std::to_string(pid), prefix, std::string("ktchild")}) {
        // Quoted because the brackets of the folder name are pattern characters to the shell.
        std::string out = run(show + " '" + who + "' child-info", &status);
        EXPECT_EQ(status, 0) << who;
        // The brackets are special in a regular expression too, so each gets a backslash:
        // ktchild[12] becomes ktchild\[12\].
        std::regex want("== " + std::regex_replace(prefix, std::regex("[\\[\\]]"), "\\$&") +
                        "/child-info: 4096 bytes, 5 trace points, 0 dropped ==\n"
                        "[-0-9]+ [:0-9]+\\.[0-9]{6} [0-9]+ #1 child 1 says hello\n"
                        "[-0-9]+ [:0-9]+\\.[0-9]{6} [0-9]+ #2 changed 2\n");
        EXPECT_TRUE(std::regex_match(out, want)) << out;
    }
    run(show + " no-such-process 2>&1", &status);
    EXPECT_NE(status, 0);

    // The listing marks the child's folder as gone and ours as live; pruning
    // removes the child's alone.
    open("self-info");
    const std::string self = self_prefix();
    std::string listing = run(show, &status);
    EXPECT_NE(listing.find(prefix + " (gone)\n"), std::string::npos) << listing;
    // The newline straight after the name shows that this folder is not marked as gone.
    EXPECT_NE(listing.find(self + "\n"), std::string::npos) << listing;
    EXPECT_EQ(run(show + " --prune", &status), "removed " + prefix + "\n");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(run(show, &status), self + "\n");
    // A second run finds no folder left to remove and prints nothing.
    EXPECT_EQ(run(show + " --prune", &status), "");
    EXPECT_EQ(ktrail_folder_live(root_.path("/var/run/ktrail/" + self).c_str()), 1);
    // A folder whose process still runs is refused, so removing it does not depend on the caller
    // asking ktrail_folder_live first.
    EXPECT_EQ(ktrail_folder_remove(root_.path("/var/run/ktrail/" + self).c_str()), -EBUSY);
}

// A library that names the process again while it has buffers open (as a
// service library does in its host) leaves every buffer in the one folder.
TEST_F(KtrailTest, ProcessNameStaysWhileBuffersAreOpen) {
    ktrail_hdl_t first = open("named-first");
    ktrail_set_process_name("renamed");
    // The new name is ignored while a buffer is open, so the prefix is still the one from SetUp.
    EXPECT_EQ(std::string(ktrail_get_process_prefix()), self_prefix());
    ktrail_hdl_t second = open("named-second");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    char path[512];
    ASSERT_EQ(ktrail_test_path("named-second", path, sizeof path), 0);
    EXPECT_EQ(std::string(path), root_.path("/var/run/ktrail/" + self_prefix() + "/named-second"));
    int status = 0;
    // The listing holds a single folder, so nothing was created under the second name.
    EXPECT_EQ(run(std::string(KTRAIL_SHOW_PATH), &status), self_prefix() + "\n");
}

// A process that keeps its buffers in memory writes no file and still reads them.
TEST_F(KtrailTest, MemoryOnlyBuffersWriteNothing) {
    // Done in a child because the memory-only setting applies to the whole process and would
    // change the tests that follow.
    pid_t pid = fork();
    if (pid == 0) {
        ktrail_set_memory_only();
        ktrail_set_process_name("ktmemory");
        ktrail_hdl_t h = nullptr;
        if (ktrail_open_internal(&h, "memory-info", 4096, 1, "", kTestBuildId, nullptr) != 0) {
            _exit(1);
        }
        KTRAIL_TRACE(h, 1, "d", "kept %d\n", 7);
        std::vector<std::string> lines = ktrail_test_lines("memory-info");
        // The exit code tells the failures apart: 1 when the buffer did not open, 2 when the lines
        // read back were wrong.
        _exit(lines == std::vector<std::string>{"kept 7\n"} ? 0 : 2);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_FALSE(std::filesystem::exists(root_.path("/var/run/ktrail/ktmemory[" + std::to_string(pid) + "]")));
}

// Damaged copies of a good buffer file, at the offsets ktrail.h documents,
// must read as an error or as a corrupt-record notice.
TEST_F(KtrailTest, DamagedFilesGiveAClearErrorNotACrash) {
    ktrail_hdl_t h = open("damage-info", 4096);
    KTRAIL_TRACE(h, 1, "ds", "value %d %s", 5, "five");
    char path[512];
    ASSERT_EQ(ktrail_test_path("damage-info", path, sizeof path), 0);
    const std::string good = read_all(path);
    ASSERT_GT(good.size(), 4096u);
    uint64_t ring_off;
    // The ring's offset is read from the header at byte 48, so the damage hits the right place
    // wherever the ring starts.
    memcpy(&ring_off, good.data() + 48, 8);
    const size_t rec = size_t(ring_off) + 8;  // data of the first chunk: the first record

    // Returns a changed copy; good stays whole, so each case carries one kind of damage only.
    auto patched = [&](size_t at, const void *bytes, size_t n) {
        std::string s = good;
        memcpy(&s[at], bytes, n);
        return s;
    };
    const uint32_t huge = 0x7fffffff, bad_ref = 0xfffffff0;
    const uint16_t short_len = 3, long_len = 60000;
    // The record has two type letters, d and s, so nine stored arguments cannot be right.
    const uint8_t nstored = 9;
    struct Case {
        const char *what;
        std::string content;
        int rc;
    } cases[] = {
        {"empty", "", -EINVAL},
        {"header cut short", good.substr(0, 2000), -EINVAL},
        {"ring cut short", good.substr(0, good.size() - 64), -EINVAL},
        {"bad magic", patched(0, "XTRAIL1", 7), -EINVAL},
        {"chunk count past the end", patched(20, &huge, 4), -EINVAL},
        {"record shorter than its header", patched(rec, &short_len, 2), 1},
        {"record longer than any", patched(rec, &long_len, 2), 1},
        {"more arguments than type letters", patched(rec + 4, &nstored, 1), 1},
        {"format outside its area", patched(rec + 20, &bad_ref, 4), 1},
    };
    std::string dir = root_.path("/damaged");
    std::filesystem::create_directories(dir);
    for (const Case &c : cases) {
        std::string p = dir + "/f";
        // The stream is a temporary that closes at the end of the statement, so the content is in
        // the file before it is read.
        std::ofstream(p, std::ios::binary | std::ios::trunc) << c.content;
        FileLines f = read_file(p);
        EXPECT_EQ(f.rc, c.rc) << c.what;
        // Damage to the header or the file's length fails the whole read; a damaged record still
        // counts as one line, which carries the flag and a fixed text.
        if (c.rc == 1 && f.lines.size() == 1) {
            EXPECT_EQ(f.lines[0].flags, unsigned{KTRAIL_LINE_CORRUPT}) << c.what;
            EXPECT_EQ(f.lines[0].text, "<corrupt record>") << c.what;
        }
    }
    EXPECT_EQ(read_file(dir + "/missing").rc, -ENOENT);
    // A directory opens but holds no buffer, so it gives the same error as a damaged header.
    EXPECT_EQ(read_file(dir).rc, -EINVAL);
    // The live file was never written to, only its copies, and must still read as before.
    FileLines ok = read_file(path);
    ASSERT_EQ(ok.rc, 1);
    EXPECT_EQ(ok.lines[0].text, "value 5 five");

    int status = 0;
    std::ofstream(dir + "/f", std::ios::binary | std::ios::trunc) << patched(0, "XTRAIL1", 7);
    // The tool prints its message to stderr, which popen does not capture, hence the redirection.
    std::string out = run(std::string(KTRAIL_SHOW_PATH) + " -f " + dir + "/f 2>&1", &status);
    EXPECT_NE(status, 0);
    EXPECT_NE(out.find("not a trace buffer"), std::string::npos) << out;
}

}  // namespace
