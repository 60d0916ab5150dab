/*
 * Test access to the SDK configuration store: what was set, in which order,
 * and failures on demand.
 */
#ifndef SAL_CONFIG_TEST_H
#define SAL_CONFIG_TEST_H

#include <stddef.h>

#include "fabric_export.h"

FABRIC_C_BEGIN

/* Forgets every value, every recorded call and every injected failure. */
FABRIC_API void sal_config_test_reset(void);

/* The stored value of name, NULL when none. Valid until the next set or reset. */
FABRIC_API const char *sal_config_test_get(const char *name);

/* Number of sal_config_set calls since the last reset, failed ones included. */
FABRIC_API size_t sal_config_test_call_count(void);

/*
 * Call i (0 = oldest): its name, value (NULL when removed) and result.
 * 0 when i exists, -1 otherwise. Texts stay valid until the next reset.
 */
FABRIC_API int sal_config_test_call(size_t i, const char **name, const char **value, int *rc);

/*
 * From now on, calls for name (NULL: every call) answer rc and store nothing;
 * rc 0 removes the failure again.
 */
FABRIC_API void sal_config_test_fail(const char *name, int rc);

FABRIC_C_END

#endif
