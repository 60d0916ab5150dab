// The driver information, parse-link and fabric health callpoints, as the
// agent walks them, on a record filled per test; keys that name nothing the
// driver has.
#include <time.h>

#include <string>
#include <vector>

#include "fabric_quenby_private.h"
#include "fabric_quenby_soc.h"
#include "sfe_asic.h"
#include "sfe_mgbl_fixture.h"
#include "sfe_start_fixture.h"
#include "trevant.h"

namespace {

using fabric_test::int32_key;
using fabric_test::int64_key;
using sfe_test::KeyPathBuilder;
using sfe_test::MgmtReply;

// The path steps these tests build by hand. The rack list takes a text key, and the driver and
// ASIC lists sit below a rack entry, the first keyed by C_INT32 and the second by C_UINT32.
constexpr uint32_t kRack = 0x550c5d61, kDriver = 0x62efb3ac, kAsic = 0x2545c873;

// Adds the ASIC HAL to the management fixture. Each test fills kolvane_info_p itself and calls the
// handlers directly, so whatever a test leaves in the record stays until the base TearDown clears
// it.
class MgblInfoTest : public sfe_test::MgblFixture {
protected:
    // The base SetUp goes first, as it prepares the driver record. A failed ASSERT here ends
    // SetUp, and gtest then skips the test body.
    void SetUp() override {
        MgblFixture::SetUp();
        // The plug-ins' tables, where the ASIC HAL spies are swapped in.
        ASSERT_EQ(sfe_asic_hal_init(SFE_ASIC_CLASS_FE3200), 0u);
        ASSERT_EQ(sfe_asic_hal_init(SFE_ASIC_CLASS_FE9600), 0u);
    }
    // The call record is reached through a function and outlives the fixture object, so it is
    // emptied here to keep one test's answers, such as an active disconnect, out of the next.
    void TearDown() override {
        sfe_test::calls().clear();
        MgblFixture::TearDown();
    }
};

// Builds the key by hand because the ASIC list uses C_UINT32 while int32_key serves the C_INT32
// lists. The kind matters: a key of the wrong kind finds no entry.
vwire::Value u32_key(uint32_t v) {
    vwire::Value x;
    x.type = C_UINT32;
    x.u = v;
    return x;
}

TEST_F(MgblInfoTest, DriverListsAndAsicList) {
    // The path stops at the list's tag with no key after it, which is the form get_next takes.
    // get_object needs the key as well.
    KeyPathBuilder asics;
    asics.tag(kRack).text("0").tag(kAsic);
    EXPECT_TRUE(walk(sfe_mgbl_driver_get_next, asics).empty()) << "no unit plugged";
    // Bits 0, 1, 2 and 6 are set without calling unit(), so the list has to come from the mask.
    // The cursor is the lowest unit still to be considered: 2 gives unit 2 and cursor 3, 3 skips
    // the gap to unit 6 and gives cursor 7, and 7 finds nothing more.
    kolvane_info_p->hotplug_asics_mask = (1u << 0) | (1u << 1) | (1u << 2) | (1u << 6);
    MgmtReply r = next(sfe_mgbl_driver_get_next, asics, 2);
    ASSERT_EQ(r.keys.size(), 1u);
    EXPECT_EQ(r.keys[0].type, static_cast<uint32_t>(C_UINT32));
    EXPECT_EQ(r.keys[0].u, 2u);
    EXPECT_EQ(r.next, 3);
    EXPECT_EQ(next(sfe_mgbl_driver_get_next, asics, 3).next, 7);
    EXPECT_TRUE(next(sfe_mgbl_driver_get_next, asics, 7).end);
    EXPECT_EQ(walk(sfe_mgbl_driver_get_next, asics), (std::vector<std::string>{"0", "1", "2", "6"}));

    // One-entry lists: the rack ("%X" in a fabric-card chassis), the driver, the node.
    kolvane_info_p->rack_type = 1;
    // 242 is 0xF2, so a rack key printed in decimal would not match "F2".
    kolvane_info_p->rack_num = 242;
    const struct {
        uint32_t tag;
        const char *key;
    } ones[] = {{kRack, "F2"}, {kDriver, "0"}, {SFE_MGBL_TAG_LOCATION, "0/FC1/CPU0"}};
    // walk() compares the whole list, so a second entry would fail as surely as a wrong key.
    for (const auto &o : ones) {
        KeyPathBuilder kp;
        kp.tag(o.tag);
        EXPECT_EQ(walk(sfe_mgbl_driver_get_next, kp), (std::vector<std::string>{o.key})) << o.tag;
    }
    // An unknown tag is an empty list and not an error: next() still requires return value 0 and
    // exactly one reply.
    KeyPathBuilder other;
    other.tag(0x1234);
    EXPECT_TRUE(next(sfe_mgbl_driver_get_next, other, -1).end);
}

TEST_F(MgblInfoTest, DriverEntry) {
    kolvane_info_t *k = kolvane_info_p;
    KeyPathBuilder kp;
    // This path keeps rack "0" for the whole test, although a later row sets rack_num to 241. The
    // full entry is expected all the same.
    kp.tag(kRack).text("0").tag(kDriver).keys({int32_key(0)});
    // set is a plain function pointer, so the row lambdas cannot capture and get the record as an
    // argument.
    struct Row {
        const char *what;
        void (*set)(kolvane_info_t *);
        uint32_t tag;
        const char *text;
    };
    // The rows build on each other, since nothing resets the record between them. The "fcc" row,
    // for one, must set rack_type_rcvd again because an earlier row cleared it, so take care when
    // moving or inserting rows.
    const Row rows[] = {
        {"role 4 unset", [](kolvane_info_t *r) { r->role = 4; }, 0x64e4e8dd, "NA"},
        {"role 3", [](kolvane_info_t *r) { r->role = 3; }, 0x64e4e8dd, "None"},
        {"role 1", [](kolvane_info_t *r) { r->role = 1; }, 0x64e4e8dd, "Active"},
        {"no rack type yet", [](kolvane_info_t *r) { r->rack_type_rcvd = 0; }, 0x12120772, "NA"},
        {"no rack yet", [](kolvane_info_t *r) { r->rack_num_rcvd = 0; }, 0x348c474a, "NA"},
        {"no address yet", [](kolvane_info_t *r) { r->ip_address_rcvd = 0; }, 0x15637643, "NA"},
        {"address", [](kolvane_info_t *r) { r->ip_address_rcvd = 1, r->ip_address = 0x7f000006; }, 0x15637643,
         "127.0.0.6"},
        {"fcc", [](kolvane_info_t *r) { r->rack_type_rcvd = 1, r->rack_type = 1; }, 0x12120772, "fcc"},
        {"rack in hex", [](kolvane_info_t *r) { r->rack_num_rcvd = 1, r->rack_type = 1, r->rack_num = 241; },
         0x348c474a, "F1"},
        {"no redundancy role", [](kolvane_info_t *) {}, 0x4c310708, "NA"},
        {"node name from the node id", [](kolvane_info_t *r) { r->node_id = 0x00830100; }, 0x401e07bb, "0/FC1/CPU0"},
        {"all six answers", [](kolvane_info_t *r) { r->plfm_reg_resp_mask = 63; }, 0x75f58eaf, "true"},
        {"five answers", [](kolvane_info_t *r) { r->plfm_reg_resp_mask = 31; }, 0x75f58eaf, "false"},
        {"connections", [](kolvane_info_t *r) { r->fsdb_connect_count = 7; }, 0x69441891, "7"},
        {"mask", [](kolvane_info_t *r) { r->hotplug_asics_mask = 0x47; }, 0x3b2e66d5, "71"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        row.set(k);
        MgmtReply r = object(sfe_mgbl_driver_get_object, kp);
        // The count holds for every row: a value not yet received shows as "NA" and its leaf stays
        // in the reply.
        EXPECT_EQ(r.values.size(), 44u);
        EXPECT_EQ(leaf(r, row.tag), row.text);
    }
    MgmtReply r = object(sfe_mgbl_driver_get_object, kp);
    EXPECT_EQ(r.values.front().tag, 0x1ee72c5fu);
    EXPECT_EQ(kind(r, 0x11e9bf86), static_cast<uint32_t>(C_UINT64));
    EXPECT_EQ(kind(r, 0x141accf6), static_cast<uint32_t>(C_UINT8));
    EXPECT_EQ(kind(r, 0x5b89fed4), static_cast<uint32_t>(C_BOOL));
    // Every leaf's kind in reply order (i C_INT32, u C_UINT32, U C_UINT64, s text, b C_BOOL, c C_UINT8), and the
    // connection counts each from its own field: plfm, pm, fsdb, fgid, spare, cm, then the four later spares.
    k->plfm_connect_count = 1, k->pm_connect_count = 2, k->fsdb_connect_count = 3, k->fgid_connect_count = 4;
    // The ten counters get the distinct values 1 to 10, so a swapped or repeated field shows up in
    // the counts string below.
    k->svc_connect_count_spare3 = 5, k->cm_connect_count = 6;
    for (uint8_t i = 0; i < 4; i++) k->svc_connect_count_spare5[i] = static_cast<uint8_t>(7 + i);
    r = object(sfe_mgbl_driver_get_object, kp);
    std::string kinds, counts;
    for (const auto &tv : r.values) {
        const uint32_t t = tv.v.type;
        // The final 's' also takes in any kind not named here, so a new kind in the reply needs
        // its own letter or it will pass for text.
        kinds += t == C_INT32    ? 'i'
                 : t == C_UINT32 ? 'u'
                 : t == C_UINT64 ? 'U'
                 : t == C_BOOL   ? 'b'
                 : t == C_UINT8  ? 'c'
                                 : 's';
        // The counters are the only C_UINT8 leaves, so picking by kind collects them in reply
        // order without naming their tags.
        if (t == C_UINT8) counts += std::to_string(tv.v.u) + " ";
    }
    // 14 mixed leaves, 17 booleans, 10 counters and 3 last ones make up the 44 counted above.
    EXPECT_EQ(kinds, "iuuussssssuUUu" + std::string(17, 'b') + std::string(10, 'c') + "bbs");
    EXPECT_EQ(counts, "1 2 3 4 5 6 7 8 9 10 ");
    // The start time in local time with its milliseconds.
    struct tm tm = {};
    // tm_year counts from 1900 and tm_mon from 0, so 4 is May. With tm_isdst at -1, mktime works
    // out daylight saving itself, and the expected text holds in any time zone where that local
    // time exists.
    tm.tm_year = 126, tm.tm_mon = 4, tm.tm_mday = 3, tm.tm_hour = 12, tm.tm_min = 0, tm.tm_sec = 1, tm.tm_isdst = -1;
    k->start_time.tv_sec = mktime(&tm);
    // 250000000 ns is 250 ms, the ".250" at the end of the text. The day is padded with a blank to
    // two places, hence the two blanks after "May".
    k->start_time.tv_nsec = 250000000;
    EXPECT_EQ(leaf(object(sfe_mgbl_driver_get_object, kp), 0x4afb54e7), "2026 May  3 12:00:01.250");
}

TEST_F(MgblInfoTest, RackAndNodeEntriesAreTheDriversOwnOnly) {
    kolvane_info_p->rack_num = 3;
    EXPECT_EQ(leaves(text_entry(sfe_mgbl_driver_get_object, {{kRack, "3"}}), {0x348c474a, 0x0c12ceb4}),
              (std::vector<std::string>{"3", "rack no."}));
    EXPECT_EQ(leaves(text_entry(sfe_mgbl_driver_get_object, {{SFE_MGBL_TAG_LOCATION, "0/FC1/CPU0"}}),
                     {0x3b59bbf5, 0x0c12ceb4}),
              (std::vector<std::string>{"0/FC1/CPU0", "location (R/S)."}));
    bool found = true;
    // Rack 4 is a well-formed key, but the record holds rack 3, so the reply is "not found" and
    // not an empty entry.
    KeyPathBuilder other_rack;
    other_rack.tag(kRack).text("4");
    object(sfe_mgbl_driver_get_object, other_rack, &found);
    EXPECT_FALSE(found);
    // An integer where the rack's text belongs. The handler's assertion does not stop the process:
    // it leaves a line in "mgbl-error", and the call still returns 0 with a "not found" reply.
    KeyPathBuilder wrong_kind;
    wrong_kind.tag(kRack).keys({int32_key(3)});
    object(sfe_mgbl_driver_get_object, wrong_kind, &found);
    EXPECT_FALSE(found);
    EXPECT_TRUE(traced("mgbl-error", "assertion \"v->type == C_BUF\" failed"));
}

TEST_F(MgblInfoTest, AsicEntry) {
    // The handler asks the HAL about the disconnect, so the answer is scripted before the first
    // read. The leaf pads it to two places, which gives " 0" here and " 1" later.
    sfe_test::calls().answer("sfe_asic_hal_is_asic_disconnect_active", 0);
    // Unit 4 is also instance 4 in slot 0 of rack 0, which yields the name "0/FC0/4". Its card's
    // power and class are set through card[0].
    sfe_device_ctx_t &d = unit(4, 0, 0, 4);
    sfe_card_ctx_t &card = kolvane_info_p->card[0];
    card.powered = 1;
    card.asic_class = 3;
    d.admin_state = 0;
    d.asic_oper_state = 2;
    d.fab_plane = 2;
    d.last_init_cause = 1;
    d.pon_reset_count = 3;
    d.hard_reset_count = 1;
    d.fgid_dnld_state = 7;
    // The ASIC state is read from tsapi_p, not from the device record, under the same unit number.
    tsapi_p->unit[4].state = SFE_ASIC_STATE_NORMAL;
    KeyPathBuilder kp;
    kp.tag(kRack).text("0").tag(kAsic).keys({u32_key(4)});
    MgmtReply r = object(sfe_mgbl_driver_get_object, kp);
    // The state and init cause texts are taken from the driver's own tables, so this checks that
    // the right entry is picked and not how it is worded.
    expect_leaves(r, {{0x70dac88e, "4"},
                      {0x34bf684e, "0/FC0/4"},
                      {0x7f370742, "UP"},
                      {0x525adb26, "FE9600"},
                      {0x5a971016, "UP"},
                      {0x2d059e8a, "DN"},
                      {0x4edb2174, "2"},
                      {0x5fcf8755, sfe_mgbl_get_state_str(SFE_ASIC_STATE_NORMAL)},
                      {0x21afde6c, " 0"},
                      {0x58a31d61, sfe_init_method_str[1]},
                      {0x30701924, "3"},
                      {0x1c080d01, "1"},
                      {0x16ecfc75, fabric_hal_fgid_enabled() ? "NA" : "DONE"}});
    // expect_leaves() finds leaves by tag wherever they stand, so the first and last tags are
    // checked separately to pin the ends of the reply.
    EXPECT_EQ(r.values.front().tag, 0x70dac88eu);
    EXPECT_EQ(r.values.back().tag, 0x1c080d01u);

    // A plane past the line-card chassis's fabric cards, a powered-down card, the disconnect active.
    d.fab_plane = fabric_hal_max_num_fcs_per_lcc();
    card.powered = 0;
    sfe_test::calls().answer("sfe_asic_hal_is_asic_disconnect_active", 1);
    r = object(sfe_mgbl_driver_get_object, kp);
    EXPECT_EQ(leaf(r, 0x4edb2174), "-");
    EXPECT_EQ(leaf(r, 0x7f370742), "DN");
    EXPECT_EQ(leaf(r, 0x21afde6c), " 1");

    // Units the ASIC list does not offer are no entries.
    for (uint32_t u : {5u, 36u, 0xffffffffu}) {
        // Only bit 4 of the mask is set, so unit 5 is simply not plugged. 0xffffffff would turn
        // into -1 if the key were narrowed to a signed int.
        KeyPathBuilder none;
        none.tag(kRack).text("0").tag(kAsic).keys({u32_key(u)});
        bool found = true;
        object(sfe_mgbl_driver_get_object, none, &found);
        EXPECT_FALSE(found) << u;
    }
}

// ---- Parse-link ----

TEST_F(MgblInfoTest, ParseLinkRangeListRunsEveryPair) {
    KeyPathBuilder kp;
    kp.tag(SFE_MGBL_TAG_LOCATION).text("0/FC0").tag(SFE_MGBL_TAG_INSTANCE).text("0").tag(SFE_MGBL_TAG_PARSE_RANGE);
    // walk() stops at 300 entries by default, far too few here. No unit is set up, so the list of
    // ranges does not depend on the hardware.
    const std::vector<std::string> all = walk(sfe_mgbl_parse_link_get_next, kp, 40000);
    // Pairs run from start 0 to 255 with the end never below the start: 256 * 257 / 2 = 32896.
    // Start 0 takes indexes 0 to 255, so index 256 is "1 1".
    ASSERT_EQ(all.size(), 32896u);
    EXPECT_EQ(all[0], "0 0");
    EXPECT_EQ(all[1], "0 1");
    EXPECT_EQ(all[255], "0 255");
    EXPECT_EQ(all[256], "1 1");
    EXPECT_EQ(all.back(), "255 255");
    // The cursor holds the start in its high 32 bits and the end in the low 32. These are a start
    // past 255, an end below its start (3 and 2), and a negative value other than the -1 that
    // begins a walk.
    for (int64_t bad : {int64_t{256} << 32, int64_t{3} << 32 | 2, int64_t{-5}})
        EXPECT_TRUE(next(sfe_mgbl_parse_link_get_next, kp, bad).end) << bad;
}

TEST_F(MgblInfoTest, ParseLinkListAndEntry) {
    kolvane_info_p->rack_type = 1;
    // 240 is 0xF0, the rack in the location "F0/FC1" used below.
    kolvane_info_p->rack_num = 240;
    kolvane_info_p->ip_address_rcvd = 1;
    kolvane_info_p->ip_address = 0x7f000009;
    strcpy(kolvane_info_p->node_name, "F0/FC1/CPU0");
    sfe_device_ctx_t &d = unit(4, 240, 1, 1);
    // The physical slot is made to differ from logical slot 1, so the entry shows which leaf
    // reports which: "FC1" is the logical one and "7" the physical.
    d.asic_id.phy_slot_num = 7;
    d.asic_id.sfe_asic_system_id = 1031;
    // Links 4 and 9 fall inside the range 0 to 10 and 200 outside it. cxp_link_id differs from
    // every link number, so the leaf that switches between the two cannot match by chance.
    for (uint32_t l : {4u, 9u, 200u}) {
        d.rx_link[l].is_link_valid = 1;
        d.rx_link[l].this_link.link_num = l;
        d.rx_link[l].cxp_link_id = 3;
    }
    // Returns a path ending at the link tag, ready for a walk. Adding a link key to it turns it
    // into the path of one entry.
    auto links = [](std::vector<vwire::Value> range) {
        KeyPathBuilder kp;
        kp.tag(SFE_MGBL_TAG_LOCATION).text("F0/FC1").tag(SFE_MGBL_TAG_INSTANCE).text("1");
        kp.tag(SFE_MGBL_TAG_PARSE_RANGE).keys(std::move(range)).tag(SFE_MGBL_TAG_LINK);
        return kp;
    };
    KeyPathBuilder kp = links({int32_key(0), int32_key(10)});
    // A link key is the unit in the high 32 bits and the link in the low 32, so unit 4, link 9 is
    // 17179869193.
    const std::string l4 = std::to_string(int64_t{4} << 32 | 4), l9 = std::to_string(int64_t{4} << 32 | 9);
    EXPECT_EQ(walk(sfe_mgbl_parse_link_get_next, kp), (std::vector<std::string>{l4, l9}));
    // The cursor is packed like the key, so after link 4 it is that key plus one.
    EXPECT_EQ(next(sfe_mgbl_parse_link_get_next, kp, -1).next, (int64_t{4} << 32) | 5);
    // The first range is reversed. The second is in order but starts just past link 200, the last
    // valid one.
    for (KeyPathBuilder bad : {links({int32_key(5), int32_key(3)}), links({int32_key(201), int32_key(255)})})
        EXPECT_TRUE(walk(sfe_mgbl_parse_link_get_next, bad).empty());
    // A location text that does not parse (a slot without its FC) ends the list.
    KeyPathBuilder bad_loc;
    bad_loc.tag(SFE_MGBL_TAG_LOCATION).text("F0/1").tag(SFE_MGBL_TAG_INSTANCE).text("1");
    bad_loc.tag(SFE_MGBL_TAG_PARSE_RANGE).keys({int32_key(0), int32_key(10)}).tag(SFE_MGBL_TAG_LINK);
    EXPECT_TRUE(walk(sfe_mgbl_parse_link_get_next, bad_loc).empty());

    KeyPathBuilder entry = links({int32_key(0), int32_key(10)});
    entry.keys({int64_key(int64_t{4} << 32 | 9)});
    MgmtReply r = object(sfe_mgbl_parse_link_get_object, entry);
    EXPECT_EQ(leaf(r, 0x75219f66), "f0");
    EXPECT_EQ(leaf(r, 0x1fc65128), "FC1") << "the slot as digits, not as the character of code 1";
    EXPECT_EQ(leaf(r, 0x5f108e73), "1");
    EXPECT_EQ(leaf(r, 0x1804e8fc), "9");
    EXPECT_EQ(leaf(r, 0x0f30447c), "1");
    EXPECT_EQ(leaf(r, 0x5c40c46c), "7");
    EXPECT_EQ(leaf(r, 0x35d4a4be), "1031");
    EXPECT_EQ(leaf(r, 0x61a8e2ba), "4");
    EXPECT_EQ(leaf(r, 0x60d54596), "9") << "the link number, except in rack type 2";
    EXPECT_EQ(leaf(r, 0x4e828fae), "127.0.0.9");
    EXPECT_EQ(leaf(r, 0x0054324a), "F0/FC1/CPU0");
    // Only the rack type changes, and the same entry now reports cxp_link_id 3 in place of link
    // number 9.
    kolvane_info_p->rack_type = 2;
    EXPECT_EQ(leaf(object(sfe_mgbl_parse_link_get_object, entry), 0x60d54596), "3");

    // Link keys of no link, and a link entry outside a range row.
    for (int64_t key : {int64_t{4} << 32 | 5, int64_t{36} << 32 | 4, int64_t{4} << 32 | 256}) {
        // Unit 4 has no valid link 5, this test sets up no unit 36, and link 256 is past 255, the
        // highest end a range can have.
        KeyPathBuilder none = links({int32_key(0), int32_key(10)});
        none.keys({int64_key(key)});
        bool found = true;
        object(sfe_mgbl_parse_link_get_object, none, &found);
        EXPECT_FALSE(found) << key;
    }
    KeyPathBuilder no_range;
    // The key names a link that exists, so only the missing steps of the path can make this "not
    // found".
    no_range.tag(SFE_MGBL_TAG_LOCATION).text("F0/FC1").tag(SFE_MGBL_TAG_LINK).keys({int64_key(int64_t{4} << 32 | 9)});
    bool found = true;
    object(sfe_mgbl_parse_link_get_object, no_range, &found);
    EXPECT_FALSE(found);
}

TEST_F(MgblInfoTest, ParseLinkInstanceRangeAndLocationEntries) {
    unit(2, 0, 3, 2);
    auto inst = [](const char *loc, const char *i) {
        KeyPathBuilder kp;
        kp.tag(SFE_MGBL_TAG_LOCATION).text(loc).tag(SFE_MGBL_TAG_INSTANCE).text(i);
        return kp;
    };
    const struct {
        const char *loc, *inst, *exists;
    } rows[] = {
        {"0/FC3", "2", "true"}, {"0/FC3", "7", "false"},    {"0/FC2", "2", "false"},
        {"x/y", "2", "<none>"}, {"0/FC3", "two", "<none>"},
    };
    for (const auto &row : rows) {
        KeyPathBuilder kp = inst(row.loc, row.inst);
        MgmtReply r = object(sfe_mgbl_parse_link_get_object, kp);
        // The instance text comes back as given, even for "two", which is no number.
        EXPECT_EQ(leaf(r, 0x14fe4aaa), row.inst);
        EXPECT_EQ(leaf(r, 0x29c3aac7), row.exists) << row.loc << " " << row.inst;
    }
    KeyPathBuilder range;
    // A range entry only repeats its two keys, so it is answered without a location or an instance
    // above it.
    range.tag(SFE_MGBL_TAG_PARSE_RANGE).keys({int32_key(3), int32_key(9)});
    EXPECT_EQ(leaves(object(sfe_mgbl_parse_link_get_object, range), {0x3c42fbf6, 0x5a0bf93d}),
              (std::vector<std::string>{"3", "9"}));
    EXPECT_EQ(leaves(text_entry(sfe_mgbl_parse_link_get_object, {{SFE_MGBL_TAG_LOCATION, "0/FC3"}}),
                     {0x3b59bbf5, 0x0c12ceb4}),
              (std::vector<std::string>{"0/FC3", "location (R/S)."}));
}

// ---- Fabric health ----

TEST_F(MgblInfoTest, HealthFlag) {
    kolvane_info_t *k = kolvane_info_p;
    // Sets what the flag depends on, so that each row below can take away one condition and show
    // its effect alone.
    auto all_done = [k] {
        k->pm_connected = 1;
        k->plfm_reg_resp_mask = 0x3f;
        k->fsdb_registered = 1;
        k->cm_registered = 1;
        k->fgid_registered = 1;
        k->rasq_registered = 1;
        k->irqm_registered = 1;
    };
    KeyPathBuilder kp;
    kp.tag(0x38cf2271).keys({int32_key(0)});
    // The mask must be complete: 0x1f lacks only bit 5 of 0x3f, and that is enough for "false".
    // The fgid row expects "false" only where the HAL has that manager enabled.
    const struct {
        const char *what;
        void (*spoil)(kolvane_info_t *);
        const char *healthy;
    } rows[] = {
        {"all done", [](kolvane_info_t *) {}, "true"},
        {"no MAC address answer", [](kolvane_info_t *r) { r->plfm_reg_resp_mask = 0x1f; }, "false"},
        {"no process manager", [](kolvane_info_t *r) { r->pm_connected = 0; }, "false"},
        {"not registered with the rack server", [](kolvane_info_t *r) { r->fsdb_registered = 0; }, "false"},
        {"not registered with the card manager", [](kolvane_info_t *r) { r->cm_registered = 0; }, "false"},
        {"fgid manager", [](kolvane_info_t *r) { r->fgid_registered = 0; },
         fabric_hal_fgid_enabled() ? "false" : "true"},
        {"clock control is not set by anyone", [](kolvane_info_t *r) { r->hmz_registered = 0; },
         fabric_hal_hmz_enabled() ? "false" : "true"},
    };
    for (const auto &row : rows) {
        // Runs before every row to undo the previous row's spoil; without it, one "false" would
        // carry over into the rows after it.
        all_done();
        row.spoil(k);
        MgmtReply r = object(sfe_mgbl_health_get_object, kp);
        // An ASSERT and not an EXPECT, because the next lines index values[0].
        ASSERT_EQ(r.values.size(), 1u) << row.what;
        EXPECT_EQ(r.values[0].tag, 0x74470328u);
        EXPECT_EQ(r.values[0].v.type, static_cast<uint32_t>(C_BOOL));
        EXPECT_EQ(r.values[0].v.show(), row.healthy) << row.what;
    }
    EXPECT_EQ(leaf(text_entry(sfe_mgbl_health_get_object, {{0x54341c1d, "0/FC1/CPU0"}}), 0x3b59bbf5), "0/FC1/CPU0");
    KeyPathBuilder other;
    other.tag(0x1234).text("x");
    bool found = true;
    object(sfe_mgbl_health_get_object, other, &found);
    EXPECT_FALSE(found);
}

TEST_F(MgblInfoTest, HealthKeysByScopeAndCluster) {
    kolvane_info_p->rack_type = 1;
    // 250 is 0xFA, so the expected text shows which form a key takes: the status list gives the
    // rack in decimal, the other two give it in hex.
    kolvane_info_p->rack_num = 250;
    // The status list gives the node name only in node scope outside a cluster, and otherwise the
    // rack. The other two lists give the rack only in node scope within a cluster, and otherwise
    // the node name.
    const struct {
        int node_scope, cluster;
        const char *status, *loc;
    } rows[] = {
        {1, 0, "0/FC1/CPU0", "0/FC1/CPU0"},
        {1, 1, "250", "FA"},
        {0, 0, "250", "0/FC1/CPU0"},
    };
    for (const auto &row : rows) {
        // Statics, because a lambda can use them without a capture, and one with captures would
        // not convert to a plain function pointer. They are assigned anew for each row, and the
        // fixture's TearDown puts the default hooks back.
        static int scope, cluster;
        scope = row.node_scope;
        cluster = row.cluster;
        sfe_mgbl_hal.is_kolvane_node_scope = [] { return scope; };
        sfe_mgbl_hal.is_system_wb_cluster = [] { return cluster; };
        for (uint32_t tag : {0x38cf2271u, 0x54341c1du, 0x7383e332u}) {
            KeyPathBuilder kp;
            kp.tag(tag);
            EXPECT_EQ(walk(sfe_mgbl_health_get_next, kp),
                      (std::vector<std::string>{tag == 0x38cf2271u ? row.status : row.loc}))
                << row.node_scope << row.cluster << " " << tag;
            // Each list has one entry, handed out for cursor -1, so 0 is already past the end.
            EXPECT_TRUE(next(sfe_mgbl_health_get_next, kp, 0).end);
        }
    }
}

}  // namespace
