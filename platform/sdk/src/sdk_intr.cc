// The SDK's device interrupt calls (sdk_intr.h): switch-event control,
// interrupt ids and records, and the SDK's own handling of soft errors,
// over the interrupt state the device model keeps (sdk_intr_model.h).
#include <string.h>

#include <mutex>
#include <string>
#include <vector>

#include "sdk_intr.h"
#include "sdk_intr_model.h"
#include "sdk_model.h"
#include "sdk_shr.h"
#include "sdk_soc.h"

namespace sdk {
namespace {

// The SDK's handling of a soft error: reports its corrective action to the driver and clears the bit.
int handle_soft_error(int unit, int block_instance, uint32_t interrupt_id, char *) {
    IntrState &s = intr_state();
    soc_cm_intr_action_func_t cb = nullptr;
    IntrAction a{};
    int rc = 0;
    uint64_t status = 0;
    int bit = 0;
    std::string name;
    {
        // Copies out what the callback and the clear need, so that this function does not hold its
        // lock while it calls the driver.
        ModelLock lock;
        const IntrIndex *x = intr_unit_index(unit);
        if (x == nullptr) return SDK_E_UNIT;
        auto it = x->by_id.find({static_cast<int>(interrupt_id), block_instance});
        if (it == x->by_id.end()) return SDK_E_NOT_FOUND;
        const IntrField &f = x->family->fields[it->second];
        IntrUnit &u = s.units[unit];
        // A planned result is used once: it is erased here, and a nonzero one returns before the
        // report and the clear, so the status bit stays set. A planned 0 goes on to the normal
        // handling.
        auto hr = u.handler_rc.find(it->second);
        if (hr != u.handler_rc.end()) {
            rc = hr->second;
            u.handler_rc.erase(hr);
            if (rc != 0) return rc;
        }
        // A planned action also serves one call only. Without one, the field's own action is
        // reported with zeroed words and the default text.
        auto ai = u.actions.find(it->second);
        if (ai != u.actions.end()) {
            a = ai->second;
            u.actions.erase(ai);
        } else {
            a.action = f.sdk_action;
        }
        status = x->family->regs[f.reg].status;
        bit = f.bit;
        name = f.name;
        if (soc_unit_valid(unit)) cb = soc_control[unit]->vectors.intr_action;
    }
    if (a.action != 0 && cb != nullptr) {
        std::string text = a.has_text ? a.text : "memory=" + name + " corrected";
        // The callback gets a writable, NUL-terminated copy that lives only until this block ends.
        std::vector<char> msg(text.begin(), text.end());
        msg.push_back('\0');
        (void)cb(unit, block_instance, static_cast<int>(interrupt_id), msg.data(), a.action, a.words);
    }
    // Writing 1 clears a status bit, so bit 5 is written as 0x20 and the register's other bits
    // keep their values. It comes after the callback, and also runs when there was nothing to
    // report.
    intr_write32(unit, status, 1u << bit);
    return 0;
}

}  // namespace
}  // namespace sdk

using namespace sdk;

extern "C" {

FABRIC_API int bcm_switch_event_control_set(int unit, int type, bcm_switch_event_control_t control, uint32_t value) {
    if (int rc = fault("bcm_switch_event_control_set", unit)) return rc;
    IntrState &s = intr_state();
    ModelLock lock;
    const IntrIndex *x = intr_unit_index(unit);
    if (x == nullptr) return SDK_E_UNIT;
    if (type != BCM_SWITCH_EVENT_DEVICE_INTERRUPT) return SDK_E_PARAM;
    IntrUnit &u = s.units[unit];
    // Masking only records a flag, and only for event id -1; no mask register is written.
    if (control.action == bcmSwitchEventMask) {
        if (control.event_id == -1) u.sdk_masked = value != 0;
        return 0;
    }
    if (control.action != bcmSwitchEventClear) return SDK_E_PARAM;
    // A clear with value 0 succeeds without touching a register or a counter.
    if (value == 0) return 0;
    if (control.event_id == -1) {
        u.clears_all++;
        intr_clear_all(unit);
    } else {
        // One id can occur in several block instances, so the index picks the instance.
        auto it = x->by_id.find({control.event_id, control.index});
        if (it == x->by_id.end()) return SDK_E_PARAM;
        u.clears_one++;
        const IntrField &f = x->family->fields[it->second];
        intr_write32(unit, x->family->regs[f.reg].status, 1u << f.bit);
    }
    return 0;
}

FABRIC_API int soc_get_interrupt_id_specific(int unit, int reg_adr, int reg_block, int field_bit, int *interrupt_id) {
    if (int rc = fault("soc_get_interrupt_id_specific", unit)) return rc;
    if (interrupt_id == nullptr) return SDK_E_PARAM;
    ModelLock lock;
    const IntrIndex *x = intr_unit_index(unit);
    if (x == nullptr) return SDK_E_UNIT;
    // The address comes in 4-byte words while the index is keyed by byte offset: 0x40 is looked up
    // as 0x100. Widening before the shift keeps the top bits.
    auto it = x->by_place.find({static_cast<uint32_t>(reg_block), static_cast<uint64_t>(reg_adr) << 2, field_bit});
    if (it == x->by_place.end()) return SDK_E_NOT_FOUND;
    *interrupt_id = x->family->fields[it->second].id;
    return 0;
}

FABRIC_API int soc_interrupt_info_func_cb_get(int unit, int interrupt_id, soc_interrupt_cb_info_t *info) {
    if (info == nullptr) return SDK_E_PARAM;
    ModelLock lock;
    const IntrIndex *x = intr_unit_index(unit);
    if (x == nullptr) return SDK_E_UNIT;
    // The lookup has no instance: an id shared by several fields gives the name of the first in
    // the family's table.
    auto it = x->first_field_of_id.find(interrupt_id);
    if (it == x->first_field_of_id.end()) return SDK_E_NOT_FOUND;
    const IntrField &f = x->family->fields[it->second];
    // Leaves both handler pointers null for the classes above 2.
    memset(info, 0, sizeof *info);
    info->id = interrupt_id;
    info->name = f.name;
    // The SDK handles memory errors itself (ECC 1-bit, 2-bit, parity).
    if (f.class_code <= 2) {
        info->func_arr = handle_soft_error;
        info->func_arr_recurring_action = handle_soft_error;
    }
    return 0;
}

}  // extern "C"
