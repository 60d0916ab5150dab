// Message records, what a raise captures and logs, and its bounds.
#include "zeb_errmsg.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstddef>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include "fabric_regex.h"

#include "fabric_test_root.h"
#include "test_catalogue.h"
#include "zeb_errmsg_test.h"

namespace {

// Returns the log's lines without their newlines; the newline that ends the last message adds no
// empty entry, so the size equals the number of messages logged.
std::vector<std::string> log_lines(const fabric_test::TempRoot &root) {
    std::vector<std::string> out;
    std::istringstream in(root.read("/var/log/zeb_errmsg.log"));
    for (std::string l; std::getline(in, l);) {
        out.push_back(l);
    }
    return out;
}

// "<date> <time> zeb_errmsg_test[<pid>]: " before what a line says.
std::regex line_re(const std::string &rest) {
    // The argument is itself a regular expression, so callers escape parentheses and dots that
    // must match literally. The time has six fraction digits because emit prints microseconds.
    return std::regex(
        "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{6} "
        "zeb_errmsg_test\\[" +
        std::to_string(getpid()) + "\\]: " + rest);
}

TEST(ZebErrmsg, HelpersComputeAttributeWordAndMessageId) {
    struct Case {
        uint32_t got, want;
    } cases[] = {
        {ZEB_MSG_ATTR(3, 0), 0x00030000},     {ZEB_MSG_ATTR(4, 6), 0x00040006},
        {ZEB_MSG_ATTR(6, 7), 0x00060007},     {ZEB_MSG_ATTR(1, 0x12345), 0x00012345},
        {ZEB_MSG_ID(0x118A, 0), 0x118A0000},  {ZEB_MSG_ID(0x118A, 12), 0x118A000C},
        {ZEB_MSG_ID(0x1189, 19), 0x11890013},
    };
    // The second argument fills the low 16 bits: index 12 shows as 000C and index 19 as 0013 below
    // the component code.
    for (const Case &c : cases) {
        EXPECT_EQ(c.got, c.want);
    }
    EXPECT_EQ(ZEB_MSG_SEVERITY(0x00040006), 4);
}

TEST(ZebErrmsg, RecordsAreLaidOutAndExportedAsDeclared) {
    // These offsets hold for 8-byte pointers: four take 32 bytes, the two 32-bit words end at 40,
    // and 32 reserved bytes bring the size to 72.
    static_assert(offsetof(zeb_msg_rec_t, text) == 0 && offsetof(zeb_msg_rec_t, facility) == 8 &&
                  offsetof(zeb_msg_rec_t, category) == 16 && offsetof(zeb_msg_rec_t, mnemonic) == 24 &&
                  offsetof(zeb_msg_rec_t, attributes) == 32 && offsetof(zeb_msg_rec_t, msg_id) == 36 &&
                  sizeof(zeb_msg_rec_t) == 72);
    const zeb_msg_rec_t &r = zeb_msg_rec_ztest_link_shut;
    EXPECT_STREQ(r.text, "link %s is too noisy and will be shut down");
    EXPECT_STREQ(r.facility, "KOLVANE");
    EXPECT_STREQ(r.category, "FABRIC");
    EXPECT_STREQ(r.mnemonic, "LINK_SHUT");
    EXPECT_EQ(r.attributes, 0x00040006u);
    EXPECT_EQ(r.msg_id, 0x118A0009u);
    for (const zeb_msg_rec_t *rec :
         {&zeb_msg_rec_ztest_err_db_init, &zeb_msg_rec_ztest_link_shut, &zeb_msg_rec_ztest_plain}) {
        EXPECT_TRUE(zeb_msg_rec_rest_is_zero(rec)) << rec->mnemonic;
    }
    zeb_msg_rec_t dirty{};
    // Only the very last byte is set, so the helper must scan the reserved area to its end to
    // return false.
    dirty.reserved[sizeof dirty.reserved - 1] = 1;
    EXPECT_FALSE(zeb_msg_rec_rest_is_zero(&dirty));
    EXPECT_EQ(zeb_msg_rec_ztest_link_shut_getfn(), &r);

    // Found by name in the process, as the libraries that bind by name do.
    EXPECT_EQ(dlsym(RTLD_DEFAULT, "zeb_msg_rec_ztest_plain"), &zeb_msg_rec_ztest_plain);
    // The lookup by plain name works because ZEB_MSG_REC gives the getter C linkage; a mangled C++
    // name would not be found.
    auto getfn =
        reinterpret_cast<const zeb_msg_rec_t *(*)()>(dlsym(RTLD_DEFAULT, "zeb_msg_rec_ztest_err_db_init_getfn"));
    ASSERT_NE(getfn, nullptr);
    EXPECT_EQ(getfn(), &zeb_msg_rec_ztest_err_db_init);
    EXPECT_EQ(getfn()->msg_id, 0x118A0005u);
}

TEST(ZebErrmsg, RaisedMessagesAreCapturedAndLogged) {
    fabric_test::TempRoot root;
    // The kept messages are shared by the whole process, so each test that counts them first drops
    // what earlier tests raised.
    zeb_errmsg_test_clear();
    zeb_errmsg(zeb_msg_rec_ztest_link_shut_getfn(), 4, "0/FC0/1/17");
    // The ul suffix matters: the argument passes through varargs unconverted, and the record's %lx
    // reads an unsigned long.
    zeb_errmsg(zeb_msg_rec_ztest_err_db_init_getfn(), 3, 0x4010118a0000080bul);

    std::vector<zeb_test_msg> got = zeb_errmsg_test_messages();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].rec, &zeb_msg_rec_ztest_link_shut);
    EXPECT_EQ(got[0].severity, 4);
    EXPECT_EQ(got[0].text, "link 0/FC0/1/17 is too noisy and will be shut down");
    EXPECT_EQ(got[1].rec, &zeb_msg_rec_ztest_err_db_init);
    EXPECT_EQ(got[1].severity, 3);
    EXPECT_EQ(got[1].text, "kolvane failed to initialize the DB with error code: 0x4010118a0000080b . Exiting..");

    std::vector<std::string> lines = log_lines(root);
    ASSERT_EQ(lines.size(), 2u);
    // The id is printed with %08x, hence lower-case 118a here although the catalogue writes
    // 0x118A.
    EXPECT_TRUE(std::regex_match(
        lines[0],
        line_re("KOLVANE/FABRIC/4/LINK_SHUT \\(0x118a0009\\): link 0/FC0/1/17 is too noisy and will be shut down")))
        << lines[0];
    EXPECT_TRUE(std::regex_match(
        lines[1], line_re("KOLVANE/FABRIC/3/ERR_DB_INIT \\(0x118a0005\\): .*0x4010118a0000080b \\. Exiting\\.\\.")))
        << lines[1];

    zeb_errmsg_test_clear();
    EXPECT_EQ(zeb_errmsg_test_count(), 0u);
}

