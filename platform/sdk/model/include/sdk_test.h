/*
 * Test access to the simulated hardware (libsdk_model): the chip
 * description (registers and memories with their numeric ids), the state of
 * each unit's device, the shell's history, failures on demand, and the
 * reset of the model and of the SDK above it. What the SDK's own layers
 * hold (init chain, shell input, log file, assertions, mutexes) is in
 * sdk_api_test.h (libsdk), which this header includes.
 */
#ifndef SDK_TEST_H
#define SDK_TEST_H

#include <stddef.h>
#include <stdint.h>

#include "fabric_export.h"
#include "sdk_api_test.h"

FABRIC_C_BEGIN

/* Removes every unit, injected failure and link error rate, shell history
 * and SDK log file, stops the RX loss-of-signal application (sdk_rxlos.h)
 * and unmaps the hardware table (sdk_hw.h); keeps the chip description.
 * The SDK's part is reset through its hooks (sdk_model_hooks.h). */
FABRIC_API void sdk_test_reset(void);

/* Register behaviour flags. */
#define SDK_REG_RO 0x1       /* writes leave the value */
#define SDK_REG_W1C 0x2      /* a written 1 clears the bit */
#define SDK_REG_PERSIST 0x4  /* kept by the hardware table across processes (sdk_hw.h) */
#define SDK_REG_IDENTITY 0x8 /* read only: revision in bits 31-28, 0x80000 | device id in bits 23-4 */
#define SDK_REG_MAX_WIDTH 640

/*
 * Describes a register over every unit's chip (before its family's
 * description): name (may be null), numeric id (0: none), address, width in
 * bits (1..SDK_REG_MAX_WIDTH), flags and reset value (its low 64 bits).
 * Units created later start with the reset value. 0, or -1 for a bad width
 * or when the id or name is taken by another address.
 */
FABRIC_API int sdk_test_reg_define(const char *name, uint32_t id, uint64_t addr, unsigned width, uint32_t flags,
                                   uint64_t reset);
/* Describes a memory: name (may be null), numeric id, entries, 32-bit words per entry. 0, or -1. */
FABRIC_API int sdk_test_mem_define(const char *name, uint32_t id, uint32_t entries, uint32_t words);
/* Forgets the chip description. */
FABRIC_API void sdk_test_chip_clear(void);

/* A unit's register value by address as a read gives it (low 64 bits); 0 for a missing unit. */
FABRIC_API uint64_t sdk_test_reg_get(int unit, uint64_t addr);
/* Sets a register's value as the hardware would, past its write behaviour (injection); 0, or -1 without the unit. */
FABRIC_API int sdk_test_reg_set(int unit, uint64_t addr, uint64_t value);
/* The same for len bytes, low byte first (any width); 0, or -1. */
FABRIC_API int sdk_test_reg_get_bytes(int unit, uint64_t addr, void *buf, uint32_t len);
FABRIC_API int sdk_test_reg_set_bytes(int unit, uint64_t addr, const void *buf, uint32_t len);
/* One word of a memory entry; 0 when absent. */
FABRIC_API uint32_t sdk_test_mem_get(int unit, uint32_t mem_id, uint32_t index, uint32_t word);
/* 0, or -1 when the unit, memory, index or word does not exist. */
FABRIC_API int sdk_test_mem_set(int unit, uint32_t mem_id, uint32_t index, uint32_t word, uint32_t value);

/* Device-access operations the unit was handed by soc_cm_device_init (null before). */
struct soc_cm_device_vectors_s;
FABRIC_API const struct soc_cm_device_vectors_s *sdk_test_unit_vectors(int unit);

/*
 * From now on, the next count calls of the named SDK call (count -1: all)
 * on unit (-1: any unit) answer rc and do nothing else. rc 0 removes it.
 * Calls that take part: sal_core_init, sal_appl_init, soc_cm_init,
 * soc_cm_device_create_id, soc_cm_device_init, soc_cm_device_destroy,
 * soc_reg_above_64_get, sh_process_command, cmd_dnxf_sh_init,
 * soc_get_interrupt_id_specific, bcm_switch_event_control_set, and every
 * call of sdk_bcm.h under its own name.
 */
FABRIC_API void sdk_test_fail(const char *call, int unit, int rc, int count);

/* Memory the device model holds for the process's units, in bytes (an
 * estimate: its descriptions, registers and the pages of memories written). */
FABRIC_API size_t sdk_test_model_bytes(void);
/* Calls of cmd_dnxf_sh_init that set the unit's fabric commands up; -1 without the unit. */
FABRIC_API int sdk_test_fabric_shell_inits(int unit);

/* Command lines run on a unit, oldest first: the count, and line i into buf. 0, or -1. */
FABRIC_API size_t sdk_test_shell_count(int unit);
FABRIC_API int sdk_test_shell_line(int unit, size_t i, char *buf, size_t len);

FABRIC_C_END

#ifdef __cplusplus
#include <string>
#include <vector>

inline std::vector<std::string> sdk_test_shell_lines(int unit) {
    std::vector<std::string> out;
    char buf[2048];
    for (size_t i = 0; sdk_test_shell_line(unit, i, buf, sizeof buf) == 0; i++) {
        out.push_back(buf);
    }
    return out;
}

#endif

#endif
