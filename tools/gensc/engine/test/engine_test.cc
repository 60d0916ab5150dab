// The engine's own tests on the test types: the wire primitives, the
// decoder's error codes and leniencies, the encoder's presence rules, the
// segment list, ownership, and a second library nesting the first one's
// types. The generic oracle suite runs over these types as well
// (gensc_test_codec_test, gensc_test_codec_ext_test).
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "engine/test/codec_test.gensc.h"
#include "engine/test/codec_test_ext.gensc.h"
#include "harness.hpp"

#define GENSC_TWO_BYTE_TAGS 1
#include "gensc/gensc_engine.hpp"

extern "C" int gensc_c_header_check(void);

namespace gensc_test {
namespace {

TEST(GenscHeaders, CompileAndWorkAsC) { EXPECT_EQ(gensc_c_header_check(), 7); }

Bytes bytes(const std::string &hexes) {
    Bytes b;
    std::istringstream in(hexes);
    std::string tok;
    while (in >> tok) b.push_back(static_cast<uint8_t>(std::stoul(tok, nullptr, 16)));
    return b;
}

template <class Rec, class Enc>
std::string encoded(const Rec &r, Enc enc) {
    size_t n = enc(&r, nullptr, 0, nullptr, nullptr, 0);
    Bytes b(n);
    EXPECT_EQ(enc(&r, b.data(), b.size(), nullptr, nullptr, 0), n);
    return hex(b);
}

std::string encoded_all(const gensc_ct_all &r) { return encoded(r, gensc_ct_all_encode_ext); }

// ---- Primitives ---------------------------------------------------------------

TEST(GenscPrimitives, WritersStoreOnlyBelowSizeAndAlwaysAdvance) {
    uint8_t buf[12];
    std::memset(buf, 0xEE, sizeof buf);
    EXPECT_EQ(gensc_put_tag(0x08, 0, buf, 1), 1u);
    EXPECT_EQ(gensc_put_tag(0x10, 1, buf, 1), 2u);
    EXPECT_EQ(buf[0], 0x08);
    EXPECT_EQ(buf[1], 0xEE);
    EXPECT_EQ(gensc_put_tag2(0x88, 0, buf, 2), 2u);
    EXPECT_EQ(hex(Bytes(buf, buf + 2)), "88 01");
    EXPECT_EQ(gensc_put_tag2(0x88, 0, buf, 1), 2u);   // second byte does not fit
    EXPECT_EQ(gensc_put_tag2(0x78, 5, buf, 12), 6u);  // bit 7 clear: one byte
    EXPECT_EQ(gensc_put_tag2(0xD2, 0, nullptr, 0), 2u);

    std::memset(buf, 0xEE, sizeof buf);
    EXPECT_EQ(gensc_put_varint32(0xffffffffu, 0, buf, sizeof buf), 5u);
    EXPECT_EQ(hex(Bytes(buf, buf + 5)), "FF FF FF FF 0F");
    std::memset(buf, 0xEE, sizeof buf);
    EXPECT_EQ(gensc_put_varint32(300, 0, buf, 1), 2u);
    EXPECT_EQ(hex(Bytes(buf, buf + 2)), "AC EE");
    EXPECT_EQ(gensc_put_varint32(300, 7, nullptr, 0), 9u);
    EXPECT_EQ(gensc_put_varint64(~0ull, 0, buf, sizeof buf), 10u);
    EXPECT_EQ(hex(Bytes(buf, buf + 10)), "FF FF FF FF FF FF FF FF FF 01");
    std::memset(buf, 0xEE, sizeof buf);
    EXPECT_EQ(gensc_put_varint64(1ull << 40, 3, buf, 6), 9u);
    EXPECT_EQ(hex(Bytes(buf, buf + 9)), "EE EE EE 80 80 80 EE EE EE");
}

struct ReadCase {
    const char *data;
    int32_t rc32;
    uint32_t v32;
    int32_t rc64;
    uint64_t v64;
    size_t end;  // position after a successful read
};

const ReadCase kReadCases[] = {
    {"", -1, 0, -1, 0, 0},
    {"00", 0, 0, 0, 0, 1},
    {"AC 02", 0, 300, 0, 300, 2},
    {"80", -1, 0, -1, 0, 0},
    {"FF FF FF FF 0F", 0, 0xffffffffu, 0, 0xffffffffull, 5},
    // byte 5 gives only its low 4 bits to a 32-bit value
    {"81 80 80 80 70", 0, 1, 0, 1ull | (0x70ull << 28), 5},
    // a sign-extended -1: 32 bits set, or all 64
    {"FF FF FF FF FF FF FF FF FF 01", 0, 0xffffffffu, 0, ~0ull, 10},
    // longer still: continuation bytes passed over
    {"FF FF FF FF FF FF FF FF FF FF FF 01", 0, 0xffffffffu, 0, ~0ull, 12},
    {"FF FF FF FF FF FF", -1, 0, -1, 0, 0},
    {"80 80 80 80 80 80 80 80 80 7F", 0, 0, 0, 1ull << 63, 10},
};

TEST(GenscPrimitives, ReadVarints) {
    for (const ReadCase &c : kReadCases) {
        SCOPED_TRACE(c.data);
        Bytes d = bytes(c.data);
        uint32_t v32 = 12345;
        uint64_t v64 = 12345;
        size_t p32 = 0, p64 = 0;
        EXPECT_EQ(gensc_read_varint32(&v32, &p32, d.data(), d.size()), c.rc32);
        EXPECT_EQ(gensc_read_varint64(&v64, &p64, d.data(), d.size()), c.rc64);
        if (c.rc32 == 0) {
            EXPECT_EQ(v32, c.v32);
            EXPECT_EQ(p32, c.end);
        }
        if (c.rc64 == 0) {
            EXPECT_EQ(v64, c.v64);
            EXPECT_EQ(p64, c.end);
        }
        size_t p = 0;
        EXPECT_EQ(gensc_read_varint32(nullptr, &p, d.data(), d.size()), c.rc32);
    }
}

// The same cases with bytes readable past the end, as inside an enclosing
// message: values and lengths as before, and a varint still may not run
// into those bytes. Every length of value is read a word at a time too.
TEST(GenscPrimitives, ReadVarintsAheadOfTheEnd) {
    for (const ReadCase &c : kReadCases) {
        for (uint8_t pad : {0x00, 0xFF, 0x81}) {
            SCOPED_TRACE(std::string(c.data) + " then " + std::to_string(pad));
            Bytes d = bytes(c.data);
            const size_t len = d.size();
            d.insert(d.end(), 16, pad);
            // Each reader: its result, and the value and position it gave.
            struct Got {
                int32_t rc;
                uint64_t v;
                size_t end;
            };
            auto with = [&](auto zero, auto reader) {
                decltype(zero) v = 12345;
                size_t p = 0;
                int32_t rc = reader(&v, &p);
                return Got{rc, static_cast<uint64_t>(v), p};
            };
            const Got got[] = {
                with(uint32_t{}, [&](uint32_t *v, size_t *p) { return gensc_read_varint_in(v, p, d.data(), len, 16); }),
                with(uint64_t{}, [&](uint64_t *v, size_t *p) { return gensc_read_varint_in(v, p, d.data(), len, 16); }),
                with(uint64_t{}, [&](uint64_t *v, size_t *p) { return gensc_read_value_in(v, p, d.data(), len, 16); }),
            };
            const Got want[] = {{c.rc32, c.v32, c.end}, {c.rc64, c.v64, c.end}, {c.rc64, c.v64, c.end}};
            for (size_t i = 0; i < 3; ++i) {
                EXPECT_EQ(got[i].rc, want[i].rc) << i;
                if (want[i].rc == 0) {
                    EXPECT_EQ(got[i].v, want[i].v) << i;
                    EXPECT_EQ(got[i].end, want[i].end) << i;
                }
            }
        }
    }
    uint8_t buf[32];
    for (unsigned bits = 0; bits <= 64; ++bits) {
        const uint64_t v = bits == 64 ? ~0ull : (1ull << bits) - 1;
        std::memset(buf, 0x80, sizeof buf);
        const size_t n = gensc_put_varint64(v, 0, buf, sizeof buf);
        size_t p = 0;
        uint64_t out = 0;
        ASSERT_EQ(gensc_read_value_in(&out, &p, buf, n, sizeof buf - n), 0) << bits;
        EXPECT_EQ(out, v) << bits;
        EXPECT_EQ(p, n) << bits;
        uint32_t out32 = 0;
        p = 0;
        ASSERT_EQ(gensc_read_value_in(&out32, &p, buf, n, sizeof buf - n), 0) << bits;
        EXPECT_EQ(out32, static_cast<uint32_t>(v)) << bits;
        EXPECT_EQ(p, n) << bits;
    }
}

TEST(GenscPrimitives, SkipField) {
    struct {
        uint32_t wt;
        const char *data;
        int32_t rc;
        size_t end;
    } cases[] = {
        {0, "96 01 07", 0, 2},
        {0, "96", -1, 0},
        {1, "01 02 03 04 05 06 07 08 09", 0, 8},
        {1, "01 02", 0, 2},  // passes the end: stops there
        {2, "02 AA BB CC", 0, 3},
        {2, "05 AA", 0, 2},
        {2, "FF FF FF FF 0F AA", 0, 6},  // a length that would wrap a 32-bit position
        {2, "80", -1, 0},
        {5, "01 02 03 04 05", 0, 4},
        {5, "01", 0, 1},
        {3, "00", -2, 0},
        {4, "00", -2, 0},
        {6, "00", -2, 0},
        {7, "00", -2, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.wt) + ": " + c.data);
        Bytes d = bytes(c.data);
        size_t p = 0;
        EXPECT_EQ(gensc_skip_field(c.wt, &p, d.data(), d.size()), c.rc);
        if (!c.rc) {
            EXPECT_EQ(p, c.end);
        }
    }
}

// ---- Encoding -----------------------------------------------------------------

TEST(GenscEncode, WorkedExamples) {
    gensc_ct_all r;
    gensc_ct_all_init(&r);
    EXPECT_EQ(encoded_all(r), "");
    gensc_ct_all_set_u32(&r, 0xffffffffu);
    EXPECT_EQ(encoded_all(r), "08 FF FF FF FF 0F");
    gensc_ct_all_init(&r);
    gensc_ct_all_set_u16(&r, 5);
    gensc_ct_all_set_flag17(&r, true);
    gensc_ct_all_set_u26(&r, 1);
    EXPECT_EQ(encoded_all(r), "80 01 05 88 01 01 D0 01 01");
    gensc_ct_all_init(&r);
    gensc_ct_leaf leaf;
    gensc_ct_leaf_init(&leaf);
    gensc_ct_leaf_set_a(&leaf, 2);
    gensc_ct_all_set_leaves22(&r, &leaf, 1);
    EXPECT_EQ(encoded_all(r), "B2 01 02 08 02");
}

TEST(GenscEncode, PresenceRules) {
    gensc_ct_all r;
    gensc_ct_all_init(&r);
    // A nested record with content and a clear bit is written; with its bit
    // and no content it is tag and length 0.
    r.leaf.a = 1;
    r.leaf.has.a = 1;
    EXPECT_FALSE(r.has.leaf);
    EXPECT_TRUE(gensc_ct_all_has_leaf(&r));
    EXPECT_EQ(encoded_all(r), "2A 02 08 01");
    gensc_ct_all_init(&r);
    gensc_ct_all_set_plain(&r, gensc_ct_all_get_plain(&r));
    EXPECT_EQ(encoded_all(r), "5A 00");
    // A string with its bit and no pointer, an array without its bit: nothing.
    gensc_ct_all_init(&r);
    r.has.name = 1;
    uint32_t xs[] = {1, 2};
    r.r32 = xs;
    r.r32_count = 2;
    EXPECT_EQ(encoded_all(r), "");
    // The packed field present with no element still has tag and length 0.
    gensc_ct_all_init(&r);
    gensc_ct_all_set_packed32(&r, nullptr, 0);
    EXPECT_EQ(encoded_all(r), "4A 00");
    gensc_ct_all_set_packed32(&r, xs, 2);
    EXPECT_EQ(encoded_all(r), "4A 02 01 02");
    // The clear-to-1 member is written only with its bit.
    gensc_ct_all_init(&r);
    EXPECT_EQ(r.ack_type, 1u);
    EXPECT_EQ(encoded_all(r), "");
    gensc_ct_all_set_ack_type(&r, 1);
    EXPECT_EQ(encoded_all(r), "50 01");
    // A bool member is written as its byte.
    gensc_ct_all_init(&r);
    gensc_ct_all_set_flag(&r, true);
    EXPECT_EQ(encoded_all(r), "18 01");
    r.flag = 2;
    EXPECT_EQ(encoded_all(r), "18 02");
}

// Every varint length at both tag sizes, behind another field and in front
// of one, into buffers of every size around the encoding: the bytes are
// those of the byte-wise primitives, and nothing lands outside the size.
TEST(GenscEncode, EveryVarintLengthAtBothTagSizes) {
    for (unsigned bits = 0; bits <= 64; ++bits) {
        const uint64_t v = bits ? ~0ull >> (64 - bits) : 0;
        for (bool two_byte_tag : {false, true}) {
            SCOPED_TRACE(std::to_string(bits) + (two_byte_tag ? " bits, field 23" : " bits, field 2"));
            gensc_ct_all r;
            gensc_ct_all_init(&r);
            gensc_ct_all_set_u32(&r, 300);
            if (two_byte_tag)
                gensc_ct_all_set_u23(&r, v);
            else
                gensc_ct_all_set_u64(&r, v);
            gensc_ct_all_set_u26(&r, 1);
            uint8_t want[32];
            size_t n = gensc_put_varint32(300, gensc_put_tag(0x08, 0, want, sizeof want), want, sizeof want);
            n = two_byte_tag ? gensc_put_tag2(23 << 3, n, want, sizeof want)
                             : gensc_put_tag(0x10, n, want, sizeof want);
            n = gensc_put_varint64(v, n, want, sizeof want);
            n = gensc_put_varint32(1, gensc_put_tag2(26 << 3, n, want, sizeof want), want, sizeof want);
            for (size_t size = 0; size <= n + 16; ++size) {
                Bytes buf(n + 24, 0xEE);
                ASSERT_EQ(gensc_ct_all_encode_ext(&r, buf.data(), size, nullptr, nullptr, 0), n) << size;
                for (size_t k = 0; k < buf.size(); ++k)
                    ASSERT_EQ(buf[k], k < std::min(size, n) ? want[k]
                                      : k >= size           ? 0xEE
                                                            : buf[k])
                        << k << " of " << size;
            }
        }
    }
}

TEST(GenscEncode, ShortBufferNeverSplitsAString) {
    gensc_ct_all r;
    gensc_ct_all_init(&r);
    gensc_ct_all_set_u32(&r, 7);
    gensc_ct_all_set_name(&r, "hello");
    EXPECT_EQ(encoded_all(r), "08 07 22 05 68 65 6C 6C 6F");
    for (size_t size = 0; size < 9; ++size) {
        for (bool forwards : {false, true}) {
            // Without a segment list the place of the string is cleared, with one
            // (forwards only) it is left as it was.
            Bytes buf(12, 0xEE);
            uint32_t count = 0;
            EXPECT_EQ(gensc_ct_all_encode_ext(&r, buf.data(), size, nullptr, forwards ? &count : nullptr, 0), 9u);
            Bytes w = bytes("08 07 22 05 EE EE EE EE EE EE EE EE");
            for (size_t k = 0; k < 12; ++k)
                if (k >= size)
                    w[k] = 0xEE;
                else if (k >= 4 && !forwards)
                    w[k] = 0x00;
            EXPECT_EQ(hex(buf), hex(w)) << size << (forwards ? " forwards" : "");
        }
    }
    Bytes buf(9);
    EXPECT_EQ(gensc_ct_all_encode_ext(&r, buf.data(), 9, nullptr, nullptr, 0), 9u);
    EXPECT_EQ(hex(buf), "08 07 22 05 68 65 6C 6C 6F");
    Bytes big(64, 0xEE);
    EXPECT_EQ(gensc_ct_all_encode_ext(&r, big.data(), big.size(), nullptr, nullptr, 0), 9u);
    EXPECT_EQ(hex(Bytes(big.begin(), big.begin() + 9)), "08 07 22 05 68 65 6C 6C 6F");
}

TEST(GenscEncode, SegmentList) {
    gensc_ct_mid m;
    gensc_ct_mid_init(&m);
    gensc_ct_leaf_set_a(&gensc_ct_mid_get_all(&m)->leaf, 1);
    gensc_ct_mid_set_tag(&m, 3);
    Bytes buf(8);
    gensc_segment segs[4] = {};
    uint32_t count = 4;
    ASSERT_EQ(gensc_ct_mid_encode_ext(&m, buf.data(), buf.size(), segs, &count, 0), 8u);
    EXPECT_EQ(hex(buf), "0A 04 2A 02 08 01 18 03");
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(segs[0].addr, buf.data() + 4);  // leaf, then all, then the record itself
    EXPECT_EQ(segs[0].len, 2u);
    EXPECT_EQ(segs[1].addr, buf.data() + 2);
    EXPECT_EQ(segs[1].len, 4u);
    EXPECT_EQ(segs[2].addr, buf.data());
    EXPECT_EQ(segs[2].len, 8u);
    // A list of one keeps the first pair and counts the rest.
    gensc_segment one[2] = {{nullptr, 0}, {nullptr, 77}};
    count = 1;
    ASSERT_EQ(gensc_ct_mid_encode_ext(&m, buf.data(), buf.size(), one, &count, 0), 8u);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(one[0].addr, buf.data() + 4);
    EXPECT_EQ(one[1].len, 77u);
    // Measuring with a count only counts.
    count = 0;
    EXPECT_EQ(gensc_ct_mid_encode_ext(&m, nullptr, 0, nullptr, &count, 0), 8u);
    EXPECT_EQ(count, 3u);
    // An empty record adds no pair.
    gensc_ct_mid_init(&m);
    count = 4;
    EXPECT_EQ(gensc_ct_mid_encode_ext(&m, buf.data(), buf.size(), segs, &count, 0), 0u);
    EXPECT_EQ(count, 0u);
}

// ---- Decoding -----------------------------------------------------------------

enum Alloc { kHeap, kNone, kFailFirst };

struct DecodeCase {
    const char *name;
    const char *data;
    int32_t rc;
    Alloc alloc = kHeap;
};

void PrintTo(const DecodeCase &c, std::ostream *os) { *os << c.name << ": " << c.data; }

class GenscDecodeTable : public testing::TestWithParam<DecodeCase> {};

// Each input decodes into ct_all with the given result; whatever was left
// attached goes back through free_ext.
TEST_P(GenscDecodeTable, ResultAndNoLeak) {
    const DecodeCase &c = GetParam();
    Bytes d = bytes(c.data);
    Heap heap;
    if (c.alloc == kFailFirst) heap.fail_at(0);
    gensc_ct_all r;
    int32_t rc = gensc_ct_all_decode_ext(&r, d.data(), d.size(), c.alloc == kNone ? nullptr : Heap::alloc, &heap, 0);
    EXPECT_EQ(rc, c.rc);
    gensc_ct_all_free_ext(&r, Heap::release, &heap, 0);
    EXPECT_EQ(heap.live(), 0u);
    EXPECT_TRUE(owns_nothing(*gensc_meta::find("ct_all"), &r));
}

const DecodeCase kDecodeCases[] = {
    {"empty", "", 0},
    {"tag_truncated", "08 01 80", -1},
    {"value_truncated", "08 AC", -1},
    {"overlong_value_truncated", "08 FF FF FF FF FF FF", -1},
    {"u64_truncated", "10 FF FF FF FF FF FF FF FF FF", -1},
    {"string_past_end", "22 05 61", -1},
    {"string_length_truncated", "22 85", -1},
    {"message_past_end", "2A 05 08 01", -1},
    {"nested_truncated", "2A 02 08 80", -1},
    {"nested_value_runs_into_the_next_field", "2A 03 10 FF FF 68 01 68 01 68 01 68 01 68 01", -1},
    {"nested_length_runs_into_the_next_field", "2A 02 22 85 68 01 68 01 68 01 68 01 68 01", -1},
    {"run_element_past_end", "42 00 42 03 08", -1},
    {"run_tag_truncated", "30 01 80", -1},
    {"packed_past_end", "4A 05 01", -1},
    {"packed_element_truncated", "4A 01 80", -1},
    {"uint32_as_length_delimited", "0A 01 07", -3},
    {"string_as_varint", "20 01", -3},
    {"message_as_varint", "28 01", -3},
    {"repeated_sent_packed", "32 01 05", -3},
    {"packed_sent_unpacked", "48 05", -3},
    {"repeated_message_as_fixed32", "45 00 00 00 00", -3},
    {"two_byte_tag_wrong_type", "D2 01 00", -3},
    {"undeclared_group_start", "08 01 DB 01", -2},
    {"undeclared_group_end", "DC 01", -2},
    {"undeclared_wire_type_6", "DE 01", -2},
    {"undeclared_wire_type_7", "DF 01", -2},
    {"field_zero_group", "03", -2},
    {"nested_group", "2A 01 03", -2},
    {"undeclared_skipped", "00 05 D8 01 01 D9 01 01 02 03 04 05 06 07 08 DA 01 01 AA DD 01 01 02 03 04", 0},
    {"undeclared_fixed64_past_end", "08 07 D9 01 01 02", 0},
    {"undeclared_length_past_end", "08 07 DA 01 FF FF FF FF 0F 01", 0},
    {"undeclared_fixed32_past_end", "08 07 DD 01 01", 0},
    {"undeclared_length_truncated", "DA 01 80", -1},
    {"second_run", "30 01 08 05 30 02", -1},
    {"second_run_of_messages", "42 00 08 01 42 00", -1},
    {"second_run_two_byte_tag", "A0 01 01 08 01 A0 01 02", -1},
    {"second_packed", "4A 01 05 4A 01 06", -1},
    {"string_twice", "22 01 61 22 01 62", -1},
    {"string_twice_empty", "22 00 22 00", -1},
    {"nested_twice_with_memory", "2A 03 22 01 61 2A 00", -1},
    {"nested_twice_no_memory", "2A 02 08 01 2A 02 10 05", 0},
    {"no_allocator_scalars", "08 01 10 02 18 01 2A 02 08 01", 0},
    {"no_allocator_string", "08 01 22 01 61", -4, kNone},
    {"no_allocator_run", "30 01", -4, kNone},
    {"no_allocator_packed", "4A 00", -4, kNone},
    {"no_allocator_nested_string", "2A 03 22 01 61", -4, kNone},
    {"failing_allocator_string", "22 01 61", -4, kFailFirst},
    {"failing_allocator_run", "42 00 42 00", -4, kFailFirst},
};

INSTANTIATE_TEST_SUITE_P(Inputs, GenscDecodeTable, testing::ValuesIn(kDecodeCases),
                         [](const testing::TestParamInfo<DecodeCase> &i) { return std::string(i.param.name); });

TEST(GenscDecode, FailingNestedAllocationLeaksNothing) {
    // The second allocation (the string inside the first element) fails.
    Bytes d = bytes("42 03 22 01 61 42 00");
    Heap heap;
    heap.fail_at(1);
    gensc_ct_all r;
    EXPECT_EQ(gensc_ct_all_decode_ext(&r, d.data(), d.size(), Heap::alloc, &heap, 0), -4);
    EXPECT_EQ(r.leaves_count, 2u);  // the array stays attached, its bit clear
    EXPECT_FALSE(r.has.leaves);
    gensc_ct_all_free_ext(&r, Heap::release, &heap, 0);
    EXPECT_EQ(heap.live(), 0u);
}

TEST(GenscDecode, Leniencies) {
    Heap heap;
    gensc_ct_all r;
    auto decode = [&](const char *h) {
        Bytes d = bytes(h);
        gensc_ct_all_free_ext(&r, Heap::release, &heap, 0);
        return gensc_ct_all_decode_ext(&r, d.data(), d.size(), Heap::alloc, &heap, 0);
    };
    gensc_ct_all_init(&r);
    // A longer 32-bit varint, and the high bits of byte 5 dropped.
    ASSERT_EQ(decode("08 FF FF FF FF FF FF FF FF FF 01"), 0);
    EXPECT_EQ(r.u32, 0xffffffffu);
    ASSERT_EQ(decode("08 81 80 80 80 70"), 0);
    EXPECT_EQ(r.u32, 1u);
    // The last scalar wins; a bool reads any non-zero value as 1.
    ASSERT_EQ(decode("08 01 08 02 18 05"), 0);
    EXPECT_EQ(r.u32, 2u);
    EXPECT_EQ(r.flag, 1);
    EXPECT_EQ(encoded_all(r), "08 02 18 01");
    // A nested message met again replaces the first.
    ASSERT_EQ(decode("2A 02 08 01 2A 02 10 05"), 0);
    EXPECT_FALSE(r.leaf.has.a);
    EXPECT_EQ(r.leaf.b, 5u);
    // Later tags of a run are not checked for their wire type.
    ASSERT_EQ(decode("30 01 32 02"), 0);
    ASSERT_EQ(r.r32_count, 2u);
    EXPECT_EQ(r.r32[1], 2u);
    // Fields out of order; one run of each repeated field, wherever it stands.
    ASSERT_EQ(decode("38 09 30 01 30 02 08 04 38 0A"), -1);
    ASSERT_EQ(decode("38 09 38 0A 30 01 30 02 08 04"), 0);
    EXPECT_EQ(r.r64_count, 2u);
    EXPECT_EQ(r.r32_count, 2u);
    // A packed element that starts inside the region may end behind it; the
    // decode goes on at the region's end (here: field 0, wire type 1, past the end).
    ASSERT_EQ(decode("4A 01 80 01"), 0);
    ASSERT_EQ(r.packed32_count, 1u);
    EXPECT_EQ(r.packed32[0], 128u);
    // An empty packed region asks for 0 bytes.
    ASSERT_EQ(decode("4A 00"), 0);
    EXPECT_TRUE(r.has.packed32);
    EXPECT_EQ(r.packed32_count, 0u);
    EXPECT_EQ(heap.requests().back(), 0u);
    EXPECT_EQ(encoded_all(r), "4A 00");
    // An embedded NUL ends the string for readers.
    ASSERT_EQ(decode("22 03 61 00 62"), 0);
    EXPECT_STREQ(r.name, "a");
    // Undeclared fields of wire type 1, 2 or 5 reaching past the end end the
    // decode successfully with what came before.
    ASSERT_EQ(decode("08 07 D9 01 01 02"), 0);
    EXPECT_EQ(r.u32, 7u);
    gensc_ct_all_free_ext(&r, Heap::release, &heap, 0);
    EXPECT_EQ(heap.live(), 0u);
}

// Long runs of repeated varints, read a block at a time where the data
// allows, give what the byte loop gives: every value length (zero-padded
// and overlong ones too), a 64-bit value cut to a 32-bit field, and each
// way a run can end or go on, at places across many blocks, also inside a
// nested record followed by more fields.
struct RunEnd {
    const char *name;
    const char *after;  // bytes behind the run ("" when it ends the data)
    int32_t rc;
};

void put_varint(Bytes *b, uint64_t v, unsigned pad) {
    while (v > 127 || pad) {
        b->push_back(static_cast<uint8_t>(v | 0x80u));
        v >>= 7;
        if (!v && pad) --pad;
    }
    b->push_back(static_cast<uint8_t>(v));
}

TEST(GenscDecode, LongRunsReadAsTheByteLoopDoes) {
    const RunEnd ends[] = {
        {"end_of_data", "", 0},
        {"another_field", "08 07", 0},
        // Far enough from the end that the block walk reaches the tag.
        {"field_with_a_two_byte_tag",
         "C0 01 07"
         " 08 07 08 07 08 07 08 07 08 07 08 07 08 07 08 07 08 07 08 07"
         " 08 07 08 07 08 07 08 07 08 07 08 07 08 07 08 07 08 07 08 07"
         " 08 07 08 07 08 07 08 07 08 07 08 07 08 07 08 07 08 07 08 07"
         " 08 07 08 07 08 07 08 07 08 07 08 07 08 07 08 07 08 07 08 07",
         0},
        {"second_run", "08 07 38 01 30 01", -1},
        {"value_truncated", "38 FF FF", -1},
        {"tag_truncated", "B8", -1},
    };
    const size_t counts[] = {1, 5, 7, 8, 9, 40, 300};
    Heap heap;
    uint64_t x = 0x243f6a8885a308d3ull;
    for (const RunEnd &e : ends) {
        for (size_t count : counts) {
            for (bool nested : {false, true}) {
                SCOPED_TRACE(std::string(e.name) + " count " + std::to_string(count) + (nested ? " nested" : ""));
                // r64 (tag 38) then r32 (tag 30); the tag of some elements
                // has two bytes or another wire type, which the run takes.
                Bytes run;
                std::vector<uint64_t> want64, want32;
                for (size_t k = 0; k < 2 * count; ++k) {
                    const bool r64 = k < count;
                    x = x * 6364136223846793005ull + 1442695040888963407ull;
                    const uint64_t v = x >> (x % 64);
                    const size_t i = k % count;
                    if (i && i % 37 == 0)
                        run.insert(run.end(), {static_cast<uint8_t>(r64 ? 0xB8 : 0xB0), 0x00});
                    else
                        run.push_back(
                            static_cast<uint8_t>(i && i % 29 == 0 ? (r64 ? 0x39 : 0x31) : (r64 ? 0x38 : 0x30)));
                    put_varint(&run, v, i % 11 == 3 ? static_cast<unsigned>(i % 5) : 0);
                    (r64 ? want64 : want32).push_back(r64 ? v : static_cast<uint32_t>(v));
                }
                Bytes tailb = bytes(e.after);
                run.insert(run.end(), tailb.begin(), tailb.end());
                Bytes d = run;
                if (nested) {
                    // ct_mid: all = the run, then fields ct_mid does not
                    // declare that look like the run's elements, and tag = 3
                    d = {0x0A};
                    put_varint(&d, run.size(), 0);
                    d.insert(d.end(), run.begin(), run.end());
                    for (int k = 0; k < 20; ++k) d.insert(d.end(), {0x30, 0x01, 0x38, 0x01});
                    d.insert(d.end(), {0x18, 0x03});
                }
                gensc_ct_mid m;
                gensc_ct_all_init(&m.all);
                const int32_t rc = nested ? gensc_ct_mid_decode_ext(&m, d.data(), d.size(), Heap::alloc, &heap, 0)
                                          : gensc_ct_all_decode_ext(&m.all, d.data(), d.size(), Heap::alloc, &heap, 0);
                EXPECT_EQ(rc, e.rc);
                if (e.rc == 0) {
                    ASSERT_EQ(m.all.r64_count, count);
                    ASSERT_EQ(m.all.r32_count, count);
                    EXPECT_EQ(std::vector<uint64_t>(m.all.r64, m.all.r64 + count), want64);
                    EXPECT_EQ(std::vector<uint64_t>(m.all.r32, m.all.r32 + count), want32);
                    if (nested) {
                        EXPECT_EQ(m.tag, 3u);
                    }
                }
                if (nested)
                    gensc_ct_mid_free_ext(&m, Heap::release, &heap, 0);
                else
                    gensc_ct_all_free_ext(&m.all, Heap::release, &heap, 0);
                EXPECT_EQ(heap.live(), 0u);
            }
        }
    }
}

void *null_for_empty(size_t n, void *ctx) { return n ? Heap::alloc(n, ctx) : nullptr; }

TEST(GenscDecode, EmptyPackedWithAllocatorGivingNothing) {
    Bytes d = bytes("4A 00");
    Heap heap;
    gensc_ct_all r;
    EXPECT_EQ(gensc_ct_all_decode_ext(&r, d.data(), d.size(), null_for_empty, &heap, 0), -4);
    EXPECT_FALSE(r.has.packed32);
}

TEST(GenscDecode, ClearToOneMembers) {
    Heap heap;
    gensc_ct_mid m;
    Bytes d = bytes("0A 00 12 00 12 02 50 03 12 00");
    ASSERT_EQ(gensc_ct_mid_decode_ext(&m, d.data(), d.size(), Heap::alloc, &heap, 0), 0);
    EXPECT_EQ(m.all.ack_type, 1u);
    EXPECT_EQ(m.all.one25, 1u);
    EXPECT_FALSE(m.all.has.ack_type);
    ASSERT_EQ(m.alls_count, 3u);
    EXPECT_EQ(m.alls[0].ack_type, 1u);
    EXPECT_EQ(m.alls[1].ack_type, 3u);
    EXPECT_TRUE(m.alls[1].has.ack_type);
    EXPECT_EQ(m.alls[2].one25, 1u);
    gensc_ct_mid dup;
    ASSERT_EQ(gensc_ct_mid_duplicate(&dup, &m, Heap::alloc, &heap), 0);
    EXPECT_EQ(dup.alls[2].ack_type, 1u);
    EXPECT_NE(dup.alls, m.alls);
    gensc_ct_mid_free_ext(&dup, Heap::release, &heap, 0);
    gensc_ct_mid_free_ext(&m, Heap::release, &heap, 0);
    EXPECT_EQ(heap.live(), 0u);
}

// Elements behind one that fails stay zero-filled (not initialised).
TEST(GenscDecode, FailedElementLeavesTheRestZeroFilled) {
    Heap heap;
    gensc_ct_mid m;
    Bytes d = bytes("12 00 12 01 03 12 00");
    ASSERT_EQ(gensc_ct_mid_decode_ext(&m, d.data(), d.size(), Heap::alloc, &heap, 0), -2);
    ASSERT_EQ(m.alls_count, 3u);
    EXPECT_FALSE(m.has.alls);
    EXPECT_EQ(m.alls[0].ack_type, 1u);
    EXPECT_EQ(m.alls[2].ack_type, 0u);
    gensc_ct_mid_free_ext(&m, Heap::release, &heap, 0);
    EXPECT_EQ(heap.live(), 0u);
}

TEST(GenscDecode, IntoARecordStillHoldingMemoryDropsIt) {
    Heap heap;
    gensc_ct_all r;
    Bytes d = bytes("22 01 61");
    ASSERT_EQ(gensc_ct_all_decode_ext(&r, d.data(), d.size(), Heap::alloc, &heap, 0), 0);
    char *first = r.name;
    ASSERT_EQ(gensc_ct_all_decode_ext(&r, d.data(), d.size(), Heap::alloc, &heap, 0), 0);
    EXPECT_NE(r.name, first);
    EXPECT_EQ(heap.live(), 2u);  // the caller should have freed first
    Heap::release(first, &heap);
    gensc_ct_all_free_ext(&r, Heap::release, &heap, 0);
    EXPECT_EQ(heap.live(), 0u);
}

// ---- Duplicate and free -------------------------------------------------------

TEST(GenscDuplicate, CopiesEverythingAndReportsWhatItCouldNotGet) {
    gensc_ct_all r;
    gensc_ct_all_init(&r);
    uint64_t big[] = {1, 2, 3};
    gensc_ct_leaf leaves[2];
    gensc_ct_leaf_init(&leaves[0]);
    gensc_ct_leaf_init(&leaves[1]);
    gensc_ct_leaf_set_s(&leaves[1], "inner");
    gensc_ct_all_set_name(&r, "outer");
    gensc_ct_all_set_r64(&r, big, 3);
    gensc_ct_all_set_leaves(&r, leaves, 2);
    gensc_ct_all_set_u24(&r, 24);
    gensc_ct_all_set_packed32(&r, nullptr, 0);
    const std::string want = encoded_all(r);

    Heap heap;
    gensc_ct_all d;
    ASSERT_EQ(gensc_ct_all_duplicate(&d, &r, Heap::alloc, &heap), 0);
    EXPECT_EQ(encoded_all(d), want);
    EXPECT_NE(d.name, r.name);
    EXPECT_NE(d.leaves[1].s, leaves[1].s);
    EXPECT_EQ(d.packed32, nullptr);  // count 0: no array
    EXPECT_TRUE(d.has.packed32);
    gensc_ct_all_free_ext(&d, Heap::release, &heap, 0);

    // The inner string is the third allocation (name, r64, leaves, inner).
    Heap failing;
    failing.fail_at(3);
    ASSERT_EQ(gensc_ct_all_duplicate(&d, &r, Heap::alloc, &failing), -4);
    EXPECT_EQ(d.leaves[1].s, nullptr);
    EXPECT_FALSE(d.leaves[1].has.s);
    EXPECT_STREQ(d.name, "outer");
    EXPECT_EQ(d.u24, 24u);
    gensc_ct_all_free_ext(&d, Heap::release, &failing, 0);
    EXPECT_EQ(failing.live(), 0u);
    EXPECT_EQ(heap.live(), 0u);
}

TEST(GenscFree, ReleasesEverythingOnceAndKeepsScalars) {
    Heap heap;
    gensc_ct_deep r;
    Bytes d = bytes("0A 07 0A 05 22 01 61 30 01 12 04 0A 02 30 05 1A 01 7A");
    ASSERT_EQ(gensc_ct_deep_decode_ext(&r, d.data(), d.size(), Heap::alloc, &heap, 0), 0);
    EXPECT_EQ(heap.live(), 5u);
    gensc_ct_deep_free_ext(&r, Heap::release, &heap, 0);
    EXPECT_EQ(heap.live(), 0u);
    EXPECT_EQ(r.note, nullptr);
    EXPECT_EQ(r.mids, nullptr);
    EXPECT_EQ(r.mids_count, 0u);
    EXPECT_EQ(r.mid.all.name, nullptr);
    EXPECT_EQ(r.mid.all.r32, nullptr);
    EXPECT_TRUE(r.has.note);  // presence bits stay
    gensc_ct_deep_free_ext(&r, Heap::release, &heap, 0);
    EXPECT_FALSE(heap.foreign_release());
}

// ---- A library nesting another library's types ----------------------------------

TEST(GenscForeignTypes, EncodedDecodedAndFreedThroughTheOtherLibrary) {
    gensc_cx_outer o;
    gensc_cx_outer_init(&o);
    gensc_ct_leaf_set_s(gensc_cx_outer_get_leaf(&o), "x");
    gensc_ct_scalars plains[2];
    gensc_ct_scalars_init(&plains[0]);
    gensc_ct_scalars_init(&plains[1]);
    gensc_ct_scalars_set_a(&plains[1], 9);
    gensc_cx_outer_set_plains(&o, plains, 2);
    EXPECT_EQ(gensc_cx_outer_get_all(&o)->ack_type, 1u);
    const std::string want = "0A 03 22 01 78 22 00 22 02 08 09";
    EXPECT_EQ(encoded(o, gensc_cx_outer_encode_ext), want);

    Heap heap;
    gensc_cx_outer back;
    Bytes b = bytes(want);
    ASSERT_EQ(gensc_cx_outer_decode_ext(&back, b.data(), b.size(), Heap::alloc, &heap, 0), 0);
    EXPECT_STREQ(back.leaf.s, "x");
    EXPECT_EQ(back.all.ack_type, 1u);
    ASSERT_EQ(back.plains_count, 2u);
    EXPECT_EQ(back.plains[1].a, 9u);
    // A second copy of a nested record holding memory is refused there too.
    Bytes twice = bytes("0A 03 22 01 78 0A 00");
    gensc_cx_outer t2;
    EXPECT_EQ(gensc_cx_outer_decode_ext(&t2, twice.data(), twice.size(), Heap::alloc, &heap, 0), -1);
    gensc_cx_outer_free_ext(&t2, Heap::release, &heap, 0);
    gensc_cx_outer_free_ext(&back, Heap::release, &heap, 0);
    EXPECT_EQ(heap.live(), 0u);
}

}  // namespace
}  // namespace gensc_test
