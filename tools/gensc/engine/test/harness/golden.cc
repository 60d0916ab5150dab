#include "golden.hpp"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

namespace gensc_test {
namespace {

bool parse_hex(const std::string &s, std::vector<uint8_t> *out) {
    std::istringstream in(s);
    std::string tok;
    while (in >> tok) {
        if (tok.size() % 2) return false;
        for (size_t i = 0; i < tok.size(); i += 2) {
            if (!std::isxdigit(static_cast<unsigned char>(tok[i])) ||
                !std::isxdigit(static_cast<unsigned char>(tok[i + 1])))
                return false;
            out->push_back(static_cast<uint8_t>(std::stoul(tok.substr(i, 2), nullptr, 16)));
        }
    }
    return true;
}

std::string trim(const std::string &s) {
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

bool ends_with(const std::string &s, const std::string &suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

bool parse_golden(const std::string &path, std::vector<GoldenCase> *out, std::string *error) {
    std::ifstream in(path);
    if (!in) {
        *error = path + ": cannot open";
        return false;
    }
    std::vector<GoldenCase> cases;
    std::set<std::string> ids;
    std::string raw;
    int lineno = 0;
    bool in_text = false;
    auto fail = [&](const std::string &why) {
        *error = path + ":" + std::to_string(lineno) + ": " + why;
        return false;
    };
    auto finish = [&]() -> bool {
        if (cases.empty()) return true;
        const GoldenCase &c = cases.back();
        std::string where = path + ":" + std::to_string(c.line) + ": case " + c.id + ": ";
        if (c.type.empty()) return *error = where + "no type", false;
        if (!c.has_hex) return *error = where + "no hex", false;
        if (c.has_text == c.has_expect) return *error = where + "needs exactly one of text and expect", false;
        return true;
    };
    while (std::getline(in, raw)) {
        ++lineno;
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        if (in_text && !raw.empty() && (raw[0] == ' ' || raw[0] == '\t')) {
            cases.back().text += "\n" + raw;
            continue;
        }
        in_text = false;
        std::string line = trim(raw);
        if (line.empty() || line[0] == '#') continue;
        size_t sp = line.find_first_of(" \t");
        std::string key = line.substr(0, sp);
        std::string rest = sp == std::string::npos ? "" : trim(line.substr(sp));
        if (key == "case") {
            if (!finish()) return false;
            if (rest.empty()) return fail("case without identifier");
            if (!ids.insert(rest).second) return fail("case " + rest + " given twice");
            GoldenCase c;
            c.file = path;
            c.line = lineno;
            c.id = rest;
            c.decode_only = ends_with(rest, "_decode_only");
            cases.push_back(c);
            continue;
        }
        if (cases.empty()) return fail("'" + key + "' before the first case");
        GoldenCase &c = cases.back();
        if (key == "type") {
            c.type = rest;
        } else if (key == "hex") {
            if (c.has_hex) return fail("second hex line");
            c.has_hex = true;
            if (!parse_hex(rest, &c.bytes)) return fail("bad hex bytes");
        } else if (key == "text") {
            if (c.has_text) return fail("second text line");
            c.has_text = true;
            c.text = rest;
            in_text = true;
        } else if (key == "expect") {
            char *end = nullptr;
            long v = std::strtol(rest.c_str(), &end, 10);
            if (rest.empty() || *end) return fail("bad expect value");
            c.has_expect = true;
            c.expect = static_cast<int32_t>(v);
        } else {
            return fail("unknown key '" + key + "'");
        }
    }
    if (!finish()) return false;
    out->insert(out->end(), cases.begin(), cases.end());
    return true;
}

}  // namespace gensc_test
