/*
 * Tests the control channel from the inside out: the command registry and ctlchan_execute called
 * directly, then a real socket served by a loop thread, reached through the fabric_ctl program or
 * with raw bytes. The Commands fixture registers the handlers and Channel adds an open channel on
 * top, so both run the same commands. The handlers share one counter, calls_, which shows whether
 * a refused line still reached a handler. Opening and closing a working channel is done on the
 * loop's thread through run(). The number parsers and the channel's end with its loop are tested
 * without the fixtures.
 */
#include "ctlchan.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "fabric_test_loop.h"
#include "fabric_test_process.h"
#include "fabric_test_root.h"

namespace {

// "echo <words>": prints its words on one line and each further word alone.
int echo(int argc, char **argv, ctlchan_out_t *out, void *ctx) {
    ++*static_cast<int *>(ctx);
    std::string all;
    for (int i = 1; i < argc; i++) all += std::string(i > 1 ? " " : "") + argv[i];
    ctlchan_print(out, "%s", all.c_str());
    return 0;
}

// Fails once with a text and once without. Neither the 7 nor the newline reaches the caller: the
// tests expect a result of 1, the text "failed" for the bare code, and "refused with reason" on
// one line.
int refuse(int argc, char **, ctlchan_out_t *out, void *) {
    if (argc > 1) return ctlchan_error(out, "refused with\nreason");
    return 7;  // failure without a text
}

// The newline at the end must not produce an empty third line; the tests expect just "one" and
// "two" under the heading.
void lines(ctlchan_out_t *out, void *) { ctlchan_print(out, "one\ntwo\n"); }

struct Result {
    int rc;
    std::vector<std::string> out;
    std::string error;
};

// The lambdas capture nothing, so they can be passed as plain function pointers, and the Result
// travels as their context. The texts are copied into strings, so they stay valid after the call.
Result execute(const char *line) {
    Result r;
    r.rc = ctlchan_execute(
        line, [](const char *t, void *ctx) { static_cast<Result *>(ctx)->out.push_back(t); },
        [](const char *t, void *ctx) { static_cast<Result *>(ctx)->error = t; }, &r);
    return r;
}

class Commands : public ::testing::Test {
protected:
    void SetUp() override {
        // The handler keeps a pointer to this fixture's counter, so the name must be unregistered
        // before the fixture is destroyed. A name left behind would also make the next SetUp fail,
        // because duplicates are refused.
        ASSERT_EQ(ctlchan_register("echo", "echo <words>: says them", echo, &calls_), 0);
        ASSERT_EQ(ctlchan_register("refuse", "refuse [why]", refuse, nullptr), 0);
        ASSERT_EQ(ctlchan_register_state("lines", lines, nullptr), 0);
    }
    void TearDown() override {
        ctlchan_unregister("echo");
        ctlchan_unregister("refuse");
        ctlchan_unregister_state("lines");
    }
    int calls_ = 0;
};

TEST_F(Commands, RegistryRefusesBadAndDuplicateNames) {
    EXPECT_EQ(ctlchan_register("echo", "", echo, nullptr), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(ctlchan_register("help", "", echo, nullptr), -1);  // built in
    // An empty name, a blank, a semicolon and a length of 40 characters are each refused as
    // invalid, unlike the duplicate above, which has an errno of its own.
    for (const char *bad : {"", "two words", "semi;colon", "0123456789012345678901234567890123456789"}) {
        EXPECT_EQ(ctlchan_register(bad, "", echo, nullptr), -1) << bad;
        EXPECT_EQ(errno, EINVAL);
    }
    EXPECT_EQ(ctlchan_register(nullptr, "", echo, nullptr), -1);
    EXPECT_EQ(ctlchan_register("ok", "", nullptr, nullptr), -1);
    EXPECT_EQ(ctlchan_unregister("never"), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(Commands, LinesRunTheirHandlerOrGetAnError) {
    // Blanks at both ends, a tab and a double space only separate words, so the handler sees
    // "echo", "a" and "b" and joins the last two with one space.
    Result r = execute("  echo\ta  b ");
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.out, std::vector<std::string>{"a b"});
    EXPECT_EQ(calls_, 1);

    r = execute("help");
    EXPECT_EQ(r.rc, 0);
    bool listed = false;
    // Searches within the lines, so the test does not depend on how help indents or orders its
    // list.
    for (const std::string &l : r.out) listed = listed || l.find("echo <words>: says them") != std::string::npos;
    EXPECT_TRUE(listed);

    r = execute("state lines");
    EXPECT_EQ(r.out, (std::vector<std::string>{"[lines]", "one", "two"}));

    struct Case {
        std::string line;
        const char *error;
    } cases[] = {
        {"", "empty command (try help)"},
        {"   ", "empty command (try help)"},
        {"nosuch 1", "unknown command 'nosuch' (try help)"},
        {"echo \x01", "bad character 0x01 in the command"},
        {"echo caf\xc3\xa9", "bad character 0xc3 in the command"},
        {std::string(CTLCHAN_MAX_LINE + 1, 'a'), "line longer than 1024 characters"},
        {"refuse", "failed"},
        {"refuse why", "refused with reason"},
        {"state nosuch", "no state section 'nosuch'"},
        {"state a b", "usage: state [<section>]"},
    };
    for (const Case &c : cases) {
        r = execute(c.line.c_str());
        EXPECT_EQ(r.rc, 1) << c.line;
        EXPECT_EQ(r.error, c.error) << c.line;
    }
    std::string many = "echo";
    // With the command name itself this makes CTLCHAN_MAX_WORDS + 1 words, one more than allowed.
    for (int i = 0; i < CTLCHAN_MAX_WORDS; i++) many += " w";
    r = execute(many.c_str());
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.error, "more than 32 words");
    // Still the one call from the start: the echo lines with a bad character or too many words
    // were refused before the handler ran.
    EXPECT_EQ(calls_, 1);
}

TEST_F(Commands, OutputIsCutAtItsLimit) {
    ASSERT_EQ(ctlchan_register(
                  "flood", "",
                  [](int, char **, ctlchan_out_t *out, void *) {
                      std::string line(1000, 'x');
                      // Tries to print 2000 lines of 1000 characters, about 2 MB. Going over the
                      // limit does not fail the command: the result stays 0, and the last line
                      // tells that output is missing.
                      for (int i = 0; i < 2000; i++) ctlchan_print(out, "%s", line.c_str());
                      return 0;
                  },
                  nullptr),
              0);
    Result r = execute("flood");
    EXPECT_EQ(r.rc, 0);
    ASSERT_FALSE(r.out.empty());
    EXPECT_LT(r.out.size(), 2000u);
    EXPECT_EQ(r.out.back(), "... output cut");
    // TearDown only knows the fixture's own names, so this one has to be taken out here.
    ctlchan_unregister("flood");
}

class Channel : public Commands {
protected:
    void SetUp() override {
        Commands::SetUp();
        char path[256];
        // The slash in "0/RP0" and the blank in "test proc" both become underscores, which keeps
        // the result a single file name.
        ASSERT_EQ(ctlchan_default_path("0/RP0", "test proc", path, sizeof path), 0);
        path_ = path;
        EXPECT_EQ(path_, root_.path("/run/fabric/0_RP0-test_proc.ctl"));
        loop_.run([&] { ch_ = ctlchan_open(loop_.loop(), path); });
        ASSERT_NE(ch_, nullptr) << strerror(errno);
    }
    void TearDown() override {
        // A test that closes the channel itself sets ch_ to null, so it is not closed twice. The
        // channel goes before the commands it may still be asked to run.
        if (ch_ != nullptr) loop_.run([&] { ctlchan_close(ch_); });
        Commands::TearDown();
    }

    fabric_test::CommandResult ctl(const std::string &args) {
        return fabric_test::run_command(std::string(FABRIC_CTL_PATH) + " " + args);
    }

    // Sends raw bytes and reads the whole answer until the server closes.
    std::string raw(const std::string &bytes, bool shut = true) {
        int fd = connect_to(path_);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
        // Ending the sending side tells the server that no more input follows, while the answer
        // can still be read. With shut false, the end of the answer has to come from the server's
        // own decision to close.
        if (shut) shutdown(fd, SHUT_WR);
        std::string in = read_all(fd);
        close(fd);
        return in;
    }

    static int connect_to(const std::string &path) {
        struct sockaddr_un addr = {};
        addr.sun_family = AF_UNIX;
        snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
            close(fd);
            return -1;
        }
        return fd;
    }

    static std::string read_all(int fd) {
        std::string in;
        char buf[4096];
        for (;;) {
            struct pollfd p = {fd, POLLIN, 0};
            // Waits up to 20 seconds for each piece, not for the whole answer. On a timeout the
            // text so far is returned, so a server that hangs shows up as a failed comparison and
            // not as a stuck test.
            if (poll(&p, 1, 20000) <= 0) break;
            ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            in.append(buf, static_cast<size_t>(n));
        }
        return in;
    }

    // Members are destroyed in reverse order, so the loop thread ends before the root that holds
    // its socket.
    fabric_test::TempRoot root_;
    fabric_test::LoopThread loop_;
    ctlchan_t *ch_ = nullptr;
    std::string path_;
};

TEST_F(Channel, CommandsRoundTripThroughFabricCtl) {
    auto r = ctl(path_ + " echo hello world");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "hello world\n");
    r = ctl("0_RP0-test_proc state lines");  // a name under the root
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "[lines]\none\ntwo\n");
    r = ctl(path_ + " nosuch");
    EXPECT_EQ(r.status, 1);
    // The captured output includes standard error, where fabric_ctl writes its "error: " lines.
    EXPECT_EQ(r.output, "error: unknown command 'nosuch' (try help)\n");
    r = ctl(path_ + " refuse why");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, "error: refused with reason\n");
    r = ctl(root_.path("/run/fabric/none.ctl") + " help");
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.output.find("cannot connect"), std::string::npos) << r.output;
    // Without a command, fabric_ctl stops at its usage check and never connects.
    r = ctl(path_);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.output.find("usage"), std::string::npos);
    EXPECT_EQ(calls_, 1);
}

