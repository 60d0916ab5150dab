/*
 * Sets up and tears down the driver's global record around each start-up test and records the
 * calls the driver makes on the way. Hooks, link-time spies and the ASIC HAL replacements write
 * their lines to one recorder, reached through calls(). A spy that accepts answers records first,
 * then looks for one under the function's full name, and goes on to the real operation when there
 * is none. The record outlives a test, so SetUp resets its fields by hand and TearDown takes
 * things apart in a fixed order: recovery threads, then handles on the main loop, then the loop
 * itself.
 */
#include "sfe_start_fixture.h"

#include <string.h>

#include <algorithm>

#include "fabric_test_text.h"
#include "platform_ident_test.h"
#include "sfe_clients.h"
#include "sfe_hal_swap.h"
#include "sfe_host_msg.h"
#include "simrouter_test.h"
#include "tickr_test.h"
#include "trevant.h"
#include "zeb_errmsg_test.h"

using fabric_test::format;

namespace sfe_test {

void Calls::add(const std::string &line) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(line);
}

// Swaps the lines out under the lock, so a line added by another thread at that moment lands
// either in this result or in the next one, never in both. Answers stay as they are.
std::vector<std::string> Calls::take() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    out.swap(lines_);
    return out;
}

std::vector<std::string> Calls::lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
}

size_t Calls::count(const std::string &line) {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<size_t>(std::count(lines_.begin(), lines_.end(), line));
}

void Calls::answer(const std::string &fn, uint64_t value) {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_[fn] = value;
}

// Keeps "no answer" apart from an answer of 0: with 0 given, the optional still holds a value and
// a spy returns 0 without making the real call.
std::optional<uint64_t> Calls::answer_of(const std::string &fn) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = answers_.find(fn);
    if (it == answers_.end()) return std::nullopt;
    return it->second;
}

// Drops the answers along with the lines. SetUp calls this, so a test has to give its answers
// after SetUp has run.
void Calls::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
    answers_.clear();
}

// A function-local static is built on first use, and C++ makes that safe when several threads get
// here at once.
Calls &calls() {
    static Calls c;
    return c;
}

// A copy taken at the call, so it can be read once the driver's own table is gone. SetUp does not
// reset it.
sfe_pdlib_callbacks_t g_pdlib_table;
bool g_pdlib_second_is_table;

bool buffer_has_line(const char *buffer, const std::string &text) { return buffer_count(buffer, text) > 0; }

// Compares whole lines, not parts of them, so text must include the trailing newline where the
// traced line has one.
size_t buffer_count(const char *buffer, const std::string &text) {
    std::vector<std::string> lines = ktrail_test_lines(buffer);
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), text));
}

namespace {

// Stands in for a service's init function: there is no real call behind it, so without an answer
// it returns 0. An answer of static_cast<uint64_t>(-1) comes back as -1, which lets a test play a
// failing service.
long rec_service(const char *name, loopa_t *) {
    calls().add(name);
    return static_cast<long>(calls().answer_of(name).value_or(0));
}

}  // namespace

