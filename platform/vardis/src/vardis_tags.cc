// vardis_tags <schema file> <PREFIX> <header> [<bindings file> <header>]...
// writes the names of the schema's tags and namespaces (vschema::tag_names)
// as a C header, so that the handlers of a process compare and reply with
// the values the agent serves; and for each bindings file, the header of
// its field tables (fields.hpp). The build runs it for each schema; the
// headers are never edited.
#include <stdio.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fields.hpp"
#include "schema.hpp"

namespace {

bool read_file(const std::string &path, std::string *text, std::string *why) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    if (!in.good() && !in.eof()) {
        *why = path + ": cannot read";
        return false;
    }
    *text = s.str();
    return true;
}

bool write_file(const std::string &path, const std::string &text, std::string *why) {
    std::ofstream out(path, std::ios::trunc);
    out << text;
    out.close();
    if (!out) *why = path + ": cannot write";
    return static_cast<bool>(out);
}

std::string base_name(const std::string &path) { return path.substr(path.find_last_of('/') + 1); }

std::string tags_header(const std::vector<vschema::Named> &names, const std::string &prefix, const std::string &file) {
    std::ostringstream h;
    h << "/* The tags and namespaces of " << file << ", written by vardis_tags. */\n"
      << "#ifndef " << prefix << "_TAGS_H\n#define " << prefix << "_TAGS_H\n\n";
    for (const vschema::Named &n : names) {
        char value[16];
        snprintf(value, sizeof value, "0x%08xu", n.value);
        h << "#define " << n.ident << " " << value << " /* " << n.path << " */\n";
    }
    h << "\n#endif\n";
    return h.str();
}

bool fields_header(const vschema::Schema &schema, const std::string &prefix, const std::string &source,
                   const std::string &header, std::string *why) {
    std::string text;
    std::vector<vschema::FieldTable> tables;
    return read_file(source, &text, why) && vschema::field_tables(schema, text, source, &tables, why) &&
           write_file(header, vschema::field_header(tables, prefix, base_name(source)), why);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 4 || argc % 2 != 0) {
        fprintf(stderr, "usage: vardis_tags <schema file> <PREFIX> <header> [<bindings file> <header>]...\n");
        return 2;
    }
    const std::string source = argv[1], prefix = argv[2], header = argv[3];
    std::string text, why;
    vschema::Schema schema;
    std::vector<vschema::Named> names;
    bool ok = read_file(source, &text, &why) && schema.load(text, source, &why) &&
              vschema::tag_names(schema, prefix, &names, &why) &&
              write_file(header, tags_header(names, prefix, base_name(source)), &why);
    for (int i = 4; ok && i < argc; i += 2) ok = fields_header(schema, prefix, argv[i], argv[i + 1], &why);
    if (!ok) {
        fprintf(stderr, "vardis_tags: %s\n", why.c_str());
        return 1;
    }
    return 0;
}
