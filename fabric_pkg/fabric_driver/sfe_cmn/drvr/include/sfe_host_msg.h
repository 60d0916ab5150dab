/*
 * Host messages: reports of the reset-recovery threads (a unit's new ASIC
 * access state) and link interrupt events of the plug-ins, posted on the
 * unit's host queue and handled on the main thread.
 *
 * A poster allocates the message zero-filled and hands it to the queue; the
 * main loop's consumer frees it after handling. Posting may happen on any
 * thread; the consumer and the handlers run on the main thread only.
 */
#ifndef SFE_HOST_MSG_H
#define SFE_HOST_MSG_H

#include <stdint.h>

#include "kolvane_info.h"

FABRIC_C_BEGIN

/* The shape of the reset-recovery request. */
typedef struct sfe_host_msg_s {
    uint32_t word0;         /* 0 */
    uint32_t unit;          /* 0..35 */
    uint32_t is_link_event; /* low byte: 0 ASIC state report, 1 link interrupt event */
    uint32_t state;         /* sfe_access_state_en, or the link event's sfe_lm_intr_type */
    uint32_t word4;         /* 0 */
    uint32_t word5;         /* 0 */
} sfe_host_msg_t;

/* The reset-recovery request, same shape (init_type in the fourth word). */
typedef struct sfe_rr_msg_s {
    uint32_t card_type;
    uint32_t unit;
    uint32_t is_link_event; /* always 0 */
    uint32_t init_type;     /* sfe_init_method */
    uint32_t word4;
    uint32_t word5;
} sfe_rr_msg_t;

/* Event type of a host-message state report in the unit's event history. */
#define SFE_EVENT_HOST_STATE 3

/* Length of the ASIC_PLA1 link status line. */
#define SFE_PLA1_LINE_MAX 127

/* The 36 host queues on the main loop, then the link-monitor queue; 0 or the failing result. */
uint64_t sfe_create_host_msg_queues(void);
/* A unit's new state, to the main thread; 0 when queued. Slot 15 of the callback table. */
FABRIC_API long sfe_notify_main_thread(uint32_t unit, int state);
/* A link interrupt event of type sfe_lm_intr_type, to the main thread; 0 when queued. */
FABRIC_API long sfe_post_lm_intr_event_msg(uint32_t unit, int type);
/* The host queue consumer; the last qlink_get result. */
int sfe_consume_host_msgs(qlink_t *queue, void *ctx);
void sfe_handle_host_asics_init(const sfe_host_msg_t *msg);
/* The unit reached NORMAL: 0, or the failing multicast join or disconnect check. */
long sfe_asic_init_done(uint32_t unit);
/* The unit was torn down. */
void sfe_asic_going_down(uint32_t unit);

FABRIC_C_END

#endif
