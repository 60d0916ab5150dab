/*
 * Fixed CPUs for the two ends of a benchmark: the n-th CPU of those the
 * process might use when it started (taskset), so that the figures of two
 * benchmarks that are compared meet the same placement. Without two CPUs
 * allowed nothing is pinned. Header only.
 */
#ifndef FABRIC_TEST_CPU_H
#define FABRIC_TEST_CPU_H

#include <dirent.h>
#include <pthread.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/types.h>

#include <string>

namespace fabric_test {

// The CPUs the process was allowed when it started: a thread started by a
// pinned thread inherits its one CPU, and counting from that would put both
// ends of a benchmark on the same CPU.
inline const cpu_set_t &allowed_at_start() {
    static const cpu_set_t set = [] {
        cpu_set_t s;
        CPU_ZERO(&s);
        sched_getaffinity(0, sizeof s, &s);
        return s;
    }();
    return set;
}
inline const bool kAllowedTaken = (allowed_at_start(), true);

// The n-th allowed CPU as a set of one; false when fewer than two are allowed.
inline bool nth_allowed_cpu(int n, cpu_set_t *one) {
    const cpu_set_t &allowed = allowed_at_start();
    if (CPU_COUNT(&allowed) < 2) return false;
    int seen = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &allowed) || seen++ != n) continue;
        CPU_ZERO(one);
        CPU_SET(cpu, one);
        return true;
    }
    return false;
}

// Pins the calling thread to the n-th allowed CPU.
inline void pin_thread(int n) {
    cpu_set_t one;
    if (nth_allowed_cpu(n, &one)) pthread_setaffinity_np(pthread_self(), sizeof one, &one);
}

// Pins every thread of process pid (those it has now) to the n-th CPU the caller may use.
inline void pin_process(pid_t pid, int n) {
    cpu_set_t one;
    if (pid <= 0 || !nth_allowed_cpu(n, &one)) return;
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR *d = opendir(dir.c_str());
    if (d == nullptr) return;
    while (struct dirent *e = readdir(d)) {
        const pid_t tid = static_cast<pid_t>(atoi(e->d_name));
        if (tid > 0) sched_setaffinity(tid, sizeof one, &one);
    }
    closedir(d);
}

}  // namespace fabric_test

#endif
