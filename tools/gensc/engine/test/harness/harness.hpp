// Shared pieces of the codec test suites, free of protobuf so that they run
// where there is none (the ARM build): a tracking allocator, records of any
// registered type, random records, the text form of a record, structural
// comparison. The bridge to the protobuf oracle is in oracle.hpp.
#ifndef GENSC_HARNESS_HPP
#define GENSC_HARNESS_HPP

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "gensc_meta.hpp"

namespace gensc_test {

using gensc_meta::Field;
using gensc_meta::Type;
using Rng = std::mt19937_64;
using Bytes = std::vector<uint8_t>;

// Allocator handed to the codecs through the context pointer: tracks every
// block, records each requested size and fails the nth allocation on request.
class Heap {
public:
    static void *alloc(size_t n, void *ctx);
    static void release(void *p, void *ctx);

    size_t live() const { return blocks_.size(); }
    size_t allocations() const { return allocations_; }
    const std::vector<size_t> &requests() const { return requests_; }
    void fail_at(long n) { fail_at_ = n; }  // index of the allocation to refuse, -1 none
    bool foreign_release() const { return foreign_release_; }

private:
    std::unordered_map<void *, size_t> blocks_;
    std::vector<size_t> requests_;
    size_t allocations_ = 0;
    long fail_at_ = -1;
    bool foreign_release_ = false;
};

// Zeroed storage for one record of a type.
class Record {
public:
    explicit Record(const Type &t) : type_(&t), mem_(new uint64_t[(t.size + 7) / 8 + 1]()) {}
    void *get() { return mem_.get(); }
    const void *get() const { return mem_.get(); }
    const Type &type() const { return *type_; }

private:
    const Type *type_;
    std::unique_ptr<uint64_t[]> mem_;
};

template <class T>
T load(const void *rec, uint32_t off) {
    T v;
    std::memcpy(&v, static_cast<const char *>(rec) + off, sizeof v);
    return v;
}
template <class T>
void store(void *rec, uint32_t off, T v) {
    std::memcpy(static_cast<char *>(rec) + off, &v, sizeof v);
}
inline void *at(void *rec, uint32_t off) { return static_cast<char *>(rec) + off; }
inline const void *at(const void *rec, uint32_t off) { return static_cast<const char *>(rec) + off; }

bool bit(const Type &t, const void *rec, unsigned i);
void set_bit(const Type &t, void *rec, unsigned i, bool on);

uint32_t count_of(const Field &f, const void *rec);  // 0 without an array
size_t encoded_length(const Type &t, const void *rec);
char *copy_string(const std::string &s, Heap &heap);

// "" when the records are equal member by member (strings and arrays by
// content, presence bits included), else where they first differ.
std::string diff(const Type &t, const void *a, const void *b);

// True when the encoding holds a packed field present with no element
// (tag and length 0, where protobuf writes nothing).
bool empty_packed_written(const Type &t, const void *rec);
// True when a repeated or packed field has its bit set and no element, a
// state the text format cannot express.
bool empty_repeated_present(const Type &t, const void *rec);
// Clears the presence bit of every repeated field without an element, at
// any depth: what a record says once written in text format.
void drop_empty_repeated(const Type &t, void *rec);
// True when no string or array pointer is left and every count is 0.
bool owns_nothing(const Type &t, const void *rec);
// Number of message encodings (the record's own included) that are not empty.
size_t segments_expected(const Type &t, const void *rec);

struct RandomOptions {
    int max_depth = 4;
    uint32_t max_count = 4;
    bool oddities = true;  // members set with a clear bit, set bits with null pointers
};
void random_record(const Type &t, void *rec, Rng &rng, Heap &heap, const RandomOptions &o, int depth = 0);
uint32_t random_u32(Rng &rng);
uint64_t random_u64(Rng &rng);
std::string random_string(Rng &rng);

// Initialises a record and fills it from protobuf text format, as far as the
// golden files use it: `name: value` with an unsigned decimal, true, false
// or a "string" without escapes; `name { ... }`; `name: [v, ...]` for
// repeated scalars. The elements of a repeated field may stand apart.
// Strings and arrays come from heap. False, with the place, on anything else.
bool parse_text(const Type &t, const std::string &text, void *rec, Heap &heap, std::string *error);

// Encodes, checking that measuring and encoding agree.
Bytes encode(const Type &t, const void *rec);
std::string hex(const Bytes &b);
std::string hex(const std::string &b);

}  // namespace gensc_test

#endif
