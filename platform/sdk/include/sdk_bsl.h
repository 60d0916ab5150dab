/*
 * The vendor SDK's logging layer. Every message carries a layer, a source,
 * a severity and a unit. When the host installed hooks (bsl_init), the
 * check hook decides whether a message is formatted and the output hook
 * emits it; without hooks the SDK's own threshold table decides and the
 * message goes to standard output.
 *
 * Sinks: bslfile_init registers the "logfile" sink, which appends to the
 * SDK log file when one is open (sdk_test.h opens it).
 */
#ifndef SDK_BSL_H
#define SDK_BSL_H

#include <stdarg.h>
#include <stdint.h>

#include "fabric_export.h"

FABRIC_C_BEGIN

#define BSL_LAYER_COUNT 14
#define BSL_SOURCE_COUNT 437

#define BSL_LAYER_APPL 0
#define BSL_SOURCE_SHELL 357 /* the diagnostic shell's own output */

#define BSL_SEV_OFF 0
#define BSL_SEV_FATAL 1
#define BSL_SEV_ERROR 2
#define BSL_SEV_WARN 3
#define BSL_SEV_INFO 4
#define BSL_SEV_VERBOSE 5
#define BSL_SEV_DEBUG 6

/* Packed meta word of the check hook: layer 24..31, source 8..23, severity 0..7. */
typedef uint32_t bsl_packed_meta_t;
#define BSL_PACK(layer, source, severity) \
    ((((uint32_t)(layer)&0xffu) << 24) | (((uint32_t)(source)&0xffffu) << 8) | ((uint32_t)(severity)&0xffu))
#define BSL_PACKED_LAYER(m) ((int)(((uint32_t)(m) >> 24) & 0xffu))
#define BSL_PACKED_SOURCE(m) ((int)(((uint32_t)(m) >> 8) & 0xffffu))
#define BSL_PACKED_SEVERITY(m) ((int)((uint32_t)(m)&0xffu))

typedef struct bsl_meta_s {
    const char *func;
    const char *file;
    int line;
    int layer;
    int source;
    int severity;
    int unit; /* -1 none */
} bsl_meta_t;

typedef int (*bsl_out_hook_t)(bsl_meta_t *meta, const char *format, va_list args);
typedef int (*bsl_check_hook_t)(bsl_packed_meta_t meta);

typedef struct bsl_config_s {
    bsl_out_hook_t out_hook;
    bsl_check_hook_t check_hook;
} bsl_config_t;

/* Installs the host's hooks (a null config or null hook removes it); 0. */
FABRIC_API int bsl_init(bsl_config_t *config);
/* Empties the sink list; 0. */
FABRIC_API int bslsink_init(void);
/* Registers the "logfile" sink; 0. */
FABRIC_API int bslfile_init(void);

typedef struct bslsink_sink_s bslsink_sink_t;
/* The sink of that name, or null. */
FABRIC_API bslsink_sink_t *bslsink_sink_find(const char *name);
/* Emits one message into the sink; the count of characters written, 0 when none. */
FABRIC_API int bslsink_out(bslsink_sink_t *sink, bsl_meta_t *meta, const char *format, va_list args);

/* The SDK's own thresholds (used without a check hook); default BSL_SEV_WARN. */
FABRIC_API int bslenable_set(int layer, int source, int severity);
FABRIC_API int bslenable_get(int layer, int source);

/*
 * One message from inside the SDK. Returns what the output hook (or
 * standard output) returned, 0 when the message was filtered.
 */
FABRIC_API int bsl_log(int layer, int source, int severity, int unit, const char *func, const char *file, int line,
                       const char *format, ...) __attribute__((format(printf, 8, 9)));
FABRIC_API int bsl_vlog(int layer, int source, int severity, int unit, const char *func, const char *file, int line,
                        const char *format, va_list args);

#define BSL_LOG(layer, source, severity, unit, ...) \
    bsl_log((layer), (source), (severity), (unit), __func__, __FILE__, __LINE__, __VA_ARGS__)

FABRIC_C_END

#endif
