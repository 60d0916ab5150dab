/*
 * libtrevant, the ASIC HAL dispatch: the driver and its platform HAL reach
 * the ASIC plug-ins (libcarsk for class 2, fe3200; libzerrim for class 3,
 * fe9600) only through it, and the plug-ins reach the ASIC's registers
 * through it.
 *
 * Plug-in selection. sfe_asic_hal_init (class) finds the class's plug-in
 * file where the loader looks for libtrevant's own needed libraries: the
 * first folder of libtrevant's search path (LD_LIBRARY_PATH, its RUNPATH,
 * the system's folders) that holds the file. Its RUNPATH names its own
 * folder first ($ORIGIN: a tree with the plug-ins beside libtrevant) and,
 * in the build tree, the plug-ins' folder of the build. It opens that file
 * by its full path with a library handle of its own (in the driver the file
 * is already loaded as a needed library and the handle is that library's),
 * looks up sfe_hal_init_func through that handle, so the entry of the
 * library of the class runs whatever else the process has loaded, and has
 * it fill a fresh table. The first successful call per class does this;
 * later calls answer 0 at once. The table is read by position
 * (sfe_asic_hal_ops.h, generated from ops.catalog).
 *
 * Dispatch. Every "sfe_asic_hal_" and "sfe_hal_" dispatcher takes the class
 * (first, or last where its declaration says so), forwards its arguments to
 * the operation at its position and returns the operation's result. A class
 * without a table (never initialised, or not 2 or 3) or a position its
 * plug-in left empty is never called: the call is traced, counted, and
 * answered with the position's empty answer (sfe_asic_hal_ops.h):
 * SFE_ASIC_HAL_E_NO_OP for status results, -16 (the SDK's "unavailable")
 * for SDK-style int results, -11 (failed) for a DMA status, -1 for an
 * interrupt id or memory id, 0 for flags and values,
 * SFE_ASIC_HAL_NO_OP_TEXT for texts, nothing for void operations. sfe_asic_hal_dispatch_status tells the calling thread
 * whether its last dispatch reached an operation.
 *
 * Register access goes into the simulated device of the unit (sdk_hw.h).
 * sfe_read_register and sfe_write_register hold the unit's register mutex
 * (one per unit 0..35) around the access; the _no_mutex forms do not. The
 * class argument must be the unit's family where the device has one.
 *
 * Threads: everything may be called from any thread; tables are published
 * once per class and read without a lock. Results: 0 or a code below; SDK
 * codes (negative) come back as 64-bit two's complement values.
 */
#ifndef TREVANT_H
#define TREVANT_H

#include <stdint.h>

#include "errk.h"
#include "fabric_export.h"

FABRIC_C_BEGIN

#define SFE_ASIC_CLASS_FE3200 2u
#define SFE_ASIC_CLASS_FE9600 3u
#define SFE_ASIC_HAL_MAX_CLASS 8u
#define SFE_ASIC_HAL_MAX_UNITS 36u

/* Results (composite codes, errk.h). */
#define SFE_ASIC_HAL_E_INVALID ERRK_INVALID                      /* bad argument or unit */
#define SFE_ASIC_HAL_E_NO_OP ERRK_CODE(0x4010118a00000820ull)    /* empty position */
#define SFE_ASIC_HAL_E_NO_CLASS ERRK_CODE(0x4010118a00000821ull) /* class has no table */
#define SFE_ASIC_HAL_E_OPEN ERRK_CODE(0x4010118a00000822ull)     /* plug-in file not opened */
#define SFE_ASIC_HAL_E_ENTRY ERRK_CODE(0x4010118a00000823ull)    /* no sfe_hal_init_func */
#define SFE_ASIC_HAL_E_CLASS ERRK_CODE(0x4010118a00000824ull)    /* class is not the unit's */
#define SFE_ASIC_HAL_NO_OP_TEXT "no operation"

/* Plug-in files by class. */
#define SFE_ASIC_HAL_FE3200_FILE "libcarsk.so"
#define SFE_ASIC_HAL_FE9600_FILE "libzerrim.so"

struct sfe_asic_id_s;
struct sfe_irqm_registration_info_s;
struct sfe_port_intr_ctrl_s;

/*
 * The driver operations handed to a plug-in by init_ctx, and the plug-in's
 * copy of them (sfe_asic_hal_ctx_t, same slots).
 */
