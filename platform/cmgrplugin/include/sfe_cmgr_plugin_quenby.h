/*
 * The card manager's platform plug-in client of a fabric card
 * ("sfe_cmgr_plugin_quenby"): the power state and hardware change bits of the
 * card's fabric ASICs, ROV (voltage) reports, and reads of the card's IO-FPGA
 * registers (the clock-status register among them).
 *
 * This stand-in serves the card named by $FABRIC_NODE in the simulated router
 * description (simrouter.h): its pd card type and ASIC count (pcibus.h). Like
 * a real client library it works asynchronously: a handle belongs to an event
 * loop and every callback runs later on that loop's thread:
 *   connect        -> connect callback (status 0), then, when the card is
 *                     powered on or operational, an FE state update: power
 *                     up, every ASIC of the card, the change bits
 *   reg read       -> response callback with the request's entries answered
 *   control channel / test calls -> updates, disconnects, errors
 * The library reconnects by itself after a disconnection (disconnect callback
 * with flag 0, then connect callback and the FE state again) unless held.
 *
 * Messages. Every field has a presence bit, in field order from bit 0. The FE
 * state update's first word is the card's physical slot; its power-failure
 * information is a text (valid during the callback, may be null). A register
 * read answers each entry from the card's IO-FPGA registers by offset (the
 * slot is only echoed): result 1 the status word (0), result 2 the value;
 * a register that does not exist, or an injected read failure, leaves result 2
 * absent (result 1 then holds 0xDEADBEA7). The clock-status register (offset
 * 776) holds a 6-bit group per ASIC k at bit 6k: bit 5 the core clock, bit 4
 * the microcontroller clock, bits 0-3 the SerDes clocks; a set bit is a
 * running clock, so every clock of the card's ASICs runs at start.
 *
 * Control-channel commands (ctlchan.h) of the process:
 *   cmgr state                          connection, registers, ROV values
 *   cmgr fe up|down [<bitmap>]          an FE state update (default: every ASIC)
 *   cmgr change-bits <bits>             the hardware change bits from now on
 *   cmgr clock <asic> core|uc|serdes<n>|all fail|ok   clock-status bits
 *   cmgr reg <offset> <value>           sets (or creates) an IO-FPGA register
 *   cmgr read fail|status <code> [<count>] | ok
 *                                      the next count (default 1, -1 every)
 *                                      reads fail per entry, or answer a
 *                                      non-zero response status
 *   cmgr disconnect [hold] | connect | error <code>
 *
 * Calls return 0, or -1 with errno: EINVAL (null or unknown handle or
 * argument, a request of more than SFE_CMGR_REG_READ_MAX entries), EISCONN /
 * EALREADY (connect while connected or connecting), ENOTCONN (a send while
 * not connected), EIO (an injected failure: sfe_cmgr_plugin_quenby_test.h).
 * A handle is used and destroyed on its loop's thread, or while the loop does
 * not run.
 */
#ifndef SFE_CMGR_PLUGIN_QUENBY_H
#define SFE_CMGR_PLUGIN_QUENBY_H

#include <stdint.h>

#include "fabric_export.h"
#include "loopa.h"

FABRIC_C_BEGIN

#define SFE_CMGR_FE_POWER_UP 1u
#define SFE_CMGR_FE_POWER_DOWN 2u
#define SFE_CMGR_REG_READ_MAX 8u
#define SFE_CMGR_CLK_REG_OFFSET 776u
#define SFE_CMGR_READ_FAILED_STATUS 0xDEADBEA7u

typedef struct sfe_cmgr_plugin_quenby_s *sfe_cmgr_plugin_quenby_hdl_t;

typedef struct sfe_cmgr_fe_state_update_s {
    uint32_t present;
    uint32_t word0;      /* physical slot of the card */
    uint32_t board_type; /* pd card type */
    uint32_t bitmap;     /* ASICs */
    uint32_t power_state;
    const char *pwr_fail_info;
    uint64_t change_bits;
} sfe_cmgr_fe_state_update_t;

typedef struct sfe_cmgr_rov_update_s {
    uint32_t present;
    uint32_t fe_num;
    uint32_t rov_value;
} sfe_cmgr_rov_update_t;

