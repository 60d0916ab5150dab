// Topology and state messages built from the records, carried by the real
// codec and decoded back into callbacks.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fabric_quenby_private.h"
#include "fsdb_test_db.h"
#include "fsdb_test_wire.h"

namespace fsdb_test {
namespace {

// What the senders saw: each message as it went on the wire.
struct Sent {
    // Owner the sender was called with: the ASIC's driver in mode 1, null for the single message
    // of mode 4.
    void *owner;
    uint32_t slot, pairs, with_status;
    std::vector<uint8_t> bytes;
};
std::vector<Sent> g_sent;
// What capture returns to the code under test. Topo's SetUp puts it back to 0, so a failure set by
// one test does not leak into the next.
int32_t g_sender_result = 0;

// Stands in for the transport. It encodes the message at once and keeps the bytes, so a test can
// decode them after the request call has returned and the message itself may be gone.
int32_t capture(void *owner, uint32_t slot, uint32_t pairs, gensc_fsdb_topo_update *msg, void *user,
                uint32_t with_status) {
    EXPECT_EQ(user, &g_sent);
    // The count passed beside the message has to agree with the count inside it.
    EXPECT_EQ(msg->linkpair_info_count, pairs);
    TopoWire w(msg);
    g_sent.push_back({owner, slot, pairs, with_status, w.bytes()});
    return g_sender_result;
}

// What the decode callbacks saw.
struct Seen {
    // links and types grow together in on_link, so types[k] is the type handed over with links[k].
    std::vector<fsdb_card_state_info> cards;
    std::vector<fsdb_link_db> links;
    std::vector<uint32_t> types;
    // Returned by on_card. Set it before decoding to play a receiver that rejects the card state.
    int32_t card_result = 0;
    fsdb_card_db *match = nullptr;
};

// The flag 7 has no meaning here. It is the last argument decode passes, checked to prove that the
// decoder hands it through unchanged.
int32_t on_card(fsdb_card_state_info *s, void *user, uint8_t flag, void *unused) {
    EXPECT_EQ(flag, 7);
    EXPECT_EQ(unused, nullptr);
    auto *seen = static_cast<Seen *>(user);
    seen->cards.push_back(*s);
    return seen->card_result;
}

int32_t on_link(fsdb_link_db *l, uint32_t type, void *user, uint8_t flag) {
    EXPECT_EQ(flag, 7);
    auto *seen = static_cast<Seen *>(user);
    // Copied, because the pointer is not assumed to stay good after the callback returns.
    seen->links.push_back(*l);
    seen->types.push_back(type);
    return 0;
}

// Decodes one captured message into a fresh Seen. The decoder's return value is dropped, so a test
// that needs it, or needs card_result set beforehand, calls fsdb_decode_topo_update itself.
Seen decode(const Sent &s, uint32_t *failures = nullptr) {
    Seen seen;
    TopoWire w(s.bytes);
    uint32_t f = 0, status = 0;
    fsdb_decode_topo_update(w.get(), on_card, on_link, &f, &status, &seen, 7);
    if (failures) *failures = f;
    return seen;
}

class Topo : public TestDb {
protected:
    void SetUp() override {
        g_sent.clear();
        g_sender_result = 0;
    }
    // Runs the card update with capture as the sender and &g_sent as the user pointer, which
    // capture checks. The results pile up in g_sent, so a test that sends twice clears it in
    // between.
    int32_t send(uint32_t rack, fsdb_card_db *c, uint8_t with_cs, uint32_t mode, uint32_t with_status = 0,
                 uint32_t status = 0) {
        return fsdb_card_update_request(rack, c, with_cs, capture, mode, &g_sent, with_status, status);
    }
};

// A full fabric card: the largest update there is, every end distinct.
TEST_F(Topo, WholeCardRoundTripsEveryLinkAndTheCardState) {
    // Rack 241, slot 7, card type 27, with 8 ASICs of 256 links. That gives 8 * 256 = 2048 pairs
    // and 4096 link ends.
    fsdb_card_db *c = add_card(241, 7, 27, 8, 256);
    add_pla(c);
    router().fabric_mode = 13;
    c->admin_state = 1;
    // Bits 47 and 0 are set, so a field cut to 32 bits on the way would lose the upper one and
    // fail the check below.
    c->cxp_admin_state = 0x8000'0000'0001ull;
    c->ppu_flag = 1;
    c->ppu_state = 3;
    c->plane_num = 4;
    c->plane_mode = 2;
    c->pd_card_type = 0x460621;
    c->major_hw_version = 5;
    c->minor_hw_version = 6;
    c->npu_power_mode = 0xffffffff;
    for (uint32_t i = 0; i < 8; ++i) {
        fsdb_asic_db &a = c->asic[i];
        a.oper_state = i % 2 ? FSDB_ASIC_OPER_UP : FSDB_ASIC_OPER_DOWN;
        // The two plane states run in opposite directions (1, 2, 3 against 3, 2, 1), so swapping
        // them on the wire shows up for ASIC 0 already.
        c->asic_pla[i]->uc_plane_state = 1 + i % 3;
        c->asic_pla[i]->mc_plane_state = 3 - i % 3;
        for (uint32_t n = 0; n < 256; ++n) {
            fsdb_link_db &rx = a.rx_links[n];
            fsdb_link_db &tx = a.tx_links[n];
            // The differing moduli keep the fields from moving in step, so a value landing in the
            // wrong field, or on the wrong link, makes the comparison fail.
            rx.admin_state = n % 5;
            rx.oper_state = n % 7;
            rx.error_state = n % 2;
            rx.fia_isolation = n % 3 == 0;
            rx.plane_num = 4;
            rx.this_link.cxp_instance = n % 48;
            rx.this_link.cxp_fiber_id = n % 12;
            rx.neig_link.asic_id = {0, n % 240, n % 33, 1, i};
            rx.neig_link.link_type = FSDB_LINK_TYPE_TX;
            rx.neig_link.link_stage = 2;
            // Counts down while the link's own number counts up, so the two ends of a connection
            // cannot be mixed up unnoticed: link 44 points at far link 211.
            rx.neig_link.link_num = 255 - n;
            rx.neig_link.cdr_instance = n;
            tx.oper_state = FSDB_LINK_OPER_UP;
            // Card type and retimer fields go on the transmit end alone. The has checks further
            // down depend on this difference.
            tx.this_link.link_pd_card_type = 0x460621;
            tx.this_link.mux_en = 1;
            tx.this_link.src_rt_port = n;
        }
    }
    EXPECT_EQ(send(241, c, 1, 4), 0);
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0].owner, nullptr);
    EXPECT_EQ(g_sent[0].slot, 7u);
    // Mode 4 takes all links, pending or not, and puts them into one message without an owner.
    EXPECT_EQ(g_sent[0].pairs, 2048u);

