/*
 * Records the calls the link state machines make, in order and as text lines, and lets a test
 * replace the results of chosen calls. Calls arrive by three ways: functions wrapped at link time,
 * operations swapped into the ASIC HAL tables, and the core hooks. All of them write to one log
 * and most look up one table of answers, both guarded by a mutex and used only between fsm_setup()
 * and fsm_teardown(). A test runs fsm_setup() first, describes its units and links, gives its
 * answers, drives the code and then reads the log with take(). Without an answer, a wrapped call
 * goes on to the real function, whose own calls are kept out of the log.
 */
#include "sfe_link_fsm_fixture.h"

#include <string.h>

#include <map>
#include <mutex>
#include <optional>

#include "fabric_test_text.h"
#include "ktrail_test.h"
#include "sfe_fsdb.h"
#include "sfe_hal_swap.h"
#include "sfe_hooks.h"
#include "sfe_links.h"
#include "sfe_start_fixture.h"
#include "zeb_errmsg_test.h"

using fabric_test::format;

namespace sfe_lm_test {
namespace {

// Recording is on only while a test of this fixture runs; other tests get the real calls unseen.
std::mutex g_mutex;
// Read and written under g_mutex, like the log and the answers, because the code being tested may
// call in from other threads.
bool g_on = false;
std::vector<std::string> g_calls;
std::map<std::string, int64_t> g_answers;

// Calls made inside a recorded call are the callee's, not the caller's.
thread_local int g_depth = 0;

// The depth belongs to the calling thread, so it is checked without the lock. A line is dropped
// silently when recording is off or the call comes from inside a recorded one.
void add(const std::string &line) {
    if (g_depth > 0) return;
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_on) g_calls.push_back(line);
}

// Gives nothing both when recording is off and when the test set no answer, and callers then use
// the real function. Unlike add(), it ignores the depth, so an answer also applies to calls made
// inside a recorded call.
std::optional<int64_t> answer_of(const char *fn) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_on) return std::nullopt;
    auto it = g_answers.find(fn);
    if (it == g_answers.end()) return std::nullopt;
    return it->second;
}

// Reference timeouts, copied over the live tables before and after each test so that a value
// changed by one test does not reach the next. The copies use the size of these arrays, which must
// therefore match the live ones.
const uint32_t kRxCounts[SFE_RX_TMR_COUNT + 1] = {0, 0, 18, 6, 6, 2, 0};
const uint32_t kTxCounts[SFE_TX_TMR_COUNT + 1] = {0, 30, 3, 6, 6, 2, 2, 0};

// Reading also clears the buffer, so each call returns only the lines written since the one
// before.
std::vector<std::string> lines_of(uint32_t kind) {
    const char *name = sfe_ktrail_buf_name(SFE_TRC_LINK_FSM, kind);
    std::vector<std::string> out = ktrail_test_lines(name);
    ktrail_test_clear(name);
    return out;
}

}  // namespace

// Held for the duration of a real call. A counter rather than a flag, because recorded calls can
// nest, and recording must stay off until the outermost one returns.
Inside::Inside() { g_depth++; }
Inside::~Inside() { g_depth--; }

// The swap hands over the log and leaves it empty in one step under the lock, so no line is lost
// or returned twice.
std::vector<std::string> take() {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::vector<std::string> out;
    out.swap(g_calls);
    return out;
}

// The key must be the exact name the wrapper looks up, such as sfe_link_enable_control; another
// spelling is stored but never matches. An answer holds for every later call until it is
// overwritten or the fixture clears it, so it has to be given after fsm_setup().
void answer(const std::string &fn, int64_t value) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_answers[fn] = value;
}

