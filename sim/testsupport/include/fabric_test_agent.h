/*
 * A management agent (vardisd) of a test's own, serving the schema files
 * given, for tests whose processes register management data. It listens
 * on its default socket under the test's $FABRIC_ROOT (a TempRoot made
 * first); the setting that would point clients elsewhere is removed, and
 * clients that lose it come back after a short delay. Header only; the
 * daemon program's path comes from the caller (the build knows it).
 */
#ifndef FABRIC_TEST_AGENT_H
#define FABRIC_TEST_AGENT_H

#include <stdlib.h>

#include <string>
#include <vector>

#include "fabric_test_daemon.h"

namespace fabric_test {

class ManagementAgent {
public:
    // Starts the daemon on the schema files; listening() says whether it came up.
    ManagementAgent(const std::string &daemon_path, const std::vector<std::string> &schemas,
                    const char *retry_ms = "50")
        : daemon_(daemon_path, args(schemas)) {
        unsetenv("VARDIS_SOCKET");
        setenv("VARDIS_RETRY_MS", retry_ms, 1);
        daemon_.start();
    }
    ManagementAgent(const ManagementAgent &) = delete;
    ManagementAgent &operator=(const ManagementAgent &) = delete;

    bool listening() const { return daemon_.listening(); }
    // The socket it listens on, "" when it did not come up.
    const std::string &socket() const { return daemon_.where(); }

    // Kills it (every registration goes with it) and starts a new one.
    void restart() { daemon_.restart(); }
    void stop() { daemon_.stop(); }

private:
    static std::vector<std::string> args(const std::vector<std::string> &schemas) {
        std::vector<std::string> out;
        for (const std::string &s : schemas) {
            out.push_back("-s");
            out.push_back(s);
        }
        return out;
    }

    ListeningDaemon daemon_;
};

// The agent on one schema file (or folder), as the fgid manager's tests start it.
class Agent : public ManagementAgent {
public:
    Agent(const std::string &vardisd, const std::string &schema) : ManagementAgent(vardisd, {schema}) {}
};

}  // namespace fabric_test

#endif
