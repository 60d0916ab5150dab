// fabric_ctl <socket> <command...>: sends one command to a process's control
// channel and prints the answer. The socket is a path, or a name such as
// "0_RP0-fgid" for fabric_path("/run/fabric/0_RP0-fgid.ctl").
//
// Exit status: 0 the command succeeded, 1 it failed (its error line goes to
// standard error), 2 bad usage, 3 no answer (no such channel, connection
// lost, timeout).
#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>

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
        printf("%s"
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
    line += "\n";

    struct sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) {
        fprintf(stderr, "fabric_ctl: socket path too long: %s\n", path.c_str());
        return kUsage;
    }
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        fprintf(stderr, "fabric_ctl: cannot connect to %s: %s\n", path.c_str(), strerror(errno));
        return kNoAnswer;
    }
    if (send(fd, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size()) ||
        shutdown(fd, SHUT_WR) != 0) {
        fprintf(stderr, "fabric_ctl: cannot send to %s: %s\n", path.c_str(), strerror(errno));
        return kNoAnswer;
    }
    std::string in;
    char buf[4096];
    for (;;) {
        struct pollfd p = {fd, POLLIN, 0};
        int rc = poll(&p, 1, kTimeoutMs);
        if (rc < 0 && errno == EINTR) continue;
        if (rc <= 0) {
            fprintf(stderr, "fabric_ctl: no answer from %s\n", path.c_str());
            return kNoAnswer;
        }
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        in.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    size_t pos = 0;
    while (pos < in.size()) {
        size_t nl = in.find('\n', pos);
        if (nl == std::string::npos) break;
        std::string l = in.substr(pos, nl - pos);
        pos = nl + 1;
        if (!l.empty() && l[0] == '+') {
            printf("%s\n", l.c_str() + 1);
        } else if (l == "OK") {
            return kOk;
        } else if (l.rfind("ERROR ", 0) == 0) {
            fflush(stdout);
            fprintf(stderr, "error: %s\n", l.c_str() + 6);
            return kFailed;
        }
    }
    fprintf(stderr, "fabric_ctl: %s closed the connection without an answer\n", path.c_str());
    return kNoAnswer;
}
