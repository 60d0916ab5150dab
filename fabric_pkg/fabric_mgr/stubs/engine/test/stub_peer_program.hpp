// A test peer program run by the stub tests that start processes. Header only.
#ifndef STUBENG_TEST_STUB_PEER_PROGRAM_HPP
#define STUBENG_TEST_STUB_PEER_PROGRAM_HPP

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char **environ;

namespace stub_test {

// A test peer program: its input held open (closing it ends the program),
// its output read by line. The destructor closes its input and expects a
// clean exit, unless it was killed.
class peer_program {
public:
    explicit peer_program(const std::vector<std::string> &argv)
    {
        int in[2], out[2];
        EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
        EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
        std::vector<char *> args;
        for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        EXPECT_EQ(posix_spawn(&pid_, args[0], &fa, nullptr, args.data(), environ), 0);
        posix_spawn_file_actions_destroy(&fa);
        close(in[0]);
        close(out[1]);
        in_ = in[1];
        out_ = out[0];
    }
    ~peer_program()
    {
        close(in_);
        if (pid_ > 0) {
            int st = 0;
            waitpid(pid_, &st, 0);
            EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "status " << st;
        }
        close(out_);
    }
    peer_program(const peer_program &) = delete;
    peer_program &operator=(const peer_program &) = delete;

    void kill_now()
    {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    // The next line, "" when none comes within ten seconds.
    std::string line()
    {
        for (;;) {
            const auto nl = buf_.find('\n');
            if (nl != std::string::npos) {
                std::string l = buf_.substr(0, nl);
                buf_.erase(0, nl + 1);
                return l;
            }
            pollfd p{out_, POLLIN, 0};
            char b[512];
            const ssize_t n = poll(&p, 1, 10000) > 0 ? read(out_, b, sizeof b) : 0;
            if (n <= 0) {
                return "";
            }
            buf_.append(b, static_cast<size_t>(n));
        }
    }
    // Lines until one equal to want; false when it does not come.
    bool expect(const std::string &want)
    {
        for (std::string l = line(); !l.empty(); l = line()) {
            seen_.push_back(l);
            if (l == want) return true;
        }
        return false;
    }
    // Every line expect() read.
    const std::vector<std::string> &seen() const { return seen_; }

private:
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1;
    std::string buf_;
    std::vector<std::string> seen_;
};

}  // namespace stub_test

#endif
