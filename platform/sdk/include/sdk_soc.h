/*
 * The vendor SDK's device table. A unit (0..13) exists from
 * soc_cm_device_create_id until soc_cm_device_destroy; while it exists its
 * control record is soc_control[unit] and the simulated device behind it
 * holds the unit's registers and memories (sdk_test.h reaches them).
 *
 * Register addresses are 64-bit: SDK block number << 40 | byte offset.
 * The hardware beneath (register access by address, the router-wide
 * hardware table) is sdk_hw.h.
 */
#ifndef SDK_SOC_H
#define SDK_SOC_H

#include <stdint.h>

#include "fabric_export.h"

FABRIC_C_BEGIN

#define SOC_MAX_NUM_DEVICES 14

#define SOC_REG_ADDR(block, offset) (((uint64_t)(block) << 40) | (uint64_t)(offset))
#define SOC_REG_ADDR_BLOCK(addr) ((uint32_t)((uint64_t)(addr) >> 40))
#define SOC_REG_ADDR_OFFSET(addr) ((uint64_t)(addr) & ((1ull << 40) - 1))

/* The device descriptor handed to the device-access operations. */
typedef struct soc_cm_dev_s {
    int unit;
    uint16_t dev_id;
    uint16_t rev_id;
    void *cookie; /* the creator's per-device record */
} soc_cm_dev_t;

typedef void (*soc_cm_isr_func_t)(void *data);
/* The driver's corrective-action callback: (unit, block instance, interrupt id, text, action, user data). */
typedef int (*soc_cm_intr_action_func_t)(int unit, int block_instance, int interrupt_id, char *msg, int action,
                                         void *user_data);

/* Device-access operations, 224 bytes. */
typedef struct soc_cm_device_vectors_s {
    uint32_t dev_type;
    uint32_t bus_features[3];
    char *(*config_var_get)(soc_cm_dev_t *dev, const char *name);
    int (*interrupt_connect)(soc_cm_dev_t *dev, soc_cm_isr_func_t isr, void *data);
    int (*interrupt_disconnect)(soc_cm_dev_t *dev);
    soc_cm_intr_action_func_t intr_action;
    uintptr_t base_address;
    uint32_t (*read)(soc_cm_dev_t *dev, uint32_t addr);
    void (*write)(soc_cm_dev_t *dev, uint32_t addr, uint32_t data);
    uint32_t (*pci_conf_read)(soc_cm_dev_t *dev, uint32_t addr);
    void (*pci_conf_write)(soc_cm_dev_t *dev, uint32_t addr, uint32_t data);
    void *(*salloc)(soc_cm_dev_t *dev, int size, const char *name);
    void (*sfree)(soc_cm_dev_t *dev, void *ptr);
    int (*sflush)(soc_cm_dev_t *dev, void *addr, int length);
    int (*sinval)(soc_cm_dev_t *dev, void *addr, int length);
    uintptr_t (*l2p)(soc_cm_dev_t *dev, void *vaddr);
    void *(*p2l)(soc_cm_dev_t *dev, uintptr_t paddr);
    void *empty[2];
    uint32_t (*iproc_read)(soc_cm_dev_t *dev, uint32_t addr);
    void (*iproc_write)(soc_cm_dev_t *dev, uint32_t addr, uint32_t data);
    void *reserved[7];
} soc_cm_device_vectors_t;

/* Control record of a unit. */
typedef struct soc_control_s {
    int unit;
    uint16_t dev_id;
    uint16_t rev_id;
    uint32_t features;
    uint32_t state; /* bit 1: the unit is reloading (warm boot) */
    int device_init_done;
    soc_cm_dev_t dev;
    soc_cm_device_vectors_t vectors;
} soc_control_t;

FABRIC_API extern soc_control_t *soc_control[SOC_MAX_NUM_DEVICES];

/* 1 when unit has a control record. */
static inline int soc_unit_valid(int unit) { return unit >= 0 && unit < SOC_MAX_NUM_DEVICES && soc_control[unit] != 0; }

/* Start-up of the device layer; 0. */
FABRIC_API int soc_cm_init(void);
/* 0 when the SDK drives devices of dev_id and rev_id, else SDK_E_UNAVAIL. */
FABRIC_API int soc_cm_device_supported(uint16_t dev_id, uint8_t rev_id);
/* Creates unit with its simulated device; the unit on success, else SDK_E_UNIT / SDK_E_EXISTS / SDK_E_UNAVAIL. */
FABRIC_API int soc_cm_device_create_id(uint16_t dev_id, uint16_t rev_id, void *cookie, int unit);
/* Hands the unit its device-access operations; 0, or SDK_E_UNIT / SDK_E_PARAM. */
FABRIC_API int soc_cm_device_init(int unit, soc_cm_device_vectors_t *vectors);
/* Removes unit and its device; 0, or SDK_E_UNIT. */
FABRIC_API int soc_cm_device_destroy(int unit);

/* Registers by SDK register id, as the unit's chip describes them. */
typedef int soc_reg_t;
#define SOC_REG_ABOVE_64_MAX_SIZE_U32 20 /* 640 bits */
typedef uint32_t soc_reg_above_64_val_t[SOC_REG_ABOVE_64_MAX_SIZE_U32];
#define REG_PORT_ANY (-10)

/*
 * Reads a register of any width into data, 32 bits a word, bit 0 in word 0
 * (the words above the register's width are left as they are). port and
 * index are accepted and not used. 0, or SDK_E_UNIT, SDK_E_BADID (no such
 * register id on the unit's chip), SDK_E_PARAM.
 */
FABRIC_API int soc_reg_above_64_get(int unit, soc_reg_t reg, int port, int index, soc_reg_above_64_val_t data);

FABRIC_C_END

#endif
