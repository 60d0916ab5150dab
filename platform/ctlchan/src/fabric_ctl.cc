// fabric_ctl <socket> <command...>: sends one command to a process's control
// channel and prints the answer. The socket is a path, or a name such as
// "0_RP0-fgid" for fabric_path("/run/fabric/0_RP0-fgid.ctl").
//
// Exit status: 0 the command succeeded, 1 it failed (its error line goes to
// standard error), 2 bad usage, 3 no answer (no such channel, connection
// lost, timeout, the channel too busy to take it).
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/un.h>

#include <string>

#include "ctlchan.h"
#include "fabric_root.h"

namespace {

constexpr int kTimeoutMs = 30000;
enum { kOk = 0, kFailed = 1, kUsage = 2, kNoAnswer = 3 };

constexpr const char kUsageText[] = "usage: fabric_ctl <socket path or name> <command> [<word>...]\n";

int usage() {
    fputs(kUsageText, stderr);
    return kUsage;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        printf(
            "%s"
            "Sends one command to the control channel of a simulated process and prints the answer.\n"
            "The socket is a path, or a name such as 0_RP0-fgid for $FABRIC_ROOT/run/fabric/0_RP0-fgid.ctl\n"
            "(ls $FABRIC_ROOT/run/fabric lists them); \"help\" lists the commands a process takes.\n"
            "Exit status: 0 done, 1 the command failed, 2 bad usage, 3 no answer.\n",
            kUsageText);
        return kOk;
    }
    if (argc < 3 || argv[1][0] == '-') return usage();
    std::string path = argv[1];
    if (path.find('/') == std::string::npos) path = fabric_path("/run/fabric/" + path + ".ctl");
    std::string line;
    for (int i = 2; i < argc; i++) line += std::string(i > 2 ? " " : "") + argv[i];
    if (path.size() >= sizeof(sockaddr_un::sun_path)) {
        fprintf(stderr, "fabric_ctl: socket path too long: %s\n", path.c_str());
        return kUsage;
    }
    int rc = ctlchan_request(
        path.c_str(), line.c_str(), kTimeoutMs, [](const char *text, void *) { printf("%s\n", text); },
        [](const char *text, void *) {
            fflush(stdout);
            fprintf(stderr, "error: %s\n", text);
        },
        nullptr);
    if (rc == 0) return kOk;
    if (rc == 1) return kFailed;
    if (errno == ETIMEDOUT)
        fprintf(stderr, "fabric_ctl: no answer from %s\n", path.c_str());
    else if (errno == EBUSY)
        fprintf(stderr, "fabric_ctl: %s is busy (too many clients); the command was not run\n", path.c_str());
    else if (errno == EPROTO)
        fprintf(stderr, "fabric_ctl: %s closed the connection without an answer\n", path.c_str());
    else
        fprintf(stderr, "fabric_ctl: cannot connect to %s: %s\n", path.c_str(), strerror(errno));
    return kNoAnswer;
}
