/*
 * Platform data for bringing fabric ASICs and links up: the SDK chip
 * properties of each fabric board, link speeds, the SerDes transmit
 * coefficients by far-end line card, and the decoding of the fabric cards'
 * clock-status registers.
 *
 * Fabric boards by pd card type: fe3200 27002, 27003, 27004 (144 links per
 * ASIC); fe9600 27037, 27042, 27043 (192 links per ASIC).
 *
 * Everything but the chip-property calls is a pure answer from fixed tables
 * and the far-end line-card cache, safe from any thread.
 */
#ifndef FABRIC_QUENBY_SOC_H
#define FABRIC_QUENBY_SOC_H

#include <stdint.h>

#include "fabric_export.h"

FABRIC_C_BEGIN

/* ------------------------------------------------------------------------
 * SDK chip properties
 * ------------------------------------------------------------------------ */

/* One SDK configuration property: "<name><lane or quad>.<ASIC>" or
 * "<name>.<device>" for a device-wide setting, and its text value. */
typedef struct sfe_soc_prop_config_s {
    const char *name;
    const char *value;
} sfe_soc_prop_config_t;

/* Hands every pair of the board's list, in list order, to sal_config_set; a
 * board without a list passes nothing. */
FABRIC_API void fabric_hal_soc_config_set(uint32_t pd_card_type);

/* The card-wide properties, once per process: 27003 and 27004 set
 * "port_init_speed" to "-1", the fe9600 boards set nothing; both answer the
 * last non-zero sal_config_set result (else 0) and count as done, after which
 * every call answers 0 and does nothing. Any other board answers 1 and leaves
 * the work to a later call. */
FABRIC_API int32_t sfe_hal_set_card_soc_properties(uint32_t pd_card_type);

/* fe9600 boards: "serdes_fabric_clk_freq_in.<unit>" = "1" or "3" by board and
 * hardware change bits, answering sal_config_set's result; other boards 0. */
FABRIC_API int32_t sfe_hal_set_unit_soc_properties(int32_t unit, uint32_t ignored_rack_num, uint32_t pd_card_type,
                                                   uint32_t ignored_plane_mode, uint64_t hw_change_bits,
                                                   uint32_t ignored);

/* ------------------------------------------------------------------------
 * Link speed and dynamic port configuration
 * ------------------------------------------------------------------------ */

#define FABRIC_LINK_SPEED_25G 25000u
#define FABRIC_LINK_SPEED_53G 53125u

/* Mb/s of a link from a fabric board to a far-end line card; 0 for a far end
 * or board it does not know. */
FABRIC_API uint32_t fabric_hal_get_link_speed(int32_t ignored_unit, int32_t ignored_link, uint32_t pd_card_type,
                                              uint32_t far_end_pd_card_type);
/* "25000". */
FABRIC_API const char *sfe_hal_get_default_link_speed(void);
/* 2. */
FABRIC_API int32_t fabric_hal_get_encoding(void);
/* Writes 1 and returns 0. */
FABRIC_API int32_t fabric_hal_is_default_link_speed(uint32_t ignored_pd_card_type, uint8_t *is_default);
/* 1 for 27004 and 27037, 3 for any other value. */
FABRIC_API int32_t fabric_hal_get_max_fap_links_per_fe(uint32_t pd_card_type);

/* fe9600 boards: sets the link's SDK port resource for the far-end line card
 * (53,125 Mb/s towards class 8 ASICs, else 25,000) through the driver's
 * platform HAL and answers its result (1 success). 0 when the far end has no
 * line-card row or no platform HAL is in the process; 1 (nothing to do) for
 * other boards. */
FABRIC_API int32_t sfe_hal_dynamic_port_cfg(uint32_t pd_card_type, int32_t unit, int32_t link,
                                            uint32_t far_end_pd_card_type, uint8_t enable_anlt);

/* 27004 with *mode 1: *mode = 2, record[1] = the stage's extra link.
 * 27037 at stage 2 towards a class 7 line card with *mode 2: *mode = 3,
 * record[2] = the far-end slot's extra link. Otherwise nothing changes. */
FABRIC_API void sfe_hal_modify_link_array(uint32_t pd_card_type, int32_t far_end_slot, uint32_t stage, int32_t *mode,
                                          int32_t *record);

/* ------------------------------------------------------------------------
 * SerDes transmit coefficients
 * ------------------------------------------------------------------------ */

/* Words of an entry: 25 G class far ends (pre, main, post, fourth word), and
 * 53 G class far ends on fe9600 boards (see the platform HAL for the words). */
#define SFE_SI_COEF_WORDS_NRZ 4
#define SFE_SI_COEF_WORDS_PAM4 11

/* The coefficient entry of (slot 0..5, ASIC on the card, link) towards the
 * line card cached for far_end_slot, chosen by board, far-end group and
 * hardware version. A far end the board does not know prints "bad card type"
 * on standard error and answers the board's default entry. NULL for another
 * board or a slot, ASIC or link outside the board. *found (when given) is 1
 * exactly when the answer is not NULL. */
