// Decoded messages that name racks, slots, ASICs or links outside the
// records, and counts beyond them: refused with the lookup code, never used
// as an index. Runs under the sanitizers like every test.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fsdb_test_db.h"
#include "fsdb_test_wire.h"

namespace fsdb_test {
namespace {

// Bumped by the callbacks below, which the decoders run for each card state or link end they
// accept. A count of 0 therefore shows that a message was refused before any callback saw it.
// SetUp zeroes both, and loops that decode several messages reset the one they check.
int g_cards, g_links;

int32_t count_card(fsdb_card_state_info *, void *, uint8_t, void *) {
    ++g_cards;
    return 0;
}
int32_t count_link(fsdb_link_db *, uint32_t, void *, uint8_t) {
    ++g_links;
    return 0;
}
// Unlike count_card it also looks the card up by rack and slot, with out as the place for the
// result. A caller that starts with a null out can thus tell from it, as well as from g_cards,
// that the callback did not run.
int32_t count_rsp_card(fsdb_card_state_info *s, fsdb_card_db **out, uint8_t, void *) {
    ++g_cards;
    fsdb_is_this_slot_valid(s->rack_num, s->slot_num, nullptr, out);
    return 0;
}
int32_t count_rsp_link(fsdb_link_db *, uint32_t, fsdb_card_db **) {
    ++g_links;
    return 0;
}

// Gives every test a database with one card at rack 2, slot 4, plus message parts that name this
// card correctly. A test spoils one field at a time, so a refusal can be put down to that field
// alone.
class Hostile : public TestDb {
protected:
    void SetUp() override {
        g_cards = g_links = 0;
        card_ = add_card(2, 4, 3, 2, 8);
        // Differs from the 7 in good_card_state, so that a test can see whether the mode of a
        // message was adopted.
        router().fabric_mode = 1;
        for (gensc_fsdb_card_asic_oper &e : oper_) {
            gensc_fsdb_card_asic_oper_init(&e);
            gensc_fsdb_card_asic_oper_set_oper_state(&e, 1);
        }
        // Each pair holds the receive and the transmit end of link n on ASIC 0, four ends in all.
        // The identities are copied from the card's own records and so start out within range.
        for (uint32_t n = 0; n < 2; ++n) {
            gensc_fsdb_linkpair_state_info &p = pairs_[n];
            gensc_fsdb_linkpair_state_info_init(&p);
            fsdb_nexi_set_link_id(&p.rx_link_state.link_conn_info.this_link, &card_->asic[0].rx_links[n].this_link);
            fsdb_nexi_set_link_id(&p.tx_link_state.link_conn_info.this_link, &card_->asic[0].tx_links[n].this_link);
        }
    }
    // A card state naming this fixture's card, with two ASIC entries.
    void good_card_state(gensc_fsdb_card_state *cs) {
        gensc_fsdb_card_state_init(cs);
        gensc_fsdb_card_state_set_rack_num(cs, 2);
        gensc_fsdb_card_state_set_slot_num(cs, 4);
        gensc_fsdb_card_state_set_card_type(cs, 3);
        gensc_fsdb_card_state_set_num_asics(cs, 2);
        gensc_fsdb_card_state_set_num_links(cs, 8);
        gensc_fsdb_card_state_set_fabric_mode(cs, 7);
        // Written again on every call, because a spoil function may have changed the entries for
        // the previous case.
        gensc_fsdb_card_asic_oper_set_asic_num(&oper_[0], 0);
        gensc_fsdb_card_asic_oper_set_asic_num(&oper_[1], 1);
        // The message refers to oper_ and does not copy it: a spoil function that changes oper_
        // after this call still changes what is sent. The array therefore has to outlive the
        // message.
        gensc_fsdb_card_state_set_asic_oper(cs, oper_, 2);
    }
    // A driver's answer through the real codec; the decoder's result.
    int32_t decode_answer(const gensc_fsdb_topo_update_response_info *r, uint32_t *failures, uint32_t *invalid,
                          fsdb_card_db **out, std::string *err = nullptr) {
        TopoRspWire rw(r);
        uint32_t status = 0;
        *failures = *invalid = 0;
        *out = nullptr;
        // Refusals are logged to stderr. Googletest allows one stderr capture at a time, so a
        // caller must have ended its own before it calls this helper.
        testing::internal::CaptureStderr();
        const int32_t rc = fsdb_decode_topo_update_response(rw.get(), count_rsp_card, count_rsp_link, &status, invalid,
                                                            failures, out, nullptr);
        const std::string text = testing::internal::GetCapturedStderr();
        // The log text is handed out only on request; the capture is ended either way.
        if (err) *err = text;
        return rc;
    }
    fsdb_card_db *card_;
    // Backing storage for the ASIC list of a card state, shared by the messages a test builds from
    // it.
    gensc_fsdb_card_asic_oper oper_[2];
    gensc_fsdb_linkpair_state_info pairs_[2];
};

// One change to a good card state and the result expected for it. spoil gets the ASIC entries as a
// separate argument because they live in the fixture's array; code 0 means the card state is
// accepted.
struct CardCase {
    const char *what;
    std::function<void(gensc_fsdb_card_state *, gensc_fsdb_card_asic_oper *)> spoil;
    int32_t code;
};

// The code tells which number was out of range: 259 the rack, 260 the slot, 261 an ASIC count or
// entry, 262 the link count. The first row changes nothing and proves that the base message
// passes. The large values check that nothing is narrowed before the comparison: 70000 cut to 8
// bits would be 112.
const CardCase kCardCases[] = {
    {"fits", [](auto *, auto *) {}, 0},
    {"rack 255", [](auto *cs, auto *) { cs->rack_num = 255; }, 259},
    {"rack 70000", [](auto *cs, auto *) { cs->rack_num = 70000; }, 259},
    {"slot 33", [](auto *cs, auto *) { cs->slot_num = 33; }, 260},
    {"slot all ones", [](auto *cs, auto *) { cs->slot_num = 0xffffffffu; }, 260},
    {"9 ASICs", [](auto *cs, auto *) { cs->num_asics = 9; }, 261},
    {"ASIC count all ones", [](auto *cs, auto *) { cs->num_asics = 0xffffffffu; }, 261},
    {"ASIC entry 8", [](auto *, auto *oper) { oper[1].asic_num = 8; }, 261},
    {"ASIC entry all ones", [](auto *, auto *oper) { oper[0].asic_num = 0xffffffffu; }, 261},
    {"257 links", [](auto *cs, auto *) { cs->num_links = 257; }, 262},
};

// Each refused card state is decoded twice, as an update and inside a driver's answer, and the two
// report it differently. The update decoder returns the lookup code, while the answer decoder
// returns 0 and reports the refusal only through the failure count.
TEST_F(Hostile, CardStatesOutsideTheRecordsAreRefused) {
    for (const CardCase &k : kCardCases) {
        SCOPED_TRACE(k.what);
        g_cards = 0;
        // Has to be reset for each case, since the accepted one leaves 7 behind.
        router().fabric_mode = 1;
        gensc_fsdb_topo_update m;
        gensc_fsdb_topo_update_init(&m);
        good_card_state(&m.card_state);
        k.spoil(&m.card_state, oper_);
        // Built after the spoil, so that the decoded message carries the changed field.
        TopoWire w(&m);
        uint32_t failures = 0, status = 0;
        testing::internal::CaptureStderr();
        const int32_t rc = fsdb_decode_topo_update(w.get(), count_card, count_link, &failures, &status, nullptr, 0);
        const std::string err = testing::internal::GetCapturedStderr();
        if (k.code == 0) {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(g_cards, 1);
            EXPECT_EQ(router().fabric_mode, 7u);  // adopted from an accepted card state
            EXPECT_TRUE(err.empty()) << err;
            continue;
        }
        EXPECT_EQ(rc, k.code);
        EXPECT_EQ(failures, 1u);
        EXPECT_EQ(g_cards, 0);
        EXPECT_EQ(router().fabric_mode, 1u);  // nothing of a refused card state is taken
        EXPECT_NE(err.find("refused (" + std::to_string(k.code) + ")"), std::string::npos) << err;

        // The same card state in a driver's answer.
        gensc_fsdb_topo_update_response_info r;
        gensc_fsdb_topo_update_response_info_init(&r);
        // A plain struct copy, so the answer uses the same spoiled ASIC entries in oper_.
        r.card_state = m.card_state;
        gensc_fsdb_topo_update_response_info_set_status(&r, 2);
        uint32_t invalid = 0;
        fsdb_card_db *out = nullptr;
        EXPECT_EQ(decode_answer(&r, &failures, &invalid, &out), 0);
        // decode_answer zeroes the counter first, so this 1 belongs to the answer and does not add
        // to the update's.
        EXPECT_EQ(failures, 1u);
        EXPECT_EQ(g_cards, 0);
        EXPECT_EQ(out, nullptr);
    }
    EXPECT_EQ(card_->ppu_flag, 0u);
}

// Has no expected code: the tests that use it check that an identity is refused and logged, not
// which code comes with it.
struct LinkCase {
    const char *what;
    std::function<void(gensc_fsdb_link_identity *)> spoil;
};

// Shared by the decoder test and the bookkeeping test below. Link 256 is a telling value: cut to 8
// bits it would become 0, the number of a link that exists.
const LinkCase kLinkCases[] = {
    {"rack 255", [](auto *id) { id->asic_id.rack_num = 255; }},
    {"rack all ones", [](auto *id) { id->asic_id.rack_num = 0xffffffffu; }},
    {"slot 33", [](auto *id) { id->asic_id.slot_num = 33; }},
    {"ASIC 8", [](auto *id) { id->asic_id.asic_instance = 8; }},
    {"ASIC 36", [](auto *id) { id->asic_id.asic_instance = 36; }},
    {"link 256", [](auto *id) { id->link_num = 256; }},
    {"link all ones", [](auto *id) { id->link_num = 0xffffffffu; }},
};

// A bad link end does not stop the decoding as a bad card state does. Two pairs make four ends;
// with one spoiled, three reach the callback, one failure is counted and the decoder returns 0.
TEST_F(Hostile, LinkEndsOutsideTheRecordsAreRefusedOneByOne) {
    for (const LinkCase &k : kLinkCases) {
        SCOPED_TRACE(k.what);
        // Copies, so that pairs_ stays good for the next case.
        gensc_fsdb_linkpair_state_info p[2] = {pairs_[0], pairs_[1]};
        k.spoil(&p[1].rx_link_state.link_conn_info.this_link);

        gensc_fsdb_topo_update m;
        gensc_fsdb_topo_update_init(&m);
        gensc_fsdb_topo_update_set_linkpair_info(&m, p, 2);
        TopoWire w(&m);
        g_links = 0;
        uint32_t failures = 0, status = 0;
        testing::internal::CaptureStderr();
        EXPECT_EQ(fsdb_decode_topo_update(w.get(), count_card, count_link, &failures, &status, nullptr, 0), 0);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(g_links, 3);  // the other three ends go on
        EXPECT_EQ(failures, 1u);
        EXPECT_NE(err.find(" refused ("), std::string::npos) << err;

        gensc_fsdb_topo_update_response_info r;
        gensc_fsdb_topo_update_response_info_init(&r);
        uint32_t answers[2] = {0, 0};
        gensc_fsdb_topo_update_response_info_set_linkpair_info(&r, p, 2);
        gensc_fsdb_topo_update_response_info_set_linkpair_resp(&r, answers, 2);
        g_links = 0;
        uint32_t invalid = 0;
        fsdb_card_db *out = nullptr;
        EXPECT_EQ(decode_answer(&r, &failures, &invalid, &out), 0);
        EXPECT_EQ(g_links, 3);
        EXPECT_EQ(failures, 1u);
        // A refused end counts as a failure, not as an invalid answer.
        EXPECT_EQ(invalid, 0u);
    }
}

// An answer must bring one response per pair. If the counts differ, the whole list is refused with
// 257 before any callback, even for {1, 2}, where the only pair does have a response.
TEST_F(Hostile, ListCountsThatDoNotMatch) {
    uint32_t answers[5] = {};
    const struct { uint32_t pairs, answers; } cases[] = {{0, 5}, {2, 0}, {1, 2}};
    for (const auto &k : cases) {
        gensc_fsdb_topo_update_response_info r;
        gensc_fsdb_topo_update_response_info_init(&r);
        // A count of zero leaves the list as the init function made it.
        if (k.pairs) gensc_fsdb_topo_update_response_info_set_linkpair_info(&r, pairs_, k.pairs);
        if (k.answers) gensc_fsdb_topo_update_response_info_set_linkpair_resp(&r, answers, k.answers);
        g_links = 0;
        uint32_t invalid = 0, failures = 0;
        fsdb_card_db *out = nullptr;
        std::string err;
        EXPECT_EQ(decode_answer(&r, &failures, &invalid, &out, &err), 257);
        EXPECT_NE(err.find("FSDB num_linkpair_info"), std::string::npos) << err;
        EXPECT_EQ(g_links, 0);
    }
    // Counts that claim a list that is not there.
    gensc_fsdb_topo_update_response_info r;
    gensc_fsdb_topo_update_response_info_init(&r);
    // The counts agree at 2 and the responses exist, so comparing counts would not be enough: the
    // decoder also has to notice that the pair list itself is absent. The fields are assigned
    // directly to get a count without its list.
    r.linkpair_info_count = 2;
    r.linkpair_resp = answers;
    r.linkpair_resp_count = 2;
    uint32_t status = 0, invalid = 0, failures = 0;
    fsdb_card_db *out = nullptr;
    testing::internal::CaptureStderr();
    // Takes the struct as built, without the codec in between.
    EXPECT_EQ(fsdb_decode_topo_update_response(&r, count_rsp_card, count_rsp_link, &status, &invalid, &failures, &out,
                                               nullptr),
              257);
    testing::internal::GetCapturedStderr();
}

// Besides numbers outside the records, {3, 4} names a place that is within range but holds no
// card. Both checks answer 0 in every case.
TEST_F(Hostile, SequenceChecksOfCardsNotInTheDatabase) {
    const struct {
        uint32_t rack, slot;
    } cases[] = {{255, 4}, {300, 4}, {0xffffffffu, 0}, {3, 4}, {2, 33}, {2, 0xffffffffu}};
    for (const auto &k : cases) {
        gensc_fsdb_topo_update m;
        gensc_fsdb_topo_update_init(&m);
        gensc_fsdb_card_state_set_rack_num(&m.card_state, k.rack);
        gensc_fsdb_card_state_set_slot_num(&m.card_state, k.slot);
        TopoWire w(&m);
        testing::internal::CaptureStderr();
        EXPECT_EQ(fsdb_is_topo_update_valid(w.get(), 1, 0), 0) << k.rack << "/" << k.slot;
        EXPECT_NE(testing::internal::GetCapturedStderr().find("is not in the database"), std::string::npos);

        gensc_fsdb_topo_update_response_info r;
        gensc_fsdb_topo_update_response_info_init(&r);
        gensc_fsdb_linkpair_state_info p = pairs_[0];
        // Only the receive end is moved; the transmit end still names the fixture's card, and the
        // check must answer 0 all the same.
        p.rx_link_state.link_conn_info.this_link.asic_id.rack_num = k.rack;
        p.rx_link_state.link_conn_info.this_link.asic_id.slot_num = k.slot;
        gensc_fsdb_topo_update_response_info_set_linkpair_info(&r, &p, 1);
        TopoRspWire rw(&r);
        testing::internal::CaptureStderr();
        EXPECT_EQ(fsdb_is_topo_update_response_info_valid(rw.get(), 0, 0), 0);
        testing::internal::GetCapturedStderr();
    }
}

// Identities the bookkeeping operations take from decoded messages.
TEST_F(Hostile, BookkeepingOnIdentitiesOutsideTheRecords) {
    const fsdb_link_id good = card_->asic[1].rx_links[3].this_link;
    for (const LinkCase &k : kLinkCases) {
        SCOPED_TRACE(k.what);
        gensc_fsdb_link_identity m;
        gensc_fsdb_link_identity_init(&m);
        // The identity goes through the message type and back, so the operations get their spoiled
        // numbers the way a decoded message would deliver them.
        fsdb_nexi_set_link_id(&m, &good);
        k.spoil(&m);
        fsdb_link_id id = {};
        fsdb_nexi_get_link_id(&id, &m);
        testing::internal::CaptureStderr();
        // The results of these calls are not returned here; they show in the log and in the maps
        // checked at the end of the test.
        fsdb_set_link_admin_pending(id);
        fsdb_clear_link_admin_pending(id);
        fsdb_set_link_error_pending(id);
        fsdb_clear_link_error_pending(id);
        fsdb_set_ext_tx_link_op_state_map(id);
        fsdb_clear_ext_tx_link_op_state_map(id);
        fsdb_set_ext_rx_link_op_state_map(id);
        fsdb_clear_ext_rx_link_op_state_map(id);
        fsdb_set_peer_ext_tx_link_op_state_map(2, id);
        fsdb_set_peer_ext_rx_link_op_state_map(2, id);
        fsdb_link_db *link = nullptr;
        // A failed lookup returns a nonzero code and leaves the link pointer null.
        EXPECT_NE(fsdb_get_actual_link(&id, nullptr, nullptr, &link), 0u);
        EXPECT_EQ(link, nullptr);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("fsdb_set_link_admin_pending: link "), std::string::npos) << err;
        EXPECT_NE(err.find("is outside the database"), std::string::npos) << err;
    }
    fsdb_asic_db &a = card_->asic[1];
    // The link record is a real one but the number 300 is not. The state is stored through the
    // pointer and becomes up, while the up map, which goes by number, must stay empty.
    fsdb_set_link_oper_error_state(&a.rx_links[3], 300, &a, FSDB_LINK_OPER_UP, 0);
    fsdb_clear_link_error_pending_with_link_num(&a, 256);
    EXPECT_EQ(a.rx_links[3].oper_state, FSDB_LINK_OPER_UP);
    EXPECT_TRUE(empty(a.rx_oper_up_map));
    // Looks at every ASIC of the card and not just ASIC 1, since a bad index could have marked a
    // neighbour.
    for (const fsdb_asic_db &x : card_->asic) {
        EXPECT_TRUE(empty(x.rx_drv_update_pending) && empty(x.tx_drv_update_pending));
        EXPECT_TRUE(empty(x.rx_agg_update_pending) && empty(x.tx_agg_update_pending));
        EXPECT_TRUE(empty(x.ext_tx_link_op_state) && empty(x.ext_rx_link_op_state));
    }
}

}  // namespace
}  // namespace fsdb_test
