/*
 * The simulated hardware beneath the SDK, as the other stand-ins reach it:
 * register access by address (what the ASIC HAL dispatch does over PCI) and
 * the router-wide hardware table.
 *
 * Devices. A unit's device exists while the SDK unit does
 * (soc_cm_device_create_id .. soc_cm_device_destroy); its family, and so its
 * register map, follows from the device id (the chip descriptions in chips/). Registers behave
 * as described there: read-only, write-one-to-clear, identity, test
 * registers that raise status bits, and persistent words.
 *
 * The hardware table: one file, fabric_path(SDK_HW_TABLE_PATH), created by
 * the simulated router from its description (sdk_hwctl.h) and mapped shared
 * by the model of every process. It holds one record per ASIC of the router
 * (the fabric ASICs of the fabric cards, and the line-card ASICs at the
 * other end of fabric links, which no driver models) and one per ASIC port:
 *   ASIC: location ("0/FC0"), ASIC index on the card, device and revision,
 *     class, power (on at creation), hard-reset count, and the persistent
 *     words (checkpoint and ISSU version) that outlive a driver process;
 *   port: link number, the far end (a port, or none), transmit enabled,
 *     power, module id and injected faults, what a far end shows.
 * A unit is bound to a record when it is created: the record of ASIC <unit>
 * of the card named by $FABRIC_NODE ("0/FC0" or "0/FC0/CPU0"), when that
 * record has the unit's device id. A bound unit reads and writes its
 * persistent registers in the table, so a restarted driver finds them; a
 * hard reset or power-off of the record restores their reset values and
 * reloads the reset values of every register of a bound unit at its next
 * access. Without a table (or a binding) a unit keeps them in its own
 * register file.
 *
 * Threads: any; the table's words are read and written atomically, so
 * processes share it without a lock. Results: 0 or a negative SDK code
 * (sdk_shr.h).
 */
#ifndef SDK_HW_H
#define SDK_HW_H

#include <stddef.h>
#include <stdint.h>

#include "fabric_export.h"

FABRIC_C_BEGIN

/* Register access by address (block << 40 | offset), len bytes, low byte first.
 * SDK_E_UNIT without the unit's device, SDK_E_PARAM for a length beyond a
 * described register, SDK_E_IO while the bound record is powered off. */
FABRIC_API int sdk_hw_reg_read(int unit, uint64_t addr, void *buf, uint32_t len);
FABRIC_API int sdk_hw_reg_write(int unit, uint64_t addr, const void *buf, uint32_t len);

/* The ASIC class of the unit's family, 0 without a device or family. */
FABRIC_API uint32_t sdk_hw_unit_class(int unit);
/* The table record the unit is bound to, or -1. */
FABRIC_API int sdk_hw_unit_asic(int unit);

/* The fabric ASICs a board carries (chips/): 0, or SDK_E_NOT_FOUND for a board of no family. */
FABRIC_API int sdk_hw_board(uint32_t pd_card_type, uint32_t *asics, uint16_t *dev_id, uint16_t *rev_id);

#define SDK_HW_TABLE_PATH "/run/fabric/hw.table"
#define SDK_HW_LOCATION_LEN 32
#define SDK_HW_MAX_PERSIST 8
#define SDK_HW_NO_PORT 0xffffffffu

/* What the simulated router describes of one ASIC. */
typedef struct sdk_hw_asic_desc_s {
    char location[SDK_HW_LOCATION_LEN]; /* card location, "0/FC0" */
    uint32_t asic;                      /* index on the card */
    uint32_t pd_card_type;
    uint16_t dev_id; /* 0: a line-card ASIC (a virtual far end) */
    uint16_t rev_id;
} sdk_hw_asic_desc_t;

/* A fabric link between two ASIC ports (descriptor indexes, link numbers). */
typedef struct sdk_hw_link_desc_s {
    uint32_t asic_a;
    uint32_t link_a;
    uint32_t asic_b;
    uint32_t link_b;
} sdk_hw_link_desc_t;

