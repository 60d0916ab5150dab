/*
 * A daemon of a test's own that says where it listens on its first line
 * ("LISTEN <where>"), as the directory daemon and the management agent do.
 * stop() ends it with SIGTERM; the destructor stops it. Header only.
 */
#ifndef FABRIC_TEST_DAEMON_H
#define FABRIC_TEST_DAEMON_H

#include <signal.h>

#include <memory>
#include <string>
#include <vector>

#include "fabric_test_child.h"

namespace fabric_test {

class ListeningDaemon {
public:
    ListeningDaemon(const std::string &path, const std::vector<std::string> &args) : path_(path), args_(args) {}
    ListeningDaemon(const ListeningDaemon &) = delete;
    ListeningDaemon &operator=(const ListeningDaemon &) = delete;
    ~ListeningDaemon() { stop(); }

    // Starts it and reads its first line.
    void start() {
        daemon_ = std::make_unique<Child>(path_, args_);
        const std::string l = daemon_->line();
        where_ = l.rfind("LISTEN ", 0) == 0 ? l.substr(7) : "";
    }
    void stop() {
        if (daemon_) daemon_->kill(SIGTERM);
        daemon_.reset();
        where_.clear();
    }
    void restart() {
        stop();
        start();
    }
    bool listening() const { return !where_.empty(); }
    // Where it listens, "" when it did not come up.
    const std::string &where() const { return where_; }

private:
    std::string path_;
    std::vector<std::string> args_;
    std::unique_ptr<Child> daemon_;
    std::string where_;
};

}  // namespace fabric_test

#endif
