// What the scale benchmark measures of a running router: a process's
// resident memory, threads and descriptors from /proc and how much of that
// memory is the simulation's, their spread over a kind of process, and the
// plane states the aggregator's "state fsdbagg" lists. Header only.
#ifndef SCALE_MEASURE_H
#define SCALE_MEASURE_H

#include <dirent.h>
#include <stdio.h>
#include <string.h>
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
    long swap_kib = -1;  // written out to swap: held, though not resident
};

// From /proc/<pid>/status and /proc/<pid>/fd.
inline Usage usage_of(pid_t pid) {
    Usage u;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) u.rss_kib = std::stol(line.substr(6));
        if (line.rfind("Threads:", 0) == 0) u.threads = std::stol(line.substr(8));
        if (line.rfind("VmSwap:", 0) == 0) u.swap_kib = std::stol(line.substr(7));
    }
    if (u.rss_kib < 0) return Usage{};
    if (DIR *d = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str()); d != nullptr) {
        u.fds = 0;
        for (struct dirent *e; (e = readdir(d)) != nullptr;) u.fds += e->d_name[0] != '.';
        closedir(d);
    }
    return u;
}

// A process's resident memory from its /proc/<pid>/smaps (KiB): resident,
// proportional (shared pages divided among their users), and the resident
// pages of files under one of sim_dirs (the simulation's libraries).
struct Resident {
    long rss_kib = 0, pss_kib = 0, sim_file_kib = 0;
};

inline Resident resident_of_smaps(const std::string &smaps, const std::vector<std::string> &sim_dirs) {
    Resident r;
    std::istringstream in(smaps);
    bool sim = false;
    for (std::string l; std::getline(in, l);) {
        long kib = 0;
        char key[64];
        if (sscanf(l.c_str(), "%63[A-Za-z_]: %ld kB", key, &kib) == 2) {
            if (strcmp(key, "Rss") == 0) {
                r.rss_kib += kib;
                if (sim) r.sim_file_kib += kib;
            } else if (strcmp(key, "Pss") == 0) {
                r.pss_kib += kib;
            }
            continue;
        }
        // A mapping's header: "start-end perms offset dev inode [path]".
        unsigned long lo = 0, hi = 0;
        if (sscanf(l.c_str(), "%lx-%lx ", &lo, &hi) == 2) {
            const size_t slash = l.find('/');
            sim = false;
            for (const std::string &d : sim_dirs)
                sim = sim || (slash != std::string::npos && l.compare(slash, d.size(), d) == 0);
        }
    }
    return r;
}

inline Resident resident_of(pid_t pid, const std::vector<std::string> &sim_dirs) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/smaps");
    std::stringstream text;
    text << f.rdbuf();
    return resident_of_smaps(text.str(), sim_dirs);
}

// The bytes of the device model's "sdk mem" answer ("model <n> bytes"), -1 without one.
inline long long model_bytes_of(const std::string &answer) {
    long long n = -1;
    return sscanf(answer.c_str(), "model %lld bytes", &n) == 1 ? n : -1;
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

// Every expected plane is listed and up (unicast 3); false when none is expected.
inline bool all_up(const std::vector<Plane> &planes, const std::vector<unsigned> &expected) {
    return !expected.empty() && std::all_of(expected.begin(), expected.end(), [&](unsigned want) {
        return std::any_of(planes.begin(), planes.end(),
                           [want](const Plane &p) { return p.plane == want && p.uc == 3; });
    });
}

}  // namespace scale

#endif