// The base set-up goes first because root_, written to just below, is inherited from it.
void StartTest::SetUp() {
    DriverTest::SetUp();
    root_->write("/etc/fabric/router.conf", fabric_test::read_file(SIMROUTER_SAMPLE));
    node_ = std::make_unique<fabric_test::EnvVar>("FABRIC_NODE", "0/FC0");
    simrouter_test_reset_default();
    calls().clear();
    zeb_errmsg_test_clear();
    platform_ident_test_set_sim(0);
    kolvane_info_t *k = kolvane_info_p;
    // Zeroing only forgets the handles and does not destroy them. TearDown destroys the PM and
    // PLFM ones before it zeroes the same array.
    memset(k->svc_conn, 0, sizeof k->svc_conn);
    memset(k->svc_connected, 0, sizeof k->svc_connected);
    memset(k->svc_registered, 0, sizeof k->svc_registered);
    memset(k->svc_connect_count, 0, sizeof k->svc_connect_count);
    memset(k->host_queue, 0, sizeof k->host_queue);
    memset(k->card, 0, sizeof k->card);
    k->asic_oper_notif_pending = 0;
    k->asic_reset_pending_mask = 0;
    k->rack_type = 0;
    k->slot_num = 0;
    k->pd_card_type = 0;
    k->ip_address = 0;
    k->node_id = 0;
    // The one flag in this block that starts out set: a test begins as a cold start unless it
    // changes this.
    k->cold_start = 1;
    k->wait_flags = 0;
    k->is_bde_attached = 0;
    k->is_fe_powered = 0;
    k->link_monitor_bypass = 0;
    k->gn_lane_recovery_bypass = 0;
    // The timers live in the global record and so outlast a test. They are stopped before the new
    // loop is made.
    for (tickr_timer_t *t :
         {&k->fgid_fsm_timer, &k->stats_timer, &k->link_mon_timer, &k->link_recover_timer, &k->serdes_lcpll_mon_timer,
          &k->fsdb_notify_timer, &k->senq_sensor_poll_timer, &k->discovery_timer, &k->mcast_mon_timer,
          &k->transmit_enable_timer, &k->platform_spec_timer, &k->cxp_cdr_info_timer, &k->reset_deferral_timer}) {
        tickr_stop(t);
    }
    sfe_init_proceeded = 0;
    // stop_rr_threads() polls these flags. One left set from an earlier test would make it treat a
    // thread as ready before that thread had reported.
    memset(sfe_rr_thread_ready, 0, sizeof sfe_rr_thread_ready);
    // The loop must be running and stored in main_loopa before a test starts the driver, since the
    // log_event hook and the tests compare against that pointer.
    loop_ = std::make_unique<fabric_test::LoopThread>(SFE_MAIN_LOOPA_NAME);
    k->main_loopa = loop_->loop();
    (void)sfe_asic_hal_init(SFE_ASIC_CLASS_FE3200);
    (void)sfe_asic_hal_init(SFE_ASIC_CLASS_FE9600);
}

void StartTest::TearDown() {
    kolvane_info_t *k = kolvane_info_p;
    // Done while the main loop is still being served, so a recovery thread never outlives the loop
    // it may notify.
    stop_rr_threads();
    on_loop([k] {
        if (k->svc_conn[SFE_SVC_PM].handle != nullptr)
            pm_handle_destroy(static_cast<pm_hdl_t>(k->svc_conn[SFE_SVC_PM].handle));
        if (k->svc_conn[SFE_SVC_PLFM].handle != nullptr)
            platform_local_handle_destroy(static_cast<platform_local_hdl_t>(k->svc_conn[SFE_SVC_PLFM].handle));
        // Taken by reference, so setting q to null clears the slot in the record and not a local
        // copy.
        for (qlink_t *&q : k->host_queue) {
            if (q != nullptr) qlink_handle_destroy(q);
            q = nullptr;
        }
    });
    // The lambda destroyed the service handles but left their pointers in place; this removes
    // them. The host queues were already set to null one by one.
    memset(k->svc_conn, 0, sizeof k->svc_conn);
    sfe_timer_destroy(&sfe_timer_fd);
    loop_->stop();
    loop_.reset();
    k->main_loopa = nullptr;
    sfe_init_proceeded = 0;
    // Released only when frozen, so a test that froze the clock does not pass a stopped clock on
    // to the next one.
    if (tickr_test_clock_frozen()) tickr_test_clock_release();
    platform_ident_test_set_sim(0);
    calls().clear();
    node_.reset();
    simrouter_test_reset_default();
    DriverTest::TearDown();
}

// Sets each value together with its _rcvd flag, because the flag alone tells a rack type or rack
// number of 0 from one that has not arrived. The role has no such flag.
void StartTest::set_identity(uint32_t role) {
    kolvane_info_t *k = kolvane_info_p;
    k->role = role;
    k->rack_type = 0;
    k->rack_type_rcvd = 1;
    k->rack_num = 0;
    k->rack_num_rcvd = 1;
    k->slot_num = 21;
    k->slot_num_rcvd = 1;
    k->pd_card_type = 27037;
    k->pd_card_type_rcvd = 1;
    k->ip_address = 0x7f000005;
    k->ip_address_rcvd = 1;
}

