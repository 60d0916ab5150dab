/*
 * A fixed set of N bits kept beside a table whose entries are far apart in
 * memory (the rack records, the stored answers), so that a walk visits the
 * few entries that matter instead of every one. Event-loop only.
 */
#ifndef FGID_BITS_H
#define FGID_BITS_H

#include <stdint.h>

template <uint32_t N>
struct fgid_bits {
    static constexpr uint32_t kWords = (N + 63) / 64;
    uint64_t w[kWords];

    void set(uint32_t i) { w[i / 64] |= 1ull << (i % 64); }
    void clear(uint32_t i) { w[i / 64] &= ~(1ull << (i % 64)); }
    void clear_all() {
        for (uint64_t &x : w) x = 0;
    }
    // The first set bit in from .. end - 1; end when none.
    uint32_t next(uint32_t from, uint32_t end) const {
        if (end > N) end = N;
        for (uint32_t k = from / 64; from < end && k < kWords; k++, from = k * 64) {
            const uint64_t bits = w[k] & (~0ull << (from % 64));
            if (bits != 0) {
                const uint32_t i = k * 64 + static_cast<uint32_t>(__builtin_ctzll(bits));
                return i < end ? i : end;
            }
        }
        return end;
    }
    bool all() const {
        for (uint32_t k = 0; k < kWords; k++) {
            const uint32_t left = N - k * 64;
            if (w[k] != (left >= 64 ? ~0ull : (1ull << left) - 1)) return false;
        }
        return true;
    }
};

#endif
