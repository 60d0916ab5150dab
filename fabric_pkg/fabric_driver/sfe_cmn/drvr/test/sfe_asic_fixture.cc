// The bring-up tests' card, threads, queues and logged events.
#include "sfe_asic_fixture.h"

#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <functional>

#include "rasq_test.h"
#include "rsx_test.h"
#include "sfe_host_msg.h"
#include "sfe_rasq_rsx.h"
#include "sfe_start.h"
#include "trevant.h"
#include "trevant_test.h"

namespace sfe_test {
namespace {

// Accepts any connection, so a bring-up gets past its interrupt steps. A test that wants a refusal
// puts its own table into dev_info_.
int connect_ok(int, linux_bde_isr_t, void *) { return 0; }
int disconnect_ok(int) { return 0; }

// Built by a lambda that runs once: the table starts zeroed and the two interrupt entries are
// filled in.
linux_bde_ops_t g_bde_ops = [] {
    linux_bde_ops_t ops{};
    ops.interrupt_connect = connect_ok;
    ops.interrupt_disconnect = disconnect_ok;
    return ops;
}();

// Installed as the driver's event hook and called on the reset-recovery threads while the test
// thread reads the list, hence the lock.
void record_event(int unit, int type, int value, int state, uint64_t) {
    std::lock_guard<std::mutex> lock(events_mutex());
    events().push_back({unit, type, value, state});
}

// Events of one unit seen by states()/drain() so far.
size_t g_seen_states[SFE_MAX_UNITS];
// How often drain() was called per unit. The event list keeps growing during a test, so a running
// total is needed to tell a new marker from earlier ones.
size_t g_drains[SFE_MAX_UNITS];

// The fourth words of a queue's records, which it gives up: the state of a
// host message, the type of a request (both records have one shape).
std::vector<uint32_t> take(qlink_t *queue) {
    std::vector<uint32_t> out;
    void *m = nullptr;
    // A null queue gives an empty result, and reading ends when the queue has nothing more to
    // give.
    while (queue != nullptr && qlink_get(queue, &m) == 0) {
        out.push_back(static_cast<sfe_host_msg_t *>(m)->state);
        // Taking a record off the queue passes ownership to the taker.
        free(m);
    }
    return out;
}

}  // namespace

// Created at first use, so it exists whenever the hook or a test first asks for it. Callers hold
// events_mutex() while using the reference.
std::vector<Event> &events() {
    static std::vector<Event> e;
    return e;
}

std::mutex &events_mutex() {
    static std::mutex m;
    return m;
}

void AsicTest::SetUp() {
    DriverTest::SetUp();
    {
        std::lock_guard<std::mutex> lock(events_mutex());
        events().clear();
    }
    // These counters belong to the list just cleared. Had g_drains kept a 3, the next drain()
    // would wait for four markers where one was coming.
    for (uint32_t u = 0; u < SFE_MAX_UNITS; u++) {
        g_seen_states[u] = 0;
        g_drains[u] = 0;
    }
    sfe_core_hooks.log_event = record_event;
    kolvane_info_t *k = kolvane_info_p;
    k->rack_type = 1;
    k->rasq_registered = 0;
    k->asic_instance_valid_mask = 0;
    k->asic_reset_pending_mask = 0;
    prev_asic_class = 0;
    rasq_test_reset();
    rsx_test_reset();
    for (uint32_t u = 0; u < SFE_MAX_UNITS; u++) {
        ASSERT_EQ(qlink_handle_create(1024, 0, 1024, 0, &k->host_queue[u]), 0);
        k->deferred_pon_requested[u] = 0;
        k->device[u].rsx_registered[2] = 0;
        k->device[u].rsx_registered[3] = 0;
    }
    // Both families are set up, whichever card the test inserts later.
    ASSERT_EQ(sfe_asic_hal_init(SFE_ASIC_CLASS_FE3200), 0u);
    ASSERT_EQ(sfe_asic_hal_init(SFE_ASIC_CLASS_FE9600), 0u);
}

// Tests also call this in the middle of a body, followed by SetUp(), to start over. It therefore
// leaves the fixture's own members empty as well, and runs without trouble for a test that started
// no threads.
void AsicTest::TearDown() {
    kolvane_info_t *k = kolvane_info_p;
    for (uint32_t u = 0; u < threads_.size(); u++) {
        // Ending the loop ends the thread body.
        loopa_destroy(k->rr_loopa[u]);
        // The queue may be destroyed only after the join, since the thread reads from it until its
        // body returns.
        threads_[u].join();
        qlink_handle_destroy(k->rr_queue[u]);
        k->rr_queue[u] = nullptr;
        k->rr_loopa[u] = nullptr;
        // start_threads() waits for this flag, and a stale 1 would end that wait too early.
        sfe_rr_thread_ready[u] = 0;
    }
    threads_.clear();
    // Queues from make_queues() have no thread to empty them, so their records are freed here
    // first.
    for (uint32_t u = 0; u < queues_; u++) {
        (void)take(k->rr_queue[u]);
        qlink_handle_destroy(k->rr_queue[u]);
        k->rr_queue[u] = nullptr;
    }
    queues_ = 0;
    for (uint32_t u = 0; u < SFE_MAX_UNITS; u++) {
        (void)take(k->host_queue[u]);
        qlink_handle_destroy(k->host_queue[u]);
        k->host_queue[u] = nullptr;
        fabric_pci_info_table[u] = fabric_pci_info_t{};
        // The record initialisation of the next test resets only max_links links.
        k->device[u].max_links = 0;
        k->device[u].is_valid = 0;
        k->device[u].is_module_enabled = 0;
    }
    k->asic_instance_valid_mask = 0;
    k->rack_type = 0;
    k->pd_card_type = 0;
    // A hard reset leaves this timer running.
    tickr_stop(&k->reset_deferral_timer);
    k->card[0] = sfe_card_ctx_t{};
    DriverTest::TearDown();
}

// Writes the records directly and sends no request, so nothing starts until post() or the driver's
// own request function is called.
void AsicTest::insert_card(uint32_t cls, uint32_t count) {
    kolvane_info_t *k = kolvane_info_p;
    sfe_card_ctx_t &card = k->card[0];
    card.card_type = 4;
    card.pd_card_type = cls == SFE_ASIC_CLASS_FE3200 ? 27004 : 27037;
    card.asic_class = cls;
    card.asic_count = count;
    card.num_sfe_asics = count;
    card.powered = 1;
    card.plane_mode = 1;
    // Starts at 0 so that a test can see the bring-up set it.
    card.irqm_reg_info.leaf_id_table_updated = 0;
    card.irqm_reg_info.rasq_asic_type = cls == SFE_ASIC_CLASS_FE3200 ? 3 : 0;
    card.irqm_reg_info.rsx_count = cls == SFE_ASIC_CLASS_FE3200 ? 15 : 37;
    k->pd_card_type = card.pd_card_type;
    k->last_asic_class[0] = cls;
    for (uint32_t u = 0; u < count; u++) {
        sfe_device_ctx_t &dev = k->device[u];
        dev.unit = u;
        dev.admin_state = 0;
        dev.max_links = cls == SFE_ASIC_CLASS_FE3200 ? 144 : 192;
        dev.asic_id.rack_type = 1;
        dev.asic_id.rack_num = 0;
        dev.asic_id.log_slot_num = 0;
        dev.asic_id.asic_instance = u;
        // Unit 1 gets 101; the bring-up test finds the same number as the SDK's module id.
        dev.asic_id.sfe_asic_system_id = 100 + u;
        // A power-on is refused for a unit whose bit is missing here.
        k->asic_instance_valid_mask |= 1ull << u;
        dev_info_[u] = {cls == SFE_ASIC_CLASS_FE3200 ? 0x8950u : 0x8790u, 1, &g_bde_ops, u};
        fabric_pci_info_table[u].bde_dev = static_cast<int32_t>(u);
        // Points into the fixture object, so TearDown() has to clear the table before the object
        // goes away.
        fabric_pci_info_table[u].dev_info = &dev_info_[u];
    }
}

void AsicTest::start_threads(uint32_t count) {
    for (uint32_t u = 0; u < count; u++) {
        tsapi_p->owner[u].index = static_cast<uint8_t>(u);
        tsapi_p->owner[u].thread = 0;
        sfe_rr_thread_ready[u] = 0;
        // The thread gets a pointer to its owner record, so the index is filled in before the
        // start.
        threads_.emplace_back(sfe_reset_recovery_thread, &tsapi_p->owner[u]);
        // The flag is read under the driver's own mutex. Waiting here matters because post() needs
        // rr_queue, which exists once the thread reports ready.
        ASSERT_TRUE(fabric_test::eventually([u] {
            pthread_mutex_lock(&rr_thread_init_completion_mutex);
            bool ready = sfe_rr_thread_ready[u] != 0;
            pthread_mutex_unlock(&rr_thread_init_completion_mutex);
            return ready;
        }));
        ASSERT_NE(kolvane_info_p->rr_queue[u], nullptr);
    }
}

void AsicTest::post(uint32_t unit, uint32_t type) {
    // Allocated on the heap because the queue's reader frees it; the zero fill covers the fields
    // not set here.
    sfe_rr_msg_t *msg = static_cast<sfe_rr_msg_t *>(calloc(1, sizeof *msg));
    msg->card_type = kolvane_info_p->card[0].card_type;
    msg->unit = unit;
    msg->init_type = type;
    ASSERT_EQ(qlink_put(kolvane_info_p->rr_queue[unit], msg), 0);
}

// Posts a marker request behind the work and waits for its event. Since one thread takes the
// unit's requests in order, the marker's event means that all earlier ones have finished. False
// means the marker was not seen in time.
bool AsicTest::drain(uint32_t unit) {
    // A request of type 0 is refused after it is logged; requests run in order.
    post(unit, SFE_ASIC_INIT_NORST);
    // The second call for a unit waits for two markers in the list, so the first one cannot
    // satisfy it.
    const size_t want = ++g_drains[unit];
    return fabric_test::eventually([unit, want] {
        std::lock_guard<std::mutex> lock(events_mutex());
        size_t n = 0;
        for (const Event &e : events()) {
            n += e.unit == static_cast<int>(unit) && e.type == SFE_EVENT_REQUEST && e.value == SFE_ASIC_INIT_NORST;
        }
        return n >= want;
    });
}

std::vector<uint32_t> AsicTest::states(uint32_t unit) {
    std::lock_guard<std::mutex> lock(events_mutex());
    std::vector<uint32_t> out;
    size_t seen = 0;
    for (const Event &e : events()) {
        // seen goes up only for state events of this unit, because the earlier conditions are
        // tested first. With 9 already reported and 12 in the list, the last three are returned.
        if (e.unit == static_cast<int>(unit) && e.type == SFE_EVENT_STATE && seen++ >= g_seen_states[unit]) {
            out.push_back(static_cast<uint32_t>(e.value));
        }
    }
    g_seen_states[unit] = seen;
    return out;
}

// Empties the queue, so a second call returns just what arrived in between.
std::vector<uint32_t> AsicTest::host_states(uint32_t unit) { return take(kolvane_info_p->host_queue[unit]); }

void AsicTest::make_queues(uint32_t count) {
    for (uint32_t u = 0; u < count; u++) {
        ASSERT_EQ(qlink_handle_create(64, 0, 64, 0, &kolvane_info_p->rr_queue[u]), 0);
    }
    // Tells TearDown() how many queues it has to empty and destroy.
    queues_ = count;
}

std::vector<uint32_t> AsicTest::requests(uint32_t unit) { return take(kolvane_info_p->rr_queue[unit]); }

void AsicTest::bring_up(uint32_t unit) {
    post(unit, SFE_ASIC_INIT_PON_RESET);
    ASSERT_TRUE(drain(unit));
    // The unit's states and host messages are discarded after this check, so the caller's next
    // look shows what its own steps caused.
    ASSERT_EQ(sfe_asic_state_get(unit), static_cast<uint32_t>(SFE_ASIC_STATE_NORMAL));
    (void)states(unit);
    (void)host_states(unit);
}

}  // namespace sfe_test
