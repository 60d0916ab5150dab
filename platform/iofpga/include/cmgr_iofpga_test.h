/*
 * Test access to the IO-FPGA retimer window of this process: its registers
 * and clause-45 register spaces as the hardware holds them, the commands
 * each bus was given, failures and a stuck MDIO engine on demand.
 */
#ifndef CMGR_IOFPGA_TEST_H
#define CMGR_IOFPGA_TEST_H

#include <stdint.h>

#include "cmgr_iofpga.h"

#ifdef __cplusplus
#include <vector>
#endif

FABRIC_C_BEGIN

/* Unmaps the window and forgets every register, command, count and failure. */
FABRIC_API void cmgr_iofpga_test_reset(void);
/* The next mappings fail (on 1) with EIO, or succeed again (0). */
FABRIC_API void cmgr_iofpga_test_fail_mmap(int on);
/* Reads of a bus's status show busy for polls reads after each command; -1: the engine never ends. */
FABRIC_API void cmgr_iofpga_test_busy_polls(int polls);
/* A window register as the hardware holds it (0 when never written). */
FABRIC_API uint32_t cmgr_iofpga_test_reg(uint32_t offset);
FABRIC_API void cmgr_iofpga_test_reg_set(uint32_t offset, uint32_t value);
/* Reads of one offset since the reset. */
FABRIC_API uint32_t cmgr_iofpga_test_reads(uint32_t offset);
/* A clause-45 register of (bus, port, device address, register), and its setting. */
FABRIC_API uint16_t cmgr_iofpga_test_mdio(uint32_t bus, uint32_t port, uint32_t devad, uint32_t reg);
FABRIC_API void cmgr_iofpga_test_mdio_set(uint32_t bus, uint32_t port, uint32_t devad, uint32_t reg, uint16_t value);
/* Command words written to bus (CMGR_IOFPGA_MDIO_BUSES: the broadcast register), oldest first: count and word i. */
FABRIC_API uint32_t cmgr_iofpga_test_command_count(uint32_t bus);
FABRIC_API uint32_t cmgr_iofpga_test_command(uint32_t bus, uint32_t i);

FABRIC_C_END

#ifdef __cplusplus
inline std::vector<uint32_t> cmgr_iofpga_test_commands(uint32_t bus) {
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < cmgr_iofpga_test_command_count(bus); i++) out.push_back(cmgr_iofpga_test_command(bus, i));
    return out;
}
#endif

#endif