// The lambdas capture nothing and reach the recorder through calls(). Those that go through
// rec_service() return a test's answer if there is one; the others return a fixed 0 or nothing, so
// calls().answer() has no effect on them.
void StartTest::record_hooks() {
    sfe_core_hooks_t &h = sfe_core_hooks;
    h.cm_init = [](loopa_t *l) { return rec_service("cm_init", l); };
    h.fsdb_client_init = [](loopa_t *l) { return rec_service("fsdb_client_init", l); };
    h.debug_agent_init = [](loopa_t *l) { return static_cast<int32_t>(rec_service("debug_agent_init", l)); };
    h.mgbl_init = [](loopa_t *l) { return static_cast<int32_t>(rec_service("mgbl_init", l)); };
    h.fm_init = [](loopa_t *l) { return rec_service("fm_init", l); };
    h.senq_server_init = [](loopa_t *l) { return rec_service("senq_server_init", l); };
    h.fgid_mem_init = []() -> uint64_t {
        calls().add("fgid_mem_init");
        return 0;
    };
    h.handle_asics_init_msg = [](uint32_t unit, uint32_t type) {
        // Linux limits a thread name to 16 bytes with its terminating null, so this buffer holds
        // any of them. The name in the line lets a test check which thread handled the message.
        char name[16] = "";
        pthread_getname_np(pthread_self(), name, sizeof name);
        calls().add(format("handle_asics_init_msg %u %u on %s", unit, type, name));
    };
    // Writes "main" only if the id passed in is the calling thread's own and that thread is
    // serving the main loop. For unit 2, type 1, value 5, state 0 the line is "log_event 2 1 5 0
    // main"; if either condition fails it ends in "other".
    h.log_event = [](int unit, int type, int value, int state, uint64_t thread) {
        calls().add(format("log_event %d %d %d %d %s", unit, type, value, state,
                           pthread_equal(static_cast<pthread_t>(thread), pthread_self()) &&
                                   loopa_in_loop_thread(kolvane_info_p->main_loopa)
                               ? "main"
                               : "other"));
    };
    h.handle_lm_intr_event_msg = [](const sfe_host_msg_t *m) {
        calls().add(format("lm_intr %u %u", m->unit, m->state));
    };
    h.fsdb_asic_oper_update_req = []() -> long {
        calls().add("fsdb_asic_oper_update_req");
        return 0;
    };
    h.sdk_all_link_bringdown = [](uint32_t u) { calls().add(format("link_bringdown %u", u)); };
    h.fgid_asic_init = [](uint32_t u) { calls().add(format("fgid_asic_init %u", u)); };
    h.stats_clear_sw_counter = [](uint32_t u) { calls().add(format("stats_clear %u", u)); };
    h.learn_and_update_links_state = [](int u, int f) { calls().add(format("learn_links %d %d", u, f)); };
    h.sdk_all_link_configure_ez_reload_phase = [](uint32_t u) -> int32_t {
        calls().add(format("ez_reload_phase %u", u));
        return 0;
    };
    h.sdk_all_link_configure_after_ez_reload = [](uint32_t u) -> int32_t {
        calls().add(format("after_ez_reload %u", u));
        return 0;
    };
    h.get_link_config = [](uint32_t u) { calls().add(format("get_link_config %u", u)); };
    h.rx_los_port_attach = [](int u, int w) { calls().add(format("rx_los_attach %d %d", u, w)); };
    h.sdk_all_link_configure = [](uint32_t u) { calls().add(format("link_configure %u", u)); };
    h.hal_mark_topo_update_dirty = [] { calls().add("topo_dirty"); };
    h.fgid_set_mode = [](uint32_t m) { calls().add(format("fgid_set_mode %u", m)); };
    h.disable_all_interrupts = [] { calls().add("disable_all_interrupts"); };
}

