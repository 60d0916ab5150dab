/* The iProc microcode image both plug-ins carry: 213 64-bit words as low and high halves. */
#ifndef SFE_ASIC_TCM_H
#define SFE_ASIC_TCM_H

#include <stdint.h>

#include "fabric_export.h"

FABRIC_C_BEGIN

#define SFE_TCM_WORDS 213
typedef struct sfe_tcm_image_s {
    uint32_t w[SFE_TCM_WORDS];
} sfe_tcm_image_t;
FABRIC_API extern const sfe_tcm_image_t tcm_l;
FABRIC_API extern const sfe_tcm_image_t tcm_u;

FABRIC_C_END

#endif
