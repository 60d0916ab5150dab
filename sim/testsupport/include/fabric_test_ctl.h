/* A command on a process's control channel from a test, and the channel of
 * a process of the simulated router. Header only; link ctlchan. */
#ifndef FABRIC_TEST_CTL_H
#define FABRIC_TEST_CTL_H

#include <string>

#include "ctlchan.h"

namespace fabric_test {

// The command's output lines, or "ERROR <text>" lines; "ERROR no answer" when the channel did not answer.
inline std::string ctl_request(const std::string &path, const std::string &command, int timeout_ms = 10000) {
    std::string out;
    int rc = ctlchan_request(
        path.c_str(), command.c_str(), timeout_ms,
        [](const char *t, void *ctx) { *static_cast<std::string *>(ctx) += std::string(t) + "\n"; },
        [](const char *t, void *ctx) { *static_cast<std::string *>(ctx) += std::string("ERROR ") + t + "\n"; }, &out);
    if (rc < 0) out += "ERROR no answer\n";
    return out;
}

// The control channel of process on node ("" when there is none).
inline std::string channel_of(const std::string &node, const std::string &process) {
    char buf[512];
    return ctlchan_default_path(node.c_str(), process.c_str(), buf, sizeof buf) == 0 ? buf : "";
}

}  // namespace fabric_test

#endif
