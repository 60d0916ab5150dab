// fabric_ctl <socket> <command...>: sends one command to a process's control
// channel and prints the answer. The socket is a path, or a name such as
// "0_RP0-fgid" for fabric_path("/run/fabric/0_RP0-fgid.ctl").
//
// Exit status: 0 the command succeeded, 1 it failed (its error line goes to
// standard error), 2 no answer (no such channel, connection lost, timeout).
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "ctlchan.h"
#include "fabric_root.h"

namespace {

constexpr int kTimeoutMs = 30000;

int usage() {
    fprintf(stderr, "usage: fabric_ctl <socket path or name> <command> [<word>...]\n");
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3) return usage();
    std::string path = argv[1];
    if (path.find('/') == std::string::npos) path = fabric_path("/run/fabric/" + path + ".ctl");
    std::string line;
    for (int i = 2; i < argc; i++) line += std::string(i > 2 ? " " : "") + argv[i];
    int rc = ctlchan_request(
        path.c_str(), line.c_str(), kTimeoutMs, [](const char *text, void *) { printf("%s\n", text); },
        [](const char *text, void *) {
            fflush(stdout);
            fprintf(stderr, "error: %s\n", text);
        },
        nullptr);
    if (rc >= 0) return rc;
    if (errno == ETIMEDOUT)
        fprintf(stderr, "fabric_ctl: no answer from %s\n", path.c_str());
    else if (errno == EPROTO)
        fprintf(stderr, "fabric_ctl: %s closed the connection without an answer\n", path.c_str());
    else
        fprintf(stderr, "fabric_ctl: cannot connect to %s: %s\n", path.c_str(), strerror(errno));
    return 2;
}
