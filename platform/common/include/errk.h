/*
 * Composite 64-bit error codes of the router's error-code library: a base
 * code combined with a component id shifted left by 20. The fabric's
 * component, the two base codes its libraries share, and the one way to
 * combine them. Peers and tests compare the values, so they never change.
 */
#ifndef ERRK_H
#define ERRK_H

#include <stdint.h>

#define ERRK_COMPONENT_FABRIC 3233ull
#define ERRK_COMPONENT_SHIFT 20
/* The bases leave bits 20..31 clear for the component. */
#define ERRK_CODE(base) ((uint64_t)(base) | (ERRK_COMPONENT_FABRIC << ERRK_COMPONENT_SHIFT))

#define ERRK_BASE_INVALID 0x4010118a0000080bull /* invalid argument or unit */
#define ERRK_BASE_FAILURE 0x4010118a00000810ull /* the operation failed */

#define ERRK_INVALID ERRK_CODE(ERRK_BASE_INVALID) /* 0x4010118aca10080b */
#define ERRK_FAILURE ERRK_CODE(ERRK_BASE_FAILURE) /* 0x4010118aca100810 */

#endif
