// The multicast table of a unit, its views and locks, the DMA channel that
// fills it from host memory (with its injected failures), and groups.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>

#include <thread>
#include <vector>

#include "fabric_test_memory.h"
#include "sdk_hw.h"
#include "sdk_mcast.h"
#include "sdk_shr.h"
#include "sdk_soc.h"
#include "sdk_test.h"

namespace {

// Drives one simulated unit's multicast table through entry calls, the array view and a DMA
// channel programmed by register writes. The fixture gives the device callbacks that translate
// between a 1 MiB host pool and made-up bus addresses. A test puts bytes in the pool, starts a
// transfer, then reads the status register: those reads are what move the channel forward, so
// their number and order matter. Results are checked by reading table entries back and by the
// channel's own state. The last tests cover device teardown, lock ownership and multicast groups.
constexpr uint16_t kFe9600 = 0x8790;
// Above 4 GiB where addresses are that wide, as the BDE's pool is.
constexpr uintptr_t kPhys = static_cast<uintptr_t>(sizeof(uintptr_t) == 8 ? 0x7c0000000ull : 0xc0000000ull);

// Host memory the test's device converts both ways.
std::vector<uint8_t> g_pool(1 << 20);
// Pool pointers map linearly onto kPhys, so pool offset 64 becomes kPhys + 64. Pointers outside
// the pool give 0, which callers must not take for a usable bus address.
uintptr_t l2p(soc_cm_dev_t *, void *v) {
    auto *p = static_cast<uint8_t *>(v);
    return p >= g_pool.data() && p < g_pool.data() + g_pool.size() ? kPhys + (p - g_pool.data()) : 0;
}
// The inverse of l2p with the same half-open range: kPhys + g_pool.size() is already outside and
// gives nullptr.
void *p2l(soc_cm_dev_t *, uintptr_t a) {
    return a >= kPhys && a < kPhys + g_pool.size() ? g_pool.data() + (a - kPhys) : nullptr;
}
// Keeps no record of what it handed out: each request that fits gets the start of the pool, so two
// live allocations would overlap. That is also why sfree has nothing to do.
void *salloc(soc_cm_dev_t *, int size, const char *) {
    return size <= static_cast<int>(g_pool.size()) ? g_pool.data() : nullptr;
}
void sfree(soc_cm_dev_t *, void *) {}

// The block number sits from bit 40 up and the register offset below it, so w32 and r32 can simply
// add small offsets.
constexpr uint64_t kBase = static_cast<uint64_t>(SOC_FE9600_SBUSDMA_BLOCK) << 40 | SOC_FE9600_SBUSDMA_BASE;

class SdkMcast : public ::testing::Test {
protected:
    // The chip description is cleared along with the devices, and the vectors are filled before
    // init receives them. Creating a device returns its unit number, so the 0 expected there means
    // unit 0.
    void SetUp() override {
        sdk_test_reset();
        sdk_test_chip_clear();
        ASSERT_EQ(soc_cm_device_create_id(kFe9600, 1, nullptr, 0), 0);
        vectors_.l2p = l2p;
        vectors_.p2l = p2l;
        vectors_.salloc = salloc;
        vectors_.sfree = sfree;
        ASSERT_EQ(soc_cm_device_init(0, &vectors_), 0);
        memset(g_pool.data(), 0, g_pool.size());
    }
    void TearDown() override { sdk_test_reset(); }

