// Messages through the real codec: encoded, then decoded as a receiver gets them.
#ifndef FSDB_TEST_WIRE_H
#define FSDB_TEST_WIRE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "sorrin/sorrin.gensc.h"

namespace fsdb_test {

// The codec functions are template arguments, so one class serves every message type. The decoded
// record lives as long as the object, and its destructor releases what decoding allocated.
template <typename T, size_t (*Encode)(const T *, void *, size_t, gensc_segment *, uint32_t *, uint32_t),
          int32_t (*Decode)(T *, const void *, size_t, gensc_alloc_fn, void *, uint32_t),
          void (*Release)(T *, gensc_release_fn, void *, uint32_t)>
class Wire {
public:
    // Encodes src; bytes() holds the wire form.
    explicit Wire(const T *src) {
        // Without a buffer the encoder only returns the size needed; the second call must then
        // write exactly that many bytes.
        const size_t n = Encode(src, nullptr, 0, nullptr, nullptr, 0);
        bytes_.resize(n);
        EXPECT_EQ(Encode(src, bytes_.data(), n, nullptr, nullptr, 0), n);
        decode();
    }
    explicit Wire(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) { decode(); }
    // A copy would share the decoded allocations and release them a second time.
    Wire(const Wire &) = delete;
    Wire &operator=(const Wire &) = delete;
    ~Wire() { Release(&rec_, gensc_std_release, nullptr, 0); }

    T *get() { return &rec_; }
    const std::vector<uint8_t> &bytes() const { return bytes_; }

private:
    void decode() {
        // Fields that decoding does not reach stay zero, so the release does not act on
        // indeterminate pointers.
        memset(&rec_, 0, sizeof rec_);
        EXPECT_EQ(Decode(&rec_, bytes_.data(), bytes_.size(), gensc_std_alloc, nullptr, 0), 0);
    }
    std::vector<uint8_t> bytes_;
    T rec_;
};

#define FSDB_TEST_WIRE(T) Wire<gensc_##T, gensc_##T##_encode_ext, gensc_##T##_decode_ext, gensc_##T##_free_ext>

using TopoWire = FSDB_TEST_WIRE(fsdb_topo_update);
using TopoRspWire = FSDB_TEST_WIRE(fsdb_topo_update_response_info);

}  // namespace fsdb_test

#endif
