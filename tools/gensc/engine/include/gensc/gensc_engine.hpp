// The codec engine: wire primitives and the table-driven encode, decode,
// duplicate and free of every generated message type. Encoding into a
// buffer goes through the straight-line writer the generator emits per type
// (encode_with), built from the scalar writers here, and lengths come from
// its straight-line measure; the table walk fills segment lists, writes the
// part of a record that fits a short buffer and stands in for a writer near
// the buffer's start.
//
// Each codec library includes this header from its one generated source, so
// every library carries its own private copy (internal linkage, nothing
// exported). A library whose types have fields above 15 defines
// GENSC_TWO_BYTE_TAGS before including it.
//
// Positions and lengths are size_t throughout and every advance over input is
// checked against the remaining length, so the 32-bit build behaves the same.
#ifndef GENSC_ENGINE_HPP
#define GENSC_ENGINE_HPP

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <cpuid.h>
#endif

#include "gensc/gensc_kinds.h"
#include "gensc/gensc_runtime.h"

#define GENSC_INLINE inline __attribute__((always_inline))
#define GENSC_OUTLINE inline __attribute__((noinline))

// ---- Wire primitives --------------------------------------------------------
// Writers store a byte only when its position lies below size and advance the
// position in every case, so a call with no buffer measures.

static inline size_t gensc_put_tag(uint8_t tag, size_t pos, uint8_t *buf, size_t size) {
    if (pos < size) buf[pos] = tag;
    return pos + 1;
}

#ifdef GENSC_TWO_BYTE_TAGS
// Tags 128..255 (fields 16 to 31) are the tag byte followed by 0x01.
static inline size_t gensc_put_tag2(uint32_t tag, size_t pos, uint8_t *buf, size_t size) {
    if (pos < size) buf[pos] = static_cast<uint8_t>(tag);
    ++pos;
    if (tag & 0x80u) {
        if (pos < size) buf[pos] = 0x01;
        ++pos;
    }
    return pos;
}
#endif

template <class T>
static inline size_t gensc_put_varint(T v, size_t pos, uint8_t *buf, size_t size) {
    constexpr size_t kMax = sizeof(T) == 4 ? 5 : 10;
    if (pos < size && size - pos >= kMax) {
        uint8_t *p = buf + pos;
        while (v > 127) {
            *p++ = static_cast<uint8_t>(v | 0x80u);
            v >>= 7;
        }
        *p++ = static_cast<uint8_t>(v);
        return static_cast<size_t>(p - buf);
    }
    while (v > 127) {
        if (pos < size) buf[pos] = static_cast<uint8_t>(v | 0x80u);
        ++pos;
        v >>= 7;
    }
    if (pos < size) buf[pos] = static_cast<uint8_t>(v);
    return pos + 1;
}

static inline size_t gensc_put_varint32(uint32_t v, size_t pos, uint8_t *buf, size_t size) {
    return gensc_put_varint(v, pos, buf, size);
}

static inline size_t gensc_put_varint64(uint64_t v, size_t pos, uint8_t *buf, size_t size) {
    return gensc_put_varint(v, pos, buf, size);
}

// Passes over continuation bytes up to and including the first byte with
// bit 7 clear; -1 when the data ends first.
static inline int32_t gensc_pass_continuation(size_t *pos, const uint8_t *data, size_t len) {
    size_t p = *pos;
    for (;;) {
        if (p >= len) return -1;
        if (!(data[p++] & 0x80u)) break;
    }
    *pos = p;
    return 0;
}

// Reads a varint of more than one byte into a T. The bytes before the last
// contributing one (byte 5 of a 32-bit value, byte 10 of a 64-bit one) give
// 7 bits each, the last one what is left of T (4 bits, or bit 63); a longer
// varint, such as a negative 32-bit value of a sign-extending encoder, is
// passed over to its end.
template <class T>
static GENSC_OUTLINE int32_t gensc_read_varint_long(T *out, size_t *pos, const uint8_t *data, size_t len) {
    constexpr unsigned kLast = sizeof(T) == 4 ? 4 : 9;  // index of the last contributing byte
    constexpr unsigned kLastMask = sizeof(T) == 4 ? 0x0f : 0x01;
    size_t p = *pos;
    T v = 0;
    unsigned i = 0;
    for (;; ++i, ++p) {
        if (p >= len) return -1;
        const uint8_t b = data[p];
        if (i == kLast) {
            v |= static_cast<T>(b & kLastMask) << (7 * kLast);
            ++p;
            if ((b & 0x80u) && gensc_pass_continuation(&p, data, len)) return -1;
            break;
        }
        v |= static_cast<T>(b & 0x7fu) << (7 * i);
        if (!(b & 0x80u)) {
            ++p;
            break;
        }
    }
    if (out) *out = v;
    *pos = p;
    return 0;
}

static GENSC_INLINE uint64_t gensc_load_le64(const uint8_t *p) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    w = __builtin_bswap64(w);
#endif
    return w;
}

#if defined(__x86_64__) && !defined(__BMI2__)
// The build does not assume the bit-deposit and bit-extract instructions,
// so their use is decided once at load; cores that run them in microcode
// take the shifts.
static bool gensc_detect_fast_bits() {
    __builtin_cpu_init();
    // The leading-zero count is asked of the processor itself: not every
    // compiler knows it by name.
    unsigned a = 0, b = 0, c = 0, d = 0;
    const bool lzcnt = __get_cpuid(0x80000001u, &a, &b, &c, &d) && (c & (1u << 5)) != 0;
    return __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") && lzcnt &&
           __builtin_cpu_supports("popcnt") && !__builtin_cpu_is("znver1") && !__builtin_cpu_is("znver2");
}
static const bool gensc_fast_bits = gensc_detect_fast_bits();

// The generator's second set of writers, built for those instructions (and
// the leading-zero count, population count and shifts that come with them),
// is taken on the same machines.
#define GENSC_FAST_WRITERS 1
#define GENSC_FAST __attribute__((target("bmi,bmi2,lzcnt,popcnt")))
#define GENSC_PICK_WRITER(fast, plain) (gensc_fast_bits ? (fast) : (plain))
#else
#define GENSC_FAST_WRITERS 0
#define GENSC_FAST
#define GENSC_PICK_WRITER(fast, plain) (plain)
#endif

// The low 7 bits of each byte of x, packed together (byte 0 lowest). kFast:
// in a function built for the bit-extract instruction.
template <bool kFast = false>
static GENSC_INLINE uint64_t gensc_gather7(uint64_t x) {
#if defined(__BMI2__)
    return __builtin_ia32_pext_di(x, 0x7f7f7f7f7f7f7f7full);
#else
#if defined(__x86_64__)
    if (kFast || __builtin_expect(gensc_fast_bits, 1)) {
        uint64_t r;
        __asm__("pextq %2, %1, %0" : "=r"(r) : "r"(x), "rm"(0x7f7f7f7f7f7f7f7full));
        return r;
    }
#endif
    x &= 0x7f7f7f7f7f7f7f7full;
    x = (x & 0x007f007f007f007full) | ((x & 0x7f007f007f007f00ull) >> 1);
    x = (x & 0x00003fff00003fffull) | ((x & 0x3fff00003fff0000ull) >> 2);
    return (x & 0x000000000fffffffull) | ((x & 0x0fffffff00000000ull) >> 4);
#endif
}

// A varint of more than one byte with ten bytes readable: found and
// assembled a word at a time, with the same result as the byte loop. false
// leaves the rarer shapes (a 32-bit value of more than five bytes, a 64-bit
// one of more than ten) to that loop.
template <class T>
static GENSC_INLINE bool gensc_read_varint_word(T *out, size_t *pos, const uint8_t *data, size_t avail) {
    const uint8_t *p = data + *pos;
    const uint64_t w = gensc_load_le64(p);
    const uint64_t stop = ~w & 0x8080808080808080ull;  // bit 7 of every last-byte candidate
    size_t n;
    uint64_t v;
    if (__builtin_expect(stop != 0, 1)) {
        n = static_cast<size_t>(__builtin_ctzll(stop)) / 8 + 1;
        if (sizeof(T) == 4 && n > 5) return false;
        v = gensc_gather7(w & (stop ^ (stop - 1)));  // the bytes up to the last one
    } else {
        if (sizeof(T) == 4) return false;
        v = gensc_gather7(w) | static_cast<uint64_t>(p[8] & 0x7fu) << 56;
        n = 9;
        if (p[8] & 0x80u) {
            if (p[9] & 0x80u) return false;
            v |= static_cast<uint64_t>(p[9] & 0x01u) << 63;
            n = 10;
        }
    }
    if (n > avail) return false;  // runs past the end: the byte loop says so
    if (out) *out = static_cast<T>(v);
    *pos += n;
    return true;
}

