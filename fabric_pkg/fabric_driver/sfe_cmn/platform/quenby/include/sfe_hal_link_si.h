/*
 * Link signal integrity: the SerDes transmit coefficients a link gets when
 * the link layer brings it up (set, then read back and compared), the SDK
 * port resource the platform data's dynamic port configuration sets on the
 * fe9600 boards, and the coefficient, polarity and lane tables of board
 * 27037 that the retimer library asks for.
 *
 * Coefficient records (read-only, from the platform data's tables):
 *   fe9600 towards a J2-class line card (PAM4), 11 words: 0 PHY control 346
 *     (non-zero gives 1), 1 pre2, 2 pre, 3 main, 4 post, 5 post2, 6 post3,
 *     7 and 8 traced only, 9 PHY control 347, 10 extended-reach node flag;
 *   fe9600 towards any other far end (NRZ), 4 words: pre, main, post, traced;
 *   fe3200, 4 words: PHY controls 232 pre, 233 main, 234 post, 2 driver current.
 *
 * Every SDK call passes the SDK thread check (kolvane_info.h); a refused call
 * counts as failed. Results: 0 success, 16 SDK failure or mismatch, 20 an
 * ASIC class that is neither 2 nor 3. Threads: the caller's; tables are
 * read-only.
 */
#ifndef SFE_HAL_LINK_SI_H
#define SFE_HAL_LINK_SI_H

#include <stdint.h>

#include "fabric_export.h"

FABRIC_C_BEGIN

#define SFE_HAL_SI_OK 0u
#define SFE_HAL_SI_FAILED 16u
#define SFE_HAL_SI_BAD_CLASS 20u

/* PHY controls and port-resource bits the coefficient operations use. */
#define SFE_PHY_CTL_TX_FIR_PRE 232
#define SFE_PHY_CTL_TX_FIR_MAIN 233
#define SFE_PHY_CTL_TX_FIR_POST 234
#define SFE_PHY_CTL_DRIVER_CURRENT 2
#define SFE_PHY_CTL_PAM4_PRECODER 346
#define SFE_PHY_CTL_PAM4_GRAY 347
#define SFE_PHY_CTL_ER_NODE 349
#define SFE_PHY_CTL_NON_ER_NODE 350
#define SFE_PORT_LANE_CFG_ER 0x800      /* bit 11 */
#define SFE_PORT_LANE_CFG_NON_ER 0x1000 /* bit 12 */

/* By the driver's ASIC class (sfe_hal_asic_class): fe9600 or fe3200. */
FABRIC_API uint32_t sfe_hal_sdk_link_coefficient_set(uint32_t unit, uint32_t link, uint32_t far_end_pd_card_type,
                                                     const int32_t *record, uint32_t ignored, uint8_t anlt);
FABRIC_API uint32_t sfe_hal_sdk_link_coefficient_check(uint32_t unit, uint32_t link, uint32_t far_end_pd_card_type,
                                                       const int32_t *record, uint8_t anlt);
/* A null record programs nothing: 0. With ANLT the PAM4 path sets the node's
 * reach control only and checks nothing. */
FABRIC_API uint32_t sfe_hal_fe9600_sdk_link_coefficient_set(uint32_t unit, uint32_t link, uint32_t far_end_pd_card_type,
                                                            const int32_t *record, uint32_t ignored, uint8_t anlt);
FABRIC_API uint32_t sfe_hal_fe9600_sdk_link_coefficient_check(uint32_t unit, uint32_t link,
                                                              uint32_t far_end_pd_card_type, const int32_t *record,
                                                              uint8_t anlt);
FABRIC_API uint32_t sfe_hal_fe3200_sdk_link_coefficient_set(uint32_t unit, uint32_t link, uint32_t ignored,
                                                            const int32_t *record);
FABRIC_API uint32_t sfe_hal_fe3200_sdk_link_coefficient_check(uint32_t unit, uint32_t link, const int32_t *record);

/* 1 when the board is 27037, 27042 or 27043 and the line card cached for the
 * far-end slot of the link's TX record is J2-class: the link trains itself
 * (auto-negotiation with link training). */
FABRIC_API uint8_t sfe_hal_check_for_anlt_link(uint32_t pd_card_type, uint32_t unit, uint32_t link);

/* 1 for the J2-class line cards 27044, 27046, 27050, 27055, 27061-27063, 27068-27070. */
FABRIC_API uint8_t sfe_is_far_end_lc_j2_card(uint32_t pd_card_type);

/* The link's SDK port resource at speed (link training only at 53125 with
 * ANLT); 1 success, 0 failure. Called by the platform data by name. */
FABRIC_API uint8_t sfe_hal_port_property_set(int32_t unit, int32_t link, uint32_t speed, uint8_t enable_anlt);

/* ---- board 27037 retimer tables ---- */

#define RETIMER_CFG_SLOTS 6
#define RETIMER_CFG_RETIMERS 18
#define RETIMER_CFG_LANES 8
#define RETIMER_CFG_COEF_WORDS 11
#define RETIMER_CFG_SIDE_LINE 0u
#define RETIMER_CFG_SIDE_SYS 1u

/* Fills out (11 words; word 3, and words 5-10 of an NRZ entry, untouched)
 * from the table of side and far end, long when hw_major is non-zero or
 * hw_minor above 502: 0, -2 for a bad argument, -5 for another board. */
FABRIC_API int retimer_config_fabric_coefficients(uint32_t slot, uint32_t board, uint32_t retimer, uint32_t lane,
                                                  int32_t *out, uint32_t hw_major, uint32_t hw_minor,
                                                  uint32_t far_end_pd_card_type, uint32_t side);

/* Four lane masks per retimer (bit n = lane n), in the library's order. */
typedef struct retimer_pn_swap_s {
    uint32_t mask[4];
} retimer_pn_swap_t;
/* 18 rows for 27037, null for any other board. */
FABRIC_API const retimer_pn_swap_t *retimer_config_get_pn_swap(uint32_t board);

typedef struct retimer_ln_map_s {
    uint32_t lane_count;
    uint32_t map_a[RETIMER_CFG_LANES];
    uint32_t map_b[RETIMER_CFG_LANES];
} retimer_ln_map_t;
/* 8 lanes, both maps the identity, for 27037; null for any other board. */
FABRIC_API const retimer_ln_map_t *retimer_config_get_ln_map(uint32_t board);

FABRIC_C_END

#endif
