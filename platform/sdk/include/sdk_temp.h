/*
 * The SDK's temperature monitors: up to four per device, each a current
 * and a peak value in tenths of a degree Celsius. A new device reads four
 * monitors at 40.0 (peak 42.0) until a test or the control channel ("sdk
 * temp") sets its monitors; what is set stays for that unit number until it
 * is set again or sdk_test_temperature_clear.
 *
 * bcm_switch_temperature_monitor_get takes part in failure injection
 * (sdk_test.h). Threads: any.
 */
#ifndef SDK_TEMP_H
#define SDK_TEMP_H

#include "fabric_export.h"

FABRIC_C_BEGIN

#define SDK_TEMP_MONITORS 4

typedef struct bcm_switch_temperature_monitor_s {
    int curr; /* tenths of a degree */
    int peak;
} bcm_switch_temperature_monitor_t;

/*
 * Up to max monitors of unit into monitors, their number into count. 0;
 * SDK_E_PARAM for a null argument or a negative max; SDK_E_UNIT without the
 * device.
 */
FABRIC_API int bcm_switch_temperature_monitor_get(int unit, int max, bcm_switch_temperature_monitor_t *monitors,
                                                  int *count);

FABRIC_C_END

#endif
