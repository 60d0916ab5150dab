// The multicast table of each unit, its locks, the DMA channel that fills
// it from host memory, DMA buffers and multicast groups (sdk_mcast.h).
#include "sdk_mcast.h"

#include <string.h>

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "sdk_api.h"
#include "sdk_hw.h"
#include "sdk_model.h"
#include "sdk_shr.h"
#include "sdk_soc.h"
#include "sdk_test.h"

namespace {

constexpr uint32_t kSbusBase = 0x10000000u;  // SBUS address of table entry 0
constexpr uint32_t kAccType = 4;             // the table's access type
constexpr int kTableBlock = 0x11;            // the table's block
constexpr int kTimeoutUsec = 50000;
constexpr uint32_t kDefaultPolls = 2;

// A view of the table: its id and entries per array.
struct View {
    uint32_t id;
    uint32_t per;
};
constexpr View kViews[] = {{SOC_MEM_FE9600_MCAST_VIEW, 32768}, {SOC_MEM_FE3200_MCAST_VIEW, 65536}};

// The channels' control and status registers of every family: the hooks
// see every register access, and most are of no channel.
constexpr uint64_t kFe9600Channel = static_cast<uint64_t>(SOC_FE9600_SBUSDMA_BLOCK) << 40 | SOC_FE9600_SBUSDMA_BASE;
constexpr uint64_t kFe3200Channel = static_cast<uint64_t>(SOC_FE3200_SLAM_DMA_BLOCK) << 40 | SOC_FE3200_SLAM_DMA_BASE;
bool any_ctrl(uint64_t addr) { return addr == kFe9600Channel || addr == kFe3200Channel; }
// These offsets have to match the status addresses that regs_of() fills in. The read hook tests
// both, and a mismatch would make it ignore the polls that complete a transfer.
bool any_status(uint64_t addr) { return addr == kFe9600Channel + 0x24 || addr == kFe3200Channel + 0x1c; }

struct Regs {
    uint64_t ctrl, req, count, opcode, sbus, lo, hi, status;  // hi 0: the channel has none
};

// The channel registers of the unit's family; false for a unit of no family.
bool regs_of(int unit, Regs *r) {
    // The class picks the layout: class 3 has a high address register and its status at 0x24,
    // class 2 has none and its status at 0x1c. *r is left unset when the result is false.
    const uint32_t cls = sdk_hw_unit_class(unit);
    if (cls == 3) {
        const uint64_t b = kFe9600Channel;
        *r = {b, b + 0x4, b + 0x8, b + 0xc, b + 0x10, b + 0x14, b + 0x18, b + 0x24};
        return true;
    }
    if (cls == 2) {
        const uint64_t b = kFe3200Channel;
        *r = {b, b + 0x4, b + 0x8, b + 0xc, b + 0x10, b + 0x14, 0, b + 0x1c};
        return true;
    }
    return false;
}

// A copy of the channel registers taken at the start of a transfer. finish() works from it, so
// later writes to those registers do not affect a transfer that is under way.
struct Job {
    uint32_t index = 0;
    uint32_t count = 0;
    uint32_t beats = 0;
    uint32_t bus_lo = 0;
    uint32_t polls_left = 0;
};

// st mixes the injected settings (error, never, polls) with the counters, and its busy has to
// change together with the busy flag here because st is what callers are given.
struct Channel {
    bool busy = false;
    uint32_t ctrl = 0;  // the control value last written
    Job job;
    sdk_mcast_dma_state_t st{};
};

struct State {
    // Guards all the maps below for all units. The mutexes stored in two of them are handed out
    // and taken separately.
    std::recursive_mutex mutex;
    std::map<int, Channel> channels;
    std::map<std::pair<int, int>, sal_mutex_t> mem_locks;  // never freed: holders may outlive a unit
    std::map<int, sal_mutex_t> dma_locks;
    // Group ids in use. bcm_fabric_multicast_set() does not consult them when it writes a table
    // entry.
    std::map<int, std::set<int>> groups;
    // Per unit, from the local id without its 0x40000000 bit to the module id.
    std::map<int, std::map<int, int>> local_map;
};

State &state() {
    static State *s = new State;  // outlives every thread that may still hold a lock
    return *s;
}

// The caller holds s.mutex. A channel is made on first use, and a poll count of 0 marks it as new
// and gets the default. The reference stays valid while other units are added, until mcast_reset()
// clears the map.
Channel &channel(State &s, int unit) {
    Channel &c = s.channels[unit];
    if (c.st.polls == 0) c.st.polls = kDefaultPolls;
    return c;
}

}  // namespace