    // Starts at 9 so that the zero expected below has to come from the decode.
    uint32_t failures = 9;
    Seen seen = decode(g_sent[0], &failures);
    EXPECT_EQ(failures, 0u);  // nothing failed, the fabric mode agrees
    ASSERT_EQ(seen.links.size(), 4096u);
    for (size_t k = 0; k < seen.links.size(); ++k) {
        const fsdb_link_db &got = seen.links[k];
        fsdb_link_db *stored = nullptr;
        // Finds the record by the identity that was received, not by position, so this also proves
        // that each identity survived the trip.
        ASSERT_EQ(fsdb_get_actual_link(&got.this_link, nullptr, nullptr, &stored), 0u);
        // Pair p arrives as entries 2p (receive) and 2p + 1 (transmit), which is why even entries
        // are receive ends.
        ASSERT_EQ(seen.types[k], k % 2 ? FSDB_LINK_TYPE_TX : FSDB_LINK_TYPE_RX);
        ASSERT_EQ(fsdb_is_compare_link_info(&got, stored), 0u) << k;
        ASSERT_EQ(got.oper_state, stored->oper_state) << k;
    }
    // Pair 300 is link 300 - 256 = 44 of ASIC 1, so its far link is 255 - 44 = 211. This pins the
    // order of the pairs: ASIC by ASIC, links ascending.
    EXPECT_EQ(seen.links[2 * 300].neig_link.link_num, 255u - 300 % 256);
    // Retimer fields travel for 0x460621 (the record side does not take them back).
    TopoWire w(g_sent[0].bytes);
    // Pair 7 is link 7 of ASIC 0, whose src_rt_port was set to its own link number. The raw
    // message is inspected because the decoded record does not hold these fields.
    const gensc_fsdb_link_identity &tx7 = w.get()->linkpair_info[7].tx_link_state.link_conn_info.this_link;
    EXPECT_TRUE(tx7.has.src_rt_port);
    EXPECT_EQ(tx7.src_rt_port, 7u);
    EXPECT_FALSE(w.get()->linkpair_info[7].rx_link_state.link_conn_info.this_link.has.src_rt_port);

    ASSERT_EQ(seen.cards.size(), 1u);
    const fsdb_card_state_info &s = seen.cards[0];
    EXPECT_EQ(s.rack_num, 241u);
    EXPECT_EQ(s.slot_num, 7u);
    EXPECT_EQ(s.card_type, 27u);
    EXPECT_EQ(s.admin_state, 1u);
    EXPECT_EQ(s.cxp_admin_flag, 0x8000'0000'0001ull);
    EXPECT_EQ(s.num_asics, 8u);
    EXPECT_EQ(s.num_links, 256u);
    EXPECT_EQ(s.ppu_flag, 1u);
    EXPECT_EQ(s.ppu_state, 3u);
    EXPECT_EQ(s.plane_num, 4u);
    EXPECT_EQ(s.plane_mode, 2u);
    EXPECT_EQ(s.pd_card_type, 0x460621u);
    EXPECT_EQ(s.minor_hw_version, 6u);
    EXPECT_EQ(s.npu_power_mode, 0xffffffffu);
    EXPECT_EQ(s.num_planes, 0u);  // not a cluster
    for (uint32_t i = 0; i < 8; ++i) {
        // For this card the stored state goes out as it is, although the test marks no receive
        // link as up. The line card test below expects a different result.
        EXPECT_EQ(s.asic_oper_state[i], c->asic[i].oper_state) << i;
        EXPECT_EQ(s.uc_plane_state[i], 1 + i % 3) << i;
        EXPECT_EQ(s.mc_plane_state[i], 3 - i % 3) << i;
    }
    // Building sends; the pending bits stay for the caller to clear.
    EXPECT_EQ(router().fabric_mode, 13u);
}

// Just their addresses matter: they serve as two distinct owners.
int32_t owner_a, owner_b;

TEST_F(Topo, Mode1SendsOneMessagePerDriverWithOnlyItsLinks) {
    fsdb_card_db *c = add_card(2, 21, 3, 3, 16);
    c->asic_owner[0] = &owner_a;
    c->asic_owner[1] = &owner_b;  // ASIC 2 has no owner
    // 0x6 has bits 1 and 2 set, so links 1 and 2 of this ASIC are due.
    c->asic[0].rx_drv_update_pending.word[0] = 0x6;
    c->asic[1].tx_drv_update_pending.word[0] = 0x1;
    // No bit in the pending maps stands for link 9. The link's own admin_pending must be enough to
    // include it.
    c->asic[1].rx_links[9].admin_pending = 1;
    // Eight links are due here, but without an owner there is nobody to send them to, so no third
    // message may appear.
    c->asic[2].rx_drv_update_pending.word[0] = 0xff;
    EXPECT_EQ(send(2, c, 0, 1), 0);
    ASSERT_EQ(g_sent.size(), 2u);
    EXPECT_EQ(g_sent[0].owner, &owner_a);
    EXPECT_EQ(g_sent[1].owner, &owner_b);

    Seen a = decode(g_sent[0]), b = decode(g_sent[1]);
    EXPECT_TRUE(a.cards.empty());
    // Two pairs give four ends in the order receive 1, transmit 1, receive 2, transmit 2. A
    // pending receive bit thus brings the transmit end along.
    ASSERT_EQ(a.links.size(), 4u);
    EXPECT_EQ(a.links[0].this_link.link_num, 1u);
    EXPECT_EQ(a.links[2].this_link.link_num, 2u);
    EXPECT_EQ(a.links[3].this_link.link_type, FSDB_LINK_TYPE_TX);
    // Link 0 comes in through its transmit bit and link 9 through admin_pending. Both arrive as
    // full pairs.
    ASSERT_EQ(b.links.size(), 4u);
    EXPECT_EQ(b.links[0].this_link.asic_id.asic_instance, 1u);
    EXPECT_EQ(b.links[0].this_link.link_num, 0u);
    EXPECT_EQ(b.links[2].this_link.link_num, 9u);

    // A card-wide flag makes every owned ASIC take part.
    g_sent.clear();
    // All link-level reasons to send are removed first, so that the card-wide flag is the sole
    // cause of the messages that follow.
    c->asic[0].rx_drv_update_pending.word[0] = 0;
    c->asic[1].tx_drv_update_pending.word[0] = 0;
    c->asic[1].rx_links[9].admin_pending = 0;
    c->card_admin_pending = 1;
    EXPECT_EQ(send(2, c, 1, 1), 0);
    ASSERT_EQ(g_sent.size(), 2u);
    // The card state goes into the second owner's message too, not just into the first.
    EXPECT_EQ(decode(g_sent[1]).cards.size(), 1u);

    // Nothing pending: nothing sent, card state or not.
    g_sent.clear();
    c->card_admin_pending = 0;
    EXPECT_EQ(send(2, c, 1, 1), 0);
    EXPECT_TRUE(g_sent.empty());
}

