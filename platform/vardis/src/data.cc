// The agent's configuration data (see data.hpp).
#include "data.hpp"

#include <algorithm>

namespace vdata {

namespace {

using vschema::kContainer;
using vschema::kEmpty;
using vschema::kLeaf;
using vschema::kList;
using vschema::Node;
using vschema::Step;
using vschema::Steps;
using vwire::Value;

// The position of child among parent's schema children, which insert uses as the sort rank of data
// nodes. It matches by address, so both must come from the same schema tree; a node that is not a
// direct child gives -1.
int schema_index(const Node *parent, const Node *child) {
    for (size_t i = 0; i < parent->children.size(); ++i) {
        if (parent->children[i].get() == child) return static_cast<int>(i);
    }
    return -1;
}

// Orders two key lists by the first key that differs, and puts a shorter list before a longer one
// that begins with it. Keys (1, 5) come before (2, 0), as the second keys are never reached. Nodes
// without keys compare equal, which lets diff_children pair containers and leaves the same way as
// entries.
int compare_keys(const std::vector<Value> &a, const std::vector<Value> &b) {
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        int c = vwire::compare(a[i], b[i]);
        if (c != 0) return c;
    }
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

bool same_keys(const std::vector<Value> &a, const std::vector<Value> &b) { return compare_keys(a, b) == 0; }

// A keyed step must match the entry's keys as well, while an unkeyed one takes the first child of
// that schema node. For a list, callers therefore rule out missing keys first, as find and
// config_node do. The pointer still belongs to the tree and lasts until that child is erased.
DNode *child_at(const DNode &at, const Step &st) {
    for (const auto &c : at.children) {
        if (c->s == st.node && (!st.keyed || same_keys(c->keys, st.keys))) return c.get();
    }
    return nullptr;
}

// Where a new child belongs: schema order, then key order.
void insert(DNode &parent, std::unique_ptr<DNode> child) {
    const int idx = schema_index(parent.s, child->s);
    auto it = parent.children.begin();
    for (; it != parent.children.end(); ++it) {
        const int other = schema_index(parent.s, (*it)->s);
        // Stops at the first sibling that must follow the new child: one of a later schema node,
        // or a greater key in the same list. With entries 1 and 4 in place, 3 goes before 4. The
        // merge in diff_children and the numbering in entry_keys rest on this order, so edits add
        // children through here.
        if (other > idx || (other == idx && compare_keys((*it)->keys, child->keys) > 0)) break;
    }
    parent.children.insert(it, std::move(child));
}

// Turns C_BUF into C_STR and leaves the content as it is, so a leaf holds text under one kind
// however it was given. Both new_node and set pass values through here before a leaf keeps them.
Value stored(const Value &key) {
    Value v = key;
    if (v.type == C_BUF) v.type = C_STR;
    return v;
}

// A new node of a step: a list entry gets its key leaves.
std::unique_ptr<DNode> new_node(const Step &st) {
    auto n = std::make_unique<DNode>();
    n->s = st.node;
    if (st.keyed) {
        n->keys = st.keys;
        // Key k of the step pairs with key k of the schema, so a step must carry its keys in the
        // schema's order and no more of them than the list has. Each key is held twice: in keys,
        // for lookup and ordering, and as a leaf that reads like any other child.
        for (size_t k = 0; k < st.keys.size(); ++k) {
            auto leaf = std::make_unique<DNode>();
            leaf->s = st.node->keys[k];
            leaf->value = stored(st.keys[k]);
            insert(*n, std::move(leaf));
        }
    }
    return n;
}

// Returns false so that a caller can report a failure and leave in one statement. Both pointers
// are written without a test and must be valid.
bool fail(int *code, std::string *why, int c, const std::string &w) {
    *code = c;
    *why = w;
    return false;
}

// The test that create, set and remove run first. It looks at the steps on the way as well as the
// last, so a node below operational data is refused, and parent_of can count on keys at every list
// step.
bool config_node(const Steps &steps, int *code, std::string *why) {
    if (steps.empty()) return fail(code, why, VARDIS_ERR_BADPATH, "the root is not a node to edit");
    for (const Step &st : steps) {
        if (st.node->oper)
            return fail(code, why, VARDIS_ERR_BADPATH,
                        vschema::show(steps) + " is operational data, not configuration");
        if (st.node->kind == kList && !st.keyed)
            return fail(code, why, VARDIS_ERR_BADPATH, "name an entry of the list " + st.node->path());
    }
    const Step &last = steps.back();
    // An entry is found and ordered by its keys vector, so a changed key leaf would no longer
    // agree with it or with the entry's place in the list. A key leaf comes with its entry in
    // new_node and goes when the entry is removed.
    if (steps.size() >= 2 && last.node->kind == kLeaf && steps[steps.size() - 2].node->is_key(last.node)) {
        return fail(code, why, VARDIS_ERR_BADPATH, "the key " + vschema::show(steps) + " cannot change");
    }
    return true;
}

// The parent of the last step, made when parents is set; null and why when absent.
DNode *parent_of(DNode &root, const Steps &steps, bool parents, int *code, std::string *why) {
    DNode *at = &root;
    // The bound leaves out the last step: for /a/b/c the walk ends at b, and the caller deals with
    // c. A path of one step gives the root.
    for (size_t i = 0; i + 1 < steps.size(); ++i) {
        const Step &st = steps[i];
        DNode *next = child_at(*at, st);
        if (next == nullptr) {
            const bool implicit = st.node->kind == kContainer && !st.node->presence;
            if (!implicit && !parents) {
                // The message names the path only as far as the first absent node, so /a/b/c with
                // no b reports /a/b.
                Steps upto(steps.begin(), steps.begin() + static_cast<long>(i) + 1);
                fail(code, why, VARDIS_ERR_NOEXISTS, vschema::show(upto) + " does not exist");
                return nullptr;
            }
            auto n = new_node(st);
            // Taken before ownership moves into the tree. The insert moves the unique_ptr and not
            // the node, so next stays valid.
            next = n.get();
            insert(*at, std::move(n));
        }
        at = next;
    }
    return at;
}

// The steps are those of the node just erased, so the walk starts at its parent. When the last
// leaf goes from /a/b/c, b is tested and dropped, then a if that left it empty. The first list
// entry, presence container or container with content ends the walk.
void prune(DNode &root, const Steps &steps) {
    // Drops the non-presence containers left empty, innermost first.
    for (size_t depth = steps.size(); depth-- > 1;) {
        Steps upto(steps.begin(), steps.begin() + static_cast<long>(depth));
        const Step &st = upto.back();
        if (st.node->kind != kContainer || st.node->presence) return;
        DNode *parent = &root;
        // Nodes hold no pointer to their parent, so it is looked up from the root again at each
        // depth.
        for (size_t i = 0; i + 1 < upto.size() && parent != nullptr; ++i) parent = child_at(*parent, upto[i]);
        if (parent == nullptr) return;
        auto it = std::find_if(parent->children.begin(), parent->children.end(),
                               [&](const std::unique_ptr<DNode> &c) { return c->s == st.node; });
        if (it == parent->children.end() || !(*it)->children.empty()) return;
        parent->children.erase(it);
    }
}

// Rows run from the innermost outwards, so the child's tag goes in at the front and an entry's
// keys go in front of that. Below the row (a), entry 7 of list b gets (7), (b), (a). The path
// passed in is copied because siblings share it.
vwire::KeyPath child_kp(const vwire::KeyPath &kp, const DNode &c) {
    vwire::KeyPath out = kp;
    out.rows.insert(out.rows.begin(), vwire::Row{Value::xmltag(c.s->tag, c.s->ns)});
    if (c.s->kind == kList) {
        vwire::Row keys = c.keys;
        out.rows.insert(out.rows.begin(), keys);
    }
    return out;
}

// Keeps the stored order, so a list's entries come out by key. A null d gives no nodes, which is
// how a missing side of a diff, or a missing parent in entry_keys and to_tree, counts as empty.
std::vector<const DNode *> of_node(const DNode *d, const Node *s) {
    std::vector<const DNode *> out;
    if (d == nullptr) return out;
    for (const auto &c : d->children) {
        if (c->s == s) out.push_back(c.get());
    }
    return out;
}

void diff_children(const DNode *o, const DNode *n, const Node &sn, const vwire::KeyPath &kp,
                   std::vector<vwire::Change> *out);

// A leaf that holds a value: false when the value stays.
bool value_change(const DNode *o, const DNode *n, vwire::Change *c) {
    // At least one side is not null, so past this test the leaf was set, replaced or deleted. A
    // new leaf and a replaced value share kMopValueSet; has_old tells them apart.
    if (o != nullptr && n != nullptr && o->value == n->value) return false;
    c->op = n != nullptr ? vwire::kMopValueSet : vwire::kMopDeleted;
    c->has_old = o != nullptr;
    if (o != nullptr) c->old_value = o->value;
    c->has_new = n != nullptr;
    if (n != nullptr) c->new_value = n->value;
    return true;
}

// A node that exists or not (an empty leaf, an entry, a presence
// container): false when it stays and nothing under it changes.
bool existence_change(const DNode *o, const DNode *n, const Node &s, vwire::Change *c) {
    if (o != nullptr && n != nullptr) {
        // Reads c->kp as the prefix of the children's paths, so change_for must fill it in before
        // the call.
        diff_children(o, n, s, c->kp, &c->children);
        if (c->children.empty()) return false;
        c->op = vwire::kMopModified;
        return true;
    }
    c->op = n != nullptr ? vwire::kMopCreated : vwire::kMopDeleted;
    // A created node lists its content as changes of its own, compared with nothing. A deleted one
    // is a single change without children, as its removal covers what was inside.
    if (n != nullptr && s.kind != kLeaf) diff_children(nullptr, n, s, c->kp, &c->children);
    return true;
}

// One of o and n may be null, but not both. Nothing is appended for an unchanged node, so an empty
// list of children tells the level above that nothing below it differs.
void change_for(const DNode *o, const DNode *n, const vwire::KeyPath &kp, std::vector<vwire::Change> *out) {
    const DNode &any = n != nullptr ? *n : *o;
    const Node &s = *any.s;
    vwire::Change c;
    c.kp = child_kp(kp, any);
    if (s.kind == kLeaf && s.type != kEmpty) {
        if (!value_change(o, n, &c)) return;
    } else if (s.kind == kLeaf || s.kind == kList || s.presence) {
        if (!existence_change(o, n, s, &c)) return;
    } else {
        // A container without presence has no existence to report. It is kMopModified even when it
        // appears or vanishes whole, and the changes inside it tell which.
        diff_children(o, n, s, c.kp, &c.children);
        if (c.children.empty()) return;
        c.op = vwire::kMopModified;
    }
    out->push_back(std::move(c));
}

void diff_children(const DNode *o, const DNode *n, const Node &sn, const vwire::KeyPath &kp,
                   std::vector<vwire::Change> *out) {
    for (const auto &sc : sn.children) {
        // An entry's keys are already in its path, and other keys would make it another entry, so
        // key leaves yield no changes.
        if (sn.kind == kList && sn.is_key(sc.get())) continue;
        std::vector<const DNode *> olds = of_node(o, sc.get()), news = of_node(n, sc.get());
        size_t i = 0, j = 0;
        while (i < olds.size() || j < news.size()) {
            // Merges two runs sorted by key; when one side has run out, the other is taken. With
            // old entries 1, 3 and new entries 2, 3, entry 1 is deleted, 2 is created and 3 is
            // compared with its old self. Out of order, one entry could show up as both deleted
            // and created.
            int c = i == olds.size() ? 1 : j == news.size() ? -1 : compare_keys(olds[i]->keys, news[j]->keys);
            if (c < 0) {
                change_for(olds[i++], nullptr, kp, out);
            } else if (c > 0) {
                change_for(nullptr, news[j++], kp, out);
            } else {
                change_for(olds[i++], news[j++], kp, out);
            }
        }
    }
}

// Walks the new tree only, so deleted leaves are not collected. Here o is the matching old node or
// null, and below a null o each leaf that names a validation point counts as new.
void checked_below(const DNode *o, const DNode &n, const Steps &steps, std::vector<Checked> *out) {
    for (const auto &c : n.children) {
        Step st;
        st.node = c->s;
        st.keyed = c->s->kind == kList;
        st.keys = c->keys;
        Steps here = steps;
        here.push_back(st);
        const DNode *oc = o != nullptr ? child_at(*o, st) : nullptr;
        if (c->s->kind == kLeaf) {
            if (!c->s->valpoint.empty() && (oc == nullptr || !(oc->value == c->value))) {
                out->push_back(Checked{c->s, here, c->value});
            }
            continue;
        }
        checked_below(oc, *c, here, out);
    }
}

void tree_of(const DNode &d, vwire::Tree *t) {
    // A node without a schema node becomes a tree with an empty name and tag 0.
    t->name = d.s != nullptr ? d.s->name : "";
    t->tag = d.s != nullptr ? d.s->tag : 0;
    t->entry = d.s != nullptr && d.s->kind == kList;
    t->leaf = d.s != nullptr && d.s->kind == kLeaf;
    t->keys = d.keys;
    t->value = d.value;
    for (const auto &c : d.children) {
        t->children.emplace_back();
        // The reference from back() holds during the call, since the recursion grows the child's
        // own vector and not this one.
        tree_of(*c, &t->children.back());
    }
}

}  // namespace

// The copy shares the schema nodes, which must outlive both trees. Children are appended as they
// stand, because the source is already in order.
std::unique_ptr<DNode> DNode::clone() const {
    auto n = std::make_unique<DNode>();
    n->s = s;
    n->keys = keys;
    n->value = value;
    for (const auto &c : children) n->children.push_back(c->clone());
    return n;
}

namespace {

// The keys of "list{k ...}" in the kinds of the list's keys.
bool parse_keys(const vschema::Element &e, const Node *n, Step *st, std::string *why) {
    if (e.keys.size() != n->keys.size()) {
        *why = "the list " + n->path() + " has " + std::to_string(n->keys.size()) + " key(s), " +
               std::to_string(e.keys.size()) + " given";
        return false;
    }
    for (size_t k = 0; k < e.keys.size(); ++k) {
        Value v;
        std::string w;
        // Each text is parsed by the type of the key leaf at the same position, so the path must
        // give its keys in the schema's order.
        if (!vschema::parse_value(e.keys[k], n->keys[k]->type, true, &v, &w)) {
            *why = "key " + n->keys[k]->name + " of " + n->path() + ": " + w;
            return false;
        }
        st->keys.push_back(std::move(v));
    }
    st->keyed = true;
    return true;
}

// One element of a path below steps, as a step.
bool resolve_element(const vschema::Schema &schema, const DNode &root, const Steps &steps, const vschema::Element &e,
                     Step *st, std::string *why) {
    const Node *at = steps.empty() ? &schema.root() : steps.back().node;
    // An unkeyed list stands for all its entries, while a child belongs to one, so the path must
    // pick an entry before it goes deeper.
    if (!steps.empty() && at->kind == kList && !steps.back().keyed) {
        *why = "name an entry of the list " + vschema::show(steps) + " before '" + e.name + "'";
        return false;
    }
    const Node *n = at->child(e.name);
    if (n == nullptr) {
        *why = "the schema has no '" + e.name + "' under " + vschema::show(steps);
        return false;
    }
    st->node = n;
    if ((e.keyed || e.index >= 0) && n->kind != kList) {
        *why = vschema::show(steps) + "/" + e.name + " is not a list";
        return false;
    }
    if (e.keyed) return parse_keys(e, n, st, why);
    if (e.index >= 0) {
        // The step is still unkeyed, so list names the list itself, as entry_keys and count
        // expect. The index is then replaced by the keys found there, and the step keeps naming
        // that entry even if later edits shift the numbering.
        Steps list = steps;
        list.push_back(*st);
        if (!entry_keys(root, list, e.index, &st->keys)) {
            *why = vschema::show(list) + "[" + std::to_string(e.index) + "]: the list has " +
                   std::to_string(count(root, list)) + " entries";
            return false;
        }
        st->keyed = true;
    }
    return true;
}

}  // namespace

// Resolves elements left to right, each against the steps before it. Names are looked up in the
// schema alone, so a path to absent data still resolves; root is read only for [n]. On failure
// *out is left as it was.
bool resolve(const vschema::Schema &schema, const DNode &root, const Steps &cwd, const std::string &text, Steps *out,
             std::string *why) {
    bool absolute = false;
    std::vector<vschema::Element> elements;
    if (!vschema::parse_path(text, &absolute, &elements, why)) return false;
    Steps steps = absolute ? Steps{} : cwd;
    for (const vschema::Element &e : elements) {
        Step st;
        if (!resolve_element(schema, root, steps, e, &st, why)) return false;
        steps.push_back(std::move(st));
    }
    *out = std::move(steps);
    return true;
}

const DNode *find(const DNode &root, const Steps &steps) {
    const DNode *at = &root;
    for (const Step &st : steps) {
        // Without this test child_at would match the first entry, and the path of a list would
        // pass for that entry.
        if (st.node->kind == kList && !st.keyed) return nullptr;
        at = child_at(*at, st);
        if (at == nullptr) return nullptr;
    }
    return at;
}

int count(const DNode &root, const Steps &steps) {
    if (steps.empty()) return 0;
    Steps parent(steps.begin(), steps.end() - 1);
    const DNode *p = find(root, parent);
    // Uses only the node of the last step, not its keys. An absent parent counts as no entries.
    return p == nullptr ? 0 : static_cast<int>(of_node(p, steps.back().node).size());
}

bool entry_keys(const DNode &root, const Steps &steps, int n, std::vector<Value> *keys) {
    if (steps.empty() || n < 0) return false;
    Steps parent(steps.begin(), steps.end() - 1);
    const DNode *p = find(root, parent);
    std::vector<const DNode *> entries = of_node(p, steps.back().node);
    // The index counts from 0, so of three entries 2 is the last to pass. An absent parent leaves
    // entries empty and fails here too.
    if (static_cast<size_t>(n) >= entries.size()) return false;
    *keys = entries[static_cast<size_t>(n)]->keys;
    return true;
}

bool create(DNode &root, const Steps &steps, bool parents, int *code, std::string *why) {
    if (!config_node(steps, code, why)) return false;
    const Step &last = steps.back();
    if (last.node->kind == kLeaf && last.node->type != kEmpty) {
        return fail(code, why, VARDIS_ERR_BADTYPE, vschema::show(steps) + " takes a value");
    }
    if (last.node->kind == kContainer && !last.node->presence) {
        return fail(code, why, VARDIS_ERR_BADTYPE, vschema::show(steps) + " is not a presence container");
    }
    // Must come before the insert, which does not look for duplicates and would put a second node
    // beside the first.
    if (find(root, steps) != nullptr)
        return fail(code, why, VARDIS_ERR_ALREADY_EXISTS, vschema::show(steps) + " exists already");
    DNode *parent = parent_of(root, steps, parents, code, why);
    if (parent == nullptr) return false;
    insert(*parent, new_node(last));
    return true;
}

bool set(DNode &root, const Steps &steps, const Value &v, bool parents, int *code, std::string *why) {
    if (!config_node(steps, code, why)) return false;
    const Node &leaf = *steps.back().node;
    if (leaf.kind != kLeaf || leaf.type == kEmpty) {
        return fail(code, why, VARDIS_ERR_BADTYPE, vschema::show(steps) + " is not a leaf with a value");
    }
    // The value is tested before parent_of, which may add nodes to the tree.
    if (!vschema::value_fits(v, leaf.type)) {
        return fail(code, why, VARDIS_ERR_BADTYPE, vschema::show(steps) + " is a " + vschema::type_name(leaf.type));
    }
    DNode *parent = parent_of(root, steps, parents, code, why);
    if (parent == nullptr) return false;
    DNode *have = child_at(*parent, steps.back());
    if (have == nullptr) {
        auto n = std::make_unique<DNode>();
        n->s = &leaf;
        have = n.get();
        insert(*parent, std::move(n));
    }
    have->value = stored(v);
    return true;
}

bool remove(DNode &root, const Steps &steps, int *code, std::string *why) {
    if (!config_node(steps, code, why)) return false;
    Steps parent_steps(steps.begin(), steps.end() - 1);
    // The cast only takes off the const that find adds, as root itself is not const. For a path of
    // one step parent_steps is empty and find gives the root.
    DNode *parent = const_cast<DNode *>(find(root, parent_steps));
    DNode *node = parent != nullptr ? child_at(*parent, steps.back()) : nullptr;
    if (node == nullptr) return fail(code, why, VARDIS_ERR_NOEXISTS, vschema::show(steps) + " does not exist");
    auto it = std::find_if(parent->children.begin(), parent->children.end(),
                           [&](const std::unique_ptr<DNode> &c) { return c.get() == node; });
    parent->children.erase(it);
    // Comes after the erase, because prune tests whether the containers are empty now.
    prune(root, steps);
    return true;
}

std::vector<vwire::Change> diff(const DNode &old_root, const DNode &new_root, const Steps &steps) {
    std::vector<vwire::Change> out;
    const DNode *o = find(old_root, steps), *n = find(new_root, steps);
    if (o == nullptr && n == nullptr) return out;
    const Node &sn = steps.empty() ? *old_root.s : *steps.back().node;
    // The node at steps gets no change of its own; the comparison starts with its children. If one
    // tree lacks the node, its null side makes the content of the other count as created or
    // deleted.
    diff_children(o, n, sn, vschema::to_keypath(steps), &out);
    return out;
}

std::vector<Checked> to_validate(const DNode &old_root, const DNode &new_root) {
    std::vector<Checked> out;
    checked_below(&old_root, new_root, {}, &out);
    return out;
}

bool to_tree(const DNode &root, const Steps &steps, vwire::Tree *out) {
    *out = vwire::Tree{};
    // A list without keys has no data node, so its entries are gathered under a tree node made
    // from the schema. This branch returns true even when there are no entries, with children left
    // empty.
    if (!steps.empty() && steps.back().node->kind == kList && !steps.back().keyed) {
        Steps parent(steps.begin(), steps.end() - 1);
        const DNode *p = find(root, parent);
        out->name = steps.back().node->name;
        out->tag = steps.back().node->tag;
        for (const DNode *e : of_node(p, steps.back().node)) {
            out->children.emplace_back();
            tree_of(*e, &out->children.back());
        }
        return true;
    }
    const DNode *d = find(root, steps);
    if (d == nullptr) return false;
    tree_of(*d, out);
    return true;
}

}  // namespace vdata
