// The management schema: files, paths, key paths (see schema.hpp).
#include "schema.hpp"

#include <ctype.h>
#include <dirent.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace vschema {

namespace {

using vwire::Value;

// Bounds both the trees load builds and the paths parse_path accepts, so the recursive walks below
// (finish, find_in, encode) stay shallow on a loaded schema.
constexpr int kMaxDepth = VARDIS_MAXDEPTH;

struct TypeName {
    const char *name;
    uint32_t type;
};
// Read in both directions: type_of looks up the name, type_name the type. Both return the first
// match, so a second name for one type would parse but be reported under the first name.
constexpr TypeName kTypes[] = {{"string", C_STR},  {"int32", C_INT32},   {"int64", C_INT64},
                               {"uint8", C_UINT8}, {"uint32", C_UINT32}, {"uint64", C_UINT64},
                               {"bool", C_BOOL},   {"empty", kEmpty},    {"int32|string", kInt32OrText}};

uint32_t type_of(const std::string &name) {
    for (const TypeName &t : kTypes) {
        if (name == t.name) return t.type;
    }
    return C_NONE;
}

// Refusing '/', '{', '[' and blanks keeps a name from colliding with the path syntax of
// parse_element and the word splitting of schema lines. The length limit is the one decode_at
// reads names with.
bool good_name(const std::string &n) {
    if (n.empty() || n.size() > vwire::kMaxName) return false;
    for (char c : n) {
        if (!isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.') return false;
    }
    return true;
}

bool parse_number(const std::string &s, uint64_t max, uint64_t *out) {
    // strtoull itself skips leading blanks and accepts a sign, turning "-1" into a huge number, so
    // these are refused before the call.
    if (s.empty() || s[0] == '-' || s[0] == '+' || isspace(static_cast<unsigned char>(s[0]))) return false;
    // strtoull sets errno on overflow but does not clear it on success, so an old value would make
    // a good number fail.
    errno = 0;
    char *end = nullptr;
    // Base 0 lets the prefix choose the base: "16" and "0x10" both give 16. The test of *end then
    // refuses trailing text such as "16k".
    unsigned long long v = strtoull(s.c_str(), &end, 0);
    if (errno != 0 || *end != '\0' || v > max) return false;
    *out = v;
    return true;
}

std::vector<std::string> words(const std::string &line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    std::string w;
    while (in >> w) out.push_back(w);
    return out;
}

// Like Node::child but returns a node that can be changed, because place hands it back to load as
// a parent for later lines.
Node *child_of(Node *n, const std::string &name) {
    for (auto &c : n->children) {
        if (c->name == name) return c.get();
    }
    return nullptr;
}

struct KindName {
    const char *name;
    Kind kind;
};
constexpr KindName kKinds[] = {{"container", kContainer}, {"list", kList}, {"leaf", kLeaf}, {"action", kAction}};

bool kind_of(const std::string &name, Kind *kind) {
    for (const KindName &k : kKinds) {
        if (name == k.name) {
            *kind = k.kind;
            return true;
        }
    }
    return false;
}

// One "key=value" (or bare) attribute of a node; false when unknown or bad.
bool set_attribute(Node *node, const std::string &a, bool *oper) {
    // Each branch tests the node's kind and the value together, so an attribute that is known but
    // wrong for this kind, or has a bad value, falls through to the final false. For example,
    // "actionpoint=x" on a leaf is refused just like an unknown word.
    const Kind kind = node->kind;
    const size_t eq = a.find('=');
    const std::string key = a.substr(0, eq), val = eq == std::string::npos ? "" : a.substr(eq + 1);
    uint64_t num = 0;
    if (a == "presence" && kind == kContainer) {
        node->presence = true;
    } else if (key == "tag" && parse_number(val, 0xffffffffu, &num)) {
        node->tag = static_cast<uint32_t>(num);
    } else if (key == "ns" && kind == kContainer && parse_number(val, 0xffffffffu, &num) && num != 0) {
        // Id 0 is refused above because a node's ns of 0 means that it is in no namespace.
        node->ns_root = true;
        node->ns = static_cast<uint32_t>(num);
    } else if (key == "callpoint" && kind != kAction && good_name(val)) {
        node->callpoint = val;
    } else if (key == "actionpoint" && kind == kAction && good_name(val)) {
        node->actionpoint = val;
    } else if (key == "validate" && kind == kLeaf && good_name(val)) {
        node->valpoint = val;
    } else if (key == "key" && kind == kList && !val.empty()) {
        // Splits at commas, so "key=name,unit" gives two names in that order, which becomes the
        // order of the keys in a key path. Whether they name leaves is checked later by finish, as
        // the leaves come on later lines.
        std::stringstream ks(val);
        std::string k;
        while (std::getline(ks, k, ',')) node->key_names.push_back(k);
    } else if (a == "config=false") {
        *oper = true;
    } else {
        return false;
    }
    return true;
}

// The node one line's words declare under parent; the error, or "".
std::string parse_node(const std::vector<std::string> &w, const Node *parent, std::unique_ptr<Node> *out) {
    // Expects at least two words, which load checks before the call. The node returned is
    // detached: it has no parent, and its keys and inherited flags are settled later by place and
    // finish.
    Kind kind;
    if (!kind_of(w[0], &kind)) return "unknown kind '" + w[0] + "'";
    if (!good_name(w[1])) return "bad name '" + w[1] + "'";
    if (parent->kind == kLeaf) return "a leaf has no children";
    auto node = std::make_unique<Node>();
    node->name = w[1];
    node->kind = kind;
    // The hash is set before the attributes are read, so that a tag=<n> among them replaces it.
    node->tag = name_tag(w[1]);
    size_t at = 2;
    if (kind == kLeaf) {
        if (w.size() < 3 || (node->type = type_of(w[2])) == C_NONE) return "leaf '" + w[1] + "' needs a type";
        at = 3;
    }
    bool oper = false;
    for (; at < w.size(); ++at) {
        if (!set_attribute(node.get(), w[at], &oper)) return "unknown or bad attribute '" + w[at] + "'";
    }
    // Reaching VARDIS_MAXKEYLEN is already too many; decode_at applies the same strict limit to
    // the key count it reads.
    if (kind == kList && (node->key_names.empty() || node->key_names.size() >= VARDIS_MAXKEYLEN)) {
        return "list '" + node->name + "' needs 1 to 8 keys";
    }
    if (kind == kAction && node->actionpoint.empty()) return "action '" + node->name + "' needs an actionpoint";
    node->oper = oper;
    *out = std::move(node);
    return "";
}

// Puts node under parent, or merges it with the node of its name there;
// the error, or "".
std::string place(Node *parent, std::unique_ptr<Node> node, Node **placed) {
    const Kind kind = node->kind;
    Node *same = child_of(parent, node->name);
    if (same != nullptr) {
        // A repeated container merges only if the new line brings no callpoint or namespace.
        // parse_node demands keys on each list line, so a list passes by the second test instead:
        // it must repeat the same key names in the same order.
        const bool mergeable = same->kind == node->kind && (kind == kContainer || kind == kList) &&
                               node->callpoint.empty() && !node->ns_root && node->key_names.empty();
        if (!mergeable && !(same->kind == kList && kind == kList && same->key_names == node->key_names)) {
            return "'" + node->name + "' is declared twice under " + parent->path();
        }
        *placed = same;
        return "";
    }
    // Sibling tags must differ because a key path carries tags, not names, and child_tag returns
    // the first child that matches. Two names whose hashes collide also end up here; a tag=<n> on
    // one of them resolves it.
    for (const auto &c : parent->children) {
        if (c->tag == node->tag) return "'" + node->name + "' has the tag of '" + c->name + "'";
    }
    // The raw pointer has to be taken before the move, which leaves node null. It stays valid as
    // the children vector grows, since the vector moves the owning pointers and not the nodes;
    // load's stack, parent and keys all rely on that.
    node->parent = parent;
    *placed = node.get();
    parent->children.push_back(std::move(node));
    return "";
}

}  // namespace

const Node *Node::child(const std::string &n) const {
    for (const auto &c : children) {
        if (c->name == n) return c.get();
    }
    return nullptr;
}

const Node *Node::child_tag(uint32_t t) const {
    for (const auto &c : children) {
        if (c->tag == t) return c.get();
    }
    return nullptr;
}

// Compares addresses, not names, so the leaf must come from the same tree as this node; a node
// from a decoded copy never matches one of the schema.
bool Node::is_key(const Node *leaf) const { return std::find(keys.begin(), keys.end(), leaf) != keys.end(); }

std::string Node::path() const {
    if (parent == nullptr) return "/";
    std::string p;
    // Stops at the node without a parent and leaves its name out. In a tree from decode that is
    // the decoded top node, so paths there start with its children.
    for (const Node *n = this; n->parent != nullptr; n = n->parent) p = "/" + n->name + p;
    return p;
}

const Node *Node::callpoint_node() const {
    // Starts at the node itself and climbs, so where callpoints are nested the innermost one wins.
    for (const Node *n = this; n != nullptr; n = n->parent) {
        if (!n->callpoint.empty()) return n;
    }
    return nullptr;
}

uint32_t name_tag(const std::string &name) {
    uint32_t h = 2166136261u;
    // Going through the bytes as unsigned char keeps those from 0x80 up from being sign-extended
    // into the xor, so a name gets the same tag whatever the platform's char is.
    for (unsigned char c : name) {
        h ^= c;
        h *= 16777619u;
    }
    return h & 0x7fffffffu;
}

const char *type_name(uint32_t type) {
    for (const TypeName &t : kTypes) {
        if (t.type == type) return t.name;
    }
    return "";
}

// The root is a nameless container without a parent. good_name refuses empty names, so no line of
// a file can declare it again.
Schema::Schema() : root_(std::make_unique<Node>()) { root_->name = ""; }

// Each line goes through parse_node, which builds a detached node, and place, which links or
// merges it; finish then settles the whole tree, including nodes of earlier files. A list's key
// leaves must therefore exist by the end of the file that first declares the list.
bool Schema::load(const std::string &text, const std::string &source, std::string *why) {
    // The nodes this file opened, with their indentation.
    std::vector<std::pair<size_t, Node *>> open{{0, root_.get()}};
    bool first = true;
    std::istringstream in(text);
    std::string line;
    int lineno = 0;
    auto fail = [&](const std::string &msg) {
        *why = source + ":" + std::to_string(lineno) + ": " + msg;
        return false;
    };
    while (std::getline(in, line)) {
        // Counted before blank and comment lines are skipped, so that fail, which reads lineno by
        // reference, reports the line as an editor shows it.
        ++lineno;
        const size_t hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        const size_t indent = line.find_first_not_of(" \t");
        if (indent == std::string::npos) continue;
        // Only tabs before the first word matter: their width is ambiguous, and depth is judged by
        // counting characters. Without a tab, find gives npos, which is never below indent.
        if (line.find('\t') < indent) return fail("indent with blanks, not tabs");
        const std::vector<std::string> w = words(line);
        if (w.size() < 2) return fail("a node needs a kind and a name");
        // The parent: the nearest open node indented less.
        while (!first && open.size() > 1 && open.back().first >= indent) open.pop_back();
        // The root takes the indentation of the first node, so a file may be indented as a whole.
        // With a first node at column 4, the next top-level node must be at 4 too; one at 2 pops
        // back to the root and is refused below.
        if (first) open.back().first = indent;  // top-level nodes set the base indentation
        Node *parent = open.back().second;
        if (!first && parent == root_.get() && indent != open.front().first) {
            return fail("top-level nodes must share one indentation");
        }
        // The stack holds the root and the new node's ancestors, so its size is the new node's
        // depth: 1 for a top-level node, and at most kMaxDepth.
        if (open.size() > static_cast<size_t>(kMaxDepth)) return fail("nested too deep");

        std::unique_ptr<Node> node;
        std::string err = parse_node(w, parent, &node);
        if (!err.empty()) return fail(err);
        Node *placed = nullptr;
        err = place(parent, std::move(node), &placed);
        if (!err.empty()) return fail(err);
        // A merged node is pushed as well, so the lines indented below the repeated declaration
        // become children of the existing node.
        open.emplace_back(indent, placed);
        first = false;
    }
    // Key errors show only once all lines are read, so the message gets the source without a line
    // number.
    if (finish(root_.get(), false, 0, why)) return true;
    *why = source + ": " + *why;
    return false;
}

bool Schema::load_dir(const std::string &dir, std::string *why) {
    DIR *d = opendir(dir.c_str());
    if (d == nullptr) {
        *why = dir + ": " + strerror(errno);
        return false;
    }
    std::vector<std::string> names;
    while (struct dirent *e = readdir(d)) {
        const std::string n = e->d_name;
        // The 7 is the length of ".schema"; the size test also leaves out a file named just
        // ".schema".
        if (n.size() > 7 && n.compare(n.size() - 7, 7, ".schema") == 0) names.push_back(n);
    }
    // Closed before any file is loaded, so the early returns below leave no directory open.
    closedir(d);
    // readdir gives no fixed order, while merging depends on it: the file that gives a container
    // its callpoint or namespace must come before those that only add children.
    std::sort(names.begin(), names.end());
    for (const std::string &n : names) {
        std::ifstream f(dir + "/" + n);
        std::stringstream ss;
        ss << f.rdbuf();
        // A failed open leaves the stream in a fail state, which is caught here. An empty file
        // passes, because inserting nothing marks ss as failed and not f, and load accepts an
        // empty text.
        if (!f.good() && !f.eof()) {
            *why = dir + "/" + n + ": cannot read";
            return false;
        }
        if (!load(ss.str(), dir + "/" + n, why)) return false;
    }
    return true;
}

// Runs over the whole tree after each load, so it must be repeatable: keys are rebuilt from
// key_names, and oper is only ever turned on. oper and ns are passed down; a nested ns_root
// replaces the namespace for what is below it, and an action makes its input and output
// operational.
bool Schema::finish(Node *n, bool oper, uint32_t ns, std::string *why) {
    if (n->ns_root) ns = n->ns;
    if (!n->callpoint.empty() || n->kind == kAction) oper = true;
    n->oper = n->oper || oper;
    if (!n->ns_root) n->ns = ns;
    if (n->kind == kList) {
        n->keys.clear();
        for (const std::string &k : n->key_names) {
            const Node *leaf = n->child(k);
            // An empty leaf carries no value, so it cannot identify an entry.
            if (leaf == nullptr || leaf->kind != kLeaf || leaf->type == kEmpty) {
                *why = "list " + n->path() + ": key '" + k + "' is not a leaf of it";
                return false;
            }
            n->keys.push_back(leaf);
        }
    }
    for (auto &c : n->children) {
        if (!finish(c.get(), n->oper, ns, why)) return false;
    }
    return true;
}

namespace {

const Node *find_in(const Node &n, const std::string &what, const std::string &name) {
    // Words other than "callpoint" and "actionpoint" select the validation point, so a misspelt
    // one is not reported.
    const std::string &have = what == "callpoint" ? n.callpoint : what == "actionpoint" ? n.actionpoint : n.valpoint;
    if (have == name) return &n;
    for (const auto &c : n.children) {
        if (const Node *f = find_in(*c, what, name)) return f;
    }
    return nullptr;
}

const Node *find_ns(const Node &n, uint32_t ns) {
    // The ns_root test matters because finish copies the id to the nodes below the namespace's
    // root as well.
    if (n.ns_root && n.ns == ns) return &n;
    for (const auto &c : n.children) {
        if (const Node *f = find_ns(*c, ns)) return f;
    }
    return nullptr;
}

}  // namespace

const Node *Schema::find_point(const std::string &what, const std::string &name) const {
    // An empty name would match the first node that lacks such a point, usually the root, so it is
    // answered with null.
    return name.empty() ? nullptr : find_in(*root_, what, name);
}

const Node *Schema::find_namespace(uint32_t ns) const { return find_ns(*root_, ns); }

bool parse_value(const std::string &text, uint32_t type, bool key, Value *out, std::string *why) {
    if (type == kInt32OrText) {
        // The number is tried first: "42" becomes a C_INT32, while "eth0" and "3000000000", which
        // is out of range, become texts. After such a fallback why still holds the message of the
        // first try, so it means something only when the result is false.
        return parse_value(text, C_INT32, key, out, why) || parse_value(text, C_STR, key, out, why);
    }
    // Built locally and moved to out at the end, so a failed parse leaves out as it was.
    Value v;
    v.type = type;
    errno = 0;
    char *end = nullptr;
    switch (type) {
    case C_STR:
    case C_BUF:
        if (text.size() > vwire::kMaxText) {
            *why = "text too long";
            return false;
        }
        // Key texts are held as C_BUF; keys_row converts the keys of incoming key paths in the
        // same way, so both sources yield one kind.
        v.type = key ? C_BUF : C_STR;
        v.text = text;
        break;
    case C_INT32:
    case C_INT64: {
        long long n = strtoll(text.c_str(), &end, 0);
        // The number is read as a long long and checked against the int32 limits, so an oversized
        // value is refused and not truncated.
        const bool range = type == C_INT64 || (n >= INT32_MIN && n <= INT32_MAX);
        // On an empty text strtoll returns 0 with end at the terminator, which would pass as a
        // valid 0 without the first test.
        if (text.empty() || errno != 0 || *end != '\0' || !range) {
            *why = "'" + text + "' is not an " + type_name(type);
            return false;
        }
        v.i = n;
        break;
    }
    case C_UINT8:
    case C_UINT32:
    case C_UINT64: {
        const uint64_t max = type == C_UINT8 ? 255 : type == C_UINT32 ? 0xffffffffu : ~0ull;
        uint64_t n = 0;
        if (!parse_number(text, max, &n)) {
            *why = "'" + text + "' is not a " + type_name(type);
            return false;
        }
        v.u = n;
        break;
    }
    case C_BOOL:
        if (text != "true" && text != "false") {
            *why = "'" + text + "' is not a bool (true or false)";
            return false;
        }
        v.i = text == "true";
        break;
    // Leaves of type kEmpty arrive here: they exist or not, and have no text to parse.
    default:
        *why = "this leaf takes no value";
        return false;
    }
    *out = std::move(v);
    return true;
}

bool value_fits(const Value &v, uint32_t type) {
    if (type == C_STR || type == C_BUF) return v.is_text();
    // No value carries kInt32OrText as its own type, since parse_value gives C_INT32 or a text
    // kind, so comparing the types directly would refuse them all.
    if (type == kInt32OrText) return v.is_text() || v.type == C_INT32;
    return v.type == type;
}

namespace {

// The keys of "name{k1 "k 2"}" from the '{' at *i on; false on a bad text.
bool parse_keys(const std::string &text, size_t *i, Element *e, std::string *why) {
    ++*i;
    e->keyed = true;
    std::string cur;
    // have tells an empty key from no key: {""} gives one empty key, while {} gives none and is an
    // error. It also makes a run of blanks between keys count as one separator.
    bool in_quote = false, have = false;
    for (;;) {
        if (*i >= text.size()) {
            *why = "no '}' after the keys of '" + e->name + "'";
            return false;
        }
        // The position moves past each character as it is read, so after the closing brace it is
        // already where parse_element expects a '/' or the end.
        const char c = text[(*i)++];
        if (in_quote) {
            if (c == '"') {
                in_quote = false;
            } else {
                cur += c;
            }
        } else if (c == '"') {
            in_quote = have = true;
        } else if (c == ' ' || c == '}') {
            if (have) e->keys.push_back(cur);
            cur.clear();
            have = false;
            if (c == '}') break;
        } else {
            cur += c;
            have = true;
        }
    }
    if (e->keys.empty()) {
        *why = "no keys in '" + e->name + "{}'";
        return false;
    }
    return true;
}

// The index of "name[n]" from the '[' at *i on.
bool parse_index(const std::string &text, size_t *i, Element *e, std::string *why) {
    const size_t close = text.find(']', *i);
    uint64_t n = 0;
    // The upper limit keeps the number within int for the cast below, and parse_number refuses a
    // sign, so an index of -1 can only mean that none was given.
    if (close == std::string::npos || !parse_number(text.substr(*i + 1, close - *i - 1), 1u << 30, &n)) {
        *why = "bad index after '" + e->name + "'";
        return false;
    }
    e->index = static_cast<int>(n);
    *i = close + 1;
    return true;
}

// One element of a path from *i on, with the '/' after it.
bool parse_element(const std::string &text, size_t *i, Element *e, std::string *why) {
    while (*i < text.size() && text[*i] != '/' && text[*i] != '{' && text[*i] != '[') e->name += text[(*i)++];
    if (e->name.empty()) {
        *why = "empty element in '" + text + "'";
        return false;
    }
    if (*i < text.size() && text[*i] == '{') {
        if (!parse_keys(text, i, e, why)) return false;
    } else if (*i < text.size() && text[*i] == '[') {
        if (!parse_index(text, i, e, why)) return false;
    }
    // After the name and its keys or index, only '/' or the end may follow, so "b{k}[2]" is
    // refused. The slash is consumed here: "/a/" parses like "/a", but "/a//b" fails on an empty
    // element.
    if (*i < text.size()) {
        if (text[*i] != '/') {
            *why = "'/' expected after '" + e->name + "'";
            return false;
        }
        ++*i;
    }
    return true;
}

}  // namespace

bool parse_path(const std::string &text, bool *absolute, std::vector<Element> *out, std::string *why) {
    out->clear();
    if (text.size() > vwire::kMaxPath) {
        *why = "path too long";
        return false;
    }
    // "/" gives an absolute path without elements and an empty text a relative one. On failure,
    // out may hold the elements read so far.
    size_t i = 0;
    *absolute = !text.empty() && text[0] == '/';
    if (*absolute) ++i;
    while (i < text.size()) {
        Element e;
        if (!parse_element(text, &i, &e, why)) return false;
        out->push_back(std::move(e));
        if (out->size() > static_cast<size_t>(kMaxDepth)) {
            *why = "path too deep";
            return false;
        }
    }
    return true;
}

vwire::KeyPath to_keypath(const Steps &steps) {
    vwire::KeyPath kp;
    // Steps run from the outermost node inwards and key path rows the other way, so each row goes
    // to the front. For /a/b{k}/c the rows end up as c, k, b, a: the keys of an entry sit just
    // before the row of its list.
    for (const Step &s : steps) {
        kp.rows.insert(kp.rows.begin(), vwire::Row{Value::xmltag(s.node->tag, s.node->ns)});
        if (s.keyed) kp.rows.insert(kp.rows.begin(), s.keys);
    }
    return kp;
}

namespace {

// The keys row of a list's entry, checked against the list's keys.
bool keys_row(const Node *n, const vwire::Row &keys, Step *st, std::string *why) {
    if (keys.size() != n->keys.size()) {
        *why = "list " + n->path() + " has " + std::to_string(n->keys.size()) + " key(s), " +
               std::to_string(keys.size()) + " given";
        return false;
    }
    for (size_t k = 0; k < keys.size(); ++k) {
        if (!value_fits(keys[k], n->keys[k]->type)) {
            *why = "key " + n->keys[k]->name + " of list " + n->path() + " is a " + type_name(n->keys[k]->type) +
                   ", not of kind " + std::to_string(keys[k].type);
            return false;
        }
    }
    // The step is filled only after the count and each kind have been checked. Texts sent as C_STR
    // are then turned into C_BUF, the kind parse_value gives keys.
    st->keyed = true;
    st->keys = keys;
    for (Value &v : st->keys) {
        if (v.type == C_STR) v.type = C_BUF;
    }
    return true;
}

}  // namespace

bool from_keypath(const Schema &s, const vwire::KeyPath &kp, Steps *out, std::string *why) {
    out->clear();
    const Node *at = &s.root();
    // Goes from the last row, the outermost element, down to row 0. With rows c, k, b, a it takes
    // a, then b together with its keys row k, then c; a list without a keys row after it stands
    // for the list itself. A keys row under anything but a list fails the element check above.
    for (size_t r = kp.rows.size(); r-- > 0;) {
        const vwire::Row &row = kp.rows[r];
        if (row.size() != 1 || row[0].type != C_XMLTAG) {
            *why = "row " + std::to_string(r) + " should hold an element";
            return false;
        }
        const Node *n = at->child_tag(row[0].tag);
        if (n == nullptr) {
            char buf[80];
            snprintf(buf, sizeof buf, "no element of tag 0x%08x under ", row[0].tag);
            *why = buf + at->path();
            return false;
        }
        Step st;
        st.node = n;
        if (n->kind == kList && r > 0 && kp.rows[r - 1][0].type != C_XMLTAG && !keys_row(n, kp.rows[--r], &st, why)) {
            return false;
        }
        out->push_back(std::move(st));
        at = n;
    }
    return true;
}

std::string show(const Steps &steps) {
    std::string p;
    for (const Step &s : steps) {
        p += "/" + s.node->name;
        if (!s.keyed) continue;
        p += "{";
        for (size_t k = 0; k < s.keys.size(); ++k) {
            const std::string t = s.keys[k].show();
            // An empty key is quoted so that it stays visible; keys "eth0" and "a b" are shown as
            // {eth0 "a b"}.
            const bool quote = t.empty() || t.find_first_of(" {}\"") != std::string::npos;
            p += (k > 0 ? " " : "") + (quote ? "\"" + t + "\"" : t);
        }
        p += "}";
    }
    return p.empty() ? "/" : p;
}

namespace {

// The last k names of a path, "a/b/c", and their identifier, A_B_C.
std::string tail(const std::vector<const Node *> &path, size_t k) {
    std::string t;
    for (size_t i = path.size() - k; i < path.size(); ++i) t += (t.empty() ? "" : "/") + path[i]->name;
    return t;
}

std::string ident_of(const std::string &tail) {
    std::string id;
    for (char c : tail) id += isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(toupper(c)) : '_';
    return id;
}

// Records the full chain of nodes for each node below n, parents before children. tag_names relies
// on this order to list names in tree order, so the first node of a shared name is the one whose
// path is reported.
void walk(const Node &n, std::vector<const Node *> *path, std::vector<std::vector<const Node *>> *out) {
    for (const auto &c : n.children) {
        path->push_back(c.get());
        out->push_back(*path);
        walk(*c, path, out);
        path->pop_back();
    }
}

}  // namespace

bool tag_names(const Schema &s, const std::string &prefix, std::vector<Named> *out, std::string *why) {
    out->clear();
    std::vector<const Node *> path;
    std::vector<std::vector<const Node *>> nodes;
    walk(s.root(), &path, &nodes);
    // Every tail of every path, and every identifier, with the tags it could stand for.
    std::map<std::string, std::set<uint32_t>> tails, idents;
    for (const auto &p : nodes) {
        // The sets hold tags, not nodes. With "id" of tag 1 under a and of tag 2 under b, ID maps
        // to two tags and the names become A_ID and B_ID; if both had the same tag, ID would do
        // for both.
        for (size_t k = 1; k <= p.size(); ++k) {
            tails[tail(p, k)].insert(p.back()->tag);
            idents[ident_of(tail(p, k))].insert(p.back()->tag);
        }
    }
    std::map<std::string, uint32_t> named;
    auto add = [&](const std::string &ident, uint32_t value, const Node *n) {
        // emplace keeps an existing entry, so a name met again with the same value is accepted
        // without a second row in out.
        const auto [at, fresh] = named.emplace(ident, value);
        if (fresh) out->push_back({ident, value, n->path()});
        if (at->second == value) return true;
        *why = n->path() + ": " + ident + " stands for two values";
        return false;
    };
    for (const auto &p : nodes) {
        // The shortest tail whose identifier no node of another tag can
        // have; where tails that differ read alike ("a-b/c", "a/b-c") and
        // there is none, the shortest tail of its own.
        size_t k = 1;
        while (k <= p.size() && idents[ident_of(tail(p, k))].size() > 1) ++k;
        if (k > p.size()) {
            k = 1;
            while (tails[tail(p, k)].size() > 1) ++k;  // the whole path is the node's own
        }
        const std::string id = ident_of(tail(p, k));
        if (!add(prefix + "_TAG_" + id, p.back()->tag, p.back())) return false;
        // The identifier was chosen by tag, not by namespace id, so two namespace roots of one tag
        // that end up with the same identifier but different ids make this fail.
        if (p.back()->ns_root && !add(prefix + "_NS_" + id, p.back()->ns, p.back())) return false;
    }
    return true;
}

// decode_at reads the fields in exactly this order and with these flag bits, so a change here
// needs the same change there. Parent and key pointers are not sent; the reader rebuilds them from
// the nesting and the key names.
void encode(vwire::Writer &w, const Node &n) {
    w.str(n.name).u32(n.tag).u32(n.ns).u8(n.kind).u32(n.type);
    w.u8(static_cast<uint8_t>((n.presence ? 1 : 0) | (n.oper ? 2 : 0) | (n.ns_root ? 4 : 0)));
    w.str(n.callpoint).str(n.actionpoint).str(n.valpoint);
    w.u32(static_cast<uint32_t>(n.key_names.size()));
    for (const std::string &k : n.key_names) w.str(k);
    w.u32(static_cast<uint32_t>(n.children.size()));
    for (const auto &c : n.children) encode(w, *c);
}

namespace {

std::unique_ptr<Node> decode_at(vwire::Reader &r, int depth, uint32_t *budget) {
    auto n = std::make_unique<Node>();
    // The depth limit bounds the recursion and the shared budget the total number of nodes, which
    // the per-node child limit alone would not. A failed read still returns a node, never null, so
    // the caller has to ask the reader whether it went well.
    if (depth > kMaxDepth + 2 || (*budget)-- == 0) {
        r.fail();
        return n;
    }
    n->name = r.str(vwire::kMaxName);
    n->tag = r.u32();
    n->ns = r.u32();
    n->kind = static_cast<Kind>(r.u8());
    n->type = r.u32();
    const uint8_t flags = r.u8();
    n->presence = flags & 1;
    n->oper = flags & 2;
    n->ns_root = flags & 4;
    n->callpoint = r.str(vwire::kMaxName);
    n->actionpoint = r.str(vwire::kMaxName);
    n->valpoint = r.str(vwire::kMaxName);
    const uint32_t nkeys = r.u32();
    if (nkeys >= VARDIS_MAXKEYLEN) r.fail();
    // Testing r.ok() on each round ends the loop as soon as the input runs out, whatever count it
    // announced.
    for (uint32_t i = 0; i < nkeys && r.ok(); ++i) n->key_names.push_back(r.str(vwire::kMaxName));
    const uint32_t nchildren = r.u32();
    if (nchildren > vwire::kMaxItems) r.fail();
    for (uint32_t i = 0; i < nchildren && r.ok(); ++i) {
        auto c = decode_at(r, depth + 1, budget);
        c->parent = n.get();
        n->children.push_back(std::move(c));
    }
    // The keys point at children, so they can be resolved only after the children are read. A key
    // name without a matching child fails the whole read.
    for (const std::string &k : n->key_names) {
        const Node *leaf = n->child(k);
        if (leaf == nullptr) {
            r.fail();
            break;
        }
        n->keys.push_back(leaf);
    }
    return n;
}

}  // namespace

std::unique_ptr<Node> decode(vwire::Reader &r) {
    // One budget serves the entire tree, so kMaxItems limits all its nodes together.
    uint32_t budget = vwire::kMaxItems;
    return decode_at(r, 0, &budget);
}

}  // namespace vschema
