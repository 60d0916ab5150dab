// The SDK's logging layer: host hooks, its own thresholds and the sinks.
#include "sdk_bsl.h"

#include <stdio.h>
#include <string.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <string>

#include "sdk_test.h"

// One named log destination. An empty name marks a cleared entry, which bslsink_sink_find never
// returns and bslfile_init may reuse.
struct bslsink_sink_s {
    std::string name;
};

namespace {

// The mutex guards the sinks and the log file. The hooks and thresholds are atomics, so bsl_vlog
// can read them without taking the lock.
struct Bsl {
    std::mutex mutex;
    std::atomic<bsl_out_hook_t> out_hook{nullptr};
    std::atomic<bsl_check_hook_t> check_hook{nullptr};
    std::atomic<int> enable[BSL_LAYER_COUNT][BSL_SOURCE_COUNT];
    std::deque<bslsink_sink_s> sinks;  // a deque keeps the addresses hosts hold
    FILE *logfile = nullptr;

    Bsl() {
        for (auto &layer : enable) {
            for (auto &source : layer) {
                source.store(BSL_SEV_WARN);
            }
        }
    }
};

Bsl &bsl() {
    // Built on first use, so a message logged while other statics are still being constructed
    // finds it ready.
    static Bsl b;
    return b;
}

bool in_table(int layer, int source) {
    return layer >= 0 && layer < BSL_LAYER_COUNT && source >= 0 && source < BSL_SOURCE_COUNT;
}

}  // namespace

extern "C" {

// A null config clears both hooks, which puts bsl_vlog back on the threshold table and stdout.
// Thresholds, sinks and the log file are left as they are.
int bsl_init(bsl_config_t *config) {
    Bsl &b = bsl();
    b.out_hook.store(config != nullptr ? config->out_hook : nullptr);
    b.check_hook.store(config != nullptr ? config->check_hook : nullptr);
    return 0;
}

int bslsink_init(void) {
    Bsl &b = bsl();
    std::lock_guard<std::mutex> lock(b.mutex);
    for (bslsink_sink_s &s : b.sinks) {
        s.name.clear();  // the storage stays valid for holders of old pointers
    }
    return 0;
}

int bslfile_init(void) {
    Bsl &b = bsl();
    std::lock_guard<std::mutex> lock(b.mutex);
    for (bslsink_sink_s &s : b.sinks) {
        if (s.name.empty()) {
            s.name = "logfile";
            return 0;
        }
    }
    b.sinks.push_back({"logfile"});
    return 0;
}

bslsink_sink_t *bslsink_sink_find(const char *name) {
    if (name == nullptr || name[0] == '\0') {
        return nullptr;
    }
    Bsl &b = bsl();
    std::lock_guard<std::mutex> lock(b.mutex);
    for (bslsink_sink_s &s : b.sinks) {
        if (s.name == name) {
            return &s;
        }
    }
    return nullptr;
}

int bslsink_out(bslsink_sink_t *sink, bsl_meta_t *, const char *format, va_list args) {
    if (sink == nullptr || format == nullptr) {
        return 0;
    }
    Bsl &b = bsl();
    // Held across the write, so sdk_test_logfile cannot close the file midway and messages from
    // two threads do not mix.
    std::lock_guard<std::mutex> lock(b.mutex);
    if (sink->name != "logfile" || b.logfile == nullptr) {
        return 0;
    }
    int n = vfprintf(b.logfile, format, args);
    fflush(b.logfile);
    return n > 0 ? n : 0;
}

int bslenable_set(int layer, int source, int severity) {
    if (!in_table(layer, source)) {
        return -4;
    }
    bsl().enable[layer][source].store(severity);
    return 0;
}

int bslenable_get(int layer, int source) {
    return in_table(layer, source) ? bsl().enable[layer][source].load() : BSL_SEV_OFF;
}

// A check hook, when set, decides alone and the thresholds are not consulted. Otherwise a message
// passes when its severity is at most the threshold: with a threshold of 3, severity 3 is printed
// and 4 is dropped with a return of 0.
int bsl_vlog(int layer, int source, int severity, int unit, const char *func, const char *file, int line,
             const char *format, va_list args) {
    if (format == nullptr) {
        return 0;
    }
    Bsl &b = bsl();
    // Loaded once into a local, so the pointer tested is the pointer called even if bsl_init swaps
    // the hook meanwhile.
    bsl_check_hook_t check = b.check_hook.load();
    if (check != nullptr) {
        if (!check(BSL_PACK(layer, source, severity))) {
            return 0;
        }
    } else if (bslenable_get(layer, source) < severity) {
        return 0;
    }
    bsl_meta_t meta = {func, file, line, layer, source, severity, unit};
    bsl_out_hook_t out = b.out_hook.load();
    if (out != nullptr) {
        return out(&meta, format, args);
    }
    return vprintf(format, args);
}

int bsl_log(int layer, int source, int severity, int unit, const char *func, const char *file, int line,
            const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    int rc = bsl_vlog(layer, source, severity, unit, func, file, line, format, ap);
    va_end(ap);
    return rc;
}

// Closes the current file before anything else, so a null path just stops file logging. After a
// failed open the file stays null and bslsink_out writes nothing.
int sdk_test_logfile(const char *path) {
    Bsl &b = bsl();
    std::lock_guard<std::mutex> lock(b.mutex);
    if (b.logfile != nullptr) {
        fclose(b.logfile);
        b.logfile = nullptr;
    }
    if (path == nullptr) {
        return 0;
    }
    b.logfile = fopen(path, "a");
    return b.logfile != nullptr ? 0 : -1;
}

}  // extern "C"
