/* Clearing large zero-started memory (the driver record in static storage,
 * the DMA images of fresh pool pages) without making it resident: only the
 * pages that hold a written byte are cleared. Reading an untouched page
 * maps the shared zero page, which costs nothing; writing it would take a
 * page of its own. */
#ifndef SFE_ZERO_FILL_H
#define SFE_ZERO_FILL_H

#include <fcntl.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <unistd.h>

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

/* The same for zero-initialised static storage (or anonymous memory): a
 * page the process never touched is neither present nor swapped in its page
 * map and reads as zero, so it is passed over without even being read (a
 * read would fault the zero page in and compare it). Without the page map
 * every page is compared. Not for memory mapped from a file. */
static inline void sfe_zero_written_static(void *mem, size_t len) {
    enum { kPage = 4096, kBatch = 512 };
    const uint64_t kPresent = 1ull << 63, kSwapped = 1ull << 62;
    unsigned char *bytes = (unsigned char *)mem;
    if (len == 0) return;
    int fd = sysconf(_SC_PAGESIZE) == kPage ? open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC) : -1;
    if (fd < 0) {
        sfe_zero_written(mem, len);
        return;
    }
    const uintptr_t begin = (uintptr_t)bytes, end = begin + len;
    uintptr_t page = begin / kPage;
    const uintptr_t last = (end - 1) / kPage;
    uint64_t map[kBatch];
    while (page <= last) {
        size_t n = last - page + 1 < kBatch ? (size_t)(last - page + 1) : (size_t)kBatch;
        ssize_t got = pread(fd, map, n * sizeof map[0], (off_t)(page * sizeof map[0]));
        if (got != (ssize_t)(n * sizeof map[0])) {
            uintptr_t from = page * kPage < begin ? begin : page * kPage;
            sfe_zero_written((void *)from, end - from); /* the rest as it stands */
            break;
        }
        for (size_t i = 0; i < n; i++, page++) {
            if ((map[i] & (kPresent | kSwapped)) == 0) continue;
            uintptr_t from = page * kPage < begin ? begin : page * kPage;
            uintptr_t to = (page + 1) * kPage > end ? end : (page + 1) * kPage;
            sfe_zero_written((void *)from, to - from);
        }
    }
    close(fd);
}

#ifdef __cplusplus
}
#endif

#endif
