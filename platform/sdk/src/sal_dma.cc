// System-layer DMA memory: blocks of the BDE's pool.
#include "sdk_dma.h"

#include <limits.h>

#include "linux_bde.h"

extern "C" {

void *sal_dma_alloc(unsigned int size, const char *name) {
    return size > 0 && size <= INT_MAX ? linux_bde_dma_alloc(static_cast<int>(size), name) : nullptr;
}

void sal_dma_free(void *ptr) { linux_bde_dma_free(ptr); }

}  // extern "C"
