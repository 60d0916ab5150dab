// The simulated devices behind the SDK's units: one register file and set
// of memories per unit, shaped by one chip description, and the device
// table that creates and removes them.
#include "sdk_model.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <iterator>

#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "sdk_shr.h"
#include "sdk_soc.h"
#include "sdk_test.h"

namespace sdk {
namespace {

struct Device {
    soc_control_t control{};
    bool vectors_set = false;
    std::unordered_map<uint64_t, uint64_t> regs;
    std::map<uint32_t, std::vector<uint32_t>> mems; // entries x words, row-major
    std::vector<std::string> shell;
};

struct Fault {
    int unit;
    int rc;
    int count; // -1: every call
};

struct Model {
    std::recursive_mutex mutex;
    std::map<uint64_t, RegDef> regs;        // by address
    std::map<uint32_t, uint64_t> reg_ids;   // id -> address
    std::map<std::string, uint64_t> reg_names;
    std::map<uint32_t, MemDef> mems;        // by id
    std::map<std::string, uint32_t> mem_names;
    std::unique_ptr<Device> units[SOC_MAX_NUM_DEVICES];
    std::multimap<std::string, Fault> faults;
};

Model &model()
{
    static Model m;
    return m;
}

uint64_t width_mask(unsigned width) { return width >= 64 ? ~0ull : (1ull << width) - 1; }

Device *device(Model &m, int unit)
{
    return unit >= 0 && unit < SOC_MAX_NUM_DEVICES ? m.units[unit].get() : nullptr;
}

// The memory of a unit, created zero-filled on first use; null when undescribed.
std::vector<uint32_t> *memory(Model &m, Device *dev, uint32_t id, const MemDef **def)
{
    auto d = m.mems.find(id);
    if (d == m.mems.end()) {
        return nullptr;
    }
    *def = &d->second;
    auto &words = dev->mems[id];
    if (words.empty()) {
        words.assign(static_cast<size_t>(d->second.entries) * d->second.words, 0);
    }
    return &words;
}

}  // namespace

int fault(const char *call, int unit)
{
    Model &m = model();
    std::lock_guard<std::recursive_mutex> lock(m.mutex);
    auto range = m.faults.equal_range(call);
    for (auto it = range.first; it != range.second; ++it) {
        Fault &f = it->second;
        if (f.unit != -1 && f.unit != unit) {
            continue;
        }
        int rc = f.rc;
        if (f.count > 0 && --f.count == 0) {
            m.faults.erase(it);
        }
        return rc;
    }
    return 0;
}

namespace {

// A description found through an index (name or id -> key) into its table.
template <class Index, class Table, class Def>
bool find_def(const Index &index, const typename Index::key_type &key, const Table &table, Def *out)
{
    std::lock_guard<std::recursive_mutex> lock(model().mutex);
    auto it = index.find(key);
    if (it == index.end()) {
        return false;
    }
    *out = table.at(it->second);
    return true;
}

}  // namespace

bool reg_by_name(const std::string &name, RegDef *out) { return find_def(model().reg_names, name, model().regs, out); }

bool reg_by_id(uint32_t id, RegDef *out) { return find_def(model().reg_ids, id, model().regs, out); }

bool mem_by_name(const std::string &name, MemDef *out) { return find_def(model().mem_names, name, model().mems, out); }

bool mem_by_id(uint32_t id, MemDef *out)
{
    std::lock_guard<std::recursive_mutex> lock(model().mutex);
    auto it = model().mems.find(id);
    if (it == model().mems.end()) {
        return false;
    }
    *out = it->second;
    return true;
}

int reg_read(int unit, uint64_t addr, uint64_t *value)
{
    Model &m = model();
    std::lock_guard<std::recursive_mutex> lock(m.mutex);
    Device *dev = device(m, unit);
    if (dev == nullptr) {
        return SDK_E_UNIT;
    }
    auto it = dev->regs.find(addr);
    *value = it != dev->regs.end() ? it->second : 0;
    return 0;
}

int reg_write(int unit, uint64_t addr, uint64_t value)
{
    Model &m = model();
    std::lock_guard<std::recursive_mutex> lock(m.mutex);
    Device *dev = device(m, unit);
    if (dev == nullptr) {
        return SDK_E_UNIT;
    }
    auto def = m.regs.find(addr);
    if (def == m.regs.end()) {
        dev->regs[addr] = value;
        return 0;
    }
    uint64_t &cur = dev->regs[addr];
    value &= width_mask(def->second.width);
    if (def->second.flags & SDK_REG_RO) {
        return 0;
    }
    cur = (def->second.flags & SDK_REG_W1C) ? cur & ~value : value;
    return 0;
}

namespace {

// The words of one entry of a unit's memory; call under the model lock. 0 or an SDK code.
int entry_at(Model &m, int unit, uint32_t id, uint32_t index, uint32_t **first, uint32_t *count)
{
    Device *dev = device(m, unit);
    if (dev == nullptr) {
        return SDK_E_UNIT;
    }
    const MemDef *def = nullptr;
    std::vector<uint32_t> *mem = memory(m, dev, id, &def);
    if (mem == nullptr) {
        return SDK_E_BADID;
    }
    if (index >= def->entries) {
        return SDK_E_PARAM;
    }
    *first = mem->data() + static_cast<size_t>(index) * def->words;
    *count = def->words;
    return 0;
}

}  // namespace

int mem_read(int unit, uint32_t id, uint32_t index, std::vector<uint32_t> *words)
{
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

int mem_write(int unit, uint32_t id, uint32_t index, const std::vector<uint32_t> &words)
{
    Model &m = model();
    std::lock_guard<std::recursive_mutex> lock(m.mutex);
    uint32_t *first = nullptr;
    uint32_t count = 0;
    if (int rc = entry_at(m, unit, id, index, &first, &count)) {
        return rc;
    }
    if (words.size() > count) {
        return SDK_E_PARAM;
    }
    std::fill(first, first + count, 0u);
    std::copy(words.begin(), words.end(), first);
    return 0;
}

int first_unit()
{
    Model &m = model();
    std::lock_guard<std::recursive_mutex> lock(m.mutex);
    for (int unit = 0; unit < SOC_MAX_NUM_DEVICES; unit++) {
        if (m.units[unit]) {
            return unit;
        }
    }
    return -1;
}

void shell_record(int unit, const std::string &line)
{
    Model &m = model();
    std::lock_guard<std::recursive_mutex> lock(m.mutex);
    if (Device *dev = device(m, unit)) {
        dev->shell.push_back(line);
    }
}

}  // namespace sdk

using sdk::model;

extern "C" {

soc_control_t *soc_control[SOC_MAX_NUM_DEVICES];

int soc_cm_init(void) { return sdk::fault("soc_cm_init", -1); }

int soc_cm_device_supported(uint16_t dev_id, uint8_t)
{
    return dev_id != 0 ? 0 : SDK_E_UNAVAIL;
}

int soc_cm_device_create_id(uint16_t dev_id, uint16_t rev_id, void *cookie, int unit)
{
    if (unit < 0 || unit >= SOC_MAX_NUM_DEVICES) {
        return SDK_E_UNIT;
    }
    if (int rc = sdk::fault("soc_cm_device_create_id", unit)) {
        return rc;
    }
    if (soc_cm_device_supported(dev_id, static_cast<uint8_t>(rev_id)) != 0) {
        return SDK_E_UNAVAIL;
    }
    sdk::Model &m = model();
    std::lock_guard<std::recursive_mutex> lock(m.mutex);
    if (m.units[unit]) {
        return SDK_E_EXISTS;
    }
    auto dev = std::make_unique<sdk::Device>();
    dev->control.unit = unit;
    dev->control.dev_id = dev_id;
    dev->control.rev_id = rev_id;
    dev->control.dev = {unit, dev_id, rev_id, cookie};
    for (const auto &[addr, def] : m.regs) {
        dev->regs[addr] = def.reset & sdk::width_mask(def.width);
    }
    soc_control[unit] = &dev->control;
    m.units[unit] = std::move(dev);
    return unit;
}

int soc_cm_device_init(int unit, soc_cm_device_vectors_t *vectors)
{
    if (vectors == nullptr) {
        return SDK_E_PARAM;
    }
    if (int rc = sdk::fault("soc_cm_device_init", unit)) {
        return rc;
    }
    sdk::Model &m = model();
    std::lock_guard<std::recursive_mutex> lock(m.mutex);
    sdk::Device *dev = sdk::device(m, unit);
    if (dev == nullptr) {
        return SDK_E_UNIT;
    }
    dev->control.vectors = *vectors;
    dev->control.device_init_done = 1;
    dev->vectors_set = true;
    return 0;
}

int soc_cm_device_destroy(int unit)
{
    if (int rc = sdk::fault("soc_cm_device_destroy", unit)) {
        return rc;
    }
    sdk::Model &m = model();
    std::lock_guard<std::recursive_mutex> lock(m.mutex);
    if (sdk::device(m, unit) == nullptr) {
        return SDK_E_UNIT;
    }
    soc_control[unit] = nullptr;
    m.units[unit].reset();
    return 0;
}

void sdk_test_reset(void)
{
    sdk::Model &m = model();
    std::lock_guard<std::recursive_mutex> lock(m.mutex);
    for (int unit = 0; unit < SOC_MAX_NUM_DEVICES; unit++) {
        soc_control[unit] = nullptr;
        m.units[unit].reset();
    }
    m.faults.clear();
    sdk_test_shell_input(nullptr);
    sdk_test_logfile(nullptr);
}

int sdk_test_reg_define(const char *name, uint32_t id, uint64_t addr, unsigned width, uint32_t flags,
                        uint64_t reset)
{
    sdk::Model &m = model();
    std::lock_guard<std::recursive_mutex> lock(m.mutex);
    std::string n = name != nullptr ? name : "";
    if ((id != 0 && m.reg_ids.count(id) && m.reg_ids[id] != addr) ||
        (!n.empty() && m.reg_names.count(n) && m.reg_names[n] != addr)) {
        return -1;
    }
    m.regs[addr] = {n, id, addr, width == 32 ? 32u : 64u, flags, reset};
    if (id != 0) {
        m.reg_ids[id] = addr;
    }
    if (!n.empty()) {
        m.reg_names[n] = addr;
    }
    return 0;
}

int sdk_test_mem_define(const char *name, uint32_t id, uint32_t entries, uint32_t words)
{
    sdk::Model &m = model();
    std::lock_guard<std::recursive_mutex> lock(m.mutex);
    std::string n = name != nullptr ? name : "";
    if (words == 0 || m.mems.count(id) || (!n.empty() && m.mem_names.count(n))) {
        return -1;
    }
    m.mems[id] = {n, id, entries, words};
    if (!n.empty()) {
        m.mem_names[n] = id;
    }
    return 0;
}

void sdk_test_chip_clear(void)
{
    sdk::Model &m = model();
    std::lock_guard<std::recursive_mutex> lock(m.mutex);
    m.regs.clear();
    m.reg_ids.clear();
    m.reg_names.clear();
    m.mems.clear();
    m.mem_names.clear();
}

uint64_t sdk_test_reg_get(int unit, uint64_t addr)
{
    uint64_t value = 0;
    return sdk::reg_read(unit, addr, &value) == 0 ? value : 0;
}

int sdk_test_reg_set(int unit, uint64_t addr, uint64_t value)
{
    sdk::Model &m = model();
    std::lock_guard<std::recursive_mutex> lock(m.mutex);
    sdk::Device *dev = sdk::device(m, unit);
    if (dev == nullptr) {
        return -1;
    }
    dev->regs[addr] = value;
    return 0;
}

uint32_t sdk_test_mem_get(int unit, uint32_t mem_id, uint32_t index, uint32_t word)
{
    std::vector<uint32_t> words;
    return sdk::mem_read(unit, mem_id, index, &words) == 0 && word < words.size() ? words[word] : 0;
}

int sdk_test_mem_set(int unit, uint32_t mem_id, uint32_t index, uint32_t word, uint32_t value)
{
    std::vector<uint32_t> words;
    if (sdk::mem_read(unit, mem_id, index, &words) != 0 || word >= words.size()) {
        return -1;
    }
    words[word] = value;
    return sdk::mem_write(unit, mem_id, index, words) == 0 ? 0 : -1;
}

const soc_cm_device_vectors_t *sdk_test_unit_vectors(int unit)
{
    sdk::Model &m = model();
    std::lock_guard<std::recursive_mutex> lock(m.mutex);
    sdk::Device *dev = sdk::device(m, unit);
    return dev != nullptr && dev->vectors_set ? &dev->control.vectors : nullptr;
}

void sdk_test_fail(const char *call, int unit, int rc, int count)
{
    if (call == nullptr) {
        return;
    }
    sdk::Model &m = model();
    std::lock_guard<std::recursive_mutex> lock(m.mutex);
    auto range = m.faults.equal_range(call);
    for (auto it = range.first; it != range.second;) {
        it = it->second.unit == unit ? m.faults.erase(it) : std::next(it);
    }
    if (rc != 0 && count != 0) {
        m.faults.insert({call, {unit, rc, count}});
    }
}

size_t sdk_test_shell_count(int unit)
{
    sdk::Model &m = model();
    std::lock_guard<std::recursive_mutex> lock(m.mutex);
    sdk::Device *dev = sdk::device(m, unit);
    return dev != nullptr ? dev->shell.size() : 0;
}

int sdk_test_shell_line(int unit, size_t i, char *buf, size_t len)
{
    sdk::Model &m = model();
    std::lock_guard<std::recursive_mutex> lock(m.mutex);
    sdk::Device *dev = sdk::device(m, unit);
    if (dev == nullptr || i >= dev->shell.size() || buf == nullptr || len == 0) {
        return -1;
    }
    snprintf(buf, len, "%s", dev->shell[i].c_str());
    return 0;
}

}  // extern "C"
