// The agent's configuration data: trees of nodes under the schema, paths
// resolved against both, edits and the changes between two trees.
#ifndef VARDIS_DATA_HPP
#define VARDIS_DATA_HPP

#include <memory>
#include <string>
#include <vector>

#include "schema.hpp"
#include "wire.hpp"

namespace vdata {

// A node of data: the root, a container, a list entry (keys) or a leaf
// (value). Children are kept in schema order, a list's entries by key.
// Non-presence containers exist only while something is inside them.
struct DNode {
    const vschema::Node *s = nullptr;
    std::vector<vwire::Value> keys;
    vwire::Value value;
    std::vector<std::unique_ptr<DNode>> children;

    std::unique_ptr<DNode> clone() const;
};

// The steps of a path text: relative ones start at cwd; [n] picks the n-th
// entry of root's data. why tells what the schema or the data lacks.
bool resolve(const vschema::Schema &schema, const DNode &root, const vschema::Steps &cwd, const std::string &text,
             vschema::Steps *out, std::string *why);

// The node at steps (an entry, leaf or container); null when absent. A
// list without keys has no node: its entries are counted by count().
const DNode *find(const DNode &root, const vschema::Steps &steps);
// Entries of the list the last step names (its steps end with the list, unkeyed).
int count(const DNode &root, const vschema::Steps &steps);
// The n-th entry's keys of that list; false when it has fewer.
bool entry_keys(const DNode &root, const vschema::Steps &steps, int n, std::vector<vwire::Value> *keys);

// Edits. create: a list entry (with its key leaves), a presence container
// or an empty leaf; set: a value leaf; both make the entries and presence
// containers that lead there only when parents is set (containers without
// presence always). remove: the node and what is inside, and containers
// left empty. Each returns false and why (VARDIS_ERR_* in *code) without
// changing the tree.
bool create(DNode &root, const vschema::Steps &steps, bool parents, int *code, std::string *why);
bool set(DNode &root, const vschema::Steps &steps, const vwire::Value &v, bool parents, int *code, std::string *why);
bool remove(DNode &root, const vschema::Steps &steps, int *code, std::string *why);

// The changes from old to neu below the node at steps (a subscription's
// root), in schema and key order.
std::vector<vwire::Change> diff(const DNode &old_root, const DNode &new_root, const vschema::Steps &steps);

// Nodes whose new content a validation point checks: created or set leaves
// that name one, with their steps and new value.
struct Checked {
    const vschema::Node *leaf;
    vschema::Steps steps;
    vwire::Value value;
};
std::vector<Checked> to_validate(const DNode &old_root, const DNode &new_root);

// The data at steps as a tree for the tool; false when absent.
bool to_tree(const DNode &root, const vschema::Steps &steps, vwire::Tree *out);

}  // namespace vdata

#endif
