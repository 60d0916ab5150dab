/* Test access to the platform identity stand-in. */
#ifndef PLATFORM_IDENT_TEST_H
#define PLATFORM_IDENT_TEST_H

#include "platform_ident.h"

FABRIC_C_BEGIN

/* What platform_is_sim_platform answers from now on (0 hardware, 1 simulation). */
FABRIC_API void platform_ident_test_set_sim(int sim);
/* What platform_get_internal_name answers from now on (null: the default). */
FABRIC_API void platform_ident_test_set_internal_name(const char *name);
/* Role notices so far. */
FABRIC_API unsigned platform_ident_test_notify_count(void);

FABRIC_C_END

#endif
