// The management schema: the tree of containers, lists, leaves and
// actions the agent serves, read from schema files, and the paths into it.
//
// Schema file: one node per line, its depth given by its indentation
// (deeper than its parent, the same as its siblings); "#" starts a comment.
//
//   container <name> [presence] [ns=<id>] [callpoint=<cp>] [config=false]
//   list <name> key=<leaf>[,<leaf>...] [callpoint=<cp>] [config=false]
//   leaf <name> <type> [validate=<valpoint>] [config=false]
//   action <name> actionpoint=<ap>     (children: "container input", "container output")
//
// Every node may carry tag=<n> (decimal or 0x hex); without one its tag is
// the name's hash (FNV-1a, 31 bits), so a name has one tag wherever it
// appears. Types: string, int32, int64, uint8, uint32, uint64, bool, empty
// (a leaf that exists or not), int32|string (either: a key that one kind
// of client fills with a number and another with a text; a text that reads
// as an int32 is taken as one). ns=<id> makes a container the root of a
// configuration namespace of that id. A callpoint node and everything below
// it is operational data served by the clients that register the
// callpoint; so are nodes marked config=false; the rest is configuration.
// Files merge: a container or list named again at the same place gains the
// later children; anything else named twice is an error.
//
// Paths: "/a/b{k1 k2}/c[3]/d", absolute or relative. {..} names a list
// entry by its keys (blank-separated, in key order; "..." quotes a key
// holding blanks or braces), [n] the list's n-th entry (from 0) in the
// data, a bare list name the list itself.
#ifndef VARDIS_SCHEMA_HPP
#define VARDIS_SCHEMA_HPP

#include <memory>
#include <string>
#include <vector>

#include "wire.hpp"

namespace vschema {

enum Kind : uint8_t { kContainer = 1, kList = 2, kLeaf = 3, kAction = 4 };
constexpr uint32_t kEmpty = 100;        // leaf type of a leaf that exists or not
constexpr uint32_t kInt32OrText = 101;  // leaf type of a leaf that holds an int32 or a text

struct Node {
    std::string name;
    uint32_t tag = 0;
    uint32_t ns = 0;  // of the namespace the node is in (0: none)
    Kind kind = kContainer;
    uint32_t type = C_NONE;  // leaves: C_STR, C_INT32, ... or kEmpty
    bool presence = false;
    bool ns_root = false;
    bool oper = false;  // operational data (not configuration)
    std::string callpoint, actionpoint, valpoint;
    std::vector<std::string> key_names;
    std::vector<const Node *> keys;  // the key leaves, in key order
    std::vector<std::unique_ptr<Node>> children;
    Node *parent = nullptr;

    const Node *child(const std::string &n) const;
    const Node *child_tag(uint32_t t) const;
    bool is_key(const Node *leaf) const;
    // The node's path: "/a/b/c" ("/" for the root).
    std::string path() const;
    // The nearest node at or above this one that names a callpoint.
    const Node *callpoint_node() const;
};

// The name's tag when the schema gives none.
uint32_t name_tag(const std::string &name);
// "string", "int32", ...; "" for no leaf type.
const char *type_name(uint32_t type);

class Schema {
public:
    Schema();
    // Adds a file's nodes; false and why ("<source>:<line>: ...").
    bool load(const std::string &text, const std::string &source, std::string *why);
    // Loads every "*.schema" file of a folder, in name order.
    bool load_dir(const std::string &dir, std::string *why);
    const Node &root() const { return *root_; }
    // The node that names a callpoint, actionpoint or validation point; null if none.
    const Node *find_point(const std::string &what, const std::string &name) const;
    // The root of a configuration namespace; null if none has that id.
    const Node *find_namespace(uint32_t ns) const;

private:
    bool finish(Node *n, bool oper, uint32_t ns, std::string *why);
    std::unique_ptr<Node> root_;
};

// The value of a text for a leaf type (keys: text kinds become C_BUF).
bool parse_value(const std::string &text, uint32_t type, bool key, vwire::Value *out, std::string *why);
// Whether a value is of a leaf type (texts of either text kind).
bool value_fits(const vwire::Value &v, uint32_t type);

// One element of a path text.
struct Element {
    std::string name;
    bool keyed = false;
    std::vector<std::string> keys;
    int index = -1;  // [n]
};
// The elements of a path text; false and why when it does not parse.
bool parse_path(const std::string &text, bool *absolute, std::vector<Element> *out, std::string *why);

// One step of a resolved path: a node, and for a list entry its keys.
struct Step {
    const Node *node = nullptr;
    bool keyed = false;
    std::vector<vwire::Value> keys;
};
using Steps = std::vector<Step>;

// The key path of steps (row 0 innermost).
vwire::KeyPath to_keypath(const Steps &steps);
// The steps of a key path, checked against the schema: every tag known,
// keys of the kinds and count the lists declare.
bool from_keypath(const Schema &s, const vwire::KeyPath &kp, Steps *out, std::string *why);
// A readable path of steps: "/a/b{k1 k2}/c".
std::string show(const Steps &steps);

// A name a program gives a schema value: the identifier, its value, the
// path of the first node it stands for.
struct Named {
    std::string ident;
    uint32_t value = 0;
    std::string path;
};
// The names of a schema's tags (PREFIX_TAG_...) and namespaces
// (PREFIX_NS_...), in the order of the tree. A node is named by the
// shortest tail of its path ("rx_links/link/speed" -> RX_LINKS_LINK_SPEED,
// usually just the node's name) that no node of another tag shares; nodes
// of one tag may share a name. False and why when one identifier would
// stand for two values ("a-b/c" and "a/b-c" of different tags).
bool tag_names(const Schema &s, const std::string &prefix, std::vector<Named> *out, std::string *why);

// Schema subtrees on the wire (the tool walks them).
void encode(vwire::Writer &w, const Node &n);
std::unique_ptr<Node> decode(vwire::Reader &r);

}  // namespace vschema

#endif
