/*
 * Polling for state that has nothing to wait on: another process's answers,
 * a trace buffer, a file, a thread's flag. The one wait of this kind the
 * tests use; time inside the system under test comes from the steppable
 * clock, never from here.
 */
#ifndef FABRIC_TEST_POLL_H
#define FABRIC_TEST_POLL_H

#include <chrono>
#include <functional>
#include <thread>

namespace fabric_test {

// Checks cond every `every` until it holds; false when limit passed first.
// cond is checked once more at the limit, so a slow last look still counts.
inline bool eventually(const std::function<bool()> &cond,
                       std::chrono::milliseconds limit = std::chrono::milliseconds(30000),
                       std::chrono::milliseconds every = std::chrono::milliseconds(5)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!cond()) {
        if (std::chrono::steady_clock::now() >= end) return cond();
        std::this_thread::sleep_for(every);
    }
    return true;
}

}  // namespace fabric_test

#endif
