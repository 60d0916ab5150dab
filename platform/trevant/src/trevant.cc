// libtrevant: plug-in selection by class, the tables, register access.
#include "trevant.h"

#include <dlfcn.h>
#include <link.h>
#include <pthread.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "ktrail.h"
#include "sdk_hw.h"
#include "trevant_internal.h"
#include "trevant_test.h"

namespace trevant {
namespace {

// Opens one plug-in library per ASIC class, lets its entry fill a table of operation pointers and
// publishes that table to the dispatchers, which read it through table_of and report back through
// no_operation or reached. Initialisation, reset and most test hooks serialise on g_init_mutex,
// while a dispatch reads only the atomic published pointer and leaves its outcome in a
// thread-local status. Register access is a separate path: the unit and class are checked first,
// then the SDK is called, under the unit's own mutex except in the no_mutex variants.
ktrail_hdl_t trace_handle() {
    static ktrail_hdl_t hdl = [] {
        ktrail_hdl_t h = nullptr;
        ktrail_open_internal(&h, "trevant", 65536, 16, nullptr, nullptr, nullptr);
        return h;
    }();
    return hdl;
}

#define TRV_TRACE(tp, types, fmt, ...) KTRAIL_TRACE(trevant::trace_handle(), (tp), types, fmt, __VA_ARGS__)

// sfe_asic_hal_init writes table while published is still null, then points published at this same
// table. A dispatcher therefore sees either no table or a completely filled one.
struct Class {
    sfe_asic_hal_ops_t table{};
    std::atomic<const sfe_asic_hal_ops_t *> published{nullptr};
    // Owned here: the dlopen reference is given back when the entry is refused or on
    // trevant_test_reset.
    void *handle = nullptr;
    std::string file;  // empty: the default name
};

Class g_classes[SFE_ASIC_HAL_MAX_CLASS];
std::mutex g_init_mutex;  // sfe_asic_hal_init, test hooks
std::atomic<uint64_t> g_no_ops{0};
void (*g_on_fill)(uint32_t) = nullptr;                     // trevant_test_on_fill, under g_init_mutex
// SFE_ASIC_HAL_MAX_CLASS is no valid index and so means "not filling". Being thread-local, it lets
// only the thread inside the fill hook swap entries of a table that is not published yet.
thread_local uint32_t t_filling = SFE_ASIC_HAL_MAX_CLASS;  // the class whose table this thread fills
thread_local uint64_t t_dispatch_status = 0;

// One lock per unit, so accesses to different units do not wait for each other.
pthread_mutex_t g_reg_mutex[SFE_ASIC_HAL_MAX_UNITS] = {};
sfe_asic_lib_ctx_t g_lib_ctx;

// Null refuses the class altogether: sfe_asic_hal_init asks here before it looks at a file set by
// a test, so such a file cannot make an unlisted class loadable.
const char *default_file(uint32_t asic_class) {
    switch (asic_class) {
    case SFE_ASIC_CLASS_FE3200:
        return SFE_ASIC_HAL_FE3200_FILE;
    case SFE_ASIC_CLASS_FE9600:
        return SFE_ASIC_HAL_FE9600_FILE;
    default:
        return nullptr;
    }
}

// The unit and arguments are sound and the class is the unit's own.
uint64_t check_access(uint8_t unit, const void *len, const void *buf, uint32_t asic_class) {
    if (unit >= SFE_ASIC_HAL_MAX_UNITS || len == nullptr || buf == nullptr) {
        return SFE_ASIC_HAL_E_INVALID;
    }
    uint32_t own = sdk_hw_unit_class(unit);
    // A unit class of 0 does not refuse the caller; the access goes on and the SDK call gives the
    // result.
    if (own != 0 && own != asic_class) {
        TRV_TRACE(10, "ddd", "register access of unit %d with class %d, the unit is class %d", unit,
                  static_cast<int>(asic_class), static_cast<int>(own));
        return SFE_ASIC_HAL_E_CLASS;
    }
    return 0;
}

// A negative SDK code is sign-extended, so -4 comes back as 0xfffffffffffffffc and a caller
// recovers it by casting to a signed type.
uint64_t sdk_result(int rc) { return rc == 0 ? 0 : static_cast<uint64_t>(static_cast<int64_t>(rc)); }

// len goes in as the number of bytes wanted and is set to 0 on every failure where it is not null;
// on success it keeps the requested value.
uint64_t read_reg(uint8_t unit, uint64_t addr, uint8_t *len, void *buf, uint32_t asic_class, bool lock) {
    if (uint64_t rc = check_access(unit, len, buf, asic_class)) {
        if (len != nullptr) {
            *len = 0;
        }
        return rc;
    }
    // check_access has already bounded unit, so the index stays inside g_reg_mutex.
    if (lock) {
        pthread_mutex_lock(&g_reg_mutex[unit]);
    }
    int rc = sdk_hw_reg_read(unit, addr, buf, *len);
    if (lock) {
        pthread_mutex_unlock(&g_reg_mutex[unit]);
    }
    if (rc != 0) {
        // Traced before the length is cleared, so the record shows the length that was asked for.
        TRV_TRACE(11, "dDdd", "read of unit %d address 0x%lx length %d failed: %d", unit, addr, *len, rc);
        *len = 0;
    }
    return sdk_result(rc);
}

uint64_t write_reg(uint8_t unit, uint64_t addr, uint8_t len, const void *buf, uint32_t asic_class, bool lock) {
    // The address of the by-value len only satisfies the null check shared with reads; it is never
    // null here.
    if (uint64_t rc = check_access(unit, &len, buf, asic_class)) {
        return rc;
    }
    if (lock) {
        pthread_mutex_lock(&g_reg_mutex[unit]);
    }
    int rc = sdk_hw_reg_write(unit, addr, buf, len);
    if (lock) {
        pthread_mutex_unlock(&g_reg_mutex[unit]);
    }
    if (rc != 0) {
        TRV_TRACE(12, "dDdd", "write of unit %d address 0x%lx length %d failed: %d", unit, addr, len, rc);
    }
    return sdk_result(rc);
}

// The block number sits from bit 40 up and the 32-bit offset cannot run into it: block 127 with
// offset 0x3000 gives 0x7f0000003000. The widening cast must come before the shift, since 40
// exceeds the width of a 32-bit operand.
uint64_t cmic_addr(uint32_t offset) { return (static_cast<uint64_t>(SFE_FE9600_CMIC_BLOCK) << 40) | offset; }

// The folders the loader searches for libtrevant's own needed libraries, in
// its order ($ORIGIN expanded); empty when they cannot be had.
std::vector<std::string> own_search_path() {
    std::vector<std::string> dirs;
    Dl_info self{};
    // An address of this file's own (an exported name may resolve to another copy of the library).
    if (dladdr(reinterpret_cast<void *>(&own_search_path), &self) == 0 || self.dli_fname == nullptr) {
        return dirs;
    }
    // RTLD_NOLOAD yields a handle only if the library is already loaded, so nothing new is brought
    // in. It still takes a reference, which the dlclose below returns.
    void *h = dlopen(self.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
    if (h == nullptr) {
        return dirs;
    }
    Dl_serinfo size{};
    // The answer has a variable length, so it takes two queries: the first gives the byte size and
    // folder count, the second fills a buffer of that size.
    if (dlinfo(h, RTLD_DI_SERINFOSIZE, &size) == 0 && size.dls_size >= sizeof(Dl_serinfo)) {
        std::vector<unsigned char> buf(size.dls_size);
        // The second query expects the size and count from the first one in the header of the
        // buffer, hence the copy before the call.
        Dl_serinfo *info = reinterpret_cast<Dl_serinfo *>(buf.data());
        *info = size;
        if (dlinfo(h, RTLD_DI_SERINFO, info) == 0) {
            for (unsigned int i = 0; i < info->dls_cnt; i++) {
                // The names lie inside buf, which ends with this block, so they are copied into
                // strings.
                dirs.emplace_back(info->dls_serpath[i].dls_name);
            }
        }
    }
    dlclose(h);
    return dirs;
}

// Opens a class's plug-in: a file named with a folder as it stands, a bare
// name from the first folder of libtrevant's search path that holds it, by
// its full path (so the lookup does not depend on which libraries the
// process happens to have loaded, nor on who calls dlopen).
void *open_plugin(uint32_t asic_class, const char *file) {
    std::string path = file;
    if (strchr(file, '/') == nullptr) {
        path.clear();
        std::string tried;
        for (const std::string &dir : own_search_path()) {
            // An empty folder name stands for the current directory; without the dot the candidate
            // would begin at the root.
            std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + file;
            // Only existence is tested. A file that is present but cannot be loaded ends the
            // search and shows up as a dlopen failure; later folders are not tried.
            if (access(candidate.c_str(), F_OK) == 0) {
                path = candidate;
                break;
            }
            tried += (tried.empty() ? "" : ":") + dir;
        }
        if (path.empty()) {
            TRV_TRACE(6, "dss", "class %d: no %s in libtrevant's search path %s", static_cast<int>(asic_class), file,
                      tried.c_str());
            return nullptr;
        }
    }
    // RTLD_NOW makes an unresolved function fail here and not at its first dispatch. RTLD_LOCAL
    // keeps one plug-in's symbols from resolving references in libraries loaded later, which
    // matters as both define the same entry name.
    void *h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) {
        // Reading dlerror clears the message, so it is fetched once and kept.
        const char *why = dlerror();
        TRV_TRACE(4, "dss", "class %d: cannot open %s: %s", static_cast<int>(asic_class), path.c_str(),
                  why != nullptr ? why : "?");
    }
    return h;
}

}  // namespace

// Takes no lock. The acquire pairs with the release store in sfe_asic_hal_init, so whoever sees
// the pointer also sees the filled entries. Any class number may be passed; one out of range gives
// null.
const sfe_asic_hal_ops_t *table_of(uint32_t asic_class) {
    return asic_class < SFE_ASIC_HAL_MAX_CLASS ? g_classes[asic_class].published.load(std::memory_order_acquire)
                                               : nullptr;
}

// pos indexes kOpNames unchecked and must be below SFE_ASIC_HAL_OPS_COUNT. The counter is shared
// by all threads, the status belongs to the calling one.
void no_operation(uint32_t asic_class, uint32_t pos, bool have_table) {
    g_no_ops.fetch_add(1, std::memory_order_relaxed);
    t_dispatch_status = have_table ? SFE_ASIC_HAL_E_NO_OP : SFE_ASIC_HAL_E_NO_CLASS;
    if (have_table) {
        TRV_TRACE(1, "dds", "class %d: position %d (%s) is empty", static_cast<int>(asic_class), static_cast<int>(pos),
                  kOpNames[pos]);
    } else {
        TRV_TRACE(2, "dds", "class %d has no operations table: position %d (%s) not called",
                  static_cast<int>(asic_class), static_cast<int>(pos), kOpNames[pos]);
    }
}

// Without this a thread would still read the error of an earlier dispatch after a successful one.
void reached() { t_dispatch_status = 0; }

}  // namespace trevant

