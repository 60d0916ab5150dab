/*
 * The link threshold the ASIC HAL dispatch (libtrevant) answers by ASIC
 * class: how many flaps a link of a class's ASIC may have before it counts
 * as erroring. Any thread; no state.
 */
#ifndef TREVANT_LINKS_H
#define TREVANT_LINKS_H

#include <stdint.h>

#include "fabric_export.h"

FABRIC_C_BEGIN

#define SFE_ASIC_FLAP_THRESHOLD 10u
/* SFE_ASIC_FLAP_THRESHOLD for classes 2 and 3, 0 for others. */
FABRIC_API uint32_t sfe_asic_flap_count_threshold(uint32_t asic_class);

FABRIC_C_END

#endif
