// The retimer library (retimer_lib.h): per-retimer state behind one lock;
// the platform's callbacks are made with the lock released.
#include "retimer_lib.h"

#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <array>
#include <map>
#include <mutex>
#include <string>

#include "ctlchan.h"
#include "retimer_lib_test.h"

static_assert(offsetof(retimer_lib_cfg_t, loop) == 104 && offsetof(retimer_lib_cfg_t, retimer_count) == 132 &&
                  sizeof(retimer_lib_cfg_t) == 136,
              "the configuration record's layout");

namespace {

constexpr int kBoard27004 = 27004;
constexpr int kBoard27037 = 27037;
constexpr uint32_t kIdentityReg = RETIMER_LIB_REG(1, 2);
constexpr uint32_t kStatusReg = RETIMER_LIB_REG(1, 1);
constexpr uint32_t kPnSwapReg = RETIMER_LIB_REG(1, 0xd0a0);
constexpr uint32_t kFirmwareReg = RETIMER_LIB_REG(1, 0x8000);
constexpr uint16_t kFirmware[] = {0x5a5a, 0x0102, 0x0304, 0xa5a5};
constexpr int kAny = -1;

struct Retimer {
    bool up = false;
    bool absent = false;
    bool keep_down = false;
    std::array<std::array<bool, 2>, RETIMER_LIB_PORTS> enabled{};
    std::map<int, std::pair<int, std::array<int32_t, RETIMER_LIB_COEFF_WORDS>>> coeff;  // lane -> (answer, record)
};

struct Injection {
    int rc;
    int count;
};

struct State {
    std::mutex mu;
    bool started = false;
    int board = 0;
    int warm_boot = 0;
    retimer_lib_cfg_t cfg{};
    std::array<Retimer, RETIMER_LIB_MAX> rt{};
    std::map<std::pair<std::string, int>, Injection> inject;
    std::map<std::string, uint32_t> counts;
    uint32_t state_cbs = 0;
    int last_cb_retimer = -1;
    int last_cb_state = -1;
};

State &state() {
    static State s;
    return s;
}

// Counts the call and answers an injected result for it, or 0; under the lock.
int injected(State &s, const char *call, int retimer) {
    s.counts[call]++;
    for (int key : {retimer, kAny}) {
        auto it = s.inject.find({call, key});
        if (it == s.inject.end()) continue;
        const int rc = it->second.rc;
        if (it->second.count > 0 && --it->second.count == 0) s.inject.erase(it);
        return rc;
    }
    return 0;
}

// The common entry of an operation on one retimer: injection, start, id.
int enter(State &s, const char *call, int retimer) {
    if (int rc = injected(s, call, retimer)) return rc;
    if (!s.started) return RETIMER_LIB_E_UNAVAIL;
    if (retimer < 0 || retimer >= s.cfg.retimer_count) return RETIMER_LIB_E_PARAM;
    return 0;
}

void put_text(char *out, const std::string &text) {
    if (out != nullptr) snprintf(out, RETIMER_LIB_TEXT_MAX, "%s", text.c_str());
}

int state_callback(int retimer, int up) {
    State &s = state();
    retimer_lib_state_cb_t cb = nullptr;
    {
        std::lock_guard<std::mutex> lock(s.mu);
        cb = s.cfg.state_cb;
        s.state_cbs++;
        s.last_cb_retimer = retimer;
        s.last_cb_state = up;
    }
    return cb != nullptr ? cb(retimer, up) : 0;
}

// Whether the retimer answers an identity read (the callbacks are the record's).
bool answers(const retimer_lib_cfg_t &cfg, bool absent, int retimer) {
    uint16_t id = 0;
    return !absent && cfg.mdio_read(retimer, kIdentityReg, &id) == 0;
}

// Brings one retimer up at the start: reset, identity, polarity; whether it answered.
bool bring_up(const retimer_lib_cfg_t &cfg, int board, bool cold, bool absent, int retimer) {
    if (cold && cfg.reset_one != nullptr) (void)cfg.reset_one(retimer);
    if (!answers(cfg, absent, retimer)) return false;
    if (cfg.pn_swap != nullptr) {
        const uint32_t(*rows)[4] = cfg.pn_swap(board);
        if (rows != nullptr) {
            for (uint32_t i = 0; i < 4; i++) {
                (void)cfg.mdio_write(retimer, kPnSwapReg + i, static_cast<uint16_t>(rows[retimer][i]));
            }
        }
    }
    return true;
}

}  // namespace

