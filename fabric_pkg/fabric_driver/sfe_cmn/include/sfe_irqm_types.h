/*
 * The interrupt tables a plug-in hands the driver through its registration
 * info (the tree itself is irqm's node types), and the per-link interrupt
 * control request the driver builds for the plug-in.
 */
#ifndef SFE_IRQM_TYPES_H
#define SFE_IRQM_TYPES_H

#include <stdint.h>

#include "fabric_export.h"
#include "irqm.h"

FABRIC_C_BEGIN

/* One row of a plug-in's interrupt callback table. */
typedef struct sfe_asic_intr_table_s {
    const char *name; /* "DCH", "RTP", "FMAC_3", "FSRD_23" */
    const irqm_node_t *node;
    uint32_t per_instance;
    irqm_callback_t handler;
} sfe_asic_intr_table_t;

/* One entry of a plug-in's block-id map, indexed by block id. */
typedef struct sfe_block_id_map_s {
    const char *name; /* "IRQM_BLOCK_ID_FE9600_FSRD_9"; entry 0 "None" */
    uint32_t instance;
    uint32_t zero;
} sfe_block_id_map_t;

/* One entry of a plug-in's leaf-id node map. */
typedef struct sfe_leaf_id_node_map_s {
    uint32_t leaf_id;
    const irqm_node_t *node;
} sfe_leaf_id_node_map_t;

/* Port types and interrupt types of a per-link request. */
#define SFE_PORT_TYPE_FABRIC 1
#define SFE_PORT_INTR_MAC 5
#define SFE_PORT_INTR_SERDES 7
#define SFE_PORT_INTR_NO_MUTEX 0x8 /* the caller holds the register mutex */

/* The request of ctrl_port_interrupts and clear_port_interrupts. */
typedef struct sfe_port_intr_ctrl_s {
    uint32_t port_type;
    uint32_t intr_type;
    uint32_t link;
    uint32_t speed; /* Mb/s */
} sfe_port_intr_ctrl_t;

FABRIC_C_END

#endif
