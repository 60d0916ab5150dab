/*
 * The process's resident anonymous memory, for tests that bound what a
 * structure makes resident for what it holds (a page read but never written
 * maps the shared zero page and is not counted). Header only.
 */
#ifndef FABRIC_TEST_MEMORY_H
#define FABRIC_TEST_MEMORY_H

#include <fstream>
#include <string>

namespace fabric_test {

// RssAnon of /proc/self/status in KiB, -1 without it.
inline long rss_anon_kib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("RssAnon:", 0) == 0) return std::stol(line.substr(8));
    return -1;
}

}  // namespace fabric_test

#endif
