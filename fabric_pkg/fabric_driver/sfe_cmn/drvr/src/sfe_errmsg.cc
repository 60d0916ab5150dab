// The driver's system-log message catalogue.
#include "sfe_errmsg.h"

#define SFE_MSG(name, mnemonic, severity, cls, index, text) \
    ZEB_MSG_REC(kolvane, name, SFE_ZEB_FACILITY, mnemonic, severity, cls, SFE_ZEB_CODE, index, text)

SFE_MSG(asic_dma_failure, "ASIC_DMA_FAILURE", 3, 6, 0, "%s")
SFE_MSG(asic_init_failure, "ASIC_INIT_FAILURE", 3, 7, 1, "kolvane failed to initialize driver due to %s")
SFE_MSG(asic_pon_reset, "ASIC_PON_RESET", 3, 6, 2, "SFE asic %d has to be Power On Reset because %s R/S/I:%d/FC%d/%d")
SFE_MSG(drop_counter_notify, "DROP_COUNTER_NOTIFY", 3, 6, 3, "%s")
SFE_MSG(err_ktrail_init, "ERR_KTRAIL_INIT", 3, 7, 4,
        "kolvane failed to initialize the ktrail buffers with error code: 0x%0x. Exiting..")
SFE_MSG(err_db_init, "ERR_DB_INIT", 3, 7, 5, "kolvane failed to initialize the DB with error code: 0x%lx . Exiting..")
SFE_MSG(err_drv_init, "ERR_DRV_INIT", 3, 7, 6, "kolvane failed initialization due to %s with error: 0x%0x. Exiting..")
SFE_MSG(fsdb_init_failure, "FSDB_INIT_FAILURE", 3, 7, 7,
        "kolvane failed to connect with FSDB due to %s with error: 0x%0x.")
SFE_MSG(link_error, "LINK_ERROR", 3, 6, 8, "%s")
SFE_MSG(link_shut, "LINK_SHUT", 4, 6, 9, "link %s is too noisy and will be shut down")
SFE_MSG(pm_control_cb_failure, "PM_CONTROL_CB_FAILURE", 3, 7, 10,
        "kolvane role changing from active to standby: %s. Exiting..")
SFE_MSG(retimer_init_fail, "RETIMER_INIT_FAIL", 3, 6, 11, "Retimer %d failed to initialize.")
SFE_MSG(serdes_clock, "SERDES_CLOCK", 3, 6, 12, "%s LCPLL_REFCLK[BMP:0x%x]on SFE asic %d R/S/I:%d/FC%d/%d")
