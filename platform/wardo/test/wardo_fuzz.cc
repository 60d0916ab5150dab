// libFuzzer target of the debug agent's server: its socket served on a loop
// of its own thread with a small command table; for each input a client
// connects and writes the input's chunks (raw bytes, or requests built as
// the tool builds them), each served before the next is written, reading
// answers or not, ending its side or going away. Every answer the client
// reads must be a whole kAnswer message. Seeded with the requests the
// agent's tests make (info, run of each row, words split over writes).
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "fabric_fuzz.h"
#include "fabric_test_loop.h"
#include "fabric_test_root.h"
#include "wardo.h"
#include "wardo_proto.hpp"
#include "wire.hpp"

namespace {

using fabric_fuzz::fail;
using fabric_fuzz::Input;
using fabric_fuzz::Script;

enum op : uint8_t { OP_CHUNK, OP_RUN, OP_INFO, OP_CLOSE, OP_DRAIN, op_count };

void show(char **words) {
    for (int i = 0; words[i] != nullptr; i++) DPRINTF("%s\n", words[i]);
}
void lines(char **words) {
    const int n = words[1] != nullptr ? atoi(words[1]) % 2000 : 3;
    for (int i = 0; i < n; i++) DPRINTF("line %d\n", i);
}
void nothing(char **) {}

const wardo_cmd_t table[] = {
    {"show <what>", show}, {"show link <n> <m>", show}, {"lines <n>", lines},
    {"quiet", nothing},    {"broken", nullptr},         {nullptr, nullptr},
};

std::unique_ptr<fabric_test::LoopThread> lt;
std::string path;
int client = -1;
vwire::FrameIn answers;

std::string run_request(const std::string &words) {
    std::vector<std::string> w;
    size_t start = 0;
    for (size_t i = 0; i <= words.size(); i++) {
        if (i == words.size() || words[i] == ' ') {
            if (i > start) w.push_back(words.substr(start, i - start));
            start = i + 1;
        }
    }
    vwire::Writer r(wproto::kRun);
    r.u32(static_cast<uint32_t>(w.size()));
    for (const std::string &s : w) r.str(s);
    return r.finish();
}

// What the client reads so far must be answers.
void drain() {
    if (client < 0) return;
    answers.fill(client);
    std::string payload;
    int rc;
    while ((rc = answers.next(&payload)) == 1) {
        if (payload.empty() || static_cast<uint8_t>(payload[0]) != wproto::kAnswer) fail("not an answer");
    }
    if (rc < 0) fail("a malformed answer");
}

void write_all(const std::string &s) {
    if (client >= 0 && !s.empty()) (void)send(client, s.data(), s.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

void step(Input &in) {
    switch (in.u8() % op_count) {
    case OP_CHUNK:
        write_all(in.blob());
        break;
    case OP_RUN:
        write_all(run_request(in.blob()));
        break;
    case OP_INFO:
        write_all(vwire::Writer(wproto::kInfo).finish());
        break;
    case OP_CLOSE:
        if (client >= 0) shutdown(client, SHUT_WR);
        break;
    default:
        drain();
        break;
    }
}

void seeds(fabric_fuzz::Seeds &out) {
    out.add("info", Script().u8(OP_INFO).u8(OP_DRAIN).bytes());
    const char *cmds[] = {"show x", "show link 1 2", "lines 5", "quiet", "broken", "nosuch", "", "show"};
    int n = 0;
    for (const char *c : cmds) out.add("run-" + std::to_string(n++), Script().u8(OP_RUN).blob(c).u8(OP_DRAIN).bytes());
    const std::string r = run_request("show link 3 4");
    Script split;
    for (size_t i = 0; i < r.size(); i += 3) split.u8(OP_CHUNK).blob(r.substr(i, 3));
    out.add("split", split.u8(OP_DRAIN).bytes());
    out.add("raw", Script().u8(OP_CHUNK).blob(r + vwire::Writer(wproto::kInfo).finish()).u8(OP_DRAIN).bytes());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fabric_fuzz::seed_mode(seeds);
    static fabric_test::TempRoot root;
    lt = std::make_unique<fabric_test::LoopThread>("wardo-fuzz");
    int rc = -1;
    lt->run([&] { rc = wardo_srvr_init(lt->loop(), table, "fuzz", 1, 0, 3, 255); });
    if (rc != 0) fail("no server");
    path = wproto::socket_path("fuzz", getpid());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Input in(data, size);
    client = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) fail("socket path too long");
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    if (client < 0 || connect(client, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) fail("cannot connect");
    fcntl(client, F_SETFL, O_NONBLOCK);
    answers = vwire::FrameIn();
    lt->run([] {});  // accepted
    for (int steps = 0; !in.empty() && steps < 64; steps++) {
        step(in);
        lt->run([] {});  // served before the next is written
    }
    drain();
    close(client);
    client = -1;
    lt->run([] {});  // the server has seen the end
    return 0;
}
