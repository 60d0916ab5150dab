#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "fabric_quenby_private.h"
#include "fabric_quenby_soc.h"

// Stands in for the driver's platform HAL, which libwendrick finds by name.
namespace {
struct PortCall {
    int32_t unit, link;
    uint32_t speed;
    uint8_t anlt;
};
std::vector<PortCall> g_port_calls;
uint8_t g_port_answer = 1;
}  // namespace

// C linkage keeps the name unmangled so that it can be found by name. No compiler check ties this
// signature to the caller's, so the parameters must be kept in step by hand.
extern "C" FABRIC_API uint8_t sfe_hal_port_property_set(int32_t unit, int32_t link, uint32_t speed,
                                                        uint8_t enable_anlt) {
    g_port_calls.push_back({unit, link, speed, enable_anlt});
    return g_port_answer;
}

namespace {

constexpr uint32_t kBoards[] = {27002, 27003, 27004, 27037, 27042, 27043};

// The far end sets the class and the board limits it: the faster class reaches 53125 on FE9600
// boards and drops to 25000 on the others. An unknown far end or an unknown board gives 0.
TEST(SocLinkSpeed, FarEndDecidesThenBoard) {
    const uint32_t nrz[] = {27000, 27001, 27006, 27010, 27011, 27012, 27013, 27014, 27017,
                            27018, 27023, 27034, 27035, 27060, 27064, 27066, 27067};
    const uint32_t pam4[] = {27044, 27046, 27050, 27055, 27061, 27062, 27063, 27068};
    const uint32_t unknown[] = {0, 27015, 27002, 27037, 27069, 27070, 99999};
    for (uint32_t board : kBoards) {
        // Works because the three FE9600 boards have the highest numbers in kBoards; a new board
        // has to fit that order.
        bool fe9600 = board >= 27037;
        for (uint32_t f : nrz) EXPECT_EQ(fabric_hal_get_link_speed(0, 0, board, f), 25000u) << board << " " << f;
        for (uint32_t f : pam4)
            EXPECT_EQ(fabric_hal_get_link_speed(3, 100, board, f), fe9600 ? 53125u : 25000u) << board << " " << f;
        for (uint32_t f : unknown) EXPECT_EQ(fabric_hal_get_link_speed(0, 0, board, f), 0u) << board << " " << f;
    }
    for (uint32_t board : {0u, 27000u, 27005u, 27099u}) {
        EXPECT_EQ(fabric_hal_get_link_speed(0, 0, board, 27000), 0u) << board;
        EXPECT_EQ(fabric_hal_get_link_speed(0, 0, board, 27044), 0u) << board;
    }
}

TEST(SocLinkSpeed, FixedAnswers) {
    EXPECT_STREQ(sfe_hal_get_default_link_speed(), "25000");
    EXPECT_EQ(fabric_hal_get_encoding(), 2);
    uint8_t flag = 0;
    EXPECT_EQ(fabric_hal_is_default_link_speed(27044, &flag), 0);
    EXPECT_EQ(flag, 1);
    // The flag is optional: a null pointer still answers 0.
    EXPECT_EQ(fabric_hal_is_default_link_speed(0, nullptr), 0);
    for (uint32_t board : {27004u, 27037u}) EXPECT_EQ(fabric_hal_get_max_fap_links_per_fe(board), 1) << board;
    for (uint32_t board : {0u, 27002u, 27003u, 27042u, 27043u, 0xFFFFFFFFu})
        EXPECT_EQ(fabric_hal_get_max_fap_links_per_fe(board), 3) << board;
}

class SocDynamicPort : public ::testing::Test {
protected:
    // The recorder is global and outlives a test, so old calls and a changed answer would
    // otherwise leak into the next one.
    void SetUp() override {
        g_port_calls.clear();
        g_port_answer = 1;
    }
};

TEST_F(SocDynamicPort, Fe9600BoardsSetThePortByTheFarEndClass) {
    struct Case {
        uint32_t board, far_end;
        uint32_t speed;
    } cases[] = {
        {27037, 27044, 53125}, {27042, 27063, 53125}, {27043, 27050, 53125},  // class 8
        {27037, 27023, 25000}, {27043, 27000, 25000},                         // classes 7 and 6
        {27042, 27013, 25000},                                                // has a row, although no coefficients
    };
    for (const Case &c : cases) {
        g_port_calls.clear();
        EXPECT_EQ(sfe_hal_dynamic_port_cfg(c.board, 2, 77, c.far_end, 1), 1) << c.board << " " << c.far_end;
        // Fatal, since the checks below index the first call. The clear at the top of the loop
        // makes the count apply to this row alone.
        ASSERT_EQ(g_port_calls.size(), 1u);
        EXPECT_EQ(g_port_calls[0].unit, 2);
        EXPECT_EQ(g_port_calls[0].link, 77);
        EXPECT_EQ(g_port_calls[0].speed, c.speed);
        EXPECT_EQ(g_port_calls[0].anlt, 1);
    }
}

TEST_F(SocDynamicPort, AnswersTheHalResultOrNothingToDo) {
    g_port_answer = 0;
    EXPECT_EQ(sfe_hal_dynamic_port_cfg(27037, 1, 5, 27044, 0), 0);
    ASSERT_EQ(g_port_calls.size(), 1u);
    EXPECT_EQ(g_port_calls[0].anlt, 0);
    g_port_calls.clear();
    // Other boards have nothing to do; a far end without a line-card row fails.
    for (uint32_t board : {27002u, 27003u, 27004u, 27099u})
        EXPECT_EQ(sfe_hal_dynamic_port_cfg(board, 1, 5, 27044, 1), 1) << board;
    // 27066 and 27067 do have a link speed of 25000 in the tests above, yet they fail here, so a
    // known speed does not imply that the port can be set up.
    for (uint32_t far_end : {27066u, 27067u, 0u, 27003u})
        EXPECT_EQ(sfe_hal_dynamic_port_cfg(27042, 1, 5, far_end, 1), 0) << far_end;
    // Neither the boards with nothing to do nor the rejected far ends may reach the HAL.
    EXPECT_TRUE(g_port_calls.empty());
}

void cache_far_end(int32_t log_slot, uint32_t pd_card_type) {
    sfe_hal_cache_info_for_lc(FABRIC_RACK_KIND_LCC, 0, log_slot + 1, pd_card_type);
}

// The mode behaves as the number of links in use: a call that adds one raises it by one and writes
// the record at the old mode's index.
struct LinkArray {
    int32_t mode;
    int32_t rec[4];
};

LinkArray modify(uint32_t board, int32_t far_slot, uint32_t stage, int32_t mode) {
    // Filled with -1 because 0 is a real link, expected for stages 0 and 1, and would hide a
    // missing write.
    LinkArray a{mode, {-1, -1, -1, -1}};
    sfe_hal_modify_link_array(board, far_slot, stage, &a.mode, a.rec);
    return a;
}

TEST(SocLinkArray, Board27004AddsTheStagesLinkToASingleLink) {
    const int32_t want[] = {0, 0, 6, 6, 32, 72};
    for (uint32_t stage = 0; stage < 6; stage++) {
        LinkArray a = modify(27004, 0, stage, 1);
        EXPECT_EQ(a.mode, 2);
        EXPECT_EQ(a.rec[1], want[stage]) << stage;
        EXPECT_EQ(a.rec[0], -1);
        EXPECT_EQ(a.rec[2], -1);
    }
    // A link is added just for mode 1 and stages 0 to 5: stage 3 fails here by its mode, while 6
    // and 0xFFFFFFFF lie past the table.
    for (auto [stage, mode] : {std::pair<uint32_t, int32_t>{3, 2}, {3, 0}, {6, 1}, {0xFFFFFFFF, 1}}) {
        LinkArray a = modify(27004, 0, stage, mode);
        EXPECT_EQ(a.mode, mode) << stage;
        EXPECT_EQ(a.rec[1], -1);
    }
}

TEST(SocLinkArray, Board27037AddsTheSlotsLinkTowardsClass7Cards) {
    const int32_t want[] = {173, 185, 128, 120, 105, 96, 52, 64, 76, 89, 32, 24, 8, 1, 152, 164};
    for (int32_t slot = 0; slot < 16; slot++) {
        // The added link depends on the cached class, so the slot has to be filled before modify()
        // runs.
        cache_far_end(slot, 27034);  // class 7
        LinkArray a = modify(27037, slot, 2, 2);
        EXPECT_EQ(a.mode, 3) << slot;
        EXPECT_EQ(a.rec[2], want[slot]) << slot;
        EXPECT_EQ(a.rec[1], -1);
    }
    cache_far_end(4, 27023);
    struct Unchanged {
        uint32_t board;
        int32_t slot;
        uint32_t stage;
        int32_t mode;
    } unchanged[] = {{27037, 4, 1, 2}, {27037, 4, 2, 1},  {27037, 4, 2, 3},  {27042, 4, 2, 2},
                     {27043, 4, 2, 2}, {27037, 16, 2, 2}, {27037, -1, 2, 2}, {27099, 4, 2, 2}};
    // Each row differs in one value from board 27037, slot 4, stage 2, mode 2, which would add
    // link 105. A changed result therefore points at the single condition that was not checked.
    for (const Unchanged &u : unchanged) {
        LinkArray a = modify(u.board, u.slot, u.stage, u.mode);
        EXPECT_EQ(a.mode, u.mode) << u.board << " " << u.slot << " " << u.stage;
        EXPECT_EQ(a.rec[2], -1);
    }
    // Far ends of other classes, or none cached, add nothing.
    for (uint32_t far_end : {27044u, 27000u, 27066u}) {
        // Overwrites the class 7 card left in slot 5 by the first loop, which would otherwise add
        // link 96.
        cache_far_end(5, far_end);
        EXPECT_EQ(modify(27037, 5, 2, 2).mode, 2) << far_end;
    }
}

TEST(SocLinkArray, MissingArgumentsChangeNothing) {
    // Board 27004 with stage 2 and mode 1 would add link 6 if both pointers were given, so an
    // unchanged mode shows that nothing is updated halfway.
    int32_t mode = 1;
    int32_t rec[3] = {};
    sfe_hal_modify_link_array(27004, 0, 2, nullptr, rec);
    sfe_hal_modify_link_array(27004, 0, 2, &mode, nullptr);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(rec[1], 0);
}

}  // namespace
