// Discovery of the card's ASICs through real libpci over the simulated bus,
// and the BDE attach.
#include <gtest/gtest.h>
#include <unistd.h>

#include "bde_test.h"
#include "ctlchan_test.h"
#include "fabric_hal_pci.h"
#include "fabric_quenby_private.h"
#include "fabric_test_text.h"
#include "pcibus.h"
#include "sdk_hw.h"
#include "sdk_shr.h"
#include "sdk_soc.h"
#include "yordel_fixture.h"

namespace {

using fabric_test::format;
using fabric_test::SimCard;
using yordel_test::hal_lines;
using yordel_test::has_line;

// What discovery recorded: per filled entry "unit: bde dev, device/rev, phys".
std::vector<std::string> recorded(const fabric_pci_info_t *table) {
    // An entry that has a record must also have a BDE, as get_dev is called through it. The suffix
    // "(mismatch)" appears when the entry's base address differs from the BDE's, or its device
    // number from the record's, so comparing plain strings checks those two as well.
    std::vector<std::string> out;
    for (uint32_t u = 0; u < FABRIC_HAL_MAX_PCI_DEVICES; u++) {
        const fabric_pci_info_t &e = table[u];
        if (e.dev_info == nullptr) continue;
        const linux_bde_dev_t *d = e.dev_info->bde_ops->get_dev(e.bde_dev);
        out.push_back(format("%u: bde %d %04x/%u phys 0x%llx%s", u, e.bde_dev, e.dev_info->dev_id, e.dev_info->rev_id,
                             static_cast<unsigned long long>(d->phys_address),
                             e.base_addr == d->base_address && e.dev_info->bde_dev == static_cast<uint32_t>(e.bde_dev)
                                 ? ""
                                 : " (mismatch)"));
    }
    return out;
}

// SetUp binds without discovering, so each test can first change the bus or the board and then run
// the pass itself.
class Discovery : public yordel_test::HalTest {
protected:
    void SetUp() override {
        HalTest::SetUp();
        bind();
    }
    // Works on the fixture's table, so a repeated call meets the records of the previous pass
    // unless the test has cleared them.
    int discover(uint32_t pd, uint32_t required) { return fabric_hal_devices_discover(pd, required, 0, table_); }
};

TEST_F(Discovery, FindsTheCardsAsicsAtTheirBusAddresses) {
    uint8_t found = 0;
    ASSERT_EQ(fabric_hal_bde_instance_attach(&found), 0);
    EXPECT_EQ(found, 1);
    // One bit per BDE device: 0x7 is devices 0, 1 and 2.
    EXPECT_EQ(bde_test_attached_mask(), 0x7u);
    EXPECT_EQ(bde_test_dma_size_mb(), 8);
    // Attaching alone leaves multicast off; it reads 1 after the successful discovery below.
    EXPECT_EQ(sfe_hal_is_multicast_enabled(), 0);

    ASSERT_EQ(discover(27037, sfe_hal_max_fe_devices(27037)), 0);
    // Buses 1, 4, 2 are ASICs 0, 1, 2; the BDE numbers them by bus.
    EXPECT_EQ(recorded(table_),
              (std::vector<std::string>{"0: bde 0 8790/1 phys 0x3801800000", "1: bde 2 8790/1 phys 0x3804800000",
                                        "2: bde 1 8790/1 phys 0x3802800000"}));
    EXPECT_EQ(fabric_hal_get_num_devices_discovered(table_), 3u);
    EXPECT_EQ(fabric_devices_discovered, 1);
    EXPECT_EQ(sfe_hal_is_multicast_enabled(), 1);
    const auto lines = hal_lines();
    // BDE device 1 sits on bus 2, which is logical unit 2 on this board; device 2 on bus 4 is unit
    // 1. The card type 0x699d is 27037 in hex.
    EXPECT_TRUE(has_line(lines,
                         "fabric_get_device_instance_number: Convert phy unit 1 [pci bus id 2] to log unit 2, "
                         "pd card type: 0x699d\n\n"));
    EXPECT_TRUE(has_line(lines,
                         "fabric_get_device_instance_number: Convert phy unit 2 [pci bus id 4] to log unit 1, "
                         "pd card type: 0x699d\n\n"));
    // The device id is printed in decimal: 34704 is 0x8790.
    EXPECT_TRUE(has_line(lines, "\nfabric_hal_devices_discover: device id: 34704, found required devices: 3\n\n"));
    size_t pci_info = 0;
    // The comparison adds 1 for each line that contains the text, giving one line per ASIC.
    for (const std::string &l : lines) pci_info += l.find("):PCI info 0") != std::string::npos;
    EXPECT_EQ(pci_info, 3u);  // what libpci read from the dump

    // A second pass records the same devices in the same records.
    const fabric_dev_info_t *first = table_[1].dev_info;
    ASSERT_EQ(discover(27037, 3), 0);
    // The record is reused, not replaced, so pointers taken after the first pass stay good.
    EXPECT_EQ(table_[1].dev_info, first);
    // The second pass makes a BDE of its own, and the earlier one must go once the records have
    // moved over, or each pass would leave one more.
    EXPECT_EQ(bde_test_instances(), 1);  // the first pass's BDE is used by no entry now
}

TEST_F(Discovery, BoardsWithAndWithoutBusVectors) {
    // The bus number is visible in the physical address: bus 17 (0x11) gives 0x3811800000 and bus
    // 15 (0x0f) gives 0x380f800000. On 0x60020101 unit 0 is on bus 17, yet it is BDE device 1,
    // because the BDE counts from the lower bus.
    struct Case {
        uint32_t pd;
        std::vector<std::string> want;
    } cases[] = {
        {27002, {"0: bde 0 8950/2 phys 0x3801800000"}},
        {27043, {"0: bde 0 8790/1 phys 0x3801800000"}},
        {0x60020101, {"0: bde 1 8950/2 phys 0x3811800000", "1: bde 0 8950/2 phys 0x380f800000"}},
        {27004,
         {"0: bde 0 8950/2 phys 0x3801800000", "1: bde 1 8950/2 phys 0x3802800000", "2: bde 2 8950/2 phys 0x3803800000",
          "3: bde 3 8950/2 phys 0x3804800000", "4: bde 4 8950/2 phys 0x3805800000",
          "5: bde 5 8950/2 phys 0x3806800000"}},
    };
    for (const Case &c : cases) {
        // The old card has to be gone before the next is built. Assignment alone would construct
        // the new one first, with both alive at once.
        card_.reset();
        card_ = std::make_unique<SimCard>("0/FC0", SimCard::one_card_router(c.pd));
        ASSERT_EQ(pcibus_restore(), 0);
        for (fabric_pci_info_t &e : table_) {
            // Records are released with free, which accepts the null of an unused entry. Clearing
            // the entry then keeps a previous board's units out of recorded().
            free(e.dev_info);
            e = {};
        }
        ASSERT_EQ(discover(c.pd, sfe_hal_max_fe_devices(c.pd)), 0) << c.pd;
        EXPECT_EQ(recorded(table_), c.want) << c.pd;
        // The device the board carries is of the family the platform data gives the board.
        uint32_t asic_class = 0;
        ASSERT_EQ(fabric_hal_device_create(0, &table_[0]), 0) << c.pd;
        // Not each board has to have a class; when the lookup fails there is nothing to compare.
        if (fabric_hal_get_sfe_asic_class(c.pd, &asic_class) == 0) {
            EXPECT_EQ(sdk_hw_unit_class(0), asic_class) << c.pd;
        }
        // Unit 0 is created again for the next board, so it has to be released in this round.
        ASSERT_EQ(soc_cm_device_destroy(0), 0);
    }
}

TEST_F(Discovery, MissingExtraAndMisplacedDevices) {
    // The number kept shows how far the pass came. A wrong device count is caught before anything
    // is recorded (0). A device that libpci cannot match or a bus unknown to the board is met
    // after ASIC 0 on bus 1 has been recorded (1).
    struct Case {
        const char *fault;
        std::string trace;
        size_t kept;  // entries recorded before the failure
    } cases[] = {
        {"pci add 9", "4 out of 3 required FE devices found. found bde devices: 4\n\n", 0},
        {"pci remove 2", "2 out of 3 required FE devices found. found bde devices: 2\n\n", 0},
        {"pci hide 2", "\nfabric_hal_devices_discover: Failed to get pci data for 34704\n\n", 1},
        {"pci move 1 1 1", "\nfabric_hal_devices_discover: Failed to get pci data for 34704\n\n", 1},
        {"pci move 2 3",
         " __FUNCTION__[__LINE__]:  BCM device for bus: 3 found at phy_asic: 3. But invalid logical asic\n", 1},
    };
    for (const Case &c : cases) {
        // Undoes the previous case's fault, so that the faults do not add up.
        ASSERT_EQ(ctlchan_test_run("pci restore"), "");
        // Character 4 is the first after "pci ", so 'a' picks out "pci add", the one command here
        // that answers with text; the others answer with an empty string.
        ASSERT_EQ(ctlchan_test_run(c.fault), c.fault[4] == 'a' ? "asic 3 on bus 9\n" : "") << c.fault;
        for (fabric_pci_info_t &e : table_) {
            free(e.dev_info);
            e = {};
        }
        // Two cases expect the same trace line, so an old line left in the buffer could pass for
        // the new one.
        ktrail_test_clear(SFE_HAL_KTRAIL_NAME);
        EXPECT_EQ(discover(27037, 3), -1) << c.fault;
        EXPECT_TRUE(has_line(hal_lines(), c.trace)) << c.fault;
        EXPECT_EQ(recorded(table_).size(), c.kept) << c.fault;
        // The flag stays 0 even where one entry was recorded, so a partly filled table does not
        // mean that discovery succeeded.
        EXPECT_EQ(fabric_devices_discovered, 0) << c.fault;
    }
    // Failing passes leave no BDE behind but the ones entries still use.
    EXPECT_LE(bde_test_instances(), 1);
}

TEST_F(Discovery, ADumpLibpciCannotReadFindsNothing) {
    // An empty dump, one with a line that does not parse, and, for nullptr, no file at all.
    for (const char *dump : std::vector<const char *>{"", "00:00.0 Class 0600\nzz: garbage\n", nullptr}) {
        ASSERT_EQ(pcibus_restore(), 0);
        if (dump == nullptr) {
            ASSERT_EQ(unlink(card_->dump_path().c_str()), 0);
        } else {
            card_->root().write("/run/fabric/test-pci.dump", dump);
        }
        EXPECT_EQ(discover(27037, 3), -1);
        // This is the message of the libpci lookup and not of the device count, so the BDE still
        // found its three devices and the dump alone made the pass fail.
        EXPECT_TRUE(has_line(hal_lines(), "\nfabric_hal_devices_discover: Failed to get pci data for 34704\n\n"));
        EXPECT_EQ(fabric_hal_get_num_devices_discovered(table_), 0u);
    }
}

TEST_F(Discovery, ACrowdedBusStillFindsTheCard) {
    std::string crowd;
    // A PCI bus has 32 device numbers, so the crowd moves to the next bus after each 32: the last,
    // i = 299, is 89:0b.0. The header bytes are little-endian, "86 80 34 12" being vendor 8086 and
    // device 1234.
    for (int i = 0; i < 300; i++) {
        crowd += format(
            "%02x:%02x.0 Class 0600: 8086:1234 (rev 01)\n00: 86 80 34 12 06 00 10 00 01 00 00 06 00 00 00 00\n\n",
            0x80 + i / 32, i % 32);
    }
    // The crowd goes in front, so the lookup has to pass 300 foreign devices before it comes to
    // the card's.
    card_->root().write("/run/fabric/test-pci.dump", crowd + fabric_test::read_file(card_->dump_path()));
    ASSERT_EQ(discover(27037, 3), 0);
    EXPECT_EQ(fabric_hal_get_num_devices_discovered(table_), 3u);
    EXPECT_EQ(table_[1].dev_info->bde_dev, 2u);
}

TEST_F(Discovery, BdeFailures) {
    ASSERT_EQ(ctlchan_test_run("bde fail create -16"), "");
    // Discovery hands the BDE's own code back unchanged, while the attach below turns -5 and -2
    // into HAL codes and leaves the original to the trace.
    EXPECT_EQ(discover(27037, 3), -16);
    EXPECT_TRUE(has_line(hal_lines(), "linux_bde_create failed: " + std::string(sdk_errmsg(-16)) + "\n\n"));

    uint8_t found = 7;
    ASSERT_EQ(ctlchan_test_run("bde fail find -5"), "");
    EXPECT_EQ(fabric_hal_bde_instance_attach(&found), FABRIC_HAL_RC_FIND_FAILED);
    EXPECT_TRUE(
        has_line(hal_lines(), "fabric_hal_bde_instance_attach: linux_bde_find_devices() failed.  Returned -5\n\n"));
    ASSERT_EQ(ctlchan_test_run("bde fail attach -2"), "");
    EXPECT_EQ(fabric_hal_bde_instance_attach(&found), FABRIC_HAL_RC_ATTACH_FAILED);
}

TEST_F(Discovery, AttachWithoutSupportedDevices) {
    // Revision 1 of 0x8770 is not driven.
    card_.reset();
    // Board 27000 carries no fabric ASIC, so the device added on bus 5 is the only one the BDE
    // counts.
    card_ = std::make_unique<SimCard>("0/FC0", SimCard::one_card_router(27000));
    ASSERT_EQ(pcibus_restore(), 0);
    uint32_t asic = 0;
    ASSERT_EQ(pcibus_add(5, 0x8770, &asic), 0);
    uint8_t found = 7;
    // Finding nothing to drive is not an error: the call returns 0 and overwrites the 7 with 0.
    // The DMA size is set all the same.
    ASSERT_EQ(fabric_hal_bde_instance_attach(&found), 0);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(bde_test_attached_mask(), 0u);
    EXPECT_EQ(bde_test_dma_size_mb(), 8);
    EXPECT_TRUE(
        has_line(hal_lines(), "fabric_hal_bde_instance_attach: dma_size: 8 hw_id_mask 0x0, total bde dev: 1\n\n"));
}

TEST(DiscoveryTables, SupportedDevicesBoardsAndVectors) {
    // Support goes by the pair of id and revision: 0x8770 is refused at revision 1 and accepted at
    // 2, and 0x8790 accepts 0x11 but not 3.
    struct Dev {
        uint32_t id, rev;
        int ok;
    } devs[] = {{0x8770, 1, 0}, {0x8770, 2, 1}, {0x8776, 2, 1}, {0x8790, 0x11, 1}, {0x8790, 3, 0},
                {0x8950, 1, 1}, {0x8950, 3, 0}, {0x8956, 2, 1}, {0x8957, 2, 0},    {0x8775, 1, 0}};
    for (const Dev &d : devs) EXPECT_EQ(fabric_hal_is_supported_device(d.id, d.rev), d.ok) << d.id << "/" << d.rev;

    EXPECT_EQ(sfe_hal_max_fe_devices(27004), 6u);
    EXPECT_EQ(sfe_hal_max_fe_devices(0x60020102), 2u);
    EXPECT_EQ(sfe_hal_max_fe_devices(0x60020205), 1u);
    EXPECT_EQ(sfe_hal_max_fe_devices(27000), 0u);

    // On boards with a bus vector the bus decides: bus 4 on 27037 is unit 1 here with physical
    // number 1, as it is in discovery with 2. On 27043 and 0x60020204 the physical number is
    // passed through, so 3 stays 3 whatever the bus.
    struct Map {
        uint32_t phy, bus, pd, rc, logical;
    } maps[] = {{0, 1, 27037, 0, 0},       {1, 4, 27037, 0, 1},           {2, 2, 27037, 0, 2},
                {0, 17, 0x60020100, 0, 0}, {1, 15, 0x60020102, 0, 1},     {0, 9, 27043, 0, 0},
                {3, 9, 0x60020204, 0, 3},  {0, 3, 27042, 0xCA10080B, 255}};
    for (const Map &m : maps) {
        // 77 is none of the expected results, so it shows whether the call wrote. The failing case
        // writes 255 as well as returning its code.
        uint32_t logical = 77;
        EXPECT_EQ(fabric_get_device_instance_number(m.phy, m.bus, m.pd, &logical), m.rc) << m.pd << " bus " << m.bus;
        EXPECT_EQ(logical, m.logical) << m.pd << " bus " << m.bus;
    }

    fabric_dev_info_t info = {};
    linux_bde_ops_t ops = {};
    info.bde_ops = &ops;
    fabric_pci_info_t table[FABRIC_HAL_MAX_PCI_DEVICES] = {};
    // Entry 1 stays empty between two filled ones, so a count over the whole table would give 2.
    table[0].dev_info = &info;
    table[2].dev_info = &info;
    EXPECT_EQ(fabric_hal_get_num_devices_discovered(table), 1u);  // stops at the first empty entry
    EXPECT_EQ(fabric_hal_get_num_devices_discovered(nullptr), 0u);
}

}  // namespace
