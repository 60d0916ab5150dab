// The interrupt operations of both plug-ins over the device model: the DCH
// FIFO depth checks, the corrective-action mapping, per-link interrupt
// control and the enable of all interrupts.
#include <string.h>

#include <string>
#include <vector>

#include "plugin_fixture.h"
#include "sfe_irqm_types.h"

extern "C" {
// Called directly rather than through the dispatch library. They are declared by hand, so the
// signatures and the C linkage must be kept in step with the plug-ins.
void sfe_fe9600_check_fifo_depth_illegal_size(uint32_t d0, uint32_t d1, uint8_t bmp, uint8_t *illegal);
void sfe_fe3200_check_fifo_depth_illegal_size(uint32_t d0, uint32_t d1, uint8_t bmp, uint8_t *illegal);
uint64_t sfe_fe9600_dch_get_used_pipe_bmp(int unit, int instance, uint8_t *bmp);
uint64_t sfe_fe3200_dch_get_used_pipe_bmp(int unit, int instance, uint8_t *bmp);
uint64_t sfe_fe9600_read_fifos_depth_type(int unit, int instance, uint32_t *words);
uint64_t sfe_fe3200_read_fifos_depth_type(int unit, int instance, uint32_t *words);
}

namespace plugin_test {
namespace {

class PluginIntrTest : public PluginTest {};

// Packs up to three pipe depths into one register word, 9 bits each at bits 0, 9 and 18: depth(8,
// 8) is 8 + 8 * 512 = 0x1008. Nothing is masked, so an argument of 512 or more would spill into
// the next pipe.
uint32_t depth(uint32_t p0, uint32_t p1 = 0, uint32_t p2 = 0) { return p0 | p1 << 9 | p2 << 18; }

// Only the pipes named in the bitmap are judged. Of the depths in use, 10 fails as no multiple of
// 4 and 4 fails as below 8. With 8 in the second word, 384 still passes (392 together) and 388
// does not (396 together).
TEST_F(PluginIntrTest, FifoDepthsAreLegalOnlyAboveSevenInFoursWithinTheSum) {
    struct Case {
        uint8_t bmp;
        uint32_t d0, d1;
        uint8_t illegal;
    };
    // Bitmap 0x08 names none of the three packed pipes and 0x00 names no pipe at all, so depths of
    // 1 and 3 pass there. The last row records that a first word of 0 is not reported either.
    const Case cases[] = {
        {0x03, depth(8, 8), depth(8, 8), 0},
        {0x03, depth(8, 12), depth(8, 8), 0},
        {0x03, depth(8, 10), depth(8, 8), 1},
        {0x03, depth(8, 4), depth(8, 8), 1},
        {0x01, depth(388), depth(8), 1},
        {0x01, depth(384), depth(8), 0},
        {0x08, depth(1, 1, 1), depth(3, 3, 3), 0},
        {0x00, depth(1), depth(1), 0},
        {0x01, 0, depth(8), 0},
    };
    // Both families must answer the same table alike, so a rule changed in one plug-in alone fails
    // here.
    for (auto fn : {sfe_fe9600_check_fifo_depth_illegal_size, sfe_fe3200_check_fifo_depth_illegal_size}) {
        for (const Case &c : cases) {
            uint8_t illegal = 7;
            fn(c.d0, c.d1, c.bmp, &illegal);
            EXPECT_EQ(illegal, c.illegal) << "bmp " << int(c.bmp) << " d0 0x" << std::hex << c.d0;
        }
        fn(8, 8, 1, nullptr);  // traced, nothing written
    }
}

TEST_F(PluginIntrTest, UsedPipesAndDepthWordsComeFromTheDchBlock) {
    struct Fam {
        uint32_t cls;
        uint64_t (*bmp)(int, int, uint8_t *);
        uint64_t (*depths)(int, int, uint32_t *);
        // SOC_REG_ADDR takes the SDK block and the functions take the DCH instance, so this number
        // ties the two together: instance 1 is SDK block 97 on fe9600 and 3 on fe3200.
        uint32_t sdk_block_1;  // DCH instance 1
        uint64_t d0, d1;
        // An instance number the family must refuse; fe3200 already refuses 4, while fe9600 is
        // tried with 8.
        int bad_instance;
    };
    const Fam fams[] = {
        {kFe9600, sfe_fe9600_dch_get_used_pipe_bmp, sfe_fe9600_read_fifos_depth_type, 97, 0x43c, 0x440, 8},
        {kFe3200, sfe_fe3200_dch_get_used_pipe_bmp, sfe_fe3200_read_fifos_depth_type, 3, 0x428, 0x42c, 4},
    };
    for (const Fam &f : fams) {
        const int unit = static_cast<int>(unit_of(f.cls));
        const uint64_t sep = SOC_REG_ADDR(f.sdk_block_1, 0x47c);
        // The register holds 2-bit pipe numbers, and the result has one bit for each pipe that
        // occurs. All zero means pipe 0 only, 0x01. 0x5555 is 1 in each field, so 0x02. 0xe4 is 3,
        // 2, 1, 0 from the top, so all four bits, 0x0f.
        for (auto [value, want] : {std::pair<uint32_t, uint8_t>{0x0000, 0x01}, {0x5555, 0x02}, {0xe4, 0x0f}}) {
            ASSERT_EQ(sdk_test_reg_set(unit, sep, value), 0);
            uint8_t bmp = 0;
            EXPECT_EQ(f.bmp(unit, 1, &bmp), 0u);
            EXPECT_EQ(bmp, want) << std::hex << value;
        }
        // The words come back as they stand in the registers, still packed: 0x1008 is a depth of 8
        // for pipes 0 and 1, and 0x2010 is 16 for both.
        ASSERT_EQ(sdk_test_reg_set(unit, SOC_REG_ADDR(f.sdk_block_1, f.d0), 0x1008), 0);
        ASSERT_EQ(sdk_test_reg_set(unit, SOC_REG_ADDR(f.sdk_block_1, f.d1), 0x2010), 0);
        uint32_t words[2] = {};
        EXPECT_EQ(f.depths(unit, 1, words), 0u);
        EXPECT_EQ(words[0], 0x1008u);
        EXPECT_EQ(words[1], 0x2010u);
        uint8_t bmp = 0;
        EXPECT_EQ(f.bmp(unit, f.bad_instance, &bmp), ERRK_INVALID);
        EXPECT_EQ(f.depths(unit, f.bad_instance, words), ERRK_INVALID);
        EXPECT_EQ(f.bmp(37, 1, &bmp), ERRK_INVALID);
        EXPECT_EQ(f.depths(unit, 1, nullptr), ERRK_INVALID);
    }
}

// The SDK action is translated into the code the system uses: 25 becomes 10 and 9 becomes 11 on
// both families. Action 65 depends on whether the interrupt words are supplied.
TEST_F(PluginIntrTest, SdkCorrectiveActionsMapToTheSystemsCodes) {
    for (uint32_t cls : {kFe9600, kFe3200}) {
        uint32_t action = 0, fgid = static_cast<uint32_t>(-1);
        EXPECT_EQ(sfe_hal_intr_map_corrective_action(25, &action, nullptr, &fgid, cls), 1u);
        EXPECT_EQ(action, 10u);
        EXPECT_EQ(sfe_hal_intr_map_corrective_action(9, &action, nullptr, &fgid, cls), 1u);
        EXPECT_EQ(action, 11u);
        // The id is words[1] * 32768 + words[3], here 2 * 32768 + 100 = 65636, and the action
        // drops to 0.
        uint32_t words[4] = {0, 2, 0, 100};
        EXPECT_EQ(sfe_hal_intr_map_corrective_action(65, &action, words, &fgid, cls), 1u);
        EXPECT_EQ(action, 0u);
        EXPECT_EQ(fgid, 2u * 32768 + 100);
        // Back to all ones, so the next call shows that without the words action 65 becomes 11 and
        // the id is left alone.
        fgid = static_cast<uint32_t>(-1);
        EXPECT_EQ(sfe_hal_intr_map_corrective_action(65, &action, nullptr, &fgid, cls), 1u);
        EXPECT_EQ(action, 11u);
        EXPECT_EQ(fgid, static_cast<uint32_t>(-1));
        // Action 3 separates the families: the preset 10 is still there after the fe9600 call,
        // while fe3200 replaces it with 0.
        action = 10;
        EXPECT_EQ(sfe_hal_intr_map_corrective_action(3, &action, nullptr, &fgid, cls), 1u);
        EXPECT_EQ(action, cls == kFe9600 ? 10u : 0u);
    }
}

TEST_F(PluginIntrTest, LinkInterruptControlFollowsTheLinkGeometry) {
    // A port type other than a fabric link is answered with itself and touches nothing.
    const sfe_port_intr_ctrl_t other{2, 0, 4, 25000};
    EXPECT_EQ(sfe_asic_hal_ctrl_port_interrupts(kFe9600, kUnit9600, &other, 1), 2u);
    EXPECT_EQ(sfe_asic_hal_clear_port_interrupts(kFe3200, kUnit3200, &other), 2u);
    // fe9600 at 53125: Fmac Interrupt Mask 5 of the link's MAC block written 0 whole.
    const uint64_t mask5 = SOC_REG_ADDR(12 + 6, 0x10d << 2);
    // Filled first, because a register that already held 0 could not show that the whole word is
    // written.
    ASSERT_EQ(sdk_test_reg_set(kUnit9600, mask5, 0xffff), 0);
    const sfe_port_intr_ctrl_t fast{SFE_PORT_TYPE_FABRIC, 0, 25, 53125};
    EXPECT_EQ(sfe_asic_hal_ctrl_port_interrupts(kFe9600, kUnit9600, &fast, 1), 0u);
    EXPECT_EQ(sdk_test_reg_get(kUnit9600, mask5), 0u);
    // fe3200: enabling sets no lane bit of the quad mask, only bit 12; disabling clears lane, lane+4 and 12.
    const uint64_t quad = SOC_REG_ADDR(58 + 1, (0x110 + 1) << 2);  // link 17: SerDes block 1, quad 1, lane 1
    const sfe_port_intr_ctrl_t l17{SFE_PORT_TYPE_FABRIC, 0, 17, 25000};
    EXPECT_EQ(sfe_asic_hal_ctrl_port_interrupts(kFe3200, kUnit3200, &l17, 1), 0u);
    EXPECT_EQ(sdk_test_reg_get(kUnit3200, quad), 1u << 12);
    // From all ones, the disable must clear bits 1, 5 and 12 and nothing else, leaving 0xefdd.
    ASSERT_EQ(sdk_test_reg_set(kUnit3200, quad, 0xffff), 0);
    EXPECT_EQ(sfe_asic_hal_ctrl_port_interrupts(kFe3200, kUnit3200, &l17, 0), 0u);
    EXPECT_EQ(sdk_test_reg_get(kUnit3200, quad), 0xffffu & ~((1u << 1) | (1u << 5) | (1u << 12)));
}

// Blocks 20 and 86, 0x14 and 0x56, are the ones that hold the RTP registers of the two families.
// While the predicate does not answer 1, their enable masks are limited to 0x1ff on fe3200 and 1
// on fe9600; the other two registers read here show the enable value of a different group.
TEST_F(PluginIntrTest, EnablingAllInterruptsWithoutRtpLinkBringUpLimitsTheRtpMask) {
    // No driver record of the RTP predicate: it does not answer 1.
    EXPECT_EQ(sfe_asic_hal_config_device_interrupts(kFe3200, kUnit3200, 1), 0u);
    EXPECT_EQ(sdk_test_reg_get(kUnit3200, SOC_REG_ADDR(20, 0x10 << 2)), 0x1ffu);
    EXPECT_EQ(sdk_test_reg_get(kUnit3200, SOC_REG_ADDR(70, 0x31420)), 0xffffff7eu);
    EXPECT_EQ(sfe_asic_hal_config_device_interrupts(kFe9600, kUnit9600, 1), 0u);
    EXPECT_EQ(sdk_test_reg_get(kUnit9600, SOC_REG_ADDR(86, 0x10 << 2)), 1u);
    EXPECT_EQ(sdk_test_reg_get(kUnit9600, SOC_REG_ADDR(96, 0x10 << 2)), 0x3fffffffu);
    // Disabling writes every group's disable value.
    EXPECT_EQ(sfe_asic_hal_config_device_interrupts(kFe9600, kUnit9600, 0), 0u);
    EXPECT_EQ(sdk_test_reg_get(kUnit9600, SOC_REG_ADDR(96, 0x10 << 2)), 0u);
    EXPECT_EQ(sdk_test_reg_get(kUnit9600, SOC_REG_ADDR(127, 0x41730)), 0u);
    EXPECT_EQ(sfe_asic_hal_config_device_interrupts(kFe3200, kUnit3200, 0), 0u);
    EXPECT_EQ(sdk_test_reg_get(kUnit3200, SOC_REG_ADDR(70, 0x31420)), 0u);
}

// The plug-in's own node of a field, from the root it hands the driver.
const irqm_node_t *find_field(const irqm_node_t *n, const std::string &reg, const std::string &field) {
    // The register's name is kept in the parent's descriptor, so both names can be matched only at
    // a field node. The search goes depth first through the children and does not follow next_top,
    // so the caller has to loop over the top-level registers. It gives null when nothing matches.
    if (n->kind == IRQM_NODE_FIELD) {
        return static_cast<const irqm_field_desc_t *>(n->desc)->name == field &&
                       static_cast<const irqm_reg_desc_t *>(n->parent->desc)->name == reg
                   ? n
                   : nullptr;
    }
    for (uint32_t i = 0; i < n->child_count; i++)
        if (const irqm_node_t *f = find_field(n->children[i], reg, field)) return f;
    return nullptr;
}

// The context callbacks are plain function pointers set from lambdas without captures, so they can
// record their calls only in a global.
std::vector<std::string> g_calls;

// Drives one SerDes interrupt by hand: finds the field node in the tree the plug-in registers,
// takes the handler of row SRD_1, and calls it with a device record and recording callbacks.
TEST_F(PluginIntrTest, Fe3200SerdesLaneBitsAreSignalDetectThenLinkDown) {
    sfe_irqm_registration_info_t reg{};
    sfe_asic_hal_dxq_get_registration_info(kFe3200, &reg);
    const auto *root = static_cast<const irqm_root_t *>(reg.intr_root);
    const irqm_node_t *node = nullptr;
    for (const irqm_node_t *top = root->first_top; top != nullptr && node == nullptr; top = top->next_top)
        node = find_field(top, "FSRD_1.Fsrd_Quad_Interrupt_Register_2", "SyncStatusChanged_I2");
    ASSERT_NE(node, nullptr);
    const auto *rows = static_cast<const sfe_asic_intr_table_t *>(reg.intr_table);
    irqm_callback_t handler = nullptr;
    for (uint32_t i = 0; i < reg.intr_table_size; i++)
        if (strcmp(rows[i].name, "SRD_1") == 0) handler = rows[i].handler;
    ASSERT_NE(handler, nullptr);

    sfe_asic_hal_ctx_cbs_t cbs{};
    cbs.disable_interrupt_if_link_down = [](uint32_t, uint32_t l) { g_calls.push_back("down " + std::to_string(l)); };
    cbs.update_rx_flap_count = [](uint32_t, uint32_t l, int c) {
        g_calls.push_back("flap " + std::to_string(l) + " " + std::to_string(c));
    };
    cbs.sigdet_changed_intr_hdlr = [](uint32_t, uint32_t l) -> uint64_t {
        g_calls.push_back("sigdet " + std::to_string(l));
        return 0;
    };
    sfe_asic_hal_init_ctx(kFe3200, &cbs);
    // Cleared after the context is set up, so that only calls made by the handler are compared.
    g_calls.clear();
    sfe_device_ctx_t dev{};
    dev.unit = kUnit3200;
    // The instance enters both the link number and the text: it is the third part of 0/FC0/1/22.
    dev.asic_id.asic_instance = 1;
    irqm_intr_info_t info{};
    info.user_data = &dev;
    info.node = node;
    info.field = static_cast<const irqm_field_desc_t *>(node->desc);
    irqm_cb_result_t result{};
    EXPECT_EQ(handler(&info, &result), 0);
    // (instance 1 x 3 + quad register 3 - 1) x 4 + lane 2.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"sigdet 22", "down 22", "flap 22 3"}));
    EXPECT_STREQ(result.location, "on link 0/FC0/1/22");
    EXPECT_STREQ(result.action_msg, "Link Number: 0/FC0/1/22");
    // The context outlives this test while cbs is a local, so it is initialised again before cbs
    // goes out of scope.
    sfe_asic_hal_init_ctx(kFe3200, nullptr);
}

}  // namespace
}  // namespace plugin_test
