// ASIC interrupts end to end, on a unit of each family: the unit brought up
// on its thread and registered with the interrupt framework; a leaf's status
// bit set in the device model is carried by the platform entry to the unit's
// thread, walked by the framework and handled by the plug-in's handlers or
// the driver's callbacks, with the corrective action its mapping gives and
// the clear. A change of a link in the simulated fabric reaches the driver
// as a topology change. Also the registration, register callbacks, SDK
// action texts and the corrective actions one by one.
#include <gtest/gtest.h>
#include <string.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fabric_test_card.h"
#include "irqm_test.h"
#include "ktrail_test.h"
#include "sdk_hw.h"
#include "sdk_intr.h"
#include "sdk_intr_test.h"
#include "sdk_link.h"
#include "sdk_shr.h"
#include "sdk_soc.h"
#include "sdk_test.h"
#include "sfe_asic_fixture.h"
#include "sfe_cards.h"
#include "sfe_hooks.h"
#include "sfe_host_msg.h"
#include "sfe_irqm.h"
#include "sfe_irqm_types.h"
#include "sfe_links.h"
#include "trevant.h"
#include "trevant_links.h"

namespace sfe_test {
namespace {

constexpr uint32_t kCls = SFE_ASIC_CLASS_FE9600;
constexpr const char *kEcc1 = "OCCG.Ecc_Interrupt_Register.Ecc1BErrInt";
constexpr const char *kEcc2 = "OCCG.Ecc_Interrupt_Register.Ecc2BErrInt";
constexpr const char *kParity = "OCCG.Ecc_Interrupt_Register.ParityErrInt";
constexpr const char *kTopo = "RTP.General_Interrupt_Register.LinkIntegrityChangedInt";

// What differs between the families: their leaves, registers and link numbers.
struct Family {
    const char *name;
    uint32_t cls;
    uint16_t dev_id;
    int rows;                          // callback table rows
    const char *serdes;                // a SerDes field naming a group of links
    uint32_t serdes_link;              // a link of that group
    std::vector<uint32_t> group;       // the group's links
    const char *sigdet;                // signal detect of MAC 5 lane 2: link 22
    uint64_t rtp_mask, general_mask;   // the RTP summary's mask and the General register's
    const char *alto;                  // AltoP0Int of DCH 1
    uint64_t alto_bitmap;              // its first link bitmap
    std::vector<uint32_t> alto_links;  // bitmap bits 0 and 1
    const char *fifo;                  // IfmFifoOvfP1Int of DCH 0
    uint64_t pipes, depth0, depth1;    // DCH 0's pipe and depth registers
    const char *storm;                 // a field no handler takes and no action follows
    const char *out_of_sync;           // OutOfSyncInt of DCH 0, a hard reset by its description
    bool serdes_signal;                // a link's SerDes signal field is let through with its interrupts
};

const Family kFamilies[] = {
    {"fe9600",
     SFE_ASIC_CLASS_FE9600,
     0x8790,
     98,
     "FSRD_2.Fsrd_Quad_Interrupt_Register.FsrdQuadPllLockChanged_I1",
     16,
     {16, 17, 18, 19, 20, 21, 22, 23},
     "FMAC_5.Fmac_Fmac_Interrupt_Register_2.RxSigDetChangedInt_I2",
     0x560000000040ull,
     0x560000000404ull,
     "DCH_1.Dch_Interrupt_Register.AltoP0Int",
     (97ull << 40) | 0x5f4,
     {24, 25},
     "DCH_0.Dch_Interrupt_Register.IfmFifoOvfP1Int",
     (96ull << 40) | 0x47c,
     (96ull << 40) | 0x43c,
     (96ull << 40) | 0x440,
     "CMIC.Icfg_Chip_Lp_Intr_Raw_Status_Reg0.IprocInt",
     "DCH_0.Dch_Interrupt_Register.OutOfSyncInt",
     true},
    {"fe3200",
     SFE_ASIC_CLASS_FE3200,
     0x8950,
     62,
     "FSRD_1.Fsrd_Quad_Interrupt_Register_0.PllLockChanged",
     12,
     {12, 13, 14, 15},
     "MAC_5.Fmac_Interrupt_Register_2.RxSigDetChangedInt_I2",
     0x140000000040ull,
     0x140000000464ull,
     "DCH_1.Interrupt_Register.AltoP0Int",
     (3ull << 40) | 0x840,
     {36, 37},
     "DCH_0.Interrupt_Register.IfmFifoOvfP1Int",
     (2ull << 40) | 0x47c,
     (2ull << 40) | 0x428,
     (2ull << 40) | 0x42c,
     "DCH_0.Interrupt_Register.DropCellInt",
     "DCH_0.Interrupt_Register.OutOfSyncInt",
     false},
};

struct Seen {
    std::vector<std::pair<uint32_t, uint32_t>> requests;  // (unit, init type) of handle_asics_init_msg
    std::vector<uint32_t> down, sigdet;                   // links
    std::vector<std::pair<uint32_t, int>> flaps;          // (link, cause)
    std::vector<int32_t> fgids;
    std::vector<uint32_t> topo_changes;  // units of asic_rtp_topo_change_event
    std::vector<uint32_t> link_errors;   // units of asic_too_many_link_err
    int clears = 0;
    int reloads = 0;
    long reload_rc = 0;
    long fgid_rc = 0;
    uint8_t rtp_links = 1;
};
Seen g;

constexpr const char *kErr = "interrupts-error";
constexpr const char *kInfo = "interrupts-info";

void write32(uint64_t addr, uint32_t v) { ASSERT_EQ(sdk_test_reg_set(0, addr, v), 0); }

// The driver calls of other parts, recorded; the requests run_request names run on the calling thread.
bool (*g_run_request)(uint32_t type) = nullptr;
void record_hooks(bool (*run_request)(uint32_t type)) {
    g_run_request = run_request;
    sfe_core_hooks.handle_asics_init_msg = [](uint32_t unit, uint32_t type) {
        if (g_run_request != nullptr && g_run_request(type)) {
            sfe_asic_init_msg_run(unit, type);
            return;
        }
        g.requests.emplace_back(unit, type);
    };
    sfe_core_hooks.clear_interrupts = [](uint32_t) { g.clears++; };
    sfe_core_hooks.reload_board = [](uint32_t, uint32_t, const char *) { return g.reloads++, g.reload_rc; };
    sfe_core_hooks.update_fgid_on_ser_error = [](uint32_t, int32_t fgid) {
        g.fgids.push_back(fgid);
        return g.fgid_rc;
    };
    sfe_core_hooks.asic_rtp_topo_change_event = [](uint32_t unit) { g.topo_changes.push_back(unit); };
    sfe_core_hooks.asic_too_many_link_err = [](uint32_t unit) { g.link_errors.push_back(unit); };
    // Link management's answer to the events is its own tests': here the links' interrupts stay as set.
    sfe_core_hooks.update_link_oper_state = [](uint32_t, int) {};
}

// The field node of leaf "<block>.<register>.<field>" in the tree under node; null without it.
const irqm_node_t *field_node(const irqm_node_t *node, const std::string &leaf) {
    for (uint32_t i = 0; i < node->child_count; i++) {
        const irqm_node_t *c = node->children[i];
        if (c->kind == IRQM_NODE_REGISTER) {
            if (const irqm_node_t *f = field_node(c, leaf)) return f;
        } else if (std::string(static_cast<const irqm_reg_desc_t *>(node->desc)->name) + "." +
                       static_cast<const irqm_field_desc_t *>(c->desc)->name ==
                   leaf) {
            return c;
        }
    }
    return nullptr;
}

class IrqmRoad : public AsicTest, public ::testing::WithParamInterface<Family> {
protected:
    void SetUp() override {
        AsicTest::SetUp();
        g = Seen{};
        irqm_test_reset();
        // The bring-up and interrupt requests run; the interrupt's resets are only recorded.
        record_hooks([](uint32_t type) {
            return type == SFE_ASIC_INIT_PON_RESET || type == SFE_ASIC_INIT_NORST || type == SFE_ASIC_INIT_INT;
        });
        kolvane_info_p->board_reload_enabled = 1;
        before_bring_up();
        insert_card(f.cls, 1);
        sfe_card_ctx_t &card = kolvane_info_p->card[0];
        sfe_asic_hal_dxq_get_registration_info(f.cls, &card.irqm_reg_info);
        sfe_asic_hal_ctx_cbs_t cbs{};
        cbs.get_unit_from_irqm_info = sfe_get_unit_from_irqm_info;
        cbs.disable_interrupt_if_link_down = [](uint32_t, uint32_t link) { g.down.push_back(link); };
        cbs.update_rx_flap_count = [](uint32_t, uint32_t link, int cause) { g.flaps.emplace_back(link, cause); };
        cbs.sigdet_changed_intr_hdlr = [](uint32_t, uint32_t link) -> uint64_t { return g.sigdet.push_back(link), 0; };
        cbs.use_rtp_intr_for_link_bringup = []() -> uint8_t { return g.rtp_links; };
        sfe_asic_hal_init_ctx(f.cls, &cbs);
        start_threads(1);
        bring_up(0);
        ASSERT_EQ(sfe_asic_hal_config_device_interrupts(f.cls, 0, 1), 0u);
        ASSERT_EQ(sfe_irqm_init_for_devices_on_card(0), 0);
        g.requests.clear();
        g.clears = 0;
        clear_buffers();
    }
    void TearDown() override {
        irqm_test_reset();
        AsicTest::TearDown();
    }
    virtual void before_bring_up() {}

