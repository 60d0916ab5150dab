// The Linux user-mode BDE stand-in over the simulated PCI bus.
#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bde_test.h"
#include "ctlchan.h"
#include "fabric_root.h"
#include "linux_bde.h"
#include "pcibus.h"
#include "simrouter_standin.h"

namespace {

// Results that reach callers as plain ints. -3 comes from the interrupt calls when the device or
// its handler is missing, -4 means a bad argument, -2 a failed allocation and -10 a device held
// elsewhere. The tests compare against these literals, so the values are part of the interface.
constexpr int kNoUnit = -3;
constexpr int kParam = -4;
constexpr int kMemory = -2;
constexpr int kBusy = -10;
constexpr size_t kAlign = 64;

struct Device {
    uint32_t asic = 0;
    linux_bde_dev_t desc{};
    // desc.base_address points straight into this vector and callers read registers through it, so
    // it must never be resized after a probe.
    std::vector<uint32_t> window = std::vector<uint32_t>(LINUX_BDE_REG_WINDOW / 4);
    std::map<uint32_t, uint32_t> iproc;
};

struct Handler {
    linux_bde_isr_t isr = nullptr;
    void *data = nullptr;
};

// An armed failure for one named call: rc is what the call returns, and count how many more times
// it does so, a negative count meaning until cleared.
struct Fault {
    int rc = 0;
    int count = 0;
};

struct Instance {
    // Must stay the first member: linux_bde_destroy casts the caller's ops pointer back to an
    // Instance pointer.
    linux_bde_ops_t ops;
};

// The process's single BDE state, shared by all instances: a create or find that probes again
// changes what earlier ops tables see. The mutex guards the fields and is not recursive, so
// helpers marked "mutex held" must not call anything that locks it again.
struct Bde {
    std::mutex mutex;
    std::map<uint32_t, std::unique_ptr<Device>> all;  // by ASIC; kept for the process's life
    std::vector<Device *> devices;                    // the latest probe, in bus order
    std::set<Instance *> instances;
    linux_bde_bus_t bus{};
    uint32_t attached = 0;
    // One descriptor carries all the locks and stays open, because closing any descriptor of a
    // file drops the process's record locks on it.
    int hold_fd = -1;         // the card's hold file, once a device is held
    std::set<uint32_t> held;  // ASICs (board positions) this process holds
    // DMA pool
    uint8_t *pool = nullptr;
    size_t pool_size = 0;
    std::map<size_t, std::pair<size_t, std::string>> blocks;  // offset -> length, name
    size_t in_use = 0;
    std::map<std::string, Fault> faults;
    std::map<int, Handler> handlers;
    // interrupt thread
    std::thread thread;
    // Two kinds of waiter share this: the interrupt thread, waiting for work, and
    // bde_test_wait_delivered, waiting for the counts to meet. That is why the code uses
    // notify_all; notify_one could wake the wrong one.
    std::condition_variable cv;
    std::deque<int> raised;
    // Counts interrupts put on the queue, while delivered counts those finished. They are equal
    // exactly when nothing is queued or running.
    uint64_t raised_count = 0;
    uint64_t delivered = 0;
    size_t spurious = 0;
    bool stop = false;

    ~Bde() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stop = true;
        }
        cv.notify_all();
        if (thread.joinable()) thread.join();
        for (Instance *i : instances) delete i;
        if (pool != nullptr) munmap(pool, pool_size);
    }
};

// Never destroyed: a process that exits while its reset-recovery threads
// still attach or take interrupts must not have the devices freed under them.
Bde &bde() {
    static Bde *b = new Bde;
    return *b;
}

// f (the BDE) under its mutex.
template <class F>
auto locked(F &&f) {
    Bde &b = bde();
    std::lock_guard<std::mutex> lock(b.mutex);
    return f(b);
}

ktrail_hdl_t trace_handle() {
    static ktrail_hdl_t hdl = simrouter::open_trace("bde");
    return hdl;
}

// The types string has one letter per argument, d for an int and s for a C string, which is why
// call sites cast their numbers to int.
#define BDE_TRACE(types, fmt, ...) KTRAIL_TRACE(trace_handle(), 0, types, fmt, __VA_ARGS__)

