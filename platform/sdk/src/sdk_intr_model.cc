// The device model's interrupts over the interrupt map of each family: the
// status, mask and test registers, the unit's interrupt line, and the
// injected faults of the tests (sdk_intr_test.h). The SDK's calls on them
// are in sdk_intr.cc.
#include <string.h>

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "sdk_intr_model.h"
#include "sdk_intr_test.h"
#include "sdk_model.h"
#include "sdk_shr.h"
#include "sdk_soc.h"
#include "sdk_test.h"
#ifdef SDK_WITH_BDE
#include "bde_test.h"
#endif

namespace sdk {

// Never destroyed: threads of the driver may still take an interrupt while the process exits.
IntrState &intr_state() {
    static IntrState *s = new IntrState;
    return *s;
}

namespace {

using Index = IntrIndex;
using State = IntrState;
using UnitIntr = IntrUnit;
using Action = IntrAction;

State &state() { return intr_state(); }

const Index *index_of(const char *family) {
    State &s = state();
    if (family == nullptr) return nullptr;
    auto it = s.indexes.find(family);
    if (it != s.indexes.end()) return &it->second;
    for (size_t i = 0; i < kIntrFamilyCount; i++) {
        const IntrFamily &f = kIntrFamilies[i];
        if (strcmp(f.name, family) != 0) continue;
        Index &x = s.indexes[family];
        x.family = &f;
        // An address is a status before a mask before a test; of two registers at one, the later.
        std::map<uint64_t, int> status, mask, test;
        for (size_t r = 0; r < f.reg_count; r++) {
            status[f.regs[r].status] = static_cast<int>(r);
            mask[f.regs[r].mask] = static_cast<int>(r);
            if (f.regs[r].test != 0) test[f.regs[r].test] = static_cast<int>(r);
            if (f.regs[r].parent >= 0) x.children[f.regs[r].parent].push_back(static_cast<int>(r));
        }
        for (const auto &[addr, r] : status) x.at.emplace(addr, IntrAt{kIntrStatus, r});
        for (const auto &[addr, r] : mask) x.at.emplace(addr, IntrAt{kIntrMask, r});
        for (const auto &[addr, r] : test) x.at.emplace(addr, IntrAt{kIntrTest, r});
        for (size_t k = 0; k < f.field_count; k++) {
            const IntrField &fd = f.fields[k];
            const uint64_t addr = f.regs[fd.reg].status;
            x.leaves[fd.name] = static_cast<int>(k);
            x.by_id[{fd.id, fd.instance}] = static_cast<int>(k);
            x.by_place[{SOC_REG_ADDR_BLOCK(addr), SOC_REG_ADDR_OFFSET(addr), fd.bit}] = static_cast<int>(k);
            x.first_field_of_id.emplace(fd.id, static_cast<int>(k));
            if (fd.link_role == kLinkTopology) x.topology.push_back(static_cast<int>(k));
            if (fd.link >= 0) x.by_link.emplace(std::make_pair(fd.link_role, fd.link), static_cast<int>(k));
        }
        return &x;
    }
    return nullptr;
}

// The unit's map (null without the unit or a map of its family). Every
// register access asks: the map of each family is kept by its description.
const Index *unit_index(int unit) {
    static std::map<const ChipFamily *, const Index *> *by_family = new std::map<const ChipFamily *, const Index *>;
    std::lock_guard<std::recursive_mutex> lock(model_mutex());
    const ChipFamily *f = unit_family(unit);
    if (f == nullptr) return nullptr;
    auto it = by_family->find(f);
    if (it != by_family->end()) return it->second;
    const Index *x = index_of(f->name);
    if (x != nullptr) by_family->emplace(f, x);
    return x;
}

bool adjusted32(RegSnapshot &regs, const UnitIntr &u, const Index &x, int r, uint32_t *value);

// The bits of status register r that its enabled children pending set, each
// child as a read of it shows it, down the tree.
uint32_t children_pending(RegSnapshot &regs, const UnitIntr &u, const Index &x, int r) {
    uint32_t bits = 0;
    auto ch = x.children.find(r);
    if (ch == x.children.end()) return 0;
    for (int c : ch->second) {
        const IntrReg &cg = x.family->regs[c];
        uint32_t cv = 0, cm = 0;
        if (cg.bit < 0 || cg.bit >= 32 || !adjusted32(regs, u, x, c, &cv)) continue;
        (void)snapshot_read32(regs, cg.mask, &cm);
        if ((cv & cm) != 0) bits |= 1u << cg.bit;
    }
    return bits;
}

// The value of status register r as a read of it shows it: its stored bits,
// its stuck bits and its enabled children pending; false where the read fails.
bool adjusted32(RegSnapshot &regs, const UnitIntr &u, const Index &x, int r, uint32_t *value) {
    const IntrReg &g = x.family->regs[r];
    if (!snapshot_read32(regs, g.status, value)) return false;
    auto st = u.stuck.find(g.status);
    if (st != u.stuck.end()) *value |= st->second;
    *value |= children_pending(regs, u, x, r);
    return true;
}

uint32_t read32(int unit, uint64_t addr) {
    uint8_t b[4] = {};
    if (reg_read_bytes(unit, addr, b, 4) != 0) return 0;
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
           static_cast<uint32_t>(b[3]) << 24;
}

void write32(int unit, uint64_t addr, uint32_t v) {
    uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                    static_cast<uint8_t>(v >> 24)};
    (void)reg_write_bytes(unit, addr, b, 4);
}

// Whether register r shows a pending bit under its mask, as a read of it
// would (its stored bits, its stuck bits, its pending children), looking
// only into the children on a path down to a register holding a bit: any
// other holds none and has none pending below it.
bool pending(RegSnapshot &regs, const UnitIntr &u, const Index &x, const std::vector<char> &on_path, int r) {
    const IntrReg &g = x.family->regs[r];
    uint32_t v = 0, mask = 0;
    (void)snapshot_read32(regs, g.status, &v);
    auto st = u.stuck.find(g.status);
    if (st != u.stuck.end()) v |= st->second;
    auto ch = x.children.find(r);
    if (ch != x.children.end()) {
        for (int c : ch->second) {
            const int bit = x.family->regs[c].bit;
            if (on_path[c] && bit >= 0 && bit < 32 && pending(regs, u, x, on_path, c)) v |= 1u << bit;
        }
    }
    (void)snapshot_read32(regs, g.mask, &mask);
    return (v & mask) != 0;
}

// Walks only up from the registers holding a bit, not the whole map: the
// line is looked at after every write of an interrupt register, and a
// driver enabling its links' interrupts writes thousands of them.
bool line_up(int unit, const Index &x) {
    UnitIntr &u = state().units[unit];
    // Kept between walks (under the model lock): no allocation per write.
    static std::vector<int> &from = *new std::vector<int>, &tops = *new std::vector<int>;
    std::vector<char> &on_path = u.path;
    u.walked = false;
    on_path.assign(x.family->reg_count, 0);
    from.clear();
    tops.clear();
    for (uint64_t addr : u.set_status) {
        auto it = x.at.find(addr);
        if (it != x.at.end() && it->second.kind == kIntrStatus) from.push_back(it->second.reg);
    }
    for (const auto &[addr, bits] : u.stuck) {
        auto it = x.at.find(addr);
        if (bits != 0 && it != x.at.end() && it->second.kind == kIntrStatus) from.push_back(it->second.reg);
    }
    if (from.empty()) {
        u.walked = true;
        return false;
    }
    for (int r : from) {
        for (; r >= 0 && !on_path[r]; r = x.family->regs[r].parent) {
            on_path[r] = 1;
            if (x.family->regs[r].parent < 0) tops.push_back(r);
        }
    }
    RegSnapshot regs = reg_snapshot(unit);
    bool up = false;
    for (size_t i = 0; i < tops.size() && !up; i++) up = pending(regs, u, x, on_path, tops[i]);
    // A walk that read only stored values holds until one on its path changes
    // (intr_stored), or the registers are reloaded (intr_reloaded); one that
    // found the unit away or read the hardware table's values is not kept.
    u.walked = regs.dev != nullptr && !regs.outside;
    return up;
}

void raise(int unit) {
    state().units[unit].raised++;
#ifdef SDK_WITH_BDE
    // A unit is the card's ASIC of its number (sdk_hw.h); its device on the BDE may sit elsewhere.
    (void)bde_test_raise_asic(static_cast<uint32_t>(unit));
#endif
}

// The line after a change; raised when it rose, or always (an injection).
void update_line(int unit, bool always) {
    State &s = state();
    std::lock_guard<std::recursive_mutex> lock(model_mutex());
    const Index *x = unit_index(unit);
    if (x == nullptr) return;
    UnitIntr &u = s.units[unit];
    // Nothing the last walk looked at has changed since: the line is as it was.
    if (!always && u.walked) return;
    const bool up = line_up(unit, *x);
    const bool rose = up && !u.line;
    u.line = up;
    if (up && (rose || always)) raise(unit);
}

// Sets field k's status bit as the hardware would (not a write: no clear). Call under the model lock.
void set_field(int unit, const Index &x, int k) {
    const IntrField &f = x.family->fields[k];
    const uint64_t status = x.family->regs[f.reg].status;
    uint8_t b[4] = {};
    (void)sdk_test_reg_get_bytes(unit, status, b, 4);
    b[f.bit / 8] |= static_cast<uint8_t>(1u << (f.bit % 8));
    (void)sdk_test_reg_set_bytes(unit, status, b, 4);
}

int leaf_of(int unit, const char *leaf, const Index **x) {
    *x = unit_index(unit);
    if (*x == nullptr || leaf == nullptr) return -1;
    auto it = (*x)->leaves.find(leaf);
    return it != (*x)->leaves.end() ? it->second : -1;
}

// Runs f(map, field number, field) on the unit's leaf under the model lock; -1 without the unit or leaf.
template <class F>
int on_leaf(int unit, const char *leaf, F &&f) {
    std::lock_guard<std::recursive_mutex> lock(model_mutex());
    const Index *x = nullptr;
    const int k = leaf_of(unit, leaf, &x);
    return k < 0 ? -1 : f(*x, k, x->family->fields[k]);
}

}  // namespace

