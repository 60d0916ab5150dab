/*
 * What the sources of one ASIC plug-in share. Each plug-in is built from
 * the common sources, which hold no family's code, and its family's folder
 * (<family>/src), with SFE_FAMILY set to the family (fe9600 or fe3200) and
 * the family's numbers in sfe_asic::kFamily (sfe_asic_traits.h, from
 * <family>/include); the implementation names take the family's prefix in
 * one of three forms:
 *   SFE_FAM_A(op)  fe9600_op
 *   SFE_FAM_B(op)  sfe_fe9600_op
 *   SFE_FAM_C(op)  sfe_fe9600_hal_op
 * Every plug-in links only the standard runtime: the driver's record, the
 * dispatch library, the trace buffers and the SDK are bound by name where
 * the plug-in is loaded, and the library's own references bind inside it
 * (it is linked -Bsymbolic), whatever else the process has loaded. The
 * operations the family fills its table with are declared, typed by their
 * positions, in sfe_asic_ops_gen.h (from the family's .ops list).
 */
#ifndef SFE_ASIC_FAMILY_H
#define SFE_ASIC_FAMILY_H

#include <stdint.h>
#include <stdio.h>

#include "kolvane_info.h"
#include "ktrail.h"
#include "sfe_asic_ops_gen.h"
#include "sfe_asic_tcm.h"
#include "sfe_family_traits.h"
#include "trevant.h"

#ifndef SFE_FAMILY
#error "build with SFE_FAMILY set to the plug-in's family"
#endif

#define SFE_CAT_(a, b) a##b
#define SFE_CAT(a, b) SFE_CAT_(a, b)
#define SFE_FAM_A(op) SFE_CAT(SFE_CAT(SFE_FAMILY, _), op)
#define SFE_FAM_B(op) SFE_CAT(SFE_CAT(sfe_, SFE_FAMILY), SFE_CAT(_, op))
#define SFE_FAM_C(op) SFE_CAT(SFE_CAT(sfe_, SFE_FAMILY), SFE_CAT(_hal_, op))
#define SFE_STR_(x) #x
#define SFE_STR(x) SFE_STR_(x)
#define SFE_FAMILY_TEXT SFE_STR(SFE_FAMILY)

namespace sfe_asic {

constexpr uint32_t kClass = kFamily.asic_class;
constexpr uint32_t kMaxLinks = kFamily.max_links;
constexpr uint32_t kTracePoints = 97;
constexpr const char *kTraceName = kFamily.trace_name;
constexpr uint32_t kTraceSize = 40000;

// Trace point ids: each source takes a range below the smaller family's count.
constexpr uint32_t kTpIdentity = 0;  // .. 10
constexpr uint32_t kTpIntr = 11;     // .. 39
constexpr uint32_t kTpAccess = 40;   // .. 49
constexpr uint32_t kTpStats = 50;    // .. 59
constexpr uint32_t kTpTuning = 60;   // .. 72
constexpr uint32_t kTpMct = 73;      // .. 84
constexpr uint32_t kTpLinks = 85;    // .. 96

// Register access of this family's class; a unit above 35 is refused.
uint64_t read_reg(uint32_t unit, uint64_t addr, uint8_t *len, void *buf);
uint64_t write_reg(uint32_t unit, uint64_t addr, uint8_t len, const void *buf);
// The 4-byte register at addr, or false when the read failed.
bool read32(uint32_t unit, uint64_t addr, uint32_t *value, uint64_t *status = nullptr);

// The 160- or 640-bit register reg behind the SDK thread check; true when read.
bool wide_sdk_read(uint32_t unit, soc_reg_t reg, soc_reg_above_64_val_t value, int *rv, uint32_t *ctxrc);

// The identification register, and what the callers' link-mask buffers hold at least.
constexpr uint64_t kIdentity = SOC_REG_ADDR(0, 0x400);
constexpr uint32_t kRtpBufferBytes = 24;

// After the common fabric tuning, where the family has more
// (kFamily.finishes_overrides; the family's own source).
uint64_t finish_overrides(int unit);

// The trace of the RTP link masks just read (the family's own source).
void trace_link_state(uint32_t unit, const uint8_t *active, const uint8_t *allowed, uint8_t active_len,
                      uint8_t allowed_len);

// "hh...hh": len bytes as hex, the last byte first.
void hex_bytes(const uint8_t *bytes, size_t len, char *out, size_t out_len);

}  // namespace sfe_asic