extern "C" {

FABRIC_API int retimer_lib_init(int pd_card_type, int warm_boot, const retimer_lib_cfg_t *cfg) {
    State &s = state();
    retimer_lib_cfg_t c{};
    std::array<bool, RETIMER_LIB_MAX> absent{};
    {
        std::lock_guard<std::mutex> lock(s.mu);
        if (int rc = injected(s, "init", kAny)) return rc;
        if (pd_card_type != kBoard27004 && pd_card_type != kBoard27037) return RETIMER_LIB_E_UNAVAIL;
        if (cfg == nullptr || cfg->retimer_count <= 0 || cfg->retimer_count > RETIMER_LIB_MAX ||
            cfg->mdio_init == nullptr || cfg->mdio_read == nullptr || cfg->mdio_write == nullptr) {
            return RETIMER_LIB_E_PARAM;
        }
        if (s.started) return RETIMER_LIB_E_TIMEOUT;
        c = *cfg;
        for (int r = 0; r < c.retimer_count; r++) absent[r] = s.rt[r].absent;
    }
    if (int rc = c.mdio_init(pd_card_type, warm_boot)) return rc;
    if (c.download_type == 1 && c.bcast_download != nullptr) {
        (void)c.bcast_download(1);
        for (uint32_t i = 0; i < sizeof kFirmware / sizeof kFirmware[0]; i++) {
            (void)c.mdio_write(0, kFirmwareReg + i, kFirmware[i]);
        }
        (void)c.bcast_download(0);
    }
    {
        std::lock_guard<std::mutex> lock(s.mu);
        s.started = true;
        s.board = pd_card_type;
        s.warm_boot = warm_boot;
        s.cfg = c;
    }
    for (int r = 0; r < c.retimer_count; r++) {
        const bool up = bring_up(c, pd_card_type, warm_boot == 0, absent[r], r);
        {
            std::lock_guard<std::mutex> lock(s.mu);
            s.rt[r].up = up;
        }
        (void)state_callback(r, up ? 1 : 0);
    }
    return 0;
}

FABRIC_API int retimer_lib_check_oper_status(int retimer, uint8_t *state_out) {
    State &s = state();
    retimer_lib_cfg_t c{};
    bool up = false, absent = false;
    {
        std::lock_guard<std::mutex> lock(s.mu);
        if (int rc = enter(s, "check_oper_status", retimer)) return rc;
        if (state_out == nullptr) return RETIMER_LIB_E_PARAM;
        c = s.cfg;
        up = s.rt[retimer].up;
        absent = s.rt[retimer].absent;
    }
    uint16_t status = 0;
    if (up && (absent || c.mdio_read(retimer, kStatusReg, &status) != 0)) return RETIMER_LIB_E_TIMEOUT;
    *state_out = up ? 1 : 0;
    return 0;
}

FABRIC_API int retimer_lib_link_enable(int retimer, int port, int hw_major, int hw_minor, int far_end_type, int enable,
                                       int system_side) {
    State &s = state();
    retimer_lib_cfg_t c{};
    int board = 0;
    {
        std::lock_guard<std::mutex> lock(s.mu);
        if (int rc = enter(s, "link_enable", retimer)) return rc;
        if (port < 0 || port >= RETIMER_LIB_PORTS) return RETIMER_LIB_E_PARAM;
        if (!s.rt[retimer].up) return RETIMER_LIB_E_TIMEOUT;
        s.rt[retimer].enabled[port][system_side != 0 ? 1 : 0] = enable != 0;
        c = s.cfg;
        board = s.board;
    }
    if (enable == 0 || c.coefficients == nullptr) return 0;
    const int lane = port % RETIMER_LIB_LANES;
    std::array<int32_t, RETIMER_LIB_COEFF_WORDS> rec{};
    const int rc =
        c.coefficients(c.slot, board, retimer, lane, rec.data(), hw_major, hw_minor, far_end_type, system_side);
    {
        std::lock_guard<std::mutex> lock(s.mu);
        s.rt[retimer].coeff[lane] = {rc, rec};
    }
    return rc == 0 || rc == RETIMER_LIB_E_UNAVAIL ? 0 : rc;
}

FABRIC_API int retimer_lib_link_status_check_reset(int retimer, int port, int system_side, int operation) {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    if (int rc = enter(s, "link_status_check_reset", retimer)) return rc;
    if (port < 0 || port >= RETIMER_LIB_PORTS) return RETIMER_LIB_E_PARAM;
    const Retimer &r = s.rt[retimer];
    if (operation == 1) return r.up && r.enabled[port][system_side != 0 ? 1 : 0] ? 0 : RETIMER_LIB_E_TIMEOUT;
    if (operation == 2) return r.up ? 0 : RETIMER_LIB_E_TIMEOUT;
    return RETIMER_LIB_E_PARAM;
}

FABRIC_API int retimer_lib_reset_recover(int retimer) {
    State &s = state();
    retimer_lib_cfg_t c{};
    bool was_up = false, absent = false, keep_down = false;
    {
        std::lock_guard<std::mutex> lock(s.mu);
        if (int rc = enter(s, "reset_recover", retimer)) return rc;
        c = s.cfg;
        was_up = s.rt[retimer].up;
        absent = s.rt[retimer].absent;
        keep_down = s.rt[retimer].keep_down;
    }
    if (c.reset_one != nullptr) (void)c.reset_one(retimer);
    const bool up = !keep_down && answers(c, absent, retimer);
    {
        std::lock_guard<std::mutex> lock(s.mu);
        s.rt[retimer].up = up;
        if (!up) s.rt[retimer].enabled = {};
    }
    if (up != was_up) (void)state_callback(retimer, up ? 1 : 0);
    return 0;
}

FABRIC_API int retimer_lib_retimer_fmea_poll(void) {
    State &s = state();
    retimer_lib_cfg_t c{};
    std::array<bool, RETIMER_LIB_MAX> up{}, absent{};
    {
        std::lock_guard<std::mutex> lock(s.mu);
        if (int rc = injected(s, "retimer_fmea_poll", kAny)) return rc;
        if (!s.started) return RETIMER_LIB_E_UNAVAIL;
        c = s.cfg;
        for (int r = 0; r < c.retimer_count; r++) {
            up[r] = s.rt[r].up;
            absent[r] = s.rt[r].absent;
        }
    }
    for (int r = 0; r < c.retimer_count; r++) {
        uint16_t status = 0;
        if (!up[r] || (!absent[r] && c.mdio_read(r, kStatusReg, &status) == 0)) continue;
        {
            std::lock_guard<std::mutex> lock(s.mu);
            s.rt[r].up = false;
            s.rt[r].enabled = {};
        }
        (void)state_callback(r, 0);
    }
    return 0;
}

FABRIC_API int retimer_lib_get_retimer_info(void *buf) {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    if (int rc = injected(s, "get_retimer_info", kAny)) return rc;
    if (!s.started) return RETIMER_LIB_E_UNAVAIL;
    if (buf == nullptr) return RETIMER_LIB_E_PARAM;
    std::string text = "board " + std::to_string(s.board) + ":";
    for (int r = 0; r < s.cfg.retimer_count; r++) text += s.rt[r].up ? " up" : " down";
    snprintf(static_cast<char *>(buf), RETIMER_LIB_INFO_SIZE, "%s", text.c_str());
    return 0;
}

FABRIC_API int retimer_lib_status_check(int retimer, char *out) {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    if (int rc = enter(s, "status_check", retimer)) return rc;
    put_text(out, "retimer " + std::to_string(retimer) + (s.rt[retimer].up ? " up" : " down"));
    return 0;
}

// The debug operations that only report what they were asked.
#define RETIMER_LIB_TEXT_OP(name, ...) \
    State &s = state(); \
    std::lock_guard<std::mutex> lock(s.mu); \
    if (int rc = enter(s, name, retimer)) return rc; \
    char text[RETIMER_LIB_TEXT_MAX]; \
    snprintf(text, sizeof text, name __VA_ARGS__); \
    put_text(out, text); \
    return 0

FABRIC_API int retimer_lib_phy_eyescan(int retimer, int a0, char *out) {
    RETIMER_LIB_TEXT_OP("phy_eyescan", " %d lane %d: open", retimer, a0);
}
FABRIC_API int retimer_lib_phy_sds_rd(int retimer, int a0, int a1, int a2, char *out) {
    RETIMER_LIB_TEXT_OP("phy_sds_rd", " %d %d %d %d: 0x0", retimer, a0, a1, a2);
}
FABRIC_API int retimer_lib_phy_sds_wr(int retimer, int a0, int a1, int a2, int a3, char *out) {
    RETIMER_LIB_TEXT_OP("phy_sds_wr", " %d %d %d %d 0x%x", retimer, a0, a1, a2, a3);
}
FABRIC_API int retimer_lib_phy_dump(int retimer, int a0, char *out) {
    RETIMER_LIB_TEXT_OP("phy_dump", " %d %d", retimer, a0);
}
FABRIC_API int retimer_lib_phy_diag(int retimer, int a0, char *out) {
    RETIMER_LIB_TEXT_OP("phy_diag", " %d %d", retimer, a0);
}
#undef RETIMER_LIB_TEXT_OP

FABRIC_API int retimer_lib_phy_reg_rd(int retimer, int reg, char *out) {
    State &s = state();
    retimer_lib_cfg_t c{};
    {
        std::lock_guard<std::mutex> lock(s.mu);
        if (int rc = enter(s, "phy_reg_rd", retimer)) return rc;
        c = s.cfg;
    }
    uint16_t value = 0;
    if (c.mdio_read(retimer, static_cast<uint32_t>(reg), &value) != 0) return RETIMER_LIB_E_TIMEOUT;
    char text[RETIMER_LIB_TEXT_MAX];
    snprintf(text, sizeof text, "reg 0x%x = 0x%04x", static_cast<unsigned>(reg), value);
    put_text(out, text);
    return 0;
}

FABRIC_API int retimer_lib_phy_reg_wr(int retimer, int reg, int value, char *out) {
    State &s = state();
    retimer_lib_cfg_t c{};
    {
        std::lock_guard<std::mutex> lock(s.mu);
        if (int rc = enter(s, "phy_reg_wr", retimer)) return rc;
        c = s.cfg;
    }
    if (c.mdio_write(retimer, static_cast<uint32_t>(reg), static_cast<uint16_t>(value)) != 0) {
        return RETIMER_LIB_E_TIMEOUT;
    }
    char text[RETIMER_LIB_TEXT_MAX];
    snprintf(text, sizeof text, "reg 0x%x <- 0x%04x", static_cast<unsigned>(reg),
             static_cast<unsigned>(value) & 0xffff);
    put_text(out, text);
    return 0;
}

FABRIC_API int retimer_lib_loopback_set(int retimer, int, int, int, int) {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    return enter(s, "loopback_set", retimer);
}

FABRIC_API int retimer_lib_prbs_test(int retimer, int, int) {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    return enter(s, "prbs_test", retimer);
}

// ---- test access ----

FABRIC_API void retimer_lib_test_reset(void) {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    s.started = false;
    s.board = s.warm_boot = 0;
    s.cfg = retimer_lib_cfg_t{};
    s.rt = {};
    s.inject.clear();
    s.counts.clear();
    s.state_cbs = 0;
    s.last_cb_retimer = s.last_cb_state = -1;
}

FABRIC_API void retimer_lib_test_fail(const char *call, int retimer, int rc, int count) {
    if (call == nullptr) return;
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    const std::pair<std::string, int> key{call, retimer < 0 ? kAny : retimer};
    if (rc == 0 || count == 0) {
        s.inject.erase(key);
    } else {
        s.inject[key] = {rc, count < 0 ? -1 : count};
    }
}

FABRIC_API void retimer_lib_test_absent(int retimer, int on) {
    if (retimer < 0 || retimer >= RETIMER_LIB_MAX) return;
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    s.rt[retimer].absent = on != 0;
}

FABRIC_API void retimer_lib_test_keep_down(int retimer, int on) {
    if (retimer < 0 || retimer >= RETIMER_LIB_MAX) return;
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    s.rt[retimer].keep_down = on != 0;
}

namespace {
int change(int retimer, bool up) {
    State &s = state();
    {
        std::lock_guard<std::mutex> lock(s.mu);
        if (!s.started) return RETIMER_LIB_E_UNAVAIL;
        if (retimer < 0 || retimer >= s.cfg.retimer_count) return RETIMER_LIB_E_PARAM;
        s.rt[retimer].up = up;
        s.rt[retimer].absent = !up;
        if (!up) s.rt[retimer].enabled = {};
    }
    return state_callback(retimer, up ? 1 : 0);
}
}  // namespace

FABRIC_API int retimer_lib_test_insert(int retimer) { return change(retimer, true); }
FABRIC_API int retimer_lib_test_remove(int retimer) { return change(retimer, false); }

FABRIC_API int retimer_lib_test_state(int retimer) {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    if (!s.started || retimer < 0 || retimer >= s.cfg.retimer_count) return -1;
    return s.rt[retimer].up ? 1 : 0;
}

FABRIC_API int retimer_lib_test_started(retimer_lib_cfg_t *out, int *board, int *warm_boot) {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    if (out != nullptr) *out = s.cfg;
    if (board != nullptr) *board = s.board;
    if (warm_boot != nullptr) *warm_boot = s.warm_boot;
    return s.started ? 1 : 0;
}

FABRIC_API uint32_t retimer_lib_test_count(const char *call) {
    if (call == nullptr) return 0;
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    auto it = s.counts.find(call);
    return it != s.counts.end() ? it->second : 0;
}

FABRIC_API uint32_t retimer_lib_test_state_cb_count(int *last_retimer, int *last_state) {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    if (last_retimer != nullptr) *last_retimer = s.last_cb_retimer;
    if (last_state != nullptr) *last_state = s.last_cb_state;
    return s.state_cbs;
}

FABRIC_API int retimer_lib_test_link_enabled(int retimer, int port, int system_side) {
    if (retimer < 0 || retimer >= RETIMER_LIB_MAX || port < 0 || port >= RETIMER_LIB_PORTS) return -1;
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    return s.rt[retimer].enabled[port][system_side != 0 ? 1 : 0] ? 1 : 0;
}

FABRIC_API int retimer_lib_test_coefficients(int retimer, int lane, int32_t out[RETIMER_LIB_COEFF_WORDS]) {
    if (retimer < 0 || retimer >= RETIMER_LIB_MAX) return -1;
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    auto it = s.rt[retimer].coeff.find(lane);
    if (it == s.rt[retimer].coeff.end()) return -1;
    if (out != nullptr) memcpy(out, it->second.second.data(), sizeof(int32_t) * RETIMER_LIB_COEFF_WORDS);
    return it->second.first;
}

}  // extern "C"

