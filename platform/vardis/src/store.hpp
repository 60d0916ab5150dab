// The agent's running configuration on disk: what a commit applied, read
// back when the agent starts again. The file holds the edits that rebuild
// the tree (a create for each list entry, presence container and empty
// leaf, a set for each valued leaf), each by its key path, so that it is
// checked against the schema of the agent that reads it.
#ifndef VARDIS_STORE_HPP
#define VARDIS_STORE_HPP

#include <memory>
#include <string>
#include <vector>

#include "data.hpp"
#include "schema.hpp"

namespace vstore {

// The file: $VARDIS_STORE, default "/var/lib/vardis/running.conf", under $FABRIC_ROOT.
std::string path();

// Writes root to path in full (a new file moved over the old one, synced),
// making its folder; false and why, the old file left as it was.
bool save(const vdata::DNode &root, const std::string &path, std::string *why);

// Reads path into *out (a new tree under the schema's root). No file: an
// empty tree. An edit the schema no longer takes is left out and named in
// *skipped. False and why when the file cannot be read or is not one of
// ours; *out is then an empty tree.
bool load(const vschema::Schema &schema, const std::string &path, std::unique_ptr<vdata::DNode> *out,
          std::vector<std::string> *skipped, std::string *why);

}  // namespace vstore

#endif
