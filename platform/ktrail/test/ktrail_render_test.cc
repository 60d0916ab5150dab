// What a record renders to: the size word rule, conversions, missing and
// surplus arguments, bounds, placeholders. Every case goes through a real
// buffer and back.
#include <unistd.h>

#include <bit>
#include <cstring>
#include <functional>
#include <string>
#include "fabric_regex.h"

#include "ktrail_fixture.h"

namespace {

// The size word rule, checked where call sites use it: at compile time.
static_assert(ktrail_size_word("") == 4 && ktrail_string_flag("") == 0);
// The word is 4 plus 1 for each d and 2 for each D.
static_assert(ktrail_size_word("d") == 5);
// Three D make 6, which would give 10; in these cases a sum of six or more adds one further, hence
// 11.
static_assert(ktrail_size_word("DDD") == 11);
static_assert(ktrail_size_word("s") == 4 && ktrail_string_flag("s") == 1);
// The same step with single units: five d give 9 in the table below, six give 11.
static_assert(ktrail_size_word("dddddd") == 11);

// Arguments must match the type string in number and kind.
static_assert(ktrail::types_match("sdD", decltype(ktrail::args_of("a", 1, 2L)){}));
// A char counts as a 32-bit argument, and nullptr passes both as a 64-bit value and as a string.
static_assert(ktrail::types_match("dDs", decltype(ktrail::args_of('c', nullptr, nullptr)){}));
static_assert(!ktrail::types_match("D", decltype(ktrail::args_of(1)){}));   // int read as 64-bit
static_assert(!ktrail::types_match("d", decltype(ktrail::args_of(2L)){}));  // long read as 32-bit
static_assert(!ktrail::types_match("s", decltype(ktrail::args_of(1)){}));
// Fewer arguments than type letters is a mismatch too.
static_assert(!ktrail::types_match("dd", decltype(ktrail::args_of(1)){}));
// A double is not taken for a d; the rendering case below passes the bits of 1.5 as a 64-bit
// integer under D.
static_assert(!ktrail::types_match("d", decltype(ktrail::args_of(1.5)){}));

// Strings add nothing to the size and only set the flag: sDsD is 4 + 2 + 2 = 8. DDDDD sums to 10,
// past five, so it is 4 + 10 + 1 = 15.
TEST(KtrailSizeWord, Table) {
    struct Case {
        const char *types;
        int size;
        int flag;
    } cases[] = {
        {"", 4, 0},      {"d", 5, 0},    {"dd", 6, 0},     {"D", 6, 0},      {"DDD", 11, 0},
        {"s", 4, 1},     {"sd", 5, 1},   {"ds", 5, 1},     {"ddddd", 9, 0},  {"dddddd", 11, 0},
        {"DDdd", 11, 0}, {"sDsD", 8, 1}, {"DDDDD", 15, 0}, {"dsdsds", 7, 1}, {"sss", 4, 1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ktrail_size_word(c.types), c.size) << c.types;
        EXPECT_EQ(ktrail_string_flag(c.types), c.flag) << c.types;
    }
}

using KtrailRender = KtrailTest;

// Pairs the expected text with a function that writes one record, so that the table can be traced
// first and compared afterwards by index.
struct RenderCase {
    const char *want;
    std::function<void(ktrail_hdl_t)> trace;
};

// Every use expands to its own lambda and so its own call site. __VA_OPT__ drops the comma when a
// case has no arguments. The trace point is fixed at 7, which the loop below checks.
#define CASE(want, types, fmt, ...) \
    RenderCase { \
        want, [](ktrail_hdl_t h) { KTRAIL_TRACE(h, 7, types, fmt __VA_OPT__(, ) __VA_ARGS__); } \
    }

TEST_F(KtrailRender, ConversionsTakeStoredArgumentsInOrder) {
    const RenderCase cases[] = {
        CASE("d=-5", "d", "d=%d", -5),
        CASE("u=4294967291", "d", "u=%u", -5),
        CASE("x=ff X=FF", "dd", "x=%x X=%X", 255, 255),
        CASE("[0000002a]", "d", "[%08x]", 42),
        CASE("[%]", "", "[%%]"),
        CASE("lx=123456789abc", "D", "lx=%lx", uint64_t{0x123456789abc}),
        CASE("llx=ffffffffffffffff", "D", "llx=%llx", ~0ull),
        CASE("ld=-9000000000", "D", "ld=%ld", int64_t{-9000000000}),
        CASE("lu=18446744073709551615", "D", "lu=%lu", ~0ul),
        CASE("p=0x1234", "D", "p=%p", reinterpret_cast<void *>(0x1234)),
        CASE("s=abc|", "s", "s=%s|", "abc"),
        CASE("[abc       ]", "s", "[%-10s]", "abc"),
        CASE("[       abc]", "s", "[%10s]", "abc"),
        CASE("[ab]", "s", "[%.2s]", "abc"),
        CASE("c=A", "d", "c=%c", 'A'),
        CASE("[   42]", "dd", "[%*d]", 5, 42),
        CASE("[42   ]", "dd", "[%-*d]", 5, 42),
        CASE("+7 0x1f", "dd", "%+d %#x", 7, 31),
        CASE("hhx=ff hd=-1", "dd", "hhx=%hhx hd=%hd", 0x1ff, 0xffff),
        CASE("zu=12", "D", "zu=%zu", size_t{12}),
        CASE("s=(null)", "s", "s=%s", static_cast<const char *>(nullptr)),
        // A 32-bit value under a 64-bit conversion, and the other way round.
        CASE("ffffffff -1 -1", "ddD", "%lx %ld %d", -1, -1, ~0ull),
        CASE("f=1.50", "D", "f=%.2f", std::bit_cast<uint64_t>(1.5)),
        CASE("ab", "d", "a%nb", 1),
        CASE("fsdb_activate: unit 3 link 17 state UP\n", "sdds", "%s: unit %d link %d state %s\n", "fsdb_activate", 3,
             17, "UP"),
        // What printf would misread is shown as what was stored.
        CASE("s=0x10 d=abc", "ds", "s=%s d=%d", 16, "abc"),
        // Not conversions: kept as written.
        CASE("keep %y and %5", "", "keep %y and %5"),
        CASE("end %", "", "end %"),
        // More conversions than arguments, and more arguments than conversions.
        CASE("a=1 b=<?> c=<?>", "d", "a=%d b=%d c=%s", 1),
        CASE("x=1", "ddd", "x=%d", 1, 2, 3),
        CASE("w=<?>", "", "w=%*d"),
    };
    // One buffer takes all the cases, so it has to hold them without wrapping; a lost record would
    // shift every later comparison.
    ktrail_hdl_t h = open("render-info");
    for (const RenderCase &c : cases) {
        c.trace(h);
    }
    std::vector<ktrail_test_line> lines = ktrail_test_records("render-info");
    // Must stop the test on a mismatch, since the loop indexes cases by line number.
    ASSERT_EQ(lines.size(), std::size(cases));
    for (size_t i = 0; i < lines.size(); i++) {
        EXPECT_EQ(lines[i].text, cases[i].want) << "case " << i;
        // Holds for the cases with missing or surplus arguments too: a placeholder in the text is
        // not by itself a flagged record.
        EXPECT_EQ(lines[i].flags, 0u) << cases[i].want;
        EXPECT_EQ(lines[i].tp_id, 7u);
    }
}

// Four limits, one record each: the stored string, a precision below it, the stored format and the
// width of a conversion.
TEST_F(KtrailRender, StringsFormatsAndWidthsAreBounded) {
    ktrail_hdl_t h = open("bounds-info");
    std::string big(1000, 'x');
    KTRAIL_TRACE(h, 1, "s", "%s", big.c_str());
    KTRAIL_TRACE(h, 2, "s", "%.3s|", big.c_str());
    std::string long_fmt(600, 'f');
    // The format has no conversion, so the rendered text is exactly the part of the format that
    // was kept.
    KTRAIL_TRACE(h, 3, "", long_fmt.c_str());
    KTRAIL_TRACE(h, 4, "d", "%2000000d", 1);
    std::vector<std::string> lines = ktrail_test_lines("bounds-info");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], std::string(KTRAIL_MAX_STRING, 'x'));
    EXPECT_EQ(lines[1], "xxx|");
    EXPECT_EQ(lines[2], std::string(KTRAIL_MAX_FORMAT, 'f'));
    // The width is cut to the renderer's maximum of 1024, and the one digit is padded up to it.
    EXPECT_EQ(lines[3].size(), 1024u);
}

