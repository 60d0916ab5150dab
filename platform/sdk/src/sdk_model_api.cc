// The model's C calls for the SDK's API library (sdk_model_api.h) over its
// C++ internals; the description lookups sit with the descriptions
// (sdk_model.cc). Nothing thrown inside leaves through them.
#include "sdk_model_api.h"

#include <stdio.h>

#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "sdk_intr_model.h"
#include "sdk_model.h"
#include "sdk_shr.h"

namespace {

// f's result; SDK_E_MEMORY, told, when the model ran out of memory in it.
template <class F>
int guarded(const char *call, F f) {
    // The callables given here capture the caller's arguments by reference, which holds because f
    // runs to its end before this call returns. Their result must convert to int, so wrappers
    // around void functions return 0 themselves.
    try {
        return f();
    } catch (const std::bad_alloc &) {
        // The text names the call without its sdk_model_ prefix, as in "sdk model: mem_read: out
        // of memory".
        fprintf(stderr, "sdk model: %s: out of memory\n", call);
        return SDK_E_MEMORY;
    }
}

}  // namespace

extern "C" {

// Every lock needs its own unlock from the same thread: the mutex is recursive, so two locks and
// one unlock still keep other threads out. ModelLock pairs them by scope.
void sdk_model_lock(void) { sdk::model_mutex().lock(); }
void sdk_model_unlock(void) { sdk::model_mutex().unlock(); }

int sdk_model_with_unit(int unit, sdk_model_unit_fn fn, void *ctx) {
    if (fn == nullptr) return SDK_E_PARAM;
    // Wrapping the lambda in a std::function may itself allocate, so that too happens inside
    // guarded.
    return guarded("with_unit", [&] {
        return sdk::with_unit(unit, [&](sdk::UnitInit &u, const sdk::ChipFamily *f, int hw) {
            // The casts change only the pointer types, and a null family stays null. The callback
            // has to cast back to UnitInit and ChipFamily, so both libraries must be built with
            // the same definitions of them.
            return fn(ctx, reinterpret_cast<sdk_model_unit_t *>(&u), reinterpret_cast<const sdk_model_family_t *>(f),
                      hw);
        });
    });
}

// A null name answers 0, which reads as "no failure injected", not as an error.
int sdk_model_fault(const char *call, int unit) { return call != nullptr ? sdk::fault(call, unit) : 0; }

int sdk_model_reg_read(int unit, uint64_t addr, uint64_t *value) {
    if (value == nullptr) return SDK_E_PARAM;
    return guarded("reg_read", [&] { return sdk::reg_read(unit, addr, value); });
}

int sdk_model_reg_write(int unit, uint64_t addr, uint64_t value) {
    return guarded("reg_write", [&] { return sdk::reg_write(unit, addr, value); });
}

int sdk_model_reg_read_bytes(int unit, uint64_t addr, uint8_t *buf, uint32_t len) {
    // A null buffer passes when len is 0; the inner call then decides the result.
    if (buf == nullptr && len != 0) return SDK_E_PARAM;
    return guarded("reg_read_bytes", [&] { return sdk::reg_read_bytes(unit, addr, buf, len); });
}

int sdk_model_reg_write_bytes(int unit, uint64_t addr, const uint8_t *buf, uint32_t len) {
    if (buf == nullptr && len != 0) return SDK_E_PARAM;
    return guarded("reg_write_bytes", [&] { return sdk::reg_write_bytes(unit, addr, buf, len); });
}

int sdk_model_reg_read_bytes_unadjusted(int unit, uint64_t addr, uint8_t *buf, uint32_t len) {
    if (buf == nullptr && len != 0) return SDK_E_PARAM;
    return guarded("reg_read_bytes_unadjusted", [&] { return sdk::reg_read_bytes_unadjusted(unit, addr, buf, len); });
}

int sdk_model_mem_read(int unit, uint32_t id, uint32_t index, uint32_t *buf, uint32_t cap, uint32_t *words) {
    if (buf == nullptr && cap != 0) return SDK_E_PARAM;
    return guarded("mem_read", [&] {
        std::vector<uint32_t> v;
        // A failed read returns here, before buf or *words is touched.
        if (int rc = sdk::mem_read(unit, id, index, &v)) return rc;
        // The shorter of cap and entry ends the copy. With a 5-word entry, cap 3 copies 3 words
        // and still reports 5, so the caller can see the cut; cap 8 leaves buf[5] to buf[7] as
        // they were. A null buf with cap 0 asks for the length alone.
        for (uint32_t i = 0; i < cap && i < v.size(); i++) buf[i] = v[i];
        if (words != nullptr) *words = static_cast<uint32_t>(v.size());
        return 0;
    });
}

int sdk_model_mem_write(int unit, uint32_t id, uint32_t index, const uint32_t *buf, uint32_t count) {
    if (buf == nullptr && count != 0) return SDK_E_PARAM;
    // One entry of count words: the 1 is the number of entries. Writing 2 words to a 4-word entry
    // thus clears the last two.
    return guarded("mem_write", [&] { return sdk::mem_write_range(unit, id, index, 1, buf, count); });
}

int sdk_model_mem_write_range(int unit, uint32_t id, uint32_t index, uint32_t count, const void *src, uint32_t words) {
    // With words 0 nothing is taken from src, so it may be null even for a count above 0.
    if (src == nullptr && count != 0 && words != 0) return SDK_E_PARAM;
    return guarded("mem_write_range", [&] { return sdk::mem_write_range(unit, id, index, count, src, words); });
}

int sdk_model_mem_read_range(int unit, uint32_t id, uint32_t index, uint32_t count, void *out) {
    if (out == nullptr && count != 0) return SDK_E_PARAM;
    return sdk::mem_read_range(unit, id, index, count, out);
}

int sdk_model_first_unit(void) { return sdk::first_unit(); }

int sdk_model_shell_record(int unit, const char *line) {
    if (line == nullptr) return SDK_E_PARAM;
    return guarded("shell_record", [&] {
        // The std::string for line is built inside the lambda, so running out of memory there is
        // caught as well. The inner call returns nothing, so 0 does not prove that the unit
        // exists.
        sdk::shell_record(unit, line);
        return 0;
    });
}

int sdk_model_shell_fabric_init(int unit) { return sdk::shell_fabric_init(unit); }

int sdk_model_device_create(int unit, uint16_t dev_id, uint16_t rev_id, void *cookie, soc_control_t **control) {
    // Checked first, so no device is created whose control record could not be handed out.
    if (control == nullptr) return SDK_E_PARAM;
    return guarded("device_create", [&] { return sdk::device_create(unit, dev_id, rev_id, cookie, control); });
}

int sdk_model_device_init(int unit, const soc_cm_device_vectors_t *vectors) { return sdk::device_init(unit, vectors); }

int sdk_model_device_destroy(int unit) { return sdk::device_destroy(unit); }

int sdk_model_port_update(int hw, uint32_t link, int tx_enabled, int module_id) {
    // Here 1 is success and 0 failure, the reverse of the calls that return SDK_E_* codes.
    return sdk::hw::port_update(hw, link, tx_enabled, module_id) ? 1 : 0;
}

int sdk_model_link_up(int hw, uint32_t link) { return sdk::hw::link_up(hw, link) ? 1 : 0; }

int sdk_model_far_end(int hw, uint32_t link, sdk_model_far_end_t *out) {
    // To the caller a null out looks the same as a link that is down.
    if (out == nullptr) return 0;
    return sdk::hw::far_end(hw, link, out) ? 1 : 0;
}

void sdk_model_far_ends(int hw, uint32_t count, sdk_model_far_end_t *out, uint8_t *up) {
    // On this early return up is left unwritten. Otherwise both arrays need room for count
    // elements, and out[l] counts only where up[l] is 1.
    if (count == 0 || out == nullptr || up == nullptr) return;
    sdk::hw::far_ends(hw, count, out, up);
}

int sdk_model_far_sends(int hw, uint32_t link) { return sdk::hw::far_sends(hw, link) ? 1 : 0; }

int sdk_model_links_settled(void) { return sdk::link::settled() ? 1 : 0; }

// The pointer outlives this call but the lock is not kept for it, so the caller holds the lock
// from before the call until its last use of the state.
sdk_model_intr_t *sdk_model_intr_state(void) { return reinterpret_cast<sdk_model_intr_t *>(&sdk::intr_state()); }

const sdk_model_intr_idx_t *sdk_model_intr_index(int unit) {
    return reinterpret_cast<const sdk_model_intr_idx_t *>(sdk::intr_unit_index(unit));
}

void sdk_model_intr_write32(int unit, uint64_t addr, uint32_t value) {
    (void)guarded("intr_write32", [&] {
        // The result is dropped, so a write that ran out of memory shows only as the line on
        // stderr.
        sdk::intr_write32(unit, addr, value);
        return 0;
    });
}

void sdk_model_intr_clear_all(int unit) { sdk::intr_clear_all(unit); }

}  // extern "C"
