/* Clearing large zero-started memory (the driver record in static storage,
 * the DMA images of fresh pool pages) without making it resident: only the
 * pages that hold a written byte are cleared. Reading an untouched page
 * maps the shared zero page, which costs nothing; writing it would take a
 * page of its own. */
#ifndef SFE_ZERO_FILL_H
#define SFE_ZERO_FILL_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#ifdef __cplusplus
extern "C" {
#endif

static inline void sfe_zero_written(void *mem, size_t len) {
    enum { kPage = 4096 };
    static const unsigned char zero[kPage] = {0};
    unsigned char *bytes = (unsigned char *)mem;
    /* Piece boundaries on page boundaries, so that a piece's test reads one page only. */
    size_t off = 0;
    while (off < len) {
        size_t piece = kPage - (size_t)((uintptr_t)(bytes + off) % kPage);
        if (piece > len - off) piece = len - off;
        if (memcmp(bytes + off, zero, piece) != 0) memset(bytes + off, 0, piece);
        off += piece;
    }
}

#ifdef __cplusplus
}
#endif

#endif
