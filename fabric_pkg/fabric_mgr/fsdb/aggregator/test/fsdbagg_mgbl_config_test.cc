// The fabric configuration: the changes of a commit as the configuration
// library hands them over (every operation and depth the aggregator acts
// on), the validation of instance ids, and the defaults a full read restores.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "fabric_test_process.h"
#include "fabric_test_vardis.h"
#include "fsdbagg_fixture.h"
#include "vkb.h"

namespace {

using fabric_test::key_i32;
using fabric_test::key_text;
using fabric_test::KeyPath;
using Row = fabric_test::KeyPath::Row;

// Tags that the builders below put into key paths. A path matches only when its tags and its depth
// both fit, so each builder has to keep the rows in this nesting.
constexpr uint32_t kNs = 0x18ad350e, kPlane = 0x40b9bc6, kShutdown = 0x1b761457, kFolded = 0x717ff598,
                   kInstance = 0x081e7686, kB2b = 0x514ca301, kLocation = 0x6cec49f6, kBundle = 0x13a74e54,
                   kLink = 0x1cb13202, kPort = 0x9e8010, kMaintenance = 0x3857716e, kLocLeaf = 0x1234;

// Rows of a node below the namespace's root, outermost first.
std::vector<Row> path(std::initializer_list<Row> rows) {
    // Each path opens with the same two rows, so a caller lists only what lies below them.
    // link_node("0/FC0/0/5", {kShutdown}) ends up with seven rows: these two, kLink, kPort,
    // kLocation, the key and the leaf.
    std::vector<Row> out = {Row(1u), Row(kNs)};
    out.insert(out.end(), rows.begin(), rows.end());
    return out;
}
// With an empty list the path ends at the key and names the link entry itself; with one tag it
// names a leaf of the entry. The steps below use both depths, because a change to the entry and
// one to its leaf are handled differently.
std::vector<Row> link_node(const char *loc, std::initializer_list<Row> below) {
    std::vector<Row> out = path({kLink, kPort, kLocation, {key_text(loc)}});
    out.insert(out.end(), below.begin(), below.end());
    return out;
}
// Same shape as link_node but under kBundle. The location has three parts here, "0/FC1/3", where a
// link's has four.
std::vector<Row> bport_node(const char *loc, std::initializer_list<Row> below) {
    std::vector<Row> out = path({kBundle, kPort, kLocation, {key_text(loc)}});
    out.insert(out.end(), below.begin(), below.end());
    return out;
}
// The key goes in as text, not as a number, which lets a test pass "x" or "all" as a plane as well
// as "2".
std::vector<Row> plane_node(const char *plane, std::initializer_list<Row> below) {
    std::vector<Row> out = path({kPlane, {key_text(plane)}});
    out.insert(out.end(), below.begin(), below.end());
    return out;
}

// Calls the diff callback and the validation directly, with hand-built paths, so each answer can
// be checked without an agent or a commit. What a change did is read from two places: the wanted
// state in fsdbagg_admin_config and the card records.
class Config : public Records {
protected:
    void SetUp() override {
        Records::SetUp();
        add_rack(0);
        // Slot 21 is the card that locations call 0/FC0, and slot 22 is 0/FC1. The link steps use
        // the first and the bundle port steps the second, so a change that lands on the wrong card
        // shows.
        fc0_ = add_card(0, 21, 4, 1, 8);
        fc1_ = add_card(0, 22, 4, 1, 8);
        for (uint32_t p = 0; p < fsdbagg_num_planes(); p++) router().ucast_plane_state[p] = 3;
    }
    // Hands one change to the callback and returns its answer: 2 makes the iteration go on into
    // the node's children, 3 goes on without them. The path and the socket number are locals, so
    // they are valid only during the call.
    int diff(const std::vector<Row> &rows, int op) {
        KeyPath kp(rows);
        int sock = -1;
        return fsdbagg_conf_diff_iter_cb(kp.get(), op, nullptr, nullptr, &sock);
    }
    // Wanted admin state of link 5 of 0/FC0's ASIC 0, and the link's record.
    static uint32_t wanted() { return fsdbagg_admin_cfg_link(&fsdbagg_admin_config[0][21].asic[0], 5); }
    // The record's copy of the state that wanted() reads from the configuration table. A test
    // compares both, because a change has to reach the table and the card.
    uint32_t link_state() const { return fc0_->asic[0].rx_links[5].admin_state; }
    // The shift binds tighter than the mask, so this picks bit 3 of the slot's word: 0x8 gives
    // true, 0x7 gives false.
    static bool port3_shut() { return (fsdbagg_admin_config[0][22].cxp_admin >> 3 & 1u) != 0; }

