// The agent's schema files, paths and the changes between configurations.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "data.hpp"
#include "schema.hpp"
#include "store.hpp"
#include "vardis_test_tags.h"
#include "wire.hpp"

namespace {

using vschema::Schema;
using vschema::Steps;

// The key of plane is a string and that of instance an int32, so {3} is the text "3" in the one
// and {7} the number 7 in the other. Only id names a validation point, and only oper and what is
// below it is operational.
const char kTree[] =
    "container top ns=0x10\n"
    "  leaf percent int32\n"
    "  list plane key=plane_id tag=0x40b9bc6\n"
    "    leaf plane_id string\n"
    "    leaf shutdown empty\n"
    "    list instance key=id\n"
    "      leaf id int32 validate=vp\n"
    "      leaf location string\n"
    "  container oper callpoint=cp\n"
    "    leaf count uint32\n";

TEST(VardisSchema, RefusesBadFiles) {
    struct Case {
        const char *text, *why;
    } cases[] = {
        {"box a\n", "unknown kind 'box'"},
        {"leaf a\n", "needs a type"},
        {"leaf a float\n", "needs a type"},
        {"list a\n  leaf k string\n", "needs 1 to 8 keys"},
        {"list a key=k\n  leaf j string\n", "key 'k' is not a leaf"},
        {"list a key=k\n  leaf k empty\n", "key 'k' is not a leaf"},
        {"container a\n  leaf x int32\n  leaf x int32\n", "declared twice"},
        {"container a\n  leaf x int32 tag=5\n  leaf y int32 tag=5\n", "has the tag of 'x'"},
        {"container a colour=red\n", "unknown or bad attribute"},
        {"leaf a int32\n  leaf b int32\n", "a leaf has no children"},
        {"action a\n", "needs an actionpoint"},
        {"  container a\ncontainer b\n", "top-level nodes must share one indentation"},
        {"container a/b\n", "bad name"},
    };
    // A fresh Schema for each case keeps nodes that a refused text may have left behind from
    // changing the result of the next one.
    for (const Case &c : cases) {
        Schema s;
        std::string why;
        EXPECT_FALSE(s.load(c.text, "t.schema", &why)) << c.text;
        EXPECT_NE(why.find(c.why), std::string::npos) << c.text << " gave " << why;
        // rfind from position 0 can match only at the very start, so this checks that the message
        // begins with the file's name.
        EXPECT_EQ(why.rfind("t.schema", 0), 0u) << why;
    }
}

TEST(VardisSchema, TagsMergeAndKinds) {
    Schema s;
    std::string why;
    ASSERT_TRUE(s.load(kTree, "a.schema", &why)) << why;
    // Loaded into the same Schema, so top is declared a second time; the container is extended and
    // the nodes from a.schema must still be there.
    ASSERT_TRUE(s.load("container top\n  leaf extra string\n", "b.schema", &why)) << why;
    const vschema::Node *top = s.root().child("top");
    ASSERT_NE(top, nullptr);
    EXPECT_NE(top->child("extra"), nullptr) << "a later file adds to a container";
    EXPECT_EQ(top->child("plane")->tag, 0x40b9bc6u);
    EXPECT_EQ(top->child("percent")->tag, vschema::name_tag("percent"));
    EXPECT_EQ(top->child("plane")->ns, 0x10u) << "nodes carry their namespace";
    EXPECT_FALSE(top->child("plane")->oper);
    EXPECT_TRUE(top->child("oper")->child("count")->oper) << "a callpoint's subtree is operational";
    // The lookup returns the node that carries validate=vp, not a copy, so the two pointers must
    // be equal.
    EXPECT_EQ(s.find_point("valpoint", "vp"), top->child("plane")->child("instance")->child("id"));
    EXPECT_EQ(s.find_namespace(0x10), top);
    // Declaring top again is allowed, as b.schema showed, but repeating its leaf percent is
    // refused even with the same type.
    EXPECT_FALSE(s.load("container top\n  leaf percent int32\n", "c.schema", &why)) << "a leaf named twice";
}

// A node's name is its shortest path tail that no node of another tag has.
TEST(VardisSchema, NamesTags) {
    Schema s;
    std::string why;
    ASSERT_TRUE(
        s.load("container top ns=7\n"
               "  list rack key=id tag=0x10\n"
               "    leaf id int32\n"
               "    leaf description string\n"
               "  container hw\n"
               "    leaf rack int32 tag=0x20\n"
               "    leaf description string\n"
               "    leaf rx-fifo string tag=0x30\n",
               "n.schema", &why))
        << why;
    std::vector<vschema::Named> names;
    ASSERT_TRUE(vschema::tag_names(s, "P", &names, &why)) << why;
    std::map<std::string, uint32_t> got;
    for (const vschema::Named &n : names) {
        // emplace reports false when the identifier is already there, so a name that is listed
        // twice fails here instead of vanishing in the map.
        EXPECT_TRUE(got.emplace(n.ident, n.value).second) << n.ident;
    }
    // rack has tag 0x10 under top and 0x20 under hw, so both names grow by one element, to
    // TOP_RACK and HW_RACK. The second stops there, without TOP, because that tail already belongs
    // to one tag. Letters become capitals and the dash of rx-fifo an underscore.
    const std::map<std::string, uint32_t> want = {
        {"P_TAG_TOP", vschema::name_tag("top")},
        {"P_NS_TOP", 7},
        {"P_TAG_TOP_RACK", 0x10},
        {"P_TAG_ID", vschema::name_tag("id")},
        {"P_TAG_DESCRIPTION", vschema::name_tag("description")},  // one tag in both places: one name
        {"P_TAG_HW", vschema::name_tag("hw")},
        {"P_TAG_HW_RACK", 0x20},
        {"P_TAG_RX_FIFO", 0x30},
    };
    EXPECT_EQ(got, want);

    // Tails that differ but read as one identifier, of two tags.
    Schema alike;
    // The tail n has tags 1 and 2, so /p-q/n grows to P_Q_N; q-n has tags 3 and 4, so /p/q-n grows
    // to P_Q_N as well. The paths differ, but once the dash and the slash are both underscores the
    // identifiers do not, and one name cannot hold both 2 and 3.
    ASSERT_TRUE(
        alike.load("container a\n  leaf n int32 tag=1\ncontainer p-q\n  leaf n int32 tag=2\n"
                   "container p\n  leaf q-n int32 tag=3\ncontainer z\n  leaf q-n int32 tag=4\n",
                   "b.schema", &why))
        << why;
    EXPECT_FALSE(vschema::tag_names(alike, "P", &names, &why));
    EXPECT_NE(why.find("/p/q-n: P_TAG_P_Q_N stands for two values"), std::string::npos) << why;
}

// The header the build writes from a schema file holds its values.
TEST(VardisSchema, TheBuildNamesTheTestSchema) {
    EXPECT_EQ(VTEST_TAG_OPER_LOCATION, 0x6cec49f6u);
    // name_tag at run time must give what was written into the header at build time, or programs
    // compiled with the header would use other tags than the loaded schema.
    EXPECT_EQ(VTEST_TAG_INSTANCE_LOCATION, vschema::name_tag("location"));
    EXPECT_EQ(VTEST_TAG_INSTANCE, 0x081e7686u);
    EXPECT_EQ(VTEST_TAG_CONFIG_PLANE, 0x40b9bc6u);
    EXPECT_EQ(VTEST_TAG_INPUT_PLANE, vschema::name_tag("plane"));
    EXPECT_EQ(VTEST_NS_CONFIG, 0x1234u);
}

// A key of either kind: a number where it reads as one, a text otherwise.
TEST(VardisSchema, AnInt32OrTextKey) {
    Schema s;
    std::string why;
    ASSERT_TRUE(s.load("container top\n  list status key=node\n    leaf node int32|string\n", "e.schema", &why)) << why;
    const uint32_t type = s.root().child("top")->child("status")->keys[0]->type;
    EXPECT_EQ(type, vschema::kInt32OrText);
    vwire::Value v;
    ASSERT_TRUE(vschema::parse_value("-5", type, true, &v, &why));
    EXPECT_EQ(v.type, static_cast<uint32_t>(C_INT32));
    ASSERT_TRUE(vschema::parse_value("0/FC0/CPU0", type, true, &v, &why));
    EXPECT_EQ(v.type, static_cast<uint32_t>(C_BUF));
    // 4294967296 is 2 to the power 32; cut to 32 bits it would become the key 0, so it has to stay
    // a text.
    ASSERT_TRUE(vschema::parse_value("4294967296", type, true, &v, &why)) << "past an int32: a text";
    EXPECT_EQ(v.type, static_cast<uint32_t>(C_BUF));
    EXPECT_TRUE(vschema::value_fits(vwire::Value::int32(3), type));
    EXPECT_TRUE(vschema::value_fits(vwire::Value::str("0/FC0/CPU0"), type));
    // The payload is 0, which an int32 could hold; the value is refused for its kind, not its
    // size.
    vwire::Value wide;
    wide.type = C_INT64;
    EXPECT_FALSE(vschema::value_fits(wide, type));
    EXPECT_STREQ(vschema::type_name(type), "int32|string");
}

TEST(VardisSchema, Paths) {
    Schema s;
    std::string why;
    ASSERT_TRUE(s.load(kTree, "a.schema", &why)) << why;
    vdata::DNode root;
    // A data node refers to its schema node by address, so the Schema must outlive the tree. This
    // tree has no entries yet.
    root.s = &s.root();
    struct Case {
        const char *path;
        bool ok;
        // For a good path, the text that show gives back; for a bad one, a part of the message.
        const char *shown_or_why;
    } cases[] = {
        {"/top/plane{3}/instance{2}/location", true, "/top/plane{3}/instance{2}/location"},
        {"/top/plane{\"a b\"}", true, "/top/plane{\"a b\"}"},
        {"/top/plane", true, "/top/plane"},
        {"/top/nothing", false, "the schema has no 'nothing' under /top"},
        {"/top/plane{1 2}", false, "has 1 key(s), 2 given"},
        {"/top/plane{1}/instance{x}", false, "'x' is not an int32"},
        {"/top/plane{1}/instance{99999999999}", false, "is not an int32"},
        {"/top/plane/instance", false, "name an entry of the list"},
        {"/top/percent{1}", false, "is not a list"},
        {"/top/plane[0]", false, "the list has 0 entries"},
        {"/top/plane{1", false, "no '}'"},
        {"/top//plane", false, "empty element"},
        {"/top/plane[x]", false, "bad index"},
        {"/top/plane{ }", false, "no keys in 'plane{}'"},
        {"/top/plane{1}x", false, "'/' expected after 'plane'"},
        {"/top/plane[0]x", false, "'/' expected after 'plane'"},
    };
    for (const Case &c : cases) {
        Steps steps;
        // Naming an entry by key needs no such entry in the data, so plane{3} resolves in the
        // empty tree. An index counts the entries that exist, so plane[0] is refused here.
        EXPECT_EQ(vdata::resolve(s, root, {}, c.path, &steps, &why), c.ok) << c.path;
        if (c.ok) {
            EXPECT_EQ(vschema::show(steps), c.shown_or_why);
            Steps back;
            // A key path holds tags and key values, innermost first, and no names. Getting the
            // same text back shows that the tags lead to the same nodes and that the order is
            // turned round correctly both ways.
            ASSERT_TRUE(vschema::from_keypath(s, vschema::to_keypath(steps), &back, &why)) << why;
            EXPECT_EQ(vschema::show(back), c.shown_or_why) << "a key path names the same node";
        } else {
            EXPECT_NE(why.find(c.shown_or_why), std::string::npos) << c.path << " gave " << why;
        }
    }
}

TEST(VardisData, EditsAndTheirChanges) {
    Schema s;
    std::string why;
    ASSERT_TRUE(s.load(kTree, "a.schema", &why)) << why;
    vdata::DNode root;
    root.s = &s.root();
    // Resolves against root as it is at the time of the call, and reports a bad path without
    // ending the test, since the lambda returns a value.
    auto at = [&](const char *p) {
        Steps st;
        EXPECT_TRUE(vdata::resolve(s, root, {}, p, &st, &why)) << p << ": " << why;
        return st;
    };
    int code = 0;
    // With false the missing plane{3} is an error; the same call with true, below, makes the entry
    // on the way.
    EXPECT_FALSE(vdata::create(root, at("/top/plane{3}/shutdown"), false, &code, &why));
    EXPECT_EQ(code, VARDIS_ERR_NOEXISTS) << "the entry must exist first";
    // Edits change root in place, so a copy taken beforehand is what diff can compare it with.
    std::unique_ptr<vdata::DNode> before = root.clone();
    ASSERT_TRUE(vdata::create(root, at("/top/plane{3}/shutdown"), true, &code, &why)) << why;
    ASSERT_TRUE(vdata::set(root, at("/top/percent"), vwire::Value::int32(40), false, &code, &why)) << why;
    EXPECT_FALSE(vdata::set(root, at("/top/percent"), vwire::Value::str("x", C_STR), false, &code, &why));
    EXPECT_EQ(code, VARDIS_ERR_BADTYPE);
    EXPECT_FALSE(vdata::create(root, at("/top/oper"), true, &code, &why)) << "operational data is not edited";
    EXPECT_FALSE(vdata::remove(root, at("/top/plane{3}/plane_id"), &code, &why)) << "keys stay";

    // Created entry and its leaf, a set value: row 0 is the changed node.
    std::vector<vwire::Change> ch = vdata::diff(*before, root, at("/top"));
    // percent was edited after plane{3} but comes first, as it does in the schema.
    ASSERT_EQ(ch.size(), 2u);
    EXPECT_EQ(ch[0].op, vwire::kMopValueSet);
    EXPECT_EQ(ch[0].kp.rows.size(), 2u);
    EXPECT_EQ(ch[0].new_value.i, 40);
    EXPECT_FALSE(ch[0].has_old);
    EXPECT_EQ(ch[1].op, vwire::kMopCreated);
    // Innermost first: the keys of the entry, then the tag of plane, then top. A list entry thus
    // takes two rows, where the leaf percent above takes one.
    ASSERT_EQ(ch[1].kp.rows.size(), 3u);
    EXPECT_EQ(ch[1].kp.rows[0][0].type, static_cast<uint32_t>(C_BUF));
    EXPECT_EQ(ch[1].kp.rows[0][0].text, "3");
    EXPECT_EQ(ch[1].kp.rows[1][0].tag, 0x40b9bc6u);
    ASSERT_EQ(ch[1].children.size(), 1u) << "the key leaf is not a change";
    EXPECT_EQ(ch[1].children[0].op, vwire::kMopCreated);

    std::unique_ptr<vdata::DNode> mid = root.clone();
    ASSERT_TRUE(vdata::remove(root, at("/top/plane{3}/shutdown"), &code, &why));
    ASSERT_TRUE(vdata::set(root, at("/top/percent"), vwire::Value::int32(50), false, &code, &why));
    ch = vdata::diff(*mid, root, at("/top"));
    // percent goes from 40 to 50, so this time there is an old value. plane{3} is in both trees,
    // so it is modified rather than deleted, although shutdown, its one leaf besides the key, is
    // gone.
    ASSERT_EQ(ch.size(), 2u);
    EXPECT_EQ(ch[0].op, vwire::kMopValueSet);
    EXPECT_TRUE(ch[0].has_old);
    EXPECT_EQ(ch[0].old_value.i, 40);
    EXPECT_EQ(ch[1].op, vwire::kMopModified) << "an entry whose content changed";
    ASSERT_EQ(ch[1].children.size(), 1u);
    EXPECT_EQ(ch[1].children[0].op, vwire::kMopDeleted);

    // New values that name a validation point.
    ASSERT_TRUE(vdata::create(root, at("/top/plane{3}/instance{7}"), false, &code, &why)) << why;
    // Creating instance{7} gives its key leaf id the value 7, and id carries validate=vp. That
    // makes one check; percent changed too but names no validation point.
    std::vector<vdata::Checked> checks = vdata::to_validate(*mid, root);
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0].value.i, 7);
    EXPECT_EQ(vschema::show(checks[0].steps), "/top/plane{3}/instance{7}/id");
}

