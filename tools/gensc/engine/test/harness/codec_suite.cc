// The suite every codec library runs over all of its types, with the
// protobuf code of the same .proto file as the independent oracle, and over
// every case of its golden file. GENSC_SUITE_ID is the library's target (the
// prefix of every test name), GENSC_SUITE_PROTO its .proto file,
// GENSC_SUITE_LIBRARY the library file, GENSC_SUITE_NM the nm that reads it,
// GENSC_SUITE_GOLDEN its golden file ("" when it has none). Without
// GENSC_SUITE_ORACLE (no protobuf for the target, as on ARM) the suite runs
// what needs no protobuf: the golden cases then stand on their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>

#include "golden.hpp"
#include "harness.hpp"

#if GENSC_SUITE_ORACLE
#include <google/protobuf/text_format.h>
#include <google/protobuf/util/message_differencer.h>

#include "oracle.hpp"
#endif

namespace gensc_test {
namespace {

constexpr int kRounds = 150;

std::vector<const Type *> suite_types() { return gensc_meta::types_of(GENSC_SUITE_PROTO); }

std::string type_name(const testing::TestParamInfo<const Type *> &info) { return info.param->name; }

class CodecTypes : public testing::TestWithParam<const Type *> {
protected:
    const Type &t() const { return *GetParam(); }
    uint64_t seed(int round) const { return std::hash<std::string>{}(t().name) ^ (round * 0x9e3779b97f4a7c15ull); }
};

// An initialised record writes nothing, and reads back from nothing; each
// accessor's presence bit is the engine's bit of that field.
TEST_P(CodecTypes, InitialisedRecordAndAccessors) {
    Record r(t()), back(t());
    t().init(r.get());
    EXPECT_FALSE(t().has_any(r.get()));
    EXPECT_EQ(t().encode(r.get(), nullptr, 0, nullptr, nullptr, 0), 0u);
    EXPECT_EQ(t().decode(back.get(), nullptr, 0, nullptr, nullptr, 0), 0);
    EXPECT_EQ(diff(t(), r.get(), back.get()), "");
    for (unsigned i = 0; i < t().nfields; ++i) {
        const Field &f = t().fields[i];
        SCOPED_TRACE(f.name);
        if (f.kind <= GENSC_BOOL) {
            uint64_t v = 0;
            std::memcpy(&v, at(r.get(), f.offset), f.kind == GENSC_UINT64 ? 8 : f.kind == GENSC_UINT32 ? 4 : 1);
            EXPECT_EQ(v, f.clear_value);
        }
        set_bit(t(), r.get(), i, true);
        EXPECT_TRUE(f.has(r.get()));
        EXPECT_TRUE(t().has_any(r.get()));
        f.clear(r.get());
        EXPECT_FALSE(bit(t(), r.get(), i));
        EXPECT_FALSE(f.has(r.get()));
        EXPECT_EQ(diff(t(), r.get(), back.get()), "");
    }
}

// Our encoding of random records decodes back to what encodes to the same
// bytes. A short buffer: the full length comes back and nothing is written
// past the size. What is written is the encoding's own bytes; a string that
// does not fit whole is not copied (its place is cleared, or untouched when
// a segment list makes the encoder write forwards only).
TEST_P(CodecTypes, RoundTripAndShortBuffer) {
    for (int round = 0; round < kRounds; ++round) {
        Rng rng(seed(round));
        Heap heap;
        Record r(t()), back(t());
        random_record(t(), r.get(), rng, heap, RandomOptions{});
        Bytes ours = encode(t(), r.get());
        ASSERT_EQ(t().decode(back.get(), ours.data(), ours.size(), Heap::alloc, &heap, 0), 0) << hex(ours);
        ASSERT_EQ(hex(encode(t(), back.get())), hex(ours));
        t().free_ext(back.get(), Heap::release, &heap, 0);

        std::vector<size_t> sizes;
        for (size_t size = 0; size <= ours.size() + 1; ++size)
            if (ours.size() <= 160 || size % 37 == 0 || size + 2 >= ours.size()) sizes.push_back(size);
        for (size_t size : sizes) {
            for (bool with_segments : {false, true}) {
                Bytes buf(std::max(size, ours.size()) + 8, 0xEE);
                uint32_t count = 0;
                ASSERT_EQ(t().encode(r.get(), buf.data(), size, nullptr, with_segments ? &count : nullptr, 0),
                          ours.size());
                const uint8_t gap = with_segments ? 0xEE : 0x00;
                for (size_t k = 0; k < buf.size(); ++k) {
                    if (k >= size) {
                        ASSERT_EQ(buf[k], 0xEE) << "byte " << k << " written past size " << size;
                    } else if (size >= ours.size()) {  // it fits: the encoding from the start
                        if (k < ours.size()) {
                            ASSERT_EQ(buf[k], ours[k]) << "byte " << k << " of " << size;
                        }
                    } else if (buf[k] != gap) {
                        ASSERT_EQ(buf[k], ours[k]) << "byte " << k << " of " << size;
                    }
                }
            }
        }
        t().free_ext(r.get(), Heap::release, &heap, 0);
        ASSERT_EQ(heap.live(), 0u);
    }
}

// The segment list: one pair per non-empty message encoding, each nested
// one before the one that holds it, the record's own last; pairs beyond the
// capacity are counted and not stored.
TEST_P(CodecTypes, SegmentList) {
    for (int round = 0; round < kRounds / 3; ++round) {
        Rng rng(seed(round));
        Heap heap;
        Record r(t());
        random_record(t(), r.get(), rng, heap, RandomOptions{});
        Bytes ours = encode(t(), r.get());
        const size_t expected = segments_expected(t(), r.get());
        std::vector<gensc_segment> segs(expected + 2, gensc_segment{nullptr, 12345});
        Bytes buf(ours.size());
        uint32_t count = static_cast<uint32_t>(segs.size());
        ASSERT_EQ(t().encode(r.get(), buf.data(), buf.size(), segs.data(), &count, 0), ours.size());
        ASSERT_EQ(count, expected);
        ASSERT_EQ(buf, ours);
        const uint8_t *base = buf.data();
        for (uint32_t k = 0; k < count; ++k) {
            const uint8_t *a = static_cast<const uint8_t *>(segs[k].addr);
            ASSERT_TRUE(a >= base && segs[k].len && a + segs[k].len <= base + buf.size()) << k;
            for (uint32_t j = 0; j < k; ++j) {  // earlier pairs are inside or beside later ones
                const uint8_t *b = static_cast<const uint8_t *>(segs[j].addr);
                bool inside = b >= a && b + segs[j].len <= a + segs[k].len;
                bool apart = b + segs[j].len <= a || b >= a + segs[k].len;
                ASSERT_TRUE(inside || apart) << j << " and " << k;
            }
        }
        if (count) {
            ASSERT_EQ(segs[count - 1].addr, base);
            ASSERT_EQ(segs[count - 1].len, ours.size());
        }
        ASSERT_EQ(segs[count].len, 12345u);  // nothing stored behind the pairs produced
        if (expected > 1) {
            std::vector<gensc_segment> few(expected / 2 + 1, gensc_segment{nullptr, 999});
            uint32_t cap = static_cast<uint32_t>(expected / 2);
            ASSERT_EQ(t().encode(r.get(), buf.data(), buf.size(), few.data(), &cap, 0), ours.size());
            ASSERT_EQ(cap, expected);
            for (size_t k = 0; k < expected / 2; ++k) {
                ASSERT_EQ(few[k].addr, segs[k].addr);
                ASSERT_EQ(few[k].len, segs[k].len);
            }
            ASSERT_EQ(few[expected / 2].len, 999u);
        }
        t().free_ext(r.get(), Heap::release, &heap, 0);
    }
}

// Truncated and corrupted encodings never read or write outside the data,
// and what a failed decode left attached goes back through free_ext.
TEST_P(CodecTypes, BrokenInputLeaksNothing) {
    for (int round = 0; round < kRounds / 5; ++round) {
        Rng rng(seed(round) + 2);
        Heap src_heap;
        Record src(t());
        random_record(t(), src.get(), rng, src_heap, RandomOptions{});
        Bytes ours = encode(t(), src.get());
        t().free_ext(src.get(), Heap::release, &src_heap, 0);
        for (size_t cut = 0; cut < ours.size(); ++cut) {
            Heap heap;
            Record r(t());
            Bytes part(ours.begin(), ours.begin() + static_cast<long>(cut));  // exact-size copy for ASan
            int32_t rc = t().decode(r.get(), part.data(), part.size(), Heap::alloc, &heap, 0);
            ASSERT_TRUE(rc == 0 || rc == -1) << rc << " at cut " << cut;
            t().free_ext(r.get(), Heap::release, &heap, 0);
            ASSERT_EQ(heap.live(), 0u) << "cut " << cut;
        }
        for (int flip = 0; flip < 40 && !ours.empty(); ++flip) {
            Bytes bad = ours;
            bad[rng() % bad.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
            Heap heap;
            Record r(t());
            int32_t rc = t().decode(r.get(), bad.data(), bad.size(), Heap::alloc, &heap, 0);
            ASSERT_TRUE(rc <= 0 && rc >= -4) << rc;
            if (rc == 0) {  // what decoded re-encodes stably
                Bytes once = encode(t(), r.get());
                Record again(t());
                ASSERT_EQ(t().decode(again.get(), once.data(), once.size(), Heap::alloc, &heap, 0), 0);
                ASSERT_EQ(hex(encode(t(), again.get())), hex(once));
                t().free_ext(again.get(), Heap::release, &heap, 0);
            }
            t().free_ext(r.get(), Heap::release, &heap, 0);
            ASSERT_EQ(heap.live(), 0u);
        }
    }
}

// Every allocation of a decode and of a duplicate may fail: -4, and nothing
// leaks; without an allocator a decode fails exactly when it needs memory.
TEST_P(CodecTypes, AllocationFailure) {
    for (int round = 0; round < kRounds / 5; ++round) {
        Rng rng(seed(round) + 3);
        Heap src_heap;
        Record src(t());
        random_record(t(), src.get(), rng, src_heap, RandomOptions{});
        Bytes ours = encode(t(), src.get());
        t().free_ext(src.get(), Heap::release, &src_heap, 0);

        Heap counting;
        Record r(t());
        ASSERT_EQ(t().decode(r.get(), ours.data(), ours.size(), Heap::alloc, &counting, 0), 0);
        const size_t needed = counting.allocations();
        Record none(t());
        ASSERT_EQ(t().decode(none.get(), ours.data(), ours.size(), nullptr, nullptr, 0), needed ? -4 : 0);
        t().free_ext(none.get(), Heap::release, &counting, 0);

        for (size_t k = 0; k < needed; ++k) {
            Heap heap;
            heap.fail_at(static_cast<long>(k));
            Record f(t());
            ASSERT_EQ(t().decode(f.get(), ours.data(), ours.size(), Heap::alloc, &heap, 0), -4) << k;
            t().free_ext(f.get(), Heap::release, &heap, 0);
            ASSERT_EQ(heap.live(), 0u) << k;
        }

        Heap dup_counting;
        Record whole(t());
        ASSERT_EQ(t().duplicate(whole.get(), r.get(), Heap::alloc, &dup_counting), 0);
        const size_t dup_needed = dup_counting.allocations();
        t().free_ext(whole.get(), Heap::release, &dup_counting, 0);
        for (size_t k = 0; k < dup_needed; ++k) {
            Heap heap;
            heap.fail_at(static_cast<long>(k));
            Record d(t());
            ASSERT_EQ(t().duplicate(d.get(), r.get(), Heap::alloc, &heap), -4) << k;
            // Everything else is copied: the copy encodes to no more than the
            // original and frees cleanly.
            ASSERT_LE(encode(t(), d.get()).size(), ours.size());
            t().free_ext(d.get(), Heap::release, &heap, 0);
            ASSERT_EQ(heap.live(), 0u);
        }
        Record d(t());
        ASSERT_EQ(t().duplicate(d.get(), r.get(), nullptr, nullptr), dup_needed ? -4 : 0);
        t().free_ext(d.get(), Heap::release, &counting, 0);
        t().free_ext(r.get(), Heap::release, &counting, 0);
        ASSERT_EQ(counting.live(), 0u);
    }
}

#if GENSC_SUITE_ORACLE
namespace pb = google::protobuf;

bool pb_equal(const pb::Message &a, const pb::Message &b, std::string *report) {
    pb::util::MessageDifferencer d;
    d.ReportDifferencesToString(report);
    return d.Compare(a, b);
}

// Our encoding of random records parses in protobuf to what the record holds,
// byte for byte what protobuf writes for it except an empty packed field.
TEST_P(CodecTypes, OursReadByProtobuf) {
    for (int round = 0; round < kRounds; ++round) {
        Rng rng(seed(round));
        Heap heap;
        Record r(t());
        random_record(t(), r.get(), rng, heap, RandomOptions{});
        Bytes ours = encode(t(), r.get());
        auto parsed = new_message(t()), expected = new_message(t());
        ASSERT_TRUE(parsed->ParseFromArray(ours.data(), static_cast<int>(ours.size()))) << hex(ours);
        to_pb(t(), r.get(), expected.get());
        std::string report;
        ASSERT_TRUE(pb_equal(*expected, *parsed, &report)) << report << hex(ours);
        if (!empty_packed_written(t(), r.get())) {
            ASSERT_EQ(hex(ours), hex(expected->SerializeAsString()));
        }
        t().free_ext(r.get(), Heap::release, &heap, 0);
        ASSERT_EQ(heap.live(), 0u);
    }
}

// Protobuf's serialisation of random messages decodes to equal records that
// encode back to the same bytes; duplicates equal the original.
TEST_P(CodecTypes, ProtobufReadByOurs) {
    for (int round = 0; round < kRounds; ++round) {
        Rng rng(seed(round) + 1);
        auto m = new_message(t());
        random_pb(m.get(), rng, 4);
        const std::string wire = m->SerializeAsString();
        Heap heap;
        Record r(t()), dup(t());
        ASSERT_EQ(t().decode(r.get(), wire.data(), wire.size(), Heap::alloc, &heap, 0), 0) << hex(wire);
        auto back = new_message(t());
        to_pb(t(), r.get(), back.get());
        std::string report;
        ASSERT_TRUE(pb_equal(*m, *back, &report)) << report;
        ASSERT_EQ(hex(encode(t(), r.get())), hex(wire));

        ASSERT_EQ(t().duplicate(dup.get(), r.get(), Heap::alloc, &heap), 0);
        ASSERT_EQ(diff(t(), r.get(), dup.get()), "");
        ASSERT_EQ(hex(encode(t(), dup.get())), hex(wire));
        t().free_ext(r.get(), Heap::release, &heap, 0);
        ASSERT_TRUE(owns_nothing(t(), r.get()));
        t().free_ext(r.get(), Heap::release, &heap, 0);  // again: nothing left to do
        t().free_ext(dup.get(), Heap::release, &heap, 0);
        ASSERT_EQ(heap.live(), 0u);
        ASSERT_FALSE(heap.foreign_release());
    }
}

#endif

INSTANTIATE_TEST_SUITE_P(GENSC_SUITE_ID, CodecTypes, testing::ValuesIn(suite_types()), type_name);

std::set<std::string> dynamic_symbols(const std::string &which) {
    std::set<std::string> names;
    std::string cmd = std::string(GENSC_SUITE_NM) + " -D " + which + " --format=posix '" + GENSC_SUITE_LIBRARY + "'";
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return names;
    char line[512];
    while (std::fgets(line, sizeof line, p)) {
        std::string l(line);
        std::string name = l.substr(0, l.find(' '));
        if (!name.empty() && name[0] != '_') names.insert(name);
    }
    pclose(p);
    return names;
}

bool is_codec_function(const std::string &name, std::string *type) {
    for (const char *suffix : {"_encode_ext", "_decode_ext", "_duplicate", "_free_ext"}) {
        std::string sfx(suffix);
        if (name.size() > sfx.size() + 6 && name.compare(0, 6, "gensc_") == 0 &&
            name.compare(name.size() - sfx.size(), sfx.size(), sfx) == 0) {
            *type = name.substr(6, name.size() - 6 - sfx.size());
            return true;
        }
    }
    return false;
}

// The library exports the four functions of each of its types and nothing
// else; another library's types it reaches only through that library's four.
TEST(GENSC_SUITE_ID, ExportsOnlyTheFourFunctionsOfEachType) {
    std::set<std::string> expected;
    for (const Type *t : suite_types())
        for (const char *suffix : {"_encode_ext", "_decode_ext", "_duplicate", "_free_ext"})
            expected.insert(std::string("gensc_") + t->name + suffix);
    std::set<std::string> defined = dynamic_symbols("--defined-only");
    ASSERT_FALSE(defined.empty());
    for (const std::string &name : defined) EXPECT_TRUE(expected.count(name)) << "exports " << name;
    for (const std::string &name : expected) EXPECT_TRUE(defined.count(name)) << "lacks " << name;
    std::set<std::string> own;
    for (const Type *t : suite_types()) own.insert(t->name);
    for (const std::string &name : dynamic_symbols("--undefined-only")) {
        std::string type;
        if (name.compare(0, 6, "gensc_") != 0) continue;
        ASSERT_TRUE(is_codec_function(name, &type)) << "calls " << name;
        EXPECT_TRUE(gensc_meta::find(type) && !own.count(type)) << "calls " << name;
    }
}

// ---- Golden cases ------------------------------------------------------------

std::vector<GoldenCase> golden_cases() {
    std::vector<GoldenCase> cases;
    std::string path = GENSC_SUITE_GOLDEN, error;
    if (path.empty()) return cases;
    if (!parse_golden(path, &cases, &error)) {
        GoldenCase bad;
        bad.id = "unreadable_golden_file";
        bad.text = error;
        cases = {bad};
    }
    return cases;
}

class Golden : public testing::TestWithParam<GoldenCase> {};

TEST_P(Golden, Case) {
    const GoldenCase &c = GetParam();
    ASSERT_FALSE(c.id == "unreadable_golden_file") << c.text;
    SCOPED_TRACE(c.file + ":" + std::to_string(c.line));
    const Type *tp = gensc_meta::find(c.type);
    ASSERT_NE(tp, nullptr) << "no type " << c.type;
    const Type &t = *tp;
    Heap heap;
    Record r(t);
    const int32_t rc = t.decode(r.get(), c.bytes.data(), c.bytes.size(), Heap::alloc, &heap, 0);
    if (c.has_expect) {
        EXPECT_EQ(rc, c.expect);
        t.free_ext(r.get(), Heap::release, &heap, 0);
        EXPECT_EQ(heap.live(), 0u);
        // The same with the process allocator, for the leak checker.
        Record s(t);
        EXPECT_EQ(t.decode(s.get(), c.bytes.data(), c.bytes.size(), gensc_std_alloc, nullptr, 0), c.expect);
        t.free_ext(s.get(), gensc_std_release, nullptr, 0);
        return;
    }
    Record fromtext(t);
    std::string error;
    ASSERT_TRUE(parse_text(t, c.text, fromtext.get(), heap, &error)) << error << "\n" << c.text;
#if GENSC_SUITE_ORACLE
    {  // our reading of the text is protobuf's
        auto expected = new_message(t);
        ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(c.text, expected.get())) << c.text;
        Record viapb(t);
        from_pb(*expected, t, viapb.get(), heap);
        EXPECT_EQ(diff(t, viapb.get(), fromtext.get()), "");
        t.free_ext(viapb.get(), Heap::release, &heap, 0);
    }
#endif
    ASSERT_EQ(rc, 0);
    // A repeated field present with no element is something text cannot say.
    const bool inexpressible = empty_repeated_present(t, r.get());
    if (!c.decode_only) {
        EXPECT_EQ(hex(encode(t, r.get())), hex(c.bytes)) << "re-encoding the decoded record";
        if (!inexpressible) {
            EXPECT_EQ(hex(encode(t, fromtext.get())), hex(c.bytes)) << "encoding the text's record";
        }
    }
    drop_empty_repeated(t, r.get());
    EXPECT_EQ(diff(t, fromtext.get(), r.get()), "") << "the decoded record against the text";
    t.free_ext(fromtext.get(), Heap::release, &heap, 0);
    t.free_ext(r.get(), Heap::release, &heap, 0);
    EXPECT_EQ(heap.live(), 0u);
}

std::string case_name(const testing::TestParamInfo<GoldenCase> &info) { return info.param.id; }

INSTANTIATE_TEST_SUITE_P(GENSC_SUITE_ID, Golden, testing::ValuesIn(golden_cases()), case_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Golden);

}  // namespace
}  // namespace gensc_test
