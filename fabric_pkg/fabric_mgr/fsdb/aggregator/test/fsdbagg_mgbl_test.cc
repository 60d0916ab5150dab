// What the aggregator's management handlers share (the plane of a key path,
// card kinds, bundle-port counts and slot numbering) and the clear node.
#include <gtest/gtest.h>

#include <vector>

#include "fabric_test_vardis.h"
#include "fabric_vardis.h"
#include "fsdbagg_fixture.h"
#include "fsdbagg_internal.h"

namespace {

using fabric_test::int32_key;
using fabric_test::KeyPathBuilder;
using fabric_test::MgmtRequest;

constexpr uint32_t kClearStats = 0x38b07c60, kClearTransitions = 0x537dc7a7;

// A null plane leaves the key out, so the path names the plane list without choosing a plane. The
// text "all" goes in as an ordinary key.
KeyPathBuilder plane_path(const char *plane) {
    KeyPathBuilder kp;
    kp.tag(1).tag(FSDBAGG_MGBL_TAG_PLANE);
    if (plane != nullptr) kp.text(plane);
    return kp.tag(2);
}

// Runs the clear action on the path of one plane and hands back its return code. The reply must
// stay empty, since success or failure travels in that code alone.
int clear(uint32_t tag, const char *plane) {
    auto r = MgmtRequest::action();
    vardis_xmltag_t name = {tag, 0};
    KeyPathBuilder kp = plane_path(plane);
    const int rc = fsdbagg_mgbl_clear_action(r->uinfo(), &name, kp.c(), nullptr, 0);
    EXPECT_EQ(r->reply().count, 0) << "the agent answers from the result";
    return rc;
}

TEST(FsdbaggMgbl, PlaneOfAKeyPath) {
    // "all" has no fixed index: it is one more than the platform's fabric card count, so the
    // expected value has to be computed here.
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
    // A key counts when it follows a plane tag, and the last such pair wins: 1 and then 4 gives 4.
    // A missing list, a missing key and unreadable text all give -1.
    for (Case &c : cases) EXPECT_EQ(get_plane_idx(c.kp.c()), c.plane) << c.what;
    EXPECT_EQ(get_plane_idx(nullptr), -1);
}

TEST(FsdbaggMgbl, CardKindsAndSlots) {
    for (uint32_t t = 0; t < 31; t++)
        EXPECT_EQ(fsdbagg_mgbl_is_fabric_card(t), t == 3 || t == 4 || t == 5 || t == 27) << t;
    // Being a fabric card and having bundle ports are separate questions: kind 26 is no fabric
    // card yet has 13, while kind 3 is one and has 0.
    EXPECT_EQ(fsdbagg_mgbl_bport_count(27), 48u);
    EXPECT_EQ(fsdbagg_mgbl_bport_count(26), 13u);
    EXPECT_EQ(fsdbagg_mgbl_bport_count(4), fabric_hal_get_max_lcc_fc_cxps());
    EXPECT_EQ(fsdbagg_mgbl_bport_count(5), fabric_hal_get_max_fcc_fc_cxps());
    EXPECT_EQ(fsdbagg_mgbl_bport_count(3), 0u);

    // The card kind picks the numbering: physical slot 22 with kind 4 is logical slot 1, and slot
    // 5 with kind 26 is logical slot 4. 255 means there is no such slot.
    EXPECT_EQ(fsdbagg_mgbl_log_slot(FSDB_RACK_KIND_LCC, 4, 22), 1u);
    EXPECT_EQ(fsdbagg_mgbl_log_slot(FSDB_RACK_KIND_LCC, 26, 5), 4u) << "line-card numbering";
    EXPECT_EQ(fsdbagg_mgbl_log_slot(FSDB_RACK_KIND_FCC, 5, 22), 255u) << "no fabric-card chassis slots here";
    // The way back must agree with the numbers above: fabric slot 1 gives 22 and line-card slot 4
    // gives 5.
    EXPECT_EQ(fsdbagg_mgbl_phy_slot(FAB_MGBL_RACK_KIND_LCC, FAB_MGBL_SLOT_KIND_FC, 1), 22u);
    EXPECT_EQ(fsdbagg_mgbl_phy_slot(FAB_MGBL_RACK_KIND_LCC, FAB_MGBL_SLOT_KIND_LC, 4), 5u);
    EXPECT_EQ(fsdbagg_mgbl_phy_slot(FAB_MGBL_RACK_KIND_FCC, FAB_MGBL_SLOT_KIND_FCC, 1), 255u);
}

TEST(FsdbaggMgbl, ClearPlaneStatisticsOfAPlaneOrAll) {
    fsdb_router_db &r = fsdbagg_router_info_db;
    // Lists the planes with a pending clear request and wipes the marks while reading, so a call
    // reports what was requested since the previous one.
    auto requested = [&r] {
        std::vector<uint32_t> out;
        for (uint32_t p = 0; p < FSDB_MAX_PLANES; p++) {
            if (r.plane_stats[p].clear_request_time != 0) out.push_back(p);
            r.plane_stats[p].clear_request_time = 0;
        }
        return out;
    };
    // The database is global, so marks left by earlier code are dropped before the first check.
    requested();
    EXPECT_EQ(clear(kClearStats, "all"), 0);
    EXPECT_EQ(requested(), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(clear(kClearStats, "2"), 0);
    EXPECT_EQ(requested(), (std::vector<uint32_t>{2}));
    // A plane that is out of range, unreadable or absent still returns 0. The marks are what shows
    // that nothing was requested; 6 is the first number past the planes that "all" covers.
    for (const char *plane : {"6", "12", "x", static_cast<const char *>(nullptr)}) {
        EXPECT_EQ(clear(kClearStats, plane), 0) << (plane ? plane : "no plane");
        EXPECT_TRUE(requested().empty()) << (plane ? plane : "no plane");
    }
    // The plane is valid here, so the -1 comes from the unknown tag.
    EXPECT_EQ(clear(0x1234, "2"), -1) << "Bad operation";
}

TEST(FsdbaggMgbl, ResetPlaneTransitionCounters) {
    fsdb_router_db &r = fsdbagg_router_info_db;
    // Every counter gets a nonzero value, so a zero found later can only come from a reset.
    auto fill = [&r] {
        for (uint32_t p = 0; p < FSDB_MAX_PLANES; p++) {
            r.uc_plane_transitions[p] = {1, 2, 3};
            r.mc_plane_transitions[p] = {4, 5, 6};
        }
    };
    // Unlike the statistics helper, this one changes nothing, so the counters must be filled again
    // before the next clear is checked.
    auto zeroed = [&r] {
        std::vector<uint32_t> out;
        for (uint32_t p = 0; p < FSDB_MAX_PLANES; p++) {
            const bool uc = r.uc_plane_transitions[p].up == 0 && r.uc_plane_transitions[p].mcast_down == 0 &&
                            r.uc_plane_transitions[p].down == 0;
            const bool mc = r.mc_plane_transitions[p].up == 0 && r.mc_plane_transitions[p].partial_up == 0 &&
                            r.mc_plane_transitions[p].down == 0;
            // Unicast and multicast counters must be reset together; a plane with just one of them
            // cleared fails here.
            EXPECT_EQ(uc, mc) << p;
            if (uc) out.push_back(p);
        }
        return out;
    };
    fill();
    EXPECT_EQ(clear(kClearTransitions, "all"), 0);
    EXPECT_EQ(zeroed().size(), FSDB_MAX_PLANES) << "also the planes beyond the platform's";
    fill();
    // Plane 9 is accepted, although a statistics clear ignores planes from 6 upwards.
    EXPECT_EQ(clear(kClearTransitions, "9"), 0);
    EXPECT_EQ(zeroed(), (std::vector<uint32_t>{9}));
    fill();
    // One fill serves all three calls because none of them may zero a plane.
    for (const char *plane : {"13", "x", static_cast<const char *>(nullptr)})
        EXPECT_EQ(clear(kClearTransitions, plane), 0);
    EXPECT_TRUE(zeroed().empty());
    // Puts the shared counters back to zero so the filler values don't reach other tests.
    for (uint32_t p = 0; p < FSDB_MAX_PLANES; p++) {
        r.uc_plane_transitions[p] = {};
        r.mc_plane_transitions[p] = {};
    }
}

TEST(FsdbaggMgbl, TheClearNodeReadsAndAbort) {
    KeyPathBuilder kp = plane_path("1");
    MgmtRequest elem(vwire::kGetElem);
    EXPECT_EQ(fsdbagg_mgbl_clear_get_elem(elem.tctx(), kp.c()), 0);
    ASSERT_EQ(elem.reply().keys.size(), 1u);
    EXPECT_EQ(elem.reply().keys[0].text, "clear");
    // The clear node has no instances to walk, so the first request already ends the list.
    MgmtRequest next(vwire::kGetNext);
    EXPECT_EQ(fsdbagg_mgbl_clear_get_next(next.tctx(), kp.c(), -1), 0);
    EXPECT_TRUE(next.reply().end);
    auto action = MgmtRequest::action();
    // The abort itself succeeds with 0; the error goes to the requester in the reply.
    EXPECT_EQ(fsdbagg_mgbl_action_abort(action->uinfo()), 0);
    EXPECT_EQ(action->reply().type, vwire::kReplyError);
    EXPECT_EQ(action->reply().error, "aborted");
}

// The upgrade started by the operator: the reply text tells whether it did.
class UpgradeAction : public Records {
protected:
    // Returns the reply text, or the value count in angle brackets when the reply isn't one string
    // under the expected tag.
    static std::string answer(uint32_t tag, int *rc) {
        auto r = MgmtRequest::action();
        vardis_xmltag_t name = {tag, 0};
        KeyPathBuilder kp;
        kp.tag(1);
        *rc = fsdbagg_mgbl_fabric_ap_action(r->uinfo(), &name, kp.c(), nullptr, 0);
        const fabric_test::MgmtReply &reply = r->reply();
        // The size is tested first, so an empty reply never reaches values[0].
        if (reply.values.size() != 1 || reply.values[0].tag != 0x58039e8a || reply.values[0].v.type != C_STR)
            return "<" + std::to_string(reply.values.size()) + " values>";
        return reply.values[0].v.text;
    }
};

TEST_F(UpgradeAction, RepliesWithItsOutcome) {
    int rc = -1;
    // No FPD reload aggregator here: the upgrade fails at once, the action does not.
    EXPECT_EQ(answer(0x3c42fbf6, &rc), "failed to start.");
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(answer(0x57ef7103, &rc), "failed to start.");
    EXPECT_EQ(rc, 0);
    // A failed start must not leave the upgrade marked as running.
    EXPECT_EQ(router().ppu_in_progress, 0u);
    // With the flag set by hand, the refusal carries the same text as a failed start, so the reply
    // doesn't tell the two apart.
    router().ppu_in_progress = 1;
    EXPECT_EQ(answer(0x57ef7103, &rc), "failed to start.") << "one is running";
    // An unknown tag adds no value to the reply, hence the count of 0, and it is the case where
    // the action itself fails.
    EXPECT_EQ(answer(0x1234, &rc), "<0 values>");
    EXPECT_EQ(rc, -1) << "Bad operation";
}

}  // namespace
