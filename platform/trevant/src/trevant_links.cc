// The link threshold by ASIC class (trevant_links.h).
#include "trevant_links.h"

#include "trevant.h"

extern "C" {

FABRIC_API uint32_t sfe_asic_flap_count_threshold(uint32_t asic_class) {
    return asic_class == SFE_ASIC_CLASS_FE3200 || asic_class == SFE_ASIC_CLASS_FE9600 ? SFE_ASIC_FLAP_THRESHOLD : 0u;
}

}  // extern "C"
