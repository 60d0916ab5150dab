/*
 * The event loop: one per thread that serves events. Attached callbacks,
 * queue consumers and delayed items of one loop run one at a time on the
 * thread blocked in loopa_block.
 *
 * Calls that return int give 0 on success and -1 with errno set otherwise
 * (EINVAL for a null loop or callback, ESHUTDOWN once the loop is being
 * destroyed). Attach, watch and delayed-item calls may be made from any
 * thread; a loop must not be used once loopa_destroy has freed it.
 */
#ifndef LOOPA_H
#define LOOPA_H

#include <stdint.h>

#include "fabric_export.h"

FABRIC_C_BEGIN

typedef struct loopa_s loopa_t;
struct qlink_s;
struct vexn_handle_s;

/*
 * Event bits: interest of loopa_attach_fd and loopa_watch_fd, and what their
 * callbacks receive. A callback of loopa_attach_fd sees exactly
 * LOOPA_EV_READ for a readable descriptor; hang-up or error adds
 * LOOPA_EV_ERROR, so any value other than LOOPA_EV_READ is an error there.
 */
#define LOOPA_EV_READ 2
#define LOOPA_EV_WRITE 4
#define LOOPA_EV_ERROR 8

typedef void (*loopa_fd_cb_t)(int fd, uint16_t events, void *ctx);
typedef void (*loopa_qlink_cb_t)(struct qlink_s *queue, void *ctx);
typedef void (*loopa_delayed_fn_t)(void *arg);
/* Transport events: (handle, event, error, buffer, size, flags). */
typedef void (*loopa_vexn_cb_t)(struct vexn_handle_s *handle, int event, int error, void *buf, int size, int flags);

/* A new loop, or null (errno set). name is copied; flags are not used. */
FABRIC_API loopa_t *loopa_create(const char *name, int flags);
/*
 * Runs the loop on the calling thread until loopa_destroy; then finishes the
 * destroy (runs the delayed items still queued, frees the loop) and returns 0.
 * -1 with EBUSY when the loop already runs on a thread or is being destroyed.
 */
FABRIC_API int loopa_block(loopa_t *loop);
/*
 * Ends the loop. From one of the loop's callbacks or from another thread
 * while it blocks: loopa_block returns after the current callback and frees
 * the loop. A loop that no thread blocks in is freed at once, so no thread
 * may be about to block in a loop that another thread destroys. Delayed
 * items still queued run before the free; the descriptors of attached
 * sources stay open (they are their owners').
 */
FABRIC_API int loopa_destroy(loopa_t *loop);
/* The name given at creation ("" for a null loop). */
FABRIC_API const char *loopa_name(const loopa_t *loop);

/*
 * Calls cb(fd, events, ctx) on the loop's thread when fd is ready for the
 * interest in events (the system passes LOOPA_EV_READ); ctx is the sixth
 * argument. flags, a6 and a7 are not used. EEXIST when fd is attached.
 */
FABRIC_API int loopa_attach_fd(loopa_t *loop, int fd, int flags, loopa_fd_cb_t cb, int events, void *ctx, int a6,
                               int a7);
/*
 * Calls consumer(queue, ctx) on the loop's thread while messages wait; the
 * consumer takes them with qlink_get until it reports empty. EBUSY when the
 * queue is attached to a loop already.
 */
FABRIC_API int loopa_attach_qlink_handle(loopa_t *loop, struct qlink_s *queue, loopa_qlink_cb_t consumer, void *ctx,
                                         int a4, int a5, int a6);
/* Undoes loopa_attach_qlink_handle; qlink_handle_destroy does it itself. */
FABRIC_API int loopa_detach_qlink_handle(loopa_t *loop, struct qlink_s *queue);
/*
 * Runs fn(arg) later on the loop's thread, after the current callback has
 * returned; items run in the order queued.
 */
FABRIC_API int loopa_delayed_ev_item_enqueue(loopa_t *loop, loopa_delayed_fn_t fn, void *arg);
/*
 * Attaches a transport handle with its event handler; a null handler
 * detaches it. Forwarded to the transport's attach hook (below); ENOSYS when
 * no transport has registered one.
 */
FABRIC_API int loopa_attach_vexn_handle(loopa_t *loop, struct vexn_handle_s *handle, loopa_vexn_cb_t cb, int a3, int a4,
                                        int a5);

/*
 * Transport extension: what the transport (vexn) builds its handles on. Not
 * for applications.
 *
 * - loopa_set_vexn_attach_hook: the transport registers, once per process,
 *   how a handle attaches; loopa_attach_vexn_handle forwards its arguments
 *   unchanged (loop and handle are checked non-null first). A null hook
 *   unregisters. The hook returns 0 or -1 with errno.
 * - loopa_watch_fd: cb(fd, events, ctx) on the loop's thread whenever fd is
 *   ready for interest (LOOPA_EV_READ and/or LOOPA_EV_WRITE, possibly none);
 *   events carry LOOPA_EV_ERROR on hang-up or error, whatever the interest,
 *   so a descriptor in error must be unwatched. Level-triggered.
 * - loopa_modify_fd_interest: changes the interest of a watched fd. Safe from
 *   any thread; a blocked loop sees the new interest at once, so a send from
 *   another thread arms write interest this way with no separate wake-up.
 * - loopa_unwatch_fd: stops the watch; safe from any thread and from inside
 *   any callback of the loop, the fd's own included. No event reaches cb
 *   after it returns on the loop's thread. ENOENT when fd is not watched.
 *   The fd stays open.
 * - loopa_in_loop_thread: 1 when called on the thread blocked in the loop.
 * - loopa_add_destroy_hook / loopa_remove_destroy_hook: fn(loop, arg) runs
 *   once while loopa_destroy finishes, after the queued delayed items, so a
 *   transport can drop the handles still attached to that loop. Hooks run in
 *   the order added; one removed by an earlier hook does not run.
 * Timers (connect delay) are timerfds watched for LOOPA_EV_READ.
 */
typedef int (*loopa_vexn_attach_hook_t)(loopa_t *loop, struct vexn_handle_s *handle, loopa_vexn_cb_t cb, int a3, int a4,
                                        int a5);
FABRIC_API void loopa_set_vexn_attach_hook(loopa_vexn_attach_hook_t hook);
FABRIC_API int loopa_watch_fd(loopa_t *loop, int fd, uint16_t interest, loopa_fd_cb_t cb, void *ctx);
FABRIC_API int loopa_modify_fd_interest(loopa_t *loop, int fd, uint16_t interest);
FABRIC_API int loopa_unwatch_fd(loopa_t *loop, int fd);
FABRIC_API int loopa_in_loop_thread(const loopa_t *loop);
typedef void (*loopa_destroy_hook_t)(loopa_t *loop, void *arg);
FABRIC_API int loopa_add_destroy_hook(loopa_t *loop, loopa_destroy_hook_t fn, void *arg);
FABRIC_API int loopa_remove_destroy_hook(loopa_t *loop, loopa_destroy_hook_t fn, void *arg);

FABRIC_C_END

#endif
