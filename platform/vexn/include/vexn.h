/*
 * The message transport: handles that listen or connect over TCP/IPv4 and
 * carry whole messages in order. On the stream each message is a 4-byte
 * big-endian length and the message bytes; a peer that announces a length
 * below VEXN_MIN_MESSAGE or above the cap (VEXN_MAX_MESSAGE unless a test
 * changed it) is disconnected.
 *
 * A handle reports through the handler it is attached with
 * (loopa_attach_vexn_handle (loop, handle, handler, 0, 0, 0); a null handler
 * detaches, events then wait until a handler is attached again). Handlers
 * run on the loop's thread, one at a time, with no lock of the transport
 * held, and may call any operation here, vexn_handle_destroy of their own
 * handle included: no event reaches a destroyed handle and its memory goes
 * once the handler has returned.
 *
 * Events (handle, event, error, buffer, size, flags):
 *  0 a send completed: buffer is the one vexn_send accepted, now the caller's
 *    again (size its length). Once per accepted buffer; buffers not yet
 *    written when the connection ends are released by the transport with
 *    free(), so they must be malloc blocks.
 *  1 a message: buffer is the one vexn_receive took, holding size bytes.
 *  4 connected. On a connecting handle error 0 (up) or an errno value (the
 *    attempt failed; vexn_get_error gives it too). On a listening handle:
 *    a new connection was accepted; the first argument is the new handle,
 *    which carries the listening handle's user context and name and is
 *    attached to the same loop with the listening handle's handler. An
 *    accept failure is event 4 with an errno value on the listening handle.
 *  5 the connection ended: exactly once per connection end, on a later turn
 *    than the call that caused it. error 0 for an orderly end (peer closed
 *    at a message boundary, or a requested disconnect), else an errno value
 *    (reset, truncated or malformed stream: EPROTO, length over the cap:
 *    EMSGSIZE; no handshake in time: ETIMEDOUT). Flags bit 0 (VEXN_FLAG_SILENT): the end was asked for with
 *    vexn_silent_disconnect. Messages that arrived whole before the end are
 *    delivered first.
 *  6 a message of size bytes is ready: call vexn_receive with a buffer of
 *    exactly that size. If the handler does not take it, it is announced
 *    again later; nothing more is read from the connection meanwhile.
 *  7 sending may resume: once after a send refused for flow control, when
 *    the queue has drained below the low mark.
 *  Events 2, 3 and 8 are never given.
 *
 * Threads: every call may be made from any thread; events stay on the loop
 * thread. The handle's mutex (vexn_get_mutex) is for its users: the
 * transport never takes it, so a handler may lock it and a caller may hold it
 * around any call here. It is recursive: the thread holding it may take it
 * again (a destroy that holds it and disconnects, which takes it again).
 *
 * Results: 0 success, -1 failure, unless said otherwise.
 */
#ifndef VEXN_H
#define VEXN_H

#include <pthread.h>
#include <stdint.h>

#include "fabric_export.h"
#include "ktrail.h"
#include "loopa.h"
#include "vexn_endpoint.h"

FABRIC_C_BEGIN

typedef struct vexn_handle_s vexn_handle_t;

#define VEXN_EV_SEND_DONE 0
#define VEXN_EV_MESSAGE 1
#define VEXN_EV_CONNECTED 4
#define VEXN_EV_DISCONNECTED 5
#define VEXN_EV_RECEIVE_READY 6
#define VEXN_EV_FLOW_RESUME 7

#define VEXN_FLAG_SILENT 1

#define VEXN_MIN_MESSAGE 4u
#define VEXN_MAX_MESSAGE (64u << 20)

/* Options of vexn_set_option. */
#define VEXN_OPT_APP1 1         /* the application's value, kept */
#define VEXN_OPT_APP2 2         /* the application's value, kept */
#define VEXN_OPT_NODELAY 3      /* non-zero: segments leave at once (the default) */
#define VEXN_OPT_KEEPALIVE 4    /* probes before a silent peer counts as gone; 0 = none */
#define VEXN_OPT_USER_TIMEOUT 5 /* seconds (low 8 bits) unacknowledged data may wait; 0 = system's */
/*
 * What a peer may cost (a listening handle passes them to every handle it
 * accepts). A message over its limit ends the connection (EMSGSIZE) before
 * any of its body is read, and is traced.
 */
#define VEXN_OPT_MAX_MESSAGE 6    /* longest message the peer may announce; 0 = the cap */
#define VEXN_OPT_EARLY_MESSAGE 7  /* longest until the handshake is done; 0 = no other limit */
#define VEXN_OPT_HANDSHAKE_MS 8   /* an accepted connection not done in time ends (ETIMEDOUT); 0 = never */
#define VEXN_OPT_HANDSHAKE_DONE 9 /* non-zero: the application's handshake is complete */

/* vexn_send results besides 0. */
#define VEXN_SEND_ERROR (-2)
#define VEXN_SEND_FLOW (-3)

