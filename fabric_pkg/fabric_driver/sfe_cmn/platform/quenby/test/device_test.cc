// Unit set-up, the SDK's device-access operations and interrupts of
// discovered devices.
#include <gtest/gtest.h>

#include "bde_test.h"
#include "fabric_hal_pci.h"
#include "fabric_test_text.h"
#include "pcibus.h"
#include "sdk_pci.h"
#include "sdk_shr.h"
#include "sdk_test.h"
#include "yordel_fixture.h"

namespace {

using fabric_test::format;
using yordel_test::calls;
using yordel_test::hal_lines;
using yordel_test::has_line;

// The device vectors the SDK bring-up hands over for a unit.
soc_cm_device_vectors_t device_vectors() {
    // Zero-initialised, so a vector not assigned below stays null. The device type and base
    // address differ per unit and are filled in by create_unit.
    soc_cm_device_vectors_t v = {};
    v.read = fabric_hal_read;
    v.write = fabric_hal_write;
    v.iproc_read = fabric_hal_iproc_read;
    v.iproc_write = fabric_hal_iproc_write;
    v.pci_conf_read = fabric_hal_pci_conf_read;
    v.pci_conf_write = fabric_hal_pci_conf_write;
    v.salloc = fabric_hal_salloc;
    v.sfree = fabric_hal_sfree;
    v.sflush = fabric_hal_sflush;
    v.sinval = fabric_hal_sinval;
    v.l2p = fabric_hal_l2p;
    v.p2l = fabric_hal_p2l;
    v.interrupt_connect = fabric_hal_interrupt_connect;
    v.interrupt_disconnect = fabric_hal_interrupt_disconnect;
    return v;
}

// Offset 4 of PCI config space holds the command register in its low 16 bits and the status
// register above, hence the mask. Bit 1 (0x2) enables memory access and bit 2 (0x4) bus mastering.
// The argument is the simulated bus's ASIC number, which on this card equals the logical unit and
// not the BDE device.
uint32_t command_of(uint32_t asic) {
    uint32_t v = 0;
    EXPECT_EQ(pcibus_config_read(asic, 4, &v), 0);
    return v & 0xffff;
}

// After SetUp the table is filled but no SDK unit exists, so a test that goes through soc_control
// or an SDK write has to call create_unit first.
class Devices : public yordel_test::HalTest {
protected:
    void SetUp() override {
        HalTest::SetUp();
        bind_and_discover();
    }
    // Creates SDK unit u over its entry with the device vectors.
    void create_unit(int u) {
        // A failed ASSERT here returns from this helper alone; the calling test carries on, so the
        // first failure reported is the one to look at.
        ASSERT_EQ(fabric_hal_libudrv_init(u, &table_[u]), 0);
        // Success is the unit number itself, not 0; failures are SDK error codes.
        ASSERT_EQ(fabric_hal_device_create(u, &table_[u]), u);
        soc_cm_device_vectors_t v = device_vectors();
        // Works on the local vectors, so it has to run before soc_cm_device_init receives them.
        fabric_hal_pci_bus_features_set(u, &table_[u], &v);
        v.dev_type = fabric_hal_get_dev_type(u, &table_[u]);
        v.base_address = fabric_hal_get_base_addr(u, &table_[u]);
        ASSERT_EQ(soc_cm_device_init(u, &v), 0);
    }
};

TEST_F(Devices, SdkUnitsReachTheirOwnDevice) {
    // Unit 1 is BDE device 2, so a mix-up of the two numberings shows; unit 0 is device 0 and
    // would hide it.
    create_unit(1);  // the ASIC on bus 4, BDE device 2
    soc_cm_dev_t *dev = &soc_control[1]->dev;
    // The cookie is the table entry, which is how a vector given just the SDK device gets back to
    // the BDE and its device number.
    EXPECT_EQ(dev->cookie, &table_[1]);
    EXPECT_EQ(soc_control[1]->vectors.dev_type, LINUX_BDE_PCI_DEV_TYPE | LINUX_BDE_SWITCH_DEV_TYPE);
    EXPECT_EQ(soc_control[1]->vectors.base_address, table_[1].base_addr);
    EXPECT_TRUE(has_line(hal_lines(),
                         "\nfabric_hal_libudrv_init(1): sal_cm_device_supported() test passed for "
                         "device_id 0x8790 rev_id 0x1\n"));

    const soc_cm_device_vectors_t &v = soc_control[1]->vectors;
    v.write(dev, 0x40, 0x1234);
    EXPECT_EQ(v.read(dev, 0x40), 0x1234u);
    EXPECT_EQ(table_[1].dev_info->bde_ops->read(2, 0x40), 0x1234u);  // the BDE's device 2
    // BDE device 1 belongs to unit 2. Had the unit number been passed on as the device number,
    // 0x1234 would have landed here.
    EXPECT_EQ(table_[1].dev_info->bde_ops->read(1, 0x40), 0u);
    v.iproc_write(dev, 0x1000, 9);
    EXPECT_EQ(v.iproc_read(dev, 0x1000), 9u);
    // Config word 0 has the device id in the upper half (0x8790) and the vendor id in the lower
    // (0x14e4).
    EXPECT_EQ(v.pci_conf_read(dev, 0), 0x879014e4u);
    // The low four bits, 0xc, are the BAR's flags (64-bit, prefetchable). The rest, 0x04800000, is
    // the low half of the physical address 0x3804800000.
    EXPECT_EQ(_pci_config_get32(1, 0x18), 0x0480000cu);  // BAR2 of bus 4

    void *p = v.salloc(dev, 256, "dma");
    ASSERT_NE(p, nullptr);
    const uintptr_t phys = v.l2p(dev, p);
    EXPECT_GE(phys, LINUX_BDE_DMA_PHYS_BASE);
    EXPECT_EQ(v.p2l(dev, phys), p);
    EXPECT_EQ(fabric_hal_l2p(nullptr, p), phys);  // no device: entry 0's BDE
    EXPECT_EQ(fabric_hal_p2l(nullptr, phys), p);
    EXPECT_EQ(v.sflush(dev, p, 256), 0);
    v.sfree(dev, p);
    // The pool's count returns to zero, so sfree gave back the whole block that salloc took.
    EXPECT_EQ(bde_test_dma_in_use(), 0u);
    EXPECT_TRUE(has_line(hal_lines(), "fabric_salloc unit 1 size 256 name dma\n\n"));
    EXPECT_EQ(v.interrupt_disconnect(dev), 0);
    EXPECT_TRUE(has_line(hal_lines(), "fabric_interrupt_disconnect unit 1\n\n"));
}

// The register goes 0x2, 0x6, 0x2, 0x6, 0x4, 0x6, 0x0 through the calls below. Each master or
// memory call changes its own bit and keeps the other, while unit enable and disable change both.
TEST_F(Devices, CommandRegister) {
    create_unit(2);  // bus 2, BDE device 1
    EXPECT_EQ(command_of(2), 0x0002u);
    // Through the BDE with the entry's device, not the unit's number.
    EXPECT_EQ(fabric_hal_unit_enable(2, &table_[2]), 0);
    EXPECT_EQ(command_of(2), 0x0006u);
    // ASIC 1 is BDE device 2, the one that would have changed if unit number 2 had been used as
    // the device.
    EXPECT_EQ(command_of(1), 0x0002u);
    EXPECT_TRUE(has_line(hal_lines(), "fabric_hal_unit_enable(): unit 2 cmd old 0x2 new 0x6 rv: 0\n\n"));
    // Through the SDK.
    EXPECT_EQ(fabric_hal_unit_master_disable(2, &table_[2]), 0);
    EXPECT_EQ(command_of(2), 0x0002u);
    EXPECT_EQ(fabric_hal_unit_master_enable(2, &table_[2]), 0);
    EXPECT_EQ(fabric_hal_unit_memory_disable(2, &table_[2]), 0);
    EXPECT_EQ(command_of(2), 0x0004u);
    EXPECT_EQ(fabric_hal_unit_memory_enable(2, &table_[2]), 0);
    EXPECT_EQ(fabric_hal_unit_disable(2, &table_[2]), 0);
    EXPECT_EQ(command_of(2), 0x0000u);
    EXPECT_TRUE(has_line(hal_lines(), "fabric_hal_unit_disable(): unit 2 cmd old 0x6 new 0x0 rv: 0\n\n"));
    // A unit the SDK does not know: the write fails.
    EXPECT_EQ(fabric_hal_unit_disable(0, &table_[0]), SDK_E_UNIT);
    fabric_pci_info_t empty = {};
    // An entry without a device record and a null entry both give -1, unlike the SDK error for an
    // unknown unit above.
    EXPECT_EQ(fabric_hal_unit_enable(0, &empty), -1);
    EXPECT_EQ(fabric_hal_unit_memory_disable(0, nullptr), -1);
}

TEST_F(Devices, InterruptsReachTheDriverWithTheLogicalUnit) {
    // Unit 0 is left out on purpose, so that raising its interrupt at the end finds no handler.
    for (int u : {1, 2}) EXPECT_EQ(fabric_hal_interrupt_attach(u, &table_[u]), 0);
    EXPECT_TRUE(has_line(hal_lines(), "fabric_interrupt_connect unit 1. Status: 0\n\n"));
    ASSERT_EQ(bde_test_raise(2), 0);  // BDE device 2 is unit 1
    ASSERT_EQ(bde_test_raise(1), 0);
    // The call log is read after this wait, because a raise that returned 0 does not yet show that
    // the handler has run.
    bde_test_wait_delivered();
    EXPECT_EQ(calls().take(), (std::vector<std::string>{"irqm_all_device_handler 1", "irqm_all_device_handler 2"}));
    EXPECT_EQ(bde_test_raise(0), -3);  // not connected
}

TEST_F(Devices, FailuresAndMissingOperations) {
    sdk_test_fail("soc_cm_device_create_id", 0, SDK_E_RESOURCE, 1);
    EXPECT_EQ(fabric_hal_device_create(0, &table_[0]), SDK_E_RESOURCE);
    EXPECT_TRUE(has_line(hal_lines(), format("soc_cm_device_create_id unit 0 devid 8790 rev 1 failed: %s rc 0x0\n\n",
                                             sdk_errmsg(SDK_E_RESOURCE))));
    EXPECT_EQ(fabric_hal_device_create(14, &table_[0]), SDK_E_UNIT);

    // A BDE without flush, invalidate and address conversion.
    linux_bde_ops_t bare = *table_[0].dev_info->bde_ops;
    bare.sflush = nullptr;
    bare.sinval = nullptr;
    bare.l2p = nullptr;
    bare.p2l = nullptr;
    linux_bde_ops_t *const real = table_[0].dev_info->bde_ops;
    // Up to the restore there are only EXPECTs: an ASSERT could return early and leave the entry
    // pointing at the dead local copy.
    table_[0].dev_info->bde_ops = &bare;
    soc_cm_dev_t dev = {0, 0x8790, 1, &table_[0]};
    int word = 0;
    // A missing flush or invalidate counts as success, whereas a missing conversion gives address
    // 0 or a null pointer, which callers have to check.
    EXPECT_EQ(fabric_hal_sflush(&dev, &word, 4), 0);
    EXPECT_EQ(fabric_hal_sinval(&dev, &word, 4), 0);
    EXPECT_EQ(fabric_hal_l2p(&dev, &word), 0u);
    EXPECT_EQ(fabric_hal_p2l(&dev, 0x1000), nullptr);
    EXPECT_EQ(fabric_hal_l2p(nullptr, &word), 0u);
    table_[0].dev_info->bde_ops = real;

    // No entry 0 at all (before discovery): nothing to convert with.
    fabric_dev_info_t *const info = table_[0].dev_info;
    // The record is kept in info and put back, since the table holds the pointer to it and later
    // calls use the entry again.
    table_[0].dev_info = nullptr;
    EXPECT_EQ(fabric_hal_l2p(nullptr, &word), 0u);
    // All ones is also what a PCI read of an absent device gives, so callers see one pattern for
    // both.
    EXPECT_EQ(fabric_hal_read(&dev, 0), 0xFFFFFFFFu);
    EXPECT_EQ(fabric_hal_libudrv_init(0, &table_[0]), SDK_E_PARAM);
    table_[0].dev_info = info;

    // Fixed answers of the unit set-up.
    EXPECT_EQ(fabric_hal_msi_attach(0), 0);
    EXPECT_EQ(fabric_hal_hotplug_attach(0), -1);
    EXPECT_EQ(fabric_hal_device_detach(0), -1);
    EXPECT_EQ(fabric_hal_aer_handler(0), 0);
    EXPECT_EQ(fabric_hal_get_device_status(0), 2);
    EXPECT_EQ(fabric_hal_libudrv_clean(0), 0);
    EXPECT_EQ(fabric_hal_interrupt_connect(&dev, nullptr, nullptr), 0);
    EXPECT_EQ(fabric_spi_read(0, 0, nullptr, 0), 0);
}

TEST_F(Devices, DestroyedBdeIsUsedByNoEntry) {
    linux_bde_ops_t *ops = table_[0].dev_info->bde_ops;
    ASSERT_EQ(ops, table_[2].dev_info->bde_ops);
    // Destroying through entry 0 has to clear the pointer in the records of the other entries too,
    // or they would keep a dangling one.
    fabric_bde_destroy(&table_[0]);
    for (int u = 0; u < 3; u++) EXPECT_EQ(table_[u].dev_info->bde_ops, nullptr) << u;
    EXPECT_EQ(bde_test_instances(), 0);
    // The device records are still there, so it is the missing BDE that makes an entry count as
    // empty.
    EXPECT_EQ(fabric_hal_get_num_devices_discovered(table_), 0u);
    EXPECT_EQ(fabric_hal_unit_enable(0, &table_[0]), -1);
}

}  // namespace
