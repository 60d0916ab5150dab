// The statistics callpoint on a record filled per test: its lists, the
// key echo of an instance entry, the texts for a type or block the card
// does not have, and the counter texts of the plug-ins' reports.
#include <stdint.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fabric_quenby_private.h"
#include "fabric_test_text.h"
#include "sfe_mgbl_fixture.h"
#include "trevant_test.h"

namespace {

using sfe_test::KeyPathBuilder;
using sfe_test::MgmtReply;

constexpr uint32_t kTypeList = 0x0fbe0a4f, kBlockList = 0x22c5f622, kText = 0x5692c443, kKeyEcho = 0x14fe4aaa;

// Card 0/FC0 is described by two fields of its own: the ASIC count, which the instance list
// follows, and the ASIC class, which the type in a path must match. Class 2 goes with FE3600 and
// class 3 with FE7200. The plug-in state is reset on both sides of a test, so one test's plug-in
// does not reach the next.
class MgblStatsTest : public sfe_test::MgblFixture {
protected:
    // A line-card chassis, card 0/FC0 of three ASICs of class 3; no plug-in loaded.
    void SetUp() override {
        MgblFixture::SetUp();
        trevant_test_reset();
        for (uint32_t i = 0; i < 3; i++) unit(i, 0, 0, i);
        kolvane_info_p->card[0].num_sfe_asics = 3;
        kolvane_info_p->card[0].asic_class = 3;
    }
    void TearDown() override {
        trevant_test_reset();
        MgblFixture::TearDown();
    }
    // A null type or block leaves that row out of the path, which is how the tests ask for an
    // incomplete key.
    static KeyPathBuilder instance(const char *type, const char *block, const char *inst) {
        KeyPathBuilder kp;
        kp.tag(SFE_MGBL_TAG_LOCATION).text("0/FC0");
        if (type != nullptr) kp.tag(kTypeList).text(type);
        if (block != nullptr) kp.tag(kBlockList).text(block);
        kp.tag(SFE_MGBL_TAG_INSTANCE).text(inst);
        return kp;
    }
};

TEST_F(MgblStatsTest, InstanceListFollowsTheCard) {
    KeyPathBuilder kp;
    kp.tag(SFE_MGBL_TAG_LOCATION).text("0/FC0").tag(SFE_MGBL_TAG_INSTANCE);
    EXPECT_EQ(walk(sfe_mgbl_statistics_get_next, kp), (std::vector<std::string>{"0", "1", "2"}));
    // The instances come from the card's count, not from the valid units, of which there are still
    // three.
    kolvane_info_p->card[0].num_sfe_asics = 0;
    EXPECT_TRUE(walk(sfe_mgbl_statistics_get_next, kp).empty());
    KeyPathBuilder bad;
    bad.tag(SFE_MGBL_TAG_LOCATION).text("0/XX").tag(SFE_MGBL_TAG_INSTANCE);
    EXPECT_TRUE(walk(sfe_mgbl_statistics_get_next, bad).empty());
    // In node scope six instances are listed although the card's count is still 0 from above.
    sfe_mgbl_hal.is_kolvane_node_scope = [] { return 1; };
    EXPECT_EQ(walk(sfe_mgbl_statistics_get_next, kp).size(), 6u) << "node scope";
}

TEST_F(MgblStatsTest, TypeAndBlockLists) {
    KeyPathBuilder types;
    types.tag(kTypeList);
    const std::vector<std::string> names = walk(sfe_mgbl_statistics_get_next, types);
    EXPECT_EQ(names.size(), fabric_hal_max_sfe_asic_types());
    // Without this check an empty type list would skip the loop below and the block lists would go
    // untested.
    EXPECT_FALSE(names.empty());
    for (const std::string &t : names) {
        KeyPathBuilder blocks;
        blocks.tag(kTypeList).text(t.c_str()).tag(kBlockList);
        EXPECT_EQ(walk(sfe_mgbl_statistics_get_next, blocks).size(),
                  fabric_hal_sfe_asic_types_max_stats_block(t.c_str()))
            << t;
    }
    KeyPathBuilder no_type;
    no_type.tag(kBlockList);
    EXPECT_TRUE(walk(sfe_mgbl_statistics_get_next, no_type).empty());
}

TEST_F(MgblStatsTest, InstanceEntryTexts) {
    struct Row {
        const char *what;
        const char *type, *block, *inst;
        const char *text;  // nullptr: only the key echo
    };
    // A wrong type or block is told once, in the entry of instance 0; the same path for another
    // ASIC gives the key echo alone. The card is of class 3, so FE3600 is the type that does not
    // match. FMAC47 is in the table of FE7200 and gets as far as the plug-in, FMAC48 is not.
    const Row rows[] = {
        {"type of another class, first ASIC", "FE3600", "DCH", "0",
         "\n\rInValid asic-type=FE3600 for the location 0/FC0\n"},
        {"type of another class, other ASIC", "FE3600", "DCH", "1", nullptr},
        {"block past the table", "FE7200", "FMAC48", "0", "\n\rInValid block=FMAC48 for the asic-type=FE7200\n"},
        {"block past the table, other ASIC", "FE7200", "FMAC48", "2", nullptr},
        {"a block the card's plug-in does not answer", "FE7200", "FMAC47", "0",
         "Error getting stats for block FMAC47\n"},
        {"no such ASIC", "FE7200", "FMAC47", "5", nullptr},
        {"no block row", "FE7200", nullptr, "0", nullptr},
        {"no type row", nullptr, "FMAC47", "0", nullptr},
    };
    for (const Row &r : rows) {
        KeyPathBuilder kp = instance(r.type, r.block, r.inst);
        MgmtReply rep = object(sfe_mgbl_statistics_get_object, kp);
        EXPECT_EQ(leaf(rep, kKeyEcho), r.inst) << r.what;
        EXPECT_EQ(leaf(rep, kText), r.text != nullptr ? r.text : "<none>") << r.what;
    }
}

TEST_F(MgblStatsTest, NameEntries) {
    EXPECT_EQ(leaf(text_entry(sfe_mgbl_statistics_get_object, {{kTypeList, "FE7200"}}), 0x001d5cb3), "FE7200");
    EXPECT_EQ(
        leaf(text_entry(sfe_mgbl_statistics_get_object, {{kTypeList, "FE7200"}, {kBlockList, "LCM3"}}), 0x0eab2ba1),
        "LCM3");
    EXPECT_EQ(leaves(text_entry(sfe_mgbl_statistics_get_object, {{SFE_MGBL_TAG_LOCATION, "0/FC0"}}),
                     {0x3b59bbf5, 0x0c12ceb4}),
              (std::vector<std::string>{"0/FC0", "location (R/S)."}));
}

// The text of a block from the plug-in of the card's class, loaded as the
// driver loads it: every counter of the plug-in's report on its own line,
// the name padded to 36 characters, the value in 16 columns, "(ovf)" where
// the counter has an overflow bit and it is set.
TEST_F(MgblStatsTest, CounterTextsOfTheCardsPlugin) {
    // Which of the block's counters have an overflow bit.
    enum Ovf { kNone, kAll, kSome };
    struct Row {
        uint32_t asic_class;
        const char *type, *block, *inst;
        uint64_t value;
        size_t counters;
        Ovf ovf;
        std::vector<const char *> names;  // some of the counter names, as the report gives them
    };
    // The values try the column: 1234567 is padded on the left to 16 characters, while UINT64_MAX
    // has 20 digits and makes the line longer instead of being cut. CCS is one block whose counter
    // names carry CCS0 as well as CCS3.
    const Row rows[] = {
        {2, "FE3600", "CCS", "0", 7, 72, kAll, {"CCS0 CaptureFifoDscrdCnt", "CCS3 CtpInternalReachabilityCellsCnt"}},
        {2, "FE3600", "RTP", "2", UINT64_MAX, 1, kAll, {"RTP DrhpMcsffHitCnt"}},
        {3, "FE7200", "DCH0", "2", UINT64_MAX, 19, kNone, {"DCH0 DchDchTotCellCntP0", "DCH0 DchUnreachDestCnt"}},
        {3, "FE7200", "DCML7", "1", 1234567, 16, kSome, {"DCML7 DcmlCtpInternalReachabilityCellsCnt"}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.block);
        // Each row loads the plug-in of its own class, so the one of the row before has to go
        // first.
        trevant_test_reset();
        ASSERT_EQ(sfe_asic_hal_init(r.asic_class), 0u);
        // The card's class has to agree with the type in the path, or the entry would answer with
        // the text for a wrong type.
        kolvane_info_p->card[0].asic_class = r.asic_class;
        sfe_device_ctx_t &d = kolvane_info_p->device[static_cast<uint32_t>(r.inst[0] - '0')];
        // All counters get the same value and all overflow bytes are set, so a line without
        // "(ovf)" means a counter that has no overflow bit, not one whose bit is clear.
        for (uint64_t &c : d.aggr_stats.asic_counters) c = r.value;
        for (uint8_t &o : d.stats_ovf.asic_ovf) o = 1;
        KeyPathBuilder kp = instance(r.type, r.block, r.inst);
        const std::string text = leaf(object(sfe_mgbl_statistics_get_object, kp), kText);
        const std::string head = std::string(r.block) + " statistics for Instance 0/FC0/" + r.inst +
                                 ":\n--------------------------------------\n";
        ASSERT_EQ(text.rfind(head, 0), 0u) << text;
        ASSERT_EQ(text.substr(text.size() - 2), "\n\n");
        const std::string value = fabric_test::format("%16llu", static_cast<unsigned long long>(r.value));
        std::vector<std::string> names;
        size_t marked = 0;
        // The text ends in an empty line; stopping one character short leaves that last newline
        // out of the parse.
        for (size_t at = head.size(); at < text.size() - 1;) {
            const size_t nl = text.find('\n', at);
            const std::string line = text.substr(at, nl - at);
            at = nl + 1;
            const size_t colon = line.find(": ");
            ASSERT_NE(colon, std::string::npos) << line;
            names.push_back(line.substr(0, colon));
            // The padding stands between the colon and the value. "RTP DrhpMcsffHitCnt" has 19
            // characters, so 17 spaces come before the value column; a name of 36 or more gets
            // none.
            const std::string rest = line.substr(colon + 2),
                              plain = std::string(colon < 36 ? 36 - colon : 0, ' ') + value;
            EXPECT_TRUE(rest == plain || rest == plain + "(ovf)") << line;
            marked += rest == plain + "(ovf)";
        }
        EXPECT_EQ(names.size(), r.counters) << text;
        // kSome passes when some lines are marked and some are not: neither of the two comparisons
        // may hold.
        EXPECT_EQ(marked == 0, r.ovf == kNone) << text;
        EXPECT_EQ(marked == names.size(), r.ovf == kAll) << text;
        for (const char *n : r.names)
            EXPECT_NE(std::find(names.begin(), names.end(), n), names.end()) << n << "\n" << text;
    }
}

// Reports no real family gives, from a double in the plug-in's place: more
// than one block, and counters whose lines pass the text's 8,191 characters.
TEST_F(MgblStatsTest, CounterTextsOfReportsOfSeveralBlocksOrPastTheTextsSize) {
    trevant_test_plugin_file(2, SFE_STATS_DOUBLE);
    ASSERT_EQ(sfe_asic_hal_init(2), 0u);
    kolvane_info_p->card[0].asic_class = 2;
    // The double answers this block with a report of two blocks, and the text is then just the
    // count.
    KeyPathBuilder two = instance("FE3600", "DCH", "0");
    EXPECT_EQ(leaf(object(sfe_mgbl_statistics_get_object, two), kText), "num_blks is 2\n");
    // A line is 55 characters of name, too long to be padded, then ": ", 20 digits, "(ovf)" and a
    // newline, 83 in all. A hundred of them make 8,300, so the limit falls inside the list and the
    // reply must be the exact start of the full text.
    std::string full = "CCS statistics for Instance 0/FC0/1:\n--------------------------------------\n";
    for (int i = 0; i < 100; i++)
        full += fabric_test::format("%02d%s: 18446744073709551615(ovf)\n", i, std::string(53, 'c').c_str());
    full += "\n";
    ASSERT_GT(full.size(), 8191u);
    KeyPathBuilder cut = instance("FE3600", "CCS", "1");
    const std::string text = leaf(object(sfe_mgbl_statistics_get_object, cut), kText);
    EXPECT_EQ(text.size(), 8191u);
    EXPECT_EQ(text, full.substr(0, 8191));
}

}  // namespace