TEST_F(KtrailRender, PlaceholdersExpandOnReadUnlessRaw) {
    ktrail_set_node_id(0x7f000001);
    ktrail_hdl_t h = open("msc-info");
    // The first argument is itself the text $n. It expands like the ones in the format, because
    // placeholders are replaced in the rendered text.
    KTRAIL_TRACE(h, 1, "sdd", "@msc_event entity_id=\"$n/$p/$T\" time=\"$S\" pairing_id=\"%s/%d/%d\"\n", "$n", 4321, 9);
    // Neither $5 nor a $ at the very end is a placeholder, so both must come back unchanged.
    KTRAIL_TRACE(h, 2, "", "cost $5, $");
    // Reset before reading: the expected 7f000001 can then only come from the record's own stamp.
    ktrail_set_node_id(0);

    std::vector<ktrail_test_line> lines = ktrail_test_records("msc-info");
    ASSERT_EQ(lines.size(), 2u);
    std::string ids = "7f000001/" + std::to_string(getpid()) + "/" + std::to_string(gettid());
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[0].text, m,
                                 std::regex("@msc_event entity_id=\"(.*)\" time=\"([0-9]+)\\.([0-9]{6})\" "
                                            "pairing_id=\"7f000001/4321/9\"\n")))
        << lines[0].text;
    EXPECT_EQ(m[1], ids);
    EXPECT_EQ(std::stoull(m[2]), lines[0].time_ns / 1000000000ull);
    EXPECT_EQ(lines[1].text, "cost $5, $");

    // The same record read raw keeps all the marks, the one that came in as an argument included.
    std::vector<std::string> raw = ktrail_test_lines("msc-info", KTRAIL_READ_RAW);
    EXPECT_EQ(raw[0], "@msc_event entity_id=\"$n/$p/$T\" time=\"$S\" pairing_id=\"$n/4321/9\"\n");
}

