/* Test access to the rasq stand-in: the registrations and the driver's callbacks. */
#ifndef RASQ_TEST_H
#define RASQ_TEST_H

#include <stdint.h>

#include "rasq.h"

FABRIC_C_BEGIN

/* Forgets the registration, the count and any injected result. */
FABRIC_API void rasq_test_reset(void);
/* rasq_drv_init calls since the reset, failed ones included. */
FABRIC_API int rasq_test_registrations(void);
/* The last accepted record into out; 0, or -1 when none. */
FABRIC_API int rasq_test_record(rasq_drv_info_t *out);
/* The result of the next calls (0: accept). */
FABRIC_API void rasq_test_fail(int rc);
/* The registered read or write callback (the "read"/"write" slots); -1 without a registration. */
FABRIC_API int rasq_test_read(int unit, uint64_t addr, int size, int count, void *out);
FABRIC_API int rasq_test_write(uint32_t unit, uint64_t addr, uint32_t size, uint32_t count, const void *in);

/* The register of that name in the registered tables: its address and byte width. 0, or RASQ_E_NOT_FOUND. */
FABRIC_API int rasq_test_find(const char *name, uint64_t *addr, uint32_t *width);
/* Reads it on the named device through the forced read: the read's result, RASQ_E_NOT_FOUND (no such device,
 * register or registration) or RASQ_E_PARAM (a null argument). */
FABRIC_API int rasq_test_read_named(const char *device, const char *name, uint64_t *value);

FABRIC_C_END

#endif
