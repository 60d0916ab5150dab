/* Test access to the transport: flow-control marks, the length cap, counts. */
#ifndef VEXN_TEST_H
#define VEXN_TEST_H

#include <stddef.h>

#include "vexn.h"

FABRIC_C_BEGIN

/* Defaults of the send queue's marks, in bytes. */
#define VEXN_DEFAULT_HIGH_MARK (4u << 20)
#define VEXN_DEFAULT_LOW_MARK (1u << 20)

/*
 * Marks of one handle: sends are refused while high bytes or more wait to be
 * written; event 7 follows once fewer than low wait. -1 unless low < high.
 */
FABRIC_API int vexn_test_set_flow_marks(vexn_handle_t *h, size_t high, size_t low);
/* Bytes queued and not yet written. */
FABRIC_API size_t vexn_test_queued_bytes(vexn_handle_t *h);
/* Longest message accepted from peers and by vexn_send, process-wide; 0 restores the default. */
FABRIC_API void vexn_test_set_max_message(uint32_t max);
/* Bytes of receive buffers the transport holds, process-wide: its input
 * buffers and the bodies being filled. */
FABRIC_API size_t vexn_test_held_bytes(void);
/* Handles created and not yet released. */
FABRIC_API int vexn_test_live_handles(void);
/* The copy of a body out of the input buffer into the caller's buffer (no overlap). */
FABRIC_API void vexn_test_copy_body(void *dst, const void *src, size_t n);

FABRIC_C_END

#endif