void fsm_setup() {
    sfe_test::calls().clear();
    // The plug-ins' tables, where the ASIC HAL's answers are swapped in.
    (void)sfe_asic_hal_init(SFE_ASIC_CLASS_FE3200);
    (void)sfe_asic_hal_init(SFE_ASIC_CLASS_FE9600);
    {
        // The lock covers this block only. The mutex is not recursive, so a recorded call made
        // while it is still held would block on it.
        std::lock_guard<std::mutex> lock(g_mutex);
        g_calls.clear();
        g_answers.clear();
        g_on = true;
    }
    memcpy(sfe_rx_timeout_value, kRxCounts, sizeof kRxCounts);
    memcpy(sfe_tx_timeout_value, kTxCounts, sizeof kTxCounts);
    kolvane_info_t *k = kolvane_info_p;
    k->rack_type = 0;
    k->link_recovery_bypass = 0;
    // A permanent shut takes the link down at once: no collection thread outlives a test.
    k->perm_shut_thread_cnt = SFE_PERM_SHUT_MAX_THREADS;
    // Every unit starts out invalid; a test brings in the ones it needs with unit().
    for (sfe_device_ctx_t &d : k->device) {
        d.is_valid = 0;
        d.asic_oper_state = 0;
        d.fab_plane = 0;
        memset(d.rx_oper_notif_pending, 0, sizeof d.rx_oper_notif_pending);
        memset(d.tx_oper_notif_pending, 0, sizeof d.tx_oper_notif_pending);
        memset(d.tx_disabled_links, 0, sizeof d.tx_disabled_links);
        memset(d.tx_disabled_links_str, 0, sizeof d.tx_disabled_links_str);
    }
    sfe_core_hooks.ctrl_link_interrupts = [](uint32_t u, uint32_t l, uint32_t enable, uint32_t kind) {
        add(format("interrupts %u %u %u %u", u, l, enable, kind));
        return 0;
    };
    // Records the oper state as it stands when the report is asked for, so a test can tell whether
    // the state was changed before or after the request.
    sfe_core_hooks.fsdb_link_status_update_req = [](int query, int specific, uint32_t u, uint32_t l, int is_rx) {
        const sfe_device_ctx_t &d = kolvane_info_p->device[u];
        add(format("report %d %d %u %u %s %u", query, specific, u, l, is_rx ? "rx" : "tx",
                   is_rx ? d.rx_link[l].oper_state : d.tx_link[l].oper_state));
    };
    // Drops messages and traces left by earlier tests or by the setup above, so a test sees only
    // its own.
    zeb_errmsg_test_clear();
    (void)info();
    (void)errors();
}

void fsm_teardown() {
    sfe_test::calls().clear();
    {
        // Recording stops before the tables and records are reset, so nothing called from here on
        // is logged or answered.
        std::lock_guard<std::mutex> lock(g_mutex);
        g_on = false;
        g_calls.clear();
        g_answers.clear();
    }
    memcpy(sfe_rx_timeout_value, kRxCounts, sizeof kRxCounts);
    memcpy(sfe_tx_timeout_value, kTxCounts, sizeof kTxCounts);
    kolvane_info_p->perm_shut_thread_cnt = 0;
    kolvane_info_p->link_recovery_bypass = 0;
    // Wipes the link records of all units, since a test may have used more than one.
    for (sfe_device_ctx_t &d : kolvane_info_p->device) {
        d.is_valid = 0;
        d.asic_oper_state = 0;
        memset(d.rx_link, 0, sizeof d.rx_link);
        memset(d.tx_link, 0, sizeof d.tx_link);
    }
}

void unit(uint32_t u, uint32_t plane) {
    sfe_device_ctx_t &d = kolvane_info_p->device[u];
    d.is_valid = 1;
    d.asic_oper_state = 1;
    d.fgid_dnld_state = 2;
    d.fab_plane = plane;
    // A limit that is already set is kept; only a unit without one gets the full range.
    if (d.max_links == 0) d.max_links = SFE_MAX_LINKS;
    d.asic_id.asic_type = 2;  // a fabric card's: no link is optical
}

