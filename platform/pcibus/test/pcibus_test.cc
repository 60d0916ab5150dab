/*
 * Checks the simulated bus from two sides: as pcibus_functions() lists it, and as the real libpci
 * parses it from the dump file. bus_view() and libpci_view() turn each side into one string per
 * function, so that order, addresses and ids are compared together. The bus is shared by the whole
 * process, so the fixture rebuilds it around each test to keep one test's faults out of the next.
 * The faults are driven both through the C calls and as control-channel commands.
 */
#include "pcibus.h"

#include <errno.h>
#include <gtest/gtest.h>
extern "C" {
#include <pci/pci.h>
}
#include <setjmp.h>

#include <string>
#include <vector>

#include "ctlchan_test.h"
#include "fabric_test_card.h"

namespace {

using fabric_test::format;
using fabric_test::SimCard;

// What libpci reads from the dump: one line per function.
jmp_buf g_pci_error;
// libpci expects its error handler not to return, so this jumps back to the setjmp() in
// libpci_view(), which must still be running.
void pci_error(char *, ...) { longjmp(g_pci_error, 1); }

std::vector<std::string> libpci_view(const std::string &dump) {
    std::vector<std::string> out;
    struct pci_access *a = pci_alloc();
    a->error = pci_error;
    a->method = PCI_ACCESS_DUMP;
    pci_set_param(a, const_cast<char *>("dump.name"), const_cast<char *>(dump.c_str()));
    // Reached a second time when libpci reports an error during the calls below. The single marker
    // line then makes a comparison of the views fail with a readable text.
    if (setjmp(g_pci_error) != 0) {
        pci_cleanup(a);
        return {"libpci error"};
    }
    pci_init(a);
    pci_scan_bus(a);
    for (struct pci_dev *d = a->devices; d != nullptr; d = d->next) {
        pci_fill_info(d, PCI_FILL_IDENT | PCI_FILL_BASES | PCI_FILL_CLASS | PCI_FILL_IRQ);
        // libpci puts each new device at the head of its list, so the list runs backwards through
        // the dump; inserting at the front restores the file's order.
        out.insert(out.begin(),
                   format("%02x:%02x.%x %04x:%04x class %04x irq %d bar2 0x%llx cmd 0x%04x", d->bus, d->dev, d->func,
                          d->vendor_id, d->device_id, d->device_class, d->irq,
                          static_cast<unsigned long long>(d->base_addr[2]), pci_read_word(d, PCI_COMMAND)));
    }
    pci_cleanup(a);
    return out;
}

std::vector<pcibus_func_t> functions() {
    std::vector<pcibus_func_t> fs(PCIBUS_MAX_FUNCTIONS);
    uint32_t n = 0;
    // EXPECT rather than ASSERT, because ASSERT can only be used in a function returning void.
    EXPECT_EQ(pcibus_functions(fs.data(), PCIBUS_MAX_FUNCTIONS, &n), 0);
    fs.resize(n);
    return fs;
}

std::vector<std::string> bus_view() {
    std::vector<std::string> out;
    for (const pcibus_func_t &f : functions())
        out.push_back(format("asic %u %02x:%02x.%x %04x:%04x/%u%s", f.asic, f.bus, f.device, f.function, f.vendor_id,
                             f.device_id, f.rev_id, f.in_dump ? "" : " hidden"));
    return out;
}

class PciBus : public ::testing::Test {
protected:
    // card_ is set by its member initializer, before SetUp() runs, so the card already exists when
    // the bus is rebuilt here.
    void SetUp() override { ASSERT_EQ(pcibus_restore(), 0); }
    void TearDown() override {
        card_.reset();
        pcibus_restore();
    }
    void use(const char *node, const std::string &router) {
        // Destroys the old card before the new one is constructed. Assignment alone would build
        // the new card first and run the old one's destructor after it.
        card_.reset();
        card_ = std::make_unique<SimCard>(node, router);
        ASSERT_EQ(pcibus_restore(), 0);
    }
    std::unique_ptr<SimCard> card_ = std::make_unique<SimCard>("0/FC0", fabric_test::read_file(SIMROUTER_SAMPLE));
};

TEST_F(PciBus, TheCardsAsicsInBusOrderAsLibpciReadsThem) {
    // The board lists its buses as 1, 4, 2 in ASIC order, so in bus order ASIC 2 comes before ASIC
    // 1.
    EXPECT_EQ(bus_view(), (std::vector<std::string>{"asic 0 01:00.0 14e4:8790/1", "asic 2 02:00.0 14e4:8790/1",
                                                    "asic 1 04:00.0 14e4:8790/1"}));
    EXPECT_EQ(libpci_view(card_->dump_path()), (std::vector<std::string>{
                                                   "01:00.0 14e4:8790 class 0280 irq 17 bar2 0x380180000c cmd 0x0002",
                                                   "02:00.0 14e4:8790 class 0280 irq 18 bar2 0x380280000c cmd 0x0002",
                                                   "04:00.0 14e4:8790 class 0280 irq 20 bar2 0x380480000c cmd 0x0002",
                                               }));
    uint32_t bar2 = 0;
    ASSERT_EQ(pcibus_config_read(1, 0x18, &bar2), 0);
    // The register holds the flag bits 0xc, which phys_addr leaves out. Index 2 below is ASIC 1,
    // the last in bus order.
    EXPECT_EQ(bar2, 0x0480000cu);
    EXPECT_EQ(functions()[2].phys_addr, 0x3804800000ull);
}

TEST_F(PciBus, BoardsAndTheirBuses) {
    struct Case {
        uint32_t pd;
        std::vector<std::string> bus;
    } cases[] = {
        {27002, {"asic 0 01:00.0 14e4:8950/2"}},
        {27004,
         {"asic 0 01:00.0 14e4:8950/2", "asic 1 02:00.0 14e4:8950/2", "asic 2 03:00.0 14e4:8950/2",
          "asic 3 04:00.0 14e4:8950/2", "asic 4 05:00.0 14e4:8950/2", "asic 5 06:00.0 14e4:8950/2"}},
        {27042, {"asic 0 01:00.0 14e4:8790/1", "asic 1 04:00.0 14e4:8790/1"}},
        {0x60020101, {"asic 1 0f:00.0 14e4:8950/2", "asic 0 11:00.0 14e4:8950/2"}},
        {27000, {}},  // a line card
    };
    for (const Case &c : cases) {
        use("0/FC0", SimCard::one_card_router(c.pd));
        EXPECT_EQ(bus_view(), c.bus) << c.pd;
        EXPECT_EQ(pcibus_board_asics(c.pd), c.bus.size()) << c.pd;
        EXPECT_EQ(libpci_view(card_->dump_path()).size(), c.bus.size()) << c.pd;
    }
    use("0/FC2", fabric_test::read_file(SIMROUTER_SAMPLE));  // not present
    EXPECT_TRUE(bus_view().empty());
}

TEST_F(PciBus, FaultsChangeTheBusAndTheDump) {
    ASSERT_EQ(pcibus_hide(2), 0);
    EXPECT_EQ(bus_view()[1], "asic 2 02:00.0 14e4:8790/1 hidden");
    // The hidden ASIC is gone for libpci, while bus_view() above still lists it.
    EXPECT_EQ(libpci_view(card_->dump_path()).size(), 2u);

    ASSERT_EQ(pcibus_move(1, 9, 1), 0);
    uint32_t asic = 0;
    ASSERT_EQ(pcibus_add(3, 0, &asic), 0);
    // The three ASICs hold positions 0 to 2, so the added function takes 3.
    EXPECT_EQ(asic, 3u);
    ASSERT_EQ(pcibus_remove(0), 0);
    EXPECT_EQ(bus_view(), (std::vector<std::string>{"asic 2 02:00.0 14e4:8790/1 hidden", "asic 3 03:00.0 14e4:8790/1",
                                                    "asic 1 09:00.1 14e4:8790/1"}));
    // The moved function shows its new address throughout: interrupt 16 + 9 = 25, and function 1
    // adds 0x1000 to the window.
    EXPECT_EQ(libpci_view(card_->dump_path()),
              (std::vector<std::string>{"03:00.0 14e4:8790 class 0280 irq 19 bar2 0x380380000c cmd 0x0002",
                                        "09:00.1 14e4:8790 class 0280 irq 25 bar2 0x380980100c cmd 0x0002"}));

    errno = 0;
    EXPECT_EQ(pcibus_add(9, 0, nullptr), 0);  // device 0 function 0 of bus 9 is free
    EXPECT_EQ(pcibus_add(9, 0, nullptr), -1);
    EXPECT_EQ(errno, EINVAL);
    // 09:00.1 is held by ASIC 1 since the move above.
    EXPECT_EQ(pcibus_move(3, 9, 1), -1);
    EXPECT_EQ(errno, EINVAL);
    // ASIC 0 was removed and its position was not reused by the later adds.
    EXPECT_EQ(pcibus_hide(0), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(pcibus_move(2, 256, 0), -1);

    ASSERT_EQ(pcibus_restore(), 0);
    EXPECT_EQ(libpci_view(card_->dump_path()).size(), 3u);
}

TEST_F(PciBus, ConfigurationWritesReachTheDumpIdentityStays) {
    ASSERT_EQ(pcibus_config_write(2, 0x04, 0x0006), 0);
    ASSERT_EQ(pcibus_config_write(2, 0x00, 0x12345678), 0);
    uint32_t v = 0;
    ASSERT_EQ(pcibus_config_read(2, 0x02, &v), 0);  // dword aligned
    // Offset 0x02 rounds down to 0, so the value has the device id in its upper half and the
    // vendor in its lower, both unchanged by the write above.
    EXPECT_EQ(v, 0x879014e4u);
    EXPECT_EQ(libpci_view(card_->dump_path())[1], "02:00.0 14e4:8790 class 0280 irq 18 bar2 0x380280000c cmd 0x0006");
    EXPECT_EQ(pcibus_config_read(7, 0, &v), -1);
    EXPECT_EQ(pcibus_config_read(2, 256, &v), -1);
}

TEST_F(PciBus, ControlChannel) {
    EXPECT_EQ(ctlchan_test_run("pci hide 1"), "");
    EXPECT_EQ(ctlchan_test_run("pci add 7"), "asic 3 on bus 7\n");
    EXPECT_EQ(ctlchan_test_run("pci move 0 5 2"), "");
    const std::string state = ctlchan_test_run("pci state");
    // The count takes in the hidden function: three ASICs and the added one.
    EXPECT_NE(state.find("4 functions, dump " + card_->dump_path()), std::string::npos) << state;
    EXPECT_NE(state.find("asic 1 04:00.0 14e4:8790 rev 01 phys 0x3804800000 (hidden from the dump)"), std::string::npos)
        << state;
    // Bus 5, function 2: 0x05000000 | 0x800000 | 0x2000 below the upper half 0x38.
    EXPECT_NE(state.find("asic 0 05:00.2 14e4:8790 rev 01 phys 0x3805802000"), std::string::npos) << state;
    EXPECT_EQ(ctlchan_test_run("pci remove 9"), "ERROR no such asic\n");
    // 300 is over the limit of 255 given to the number parser, so the usage text comes back
    // instead of an errno message.
    EXPECT_EQ(ctlchan_test_run("pci move 1 300").substr(0, 12), "ERROR usage:");
    EXPECT_EQ(ctlchan_test_run("pci restore"), "");
    EXPECT_EQ(bus_view().size(), 3u);
}

}  // namespace