TEST_F(KtrailRender, SizeWordThatDisagreesWithTypesIsFlagged) {
    ktrail_hdl_t h = open("size-info");
    // The reference record: dD needs 4 + 1 + 2 = 7 and no string flag, which is what the macro is
    // expected to pass.
    KTRAIL_TRACE(h, 1, "dD", "%d %lu", 1, uint64_t{2});
    ktrail_internal(h, 2, 5, 0, "dD", "%d %lu", 1, uint64_t{2});  // size word should be 7
    ktrail_internal(h, 3, 7, 1, "dD", "%d %lu", 1, uint64_t{2});  // no string argument
    std::vector<ktrail_test_line> lines = ktrail_test_records("size-info");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].flags, 0u);
    EXPECT_EQ(lines[1].flags, unsigned{KTRAIL_LINE_SIZE_MISMATCH});
    EXPECT_EQ(lines[2].flags, unsigned{KTRAIL_LINE_SIZE_MISMATCH});
    // The mismatch is only a notice; the arguments follow the type string, so all three records
    // render alike.
    for (const ktrail_test_line &l : lines) {
        EXPECT_EQ(l.text, "1 2");
    }
}

TEST_F(KtrailRender, UnknownTypeLetterStopsArgumentsSafely) {
    ktrail_hdl_t h = open("types-info");
    // Only the d before the unknown x is stored. The second and third conversions find nothing and
    // print the marker, and the record is flagged as truncated.
    ktrail_internal(h, 1, 6, 0, "dxd", "%d %d %d", 1, 2, 3);
    // A null type string counts as no arguments.
    ktrail_internal(h, 2, 4, 0, nullptr, "no types %d");
    // A null format still leaves a record, with empty text.
    ktrail_internal(h, 3, 4, 0, "", nullptr);
    std::vector<ktrail_test_line> lines = ktrail_test_records("types-info");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].text, "1 <?> <?>");
    EXPECT_TRUE(lines[0].flags & KTRAIL_LINE_TRUNCATED);
    EXPECT_EQ(lines[1].text, "no types <?>");
    EXPECT_EQ(lines[2].text, "");
}

}  // namespace
