// What the debug agent's server and its tool say to each other, over the
// agent's frames (vardis/src/wire.hpp): a request (kInfo, or kRun with the
// typed words) on a connection to a process's socket, answered by kAnswer.
#ifndef WARDO_PROTO_HPP
#define WARDO_PROTO_HPP

#include <stdint.h>

#include <string>

namespace wproto {

enum : uint8_t {
    kInfo = 1,    // -> str name, u32 pid, i32 role, i32 rack, i32 slot, i32 instance, u32 n, n str usages
    kRun = 2,     // u32 n, n str words -> i32 status, str output
    kAnswer = 3,  // the answer to either
};

// Status of a run.
enum : int32_t { kRan = 0, kNoMatch = 1, kBadWords = 2 };

constexpr const char *kDir = "/run/wardo";
constexpr uint32_t kMaxWord = 1024;

// The socket of a process: kDir/<name>.<pid>.sock under $FABRIC_ROOT (characters of
// the name other than letters, digits, '.', '_' and '-' become '_').
std::string socket_path(const std::string &name, int pid);

}  // namespace wproto

#endif
