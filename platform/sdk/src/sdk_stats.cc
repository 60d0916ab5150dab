// Per-link statistics and drop counters of the simulated devices (sdk_stats.h).
#include "sdk_stats.h"

#include <map>
#include <mutex>
#include <tuple>

#include "sdk_api.h"
#include "sdk_link.h"
#include "sdk_link_err.h"
#include "sdk_model.h"
#include "sdk_shr.h"
#include "tickr.h"

namespace sdk {
namespace {

#if defined(__SIZEOF_INT128__)
using u128 = unsigned __int128;
#else
// No 128-bit integers (32-bit ARM): the sums are approximate there.
using u128 = long double;
#endif
constexpr u128 kNsPerSec = 1000000000u;
constexpr u128 kMillion = 1000000u;

// The statistics in the order of their slots.
constexpr int kStats[] = {108, 109, 110, 111, 112, 115, 116, 117, 121, 122, 123};
constexpr int kStatCount = sizeof kStats / sizeof kStats[0];

int slot_of(int stat) {
    for (int i = 0; i < kStatCount; i++) {
        if (kStats[i] == stat) return i;
    }
    return -1;
}

bool narrow(int stat) { return stat == 111 || stat == 112 || stat == 121 || stat == 122 || stat == 123; }

struct LinkCounters {
    bool started = false;
    int64_t last_ns = 0;
    bool rate_set = false;
    uint64_t rate = SDK_STATS_CELLS_PER_SEC;
    u128 up_ns = 0;                  // ns carrying traffic
    u128 cell_ns = 0;                // cells x 10^9
    u128 error_ns = 0;               // errored cells x 10^15
    uint64_t mark[kStatCount] = {};  // totals at the last read or clear
    bool overflow[kStatCount] = {};
};

struct Counters {
    std::mutex mutex;
    std::map<std::pair<int, int>, LinkCounters> links;
    std::map<std::tuple<int, int, int, int>, uint64_t> drops;  // (unit, reg, instance, index)
};

Counters &counters() {
    static Counters c;
    return c;
}

int64_t now_ns() {
    tickr_time_t t;
    tickr_gettime(&t);
    return t.tv_sec * 1000000000ll + t.tv_nsec;
}

// The unit's state: 0 with its family's link count, or an SDK code.
int unit_links(int unit, int *max_links, bool *bound) {
    return with_unit(unit, [&](UnitInit &u, const ChipFamily *fam, int hw) {
        *max_links = fam != nullptr ? static_cast<int>(fam->max_links) : 0;
        *bound = hw >= 0;
        return u.bcm_done ? 0 : SDK_E_INIT;
    });
}

// The link's counters brought up to now, the link up or not since the last
// access; call with the counters' lock (and not the model's: the model's
// lock is taken first where both are held).
LinkCounters &advance(int unit, int link, bool bound, bool up) {
    LinkCounters &c = counters().links[{unit, link}];
    const int64_t now = now_ns();
    if (!c.started) {
        c.started = true;
        c.last_ns = now;
        return c;
    }
    const int64_t dt = now > c.last_ns ? now - c.last_ns : 0;
    c.last_ns = now;
    const bool carrying = bound ? up : c.rate_set;
    if (carrying && dt > 0) {
        c.up_ns += static_cast<u128>(dt);
        c.cell_ns += static_cast<u128>(dt) * c.rate;
        c.error_ns += static_cast<u128>(dt) * c.rate * sdk_link_error_rate_get(unit, link);
    }
    return c;
}

uint64_t total(const LinkCounters &c, int stat) {
    const u128 cells = c.cell_ns / kNsPerSec;
    const u128 errors = c.error_ns / (kNsPerSec * kMillion);
    const u128 control = c.up_ns * SDK_STATS_CONTROL_PER_SEC / kNsPerSec;
    switch (stat) {
    case 108:
    case 115:
        return static_cast<uint64_t>(control);
    case 109:
    case 116:
        return static_cast<uint64_t>(cells);
    case 110:
    case 117:
        return static_cast<uint64_t>(cells * SDK_STATS_CELL_BYTES);
    case 111:
    case 112:
        return static_cast<uint64_t>(errors);
    default:
        return 0;
    }
}

// Runs f on the up-to-date counters of a valid link; 0 or an SDK code.
template <typename F>
int on_link(const char *call, int unit, int link, F f) {
    if (int rc = fault(call, unit)) return rc;
    int max_links = 0;
    bool bound = false;
    if (int rc = unit_links(unit, &max_links, &bound)) return rc;
    if (link < 0 || link >= max_links) return SDK_E_PORT;
    const bool up = bound && sdk_test_link_up(unit, link) == 1;
    std::lock_guard<std::mutex> lock(counters().mutex);
    return f(advance(unit, link, bound, up));
}

// The same for the test setters, which need no initialised SDK unit.
template <typename F>
int on_test_link(int unit, int link, F f) {
    int max_links = 0;
    bool bound = false;
    const int rc = unit_links(unit, &max_links, &bound);
    if (rc == SDK_E_UNIT) return rc;
    if (link < 0 || link >= max_links) return SDK_E_PORT;
    const bool up = bound && sdk_test_link_up(unit, link) == 1;
    std::lock_guard<std::mutex> lock(counters().mutex);
    return f(advance(unit, link, bound, up));
}

}  // namespace

void stats_unit_gone(int unit) {
    // A device created anew starts without the old one's injected errors.
    for (int l = 0; l < 256; l++) (void)sdk_link_error_rate_set(unit, l, 0);
    Counters &c = counters();
    std::lock_guard<std::mutex> lock(c.mutex);
    for (auto it = c.links.begin(); it != c.links.end();)
        it = it->first.first == unit ? c.links.erase(it) : std::next(it);
    for (auto it = c.drops.begin(); it != c.drops.end();)
        it = std::get<0>(it->first) == unit ? c.drops.erase(it) : std::next(it);
}

}  // namespace sdk

