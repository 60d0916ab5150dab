/*
 * Reading trace buffers, from any process: a buffer file (layout in ktrail.h)
 * is mapped read-only, checked, and its records rendered oldest first.
 */
#ifndef KTRAIL_READER_H
#define KTRAIL_READER_H

#include <stddef.h>
#include <stdint.h>

#include "fabric_export.h"

FABRIC_C_BEGIN

/* Line flags, from the record. */
#define KTRAIL_LINE_TRUNCATED 0x2     /* arguments or text cut to fit */
#define KTRAIL_LINE_SIZE_MISMATCH 0x4 /* size word or string flag did not match the types */
#define KTRAIL_LINE_CORRUPT 0x100     /* record failed its checks; text is a notice */

/* Read flags. */
#define KTRAIL_READ_RAW 0x1 /* leave $n, $p, $T and $S as written */

#define KTRAIL_MAX_LINE 4096 /* bytes of a rendered line, NUL included */

typedef struct ktrail_line_s {
    uint64_t seq;     /* position in the buffer; grows with every record */
    uint64_t time_ns; /* since the epoch */
    uint32_t tid;
    uint32_t tp_id;
    uint32_t node_id;
    uint32_t pid; /* of the writing process */
    uint32_t flags;
    const char *text; /* rendered, NUL-terminated; valid during the callback */
    size_t text_len;
} ktrail_line_t;

typedef struct ktrail_buffer_info_s {
    char name[64];
    char prefix[96];
    char source_dir[256];
    char build_id[48];
    char parent[64];
    uint32_t size;
    uint32_t tp_count;
    uint32_t pid;
    uint32_t enabled;
    uint64_t dropped;
    uint64_t created_ns; /* since the epoch */
} ktrail_buffer_info_t;

/* Called per line, oldest first; a non-zero result stops the reading. */
typedef int (*ktrail_line_cb_t)(const ktrail_line_t *line, void *ctx);

/*
 * Renders the buffer file at path. info (may be null) receives its header.
 * Returns the number of lines delivered, or a negative errno: the error of
 * opening the file, or -EINVAL when it is not a well-formed trace buffer.
 */
FABRIC_API int ktrail_read_file(const char *path, unsigned flags, ktrail_buffer_info_t *info, ktrail_line_cb_t cb,
                                void *ctx);

/*
 * Process folders (fabric_path("/var/run/ktrail/<process prefix>")): a
 * process holds its folder locked from its first buffer file to its end.
 * ktrail_folder_live: 1 while the process that writes there runs, 0 once it
 * is gone, or a negative errno of opening the folder.
 * ktrail_folder_remove: removes the folder of a process that is gone, with
 * its buffer files; 0, -EBUSY while the process runs, or a negative errno.
 */
FABRIC_API int ktrail_folder_live(const char *dir);
FABRIC_API int ktrail_folder_remove(const char *dir);

FABRIC_C_END

#endif
