/*
 * Test access to the card-manager plug-in stand-in: the card's IO-FPGA
 * registers and hardware change bits, FE state updates, connection events,
 * failures on demand, and what the clients sent. The control channel's
 * "cmgr" commands make the same calls.
 */
#ifndef SFE_CMGR_PLUGIN_QUENBY_TEST_H
#define SFE_CMGR_PLUGIN_QUENBY_TEST_H

#include <stddef.h>
#include <stdint.h>

#include "sfe_cmgr_plugin_quenby.h"

FABRIC_C_BEGIN

/* The card as the description gives it (read again): registers, change bits
 * 0, no failures, no ROV values, no requests counted. Handles stay. */
FABRIC_API void sfe_cmgr_plugin_quenby_test_reset(void);

/* An FE state update to every connected handle; bitmap UINT32_MAX: every ASIC. */
FABRIC_API int sfe_cmgr_plugin_quenby_test_fe_update(uint32_t power_state, uint32_t bitmap, const char *info);
FABRIC_API void sfe_cmgr_plugin_quenby_test_set_change_bits(uint64_t bits);

/* Clock-status bits of an ASIC: clock "core", "uc", "serdes0".."serdes3" or
 * "all"; ok 0 stops the clock. -1 (EINVAL) for an unknown clock or ASIC. */
FABRIC_API int sfe_cmgr_plugin_quenby_test_clock(uint32_t asic, const char *clock, int ok);
FABRIC_API void sfe_cmgr_plugin_quenby_test_set_reg(uint64_t offset, uint64_t value);
/* The register's value; 0 when it does not exist. */
FABRIC_API uint64_t sfe_cmgr_plugin_quenby_test_reg(uint64_t offset);

/* The next count (-1 every) register reads: per_entry 1 fails every entry,
 * per_entry 0 answers with the non-zero status; count 0 ends it. */
FABRIC_API void sfe_cmgr_plugin_quenby_test_read_fail(int per_entry, int status, int count);
/* The next count calls of "create", "connect", "rov" or "read" fail with EIO. */
FABRIC_API void sfe_cmgr_plugin_quenby_test_fail(const char *call, int count);

/* Connection events for every handle: disconnect (and reconnect unless
 * hold), reconnect the held ones, an error callback. The number of handles. */
FABRIC_API int sfe_cmgr_plugin_quenby_test_disconnect(int hold);
FABRIC_API int sfe_cmgr_plugin_quenby_test_reconnect(void);
FABRIC_API int sfe_cmgr_plugin_quenby_test_error(int code);

/* The last ROV value sent for fe (0 with *value written), -1 when none. */
FABRIC_API int sfe_cmgr_plugin_quenby_test_rov(uint32_t fe, uint32_t *value);
/* Register-read requests received (accepted ones). */
FABRIC_API size_t sfe_cmgr_plugin_quenby_test_requests(void);

FABRIC_C_END

#endif
