/*
 * The platform HAL's client of the card manager's platform plug-in
 * (sfe_cmgr_plugin_quenby.h): FE power updates and hardware change bits, ROV
 * reports, card register reads, and the clock-failure FMEA poll that reloads
 * a fabric card whose ASICs keep losing their clocks.
 *
 * State lives in the platform context (sfe_pdlib.h: fe_power_bitmap,
 * cmgr_conn_pending, cmgr_handle, hw_change_bits, hw_change_bits_rcvd) and in
 * the local card's record (card record 0: fmea_clk_fail_count,
 * clk_poll_request). At most one register read is outstanding.
 *
 * Threads: everything runs on the driver's main loop (the plug-in's
 * callbacks and the platform timer); nothing is locked.
 */
#ifndef SFE_HAL_CMGR_H
#define SFE_HAL_CMGR_H

#include <stdint.h>

#include "fabric_export.h"
#include "fabric_quenby_soc.h"
#include "loopa.h"
#include "sfe_cmgr_plugin_quenby.h"

FABRIC_C_BEGIN

/* Clock records handed to a response handler: at most this many per response. */
#define SFE_CMGR_MAX_CLK_RECORDS 7
/* Result of a send that did not go out. */
#define SFE_CMGR_RC_NOT_SENT 10u

typedef uint32_t (*sfe_cmgr_reg_read_handler_t)(const fabric_hal_clk_reg_t *records, uint32_t count);

/* 1 from a sent register-read request until its response has been handled. */
FABRIC_API extern uint8_t cmgr_reg_read_outstanding;

/* Creates the handle, sets the five callbacks and connects. 0 or the plug-in's error. */
FABRIC_API int sfe_cmgr_client_init(loopa_t *loop);

FABRIC_API void sfe_cmgr_connect_cb(void *ctx, int status);
FABRIC_API void sfe_cmgr_disconnect_cb(void *ctx, int flag);
FABRIC_API void sfe_cmgr_error_cb(void *ctx, int code);
FABRIC_API void sfe_cmgr_fe_state_update_notify_cb(void *ctx, const sfe_cmgr_fe_state_update_t *msg);
FABRIC_API void sfe_cmgr_read_register_response_cb(void *ctx, const sfe_cmgr_reg_read_t *response, void *ignored,
                                                   int status, sfe_cmgr_plugin_quenby_handler_t handler);

/* 0 (also without a handle: nothing is sent), or 10 when the send failed. */
FABRIC_API uint32_t sfe_cmgr_fe_send_rov_update(uint32_t fe, uint32_t rov);
/* Sends entries' slot, register index and offset; 0 when sent, 10 when
 * nothing was sent (not connected, no handle, bad arguments), else the
 * plug-in's error. */
FABRIC_API int sfe_cmgr_read_register_request(const sfe_cmgr_reg_entry_t *entries, uint32_t count,
                                              sfe_cmgr_reg_read_handler_t handler);

/* The clock-failure FMEA poll (the 10 s platform timer). */
FABRIC_API void sfe_cmgr_quenby_fmea_poll_timer_hdlr(void);
/* The clock-register poll and its trace-only check (run when the card's clk_poll_request is set). */
FABRIC_API uint32_t sfe_cmgr_poll_clk_reg_for_failure(void);
FABRIC_API uint32_t sfe_cmgr_check_fc_pll_regs_for_clk_failure(const fabric_hal_clk_reg_t *records, uint32_t count);
/* Decides on the records: marks failing units, reloads the card on the 11th failing poll in a row. */
FABRIC_API uint32_t sfe_cmgr_fc_pll_regs_info_process(const fabric_hal_clk_reg_t *records, uint32_t count);

FABRIC_C_END

#endif