// A varint ending by len; tail more bytes may be read past len (those of an
// enclosing message), though the varint may not run into them.
template <class T>
static GENSC_INLINE int32_t gensc_read_varint_in(T *out, size_t *pos, const uint8_t *data, size_t len, size_t tail) {
    const size_t p = *pos;
    if (p < len && data[p] < 0x80u) {
        if (out) *out = data[p];
        *pos = p + 1;
        return 0;
    }
    if (p < len && len - p + tail >= 10 && gensc_read_varint_word(out, pos, data, len - p)) return 0;
    // Through copies: the caller's position and value stay in registers.
    size_t q = p;
    T v;
    const int32_t rc = gensc_read_varint_long(out ? &v : nullptr, &q, data, len);
    if (rc) return rc;
    if (out) *out = v;
    *pos = q;
    return 0;
}

// The same for a value, whose length varies more than a tag's: the word
// first, with no test of the first byte to mispredict.
template <class T>
static GENSC_INLINE int32_t gensc_read_value_in(T *out, size_t *pos, const uint8_t *data, size_t len, size_t tail) {
    const size_t p = *pos;
    if (p < len && len - p + tail >= 10 && gensc_read_varint_word(out, pos, data, len - p)) return 0;
    return gensc_read_varint_in(out, pos, data, len, tail);
}

// The readers of the contract: 0, or -1 when the data ends inside the varint.
template <class T>
static GENSC_INLINE int32_t gensc_read_varint(T *out, size_t *pos, const uint8_t *data, size_t len) {
    return gensc_read_varint_in(out, pos, data, len, 0);
}

static GENSC_INLINE int32_t gensc_read_varint32(uint32_t *out, size_t *pos, const uint8_t *data, size_t len) {
    return gensc_read_varint(out, pos, data, len);
}

static GENSC_INLINE int32_t gensc_read_varint64(uint64_t *out, size_t *pos, const uint8_t *data, size_t len) {
    return gensc_read_varint(out, pos, data, len);
}

// Skips a field the type does not declare. Wire types 1, 2 and 5 advance
// without looking at the bytes; one that reaches past the end leaves the
// position at the end (never beyond it, so nothing can wrap), which ends the
// decode loop.
static inline int32_t gensc_skip_field(uint32_t wire_type, size_t *pos, const uint8_t *data, size_t len) {
    size_t n;
    switch (wire_type) {
    case 0:
        return gensc_read_varint64(nullptr, pos, data, len);
    case 1:
        n = 8;
        break;
    case 2: {
        uint32_t l;
        int32_t rc = gensc_read_varint32(&l, pos, data, len);
        if (rc) return rc;
        n = l;
        break;
    }
    case 5:
        n = 4;
        break;
    default:
        return -2;
    }
    *pos = n > len - *pos ? len : *pos + n;
    return 0;
}

