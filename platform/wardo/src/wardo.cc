// The debug agent's server in a process (see wardo.h).
#include "wardo.h"
#include "wardo_test.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "wardo_proto.hpp"
#include "wire.hpp"

namespace {

using vwire::Reader;
using vwire::Writer;

// Serves a process's debug commands over a Unix socket on an event loop. wardo_srvr_init puts the
// listening socket and the table into the global g; on_accept adds connections, and on_conn
// collects their bytes and hands each complete frame to serve, which describes the process or
// calls run. run picks a row with match and points the thread-local t_out at a string while the
// handler runs, which is where DPRINTF then appends. g has no lock, so its users rely on running
// on the loop's thread.
struct Server {
    loopa_t *loop = nullptr;
    int fd = -1;
    std::string path;
    const wardo_cmd_t *table = nullptr;
    std::string name;
    int role = 0, rack = 255, slot = 255, instance = 255;
    std::map<int, vwire::FrameIn> conns;
};

Server g;
// Atomic, so wardo_debug_set can be called from another thread while debug reads it.
std::atomic<bool> g_debug{false};

// The output of the command running on this thread, if one is.
thread_local std::string *t_out = nullptr;
// Set by DPRINTF when it drops text; run clears it before each handler and adds the note
// afterwards.
thread_local bool t_cut = false;

void debug(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void debug(const char *fmt, ...) {
    if (!g_debug) return;
    va_list ap;
    va_start(ap, fmt);
    fprintf(stderr, "wardo %s: ", g.name.c_str());
    vfprintf(stderr, fmt, ap);
    fputc('\n', stderr);
    va_end(ap);
}

// Splits at white space, so no word is empty and match can look at a word's first character
// unchecked.
std::vector<std::string> split(const char *text) {
    std::istringstream in(text != nullptr ? text : "");
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// The row a typed command runs: every plain word given, the most plain words.
int match(const std::vector<std::string> &typed) {
    int best = -1;
    // A row must beat this count, so a tie keeps the earlier row and a row of parameters alone is
    // not picked. For "show port 3", a row "show" scores 1 and a row "show port" scores 2 and
    // runs.
    size_t best_plain = 0;
    for (int i = 0; g.table[i].usage != nullptr; ++i) {
        const std::vector<std::string> usage = split(g.table[i].usage);
        size_t plain = 0;
        bool ok = g.table[i].fn != nullptr;
        for (size_t k = 0; k < usage.size() && ok; ++k) {
            // Parameters are skipped without checking that a word was typed there, which lets
            // trailing ones be left out.
            if (usage[k][0] == '<') continue;
            ok = k < typed.size() && typed[k] == usage[k];
            ++plain;
        }
        if (ok && plain > best_plain) {
            best = i;
            best_plain = plain;
        }
    }
    return best;
}

std::string run(const std::vector<std::string> &typed, int32_t *status) {
    if (typed.empty() || typed.size() > WARDO_MAX_WORDS) {
        *status = wproto::kBadWords;
        return "a command is 1 to " + std::to_string(WARDO_MAX_WORDS) + " words";
    }
    const int row = match(typed);
    if (row < 0) {
        *status = wproto::kNoMatch;
        return "no command of " + g.name + " matches";
    }
    // Handlers get writable char pointers, so they work on a copy of the words.
    std::vector<std::string> copy = typed;
    // The extra zeroed slot keeps words[WARDO_MAX_WORDS] null even when all 32 words are used.
    char *words[WARDO_MAX_WORDS + 1] = {};
    for (size_t i = 0; i < copy.size(); ++i) words[i] = copy[i].data();
    std::string out;
    t_out = &out;
    t_cut = false;
    debug("runs \"%s\"", g.table[row].usage);
    g.table[row].fn(words);
    // Must be reset before out leaves this function, or a later DPRINTF on this thread would
    // append to a dead string.
    t_out = nullptr;
    if (t_cut) out += "\n... output cut at " + std::to_string(WARDO_MAX_OUTPUT) + " bytes\n";
    *status = wproto::kRan;
    return out;
}

void close_conn(int fd) {
    // Unwatched before the close, since the system may give the same number to a new descriptor at
    // once.
    loopa_unwatch_fd(g.loop, fd);
    close(fd);
    g.conns.erase(fd);
}

// One request: false when the peer is to be dropped.
bool serve(int fd, const std::string &payload) {
    Reader r(payload);
    const uint8_t type = r.u8();
    Writer w(wproto::kAnswer);
    if (type == wproto::kInfo && r.done()) {
        w.str(g.name).u32(static_cast<uint32_t>(getpid())).i32(g.role).i32(g.rack).i32(g.slot).i32(g.instance);
        uint32_t n = 0;
        while (g.table[n].usage != nullptr) ++n;
        w.u32(n);
        for (uint32_t i = 0; i < n; ++i) w.str(g.table[i].usage);
    } else if (type == wproto::kRun) {
        const uint32_t n = r.u32();
        std::vector<std::string> typed;
        // Reads up to one word over the limit: 33 words still reach run, which answers kBadWords,
        // while a longer list is left partly unread.
        for (uint32_t i = 0; i < n && i <= WARDO_MAX_WORDS && r.ok(); ++i) typed.push_back(r.str(wproto::kMaxWord));
        if (!r.done()) return false;
        int32_t status = 0;
        const std::string out = run(typed, &status);
        w.i32(status).str(out);
    } else {
        return false;
    }
    return vwire::write_all(fd, w.finish());
}

void on_conn(int fd, uint16_t, void *) {
    auto it = g.conns.find(fd);
    if (it == g.conns.end()) return;
    // The end of the connection is acted on after the loop, so requests that came in before it are
    // still served.
    const bool alive = it->second.fill(fd);
    std::string payload;
    int rc;
    while ((rc = it->second.next(&payload)) == 1) {
        // close_conn erases the entry that it refers to, so the loop must not go on.
        if (!serve(fd, payload)) return close_conn(fd);
    }
    if (rc < 0 || !alive) close_conn(fd);
}

void on_accept(int fd, uint16_t, void *) {
    int c = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (c < 0) return;
    // With 64 connections open, a further one is accepted and closed at once.
    if (g.conns.size() >= 64 || loopa_watch_fd(g.loop, c, LOOPA_EV_READ, on_conn, nullptr) != 0) {
        close(c);
        return;
    }
    g.conns[c] = vwire::FrameIn();
}

void remove_socket() {
    if (!g.path.empty()) unlink(g.path.c_str());
}

}  // namespace

int wardo_srvr_init(loopa_t *loop, const wardo_cmd_t *table, const char *name, int role, int rack, int slot,
                    int instance) {
    if (loop == nullptr || table == nullptr || name == nullptr || name[0] == '\0') {
        errno = EINVAL;
        return -1;
    }
    const std::string path = wproto::socket_path(name, getpid());
    // A repeated call with the same loop and name keeps the socket and replaces just the table and
    // values below.
    if (g.fd < 0 || g.loop != loop || g.path != path) {
        int fd = vwire::listen_socket(path, false);  // an earlier process of this pid is gone
        if (fd < 0) return -1;
        if (loopa_watch_fd(loop, fd, LOOPA_EV_READ, on_accept, nullptr) != 0) {
            close(fd);
            unlink(path.c_str());
            return -1;
        }
        if (g.fd >= 0) {
            loopa_unwatch_fd(g.loop, g.fd);
            close(g.fd);
            // With an unchanged path the file already belongs to the new socket and must stay.
            if (g.path != path) remove_socket();
        }
        static bool registered = false;
        // Registered once; remove_socket reads g.path at exit, so it follows later changes of the
        // path.
        if (!registered) atexit(remove_socket);
        registered = true;
        g.fd = fd;
        g.loop = loop;
        g.path = path;
    }
    g.table = table;
    g.name = name;
    g.role = role;
    g.rack = rack;
    g.slot = slot;
    g.instance = instance;
    debug("serves %s", path.c_str());
    return 0;
}

void wardo_test_reset(void) {
    // Does not use close_conn, which would erase from the map during this loop.
    for (auto &c : g.conns) {
        loopa_unwatch_fd(g.loop, c.first);
        close(c.first);
    }
    g.conns.clear();
    if (g.fd >= 0) {
        loopa_unwatch_fd(g.loop, g.fd);
        close(g.fd);
        remove_socket();
    }
    g.fd = -1;
    g.loop = nullptr;
    g.path.clear();
    g.table = nullptr;
}

void DPRINTF(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    if (t_out == nullptr) {
        vprintf(fmt, ap);
        va_end(ap);
        return;
    }
    char buf[4096];
    va_list copy;
    // The first vsnprintf uses up ap, so formatting a second time needs its own copy.
    va_copy(copy, ap);
    int n = vsnprintf(buf, sizeof buf, fmt, ap);
    std::string text;
    if (n >= static_cast<int>(sizeof buf)) {
        // n leaves out the terminator: 5000 characters need 5001 bytes, and the string is then
        // trimmed back to 5000.
        text.resize(static_cast<size_t>(n) + 1);
        vsnprintf(text.data(), text.size(), fmt, copy);
        text.resize(static_cast<size_t>(n));
    } else if (n > 0) {
        text.assign(buf, static_cast<size_t>(n));
    }
    va_end(copy);
    va_end(ap);
    // The min keeps the unsigned subtraction from wrapping. With 4194300 bytes held of 4194304,
    // room is 4 and a 10-byte text loses 6.
    const size_t room = WARDO_MAX_OUTPUT - std::min<size_t>(t_out->size(), WARDO_MAX_OUTPUT);
    if (text.size() > room) {
        text.resize(room);
        t_cut = true;
    }
    *t_out += text;
}

void wardo_debug_set(int on) { g_debug = on != 0; }
