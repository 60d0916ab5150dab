/*
 * The driver's system-log message catalogue: static records raised with
 * zeb_errmsg, facility "KOLVANE", category "FABRIC", message id
 * 0x118A << 16 | index.
 */
#ifndef SFE_ERRMSG_H
#define SFE_ERRMSG_H

#include "zeb_errmsg.h"

#define SFE_ZEB_FACILITY "KOLVANE"
#define SFE_ZEB_CODE 0x118A

ZEB_MSG_REC_DECLARE(kolvane, asic_dma_failure);
ZEB_MSG_REC_DECLARE(kolvane, asic_init_failure);
ZEB_MSG_REC_DECLARE(kolvane, asic_pon_reset);
ZEB_MSG_REC_DECLARE(kolvane, drop_counter_notify);
ZEB_MSG_REC_DECLARE(kolvane, err_ktrail_init);
ZEB_MSG_REC_DECLARE(kolvane, err_db_init);
ZEB_MSG_REC_DECLARE(kolvane, err_drv_init);
ZEB_MSG_REC_DECLARE(kolvane, fsdb_init_failure);
ZEB_MSG_REC_DECLARE(kolvane, link_error);
ZEB_MSG_REC_DECLARE(kolvane, link_shut);
ZEB_MSG_REC_DECLARE(kolvane, pm_control_cb_failure);
ZEB_MSG_REC_DECLARE(kolvane, retimer_init_fail);
ZEB_MSG_REC_DECLARE(kolvane, serdes_clock);

#endif