TEST_F(Topo, Mode3SendsAggregatorBitsOnlyAndDropsInvalidLinks) {
    fsdb_card_db *c = add_card(5, 1, 1, 1, 8);
    fsdb_asic_db &a = c->asic[0];
    a.rx_drv_update_pending.word[0] = 0x1;  // driver-only: not for the aggregator
    // Bit 1 stands for link 1. The transmit map below adds link 3 (0x8) and link 4 (0x10), so
    // links 1, 3 and 4 are candidates before validity is looked at.
    a.rx_agg_update_pending.word[0] = 0x2;
    a.tx_agg_update_pending.word[0] = 0x8 | 0x10;
    a.rx_links[4].valid = 0;  // link 4 is gone
    // Link 4 is marked pending in every way this test can reach, for the driver as well as the
    // aggregator, to show that dropping it wipes all these marks.
    a.rx_links[4].admin_pending = 1;
    a.tx_links[4].admin_pending = 1;
    a.tx_drv_update_pending.word[0] = 0x10;
    a.rx_drv_update_pending.word[0] |= 0x10;
    EXPECT_EQ(send(5, c, 0, 3), 0);
    ASSERT_EQ(g_sent.size(), 1u);
    Seen s = decode(g_sent[0]);
    // Pairs 1 and 3 are left, two ends each. Link 4 is invalid, and link 0 is pending for the
    // driver alone.
    ASSERT_EQ(s.links.size(), 4u);
    EXPECT_EQ(s.links[0].this_link.link_num, 1u);
    EXPECT_EQ(s.links[2].this_link.link_num, 3u);
    // Links that were sent keep their bits, while bit 4 is gone from all the maps: 0x18 becomes
    // 0x8, 0x11 becomes 0x1 and 0x10 becomes 0. The driver maps are cleaned as well, though this
    // was an aggregator update.
    EXPECT_EQ(a.rx_agg_update_pending.word[0], 0x2u);
    EXPECT_EQ(a.tx_agg_update_pending.word[0], 0x8u);
    EXPECT_EQ(a.rx_drv_update_pending.word[0], 0x1u);
    EXPECT_EQ(a.tx_drv_update_pending.word[0], 0u);
    EXPECT_EQ(a.rx_links[4].admin_pending, 0u);
    EXPECT_EQ(a.tx_links[4].admin_pending, 0u);

    g_sent.clear();
    EXPECT_EQ(send(5, c, 0, 4), 0);
    // Eight links less the invalid link 4.
    EXPECT_EQ(g_sent.at(0).pairs, 7u);  // every valid link once
}

// Links never named carry a zero identity: a card update passes over them
// without a word, while a named end outside the database is still refused.
TEST_F(Topo, UnnamedEndsOfInvalidLinksAreSkippedQuietly) {
    fsdb_card_db *c = add_card(5, 1, 1, 2, 8);
    for (fsdb_asic_db &a : c->asic) {
        for (uint32_t n = 4; n < 8; ++n) {
            for (fsdb_link_db *l : {&a.rx_links[n], &a.tx_links[n]}) {
                l->valid = 0;
                l->this_link = fsdb_link_id{};
                // Leaves a non-zero value in an otherwise zero identity, so an unnamed end cannot
                // be told by comparing the whole structure with zeros.
                l->this_link.phy_link_num = n;  // as the rack's set-up leaves it
            }
        }
    }
    // Silence is part of the contract here, so stderr is captured around the three updates and a
    // direct call with a zero identity.
    testing::internal::CaptureStderr();
    for (uint32_t mode : {2u, 3u, 4u}) EXPECT_EQ(send(5, c, 1, mode), 0) << mode;
    fsdb_clear_link_admin_pending(fsdb_link_id{});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    // A properly named link moved to rack 6, while the card was added in rack 5. Unlike the zero
    // identity, it must be reported.
    fsdb_link_id outside = c->asic[0].rx_links[0].this_link;
    outside.asic_id.rack_num = 6;
    testing::internal::CaptureStderr();
    fsdb_clear_link_admin_pending(outside);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "FSDB fsdb_clear_link_admin_pending: link 6/1/0/0 is outside the database\n");
}

