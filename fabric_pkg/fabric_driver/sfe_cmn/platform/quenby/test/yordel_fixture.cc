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

using fabric_test::format;

namespace yordel_test {

Calls &calls() {
    static Calls c;
    return c;
}

AsicHal &asic_hal() {
    static AsicHal a;
    return a;
}

namespace {

int report_fault(uint64_t tag, uint32_t type, uint32_t unit, uint32_t state, uint32_t reason, const char *text) {
    calls().add(format("report_fault %llu %u %u %u %u %s", static_cast<unsigned long long>(tag), type, unit, state,
                       reason, text != nullptr ? text : "-"));
    return 0;
}

int irqm_all_device_handler(uint32_t unit) {
    calls().add(format("irqm_all_device_handler %u", unit));
    return 0;
}

long set_fe_oper_state(int word0, uint32_t board, uint32_t bitmap, uint8_t up) {
    calls().add(format("set_fe_oper_state %d %u 0x%x %u", word0, board, bitmap, up));
    return 0;
}

long report_fe_pwr_failure(int word0, uint32_t board, uint32_t bitmap, int power, const char *info) {
    calls().add(format("report_fe_pwr_failure %d %u 0x%x %d %s", word0, board, bitmap, power,
                       info != nullptr ? info : "-"));
    return 0;
}

int retimer_oper_state_set(uint32_t retimer, uint8_t state) {
    calls().add(format("retimer_oper_state_set %u %u", retimer, state));
    return 0;
}

void other_slot() { calls().add("a slot the HAL does not keep"); }

// The driver's trace buffers, opened once for the process under a root of their own.
class TraceEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        root_ = std::make_unique<fabric_test::TempRoot>();
        ASSERT_EQ(sfe_ktrail_server_init(), 0);
    }
    void TearDown() override { root_.reset(); }

private:
    std::unique_ptr<fabric_test::TempRoot> root_;
};

[[maybe_unused]] ::testing::Environment *const trace_env = ::testing::AddGlobalTestEnvironment(new TraceEnvironment);

}  // namespace

sfe_pdlib_callbacks_t callback_table(loopa_t *loop) {
    sfe_pdlib_callbacks_t t = {};
    sfe_pdlib_fn_t *slots = reinterpret_cast<sfe_pdlib_fn_t *>(&t);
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
    card_ = std::make_unique<fabric_test::SimCard>(
        node, router.empty() ? fabric_test::read_file(SIMROUTER_SAMPLE) : router);
}

void HalTest::SetUp() {
    ASSERT_EQ(pcibus_restore(), 0);
    bde_test_reset();
    sfe_cmgr_plugin_quenby_test_reset();
    sdk_test_reset();
    calls().take();
    asic_hal() = AsicHal{};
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
        if (sfe_pd_ctx_p->cmgr_handle != nullptr) {
            sfe_cmgr_plugin_quenby_handle_destroy(
                static_cast<sfe_cmgr_plugin_quenby_hdl_t>(sfe_pd_ctx_p->cmgr_handle));
        }
    });
    loop_->stop();
    *sfe_pd_ctx_p = sfe_pd_ctx_t{};
    tickr_test_clock_release();
    bde_test_reset();
    for (fabric_pci_info_t &e : table_) {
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
    ASSERT_TRUE(wait_for([] { return sfe_pd_ctx_p->fe_power_bitmap != 0; }));
}

void HalTest::bind_and_discover() {
    bind();
    uint8_t found = 0;
    ASSERT_EQ(fabric_hal_bde_instance_attach(&found), 0);
    ASSERT_EQ(found, 1);
    ASSERT_EQ(fabric_hal_devices_discover(27037, 3, 0, table_), 0);
    calls().take();
}

}  // namespace yordel_test

// The ASIC HAL dispatch operations the platform HAL calls, as the plug-ins would answer.
extern "C" {

FABRIC_API uint32_t sfe_asic_hal_get_asic_chip_type(uint32_t, uint32_t unit) {
    yordel_test::AsicHal &a = yordel_test::asic_hal();
    a.chip_type_reads[unit]++;
    auto it = a.chip_type.find(unit);
    return it != a.chip_type.end() ? it->second : 0x88790;
}

FABRIC_API uint64_t sfe_asic_hal_read_register(uint32_t, uint8_t unit, uint64_t addr, uint8_t *len, void *buf) {
    yordel_test::AsicHal &a = yordel_test::asic_hal();
    if (a.read_rc != 0) {
        return a.read_rc;
    }
    uint32_t v = a.reg[{unit, addr}];
    memcpy(buf, &v, *len < sizeof v ? *len : sizeof v);
    return 0;
}

}  // extern "C"