const IntrIndex *intr_unit_index(int unit) { return unit_index(unit); }

void intr_write32(int unit, uint64_t addr, uint32_t v) { write32(unit, addr, v); }

IntrKind intr_kind(int unit, uint64_t addr, uint64_t *target) {
    const Index *x = unit_index(unit);
    if (x == nullptr) return kIntrNone;
    auto it = x->at.find(addr);
    if (it == x->at.end()) return kIntrNone;
    if (it->second.kind == kIntrTest) *target = x->family->regs[it->second.reg].status;
    return it->second.kind;
}

void intr_adjust_read(int unit, uint64_t addr, uint8_t *buf, uint32_t len) {
    State &s = state();
    std::lock_guard<std::recursive_mutex> lock(model_mutex());
    const Index *x = unit_index(unit);
    if (x == nullptr) return;
    auto it = x->at.find(addr);
    if (it == x->at.end() || it->second.kind != kIntrStatus) return;
    const UnitIntr &u = s.units[unit];
    uint32_t extra = 0;
    auto st = u.stuck.find(addr);
    if (st != u.stuck.end()) extra |= st->second;
    if (x->children.count(it->second.reg) != 0) {
        // The children as reads of them would show them, at one moment.
        RegSnapshot regs = reg_snapshot(unit);
        extra |= children_pending(regs, u, *x, it->second.reg);
    }
    for (uint32_t i = 0; i < len && i < 4; i++) buf[i] |= static_cast<uint8_t>(extra >> (8 * i));
}

