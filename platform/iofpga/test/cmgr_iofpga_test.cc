// The IO-FPGA retimer window: mapping, plain and reset registers, and the
// MDIO engines' clause-45 cycles, broadcast and busy status.
#include "cmgr_iofpga.h"

#include <errno.h>
#include <gtest/gtest.h>

#include "cmgr_iofpga_test.h"

namespace {

// Drives the window through its public calls and compares the outcome with what the test access
// shows. Commands are packed by c45 and sent by run, which polls one bus until its busy bit drops
// and returns the number of polls, so the result is one more than the busy polls in force. The
// fixture resets and maps the window before each test and resets it afterwards, because the state
// is shared by the whole process. The mapping test skips the fixture since it has to begin
// unmapped.
uint32_t c45(uint32_t op, uint32_t port, uint32_t devad, uint32_t low) {
    return 0x80000000u | op << 26 | port << 21 | devad << 16 | low;
}

// Runs one command on the bus's register and polls until it ends; the polls taken.
int run(uint32_t offset, uint32_t bus, uint32_t word, uint32_t *status) {
    // The written offset and the polled bus are separate so that a broadcast command can be
    // followed on any one bus.
    if (cmgr_iofpga_retimer_write(offset, word) != 0) return -1;
    // The bound turns an engine that never ends into the answer 100 instead of an endless loop.
    for (int i = 1; i < 100; i++) {
        if (cmgr_iofpga_retimer_read(CMGR_IOFPGA_MDIO_REG(bus), status) != 0) return -1;
        if ((*status & CMGR_IOFPGA_MDIO_BUSY) == 0) return i;
    }
    return 100;
}

class IoFpga : public ::testing::Test {
protected:
    void SetUp() override {
        cmgr_iofpga_test_reset();
        char name[CMGR_IOFPGA_NAME_MAX];
        ASSERT_EQ(cmgr_iofpga_retimer_mmap(name, CMGR_IOFPGA_RETIMER_WINDOW), 0);
        EXPECT_STREQ(name, "iofpga-retimer");
    }
    void TearDown() override { cmgr_iofpga_test_reset(); }
};

TEST(IoFpgaMap, AccessNeedsTheMappingAndStaysInsideIt) {
    cmgr_iofpga_test_reset();
    uint32_t v = 0;
    errno = 0;
    EXPECT_EQ(cmgr_iofpga_retimer_read(796, &v), -1);
    EXPECT_EQ(errno, ENODEV);
    char name[CMGR_IOFPGA_NAME_MAX];
    EXPECT_EQ(cmgr_iofpga_retimer_mmap(nullptr, 1024), -1);
    EXPECT_EQ(cmgr_iofpga_retimer_mmap(name, 4096), -1);
    EXPECT_EQ(errno, EINVAL);
    cmgr_iofpga_test_fail_mmap(1);
    EXPECT_EQ(cmgr_iofpga_retimer_mmap(name, 1024), -1);
    EXPECT_EQ(errno, EIO);
    cmgr_iofpga_test_fail_mmap(0);
    // A mapping smaller than the window puts 864, a valid bus register in a full mapping, out of
    // range for the cases below.
    ASSERT_EQ(cmgr_iofpga_retimer_mmap(name, 512), 0);
    const struct {
        uint32_t offset;
        int rc;
    } cases[] = {{0, 0}, {508, 0}, {512, -1}, {2, -1}, {864, -1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.offset);
        EXPECT_EQ(cmgr_iofpga_retimer_read(c.offset, &v), c.rc);
        EXPECT_EQ(cmgr_iofpga_retimer_write(c.offset, 1), c.rc);
    }
    EXPECT_EQ(cmgr_iofpga_retimer_read(0, nullptr), -1);
    cmgr_iofpga_test_reset();
}

TEST_F(IoFpga, ResetRegistersStartHeldAndKeepWhatIsWritten) {
    // Starts at 1 so that the 0 expected below must come from the read.
    uint32_t v = 1;
    EXPECT_EQ(cmgr_iofpga_retimer_read(CMGR_IOFPGA_RESET_LO, &v), 0);
    EXPECT_EQ(v, 0u);
    EXPECT_EQ(cmgr_iofpga_retimer_write(CMGR_IOFPGA_RESET_HI, 0x1ff), 0);
    EXPECT_EQ(cmgr_iofpga_test_reg(CMGR_IOFPGA_RESET_HI), 0x1ffu);
    EXPECT_EQ(cmgr_iofpga_retimer_read(0, &v), 0);
    EXPECT_EQ(cmgr_iofpga_retimer_read(0, &v), 0);
    EXPECT_EQ(cmgr_iofpga_test_reads(0), 2u);
}

TEST_F(IoFpga, ClauseFortyFiveCyclesWriteAndReadThePortsRegisters) {
    uint32_t status = 0;
    // Address then write on bus 3, port 5, device 1, register 0xd0a0.
    EXPECT_EQ(run(CMGR_IOFPGA_MDIO_REG(3), 3, c45(0, 5, 1, 0xd0a0), &status), 2);
    // The data lands in 0xd0a0 because the previous command selected it for this port and device
    // address.
    EXPECT_EQ(run(CMGR_IOFPGA_MDIO_REG(3), 3, c45(1, 5, 1, 0xbeef), &status), 2);
    EXPECT_EQ(cmgr_iofpga_test_mdio(3, 5, 1, 0xd0a0), 0xbeef);
    // Another port of the bus, and the same port of another bus, are apart.
    EXPECT_EQ(cmgr_iofpga_test_mdio(3, 4, 1, 0xd0a0), 0);
    EXPECT_EQ(cmgr_iofpga_test_mdio(2, 5, 1, 0xd0a0), 0);
    cmgr_iofpga_test_mdio_set(3, 5, 1, 2, 0x600d);
    EXPECT_EQ(run(CMGR_IOFPGA_MDIO_REG(3), 3, c45(0, 5, 1, 2), &status), 2);
    // The low half of a read command is not an address; register 2 comes from the address command
    // before it.
    EXPECT_EQ(run(CMGR_IOFPGA_MDIO_REG(3), 3, c45(3, 5, 1, 0), &status), 2);
    EXPECT_EQ(status & 0xffff, 0x600du);
    EXPECT_EQ(cmgr_iofpga_test_commands(3).size(), 4u);
    // The fourth word is the read: start bit, operation 3, port 5, device address 1.
    EXPECT_EQ(cmgr_iofpga_test_commands(3)[3], 0x8CA10000u);
    // A word without the start bit runs nothing.
    EXPECT_EQ(cmgr_iofpga_retimer_write(CMGR_IOFPGA_MDIO_REG(3), 0x04A10001), 0);
    // Run with its start bit, that word would have stored 1 in register 2, which is still the
    // selected one.
    EXPECT_EQ(cmgr_iofpga_test_mdio(3, 5, 1, 2), 0x600d);
}

TEST_F(IoFpga, BroadcastWritesReachEveryPortAndBusyEveryBus) {
    uint32_t status = 0;
    ASSERT_EQ(cmgr_iofpga_retimer_write(CMGR_IOFPGA_MDIO_BCAST, c45(0, 0, 1, 0x8000)), 0);
    // Polling bus 6 counts down only that bus, which is why bus 1 still shows busy below.
    EXPECT_EQ(run(CMGR_IOFPGA_MDIO_BCAST, 6, c45(1, 0, 1, 0x1234), &status), 2);
    uint32_t other = 0;
    EXPECT_EQ(cmgr_iofpga_retimer_read(CMGR_IOFPGA_MDIO_REG(1), &other), 0);
    EXPECT_TRUE(other & CMGR_IOFPGA_MDIO_BUSY);
    EXPECT_EQ(cmgr_iofpga_test_mdio(0, 7, 1, 0x8000), 0x1234);
    // Neither bus 7 nor port 12 was named in a command; the value comes from the broadcast
    // fallback.
    EXPECT_EQ(cmgr_iofpga_test_mdio(7, 12, 1, 0x8000), 0x1234);
    // A port's own value wins over the broadcast one.
    cmgr_iofpga_test_mdio_set(0, 7, 1, 0x8000, 7);
    EXPECT_EQ(cmgr_iofpga_test_mdio(0, 7, 1, 0x8000), 7);
    EXPECT_EQ(cmgr_iofpga_test_commands(CMGR_IOFPGA_MDIO_BUSES).size(), 2u);
}

TEST_F(IoFpga, BusyPollsAreSetAndAStuckEngineNeverEnds) {
    uint32_t status = 0;
    cmgr_iofpga_test_busy_polls(0);
    EXPECT_EQ(run(CMGR_IOFPGA_MDIO_REG(0), 0, c45(0, 7, 1, 2), &status), 1);
    cmgr_iofpga_test_busy_polls(5);
    // Five busy reads, then the sixth finds the engine idle.
    EXPECT_EQ(run(CMGR_IOFPGA_MDIO_REG(0), 0, c45(0, 7, 1, 2), &status), 6);
    cmgr_iofpga_test_busy_polls(-1);
    EXPECT_EQ(run(CMGR_IOFPGA_MDIO_REG(0), 0, c45(0, 7, 1, 2), &status), 100);
}

}  // namespace