TEST_F(Topo, CardStateAloneWhenNothingIsPending) {
    fsdb_card_db *c = add_card(5, 1, 1, 1, 8);
    for (uint32_t mode : {2u, 3u}) {
        g_sent.clear();
        // The last two arguments ask for a status and give its value, 6, which has to turn up in
        // the message.
        EXPECT_EQ(send(5, c, 1, mode, 1, 6), 0);
        ASSERT_EQ(g_sent.size(), 1u) << mode;
        // In modes 2 and 3 the card state is reason enough to send, even with no pairs. Mode 1
        // differs: with nothing pending it sends nothing, card state or not.
        EXPECT_EQ(g_sent[0].pairs, 0u);
        EXPECT_EQ(g_sent[0].with_status, 1u);
        TopoWire w(g_sent[0].bytes);
        EXPECT_FALSE(gensc_fsdb_topo_update_has_linkpair_info(w.get()));
        EXPECT_TRUE(gensc_fsdb_topo_update_has_card_state(w.get()));
        EXPECT_EQ(w.get()->status, 6u);
    }
    g_sent.clear();
    // With neither card state nor pending links there is nothing to say, so the sender must not be
    // called.
    EXPECT_EQ(send(5, c, 0, 2), 0);
    EXPECT_TRUE(g_sent.empty());
}

TEST_F(Topo, SenderFailureIsTheResult) {
    fsdb_card_db *c = add_card(5, 1, 1, 2, 8);
    c->asic_owner[0] = &owner_a;
    c->asic_owner[1] = &owner_b;
    // Makes both ASICs take part without marking single links, so two sends are due.
    c->card_admin_pending = 1;
    g_sender_result = -3;
    EXPECT_EQ(send(5, c, 1, 1), -3);
    EXPECT_EQ(g_sent.size(), 2u);  // every owner is still tried
}

TEST_F(Topo, CardStateOfALineCardAndThePlanes) {
    // Card type 6 with 3 ASICs of 100 links, numbered 0 to 99. On this card an ASIC counts as up
    // if at least one of those receive links is up.
    fsdb_card_db *c = add_card(9, 3, 6, 3, 100);
    c->asic[0].oper_state = FSDB_ASIC_OPER_UP;  // no receive link up
    c->asic[1].oper_state = FSDB_ASIC_OPER_UP;
    // Word 1 starts at link 64, so bit 35 is link 64 + 35 = 99, the last one that counts.
    c->asic[1].rx_oper_up_map.word[1] = 1ull << 35;  // link 99
    c->asic[2].oper_state = FSDB_ASIC_OPER_UP;
    c->asic[2].rx_oper_up_map.word[1] = 1ull << 36;  // link 100: beyond num_links
    c->asic[6].admin_state = FSDB_ASIC_ADMIN_DOWN;   // all 8 ASICs are looked at
    c->asic[1].admin_state = FSDB_ASIC_ADMIN_DOWN;
    router().plane_admin_state[0] = 1;
    router().plane_admin_state[5] = 1;
    router().plane_admin_state[6] = 1;  // beyond the platform's planes
    router().plane_mode[1] = 3;
    router().plane_mode[2] = 4;  // not a plane mode
    router().plane_mode[5] = 2;
    EXPECT_EQ(send(9, c, 1, 2), 0);
    Seen s = decode(g_sent.at(0));
    ASSERT_EQ(s.cards.size(), 1u);
    // All three ASICs are stored as up, but only ASIC 1 has a receive link up within range, so the
    // other two are reported down.
    EXPECT_EQ(s.cards[0].asic_oper_state[0], FSDB_ASIC_OPER_DOWN);
    EXPECT_EQ(s.cards[0].asic_oper_state[1], FSDB_ASIC_OPER_UP);
    EXPECT_EQ(s.cards[0].asic_oper_state[2], FSDB_ASIC_OPER_DOWN);
    // One bit per ASIC that is administratively down: bit 1 and bit 6 give 0x02 + 0x40 = 0x42.
    // ASIC 6 counts although the card has three.
    EXPECT_EQ(s.cards[0].asic_admin_flag, 0x42u);
    // Planes 0 and 5 give 0x01 + 0x20 = 0x21. Plane 6 would have added 0x40.
    EXPECT_EQ(s.cards[0].plane_admin_flag, 0x21u);
    // Four bits per plane: mode 3 of plane 1 is 3 << 4 = 0x30 and mode 2 of plane 5 is 2 << 20 =
    // 0x200000. The bad mode 4 of plane 2 leaves its four bits at zero.
    EXPECT_EQ(s.cards[0].plane_mode_map, 0x200030u);
    EXPECT_EQ(s.cards[0].num_links, 100u);
    EXPECT_EQ(s.cards[0].uc_plane_state[0], 0u);
}

TEST_F(Topo, FabricModeOfAReceivedCardState) {
    fsdb_card_db *c = add_card(9, 3, 1, 1, 4);
    const struct {
        uint32_t sent_mode, router_before, router_after, failures;
        int32_t card_result;
    } cases[] = {
        {5, 0, 5, 0, 0},   // adopted, no extra failure
        {0, 3, 3, 1, 0},   // a mode-0 card state against a set mode
        {2, 2, 2, 1, 44},  // the callback's failure counts and is the result
    };
    for (const auto &k : cases) {
        // One router record plays both sides: it holds the sender's mode while the message is
        // built and is then overwritten with the receiver's mode before decoding.
        router().fabric_mode = k.sent_mode;
        g_sent.clear();
        send(9, c, 1, 2);
        router().fabric_mode = k.router_before;
        Seen seen;
        // Has to be set before the call, since on_card returns it during decoding.
        seen.card_result = k.card_result;
        TopoWire w(g_sent.at(0).bytes);
        uint32_t failures = 0, status = 0;
        EXPECT_EQ(fsdb_decode_topo_update(w.get(), on_card, on_link, &failures, &status, &seen, 7), k.card_result);
        EXPECT_EQ(router().fabric_mode, k.router_after);
        // In the third case both modes are 2, so the single failure counted can come from the
        // callback alone.
        EXPECT_EQ(failures, k.failures);
    }
}

// ---- Answers to topology updates ----

gensc_fsdb_linkpair_state_info pair_of(const fsdb_link_db &rx, const fsdb_link_db &tx) {
    gensc_fsdb_linkpair_state_info p;
    // Initialised before any field is filled, so that the presence bits start from a known state.
    gensc_fsdb_linkpair_state_info_init(&p);
    for (auto [end, l] : {std::pair{&p.rx_link_state, &rx}, std::pair{&p.tx_link_state, &tx}}) {
        gensc_fsdb_link_state_info_init(end);
        fsdb_nexi_set_link_id(&end->link_conn_info.this_link, &l->this_link);
        fsdb_nexi_set_link_id(&end->link_conn_info.neig_link, &l->neig_link);
        gensc_fsdb_link_state_info_set_oper_state(end, l->oper_state);
    }
    // The ends were filled in place through pointers, not through setters of the pair, so the
    // pair's presence bits are set by hand. Without them the codec would treat both ends as
    // missing.
    p.has.rx_link_state = p.has.tx_link_state = 1;
    return p;
}