namespace gensc {
namespace {

// ---- Type tables --------------------------------------------------------------

struct Type;

// One field of a type table: member, tag, kind, count member and nested type.
struct Field {
    uint32_t offset;        // the member
    uint8_t tag;            // (number << 3) | wire type, at most 255
    uint8_t kind;           // gensc_kind
    uint32_t count_offset;  // the element count of a repeated field
    const Type *nested;     // type of a message field or of the elements
};

using EncodeFn = size_t (*)(const void *, void *, size_t, gensc_segment *, uint32_t *, uint32_t);
using DecodeFn = int32_t (*)(void *, const void *, size_t, gensc_alloc_fn, void *, uint32_t);
using DuplicateFn = int32_t (*)(void *, const void *, gensc_alloc_fn, void *);
using FreeFn = void (*)(void *, gensc_release_fn, void *, uint32_t);
using InitFn = void (*)(void *);
using MeasureFn = size_t (*)(const void *, uint32_t);

struct Type {
    const Field *fields;       // in field number order; field i has presence bit i
    const uint8_t *by_number;  // field number -> index + 1, 0 when undeclared
    uint32_t nfields;
    uint32_t max_number;
    uint32_t size;        // sizeof the record
    uint32_t has_offset;  // offset of the presence word
    // Fields, bit i for field i: the encoder's loops pick them out.
    uint32_t all_mask;
    uint32_t msg_mask;  // message fields: visited by the encoder with a clear bit too
    bool may_own;       // a string or repeated field at some depth
    bool zero_init;     // every member clears to 0
    // A type of another library: its four functions are that library's
    // exported ones. The table walks call them to encode (with segments, or
    // without a generated writer), duplicate and free; decoding, measuring
    // and the generated writers read the table and the layout directly.
    bool foreign;
    bool leaf;  // no message field of either kind: encoded without recursion
    InitFn init;
    EncodeFn encode;
    DecodeFn decode;
    DuplicateFn duplicate;
    FreeFn free_ext;
    // The generator's straight-line measure of the type (of a type of another
    // library too, from its header's layout).
    MeasureFn measure;
};

// ---- Record access ------------------------------------------------------------

template <class T>
inline T load(const void *rec, uint32_t off) {
    T v;
    std::memcpy(&v, static_cast<const char *>(rec) + off, sizeof v);
    return v;
}
template <class T>
inline void store(void *rec, uint32_t off, T v) {
    std::memcpy(static_cast<char *>(rec) + off, &v, sizeof v);
}
inline const void *member(const void *rec, uint32_t off) { return static_cast<const char *>(rec) + off; }
inline void *member(void *rec, uint32_t off) { return static_cast<char *>(rec) + off; }

inline uint32_t presence(const Type &t, const void *rec) { return load<uint32_t>(rec, t.has_offset); }
inline void set_presence(const Type &t, void *rec, uint32_t w) { store<uint32_t>(rec, t.has_offset, w); }
inline uint32_t field_mask(const Type &t) { return t.all_mask; }

inline void init(const Type &t, void *rec) {
    if (t.zero_init)
        std::memset(rec, 0, t.size);
    else
        t.init(rec);
}

inline size_t elem_size(const Field &f) {
    switch (f.kind) {
    case GENSC_REP_UINT64:
        return 8;
    case GENSC_REP_MESSAGE:
        return f.nested->size;
    default:
        return 4;
    }
}

// ---- Encoding -----------------------------------------------------------------

inline size_t tag_size(uint8_t tag) { return tag < 128 ? 1 : 2; }
// The tag's bytes on the wire as a little-endian number: a tag above 127
// (fields 16 to 31) is followed by 0x01.
constexpr uint16_t tag_wire(uint8_t tag) { return static_cast<uint16_t>(tag | ((tag & 0x80u) << 1)); }
// 1 + floor(log2(v) / 7) bytes.
GENSC_INLINE size_t varint_size32(uint32_t v) {
    unsigned log2 = 31u - static_cast<unsigned>(__builtin_clz(v | 1u));
    return (log2 * 9u + 73u) / 64u;
}
GENSC_INLINE size_t varint_size64(uint64_t v) {
    unsigned log2 = 63u - static_cast<unsigned>(__builtin_clzll(v | 1u));
    return (log2 * 9u + 73u) / 64u;
}

inline size_t put_tag(uint8_t tag, size_t pos, uint8_t *buf, size_t size) {
#ifdef GENSC_TWO_BYTE_TAGS
    if (tag >= 128) return gensc_put_tag2(tag, pos, buf, size);
#endif
    return gensc_put_tag(tag, pos, buf, size);
}

inline size_t measure(const Type &t, const void *rec, uint32_t flags);

template <class T>
inline size_t measure_repeated(const Field &f, const void *rec, size_t tag_len) {
    const T *a = load<const T *>(rec, f.offset);
    uint32_t n = a ? load<uint32_t>(rec, f.count_offset) : 0;
    size_t total = tag_len * n;
    for (uint32_t i = 0; i < n; ++i) total += varint_size64(a[i]);
    return total;
}

inline size_t measure_field(const Field &f, const void *rec, bool present, uint32_t flags) {
    const void *m = member(rec, f.offset);
    const size_t tl = tag_size(f.tag);
    switch (f.kind) {
    case GENSC_UINT32:
        return tl + varint_size32(load<uint32_t>(m, 0));
    case GENSC_BOOL:
        return tl + varint_size32(load<uint8_t>(m, 0));
    case GENSC_UINT64:
        return tl + varint_size64(load<uint64_t>(m, 0));
    case GENSC_STRING: {
        const char *s = load<const char *>(m, 0);
        if (!s) return 0;
        size_t l = std::strlen(s);
        return tl + varint_size64(l) + l;
    }
    case GENSC_MESSAGE: {
        size_t l = measure(*f.nested, m, flags);
        return (l || present) ? tl + varint_size64(l) + l : 0;
    }
    case GENSC_REP_UINT32:
        return measure_repeated<uint32_t>(f, rec, tl);
    case GENSC_REP_UINT64:
        return measure_repeated<uint64_t>(f, rec, tl);
    case GENSC_REP_MESSAGE: {
        const char *a = load<const char *>(m, 0);
        uint32_t n = a ? load<uint32_t>(rec, f.count_offset) : 0;
        const Type &nt = *f.nested;
        size_t total = tl * n;
        for (uint32_t i = 0; i < n; ++i) {
            size_t l = measure(nt, a + static_cast<size_t>(i) * nt.size, flags);
            total += varint_size64(l) + l;
        }
        return total;
    }
    case GENSC_PACKED_UINT32: {
        const uint32_t *a = load<const uint32_t *>(m, 0);
        uint32_t n = a ? load<uint32_t>(rec, f.count_offset) : 0;
        size_t bytes = 0;
        for (uint32_t i = 0; i < n; ++i) bytes += varint_size32(a[i]);
        return tl + varint_size64(bytes) + bytes;
    }
    }
    return 0;
}

// The length of the complete encoding, writing nothing: the generator's
// straight-line measure of the type.
inline size_t measure(const Type &t, const void *rec, uint32_t flags) { return t.measure(rec, flags); }

// Segment list state of one encoder call.
struct Segments {
    gensc_segment *list;
    uint32_t cap;
    uint32_t produced;
};

// Writes forwards; with a segment list, the whole record (its length comes
// back), else up to the end of the buffer only, so that a long record costs
// the part that fits (what comes back is then no length).
template <bool kSegs>
inline size_t write(const Type &t, const void *rec, uint8_t *buf, size_t size, Segments *segs, uint32_t flags);

// Writes the encoding so that it ends at end, storing nothing below start;
// returns where it begins, or null when it does not fit (further down).
inline uint8_t *write_back(const Type &t, const void *rec, uint8_t *start, uint8_t *end, uint32_t flags);

// Encodes one nested record of measured length len at pos, on the rest of the
// buffer (no buffer when pos is at or past size).
template <bool kSegs>
inline void write_nested(const Type &nt, const void *rec, size_t len, size_t pos, uint8_t *buf, size_t size,
                         Segments *segs, uint32_t flags) {
    uint8_t *sub = pos < size ? buf + pos : nullptr;
    size_t subsize = pos < size ? size - pos : 0;
    if constexpr (kSegs) {
        bool room = segs->produced < segs->cap;
        uint32_t count = room ? segs->cap - segs->produced : 0;
        gensc_segment *list = (room && segs->list) ? segs->list + segs->produced : nullptr;
        if (nt.foreign) {
            nt.encode(rec, sub, subsize, list, &count, flags);
        } else {
            Segments inner{list, count, 0};
            write<true>(nt, rec, sub, subsize, &inner, flags);
            count = inner.produced;
        }
        segs->produced += count;
    } else {
        if (!sub) return;  // nothing to store and nothing to count
        if (nt.foreign) {
            nt.encode(rec, sub, subsize, nullptr, nullptr, flags);
            return;
        }
        // A record that fits whole is written backwards into its exact
        // place, in one pass: going forwards would measure each of its
        // nested records again at every level. Only the one record that
        // reaches past the end is written forwards.
        if (len <= subsize && write_back(nt, rec, sub, sub + len, flags) == sub) return;
        write<false>(nt, rec, sub, subsize, nullptr, flags);
    }
}

template <class T>
inline size_t write_repeated(const Field &f, const void *rec, size_t pos, uint8_t *buf, size_t size) {
    const T *a = load<const T *>(rec, f.offset);
    uint32_t n = a ? load<uint32_t>(rec, f.count_offset) : 0;
    for (uint32_t k = 0; k < n; ++k) {
        pos = put_tag(f.tag, pos, buf, size);
        pos = gensc_put_varint(a[k], pos, buf, size);
    }
    return pos;
}

GENSC_INLINE size_t write_string(const Field &f, const void *m, size_t pos, uint8_t *buf, size_t size) {
    const char *s = load<const char *>(m, 0);
    if (!s) return pos;
    size_t l = std::strlen(s);
    pos = put_tag(f.tag, pos, buf, size);
    pos = gensc_put_varint64(l, pos, buf, size);
    // All characters or none.
    if (pos <= size && l <= size - pos) std::memcpy(buf + pos, s, l);
    return pos + l;
}

// A nested record of l bytes with its tag and length.
template <bool kSegs>
GENSC_INLINE size_t write_record(uint32_t tag, const Type &nt, const void *e, size_t l, size_t pos, uint8_t *buf,
                                 size_t size, Segments *segs, uint32_t flags) {
    pos = put_tag(tag, pos, buf, size);
    pos = gensc_put_varint64(l, pos, buf, size);
    write_nested<kSegs>(nt, e, l, pos, buf, size, segs, flags);
    return pos + l;
}

template <bool kSegs>
GENSC_INLINE size_t write_records(const Field &f, const void *rec, const void *m, size_t pos, uint8_t *buf, size_t size,
                                  Segments *segs, uint32_t flags) {
    const char *a = load<const char *>(m, 0);
    uint32_t n = a ? load<uint32_t>(rec, f.count_offset) : 0;
    const Type &nt = *f.nested;
    for (uint32_t k = 0; k < n && (kSegs || pos < size); ++k) {
        const void *e = a + static_cast<size_t>(k) * nt.size;
        pos = write_record<kSegs>(f.tag, nt, e, measure(nt, e, flags), pos, buf, size, segs, flags);
    }
    return pos;
}

GENSC_INLINE size_t write_packed(const Field &f, const void *rec, const void *m, size_t pos, uint8_t *buf,
                                 size_t size) {
    const uint32_t *a = load<const uint32_t *>(m, 0);
    uint32_t n = a ? load<uint32_t>(rec, f.count_offset) : 0;
    size_t bytes = 0;
    for (uint32_t k = 0; k < n; ++k) bytes += varint_size32(a[k]);
    pos = put_tag(f.tag, pos, buf, size);
    pos = gensc_put_varint64(bytes, pos, buf, size);
    for (uint32_t k = 0; k < n; ++k) pos = gensc_put_varint32(a[k], pos, buf, size);
    return pos;
}

template <bool kSegs>
inline size_t write(const Type &t, const void *rec, uint8_t *buf, size_t size, Segments *segs, uint32_t flags) {
    const uint32_t has = presence(t, rec) & field_mask(t);
    uint32_t visit = has | t.msg_mask;
    size_t pos = 0;
    while (visit && (kSegs || pos < size)) {
        unsigned i = static_cast<unsigned>(__builtin_ctz(visit));
        visit &= visit - 1;
        const Field &f = t.fields[i];
        const void *m = member(rec, f.offset);
        switch (f.kind) {
        case GENSC_UINT32:
            pos = put_tag(f.tag, pos, buf, size);
            pos = gensc_put_varint32(load<uint32_t>(m, 0), pos, buf, size);
            break;
        case GENSC_BOOL:
            pos = put_tag(f.tag, pos, buf, size);
            pos = gensc_put_varint32(load<uint8_t>(m, 0), pos, buf, size);
            break;
        case GENSC_UINT64:
            pos = put_tag(f.tag, pos, buf, size);
            pos = gensc_put_varint64(load<uint64_t>(m, 0), pos, buf, size);
            break;
        case GENSC_STRING:
            pos = write_string(f, m, pos, buf, size);
            break;
        case GENSC_MESSAGE: {
            size_t l = measure(*f.nested, m, flags);
            if (!l && !((has >> i) & 1u)) break;
            pos = write_record<kSegs>(f.tag, *f.nested, m, l, pos, buf, size, segs, flags);
            break;
        }
        case GENSC_REP_UINT32:
            pos = write_repeated<uint32_t>(f, rec, pos, buf, size);
            break;
        case GENSC_REP_UINT64:
            pos = write_repeated<uint64_t>(f, rec, pos, buf, size);
            break;
        case GENSC_REP_MESSAGE:
            pos = write_records<kSegs>(f, rec, m, pos, buf, size, segs, flags);
            break;
        case GENSC_PACKED_UINT32:
            pos = write_packed(f, rec, m, pos, buf, size);
            break;
        }
    }
    if constexpr (kSegs) {
        if (pos) {
            if (segs->list && segs->produced < segs->cap) segs->list[segs->produced] = {buf, pos};
            ++segs->produced;
        }
    }
    return pos;
}

// ---- Writing backwards from the end of the buffer -----------------------------
// A nested record's length is known once its bytes are written, so writing
// from the back costs one pass over the record; the bytes then move to the
// front. Every store is checked against the start of the buffer: a record
// that does not fit gives up (null), and the encoder then measures and
// writes the prefix forwards.
//
// With kScalarRoom bytes free below the position, a varint goes out as
// little-endian words stored so that they end at the position; what a word
// puts below the varint lies in the free part of the buffer, which is written
// over later or never moved to the front. With less room every byte is
// stored on its own.

constexpr size_t kScalarRoom = 12;  // two tag bytes and a 10-byte varint
constexpr size_t kForeignScratch = 256;

GENSC_INLINE void store_le64(uint8_t *p, uint64_t w) {
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    w = __builtin_bswap64(w);
#endif
    std::memcpy(p, &w, sizeof w);
}

constexpr uint64_t kLow7 = 0x7f7f7f7f7f7f7f7full;

// The low 56 bits of v in 7-bit groups, one group per byte. kFast: in a
// function built for the bit-deposit instruction (the generator's second
// set of writers), which takes it without looking at the processor again.
template <bool kFast = false>
GENSC_INLINE uint64_t spread7(uint64_t v) {
#if defined(__BMI2__)
    return __builtin_ia32_pdep_di(v, kLow7);
#else
#if defined(__x86_64__)
    if (kFast || __builtin_expect(gensc_fast_bits, 1)) {
        uint64_t r;
        __asm__("pdepq %2, %1, %0" : "=r"(r) : "r"(v), "rm"(kLow7));
        return r;
    }
#endif
    uint64_t x = v & 0x00ffffffffffffffull;
    x = (x & 0x000000000fffffffull) | ((x & 0x00fffffff0000000ull) << 4);
    x = (x & 0x00003fff00003fffull) | ((x & 0x0fffc0000fffc000ull) << 2);
    return (x & 0x007f007f007f007full) | ((x & 0x3f803f803f803f80ull) << 1);
#endif
}

// Bit 7 of each of the first n - 1 bytes (n from 1 to 8).
GENSC_INLINE uint64_t continuation(size_t n) { return ((uint64_t{1} << (8 * (n - 1))) - 1) & 0x8080808080808080ull; }

GENSC_INLINE uint8_t *put_varint_bytes_back(uint64_t v, uint8_t *end) {
    const size_t n = varint_size64(v);
    uint8_t *p = end - n;
    for (size_t k = 0; k + 1 < n; ++k) {
        p[k] = static_cast<uint8_t>(v | 0x80u);
        v >>= 7;
    }
    p[n - 1] = static_cast<uint8_t>(v);
    return p;
}

inline size_t room(const uint8_t *start, const uint8_t *p) { return static_cast<size_t>(p - start); }

// A varint ending at p, with kScalarRoom bytes free below p.
template <bool kFast = false>
GENSC_INLINE uint8_t *put_varint_word_back(uint64_t v, uint8_t *p) {
    const size_t n = varint_size64(v);
    if (n <= 8) {
        store_le64(p - 8, (spread7<kFast>(v) | continuation(n)) << (8 * (8 - n)));
        return p - n;
    }
    // 9 or 10 bytes: eight of 7 bits, then the top 8 bits.
    uint8_t *q = p - n;
    store_le64(q, spread7<kFast>(v) | 0x8080808080808080ull);
    q[8] = static_cast<uint8_t>(v >> 56);  // bit 7 set exactly when a tenth byte follows
    if (n == 10) q[9] = 1;
    return q;
}

// ---- Scalar fields without branches on the value ---------------------------
// The tag and varint of a field form one little-endian number that is
// shifted so that its last byte lands just below p, then stored as one wide
// word; the bytes the word puts below the field lie in the free part of the
// buffer. Values whose lengths change from field to field then cost no
// mispredicted branch. Close to start every byte is stored on its own.

constexpr size_t kWord32Room = 8;   // a tag and a 5-byte varint in one word
constexpr size_t kWord64Room = 16;  // a tag and a 10-byte varint in two words

GENSC_INLINE uint8_t *put_tag_back(uint8_t tag, uint8_t *end) {
    if (tag >= 128) {  // fields 16 to 31: the tag byte, then 0x01
        end[-2] = tag;
        end[-1] = 1;
        return end - 2;
    }
    end[-1] = tag;
    return end - 1;
}

GENSC_OUTLINE uint8_t *put_tagged_bytes_back(uint8_t tag, uint64_t v, const uint8_t *start, uint8_t *p) {
    if (room(start, p) < tag_size(tag) + varint_size64(v)) return nullptr;
    return put_tag_back(tag, put_varint_bytes_back(v, p));
}

// Tag and a one-byte value: the usual field, in one 8-byte store.
GENSC_INLINE uint8_t *put_small_back(uint8_t tag, uint64_t v, uint8_t *p) {
    const size_t tl = tag_size(tag);
    store_le64(p - 8, uint64_t{tag_wire(tag)} << (64 - 8 * (tl + 1)) | v << 56);
    return p - tl - 1;
}

// Tag and 32-bit varint, at most 7 bytes, in one 8-byte store.
template <bool kFast = false>
GENSC_INLINE uint8_t *put_u32_word_back(uint8_t tag, uint32_t v, uint8_t *p) {
    const size_t tl = tag_size(tag);
    const size_t n = varint_size32(v);
    const uint64_t w = ((spread7<kFast>(v) | continuation(n)) << (8 * tl)) | tag_wire(tag);
    const size_t len = n + tl;
    store_le64(p - 8, w << (8 * (8 - len)));
    return p - len;
}

// A value below 128 takes the short way: a field keeps to one length more
// often than not, so the branch is well predicted. kWord32Room bytes are
// free below p.
template <bool kFast = false>
GENSC_INLINE uint8_t *put_u32(uint8_t tag, uint32_t v, uint8_t *p) {
    if (v < 128) return put_small_back(tag, v, p);
    return put_u32_word_back<kFast>(tag, v, p);
}

template <bool kFast = false>
GENSC_INLINE uint8_t *put_u32_back(uint8_t tag, uint32_t v, const uint8_t *start, uint8_t *p) {
    if (__builtin_expect(room(start, p) < kWord32Room, 0)) return put_tagged_bytes_back(tag, v, start, p);
    return put_u32<kFast>(tag, v, p);
}

GENSC_INLINE void store_le16(uint8_t *p, uint32_t w) {
    uint16_t h = static_cast<uint16_t>(w);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    h = __builtin_bswap16(h);
#endif
    std::memcpy(p, &h, sizeof h);
}

// Tag and 64-bit varint, at most 12 bytes, with kWord64Room bytes free below
// p. A field's values mostly keep to one of four size classes (one byte; 9
// or 10 bytes; tag and varint in a word; a varint of up to 8 bytes), so the
// branches between them are well predicted, and within the class of 9 or 10
// bytes, where random 64-bit values fall, nothing depends on the length but
// the stores' addresses.
template <bool kFast = false>
GENSC_INLINE uint8_t *put_u64(uint8_t tag, uint64_t v, uint8_t *p) {
    if (v < 128) return put_small_back(tag, v, p);
    if (v >> 56) {
        // Bytes 0 to 7 continued with 7 bits each, byte 8 bits 56 to 63
        // (bit 63 marks it continued) and byte 9, when bit 63 is set, 1.
        // Two word stores: the tag and bytes 0 on at the start, and the last
        // eight bytes so that they end at p (bytes 1 or 2 to 9).
        const uint64_t top = v >> 63;
        const uint64_t lo = spread7<kFast>(v) | 0x8080808080808080ull;
        const uint64_t hi = (v >> 56) | top << 8;  // bytes 8 and 9
        const unsigned shift = 8 + 8 * static_cast<unsigned>(top);
        store_le64(p - 8, (lo >> shift) | (hi << (64 - shift)));
        const size_t tl = tag_size(tag);
        uint8_t *q = p - 9 - top - tl;
        store_le64(q, uint64_t{tag_wire(tag)} | lo << (8 * tl));
        return q;
    }
    const size_t tl = tag_size(tag);
    const size_t n = varint_size64(v);
    if (n + tl <= 8) {
        const uint64_t w = ((spread7<kFast>(v) | continuation(n)) << (8 * tl)) | tag_wire(tag);
        store_le64(p - 8, w << (8 * (8 - n - tl)));
        return p - n - tl;
    }
    store_le64(p - 8, (spread7<kFast>(v) | continuation(n)) << (8 * (8 - n)));
    return put_tag_back(tag, p - n);
}

template <bool kFast = false>
GENSC_INLINE uint8_t *put_u64_back(uint8_t tag, uint64_t v, const uint8_t *start, uint8_t *p) {
    if (__builtin_expect(room(start, p) < kWord64Room, 0)) return put_tagged_bytes_back(tag, v, start, p);
    return put_u64<kFast>(tag, v, p);
}

// The elements of a repeated scalar field, last first: as many at a time as
// there is room for at their longest, without a check per element; each
// such stretch takes at most the room it was given, and where there is room
// for none at their longest, every element is checked.
template <class T, bool kFast = false>
GENSC_INLINE uint8_t *put_array_back(uint8_t tag, const T *a, uint32_t count, const uint8_t *start, uint8_t *p) {
    constexpr bool k64 = sizeof(T) == 8;
    const size_t most = tag_size(tag) + (k64 ? 10 : 5);
    uint32_t k = count;
    while (k && room(start, p) >= kWord64Room + most) {
        const size_t fit = (room(start, p) - kWord64Room) / most;
        const uint32_t stop = fit >= k ? 0 : k - static_cast<uint32_t>(fit);
        while (k > stop) {
            --k;
            p = k64 ? put_u64<kFast>(tag, a[k], p) : put_u32<kFast>(tag, static_cast<uint32_t>(a[k]), p);
        }
    }
    while (p && k-- > 0)
        p = k64 ? put_u64_back<kFast>(tag, a[k], start, p)
                : put_u32_back<kFast>(tag, static_cast<uint32_t>(a[k]), start, p);
    return p;
}

// A length in front of a nested record or string: elements of one array
// mostly share a length's byte count.
template <bool kFast = false>
GENSC_INLINE uint8_t *put_len_back(uint8_t tag, size_t l, const uint8_t *start, uint8_t *p) {
    if (__builtin_expect(room(start, p) < kWord32Room, 0)) return put_tagged_bytes_back(tag, l, start, p);
    if (l < 128) return put_small_back(tag, l, p);
    if (l < 16384) {
        const size_t tl = tag_size(tag);
        const uint64_t w = (l & 0x7f) | ((l << 1) & 0x7f00) | 0x80;
        store_le64(p - 8, uint64_t{tag_wire(tag)} << (64 - 8 * (tl + 2)) | w << 48);
        return p - tl - 2;
    }
    if (static_cast<uint64_t>(l) >> 32 == 0) return put_u32_word_back<kFast>(tag, static_cast<uint32_t>(l), p);
    return put_u64_back<kFast>(tag, l, start, p);
}

// A varint ending at p, storing nothing below start; null when it does not fit.
GENSC_INLINE uint8_t *put_varint_back(uint64_t v, const uint8_t *start, uint8_t *p) {
    if (__builtin_expect(room(start, p) >= kScalarRoom, 1)) return put_varint_word_back(v, p);
    if (room(start, p) < varint_size64(v)) return nullptr;
    return put_varint_bytes_back(v, p);
}

template <bool kLeaf>
GENSC_INLINE uint8_t *write_fields_back(const Type &t, const void *rec, uint8_t *start, uint8_t *end, uint32_t flags);

// A nested record as a field: its encoding, then length and tag in front.
GENSC_INLINE uint8_t *write_nested_back(const Field &f, const void *rec, uint8_t *start, uint8_t *end, bool present,
                                        uint32_t flags) {
    const Type &nt = *f.nested;
    uint8_t *p;
    if (nt.foreign && nt.leaf && !nt.may_own && nt.nfields * kScalarRoom <= kForeignScratch) {
        // Scalars only, so short: the other library encodes it once into
        // scratch space, instead of measuring it first.
        uint8_t scratch[kForeignScratch];
        const size_t l = nt.encode(rec, scratch, sizeof scratch, nullptr, nullptr, flags);
        if (!l && !present) return end;
        if (room(start, end) < l) return nullptr;
        p = end - l;
        std::memcpy(p, scratch, l);
    } else if (nt.foreign) {
        size_t l = measure(nt, rec, flags);
        if (!l && !present) return end;
        if (room(start, end) < l) return nullptr;
        p = end - l;
        nt.encode(rec, p, l, nullptr, nullptr, flags);
    } else {
        // A leaf's loop is inlined here; others recurse.
        p = nt.leaf ? write_fields_back<true>(nt, rec, start, end, flags) : write_back(nt, rec, start, end, flags);
        if (!p) return nullptr;
        if (p == end && !present) return end;
    }
    return put_len_back(f.tag, static_cast<size_t>(end - p), start, p);
}

// The fields of the less common kinds: strings and repeated fields.
GENSC_OUTLINE uint8_t *write_other_back(const Field &f, const void *rec, uint8_t *start, uint8_t *p, uint32_t flags) {
    const void *m = member(rec, f.offset);
    switch (f.kind) {
    case GENSC_STRING: {
        const char *s = load<const char *>(m, 0);
        if (!s) return p;
        const size_t l = std::strlen(s);
        if (room(start, p) < l) return nullptr;
        p -= l;
        std::memcpy(p, s, l);
        return put_len_back(f.tag, l, start, p);
    }
    case GENSC_REP_UINT32: {
        const uint32_t *a = load<const uint32_t *>(m, 0);
        return put_array_back(f.tag, a, a ? load<uint32_t>(rec, f.count_offset) : 0, start, p);
    }
    case GENSC_REP_UINT64: {
        const uint64_t *a = load<const uint64_t *>(m, 0);
        return put_array_back(f.tag, a, a ? load<uint32_t>(rec, f.count_offset) : 0, start, p);
    }
    case GENSC_REP_MESSAGE: {
        const char *a = load<const char *>(m, 0);
        const size_t esize = f.nested->size;
        for (uint32_t k = a ? load<uint32_t>(rec, f.count_offset) : 0; p && k-- > 0;)
            p = write_nested_back(f, a + k * esize, start, p, true, flags);
        return p;
    }
    case GENSC_PACKED_UINT32: {
        const uint32_t *a = load<const uint32_t *>(m, 0);
        uint8_t *region_end = p;
        for (uint32_t k = a ? load<uint32_t>(rec, f.count_offset) : 0; p && k-- > 0;)
            p = put_varint_back(a[k], start, p);
        return p ? put_len_back(f.tag, static_cast<size_t>(region_end - p), start, p) : nullptr;
    }
    }
    return p;
}

template <bool kLeaf>
GENSC_INLINE uint8_t *write_fields_back(const Type &t, const void *rec, uint8_t *start, uint8_t *end, uint32_t flags) {
    uint8_t *p = end;
    const uint32_t has = presence(t, rec) & t.all_mask;
    uint32_t visit = has | t.msg_mask;  // message fields are looked at with a clear bit too
    if (!visit) return p;
    // Highest field first: the field's bit is the top bit of visit, shifted
    // one place per field.
    const unsigned top = 31u - static_cast<unsigned>(__builtin_clz(visit));
    const Field *f = t.fields + top;
    visit <<= 31u - top;
    for (;;) {
        while (!(visit & 0x80000000u)) {  // fields not visited
            visit <<= 1;
            --f;
        }
        if (__builtin_expect(f->kind == GENSC_UINT32, 1)) {
            p = put_u32_back(f->tag, load<uint32_t>(rec, f->offset), start, p);
        } else if (f->kind == GENSC_BOOL) {
            p = put_u32_back(f->tag, load<uint8_t>(rec, f->offset), start, p);
        } else if (f->kind == GENSC_UINT64) {
            p = put_u64_back(f->tag, load<uint64_t>(rec, f->offset), start, p);
        } else if (!kLeaf && f->kind == GENSC_MESSAGE) {
            p = write_nested_back(*f, member(rec, f->offset), start, p, (has >> (f - t.fields)) & 1u, flags);
        } else {
            p = write_other_back(*f, rec, start, p, flags);
        }
        if (__builtin_expect(!p, 0)) return nullptr;
        visit <<= 1;
        if (!visit) break;
        --f;
    }
    return p;
}

inline uint8_t *write_back(const Type &t, const void *rec, uint8_t *start, uint8_t *end, uint32_t flags) {
    return write_fields_back<false>(t, rec, start, end, flags);
}

// Writes a record of one type backwards (see write_back): the table walk, or
// the generator's straight-line code of that type.
using WriteBackFn = uint8_t *(*)(const void *rec, uint8_t *start, uint8_t *end, uint32_t flags);

// A buffer too short for the record: the length from one measure; then, the
// backward attempt's bytes cleared, the prefix that fits, each byte where it
// belongs (the forward writer stops at the end of the buffer). Out of line:
// the encoder that fits stays as short as it was.
GENSC_OUTLINE size_t encode_short(const Type &t, const void *rec, uint8_t *buf, size_t size, uint32_t flags) {
    const size_t n = measure(t, rec, flags);
    std::memset(buf, 0, size);
    write<false>(t, rec, buf, size, nullptr, flags);
    return n;
}

inline size_t encode_with(const Type &t, WriteBackFn wb, const void *rec, void *buffer, size_t size,
                          gensc_segment *list, uint32_t *count, uint32_t flags) {
    uint8_t *buf = static_cast<uint8_t *>(buffer);
    if (!buf) size = 0;
    if (count) {
        Segments segs{list, *count, 0};
        size_t n = write<true>(t, rec, buf, size, &segs, flags);
        *count = segs.produced;
        return n;
    }
    if (!size) return measure(t, rec, flags);
    if (uint8_t *p = wb ? wb(rec, buf, buf + size, flags) : write_back(t, rec, buf, buf + size, flags)) {
        const size_t n = static_cast<size_t>(buf + size - p);
        if (p != buf) std::memmove(buf, p, n);
        return n;
    }
    return encode_short(t, rec, buf, size, flags);
}

inline size_t encode(const Type &t, const void *rec, void *buffer, size_t size, gensc_segment *list, uint32_t *count,
                     uint32_t flags) {
    return encode_with(t, nullptr, rec, buffer, size, list, count, flags);
}

// ---- Decoding -----------------------------------------------------------------
// A record's bytes are data[0..len); tail more bytes past them belong to the
// enclosing records and may be read ahead (never used) by the varint reader.

// fresh: the record is known to hold its initial values already (a member
// of a record this decode initialised, not yet read), so it is not
// initialised again.
inline int32_t decode(const Type &t, void *rec, const uint8_t *data, size_t len, size_t tail, gensc_alloc_fn alloc,
                      void *ctx, uint32_t flags, bool fresh = false);

// True when a string or array hangs off the record at some depth.
inline bool holds_memory(const Type &t, const void *rec) {
    if (!t.may_own) return false;
    for (uint32_t i = 0; i < t.nfields; ++i) {
        const Field &f = t.fields[i];
        const void *m = member(rec, f.offset);
        if (f.kind == GENSC_MESSAGE) {
            if (holds_memory(*f.nested, m)) return true;
        } else if (f.kind == GENSC_STRING || f.kind >= GENSC_REP_UINT32) {
            if (load<const void *>(m, 0)) return true;
        }
    }
    return false;
}

// An element count must fit the record's 32-bit count (only a 64-bit size_t can exceed it).
template <class S>
constexpr bool fits_count(S n) {
    if constexpr (sizeof(S) > 4)
        return n <= 0xffffffffu;
    else
        return true;
}

// Element array of count entries from the caller's allocator; null when the
// size does not fit a size_t or the allocator has none.
inline void *alloc_array(size_t count, size_t esize, gensc_alloc_fn alloc, void *ctx) {
    if (esize && count > SIZE_MAX / esize) return nullptr;
    return alloc(count * esize, ctx);
}

// Counts the elements of a run: from p at an element's value with n
// elements before it, or (at_tag) at the tag of the next one. skip passes
// one value; the run ends with the data or at another field.
template <class Skip>
GENSC_INLINE int32_t count_run(uint32_t number, size_t p, bool at_tag, size_t n, const uint8_t *data, size_t len,
                               size_t tail, Skip skip, size_t *count) {
    for (;;) {
        if (at_tag) {
            if (p >= len) break;
            size_t q = p;
            uint32_t tag;
            int32_t rc = gensc_read_varint_in<uint32_t>(&tag, &q, data, len, tail);
            if (rc) return rc;
            if ((tag >> 3) != number) break;
            p = q;
        }
        int32_t rc = skip(&p);
        if (rc) return rc;
        ++n;
        at_tag = true;
    }
    if (!fits_count(n)) return -4;
    *count = n;
    return 0;
}

// ---- Runs of one-byte tags and varints, a 64-byte block at a time -----------
// A block's masks have bit i for byte i: ends, the byte has bit 7 clear (the
// last byte of a varint, or a one-byte tag); tags, the byte is the tag.

struct RunBlock {
    uint64_t ends;
    uint64_t tags;
};

GENSC_INLINE RunBlock run_block(const uint8_t *p, uint8_t tag) {
#if defined(__SSE2__)
    const __m128i t = _mm_set1_epi8(static_cast<char>(tag));
    uint64_t cont = 0, eq = 0;
    for (unsigned i = 0; i < 4; ++i) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * i));
        cont |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(v))) << (16 * i);
        eq |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, t)))) << (16 * i);
    }
    return {~cont, eq};