// The injected result of a call (mutex held), 0 when it runs.
int fault(Bde &b, const char *call) {
    auto it = b.faults.find(call);
    if (it == b.faults.end()) return 0;
    // Copied before the erase below frees the entry. With count 2 the call fails twice and the
    // entry goes with the second failure; a negative count skips the decrement and stays armed.
    const int rc = it->second.rc;
    if (it->second.count > 0 && --it->second.count == 0) b.faults.erase(it);
    return rc;
}

// A real BDE gives a device to one process at a time. The stand-in holds
// each attached ASIC with a write lock on its byte of a file of the card
// under $FABRIC_ROOT: another process's attach of it is refused while the
// holder lives, and the kernel lets it go with the holder. Locks of this kind
// are per process (a second attach in the holder is free) and do not pass to
// children. The path, or empty without a node.
std::string hold_path() {
    const char *node = getenv("FABRIC_NODE");
    if (node == nullptr || node[0] == '\0') return "";
    std::string name = node;
    // The name becomes part of a file name, so a slash must not survive: "0/FC0" gives
    // /run/fabric/0_FC0-bde.hold. The cast to unsigned char keeps isalnum defined for bytes above
    // 127.
    for (char &c : name)
        if (!isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-') c = '_';
    return fabric_path("/run/fabric/" + name + "-bde.hold");
}

// fcntl's lock of one ASIC's byte: F_WRLCK holds it, F_UNLCK lets it go, and
// F_GETLK (cmd) asks who holds it.
int lock_byte(int fd, uint32_t asic, short type, int cmd = F_SETLK, pid_t *holder = nullptr) {
    struct flock l = {};
    l.l_type = type;
    l.l_whence = SEEK_SET;
    // The ASIC number is the byte offset. A record lock may lie past the end of a file, so nothing
    // is ever written to it.
    l.l_start = static_cast<off_t>(asic);
    l.l_len = 1;
    const int rc = fcntl(fd, cmd, &l);
    // F_GETLK rewrites the struct: l_type becomes F_UNLCK when nothing conflicts, otherwise l_pid
    // names the owner. Zero therefore means no holder was found.
    if (holder != nullptr) *holder = rc == 0 && l.l_type != F_UNLCK ? l.l_pid : 0;
    return rc;
}

// Holds the ASICs of the devices in mask (mutex held): 0, or kBusy when another
// living process holds one of them (nothing new is held then).
int hold(Bde &b, uint32_t mask) {
    std::vector<uint32_t> want;
    // Mask bits are device numbers while locks go by ASIC. On the sample card, bit 1 is device 1,
    // which is ASIC 2, so byte 2 gets locked. ASICs already in held are left out, which makes a
    // repeated attach free.
    for (size_t d = 0; d < b.devices.size() && d < 32; d++)
        if (((mask >> d) & 1u) != 0 && b.held.count(b.devices[d]->asic) == 0) want.push_back(b.devices[d]->asic);
    const std::string path = hold_path();
    if (want.empty() || path.empty()) return 0;  // nothing new, or no card to share
    if (b.hold_fd < 0) {
        (void)fabric_make_parents(path.c_str(), 0755);  // a failure shows in the open
        b.hold_fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (b.hold_fd < 0) {
            BDE_TRACE("sd", "cannot open %s (errno %d): devices not held", path.c_str(), errno);
            return 0;
        }
    }
    std::vector<uint32_t> taken;
    // All or nothing: taken records the locks won in this call, so that a refusal further on can
    // give back exactly those and leave earlier holds alone.
    for (uint32_t asic : want) {
        if (lock_byte(b.hold_fd, asic, F_WRLCK) == 0) {
            taken.push_back(asic);
            continue;
        }
        pid_t holder = 0;
        (void)lock_byte(b.hold_fd, asic, F_WRLCK, F_GETLK, &holder);
        BDE_TRACE("dd", "attach refused: ASIC %d is held by process %d", static_cast<int>(asic),
                  static_cast<int>(holder));
        for (uint32_t t : taken) (void)lock_byte(b.hold_fd, t, F_UNLCK);
        return kBusy;
    }
    // Reached only when every wanted lock was won, so a refused call never leaves entries in held.
    b.held.insert(taken.begin(), taken.end());
    return 0;
}

// Probes the bus (mutex held).
void probe(Bde &b) {
    std::vector<pcibus_func_t> fs(PCIBUS_MAX_FUNCTIONS);
    uint32_t n = 0;
    if (pcibus_functions(fs.data(), PCIBUS_MAX_FUNCTIONS, &n) != 0) n = 0;
    // Renumbers the devices: a device number is a position in this list, so removing one shifts
    // those after it down. The Device objects themselves stay in all.
    b.devices.clear();
    for (uint32_t i = 0; i < n && i < fs.size() && b.devices.size() < LINUX_BDE_MAX_DEVICES; i++) {
        const pcibus_func_t &f = fs[i];
        if (f.vendor_id != PCIBUS_VENDOR) continue;
        // Reuses the object of an ASIC seen before, so its register contents and the pointers
        // handed out by get_dev survive a new probe.
        std::unique_ptr<Device> &dev = b.all[f.asic];
        if (!dev) dev = std::make_unique<Device>();
        uint32_t lo = 0, hi = 0;
        pcibus_config_read(f.asic, 0x18, &lo);
        pcibus_config_read(f.asic, 0x1c, &hi);
        dev->asic = f.asic;
        dev->desc.device = f.device_id;
        dev->desc.rev = f.rev_id;
        dev->desc.base_address = reinterpret_cast<uintptr_t>(dev->window.data());
        // The two config words form one 64-bit memory BAR whose low four bits are flags, not
        // address: hi 0x38 and lo 0x01800004 give 0x3801800000.
        dev->desc.phys_address = static_cast<uint64_t>(hi) << 32 | (lo & ~0xFu);
        dev->desc.dev_type = LINUX_BDE_PCI_DEV_TYPE | LINUX_BDE_SWITCH_DEV_TYPE;
        b.devices.push_back(dev.get());
    }
}

Device *device(Bde &b, int d) { return d >= 0 && static_cast<size_t>(d) < b.devices.size() ? b.devices[d] : nullptr; }

// ---- DMA pool (mutex held) ----

void *pool_alloc(Bde &b, int size, const char *name) {
    // An armed "salloc" fault shows as a null pointer whatever its rc, and uses up a count even
    // when there is no pool.
    if (fault(b, "salloc") != 0 || b.pool == nullptr || size <= 0) return nullptr;
    // Rounds up to a multiple of 64, so 100 becomes 128. Since blocks then start at multiples of
    // 64 in a page-aligned mapping, each pointer is 64-byte aligned.
    const size_t len = (static_cast<size_t>(size) + kAlign - 1) & ~(kAlign - 1);
    size_t at = 0;
    // First fit over blocks sorted by offset: at is the end of the previous block and off - at the
    // gap before this one. If a block at 128 is the lowest, a request for 64 lands at offset 0.
    for (const auto &[off, blk] : b.blocks) {
        if (off - at >= len) break;
        at = off + blk.first;
    }
    // Without a large enough gap, at is now the end of the last block, and this decides whether
    // the tail of the pool has room.
    if (at + len > b.pool_size) return nullptr;
    b.blocks[at] = {len, name != nullptr ? name : ""};
    b.in_use += len;
    return b.pool + at;
}

void pool_free(Bde &b, void *ptr) {
    auto *p = static_cast<uint8_t *>(ptr);
    if (p == nullptr || b.pool == nullptr || p < b.pool || p >= b.pool + b.pool_size) return;
    // Only the exact start of a block is found. Interior pointers, and blocks already freed and
    // not reused, are ignored without touching in_use.
    auto it = b.blocks.find(static_cast<size_t>(p - b.pool));
    if (it == b.blocks.end()) return;
    b.in_use -= it->second.first;
    b.blocks.erase(it);
}

// ---- interrupt thread ----

void interrupt_thread() {
    Bde &b = bde();
    std::unique_lock<std::mutex> lock(b.mutex);
    for (;;) {
        b.cv.wait(lock, [&] { return b.stop || !b.raised.empty(); });
        if (b.stop) return;
        const int d = b.raised.front();
        b.raised.pop_front();
        // Looked up at delivery and not when raised, so an interrupt whose handler was
        // disconnected meanwhile runs nothing but still counts as delivered. The copy keeps the
        // call independent of changes to the map once the mutex is released.
        const Handler h = b.handlers.count(d) ? b.handlers[d] : Handler{};
        // The handler runs without the mutex, so it may call back into the BDE; with it held, any
        // such call would deadlock.
        lock.unlock();
        if (h.isr != nullptr) h.isr(h.data);
        lock.lock();
        // Counted after the handler returns, so a waiter that sees equal counts knows the handler
        // has finished.
        b.delivered++;
        b.cv.notify_all();
    }
}

void start_thread(Bde &b) {
    // Starts the thread once; later calls find it joinable. The caller holds the mutex, so the new
    // thread blocks on it until the caller is done.
    if (!b.thread.joinable()) b.thread = std::thread(interrupt_thread);
}

int raise_irq(int d) {
    Bde &b = bde();
    std::lock_guard<std::mutex> lock(b.mutex);
    // An interrupt nobody handles is counted as spurious and not queued, so
    // bde_test_wait_delivered does not wait for it.
    if (!b.handlers.count(d)) {
        b.spurious++;
        return kNoUnit;
    }
    start_thread(b);
    b.raised.push_back(d);
    b.raised_count++;
    b.cv.notify_all();
    return 0;
}

// ---- the operations ----

template <class F>
auto with_device(int d, F &&f, decltype(f(std::declval<Device &>())) none) {
    // Runs f on the device under the mutex, so f must not lock the BDE itself. The type of none is
    // taken from what f returns, which lets callers pass nullptr or 0u and have it converted.
    Bde &b = bde();
    std::lock_guard<std::mutex> lock(b.mutex);
    Device *dev = device(b, d);
    return dev != nullptr ? f(*dev) : none;
}

const char *op_name() { return "linux-user-bde"; }

int op_num_devices(int type) {
    if (type != LINUX_BDE_ALL_DEVICES && type != LINUX_BDE_SWITCH_DEVICES) return 0;
    Bde &b = bde();
    std::lock_guard<std::mutex> lock(b.mutex);
    return static_cast<int>(b.devices.size());
}

const linux_bde_dev_t *op_get_dev(int d) {
    // The pointer is used after the mutex is released. It stays valid because Device objects are
    // never freed, though a later probe may rewrite the fields behind it.
    return with_device(
        d, [](Device &dev) -> const linux_bde_dev_t * { return &dev.desc; }, nullptr);
}

uint32_t op_get_dev_type(int d) {
    return with_device(
        d, [](Device &dev) { return dev.desc.dev_type; }, 0u);
}

uint32_t op_pci_conf_read(int d, uint32_t addr) {
    return with_device(
        d,
        [addr](Device &dev) {
            uint32_t v = 0xFFFFFFFFu;
            return pcibus_config_read(dev.asic, addr, &v) == 0 ? v : 0xFFFFFFFFu;
        },
        0xFFFFFFFFu);
}

int op_pci_conf_write(int d, uint32_t addr, uint32_t data) {
    return with_device(
        d, [&](Device &dev) { return pcibus_config_write(dev.asic, addr, data) == 0 ? 0 : -1; }, -1);
}

void op_pci_bus_features(int, int *be_pio, int *be_packet, int *be_other) {
    Bde &b = bde();
    std::lock_guard<std::mutex> lock(b.mutex);
    // These flags come from the latest linux_bde_create, whichever instance asks.
    if (be_pio != nullptr) *be_pio = b.bus.be_pio;
    if (be_packet != nullptr) *be_packet = b.bus.be_packet;
    if (be_other != nullptr) *be_other = b.bus.be_other;
}

uint32_t op_read(int d, uint32_t addr) {
    return with_device(
        d,
        [addr](Device &dev) {
            // Addresses are in bytes and must be multiples of 4: 0x100 is word 0x40. Misaligned or
            // out-of-window reads give all ones, the same as a missing device.
            return addr / 4 < dev.window.size() && addr % 4 == 0 ? dev.window[addr / 4] : 0xFFFFFFFFu;
        },
        0xFFFFFFFFu);
}

int op_write(int d, uint32_t addr, uint32_t data) {
    return with_device(
        d,
        [&](Device &dev) {
            if (addr / 4 >= dev.window.size() || addr % 4 != 0) return -1;
            dev.window[addr / 4] = data;
            return 0;
        },
        -1);
}

uint32_t op_iproc_read(int d, uint32_t addr) {
    return with_device(
        d, [addr](Device &dev) { return dev.iproc.count(addr) ? dev.iproc[addr] : 0u; }, 0xFFFFFFFFu);
}

int op_iproc_write(int d, uint32_t addr, uint32_t data) {
    return with_device(
        d,
        [&](Device &dev) {
            dev.iproc[addr] = data;
            return 0;
        },
        -1);
}

// No lock here: linux_bde_dma_alloc takes the mutex itself. The device number is ignored because
// the devices share one pool.
void *op_salloc(int, int size, const char *name) { return linux_bde_dma_alloc(size, name); }
void op_sfree(int, void *ptr) { linux_bde_dma_free(ptr); }
int op_sflush(int, void *, int) { return 0; }
int op_sinval(int, void *, int) { return 0; }

int op_interrupt_connect(int d, linux_bde_isr_t isr, void *data) {
    Bde &b = bde();
    std::lock_guard<std::mutex> lock(b.mutex);
    if (int rc = fault(b, "connect")) return rc;
    if (device(b, d) == nullptr) return kNoUnit;
    if (isr == nullptr) return kParam;
    // Connecting again replaces the earlier handler of this device.
    b.handlers[d] = {isr, data};
    start_thread(b);
    return 0;
}

int op_interrupt_disconnect(int d) {
    Bde &b = bde();
    std::lock_guard<std::mutex> lock(b.mutex);
    return b.handlers.erase(d) != 0 ? 0 : kNoUnit;
}

uint64_t op_l2p(int, void *vaddr) {
    Bde &b = bde();
    std::lock_guard<std::mutex> lock(b.mutex);
    auto *p = static_cast<uint8_t *>(vaddr);
    if (b.pool == nullptr || p < b.pool || p >= b.pool + b.pool_size) return 0;
    // Linear mapping: a block at pool offset 128 has the address LINUX_BDE_DMA_PHYS_BASE + 128.
    // Any address within the pool translates, allocated or not; 0 stands for outside it.
    return LINUX_BDE_DMA_PHYS_BASE + static_cast<uint64_t>(p - b.pool);
}

void *op_p2l(int, uint64_t paddr) {
    Bde &b = bde();
    std::lock_guard<std::mutex> lock(b.mutex);
    if (b.pool == nullptr || paddr < LINUX_BDE_DMA_PHYS_BASE || paddr >= LINUX_BDE_DMA_PHYS_BASE + b.pool_size)
        return nullptr;
    return b.pool + (paddr - LINUX_BDE_DMA_PHYS_BASE);
}

// Filled by position, so the order must match the members of linux_bde_ops_t. Each instance gets
// its own copy.
constexpr linux_bde_ops_t kOps = {
    op_name,
    op_num_devices,
    op_get_dev,
    op_get_dev_type,
    op_pci_conf_read,
    op_pci_conf_write,
    op_pci_bus_features,
    op_read,
    op_write,
    op_iproc_read,
    op_iproc_write,
    op_salloc,
    op_sfree,
    op_sflush,
    op_sinval,
    op_interrupt_connect,
    op_interrupt_disconnect,
    op_l2p,
    op_p2l,
};

// ---- control channel ----

const char *kUsage = "bde state | irq <d> | fail create|find|attach|connect|salloc <rc> [<count>]: the user-mode BDE";

void print_state(ctlchan_out_t *out, void *) {
    Bde &b = bde();
    // Locks for itself, so command must call it without holding the mutex.
    std::lock_guard<std::mutex> lock(b.mutex);
    ctlchan_print(out, "%zu device%s, %zu instance%s, attached 0x%x", b.devices.size(),
                  b.devices.size() == 1 ? "" : "s", b.instances.size(), b.instances.size() == 1 ? "" : "s", b.attached);
    for (size_t d = 0; d < b.devices.size(); d++) {
        const Device &dev = *b.devices[d];
        ctlchan_print(out, "device %zu: asic %u %04x/%u phys 0x%llx%s", d, dev.asic, dev.desc.device, dev.desc.rev,
                      static_cast<unsigned long long>(dev.desc.phys_address),
                      b.handlers.count(static_cast<int>(d)) ? ", interrupt connected" : "");
    }
    ctlchan_print(out, "dma pool %zu MiB, %zu bytes in %zu blocks", b.pool_size >> 20, b.in_use, b.blocks.size());
    for (const auto &[off, blk] : b.blocks)
        ctlchan_print(out, "  0x%llx %zu %s", static_cast<unsigned long long>(LINUX_BDE_DMA_PHYS_BASE + off), blk.first,
                      blk.second.c_str());
    for (const auto &[call, f] : b.faults) ctlchan_print(out, "fail %s %d (%d left)", call.c_str(), f.rc, f.count);
    ctlchan_print(out, "interrupts raised %llu, handled %llu, spurious %zu",
                  static_cast<unsigned long long>(b.raised_count), static_cast<unsigned long long>(b.delivered),
                  b.spurious);
}

int command(int argc, char **argv, ctlchan_out_t *out, void *) {
    const std::string sub = argc > 1 ? argv[1] : "";
    uint32_t v = 0;
    if (sub == "state" && argc == 2) {
        print_state(out, nullptr);
        return 0;
    }
    if (sub == "irq" && argc == 3 && simrouter::parse_number(argv[2], LINUX_BDE_MAX_DEVICES, &v)) {
        if (raise_irq(static_cast<int>(v)) != 0) return ctlchan_error(out, "device %u has no interrupt handler", v);
        ctlchan_print(out, "interrupt of device %u raised", v);
        return 0;
    }
    // These must match the names passed to fault(); a name that no call checks would be accepted
    // and then do nothing.
    static const std::set<std::string> kCalls = {"create", "find", "attach", "connect", "salloc"};
    if (sub == "fail" && (argc == 4 || argc == 5) && kCalls.count(argv[2])) {
        // The count defaults to one failure. Results range from -1000 to 0, where 0 clears the
        // fault, and a count of -1 keeps it armed.
        int64_t rc = 0, count = 1;
        if (ctlchan_parse_i64(argv[3], 0, -1000, 0, &rc) != 0 ||
            (argc == 5 && ctlchan_parse_i64(argv[4], 0, -1, 1000000, &count) != 0))
            return ctlchan_error(out, "bad result or count");
        bde_test_fail(argv[2], static_cast<int>(rc), static_cast<int>(count));
        return 0;
    }
    return ctlchan_error(out, "usage: %s", kUsage);
}

// The constructor of this global registers the commands during static initialization, with no call
// needed from elsewhere.
struct Commands {
    Commands() {
        ctlchan_register("bde", kUsage, command, nullptr);
        ctlchan_register_state("bde", print_state, nullptr);
    }
} g_commands;

}  // namespace

