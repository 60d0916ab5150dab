// The API library's C++ view of the device model (the SDK_MODEL_API names of
// sdk_model.h), each over one of the model's C calls (sdk_model_api.h).
// Descriptions are copied under the model's lock, while their names hold.
#include <new>
#include <string>
#include <vector>

#include "sdk_intr_model.h"
#include "sdk_model.h"
#include "sdk_model_api.h"
#include "sdk_shr.h"

namespace sdk {
namespace {

using UnitFn = std::function<int(UnitInit &, const ChipFamily *, int)>;

// Nothing thrown by f goes back through the model.
int run_unit_fn(void *ctx, sdk_model_unit_t *u, const sdk_model_family_t *family, int hw) {
    try {
        // ctx is the address of the UnitFn that with_unit was given, borrowed for the call, so f
        // must outlive it. The two casts treat the model's C structs as UnitInit and ChipFamily,
        // so each pair of types must keep describing the same memory.
        return (*static_cast<const UnitFn *>(ctx))(*reinterpret_cast<UnitInit *>(u),
                                                   reinterpret_cast<const ChipFamily *>(family), hw);
    } catch (const std::bad_alloc &) {
        // Running out of memory inside f becomes an ordinary result code, so the model sees a
        // failed callback rather than an exception.
        return SDK_E_MEMORY;
    }
}

// Filled by position: the values must stay in the order in which RegDef declares its members, and
// a member added there needs its place here.
RegDef reg_of(const sdk_model_reg_t &c) { return RegDef{c.name, c.id, c.addr, c.width, c.flags, c.reset, c.forces}; }

MemDef mem_of(const sdk_model_mem_t &c) { return MemDef{c.name, c.id, c.entries, c.words}; }

// A lookup of the model, its result copied while the lock holds its name.
template <class Key, class C, class Def>
bool copied(int (*look)(int, Key, C *), int unit, Key key, Def (*conv)(const C &), Def *out) {
    ModelLock lock;
    C c;
    // On a miss c may be unset, so it is not read, and *out keeps its old contents.
    if (!look(unit, key, &c)) return false;
    *out = conv(c);
    return true;
}

// Called back with ctx pointing at the vector that unit_regs owns; the cast cannot check that it
// is a vector of RegDef. add_mem is its twin for unit_mems.
void add_reg(void *ctx, const sdk_model_reg_t *r) { static_cast<std::vector<RegDef> *>(ctx)->push_back(reg_of(*r)); }

void add_mem(void *ctx, const sdk_model_mem_t *m) { static_cast<std::vector<MemDef> *>(ctx)->push_back(mem_of(*m)); }

}  // namespace

int with_unit(int unit, const UnitFn &f) { return sdk_model_with_unit(unit, run_unit_fn, const_cast<UnitFn *>(&f)); }

int fault(const char *call, int unit) { return sdk_model_fault(call, unit); }

bool reg_by_name(int unit, const std::string &name, RegDef *out) {
    return copied(sdk_model_reg_by_name, unit, name.c_str(), reg_of, out);
}
bool reg_by_id(int unit, uint32_t id, RegDef *out) { return copied(sdk_model_reg_by_id, unit, id, reg_of, out); }
bool mem_by_name(int unit, const std::string &name, MemDef *out) {
    return copied(sdk_model_mem_by_name, unit, name.c_str(), mem_of, out);
}
bool mem_by_id(int unit, uint32_t id, MemDef *out) { return copied(sdk_model_mem_by_id, unit, id, mem_of, out); }

std::vector<RegDef> unit_regs(int unit) {
    std::vector<RegDef> out;
    // A failure drops whatever add_reg had gathered and gives an empty vector, so a caller cannot
    // tell it from a unit without registers.
    if (sdk_model_unit_regs(unit, add_reg, &out) != 0) return {};
    return out;
}

std::vector<MemDef> unit_mems(int unit) {
    std::vector<MemDef> out;
    if (sdk_model_unit_mems(unit, add_mem, &out) != 0) return {};
    return out;
}

int reg_read(int unit, uint64_t addr, uint64_t *value) { return sdk_model_reg_read(unit, addr, value); }
int reg_write(int unit, uint64_t addr, uint64_t value) { return sdk_model_reg_write(unit, addr, value); }
int reg_read_bytes(int unit, uint64_t addr, uint8_t *buf, uint32_t len) {
    return sdk_model_reg_read_bytes(unit, addr, buf, len);
}
int reg_write_bytes(int unit, uint64_t addr, const uint8_t *buf, uint32_t len) {
    return sdk_model_reg_write_bytes(unit, addr, buf, len);
}
int reg_read_bytes_unadjusted(int unit, uint64_t addr, uint8_t *buf, uint32_t len) {
    return sdk_model_reg_read_bytes_unadjusted(unit, addr, buf, len);
}

// Learns the entry's length, then reads it whole, under one hold of the lock.
int mem_read(int unit, uint32_t id, uint32_t index, std::vector<uint32_t> *words) {
    ModelLock lock;
    uint32_t n = 0;
    // A null buffer of 0 words asks only for the length, which comes back in n. When this fails,
    // *words is still untouched.
    if (int rc = sdk_model_mem_read(unit, id, index, nullptr, 0, &n)) return rc;
    // Sizes the buffer before data() is taken: a length of 3 gives three zeros for the second call
    // to overwrite. If that call fails, *words has already lost its old contents.
    words->assign(n, 0u);
    return sdk_model_mem_read(unit, id, index, words->data(), n, &n);
}

int mem_write(int unit, uint32_t id, uint32_t index, const std::vector<uint32_t> &words) {
    return sdk_model_mem_write(unit, id, index, words.data(), static_cast<uint32_t>(words.size()));
}

// The size of out is not passed on, so nothing here can check it: the caller must have room for
// all count entries.
int mem_read_range(int unit, uint32_t id, uint32_t index, uint32_t count, void *out) {
    return sdk_model_mem_read_range(unit, id, index, count, out);
}

int mem_write_range(int unit, uint32_t id, uint32_t index, uint32_t count, const void *src, uint32_t words) {
    return sdk_model_mem_write_range(unit, id, index, count, src, words);
}

int first_unit() { return sdk_model_first_unit(); }
void shell_record(int unit, const std::string &line) { (void)sdk_model_shell_record(unit, line.c_str()); }
int shell_fabric_init(int unit) { return sdk_model_shell_fabric_init(unit); }

// The record returned through control is what soc_cm_device_create_id puts in soc_control[unit],
// holding ModelLock over both steps.
int device_create(int unit, uint16_t dev_id, uint16_t rev_id, void *cookie, soc_control_t **control) {
    return sdk_model_device_create(unit, dev_id, rev_id, cookie, control);
}
int device_init(int unit, const soc_cm_device_vectors_t *vectors) { return sdk_model_device_init(unit, vectors); }
int device_destroy(int unit) { return sdk_model_device_destroy(unit); }

namespace hw {
bool port_update(int index, uint32_t link, int tx_enabled, int module_id) {
    return sdk_model_port_update(index, link, tx_enabled, module_id) != 0;
}
bool link_up(int index, uint32_t link) { return sdk_model_link_up(index, link) != 0; }
bool far_end(int index, uint32_t link, FarEnd *out) { return sdk_model_far_end(index, link, out) != 0; }
void far_ends(int index, uint32_t count, FarEnd *out, uint8_t *up) { sdk_model_far_ends(index, count, out, up); }
bool far_sends(int index, uint32_t link) { return sdk_model_far_sends(index, link) != 0; }
}  // namespace hw

namespace link {
bool settled() { return sdk_model_links_settled() != 0; }
}  // namespace link

// Refers to the model's own state, not a copy. The pointer is dereferenced here and must not be
// null, whereas intr_unit_index passes its pointer on as it is.
IntrState &intr_state() { return *reinterpret_cast<IntrState *>(sdk_model_intr_state()); }
const IntrIndex *intr_unit_index(int unit) { return reinterpret_cast<const IntrIndex *>(sdk_model_intr_index(unit)); }
void intr_write32(int unit, uint64_t addr, uint32_t v) { sdk_model_intr_write32(unit, addr, v); }
void intr_clear_all(int unit) { sdk_model_intr_clear_all(unit); }

}  // namespace sdk
