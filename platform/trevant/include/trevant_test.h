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
/*
 * Puts op (null: empty) at a position of a class's table and gives the
 * operation it held in *old (null when empty; old may be null). 0, or -1
 * without the class's table or for a position past the table. Dispatches
 * reach the new operation as they would the plug-in's; a test swaps before
 * other threads dispatch.
 */
FABRIC_API int trevant_test_swap(uint32_t asic_class, uint32_t pos, void *op, void **old);
/* Called with the class after sfe_asic_hal_init filled its table and before
 * any dispatch can see it, so that it can swap entries; null: none. */
FABRIC_API void trevant_test_on_fill(void (*hook)(uint32_t asic_class));

FABRIC_C_END

#endif
