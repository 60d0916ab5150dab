/*
 * Returns the aggregator's global state to a known start, steps into a few of its functions at
 * link time, and brings up the surroundings its tests need. The variables in fsdbagg_test steer or
 * record what the __wrap_ functions do, and reset() runs at both ends of a test because that state
 * outlives a fixture. Records fills the router record directly, Hosted runs the aggregator on a
 * loop thread, and Served adds a directory, rack servers and recorded hooks. Under a loop, state
 * is changed through on_loop() or loop_->run(), and the test thread then waits for the outcome.
 */
#include "fsdbagg_fixture.h"

#include "fra.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>

#include "fm_lib_test.h"
#include "ktrail_test.h"
#include "simrouter_test.h"
#include "wardo_test.h"
#include "zeb_errmsg_test.h"

namespace fsdbagg_test {

int cluster;
std::vector<uint32_t> cluster_planes;
int msgs_passes;
std::vector<uint32_t> abandons;

void reset() {
    // The watch is dropped before the close, as a closed descriptor's number can be handed out
    // again and the loop would then watch a stranger. It needs fsdbagg_loopa, so it has to precede
    // the fsdbagg_common_init_ptr call below, which passes a null loop.
    if (fsdbagg_timer_fd >= 0) {
        if (fsdbagg_loopa != nullptr) loopa_unwatch_fd(fsdbagg_loopa, fsdbagg_timer_fd);
        close(fsdbagg_timer_fd);
        fsdbagg_timer_fd = -1;
    }
    if (fsdbagg_nm_hdl != nullptr) platform_local_handle_destroy(fsdbagg_nm_hdl);
    if (fsdbagg_cm_hdl != nullptr) cm_handle_destroy(fsdbagg_cm_hdl);
    if (fsdbagg_srvr_hdl != nullptr) {
        fsdbagg_server_deactivate(fsdbagg_srvr_hdl);
        fsdbagg_server_handle_destroy(fsdbagg_srvr_hdl);
    }
    fsdbagg_standby_reset_state();
    // Lets go of a commit still waiting in __wrap_vmx_apply_trans, which would otherwise sit there
    // until its ten seconds run out.
    hold_commits(false);
    fsdbagg_vmx_reset();
    wardo_test_reset();
    fsdbagg_fabproxy_reset();
    fsdbagg_rack_conn_reset();
    fsdbagg_mgbl_reset();
    // The handle lives inside the router record, so it is destroyed before the memset below wipes
    // the only pointer used here to reach it.
    if (fsdbagg_router_info_db.fra_hdl != nullptr) fra_destroy(static_cast<fra_hdl_t>(fsdbagg_router_info_db.fra_hdl));
    fsdbagg_ppu_reset();
    // The handles were destroyed above. Nulling them lets the next reset() skip them instead of
    // destroying them twice.
    fsdbagg_nm_hdl = nullptr;
    fsdbagg_cm_hdl = nullptr;
    fsdbagg_srvr_hdl = nullptr;
    fsdbagg_free_all_racks();
    memset(&fsdbagg_router_info_db, 0, sizeof fsdbagg_router_info_db);
    memset(fsdbagg_admin_config, 0, sizeof fsdbagg_admin_config);
    memset(fsdbagg_plane_config, 0, sizeof fsdbagg_plane_config);
    memset(fsdbagg_client_db, 0, sizeof fsdbagg_client_db);
    fsdbagg_standby_client = nullptr;
    fsdbagg_pla_reset();
    fsdbagg_fm_reset();
    fm_lib_test_reset();
    // Taken by reference, so the null lands in the array and not in a copy.
    for (ktrail_hdl_t &h : fsdbagg_ktrail_hdl) {
        if (h != nullptr) ktrail_close(h);
        h = nullptr;
    }
    fsdbagg_common_init_ptr(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr);
    tickr_stop(&fsdbagg_ppu_timer);
    fsdbagg_my_rack_num = 0;
    fsdbagg_my_rack_type = 0;
    fsdbagg_nodeid_value = 0;
    cluster = 0;
    cluster_planes.clear();
    msgs_passes = 0;
    abandons.clear();
    failing_creates.clear();
    fia_cores = -1;
    failing_rack_conn_sends = 0;
    zeb_errmsg_test_clear();
}

// Counts lines, not occurrences: a line holding the text twice adds one.
int traced(const char *buffer, const std::string &text) {
    int n = 0;
    for (const std::string &line : ktrail_test_lines(buffer))
        if (line.find(text) != std::string::npos) n++;
    return n;
}

// Matches on the address of the record, not on its contents, and keeps the order in which the
// messages are listed.
std::vector<std::string> messages_of(const zeb_msg_rec_t *rec) {
    std::vector<std::string> out;
    for (const zeb_test_msg &m : zeb_errmsg_test_messages())
        if (m.rec == rec) out.push_back(m.text);
    return out;
}

namespace {
// The mutex guards both flags. The condition variable signals a change of g_commits_held, while
// g_commit_waiting is only polled through commit_held().
std::mutex g_commit_mutex;
std::condition_variable g_commit_cv;
bool g_commits_held = false, g_commit_waiting = false;
}  // namespace

// The flag changes under the mutex, so a commit about to wait cannot miss it. The notification
// follows the unlock, so a woken thread does not run straight into a mutex still held here.
void hold_commits(bool hold) {
    {
        std::lock_guard<std::mutex> lock(g_commit_mutex);
        g_commits_held = hold;
    }
    g_commit_cv.notify_all();
}

// A commit that is not held sets and clears the flag without giving up the mutex in between, so it
// is never seen here. True therefore means a commit really stopped at the hold.
bool commit_held() {
    std::lock_guard<std::mutex> lock(g_commit_mutex);
    return g_commit_waiting;
}

// Counts over the whole process, as reset() leaves it alone: compare it with a value read earlier
// in the same test.
std::atomic<int> commits{0};
std::string failing_creates;
int64_t fia_cores = -1;
int failing_rack_conn_sends = 0;

fsdbagg_plane_cfg plane_cfg(uint32_t mode, uint8_t instances,
                            std::initializer_list<std::pair<uint32_t, fsdbagg_plane_pair>> pairs) {
    fsdbagg_plane_cfg cfg = {};
    cfg.mode = mode;
    cfg.num_instances = instances;
    // Every pair is marked free first and the given ones are laid over that. An id is used as a
    // plain index, so it must lie within cfg.pair, and of two entries with the same id the later
    // one stands.
    for (fsdbagg_plane_pair &p : cfg.pair) p = {FSDBAGG_PAIR_FREE, FSDBAGG_PAIR_FREE};
    for (const auto &[id, pair] : pairs) cfg.pair[id] = pair;
    return cfg;
}

void primary_bport(fsdb_cxp_db *port, uint32_t plane) {
    port->bport_role = 1;
    port->plane_id = plane;
    port->oper_state = 1;
    port->num_links = 4;
}

}  // namespace fsdbagg_test