TEST(ZebErrmsg, TextsAreBoundedAndNullsHarmless) {
    fabric_test::TempRoot root;
    zeb_errmsg_test_clear();
    // A null record returns before anything is formatted, so nothing is kept or logged.
    zeb_errmsg(nullptr, 3, "ignored");
    EXPECT_EQ(zeb_errmsg_test_count(), 0u);

    // The text buffer holds 1024 bytes with its terminator, so 1023 of the 5000 characters
    // survive.
    std::string big(5000, 'b');
    zeb_errmsg(zeb_msg_rec_ztest_plain_getfn(), 6, big.c_str());
    // Every pointer in this record is null and is printed as an empty string, which leaves "//3/
    // (0x00000000): " with nothing after it.
    const zeb_msg_rec_t empty{};
    zeb_errmsg(&empty, 3);
    std::vector<zeb_test_msg> got = zeb_errmsg_test_messages();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].text, std::string(ZEB_MSG_MAX_TEXT - 1, 'b'));
    EXPECT_EQ(got[1].text, "");
    std::vector<std::string> lines = log_lines(root);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(std::regex_match(lines[1], line_re("//3/ \\(0x00000000\\): "))) << lines[1];
}

TEST(ZebErrmsg, ConcurrentRaisesWriteWholeLines) {
    fabric_test::TempRoot root;
    zeb_errmsg_test_clear();
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; t++) {
        threads.emplace_back([t] {
            // Each thread's text has its own length, from no x for thread 0 to 350 for thread 7,
            // so a line pieced together from two threads can be told from a whole one.
            std::string link = "thread" + std::to_string(t) + std::string(size_t(t) * 50, 'x');
            for (int i = 0; i < 100; i++) {
                zeb_errmsg(zeb_msg_rec_ztest_link_shut_getfn(), 4, link.c_str());
            }
        });
    }
    for (std::thread &th : threads) {
        th.join();
    }
    // 8 threads of 100 raises make 800, below ZEB_TEST_KEEP, so no message has been dropped from
    // the kept ones.
    EXPECT_EQ(zeb_errmsg_test_count(), 800u);
    std::vector<std::string> lines = log_lines(root);
    ASSERT_EQ(lines.size(), 800u);
    std::regex whole = line_re(
        "KOLVANE/FABRIC/4/LINK_SHUT \\(0x118a0009\\): link thread([0-7])(x*) is too noisy and will be shut down");
    for (const std::string &l : lines) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(l, m, whole)) << l;
        // The digit names the thread and so fixes the number of x: thread 3 must show exactly 150.
        EXPECT_EQ(m[2].length(), std::stoi(m[1]) * 50);
    }
}

TEST(ZebErrmsg, KeepsTheNewestMessagesOnly) {
    fabric_test::TempRoot root;
    zeb_errmsg_test_clear();
    // Raises 1100 messages, "0" to "1099". Each one past 1024 pushes out the oldest, so the 76
    // texts "0" to "75" are gone and "76" is at the front.
    for (int i = 0; i < ZEB_TEST_KEEP + 76; i++) {
        zeb_errmsg(zeb_msg_rec_ztest_plain_getfn(), 6, std::to_string(i).c_str());
    }
    std::vector<zeb_test_msg> got = zeb_errmsg_test_messages();
    ASSERT_EQ(got.size(), size_t{ZEB_TEST_KEEP});
    EXPECT_EQ(got.front().text, "76");
    EXPECT_EQ(got.back().text, std::to_string(ZEB_TEST_KEEP + 75));
}

TEST(ZebErrmsg, SyslogEntriesWithoutRecord) {
    fabric_test::TempRoot root;
    zeb_errmsg_test_clear();
    // A null loop will do, because syslog_init ignores its argument and messages are written at
    // once.
    EXPECT_EQ(syslog_init(nullptr), 0);
    orvane_syslog(2, "Failed to create ktrail buffers.");
    // A null text is still kept and logged, as an empty one, unlike a null record given to
    // zeb_errmsg.
    orvane_syslog(2, nullptr);
    std::vector<zeb_test_msg> got = zeb_errmsg_test_messages();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].rec, nullptr);
    // With no record, the priority is kept as the severity and also appears in the line as
    // "syslog/2".
    EXPECT_EQ(got[0].severity, 2);
    EXPECT_EQ(got[0].text, "Failed to create ktrail buffers.");
    EXPECT_EQ(got[1].text, "");
    std::vector<std::string> lines = log_lines(root);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(std::regex_match(lines[0], line_re("syslog/2: Failed to create ktrail buffers\\."))) << lines[0];
}

}  // namespace
