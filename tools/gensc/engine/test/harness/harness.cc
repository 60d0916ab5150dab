#include "harness.hpp"

#include <cstdio>
#include <cstdlib>

namespace gensc_test {

using gensc_meta::nested;

void *Heap::alloc(size_t n, void *ctx) {
    Heap *h = static_cast<Heap *>(ctx);
    h->requests_.push_back(n);
    const size_t index = h->allocations_++;
    if (h->fail_at_ >= 0 && static_cast<size_t>(h->fail_at_) == index) return nullptr;
    void *p = std::malloc(n ? n : 1);
    if (p) h->blocks_[p] = n;
    return p;
}

void Heap::release(void *p, void *ctx) {
    Heap *h = static_cast<Heap *>(ctx);
    auto it = h->blocks_.find(p);
    if (it == h->blocks_.end()) {
        h->foreign_release_ = true;  // not ours: leave it alone
        return;
    }
    h->blocks_.erase(it);
    std::free(p);
}

bool bit(const Type &t, const void *rec, unsigned i) { return (load<uint32_t>(rec, t.has_offset) >> i) & 1u; }

void set_bit(const Type &t, void *rec, unsigned i, bool on) {
    uint32_t w = load<uint32_t>(rec, t.has_offset);
    w = on ? (w | (1u << i)) : (w & ~(1u << i));
    store<uint32_t>(rec, t.has_offset, w);
}

size_t encoded_length(const Type &t, const void *rec) { return t.encode(rec, nullptr, 0, nullptr, nullptr, 0); }

uint32_t count_of(const Field &f, const void *rec) {
    return load<const void *>(rec, f.offset) ? load<uint32_t>(rec, f.count_offset) : 0;
}

char *copy_string(const std::string &s, Heap &heap) {
    char *p = static_cast<char *>(Heap::alloc(s.size() + 1, &heap));
    std::memcpy(p, s.data(), s.size());
    p[s.size()] = 0;
    return p;
}

std::string diff(const Type &t, const void *a, const void *b) {
    const uint32_t mask = t.nfields >= 32 ? ~0u : (1u << t.nfields) - 1u;
    const uint32_t wa = load<uint32_t>(a, t.has_offset) & mask, wb = load<uint32_t>(b, t.has_offset) & mask;
    std::string where = std::string(t.name) + ".";
    if (wa != wb) return where + "presence bits " + std::to_string(wa) + " vs " + std::to_string(wb);
    for (unsigned i = 0; i < t.nfields; ++i) {
        const Field &f = t.fields[i];
        const void *ma = at(a, f.offset), *mb = at(b, f.offset);
        const std::string name = where + f.name;
        switch (f.kind) {
        case GENSC_UINT32:
            if (load<uint32_t>(ma, 0) != load<uint32_t>(mb, 0)) return name;
            break;
        case GENSC_UINT64:
            if (load<uint64_t>(ma, 0) != load<uint64_t>(mb, 0)) return name;
            break;
        case GENSC_BOOL:
            if (load<uint8_t>(ma, 0) != load<uint8_t>(mb, 0)) return name;
            break;
        case GENSC_STRING: {
            const char *sa = load<const char *>(ma, 0), *sb = load<const char *>(mb, 0);
            if (!sa != !sb || (sa && std::strcmp(sa, sb))) return name;
            break;
        }
        case GENSC_MESSAGE: {
            std::string d = diff(nested(f), ma, mb);
            if (!d.empty()) return name + " > " + d;
            break;
        }
        default: {
            uint32_t na = count_of(f, a), nb = count_of(f, b);
            if (na != nb) return name + " count " + std::to_string(na) + " vs " + std::to_string(nb);
            const char *xa = load<const char *>(ma, 0), *xb = load<const char *>(mb, 0);
            if (f.kind == GENSC_REP_MESSAGE) {
                const Type &nt = nested(f);
                for (uint32_t k = 0; k < na; ++k) {
                    std::string d = diff(nt, xa + k * nt.size, xb + k * nt.size);
                    if (!d.empty()) return name + "[" + std::to_string(k) + "] > " + d;
                }
            } else if (na && std::memcmp(xa, xb, na * (f.kind == GENSC_REP_UINT64 ? 8 : 4))) {
                return name + " elements";
            }
        }
        }
    }
    return "";
}

bool empty_packed_written(const Type &t, const void *rec) {
    for (unsigned i = 0; i < t.nfields; ++i) {
        const Field &f = t.fields[i];
        const void *mem = at(rec, f.offset);
        if (f.kind == GENSC_PACKED_UINT32 && bit(t, rec, i) && !count_of(f, rec)) return true;
        if (f.kind == GENSC_MESSAGE) {
            const Type &nt = nested(f);
            if ((bit(t, rec, i) || encoded_length(nt, mem)) && empty_packed_written(nt, mem)) return true;
        }
        if (f.kind == GENSC_REP_MESSAGE && bit(t, rec, i)) {
            const Type &nt = nested(f);
            const char *a = load<const char *>(mem, 0);
            for (uint32_t k = 0, n = count_of(f, rec); k < n; ++k)
                if (empty_packed_written(nt, a + k * nt.size)) return true;
        }
    }
    return false;
}

bool empty_repeated_present(const Type &t, const void *rec) {
    for (unsigned i = 0; i < t.nfields; ++i) {
        const Field &f = t.fields[i];
        const void *mem = at(rec, f.offset);
        if (gensc_meta::is_repeated(f) && bit(t, rec, i) && !count_of(f, rec)) return true;
        if (f.kind == GENSC_MESSAGE && empty_repeated_present(nested(f), mem)) return true;
        if (f.kind == GENSC_REP_MESSAGE) {
            const Type &nt = nested(f);
            const char *a = load<const char *>(mem, 0);
            for (uint32_t k = 0, n = count_of(f, rec); k < n; ++k)
                if (empty_repeated_present(nt, a + k * nt.size)) return true;
        }
    }
    return false;
}

void drop_empty_repeated(const Type &t, void *rec) {
    for (unsigned i = 0; i < t.nfields; ++i) {
        const Field &f = t.fields[i];
        void *mem = at(rec, f.offset);
        if (gensc_meta::is_repeated(f) && !count_of(f, rec)) set_bit(t, rec, i, false);
        if (f.kind == GENSC_MESSAGE) drop_empty_repeated(nested(f), mem);
        if (f.kind == GENSC_REP_MESSAGE) {
            const Type &nt = nested(f);
            char *a = load<char *>(mem, 0);
            for (uint32_t k = 0, n = count_of(f, rec); k < n; ++k) drop_empty_repeated(nt, a + k * nt.size);
        }
    }
}

bool owns_nothing(const Type &t, const void *rec) {
    for (unsigned i = 0; i < t.nfields; ++i) {
        const Field &f = t.fields[i];
        const void *mem = at(rec, f.offset);
        if (f.kind == GENSC_STRING && load<const void *>(mem, 0)) return false;
        if (gensc_meta::is_repeated(f) && (load<const void *>(mem, 0) || load<uint32_t>(rec, f.count_offset)))
            return false;
        if (f.kind == GENSC_MESSAGE && !owns_nothing(nested(f), mem)) return false;
    }
    return true;
}

size_t segments_expected(const Type &t, const void *rec) {
    size_t n = encoded_length(t, rec) ? 1 : 0;
    for (unsigned i = 0; i < t.nfields; ++i) {
        const Field &f = t.fields[i];
        const void *mem = at(rec, f.offset);
        if (f.kind == GENSC_MESSAGE) {
            const Type &nt = nested(f);
            if (bit(t, rec, i) || encoded_length(nt, mem)) n += segments_expected(nt, mem);
        } else if (f.kind == GENSC_REP_MESSAGE && bit(t, rec, i)) {
            const Type &nt = nested(f);
            const char *a = load<const char *>(mem, 0);
            for (uint32_t k = 0, c = count_of(f, rec); k < c; ++k) n += segments_expected(nt, a + k * nt.size);
        }
    }
    return n;
}

uint32_t random_u32(Rng &rng) {
    static const uint32_t edges[] = {0,        1,         127,        128,        16383,      16384,     0x1fffff,
                                     0x200000, 0xfffffff, 0x10000000, 0x7fffffff, 0x80000000, 0xffffffff};
    switch (rng() % 3) {
    case 0:
        return edges[rng() % (sizeof edges / sizeof edges[0])];
    case 1:
        return static_cast<uint32_t>(rng()) >> (rng() % 32);
    default:
        return static_cast<uint32_t>(rng() % 300);
    }
}

uint64_t random_u64(Rng &rng) {
    static const uint64_t edges[] = {0,          1,          127,        128,  0xffffffffull, 0x100000000ull,
                                     1ull << 40, 1ull << 62, 1ull << 63, ~0ull};
    switch (rng() % 3) {
    case 0:
        return edges[rng() % (sizeof edges / sizeof edges[0])];
    case 1:
        return rng() >> (rng() % 64);
    default:
        return rng() % 300;
    }
}

std::string random_string(Rng &rng) {
    std::string s(rng() % 13, ' ');
    for (char &c : s) c = static_cast<char>(' ' + rng() % 95);
    return s;
}

void random_record(const Type &t, void *rec, Rng &rng, Heap &heap, const RandomOptions &o, int depth) {
    t.init(rec);
    for (unsigned i = 0; i < t.nfields; ++i) {
        const Field &f = t.fields[i];
        void *mem = at(rec, f.offset);
        const unsigned roll = rng() % 100;
        const bool set = roll < 60;
        const bool odd = o.oddities && roll >= 94;  // content without the bit, or the bit without content
        switch (f.kind) {
        case GENSC_UINT32:
            if (set || odd) store<uint32_t>(mem, 0, random_u32(rng));
            break;
        case GENSC_UINT64:
            if (set || odd) store<uint64_t>(mem, 0, random_u64(rng));
            break;
        case GENSC_BOOL:
            if (set || odd) store<uint8_t>(mem, 0, rng() & 1);
            break;
        case GENSC_STRING:
            if (set || (odd && (rng() & 1))) store<char *>(mem, 0, copy_string(random_string(rng), heap));
            break;
        case GENSC_MESSAGE:
            if ((set || odd) && depth < o.max_depth) random_record(nested(f), mem, rng, heap, o, depth + 1);
            break;
        default: {
            if (!set && !odd) break;
            uint32_t n = depth < o.max_depth ? static_cast<uint32_t>(rng() % (o.max_count + 1)) : 0;
            if (!n) break;
            const size_t esize = f.kind == GENSC_REP_UINT64 ? 8 : f.kind == GENSC_REP_MESSAGE ? nested(f).size : 4;
            char *a = static_cast<char *>(Heap::alloc(n * esize, &heap));
            for (uint32_t k = 0; k < n; ++k) {
                if (f.kind == GENSC_REP_UINT64)
                    store<uint64_t>(a, k * 8, random_u64(rng));
                else if (f.kind == GENSC_REP_MESSAGE)
                    random_record(nested(f), a + k * esize, rng, heap, o, depth + 1);
                else
                    store<uint32_t>(a, k * 4, random_u32(rng));
            }
            store<char *>(mem, 0, a);
            store<uint32_t>(rec, f.count_offset, n);
        }
        }
        if (set) set_bit(t, rec, i, true);
        if (odd && !set && (rng() & 1)) set_bit(t, rec, i, true);  // bit with whatever is (not) there
    }
}

Bytes encode(const Type &t, const void *rec) {
    size_t n = t.encode(rec, nullptr, 0, nullptr, nullptr, 0);
    Bytes b(n);
    size_t m = t.encode(rec, b.data(), b.size(), nullptr, nullptr, 0);
    if (m != n) {
        std::fprintf(stderr, "harness: %s measures %zu but encodes %zu\n", t.name, n, m);
        std::abort();
    }
    return b;
}

std::string hex(const Bytes &b) {
    std::string s;
    char buf[4];
    for (uint8_t c : b) {
        std::snprintf(buf, sizeof buf, "%02X ", c);
        s += buf;
    }
    if (!s.empty()) s.pop_back();
    return s;
}

std::string hex(const std::string &b) { return hex(Bytes(b.begin(), b.end())); }

}  // namespace gensc_test