#else
    // Bit 7 of each byte of a word, gathered into its low byte.
    constexpr uint64_t kHigh = 0x8080808080808080ull, kGather = 0x0002040810204081ull;
    const uint64_t rep = 0x0101010101010101ull * tag;
    uint64_t ends = 0, eq = 0;
    for (unsigned i = 0; i < 8; ++i) {
        const uint64_t w = gensc_load_le64(p + 8 * i);
        const uint64_t x = w ^ rep;  // zero bytes where the tag is
        const uint64_t z = ~(((x & ~kHigh) + ~kHigh) | x) & kHigh;
        ends |= (((~w & kHigh) * kGather) >> 56) << (8 * i);
        eq |= ((z * kGather) >> 56) << (8 * i);
    }
    return {ends, eq};
#endif
}

constexpr size_t kRunBlock = 64;
constexpr size_t kRunAhead = kRunBlock + 16;  // a block and the two words of a value at its end

// The value of the varint at s, 16 bytes readable, as the byte loop gives it:
// the 7-bit groups up to its last byte, cut to T.
template <class T, bool kFast = false>
GENSC_INLINE T varint_at(const uint8_t *s) {
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    const uint64_t w0 = gensc_load_le64(s);
    const uint64_t s0 = ~w0 & kHigh;
    const uint64_t m0 = s0 ? s0 ^ (s0 - 1) : ~0ull;
    uint64_t v = gensc_gather7<kFast>(w0 & m0);
    if constexpr (sizeof(T) == 8) {
        const uint64_t w1 = gensc_load_le64(s + 8);
        const uint64_t s1 = ~w1 & kHigh;
        const uint64_t m1 = s0 ? 0 : s1 ^ (s1 - 1);
        v |= gensc_gather7<kFast>(w1 & m1) << 56;
    }
    return static_cast<T>(v);
}