namespace sdk {

// Turns a memory, array and index into an entry of the memory that really holds it. A view's
// arrays lie one after another in the multicast table: array 1, index 5 is entry 32773 in the
// FE9600 view and 65541 in the FE3200 view. For a view, *def becomes the table's definition; any
// other memory keeps its own.
bool mcast_resolve(int unit, int mem, unsigned array, int index, uint32_t *table_index, MemDef *def) {
    if (index < 0 || !sdk::mem_by_id(unit, static_cast<uint32_t>(mem), def)) return false;
    for (const View &v : kViews) {
        if (static_cast<uint32_t>(mem) == v.id) {
            // Without this an index past the end of one array would land in the next.
            if (static_cast<uint32_t>(index) >= v.per) return false;
            sdk::MemDef table;
            if (!sdk::mem_by_id(unit, SOC_MEM_MCAST_TABLE, &table)) return false;
            *table_index = array * v.per + static_cast<uint32_t>(index);
            *def = table;
            return *table_index < table.entries;
        }
    }
    *table_index = static_cast<uint32_t>(index);
    // The table itself has only array 0. For other memories the array number is ignored.
    return array == 0 || mem != SOC_MEM_MCAST_TABLE;
}

}  // namespace sdk

namespace {

bool resolve(int unit, soc_mem_t mem, unsigned array, int index, uint32_t *table_index, sdk::MemDef *def) {
    return sdk::mcast_resolve(unit, mem, array, index, table_index, def);
}

uint32_t reg32(int unit, uint64_t addr) {
    // A failed read counts as 0, so a control register that cannot be read never looks like a
    // start.
    uint64_t v = 0;
    return sdk::reg_read(unit, addr, &v) == 0 ? static_cast<uint32_t>(v) : 0;
}

// The host memory behind a 32-bit bus address: the device's DMA pool lies in one 4 GiB window.
uint8_t *host_of(int unit, uint32_t lo) {
    if (!soc_unit_valid(unit) || soc_control[unit]->vectors.p2l == nullptr) return nullptr;
    soc_control_t *c = soc_control[unit];
    // Tries the 64 possible upper halves in turn and takes the first address that p2l maps: for lo
    // 0x1000 and hi 2 that is 0x200001000.
    for (uint64_t hi = 0; hi < 64; hi++) {
        void *p = c->vectors.p2l(&c->dev, static_cast<uintptr_t>(hi << 32 | lo));
        if (p != nullptr) return static_cast<uint8_t *>(p);
    }
    return nullptr;
}

// Ends the unit's transfer: copies it into the table (done) or not.
void finish(int unit, Channel &c, const Regs &r, bool copy) {
    // Stays 0 for an abort, so the status then shows neither done nor error.
    uint32_t status = 0;
    // An injected error fails the transfer before host memory or the table is touched.
    if (copy && !c.st.error) {
        const uint8_t *src = host_of(unit, c.job.bus_lo);
        // All limits are tested before the write, so a transfer that does not fit writes nothing.
        // The end is added up in 64 bits: index 0xffffffff with count 1 gives 4294967296 and is
        // refused, where 32 bits would wrap to 0.
        sdk::MemDef table;
        // The whole transfer under one hold of the model: a table's image is 131072 entries.
        const bool ok =
            src != nullptr && sdk::mem_by_id(unit, SOC_MEM_MCAST_TABLE, &table) && c.job.beats <= table.words &&
            c.job.index + static_cast<uint64_t>(c.job.count) <= table.entries &&
            sdk::mem_write_range(unit, SOC_MEM_MCAST_TABLE, c.job.index, c.job.count, src, c.job.beats) == 0;
        status = ok ? SOC_DMA_STAT_DONE : SOC_DMA_STAT_ERROR;
    } else if (copy) {
        status = SOC_DMA_STAT_ERROR;
    }
    if (status == SOC_DMA_STAT_DONE) c.st.completed++;
    if (status == SOC_DMA_STAT_ERROR) c.st.failed++;
    if (!copy) c.st.aborted++;
    c.busy = false;
    c.st.busy = 0;
    (void)sdk_test_reg_set(unit, r.status, status);
}

// Set while a hook runs, because the hooks read and write registers themselves and must not be
// entered again from there. It is per thread, so an access by another thread is not dropped but
// waits for the mutex.
thread_local bool in_hook = false;

}  // namespace

