/*
 * The vendor SDK's system-layer DMA memory: blocks of the BDE's DMA pool
 * (linux_bde.h), so that the BDE converts their addresses. Null when there is
 * no pool (before the BDE is attached), the pool is exhausted or the size is
 * not positive.
 */
#ifndef SDK_DMA_H
#define SDK_DMA_H

#include "fabric_export.h"

FABRIC_C_BEGIN

FABRIC_API void *sal_dma_alloc(unsigned int size, const char *name);
/* Releases a block of sal_dma_alloc; anything else is ignored. */
FABRIC_API void sal_dma_free(void *ptr);

FABRIC_C_END

#endif
