// The tick's periodic monitors: ASIC discovery and the first bring-up of the
// card's units, the SerDes reference clock, multicast interrupt ownership and
// reachability, and the service connections' retry timers.
#include <stdlib.h>

#include <initializer_list>

#include "fabric_hal_pci.h"
#include "fabric_quenby_private.h"
#include "sfe_cards.h"
#include "sfe_errmsg.h"
#include "sfe_info.h"
#include "sfe_pdlib.h"
#include "sfe_start.h"
#include "sfe_trace.h"
#include "trevant.h"

namespace {

constexpr int kTp = SFE_TP_MON;
const tickr_time_t kTenSec = {10, 0};
const tickr_time_t kThirtySec = {30, 0};
constexpr uint32_t kFe1600Class = 1;

// A unit the monitors serve: valid, up, and with its fgids downloaded where fgids are on.
bool serving(const sfe_device_ctx_t &d) {
    return d.is_valid == 1 && d.asic_oper_state == SFE_ASIC_OPER_UP &&
           (!fabric_hal_fgid_enabled() || d.fgid_dnld_state == FGID_DOWNLOAD_COMPLETE);
}

// A unit without a card gets class 0, which differs from kFe1600Class; the multicast monitor
// relies on this to stop at such a unit.
uint32_t class_of(uint32_t unit) {
    const sfe_card_ctx_t *card = SFE_GET_CARD_PTR_FROM_ASIC_UNIT_NUM(unit);
    return card != nullptr ? card->asic_class : 0;
}

// Serves both failure and recovery, told apart by the text in what; on recovery the bitmap is 0.
// The unit must be in range, as it indexes the device array unchecked.
void report_clock(const char *what, uint32_t unit, uint32_t bitmap) {
    const sfe_asic_id_t &id = kolvane_info_p->device[unit].asic_id;
    SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 0, "ssdddd", "%s: %s at R/S/I %d/%d/%d lcpll_err=0x%x\n",
                "sfe_asic_check_serdes_clock", what, id.rack_num, id.log_slot_num, id.asic_instance, bitmap);
    zeb_errmsg(zeb_msg_rec_kolvane_serdes_clock_getfn(), ZEB_SEV_ERR, what, bitmap, unit, id.rack_num, id.log_slot_num,
               id.asic_instance);
}

// Multicast needs the fgid memory and, once the slot is known, the fgid
// server: without them the driver cannot serve and ends.
void multicast_setup(kolvane_info_t *k) {
    if (sfe_core_hooks.fgid_mem_init() != 0) {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 2, "", "Failed to assign host resources for FGID mgmt.\n");
        sfe_set_exit_code(SFE_EXIT_FGID_MEM);
        exit(SFE_EXIT_FGID_MEM);
    }
    if (sfe_core_hooks.hal_get_platform_type() == 1) (void)sfe_core_hooks.program_static_fgids_for_irb();
    // Runs again at each discovery expiry, so the null handle keeps an existing connection from
    // being opened twice. Before the slot number has arrived the server is not tried at all, and
    // that does not count as a failure.
    if (k->svc_conn[SFE_SVC_FGID].handle == nullptr && log_slot_num_recd &&
        sfe_core_hooks.fgid_svr_init(k->main_loopa) != 0) {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 3, "", "Unable to connect to server for FGID services\n");
        sfe_set_exit_code(SFE_EXIT_SERVICES);
        exit(SFE_EXIT_SERVICES);
    }
}

