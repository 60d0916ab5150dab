// Row search of the card-info table, shared by the table and its tests.
#ifndef CARD_INFO_SEARCH_H
#define CARD_INFO_SEARCH_H

#include <span>

#include "fabric_quenby_private.h"

namespace quenby {

// The first row whose key matches wins; NULL when none does.
inline const fabric_hal_card_info_table *find_card_row(std::span<const fabric_hal_card_info_table> rows,
                                                       uint32_t pd_card_type) {
    for (const fabric_hal_card_info_table &row : rows)
        if (row.pd_card_type == pd_card_type) return &row;
    return nullptr;
}

}  // namespace quenby

#endif
