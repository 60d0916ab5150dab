// What the scale benchmark measures of a running router: a process's
// resident memory, threads and descriptors from /proc, their spread over a
// kind of process, and the plane states the aggregator's "state fsdbagg"
// lists. Header only.
#ifndef SCALE_MEASURE_H
#define SCALE_MEASURE_H

#include <dirent.h>
#include <stdio.h>
#include <sys/types.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace scale {

struct Usage {
    long rss_kib = -1;  // -1: the process is gone
    long threads = -1;
    long fds = -1;
};

// From /proc/<pid>/status and /proc/<pid>/fd.
inline Usage usage_of(pid_t pid) {
    Usage u;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) u.rss_kib = std::stol(line.substr(6));
        if (line.rfind("Threads:", 0) == 0) u.threads = std::stol(line.substr(8));
    }
    if (u.rss_kib < 0) return Usage{};
    if (DIR *d = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str()); d != nullptr) {
        u.fds = 0;
        for (struct dirent *e; (e = readdir(d)) != nullptr;) u.fds += e->d_name[0] != '.';
        closedir(d);
    }
    return u;
}

struct Spread {
    size_t count = 0;
    double min = 0, median = 0, max = 0, total = 0;
};

inline Spread spread(std::vector<double> v) {
    Spread s;
    if (v.empty()) return s;
    std::sort(v.begin(), v.end());
    s.count = v.size();
    s.min = v.front();
    s.max = v.back();
    const size_t mid = v.size() / 2;
    s.median = v.size() % 2 != 0 ? v[mid] : (v[mid - 1] + v[mid]) / 2;
    for (double x : v) s.total += x;
    return s;
}

struct Plane {
    unsigned plane, admin, uc, mc;
};

// The "plane <n> admin <a> uc <u> mc <m>" lines of the aggregator's state.
inline std::vector<Plane> planes_of(const std::string &state) {
    std::vector<Plane> out;
    std::istringstream in(state);
    for (std::string l; std::getline(in, l);) {
        Plane p;
        if (sscanf(l.c_str(), "plane %u admin %u uc %u mc %u", &p.plane, &p.admin, &p.uc, &p.mc) == 4) out.push_back(p);
    }
    return out;
}

// Every plane listed is up (unicast 3); false when none is listed.
inline bool all_up(const std::vector<Plane> &planes) {
    return !planes.empty() && std::all_of(planes.begin(), planes.end(), [](const Plane &p) { return p.uc == 3; });
}

}  // namespace scale

#endif
