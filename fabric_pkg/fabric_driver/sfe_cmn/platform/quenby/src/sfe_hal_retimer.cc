// The retimers of boards 27004 and 27037: the retimer library's start with
// the board's configuration record, the MDIO access over the card's IO-FPGA
// that the library calls back, the retimer resets, and the wrappers of the
// library's link, status and debug operations.
#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <mutex>
#include <vector>

#include "cmgr_iofpga.h"
#include "fabric_quenby_private.h"
#include "fabric_root.h"
#include "retimer_lib.h"
#include "sfe_hal_retimer.h"
#include "sfe_hal_trace.h"
#include "sfe_pdlib.h"

// The retimer library and the IO-FPGA access are bound in the driver process
// when the board's software carries them; without them the retimers are
// not supported here.
extern "C" {
// Starts the retimer library with a record of callbacks, carries out the MDIO cycles and resets it
// asks for, and wraps its operations for the link layer. The start function fills the record and
// calls the library's init; MDIO access works only after retimer_mdio_init has chosen the board's
// table and mapped the IO-FPGA. From then on the callbacks share one process-wide state, with a
// mutex per bus for cycles and another for the reset registers. The library functions are weak
// symbols, so each use must first test the function for null. Most wrappers turn the library's
// negative codes into the small positive ones of the link layer.
int retimer_lib_init(int, int, const retimer_lib_cfg_t *) __attribute__((weak));
int retimer_lib_check_oper_status(int, uint8_t *) __attribute__((weak));
int retimer_lib_link_enable(int, int, int, int, int, int, int) __attribute__((weak));
int retimer_lib_link_status_check_reset(int, int, int, int) __attribute__((weak));
int retimer_lib_reset_recover(int) __attribute__((weak));
int retimer_lib_get_retimer_info(void *) __attribute__((weak));
int retimer_lib_status_check(int, char *) __attribute__((weak));
int retimer_lib_phy_eyescan(int, int, char *) __attribute__((weak));
int retimer_lib_phy_sds_rd(int, int, int, int, char *) __attribute__((weak));
int retimer_lib_phy_sds_wr(int, int, int, int, int, char *) __attribute__((weak));
int retimer_lib_phy_reg_rd(int, int, char *) __attribute__((weak));
int retimer_lib_phy_reg_wr(int, int, int, char *) __attribute__((weak));
int retimer_lib_phy_dump(int, int, char *) __attribute__((weak));
int retimer_lib_phy_diag(int, int, char *) __attribute__((weak));
int retimer_lib_loopback_set(int, int, int, int, int) __attribute__((weak));
int retimer_lib_prbs_test(int, int, int) __attribute__((weak));
int cmgr_iofpga_retimer_mmap(char *, uint32_t) __attribute__((weak));
int cmgr_iofpga_retimer_read(uint32_t, uint32_t *) __attribute__((weak));
int cmgr_iofpga_retimer_write(uint32_t, uint32_t) __attribute__((weak));
// The board's polarity, lane and coefficient tables (the link SI part of this library).
const uint32_t (*retimer_config_get_pn_swap(int))[4] __attribute__((weak));
const retimer_lib_ln_map_t *retimer_config_get_ln_map(int) __attribute__((weak));
int retimer_config_fabric_coefficients(int, int, int, int, int32_t *, int, int, int, int) __attribute__((weak));
}

