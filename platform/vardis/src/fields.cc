// Field bindings (see fields.hpp).
#include "fields.hpp"

#include <ctype.h>
#include <stdio.h>

#include <algorithm>
#include <set>
#include <sstream>

namespace vschema {

namespace {

struct KindName {
    uint32_t type;
    const char *name;
};
// The kinds a record field's unsigned value can be sent as.
constexpr KindName kKinds[] = {
    {C_BOOL, "C_BOOL"}, {C_UINT8, "C_UINT8"}, {C_UINT32, "C_UINT32"}, {C_UINT64, "C_UINT64"}};

// Doubles as the test of which leaves can be bound: null means that the type is not in kKinds.
// Reader::row refuses those, so field_header prints the name without a test.
const char *kind_name(uint32_t type) {
    for (const KindName &k : kKinds) {
        if (k.type == type) return k.name;
    }
    return nullptr;
}

// "/a/b/c": the node at that absolute path, walked by name; null if none.
const Node *node_at(const Schema &s, const std::string &path) {
    if (path.empty() || path[0] != '/') return nullptr;
    const Node *n = &s.root();
    size_t at = 1;
    while (n != nullptr && at < path.size()) {
        // For the last name find gives npos, which min cuts to the path's length. In /a/bc the
        // names span 1 to 2 and 3 to 5, then at is 6 and the loop ends. The path / skips the loop
        // and gives the root.
        const size_t end = std::min(path.find('/', at), path.size());
        n = n->child(path.substr(at, end - at));
        at = end + 1;
    }
    return n;
}

// Empty text fails as well.
bool all_of(const std::string &text, const char *allowed) {
    return !text.empty() && text.find_first_not_of(allowed) == std::string::npos;
}

constexpr const char *kUpper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";
// What a field expression may hold: names, indexes, members.
constexpr const char *kFieldChars = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_.[]";

// Holds what carries over from one line to the next: the list in force and the leaves the current
// table has bound. The schema and the source name are references and must outlive the reader.
struct Reader {
    const Schema &s;
    const std::string &source;
    std::vector<FieldTable> *out;
    std::string *why;
    int line = 0;
    const Node *list = nullptr;
    std::set<std::string> leaves;  // of the table being read

    bool fail(const std::string &what) {
        *why = source + ":" + std::to_string(line) + ": " + what;
        return false;
    }

    bool list_at(const std::string &path) {
        list = node_at(s, path);
        if (list == nullptr || (list->kind != kList && list->kind != kContainer))
            return fail("no list or container " + path);
        return true;
    }

    bool table(const std::string &name) {
        if (list == nullptr) return fail("table " + name + " before any list");
        if (!all_of(name, kUpper)) return fail("table name " + name + " is not of capitals, digits and '_'");
        for (const FieldTable &t : *out) {
            if (t.name == name) return fail("table " + name + " named twice");
        }
        // A table without rows is noticed only when the next one begins; field_tables makes the
        // same test for the last.
        if (!out->empty() && out->back().rows.empty()) return fail("table " + out->back().name + " has no rows");
        out->push_back({name, list->path(), {}});
        // Starts afresh, so a leaf may be in several tables but only once in each.
        leaves.clear();
        return true;
    }

    bool row(const std::string &leaf, std::string field) {
        if (out->empty()) return fail("leaf " + leaf + " before any table");
        // Here list is not null: a row needs a table, and table refuses to start before a list.
        const Node *n = list->child(leaf);
        if (n == nullptr || n->kind != kLeaf) return fail("no leaf " + leaf + " in " + list->path());
        if (kind_name(n->type) == nullptr)
            return fail("leaf " + leaf + " is " + type_name(n->type) + ", not bool, uint8, uint32 or uint64");
        if (!leaves.insert(leaf).second) return fail("leaf " + leaf + " twice in table " + out->back().name);
        if (field.empty()) {
            field = leaf;
            // A leaf name may hold dashes, which a C member cannot, so rx-bytes is bound to
            // rx_bytes unless the row names a field.
            for (char &c : field) c = c == '-' ? '_' : c;
        }
        if (!all_of(field, kFieldChars)) return fail("field " + field + " is not a member expression");
        out->back().rows.push_back({leaf, n->tag, n->type, field});
        return true;
    }

    // Needs at least one word; field_tables skips blank lines. The words list and table are taken
    // as keywords before any leaf is looked up.
    bool statement(const std::vector<std::string> &words) {
        if (words[0] == "list" || words[0] == "table") {
            if (words.size() != 2) return fail(words[0] + " takes one word");
            return words[0] == "list" ? list_at(words[1]) : table(words[1]);
        }
        if (words.size() > 2) return fail("a row is a leaf and at most a field");
        return row(words[0], words.size() == 2 ? words[1] : "");
    }
};

}  // namespace

bool field_tables(const Schema &s, const std::string &text, const std::string &source, std::vector<FieldTable> *out,
                  std::string *why) {
    out->clear();
    Reader r{s, source, out, why, 0, nullptr, {}};
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        r.line++;
        // Cuts a comment off. Without a # find gives npos and substr keeps the whole line.
        std::istringstream words_of(line.substr(0, line.find('#')));
        std::vector<std::string> words;
        for (std::string w; words_of >> w;) words.push_back(w);
        // The first bad line ends the reading, and the tables read so far stay in *out.
        if (!words.empty() && !r.statement(words)) return false;
    }
    if (out->empty()) *why = source + ": no table";
    if (!out->empty() && out->back().rows.empty()) *why = source + ": table " + out->back().name + " has no rows";
    return !out->empty() && !out->back().rows.empty();
}

std::string field_header(const std::vector<FieldTable> &tables, const std::string &prefix, const std::string &file) {
    // Only the part before the first dot counts, so if-stats.txt gives IF_STATS_FIELDS_H once the
    // loop has replaced the dash and raised the letters.
    std::string guard = file.substr(0, file.find('.')) + "_FIELDS_H";
    for (char &c : guard) c = isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(toupper(c)) : '_';
    std::ostringstream h;
    h << "/* The field tables of " << file << ", written by vardis_tags. */\n"
      << "#ifndef " << guard << "\n#define " << guard << "\n";
    for (const FieldTable &t : tables) {
        // Each table becomes a macro that applies X to its rows, so the code that includes the
        // header defines X to take a tag, a kind and a member.
        h << "\n/* " << t.list << " */\n#define " << prefix << "_FIELDS_" << t.name << "(X)";
        for (const FieldRow &r : t.rows) {
            // The text takes 12 bytes with its end: 0x, eight digits, u and the null.
            char tag[16];
            snprintf(tag, sizeof tag, "0x%08xu", r.tag);
            // The backslash comes before each row and not after it, so the last row ends the macro
            // with no continuation left open.
            h << " \\\n    X(" << tag << ", " << kind_name(r.type) << ", " << r.field << ") /* " << r.leaf << " */";
        }
        h << "\n";
    }
    h << "\n#endif\n";
    return h.str();
}

}  // namespace vschema
