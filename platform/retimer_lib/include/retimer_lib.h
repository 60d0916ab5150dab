/*
 * The retimer library of the fabric boards with SerDes retimers (27004: 32
 * retimers, 27037: 18). The platform HAL starts it once with a
 * configuration record of callbacks; the library reaches the retimers only
 * through them (MDIO over the card's IO-FPGA, reset, polarity, lane map,
 * coefficients) and reports every retimer state change through the state
 * callback.
 *
 * Start (retimer_lib_init): board other than 27004 and 27037 -> -5 and
 * nothing starts; null record, retimer count 0 or above 32, a record
 * without MDIO read, write or init -> -2; started already -> -3. Otherwise,
 * on the caller's thread: MDIO init (board, warm boot; its non-zero answer
 * is returned and the library stays stopped); with a download type of 1 a
 * broadcast firmware download (broadcast callback 1, firmware words written
 * through retimer 0, broadcast callback 0); then per retimer: reset (the
 * reset callback, when there is one, on a cold start), identity read
 * (device 1, register 2), polarity masks of its row written (device 1,
 * registers 0xd0a0..0xd0a3) when the board gives the table, and the state
 * callback: 1 for a retimer that answers, 0 for one that does not (absent
 * or its MDIO failing). The start answers 0 after that.
 *
 * Operations, each answering 0, -2 (bad argument or retimer id), -3 (the
 * retimer does not answer: its MDIO failed or it is down where it must be
 * up) or -5 (not started), or what a test injected (retimer_lib_test.h):
 *   check_oper_status (id, out state): state 1 up, 0 down; reads the
 *       retimer's status register (device 1, register 1) when it is up
 *   link_enable (id, port 0..15, hw major, hw minor, far-end card type,
 *       enable, system side): keeps the port's side enabled; on enable
 *       asks the coefficient callback, when there is one, for the port's
 *       lane (port mod 8); its answers other than 0 and -5 are returned
 *   link_status_check_reset (id, port, system side, operation): 1 lock
 *       check (-3 unless the retimer is up and the side enabled), 2 TX
 *       reset; other operations -2
 *   reset_recover (id): the reset callback and the identity read again;
 *       a retimer that answers comes up (state callback 1 when it was down)
 *       unless a test keeps it down
 *   status_check, phy_eyescan, phy_sds_rd/_wr, phy_reg_rd/_wr (a register
 *       of the retimer through MDIO), phy_dump, phy_diag, loopback_set,
 *       prbs_test, get_retimer_info: texts into out (at least
 *       RETIMER_LIB_TEXT_MAX bytes, may be null) for the debug commands
 *   retimer_fmea_poll: reads the status of every up retimer; one that does
 *       not answer goes down (state callback 0); counted.
 *
 * Control-channel commands (ctlchan.h) of the process, on its loop's thread:
 *   retimer insert|remove <id>          as retimer_lib_test_insert/_remove
 *   retimer keep-down <id> on|off       a reset recovery leaves it down
 *   retimer fail <call> <id>|any <rc> [<count>] | ok <call> <id>|any
 *                                       injected answers (retimer_lib_test.h)
 * and the state section "retimer_lib" (board, warm boot, slot, up retimers).
 *
 * Threads: any; one lock serialises the library's state, and every
 * callback is made without it held, on the calling thread.
 */
#ifndef RETIMER_LIB_H
#define RETIMER_LIB_H

#include <stddef.h>
#include <stdint.h>

#include "fabric_export.h"

FABRIC_C_BEGIN

#define RETIMER_LIB_MAX 32
#define RETIMER_LIB_PORTS 16
#define RETIMER_LIB_LANES 8
#define RETIMER_LIB_TEXT_MAX 256
#define RETIMER_LIB_INFO_SIZE 29060
#define RETIMER_LIB_COEFF_WORDS 11
/* MDIO register argument: device address in bits 19-16, register in bits 15-0. */
#define RETIMER_LIB_REG(devad, reg) ((uint32_t)(devad) << 16 | (uint32_t)(reg))

#define RETIMER_LIB_E_PARAM (-2)
#define RETIMER_LIB_E_TIMEOUT (-3)
#define RETIMER_LIB_E_INIT (-4)
#define RETIMER_LIB_E_UNAVAIL (-5)