GENSC_INLINE uint64_t bit_count64(uint64_t v) {
    v = v - ((v >> 1) & 0x5555555555555555ull);
    v = (v & 0x3333333333333333ull) + ((v >> 2) & 0x3333333333333333ull);
    return (((v + (v >> 4)) & 0x0f0f0f0f0f0f0f0full) * 0x0101010101010101ull) >> 56;
}

// Walks the elements of a run, each the one-byte tag and a varint, from the
// tag at *t for as long as whole blocks can be read: value(k, start) for
// each, unless they are only counted (kCount). Returns the elements walked,
// *t then at the next element's tag (or where the byte-wise loop is to go
// on). Depends on the bytes only, so a second walk over the same run stops
// at the same place.
//
// A block starts at a tag. Its bytes with bit 7 clear are then, in order,
// a tag, the end of that tag's value, the next tag, and so on: the odd ones
// (by a running parity) are tags. One that is not the tag byte, or that does
// not follow the end of a value at once (a tag of more bytes), ends the walk.
template <bool kCount, class Value>
GENSC_INLINE size_t walk_run(uint8_t tag, size_t *t, const uint8_t *data, size_t len, size_t tail, Value value) {
    size_t n = 0, b = *t;
    while (b < len && len + tail - b >= kRunAhead) {
        RunBlock k = run_block(data + b, tag);
        const size_t avail = len - b;
        if (avail < kRunBlock) {
            const uint64_t m = (uint64_t{1} << avail) - 1;
            k.ends &= m;
            k.tags &= m;
        }
        uint64_t odd = k.ends;  // bit i: an odd count of ends up to byte i
        odd ^= odd << 1;
        odd ^= odd << 2;
        odd ^= odd << 4;
        odd ^= odd << 8;
        odd ^= odd << 16;
        odd ^= odd << 32;
        uint64_t tags = k.ends & odd;
        uint64_t ends = k.ends & ~odd;
        const uint64_t bad = tags & ~(k.tags & ((k.ends << 1) | 1u));
        if (bad) {
            const uint64_t below = (bad & -bad) - 1;
            tags &= below;
            ends &= below;
        }
        // Each end closes the tag before it; a last tag without one is open.
        const uint64_t last_tag = tags ? 63u - static_cast<unsigned>(__builtin_clzll(tags)) : 0;
        const bool open = tags && !(ends >> last_tag);
        if (open) tags &= ~(uint64_t{1} << last_tag);
        if constexpr (kCount)
            n += bit_count64(tags);
        else
            for (uint64_t m = tags; m; m &= m - 1) value(n++, b + static_cast<size_t>(__builtin_ctzll(m)) + 1);
        // Where the element after the last value's end starts.
        const size_t after_ends = ends ? 64u - static_cast<size_t>(__builtin_clzll(ends)) : 0u;
        if (bad) {
            // There, not at the bad byte: it may be the second of a longer tag.
            *t = b + after_ends;
            return n;
        }
        // An open tag's value goes on in the next block; none at all: a value
        // longer than a block, left to the byte loop.
        const size_t next = open ? last_tag : after_ends;
        if (next == 0) break;
        b += next;
    }
    *t = b;
    return n;
}

