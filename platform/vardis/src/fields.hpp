// Field bindings: the leaves of a schema list that a handler reads straight
// from a field of a C record, as tables the build writes into a header.
//
// Bindings file: one statement a line; "#" starts a comment.
//
//   list <path>        the list (or container) whose leaves the next rows name
//   table <NAME>       a table (NAME: capitals, digits, '_'); its rows follow
//   <leaf> [<field>]   a leaf of the list and the record's field that holds
//                      it (member, member[2], member.part); without one, the
//                      leaf's name with '_' for '-'
//
// A row takes its tag and kind from the schema; the leaf is bool, uint8,
// uint32 or uint64 (a field's unsigned value). Rows keep the file's order.
#ifndef VARDIS_FIELDS_HPP
#define VARDIS_FIELDS_HPP

#include <string>
#include <vector>

#include "schema.hpp"

namespace vschema {

struct FieldRow {
    std::string leaf;
    uint32_t tag = 0;
    uint32_t type = C_NONE;
    std::string field;
};

struct FieldTable {
    std::string name;
    std::string list;  // the path of the list its leaves are in
    std::vector<FieldRow> rows;
};

// The tables of a bindings file; false and why ("<source>:<line>: ...").
bool field_tables(const Schema &s, const std::string &text, const std::string &source, std::vector<FieldTable> *out,
                  std::string *why);

// A header of the tables: for each, PREFIX_FIELDS_<NAME>(X), the list of
// X(tag, kind, field) of its rows (kind: C_BOOL, C_UINT8, ...).
std::string field_header(const std::vector<FieldTable> &tables, const std::string &prefix, const std::string &file);

}  // namespace vschema

#endif