FABRIC_C_BEGIN

FABRIC_API int linux_bde_create(const linux_bde_bus_t *bus, linux_bde_ops_t **ops) {
    if (ops == nullptr) return kParam;
    Bde &b = bde();
    std::lock_guard<std::mutex> lock(b.mutex);
    // Checked before the probe, so an injected failure leaves the device list, the bus flags and
    // *ops untouched.
    if (int rc = fault(b, "create")) return rc;
    probe(b);
    b.bus = bus != nullptr ? *bus : linux_bde_bus_t{};
    auto *inst = new (std::nothrow) Instance{kOps};
    if (inst == nullptr) return kMemory;
    b.instances.insert(inst);
    *ops = &inst->ops;
    BDE_TRACE("d", "created, %d devices", static_cast<int>(b.devices.size()));
    return 0;
}

FABRIC_API int linux_bde_destroy(linux_bde_ops_t *ops) {
    Bde &b = bde();
    std::lock_guard<std::mutex> lock(b.mutex);
    auto *inst = reinterpret_cast<Instance *>(ops);
    // The pointer is looked up by value before anything is read through it, so a null, unknown or
    // already destroyed one yields kParam.
    if (b.instances.erase(inst) == 0) return kParam;
    delete inst;
    return 0;
}

FABRIC_API int linux_bde_find_devices(linux_bde_dev_t *out, int max, uint8_t *count) {
    if (count == nullptr || (out == nullptr && max > 0)) return kParam;
    Bde &b = bde();
    std::lock_guard<std::mutex> lock(b.mutex);
    if (int rc = fault(b, "find")) return rc;
    probe(b);
    // Copies at most max entries, but *count reports all devices found: with three devices and max
    // 2, two are filled in and the count is 3.
    for (int d = 0; d < max && static_cast<size_t>(d) < b.devices.size(); d++) out[d] = b.devices[d]->desc;
    *count = static_cast<uint8_t>(std::min<size_t>(b.devices.size(), 255));
    return 0;
}