struct RspSeen {
    int cards = 0;
    // Each entry is link number * 10 + type, so 21 means link 2, type 1.
    std::vector<uint32_t> links;
    fsdb_card_db *match = nullptr;
};
// Global because rsp_link gets no user pointer through which it could reach a local record.
RspSeen g_rsp;

int32_t rsp_card(fsdb_card_state_info *s, fsdb_card_db **card_out, uint8_t, void *user) {
    EXPECT_EQ(user, &g_rsp);
    ++g_rsp.cards;
    // Looks the card up and hands it back through card_out. The decoder needs that match to know
    // which record to mark on status 2.
    fsdb_is_this_slot_valid(s->rack_num, s->slot_num, nullptr, card_out);
    return 0;
}

int32_t rsp_link(fsdb_link_db *l, uint32_t type, fsdb_card_db **card_out) {
    EXPECT_NE(card_out, nullptr);
    g_rsp.links.push_back(l->this_link.link_num * 10 + type);
    return 0;
}

// Holds an answer for the card in rack 1, slot 22. Tests add status, pairs and answers to msg_ as
// needed, then call decode, which encodes the message anew each time.
class TopoResponse : public TestDb {
protected:
    void SetUp() override {
        g_rsp = RspSeen{};
        card_ = add_card(1, 22, 3, 1, 8);
        for (uint32_t n = 0; n < 3; ++n) pairs_[n] = pair_of(card_->asic[0].rx_links[n], card_->asic[0].tx_links[n]);
        gensc_fsdb_topo_update_response_info_init(&msg_);
        gensc_fsdb_card_state_set_rack_num(&msg_.card_state, 1);
        gensc_fsdb_card_state_set_slot_num(&msg_.card_state, 22);
    }
    int32_t decode(uint32_t *status, uint32_t *invalid, uint32_t *failures) {
        TopoRspWire w(&msg_);
        fsdb_card_db *out = nullptr;
        return fsdb_decode_topo_update_response(w.get(), rsp_card, rsp_link, status, invalid, failures, &out, &g_rsp);
    }
    fsdb_card_db *card_;
    // Members next to msg_, so the arrays handed to its setters live as long as the message does.
    gensc_fsdb_linkpair_state_info pairs_[3];
    // One answer per pair. The middle pair gets a non-zero answer and is the one expected to be
    // skipped.
    uint32_t resp_[3] = {0, 1, 0};
    gensc_fsdb_topo_update_response_info msg_;
};

TEST_F(TopoResponse, StatusOneIsRefusedBeforeAnyCallback) {
    gensc_fsdb_topo_update_response_info_set_status(&msg_, 1);
    // Pairs and answers are well formed and match in number, so the status is the sole ground for
    // refusal.
    gensc_fsdb_topo_update_response_info_set_linkpair_info(&msg_, pairs_, 3);
    gensc_fsdb_topo_update_response_info_set_linkpair_resp(&msg_, resp_, 3);
    uint32_t status = 0, invalid = 0, failures = 0;
    EXPECT_EQ(decode(&status, &invalid, &failures), 258);
    // The caller still learns the status, even though the message is refused with 258.
    EXPECT_EQ(status, 1u);
    EXPECT_EQ(g_rsp.cards, 0);
    EXPECT_TRUE(g_rsp.links.empty());
}

TEST_F(TopoResponse, StatusTwoMarksTheMatchedCardForTheUpgrade) {
    gensc_fsdb_topo_update_response_info_set_status(&msg_, 2);
    uint32_t status = 0, invalid = 0, failures = 0;
    EXPECT_EQ(decode(&status, &invalid, &failures), 0);
    EXPECT_EQ(g_rsp.cards, 1);
    // The flag is set on the database record itself, reached through the card that rsp_card
    // matched.
    EXPECT_EQ(card_->ppu_flag, 1u);
}

TEST_F(TopoResponse, NonZeroAnswerSkipsThePair) {
    gensc_fsdb_topo_update_response_info_set_linkpair_info(&msg_, pairs_, 3);
    gensc_fsdb_topo_update_response_info_set_linkpair_resp(&msg_, resp_, 3);
    uint32_t status = 0, invalid = 0, failures = 0;
    EXPECT_EQ(decode(&status, &invalid, &failures), 0);
    // A refused pair counts as invalid, not as a failure, and the call still returns 0.
    EXPECT_EQ(invalid, 1u);
    EXPECT_EQ(failures, 0u);
    // Links 0 and 2 are passed on, type 2 before type 1 for each. Link 1 would have shown up as 12
    // and 11.
    EXPECT_EQ(g_rsp.links, (std::vector<uint32_t>{2, 1, 22, 21}));
    EXPECT_EQ(card_->ppu_flag, 0u);
}

TEST_F(TopoResponse, CountMismatchIsRefusedAfterTheCardCallback) {
    gensc_fsdb_topo_update_response_info_set_linkpair_info(&msg_, pairs_, 3);
    // Three pairs but two answers: the third pair would have no answer, so no pair at all is
    // processed.
    gensc_fsdb_topo_update_response_info_set_linkpair_resp(&msg_, resp_, 2);
    uint32_t status = 0, invalid = 0, failures = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(decode(&status, &invalid, &failures), 257);
    const std::string err = testing::internal::GetCapturedStderr();
    // The match stops after "0x" because the address printed there changes from run to run.
    EXPECT_NE(err.find("FSDB num_linkpair_info 3  num_linkpair_resp 2 head_linkpair_info 0x"), std::string::npos)
        << err;
    EXPECT_EQ(g_rsp.cards, 1);
    EXPECT_TRUE(g_rsp.links.empty());

    // No pairs and no answers: fine.
    gensc_fsdb_topo_update_response_info_clear_linkpair_info(&msg_);
    gensc_fsdb_topo_update_response_info_clear_linkpair_resp(&msg_);
    EXPECT_EQ(decode(&status, &invalid, &failures), 0);
    // g_rsp is not cleared between the two decodes, so this second card callback brings the count
    // to 2.
    EXPECT_EQ(g_rsp.cards, 2);
}

