// The ASIC HAL swaps of the driver tests (sfe_hal_swap.h).
#include "sfe_hal_swap.h"

#include <gtest/gtest.h>

#include <mutex>

#include "trevant_test.h"

namespace sfe_test {
namespace {

void *g_replaced[SFE_ASIC_HAL_MAX_CLASS][SFE_ASIC_HAL_OPS_COUNT];

void swap_list(uint32_t asic_class, const HalSwap *list, size_t count) {
    for (size_t i = 0; i < count; i++) {
        void *op = list[i].op_for(asic_class);
        if (op == nullptr) continue;
        void *old = nullptr;
        if (trevant_test_swap(asic_class, list[i].pos, op, &old) != 0) continue;
        g_replaced[asic_class][list[i].pos] = old;
    }
}

// Under libtrevant's lock, as sfe_asic_hal_init fills the table.
void on_fill(uint32_t asic_class) {
    swap_list(asic_class, kStartSwaps, kStartSwapCount);
    swap_list(asic_class, kLinkFsmSwaps, kLinkFsmSwapCount);
    swap_list(asic_class, kMonitorSwaps, kMonitorSwapCount);
}

// Before the first test of the process fills a table.
class SwapEnvironment : public ::testing::Environment {
public:
    void SetUp() override { swap_hal_ops(); }
};

[[maybe_unused]] ::testing::Environment *const swap_env = ::testing::AddGlobalTestEnvironment(new SwapEnvironment);

}  // namespace

void swap_hal_ops() {
    static std::once_flag once;
    std::call_once(once, [] {
        trevant_test_on_fill(on_fill);
        for (uint32_t c = 0; c < SFE_ASIC_HAL_MAX_CLASS; c++) on_fill(c);  // a class without a table refuses
    });
}

void *replaced_hal_op(uint32_t asic_class, uint32_t pos) {
    return asic_class < SFE_ASIC_HAL_MAX_CLASS && pos < SFE_ASIC_HAL_OPS_COUNT ? g_replaced[asic_class][pos] : nullptr;
}

}  // namespace sfe_test
