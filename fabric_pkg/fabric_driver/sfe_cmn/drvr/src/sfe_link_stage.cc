// One link taken down or brought up in stages: SerDes coefficients and port
// configuration, then the retimer's line and system sides, the ANLT lock
// check and TX reset, and power. The step reached is kept in the TX record;
// where the hardware must settle the call answers SFE_LINK_CFG_RETRY and the
// next call resumes there. The warm-boot form only re-applies coefficients.
#include "fabric_quenby_private.h"
#include "fabric_quenby_soc.h"
#include "fabric_root.h"
#include "sfe_asic.h"
#include "sfe_cards.h"
#include "sfe_fsdb.h"
#include "sfe_hal_fabric.h"
#include "sfe_hal_link_si.h"
#include "sfe_hooks.h"
#include "sfe_link_mgmt.h"
#include "sfe_links.h"
#include "sfe_trace.h"
#include "trevant.h"

namespace {

constexpr int kTp = SFE_TP_LINK_STAGE;
constexpr uint32_t kIntrAll = 3;
// The side and operation numbers go unchanged to the retimer hooks, so they cannot be renumbered
// here alone.
constexpr uint32_t kSideLine = 0;
constexpr uint32_t kSideSys = 1;
constexpr uint32_t kOpLockCheck = 1;
constexpr uint32_t kOpTxReset = 2;
// While this path exists, hardware versions are traced. It is looked up at each use, so the trace
// can be turned on and off without a restart.
constexpr const char *kChattyFile = "/tmp/sfechatty";

// One link's records, looked up once per call and passed to the helpers. The pointers are borrowed
// from the device tables, and the helpers write through them even though they take the struct as
// const. u and l are signed copies of unit and link for traces and calls that take int.
struct Link {
    uint32_t unit;
    uint32_t link;
    int u, l;
    sfe_device_ctx_t *dev;
    sfe_rx_link_t *rx;
    sfe_tx_link_t *tx;
    sfe_card_ctx_t *card;
};

bool link_of(uint32_t unit, uint32_t link, Link *out) {
    // Must come before the device array is indexed below.
    if (unit >= SFE_MAX_UNITS) return false;
    sfe_device_ctx_t *dev = &kolvane_info_p->device[unit];
    sfe_card_ctx_t *card = sfe_card_of_unit(unit);
    // The link must lie within what the device has and within the fixed table size, since
    // max_links alone does not bound the arrays. On failure *out is left untouched.
    if (link >= dev->max_links || link >= SFE_MAX_LINKS || card == nullptr) return false;
    *out = {unit, link, static_cast<int>(unit), static_cast<int>(link), dev, &dev->rx_link[link], &dev->tx_link[link],
            card};
    return true;
}

void mark_tx(const Link &k) {
    // A change is flagged when the state differs from the one last given to the database. Link 70
    // sets bit 6 of word 1.
    if (k.tx->oper_state != k.tx->oper_state_to_fsdb) {
        k.dev->tx_oper_notif_pending[k.link / 64] |= 1ull << (k.link % 64);
    }
}

void tx_oper(const Link &k, uint32_t oper, int reason) {
    // Resetting the last reported state makes mark_tx see a difference, so going down or up is
    // reported even when the link already had that state. The new state has to be set before
    // mark_tx compares.
    k.tx->oper_state_to_fsdb = SFE_LINK_OPER_UNKNOWN;
    k.tx->oper_state = oper;
    mark_tx(k);
    sfe_add_history(&k.tx->history, 2, static_cast<int>(k.tx->admin_state), static_cast<int>(k.tx->oper_state),
                    static_cast<int>(k.tx->oper_state_to_fsdb), static_cast<int>(k.tx->error_state), 0, reason);
}

void rx_down(const Link &k) {
    sfe_rx_link_t &rx = *k.rx;
    // A link that was not up has nothing to take down: just its down reason is refreshed, and no
    // notification or history entry is made.
    if (rx.oper_state != SFE_LINK_OPER_UP) {
        (void)sfe_update_rxlink_down_reason(k.u, k.l);
        return;
    }
    rx.oper_state_to_fsdb = SFE_LINK_OPER_UNKNOWN;
    rx.oper_state = SFE_LINK_OPER_DN;
    rx.down_holdoff = 2;
    // Clears this link's bit and leaves its neighbours: link 70 is bit 6 of word 1.
    k.dev->rx_link_up_bitmap[k.link / 64] &= ~(1ull << (k.link % 64));
    sfe_hal_update_link_status_in_optics_info(k.unit, k.link, 0);
    SET_RX_LINK_OPER_NOTIF_PENDING(k.dev, k.link);
    (void)sfe_add_rxlink_history(k.u, k.l, 0);
}

void trace_versions(const Link &k) {
    if (fabric_path_exists(kChattyFile)) {
        SFE_TRC_INFO(SFE_TRC_LINK, kTp + 0, "dd", "sfe_hal_get_si_coefficient for hw version %d.%d\n",
                     static_cast<int>(k.tx->this_link.major_hw_version),
                     static_cast<int>(k.tx->this_link.minor_hw_version));
    }
}

const int32_t *si_coefficient(const Link &k, uint32_t pd, uint8_t *found) {
    *found = 0;
    const sfe_asic_id_t &id = k.dev->asic_id;
    // Callers must look at found and the pointer together. found 0 means there are no coefficients
    // for this link, which is fine; found set with a null pointer is a failure.
    return sfe_hal_get_si_coefficient(id.log_slot_num, pd,
                                      static_cast<int32_t>(k.tx->far_end_link.asic_id.log_slot_num), id.asic_instance,
                                      k.link, id.asic_type, k.card->card_type, k.tx->far_end_link.link_pd_card_type,
                                      found, k.tx->this_link.major_hw_version, k.tx->this_link.minor_hw_version);
}

// The line side (RX record's retimer) or the system side (TX record's) on or off.
uint32_t retimer_enable(const Link &k, uint32_t side, uint32_t enable) {
    const sfe_link_info_t &end = side == kSideLine ? k.rx->this_link : k.tx->this_link;
    const uint32_t retimer = side == kSideLine ? k.rx->cxp_id : k.tx->cxp_id;
    const uint32_t port = side == kSideLine ? k.rx->cxp_link_id : k.tx->cxp_link_id;
    // The far-end slot comes from the TX record for both sides; retimer, port and versions come
    // from the record of the side being switched.
    return sfe_core_hooks.hal_retimer_link_enable(retimer, port, end.major_hw_version, end.minor_hw_version,
                                                  k.tx->far_end_link.asic_id.log_slot_num, enable, side);
}

// One retimer side off before the port goes down; 0, or the answer to give.
uint64_t side_off(const Link &k, uint32_t side) {
    const bool line = side == kSideLine;
    // The two sides are judged differently: the line side asks about the RX retimer itself, the
    // system side whether the link's CXP is enabled.
    const bool usable =
        line ? sfe_sdk_check_retimer_state(k.unit, k.link, k.rx->cxp_id) != 0 : sfe_is_cxp_enabled(k.unit, k.link) != 0;
    if (!usable) {
        SFE_TRC_ERR(SFE_TRC_LINK, kTp + 1, "dd",
                    "sfe_sdk_link_configure cannot bring down unit %dlink %d because CXP is not present\n", k.u, k.l);
        // Nothing was switched on this side yet, so the caller can simply repeat the call.
        return SFE_LINK_CFG_RETRY;
    }
    const uint32_t rc = retimer_enable(k, side, 0);
    if (rc != 0) {
        const sfe_link_info_t &end = line ? k.rx->this_link : k.tx->this_link;
        SFE_TRC_ERR(SFE_TRC_LINK, kTp + 2, "ddsdddddd",
                    "sfe_hal_retimer_link_enable FALSE failed for unit %d link %d, %sretimer: %d port: %d "
                    "major_hw_version = %d, minor_hw_version = %d far end  slot %d, rc = 0x%x\n",
                    k.u, k.l, line ? "RX " : "", static_cast<int>(line ? k.rx->cxp_id : k.tx->cxp_id),
                    static_cast<int>(line ? k.rx->cxp_link_id : k.tx->cxp_link_id),
                    static_cast<int>(end.major_hw_version), static_cast<int>(end.minor_hw_version),
                    static_cast<int>(k.tx->far_end_link.asic_id.log_slot_num), rc);
    }
    return rc;
}

// The take-down every call starts with; 0, or the answer to give.
uint64_t take_down(const Link &k, bool retimer, bool expected) {
    // The line side goes off first, then the port, then the system side. Links without a retimer,
    // without a retimer id or without an expected far end skip the retimer steps.
    if (retimer && k.rx->cxp_id != SFE_CXP_ID_NONE && expected) {
        if (uint64_t rc = side_off(k, kSideLine)) return rc;
    }
    if (int rc = sfe_link_enable_control(k.unit, k.link, 0)) return static_cast<uint64_t>(rc);
    if (retimer && k.tx->cxp_id != SFE_CXP_ID_NONE && expected) {
        if (uint64_t rc = side_off(k, kSideSys)) return rc;
    }
    // The records change after the hardware steps have succeeded. An early return above therefore
    // leaves the recorded oper states as they were, even if a side or the port is already off.
    tx_oper(k, SFE_LINK_OPER_DN, 0x1);
    rx_down(k);
    return 0;
}

// The fabric-element side: coefficients and port configuration; 0 or the answer.
uint64_t fe_side(const Link &k, uint32_t pd, bool retimer) {
    sfe_tx_link_t &tx = *k.tx;
    SFE_TRC_ERR(SFE_TRC_LINK, kTp + 4, "dd", "SFE_LINK_STG_FE_SIDE_ST  for unit %d link %d \n", k.u, k.l);
    trace_versions(k);
    uint8_t found = 0;
    const int32_t *coef = si_coefficient(k, pd, &found);
    // ANLT is applied at the port here for directly connected links. With a retimer it is handled
    // later, in anlt_steps.
    const bool anlt = sfe_hal_check_for_anlt_link(pd, k.unit, k.link) != 0 && !retimer;
    if (anlt)
        SFE_TRC_ERR(SFE_TRC_LINK, kTp + 5, "sdd", "%s: enable ANLT for unit %d link %d\n", "sfe_sdk_link_configure",
                    k.u, k.l);
    const int32_t port = sfe_hal_dynamic_port_cfg(pd, static_cast<int32_t>(k.dev->asic_id.asic_instance), k.l,
                                                  tx.far_end_link.link_pd_card_type, anlt ? 1 : 0);
    // This call reports success as 1, unlike the others here, which use 0. On failure the stage
    // stays where it was, so the port is configured again next time.
    if (port != 1) {
        SFE_TRC_ERR(SFE_TRC_LINK, kTp + 6, "ddd", "sfe_hal_dynamic_port_cfg failed for unit %d link %d, rv = 0x%x\n",
                    k.u, k.l, port);
        return SFE_LINK_CFG_PORT_FAIL;
    }
    SFE_TRC_ERR(SFE_TRC_LINK, kTp + 7, "ddd",
                "sfe_hal_dynamic_port_cfg passed (if supported)for unit %d link %d, rv = 0x%x\n", k.u, k.l, port);
    // Missing coefficients are no error; the bring-up goes on and leaves the link to
    // auto-negotiation.
    if (!found) {
        SFE_TRC_INFO(SFE_TRC_LINK, kTp + 8, "dd", "Using auto neg. unit/link: %d/%d (if enable)\n", k.u, k.l);
    } else if (coef == nullptr) {
        // Sends the next call back to the very start of the bring-up, since the lookup itself went
        // wrong.
        tx.link_bringup_stage = SFE_LINK_STG_NONE;
        SFE_TRC_ERR(SFE_TRC_LINK, kTp + 9, "ddd", "sfe_hal_get_si_coefficient failed for unit %d link %d, rc = 0x%x\n",
                    k.u, k.l, 0);
        return SFE_LINK_CFG_RETRY;
    } else {
        const uint32_t far = tx.far_end_link.link_pd_card_type;
        if (uint32_t rc =
                sfe_hal_sdk_link_coefficient_set(k.unit, k.link, far, coef, tx.this_link.cxp_oper_type, anlt ? 1 : 0)) {
            SFE_TRC_ERR(SFE_TRC_LINK, kTp + 10, "ddd",
                        "sfe_hal_sdk_link_coefficient_set failed for unit %d link %d, rc = 0x%x\n", k.u, k.l, rc);
            return rc;
        }
        // The written coefficients are checked on links without ANLT; with ANLT the check is left
        // out.
        if (!anlt) {
            if (uint32_t rc = sfe_hal_sdk_link_coefficient_check(k.unit, k.link, far, coef, 0)) {
                SFE_TRC_ERR(SFE_TRC_LINK, kTp + 11, "ddD",
                            "sfe_hal_sdk_link_coefficient_check failed for unit %d link %d, rc = 0x%lx\n", k.u, k.l,
                            static_cast<unsigned long>(rc));
                return rc;
            }
        }
    }
    SFE_TRC_ERR(SFE_TRC_LINK, kTp + 12, "dd", "SFE_LINK_STG_FE_SIDE_END  for unit %d link %d \n", k.u, k.l);
    // Set last, after port and coefficients succeeded, because bring_up takes this stage as leave
    // to start on the retimer.
    tx.link_bringup_stage = SFE_LINK_STG_FE_SIDE_END;
    return 0;
}

void trace_side_enabled(const Link &k, uint32_t retimer, uint32_t port, uint32_t side) {
    SFE_TRC_INFO(SFE_TRC_LINK, kTp + 13, "sddddd", "%s : unit %d link %d, retimer %d port %d side %d enabled \n",
                 "sfe_sdk_link_configure", k.u, k.l, static_cast<int>(retimer), static_cast<int>(port),
                 static_cast<int>(side));
}

uint64_t line_side(const Link &k) {
    sfe_rx_link_t &rx = *k.rx;
    sfe_tx_link_t &tx = *k.tx;
    const int rt = static_cast<int>(rx.cxp_id);
    const int port = static_cast<int>(rx.cxp_link_id);
    if (!sfe_sdk_check_retimer_state(k.unit, k.link, rx.cxp_id)) {
        // Holding the stage at the end of the fabric-element side lets the retry wait for the
        // retimer without configuring port and coefficients again.
        tx.link_bringup_stage = SFE_LINK_STG_FE_SIDE_END;
        SFE_TRC_ERR(SFE_TRC_LINK, kTp + 14, "dd",
                    "sfe_sdk_link_configure cannot bring up unit %dlink %d because CXP is not present\n", k.u, k.l);
        return SFE_LINK_CFG_RETRY;
    }
    SFE_TRC_ERR(SFE_TRC_LINK, kTp + 15, "dddd", "SFE_LINK_STG_RT_LINE_SIDE_ST  for unit %d link %d RT-id %d port %d \n",
                k.u, k.l, rt, port);
    tx.link_bringup_stage = SFE_LINK_STG_RT_LINE_SIDE_ST;
    if (uint32_t rc = retimer_enable(k, kSideLine, 1)) {
        SFE_TRC_ERR(SFE_TRC_LINK, kTp + 16, "ddddddddd",
                    "sfe_hal_retimer_link_enable failed for unit %d link %d, RX retimer: %d port: %d side: %d "
                    "major_hw_version = %d, minor_hw_version = %d far end_slot = %d  rc = 0x%x\n",
                    k.u, k.l, rt, port, static_cast<int>(kSideLine), static_cast<int>(rx.this_link.major_hw_version),
                    static_cast<int>(rx.this_link.minor_hw_version),
                    static_cast<int>(tx.far_end_link.asic_id.log_slot_num), rc);
        return rc;
    }
    trace_side_enabled(k, rx.cxp_id, rx.cxp_link_id, kSideLine);
    SFE_TRC_ERR(SFE_TRC_LINK, kTp + 17, "dddd",
                "SFE_LINK_STG_RT_LINE_SIDE_END  for unit %d link %d RT-id %d port %d \n", k.u, k.l, rt, port);
    // This stage opens the system side, which bring_up can run in the same call.
    tx.link_bringup_stage = SFE_LINK_STG_RT_LINE_SIDE_END;
    return 0;
}

uint64_t sys_side(const Link &k, bool anlt) {
    sfe_tx_link_t &tx = *k.tx;
    const int rt = static_cast<int>(tx.cxp_id);
    const int port = static_cast<int>(tx.cxp_link_id);
    SFE_TRC_ERR(SFE_TRC_LINK, kTp + 18, "dddd", "SFE_LINK_STG_RT_SYS_SIDE_ST  for unit %d link %d RT-id %d port %d \n",
                k.u, k.l, rt, port);
    tx.link_bringup_stage = SFE_LINK_STG_RT_SYS_SIDE_ST;
    if (uint32_t rc = retimer_enable(k, kSideSys, 1)) {
        SFE_TRC_ERR(SFE_TRC_LINK, kTp + 19, "ddddddddd",
                    "sfe_hal_retimer_link_enable failed for unit %d link %d, TX retimer: %d port: %d side: %d "
                    "major_hw_version = %d, minor_hw_version = %d far end slot=%d rc = 0x%x\n",
                    k.u, k.l, rt, port, static_cast<int>(kSideSys), static_cast<int>(tx.this_link.major_hw_version),
                    static_cast<int>(tx.this_link.minor_hw_version),
                    static_cast<int>(tx.far_end_link.asic_id.log_slot_num), rc);
        return rc;
    }
    trace_side_enabled(k, tx.cxp_id, tx.cxp_link_id, kSideSys);
    // Recorded before the return, so that after an ANLT link's retry answer the next call goes on
    // to the lock check instead of enabling this side again.
    tx.link_bringup_stage = SFE_LINK_STG_RT_SYS_SIDE_END;
    SFE_TRC_ERR(SFE_TRC_LINK, kTp + 20, "dddd", "SFE_LINK_STG_RT_SYS_SIDE_END  for unit %d link %d RT-id %d port %d \n",
                k.u, k.l, rt, port);
    // An ANLT link needs its lock check first, after the sides settled.
    return anlt ? SFE_LINK_CFG_RETRY : 0;
}

// The ANLT lock check (stage 6) or TX reset (stage 8); 0 when neither step is due.
uint64_t anlt_steps(const Link &k) {
    sfe_tx_link_t &tx = *k.tx;
    const int rt = static_cast<int>(k.rx->cxp_id);
    const int port = static_cast<int>(k.rx->cxp_link_id);
    // One step is done per call, and a retry answer gives the hardware time in between. When
    // everything succeeds, an ANLT retimer link needs four calls: up to the system side, lock
    // check, TX reset, and then power.
    if (sfe_hal_check_link_stage(tx.link_bringup_stage, SFE_LINK_STG_RT_SYS_SIDE_END)) {
        SFE_TRC_ERR(SFE_TRC_LINK, kTp + 21, "dddd",
                    "SFE_LINK_STG_RT_CHK_SIG_LCK_ST  for unit %d link %d RT-id %d port %d \n", k.u, k.l, rt, port);
        tx.link_bringup_stage = SFE_LINK_STG_RT_CHK_SIG_LCK_ST;
        SFE_TRC_ERR(SFE_TRC_LINK, kTp + 22, "dddd",
                    "Retimer Link with Far end J2, Check ANLT lock statusfor unit %d link %d RT-id %d port %d \n", k.u,
                    k.l, rt, port);
        if (uint32_t rc = sfe_core_hooks.hal_retimer_link_status_check_reset(tx.cxp_id, tx.cxp_link_id, kSideLine,
                                                                             kOpLockCheck)) {
            // A nonzero answer means the lock check did not pass. The stage goes back one step so
            // that the next call repeats the check alone.
            tx.link_bringup_stage = SFE_LINK_STG_RT_SYS_SIDE_END;
            SFE_TRC_ERR(
                SFE_TRC_LINK, kTp + 23, "dddd",
                "sfe_hal_retimer_link_status_check_reset OP1 Failed for  for unit %d link %d RT-id %d port %d \n", k.u,
                k.l, rt, port);
            return rc;
        }
        SFE_TRC_ERR(SFE_TRC_LINK, kTp + 24, "dddd",
                    "SFE_LINK_STG_RT_CHK_SIG_LCK_END  for unit %d link %d RT-id %d port %d \n", k.u, k.l, rt, port);
        tx.link_bringup_stage = SFE_LINK_STG_RT_CHK_SIG_LCK_END;
        // The TX reset waits for another call even though the lock is already confirmed.
        return SFE_LINK_CFG_RETRY;
    }
    if (sfe_hal_check_link_stage(tx.link_bringup_stage, SFE_LINK_STG_RT_CHK_SIG_LCK_END)) {
        SFE_TRC_ERR(SFE_TRC_LINK, kTp + 25, "dddd",
                    "SFE_LINK_STG_RT_TX_RESET_ST  for unit %d link %d RT-id %d port %d \n", k.u, k.l, rt, port);
        tx.link_bringup_stage = SFE_LINK_STG_RT_TX_RESET_ST;
        // A failed TX reset does not hold the link back.
        if (sfe_core_hooks.hal_retimer_link_status_check_reset(tx.cxp_id, tx.cxp_link_id, kSideSys, kOpTxReset) != 0) {
            SFE_TRC_ERR(
                SFE_TRC_LINK, kTp + 26, "dddd",
                "sfe_hal_retimer_link_status_check_reset OP2 Failed for  for unit %d link %d RT-id %d port %d \n", k.u,
                k.l, rt, port);
        }
        // Set whether or not the reset worked, so a failure is traced once and the next call can
        // turn the power on.
        tx.link_bringup_stage = SFE_LINK_STG_RT_TX_RESET_END;
        SFE_TRC_ERR(SFE_TRC_LINK, kTp + 27, "dddd",
                    "SFE_LINK_STG_RT_TX_RESET_END  for unit %d link %d RT-id %d port %d \n", k.u, k.l, rt, port);
        // Answers retry after a failed reset too, so power always waits for a further call.
        return SFE_LINK_CFG_RETRY;
    }
    return 0;
}

uint64_t power_on(const Link &k) {
    SFE_TRC_INFO(SFE_TRC_LINK, kTp + 28, "sdd", "%s : unit %d link %d,turn power on...\n", "sfe_sdk_link_configure",
                 k.u, k.l);
    const int rc = sfe_link_enable_control(k.unit, k.link, 1);
    // On failure the link stays recorded as down, as take_down left it, and is not marked
    // unisolated.
    if (rc != 0) return static_cast<uint64_t>(rc);
    // Without RX-LOS handling nothing isolates a powered link here.
    if (sfe_asic_hal_is_rxlos_supported(k.card->asic_class) != 1) k.tx->link_event |= SFE_LINK_EVT_UNISOLATED;
    (void)sfe_clear_link_err_monitor_counters(k.unit, k.link, 1);
    // The link is reported up here, after the last hardware step, and not while stages are still
    // pending.
    tx_oper(k, SFE_LINK_OPER_UP, 0);
    return 0;
}

// Maintenance or error recovery holds the link as it is.
bool held_link(const sfe_rx_link_t &rx, const sfe_tx_link_t &tx) {
    // Either direction is enough to hold the link, by admin state for maintenance and recovery or
    // by oper state for a recovery in progress.
    auto held = [](uint32_t admin) { return admin == SFE_LINK_ADMIN_MT || admin == SFE_LINK_ADMIN_ER; };
    return held(tx.admin_state) || held(rx.admin_state) || tx.oper_state == SFE_LINK_OPER_ER ||
           rx.oper_state == SFE_LINK_OPER_ER;
}

// A link being disabled: interrupts off, bring-up forgotten, isolated.
uint64_t link_disable(const Link &k) {
    (void)sfe_ctrl_link_interrupts(k.u, k.l, 0, kIntrAll);
    SFE_TRC_INFO(SFE_TRC_LINK, kTp + 30, "sdd", "%s : unit %d link %d (DISABLED)\n", "sfe_sdk_link_configure", k.u,
                 k.l);
    // The next enable then begins with coefficients and port configuration again instead of
    // resuming a half-done bring-up.
    k.tx->link_bringup_stage = SFE_LINK_STG_NONE;
    // If isolation fails, the unisolated mark stays set, so the record still matches a link that
    // was not isolated.
    if (int rc = sfe_link_isolate_control(k.unit, k.link, 1)) return static_cast<uint64_t>(rc);
    k.tx->link_event &= ~SFE_LINK_EVT_UNISOLATED;
    return 0;
}

// The bring-up stages from the one the link stands at, then its power.
uint64_t bring_up(const Link &k, bool retimer) {
    sfe_tx_link_t &tx = *k.tx;
    // Just a link with no bring-up under way is put at the start; another stage is left by an
    // earlier call and marks where to resume.
    if (tx.link_bringup_stage == SFE_LINK_STG_NONE) {
        tx.link_bringup_stage = SFE_LINK_STG_FE_SIDE_ST;
        SFE_TRC_ERR(SFE_TRC_LINK, kTp + 31, "dd", "Set to SFE_LINK_STG_FE_SIDE_ST for unit %d link %d \n", k.u, k.l);
    }
    // A HAL switch decides whether the link's own card or the global record supplies the card
    // type. Both the coefficient lookup and the ANLT test depend on it.
    const uint32_t pd = sfe_hal_pd_card_type_to_use() != 0 ? k.card->pd_card_type : kolvane_info_p->pd_card_type;
    if (sfe_hal_check_link_stage(tx.link_bringup_stage, SFE_LINK_STG_FE_SIDE_ST)) {
        // A successful step advances the stage in the TX record, so the tests below can be met
        // within the same call. A nonzero answer leaves at once and keeps the stage reached.
        if (uint64_t rc = fe_side(k, pd, retimer)) return rc;
    }
    if (sfe_hal_check_link_stage(tx.link_bringup_stage, SFE_LINK_STG_FE_SIDE_END) && retimer &&
        k.rx->cxp_id != SFE_CXP_ID_NONE) {
        if (uint64_t rc = line_side(k)) return rc;
    }
    // Unlike the flag in fe_side, this one is also true for retimer links; it decides whether the
    // system side must be followed by the lock check and TX reset.
    const bool anlt = sfe_hal_check_for_anlt_link(pd, k.unit, k.link) != 0;
    if (sfe_hal_check_link_stage(tx.link_bringup_stage, SFE_LINK_STG_RT_LINE_SIDE_END) && retimer &&
        tx.cxp_id != SFE_CXP_ID_NONE) {
        if (uint64_t rc = sys_side(k, anlt)) return rc;
    }
    if (retimer && anlt) {
        if (uint64_t rc = anlt_steps(k)) return rc;
    }
    // Links without a retimer get here straight from the fabric-element side. The stage is not
    // cleared on success; link_disable does that.
    return power_on(k);
}

}  // namespace

