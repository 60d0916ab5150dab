/*
 * A directory daemon (brisel_dsd) of a test's own, for tests whose processes
 * find each other through the directory service. It listens on a port of
 * the system's choosing and writes its address to /run/brisel_ds.addr under
 * the test's $FABRIC_ROOT (a TempRoot made first); the settings that point
 * the directory clients of this process and of the processes it starts at
 * that file are exported, with a short retry delay. Header only; the daemon
 * program's path comes from the caller (the build knows it).
 */
#ifndef FABRIC_TEST_DIRECTORY_H
#define FABRIC_TEST_DIRECTORY_H

#include <stdlib.h>

#include <memory>
#include <string>

#include "fabric_test_child.h"

namespace fabric_test {

class Directory {
public:
    static constexpr const char *kAddrFile = "/run/brisel_ds.addr";

    // Exports the settings and starts the daemon; listening() says whether it came up.
    explicit Directory(const std::string &daemon_path, const char *retry_ms = "50") : path_(daemon_path) {
        setenv("BRISEL_DS_ADDR", kAddrFile, 1);
        setenv("BRISEL_DS_RETRY_MS", retry_ms, 1);
        start();
    }
    Directory(const Directory &) = delete;
    Directory &operator=(const Directory &) = delete;

    bool listening() const { return !address_.empty(); }
    // "A.B.C.D:PORT" it listens at, "" when it did not come up.
    const std::string &address() const { return address_; }

    // Kills it (its publications go with it) and starts a new one.
    void restart() {
        stop();
        start();
    }
    void stop() {
        if (daemon_) daemon_->kill(SIGTERM);
        daemon_.reset();
        address_.clear();
    }
    ~Directory() { stop(); }

private:
    void start() {
        daemon_ = std::make_unique<Child>(path_, std::vector<std::string>{});
        const std::string l = daemon_->line();
        address_ = l.rfind("LISTEN ", 0) == 0 ? l.substr(7) : "";
    }

    std::string path_;
    std::unique_ptr<Child> daemon_;
    std::string address_;
};

}  // namespace fabric_test

#endif
