/*
 * The device model's calls for the SDK's API library (libsdk -> libsdk_model).
 * Nothing else binds them; sdk_model.h gives libsdk its C++ view of them.
 *
 * Role: the API library keeps no hardware of its own. It reaches the
 * simulated devices through these calls: a unit's initialisation record,
 * the description of its device, its registers and memories, the device
 * table beneath soc_cm_*, injected failures, the hardware table's ports
 * and far ends, and the interrupt state its interrupt calls read.
 *
 * Threads: every call may be made from any thread. The model's lock is
 * recursive; each call takes it for as long as it runs, and
 * sdk_model_lock / sdk_model_unlock hold it over several calls. Calls
 * marked "under the lock" expect it held. A callback runs with the lock
 * held and may call the model again; it must not wait for a thread that
 * waits for the lock.
 *
 * Results: an int result is 0 or an SDK_E_* code (sdk_shr.h): SDK_E_UNIT
 * without the unit, SDK_E_BADID for an unknown register or memory,
 * SDK_E_PARAM for a bad index, length or null argument, SDK_E_MEMORY when
 * the model ran out of memory (nothing changed). A query answers 1 or 0.
 *
 * Ownership: names handed out (sdk_model_reg_t.name and the like) are the
 * model's and stay valid while the lock is held; copy them before
 * unlocking. The opaque records (unit, family, interrupt state and index)
 * are the model's, reached only under the lock. Buffers stay the caller's.
 */
#ifndef SDK_MODEL_API_H
#define SDK_MODEL_API_H

#include <stddef.h>
#include <stdint.h>

#include "fabric_export.h"
#include "sdk_soc.h"

FABRIC_C_BEGIN

/* The model's records, known to libsdk by their C++ definitions (sdk_model.h, sdk_intr_model.h). */
typedef struct sdk_model_unit_s sdk_model_unit_t;         /* sdk::UnitInit */
typedef struct sdk_model_family_s sdk_model_family_t;     /* sdk::ChipFamily */
typedef struct sdk_model_intr_s sdk_model_intr_t;         /* sdk::IntrState */
typedef struct sdk_model_intr_idx_s sdk_model_intr_idx_t; /* sdk::IntrIndex */

typedef struct sdk_model_reg_s {
    const char *name;
    uint32_t id;
    uint64_t addr;
    uint32_t width; /* bits */
    uint32_t flags; /* SDK_REG_* */
    uint64_t reset;
    uint64_t forces; /* address of the register a write raises bits in, 0 none */
} sdk_model_reg_t;

typedef struct sdk_model_mem_s {
    const char *name;
    uint32_t id;
    uint32_t entries;
    uint32_t words;
} sdk_model_mem_t;

/* What the far end of an up link shows. */
typedef struct sdk_model_far_end_s {
    int module_id;
    int link;
    int stage;
} sdk_model_far_end_t;

FABRIC_API void sdk_model_lock(void);
FABRIC_API void sdk_model_unlock(void);

/* Runs fn on the unit's initialisation record with its family (null for
 * none) and hardware-table record (-1 none); SDK_E_UNIT, else fn's result. */
typedef int (*sdk_model_unit_fn)(void *ctx, sdk_model_unit_t *unit, const sdk_model_family_t *family, int hw);
FABRIC_API int sdk_model_with_unit(int unit, sdk_model_unit_fn fn, void *ctx);

/* The injected result of call on unit, or 0 when it runs normally. */
FABRIC_API int sdk_model_fault(const char *call, int unit);

/* The description of the unit's device (the test description first):
 * 1 with *out filled, 0 when absent or without the unit. */
FABRIC_API int sdk_model_reg_by_name(int unit, const char *name, sdk_model_reg_t *out);
FABRIC_API int sdk_model_reg_by_id(int unit, uint32_t id, sdk_model_reg_t *out);
FABRIC_API int sdk_model_mem_by_name(int unit, const char *name, sdk_model_mem_t *out);
FABRIC_API int sdk_model_mem_by_id(int unit, uint32_t id, sdk_model_mem_t *out);
/* Every register (by address) and memory (by id) of the unit, one call of fn each. */
typedef void (*sdk_model_reg_fn)(void *ctx, const sdk_model_reg_t *reg);
typedef void (*sdk_model_mem_fn)(void *ctx, const sdk_model_mem_t *mem);
FABRIC_API int sdk_model_unit_regs(int unit, sdk_model_reg_fn fn, void *ctx);
FABRIC_API int sdk_model_unit_mems(int unit, sdk_model_mem_fn fn, void *ctx);

