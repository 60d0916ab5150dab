// The optics, CDR and far-end card-type bookkeeping a topology update asks
// for: nothing to do on this platform.
#include "sfe_pdlib.h"

extern "C" {

FABRIC_API int32_t sfe_hal_allocate_cxp_and_cdr_action_cmd_msg(int32_t, void **, uint32_t *, void **, uint32_t *) {
    return 0;
}
FABRIC_API void sfe_hal_set_cxp_cdr_speed_info_in_mesg(uint32_t, const sfe_link_info_t *, void **, uint32_t *, void **,
                                                       uint32_t *) {}
FABRIC_API void sfe_hal_pack_and_send_cxp_cdr_action_cmd_msg(void **, uint32_t *, void **, uint32_t *) {}
FABRIC_API void sfe_hal_free_cxp_cdr_action_cmd_msg(void **, uint32_t *, void **, uint32_t *) {}
FABRIC_API uint8_t sfe_hal_update_far_end_card_type(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint8_t last) {
    return last;
}
FABRIC_API void sfe_hal_update_link_status_in_optics_info(uint32_t, uint32_t, uint32_t) {}

}  // extern "C"
