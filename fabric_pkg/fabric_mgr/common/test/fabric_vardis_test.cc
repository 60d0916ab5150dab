// The shared management routines: number texts, location texts both ways,
// key-path lookups.
#include "fabric_vardis.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "nodeid.h"

namespace {

// Runs the shared routines over tables: each row holds an input, the expected result code and the
// expected outputs, and the input is printed when a check fails. Outputs start with marker values,
// so the failing rows can also show that nothing was written. Location texts are checked in both
// directions, parsed and made, with and without the cluster property. The last two tests cover the
// key-path search, the bit test and the file size, the latter with a temporary file.
TEST(FabMgblNumToStr, Table) {
    // The table below keeps a pointer into this string, so it has to be declared first and outlive
    // the rows.
    static const std::string ones(64, '1');
    struct Case {
        uint64_t value;
        uint32_t base, width, size;
        int rc;
        const char *text;
    } cases[] = {
        {255, 16, 4, 8, 0, "00ff"},
        {10, 2, 4, 5, 0, "1010"},
        {5, 10, 8, 8, -1, nullptr},  // width not below size
        {5, 10, 7, 8, 0, "0000005"},
        {0x1234, 16, 2, 8, 0, "34"},  // high digits dropped
        {35, 36, 2, 8, 0, "0z"},
        {~0ull, 16, 16, 17, 0, "ffffffffffffffff"},
        {~0ull, 2, 64, 65, 0, ones.c_str()},
        {7, 10, 0, 1, 0, ""},
        {7, 0, 4, 8, -1, nullptr},  // base 0 would divide by zero
        {7, 1, 4, 8, -1, nullptr},
        {7, 37, 4, 8, -1, nullptr},  // no digit above 'z'
    };
    for (const Case &c : cases) {
        char buf[80];
        memset(buf, 'X', sizeof buf - 1);
        // Rows that must fail write nothing, not even a terminator, so the buffer needs its own
        // before it is turned into a string.
        buf[sizeof buf - 1] = '\0';
        const std::string before(buf);
        EXPECT_EQ(fab_mgbl_num_to_str(c.value, c.base, c.width, buf, c.size), c.rc) << c.value << " base " << c.base;
        // A failing row compares the whole buffer with its earlier content, which would reveal a
        // single stray character.
        EXPECT_EQ(std::string(buf), c.rc == 0 ? std::string(c.text) : before) << c.value << " base " << c.base;
    }
    EXPECT_EQ(fab_mgbl_num_to_str(1, 10, 1, nullptr, 8), -1);
}

// Puts each text through both fab_mgbl_loc_type_get and fab_mgbl_str_to_rack_slot, which must
// agree on the result code. For "F1/FC3" the rack stays the index 1. "0/RP0/CPU0" shows that a
// third part is ignored.
TEST(FabMgblLocation, ParseTable) {
    struct Case {
        const char *text;
        int rc;
        uint8_t rack_kind, rack_prefix, slot_kind, slot_prefix, rack_index, slot;
    } cases[] = {
        {"F0/FC2", 0, 2, 1, 3, 2, 0, 2}, {"f1/fc3", 0, 2, 1, 3, 2, 1, 3},     {"F0_FC2", 0, 2, 1, 3, 2, 0, 2},
        {"1/FC3", 0, 1, 0, 2, 2, 1, 3},  {"0/RP0/CPU0", 0, 1, 0, 2, 2, 0, 0}, {"1/3", 0, 1, 0, 1, 0, 1, 3},
        {"F0/3", -1, 0, 0, 0, 0, 0, 0},  // a fabric chassis needs an FC slot
        {"F0", -1, 0, 0, 0, 0, 0, 0},    {"0", -1, 0, 0, 0, 0, 0, 0},         {"", -1, 0, 0, 0, 0, 0, 0},
        {"/0/3", -1, 0, 0, 0, 0, 0, 0},  // empty first part
    };
    for (const Case &c : cases) {
        // No row expects 9, so an output left unwritten on success would be noticed.
        uint8_t rk = 9, rp = 9, sk = 9, sp = 9;
        EXPECT_EQ(fab_mgbl_loc_type_get(c.text, &rk, &rp, &sk, &sp), c.rc) << c.text;
        if (c.rc == 0) {
            EXPECT_EQ(rk, c.rack_kind) << c.text;
            EXPECT_EQ(rp, c.rack_prefix) << c.text;
            EXPECT_EQ(sk, c.slot_kind) << c.text;
            EXPECT_EQ(sp, c.slot_prefix) << c.text;
        }
        uint8_t ri = 9, s = 9;
        EXPECT_EQ(fab_mgbl_str_to_rack_slot(c.text, &ri, &s, nullptr, nullptr), c.rc) << c.text;
        if (c.rc == 0) {
            EXPECT_EQ(ri, c.rack_index) << c.text;
            EXPECT_EQ(s, c.slot) << c.text;
        }
    }
    // The kinds are right but a number does not read.
    for (const char *bad : {"1/FCx", "Fx/FC1", "1/FC256", "300/1", "1/", "1/FC"}) {
        // In "1/FC256" the rack reads well as 1 and the slot is what fails. The 7 must survive
        // even so, which holds because outputs are written after the whole text has been read.
        uint8_t ri = 7;
        EXPECT_EQ(fab_mgbl_str_to_rack_slot(bad, &ri, nullptr, nullptr, nullptr), -1) << bad;
        EXPECT_EQ(ri, 7) << "written on failure: " << bad;
    }
    EXPECT_EQ(fab_mgbl_loc_type_get(nullptr, nullptr, nullptr, nullptr, nullptr), -1);
}

// The racks of fabric-card chassis come out as index minus 16 in 8 bits: F0 gives 240, F3 gives
// 243, F14 gives 254. 255 is the largest number accepted and 256 fails, as does a text with one
// number too few.
TEST(FabMgblLocation, LinkTable) {
    struct Case {
        const char *text;
        int rc;
        uint8_t rack, slot, inst, link, rack_kind, slot_kind;
    } cases[] = {
        {"F3/FC1/2/45", 0, 243, 1, 2, 45, 2, 3},    {"F0/FC0/0/0", 0, 240, 0, 0, 0, 2, 3},
        {"F14/FC9/5/255", 0, 254, 9, 5, 255, 2, 3}, {"0/FC2/1/17", 0, 0, 2, 1, 17, 1, 2},
        {"0_FC2_1_17", 0, 0, 2, 1, 17, 1, 2},       {"5/3/0/200", 0, 5, 3, 0, 200, 1, 1},
        {"0/FC2/1", -1, 0, 0, 0, 0, 0, 0},          {"0/FC2/1/x", -1, 0, 0, 0, 0, 0, 0},
        {"0/FC2/1/256", -1, 0, 0, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        uint8_t r = 1, s = 1, i = 1, l = 1, rk = 1, sk = 1;
        EXPECT_EQ(fab_mgbl_str_to_link(c.text, &r, &s, &i, &l, &rk, &sk), c.rc) << c.text;
        // The expected columns of failing rows are fillers, so they are not compared.
        if (c.rc != 0) continue;
        EXPECT_EQ(r, c.rack) << c.text;
        EXPECT_EQ(s, c.slot) << c.text;
        EXPECT_EQ(i, c.inst) << c.text;
        EXPECT_EQ(l, c.link) << c.text;
        EXPECT_EQ(rk, c.rack_kind) << c.text;
        EXPECT_EQ(sk, c.slot_kind) << c.text;
    }
}

// Makes the card text and, where that succeeds, the ASIC and link texts, which must be the card
// text with their numbers appended. The fabric card expected without the flag presumes that the
// system running the test is not a single-board one.
TEST(FabMgblLocation, TextsOfCardsAsicsAndLinks) {
    nodeid_t f1 = 0;
    // Gives the id of a rack of kind 1 with index 1, which the table uses with the matching rack
    // type and with the wrong one, where 22 is expected.
    ASSERT_EQ(nodeid_rack_create(1, 1, &f1), 0);
    struct Case {
        uint32_t rack_type, rack, flag, slot, inst;
        int rc;
        const char *card;
    } cases[] = {
        {0, 0, 0, 3, 0, 0, "0/FC3"},   {0, 2, 1, 5, 0, 0, "2/5"},  // the flag makes a line-card slot
        {1, f1, 0, 3, 2, 0, "F1/FC3"}, {0, f1, 0, 3, 0, 22, ""},   // the rack is a fabric-card chassis
        {1, 7, 0, 3, 0, 22, ""},       {0, 255, 0, 3, 0, NODEID_EINVAL, ""},
    };
    for (const Case &c : cases) {
        char text[64] = "unchanged";
        EXPECT_EQ(fab_mgbl_slot_to_str(c.rack_type, c.rack, c.flag, c.slot, c.inst, text, sizeof text), c.rc) << c.card;
        if (c.rc != 0) continue;
        EXPECT_STREQ(text, c.card);
        char asic[64];
        ASSERT_EQ(fab_mgbl_asict_to_str(c.rack_type, c.rack, c.flag, c.slot, c.inst, asic, sizeof asic), 0);
        EXPECT_EQ(std::string(asic), std::string(c.card) + "/" + std::to_string(c.inst));
        char link[64];
        ASSERT_EQ(fab_mgbl_link_to_str(c.rack_type, c.rack, c.flag, c.slot, c.inst, 45, link, sizeof link), 0);
        EXPECT_EQ(std::string(link), std::string(c.card) + "/" + std::to_string(c.inst) + "/45");
    }
    // The node text ("0/FC3/CPU1") must fit the buffer; what is appended is cut at its size.
    char tiny[10];
    // "0/FC3/CPU1" has 10 characters and a terminator, so 10 bytes are one too few, although the
    // final "0/FC3" would fit.
    EXPECT_EQ(fab_mgbl_slot_to_str(0, 0, 0, 3, 1, tiny, sizeof tiny), NODEID_ENOSPC);
    char small[11];
    // With 11 bytes the node text fits. After the cut 5 characters remain, leaving 6 bytes for
    // "/1/100": five characters and the terminator, hence "/1/10" and a result of 0.
    ASSERT_EQ(fab_mgbl_link_to_str(0, 0, 0, 3, 1, 100, small, sizeof small), 0);
    EXPECT_STREQ(small, "0/FC3/1/10");
}

// Uses the _sys forms for most checks, so both kinds of system can be tried on any host. The same
// "0/FC1" prefix needs one more number without a cluster and two with one.
TEST(FabMgblLocation, BundlePortTexts) {
    struct Case {
        const char *text;
        bool cluster;
        int rc;
        uint8_t rack, slot, port, rack_kind, slot_kind;
    } cases[] = {
        {"F2/FC1/3", false, 0, 242, 1, 3, 2, 3}, {"0_FC1_3", false, 0, 0, 1, 3, 1, 2},
        {"3/RP0/47", false, 0, 3, 0, 47, 1, 2},  {"2/5/12", false, 0, 2, 5, 12, 1, 1},
        {"0/FC1/1/5", true, 0, 0, 1, 5, 1, 2},   {"0/FC1/3", true, -1, 0, 0, 0, 0, 0},  // the port element is missing
        {"0/FC1/x/5", true, -1, 0, 0, 0, 0, 0},  {"0/FC1", false, -1, 0, 0, 0, 0, 0},
        {"F2/3/1", false, -1, 0, 0, 0, 0, 0},    {"0/FC1/256", false, -1, 0, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        uint8_t r = 9, s = 9, p = 9, rk = 9, sk = 9;
        EXPECT_EQ(fab_mgbl_str_to_bport_sys(c.text, c.cluster, &r, &s, &p, &rk, &sk), c.rc) << c.text;
        if (c.rc != 0) {
            EXPECT_EQ(r, 9) << c.text << ": nothing written";
            continue;
        }
        EXPECT_EQ(r, c.rack) << c.text;
        EXPECT_EQ(s, c.slot) << c.text;
        EXPECT_EQ(p, c.port) << c.text;
        EXPECT_EQ(rk, c.rack_kind) << c.text;
        EXPECT_EQ(sk, c.slot_kind) << c.text;
    }
    // All outputs are null, so this checks the result alone. It goes through the form that asks
    // the platform, as does the "0/FC1/7" check below, whose text presumes a system that is
    // neither a cluster nor single-board.
    EXPECT_EQ(fab_mgbl_str_to_bport("F2/FC1/3", nullptr, nullptr, nullptr, nullptr, nullptr), 0);

    nodeid_t f2 = 0;
    ASSERT_EQ(nodeid_rack_create(1, 2, &f2), 0);
    char text[32];
    ASSERT_EQ(fab_mgbl_bport_to_str_sys(false, 1, f2, 1, 3, text, sizeof text), 0);
    EXPECT_STREQ(text, "F2/FC1/3");
    ASSERT_EQ(fab_mgbl_bport_to_str(0, 0, 1, 7, text, sizeof text), 0);
    EXPECT_STREQ(text, "0/FC1/7");
    ASSERT_EQ(fab_mgbl_bport_to_str_sys(true, 0, 0, 4, 7, text, sizeof text), 0);
    EXPECT_STREQ(text, "0/4/1/7") << "a line-card slot in a cluster system";
    // The rack is a fabric-card chassis, so the slot stays a fabric card even in a cluster system;
    // just the "/1" before the port is added.
    ASSERT_EQ(fab_mgbl_bport_to_str_sys(true, 1, f2, 1, 7, text, sizeof text), 0);
    EXPECT_STREQ(text, "F2/FC1/1/7");
    // Rack type 0 does not fit a rack of kind 1, and the card text's error comes through
    // unchanged.
    EXPECT_EQ(fab_mgbl_bport_to_str_sys(false, 0, f2, 1, 3, text, sizeof text), 22);
}

// Builds a path of four rows with one tag in rows 0 and 3, and a second tag in row 2 whose value
// also appears as a plain number in row 1. The search must return the first match and skip row 1
// because of its type.
TEST(FabMgblKeyPath, FindsTagRowsOnly) {
    vardis_hkeypath_t kp{};
    kp.len = 4;
    kp.v[0][0].type = C_XMLTAG;
    kp.v[0][0].val.xmltag.tag = 0x10b21660;
    kp.v[1][0].type = C_UINT32;  // a key row whose value equals a tag
    kp.v[1][0].val.u32 = 0x6cec49f6;
    kp.v[2][0].type = C_XMLTAG;
    kp.v[2][0].val.xmltag.tag = 0x6cec49f6;
    kp.v[3][0].type = C_XMLTAG;
    kp.v[3][0].val.xmltag.tag = 0x10b21660;
    EXPECT_EQ(find_vardis_path_xmltag_index(&kp, 0x10b21660), 0);
    EXPECT_EQ(find_vardis_path_xmltag_index(&kp, 0x6cec49f6), 2);
    EXPECT_EQ(find_vardis_path_xmltag_index(&kp, 0x081e7686), -1);
    EXPECT_EQ(find_vardis_path_xmltag_index(nullptr, 1), -1);
    // Row 2 still holds the tag but now lies beyond the stated length, so it must not be found.
    kp.len = 1;
    EXPECT_EQ(find_vardis_path_xmltag_index(&kp, 0x6cec49f6), -1) << "rows past the length";
    // This tag is in no row, so the search runs to its end, which has to be the depth of the array
    // and not 1000.
    kp.len = 1000;
    EXPECT_EQ(find_vardis_path_xmltag_index(&kp, 0x081e7686), -1) << "a length past the rows";
}

TEST(FabMgblHelpers, BitsAndFileSizes) {
    // 63 is the highest valid bit; 64 and above must give false even with all bits set.
    EXPECT_TRUE(fab_mgbl_bit_is_set(1ull << 63, 63));
    EXPECT_FALSE(fab_mgbl_bit_is_set(~0ull, 64));
    EXPECT_FALSE(fab_mgbl_bit_is_set(~0ull, 1000));
    EXPECT_FALSE(fab_mgbl_bit_is_set(2, 0));
    // A writable array and not a pointer to a literal, because mkstemp replaces the X characters
    // in place.
    char path[] = "/tmp/fabric_vardis_test_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "12345", 5), 5);
    close(fd);
    EXPECT_EQ(fab_mgbl_file_size(path), 5);
    // Removes the temporary file and sets up the next check: the same path no longer exists, so
    // the size becomes -1.
    unlink(path);
    EXPECT_EQ(fab_mgbl_file_size(path), -1);
    EXPECT_EQ(fab_mgbl_file_size(nullptr), -1);
}

}  // namespace