using trevant::g_classes;

extern "C" {

// Null until sfe_hal_asic_lib_init succeeds and again after a reset. It points at static storage
// and must not be freed.
FABRIC_API sfe_asic_lib_ctx_t *sfe_asic_lib_ctx_p;

FABRIC_API uint64_t sfe_hal_asic_lib_init(void *drv_ctx, void *loop_record) {
    if (drv_ctx == nullptr || loop_record == nullptr) {
        return SFE_ASIC_HAL_E_INVALID;
    }
    trevant::g_lib_ctx.drv_ctx = drv_ctx;
    // The first word of the record is read now; a later change to the record is not seen.
    trevant::g_lib_ctx.main_loop = *static_cast<void **>(loop_record);
    sfe_asic_lib_ctx_p = &trevant::g_lib_ctx;
    return 0;
}

// Repeating the call for a published class returns 0 without running the entry again. A failure
// publishes nothing and keeps no handle, so the call can be repeated once the plug-in is in place.
FABRIC_API uint64_t sfe_asic_hal_init(uint32_t asic_class) {
    const char *file = asic_class < SFE_ASIC_HAL_MAX_CLASS ? trevant::default_file(asic_class) : nullptr;
    if (file == nullptr) {
        TRV_TRACE(3, "d", "no plug-in for ASIC class %d", static_cast<int>(asic_class));
        return SFE_ASIC_HAL_E_NO_CLASS;
    }
    // Held through dlopen, the entry and the fill hook. The mutex is not recursive, so neither of
    // the last two may call back into a function that takes it.
    std::lock_guard<std::mutex> lock(trevant::g_init_mutex);
    trevant::Class &c = g_classes[asic_class];
    if (c.published.load(std::memory_order_acquire) != nullptr) {
        return 0;
    }
    if (!c.file.empty()) {
        // Points into c.file, which stays unchanged while the lock is held.
        file = c.file.c_str();
    }
    if (c.handle == nullptr) {
        c.handle = trevant::open_plugin(asic_class, file);
        if (c.handle == nullptr) {
            return SFE_ASIC_HAL_E_OPEN;
        }
    }
    // Through this library's handle: both plug-ins define the entry, and
    // it must be the opened library's own, not one its lookup reached in
    // another library.
    auto entry = reinterpret_cast<sfe_hal_init_func_t>(dlsym(c.handle, "sfe_hal_init_func"));
    Dl_info info{};
    struct link_map *map = nullptr;
    // dlsym on a handle also searches the libraries it depends on, so finding the entry is not
    // enough. The load address of the opened library is compared with the base of the object that
    // contains the entry, and a difference means a dependency supplied it.
    if (entry == nullptr || dladdr(reinterpret_cast<void *>(entry), &info) == 0 ||
        dlinfo(c.handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr ||
        reinterpret_cast<void *>(map->l_addr) != info.dli_fbase) {
        TRV_TRACE(5, "ds", "class %d: %s has no sfe_hal_init_func of its own", static_cast<int>(asic_class), file);
        dlclose(c.handle);
        c.handle = nullptr;
        return SFE_ASIC_HAL_E_ENTRY;
    }
    // Positions the entry does not set stay null, which is how a dispatcher recognises an empty
    // one.
    memset(&c.table, 0, sizeof c.table);
    entry(&c.table);
    if (trevant::g_on_fill != nullptr) {
        // Lets trevant_test_swap accept this class although its table is not published yet.
        trevant::t_filling = asic_class;
        trevant::g_on_fill(asic_class);
        trevant::t_filling = SFE_ASIC_HAL_MAX_CLASS;
    }
    // Must stay the last write to the table's state: from here on other threads may dispatch
    // through it.
    c.published.store(&c.table, std::memory_order_release);
    TRV_TRACE(7, "ds", "class %d: operations of %s", static_cast<int>(asic_class), file);
    return 0;
}

FABRIC_API uint64_t sfe_asic_hal_dispatch_status(void) { return trevant::t_dispatch_status; }

FABRIC_API void sfe_asic_hal_sfe_asic_str(const char **a0, const char **a1, const char **a2, const char **a3,
                                          const char **a4, const char **a5) {
    static const char *const kNames[] = {"FE_0", "FE_1", "FE_2", "FE_3", "FE_4", "FE_5"};
    const char **out[] = {a0, a1, a2, a3, a4, a5};
    for (int i = 0; i < 6; i++) {
        if (out[i] != nullptr) {
            *out[i] = kNames[i];
        }
    }
}

FABRIC_API uint64_t sfe_read_register(uint8_t unit, uint64_t addr, uint8_t *len, void *buf, uint32_t asic_class) {
    return trevant::read_reg(unit, addr, len, buf, asic_class, true);
}

FABRIC_API uint64_t sfe_write_register(uint8_t unit, uint64_t addr, uint8_t len, const void *buf, uint32_t asic_class) {
    return trevant::write_reg(unit, addr, len, buf, asic_class, true);
}

// Not serialised with the locking variants on the same unit; a caller that needs exclusion has to
// provide it.
FABRIC_API uint64_t sfe_read_register_no_mutex(uint8_t unit, uint64_t addr, uint8_t *len, void *buf,
                                               uint32_t asic_class) {
    return trevant::read_reg(unit, addr, len, buf, asic_class, false);
}

FABRIC_API uint64_t sfe_write_register_no_mutex(uint8_t unit, uint64_t addr, uint8_t len, const void *buf,
                                                uint32_t asic_class) {
    return trevant::write_reg(unit, addr, len, buf, asic_class, false);
}

FABRIC_API uint64_t sfe_read_cmic_register_no_mutex(uint8_t unit, uint32_t offset, uint8_t *len, void *buf,
                                                    uint32_t asic_class) {
    return trevant::read_reg(unit, trevant::cmic_addr(offset), len, buf, asic_class, false);
}

FABRIC_API uint64_t sfe_write_cmic_register_no_mutex(uint8_t unit, uint32_t offset, uint8_t len, const void *buf,
                                                     uint32_t asic_class) {
    return trevant::write_reg(unit, trevant::cmic_addr(offset), len, buf, asic_class, false);
}

FABRIC_API uint32_t sfe_get_cmic_block(uint32_t asic_class) {
    return asic_class == SFE_ASIC_CLASS_FE3200 ? 70u : asic_class == SFE_ASIC_CLASS_FE9600 ? SFE_FE9600_CMIC_BLOCK : 0u;
}

// Replaces bits low to high of word and returns word unchanged for an impossible range. With word
// 0xffffffff, value 5, low 4 and high 6 the width is 3 and the mask 0x70, so the result is
// 0xffffff8f | 0x50 = 0xffffffdf.
FABRIC_API uint32_t sfe_asic_hal_insert_field(uint32_t word, uint32_t value, uint32_t low, uint32_t high) {
    if (low > high || high > 31) {
        return word;
    }
    uint32_t width = high - low + 1;
    // Shifting a 32-bit one by 32 is undefined, so the full-width field gets its mask separately.
    uint32_t mask = (width == 32 ? ~0u : ((1u << width) - 1)) << low;
    return (word & ~mask) | ((value << low) & mask);
}

// Read at the next initialisation that opens a plug-in; a class already published keeps its table.
FABRIC_API void trevant_test_plugin_file(uint32_t asic_class, const char *path) {
    if (asic_class >= SFE_ASIC_HAL_MAX_CLASS) {
        return;
    }
    std::lock_guard<std::mutex> lock(trevant::g_init_mutex);
    g_classes[asic_class].file = path != nullptr ? path : "";
}

// No other thread may be dispatching, because tables are cleared and libraries closed without
// waiting. The fill hook survives a reset, and only the calling thread's dispatch status is
// cleared.
FABRIC_API void trevant_test_reset(void) {
    std::lock_guard<std::mutex> lock(trevant::g_init_mutex);
    for (trevant::Class &c : g_classes) {
        c.published.store(nullptr, std::memory_order_release);
        memset(&c.table, 0, sizeof c.table);
        if (c.handle != nullptr) {
            dlclose(c.handle);
        }
        c.handle = nullptr;
        c.file.clear();
    }
    trevant::g_no_ops = 0;
    trevant::t_dispatch_status = 0;
    sfe_asic_lib_ctx_p = nullptr;
    trevant::g_lib_ctx = {};
}

FABRIC_API void *trevant_test_position(uint32_t asic_class, uint32_t pos) {
    const sfe_asic_hal_ops_t *t = trevant::table_of(asic_class);
    if (t == nullptr || pos >= SFE_ASIC_HAL_OPS_COUNT) {
        return nullptr;
    }
    void *slots[SFE_ASIC_HAL_OPS_COUNT];
    memcpy(slots, t, sizeof slots);
    return slots[pos];
}

// Takes no lock, which is what allows the fill hook to call it while sfe_asic_hal_init holds
// g_init_mutex.
FABRIC_API int trevant_test_swap(uint32_t asic_class, uint32_t pos, void *op, void **old) {
    if (asic_class >= SFE_ASIC_HAL_MAX_CLASS || pos >= SFE_ASIC_HAL_OPS_COUNT ||
        (trevant::table_of(asic_class) == nullptr && trevant::t_filling != asic_class)) {
        return -1;
    }
    // The table is an array of operation pointers by position (sfe_asic_hal_ops.h).
    char *slot = reinterpret_cast<char *>(&g_classes[asic_class].table) + pos * sizeof(void *);
    void *was = nullptr;
    memcpy(&was, slot, sizeof was);
    memcpy(slot, &op, sizeof op);
    if (old != nullptr) *old = was;
    return 0;
}

FABRIC_API void trevant_test_on_fill(void (*hook)(uint32_t asic_class)) {
    std::lock_guard<std::mutex> lock(trevant::g_init_mutex);
    trevant::g_on_fill = hook;
}

// The handle stays owned by the class and may be invalid after a reset.
FABRIC_API void *trevant_test_handle(uint32_t asic_class) {
    std::lock_guard<std::mutex> lock(trevant::g_init_mutex);
    return asic_class < SFE_ASIC_HAL_MAX_CLASS ? g_classes[asic_class].handle : nullptr;
}

FABRIC_API uint64_t trevant_test_no_op_count(void) { return trevant::g_no_ops.load(); }

}  // extern "C"
