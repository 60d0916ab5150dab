// The consistency check of the programmed tables: while every driver is
// caught up, the host's checker names the line-card racks whose hardware
// differs from what was downloaded, and each of their clients gets the
// whole rack again.
#define FGID_TP_BASE 800
#include "fabric_quenby_private.h"
#include "fgid_prog.h"

namespace {

// Both tests must hold, since clients that aren't drivers and drivers in other states take no part
// in the check.
bool driver_registered_on_rack(uint32_t rack, uint32_t client) {
    return fgid_prog_hal_client_is_driver(client) &&
           fgid_prog_client(rack, client)->state == FGID_CLIENT_STATE_REGISTERED;
}

// Capped so that the rack loops below stay under FGID_MAX_RACKS even when the platform reports
// more line cards.
uint32_t lcc_end() {
    uint32_t end = fabric_hal_max_num_lcc();
    return end < FGID_MAX_RACKS ? end : FGID_MAX_RACKS;
}

}  // namespace

// A driver is in sync when the revision it acknowledged (drdv) equals the last one given out
// (frdv). At frdv 9 and drdv 8 the answer is false. Drivers without an idt are passed over, so
// with no driver to judge the answer is true.
extern "C" FABRIC_API bool fgid_mgr_is_all_drvr_in_sync(void) {
    for (uint32_t rack = 0; rack < lcc_end(); rack++) {
        if (!fgid_rack_info[rack].present) continue;
        for (uint32_t c = 0; c < FGID_PROG_CLIENTS; c++) {
            const fgid_prog_client_t *pc = fgid_prog_client(rack, c);
            if (driver_registered_on_rack(rack, c) && pc->idt && pc->frdv != pc->drdv) return false;
        }
    }
    return true;
}

void fgid_prog_consistency_check(void) {
    const bool in_sync = fgid_mgr_is_all_drvr_in_sync();
    if (fgid_chatty()) FGID_TRACE(FGID_PROG_INFO, "sd", "%s: drivers in sync %d\n", __func__, in_sync ? 1 : 0);
    // While a download is still unacknowledged, a difference in hardware may just be that
    // download, so the checker is not asked.
    if (in_sync) {
        uint32_t bad = 0;
        if (fgid_invoke_prog_consistency_checker != nullptr) fgid_invoke_prog_consistency_checker(&bad);
        if (bad != 0)
            FGID_TRACE(FGID_PROG_INFO, "sd", "%s: fgid consistency check: error rack bitmap: 0x%x\n", __func__, bad);
        for (uint32_t rack = 0; rack < lcc_end() && bad != 0; rack++) {
            if (!fgid_rack_info[rack].present || (bad & (1u << (rack % 32))) == 0) continue;
            for (uint32_t c = 0; c < FGID_PROG_CLIENTS; c++) {
                if (!driver_registered_on_rack(rack, c)) continue;
                FGID_TRACE(FGID_PROG_INFO, "sdd",
                           "%s fgid consistency check: initiate force fgid download, rack,client: %d,%d\n", __func__,
                           rack, c);
                fgid_prog_process_db_info(c, rack, fgid_prog_get_frdv(rack, c), 0, fgid_prog_get_idt(rack, c));
                // The force flag is needed here: an in-sync client has frdv equal to drdv, and an
                // unforced call would mark nothing. The blocks go out when the download timer
                // started next expires.
                fgid_prog_mark_rack_dirty(rack, c, true);
                fgid_prog_download_timer_start(rack, c);
            }
        }
    }
    // Re-armed on each run, also when the check was skipped, so a busy moment only delays it by
    // one period.
    if (fgid_consistency_period_fn != nullptr)
        tickr_start(&fgid_mgr_info.consistency_timer, fgid_consistency_period_fn());
}

// Accepts 0, 1, 5, 10 or 60 minutes. Another value is refused before the timer or the stored
// period is touched, so an earlier setting goes on running.
extern "C" FABRIC_API int fgid_proc_consistency_checker_config(uint32_t minutes) {
    const tickr_time_t *(*period)(void) = nullptr;
    switch (minutes) {
    case 0:
        FGID_TRACE(FGID_PROG_INFO, "s", "%s: Request received to shut timer.\n", __func__);
        tickr_stop(&fgid_mgr_info.consistency_timer);
        return 0;
    case 1:
        period = timer_const_1_min_fcn;
        break;
    case 5:
        period = timer_const_5_min_fcn;
        break;
    case 10:
        period = timer_const_10_min_fcn;
        break;
    case 60:
        period = timer_const_60_min_fcn;
        break;
    default:
        FGID_TRACE(FGID_PROG_ERR, "sd", "%s: Invalid fgid consistency checker timeout value received %d\n", __func__,
                   minutes);
        return FGID_ERR_INVALID_REQ;
    }
    fgid_consistency_period_fn = period;
    FGID_TRACE(FGID_PROG_INFO, "sd", "%s: Request received to set timer to %d mins\n", __func__, minutes);
    // Stopping first makes the new period count from now instead of from the earlier start.
    tickr_stop(&fgid_mgr_info.consistency_timer);
    tickr_start(&fgid_mgr_info.consistency_timer, period());
    return 0;
}
