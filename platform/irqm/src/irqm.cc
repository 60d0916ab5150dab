// The interrupt framework stand-in (irqm.h): registrations, the tree walk,
// thresholds and storm masks.
#include <string.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "irqm_test.h"
#include "tickr.h"

namespace {

// Finds pending interrupts by walking a register tree owned by the caller, runs a callback for
// each and masks fields that refuse to clear. The handling entry finds the registration by its
// user data, marks it as walked and makes passes over the top-level chain; walk descends to the
// fields and handle_field counts, calls back and checks the status again. Registrations, handler
// rows and injected results share one mutex, which is released around callbacks so that they can
// call the exported functions without deadlock. Field state belongs to the registration and starts
// afresh when the same user data registers again.
struct LeafState {
    uint32_t handled = 0;         // handlings in all
    uint32_t in_a_row = 0;        // handlings that left the bit set, in a row
    std::vector<int64_t> recent;  // times (ns) of the occurrences within the window
    bool exceeded = false;
    bool masked = false;
};

struct Registration {
    irqm_reg_info_t info{};
    uint32_t access[4]{};  // access info of the register callbacks: the unit first
    // Handling calls now in progress; while it is not 0, unregistering answers IRQM_E_RETRY.
    int walking = 0;
    std::map<const irqm_node_t *, LeafState> leaves;
};

struct Fault {
    int rc;
    // A positive count runs down to removal; a negative one stays until removed.
    int count;
};

struct Framework {
    std::mutex mutex;
    // Held by pointer so that a registration keeps its address when the vector grows: handles and
    // the callbacks' ref are that address.
    std::vector<std::unique_ptr<Registration>> regs;
    // Shared by all registrations and not touched by unregistering, so a handler row outlives the
    // unit it was added for.
    std::map<const irqm_node_t *, irqm_callback_t> handlers;
    std::map<std::string, Fault> faults;
    int unregister_calls = 0;
};

// Never destroyed: a unit's thread may still walk while the process exits.
Framework &fw() {
    static Framework *f = new Framework;
    return *f;
}

// Call under the lock.
int fault(Framework &f, const char *call) {
    auto it = f.faults.find(call);
    if (it == f.faults.end()) return 0;
    int rc = it->second.rc;
    // With count 2 the first call leaves 1 and the second erases the entry; the result was copied
    // before, as erasing ends the iterator.
    if (it->second.count > 0 && --it->second.count == 0) f.faults.erase(it);
    return rc;
}

Registration *by_user(Framework &f, void *user_data) {
    for (auto &r : f.regs)
        if (r->info.user_data == user_data) return r.get();
    return nullptr;
}

// Only compares addresses and never reads through the handle, so an unknown one gives null.
Registration *by_handle(Framework &f, void *handle) {
    for (auto &r : f.regs)
        if (r.get() == handle) return r.get();
    return nullptr;
}

Registration *by_unit(Framework &f, uint32_t unit) {
    for (auto &r : f.regs)
        if (r->info.unit == unit) return r.get();
    return nullptr;
}

// The descriptor is untyped and the kind is not checked here; callers must know whether the node
// is a register or a field.
const irqm_reg_desc_t *reg_desc(const irqm_node_t *n) { return static_cast<const irqm_reg_desc_t *>(n->desc); }
const irqm_field_desc_t *field_desc(const irqm_node_t *n) { return static_cast<const irqm_field_desc_t *>(n->desc); }

uint32_t read32(Registration &r, uint64_t addr) {
    uint32_t v = 0;
    // A failed read counts as 0, so nothing is pending in that register and a field checked after
    // its handling is taken as cleared.
    if (r.info.get == nullptr || r.info.get(r.access, addr, 4, 0, 1, &v) != 0) return 0;
    return v;
}

void and32(Registration &r, uint64_t addr, uint32_t value) {
    // The owner's callback combines the value with the register, so zero bits in value are the
    // ones cleared and no read is needed here.
    if (r.info.set != nullptr) (void)r.info.set(r.access, addr, 4, 0, 1, &value, 0, IRQM_WRITE_AND);
}

void or32(Registration &r, uint64_t addr, uint32_t value) {
    if (r.info.set != nullptr) (void)r.info.set(r.access, addr, 4, 0, 1, &value, 0, IRQM_WRITE_OR);
}

const irqm_threshold_t *threshold_of(const irqm_field_desc_t *d) {
    // Only the first entry of the list is used.
    if (d->thresholds == nullptr || d->thresholds->count == 0 || d->thresholds->entries == nullptr) return nullptr;
    const irqm_threshold_t *t = &d->thresholds->entries[0];
    // A limit of 0 is ruled out because the comparisons in count_firing would then hold at every
    // firing.
    return t->enable == 1 && t->limit > 0 ? t : nullptr;
}

int64_t now_ns() {
    tickr_time_t t{};
    tickr_gettime(&t);
    // Widened before multiplying so that the nanoseconds do not overflow a narrower seconds type.
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

irqm_callback_t handler_for(Framework &f, const irqm_node_t *n) {
    std::lock_guard<std::mutex> lock(f.mutex);
    // Climbing to the parents lets one handler on a register node serve every field beneath it,
    // while a handler on the field itself wins.
    for (; n != nullptr; n = n->parent) {
        auto it = f.handlers.find(n);
        if (it != f.handlers.end()) return it->second;
    }
    return nullptr;
}

// Counts one more firing of a field; true when it now exceeds its threshold.
bool count_firing(Framework &f, Registration &r, const irqm_node_t *node, const irqm_threshold_t *t) {
    std::lock_guard<std::mutex> lock(f.mutex);
    LeafState &s = r.leaves[node];
    s.handled++;
    // Example with limit 3 and window 10: firings at 0, 4 and 9 seconds exceed it; one at 20 drops
    // all three, leaves a single entry and ends the exceeded state.
    if (t != nullptr && t->kind == IRQM_THRESH_RATE) {
        int64_t now = now_ns();
        s.recent.push_back(now);
        const int64_t window = static_cast<int64_t>(t->window) * 1000000000;
        while (!s.recent.empty() && now - s.recent.front() > window) s.recent.erase(s.recent.begin());
        s.exceeded = s.recent.size() >= t->limit;
    } else if (t != nullptr && t->kind == IRQM_THRESH_STUCK) {
        // The current handling is added here because mask_if_stuck counts it only afterwards: with
        // limit 3, the third handling exceeds once the first two left the bit set.
        s.exceeded = s.in_a_row + 1 >= t->limit;
    }
    return s.exceeded;
}

// The field's own actions, then its threshold's when exceeded.
void fill_actions(irqm_intr_info_t *info, const irqm_field_desc_t *d, const irqm_threshold_t *t, bool exceeded) {
    uint32_t n = 0;
    if (d->actions != nullptr && d->actions->entries != nullptr) {
        // Actions past the fifth slot are dropped; the caller has zeroed the slots that stay
        // unused.
        for (uint32_t i = 0; i < d->actions->count && n < IRQM_MAX_ACTIONS; i++) {
            info->actions[n++] = d->actions->entries[i].code;
        }
    }
    // Two actions of its own put the threshold's action in slot 2; a field with five has no room
    // for it. Only an active threshold sets exceeded, so t is not null when it is read.
    if (exceeded && t->action != 0 && n < IRQM_MAX_ACTIONS) info->actions[n++] = t->action;
}

// Without a registered handler: the dynamic handler settles dynamic actions, then the default callback runs.
void run_default(Registration &r, irqm_intr_info_t *info, irqm_cb_result_t *result) {
    for (uint32_t i = 0; i < IRQM_MAX_ACTIONS && r.info.dyn_handler != nullptr; i++) {
        if (info->actions[i] != IRQM_ACTION_DYNAMIC) continue;
        uint8_t handled = 0;
        // Preset to the dynamic code, so a handler that reports handled without choosing an action
        // leaves the slot as it was.
        uint32_t action = info->actions[i];
        if (r.info.dyn_handler(info, result, &handled, &action) == 0 && handled) info->actions[i] = action;
    }
    // The return value is ignored; what the callback stores in result->status decides whether the
    // walk goes on.
    if (r.info.dflt_cb != nullptr) (void)r.info.dflt_cb(info, result);
}

// A field still set after its handling: masked once it stays set too many times in a row.
void mask_if_stuck(Framework &f, Registration &r, const irqm_node_t *node, const irqm_threshold_t *t) {
    const irqm_field_desc_t *d = field_desc(node);
    const irqm_reg_desc_t *parent = reg_desc(node->parent);
    // Read again after the callbacks, since the earlier pending value cannot tell whether the
    // handling cleared the bit.
    const bool still_set = ((read32(r, parent->status_addr) >> d->bit) & 1u) != 0;
    bool mask = false;
    {
        std::lock_guard<std::mutex> lock(f.mutex);
        LeafState &s = r.leaves[node];
        // A single handling that leaves the bit clear starts the count over.
        s.in_a_row = still_set ? s.in_a_row + 1 : 0;
        const uint32_t limit = t != nullptr && t->kind == IRQM_THRESH_STUCK ? t->limit : IRQM_STORM_LIMIT;
        if (still_set && s.in_a_row >= limit) {
            s.masked = true;
            // Starting from 0 gives the field its full number of handlings again after it is
            // enabled.
            s.in_a_row = 0;
            mask = true;
        }
    }
    // Written after the lock is released, because the write goes through the owner's callback. Bit
    // 3 sends 0xFFFFFFF7, which keeps the other enables.
    if (mask) and32(r, parent->mask_addr, ~(1u << d->bit));
}

// One pending field: counts it, runs its handler and masks it when it storms; true when the
// device was reset by it.
bool handle_field(Framework &f, Registration &r, const irqm_node_t *node) {
    const irqm_field_desc_t *d = field_desc(node);
    // A field node must have a register as its parent; its status and mask addresses are taken
    // from there without a check.
    const irqm_reg_desc_t *parent = reg_desc(node->parent);
    const irqm_threshold_t *t = threshold_of(d);
    const bool exceeded = count_firing(f, r, node, t);
    irqm_intr_info_t info{};
    info.user_data = r.info.user_data;
    info.ref = &r;
    info.field = d;
    info.node = node;
    fill_actions(&info, d, t, exceeded);
    irqm_cb_result_t result{};
    // A handler that answers nonzero leaves the status bit uncleared by the framework, so the
    // handling can count toward the storm limit.
    if (irqm_callback_t h = handler_for(f, node)) {
        // A handler answers for its interrupt; the framework clears it after.
        if (h(&info, &result) == 0) {
            // Only this bit is written: sending back the whole status would also clear other
            // pending interrupts that nobody has handled.
            uint32_t bit = 1u << d->bit;
            if (r.info.set != nullptr)
                (void)r.info.set(r.access, parent->status_addr, 4, 0, 1, &bit, 0, IRQM_WRITE_PLAIN);
        }
    } else {
        // No status write follows on this path; a bit that is still set afterwards counts as
        // stuck.
        run_default(r, &info, &result);
    }
    // A reset or reload of the device leaves nothing of the tree to walk.
    if (result.status == IRQM_STATUS_HARD_RESET || result.status == IRQM_STATUS_PON_RESET ||
        result.status == IRQM_STATUS_RELOAD) {
        // Returns before mask_if_stuck, so no register is touched after the reset.
        return true;
    }
    mask_if_stuck(f, r, node, t);
    return false;
}

// Walks a register node; true when a field was handled beneath it. *reset: a handling reset the device.
bool walk(Framework &f, Registration &r, const irqm_node_t *node, int depth, bool *reset) {
    // The depth limit ends the recursion if the children of a tree lead back to an earlier node.
    if (node == nullptr || node->kind != IRQM_NODE_REGISTER || depth > 16) return false;
    const irqm_reg_desc_t *d = reg_desc(node);
    // Taken once per visit; bits that rise while the children are handled wait for the next pass.
    const uint32_t pending = read32(r, d->status_addr) & read32(r, d->mask_addr);
    bool handled = false;
    for (uint32_t i = 0; i < node->child_count && pending != 0 && !*reset; i++) {
        const irqm_node_t *c = node->children[i];
        // Bits outside 0 to 31 are skipped before the shift, which would be undefined for them.
        if (c == nullptr || c->bit < 0 || c->bit > 31 || ((pending >> c->bit) & 1u) == 0) continue;
        if (c->kind == IRQM_NODE_REGISTER) {
            // Adds only what the child really handled, so a summary bit with nothing pending below
            // does not cause another pass.
            handled |= walk(f, r, c, depth + 1, reset);
        } else {
            *reset = handle_field(f, r, c);
            handled = true;
        }
    }
    return handled;
}

int handling_entry(void *user_data, int) {
    Framework &f = fw();
    Registration *r = nullptr;
    {
        std::lock_guard<std::mutex> lock(f.mutex);
        r = by_user(f, user_data);
        if (r == nullptr) return IRQM_E_NOT_FOUND;
        // Raised under the same lock as the lookup, so unregistering cannot free the registration
        // between the two.
        r->walking++;
    }
    bool reset = false;
    // Another pass is needed because handling may uncover new interrupts. A lone field that never
    // clears is handled in passes 1 to 8, masked after the eighth, and pass 9 finds nothing and
    // ends the loop.
    for (int pass = 0; pass < IRQM_MAX_PASSES && !reset; pass++) {
        bool handled = false;
        for (const irqm_node_t *top = r->info.root != nullptr ? r->info.root->first_top : nullptr;
             top != nullptr && !reset; top = top->next_top) {
            handled |= walk(f, *r, top, 0, &reset);
        }
        if (!handled) break;
    }
    std::lock_guard<std::mutex> lock(f.mutex);
    // Reached on the reset path too; skipping it would leave the registration impossible to
    // unregister.
    r->walking--;
    return 0;
}

int change_mask(void *handle, irqm_block_sel_t sel, bool enable) {
    Framework &f = fw();
    Registration *r = nullptr;
    {
        std::lock_guard<std::mutex> lock(f.mutex);
        r = by_handle(f, handle);
        if (r == nullptr) return IRQM_E_NOT_FOUND;
    }
    if (sel.node == nullptr || sel.node->kind != IRQM_NODE_REGISTER) return IRQM_E_PARAM;
    const uint64_t mask_addr = reg_desc(sel.node)->mask_addr;
    if (enable) {
        or32(*r, mask_addr, sel.mask);
        std::lock_guard<std::mutex> lock(f.mutex);
        for (auto &[node, s] : r->leaves)
            if (node->parent == sel.node && ((sel.mask >> node->bit) & 1u) != 0) s.masked = false;
    } else {
        // A selection of 0x6 writes 0xFFFFFFF9. The masked marks stay as they are, since they
        // record storms and not requests to disable.
        and32(*r, mask_addr, ~sel.mask);
    }
    return 0;
}

}  // namespace

extern "C" {

FABRIC_API int irqm_interrupt_register(const irqm_reg_info_t *info, irqm_ctx_t *ctx) {
    Framework &f = fw();
    std::lock_guard<std::mutex> lock(f.mutex);
    // Injected results come before the argument checks, so they are answered even for null
    // arguments.
    if (int rc = fault(f, "irqm_interrupt_register")) return rc;
    if (info == nullptr || ctx == nullptr || info->root == nullptr || info->user_data == nullptr) return IRQM_E_PARAM;
    Registration *r = by_user(f, info->user_data);
    // Registering the same user data again reuses the entry, so the handle stays the same while
    // the field state is cleared.
    if (r == nullptr) {
        f.regs.push_back(std::make_unique<Registration>());
        r = f.regs.back().get();
    }
    r->info = *info;
    r->leaves.clear();
    // Copies just the first 32-bit word, the unit that the register callbacks expect at the start
    // of their access info.
    memcpy(&r->access[0], info->user_data, sizeof r->access[0]);
    ctx->handle = r;
    ctx->interrupt_handling = handling_entry;
    return 0;
}

FABRIC_API int irqm_callback_register(const irqm_node_t *node, irqm_callback_t handler) {
    Framework &f = fw();
    std::lock_guard<std::mutex> lock(f.mutex);
    if (int rc = fault(f, "irqm_callback_register")) return rc;
    if (node == nullptr || handler == nullptr) return IRQM_E_PARAM;
    // A second handler for the same node replaces the first.
    f.handlers[node] = handler;
    return 0;
}

FABRIC_API int irqm_interrupt_unregister(uint64_t client, void *user_data) {
    Framework &f = fw();
    std::lock_guard<std::mutex> lock(f.mutex);
    // Counted first, so calls that fail or find nothing are included.
    f.unregister_calls++;
    if (int rc = fault(f, "irqm_interrupt_unregister")) return rc;
    for (auto it = f.regs.begin(); it != f.regs.end(); ++it) {
        // Client and user data must both match; otherwise the search goes on.
        if ((*it)->info.user_data != user_data || (*it)->info.client != client) continue;
        if ((*it)->walking != 0) return IRQM_E_RETRY;
        f.regs.erase(it);
        return 0;
    }
    return IRQM_E_NOT_FOUND;
}

FABRIC_API int irqm_intr_enable(void *handle, irqm_block_sel_t sel) { return change_mask(handle, sel, true); }

FABRIC_API int irqm_intr_disable(void *handle, irqm_block_sel_t sel) { return change_mask(handle, sel, false); }

FABRIC_API int irqm_get_threshold_exceed_state(void *user_data, const irqm_node_t *node, uint8_t *states,
                                               uint32_t *count) {
    Framework &f = fw();
    std::lock_guard<std::mutex> lock(f.mutex);
    if (int rc = fault(f, "irqm_get_threshold_exceed_state")) return rc;
    if (node == nullptr || states == nullptr || count == nullptr) return IRQM_E_PARAM;
    Registration *r = by_user(f, user_data);
    if (r == nullptr) return IRQM_E_NOT_FOUND;
    auto it = r->leaves.find(node);
    // A field that has not fired has no entry and reads as 0.
    const uint8_t state = it != r->leaves.end() && it->second.exceeded ? 1 : 0;
    // Room for 3 fills 3 slots and room for 8 fills 5; the number filled goes back through count.
    const uint32_t n = *count < IRQM_MAX_ACTIONS ? *count : IRQM_MAX_ACTIONS;
    for (uint32_t i = 0; i < n; i++) states[i] = state;
    *count = n;
    return 0;
}

FABRIC_API void irqm_test_reset(void) {
    Framework &f = fw();
    std::lock_guard<std::mutex> lock(f.mutex);
    f.regs.clear();
    f.handlers.clear();
    f.faults.clear();
    f.unregister_calls = 0;
}

FABRIC_API int irqm_test_registrations(void) {
    Framework &f = fw();
    std::lock_guard<std::mutex> lock(f.mutex);
    return static_cast<int>(f.regs.size());
}

FABRIC_API int irqm_test_callback_rows(void) {
    Framework &f = fw();
    std::lock_guard<std::mutex> lock(f.mutex);
    return static_cast<int>(f.handlers.size());
}

FABRIC_API int irqm_test_record(uint32_t unit, irqm_reg_info_t *out) {
    Framework &f = fw();
    std::lock_guard<std::mutex> lock(f.mutex);
    Registration *r = by_unit(f, unit);
    if (r == nullptr || out == nullptr) return -1;
    *out = r->info;
    return 0;
}

FABRIC_API void irqm_test_fail(const char *call, int rc, int count) {
    Framework &f = fw();
    std::lock_guard<std::mutex> lock(f.mutex);
    if (call == nullptr) return;
    if (rc == 0 || count == 0) {
        f.faults.erase(call);
        return;
    }
    // Replaces an earlier injection for the same call together with its remaining count.
    f.faults[call] = {rc, count};
}

FABRIC_API int irqm_test_unregister_calls(void) {
    Framework &f = fw();
    std::lock_guard<std::mutex> lock(f.mutex);
    return f.unregister_calls;
}

FABRIC_API uint32_t irqm_test_handled(uint32_t unit, const irqm_node_t *field) {
    Framework &f = fw();
    std::lock_guard<std::mutex> lock(f.mutex);
    Registration *r = by_unit(f, unit);
    if (r == nullptr) return 0;
    auto it = r->leaves.find(field);
    return it != r->leaves.end() ? it->second.handled : 0;
}

FABRIC_API int irqm_test_masked(uint32_t unit, const irqm_node_t *field) {
    Framework &f = fw();
    std::lock_guard<std::mutex> lock(f.mutex);
    Registration *r = by_unit(f, unit);
    if (r == nullptr) return 0;
    auto it = r->leaves.find(field);
    // Shows storm masks only; bits turned off through irqm_intr_disable do not appear here.
    return it != r->leaves.end() && it->second.masked ? 1 : 0;
}

}  // extern "C"
