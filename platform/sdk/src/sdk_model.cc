// The simulated devices behind the SDK's units: one register file and set
// of memories per unit, shaped by the description of the unit's family (and
// a test description over all units), and the device table that creates and
// removes them.
#include "sdk_model.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "sdk_hw.h"
#include "sdk_intr_model.h"
#include "sdk_model_api.h"
#include "sdk_model_hooks.h"
#include "sdk_shr.h"
#include "sdk_soc.h"
#include "sdk_test.h"

namespace sdk {
namespace {

// The registers and memories of one description, indexed.
struct Description {
    // The id and name indexes below give an address and not the definition, so those lookups take
    // a second step through this map. An address entered in an index must therefore have its entry
    // here.
    std::map<uint64_t, RegDef> regs;  // by address
    // Registers with id 0 are left out of this index, so many of them can share that value; they
    // are found by address or by name.
    std::map<uint32_t, uint64_t> reg_ids;
    std::map<std::string, uint64_t> reg_names;
    std::map<uint32_t, MemDef> mems;  // by id
    std::map<std::string, uint32_t> mem_names;

    // Assigning a fresh value empties the indexes together with the definitions, so no index can
    // be left pointing at a removed one.
    void clear() { *this = Description(); }
};

// Joins a static family table to its lookup maps. Devices keep pointers to these objects, so the
// vector that owns them must not grow once the model's constructor has filled it.
struct Family {
    const ChipFamily *chip;
    Description desc;
};

// A memory's words, zero-filled by calloc: the pages of entries never
// written stay untouched, as a multicast table is megabytes per unit.
struct MemWords {
    // The words come from calloc, so they have to go back through free; the default deleter of
    // unique_ptr would use delete[], which does not match.
    struct Free {
        void operator()(uint32_t *p) const { free(p); }
    };
    std::unique_ptr<uint32_t[], Free> words;
    uint32_t *data() { return words.get(); }
};

// The state of one unit, owned by its slot in Model::units. device_create hands out the address of
// control, so that pointer is good only until the slot is emptied by device_destroy or
// sdk_test_reset.
struct Device {
    soc_control_t control{};
    // Set by device_init. Until then sdk_test_unit_vectors returns null, even though control
    // already has room for the vectors.
    bool vectors_set = false;
    // Null when no family lists the device ID; such a unit has only the registers and memories
    // that tests describe.
    const Family *family = nullptr;
    // Negative means no record is bound: access then skips the power check, and persistent
    // registers are kept in regs like the others.
    int hw = -1;              // bound record of the hardware table
    uint32_t generation = 0;  // of that record, when the registers were loaded
    int fabric_shell_inits = 0;
    // An address without an entry reads as zeros. Undescribed addresses can be stored here too;
    // their size then comes from the accesses, as there is no width to trim them to.
    std::unordered_map<uint64_t, std::vector<uint8_t>> regs;  // low byte first
    std::map<uint32_t, MemWords> mems;                        // entries x words, row-major
    std::vector<std::string> shell;
    UnitInit init;
};

// One injected failure, kept in Model::faults under the name of the call it affects. A unit of -1
// matches every unit, and a positive count falls by one each time the failure is given.
struct Fault {
    int unit;
    int rc;
    int count;  // -1: every call
};

// What all units share, behind one mutex. The mutex is recursive because with_unit, hand_out_all
// and the write hook run outside functions while it is held, and those may call back into the
// model on the same thread.
struct Model {
    std::recursive_mutex mutex;
    Description test;  // described by tests, over every unit
    std::vector<Family> families;
    std::unique_ptr<Device> units[SOC_MAX_NUM_DEVICES];
    // A multimap, since one call can have separate faults for separate units.
    std::multimap<std::string, Fault> faults;

