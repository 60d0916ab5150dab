// libFuzzer target of the control channel: a channel open on a loop, a
// client socket writing the input's chunks (each on a turn of the loop of
// its own), reading answers or not, ending its side or going away; handlers
// that print their words, fail, or print a lot, and a state provider. Every
// answer line must be an output line ("+...") or a status line ("OK",
// "ERROR <text>"). Seeded with the commands the channel's tests send.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ctlchan.h"
#include "fabric_fuzz.h"

namespace {

using fabric_fuzz::fail;
using fabric_fuzz::Input;
using fabric_fuzz::Script;

// The last value serves as the modulus in step(), so a byte of 7 gives 7 % 5 = 2, OP_DRAIN. A
// value put in the middle changes what existing inputs do.
enum op : uint8_t { OP_CHUNK, OP_CLOSE, OP_DRAIN, OP_RESET, OP_IDLE, op_count };

int echo(int argc, char **argv, ctlchan_out_t *out, void *) {
    for (int i = 0; i < argc; i++) ctlchan_print(out, "%s", argv[i]);
    return 0;
}

// Covers both ways to fail: with a text through ctlchan_error, or with a bare 1 and no text.
int refuse(int argc, char **argv, ctlchan_out_t *out, void *) {
    return argc > 1 ? ctlchan_error(out, "refused %s", argv[1]) : 1;
}

int lots(int argc, char **argv, ctlchan_out_t *out, void *) {
    // The remainder bounds the output of one command: "250000" gives 50000 lines. A negative
    // number stays negative, and the loop then prints nothing.
    const int n = argc > 1 ? atoi(argv[1]) % 100000 : 10;
    for (int i = 0; i < n; i++) ctlchan_print(out, "line %d of %s", i, argv[0]);
    return 0;
}

// One print holds two lines; check_answers() fails if the second one arrives without a "+" of its
// own.
void state(ctlchan_out_t *out, void *) { ctlchan_print(out, "fuzz state\nsecond line"); }

std::string dir;
int client = -1;
std::string answers;

// Takes only what has already arrived. The steps take turns on the loop that serves the channel,
// so a blocking recv would wait for an answer that loop could not send.
void drain() {
    char buf[4096];
    ssize_t n;
    while (client >= 0 && (n = recv(client, buf, sizeof buf, MSG_DONTWAIT)) > 0) answers.append(buf, n);
}

// The -1 keeps later steps off a closed descriptor and makes a second call harmless. Answers not
// yet drained are lost with the socket.
void gone() {
    if (client >= 0) close(client);
    client = -1;
}

// Judges whole lines only: a rest without a newline is skipped, since the client may have left in
// the middle of an answer. "OK" must be the entire line, while "ERROR " is tested as a prefix,
// space included.
void check_answers() {
    size_t start = 0, nl;
    while ((nl = answers.find('\n', start)) != std::string::npos) {
        const std::string line = answers.substr(start, nl - start);
        if (line.empty() || (line[0] != '+' && line != "OK" && line.rfind("ERROR ", 0) != 0)) {
            fail("an answer line that is neither output nor status");
        }
        start = nl + 1;
    }
}

bool step(Input &in, int *idle) {
    // Once the input is used up, the count of 3 allows two more turns for pending answers; the
    // third returns false and ends the run.
    if (in.empty()) return --*idle > 0;
    switch (in.u8() % op_count) {
    case OP_CHUNK: {
        const std::string c = in.blob();
        // A short or failed send is ignored, as it only makes a different input. After OP_CLOSE
        // the send fails, and MSG_NOSIGNAL keeps that from killing the process.
        if (client >= 0 && !c.empty()) (void)send(client, c.data(), c.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        break;
    }
    case OP_CLOSE:
        if (client >= 0) shutdown(client, SHUT_WR);
        break;
    case OP_DRAIN:
        drain();
        break;
    case OP_RESET:
        gone();
        break;
    default:
        break;
    }
    return true;
}

void seeds(fabric_fuzz::Seeds &out) {
    const char *lines[] = {"help\n",      "state\n",     "state fuzz\n",     "echo a b  c\n",
                           "refuse it\n", "refuse\n",    "lots 3\n",         "nosuch command\n",
                           "\n",          "echo \x01\n", "echo a\r\nhelp\n", "echo last line without its end"};
    int n = 0;
    for (const char *l : lines) {
        out.add("line-" + std::to_string(n++), Script().u8(OP_CHUNK).blob(l).u8(OP_DRAIN).bytes());
    }
    // The cuts fall inside words: the three chunks join to "echo x\nhelp\n", two commands that the
    // channel has to put together again.
    out.add(
        "split",
        Script().u8(OP_CHUNK).blob("ec").u8(OP_CHUNK).blob("ho x\nhe").u8(OP_CHUNK).blob("lp\n").u8(OP_DRAIN).bytes());
    out.add("long", Script().u8(OP_CHUNK).blob(std::string(CTLCHAN_MAX_LINE + 10, 'a') + "\n").u8(OP_DRAIN).bytes());
    out.add("closed", Script().u8(OP_CHUNK).blob("help").u8(OP_CLOSE).u8(OP_DRAIN).bytes());
}

void dictionary(std::vector<std::string> &out) {
    for (const char *w : {"help", "state", "echo", "refuse", "lots", "fuzz", "\n", "\r\n", " ", "\t"})
        out.emplace_back(w);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fabric_fuzz::seed_mode(seeds, dictionary);
    char tmpl[] = "/tmp/ctlfuzz.XXXXXX";
    if (mkdtemp(tmpl) == nullptr) fail("no folder");
    dir = tmpl;
    ctlchan_register("echo", "echo <words>: prints them", echo, nullptr);
    ctlchan_register("refuse", "refuse [<word>]: fails", refuse, nullptr);
    ctlchan_register("lots", "lots [<n>]: prints n lines", lots, nullptr);
    ctlchan_register_state("fuzz", state, nullptr);
    // The socket goes first because rmdir removes only an empty folder.
    atexit([] {
        unlink((dir + "/ctl.sock").c_str());
        rmdir(dir.c_str());
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Input in(data, size);
    loopa_t *loop = loopa_create("ctlchan-fuzz", 0);
    const std::string path = dir + "/ctl.sock";
    ctlchan_t *ch = loop != nullptr ? ctlchan_open(loop, path.c_str()) : nullptr;
    if (ch == nullptr) fail("cannot open the channel");
    client = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    if (client < 0 || connect(client, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) fail("cannot connect");
    answers.clear();
    int idle = 3;
    fabric_fuzz::run_steps(loop, [&] {
        const bool more = step(in, &idle);
        // Draining must come before gone(), which would discard answers still in the socket.
        if (!more) {
            drain();
            gone();
            ctlchan_close(ch);
        }
        return more;
    });
    check_answers();
    return 0;
}