FABRIC_API int linux_bde_instance_attach(uint32_t mask, int dma_size_mb) {
    Bde &b = bde();
    std::lock_guard<std::mutex> lock(b.mutex);
    if (int rc = fault(b, "attach")) return rc;
    if (dma_size_mb < 1 || dma_size_mb > 1024) return kParam;
    // Rejects bits beyond the last device: with three devices, mask 0x8 >> 3 is 1. The size test
    // comes first because shifting a 32-bit value by 32 is undefined.
    if (b.devices.size() < 32 && (mask >> b.devices.size()) != 0) return kParam;
    // Taken before the pool and the attached mask change, so a refusal leaves both as they were.
    if (int rc = hold(b, mask)) return rc;
    // The first attach fixes the pool size. Later sizes are range-checked but otherwise ignored,
    // since moving the pool would invalidate pointers already handed out.
    if (b.pool == nullptr) {
        const size_t size = static_cast<size_t>(dma_size_mb) << 20;
        void *p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return kMemory;
        b.pool = static_cast<uint8_t *>(p);
        b.pool_size = size;
    }
    b.attached |= mask;
    start_thread(b);
    BDE_TRACE("dd", "attached 0x%x, pool %d MiB", static_cast<int>(mask), static_cast<int>(b.pool_size >> 20));
    return 0;
}