void intr_stored(int unit, uint64_t addr, bool nonzero) {
    if (unit < 0 || unit >= SOC_MAX_NUM_DEVICES) return;
    const Index *x = unit_index(unit);
    if (x == nullptr) return;
    auto it = x->at.find(addr);
    if (it == x->at.end() || it->second.kind == kIntrTest) return;
    UnitIntr &u = state().units[unit];
    const int r = it->second.reg;
    if (u.walked && static_cast<size_t>(r) < u.path.size() && u.path[r]) u.walked = false;
    if (it->second.kind != kIntrStatus) return;
    const bool changed = nonzero ? u.set_status.insert(addr).second : u.set_status.erase(addr) != 0;
    if (changed) u.walked = false;
}

void intr_reloaded(int unit) {
    State &s = state();
    for (int u = 0; u < SOC_MAX_NUM_DEVICES; u++)
        if (unit < 0 || u == unit) s.units[u].walked = false;
}

void intr_after_write(int unit) {
    if (unit >= 0 && unit < SOC_MAX_NUM_DEVICES && !state().units[unit].batch) update_line(unit, false);
}

void intr_clear_all(int unit) {
    const Index *x = unit_index(unit);
    if (x == nullptr) return;
    UnitIntr &u = state().units[unit];
    u.batch = true;
    for (size_t r = 0; r < x->family->reg_count; r++) write32(unit, x->family->regs[r].status, 0xffffffffu);
    u.batch = false;
    update_line(unit, false);
}

