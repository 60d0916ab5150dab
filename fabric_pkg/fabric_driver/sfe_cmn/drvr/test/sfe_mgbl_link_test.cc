// The link information entries as the agent reads them, on a record filled
// per test: which leaves the key path selects, their texts, and keys that
// name nothing the driver has.
#include <string>
#include <vector>

#include "sfe_mgbl_fixture.h"

namespace {

using fabric_test::int32_key;
using fabric_test::int64_key;
using sfe_test::KeyPathBuilder;
using sfe_test::MgmtReply;

// kStatus, kStatus2 and kCounters go into key paths as elements that pick a group of leaves; the
// constants after them are leaf tags looked up in the reply.
constexpr uint32_t kStatus = 0x377779cf, kStatus2 = 0x02068822, kCounters = 0x75fe7a52;
constexpr uint32_t kLinkText = 0x07184479, kPhy = 0x1bd78613, kSpeed = 0x54d4e36d, kOper = 0x2d059e8a,
                   kAdmin = 0x5a971016, kFar = 0x36ddf17b, kHwFar = 0x70936060, kCxp = 0x3e094742,
                   kCxpLane = 0x0628a1b4, kRxCells = 0x55cd1aff, kTxCells = 0x3d1fcddf, kTxInfo1 = 0x6073a7cc;

// Fills link 5 of one unit on both sides and reads its entries back. The values set here are the
// inputs of the texts expected further down, so a changed value needs its expected text changed
// too.
class MgblLinkTest : public sfe_test::MgblFixture {
protected:
    // Unit 2 (card 0/FC0, instance 2), link 5.
    void SetUp() override {
        MgblFixture::SetUp();
        sfe_device_ctx_t &d = unit(2, 0, 0, 2);
        sfe_rx_link_t &rx = d.rx_link[5];
        rx.this_link.link_num = 5;
        rx.this_link.phy_link_num = 5;
        rx.this_link.link_stage = 2;
        rx.speed = 25781;
        // State 6 reads "DN" in the plain status, "PSH" once the path has the detail element, and
        // "PERM_SHUT" in a history entry.
        rx.oper_state = 6;
        rx.far_end_link.link_stage = 0;
        rx.far_end_link_hw.asic_id.rack_num = 255;
        rx.far_end_link_hw.link_stage = 2;
        d.tx_link[5].this_link.link_num = 5;
        d.tx_link[5].this_link.phy_link_num = 9;
        d.tx_link[5].cxp_id = 255;
        d.tx_link[5].oper_state = 6;
        d.tx_link[5].tx_info_1 = 7;
        d.aggr_stats.link[5].RX_Data_cell_counter = 1234;
        d.aggr_stats.link[5].TX_Data_cell_counter = 4321;
    }
    // The order of the path is location, instance, the group elements, the range list and the link
    // key. The range keys 0 and 255 admit link 5, and the range tag, not the link key, tells RX
    // from TX.
    static KeyPathBuilder link_path(uint32_t range, std::vector<uint32_t> elements, int64_t key) {
        KeyPathBuilder kp;
        kp.tag(SFE_MGBL_TAG_LOCATION).text("0/FC0").tag(SFE_MGBL_TAG_INSTANCE).text("2");
        for (uint32_t e : elements) kp.tag(e);
        kp.tag(range).keys({int32_key(0), int32_key(255)}).tag(SFE_MGBL_TAG_LINK).keys({int64_key(key)});
        return kp;
    }
};

// A link key holds the unit in the upper 32 bits and the link in the lower: unit 2, link 5 gives
// 8589934597.
constexpr int64_t kKey = (int64_t{2} << 32) | 5;

TEST_F(MgblLinkTest, LinkEntryLeavesFollowTheKeyPath) {
    struct Row {
        const char *what;
        uint32_t range;
        std::vector<uint32_t> elements;
        size_t leaves;
        std::vector<std::pair<uint32_t, const char *>> expect;
    };
    const Row rows[] = {
        {"RX, no group", SFE_MGBL_TAG_RX_RANGE, {}, 1, {{kLinkText, "0/FC0/2/5"}}},
        {"RX status",
         SFE_MGBL_TAG_RX_RANGE,
         {kStatus},
         18,
         {{kPhy, "-"},
          {kSpeed, "25.78"},
          {kOper, "DN"},
          {kAdmin, "UP"},
          {kFar, "NC"},
          {kHwFar, "n/a"},
          {kCxp, "-"},
          {kCxpLane, "-"},
          {kRxCells, "<none>"}}},
        {"RX status, detail", SFE_MGBL_TAG_RX_RANGE, {SFE_MGBL_TAG_DETAIL, kStatus2}, 18, {{kOper, "PSH"}}},
        {"RX counters", SFE_MGBL_TAG_RX_RANGE, {kCounters}, 9, {{kRxCells, "1234"}, {kOper, "<none>"}}},
        {"RX both", SFE_MGBL_TAG_RX_RANGE, {kStatus, kCounters}, 26, {{kRxCells, "1234"}}},
        {"TX status", SFE_MGBL_TAG_TX_RANGE, {}, 7, {{kPhy, "9"}, {kOper, "DN"}, {kTxInfo1, "7"}}},
        {"TX status, detail", SFE_MGBL_TAG_TX_RANGE, {SFE_MGBL_TAG_DETAIL}, 7, {{kOper, "PSH"}}},
        {"TX counters", SFE_MGBL_TAG_TX_RANGE, {kCounters}, 6, {{kTxCells, "4321"}, {kOper, "<none>"}}},
    };
    for (const Row &r : rows) {
        KeyPathBuilder kp = link_path(r.range, r.elements, kKey);
        bool found = false;
        MgmtReply rep = object(sfe_mgbl_link_info_get_object, kp, &found);
        EXPECT_TRUE(found) << r.what;
        EXPECT_EQ(rep.values.size(), r.leaves) << r.what;
        ASSERT_FALSE(rep.values.empty()) << r.what;
        EXPECT_EQ(rep.values[0].tag, kLinkText) << r.what;
        EXPECT_NE(leaf(rep, kLinkText), "") << r.what;
        for (const auto &[tag, text] : r.expect) EXPECT_EQ(leaf(rep, tag), text) << r.what << " " << std::hex << tag;
    }
}

TEST_F(MgblLinkTest, KeysThatNameNoLinkAreNotFound) {
    // Unit 36 with link 0, then the valid unit 2 with link 256, so each half of the key is refused
    // on its own.
    const int64_t keys[] = {int64_t{36} << 32, (int64_t{2} << 32) | 256};
    for (int64_t key : keys) {
        KeyPathBuilder kp = link_path(SFE_MGBL_TAG_RX_RANGE, {kStatus}, key);
        // Starts as true so that a callpoint that reports nothing about the entry cannot pass for
        // not found.
        bool found = true;
        object(sfe_mgbl_link_info_get_object, kp, &found);
        EXPECT_FALSE(found) << key;
    }
    KeyPathBuilder none;
    none.tag(SFE_MGBL_TAG_LOCATION).text("0/FC0").tag(SFE_MGBL_TAG_LINK).keys({int64_key(kKey)});
    bool found = true;
    object(sfe_mgbl_link_info_get_object, none, &found);
    EXPECT_FALSE(found) << "no link range list";
}

TEST_F(MgblLinkTest, CardAndRangeEntries) {
    EXPECT_EQ(
        leaves(text_entry(sfe_mgbl_link_info_get_object, {{SFE_MGBL_TAG_LOCATION, "0/FC0"}}), {0x3b59bbf5, 0x0c12ceb4}),
        (std::vector<std::string>{"0/FC0", "location (R/S)."}));
    KeyPathBuilder range;
    range.tag(SFE_MGBL_TAG_LOCATION).text("0/FC0").tag(SFE_MGBL_TAG_TX_RANGE).keys({int32_key(3), int32_key(9)});
    EXPECT_EQ(leaves(object(sfe_mgbl_link_info_get_object, range), {0x3c42fbf6, 0x5a0bf93d}),
              (std::vector<std::string>{"3", "9"}));
    KeyPathBuilder other;
    other.tag(0x1234).keys({int32_key(3)});
    bool found = true;
    object(sfe_mgbl_link_info_get_object, other, &found);
    EXPECT_FALSE(found);
}

TEST_F(MgblLinkTest, InstanceEntryNeedsAnAsicOfTheCard) {
    // SetUp makes unit 2 instance 2 of card 0/FC0, so "2" brings two more leaves. "7" is a number
    // without such an ASIC and "x" is no number; both get the bare echo of the key.
    const struct {
        const char *instance;
        size_t leaves;
    } rows[] = {{"2", 3}, {"7", 1}, {"x", 1}};
    for (const auto &r : rows) {
        KeyPathBuilder kp;
        kp.tag(SFE_MGBL_TAG_LOCATION).text("0/FC0").tag(SFE_MGBL_TAG_INSTANCE).text(r.instance);
        MgmtReply rep = object(sfe_mgbl_link_info_get_object, kp);
        EXPECT_EQ(rep.values.size(), r.leaves) << r.instance;
        EXPECT_EQ(leaf(rep, 0x14fe4aaa), r.instance);
    }
}

TEST_F(MgblLinkTest, HistoryEntriesReadTheRingFromItsStart) {
    // Index 0 is the entry at start, and later ones wrap round the ring of five: (4 + 0) % 5 = 4
    // for the first path and (4 + 1) % 5 = 0 for the second, which is why entries 4 and 0 are
    // filled.
    sfe_link_history_t &h = kolvane_info_p->device[2].rx_link[5].history;
    h.count = 2;
    h.start = 4;
    // The flags choose which states are shown. With 2 the operational state alone appears, and the
    // admin state set below stays an empty text; with 7 all three states appear.
    h.entry[4].flags = 2;
    h.entry[4].oper_state = 6;
    h.entry[4].admin_state = 1;
    strcpy(h.entry[4].reason, "FAR_END_DOWN");
    h.entry[0].flags = 7;
    h.entry[0].admin_state = 1;
    h.entry[0].oper_state = 1;
    h.entry[0].error_state = 1;
    auto path = [](int32_t index) {
        KeyPathBuilder kp = link_path(SFE_MGBL_TAG_RX_RANGE, {SFE_MGBL_TAG_DETAIL}, kKey);
        kp.tag(SFE_MGBL_TAG_HISTORY).keys({int32_key(index)});
        return kp;
    };
    KeyPathBuilder first = path(0), second = path(1), negative = path(-1);
    MgmtReply r0 = object(sfe_mgbl_link_info_get_object, first);
    EXPECT_EQ(leaf(r0, kAdmin), "");
    EXPECT_EQ(leaf(r0, kOper), "PERM_SHUT");
    EXPECT_EQ(leaf(r0, 0x38ee2a11), "");
    EXPECT_EQ(leaf(r0, 0x2de1a7bf), "FAR_END_DOWN");
    MgmtReply r1 = object(sfe_mgbl_link_info_get_object, second);
    EXPECT_EQ(leaf(r1, kAdmin), "ADMIN_DN");
    EXPECT_EQ(leaf(r1, kOper), "OPER_UP");
    EXPECT_EQ(leaf(r1, 0x38ee2a11), "ERROR_SHUT");
    EXPECT_NE(leaf(r1, 0x07dd53f9), "NA");
    EXPECT_EQ(object(sfe_mgbl_link_info_get_object, negative).values.size(), 1u) << "only the index";
}

}  // namespace