// ---- Smaller answers ----

struct Got {
    int calls = 0;
    uint32_t v[4] = {};
};
// The callbacks below are lambdas without captures, which can convert to plain function pointers.
// They can still reach a global, so their results are collected here.
Got g_got;

TEST(StateAnswers, MandatoryFieldsAndStatus) {
    using AsicRsp = FSDB_TEST_WIRE(fsdb_set_asic_admin_state_response);
    using CardRsp = FSDB_TEST_WIRE(fsdb_set_card_admin_state_response);
    using CxpRsp = FSDB_TEST_WIRE(fsdb_set_cxp_admin_state_response);
    using RatioRsp = FSDB_TEST_WIRE(fsdb_set_ucmc_ratio_response);

    auto asic_cb = [](const fsdb_asic_id *id, uint32_t admin) {
        ++g_got.calls;
        g_got.v[0] = id->asic_instance;
        g_got.v[1] = admin;
    };
    auto card_cb = [](uint32_t t, uint32_t r, uint32_t s, uint32_t a) {
        ++g_got.calls;
        g_got.v[0] = t, g_got.v[1] = r, g_got.v[2] = s, g_got.v[3] = a;
    };
    auto cxp_cb = [](uint32_t r, uint32_t s, uint32_t x, uint32_t a) {
        ++g_got.calls;
        g_got.v[0] = r, g_got.v[1] = s, g_got.v[2] = x, g_got.v[3] = a;
    };
    auto ratio_cb = [](void *user, uint32_t ratio) {
        EXPECT_EQ(user, &g_got);
        ++g_got.calls;
        g_got.v[0] = ratio;
    };

    // ASIC admin answer.
    gensc_fsdb_set_asic_admin_state_response asic;
    gensc_fsdb_set_asic_admin_state_response_init(&asic);
    gensc_fsdb_asic_identity_set_asic_instance(&asic.asic_id, 5);
    uint32_t status = 0;
    g_got = {};
    // admin_state is missing, so the answer is refused with 257. The wire object is a temporary
    // that lives to the end of the full expression, which covers the call.
    EXPECT_EQ(fsdb_decode_asic_admin_response(AsicRsp(&asic).get(), &status, asic_cb), 257);
    gensc_fsdb_set_asic_admin_state_response_set_admin_state(&asic, 1);
    EXPECT_EQ(fsdb_decode_asic_admin_response(AsicRsp(&asic).get(), &status, asic_cb), 0);
    // Still one call after two decodes, so the refused message did not reach the callback.
    EXPECT_EQ(g_got.calls, 1);
    EXPECT_EQ(g_got.v[0], 5u);
    gensc_fsdb_set_asic_admin_state_response_set_status(&asic, 1);
    EXPECT_EQ(fsdb_decode_asic_admin_response(AsicRsp(&asic).get(), &status, asic_cb), 258);
    EXPECT_EQ(status, 1u);
    EXPECT_EQ(g_got.calls, 1);
    // The status argument is read even when the message carries none.
    gensc_fsdb_set_asic_admin_state_response_clear_status(&asic);
    EXPECT_EQ(fsdb_decode_asic_admin_response(AsicRsp(&asic).get(), &status, asic_cb), 258);

    // Card admin answer.
    gensc_fsdb_set_card_admin_state_response card;
    gensc_fsdb_set_card_admin_state_response_init(&card);
    gensc_fsdb_set_card_admin_state_response_set_rack_type(&card, 1);
    gensc_fsdb_set_card_admin_state_response_set_rack_num(&card, 241);
    gensc_fsdb_set_card_admin_state_response_set_admin_state(&card, 1);
    // The ASIC part leaves 1 in this variable. Kept, it would make the card answers below fail
    // with 258 instead of showing the missing field.
    status = 0;
    EXPECT_EQ(fsdb_decode_card_admin_response(CardRsp(&card).get(), &status, card_cb), 257);
    // Slot 0 is a real value: presence is judged by whether the field was set, not by its being
    // non-zero.
    gensc_fsdb_set_card_admin_state_response_set_slot_num(&card, 0);
    EXPECT_EQ(fsdb_decode_card_admin_response(CardRsp(&card).get(), &status, card_cb), 0);
    EXPECT_EQ(g_got.v[1], 241u);
    EXPECT_EQ(g_got.v[3], 1u);

    // CXP admin answer.
    gensc_fsdb_set_cxp_admin_state_response cxp;
    gensc_fsdb_set_cxp_admin_state_response_init(&cxp);
    gensc_fsdb_set_cxp_admin_state_response_set_rack_type(&cxp, 0);
    gensc_fsdb_set_cxp_admin_state_response_set_rack_num(&cxp, 3);
    gensc_fsdb_set_cxp_admin_state_response_set_slot_num(&cxp, 4);
    gensc_fsdb_set_cxp_admin_state_response_set_admin_state(&cxp, 0);
    // cxp_id is the one field still missing. Rack type and admin state were set to 0 and count as
    // present.
    EXPECT_EQ(fsdb_decode_cxp_admin_response(CxpRsp(&cxp).get(), &status, cxp_cb), 257);
    gensc_fsdb_set_cxp_admin_state_response_set_cxp_id(&cxp, 47);
    gensc_fsdb_set_cxp_admin_state_response_set_status(&cxp, 0);
    EXPECT_EQ(fsdb_decode_cxp_admin_response(CxpRsp(&cxp).get(), &status, cxp_cb), 0);
    EXPECT_EQ(g_got.v[2], 47u);

    // Ratio answer.
    gensc_fsdb_set_ucmc_ratio_response ratio;
    gensc_fsdb_set_ucmc_ratio_response_init(&ratio);
    EXPECT_EQ(fsdb_decode_ucmc_ratio_response(RatioRsp(&ratio).get(), &status, ratio_cb, &g_got), 257);
    gensc_fsdb_set_ucmc_ratio_response_set_ucmc_ratio(&ratio, 30);
    EXPECT_EQ(fsdb_decode_ucmc_ratio_response(RatioRsp(&ratio).get(), &status, ratio_cb, &g_got), 0);
    EXPECT_EQ(g_got.v[0], 30u);
}

