// ASIC interrupts (sfe_irqm.h): the units' registrations with the
// interrupt framework and its register callbacks, the interrupt road to the
// unit's reset-recovery thread, the default and dynamic callbacks, the SDK's
// corrective-action callback, the clears and the corrective actions.
#include "sfe_irqm.h"

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "fabric_quenby_private.h"
#include "sdk_intr.h"
#include "sdk_shr.h"
#include "sfe_asic.h"
#include "sfe_cards.h"
#include "sfe_diag.h"
#include "sfe_errmsg.h"
#include "sfe_fm.h"
#include "sfe_hooks.h"
#include "sfe_irqm_types.h"
#include "sfe_pdlib.h"
#include "sfe_trace.h"
#include "trevant.h"
#include "zeb_errmsg.h"

namespace {

// Ids within the interrupt module's own buffers.
constexpr int kTp = SFE_TP_IRQM;
// One less than the text buffer, leaving room for the terminating zero.
constexpr int kTextMax = SFE_DYN_ACTION_TEXT_LEN - 1;

// Does no range check: callers must have tested unit against SFE_MAX_UNITS before they use the
// pointer.
sfe_device_ctx_t *device(uint32_t unit) { return &kolvane_info_p->device[unit]; }

// Reads the unit through user_data as a uint32_t. sfe_irqm_init registers the device record itself
// as user_data, so that record has to begin with its unit number. A missing pointer yields
// SFE_MAX_UNITS, which lets callers catch it with their ordinary range check.
uint32_t unit_of_info(const irqm_intr_info_t *info) {
    return info != nullptr && info->user_data != nullptr ? *static_cast<const uint32_t *>(info->user_data)
                                                         : SFE_MAX_UNITS;
}

uint32_t asics_per_card() { return kolvane_info_p->rack_type != 0 ? SFE_ASICS_PER_CARD_FCC : SFE_ASICS_PER_CARD_LCC; }

// The card of a unit for the interrupt entry: none above 35 outside node scope.
sfe_card_ctx_t *card_for_interrupt(uint32_t unit) {
    // Tested before the range check, so under node scope even an out-of-range unit gets card 0.
    // Callers therefore still have to check the unit themselves.
    if (fabric_hal_is_kolvane_node_scope()) return &kolvane_info_p->card[0];
    if (unit >= SFE_MAX_UNITS) return nullptr;
    // Units are numbered card by card: with three ASICs per card, unit 7 would be on card 2.
    const uint32_t c = unit / asics_per_card();
    return c < SFE_MAX_SLOTS ? &kolvane_info_p->card[c] : nullptr;
}

// The card record of a slot (record 0 under node scope).
sfe_card_ctx_t *card_of_slot(uint32_t slot) {
    if (fabric_hal_is_kolvane_node_scope()) return &kolvane_info_p->card[0];
    return slot < SFE_MAX_SLOTS ? &kolvane_info_p->card[slot] : nullptr;
}

// Gates the register callbacks and the clears: outside the normal state they leave the hardware
// alone.
bool normal(uint32_t unit) { return sfe_asic_state_get(unit) == SFE_ASIC_STATE_NORMAL; }

// Null covers both a missing card and a card whose map is not filled in, so callers need one test
// for the two.
const sfe_block_id_map_t *block_map(const sfe_card_ctx_t *card) {
    return card != nullptr ? static_cast<const sfe_block_id_map_t *>(card->irqm_reg_info.block_map) : nullptr;
}

// The block id is used as an index without a bound check, so the map must have an entry for each
// block id that a leaf id can carry. Without a map the instance is 0.
uint32_t block_instance(const sfe_card_ctx_t *card, uint32_t block_id) {
    const sfe_block_id_map_t *map = block_map(card);
    return map != nullptr ? map[block_id].instance : 0;
}

// SDK codes are zero or negative, so -4 picks entry 4. Positive codes and those below -22 pick the
// last entry, which keeps the index inside the table.
const char *sdk_error_text(int rc) { return _shr_errmsg[(rc <= 0 && rc >= -22) ? -rc : SDK_ERRMSG_COUNT - 1]; }

// The register descriptor hangs on the parent node, while the leaf's own node holds the bit. The
// caller must pass a non-null info; a missing node or parent gives null.
const irqm_reg_desc_t *parent_reg(const irqm_intr_info_t *info) {
    return info->node != nullptr && info->node->parent != nullptr
               ? static_cast<const irqm_reg_desc_t *>(info->node->parent->desc)
               : nullptr;
}

// Cuts the text at the smaller of kTextMax and the room, and snprintf terminates it either way.
// The text pointer must not be null.
void copy_text(char *out, size_t room, const char *text) { snprintf(out, room, "%.*s", kTextMax, text); }

// The interrupt id of an info's leaf from the plug-in's table.
int32_t interrupt_id(const sfe_card_ctx_t *card, const irqm_intr_info_t *info, uint32_t *block_id, uint32_t *inst) {
    // One leaf id packs the block and the field within it; both are unpacked for the table lookup,
    // and the block also selects the instance. The card and info->field must be non-null, which
    // the callers check first. A result of -1 means the table has no such interrupt.
    const uint32_t leaf = info->field->leaf_id;
    *block_id = IRQM_LEAF_BLOCK(leaf);
    *inst = block_instance(card, *block_id);
    return sfe_asic_hal_get_interrupt_id_from_table(card->asic_class, *block_id, IRQM_LEAF_FIELD(leaf));
}

// Asks for a board reload where it is enabled (traced either way): 0 asked, 1 refused, -1 not enabled.
long board_reload(uint32_t unit) {
    if (!kolvane_info_p->board_reload_enabled) {
        SFE_TRC_INFO(SFE_TRC_INTERRUPTS, kTp + 42, "d",
                     "sfe_irqm_common_action_update: Board Reload is not enabled..to recover from the error on ASIC %d",
                     unit);
        return -1;
    }
    SFE_TRC_INFO(SFE_TRC_INTERRUPTS, kTp + 40, "d",
                 "sfe_irqm_common_action_update: Board Reload to recover from the error on ASIC %d", unit);
    return sfe_core_hooks.reload_board(unit, 1, nullptr) == 0 ? 0 : 1;
}

// One default callback's interrupt, once found in the plug-in's table.
struct DfltCall {
    uint32_t unit;
    irqm_intr_info_t *info;
    irqm_cb_result_t *result;
    sfe_card_ctx_t *card;
    sfe_device_ctx_t *dev;
    // Starts at -1, the lookup's own not-found value, and inst at 0; dflt_handle fills in both
    // before an action handler sees them.
    int32_t id;
    uint32_t inst;
};

// How the default callback's action loop ended: through the loop, at a reset
// of the dynamic action (interrupt cleared after), or at a corrective action
// (which clears it itself).
enum DfltEnd { kDfltLoopDone, kDfltClear, kDfltReturn };

void trace_dynamic_failure(const DfltCall &c, int rc, uint32_t a, uint8_t state) {
    const uint32_t unit = c.unit;
    const int32_t id = c.id;
    const uint32_t inst = c.inst;
    const bool recurring = state != 0;
    // -1 is taken to mean that the plug-in has no handler for this interrupt; other codes are
    // failures of a handler and are printed as SDK error text. A non-zero threshold state selects
    // the recurring handler's name, zero the software action's.
    if (rc == -1) {
        SFE_TRC_ERR(SFE_TRC_INTERRUPTS, kTp + 17, "sddddd",
                    "sfe_dflt_cb: %s is NULL for ASIC - %d, interrupt_id - %d, block_instance - %d, "
                    "IRQM action - %d, IRQM thresh_exceed_state - %d\n",
                    recurring ? "func_arr_recurring_action" : "func_arr_sw_action", unit, id, inst, a, state);
    } else {
        SFE_TRC_ERR(SFE_TRC_INTERRUPTS, kTp + 18, "ssddddd",
                    "sfe_dflt_cb: %s failed (error - %s) for ASIC - %d, interrupt_id - %d, "
                    "block_instance - %d, IRQM action - %d, IRQM thresh_exceed_state - %d\n",
                    recurring ? "func_arr_recurring_action" : "func_arr_sw_action", sdk_error_text(rc), unit, id, inst,
                    a, state);
    }
}

// The plug-in's handler of a software or dynamic action; true when the
// dynamic action it chose was a reset, taken here.
bool dflt_dynamic_action(const DfltCall &c, uint32_t a, uint8_t state, int *status) {
    sfe_device_ctx_t *dev = c.dev;
    irqm_intr_info_t *info = c.info;
    // The plug-in's 64-bit result is narrowed to an int, so an all-ones value arrives as -1, which
    // trace_dynamic_failure tests for.
    const int rc = static_cast<int>(static_cast<int64_t>(sfe_asic_hal_brcm_special_intr_hdlr_cb(
        c.card->asic_class, c.unit, static_cast<uint32_t>(c.id), c.inst, state)));
    // The text is left by sfe_intr_sdk_action_hdlr. It is moved out before the result code is
    // looked at, so a failed handler's message is still reported, and then emptied so that the
    // next interrupt does not repeat it.
    if (dev->dyn_action_text[0] != '\0') {
        copy_text(c.result->action_msg, sizeof c.result->action_msg, dev->dyn_action_text);
        dev->dyn_action_text[0] = '\0';
    }
    if (rc != 0) {
        trace_dynamic_failure(c, rc, a, state);
        *status = SFE_RC_FAILURE;
        return false;
    }
    // dyn_action is what sfe_intr_sdk_action_hdlr mapped from the SDK's corrective action. Only
    // the two resets are carried out here; for other values the action loop simply goes on.
    if (dev->dyn_action != SFE_ACTION_HARD_RESET && dev->dyn_action != SFE_ACTION_PON_RESET) return false;
    const uint32_t dyn = dev->dyn_action;
    *status = sfe_common_action_update(c.unit, info->user_data, info->ref, info->node, info->field, dyn, info->escalate,
                                       info, c.result);
    // Spent once the reset has been taken; left in place, it would make the next dynamic action on
    // this unit reset the ASIC again.
    dev->dyn_action = 0;
    return true;
}

// Takes the interrupt's actions in order and stops at the first reset or reload, since what
// follows would work on a device being restarted. An invalid or failed action marks the status as
// failed but does not keep later actions from running; a later reset or reload replaces that
// status with its own.
DfltEnd dflt_actions(const DfltCall &c, const uint32_t *actions, const uint8_t *states, int *status) {
    irqm_intr_info_t *info = c.info;
    for (uint32_t i = 0; i < IRQM_MAX_ACTIONS; i++) {
        const uint32_t a = actions[i];
        // Numbers above 16 are refused here, before the comparisons below can sort them into a
        // group.
        if (a > 16) {
            SFE_TRC_ERR(SFE_TRC_INTERRUPTS, kTp + 16, "ddd",
                        "sfe_dflt_cb: Invalid action specified for ASIC %d, IRQM action: %d  IRQM count: %d\n", c.unit,
                        a, i);
            *status = SFE_RC_FAILURE;
        } else if (a >= SFE_ACTION_HARD_RESET && a <= SFE_ACTION_BOARD_RELOAD2) {
            *status = sfe_common_action_update(c.unit, info->user_data, info->ref, info->node, info->field, a,
                                               info->escalate, info, c.result);
            // sfe_common_action_update has already cleared the interrupt, so this result makes
            // sfe_dflt_cb skip its own clears.
            return kDfltReturn;
        } else if (a == 2 || a == SFE_ACTION_DYNAMIC) {
            // Each action goes with the threshold state of the same index. A true return means a
            // reset was taken, which ends the loop; the caller still clears the interrupt
            // afterwards.
            if (dflt_dynamic_action(c, a, states[i], status)) return kDfltClear;
        } else {
            c.result->status = SFE_INTR_NO_ACTION;
        }
    }
    return kDfltLoopDone;
}

// The default callback under the unit's interrupt lock: the interrupt's id,
// its threshold states and its actions.
DfltEnd dflt_handle(DfltCall &c, int *status) {
    const uint32_t unit = c.unit;
    irqm_intr_info_t *info = c.info;
    irqm_cb_result_t *result = c.result;
    uint32_t block_id = 0;
    // Without the map the block instance would quietly become 0 and could point the actions at the
    // wrong block, so the interrupt is given up here.
    if (block_map(c.card) == nullptr) {
        result->status = SFE_INTR_FAILED;
        SFE_TRC_ERR(SFE_TRC_INTERRUPTS, kTp + 12, "d", "sfe_dflt_cb: ASIC %d information is not valid\n", unit);
        *status = SFE_RC_FAILURE;
        return kDfltClear;
    }
    // Stores the instance in the call record as a side effect, where the action handlers and the
    // traces find it.
    c.id = interrupt_id(c.card, info, &block_id, &c.inst);
    const int32_t id = c.id;
    const uint32_t inst = c.inst;
    if (id == -1) {
        SFE_TRC_ERR(SFE_TRC_INTERRUPTS, kTp + 13, "ddddd",
                    "sfe_dflt_cb: Invalid interrupt_id - ASIC %d - leaf_d = 0x%x, block_id = %d, block_instance = "
                    "%d, interrupt_id = %d\n",
                    unit, info->field->leaf_id, block_id, inst, id);
        *status = SFE_RC_FAILURE;
        return kDfltClear;
    }
    SFE_TRC_INFO(SFE_TRC_INTERRUPTS, kTp + 14, "ddsddd",
                 "sfe_dflt_cb: ASIC %d - leaf_d = 0x%x (%s), block_id = %d, block_instance = %d, interrupt_id = "
                 "%d\n",
                 unit, info->field->leaf_id, info->field->name, block_id, inst, id);
    // A local copy of fixed size: info->actions must hold at least IRQM_MAX_ACTIONS entries.
    uint32_t actions[IRQM_MAX_ACTIONS];
    memcpy(actions, info->actions, sizeof actions);
    uint8_t states[IRQM_MAX_ACTIONS] = {};
    // Passed by address: it goes in as the room in states. The array is zeroed beforehand, so
    // entries the framework does not fill count as state 0.
    uint32_t count = IRQM_MAX_ACTIONS;
    if (int rc = irqm_get_threshold_exceed_state(info->user_data, info->node, states, &count); rc != 0) {
        SFE_TRC_ERR(SFE_TRC_INTERRUPTS, kTp + 15, "d",
                    "sfe_dflt_cb: irqm_get_threshold_exceed_state falied with error 0x%x.\n", rc);
        result->status = SFE_INTR_NO_ACTION;
        *status = rc;
        return kDfltClear;
    }
    const sfe_asic_id_t &aid = c.dev->asic_id;
    // The rack is printed in hex, slot and instance in decimal: rack 10, slot 2, instance 1 reads
    // "on A/FC2/1".
    snprintf(result->location, sizeof result->location, "on %X/FC%d/%d", aid.rack_num,
             static_cast<int>(aid.log_slot_num), static_cast<int>(aid.asic_instance));
    const DfltEnd how = dflt_actions(c, actions, states, status);
    // An early end leaves result->status as the corrective action set it; the lines below would
    // overwrite a reset status with plain handled.
    if (how != kDfltLoopDone) return how;
    // Says that the loop ran to its end, even if one of the actions failed; the failure itself
    // travels in the return status.
    result->status = SFE_INTR_HANDLED;
    if (*status != 0) {
        SFE_TRC_ERR(SFE_TRC_INTERRUPTS, kTp + 19, "ddd",
                    "sfe_dflt_cb: Interrupt Handling Failed for ASIC - %d, interrupt_id - %d, block_instance - "
                    "%d\n",
                    unit, id, inst);
        *status = SFE_RC_FAILURE;
    }
    return kDfltClear;
}

// A reset the platform cannot do, or an escalated one, becomes a board
// reload; true when the reload was asked for.
bool escalate_to_reload(uint32_t unit, uint32_t action, uint8_t escalate, bool pon_ok, bool hard_ok,
                        irqm_cb_result_t *result) {
    // For example, a PON reset on a platform without PON support escalates even when the escalate
    // flag is 0, while a supported hard reset without the flag does not.
    const bool esc =
        escalate != 0 || (action == SFE_ACTION_PON_RESET && !pon_ok) || (action == SFE_ACTION_HARD_RESET && !hard_ok);
    if (!esc) return false;
    const long reload = board_reload(unit);
    if (reload == 0) {
        // The count of PON resets starts afresh, as the board reload takes their place.
        device(unit)->pon_reset_count = 0;
        // The result names the reset that was asked for, not the board reload that replaced it.
        result->status = action == SFE_ACTION_PON_RESET ? SFE_INTR_PON_RESET : SFE_INTR_HARD_RESET;
        return true;
    }
    // Only a refused reload is traced here, since board_reload traces the disabled case itself.
    // Both return false, and the caller then goes on to try the reset.
    if (reload > 0) {
        SFE_TRC_ERR(SFE_TRC_INTERRUPTS, kTp + 43, "d",
                    "sfe_irqm_common_action_update: Board reload on threshold Failed, device = %d \n", unit);
    }
    return false;
}

}  // namespace

