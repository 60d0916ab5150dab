// The card-manager plug-in client: connection, FE power updates, ROV
// reports, register reads and the clock-failure FMEA polls.
#include "sfe_hal_cmgr.h"

#include <stdio.h>

#include "fabric_quenby_private.h"
#include "sfe_hal_errmsg.h"
#include "sfe_hal_trace.h"

namespace {

// Talks to the card manager through its plug-in client and acts on what comes back. Init creates
// the handle, installs the callbacks and connects; FE power updates are then passed on through
// function pointers in the shared context. The timer drives two register polls: one on request,
// which traces failed clocks, and a periodic one, which counts them and may ask for a card reload.
// Both share one outstanding flag, set once a request is sent and cleared by the response handler,
// a failed response or a disconnect; while it is set neither poll sends.
constexpr uint32_t kCardOperational = 5;
constexpr uint32_t kCardPoweredOn = 3;
// Compared with >, so the count has to reach 10 before the next failed poll acts.
constexpr uint32_t kClkFailThreshold = 9;
constexpr size_t kReportTextLen = 256;

sfe_pd_ctx_t &ctx() { return *sfe_pd_ctx_p; }

// Null until sfe_cmgr_client_init succeeds; the senders test it.
sfe_cmgr_plugin_quenby_hdl_t handle() { return static_cast<sfe_cmgr_plugin_quenby_hdl_t>(ctx().cmgr_handle); }

uint32_t rack_kind() { return sfe_hal_driver_info_p != nullptr ? sfe_hal_driver_info_p->rack_type : 0; }

// Physical slot of the card of logical slot 0.
uint32_t local_phy_slot() { return static_cast<uint32_t>(fabric_hal_log_to_phy_fc_slot(0, rack_kind())); }

// Starting values of the clock decode: every clock runs unless a register
// says otherwise; the SerDes nibbles the register speaks for start clear,
// since its code is or-ed into them.
struct ClockMasks {
    uint32_t core = ~0u;
    uint32_t uc = ~0u;
    // The shift gives 0xFFFFF000. A unit has four bits, unit i from bit 4 * i, so units 0 to 2
    // start clear and units 3 to 7 start as running.
    uint32_t serdes = ~0u << 12;
};

// One clock of a unit: its mask, trace and report text.
struct ClockCheck {
    // A set bit i means that this clock of unit i runs.
    uint32_t mask;
    uint32_t tp;
    // Format taking the function name, logical slot, physical slot, unit and mask, in the order
    // mark_unit_clocks passes them.
    const char *trace;
    const char *report;
};

// Boards whose clock registers are read on request; for others sfe_cmgr_poll_clk_reg_for_failure
// drops the request. The periodic poll does not consult this list.
bool clk_poll_board(uint32_t pd_card_type) {
    switch (pd_card_type) {
    case 4327446:
    case 4327483:
    case 4327484:
    case 4327493:
    case 4327496:
    case 4327497:
    case 4327498:
    case 4327754:
    case 4327755:
    case 4327756:
    case 4327757:
    case 4327758:
    case 27002:
    case 27003:
    case 27037:
    case 27042:
    case 27043:
    case 0x60020100:
    case 0x60020102:
    case 0x60020204:
    case 0x60020205:
        return true;
    default:
        return false;
    }
}

uint32_t unit_state(uint32_t unit) {
    // The range test comes before the index, and 0 is returned when there is no state to read. The
    // acquire load keeps later reads from being moved ahead of it.
    return tsapi_p != nullptr && unit < SFE_MAX_UNITS ? __atomic_load_n(&tsapi_p->unit[unit].state, __ATOMIC_ACQUIRE)
                                                      : 0;
}

// The entries of the clock registers of the local card; offsets of 0 dropped.
uint32_t clock_entries(sfe_cmgr_reg_entry_t *entries, bool index_by_register) {
    const int32_t wanted = fabric_hal_get_num_clkreg_to_read();
    uint32_t n = 0;
    // The caller's array must hold SFE_CMGR_REG_READ_MAX items. Dropped offsets leave no hole: if
    // the second of three is 0, two entries result, with register numbers 0 and 2 when
    // index_by_register is set. A wanted count of 0 or less gives none.
    for (int32_t i = 0; i < wanted && n < SFE_CMGR_REG_READ_MAX; i++) {
        const uint64_t offset = fabric_hal_get_hmz_clk_reg_offset();
        if (offset == 0) {
            if (index_by_register) {
                HAL_TRC(40, "s", "%s: Error Address not proper \n\n", "sfe_cmgr_poll_clk_reg_for_failure");
            }
            continue;
        }
        entries[n].slot = local_phy_slot();
        // The field has two uses: the on-request poll puts the register's number here, the
        // periodic poll the value of fabric_hal_get_iofpga_asic_instance.
        entries[n].reg_index = index_by_register ? static_cast<uint32_t>(i) : fabric_hal_get_iofpga_asic_instance();
        entries[n].reg_offset = offset;
        n++;
    }
    return n;
}

constexpr const char kPllProcessFn[] = "sfe_cmgr_fc_pll_regs_info_process";
constexpr const char kPllCheckFn[] = "sfe_cmgr_check_fc_pll_regs_for_clk_failure";

// Marks the failed clocks of unit i: each traced, the last one's report text
// kept. True when one failed.
bool mark_unit_clocks(uint32_t i, const ClockMasks &m, uint32_t phy, uint32_t plane, char (&text)[kReportTextLen]) {
    const uint32_t k = i;  // the local card's unit i is its ASIC i
    const ClockCheck checks[] = {
        {m.core, 56,
         "%s: (FMEA) Core Clk (100MHz) failure, reseting device, slot(log/pd): %d/%d, unit: %d, clk mask: "
         "0x%X\n\n",
         " (FMEA) FE Core Clk failure, Slot: FC%d Unit: %d\n"},
        {m.uc, 57,
         "%s: (FMEA) Microcotroller Clk failure, reseting device, slot(log/pd): %d/%d, unit: %d, clk mask: "
         "0x%X\n\n",
         " (FMEA) FE PCU Clk failure, Slot: FC%d Unit: %d\n"},
    };
    bool marked = false;
    for (const ClockCheck &c : checks) {
        if (c.mask >> k & 1) {
            continue;
        }
        marked = true;
        HAL_TRC(c.tp, "sdddd", c.trace, kPllProcessFn, 0, phy, i, c.mask);
        // Overwrites the text of an earlier failure: with core and SerDes clocks both down, the
        // SerDes line is what remains. snprintf cuts the text to the buffer and terminates it.
        snprintf(text, sizeof text, c.report, plane, i);
    }
    // The second bound keeps the shift below 32: unit 7 uses bits 28 to 31, and units from 8 up
    // have no SerDes bits.
    for (uint32_t j = 0; j < 4 && 4 * i + j < 32; j++) {
        if (m.serdes >> (4 * i + j) & 1) {
            continue;
        }
        marked = true;
        HAL_TRC(58, "sddddd",
                "%s: (FMEA) Serdes Clk (125Mhz) failure, reseting device, slot(log/pd): %d/%d, unit: %d, "
                "Serdes: %d, clk mask: 0x%X\n\n",
                kPllProcessFn, 0, phy, i, j, m.serdes);
        snprintf(text, sizeof text, " (FMEA) FE Serdes Clock Failure, Slot: FC%d Unit: %d Serdes: %d\n", plane, i, j);
    }
    return marked;
}

// Marks the failed clocks of the card's units the driver acts on; true when one failed.
bool mark_clock_failures(const kolvane_info_t *info, const ClockMasks &m, uint32_t phy, char (&text)[kReportTextLen]) {
    const sfe_card_ctx_t &card = info->card[0];
    const uint32_t plane = info->device[0].fab_plane;
    bool marked = false;
    for (uint32_t i = 0; i < SFE_MAX_UNITS; i++) {
        if (!(card.asics_bmap_on_card >> i & 1)) {
            continue;
        }
        // A clock fails only on a NORMAL unit; a unit waiting for its reset is left to it.
        const bool acted = unit_state(i) == SFE_ASIC_STATE_NORMAL && !(info->asic_reset_pending_mask >> i & 1);
        if (!acted) {
            continue;
        }
        // The call is made even when marked is already true, so that the failures of later units
        // are traced too.
        if (mark_unit_clocks(i, m, phy, plane, text)) marked = true;
    }
    return marked;
}

// The card's count of polls with a failed clock: past the threshold the card
// is reloaded (when it may be) and the count starts again.
void count_clock_failure(const kolvane_info_t *info, sfe_card_ctx_t &card, bool marked, const char *text) {
    // The failures must be consecutive: one poll without any starts the count again.
    if (!marked) {
        card.fmea_clk_fail_count = 0;
    } else if (card.fmea_clk_fail_count > kClkFailThreshold) {
        // Ten failed polls bring the count to 10, and the eleventh lands here. If reloading is not
        // enabled nothing is reported, but the count still restarts.
        if (info->board_reload_enabled) {
            zeb_errmsg(&zeb_msg_rec_kolvane_asic_fmea, ZEB_SEV_ERR, text);
            // __builtin_ctzll is undefined for 0, hence the test. A bitmap of 0x6 gives unit 1.
            const uint32_t first =
                card.asics_bmap_on_card != 0 ? static_cast<uint32_t>(__builtin_ctzll(card.asics_bmap_on_card)) : 0;
            if (ctx().report_fault != nullptr) {
                (void)ctx().report_fault(14, 10, first, 1, 7, "Clock Failure");
            }
            HAL_TRC(59, "s", "%s: (FMEA) Clk failures, Reloading the card\n", kPllProcessFn);
        }
        card.fmea_clk_fail_count = 0;
    } else {
        card.fmea_clk_fail_count++;
    }
}

// Traces the failed clocks of unit i in state st.
void trace_unit_clocks(uint32_t i, uint32_t st, const ClockMasks &m, uint32_t slot) {
    // Reads the masks with the same bit layout as mark_unit_clocks but only traces: no report text
    // is made and no failure is counted.
    if (!(m.core >> i & 1)) {
        HAL_TRC(65, "sddddd",
                "%s: (FMEA) ASIC in %d state Core Clk (100MHz) failure, slot(log/pd): %d/%d, unit: %d, "
                "clk mask: 0x%X\n\n",
                kPllCheckFn, st, 0, slot, i, m.core);
    }
    if (!(m.uc >> i & 1)) {
        HAL_TRC(66, "sddddd",
                "%s: (FMEA) ASIC in %d state UC Clk failure, slot(log/pd): %d/%d, unit: %d, clk mask: "
                "0x%X\n\n",
                kPllCheckFn, st, 0, slot, i, m.uc);
    }
    for (uint32_t j = 0; j < 4 && 4 * i + j < 32; j++) {
        if (!(m.serdes >> (4 * i + j) & 1)) {
            HAL_TRC(67, "sdddddd",
                    "%s: (FMEA) ASIC in %d state Serdes Clk (125Mhz) failure, slot(log/pd): %d/%d, unit: "
                    "%d, Seredes:%d clk mask: 0x%X\n\n",
                    kPllCheckFn, st, 0, slot, i, j, m.serdes);
        }
    }
}

// Traces the clock values of the card in slot and every unit's failed clocks.
void trace_clock_failures(const kolvane_info_t *info, const fabric_hal_clk_reg_t *records, uint32_t count,
                          uint32_t slot) {
    ClockMasks m;
    if (fabric_hal_get_clk_values(0, records, count, slot, &m.core, &m.uc, &m.serdes) != 0) {
        HAL_TRC(62, "sd", "%s: fabric_hal_get_clk_values Failed slot %d\n\n", kPllCheckFn, slot);
        return;
    }
    HAL_TRC(63, "sdddd", "%s: pd_slot_num=%d core_pll_val=0x%x, pcu_pll_val=0x%x, sds_pll_val=0x%x\n\n", kPllCheckFn,
            slot, m.core, m.uc, m.serdes);
    const sfe_card_ctx_t &card = info->card[0];
    // Units on the card are traced whatever their state or pending reset, unlike in
    // mark_clock_failures; the trace carries both values.
    for (uint32_t i = 0; i < SFE_MAX_UNITS; i++) {
        if (!(card.asics_bmap_on_card >> i & 1)) {
            continue;
        }
        const uint32_t st = unit_state(i);
        HAL_TRC(64, "sddddD",
                "%s: (FMEA) ASIC in %d state slot(log/pd): %d/%d, unit: %d ASIC Reset Pending = 0x%llX\n\n",
                kPllCheckFn, st, 0, slot, i, info->asic_reset_pending_mask);
        trace_unit_clocks(i, st, m, slot);
    }
}

// The plug-in carries handlers as a type of its own. The response callback casts back before
// calling, because a call through the wrong function type is undefined.
template <class T>
T handler_cast(sfe_cmgr_reg_read_handler_t h) {
    return reinterpret_cast<T>(h);
}

}  // namespace

