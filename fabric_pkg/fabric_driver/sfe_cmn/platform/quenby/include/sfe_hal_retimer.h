/*
 * The retimers of boards 27004 (32 retimers, 8 MDIO buses) and 27037 (18):
 * the start of the retimer library with the board's configuration record,
 * the MDIO, reset and state callbacks the library calls, and the wrappers
 * of its operations for the link layer and the retimer debug commands.
 *
 * The retimer library (retimer_lib.h) and the IO-FPGA access
 * (cmgr_iofpga.h) are bound by name in the driver process; where the
 * process carries neither, every library operation answers as the library
 * does for a board without retimers (-5: not supported).
 *
 * Results of the wrappers (library result -> answer): 0 -> 0, -5 -> 20,
 * -3 -> 10, any other -> 16. MDIO callbacks answer 0, -2 (retimer id not
 * below the board's table size, or MDIO not initialised), -3 (the bus's
 * engine stayed busy for 2000 polls; the bus mutex is released) or -4
 * (mapping failed). Threads: the start and the wrappers run on the driver's
 * main thread; the MDIO callbacks on any thread, each bus serialised by its
 * own mutex and the reset registers by another.
 */
#ifndef SFE_HAL_RETIMER_H
#define SFE_HAL_RETIMER_H

#include <stdint.h>

#include "fabric_export.h"
#include "retimer_lib.h"

FABRIC_C_BEGIN

/* Board 27037 waits (retimer_init_timer, 10 s) for the hardware change bits;
 * other boards than 27004 and 27037 start nothing. 0, or 16 when the
 * library refused the start (its -5 counts as a start). */
FABRIC_API uint32_t sfe_hal_retimer_lib_start(uint8_t warm_boot, int32_t log_slot, int32_t pd_card_type);
/* The board's configuration record (exposed for its checks). */
FABRIC_API void sfe_hal_retimer_fill_cfg(retimer_lib_cfg_t *cfg, int32_t log_slot, int32_t pd_card_type,
                                         uint64_t hw_change_bits);
/* Retimers of the local board: 32, 18, or 0. */
FABRIC_API uint32_t sfe_hal_retimer_table_size(void);
/* The driver's retimer state callback (slot 31) with the state's low byte; 0 without one. */
FABRIC_API int sfe_hal_retimer_state_cb(int retimer, int state);
/* Bits 7-6 of the hardware change bits are 01. */
FABRIC_API uint8_t retimer_is_p2_board(uint64_t hw_change_bits);
/* "libretimer_furia.so" (27004), "libretimer_barchetta.so" (27037), else null. */
FABRIC_API const char *retimer_access_get_dll(int board);

/* MDIO over the IO-FPGA: register carries the device address in bits 19-16. */
FABRIC_API int retimer_mdio_init(int board, int flag);
FABRIC_API int retimer_mdio_read(int retimer, uint32_t reg, uint16_t *value);
FABRIC_API int retimer_mdio_write(int retimer, uint32_t reg, uint16_t value);
FABRIC_API int retimer_mdio_get_bus_id_for_phy(int retimer);
FABRIC_API int retimer_mdio_bcast_fw_download(int flag);
FABRIC_API int retimer_reset_one_pqz16(int retimer);
FABRIC_API int retimer_mdio_uninit(void);

/* The library's operations; the out state byte is 1 while the retimer is up. */
FABRIC_API uint32_t sfe_hal_is_retimer_up(uint32_t retimer, uint8_t *state);
FABRIC_API uint32_t sfe_hal_retimer_link_enable(uint32_t retimer, uint32_t port, uint32_t hw_major, uint32_t hw_minor,
                                                uint32_t far_end_slot, uint8_t enable, uint32_t side);
FABRIC_API uint32_t sfe_hal_retimer_link_status_check_reset(uint32_t retimer, uint32_t port, uint32_t side,
                                                            uint32_t operation);
FABRIC_API uint32_t sfe_hal_reset_recover_retimer(uint32_t retimer);
/*
 * Debug command cmd (0..11) on retimer rt_id with nargs arguments; out
 * (RETIMER_LIB_TEXT_MAX bytes, may be null) gets the library's text. 22 for
 * another command; 11 for fewer arguments than the command reads (9 reads
 * four, 10 two) or a retimer id not below the board's table size (255 asks
 * for every retimer, commands 0 and 11); else 10 for the library's -3, 20
 * for -5 and 0 for any other answer.
 */
FABRIC_API uint32_t sfe_hal_retimer_debug(uint32_t rt_id, const int32_t *args, uint32_t nargs, uint32_t cmd, char *out);

FABRIC_C_END

#endif