typedef int (*retimer_lib_state_cb_t)(int retimer, int state);
typedef const char *(*retimer_lib_get_dll_t)(int board);
typedef int (*retimer_lib_mdio_init_t)(int board, int flag);
typedef int (*retimer_lib_mdio_read_t)(int retimer, uint32_t reg, uint16_t *value);
typedef int (*retimer_lib_mdio_write_t)(int retimer, uint32_t reg, uint16_t value);
typedef int (*retimer_lib_bus_of_t)(int retimer);
typedef int (*retimer_lib_bcast_t)(int flag);
typedef int (*retimer_lib_mdio_exit_t)(void);
typedef int (*retimer_lib_reset_one_t)(int retimer);
/* Row r: four 32-bit lane masks of retimer r. */
typedef const uint32_t (*(*retimer_lib_pn_swap_t)(int board))[4];
/* Lane count, then two lane maps of RETIMER_LIB_LANES entries. */
typedef struct retimer_lib_ln_map_s {
    uint32_t lanes;
    uint32_t map[2][RETIMER_LIB_LANES];
} retimer_lib_ln_map_t;
typedef const retimer_lib_ln_map_t *(*retimer_lib_get_ln_map_t)(int board);
typedef int (*retimer_lib_coeff_t)(int slot, int board, int retimer, int lane, int32_t out[RETIMER_LIB_COEFF_WORDS],
                                   int hw_major, int hw_minor, int far_end_type, int side);

/* The configuration record: 136 bytes, every field not filled zero. */
typedef struct retimer_lib_cfg_s {
    int32_t slot;                        /* 0 */
    int32_t word4;                       /* 4 */
    retimer_lib_state_cb_t state_cb;     /* 8 */
    retimer_lib_get_dll_t get_dll;       /* 16 */
    retimer_lib_mdio_init_t mdio_init;   /* 24 */
    retimer_lib_mdio_read_t mdio_read;   /* 32 */
    retimer_lib_mdio_write_t mdio_write; /* 40 */
    retimer_lib_bus_of_t bus_of;         /* 48 */
    retimer_lib_bcast_t bcast_download;  /* 56 */
    retimer_lib_mdio_exit_t mdio_exit;   /* 64 */
    retimer_lib_reset_one_t reset_one;   /* 72 */
    retimer_lib_pn_swap_t pn_swap;       /* 80 */
    retimer_lib_get_ln_map_t ln_map;     /* 88 */
    retimer_lib_coeff_t coefficients;    /* 96 */
    void *loop;                          /* 104 */
    int32_t retimer_clock;               /* 112 */
    int32_t download_type;               /* 116 */
    int32_t word120;                     /* 120 */
    int32_t word124;                     /* 124 */
    int32_t word128;                     /* 128 */
    int32_t retimer_count;               /* 132 */
} retimer_lib_cfg_t;

FABRIC_API int retimer_lib_init(int pd_card_type, int warm_boot, const retimer_lib_cfg_t *cfg);
FABRIC_API int retimer_lib_check_oper_status(int retimer, uint8_t *state);
FABRIC_API int retimer_lib_link_enable(int retimer, int port, int hw_major, int hw_minor, int far_end_type, int enable,
                                       int system_side);
FABRIC_API int retimer_lib_link_status_check_reset(int retimer, int port, int system_side, int operation);
FABRIC_API int retimer_lib_reset_recover(int retimer);
FABRIC_API int retimer_lib_retimer_fmea_poll(void);
FABRIC_API int retimer_lib_get_retimer_info(void *buf);
FABRIC_API int retimer_lib_status_check(int retimer, char *out);
FABRIC_API int retimer_lib_phy_eyescan(int retimer, int a0, char *out);
FABRIC_API int retimer_lib_phy_sds_rd(int retimer, int a0, int a1, int a2, char *out);
FABRIC_API int retimer_lib_phy_sds_wr(int retimer, int a0, int a1, int a2, int a3, char *out);
FABRIC_API int retimer_lib_phy_reg_rd(int retimer, int reg, char *out);
FABRIC_API int retimer_lib_phy_reg_wr(int retimer, int reg, int value, char *out);
FABRIC_API int retimer_lib_phy_dump(int retimer, int a0, char *out);
FABRIC_API int retimer_lib_phy_diag(int retimer, int a0, char *out);
FABRIC_API int retimer_lib_loopback_set(int retimer, int a0, int a1, int a2, int a3);
FABRIC_API int retimer_lib_prbs_test(int retimer, int a0, int a1);

FABRIC_C_END

#endif
