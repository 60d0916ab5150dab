/*
 * rasq, the register-access service: it reads and writes ASIC registers on
 * behalf of other programs through callbacks that the driver owning the
 * ASICs lends it. Here: it keeps the driver's registration record and
 * reaches the driver's callbacks from tests (rasq_test.h).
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

FABRIC_API int rasq_drv_init(const rasq_drv_info_t *info, void **handle);

FABRIC_C_END

#endif
