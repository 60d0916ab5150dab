/*
 * The platform HAL's system-log message catalogue: one record, facility
 * "KOLVANE", category "FABRIC", message id 0x118A << 16 | 0 (the same id as
 * the driver's first record; they differ in mnemonic and text).
 */
#ifndef SFE_HAL_ERRMSG_H
#define SFE_HAL_ERRMSG_H

#include "zeb_errmsg.h"

/* "ASIC_FMEA", severity 3, class 6, "kolvane: %s" (one text). */
ZEB_MSG_REC_DECLARE(kolvane, asic_fmea);

#endif
