// The port statistics lists and entries on a record filled per test: ports
// by stage and side, one port named by its location, and the counters.
#include <string>
#include <vector>

#include "sfe_mgbl_fixture.h"

namespace {

using fabric_test::int32_key;
using fabric_test::int64_key;
using sfe_test::KeyPathBuilder;
using sfe_test::MgmtReply;

// The first row holds elements of key paths, the second leaf tags of a port entry.
constexpr uint32_t kStageList = 0x009e8010, kPorts = 0x3e86ff7a, kPortList = 0x353088a3, kNodeList = 0x47a7df89;
constexpr uint32_t kPort = 0x46111c41, kHasErrors = 0x1b1acae2, kCrc = 0x00302a53, kRxCells = 0x55cd1aff;

// Sets up four RX links on two ASICs, with stages that can differ by side, and reads them through
// the port statistics callpoints. A port is listed when the stage of the side asked for matches;
// its key carries unit and link as in the link entries.
class MgblPortsTest : public sfe_test::MgblFixture {
protected:
    // Rack 240 (F0); units 4 (slot 1, instance 1) and 5 (slot 1, instance 2).
    void SetUp() override {
        MgblFixture::SetUp();
        kolvane_info_p->rack_type = 1;
        kolvane_info_p->rack_num = 240;
        // Unit 3 would be instance 0 of slot 1 and is left out, so a location with instance 0
        // finds no ASIC.
        for (uint32_t u : {4u, 5u}) {
            sfe_device_ctx_t &d = unit(u, 240, 1, u - 3);
            d.max_links = 64;
        }
        // Stage value 3 is "s2" and 4 is "s3". Link 10 of unit 4 differs by side, so it belongs to
        // the TX list of s2 and the RX list of s3.
        link(4, 3, 3, 3);                                         // S2
        link(4, 10, 4, 3);                                        // RX S3, TX S2
        link(5, 45, 4, 4);                                        // S3
        kolvane_info_p->device[5].rx_link[46].is_link_valid = 1;  // TX record not valid
        kolvane_info_p->device[5].rx_link[46].this_link.link_stage = 4;
    }
    // Marks both directions valid; link 46 above is set by hand because it needs a valid RX record
    // without a valid TX one.
    static void link(uint32_t u, uint32_t l, uint32_t rx_stage, uint32_t tx_stage) {
        sfe_device_ctx_t &d = kolvane_info_p->device[u];
        d.rx_link[l].is_link_valid = d.tx_link[l].is_link_valid = 1;
        d.rx_link[l].this_link.link_stage = rx_stage;
        d.tx_link[l].this_link.link_stage = tx_stage;
    }
    // Without an RX range the list is the TX side's. The location, if given, must name a whole
    // port, as F0/FC1/2/45 for rack F0, slot 1, instance 2, link 45, and narrows the list to it.
    static KeyPathBuilder ports(const char *stage, bool rx, const char *loc = nullptr) {
        KeyPathBuilder kp;
        if (loc != nullptr) kp.tag(SFE_MGBL_TAG_LOCATION).text(loc);
        kp.tag(kStageList).text(stage).tag(kPorts);
        if (rx) kp.tag(SFE_MGBL_TAG_RX_RANGE).keys({int32_key(0), int32_key(255)});
        kp.tag(kPortList);
        return kp;
    }
    // Keys come out of a walk as decimal text: unit 5, link 45 is 21474836525.
    static std::string key(uint32_t u, uint32_t l) { return std::to_string((int64_t{u} << 32) | l); }
};

TEST_F(MgblPortsTest, PortsOfAStage) {
    struct Row {
        const char *what;
        const char *stage;
        bool rx;
        const char *loc;
        std::vector<std::string> keys;
    };
    const Row rows[] = {
        {"TX s2", "s2", false, nullptr, {key(4, 3), key(4, 10)}},
        {"RX S2, any case", "S2", true, nullptr, {key(4, 3)}},
        {"RX s3: a port without a valid TX record is left out", "s3", true, nullptr, {key(4, 10), key(5, 45)}},
        {"fia is accepted", "FIA", false, nullptr, {}},
        {"no such stage", "s4", false, nullptr, {}},
        {"one port", "s3", false, "F0/FC1/2/45", {key(5, 45)}},
        {"one port not of the stage", "s2", false, "F0/FC1/2/45", {}},
        {"another rack", "s3", false, "F1/FC1/2/45", {}},
        {"no such ASIC", "s3", false, "F0/FC1/0/45", {}},
        {"not a port location", "s3", false, "F0/FC1", {}},
    };
    for (const Row &r : rows) {
        KeyPathBuilder kp = ports(r.stage, r.rx, r.loc);
        EXPECT_EQ(walk(sfe_mgbl_port_stats_get_next, kp), r.keys) << r.what;
    }
    // The last row's location has no instance or link part; besides the empty list it leaves this
    // trace.
    EXPECT_TRUE(traced("mgbl-error", "Unable to extract R/S/A/L: F0/FC1"));
}

// Other lists of the callpoint: stages, cards and nodes, which need nothing above them in the
// path, and an unknown element, which gives an empty list.
TEST_F(MgblPortsTest, OtherLists) {
    KeyPathBuilder stages, card, node, other;
    stages.tag(kStageList);
    EXPECT_EQ(walk(sfe_mgbl_port_stats_get_next, stages), (std::vector<std::string>{"s1", "s2", "s3"}));
    card.tag(SFE_MGBL_TAG_LOCATION);
    EXPECT_EQ(walk(sfe_mgbl_port_stats_get_next, card), (std::vector<std::string>{"0/FC1/CPU0/0/0"}));
    node.tag(kNodeList);
    EXPECT_EQ(walk(sfe_mgbl_port_stats_get_next, node).size(), 1u) << "one card";
    other.tag(0x1234);
    EXPECT_TRUE(walk(sfe_mgbl_port_stats_get_next, other).empty());
}

TEST_F(MgblPortsTest, PortEntry) {
    sfe_link_stats_t &s = kolvane_info_p->device[5].aggr_stats.link[45];
    s.RX_Data_cell_counter = 77;
    s.error_token_count = 3;
    auto entry = [](int64_t k, bool detail, bool stage = true) {
        KeyPathBuilder kp;
        if (stage) kp.tag(kStageList).text("s1");
        if (detail) kp.tag(SFE_MGBL_TAG_DETAIL);
        kp.tag(kPorts).tag(kPortList).keys({int64_key(k)});
        return object(sfe_mgbl_port_stats_get_object, kp);
    };
    const int64_t k = (int64_t{5} << 32) | 45;
    MgmtReply r = entry(k, true);
    // The 17 values are 3 leading leaves, 13 counts and the error flag. The 8 error counts join
    // them, for 25, once the flag is true.
    EXPECT_EQ(r.values.size(), 17u);
    EXPECT_EQ(leaf(r, 0x348c474a), "F0");
    // With the detail element the port text starts with the stage of the path: "s1" here, although
    // link 45 is set up as an s3 port. Without it the text is the location alone.
    EXPECT_EQ(leaf(r, kPort), "s1/F0/FC1/2/45");
    EXPECT_EQ(leaf(r, kRxCells), "77");
    EXPECT_EQ(leaf(r, kHasErrors), "false") << "error tokens alone are no link error";
    EXPECT_EQ(leaf(r, kCrc), "<none>");
    // A CRC error raises the flag, and the token count of 3 that did not raise it is then sent
    // too.
    s.link_crc_error = 2;
    r = entry(k, false);
    EXPECT_EQ(r.values.size(), 25u);
    EXPECT_EQ(leaf(r, kPort), "F0/FC1/2/45");
    EXPECT_EQ(leaf(r, kCrc), "2");
    EXPECT_EQ(leaf(r, 0x6d680388), "3");
    // Each counter from its own field, in the record's order: the 13 cell and
    // byte counts (C_UINT64), the error flag, the 8 error counts (C_UINT32).
    uint64_t *counts[] = {&s.TX_Control_cells_counter,
                          &s.TX_Data_cell_counter,
                          &s.TX_Data_byte_counter,
                          &s.RX_CRC_errors_counter,
                          &s.RX_LFEC_FEC_correctable_error,
                          &s.RX_Control_cells_counter,
                          &s.RX_Data_cell_counter,
                          &s.RX_Data_byte_counter,
                          &s.RX_dropped_retransmitted_control,
                          &s.TX_Asyn_fifo_rate,
                          &s.RX_Asyn_fifo_rate,
                          &s.RX_LFEC_FEC_uncorrectable_erros,
                          &s.RX_8b_10b_code_errors};
    uint32_t *errors[] = {&s.link_crc_error,        &s.link_size_error,        &s.link_mis_align_error,
                          &s.link_code_group_error, &s.link_no_sig_lock_error, &s.link_no_sig_accept_error,
                          &s.link_tokens_error,     &s.error_token_count};
    // Different numbers, 100 to 112 and 200 to 207, tie each value to one field, so two fields
    // swapped in the reply would fail.
    for (size_t i = 0; i < 13; i++) *counts[i] = 100 + i;
    for (size_t i = 0; i < 8; i++) *errors[i] = static_cast<uint32_t>(200 + i);
    r = entry(k, false);
    ASSERT_EQ(r.values.size(), 25u);
    for (size_t i = 0; i < 13; i++) {
        EXPECT_EQ(r.values[3 + i].v.type, static_cast<uint32_t>(C_UINT64)) << i;
        EXPECT_EQ(r.values[3 + i].v.u, 100 + i) << i;
    }
    EXPECT_EQ(r.values[16].tag, kHasErrors);
    for (size_t i = 0; i < 8; i++) {
        EXPECT_EQ(r.values[17 + i].v.type, static_cast<uint32_t>(C_UINT32)) << i;
        EXPECT_EQ(r.values[17 + i].v.u, 200 + i) << i;
    }
    EXPECT_EQ(entry(k, false, false).values.size(), 2u) << "no stage list";
    // Unit 36, unit 6 that SetUp does not make, and link 256 on a good unit: one value is left in
    // each reply.
    for (int64_t bad : {int64_t{36} << 32, (int64_t{6} << 32) | 1, (int64_t{5} << 32) | 256})
        EXPECT_EQ(entry(bad, false).values.size(), 1u) << bad;
    EXPECT_EQ(leaves(text_entry(sfe_mgbl_port_stats_get_object, {{kStageList, "s2"}}), {0x4640fd03, 0x0c12ceb4}),
              (std::vector<std::string>{"s2", "port."}));
}

}  // namespace