extern "C" {

int bcm_stat_get(int unit, int port, int stat, uint64_t *value) {
    const int slot = sdk::slot_of(stat);
    if (value == nullptr || slot < 0) return SDK_E_PARAM;
    return sdk::on_link("bcm_stat_get", unit, port, [&](sdk::LinkCounters &c) {
        const uint64_t t = sdk::total(c, stat);
        const uint64_t gain = t - c.mark[slot];
        c.mark[slot] = t;
        const uint64_t width_mask = sdk::narrow(stat) ? 0xffffffffull : SDK_STATS_OVERFLOW_BIT - 1;
        const bool over = gain > width_mask || c.overflow[slot];
        c.overflow[slot] = false;
        *value = (gain & width_mask) | (over ? SDK_STATS_OVERFLOW_BIT : 0);
        return 0;
    });
}

int bcm_stat_clear(int unit, int port) {
    return sdk::on_link("bcm_stat_clear", unit, port, [&](sdk::LinkCounters &c) {
        for (int i = 0; i < sdk::kStatCount; i++) {
            c.mark[i] = sdk::total(c, sdk::kStats[i]);
            c.overflow[i] = false;
        }
        return 0;
    });
}

int soc_reg32_get(int unit, soc_reg_t reg, int port, int index, uint32_t *data) {
    if (data == nullptr) return SDK_E_PARAM;
    if (int rc = sdk::fault("soc_reg32_get", unit)) return rc;
    if (!soc_unit_valid(unit)) return SDK_E_UNIT;
    sdk::RegDef def;
    if (reg >= 0 && sdk::reg_by_id(unit, static_cast<uint32_t>(reg), &def)) {
        soc_reg_above_64_val_t words = {};
        if (int rc = soc_reg_above_64_get(unit, reg, port, index, words)) return rc;
        *data = words[0];
        return 0;
    }
    sdk::Counters &c = sdk::counters();
    std::lock_guard<std::mutex> lock(c.mutex);
    auto it = c.drops.find({unit, reg, port, index});
    uint64_t v = it != c.drops.end() ? it->second : 0;
    if (it != c.drops.end()) c.drops.erase(it);
    // A count beyond 31 bits shows its low bits with the overflow bit.
    *data = v > 0x7fffffffu ? static_cast<uint32_t>(v & 0x7fffffffu) | 0x80000000u : static_cast<uint32_t>(v);
    return 0;
}

int sdk_test_link_errrate_set(int unit, int link, uint32_t errors_per_million) {
    // The counts so far at the old rate, then the link's one rate (sdk_link_err.h),
    // which its MAC status shows too.
    const int rc = sdk::on_test_link(unit, link, [](sdk::LinkCounters &) { return 0; });
    if (rc != 0) return rc;
    return sdk_link_error_rate_set(unit, link, errors_per_million > 1000000u ? 1000000u : errors_per_million);
}

uint32_t sdk_test_link_errrate(int unit, int link) {
    (void)sdk::on_test_link(unit, link, [](sdk::LinkCounters &) { return 0; });  // an access starts the clock
    return sdk_link_error_rate_get(unit, link);
}

int sdk_test_link_traffic_set(int unit, int link, uint64_t cells_per_sec) {
    return sdk::on_test_link(unit, link, [&](sdk::LinkCounters &c) {
        c.rate = cells_per_sec;
        c.rate_set = true;
        return 0;
    });
}

int sdk_test_stat_overflow(int unit, int link, int stat) {
    const int slot = sdk::slot_of(stat);
    if (slot < 0) return SDK_E_PARAM;
    return sdk::on_test_link(unit, link, [&](sdk::LinkCounters &c) {
        c.overflow[slot] = true;
        return 0;
    });
}

int sdk_test_drop_add(int unit, soc_reg_t reg, int instance, int index, uint32_t value) {
    if (!soc_unit_valid(unit)) return SDK_E_UNIT;
    sdk::Counters &c = sdk::counters();
    std::lock_guard<std::mutex> lock(c.mutex);
    c.drops[{unit, reg, instance, index}] += value;
    return 0;
}

void sdk_test_stats_reset(void) {
    sdk::Counters &c = sdk::counters();
    std::lock_guard<std::mutex> lock(c.mutex);
    c.links.clear();
    c.drops.clear();
}

}  // extern "C"
