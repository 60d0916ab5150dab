// Equipment ids and temperature sensors of a card from the inventory.
#include <errno.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "sfe_eids.h"
#include "sfe_test_fixture.h"

namespace {

using sfe_test::buffer_has;

class EidsTest : public sfe_test::DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        kolvane_info_p->eids_read = 0;
        kolvane_info_p->card[0] = sfe_card_ctx_t{};
    }
    void TearDown() override {
        for (sfe_brz_eid_storage_t &s : kolvane_info_p->card[0].eid) {
            sfe_fm_cleanup_eid_tsi(reinterpret_cast<brz_eid_t *>(&s));
        }
        for (sfe_temp_sensor_t &s : kolvane_info_p->card[0].sensor) {
            sfe_fm_cleanup_eid_tsi(reinterpret_cast<brz_eid_t *>(&s.eid));
        }
        kolvane_info_p->card[0] = sfe_card_ctx_t{};
        DriverTest::TearDown();
    }
    void describe(uint32_t pd, const std::string &text) {
        mkdir(root_->path("/opt").c_str(), 0755);
        mkdir(root_->path(INV_DIR).c_str(), 0755);
        std::ofstream(root_->path(std::string(INV_DIR) + "/" + std::to_string(pd) + ".inv")) << text;
    }
    const brz_eid_t &id(int p) { return *reinterpret_cast<const brz_eid_t *>(&kolvane_info_p->card[0].eid[p]); }
    const brz_eid_t &sensor_id(int p) {
        return *reinterpret_cast<const brz_eid_t *>(&kolvane_info_p->card[0].sensor[p].eid);
    }
};

TEST_F(EidsTest, IdsAndSensorsByListPosition) {
    describe(27037,
             "asic 100 \"FE_0 asic\"\n"
             "sensor 100 110 \"FE_0 Die temp\" type=8 subtype=25 pd1=0x20 pd2=1\n"
             "sensor 100 111 \"FE_0 Die temp 2\" type=8 subtype=25 pd1=0x21 pd2=2\n"
             "sensor 100 112 \"Board inlet\" type=8 subtype=25 pd2=9\n"
             "sensor 100 113 \"FE_0 Die volt\" type=8 subtype=3 pd2=9\n"
             "asic 101 \"switch\"\n"
             "asic 102 \"FE_1 asic\"\n"
             "sensor 102 120 \"FE_1 Die temp\" type=8 subtype=25 pd1=0x30 pd2=3\n");
    EXPECT_EQ(sfe_build_eids(0, 4, 27037), 0u);
    EXPECT_EQ(id(0).id, 100u);
    EXPECT_EQ(id(0).rack, 0xfffeu);
    EXPECT_EQ(id(1).id, 0u);  // the entry naming no ASIC leaves its id alone
    EXPECT_EQ(id(2).id, 102u);
    // Both matching children of the first ASIC count; the second one's data stays.
    const sfe_temp_sensor_t &s0 = kolvane_info_p->card[0].sensor[0];
    EXPECT_EQ(s0.valid, 1);
    EXPECT_EQ(s0.pd_data2, 2u);
    EXPECT_EQ(sensor_id(0).id, 111u);
    EXPECT_EQ(sensor_id(0).rack, 0xfffeu);
    EXPECT_EQ(kolvane_info_p->card[0].sensor[2].pd_data2, 3u);
    EXPECT_EQ(kolvane_info_p->card[0].sensor[1].valid, 0);
    EXPECT_EQ(kolvane_info_p->eids_read, 3);
    EXPECT_EQ(brz_eid.id, 100u);
    EXPECT_EQ(brz_eid.slot, 0xfffeu);
    EXPECT_TRUE(buffer_has("fm-info", "did not find sfe eids, it is switch\n"));
    EXPECT_TRUE(buffer_has("fm-info", "SFE_FM_INFO: did not find temp eids, it is Board inlet\n"));
    EXPECT_TRUE(buffer_has("fm-info", "SFE Controllers eid count = 2\n"));
    EXPECT_EQ(kolvane_info_p->card[0].inv_xml, nullptr);
}

TEST_F(EidsTest, ADescriptionThatCannotBeOpenedLeavesTheIds) {
    EXPECT_EQ(sfe_build_eids(0, 4, 27999), 22u);
    EXPECT_TRUE(buffer_has("fm-error", "ERR: Failed to parse xml file for pi_hw_type 6, pd_hw_type 27999\n"));
    EXPECT_EQ(id(0).tsi_count, 0u);
    EXPECT_EQ(kolvane_info_p->eids_read, 0);
}

TEST_F(EidsTest, ASeventhAsicIsNotStored) {
    std::string text;
    for (int a = 0; a < 7; a++) text += "asic " + std::to_string(200 + a) + " \"FE_" + std::to_string(a % 6) + " x\"\n";
    describe(27042, text);
    EXPECT_EQ(sfe_build_eids(0, 4, 27042), 0u);
    EXPECT_EQ(id(5).id, 205u);
    EXPECT_TRUE(buffer_has("fm-error", "ERR: SFE eid# 6 beyond the card's ids, not stored\n"));
}

// The sensor walk ends at a sensor entry it cannot read, before it counts what
// it found; an entry that is no sensor is passed over without a look-up.
TEST_F(EidsTest, ASensorEntryThatCannotBeReadEndsTheWalkUncounted) {
    describe(27044,
             "asic 300 \"FE_0 asic\"\n"
             "sensor 300 310 \"FE_0 Die temp\" type=8 subtype=25 pd2=4\n");
    sfe_card_ctx_t &card = kolvane_info_p->card[0];
    inv_xml_t *xml = inv_parser_open_xml_file(5, 6, 27044, "");
    ASSERT_NE(xml, nullptr);
    card.inv_xml = xml;
    auto child = [](uint32_t id, uint8_t type) {
        inv_eid_t e{};
        e.id = id;
        e.tsi_count = 2;
        e.tsi[1] = {type, 25, {0, 0}};
        return e;
    };
    struct Case {
        const char *what;
        std::vector<inv_eid_t> children;
        uint64_t rc;
        uint8_t counted;
    };
    const Case cases[] = {
        {"a die sensor", {child(310, 8)}, 0, 1},
        {"an unknown sensor after it", {child(310, 8), child(399, 8)}, ENOENT, 0},
        {"an unknown entry of another type after it", {child(310, 8), child(399, 3)}, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        kolvane_info_p->eids_read = 0;
        card.sensor[0].valid = 0;
        EXPECT_EQ(sfe_build_sensors_db(c.children.data(), static_cast<uint16_t>(c.children.size()), &card, 0), c.rc);
        EXPECT_EQ(kolvane_info_p->eids_read, c.counted);
        EXPECT_EQ(card.sensor[0].valid, 1);  // stored before the walk ended
        EXPECT_EQ(card.sensor[0].pd_data2, 4u);
    }
    sfe_parse_cleanup(xml);
    card.inv_xml = nullptr;
}

}  // namespace