FABRIC_API const int32_t *sfe_hal_get_si_coefficient(uint32_t slot, uint32_t pd_card_type, int32_t far_end_slot,
                                                     uint32_t asic, uint32_t link, uint32_t ignored_asic_type,
                                                     uint32_t ignored_card_word, uint32_t ignored_far_end_type,
                                                     uint8_t *found, uint32_t hw_major, uint32_t hw_minor);

/* ------------------------------------------------------------------------
 * Clock-status registers of the fabric cards
 * ------------------------------------------------------------------------ */

/* The low half of a read's status word after a failed read, and its value. */
#define FABRIC_CLK_READ_FAILED_MARKER 0xDEADBEA7u
#define FABRIC_CLK_READ_FAILED_VALUE 0xB501E7Eu

/* One clock-status register read, as the card manager answered it. */
typedef struct fabric_hal_clk_reg_s {
    uint32_t key;       /* the physical slot the read was for */
    uint32_t reg_index; /* 0..2 are decoded */
    uint64_t reg_offset;
    uint64_t marker; /* status word */
    uint64_t value;  /* low half used */
} fabric_hal_clk_reg_t;

/* Decodes the reads of key into the core-clock mask *p, the microcontroller
 * clock mask *q and the SerDes nibbles *r, changing only the bits the
 * registers speak for (the caller sets the starting values). 0, or
 * FABRIC_CLK_READ_FAILED_VALUE when no read matched or one had failed. */
FABRIC_API uint32_t fabric_hal_get_clk_values(uint32_t ignored, const fabric_hal_clk_reg_t *regs, uint32_t count,
                                              uint32_t key, uint32_t *p, uint32_t *q, uint32_t *r);
/* 776. */
FABRIC_API uint32_t fabric_hal_get_hmz_clk_reg_offset(void);
/* 1. */
FABRIC_API int32_t fabric_hal_get_num_clkreg_to_read(void);
/* 0. */
FABRIC_API int32_t fabric_hal_hmz_enabled(void);

/* ------------------------------------------------------------------------
 * Inside the library only: the generated tables (gen_*.cc, written at build
 * time by tools/gen_soc_tables.py)
 * ------------------------------------------------------------------------ */

static inline int sfe_soc_is_fe3200_board(uint32_t pd_card_type) {
    return pd_card_type == 27002u || pd_card_type == 27003u || pd_card_type == 27004u;
}

static inline int sfe_soc_is_fe9600_board(uint32_t pd_card_type) {
    return pd_card_type == 27037u || pd_card_type == 27042u || pd_card_type == 27043u;
}

extern const sfe_soc_prop_config_t sfe_quenby_u4_soc_prop_config_list[324];
extern const sfe_soc_prop_config_t sfe_quenby_u8_soc_prop_config_list[1227];
extern const sfe_soc_prop_config_t sfe_quenby_u16_soc_prop_config_list[216];
extern const sfe_soc_prop_config_t sfe_quenby_a16_soc_prop_config_list[1730];
extern const sfe_soc_prop_config_t sfe_quenby_a8_soc_prop_config_list[1058];
extern const sfe_soc_prop_config_t sfe_quenby_a4_soc_prop_config_list[480];
extern const sfe_soc_prop_config_t sfe_link_s123_soc_prop_config_list[1];

/* Far-end groups, each with its own coefficient table (some boards share). */
enum sfe_si_group {
    SFE_SI_G1,
    SFE_SI_G10,
    SFE_SI_G11,
    SFE_SI_G12,
    SFE_SI_G17,
    SFE_SI_G18,
    SFE_SI_G23,
    SFE_SI_G60,
    SFE_SI_G44,
    SFE_SI_G46,
    SFE_SI_G61,
    SFE_SI_G62,
    SFE_SI_GROUP_COUNT
};

/* A coefficient table: count entries of words 32-bit words, entry index
 * (slot x ASICs + ASIC) x links + link. */
typedef struct sfe_si_coef_table_s {
    const int32_t *entries;
    uint32_t words;
    uint32_t count;
} sfe_si_coef_table_t;

/* Per board [group][version]: version 1 is the table a board uses above its
 * hardware version threshold; absent tables have no entries. */
extern const sfe_si_coef_table_t sfe_si_coef_tables_27002[SFE_SI_GROUP_COUNT][2];
extern const sfe_si_coef_table_t sfe_si_coef_tables_27003[SFE_SI_GROUP_COUNT][2];
extern const sfe_si_coef_table_t sfe_si_coef_tables_27004[SFE_SI_GROUP_COUNT][2];
extern const sfe_si_coef_table_t sfe_si_coef_tables_27037[SFE_SI_GROUP_COUNT][2];
extern const sfe_si_coef_table_t sfe_si_coef_tables_27042[SFE_SI_GROUP_COUNT][2];
extern const sfe_si_coef_table_t sfe_si_coef_tables_27043[SFE_SI_GROUP_COUNT][2];

FABRIC_C_END

#endif