FABRIC_API void *linux_bde_dma_alloc(int size, const char *name) {
    return locked([&](Bde &b) { return pool_alloc(b, size, name); });
}

FABRIC_API void linux_bde_dma_free(void *ptr) {
    locked([&](Bde &b) { pool_free(b, ptr); });
}

FABRIC_API void bde_test_reset(void) {
    // Must come before the lock, which it takes itself. Draining the queue first lets pending
    // interrupts still find their handlers.
    bde_test_wait_delivered();
    Bde &b = bde();
    std::lock_guard<std::mutex> lock(b.mutex);
    b.faults.clear();
    b.handlers.clear();
    b.attached = 0;
    if (b.hold_fd >= 0) close(b.hold_fd);  // lets every held device go
    b.hold_fd = -1;
    b.held.clear();
    // Ends the life of all pool pointers; the next attach maps a new pool and may choose another
    // size. Instances and probed devices are kept.
    if (b.pool != nullptr) munmap(b.pool, b.pool_size);
    b.pool = nullptr;
    b.pool_size = 0;
    b.blocks.clear();
    b.in_use = 0;
    b.spurious = 0;
}

FABRIC_API void bde_test_fail(const char *call, int rc, int count) {
    if (call == nullptr) return;
    Bde &b = bde();
    std::lock_guard<std::mutex> lock(b.mutex);
    // Either zero disarms the call; otherwise a new setting replaces the old one and its remaining
    // count.
    if (rc == 0 || count == 0)
        b.faults.erase(call);
    else
        b.faults[call] = {rc, count};
}

