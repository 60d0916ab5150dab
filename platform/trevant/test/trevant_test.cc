// libtrevant: plug-in selection per library handle, dispatch of every
// position, empty positions, and register access into the simulated devices.
#include "trevant.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>
#include <stdint.h>
#include <string.h>

#include <filesystem>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "fabric_test_root.h"
#include "sdk_hw.h"
#include "sdk_shr.h"
#include "sdk_soc.h"
#include "sdk_test.h"
#include "trevant_fake.h"
#include "trevant_test.h"

namespace {

// Loads fake plug-ins into libtrevant and checks which operation each dispatch reaches and with
// which arguments. A fake records its last call; the tests find that record with dlsym on the
// class's handle and compare it with the dispatch cases, whose results are compared as text.
// Tables, handles and counters are process-wide, so the fixture resets them and the simulated SDK
// before and after each test. The final test stands apart: it loads a second copy of libtrevant,
// which has its own state.
template <class T>
std::string render(T v) {
    if constexpr (std::is_pointer_v<T>) {
        return v != nullptr ? std::string(v) : std::string("(null)");
    } else if constexpr (std::is_signed_v<T>) {
        return std::to_string(static_cast<long long>(v));
    } else {
        return std::to_string(static_cast<unsigned long long>(v));
    }
}

// One dispatcher and what is expected of it: call runs it for a class and returns its outcome as
// text, and args gives the values the fake must have recorded. result is the text when the
// operation is reached, empty the text when there is none.
struct DispatchCase {
    int pos;
    const char *dispatcher;
    std::string (*call)(uint32_t cls);
    std::vector<uint64_t> (*args)(uint32_t cls);
    std::string result;
    std::string empty;
};

#include "trevant_cases.inc"

constexpr uint32_t kA = SFE_ASIC_CLASS_FE3200;
constexpr uint32_t kB = SFE_ASIC_CLASS_FE9600;

// Null while the class has no handle. The record lives in the plug-in's own data, so fetch it
// again after a reset.
trevant_fake_record_t *record_of(uint32_t cls) {
    void *h = trevant_test_handle(cls);
    return h != nullptr ? static_cast<trevant_fake_record_t *>(dlsym(h, "trevant_fake_last")) : nullptr;
}

class TrevantTest : public ::testing::Test {
protected:
    void SetUp() override {
        trevant_test_reset();
        sdk_test_reset();
    }
    void TearDown() override {
        trevant_test_reset();
        sdk_test_reset();
    }
    // Both fakes loaded in this process, each as the plug-in of one class.
    void init_both() {
        // The file has to be set before initialisation, which reads it only when it opens the
        // plug-in.
        trevant_test_plugin_file(kA, TREVANT_FAKE_A);
        trevant_test_plugin_file(kB, TREVANT_FAKE_B);
        ASSERT_EQ(sfe_asic_hal_init(kA), 0u);
        ASSERT_EQ(sfe_asic_hal_init(kB), 0u);
        ASSERT_NE(record_of(kA), nullptr);
        ASSERT_NE(record_of(kB), nullptr);
        // Both fakes export the same symbol name; different addresses show that each handle leads
        // to its own library.
        ASSERT_NE(record_of(kA), record_of(kB));
    }
};

TEST_F(TrevantTest, EveryPositionReachesItsOperationInTheClassesOwnPlugin) {
    init_both();
    trevant_fake_record_t *a = record_of(kA);
    trevant_fake_record_t *b = record_of(kB);
    for (const DispatchCase &c : kDispatchCases) {
        for (uint32_t cls : {kA, kB}) {
            trevant_fake_record_t *mine = cls == kA ? a : b;
            trevant_fake_record_t *other = cls == kA ? b : a;
            // No position is -1, so a record left from the previous case cannot pass for this
            // call, and the other fake shows whether it was touched.
            mine->pos = -1;
            other->pos = -1;
            EXPECT_EQ(c.call(cls), c.result) << c.dispatcher;
            EXPECT_EQ(sfe_asic_hal_dispatch_status(), 0u) << c.dispatcher;
            EXPECT_EQ(mine->pos, c.pos) << c.dispatcher;
            EXPECT_EQ(other->pos, -1) << c.dispatcher << " reached the other class's plug-in";
            std::vector<uint64_t> want = c.args(cls);
            // Stops the test on a wrong count, so the loop below does not compare arguments that
            // were never recorded.
            ASSERT_EQ(mine->nargs, static_cast<int>(want.size())) << c.dispatcher;
            for (size_t i = 0; i < want.size(); i++) {
                EXPECT_EQ(mine->args[i], want[i]) << c.dispatcher << " argument " << i;
            }
        }
    }
    EXPECT_EQ(trevant_test_no_op_count(), 0u);
}

TEST_F(TrevantTest, TheEntryRunsOncePerClass) {
    init_both();
    // The starting counts are kept because a fake's counter can already include calls made in
    // earlier tests.
    int a = record_of(kA)->inits;
    int b = record_of(kB)->inits;
    ASSERT_EQ(sfe_asic_hal_init(kA), 0u);
    EXPECT_EQ(record_of(kA)->inits, a);
    // After a reset the entry of that library runs again, and only its own.
    trevant_test_reset();
    trevant_test_plugin_file(kA, TREVANT_FAKE_A);
    ASSERT_EQ(sfe_asic_hal_init(kA), 0u);
    // Expecting a + 1 relies on the fake's data staying in memory across the dlclose in the reset;
    // a freshly loaded copy would start counting again.
    EXPECT_EQ(record_of(kA)->inits, a + 1);
    trevant_test_plugin_file(kB, TREVANT_FAKE_B);
    ASSERT_EQ(sfe_asic_hal_init(kB), 0u);
    EXPECT_EQ(record_of(kB)->inits, b + 1);
    EXPECT_EQ(record_of(kA)->inits, a + 1);
}

// Covers the three ways to find no operation: a table with an empty position, a valid class
// without a table, and a class number beyond the array. All three must give the same empty value,
// while the status tells an empty position from a missing table.
TEST_F(TrevantTest, EmptyPositionsAndClassesWithoutATableAnswerTheirEmptyValue) {
    trevant_test_plugin_file(kB, TREVANT_FAKE_EMPTY);
    ASSERT_EQ(sfe_asic_hal_init(kB), 0u);
    uint64_t count = 0;
    for (const DispatchCase &c : kDispatchCases) {
        EXPECT_EQ(c.call(kB), c.empty) << c.dispatcher;
        EXPECT_EQ(sfe_asic_hal_dispatch_status(), SFE_ASIC_HAL_E_NO_OP) << c.dispatcher;
        EXPECT_EQ(c.call(kA), c.empty) << c.dispatcher;  // never initialised
        EXPECT_EQ(sfe_asic_hal_dispatch_status(), SFE_ASIC_HAL_E_NO_CLASS) << c.dispatcher;
        EXPECT_EQ(c.call(SFE_ASIC_HAL_MAX_CLASS + 7), c.empty) << c.dispatcher;
        // One for each of the three dispatches above, since each of them is counted.
        count += 3;
    }
    EXPECT_EQ(trevant_test_no_op_count(), count);
    EXPECT_EQ(trevant_test_position(kB, SFE_ASIC_HAL_POS_READ_REGISTER), nullptr);
}

// A test's operation in place of a plug-in's, put there as the table is filled.
uint32_t g_swapped_class = 0;
void *g_replaced[SFE_ASIC_HAL_MAX_CLASS] = {};
uint32_t version_77(uint32_t) { return 77; }
// Runs as the fill hook, inside sfe_asic_hal_init and before the table is published. It keeps the
// plug-in's pointer so that the test can put it back.
void swap_version(uint32_t cls) {
    g_swapped_class = cls;
    EXPECT_EQ(trevant_test_swap(cls, SFE_ASIC_HAL_POS_GET_ASIC_VERSION, reinterpret_cast<void *>(version_77),
                                &g_replaced[cls]),
              0);
}

TEST_F(TrevantTest, ASwappedEntryIsWhatItsDispatcherReaches) {
    void *op = reinterpret_cast<void *>(version_77);
    EXPECT_EQ(trevant_test_swap(kA, SFE_ASIC_HAL_POS_GET_ASIC_VERSION, op, nullptr), -1);  // no table yet
    trevant_test_on_fill(swap_version);
    init_both();
    // A reset does not remove the hook, so it has to be taken away here or it would act on tables
    // filled later.
    trevant_test_on_fill(nullptr);
    for (uint32_t cls : {kA, kB}) {
        record_of(cls)->pos = -1;
        EXPECT_EQ(sfe_asic_hal_get_asic_version(cls, 0), 77u);
        // Still -1: the replacement answered and the plug-in was not called.
        EXPECT_EQ(record_of(cls)->pos, -1);
        ASSERT_NE(g_replaced[cls], nullptr);
    }
    // Swapped back, the plug-in's own operation is reached again.
    void *mine = nullptr;
    // This swap works on a published table, unlike the one in the hook, and returns the
    // replacement as the old entry.
    ASSERT_EQ(trevant_test_swap(kA, SFE_ASIC_HAL_POS_GET_ASIC_VERSION, g_replaced[kA], &mine), 0);
    EXPECT_EQ(mine, op);
    (void)sfe_asic_hal_get_asic_version(kA, 0);
    EXPECT_EQ(record_of(kA)->pos, SFE_ASIC_HAL_POS_GET_ASIC_VERSION);
    // Positions run from 0 to SFE_ASIC_HAL_OPS_COUNT - 1, so the count itself is the first one
    // refused.
    EXPECT_EQ(trevant_test_swap(kA, SFE_ASIC_HAL_OPS_COUNT, op, nullptr), -1);
    // A table filled after the hook was taken away keeps the plug-in's operations.
    trevant_test_reset();
    trevant_test_plugin_file(kA, TREVANT_FAKE_A);
    // The hook would store the class here, and kA is not 0, so an unchanged 0 shows that it did
    // not run.
    g_swapped_class = 0;
    ASSERT_EQ(sfe_asic_hal_init(kA), 0u);
    EXPECT_EQ(g_swapped_class, 0u);
    EXPECT_NE(sfe_asic_hal_get_asic_version(kA, 0), 77u);
}

TEST_F(TrevantTest, PluginsThatCannotServeAClassAreRefused) {
    struct Case {
        uint32_t cls;
        const char *file;
        uint64_t rc;
    } cases[] = {
        {0, nullptr, SFE_ASIC_HAL_E_NO_CLASS},
        {5, nullptr, SFE_ASIC_HAL_E_NO_CLASS},
        {kB, "/nonexistent/libzerrim.so", SFE_ASIC_HAL_E_OPEN},
        {kB, TREVANT_NO_ENTRY, SFE_ASIC_HAL_E_ENTRY},
        {kB, TREVANT_FAKE_DEP_ONLY, SFE_ASIC_HAL_E_ENTRY},  // the entry belongs to a library it needs
    };
    for (const Case &c : cases) {
        // Each case starts without a file or handle from the one before.
        trevant_test_reset();
        if (c.file != nullptr) {
            trevant_test_plugin_file(c.cls, c.file);
        }
        EXPECT_EQ(sfe_asic_hal_init(c.cls), c.rc) << c.cls << " " << (c.file ? c.file : "");
        EXPECT_EQ(trevant_test_position(c.cls, SFE_ASIC_HAL_POS_GET_MAX_LINKS), nullptr);
        // A value the dispatcher must leave alone: without an operation the output argument is not
        // written.
        uint32_t links = 99;
        sfe_asic_hal_get_max_links(c.cls, &links);
        EXPECT_EQ(links, 99u);
        // A refused plug-in leaves no table at all, so the status is the one for a missing class,
        // not for an empty position.
        EXPECT_EQ(sfe_asic_hal_dispatch_status(), SFE_ASIC_HAL_E_NO_CLASS);
    }
    // A refused class can be initialised once its plug-in is there.
    trevant_test_plugin_file(kB, TREVANT_FAKE_B);
    // Works without a reset in between because the refused initialisation closed its library and
    // cleared the handle.
    EXPECT_EQ(sfe_asic_hal_init(kB), 0u);
    EXPECT_NE(trevant_test_position(kB, SFE_ASIC_HAL_POS_GET_MAX_LINKS), nullptr);
}

TEST_F(TrevantTest, LibraryContextKeepsTheMainLoopInItsSecondWord) {
    EXPECT_EQ(sfe_hal_asic_lib_init(nullptr, nullptr), SFE_ASIC_HAL_E_INVALID);
    EXPECT_EQ(sfe_asic_lib_ctx_p, nullptr);
    int loop_stand_in = 0;
    // The record's first word is the loop pointer. The same array also serves as the driver
    // context, which is only stored.
    void *record[1] = {&loop_stand_in};
    ASSERT_EQ(sfe_hal_asic_lib_init(record, record), 0u);
    ASSERT_NE(sfe_asic_lib_ctx_p, nullptr);
    // Reads the context as plain pointers, which fixes the position of the loop pointer and not
    // just its field name.
    EXPECT_EQ(reinterpret_cast<void **>(sfe_asic_lib_ctx_p)[1], &loop_stand_in);
    EXPECT_EQ(sfe_asic_lib_ctx_p->drv_ctx, record);
}

TEST_F(TrevantTest, RegisterAccessGoesIntoTheUnitsDevice) {
    ASSERT_EQ(soc_cm_device_create_id(0x8790, 1, nullptr, 1), 1);  // fe9600, class 3
    const uint64_t identity = SOC_REG_ADDR(0, 0x400);
    const uint64_t mode = SOC_REG_ADDR(0x56, 0x3d0);
    // The same requests go through the locking and the plain functions, which must differ in
    // nothing but the mutex.
    for (bool locked : {true, false}) {
        auto rd = locked ? sfe_read_register : sfe_read_register_no_mutex;
        auto wr = locked ? sfe_write_register : sfe_write_register_no_mutex;
        uint32_t v = 0;
        uint8_t len = 4;
        ASSERT_EQ(rd(1, identity, &len, &v, kB), 0u);
        EXPECT_EQ(len, 4);
        EXPECT_EQ(v, 0x10887900u);  // revision 1, chip type 0x88790
        // The two rounds write different values, so the second cannot pass on what the first left
        // in the register.
        uint32_t w = locked ? 5 : 6;
        ASSERT_EQ(wr(1, mode, 4, &w, kB), 0u);
        len = 4;
        ASSERT_EQ(rd(1, mode, &len, &v, kB), 0u);
        EXPECT_EQ(v, w);
        // Bad requests: another class, a unit beyond the driver's, no device, too long, null.
        len = 4;
        EXPECT_EQ(rd(1, identity, &len, &v, kA), SFE_ASIC_HAL_E_CLASS);
        EXPECT_EQ(len, 0);
        len = 4;
        EXPECT_EQ(rd(36, identity, &len, &v, kB), SFE_ASIC_HAL_E_INVALID);
        len = 4;
        // Unit 2 is in range and passes the class check, so the error comes from the SDK,
        // sign-extended to 64 bits.
        EXPECT_EQ(rd(2, identity, &len, &v, kB), static_cast<uint64_t>(static_cast<int64_t>(SDK_E_UNIT)));
        EXPECT_EQ(len, 0);
        uint8_t big[16] = {};
        len = sizeof big;
        EXPECT_EQ(rd(1, mode, &len, big, kB), static_cast<uint64_t>(static_cast<int64_t>(SDK_E_PARAM)));
        // With a null length the read must fail without trying to store 0 through it.
        EXPECT_EQ(rd(1, mode, nullptr, &v, kB), SFE_ASIC_HAL_E_INVALID);
        EXPECT_EQ(wr(1, mode, 4, nullptr, kB), SFE_ASIC_HAL_E_INVALID);
    }
    // CMIC registers are block 127 by offset.
    uint32_t c = 0x1234;
    ASSERT_EQ(sfe_write_cmic_register_no_mutex(1, 0x3000, 4, &c, kB), 0u);
    // Looks at the device directly, so a wrong address shared by the write and read functions
    // would not go unnoticed.
    EXPECT_EQ(sdk_test_reg_get(1, SOC_REG_ADDR(127, 0x3000)), 0x1234u);
    uint8_t len = 4;
    uint32_t back = 0;
    ASSERT_EQ(sfe_read_cmic_register_no_mutex(1, 0x3000, &len, &back, kB), 0u);
    EXPECT_EQ(back, 0x1234u);
}

TEST_F(TrevantTest, SmallHelpers) {
    // The third row traced: bits 8 to 15 give the mask 0xff00, 0x12345678 without them is
    // 0x12340078, and 0xab shifted by 8 fills in 0xab00, which makes 0x1234ab78. The second row
    // covers the full 32-bit width.
    struct {
        uint32_t word, value, low, high, want;
    } fields[] = {
        {0xffffffff, 5, 4, 6, 0xffffffdf},     {0, 0xffffffff, 0, 31, 0xffffffff},
        {0x12345678, 0xab, 8, 15, 0x1234ab78}, {0x12345678, 1, 6, 5, 0x12345678},  // empty range
        {0x12345678, 1, 30, 32, 0x12345678},                                       // beyond the word
    };
    for (const auto &f : fields) {
        EXPECT_EQ(sfe_asic_hal_insert_field(f.word, f.value, f.low, f.high), f.want);
    }
    EXPECT_EQ(sfe_get_cmic_block(kA), 70u);
    EXPECT_EQ(sfe_get_cmic_block(kB), 127u);
    EXPECT_EQ(sfe_get_cmic_block(1), 0u);
    const char *n[6] = {};
    sfe_asic_hal_sfe_asic_str(&n[0], &n[1], &n[2], &n[3], &n[4], &n[5]);
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(std::string(n[i]), "FE_" + std::to_string(i));
    }
}