extern "C" {

FABRIC_API uint64_t sfe_sdk_link_configure(uint32_t unit, uint32_t link, uint32_t enable) {
    Link k{};
    if (!link_of(unit, link, &k)) {
        SFE_TRC_ERR(SFE_TRC_LINK, kTp + 29, "sdd", "%s: invalid unit %d link %d\n", "sfe_sdk_link_configure",
                    static_cast<int>(unit), static_cast<int>(link));
        return SFE_RC_INVALID;
    }
    sfe_rx_link_t &rx = *k.rx;
    // Answers success without touching records or hardware, so a caller cannot tell a held link
    // from a configured one by the return value.
    if (held_link(rx, *k.tx)) return 0;
    sfe_asic_id_t &hw = rx.hw_far_end_link.asic_id;
    // The far end recorded from the hardware is overwritten on enable and disable alike, so no
    // identity from before the take-down outlives it.
    hw.rack_type = 0;
    hw.rack_num = hw.phy_slot_num = hw.log_slot_num = hw.asic_instance = 255;
    rx.hw_far_end_link.link_num = 255;
    // A node_stage of 0 means no far end is expected here. Such a link is taken down without its
    // retimer, and the call ends with 0 even when an enable was asked for.
    const bool expected = rx.far_end_link.node_stage != 0;
    const bool retimer = sfe_is_retimer_link(unit, link) != 0;
    // enable 1 resumes the bring-up and 0 stops after the take-down. Another value, such as 2,
    // does both: the stage is forgotten, the link is isolated and taken down, and the bring-up
    // then starts from the beginning.
    if (enable != 1) {
        if (uint64_t rc = link_disable(k)) return rc;
    }
    // Runs on a resumed call too, so a link between stages is brought down again before the next
    // step.
    if (uint64_t rc = take_down(k, retimer, expected)) return rc;
    if (enable == 0 || !expected) return 0;
    // Tested after the take-down, so while the CXP is missing the link rests in the down state and
    // its stage is kept for the retry.
    if (!sfe_is_cxp_enabled(unit, link)) {
        SFE_TRC_ERR(SFE_TRC_LINK, kTp + 37, "dd",
                    "sfe_sdk_link_configure cannot bring up unit %dlink %d because CXP is not present\n", k.u, k.l);
        return SFE_LINK_CFG_RETRY;
    }
    return bring_up(k, retimer);
}

// Does its work in one call without using the bring-up stage: retimers, port configuration and
// isolation are not touched. Held links are not skipped as they are in sfe_sdk_link_configure.
FABRIC_API uint64_t sfe_sdk_link_configure_on_warm_boot(uint32_t unit, uint32_t link, uint32_t enable) {
    Link k{};
    if (!link_of(unit, link, &k)) {
        SFE_TRC_ERR(SFE_TRC_LINK, kTp + 38, "sdd", "%s: invalid unit %d link %d\n",
                    "sfe_sdk_link_configure_on_warm_boot", static_cast<int>(unit), static_cast<int>(link));
        return SFE_RC_INVALID;
    }
    sfe_tx_link_t &tx = *k.tx;
    if (enable != 1) {
        SFE_TRC_INFO(SFE_TRC_LINK, kTp + 32, "sdd", "%s : unit %d link = %d (DISABLED)\n",
                     "sfe_sdk_link_configure_on_warm_boot", k.u, k.l);
        // If the port cannot be disabled, the recorded state stays as it was and nothing is
        // reported.
        if (int rc = sfe_link_enable_control(unit, link, 0)) return static_cast<uint64_t>(rc);
        (void)sfe_clear_link_err_monitor_counters(unit, link, 1);
        // Forces a report of the down state, as tx_oper does, but without a history entry.
        tx.oper_state_to_fsdb = SFE_LINK_OPER_UNKNOWN;
        tx.oper_state = SFE_LINK_OPER_DN;
        mark_tx(k);
        // A value other than 0 or 1 falls through, so the link goes down and is then enabled
        // again.
        if (enable == 0) return 0;
    }
    // In node scope card 0 supplies the pd card type, while si_coefficient still takes card_type
    // from the link's own card.
    const sfe_card_ctx_t *card = fabric_hal_is_kolvane_node_scope() ? &kolvane_info_p->card[0] : k.card;
    const uint32_t pd = card->pd_card_type;
    trace_versions(k);
    uint8_t found = 0;
    const int32_t *coef = si_coefficient(k, pd, &found);
    const uint8_t anlt_link = sfe_hal_check_for_anlt_link(pd, unit, link);
    SFE_TRC_ERR(SFE_TRC_LINK, kTp + 33, "dddddd",
                "Warmboot: for unit %d link %d tx_cxp: %d rx_cxp: %d  far_end_slot %d is ramon-j2 anlt %d\n", k.u, k.l,
                static_cast<int>(tx.cxp_id), static_cast<int>(k.rx->cxp_id),
                static_cast<int>(tx.far_end_link.asic_id.log_slot_num), static_cast<int>(anlt_link));
    const bool anlt = anlt_link != 0 && !sfe_is_retimer_link(unit, link);
    if (anlt) {
        SFE_TRC_ERR(SFE_TRC_LINK, kTp + 34, "sdd", "%s: Warmboot: enable ANLT for unit %d link %d\n",
                    "sfe_sdk_link_configure_on_warm_boot", k.u, k.l);
    }
    // Without coefficients the link is enabled with whatever the hardware holds. When they exist,
    // the result of setting them is ignored, where the staged form would stop.
    if (found) {
        if (coef == nullptr) {
            SFE_TRC_ERR(SFE_TRC_LINK, kTp + 36, "ddd",
                        "sfe_hal_get_si_coefficient failed for unit %d link %d, rc = 0x%x\n", k.u, k.l, 0);
            // Returned before the enable, so the link is not reported up; the repeated call starts
            // from the top, as no stage is kept.
            return SFE_LINK_CFG_RETRY;
        }
        (void)sfe_hal_sdk_link_coefficient_set(unit, link, tx.far_end_link.link_pd_card_type, coef,
                                               tx.this_link.cxp_oper_type, anlt ? 1 : 0);
    }
    // A failed enable returns before the TX record is changed to up.
    if (int rc = sfe_link_enable_control(unit, link, 1)) return static_cast<uint64_t>(rc);
    SFE_TRC_INFO(SFE_TRC_LINK, kTp + 35, "sdd", "%s : unit %d link %d (ENABLED)\n",
                 "sfe_sdk_link_configure_on_warm_boot", k.u, k.l);
    (void)sfe_clear_link_err_monitor_counters(unit, link, 1);
    // Clearing the reported state makes mark_tx flag the link even if it was recorded as up before
    // the warm boot, so the database hears of it again.
    tx.oper_state_to_fsdb = SFE_LINK_OPER_UNKNOWN;
    tx.oper_state = SFE_LINK_OPER_UP;
    mark_tx(k);
    return 0;
}

}  // extern "C"
