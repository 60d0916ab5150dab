/*
 * Errors injected on the links of the simulated devices: a link's error
 * rate in errors per million cells, as a damaged fibre or a marginal SerDes
 * would give. An up link with a non-zero rate shows it in its MAC status
 * (bcm_fabric_link_status_get, sdk_link.h): the CRC error bit, and its
 * errored-token credits down from 63 by the rate's share of a million in
 * 63ths, rounded up, so that any rate shows. The rate belongs to the
 * process's units and stays through their resets; sdk_test_reset clears it.
 *
 * Set from the control channel with "hw errrate <unit> <link> <errors-per-million>"
 * (sdk_hwctl.h). Threads: any.
 */
#ifndef SDK_LINK_ERR_H
#define SDK_LINK_ERR_H

#include <stdint.h>

#include "fabric_export.h"

FABRIC_C_BEGIN

#define SDK_LINK_ERR_RATE_MAX 1000000u

/* 0, or SDK_E_PARAM for a unit, link or rate out of range. */
FABRIC_API int sdk_link_error_rate_set(int unit, int link, uint32_t per_million);
/* The rate, 0 for none or out of range. */
FABRIC_API uint32_t sdk_link_error_rate_get(int unit, int link);

FABRIC_C_END

#endif
