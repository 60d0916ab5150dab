// libFuzzer target of one codec library: the first byte picks a type of the
// library, the rest is decoded into it. What decoded is encoded, decoded
// again and must encode to the same bytes; a duplicate must too. Every path
// ends in free_ext, so the leak checker sees what a decode leaves behind.
//
// Seed mode (fabric_fuzz.h): one seed per golden case of its types, from the
// library's golden file (GENSC_FUZZ_GOLDEN, empty when it has none).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gensc_meta.hpp"
#include "golden.hpp"

namespace {

using gensc_meta::Type;

const std::vector<const Type *> &types() {
    static const std::vector<const Type *> t = gensc_meta::types_of(GENSC_SUITE_PROTO);
    return t;
}

struct Storage {
    explicit Storage(const Type &t) : mem((t.size + 7) / 8 + 1, 0) {}
    void *get() { return mem.data(); }
    std::vector<uint64_t> mem;
};

std::vector<uint8_t> encode(const Type &t, const void *rec) {
    size_t n = t.encode(rec, nullptr, 0, nullptr, nullptr, 0);
    std::vector<uint8_t> b(n);
    if (t.encode(rec, b.data(), b.size(), nullptr, nullptr, 0) != n) std::abort();
    return b;
}

void write_seeds(const char *dir, const char *golden) {
    std::vector<gensc_test::GoldenCase> cases;
    if (golden[0] == '\0') std::exit(0);
    std::string error;
    if (!gensc_test::parse_golden(golden, &cases, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::exit(1);
    }
    for (const auto &c : cases) {
        for (size_t i = 0; i < types().size(); ++i) {
            if (c.type != types()[i]->name) continue;
            std::string path = std::string(dir) + "/" + c.id;
            FILE *f = std::fopen(path.c_str(), "wb");
            if (!f) std::exit(1);
            std::fputc(static_cast<int>(i), f);
            if (!c.bytes.empty()) std::fwrite(c.bytes.data(), 1, c.bytes.size(), f);
            std::fclose(f);
        }
    }
    std::exit(0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    if (types().empty() || types().size() > 256) std::abort();
    const char *dir = std::getenv("FABRIC_FUZZ_SEEDS");
    if (dir) write_seeds(dir, GENSC_FUZZ_GOLDEN);
    if (std::getenv("FABRIC_FUZZ_DICT")) std::exit(0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!size) return 0;
    const Type &t = *types()[data[0] % types().size()];
    // An exact-size copy, so that any read past the end is caught.
    std::vector<uint8_t> in(data + 1, data + size);
    Storage rec(t);
    int32_t rc = t.decode(rec.get(), in.data(), in.size(), gensc_std_alloc, nullptr, 0);
    if (rc > 0 || rc < -4) std::abort();
    // A record left by a failed decode is still a record: encoding it is safe.
    std::vector<uint8_t> once = encode(t, rec.get());
    if (rc == 0) {
        Storage again(t), dup(t);
        if (t.decode(again.get(), once.data(), once.size(), gensc_std_alloc, nullptr, 0) != 0) std::abort();
        if (encode(t, again.get()) != once) std::abort();
        if (t.duplicate(dup.get(), rec.get(), gensc_std_alloc, nullptr) != 0) std::abort();
        if (encode(t, dup.get()) != once) std::abort();
        t.free_ext(again.get(), gensc_std_release, nullptr, 0);
        t.free_ext(dup.get(), gensc_std_release, nullptr, 0);
    }
    t.free_ext(rec.get(), gensc_std_release, nullptr, 0);
    return 0;
}