void intr_links_changed(int unit, const std::vector<uint32_t> &updown, const std::vector<uint32_t> &signal,
                        bool topology) {
    const Index *x = unit_index(unit);
    if (x == nullptr) return;
    bool any = false;
    for (auto [role, links] : {std::make_pair(kLinkUpDown, &updown), std::make_pair(kLinkSignal, &signal)}) {
        for (uint32_t l : *links) {
            auto [from, to] = x->by_link.equal_range({role, static_cast<int>(l)});
            for (auto it = from; it != to; ++it) {
                set_field(unit, *x, it->second);
                any = true;
            }
        }
    }
    if (topology) {
        for (int k : x->topology) set_field(unit, *x, k);
        any = any || !x->topology.empty();
    }
    // Every change is an edge of its own, as at an injection: a walk under way may have passed the bit.
    if (any) update_line(unit, true);
}

void intr_reset(int unit) {
    State &s = state();
    std::lock_guard<std::recursive_mutex> lock(model_mutex());
    for (int u = 0; u < SOC_MAX_NUM_DEVICES; u++)
        if (unit < 0 || u == unit) s.units[u] = UnitIntr();
}

}  // namespace sdk

using namespace sdk;

extern "C" {

FABRIC_API int sdk_test_intr_inject(int unit, const char *leaf, uint32_t flags) {
    State &s = state();
    {
        std::lock_guard<std::recursive_mutex> lock(model_mutex());
        const Index *x = nullptr;
        const int k = leaf_of(unit, leaf, &x);
        if (k < 0) return -1;
        const IntrField &f = x->family->fields[k];
        const uint64_t status = x->family->regs[f.reg].status;
        if (flags & SDK_INTR_STUCK) {
            s.units[unit].stuck[status] |= 1u << f.bit;
            s.units[unit].walked = false;
        }
        set_field(unit, *x, k);
    }
    update_line(unit, true);
    return 0;
}

FABRIC_API int sdk_test_intr_clear(int unit, const char *leaf) {
    const int rc = on_leaf(unit, leaf, [&](const Index &x, int, const IntrField &f) {
        write32(unit, x.family->regs[f.reg].status, 1u << f.bit);
        return 0;
    });
    if (rc == 0) intr_after_write(unit);
    return rc;
}

FABRIC_API int sdk_test_intr_release(int unit, const char *leaf) {
    return on_leaf(unit, leaf, [&](const Index &x, int, const IntrField &f) {
        state().units[unit].stuck[x.family->regs[f.reg].status] &= ~(1u << f.bit);
        state().units[unit].walked = false;
        return 0;
    });
}

FABRIC_API int sdk_test_intr_status(int unit, const char *leaf) {
    return on_leaf(unit, leaf, [&](const Index &x, int, const IntrField &f) {
        return static_cast<int>((read32(unit, x.family->regs[f.reg].status) >> f.bit) & 1u);
    });
}

FABRIC_API int sdk_test_intr_id(int unit, const char *leaf, int *interrupt_id, int *instance) {
    return on_leaf(unit, leaf, [&](const Index &, int, const IntrField &f) {
        if (interrupt_id != nullptr) *interrupt_id = f.id;
        if (instance != nullptr) *instance = f.instance;
        return 0;
    });
}

FABRIC_API int sdk_test_intr_action(int unit, const char *leaf, int action, const char *text, const uint32_t words[4]) {
    return on_leaf(unit, leaf, [&](const Index &, int k, const IntrField &) {
        Action a{action, text != nullptr ? text : "", text != nullptr, {}};
        if (words != nullptr) memcpy(a.words, words, sizeof a.words);
        state().units[unit].actions[k] = a;
        return 0;
    });
}

FABRIC_API int sdk_test_intr_handler_rc(int unit, const char *leaf, int rc) {
    return on_leaf(unit, leaf, [&](const Index &, int k, const IntrField &) {
        state().units[unit].handler_rc[k] = rc;
        return 0;
    });
}

FABRIC_API uint32_t sdk_test_intr_raised(int unit) {
    State &s = state();
    std::lock_guard<std::recursive_mutex> lock(model_mutex());
    return unit >= 0 && unit < SOC_MAX_NUM_DEVICES ? s.units[unit].raised : 0;
}

FABRIC_API uint32_t sdk_test_intr_clears(int unit, int all) {
    State &s = state();
    std::lock_guard<std::recursive_mutex> lock(model_mutex());
    if (unit < 0 || unit >= SOC_MAX_NUM_DEVICES) return 0;
    return all ? s.units[unit].clears_all : s.units[unit].clears_one;
}

FABRIC_API int sdk_test_intr_sdk_masked(int unit) {
    State &s = state();
    std::lock_guard<std::recursive_mutex> lock(model_mutex());
    return unit >= 0 && unit < SOC_MAX_NUM_DEVICES && s.units[unit].sdk_masked ? 1 : 0;
}

}  // extern "C"
