/* Running a command line from a test, and catching what the test process
 * itself prints. Header only. */
#ifndef FABRIC_TEST_PROCESS_H
#define FABRIC_TEST_PROCESS_H

#include <fcntl.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "fabric_test_text.h"

namespace fabric_test {

struct CommandResult {
    int status = -1;     // exit status, -1 when it did not exit normally
    std::string output;  // standard output and error, interleaved
};

// Runs command through the shell and collects what it prints.
inline CommandResult run_command(const std::string &command) {
    CommandResult result;
    FILE *p = popen((command + " 2>&1").c_str(), "r");
    if (p == nullptr) return result;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) result.output.append(buf, n);
    int st = pclose(p);
    result.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return result;
}

// Standard output of this process goes to a file while it lives.
class StdoutToFile {
public:
    explicit StdoutToFile(const std::string &path) : path_(path) {
        fflush(stdout);
        saved_ = dup(1);
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 1);
        close(fd);
    }
    ~StdoutToFile() {
        fflush(stdout);
        dup2(saved_, 1);
        close(saved_);
    }
    StdoutToFile(const StdoutToFile &) = delete;
    StdoutToFile &operator=(const StdoutToFile &) = delete;
    std::string text() const { return read_file(path_); }

private:
    std::string path_;
    int saved_ = -1;
};

}  // namespace fabric_test

#endif
