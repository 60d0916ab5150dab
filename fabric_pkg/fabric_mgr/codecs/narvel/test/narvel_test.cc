// What the golden file cannot state: the packed field present with no
// element, and the two members that clear to 1.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "narvel/narvel.gensc.h"

namespace {

// Encodes in two passes: with a null buffer of size 0 the encoder only returns the length it
// needs, and the second call writes into a vector of that length. A record with nothing to send
// yields an empty vector.
std::vector<uint8_t> encode(const gensc_fgid_alloc_resp_pending_ack &r) {
    std::vector<uint8_t> b(gensc_fgid_alloc_resp_pending_ack_encode_ext(&r, nullptr, 0, nullptr, nullptr, 0));
    gensc_fgid_alloc_resp_pending_ack_encode_ext(&r, b.data(), b.size(), nullptr, nullptr, 0);
    return b;
}

// Pins down the zero-byte case, since malloc(0) may return either null or a unique pointer
// depending on the platform.
void *null_for_nothing(size_t n, void *) { return n ? malloc(n) : nullptr; }

TEST(NarvelContract, EmptyPackedFgidsIsTagAndLengthZero) {
    gensc_fgid_alloc_resp_pending_ack r;
    gensc_fgid_alloc_resp_pending_ack_init(&r);
    gensc_fgid_alloc_resp_pending_ack_set_fgids(&r, nullptr, 0);
    // 0x22 is (4 << 3) | 2, field 4 with the length-delimited wire type, and 0x00 is the length.
    const std::vector<uint8_t> want = {0x22, 0x00};
    EXPECT_EQ(encode(r), want);

    gensc_fgid_alloc_resp_pending_ack back;
    ASSERT_EQ(
        gensc_fgid_alloc_resp_pending_ack_decode_ext(&back, want.data(), want.size(), gensc_std_alloc, nullptr, 0), 0);
    // Presence is kept apart from the count: the field is there although it holds 0 elements.
    EXPECT_TRUE(gensc_fgid_alloc_resp_pending_ack_has_fgids(&back));
    EXPECT_EQ(gensc_fgid_alloc_resp_pending_ack_get_fgids(&back, nullptr), 0u);
    EXPECT_EQ(encode(back), want);
    // Must come before back is decoded into again, or the first result could no longer be
    // released.
    gensc_fgid_alloc_resp_pending_ack_free_ext(&back, gensc_std_release, nullptr, 0);

    // The 0-byte request for the empty region fails when the allocator gives nothing.
    EXPECT_EQ(
        gensc_fgid_alloc_resp_pending_ack_decode_ext(&back, want.data(), want.size(), null_for_nothing, nullptr, 0),
        -4);
    // A failed decode leaves the field absent, even though the tag was in the input.
    EXPECT_FALSE(gensc_fgid_alloc_resp_pending_ack_has_fgids(&back));
}

TEST(NarvelContract, AckTypeClearsToOne) {
    gensc_fgid_prog_req p;
    gensc_fgid_prog_req_init(&p);
    EXPECT_EQ(gensc_fgid_prog_req_get_ack_type(&p), 1u);
    EXPECT_FALSE(gensc_fgid_prog_req_has_ack_type(&p));
    EXPECT_FALSE(gensc_fgid_prog_req_has_any(&p));
    // The 1 is a cleared value and not a set one, so it adds no bytes to the message.
    EXPECT_EQ(gensc_fgid_prog_req_encode_ext(&p, nullptr, 0, nullptr, nullptr, 0), 0u);
    // Moves the member away from 1 first, so that the clear has to write the value back and not
    // merely drop the presence.
    gensc_fgid_prog_req_set_ack_type(&p, 0);
    gensc_fgid_prog_req_clear_ack_type(&p);
    EXPECT_EQ(p.ack_type, 1u);

    gensc_fgid_download d;
    gensc_fgid_download_init(&d);
    EXPECT_EQ(d.ack_type, 1u);
    EXPECT_FALSE(d.has.ack_type);
    EXPECT_EQ(gensc_fgid_download_encode_ext(&d, nullptr, 0, nullptr, nullptr, 0), 0u);
    // A stale value shows that decode resets the record: empty input is a valid message, and the
    // member must come back as 1, not 7.
    d.ack_type = 7;
    ASSERT_EQ(gensc_fgid_download_decode_ext(&d, nullptr, 0, gensc_std_alloc, nullptr, 0), 0);
    EXPECT_EQ(d.ack_type, 1u);
}

}  // namespace