TEST_F(Channel, ProtocolAnswersEveryLineAndSurvivesBadInput) {
    // The carriage return is dropped from the first line, and the last one runs without a newline
    // because the client has ended its side. The error in between does not stop the line after it.
    EXPECT_EQ(raw("echo a\r\nnosuch\necho b"), "+a\nOK\nERROR unknown command 'nosuch' (try help)\n+b\nOK\n");
    // The length is given because the text contains a zero byte; without it the string would end
    // after "echo a".
    EXPECT_EQ(raw(std::string("echo a\0b\n", 9)), "ERROR bad character 0x00 in the command\n");
    // An over-long line is refused and ends the connection, without waiting for its end.
    EXPECT_EQ(raw("echo ok\n" + std::string(2 * CTLCHAN_MAX_LINE, 'z'), false),
              "+ok\nOK\nERROR line longer than 1024 characters\n");
    EXPECT_EQ(raw(""), "");
    // The echoes of "a", "b" and "ok" ran; the line with the zero byte did not.
    EXPECT_EQ(calls_, 3);
    auto r = ctl(path_ + " echo still serving");
    EXPECT_EQ(r.output, "still serving\n");
}

TEST_F(Channel, IdleClientsDoNotLockTheChannel) {
    // The first connection stays silent; the others were served once since.
    std::vector<int> fds{connect_to(path_)};
    for (int i = 1; i < CTLCHAN_MAX_CLIENTS; i++) {
        fds.push_back(connect_to(path_));
        const std::string line = "echo " + std::to_string(i) + "\n";
        ASSERT_EQ(send(fds[i], line.data(), line.size(), MSG_NOSIGNAL), static_cast<ssize_t>(line.size()));
        std::string in;
        char buf[64];
        // Waiting for the status line makes sure this client has been served before the next one
        // connects, so the first connection is the one quiet the longest.
        while (in.find("OK\n") == std::string::npos) {
            ssize_t n = recv(fds[i], buf, sizeof buf, 0);
            ASSERT_GT(n, 0);
            in.append(buf, static_cast<size_t>(n));
        }
    }
    // A full channel of idle connections still serves a new client, in the
    // place of the one quiet the longest.
    auto r = ctl(path_ + " echo served");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "served\n");
    EXPECT_EQ(read_all(fds[0]), "");  // closed without an answer
    // The others are still served.
    EXPECT_EQ(send(fds[1], "echo still\n", 11, MSG_NOSIGNAL), 11);
    shutdown(fds[1], SHUT_WR);
    EXPECT_EQ(read_all(fds[1]), "+still\nOK\n");
    for (int fd : fds) close(fd);
}

