/*
 * Tests the router description from text to model: loading the small sample and the full-size
 * router, changing cards and racks, refusing bad text, and finding the default file. Sample tests
 * share a fixture that loads a fresh router for each test, so changes made in one cannot reach
 * another. The parse tests build their text in memory and compare both the result code and the
 * message. The default-router test also depends on an environment variable and on state kept by
 * the library, so it resets both around its steps.
 */
#include "simrouter.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>
#include <set>
#include <string>
#include <utility>

#include "fabric_test_root.h"
#include "fabric_test_text.h"
#include "simrouter_test.h"

namespace {

// Returns a value, so it cannot use ASSERT_, which needs a void function; a text that does not
// parse is reported and the test goes on with whatever id holds.
nodeid_t node(const char *text) {
    nodeid_t id = 0;
    EXPECT_EQ(nodeid_from_str_external(text, &id), NODEID_OK) << text;
    return id;
}

class Sample : public ::testing::Test {
protected:
    // A fatal failure here makes the test framework skip the test body, so the tests can use r_
    // without checking it first.
    void SetUp() override {
        char err[256] = "";
        ASSERT_EQ(simrouter_load(SIMROUTER_SAMPLE, &r_, err, sizeof err), SIMROUTER_OK) << err;
    }
    void TearDown() override { simrouter_free(r_); }
    simrouter_t *r_ = nullptr;
};

TEST_F(Sample, RacksCardsAndLinks) {
    EXPECT_STREQ(simrouter_name(r_), "small");
    ASSERT_EQ(simrouter_rack_count(r_), 2u);
    simrouter_rack_t rack;
    ASSERT_EQ(simrouter_rack_get(r_, 240, &rack), SIMROUTER_OK);
    EXPECT_EQ(rack.kind, SIMROUTER_RACK_FCC);
    EXPECT_EQ(rack.pd_rack_type, 0x60020000u);
    EXPECT_EQ(rack.chassis, 2u);
    EXPECT_STREQ(rack.serial, "FCC0000001");
    EXPECT_TRUE(rack.present);
    // Rack 1 is a legal number that the sample does not declare, so the answer is "not found"
    // rather than "invalid".
    EXPECT_EQ(simrouter_rack_get(r_, 1, &rack), SIMROUTER_ENOENT);

    EXPECT_EQ(simrouter_card_count(r_), 10u);
    simrouter_card_t card;
    ASSERT_EQ(simrouter_card_find(r_, "0/FC0", &card), SIMROUTER_OK);
    // The card was looked up by its short location, but its node is the one of CPU0 on that card.
    EXPECT_EQ(card.node, node("0/FC0/CPU0"));
    EXPECT_STREQ(card.location, "0/FC0");
    EXPECT_EQ(card.rack, 0u);
    EXPECT_EQ(card.slot_kind, NODEID_SLOT_KIND_FC);
    EXPECT_EQ(card.log_slot, 0u);
    EXPECT_EQ(card.phy_slot, 21u);
    EXPECT_EQ(card.cm_card_type, SIMROUTER_CM_CARD_FC);
    EXPECT_EQ(card.pd_card_type, 27037u);
    // The address is held as a number with the first octet in the top byte: 0x7f000005 is
    // 127.0.0.5.
    EXPECT_EQ(card.ip, 0x7f000005u);
    EXPECT_EQ(card.role, SIMROUTER_ROLE_NONE);
    EXPECT_EQ(card.state, SIMROUTER_CARD_STATE_OPERATIONAL);
    EXPECT_TRUE(card.present);
    EXPECT_STREQ(card.name, "FC0");
    EXPECT_EQ(card.hw_major, 1u);

    // Lookup accepts the location with a CPU part too, although a card statement in a description
    // refuses that form (see the 0/FC1/CPU0 case below).
    ASSERT_EQ(simrouter_card_find(r_, "0/RP1/CPU0", &card), SIMROUTER_OK);
    EXPECT_EQ(card.role, SIMROUTER_ROLE_STANDBY);
    EXPECT_EQ(card.cm_card_type, SIMROUTER_CM_CARD_RP);
    EXPECT_EQ(card.pd_card_type, 0u);
    // A declared card that is not plugged in is still found; its absence shows only in the present
    // flag and the state.
    ASSERT_EQ(simrouter_card_find(r_, "0/FC2", &card), SIMROUTER_OK);
    EXPECT_FALSE(card.present);
    EXPECT_EQ(card.state, SIMROUTER_CARD_STATE_NOT_PRESENT);
    // Looks up by rack number and physical slot. Rack 240 is 0xF0, which is how it appears in the
    // location.
    ASSERT_EQ(simrouter_card_in_slot(r_, 240, 1, &card), SIMROUTER_OK);
    EXPECT_STREQ(card.location, "F0/FC1");
    EXPECT_EQ(card.rack, 240u);
    // Two kinds of miss: 0/5 is a well-formed location with no card behind it, while junk is not a
    // location at all.
    EXPECT_EQ(simrouter_card_find(r_, "0/5", &card), SIMROUTER_ENOENT);
    EXPECT_EQ(simrouter_card_find(r_, "junk", &card), SIMROUTER_EINVAL);

    // 4 ranges of 4 and 3 ranges of 8, paired in order, both directions.
    EXPECT_EQ(simrouter_link_count(r_), 40u);
    simrouter_link_end_t peer;
    ASSERT_EQ(simrouter_link_peer(r_, node("0/1"), 1, 2, &peer), SIMROUTER_OK);
    EXPECT_EQ(peer.card, node("0/FC1"));
    EXPECT_EQ(peer.asic, 1u);
    EXPECT_EQ(peer.link, 2u);
    // Asked from the fabric-card chassis side and through CPU3, so the lookup must work in both
    // directions and must not depend on which CPU of the card the node names.
    ASSERT_EQ(simrouter_link_peer(r_, node("F0/FC2/CPU3"), 0, 7, &peer), SIMROUTER_OK);
    EXPECT_EQ(peer.card, node("0/FC2"));
    EXPECT_EQ(peer.asic, 2u);
    EXPECT_EQ(peer.link, 7u);
    // Link 8 is within the 0..255 that a description allows but is not wired, hence "not found";
    // ASIC 8 on the next line is outside 0..7, hence "invalid".
    EXPECT_EQ(simrouter_link_peer(r_, node("0/FC0"), 2, 8, &peer), SIMROUTER_ENOENT);
    EXPECT_EQ(simrouter_link_peer(r_, node("0/FC0"), 8, 0, &peer), SIMROUTER_EINVAL);
}

// The generated router of the platform's full size: 16 line-card chassis of 2
// route processors, 16 line cards and a fabric card per plane (6), and 4
// fabric-card chassis of 2 fabric cards per plane; every line-card ASIC
// reaches every fabric ASIC of its chassis, and every fabric ASIC link is
// wired: half to line cards, half to the fabric-card chassis's cards of the
// same plane.
TEST(FullRouter, HasThePlatformsShapeAndWiring) {
    simrouter_t *r = nullptr;
    char err[256] = "";
    ASSERT_EQ(simrouter_load(SIMROUTER_FULL, &r, err, sizeof err), SIMROUTER_OK) << err;
    ASSERT_EQ(simrouter_rack_count(r), 20u);
    for (uint32_t i = 0; i < 20; i++) {
        simrouter_rack_t rack;
        ASSERT_EQ(simrouter_rack_at(r, i, &rack), SIMROUTER_OK);
        // Racks come out in number order with a gap: indexes 0 to 15 are racks 0 to 15, and index
        // 16 gives 240 + 16 - 16 = 240, up to 243 for index 19.
        EXPECT_EQ(rack.rack, i < 16 ? i : 240 + i - 16);
        EXPECT_EQ(rack.kind, i < 16 ? SIMROUTER_RACK_LCC : SIMROUTER_RACK_FCC);
    }
    // 24 cards per line-card chassis are 2 route processors, 16 line cards and 6 fabric cards;
    // with 12 in each of the 4 fabric-card chassis the total is 384 + 48 = 432.
    ASSERT_EQ(simrouter_card_count(r), 16u * 24 + 4 * 12);
    std::map<uint32_t, std::map<uint32_t, int>> kinds;  // rack -> card manager type -> count
    for (uint32_t i = 0; i < simrouter_card_count(r); i++) {
        simrouter_card_t c;
        ASSERT_EQ(simrouter_card_at(r, i, &c), SIMROUTER_OK);
        kinds[c.rack][c.cm_card_type]++;
        if (c.cm_card_type == SIMROUTER_CM_CARD_RP) {
            EXPECT_EQ(c.role, c.log_slot == 0 ? SIMROUTER_ROLE_ACTIVE : SIMROUTER_ROLE_STANDBY) << c.location;
        }
    }
    // Indexing a map inserts a zero for a missing key, so a card type that a rack lacks shows up
    // as a count of 0 and fails the comparison.
    for (uint32_t rack = 0; rack < 16; rack++) {
        EXPECT_EQ(kinds[rack][SIMROUTER_CM_CARD_RP], 2) << rack;
        EXPECT_EQ(kinds[rack][SIMROUTER_CM_CARD_LC], 16) << rack;
        EXPECT_EQ(kinds[rack][SIMROUTER_CM_CARD_FC], 6) << rack;
    }
    // Size 1 means that these racks hold a single card type; it is checked before the next loop,
    // whose indexing could add an entry.
    for (uint32_t rack = 240; rack < 244; rack++) EXPECT_EQ(kinds[rack].size(), 1u) << rack;
    for (uint32_t rack = 240; rack < 244; rack++) EXPECT_EQ(kinds[rack][SIMROUTER_CM_CARD_FC], 12) << rack;
    // Counts links from the line-card chassis side: 16 racks of 6 fabric cards, 3 ASICs each, 192
    // links per ASIC, 55296 in all. The fabric-card chassis add none of their own, because the far
    // ends of their links are already in that number.
    EXPECT_EQ(simrouter_link_count(r), 16u * 6 * 3 * 192);

    for (uint32_t i = 0; i < simrouter_card_count(r); i++) {
        simrouter_card_t c;
        ASSERT_EQ(simrouter_card_at(r, i, &c), SIMROUTER_OK);
        if (c.cm_card_type != SIMROUTER_CM_CARD_FC) continue;
        const bool fcc = c.rack >= SIMROUTER_FCC_RACK_FIRST;
        // Six planes: a line-card chassis has one fabric card in each, a fabric-card chassis two,
        // so slots 1 and 7 both fall in plane 1.
        const uint32_t plane = c.log_slot % 6;
        for (uint32_t asic = 0; asic < 3; asic++) {
            std::set<std::pair<uint32_t, uint32_t>> lc_asics;  // (slot, asic) reached
            for (uint32_t link = 0; link < 192; link++) {
                simrouter_link_end_t peer;
                // Asking for the far end of every link from 0 to 191 also proves that none is left
                // unwired, since an unwired link would return an error here.
                ASSERT_EQ(simrouter_link_peer(r, c.node, asic, link, &peer), SIMROUTER_OK) << c.location << " " << link;
                simrouter_card_t far;
                ASSERT_EQ(simrouter_card_get(r, peer.card, &far), SIMROUTER_OK);
                // In a line-card chassis, links 0 to 95 stay inside the rack and 96 to 191 leave
                // it. In a fabric-card chassis all 192 take the other branch.
                if (!fcc && link < 96) {
                    ASSERT_EQ(far.cm_card_type, SIMROUTER_CM_CARD_LC) << c.location << " " << link;
                    EXPECT_EQ(far.rack, c.rack);
                    lc_asics.insert({far.log_slot, peer.asic});
                } else {
                    // A fabric card of the same plane in the other kind of chassis.
                    ASSERT_EQ(far.cm_card_type, SIMROUTER_CM_CARD_FC) << c.location << " " << link;
                    // Exactly one of the two ends may be in a fabric-card chassis, so a link
                    // between two chassis of the same kind fails.
                    EXPECT_NE(far.rack >= SIMROUTER_FCC_RACK_FIRST, fcc) << c.location << " " << link;
                    EXPECT_EQ(far.log_slot % 6, plane) << c.location << " " << link;
                    EXPECT_EQ(peer.asic, asic);
                }
            }
            if (!fcc) {
                // 32 distinct pairs over 16 line cards average two ASICs a card, and the 96 links
                // average three to each pair. A set is used so that repeated links to one ASIC
                // count once.
                EXPECT_EQ(lc_asics.size(), 32u) << c.location << " asic " << asic;
            }
        }
    }
    simrouter_free(r);
}

TEST_F(Sample, EventsChangeTheModel) {
    simrouter_card_t card;
    // The sample starts this card as absent, so the call must change both presence and state. The
    // card is fetched again afterwards because the struct is a snapshot filled by the lookup.
    ASSERT_EQ(simrouter_set_card_state(r_, node("0/FC2"), 1, SIMROUTER_CARD_STATE_POWERED_ON), SIMROUTER_OK);
    ASSERT_EQ(simrouter_card_find(r_, "0/FC2", &card), SIMROUTER_OK);
    EXPECT_TRUE(card.present);
    EXPECT_EQ(card.state, SIMROUTER_CARD_STATE_POWERED_ON);
    ASSERT_EQ(simrouter_set_card_role(r_, node("0/RP1"), SIMROUTER_ROLE_ACTIVE), SIMROUTER_OK);
    ASSERT_EQ(simrouter_card_find(r_, "0/RP1", &card), SIMROUTER_OK);
    EXPECT_EQ(card.role, SIMROUTER_ROLE_ACTIVE);
    // The role value is refused on a card that exists, while the next line names a card that was
    // never declared, so the two error codes stay distinct.
    EXPECT_EQ(simrouter_set_card_role(r_, node("0/RP1"), 3), SIMROUTER_EINVAL);
    EXPECT_EQ(simrouter_set_card_state(r_, node("0/9"), 1, 5), SIMROUTER_ENOENT);
    ASSERT_EQ(simrouter_set_rack_present(r_, 240, 0), SIMROUTER_OK);
    simrouter_rack_t rack;
    ASSERT_EQ(simrouter_rack_get(r_, 240, &rack), SIMROUTER_OK);
    EXPECT_FALSE(rack.present);
    EXPECT_EQ(simrouter_set_rack_present(r_, 7, 0), SIMROUTER_ENOENT);
}

// Each bad description is refused with the line that is wrong and the reason.
TEST(SimrouterParse, BadDescriptionsNameTheLine) {
    const std::string head =
        "rack 0 lcc pd_rack_type=1\n"
        "rack 240 fcc pd_rack_type=2\n"
        "card 0/FC0 slot=21 ip=127.0.0.5 pd=27037\n"
        "card F0/FC0 slot=0 ip=127.0.0.8 pd=27037\n";
    struct Case {
        const char *text;
        // Matched as a substring of the error, so an entry may stop before the end of the full
        // message.
        const char *message;
    } cases[] = {
        {"bogus 1\n", "t:5: unknown statement 'bogus'"},
        {"router a\nrouter b\n", "t:6: router named twice"},
        {"rack 300 lcc pd_rack_type=1\n", "t:5: rack number '300' is not 0..254"},
        {"rack 241 lcc pd_rack_type=1\n", "t:5: rack 241 cannot be a lcc"},
        {"rack 1 fcc pd_rack_type=1\n", "t:5: rack 1 cannot be a fcc"},
        {"rack 1 lcc\n", "t:5: rack 1 needs pd_rack_type="},
        {"rack 0 lcc pd_rack_type=1\n", "t:5: rack 0 declared twice"},
        {"rack 1 lcc pd_rack_type=1 pd_rack_type=2\n", "t:5: key 'pd_rack_type' given twice"},
        {"rack 1 lcc pd_rack_type=1 colour=red\n", "t:5: unknown key 'colour'"},
        {"rack 1 lcc pd_rack_type=0x1g\n", "t:5: pd_rack_type: '0x1g' is not a number"},
        {"rack 1 lcc pd_rack_type=1 present=maybe\n", "t:5: present: 'yes' or 'no'"},
        {"rack 1 lcc pd_rack_type=1 serial=0123456789012345678901234567890123\n", "t:5: serial: needs 1 to 31"},
        {"card 0/FC1 slot=22 pd=1\n", "t:5: card 0/FC1 needs ip="},
        {"card 0/FC1 ip=127.0.0.6 pd=1\n", "t:5: card 0/FC1 needs slot="},
        {"card 0/FC1 slot=22 ip=127.0.0.6\n", "t:5: card 0/FC1 needs pd="},
        {"card 5/FC1 slot=22 ip=127.0.0.6 pd=1\n", "t:5: card 5/FC1: rack 5 is not declared above"},
        {"card 0/XX1 slot=22 ip=127.0.0.6 pd=1\n", "t:5: '0/XX1' is not a card location"},
        {"card 0/FC1/CPU0 slot=22 ip=127.0.0.6 pd=1\n", "t:5: '0/FC1/CPU0' is not a card location"},
        {"card 0/FC0 slot=22 ip=127.0.0.6 pd=1\n", "t:5: card 0/FC0 declared twice"},
        {"card 0/FC1 slot=21 ip=127.0.0.6 pd=1\n", "t:5: card 0/FC1: slot 21 of rack 0 already holds 0/FC0"},
        {"card 0/FC1 slot=22 ip=127.0.0.5 pd=1\n", "t:5: card 0/FC1: address already used by 0/FC0"},
        {"card 0/FC1 slot=22 ip=10.0.0.6 pd=1\n", "t:5: ip: '10.0.0.6' is not a loopback address"},
        {"card 0/FC1 slot=22 ip=127.255.255.255 pd=1\n", "t:5: ip: '127.255.255.255' is not a loopback"},
        {"card 0/FC1 slot=22 ip=127.0.0.0 pd=1\n", "t:5: ip: '127.0.0.0' is not a loopback"},
        {"card 0/FC1 slot=22 ip=127.0.1 pd=1\n", "t:5: ip: '127.0.1' is not a loopback"},
        {"card 0/FC1 slot=22 ip=127.0.0.1.2 pd=1\n", "t:5: ip: '127.0.0.1.2' is not a loopback"},
        {"card 0/FC1 slot=22 ip=127..0.1 pd=1\n", "t:5: ip: '127..0.1' is not a loopback"},
        {"card 0/FC1 slot=22 ip=127.1.2.256 pd=1\n", "t:5: ip: '127.1.2.256' is not a loopback"},
        {"card 0/FC1 slot=22 ip=127.1.0x2.3 pd=1\n", "t:5: ip: '127.1.0x2.3' is not a loopback"},
        {"card 0/FC1 slot=22 ip=127.0.0.6. pd=1\n", "t:5: ip: '127.0.0.6.' is not a loopback"},
        {"card 0/FC1 slot=22 ip=128.0.0.6 pd=1\n", "t:5: ip: '128.0.0.6' is not a loopback"},
        {"card 0/FC1 slot=22 ip=127.0.0.0005 pd=1\n", "t:5: ip: '127.0.0.0005' is not a loopback"},
        {"card 0/FC1 slot=22 ip=127.0.0.0x6 pd=1\n", "t:5: ip: '127.0.0.0x6'"},
        {"card 0/FC1 slot=256 ip=127.0.0.6 pd=1\n", "t:5: slot: '256' is not a number from 0 to 255"},
        {"card 0/FC1 slot=22 ip=127.0.0.6 pd=1 role=boss\n", "t:5: role: active, standby or none"},
        {"card 0/FC1 slot=22 ip=127.0.0.6 pd=1 role=1\n", "t:5: role: active, standby or none"},
        {"card 0/FC1 slot=22 ip=127.0.0.6 pd=1 state=awake\n", "t:5: state: a number 0..255 or a state name"},
        {"card 0/FC1 slot=22 ip=127.0.0.6 pd=1 hw=1\n", "t:5: hw: <major>.<minor>"},
        {"card 0/FC1 slot 22\n", "t:5: expected key=value, got 'slot'"},
        {"link 0/FC0/0/1\n", "t:5: usage: link"},
        {"link 0/FC0/0/1 0/FC9/0/1\n", "t:5: link end '0/FC9/0/1': card 0/FC9 is not declared above"},
        {"link 0/FC0/8/1 F0/FC0/0/1\n", "t:5: link end '0/FC0/8/1': ASIC is not 0..7"},
        {"link 0/FC0/0/256 F0/FC0/0/1\n", "t:5: link end '0/FC0/0/256': link is not 0..255"},
        {"link 0/FC0/0/1 F0FC0\n", "t:5: link end 'F0FC0' is not <card>/<asic>/<link>"},
        {"link 0/FC0/0/4-1 F0/FC0/0/1-4\n", "t:5: link end '0/FC0/0/4-1': range runs backwards"},
        {"link 0/FC0/0/0-3 F0/FC0/0/0-4\n", "t:5: link ranges of 4 and 5 links"},
        {"link 0/FC0/0/1 0/FC0/0/1\n", "t:5: 0/FC0/0/1 is wired to itself"},
        {"link 0/FC0/0/0-3 F0/FC0/0/0-3\nlink 0/FC0/0/3 F0/FC0/1/0\n", "t:6: 0/FC0/0/3 is already wired on line 5"},
        // An end wired again is the fault the reading meets first, whatever comes after it
        // and whichever end sorts first.
        {"link 0/FC0/0/0-3 F0/FC0/0/0-3\nlink 0/FC0/0/3 F0/FC0/1/0\nbogus\n", "t:6: 0/FC0/0/3 is already wired"},
        {"link 0/FC0/0/0-9 F0/FC0/0/0-9\nlink 0/FC0/0/9 F0/FC0/1/0\nlink 0/FC0/0/0 F0/FC0/1/1\n",
         "t:6: 0/FC0/0/9 is already wired on line 5"},
        {"link 0/FC0/0/0-1 F0/FC0/0/0-1\nlink F0/FC0/0/1 0/FC0/0/0\n", "t:6: F0/FC0/0/1 is already wired on line 5"},
        {"link F0/FC0/0/0-1 0/FC0/0/0-1\nlink 0/FC0/1/0 F0/FC0/0/1\n", "t:6: F0/FC0/0/1 is already wired on line 5"},
        {"link 0/FC0/0/0-1 0/FC0/0/1-2\n", "t:5: 0/FC0/0/1 is already wired on line 5"},
        {"link 0/FC0/0/0 F0/FC0/0/0\nlink 0/FC0/0/0 F0/FC0/0/1\nlink 0/FC0/0/0 F0/FC0/0/2\n",
         "t:6: 0/FC0/0/0 is already wired on line 5"},
        {"link 0/FC0/0/0 F0/FC0/0/0\nlink 0/FC0/0/0 F0/FC0/0/1\nlink 0/FC0/0/1 0/FC0/0/1\n",
         "t:6: 0/FC0/0/0 is already wired on line 5"},
        {"rack 1 lcc pd_rack_type=1 \x01\n", "t:5: bad character 0x01"},
        {"rack 1 lcc pd_rack_type=1 s\xc3\xa9rial=x\n", "t:5: bad character 0xc3"},
    };
    for (const Case &c : cases) {
        std::string text = head + c.text;
        simrouter_t *r = nullptr;
        char err[256] = "";
        EXPECT_EQ(simrouter_parse(text.data(), text.size(), "t", &r, err, sizeof err), SIMROUTER_EINVAL) << c.text;
        // A refused description must leave the caller with no router, so there is nothing to free
        // on this path.
        EXPECT_EQ(r, nullptr);
        EXPECT_NE(std::string(err).find(c.message), std::string::npos) << "got: " << err << "\nwanted: " << c.message;
    }
}

// Nodes take any host address of the loopback network, so more than 254 of them fit.
TEST(SimrouterParse, AddressesAcrossTheLoopbackNetwork) {
    const std::string text =
        "rack 0 lcc pd_rack_type=1\n"
        "card 0/0 slot=1 ip=127.0.0.255 pd=27044\n"
        "card 0/1 slot=2 ip=127.1.0.0 pd=27044\n"
        "card 0/2 slot=3 ip=127.255.255.254 pd=27044\n"
        "card 0/3 slot=4 ip=127.016.2.7 pd=27044\n";
    simrouter_t *r = nullptr;
    char err[256] = "";
    ASSERT_EQ(simrouter_parse(text.data(), text.size(), "t", &r, err, sizeof err), SIMROUTER_OK) << err;
    // The last entry shows that a leading zero does not mean octal: 016 is read as 16, or 0x10,
    // where octal would give 14, or 0x0e.
    const uint32_t want[] = {0x7f0000ffu, 0x7f010000u, 0x7ffffffeu, 0x7f100207u};
    // Just large enough for the longest address text, 15 characters and the terminator, which the
    // check after the loop uses in full.
    char buf[16];
    for (uint32_t i = 0; i < 4; i++) {
        simrouter_card_t c;
        ASSERT_EQ(simrouter_card_at(r, i, &c), SIMROUTER_OK);
        EXPECT_EQ(c.ip, want[i]) << i;
    }
    ASSERT_EQ(simrouter_ip_text(0x7ffffffeu, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "127.255.255.254");
    simrouter_free(r);
}

TEST(SimrouterParse, LimitsOfTheText) {
    simrouter_t *r = nullptr;
    char err[256] = "";
    std::string text = "# fine\n\n\track 0 lcc pd_rack_type=1 # trailing\r\nrack 1 lcc pd_rack_type=1\nx";
    // Puts a NUL where the x was, on the fifth line. The parser goes by the length it is given, so
    // it must report the byte rather than stop there as at the end of a string.
    text.back() = '\0';
    EXPECT_EQ(simrouter_parse(text.data(), text.size(), "t", &r, err, sizeof err), SIMROUTER_EINVAL);
    EXPECT_STREQ(err, "t:5: NUL byte");
    // With the NUL gone the rest is valid, which shows that comments, blank lines, a leading tab
    // and a carriage return before the newline are all accepted.
    text.pop_back();
    ASSERT_EQ(simrouter_parse(text.data(), text.size(), "t", &r, err, sizeof err), SIMROUTER_OK) << err;
    EXPECT_EQ(simrouter_rack_count(r), 2u);
    simrouter_free(r);

    // The keyword and its space push the line past the limit even though the name alone is exactly
    // the limit long.
    std::string long_line = "router " + std::string(SIMROUTER_MAX_LINE, 'a') + "\n";
    EXPECT_EQ(simrouter_parse(long_line.data(), long_line.size(), "t", &r, err, sizeof err), SIMROUTER_EINVAL);
    EXPECT_NE(std::string(err).find("t:1: line longer than"), std::string::npos) << err;
    // A null pointer is accepted together with size 0 and yields a router with no cards, not an
    // error.
    EXPECT_EQ(simrouter_parse(nullptr, 0, "t", &r, err, sizeof err), SIMROUTER_OK);  // empty router
    EXPECT_EQ(simrouter_card_count(r), 0u);
    simrouter_free(r);
    // A tiny error buffer is cut, not overrun.
    char small[8];
    EXPECT_EQ(simrouter_parse("bad\n", 4, "t", &r, small, sizeof small), SIMROUTER_EINVAL);
    // Seven characters and the terminator fill the 8 bytes; the message is cut in the middle of
    // "unknown".
    EXPECT_STREQ(small, "t:1: un");
}

TEST(SimrouterDefault, PathFromEnvironmentOrRoot) {
    fabric_test::TempRoot root;
    // An inherited value would win over the test root, so it is cleared before the path is asked
    // for.
    unsetenv(SIMROUTER_PATH_ENV);
    char path[512];
    ASSERT_EQ(simrouter_path(path, sizeof path), SIMROUTER_OK);
    EXPECT_EQ(std::string(path), root.path("/etc/fabric/router.conf"));

    simrouter_test_reset_default();
    simrouter_t *r = nullptr;
    char err[512] = "";
    // The file does not exist yet. The load after it has been written succeeds without a reset, so
    // a failure must not be remembered.
    EXPECT_EQ(simrouter_default(&r, err, sizeof err), SIMROUTER_ENOENT);
    EXPECT_NE(std::string(err).find("router.conf: No such file"), std::string::npos) << err;
    root.write("/etc/fabric/router.conf", fabric_test::read_file(SIMROUTER_SAMPLE));
    ASSERT_EQ(simrouter_default(&r, err, sizeof err), SIMROUTER_OK) << err;
    simrouter_t *again = nullptr;
    ASSERT_EQ(simrouter_default(&again, err, sizeof err), SIMROUTER_OK);
    // Both calls return the same object, so the default router is shared; the test accordingly
    // never frees it.
    EXPECT_EQ(r, again);

    root.write("/other.router", "rack 3 lcc pd_rack_type=1\n");
    setenv(SIMROUTER_PATH_ENV, root.path("/other.router").c_str(), 1);
    // Comes before the load so that the result does not rest on the router kept from the sample.
    // Rack 3 exists only in the new file, which proves which one was read.
    simrouter_test_reset_default();
    ASSERT_EQ(simrouter_default(&r, err, sizeof err), SIMROUTER_OK) << err;
    simrouter_rack_t rack;
    EXPECT_EQ(simrouter_rack_get(r, 3, &rack), SIMROUTER_OK);
    // Clears the variable and the kept router so that later tests in this process do not start
    // from this temporary file.
    unsetenv(SIMROUTER_PATH_ENV);
    simrouter_test_reset_default();
}

TEST(SimrouterText, NamesAndNumbers) {
    uint32_t v;
    struct {
        const char *text;
        int rc;
        uint32_t state;
    } states[] = {{"operational", 0, 5}, {"shutting-down", 0, 9}, {"not-present", 0, 1},  {"12", 0, 12},
                  {"0x13", 0, 19},       {"256", 22, 0},          {"Operational", 22, 0}, {"", 22, 0}};
    // Names are case-sensitive, and numbers may be decimal or hex, so 0x13 gives 19; 256 is
    // refused because a state goes up to 255. The value is compared only when parsing succeeds.
    for (const auto &s : states) {
        v = 0;
        EXPECT_EQ(simrouter_card_state_parse(s.text, &v), s.rc) << s.text;
        if (s.rc == 0) {
            EXPECT_EQ(v, s.state) << s.text;
        }
    }
    char buf[32];
    ASSERT_EQ(simrouter_card_state_name(3, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "powered-on");
    // A state without a name is written as its decimal number, which the parser reads back.
    ASSERT_EQ(simrouter_card_state_name(42, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "42");
    // State 9 is "shutting-down", too long for 4 bytes. Unlike an error message, a name that does
    // not fit is refused, not cut.
    EXPECT_EQ(simrouter_card_state_name(9, buf, 4), SIMROUTER_EINVAL);
    ASSERT_EQ(simrouter_role_parse("standby", &v), 0);
    EXPECT_EQ(v, SIMROUTER_ROLE_STANDBY);
    // A number is accepted here, although role=1 in a description is refused.
    ASSERT_EQ(simrouter_role_parse("1", &v), 0);
    EXPECT_EQ(v, SIMROUTER_ROLE_ACTIVE);
    EXPECT_EQ(simrouter_role_parse("3", &v), SIMROUTER_EINVAL);
    ASSERT_EQ(simrouter_ip_text(0x7f00000a, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "127.0.0.10");
}

}  // namespace