// The powered card's discovered units, brought up once all of them are
// admin up; true when discovery is done and its timer need not run again.
bool bring_up_discovered(kolvane_info_t *k, sfe_card_ctx_t *card) {
    const uint32_t count = fabric_hal_get_num_devices_discovered(fabric_pci_info_table);
    k->card_group_type = static_cast<uint8_t>(fabric_hal_sfe_get_card_group_type(card->pd_card_type));
    // Turns a count into a mask of the lowest bits: 3 units give 0x7. Larger counts are clamped to
    // SFE_MAX_UNITS, which keeps every bit a valid index into the device array.
    const uint64_t on_card = count >= SFE_MAX_UNITS ? (1ull << SFE_MAX_UNITS) - 1 : (1ull << count) - 1;
    card->asics_bmap_on_card = on_card;
    k->hotplug_asics_mask |= on_card;
    // The masks and group type above are refreshed even when discovery was completed earlier; only
    // the bring-up below is done once.
    if (sfe_discovery_done == SFE_DISCOVERY_DONE) return true;
    // Starts with every discovered unit and clears those not admin up. With on_card 0x7 and unit 1
    // still down, up becomes 0x5, the masks differ and the bring-up waits for another expiry.
    uint64_t up = on_card;
    for (uint32_t u = 0; u < SFE_MAX_UNITS; u++)
        if (((on_card >> u) & 1) && k->device[u].admin_state != SFE_ASIC_ADMIN_UP) up &= ~(1ull << u);
    if (up != on_card) {
        SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 6, "sddd",
                     "%s Card in slot %d : Did not receive admin_up for all the ASICs - admin_up_mask = 0x%X, "
                     "asics_bmap_on_card = 0x%X \n",
                     "sfe_asic_discover_timer_handler", 0, static_cast<uint32_t>(up), static_cast<uint32_t>(on_card));
        return false;
    }
    const long r = sfe_core_hooks.reset_recover_asics(static_cast<int>(card->slot), on_card, SFE_INIT_PON);
    // A refused request is asked again at the next expiry, not given up.
    if (r != 0) {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 5, "sD", "%s: reset recovery refused the card's devices: %ld\n",
                    "sfe_asic_discover_timer_handler", static_cast<uint64_t>(r));
        return false;
    }
    // Set only after the reset request was accepted, because this flag stops later calls from
    // asking again.
    sfe_discovery_done = SFE_DISCOVERY_DONE;
    SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 4, "sd", "%s: Reset and initialize %d devices\n",
                 "sfe_asic_discover_timer_handler", count);
    return true;
}

}  // namespace

extern "C" {

FABRIC_API uint8_t sfe_discovery_done = 0;
FABRIC_API uint32_t sfe_lcpll_err[SFE_MAX_UNITS];
// The flags last reported for each unit. Comparing against them keeps a lasting fault from being
// logged at every check.
FABRIC_API uint32_t sfe_lcpll_err_reported[SFE_MAX_UNITS];

// The timer is started again unless bring-up has finished, so discovery repeats every ten seconds
// until then. Multicast setup is tried before the discovery result is looked at, and so happens
// even when no devices were found.
long sfe_asic_discover_timer_handler(void) {
    kolvane_info_t *k = kolvane_info_p;
    sfe_card_ctx_t *card = &k->card[0];
    const uint32_t n = sfe_hal_max_fe_devices(card->pd_card_type);
    const int rc = fabric_hal_devices_discover(card->pd_card_type, n, 0, fabric_pci_info_table);
    const int mcast = sfe_core_hooks.hal_is_multicast_enabled();
    SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 1, "dd", "multicast_enabled = %d, log_slot_num_recd = %d\n", mcast,
                 log_slot_num_recd);
    if (mcast) multicast_setup(k);
    if (rc == 0 && card->powered && bring_up_discovered(k, card)) return 0;
    tickr_start(&k->discovery_timer, &kTenSec);
    return 0;
}

// Reports changes, not states. Successive readings of 0x1, 0x1, 0x3 and 0 give a failure, nothing,
// a second failure with the new bitmap, and a recovery. A reading of 0 with nothing reported
// before stays silent.
long sfe_asic_check_serdes_clock(uint32_t unit) {
    if (unit >= SFE_MAX_UNITS) {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 7, "sd", "%s: Asic %d is Invalid\n", "sfe_asic_check_serdes_clock", unit);
        return SFE_RC_INVALID;
    }
    // The plug-in only sets flags: start from none so that a recovery shows.
    sfe_lcpll_err[unit] = 0;
    (void)sfe_asic_hal_detect_serdes_clock(class_of(unit), unit, &sfe_lcpll_err[unit]);
    const uint32_t now = sfe_lcpll_err[unit];
    if (now != 0 && now != sfe_lcpll_err_reported[unit]) {
        sfe_lcpll_err_reported[unit] = now;
        report_clock("SerDes Clock Failure", unit, now);
    } else if (now == 0 && sfe_lcpll_err_reported[unit] != 0) {
        sfe_lcpll_err_reported[unit] = 0;
        report_clock("SerDes Clock Recover", unit, now);
    }
    return 0;
}

