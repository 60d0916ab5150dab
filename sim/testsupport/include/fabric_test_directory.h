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

#include "fabric_test_daemon.h"

namespace fabric_test {

class Directory {
public:
    static constexpr const char *kAddrFile = "/run/brisel_ds.addr";

    // Exports the settings and starts the daemon; listening() says whether it came up.
    explicit Directory(const std::string &daemon_path, const char *retry_ms = "50") : daemon_(daemon_path, {}) {
        setenv("BRISEL_DS_ADDR", kAddrFile, 1);
        setenv("BRISEL_DS_RETRY_MS", retry_ms, 1);
        daemon_.start();
    }
    Directory(const Directory &) = delete;
    Directory &operator=(const Directory &) = delete;

    bool listening() const { return daemon_.listening(); }
    // "A.B.C.D:PORT" it listens at, "" when it did not come up.
    const std::string &address() const { return daemon_.where(); }

    // Kills it (its publications go with it) and starts a new one.
    void restart() { daemon_.restart(); }
    void stop() { daemon_.stop(); }

private:
    ListeningDaemon daemon_;
};

}  // namespace fabric_test

#endif