TEST_F(Channel, ABusyChannelIsNoAnswer) {
    // A channel that turns the caller away ran nothing: fabric_ctl says so
    // and exits 3, as for any command not carried out.
    const std::string busy_path = root_.path("/busy.ctl");
    // A hand-made server stands in for the channel, so the refusal does not depend on filling a
    // real one.
    int lfd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof addr.sun_path, "%s", busy_path.c_str());
    ASSERT_EQ(bind(lfd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    // Listening starts before the thread does, so fabric_ctl can connect even if accept has not
    // been reached yet.
    ASSERT_EQ(listen(lfd, 1), 0);
    std::thread server([lfd] {
        int c = accept(lfd, nullptr, nullptr);
        if (c < 0) return;
        static const char busy[] = "BUSY too many clients\n";
        // The size less one leaves out the terminating zero, which is not part of the protocol
        // line.
        EXPECT_EQ(send(c, busy, sizeof busy - 1, MSG_NOSIGNAL), static_cast<ssize_t>(sizeof busy - 1));
        close(c);
    });
    auto r = ctl(busy_path + " echo x");
    server.join();
    close(lfd);
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.output.find("busy"), std::string::npos) << r.output;
    EXPECT_EQ(calls_, 0);
}

TEST(ChannelNumbers, AreCheckedBeforeAnyCast) {
    struct Case {
        const char *word;
        int base;
        bool ok;
        uint64_t value;
    } cases[] = {
        {"0", 10, true, 0},
        {"4294967295", 10, true, 4294967295u},
        {"18446744073709551615", 10, true, UINT64_MAX},
        {"18446744073709551616", 10, false, 0},
        {"99999999999999999999", 10, false, 0},
        {"-1", 10, false, 0},
        {"-18446744073709551615", 10, false, 0},  // strtoull wraps it to 1
        {"+1", 10, false, 0},
        {" 1", 10, false, 0},
        {"1 ", 10, false, 0},
        {"", 10, false, 0},
        {"0x10", 10, false, 0},
        {"0x10", 0, true, 16},
        {"0x", 0, false, 0},
        {"0x-1", 0, false, 0},
        {"010", 0, true, 10},  // never octal
        {"12a", 0, false, 0},
    };
    for (const Case &c : cases) {
        // Starts at 7 so that a refused word can be seen to leave the caller's value untouched.
        uint64_t v = 7;
        EXPECT_EQ(ctlchan_parse_u64(c.word, c.base, 0, UINT64_MAX, &v) == 0, c.ok) << c.word;
        EXPECT_EQ(v, c.ok ? c.value : 7u) << c.word;
    }
    uint64_t v = 0;
    // One above UINT32_MAX: the number fits the 64-bit type but not the range asked for, which is
    // what a caller relies on before it casts to 32 bits.
    EXPECT_EQ(ctlchan_parse_u64("4294967296", 10, 0, UINT32_MAX, &v), -1);
    EXPECT_EQ(ctlchan_parse_u64("4", 10, 5, 9, &v), -1);
    EXPECT_EQ(ctlchan_parse_u64(nullptr, 10, 0, 9, &v), -1);
    // The value 1 lies within 0 to 9, so it is base 16 itself that is refused.
    EXPECT_EQ(ctlchan_parse_u64("1", 16, 0, 9, &v), -1);
    int64_t s = 0;
    // The smallest value has a magnitude one above INT64_MAX, so it cannot be parsed as a positive
    // int64_t and then negated. The next two cases lie one step outside either end.
    EXPECT_EQ(ctlchan_parse_i64("-9223372036854775808", 10, INT64_MIN, INT64_MAX, &s), 0);
    EXPECT_EQ(s, INT64_MIN);
    EXPECT_EQ(ctlchan_parse_i64("9223372036854775808", 10, INT64_MIN, INT64_MAX, &s), -1);
    EXPECT_EQ(ctlchan_parse_i64("-9223372036854775809", 10, INT64_MIN, INT64_MAX, &s), -1);
    EXPECT_EQ(ctlchan_parse_i64("-5", 10, -1, 10, &s), -1);
    EXPECT_EQ(ctlchan_parse_i64("--5", 10, -10, 10, &s), -1);
    // A minus sign is taken in front of the hex prefix, giving -16, though "0x-1" is refused
    // above.
    EXPECT_EQ(ctlchan_parse_i64("-0x10", 0, -100, 0, &s), 0);
    EXPECT_EQ(s, -16);
}