// Checks at most one unit per expiry and goes round them in turn. Units that are not ready are
// skipped within the same run.
void sfe_serdes_lcpll_mon_timer_handler(void) {
    kolvane_info_t *k = kolvane_info_p;
    uint32_t u = k->lcpll_mon_next_unit;
    for (; u < SFE_MAX_UNITS; u++) {
        const sfe_device_ctx_t &d = k->device[u];
        if (serving(d) && __atomic_load_n(&tsapi_p->unit[u].state, __ATOMIC_ACQUIRE) == SFE_ASIC_STATE_NORMAL &&
            !d.is_topo_pending) {
            (void)sfe_asic_check_serdes_clock(u);
            break;
        }
    }
    // If unit 2 was checked, the next search begins at 3. After the last unit the cursor equals
    // SFE_MAX_UNITS, so the following expiry checks nothing and only wraps the cursor to 0. The
    // same wrap happens when no unit qualified.
    k->lcpll_mon_next_unit = u < SFE_MAX_UNITS ? u + 1 : 0;
    tickr_start(&k->serdes_lcpll_mon_timer, &kThirtySec);
}

// Gives the multicast interrupts to one unit and switches them off on every other valid unit that
// is up. A number matching no unit, such as -1, switches them off on all of these.
void sfe_manage_mcast_interrupts(int unit) {
    const kolvane_info_t *k = kolvane_info_p;
    for (uint32_t i = 0; i < SFE_MAX_UNITS; i++) {
        const sfe_device_ctx_t &d = k->device[i];
        if (d.is_valid == 1 && d.asic_oper_state == SFE_ASIC_OPER_UP)
            sfe_asic_hal_control_mcast_interrupts(class_of(i), i, static_cast<int>(i) == unit ? 1 : 0);
    }
}

void sfe_asic_mcast_mon_timer_handler(void) {
    kolvane_info_t *k = kolvane_info_p;
    uint32_t last_class = 0;
    for (uint32_t u = 0; u < SFE_MAX_UNITS; u++) {
        last_class = class_of(u);
        // The first unit of another class ends the loop and leaves last_class different from
        // kFe1600Class, so the timer below is not restarted. Units before it have still been
        // served in this run.
        if (last_class != kFe1600Class) break;
        uint8_t multi = 0;
        if (k->device[u].is_valid && sfe_asic_hal_is_s13_mode(last_class, u, &multi) == 1)
            (void)sfe_asic_hal_mcast_rtp_all_reach_asic_monitor_func(last_class, u, kolvane_info_p);
    }
    if (last_class == kFe1600Class) tickr_start(&k->mcast_mon_timer, &kThirtySec);
}

// Does not reconnect by itself: a non-zero state schedules another expiry in thirty seconds, and
// state 0 leaves the timer stopped.
void sfe_conn_mgmt_handler(sfe_svc_conn_t *conn) {
    if (conn == nullptr) return;
    if (conn->state != 0) {
        tickr_stop(&conn->retry_timer);
        tickr_start(&conn->retry_timer, &kThirtySec);
    } else {
        tickr_stop(&conn->retry_timer);
    }
}

void sfe_process_conn_mgmt_timers(void) {
    kolvane_info_t *k = kolvane_info_p;
    for (int i : {SFE_SVC_PM, SFE_SVC_FSDB, SFE_SVC_FGID, SFE_SVC_CM, SFE_SVC_PLFM}) {
        // The FGID connection is used only with multicast, so its timer is not looked at while
        // multicast is off.
        if (i == SFE_SVC_FGID && !sfe_core_hooks.hal_is_multicast_enabled()) continue;
        if (tickr_running_and_awake(&k->svc_conn[i].retry_timer)) sfe_conn_mgmt_handler(&k->svc_conn[i]);
    }
}

}  // extern "C"
