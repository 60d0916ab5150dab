/*
 * A fabric driver process (kolvane) on a fabric card of the simulated
 * router, for the tests that run it beside a rack server and the fgid
 * manager on 0/RP0. It starts with its clock frozen, is stepped until the
 * rack server has sent its units' admin states and its three units are in
 * NORMAL, then let go. Read through its control channel. Header only; the
 * caller gives the program's path (the build knows it) and the test's
 * TempRoot, which holds the router description; link ctlchan and simrouter.
 */
#ifndef FABRIC_TEST_KOLVANE_H
#define FABRIC_TEST_KOLVANE_H

#include <signal.h>
#include <stdint.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fabric_test_card.h"
#include "fabric_test_child.h"
#include "fabric_test_ctl.h"
#include "fabric_test_poll.h"
#include "fabric_test_root.h"
#include "fabric_test_text.h"

namespace fabric_test {

class KolvaneCard {
public:
    static constexpr int kUnits = 3;

    KolvaneCard(const std::string &program, const TempRoot &root, const std::string &node) : node_(node) {
        const auto vars = driver_env(root, node, {{"FABRIC_CLOCK_FROZEN", "1"}});
        proc_ = std::make_unique<Child>(program, std::vector<std::string>{});
    }
    KolvaneCard(const KolvaneCard &) = delete;
    KolvaneCard &operator=(const KolvaneCard &) = delete;

    Child &proc() { return *proc_; }
    const std::string &node() const { return node_; }
    std::string channel() const { return channel_of(node_, "kolvane"); }
    std::string ctl(const std::string &command) const { return ctl_request(channel(), command, 20000); }

    // A discovery pass, the units up, the clock let go and, with wait_idle,
    // the fgid client registered and idle: "" then, else what was last seen.
    std::string bring_up(bool wait_idle = true) const {
        if (!eventually([&] { return has(ctl("state fsdb"), "unit 2 admin 0"); })) return ctl("state fsdb");
        if (!eventually([&] {
                const std::string a = ctl("asic");
                if (has(a, "unit 0 state NRML") && has(a, "unit 1 state NRML") && has(a, "unit 2 state NRML"))
                    return true;
                (void)ctl("clock advance 10000");
                return false;
            }))
            return ctl("asic") + ctl("sfe bringup");  // the units and the requests they were sent
        const std::string released = ctl("clock release");
        if (!has(released, "clock")) return released;
        if (wait_idle && !idle()) return ctl("state fgid");
        return "";
    }
    // Registered with the manager, at its revision, every unit downloaded, nothing to flush.
    bool idle() const {
        return eventually([&] {
            const std::string s = ctl("state fgid");
            return has(s, "registered 1") && has(s, "state SFE_FGID_STATE_IDLE") && has(s, "mgr_idt 1") &&
                   has(s, "unit 2 download 2") && has(s, "flush_pending 0");
        });
    }
    // The multicast-table entry of fgid on a unit, as the SDK's words.
    std::string entry(int unit, uint32_t fgid) const {
        const std::string l = ctl(format("sdk mct %d %u", unit, fgid));
        const size_t at = l.find(": ");
        return at == std::string::npos ? l : l.substr(at + 2, l.find('\n') - at - 2);
    }
    // Killed at once, as a crash would end it.
    void kill() {
        proc_->kill(SIGKILL);
        proc_->wait();
    }
    // Ended as its supervisor would; it has no handler of its own.
    int stop() {
        if (proc_->wait(std::chrono::milliseconds(0)) != -1) return -1;
        proc_->kill(SIGTERM);
        proc_->kill(SIGCONT);  // a stopped one ends too
        return proc_->wait();
    }

private:
    static bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

    std::string node_;
    std::unique_ptr<Child> proc_;
};

}  // namespace fabric_test

#endif