    Model() {
        for (size_t i = 0; i < kChipFamilyCount; i++) {
            Family f{&kChipFamilies[i], {}};
            // The register and memory tables of a family have no count; each ends at an entry with
            // a null name.
            for (const ChipReg *r = f.chip->regs; r->name != nullptr; r++) {
                // Whether a register is derived is settled from its name once, here, so that plain
                // can test a stored flag on each access.
                f.desc.regs[r->addr] = {r->name,  r->id,    r->addr,   r->width,
                                        r->flags, r->reset, r->forces, link::derives(r->name)};
                if (r->id != 0) {
                    f.desc.reg_ids[r->id] = r->addr;
                }
                f.desc.reg_names[r->name] = r->addr;
            }
            for (const ChipMem *mm = f.chip->mems; mm->name != nullptr; mm++) {
                f.desc.mems[mm->id] = {mm->name, mm->id, mm->entries, mm->words};
                f.desc.mem_names[mm->name] = mm->id;
            }
            families.push_back(std::move(f));
        }
    }
};

// Never destroyed: the driver's threads may still reach a device while the process exits.
Model &model() {
    // C++ runs the initialiser of a local static once even when several threads arrive together,
    // so the first use needs no lock.
    static Model *m = new Model;
    return *m;
}

// The SDK's table (sdk_model_hooks.h), null until it registers.
std::atomic<const sdk_model_hooks_t *> registered_hooks{nullptr};

// The pointer is loaded once, so the null check and the call see the same table even if another is
// registered in between. The read functions call this before taking the model lock and before
// checking the unit, so a read that then fails has been announced too.
void hook_reg_read(int unit, uint64_t addr) {
    const sdk_model_hooks_t *h = registered_hooks.load();
    if (h != nullptr && h->reg_read != nullptr) h->reg_read(unit, addr);
}

// Runs with the model lock held and after the value is stored, so a hook that reads the register
// on the same thread sees the new value. Writes that fail, or that hit a read-only register, do
// not get this far.
void hook_reg_written(int unit, uint64_t addr) {
    const sdk_model_hooks_t *h = registered_hooks.load();
    if (h != nullptr && h->reg_written != nullptr) h->reg_written(unit, addr);
}

}  // namespace

// Lets a caller hold the lock across several calls. reg_snapshot, snapshot_read32 and unit_family
// take no lock of their own and depend on that.
std::recursive_mutex &model_mutex() { return model().mutex; }

namespace {

// Gives null both for a number out of range and for an empty slot, so callers need one test for
// either.
Device *device(Model &m, int unit) { return unit >= 0 && unit < SOC_MAX_NUM_DEVICES ? m.units[unit].get() : nullptr; }

// The description of addr for a device: the test's, then the family's.
const RegDef *def_at(Model &m, const Device *dev, uint64_t addr) {
    // This search needs no device, so word_length can size an access even for a unit that does not
    // exist; the access itself then reports the error.
    auto t = m.test.regs.find(addr);
    if (t != m.test.regs.end()) {
        return &t->second;
    }
    if (dev != nullptr && dev->family != nullptr) {
        auto f = dev->family->desc.regs.find(addr);
        if (f != dev->family->desc.regs.end()) {
            return &f->second;
        }
    }
    return nullptr;
}

// The descriptions that apply to a device, the test's first; on the stack,
// as every register and memory lookup walks them.
struct Descriptions {
    // Only the first n pointers may be followed: without a family the second is null, which is why
    // end goes by n and not by the array size.
    const Description *d[2];
    size_t n;
    const Description *const *begin() const { return d; }
    const Description *const *end() const { return d + n; }
};

Descriptions descriptions(Model &m, const Device *dev) {
    if (dev != nullptr && dev->family != nullptr) return {{&m.test, &dev->family->desc}, 2};
    return {{&m.test, nullptr}, 1};
}

// Serves both register indexes: the pointer to member picks reg_ids or reg_names, and the address
// found is looked up in the same description. A test's name or id thus hides the family's equal
// one even when the two registers have different addresses.
template <class Key>
const RegDef *def_by(Model &m, const Device *dev, const std::map<Key, uint64_t> Description::*index, const Key &key) {
    for (const Description *d : descriptions(m, dev)) {
        auto it = (d->*index).find(key);
        if (it != (d->*index).end()) {
            return &d->regs.at(it->second);
        }
    }
    return nullptr;
}

// The id is resolved in the description that held the name, so a name from the test never leads to
// a family's memory.
const MemDef *mem_def_by_name(Model &m, const Device *dev, const std::string &name) {
    for (const Description *d : descriptions(m, dev)) {
        auto it = d->mem_names.find(name);
        if (it != d->mem_names.end()) {
            return &d->mems.at(it->second);
        }
    }
    return nullptr;
}

const MemDef *mem_def(Model &m, const Device *dev, uint32_t id) {
    for (const Description *d : descriptions(m, dev)) {
        auto it = d->mems.find(id);
        if (it != d->mems.end()) {
            return &it->second;
        }
    }
    return nullptr;
}

// The reset value has 64 bits, so the loop stops after eight bytes, which also keeps the shift
// below 64; later bytes start at zero. For a two-byte register, a reset of 0x1234 becomes 0x34,
// 0x12.
std::vector<uint8_t> reset_bytes(const RegDef &def) {
    std::vector<uint8_t> v(def.bytes(), 0);
    for (uint32_t i = 0; i < v.size() && i < 8; i++) {
        v[i] = static_cast<uint8_t>(def.reset >> (8 * i));
    }
    return v;
}

// Keeps the register's bits within its width.
void trim(const RegDef &def, std::vector<uint8_t> *v) {
    v->resize(def.bytes(), 0);
    // A width of 12 leaves 12 % 8 = 4 and the mask 0x0f, so the last byte keeps its low four bits.
    // Multiples of 8 must be skipped: their mask would come out as 0 and clear a byte that is
    // fully in use.
    if (def.width % 8 != 0) {
        v->back() &= static_cast<uint8_t>((1u << (def.width % 8)) - 1);
    }
}

// Reset values of every described register of the device.
void load_reset_values(Model &m, Device *dev) {
    // This also drops values stored at undescribed addresses, which read as zeros afterwards.
    dev->regs.clear();
    if (dev->family != nullptr) {
        for (const auto &[addr, def] : dev->family->desc.regs) {
            dev->regs[addr] = reset_bytes(def);
        }
    }
    // The test's registers come second so that their reset values replace the family's at a shared
    // address, which matches the precedence in def_at.
    for (const auto &[addr, def] : m.test.regs) {
        dev->regs[addr] = reset_bytes(def);
    }
}

// A hard reset or power change of the bound record since the registers were loaded reloads them.
void follow_hardware(Model &m, Device *dev, uint32_t gen) {
    // The reload is lazy: old values stay in the map until the next access comes through here, and
    // several resets in between cost one reload. Only registers are reloaded; the contents of
    // memories stay.
    if (gen != dev->generation) {
        load_reset_values(m, dev);
        dev->generation = gen;
        // The reload fills the map without passing through settle, so the interrupt model has to
        // be told separately that the values changed.
        intr_reloaded(dev->control.unit);
    }
}

// Packs the low four bits of the revision at the top, then a fixed bit and the device ID shifted
// up by four. Device 0x1234 at revision 0x11 gives 0x10000000 | (0x81234 << 4) = 0x10812340.
uint32_t identity_of(const Device *dev) {
    return (static_cast<uint32_t>(dev->control.rev_id & 0xf) << 28) | ((0x80000u | dev->control.dev_id) << 4);
}

// Call under the model lock: the device of unit, following its hardware; 0 or an SDK code.
int access(Model &m, int unit, Device **out) {
    Device *dev = device(m, unit);
    if (dev == nullptr) {
        return SDK_E_UNIT;
    }
    // A unit without a record has no power state to ask about and goes straight through. One
    // without power fails before the reload step, so a changed generation is picked up by the
    // first access after power returns.
    if (dev->hw >= 0) {
        // Every register access asks: one look at the record for both.
        uint32_t gen = 0;
        if (!hw::powered_at(dev->hw, &gen)) {
            return SDK_E_IO;
        }
        follow_hardware(m, dev, gen);
    }
    *out = dev;
    return 0;
}

// The memory of a unit, created zero-filled on first use; null when undescribed.
MemWords *memory(Model &m, Device *dev, uint32_t id, const MemDef **def) {
    // An unknown id leaves def as the caller set it, while a known one fills it before the
    // allocation is tried. entry_at relies on this to tell SDK_E_BADID from SDK_E_MEMORY when it
    // gets null.
    const MemDef *d = mem_def(m, dev, id);
    if (d == nullptr) {
        return nullptr;
    }
    *def = d;
    // The first use creates an empty slot here, and its null words pointer is what triggers the
    // allocation.
    MemWords &mem = dev->mems[id];
    if (mem.words == nullptr) {
        mem.words.reset(static_cast<uint32_t *>(calloc(static_cast<size_t>(d->entries) * d->words, sizeof(uint32_t))));
        if (mem.words == nullptr) {
            // Takes the empty slot out again, so a failed allocation leaves the map as it was.
            dev->mems.erase(id);
            return nullptr;
        }
    }
    return &mem;
}

// The value of a register before its write behaviour: what a read gives.
std::vector<uint8_t> current(const Device *dev, const RegDef *def, uint64_t addr) {
    // Identity registers are built from control on each read, so a value stored at their address
    // has no effect on what is read.
    if (def != nullptr && (def->flags & SDK_REG_IDENTITY)) {
        uint32_t id = identity_of(dev);
        std::vector<uint8_t> v(def->bytes(), 0);
        for (uint32_t i = 0; i < v.size() && i < 4; i++) {
            v[i] = static_cast<uint8_t>(id >> (8 * i));
        }
        return v;
    }
    if (def != nullptr && (def->flags & SDK_REG_PERSIST)) {
        uint32_t word = 0;
        // The hardware table is asked first. Without a bound record, or when the call returns
        // false, the copy in regs answers, which mirrors where store puts the value in those
        // cases.
        if (dev->hw >= 0 && hw::persist_read(dev->hw, addr, &word)) {
            std::vector<uint8_t> v(def->bytes(), 0);
            for (uint32_t i = 0; i < v.size() && i < 4; i++) {
                v[i] = static_cast<uint8_t>(word >> (8 * i));
            }
            return v;
        }
    }
    auto it = dev->regs.find(addr);
    // An empty vector stands for an address that was never stored. It is not an error; the callers
    // pad it with zeros to the length they need.
    return it != dev->regs.end() ? it->second : std::vector<uint8_t>();
}

// A value about to be kept: trimmed to its register, and the interrupt model told whether it is set.
void settle(Device *dev, const RegDef *def, uint64_t addr, std::vector<uint8_t> &value) {
    // Trimming changes the vector in place, so reg_write_bytes can pass in the stored value
    // itself. It must come before the test for set bits, or bits beyond the register's width would
    // make it count as set.
    if (def != nullptr) {
        trim(*def, &value);
    }
    intr_stored(dev->control.unit, addr, std::any_of(value.begin(), value.end(), [](uint8_t b) { return b != 0; }));
}

void store(Device *dev, const RegDef *def, uint64_t addr, std::vector<uint8_t> value) {
    settle(dev, def, addr, value);
    // A persistent value goes to the hardware table as one 32-bit word, low byte first, and is not
    // copied into regs when the table takes it. Otherwise it falls through and is kept like any
    // other register.
    if (def != nullptr && (def->flags & SDK_REG_PERSIST) && dev->hw >= 0) {
        uint32_t word = 0;
        for (uint32_t i = 0; i < value.size() && i < 4; i++) {
            word |= static_cast<uint32_t>(value[i]) << (8 * i);
        }
        if (hw::persist_write(dev->hw, addr, word)) {
            return;
        }
    }
    dev->regs[addr] = std::move(value);
}

}  // namespace

// Returns the code that the named call should fail with, or 0 to carry on. A fault with count 2
// hits twice: the first hit leaves 1, the second leaves 0 and removes it. A count of -1 is never
// lowered and so stays until cleared.
int fault(const char *call, int unit) {
    Model &m = model();
    std::lock_guard<std::recursive_mutex> lock(m.mutex);
    if (m.faults.empty()) return 0;  // the usual case, without making a key of the name
    auto range = m.faults.equal_range(call);
    for (auto it = range.first; it != range.second; ++it) {
        Fault &f = it->second;
        if (f.unit != -1 && f.unit != unit) {
            continue;
        }
        // The code is copied out first because f refers into the entry that may be erased next.
        // Returning right after the erase also means the dead iterator is never advanced.
        int rc = f.rc;
        if (f.count > 0 && --f.count == 0) {
            m.faults.erase(it);
        }
        return rc;
    }
    return 0;
}

// Families are searched in table order, so an ID listed by two of them belongs to the first. A
// null result is normal for device_create, which then makes a unit without a family.
const ChipFamily *family_by_device(uint16_t dev_id) {
    for (size_t i = 0; i < kChipFamilyCount; i++) {
        const ChipFamily &f = kChipFamilies[i];
        if (std::find(f.devices, f.devices + f.device_count, dev_id) != f.devices + f.device_count) {
            return &f;
        }
    }
    return nullptr;
}

// Copies the definition out while the lock is held, so the caller's copy is not affected when a
// test redefines the register later. An unknown name leaves out untouched, and a unit that does
// not exist still finds the test's registers.
bool reg_by_name(int unit, const std::string &name, RegDef *out) {
    Model &m = model();
    std::lock_guard<std::recursive_mutex> lock(m.mutex);
    const RegDef *d = def_by(m, device(m, unit), &Description::reg_names, name);
    if (d != nullptr) {
        *out = *d;
    }
    return d != nullptr;
}

bool reg_by_id(int unit, uint32_t id, RegDef *out) {
    Model &m = model();
    std::lock_guard<std::recursive_mutex> lock(m.mutex);
    const RegDef *d = def_by(m, device(m, unit), &Description::reg_ids, id);
    if (d != nullptr) {
        *out = *d;
    }
    return d != nullptr;
}

bool mem_by_name(int unit, const std::string &name, MemDef *out) {
    Model &m = model();
    std::lock_guard<std::recursive_mutex> lock(m.mutex);
    const MemDef *d = mem_def_by_name(m, device(m, unit), name);
    if (d != nullptr) {
        *out = *d;
    }
    return d != nullptr;
}

std::vector<RegDef> unit_regs(int unit) {
    Model &m = model();
    std::lock_guard<std::recursive_mutex> lock(m.mutex);
    // Merging through a map puts the result in address order and lists an address once even when
    // both descriptions have it.
    std::map<uint64_t, RegDef> all;
    const Device *dev = device(m, unit);
    if (dev == nullptr) {
        return {};
    }
    for (const Description *d : descriptions(m, dev)) {
        all.insert(d->regs.begin(), d->regs.end());  // the test's description first wins
    }
    std::vector<RegDef> out;
    for (const auto &r : all) {
        out.push_back(r.second);
    }
    return out;
}

std::vector<MemDef> unit_mems(int unit) {
    Model &m = model();
    std::lock_guard<std::recursive_mutex> lock(m.mutex);
    std::map<uint32_t, MemDef> all;
    const Device *dev = device(m, unit);
    if (dev == nullptr) {
        return {};
    }
    for (const Description *d : descriptions(m, dev)) {
        // insert skips ids that are already present, so a test's memory hides the family's memory
        // of the same id.
        all.insert(d->mems.begin(), d->mems.end());
    }
    std::vector<MemDef> out;
    for (const auto &mm : all) {
        out.push_back(mm.second);
    }
    return out;
}

bool mem_by_id(int unit, uint32_t id, MemDef *out) {
    Model &m = model();
    std::lock_guard<std::recursive_mutex> lock(m.mutex);
    const MemDef *d = mem_def(m, device(m, unit), id);
    if (d != nullptr) {
        *out = *d;
    }
    return d != nullptr;
}

namespace {

// Call under the model lock: the device and the description of an access of len bytes; 0 or an SDK code.
int prepare(Model &m, int unit, uint64_t addr, uint32_t len, Device **dev, const RegDef **def) {
    if (int rc = access(m, unit, dev)) {
        return rc;
    }
    *def = def_at(m, *dev, addr);
    // An access may be shorter than its register but not longer. An undescribed address has no
    // size to check against, so any length passes.
    return *def != nullptr && len > (*def)->bytes() ? SDK_E_PARAM : 0;
}

// A register whose value is its stored bytes alone: read and written in place.
bool plain(const RegDef *def) {
    // An undescribed address counts as plain. The read-only and write-1-to-clear flags play no
    // part, because they change what a write does and not where the value is kept.
    return def == nullptr || (!(def->flags & (SDK_REG_IDENTITY | SDK_REG_PERSIST)) && !def->derived);
}

// The value as stored (or derived) into buf, len bytes, zero past the value.
void stored_bytes(const Device *dev, const RegDef *def, uint64_t addr, uint8_t *buf, uint32_t len) {
    // Copies straight from the map, which spares the vector that current would build for each
    // read. If two bytes are stored and four are asked for, n is 2 and the last two bytes are
    // zeroed.
    if (plain(def)) {
        auto it = dev->regs.find(addr);
        const size_t n = it != dev->regs.end() ? std::min<size_t>(len, it->second.size()) : 0;
        if (n != 0) memcpy(buf, it->second.data(), n);
        if (n < len) memset(buf + n, 0, len - n);
        return;
    }
    std::vector<uint8_t> v = current(dev, def, addr);
    // derive gets the value that current found and may change it in place, so the padding below
    // goes by the size the vector has afterwards.
    sdk::link::derive(dev->hw, def, &v);
    for (uint32_t i = 0; i < len; i++) {
        buf[i] = i < v.size() ? v[i] : 0;
    }
}

// Call under the model lock: the value as stored (or derived), without the interrupt adjustments.
int read_stored(Model &m, int unit, uint64_t addr, uint8_t *buf, uint32_t len) {
    Device *dev = nullptr;
    const RegDef *def = nullptr;
    if (int rc = prepare(m, unit, addr, len, &dev, &def)) {
        return rc;
    }
    stored_bytes(dev, def, addr, buf, len);
    return 0;
}

}  // namespace

// Like reg_read_bytes, but without the final intr_adjust_read, which works on the caller's buffer
// after the value has been copied out.
int reg_read_bytes_unadjusted(int unit, uint64_t addr, uint8_t *buf, uint32_t len) {
    hook_reg_read(unit, addr);
    Model &m = model();
    std::lock_guard<std::recursive_mutex> lock(m.mutex);
    return read_stored(m, unit, addr, buf, len);
}

int reg_read_bytes(int unit, uint64_t addr, uint8_t *buf, uint32_t len) {
    hook_reg_read(unit, addr);
    Model &m = model();
    std::lock_guard<std::recursive_mutex> lock(m.mutex);
    if (int rc = read_stored(m, unit, addr, buf, len)) {
        return rc;
    }
    intr_adjust_read(unit, addr, buf, len);
    return 0;
}

// Keeps to one order under a single lock: merge the written bytes, store them, raise the bits that
// the write causes in other registers, then tell the hook and the interrupt model. Both of those
// therefore see the finished state.
int reg_write_bytes(int unit, uint64_t addr, const uint8_t *buf, uint32_t len) {
    Model &m = model();
    std::lock_guard<std::recursive_mutex> lock(m.mutex);
    Device *dev = nullptr;
    const RegDef *def = nullptr;
    if (int rc = prepare(m, unit, addr, len, &dev, &def)) {
        return rc;
    }
    // Such a write succeeds and does nothing: the value stays, and neither the hook nor the
    // interrupt model hears of it.
    if (def != nullptr && (def->flags & (SDK_REG_RO | SDK_REG_IDENTITY))) {
        return 0;
    }
    // Interrupt status registers clear what is written 1; a test register raises its status bits.
    uint64_t raises = 0;
    const IntrKind kind = intr_kind(unit, addr, &raises);
    // Status registers count as write-1-to-clear even when their description lacks the flag. With
    // 0x0f stored, writing 0x05 leaves 0x0f & ~0x05 = 0x0a.
    const bool w1c = (def != nullptr && (def->flags & SDK_REG_W1C)) || kind == kIntrStatus;
    // A plain register is merged in place: a driver enabling its links'
    // interrupts writes thousands of registers.
    const bool in_place = plain(def);
    std::vector<uint8_t> copy;
    // v is either the stored vector itself, created empty at an address not seen before, or a copy
    // of what a read would give. The merge below is the same for both; only the copy has to be
    // stored back.
    std::vector<uint8_t> &v = in_place ? dev->regs[addr] : (copy = current(dev, def, addr));
    // The value must reach len bytes before the loop indexes it. Bytes past len are not touched,
    // so a short write changes just the low part of a wide register.
    if (v.size() < len) {
        v.resize(len, 0);
    }
    for (uint32_t i = 0; i < len; i++) {
        v[i] = w1c ? v[i] & ~buf[i] : buf[i];
    }
    if (in_place) {
        settle(dev, def, addr, v);
    } else {
        store(dev, def, addr, std::move(copy));
    }
    // raises now holds the address of the status register that belongs to this test register. The
    // written bits are ORed in, so pending ones stay: 0x01 pending and 0x04 written give 0x05.
    // Going through store trims the result and informs the interrupt model.
    if (kind == kIntrTest) {
        const RegDef *target = def_at(m, dev, raises);
        std::vector<uint8_t> t = current(dev, target, raises);
        if (t.size() < len) {
            t.resize(len, 0);
        }
        for (uint32_t i = 0; i < len; i++) {
            t[i] |= buf[i];
        }
        store(dev, target, raises, std::move(t));
    }
    // The same OR is made into the register that this one's description names in forces, where 0
    // means none. Bits written as 0 leave the target as it was, so a force cannot clear anything.
    if (def != nullptr && def->forces != 0) {
        const RegDef *target = def_at(m, dev, def->forces);
        std::vector<uint8_t> t = current(dev, target, def->forces);
        if (t.size() < len) {
            t.resize(len, 0);
        }
        for (uint32_t i = 0; i < len; i++) {
            t[i] |= buf[i];
        }
        store(dev, target, def->forces, std::move(t));
    }
    hook_reg_written(unit, addr);
    // Only registers that the interrupt model has a kind for reach this step, so ordinary writes
    // do not pay for it.
    if (kind != kIntrNone) {
        intr_after_write(unit);
    }
    return 0;
}

// Checks power and generation once, so that many snapshot_read32 calls can follow without asking
// again. The caller must hold model_mutex from before this call until the last read, as the result
// points at the device itself. If access fails, dev is null and the reads return false.
RegSnapshot reg_snapshot(int unit) {
    Model &m = model();
    Device *dev = nullptr;
    return RegSnapshot{access(m, unit, &dev) == 0 ? dev : nullptr, false};
}

// Calls neither the read hook nor intr_adjust_read, so it gives the stored or derived value. Every
// failure leaves value at 0 and returns false.
bool snapshot_read32(RegSnapshot &s, uint64_t addr, uint32_t *value) {
    *value = 0;
    const auto *dev = static_cast<const Device *>(s.dev);
    if (dev == nullptr) return false;
    const RegDef *def = def_at(model(), dev, addr);
    // A register of fewer than four bytes is refused, just as prepare refuses an access longer
    // than the register.
    if (def != nullptr && def->bytes() < 4) return false;
    // Once set, the mark stays for the rest of the snapshot. It tells the caller that at least one
    // value did not come from the unit's stored bytes alone.
    s.outside = s.outside || !plain(def);
    uint8_t b[4];
    stored_bytes(dev, def, addr, b, 4);
    *value = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
             static_cast<uint32_t>(b[3]) << 24;
    return true;
}

// Takes no lock, so the caller needs model_mutex wherever units may come and go. The result points
// into the family table and not into the device, so it remains good after the unit is destroyed.
const ChipFamily *unit_family(int unit) {
    const Device *dev = device(model(), unit);
    return dev != nullptr && dev->family != nullptr ? dev->family->chip : nullptr;
}

namespace {

// The byte count of a 64-bit access to addr of unit.
uint32_t word_length(int unit, uint64_t addr) {
    Model &m = model();
    std::lock_guard<std::recursive_mutex> lock(m.mutex);
    const RegDef *def = def_at(m, device(m, unit), addr);
    // A two-byte register gives 2, and a sixteen-byte one gives 8, which covers its low 64 bits.
    // An undescribed address is treated as a full 64-bit word.
    return def != nullptr ? std::min<uint32_t>(def->bytes(), 8) : 8;
}

}  // namespace

// Bytes that the register does not have keep their initial zero, so a narrow value is
// zero-extended. On an error value is left untouched.
int reg_read(int unit, uint64_t addr, uint64_t *value) {
    uint8_t bytes[8] = {};
    if (int rc = reg_read_bytes(unit, addr, bytes, word_length(unit, addr))) {
        return rc;
    }
    *value = 0;
    for (int i = 0; i < 8; i++) {
        *value |= static_cast<uint64_t>(bytes[i]) << (8 * i);
    }
    return 0;
}

// Only word_length bytes are passed on, so value bits beyond a narrow register's bytes are
// dropped, and a register wider than 64 bits keeps its upper bytes.
int reg_write(int unit, uint64_t addr, uint64_t value) {
    uint8_t bytes[8];
    for (int i = 0; i < 8; i++) {
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    }
    return reg_write_bytes(unit, addr, bytes, word_length(unit, addr));
}

namespace {

// The words of one entry of a unit's memory; call under the model lock. 0 or an SDK code.
int entry_at(Model &m, int unit, uint32_t id, uint32_t index, uint32_t **first, uint32_t *count) {
    // Goes through device and not access: memories can be reached whether or not the hardware has
    // power, and using them never triggers a register reload.
    Device *dev = device(m, unit);
    if (dev == nullptr) {
        return SDK_E_UNIT;
    }
    const MemDef *def = nullptr;
    MemWords *mem = memory(m, dev, id, &def);
    if (mem == nullptr) {
        return def == nullptr ? SDK_E_BADID : SDK_E_MEMORY;
    }
    // Index equal to entries is already one too far. For a valid index the start is index times
    // the entry's words, so entry 3 of a memory with 4 words per entry begins at word 12.
    if (index >= def->entries) {
        return SDK_E_PARAM;
    }
    *first = mem->data() + static_cast<size_t>(index) * def->words;
    *count = def->words;
    return 0;
}

}  // namespace

// The vector is resized to the entry, so its size tells the caller how many words an entry has;
// sdk_test_mem_set uses that for its range check.
int mem_read(int unit, uint32_t id, uint32_t index, std::vector<uint32_t> *words) {
    Model &m = model();
    std::lock_guard<std::recursive_mutex> lock(m.mutex);
    uint32_t *first = nullptr;
    uint32_t count = 0;
    if (int rc = entry_at(m, unit, id, index, &first, &count)) {
        return rc;
    }
    words->assign(first, first + count);
    return 0;
}

int mem_read_range(int unit, uint32_t id, uint32_t index, uint32_t count, void *out) {
    Model &m = model();
    std::lock_guard<std::recursive_mutex> lock(m.mutex);
    uint32_t *first = nullptr;
    uint32_t words = 0;
    // An empty range succeeds before the unit or the id is looked at, and count - 1 below depends
    // on count being at least 1.
    if (count == 0) return 0;
    // The order of these two calls matters: both write to first, and the second leaves it at the
    // start of the range for the copy.
    if (int rc = entry_at(m, unit, id, index + count - 1, &first, &words)) return rc;
    if (int rc = entry_at(m, unit, id, index, &first, &words)) return rc;
    // Entries lie one after another, so one copy takes them all. The caller provides count * words
    // * 4 bytes; three entries of two words need 24.
    memcpy(out, first, static_cast<size_t>(count) * words * 4);
    return 0;
}

namespace {

// n words from src (bytes, any alignment) into the entry of count words at first, the rest cleared.
void write_entry(uint32_t *first, uint32_t count, const void *src, uint32_t n) {
    // An entry that already holds the words is left alone: a table written
    // whole with zeros (a cleared image's transfer) keeps its untouched pages unmapped.
    const bool same = (n == 0 || memcmp(first, src, static_cast<size_t>(n) * 4) == 0) &&
                      std::all_of(first + n, first + count, [](uint32_t w) { return w == 0; });
    if (same) return;
    // n must not exceed count, which mem_write_range checks beforehand. With count 4 and n 2,
    // words 0 and 1 are copied and words 2 and 3 become zero, so a short write leaves no old data
    // behind. With n 0 src may be null, so the copy is skipped.
    if (n != 0) memcpy(first, src, static_cast<size_t>(n) * 4);
    std::fill(first + n, first + count, 0u);
}

}  // namespace

// A vector shorter than the entry clears the remaining words, an empty one clears the whole entry,
// and a longer one is refused with SDK_E_PARAM.
int mem_write(int unit, uint32_t id, uint32_t index, const std::vector<uint32_t> &words) {
    return mem_write_range(unit, id, index, 1, words.data(), static_cast<uint32_t>(words.size()));
}

int mem_write_range(int unit, uint32_t id, uint32_t index, uint32_t count, const void *src, uint32_t words) {
    Model &m = model();
    std::lock_guard<std::recursive_mutex> lock(m.mutex);
    uint32_t *first = nullptr;
    uint32_t entry = 0;
    if (count == 0) return 0;
    // The sum is made in 64 bits. In 32 bits, index 0xffffffff with count 2 would wrap to entry 0
    // and pass the bounds check that follows.
    if (index + static_cast<uint64_t>(count) - 1 > UINT32_MAX) return SDK_E_PARAM;
    // Checking the last entry covers those before it, and the second call then moves first back to
    // the start of the range.
    if (int rc = entry_at(m, unit, id, index + count - 1, &first, &entry)) return rc;
    if (int rc = entry_at(m, unit, id, index, &first, &entry)) return rc;
    if (words > entry) return SDK_E_PARAM;
    const auto *from = static_cast<const uint8_t *>(src);
    for (uint32_t i = 0; i < count; i++) {
        // The source advances by words and the target by entry, so tightly packed short entries
        // each land at the start of a full one. With words 2 and entry 4, the second round reads
        // from byte 8 and writes at word 4.
        write_entry(first + static_cast<size_t>(i) * entry, entry, from + static_cast<size_t>(i) * words * 4, words);
    }
    return 0;
}

// Calls f with the model lock held and returns its result; without a unit f is not called. The
// UnitInit reference points into the device and must not be kept after f returns. The family is
// null for a unit that has none.
int with_unit(int unit, const std::function<int(UnitInit &, const ChipFamily *, int)> &f) {
    Model &m = model();
    std::lock_guard<std::recursive_mutex> lock(m.mutex);
    Device *dev = device(m, unit);
    if (dev == nullptr) {
        return SDK_E_UNIT;
    }
    return f(dev->init, dev->family != nullptr ? dev->family->chip : nullptr, dev->hw);
}

int first_unit() {
    Model &m = model();
    std::lock_guard<std::recursive_mutex> lock(m.mutex);
    for (int unit = 0; unit < SOC_MAX_NUM_DEVICES; unit++) {
        if (m.units[unit]) {
            return unit;
        }
    }
    return -1;
}

// Lines collect until the unit is destroyed. One for a unit that does not exist is dropped without
// an error.
void shell_record(int unit, const std::string &line) {
    Model &m = model();
    std::lock_guard<std::recursive_mutex> lock(m.mutex);
    if (Device *dev = device(m, unit)) {
        dev->shell.push_back(line);
    }
}

int shell_fabric_init(int unit) {
    Model &m = model();
    std::lock_guard<std::recursive_mutex> lock(m.mutex);
    Device *dev = device(m, unit);
    if (dev == nullptr) {
        return SDK_E_UNIT;
    }
    dev->fabric_shell_inits++;
    return 0;
}

int device_create(int unit, uint16_t dev_id, uint16_t rev_id, void *cookie, soc_control_t **control) {
    Model &m = model();
    std::lock_guard<std::recursive_mutex> lock(m.mutex);
    if (m.units[unit]) {
        return SDK_E_EXISTS;
    }
    auto dev = std::make_unique<Device>();
    dev->control.unit = unit;
    dev->control.dev_id = dev_id;
    dev->control.rev_id = rev_id;
    dev->control.dev = {unit, dev_id, rev_id, cookie};
    // An ID that no family lists still gets a unit, but one without family registers, hardware
    // record or link watch.
    if (const ChipFamily *chip = family_by_device(dev_id)) {
        for (const Family &f : m.families) {
            if (f.chip == chip) {
                dev->family = &f;
            }
        }
        dev->hw = hw::bind(static_cast<uint32_t>(unit), dev_id);
        link::watch(unit, dev->hw, chip->max_links);
    }
    // Noted before the values are loaded: should the record change in between, the next access
    // sees a different generation and loads them again.
    dev->generation = hw::generation(dev->hw);
    load_reset_values(m, dev.get());
    intr_reloaded(unit);
    *control = &dev->control;
    // Moving the unique_ptr does not move the device itself, so the control pointer handed out
    // above stays valid.
    m.units[unit] = std::move(dev);
    return 0;
}

int device_init(int unit, const soc_cm_device_vectors_t *vectors) {
    Model &m = model();
    std::lock_guard<std::recursive_mutex> lock(m.mutex);
    Device *dev = device(m, unit);
    if (dev == nullptr) {
        return SDK_E_UNIT;
    }
    // The vectors are copied, so the caller's structure may go away afterwards. A second call
    // replaces them.
    dev->control.vectors = *vectors;
    dev->control.device_init_done = 1;
    dev->vectors_set = true;
    return 0;
}

int device_destroy(int unit) {
    Model &m = model();
    std::lock_guard<std::recursive_mutex> lock(m.mutex);
    if (device(m, unit) == nullptr) {
        return SDK_E_UNIT;
    }
    // This frees control and the recorded shell lines too, so pointers into the device end here.
    // The interrupt model and the link watch keep state by unit number and are told separately,
    // before the number can be used again.
    m.units[unit].reset();
    intr_reset(unit);
    link::unwatch(unit);
    return 0;
}

}  // namespace sdk