extern "C" {

FABRIC_API uint8_t cmgr_reg_read_outstanding;

FABRIC_API int sfe_cmgr_client_init(loopa_t *loop) {
    sfe_cmgr_plugin_quenby_hdl_t h = nullptr;
    // Cleared first so that a failed init leaves no old handle for handle() to return.
    ctx().cmgr_handle = nullptr;
    int rc = sfe_cmgr_plugin_quenby_handle_create(&h, loop, nullptr);
    if (rc != 0) {
        HAL_TRC(41, "d", "Failed to create handle for sfe card mgr plugin: 0x%x\n\n", rc);
        return rc;
    }
    // The callbacks are installed before the connect, so that its result and early notifications
    // find them.
    sfe_cmgr_plugin_quenby_set_connect_callback(h, sfe_cmgr_connect_cb);
    sfe_cmgr_plugin_quenby_set_disconnect_callback(h, sfe_cmgr_disconnect_cb);
    sfe_cmgr_plugin_quenby_set_error_callback(h, sfe_cmgr_error_cb);
    sfe_cmgr_plugin_quenby_set_fe_state_update_notify_callback(h, sfe_cmgr_fe_state_update_notify_cb);
    sfe_cmgr_plugin_quenby_set_sfe_cmgr_reg_read_response_callback(h, sfe_cmgr_read_register_response_cb);
    rc = sfe_cmgr_plugin_quenby_connect(h, nullptr);
    if (rc != 0) {
        HAL_TRC(42, "d", "Failed to connect to service for card mgr, Error: 0x%x\n\n", rc);
        // The handle is of no further use; nothing else refers to it.
        (void)sfe_cmgr_plugin_quenby_handle_destroy(h);
        return rc;
    }
    ctx().cmgr_handle = h;
    return 0;
}

FABRIC_API void sfe_cmgr_connect_cb(void *, int status) {
    // A failed attempt leaves cmgr_conn_pending as it was, so the polls stay stopped if it was
    // set.
    if (status == 0) {
        ctx().cmgr_conn_pending = 0;
        HAL_TRC(43, "", "kolvane client connection to Card Mgr success.\n\n");
    } else {
        HAL_TRC(44, "d", "kolvane client connection to Card Mgr failed [0x%x].\n\n", status);
    }
}

FABRIC_API void sfe_cmgr_disconnect_cb(void *, int flag) {
    // Only flag 0 marks the connection as pending; the outstanding read is given up for other
    // values as well.
    if (flag == 0) {
        ctx().cmgr_conn_pending = 1;
    }
    // The answer to an outstanding read is lost with the connection.
    cmgr_reg_read_outstanding = 0;
    HAL_TRC(45, "", "kolvane client disconnected from Card Mgr.\n\n");
}

FABRIC_API void sfe_cmgr_error_cb(void *, int code) {
    HAL_TRC(46, "d", "kolvane client error cb, 0x%x from Card Mgr.\n\n", code);
}

FABRIC_API void sfe_cmgr_fe_state_update_notify_cb(void *, const sfe_cmgr_fe_state_update_t *msg) {
    if (msg == nullptr) {
        return;
    }
    // A field whose present bit is clear becomes zero or null, whatever the message holds there.
    // With present 0x0C only the bitmap and the power state are used.
    auto field = [msg](uint32_t bit, auto value) { return (msg->present >> bit & 1) ? value : decltype(value){}; };
    const int word0 = static_cast<int>(field(0, msg->word0));
    const uint32_t board = field(1, msg->board_type);
    const uint32_t bitmap = field(2, msg->bitmap);
    const uint32_t power = field(3, msg->power_state);
    const char *info = field(4, msg->pwr_fail_info);
    const uint64_t bits = field(5, msg->change_bits);
    HAL_TRC(47, "sddD", "%s: fe state update received, bitmap: 0x%x, power: %d change_bits: %lx\n\n",
            "sfe_cmgr_fe_state_update_notify_cb", bitmap, power, bits);
    // Stored before the power state is looked at, so the change bits of a repeated update are kept
    // too.
    ctx().hw_change_bits = bits;
    ctx().hw_change_bits_rcvd = 1;
    if (power == SFE_CMGR_FE_POWER_UP) {
        // A repeat is recognised by the whole bitmap: with 0x3 stored, a second 0x3 is ignored,
        // while 0x7 is passed on and stored.
        if (bitmap == ctx().fe_power_bitmap) {
            HAL_TRC(48, "sd", "%s: fe already powered UP, bitmap: 0x%x\n\n", "sfe_cmgr_fe_state_update_notify_cb",
                    bitmap);
            return;
        }
        if (ctx().set_fe_oper_state != nullptr) {
            (void)ctx().set_fe_oper_state(word0, board, bitmap, 1);
        }
        ctx().fe_power_bitmap = bitmap;
    } else if (power == SFE_CMGR_FE_POWER_DOWN) {
        // A stored bitmap of 0 means that no power-up is on record, so no failure is reported.
        if (ctx().fe_power_bitmap == 0) {
            HAL_TRC(49, "s", "%s: fe already powered DOWN\n\n", "sfe_cmgr_fe_state_update_notify_cb");
            return;
        }
        if (ctx().report_fe_pwr_failure != nullptr) {
            (void)ctx().report_fe_pwr_failure(word0, board, bitmap, 2, info);
        }
    }
}

FABRIC_API uint32_t sfe_cmgr_fe_send_rov_update(uint32_t fe, uint32_t rov) {
    static const char *const kFn = "sfe_cmgr_fe_send_rov_update";
    if (handle() == nullptr) {
        HAL_TRC(50, "s", "%s: Client not connected\n\n", kFn);
        return 0;
    }
    const sfe_cmgr_rov_update_t msg = {0x3, fe, rov};
    const int rc = sfe_cmgr_plugin_quenby_fe_rov_update_notify(handle(), &msg);
    if (rc != 0) {
        HAL_TRC(51, "sddd", "%s: Failed to send FE_%d ROV value %d update,rc: 0x%x\n\n", kFn, fe, rov, rc);
        return SFE_CMGR_RC_NOT_SENT;
    }
    HAL_TRC(52, "sdd", "%s: Sent FE_%d ROV  value %d update successfully\n\n", kFn, fe, rov);
    return 0;
}

FABRIC_API int sfe_cmgr_read_register_request(const sfe_cmgr_reg_entry_t *entries, uint32_t count,
                                              sfe_cmgr_reg_read_handler_t handler) {
    // Nothing sent must not count as outstanding: the caller would wait for
    // an answer that never comes.
    if (ctx().cmgr_conn_pending == 1 || handle() == nullptr) {
        return SFE_CMGR_RC_NOT_SENT;
    }
    if (entries == nullptr || count == 0 || count > SFE_CMGR_REG_READ_MAX) {
        return SFE_RC_INVALID;
    }
    sfe_cmgr_reg_read_t req = {};
    req.count = count;
    for (uint32_t i = 0; i < count; i++) {
        // The value is flagged as present but stays 0 from the initialiser; the register's content
        // comes back in the response.
        req.entry[i].present = SFE_CMGR_REG_SLOT | SFE_CMGR_REG_INDEX | SFE_CMGR_REG_OFFSET | SFE_CMGR_REG_VALUE;
        req.entry[i].slot = entries[i].slot;
        req.entry[i].reg_index = entries[i].reg_index;
        req.entry[i].reg_offset = entries[i].reg_offset;
    }
    // The handler goes along with the request; sfe_cmgr_read_register_response_cb receives it as
    // its last argument and calls it.
    const int rc = sfe_cmgr_plugin_quenby_sfe_cmgr_reg_read_request(
        handle(), &req, handler_cast<sfe_cmgr_plugin_quenby_handler_t>(handler));
    if (rc != 0) {
        HAL_TRC(53, "s", "%s: Unable to send cmgr reg read request\n\n", "sfe_cmgr_read_register_request");
    }
    return rc;
}

FABRIC_API void sfe_cmgr_read_register_response_cb(void *, const sfe_cmgr_reg_read_t *response, void *, int status,
                                                   sfe_cmgr_plugin_quenby_handler_t handler) {
    // No handler runs on this path, so the flag is cleared here; left set, it would hold up both
    // polls.
    if (status != 0 || response == nullptr || response->count == 0 || handler == nullptr) {
        cmgr_reg_read_outstanding = 0;
        return;
    }
    fabric_hal_clk_reg_t records[SFE_CMGR_MAX_CLK_RECORDS] = {};
    // Stays 0 when no slot passes the check. The handler is called even then, since it is what
    // clears the outstanding flag.
    uint32_t n = 0;
    const uint32_t count = response->count < SFE_CMGR_REG_READ_MAX ? response->count : SFE_CMGR_REG_READ_MAX;
    for (uint32_t i = 0; i < count; i++) {
        const sfe_cmgr_reg_entry_t &e = response->entry[i];
        if (!fabric_hal_verify_phy_slot_num_fc(static_cast<int32_t>(e.slot), rack_kind())) {
            continue;
        }
        // The array has a fixed size, so the test comes before the store; the first records win.
        if (n == SFE_CMGR_MAX_CLK_RECORDS) {
            HAL_TRC(54, "sd", "%s: more than %d clock records, the rest are dropped\n\n",
                    "sfe_cmgr_read_register_response_cb", static_cast<int>(SFE_CMGR_MAX_CLK_RECORDS));
            break;
        }
        fabric_hal_clk_reg_t &r = records[n++];
        r.key = e.slot;
        r.reg_index = e.reg_index;
        r.reg_offset = e.reg_offset;
        // The RESULT2 bit decides for both results. Without it the entry is kept but marked as a
        // failed read, so that the decode can tell it from a register value.
        if (e.present & SFE_CMGR_REG_RESULT2) {
            r.marker = e.result1;
            r.value = e.result2;
        } else {
            r.marker = FABRIC_CLK_READ_FAILED_MARKER;
            r.value = FABRIC_CLK_READ_FAILED_VALUE;
        }
    }
    (void)reinterpret_cast<sfe_cmgr_reg_read_handler_t>(handler)(records, n);
}

FABRIC_API void sfe_cmgr_quenby_fmea_poll_timer_hdlr(void) {
    static const char *const kFn = "sfe_cmgr_quenby_fmea_poll_timer_hdlr";
    if (ctx().cmgr_conn_pending) {
        HAL_TRC(55, "sd", "%s: cmgr is_conn_pending = %d\n\n", kFn, ctx().cmgr_conn_pending);
        return;
    }
    (void)sfe_cmgr_poll_clk_reg_for_failure();
    // The on-request poll has gone first. If it has just sent a read the flag is set, and the
    // periodic read waits for a later tick.
    if (cmgr_reg_read_outstanding || sfe_hal_driver_info_p == nullptr ||
        sfe_hal_driver_info_p->card[0].card_state != kCardOperational) {
        return;
    }
    sfe_cmgr_reg_entry_t entries[SFE_CMGR_REG_READ_MAX] = {};
    const uint32_t n = clock_entries(entries, false);
    if (n != 0 && sfe_cmgr_read_register_request(entries, n, sfe_cmgr_fc_pll_regs_info_process) == 0) {
        // Set after the send has returned, so the handler must run later and not from inside the
        // send; otherwise its clearing of the flag would be overwritten.
        cmgr_reg_read_outstanding = 1;
    }
}

FABRIC_API uint32_t sfe_cmgr_fc_pll_regs_info_process(const fabric_hal_clk_reg_t *records, uint32_t count) {
    kolvane_info_t *info = sfe_hal_driver_info_p;
    // An answer that arrives after the card has left the operational state is dropped without
    // touching the failure count.
    if (info == nullptr || info->card[0].card_state != kCardOperational) {
        cmgr_reg_read_outstanding = 0;
        return 0;
    }
    const uint32_t phy = local_phy_slot();
    ClockMasks m;
    // If the decode fails, the poll counts neither as failed nor as good, and the count keeps its
    // value.
    if (fabric_hal_get_clk_values(0, records, count, phy, &m.core, &m.uc, &m.serdes) == 0) {
        char text[kReportTextLen] = "";
        const bool marked = mark_clock_failures(info, m, phy, text);
        count_clock_failure(info, info->card[0], marked, text);
    }
    cmgr_reg_read_outstanding = 0;
    return 0;
}

FABRIC_API uint32_t sfe_cmgr_poll_clk_reg_for_failure(void) {
    static const char *const kFn = "sfe_cmgr_poll_clk_reg_for_failure";
    if (ctx().cmgr_conn_pending) {
        HAL_TRC(60, "sd", "%s: cmgr is_conn_pending = %d\n\n", kFn, ctx().cmgr_conn_pending);
        return 0;
    }
    kolvane_info_t *info = sfe_hal_driver_info_p;
    // While a read is outstanding the request stays set, and a later tick can take it up.
    if (info == nullptr || cmgr_reg_read_outstanding || info->card[0].clk_poll_request == 0) {
        return 0;
    }
    sfe_card_ctx_t &card = info->card[0];
    // Taken before the checks, so a request made in another card state or on a board not listed is
    // used up and not repeated.
    card.clk_poll_request = 0;
    if ((card.card_state != kCardPoweredOn && card.card_state != kCardOperational) ||
        !clk_poll_board(card.pd_card_type)) {
        return 0;
    }
    sfe_cmgr_reg_entry_t entries[SFE_CMGR_REG_READ_MAX] = {};
    const uint32_t n = clock_entries(entries, true);
    if (n != 0 && sfe_cmgr_read_register_request(entries, n, sfe_cmgr_check_fc_pll_regs_for_clk_failure) == 0) {
        cmgr_reg_read_outstanding = 1;
    }
    return 0;
}

FABRIC_API uint32_t sfe_cmgr_check_fc_pll_regs_for_clk_failure(const fabric_hal_clk_reg_t *records, uint32_t count) {
    kolvane_info_t *info = sfe_hal_driver_info_p;
    if (info == nullptr || records == nullptr || count == 0) {
        cmgr_reg_read_outstanding = 0;
        return 0;
    }
    const sfe_card_ctx_t &card = info->card[0];
    // The slot of the first record is used to decode the whole set.
    const uint32_t slot = records[0].key;
    HAL_TRC(61, "sdddd", "%s: card state %x for card %d phy_slot_num=%d log_slot_num=%d\n\n", kPllCheckFn,
            card.card_state, 0, slot, 0);
    // The card state decides about the tracing alone; the outstanding flag is cleared below in
    // either case.
    if (card.card_state == 2 || card.card_state == 3 || card.card_state == 5) {
        trace_clock_failures(info, records, count, slot);
    }
    cmgr_reg_read_outstanding = 0;
    return 0;
}

}  // extern "C"
