// The driver's SDK log hooks and their threshold table.
#include "sfe_bsl.h"

#include <stdio.h>
#include <string.h>

#include <atomic>

#include "sfe_info.h"
#include "sfe_trace.h"

namespace {

constexpr int kTp = SFE_TP_BSL;

// Thresholds are read and written by any thread without a lock.
std::atomic<int> thresholds[SFE_BSL_LAYERS][SFE_BSL_SOURCES];

bool in_table(int layer, int source) {
    return layer >= 0 && layer < SFE_BSL_LAYERS && source >= 0 && source < SFE_BSL_SOURCES;
}

int default_threshold(int layer, int source) {
    if (layer == 0) {
        return BSL_SEV_INFO;
    }
    if (layer == 9 && source == 227) {
        return BSL_SEV_VERBOSE;
    }
    return BSL_SEV_WARN;
}

bool is_shell_output(const bsl_meta_t *meta) {
    return meta->layer == BSL_LAYER_APPL && meta->source == BSL_SOURCE_SHELL;
}

}  // namespace

extern "C" {

FABRIC_API FILE *sfe_bcm_diag_log;
FABRIC_API pthread_mutex_t sfe_diag_file_lock;

void sfe_bsl_enable_set(int layer, int source, int severity) {
    if (in_table(layer, source)) {
        thresholds[layer][source].store(severity, std::memory_order_relaxed);
    }
}

int sfe_bsl_enable_get(int layer, int source) {
    return in_table(layer, source) ? thresholds[layer][source].load(std::memory_order_relaxed) : 0;
}

void sfe_bsl_enable_reset(int layer, int source) {
    if (!in_table(layer, source)) {
        return;
    }
    int threshold = default_threshold(layer, source);
    if (sfe_core_hooks.hal_is_sdk_loglevels_stored_in_sdk()) {
        bslenable_set(layer, source, threshold);
    }
    sfe_bsl_enable_set(layer, source, threshold);
}

void sfe_bsl_enable_reset_all(void) {
    for (int layer = 0; layer < SFE_BSL_LAYERS; layer++) {
        for (int source = 0; source < SFE_BSL_SOURCES; source++) {
            sfe_bsl_enable_reset(layer, source);
        }
    }
}

int sfe_bsl_mgmt_check_hook(bsl_packed_meta_t meta) {
    return sfe_bsl_enable_get(BSL_PACKED_LAYER(meta), BSL_PACKED_SOURCE(meta)) >= BSL_PACKED_SEVERITY(meta) ? 1 : 0;
}

int sfe_bsl_mgmt_out_hook(bsl_meta_t *meta, const char *format, va_list args) {
    if (meta == nullptr || format == nullptr) {
        return 0;
    }
    bslsink_sink_t *sink = bslsink_sink_find("logfile");
    char text[SFE_BSL_MSG_LEN];
    va_list copy;
    va_copy(copy, args);
    vsnprintf(text, sizeof text, format, args);

    if (!is_shell_output(meta)) {
        va_end(copy);
        const char *file = meta->file != nullptr ? meta->file : "";
        if (meta->severity <= BSL_SEV_ERROR) {
            SFE_TRC_ERR(SFE_TRC_BCMSDK, kTp + 0, "sdds", "%s:%d unit = %d %s\n", file, meta->line, meta->unit, text);
        } else {
            SFE_TRC_INFO(SFE_TRC_BCMSDK, kTp + 1, "sdds", "%s:%d unit = %d %s\n", file, meta->line, meta->unit, text);
        }
        return 0;
    }

    int count = 0;
    if (sink != nullptr) {
        int n = bslsink_out(sink, meta, format, copy);
        count = n > 0 ? n : 0;
    }
    va_end(copy);
    int rc = sfe_mutex_lock(&sfe_diag_file_lock);
    if (rc != 0) {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 2, "D", " failed to acquire the lock [%lx].\n", static_cast<uint64_t>(rc));
        return rc;
    }
    FILE *out = sfe_bcm_diag_log != nullptr ? sfe_bcm_diag_log : stdout;
    fputs(text, out);
    fflush(out);
    rc = sfe_mutex_unlock(&sfe_diag_file_lock);
    if (rc != 0) {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 3, "D", " failed to free the lock [%lx].\n", static_cast<uint64_t>(rc));
        return rc;
    }
    return count;
}

void sfe_bsl_mgmt_init(void) {
    static bsl_config_t config = {sfe_bsl_mgmt_out_hook, sfe_bsl_mgmt_check_hook};
    sfe_bsl_enable_reset_all();
    bsl_init(&config);
    bslsink_init();
    bslfile_init();
}

}  // extern "C"
