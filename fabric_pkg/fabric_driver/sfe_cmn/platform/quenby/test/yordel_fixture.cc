/*
 * Puts the platform HAL on a simulated card and records the driver callbacks it makes as text
 * lines in one process-wide log. Trace buffers and both ASIC plug-ins come up once per process,
 * while each test resets the shared globals before it starts its own loop thread. From there a
 * test goes through binding, discovery and unit creation in that order, because each stage uses
 * what the one before it left in the context or the device table.
 */
#include "yordel_fixture.h"

#include <string.h>

#include "bde_test.h"
#include "fabric_test_text.h"
#include "pcibus.h"
#include "sdk_test.h"
#include "sfe_cmgr_plugin_quenby_test.h"
#include "sfe_hal_cmgr.h"
#include "sfe_info.h"
#include "sfe_trace.h"
#include "tickr_test.h"
#include "trevant.h"

using fabric_test::format;

namespace yordel_test {

Calls &calls() {
    // Built on first use, so the log exists whichever caller comes first; every recorder and test
    // in the process shares it.
    static Calls c;
    return c;
}

namespace {

int report_fault(uint64_t tag, uint32_t type, uint32_t unit, uint32_t state, uint32_t reason, const char *text) {
    // A null text is logged as "-", which keeps the field count fixed and keeps a null pointer
    // away from %s.
    calls().add(format("report_fault %llu %u %u %u %u %s", static_cast<unsigned long long>(tag), type, unit, state,
                       reason, text != nullptr ? text : "-"));
    return 0;
}

int irqm_all_device_handler(uint32_t unit) {
    calls().add(format("irqm_all_device_handler %u", unit));
    return 0;
}

long set_fe_oper_state(int word0, uint32_t board, uint32_t bitmap, uint8_t up) {
    // Arguments 0, 1, 5, 1 are logged as "set_fe_oper_state 0 1 0x5 1": only the bitmap is in hex.
    calls().add(format("set_fe_oper_state %d %u 0x%x %u", word0, board, bitmap, up));
    return 0;
}

long report_fe_pwr_failure(int word0, uint32_t board, uint32_t bitmap, int power, const char *info) {
    calls().add(
        format("report_fe_pwr_failure %d %u 0x%x %d %s", word0, board, bitmap, power, info != nullptr ? info : "-"));
    return 0;
}

int retimer_oper_state_set(uint32_t retimer, uint8_t state) {
    calls().add(format("retimer_oper_state_set %u %u", retimer, state));
    return 0;
}

void other_slot() { calls().add("a slot the HAL does not keep"); }

// The driver's trace buffers and the plug-ins of both classes, set up once
// for the process under a root of their own.
class TraceEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        root_ = std::make_unique<fabric_test::TempRoot>();
        ASSERT_EQ(sfe_ktrail_server_init(), 0);
        ASSERT_EQ(sfe_asic_hal_init(SFE_ASIC_CLASS_FE3200), 0u);
        ASSERT_EQ(sfe_asic_hal_init(SFE_ASIC_CLASS_FE9600), 0u);
    }
    void TearDown() override { root_.reset(); }

private:
    std::unique_ptr<fabric_test::TempRoot> root_;
};

// Registered during static initialisation, so it is in place before the tests run; googletest owns
// the object and deletes it.
[[maybe_unused]] ::testing::Environment *const trace_env = ::testing::AddGlobalTestEnvironment(new TraceEnvironment);

}  // namespace

sfe_pdlib_callbacks_t callback_table(loopa_t *loop) {
    sfe_pdlib_callbacks_t t = {};
    sfe_pdlib_fn_t *slots = reinterpret_cast<sfe_pdlib_fn_t *>(&t);
    // Treats the table as a row of pointer-sized slots and fills all but slot 0 with the
    // catch-all. The named assignments must follow this loop, which would otherwise overwrite
    // them.
    for (size_t i = 1; i < sizeof t / sizeof *slots; i++) {
        slots[i] = other_slot;
    }
    t.loopa = loop;
    t.report_fault = report_fault;
    t.irqm_all_device_handler = irqm_all_device_handler;
    t.set_fe_oper_state = set_fe_oper_state;
    t.report_fe_pwr_failure = report_fe_pwr_failure;
    t.retimer_oper_state_set = retimer_oper_state_set;
    return t;
}

