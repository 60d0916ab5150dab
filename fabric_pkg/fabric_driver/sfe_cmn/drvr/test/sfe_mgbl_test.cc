// The management frame: the unit routines, the card location, instance and
// link information lists as the agent walks them, key paths that do not
// hold what a list needs, and a client that finds no agent.
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <syslog.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "fabric_root.h"
#include "fabric_test_text.h"
#include "fabric_test_vardis.h"
#include "nodeid.h"
#include "schema.hpp"
#include "sfe_hooks.h"
#include "sfe_mgbl.h"
#include "sfe_mgbl_fixture.h"
#include "sfedebug.h"
#include "wardo_test.h"
#include "zeb_errmsg_test.h"

// The registration calls into the operational-data library, seen when the
// spy is on and passed on otherwise.
struct ObkSpy {
    // While this is false the wrappers below hand their calls to the real library; a test that
    // wants the recording sets it, and resetting the struct clears it.
    bool on = false;
    uint64_t create_rc = 0, activate_rc = 0, register_rc = 0;
    // Counted from 0 against the registrations recorded so far: with 4, four are recorded and the
    // fifth call fails. The default is the largest size_t, which no sequence reaches.
    size_t fail_at = ~size_t{0};  // the registration that fails
    std::string name;
    struct Reg {
        std::string callpoint, path;
        int nkeys;
        // Bounds are kept as text with their kind, so one string comparison covers the type of a
        // key as well as its value.
        std::string low, high;  // "<kind>:<value>"
        bool get_next, get_object;
    };
    std::vector<Reg> regs;
    int destroyed = 0, activated = 0;
};
// One global, because the wrappers are plain C functions without a context argument. Its address
// also serves as the handle the fake create gives out, so that handle must not reach the real
// library.
ObkSpy g_obk;

// A null value or a null string is shown as text instead of being read, so a wrong registration
// ends in a failed comparison and not in a crash.
std::string show_value(const vardis_value_t *v) {
    if (v == nullptr) return "null";
    if (v->type == C_STR) return "str:" + std::string(v->val.s != nullptr ? v->val.s : "(null)");
    if (v->type == C_INT32) return "int32:" + std::to_string(v->val.i32);
    return "kind" + std::to_string(v->type);
}

extern "C" {
// The linker's wrap option sends calls to obk_handle_create and the others to the __wrap_
// functions and keeps the originals reachable as __real_. The declarations must repeat the
// library's signatures, because C linkage does not compare arguments.
uint64_t __real_obk_handle_create(obk_handle_t **, loopa_t *, const char *, ktrail_hdl_t, int);
uint64_t __real_obk_oper_register_range_trans(obk_handle_t *, const obk_data_cbs_t *, int, const vardis_value_t *,
                                              const vardis_value_t *, const char *);
uint64_t __real_obk_oper_activate(obk_handle_t *);
uint64_t __real_obk_handle_destroy(obk_handle_t *);

uint64_t __wrap_obk_handle_create(obk_handle_t **h, loopa_t *loop, const char *name, ktrail_hdl_t trace, int flags) {
    if (!g_obk.on) return __real_obk_handle_create(h, loop, name, trace, flags);
    g_obk.name = name;
    *h = g_obk.create_rc != 0 ? nullptr : reinterpret_cast<obk_handle_t *>(&g_obk);
    return g_obk.create_rc;
}
uint64_t __wrap_obk_oper_register_range_trans(obk_handle_t *h, const obk_data_cbs_t *cbs, int nkeys,
                                              const vardis_value_t *lower, const vardis_value_t *upper,
                                              const char *path) {
    if (!g_obk.on) return __real_obk_oper_register_range_trans(h, cbs, nkeys, lower, upper, path);
    // The test comes before the recording, so the refused registration does not appear in regs.
    if (g_obk.regs.size() == g_obk.fail_at) return g_obk.register_rc;
    g_obk.regs.push_back({cbs->callpoint, path, nkeys, show_value(lower), show_value(upper), cbs->get_next != nullptr,
                          cbs->get_object != nullptr});
    return 0;
}
uint64_t __wrap_obk_oper_activate(obk_handle_t *h) {
    if (!g_obk.on) return __real_obk_oper_activate(h);
    g_obk.activated++;
    return g_obk.activate_rc;
}
// With the spy on this counts the call and frees nothing, since the handle is the address of a
// global.
uint64_t __wrap_obk_handle_destroy(obk_handle_t *h) {
    if (!g_obk.on) return __real_obk_handle_destroy(h);
    g_obk.destroyed++;
    return 0;
}
}

