// The platform timers serviced from the driver's tick, the PCI chip-type
// poll and the ROV synchronisation after a unit's initialisation.
#include <stdio.h>

#include "sfe_hal_cmgr.h"
#include "sfe_hal_trace.h"
#include "trevant.h"

// The retimer library's FMEA poll, when the library is in the process.
extern "C" int retimer_lib_retimer_fmea_poll(void) __attribute__((weak));

namespace {

constexpr uint32_t kBoardRetimers27037 = 27037;
constexpr uint32_t kBoardRov = 27004;
constexpr uint64_t kRovRegister = 1772;
// Compared with the count as it stood before the current failure: that value is 0 on the first
// failing poll and 11 on the twelfth, so the twelfth is the one that acts.
constexpr uint32_t kPciFailThreshold = 11;

// Boards whose platform timer runs the failure polls.
bool polled_board(uint32_t pd_card_type) {
    // Decimal and hexadecimal card types share one list and are matched exactly. 27004, the board
    // whose ROV is synchronised below, is not among them, so its platform timer runs no polls.
    switch (pd_card_type) {
    case 0x42083B:
    case 0x420816:
    case 0x42083C:
    case 0x420848:
    case 0x420849:
    case 0x42084A:
    case 0x42094D:
    case 0x42094A:
    case 0x42094E:
    case 0x42094B:
    case 0x42094C:
    case 27042:
    case 27037:
    case 27043:
    case 27002:
    case 27003:
    case 0x60020100:
    case 0x60020102:
    case 0x60020204:
    case 0x60020205:
    case 0x420845:
        return true;
    default:
        return false;
    }
}

bool good_chip_type(uint32_t type) { return type == 0x88790 || type == 0x88775 || type == 0x88950; }

}  // namespace

extern "C" {

FABRIC_API uint32_t sfe_hal_process_platform_spec_timers(void) {
    sfe_pd_ctx_t *ctx = sfe_pd_ctx_p;
    // One-shot: the timer is stopped and not started again here, so a failed library start is
    // traced but not retried from this function. This part comes before the driver-info check and
    // so works while that pointer is still null.
    if (tickr_running_and_awake(&ctx->retimer_init_timer)) {
        tickr_stop(&ctx->retimer_init_timer);
        if (ctx->retimer_init_started != 1) {
            const uint32_t rc = sfe_hal_retimer_lib_start(ctx->warm_boot, ctx->log_slot, ctx->pd_card_type);
            if (rc != 0) {
                HAL_TRC(20, "ddD",
                        "Timer start retimer init failed with rc:%d is_hw change bits recvd:%d change bits:0x%lx\n\n",
                        rc, ctx->hw_change_bits_rcvd, ctx->hw_change_bits);
            } else {
                HAL_TRC(21, "dD", "Timer start retimer init success. is_hw change bits recvd:%d change bits:0x%lx\n\n",
                        ctx->hw_change_bits_rcvd, ctx->hw_change_bits);
            }
        }
    }
    kolvane_info_t *info = sfe_hal_driver_info_p;
    if (info == nullptr || !tickr_running_and_awake(&info->platform_spec_timer)) {
        return 0;
    }
    // Stopped before the board check, so a board outside the list leaves the timer off instead of
    // finding it expired on each later call.
    tickr_stop(&info->platform_spec_timer);
    const uint32_t board = static_cast<uint32_t>(ctx->pd_card_type);
    if (!polled_board(board)) {
        return 0;
    }
    sfe_cmgr_quenby_fmea_poll_timer_hdlr();
    sfe_cmgr_quenby_fmea_pci_poll_timer_hdlr();
    // The weak symbol's address is null when the library is not linked in, and calling it then
    // would crash.
    if (board == kBoardRetimers27037 && retimer_lib_retimer_fmea_poll != nullptr) {
        (void)retimer_lib_retimer_fmea_poll();
    }
    // Armed again only after the polls, so the ten seconds run from their end.
    tickr_start(&info->platform_spec_timer, timer_const_10_sec_fcn());
    return 0;
}

FABRIC_API void sfe_cmgr_quenby_fmea_pci_poll_timer_hdlr(void) {
    kolvane_info_t *info = sfe_hal_driver_info_p;
    if (info == nullptr) {
        return;
    }
    sfe_card_ctx_t &card = info->card[0];
    uint64_t mask = card.asics_bmap_on_card;
    bool failed = false;
    // Every unit below the highest set bit of the mask is read.
    for (uint32_t i = 0; mask != 0 && i < card.asic_count && i < SFE_MAX_UNITS; i++, mask >>= 1) {
        const uint32_t type = sfe_asic_hal_get_asic_chip_type(card.asic_class, i);
        // A bad chip type counts only while no clock failures are being counted. The clock poll
        // keeps its own count and makes its own report.
        if (!good_chip_type(type) && card.fmea_clk_fail_count == 0) {
            failed = true;
        }
    }
    if (!failed) {
        return;
    }
    const uint32_t before = card.fmea_pci_fail_count++;
    if (before < kPciFailThreshold) {
        return;
    }
    if (info->board_reload_enabled) {
        if (sfe_pd_ctx_p->report_fault != nullptr) {
            (void)sfe_pd_ctx_p->report_fault(14, 10, 0, 1, 3, "PCI chip_type read Failure");
        }
        HAL_TRC(22, "s", "%s: (FMEA) PCI ECI Read Reg failures,Reloading the card after threshold\n",
                "sfe_cmgr_quenby_fmea_pci_poll_timer_hdlr");
    }
    // The count restarts whether or not reload is enabled; without reload, reaching the threshold
    // has no other effect.
    card.fmea_pci_fail_count = 0;
}

// Returns 0 on boards that need no synchronisation. A 0 on the ROV board does not prove delivery
// either, because the send also returns 0 when no card-manager client is connected.
FABRIC_API uint32_t sfe_hal_post_asic_init_sync(sfe_card_ctx_t *card, const sfe_device_ctx_t *dev) {
    if (card == nullptr || dev == nullptr) {
        return SFE_HAL_ERR_INVALID_SHORT;
    }
    if (static_cast<uint32_t>(sfe_pd_ctx_p->pd_card_type) != kBoardRov) {
        return 0;
    }
    const uint32_t unit = dev->unit;
    uint32_t value = 0;
    uint8_t len = sizeof value;
    const uint64_t rv =
        sfe_asic_hal_read_register(card->asic_class, static_cast<uint8_t>(unit), kRovRegister, &len, &value);
    if (rv != 0) {
        // The low word of a composite code may be 0; the failure must show.
        return static_cast<uint32_t>(rv) != 0 ? static_cast<uint32_t>(rv) : SFE_RC_FAILURE;
    }
    // The ROV is bits 24 to 26, so it ranges from 0 to 7: a register value of 0x05000000 gives 5.
    const uint32_t rov = (value >> 24) & 0x7;
    fprintf(stderr, "Got ROV value %d for asic %d\n", rov, unit);
    const uint32_t rc = sfe_cmgr_fe_send_rov_update(unit, rov);
    if (rc != 0) {
        fprintf(stderr, "Error configuring ROV value %d for asic %d: rc = 0x%x\n", rov, unit, rc);
    }
    return rc;
}

}  // extern "C"
