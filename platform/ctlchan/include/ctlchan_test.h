/* Running control-channel commands from a test, without a socket. */
#ifndef CTLCHAN_TEST_H
#define CTLCHAN_TEST_H

#include "ctlchan.h"

#ifdef __cplusplus
#include <string>

// Runs a command line in this thread; its output lines, then "ERROR <text>"
// when it fails, each ended by a newline.
inline std::string ctlchan_test_run(const char *line) {
    std::string out;
    ctlchan_execute(
        line, [](const char *t, void *ctx) { *static_cast<std::string *>(ctx) += std::string(t) + "\n"; },
        [](const char *t, void *ctx) { *static_cast<std::string *>(ctx) += std::string("ERROR ") + t + "\n"; }, &out);
    return out;
}
#endif

#endif