namespace sdk {

// A register of the unit was written: a start of its channel takes the transfer.
void mcast_dma_written(int unit, uint64_t addr) {
    Regs r;
    // The address is compared first, which ends most calls before the unit's class is looked up.
    // The last test drops the channel address of the other family.
    if (in_hook || !any_ctrl(addr) || !regs_of(unit, &r) || addr != r.ctrl) return;
    in_hook = true;
    State &s = state();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    Channel &c = channel(s, unit);
    const uint32_t ctrl = reg32(unit, r.ctrl);
    // Only a change of START from 0 to 1 begins a transfer. The bit stays set in c.ctrl after
    // completion, so the driver has to write it as 0 before it can start again.
    const bool rising = (ctrl & SOC_DMA_CTRL_START) && !(c.ctrl & SOC_DMA_CTRL_START);
    c.ctrl = ctrl;
    // On a busy channel an abort is acted on even if the same write sets START. A start while busy
    // is ignored.
    if ((ctrl & SOC_DMA_CTRL_ABORT) && c.busy) {
        finish(unit, c, r, false);
    } else if (rising && !c.busy) {
        const uint32_t sbus = reg32(unit, r.sbus);
        // An address below the table becomes 0xffffffff, which finish() refuses. Bad parameters
        // therefore show up as an error status when the transfer ends, not at its start.
        c.job.index = sbus >= kSbusBase ? sbus - kSbusBase : 0xffffffffu;
        c.job.count = reg32(unit, r.count);
        c.job.beats = reg32(unit, r.req) & SOC_DMA_REQ_BEATS_MASK;
        c.job.bus_lo = reg32(unit, r.lo);
        // Taken at the start, so a poll count injected later applies to the next transfer. The
        // error and never settings are read live and affect the current one.
        c.job.polls_left = c.st.polls;
        c.busy = true;
        c.st.busy = 1;
        c.st.started++;
        c.st.last_count = c.job.count;
        c.st.last_index = c.job.index;
        (void)sdk_test_reg_set(unit, r.status, 0);
    }
    in_hook = false;
}

// A register of the unit is about to be read: a read of the status is a poll.
void mcast_dma_read(int unit, uint64_t addr) {
    Regs r;
    if (in_hook || !any_status(addr) || !regs_of(unit, &r) || addr != r.status) return;
    in_hook = true;
    State &s = state();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    Channel &c = channel(s, unit);
    // With the default of 2 the first status read leaves one poll and the second runs the copy
    // before its value is returned, so that read already sees the result. While never is set the
    // countdown stands still, and it resumes once never is cleared.
    if (c.busy && !c.st.never && --c.job.polls_left == 0) finish(unit, c, r, true);
    in_hook = false;
}

// The unit's device is gone: its channel and groups with it.
void mcast_unit_gone(int unit) {
    State &s = state();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    auto it = s.channels.find(unit);
    // The channel is idled without finish(), so nothing is counted and no status is written.
    // Clearing ctrl lets the first START of a new device count as a rising edge. Injected settings
    // and counters are kept.
    if (it != s.channels.end()) {
        it->second.busy = false;
        it->second.ctrl = 0;
        it->second.st.busy = 0;
    }
    s.groups.erase(unit);
    s.local_map.erase(unit);
}

// Every unit gone, and the injected transfer faults and counts with them.
void mcast_reset() {
    State &s = state();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    // mem_locks and dma_locks are deliberately left out, since a thread may still hold one of
    // those mutexes.
    s.channels.clear();
    s.groups.clear();
    s.local_map.clear();
}

}  // namespace sdk

