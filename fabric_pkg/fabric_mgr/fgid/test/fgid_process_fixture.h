/*
 * An fgid manager running as it does on the router, for the tests and the
 * benchmark that talk to it over the real transport: a directory daemon and
 * a management agent of its own, and libdorvent under fabric_host on a node
 * of the simulated router, with the libraries it binds by name loaded
 * first. Header only; the build gives the programs' paths, the service's
 * libraries and the agent's schema (PROGRAMS, SERVICES and fgid_schema,
 * CMakeLists.txt).
 */
#ifndef FGID_PROCESS_FIXTURE_H
#define FGID_PROCESS_FIXTURE_H

#include <signal.h>

#include <memory>
#include <string>
#include <vector>

#include "ctlchan.h"
#include "fabric_test_agent.h"
#include "fabric_test_child.h"
#include "fabric_test_ctl.h"
#include "fabric_test_directory.h"
#include "fabric_test_process.h"
#include "fabric_test_root.h"
#include "fabric_test_service.h"
#include "fabric_test_trace.h"

namespace fgid_test {

// A command on a control channel: its output lines, or "ERROR <text>".
inline std::string ctl(const std::string &path, const std::string &command) {
    return fabric_test::ctl_request(path, command);
}
using fabric_test::channel_of;

// Made in this order, so that each finds the settings of the one before.
class ManagerProcess {
public:
    // The agent serves the manager's schemas and those given (other processes' own).
    explicit ManagerProcess(const std::string &node = "0/RP0", const std::vector<std::string> &more_schemas = {})
        : dir_(BRISEL_DSD_PATH), agent_(VARDISD_PATH, schemas(more_schemas)) {
        // libdorvent after the codecs, the stubs and the platform data.
        std::vector<std::string> args = fabric_test::service_args(FGID_SERVICE);
        if (args.empty()) return;
        args.insert(args.end(), {"--node", node, "--role", "active", "--router", SIMROUTER_SAMPLE});
        host_ = std::make_unique<fabric_test::Child>(FABRIC_HOST_PATH, args);
        running_ = host_->line().rfind("fabric_host: fgid running on " + node, 0) == 0;
    }
    ~ManagerProcess() { stop(); }
    ManagerProcess(const ManagerProcess &) = delete;
    ManagerProcess &operator=(const ManagerProcess &) = delete;

    // The directory listens and the host has started the manager.
    bool up() const { return dir_.listening() && agent_.listening() && running_; }
    pid_t host_pid() const { return host_ ? host_->pid() : -1; }
    const fabric_test::TempRoot &root() const { return root_; }

    // Ends the host as its supervisor would; its exit status (0: ended cleanly
    // with nothing leaked), -1 when it was already gone.
    int stop() {
        if (!host_) return -1;
        host_->kill(SIGTERM);
        int status = host_->wait();
        host_.reset();
        return status;
    }

    // The fgid client program with each command as one argument (no quote in
    // them); what it printed and its exit status.
    static fabric_test::CommandResult client(const std::vector<std::string> &commands, int timeout_ms = 10000) {
        std::string line = std::string(FGID_CLIENT_PATH) + " --timeout " + std::to_string(timeout_ms);
        for (const std::string &c : commands) line += " '" + c + "'";
        return fabric_test::run_command(line);
    }

    // The fgid client program reading its commands from the test, one a line.
    static std::unique_ptr<fabric_test::Child> interactive_client() {
        return std::make_unique<fabric_test::Child>(FGID_CLIENT_PATH, std::vector<std::string>{});
    }

    // The manager's trace lines in one of its buffers ("clnt-info", ...).
    std::vector<std::string> traces(const std::string &buffer) const {
        return fabric_test::trace_lines(root_, "fabric_host", host_pid(), buffer);
    }

private:
    static std::vector<std::string> schemas(std::vector<std::string> more) {
        more.insert(more.begin(), FGID_SCHEMA);
        return more;
    }

    fabric_test::TempRoot root_;
    fabric_test::Directory dir_;
    fabric_test::ManagementAgent agent_;
    std::unique_ptr<fabric_test::Child> host_;
    bool running_ = false;
};

}  // namespace fgid_test

#endif
