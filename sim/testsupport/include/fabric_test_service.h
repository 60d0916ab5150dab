/*
 * A hosted service as the build describes it: the file fabric_hosted_service()
 * writes (<build>/services/<kind>.service, given to a test as <KIND>_SERVICE)
 * holds what fabric_host is given for it, one argument a line ("service
 * <kind>", "dep <library>" in load order, "lib <library>"). Header only.
 */
#ifndef FABRIC_TEST_SERVICE_H
#define FABRIC_TEST_SERVICE_H

#include <fstream>
#include <string>
#include <vector>

namespace fabric_test {

// fabric_host's arguments for the service (--service, each --dep, --lib);
// empty when the file cannot be read or has a line of another kind.
inline std::vector<std::string> service_args(const std::string &file) {
    std::ifstream in(file);
    std::vector<std::string> args;
    std::string line;
    bool ok = false;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        const size_t space = line.find(' ');
        const std::string key = line.substr(0, space);
        if (space == std::string::npos || (key != "service" && key != "dep" && key != "lib")) return {};
        args.push_back("--" + key);
        args.push_back(line.substr(space + 1));
        ok = ok || key == "lib";
    }
    if (!ok) return {};
    return args;
}

}  // namespace fabric_test

#endif
