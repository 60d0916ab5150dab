// The field tables of a bindings file: what a row takes from the schema, and
// the files that do not bind.
#include <gtest/gtest.h>
#include <stddef.h>

#include <string>
#include <vector>

#include "fields.hpp"
#include "schema.hpp"
#include "test_fields.h"
#include "vardis_test_tags.h"

namespace {

using vschema::FieldTable;
using vschema::Schema;

// Both tests bind against this schema. Under card, up and resets are of kinds a row takes, id
// (int32) and name (string) are of kinds it refuses, and port is a list; cells stands under hw, so
// a table of card does not find it.
const char kTree[] =
    "container top\n"
    "  list card key=id tag=0x10\n"
    "    leaf id int32\n"
    "    leaf up bool\n"
    "    leaf resets uint8 tag=0x20\n"
    "    leaf name string\n"
    "    list port key=n\n"
    "      leaf n uint32\n"
    "  container hw\n"
    "    leaf cells uint64\n";

// The check is an EXPECT because gtest's ASSERT macros return without a value and do not compile
// in a function that has a result. After a failed load the caller goes on with whatever s holds.
Schema tree() {
    Schema s;
    std::string why;
    EXPECT_TRUE(s.load(kTree, "t.schema", &why)) << why;
    return s;
}

TEST(VardisFields, RowsTakeTagAndKindFromTheSchema) {
    const Schema s = tree();
    std::vector<FieldTable> tables;
    std::string why;
    ASSERT_TRUE(vschema::field_tables(s,
                                      "list /top/card   # the cards\n"
                                      "table CARD\n"
                                      "resets  stats.resets[2]\n"
                                      "up\n"
                                      "list /top/hw\n"
                                      "table HW_2\n"
                                      "cells\n",
                                      "t.fields", &tables, &why))
        << why;
    ASSERT_EQ(tables.size(), 2u);
    EXPECT_EQ(tables[0].name, "CARD");
    EXPECT_EQ(tables[0].list, "/top/card");
    ASSERT_EQ(tables[0].rows.size(), 2u);
    // The tag written in the schema, 0x20, is used as it is; up has none there, so its tag below
    // is the one name_tag derives from its name. A row of one word, like up, takes the leaf's name
    // as its field.
    EXPECT_EQ(tables[0].rows[0].tag, 0x20u);
    EXPECT_EQ(tables[0].rows[0].type, static_cast<uint32_t>(C_UINT8));
    EXPECT_EQ(tables[0].rows[0].field, "stats.resets[2]");
    EXPECT_EQ(tables[0].rows[1].tag, vschema::name_tag("up"));
    EXPECT_EQ(tables[0].rows[1].type, static_cast<uint32_t>(C_BOOL));
    EXPECT_EQ(tables[0].rows[1].field, "up");
    ASSERT_EQ(tables[1].rows.size(), 1u);
    EXPECT_EQ(tables[1].list, "/top/hw");
    EXPECT_EQ(tables[1].rows[0].type, static_cast<uint32_t>(C_UINT64));
}

TEST(VardisFields, RefusesFilesThatDoNotBind) {
    const Schema s = tree();
    // Binds text into a fresh list of tables and looks for want anywhere in the message, so a case
    // whose want leaves out t.fields does not check the file and line.
    auto refused = [&s](const std::string &text, const char *want) {
        std::vector<FieldTable> tables;
        std::string why;
        EXPECT_FALSE(vschema::field_tables(s, text, "t.fields", &tables, &why)) << text;
        EXPECT_NE(why.find(want), std::string::npos) << text << ": " << why;
    };
    // Rows after this are in table A of /top/card.
    const std::string in_a = "list /top/card\ntable A\n";
    refused("", "t.fields: no table");
    refused("# nothing\n", "t.fields: no table");
    refused("table CARD\n", "t.fields:1: table CARD before any list");
    refused("up\n", "t.fields:1: leaf up before any table");
    refused("list /top/nothing\n", "t.fields:1: no list or container /top/nothing");
    refused("list top/card\n", "no list or container top/card");
    refused("list /top/card/up\n", "no list or container /top/card/up");
    refused("list /top/card\ntable card\n", "t.fields:2: table name card is not of capitals");
    refused("list /top/card\ntable A B\n", "t.fields:2: table takes one word");
    refused(in_a + "up\ntable A\n", "t.fields:4: table A named twice");
    refused(in_a + "table B\nup\n", "t.fields:3: table A has no rows");
    // The end of the text shows that A is empty, and there is no line to name; in the case above,
    // the next table line (3) shows it.
    refused(in_a, "t.fields: table A has no rows");
    refused(in_a + "down\n", "t.fields:3: no leaf down in /top/card");
    refused(in_a + "port\n", "no leaf port in /top/card");
    refused(in_a + "cells\n", "no leaf cells in /top/card");
    refused(in_a + "name\n", "leaf name is string, not bool, uint8, uint32 or uint64");
    refused(in_a + "id\n", "leaf id is int32, not");
    refused(in_a + "up\nup other\n", "t.fields:4: leaf up twice in table A");
    refused(in_a + "up a;b\n", "field a;b is not a member expression");
    refused(in_a + "up a b\n", "a row is a leaf and at most a field");
    // One leaf may stand in two tables.
    std::vector<FieldTable> tables;
    std::string why;
    EXPECT_TRUE(vschema::field_tables(s, in_a + "up\ntable B\nup\n", "t.fields", &tables, &why)) << why;
}

// The header the build writes from test.fields: rows a record's table is made of.
struct Card {
    uint64_t serial;
    struct {
        uint8_t pad, up;
    } state;
    uint32_t counts[2];
};
struct Row {
    uint32_t tag, kind;
    size_t offset;
};
// offsetof compiles a row's member expression against Card, so renaming a member the rows use
// stops the build. The closing comma lets the generated macros list their rows with nothing
// between them.
#define ROW(tag, kind, member) {(tag), (kind), offsetof(Card, member)},

TEST(VardisFields, TheBuildWritesTheTestTables) {
    const Row card[] = {VTEST_FIELDS_CARD(ROW)};
    const Row instance[] = {VTEST_FIELDS_INSTANCE(ROW)};
    ASSERT_EQ(std::size(card), 2u);
    EXPECT_EQ(card[0].tag, VTEST_TAG_SERIAL);
    EXPECT_EQ(card[0].kind, static_cast<uint32_t>(C_UINT64));
    EXPECT_EQ(card[0].offset, offsetof(Card, serial));
    EXPECT_EQ(card[1].tag, VTEST_TAG_UP);
    EXPECT_EQ(card[1].kind, static_cast<uint32_t>(C_BOOL));
    EXPECT_EQ(card[1].offset, offsetof(Card, state.up));
    ASSERT_EQ(std::size(instance), 1u);
    EXPECT_EQ(instance[0].tag, VTEST_TAG_ERRORS);
    EXPECT_EQ(instance[0].kind, static_cast<uint32_t>(C_UINT32));
    // An element of an array has its own offset: with the usual alignment serial takes 8 bytes,
    // state 2, padding 2 and counts[0] 4, which puts counts[1] at 16.
    EXPECT_EQ(instance[0].offset, offsetof(Card, counts[1]));
}

}  // namespace
