/*
 * Test access to the SDK's temperature monitors (sdk_temp.h).
 */
#ifndef SDK_TEMP_TEST_H
#define SDK_TEMP_TEST_H

#include "sdk_temp.h"

FABRIC_C_BEGIN

/* The monitors of unit from now on (count 0..4: that many; count 0 reads none); 0, or -1 for a bad unit or count. */
FABRIC_API int sdk_test_temperature_set(int unit, int count, const bcm_switch_temperature_monitor_t *monitors);
/* Back to the defaults for every unit. */
FABRIC_API void sdk_test_temperature_clear(void);

FABRIC_C_END

#endif
