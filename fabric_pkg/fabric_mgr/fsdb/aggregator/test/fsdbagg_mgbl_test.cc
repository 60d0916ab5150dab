// What the aggregator's management handlers share: the plane of a key path,
// card kinds, bundle-port counts and slot numbering.
#include <gtest/gtest.h>

#include "fabric_test_vardis.h"
#include "fabric_vardis.h"
#include "fsdbagg_internal.h"

namespace {

using fabric_test::int32_key;
using fabric_test::KeyPathBuilder;

TEST(FsdbaggMgbl, PlaneOfAKeyPath) {
    const int all = static_cast<int>(fabric_hal_max_num_fcs_per_lcc()) + 1;
    struct Case {
        const char *what;
        KeyPathBuilder kp;
        int plane;
    } cases[] = {
        {"number key", KeyPathBuilder().tag(1).tag(FSDBAGG_MGBL_TAG_PLANE).keys({int32_key(3)}).tag(2), 3},
        {"text key", KeyPathBuilder().tag(FSDBAGG_MGBL_TAG_PLANE).text("5").tag(2), 5},
        {"all", KeyPathBuilder().tag(FSDBAGG_MGBL_TAG_PLANE).text("all").tag(2), all},
        {"unreadable", KeyPathBuilder().tag(FSDBAGG_MGBL_TAG_PLANE).text("x1").tag(2), -1},
        {"no plane list", KeyPathBuilder().tag(1).text("3").tag(2), -1},
        {"the list walked, no key yet", KeyPathBuilder().tag(1).tag(FSDBAGG_MGBL_TAG_PLANE), -1},
        {"the innermost plane",
         KeyPathBuilder().tag(FSDBAGG_MGBL_TAG_PLANE).text("1").tag(FSDBAGG_MGBL_TAG_PLANE).text("4"), 4},
    };
    for (Case &c : cases) EXPECT_EQ(get_plane_idx(c.kp.c()), c.plane) << c.what;
    EXPECT_EQ(get_plane_idx(nullptr), -1);
}

TEST(FsdbaggMgbl, CardKindsAndSlots) {
    for (uint32_t t = 0; t < 31; t++)
        EXPECT_EQ(fsdbagg_mgbl_is_fabric_card(t), t == 3 || t == 4 || t == 5 || t == 27) << t;
    EXPECT_EQ(fsdbagg_mgbl_bport_count(27), 48u);
    EXPECT_EQ(fsdbagg_mgbl_bport_count(26), 13u);
    EXPECT_EQ(fsdbagg_mgbl_bport_count(4), fabric_hal_get_max_lcc_fc_cxps());
    EXPECT_EQ(fsdbagg_mgbl_bport_count(5), fabric_hal_get_max_fcc_fc_cxps());
    EXPECT_EQ(fsdbagg_mgbl_bport_count(3), 0u);

    EXPECT_EQ(fsdbagg_mgbl_log_slot(FSDB_RACK_KIND_LCC, 4, 22), 1u);
    EXPECT_EQ(fsdbagg_mgbl_log_slot(FSDB_RACK_KIND_LCC, 26, 5), 4u) << "line-card numbering";
    EXPECT_EQ(fsdbagg_mgbl_log_slot(FSDB_RACK_KIND_FCC, 5, 22), 255u) << "no fabric-card chassis slots here";
    EXPECT_EQ(fsdbagg_mgbl_phy_slot(FAB_MGBL_RACK_KIND_LCC, FAB_MGBL_SLOT_KIND_FC, 1), 22u);
    EXPECT_EQ(fsdbagg_mgbl_phy_slot(FAB_MGBL_RACK_KIND_LCC, FAB_MGBL_SLOT_KIND_LC, 4), 5u);
    EXPECT_EQ(fsdbagg_mgbl_phy_slot(FAB_MGBL_RACK_KIND_FCC, FAB_MGBL_SLOT_KIND_FCC, 1), 255u);
}

}  // namespace
