// What the golden file cannot state, and the four libsorrin types reached
// through libsorrin's own functions.
#include <gtest/gtest.h>

#include "pelmar/pelmar.gensc.h"

namespace {

// Checks two rules of the generated codec by round trips. A list that is set but empty adds no
// bytes, so the encoded length is 0 and decoding nothing yields a record without any field.
// Records nested two deep are filled in place through their get_ accessors, compared with fixed
// bytes, then read back from those bytes.
TEST(PelmarContract, PresentEmptyFabidListWritesNothing) {
    gensc_fsdb_valid_fabid v;
    gensc_fsdb_valid_fabid_init(&v);
    gensc_fsdb_valid_fabid_set_fabid(&v, nullptr, 0);
    EXPECT_TRUE(gensc_fsdb_valid_fabid_has_fabid(&v));
    EXPECT_EQ(gensc_fsdb_valid_fabid_encode_ext(&v, nullptr, 0, nullptr, nullptr, 0), 0u);
    gensc_fsdb_valid_fabid back;
    ASSERT_EQ(gensc_fsdb_valid_fabid_decode_ext(&back, nullptr, 0, gensc_std_alloc, nullptr, 0), 0);
    EXPECT_FALSE(gensc_fsdb_valid_fabid_has_any(&back));
}

TEST(PelmarContract, NestedSorrinRecordsShareOneDeclaration) {
    gensc_fsdb_set_link_admin a;
    gensc_fsdb_set_link_admin_init(&a);
    gensc_fsdb_link_identity *l = gensc_fsdb_set_link_admin_get_link1(&a);
    // 300 takes two varint bytes, AC 02 (44 + 2 * 128), so asic_id is 3 bytes long. Field 16 needs
    // a two-byte tag, 80 01, which makes link1 2 + 3 + 2 + 1 = 8 bytes.
    gensc_fsdb_asic_identity_set_rack_num(gensc_fsdb_link_identity_get_asic_id(l), 300);
    gensc_fsdb_link_identity_set_con_mux_link_num(l, 5);
    // link1 { asic_id { rack_num: 300 } con_mux_link_num: 5 }: field 16 of libsorrin's type
    const uint8_t want[] = {0x0A, 0x08, 0x0A, 0x03, 0x10, 0xAC, 0x02, 0x80, 0x01, 0x05};
    uint8_t buf[sizeof want];
    ASSERT_EQ(gensc_fsdb_set_link_admin_encode_ext(&a, buf, sizeof buf, nullptr, nullptr, 0), sizeof want);
    EXPECT_EQ(0, memcmp(buf, want, sizeof want));
    gensc_fsdb_set_link_admin back;
    ASSERT_EQ(gensc_fsdb_set_link_admin_decode_ext(&back, want, sizeof want, gensc_std_alloc, nullptr, 0), 0);
    EXPECT_EQ(back.link1.asic_id.rack_num, 300u);
    EXPECT_EQ(back.link1.con_mux_link_num, 5u);
    EXPECT_FALSE(gensc_fsdb_set_link_admin_has_link2(&back));
}

}  // namespace
