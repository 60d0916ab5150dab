/*
 * Equipment ids of a fabric card's ASICs and of their die-temperature
 * sensors, read from the inventory at the card's insertion: the ASIC ids
 * become the fault objects, the sensor records are what the sensor server
 * serves.
 *
 * Threads: the insertion's (the main thread). Results: 0, 22 when the
 * board's description cannot be opened, or the inventory's error.
 * Ownership: the TSI lists of the ids are the card's (sfe_fm_cleanup_eid_tsi).
 */
#ifndef SFE_EIDS_H
#define SFE_EIDS_H

#include <stdint.h>

#include "inv.h"
#include "kolvane_info.h"

FABRIC_C_BEGIN

/* The owner object of interrupt faults: the id of the card's first ASIC entry (rack and slot 0xfffe). */
FABRIC_API extern brz_eid_t brz_eid;

FABRIC_API uint64_t sfe_build_eids(int log_slot, uint32_t card_type, uint32_t pd_card_type);
FABRIC_API uint64_t sfe_build_sensors_db(const inv_eid_t *children, uint16_t count, sfe_card_ctx_t *card,
                                         uint32_t position);
/* Releases the id's TSI list when its count is not 0. */
FABRIC_API void sfe_fm_cleanup_eid_tsi(brz_eid_t *eid);
FABRIC_API void sfe_parse_cleanup(void *xml);

FABRIC_C_END

#endif