FABRIC_C_BEGIN

/* The plug-in's trace module (null until opened) and its copy of the driver operations. */
FABRIC_API extern ktrail_hdl_t SFE_FAM_C(ktrail_hdl);
FABRIC_API extern sfe_asic_hal_ctx_t SFE_FAM_A(ctx);

FABRIC_API int sfe_asic_hal_ktrail_init(void *value);
FABRIC_API void sfe_hal_init_func(sfe_asic_hal_ops_t *ops);

/* The iProc and CMIC access and diagnostic-shell set-up of the family (its own source). */
FABRIC_API void SFE_FAM_B(iproc_init)(uint32_t unit, uint64_t base);
FABRIC_API uint32_t SFE_FAM_B(iproc_read)(uint32_t unit, uint32_t addr, uint64_t base);
FABRIC_API void SFE_FAM_B(iproc_write)(uint32_t unit, uint32_t addr, uint32_t value, uint64_t base);
FABRIC_API void SFE_FAM_B(cmic_init)(uint32_t unit, uint64_t cmic_base, uint64_t iproc_base);
FABRIC_API uint64_t SFE_FAM_B(init_diag_shell_cmd)(uint32_t unit);

/* Fabric tuning (plane mode in the low 8 bits; the query value goes to the platform data). */
FABRIC_API uint64_t SFE_FAM_B(init_fabric_overrides)(int unit, uint32_t plane_mode, uint32_t query);
FABRIC_API uint64_t SFE_FAM_B(sched_set)(uint32_t unit);
FABRIC_API uint64_t SFE_FAM_B(fifo_thresholds_set)(uint32_t unit);
FABRIC_API int SFE_FAM_A(set_diag_mem_set)(int unit, const char *mem_name, int first, int count, void *entry);

/* Link transmit control: the bitmap of links to silence for a period into the shell's link list
 * (tx_disabled_links_str), and the per-second switch (sfe_asic_links.cc). */
FABRIC_API void SFE_FAM_B(move_link_bitmap_to_sfi_list)(sfe_device_ctx_t *dev);
FABRIC_API uint64_t SFE_FAM_C(link_transmit_enable)(uint32_t ignored, uint32_t unit);
FABRIC_API int SFE_FAM_C(fabric_modid_local_mapping_set)(uint32_t unit, uint32_t dest);
FABRIC_API uint32_t SFE_FAM_B(is_asic_accessible)(uint32_t unit);
FABRIC_API void SFE_FAM_B(read_srd_quad_status_reg)(uint32_t unit, uint32_t instance, uint32_t *words);
FABRIC_API void SFE_FAM_B(detect_serdes_clock)(uint32_t unit, uint32_t *flags);

FABRIC_C_END

/*
 * A trace into the plug-in's module; while the module is closed the line
 * goes to standard error, after the function's name and source line.
 */
#define SFE_ASIC_TRC(tp, types, fmt, ...) \
    do { \
        if (SFE_FAM_C(ktrail_hdl) == nullptr) { \
            fprintf(stderr, "%s()[%d]: DBG: " fmt, __func__, __LINE__ __VA_OPT__(, ) __VA_ARGS__); \
        } else { \
            KTRAIL_TRACE(SFE_FAM_C(ktrail_hdl), (tp), types, fmt __VA_OPT__(, ) __VA_ARGS__); \
        } \
    } while (0)

#endif
