/*
 * rasq, the register-access service: it reads and writes ASIC registers on
 * behalf of other programs through callbacks that the driver owning the
 * ASICs lends it, finding them by name in the register tables the driver
 * hands in its record. Here: it keeps the driver's registration record and
 * reaches the driver's callbacks from tests (rasq_test.h) and from the
 * control channel:
 *   rasq read <device> <register>   the register of that name (as the
 *                                   tables give it, "fe3200_MAC_3_Interrupt_Register")
 *                                   read on the device ("SFE3") through the
 *                                   forced read, with the names of its fields set
 *
 * Register tables (rasq_drv_info_t.blocks and .field_blocks; null: none).
 * blocks: one rasq_block_t per block, the table ended by an entry with a
 * null name; each block's registers end with an entry with a null name.
 * field_blocks: one rasq_field_block_t per block of blocks, in its order,
 * with one rasq_field_reg_t per register of the block, in its order.
 *
 * Calls: rasq_drv_init, once per driver process (a later call replaces the
 * record). Threads: any; the service calls the forced callbacks on its own
 * threads (here: the test's). Results: 0, or RASQ_E_PARAM for a null
 * record, a device count above RASQ_MAX_DEVICES or null id or name arrays,
 * or the result a test injected. Ownership: the record is copied, the
 * arrays it points to stay the driver's and must outlive the process.
 */
#ifndef RASQ_H
#define RASQ_H

#include <stdint.h>

#include "fabric_export.h"

FABRIC_C_BEGIN

#define RASQ_MAX_DEVICES 64
#define RASQ_NAME_LEN 20
#define RASQ_E_PARAM (-4)

/* Forced register access of a device: count registers of size bytes from addr. 0 or the access's result. */
typedef int (*rasq_reg_get_t)(int unit, uint64_t addr, int size, int count, void *out);
typedef int (*rasq_reg_set_t)(uint32_t unit, uint64_t addr, uint32_t size, uint32_t count, const void *in);

/* The driver's registration, 136 bytes. */
typedef struct rasq_drv_info_s {
    uint32_t asic_type;
    void *loop;
    uint32_t num_devices;
    const uint32_t *device_ids;
    const char (*device_names)[RASQ_NAME_LEN];
    rasq_reg_get_t read;  /* refuses devices that are not usable */
    rasq_reg_set_t write; /* the same for writes */
    int (*ready)(void);
    const void *blocks;
    void *empty[2];
    rasq_reg_get_t forced_get;
    rasq_reg_set_t forced_set;
    uint8_t forced;
    const void *field_blocks;
    uint32_t version;
    uint64_t reserved[1];
} rasq_drv_info_t;

/* Register kinds and access of a table's register. */
#define RASQ_REG_32 3
#define RASQ_REG_64 7
#define RASQ_ACCESS_READ 1
#define RASQ_ACCESS_WRITE 2

typedef struct rasq_reg_s {
    const char *name;   /* "fe3200_ECI_Interrupt_Register"; null ends the block's list */
    const char *offset; /* byte offset within the block, "0x1c" */
    uint32_t kind;      /* RASQ_REG_32 or RASQ_REG_64 */
    uint32_t width;     /* bytes: 4 or 8 */
    uint32_t count;     /* registers at consecutive addresses under this name */
    uint32_t access;    /* RASQ_ACCESS_* bits */
} rasq_reg_t;

typedef struct rasq_block_s {
    uint32_t index;   /* the SDK block number: a register's address is index << 40 | offset */
    const char *name; /* "DCH_0", "FSRD_11_mem"; null ends the table */
    const rasq_reg_t *regs;
} rasq_block_t;

typedef struct rasq_field_s {
    const char *name;
    const char *addr; /* the register's address, "0x290000000804" */
    uint32_t width;   /* bits */
    uint32_t bit;     /* lowest bit */
} rasq_field_t;

typedef struct rasq_field_reg_s {
    uint32_t field_count;
    const rasq_field_t *fields;
} rasq_field_reg_t;

typedef struct rasq_field_block_s {
    uint32_t reg_count;
    const rasq_field_reg_t *regs;
} rasq_field_block_t;

#define RASQ_E_NOT_FOUND (-7)

FABRIC_API int rasq_drv_init(const rasq_drv_info_t *info, void **handle);

FABRIC_C_END

#endif
