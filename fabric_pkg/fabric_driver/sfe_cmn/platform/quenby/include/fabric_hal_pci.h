/*
 * Discovery of the local card's fabric ASICs on the PCI bus, the user-mode
 * BDE attach, and the device operations the driver hands to the SDK.
 *
 * Discovery creates a BDE, checks that it sees exactly the board's number of
 * supported devices, scans the PCI bus with libpci and finds each device's
 * PCI node (vendor 0x14e4, function 0, base address 2 equal to the device's
 * physical address), and records the device in the driver's PCI device table
 * at its logical unit (the board's bus-id vector, else discovery order).
 *
 * The one seam: libpci reads the bus through its default access unless
 * $FABRIC_PCI_DUMP names a dump file (pciutils' dump access method); the
 * simulated router writes that file (pcibus.h). A dump libpci cannot read is
 * a scan that finds nothing.
 *
 * Ownership: the table belongs to the driver; device records are allocated
 * here, zero-filled, reused by later passes and never freed; a BDE that no
 * table entry uses after a pass is destroyed.
 *
 * Threads: discovery and unit set-up run on the driver's main thread or the
 * unit's reset-recovery thread; the device operations on any thread calling
 * the SDK; fabric_interrupt_handler on the BDE's interrupt thread.
 */
#ifndef FABRIC_HAL_PCI_H
#define FABRIC_HAL_PCI_H

#include <stdint.h>

#include "fabric_export.h"
#include "linux_bde.h"
#include "sdk_soc.h"

FABRIC_C_BEGIN

#define FABRIC_HAL_MAX_PCI_DEVICES 36
#define FABRIC_HAL_PCI_VENDOR 0x14e4u
#define FABRIC_HAL_DMA_POOL_MB 8
#define FABRIC_HAL_PCI_FILL_FLAGS 0x13F
#define FABRIC_HAL_PCI_DUMP_ENV "FABRIC_PCI_DUMP"

/* Results of the attach. */
#define FABRIC_HAL_RC_FIND_FAILED 12
#define FABRIC_HAL_RC_ATTACH_FAILED 13

/* One discovered device. */
typedef struct fabric_dev_info_s {
    uint32_t dev_id;
    uint8_t rev_id;
    linux_bde_ops_t *bde_ops;
    uint32_t bde_dev;
} fabric_dev_info_t;

/* An entry of the driver's PCI device table, indexed by logical unit. */
typedef struct fabric_pci_info_s {
    int32_t bde_dev;
    uint64_t base_addr;
    uint64_t spare[6]; /* room this library does not touch */
    fabric_dev_info_t *dev_info;
} fabric_pci_info_t;

/* 1 once a discovery pass recorded every required device. */
FABRIC_API extern uint8_t fabric_devices_discovered;

/* Discovery and attach. */
FABRIC_API int fabric_hal_bde_instance_attach(uint8_t *found);
FABRIC_API int fabric_hal_devices_discover(uint32_t pd_card_type, uint32_t required, uint32_t ignored,
                                           fabric_pci_info_t *table);
FABRIC_API uint32_t fabric_hal_get_num_devices_discovered(const fabric_pci_info_t *table);
FABRIC_API uint32_t sfe_hal_max_fe_devices(uint32_t pd_card_type);
FABRIC_API uint8_t sfe_hal_is_multicast_enabled(void);
FABRIC_API int fabric_hal_is_supported_device(uint32_t dev_id, uint32_t rev_id);
/* Logical unit of the phy_index-th device, found on PCI bus pci_bus. 0, or
 * SFE_HAL_ERR_INVALID_SHORT when the bus is not in the board's vector. */
FABRIC_API uint32_t fabric_get_device_instance_number(uint32_t phy_index, uint32_t pci_bus, uint32_t pd_card_type,
                                                      uint32_t *logical);

