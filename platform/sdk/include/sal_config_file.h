/*
 * The vendor SDK's chip configuration file: the file the SDK reads its
 * properties from and its temporary file. Kept as given (the SDK reads them
 * at sal_config_refresh, which this simulation does not model).
 */
#ifndef SAL_CONFIG_FILE_H
#define SAL_CONFIG_FILE_H

#include "fabric_export.h"

FABRIC_C_BEGIN

/* 0, or SDK_E_PARAM for a null file name. */
FABRIC_API int sal_config_file_set(const char *file, const char *temp_file);

/* Test access: the names last set ("" before; the temp name may be ""), and
 * a result for the next calls (0: none). */
FABRIC_API const char *sal_config_file_test_name(void);
FABRIC_API const char *sal_config_file_test_temp_name(void);
FABRIC_API void sal_config_file_test_fail(int rc);

FABRIC_C_END

#endif