// Units without a thread id are skipped and the id is zeroed after the join, so a second call,
// such as the one in TearDown after a test's own, does not join a thread twice.
void StartTest::stop_rr_threads() {
    kolvane_info_t *k = kolvane_info_p;
    for (uint32_t i = 0; i < SFE_MAX_UNITS; i++) {
        if (k->rr_thread_id[i] == 0) continue;
        // A thread blocks in its loop for good; destroying the loop ends it.
        for (;;) {
            loopa_t *l = __atomic_load_n(&k->rr_loopa[i], __ATOMIC_ACQUIRE);
            bool ready = false;
            // The ready flag is guarded by this mutex, so it is copied out under the lock and
            // tested after the unlock.
            pthread_mutex_lock(&rr_thread_init_completion_mutex);
            ready = sfe_rr_thread_ready[i];
            pthread_mutex_unlock(&rr_thread_init_completion_mutex);
            if (ready) {
                if (l != nullptr) loopa_destroy(l);
                break;
            }
            sched_yield();
        }
        // The join comes before the queue is destroyed and the pointers are cleared, so the thread
        // can no longer be using them.
        pthread_join(k->rr_thread_id[i], nullptr);
        k->rr_thread_id[i] = 0;
        if (k->rr_queue[i] != nullptr) qlink_handle_destroy(k->rr_queue[i]);
        k->rr_queue[i] = nullptr;
        k->rr_loopa[i] = nullptr;
        // Once a thread is joined, its id may be given to a new thread. Clearing the owner entry
        // keeps such a thread from being taken for this one.
        __atomic_store_n(&tsapi_p->owner[i].thread, static_cast<pthread_t>(0), __ATOMIC_RELEASE);
    }
    memset(sfe_rr_thread_ready, 0, sizeof sfe_rr_thread_ready);
}

}  // namespace sfe_test

// ---- spies: the real call, recorded, unless a test gave an answer ----

