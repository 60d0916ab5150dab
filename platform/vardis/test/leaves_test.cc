// The reply builder the handlers share.
#include <gtest/gtest.h>
#include <string.h>

#include "vardis_leaves.hpp"

namespace {

// Each leaf keeps its tag, kind and value in order; a text is the builder's
// copy, so the caller's buffer may change before the reply is sent.
TEST(VardisLeaves, KeepsOrderKindsAndCopiesTexts) {
    vardis::Leaves l;
    EXPECT_TRUE(l.empty());
    char buf[16] = "first";
    l.text(1, buf).i32(2, -7).u8(3, 200).u32(4, 0xfffffffeu).u64(5, ~0ull).boolean(6, true).i64(7, -1).text(8, nullptr);
    strcpy(buf, "changed");
    for (int i = 0; i < 100; i++) l.text(9, std::string(40, 'x'));  // more texts: earlier ones stay put
    ASSERT_EQ(l.count(), 108);
    const vardis_tag_value_t *t = l.data();
    const uint32_t kinds[] = {C_STR, C_INT32, C_UINT8, C_UINT32, C_UINT64, C_BOOL, C_INT64, C_STR};
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(t[i].tag.tag, static_cast<uint32_t>(i + 1));
        EXPECT_EQ(t[i].tag.ns, 0u);
        EXPECT_EQ(t[i].v.type, kinds[i]);
    }
    EXPECT_STREQ(t[0].v.val.s, "first");
    EXPECT_EQ(t[1].v.val.i32, -7);
    EXPECT_EQ(t[2].v.val.u8, 200);
    EXPECT_EQ(t[3].v.val.u32, 0xfffffffeu);
    EXPECT_EQ(t[4].v.val.u64, ~0ull);
    EXPECT_EQ(t[5].v.val.boolean, 1);
    EXPECT_EQ(t[6].v.val.i64, -1);
    EXPECT_EQ(t[7].v.val.s, nullptr);
    l.clear();
    EXPECT_TRUE(l.empty());
}

}  // namespace