    // A failed ASSERT leaves only this helper, not the test that called it; the test goes on with
    // the failure recorded.
    void w32(uint64_t off, uint32_t v) { ASSERT_EQ(sdk_hw_reg_write(0, kBase + off, &v, 4), 0); }
    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. Reading offset
    // 0x24 counts as a poll of the channel, so an extra read added for debugging changes a test's
    // outcome.
    uint32_t r32(uint64_t off) {
        uint32_t v = 0;
        EXPECT_EQ(sdk_hw_reg_read(0, kBase + off, &v, 4), 0);
        return v;
    }
    // Programs and starts a transfer of count entries from host offset off to table entry index.
    void start(uint32_t index, uint32_t count, size_t off, int beats = -1) {
        // Only the low 32 bits of this address go into register 0x14. The pool is 1 MiB and starts
        // at 0xc0000000 in those bits, so no offset within it carries into the upper half.
        const uintptr_t pa = l2p(nullptr, g_pool.data() + off);
        // Control is set to 0 first and START is written last, when addresses, count and beats are
        // all in place.
        w32(0x00, 0);
        w32(0x0c, soc_schan_header_cmd_set(0, SOC_SCHAN_OP_WRITE_MEMORY, 0x11, 0, 4, 28, 1, 0));
        w32(0x14, static_cast<uint32_t>(pa));
        w32(0x18, 0x10000000);
        w32(0x10,
            soc_mem_addr_get(0, SOC_MEM_MCAST_TABLE, 0, soc_mem_block_any(0, SOC_MEM_MCAST_TABLE), index, nullptr));
        w32(0x08, count);
        // Beats are the 32-bit words taken from the pool for each entry, 7 for a full one. The
        // default is -1 and not 0 because 0 is a valid beat count.
        w32(0x04, static_cast<uint32_t>(beats >= 0 ? beats : soc_mem_entry_words(0, SOC_MEM_MCAST_TABLE)));
        w32(0x00, SOC_DMA_CTRL_START);
    }
    // Returns the entry's first two 32-bit words as one value, the first word in the low half on a
    // little-endian host: {0x11, 0x22} reads as 0x2200000011. The buffer has 32 bytes, but an
    // entry fills only 28.
    uint64_t word0(uint32_t index) {
        uint64_t w[4] = {};
        EXPECT_EQ(sdk_mcast_entry_get(0, index, w, sizeof w), 28);
        return w[0];
    }
    // Kept in the fixture so that a test can initialise a recreated device with the same
    // callbacks.
    soc_cm_device_vectors_t vectors_{};
};

// The view splits the 131072 entries into 4 arrays of 32768. Array 2, entry 0x2345 is therefore
// table index 2 * 0x8000 + 0x2345 = 0x12345.
TEST_F(SdkMcast, TheTableAndItsViewAreOneMemory) {
    EXPECT_EQ(soc_mem_index_max(0, SOC_MEM_MCAST_TABLE), 131071);
    EXPECT_EQ(soc_mem_index_max(0, SOC_MEM_FE9600_MCAST_VIEW), 32767);
    EXPECT_EQ(soc_mem_entry_bytes(0, SOC_MEM_FE9600_MCAST_VIEW), 28);
    EXPECT_STREQ(soc_mem_ufname(0, SOC_MEM_MCAST_TABLE), "MCAST_TABLE");
    uint32_t entry[7] = {0x11, 0x22};
    // Index 0x12345: array 2, entry 0x2345 of the view.
    ASSERT_EQ(soc_mem_array_write(0, SOC_MEM_FE9600_MCAST_VIEW, 2, -1, 0x2345, entry), 0);
    EXPECT_EQ(word0(0x12345), 0x2200000011ull);
    uint32_t back[7] = {};
    ASSERT_EQ(soc_mem_array_read(0, SOC_MEM_FE9600_MCAST_VIEW, 2, -1, 0x2345, back), 0);
    EXPECT_EQ(back[1], 0x22u);
    // A run of entries, and indexes beyond an array.
    std::vector<uint32_t> run(7 * 3);
    // Both ends of the range are included, so 0x2344 to 0x2346 gives three entries of 7 words.
    // run[7] is the first word of the middle one, the entry written above.
    ASSERT_EQ(soc_mem_array_read_range(0, SOC_MEM_FE9600_MCAST_VIEW, 2, -1, 0x2344, 0x2346, run.data()), 0);
    EXPECT_EQ(run[7], 0x11u);
    // Index 32768 and array 4 are each one past the last valid value, and a range whose end lies
    // before its start is refused too.
    EXPECT_EQ(soc_mem_array_read(0, SOC_MEM_FE9600_MCAST_VIEW, 0, -1, 32768, back), SDK_E_PARAM);
    EXPECT_EQ(soc_mem_array_read(0, SOC_MEM_FE9600_MCAST_VIEW, 4, -1, 0, back), SDK_E_PARAM);
    EXPECT_EQ(soc_mem_array_read_range(0, SOC_MEM_FE9600_MCAST_VIEW, 0, -1, 5, 4, run.data()), SDK_E_PARAM);
}

// The driver downloads its whole fgid image, mostly zero entries, into the
// table: only the pages of entries that change may become resident.
TEST_F(SdkMcast, ATableWrittenWithZerosTakesNoMemory) {
    const uint32_t entries = static_cast<uint32_t>(soc_mem_index_max(0, SOC_MEM_MCAST_TABLE)) + 1;
    const uint32_t zero[7] = {};
    uint32_t entry[7];
    // This read comes before the baseline so that the cost of creating the table is not counted
    // against the zero writes.
    ASSERT_EQ(sdk_mcast_entry_get(0, 0, entry, sizeof entry), 28);  // the table made
    const long before = fabric_test::rss_anon_kib();
    ASSERT_GT(before, 0);
    // An entry in every page of the table (128 entries of 28 bytes are less than a page).
    for (uint32_t i = 0; i < entries; i += 128) ASSERT_EQ(sdk_mcast_entry_set(0, i, zero, sizeof zero), 0) << i;
    // The whole table is 131072 * 28 bytes = 3584 KiB. If zero writes touched its pages, nearly
    // all of that would show here; the 512 KiB limit leaves room for unrelated allocations.
    const long taken = fabric_test::rss_anon_kib() - before;
    EXPECT_LT(taken, 512) << "a table of " << entries * sizeof zero / 1024 << " KiB written with zeros took " << taken
                          << " KiB";
    // A written entry still changes, part of it or all of it back to zero.
    const uint32_t full[7] = {1, 2, 3, 4, 5, 6, 7};
    // Guards against skipping zero writes altogether: zeros over existing data must still take
    // effect, at the first entry, one in the middle and the last.
    for (uint32_t index : {0u, 4097u, entries - 1}) {
        ASSERT_EQ(sdk_mcast_entry_set(0, index, full, sizeof full), 0);
        EXPECT_EQ(word0(index), 0x0000000200000001ull) << index;
        // Only 8 bytes are written, so words 0 and 1 become zero while words 2 to 6 keep their
        // values; back[6] is still 7.
        ASSERT_EQ(sdk_mcast_entry_set(0, index, zero, 8), 0);
        uint32_t back[7] = {};
        ASSERT_EQ(soc_mem_array_read(0, SOC_MEM_MCAST_TABLE, 0, -1, static_cast<int>(index), back), 0);
        EXPECT_EQ(back[0] | back[1], 0u) << index;
        EXPECT_EQ(back[6], 7u) << index;
        ASSERT_EQ(sdk_mcast_entry_set(0, index, zero, sizeof zero), 0);
        EXPECT_EQ(word0(index), 0u) << index;
    }
}

// Entries lie packed in the pool, 28 bytes apart, so the loop marks the first byte of three
// entries with 1, 2 and 3. Nothing may reach the table before the poll that reports DONE.
TEST_F(SdkMcast, TheChannelCopiesEntriesAfterItsPolls) {
    for (uint32_t i = 0; i < 3; i++) g_pool[64 + 28 * i] = static_cast<uint8_t>(i + 1);
    start(8192, 3, 64);
    sdk_mcast_dma_state_t st;
    ASSERT_EQ(sdk_mcast_dma_state(0, &st), 0);
    EXPECT_EQ(st.busy, 1u);
    // last_index is the index where the transfer starts, not 8194 where it ends.
    EXPECT_EQ(st.last_index, 8192u);
    EXPECT_EQ(r32(0x24), 0u);  // first poll
    EXPECT_EQ(word0(8192), 0u);
    EXPECT_EQ(r32(0x24), SOC_DMA_STAT_DONE);  // second poll: copied
    EXPECT_EQ(word0(8192), 1u);
    EXPECT_EQ(word0(8194), 3u);
    // The entry just after the three copied ones shows that the count is respected.
    EXPECT_EQ(word0(8195), 0u);
    // The status is the channel's: a write leaves it.
    w32(0x24, 0);
    EXPECT_EQ(r32(0x24), SOC_DMA_STAT_DONE);
    ASSERT_EQ(sdk_mcast_dma_state(0, &st), 0);
    EXPECT_EQ(st.completed, 1u);
    EXPECT_EQ(st.busy, 0u);
}

// polls_to_end is the number of the status read that first shows the final status. With 60, reads
// 1 to 59 give 0 and read 60 gives DONE; with 0, a hundred reads all give 0.
TEST_F(SdkMcast, InjectedErrorNeverDoneAndSlowTransfers) {
    g_pool[0] = 9;
    struct Case {
        const char *mode;
        int on;
        int polls_to_end;  // 0: never ends
        uint32_t status;
        uint64_t copied;
    } cases[] = {
        {"error", 1, 2, SOC_DMA_STAT_ERROR, 0},
        {"never", 1, 0, 0, 0},
        {"polls", 60, 60, SOC_DMA_STAT_DONE, 9},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        // Injected modes are cleared before each case so that one case's failure mode does not
        // carry into the next.
        ASSERT_EQ(sdk_mcast_dma_inject(0, "clear", 0), 0);
        uint64_t zero[1] = {0};
        ASSERT_EQ(sdk_mcast_entry_set(0, 5, zero, 8), 0);
        ASSERT_EQ(sdk_mcast_dma_inject(0, c.mode, c.on), 0);
        start(5, 1, 0);
        const int polls = c.polls_to_end == 0 ? 100 : c.polls_to_end;
        for (int i = 1; i < polls; i++) ASSERT_EQ(r32(0x24), 0u) << i;
        EXPECT_EQ(r32(0x24), c.status);
        EXPECT_EQ(word0(5), c.copied);
        // A channel that never ends is stopped, copying nothing.
        EXPECT_EQ(cmicx_sbusdma_stop(0, 0, 0), 0);
        sdk_mcast_dma_state_t st;
        ASSERT_EQ(sdk_mcast_dma_state(0, &st), 0);
        EXPECT_EQ(st.busy, 0u);
    }
    // A poll count of 0 and an unknown mode name are both refused with a plain -1.
    EXPECT_EQ(sdk_mcast_dma_inject(0, "polls", 0), -1);
    EXPECT_EQ(sdk_mcast_dma_inject(0, "sometimes", 1), -1);
}

// A transfer fills whole entries (what its beats leave out cleared), or,
// not fitting the table or the pool, ends in error and writes none.
TEST_F(SdkMcast, ATransferWritesWholeEntriesOrNone) {
    const uint32_t entries = static_cast<uint32_t>(soc_mem_index_max(0, SOC_MEM_MCAST_TABLE)) + 1;
    struct Case {
        const char *what;
        uint32_t index, count;
        int beats;
        size_t off;  // in the pool; past it: a bus address of no host memory
        uint32_t status;
        bool copied;
    } cases[] = {
        {"every word", 100, 3, 7, 0, SOC_DMA_STAT_DONE, true},
        {"two words of seven", 200, 3, 2, 0, SOC_DMA_STAT_DONE, true},
        {"no word", 300, 2, 0, 0, SOC_DMA_STAT_DONE, true},
        {"the last entries", entries - 3, 3, 7, 0, SOC_DMA_STAT_DONE, true},
        {"past the table's end", entries - 2, 3, 7, 0, SOC_DMA_STAT_ERROR, false},
        {"more words than an entry", 400, 2, 8, 0, SOC_DMA_STAT_ERROR, false},
        {"outside the pool", 500, 1, 7, g_pool.size() + 4096, SOC_DMA_STAT_ERROR, false},
    };
    // The old value is non-zero, so a word cleared by the transfer can be told from a word it
    // never touched.
    const uint32_t old[7] = {0xee, 0xee, 0xee, 0xee, 0xee, 0xee, 0xee};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The largest transfer that copies uses 84 bytes, so the bytes it reads run from 1 to 84,
        // all different and none zero. A shifted or missing word therefore shows up.
        for (size_t i = 0; i < 64 * 8; i++) g_pool[i] = static_cast<uint8_t>(i + 1);
        // Clipped to the table: the case starting at 131070 with count 3 has only two real entries
        // to prepare and check.
        const uint32_t last = std::min(c.index + c.count, entries);
        for (uint32_t e = c.index; e < last; e++) ASSERT_EQ(sdk_mcast_entry_set(0, e, old, sizeof old), 0);
        // The offset is added after the translation because l2p would turn a pointer outside the
        // pool into 0. This way the channel gets a non-zero address that p2l rejects.
        const uintptr_t pa = l2p(nullptr, g_pool.data()) + c.off;
        w32(0x00, 0);
        w32(0x14, static_cast<uint32_t>(pa));
        w32(0x10, soc_mem_addr_get(0, SOC_MEM_MCAST_TABLE, 0, 0, static_cast<int>(c.index), nullptr));
        w32(0x08, c.count);
        w32(0x04, static_cast<uint32_t>(c.beats));
        w32(0x00, SOC_DMA_CTRL_START);
        // A transfer that fails takes two polls as well: the first read still gives 0.
        EXPECT_EQ(r32(0x24), 0u);
        EXPECT_EQ(r32(0x24), c.status);
        for (uint32_t e = c.index; e < last; e++) {
            uint32_t got[7] = {};
            ASSERT_EQ(sdk_mcast_entry_get(0, e, got, sizeof got), 28);
            const uint32_t n = c.copied ? static_cast<uint32_t>(c.beats) : 0;
            for (uint32_t w = 0; w < 7; w++) {
                uint32_t want = old[w];
                if (c.copied) want = 0;
                // The source is packed by beats, not by entry size. With 2 beats, word 1 of entry
                // 201 comes from pool word 1 * 2 + 1 = 3, which is 0x100f0e0d, and words 2 to 6
                // are expected to be zero.
                if (w < n) memcpy(&want, g_pool.data() + ((e - c.index) * n + w) * 4, 4);
                EXPECT_EQ(got[w], want) << "entry " << e << " word " << w;
            }
        }
    }
}

