/*
 * Configuration reads: the running configuration through a blocking
 * session socket of the agent (the data socket a subscription callback
 * gets, or any socket of obk_vmx_connect), and the changes of a commit
 * through the subscription socket.
 *
 * Paths are the schema's (schema.hpp of vardisd): absolute, or relative to
 * the position vkb_cd set; printf-style, "plane{%d}" names an entry by its
 * keys, "plane[%d]" the n-th entry (from 0), a bare list name the list.
 *
 * vkb_diff_iterate calls cb once per change of the oldest change set of
 * the subscription that the subscriber has not finished, in schema and key
 * order: the changed node's key path (row 0 the node), the operation
 * (MOP_*), its old value (when flags has VKB_ITER_WANT_PREV and the node is
 * a leaf that had one) and its new value (a leaf that has one), and state.
 * A created list entry or presence container is followed, when cb answers
 * VKB_ITER_RECURSE, by what it holds; a modified one (something below it
 * changed) by those changes; VKB_ITER_CONTINUE goes on with the next
 * sibling, VKB_ITER_STOP ends the iteration. Key leaves of an entry are
 * not reported.
 *
 * One thread uses a socket at a time. Results: 0 (or the count or answer)
 * and -1 with vardis_errno set: VARDIS_ERR_BADPATH (the schema has no such
 * path, or a list index past its end), VARDIS_ERR_NOEXISTS (not set),
 * VARDIS_ERR_BADTYPE (not a leaf of that kind), VARDIS_ERR_PROTO (no
 * agent), VARDIS_ERR_TOOBIG (the text does not fit).
 */
#ifndef VKB_H
#define VKB_H

#include <stdint.h>

#include "fabric_export.h"
#include "vardis.h"

FABRIC_C_BEGIN

#define MOP_CREATED 1
#define MOP_DELETED 2
#define MOP_MODIFIED 3
#define MOP_VALUE_SET 4
#define MOP_MOVED_AFTER 5 /* not given by this agent */
#define MOP_ATTR_SET 6    /* not given by this agent */

#define VKB_ITER_STOP 1
#define VKB_ITER_RECURSE 2
#define VKB_ITER_CONTINUE 3

#define VKB_ITER_WANT_PREV 1

typedef int (*vkb_diff_iter_cb_t)(vardis_hkeypath_t *kp, int op, vardis_value_t *oldv, vardis_value_t *newv,
                                  void *state);

/* Reads of the socket are of namespace ns; -1 when the schema has none of that id. */
FABRIC_API int vkb_set_namespace(int sock, uint32_t ns);
/* The position relative paths start from; it must exist (containers without presence always do). */
FABRIC_API int vkb_cd(int sock, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
/* 1 set, 0 not (for a list: it has entries), -1 error. */
FABRIC_API int vkb_exists(int sock, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
/* The entries of a list, or -1. */
FABRIC_API int vkb_num_instances(int sock, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
/* A text leaf into buf (size bytes with the terminator). */
FABRIC_API int vkb_get_str(int sock, char *buf, int size, const char *fmt, ...) __attribute__((format(printf, 4, 5)));
FABRIC_API int vkb_get_int32(int sock, int32_t *out, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
/* The changes of subscription subid (the id its callback got); 0 when iterated. */
FABRIC_API int vkb_diff_iterate(int subsock, int subid, vkb_diff_iter_cb_t cb, int flags, void *state);

FABRIC_C_END

#endif
