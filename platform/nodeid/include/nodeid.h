/*
 * Node ids: one 32-bit word naming a rack, a slot in it and an instance
 * (CPU or ASIC) on that card. Every process uses this one encoding.
 *
 *   bits 31..24  rack number. Line-card chassis n is rack n (n = 0..239);
 *                fabric-card chassis n is rack 240 + n (n = 0..14).
 *                255 is never a rack.
 *   bit  23      1 in every node id made here, so 0 is never a node id
 *   bits 22..16  slot kind: NODEID_SLOT_KIND_*
 *   bits 15..8   slot number, 0..255 (logical)
 *   bits  7..0   instance, 0..255
 *
 * A rack id (nodeid_rack_create) is the rack number alone. A slot id
 * (nodeid_slot_create) is kind << 8 | slot, i.e. bits 22..8 of a node id.
 *
 * Texts: external "R/S/CPUi", internal "R_S_CPUi" (no slash, fit for file
 * names). R is the chassis index, "F%u" for a fabric-card chassis; S is
 * "%u" for a line card, "RP%u" for a route processor, "FC%u" for a fabric
 * card. Examples: "0/RP0/CPU0", "0/FC3/CPU0", "F1/FC3/CPU2", "0/5/CPU0".
 *
 * Calls answer 0 or a NODEID_E* code and write their outputs only on
 * success. Nothing is allocated: nodeid_create0 and nodeid_create2 give a
 * plain value, and nodeid_destroy has nothing to release. Thread-safe.
 */
#ifndef NODEID_H
#define NODEID_H

#include <stdint.h>

#include "fabric_export.h"

FABRIC_C_BEGIN

typedef uint32_t nodeid_t;

#define NODEID_OK 0
#define NODEID_EINVAL 22 /* a field out of range, a bad text or a null pointer */
#define NODEID_ENOSPC 28 /* the text buffer is too small */

#define NODEID_RACK_KIND_LCC 0u
#define NODEID_RACK_KIND_FCC 1u
#define NODEID_FCC_RACK_BASE 240u
#define NODEID_MAX_LCC_INDEX 239u
#define NODEID_MAX_FCC_INDEX 14u

#define NODEID_SLOT_KIND_LC 0u /* line card: "%u" */
#define NODEID_SLOT_KIND_RP 1u /* route processor: "RP%u" */
#define NODEID_SLOT_KIND_FC 3u /* fabric card: "FC%u" */

#define NODEID_VALID 0x00800000u

/* Rack id of chassis index of the kind (rack_kind non-zero: fabric-card chassis). */
FABRIC_API int nodeid_rack_create(uint32_t rack_kind, uint32_t index, nodeid_t *rack);
/* Kind (0 or 1) and chassis index of a rack id. */
FABRIC_API int nodeid_extract_rack_fields(nodeid_t rack, uint32_t *rack_kind, uint32_t *index);
FABRIC_API int nodeid_slot_create(uint32_t slot_kind, uint32_t slot, nodeid_t *slot_id);

/* Node id from a rack id, a slot id and an instance. */
FABRIC_API int nodeid_create(nodeid_t rack, nodeid_t slot_id, uint32_t instance, nodeid_t *id);
/* Copy of a node id received from elsewhere, checked. */
FABRIC_API int nodeid_create0(nodeid_t from, nodeid_t *id);
/* Node id from its plain fields. */
FABRIC_API int nodeid_create2(uint32_t rack_kind, uint32_t rack_index, uint32_t slot_kind, uint32_t slot,
                              uint32_t instance, nodeid_t *id);
FABRIC_API void nodeid_destroy(nodeid_t id);

/* Rack id, slot id and instance; any output may be NULL. */
FABRIC_API int nodeid_extract_fields(nodeid_t id, nodeid_t *rack, nodeid_t *slot_id, uint32_t *instance);
/* Plain fields; any output may be NULL. */
FABRIC_API int nodeid_extract_fields2(nodeid_t id, uint32_t *rack_kind, uint32_t *rack_index, uint32_t *slot_kind,
                                      uint32_t *slot, uint32_t *instance);

/* Text forms; on failure buf holds "" (when size > 0). */
FABRIC_API int nodeid_to_str_external(nodeid_t id, char *buf, uint32_t size);
FABRIC_API int nodeid_to_str_internal(nodeid_t id, char *buf, uint32_t size);
/* Parses "R/S" or "R/S/CPUi" (instance 0 when absent). */
FABRIC_API int nodeid_from_str_external(const char *text, nodeid_t *id);

FABRIC_C_END

#endif
