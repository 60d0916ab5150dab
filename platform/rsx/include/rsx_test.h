/* Test access to the rsx stand-in: registrations and reset requests. */
#ifndef RSX_TEST_H
#define RSX_TEST_H

#include "rsx.h"

FABRIC_C_BEGIN

FABRIC_API void rsx_test_reset(void);
/* rsx_driver_init calls since the reset, failed ones included. */
FABRIC_API int rsx_test_registrations(void);
/* The unit's record; 0, or -1 when it has none. */
FABRIC_API int rsx_test_record(uint32_t unit, rsx_driver_info_t *out);
/* The result of the next calls (0: accept). */
FABRIC_API void rsx_test_fail(int rc);
/* Asks for a reset of the unit as the library does: the callback's answer, or -1 without a registration. */
FABRIC_API int rsx_test_request_reset(uint32_t unit, int type);

FABRIC_C_END

#endif
