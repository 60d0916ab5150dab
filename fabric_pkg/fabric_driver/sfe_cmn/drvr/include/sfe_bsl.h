/*
 * The driver's hooks into the SDK's logging layer: SDK messages land in the
 * "bcmsdk" trace buffers and the debug log, filtered by a per-(layer,
 * source) threshold table the driver owns; diagnostic-shell output goes to
 * the capture file sfe_bcm_diag_log when it is open, else standard output.
 */
#ifndef SFE_BSL_H
#define SFE_BSL_H

#include <stdarg.h>
#include <stdio.h>

#include "kolvane_info.h"
#include "sdk_bsl.h"

FABRIC_C_BEGIN

#define SFE_BSL_LAYERS 14
#define SFE_BSL_SOURCES 437
#define SFE_BSL_MSG_LEN 8192

/* Defaults of the table, installs the hooks and the SDK's sinks. */
void sfe_bsl_mgmt_init(void);

void sfe_bsl_enable_set(int layer, int source, int severity);
/* The threshold; 0 outside the table. */
int sfe_bsl_enable_get(int layer, int source);
void sfe_bsl_enable_reset(int layer, int source);
void sfe_bsl_enable_reset_all(void);

/* 1 when the message's severity is within its threshold. */
int sfe_bsl_mgmt_check_hook(bsl_packed_meta_t meta);
/* Routes one SDK message; the log-file sink's count for shell output, 0, or a lock failure. */
int sfe_bsl_mgmt_out_hook(bsl_meta_t *meta, const char *format, va_list args);

/* Capture file of diagnostic-shell output, guarded by sfe_diag_file_lock. */
FABRIC_API extern FILE *sfe_bcm_diag_log;

FABRIC_C_END

#endif
