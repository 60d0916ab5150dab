// The RX loss-of-signal application of the simulated SDK (sdk_rxlos.h): a
// thread that follows the model's receive signal of every enabled port and
// reports steady states to the unit's callback.
#include "sdk_rxlos.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "sdk_api.h"
#include "sdk_bsl.h"
#include "sdk_link.h"
#include "sdk_model.h"
#include "sdk_shr.h"
#include "sdk_soc.h"

namespace sdk {
namespace {

// Polls the watched ports from one background thread, turns a look into a report when a port's
// state changed or was asked for again, and hands it to the unit's callback. The calls that change
// what is watched edit the shared App under its mutex and leave link reads and callbacks to the
// thread. A unit must be attached, which also starts the thread, before a callback can be
// registered or a single port enabled. The mutex is released around model reads and callbacks, so
// the thread checks the unit again after each such gap.
constexpr int kMaxPorts = 256;
// How often the thread looks at the model between wake-ups (the model has no signal interrupts).
constexpr std::chrono::milliseconds kPoll{20};

struct Port {
    bool enabled = false;
    int reported = -1;  // last state reported, -1 none since the enable
    bool was_ideal = false;
    bool again = false;  // report the state once more (rx_los_handle)
    // Counts rx_los_handle calls, those on a disabled port included; enable_port leaves it alone,
    // so it lasts until the whole Unit is replaced.
    uint32_t handles = 0;
};

struct Unit {
    bool attached = false;
    rx_los_callback_t callback = nullptr;
    std::array<Port, kMaxPorts> ports{};
};

struct App {
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable delivered;  // a callback round ended
    // Kept for sdk_test_rxlos_config to read back; the thread's pace comes from kPoll, not from
    // these values.
    uint32_t config[6] = {};
    Unit units[SOC_MAX_NUM_DEVICES];
    int delivering = -1;  // the unit whose callbacks run now
    bool running = false;
    bool stop = false;
    // Ends the thread's wait before kPoll is over. It is a flag and not just a notification, so a
    // request made while the thread is busy is not lost.
    bool kick = false;
    uint64_t reports = 0;
    std::thread thread;
};

App &app() {
    static App *a = new App;  // the thread may still run at exit
    return *a;
}

// The callback is the one registered when the port was looked at; run compares it with the current
// one and drops the report if they differ.
struct Report {
    int unit;
    int port;
    rx_los_state_t state;
    rx_los_callback_t callback;
};

// Whether the port's receive side is up in the model: the link on a bound
// unit, else its signal-detect control as a test set it.
bool ideal(int unit, int port) {
    bool up = false;
    (void)with_unit(unit, [&](UnitInit &u, const ChipFamily *, int hw) {
        if (hw >= 0) {
            up = hw::link_up(hw, static_cast<uint32_t>(port));
        } else {
            // A port with no signal-detect entry counts as down, like one whose entry is 0.
            auto it = u.phy_control.find({port, BCM_PORT_PHY_CONTROL_SIGNAL_DETECT});
            up = it != u.phy_control.end() && it->second != 0;
        }
        return 0;
    });
    return up;
}

int port_count(int unit) {
    int links = 0;
    (void)with_unit(unit, [&](UnitInit &, const ChipFamily *fam, int) {
        // Without a family the full 256 ports are allowed. If the lambda is not run, links stays 0
        // and attached_call refuses every port number.
        links = fam != nullptr ? static_cast<int>(fam->max_links) : kMaxPorts;
        return 0;
    });
    return links < kMaxPorts ? links : kMaxPorts;
}

// The (unit, port) of every enabled port of every attached unit with a callback.
std::vector<std::pair<int, int>> watched_ports(const App &a) {
    std::vector<std::pair<int, int>> watched;
    for (int u = 0; u < SOC_MAX_NUM_DEVICES; u++) {
        const Unit &unit = a.units[u];
        if (!unit.attached || unit.callback == nullptr) {
            continue;
        }
        for (int p = 0; p < kMaxPorts; p++) {
            if (unit.ports[p].enabled) {
                watched.emplace_back(u, p);
            }
        }
    }
    return watched;
}

// The state the port reports now, from whether it is up in the model.
rx_los_state_t state_of(const Port &port, bool up) {
    if (up) return rx_los_state_ideal_state;
    return port.was_ideal ? rx_los_state_no_signal_active : rx_los_state_no_signal;
}

// The port's record after a look that found it up or not; true when that is to be reported.
bool note(Port &port, bool up, rx_los_state_t *state) {
    *state = state_of(port, up);
    // A move from one loss state to another is no change. The test for an earlier loss is by
    // value, so the loss states must be numbered above the ideal one, and -1 must not be. A port
    // that is down when enabled reports rx_los_state_no_signal, then the ideal state once it comes
    // up, then rx_los_state_no_signal_active when it drops.
    const bool changed =
        *state != port.reported && !(*state != rx_los_state_ideal_state && port.reported > rx_los_state_ideal_state);
    if (!changed && !port.again) return false;
    port.again = false;
    port.reported = *state;
    port.was_ideal = port.was_ideal || up;
    return true;
}

// One look at every enabled port of every attached unit; the reports it
// gives, each port's record updated. Called with the lock held, released
// around the model reads.
std::vector<Report> look(App &a, std::unique_lock<std::mutex> &lock) {
    const std::vector<std::pair<int, int>> watched = watched_ports(a);
    // watched is a private copy, so the model can be read without the mutex and other calls are
    // not held up meanwhile. up[i] belongs to watched[i], so the two must keep the same order.
    lock.unlock();
    std::vector<bool> up(watched.size());
    for (size_t i = 0; i < watched.size(); i++) {
        up[i] = ideal(watched[i].first, watched[i].second);
    }
    lock.lock();
    std::vector<Report> out;
    for (size_t i = 0; i < watched.size(); i++) {
        Unit &unit = a.units[watched[i].first];
        Port &port = unit.ports[watched[i].second];
        rx_los_state_t state;
        // Detached or disabled while the model was read.
        if (unit.attached && unit.callback != nullptr && port.enabled && note(port, up[i], &state)) {
            out.push_back({watched[i].first, watched[i].second, state, unit.callback});
        }
    }
    return out;
}

void run(App &a) {
    std::unique_lock<std::mutex> lock(a.mutex);
    while (!a.stop) {
        a.wake.wait_for(lock, kPoll, [&] { return a.stop || a.kick; });
        if (a.stop) {
            break;
        }
        // Cleared before the look, which releases the mutex: a kick that arrives during it stays
        // set and brings another round at once.
        a.kick = false;
        std::vector<Report> reports = look(a, lock);
        for (const Report &r : reports) {
            // Earlier callbacks of this round ran without the mutex, so the unit may have changed
            // since the look. With reports for ports 1 and 2 of a unit, a detach made in port 1's
            // callback makes this skip port 2.
            if (a.stop || !a.units[r.unit].attached || a.units[r.unit].callback != r.callback) {
                continue;
            }
            // Set before the mutex is released, so that a detach which gets the mutex during the
            // callback knows it has to wait.
            a.delivering = r.unit;
            a.reports++;
            // The callback may itself call functions such as rx_los_handle, which take this mutex;
            // holding it here would deadlock them.
            lock.unlock();
            r.callback(r.unit, r.port, r.state);
            lock.lock();
            a.delivering = -1;
            a.delivered.notify_all();
        }
    }
    a.running = false;
    a.delivered.notify_all();
}

// The unit's device and SDK state as the application needs them: 0, SDK_E_UNIT or SDK_E_INIT.
int unit_ready(int unit) {
    bool done = false;
    const int rc = with_unit(unit, [&](UnitInit &u, const ChipFamily *, int) {
        done = u.bcm_done;
        return 0;
    });
    return rc != 0 ? rc : done ? 0 : SDK_E_INIT;
}

// Tests run in the order fault, unit, port, attached, and the first failure is returned. The model
// is asked before the mutex is taken, so the mutex is not held while waiting for the model. A port
// of -1 means the call has none. f runs with the mutex held and gets the lock, so that the detach
// can wait on it.
template <class F>
int attached_call(const char *call, int unit, int port, F &&f) {
    if (int rc = fault(call, unit)) {
        return rc;
    }
    if (int rc = unit_ready(unit)) {
        return rc;
    }
    if (port >= 0 && port >= port_count(unit)) {
        return SDK_E_PORT;
    }
    App &a = app();
    std::unique_lock<std::mutex> lock(a.mutex);
    if (!a.units[unit].attached) {
        return SDK_E_INIT;
    }
    return f(a, a.units[unit], lock);
}

// A warm enable of a port already enabled keeps its record, so a state reported before is not
// reported again. Any other call starts afresh: after a cold enable, a port last reported as ideal
// is reported as ideal once more.
void enable_port(Port &p, bool on, bool warm) {
    if (on && p.enabled && warm) {
        return;
    }
    p.enabled = on;
    p.reported = -1;
    p.was_ideal = false;
    p.again = false;
}

void start_thread(App &a) {
    if (a.running) {
        return;
    }
    // An ended thread stays joinable until joined, and assigning over a joinable std::thread
    // terminates the program. The mutex may be held here, as run clears running in its last hold
    // of it.
    if (a.thread.joinable()) {
        a.thread.join();
    }
    a.stop = false;
    a.running = true;
    a.thread = std::thread([&a] { run(a); });
}

}  // namespace

// Stops the thread and forgets every unit (sdk_test_reset); not from a callback.
void rxlos_reset() {
    App &a = app();
    std::unique_lock<std::mutex> lock(a.mutex);
    a.stop = true;
    a.wake.notify_all();
    // Moved out under the mutex but joined without it: run needs the mutex to see stop and end, so
    // joining while holding it would never return.
    std::thread t = std::move(a.thread);
    lock.unlock();
    if (t.joinable()) {
        t.join();
    }
    lock.lock();
    for (Unit &u : a.units) {
        u = Unit{};
    }
    for (uint32_t &v : a.config) {
        v = 0;
    }
    a.reports = 0;
    a.running = false;
    a.stop = false;
}

}  // namespace sdk

