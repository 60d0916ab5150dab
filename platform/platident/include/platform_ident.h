/*
 * Platform identity: what kind of platform the process runs on, the
 * board's code name, and the
 * notice the platform's optics (CXP) plug-in takes before the fabric driver
 * gives up its ACTIVE role.
 *
 * The simulated router is not a simulation platform in this sense: its
 * devices are modelled below the vendor SDK, so the driver takes its
 * hardware paths over the model. platform_is_sim_platform answers 0 unless
 * a test says otherwise (platform_ident_test.h). The role notice has no
 * effect of its own; it is counted. The fabric attach point id of a
 * line-card ASIC is rack << 8 | logical slot << 3 | ASIC instance, for racks
 * 0..239, logical line-card slots 0..15 and instances 0..7.
 *
 * Threads: any; nothing here blocks.
 */
#ifndef PLATFORM_IDENT_H
#define PLATFORM_IDENT_H

#include <stdint.h>

#include "fabric_export.h"

FABRIC_C_BEGIN

/* The board's code name ("quenby" on the simulated router; the test header changes it). */
FABRIC_API const char *platform_get_internal_name(void);

/* 1 on a simulation platform, 0 on hardware. */
FABRIC_API int platform_is_sim_platform(void);

/* The optics plug-in's notice that the driver leaves its role. */
FABRIC_API void sfe_hal_cxp_plugin_notify_role(void);
/* The fabric attach point id of a line-card ASIC into *fapid: 0, or -1 for
 * a location outside the ranges above or a null out (nothing written). */
FABRIC_API int fabric_fapid_hal_get_fapid(uint32_t rack, uint32_t log_slot, uint32_t instance, uint32_t *fapid,
                                          uint32_t flags);

FABRIC_C_END

#endif