using sdk::model;

// The description lookups for the API library (sdk_model_api.h): the names
// handed out are the description's own, valid while the caller holds the lock.
namespace {

// Makes a view and not a full copy: the name still points into the definition's own string. The
// derived flag is not passed on.
sdk_model_reg_t c_reg(const sdk::RegDef &d) {
    return sdk_model_reg_t{d.name.c_str(), d.id, d.addr, d.width, d.flags, d.reset, d.forces};
}

sdk_model_mem_t c_mem(const sdk::MemDef &d) { return sdk_model_mem_t{d.name.c_str(), d.id, d.entries, d.words}; }

// One definition found under the lock, handed out through conv; 1, or 0 without it.
template <class Def, class C, class Find>
int hand_out(C *out, C (*conv)(const Def &), Find find) {
    if (out == nullptr) return 0;
    sdk::Model &m = model();
    std::lock_guard<std::recursive_mutex> lock(m.mutex);
    // Making the key string inside find can run out of memory. That is reported as not found, so
    // that the exception does not run into a C caller.
    try {
        const Def *d = find(m);
        if (d == nullptr) return 0;
        *out = conv(*d);
        return 1;
    } catch (const std::bad_alloc &) {
        return 0;
    }
}

// Every definition of the unit by key, the test's description first where both have one.
template <class Key, class Def, class C>
int hand_out_all(int unit, const std::map<Key, Def> sdk::Description::*defs, C (*conv)(const Def &),
                 void (*fn)(void *, const C *), void *ctx) {
    if (fn == nullptr) return SDK_E_PARAM;
    sdk::Model &m = model();
    std::lock_guard<std::recursive_mutex> lock(m.mutex);
    const sdk::Device *dev = sdk::device(m, unit);
    if (dev == nullptr) return SDK_E_UNIT;
    try {
        std::map<Key, const Def *> all;
        for (const sdk::Description *d : sdk::descriptions(m, dev)) {
            // emplace keeps an entry that is already there, so the order of the descriptions
            // decides who wins. Pointers are collected to avoid copying the definitions, and the
            // map then gives them in key order.
            for (const auto &e : d->*defs) all.emplace(e.first, &e.second);
        }
        for (const auto &e : all) {
            const C c = conv(*e.second);
            // c lasts for this one call, so fn must copy what it wants to keep. fn runs under the
            // model lock and must not change the descriptions, since the map holds pointers into
            // them.
            fn(ctx, &c);
        }
    } catch (const std::bad_alloc &) {
        return SDK_E_MEMORY;
    }
    return 0;
}

}  // namespace