HalTest::HalTest(const char *node, std::string router) {
    card_ = std::make_unique<fabric_test::SimCard>(node,
                                                   router.empty() ? fabric_test::read_file(SIMROUTER_SAMPLE) : router);
}

void HalTest::SetUp() {
    ASSERT_EQ(pcibus_restore(), 0);
    bde_test_reset();
    sfe_cmgr_plugin_quenby_test_reset();
    sdk_test_reset();
    // Drops lines left by an earlier test, since the log outlives each fixture.
    calls().take();
    kolvane_info_p->is_hw_env = 0;
    // The parts of the record the start-up zeroes and these tests use.
    memset(kolvane_info_p->card, 0, sizeof kolvane_info_p->card);
    for (sfe_device_ctx_t &d : kolvane_info_p->device) d.is_fe_powered = 0;
    kolvane_info_p->board_reload_enabled = 0;
    kolvane_info_p->asic_reset_pending_mask = 0;
    kolvane_info_p->card_group_type = 0;
    kolvane_info_p->max_fgids = 0;
    tickr_stop(&kolvane_info_p->platform_spec_timer);
    ASSERT_EQ(kolvane_info_init(nullptr, 1), 0u);
    for (tsapi_unit_t &u : tsapi_p->unit) {
        u.state = SFE_ASIC_STATE_NONE;
    }
    sfe_hal_asic_class = 0;
    fabric_devices_discovered = 0;
    cmgr_reg_read_outstanding = 0;
    *sfe_pd_ctx_p = sfe_pd_ctx_t{};
    tickr_test_clock_freeze();
    loop_ = std::make_unique<fabric_test::LoopThread>("yordel-test");
}

void HalTest::TearDown() {
    on_loop([] {
        // The handle is null when a test never bound. Destruction runs on the loop's thread, so it
        // has to come before the loop is stopped.
        if (sfe_pd_ctx_p->cmgr_handle != nullptr) {
            sfe_cmgr_plugin_quenby_handle_destroy(static_cast<sfe_cmgr_plugin_quenby_hdl_t>(sfe_pd_ctx_p->cmgr_handle));
        }
    });
    loop_->stop();
    *sfe_pd_ctx_p = sfe_pd_ctx_t{};
    tickr_test_clock_release();
    sdk_test_reset();
    bde_test_reset();
    for (fabric_pci_info_t &e : table_) {
        // The fixture frees the entries' device info; entries never filled hold null, which free
        // accepts.
        free(e.dev_info);
        e = {};
    }
    card_.reset();
    pcibus_restore();
}

void HalTest::bind() {
    on_loop([&] {
        sfe_pdlib_callbacks_t t = callback_table(loop_->loop());
        ASSERT_EQ(sfe_hal_pdlib_init(&t, &t, kolvane_info_p, table_), 0u);
    });
    // SetUp cleared the context, so a non-zero bitmap can only have arrived since then.
    ASSERT_TRUE(wait_for([] { return sfe_pd_ctx_p->fe_power_bitmap != 0; }));
}

void HalTest::bind_and_discover(uint32_t pd_card_type) {
    bind();
    uint8_t found = 0;
    ASSERT_EQ(fabric_hal_bde_instance_attach(&found), 0);
    ASSERT_EQ(found, 1);
    ASSERT_EQ(fabric_hal_devices_discover(pd_card_type, sfe_hal_max_fe_devices(pd_card_type), 0, table_), 0);
    // Discards what start-up logged, so a test sees only the calls it causes itself.
    calls().take();
}

void HalTest::create_units(uint32_t count) {
    // Needs discovery first, and count must stay within the table. A count of 3 creates units 0, 1
    // and 2 from entries 0 to 2, each expected to return its own number; 0 creates none.
    for (uint32_t u = 0; u < count; u++) {
        ASSERT_EQ(fabric_hal_device_create(static_cast<int>(u), &table_[u]), static_cast<int>(u));
        tsapi_p->unit[u].state = SFE_ASIC_STATE_NORMAL;
    }
}

}  // namespace yordel_test