/* A new idle handle in *out (flags are not used); -1 with *out null. */
FABRIC_API int vexn_handle_create(int flags, vexn_handle_t **out);
/* Ends the connection without an event, releases queued buffers; -1 for null. */
FABRIC_API int vexn_handle_destroy(vexn_handle_t *h);
/* Copies name (used in traces and given to accepted handles). */
FABRIC_API int vexn_handle_set_name(vexn_handle_t *h, const char *name);
FABRIC_API int vexn_handle_set_user_context(vexn_handle_t *h, void *ctx);
FABRIC_API void *vexn_handle_get_user_context(vexn_handle_t *h);
/* The handle's recursive mutex, the same for the handle's life. */
FABRIC_API pthread_mutex_t *vexn_get_mutex(vexn_handle_t *h);
/* The loop the handle is (or was last) attached to. */
FABRIC_API loopa_t *vexn_get_loopa(vexn_handle_t *h);

/*
 * Listens on ep's address (required: no wildcard) and port (0: an ephemeral
 * one; vexn_get_local_endpoint tells which). A handle that listens already
 * keeps its listener when ep names its address and its port (or 0), and
 * moves to ep otherwise. flags and ctx are not used.
 */
FABRIC_API int vexn_bind(vexn_handle_t *h, int flags, const gensc_vexn_endpoint *ep, void *ctx);
/* Stops listening; accepted connections stay. 0 also when not listening. */
FABRIC_API int vexn_unbind(vexn_handle_t *h);

/*
 * Connects to ep; the outcome comes as event 4. Every attempt but the
 * handle's first waits the connect delay first, and none starts before the
 * event 5 of an earlier connection has been given. 0 without effect when the
 * handle already connects or is connected to ep; while it only waits to
 * connect, ep replaces the endpoint it waits for. -1 for a listening handle,
 * a missing address or port, or another endpoint while a socket is open.
 * When the process has a node address (FABRIC_NODE_ADDR, dotted), the
 * connection leaves from it.
 */
FABRIC_API int vexn_connect(vexn_handle_t *h, int flags, const gensc_vexn_endpoint *ep, void *ctx);
/* Milliseconds a reconnect waits (1000 until set); kept for later attempts. */
FABRIC_API int vexn_set_connect_delay(vexn_handle_t *h, uint32_t ms);
/* 1 while connected. */
FABRIC_API int vexn_is_connected(vexn_handle_t *h);
/* 1 from vexn_connect (delay included) until its event 4. */
FABRIC_API int vexn_is_connecting(vexn_handle_t *h);
/* errno of the last failed connect or failed connection; 0 = none. */
FABRIC_API int vexn_get_error(vexn_handle_t *h);
/*
 * Ends the connection, a connect under way or a delay; queued buffers are
 * released. One event 5 follows (also on an idle handle), with
 * VEXN_FLAG_SILENT for the silent variant. ctx is not used.
 */
FABRIC_API int vexn_disconnect(vexn_handle_t *h, void *ctx);
FABRIC_API int vexn_silent_disconnect(vexn_handle_t *h, void *ctx);

/*
 * Queues len bytes of buf (VEXN_MIN_MESSAGE..cap) as one message. 0: the
 * buffer is the transport's until its event 0. VEXN_SEND_FLOW: the queue is
 * over its high mark, event 7 follows; VEXN_SEND_ERROR: not connected, bad
 * length or a failed connection. Refused buffers stay the caller's. flags
 * and tag are not used.
 */
FABRIC_API int vexn_send(vexn_handle_t *h, void *buf, int len, int flags, uint32_t tag);
/*
 * Takes buf for the message announced by event 6; size must be the
 * announced size. 0: buf comes back with event 1. -1: a receive is already
 * under way. -2: nothing announced, wrong size, or no connection.
 */
FABRIC_API int vexn_receive(vexn_handle_t *h, void *buf, int size, int a4, int a5);

/* The socket's own address and port (listening or connected); -1 when none. */
FABRIC_API int vexn_get_local_endpoint(vexn_handle_t *h, gensc_vexn_endpoint *ep);
/* The peer: the endpoint being connected to, or the accepted peer; -1 when cleared. */
FABRIC_API int vexn_get_remote_endpoint(vexn_handle_t *h, gensc_vexn_endpoint *ep);
/* Non-zero when address and port are equal. */
FABRIC_API int vexn_endpoint_equals(const gensc_vexn_endpoint *a, const gensc_vexn_endpoint *b);
/* Forgets the remote endpoint. */
FABRIC_API int vexn_handle_endpoint_init(vexn_handle_t *h);
/* Options 1..9 (VEXN_OPT_*); applied to the socket now and to later ones. */
FABRIC_API int vexn_set_option(vexn_handle_t *h, int option, uintptr_t value);

/* Buffers the transport traces its connection, error and info lines into. */
FABRIC_API int vexn_set_ktrail_info_parent_handle(vexn_handle_t *h, ktrail_hdl_t parent);
FABRIC_API int vexn_set_ktrail_error_parent_handle(vexn_handle_t *h, ktrail_hdl_t parent);
FABRIC_API int vexn_set_ktrail_conn_parent_handle(vexn_handle_t *h, ktrail_hdl_t parent);

FABRIC_C_END

#endif
