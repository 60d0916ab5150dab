/*
 * The vendor SDK's Linux user-mode BDE (bus device layer): the devices of the
 * card's PCI bus that its driver binds (vendor 0x14e4, pcibus.h), their
 * register windows and configuration space, one DMA pool and interrupts.
 *
 * Devices. linux_bde_create and linux_bde_find_devices probe the simulated
 * bus; devices are numbered d = 0.. in bus order. A device's description
 * gives its ids, the address of its register window in this process and its
 * physical address (BAR2/3 of its configuration space). The register window
 * is 64 KiB of 32-bit registers (read 0 until written); iProc registers are
 * kept per address; configuration reads and writes go to the bus, so a
 * written command register shows in the bus dump.
 *
 * Instances. Each linux_bde_create yields an operation set of its own, valid
 * until linux_bde_destroy; the devices are the latest probe's. An operation
 * on a device number that does not exist reads all ones and writes nothing.
 *
 * DMA. linux_bde_instance_attach (mask of devices, pool size in MiB) creates
 * the process's DMA pool once (a second attach keeps it) and starts the
 * interrupt thread.
 *
 * Holding. An attached device belongs to the process until it ends: while
 * another living process of the same card ($FABRIC_NODE) holds one of the
 * devices of the mask, the attach fails with -10 and attaches nothing (a
 * lock per ASIC on $FABRIC_ROOT/run/fabric/<node>-bde.hold). Without
 * $FABRIC_NODE nothing is held. Memory from the pool (salloc, or linux_bde_dma_alloc for
 * the SDK's system layer) has a physical address: pool base
 * LINUX_BDE_DMA_PHYS_BASE + offset; l2p and p2l convert inside the pool and
 * answer 0 / null outside it. Blocks are 64-byte aligned.
 *
 * Interrupts. interrupt_connect keeps one handler per device; a raised
 * interrupt (bde_test_raise, or the control channel) calls it on the BDE's
 * interrupt thread, one call per raise, in order.
 *
 * Control-channel commands (ctlchan.h) of the process:
 *   bde state                          devices, pool, handlers, faults
 *   bde irq <d>                        raises an interrupt of device d
 *   bde fail <call> <rc> [<count>]     the next count (default 1, -1 every)
 *                                      calls of create, find, attach, connect
 *                                      or salloc fail (rc < 0; salloc and the
 *                                      DMA calls then answer null); rc 0 ends it
 *
 * Results are 0 or a negative SDK code (sdk_shr.h numbering): -3 no such
 * device, -4 a bad argument, -2 no memory, -10 held by another process. Every call may come from any
 * thread.
 */
#ifndef LINUX_BDE_H
#define LINUX_BDE_H

#include <stdint.h>

#include "fabric_export.h"

FABRIC_C_BEGIN

#define LINUX_BDE_MAX_DEVICES 36
#define LINUX_BDE_REG_WINDOW (64u << 10)
#define LINUX_BDE_DMA_PHYS_BASE 0x7c0000000ull

/* Device types (num_devices, get_dev_type). */
#define LINUX_BDE_ALL_DEVICES 0
#define LINUX_BDE_SWITCH_DEVICES 1
#define LINUX_BDE_PCI_DEV_TYPE 0x1u
#define LINUX_BDE_SWITCH_DEV_TYPE 0x100u

/* Byte order of the bus (all 0 on this platform). */
typedef struct linux_bde_bus_s {
    int be_pio;
    int be_packet;
    int be_other;
} linux_bde_bus_t;

typedef struct linux_bde_dev_s {
    uint16_t device;
    uint8_t rev;
    uint64_t base_address; /* register window in this process */
    uint64_t phys_address; /* BAR2/3 */
    uint32_t dev_type;
} linux_bde_dev_t;

typedef void (*linux_bde_isr_t)(void *data);

typedef struct linux_bde_ops_s {
    const char *(*name)(void);
    int (*num_devices)(int type);
    const linux_bde_dev_t *(*get_dev)(int d);
    uint32_t (*get_dev_type)(int d);
    uint32_t (*pci_conf_read)(int d, uint32_t addr);
    int (*pci_conf_write)(int d, uint32_t addr, uint32_t data);
    /* The bus's byte-order flags for a unit. */
    void (*pci_bus_features)(int unit, int *be_pio, int *be_packet, int *be_other);
    uint32_t (*read)(int d, uint32_t addr);
    int (*write)(int d, uint32_t addr, uint32_t data);
    uint32_t (*iproc_read)(int d, uint32_t addr);
    int (*iproc_write)(int d, uint32_t addr, uint32_t data);
    void *(*salloc)(int d, int size, const char *name);
    void (*sfree)(int d, void *ptr);
    int (*sflush)(int d, void *addr, int length);
    int (*sinval)(int d, void *addr, int length);
    int (*interrupt_connect)(int d, linux_bde_isr_t isr, void *data);
    int (*interrupt_disconnect)(int d);
    uint64_t (*l2p)(int d, void *vaddr);
    void *(*p2l)(int d, uint64_t paddr);
} linux_bde_ops_t;

/* Probes the bus and yields a new operation set into *ops. */
FABRIC_API int linux_bde_create(const linux_bde_bus_t *bus, linux_bde_ops_t **ops);
/* Ends an operation set of linux_bde_create; -4 for any other pointer. */
FABRIC_API int linux_bde_destroy(linux_bde_ops_t *ops);
/* Probes the bus: the first max devices' descriptions into out, their number (at most 255) into *count. */
FABRIC_API int linux_bde_find_devices(linux_bde_dev_t *out, int max, uint8_t *count);
/* Attaches the devices of mask (bits of devices that do not exist: -4) with a pool of dma_size_mb MiB (1..1024);
 * -10 when another process holds one of them. */
FABRIC_API int linux_bde_instance_attach(uint32_t mask, int dma_size_mb);

/* The pool for the SDK's system layer; null / nothing without a pool. */
FABRIC_API void *linux_bde_dma_alloc(int size, const char *name);
FABRIC_API void linux_bde_dma_free(void *ptr);

FABRIC_C_END

#endif
