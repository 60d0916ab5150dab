/*
 * The driver's registrations with the register-access service (rasq) and
 * the fault-recovery library (rsx), made by the fabric-card insertion for
 * every card, from the descriptors the card's plug-in put into the card's
 * registration info (sfe_card_ctx_t.irqm_reg_info); the forced register
 * access lent to rasq; the reset requests rsx makes.
 *
 * Threads: the registrations run on the thread that handles the insertion;
 * the forced accessors on the service's threads (they read the unit's state
 * without a lock and go through the dispatch library's register access);
 * the reset request on the thread rsx calls it on, and it only posts to the
 * unit's reset-recovery queue. Results as each function says.
 */
#ifndef SFE_RASQ_RSX_H
#define SFE_RASQ_RSX_H

#include <stdint.h>

#include "kolvane_info.h"

FABRIC_C_BEGIN

/* Forced access bounds: registers of 4..252 bytes in 4-byte steps, at most this many at once. */
#define SFE_RASQ_MAX_COUNT 1024

/* The per-unit update handed to the platform HAL when another ASIC class registers. */
typedef struct sfe_rasq_update_s {
    uint32_t rasq_type;
    const void *blocks;
    const void *field_blocks;
    uint32_t device_id;
} sfe_rasq_update_t;

/* Register (first card) or update (a card of another class); 0 or the failing result. */
FABRIC_API uint64_t sfe_rasq_init_for_devices_on_card(int slot, int asic_class);
/* count registers of size bytes from address; the last access's result, 11 for bad arguments, 16 when the unit is
 * not usable, 29 out of memory. */
FABRIC_API int sfe_rasq_reg_forced_get(int unit, uint64_t address, int size, int count, void *out);
FABRIC_API int sfe_rasq_reg_forced_set(uint32_t unit, uint64_t address, uint32_t size, uint32_t count, const void *in);

/* Every ASIC of the card with rsx; 0 or the first failure (11 or 16). */
FABRIC_API uint64_t sfe_rsx_init_for_devices_on_card(int slot);
FABRIC_API uint64_t sfe_rsx_init(loopa_t *loop, int unit);
/* rsx's reset request: 0 when posted, 11 no device or a bad type, 12 unit not NORMAL, else the posting's result. */
FABRIC_API int sfe_rsx_asic_reset_req(void *device, int reset_type);
FABRIC_API extern const char *const sfe_rsx_req_name[3];
/* The exported ASIC class of the card registered first with rasq. */
FABRIC_API extern uint32_t prev_asic_class;

FABRIC_C_END

#endif
