/*
 * The retimer window of a fabric card's IO-FPGA, as the card manager's
 * access library hands it to the platform HAL: 1024 bytes of 32-bit
 * registers mapped into the process, with the MDIO engines of the card's
 * eight retimer buses and the retimer reset registers.
 *
 * Registers (byte offsets, 32 bits each, little-endian words):
 *   0            version word; reading it is also the board's settling delay
 *   796, 800     retimer reset bits (a bit at 0 holds its retimer in reset);
 *                both read 0 after the mapping: every retimer in reset
 *   864 + 4 x b  MDIO command and status of bus b (0..7): a written word with
 *                bit 31 set starts one IEEE 802.3 clause-45 operation, bits
 *                27-26 the operation (00 address, 01 write, 11 read), 25-21
 *                the port address, 20-16 the device address, 15-0 the
 *                register address (address) or the data (write). Reads give
 *                the status: bit 31 set while the operation runs (for the
 *                next busy-poll count reads, 1 unless a test sets it), then
 *                after a read cycle the data in bits 0-15.
 *   920          MDIO broadcast: a command written here runs on every bus at
 *                once for every port (its port field is not used); each bus's
 *                status register shows it running. Registers written by
 *                broadcast are read by every port that has no value of its own.
 * Every other offset of the window is a plain read/write register.
 * Clause-45 registers that were never written read 0.
 *
 * Calls: 0 on success, -1 with errno EINVAL (offset not 4-byte aligned or
 * outside the mapped size, null argument, size above 1024), ENODEV (not
 * mapped), EIO (a failure injected through cmgr_iofpga_test.h). The mapping
 * stays for the life of the process (mapping again keeps the registers).
 * Threads: any; one lock serialises the window.
 */
#ifndef CMGR_IOFPGA_H
#define CMGR_IOFPGA_H

#include <stdint.h>

#include "fabric_export.h"

FABRIC_C_BEGIN

#define CMGR_IOFPGA_RETIMER_WINDOW 1024u
#define CMGR_IOFPGA_NAME_MAX 32u
#define CMGR_IOFPGA_MDIO_BUSES 8u
#define CMGR_IOFPGA_MDIO_REG(bus) (864u + 4u * (bus))
#define CMGR_IOFPGA_MDIO_BCAST 920u
#define CMGR_IOFPGA_RESET_LO 796u
#define CMGR_IOFPGA_RESET_HI 800u
#define CMGR_IOFPGA_MDIO_BUSY 0x80000000u

/* Maps size bytes of the window; name (CMGR_IOFPGA_NAME_MAX bytes) gets the window's device name. */
FABRIC_API int cmgr_iofpga_retimer_mmap(char *name, uint32_t size);
FABRIC_API int cmgr_iofpga_retimer_read(uint32_t offset, uint32_t *value);
FABRIC_API int cmgr_iofpga_retimer_write(uint32_t offset, uint32_t value);

FABRIC_C_END

#endif