// Reads one run of a repeated varint field into an array of T: counted
// first, then read again into an array of that size.
template <class T, bool kFast = false>
GENSC_INLINE int32_t decode_varint_run(const Field &f, uint32_t number, void *rec, size_t *pos, const uint8_t *data,
                                       size_t len, size_t tail, gensc_alloc_fn alloc, void *ctx) {
    // A one-byte tag as the first element's opens the block walk.
    const bool walk = f.tag < 128 && data[*pos - 1] == f.tag;
    size_t t = *pos - 1;
    const size_t walked = walk ? walk_run<true>(f.tag, &t, data, len, tail, [](size_t, size_t) {}) : 0;
    size_t count;
    int32_t rc = count_run(
        number, walked ? t : *pos, walked != 0, walked, data, len, tail,
        [&](size_t *q) { return gensc_read_value_in<T>(nullptr, q, data, len, tail); }, &count);
    if (rc) return rc;
    T *arr = static_cast<T *>(alloc_array(count, sizeof(T), alloc, ctx));
    if (!arr) return -4;
    store<void *>(rec, f.offset, arr);
    store<uint32_t>(rec, f.count_offset, static_cast<uint32_t>(count));
    size_t p = *pos, k = 1;
    if (walked) {
        p = *pos - 1;
        walk_run<false>(f.tag, &p, data, len, tail,
                        [&](size_t i, size_t s) { arr[i] = varint_at<T, kFast>(data + s); });
        k = walked;
    } else {
        gensc_read_value_in<T>(arr, &p, data, len, tail);
    }
    for (; k < count; ++k) {
        gensc_read_varint_in<uint32_t>(nullptr, &p, data, len, tail);
        gensc_read_value_in<T>(arr + k, &p, data, len, tail);
    }
    *pos = p;
    return 0;
}

