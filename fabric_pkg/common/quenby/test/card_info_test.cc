#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../src/card_info_search.h"
#include "fabric_quenby_private.h"

namespace {

using Row = fabric_hal_card_info_table;

struct Expect {
    uint32_t type, dat, board, asic_type, asic_class, asics;
    const char *file, *lane_swap;
};

// The line-card rows, in table order.
const Expect kLc[] = {
    {27000, 6, 7, 1, 6, 6, "/etc/quenby_lc8.dat", nullptr},
    {27001, 6, 7, 1, 6, 6, "/etc/quenby_lc8.dat", nullptr},
    {27006, 6, 7, 1, 6, 6, "/etc/quenby_lc8.dat", nullptr},
    {27014, 7, 8, 1, 6, 4, "/etc/quenby_lc_tcam.dat", nullptr},
    {27011, 7, 8, 1, 6, 4, "/etc/quenby_lc_tcam.dat", nullptr},
    {27010, 8, 9, 1, 6, 3, "/etc/quenby_lc_40G.dat", nullptr},
    {27017, 9, 10, 1, 6, 4, "/etc/quenby_lc_tcam.dat", nullptr},
    {27018, 12, 13, 1, 6, 6, "/etc/quenby_lc_macsec36.dat", nullptr},
    {27013, 10, 11, 1, 6, 3, "/etc/quenby_lc_macsec.dat", nullptr},
    {27012, 11, 12, 1, 6, 2, "/etc/quenby_lc_coherent.dat", nullptr},
    {27023, 15, 18, 1, 7, 4, "/etc/quenby_lc8_hadrel100_4jer_plus.dat",
     "/etc/quenby_lc_hadrel100_4jer_plus_lane_swap.dat"},
    {27064, 24, 31, 1, 7, 1, "/etc/quenby_lc_hadrel_jplus_10c.dat", "/etc/quenby_lc_hadrel_jplus_10c_lane_swap.dat"},
    {27060, 24, 31, 1, 7, 1, "/etc/quenby_lc_hadrel_jplus_10c.dat", "/etc/quenby_lc_hadrel_jplus_10c_lane_swap.dat"},
    {27034, 16, 21, 1, 7, 1, "/etc/quenby_lc_hadrel100_jplus_mpa.dat",
     "/etc/quenby_lc_hadrel100_jplus_mpa_lane_swap.dat"},
    {27035, 16, 21, 1, 7, 1, "/etc/quenby_lc_hadrel100_jplus_mpa.dat",
     "/etc/quenby_lc_hadrel100_jplus_mpa_lane_swap.dat"},
    {27044, 17, 24, 1, 8, 2, "/etc/quenby_lc_j2.dat", "/etc/quenby_lc_jtwo_lane_swap.dat"},
    {27050, 22, 29, 1, 8, 1, "/etc/quenby_lc_j2_proto.dat", "/etc/quenby_lc_jtwo_lane_swap.dat"},
    {27046, 20, 27, 1, 8, 2, "/etc/quenby_lc_j2_tcam.dat", "/etc/quenby_lc_jtwo_tcam_lane_swap.dat"},
    {27055, 21, 28, 1, 8, 1, "/etc/quenby_lc_j2_tcam_proto.dat", "/etc/quenby_lc_jtwo_tcam_lane_swap.dat"},
    {27061, 17, 35, 1, 8, 1, "/etc/quenby_lc_j2_fenmar100base.dat", "/etc/quenby_lc_j2_fenmar100base_lane_swap.dat"},
    {27068, 17, 35, 1, 8, 1, "/etc/quenby_lc_j2_fenmar100base.dat", "/etc/quenby_lc_j2_fenmar100base_lane_swap.dat"},
    {27062, 17, 36, 1, 8, 1, "/etc/quenby_lc_j2_fenmar100_tcam.dat", "/etc/quenby_lc_j2_fenmar100_lane_swap.dat"},
    {27063, 17, 35, 1, 8, 1, "/etc/quenby_lc_j2_fenmar100.dat", "/etc/quenby_lc_j2_fenmar100_lane_swap.dat"},
};

const Expect kFc[] = {
    {27003, 3, 3, 2, 2, 2, "/etc/quenby_fc2.dat", "/etc/quenby_u8_lane_swap.dat"},
    {27004, 3, 3, 2, 2, 6, "/etc/quenby_fc6.dat", "/etc/quenby_u16_lane_swap.dat"},
    {27037, 3, 22, 2, 3, 3, "/etc/quenby_fc_a3.dat", "/etc/quenby_a16_lane_swap.dat"},
    {27042, 3, 22, 2, 3, 2, "/etc/quenby_fc_a8.dat", "/etc/quenby_a8_lane_swap.dat"},
    {27043, 3, 22, 2, 3, 1, "/etc/quenby_fc_a4.dat", "/etc/quenby_a4_lane_swap.dat"},
    {27002, 3, 3, 2, 2, 1, "/etc/quenby_fc1.dat", "/etc/quenby_u4_lane_swap.dat"},
};

std::string str(const char *s) { return s != nullptr ? s : "(null)"; }

void expect_row(const Row *row, const Expect &e) {
    ASSERT_NE(row, nullptr) << e.type;
    EXPECT_EQ(row->pd_card_type, e.type);
    EXPECT_EQ(row->fsdb_card_dat_type, e.dat) << e.type;
    EXPECT_EQ(row->fsdb_board_type, e.board) << e.type;
    EXPECT_EQ(row->fsdb_asic_type, e.asic_type) << e.type;
    EXPECT_EQ(row->sfe_asic_class, e.asic_class) << e.type;
    EXPECT_EQ(row->num_sfe_asics, e.asics) << e.type;
    EXPECT_EQ(str(row->dat_file), str(e.file)) << e.type;
    EXPECT_EQ(str(row->lane_swap_dat_file), str(e.lane_swap)) << e.type;
    const Row zero{};
    EXPECT_EQ(std::memcmp(row->s1tx_link_mask, zero.s1tx_link_mask, sizeof zero.s1tx_link_mask), 0);
    EXPECT_EQ(std::memcmp(row->s1tx_spare, zero.s1tx_spare, sizeof zero.s1tx_spare), 0);
}

const Row *lookup(uint32_t kind, uint32_t type, int32_t want_rc) {
    const Row *row = reinterpret_cast<const Row *>(0x1);
    EXPECT_EQ(fabric_hal_get_card_info(kind, type, 0, 0, &row), want_rc) << kind << "/" << type;
    return row;
}

TEST(CardInfoLookup, EveryLineCardRowIsFoundWithKindZero) {
    for (const auto &e : kLc) expect_row(lookup(FABRIC_CARD_KIND_LC, e.type, 0), e);
}

TEST(CardInfoLookup, EveryFabricCardRowIsFoundWithKindThree) {
    for (const auto &e : kFc) expect_row(lookup(FABRIC_CARD_KIND_FC, e.type, 0), e);
}

TEST(CardInfoLookup, KindsDoNotSearchEachOthersRows) {
    // kind 0 miss: the first line-card row, and 1
    EXPECT_EQ(lookup(FABRIC_CARD_KIND_LC, 27037, 1), lookup(FABRIC_CARD_KIND_LC, 27000, 0));
    EXPECT_EQ(lookup(FABRIC_CARD_KIND_LC, 27066, 1)->pd_card_type, 27000u);
    EXPECT_EQ(lookup(FABRIC_CARD_KIND_LC, 27067, 1)->pd_card_type, 27000u);
    // kind 3 miss: null
    EXPECT_EQ(lookup(FABRIC_CARD_KIND_FC, 27060, 1), nullptr);
    EXPECT_EQ(lookup(FABRIC_CARD_KIND_FC, 0, 1), nullptr);
}

TEST(CardInfoLookup, DefaultKindIgnoresTheKeyAndOtherKindsFindNothing) {
    const Expect def = {16, 31, 41, 6, 0, 0, nullptr, nullptr};
    for (uint32_t type : {0u, 16u, 27000u, 27037u, 0xFFFFFFFFu})
        expect_row(lookup(FABRIC_CARD_KIND_DEFAULT, type, 0), def);
    for (uint32_t kind : {2u, 4u, 0xFFFFFFFFu})
        for (uint32_t type : {27000u, 27037u}) EXPECT_EQ(lookup(kind, type, 1), nullptr);
}

TEST(CardInfoLookup, FirstMatchingRowWins) {
    Row rows[3] = {};
    rows[0].pd_card_type = 1;
    rows[1].pd_card_type = 2;
    rows[1].fsdb_board_type = 100;
    rows[2].pd_card_type = 2;
    rows[2].fsdb_board_type = 200;
    EXPECT_EQ(quenby::find_card_row(rows, 2), &rows[1]);
    EXPECT_EQ(quenby::find_card_row(rows, 1), &rows[0]);
    EXPECT_EQ(quenby::find_card_row(rows, 3), nullptr);
    EXPECT_EQ(quenby::find_card_row({}, 1), nullptr);
}

TEST(CardInfoGetters, FoundAndNotFoundAnswers) {
    struct Case {
        uint32_t kind, type;
        int32_t rc;
        uint32_t dat, board;
        const char *file, *lane_swap;
    } cases[] = {
        {0, 27060, 0, 24, 31, "/etc/quenby_lc_hadrel_jplus_10c.dat", "/etc/quenby_lc_hadrel_jplus_10c_lane_swap.dat"},
        {0, 27000, 0, 6, 7, "/etc/quenby_lc8.dat", nullptr},
        {3, 27037, 0, 3, 22, "/etc/quenby_fc_a3.dat", "/etc/quenby_a16_lane_swap.dat"},
        {1, 12345, 0, 31, 41, nullptr, nullptr},
        // not found: the lookup's 1 and the getters' not-found values, also for
        // kind 0 although its lookup hands back the first row
        {0, 27066, 1, 31, 41, nullptr, nullptr},
        {3, 27060, 1, 31, 41, nullptr, nullptr},
        {2, 27060, 1, 31, 41, nullptr, nullptr},
    };
    for (const auto &c : cases) {
        uint32_t dat = 0, board = 0;
        const char *file = "x", *lane = "x", *mid = "x";
        EXPECT_EQ(fabric_hal_get_fsdb_card_dat_type(c.kind, c.type, 0, 0, &dat), c.rc);
        EXPECT_EQ(fabric_hal_get_fsdb_board_type(c.kind, c.type, 0, 0, &board), c.rc);
        EXPECT_EQ(fabric_hal_get_card_dat_file(c.kind, c.type, 0, 0, &file), c.rc);
        EXPECT_EQ(fabric_hal_get_card_lane_swap_dat_file(c.kind, c.type, 0, 0, &lane), c.rc);
        EXPECT_EQ(dat, c.dat) << c.kind << "/" << c.type;
        EXPECT_EQ(board, c.board) << c.kind << "/" << c.type;
        EXPECT_EQ(str(file), str(c.file)) << c.kind << "/" << c.type;
        EXPECT_EQ(str(lane), str(c.lane_swap)) << c.kind << "/" << c.type;
        EXPECT_EQ(fabric_hal_get_card_midplane_file(c.kind, c.type, 0, 0, &mid), 0);
        EXPECT_EQ(mid, nullptr);
    }
}

TEST(CardInfoGetters, FabricCardGettersSearchOnlyFabricCardRows) {
    for (const auto &e : kFc) {
        uint32_t cls = 0, per_card = 0, per_driver = 0, asic_type = 0;
        EXPECT_EQ(fabric_hal_get_sfe_asic_class(e.type, &cls), 0);
        EXPECT_EQ(fabric_hal_num_sfe_asics_per_card(e.type, &per_card), 0);
        EXPECT_EQ(fabric_hal_num_sfe_asics_per_driver(e.type, &per_driver), 0);
        EXPECT_EQ(fabric_hal_get_fsdb_asic_type(e.type, &asic_type), 0);
        EXPECT_EQ(cls, e.asic_class) << e.type;
        EXPECT_EQ(per_card, e.asics) << e.type;
        EXPECT_EQ(per_driver, e.asics) << e.type;
        EXPECT_EQ(asic_type, 2u) << e.type;
    }
    for (uint32_t type : {27060u, 27000u, 16u, 0u}) {
        uint32_t cls = 9, per_card = 9, per_driver = 9, asic_type = 9;
        EXPECT_EQ(fabric_hal_get_sfe_asic_class(type, &cls), 1);
        EXPECT_EQ(fabric_hal_num_sfe_asics_per_card(type, &per_card), 1);
        EXPECT_EQ(fabric_hal_num_sfe_asics_per_driver(type, &per_driver), 1);
        EXPECT_EQ(fabric_hal_get_fsdb_asic_type(type, &asic_type), 1);
        EXPECT_EQ(cls, 0u);
        EXPECT_EQ(per_card, 0u);
        EXPECT_EQ(per_driver, 0u);
        EXPECT_EQ(asic_type, 6u);
    }
}

TEST(CardInfoGetters, S1txLinkMaskIsWrittenWhole) {
    for (uint32_t type : {27037u, 27000u, 1u}) {
        uint32_t mask[4][2];
        std::memset(mask, 0xAB, sizeof mask);
        fabric_hal_get_s1tx_link_mask(type, mask);
        for (auto &pair : mask)
            for (uint32_t word : pair) EXPECT_EQ(word, 0u) << type;
    }
}

TEST(CardInfoGetters, MidplaneFilesOfLineCardChassis) {
    struct {
        uint32_t kind, rack_type;
        const char *file;
    } cases[] = {
        {0, 0x60010000u, "/etc/quenby_l8_midplane.dat"},
        {0, 0x60010001u, "/etc/quenby_lc16_midplane.dat"},
        {0, 0x60010002u, "/etc/quenby_lc4_midplane.dat"},
        {0, 0x60010003u, nullptr},
        {0, 0, nullptr},
        {1, 0x60010000u, nullptr},
        {2, 0x60010001u, nullptr},
    };
    for (const auto &c : cases)
        EXPECT_EQ(str(fabric_hal_rack_type_lcc_midplane_dat_file(c.kind, c.rack_type)), str(c.file));
}

// The first store clears what was there before; run in a fresh process so
// that no earlier test has stored already.
TEST(FarEndCacheDeathTest, FirstStoreClearsEveryEntry) {
    GTEST_FLAG_SET(death_test_style, "fast");  // qemu-user cannot re-exec
    EXPECT_EXIT(
        {
            quenby_lc_card_type_info[5] = 27044;  // as the debug command writes it
            bool seen = sfe_hal_get_far_end_lc_type(5) == 27044 && sfe_hal_far_end_lc_type_updated(5) == 1;
            sfe_hal_cache_info_for_lc(0, 0, 1, 27060);
            bool cleared = sfe_hal_get_far_end_lc_type(5) == 0 && sfe_hal_get_far_end_lc_type(0) == 27060;
            quenby_lc_card_type_info[5] = 27044;
            sfe_hal_cache_info_for_lc(0, 0, 2, 27000);
            bool kept = sfe_hal_get_far_end_lc_type(5) == 27044 && sfe_hal_get_far_end_lc_type(1) == 27000;
            std::exit(seen && cleared && kept ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(FarEndCache, StoresByLogicalSlotOnLineCardChassisOnly) {
    for (int32_t phy = 1; phy <= 16; ++phy) sfe_hal_cache_info_for_lc(0, 0, phy, 27000 + static_cast<uint32_t>(phy));
    for (int32_t log = 0; log < 16; ++log) {
        EXPECT_EQ(sfe_hal_get_far_end_lc_type(log), 27001u + static_cast<uint32_t>(log));
        EXPECT_EQ(quenby_lc_card_type_info[log], 27001u + static_cast<uint32_t>(log));
        EXPECT_EQ(sfe_hal_far_end_lc_type_updated(log), 1);
    }
    sfe_hal_cache_info_for_lc(1, 0, 3, 27099);  // fabric-card chassis: nothing stored
    EXPECT_EQ(sfe_hal_get_far_end_lc_type(2), 27003u);
    sfe_hal_cache_info_for_lc(0, 0, 3, 0);
    EXPECT_EQ(sfe_hal_far_end_lc_type_updated(2), 0);
}

TEST(FarEndCache, SlotsOutsideTheCacheStoreNothingAndReadZero) {
    uint32_t before[16];
    std::memcpy(before, quenby_lc_card_type_info, sizeof before);
    for (int32_t phy : {0, 17, -1, INT32_MIN, INT32_MAX}) sfe_hal_cache_info_for_lc(0, 0, phy, 27044);
    EXPECT_EQ(std::memcmp(before, quenby_lc_card_type_info, sizeof before), 0);
    for (int32_t log : {-1, 16, INT32_MIN, INT32_MAX}) {
        EXPECT_EQ(sfe_hal_get_far_end_lc_type(log), 0u) << log;
        EXPECT_EQ(sfe_hal_far_end_lc_type_updated(log), 0) << log;
    }
}

TEST(StatsBlocks, FamilyNames) {
    EXPECT_EQ(fabric_hal_max_sfe_asic_types(), 2u);
    char name[FABRIC_SFE_ASIC_NAME_LEN];
    ASSERT_EQ(fabric_hal_get_sfe_asic_type_name(0, name), 1);
    EXPECT_STREQ(name, "FE3600");
    ASSERT_EQ(fabric_hal_get_sfe_asic_type_name(1, name), 1);
    EXPECT_STREQ(name, "FE7200");
    std::strcpy(name, "keep");
    EXPECT_EQ(fabric_hal_get_sfe_asic_type_name(2, name), 0);
    EXPECT_STREQ(name, "keep");
}

TEST(StatsBlocks, BlockNamesByFamilyIgnoringCase) {
    struct {
        const char *family;
        uint32_t index;
        const char *block;  // null: out of range
    } cases[] = {
        {"FE3600", 0, "CCS"},    {"fe3600", 4, "FSRD"},    {"FE3600", 6, "RTP"},   {"FE3600", 7, nullptr},
        {"FE7200", 0, "CCH0"},   {"fe7200", 7, "CCH7"},    {"Fe7200", 8, "DCH0"},  {"FE7200", 16, "DCML0"},
        {"FE7200", 24, "FMAC0"}, {"FE7200", 71, "FMAC47"}, {"FE7200", 72, "LCM0"}, {"FE7200", 80, "QRH0"},
        {"FE7200", 87, "QRH7"},  {"fe7200", 88, nullptr},  {"FE9600", 0, nullptr}, {"FE72000", 0, nullptr},
    };
    for (const auto &c : cases) {
        char block[FABRIC_SFE_ASIC_NAME_LEN] = "keep";
        int32_t rc = fabric_hal_get_sfe_asic_types_stats_block_name(c.family, c.index, block);
        EXPECT_EQ(rc, c.block != nullptr ? 1 : 0) << c.family << " " << c.index;
        EXPECT_STREQ(block, c.block != nullptr ? c.block : "keep") << c.family << " " << c.index;
    }
    EXPECT_EQ(fabric_hal_sfe_asic_types_max_stats_block("FE3600"), 7u);
    EXPECT_EQ(fabric_hal_sfe_asic_types_max_stats_block("fe7200"), 88u);
    EXPECT_EQ(fabric_hal_sfe_asic_types_max_stats_block("FE9600"), 0u);
    EXPECT_EQ(fabric_hal_sfe_asic_types_max_stats_block(""), 0u);
    EXPECT_EQ(fabric_hal_sfe_asic_types_max_stats_block(nullptr), 0u);
}

}  // namespace
