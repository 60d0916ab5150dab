/*
 * The platform HAL's link predicates, the per-class fabric register
 * overrides applied to each freshly initialised ASIC, and the optics and
 * topology operations, which do nothing on these boards.
 *
 * Threads: any (the overrides run on the unit's reset-recovery thread, the
 * register access serialises per unit). Results as each call says.
 */
#ifndef SFE_HAL_FABRIC_H
#define SFE_HAL_FABRIC_H

#include <stdint.h>

#include "fabric_export.h"

FABRIC_C_BEGIN

/* 1 when the stages are equal or the local board is 27004, else 0. */
FABRIC_API uint8_t sfe_hal_check_link_stage(uint32_t stage_a, uint32_t stage_b);
/* Boards 27004 and 27037: 1 when the link's TX or RX cxp id is not 255; other boards 0. */
FABRIC_API uint8_t sfe_hal_is_retimer_link(uint32_t unit, uint32_t link);
FABRIC_API uint8_t sfe_hal_is_fabric_link_shut_supported(void);

/* Class 3: sfe_fe9600_init_fabric_overrides (changes nothing), class 2:
 * sfe_fe3200_init_fabric_overrides (three register steps), 0 each; any
 * other class 20 with nothing written. */
FABRIC_API uint32_t sfe_hal_init_fabric_overrides(uint32_t asic_class, uint32_t unit, uint32_t plane_mode);
FABRIC_API uint32_t sfe_fe9600_init_fabric_overrides(int unit, uint8_t plane_mode);
/* A step whose read fails writes nothing back (traced); the answer stays 0. */
FABRIC_API uint32_t sfe_fe3200_init_fabric_overrides(int unit, uint32_t plane_mode);

/* Optics and topology: nothing to command here. */
FABRIC_API uint32_t sfe_hal_allocate_cxp_and_cdr_action_cmd_msg(uint8_t all_links, void **cxp_msg, uint32_t *cxp_count,
                                                                void **cdr_msg, uint32_t *cdr_count);
FABRIC_API void sfe_hal_set_cxp_cdr_speed_info_in_mesg(uint32_t speed, void *link, void *cxp_msg, uint32_t *cxp_count,
                                                       void *cdr_msg, uint32_t *cdr_count);
FABRIC_API void sfe_hal_pack_and_send_cxp_cdr_action_cmd_msg(void *cxp_msg, uint32_t cxp_count, void *cdr_msg,
                                                             uint32_t cdr_count);
FABRIC_API void sfe_hal_free_cxp_cdr_action_cmd_msg(void **cxp_msg, uint32_t *cxp_count, void **cdr_msg,
                                                    uint32_t *cdr_count);
FABRIC_API void sfe_hal_reset_global_cxp_lane_mask(void);
FABRIC_API void sfe_hal_get_and_send_cxp_lane_mask_from_timer(uint32_t unit, uint32_t cxp);
FABRIC_API void sfe_hal_pack_and_send_cxp_info(uint32_t unit);
FABRIC_API uint32_t sfe_hal_insert_lane_mask_in_cxp_info(uint32_t unit, uint32_t link, uint32_t value);
FABRIC_API void sfe_hal_send_cxp_enable_message(void);
FABRIC_API void sfe_hal_send_cdr_reset_message(void);
FABRIC_API uint32_t sfe_hal_set_cxp_chan_in_request(uint32_t chan_a, uint32_t chan_b, uint32_t value, void *cxp_msg,
                                                    uint32_t *cxp_count);
FABRIC_API uint32_t sfe_hal_set_cdr_chan_in_request(uint32_t chan_a, uint32_t chan_b, uint32_t value, void *cdr_msg,
                                                    uint32_t *cdr_count);
FABRIC_API uint32_t sfe_hal_gn_lanes_reset_info_get_status(void *record);
FABRIC_API void sfe_hal_update_link_status_in_optics_info(uint32_t unit, uint32_t link, uint32_t value);
FABRIC_API uint32_t sfe_hal_get_num_bundles(uint32_t value);
FABRIC_API uint32_t sfe_hal_update_far_end_card_type(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e,
                                                     uint32_t far_end_card_type);
FABRIC_API void sfe_hal_clear_far_end_card_type(uint32_t slot);
FABRIC_API void sfe_hal_integrate_topo_update(void *update);
/* sfe_hal_mark_topo_update_dirty is the driver core's hook (sfe_hooks.h). */

FABRIC_C_END

#endif
