// The inventory stand-in reads board descriptions from data files.
#include "inv.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>

#include "fabric_test_root.h"

namespace {

// Checks a board-description reader against .inv files written under a temporary root, each named
// by its pd number. A test writes its text or relies on descriptions that are already there, opens
// a handle, queries it, frees the returned arrays and closes the handle. The helper makes the
// directories one level at a time and ignores mkdir results, so a loop can call it again, and each
// write replaces the previous text.
void write(const fabric_test::TempRoot &root, uint32_t pd, const std::string &text) {
    mkdir(root.path("/opt").c_str(), 0755);
    mkdir(root.path(INV_DIR).c_str(), 0755);
    std::ofstream(root.path(std::string(INV_DIR) + "/" + std::to_string(pd) + ".inv")) << text;
}

TEST(Inventory, EntitiesTreesAndIds) {
    fabric_test::TempRoot root;
    write(root, 27037,
          "asic 100 \"FE_0 asic\" driver=1 pd1=0x10\n"
          "sensor 100 110 \"FE_0 Die\" type=8 subtype=25 pd2=7 # a comment\n"
          "asic 101 FE_1\n");
    // Nothing was written for 27999, so the open must give null.
    EXPECT_EQ(inv_parser_open_xml_file(5, 6, 27999, ""), nullptr);
    inv_xml_t *xml = inv_parser_open_xml_file(5, 6, 27037, "");
    ASSERT_NE(xml, nullptr);
    uint16_t n = 0;
    inv_eid_t *asics = nullptr;
    // Both asic lines match and the sensor line does not, hence 2.
    ASSERT_EQ(inv_parser_get_eid_by_type_subtype(xml, 6, 9, 41, &n, &asics), 0);
    ASSERT_EQ(n, 2);
    inv_eid_data_t *data = nullptr;
    ASSERT_EQ(inv_parser_get_eid_data(xml, &data, asics[0]), 0);
    EXPECT_STREQ(data->name, "FE_0 asic");
    EXPECT_EQ(data->pd_data1, 0x10u);
    free(data);
    inv_eid_t *kids = nullptr;
    ASSERT_EQ(inv_parser_get_eid_tree(xml, 6, asics[0], &kids, &n), 0);
    ASSERT_EQ(n, 1);
    // The child's path runs from its asic at index 0 to the sensor itself at index 1.
    EXPECT_EQ(kids[0].tsi_count, 2);
    EXPECT_EQ(kids[0].tsi[1].type, 8);
    EXPECT_EQ(kids[0].tsi[1].subtype, 25);
    brz_eid_t b;
    ASSERT_EQ(inv_util_convert_eid_to_brz_eid(kids[0], &b), INV_OK);
    EXPECT_EQ(b.tsi_count, 2u);
    EXPECT_STREQ(inv_util_dump_brz_eid_to_string(b), "eid 110 r0 s0 tsi 2");
    inv_util_free_brz_eid(&b);
    inv_eid_t missing{};
    missing.id = 999;
    EXPECT_EQ(inv_parser_get_eid_data(xml, &data, missing), ENOENT);
    free(kids);
    free(asics);
    inv_parser_close_xml_file(xml);
    EXPECT_EQ(sizeof(brz_eid_t), 40u);
}

TEST(Inventory, ADescriptionThatDoesNotParseDoesNotOpen) {
    fabric_test::TempRoot root;
    // Each text breaks the format in its own way, such as a non-numeric id, an unclosed quote, a
    // repeated id or an unknown keyword.
    for (const char *bad : {"asic x FE\n", "sensor 5 6 FE_0\n", "asic 1 \"FE_0\n", "asic 1 FE driver=x\n",
                            "asic 1 FE\nasic 1 FE_again\n", "chip 1 FE\n"}) {
        SCOPED_TRACE(bad);
        write(root, 27043, bad);
        EXPECT_EQ(inv_parser_open_xml_file(5, 6, 27043, ""), nullptr);
    }
}

TEST(Inventory, FabricBoardsAreDescribedByTheStandIn) {
    fabric_test::TempRoot root;
    for (uint32_t pd : {27002u, 27003u, 27004u, 27037u, 27042u, 27043u}) {
        SCOPED_TRACE(pd);
        inv_xml_t *xml = inv_parser_open_xml_file(5, 6, pd, "");
        ASSERT_NE(xml, nullptr);
        uint16_t n = 0;
        inv_eid_t *asics = nullptr;
        ASSERT_EQ(inv_parser_get_eid_by_type_subtype(xml, 6, 9, 41, &n, &asics), 0);
        EXPECT_GE(n, 1);
        free(asics);
        inv_parser_close_xml_file(xml);
    }
}

}  // namespace
