// Reader of the golden wire files (test/golden.txt of each codec library):
//
//   # comment
//   case <identifier>
//   type <message name without package>
//   hex <bytes, spaces allowed; nothing for zero bytes>
//   text <protobuf text format of the record; continuation lines start with whitespace>
//   expect <decode result>          (instead of text, for input the decoder refuses)
//
// A case whose identifier ends in "_decode_only" holds input that is not the
// encoder's own output; its text is checked in the decode direction only.
#ifndef GENSC_GOLDEN_HPP
#define GENSC_GOLDEN_HPP

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace gensc_test {

struct GoldenCase {
    std::string file;
    int line = 0;  // of the "case" line
    std::string id;
    std::string type;
    std::vector<uint8_t> bytes;
    bool has_hex = false;
    bool has_text = false;
    std::string text;
    bool has_expect = false;
    int32_t expect = 0;
    bool decode_only = false;
};

inline void PrintTo(const GoldenCase &c, std::ostream *os) { *os << c.id << " (" << c.type << ")"; }

// Parses one file; false with a message naming file and line on bad input.
bool parse_golden(const std::string &path, std::vector<GoldenCase> *out, std::string *error);

}  // namespace gensc_test

#endif