// A stored configuration read by a later schema keeps what it still takes.
TEST(VardisData, StoredEditsALaterSchemaRefusesAreLeftOut) {
    Schema s;
    std::string why;
    ASSERT_TRUE(s.load(kTree, "a.schema", &why)) << why;
    vdata::DNode root;
    root.s = &s.root();
    int code = 0;
    // Sets the leaf at p to *v, or creates the node when v is null. Missing entries on the way are
    // made. A failed ASSERT leaves the lambda only, not the test.
    auto edit = [&](const char *p, const vwire::Value *v) {
        Steps st;
        ASSERT_TRUE(vdata::resolve(s, root, {}, p, &st, &why)) << p << ": " << why;
        ASSERT_TRUE(v != nullptr ? vdata::set(root, st, *v, true, &code, &why)
                                 : vdata::create(root, st, true, &code, &why))
            << p << ": " << why;
    };
    const vwire::Value forty = vwire::Value::int32(40), there = vwire::Value::str("there", C_STR);
    edit("/top/percent", &forty);
    edit("/top/plane{3}/shutdown", nullptr);
    edit("/top/plane{3}/instance{7}/location", &there);
    // The process id keeps test runs that share the temporary folder from writing to the same
    // file.
    const std::string file = ::testing::TempDir() + "vardis_store_" + std::to_string(getpid()) + ".conf";
    ASSERT_TRUE(vstore::save(root, file, &why)) << why;

    // percent now holds text and shutdown is gone; the entries stay.
    Schema later;
    std::string text = kTree;
    // The counts are the lengths of the texts searched for, 18 here and 24 below with indentation
    // and newline, and must change with them. If kTree no longer holds such a text, find gives
    // npos and replace or erase throws.
    text.replace(text.find("leaf percent int32"), 18, "leaf percent string");
    text.erase(text.find("    leaf shutdown empty\n"), 24);
    ASSERT_TRUE(later.load(text, "b.schema", &why)) << why;
    std::unique_ptr<vdata::DNode> back;
    std::vector<std::string> skipped;
    ASSERT_TRUE(vstore::load(later, file, &back, &skipped, &why)) << why;
    // Removed before the checks that can end the test, so that no file stays behind; the last load
    // below also needs it to be gone.
    unlink(file.c_str());
    // One line for each edit left out: percent, since the stored number 40 is not turned into a
    // text, and shutdown, whose tag the later schema lacks. The edits around them still apply.
    ASSERT_EQ(skipped.size(), 2u);
    std::string all;
    for (const std::string &k : skipped) all += k + "\n";
    EXPECT_NE(all.find("/top/percent does not take the value 40"), std::string::npos) << all;
    EXPECT_NE(all.find("no element of tag"), std::string::npos) << all;
    EXPECT_EQ(all.rfind("edit ", 0), 0u) << all;
    Steps st;
    ASSERT_TRUE(vdata::resolve(later, *back, {}, "/top/plane{3}/instance{7}/location", &st, &why)) << why;
    const vdata::DNode *loc = vdata::find(*back, st);
    ASSERT_NE(loc, nullptr);
    EXPECT_EQ(loc->value.text, "there");

    // Emptied so that a line found afterwards can only come from the load that follows.
    skipped.clear();
    EXPECT_TRUE(vstore::load(later, file, &back, &skipped, &why)) << "no file: an empty configuration";
    EXPECT_TRUE(skipped.empty());
}

