/*
 * Exercises DMA blocks taken from the BDE pool, PCI configuration access through callbacks
 * registered on a unit, and the pair of configuration file names. The DMA test resets the BDE at
 * both ends and the PCI test does likewise with the SDK, so pools and units do not carry over.
 * Each test walks from the state before set-up, through working calls, to refused ones.
 */
#include <gtest/gtest.h>

#include <map>

#include "bde_test.h"
#include "linux_bde.h"
#include "sal_config_file.h"
#include "sdk_dma.h"
#include "sdk_pci.h"
#include "sdk_shr.h"
#include "sdk_soc.h"
#include "sdk_test.h"

namespace {

TEST(SdkDma, BlocksOfTheBdePool) {
    bde_test_reset();
    EXPECT_EQ(sal_dma_alloc(64, "before the pool"), nullptr);
    ASSERT_EQ(linux_bde_instance_attach(0, 8), 0);
    void *p = sal_dma_alloc(1000, "Host Memory for FGIDs");
    ASSERT_NE(p, nullptr);
    linux_bde_ops_t *ops = nullptr;
    ASSERT_EQ(linux_bde_create(nullptr, &ops), 0);
    // Holds because p is the first block taken since the reset, so it starts where the pool
    // starts.
    EXPECT_EQ(ops->l2p(0, p), LINUX_BDE_DMA_PHYS_BASE);
    EXPECT_EQ(sal_dma_alloc(0, "empty"), nullptr);
    EXPECT_EQ(sal_dma_alloc(0x80000000u, "huge"), nullptr);
    sal_dma_free(p);
    sal_dma_free(&p);  // not a block: ignored
    EXPECT_EQ(bde_test_dma_in_use(), 0u);
    EXPECT_EQ(linux_bde_destroy(ops), 0);
    bde_test_reset();
}

// Kept at namespace scope because the callbacks capture nothing and could not reach a local map.
std::map<uint32_t, uint32_t> g_config;

TEST(SdkPci, ThroughTheUnitsOperations) {
    sdk_test_reset();
    g_config = {{4, 0x00100002}};
    ASSERT_EQ(soc_cm_device_create_id(0x8790, 1, nullptr, 2), 2);
    EXPECT_EQ(_pci_config_get32(2, 4), 0xFFFFFFFFu);  // no operations yet
    EXPECT_EQ(_pci_config_put32(2, 4, 6), SDK_E_UNIT);
    soc_cm_device_vectors_t v = {};
    v.pci_conf_read = [](soc_cm_dev_t *dev, uint32_t addr) { return dev->unit == 2 ? g_config[addr] : 0u; };
    v.pci_conf_write = [](soc_cm_dev_t *dev, uint32_t addr, uint32_t data) {
        if (dev->unit == 2) g_config[addr] = data;
    };
    ASSERT_EQ(soc_cm_device_init(2, &v), 0);
    EXPECT_EQ(_pci_config_get32(2, 4), 0x00100002u);
    EXPECT_EQ(_pci_config_put32(2, 4, 0x00100006), 0);
    EXPECT_EQ(g_config[4], 0x00100006u);
    // A read has no separate error result, so an absent unit gives all ones, just as unit 2 did
    // before its callbacks were registered.
    EXPECT_EQ(_pci_config_get32(3, 4), 0xFFFFFFFFu);
    EXPECT_EQ(_pci_config_put32(-1, 4, 0), SDK_E_UNIT);
    sdk_test_reset();
}

TEST(SdkConfigFile, NamesKept) {
    EXPECT_EQ(sal_config_file_set(nullptr, "t"), SDK_E_PARAM);
    ASSERT_EQ(sal_config_file_set("/opt/a.bcm", "/opt/b.bcm"), 0);
    EXPECT_STREQ(sal_config_file_test_name(), "/opt/a.bcm");
    EXPECT_STREQ(sal_config_file_test_temp_name(), "/opt/b.bcm");
    sal_config_file_test_fail(SDK_E_IO);
    EXPECT_EQ(sal_config_file_set("/opt/c.bcm", nullptr), SDK_E_IO);
    sal_config_file_test_fail(0);
    // The failed call for c.bcm must leave the earlier name in place.
    EXPECT_STREQ(sal_config_file_test_name(), "/opt/a.bcm");
}

}  // namespace
