// vardis_cli: the management agent's command-line tool.
//
//   vardis_cli [--json] show <path> | <callpoint>
//   vardis_cli [--json] action <path> [<parameter> <value>]...
//   vardis_cli [--json] config [<path>]
//   vardis_cli commit <edit>...     edit: set <path> [<value>] | delete <path>
//   vardis_cli callpoints
//
// show walks the operational data under a path (or all a callpoint serves)
// the way the agent does: get_next through every list, get_object (or
// get_elem per leaf) for every entry, and prints it as an indented tree or,
// with --json, as JSON. commit applies its edits as one transaction; set
// makes what leads to the node. Exit status: 0 success, 1 failure (the
// reason on standard error), 2 a usage error.
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "schema.hpp"
#include "wire.hpp"

namespace {

using vschema::Node;
using vwire::KeyPath;
using vwire::Reader;
using vwire::Tree;
using vwire::Value;
using vwire::Writer;

// Runs one command against the agent over a single connection and prints what comes back. main
// checks the command line, connects, sends the hello and hands over to the command's function.
// Requests carry a fresh rid, go out through ask or oper, and have their answers decoded by a
// Reader that must come out at the end of the data. show gathers many small reads into one Tree,
// which the printing functions then render side by side with the matching schema nodes. Errors go
// through complain, whose counter g_failures decides the exit status of show.
constexpr int kMaxEntries = 1 << 20;  // of one list: a get_next that never ends is cut here

const char kUsage[] =
    "usage: vardis_cli [--json] <command>\n"
    "  show <path> | <callpoint>           operational data under a path, or all a callpoint serves\n"
    "  action <path> [<param> <value>]...  runs the action at path, prints its result\n"
    "  config [<path>]                     the running configuration\n"
    "  commit <edit>...                    applies the edits as one transaction:\n"
    "      set <path> [<value>]            a leaf's value; an entry, presence container or empty leaf\n"
    "      delete <path>\n"
    "  callpoints                          the callpoints, actionpoints, validation points and\n"
    "                                      subscriptions, and who serves them\n"
    "Paths: /a/b{key1 key2}/c, a list entry by its keys; /a/b[n], its n-th entry.\n"
    "The agent: $VARDIS_SOCKET (default /run/vardis/vardisd.sock, under $FABRIC_ROOT).\n";

int g_fd = -1;
// Taken with g_rid++ for each request, so that an answer can be matched to the request it belongs
// to.
uint32_t g_rid = 1;
// Lets show print what it could read and still exit with 1.
int g_failures = 0;

void complain(const std::string &what) {
    fprintf(stderr, "vardis_cli: %s\n", what.c_str());
    ++g_failures;
}

// A request and its answer; false (and a complaint) when the agent fails it.
bool ask(Writer &w, uint32_t rid, vwire::Result *res, const std::string &what) {
    // There are two ways to fail: the call itself did not succeed, or the agent answered with an
    // error code, whose text is then shown.
    if (vwire::call(g_fd, rid, w.finish(), res) != 0) {
        complain(what + ": no answer from the agent");
        return false;
    }
    if (res->code != 0) {
        complain(what + ": " + res->text);
        return false;
    }
    return true;
}

// ---- Schema ----

struct Schema {
    std::unique_ptr<Node> node;  // the subtree at the path
    KeyPath kp;                  // the path's key path
};

// The answer holds the key path first and the encoded subtree after it. out owns the decoded
// nodes, so pointers into them last as long as it does.
bool schema_at(const std::string &path, Schema *out) {
    const uint32_t rid = g_rid++;
    Writer w(vwire::kSchema);
    w.u32(rid).str(path);
    vwire::Result res;
    if (!ask(w, rid, &res, path)) return false;
    Reader r = res.rest();
    out->kp = r.keypath();
    out->node = vschema::decode(r);
    if (!r.done()) {
        complain(path + ": a malformed schema");
        return false;
    }
    return true;
}

// Looks at a node before its children, depth first, so of several nodes with the same callpoint
// the first one met wins.
const Node *find_callpoint(const Node &n, const std::string &name) {
    if (n.callpoint == name) return &n;
    for (const auto &c : n.children) {
        if (const Node *f = find_callpoint(*c, name)) return f;
    }
    return nullptr;
}

// Lets the walk drop a branch that is configuration throughout without asking the agent about it.
bool has_oper(const Node &n) {
    if (n.oper) return true;
    for (const auto &c : n.children) {
        if (has_oper(*c)) return true;
    }
    return false;
}

// Key paths are stored from the deepest part upwards, so going down means inserting at the front.
// The leaf c of the entry /a/b{k1} has the rows c, {k1}, b, a.
KeyPath below(const KeyPath &kp, const Value &v) {
    KeyPath out = kp;
    out.rows.insert(out.rows.begin(), vwire::Row{v});
    return out;
}

// The keys of an entry share one row, so b{k1 k2} adds a single row of two values. list_kp must
// have the list's own tag in front and no keys yet.
KeyPath entry_kp(const KeyPath &list_kp, const std::vector<Value> &keys) {
    KeyPath out = list_kp;
    out.rows.insert(out.rows.begin(), keys);
    return out;
}

// ---- The walk ----

enum class Got { kValue, kNotFound, kNoHandler, kFailed };

// The decoded answer to one read. op tells which fields count: n, keys, next and cursor for
// kGetNext, tvs for kGetObject, value for kGetElem. A negative n is the end of the list.
struct Oper {
    uint8_t op = 0;
    int32_t n = -1;
    std::vector<Value> keys;
    int64_t next = -1;
    uint64_t cursor = 0;
    std::vector<vwire::TagValue> tvs;
    Value value;
};

// next and cursor carry the position of a kGetNext walk; the other reads here pass 0 for both.
// kNotFound and kNoHandler come back without a complaint, because it is for the caller to decide
// whether they matter.
Got oper(uint8_t op, const KeyPath &kp, int64_t next, uint64_t cursor, Oper *out, const std::string &where) {
    const uint32_t rid = g_rid++;
    Writer w(vwire::kOper);
    w.u32(rid).u8(op).keypath(kp).i64(next).u64(cursor);
    vwire::Result res;
    if (vwire::call(g_fd, rid, w.finish(), &res) != 0) {
        complain(where + ": no answer from the agent");
        return Got::kFailed;
    }
    // The error code alone does not say that a callback is missing, so the agent's wording
    // decides. If that text changed, leaves would stop with a complaint instead of going on to
    // get_elem.
    if (res.code == VARDIS_ERR_NOTREGISTERED && res.text.find(" has no get_") != std::string::npos) {
        return Got::kNoHandler;
    }
    if (res.code != 0) {
        complain(where + ": " + res.text);
        return Got::kFailed;
    }
    Reader r = res.rest();
    out->op = r.u8();
    switch (out->op) {
    case 0:
        return r.done() ? Got::kNotFound : Got::kFailed;
    case vwire::kGetNext:
        out->n = r.i32();
        // n comes off the wire, so the loop is bounded: a negative n reads no keys,
        // VARDIS_MAXKEYLEN caps a large one, and a failed reader ends it.
        for (int32_t i = 0; i < out->n && i < VARDIS_MAXKEYLEN && r.ok(); ++i) out->keys.push_back(r.value());
        out->next = r.i64();
        out->cursor = r.u64();
        break;
    case vwire::kGetObject:
        out->tvs = r.tag_values();
        break;
    case vwire::kGetElem:
        out->value = r.value();
        break;
    default:
        // Makes an unknown op fail the check below like any other malformed answer.
        r.fail();
    }
    if (!r.done()) {
        complain(where + ": a malformed answer");
        return Got::kFailed;
    }
    return Got::kValue;
}

Tree leaf_tree(const std::string &name, uint32_t tag, const Value &v) {
    Tree t;
    t.name = name;
    t.tag = tag;
    t.leaf = true;
    t.value = v;
    return t;
}

void walk_container(const Node &n, const KeyPath &kp, const std::string &where, Tree *t);

// The leaves of an entry (or of a container with per-leaf reads).
void leaves(const Node &n, const KeyPath &kp, bool entry, const std::string &where, Tree *t) {
    if (entry) {
        Oper o;
        Got g = oper(vwire::kGetObject, kp, 0, 0, &o, where);
        if (g == Got::kValue) {
            for (const vwire::TagValue &tv : o.tvs) {
                const Node *leaf = n.child_tag(tv.tag);
                char hex[16];
                // The tag in hex serves as the name when the schema has no such child: 0x1f
                // becomes 0x0000001f.
                snprintf(hex, sizeof hex, "0x%08x", tv.tag);
                t->children.push_back(leaf_tree(leaf != nullptr ? leaf->name : hex, tv.tag, tv.v));
            }
            return;
        }
        // An entry that is gone or a read that failed ends here. The single reads below are the
        // fallback for a callpoint without get_object.
        if (g != Got::kNoHandler) return;
    }
    for (const auto &c : n.children) {
        // Key leaves of an entry are passed over because their values are known already and kept
        // in the tree's keys.
        if (c->kind != vschema::kLeaf || !c->oper || (entry && n.is_key(c.get()))) continue;
        Oper o;
        if (oper(vwire::kGetElem, below(kp, Value::xmltag(c->tag, c->ns)), 0, 0, &o, where + "/" + c->name) ==
            Got::kValue) {
            t->children.push_back(leaf_tree(c->name, c->tag, o.value));
        }
    }
}

// kp must already include the entry's keys, as entry_kp adds them. The keys come from the caller
// and not from a read, so an entry without other leaves still shows up.
void walk_entry(const Node &list, const KeyPath &kp, const std::vector<Value> &keys, const std::string &where,
                Tree *t) {
    t->name = list.name;
    t->tag = list.tag;
    t->entry = true;
    t->keys = keys;
    leaves(list, kp, true, where, t);
    for (const auto &c : list.children) {
        if (c->kind == vschema::kLeaf || c->kind == vschema::kAction) continue;
        walk_container(*c, below(kp, Value::xmltag(c->tag, c->ns)), where, t);
    }
}

std::string keys_text(const std::vector<Value> &keys) {
    std::string s;
    for (size_t k = 0; k < keys.size(); ++k) s += (k > 0 ? " " : "") + keys[k].show();
    return s;
}

// Each get_next hands back next and cursor, which go unchanged into the following one; -1 and 0
// ask for the first entry. An entry is read with all that lies below it before the list moves on.
// The walk ends at a negative key count or at the first read that brings no value.
void walk_list(const Node &list, const KeyPath &kp, const std::string &where, Tree *parent) {
    int64_t next = -1;
    uint64_t cursor = 0;
    for (int i = 0; i < kMaxEntries; ++i) {
        Oper o;
        if (oper(vwire::kGetNext, kp, next, cursor, &o, where + "/" + list.name) != Got::kValue) return;
        if (o.op != vwire::kGetNext || o.n < 0) return;
        Tree e;
        const std::string here = where + "/" + list.name + "{" + keys_text(o.keys) + "}";
        walk_entry(list, entry_kp(kp, o.keys), o.keys, here, &e);
        parent->children.push_back(std::move(e));
        next = o.next;
        cursor = o.cursor;
    }
    // Reached after 1048576 entries. Those gathered so far are still printed, but the complaint
    // makes show exit with 1.
    complain(where + "/" + list.name + ": more than " + std::to_string(kMaxEntries) + " entries; the walk stops");
}

// A child of t for n (a container or list under kp, which ends with n's tag).
void walk_container(const Node &n, const KeyPath &kp, const std::string &where, Tree *t) {
    if (!has_oper(n)) return;
    if (n.kind == vschema::kList) {
        // A list that is configuration is not walked, even with operational nodes below it.
        // cmd_show can reach those by the paths that clients registered.
        if (n.oper) walk_list(n, kp, where, t);
        return;
    }
    Tree c;
    c.name = n.name;
    c.tag = n.tag;
    const std::string here = where + "/" + n.name;
    leaves(n, kp, false, here, &c);
    for (const auto &ch : n.children) {
        if (ch->kind == vschema::kLeaf || ch->kind == vschema::kAction) continue;
        walk_container(*ch, below(kp, Value::xmltag(ch->tag, ch->ns)), here, &c);
    }
    // A container in which nothing was found is not added to t, so show_path has to check for a
    // child before it takes one.
    if (!c.children.empty()) t->children.push_back(std::move(c));
}

// ---- Printing ----

std::string json_text(const std::string &s) {
    std::string o = "\"";
    for (unsigned char ch : s) {
        switch (ch) {
        case '"':
            o += "\\\"";
            break;
        case '\\':
            o += "\\\\";
            break;
        case '\n':
            o += "\\n";
            break;
        case '\t':
            o += "\\t";
            break;
        default:
            if (ch < 0x20) {
                char buf[8];
                snprintf(buf, sizeof buf, "\\u%04x", ch);
                o += buf;
            } else {
                o += static_cast<char>(ch);
            }
        }
    }
    return o + "\"";
}

std::string json_value(const Value &v) {
    if (v.type == C_NONE) return "true";  // an empty leaf: it exists
    // Text and tags are quoted; other types go out bare, as show writes them.
    if (v.is_text() || v.type == C_XMLTAG) return json_text(v.show());
    return v.show();
}

// The tag is tried when the name finds nothing. A null n gives null, and printing then goes on
// without a schema.
const Node *schema_child(const Node *n, const Tree &t) {
    if (n == nullptr) return nullptr;
    const Node *c = n->child(t.name);
    return c != nullptr ? c : n->child_tag(t.tag);
}

// Without a schema no leaf counts as a key, so it is printed and not dropped.
bool is_key_leaf(const Node *entry_schema, const Tree &leaf) {
    if (entry_schema == nullptr || !leaf.leaf) return false;
    const Node *c = entry_schema->child(leaf.name);
    return c != nullptr && entry_schema->is_key(c);
}

void print_text(const Tree &t, const Node *sn, int indent);

void print_children(const Tree &t, const Node *sn, int indent) {
    // A first pass finds the longest leaf name, so that the values line up: with mtu and speed,
    // width is 5 and mtu gets two blanks more. Keys are left out of both passes, since print_text
    // has put them on the entry's own line.
    size_t width = 0;
    for (const Tree &c : t.children) {
        if (c.leaf && !(t.entry && is_key_leaf(sn, c))) width = std::max(width, c.name.size());
    }
    for (const Tree &c : t.children) {
        if (t.entry && is_key_leaf(sn, c)) continue;
        if (c.leaf) {
            if (c.value.type == C_NONE) {
                printf("%*s%s\n", indent, "", c.name.c_str());
            } else {
                printf("%*s%-*s  %s\n", indent, "", static_cast<int>(width), c.name.c_str(), c.value.show().c_str());
            }
            continue;
        }
        print_text(c, schema_child(sn, c), indent);
    }
}

// A tree that only wraps the entries of one list (a list named by a path).
bool list_wrapper(const Tree &t) {
    // False without children, because the tree alone does not tell an empty list from an empty
    // container; print asks the schema for that.
    bool all = !t.children.empty() && !t.entry && !t.leaf;
    for (const Tree &c : t.children) all = all && c.entry && c.name == t.name;
    return all;
}

void print_text(const Tree &t, const Node *sn, int indent) {
    if (t.leaf) {
        printf("%*s%s  %s\n", indent, "", t.name.c_str(), t.value.show().c_str());
        return;
    }
    if (t.entry) {
        printf("%*s%s %s\n", indent, "", t.name.c_str(), keys_text(t.keys).c_str());
        return print_children(t, sn, indent + 2);
    }
    // The wrapper's name is not printed, as each entry line starts with it. sn is passed on
    // unchanged, because the list's schema serves its entries too.
    if (list_wrapper(t)) {
        for (const Tree &c : t.children) print_text(c, sn, indent);
        return;
    }
    if (!t.name.empty()) printf("%*s%s\n", indent, "", t.name.c_str());
    print_children(t, sn, t.name.empty() ? indent : indent + 2);
}

std::string json_of(const Tree &t, const Node *sn);

using Members = std::map<std::string, std::vector<std::string>>;

// An entry's keys that its children do not carry, as members of their own.
void key_members(const Tree &t, const Node *sn, std::vector<std::string> *order, Members *items) {
    // Ends at the shorter of the two lists, so a name without a key is left out. sn must not be
    // null, which json_members checks before the call.
    for (size_t k = 0; k < sn->key_names.size() && k < t.keys.size(); ++k) {
        bool present = false;
        for (const Tree &c : t.children) present = present || (c.leaf && c.name == sn->key_names[k]);
        if (present) continue;
        order->push_back(sn->key_names[k]);
        (*items)[sn->key_names[k]].push_back(json_value(t.keys[k]));
    }
}

// Gathers the children of one name under one member. Entries b{1} and b{2} become one member b
// with an array of two objects, and a single entry still gives an array, so the shape does not
// depend on the count. order keeps the sequence of first appearance, which the sorted map would
// lose.
std::string json_members(const Tree &t, const Node *sn) {
    std::vector<std::string> order;
    Members items;
    std::map<std::string, bool> is_list;
    if (t.entry && sn != nullptr) key_members(t, sn, &order, &items);
    for (const Tree &c : t.children) {
        if (items.find(c.name) == items.end()) order.push_back(c.name);
        items[c.name].push_back(c.leaf ? json_value(c.value) : json_of(c, schema_child(sn, c)));
        is_list[c.name] = is_list[c.name] || c.entry;
    }
    std::string o;
    for (const std::string &name : order) {
        o += (o.empty() ? "" : ",") + json_text(name) + ":";
        const std::vector<std::string> &vs = items[name];
        if (!is_list[name]) {
            // A name that repeats outside a list keeps its last value, so that the object holds
            // each name once.
            o += vs.back();
            continue;
        }
        o += "[";
        for (size_t i = 0; i < vs.size(); ++i) o += (i > 0 ? "," : "") + vs[i];
        o += "]";
    }
    return o;
}

std::string json_of(const Tree &t, const Node *sn) { return "{" + json_members(t, sn) + "}"; }

// sn: the schema of t's node (a list's for a list).
void print(const Tree &t, const Node *sn, bool json) {
    if (!json) return print_text(t, sn, 0);
    // A tree without a name prints as a bare object; the other forms wrap the content in a member
    // with the tree's name.
    if (t.name.empty()) {
        printf("%s\n", json_of(t, sn).c_str());
    } else if (list_wrapper(t) || (sn != nullptr && sn->kind == vschema::kList && !t.entry)) {
        // A list without entries comes here too, recognised by its schema, and prints as {"b":[]}
        // for a list b.
        std::string o;
        for (const Tree &c : t.children) o += (o.empty() ? "" : ",") + json_of(c, sn);
        printf("{%s:[%s]}\n", json_text(t.name).c_str(), o.c_str());
    } else if (t.entry) {
        printf("{%s:[%s]}\n", json_text(t.name).c_str(), json_of(t, sn).c_str());
    } else {
        printf("{%s:%s}\n", json_text(t.name).c_str(), t.leaf ? json_value(t.value).c_str() : json_of(t, sn).c_str());
    }
}

// ---- Commands ----

// The elements of the path text that starts text ("a", "b{k1 k2}"), split
// at the slashes outside keys; the path ends at a blank outside keys.
std::vector<std::string> path_elements(const std::string &text) {
    // Keys stay in their element, braces and quotes included. "/a/b{k1 k2}/c 10 20" gives a, b{k1
    // k2} and c, and ends at the blank before 10. Inside quotes a brace or slash is plain text, so
    // b{"x}/y"} is one element.
    std::vector<std::string> out;
    std::string cur;
    bool in_keys = false, in_quote = false;
    for (char c : text) {
        if (c == ' ' && !in_keys) break;
        if (in_quote) {
            in_quote = c != '"';
        } else if (c == '"' && in_keys) {
            in_quote = true;
        } else if (c == '{') {
            in_keys = true;
        } else if (c == '}') {
            in_keys = false;
        } else if (c == '/' && !in_keys) {
            if (!cur.empty()) out.push_back(cur);
            cur.clear();
            continue;
        }
        cur += c;
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

// The entries of the lists above a callpoint that no callpoint serves come
// from its range registrations: each names the keys of those lists. The
// paths of the callpoint's node within them, each once.
bool registered_paths(const Node &cp, const std::string &name, std::vector<std::string> *out) {
    const uint32_t rid = g_rid++;
    Writer w(vwire::kRegistrations);
    w.u32(rid);
    vwire::Result res;
    if (!ask(w, rid, &res, "registrations")) return false;
    Reader r = res.rest();
    size_t depth = 0;
    // Counts the nodes from the callpoint's node up to the root, leaving out the root: /a/b/c
    // gives 3. The first 3 elements of a range's path are then that node with the keys of the
    // lists above it.
    for (const Node *n = &cp; n->parent != nullptr; n = n->parent) depth++;
    const uint32_t n = r.u32();
    for (uint32_t i = 0; i < n && r.ok() && i < vwire::kMaxItems; ++i) {
        const std::string kind = r.str(), reg = r.str();
        // The client and its pid are not used, but have to be read to reach the range behind them.
        r.str();
        r.u32();
        const std::string range = r.str();
        if (reg != name || range.empty() || kind != "callpoint") continue;
        // The range: its list's path, a blank, the bounds.
        const std::vector<std::string> els = path_elements(range);
        if (els.size() < depth) continue;
        std::string p;
        for (size_t e = 0; e < depth; ++e) p += "/" + els[e];
        // Two ranges with the same path and different bounds would otherwise have the same data
        // shown twice.
        if (std::find(out->begin(), out->end(), p) == out->end()) out->push_back(p);
    }
    if (!r.done()) {
        complain("registrations: a malformed answer");
        return false;
    }
    return true;
}

int show_path(const std::string &path, bool json);

int cmd_show(const std::string &what, bool json) {
    if (what[0] == '/') return show_path(what, json);
    // cp and top point into this schema, so it has to outlive them.
    Schema all;
    if (!schema_at("/", &all)) return 1;
    const Node *cp = find_callpoint(*all.node, what);
    if (cp == nullptr) {
        complain("the schema has no callpoint '" + what + "' (a path starts with '/')");
        return 1;
    }
    // A callpoint inside list entries is walked from the outermost list,
    // unless no callpoint serves that list: then from the entries its
    // clients registered for.
    const Node *top = cp;
    for (const Node *n = cp->parent; n != nullptr; n = n->parent) {
        if (n->kind == vschema::kList) top = n;
    }
    if (top == cp || top->callpoint_node() != nullptr) return show_path(top->path(), json);
    std::vector<std::string> paths;
    if (!registered_paths(*cp, what, &paths)) return 1;
    if (paths.empty()) {
        complain("callpoint " + what + " has no client");
        return 1;
    }
    int rc = 0;
    // A path that fails does not keep the others from being shown; rc stays at 1 once one has
    // failed.
    for (const std::string &p : paths) rc |= show_path(p, json);
    return rc;
}

int show_path(const std::string &path, bool json) {
    Schema s;
    if (!schema_at(path, &s)) return 1;
    const Node &n = *s.node;
    if (!has_oper(n)) {
        complain(path + " is configuration, not operational data (see 'config')");
        return 1;
    }
    // Row 0 is the deepest part and shows how the path ends: with a tag for a node, with keys for
    // one entry. The root has no rows at all.
    const bool keyed = !s.kp.rows.empty() && s.kp.rows[0][0].type != C_XMLTAG;
    Tree top;
    if (n.kind == vschema::kLeaf) {
        Oper o;
        if (oper(vwire::kGetElem, s.kp, 0, 0, &o, path) != Got::kValue) {
            if (g_failures == 0) complain(path + ": not found");
            return 1;
        }
        top = leaf_tree(n.name, n.tag, o.value);
    } else if (n.kind == vschema::kList && keyed) {
        // One entry: its keys are in the path.
        Oper o;
        // Asks first whether the entry is there, since walk_entry would show an absent one by its
        // keys alone. The values in this answer are dropped and read again by the walk; without a
        // get_object the walk goes ahead and reads leaf by leaf.
        Got g = oper(vwire::kGetObject, s.kp, 0, 0, &o, path);
        if (g == Got::kNotFound) {
            complain(path + ": no such entry");
            return 1;
        }
        if (g == Got::kFailed) return 1;
        walk_entry(n, s.kp, s.kp.rows[0], path, &top);
    } else if (n.kind == vschema::kList) {
        top.name = n.name;
        top.tag = n.tag;
        // walk_list adds the list's name itself, so it is given the part before it: /a for /a/b.
        const std::string parent = path.substr(0, path.rfind('/'));
        walk_list(n, s.kp, parent, &top);
    } else {
        // walk_container appends to a parent, so it gets a temporary one. When nothing was found,
        // the node's name alone is printed.
        Tree holder;
        walk_container(n, s.kp, path.substr(0, path.rfind('/')), &holder);
        if (!holder.children.empty())
            top = std::move(holder.children.front());
        else
            top.name = n.name;
    }
    print(top, &n, json);
    return g_failures == 0 ? 0 : 1;
}

int cmd_config(const std::string &path, bool json) {
    Schema s;
    // print needs the schema for the names of the keys and to know a list without entries. A path
    // the agent does not accept ends the command here.
    if (!schema_at(path, &s)) return 1;
    const uint32_t rid = g_rid++;
    Writer w(vwire::kConfig);
    w.u32(rid).str(path);
    vwire::Result res;
    if (!ask(w, rid, &res, path)) return 1;
    Reader r = res.rest();
    Tree t;
    if (!vwire::decode(r, &t) || !r.done()) {
        complain(path + ": a malformed answer");
        return 1;
    }
    print(t, s.node.get(), json);
    return 0;
}

int cmd_action(const std::string &path, const std::vector<std::string> &args, bool json) {
    if (args.size() % 2 != 0) {
        fprintf(stderr, "vardis_cli: action parameters come in pairs: <param> <value>\n%s", kUsage);
        return 2;
    }
    Schema s;
    if (!schema_at(path, &s)) return 1;
    const uint32_t rid = g_rid++;
    Writer w(vwire::kAction);
    // The count is of pairs: four arguments go out as 2, followed by name, value, name, value, all
    // as text.
    w.u32(rid).str(path).u32(static_cast<uint32_t>(args.size() / 2));
    for (size_t i = 0; i < args.size(); i += 2) w.str(args[i]).str(args[i + 1]);
    vwire::Result res;
    if (!ask(w, rid, &res, path)) return 1;
    Reader r = res.rest();
    std::vector<vwire::TagValue> tvs = r.tag_values();
    if (!r.done()) {
        complain(path + ": a malformed answer");
        return 1;
    }
    // Null when the action's schema has no such child; the results are then named by their tags in
    // hex.
    const Node *output = s.node->child("output");
    Tree t;
    t.name = "output";
    for (const vwire::TagValue &tv : tvs) {
        const Node *leaf = output != nullptr ? output->child_tag(tv.tag) : nullptr;
        char hex[16];
        snprintf(hex, sizeof hex, "0x%08x", tv.tag);
        t.children.push_back(leaf_tree(leaf != nullptr ? leaf->name : hex, tv.tag, tv.v));
    }
    if (json) {
        // The tree's own name is printed in neither form: json_of and print_children write the
        // contents alone.
        printf("%s\n", json_of(t, output).c_str());
    } else {
        print_children(t, output, 0);
    }
    return 0;
}

struct EditArg {
    uint8_t type;
    std::string path, value;
};

// The edits of the command line; the exit code when they are bad, else -1.
int parse_edits(const std::vector<std::string> &args, std::vector<EditArg> *edits) {
    // The loop head has no step, because an edit takes two or three arguments and the schema
    // decides which. In "set /a/x 5 set /a/p delete /a/y", with x a valued leaf and p a presence
    // container, 5 goes to x, p takes nothing, and delete starts the third edit. A valued leaf
    // takes the next argument whatever it says.
    for (size_t i = 0; i < args.size();) {
        const std::string &verb = args[i];
        if ((verb != "set" && verb != "delete") || i + 1 >= args.size()) {
            fprintf(stderr, "vardis_cli: an edit is 'set <path> [<value>]' or 'delete <path>'\n%s", kUsage);
            return 2;
        }
        EditArg e;
        e.path = args[i + 1];
        i += 2;
        if (verb == "delete") {
            e.type = vwire::kTransDelete;
        } else {
            Schema s;
            if (!schema_at(e.path, &s)) return 1;
            const bool valued = s.node->kind == vschema::kLeaf && s.node->type != vschema::kEmpty;
            if (valued && i >= args.size()) {
                complain("set " + e.path + ": needs a value (a " + vschema::type_name(s.node->type) + ")");
                return 1;
            }
            e.type = valued ? vwire::kTransSet : vwire::kTransCreate;
            if (valued) e.value = args[i++];
        }
        edits->push_back(std::move(e));
    }
    return -1;
}

// Sends the edits to transaction th; false once one is refused.
bool send_edits(uint32_t th, const std::vector<EditArg> &edits) {
    vwire::Result res;
    for (const EditArg &e : edits) {
        const uint32_t rid = g_rid++;
        Writer w(e.type);
        w.u32(rid).u32(th).str(e.path);
        if (e.type == vwire::kTransSet) w.str(e.value);
        // 1 asks for what leads to the node to be made as well; a delete sends 0.
        w.u8(e.type != vwire::kTransDelete);
        if (!ask(w, rid, &res, (e.type == vwire::kTransDelete ? "delete " : "set ") + e.path)) {
            // Holds because kApply goes out only after each edit has been accepted.
            complain("nothing was applied");
            return false;
        }
    }
    return true;
}

int cmd_commit(const std::vector<std::string> &args) {
    std::vector<EditArg> edits;
    // Parsed in full before the transaction is opened, so a bad edit leaves nothing behind at the
    // agent.
    const int bad = parse_edits(args, &edits);
    if (bad >= 0) return bad;
    if (edits.empty()) {
        fprintf(stderr, "vardis_cli: commit needs at least one edit\n%s", kUsage);
        return 2;
    }
    uint32_t rid = g_rid++;
    Writer st(vwire::kStartTrans);
    st.u32(rid).i32(2).i32(2).str("vardis_cli");
    vwire::Result res;
    if (!ask(st, rid, &res, "start a transaction")) return 1;
    Reader r = res.rest();
    const uint32_t th = r.u32();
    if (!send_edits(th, edits)) return 1;
    rid = g_rid++;
    Writer ap(vwire::kApply);
    ap.u32(rid).u32(th);
    if (!ask(ap, rid, &res, "commit")) return 1;
    rid = g_rid++;
    Writer fin(vwire::kFinish);
    fin.u32(rid).u32(th);
    // The edits are applied by now, so a failure here is reported but leaves the exit status at 0.
    ask(fin, rid, &res, "finish");
    return 0;
}

int cmd_callpoints() {
    const uint32_t rid = g_rid++;
    Writer w(vwire::kRegistrations);
    w.u32(rid);
    vwire::Result res;
    if (!ask(w, rid, &res, "registrations")) return 1;
    Reader r = res.rest();
    const uint32_t n = r.u32();
    for (uint32_t i = 0; i < n && r.ok() && i < vwire::kMaxItems; ++i) {
        // The same record that registered_paths reads. Declarators in one declaration are
        // initialised from left to right, which keeps these reads in wire order.
        const std::string kind = r.str(), name = r.str(), client = r.str();
        const uint32_t pid = r.u32();
        const std::string range = r.str();
        printf("%-24s %-32s %s (pid %u)%s%s\n", kind.c_str(), name.c_str(), client.c_str(), pid,
               range.empty() ? "" : "  ", range.c_str());
    }
    if (!r.done()) {
        complain("a malformed answer");
        return 1;
    }
    return 0;
}

int usage_error(const char *why) {
    fprintf(stderr, "vardis_cli: %s\n%s", why, kUsage);
    return 2;
}

// The options before the command; the exit code when main ends here, else -1.
int parse_options(int argc, char **argv, int *i, bool *json) {
    // Ends at the first argument without a dash and leaves *i there, so a later one such as -5
    // reaches the command as a value.
    for (; *i < argc && argv[*i][0] == '-'; ++*i) {
        if (strcmp(argv[*i], "--help") == 0 || strcmp(argv[*i], "-h") == 0) {
            fputs(kUsage, stdout);
            return 0;
        }
        if (strcmp(argv[*i], "--json") == 0) {
            *json = true;
        } else {
            return usage_error((std::string("unknown option ") + argv[*i]).c_str());
        }
    }
    return -1;
}

// Guards what the commands take for granted: cmd_show looks at the first character of its
// argument, and cmd_action is handed args[0]. commit passes without edits, because cmd_commit has
// its own message for that.
bool known_command(const std::string &cmd, const std::vector<std::string> &args) {
    return (cmd == "show" && args.size() == 1 && !args[0].empty()) || (cmd == "action" && !args.empty()) ||
           (cmd == "config" && args.size() <= 1) || cmd == "commit" || (cmd == "callpoints" && args.empty());
}

int run_command(const std::string &cmd, const std::vector<std::string> &args, bool json) {
    if (cmd == "show") return cmd_show(args[0], json);
    if (cmd == "action") return cmd_action(args[0], std::vector<std::string>(args.begin() + 1, args.end()), json);
    if (cmd == "config") return cmd_config(args.empty() ? "/" : args[0], json);
    if (cmd == "commit") return cmd_commit(args);
    // known_command lets no other name through, so what is left is callpoints.
    return cmd_callpoints();
}

}  // namespace

int main(int argc, char **argv) {
    bool json = false;
    int i = 1;
    const int done = parse_options(argc, argv, &i, &json);
    if (done >= 0) return done;
    if (i >= argc) return usage_error("no command");
    const std::string cmd = argv[i++];
    std::vector<std::string> args(argv + i, argv + argc);
    // Checked before connecting, so a usage error gives 2 even when no agent is running.
    if (!known_command(cmd, args)) return usage_error(("bad command: " + cmd).c_str());

    g_fd = vwire::connect_agent();
    if (g_fd < 0) {
        fprintf(stderr, "vardis_cli: no agent at %s: %s\n", vwire::socket_path().c_str(), strerror(errno));
        return 1;
    }
    // Goes out ahead of the first request, and no answer to it is awaited.
    Writer hello(vwire::kHello);
    hello.str("vardis_cli").u32(static_cast<uint32_t>(getpid()));
    if (!vwire::write_all(g_fd, hello.finish())) {
        fprintf(stderr, "vardis_cli: the agent closed the connection\n");
        return 1;
    }
    const int rc = run_command(cmd, args, json);
    fflush(stdout);
    close(g_fd);
    return rc;
}