// Reads one run of a repeated message field, the first element's tag
// already read: elements are counted (each a length and that many bytes),
// then each is read by dec(element, data, length, tail).
template <class Dec>
GENSC_INLINE int32_t decode_message_run(const Field &f, uint32_t number, void *rec, size_t *pos, const uint8_t *data,
                                        size_t len, size_t tail, gensc_alloc_fn alloc, void *ctx, Dec dec) {
    void *m = member(rec, f.offset);
    if (load<void *>(m, 0)) return -1;  // a second run
    if (!alloc) return -4;
    size_t count;
    int32_t rc = count_run(
        number, *pos, false, 0, data, len, tail,
        [&](size_t *q) {
            uint32_t l;
            int32_t r = gensc_read_varint_in<uint32_t>(&l, q, data, len, tail);
            if (r) return r;
            if (l > len - *q) return -1;
            *q += l;
            return 0;
        },
        &count);
    if (rc) return rc;
    const size_t esize = elem_size(f);
    void *arr = alloc_array(count, esize, alloc, ctx);
    if (!arr) return -4;
    std::memset(arr, 0, count * esize);
    store<void *>(m, 0, arr);
    store<uint32_t>(rec, f.count_offset, static_cast<uint32_t>(count));
    // Read the elements; the run was checked, only nested decodes can fail.
    size_t p = *pos;
    for (size_t k = 0; k < count; ++k) {
        if (k) gensc_read_varint_in<uint32_t>(nullptr, &p, data, len, tail);
        uint32_t l = 0;
        gensc_read_varint_in<uint32_t>(&l, &p, data, len, tail);
        void *e = static_cast<char *>(arr) + k * esize;
        rc = dec(e, data + p, static_cast<size_t>(l), len - p - l + tail);
        if (rc) {
            *pos = p;
            return rc;
        }
        p += l;
    }
    *pos = p;
    return 0;
}

// A run of a repeated varint field, for the generated readers: inlined
// there, so that it is built for the instructions they are built for.
template <class T, bool kFast = false>
GENSC_INLINE int32_t decode_varint_field(const Field &f, uint32_t number, void *rec, size_t *pos, const uint8_t *data,
                                         size_t len, size_t tail, gensc_alloc_fn alloc, void *ctx) {
    if (load<void *>(rec, f.offset)) return -1;  // a second run
    if (!alloc) return -4;
    return decode_varint_run<T, kFast>(f, number, rec, pos, data, len, tail, alloc, ctx);
}

// Reads one run of a repeated field, the first element's tag already read.
inline int32_t decode_run(const Field &f, uint32_t number, void *rec, size_t *pos, const uint8_t *data, size_t len,
                          size_t tail, gensc_alloc_fn alloc, void *ctx, uint32_t flags) {
    if (f.kind == GENSC_REP_MESSAGE) {
        const Type &nt = *f.nested;
        return decode_message_run(f, number, rec, pos, data, len, tail, alloc, ctx,
                                  [&](void *e, const uint8_t *d, size_t l, size_t t) {
                                      return decode(nt, e, d, l, t, alloc, ctx, flags, nt.zero_init);
                                  });
    }
    if (f.kind == GENSC_REP_UINT64)
        return decode_varint_field<uint64_t>(f, number, rec, pos, data, len, tail, alloc, ctx);
    return decode_varint_field<uint32_t>(f, number, rec, pos, data, len, tail, alloc, ctx);
}

inline int32_t decode_packed(const Field &f, void *rec, size_t *pos, const uint8_t *data, size_t len, size_t tail,
                             gensc_alloc_fn alloc, void *ctx) {
    void *m = member(rec, f.offset);
    if (load<void *>(m, 0)) return -1;
    if (!alloc) return -4;
    uint32_t bytes;
    int32_t rc = gensc_read_varint_in<uint32_t>(&bytes, pos, data, len, tail);
    if (rc) return rc;
    if (bytes > len - *pos) return -1;
    const size_t start = *pos, end = start + bytes;
    // Varints that start inside the region count; each read is bounded by the
    // end of the data only.
    size_t count = 0;
    for (size_t p = start; p < end; ++count) {
        rc = gensc_read_value_in<uint32_t>(nullptr, &p, data, len, tail);
        if (rc) return rc;
    }
    if (!fits_count(count)) return -4;
    uint32_t *arr = static_cast<uint32_t *>(alloc_array(count, 4, alloc, ctx));
    if (!arr) return -4;
    store<void *>(m, 0, arr);
    store<uint32_t>(rec, f.count_offset, static_cast<uint32_t>(count));
    size_t p = start;
    for (size_t k = 0; k < count; ++k) gensc_read_value_in<uint32_t>(arr + k, &p, data, len, tail);
    *pos = end;
    return 0;
}

// A field of the less common kinds: strings and repeated fields.
GENSC_OUTLINE int32_t decode_other(const Field &f, uint32_t number, void *rec, size_t *pos, const uint8_t *data,
                                   size_t len, size_t tail, gensc_alloc_fn alloc, void *ctx, uint32_t flags) {
    void *m = member(rec, f.offset);
    switch (f.kind) {
    case GENSC_STRING: {
        if (load<char *>(m, 0)) return -1;
        if (!alloc) return -4;
        uint32_t l;
        int32_t rc = gensc_read_varint_in<uint32_t>(&l, pos, data, len, tail);
        if (rc) return rc;
        if (l > len - *pos) return -1;
        char *s = static_cast<char *>(alloc(static_cast<size_t>(l) + 1, ctx));
        if (!s) return -4;
        std::memcpy(s, data + *pos, l);
        s[l] = 0;
        store<char *>(m, 0, s);
        *pos += l;
        return 0;
    }
    case GENSC_REP_UINT32:
    case GENSC_REP_UINT64:
    case GENSC_REP_MESSAGE:
        return decode_run(f, number, rec, pos, data, len, tail, alloc, ctx, flags);
    case GENSC_PACKED_UINT32:
        return decode_packed(f, rec, pos, data, len, tail, alloc, ctx);
    }
    return 0;
}

// A scalar field's value: a 64-bit read gives a 32-bit field the same value
// and length as a 32-bit read would.
GENSC_INLINE int32_t decode_scalar(const Field &f, void *m, size_t *pos, const uint8_t *data, size_t len, size_t tail) {
    uint64_t v;
    const int32_t rc = gensc_read_varint_in<uint64_t>(&v, pos, data, len, tail);
    if (rc) return rc;
    if (f.kind == GENSC_UINT32)
        store<uint32_t>(m, 0, static_cast<uint32_t>(v));
    else if (f.kind == GENSC_UINT64)
        store<uint64_t>(m, 0, v);
    else
        store<uint8_t>(m, 0, v != 0);
    return 0;
}