namespace {

constexpr int kBoard27004 = 27004;
constexpr int kBoard27037 = 27037;
// Takes the place of a library result when the function is not bound. The start function treats it
// as success, so a board without the library still comes up.
constexpr int kLibUnavailable = RETIMER_LIB_E_UNAVAIL;
// This limits the number of status reads, not the time: how long a timeout takes depends on how
// fast the IO-FPGA answers.
constexpr int kPolls = 2000;
constexpr int kSettleReads = 24;
constexpr uint32_t kBuses = CMGR_IOFPGA_MDIO_BUSES;
constexpr uint32_t kHwChangeRetimerClock = 1u << 9;
const tickr_time_t kTenSec = {10, 0};
const char kMdioDebugFile[] = "/misc/scratch/retimer_mdio_debug";

// The bus picks the command register and the mutex; the port goes into the command word.
struct Port {
    uint8_t bus;
    uint8_t port;
};

// The index is the retimer number, so row order matters: retimer 2 sits on bus 1, port 5. Each bus
// number must be below kBuses because it also indexes the mutex array. The length of 32 is
// repeated in retimer_mdio_init, sfe_hal_retimer_table_size and sfe_hal_retimer_fill_cfg.
const Port k27004Table[32] = {{0, 7}, {0, 6}, {1, 5}, {1, 4}, {2, 7}, {2, 6}, {3, 5}, {3, 4}, {4, 7}, {4, 6}, {5, 5},
                              {5, 4}, {6, 7}, {6, 6}, {7, 5}, {7, 4}, {0, 4}, {0, 5}, {1, 6}, {1, 7}, {2, 4}, {2, 5},
                              {3, 6}, {3, 7}, {4, 4}, {4, 5}, {5, 6}, {5, 7}, {6, 4}, {6, 5}, {7, 6}, {7, 7}};
// The bus cannot be derived from the retimer number: bus 3 serves retimers 6, 7 and 8, and bus 7
// serves 15, 16 and 17. The length of 18 is repeated in the same places as that of the other
// table.
const Port k27037Table[18] = {{0, 15}, {0, 14}, {1, 13}, {1, 12}, {2, 15}, {2, 14}, {3, 13}, {3, 12}, {3, 15},
                              {4, 14}, {4, 13}, {5, 12}, {5, 15}, {6, 14}, {6, 13}, {7, 12}, {7, 14}, {7, 13}};

using MdioRw = int (*)(int retimer, uint32_t reg, uint32_t *value, bool write);

// The one MDIO state of the process (filled by retimer_mdio_init).
struct Mdio {
    int board = 0;
    // A null table and a size of 0 are the state before init and after a failed mapping. Every
    // retimer number then fails the range tests, so no command reaches the hardware.
    const Port *table = nullptr;
    int size = 0;
    bool settle = false;  // 27037: 24 reads of register 0 after each command
    bool debug = false;
    // Changes where writes go, and only while settle is set as well; reads always use the
    // retimer's own bus.
    bool bcast = false;
    // Kept for the rest of the process once allocated, so a repeated init cannot replace a mutex
    // that another thread is holding.
    std::mutex *bus_mutex = nullptr;  // kBuses, allocated once
    // One reset register holds the bits of several retimers, so changing one bit is a read and a
    // write that must not mix with another thread's.
    std::mutex reset_mutex;
};
Mdio g_mdio;

// Sorts the library's codes into 0 for success, 20 for -5, 10 for -3 and 16 for the rest.
int lib_result(int rv) {
    switch (rv) {
    case 0:
        return 0;
    case -5:
        return 20;
    case -3:
        return 10;
    default:
        return 16;
    }
}

void fpga_write(uint32_t offset, uint32_t value) {
    if (cmgr_iofpga_retimer_write != nullptr) (void)cmgr_iofpga_retimer_write(offset, value);
}
// Answers 0 when the access is not bound or the read fails, so a caller cannot tell this from a
// register that holds 0.
uint32_t fpga_read(uint32_t offset) {
    uint32_t v = 0;
    if (cmgr_iofpga_retimer_read == nullptr || cmgr_iofpga_retimer_read(offset, &v) != 0) return 0;
    return v;
}
void settle() {
    // The values are thrown away; the reads only put time between a command and whatever follows
    // it.
    for (int i = 0; i < kSettleReads; i++) (void)fpga_read(0);
}

// Polls the bus's status until the command ends: the polls taken, or kPolls when it never did.
int poll(uint32_t cmd_reg, uint32_t *status) {
    // A command that ends on the last permitted read returns 1999, so a result equal to kPolls can
    // only mean that every read saw the busy bit. The last status stays in *status, and a read
    // cycle takes its data from there.
    int i = 0;
    for (; i < kPolls; i++) {
        *status = fpga_read(cmd_reg);
        if ((*status & CMGR_IOFPGA_MDIO_BUSY) == 0) break;
    }
    return i;
}

uint32_t c45(uint32_t op, uint32_t port, uint32_t devad, uint32_t low) {
    // Packs a clause 45 command: bit 31 is set, the operation starts at bit 26, the port at 21,
    // the device at 16, and the low half carries the address or data. Operation 0, port 7, device
    // 1 and address 0x10 give 0x80E10010. Only the low half is masked, so the other parts must
    // already fit their fields.
    return 0x80000000u | op << 26 | port << 21 | devad << 16 | (low & 0xffff);
}

// The name the traces of an MDIO cycle go by.
const char *mdio_fn(bool write, bool pqz) {
    if (write) return pqz ? "retimer_mdio_write_pqz16" : "retimer_mdio_write_u16";
    return pqz ? "retimer_mdio_read_pqz16" : "retimer_mdio_read_u16";
}

// A retimer outside the board's table, or MDIO not initialised: -2.
int invalid_retimer(int retimer, bool write) {
    if (write) {
        HAL_TRC(9, "dd", "MDIO WRITE: Invalid retimer ID : %d, max %d\n\n", retimer, g_mdio.size);
    } else {
        HAL_TRC(8, "dd", "MDIO READ: Invalid retimer ID : %d, max %d\n\n", retimer, g_mdio.size);
    }
    return -2;
}

// The address cycle that never ended: -3.
int address_timeout(const char *fn, int i, int retimer, uint32_t reg, bool pqz) {
    if (pqz) {
        HAL_TRC(10, "sddd", "%s: START 1 Operation timed out i = %d, phy %d, reg 0x%x\n\n", fn, i, retimer, reg);
    } else {
        HAL_TRC(11, "sdd", "%s: START 1 Operation timed out i = %d, phy %d\n\n", fn, i, retimer);
    }
    return -3;
}

// The data cycle that never ended: -3.
int data_timeout(const char *fn, int i, int retimer, uint32_t reg, bool write, bool pqz) {
    if (write && pqz) {
        HAL_TRC(12, "sddd", "%s: START 2 Operation timed out i = %d phy %d reg 0x%x\n\n", fn, i, retimer, reg);
    } else if (pqz) {
        HAL_TRC(13, "sddd", "%s: START 2 Operation timed out i = %d, phy %d, reg 0x%x\n\n", fn, i, retimer, reg);
    } else {
        HAL_TRC(14, "sdd", "%s: START 2 Operation timed out i = %d, phy %d\n\n", fn, i, retimer);
    }
    return -3;
}

// One MDIO cycle pair (address, then read or write) of a retimer; 0, -2 or -3.
int mdio_cycle(int retimer, uint32_t reg, uint32_t *value, bool write) {
    // The settle flag doubles as the mark of board 27037: it selects the extra reads, the
    // broadcast option and the wording of the traces.
    const bool pqz = g_mdio.settle;
    const char *fn = mdio_fn(write, pqz);
    // Also catches calls made before a successful init, when the table and possibly the mutexes do
    // not exist yet.
    if (retimer < 0 || retimer >= g_mdio.size || g_mdio.table == nullptr || g_mdio.bus_mutex == nullptr) {
        return invalid_retimer(retimer, write);
    }
    const Port p = g_mdio.table[retimer];
    const uint32_t cmd_reg = CMGR_IOFPGA_MDIO_REG(p.bus);
    // Broadcast writes of a firmware download go to every bus at once.
    const uint32_t write_reg = write && pqz && g_mdio.bcast ? CMGR_IOFPGA_MDIO_BCAST : cmd_reg;
    // The library packs device and address into one number: 0x10080 means device 1, address 0x80.
    // Bits 20 and above are ignored.
    const uint32_t devad = (reg >> 16) & 0xf;
    const uint32_t addr = reg & 0xffff;
    // The lock covers both cycles, because the data cycle refers to the address sent just before
    // it. Without it, another thread on the same bus could send its own address in between, and
    // the data would go to the wrong register.
    std::lock_guard<std::mutex> lock(g_mdio.bus_mutex[p.bus]);
    fpga_write(write ? write_reg : cmd_reg, c45(0, p.port, devad, addr));
    if (pqz) settle();
    uint32_t status = 0;
    // Completion is watched on the retimer's own bus even if the command went to the broadcast
    // register.
    int i = poll(cmd_reg, &status);
    if (g_mdio.debug) fprintf(stderr, "%s: rt %d address 0x%x polls %d\n", fn, retimer, reg, i);
    // Giving up here keeps the data cycle from being issued after an address that was never seen
    // to complete.
    if (i == kPolls) return address_timeout(fn, i, retimer, reg, pqz);
    // Operation 1 writes the value and operation 3 reads, with the low half of the command left at
    // 0 for a read.
    fpga_write(write ? write_reg : cmd_reg, write ? c45(1, p.port, devad, *value) : c45(3, p.port, devad, 0));
    if (pqz) settle();
    i = poll(cmd_reg, &status);
    if (g_mdio.debug) fprintf(stderr, "%s: rt %d data cycle polls %d status 0x%x\n", fn, retimer, i, status);
    if (i == kPolls) return data_timeout(fn, i, retimer, reg, write, pqz);
    // The final status word carries the data in its low 16 bits, so no further register access is
    // needed.
    if (!write) *value = status & 0xffff;
    return 0;
}

// The record's slot types for the board tables, which this library may lack.
retimer_lib_pn_swap_t pn_swap_fn() { return retimer_config_get_pn_swap; }
retimer_lib_get_ln_map_t ln_map_fn() { return retimer_config_get_ln_map; }
retimer_lib_coeff_t coeff_fn() { return retimer_config_fabric_coefficients; }

}  // namespace