TEST(StateAnswers, AsicOperEntriesLackingAFieldAreSkipped) {
    using Rsp = FSDB_TEST_WIRE(fsdb_get_asic_oper_state_response);
    gensc_fsdb_asic_oper_state e[3];
    for (uint32_t i = 0; i < 3; ++i) {
        gensc_fsdb_asic_oper_state_init(&e[i]);
        gensc_fsdb_asic_identity_set_asic_instance(&e[i].asic_id, i);
        gensc_fsdb_asic_oper_state_set_admin_state(&e[i], 0);
        // Oper states are 1, 2, 1 for instances 0, 1, 2. Entry 1 then loses its state and becomes
        // the incomplete one.
        gensc_fsdb_asic_oper_state_set_oper_state(&e[i], 1 + i % 2);
    }
    gensc_fsdb_asic_oper_state_clear_oper_state(&e[1]);
    gensc_fsdb_get_asic_oper_state_response m;
    gensc_fsdb_get_asic_oper_state_response_init(&m);
    gensc_fsdb_get_asic_oper_state_response_set_asic_oper_state(&m, e, 3);
    g_got = {};
    auto cb = [](const fsdb_asic_id *id, uint32_t, uint32_t oper) -> int32_t {
        // Instance * 10 + oper state: entry 0 gives 1 and entry 2 gives 21, stored in the order of
        // the calls.
        g_got.v[g_got.calls++] = id->asic_instance * 10 + oper;
        return 5;
    };
    uint32_t status = 0;
    // The callback returns 5 each time, yet the result is 0: decoding a list does not pass on what
    // the callback returns.
    EXPECT_EQ(fsdb_decode_asic_oper_responses(Rsp(&m).get(), &status, cb), 0);
    EXPECT_EQ(g_got.calls, 2);
    EXPECT_EQ(g_got.v[0], 1u);
    EXPECT_EQ(g_got.v[1], 21u);
    // Handling a single entry does return the callback's result. The incomplete entry on the next
    // line gives 0 without a call.
    EXPECT_EQ(fsdb_process_asic_oper_state_info(&e[0], cb), 5);
    EXPECT_EQ(fsdb_process_asic_oper_state_info(&e[1], cb), 0);
}

// ---- Request builders ----

using Requests = TestDb;

std::vector<std::pair<void *, std::vector<uint32_t>>> g_asic_reqs;

TEST_F(Requests, AsicStateRequestOnePerRunOfOwners) {
    fsdb_card_db *c = add_card(1, 3, 1, 5, 4);
    // The owners by instance are a, a, none, b, a. ASIC 4 belongs to the same owner as 0 and 1 but
    // is not next to them, so it needs a request of its own.
    c->asic_owner[0] = c->asic_owner[1] = c->asic_owner[4] = &owner_a;
    c->asic_owner[3] = &owner_b;
    g_asic_reqs.clear();
    auto sender = [](uint32_t slot, uint32_t n, gensc_fsdb_get_asic_oper_state *m, void *owner) -> int32_t {
        EXPECT_EQ(slot, 3u);
        using Req = FSDB_TEST_WIRE(fsdb_get_asic_oper_state);
        Req w(m);
        gensc_fsdb_asic_identity *ids = nullptr;
        // The ids are read from the decoded copy, so their count must survive the codec and equal
        // the n given to the sender.
        EXPECT_EQ(gensc_fsdb_get_asic_oper_state_get_asic_id(w.get(), &ids), n);
        std::vector<uint32_t> inst;
        for (uint32_t i = 0; i < n; ++i) {
            EXPECT_EQ(ids[i].rack_num, 1u);
            EXPECT_EQ(ids[i].asic_type, 1u);
            inst.push_back(ids[i].asic_instance);
        }
        g_asic_reqs.emplace_back(owner, inst);
        return 0;
    };
    EXPECT_EQ(fsdb_send_get_asic_state_request(c, sender), 0);
    ASSERT_EQ(g_asic_reqs.size(), 3u);
    EXPECT_EQ(g_asic_reqs[0], (std::pair<void *, std::vector<uint32_t>>{&owner_a, {0, 1}}));
    EXPECT_EQ(g_asic_reqs[1], (std::pair<void *, std::vector<uint32_t>>{&owner_b, {3}}));
    EXPECT_EQ(g_asic_reqs[2], (std::pair<void *, std::vector<uint32_t>>{&owner_a, {4}}));
}