namespace {

using fabric_test::int32_key;
using fabric_test::int64_key;
using fabric_test::KeyPathBuilder;
using fabric_test::MgmtReply;
using fabric_test::MgmtRequest;

constexpr uint32_t kTop = 0x1234;  // an element above the lists

// Drives the list callpoints as the agent does: the first call passes -1, a later one the next
// value of the reply before it, until a reply says end. The helpers narrow those of the base
// fixture to one trace buffer and to well-formed replies.
class MgblTest : public sfe_test::MgblFixture {
protected:
    // A line of "mgbl-error" that begins with text.
    static bool traced(const std::string &text) { return MgblFixture::traced("mgbl-error", text); }
    static MgmtReply next(GetNext fn, KeyPathBuilder &kp, int64_t n) {
        MgmtReply r = MgblFixture::next(fn, kp, n);
        EXPECT_FALSE(r.malformed);
        return r;
    }
};

TEST_F(MgblTest, UnitRoutines) {
    kolvane_info_t *k = kolvane_info_p;
    // Cards hold six ASICs on rack type 0 and three on type 1. The instance is taken modulo that
    // number, and the unit is the slot times the number plus the remainder: type 0, slot 2,
    // instance 7 gives 7 % 6 = 1 and 2 * 6 + 1 = 13; type 1, slot 3, instance 4 gives 1 and 3 * 3
    // + 1 = 10.
    const struct {
        uint32_t rack_type, slot, instance, inst_on_card, unit;
    } rows[] = {
        {0, 0, 0, 0, 0}, {0, 1, 5, 5, 11}, {0, 2, 7, 1, 13}, {1, 0, 2, 2, 2}, {1, 3, 4, 1, 10}, {1, 11, 2, 2, 35},
    };
    for (const auto &r : rows) {
        k->rack_type = r.rack_type;
        EXPECT_EQ(sfe_mgbl_asic_inst_get(r.instance), r.inst_on_card);
        EXPECT_EQ(sfe_mgbl_unit_get(r.slot, r.instance), r.unit) << r.rack_type << " " << r.slot << " " << r.instance;
    }
    // The marker 99 shows whether the routine wrote its output. On rack type 0 the argument 8
    // gives 8 % 6 = 2; on an unknown rack type the routine answers false and leaves the marker
    // alone.
    uint32_t phy = 99;
    k->rack_type = 0;
    EXPECT_TRUE(sfe_mgbl_phy_asic_num_get(22, 8, &phy));
    EXPECT_EQ(phy, 2u);
    k->rack_type = 2;  // no chassis of that kind
    phy = 99;
    EXPECT_FALSE(sfe_mgbl_phy_asic_num_get(22, 1, &phy));
    EXPECT_EQ(phy, 99u);

    char text[16];
    sfe_rx_link_t link{};
    link.speed = 25781;
    sfe_mgbl_fmt_thousandths(text, sizeof text, &link);
    EXPECT_STREQ(text, "25.78");
    // 4294967295 thousandths would read 4294967.29; a buffer of 6 holds five characters and the
    // terminator.
    link.speed = 0xffffffffu;
    sfe_mgbl_fmt_thousandths(text, 6, &link);
    EXPECT_STREQ(text, "42949") << "cut to the room given";
}

TEST_F(MgblTest, ADiagnosticCommandRunsAgainAfterTwoSeconds) {
    struct timeval now;
    gettimeofday(&now, nullptr);
    // The command is held back when the unit and the whole command text equal the last ones and no
    // more than two seconds have passed. "show c" is a mere prefix of the last command and runs;
    // unit -1 runs although the last unit is -1 too.
    const struct {
        int32_t last_unit;
        time_t ago;
        int32_t unit;
        const char *cmd;
        bool run;
    } rows[] = {
        {4, 2, 4, "show counters", false}, {4, 3, 4, "show counters", true},   {4, 0, 5, "show counters", true},
        {4, 0, 4, "show c", true},         {-1, 0, -1, "show counters", true},
    };
    for (const auto &r : rows) {
        diagcmd_data.unit = r.last_unit;
        strcpy(diagcmd_data.cmd, "show counters");
        diagcmd_data.exec_time = now.tv_sec - r.ago;
        EXPECT_EQ(sfe_mgbl_need_exec_diagcmd(r.unit, r.cmd), r.run) << r.ago << " " << r.unit << " " << r.cmd;
    }
    // Clears the global record, so the last row does not hold back a command in a later test.
    diagcmd_data = {-1, "", 0};
}

// A card is listed once, however many of its units are valid, and a card without a valid unit is
// not listed at all. At six units a slot, units 0 to 2 lie on FC0, 6 to 8 on FC1 and unit 20 on
// FC3, whose sole valid unit is its third.
TEST_F(MgblTest, CardLocationList) {
    KeyPathBuilder kp;
    kp.tag(kTop).tag(SFE_MGBL_TAG_LOCATION);
    EXPECT_TRUE(walk(sfe_mgbl_statistics_get_next, kp).empty()) << "no valid unit";

    // Six valid units on two cards, and one on a third after an invalid gap.
    for (uint32_t u : {0u, 1u, 2u}) unit(u, 0, 0, u);
    for (uint32_t u : {6u, 7u, 8u}) unit(u, 0, 1, u - 6);
    MgmtReply first = next(sfe_mgbl_link_info_get_next, kp, -1);
    ASSERT_EQ(first.keys.size(), 1u);
    EXPECT_EQ(first.keys[0].text, "0/FC0");
    EXPECT_EQ(first.next, 6) << "the next card starts at its first unit";
    EXPECT_EQ(walk(sfe_mgbl_link_info_get_next, kp), (std::vector<std::string>{"0/FC0", "0/FC1"}));
    unit(20, 0, 3, 2);
    for (GetNext fn : {sfe_mgbl_statistics_get_next, sfe_mgbl_link_info_get_next, sfe_mgbl_parse_link_get_next,
                       sfe_mgbl_dump_file_get_next, sfe_mgbl_registers_get_next, sfe_mgbl_diagshell_get_next}) {
        EXPECT_EQ(walk(fn, kp), (std::vector<std::string>{"0/FC0", "0/FC1", "0/FC3"}));
    }
    // A location text that cannot be made is offered empty.
    kolvane_info_p->rack_type = 1;  // not the kind of rack 0
    // The cards are still counted when their text fails: three rows, each with an empty key.
    EXPECT_EQ(walk(sfe_mgbl_statistics_get_next, kp), (std::vector<std::string>{"", "", ""}));
    EXPECT_TRUE(sfe_test::buffer_has("mgbl-error", "fab_mgbl_slot_to_str 1, 0, 0, returned 16\n"));

    // Node scope: the node id alone, the key every callpoint there is
    // registered for; only the parse-link list, not registered there, walks the cards.
    sfe_mgbl_hal.is_kolvane_node_scope = [] { return 1; };
    kolvane_info_p->rack_type = 0;
    for (GetNext fn : {sfe_mgbl_statistics_get_next, sfe_mgbl_link_info_get_next, sfe_mgbl_diagshell_get_next,
                       sfe_mgbl_dump_file_get_next, sfe_mgbl_registers_get_next}) {
        EXPECT_EQ(walk(fn, kp), (std::vector<std::string>{"0/FC1/CPU0"}));
    }
    EXPECT_EQ(walk(sfe_mgbl_parse_link_get_next, kp).size(), 3u);
    // A next value the list never gave ends it.
    for (int64_t n : {-2, 36, 1000}) EXPECT_TRUE(next(sfe_mgbl_parse_link_get_next, kp, n).end) << n;
}

// No unit is set up here, yet six instances are offered, so these two lists do not look at the
// valid units.
TEST_F(MgblTest, InstanceAndLinkRangeLists) {
    KeyPathBuilder inst;
    inst.tag(SFE_MGBL_TAG_LOCATION).text("0/FC0").tag(SFE_MGBL_TAG_INSTANCE);
    const std::vector<std::string> six{"0", "1", "2", "3", "4", "5"};
    EXPECT_EQ(walk(sfe_mgbl_link_info_get_next, inst), six);
    EXPECT_EQ(walk(sfe_mgbl_parse_link_get_next, inst), six);
    // The range list has a single row with two keys, the range of 0 to 255. Its next value 0 is
    // then passed back and ends the list.
    for (uint32_t tag : {SFE_MGBL_TAG_RX_RANGE, SFE_MGBL_TAG_TX_RANGE}) {
        KeyPathBuilder kp;
        kp.tag(SFE_MGBL_TAG_LOCATION).text("0/FC0").tag(SFE_MGBL_TAG_INSTANCE).text("1").tag(tag);
        MgmtReply r = next(sfe_mgbl_link_info_get_next, kp, -1);
        ASSERT_EQ(r.keys.size(), 2u);
        EXPECT_EQ(r.keys[0].type, static_cast<uint32_t>(C_INT32));
        EXPECT_EQ(r.keys[0].i, 0);
        EXPECT_EQ(r.keys[1].i, 255);
        EXPECT_EQ(r.next, 0);
        EXPECT_TRUE(next(sfe_mgbl_link_info_get_next, kp, 0).end);
    }
    // Lists the callpoints do not serve yet end at once.
    KeyPathBuilder other;
    other.tag(0x62efb3ac);
    for (GetNext fn : {sfe_mgbl_port_stats_get_next, sfe_mgbl_health_get_next, sfe_mgbl_statistics_get_next,
                       sfe_mgbl_link_info_get_next, sfe_mgbl_dump_file_get_next, sfe_mgbl_registers_get_next})
        EXPECT_TRUE(next(fn, other, -1).end);
}

TEST_F(MgblTest, LinkListOfACardInstanceAndRange) {
    // The card and instance are matched against what the record says of a unit, not computed: for
    // rack type 1 the arithmetic of sfe_mgbl_unit_get would put slot 1, instance 1 at 1 * 3 + 1 =
    // 4, while the keys expected below carry unit 7.
    sfe_device_ctx_t &d = unit(7, 240, 1, 1);
    kolvane_info_p->rack_type = 1;
    unit(6, 240, 1, 0).rx_link[3].is_link_valid = 1;  // another instance
    kolvane_info_p->device[6].rx_link[3].this_link.link_num = 3;
    // Links 3, 10 and 200 are valid on the RX side. The range 0 to 10 below includes both its
    // ends, so it gives 3 and 10; link 4 is inside it but not valid, and link 9 is a TX link.
    for (uint32_t l : {3u, 10u, 200u}) {
        d.rx_link[l].is_link_valid = 1;
        d.rx_link[l].this_link.link_num = l;
    }
    d.rx_link[4].this_link.link_num = 4;  // not valid
    d.tx_link[9].is_link_valid = 1;
    d.tx_link[9].this_link.link_num = 9;

    auto path = [](const char *loc, const char *inst, uint32_t range, std::vector<vwire::Value> keys) {
        KeyPathBuilder kp;
        kp.tag(SFE_MGBL_TAG_LOCATION).text(loc).tag(SFE_MGBL_TAG_INSTANCE).text(inst);
        kp.tag(range).keys(std::move(keys)).tag(SFE_MGBL_TAG_LINK);
        return kp;
    };
    KeyPathBuilder rx = path("F0/FC1", "1", SFE_MGBL_TAG_RX_RANGE, {int32_key(0), int32_key(10)});
    MgmtReply r = next(sfe_mgbl_link_info_get_next, rx, -1);
    ASSERT_EQ(r.keys.size(), 1u);
    EXPECT_EQ(r.keys[0].type, static_cast<uint32_t>(C_INT64));
    EXPECT_EQ(r.keys[0].i, (int64_t{7} << 32) | 3);
    // The next value packs the unit from bit 16 up and the link to try next below it: unit 7 after
    // link 3 is 458756. The layout differs from the key's, which has the unit from bit 32 up.
    EXPECT_EQ(r.next, (7 << 16) | 4);
    const std::string l3 = std::to_string((int64_t{7} << 32) | 3), l10 = std::to_string((int64_t{7} << 32) | 10);
    EXPECT_EQ(walk(sfe_mgbl_link_info_get_next, rx), (std::vector<std::string>{l3, l10}));
    // An underscore between rack and slot names the same card as a slash.
    KeyPathBuilder tx = path("F0_FC1", "1", SFE_MGBL_TAG_TX_RANGE, {int32_key(0), int32_key(255)});
    EXPECT_EQ(walk(sfe_mgbl_link_info_get_next, tx),
              (std::vector<std::string>{std::to_string((int64_t{7} << 32) | 9)}));

    // Key paths that name no link of the driver, or do not read.
    struct Bad {
        // All rows must end the list. Where error is set, a trace must go with it; a null error
        // means that the row checks no trace.
        const char *what;
        KeyPathBuilder kp;
        const char *error;  // in mgbl-error, or null
    } bad[] = {
        {"unknown card", path("F0/FC4", "1", SFE_MGBL_TAG_RX_RANGE, {int32_key(0), int32_key(255)}), nullptr},
        {"not a location", path("F0/3", "1", SFE_MGBL_TAG_RX_RANGE, {int32_key(0), int32_key(255)}),
         "unknown card location F0/3\n"},
        {"instance past the card", path("F0/FC1", "6", SFE_MGBL_TAG_RX_RANGE, {int32_key(0), int32_key(255)}),
         "unknown ASIC instance 6\n"},
        {"instance not a number", path("F0/FC1", "x1", SFE_MGBL_TAG_RX_RANGE, {int32_key(0), int32_key(255)}),
         "unknown ASIC instance x1\n"},
        {"last below first", path("F0/FC1", "1", SFE_MGBL_TAG_RX_RANGE, {int32_key(10), int32_key(9)}), nullptr},
        {"range keys of another kind",
         path("F0/FC1", "1", SFE_MGBL_TAG_RX_RANGE, {vwire::Value::str("0"), vwire::Value::str("9")}),
         "assertion \"keys[0].type == C_INT32 && keys[1].type == C_INT32\" failed: file "
         "\"fabric_pkg/fabric_driver/sfe_cmn/drvr/src/sfe_mgbl\", line "},
        {"no range", KeyPathBuilder().tag(SFE_MGBL_TAG_LOCATION).text("F0/FC1").tag(SFE_MGBL_TAG_LINK), nullptr},
    };
    // The trace is matched by its beginning, so the assertion row stops at "line " and does not
    // depend on the number that follows.
    for (Bad &b : bad) {
        SCOPED_TRACE(b.what);
        EXPECT_TRUE(next(sfe_mgbl_link_info_get_next, b.kp, -1).end);
        if (b.error != nullptr) {
            EXPECT_TRUE(traced(b.error)) << b.error;
        }
    }
    // A next value that names no unit ends the list.
    EXPECT_TRUE(next(sfe_mgbl_link_info_get_next, rx, int64_t{40} << 16).end);
}

TEST_F(MgblTest, LinkHistoryListNeedsTheDetailElement) {
    sfe_device_ctx_t &d = unit(2, 0, 0, 2);
    d.rx_link[5].history.count = 3;
    // The ring holds five entries, so a count of 9 lists five; the RX count of 3 lists three,
    // numbered from 0.
    d.tx_link[5].history.count = 9;  // more than the ring holds
    auto path = [](bool detail, uint32_t range, int64_t link) {
        KeyPathBuilder kp;
        kp.tag(SFE_MGBL_TAG_LOCATION).text("0/FC0").tag(SFE_MGBL_TAG_INSTANCE).text("2");
        if (detail) kp.tag(SFE_MGBL_TAG_DETAIL);
        kp.tag(range).keys({int32_key(0), int32_key(255)}).tag(SFE_MGBL_TAG_LINK).keys({int64_key(link)});
        kp.tag(SFE_MGBL_TAG_HISTORY);
        return kp;
    };
    const int64_t link = (int64_t{2} << 32) | 5;
    KeyPathBuilder rx = path(true, SFE_MGBL_TAG_RX_RANGE, link);
    EXPECT_EQ(walk(sfe_mgbl_link_info_get_next, rx), (std::vector<std::string>{"0", "1", "2"}));
    KeyPathBuilder tx = path(true, SFE_MGBL_TAG_TX_RANGE, link);
    EXPECT_EQ(walk(sfe_mgbl_link_info_get_next, tx).size(), 5u);
    // Each path has one thing wrong: no detail element, then unit 36, then link 256.
    for (KeyPathBuilder kp :
         {path(false, SFE_MGBL_TAG_RX_RANGE, link), path(true, SFE_MGBL_TAG_RX_RANGE, int64_t{36} << 32),
          path(true, SFE_MGBL_TAG_RX_RANGE, (int64_t{2} << 32) | 256)})
        EXPECT_TRUE(next(sfe_mgbl_link_info_get_next, kp, -1).end);
}

// A callpoint double that answers one value per unit of its key: 255 values
// go out in one reply; 256 would overrun the agent's reply, and the driver
// ends with status 1 instead.
int g_values;
// The function has the signature of a get-object callpoint, which leaves no room for a count, so
// the test passes it through g_values. The tags run from 0x100, so 255 values end at 0x1fe, the
// tag checked below.
int values_get_object(vardis_trans_ctx_t *tctx, vardis_hkeypath_t *) {
    std::vector<vardis_tag_value_t> tvs(static_cast<size_t>(g_values));
    for (size_t i = 0; i < tvs.size(); i++) {
        tvs[i].tag.tag = 0x100u + static_cast<uint32_t>(i);
        tvs[i].v.type = C_UINT32;
        tvs[i].v.val.u32 = static_cast<uint32_t>(i);
    }
    return sfe_mgbl_reply_values(tctx, tvs.data(), g_values);
}

TEST_F(MgblTest, AReplyOfMoreThan255ValuesEndsTheDriver) {
    KeyPathBuilder kp;
    kp.tag(SFE_MGBL_TAG_LOCATION);
    g_values = 255;
    const MgmtReply r = object(values_get_object, kp);
    ASSERT_EQ(r.values.size(), 255u);
    EXPECT_EQ(r.values.back().tag, 0x1feu);
    g_values = 256;
    // The process exits here, so the macro runs the call in a child and checks its status; the
    // test program itself goes on.
    EXPECT_EXIT(object(values_get_object, kp), ::testing::ExitedWithCode(1), "");
}

TEST_F(MgblTest, ABadListRowIsTracedAndEndsTheList) {
    KeyPathBuilder kp;
    kp.tag(SFE_MGBL_TAG_LOCATION).text("0/FC0");  // keys where the list tag belongs
    for (GetNext fn : {sfe_mgbl_link_info_get_next, sfe_mgbl_statistics_get_next, sfe_mgbl_parse_link_get_next})
        EXPECT_TRUE(next(fn, kp, -1).end);
    EXPECT_TRUE(
        traced("assertion \"(&(kp->v[0][0]))->type == C_XMLTAG\" failed: file "
               "\"fabric_pkg/fabric_driver/sfe_cmn/drvr/src/sfe_mgbl\", line "));
    // A zero-filled path holds no list tag. It is passed straight to the callpoint, past the
    // builder, and the call must return 0 with an end reply.
    vardis_hkeypath_t empty{};
    MgmtRequest r(vwire::kGetNext);
    EXPECT_EQ(sfe_mgbl_link_info_get_next(r.tctx(), &empty, -1), 0);
    EXPECT_TRUE(r.reply().end);
}

// Runs sfe_mgbl_init against the spy, so the registrations can be read back without an agent.
// SetUp gives the record what init takes from it: the node id for the location texts and the
// address, shown in decimal, for the client name.
class MgblInitTest : public MgblTest {
protected:
    void SetUp() override {
        MgblTest::SetUp();
        g_obk = ObkSpy{};
        g_obk.on = true;
        nodeid_str[0] = '\0';
        nodeid_t id = 0;
        ASSERT_EQ(nodeid_create2(0, 0, NODEID_SLOT_KIND_FC, 1, 0, &id), 0);
        kolvane_info_p->node_id = id;
        kolvane_info_p->ip_address = 0x7f000006;
        loop_ = loopa_create("mgbl-init-test", 0);
        ASSERT_NE(loop_, nullptr);
    }
    // After a successful init sfe_obk_handle and the service slot still hold the address of g_obk,
    // so both are cleared before a later test could take it for a real handle.
    void TearDown() override {
        g_obk = ObkSpy{};
        sfe_obk_handle = nullptr;
        kolvane_info_p->svc_conn[SFE_SVC_MGBL].handle = nullptr;
        kolvane_info_p->node_id = 0;
        loopa_destroy(loop_);
        MgblTest::TearDown();
    }
    // callpoint, path, bounds of every registration.
    static std::vector<std::string> regs() {
        std::vector<std::string> out;
        for (const ObkSpy::Reg &r : g_obk.regs) {
            EXPECT_EQ(r.nkeys, 1) << r.callpoint;
            EXPECT_TRUE(r.get_next && r.get_object) << r.callpoint;
            out.push_back(r.callpoint + " " + r.path + " " + r.low + (r.high == r.low ? "" : " .. " + r.high));
        }
        return out;
    }
    loopa_t *loop_ = nullptr;
};

TEST_F(MgblInitTest, RegistersTheCallpointsOfTheRackInOrder) {
    EXPECT_EQ(sfe_mgbl_init(loop_), 0);
    EXPECT_EQ(g_obk.name, "kolvane_daemon_0/FC1/CPU0_ip2130706438_p" + std::to_string(getpid()));
    EXPECT_STREQ(nodeid_str, "0/FC1/CPU0");
    // The order is part of what is tested, and the other tests here count on it: index 3 is the
    // port statistics, and fail_at picks a registration by position. A range is printed with both
    // bounds, a single key once.
    EXPECT_EQ(regs(), (std::vector<std::string>{
                          "kolvane_cp /controller/sfe_oper/sfe/driver/rack str:0",
                          "sfe_statistics_cp /controller/sfe_oper/sfe/statistics/location str:0/FC0 .. str:0/FC5",
                          "sfe_link_info_cp /controller/sfe_oper/sfe/link-info/location str:0/FC0 .. str:0/FC5",
                          "fabric_sfe_link_port_stats_cp /controller/fabric/oper/link/rack int32:0",
                          "sfe_parse_link_cp /controller/sfe_oper/sfe/parse/location str:0/FC0 .. str:0/FC5",
                          "sfe_dump_file /controller/sfe_oper/sfe/dump-file/location str:0/FC0 .. str:0/FC5",
                          "sfe_registers_cp /controller/sfe_oper/sfe/register/location str:0/FC0 .. str:0/FC5",
                          "sfe_diagshell_cmd /controller/sfe_oper/sfe/diagshell/location str:0/FC0 .. str:0/FC5",
                          "sfe_health /controller/fabric/oper/fab_health/sys_info_list{0}/sfe_status int32:0",
                          "sfe_health_drvr_loc /controller/fabric/oper/fab_health/sys_info_list{0}/kolvane_loc "
                          "str:0/FC1/CPU0",
                          "sfe_health_fm_sep /controller/fabric/oper/fab_health/sys_info_list{0}/sfe_fm_sep "
                          "str:0/FC1/CPU0",
                      }));
    EXPECT_EQ(g_obk.activated, 1);
    EXPECT_EQ(g_obk.destroyed, 0);
    EXPECT_EQ(sfe_obk_handle, reinterpret_cast<obk_handle_t *>(&g_obk));
    EXPECT_EQ(kolvane_info_p->svc_conn[SFE_SVC_MGBL].handle, sfe_obk_handle);
    EXPECT_TRUE(sfe_test::buffer_has("mgbl-info", "sfe mgbl (oper) registration completed\n"));
}

TEST_F(MgblInitTest, BoundsByScopeAndRackKind) {
    // A fabric-card chassis: its rack in hexadecimal, and slot 9 last when the platform counts no fabric cards.
    kolvane_info_p->rack_type = 1;
    // 243 is 0xF3: the string bounds carry the rack as F3 while the int32 bound carries the plain
    // 243.
    kolvane_info_p->rack_num = 243;
    EXPECT_EQ(sfe_mgbl_init(loop_), 0);
    ASSERT_EQ(g_obk.regs.size(), 11u);
    EXPECT_EQ(g_obk.regs[0].low, "str:F3");
    EXPECT_EQ(g_obk.regs[1].low, "str:F3/FC0");
    EXPECT_EQ(g_obk.regs[1].high, "str:F3/FC9");
    EXPECT_EQ(g_obk.regs[3].low, "int32:243");

    // Node scope: the node id everywhere, no parse-link callpoint.
    g_obk.regs.clear();
    // The scope stays set for the rest of the test, so the cluster part below runs with both
    // answers 1.
    sfe_mgbl_hal.is_kolvane_node_scope = [] { return 1; };
    EXPECT_EQ(sfe_mgbl_init(loop_), 0);
    // One fewer than before, as the parse-link callpoint is left out; the entries after it move up
    // by one, which puts the three health callpoints at 7 to 9.
    ASSERT_EQ(g_obk.regs.size(), 10u);
    for (const ObkSpy::Reg &r : g_obk.regs) {
        EXPECT_NE(r.callpoint, "sfe_parse_link_cp");
        EXPECT_EQ(r.low, "str:0/FC1/CPU0") << r.callpoint;
        EXPECT_EQ(r.high, r.low) << r.callpoint;
    }
    EXPECT_EQ(g_obk.regs[0].path, "/controller/sfe_oper/sfe/driver/location");
    EXPECT_EQ(g_obk.regs[3].path, "/controller/fabric/oper/link/node_location");

    // A cluster system: the health status by rack number, the locations by rack text.
    g_obk.regs.clear();
    sfe_mgbl_hal.is_system_wb_cluster = [] { return 1; };
    EXPECT_EQ(sfe_mgbl_init(loop_), 0);
    ASSERT_EQ(g_obk.regs.size(), 10u);
    EXPECT_EQ(g_obk.regs[7].low, "int32:243");
    EXPECT_EQ(g_obk.regs[8].low, "str:F3");
    EXPECT_EQ(g_obk.regs[9].low, "str:F3");
}

// Every registration, in every scope, names a list of its callpoint in the
// driver's schema with bounds of the kinds its keys take (the agent refuses
// any other, and the driver would end).
TEST_F(MgblInitTest, TheSchemaTakesEveryRegistrationInEveryScope) {
    vschema::Schema schema;
    std::string why;
    ASSERT_TRUE(schema.load(fabric_test::read_file(KOLVANE_SCHEMA), KOLVANE_SCHEMA, &why)) << why;
    // Turns the text the spy kept back into a typed value, so the schema can be asked whether the
    // key type takes it.
    auto kind_of = [](const std::string &shown) {
        vwire::Value v;
        if (shown.rfind("int32:", 0) == 0) {
            v = vwire::Value::int32(std::stoi(shown.substr(6)));
        } else {
            v = vwire::Value::str(shown.rfind("str:", 0) == 0 ? shown.substr(4) : shown);
        }
        return v;
    };
    const struct {
        const char *scope;
        int32_t node_scope, cluster;
    } scopes[] = {{"rack", 0, 0}, {"node", 1, 0}, {"cluster", 1, 1}};
    for (const auto &sc : scopes) {
        // Static, because the hooks are plain function pointers: a lambda converts to one only if
        // it captures nothing, and a static variable is reached without a capture.
        static int32_t node_scope, cluster;
        node_scope = sc.node_scope;
        cluster = sc.cluster;
        sfe_mgbl_hal.is_kolvane_node_scope = [] { return node_scope; };
        sfe_mgbl_hal.is_system_wb_cluster = [] { return cluster; };
        g_obk.regs.clear();
        ASSERT_EQ(sfe_mgbl_init(loop_), 0) << sc.scope;
        ASSERT_GE(g_obk.regs.size(), 10u) << sc.scope;
        for (const ObkSpy::Reg &r : g_obk.regs) {
            SCOPED_TRACE(std::string(sc.scope) + " " + r.callpoint + " " + r.path);
            bool absolute = false;
            std::vector<vschema::Element> elements;
            ASSERT_TRUE(vschema::parse_path(r.path, &absolute, &elements, &why)) << why;
            // Follows the path from the schema's root by element names; a missing name stops the
            // test before the null node is used.
            const vschema::Node *n = &schema.root();
            for (const vschema::Element &e : elements) {
                n = n->child(e.name);
                ASSERT_NE(n, nullptr) << e.name;
            }
            ASSERT_EQ(n->kind, vschema::kList);
            ASSERT_NE(n->callpoint_node(), nullptr);
            EXPECT_EQ(n->callpoint_node()->callpoint, r.callpoint);
            ASSERT_EQ(n->keys.size(), static_cast<size_t>(r.nkeys));
            EXPECT_TRUE(vschema::value_fits(kind_of(r.low), n->keys[0]->type)) << r.low;
            EXPECT_TRUE(vschema::value_fits(kind_of(r.high), n->keys[0]->type)) << r.high;
        }
    }
}

TEST_F(MgblInitTest, AFailedRegistrationDestroysTheHandle) {
    g_obk.fail_at = 4;
    g_obk.register_rc = 0x5;
    EXPECT_EQ(sfe_mgbl_init(loop_), 1);
    EXPECT_EQ(g_obk.regs.size(), 4u) << "the first failure stops the sequence";
    EXPECT_EQ(g_obk.destroyed, 1);
    EXPECT_EQ(g_obk.activated, 0);
    EXPECT_EQ(sfe_obk_handle, nullptr);
    EXPECT_TRUE(sfe_test::buffer_has("mgbl-error", "obk_oper_resgiter_trans failed, rc: 5\n"));

    // A failed activation is traced; the client counts as registered.
    g_obk = ObkSpy{};
    // The reset above switched the spy off as well, so it has to be turned on again.
    g_obk.on = true;
    g_obk.activate_rc = 0x7;
    EXPECT_EQ(sfe_mgbl_init(loop_), 0);
    EXPECT_EQ(g_obk.destroyed, 0);
    EXPECT_NE(sfe_obk_handle, nullptr);
    EXPECT_TRUE(sfe_test::buffer_has("mgbl-error", "obk_oper_activate failed with rc: 7\n"));
}

TEST_F(MgblTest, WithoutAnAgentTheClientIsNotMade) {
    // The spy is off in this class, so the real library tries to connect, here to a path where no
    // agent listens.
    setenv("VARDIS_SOCKET", "/run/vardis/none.sock", 1);
    kolvane_info_p->node_id = 0;
    nodeid_str[0] = '\0';
    loopa_t *loop = loopa_create("mgbl-test", 0);
    ASSERT_NE(loop, nullptr);
    EXPECT_EQ(sfe_mgbl_init(loop), 1);
    EXPECT_EQ(sfe_obk_handle, nullptr);
    EXPECT_EQ(kolvane_info_p->svc_conn[SFE_SVC_MGBL].handle, nullptr);
    EXPECT_TRUE(sfe_test::buffer_has("mgbl-error", "Failed to create OBK handle\n"));
    EXPECT_STREQ(nodeid_str, "") << "node id 0 gives no text";
    loopa_destroy(loop);
    // The variable would outlive the test and steer clients made later in the same process.
    unsetenv("VARDIS_SOCKET");
}

// The debug command table is published with the debug agent; a failure
// says so in the system log and answers 1.
TEST_F(MgblTest, DebugCommandsArePublished) {
    loopa_t *loop = loopa_create("debug-test", 0);
    ASSERT_NE(loop, nullptr);
    // The table must be published for both platform answers; the server's socket is named after
    // the program and its process id.
    for (uint32_t platform : {1u, 0u}) {
        static uint32_t type;
        type = platform;
        sfe_core_hooks.hal_get_platform_type = [] { return type; };
        EXPECT_EQ(sfedebug_init(loop), 0);
        const std::string sock = fabric_path(std::string("/run/wardo/") + program_invocation_short_name + "." +
                                             std::to_string(getpid()) + ".sock");
        struct stat st;
        EXPECT_EQ(stat(sock.c_str(), &st), 0) << sock;
    }
    // Drops earlier messages, so the one counted below comes from the call that fails for want of
    // a loop.
    zeb_errmsg_test_clear();
    EXPECT_EQ(sfedebug_init(nullptr), 1);
    const std::vector<zeb_test_msg> log = zeb_errmsg_test_messages();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].rec, nullptr) << "a plain system-log line";
    EXPECT_EQ(log[0].severity, LOG_CRIT);
    EXPECT_EQ(log[0].text, "failed to wardo_srvr_init");
    wardo_test_reset();  // the server goes before its loop, for the tests that publish after
    loopa_destroy(loop);
}

}  // namespace