// Describes both directions of a link from one End and leaves it up. Both records are wiped first,
// so changes to a single field must come after this call.
void link(uint32_t u, uint32_t l, const End &end) {
    sfe_rx_link_t &r = rx(u, l);
    sfe_tx_link_t &t = tx(u, l);
    r = {};
    t = {};
    // The two directions share the same local identity and differ only in link type, which is set
    // after the loop.
    for (sfe_link_info_t *me : {&r.this_link, &t.this_link}) {
        me->asic_id.phy_slot_num = end.local_slot;
        me->asic_id.asic_instance = u;
        me->link_num = l;
        me->link_stage = SFE_LINK_STG_S2;
        me->cdr_slice_num = end.cdr_slice;
        me->cdr_port_num = end.cdr_port;
    }
    r.this_link.link_type = SFE_LINK_TYPE_RX;
    t.this_link.link_type = SFE_LINK_TYPE_TX;
    // Only the RX record is given a far end; the TX record's stays zeroed.
    r.far_end_link.asic_id.rack_num = end.rack;
    r.far_end_link.asic_id.phy_slot_num = end.slot;
    r.far_end_link.asic_id.asic_instance = end.asic;
    r.far_end_link.cdr_slice_num = end.far_cdr_slice;
    r.far_end_link.cdr_port_num = end.far_cdr_port;
    r.cxp_id = t.cxp_id = end.cxp;
    r.admin_state = t.admin_state = SFE_LINK_ADMIN_UP;
    r.oper_state = t.oper_state = SFE_LINK_OPER_UP;
    // The last reported state equals the current one, so the link starts with no change waiting to
    // be reported.
    r.oper_state_to_fsdb = t.oper_state_to_fsdb = SFE_LINK_OPER_UP;
}

std::vector<std::string> info() { return lines_of(SFE_TRC_KIND_INFO); }
std::vector<std::string> errors() { return lines_of(SFE_TRC_KIND_ERROR); }

}  // namespace sfe_lm_test

// ---- the platform's and the other link parts' calls: recorded, then the
// real call, unless the test gave the platform's answer ----

using sfe_lm_test::add;
using sfe_lm_test::answer_of;

