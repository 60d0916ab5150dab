// The plug-in entry: the positions each plug-in fills, through the dispatch
// library in a process that has loaded both; the plug-in context; the trace
// module and its failure.
#include <dlfcn.h>
#include <errno.h>
#include <link.h>

#include <set>

#include "ktrail_test.h"
#include "plugin_fixture.h"
#include "trevant_test.h"

namespace plugin_test {
namespace {

// The positions both plug-ins fill so far, and those only fe3200 fills; the
// others answer the dispatch library's empty-position error.
const std::set<uint32_t> kFilled = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18,
                                    19, 20, 21, 22, 23, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37,
                                    38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55,
                                    56, 57, 58, 59, 60, 61, 62, 63, 64, 65, 69, 70, 71, 72, 73, 74};
// Positions 0 and 24 are in neither set, nor is anything past 74, so they are expected to be empty
// in both plug-ins; fe9600 must leave these three empty as well.
const std::set<uint32_t> kFe3200Only = {66, 67, 68};

// The link map gives the address the plug-in was loaded at, which the table test compares with the
// owner dladdr reports for each operation. The result is null when there is no handle or dlinfo
// fails.
void *base_of(uint32_t cls) {
    struct link_map *map = nullptr;
    void *h = trevant_test_handle(cls);
    return h != nullptr && dlinfo(h, RTLD_DI_LINKMAP, &map) == 0 ? reinterpret_cast<void *>(map->l_addr) : nullptr;
}

// The lookup goes through the plug-in's own handle, so a name exported by both plug-ins resolves
// to the right one. The result is the variable's address, and nothing checks that T matches its
// real type.
template <class T>
T *symbol(uint32_t cls, const char *name) {
    return static_cast<T *>(dlsym(trevant_test_handle(cls), name));
}

class PluginTableTest : public PluginTest {};

TEST_F(PluginTableTest, EachPluginFillsItsPositionsWithItsOwnOperations) {
    for (uint32_t cls : {kFe3200, kFe9600}) {
        void *base = base_of(cls);
        ASSERT_NE(base, nullptr);
        // Equal bases would make the ownership check below meaningless, as an operation from
        // either plug-in would pass.
        ASSERT_NE(base_of(kFe3200), base_of(kFe9600));
        for (uint32_t pos = 0; pos < SFE_ASIC_HAL_OPS_COUNT; pos++) {
            void *op = trevant_test_position(cls, pos);
            const bool filled = kFilled.count(pos) == 1 || (cls == kFe3200 && kFe3200Only.count(pos) == 1);
            EXPECT_EQ(op != nullptr, filled) << "class " << cls << " position " << pos;
            if (op == nullptr) {
                continue;
            }
            // A filled slot is not enough: the function must lie inside the plug-in of this class.
            // This catches a same-named function that the dynamic linker bound to the other
            // plug-in.
            Dl_info info{};
            ASSERT_NE(dladdr(op, &info), 0);
            EXPECT_EQ(info.dli_fbase, base) << "class " << cls << " position " << pos << " is in " << info.dli_fname;
        }
    }
    uint32_t links3200 = 0;
    uint32_t links9600 = 0;
    sfe_asic_hal_get_max_links(kFe3200, &links3200);
    sfe_asic_hal_get_max_links(kFe9600, &links9600);
    EXPECT_EQ(links3200, 144u);
    EXPECT_EQ(links9600, 192u);
    EXPECT_EQ(sfe_asic_hal_get_asic_chip_type(kFe3200, kUnit3200), 0x88950u);
    EXPECT_EQ(sfe_asic_hal_get_asic_chip_type(kFe9600, kUnit9600), 0x88790u);
    // Positions of operations not built yet answer the defined error.
    EXPECT_EQ(sfe_hal_enable_disable_dch_interrupts(kFe9600, kUnit9600, 1), SFE_ASIC_HAL_E_NO_OP);
    // The error must also be readable apart from the return value; no other dispatch call comes
    // between the two checks.
    EXPECT_EQ(sfe_asic_hal_dispatch_status(), SFE_ASIC_HAL_E_NO_OP);
}

TEST_F(PluginTableTest, EachPluginOpenedItsOwnTraceModule) {
    for (uint32_t cls : {kFe3200, kFe9600}) {
        ktrail_hdl_t *hdl =
            symbol<ktrail_hdl_t>(cls, cls == kFe3200 ? "sfe_fe3200_hal_ktrail_hdl" : "sfe_fe9600_hal_ktrail_hdl");
        ASSERT_NE(hdl, nullptr);
        // The first check shows that the variable exists in the plug-in, this one that it holds an
        // opened handle.
        EXPECT_NE(*hdl, nullptr);
        EXPECT_GE(ktrail_test_read(trace_of(cls), 0, nullptr, nullptr), 0);
    }
}

TEST_F(PluginTableTest, ATraceModuleThatCannotOpenStillLeavesAFullTable) {
    auto *hdl = symbol<ktrail_hdl_t>(kFe3200, "sfe_fe3200_hal_ktrail_hdl");
    auto *entry = reinterpret_cast<sfe_hal_init_func_t>(dlsym(trevant_test_handle(kFe3200), "sfe_hal_init_func"));
    ASSERT_NE(hdl, nullptr);
    ASSERT_NE(entry, nullptr);
    // The handle is a global of the loaded plug-in, which other tests use too. It is put back
    // before any expectation runs, and no fatal assertion stands between here and there that could
    // skip the restore.
    ktrail_hdl_t saved = *hdl;
    *hdl = nullptr;
    ktrail_test_fail_open("fe3200_hal", 0, -ENOSPC);
    // The entry fills a local table, so the one registered with the dispatch library stays
    // untouched and can serve as the reference.
    sfe_asic_hal_ops_t ops{};
    testing::internal::CaptureStderr();
    entry(&ops);
    // This call goes through the registered table, but it runs the same plug-in code, which now
    // finds a null trace handle. It has to happen while standard error is captured.
    uint32_t version = sfe_asic_hal_get_asic_version(kFe3200, kUnit3200);
    std::string err = testing::internal::GetCapturedStderr();
    // An error of 0 lifts the forced failure, so later opens of this module work again.
    ktrail_test_fail_open("fe3200_hal", 0, 0);
    *hdl = saved;
    EXPECT_EQ(version, 2u);
    EXPECT_NE(err.find("sfe_asic_hal_ktrail_init(): ktrail_open failed for asic-hal\n"), std::string::npos) << err;
    // Later traces of the plug-in go to standard error, after the function and line.
    EXPECT_NE(err.find("fe3200_get_asic_version()["), std::string::npos) << err;
    // The line number between the brackets changes with the source, so the text before and after
    // it is matched separately.
    EXPECT_NE(err.find("]: DBG: fe3200_get_asic_version : unit 1, version = 0x2\n\n"), std::string::npos) << err;
    void *slots[SFE_ASIC_HAL_OPS_COUNT];
    // Copying the structure into an array of pointers lets each operation be compared by position,
    // empty ones included. This relies on the structure being nothing but SFE_ASIC_HAL_OPS_COUNT
    // pointers.
    memcpy(slots, &ops, sizeof slots);
    for (uint32_t pos = 0; pos < SFE_ASIC_HAL_OPS_COUNT; pos++) {
        EXPECT_EQ(slots[pos], trevant_test_position(kFe3200, pos)) << pos;
    }
}

// Driver operations as the callback record carries them.
uint64_t bringup(int, uint32_t, uint32_t, int) { return 0; }
// The context test compares only the addresses of these functions, so their bodies and results do
// not matter.
uint64_t fe_id(const struct sfe_asic_id_s *, uint32_t *) { return 0; }
void unit_from_info(void *, uint32_t *) {}
void link_down(uint32_t, uint32_t) {}
void flap(uint32_t, uint32_t, int) {}
uint64_t sigdet(uint32_t, uint32_t) { return 0; }
void io_write(uint32_t, uint64_t) {}
uint32_t io_read(uint64_t) { return 0; }
uint8_t rtp_bringup(void) { return 0; }

TEST_F(PluginTableTest, InitCtxKeepsSevenDriverOperationsAndForgetsEarlierOnes) {
    const sfe_asic_hal_ctx_cbs_t full = {bringup, fe_id,    unit_from_info, link_down,  flap,
                                         sigdet,  io_write, io_read,        rtp_bringup};
    // Value initialisation leaves every other callback null, which is what the second init call
    // has to carry over.
    sfe_asic_hal_ctx_cbs_t only_write{};
    only_write.iowrite32 = io_write;
    for (uint32_t cls : {kFe3200, kFe9600}) {
        auto *ctx = symbol<sfe_asic_hal_ctx_t>(cls, cls == kFe3200 ? "fe3200_ctx" : "fe9600_ctx");
        ASSERT_NE(ctx, nullptr);
        sfe_asic_hal_init_ctx(cls, &full);
        // Of the nine callbacks in the record these two are not kept, although the record supplies
        // them.
        EXPECT_EQ(ctx->asic_bringup, nullptr);
        EXPECT_EQ(ctx->get_fe_id, nullptr);
        EXPECT_EQ(ctx->get_unit_from_irqm_info, unit_from_info);
        EXPECT_EQ(ctx->disable_interrupt_if_link_down, link_down);
        EXPECT_EQ(ctx->update_rx_flap_count, flap);
        EXPECT_EQ(ctx->sigdet_changed_intr_hdlr, sigdet);
        EXPECT_EQ(ctx->iowrite32, io_write);
        EXPECT_EQ(ctx->ioread32, io_read);
        EXPECT_EQ(ctx->use_rtp_intr_for_link_bringup, rtp_bringup);
        // A new record replaces the whole context instead of merging into it: callbacks missing
        // from it become null even though the previous call had set them.
        sfe_asic_hal_init_ctx(cls, &only_write);
        EXPECT_EQ(ctx->iowrite32, io_write);
        EXPECT_EQ(ctx->ioread32, nullptr);
        EXPECT_EQ(ctx->get_unit_from_irqm_info, nullptr);
        EXPECT_EQ(ctx->use_rtp_intr_for_link_bringup, nullptr);
        // A null record is accepted and clears the context.
        sfe_asic_hal_init_ctx(cls, nullptr);
        EXPECT_EQ(ctx->iowrite32, nullptr);
    }
    // Each plug-in keeps its own context.
    sfe_asic_hal_init_ctx(kFe3200, &full);
    // The loop left the fe9600 context cleared. If the two plug-ins shared one context, io_read
    // from the call just made would show up here.
    EXPECT_EQ(symbol<sfe_asic_hal_ctx_t>(kFe9600, "fe9600_ctx")->ioread32, nullptr);
    sfe_asic_hal_init_ctx(kFe3200, nullptr);
}

}  // namespace
}  // namespace plugin_test
