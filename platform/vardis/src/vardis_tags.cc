// vardis_tags <schema file> <PREFIX> <header>: writes the names of the
// schema's tags and namespaces (vschema::tag_names) as a C header, so that
// the handlers of a process compare and reply with the values the agent
// serves. The build runs it for each schema; the header is never edited.
#include <stdio.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "schema.hpp"

int main(int argc, char **argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: vardis_tags <schema file> <PREFIX> <header>\n");
        return 2;
    }
    const std::string source = argv[1], prefix = argv[2], header = argv[3];
    std::ifstream in(source);
    std::stringstream text;
    text << in.rdbuf();
    vschema::Schema schema;
    std::vector<vschema::Named> names;
    std::string why;
    if (!in.good() && !in.eof()) why = source + ": cannot read";
    if (!why.empty() || !schema.load(text.str(), source, &why) || !vschema::tag_names(schema, prefix, &names, &why)) {
        fprintf(stderr, "vardis_tags: %s\n", why.c_str());
        return 1;
    }
    const std::string file = source.substr(source.find_last_of('/') + 1);
    std::ostringstream h;
    h << "/* The tags and namespaces of " << file << ", written by vardis_tags. */\n"
      << "#ifndef " << prefix << "_TAGS_H\n#define " << prefix << "_TAGS_H\n\n";
    for (const vschema::Named &n : names) {
        char value[16];
        snprintf(value, sizeof value, "0x%08xu", n.value);
        h << "#define " << n.ident << " " << value << " /* " << n.path << " */\n";
    }
    h << "\n#endif\n";
    std::ofstream out(header, std::ios::trunc);
    out << h.str();
    out.close();
    if (!out) {
        fprintf(stderr, "vardis_tags: %s: cannot write\n", header.c_str());
        return 1;
    }
    return 0;
}
