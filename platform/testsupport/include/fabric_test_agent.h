/*
 * The management agent of a test: vardisd in a process of its own under the
 * test's root (made first), on the schema folder given, ended with SIGTERM
 * when the object goes. Header only; the test names vardisd in its PROGRAMS
 * and links vardis_schema for the fabric processes' schema.
 */
#ifndef FABRIC_TEST_AGENT_H
#define FABRIC_TEST_AGENT_H

#include <signal.h>

#include <memory>
#include <string>

#include "fabric_test_child.h"

namespace fabric_test {

class Agent {
public:
    Agent(const std::string &vardisd, const std::string &schema)
        : proc_(std::make_unique<Child>(vardisd, std::vector<std::string>{"-s", schema})) {
        listening_ = proc_->line().rfind("LISTEN ", 0) == 0;
    }
    ~Agent() { stop(); }
    Agent(const Agent &) = delete;
    Agent &operator=(const Agent &) = delete;

    bool listening() const { return listening_; }
    // Ends the agent (its clients see it go); it is gone when this returns.
    void stop() {
        if (!proc_) return;
        proc_->kill(SIGTERM);
        proc_->wait();
        proc_.reset();
    }

private:
    std::unique_ptr<Child> proc_;
    bool listening_ = false;
};

}  // namespace fabric_test

#endif