    // Carries an interrupt of the unit to its thread, as the platform entry does.
    void deliver() {
        ASSERT_EQ(sfe_irqm_all_device_handler(0), 0);
        ASSERT_TRUE(drain(0));
    }
    // Sets the leaf as an injected fault would and carries the interrupt to the unit's thread.
    void fire(const char *leaf, uint32_t flags = 0) {
        ASSERT_EQ(sdk_test_intr_inject(0, leaf, flags), 0) << leaf;
        deliver();
    }
    // The interrupts of one link of the unit on.
    void enable_link(uint32_t link) {
        const sfe_port_intr_ctrl_t req{SFE_PORT_TYPE_FABRIC, 0, link, 25000};
        ASSERT_EQ(sfe_asic_hal_ctrl_port_interrupts(f.cls, 0, &req, 1), 0u);
    }
    // The RTP's topology interrupts let through, as RTP link bring-up has them.
    void enable_topology() {
        write32(f.rtp_mask, sdk_test_reg_get(0, f.rtp_mask) | 0x3);
        write32(f.general_mask, sdk_test_reg_get(0, f.general_mask) | 0x3);
    }

    const Family &f = GetParam();
};

std::string family_name(const ::testing::TestParamInfo<Family> &p) { return p.param.name; }

TEST_P(IrqmRoad, RegistrationGivesTheFrameworkTheTreeCallbacksAndRows) {
    irqm_reg_info_t r{};
    ASSERT_EQ(irqm_test_record(0, &r), 0);
    EXPECT_EQ(r.client, 100u);
    EXPECT_EQ(r.one, 1u);
    EXPECT_EQ(r.user_data, &kolvane_info_p->device[0]);
    EXPECT_EQ(r.root, kolvane_info_p->card[0].irqm_reg_info.intr_root);
    EXPECT_EQ(r.dflt_cb, sfe_dflt_cb);
    EXPECT_EQ(r.dyn_handler, sfe_intr_dyn_handler);
    EXPECT_EQ(r.get, sfe_dxq_asic_access_get);
    EXPECT_EQ(r.set, sfe_dxq_asic_access_set);
    EXPECT_STREQ(r.owner, "KOLVANE");
    EXPECT_EQ(r.unit, 0u);
    EXPECT_EQ(irqm_test_callback_rows(), f.rows);
    EXPECT_EQ(kolvane_info_p->irqm_registered, 1);
    EXPECT_NE(kolvane_info_p->device[0].irqm_ctx.interrupt_handling, nullptr);
}

TEST_P(IrqmRoad, LinkTopologyAndAltoLeavesReachThePluginHandlers) {
    // A SerDes field naming a group of links, once a link's interrupts are enabled: each goes down, flap cause 3.
    enable_link(f.serdes_link);
    fire(f.serdes);
    std::vector<std::pair<uint32_t, int>> flaps;
    for (uint32_t l : f.group) flaps.emplace_back(l, 3);
    EXPECT_EQ(g.down, f.group);
    EXPECT_EQ(g.flaps, flaps);
    EXPECT_EQ(sdk_test_intr_status(0, f.serdes), 0) << "the framework clears after a handler";

    // A MAC signal-detect change on register 2: link 22 goes down, its signal is looked at, flap cause 1.
    g = Seen{};
    enable_link(22);
    fire(f.sigdet);
    EXPECT_EQ(g.down, std::vector<uint32_t>{22});
    EXPECT_EQ(g.sigdet, std::vector<uint32_t>{22});
    EXPECT_EQ((g.flaps), (std::vector<std::pair<uint32_t, int>>{{22, 1}}));

    // The topology: the RTP interrupts held off, the event on the host queue, the bit cleared.
    (void)host_states(0);
    enable_topology();
    fire(kTopo);
    EXPECT_EQ(host_states(0), std::vector<uint32_t>{2});
    EXPECT_EQ(sdk_test_reg_get(0, f.general_mask) & 3, 0u);
    EXPECT_EQ(sdk_test_intr_status(0, kTopo), 0);

    // A DCH ALTO interrupt: the links its bitmap names go down; an empty bitmap touches none.
    g = Seen{};
    write32(f.alto_bitmap, 0x3);
    fire(f.alto);
    EXPECT_EQ(g.down, f.alto_links);
    g = Seen{};
    write32(f.alto_bitmap, 0);
    fire(f.alto);
    EXPECT_TRUE(g.down.empty());
}

TEST_P(IrqmRoad, MemoryErrorsTakeTheCorrectiveActionTheSdkReports) {
    // ECC 1-bit: the SDK corrects it, nothing to do; handled and cleared.
    fire(kEcc1);
    EXPECT_TRUE(g.requests.empty());
    EXPECT_EQ(sdk_test_intr_status(0, kEcc1), 0);
    int id = 0;
    ASSERT_EQ(sdk_test_intr_id(0, kEcc1, &id, nullptr), 0);
    EXPECT_TRUE(buffer_has("interrupts-info",
                           "sfe_dflt_cb: ASIC 0 - leaf_d = 0x24004002 (Ecc1BErrInt), block_id = 2, "
                           "block_instance = 0, interrupt_id = " +
                               std::to_string(id) + "\n"));

    // ECC 2-bit: the SDK reports its action 25, mapped to a hard reset of the ASIC by the leaf.
    fire(kEcc2);
    ASSERT_EQ(g.requests.size(), 1u);
    EXPECT_EQ(g.requests[0], std::make_pair(0u, static_cast<uint32_t>(SFE_ASIC_INIT_HARD_RESET)));
    EXPECT_TRUE(buffer_has(kErr, "sfe_irqm_common_action_update: Hard reset ASIC 0 to recover from error."));
    EXPECT_EQ(kolvane_info_p->device[0].dyn_action, 0u);
    EXPECT_GE(g.clears, 1);

    // Parity: SDK action 9, a power-on reset run on the unit's thread.
    g.requests.clear();
    fire(kParity);
    ASSERT_EQ(g.requests.size(), 1u);
    EXPECT_EQ(g.requests[0], std::make_pair(0u, static_cast<uint32_t>(SFE_ASIC_INIT_PON_RESET_ON_INTR)));
    EXPECT_TRUE(buffer_has(kErr, "sfe_irqm_common_action_update: Power On reset ASIC 0 to recover from error."));
    EXPECT_EQ(sfe_asic_hal_get_hw_chkpt_init_state(f.cls, 0), 0);

    // A failing SDK handling is a power-on reset with the table's message.
    g.requests.clear();
    ASSERT_EQ(sdk_test_intr_handler_rc(0, kEcc1, SDK_E_FAIL), 0);
    fire(kEcc1);
    ASSERT_EQ(g.requests.size(), 1u);
    EXPECT_EQ(g.requests[0].second, static_cast<uint32_t>(SFE_ASIC_INIT_PON_RESET_ON_INTR));
}

TEST_P(IrqmRoad, AResetTheDescriptionNamesIsTakenWithoutAskingTheSdk) {
    fire(f.out_of_sync);
    ASSERT_EQ(g.requests.size(), 1u);
    EXPECT_EQ(g.requests[0], std::make_pair(0u, static_cast<uint32_t>(SFE_ASIC_INIT_HARD_RESET)));
    EXPECT_TRUE(buffer_has(kErr, "sfe_irqm_common_action_update: Hard reset ASIC 0 to recover from error."));
    EXPECT_EQ(sdk_test_intr_status(0, f.out_of_sync), 1) << "a reset clears it, not the callback";
}

TEST_P(IrqmRoad, FifoInterruptsAreDecidedByTheDepthCheck) {
    write32(f.pipes, 0);  // every field pipe 0
    write32(f.depth0, 8);
    write32(f.depth1, 8);
    fire(f.fifo);
    EXPECT_TRUE(g.requests.empty()) << "legal depths: no action";
    EXPECT_EQ(sdk_test_intr_status(0, f.fifo), 0);
    EXPECT_TRUE(buffer_has((std::string(f.name) + "_hal").c_str(),
                           "Func sfe_" + std::string(f.name) +
                               "_check_fifo_depth_illegal_size: used_pipe_bmp = 0x1 depth_type = [0x8 0x8] "
                               "illegal_size = 0\n"));
    write32(f.depth0, 10);  // not a multiple of 4
    fire(f.fifo);
    ASSERT_EQ(g.requests.size(), 1u);
    EXPECT_EQ(g.requests[0].second, static_cast<uint32_t>(SFE_ASIC_INIT_HARD_RESET));
}

TEST_P(IrqmRoad, AStuckLeafIsMaskedAtItsThresholdWhileOthersAreServed) {
    fire(f.storm, SDK_INTR_STUCK);
    (void)sdk_test_intr_inject(0, kEcc1, 0);
    // The plug-in's own node (its tables bind inside it), from the root it registered.
    const auto *root = static_cast<const irqm_root_t *>(kolvane_info_p->card[0].irqm_reg_info.intr_root);
    const irqm_node_t *storm = nullptr;
    for (const irqm_node_t *top = root->first_top; top != nullptr && storm == nullptr; top = top->next_top)
        storm = field_node(top, f.storm);
    ASSERT_NE(storm, nullptr);
    EXPECT_EQ(irqm_test_masked(0, storm), 1);
    EXPECT_EQ(irqm_test_handled(0, storm), static_cast<uint32_t>(IRQM_STORM_LIMIT));
    const uint64_t mask = static_cast<const irqm_reg_desc_t *>(storm->parent->desc)->mask_addr;
    EXPECT_EQ(sdk_test_reg_get(0, mask) & (1u << storm->bit), 0u) << "masked in its register's enable";
    // The other leaves are still served; the masked one is not walked again.
    deliver();
    EXPECT_EQ(sdk_test_intr_status(0, kEcc1), 0);
    EXPECT_EQ(irqm_test_handled(0, storm), static_cast<uint32_t>(IRQM_STORM_LIMIT));
}

TEST_P(IrqmRoad, ALeafWithoutAnInterruptIdIsStillClearedAndAnAbsentUnitIgnored) {
    // The lookups fail: every leaf reads -1, the default callback answers 16 and clears by the status register.
    sdk_test_fail("soc_get_interrupt_id_specific", -1, SDK_E_FAIL, -1);
    ASSERT_EQ(sfe_asic_hal_update_leaf_id_interrupt_id_table(f.cls, 0), 0u);
    sdk_test_fail("soc_get_interrupt_id_specific", -1, 0, 0);
    fire(kEcc1);
    EXPECT_EQ(sdk_test_intr_status(0, kEcc1), 0);
    EXPECT_TRUE(buffer_has(kErr,
                           "sfe_dflt_cb: Invalid interrupt_id - ASIC 0 - leaf_d = 0x24004002, block_id = 2, "
                           "block_instance = 0, interrupt_id = -1\n"));
    EXPECT_TRUE(buffer_has(kErr,
                           "sfe_brcm_clear_interrupt_in_hw: INVALID_INTERRUPT_ID - Interrupt maynot be cleared "
                           "ASIC 0 - leaf_d = 0x24004002, block_id = 2, block_instance = 0 interrupt_id = -1 \n"));
    ASSERT_EQ(sfe_asic_hal_update_leaf_id_interrupt_id_table(f.cls, 0), 0u);
    // A unit with no device behind it posts nothing.
    ASSERT_EQ(sfe_irqm_all_device_handler(2), 0);
    EXPECT_EQ(sfe_irqm_all_device_handler(40), 0);
}

INSTANTIATE_TEST_SUITE_P(Families, IrqmRoad, ::testing::ValuesIn(kFamilies), family_name);

// The unit on the simulated fabric: ASIC 0 of the card of this process, its
// links 0..3 wired to a line card's ASIC, which transmits by itself.
class IrqmFabric : public IrqmRoad {
protected:
    void before_bring_up() override {
        node_ = std::make_unique<fabric_test::EnvVar>("FABRIC_NODE", "0/FC0");
        const sdk_hw_asic_desc_t asics[] = {{"0/FC0", 0, 0, f.dev_id, 1}, {"0/0", 0, 0, 0, 0}};
        const sdk_hw_link_desc_t links[] = {{0, 0, 1, 0}, {0, 1, 1, 1}, {0, 2, 1, 2}, {0, 3, 1, 3}};
        ASSERT_EQ(sdk_hw_table_create(nullptr, asics, 2, links, 4), 0);
        fc_ = sdk_hw_asic_find("0/FC0", 0);
        lc_ = sdk_hw_asic_find("0/0", 0);
        ASSERT_GE(fc_, 0);
        ASSERT_GE(lc_, 0);
    }
    void TearDown() override {
        IrqmRoad::TearDown();
        sdk_hw_table_close();
        node_.reset();
    }
    // The bring-up enabled the unit's ports, and links 0..3 came up: what that raised is cleared, and link 1's
    // interrupts and the topology's let through.
    void settle() {
        ASSERT_TRUE(fabric_test::eventually([] { return sdk_test_link_settled() == 1; }));
        ASSERT_EQ(sdk_test_link_up(0, 1), 1);
        ASSERT_EQ(bcm_switch_event_control_set(0, BCM_SWITCH_EVENT_DEVICE_INTERRUPT, {-1, 0, bcmSwitchEventClear}, 1),
                  0);
        enable_link(1);
        enable_topology();
    }
    // A change of the table, carried to the unit's thread once the model raised it.
    void apply(const std::function<int()> &change) {
        ASSERT_EQ(change(), 0);
        ASSERT_TRUE(fabric_test::eventually([] { return sdk_test_intr_status(0, kTopo) == 1; }));
        deliver();
    }
    // The main thread's turn: the unit's host messages handled.
    void main_thread() { (void)sfe_consume_host_msgs(kolvane_info_p->host_queue[0], nullptr); }

