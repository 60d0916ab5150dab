// Where a process's debug server listens.
#include "wardo_proto.hpp"

#include <ctype.h>

#include "fabric_root.h"

namespace wproto {

// Builds a process's socket path: "my app" with pid 42 becomes /run/wardo/my_app.42.sock, which is
// then passed through fabric_path.
std::string socket_path(const std::string &name, int pid) {
    std::string safe;
    for (unsigned char c : name) safe += isalnum(c) || c == '.' || c == '_' || c == '-' ? static_cast<char>(c) : '_';
    return fabric_path(std::string(kDir) + "/" + safe + "." + std::to_string(pid) + ".sock");
}

}  // namespace wproto
