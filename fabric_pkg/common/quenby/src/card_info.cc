// Card-info table, card data file names, the far-end line-card cache and the
// statistics-block names of the fabric ASIC families.
#include <strings.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <mutex>

#include "card_info_search.h"
#include "fabric_quenby_private.h"

namespace {

using Row = fabric_hal_card_info_table;

// Builds a line-card row. The database card type comes before the board type: 27014, 7, 8, 6, 4
// means card type 7, board type 8, ASIC class 6 and 4 ASICs, so swapping two numbers still
// compiles.
constexpr Row lc_row(uint32_t type, uint32_t dat, uint32_t board, uint32_t asic_class, uint32_t asics, const char *file,
                     const char *lane_swap) {
    return Row{type, dat, board, FABRIC_FSDB_ASIC_TYPE_LC, asic_class, asics, file, lane_swap, {}, {}};
}

// Every fabric board shares database card type 3, so the second argument is already the board
// type. The link masks stay zero in the rows built here.
constexpr Row fc_row(uint32_t type, uint32_t board, uint32_t asic_class, uint32_t asics, const char *file,
                     const char *lane_swap) {
    return Row{type, 3, board, FABRIC_FSDB_ASIC_TYPE_FC, asic_class, asics, file, lane_swap, {}, {}};
}

// Searched in order; the first row whose key matches wins.
constexpr Row kLcRows[] = {
    lc_row(27000, 6, 7, 6, 6, "/etc/quenby_lc8.dat", nullptr),
    lc_row(27001, 6, 7, 6, 6, "/etc/quenby_lc8.dat", nullptr),
    lc_row(27006, 6, 7, 6, 6, "/etc/quenby_lc8.dat", nullptr),
    lc_row(27014, 7, 8, 6, 4, "/etc/quenby_lc_tcam.dat", nullptr),
    lc_row(27011, 7, 8, 6, 4, "/etc/quenby_lc_tcam.dat", nullptr),
    lc_row(27010, 8, 9, 6, 3, "/etc/quenby_lc_40G.dat", nullptr),
    lc_row(27017, 9, 10, 6, 4, "/etc/quenby_lc_tcam.dat", nullptr),
    lc_row(27018, 12, 13, 6, 6, "/etc/quenby_lc_macsec36.dat", nullptr),
    lc_row(27013, 10, 11, 6, 3, "/etc/quenby_lc_macsec.dat", nullptr),
    lc_row(27012, 11, 12, 6, 2, "/etc/quenby_lc_coherent.dat", nullptr),
    lc_row(27023, 15, 18, 7, 4, "/etc/quenby_lc8_hadrel100_4jer_plus.dat",
           "/etc/quenby_lc_hadrel100_4jer_plus_lane_swap.dat"),
    lc_row(27064, 24, 31, 7, 1, "/etc/quenby_lc_hadrel_jplus_10c.dat", "/etc/quenby_lc_hadrel_jplus_10c_lane_swap.dat"),
    lc_row(27060, 24, 31, 7, 1, "/etc/quenby_lc_hadrel_jplus_10c.dat", "/etc/quenby_lc_hadrel_jplus_10c_lane_swap.dat"),
    lc_row(27034, 16, 21, 7, 1, "/etc/quenby_lc_hadrel100_jplus_mpa.dat",
           "/etc/quenby_lc_hadrel100_jplus_mpa_lane_swap.dat"),
    lc_row(27035, 16, 21, 7, 1, "/etc/quenby_lc_hadrel100_jplus_mpa.dat",
           "/etc/quenby_lc_hadrel100_jplus_mpa_lane_swap.dat"),
    lc_row(27044, 17, 24, 8, 2, "/etc/quenby_lc_j2.dat", "/etc/quenby_lc_jtwo_lane_swap.dat"),
    lc_row(27050, 22, 29, 8, 1, "/etc/quenby_lc_j2_proto.dat", "/etc/quenby_lc_jtwo_lane_swap.dat"),
    lc_row(27046, 20, 27, 8, 2, "/etc/quenby_lc_j2_tcam.dat", "/etc/quenby_lc_jtwo_tcam_lane_swap.dat"),
    lc_row(27055, 21, 28, 8, 1, "/etc/quenby_lc_j2_tcam_proto.dat", "/etc/quenby_lc_jtwo_tcam_lane_swap.dat"),
    lc_row(27061, 17, 35, 8, 1, "/etc/quenby_lc_j2_fenmar100base.dat", "/etc/quenby_lc_j2_fenmar100base_lane_swap.dat"),
    lc_row(27068, 17, 35, 8, 1, "/etc/quenby_lc_j2_fenmar100base.dat", "/etc/quenby_lc_j2_fenmar100base_lane_swap.dat"),
    lc_row(27062, 17, 36, 8, 1, "/etc/quenby_lc_j2_fenmar100_tcam.dat", "/etc/quenby_lc_j2_fenmar100_lane_swap.dat"),
    lc_row(27063, 17, 35, 8, 1, "/etc/quenby_lc_j2_fenmar100.dat", "/etc/quenby_lc_j2_fenmar100_lane_swap.dat"),
};

// A fabric board without a row here is unknown to the kind 3 lookup and to all getters that search
// only fabric rows.
constexpr Row kFcRows[] = {
    fc_row(QUENBY_PD_FC_U8, 3, 2, 2, "/etc/quenby_fc2.dat", "/etc/quenby_u8_lane_swap.dat"),
    fc_row(QUENBY_PD_FC_U16, 3, 2, 6, "/etc/quenby_fc6.dat", "/etc/quenby_u16_lane_swap.dat"),
    fc_row(QUENBY_PD_FC_A16, 22, 3, 3, "/etc/quenby_fc_a3.dat", "/etc/quenby_a16_lane_swap.dat"),
    fc_row(QUENBY_PD_FC_A8, 22, 3, 2, "/etc/quenby_fc_a8.dat", "/etc/quenby_a8_lane_swap.dat"),
    fc_row(QUENBY_PD_FC_A4, 22, 3, 1, "/etc/quenby_fc_a4.dat", "/etc/quenby_a4_lane_swap.dat"),
    fc_row(QUENBY_PD_FC_U4, 3, 2, 1, "/etc/quenby_fc1.dat", "/etc/quenby_u4_lane_swap.dat"),
};

// The fields already hold the not-found values, so a kind 1 lookup succeeds with 0 while its
// getters still write 31, 41 or a null file name.
constexpr Row kDefaultRow = {
    16, FABRIC_CARD_DAT_TYPE_NONE, FABRIC_BOARD_TYPE_NONE, FABRIC_FSDB_ASIC_TYPE_NONE, 0, 0, nullptr, nullptr, {}, {}};

const Row *find_fc_row(uint32_t pd_card_type) { return quenby::find_card_row(kFcRows, pd_card_type); }

// One field of the looked-up row, or the field's not-found value.
template <typename T>
int32_t row_field(uint32_t kind, uint32_t pd_card_type, uint32_t v1, uint32_t v2, T Row::*field, T none, T *out) {
    const Row *row;
    // The lookup sets row on every path, but only rc tells a match from a fallback. A kind 0 miss
    // points row at the first line-card row; testing row instead of rc would then report board
    // type 7 rather than 41.
    int32_t rc = fabric_hal_get_card_info(kind, pd_card_type, v1, v2, &row);
    *out = rc == 0 ? row->*field : none;
    return rc;
}

// T is deduced from the field, the not-found value and the output together, so all three must
// agree exactly; that is why callers pass 0u and not 0.
template <typename T>
int32_t fc_row_field(uint32_t pd_card_type, T Row::*field, T none, T *out) {
    const Row *row = find_fc_row(pd_card_type);
    *out = row != nullptr ? row->*field : none;
    return row != nullptr ? 0 : 1;
}

// ---- statistics blocks -------------------------------------------------

using StatsTable = fabric_hal_sfe_asic_stats_table;

// Writes prefix, then number in decimal without padding, then the terminator; a negative number
// adds no digits. It handles numbers up to 99. The tables are constexpr, so a name that overruns
// its 16 bytes stops the build instead of corrupting memory.
constexpr void set_name(char (&dst)[FABRIC_SFE_ASIC_NAME_LEN], const char *prefix, int number) {
    int n = 0;
    for (; prefix[n] != '\0'; ++n) dst[n] = prefix[n];
    // The tens digit appears only from 10 up: FMAC with 7 becomes FMAC7, and with 47 becomes
    // FMAC47.
    if (number >= 10) dst[n++] = static_cast<char>('0' + number / 10);
    if (number >= 0) dst[n++] = static_cast<char>('0' + number % 10);
    dst[n] = '\0';
}

constexpr StatsTable make_fe3600() {
    StatsTable t{};
    set_name(t.name, "FE3600", -1);
    for (const char *block : {"CCS", "DCH", "DCL", "DCM", "FSRD", "MESH", "RTP"})
        set_name(t.block_name[t.num_blocks++], block, -1);
    return t;
}

// The order of the families fixes the block indexes callers use: CCH 0..7, DCH 8..15, DCML 16..23,
// FMAC 24..71, LCM 72..79, QRH 80..87. Index 30 is therefore FMAC6, and inserting a family in the
// middle renumbers those after it.
constexpr StatsTable make_fe7200() {
    struct Family {
        const char *prefix;
        int count;
    };
    StatsTable t{};
    set_name(t.name, "FE7200", -1);
    for (Family f : {Family{"CCH", 8}, Family{"DCH", 8}, Family{"DCML", 8}, Family{"FMAC", 48}, Family{"LCM", 8},
                     Family{"QRH", 8}})
        for (int i = 0; i < f.count; ++i) set_name(t.block_name[t.num_blocks++], f.prefix, i);
    return t;
}

// Positions here are the indexes of fabric_hal_get_sfe_asic_type_name: 0 is FE3600, 1 is FE7200.
constexpr std::array<StatsTable, 2> kStatsTable = {make_fe3600(), make_fe7200()};
// Five families of 8 plus 48 FMAC blocks make 88, within the 90 names a table can hold.
static_assert(kStatsTable[1].num_blocks == 88);

const StatsTable *find_stats(const char *asic_name) {
    // strcasecmp must not be given a null pointer; a null name counts as an unknown family.
    if (asic_name == nullptr) return nullptr;
    for (const StatsTable &t : kStatsTable)
        if (strcasecmp(t.name, asic_name) == 0) return &t;
    return nullptr;
}

// Writes at most 16 bytes including the terminator, so dst must have room for that many.
void copy_name(char *dst, const char *src) { std::snprintf(dst, FABRIC_SFE_ASIC_NAME_LEN, "%s", src); }

// ---- far-end cache -----------------------------------------------------

std::mutex g_cache_mutex;
// Stays false until the first accepted store, which clears the whole cache once.
bool g_cache_stored = false;  // under g_cache_mutex

// The exported array holds plain words, so atomic access is made through a reference to the
// element. The index is not checked here; callers must pass 0..15.
std::atomic_ref<uint32_t> cache_entry(int32_t log_slot) {
    return std::atomic_ref<uint32_t>(quenby_lc_card_type_info[log_slot]);
}

bool log_slot_valid(int32_t log_slot) { return log_slot >= 0 && log_slot < FABRIC_NUM_LC_SLOTS; }

}  // namespace

