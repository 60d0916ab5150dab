/*
 * The vendor SDK's configuration store: named text properties that the SDK
 * reads while it initialises a unit. Only the calls the system makes.
 */
#ifndef SAL_CONFIG_H
#define SAL_CONFIG_H

#include "fabric_export.h"

FABRIC_C_BEGIN

/*
 * Stores value under name, replacing an earlier value; a NULL value removes
 * the name. 0 on success, negative on failure (a NULL name).
 */
FABRIC_API int sal_config_set(const char *name, const char *value);

/* The stored value of name, null when none; valid until name is set again. */
FABRIC_API char *sal_config_get(const char *name);

/* Re-reads the configuration; the simulation keeps what was set. 0. */
FABRIC_API int sal_config_refresh(void);

FABRIC_C_END

#endif
