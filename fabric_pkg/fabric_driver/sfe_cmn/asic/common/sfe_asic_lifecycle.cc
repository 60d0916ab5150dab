// Operations of the bring-up path that have no effect in either family:
// the interrupt data base, link-interrupt disable, reset deferral (neither
// family defers) and link-level flow control.
#include "sfe_asic_family.h"

extern "C" {

FABRIC_API uint64_t SFE_FAM_A(intr_hdlr_appl_db_init)(uint32_t) { return 0; }
FABRIC_API void SFE_FAM_B(disable_link_interrupts)(uint32_t) {}
FABRIC_API uint8_t SFE_FAM_C(is_asic_reset_defer_supported)(uint32_t) { return 0; }
FABRIC_API const char *SFE_FAM_C(reset_intr_string)(uint32_t, uint32_t) { return "unknown error"; }
FABRIC_API uint8_t SFE_FAM_C(is_asic_reset_deferrable)(uint32_t, uint32_t) { return 0; }
FABRIC_API void SFE_FAM_C(set_link_level_flow_control)(uint32_t, uint32_t) {}

}  // extern "C"
