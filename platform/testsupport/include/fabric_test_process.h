/* Running a command line from a test. Header only. */
#ifndef FABRIC_TEST_PROCESS_H
#define FABRIC_TEST_PROCESS_H

#include <stdio.h>
#include <sys/wait.h>

#include <string>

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

}  // namespace fabric_test

#endif