// ---- link-time overrides (visible: the linker checks them against the libraries too) ----

extern "C" {
// With the linker's --wrap option, a reference to a wrapped name goes to __wrap_name, and
// __real_name leads to the function it replaces.
int32_t __real_fabric_hal_is_system_wb_cluster(void);
void __real_fabric_hal_set_cluster_planes(uint32_t count);
int __real_fsdbagg_process_timeout_for_msgs(uint32_t elapsed_ms, uint32_t unused);
void __real_fsdbagg_ppu_abandon(uint32_t failed);
int __real_vmx_apply_trans(int sock, int th, int keepopen);
int __real_vmx_create(int th, const char *fmt, ...);
uint32_t __real_fabric_hal_max_fia_cores_per_asic(uint32_t pd_card_type);
int __real_fsdbagg_rack_conn_notify(fsdbagg_client_handle *h, const gensc_fsdbagg_rack_conn_notify *msg);

FABRIC_API int __wrap_vmx_apply_trans(int sock, int th, int keepopen) {
    {
        std::unique_lock<std::mutex> lock(fsdbagg_test::g_commit_mutex);
        fsdbagg_test::g_commit_waiting = true;
        // Waiting gives up the mutex, so hold_commits() and commit_held() can get in meanwhile.
        // After ten seconds the commit goes ahead although still held, so a forgotten release
        // delays a test but does not hang it.
        fsdbagg_test::g_commit_cv.wait_for(lock, std::chrono::seconds(10),
                                           [] { return !fsdbagg_test::g_commits_held; });
        fsdbagg_test::g_commit_waiting = false;
    }
    // Counted after the hold and before the real call: a held commit is not in the count yet, and
    // one that fails is.
    fsdbagg_test::commits++;
    return __real_vmx_apply_trans(sock, th, keepopen);
}
// A variable argument list cannot be passed on to another "..." function, so the path is formatted
// here. It is cut at 511 characters.
FABRIC_API int __wrap_vmx_create(int th, const char *fmt, ...) {
    char path[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(path, sizeof path, fmt, ap);
    va_end(ap);
    // Written on the loop, read there too.
    const std::string &fail = fsdbagg_test::failing_creates;
    // Any path containing the text fails. The check for empty is needed because strstr finds an
    // empty text in every path.
    if (!fail.empty() && strstr(path, fail.c_str()) != nullptr) {
        vardis_errno = VARDIS_ERR_BADPATH;
        return -1;
    }
    // Handed over through "%s", so a percent sign in the finished path is not read as a format
    // again.
    return __real_vmx_create(th, "%s", path);
}
FABRIC_API int __wrap_fsdbagg_rack_conn_notify(fsdbagg_client_handle *h, const gensc_fsdbagg_rack_conn_notify *msg) {
    // Counts down to zero: with 2, the next two sends return -1 without reaching the real function
    // and the third goes through.
    if (fsdbagg_test::failing_rack_conn_sends > 0) {
        fsdbagg_test::failing_rack_conn_sends--;
        return -1;
    }
    return __real_fsdbagg_rack_conn_notify(h, msg);
}
FABRIC_API uint32_t __wrap_fabric_hal_max_fia_cores_per_asic(uint32_t pd_card_type) {
    // The variable is signed and 64 bits wide, so every uint32_t answer, 0 included, can be set
    // and -1 stays free to mean the platform's own.
    return fsdbagg_test::fia_cores >= 0 ? static_cast<uint32_t>(fsdbagg_test::fia_cores)
                                        : __real_fabric_hal_max_fia_cores_per_asic(pd_card_type);
}
// The real function is not asked at all; the answer is 0 after a reset().
FABRIC_API int32_t __wrap_fabric_hal_is_system_wb_cluster(void) { return fsdbagg_test::cluster; }
FABRIC_API void __wrap_fabric_hal_set_cluster_planes(uint32_t count) {
    fsdbagg_test::cluster_planes.push_back(count);
    __real_fabric_hal_set_cluster_planes(count);
}
FABRIC_API int __wrap_fsdbagg_process_timeout_for_msgs(uint32_t elapsed_ms, uint32_t unused) {
    fsdbagg_test::msgs_passes++;
    return __real_fsdbagg_process_timeout_for_msgs(elapsed_ms, unused);
}
FABRIC_API void __wrap_fsdbagg_ppu_abandon(uint32_t failed) {
    fsdbagg_test::abandons.push_back(failed);
    __real_fsdbagg_ppu_abandon(failed);
}
}

// ---- the records alone ----

void Records::SetUp() {
    // reset() zeroes the router record, so the roles and the plane count can only be written after
    // it.
    fsdbagg_test::reset();
    fsdb_router_db &r = router();
    r.ha_role = FSDB_HA_ROLE_DEFAULT;
    r.old_ha_role = FSDB_HA_ROLE_DEFAULT;
    r.num_planes = fsdbagg_num_planes();
    ASSERT_EQ(fsdb_nexi_util_init(&r), &r);
    fsdbagg_plane_config_init();
}

void Records::TearDown() { fsdbagg_test::reset(); }

fsdb_rack_db *Records::add_rack(uint32_t rack) {
    EXPECT_EQ(fsdbagg_add_rack(rack, 1, FSDBAGG_RACK_TYPE_UNSET), 0) << rack;
    return fsdbagg_rack(rack);
}

fsdb_card_db *Records::add_card(uint32_t rack, uint32_t slot, uint32_t card_type, uint32_t n, uint32_t num_links) {
    EXPECT_EQ(fsdbagg_create_card_db_for_card_type(card_type, rack, slot, n, 27037), 0);
    // The rack looked up here is used without a check, so it must exist by now; add_rack()
    // provides it.
    fsdb_card_db *c = &fsdbagg_rack(rack)->card[slot];
    for (uint32_t a = 0; a < n; a++) {
        c->asic[a].num_links = num_links;
        for (uint32_t k = 0; k < num_links; k++) {
            // Each link has a receive and a transmit record, and both have to be marked.
            for (fsdb_link_db *l : {&c->asic[a].rx_links[k], &c->asic[a].tx_links[k]}) {
                l->valid = 1;
                l->this_link.cxp_instance = 0;
            }
        }
    }
    return c;
}

// Both cards must already exist with more than `link` links. Each end stores the identity of the
// other: wire(0, 1, 0, 240, 2, 1, 3) makes link 3 of rack 0, slot 1, ASIC 0 name rack 240, slot 2,
// ASIC 1, link 3, and the reverse.
void Records::wire(uint32_t rack_a, uint32_t slot_a, uint32_t asic_a, uint32_t rack_b, uint32_t slot_b, uint32_t asic_b,
                   uint32_t link) {
    auto end = [link](uint32_t rack, uint32_t slot, uint32_t asic) {
        fsdb_link_id id = {};
        id.asic_id = {0, rack, slot, 2, asic};
        id.link_stage = 1;
        id.link_num = link;
        id.cxp_instance = 3;
        id.cdr_instance = 4;
        id.cxp_fiber_id = 5;
        return id;
    };
    fsdb_asic_db &a = fsdbagg_rack(rack_a)->card[slot_a].asic[asic_a];
    fsdb_asic_db &b = fsdbagg_rack(rack_b)->card[slot_b].asic[asic_b];
    a.rx_links[link].neig_link = a.tx_links[link].neig_link = end(rack_b, slot_b, asic_b);
    b.rx_links[link].neig_link = b.tx_links[link].neig_link = end(rack_a, slot_a, asic_a);
}

// ---- under a host ----

void Hosted::SetUp() {
    fsdbagg_test::reset();
    std::ifstream in(SIMROUTER_SAMPLE);
    std::stringstream ss;
    ss << in.rdbuf();
    root_.write("/etc/fabric/router.conf", ss.str());
    setenv(PLATFORM_LOCAL_NODE_ENV, "0/RP0", 1);
    // No directory daemon: a published server keeps trying to reach one.
    setenv("BRISEL_DS_ADDR", "/run/brisel_ds.addr", 1);
    simrouter_test_reset_default();
    // The management agent the activation registers with.
    agent_ = std::make_unique<fabric_test::ManagementAgent>(VARDISD_PATH, std::vector<std::string>{FSDBAGG_SCHEMA});
    ASSERT_TRUE(agent_->listening());
    loop_ = std::make_unique<fabric_test::LoopThread>("fsdbagg-test-loopa");
}

void Hosted::TearDown() {
    // Run on the loop, so the reset cannot overlap a callback there, and while the loop still
    // exists, as reset() takes the timer off it.
    loop_->run([] { fsdbagg_test::reset(); });
    loop_.reset();
    agent_.reset();
    ktrail_test_fail_open(nullptr, 0, 0);
    unsetenv(PLATFORM_LOCAL_NODE_ENV);
    unsetenv("BRISEL_DS_ADDR");
    simrouter_test_reset_default();
}

// All entries run in a single turn of the loop, so no event is handled between them. A failing
// main entry ends the sequence, while the node manager's result goes only to nm_rc and does not
// change the return value.
int Hosted::start(uint32_t role, int *nm_rc) {
    int rc = -1;
    loop_->run([&] {
        fsdbagg_common_init_ptr(loop_->loop(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr);
        rc = fsdbagg_common_main(0, nullptr);
        if (rc != 0) return;
        const int nm = fsdbagg_nm_reset();
        if (nm_rc != nullptr) *nm_rc = nm;
        router().pm_connected = 1;
        // Before the node manager's values can arrive, as the host does it.
        if (role != 0) write_role(role);
    });
    return rc;
}

void Hosted::write_role(uint32_t role) {
    fsdb_router_db &r = router();
    // The old role has to be saved before the new one overwrites it. role_established is set for
    // any role, role_active for the active one alone.
    r.old_ha_role = r.ha_role;
    r.ha_role = role;
    r.role_active = role == FSDB_HA_ROLE_ACTIVE;
    r.role_established = 1;
}

void Hosted::set_role(uint32_t role) {
    loop_->run([&] { write_role(role); });
}

// ---- served, with rack servers of the test ----

std::vector<Served::PlaneTrap> Served::plane_traps;
std::vector<Served::BundleTrap> Served::bundle_traps;

void Served::SetUp() {
    Hosted::SetUp();
    // The lists are static and outlast the fixture, so the entries of an earlier test are dropped
    // here.
    plane_traps.clear();
    bundle_traps.clear();
    // The directory listens before start(), so that the server finds it when it is published.
    dir_ = std::make_unique<fabric_test::Directory>(BRISEL_DSD_PATH);
    ASSERT_TRUE(dir_->listening());
    ASSERT_EQ(start(FSDB_HA_ROLE_ACTIVE), 0);
    on_loop([] {
        // These hooks capture nothing and reach the lists only because those are static members.
        fsdbagg_notify_plane_state_change_fn_p = [](uint32_t state, uint32_t plane, uint32_t, uint32_t) {
            plane_traps.push_back({state, plane});
            return 0;
        };
        fsdbagg_notify_bundle_state_change_fn_p = [](uint32_t r, uint32_t s, uint32_t b, uint32_t o, uint32_t p) {
            bundle_traps.push_back({r, s, b, o, p, 0, false});
            return 0;
        };
        fsdbagg_notify_bundle_downed_link_change_fn_p = [](uint32_t r, uint32_t s, uint32_t b, uint32_t o, uint32_t p,
                                                           uint32_t d) {
            // Shares a list with the hook above, so the order between the two kinds is kept;
            // `downed` tells them apart, and down_links counts only when it is true.
            bundle_traps.push_back({r, s, b, o, p, d, true});
            return 0;
        };
    });
    ASSERT_TRUE(eventually([this] { return fsdbagg_srvr_hdl != nullptr && router().cm_inv_done; }));
}

void Served::TearDown() {
    // The rack servers were made on the loop and are destroyed there, before Hosted::TearDown()
    // ends it. The directory goes last, after the published server.
    on_loop([this] { servers_.clear(); });
    Hosted::TearDown();
    dir_.reset();
}

// servers_ owns the object. The pointer stays valid until TearDown(), as a growing vector moves
// the unique_ptr and not what it points to.
fsdbagg_test::RackServer *Served::rack_server() {
    fsdbagg_test::RackServer *rs = nullptr;
    on_loop([&] {
        servers_.push_back(std::make_unique<fsdbagg_test::RackServer>(loop_->loop()));
        rs = servers_.back().get();
        EXPECT_EQ(rs->connect(), 0);
    });
    // connect() only begins the connection. The wait is made off the loop, which has to keep
    // running to complete it.
    EXPECT_TRUE(eventually([rs] { return rs->connected; }));
    return rs;
}

fsdbagg_test::RackServer *Served::registered(uint32_t rack) {
    fsdbagg_test::RackServer *rs = rack_server();
    size_t before = 0;
    on_loop([&] {
        // Read in the same turn as the send, so the answer cannot arrive before the count is
        // taken. With two answers there already, the wait is for a third.
        before = rs->registered.size();
        EXPECT_EQ(rs->register_rack(rack), 0);
    });
    EXPECT_TRUE(eventually([&] { return rs->registered.size() > before; }));
    return rs;
}

uint32_t Served::topology(fsdbagg_test::RackServer *rs, const fsdbagg_test::CardTopology &card) {
    size_t before = 0;
    on_loop([&] {
        before = rs->topo_answers.size();
        EXPECT_EQ(rs->send(card), 0);
    });
    uint32_t status = UINT32_MAX;
    EXPECT_TRUE(eventually([&] { return rs->topo_answers.size() > before; }));
    // Takes the newest answer, so only one topology may be outstanding on a rack server at a time.
    on_loop([&] { status = rs->topo_answers.back(); });
    return status;
}

fsdbagg_test::CardTopology Served::card_of(const char *location) {
    fsdbagg_test::CardTopology c;
    EXPECT_TRUE(fsdbagg_test::card_of_router(location, &c)) << location;
    return c;
}

std::vector<std::string> Served::raised(const zeb_msg_rec_t *rec) {
    std::vector<std::string> out;
    on_loop([&] { out = fsdbagg_test::messages_of(rec); });
    return out;
}