extern "C" {

int sdk_model_reg_by_name(int unit, const char *name, sdk_model_reg_t *out) {
    if (name == nullptr) return 0;
    // The name is turned into a std::string explicitly because def_by deduces its key type from
    // both the index and the key, and the two have to agree.
    return hand_out(out, c_reg, [&](sdk::Model &m) {
        return sdk::def_by(m, sdk::device(m, unit), &sdk::Description::reg_names, std::string(name));
    });
}

int sdk_model_reg_by_id(int unit, uint32_t id, sdk_model_reg_t *out) {
    return hand_out(out, c_reg, [&](sdk::Model &m) {
        return sdk::def_by(m, sdk::device(m, unit), &sdk::Description::reg_ids, id);
    });
}

int sdk_model_mem_by_name(int unit, const char *name, sdk_model_mem_t *out) {
    if (name == nullptr) return 0;
    return hand_out(out, c_mem,
                    [&](sdk::Model &m) { return sdk::mem_def_by_name(m, sdk::device(m, unit), std::string(name)); });
}

int sdk_model_mem_by_id(int unit, uint32_t id, sdk_model_mem_t *out) {
    return hand_out(out, c_mem, [&](sdk::Model &m) { return sdk::mem_def(m, sdk::device(m, unit), id); });
}

int sdk_model_unit_regs(int unit, sdk_model_reg_fn fn, void *ctx) {
    return hand_out_all(unit, &sdk::Description::regs, c_reg, fn, ctx);
}

int sdk_model_unit_mems(int unit, sdk_model_mem_fn fn, void *ctx) {
    return hand_out_all(unit, &sdk::Description::mems, c_mem, fn, ctx);
}

}  // extern "C"