    // Borrowed from the records that add_card made; the fixture only looks through them and frees
    // nothing.
    fsdb_card_db *fc0_ = nullptr, *fc1_ = nullptr;
};

// The steps run in order on one state, and each row expects what the rows before it left behind,
// so they can't be reordered or dropped singly. Link states are 0 for none, 1 for shutdown and 2
// for maintenance. Shutdown wins: maintenance gives 2, shutdown on top gives 1, and deleting the
// maintenance leaf leaves 1.
TEST_F(Config, ChangesUnderALinkOrABundlePort) {
    struct Step {
        const char *what;
        std::vector<Row> node;
        // op is the operation handed in, answer the iteration code expected back, 2 or 3 as
        // explained at diff().
        int op, answer;
        uint32_t link;  // wanted link state after it
        // Expected state of port 3 of 0/FC1 after the step. It is checked on the link steps too,
        // which shows that links and bundle ports don't disturb each other.
        bool port_shut;
    } steps[] = {
        {"link entry created: its leaves follow", link_node("0/FC0/0/5", {}), MOP_CREATED, 2, 0, false},
        {"maintenance created", link_node("0/FC0/0/5", {kMaintenance}), MOP_CREATED, 3, 2, false},
        {"shutdown created over maintenance", link_node("0/FC0/0/5", {kShutdown}), MOP_CREATED, 3, 1, false},
        {"maintenance alone deleted", link_node("0/FC0/0/5", {kMaintenance}), MOP_DELETED, 3, 1, false},
        {"shutdown deleted", link_node("0/FC0/0/5", {kShutdown}), MOP_DELETED, 3, 0, false},
        {"shutdown again", link_node("0/FC0/0/5", {kShutdown}), MOP_CREATED, 3, 1, false},
        {"link entry deleted", link_node("0/FC0/0/5", {}), MOP_DELETED, 3, 0, false},
        {"unparsable link", link_node("0/XX/0/5", {kShutdown}), MOP_CREATED, 3, 0, false},
        {"entry modified: its changes follow", link_node("0/FC0/0/5", {}), MOP_MODIFIED, 2, 0, false},
        {"bundle port shut", bport_node("0/FC1/3", {kShutdown}), MOP_CREATED, 3, 0, true},
        {"bundle port maintenance is no state", bport_node("0/FC1/3", {kMaintenance}), MOP_CREATED, 3, 0, true},
        {"bundle port entry deleted", bport_node("0/FC1/3", {}), MOP_DELETED, 3, 0, false},
        {"bundle port shut again", bport_node("0/FC1/3", {kShutdown}), MOP_CREATED, 3, 0, true},
        {"its shutdown deleted", bport_node("0/FC1/3", {kShutdown}), MOP_DELETED, 3, 0, false},
        {"port container created: nothing to take", path({kLink, kPort}), MOP_CREATED, 3, 0, false},
        {"link container created: descend", path({kLink}), MOP_CREATED, 2, 0, false},
        {"container deleted: descend", path({kBundle}), MOP_DELETED, 2, 0, false},
        {"value set", link_node("0/FC0/0/5", {kShutdown}), MOP_VALUE_SET, 2, 0, false},
        {"moved", link_node("0/FC0/0/5", {}), MOP_MOVED_AFTER, 2, 0, false},
        {"attribute set", link_node("0/FC0/0/5", {}), MOP_ATTR_SET, 2, 0, false},
        {"unknown operation", link_node("0/FC0/0/5", {kShutdown}), 9, 2, 0, false},
    };
    // EXPECT rather than ASSERT, so a failing step still lets the later ones run; its text in the
    // message tells which step it was.
    for (const Step &s : steps) {
        EXPECT_EQ(diff(s.node, s.op), s.answer) << s.what;
        EXPECT_EQ(wanted(), s.link) << s.what;
        EXPECT_EQ(link_state(), s.link) << s.what << ": the link in the records follows";
        EXPECT_EQ(port3_shut(), s.port_shut) << s.what;
        // The port's record has to agree with the bit in the table, as a link's record does with
        // its wanted state.
        EXPECT_EQ(fc1_->cxp[3].admin_state, s.port_shut ? 1u : 0u) << s.what;
    }
}

// Each part sets a plane up through the fsdbagg_proc calls, deletes one node of its configuration
// and checks that only what hung on that node is gone.
TEST_F(Config, ChangesUnderAPlane) {
    // Two pairs on different racks: pair 0 on rack 240 and pair 1 on rack 241. After one is
    // deleted, the rack number tells which one stayed.
    const fsdbagg_plane_cfg mc = fsdbagg_test::plane_cfg(FSDBAGG_PLANE_MODE_MC, 2, {{0, {240, 0}}, {1, {241, 1}}});
    // Puts the plane down first and proves it, so that a later 0 in plane_admin_state can only
    // come from the change under test. ASSERT_EQ needs a function returning void, which this
    // lambda is.
    auto shut = [this](uint32_t plane) {
        ASSERT_EQ(fsdbagg_proc_plane_admin(plane, 1, 1), 0);
        ASSERT_EQ(router().plane_admin_state[plane], 1u);
    };

    // The shutdown leaf deleted: the plane comes up; its layout stays.
    ASSERT_EQ(fsdbagg_proc_plane_config(2, mc), 0);
    shut(2);
    EXPECT_EQ(diff(plane_node("2", {kShutdown}), MOP_DELETED), 3);
    EXPECT_EQ(router().plane_admin_state[2], 0u);
    // Deleting the leaf touches the admin state only; the mode set above must survive it.
    EXPECT_EQ(fsdbagg_plane_config[2].mode, FSDBAGG_PLANE_MODE_MC);

    // One instance deleted: its pair is free, the other stays.
    EXPECT_EQ(diff(plane_node("2", {kInstance, {key_i32(1)}}), MOP_DELETED), 3);
    EXPECT_EQ(fsdbagg_plane_config[2].pair[1].rack, FSDBAGG_PAIR_FREE);
    EXPECT_EQ(fsdbagg_plane_config[2].pair[0].rack, 240u);
    // Its location leaf deleted alone changes nothing.
    EXPECT_EQ(diff(plane_node("2", {kInstance, {key_i32(0)}, kLocLeaf}), MOP_DELETED), 3);
    EXPECT_EQ(fsdbagg_plane_config[2].pair[0].rack, 240u);

    // The whole entry deleted: up, single chassis, no instances.
    shut(2);
    // The path ends at the plane's key, so one change has to undo everything: the admin state, the
    // mode, the instance count and every pair.
    EXPECT_EQ(diff(plane_node("2", {}), MOP_DELETED), 3);
    EXPECT_EQ(router().plane_admin_state[2], 0u);
    EXPECT_EQ(fsdbagg_plane_config[2].mode, FSDBAGG_PLANE_MODE_SC);
    EXPECT_EQ(fsdbagg_plane_config[2].num_instances, 0u);
    for (const fsdbagg_plane_pair &p : fsdbagg_plane_config[2].pair) EXPECT_EQ(p.rack, FSDBAGG_PAIR_FREE);

    // A folded instance, and the back-to-back leaf.
    fsdbagg_plane_cfg fold = mc;
    // The copy keeps both pairs of mc, so the plane is folded with pairs 0 and 1 taken before pair
    // 0 is deleted through kFolded.
    fold.mode = FSDBAGG_PLANE_MODE_FOLD;
    fold.folded = 1;
    ASSERT_EQ(fsdbagg_proc_plane_config(4, fold), 0);
    EXPECT_EQ(diff(plane_node("4", {kFolded, {key_i32(0)}}), MOP_DELETED), 3);
    EXPECT_EQ(fsdbagg_plane_config[4].pair[0].rack, FSDBAGG_PAIR_FREE);
    // Its own plane, so the layouts left on planes 2 and 4 play no part in the result.
    ASSERT_EQ(fsdbagg_proc_plane_config(3, fsdbagg_test::plane_cfg(FSDBAGG_PLANE_MODE_B2B)), 0);
    EXPECT_EQ(diff(plane_node("3", {kB2b}), MOP_DELETED), 3);
    EXPECT_EQ(fsdbagg_plane_config[3].mode, FSDBAGG_PLANE_MODE_SC);

    // Planes this platform does not have, or keys that are no plane: nothing.
    for (const char *bad : {"6", "12", "13", "-1", "x", "all"}) {
        // Plane 1 serves as a witness and is shut anew for each key. Were a bad key such as "x"
        // taken for plane 1, the delete below would bring it up and the last check would fail.
        shut(1);
        // The answer is 2 here and not 3: a key that names no plane of this platform is not
        // treated as a change that was dealt with.
        EXPECT_EQ(diff(plane_node(bad, {}), MOP_DELETED), 2) << bad;
        EXPECT_EQ(diff(plane_node(bad, {kShutdown}), MOP_CREATED), 2) << bad;
        EXPECT_EQ(router().plane_admin_state[1], 1u) << bad;
    }
}

// The same deletion that resets the whole plane in ChangesUnderAPlane. In a cluster it clears the
// shutdown but must leave the multi-chassis layout alone, so mode MC is expected where that test
// expects SC.
TEST_F(Config, InCluster) {
    fsdbagg_test::cluster = 1;
    ASSERT_EQ(fsdbagg_proc_plane_config(2, fsdbagg_test::plane_cfg(FSDBAGG_PLANE_MODE_MC, 0, {{0, {240, 0}}})), 0);
    ASSERT_EQ(fsdbagg_proc_plane_admin(2, 1, 1), 0);
    EXPECT_EQ(diff(plane_node("2", {}), MOP_DELETED), 3);
    EXPECT_EQ(router().plane_admin_state[2], 0u) << "the admin state only";
    EXPECT_EQ(fsdbagg_plane_config[2].mode, FSDBAGG_PLANE_MODE_MC);
}

// The validation answers 0 for an id it accepts, -3 with an error text for one it refuses, and -1
// without a text when the path leads to no plane of this platform.
TEST_F(Config, ValidationOfInstanceIds) {
    // Takes id 3 on plane 1 through a folded layout. The cases then ask for it as a plain
    // instance, which shows that the two kinds share one set of eight ids.
    ASSERT_EQ(fsdbagg_proc_plane_config(1, fsdbagg_test::plane_cfg(FSDBAGG_PLANE_MODE_FOLD, 0, {{3, {240, 1}}})), 0);
    struct Case {
        const char *what;
        const char *plane;
        int32_t id;
        // The two refusals differ in more than the number: only -3 comes with a text in error, so
        // both are compared.
        int result;
        const char *error;
    } cases[] = {
        {"a free id", "1", 2, 0, ""},
        {"an id in use", "1", 3, -3, "Instance already in use"},
        {"the same id on another plane", "0", 3, 0, ""},
        {"an id beyond the eight pairs", "1", 8, -3, "Instance id 8 out of range 0-7"},
        {"a negative id", "1", -1, -3, "Instance id -1 out of range 0-7"},
        {"a plane beyond the platform's", "7", 2, -1, ""},
        {"no plane", nullptr, 2, -1, ""},
    };
    for (const Case &c : cases) {
        // Without a plane the path has no plane entry at all, just a leaf right under the
        // namespace, so the code has to cope with a path shorter than it expects.
        std::vector<Row> rows =
            c.plane != nullptr ? plane_node(c.plane, {kInstance, {key_i32(c.id)}, 0x5678u}) : path({0x5678u});
        KeyPath kp(rows);
        // A request of its own for each case, so the error text of one can't be mistaken for that
        // of the next.
        fabric_test::MgmtRequest req(vwire::kGetElem);
        vardis_value_t v = {};
        v.type = C_INT32;
        // The id under test is given twice, as the instance's key in the path and as the new
        // value.
        v.val.i32 = c.id;
        EXPECT_EQ(fsdbagg_validate_plane_instance(req.tctx(), kp.get(), &v), c.result) << c.what;
        // The error text is kept in the request behind the context's priv pointer, which is why
        // the cast is needed to read it.
        EXPECT_EQ(static_cast<vwire::Request *>(req.tctx()->priv)->error, c.error) << c.what;
    }
    // Freed, the id is accepted.
    EXPECT_EQ(diff(plane_node("1", {kFolded, {key_i32(3)}}), MOP_DELETED), 3);
    // The same request that was refused with -3 above. Only the deletion of the folded instance
    // lies between, so the 0 shows that its id was given back.
    KeyPath kp(plane_node("1", {kInstance, {key_i32(3)}, 0x5678u}));
    vardis_value_t v = {};
    v.type = C_INT32;
    v.val.i32 = 3;
    fabric_test::MgmtRequest req(vwire::kGetElem);
    EXPECT_EQ(fsdbagg_validate_plane_instance(req.tctx(), kp.get(), &v), 0);
}

// Sets states of every kind first, then restores the defaults once and checks which were reset and
// which were left: link states and plane modes go back, bundle ports and plane admin states stay.
TEST_F(Config, DefaultsRestoredTouchEveryWantedLinkState) {
    // Wanted states of links present and absent, of racks with and without records.
    ASSERT_EQ(fsdbagg_proc_link_admin(0, 21, 0, 5, 1, 0), 0);
    // The call reports failure because there is no rack 9 to change, yet the wanted state is
    // stored. The restore has to clear it as well, so it can't walk the rack records alone.
    EXPECT_NE(fsdbagg_proc_link_admin(9, 3, 7, 255, 2, 0), 0) << "no such rack: kept all the same";
    // High rack, slot, ASIC and link numbers, so that a restore loop with too short a bound would
    // leave this entry set.
    EXPECT_NE(fsdbagg_proc_link_admin(254, 32, 7, 255, 1, 0), 0);
    ASSERT_EQ(fsdbagg_proc_cxp_admin(0, 22, 3, 1, 1), 0);
    fsdbagg_plane_cfg b2b = {};
    b2b.mode = FSDBAGG_PLANE_MODE_B2B;
    ASSERT_EQ(fsdbagg_proc_plane_config(1, b2b), 0);
    ASSERT_EQ(fsdbagg_proc_plane_admin(1, 1, 1), 0);
    // Cleared after the setup, which may have raised it, so that finding it set afterwards is the
    // work of the restore.
    fc0_->update_required = 0;

    fsdbagg_config_restore_default();
    EXPECT_EQ(wanted(), 0u);
    EXPECT_EQ(link_state(), 0u);
    EXPECT_EQ(fsdbagg_admin_cfg_link(&fsdbagg_admin_config[9][3].asic[7], 255), 0u);
    EXPECT_EQ(fsdbagg_admin_cfg_link(&fsdbagg_admin_config[254][32].asic[7], 255), 0u);
    EXPECT_TRUE(fc0_->update_required) << "changed, to be sent by the read that follows";
    EXPECT_TRUE(port3_shut()) << "bundle ports are not reset";
    EXPECT_EQ(fsdbagg_plane_config[1].mode, FSDBAGG_PLANE_MODE_SC);
    EXPECT_EQ(router().plane_admin_state[1], 1u) << "the plane admin step only checks";
}

}  // namespace

