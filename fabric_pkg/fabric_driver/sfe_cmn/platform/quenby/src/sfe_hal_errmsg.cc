// The platform HAL's system-log message catalogue.
#include "sfe_hal_errmsg.h"

ZEB_MSG_REC(kolvane, asic_fmea, "KOLVANE", "ASIC_FMEA", 3, 6, 0x118A, 0, "kolvane: %s")