// ---- control channel ----

namespace {

constexpr const char kUsage[] =
    "retimer insert|remove <id> | keep-down <id> on|off | fail <call> <id>|any <rc> [<count>] | ok <call> <id>|any";

bool number(const char *text, long lo, long hi, long *out) {
    int64_t v = 0;
    if (ctlchan_parse_i64(text, 0, lo, hi, &v) != 0) return false;
    *out = static_cast<long>(v);
    return true;
}

bool retimer_id(const char *text, long *out) {
    if (strcmp(text, "any") == 0) {
        *out = -1;
        return true;
    }
    return number(text, 0, RETIMER_LIB_MAX - 1, out);
}

int command(int argc, char **argv, ctlchan_out_t *out, void *) {
    const std::string verb = argc > 1 ? argv[1] : "";
    long id = 0, rc = 0, count = -1;
    if ((verb == "insert" || verb == "remove") && argc == 3 && number(argv[2], 0, RETIMER_LIB_MAX - 1, &id)) {
        const int r = verb == "insert" ? retimer_lib_test_insert(static_cast<int>(id))
                                       : retimer_lib_test_remove(static_cast<int>(id));
        if (r == RETIMER_LIB_E_UNAVAIL) return ctlchan_error(out, "not started");
        if (r == RETIMER_LIB_E_PARAM) return ctlchan_error(out, "no retimer %ld", id);
        ctlchan_print(out, "retimer %ld: %s, callback %d", id, verb == "insert" ? "up" : "down", r);
        return 0;
    }
    if (verb == "keep-down" && argc == 4 && number(argv[2], 0, RETIMER_LIB_MAX - 1, &id) &&
        (strcmp(argv[3], "on") == 0 || strcmp(argv[3], "off") == 0)) {
        retimer_lib_test_keep_down(static_cast<int>(id), strcmp(argv[3], "on") == 0);
        return 0;
    }
    if (verb == "fail" && (argc == 5 || argc == 6) && retimer_id(argv[3], &id) && number(argv[4], -1000, -1, &rc) &&
        (argc == 5 || number(argv[5], -1, 1000000, &count)) && count != 0) {
        retimer_lib_test_fail(argv[2], static_cast<int>(id), static_cast<int>(rc), static_cast<int>(count));
        return 0;
    }
    if (verb == "ok" && argc == 4 && retimer_id(argv[3], &id)) {
        retimer_lib_test_fail(argv[2], static_cast<int>(id), 0, 0);
        return 0;
    }
    return ctlchan_error(out, "usage: %s", kUsage);
}

void print_state(ctlchan_out_t *out, void *) {
    retimer_lib_cfg_t cfg{};
    int board = 0, warm = 0;
    if (!retimer_lib_test_started(&cfg, &board, &warm)) {
        ctlchan_print(out, "not started");
        return;
    }
    std::string up;
    for (int r = 0; r < cfg.retimer_count; r++) up += retimer_lib_test_state(r) == 1 ? '1' : '0';
    ctlchan_print(out, "board %d warm boot %d slot %d, %d retimers up %s", board, warm, cfg.slot, cfg.retimer_count,
                  up.c_str());
}

struct Commands {
    Commands() {
        ctlchan_register("retimer", kUsage, command, nullptr);
        ctlchan_register_state("retimer_lib", print_state, nullptr);
    }
} g_commands;

}  // namespace
