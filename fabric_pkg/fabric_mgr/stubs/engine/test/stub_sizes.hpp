// The first-buffer rule of the senders, recomputed from a codec's own type
// tables: the largest header (828 bytes with its length word) plus the
// largest encoding of the payload. Header only; for the catalogue tests.
#ifndef STUBENG_TEST_STUB_SIZES_HPP
#define STUBENG_TEST_STUB_SIZES_HPP

#include <cstddef>
#include <stdexcept>
#include <string>

#include "gensc_meta.hpp"

namespace stub_sizes {

inline constexpr size_t largest_header = 828;

// Largest encoding of a type, counted field by field: tag, then 5 bytes a
// 32-bit number, 10 a 64-bit one, 1 a flag, 5 + 256 a string, 5 + the
// nested largest a message; a repeated field counts 32 elements.
inline size_t largest(const gensc_meta::Type &t) {
    size_t n = 0;
    for (uint32_t i = 0; i < t.nfields; i++) {
        const gensc_meta::Field &f = t.fields[i];
        const size_t tag = f.number < 16 ? 1 : 2;
        switch (f.kind) {
        case GENSC_UINT32:
            n += tag + 5;
            break;
        case GENSC_UINT64:
            n += tag + 10;
            break;
        case GENSC_BOOL:
            n += tag + 1;
            break;
        case GENSC_STRING:
            n += tag + 5 + 256;
            break;
        case GENSC_MESSAGE:
            n += tag + 5 + largest(gensc_meta::nested(f));
            break;
        case GENSC_REP_UINT32:
            n += 32 * (tag + 5);
            break;
        case GENSC_REP_UINT64:
            n += 32 * (tag + 10);
            break;
        case GENSC_REP_MESSAGE:
            n += 32 * (tag + 5 + largest(gensc_meta::nested(f)));
            break;
        case GENSC_PACKED_UINT32:
            n += tag + 5 + 32 * 5;
            break;
        default:
            throw std::invalid_argument(std::string("field kind of ") + t.name + "." + f.name);
        }
    }
    return n;
}

}  // namespace stub_sizes

#endif