FABRIC_API int bde_test_raise(int d) { return raise_irq(d); }

FABRIC_API int bde_test_raise_asic(uint32_t asic) {
    // Translates an ASIC to its current device number. The inner scope releases the mutex before
    // raise_irq locks it again.
    int d = -1;
    {
        Bde &b = bde();
        std::lock_guard<std::mutex> lock(b.mutex);
        for (size_t i = 0; i < b.devices.size() && d < 0; i++)
            if (b.devices[i]->asic == asic) d = static_cast<int>(i);
    }
    return d < 0 ? kNoUnit : raise_irq(d);
}

FABRIC_API void bde_test_wait_delivered(void) {
    Bde &b = bde();
    std::unique_lock<std::mutex> lock(b.mutex);
    // Must not be called from an interrupt handler: delivered rises only after the handler
    // returns, so the wait would never end.
    b.cv.wait(lock, [&] { return b.delivered == b.raised_count; });
}

FABRIC_API size_t bde_test_spurious(void) {
    return locked([](Bde &b) { return b.spurious; });
}

FABRIC_API int bde_test_instances(void) {
    return locked([](Bde &b) { return static_cast<int>(b.instances.size()); });
}

FABRIC_API uint32_t bde_test_attached_mask(void) {
    return locked([](Bde &b) { return b.attached; });
}

FABRIC_API int bde_test_dma_size_mb(void) {
    return locked([](Bde &b) { return static_cast<int>(b.pool_size >> 20); });
}

FABRIC_API size_t bde_test_dma_in_use(void) {
    return locked([](Bde &b) { return b.in_use; });
}

FABRIC_C_END
