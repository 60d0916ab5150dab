// The statistics callpoint on a record filled per test: its lists, the
// key echo of an instance entry, and the texts for a type or block the
// card does not have.
#include <string>
#include <vector>

#include "fabric_quenby_private.h"
#include "sfe_mgbl_fixture.h"

namespace {

using sfe_test::KeyPathBuilder;
using sfe_test::MgmtReply;

constexpr uint32_t kTypeList = 0x0fbe0a4f, kBlockList = 0x22c5f622, kText = 0x5692c443, kKeyEcho = 0x14fe4aaa;

class MgblStatsTest : public sfe_test::MgblFixture {
protected:
    // A line-card chassis, card 0/FC0 of three ASICs of class 3.
    void SetUp() override {
        MgblFixture::SetUp();
        for (uint32_t i = 0; i < 3; i++) unit(i, 0, 0, i);
        kolvane_info_p->card[0].num_sfe_asics = 3;
        kolvane_info_p->card[0].asic_class = 3;
    }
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
    kolvane_info_p->card[0].num_sfe_asics = 0;
    EXPECT_TRUE(walk(sfe_mgbl_statistics_get_next, kp).empty());
    KeyPathBuilder bad;
    bad.tag(SFE_MGBL_TAG_LOCATION).text("0/XX").tag(SFE_MGBL_TAG_INSTANCE);
    EXPECT_TRUE(walk(sfe_mgbl_statistics_get_next, bad).empty());
    sfe_mgbl_hal.is_kolvane_node_scope = [] { return 1; };
    EXPECT_EQ(walk(sfe_mgbl_statistics_get_next, kp).size(), 6u) << "node scope";
}

TEST_F(MgblStatsTest, TypeAndBlockLists) {
    KeyPathBuilder types;
    types.tag(kTypeList);
    const std::vector<std::string> names = walk(sfe_mgbl_statistics_get_next, types);
    EXPECT_EQ(names.size(), fabric_hal_max_sfe_asic_types());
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
    KeyPathBuilder type, block, card;
    type.tag(kTypeList).text("FE7200");
    EXPECT_EQ(leaf(object(sfe_mgbl_statistics_get_object, type), 0x001d5cb3), "FE7200");
    block.tag(kTypeList).text("FE7200").tag(kBlockList).text("LCM3");
    EXPECT_EQ(leaf(object(sfe_mgbl_statistics_get_object, block), 0x0eab2ba1), "LCM3");
    card.tag(SFE_MGBL_TAG_LOCATION).text("0/FC0");
    EXPECT_EQ(leaf(object(sfe_mgbl_statistics_get_object, card), 0x0c12ceb4), "location (R/S).");
}

}  // namespace
