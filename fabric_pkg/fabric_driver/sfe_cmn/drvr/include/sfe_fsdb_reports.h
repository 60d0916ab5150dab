/*
 * The driver's reports to its rack server and the server's questions: link
 * oper states, ASIC oper states, reachability masks and mis-connected bundle
 * ports on the 1 s notify timer, with the server's answers, and the link
 * oper-state, admin, ASIC oper-state, UC/MC ratio and reach-mask requests.
 *
 * Marks: other parts set a link side's notification bit, a unit's ASIC
 * oper bit or its reach state; a report consumes them. A side that was
 * packed but could not be sent (no handle, the stub refused) has its bit
 * raised again, so the state reaches the server once it is back; an answer
 * that echoes a state the link has left raises it again.
 *
 * Threads: the main thread (tick, stub callbacks); reach versions change
 * atomically because link management changes them too.
 */
#ifndef SFE_FSDB_REPORTS_H
#define SFE_FSDB_REPORTS_H

#include <stdint.h>

#include "fsdb_nexi.h"
#include "kolvane_info.h"

FABRIC_C_BEGIN

/* Message kinds of the log texts. */
#define SFE_FSDB_KIND_LINK_OPER_REQ 5
#define SFE_FSDB_KIND_ASIC_OPER_REQ 8
#define SFE_FSDB_KIND_RATIO_REQ 10
#define SFE_FSDB_KIND_REACH_REQ 11
#define SFE_FSDB_KIND_REACH_NOTIFY 12
#define SFE_FSDB_KIND_REACH_ANSWER 13
#define SFE_FSDB_KIND_ASIC_OPER_ANSWER 15
#define SFE_FSDB_KIND_LINK_NOTIFY 16
#define SFE_FSDB_KIND_LINK_ANSWER 17

/* Fabric ids of the unicast reach masks of one report. */
#define SFE_FSDB_REACH_FABIDS 768
/* Reach states. */
#define SFE_REACH_NONE 0u
#define SFE_REACH_INCOMPLETE 1u
#define SFE_REACH_PENDING 2u

FABRIC_API extern uint64_t bundle_req_bitmask;

FABRIC_API void sfe_fsdb_notify_timer_handler(void);
FABRIC_API void sfe_fsdb_link_status_update_req(uint32_t query_hw, uint32_t specific_link, uint32_t unit, uint32_t link,
                                                uint32_t is_rx);
FABRIC_API long sfe_fsdb_asic_oper_update_req(void);
FABRIC_API void sfe_fsdb_reach_mask_update_req(uint32_t unit);
FABRIC_API void sfe_fsdb_bundle_status_update_req(void);
FABRIC_API void sfe_asic_oper_state_change_received_by_fsdb(const gensc_fsdb_asic_oper *entry);
/* The server's questions (the callbacks are declared with the client's, sfe_fsdb_later.h). */
FABRIC_API void sfe_fsdb_process_link_oper_pair(const gensc_fsdb_linkpair_oper_state_info *in,
                                                gensc_fsdb_linkpair_oper_state_info *out, uint32_t *result);

/* Store operations behind the answers: 0, or SFE_FSDB_ERR_MISSING_INFO for a unit or link not the driver's. */
FABRIC_API uint64_t sfe_get_asic_state(const sfe_asic_id_t *id, uint32_t *admin_state, uint32_t *oper_state);
FABRIC_API uint64_t sfe_set_ucmc_ratio(uint32_t ratio);
FABRIC_API void sfe_get_ucmc_ratio(uint32_t *ratio);
FABRIC_API uint64_t sfe_get_link_oper_state_from_drvr(const sfe_link_info_t *rx_id, const sfe_link_info_t *tx_id,
                                                      uint32_t *rx_oper, uint32_t *tx_oper, uint32_t *rx_error,
                                                      uint32_t *tx_error);

/* One unit's reach report into r (elements in the client's storage); false when the unit may not report.
 * Also resets the unit's reach state and may ask link management for a recheck. */
bool sfe_fsdb_build_reach(uint32_t unit, uint32_t kind, gensc_s1_reacha_mask *r);

FABRIC_C_END

#endif