/* Register access with the register's behaviour (sdk_hw.h); the 64-bit
 * forms move the low 8 bytes. The unadjusted read leaves out the
 * pending-child and stuck bits of an interrupt status register. */
FABRIC_API int sdk_model_reg_read(int unit, uint64_t addr, uint64_t *value);
FABRIC_API int sdk_model_reg_write(int unit, uint64_t addr, uint64_t value);
FABRIC_API int sdk_model_reg_read_bytes(int unit, uint64_t addr, uint8_t *buf, uint32_t len);
FABRIC_API int sdk_model_reg_write_bytes(int unit, uint64_t addr, const uint8_t *buf, uint32_t len);
FABRIC_API int sdk_model_reg_read_bytes_unadjusted(int unit, uint64_t addr, uint8_t *buf, uint32_t len);

/* Memory entries. A read copies at most cap words and sets *words to the
 * entry's length; a write of count words clears the rest of the entry
 * (SDK_E_PARAM when count exceeds it). A range read copies count entries. */
FABRIC_API int sdk_model_mem_read(int unit, uint32_t id, uint32_t index, uint32_t *buf, uint32_t cap, uint32_t *words);
FABRIC_API int sdk_model_mem_write(int unit, uint32_t id, uint32_t index, const uint32_t *buf, uint32_t count);
FABRIC_API int sdk_model_mem_read_range(int unit, uint32_t id, uint32_t index, uint32_t count, void *out);
/* count entries from index, each of words words taken in turn from src (a
 * DMA transfer's image): the rest of each entry cleared, nothing written
 * when words exceed an entry or the range the memory (SDK_E_PARAM). */
FABRIC_API int sdk_model_mem_write_range(int unit, uint32_t id, uint32_t index, uint32_t count, const void *src,
                                         uint32_t words);

/* The lowest existing unit, or -1. */
FABRIC_API int sdk_model_first_unit(void);
/* Appends a command line to the unit's shell history (none without the unit). */
FABRIC_API int sdk_model_shell_record(int unit, const char *line);
/* Marks the unit's fabric shell commands set up. */
FABRIC_API int sdk_model_shell_fabric_init(int unit);

/* The device table, under the lock: creates the unit's device (its family
 * by device id, bound to the hardware table) and hands out its control
 * record (SDK_E_EXISTS when there is one); records its device-access
 * operations; removes it with its interrupt state and link watch. */
FABRIC_API int sdk_model_device_create(int unit, uint16_t dev_id, uint16_t rev_id, void *cookie,
                                       soc_control_t **control);
FABRIC_API int sdk_model_device_init(int unit, const soc_cm_device_vectors_t *vectors);
FABRIC_API int sdk_model_device_destroy(int unit);

/* The hardware table's port of record hw with link number link. port_update
 * sets transmit enabled and module id (-1 each: keep); 0 without the record
 * or port. link_up: its RX side is up. far_end: what the far end of the up
 * link shows (0 when down). far_ends: the same for links 0 to count - 1 at
 * once, up[l] 1 with out[l] filled or 0. far_sends: light reaches the port. */
FABRIC_API int sdk_model_port_update(int hw, uint32_t link, int tx_enabled, int module_id);
FABRIC_API int sdk_model_link_up(int hw, uint32_t link);
FABRIC_API int sdk_model_far_end(int hw, uint32_t link, sdk_model_far_end_t *out);
FABRIC_API void sdk_model_far_ends(int hw, uint32_t count, sdk_model_far_end_t *out, uint8_t *up);
FABRIC_API int sdk_model_far_sends(int hw, uint32_t link);
/* Under the lock: every link change made so far has been looked at. */
FABRIC_API int sdk_model_links_settled(void);

/* The interrupt state of every unit; the map of the unit's family (null
 * without the unit or a map); a 32-bit write of an interrupt register as
 * the driver's; clearing every status bit of the unit (stuck ones stay).
 * The state and the index are read under the lock. */
FABRIC_API sdk_model_intr_t *sdk_model_intr_state(void);
FABRIC_API const sdk_model_intr_idx_t *sdk_model_intr_index(int unit);
FABRIC_API void sdk_model_intr_write32(int unit, uint64_t addr, uint32_t value);
FABRIC_API void sdk_model_intr_clear_all(int unit);

FABRIC_C_END

#endif
