/*
 * The simulated PCI bus of this process's card: the fabric ASICs of the card
 * named by $FABRIC_NODE, as the simulated router describes it (simrouter.h),
 * at the bus addresses of its board, each with its configuration space. The
 * BDE stand-in (linux_bde.h) probes the functions the BDE sees; the bus is
 * also written as a dump file in the text format of pciutils' dump access
 * method, which the driver's discovery reads through the real libpci.
 *
 * Boards (the hardware of each fabric board; every other pd card type, an
 * absent card and an unset $FABRIC_NODE give an empty bus). The devices are
 * those the SDK's chip descriptions give the boards (platform/sdk/chips):
 *   pd card type                      device/rev  ASIC buses, in ASIC order
 *   27002                             8950/2      1
 *   27003                             8950/2      1 2
 *   27004                             8950/2      1 2 3 4 5 6
 *   27037                             8790/1      1 4 2
 *   27042                             8790/1      1 4
 *   27043                             8790/1      1
 *   0x60020100 0x60020101 0x60020102  8950/2      17 15
 *   0x60020204 0x60020205             8950/2      1
 * Each ASIC is function 0 of device 0 on its bus, vendor 0x14e4, class 0x0280.
 * Its configuration space: command 0x0002 (memory space on); BAR0 a 32-bit
 * window at 0xd0000000 + bus << 20; BAR2/3 a 64-bit prefetchable window at
 * 0x38_0000_0000 | bus << 24 | 0x800000 | device << 16 | function << 12
 * (the device's physical address: what the BDE reports); subsystem 0x14e4 and
 * the device id; interrupt line 16 + bus, pin A. Addresses follow a function
 * that is moved. Functions are ordered by bus, device and function, which is
 * the BDE's device numbering.
 *
 * The dump: the file $FABRIC_PCI_DUMP, else fabric_path("/run/fabric/<node>
 * -pci.dump") (node as in ctlchan_default_path). It is written (to a
 * temporary name, then renamed) each time the bus is built or changes, so it
 * always shows the bus; the driver's libpci reads it when $FABRIC_PCI_DUMP
 * names it. One block per function: "BB:DD.F Class CCCC: VVVV:DDDD (rev RR)"
 * then sixteen lines "XX: " and 16 bytes of hex, then a blank line.
 *
 * Faults, also as control-channel commands (ctlchan.h) of the process:
 *   pci state                  the functions, their addresses and who sees them
 *   pci hide <asic>            the ASIC leaves the dump; the BDE still lists it
 *   pci remove <asic>          the ASIC leaves the bus (dump and BDE)
 *   pci add <bus> [<device>]   one more function, device 0 function 0 of bus,
 *                              with the board's (or the given) device id
 *   pci move <asic> <bus> [<function>]  the ASIC at another address
 *   pci restore                the bus as the description gives it
 * An <asic> is a position on the board (0..); added functions take the next
 * positions. Two functions never share an address.
 *
 * Threads: every call may come from any thread (one mutex). Results: 0, or
 * -1 with errno: EINVAL (bad argument, address taken), ENOENT (no such
 * ASIC), EIO (the dump could not be written; the bus is changed anyway).
 */
#ifndef PCIBUS_H
#define PCIBUS_H

#include <stddef.h>
#include <stdint.h>

#include "fabric_export.h"

FABRIC_C_BEGIN

#define PCIBUS_ENV_DUMP "FABRIC_PCI_DUMP"
#define PCIBUS_VENDOR 0x14e4u
#define PCIBUS_CONFIG_SIZE 256u
#define PCIBUS_MAX_FUNCTIONS 64u

typedef struct pcibus_func_s {
    uint32_t asic; /* position on the board; added functions follow the board's */
    uint8_t bus;
    uint8_t device;
    uint8_t function;
    uint8_t in_dump; /* 0 while hidden from the dump */
    uint16_t vendor_id;
    uint16_t device_id;
    uint8_t rev_id;
    uint64_t phys_addr; /* BAR2/3 */
} pcibus_func_t;

/* ASIC count of a board (the table above), 0 for any other pd card type. */
FABRIC_API uint32_t pcibus_board_asics(uint32_t pd_card_type);

/* The functions on the bus, in bus order (hidden ones included): the first
 * max of them into out, their number into *count. */
FABRIC_API int pcibus_functions(pcibus_func_t *out, uint32_t max, uint32_t *count);

/* A dword of an ASIC's configuration space (offset & ~3, below 256); a
 * write to the read-only identity words is ignored. */
FABRIC_API int pcibus_config_read(uint32_t asic, uint32_t offset, uint32_t *value);
FABRIC_API int pcibus_config_write(uint32_t asic, uint32_t offset, uint32_t value);

/* The dump file's path into buf. */
FABRIC_API int pcibus_dump_path(char *buf, size_t len);

/* The faults above. */
FABRIC_API int pcibus_hide(uint32_t asic);
FABRIC_API int pcibus_remove(uint32_t asic);
FABRIC_API int pcibus_add(uint32_t bus, uint32_t device_id, uint32_t *asic);
FABRIC_API int pcibus_move(uint32_t asic, uint32_t bus, uint32_t function);
/* Rebuilds the bus from the description (read again when it changed). */
FABRIC_API int pcibus_restore(void);

FABRIC_C_END

#endif
