// Control channel: command registry, line execution and the socket server.
#include "ctlchan.h"

#include <ctype.h>
#include <errno.h>
#include <poll.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "fabric_root.h"
#include "ktrail.h"

// One command's result while it runs: add_lines fills lines, ctlchan_error sets error, and answer
// or ctlchan_execute delivers both after the handler has returned. bytes counts each kept line
// plus one for its newline; cut records that the notice about dropped output is already in lines.
struct ctlchan_out_s {
    std::vector<std::string> lines;
    std::string error;
    size_t bytes = 0;
    bool cut = false;
};

namespace {

// 4194304 bytes. flush drops a client above this, so a peer that keeps sending commands without
// reading cannot make the process grow without bound.
constexpr size_t kMaxPending = 4u << 20;  // unread answers of one client

ktrail_hdl_t trace_handle() {
    // Opened at the first trace and then kept; the initializer of a local static runs once even
    // when several threads arrive together.
    static ktrail_hdl_t hdl = [] {
        ktrail_hdl_t h = nullptr;
        ktrail_open_internal(&h, "ctlchan", 32768, 0, nullptr, nullptr, nullptr);
        return h;
    }();
    return hdl;
}

#define CTL_TRACE(types, fmt, ...) KTRAIL_TRACE(trace_handle(), 0, types, fmt, __VA_ARGS__)

// An entry of either table: a command sets handler, a state section sets state, and the other
// pointer stays null.
struct Command {
    std::string usage;
    ctlchan_handler_t handler = nullptr;
    ctlchan_state_t state = nullptr;
    void *ctx = nullptr;
};

// The mutex guards both maps. It is not held while a registered handler or state provider runs,
// because those may call back into the registry and the mutex is not recursive.
struct Registry {
    std::mutex mutex;
    std::map<std::string, Command> commands;
    std::map<std::string, Command> states;
};

int builtin_help(int, char **, ctlchan_out_t *out, void *);
int builtin_state(int argc, char **argv, ctlchan_out_t *out, void *);

Registry &registry() {
    static Registry *r = [] {
        Registry *reg = new Registry;  // outlives every user, also at exit
        // The built-ins go straight into the map: add() calls registry() and would re-enter this
        // initializer.
        reg->commands["help"] = {"help: the commands", builtin_help, nullptr, nullptr};
        reg->commands["state"] = {"state [<section>]: what the stand-ins of this process hold", builtin_state, nullptr,
                                  nullptr};
        return reg;
    }();
    return *r;
}

bool valid_name(const char *name) {
    if (name == nullptr || name[0] == '\0' || strlen(name) >= CTLCHAN_MAX_NAME) return false;
    for (const char *p = name; *p; p++) {
        char c = *p;
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
            return false;
    }
    return true;
}

// The member pointer picks the table, so commands and sections share the checks and the lock but
// not their names: one name can be in both tables.
int add(std::map<std::string, Command> Registry::*table, const char *name, Command cmd) {
    if (!valid_name(name)) {
        errno = EINVAL;
        return -1;
    }
    Registry &r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // emplace leaves an existing entry alone, so the first registration of a name stays until it
    // is removed.
    if (!(r.*table).emplace(name, std::move(cmd)).second) {
        errno = EEXIST;
        return -1;
    }
    return 0;
}

int remove(std::map<std::string, Command> Registry::*table, const char *name) {
    Registry &r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (name == nullptr || (r.*table).erase(name) == 0) {
        errno = ENOENT;
        return -1;
    }
    return 0;
}

void add_lines(ctlchan_out_t *out, std::string_view text) {
    while (true) {
        size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        // A line that would pass the limit is dropped whole together with the rest of this text;
        // the notice is added once, however many calls follow.
        if (out->bytes + line.size() > CTLCHAN_MAX_OUTPUT) {
            if (!out->cut) out->lines.emplace_back("... output cut");
            out->cut = true;
            return;
        }
        out->bytes += line.size() + 1;
        out->lines.emplace_back(line);
        // A newline at the very end starts no further line: "a\nb\n" gives two lines, while an
        // empty text gives one empty line.
        if (nl == std::string_view::npos || nl + 1 == text.size()) return;
        text.remove_prefix(nl + 1);
    }
}

std::string vformat(const char *fmt, va_list ap) {
    va_list copy;
    // The text is formatted twice, first to measure and then to write, and the first pass uses up
    // its argument list, hence the copy. "hello" measures 5, gets 6 bytes for vsnprintf's NUL and
    // is cut back to 5.
    va_copy(copy, ap);
    int n = vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    if (n < 0) return "(bad format)";
    std::string s(static_cast<size_t>(n) + 1, '\0');
    vsnprintf(s.data(), s.size(), fmt, ap);
    s.resize(static_cast<size_t>(n));
    return s;
}

int builtin_help(int, char **, ctlchan_out_t *out, void *) {
    Registry &r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // The lock can stay held here because ctlchan_print does not use the registry. The map's order
    // lists the commands sorted by name.
    for (const auto &[name, cmd] : r.commands) ctlchan_print(out, "%-8s %s", name.c_str(), cmd.usage.c_str());
    return 0;
}

int builtin_state(int argc, char **argv, ctlchan_out_t *out, void *) {
    if (argc > 2) return ctlchan_error(out, "usage: state [<section>]");
    // The matching sections are copied under the lock and run after it is released, so a provider
    // may itself register or unregister without a deadlock.
    std::vector<std::pair<std::string, Command>> sections;
    {
        Registry &r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        for (const auto &entry : r.states)
            if (argc == 1 || entry.first == argv[1]) sections.push_back(entry);
    }
    // A named section that does not exist is an error, but a plain "state" with nothing registered
    // succeeds without output.
    if (argc == 2 && sections.empty()) return ctlchan_error(out, "no state section '%s'", argv[1]);
    for (const auto &[name, section] : sections) {
        ctlchan_print(out, "[%s]", name.c_str());
        section.state(out, section.ctx);
    }
    return 0;
}

// Splits a command line; false with the reason in *why on bad input.
bool split(const char *line, std::vector<std::string> *words, std::string *why) {
    // Scans at most 1025 characters, which is enough to tell that a line is too long.
    size_t len = strnlen(line, CTLCHAN_MAX_LINE + 1);
    if (len > CTLCHAN_MAX_LINE) {
        *why = "line longer than " + std::to_string(CTLCHAN_MAX_LINE) + " characters";
        return false;
    }
    std::string word;
    // The pass at i == len sees a made-up blank, which pushes a last word that no separator
    // follows.
    for (size_t i = 0; i <= len; i++) {
        unsigned char c = i < len ? static_cast<unsigned char>(line[i]) : ' ';
        if (c == ' ' || c == '\t') {
            if (!word.empty()) words->push_back(std::move(word));
            // A moved-from string has an unspecified value, so it is emptied before the next word
            // is collected.
            word.clear();
            continue;
        }
        // Tabs were handled above as separators. The other control characters, 0x7f and all bytes
        // from 0x80 up are refused, so UTF-8 text outside ASCII does not pass.
        if (c < 0x20 || c >= 0x7f) {
            char buf[64];
            snprintf(buf, sizeof buf, "bad character 0x%02x in the command", c);
            *why = buf;
            return false;
        }
        word += static_cast<char>(c);
    }
    if (words->size() > CTLCHAN_MAX_WORDS) {
        *why = "more than " + std::to_string(CTLCHAN_MAX_WORDS) + " words";
        return false;
    }
    return true;
}

// Runs a line into out; false when the command failed (out->error says why).
bool run_line(const char *line, ctlchan_out_t *out) {
    std::vector<std::string> words;
    std::string why;
    if (!split(line, &words, &why)) {
        out->error = why;
        return false;
    }
    if (words.empty()) {
        out->error = "empty command (try help)";
        return false;
    }
    // The entry is copied under the lock and called without it. builtin_help and builtin_state
    // take the same mutex, so calling them with it held would deadlock.
    Command cmd;
    {
        Registry &r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        auto it = r.commands.find(words[0]);
        if (it != r.commands.end()) cmd = it->second;
    }
    if (cmd.handler == nullptr) {
        out->error = "unknown command '" + words[0] + "' (try help)";
        return false;
    }
    // argv points into the strings of words and is good only until this function returns, so words
    // must not grow from here on. The closing null matches the convention of main's argv and is
    // not counted in argc.
    std::vector<char *> argv;
    for (std::string &w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    int rc = cmd.handler(static_cast<int>(words.size()), argv.data(), out, cmd.ctx);
    // The return code alone decides the outcome: a failure without a text becomes "failed", and a
    // text left behind by a handler that returned 0 is discarded.
    if (rc != 0 && out->error.empty()) out->error = "failed";
    if (rc == 0) out->error.clear();
    return rc == 0;
}

// One connection, owned by the channel's clients map; its address is also the context of
// on_client, so the object must stay where it is. in holds bytes that do not yet form a line, out
// the answers not yet sent. closing ends the reading and lets flush drop the client once out is
// empty.
struct Client {
    ctlchan_t *channel;
    int fd;
    uint64_t active = 0;  // the channel's activity count when this client last read or was written to
    std::string in;
    std::string out;
    bool closing = false;
};

}  // namespace

// State of one channel, used on the loop's thread without a lock. activity goes up by one at each
// accept, read and write and is copied to the client concerned, so comparing two active values
// tells which client was quiet longer without reading a clock. clients is keyed by descriptor.
struct ctlchan_s {
    loopa_t *loop = nullptr;
    std::string path;
    int fd = -1;
    bool loop_gone = false;
    uint64_t activity = 0;
    std::map<int, std::unique_ptr<Client>> clients;
};

namespace {

// Frees c, so a caller must not touch it afterwards. ch and fd are copied first because the erase
// destroys the object that holds them. The watch is removed before the close, as the system may
// hand the same descriptor number to the next socket.
void drop_client(Client *c) {
    ctlchan_t *ch = c->channel;
    int fd = c->fd;
    if (!ch->loop_gone) loopa_unwatch_fd(ch->loop, fd);
    close(fd);
    ch->clients.erase(fd);  // frees c
}

void answer(Client *c, const std::string &line) {
    ctlchan_out_t out;
    bool ok = false;
    // run_line takes a C string and would silently stop at an embedded NUL, running only the front
    // part of what was sent, so such a line is refused here.
    if (line.find('\0') != std::string::npos)
        out.error = "bad character 0x00 in the command";
    else
        ok = run_line(line.c_str(), &out);
    // The leading "+" keeps output apart from the status: a handler that prints "OK" sends "+OK",
    // which a client cannot take for the end of the answer.
    for (const std::string &l : out.lines) c->out += "+" + l + "\n";
    c->out += ok ? "OK\n" : "ERROR " + out.error + "\n";
    if (!ok) CTL_TRACE("ss", "command '%s' failed: %s", line.c_str(), out.error.c_str());
}

// The rest of an over-long line cannot be told from new commands, so the input is discarded and
// the connection ends after this error has been sent.
void too_long(Client *c) {
    c->out += "ERROR line longer than " + std::to_string(CTLCHAN_MAX_LINE) + " characters\n";
    c->closing = true;
    c->in.clear();
}

// Answers the complete lines received so far.
void take_lines(Client *c) {
    size_t nl;
    while (!c->closing && (nl = c->in.find('\n')) != std::string::npos) {
        std::string line = c->in.substr(0, nl);
        c->in.erase(0, nl + 1);
        // Accepts lines that end in "\r\n" as well; only one carriage return is removed.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() > CTLCHAN_MAX_LINE) return too_long(c);
        answer(c, line);
    }
    // An unfinished line may hold 1024 characters and a '\r' whose newline is still to come, so
    // 1025 bytes are kept and 1026 are too many.
    if (c->in.size() > CTLCHAN_MAX_LINE + 1) too_long(c);
}

// Writes what it can; returns false when the client was dropped.
bool flush(Client *c) {
    while (!c->out.empty()) {
        // MSG_NOSIGNAL turns a write to a vanished peer into an error return; without it SIGPIPE
        // would by default end the process. MSG_DONTWAIT keeps a slow reader from blocking the
        // loop.
        ssize_t n = send(c->fd, c->out.data(), c->out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            c->active = ++c->channel->activity;
            c->out.erase(0, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        drop_client(c);
        return false;
    }
    // The normal end of a connection: closing was set earlier and the last answer has now left
    // completely.
    if (c->out.empty() && c->closing) {
        drop_client(c);
        return false;
    }
    if (c->out.size() > kMaxPending) {
        CTL_TRACE("d", "dropping a client with %d bytes of unread answers", static_cast<int>(c->out.size()));
        drop_client(c);
        return false;
    }
    // Write interest is asked for only while something is left to send, since a socket is writable
    // nearly all the time and would wake the loop over and over. A closing client is no longer
    // read.
    uint16_t interest = (c->closing ? 0 : LOOPA_EV_READ) | (c->out.empty() ? 0 : LOOPA_EV_WRITE);
    loopa_modify_fd_interest(c->channel->loop, c->fd, interest);
    return true;
}

void on_client(int, uint16_t events, void *ctx) {
    Client *c = static_cast<Client *>(ctx);
    // Reading goes before the error check, so a client that sends a command and hangs up at once
    // still has it run when both events arrive together.
    if (events & LOOPA_EV_READ) {
        char buf[4096];
        bool eof = false;
        while (!c->closing) {
            ssize_t n = recv(c->fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n > 0) {
                c->active = ++c->channel->activity;
                c->in.append(buf, static_cast<size_t>(n));
                take_lines(c);
            } else if (n == 0) {
                eof = true;
                break;
            } else if (errno != EINTR) {
                if (errno == EAGAIN || errno == EWOULDBLOCK) break;
                drop_client(c);
                return;
            }
        }
        // The peer has finished sending but may still be reading, as ctlchan_request does after
        // its shutdown. The answers are therefore sent first, and closing makes flush drop the
        // client afterwards.
        if (eof && !c->closing) {
            if (!c->in.empty()) answer(c, c->in);  // a last line without its newline
            c->in.clear();
            c->closing = true;
        }
        // A false result means c has been freed, so the write branch below must not be reached.
        if (!flush(c)) return;
    } else if (events & LOOPA_EV_ERROR) {
        drop_client(c);
        return;
    }
    if (events & LOOPA_EV_WRITE) flush(c);
}

// A full channel serves a new client in place of the one that has been
// quiet the longest, so that idle connections cannot lock out the rest;
// false when every client is on its way out already.
bool make_room(ctlchan_t *ch) {
    Client *quiet = nullptr;
    for (const auto &entry : ch->clients) {
        Client *c = entry.second.get();
        // Clients that are already closing are passed over: they leave once their answer is out.
        // With active values 7, 3 and 9 and the 3 closing, the client with 7 is chosen.
        if (!c->closing && (quiet == nullptr || c->active < quiet->active)) quiet = c;
    }
    if (quiet == nullptr) return false;
    CTL_TRACE("sd", "channel %s full: dropping its quietest client (%d bytes unanswered)", ch->path.c_str(),
              static_cast<int>(quiet->in.size()));
    drop_client(quiet);
    return true;
}

void on_listen(int fd, uint16_t events, void *ctx) {
    ctlchan_t *ch = static_cast<ctlchan_t *>(ctx);
    if (events & LOOPA_EV_ERROR) {
        CTL_TRACE("s", "listening socket %s failed; channel stopped", ch->path.c_str());
        loopa_unwatch_fd(ch->loop, fd);
        return;
    }
    // Takes all waiting connections in one wake-up. This relies on the listening socket being
    // non-blocking, as otherwise the last accept4 would stall the loop.
    for (;;) {
        int cfd = accept4(fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (cfd < 0) {
            if (errno == EINTR) continue;
            return;  // EAGAIN, or a client that went away before the accept
        }
        if (ch->clients.size() >= CTLCHAN_MAX_CLIENTS && !make_room(ch)) {
            static const char busy[] = "BUSY too many clients\n";
            ssize_t rc = send(cfd, busy, sizeof busy - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            (void)rc;
            close(cfd);
            continue;
        }
        auto c = std::make_unique<Client>();
        c->channel = ch;
        c->fd = cfd;
        // A new client counts as the most recently active one, so the next arrival at a full
        // channel does not push it out before the others.
        c->active = ++ch->activity;
        // The raw pointer stays good after the move into the map, because only ownership changes
        // and the object keeps its address. If the watch fails, c frees the object at the end of
        // this pass.
        if (loopa_watch_fd(ch->loop, cfd, LOOPA_EV_READ, on_client, c.get()) != 0) {
            close(cfd);
            continue;
        }
        ch->clients.emplace(cfd, std::move(c));
    }
}

// Can run twice, once when the loop is destroyed and again from ctlchan_close. The second run
// finds no clients and fd at -1, so it does not unlink a socket that another channel may by then
// have bound at the same path.
void stop(ctlchan_t *ch) {
    while (!ch->clients.empty()) drop_client(ch->clients.begin()->second.get());
    if (ch->fd >= 0) {
        if (!ch->loop_gone) loopa_unwatch_fd(ch->loop, ch->fd);
        close(ch->fd);
        ch->fd = -1;
        unlink(ch->path.c_str());
    }
}

void on_loop_destroy(loopa_t *, void *ctx) {
    ctlchan_t *ch = static_cast<ctlchan_t *>(ctx);
    // stop comes before the flag because it still has watches to remove from the loop, and it
    // skips them once loop_gone is set. The channel itself is not freed, as its owner still holds
    // the pointer.
    stop(ch);
    ch->loop_gone = true;
}

// Replacing '/' keeps the result a single file name. The mapping is not unique: "0/RP0" and
// "0_RP0" both give "0_RP0".
std::string sanitize(const char *text) {
    std::string s(text);
    for (char &c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
              c == '-'))
            c = '_';
    return s;
}

int make_parent(const std::string &path) {
    // For "/run/fabric/a.ctl" this makes "/run" and then "/run/fabric"; the last component has no
    // slash after it and is left for bind to create.
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        std::string dir = path.substr(0, slash);
        if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return -1;
    }
    return 0;
}

// Guards g_process, the pointer alone. It is released before a channel is opened or closed, since
// ctlchan_close locks it too.
std::mutex g_process_mutex;
ctlchan_t *g_process = nullptr;

// What a request has heard so far: rc stays -1 until the answer ends, err says why it did not.
struct Reply {
    ctlchan_line_cb_t output;
    ctlchan_line_cb_t error;
    void *ctx;
    int rc = -1;
    // Stays in place when the channel closes before a status line; BUSY and a timeout replace it.
    int err = EPROTO;
};

// One line of the answer; true when it ends the answer.
bool answer_line(const std::string &l, Reply *r) {
    // Output is handed on as it arrives, so a caller may have received lines even when the request
    // ends in -1.
    if (!l.empty() && l[0] == '+') {
        if (r->output != nullptr) r->output(l.c_str() + 1, r->ctx);
        return false;
    }
    if (l == "OK") {
        r->rc = 0;
        return true;
    }
    if (l.rfind("ERROR ", 0) == 0) {
        if (r->error != nullptr) r->error(l.c_str() + 6, r->ctx);
        r->rc = 1;
        return true;
    }
    if (l.rfind("BUSY ", 0) == 0) {
        r->err = EBUSY;  // not run: no answer
        return true;
    }
    // A line of an unknown form is skipped and the wait goes on.
    return false;
}

// The whole lines in *in; true once one ended the answer.
bool answer_lines(std::string *in, Reply *r) {
    bool done = false;
    // The erase runs after each line, the final one included. A piece without its newline stays in
    // *in until the next recv completes it.
    for (size_t nl; !done && (nl = in->find('\n')) != std::string::npos; in->erase(0, nl + 1))
        done = answer_line(in->substr(0, nl), r);
    return done;
}

long long ms_left(const struct timespec &start, int timeout_ms) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Elapsed time is measured from one fixed start, so interrupted or piecemeal waits do not
    // extend the total. A negative nanosecond part evens out: from 1.9 s to 2.1 s is 1000 - 800 =
    // 200 ms, which leaves 300 of a timeout of 500.
    return timeout_ms - ((now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1000000);
}

// A socket connected to addr with text sent and the sending side shut; -1 with errno.
int send_request(const struct sockaddr_un &addr, const std::string &text) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // Shutting down the sending side gives the server an end of file after the line, so it closes
    // the connection once it has answered, while this side can still read.
    if (connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) != 0 ||
        send(fd, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size()) ||
        shutdown(fd, SHUT_WR) != 0) {
        // close may change errno, so the cause is kept across it.
        int err = errno;
        close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

}  // namespace

FABRIC_C_BEGIN

FABRIC_API void ctlchan_print(ctlchan_out_t *out, const char *fmt, ...) {
    if (out == nullptr || fmt == nullptr) return;
    va_list ap;
    va_start(ap, fmt);
    std::string text = vformat(fmt, ap);
    va_end(ap);
    add_lines(out, text);
}

FABRIC_API int ctlchan_error(ctlchan_out_t *out, const char *fmt, ...) {
    if (out == nullptr || fmt == nullptr) return 1;
    va_list ap;
    va_start(ap, fmt);
    std::string text = vformat(fmt, ap);
    va_end(ap);
    // The error travels as one "ERROR" line, and a newline inside it would be read as a further
    // line of the protocol. Blanks take their place, and a later call replaces the text.
    for (char &c : text)
        if (c == '\n') c = ' ';
    out->error = text;
    return 1;
}

FABRIC_API int ctlchan_register(const char *name, const char *usage, ctlchan_handler_t handler, void *ctx) {
    // run_line takes a null handler as the sign of an unknown command, so one must never enter the
    // table.
    if (handler == nullptr) {
        errno = EINVAL;
        return -1;
    }
    Command cmd;
    cmd.usage = usage != nullptr ? usage : "";
    cmd.handler = handler;
    cmd.ctx = ctx;
    return add(&Registry::commands, name, std::move(cmd));
}

FABRIC_API int ctlchan_unregister(const char *name) { return remove(&Registry::commands, name); }

FABRIC_API int ctlchan_register_state(const char *name, ctlchan_state_t fn, void *ctx) {
    if (fn == nullptr) {
        errno = EINVAL;
        return -1;
    }
    Command cmd;
    cmd.state = fn;
    cmd.ctx = ctx;
    return add(&Registry::states, name, std::move(cmd));
}

FABRIC_API int ctlchan_unregister_state(const char *name) { return remove(&Registry::states, name); }

FABRIC_API int ctlchan_parse_u64(const char *word, int base, uint64_t lo, uint64_t hi, uint64_t *out) {
    // strtoull alone takes blanks and a sign (and wraps a negative value),
    // saturates on overflow and reads a leading 0 as octal; none of that is
    // a number here.
    if (word == nullptr || out == nullptr || (base != 0 && base != 10)) return -1;
    // With base 0, "0x1f" is read as hexadecimal 31 and "010" as decimal 10. With base 10, "0x10"
    // fails below, because the number ends at the 'x'.
    const bool hex = base == 0 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X');
    const char *digits = hex ? word + 2 : word;
    // Requires a digit at the start, which rules out an empty word, a bare "0x", a sign and a
    // blank before strtoull could skip or accept them.
    if (!(isdigit(static_cast<unsigned char>(digits[0])) || (hex && isxdigit(static_cast<unsigned char>(digits[0])))))
        return -1;
    char *end = nullptr;
    // strtoull sets errno only on failure, so it must be zero beforehand. On overflow it returns
    // the largest value, which would pass the range check when hi is that same value.
    errno = 0;
    const unsigned long long v = strtoull(digits, &end, hex ? 16 : 10);
    if (errno != 0 || *end != '\0' || v < lo || v > hi) return -1;
    *out = v;
    return 0;
}

FABRIC_API int ctlchan_parse_i64(const char *word, int base, int64_t lo, int64_t hi, int64_t *out) {
    if (word == nullptr || out == nullptr) return -1;
    const bool negative = word[0] == '-';
    uint64_t magnitude = 0;
    // The sign is taken off here and the rest must be plain digits, so "--5" fails. A negative
    // number may have the magnitude 2^63, one more than a positive one, so that INT64_MIN can be
    // written.
    if (ctlchan_parse_u64(word + (negative ? 1 : 0), base, 0, negative ? uint64_t{1} << 63 : INT64_MAX, &magnitude) !=
        0)
        return -1;
    // Negated as unsigned, since negating INT64_MIN's magnitude as a signed value would overflow:
    // for "-5", 0 - 5 wraps to 2^64 - 5, which converts to -5.
    const int64_t v = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    if (v < lo || v > hi) return -1;
    *out = v;
    return 0;
}

FABRIC_API int ctlchan_execute(const char *line, ctlchan_line_cb_t output, ctlchan_line_cb_t error, void *ctx) {
    ctlchan_out_t out;
    bool ok = false;
    if (line != nullptr)
        ok = run_line(line, &out);
    else
        out.error = "no command";
    // Output reaches the callback only after the command has ended, and also when it failed; the
    // error text comes last.
    if (output != nullptr)
        for (const std::string &l : out.lines) output(l.c_str(), ctx);
    if (!ok && error != nullptr) error(out.error.c_str(), ctx);
    return ok ? 0 : 1;
}

FABRIC_API int ctlchan_request(const char *path, const char *line, int timeout_ms, ctlchan_line_cb_t output,
                               ctlchan_line_cb_t error, void *ctx) {
    struct sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    if (path == nullptr || line == nullptr || strlen(path) >= sizeof addr.sun_path) {
        errno = EINVAL;
        return -1;
    }
    memcpy(addr.sun_path, path, strlen(path) + 1);
    const std::string text = std::string(line) + "\n";
    int fd = send_request(addr, text);
    if (fd < 0) return -1;
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    std::string in;
    // The three callback members are given here, while rc and err keep their defaults of -1 and
    // EPROTO.
    Reply reply{output, error, ctx};
    for (bool done = false; !done;) {
        long long left = ms_left(start, timeout_ms);
        struct pollfd p = {fd, POLLIN, 0};
        // When no time is left poll is not called at all, because a negative timeout would make it
        // wait forever.
        int ready = left > 0 ? poll(&p, 1, static_cast<int>(left)) : 0;
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) {
            reply.err = ETIMEDOUT;
            break;
        }
        char buf[4096];
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        // The connection ended before a status line, so rc is still -1.
        if (n <= 0) break;
        in.append(buf, static_cast<size_t>(n));
        done = answer_lines(&in, &reply);
    }
    close(fd);
    // Set after the close, which could otherwise overwrite it.
    if (reply.rc < 0) errno = reply.err;
    return reply.rc;
}

FABRIC_API int ctlchan_default_path(const char *node, const char *process, char *buf, size_t len) {
    if (node == nullptr || process == nullptr || node[0] == '\0' || process[0] == '\0' || buf == nullptr) {
        errno = EINVAL;
        return -1;
    }
    std::string sys = "/run/fabric/" + sanitize(node) + "-" + sanitize(process) + ".ctl";
    // Neither pointer is null at this point, so a null result can only mean that the rooted path
    // does not fit into len bytes.
    if (fabric_path(sys.c_str(), buf, len) == nullptr) {
        errno = ENAMETOOLONG;
        return -1;
    }
    return 0;
}

FABRIC_API ctlchan_t *ctlchan_open(loopa_t *loop, const char *path) {
    if (loop == nullptr || path == nullptr || path[0] != '/') {
        errno = EINVAL;
        return nullptr;
    }
    struct sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    // Equality is refused too, because the NUL needs a byte: Linux has 108 bytes in sun_path, so a
    // path may have 107 characters.
    if (strlen(path) >= sizeof addr.sun_path) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    strcpy(addr.sun_path, path);
    if (make_parent(path) != 0) return nullptr;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    if (bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        int e = errno;
        if (e == EADDRINUSE) {
            // A live server answers a connect; a stale socket file does not.
            int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            bool live = probe >= 0 && connect(probe, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
            if (probe >= 0) close(probe);
            // bind fails on an existing socket file even when nobody serves it. Only after the
            // probe found no listener is the file removed and the bind tried once more; otherwise
            // the first error is reported.
            if (!live && unlink(path) == 0 && bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0) e = 0;
        }
        if (e != 0) {
            close(fd);
            errno = e;
            return nullptr;
        }
    }
    auto ch = std::make_unique<ctlchan_s>();
    ch->loop = loop;
    ch->path = path;
    ch->fd = fd;
    // From here on the socket file exists, so each failure must unlink it as well as close fd.
    // errno is saved first because the cleanup calls may change it; the unique_ptr frees the
    // channel.
    if (listen(fd, 16) != 0 || loopa_watch_fd(loop, fd, LOOPA_EV_READ, on_listen, ch.get()) != 0) {
        int e = errno;
        close(fd);
        unlink(path);
        errno = e;
        return nullptr;
    }
    // The hook lets the channel stop before its loop disappears. Without it, ctlchan_close would
    // later call into a destroyed loop.
    if (loopa_add_destroy_hook(loop, on_loop_destroy, ch.get()) != 0) {
        int e = errno;
        loopa_unwatch_fd(loop, fd);
        close(fd);
        unlink(path);
        errno = e;
        return nullptr;
    }
    CTL_TRACE("s", "control channel on %s", path);
    // Ownership passes to the caller, and ctlchan_close is what frees the channel.
    return ch.release();
}

FABRIC_API void ctlchan_close(ctlchan_t *channel) {
    if (channel == nullptr) return;
    {
        std::lock_guard<std::mutex> lock(g_process_mutex);
        // Cleared before the channel is taken down, so that ctlchan_process_channel_get no longer
        // returns a pointer about to be freed.
        if (channel == g_process) g_process = nullptr;
    }
    stop(channel);
    // A destroyed loop has already run its hooks and must not be used again.
    if (!channel->loop_gone) loopa_remove_destroy_hook(channel->loop, on_loop_destroy, channel);
    delete channel;
}

FABRIC_API const char *ctlchan_path(const ctlchan_t *channel) {
    return channel != nullptr ? channel->path.c_str() : "";
}

FABRIC_API ctlchan_t *ctlchan_process_channel(loopa_t *loop, const char *node, const char *process) {
    std::unique_lock<std::mutex> lock(g_process_mutex);
    // A channel whose loop is gone can no longer serve anyone, so it does not count as open and is
    // replaced.
    if (g_process != nullptr && !g_process->loop_gone) return g_process;
    ctlchan_t *old = g_process;
    g_process = nullptr;
    // ctlchan_close takes the same non-recursive mutex, so the lock has to be released before the
    // call. old may be null, which ctlchan_close ignores.
    lock.unlock();
    ctlchan_close(old);  // its loop has gone: replaced by one on the new loop
    char path[512];
    if (ctlchan_default_path(node, process, path, sizeof path) != 0) return nullptr;
    ctlchan_t *ch = ctlchan_open(loop, path);
    if (ch == nullptr) return nullptr;
    lock.lock();
    // The mutex was free while the channel was being opened, so the pointer is checked again
    // before it is set.
    if (g_process != nullptr) {  // another thread was quicker
        lock.unlock();
        ctlchan_close(ch);
        lock.lock();
        return g_process;
    }
    g_process = ch;
    return ch;
}

FABRIC_API ctlchan_t *ctlchan_process_channel_get(void) {
    std::lock_guard<std::mutex> lock(g_process_mutex);
    // A stopped channel may still be allocated while it waits for ctlchan_close, but it is
    // reported as none.
    return g_process != nullptr && !g_process->loop_gone ? g_process : nullptr;
}

FABRIC_C_END
