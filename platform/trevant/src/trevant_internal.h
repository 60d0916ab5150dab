// Inside libtrevant: what the generated dispatchers call.
#ifndef TREVANT_INTERNAL_H
#define TREVANT_INTERNAL_H

#include <stdint.h>

#include "trevant.h"

namespace trevant {

extern const char *const kOpNames[SFE_ASIC_HAL_OPS_COUNT];

// The published table of a class, or null.
const sfe_asic_hal_ops_t *table_of(uint32_t asic_class);
// A dispatch that found no operation: traced, counted, remembered for the thread.
void no_operation(uint32_t asic_class, uint32_t pos, bool have_table);
// A dispatch that reached its operation.
void reached();

}  // namespace trevant

#endif