extern "C" {

// Static storage starts at zero, so every slot reads as having no card before the first store.
FABRIC_API uint32_t quenby_lc_card_type_info[FABRIC_NUM_LC_SLOTS];

FABRIC_API int32_t fabric_hal_get_card_info(uint32_t kind, uint32_t pd_card_type, uint32_t, uint32_t,
                                            const fabric_hal_card_info_table **row) {
    const Row *found;
    switch (kind) {
    case FABRIC_CARD_KIND_LC:
        found = quenby::find_card_row(kLcRows, pd_card_type);
        // The caller still gets a usable row, but the return value of 1 is the only sign that its
        // key did not match.
        if (found == nullptr) {
            *row = &kLcRows[0];
            return 1;
        }
        break;
    case FABRIC_CARD_KIND_DEFAULT:
        found = &kDefaultRow;
        break;
    case FABRIC_CARD_KIND_FC:
        found = find_fc_row(pd_card_type);
        break;
    default:
        // An unknown kind shares the exit of a fabric-card miss: a null row and 1.
        found = nullptr;
        break;
    }
    *row = found;
    return found != nullptr ? 0 : 1;
}

FABRIC_API int32_t fabric_hal_get_fsdb_card_dat_type(uint32_t kind, uint32_t pd_card_type, uint32_t v1, uint32_t v2,
                                                     uint32_t *dat_type) {
    return row_field(kind, pd_card_type, v1, v2, &Row::fsdb_card_dat_type, FABRIC_CARD_DAT_TYPE_NONE, dat_type);
}

FABRIC_API int32_t fabric_hal_get_fsdb_board_type(uint32_t kind, uint32_t pd_card_type, uint32_t v1, uint32_t v2,
                                                  uint32_t *board_type) {
    return row_field(kind, pd_card_type, v1, v2, &Row::fsdb_board_type, FABRIC_BOARD_TYPE_NONE, board_type);
}

FABRIC_API int32_t fabric_hal_get_card_dat_file(uint32_t kind, uint32_t pd_card_type, uint32_t v1, uint32_t v2,
                                                const char **file) {
    // The type is spelled out because nullptr alone would deduce a different T from the field.
    return row_field<const char *>(kind, pd_card_type, v1, v2, &Row::dat_file, nullptr, file);
}

FABRIC_API int32_t fabric_hal_get_card_lane_swap_dat_file(uint32_t kind, uint32_t pd_card_type, uint32_t v1,
                                                          uint32_t v2, const char **file) {
    return row_field<const char *>(kind, pd_card_type, v1, v2, &Row::lane_swap_dat_file, nullptr, file);
}

FABRIC_API int32_t fabric_hal_get_card_midplane_file(uint32_t, uint32_t, uint32_t, uint32_t, const char **file) {
    *file = nullptr;
    return 0;
}

FABRIC_API int32_t fabric_hal_get_sfe_asic_class(uint32_t pd_card_type, uint32_t *asic_class) {
    // Line-card types miss too, since only fabric rows are searched: 27044 gives 1 and class 0,
    // although its own row has class 8.
    return fc_row_field(pd_card_type, &Row::sfe_asic_class, 0u, asic_class);
}

FABRIC_API int32_t fabric_hal_num_sfe_asics_per_card(uint32_t pd_card_type, uint32_t *count) {
    return fc_row_field(pd_card_type, &Row::num_sfe_asics, 0u, count);
}

FABRIC_API int32_t fabric_hal_num_sfe_asics_per_driver(uint32_t pd_card_type, uint32_t *count) {
    // One driver is counted as serving the whole card, so 27004 answers 6 here as well.
    return fabric_hal_num_sfe_asics_per_card(pd_card_type, count);
}

FABRIC_API int32_t fabric_hal_get_fsdb_asic_type(uint32_t pd_card_type, uint32_t *asic_type) {
    return fc_row_field(pd_card_type, &Row::fsdb_asic_type, FABRIC_FSDB_ASIC_TYPE_NONE, asic_type);
}

FABRIC_API void fabric_hal_get_s1tx_link_mask(uint32_t pd_card_type, uint32_t mask[4][2]) {
    // The whole output is written, not only its first word, so that a caller
    // never reads what its stack held before.
    const Row *row = find_fc_row(pd_card_type);
    for (int pair = 0; pair < 4; ++pair)
        for (int word = 0; word < 2; ++word) mask[pair][word] = row != nullptr ? row->s1tx_link_mask[pair][word] : 0;
}

FABRIC_API const char *fabric_hal_rack_type_lcc_midplane_dat_file(uint32_t rack_kind, uint32_t pd_rack_type) {
    // The results are string literals, so callers must not free or modify them.
    if (rack_kind != FABRIC_RACK_KIND_LCC) return nullptr;
    switch (pd_rack_type) {
    case 0x60010000u:
        return "/etc/quenby_l8_midplane.dat";
    case 0x60010001u:
        return "/etc/quenby_lc16_midplane.dat";
    case 0x60010002u:
        return "/etc/quenby_lc4_midplane.dat";
    default:
        return nullptr;
    }
}

FABRIC_API void sfe_hal_cache_info_for_lc(uint32_t rack_kind, uint32_t, int32_t phy_slot, uint32_t pd_card_type) {
    // The slot is checked before it is converted, because the converted value indexes the cache
    // directly.
    if (rack_kind != FABRIC_RACK_KIND_LCC || !fabric_hal_verify_phy_slot_num_lc(phy_slot)) return;
    std::lock_guard<std::mutex> lock(g_cache_mutex);
    // The clearing must come before the store below, or it would wipe the new entry. It also drops
    // whatever was written straight into the exported array earlier.
    if (!g_cache_stored) {
        for (int32_t slot = 0; slot < FABRIC_NUM_LC_SLOTS; ++slot)
            cache_entry(slot).store(0, std::memory_order_relaxed);
        g_cache_stored = true;
    }
    // Physical slot 1 lands in entry 0 and slot 16 in entry 15. Storing type 0 makes the slot read
    // as empty again. Relaxed order is enough because each entry is a single word that stands
    // alone.
    cache_entry(fabric_hal_phy_to_log_lc_slot(phy_slot)).store(pd_card_type, std::memory_order_relaxed);
}

FABRIC_API uint32_t sfe_hal_get_far_end_lc_type(int32_t log_slot) {
    // Readers do not take the mutex, so during the first store they may briefly see cleared
    // entries.
    return log_slot_valid(log_slot) ? cache_entry(log_slot).load(std::memory_order_relaxed) : 0;
}

FABRIC_API int32_t sfe_hal_far_end_lc_type_updated(int32_t log_slot) {
    // Tells whether a type is cached, not whether it changed; reading does not reset it.
    return sfe_hal_get_far_end_lc_type(log_slot) != 0;
}

FABRIC_API uint32_t fabric_hal_max_sfe_asic_types(void) { return kStatsTable.size(); }

FABRIC_API int32_t fabric_hal_get_sfe_asic_type_name(uint32_t index, char *name) {
    // These name getters answer 1 for success and 0 for failure, the reverse of the card lookups,
    // and leave the buffer untouched on failure.
    if (index >= kStatsTable.size()) return 0;
    copy_name(name, kStatsTable[index].name);
    return 1;
}

FABRIC_API uint32_t fabric_hal_sfe_asic_types_max_stats_block(const char *asic_name) {
    const StatsTable *t = find_stats(asic_name);
    return t != nullptr ? t->num_blocks : 0;
}

FABRIC_API int32_t fabric_hal_get_sfe_asic_types_stats_block_name(const char *asic_name, uint32_t index,
                                                                  char *block_name) {
    const StatsTable *t = find_stats(asic_name);
    // The bound is the number of blocks in use, not the array size: FE3600 has 7, so index 7
    // answers 0 rather than copying an empty name.
    if (t == nullptr || index >= t->num_blocks) return 0;
    copy_name(block_name, t->block_name[index]);
    return 1;
}

}  // extern "C"
