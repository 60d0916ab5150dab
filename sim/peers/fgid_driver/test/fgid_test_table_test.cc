// The test driver's table: downloads, faults, what a check finds, the query
// answers, and what a reopened file keeps.
#include "fgid_test_table.h"

#include <gtest/gtest.h>

#include <vector>

#include "fabric_test_root.h"

namespace {

using fgid_test::Table;

constexpr uint32_t kFgids = 4096;

// Builds a download from pairs of fgid and bitmap. A temporary one lives to the end of the full
// expression, so its msg can go straight into apply().
struct Download {
    std::vector<gensc_fgid_value> values;
    gensc_fgid_download msg;
    explicit Download(const std::vector<std::pair<uint32_t, uint64_t>> &v) {
        for (auto [fgid, bitmap] : v) {
            gensc_fgid_value x;
            gensc_fgid_value_init(&x);
            gensc_fgid_value_set_fgid(&x, fgid);
            gensc_fgid_value_set_bitmap(&x, bitmap);
            // A value that follows from the bitmap yet differs from it, so a mix-up of the two
            // fields would show: 0x5 gives 0x50.
            gensc_fgid_value_set_fcc_bitmap(&x, bitmap << 4);
            values.push_back(x);
        }
        gensc_fgid_download_init(&msg);
        gensc_fgid_download_set_rack(&msg, 0);
        // Set only after the loop, since push_back may move the array.
        gensc_fgid_download_set_fgid_values(&msg, values.data(), static_cast<uint32_t>(values.size()));
    }
};

class TestTable : public ::testing::Test {
protected:
    // Opened fresh, as rack 0 and client 1, so each test starts with an empty table.
    void SetUp() override { ASSERT_TRUE(t_.open(path_, kFgids, 0, 1, true, &error_)) << error_; }
    // The order matters: path_ is made from root_, and t_, declared last, is destroyed first, so
    // the file is unmapped before root_ goes.
    fabric_test::TempRoot root_;
    std::string path_ = root_.path("/table");
    std::string error_;
    Table t_;
};

TEST_F(TestTable, DownloadsFaultsAndTheCheck) {
    EXPECT_EQ(t_.apply(Download({{10, 0x3}, {11, 0x5}, {kFgids, 0x1}}).msg), 1u);  // one out of range
    EXPECT_EQ(t_.check().entries, 2u);
    EXPECT_EQ(t_.check().differ, 0u);
    EXPECT_EQ(t_.hw(11).fcc, 0x50u);

    // Missed by the hardware, or changed there: the check names them.
    t_.apply(Download({{12, 0x7}}).msg, true);
    EXPECT_TRUE(t_.corrupt(10, false, 0));
    EXPECT_EQ(t_.hw(10).bitmap, 0x2u);
    EXPECT_FALSE(t_.corrupt(kFgids, true, 1));
    // Three fgids are set: 10 was changed in the hardware, 11 agrees, and 12 is only in the
    // expected half.
    auto r = t_.check();
    EXPECT_EQ(r.entries, 3u);
    EXPECT_EQ(r.differ, 2u);
    EXPECT_EQ(r.first, (std::vector<uint32_t>{10, 12}));
    // Downloaded again, they are right.
    t_.apply(Download({{10, 0x3}, {12, 0x7}}).msg);
    EXPECT_EQ(t_.check().differ, 0u);
    t_.clear();
    EXPECT_EQ(t_.check().entries, 0u);
}

TEST_F(TestTable, QueriesAreAnsweredFromTheHardware) {
    t_.apply(Download({{100, 0x9}}).msg);
    // Now 0x9 is expected and the hardware holds 0x8, so the answer shows which half it was read
    // from.
    t_.corrupt(100, true, 0x8);
    gensc_fgid_mgbl_bitmap_req q;
    gensc_fgid_mgbl_bitmap_req_init(&q);
    gensc_fgid_mgbl_bitmap_req_set_fgid(&q, 100);
    gensc_fgid_driver_mgbl_bitmap_response a;
    t_.bitmap_answer(q, 2, 1, 0, &a);
    ASSERT_EQ(a.asic_infos_count, 2u);
    for (uint32_t u = 0; u < 2; u++) {
        EXPECT_EQ(a.asic_infos[u].unit, u);
        ASSERT_EQ(a.asic_infos[u].bitmap_count, 3u);
        EXPECT_EQ(a.asic_infos[u].bitmap[0], 0x8u);
        // 0x8 has no bit from 48 up and the entry no extension, so the second word is 0 and no
        // extension words are sent.
        EXPECT_EQ(a.asic_infos[u].bitmap[1], 0u);
        EXPECT_FALSE(a.asic_infos[u].has.bitmap_ext);
    }
    gensc_fgid_mgbl_bitmap_req_set_fgid(&q, kFgids);
    t_.bitmap_answer(q, 2, 1, 0, &a);
    EXPECT_EQ(a.asic_infos_count, 0u);

    // 25 fgids differ from what the manager expects; the answer lists ten.
    std::vector<uint64_t> expected(30, 0);
    // Index i stands for fgid 90 + i. The last five, 115 to 119, expect 0 as the hardware holds,
    // and so are not counted.
    for (uint32_t i = 0; i < 25; i++) expected[i] = 1;
    gensc_fgid_prog_err_list_request e;
    gensc_fgid_prog_err_list_request_init(&e);
    gensc_fgid_prog_err_list_request_set_rack(&e, 0);
    gensc_fgid_prog_err_list_request_set_start_fgid(&e, 90);
    gensc_fgid_prog_err_list_request_set_end_fgid(&e, 130);  // more than the bitmaps given: those are not compared
    gensc_fgid_prog_err_list_request_set_bitmaps(&e, expected.data(), static_cast<uint32_t>(expected.size()));
    gensc_fgid_driver_prog_err_list_response r;
    t_.error_list_answer(e, "0/FC0", &r);
    // 90..114 expect 1: 100 holds 0x8, the others 0.
    EXPECT_EQ(r.total, 25u);
    ASSERT_EQ(r.fgids_count, 10u);
    EXPECT_EQ(r.fgids[0], 90u);
    EXPECT_EQ(r.fgids[9], 99u);
    EXPECT_EQ(r.end_fgid, 130u);
    EXPECT_STREQ(r.node_name, "0/FC0");
}

TEST_F(TestTable, AReopenedTableKeepsWhatWasProgrammed) {
    t_.apply(Download({{7, 0x1}}).msg);
    t_.header().frdv = 12;
    t_.header().drdv = 11;
    // Maps the same file while t_ still has it open; the mappings are shared, so what t_ wrote is
    // seen without closing it.
    Table again;
    ASSERT_TRUE(again.open(path_, kFgids, 0, 1, false, &error_));
    EXPECT_EQ(again.header().frdv, 12u);
    EXPECT_EQ(again.header().drdv, 11u);
    EXPECT_EQ(again.hw(7).bitmap, 0x1u);
    // Another client's or a fresh open starts empty.
    Table other;
    // The client differs, so this open wipes the file, for the other two tables mapped on it as
    // well.
    ASSERT_TRUE(other.open(path_, kFgids, 0, 2, false, &error_));
    EXPECT_EQ(other.header().frdv, 0u);
    EXPECT_EQ(other.check().entries, 0u);
}

}  // namespace
