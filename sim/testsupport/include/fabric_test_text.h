/* Small text helpers of tests. Header only. */
#ifndef FABRIC_TEST_TEXT_H
#define FABRIC_TEST_TEXT_H

#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fabric_test {

// The whole content of a file ("" when it cannot be read).
inline std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// printf into a string.
inline std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
inline std::string format(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    char buf[512];
    int n = vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return n < 0 ? std::string() : std::string(buf, static_cast<size_t>(n) < sizeof buf ? n : sizeof buf - 1);
}

// The comma-separated numbers after key in line ("fgids=16384,16385"); none when key is absent.
inline std::vector<uint32_t> numbers_after(const std::string &line, const std::string &key) {
    std::vector<uint32_t> out;
    const size_t at = line.find(key);
    if (at == std::string::npos) return out;
    std::istringstream in(line.substr(at + key.size(), line.find(' ', at) - at - key.size()));
    for (std::string n; std::getline(in, n, ',');) out.push_back(static_cast<uint32_t>(std::stoul(n)));
    return out;
}

// The value of the first member "name":"..." of a JSON text, its escapes
// undone (\uXXXX below 0x80 only); "" when there is none.
inline std::string json_string(const std::string &json, const std::string &name) {
    const std::string head = "\"" + name + "\":\"";
    size_t at = json.find(head);
    if (at == std::string::npos) return "";
    std::string out;
    for (at += head.size(); at < json.size() && json[at] != '"'; at++) {
        if (json[at] != '\\' || at + 1 >= json.size()) {
            out += json[at];
            continue;
        }
        const char e = json[++at];
        if (e == 'n')
            out += '\n';
        else if (e == 'r')
            out += '\r';
        else if (e == 't')
            out += '\t';
        else if (e == 'u' && at + 4 < json.size()) {
            out += static_cast<char>(std::stoul(json.substr(at + 1, 4), nullptr, 16));
            at += 4;
        } else
            out += e;
    }
    return out;
}

}  // namespace fabric_test

#endif
