// The link side of the device model: the link registers derived from the
// hardware table, and the watch that raises a unit's link interrupts when
// the table's links change (sdk_model.h).
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "sdk_intr_model.h"
#include "sdk_model.h"

namespace sdk {
namespace link {

bool derives(const std::string &name) {
    return name == "RTP_LINK_ACTIVE_MASK" || name == "RTP_ALL_REACHABLE" || name == "RTP_ALLOWED_LINKS";
}

void derive(int hw, const RegDef *def, std::vector<uint8_t> *v) {
    if (hw < 0 || def == nullptr || !def->derived) {
        return;
    }
    // Every destination is reachable over every up link of the model.
    const bool active = def->name != "RTP_ALLOWED_LINKS";
    v->resize(def->bytes(), 0);
    if (active) {
        std::fill(v->begin(), v->end(), 0);
        hw::up_links(hw, v->data(), static_cast<uint32_t>(v->size()));
    } else {
        hw::enabled_ports(hw, v->data(), static_cast<uint32_t>(v->size()));
    }
}

namespace {

// What one link shows, as far as its interrupts go.
struct View {
    bool up;
    bool light;
    int module_id;
    int far_link;
    bool operator==(const View &) const = default;
};

struct Watched {
    int hw;
    std::vector<View> links;
};

// Under the model lock, but the generation last looked at. Never destroyed: the watcher outlives the process's exit.
struct Watch {
    std::map<int, Watched> units;
    std::atomic<uint32_t> generation{0};
    bool started = false;
};

Watch &watched() {
    static Watch *w = new Watch;
    return *w;
}

// Every link at one look at the table: while the router's links come up the
// table changes every pass, and a unit has up to 192 links.
std::vector<View> view(int hw, uint32_t links) {
    std::vector<View> out(links);
    std::vector<hw::FarEnd> far(links, hw::FarEnd{-1, -1, 0});
    std::vector<uint8_t> up(links), light(links);
    hw::link_views(hw, links, far.data(), up.data(), light.data());
    for (uint32_t l = 0; l < links; l++) {
        out[l] = {up[l] != 0, light[l] != 0, up[l] ? far[l].module_id : -1, up[l] ? far[l].link : -1};
    }
    return out;
}

// One look at the table: the interrupts of every watched unit whose links changed since the last.
void pass() {
    Watch &w = watched();
    if (hw::link_generation() == w.generation.load()) return;
    std::lock_guard<std::recursive_mutex> lock(model_mutex());
    w.generation = hw::link_generation();
    for (auto &[unit, u] : w.units) {
        std::vector<View> now = view(u.hw, static_cast<uint32_t>(u.links.size()));
        std::vector<uint32_t> updown, signal;
        bool topology = false;
        for (uint32_t l = 0; l < now.size(); l++) {
            const View &a = u.links[l], &b = now[l];
            if (a.up != b.up) updown.push_back(l);
            if (a.light != b.light) signal.push_back(l);
            topology = topology || a.up != b.up || (b.up && !(a == b));
        }
        u.links = std::move(now);
        if (!updown.empty() || !signal.empty() || topology) intr_links_changed(unit, updown, signal, topology);
    }
}

// The table is shared by the processes of the router: its changes are looked for, not told.
void run() {
    // Not the name of whichever thread first watched a unit, which it would inherit.
    (void)pthread_setname_np(pthread_self(), "sdk-link-watch");
    for (;;) {
        pass();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace

void watch(int unit, int hw, uint32_t max_links) {
    Watch &w = watched();
    if (hw < 0) return;
    w.units[unit] = {hw, view(hw, max_links)};
    if (!w.started) {
        w.generation = hw::link_generation();
        w.started = true;
        std::thread(run).detach();
    }
}

bool settled() { return watched().units.empty() || watched().generation.load() == hw::link_generation(); }

void unwatch(int unit) {
    Watch &w = watched();
    if (unit < 0) {
        w.units.clear();
    } else {
        w.units.erase(unit);
    }
}

}  // namespace link

}  // namespace sdk