extern "C" {

// ---- Registration ------------------------------------------------------------------

FABRIC_API long sfe_irqm_init(loopa_t *loop, uint32_t unit) {
    if (unit >= SFE_MAX_UNITS) return SFE_RC_INVALID;
    sfe_card_ctx_t *card = sfe_card_of_unit(unit);
    if (card == nullptr) return SFE_RC_INVALID;
    sfe_device_ctx_t *dev = device(unit);
    // Value-initialised, so members not set below reach the framework as zero or null.
    irqm_reg_info_t r{};
    r.loop = loop;
    r.client = SFE_IRQM_CLIENT;
    // The framework gets the device record as its user pointer. unit_of_info and the register
    // access callbacks read the unit number from the start of it, so the record's first member
    // must not move.
    r.user_data = dev;
    r.one = 1;
    // Comes from the card's registration info, which has to be filled in before this call, as do
    // the block map and the callback table.
    r.root = static_cast<const irqm_root_t *>(card->irqm_reg_info.intr_root);
    r.dflt_cb = sfe_dflt_cb;
    r.dyn_handler = sfe_intr_dyn_handler;
    r.get = sfe_dxq_asic_access_get;
    r.set = sfe_dxq_asic_access_set;
    r.owner = "KOLVANE";
    r.unit = unit;
    r.owner_info = sfe_irqm_get_fm_get_owner_info;
    // dev->irqm_ctx is handed over as an irqm_ctx_t, so the two layouts must agree. The interrupt
    // entry that sfe_irqm_common_handler calls and the handle used for enabling and disabling are
    // read from it later.
    if (int rc = irqm_interrupt_register(&r, reinterpret_cast<irqm_ctx_t *>(&dev->irqm_ctx)); rc != 0) {
        SFE_TRC_ERR(SFE_TRC_INTERRUPTS, kTp + 0, "d", "sfe_irqm_init: irqm_interrupt_register() Failed.. Error: 0x%x.",
                    rc);
        zeb_errmsg(zeb_msg_rec_kolvane_err_drv_init_getfn(), ZEB_SEV_ERR, "irqm registeration failed",
                   static_cast<uint32_t>(rc));
        return rc;
    }
    // One flag for the whole driver, not one per unit: it opens sfe_irqm_common_handler, which
    // then still checks the unit's own entry pointer.
    kolvane_info_p->irqm_registered = 1;
    const auto *table = static_cast<const sfe_asic_intr_table_t *>(card->irqm_reg_info.intr_table);
    // A card without a table skips the loop and still succeeds; its interrupts then have just the
    // default and dynamic callbacks given above.
    for (uint32_t i = 0; table != nullptr && i < card->irqm_reg_info.intr_table_size; i++) {
        if (int rc = irqm_callback_register(table[i].node, table[i].handler); rc != 0) {
            SFE_TRC_ERR(SFE_TRC_INTERRUPTS, kTp + 1, "Dd",
                        "sfe_irqm_init: IRQM callback registration failed forinterrupt block %lu. Error: 0x%x.",
                        reinterpret_cast<uint64_t>(table[i].node), rc);
            zeb_errmsg(zeb_msg_rec_kolvane_err_drv_init_getfn(), ZEB_SEV_ERR, "irqm interrupt callback register failed",
                       static_cast<uint32_t>(rc));
            return rc;
        }
    }
    SFE_TRC_INFO(SFE_TRC_INTERRUPTS, kTp + 2, "d", "sfe_irqm_init: IRQM registration for device - %d - SUCCESS\n",
                 unit);
    return 0;
}

FABRIC_API long sfe_irqm_init_for_devices_on_card(uint32_t slot) {
    sfe_card_ctx_t *card = card_of_slot(slot);
    if (card == nullptr) return SFE_RC_INVALID;
    const uint32_t first = sfe_first_unit_of_slot(slot);
    // Two bounds: the ASIC count of the card and the size of the device table, so that a card at
    // the end of the range cannot run past it.
    for (uint32_t u = first; u < first + card->num_sfe_asics && u < SFE_MAX_UNITS; u++) {
        // Uses the loop stored by kolvane_info_init, which therefore must have run. The first
        // failing unit ends the walk, and its code is returned.
        if (long rc = sfe_irqm_init(kolvane_info_p->main_loopa, u); rc != 0) return rc;
    }
    return 0;
}

FABRIC_API long sfe_irqm_deinit_for_devices_on_card(uint32_t slot) {
    sfe_card_ctx_t *card = card_of_slot(slot);
    if (card == nullptr) return SFE_RC_INVALID;
    const uint32_t first = sfe_first_unit_of_slot(slot);
    long rc = 0;
    for (uint32_t u = first; u < first + card->num_sfe_asics && u < SFE_MAX_UNITS; u++) {
        sfe_device_ctx_t *dev = device(u);
        // Dropped before the unregister, so that sfe_irqm_common_handler finds null and returns
        // instead of entering a registration that is being taken down.
        dev->irqm_ctx.interrupt_handling = nullptr;
        int tries = 0;
        // Repeats only while the framework asks for a retry; success or another error ends it at
        // once. The counter is raised before the test, so the limit is the total number of calls:
        // a limit of 3 gives three calls, not four.
        do {
            rc = irqm_interrupt_unregister(SFE_IRQM_CLIENT, dev);
        } while (rc == IRQM_E_RETRY && ++tries < SFE_IRQM_UNREGISTER_TRIES);
        if (rc != 0) {
            SFE_TRC_ERR(SFE_TRC_INTERRUPTS, kTp + 3, "sddd", "%s: irqm unregister FAILED slot FC%d unit %d.  rc 0x%x\n",
                        "sfe_irqm_deinit_for_devices_on_card", slot, u, static_cast<uint32_t>(rc));
            // A unit that fails does not keep the remaining units from being unregistered, unlike
            // the init walk, which stops at the first error.
            continue;
        }
        SFE_TRC_INFO(SFE_TRC_INTERRUPTS, kTp + 4, "sddd",
                     "%s: irqm interrupt unregister SUCCESS slot FC%d unit %d.  rc 0x%x\n",
                     "sfe_irqm_deinit_for_devices_on_card", slot, u, static_cast<uint32_t>(rc));
    }
    return rc;
}

FABRIC_API uint64_t sfe_translate_read_register(uint32_t unit, uint64_t addr, uint32_t *len, void *buf) {
    sfe_card_ctx_t *card = sfe_card_of_unit(unit);
    if (card == nullptr || len == nullptr || unit >= SFE_MAX_UNITS) return 0;
    // The register routine takes an 8-bit length, so only values up to 255 pass unchanged; 256
    // would become 0. The read works on this copy, and the caller's *len is not updated.
    uint8_t l = static_cast<uint8_t>(*len);
    (void)sfe_read_register(static_cast<uint8_t>(unit), addr, &l, buf, card->asic_class);
    return 0;
}

// Refuses a missing card or an out-of-range unit without an error code: the return is 0 on every
// path, so it tells the caller nothing about whether the write took place.
FABRIC_API uint64_t sfe_translate_write_register(uint32_t unit, uint64_t addr, uint8_t len, const void *buf) {
    sfe_card_ctx_t *card = sfe_card_of_unit(unit);
    if (card == nullptr || unit >= SFE_MAX_UNITS) return 0;
    (void)sfe_write_register(static_cast<uint8_t>(unit), addr, len, buf, card->asic_class);
    return 0;
}

FABRIC_API int sfe_dxq_asic_access_get(void *access, uint64_t addr, uint32_t len, uint32_t, uint32_t count, void *buf) {
    // One value per call is supported. Refused parameters give 10, while an unreachable device is
    // answered below with zeros and success.
    if (count > 1) return 10;
    if (access == nullptr || buf == nullptr) return 10;
    const uint32_t unit = *static_cast<const uint32_t *>(access);
    sfe_card_ctx_t *card = unit < SFE_MAX_UNITS ? sfe_card_of_unit(unit) : nullptr;
    // A device that is not in the normal state, or whose card is gone, reads as zero, so the
    // framework sees no interrupt bits set and the hardware is not touched. For one value, 4 bytes
    // are cleared whatever len says, so buf must have room for them.
    if (card == nullptr || !normal(unit) || card->is_card_removed) {
        memset(buf, 0, static_cast<size_t>(count) * 4);
        return 0;
    }
    uint32_t l = len;
    (void)sfe_translate_read_register(unit, addr, &l, buf);
    uint32_t injected = 0;
    // Asks the plug-in for test interrupts injected at this address. Its code becomes the
    // callback's result, while the outcome of the register read is dropped.
    const uint64_t rc = sfe_asic_hal_set_intrs_injected(card->asic_class, unit, addr, &injected);
    auto *b = static_cast<uint8_t *>(buf);
    // Adds the injected bits to the value read, lowest byte first: 0x00000100 sets bit 0 of b[1].
    // Both limits matter, as a short read must not be written past its length and the mask has
    // just 4 bytes.
    for (uint32_t i = 0; i < 4 && i < len; i++) b[i] |= static_cast<uint8_t>(injected >> (8 * i));
    return static_cast<int>(rc);
}

FABRIC_API int sfe_dxq_asic_access_set(void *access, uint64_t addr, uint32_t len, uint32_t word, uint32_t count,
                                       void *buf, uint32_t, uint32_t write_type) {
    if (count >= 2) return 10;
    if (access == nullptr || buf == nullptr || len == 0) return 10;
    const uint32_t unit = *static_cast<const uint32_t *>(access);
    sfe_card_ctx_t *card = unit < SFE_MAX_UNITS ? sfe_card_of_unit(unit) : nullptr;
    // The write is dropped and reported as done, matching the read side, which answers with zeros
    // in the same states.
    if (card == nullptr || !normal(unit) || card->is_card_removed) return 0;
    // At least 4 bytes even for a shorter register, because sfe_dxq_asic_access_get clears 4 bytes
    // if the device leaves the normal state between the check above and the read.
    auto *scratch = static_cast<uint8_t *>(calloc(1, len < 4 ? 4 : len));
    if (scratch == nullptr) return 10;
    auto *b = static_cast<uint8_t *>(buf);
    if (write_type == IRQM_WRITE_AND || write_type == IRQM_WRITE_OR) {
        (void)sfe_dxq_asic_access_get(access, addr, len, word, count, scratch);
        // Merges the current register value into the caller's buffer, which is changed by it. With
        // 0x0F in the register and 0x3C in buf, AND writes 0x0C and OR writes 0x3F. Other write
        // types send buf as it came.
        for (uint32_t i = 0; i < len; i++) b[i] = write_type == IRQM_WRITE_AND ? b[i] & scratch[i] : b[i] | scratch[i];
    }
    (void)sfe_translate_write_register(unit, addr, static_cast<uint8_t>(len), buf);
    free(scratch);
    return 0;
}

FABRIC_API int sfe_irqm_all_blocks_intr_disable(uint32_t unit, uint32_t) {
    sfe_card_ctx_t *card = sfe_card_of_unit(unit);
    if (card == nullptr || unit >= SFE_MAX_UNITS) return SFE_RC_INVALID;
    const auto *top = static_cast<const irqm_node_t *>(card->irqm_reg_info.first_top_node);
    // The full mask selects all 32 bits under the card's first top node, so one call turns off
    // every block below it.
    return irqm_intr_disable(device(unit)->irqm_ctx.handle, {top, 0xFFFFFFFFu});
}

FABRIC_API int sfe_irqm_block_intr_enable(uint32_t unit, uint32_t, uint32_t bit) {
    sfe_card_ctx_t *card = sfe_card_of_unit(unit);
    // A bit above 31 is refused because shifting a 32-bit one that far is undefined. Bit 5 gives
    // the mask 0x20 and leaves the other blocks as they are.
    if (card == nullptr || unit >= SFE_MAX_UNITS || bit > 31) return SFE_RC_INVALID;
    const auto *top = static_cast<const irqm_node_t *>(card->irqm_reg_info.first_top_node);
    return irqm_intr_enable(device(unit)->irqm_ctx.handle, {top, 1u << bit});
}

// ---- The interrupt road ------------------------------------------------------------------

FABRIC_API int sfe_irqm_all_device_handler(uint32_t unit) {
    sfe_card_ctx_t *card = card_for_interrupt(unit);
    if (card == nullptr || unit >= SFE_MAX_UNITS) return 0;
    // Acts only if the plug-in sees something pending, and then hands the unit to reset recovery
    // instead of handling the interrupt here. The mask needs 1ull, since unit numbers go beyond
    // 31.
    if (sfe_asic_hal_is_any_interrupt_pending(card->asic_class, unit)) {
        (void)sfe_reset_recover_asics(static_cast<int>(device(unit)->asic_id.log_slot_num), 1ull << unit,
                                      SFE_ASIC_INIT_INT);
    }
    return 0;
}

// Returns 1 only when the framework took the interrupt and reported success; each failure is 0, so
// the caller cannot tell an unregistered unit from a failed handling.
FABRIC_API int sfe_irqm_common_handler(uint32_t unit) {
    if (kolvane_info_p == nullptr || !kolvane_info_p->irqm_registered) {
        SFE_TRC_ERR(SFE_TRC_INTERRUPTS, kTp + 5, "d", "is_irqm_registered is FALSE for unit - %d\n", unit);
        return 0;
    }
    if (unit >= SFE_MAX_UNITS) return 0;
    sfe_device_ctx_t *dev = device(unit);
    // Read once into a local, so the pointer tested is the pointer called even if
    // sfe_irqm_deinit_for_devices_on_card sets the field to null in between.
    auto entry = dev->irqm_ctx.interrupt_handling;
    if (entry == nullptr) {
        SFE_TRC_ERR(SFE_TRC_INTERRUPTS, kTp + 6, "d", "irqm_interrupt_handling is NULL for unit - %d\n", unit);
        return 0;
    }
    if (entry(dev, 1) != 0) {
        SFE_TRC_ERR(SFE_TRC_INTERRUPTS, kTp + 7, "d", "irqm_interrupt_handling Failed for unit - %d\n", unit);
        return 0;
    }
    return 1;
}

// Runs an interrupt that has no callback of its own: it checks the device, handles the actions
// under the unit's lock, then clears the interrupt unless a corrective action has done so.
FABRIC_API int sfe_dflt_cb(irqm_intr_info_t *info, irqm_cb_result_t *result) {
    const uint32_t unit = unit_of_info(info);
    if (unit >= SFE_MAX_UNITS || result == nullptr || info->field == nullptr) {
        SFE_TRC_ERR(SFE_TRC_INTERRUPTS, kTp + 8, "d", "sfe_dflt_cb: device (%d) is not valid\n", unit);
        return SFE_RC_INVALID;
    }
    sfe_card_ctx_t *card = sfe_card_of_unit(unit);
    // Nothing is cleared on this path either, as the clears need a device in the normal state
    // themselves.
    if (card == nullptr || card->asic_class == 0 || !normal(unit)) {
        result->status = SFE_INTR_NO_ACTION;
        SFE_TRC_ERR(SFE_TRC_INTERRUPTS, kTp + 9, "d", "sfe_dflt_cb: ASIC %d is not in normal state\n", unit);
        return SFE_RC_FAILURE;
    }
    sfe_device_ctx_t *dev = device(unit);
    int status = 0;
    bool locked = false;
    // The same mutex as in sfe_drv_dynamic_handling_cb, so default and dynamic handling of one
    // unit exclude each other. If it cannot be taken, the actions are skipped but the interrupt is
    // still cleared below, so that it does not stay pending.
    if (int e = pthread_mutex_lock(&dev->intr_mutex); e != 0) {
        SFE_TRC_ERR(SFE_TRC_INTERRUPTS, kTp + 10, "D", "sfe_dflt_cb: SFE mutex lock failed [%lx].\n",
                    static_cast<uint64_t>(e));
        status = SFE_RC_FAILURE;
    } else {
        locked = true;
    }
    // Does nothing when the lock was not obtained, so both exits can call it. A failed unlock
    // turns the status into a failure, which is why the status goes in by pointer.
    auto unlock = [&](int *st) {
        if (locked && pthread_mutex_unlock(&dev->intr_mutex) != 0) {
            SFE_TRC_ERR(SFE_TRC_INTERRUPTS, kTp + 11, "D", "sfe_dflt_cb: SFE mutex unlock failed [%lx]. Exit driver.\n",
                        static_cast<uint64_t>(0));
            *st = SFE_RC_FAILURE;
        }
        locked = false;
    };
    if (locked) {
        DfltCall call{unit, info, result, card, dev, -1, 0};
        // A corrective action that came straight from the action list ends here, past the clears.
        // It ran with intr_mutex held, so code reached from sfe_common_action_update must not wait
        // for that lock.
        if (dflt_handle(call, &status) == kDfltReturn) {
            unlock(&status);
            return status;
        }
    }
    (void)sfe_clear_interrupt_in_hw(info, result);
    (void)sfe_clear_interrupt_test_register(info, result);
    // Released after the clears, so no other handler of this unit can run between the actions and
    // the clearing of their interrupt. The clears' own results are dropped and do not alter the
    // status.
    unlock(&status);
    return status;
}

FABRIC_API int sfe_intr_dyn_handler(irqm_intr_info_t *info, irqm_cb_result_t *result, uint8_t *handled,
                                    uint32_t *action) {
    if (handled == nullptr || action == nullptr) return SFE_RC_INVALID;
    // Claims the interrupt only for the dynamic action; for others, handled is 0 and the call
    // succeeds. Once claimed it stays so even if the handling fails, with the failure in the
    // return value.
    if (*action == SFE_ACTION_DYNAMIC) {
        *handled = 1;
        return sfe_drv_dynamic_handling_cb(info, result, action);
    }
    *handled = 0;
    return 0;
}

FABRIC_API int sfe_drv_dynamic_handling_cb(irqm_intr_info_t *info, irqm_cb_result_t *result, uint32_t *action) {
    if (info == nullptr || result == nullptr || action == nullptr) {
        SFE_TRC_ERR(SFE_TRC_INTERRUPTS, kTp + 20, "sDDD", "%s: Invalid parameter(s) (%p, %p, %p)\n",
                    "sfe_drv_dynamic_handling_cb", static_cast<void *>(info), static_cast<void *>(result),
                    static_cast<void *>(action));
        return SFE_RC_INVALID;
    }
    const uint32_t unit = unit_of_info(info);
    sfe_card_ctx_t *card = unit < SFE_MAX_UNITS ? sfe_card_of_unit(unit) : nullptr;
    if (card == nullptr) {
        SFE_TRC_ERR(SFE_TRC_INTERRUPTS, kTp + 21, "s", "%s: Invalid card_p\n", "sfe_drv_dynamic_handling_cb");
        return SFE_RC_INVALID;
    }
    SFE_TRC_INFO(SFE_TRC_INTERRUPTS, kTp + 22, "sdd", "%s: for unit %d asic_class %d \n", "sfe_drv_dynamic_handling_cb",
                 unit, card->asic_class);
    sfe_device_ctx_t *dev = device(unit);
    if (int e = pthread_mutex_lock(&dev->intr_mutex); e != 0) {
        SFE_TRC_ERR(SFE_TRC_INTERRUPTS, kTp + 23, "D", "SFE mutex lock failed [%lx].", static_cast<uint64_t>(e));
        return SFE_RC_FAILURE;
    }
    // Runs the plug-in under the unit's lock. The action pointer is passed on so that the plug-in
    // can replace the dynamic action with a concrete one.
    const uint64_t rc = sfe_asic_hal_drv_dynamic_handling_func(card->asic_class, info, result, action);
    if (int e = pthread_mutex_unlock(&dev->intr_mutex); e != 0) {
        SFE_TRC_ERR(SFE_TRC_INTERRUPTS, kTp + 24, "D", "SFE mutex unlock failed [%lx]. Exit driver.",
                    static_cast<uint64_t>(e));
        return SFE_RC_FAILURE;
    }
    // The plug-in's 64-bit code is folded into one failure value, as a plain cast to int could
    // turn a non-zero code into 0.
    return rc != 0 ? SFE_RC_FAILURE : 0;
}

// Called by the SDK with the corrective action it wants. It carries nothing out itself except an
// FGID rewrite: the text and the action are left in the device record, where dflt_dynamic_action
// picks them up.
FABRIC_API int sfe_intr_sdk_action_hdlr(int unit, int block_instance, int interrupt_id, char *msg, int action,
                                        void *user_data) {
    // unit is signed here, so a negative value has to be refused before it is cast to an index.
    if (unit < 0 || unit >= SFE_MAX_UNITS) {
        SFE_TRC_ERR(SFE_TRC_INTERRUPTS, kTp + 25, "d", "sfe_intr_sdk_action_hdlr: unit %d is not valid\n", unit);
        return SFE_RC_INVALID;
    }
    sfe_device_ctx_t *dev = device(static_cast<uint32_t>(unit));
    if (msg != nullptr) {
        const char *from = msg;
        const char *mem = strstr(msg, "memory=");
        // A message that fits is kept whole. A longer one would lose its tail, so it is started at
        // "memory=" when that is present, to keep the name of the failing memory within the limit.
        if (strlen(msg) > static_cast<size_t>(kTextMax) && mem != nullptr) from = mem;
        copy_text(dev->dyn_action_text, sizeof dev->dyn_action_text, from);
    }
    SFE_TRC_INFO(SFE_TRC_INTERRUPTS, kTp + 26, "dddds",
                 "sfe_intr_sdk_action_hdlr: unit=%d, interrupt_id=%d block_instance=%d corr_act=0x%x msg=%s", unit,
                 interrupt_id, block_instance, action, msg != nullptr ? msg : "None");
    sfe_card_ctx_t *card = sfe_card_of_unit(static_cast<uint32_t>(unit));
    // -1 marks that no FGID is involved; the mapping overwrites it when the error hit an FGID
    // entry.
    uint32_t fgid = static_cast<uint32_t>(-1);
    // Writes the mapped action straight into dev->dyn_action. Without a card there is no ASIC
    // class to map with, so that case shares the return of a failed mapping.
    if (card == nullptr ||
        !sfe_hal_intr_map_corrective_action(action, &dev->dyn_action, user_data, &fgid, card->asic_class)) {
        return 95;
    }
    const int32_t f = static_cast<int32_t>(fgid);
    // Still negative, so there is no entry to repair and the mapped action stands alone.
    if (f < 0) return 0;
    SFE_TRC_INFO(SFE_TRC_INTERRUPTS, kTp + 27, "dd", "SER error for fgid %d for unit %d, reprogramming", f, unit);
    if (sfe_core_hooks.update_fgid_on_ser_error(static_cast<uint32_t>(unit), f) != 0) {
        SFE_TRC_ERR(SFE_TRC_INTERRUPTS, kTp + 28, "dd",
                    "Error programming FGID %d on SER errorfor unit %d, PON reset asic", f, unit);
        // Replaces whatever action was mapped: an entry that cannot be rewritten is left to a full
        // reset of the ASIC.
        dev->dyn_action = SFE_ACTION_PON_RESET;
    }
    return 0;
}

// ---- Clearing one interrupt ---------------------------------------------------------------

FABRIC_API int sfe_clear_interrupt_in_hw(irqm_intr_info_t *info, irqm_cb_result_t *result) {
    const uint32_t unit = unit_of_info(info);
    if (unit >= SFE_MAX_UNITS) {
        SFE_TRC_ERR(SFE_TRC_INTERRUPTS, kTp + 29, "d", "sfe_clear_interrupt_in_hw: device (%d) is not valid ", unit);
        return SFE_RC_INVALID;
    }
    sfe_card_ctx_t *card = sfe_card_of_unit(unit);
    // The block level is cleared first and its result is not used. A missing card only skips this
    // step, as the call below checks for it again and reports it.
    if (card != nullptr) (void)sfe_asic_hal_clear_block_level_intr(card->asic_class, info, 0);
    return sfe_brcm_clear_interrupt_in_hw(info, result);
}

FABRIC_API int sfe_brcm_clear_interrupt_in_hw(irqm_intr_info_t *info, irqm_cb_result_t *result) {
    const uint32_t unit = unit_of_info(info);
    if (unit >= SFE_MAX_UNITS || result == nullptr || info->field == nullptr) {
        SFE_TRC_ERR(SFE_TRC_INTERRUPTS, kTp + 30, "d", "sfe_brcm_clear_interrupt_in_hw: device (%d) is not valid ",
                    unit);
        return SFE_RC_INVALID;
    }
    sfe_card_ctx_t *card = sfe_card_of_unit(unit);
    // The status is set to failed here, where sfe_dflt_cb says no action for the same condition:
    // the caller asked for a clear that did not happen.
    if (card == nullptr || card->asic_class == 0 || !normal(unit)) {
        result->status = SFE_INTR_FAILED;
        SFE_TRC_ERR(SFE_TRC_INTERRUPTS, kTp + 31, "d",
                    "sfe_brcm_clear_interrupt_in_hw: ASIC %d is not in normal state \n", unit);
        return SFE_RC_FAILURE;
    }
    if (block_map(card) == nullptr) {
        result->status = SFE_INTR_FAILED;
        SFE_TRC_ERR(SFE_TRC_INTERRUPTS, kTp + 32, "d",
                    "sfe_brcm_clear_interrupt_in_hw: ASIC %d information is not valid \n", unit);
        return SFE_RC_FAILURE;
    }
    uint32_t block_id = 0, inst = 0;
    const int32_t id = interrupt_id(card, info, &block_id, &inst);
    // The SDK cannot clear an interrupt it has no id for, so the status register is written
    // directly. The result is a failure even if that write works.
    if (id == -1) {
        SFE_TRC_ERR(SFE_TRC_INTERRUPTS, kTp + 33, "ddddd",
                    "sfe_brcm_clear_interrupt_in_hw: INVALID_INTERRUPT_ID - Interrupt maynot be cleared ASIC %d - "
                    "leaf_d = 0x%x, block_id = %d, block_instance = %d interrupt_id = %d \n",
                    unit, info->field->leaf_id, block_id, inst, id);
        (void)kolvane_clear_intrrupt_in_hw(info, result);
        return SFE_RC_FAILURE;
    }
    sfe_sdk_ctx_t *ctx = sfe_sdk_ctx_get(unit);
    int rv = 0;
    // The SDK call is made only if this thread may use the unit's context; otherwise rv stays 0,
    // and the code below must look at allowed as well.
    const bool allowed = sfe_sdk_thread_check(unit, ctx) == SFE_RC_OK;
    if (allowed) {
        rv = bcm_switch_event_control_set(static_cast<int>(unit), BCM_SWITCH_EVENT_DEVICE_INTERRUPT,
                                          {id, static_cast<int>(inst), bcmSwitchEventClear}, 1);
    }
    // An error can also be recorded in the context and not in rv, so both are checked. The load is
    // atomic because other threads may store to it.
    const uint32_t ctxrc = __atomic_load_n(&ctx->ctxrc, __ATOMIC_RELAXED);
    // All three conditions must hold; if one fails, the interrupt is cleared through its status
    // register and a failure is returned nonetheless.
    if (allowed && rv >= 0 && ctxrc == 0) return 0;
    SFE_TRC_ERR(SFE_TRC_INTERRUPTS, kTp + 34, "sdddd",
                "sfe_brcm_clear_interrupt_in_hw: Interrupt CLEAR Failed!!! (error - %s) for ASIC - %d, interrupt_id - "
                "%d, block_instance - %d (rc = 0x%x)\n",
                sdk_error_text(rv), unit, id, inst, ctxrc);
    (void)kolvane_clear_intrrupt_in_hw(info, result);
    return SFE_RC_FAILURE;
}

// The fallback that goes past the SDK: it works from the node's register address and bit alone,
// and so needs neither an interrupt id nor the block map.
FABRIC_API int kolvane_clear_intrrupt_in_hw(irqm_intr_info_t *info, irqm_cb_result_t *result) {
    const uint32_t unit = unit_of_info(info);
    if (unit >= SFE_MAX_UNITS || result == nullptr) {
        SFE_TRC_ERR(SFE_TRC_INTERRUPTS, kTp + 35, "d", "kolvane_clear_intrrupt_in_hw: device (%d) is not valid ", unit);
        return SFE_RC_INVALID;
    }
    sfe_card_ctx_t *card = sfe_card_of_unit(unit);
    if (card == nullptr || !normal(unit)) {
        result->status = SFE_INTR_NO_ACTION;
        SFE_TRC_ERR(SFE_TRC_INTERRUPTS, kTp + 36, "d",
                    "kolvane_clear_intrrupt_in_hw: ASIC %d is not in normal state \n", unit);
        return SFE_RC_FAILURE;
    }
    const irqm_reg_desc_t *reg = parent_reg(info);
    // parent_reg also proves that info->node is set, so it must come first. The range check keeps
    // the shift below defined.
    if (reg == nullptr || info->node->bit < 0 || info->node->bit > 31) return SFE_RC_INVALID;
    uint32_t v = 0;
    uint8_t len = 4;
    (void)sfe_read_register(static_cast<uint8_t>(unit), reg->status_addr, &len, &v, card->asic_class);
    // Keeps just this interrupt's bit, so others pending in the register are written back as 0:
    // with bit 3 and 0x1A read, 0x08 goes out. If the bit was not set, 0 is written.
    v &= 1u << info->node->bit;
    (void)sfe_write_register(static_cast<uint8_t>(unit), reg->status_addr, 4, &v, card->asic_class);
    return 0;
}

FABRIC_API int sfe_clear_interrupt_test_register(irqm_intr_info_t *info, irqm_cb_result_t *) {
    const uint32_t unit = unit_of_info(info);
    sfe_card_ctx_t *card = unit < SFE_MAX_UNITS ? sfe_card_of_unit(unit) : nullptr;
    // An invalid unit ends here too, as it leaves card null.
    if (card == nullptr || info->field == nullptr) return SFE_RC_INVALID;
    const irqm_test_list_t *tests = info->field->tests;
    // Having no test register is normal for a field and counts as success.
    if (tests == nullptr || tests->count == 0 || tests->entries == nullptr) {
        SFE_TRC_INFO(SFE_TRC_INTERRUPTS, kTp + 37, "sds", "%s : device (%d), fault_reg_info not present for %s",
                     "sfe_clear_interrupt_test_register", unit, info->field->name);
        return 0;
    }
    uint32_t v = 0;
    uint8_t len = 4;
    // Only the first entry of the list is used.
    const uint64_t addr = tests->entries[0].addr;
    (void)sfe_asic_hal_read_register(card->asic_class, static_cast<uint8_t>(unit), addr, &len, &v);
    // The reverse of the status register clear: here this one bit goes to 0 and the others keep
    // their value, so bit 5 turns 0x21 into 0x01. The mask with 31 keeps the shift inside the
    // word.
    v &= ~(1u << (info->field->bit & 31));
    (void)sfe_asic_hal_write_register(card->asic_class, static_cast<uint8_t>(unit), addr, 4, &v);
    return 0;
}

// Goes through the diagnostic shell, so the shell is set up before the command is sent. Both
// results are dropped, and the function returns 0 regardless.
FABRIC_API int sfe_clear_interrupt_force_register(uint32_t unit) {
    (void)fabric_tsapi_diag_init();
    (void)sfe_sh_process_command(static_cast<int>(unit), "s ECI_INTERRUPT_FORCE_REGISTER 0x0");
    SFE_TRC_INFO(SFE_TRC_INTERRUPTS, kTp + 38, "d", "sfe_clear_interrupt_force_register: ASIC %d ", unit);
    return 0;
}

// ---- Corrective actions -------------------------------------------------------------------

FABRIC_API int sfe_common_action_update(uint32_t unit, void *, void *, const irqm_node_t *,
                                        const irqm_field_desc_t *field, uint32_t action, uint8_t escalate,
                                        irqm_intr_info_t *info, irqm_cb_result_t *result) {
    if (unit >= SFE_MAX_UNITS || result == nullptr) {
        SFE_TRC_ERR(SFE_TRC_INTERRUPTS, kTp + 39, "d", "sfe_irqm_common_action_update: device (%d) is not valid ",
                    unit);
        return SFE_RC_INVALID;
    }
    // The default result; the branches below replace it when a reset or reload is chosen. An
    // action outside the corrective range returns with it at once, and nothing is cleared.
    result->status = SFE_INTR_HANDLED;
    if (action < SFE_ACTION_HARD_RESET || action > SFE_ACTION_BOARD_RELOAD2) return 0;
    const uint32_t leaf = field != nullptr ? field->leaf_id : 0;
    // The test bit goes before the general clear, and both go before any reset or reload, as
    // sfe_dflt_cb relies on this function to have cleared the interrupt.
    if (info != nullptr) (void)sfe_clear_interrupt_test_register(info, result);
    sfe_core_hooks.clear_interrupts(unit);
    if (action >= SFE_ACTION_BOARD_RELOAD) {
        // Only a refusal is traced here; a disabled reload gives -1 and has been traced in
        // board_reload.
        if (board_reload(unit) > 0) {
            SFE_TRC_ERR(SFE_TRC_INTERRUPTS, kTp + 41, "d",
                        "sfe_irqm_common_action_update: Board reload on Failed, device = %d \n", unit);
        }
        result->status = SFE_INTR_FAILED;
        return 0;
    }
    const bool pon_ok = sfe_hal_is_pon_reset_supported() != 0;
    const bool hard_ok = sfe_hal_is_hard_reset_supported() != 0;
    // True means the board reload takes the place of the reset. False covers both no need to
    // escalate and a reload that could not be had, and then the reset below is tried.
    if (escalate_to_reload(unit, action, escalate, pon_ok, hard_ok, result)) return 0;
    sfe_card_ctx_t *card = sfe_card_of_unit(unit);
    if (action == SFE_ACTION_PON_RESET && pon_ok) {
        // Resets the plug-in's hardware checkpoint state before the PON reset is asked for; the
        // hard reset leaves it alone.
        if (card != nullptr) (void)sfe_asic_hal_set_hw_chkpt_init_state(card->asic_class, unit, 0);
        result->status = SFE_INTR_PON_RESET;
        SFE_TRC_ERR(SFE_TRC_INTERRUPTS, kTp + 44, "d",
                    "sfe_irqm_common_action_update: Power On reset ASIC %d to recover from error.", unit);
        (void)sfe_clear_interrupt_force_register(unit);
        // A second clear, after the force register has been set to 0, so that interrupts raised
        // through that register are covered as well before the reset is requested.
        sfe_core_hooks.clear_interrupts(unit);
        sfe_handle_asics_init_msg(unit, SFE_ASIC_INIT_PON_RESET_ON_INTR);
    } else if (action == SFE_ACTION_HARD_RESET) {
        result->status = SFE_INTR_HARD_RESET;
        SFE_TRC_ERR(SFE_TRC_INTERRUPTS, kTp + 45, "d",
                    "sfe_irqm_common_action_update: Hard reset ASIC %d to recover from error.", unit);
        (void)sfe_clear_interrupt_force_register(unit);
        sfe_core_hooks.clear_interrupts(unit);
        // The hard reset passes the leaf id along as the cause, or 0 when no field was given; the
        // PON reset above goes through the init message handler, which gets only the unit and the
        // reason.
        sfe_reset_asic(unit, leaf, SFE_ASIC_INIT_HARD_RESET);
    }
    return 0;
}

}  // extern "C"
