/*
 * The vendor SDK's per-unit initialisation and the unit-level calls the
 * driver makes on it: the chip layer (reset, miscellaneous init, chip
 * re-init and its undo), the SDK unit (init, detach, port detach), ports,
 * the module id and module enable, the SerDes/PHY store, port resources,
 * the fabric settings, the scheduler and FIFO tuning calls, array memories
 * by name, the storage-cache registration and the interrupt application.
 *
 * Unit life. A unit exists from soc_cm_device_create_id (sdk_soc.h) to
 * soc_cm_device_destroy. soc_reset_init needs the device's access
 * operations (soc_cm_device_init); soc_misc_init needs the reset; bcm_init
 * needs the chip layer (soc_misc_init or soc_init) except on families of
 * class 3, whose chip layer the SDK sets up itself. soc_deinit and
 * bcm_detach undo their halves; destroying the device forgets everything.
 * Port, module, PHY, resource, fabric and tuning calls on a unit whose SDK
 * unit is not initialised answer SDK_E_INIT, as the SDK does; a port beyond
 * the family's link count answers SDK_E_PORT.
 *
 * Hardware beneath: on a unit bound to the hardware table (sdk_hw.h) a port
 * enable sets the port's "transmit enabled" and the module id every port's
 * module id, so a far end in another process sees them; bcm_detach turns
 * the unit's transmitters off.
 *
 * Every call here takes part in failure injection (sdk_test.h: the call's
 * own name) and answers 0 or a negative SDK code (sdk_shr.h). Threads: any;
 * the model serialises.
 */
#ifndef SDK_BCM_H
#define SDK_BCM_H

#include <stdint.h>

#include "fabric_export.h"

FABRIC_C_BEGIN

/* The setter the SDK stores memory configuration through; the host points it at sal_config_set. */
FABRIC_API extern int (*soc_mem_config_set)(const char *name, const char *value);

/* ---- chip layer ---- */
FABRIC_API int soc_reset_init(int unit);
FABRIC_API int soc_misc_init(int unit);
/* Chip re-initialisation of a running unit (hard reset): the chip layer again, the SDK unit kept. */
FABRIC_API int soc_init(int unit);
FABRIC_API int soc_deinit(int unit);

/* Storage-cache callbacks for warm boot; recorded. */
typedef int (*soc_scache_read_func_t)(int unit, uint8_t *buf, int offset, int nbytes);
typedef int (*soc_scache_write_func_t)(int unit, uint8_t *buf, int offset, int nbytes);
FABRIC_API int soc_switch_stable_register(int unit, soc_scache_read_func_t rf, soc_scache_write_func_t wf, void *a,
                                          void *b);

/* The SDK's interrupt handling application of a unit; its detach. */
FABRIC_API int interrupt_handler_appl_deinit(int unit);

/* ---- SDK unit ---- */
FABRIC_API int bcm_init(int unit);
FABRIC_API int bcm_detach(int unit);

#define BCM_PBMP_WORDS 8 /* 256 ports */
typedef struct bcm_pbmp_s {
    uint32_t pbits[BCM_PBMP_WORDS];
} bcm_pbmp_t;
/* Disables the ports of pbmp (those beyond the family's links are ignored); detached (may be null) gets them. */
FABRIC_API int bcm_port_detach(int unit, bcm_pbmp_t pbmp, bcm_pbmp_t *detached);

/* ---- ports and module ---- */
FABRIC_API int bcm_port_enable_set(int unit, int port, int enable);
FABRIC_API int bcm_port_enable_get(int unit, int port, int *enable);
/* Module id 0..2047. */
FABRIC_API int bcm_stk_modid_set(int unit, int modid);
FABRIC_API int bcm_stk_modid_get(int unit, int *modid);
/* Enables the module modid (port -1: all its ports). */
FABRIC_API int bcm_stk_module_enable(int unit, int modid, int port, int enable);
FABRIC_API int bcm_stk_module_enable_get(int unit, int modid, int *enable);

/* ---- SerDes/PHY, read back as written ---- */
FABRIC_API int bcm_port_phy_control_set(int unit, int port, int type, uint32_t value);
/* SDK_E_NOT_FOUND for a control never set. */
FABRIC_API int bcm_port_phy_control_get(int unit, int port, int type, uint32_t *value);

typedef struct bcm_port_phy_tx_s {
    int pre2, pre, main, post, post2, post3;
    int amp;
    int drivermode;
    int tx_tap_mode;
    int signalling_mode;
} bcm_port_phy_tx_t;
FABRIC_API int bcm_port_phy_tx_set(int unit, int port, const bcm_port_phy_tx_t *tx);
/* Zero taps for a port never set. */
FABRIC_API int bcm_port_phy_tx_get(int unit, int port, bcm_port_phy_tx_t *tx);

#define BCM_PORT_RESOURCE_DEFAULT_SPEED 53125
typedef struct bcm_port_resource_s {
    uint32_t flags;
    int port;
    int physical_port;
    int speed;
    int fec_type;
    int phy_lane_config;
    int link_training;
    int lanes;
} bcm_port_resource_t;
/* The port's resource as the SDK starts it: speed 53125, one lane, the rest 0. */
FABRIC_API int bcm_port_resource_default_get(int unit, int port, uint32_t flags, bcm_port_resource_t *res);
FABRIC_API int bcm_port_resource_set(int unit, int port, const bcm_port_resource_t *res);
FABRIC_API int bcm_port_resource_get(int unit, int port, bcm_port_resource_t *res);

/* ---- fabric settings (by control type) ---- */
FABRIC_API int bcm_fabric_control_set(int unit, int type, int arg);
/* 0 for a control never set. */
FABRIC_API int bcm_fabric_control_get(int unit, int type, int *arg);

/* ---- scheduler and FIFO tuning (recorded, sdk_test.h) ---- */
typedef struct bcm_cosq_gport_info_s {
    int in_gport;
    int cosq;
    int out_gport;
} bcm_cosq_gport_info_t;
/* Fills out_gport: gport_type << 24 | cosq. */
FABRIC_API int bcm_cosq_gport_handle_get(int unit, int gport_type, bcm_cosq_gport_info_t *info);
FABRIC_API int bcm_cosq_gport_sched_set(int unit, int gport, int cosq, int mode, int weight);
FABRIC_API int bcm_fabric_link_thresholds_pipe_set(int unit, int fifo_type, int pipe, uint32_t flags, uint32_t count,
                                                   const int *types, const int *values);
FABRIC_API int bcm_fabric_link_thresholds_attach(int unit, int fifo_type, uint32_t links_count, const int *links);

/* ---- array memories by name ---- */
typedef int soc_mem_t;
/* The memory id of name on the unit's chip; copy number and array index 0. SDK_E_NOT_FOUND for no such memory. */
FABRIC_API int parse_memory_name(int unit, soc_mem_t *mem, const char *name, int *copyno, unsigned *array_index);
/* Writes one entry (the memory's words from entry); recorded. */
FABRIC_API int soc_mem_array_write(int unit, soc_mem_t mem, unsigned array_index, int copyno, int index,
                                   const void *entry);

FABRIC_C_END

#endif
