/* Test access to libtrevant: plug-in files, its tables and its empty calls. */
#ifndef TREVANT_TEST_H
#define TREVANT_TEST_H

#include <stdint.h>

#include "trevant.h"

FABRIC_C_BEGIN

/* The file sfe_asic_hal_init opens for a class (null: the default name). */
FABRIC_API void trevant_test_plugin_file(uint32_t asic_class, const char *path);
/* Forgets every table and library handle, the library context and the counters. */
FABRIC_API void trevant_test_reset(void);
/* The pointer at a position of a class's table, null when empty or no table. */
FABRIC_API void *trevant_test_position(uint32_t asic_class, uint32_t pos);
/* The library handle of a class, null without one. */
FABRIC_API void *trevant_test_handle(uint32_t asic_class);
/* Dispatches that found no operation since the last reset. */
FABRIC_API uint64_t trevant_test_no_op_count(void);

FABRIC_C_END

#endif
