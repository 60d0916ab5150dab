// Link speed and SerDes transmit coefficients by far-end line card: the
// far-end groups, and for each board which group uses which of its tables.
#include <cstdio>

#include "fabric_quenby_private.h"
#include "fabric_quenby_soc.h"

namespace {

constexpr int kNoGroup = -1;

struct FarEnd {
    uint32_t pd_card_type;
    int group;  // kNoGroup: a speed but no coefficients
    uint32_t speed;
};

constexpr uint32_t k25G = FABRIC_LINK_SPEED_25G;
constexpr uint32_t k53G = FABRIC_LINK_SPEED_53G;

constexpr FarEnd kFarEnds[] = {
    {27000, SFE_SI_G1, k25G},  {27001, SFE_SI_G1, k25G},  {27006, SFE_SI_G1, k25G},  {27010, SFE_SI_G10, k25G},
    {27011, SFE_SI_G11, k25G}, {27012, SFE_SI_G12, k25G}, {27013, kNoGroup, k25G},   {27014, SFE_SI_G11, k25G},
    {27017, SFE_SI_G17, k25G}, {27018, SFE_SI_G18, k25G}, {27023, SFE_SI_G23, k25G}, {27034, SFE_SI_G23, k25G},
    {27035, SFE_SI_G23, k25G}, {27060, SFE_SI_G60, k25G}, {27064, SFE_SI_G60, k25G}, {27066, SFE_SI_G60, k25G},
    {27067, SFE_SI_G60, k25G}, {27044, SFE_SI_G44, k53G}, {27050, SFE_SI_G44, k53G}, {27046, SFE_SI_G46, k53G},
    {27055, SFE_SI_G46, k53G}, {27061, SFE_SI_G61, k53G}, {27063, SFE_SI_G61, k53G}, {27068, SFE_SI_G61, k53G},
    {27062, SFE_SI_G62, k53G},
};

const FarEnd *far_end(uint32_t pd_card_type) {
    for (const FarEnd &f : kFarEnds)
        if (f.pd_card_type == pd_card_type) return &f;
    return nullptr;
}

enum Version : uint8_t { kFirst, kSecond, kByHwVersion };

// The table a far-end group uses on a board.
struct Route {
    bool known;
    uint8_t group;
    Version version;
    int8_t asic;  // >= 0: that ASIC's entries serve every ASIC of the card
};

constexpr Route kUnknown = {false, 0, kFirst, -1};

constexpr Route own(int group, Version v = kFirst) { return {true, static_cast<uint8_t>(group), v, -1}; }

struct Board {
    uint32_t pd_card_type;
    uint32_t asics;
    uint32_t links;
    uint32_t minor_threshold;  // above it (or any major version) the second table
    const sfe_si_coef_table_t (*tables)[2];
    Route route[SFE_SI_GROUP_COUNT];  // by far-end group
    Route fallback;                   // a far end the board does not know
    uint32_t not_known;               // a type of a routed group the board still does not know
};

constexpr Version kV = kByHwVersion;

constexpr Board kBoards[] = {
    {QUENBY_PD_FC_U4,
     1,
     144,
     0,
     sfe_si_coef_tables_27002,
     {own(SFE_SI_G1), own(SFE_SI_G10), own(SFE_SI_G11), own(SFE_SI_G12), own(SFE_SI_G17), own(SFE_SI_G18),
      own(SFE_SI_G23), own(SFE_SI_G60), kUnknown, kUnknown, kUnknown, kUnknown},
     own(SFE_SI_G1),
     0},
    {QUENBY_PD_FC_U8,
     2,
     144,
     0,
     sfe_si_coef_tables_27003,
     {own(SFE_SI_G1),
      own(SFE_SI_G10),
      own(SFE_SI_G11),
      own(SFE_SI_G12),
      own(SFE_SI_G17),
      own(SFE_SI_G18),
      own(SFE_SI_G23),
      own(SFE_SI_G60),
      own(SFE_SI_G44),
      own(SFE_SI_G46),
      own(SFE_SI_G44),
      {true, SFE_SI_G46, kFirst, 1}},
     own(SFE_SI_G1),
     0},
    {QUENBY_PD_FC_U16,
     6,
     144,
     216,
     sfe_si_coef_tables_27004,
     {own(SFE_SI_G1, kV), own(SFE_SI_G10, kV), own(SFE_SI_G11, kV), own(SFE_SI_G12), own(SFE_SI_G17, kV),
      own(SFE_SI_G18), own(SFE_SI_G23), own(SFE_SI_G60), own(SFE_SI_G10), own(SFE_SI_G10), own(SFE_SI_G10),
      own(SFE_SI_G10)},
     own(SFE_SI_G1, kSecond),
     0},
    {QUENBY_PD_FC_A16,
     3,
     192,
     502,
     sfe_si_coef_tables_27037,
     {own(SFE_SI_G1, kV), own(SFE_SI_G10, kV), own(SFE_SI_G11, kV), own(SFE_SI_G12, kV), own(SFE_SI_G17, kV),
      own(SFE_SI_G18, kV), own(SFE_SI_G23, kV), own(SFE_SI_G60), own(SFE_SI_G44, kV), own(SFE_SI_G46, kV),
      own(SFE_SI_G61), own(SFE_SI_G62)},
     own(SFE_SI_G1, kV),
     0},
    {QUENBY_PD_FC_A8,
     2,
     192,
     401,
     sfe_si_coef_tables_27042,
     {own(SFE_SI_G1, kV), own(SFE_SI_G10, kV), own(SFE_SI_G11, kV), own(SFE_SI_G12, kV), own(SFE_SI_G17, kV),
      own(SFE_SI_G18, kV), own(SFE_SI_G23, kV), own(SFE_SI_G60), own(SFE_SI_G44, kV), own(SFE_SI_G46, kV),
      own(SFE_SI_G61), own(SFE_SI_G62)},
     own(SFE_SI_G1, kV),
     0},
    {QUENBY_PD_FC_A4,
     1,
     192,
     0,
     sfe_si_coef_tables_27043,
     {own(SFE_SI_G1), own(SFE_SI_G10), own(SFE_SI_G1), own(SFE_SI_G1), own(SFE_SI_G17), own(SFE_SI_G1), own(SFE_SI_G23),
      own(SFE_SI_G60), own(SFE_SI_G44), own(SFE_SI_G46), own(SFE_SI_G61), own(SFE_SI_G62)},
     own(SFE_SI_G1),
     27063},
};

const Board *board_of(uint32_t pd_card_type) {
    for (const Board &b : kBoards)
        if (b.pd_card_type == pd_card_type) return &b;
    return nullptr;
}

const int32_t *coefficient(const Board &b, uint32_t far_end_type, int32_t far_end_slot, uint32_t slot, uint32_t asic,
                           uint32_t link, uint32_t hw_major, uint32_t hw_minor) {
    const FarEnd *f = far_end(far_end_type);
    Route r = kUnknown;
    if (f != nullptr && f->group != kNoGroup && far_end_type != b.not_known) r = b.route[f->group];
    if (!r.known) {
        std::fprintf(stderr, "bad card type %d for far end slot %d\n", static_cast<int>(far_end_type), far_end_slot);
        r = b.fallback;
    }
    bool second =
        r.version == kSecond || (r.version == kByHwVersion && (hw_major != 0 || hw_minor > b.minor_threshold));
    const sfe_si_coef_table_t &t = b.tables[r.group][second ? 1 : 0];
    if (r.asic >= 0) asic = static_cast<uint32_t>(r.asic);
    if (slot >= FABRIC_NUM_FC_SLOTS || asic >= b.asics || link >= b.links || t.entries == nullptr) return nullptr;
    uint32_t index = (slot * b.asics + asic) * b.links + link;
    if (index >= t.count) return nullptr;
    return t.entries + static_cast<size_t>(index) * t.words;
}

}  // namespace

extern "C" {

FABRIC_API uint32_t fabric_hal_get_link_speed(int32_t, int32_t, uint32_t pd_card_type, uint32_t far_end_pd_card_type) {
    const FarEnd *f = far_end(far_end_pd_card_type);
    if (f == nullptr) return 0;
    if (sfe_soc_is_fe3200_board(pd_card_type)) return k25G;
    if (sfe_soc_is_fe9600_board(pd_card_type)) return f->speed;
    return 0;
}

FABRIC_API const int32_t *sfe_hal_get_si_coefficient(uint32_t slot, uint32_t pd_card_type, int32_t far_end_slot,
                                                     uint32_t asic, uint32_t link, uint32_t, uint32_t, uint32_t,
                                                     uint8_t *found, uint32_t hw_major, uint32_t hw_minor) {
    const int32_t *entry = nullptr;
    if (const Board *b = board_of(pd_card_type))
        entry = coefficient(*b, sfe_hal_get_far_end_lc_type(far_end_slot), far_end_slot, slot, asic, link, hw_major,
                            hw_minor);
    if (found != nullptr) *found = entry != nullptr;
    return entry;
}

}  // extern "C"