extern "C" {

// Gives an estimate and not a measurement: map entries are charged a fixed cost, and memories
// count only by the pages that hold data. The test description is not included.
size_t sdk_test_model_bytes(void) {
    constexpr size_t kPage = 4096;
    constexpr size_t kNode = 64;  // a map node's own bytes, about
    sdk::Model &m = model();
    std::lock_guard<std::recursive_mutex> lock(m.mutex);
    size_t bytes = 0;
    for (const sdk::Family &f : m.families)
        bytes += (f.desc.regs.size() + f.desc.reg_ids.size() + f.desc.reg_names.size() + f.desc.mems.size() +
                  f.desc.mem_names.size()) *
                 (kNode + sizeof(sdk::RegDef));
    for (const auto &dev : m.units) {
        if (!dev) continue;
        bytes += sizeof *dev;
        for (const auto &r : dev->regs) bytes += kNode + r.second.capacity();
        for (const auto &[id, mem] : dev->mems) {
            const sdk::MemDef *def = sdk::mem_def(m, dev.get(), id);
            if (def == nullptr || mem.words == nullptr) continue;
            // Pages holding a written (non-zero) word; the others were never written.
            const size_t size = static_cast<size_t>(def->entries) * def->words * sizeof(uint32_t);
            const unsigned char *p = reinterpret_cast<const unsigned char *>(mem.words.get());
            for (size_t off = 0; off < size; off += kPage) {
                // The last piece may be shorter than a page: 10000 bytes are looked at as 4096,
                // 4096 and 1808.
                const size_t len = size - off < kPage ? size - off : kPage;
                if (std::any_of(p + off, p + off + len, [](unsigned char b) { return b != 0; })) bytes += len;
            }
        }
    }
    return bytes;
}

int sdk_hw_reg_read(int unit, uint64_t addr, void *buf, uint32_t len) {
    // A null buffer is accepted only together with a length of 0.
    if (buf == nullptr && len != 0) {
        return SDK_E_PARAM;
    }
    return sdk::reg_read_bytes(unit, addr, static_cast<uint8_t *>(buf), len);
}

int sdk_hw_reg_write(int unit, uint64_t addr, const void *buf, uint32_t len) {
    if (buf == nullptr && len != 0) {
        return SDK_E_PARAM;
    }
    return sdk::reg_write_bytes(unit, addr, static_cast<const uint8_t *>(buf), len);
}

int sdk_hw_board(uint32_t pd_card_type, uint32_t *asics, uint16_t *dev_id, uint16_t *rev_id) {
    for (size_t i = 0; i < sdk::kChipFamilyCount; i++) {
        // Each board list ends at card type 0, so asking for 0 finds nothing. The outputs are
        // optional and are written only when a board matches.
        for (const sdk::ChipBoard *b = sdk::kChipFamilies[i].boards; b->pd_card_type != 0; b++) {
            if (b->pd_card_type == pd_card_type) {
                if (asics != nullptr) {
                    *asics = b->asics;
                }
                if (dev_id != nullptr) {
                    *dev_id = b->dev_id;
                }
                if (rev_id != nullptr) {
                    *rev_id = b->rev_id;
                }
                return 0;
            }
        }
    }
    return SDK_E_NOT_FOUND;
}

uint32_t sdk_hw_unit_class(int unit) {
    sdk::Model &m = model();
    std::lock_guard<std::recursive_mutex> lock(m.mutex);
    sdk::Device *dev = sdk::device(m, unit);
    // 0 stands both for a missing unit and for one without a family.
    return dev != nullptr && dev->family != nullptr ? dev->family->chip->asic_class : 0;
}

int sdk_hw_unit_asic(int unit) {
    sdk::Model &m = model();
    std::lock_guard<std::recursive_mutex> lock(m.mutex);
    sdk::Device *dev = sdk::device(m, unit);
    return dev != nullptr ? dev->hw : -1;
}

int sdk_model_hooks_register(const sdk_model_hooks_t *hooks) {
    if (hooks == nullptr || hooks->version != SDK_MODEL_HOOKS_VERSION) {
        return SDK_E_PARAM;
    }
    // The table is kept by pointer and not copied, so it has to stay valid for as long as the
    // model may call it. A later registration replaces the earlier one.
    sdk::registered_hooks.store(hooks);
    return 0;
}

void sdk_test_reset(void) {
    const sdk_model_hooks_t *h = sdk::registered_hooks.load();
    // Before the model's lock: the SDK's threads may be waiting for it.
    if (h != nullptr && h->stop != nullptr) {
        h->stop();
    }
    sdk::Model &m = model();
    std::lock_guard<std::recursive_mutex> lock(m.mutex);
    if (h != nullptr && h->reset != nullptr) {
        h->reset();
    }
    // Units, faults and hardware state go, but the registers and memories defined by tests and the
    // registered hooks stay; sdk_test_chip_clear is what removes the definitions.
    for (int unit = 0; unit < SOC_MAX_NUM_DEVICES; unit++) {
        m.units[unit].reset();
    }
    m.faults.clear();
    sdk::intr_reset(-1);
    sdk::link::unwatch(-1);
    sdk::hw::reset();
}

int sdk_test_reg_define(const char *name, uint32_t id, uint64_t addr, unsigned width, uint32_t flags, uint64_t reset) {
    sdk::Model &m = model();
    std::lock_guard<std::recursive_mutex> lock(m.mutex);
    sdk::Description &d = m.test;
    std::string n = name != nullptr ? name : "";
    // Defining an address again is allowed. An id or name that already belongs to another address
    // is refused, before anything has changed.
    if (width == 0 || width > SDK_REG_MAX_WIDTH || (id != 0 && d.reg_ids.count(id) && d.reg_ids[id] != addr) ||
        (!n.empty() && d.reg_names.count(n) && d.reg_names[n] != addr)) {
        return -1;
    }
    // A test register never forces another one, hence the 0. Existing units keep the bytes they
    // hold; the new reset value reaches a unit when its registers are next loaded.
    d.regs[addr] = {n, id, addr, width, flags, reset, 0, sdk::link::derives(n)};
    sdk::intr_reloaded(-1);
    if (id != 0) {
        d.reg_ids[id] = addr;
    }
    if (!n.empty()) {
        d.reg_names[n] = addr;
    }
    return 0;
}

int sdk_test_mem_define(const char *name, uint32_t id, uint32_t entries, uint32_t words) {
    sdk::Model &m = model();
    std::lock_guard<std::recursive_mutex> lock(m.mutex);
    sdk::Description &d = m.test;
    std::string n = name != nullptr ? name : "";
    // Unlike registers, memories cannot be redefined: an id or name already in the test
    // description is refused even with the same shape. An id of 0 is ordinary here and can be
    // looked up.
    if (words == 0 || d.mems.count(id) || (!n.empty() && d.mem_names.count(n))) {
        return -1;
    }
    d.mems[id] = {n, id, entries, words};
    if (!n.empty()) {
        d.mem_names[n] = id;
    }
    return 0;
}

void sdk_test_chip_clear(void) {
    sdk::Model &m = model();
    std::lock_guard<std::recursive_mutex> lock(m.mutex);
    // Units keep the bytes already stored for these registers; from now on they are read by the
    // family's description, or by none.
    m.test.clear();
    sdk::intr_reloaded(-1);
}

// A failed read also gives 0, so a test that must tell the two apart uses sdk_test_reg_get_bytes.
// The read takes the normal path, with the hook and the interrupt adjustments.
uint64_t sdk_test_reg_get(int unit, uint64_t addr) {
    uint64_t value = 0;
    return sdk::reg_read(unit, addr, &value) == 0 ? value : 0;
}

int sdk_test_reg_get_bytes(int unit, uint64_t addr, void *buf, uint32_t len) {
    return buf != nullptr && sdk::reg_read_bytes(unit, addr, static_cast<uint8_t *>(buf), len) == 0 ? 0 : -1;
}

int sdk_test_reg_set_bytes(int unit, uint64_t addr, const void *buf, uint32_t len) {
    sdk::Model &m = model();
    std::lock_guard<std::recursive_mutex> lock(m.mutex);
    sdk::Device *dev = nullptr;
    const sdk::RegDef *def = nullptr;
    // Unlike reg_write_bytes, this path ignores the read-only and write-1-to-clear rules, raises
    // nothing in other registers and calls neither the hook nor intr_after_write. A test can thus
    // plant a value that a driver's write could not.
    if (buf == nullptr || sdk::prepare(m, unit, addr, len, &dev, &def) != 0) {
        return -1;
    }
    const uint8_t *b = static_cast<const uint8_t *>(buf);
    std::vector<uint8_t> v(b, b + len);
    if (def != nullptr) {
        // The given bytes replace the low end and the rest is kept: one byte 0xff set on a
        // four-byte register holding 0x11223344 gives 0x112233ff. prepare has already made sure
        // that len fits, which the copy relies on.
        std::vector<uint8_t> cur = sdk::current(dev, def, addr);
        cur.resize(def->bytes(), 0);
        std::copy(v.begin(), v.end(), cur.begin());
        v = std::move(cur);
    }
    sdk::store(dev, def, addr, std::move(v));
    return 0;
}

int sdk_test_reg_set(int unit, uint64_t addr, uint64_t value) {
    uint8_t bytes[8];
    for (int i = 0; i < 8; i++) {
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    }
    return sdk_test_reg_set_bytes(unit, addr, bytes, sdk::word_length(unit, addr));
}

uint32_t sdk_test_mem_get(int unit, uint32_t mem_id, uint32_t index, uint32_t word) {
    std::vector<uint32_t> words;
    return sdk::mem_read(unit, mem_id, index, &words) == 0 && word < words.size() ? words[word] : 0;
}

int sdk_test_mem_set(int unit, uint32_t mem_id, uint32_t index, uint32_t word, uint32_t value) {
    std::vector<uint32_t> words;
    // The whole entry is read, changed in one word and written back, because mem_write clears the
    // words it is not given.
    if (sdk::mem_read(unit, mem_id, index, &words) != 0 || word >= words.size()) {
        return -1;
    }
    words[word] = value;
    return sdk::mem_write(unit, mem_id, index, words) == 0 ? 0 : -1;
}

const soc_cm_device_vectors_t *sdk_test_unit_vectors(int unit) {
    sdk::Model &m = model();
    std::lock_guard<std::recursive_mutex> lock(m.mutex);
    sdk::Device *dev = sdk::device(m, unit);
    // The pointer leads into the device, so it ends with the unit.
    return dev != nullptr && dev->vectors_set ? &dev->control.vectors : nullptr;
}

int sdk_test_fabric_shell_inits(int unit) {
    sdk::Model &m = model();
    std::lock_guard<std::recursive_mutex> lock(m.mutex);
    sdk::Device *dev = sdk::device(m, unit);
    return dev != nullptr ? dev->fabric_shell_inits : -1;
}

void sdk_test_fail(const char *call, int unit, int rc, int count) {
    if (call == nullptr) {
        return;
    }
    sdk::Model &m = model();
    std::lock_guard<std::recursive_mutex> lock(m.mutex);
    // Removes what was set earlier for this call and exactly this unit, so a new fault replaces
    // the old one, and an rc or count of 0 only clears. Here -1 is compared as a plain value:
    // clearing it leaves a fault set for unit 0 in place.
    auto range = m.faults.equal_range(call);
    for (auto it = range.first; it != range.second;) {
        it = it->second.unit == unit ? m.faults.erase(it) : std::next(it);
    }
    if (rc != 0 && count != 0) {
        m.faults.insert({call, {unit, rc, count}});
    }
}

size_t sdk_test_shell_count(int unit) {
    sdk::Model &m = model();
    std::lock_guard<std::recursive_mutex> lock(m.mutex);
    sdk::Device *dev = sdk::device(m, unit);
    return dev != nullptr ? dev->shell.size() : 0;
}

int sdk_test_shell_line(int unit, size_t i, char *buf, size_t len) {
    sdk::Model &m = model();
    std::lock_guard<std::recursive_mutex> lock(m.mutex);
    sdk::Device *dev = sdk::device(m, unit);
    if (dev == nullptr || i >= dev->shell.size() || buf == nullptr || len == 0) {
        return -1;
    }
    // A line that does not fit is cut to len - 1 characters and still ends with a zero byte; the
    // result is 0 all the same.
    snprintf(buf, len, "%s", dev->shell[i].c_str());
    return 0;
}

}  // extern "C"