namespace {

// The tool's words, each one word for the shell.
fabric_test::CommandResult cli(const std::vector<std::string> &words) {
    // Single quotes keep the shell from touching the braces in paths such as /plane{1}/shutdown.
    // The words themselves must therefore contain no single quote.
    std::string line = VARDIS_CLI_PATH;
    for (const std::string &w : words) line += " '" + w + "'";
    return fabric_test::run_command(line);
}

const std::string kRoot = "/controller/fabric/fabric/fsdbagg";

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// Registration before the host's node values are in: the names carry no node text.
class MgblRegistration : public Hosted {};

TEST_F(MgblRegistration, ActiveAndStandbyRegistrations) {
    // The daemon names registered with the agent end in the process id, so the expected names have
    // to be built at run time.
    const std::string pid = std::to_string(getpid());
    int rc = -1;
    // Runs on the aggregator's loop, like the calls it makes in service. rc is captured by
    // reference and read right after, so on_loop has to have finished the call when it returns.
    on_loop([&] { rc = fsdbagg_mgbl_init(loop_->loop(), nullptr); });
    ASSERT_EQ(rc, 0);
    // The first read of the configuration follows on the loop.
    EXPECT_TRUE(eventually([] { return fsdbagg_router_info_db.mgbl_config_read == 1; }));
    auto r = cli({"callpoints"});
    ASSERT_EQ(r.status, 0) << r.output;
    for (const char *point : {"fabric_fsdb_aggr_bundle_cp", "fabric_fsdb_aggr_plane", "fabric_fsdb_aggr_system_info",
                              "fabric_fsdb_aggr_clear", "fabric_health", "fabric_ap", "fsdbagg_plane_instance_vp"})
        EXPECT_TRUE(has(r.output, point)) << point << "\n" << r.output;
    EXPECT_TRUE(has(r.output, "fsdbagg_daemon__ip0_p" + pid)) << r.output;
    // The second call has to succeed without starting over: config_read is still 1 below, so the
    // first registration and its read stand.
    on_loop([&] { rc = fsdbagg_mgbl_init(loop_->loop(), nullptr); });
    EXPECT_EQ(rc, 0) << "a later activation keeps the registration";
    EXPECT_EQ(fsdbagg_router_info_db.mgbl_config_read, 1u);

    on_loop([&] { rc = fsdbagg_mgbl_standby_init(loop_->loop(), nullptr); });
    ASSERT_EQ(rc, 0);
    r = cli({"callpoints"});
    EXPECT_TRUE(has(r.output, "fabric_fsdb_aggr_plane_standby")) << r.output;
    EXPECT_TRUE(has(r.output, "fsdbagg_standby_daemon__ip0_p" + pid)) << r.output;
    // The standby's start stores the function that stops it in this pointer. The calls below go
    // through the pointer and so test what its users would run.
    EXPECT_EQ(fsdbagg_standby_mgbl_stop_service_fn_p, &fsdbagg_standby_mgbl_stop_service);
    on_loop([] {
        fsdbagg_standby_mgbl_stop_service_fn_p();
        fsdbagg_standby_mgbl_stop_service_fn_p();  // finds no handle
    });
    EXPECT_EQ(fsdbagg_standby_obk_handle, nullptr);
    // Asks the agent afresh, since a null handle alone would not show that the registration is
    // gone on the agent's side too.
    EXPECT_FALSE(has(cli({"callpoints"}).output, "fabric_fsdb_aggr_plane_standby"));
}

// With the agent dropped before the first call, both starts have to return 1, and the active one
// must leave its handle null.
TEST_F(MgblRegistration, NoAgentNoHandle) {
    agent_.reset();
    int rc = -1;
    on_loop([&] { rc = fsdbagg_mgbl_init(loop_->loop(), nullptr); });
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(fsdbagg_obk_handle, nullptr);
    on_loop([&] { rc = fsdbagg_mgbl_standby_init(loop_->loop(), nullptr); });
    EXPECT_EQ(rc, 1);
}

// The aggregator active with the management agent: what the operator commits reaches it.
class Configured : public Served {
protected:
    // All edits of one call form a single commit. An edit is "set" or "delete" and a path, with a
    // value as a third word where the leaf takes one, as in {"set", path, "F0/FC0"}.
    static fabric_test::CommandResult commit(const std::vector<std::string> &edits) {
        std::vector<std::string> words = {"commit"};
        words.insert(words.end(), edits.begin(), edits.end());
        return cli(words);
    }
    static uint32_t wanted(uint32_t slot, uint32_t link) {
        return fsdbagg_admin_cfg_link(&fsdbagg_admin_config[0][slot].asic[0], link);
    }
    // Counts the traces since the test began, so a single number means little; a test keeps an
    // earlier count and compares, as with before + 1 below.
    int full_reads() { return fsdbagg_test::traced("mgbl-info", "fsdbagg_mgbl_read_full_config: read full config"); }
};

TEST_F(Configured, CommitsReachPlanesLinksAndBundlePorts) {
    EXPECT_GE(full_reads(), 1) << "the service starts after the first read";
    auto r = commit({"set", kRoot + "/plane{1}/shutdown"});
    ASSERT_EQ(r.status, 0) << r.output;
    // The tool may return before the aggregator has taken the change in, so every effect of a
    // commit is waited for and not read at once.
    EXPECT_TRUE(eventually([this] { return router().plane_admin_state[1] == 1; }));
    r = commit({"delete", kRoot + "/plane{1}/shutdown"});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(eventually([this] { return router().plane_admin_state[1] == 0; }));

    // Two edits of different lists in one commit: the link's maintenance gives 2 and the bundle
    // port's shutdown sets bit 3 for slot 22.
    r = commit({"set", kRoot + "/link/port/location{0/FC0/0/5}/maintenance", "set",
                kRoot + "/bundle/port/location{0/FC1/3}/shutdown"});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(eventually([] { return wanted(21, 5) == 2; }));
    EXPECT_TRUE(eventually([] { return (fsdbagg_admin_config[0][22].cxp_admin >> 3 & 1u) != 0; }));
    r = commit({"set", kRoot + "/link/port/location{0/FC0/0/5}/shutdown"});
    EXPECT_TRUE(eventually([] { return wanted(21, 5) == 1; }));
    r = commit({"delete", kRoot + "/link/port/location{0/FC0/0/5}/maintenance"});
    ASSERT_EQ(r.status, 0) << r.output;
    // The shutdown still stands, so deleting the maintenance leaf must not bring the link up; the
    // trace that would say so is expected zero times.
    EXPECT_EQ(fsdbagg_test::traced("mgbl-info", "R/S(pd)/A/L(0/21/0/5): UP"), 0);

    // Three instances of a multi-chassis plane: applied as read, with the warning.
    auto out = std::make_unique<fabric_test::StdoutToFile>(root_.path("/stdout"));
    r = commit({"set", kRoot + "/plane{0}/instance{0}/location", "F0/FC0", "set",
                kRoot + "/plane{0}/instance{1}/location", "F0/FC1", "set", kRoot + "/plane{0}/instance{2}/location",
                "F1/FC2"});
    ASSERT_EQ(r.status, 0) << r.output;
    // Three is none of 1, 2, 4 or 8, and still the count becomes 3: the warning does not hold the
    // configuration back.
    EXPECT_TRUE(eventually([] { return fsdbagg_plane_config[0].num_instances == 3; }));
    EXPECT_EQ(fsdbagg_plane_config[0].mode, FSDBAGG_PLANE_MODE_MC);
    EXPECT_EQ(fsdbagg_plane_config[0].pair[1].rack, 240u);
    EXPECT_EQ(fsdbagg_plane_config[0].pair[1].slot, 1u);
    EXPECT_EQ(fsdbagg_plane_config[0].pair[2].rack, 241u);
    const bool warned = eventually([&] {
        return has(out->text(),
                   "\n ERROR : Incomplete instance(s) config on plane 0, valid instances in a plane - "
                   "1,2,4 or 8.");
    });
    // The text is copied before out is released, and the check comes after that, so a failure
    // message goes to the usual output and can still show what was printed.
    const std::string printed = out->text();
    out.reset();
    EXPECT_TRUE(warned) << printed;

    // A folded instance holds its id: a new instance with it is refused.
    r = commit({"set", kRoot + "/plane{2}/instance_folded{0}/location", "F0/FC2"});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(eventually([] { return fsdbagg_plane_config[2].mode == FSDBAGG_PLANE_MODE_FOLD; }));
    r = commit({"set", kRoot + "/plane{2}/instance{0}/location", "F0/FC1"});
    // The refusal has to reach the operator: the commit itself fails, and the validation's text is
    // part of the tool's output.
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(has(r.output, "Instance already in use")) << r.output;
    r = commit({"set", kRoot + "/plane{2}/instance{9}/location", "F0/FC1"});
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(has(r.output, "Instance id 9 out of range 0-7")) << r.output;
    // Planes this system does not have change nothing.
    r = commit({"set", kRoot + "/plane{9}/shutdown", "set", kRoot + "/plane{x}/shutdown"});
    ASSERT_EQ(r.status, 0) << r.output;
    // A commit for a plane that exists follows the one that should do nothing. Once plane 4 is
    // down, the earlier commit has had its turn, and the zeros checked below mean that it was
    // ignored.
    EXPECT_TRUE(commit({"set", kRoot + "/plane{4}/shutdown"}).status == 0);
    EXPECT_TRUE(eventually([this] { return router().plane_admin_state[4] == 1; }));
    for (uint32_t p : {0u, 1u, 2u, 3u, 5u}) EXPECT_EQ(router().plane_admin_state[p], 0u) << p;
}

TEST_F(Configured, ARestartedSubscriptionReadsEverythingAgain) {
    auto r = commit({"set", kRoot + "/link/port/location{0/FC0/0/5}/maintenance"});
    ASSERT_EQ(r.status, 0) << r.output;
    ASSERT_TRUE(eventually([] { return wanted(21, 5) == 2; }));
    // Taken before the three callbacks. The later wait for exactly one more read also shows that
    // neither error 0x1234 nor the shutdown callback starts one.
    const int before = full_reads();
    on_loop([] { fsdbagg_mgbl_error_cb(fsdbagg_obk_handle, 0x1234); });
    on_loop([] { fsdbagg_mgbl_conf_shutdown_cb(); });
    EXPECT_EQ(router().mgbl_config_read, 0u);
    on_loop([] { fsdbagg_mgbl_error_cb(fsdbagg_obk_handle, OBK_ERR_AGENT_RESTART); });
    EXPECT_TRUE(eventually([&] { return full_reads() == before + 1 && router().mgbl_config_read == 1; }));
    EXPECT_EQ(wanted(21, 5), 2u) << "defaults first, then the configuration";

    // An entry that does not parse ends the read: the links after it keep their defaults.
    r = commit({"set", kRoot + "/bundle/port/location{zz}/shutdown", "set",
                kRoot + "/link/port/location{0/FC0/0/6}/shutdown"});
    ASSERT_EQ(r.status, 0) << r.output;
    // The commit itself does apply link 6 although the entry beside it is unparsable. This 1 is
    // needed so that the later 0 can be put down to the full read.
    ASSERT_TRUE(eventually([] { return wanted(21, 6) == 1; }));
    on_loop([] { fsdbagg_mgbl_error_cb(fsdbagg_obk_handle, OBK_ERR_SUB_RESET); });
    // Two traces are asked for, because the commit may already have logged "zz" once before the
    // read came to it.
    EXPECT_TRUE(eventually([] { return fsdbagg_test::traced("mgbl-error", "ERR - fsdbagg mgbl (config) zz") >= 2; }));
    EXPECT_TRUE(eventually([] { return wanted(21, 6) == 0 && wanted(21, 5) == 0; }));
}

// An outside client's upgrade request starts the upgrade as the operator's does.
TEST_F(Configured, UpgradeRequestOfAClient) {
    // Fetched before going to the loop and captured by value; the request is then made there in
    // the name of that rack server.
    fsdbagg_test::RackServer *rs = rack_server();
    on_loop([rs] {
        gensc_fsdb_ppu_start_notify msg;
        gensc_fsdb_ppu_start_notify_init(&msg);
        EXPECT_EQ(fsdbagg_ppu_start_notify(rs->handle(), &msg), 0);
    });
    // Exactly one of each trace: the request is taken once, and it leads to one start of the
    // upgrade.
    EXPECT_TRUE(eventually([] { return fsdbagg_test::traced("mgbl-info", "Got XML request to start PPU") == 1; }));
    EXPECT_TRUE(eventually([] { return fsdbagg_test::traced("ppu-info", "received request for Brisel PPU") == 1; }));
}

TEST_F(Configured, PlaneAdminChangesWaitForAnUpgradeToEnd) {
    // Set on the loop, where the commit's change is handled as well, and before the commit, so the
    // change is certain to meet a running upgrade.
    on_loop([this] { router().ppu_in_progress = 1; });
    auto r = commit({"set", kRoot + "/plane{3}/shutdown"});
    ASSERT_EQ(r.status, 0) << r.output;
    // The trace has to be seen first. Without it, the 0 below could just mean that the commit had
    // not arrived yet.
    EXPECT_TRUE(
        eventually([] { return fsdbagg_test::traced("mgbl-info", "plane: 3 : DN held until the upgrade ends"); }));
    EXPECT_EQ(router().plane_admin_state[3], 0u);
    // Ending the upgrade is the only step between the 0 above and the 1 below, so the held change
    // must have been kept and applied without a new commit.
    on_loop([] { fsdbagg_ppu_abandon(0); });
    EXPECT_TRUE(eventually([this] { return router().plane_admin_state[3] == 1; }));
}

}  // namespace
