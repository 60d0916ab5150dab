// Internals shared by the sources of libmuldor.
#ifndef FSDB_INTERNAL_H
#define FSDB_INTERNAL_H

#include <cstdint>

#include "fsdb_db.h"

namespace fsdb {

// The process's router record (fsdb_nexi_util_init); null before.
fsdb_router_db *router();

// Database card type sets.
constexpr bool is_fabric_card(uint32_t t) { return t == 3 || t == 4 || t == 5 || t == 27; }
constexpr bool is_line_card(uint32_t t) {
    return t == 1 || t == 2 || (t >= 6 && t <= 20) || (t >= 23 && t <= 26) || (t >= 28 && t <= 30);
}
constexpr bool carries_num_planes(uint32_t t) { return t == 26 || t == 27; }

// Link bitmaps: bit n of word n / 64.
inline void bit_set(fsdb_link_bitmap &m, uint32_t n) { m.word[n / 64] |= 1ull << (n % 64); }
inline void bit_clear(fsdb_link_bitmap &m, uint32_t n) { m.word[n / 64] &= ~(1ull << (n % 64)); }
inline bool bit_test(const fsdb_link_bitmap &m, uint32_t n) { return (m.word[n / 64] >> (n % 64)) & 1u; }

// Loop bounds that keep a walk inside the arrays whatever a caller stored.
inline uint32_t asics_of(const fsdb_card_db &c) { return c.num_asics < FSDB_MAX_ASICS ? c.num_asics : FSDB_MAX_ASICS; }
inline uint32_t links_of(const fsdb_asic_db &a) { return a.num_links < FSDB_MAX_LINKS ? a.num_links : FSDB_MAX_LINKS; }

// The ASIC record a link identity names, or null (reported on standard
// error, with op naming the operation) when the identity lies outside the
// records: no router, rack above 254 or without record, slot, ASIC or link
// number out of range.
fsdb_asic_db *asic_of_link(const fsdb_link_id &id, const char *op);

}  // namespace fsdb

#endif