extern "C" {

int rx_los_set_config(uint32_t short_sleep_usec, uint32_t long_sleep_usec, uint32_t allowed_retries, uint32_t priority,
                      uint32_t link_down_cycles, uint32_t flags) {
    if (int rc = sdk::fault("rx_los_set_config", -1)) {
        return rc;
    }
    // The short sleep must be at least 1 and the long one no shorter: 100 and 100 pass, 100 and 50
    // are refused.
    if (short_sleep_usec == 0 || long_sleep_usec < short_sleep_usec) {
        return SDK_E_PARAM;
    }
    sdk::App &a = sdk::app();
    std::lock_guard<std::mutex> lock(a.mutex);
    const uint32_t values[6] = {short_sleep_usec, long_sleep_usec, allowed_retries, priority, link_down_cycles, flags};
    for (int i = 0; i < 6; i++) {
        a.config[i] = values[i];
    }
    return 0;
}

int rx_los_unit_attach(int unit, int warm_boot, bcm_pbmp_t pbmp) {
    if (int rc = sdk::fault("rx_los_unit_attach", unit)) {
        return rc;
    }
    if (int rc = sdk::unit_ready(unit)) {
        return rc;
    }
    const int ports = sdk::port_count(unit);
    sdk::App &a = sdk::app();
    std::lock_guard<std::mutex> lock(a.mutex);
    sdk::Unit &u = a.units[unit];
    // Only a first attach starts from a blank unit, with no callback. A repeated one keeps the
    // callback and the handle counts and just applies the new port map.
    if (!u.attached) {
        u = sdk::Unit{};
        u.attached = true;
    }
    for (int p = 0; p < sdk::kMaxPorts; p++) {
        // Port 37 is bit 5 of pbits[1]. Bits at or above the unit's port count are ignored and
        // those ports switched off.
        const bool on = p < ports && ((pbmp.pbits[p / 32] >> (p % 32)) & 1u) != 0;
        sdk::enable_port(u.ports[p], on, warm_boot != 0);
    }
    sdk::start_thread(a);
    a.kick = true;
    a.wake.notify_all();
    return 0;
}

int rx_los_register(int unit, rx_los_callback_t callback) {
    return sdk::attached_call("rx_los_register", unit, -1,
                              [&](sdk::App &a, sdk::Unit &u, std::unique_lock<std::mutex> &) {
                                  // A null callback is accepted and pauses the unit: watched_ports
                                  // skips it, while its enabled ports stay enabled.
                                  u.callback = callback;
                                  a.kick = true;
                                  a.wake.notify_all();
                                  return 0;
                              });
}

int rx_los_port_enable(int unit, int port, int enable, int warm_boot) {
    // Refused here because attached_call takes a negative port to mean no port, and the lambda
    // would then index ports with it.
    if (port < 0) {
        return SDK_E_PORT;
    }
    return sdk::attached_call("rx_los_port_enable", unit, port,
                              [&](sdk::App &a, sdk::Unit &u, std::unique_lock<std::mutex> &) {
                                  sdk::enable_port(u.ports[port], enable != 0, warm_boot != 0);
                                  a.kick = true;
                                  a.wake.notify_all();
                                  return 0;
                              });
}

int rx_los_unit_detach(int unit) {
    return sdk::attached_call("rx_los_unit_detach", unit, -1,
                              [&](sdk::App &a, sdk::Unit &u, std::unique_lock<std::mutex> &lock) {
                                  u = sdk::Unit{};
                                  // No callback of the unit may run once the detach returns (unless
                                  // the detach comes from that callback).
                                  if (std::this_thread::get_id() != a.thread.get_id()) {
                                      // The wait gives up the mutex, which run needs to clear
                                      // delivering. The unit was blanked first, so its reports
                                      // still queued are dropped.
                                      a.delivered.wait(lock, [&] { return a.delivering != unit; });
                                  }
                                  return 0;
                              });
}

int rx_los_handle(int unit, int port) {
    if (port < 0) {
        return SDK_E_PORT;
    }
    return sdk::attached_call("rx_los_handle", unit, port,
                              [&](sdk::App &a, sdk::Unit &u, std::unique_lock<std::mutex> &) {
                                  sdk::Port &p = u.ports[port];
                                  p.handles++;
                                  // Forces one report even if the state is unchanged. Two calls
                                  // before the next look still give one report, and on a disabled
                                  // port the request is only counted.
                                  p.again = p.enabled;
                                  a.kick = true;
                                  a.wake.notify_all();
                                  return 0;
                              });
}

int rx_los_dump(int unit) {
    return sdk::attached_call("rx_los_dump", unit, -1, [&](sdk::App &, sdk::Unit &u, std::unique_lock<std::mutex> &) {
        int enabled = 0;
        for (const sdk::Port &p : u.ports) {
            enabled += p.enabled ? 1 : 0;
        }
        BSL_LOG(BSL_LAYER_APPL, BSL_SOURCE_SHELL, BSL_SEV_INFO, unit, "RX_LOS unit %d: %d ports enabled, callback %s\n",
                unit, enabled, u.callback != nullptr ? "registered" : "none");
        return 0;
    });
}

int rx_los_dump_port(int unit, int port) {
    if (port < 0) {
        return SDK_E_PORT;
    }
    return sdk::attached_call("rx_los_dump_port", unit, port,
                              [&](sdk::App &, sdk::Unit &u, std::unique_lock<std::mutex> &) {
                                  const sdk::Port &p = u.ports[port];
                                  BSL_LOG(BSL_LAYER_APPL, BSL_SOURCE_SHELL, BSL_SEV_INFO, unit,
                                          "RX_LOS unit %d port %d: %s, state %d, handles %u\n", unit, port,
                                          p.enabled ? "enabled" : "disabled", p.reported, p.handles);
                                  return 0;
                              });
}

int sdk_test_rxlos_config(uint32_t out[6]) {
    if (out == nullptr) {
        return -1;
    }
    sdk::App &a = sdk::app();
    std::lock_guard<std::mutex> lock(a.mutex);
    for (int i = 0; i < 6; i++) {
        out[i] = a.config[i];
    }
    return 0;
}

int sdk_test_rxlos_attached(int unit) {
    if (unit < 0 || unit >= SOC_MAX_NUM_DEVICES) {
        return 0;
    }
    sdk::App &a = sdk::app();
    std::lock_guard<std::mutex> lock(a.mutex);
    return a.units[unit].attached ? 1 : 0;
}

int sdk_test_rxlos_port_enabled(int unit, int port) {
    if (unit < 0 || unit >= SOC_MAX_NUM_DEVICES || port < 0 || port >= sdk::kMaxPorts) {
        return -1;
    }
    sdk::App &a = sdk::app();
    std::lock_guard<std::mutex> lock(a.mutex);
    // -1 for a unit not attached, otherwise 1 or 0 for the port.
    return !a.units[unit].attached ? -1 : a.units[unit].ports[port].enabled ? 1 : 0;
}

uint32_t sdk_test_rxlos_handles(int unit, int port) {
    if (unit < 0 || unit >= SOC_MAX_NUM_DEVICES || port < 0 || port >= sdk::kMaxPorts) {
        return 0;
    }
    sdk::App &a = sdk::app();
    std::lock_guard<std::mutex> lock(a.mutex);
    return a.units[unit].ports[port].handles;
}

uint64_t sdk_test_rxlos_reports(void) {
    sdk::App &a = sdk::app();
    std::lock_guard<std::mutex> lock(a.mutex);
    return a.reports;
}

}  // extern "C"
