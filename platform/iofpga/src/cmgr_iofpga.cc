// The IO-FPGA retimer window of the process (cmgr_iofpga.h): plain
// registers, the eight MDIO engines with their clause-45 register spaces,
// all under one lock.
#include <errno.h>
#include <stdio.h>

#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

#include "cmgr_iofpga.h"
#include "cmgr_iofpga_test.h"

namespace {

// Models a memory-mapped register window in process memory, so code that drives MDIO hardware can
// run without a card. Mapping must come first; each later read or write is checked, then routed by
// offset to an MDIO engine, the broadcast register, the version word or the plain register map. A
// command with the start bit takes effect at once, and only the busy status lingers, counted down
// by status reads. The test calls inspect and change the same single state under the same lock,
// and need no mapping.
constexpr uint32_t kOpShift = 26;
constexpr uint32_t kOpAddress = 0;
constexpr uint32_t kOpWrite = 1;
// Operation value 2 has no constant: such a command makes the engine busy but changes no address
// or data.
constexpr uint32_t kOpRead = 3;
constexpr uint32_t kVersion = 0x00010007;
constexpr uint32_t kBcastBus = CMGR_IOFPGA_MDIO_BUSES;  // index of the broadcast register's command log
constexpr size_t kKeepCommands = 65536;

using Key = std::tuple<uint32_t, uint32_t, uint32_t, uint32_t>;  // bus, port, devad, register

struct Engine {
    // Status reads that will still show busy; UINT32_MAX marks an engine that never counts down.
    uint32_t busy_left = 0;
    // Only a read operation changes this, so later address and write commands still show the old
    // result in their status.
    uint32_t data = 0;
    std::map<std::pair<uint32_t, uint32_t>, uint16_t> address;  // (port, devad) -> register
};

// The helpers below that take a State expect the caller to hold mu; only the exported functions
// lock it, and it is not recursive.
struct State {
    std::mutex mu;
    bool mapped = false;
    uint32_t size = 0;
    bool fail_mmap = false;
    int busy_polls = 1;
    std::map<uint32_t, uint32_t> regs;
    std::map<uint32_t, uint32_t> reads;
    std::map<Key, uint16_t> c45;
    std::map<std::pair<uint32_t, uint32_t>, uint16_t> c45_bcast;  // (devad, register)
    std::array<Engine, CMGR_IOFPGA_MDIO_BUSES> engine;
    // One address serves every device address here, unlike the engines, which keep one per port
    // and device address.
    uint16_t bcast_address = 0;
    std::array<std::vector<uint32_t>, CMGR_IOFPGA_MDIO_BUSES + 1> commands;
};

State &state() {
    static State s;
    return s;
}

bool mdio_bus(uint32_t offset, uint32_t *bus) {
    // Offsets 864 to 892 belong to the buses: 876 gives (876 - 864) / 4 = bus 3, while 896 is
    // already outside.
    if (offset < CMGR_IOFPGA_MDIO_REG(0) || offset >= CMGR_IOFPGA_MDIO_REG(CMGR_IOFPGA_MDIO_BUSES)) return false;
    *bus = (offset - CMGR_IOFPGA_MDIO_REG(0)) / 4;
    return true;
}

uint32_t start_busy(const State &s) { return s.busy_polls < 0 ? UINT32_MAX : static_cast<uint32_t>(s.busy_polls); }

void log_command(State &s, uint32_t bus, uint32_t word) {
    std::vector<uint32_t> &log = s.commands[bus];
    // Once full, the log loses its oldest word, so the count stays at 65536 and index 0 moves on
    // to a later command.
    if (log.size() == kKeepCommands) log.erase(log.begin());
    log.push_back(word);
}

uint16_t c45_read(const State &s, uint32_t bus, uint32_t port, uint32_t devad, uint32_t reg) {
    auto it = s.c45.find({bus, port, devad, reg});
    // A port's own entry wins even when it holds 0 or when a broadcast came later; the broadcast
    // value is only the fallback.
    if (it != s.c45.end()) return it->second;
    auto b = s.c45_bcast.find({devad, reg});
    return b != s.c45_bcast.end() ? b->second : 0;
}

// One clause-45 operation on bus; the port's address register selects the register.
void run_command(State &s, uint32_t bus, uint32_t word) {
    // Example: 0x8CA10000 decodes to operation 3, port 5, device address 1 and low half 0.
    const uint32_t op = (word >> kOpShift) & 3;
    const uint32_t port = (word >> 21) & 0x1f;
    const uint32_t devad = (word >> 16) & 0x1f;
    const uint16_t low = static_cast<uint16_t>(word & 0xffff);
    Engine &e = s.engine[bus];
    e.busy_left = start_busy(s);
    if (op == kOpAddress) {
        e.address[{port, devad}] = low;
    } else if (op == kOpWrite) {
        // The address stays selected after the operation, so a second write hits the same
        // register. A pair that never got an address command uses register 0.
        s.c45[{bus, port, devad, e.address[{port, devad}]}] = low;
    } else if (op == kOpRead) {
        e.data = c45_read(s, bus, port, devad, e.address[{port, devad}]);
    }
}

void run_broadcast(State &s, uint32_t word) {
    const uint32_t op = (word >> kOpShift) & 3;
    const uint32_t devad = (word >> 16) & 0x1f;
    const uint16_t low = static_cast<uint16_t>(word & 0xffff);
    for (Engine &e : s.engine) e.busy_left = start_busy(s);
    if (op == kOpAddress) {
        // The engines' own addresses are left alone, so a per-port command after a broadcast still
        // uses the address that port was last given.
        s.bcast_address = low;
    } else if (op == kOpWrite) {
        s.c45_bcast[{devad, s.bcast_address}] = low;
    }
}

int check(const State &s, uint32_t offset) {
    if (!s.mapped) {
        errno = ENODEV;
        return -1;
    }
    // The limit is the mapped size, not the full window: after mapping 512 bytes, offset 508
    // passes and 512 fails.
    if (offset % 4 != 0 || offset >= s.size) {
        errno = EINVAL;
        return -1;
    }
    return 0;
}

}  // namespace