// Every truncation of a message fails to read and reads nothing past its end.
TEST(VardisWire, TruncatedMessagesDoNotRead) {
    vwire::KeyPath kp;
    kp.rows.push_back({vwire::Value::str("0/FC3"), vwire::Value::int32(-4)});
    kp.rows.push_back({vwire::Value::xmltag(0x6cec49f6, 7)});
    std::vector<vwire::TagValue> tvs(2);
    tvs[0].tag = 1;
    // 300 does not fit in one byte, so the text's length uses more than the lowest byte of its
    // u32.
    tvs[0].v = vwire::Value::str(std::string(300, 'x'), C_STR);
    tvs[1].tag = 2;
    tvs[1].v = vwire::Value::boolean(true);
    // kCall serves just as a type byte here: the fields are not those of a real call but a mix of
    // kinds, and the reads in the loop must follow this same order.
    std::string whole = vwire::Writer(vwire::kCall).u32(9).keypath(kp).tag_values(tvs).i64(-1).finish();
    const std::string payload = whole.substr(4);
    // n runs from an empty message up to and including the whole one, which is the one pass that
    // has to succeed.
    for (size_t n = 0; n <= payload.size(); ++n) {
        // The Reader keeps pointers into the string it is given, so cut has to be a named string
        // that lives as long as r.
        const std::string cut = payload.substr(0, n);
        vwire::Reader r(cut);
        r.u8();
        r.u32();
        vwire::KeyPath got = r.keypath();
        std::vector<vwire::TagValue> back = r.tag_values();
        const int64_t next = r.i64();
        // The reads above go on after a failure without a check of their own; done() at the end
        // covers them, as it needs both no failure and nothing left over.
        EXPECT_EQ(r.done(), n == payload.size()) << n;
        if (n == payload.size()) {
            ASSERT_EQ(got.rows.size(), 2u);
            EXPECT_TRUE(got.rows[0][0] == kp.rows[0][0]);
            EXPECT_EQ(got.rows[0][1].i, -4);
            EXPECT_EQ(got.rows[1][0].ns, 7u);
            ASSERT_EQ(back.size(), 2u);
            EXPECT_EQ(back[0].v.text.size(), 300u);
            EXPECT_EQ(next, -1);
        }
    }
    // Counts beyond what a message may hold are refused before anything is read.
    std::string many = vwire::Writer(vwire::kReplyTagValues).u32(vwire::kMaxItems + 1).finish().substr(4);
    vwire::Reader r(many);
    r.u8();
    EXPECT_TRUE(r.tag_values().empty());
    // An empty result is also what a count of 0 would give; ok() is what tells a refused message
    // from an empty list.
    EXPECT_FALSE(r.ok());
}

}  // namespace