extern "C" {

uint64_t __real_sfe_hal_pdlib_init(const sfe_pdlib_callbacks_t *, const void *, kolvane_info_t *,
                                   struct fabric_pci_info_s *);
// With the linker's --wrap option, calls to the function land here and __real_ names the original.
// The table is copied before the real call, a null table leaves the old copy, and no answer can
// replace this call.
uint64_t __wrap_sfe_hal_pdlib_init(const sfe_pdlib_callbacks_t *t, const void *second, kolvane_info_t *info,
                                   struct fabric_pci_info_s *pci) {
    if (t != nullptr) sfe_test::g_pdlib_table = *t;
    sfe_test::g_pdlib_second_is_table = second == t;
    return __real_sfe_hal_pdlib_init(t, second, info, pci);
}

// Builds the __real_ declaration and the __wrap_ function for one call. The parameter names are
// used again in args and line, so they must match. The answer's key is the bare function name from
// #fn, and the call is recorded whether or not an answer is found.
#define SFE_SPY(ret, fn, params, args, line) \
    ret __real_##fn params; \
    ret __wrap_##fn params { \
        sfe_test::calls().add(line); \
        if (auto a = sfe_test::calls().answer_of(#fn)) return static_cast<ret>(*a); \
        return __real_##fn args; \
    }

// The recorded label is shorter than the answer key: sfe_hal_mc_join(3) records "mc_join 3", but
// its answer is given under "sfe_hal_mc_join". In post_asic_init_sync a null device is recorded as
// unit 99.
SFE_SPY(uint32_t, sfe_hal_mc_join, (uint32_t unit), (unit), format("mc_join %u", unit))
SFE_SPY(uint32_t, sfe_hal_asic_post_deinit_done_sync, (uint32_t unit), (unit), format("post_deinit_done %u", unit))
SFE_SPY(uint32_t, sfe_hal_handle_device_offline_msg, (uint32_t unit, uint64_t pending), (unit, pending),
        format("device_offline %u 0x%llx", unit, static_cast<unsigned long long>(pending)))
SFE_SPY(uint32_t, sfe_hal_post_asic_init_sync, (sfe_card_ctx_t * card, const sfe_device_ctx_t *dev), (card, dev),
        format("post_asic_init_sync %u", dev != nullptr ? dev->unit : 99u))
SFE_SPY(uint32_t, sfe_hal_process_role_change, (uint32_t role), (role), format("process_role_change %u", role))
SFE_SPY(uint32_t, sfe_hal_init_platform_spec_services, (uint8_t warm, int32_t slot, int32_t pd), (warm, slot, pd),
        format("init_platform_spec_services %u %d %d", warm, slot, pd))

void __real_sfe_hal_disconnect_platform_spec_services(void);
// Takes no answer: the real disconnect runs each time, after the call is recorded.
void __wrap_sfe_hal_disconnect_platform_spec_services(void) {
    sfe_test::calls().add("disconnect_platform_spec_services");
    __real_sfe_hal_disconnect_platform_spec_services();
}

}  // extern "C"

// ---- the same through the ASIC HAL's operations tables (sfe_hal_swap.h) ----

namespace sfe_test {
namespace {

// The operation is not told its ASIC class, so the class is a template parameter and each class
// gets a function of its own. It is needed both for the recorded line and to find the operation
// that was replaced.
template <uint32_t C>
uint64_t config_device_interrupts(uint32_t unit, uint8_t on) {
    calls().add(format("config_device_interrupts %u %u %u", C, unit, on));
    if (auto a = calls().answer_of("sfe_asic_hal_config_device_interrupts")) return *a;
    auto op = replaced<sfe_asic_hal_config_device_interrupts_fn>(C, SFE_ASIC_HAL_POS_CONFIG_DEVICE_INTERRUPTS);
    return op != nullptr ? op(unit, on) : SFE_ASIC_HAL_E_NO_OP;
}

// This operation receives the class as an argument, so one function serves both classes. Its
// answer key begins with sfe_hal_, unlike the sfe_asic_hal_ keys of its neighbours.
uint64_t dch_interrupts(uint32_t c, uint32_t unit, uint8_t on) {
    calls().add(format("dch_interrupts %u %u %u", c, unit, on));
    if (auto a = calls().answer_of("sfe_hal_enable_disable_dch_interrupts")) return *a;
    auto op =
        replaced<sfe_asic_hal_enable_disable_dch_interrupts_fn>(c, SFE_ASIC_HAL_POS_ENABLE_DISABLE_DCH_INTERRUPTS);
    return op != nullptr ? op(c, unit, on) : SFE_ASIC_HAL_E_NO_OP;
}

template <uint32_t C>
uint8_t is_rxlos_supported() {
    calls().add(format("is_rxlos_supported %u", C));
    // The answer is cut to its low 8 bits, so 256 would read as 0. A missing operation also gives
    // 0, as the return value is the flag itself and has no room for an error code.
    if (auto a = calls().answer_of("sfe_asic_hal_is_rxlos_supported")) return static_cast<uint8_t>(*a);
    auto op = replaced<sfe_asic_hal_is_rxlos_supported_fn>(C, SFE_ASIC_HAL_POS_IS_RXLOS_SUPPORTED);
    return op != nullptr ? op() : 0;
}

// The disconnect check: a given answer is the result << 8 | the flag it writes.
template <uint32_t C>
uint64_t is_asic_disconnect_active(uint32_t unit, uint8_t *active) {
    calls().add(format("is_asic_disconnect_active %u %u", C, unit));
    // An answer of 0x0301 writes 1 to the flag and returns 3; a plain 1 writes 1 and returns 0.
    if (auto a = calls().answer_of("sfe_asic_hal_is_asic_disconnect_active")) {
        *active = static_cast<uint8_t>(*a & 0xff);
        return *a >> 8;
    }
    // When there is no operation to call, the flag is left as the caller had it and only the
    // return value tells.
    auto op = replaced<sfe_asic_hal_is_asic_disconnect_active_fn>(C, SFE_ASIC_HAL_POS_IS_ASIC_DISCONNECT_ACTIVE);
    return op != nullptr ? op(unit, active) : SFE_ASIC_HAL_E_NO_OP;
}

constexpr uint32_t kA = SFE_ASIC_CLASS_FE3200;
constexpr uint32_t kB = SFE_ASIC_CLASS_FE9600;

}  // namespace

// Pairs each table position with its replacement. The position must be the one the function itself
// passes to replaced(), or it would look up a different operation. per_class lists the FE3200
// function first, then the FE9600 one.
const HalSwap kStartSwaps[] = {
    {SFE_ASIC_HAL_POS_CONFIG_DEVICE_INTERRUPTS,
     per_class<&config_device_interrupts<kA>, &config_device_interrupts<kB>>},
    {SFE_ASIC_HAL_POS_ENABLE_DISABLE_DCH_INTERRUPTS, any_class<&dch_interrupts>},
    {SFE_ASIC_HAL_POS_IS_RXLOS_SUPPORTED, per_class<&is_rxlos_supported<kA>, &is_rxlos_supported<kB>>},
    {SFE_ASIC_HAL_POS_IS_ASIC_DISCONNECT_ACTIVE,
     per_class<&is_asic_disconnect_active<kA>, &is_asic_disconnect_active<kB>>},
};
const size_t kStartSwapCount = sizeof kStartSwaps / sizeof kStartSwaps[0];

}  // namespace sfe_test
