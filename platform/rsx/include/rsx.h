/*
 * rsx, the fault-recovery library: it watches registered ASICs and may ask
 * their driver to reset one. Here: it keeps one registration per unit and,
 * on request from a test or the control channel, calls the unit's
 * reset-request callback as the library would.
 *
 * Calls: rsx_driver_init, once per unit (a later one replaces it). The
 * reset-request callback runs on the thread that asks for the reset: the
 * control channel's loop (the main loop the driver handed the library), or
 * the test's. Results: 0, RSX_E_PARAM for a null record, a unit at or above
 * RSX_MAX_UNITS or a missing reset callback, or an injected result.
 * Ownership: the record is copied.
 *
 * Control-channel command (registered when the library is loaded):
 *   rsx units                    the registered units
 *   rsx reset <unit> hard|pon    calls the unit's reset-request callback
 *                                with type 1 (hard) or 2 (power on) and
 *                                prints its answer
 */
#ifndef RSX_H
#define RSX_H

#include <stdint.h>

#include "fabric_export.h"

FABRIC_C_BEGIN

#define RSX_MAX_UNITS 64
#define RSX_E_PARAM (-4)

#define RSX_RESET_NIL 0
#define RSX_RESET_HARD 1
#define RSX_RESET_POWER_ON 2

/* Register access of the unit's owner, called with the record's ctx (its first 32-bit word is the unit): count
 * (at most 1) registers of len bytes at addr; the write combines by write type (2 AND, 3 OR with what it reads). */
typedef int (*rsx_reg_get_t)(void *ctx, uint64_t addr, uint32_t len, uint32_t word, uint32_t count, void *buf);
typedef int (*rsx_reg_set_t)(void *ctx, uint64_t addr, uint32_t len, uint32_t word, uint32_t count, void *buf,
                             uint32_t word2, uint32_t write_type);
typedef int (*rsx_reset_req_t)(void *ctx, int type);

typedef struct rsx_driver_info_s {
    uint32_t count; /* descriptor count of the ASIC family */
    uint32_t unit;
    uint64_t node_id;
    void *ctx;     /* context of the callbacks */
    void *ctx_aux; /* the same, a second time */
    rsx_reg_get_t reg_get;
    rsx_reg_set_t reg_set;
    const void *tree_info;
    void *empty;
    void *loop;
    rsx_reset_req_t reset_req;
    const void *reserved;
} rsx_driver_info_t;

FABRIC_API int rsx_driver_init(const rsx_driver_info_t *info, void **handle);

FABRIC_C_END

#endif