// The device is destroyed with a transfer still busy and an entry written. The new unit 0 must
// inherit neither.
TEST_F(SdkMcast, TheTableAndTheChannelGoWithTheDevice) {
    start(0, 1, 0);
    ASSERT_EQ(soc_mem_array_write(0, SOC_MEM_MCAST_TABLE, 0, -1, 7, std::vector<uint32_t>(7, 1).data()), 0);
    ASSERT_EQ(soc_cm_device_destroy(0), 0);
    ASSERT_EQ(soc_cm_device_create_id(kFe9600, 1, nullptr, 0), 0);
    ASSERT_EQ(soc_cm_device_init(0, &vectors_), 0);
    EXPECT_EQ(word0(7), 0u);
    sdk_mcast_dma_state_t st;
    ASSERT_EQ(sdk_mcast_dma_state(0, &st), 0);
    EXPECT_EQ(st.busy, 0u);
}

TEST_F(SdkMcast, LocksAreTheUnitsAndOwned) {
    sal_mutex_t mem = soc_mem_lock_get(0, SOC_MEM_MCAST_TABLE);
    sal_mutex_t dma = soc_tslam_dma_lock_get(0);
    ASSERT_NE(mem, nullptr);
    ASSERT_NE(dma, nullptr);
    EXPECT_NE(mem, dma);
    EXPECT_EQ(soc_mem_lock_get(0, SOC_MEM_MCAST_TABLE), mem);
    EXPECT_EQ(soc_mem_lock_get(1, SOC_MEM_MCAST_TABLE), nullptr);  // no unit 1
    // A read of the table waits for the memory lock's holder.
    ASSERT_EQ(sal_mutex_take(mem, sal_mutex_FOREVER), 0);
    // The count is compared with this starting value, so misuse counted earlier does not matter.
    const size_t misuse = sdk_test_mutex_misuse_count();
    // The attempt needs a second thread, because a mutex can be taken again by its owner. A
    // timeout of 0 makes it return at once.
    std::thread other([&] { EXPECT_EQ(sal_mutex_take(mem, 0), SDK_E_TIMEOUT); });
    other.join();
    EXPECT_EQ(sal_mutex_give(mem), 0);
    EXPECT_EQ(sal_mutex_give(mem), SDK_E_ACCESS);  // a double release is refused
    EXPECT_EQ(sdk_test_mutex_misuse_count(), misuse + 1);
}

