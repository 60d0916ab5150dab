/*
 * A program run by a test in a process of its own, talked to through its
 * standard input and output by lines. It dies with the test process. The
 * destructor closes its input and waits for its end; one that has not ended
 * after a second gets SIGTERM, and SIGKILL after five more. Header only.
 */
#ifndef FABRIC_TEST_CHILD_H
#define FABRIC_TEST_CHILD_H

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace fabric_test {

class Child {
public:
    using ms = std::chrono::milliseconds;
    static constexpr ms kWait{20000};  // only a hang waits this long

    Child(const std::string &program, const std::vector<std::string> &args) {
        std::vector<std::string> all{program};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char *> argv;
        for (std::string &a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        const pid_t parent = getpid();
        pid_ = fork();
        if (pid_ < 0) throw std::runtime_error("fork");
        if (pid_ == 0) {
            // Only async-signal-safe calls until exec.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent) _exit(127);
            dup2(in[0], 0);
            dup2(out[1], 1);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        to_ = in[1];
        from_ = out[0];
    }
    ~Child() {
        if (to_ >= 0) close(to_);
        if (pid_ > 0 && !reap(ms(1000))) {
            ::kill(pid_, SIGTERM);
            if (!reap(ms(5000))) {
                ::kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
            }
        }
        if (from_ >= 0) close(from_);
    }
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;

    pid_t pid() const { return pid_; }

    // The next line of its output, without the newline; "" on timeout or end.
    std::string line(ms limit = kWait) {
        auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            size_t nl = pending_.find('\n');
            if (nl != std::string::npos) {
                std::string l = pending_.substr(0, nl);
                pending_.erase(0, nl + 1);
                seen_.push_back(l);
                return l;
            }
            auto left = std::chrono::duration_cast<ms>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return "";
            struct pollfd p = {from_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char buf[512];
            ssize_t n = read(from_, buf, sizeof buf);
            if (n <= 0) return "";
            pending_.append(buf, static_cast<size_t>(n));
        }
    }

    // Reads lines until one satisfies pred and returns it; "" when none did in time.
    std::string line_where(const std::function<bool(const std::string &)> &pred, ms limit = kWait) {
        auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            auto left = std::chrono::duration_cast<ms>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return "";
            std::string l = line(left);
            if (l.empty() && std::chrono::steady_clock::now() >= end) return "";
            if (!l.empty() && pred(l)) return l;
        }
    }

    // Reads lines until this one; false when it did not come in time.
    bool expect(const std::string &want, ms limit = kWait) {
        return !line_where([&](const std::string &l) { return l == want; }, limit).empty();
    }

    // Every line read so far, oldest first.
    const std::vector<std::string> &seen() const { return seen_; }

    // Writes a line to its input; false when it reads no more (it has
    // ended): the write's SIGPIPE is taken here, not by the test process.
    bool say(const std::string &l) {
        const std::string s = l + "\n";
        sigset_t pipe_sig, old;
        sigemptyset(&pipe_sig);
        sigaddset(&pipe_sig, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_sig, &old);
        sigset_t pending;
        sigpending(&pending);
        const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
        size_t done = 0;
        bool broken = false;
        while (to_ >= 0 && done < s.size()) {
            ssize_t n = write(to_, s.data() + done, s.size() - done);
            if (n < 0 && errno == EINTR) continue;
            broken = n < 0 && errno == EPIPE;
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        if (broken && !was_pending) {
            const struct timespec now = {0, 0};
            sigtimedwait(&pipe_sig, nullptr, &now);
        }
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
        return done == s.size();
    }

    // Its end of input, which ends a program that serves until then.
    void close_input() {
        if (to_ >= 0) close(to_);
        to_ = -1;
    }

    void kill(int sig) {
        if (pid_ > 0) ::kill(pid_, sig);
    }

    // Exit status, 128 + signal when killed, -1 when still running after limit.
    int wait(ms limit = kWait) { return reap(limit) ? status_ : -1; }

private:
    bool reap(ms limit) {
        if (pid_ <= 0) return true;
        auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            int st;
            if (waitpid(pid_, &st, WNOHANG) == pid_) {
                status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
                pid_ = -1;
                return true;
            }
            if (std::chrono::steady_clock::now() >= end) return false;
            std::this_thread::sleep_for(ms(5));  // a child's end has no descriptor to wait on
        }
    }

    pid_t pid_ = -1;
    int to_ = -1;
    int from_ = -1;
    int status_ = -1;
    std::string pending_;
    std::vector<std::string> seen_;
};

}  // namespace fabric_test

#endif