extern "C" {

// Both bits count: 0x40 matches, while 0x80 and 0xC0 do not, since bits 6 and 7 together must read
// as 1.
FABRIC_API uint8_t retimer_is_p2_board(uint64_t hw_change_bits) { return ((hw_change_bits >> 6) & 3) == 1 ? 1 : 0; }

FABRIC_API const char *retimer_access_get_dll(int board) {
    if (board == kBoard27004) return "libretimer_furia.so";
    if (board == kBoard27037) return "libretimer_barchetta.so";
    return nullptr;
}

FABRIC_API int sfe_hal_retimer_state_cb(int retimer, int state) {
    const sfe_pdlib_retimer_oper_state_set_t cb = sfe_pd_ctx_p->retimer_oper_state_set;
    if (cb == nullptr) return 0;
    // Only the low byte of the state is passed on, so 0x101 arrives as 1. If no handler is
    // registered, the event is dropped and answered with 0.
    return cb(static_cast<uint32_t>(retimer), static_cast<uint8_t>(state & 0xff));
}

// Goes by the card type in the driver context and not by g_mdio.size, so it gives the right count
// even before MDIO has been initialised.
FABRIC_API uint32_t sfe_hal_retimer_table_size(void) {
    switch (sfe_pd_ctx_p->pd_card_type) {
    case kBoard27004:
        return 32;
    case kBoard27037:
        return 18;
    default:
        return 0;
    }
}

// Only fills in the record and touches no hardware. Both boards share the first block; the tables,
// the single reset and the broadcast download are registered for 27037 alone and keep their
// cleared values for 27004.
FABRIC_API void sfe_hal_retimer_fill_cfg(retimer_lib_cfg_t *cfg, int32_t log_slot, int32_t pd_card_type,
                                         uint64_t hw_change_bits) {
    *cfg = retimer_lib_cfg_t{};
    cfg->slot = log_slot;
    cfg->word4 = 8;
    cfg->state_cb = sfe_hal_retimer_state_cb;
    cfg->get_dll = retimer_access_get_dll;
    cfg->mdio_init = retimer_mdio_init;
    cfg->mdio_read = retimer_mdio_read;
    cfg->mdio_write = retimer_mdio_write;
    cfg->bus_of = retimer_mdio_get_bus_id_for_phy;
    cfg->mdio_exit = retimer_mdio_uninit;
    cfg->loop = sfe_pd_ctx_p->loopa;
    cfg->word128 = 8;
    if (pd_card_type == kBoard27037) {
        const bool p2 = retimer_is_p2_board(hw_change_bits) != 0;
        cfg->bcast_download = retimer_mdio_bcast_fw_download;
        cfg->reset_one = retimer_reset_one_pqz16;
        cfg->pn_swap = pn_swap_fn();
        cfg->ln_map = ln_map_fn();
        cfg->coefficients = coeff_fn();
        // A P2 board always gets clock 0 and download type 1. On the others bit 9 decides the
        // clock and the type is 0: change bits 0x200 give clock 5 and type 0, while 0x240 is a P2
        // board and gives 0 and 1.
        cfg->retimer_clock = p2 ? 0 : ((hw_change_bits & kHwChangeRetimerClock) != 0 ? 5 : 0);
        cfg->download_type = p2 ? 1 : 0;
        cfg->word120 = 2;
        cfg->word124 = 1;
        cfg->retimer_count = 18;
    } else if (pd_card_type == kBoard27004) {
        cfg->retimer_count = 32;
    }
}

FABRIC_API uint32_t sfe_hal_retimer_lib_start(uint8_t warm_boot, int32_t log_slot, int32_t pd_card_type) {
    sfe_pd_ctx_t *ctx = sfe_pd_ctx_p;
    // Clock and download type for 27037 are derived from the hardware change bits, so the library
    // must not start before these have arrived. Until then the ten second timer is started and the
    // answer is 0, with retimer_init_started left as it was.
    if (pd_card_type == kBoard27037 && !ctx->hw_change_bits_rcvd) {
        HAL_TRC(3, "dd", "Retimer %d init, warmboot %d start timer\n\n", pd_card_type, warm_boot);
        tickr_start(&ctx->retimer_init_timer, &kTenSec);
        return 0;
    }
    // Set before the board type is tested, so a board without retimer support also counts as
    // started.
    ctx->retimer_init_started = 1;
    HAL_TRC(4, "dd", "Retimer %d init, warmboot %d ...\n\n", pd_card_type, warm_boot);
    if (pd_card_type != kBoard27004 && pd_card_type != kBoard27037) {
        HAL_TRC(5, "d", "No access functions defined for this board type: %d\n\n", pd_card_type);
        return 0;
    }
    retimer_lib_cfg_t cfg;
    sfe_hal_retimer_fill_cfg(&cfg, log_slot, pd_card_type, ctx->hw_change_bits);
    if (pd_card_type == kBoard27037) {
        HAL_TRC(6, "ddD", "Retimer Clock:%d Download type:%d card hw_change_bits:%lx\n\n", cfg.retimer_clock,
                cfg.download_type, static_cast<unsigned long>(ctx->hw_change_bits));
    }
    const int rv = retimer_lib_init != nullptr ? retimer_lib_init(pd_card_type, warm_boot, &cfg) : kLibUnavailable;
    if (rv != 0) {
        HAL_TRC(7, "d", "Failed to initialize retimer lib: rv %d\n\n", rv);
        // A missing library is accepted as a normal setup and answers 0; any other non-zero result
        // is reported as a failure.
        return rv == kLibUnavailable ? 0 : SFE_RC_FAILURE;
    }
    return 0;
}

// ---- MDIO access, called by the retimer library ----

FABRIC_API int retimer_mdio_init(int board, int flag) {
    // The file is looked for only during init, so creating it later has no effect until init runs
    // again.
    if (fabric_path_exists(kMdioDebugFile)) g_mdio.debug = true;
    HAL_TRC(15, "dd", "Retimer MDIO init: %d, boardtype %d\n\n", flag, board);
    const Port *table = nullptr;
    int size = 0;
    if (board == kBoard27004) {
        table = k27004Table;
        size = 32;
    } else if (board == kBoard27037) {
        table = k27037Table;
        size = 18;
    } else {
        HAL_TRC(16, "d", "Unknown board type in MDIO init: %d\n\n", board);
        return -2;
    }
    char name[CMGR_IOFPGA_NAME_MAX] = "";
    const int rv =
        cmgr_iofpga_retimer_mmap != nullptr ? cmgr_iofpga_retimer_mmap(name, CMGR_IOFPGA_RETIMER_WINDOW) : -1;
    if (rv != 0) {
        HAL_TRC(17, "sd", "Error ipfpga mmap init: %s, rv %d\n\n", name, rv);
        // Clearing the table and size makes later cycles fail with -2 instead of using a window
        // that could not be mapped.
        g_mdio.board = 0;
        g_mdio.table = nullptr;
        g_mdio.size = 0;
        g_mdio.settle = g_mdio.debug = g_mdio.bcast = false;
        return -4;
    }
    if (g_mdio.bus_mutex == nullptr) {
        g_mdio.bus_mutex = new (std::nothrow) std::mutex[kBuses];
        if (g_mdio.bus_mutex == nullptr) {
            HAL_TRC(18, "d", "Failed to allocate memory for %d mutexes\n\n", static_cast<int>(kBuses));
            return -4;
        }
    }
    g_mdio.board = board;
    g_mdio.table = table;
    g_mdio.size = size;
    g_mdio.settle = board == kBoard27037;
    // The common reset is done only for a zero flag; any other value leaves the reset registers as
    // they are.
    if (board == kBoard27037 && flag == 0) {
        std::lock_guard<std::mutex> lock(g_mdio.reset_mutex);
        // Sets bits 23 to 31 for retimers 0 to 8, and the high register below gets bits 0 to 8 for
        // retimers 9 to 17. This is the same bit layout that retimer_reset_one_pqz16 computes, so
        // the two must change together. The other bits are written back as read.
        const uint32_t lo = fpga_read(CMGR_IOFPGA_RESET_LO) | 0xFF800000u;
        HAL_TRC(19, "dd", "RST ALL: Writing 0x%x to 0x%x\n\n", lo, CMGR_IOFPGA_RESET_LO);
        fpga_write(CMGR_IOFPGA_RESET_LO, lo);
        const uint32_t hi = fpga_read(CMGR_IOFPGA_RESET_HI) | 0x1FFu;
        HAL_TRC(19, "dd", "RST ALL: Writing 0x%x to 0x%x\n\n", hi, CMGR_IOFPGA_RESET_HI);
        fpga_write(CMGR_IOFPGA_RESET_HI, hi);
        // The pause of 100 ms runs with the reset mutex held, so no single reset can start during
        // it.
        usleep(100 * 1000);
    }
    return 0;
}

FABRIC_API int retimer_mdio_read(int retimer, uint32_t reg, uint16_t *value) {
    uint32_t v = 0;
    const int rc = mdio_cycle(retimer, reg, &v, false);
    // The caller's value changes only on success, and a null pointer is allowed: the cycle still
    // runs and its data is dropped.
    if (rc == 0 && value != nullptr) *value = static_cast<uint16_t>(v);
    return rc;
}

FABRIC_API int retimer_mdio_write(int retimer, uint32_t reg, uint16_t value) {
    uint32_t v = value;
    return mdio_cycle(retimer, reg, &v, true);
}

FABRIC_API int retimer_mdio_get_bus_id_for_phy(int retimer) {
    if (retimer < 0 || retimer >= g_mdio.size || g_mdio.table == nullptr) {
        HAL_TRC(23, "d", "Invalid retimer ID to convert: %d\n\n", retimer);
        return -2;
    }
    return g_mdio.table[retimer].bus;
}

FABRIC_API int retimer_mdio_bcast_fw_download(int flag) {
    // Applies to the whole process until it is cleared. While it is set, writes for any retimer of
    // 27037 go to the broadcast register, so it has to be switched off again after the download.
    g_mdio.bcast = flag != 0;
    return 0;
}

FABRIC_API int retimer_reset_one_pqz16(int retimer) {
    if (retimer < 0 || retimer >= g_mdio.size) {
        HAL_TRC(24, "dd", "PHY RESET: Invalid retimer ID : %d, max %d\n\n", retimer, g_mdio.size);
        return -2;
    }
    std::lock_guard<std::mutex> lock(g_mdio.reset_mutex);
    // Retimers 0 to 8 use bits 23 to 31 of the low register and 9 to 17 use bits 0 to 8 of the
    // high one. Retimer 8 gives (8 + 23) % 32 = 31, and retimer 9 wraps round to 0.
    const uint32_t reg = retimer > 8 ? CMGR_IOFPGA_RESET_HI : CMGR_IOFPGA_RESET_LO;
    const uint32_t bit = 1u << ((static_cast<uint32_t>(retimer) + 23) % 32);
    const uint32_t value = fpga_read(reg);
    HAL_TRC(25, "dd", "Writing 0x%x to register 0x%x\n\n", value & ~bit, reg);
    // The reset is a pulse: the bit goes to 0, the settle reads pass, and it returns to 1. Both
    // writes use the value read once above, which is sound only because the mutex keeps other
    // resets out meanwhile.
    fpga_write(reg, value & ~bit);
    settle();
    HAL_TRC(25, "dd", "Writing 0x%x to register 0x%x\n\n", value | bit, reg);
    fpga_write(reg, value | bit);
    settle();
    return 0;
}

// Leaves the table, the mapping and the mutexes in place; a later init uses the same mutexes
// again.
FABRIC_API int retimer_mdio_uninit(void) {
    HAL_TRC(26, "", "MDIO access library exit!\n\n");
    return 0;
}

// ---- the library's operations for the link layer ----

FABRIC_API uint32_t sfe_hal_is_retimer_up(uint32_t retimer, uint8_t *state) {
    const int rv = retimer_lib_check_oper_status != nullptr
                       ? retimer_lib_check_oper_status(static_cast<int>(retimer), state)
                       : kLibUnavailable;
    // The trace reads *state even if the library was not called, so a caller that passes a pointer
    // must have set the value beforehand.
    HAL_TRC(27, "ddd", "Oper status of %d, %d - rv %d\n\n", retimer, state != nullptr ? *state : 0, rv);
    return static_cast<uint32_t>(lib_result(rv));
}

FABRIC_API uint32_t sfe_hal_retimer_link_enable(uint32_t retimer, uint32_t port, uint32_t hw_major, uint32_t hw_minor,
                                                uint32_t far_end_slot, uint8_t enable, uint32_t side) {
    // The library is given the card type of the far end, not its slot, so the slot is looked up
    // first. For the side, 1 is passed as 1 and every other value as 0.
    const uint32_t far_type = sfe_hal_get_far_end_lc_type(far_end_slot);
    HAL_TRC(28, "ddddd", "Link enable ... rt %d, port %d, farend %d, enable %d, side %d\n\n", retimer, port, far_type,
            enable, side);
    const int rv =
        retimer_lib_link_enable != nullptr
            ? retimer_lib_link_enable(static_cast<int>(retimer), static_cast<int>(port), static_cast<int>(hw_major),
                                      static_cast<int>(hw_minor), static_cast<int>(far_type), enable, side == 1 ? 1 : 0)
            : kLibUnavailable;
    HAL_TRC(29, "d", "Link enable Returned %d\n\n", rv);
    return static_cast<uint32_t>(lib_result(rv));
}

FABRIC_API uint32_t sfe_hal_retimer_link_status_check_reset(uint32_t retimer, uint32_t port, uint32_t side,
                                                            uint32_t operation) {
    HAL_TRC(30, "dddd", "Retimer Link status check ... rt %d, port %d, side %d OP %d \n\n", retimer, port, side,
            operation);
    const int rv = retimer_lib_link_status_check_reset != nullptr
                       ? retimer_lib_link_status_check_reset(static_cast<int>(retimer), static_cast<int>(port),
                                                             side == 1 ? 1 : 0, static_cast<int>(operation))
                       : kLibUnavailable;
    HAL_TRC(31, "d", "Retimer Link status Returned %d\n\n", rv);
    return static_cast<uint32_t>(lib_result(rv));
}

FABRIC_API uint32_t sfe_hal_reset_recover_retimer(uint32_t retimer) {
    const int rv =
        retimer_lib_reset_recover != nullptr ? retimer_lib_reset_recover(static_cast<int>(retimer)) : kLibUnavailable;
    HAL_TRC(32, "dd", "Reset recover returned %d, for rt %d\n\n", rv, retimer);
    return static_cast<uint32_t>(lib_result(rv));
}

// Checks the command and its arguments, calls one library function and prints the result to
// stderr. An unknown command answers 22; too few arguments or a bad retimer number answer
// SFE_RC_INVALID. Surplus arguments are ignored.
FABRIC_API uint32_t sfe_hal_retimer_debug(uint32_t rt_id, const int32_t *args, uint32_t nargs, uint32_t cmd,
                                          char *out) {
    fprintf(stderr, "Boardtype %d, cmd %d, rt_id %d, numargs %d\n", sfe_pd_ctx_p->pd_card_type, cmd, rt_id, nargs);
    // Arguments each command reads; 255 names every retimer (commands 0 and 11 only).
    static const uint32_t kNeeds[12] = {0, 1, 3, 4, 1, 2, 1, 1, 1, 4, 2, 0};
    if (cmd >= 12) return 22;
    if (nargs < kNeeds[cmd] || (kNeeds[cmd] > 0 && args == nullptr)) return SFE_RC_INVALID;
    const bool all = rt_id == 255 && (cmd == 0 || cmd == 11);
    // Command 11 asks about all retimers at once, so its retimer number is not checked. Command 0
    // skips the check only for 255.
    if (!all && cmd != 11 && rt_id >= sfe_hal_retimer_table_size()) return SFE_RC_INVALID;
    // Command 8 has no library call: it passes the same checks as the others and then answers 0.
    if (cmd == 8) return 0;
    int32_t a[4] = {};
    // Copies exactly as many arguments as the command needs, so a shorter caller array is never
    // read past its end. Commands 3 and 9 use all four places.
    for (uint32_t i = 0; i < kNeeds[cmd]; i++) a[i] = args[i];
    const int id = static_cast<int>(rt_id);
    int rv = kLibUnavailable;
    const char *text = nullptr;
    // Sets the text before testing the function, so the line printed at the end is complete even
    // when the library is not bound; rv then keeps kLibUnavailable.
    auto lib = [&](auto fn, const char *result_text, auto... fn_args) {
        text = result_text;
        if (fn != nullptr) rv = fn(fn_args...);
    };
    std::vector<char> info;
    switch (cmd) {
    case 0:
        if (all) {
            // The buffer starts as zeros, so it reads as an empty string if the library was not
            // called or wrote nothing.
            info.assign(RETIMER_LIB_INFO_SIZE, 0);
            lib(retimer_lib_get_retimer_info, "Status check returned ", static_cast<void *>(info.data()));
        } else {
            lib(retimer_lib_status_check, "Status check returned ", id, out);
        }
        break;
    case 1:
        lib(retimer_lib_phy_eyescan, "Eye scan returned ", id, a[0], out);
        break;
    case 2:
        lib(retimer_lib_phy_sds_rd, "PHY sds rd deturned ", id, a[0], a[1], a[2], out);
        break;
    case 3:
        lib(retimer_lib_phy_sds_wr, "PHY sds wr deturned ", id, a[0], a[1], a[2], a[3], out);
        break;
    case 4:
        lib(retimer_lib_phy_reg_rd, "PHY reg rd returned ", id, a[0], out);
        break;
    case 5:
        lib(retimer_lib_phy_reg_wr, "PHY reg wr returned ", id, a[0], a[1], out);
        break;
    case 6:
        lib(retimer_lib_phy_dump, "PHY dump returned ", id, a[0], out);
        break;
    case 7:
        lib(retimer_lib_phy_diag, "PHY diag returned ", id, a[0], out);
        break;
    case 9:
        fprintf(stderr, "Loopback set command .. rt %d\n", id);
        lib(retimer_lib_loopback_set, "Lb set command returned ", id, a[0], a[1], a[2], a[3]);
        break;
    case 10:
        fprintf(stderr, "PRBS test command .. rt %d, lb %d\n", id, a[1]);
        lib(retimer_lib_prbs_test, "PRBS command returned ", id, a[0], a[1]);
        break;
    default:  // 11
        fprintf(stderr, "RT get command.\n");
        info.assign(RETIMER_LIB_INFO_SIZE, 0);
        lib(retimer_lib_get_retimer_info, "RT get command returned ", static_cast<void *>(info.data()));
        break;
    }
    fprintf(stderr, "%s%d\n", text, rv);
    // Only the commands covering all retimers fill info; the others hand out straight to the
    // library. The copy is cut to RETIMER_LIB_TEXT_MAX bytes including the terminator, so out must
    // have that much room.
    if (!info.empty() && out != nullptr) snprintf(out, RETIMER_LIB_TEXT_MAX, "%s", info.data());
    // Only -3 and -5 become error codes here. Unlike in lib_result, other results answer 0, and
    // their value is seen only in the line printed above.
    return rv == -3 ? 10 : rv == -5 ? 20 : 0;
}

}  // extern "C"