// A tree of copies with the plug-ins beside libtrevant (an installed one):
// its libtrevant finds the plug-in in its own folder, ahead of the build's.
TEST(TrevantLookup, APluginBesideLibtrevantIsTheOneOpened) {
    fabric_test::TempRoot root;
    const std::filesystem::path lib = std::filesystem::path(root.dir()) / "lib";
    std::filesystem::create_directories(lib);
    std::filesystem::copy_file(TREVANT_LIB, lib / "libtrevant.so");
    // Stored under the default name, because no test file is set in the copy and its lookup goes
    // by that bare name.
    std::filesystem::copy_file(TREVANT_FAKE_B, lib / SFE_ASIC_HAL_FE9600_FILE);
    void *copy = dlopen((lib / "libtrevant.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(copy, nullptr) << dlerror();
    // The functions are taken from the copy's handle; calling them by name would reach the
    // libtrevant this test is linked with.
    auto init = reinterpret_cast<uint64_t (*)(uint32_t)>(dlsym(copy, "sfe_asic_hal_init"));
    auto handle = reinterpret_cast<void *(*)(uint32_t)>(dlsym(copy, "trevant_test_handle"));
    auto reset = reinterpret_cast<void (*)()>(dlsym(copy, "trevant_test_reset"));
    ASSERT_TRUE(init != nullptr && handle != nullptr && reset != nullptr);
    ASSERT_NE(reinterpret_cast<void *>(init), reinterpret_cast<void *>(&sfe_asic_hal_init));  // the copy's own
    EXPECT_EQ(init(kB), 0u);
    struct link_map *map = nullptr;
    ASSERT_NE(handle(kB), nullptr);
    ASSERT_EQ(dlinfo(handle(kB), RTLD_DI_LINKMAP, &map), 0);
    // The link map holds the path the library was opened by, which shows the folder the search
    // chose.
    EXPECT_EQ(std::string(map->l_name), (lib / SFE_ASIC_HAL_FE9600_FILE).string());
    // Closes the plug-in while the copy's code is still loaded; after the dlclose the three
    // function pointers must not be used.
    reset();
    dlclose(copy);
}

}  // namespace
