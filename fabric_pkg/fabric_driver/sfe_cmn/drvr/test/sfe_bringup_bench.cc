// Time to bring a full card of units up on the simulated SDK and tear it
// down again: through the driver (its bring-up and tear-down paths), and the
// same SDK calls made bare, the model's own cost. The driver's share is the
// difference; it should not exceed the model's.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <string>

#include "fabric_hal_pci.h"
#include "fabric_root.h"
#include "sal_config.h"
#include "sdk_bcm.h"
#include "sdk_soc.h"
#include "sdk_test.h"
#include "sfe_asic.h"
#include "sfe_info.h"
#include "sfe_start.h"
#include "sfe_trace.h"
#include "trevant.h"

namespace {

constexpr uint32_t kUnits = 3;  // an fe9600 fabric card
constexpr int kLinks = 192;
constexpr uint16_t kDevice = 0x8790;

int connect_ok(int, linux_bde_isr_t, void *) { return 0; }
linux_bde_ops_t g_ops = [] {
    linux_bde_ops_t ops{};
    ops.interrupt_connect = connect_ok;
    return ops;
}();
fabric_dev_info_t g_info[kUnits];

void setup_once() {
    static bool done = false;
    if (done) return;
    done = true;
    char dir[] = "/tmp/kolvane-bench-XXXXXX";
    setenv("FABRIC_ROOT", mkdtemp(dir), 1);
    (void)sfe_ktrail_server_init();
    (void)kolvane_info_init(nullptr, 1);
    (void)sfe_asic_hal_init(SFE_ASIC_CLASS_FE9600);
    kolvane_info_t *k = kolvane_info_p;
    k->rack_type = 1;
    sfe_card_ctx_t &card = k->card[0];
    card.asic_class = SFE_ASIC_CLASS_FE9600;
    card.pd_card_type = 27037;
    card.asic_count = card.num_sfe_asics = kUnits;
    card.powered = 1;
    card.plane_mode = 1;
    for (uint32_t u = 0; u < kUnits; u++) {
        k->device[u].max_links = kLinks;
        k->device[u].admin_state = 0;
        k->device[u].asic_id.asic_instance = u;
        k->device[u].asic_id.sfe_asic_system_id = 100 + u;
        k->asic_instance_valid_mask |= 1ull << u;
        g_info[u] = {kDevice, 1, &g_ops, u};
        fabric_pci_info_table[u].dev_info = &g_info[u];
        // The benchmark's thread owns the units, as their reset-recovery thread would.
        tsapi_p->owner[u].thread = pthread_self();
    }
    sfe_core_hooks.log_event = [](int, int, int, int, uint64_t) {};
    for (uint32_t u = 0; u < kUnits; u++) {
        (void)qlink_handle_create(1024, 0, 1024, 0, &k->host_queue[u]);
    }
}

void drop_host_messages() {
    for (uint32_t u = 0; u < kUnits; u++) {
        void *m = nullptr;
        while (qlink_get(kolvane_info_p->host_queue[u], &m) == 0) free(m);
    }
}

void BM_DriverBringUpAndTearDown(benchmark::State &state) {
    setup_once();
    for (auto _ : state) {
        for (uint32_t u = 0; u < kUnits; u++) {
            sfe_asic_init_msg_run(u, SFE_ASIC_INIT_PON_RESET);
        }
        for (uint32_t u = 0; u < kUnits; u++) {
            sfe_asic_init_msg_run(u, SFE_ASIC_INIT_PON_RESET_ON_INTR);
        }
        drop_host_messages();
    }
    state.counters["units"] = kUnits;
}
BENCHMARK(BM_DriverBringUpAndTearDown)->Unit(benchmark::kMicrosecond);

// The SDK calls of the same bring-up and tear-down, made directly.
void BM_ModelOnly(benchmark::State &state) {
    setup_once();
    for (auto _ : state) {
        for (uint32_t u = 0; u < kUnits; u++) {
            const int unit = static_cast<int>(u);
            soc_cm_device_create_id(kDevice, 1, &fabric_pci_info_table[u], unit);
            soc_cm_device_vectors_t v{};
            soc_cm_device_init(unit, &v);
            soc_switch_stable_register(unit, sfe_scache_read_dummy_func, sfe_scache_write_dummy_func, nullptr, nullptr);
            bcm_init(unit);
            for (int link = 0; link < kLinks; link++) bcm_port_enable_set(unit, link, 1);
            bcm_stk_modid_set(unit, 100 + unit);
        }
        for (uint32_t u = 0; u < kUnits; u++) {
            const int unit = static_cast<int>(u);
            interrupt_handler_appl_deinit(unit);
            bcm_detach(unit);
            soc_cm_device_destroy(unit);
        }
    }
    state.counters["units"] = kUnits;
}
BENCHMARK(BM_ModelOnly)->Unit(benchmark::kMicrosecond);

}  // namespace