extern "C" {

FABRIC_API int cmgr_iofpga_retimer_mmap(char *name, uint32_t size) {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    if (name == nullptr || size == 0 || size > CMGR_IOFPGA_RETIMER_WINDOW) {
        errno = EINVAL;
        return -1;
    }
    // The name is filled in before the injected failure is tested, so it is written even when the
    // call then answers EIO. The caller's buffer must hold CMGR_IOFPGA_NAME_MAX bytes.
    snprintf(name, CMGR_IOFPGA_NAME_MAX, "%s", "iofpga-retimer");
    if (s.fail_mmap) {
        errno = EIO;
        return -1;
    }
    s.mapped = true;
    s.size = size;
    return 0;
}

FABRIC_API int cmgr_iofpga_retimer_read(uint32_t offset, uint32_t *value) {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    if (value == nullptr) {
        errno = EINVAL;
        return -1;
    }
    if (check(s, offset) != 0) return -1;
    // Counted only after the checks, so rejected reads do not show up in the test count.
    s.reads[offset]++;
    uint32_t bus = 0;
    if (offset == 0) {
        *value = kVersion;
    } else if (mdio_bus(offset, &bus)) {
        Engine &e = s.engine[bus];
        // With one busy poll, the first status read after a command shows busy and the second
        // shows the engine idle.
        if (e.busy_left > 0) {
            if (e.busy_left != UINT32_MAX) e.busy_left--;
            *value = CMGR_IOFPGA_MDIO_BUSY | e.data;
        } else {
            *value = e.data;
        }
    } else {
        auto it = s.regs.find(offset);
        *value = it != s.regs.end() ? it->second : 0;
    }
    return 0;
}

FABRIC_API int cmgr_iofpga_retimer_write(uint32_t offset, uint32_t value) {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    if (check(s, offset) != 0) return -1;
    uint32_t bus = 0;
    if (mdio_bus(offset, &bus)) {
        // Logged before the start bit is looked at, so words that run nothing are recorded too.
        log_command(s, bus, value);
        if (value & CMGR_IOFPGA_MDIO_BUSY) run_command(s, bus, value);
    } else if (offset == CMGR_IOFPGA_MDIO_BCAST) {
        log_command(s, kBcastBus, value);
        if (value & CMGR_IOFPGA_MDIO_BUSY) run_broadcast(s, value);
    } else if (offset != 0) {
        s.regs[offset] = value;
    }
    return 0;
}

FABRIC_API void cmgr_iofpga_test_reset(void) {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    s.mapped = false;
    s.size = 0;
    s.fail_mmap = false;
    s.busy_polls = 1;
    s.regs.clear();
    s.reads.clear();
    s.c45.clear();
    s.c45_bcast.clear();
    s.engine = {};
    s.bcast_address = 0;
    for (auto &log : s.commands) log.clear();
}

FABRIC_API void cmgr_iofpga_test_fail_mmap(int on) {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    s.fail_mmap = on != 0;
}

FABRIC_API void cmgr_iofpga_test_busy_polls(int polls) {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    // A non-negative setting also shortens running operations: 5 polls left become 2 after setting
    // 2, and a stuck engine is released the same way. A negative one makes idle engines busy as
    // well.
    s.busy_polls = polls < 0 ? -1 : polls;
    // A stuck engine stays stuck for the operation already running too.
    for (Engine &e : s.engine) e.busy_left = polls < 0 ? UINT32_MAX : std::min(e.busy_left, start_busy(s));
}

FABRIC_API uint32_t cmgr_iofpga_test_reg(uint32_t offset) {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    auto it = s.regs.find(offset);
    return it != s.regs.end() ? it->second : 0;
}

FABRIC_API void cmgr_iofpga_test_reg_set(uint32_t offset, uint32_t value) {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    // Values stored here for offset 0 or a bus register are not seen by the window's read call,
    // which answers those offsets from elsewhere.
    s.regs[offset] = value;
}

FABRIC_API uint32_t cmgr_iofpga_test_reads(uint32_t offset) {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    auto it = s.reads.find(offset);
    return it != s.reads.end() ? it->second : 0;
}

FABRIC_API uint16_t cmgr_iofpga_test_mdio(uint32_t bus, uint32_t port, uint32_t devad, uint32_t reg) {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    return c45_read(s, bus, port, devad, reg);
}

FABRIC_API void cmgr_iofpga_test_mdio_set(uint32_t bus, uint32_t port, uint32_t devad, uint32_t reg, uint16_t value) {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    s.c45[{bus, port, devad, reg}] = value;
}

FABRIC_API uint32_t cmgr_iofpga_test_command_count(uint32_t bus) {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    // Index 8, the broadcast log, is valid, hence the inclusive comparison.
    return bus <= CMGR_IOFPGA_MDIO_BUSES ? static_cast<uint32_t>(s.commands[bus].size()) : 0;
}

FABRIC_API uint32_t cmgr_iofpga_test_command(uint32_t bus, uint32_t i) {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    if (bus > CMGR_IOFPGA_MDIO_BUSES || i >= s.commands[bus].size()) return 0;
    return s.commands[bus][i];
}

}  // extern "C"
