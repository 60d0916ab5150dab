// Passive timers on a monotonic clock that tests can freeze and step.
#include "tickr.h"

#include <time.h>

#include <atomic>
#include <climits>
#include <mutex>

#include "tickr_test.h"

namespace {

constexpr int64_t kNsPerSec = 1000000000;
// Adding 2^63 modulo 2^64 maps the signed range onto the unsigned one in order: a deadline of 0 is
// stored as 2^63, and only INT64_MIN would land on 0, the stopped value.
constexpr uint64_t kBias = uint64_t{1} << 63;

// Test clock: while frozen the reading is frozen_ns, otherwise the real
// monotonic clock plus offset_ns (what earlier freezes and steps added).
std::atomic<bool> g_frozen{false};
std::atomic<int64_t> g_frozen_ns{0};
std::atomic<int64_t> g_offset_ns{0};
std::mutex g_clock_mutex;  // serialises the test controls, not the readers

// Clamps instead of wrapping. A sum can overflow only when both operands have the same sign, so
// the sign of b alone tells which limit was passed.
int64_t sat_add(int64_t a, int64_t b) {
    int64_t r;
    if (__builtin_add_overflow(a, b, &r)) return b > 0 ? INT64_MAX : INT64_MIN;
    return r;
}

int64_t real_ns() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t{ts.tv_sec} * kNsPerSec + ts.tv_nsec;
}

// The acquire load of the flag pairs with the release stores in freeze and release, which write
// the matching value first: a reader that sees a new flag also sees the reading or offset that
// belongs to it.
int64_t now_ns() {
    if (g_frozen.load(std::memory_order_acquire)) return g_frozen_ns.load(std::memory_order_acquire);
    return sat_add(real_ns(), g_offset_ns.load(std::memory_order_acquire));
}

// Nanoseconds need not be below one second: {0, 1500000000} gives 1.5 s. Seconds too large for the
// product clamp to the limit of their sign before the nanoseconds are added.
int64_t duration_ns(const tickr_time_t *d) {
    int64_t s;
    if (__builtin_mul_overflow(d->tv_sec, kNsPerSec, &s)) s = d->tv_sec > 0 ? INT64_MAX : INT64_MIN;
    return sat_add(s, d->tv_nsec);
}

std::atomic_ref<uint64_t> state_of(tickr_timer_t *t) { return std::atomic_ref<uint64_t>(t->state); }

uint64_t load_state(const tickr_timer_t *t) {
    // Reading through a const record: the atomic load does not write.
    return std::atomic_ref<uint64_t>(const_cast<tickr_timer_t *>(t)->state).load(std::memory_order_acquire);
}

// -1 stopped (or no timer), 1 awake, 0 sleeping.
int timer_phase(const tickr_timer_t *t) {
    if (t == nullptr) return -1;
    uint64_t s = load_state(t);
    // Must come before the decoding: a stored 0 would decode to INT64_MIN, a deadline long past,
    // and a stopped timer would look awake.
    if (s == 0) return -1;
    int64_t deadline = static_cast<int64_t>(s - kBias);
    return now_ns() >= deadline ? 1 : 0;
}

constexpr tickr_time_t k1Sec = {1, 0};
constexpr tickr_time_t k10Sec = {10, 0};
constexpr tickr_time_t k30Sec = {30, 0};
constexpr tickr_time_t k1Min = {60, 0};
constexpr tickr_time_t k5Min = {300, 0};
constexpr tickr_time_t k10Min = {600, 0};
constexpr tickr_time_t k60Min = {3600, 0};

}  // namespace

static_assert(sizeof(tickr_timer_t) == sizeof(uint64_t));

extern "C" {

void tickr_start(tickr_timer_t *timer, const tickr_time_t *duration) {
    if (timer == nullptr || duration == nullptr) return;
    int64_t deadline = sat_add(now_ns(), duration_ns(duration));
    // Reached only with a hugely negative duration; without the step up by 1 ns the timer would be
    // stored as 0 and read as stopped instead of awake.
    if (deadline == INT64_MIN) deadline = INT64_MIN + 1;  // keeps the encoding non-zero
    state_of(timer).store(static_cast<uint64_t>(deadline) + kBias, std::memory_order_release);
}

void tickr_stop(tickr_timer_t *timer) {
    if (timer == nullptr) return;
    state_of(timer).store(0, std::memory_order_release);
}

int tickr_running(const tickr_timer_t *timer) { return timer_phase(timer) >= 0; }
int tickr_running_and_awake(const tickr_timer_t *timer) { return timer_phase(timer) == 1; }
int tickr_running_and_sleeping(const tickr_timer_t *timer) { return timer_phase(timer) == 0; }

void tickr_gettime(tickr_time_t *now) {
    if (now == nullptr) return;
    int64_t ns = now_ns();
    now->tv_sec = ns / kNsPerSec;
    now->tv_nsec = ns % kNsPerSec;
    // C++ division truncates towards zero, so a negative reading leaves a negative remainder: -1
    // ns becomes 0 s and -1 ns, then -1 s and 999999999 ns here.
    if (now->tv_nsec < 0) {
        now->tv_nsec += kNsPerSec;
        now->tv_sec -= 1;
    }
}

const tickr_time_t *timer_const_1_sec_fcn(void) { return &k1Sec; }
const tickr_time_t *timer_const_10_sec_fcn(void) { return &k10Sec; }
const tickr_time_t *timer_const_30_sec_fcn(void) { return &k30Sec; }
const tickr_time_t *timer_const_1_min_fcn(void) { return &k1Min; }
const tickr_time_t *timer_const_5_min_fcn(void) { return &k5Min; }
const tickr_time_t *timer_const_10_min_fcn(void) { return &k10Min; }
const tickr_time_t *timer_const_60_min_fcn(void) { return &k60Min; }

int64_t tickr_test_clock_freeze(void) {
    std::lock_guard<std::mutex> lock(g_clock_mutex);
    if (!g_frozen.load(std::memory_order_relaxed)) {
        // The flag is still false, so now_ns gives the running reading, earlier steps included. It
        // is stored before the flag is set; in the other order a reader could pick up a stale
        // frozen reading.
        g_frozen_ns.store(now_ns(), std::memory_order_release);
        g_frozen.store(true, std::memory_order_release);
    }
    return g_frozen_ns.load(std::memory_order_relaxed);
}

void tickr_test_clock_advance(int64_t ns) {
    if (ns <= 0) return;
    std::lock_guard<std::mutex> lock(g_clock_mutex);
    // A step goes to whichever value now_ns currently uses. One made while running stays in the
    // offset, and a later freeze takes it over through now_ns.
    if (g_frozen.load(std::memory_order_relaxed))
        g_frozen_ns.store(sat_add(g_frozen_ns.load(std::memory_order_relaxed), ns), std::memory_order_release);
    else
        g_offset_ns.store(sat_add(g_offset_ns.load(std::memory_order_relaxed), ns), std::memory_order_release);
}

void tickr_test_clock_release(void) {
    std::lock_guard<std::mutex> lock(g_clock_mutex);
    if (!g_frozen.load(std::memory_order_relaxed)) return;
    // Chosen so that real time plus offset equals the frozen reading at this moment: frozen at 100
    // s with the real clock at 130 s gives an offset of -30 s. It must be in place before the flag
    // is cleared.
    g_offset_ns.store(g_frozen_ns.load(std::memory_order_relaxed) - real_ns(), std::memory_order_release);
    g_frozen.store(false, std::memory_order_release);
}

int tickr_test_clock_frozen(void) { return g_frozen.load(std::memory_order_acquire) ? 1 : 0; }

}  // extern "C"