TEST_F(SdkMcast, GroupsAndTheirDestinations) {
    int g = 1001;
    EXPECT_EQ(bcm_multicast_create(0, BCM_MULTICAST_WITH_ID, &g), 0);
    EXPECT_EQ(bcm_multicast_create(0, BCM_MULTICAST_WITH_ID, &g), SDK_E_EXISTS);
    EXPECT_EQ(sdk_mcast_group_count(0), 1u);
    // Each destination is one bit of the entry: 0 and 3 give 0x9 in the first 64-bit word, and 64
    // is bit 0 of the second.
    const int dests[] = {0, 3, 64};
    ASSERT_EQ(bcm_fabric_multicast_set(0, g, 0, 3, dests), 0);
    uint64_t w[4] = {};
    ASSERT_EQ(sdk_mcast_entry_get(0, 1001, w, sizeof w), 28);
    EXPECT_EQ(w[0], 0x9ull);
    EXPECT_EQ(w[1], 0x1ull);
    // An entry of 28 bytes has 224 bits, so 223 is the highest destination and 224 is refused.
    const int bad[] = {224};
    EXPECT_EQ(bcm_fabric_multicast_set(0, g, 0, 1, bad), SDK_E_PARAM);
    // Group 131072 is one past the last table index. The destination list is empty, so the group
    // number alone causes the refusal.
    EXPECT_EQ(bcm_fabric_multicast_set(0, 131072, 0, 0, nullptr), SDK_E_PARAM);
    // The same number, 2, is accepted with bit 30 set and refused without it.
    EXPECT_EQ(bcm_fabric_modid_local_mapping_set(0, 0x40000000 | 2, 5), 0);
    EXPECT_EQ(bcm_fabric_modid_local_mapping_set(0, 2, 5), SDK_E_PARAM);
}

}  // namespace