TEST_F(Channel, SocketIsReplacedWhenStaleAndRefusedWhenLive) {
    ctlchan_t *second = nullptr;
    int err = 0;
    loop_.run([&] {
        second = ctlchan_open(loop_.loop(), path_.c_str());
        // errno belongs to the thread that set it, so it is copied on the loop's thread before
        // run() returns to this one.
        err = errno;
    });
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(err, EADDRINUSE);
    loop_.run([&] { ctlchan_close(ch_); });
    ch_ = nullptr;
    struct stat st;
    EXPECT_NE(stat(path_.c_str(), &st), 0);  // removed

    // A socket file left by a process that died is taken over.
    int stale = socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path_.c_str());
    ASSERT_EQ(bind(stale, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    // Closing a bound socket leaves its file in place with nobody listening, just as a dead
    // process would. A plain bind to that path would fail with EADDRINUSE, so ctlchan_open has to
    // tell this case from the live channel above.
    close(stale);
    loop_.run([&] { ch_ = ctlchan_open(loop_.loop(), path_.c_str()); });
    ASSERT_NE(ch_, nullptr);
    EXPECT_EQ(ctl(path_ + " echo new").output, "new\n");

    std::string longer = "/" + std::string(200, 'p');
    // Called directly, since both paths are refused and errno can then be read on this thread. The
    // first has 201 characters, more than sun_path holds.
    EXPECT_EQ(ctlchan_open(loop_.loop(), longer.c_str()), nullptr);
    EXPECT_EQ(errno, ENAMETOOLONG);
    EXPECT_EQ(ctlchan_open(loop_.loop(), "relative.ctl"), nullptr);
    EXPECT_EQ(errno, EINVAL);
}

TEST(ChannelLoop, DestroyingTheLoopStopsTheChannel) {
    fabric_test::TempRoot root;
    ctlchan_t *ch;
    std::string path;
    {
        fabric_test::LoopThread loop;
        ch = ctlchan_process_channel(loop.loop(), "0/FC1", "kolvane");
        ASSERT_NE(ch, nullptr);
        // The path is copied while the channel exists; after this block ch must not be used,
        // because the channel ends with the loop.
        path = ctlchan_path(ch);
        EXPECT_EQ(path, root.path("/run/fabric/0_FC1-kolvane.ctl"));
        // Once the process has its channel, a second call returns that one and ignores the new
        // names.
        EXPECT_EQ(ctlchan_process_channel(loop.loop(), "other", "other"), ch);
        EXPECT_EQ(ctlchan_process_channel_get(), ch);
    }
    struct stat st;
    EXPECT_NE(stat(path.c_str(), &st), 0);
    EXPECT_EQ(ctlchan_process_channel_get(), nullptr);
    // A later loop gets a channel of its own.
    fabric_test::LoopThread loop;
    ctlchan_t *again = ctlchan_process_channel(loop.loop(), "0/FC1", "kolvane");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(stat(path.c_str(), &st), 0);
    // Closes on the loop's thread while the loop is still alive; the block above left this to the
    // loop's destruction.
    loop.run([&] { ctlchan_close(again); });
}

}  // namespace