typedef struct sfe_asic_hal_ctx_cbs_s {
    uint64_t (*asic_bringup)(int unit, uint32_t fe_system_id, uint32_t method, int warm);
    uint64_t (*get_fe_id)(const struct sfe_asic_id_s *asic_id, uint32_t *fe_id);
    void (*get_unit_from_irqm_info)(void *info, uint32_t *unit);
    void (*disable_interrupt_if_link_down)(uint32_t unit, uint32_t link);
    void (*update_rx_flap_count)(uint32_t unit, uint32_t link, int cause);
    uint64_t (*sigdet_changed_intr_hdlr)(uint32_t unit, uint32_t link);
    void (*iowrite32)(uint32_t value, uint64_t addr);
    uint32_t (*ioread32)(uint64_t addr);
    uint8_t (*use_rtp_intr_for_link_bringup)(void);
} sfe_asic_hal_ctx_cbs_t;
typedef sfe_asic_hal_ctx_cbs_t sfe_asic_hal_ctx_t;

/* The library context; plug-ins hand main_loop (the second word) to their trace module. */
typedef struct sfe_asic_lib_ctx_s {
    void *drv_ctx;   /* the record the driver passed first */
    void *main_loop; /* the driver's main event loop (a loopa_t *) */
} sfe_asic_lib_ctx_t;

/* Null until sfe_hal_asic_lib_init. */
FABRIC_API extern sfe_asic_lib_ctx_t *sfe_asic_lib_ctx_p;

/*
 * Set-up with the driver's one-word record (its slot holds the main loop),
 * passed as both arguments. 0, or SFE_ASIC_HAL_E_INVALID when either is null.
 */
FABRIC_API uint64_t sfe_hal_asic_lib_init(void *drv_ctx, void *loop_record);

/* Selects and initialises the plug-in of the class; 0 or an SFE_ASIC_HAL_E_ code. */
FABRIC_API uint64_t sfe_asic_hal_init(uint32_t asic_class);

/* 0 when the calling thread's last dispatch reached an operation, else the code why not. */
FABRIC_API uint64_t sfe_asic_hal_dispatch_status(void);

/* ASIC name patterns of equipment ids: "FE_0" .. "FE_5". */
FABRIC_API void sfe_asic_hal_sfe_asic_str(const char **a0, const char **a1, const char **a2, const char **a3,
                                          const char **a4, const char **a5);

/*
 * Register access by address (SDK block << 40 | byte offset). Reads: *len
 * bytes in, the bytes read out (0 after a failure). 0, SFE_ASIC_HAL_E_INVALID
 * (unit above 35, null pointer), SFE_ASIC_HAL_E_CLASS, or the SDK's code.
 */
FABRIC_API uint64_t sfe_read_register(uint8_t unit, uint64_t addr, uint8_t *len, void *buf, uint32_t asic_class);
FABRIC_API uint64_t sfe_write_register(uint8_t unit, uint64_t addr, uint8_t len, const void *buf, uint32_t asic_class);
FABRIC_API uint64_t sfe_read_register_no_mutex(uint8_t unit, uint64_t addr, uint8_t *len, void *buf,
                                               uint32_t asic_class);
FABRIC_API uint64_t sfe_write_register_no_mutex(uint8_t unit, uint64_t addr, uint8_t len, const void *buf,
                                                uint32_t asic_class);
/* fe9600 CMIC registers by offset (block 127), without the mutex. */
#define SFE_FE9600_CMIC_BLOCK 127u
FABRIC_API uint64_t sfe_read_cmic_register_no_mutex(uint8_t unit, uint32_t offset, uint8_t *len, void *buf,
                                                    uint32_t asic_class);
FABRIC_API uint64_t sfe_write_cmic_register_no_mutex(uint8_t unit, uint32_t offset, uint8_t len, const void *buf,
                                                     uint32_t asic_class);
/* The CMIC block of a class: 70 for fe3200, 127 for fe9600, 0 for others. */
FABRIC_API uint32_t sfe_get_cmic_block(uint32_t asic_class);

/* word with bits low..high replaced by value's low bits; word itself when low > high or high > 31. */
FABRIC_API uint32_t sfe_asic_hal_insert_field(uint32_t word, uint32_t value, uint32_t low, uint32_t high);

FABRIC_C_END

#include "sfe_asic_hal_ops.h"

#endif
