/* Types every generated codec declaration uses: the caller's allocate and
 * release functions, the segment list of an encoding, the decode results. */
#ifndef GENSC_RUNTIME_H
#define GENSC_RUNTIME_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "fabric_export.h"

FABRIC_C_BEGIN

/* Returns size bytes, or null when none are to be had. */
typedef void *(*gensc_alloc_fn)(size_t size, void *ctx);
/* Gives back what the allocate function handed out. */
typedef void (*gensc_release_fn)(void *ptr, void *ctx);

/* Where one message's bytes start in the output and how many there are. */
typedef struct gensc_segment {
    void *addr;
    size_t len;
} gensc_segment;

/* Decode results. */
#define GENSC_DECODE_OK 0
#define GENSC_DECODE_SHORT (-1)     /* data ends early, length past the end, second string or run */
#define GENSC_DECODE_BAD_SKIP (-2)  /* undeclared field of wire type 3, 4, 6 or 7 */
#define GENSC_DECODE_WIRE_TYPE (-3) /* declared field with another wire type than its kind's */
#define GENSC_DECODE_NO_MEMORY (-4) /* no allocate function, or it returned null */

/* malloc and free in the shape the codec functions take. */
static inline void *gensc_std_alloc(size_t size, void *ctx) {
    (void)ctx;
    return malloc(size);
}
static inline void gensc_std_release(void *ptr, void *ctx) {
    (void)ctx;
    free(ptr);
}

FABRIC_C_END

#endif