/* Unit set-up. */
FABRIC_API int fabric_hal_libudrv_init(int unit, fabric_pci_info_t *entry);
FABRIC_API int fabric_hal_libudrv_clean(int unit);
FABRIC_API int fabric_hal_device_create(int unit, fabric_pci_info_t *entry);
FABRIC_API void fabric_hal_pci_bus_features_set(int unit, fabric_pci_info_t *entry, soc_cm_device_vectors_t *vectors);
FABRIC_API uint32_t fabric_hal_get_dev_type(int unit, fabric_pci_info_t *entry);
FABRIC_API uint64_t fabric_hal_get_base_addr(int unit, fabric_pci_info_t *entry);
FABRIC_API int fabric_hal_interrupt_attach(int unit, fabric_pci_info_t *entry);
FABRIC_API int fabric_hal_msi_attach(int unit);
FABRIC_API int fabric_hal_hotplug_attach(int unit);
FABRIC_API void fabric_hal_hotplug_detach(int unit);
FABRIC_API int fabric_hal_device_detach(int unit);
FABRIC_API void fabric_hal_pci_detach(int unit);
FABRIC_API int fabric_hal_aer_handler(int unit);
FABRIC_API int fabric_hal_get_device_status(int unit);
FABRIC_API void fabric_bde_destroy(fabric_pci_info_t *entry);

/* Device-access operations (the SDK's device vectors; the descriptor's cookie is the entry). */
FABRIC_API uint32_t fabric_hal_read(soc_cm_dev_t *dev, uint32_t addr);
FABRIC_API void fabric_hal_write(soc_cm_dev_t *dev, uint32_t addr, uint32_t data);
FABRIC_API uint32_t fabric_hal_iproc_read(soc_cm_dev_t *dev, uint32_t addr);
FABRIC_API void fabric_hal_iproc_write(soc_cm_dev_t *dev, uint32_t addr, uint32_t data);
FABRIC_API uint32_t fabric_hal_pci_conf_read(soc_cm_dev_t *dev, uint32_t addr);
FABRIC_API void fabric_hal_pci_conf_write(soc_cm_dev_t *dev, uint32_t addr, uint32_t data);
FABRIC_API void *fabric_hal_salloc(soc_cm_dev_t *dev, int size, const char *name);
FABRIC_API void fabric_hal_sfree(soc_cm_dev_t *dev, void *ptr);
FABRIC_API int fabric_hal_sflush(soc_cm_dev_t *dev, void *addr, int length);
FABRIC_API int fabric_hal_sinval(soc_cm_dev_t *dev, void *addr, int length);
/* A null dev uses the BDE of table entry 0 with device 0 (0 when there is none). */
FABRIC_API uintptr_t fabric_hal_l2p(soc_cm_dev_t *dev, void *vaddr);
FABRIC_API void *fabric_hal_p2l(soc_cm_dev_t *dev, uintptr_t paddr);
FABRIC_API int fabric_hal_interrupt_connect(soc_cm_dev_t *dev, soc_cm_isr_func_t isr, void *data);
FABRIC_API int fabric_hal_interrupt_disconnect(soc_cm_dev_t *dev);
FABRIC_API int fabric_spi_read(int unit, uint32_t addr, uint8_t *buf, int len);
FABRIC_API int fabric_spi_write(int unit, uint32_t addr, const uint8_t *buf, int len);

/* PCI command register (offset 4) of a unit; -1 without a BDE, else the write's result. */
FABRIC_API int fabric_hal_unit_enable(int unit, fabric_pci_info_t *entry);
FABRIC_API int fabric_hal_unit_disable(int unit, fabric_pci_info_t *entry);
FABRIC_API int fabric_hal_unit_master_enable(int unit, fabric_pci_info_t *entry);
FABRIC_API int fabric_hal_unit_master_disable(int unit, fabric_pci_info_t *entry);
FABRIC_API int fabric_hal_unit_memory_enable(int unit, fabric_pci_info_t *entry);
FABRIC_API int fabric_hal_unit_memory_disable(int unit, fabric_pci_info_t *entry);

/* The BDE's interrupt entry for a device connected with fabric_hal_interrupt_attach:
 * the driver's all-device handler (slot 17) with the entry's logical unit. */
FABRIC_API void fabric_interrupt_handler(void *entry);

FABRIC_C_END

#endif
