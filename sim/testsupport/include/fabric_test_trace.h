/* Reading a process's trace buffers from a test. Header only; the user links ktrail. */
#ifndef FABRIC_TEST_TRACE_H
#define FABRIC_TEST_TRACE_H

#include <sys/types.h>

#include <string>
#include <vector>

#include "fabric_test_root.h"
#include "ktrail_reader.h"

namespace fabric_test {

// The rendered lines of buffer of process program[pid] under root, oldest
// first; none when the buffer does not exist.
inline std::vector<std::string> trace_lines(const TempRoot &root, const std::string &program, pid_t pid,
                                            const std::string &buffer) {
    std::vector<std::string> lines;
    const std::string path = root.path("/var/run/ktrail/" + program + "[" + std::to_string(pid) + "]/" + buffer);
    ktrail_read_file(
        path.c_str(), 0, nullptr,
        [](const ktrail_line_t *l, void *ctx) {
            static_cast<std::vector<std::string> *>(ctx)->emplace_back(l->text, l->text_len);
            return 0;
        },
        &lines);
    return lines;
}

}  // namespace fabric_test

#endif