    std::unique_ptr<fabric_test::EnvVar> node_;
    int fc_ = -1, lc_ = -1;
};

// Whatever changes a link of the fabric (its port switched, a fibre cut or
// mended, the far end gone or back), the model raises the RTP's topology
// interrupt and the link's own; through the framework and the plug-in's
// handlers the driver takes the link down and counts its flap, and its main
// thread gets the topology change (host-queue link event 2), hands it to
// link management and lets the topology interrupts through again.
TEST_P(IrqmFabric, ALinkChangeInTheFabricReachesTheDriverAsATopologyChange) {
    ASSERT_EQ(sdk_hw_unit_asic(0), fc_) << "the unit is bound to its ASIC of the table";
    settle();
    const auto fc = static_cast<uint32_t>(fc_), lc = static_cast<uint32_t>(lc_);
    struct Step {
        const char *what;
        std::function<int()> change;
        bool light;  // the link's light changes with it
    };
    const Step steps[] = {
        {"port off", [&] { return sdk_hw_port_tx_set(fc, 1, 0); }, false},
        {"port on", [&] { return sdk_hw_port_tx_set(fc, 1, 1); }, false},
        {"fibre cut", [&] { return sdk_hw_port_faults_set(fc, 1, SDK_HW_FAULT_CUT); }, true},
        {"fibre mended", [&] { return sdk_hw_port_faults_set(fc, 1, 0); }, true},
        {"far end off", [&] { return sdk_hw_power_set(lc, 0); }, true},
        {"far end back", [&] { return sdk_hw_power_set(lc, 1); }, true},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        g.down.clear();
        g.flaps.clear();
        g.sigdet.clear();
        g.topo_changes.clear();
        apply(s.change);
        EXPECT_EQ(sdk_test_intr_status(0, kTopo), 0);
        EXPECT_EQ(sdk_test_reg_get(0, f.general_mask) & 1, 0u) << "held off by the handler";
        EXPECT_EQ(g.down, std::vector<uint32_t>(s.light ? 2 : 1, 1)) << "up/down, and signal detect";
        EXPECT_EQ(g.sigdet, std::vector<uint32_t>(s.light ? (f.serdes_signal ? 2 : 1) : 0, 1)) << "MAC, SerDes";
        EXPECT_EQ(g.flaps.size(), g.down.size());
        // The main thread's turn: one topology change for link management, the interrupts through again.
        main_thread();
        EXPECT_EQ(g.topo_changes, std::vector<uint32_t>{0});
        EXPECT_EQ(sdk_test_reg_get(0, f.general_mask) & 1, 1u);
    }
}

// A link that keeps going down and up, with the driver's own link callbacks:
// while link management has it up each of its interrupts counts a flap of
// cause MAC, and once the count reached the family's threshold the next ones
// report too many link errors to the main thread.
TEST_P(IrqmFabric, AFlappingLinkReportsTooManyLinkErrorsAtItsThreshold) {
    settle();
    ASSERT_EQ(sfe_asic_ctx_init(static_cast<int>(f.cls)), 0);
    sfe_rx_link_t &rx = kolvane_info_p->device[0].rx_link[1];
    rx.oper_state = 1;
    rx.flap_cnt = 0;
    const auto fc = static_cast<uint32_t>(fc_);
    for (uint32_t i = 0; g.link_errors.empty() && i < 2 * SFE_ASIC_FLAP_THRESHOLD; i++) {
        apply([&] { return sdk_hw_port_faults_set(fc, 1, i % 2 == 0 ? SDK_HW_FAULT_CUT : 0); });
        main_thread();
        if (rx.flap_cnt < SFE_ASIC_FLAP_THRESHOLD) {
            EXPECT_TRUE(g.link_errors.empty()) << rx.flap_cnt;
        }
    }
    // Each of the change's two interrupts, up/down and signal detect, reports it.
    EXPECT_EQ(g.link_errors, std::vector<uint32_t>(2, 0));
    EXPECT_GE(rx.flap_cnt, SFE_ASIC_FLAP_THRESHOLD);
    EXPECT_EQ(rx.flap_cause_bits, 1u << 1) << "MAC";
    EXPECT_TRUE(buffer_has("main-error", "First flap seen for unit 0 link 1 due to MAC\n"));
    EXPECT_EQ(g.topo_changes.size(), static_cast<size_t>(rx.flap_cnt / 2)) << "each change a topology change too";
}

INSTANTIATE_TEST_SUITE_P(Families, IrqmFabric, ::testing::ValuesIn(kFamilies), family_name);

// ---- Pieces on their own -----------------------------------------------------------------------

class IrqmParts : public AsicTest {
protected:
    void SetUp() override {
        AsicTest::SetUp();
        g = Seen{};
        irqm_test_reset();
        record_hooks(nullptr);
        insert_card(kCls, 1);
        sfe_asic_hal_dxq_get_registration_info(kCls, &kolvane_info_p->card[0].irqm_reg_info);
        ASSERT_EQ(soc_cm_device_create_id(0x8790, 1, nullptr, 0), 0);
        tsapi_p->unit[0].state = SFE_ASIC_STATE_NORMAL;
        clear_buffers();
    }
    void TearDown() override {
        tsapi_p->unit[0].state = SFE_ASIC_STATE_NONE;
        irqm_test_reset();
        sdk_test_reset();
        AsicTest::TearDown();
    }
};

TEST_F(IrqmParts, RegisterCallbacksReadAndWriteOnlyANormalUnit) {
    uint32_t access[2] = {0, 0};
    const uint64_t reg = (96ull << 40) | 0x43c;
    ASSERT_EQ(sdk_test_reg_set(0, reg, 0xf0), 0);
    uint32_t buf[2] = {0xdead, 0xbeef};
    EXPECT_EQ(sfe_dxq_asic_access_get(access, reg, 4, 0, 2, buf), 10);
    EXPECT_EQ(buf[0], 0xdeadu);
    EXPECT_EQ(sfe_dxq_asic_access_get(access, reg, 4, 0, 1, buf), 0);
    EXPECT_EQ(buf[0], 0xf0u);
    uint32_t v = 0x0f;
    EXPECT_EQ(sfe_dxq_asic_access_set(access, reg, 4, 0, 1, &v, 0, IRQM_WRITE_OR), 0);
    EXPECT_EQ(sdk_test_reg_get(0, reg), 0xffu);
    v = 0x3c;
    EXPECT_EQ(sfe_dxq_asic_access_set(access, reg, 4, 0, 1, &v, 0, IRQM_WRITE_AND), 0);
    EXPECT_EQ(sdk_test_reg_get(0, reg), 0x3cu);
    EXPECT_EQ(sfe_dxq_asic_access_set(access, reg, 4, 0, 2, &v, 0, 1), 10);
    // Not NORMAL, or the card removed: zeros read, writes ignored.
    tsapi_p->unit[0].state = SFE_ASIC_STATE_SOC_INIT;
    buf[0] = 7;
    EXPECT_EQ(sfe_dxq_asic_access_get(access, reg, 4, 0, 1, buf), 0);
    EXPECT_EQ(buf[0], 0u);
    tsapi_p->unit[0].state = SFE_ASIC_STATE_NORMAL;
    kolvane_info_p->card[0].is_card_removed = 1;
    v = 1;
    EXPECT_EQ(sfe_dxq_asic_access_set(access, reg, 4, 0, 1, &v, 0, 1), 0);
    EXPECT_EQ(sdk_test_reg_get(0, reg), 0x3cu);
    kolvane_info_p->card[0].is_card_removed = 0;
}

TEST_F(IrqmParts, TheForceRegisterIsClearedThroughTheSdkShell) {
    const uint64_t force = 0x100;  // ECI_INTERRUPT_FORCE_REGISTER, block 0
    ASSERT_EQ(sdk_test_reg_set(0, force, 0x5), 0);
    EXPECT_EQ(sfe_clear_interrupt_force_register(0), 0);
    EXPECT_EQ(sdk_test_reg_get(0, force), 0u);
    EXPECT_TRUE(buffer_has(kInfo, "sfe_clear_interrupt_force_register: ASIC 0 "));
}

TEST_F(IrqmParts, UnregistrationRetriesFiveCallsAtMost) {
    ASSERT_EQ(sfe_irqm_init_for_devices_on_card(0), 0);
    irqm_test_fail("irqm_interrupt_unregister", IRQM_E_RETRY, 4);
    EXPECT_EQ(sfe_irqm_deinit_for_devices_on_card(0), 0);
    EXPECT_EQ(irqm_test_unregister_calls(), 5);
    EXPECT_EQ(kolvane_info_p->device[0].irqm_ctx.interrupt_handling, nullptr);
    ASSERT_EQ(sfe_irqm_init_for_devices_on_card(0), 0);
    irqm_test_fail("irqm_interrupt_unregister", IRQM_E_RETRY, 5);
    EXPECT_EQ(sfe_irqm_deinit_for_devices_on_card(0), IRQM_E_RETRY);
    EXPECT_EQ(irqm_test_unregister_calls(), 10);
    EXPECT_TRUE(buffer_has(kErr,
                           "sfe_irqm_deinit_for_devices_on_card: irqm unregister FAILED slot FC0 unit 0.  rc "
                           "0x47130e00\n"));
    // A failed registration is returned and raised; a failed row stops the unit's rows.
    irqm_test_reset();
    irqm_test_fail("irqm_interrupt_register", IRQM_E_PARAM, 1);
    EXPECT_EQ(sfe_irqm_init_for_devices_on_card(0), IRQM_E_PARAM);
    EXPECT_TRUE(buffer_has(kErr, "sfe_irqm_init: irqm_interrupt_register() Failed.. Error: 0x47130e01."));
    irqm_test_fail("irqm_callback_register", IRQM_E_PARAM, 1);
    EXPECT_EQ(sfe_irqm_init(kolvane_info_p->main_loopa, 0), IRQM_E_PARAM);
    EXPECT_EQ(irqm_test_registrations(), 1);
    EXPECT_EQ(irqm_test_callback_rows(), 0);
}

TEST_F(IrqmParts, SdkActionTextsAndFgidsOfSoftErrors) {
    sfe_device_ctx_t &dev = kolvane_info_p->device[0];
    struct Case {
        size_t len, at;
        size_t stored_from, stored_len;
    };
    for (const Case &c :
         {Case{300, 200, 200, 100}, Case{400, 10, 10, 159}, Case{159, 20, 0, 159}, Case{100, 999, 0, 100}}) {
        std::string msg(c.len, 'x');
        if (c.at < c.len) msg.replace(c.at, 7, "memory=");
        EXPECT_EQ(sfe_intr_sdk_action_hdlr(0, 0, 5, msg.data(), 25, nullptr), 0);
        EXPECT_EQ(std::string(dev.dyn_action_text), msg.substr(c.stored_from, c.stored_len)) << c.len << "/" << c.at;
        EXPECT_EQ(dev.dyn_action, 10u);
    }
    // A soft error in a multicast entry: the fgid is reprogrammed; a failed one asks for a power-on reset.
    uint32_t words[4] = {0, 2, 0, 100};
    dev.dyn_action = 7;
    EXPECT_EQ(sfe_intr_sdk_action_hdlr(0, 0, 5, nullptr, 65, words), 0);
    EXPECT_EQ(g.fgids, std::vector<int32_t>{2 * 32768 + 100});
    EXPECT_EQ(dev.dyn_action, 0u);
    g.fgid_rc = 16;
    EXPECT_EQ(sfe_intr_sdk_action_hdlr(0, 0, 5, nullptr, 65, words), 0);
    EXPECT_EQ(dev.dyn_action, 11u);
    EXPECT_TRUE(buffer_has(kErr, "Error programming FGID 65636 on SER errorfor unit 0, PON reset asic"));
    // fe9600 leaves an unknown SDK action as it was.
    dev.dyn_action = 10;
    EXPECT_EQ(sfe_intr_sdk_action_hdlr(0, 0, 5, nullptr, 3, nullptr), 0);
    EXPECT_EQ(dev.dyn_action, 10u);
}

TEST_F(IrqmParts, CorrectiveActionsResetOrReloadAsTheCodeAndEscalationSay) {
    struct Case {
        uint32_t code;
        uint8_t escalate;
        uint8_t reload_enabled;
        long reload_rc;
        uint32_t status;
        int reloads;
        int request;  // init type asked for, -1 none
        const char *trace;
    };
    const Case cases[] = {
        {11, 0, 1, 0, 4, 0, SFE_ASIC_INIT_PON_RESET_ON_INTR, nullptr},
        {10, 1, 0, 0, 2, 0, SFE_ASIC_INIT_HARD_RESET,
         "sfe_irqm_common_action_update: Board Reload is not enabled..to recover from the error on ASIC 0"},
        {11, 1, 1, 0, 4, 1, -1, "sfe_irqm_common_action_update: Board Reload to recover from the error on ASIC 0"},
        {10, 1, 1, 16, 2, 1, SFE_ASIC_INIT_HARD_RESET,
         "sfe_irqm_common_action_update: Board reload on threshold Failed, device = 0 \n"},
        {12, 0, 0, 0, 16, 0, -1, nullptr},
        {13, 0, 1, 16, 16, 1, -1, "sfe_irqm_common_action_update: Board reload on Failed, device = 0 \n"},
        {9, 1, 1, 0, 1, 0, -1, nullptr},
        {14, 0, 1, 0, 1, 0, -1, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        g = Seen{};
        g.reload_rc = c.reload_rc;
        clear_buffers();
        kolvane_info_p->board_reload_enabled = c.reload_enabled;
        kolvane_info_p->device[0].pon_reset_count = 3;
        irqm_cb_result_t result{};
        irqm_field_desc_t field{};
        field.leaf_id = 0x24004003;
        EXPECT_EQ(sfe_common_action_update(0, nullptr, nullptr, nullptr, &field, c.code, c.escalate, nullptr, &result),
                  0);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(g.reloads, c.reloads);
        if (c.request < 0) {
            EXPECT_TRUE(g.requests.empty());
        } else {
            ASSERT_EQ(g.requests.size(), 1u);
            EXPECT_EQ(g.requests[0].second, static_cast<uint32_t>(c.request));
        }
        if (c.trace != nullptr) {
            EXPECT_TRUE(buffer_has(kErr, c.trace) || buffer_has(kInfo, c.trace)) << c.trace;
        }
        if (c.code == 11 && c.escalate && c.reload_rc == 0) {
            EXPECT_EQ(kolvane_info_p->device[0].pon_reset_count, 0u);
        }
    }
    irqm_cb_result_t result{};
    EXPECT_EQ(sfe_common_action_update(36, nullptr, nullptr, nullptr, nullptr, 10, 0, nullptr, &result), 11);
    kolvane_info_p->board_reload_enabled = 1;
}

}  // namespace
}  // namespace sfe_test
