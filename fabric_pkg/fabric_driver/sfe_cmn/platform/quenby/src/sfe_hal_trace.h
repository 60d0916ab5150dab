// Tracing inside the platform HAL: every record goes to its buffer
// "quenby-hal" (the context's handle; nothing before initialisation).
// Trace point ids by source file: init 0-2, retimers 3-19 and 23-39, timers 20-22, card manager
// 40-69, discovery 70-99, device operations 100-107, fabric overrides 108,
// fgid memory 110-120, link SerDes coefficients 130-151.
#ifndef SFE_HAL_TRACE_H
#define SFE_HAL_TRACE_H

#include "ktrail.h"
#include "sfe_pdlib.h"

#define HAL_TRC(tp, types, fmt, ...) KTRAIL_TRACE(sfe_pd_ctx_p->ktrail_hdl, (tp), types, fmt __VA_OPT__(, ) __VA_ARGS__)

#endif