extern "C" {

int soc_mem_index_max(int unit, soc_mem_t mem) {
    sdk::MemDef d;
    // The sign of mem is tested before the cast. An unknown memory gives -1, which the block and
    // flags calls below use as their test for existence.
    return mem >= 0 && sdk::mem_by_id(unit, static_cast<uint32_t>(mem), &d) ? static_cast<int>(d.entries) - 1 : -1;
}

int soc_mem_entry_words(int unit, soc_mem_t mem) {
    sdk::MemDef d;
    return mem >= 0 && sdk::mem_by_id(unit, static_cast<uint32_t>(mem), &d) ? static_cast<int>(d.words) : 0;
}

int soc_mem_entry_bytes(int unit, soc_mem_t mem) { return 4 * soc_mem_entry_words(unit, mem); }

const char *soc_mem_ufname(int unit, soc_mem_t mem) {
    // The returned pointer refers to this buffer and is good only until the next call on the same
    // thread, so two names cannot be used in one print call without copying the first.
    static thread_local std::string name;
    sdk::MemDef d;
    name = mem >= 0 && sdk::mem_by_id(unit, static_cast<uint32_t>(mem), &d) && !d.name.empty() ? d.name : "?";
    return name.c_str();
}

int soc_mem_block_any(int unit, soc_mem_t mem) { return soc_mem_index_max(unit, mem) >= 0 ? kTableBlock : -1; }

const char *soc_block_name(int, int block) { return block == kTableBlock ? "FMC" : "?"; }

uint32_t soc_mem_flags(int unit, soc_mem_t mem) {
    return soc_mem_index_max(unit, mem) >= 0 ? kAccType << SOC_MEM_ACC_TYPE_SHIFT : 0;
}

// Gives the address form that a transfer start turns back into a table index: FE9600 view, array
// 2, index 1 is entry 65537, so 0x10010001. On failure the result is 0 and *acc_type is not
// written.
uint32_t soc_mem_addr_get(int unit, soc_mem_t mem, unsigned array, int, int index, uint8_t *acc_type) {
    uint32_t at = 0;
    sdk::MemDef def;
    if (!resolve(unit, mem, array, index, &at, &def)) return 0;
    if (acc_type != nullptr) *acc_type = static_cast<uint8_t>(kAccType);
    return kSbusBase + at;
}

int soc_mem_array_read_range(int unit, soc_mem_t mem, unsigned array, int copyno, int index_min, int index_max,
                             void *buf) {
    (void)copyno;
    if (int rc = sdk::fault("soc_mem_array_read_range", unit)) return rc;
    if (buf == nullptr || index_max < index_min) return SDK_E_PARAM;
    sal_mutex_t lock = soc_mem_lock_get(unit, mem);
    if (lock == nullptr) return SDK_E_UNIT;
    sal_mutex_take(lock, sal_mutex_FOREVER);
    int rc = 0;
    uint8_t *out = static_cast<uint8_t *>(buf);
    // Both ends resolving, the range lies in one run of the table: read at once
    // (a whole table's check is otherwise seconds under load).
    uint32_t lo = 0, hi = 0;
    sdk::MemDef lo_def, hi_def;
    // The fast path needs both ends in the same memory and as far apart there as the indexes asked
    // for. If it does not apply or its read fails, the loop below goes entry by entry.
    if (resolve(unit, mem, array, index_min, &lo, &lo_def) && resolve(unit, mem, array, index_max, &hi, &hi_def) &&
        lo_def.id == hi_def.id && hi - lo == static_cast<uint32_t>(index_max - index_min) &&
        (rc = sdk::mem_read_range(unit, lo_def.id, lo, hi - lo + 1, out)) == 0) {
        sal_mutex_give(lock);
        return 0;
    }
    // Drops the error of the fast path, so the loop alone decides the result.
    rc = 0;
    // Stops at the first entry that fails, with the entries before it already in buf.
    for (int i = index_min; rc == 0 && i <= index_max; i++) {
        uint32_t at = 0;
        sdk::MemDef def;
        std::vector<uint32_t> words;
        if (!resolve(unit, mem, array, i, &at, &def)) {
            rc = SDK_E_PARAM;
        } else if ((rc = sdk::mem_read(unit, def.id, at, &words)) == 0) {
            memcpy(out, words.data(), words.size() * 4);
            out += words.size() * 4;
        }
    }
    sal_mutex_give(lock);
    return rc;
}

int soc_mem_array_read(int unit, soc_mem_t mem, unsigned array, int copyno, int index, void *entry) {
    // The range call checks its own fault as well, so a single read fails if either name has one
    // set.
    if (int rc = sdk::fault("soc_mem_array_read", unit)) return rc;
    return soc_mem_array_read_range(unit, mem, array, copyno, index, index, entry);
}

// A unit's lock is made with its first device and kept after it: a holder
// can give it back while the unit is away.
sal_mutex_t soc_mem_lock_get(int unit, soc_mem_t mem) {
    State &s = state();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    auto it = s.mem_locks.find({unit, mem});
    // Looked up before the unit is checked, so a lock that exists is still returned while its unit
    // is absent. Only making a new one needs a valid unit.
    if (it != s.mem_locks.end()) return it->second;
    if (!soc_unit_valid(unit)) return nullptr;
    return s.mem_locks[{unit, mem}] = sal_mutex_create("memory lock");
}

sal_mutex_t soc_tslam_dma_lock_get(int unit) {
    State &s = state();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    auto it = s.dma_locks.find(unit);
    // Same order as for the memory locks: an existing lock is returned even for a unit that is
    // away.
    if (it != s.dma_locks.end()) return it->second;
    if (!soc_unit_valid(unit)) return nullptr;
    return s.dma_locks[unit] = sal_mutex_create("tslam dma lock");
}

int soc_tslam_dma_cmc(int) { return 0; }
int soc_tslam_dma_channel(int) { return 0; }
int soc_sbusdma_timeout_usec(int) { return kTimeoutUsec; }

int cmicx_sbusdma_ch_init(int unit, int) {
    return soc_unit_valid(unit) ? sdk::fault("cmicx_sbusdma_ch_init", unit) : SDK_E_UNIT;
}

int cmicx_sbusdma_reg_init(int unit) { return soc_unit_valid(unit) ? 0 : SDK_E_UNIT; }

int cmicx_sbusdma_stop(int unit, int, int) {
    Regs r;
    if (!soc_unit_valid(unit) || !regs_of(unit, &r)) return SDK_E_UNIT;
    State &s = state();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    Channel &c = channel(s, unit);
    // A running transfer ends as aborted and copies nothing. Stopping an idle channel succeeds and
    // leaves its status as it is.
    if (c.busy) finish(unit, c, r, false);
    return 0;
}

uint32_t soc_schan_header_cmd_set(int, int opcode, int dst_blk, int src_blk, int acc_type, int data_len, int dma,
                                  uint32_t) {
    // Packs opcode into bits 31-26, destination into 25-19, source into 18-13, access type into
    // 12-8, length into 7-1 and the DMA flag into bit 0. The masks keep a large value out of its
    // neighbour. Destination 0x11, access type 4 and length 20, with the rest 0, give 0x880428.
    return (static_cast<uint32_t>(opcode) & 0x3f) << 26 | (static_cast<uint32_t>(dst_blk) & 0x7f) << 19 |
           (static_cast<uint32_t>(src_blk) & 0x3f) << 13 | (static_cast<uint32_t>(acc_type) & 0x1f) << 8 |
           (static_cast<uint32_t>(data_len) & 0x7f) << 1 | (dma ? 1u : 0u);
}

void *soc_cm_salloc(int unit, int size, const char *name) {
    if (!soc_unit_valid(unit) || size <= 0 || sdk::fault("soc_cm_salloc", unit) != 0) return nullptr;
    soc_control_t *c = soc_control[unit];
    // A device that supplies no salloc gets null, the same answer as for an invalid unit, a size
    // of 0 or less, or an injected fault.
    return c->vectors.salloc != nullptr ? c->vectors.salloc(&c->dev, size, name) : nullptr;
}

void soc_cm_sfree(int unit, void *ptr) {
    if (!soc_unit_valid(unit) || ptr == nullptr) return;
    soc_control_t *c = soc_control[unit];
    if (c->vectors.sfree != nullptr) c->vectors.sfree(&c->dev, ptr);
}

int soc_cm_sflush(int, void *, int) { return 0; }

int bcm_multicast_create(int unit, uint32_t flags, int *group) {
    if (int rc = sdk::fault("bcm_multicast_create", unit)) return rc;
    // The group id is chosen by the caller: *group is read, not filled in, and the WITH_ID flag is
    // required.
    if (group == nullptr || !(flags & BCM_MULTICAST_WITH_ID) || *group < 0) return SDK_E_PARAM;
    if (!soc_unit_valid(unit)) return SDK_E_UNIT;
    State &s = state();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    // insert() reports whether the id was new, so creating the same group twice gives
    // SDK_E_EXISTS.
    return s.groups[unit].insert(*group).second ? 0 : SDK_E_EXISTS;
}

int bcm_fabric_multicast_set(int unit, int group, uint32_t, int count, const int *dests) {
    if (int rc = sdk::fault("bcm_fabric_multicast_set", unit)) return rc;
    sdk::MemDef table;
    if (!soc_unit_valid(unit) || !sdk::mem_by_id(unit, SOC_MEM_MCAST_TABLE, &table)) return SDK_E_UNIT;
    if (group < 0 || static_cast<uint32_t>(group) >= table.entries || count < 0 || (count > 0 && dests == nullptr))
        return SDK_E_PARAM;
    // Starts from zeros, so the new set replaces the old one and a count of 0 empties the entry.
    // Nothing is written until every destination has passed its check.
    std::vector<uint32_t> words(table.words, 0);
    for (int i = 0; i < count; i++) {
        if (dests[i] < 0 || static_cast<uint32_t>(dests[i]) >= 32 * table.words) return SDK_E_PARAM;
        // One bit per destination: 37 sets bit 5 of word 1. A repeated destination has no further
        // effect.
        words[dests[i] / 32] |= 1u << (dests[i] % 32);
    }
    return sdk::mem_write(unit, SOC_MEM_MCAST_TABLE, static_cast<uint32_t>(group), words);
}

int bcm_fabric_modid_local_mapping_set(int unit, int local, int modid) {
    if (int rc = sdk::fault("bcm_fabric_modid_local_mapping_set", unit)) return rc;
    if (!soc_unit_valid(unit)) return SDK_E_UNIT;
    // The local id has to carry the 0x40000000 bit, which is stripped for the key: 0x40000005 is
    // stored under 5.
    if (!(local & 0x40000000) || modid < 0) return SDK_E_PARAM;
    State &s = state();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    s.local_map[unit][local & 0x3fffffff] = modid;
    return 0;
}

int sdk_mcast_dma_inject(int unit, const char *mode, int on) {
    if (mode == nullptr || unit < 0 || unit >= SOC_MAX_NUM_DEVICES) return -1;
    State &s = state();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    Channel &c = channel(s, unit);
    const std::string m = mode;
    if (m == "error") {
        c.st.error = on != 0;
    } else if (m == "never") {
        // Polls below 1 are refused, since channel() takes 0 to mean unset. Clear restores the
        // three settings but leaves the counters.
        c.st.never = on != 0;
    } else if (m == "polls" && on >= 1) {
        c.st.polls = static_cast<uint32_t>(on);
    } else if (m == "clear") {
        c.st.error = c.st.never = 0;
        c.st.polls = kDefaultPolls;
    } else {
        return -1;
    }
    return 0;
}

int sdk_mcast_dma_state(int unit, sdk_mcast_dma_state_t *out) {
    if (out == nullptr || unit < 0 || unit >= SOC_MAX_NUM_DEVICES) return -1;
    State &s = state();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    *out = channel(s, unit).st;
    return 0;
}

int sdk_mcast_entry_get(int unit, uint32_t index, void *buf, size_t len) {
    std::vector<uint32_t> words;
    if (buf == nullptr || sdk::mem_read(unit, SOC_MEM_MCAST_TABLE, index, &words) != 0) return -1;
    // Copies at most len bytes but returns the full entry size, so a caller can tell that its
    // buffer was too short.
    memcpy(buf, words.data(), std::min(len, words.size() * 4));
    return static_cast<int>(words.size() * 4);
}

int sdk_mcast_entry_set(int unit, uint32_t index, const void *buf, size_t len) {
    std::vector<uint32_t> words;
    // The entry is read first so that a short buffer changes only its leading bytes and the rest
    // is written back unchanged. A buffer longer than the entry is refused.
    if (buf == nullptr || sdk::mem_read(unit, SOC_MEM_MCAST_TABLE, index, &words) != 0 || len > words.size() * 4)
        return -1;
    memcpy(words.data(), buf, len);
    return sdk::mem_write(unit, SOC_MEM_MCAST_TABLE, index, words) == 0 ? 0 : -1;
}

size_t sdk_mcast_group_count(int unit) {
    State &s = state();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    // Uses find so that counting the groups of an unknown unit does not create an empty set for
    // it.
    auto it = s.groups.find(unit);
    return it == s.groups.end() ? 0 : it->second.size();
}

}  // extern "C"
