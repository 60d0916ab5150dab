// Fallbacks of the SDK's DMA allocator. In the driver process the SDK's own
// definitions come first in symbol lookup and serve every allocation; these
// stay exported (interposable) so that they do.
#include <stdlib.h>

#include "sdk_dma.h"

extern "C" {

void *sal_dma_alloc(unsigned int, const char *) { return nullptr; }

void sal_dma_free(void *ptr) { free(ptr); }

}  // extern "C"