/* Presence bits of an entry. */
#define SFE_CMGR_REG_SLOT 0x1u
#define SFE_CMGR_REG_INDEX 0x2u
#define SFE_CMGR_REG_OFFSET 0x4u
#define SFE_CMGR_REG_VALUE 0x8u
#define SFE_CMGR_REG_RESULT1 0x10u
#define SFE_CMGR_REG_RESULT2 0x20u

typedef struct sfe_cmgr_reg_entry_s {
    uint32_t present;
    uint32_t slot;
    uint32_t reg_index;
    uint64_t reg_offset;
    uint64_t value;
    uint64_t result1;
    uint64_t result2;
} sfe_cmgr_reg_entry_t;

/* A register-read request or response. */
typedef struct sfe_cmgr_reg_read_s {
    uint32_t count;
    sfe_cmgr_reg_entry_t entry[SFE_CMGR_REG_READ_MAX];
} sfe_cmgr_reg_read_t;

/* The response handler a request carries; the library only hands it back. */
typedef void (*sfe_cmgr_plugin_quenby_handler_t)(void);

/* ctx is the context given to the handle's creation. */
typedef void (*sfe_cmgr_plugin_quenby_status_cb_t)(void *ctx, int status);
typedef void (*sfe_cmgr_plugin_quenby_fe_state_cb_t)(void *ctx, const sfe_cmgr_fe_state_update_t *msg);
typedef void (*sfe_cmgr_plugin_quenby_reg_read_cb_t)(void *ctx, const sfe_cmgr_reg_read_t *response, void *unused,
                                                     int status, sfe_cmgr_plugin_quenby_handler_t handler);

FABRIC_API int sfe_cmgr_plugin_quenby_handle_create(sfe_cmgr_plugin_quenby_hdl_t *handle, loopa_t *loop, void *ctx);
/* Frees the handle; callbacks still pending for it are dropped. */
FABRIC_API int sfe_cmgr_plugin_quenby_handle_destroy(sfe_cmgr_plugin_quenby_hdl_t handle);

/* Connect callback: status. Disconnect callback: flag (0). Error callback: code. */
FABRIC_API int sfe_cmgr_plugin_quenby_set_connect_callback(sfe_cmgr_plugin_quenby_hdl_t handle,
                                                           sfe_cmgr_plugin_quenby_status_cb_t cb);
FABRIC_API int sfe_cmgr_plugin_quenby_set_disconnect_callback(sfe_cmgr_plugin_quenby_hdl_t handle,
                                                              sfe_cmgr_plugin_quenby_status_cb_t cb);
FABRIC_API int sfe_cmgr_plugin_quenby_set_error_callback(sfe_cmgr_plugin_quenby_hdl_t handle,
                                                         sfe_cmgr_plugin_quenby_status_cb_t cb);
FABRIC_API int sfe_cmgr_plugin_quenby_set_fe_state_update_notify_callback(sfe_cmgr_plugin_quenby_hdl_t handle,
                                                                          sfe_cmgr_plugin_quenby_fe_state_cb_t cb);
FABRIC_API int sfe_cmgr_plugin_quenby_set_sfe_cmgr_reg_read_response_callback(sfe_cmgr_plugin_quenby_hdl_t handle,
                                                                              sfe_cmgr_plugin_quenby_reg_read_cb_t cb);

/* args is not used (callers pass null). */
FABRIC_API int sfe_cmgr_plugin_quenby_connect(sfe_cmgr_plugin_quenby_hdl_t handle, const void *args);
FABRIC_API int sfe_cmgr_plugin_quenby_fe_rov_update_notify(sfe_cmgr_plugin_quenby_hdl_t handle,
                                                           const sfe_cmgr_rov_update_t *msg);
FABRIC_API int sfe_cmgr_plugin_quenby_sfe_cmgr_reg_read_request(sfe_cmgr_plugin_quenby_hdl_t handle,
                                                                const sfe_cmgr_reg_read_t *request,
                                                                sfe_cmgr_plugin_quenby_handler_t handler);

FABRIC_C_END

#endif