// A nested record field, seen: met before in this record.
GENSC_INLINE int32_t decode_nested(const Field &f, void *m, bool seen, size_t *pos, const uint8_t *data, size_t len,
                                   size_t tail, gensc_alloc_fn alloc, void *ctx, uint32_t flags) {
    uint32_t l;
    int32_t rc = gensc_read_varint_in<uint32_t>(&l, pos, data, len, tail);
    if (rc) return rc;
    if (l > len - *pos) return -1;
    // A second copy would drop the first one's strings and arrays with
    // no way to give them back: refuse it like a second string.
    if (seen && holds_memory(*f.nested, m)) return -1;
    rc = decode(*f.nested, m, data + *pos, l, len - *pos - l + tail, alloc, ctx, flags, !seen);
    if (rc) return rc;
    *pos += l;
    return 0;
}

// Fields in any order; has collects the presence bits of those read, also
// when a later one fails. Scalars come first: a 64-bit read gives a 32-bit
// field the same value and length as a 32-bit read would.
inline int32_t decode_fields(const Type &t, void *rec, const uint8_t *data, size_t len, size_t tail,
                             gensc_alloc_fn alloc, void *ctx, uint32_t flags, uint32_t *has) {
    size_t pos = 0;
    uint32_t seen = *has;
    int32_t rc = 0;
    while (pos < len) {
        uint32_t tag;
        rc = gensc_read_varint_in<uint32_t>(&tag, &pos, data, len, tail);
        if (rc) break;
        const uint32_t number = tag >> 3, wt = tag & 7u;
        const uint32_t idx = number <= t.max_number ? t.by_number[number] : 0;
        if (!idx) {
            rc = gensc_skip_field(wt, &pos, data, len);
            if (rc) break;
            continue;
        }
        const Field &f = t.fields[idx - 1];
        const uint32_t bit = 1u << (idx - 1);
        if (wt != (f.tag & 7u)) {
            rc = -3;
            break;
        }
        void *m = member(rec, f.offset);
        if (__builtin_expect(f.kind <= GENSC_BOOL, 1))
            rc = decode_scalar(f, m, &pos, data, len, tail);
        else if (f.kind == GENSC_MESSAGE)
            rc = decode_nested(f, m, (seen & bit) != 0, &pos, data, len, tail, alloc, ctx, flags);
        else
            rc = decode_other(f, number, rec, &pos, data, len, tail, alloc, ctx, flags);
        if (rc) break;
        seen |= bit;
    }
    *has = seen;
    return rc;
}

// A tag the generated reader of a type does not list: a field the type does
// not declare is skipped, a declared one has another wire type.
GENSC_OUTLINE int32_t decode_unlisted(const Type &t, uint32_t tag, size_t *pos, const uint8_t *data, size_t len) {
    const uint32_t number = tag >> 3;
    if (number <= t.max_number && t.by_number[number]) return -3;
    return gensc_skip_field(tag & 7u, pos, data, len);
}

// The generated reader's way into a nested record met again: a second copy
// would drop the first one's strings and arrays, so it is refused.
GENSC_INLINE bool nested_again_refused(const Type &t, const void *m, bool seen) { return seen && holds_memory(t, m); }

inline int32_t decode(const Type &t, void *rec, const uint8_t *data, size_t len, size_t tail, gensc_alloc_fn alloc,
                      void *ctx, uint32_t flags, bool fresh) {
    // A type of another library too is read here from its table, whose
    // layout is that library's header: a call into it per nested record
    // would cost more than the record's fields.
    if (!fresh) init(t, rec);
    uint32_t has = 0;
    int32_t rc = decode_fields(t, rec, data, len, tail, alloc, ctx, flags, &has);
    set_presence(t, rec, presence(t, rec) | has);
    return rc;
}

// ---- Duplicate and free -------------------------------------------------------

inline int32_t duplicate(const Type &t, void *dst, const void *src, gensc_alloc_fn alloc, void *ctx);

// A string field's own copy: -4 when there is no memory for it (the field
// then holds none and loses its presence bit).
inline int32_t duplicate_string(void *dm, const void *sm, gensc_alloc_fn alloc, void *ctx) {
    const char *s = load<const char *>(sm, 0);
    if (!s) return 0;
    size_t l = std::strlen(s);
    char *c = alloc ? static_cast<char *>(alloc(l + 1, ctx)) : nullptr;
    if (c) std::memcpy(c, s, l + 1);
    store<char *>(dm, 0, c);
    return c ? 0 : -4;
}

// An array field's own copy, its records duplicated each. *lost: no memory
// for the array (it is then empty and loses its presence bit); -4 also when
// a record could not be duplicated whole.
inline int32_t duplicate_array(const Field &f, void *dst, const void *src, void *dm, const void *sm,
                               gensc_alloc_fn alloc, void *ctx, bool *lost) {
    const char *a = load<const char *>(sm, 0);
    uint32_t n = a ? load<uint32_t>(src, f.count_offset) : 0;
    store<void *>(dm, 0, nullptr);
    store<uint32_t>(dst, f.count_offset, 0);
    if (!n) return 0;
    const size_t esize = elem_size(f);
    char *c = alloc ? static_cast<char *>(alloc_array(n, esize, alloc, ctx)) : nullptr;
    if (!c) {
        *lost = true;
        return -4;
    }
    int32_t result = 0;
    if (f.kind == GENSC_REP_MESSAGE) {
        for (uint32_t k = 0; k < n; ++k)
            if (duplicate(*f.nested, c + k * esize, a + k * esize, alloc, ctx)) result = -4;
    } else {
        std::memcpy(c, a, n * esize);
    }
    store<void *>(dm, 0, c);
    store<uint32_t>(dst, f.count_offset, n);
    return result;
}

inline int32_t duplicate(const Type &t, void *dst, const void *src, gensc_alloc_fn alloc, void *ctx) {
    if (t.foreign) return t.duplicate(dst, src, alloc, ctx);
    if (dst != src) std::memcpy(dst, src, t.size);
    if (!t.may_own) return 0;
    int32_t result = 0;
    uint32_t has = presence(t, dst);
    for (uint32_t i = 0; i < t.nfields; ++i) {
        const Field &f = t.fields[i];
        void *dm = member(dst, f.offset);
        const void *sm = member(src, f.offset);
        bool lost = false;
        switch (f.kind) {
        case GENSC_STRING:
            lost = duplicate_string(dm, sm, alloc, ctx) != 0;
            if (lost) result = -4;
            break;
        case GENSC_MESSAGE:
            if (duplicate(*f.nested, dm, sm, alloc, ctx)) result = -4;
            break;
        case GENSC_REP_UINT32:
        case GENSC_REP_UINT64:
        case GENSC_REP_MESSAGE:
        case GENSC_PACKED_UINT32:
            if (duplicate_array(f, dst, src, dm, sm, alloc, ctx, &lost)) result = -4;
            break;
        default:
            break;
        }
        if (lost) has &= ~(1u << i);
    }
    set_presence(t, dst, has);
    return result;
}

inline void free_ext(const Type &t, void *rec, gensc_release_fn release, void *ctx, uint32_t flags) {
    if (t.foreign) {
        t.free_ext(rec, release, ctx, flags);
        return;
    }
    if (!t.may_own || !release) return;
    for (uint32_t i = 0; i < t.nfields; ++i) {
        const Field &f = t.fields[i];
        void *m = member(rec, f.offset);
        switch (f.kind) {
        case GENSC_STRING: {
            void *s = load<void *>(m, 0);
            if (s) {
                release(s, ctx);
                store<void *>(m, 0, nullptr);
            }
            break;
        }
        case GENSC_MESSAGE:
            if (f.nested->may_own) free_ext(*f.nested, m, release, ctx, flags);
            break;
        case GENSC_REP_UINT32:
        case GENSC_REP_UINT64:
        case GENSC_REP_MESSAGE:
        case GENSC_PACKED_UINT32: {
            char *a = load<char *>(m, 0);
            if (!a) break;
            if (f.kind == GENSC_REP_MESSAGE && f.nested->may_own) {
                uint32_t n = load<uint32_t>(rec, f.count_offset);
                for (uint32_t k = 0; k < n; ++k)
                    free_ext(*f.nested, a + static_cast<size_t>(k) * f.nested->size, release, ctx, flags);
            }
            release(a, ctx);
            store<void *>(m, 0, nullptr);
            store<uint32_t>(rec, f.count_offset, 0);
            break;
        }
        default:
            break;
        }
    }
}

}  // namespace
}  // namespace gensc

#endif
