// fe3200 iProc and CMIC access through the register windows of the
// device's mapped register space, and the (empty) diagnostic-shell set-up.
#include "sfe_asic_family.h"

namespace {

constexpr int kTp = sfe_asic::kTpAccess;

struct Window {
    uint32_t first;
    uint32_t last;
};

// Fixed windows: window i maps to register-space offset i x 4096.
constexpr Window kFixed[8] = {
    {0x18000000, 0x18000fff},
    {0x18030000, 0x18030fff},
    {0x18012000, 0x18012fff},
    {0, 0},
    {0, 0},
    {0, 0},
    {0, 0},
    {0, 0},
};
constexpr uint32_t kPage = 0x1000;
constexpr uint32_t kDynamicOffset = 0x7000;
constexpr uint32_t kWindowControl = 0x18012c1c;  // inside window 2

// One dynamic window per unit; one unit's accesses come from one thread at a time.
Window dynamic_window[SFE_MAX_UNITS];

void io_write(uint32_t value, uint64_t addr) {
    if (fe3200_ctx.iowrite32 != nullptr) {
        fe3200_ctx.iowrite32(value, addr);
    }
}

uint32_t io_read(uint64_t addr) { return fe3200_ctx.ioread32 != nullptr ? fe3200_ctx.ioread32(addr) : 0; }

}  // namespace

extern "C" {

/* The window value of an iProc address: the register-space offset is address - value. */
FABRIC_API uint32_t sfe_fe3200_iproc_offset(uint32_t unit, uint32_t addr, uint64_t base) {
    for (uint32_t i = 0; i < 8; i++) {
        if (kFixed[i].first <= addr && addr <= kFixed[i].last) {
            return kFixed[i].first - i * kPage;
        }
    }
    if (unit >= SFE_MAX_UNITS) {
        return 0;
    }
    Window &w = dynamic_window[unit];
    if (addr < w.first || addr > w.last) {
        w.first = addr & ~(kPage - 1);
        w.last = addr | (kPage - 1);
        sfe_fe3200_iproc_write(unit, kWindowControl, w.first | 1, base);
    }
    return w.first - kDynamicOffset;
}

FABRIC_API void sfe_fe3200_iproc_init(uint32_t unit, uint64_t base) {
    io_write(0, base + 0x2104);
    io_write(1, base + 0x2d60);
    io_write(1, base + 0x2d64);
    io_write(io_read(base + 0x2d34) | 0x1, base + 0x2d34);
    SFE_ASIC_TRC(kTp + 0, "sd", "%s :SFE ASIC iproc init success unit:%d \n\n", __func__, static_cast<int>(unit));
}

FABRIC_API uint32_t sfe_fe3200_iproc_read(uint32_t unit, uint32_t addr, uint64_t base) {
    uint32_t w = sfe_fe3200_iproc_offset(unit, addr, base);
    if (w == 0) {
        return 95;
    }
    SFE_ASIC_TRC(kTp + 1, "sdd", "%s: unit %d offset 0x%x\n\n", __func__, static_cast<int>(unit), addr - w);
    return io_read(base + (addr - w));
}

FABRIC_API void sfe_fe3200_iproc_write(uint32_t unit, uint32_t addr, uint32_t value, uint64_t base) {
    uint32_t w = sfe_fe3200_iproc_offset(unit, addr, base);
    if (w == 0) {
        return;
    }
    SFE_ASIC_TRC(kTp + 2, "sdd", "%s: unit %d offset %d\n\n", __func__, static_cast<int>(unit),
                 static_cast<int>(addr - w));
    io_write(value, base + (addr - w));
}

FABRIC_API void sfe_fe3200_cmic_init(uint32_t unit, uint64_t cmic_base, uint64_t iproc_base) {
    io_write(io_read(cmic_base + 0x31470) | 0x10, cmic_base + 0x31470);
    if ((io_read(iproc_base + 0x4000) & 0x10) == 0) {
        // The microcode is not loaded yet.
        for (uint32_t i = 0; i < SFE_TCM_WORDS; i++) {
            io_write(tcm_l.w[i], cmic_base + 0x200000 + 8ull * i);
            io_write(tcm_u.w[i], cmic_base + 0x200004 + 8ull * i);
        }
        io_write(io_read(iproc_base + 0x4000) | 0x10, iproc_base + 0x4000);
        SFE_ASIC_TRC(kTp + 3, "sd", "%s :SFE ASIC cmic init tcm config done unit:%d \n\n", __func__,
                     static_cast<int>(unit));
    }
    SFE_ASIC_TRC(kTp + 4, "sd", "%s :SFE ASIC cmic init success unit:%d \n\n", __func__, static_cast<int>(unit));
}

FABRIC_API uint64_t sfe_fe3200_init_diag_shell_cmd(uint32_t unit) {
    (void)unit;
    return 0;
}

}  // extern "C"
