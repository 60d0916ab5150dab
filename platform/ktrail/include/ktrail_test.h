/*
 * Test access to the trace buffers of this process: read a buffer's rendered
 * lines by name, hide what it holds so far, and make opens fail.
 */
#ifndef KTRAIL_TEST_H
#define KTRAIL_TEST_H

#include "ktrail.h"
#include "ktrail_reader.h"

#ifdef __cplusplus
#include <string>
#include <vector>
#endif

FABRIC_C_BEGIN

/*
 * Renders the lines of the open buffer name (the one under the current
 * $FABRIC_ROOT when several roots hold that name). Returns the number of
 * lines, or -ENOENT when no buffer of that name is open.
 */
FABRIC_API int ktrail_test_read(const char *name, unsigned flags, ktrail_line_cb_t cb, void *ctx);

/* Hides the records written so far from later reads. 0, or -ENOENT. */
FABRIC_API int ktrail_test_clear(const char *name);

/* The file of the open buffer name; 0, or -ENOENT / -ENAMETOOLONG. */
FABRIC_API int ktrail_test_path(const char *name, char *buf, size_t len);

/*
 * From now on, opens of name (null: any name) fail with result after skip
 * more of them have succeeded. result 0 removes the injection.
 */
FABRIC_API void ktrail_test_fail_open(const char *name, unsigned skip, int result);

FABRIC_C_END

#ifdef __cplusplus
/* One rendered record. */
struct ktrail_test_line {
    std::string text;
    uint32_t tp_id;
    uint32_t tid;
    uint32_t node_id;
    uint32_t flags;
    uint64_t seq;
    uint64_t time_ns;
};

/* A line callback that appends to the std::vector<ktrail_test_line> at ctx. */
inline int ktrail_test_collect(const ktrail_line_t *l, void *ctx) {
    static_cast<std::vector<ktrail_test_line> *>(ctx)->push_back(
        {std::string(l->text, l->text_len), l->tp_id, l->tid, l->node_id, l->flags, l->seq, l->time_ns});
    return 0;
}

inline std::vector<ktrail_test_line> ktrail_test_records(const char *name, unsigned flags = 0) {
    std::vector<ktrail_test_line> out;
    ktrail_test_read(name, flags, ktrail_test_collect, &out);
    return out;
}

/* The rendered texts of a buffer, oldest first. */
inline std::vector<std::string> ktrail_test_lines(const char *name, unsigned flags = 0) {
    std::vector<std::string> out;
    for (ktrail_test_line &l : ktrail_test_records(name, flags)) {
        out.push_back(std::move(l.text));
    }
    return out;
}
#endif

#endif
