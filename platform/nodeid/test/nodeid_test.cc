/*
 * Checks the node id encoding in both directions: rack and slot ids, whole ids and their texts are
 * built, taken apart again and compared with the input. The helpers build and print ids through
 * the library itself, so literal words and strings in the tests pin the actual layout. Outputs are
 * often preset to a marker such as 0xdead, which must still be there after a refused call.
 */
#include "nodeid.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "nodeid_test.h"

namespace {

// The members follow the argument order of nodeid_create2. All are 32-bit, so there is no padding
// and two values can be compared with memcmp.
struct Fields {
    uint32_t rack_kind, rack_index, slot_kind, slot, instance;
};

// Returns 0, which is never a node id, when creation fails. EXPECT is used because an ASSERT can't
// return from a function that yields a value.
nodeid_t make(const Fields &f) {
    nodeid_t id = 0;
    EXPECT_EQ(nodeid_create2(f.rack_kind, f.rack_index, f.slot_kind, f.slot, f.instance, &id), NODEID_OK);
    return id;
}

std::string external(nodeid_t id) {
    // The longest text, such as "F14/RP255/CPU255", has 16 characters, so it fits with its
    // terminator.
    char buf[32];
    EXPECT_EQ(nodeid_to_str_external(id, buf, sizeof buf), NODEID_OK);
    return buf;
}

TEST(NodeidRack, KindAndIndexRoundTripAtTheRangeEnds) {
    struct Case {
        uint32_t kind, index, rack;
    } cases[] = {
        {0, 0, 0}, {0, 15, 15}, {0, 239, 239}, {1, 0, 240}, {1, 3, 243}, {1, 14, 254}, {7, 2, 242},
    };
    // The last case shows that any non-zero kind means a fabric-card chassis: kind 7, index 2
    // gives rack 242, and the kind comes back as 1.
    for (const auto &c : cases) {
        nodeid_t rack = 0xdead;
        ASSERT_EQ(nodeid_rack_create(c.kind, c.index, &rack), NODEID_OK) << c.kind << "/" << c.index;
        EXPECT_EQ(rack, c.rack);
        // No case expects 9 in either field, so an output left unwritten would show.
        uint32_t kind = 9, index = 9;
        ASSERT_EQ(nodeid_extract_rack_fields(rack, &kind, &index), NODEID_OK);
        EXPECT_EQ(kind, c.kind != 0 ? 1u : 0u);
        EXPECT_EQ(index, c.index);
    }
}

TEST(NodeidRack, OutOfRangeIsRefusedAndWritesNothing) {
    nodeid_t rack = 0xdead;
    // One past each limit. Without the check, the first would give 240, the rack of fabric-card
    // chassis 0, and the second 255.
    EXPECT_EQ(nodeid_rack_create(0, 240, &rack), NODEID_EINVAL);
    EXPECT_EQ(nodeid_rack_create(1, 15, &rack), NODEID_EINVAL);
    EXPECT_EQ(rack, 0xdeadu);
    EXPECT_EQ(nodeid_rack_create(0, 0, nullptr), NODEID_EINVAL);
    uint32_t kind, index;
    EXPECT_EQ(nodeid_extract_rack_fields(255, &kind, &index), NODEID_EINVAL);
}

TEST(NodeidRack, TestHookMakesRackCreateFailUntilCleared) {
    nodeid_t rack = 0xdead;
    // The setting holds for the whole process, so it has to be cleared before other tests create
    // racks. The code -7 differs from the library's own codes, which shows that it is passed on
    // unchanged.
    nodeid_test_fail_rack_create(-7);
    EXPECT_EQ(nodeid_rack_create(1, 0, &rack), -7);
    EXPECT_EQ(rack, 0xdeadu);
    nodeid_test_fail_rack_create(0);
    EXPECT_EQ(nodeid_rack_create(1, 0, &rack), NODEID_OK);
    EXPECT_EQ(rack, 240u);
}

TEST(NodeidEncoding, DocumentedBitLayout) {
    // rack 243 (FCC 3), valid bit, kind FC, slot 5, instance 2
    EXPECT_EQ(make({1, 3, NODEID_SLOT_KIND_FC, 5, 2}), 0xF3830502u);
    // With all fields 0 just bit 23 is left, which is what sets this id apart from 0.
    EXPECT_EQ(make({0, 0, NODEID_SLOT_KIND_LC, 0, 0}), NODEID_VALID);
    nodeid_t slot_id;
    ASSERT_EQ(nodeid_slot_create(NODEID_SLOT_KIND_RP, 1, &slot_id), NODEID_OK);
    // Kind 1 in the upper byte and slot 1 in the lower: 1 << 8 | 1.
    EXPECT_EQ(slot_id, 0x101u);
}

TEST(NodeidEncoding, CreateFromRackAndSlotIdsEqualsCreateFromFields) {
    const Fields cases[] = {
        {0, 0, NODEID_SLOT_KIND_RP, 0, 0},
        {0, 7, NODEID_SLOT_KIND_FC, 3, 5},
        {1, 14, NODEID_SLOT_KIND_FC, 255, 255},
        {0, 239, NODEID_SLOT_KIND_LC, 15, 1},
    };
    // Builds the same id by both routes, from ready rack and slot ids and from plain fields, then
    // takes it apart both ways.
    for (const auto &f : cases) {
        nodeid_t rack, slot_id, id;
        ASSERT_EQ(nodeid_rack_create(f.rack_kind, f.rack_index, &rack), NODEID_OK);
        ASSERT_EQ(nodeid_slot_create(f.slot_kind, f.slot, &slot_id), NODEID_OK);
        ASSERT_EQ(nodeid_create(rack, slot_id, f.instance, &id), NODEID_OK);
        EXPECT_EQ(id, make(f));

        nodeid_t r, s;
        uint32_t inst;
        ASSERT_EQ(nodeid_extract_fields(id, &r, &s, &inst), NODEID_OK);
        EXPECT_EQ(r, rack);
        EXPECT_EQ(s, slot_id);
        EXPECT_EQ(inst, f.instance);

        Fields back{};
        ASSERT_EQ(
            nodeid_extract_fields2(id, &back.rack_kind, &back.rack_index, &back.slot_kind, &back.slot, &back.instance),
            NODEID_OK);
        // Compares all five fields at once, in the kind and index form that the case was written
        // in.
        EXPECT_EQ(std::memcmp(&back, &f, sizeof f), 0);

        nodeid_t copy = 0;
        ASSERT_EQ(nodeid_create0(id, &copy), NODEID_OK);
        EXPECT_EQ(copy, id);
        nodeid_destroy(copy);
    }
}

TEST(NodeidEncoding, BadFieldsAndForeignWordsAreRefused) {
    nodeid_t out = 0xdead, slot_id;
    EXPECT_EQ(nodeid_slot_create(2, 0, &slot_id), NODEID_EINVAL);  // kind 2 is not defined
    EXPECT_EQ(nodeid_slot_create(NODEID_SLOT_KIND_FC, 256, &slot_id), NODEID_EINVAL);
    EXPECT_EQ(nodeid_create(255, 0, 0, &out), NODEID_EINVAL);
    // 0x200 is kind 2 with slot 0, so a slot id made by hand meets the same kind check as
    // nodeid_slot_create.
    EXPECT_EQ(nodeid_create(0, 0x200, 0, &out), NODEID_EINVAL);
    EXPECT_EQ(nodeid_create(0, 0, 256, &out), NODEID_EINVAL);
    EXPECT_EQ(nodeid_create2(0, 240, NODEID_SLOT_KIND_LC, 0, 0, &out), NODEID_EINVAL);
    // One check covers the four refused calls above that were given out.
    EXPECT_EQ(out, 0xdeadu);
    // 0 and words without the valid bit are no node id
    for (nodeid_t bad : {0u, 0x00030102u, 0xFF800000u, 0x00820000u}) {
        // The words fail for different reasons: the first two lack the valid bit, 0xFF800000 has
        // it but names rack 255, and 0x00820000 has it but holds slot kind 2.
        uint32_t inst = 77;
        EXPECT_EQ(nodeid_create0(bad, &out), NODEID_EINVAL) << std::hex << bad;
        // Null outputs are allowed, so the refusal comes from the id alone.
        EXPECT_EQ(nodeid_extract_fields(bad, nullptr, nullptr, &inst), NODEID_EINVAL);
        EXPECT_EQ(inst, 77u);
    }
}

TEST(NodeidText, ExternalAndInternalForms) {
    struct Case {
        Fields f;
        const char *ext, *in;
    } cases[] = {
        {{0, 0, NODEID_SLOT_KIND_RP, 0, 0}, "0/RP0/CPU0", "0_RP0_CPU0"},
        {{0, 0, NODEID_SLOT_KIND_FC, 3, 0}, "0/FC3/CPU0", "0_FC3_CPU0"},
        {{1, 1, NODEID_SLOT_KIND_FC, 3, 2}, "F1/FC3/CPU2", "F1_FC3_CPU2"},
        {{0, 12, NODEID_SLOT_KIND_LC, 15, 255}, "12/15/CPU255", "12_15_CPU255"},
        {{1, 14, NODEID_SLOT_KIND_RP, 255, 0}, "F14/RP255/CPU0", "F14_RP255_CPU0"},
    };
    // Only the external form is parsed back; the internal one is just compared with its literal.
    for (const auto &c : cases) {
        nodeid_t id = make(c.f);
        EXPECT_EQ(external(id), c.ext);
        char buf[32];
        ASSERT_EQ(nodeid_to_str_internal(id, buf, sizeof buf), NODEID_OK);
        EXPECT_STREQ(buf, c.in);
        nodeid_t back = 0;
        ASSERT_EQ(nodeid_from_str_external(c.ext, &back), NODEID_OK) << c.ext;
        EXPECT_EQ(back, id);
    }
}

TEST(NodeidText, ShortBufferFailsWithAnEmptyString) {
    nodeid_t id = make({1, 1, NODEID_SLOT_KIND_FC, 3, 2});  // "F1/FC3/CPU2" = 11 characters
    char buf[12];
    // 12 is the smallest size that works, 11 characters and the terminator; one less must fail and
    // not leave a cut text.
    EXPECT_EQ(nodeid_to_str_external(id, buf, 12), NODEID_OK);
    EXPECT_EQ(nodeid_to_str_external(id, buf, 11), NODEID_ENOSPC);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(nodeid_to_str_external(id, buf, 0), NODEID_EINVAL);
    EXPECT_EQ(nodeid_to_str_external(0, buf, sizeof buf), NODEID_EINVAL);
    EXPECT_STREQ(buf, "");
}

TEST(NodeidText, ParsesShortFormsAndRefusesBadTexts) {
    struct Good {
        const char *text;
        Fields f;
    } good[] = {
        {"0/RP0", {0, 0, NODEID_SLOT_KIND_RP, 0, 0}},
        {"0/FC3", {0, 0, NODEID_SLOT_KIND_FC, 3, 0}},
        {"F3/FC5", {1, 3, NODEID_SLOT_KIND_FC, 5, 0}},
        {"2/7/CPU1", {0, 2, NODEID_SLOT_KIND_LC, 7, 1}},
    };
    // The first three texts have no CPU part and must equal ids with instance 0.
    for (const auto &g : good) {
        nodeid_t id = 0;
        ASSERT_EQ(nodeid_from_str_external(g.text, &id), NODEID_OK) << g.text;
        EXPECT_EQ(id, make(g.f)) << g.text;
    }
    // "F15/FC0" and "240/RP0" are well formed but name a chassis out of range, "0/FC256" passes
    // the slot limit by one, and "0/RP0000" has too many digits although its value is 0. The
    // others break the form: a missing, empty or extra part, a wrong prefix or case, a sign, or a
    // stray letter.
    const char *bad[] = {"",        "0",         "0/",       "/RP0",         "0/RP",    "0/XY3",
                         "0/RP0/",  "0/RP0/CPU", "0/RP0/C0", "0/RP0/CPU0/x", "F15/FC0", "240/RP0",
                         "0/FC256", "-1/RP0",    "0/RP+1",   "0/RP0x",       "0/fc3",   "0/RP0000"};
    for (const char *text : bad) {
        nodeid_t id = 0xdead;
        EXPECT_EQ(nodeid_from_str_external(text, &id), NODEID_EINVAL) << '"' << text << '"';
        EXPECT_EQ(id, 0xdeadu);
    }
    nodeid_t id;
    EXPECT_EQ(nodeid_from_str_external(nullptr, &id), NODEID_EINVAL);
}

}  // namespace
