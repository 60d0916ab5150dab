// What the device model costs a driver bringing an ASIC up: a multicast DMA
// transfer of the whole table, and the link interrupts' set-up (the status
// clears and mask writes of every link, with link changes pending), each
// register write of which looks at the unit's interrupt line.
#include <benchmark/benchmark.h>
#include <string.h>

#include <string>
#include <vector>

#include "sdk_hw.h"
#include "sdk_intr_test.h"
#include "sdk_mcast.h"
#include "sdk_shr.h"
#include "sdk_soc.h"
#include "sdk_test.h"

namespace {

constexpr uint16_t kFe9600 = 0x8790;
constexpr uint32_t kLinks = 192;
constexpr uint32_t kMacBlock = 12, kSrdBlock = 60, kCmicBlock = 127;
constexpr uint64_t kDma = static_cast<uint64_t>(SOC_FE9600_SBUSDMA_BLOCK) << 40 | SOC_FE9600_SBUSDMA_BASE;
constexpr uintptr_t kPhys = 0x40000000u;

std::vector<uint8_t> g_pool;

uintptr_t l2p(soc_cm_dev_t *, void *v) {
    auto *p = static_cast<uint8_t *>(v);
    return p >= g_pool.data() && p < g_pool.data() + g_pool.size() ? kPhys + (p - g_pool.data()) : 0;
}
void *p2l(soc_cm_dev_t *, uintptr_t a) {
    return a >= kPhys && a < kPhys + g_pool.size() ? g_pool.data() + (a - kPhys) : nullptr;
}

uint64_t at(uint32_t block, uint64_t offset) { return static_cast<uint64_t>(block) << 40 | offset; }

void w32(uint64_t addr, uint32_t v) { (void)sdk_hw_reg_write(0, addr, &v, 4); }
uint32_t r32(uint64_t addr) {
    uint32_t v = 0;
    (void)sdk_hw_reg_read(0, addr, &v, 4);
    return v;
}

// One fe9600 unit whose DMA pool holds a whole table's image.
void one_unit(const benchmark::State &) {
    sdk_test_reset();
    sdk_test_chip_clear();
    (void)soc_cm_device_create_id(kFe9600, 1, nullptr, 0);
    soc_cm_device_vectors_t v{};
    v.l2p = l2p;
    v.p2l = p2l;
    (void)soc_cm_device_init(0, &v);
    const int words = soc_mem_entry_words(0, SOC_MEM_MCAST_TABLE);
    g_pool.assign(static_cast<size_t>(soc_mem_index_max(0, SOC_MEM_MCAST_TABLE) + 1) * words * 4, 0);
}

void no_unit(const benchmark::State &) { sdk_test_reset(); }

// The whole table from the pool: a cleared image (range 0) or one that changes every entry (1).
void BM_DmaWholeTable(benchmark::State &state) {
    const uint32_t words = static_cast<uint32_t>(soc_mem_entry_words(0, SOC_MEM_MCAST_TABLE));
    const uint32_t entries = static_cast<uint32_t>(soc_mem_index_max(0, SOC_MEM_MCAST_TABLE) + 1);
    uint32_t round = 0;
    for (auto _ : state) {
        if (state.range(0) == 1) {
            auto *w = reinterpret_cast<uint32_t *>(g_pool.data());
            for (size_t i = 0; i < static_cast<size_t>(entries) * words; i += words) w[i] = ++round;
        }
        w32(kDma + 0x00, 0);
        w32(kDma + 0x14, static_cast<uint32_t>(l2p(nullptr, g_pool.data())));
        w32(kDma + 0x18, static_cast<uint32_t>(l2p(nullptr, g_pool.data()) >> 32));
        w32(kDma + 0x10, soc_mem_addr_get(0, SOC_MEM_MCAST_TABLE, 0, 0, 0, nullptr));
        w32(kDma + 0x08, entries);
        w32(kDma + 0x04, words);
        w32(kDma + 0x00, SOC_DMA_CTRL_START);
        while ((r32(kDma + 0x24) & SOC_DMA_STAT_DONE) == 0) {
        }
    }
    sdk_mcast_dma_state_t st{};
    (void)sdk_mcast_dma_state(0, &st);
    if (st.completed != st.started) state.SkipWithError("a transfer did not complete");
    state.SetItemsProcessed(state.iterations() * entries);
}
BENCHMARK(BM_DmaWholeTable)->Arg(0)->Arg(1)->Setup(one_unit)->Teardown(no_unit)->Unit(benchmark::kMillisecond);

// Every link's interrupts enabled as the driver does: its MAC and SerDes
// status cleared by writing ones, then their masks read, changed and
// written; the top-level enables on and state.range(0) links' up/down
// changes pending (set again each round), so the line walks a real path.
void BM_LinkInterruptSetup(benchmark::State &state) {
    for (uint32_t a : {0x41730u, 0x41734u, 0x41738u, 0x4173cu}) w32(at(kCmicBlock, a), 0xffffffffu);
    const auto pending = static_cast<uint32_t>(state.range(0));
    std::vector<std::string> leaves;
    for (uint32_t l = 0; l < pending; l++)
        leaves.push_back("FMAC_" + std::to_string(l / 4) + ".Fmac_Fmac_Interrupt_Register_4.LnkUpDownInt_I" +
                         std::to_string(l % 4));
    const uint32_t raised = sdk_test_intr_raised(0);
    for (auto _ : state) {
        for (const std::string &leaf : leaves) (void)sdk_test_intr_inject(0, leaf.c_str(), 0);
        for (uint32_t link = 0; link < kLinks; link++) {
            const uint32_t mac = kMacBlock + link / 4, lane = link % 4, srd = kSrdBlock + link / 8;
            for (uint32_t r = 0; r < 8; r++) {
                const uint64_t a = at(mac, static_cast<uint64_t>(0x100 + 3 * r) << 2);
                w32(a, r32(a) | (1u << lane) | (1u << (lane + 4)));
            }
            w32(at(srd, 0x400), r32(at(srd, 0x400)) | (1u << (link % 8)));
            for (uint32_t r = 0; r < 8; r++) {
                const uint64_t a = at(mac, static_cast<uint64_t>(0x101 + 3 * r) << 2);
                uint64_t v = 0;
                (void)sdk_hw_reg_read(0, a, &v, 8);
                v |= (1ull << lane) | (1ull << (lane + 4));
                (void)sdk_hw_reg_write(0, a, &v, 8);
            }
            w32(at(mac, 0x5c), 0x7);
            w32(at(mac, 0x40), 0x1e1ff);
            w32(at(srd, 0x404), r32(at(srd, 0x404)) | (1u << (link % 8)) | (3u << 24));
            w32(at(srd, 0x40), 0x3);
        }
    }
    state.SetItemsProcessed(state.iterations() * kLinks);
    state.counters["raised"] = benchmark::Counter(sdk_test_intr_raised(0) - raised, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_LinkInterruptSetup)
    ->Arg(0)
    ->Arg(8)
    ->Arg(96)
    ->Setup(one_unit)
    ->Teardown(no_unit)
    ->Unit(benchmark::kMillisecond);

}  // namespace