extern "C" {

// Exported: the plug-ins' own calls of these reach the same wrappers.
#define LM_ANSWER(ret, fn, params, args) \
    ret __real_##fn params; \
    FABRIC_API ret __wrap_##fn params { \
        if (auto a = answer_of(#fn)) return static_cast<ret>(*a); \
        return __real_##fn args; \
    }
// The line is added before the answer is looked up, so a call is logged even when the test answers
// for it. Inside is created only around the real call. The line's text may use the parameter
// names, as it is expanded within the wrapper.
#define LM_SPY(ret, fn, params, args, line) \
    ret __real_##fn params; \
    FABRIC_API ret __wrap_##fn params { \
        add(line); \
        if (auto a = answer_of(#fn)) return static_cast<ret>(*a); \
        sfe_lm_test::Inside inside; \
        return __real_##fn args; \
    }
// With no result to replace, the real function always runs after the line is added.
#define LM_SPY_VOID(fn, params, args, line) \
    void __real_##fn params; \
    FABRIC_API void __wrap_##fn params { \
        add(line); \
        sfe_lm_test::Inside inside; \
        __real_##fn args; \
    }

// These three can be answered but are never logged, so they do not appear in what take() returns.
LM_ANSWER(int32_t, fabric_hal_rx_request_for_tx_error_recovery_in_band, (void), ())
LM_ANSWER(int32_t, fabric_hal_fabric_link_cdr_type, (uint32_t pd, uint32_t u, uint32_t l, const void *d), (pd, u, l, d))
LM_ANSWER(int32_t, fabric_hal_is_link_recovery_enabled, (uint32_t pd), (pd))
LM_SPY(uint32_t, sfe_hal_gn_lanes_reset_info_get_status, (void *rec), (rec),
       format("gn_status %s", rec != nullptr ? "data" : "none"))
LM_SPY(uint32_t, sfe_hal_set_cxp_chan_in_request, (uint32_t u, uint32_t l, uint32_t rx, void *m, uint32_t *c),
       (u, l, rx, m, c), format("cxp_request %u %u %u", u, l, rx))
LM_SPY(uint32_t, sfe_hal_set_cdr_chan_in_request, (uint32_t u, uint32_t l, uint32_t rx, void *m, uint32_t *c),
       (u, l, rx, m, c), format("cdr_request %u %u %u", u, l, rx))
LM_SPY_VOID(sfe_hal_send_cxp_enable_message, (void), (), "cxp_enable")
LM_SPY_VOID(sfe_hal_send_cdr_reset_message, (void), (), "cdr_reset")
LM_SPY_VOID(sfe_hal_pack_and_send_cxp_cdr_action_cmd_msg, (void *a, uint32_t b, void *c, uint32_t d), (a, b, c, d),
            "pack")
LM_SPY_VOID(sfe_hal_free_cxp_cdr_action_cmd_msg, (void **a, uint32_t *b, void **c, uint32_t *d), (a, b, c, d), "free")
LM_SPY_VOID(sfe_sdk_link_reset, (uint32_t u, uint32_t l), (u, l), format("link_reset %u %u", u, l))
LM_SPY_VOID(sfe_sdk_link_perm_shut, (uint32_t u, uint32_t l), (u, l), format("perm_shut %u %u", u, l))
LM_SPY_VOID(sfe_check_link_mac_status, (uint32_t u, uint32_t l), (u, l), format("mac_status %u %u", u, l))
LM_SPY(int, sfe_link_enable_control, (uint32_t u, uint32_t l, uint32_t e), (u, l, e),
       format("enable %u %u %u", u, l, e))
LM_SPY(int, sfe_link_isolate_control, (uint32_t u, uint32_t l, uint32_t i), (u, l, i),
       format("isolate_control %u %u %u", u, l, i))
LM_SPY(int, sfe_rx_los_port_control, (uint32_t u, uint32_t l, uint32_t e), (u, l, e),
       format("rxlos_port %u %u %u", u, l, e))
LM_SPY(int, sfe_clear_link_err_monitor_counters, (uint32_t u, uint32_t l, int f), (u, l, f),
       format("clear_counters %u %u %d", u, l, f))

}  // extern "C"

// ---- the ASIC HAL's answers, through its operations tables (sfe_hal_swap.h) ----

namespace sfe_lm_test {
namespace {

// The operation receives only the unit, not the ASIC class, so the class is a template argument
// and each class gets its own copy. That is how the call finds the operation it replaced in the
// right table.
template <uint32_t C>
uint8_t is_s13_mode(uint32_t unit, uint8_t *multi_stage) {
    // An answered call leaves multi_stage unwritten; only the replaced operation can fill it in.
    if (auto a = answer_of("sfe_asic_hal_is_s13_mode")) return static_cast<uint8_t>(*a);
    auto op = sfe_test::replaced<sfe_asic_hal_is_s13_mode_fn>(C, SFE_ASIC_HAL_POS_IS_S13_MODE);
    return op != nullptr ? op(unit, multi_stage) : 0;
}

// Here the class comes in as an argument, so one function serves all classes. When the table held
// no operation, the caller gets SFE_ASIC_HAL_E_NO_OP, after the call has been logged.
uint64_t transmit_enable(uint32_t c, uint32_t unit) {
    add(format("transmit_enable %u %u", c, unit));
    if (auto a = answer_of("sfe_hal_link_transmit_enable")) return static_cast<uint64_t>(*a);
    Inside inside;
    auto op = sfe_test::replaced<sfe_asic_hal_link_transmit_enable_fn>(c, SFE_ASIC_HAL_POS_LINK_TRANSMIT_ENABLE);
    return op != nullptr ? op(c, unit) : SFE_ASIC_HAL_E_NO_OP;
}

}  // namespace
}  // namespace sfe_lm_test

namespace sfe_test {

// Ties each replacement to its position in the operations tables. The first is listed once per
// class because it cannot learn the class at run time; the second is a single function for any
// class.
const HalSwap kLinkFsmSwaps[] = {
    {SFE_ASIC_HAL_POS_IS_S13_MODE,
     per_class<&sfe_lm_test::is_s13_mode<SFE_ASIC_CLASS_FE3200>, &sfe_lm_test::is_s13_mode<SFE_ASIC_CLASS_FE9600>>},
    {SFE_ASIC_HAL_POS_LINK_TRANSMIT_ENABLE, any_class<&sfe_lm_test::transmit_enable>},
};
const size_t kLinkFsmSwapCount = sizeof kLinkFsmSwaps / sizeof kLinkFsmSwaps[0];

}  // namespace sfe_test
