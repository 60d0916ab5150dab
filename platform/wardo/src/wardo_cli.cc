// wardo_cli: runs the debug commands of a process.
//
//   wardo_cli processes
//   wardo_cli [--pid N] [--rack N] [--slot N] <process> list
//   wardo_cli [--pid N] [--rack N] [--slot N] <process> run <word>...
//
// processes lists the processes that serve debug commands (name, pid, HA
// role, rack, slot, instance); list prints a process's commands, one usage
// text a line; run runs one with the words given and prints its output.
// When several processes have the name, --pid, --rack or --slot picks one.
// Exit status: 0 success, 1 failure (the reason on standard error), 2 a
// usage error.
#include <dirent.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fabric_root.h"
#include "wardo_proto.hpp"
#include "wire.hpp"

namespace {

using vwire::Reader;
using vwire::Writer;

constexpr int kTimeoutMs = 60000;

const char kUsage[] =
    "usage: wardo_cli processes\n"
    "       wardo_cli [--pid N] [--rack N] [--slot N] <process> list\n"
    "       wardo_cli [--pid N] [--rack N] [--slot N] <process> run <word>...\n"
    "Lists the processes serving debug commands, the commands of one, or runs one.\n";

struct Process {
    std::string path, name;
    uint32_t pid = 0;
    int32_t role = 0, rack = 0, slot = 0, instance = 0;
    std::vector<std::string> usages;
};

int usage_error(const std::string &why) {
    fprintf(stderr, "wardo_cli: %s\n%s", why.c_str(), kUsage);
    return 2;
}

// A request and its answer (positioned after the type), false when none came.
bool exchange(int fd, const std::string &request, std::string *payload) {
    if (!vwire::write_all(fd, request) || vwire::read_frame(fd, payload, kTimeoutMs) != 0) return false;
    return !payload->empty() && static_cast<uint8_t>((*payload)[0]) == wproto::kAnswer;
}

// Every process whose socket answers.
std::vector<Process> processes() {
    std::vector<Process> out;
    const std::string dir = fabric_path(wproto::kDir);
    DIR *d = opendir(dir.c_str());
    if (d == nullptr) return out;
    std::vector<std::string> names;
    while (struct dirent *e = readdir(d)) {
        const std::string n = e->d_name;
        if (n.size() > 5 && n.compare(n.size() - 5, 5, ".sock") == 0) names.push_back(n);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    for (const std::string &n : names) {
        Process p;
        p.path = dir + "/" + n;
        int fd = vwire::connect_socket(p.path);
        if (fd < 0) continue;  // its process is gone
        std::string payload;
        const bool ok = exchange(fd, Writer(wproto::kInfo).finish(), &payload);
        close(fd);
        if (!ok) continue;
        Reader r(payload);
        r.u8();
        p.name = r.str(vwire::kMaxName);
        p.pid = r.u32();
        p.role = r.i32();
        p.rack = r.i32();
        p.slot = r.i32();
        p.instance = r.i32();
        const uint32_t count = r.u32();
        for (uint32_t i = 0; i < count && i < vwire::kMaxItems && r.ok(); ++i)
            p.usages.push_back(r.str(wproto::kMaxWord));
        if (r.done()) out.push_back(std::move(p));
    }
    return out;
}

std::string describe(const Process &p) {
    char buf[160];
    snprintf(buf, sizeof buf, "pid %u role %d rack %d slot %d instance %d", p.pid, p.role, p.rack, p.slot, p.instance);
    return p.name + " (" + buf + ")";
}

// The --pid, --rack and --slot picks; -1 where not given.
struct Pick {
    long pid = -1, rack = -1, slot = -1;

    bool any() const { return pid >= 0 || rack >= 0 || slot >= 0; }
    bool matches(const Process &p) const {
        return (pid < 0 || p.pid == static_cast<uint32_t>(pid)) && (rack < 0 || p.rack == rack) &&
               (slot < 0 || p.slot == slot);
    }
};

constexpr int kGoOn = -1;

// The leading options; kGoOn with *i at the first word, or the exit status.
int parse_options(int argc, char **argv, int *i, Pick *pick) {
    for (; *i < argc && argv[*i][0] == '-'; ++*i) {
        const std::string opt = argv[*i];
        if (opt == "--help" || opt == "-h") {
            fputs(kUsage, stdout);
            return 0;
        }
        long *into = opt == "--pid"    ? &pick->pid
                     : opt == "--rack" ? &pick->rack
                     : opt == "--slot" ? &pick->slot
                                       : nullptr;
        char *end = nullptr;
        if (into == nullptr || *i + 1 >= argc || (*into = strtol(argv[*i + 1], &end, 10), *end != '\0' || *into < 0)) {
            return usage_error("bad option " + opt);
        }
        ++*i;
    }
    return kGoOn;
}

// The one process named and picked; kGoOn, or the exit status.
int find_process(const std::string &name, const Pick &pick, Process *one) {
    std::vector<Process> found;
    for (Process &p : processes()) {
        if (p.name == name && pick.matches(p)) found.push_back(std::move(p));
    }
    if (found.empty()) {
        fprintf(stderr, "wardo_cli: no process %s serves debug commands%s\n", name.c_str(),
                pick.any() ? " with that pid, rack and slot" : "");
        return 1;
    }
    if (found.size() > 1) {
        fprintf(stderr, "wardo_cli: %zu processes %s; pick one with --pid, --rack or --slot:\n", found.size(),
                name.c_str());
        for (const Process &p : found) fprintf(stderr, "  %s\n", describe(p).c_str());
        return 1;
    }
    *one = std::move(found.front());
    return kGoOn;
}

// Runs the command in argv[i..argc) on p and prints its output.
int run_command(const Process &p, int argc, char **argv, int i) {
    Writer w(wproto::kRun);
    w.u32(static_cast<uint32_t>(argc - i));
    for (; i < argc; ++i) w.str(argv[i]);
    const std::string request = w.finish();
    int fd = vwire::connect_socket(p.path);
    std::string payload;
    if (fd < 0 || request.empty() || !exchange(fd, request, &payload)) {
        if (fd >= 0) close(fd);
        fprintf(stderr, "wardo_cli: %s did not answer\n", describe(p).c_str());
        return 1;
    }
    close(fd);
    Reader r(payload);
    r.u8();
    const int32_t status = r.i32();
    const std::string out = r.str(vwire::kMaxFrame);
    if (!r.done()) {
        fprintf(stderr, "wardo_cli: a malformed answer from %s\n", describe(p).c_str());
        return 1;
    }
    if (status != wproto::kRan) {
        fprintf(stderr, "wardo_cli: %s; its commands:\n", out.c_str());
        for (const std::string &u : p.usages) fprintf(stderr, "  %s\n", u.c_str());
        return 1;
    }
    fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    Pick pick;
    int i = 1;
    int rc = parse_options(argc, argv, &i, &pick);
    if (rc != kGoOn) return rc;
    if (i >= argc) return usage_error("no process named");
    const std::string name = argv[i++];
    if (name == "processes") {
        if (i != argc) return usage_error("processes takes no words");
        for (const Process &p : processes()) printf("%s\n", describe(p).c_str());
        return 0;
    }
    if (i >= argc || (strcmp(argv[i], "list") != 0 && strcmp(argv[i], "run") != 0)) {
        return usage_error("list or run expected after the process");
    }
    const bool list = strcmp(argv[i++], "list") == 0;
    if (list ? i != argc : i == argc)
        return usage_error(list ? "list takes no words" : "run needs the command's words");

    Process p;
    rc = find_process(name, pick, &p);
    if (rc != kGoOn) return rc;
    if (list) {
        for (const std::string &u : p.usages) printf("%s\n", u.c_str());
        return 0;
    }
    return run_command(p, argc, argv, i);
}