/*
 * Writes a fresh table at path (null: the default under $FABRIC_ROOT) and
 * maps it in this process. A fabric ASIC (device id of a described family)
 * gets its family's link count of ports, a line-card ASIC the links wired
 * to it. 0, SDK_E_PARAM (a duplicate ASIC, an unknown device id, a link
 * end out of range or wired twice), or SDK_E_IO.
 */
FABRIC_API int sdk_hw_table_create(const char *path, const sdk_hw_asic_desc_t *asics, uint32_t asic_count,
                                   const sdk_hw_link_desc_t *links, uint32_t link_count);
/* Maps the default table anew (a unit's creation does it when none is mapped). 0, SDK_E_NOT_FOUND or SDK_E_IO. */
FABRIC_API int sdk_hw_table_open(void);
/* Unmaps it; units stay bound to nothing until the next open. */
FABRIC_API void sdk_hw_table_close(void);

/* One ASIC record as read. */
typedef struct sdk_hw_asic_s {
    uint32_t index;
    char location[SDK_HW_LOCATION_LEN];
    uint32_t asic;
    uint32_t pd_card_type;
    uint16_t dev_id;
    uint16_t rev_id;
    uint32_t asic_class; /* 0 for a line-card ASIC */
    uint32_t power;      /* 1 on, 0 off */
    uint32_t hard_resets;
    uint32_t first_port;
    uint32_t port_count;
    uint32_t persist_count;
    uint64_t persist_addr[SDK_HW_MAX_PERSIST];
    uint32_t persist_value[SDK_HW_MAX_PERSIST];
} sdk_hw_asic_t;

/* One port record as read. */
typedef struct sdk_hw_port_s {
    uint32_t asic_index; /* its ASIC record */
    uint32_t link;
    uint32_t peer; /* port index of the far end, SDK_HW_NO_PORT */
    uint32_t tx_enabled;
    uint32_t power;
    uint32_t module_id; /* 0: not assigned */
    uint32_t faults;    /* injected fault bits */
} sdk_hw_port_t;

/* Counts of the mapped table (0 without one). */
FABRIC_API uint32_t sdk_hw_asic_count(void);
FABRIC_API uint32_t sdk_hw_port_count(void);
/* The record of ASIC asic of the card at location; its index, or SDK_E_NOT_FOUND. */
FABRIC_API int sdk_hw_asic_find(const char *location, uint32_t asic);
FABRIC_API int sdk_hw_asic_get(uint32_t index, sdk_hw_asic_t *out);
FABRIC_API int sdk_hw_port_get(uint32_t port, sdk_hw_port_t *out);

/* A hard reset of the ASIC: persistent words back to their reset values, the reset counted. */
FABRIC_API int sdk_hw_hard_reset(uint32_t index);
/* Injected faults of the port of ASIC index with link number link (0: none, e.g.
 * SDK_HW_FAULT_CUT: the fibre is cut, no light either way). 0, or SDK_E_NOT_FOUND. */
#define SDK_HW_FAULT_CUT 0x1u
/* Transmit of that port on (1) or off (0), as its driver's port enable sets it. 0, or SDK_E_NOT_FOUND. */
FABRIC_API int sdk_hw_port_tx_set(uint32_t index, uint32_t link, int on);
/* The module id that port shows its far end: a line-card ASIC's fabric attach point id (a driver's unit sets
 * its own at its initialisation). 0, SDK_E_NOT_FOUND, or SDK_E_PARAM beyond 31 bits. */
FABRIC_API int sdk_hw_port_module_set(uint32_t index, uint32_t link, uint32_t module_id);
FABRIC_API int sdk_hw_port_faults_set(uint32_t index, uint32_t link, uint32_t faults);
/* Power off (also clears the persistent words) or on. */
FABRIC_API int sdk_hw_power_set(uint32_t index, int on);

FABRIC_C_END

#endif
