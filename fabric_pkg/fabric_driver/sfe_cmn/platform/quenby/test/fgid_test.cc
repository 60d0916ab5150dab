// The fgid DMA region of the local fabric group and its entries.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <string.h>

#include "bde_test.h"
#include "ctlchan_test.h"
#include "fabric_test_memory.h"
#include "sdk_dma.h"
#include "sfe_hal_fgid.h"
#include "sfe_trace.h"
#include "yordel_fixture.h"

namespace {

using yordel_test::has_line;

// The tests share the process-wide driver record and ASIC class with the HAL. The class decides
// the fabric group, the entry size and so the size of the image, and has to be set before region()
// is called.
class Fgid : public yordel_test::HalTest {
protected:
    void SetUp() override {
        HalTest::SetUp();
        bind_and_discover();
        sfe_hal_get_max_fgids_supported(&kolvane_info_p->max_fgids);
        kolvane_info_p->card_group_type = 16;
        ctx_ = sfe_fgid_dma_context_t{};
    }
    void TearDown() override {
        // The class outlives the fixture, so it goes back to 0 for the tests that follow.
        sfe_hal_set_drvr_asic_class(0);
        HalTest::TearDown();
    }
    // Allocates the images for the local fabric group and returns the HAL's code, 0 for success.
    // The result lands in ctx_ under the group's number (7 or 1), not under index 0.
    uint32_t region() {
        uint8_t count = 0, flag = 0;
        sfe_hal_get_num_mcast_groups(&count, &flag);
        EXPECT_EQ(count, 1);
        EXPECT_EQ(flag, 1);
        return sfe_hal_get_group_dma_addr_region(count, &ctx_);
    }
    sfe_fgid_dma_context_t ctx_;
};

TEST_F(Fgid, Fe9600RegionIsGroupSevenInTheBdePool) {
    sfe_hal_set_drvr_asic_class(3);
    EXPECT_EQ(sfe_hal_get_my_fabric_group(), 7u);
    // 0x20000 fgids of 28 bytes each: 131072 x 28 = 3670016.
    EXPECT_EQ(sfe_hal_get_max_fgid_dma_mem_size(kolvane_info_p->max_fgids), 3670016u);
    EXPECT_TRUE(has_line(ktrail_test_lines(sfe_ktrail_buf_name(SFE_TRC_FGID, SFE_TRC_KIND_INFO)),
                         "sfe_hal_get_max_fgid_dma_mem_size: 3670016\n"));
    ASSERT_EQ(region(), 0u);
    // The SDK's allocator served it: memory of the BDE's pool.
    EXPECT_EQ(bde_test_dma_in_use(), 3670016u);
    EXPECT_GE(ctx_.dma_phys_addr[7], LINUX_BDE_DMA_PHYS_BASE);
    EXPECT_EQ(fabric_hal_l2p(nullptr, ctx_.dma_group[7].dma_mem), ctx_.dma_phys_addr[7]);
    for (int g = 0; g < 7; g++) {
        EXPECT_EQ(ctx_.dma_phys_addr[g], 0u) << g;
        EXPECT_EQ(ctx_.dma_group[g].dma_mem, nullptr) << g;
    }

    // Fgid 5 starts at 5 x 28 = 140. The two 64-bit words go to 140 and 148, the first 16 of the
    // entry's 28 bytes.
    ASSERT_EQ(sfe_hal_prepare_fgid_dma_mem(5, 0x1122334455667788ull, 0xA1B2C3D4E5F60718ull, &ctx_, nullptr), 0u);
    const uint8_t *mem = static_cast<const uint8_t *>(ctx_.dma_group[7].dma_mem);
    uint64_t word = 0;
    // Offset 140 is not a multiple of 8, so the word is copied out and not read through a 64-bit
    // pointer.
    memcpy(&word, mem + 140, 8);
    EXPECT_EQ(word, 0x1122334455667788ull);
    memcpy(&word, mem + 148, 8);
    EXPECT_EQ(word, 0xA1B2C3D4E5F60718ull);
    EXPECT_EQ(mem[140], 0x88);  // little-endian
    uint8_t entry[32];
    // The pattern makes a copy longer than the entry visible in the byte after it.
    memset(entry, 0xEE, sizeof entry);
    ASSERT_EQ(sfe_hal_get_fgid_bitmap_s3(entry, 0, 5, &ctx_), 0u);
    EXPECT_EQ(memcmp(entry, mem + 140, 28), 0);
    EXPECT_EQ(entry[28], 0xEE);  // 28 bytes copied
    uint8_t wrapped[32] = {};
    // Reading wraps where writing refuses: 0x20000 + 5 gives the entry of fgid 5, while prepare
    // answers 11 for 0x20000.
    ASSERT_EQ(sfe_hal_get_fgid_bitmap_s3(wrapped, 2, 0x20000 + 5, &ctx_), 0u);
    EXPECT_EQ(memcmp(wrapped, entry, 28), 0);

    // The image ends at max_fgids: nothing is written beyond it.
    EXPECT_EQ(sfe_hal_prepare_fgid_dma_mem(0x20000, 1, 1, &ctx_, nullptr), 11u);
    EXPECT_EQ(sfe_hal_prepare_fgid_dma_mem(0xFFFFFFFF, 1, 1, &ctx_, nullptr), 11u);
}

// The image is cleared without being made resident: fresh pool pages stay
// unmapped until an fgid is written, and a block the pool gives again comes
// back zero wherever it was written before.
TEST_F(Fgid, TheImageTakesMemoryForTheFgidsWritten) {
    sfe_hal_set_drvr_asic_class(3);
    const size_t size = sfe_hal_get_max_fgid_dma_mem_size(kolvane_info_p->max_fgids);
    // Taken before the allocation, so the difference covers the image and the writes to it.
    const long before = fabric_test::rss_anon_kib();
    ASSERT_GT(before, 0);
    ASSERT_EQ(region(), 0u);
    // The byte offsets are 0, 252000 and 3669988: the start, the inside and the last entry of the
    // image, on pages far apart.
    for (uint32_t fgid : {0u, 9000u, 0x1FFFFu})
        ASSERT_EQ(sfe_hal_prepare_fgid_dma_mem(fgid, ~0ull, ~0ull, &ctx_, nullptr), 0u);
    const long taken = fabric_test::rss_anon_kib() - before;
    // Clearing the image by writing to it would make all 3584 KiB resident, far above this limit.
    EXPECT_LT(taken, 512) << "an image of " << size / 1024 << " KiB holding three fgids took " << taken << " KiB";

    void *first = ctx_.dma_group[7].dma_mem;
    sal_dma_free(first);
    // The context still holds the addresses of the block just freed, so it is emptied before the
    // next allocation.
    ctx_ = sfe_fgid_dma_context_t{};
    ASSERT_EQ(region(), 0u);
    // The zero check below means something only for memory that was written before. Another block
    // could be zero merely for being fresh.
    ASSERT_EQ(ctx_.dma_group[7].dma_mem, first) << "the pool gives the same block again";
    const uint8_t *mem = static_cast<const uint8_t *>(first);
    size_t nonzero = 0;
    for (size_t i = 0; i < size; i++) nonzero += mem[i] != 0;
    EXPECT_EQ(nonzero, 0u);
}

TEST_F(Fgid, Fe3200AndTheCardGroupGate) {
    // Classes 0 and 2 behave alike: group 1 and 20 bytes per fgid, 131072 x 20 = 2621440. The loop
    // leaves class 2 set for the rest of the test.
    for (uint32_t cls : {0u, 2u}) {
        sfe_hal_set_drvr_asic_class(cls);
        EXPECT_EQ(sfe_hal_get_my_fabric_group(), 1u);
        EXPECT_EQ(sfe_hal_get_max_fgid_dma_mem_size(kolvane_info_p->max_fgids), 2621440u);
    }
    ASSERT_EQ(region(), 0u);
    EXPECT_NE(ctx_.dma_group[1].dma_mem, nullptr);
    EXPECT_EQ(ctx_.dma_group[7].dma_mem, nullptr);
    kolvane_info_p->card_group_type = 2;
    ASSERT_EQ(sfe_hal_prepare_fgid_dma_mem(3, 0xFF, 0x1, &ctx_, nullptr), 0u);
    const uint8_t *mem = static_cast<const uint8_t *>(ctx_.dma_group[1].dma_mem);
    EXPECT_EQ(mem[60], 0xFF);  // fgid 3 at 3 x 20
    // The second word follows 8 bytes after the first, at 60 + 8.
    EXPECT_EQ(mem[68], 0x01);
    kolvane_info_p->card_group_type = 8;  // the fe3200 migration group only: skipped
    // A skipped write still returns 0, so the caller cannot tell it from one that was done. Fgid 4
    // would be at 4 x 20 = 80.
    ASSERT_EQ(sfe_hal_prepare_fgid_dma_mem(4, 0xFF, 0x1, &ctx_, nullptr), 0u);
    EXPECT_EQ(mem[80], 0x00);

    // A group without an image.
    sfe_fgid_dma_context_t empty = {};
    kolvane_info_p->card_group_type = 2;
    EXPECT_EQ(sfe_hal_prepare_fgid_dma_mem(4, 0xFF, 0x1, &empty, nullptr), 13u);
    uint8_t entry[20];
    EXPECT_EQ(sfe_hal_get_fgid_bitmap_s3(entry, 0, 4, &empty), 13u);
}

TEST_F(Fgid, AllocationFailuresRecordNothing) {
    sfe_hal_set_drvr_asic_class(3);
    ASSERT_EQ(ctlchan_test_run("bde fail salloc -2"), "");
    // A failed allocation leaves both the pointer and the physical address of the group unset, so
    // a later prepare would meet a missing image and not a half-recorded one.
    EXPECT_EQ(region(), 13u);
    EXPECT_EQ(ctx_.dma_group[7].dma_mem, nullptr);
    EXPECT_EQ(ctx_.dma_phys_addr[7], 0u);

    // More groups than the context holds.
    EXPECT_EQ(sfe_hal_get_group_dma_addr_region(8, &ctx_), 13u);
    EXPECT_EQ(bde_test_dma_in_use(), 0u);

    // No BDE in entry 0: the address cannot be converted, the memory goes back.
    fabric_dev_info_t *info = table_[0].dev_info;
    table_[0].dev_info = nullptr;
    EXPECT_EQ(region(), 13u);
    // Both outputs start out non-zero, so that the null seen afterwards must come from the failing
    // call.
    uint64_t phys = 1;
    void *virt = &phys;
    EXPECT_EQ(sfe_dma_memory_get_info(&phys, &virt, 4096), 13u);
    EXPECT_EQ(virt, nullptr);
    EXPECT_EQ(bde_test_dma_in_use(), 0u);
    table_[0].dev_info = info;
    EXPECT_EQ(ctx_.dma_group[7].dma_mem, nullptr);

    // With entry 0 back the same call succeeds, and the two addresses it returns belong to one
    // block.
    ASSERT_EQ(sfe_dma_memory_get_info(&phys, &virt, 4096), 0u);
    EXPECT_EQ(fabric_hal_l2p(nullptr, virt), phys);
    // With no fgids there is no image to allocate, which is reported as the same failure, 13.
    kolvane_info_p->max_fgids = 0;
    EXPECT_EQ(region(), 13u);
}

TEST(FgidFallback, TheLibrarysAllocatorLosesToTheSdks) {
    // RTLD_NOLOAD gives a handle only if the library is already in the process, so the test looks
    // at the copy in use.
    void *lib = dlopen("libyordel.so", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(lib, nullptr);
    using alloc_t = void *(*)(unsigned int, const char *);
    // Looking the name up through the handle finds the library's own definition, whereas
    // &sal_dma_alloc takes the one the process resolves to.
    auto own = reinterpret_cast<alloc_t>(dlsym(lib, "sal_dma_alloc"));
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own, &sal_dma_alloc);  // the process's is the SDK's
    // The library's own version gives no memory, so regions can be allocated only as long as the
    // SDK's definition wins.
    EXPECT_EQ(own(64, "Host Memory for FGIDs"), nullptr);
    auto own_free = reinterpret_cast<void (*)(void *)>(dlsym(lib, "sal_dma_free"));
    // Takes a block straight from malloc, since this version's counterpart hands out none.
    own_free(malloc(16));  // released with the system allocator
    dlclose(lib);
}

TEST(FgidAnswers, Fixed) {
    uint32_t max = 0;
    sfe_hal_get_max_fgids_supported(&max);
    EXPECT_EQ(max, 0x20000u);
    // Slots 0 to 5 map to clients 1 to 6; from slot 6 on the answer is 10.
    for (uint32_t slot = 0; slot < 6; slot++) EXPECT_EQ(sfe_hal_fgid_get_client(slot), slot + 1);
    EXPECT_EQ(sfe_hal_fgid_get_client(6), 10u);
    EXPECT_EQ(sfe_hal_fgid_get_client(255), 10u);
    // The type is the low byte of the second argument: 0x1203 gives 0x03.
    EXPECT_EQ(sfe_hal_get_asic_type_for_fgid(9, 0x1203), 0x03);
    uint64_t a = 5, b = 6;
    EXPECT_EQ(sfe_hal_pcie_get_mcast_info(&a, &b), 0u);
    EXPECT_EQ(a + b, 0u);
    EXPECT_STREQ(sfe_host_memory_for_Fgid, "Host Memory for FGIDs");
    // One sum covers all these calls, so a failure here does not tell which of them stopped
    // answering 0.
    EXPECT_EQ(sfe_hal_get_fgid_bitmap_s2(nullptr, 0, 0, nullptr) + sfe_hal_replicate_fgid_dma_mem() +
                  fabric_hal_sfe_add_migration_group_type() + fabric_hal_sfe_rem_migration_group_type() +
                  sfe_hal_sfe_migration_supported() + sfe_hal_get_lrc_groups_bitmap() + sfe_hal_mmap_dma_memory() +
                  sfe_hal_ioread32(0, 0),
              0u);
}

}  // namespace
