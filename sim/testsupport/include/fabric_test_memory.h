/*
 * The process's resident anonymous memory, for tests that bound what a
 * structure makes resident for what it holds (a page read but never written
 * maps the shared zero page and is not counted). Header only.
 */
#ifndef FABRIC_TEST_MEMORY_H
#define FABRIC_TEST_MEMORY_H

#include <fstream>
#include <string>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FABRIC_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(FABRIC_TEST_ASAN)
#define FABRIC_TEST_ASAN 1
#endif
#ifdef FABRIC_TEST_ASAN
extern "C" void __sanitizer_purge_allocator(void);
#endif

namespace fabric_test {

// RssAnon of /proc/self/status in KiB, -1 without it. Under AddressSanitizer
// its quarantine of freed blocks is emptied first: what a loop of small
// allocations left there is not what the structure under test holds.
inline long rss_anon_kib() {
#ifdef FABRIC_TEST_ASAN
    __sanitizer_purge_allocator();
#endif
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("RssAnon:", 0) == 0) return std::stol(line.substr(8));
    return -1;
}

}  // namespace fabric_test

#endif