TEST_F(Requests, AdminRequestsCarryTheirFields) {
    fsdb_card_db *c = add_card(241, 9, 5, 3, 4);
    g_got = {};
    auto asic_sender = [](void *user, uint32_t slot, uint32_t inst, gensc_fsdb_set_asic_admin_state *m) -> int32_t {
        EXPECT_EQ(user, &g_got);
        using Req = FSDB_TEST_WIRE(fsdb_set_asic_admin_state);
        Req w(m);
        g_got.v[0] = slot, g_got.v[1] = inst, g_got.v[2] = w.get()->admin_state;
        g_got.v[3] = w.get()->asic_id.rack_num;
        // Read back as the far side would.
        fsdb_asic_admin_state_receive(w.get(), [](uint32_t s, uint32_t i, uint32_t a) {
            EXPECT_EQ(s * 100 + i * 10 + a, 9u * 100 + 2 * 10 + 1);
            ++g_got.calls;
        });
        return 0;
    };
    EXPECT_EQ(fsdb_send_asic_admin_state_request(&g_got, &c->asic[2], 1, asic_sender), 0);
    EXPECT_EQ(g_got.v[0], 9u);
    EXPECT_EQ(g_got.v[1], 2u);
    EXPECT_EQ(g_got.v[2], 1u);
    EXPECT_EQ(g_got.v[3], 241u);
    EXPECT_EQ(g_got.calls, 1);

    auto card_sender = [](void *, uint32_t slot, gensc_fsdb_set_card_admin_state *m) -> int32_t {
        using Req = FSDB_TEST_WIRE(fsdb_set_card_admin_state);
        Req w(m);
        // Four bits for the four fields: rack type, rack number, slot and admin state must all be
        // marked as present.
        EXPECT_EQ(w.get()->has_bits, 0xfu);
        g_got.v[0] = slot, g_got.v[1] = w.get()->rack_type, g_got.v[2] = w.get()->rack_num,
        g_got.v[3] = w.get()->admin_state;
        return 0;
    };
    EXPECT_EQ(fsdb_send_card_admin_state_request(nullptr, 1, 242, 4, 1, card_sender), 0);
    // Slot 4, rack type 1 and admin state 1 pack into 4000 + 100 + 1 = 4101, so arguments passed
    // in the wrong order change the sum.
    EXPECT_EQ(g_got.v[0] * 1000 + g_got.v[1] * 100 + g_got.v[3], 4101u);
    EXPECT_EQ(g_got.v[2], 242u);

    auto cxp_sender = [](void *, uint32_t slot, gensc_fsdb_set_cxp_admin_state *m) -> int32_t {
        using Req = FSDB_TEST_WIRE(fsdb_set_cxp_admin_state);
        Req w(m);
        // One bit more than in the card request, for the CXP id.
        EXPECT_EQ(w.get()->has_bits, 0x1fu);
        g_got.v[0] = slot, g_got.v[1] = w.get()->cxp_id, g_got.v[2] = w.get()->rack_num;
        return 0;
    };
    EXPECT_EQ(fsdb_send_cxp_admin_state_request(nullptr, 0, 3, 7, 46, 1, cxp_sender), 0);
    EXPECT_EQ(g_got.v[0], 7u);
    EXPECT_EQ(g_got.v[1], 46u);
    EXPECT_EQ(g_got.v[2], 3u);
}

// ---- Sequence checks, neighbours, dump ----

using Sequence = TestDb;

TEST_F(Sequence, CardFromTheCardStateOrTheFirstPair) {
    fsdb_card_db *c = add_card(4, 6, 1, 1, 4);
    // Two different numbers, so a check against the wrong counter fails. The second argument of
    // the validity calls picks one: 1 for the driver's, 0 for the aggregator's.
    c->drv_topo_seq = 11;
    c->agg_topo_seq = 22;
    gensc_fsdb_topo_update m;
    gensc_fsdb_topo_update_init(&m);
    EXPECT_EQ(fsdb_is_topo_update_valid(&m, 0, 0), 0);  // names no card

    gensc_fsdb_card_state_set_rack_num(&m.card_state, 4);
    gensc_fsdb_card_state_set_slot_num(&m.card_state, 6);
    EXPECT_EQ(fsdb_is_topo_update_valid(&m, 1, 11), 1);
    EXPECT_EQ(fsdb_is_topo_update_valid(&m, 0, 22), 1);
    // 11 is the driver's number, so it must not pass as the aggregator's.
    EXPECT_EQ(fsdb_is_topo_update_valid(&m, 0, 11), 0);

    // With the card state gone, the card has to be found through the identity in the first pair.
    gensc_fsdb_topo_update_clear_card_state(&m);
    gensc_fsdb_linkpair_state_info p = pair_of(c->asic[0].rx_links[1], c->asic[0].tx_links[1]);
    gensc_fsdb_topo_update_set_linkpair_info(&m, &p, 1);
    EXPECT_EQ(fsdb_is_topo_update_valid(&m, 1, 11), 1);
    p.has.rx_link_state = 0;
    gensc_fsdb_link_state_info_init(&p.rx_link_state);
    EXPECT_EQ(fsdb_is_topo_update_valid(&m, 0, 22), 1);  // the transmit end names it

    gensc_fsdb_topo_update_response_info r;
    gensc_fsdb_topo_update_response_info_init(&r);
    gensc_fsdb_card_state_set_rack_num(&r.card_state, 4);
    gensc_fsdb_card_state_set_slot_num(&r.card_state, 6);
    EXPECT_EQ(fsdb_is_topo_update_response_info_valid(&r, 1, 11), 1);
    // The right card with a number one too high is rejected, so responses are held to an exact
    // match.
    EXPECT_EQ(fsdb_is_topo_update_response_info_valid(&r, 1, 12), 0);
}

TEST_F(Sequence, NeighbourStatusAddsKnownFarEnds) {
    fsdb_card_db *c = add_card(4, 6, 1, 1, 130);
    c->asic[0].rx_links[0].neig_link.link_stage = 3;
    c->asic[0].rx_links[129].neig_link.link_stage = 1;
    c->asic[0].rx_links[130].neig_link.link_stage = 1;  // beyond num_links
    // Bit 4 is set beforehand to show that the function adds to the caller's map and does not
    // start it afresh.
    uint64_t map[4] = {0x10, 0, 0, 0};
    fsdb_get_nei_status(&c->asic[0], map);
    // 0x10 was there already and link 0 adds 0x01.
    EXPECT_EQ(map[0], 0x11u);
    // Link 129 is bit 129 - 128 = 1 of word 2. Link 130 would have added 0x4.
    EXPECT_EQ(map[2], 0x2u);
    EXPECT_EQ(map[1] | map[3], 0u);
}

TEST(PrintMemory, SixteenBytesALineBlankEveryFour) {
    alignas(16) const uint8_t bytes[18] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0xab, 0xcd, 0xef};
    char head[64];
    // The buffer's address differs between runs, so both line heads are built here, in 16 hex
    // digits, for the comparison.
    snprintf(head, sizeof head, "\n0x%016lx: ", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(bytes)));
    char second[64];
    snprintf(second, sizeof second,
             "\n0x%016lx: ", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(bytes + 16)));
    testing::internal::CaptureStderr();
    // 18 bytes make one full line and a second line of two bytes. The blank after the fourth group
    // stays at the end of the full line, and the output closes with a newline.
    print_memory(bytes, sizeof bytes);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string(head) + "00010203 04050607 08090a0b 0c0d0eab " + second + "cdef\n");
}

}  // namespace
}  // namespace fsdb_test
