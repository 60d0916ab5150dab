/*
 * Checks which signal-integrity coefficient entry a lookup returns for a board, position, far-end
 * card and hardware version. A test first caches the far-end card type for a logical slot, then
 * calls lookup(), which finds the type through that slot and also captures what is printed to
 * stderr. origin_of() unpacks the table and index that the generated entries carry in their own
 * values, so the tests can name the source of an answer without a copy of the tables. Caching has
 * to come before the lookup, since the lookup itself is given just the slot.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "fabric_quenby_private.h"
#include "fabric_quenby_soc.h"

namespace {

// Which table and entry an answer came from. The generated entries carry it:
// code = board << 5 | group << 1 | version (boards in the order below).
struct Origin {
    uint32_t board;
    int group;
    int version;
    uint32_t index;
};

// The position in this array is the board number packed into the entries, so the order must stay
// in step with the generated tables.
constexpr uint32_t kBoards[] = {27002, 27003, 27004, 27037, 27042, 27043};

// Wide entries hold the code and the index as plain words 7 and 8. Narrow ones have four words, so
// the 32-bit id is spread over them: 5 bits negated in word 0, 5 negated in word 2, 7 above an
// offset of 40 in word 1, the rest in word 3. The caller must pass the right width, because words
// 7 and 8 of a narrow entry belong to its neighbours.
Origin origin_of(const int32_t *e, bool wide) {
    uint32_t code, index;
    if (wide) {
        code = static_cast<uint32_t>(e[7]);
        index = static_cast<uint32_t>(e[8]);
    } else {
        uint32_t id = static_cast<uint32_t>(-e[0]) | static_cast<uint32_t>(-e[2]) << 5 |
                      static_cast<uint32_t>(e[1] - 40) << 10 | static_cast<uint32_t>(e[3]) << 17;
        // Thirteen bits are enough for the index: the largest table, board 27004, has 6 x 6 x 144
        // = 5184 entries, below 8192.
        code = id >> 13;
        index = id & 0x1FFF;
    }
    // A board number outside the array becomes 0, which matches no expected board, so a garbled
    // entry fails a comparison instead of reading past the array.
    uint32_t board = code >> 5 < 6 ? kBoards[code >> 5] : 0;
    // For example, code 101 is 3 << 5 | 2 << 1 | 1: board 27037, group 2, version 1. The mask
    // leaves four bits for the group, so group values must stay below 16.
    return {board, static_cast<int>((code >> 1) & 0xF), static_cast<int>(code & 1), index};
}

// The ASICs per card and links per ASIC, which set how a table is laid out and where it ends.
struct BoardShape {
    uint32_t asics;
    uint32_t links;
};

BoardShape shape(uint32_t board) {
    switch (board) {
    case 27002:
        return {1, 144};
    case 27003:
        return {2, 144};
    case 27004:
        return {6, 144};
    case 27037:
        return {3, 192};
    case 27042:
        return {2, 192};
    // Stands for 27043, the one board of the tests without a case of its own; a new board needs
    // its own case or it silently gets this shape.
    default:
        return {1, 192};
    }
}

// The groups whose entries are wide, though just on FE9600 boards; elsewhere the same groups use
// four words, so callers must test the board as well.
bool is_pam4_group(int g) { return g == SFE_SI_G44 || g == SFE_SI_G46 || g == SFE_SI_G61 || g == SFE_SI_G62; }

void cache_far_end(int32_t log_slot, uint32_t pd_card_type) {
    // Caching goes by the one-based physical slot while lookups name the logical one, hence the +
    // 1.
    sfe_hal_cache_info_for_lc(FABRIC_RACK_KIND_LCC, 0, log_slot + 1, pd_card_type);
}

struct Lookup {
    const int32_t *entry;
    uint8_t found;
    std::string err;
};

Lookup lookup(uint32_t slot, uint32_t board, int32_t far_slot, uint32_t asic, uint32_t link, uint32_t major,
              uint32_t minor) {
    // The flag starts as neither 0 nor 1, so a lookup that forgets to write it is noticed in both
    // the found and the not-found case.
    Lookup l{nullptr, 0xAA, {}};
    // The capture surrounds a single call, so the text belongs to that lookup alone. It must be
    // ended before another starts, as gtest allows one stderr capture at a time.
    testing::internal::CaptureStderr();
    l.entry = sfe_hal_get_si_coefficient(slot, board, far_slot, asic, link, 0, 0, 0, &l.found, major, minor);
    l.err = testing::internal::GetCapturedStderr();
    return l;
}

struct Case {
    uint32_t board;
    uint32_t far_end;
    uint32_t major, minor;
    int group, version;
    bool known;
    int asic = -1;  // the ASIC whose entries answer, -1 the one asked for
};

constexpr bool K = true;   // the board knows the far end
constexpr bool U = false;  // it does not: message and default table

// Where a group has two tables, the second is chosen when the major version is not 0 or the minor
// one exceeds the board's threshold. On 27037 with threshold 502, version 0.502 gives table 0,
// while 0.503 and 1.0 give table 1. Groups with a single table ignore the version, as 27004 with
// far end 27012 at 1.999 shows.
const Case kCases[] = {
    // 27002: the 25 G class only, one table per group.
    {27002, 27000, 0, 0, SFE_SI_G1, 0, K},
    {27002, 27006, 1, 999, SFE_SI_G1, 0, K},
    {27002, 27010, 0, 0, SFE_SI_G10, 0, K},
    {27002, 27014, 0, 0, SFE_SI_G11, 0, K},
    {27002, 27012, 0, 0, SFE_SI_G12, 0, K},
    {27002, 27017, 0, 0, SFE_SI_G17, 0, K},
    {27002, 27018, 0, 0, SFE_SI_G18, 0, K},
    {27002, 27035, 0, 0, SFE_SI_G23, 0, K},
    {27002, 27067, 0, 0, SFE_SI_G60, 0, K},
    {27002, 27044, 0, 0, SFE_SI_G1, 0, U},
    {27002, 27013, 0, 0, SFE_SI_G1, 0, U},
    {27002, 0, 0, 0, SFE_SI_G1, 0, U},
    // 27003: G44 also serves 27061/27063/27068; G62 borrows G46's ASIC 1.
    {27003, 27034, 0, 0, SFE_SI_G23, 0, K},
    {27003, 27050, 0, 0, SFE_SI_G44, 0, K},
    {27003, 27061, 0, 0, SFE_SI_G44, 0, K},
    {27003, 27063, 0, 0, SFE_SI_G44, 0, K},
    {27003, 27068, 0, 0, SFE_SI_G44, 0, K},
    {27003, 27055, 0, 0, SFE_SI_G46, 0, K},
    {27003, 27062, 0, 0, SFE_SI_G46, 0, K, 1},
    {27003, 27099, 1, 0, SFE_SI_G1, 0, U},
    // 27004: threshold 216; G10's first table serves the 53 G class; the
    // default is always the second G1 table.
    {27004, 27001, 0, 216, SFE_SI_G1, 0, K},
    {27004, 27001, 0, 217, SFE_SI_G1, 1, K},
    {27004, 27000, 1, 0, SFE_SI_G1, 1, K},
    {27004, 27011, 0, 0xFFFFFFFF, SFE_SI_G11, 1, K},
    {27004, 27014, 0, 3, SFE_SI_G11, 0, K},
    {27004, 27017, 2, 0, SFE_SI_G17, 1, K},
    {27004, 27010, 0, 217, SFE_SI_G10, 1, K},
    {27004, 27010, 0, 0, SFE_SI_G10, 0, K},
    {27004, 27012, 1, 999, SFE_SI_G12, 0, K},
    {27004, 27018, 1, 0, SFE_SI_G18, 0, K},
    {27004, 27023, 1, 0, SFE_SI_G23, 0, K},
    {27004, 27064, 1, 0, SFE_SI_G60, 0, K},
    {27004, 27044, 1, 999, SFE_SI_G10, 0, K},
    {27004, 27046, 0, 0, SFE_SI_G10, 0, K},
    {27004, 27063, 0, 0, SFE_SI_G10, 0, K},
    {27004, 27062, 0, 0, SFE_SI_G10, 0, K},
    {27004, 27013, 0, 0, SFE_SI_G1, 1, U},
    // 27037: threshold 502.
    {27037, 27000, 0, 502, SFE_SI_G1, 0, K},
    {27037, 27000, 0, 503, SFE_SI_G1, 1, K},
    {27037, 27010, 1, 0, SFE_SI_G10, 1, K},
    {27037, 27011, 0, 0, SFE_SI_G11, 0, K},
    {27037, 27012, 0, 600, SFE_SI_G12, 1, K},
    {27037, 27017, 0, 0, SFE_SI_G17, 0, K},
    {27037, 27018, 0, 503, SFE_SI_G18, 1, K},
    {27037, 27023, 0, 503, SFE_SI_G23, 1, K},
    {27037, 27060, 1, 0, SFE_SI_G60, 0, K},
    {27037, 27044, 0, 0, SFE_SI_G44, 0, K},
    {27037, 27050, 0, 503, SFE_SI_G44, 1, K},
    {27037, 27046, 2, 0, SFE_SI_G46, 1, K},
    {27037, 27061, 1, 0, SFE_SI_G61, 0, K},
    {27037, 27062, 1, 0, SFE_SI_G62, 0, K},
    {27037, 27099, 0, 503, SFE_SI_G1, 1, U},
    {27037, 27013, 0, 0, SFE_SI_G1, 0, U},
    // 27042: as 27037 with threshold 401.
    {27042, 27044, 0, 401, SFE_SI_G44, 0, K},
    {27042, 27044, 0, 402, SFE_SI_G44, 1, K},
    {27042, 27023, 0, 402, SFE_SI_G23, 1, K},
    {27042, 27066, 0, 402, SFE_SI_G60, 0, K},
    {27042, 27068, 0, 402, SFE_SI_G61, 0, K},
    {27042, 27099, 0, 402, SFE_SI_G1, 1, U},
    // 27043: one table for G1, G11, G12, G18; {27061, 27068} without 27063.
    {27043, 27001, 0, 0, SFE_SI_G1, 0, K},
    {27043, 27011, 1, 999, SFE_SI_G1, 0, K},
    {27043, 27012, 0, 0, SFE_SI_G1, 0, K},
    {27043, 27018, 0, 0, SFE_SI_G1, 0, K},
    {27043, 27010, 0, 0, SFE_SI_G10, 0, K},
    {27043, 27017, 0, 0, SFE_SI_G17, 0, K},
    {27043, 27023, 0, 0, SFE_SI_G23, 0, K},
    {27043, 27060, 0, 0, SFE_SI_G60, 0, K},
    {27043, 27044, 0, 0, SFE_SI_G44, 0, K},
    {27043, 27055, 0, 0, SFE_SI_G46, 0, K},
    {27043, 27062, 0, 0, SFE_SI_G62, 0, K},
    {27043, 27061, 0, 0, SFE_SI_G61, 0, K},
    {27043, 27068, 0, 0, SFE_SI_G61, 0, K},
    {27043, 27063, 0, 0, SFE_SI_G1, 0, U},
};

TEST(SocCoefficient, ChoosesTableByBoardGroupAndVersion) {
    // The expected message below spells this slot out as 9, so the two must change together.
    constexpr int32_t kFarSlot = 9;
    for (const Case &c : kCases) {
        BoardShape s = shape(c.board);
        cache_far_end(kFarSlot, c.far_end);
        // A few positions, the last entry of the table among them.
        const uint32_t spots[][3] = {{0, 0, 0}, {2, s.asics - 1, 7}, {5, s.asics - 1, s.links - 1}};
        for (const auto &spot : spots) {
            SCOPED_TRACE(testing::Message()
                         << "board " << c.board << " far end " << c.far_end << " hw " << c.major << "." << c.minor
                         << " slot " << spot[0] << " asic " << spot[1] << " link " << spot[2]);
            Lookup l = lookup(spot[0], c.board, kFarSlot, spot[1], spot[2], c.major, c.minor);
            // Fatal, because origin_of() reads through the pointer.
            ASSERT_NE(l.entry, nullptr);
            EXPECT_EQ(l.found, 1);
            // Taken from the expected group, not from the answer, since the entry itself does not
            // tell how wide it is.
            bool wide = sfe_soc_is_fe9600_board(c.board) && is_pam4_group(c.group);
            Origin o = origin_of(l.entry, wide);
            uint32_t asic = c.asic >= 0 ? static_cast<uint32_t>(c.asic) : spot[1];
            EXPECT_EQ(o.board, c.board);
            EXPECT_EQ(o.group, c.group);
            EXPECT_EQ(o.version, c.version);
            // Tables run by slot, then ASIC, then link. Slot 2, ASIC 2, link 7 on board 27037 is
            // (2 x 3 + 2) x 192 + 7 = 1543.
            EXPECT_EQ(o.index, (spot[0] * s.asics + asic) * s.links + spot[2]);
            // An unknown far end still counts as found and yields the default table; the message
            // is the one sign of it.
            if (c.known) {
                EXPECT_EQ(l.err, "");
            } else {
                EXPECT_EQ(l.err, "bad card type " + std::to_string(c.far_end) + " for far end slot 9\n");
            }
        }
    }
}

TEST(SocCoefficient, G62OnBoard27003GivesBothAsicsTheSameEntry) {
    cache_far_end(3, 27062);
    Lookup a0 = lookup(4, 27003, 3, 0, 17, 0, 0);
    Lookup a1 = lookup(4, 27003, 3, 1, 17, 0, 0);
    ASSERT_NE(a0.entry, nullptr);
    // Compares addresses, not contents: both ASICs must be led to the very same entry, not to
    // equal copies.
    EXPECT_EQ(a0.entry, a1.entry);
}

TEST(SocCoefficient, EntryWidthFollowsFarEndClassOnFe9600Boards) {
    // Consecutive links are 16 or 44 bytes apart.
    struct Width {
        uint32_t board, far_end;
        ptrdiff_t words;
    } widths[] = {{27037, 27000, 4}, {27037, 27044, 11}, {27042, 27062, 11}, {27043, 27061, 11},
                  {27043, 27063, 4}, {27003, 27044, 4},  {27004, 27046, 4}};
    for (const Width &w : widths) {
        cache_far_end(0, w.far_end);
        Lookup l0 = lookup(1, w.board, 0, 0, 10, 0, 0);
        Lookup l1 = lookup(1, w.board, 0, 0, 11, 0, 0);
        ASSERT_NE(l0.entry, nullptr);
        // The difference counts 32-bit words, so 4 words are 16 bytes and 11 are 44. Board 27043
        // with far end 27063 stays at 4 because it falls back to the default G1 table.
        EXPECT_EQ(l1.entry - l0.entry, w.words) << w.board << " " << w.far_end;
    }
}

TEST(SocCoefficient, UnknownBoardOrPositionAnswersNullAndNotFound) {
    cache_far_end(2, 27000);
    // 27000 is a good far-end type but no board, so the board argument must be judged by itself.
    // The far end is known here, and no message is expected either.
    for (uint32_t board : {27099u, 27000u, 0u}) {
        Lookup l = lookup(0, board, 2, 0, 0, 0, 0);
        EXPECT_EQ(l.entry, nullptr) << board;
        EXPECT_EQ(l.found, 0);
        EXPECT_EQ(l.err, "");
    }
    for (uint32_t board : kBoards) {
        // The table's ASIC count is the card's.
        uint32_t asics = 0;
        ASSERT_EQ(fabric_hal_num_sfe_asics_per_card(board, &asics), 0);
        uint32_t links = shape(board).links;
        EXPECT_NE(lookup(5, board, 2, asics - 1, links - 1, 0, 0).entry, nullptr) << board;
        // One coordinate is out of range at a time. Checking the flat index would not do: on
        // 27037, ASIC 3 of slot 0 gives 3 x 192 = 576, which is also the first entry of slot 1.
        // The largest slot value catches index arithmetic that wraps around.
        for (const auto &bad : {std::array<uint32_t, 3>{6, 0, 0}, {0, asics, 0}, {0, 0, links}, {0xFFFFFFFF, 0, 0}}) {
            Lookup l = lookup(bad[0], board, 2, bad[1], bad[2], 0, 0);
            EXPECT_EQ(l.entry, nullptr) << board << " " << bad[0] << " " << bad[1] << " " << bad[2];
            EXPECT_EQ(l.found, 0);
        }
    }
    // Without a found flag the answer is the same.
    EXPECT_NE(sfe_hal_get_si_coefficient(0, 27004, 2, 0, 0, 0, 0, 0, nullptr, 0, 0), nullptr);
}

TEST(SocCoefficient, FarEndCacheOutsideItsSlotsIsAnUnknownFarEnd) {
    // Logical slots end at 15, so slot 16 has no cached type and is reported as type 0. The
    // version still counts: minor 503 is above the threshold of 502 and selects the second default
    // table.
    Lookup l = lookup(0, 27037, 16, 0, 0, 0, 503);
    ASSERT_NE(l.entry, nullptr);
    Origin o = origin_of(l.entry, false);
    EXPECT_EQ(o.group, SFE_SI_G1);
    EXPECT_EQ(o.version, 1);
    EXPECT_EQ(l.err, "bad card type 0 for far end slot 16\n");
}

}  // namespace
