/*
 * Inter-thread queues of heap messages. A message is the producer's until
 * qlink_put succeeds, then the queue's, then the consumer's that took it.
 *
 * qlink_put may be called from any thread; qlink_get by the one consumer, on
 * the thread of the loop the queue is attached to. Results are 0 or one of
 * the QLINK_E_* codes (errno values).
 */
#ifndef QLINK_H
#define QLINK_H

#include <errno.h>

#include "fabric_export.h"

FABRIC_C_BEGIN

typedef struct qlink_s qlink_t;

#define QLINK_E_INVAL EINVAL /* null queue, message or out pointer; capacity below 1 */
#define QLINK_E_NOMEM ENOMEM /* the queue, or room for a put, could not be allocated */
#define QLINK_E_FULL ENOBUFS /* put on a full queue: the producer keeps the message */
#define QLINK_E_EMPTY EAGAIN /* get on an empty queue */

/*
 * Creates a queue holding at most capacity messages. The other three
 * arguments (the system passes 0, capacity, 0) are accepted and not used.
 */
FABRIC_API int qlink_handle_create(int capacity, int a1, int a2, int a3, qlink_t **queue);
/*
 * Frees the queue and every message still in it (they are the queue's).
 * Detaches it from its loop first. Call it on the consumer's loop thread, or
 * when no loop runs it and no producer uses it any more.
 */
FABRIC_API int qlink_handle_destroy(qlink_t *queue);
/* 0, or QLINK_E_FULL or QLINK_E_NOMEM and the producer keeps the message. */
FABRIC_API int qlink_put(qlink_t *queue, void *msg);
/* 0 and the oldest message, or QLINK_E_EMPTY (*msg set to null). */
FABRIC_API int qlink_get(qlink_t *queue, void **msg);

/*
 * Event-loop extension, used by loopa_attach_qlink_handle; not for
 * applications. The queue raises its wake-up descriptor (an eventfd) when a
 * put finds it empty.
 */
/* Readable descriptor that signals waiting messages; -1 for a null queue. */
FABRIC_API int qlink_handle_wakeup_fd(qlink_t *queue);
/* Consumes the pending wake-up; call before draining. */
FABRIC_API void qlink_handle_wakeup_clear(qlink_t *queue);
/* Raises the wake-up again (a consumer returned with messages left). */
FABRIC_API void qlink_handle_wakeup_raise(qlink_t *queue);
/* Messages now in the queue (0 for a null queue). */
FABRIC_API int qlink_handle_count(qlink_t *queue);
/*
 * The loop a queue is attached to registers how to detach it; destroy calls
 * detach(queue, arg) first. Setting a hook on a queue that has one fails with
 * EBUSY (a queue has one consumer); fn null clears the hook.
 */
typedef void (*qlink_detach_hook_t)(qlink_t *queue, void *arg);
FABRIC_API int qlink_handle_set_detach_hook(qlink_t *queue, qlink_detach_hook_t fn, void *arg);

FABRIC_C_END

#endif
