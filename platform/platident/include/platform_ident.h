/*
 * Platform identity: what kind of platform the process runs on, and the
 * notice the platform's optics (CXP) plug-in takes before the fabric driver
 * gives up its ACTIVE role.
 *
 * The simulated router is not a simulation platform in this sense: its
 * devices are modelled below the vendor SDK, so the driver takes its
 * hardware paths over the model. platform_is_sim_platform answers 0 unless
 * a test says otherwise (platform_ident_test.h). The role notice has no
 * effect of its own; it is counted.
 *
 * Threads: any; nothing here blocks.
 */
#ifndef PLATFORM_IDENT_H
#define PLATFORM_IDENT_H

#include "fabric_export.h"

FABRIC_C_BEGIN

/* 1 on a simulation platform, 0 on hardware. */
FABRIC_API int platform_is_sim_platform(void);

/* The optics plug-in's notice that the driver leaves its role. */
FABRIC_API void sfe_hal_cxp_plugin_notify_role(void);

FABRIC_C_END

#endif
