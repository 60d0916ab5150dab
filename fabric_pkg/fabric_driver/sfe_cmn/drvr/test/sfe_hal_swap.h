// The driver tests' spies and fakes on the ASIC HAL: their own operations at
// positions of the plug-ins' operations tables, put there whenever a table is
// filled, so that every call through the table (the driver's and the
// plug-ins') reaches them, with the plug-in's operation at hand.
#ifndef SFE_HAL_SWAP_H
#define SFE_HAL_SWAP_H

#include <stdint.h>

#include "trevant.h"  // with the operations table (sfe_asic_hal_ops.h)

namespace sfe_test {

// The operation to put at a position of a class's table; null leaves it.
using HalOpFor = void *(*)(uint32_t asic_class);

// An operation given its class as an argument, the same for every class.
template <auto Op>
void *any_class(uint32_t) {
    return reinterpret_cast<void *>(Op);
}
// An operation that is not given its class: one instance per class.
template <auto Fe3200, auto Fe9600>
void *per_class(uint32_t asic_class) {
    if (asic_class == SFE_ASIC_CLASS_FE3200) return reinterpret_cast<void *>(Fe3200);
    if (asic_class == SFE_ASIC_CLASS_FE9600) return reinterpret_cast<void *>(Fe9600);
    return nullptr;
}

// Once per process (a test environment calls it before the first test):
// every watched position, in the tables filled so far and in each one filled
// later.
void swap_hal_ops();

// The plug-in's operation a swap replaced, null when its position was empty.
void *replaced_hal_op(uint32_t asic_class, uint32_t pos);
template <class Fn>
Fn replaced(uint32_t asic_class, uint32_t pos) {
    return reinterpret_cast<Fn>(replaced_hal_op(asic_class, pos));
}

// Each test file's watched positions (defined beside its spies).
struct HalSwap {
    uint32_t pos;
    HalOpFor op_for;
};
extern const HalSwap kStartSwaps[];  // sfe_start_fixture.cc
extern const size_t kStartSwapCount;
extern const HalSwap kLinkFsmSwaps[];  // sfe_link_fsm_fixture.cc
extern const size_t kLinkFsmSwapCount;
extern const HalSwap kMonitorSwaps[];  // sfe_monitors_test.cc
extern const size_t kMonitorSwapCount;

}  // namespace sfe_test

#endif
