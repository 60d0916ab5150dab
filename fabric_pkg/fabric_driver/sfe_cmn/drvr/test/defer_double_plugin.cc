// A dispatch double of an ASIC plug-in whose family defers resets: every
// reason but 0 may be deferred. The other positions are the fe3200
// plug-in's, when the process has it loaded.
#include <dlfcn.h>
#include <stdio.h>

#include "trevant.h"

namespace {

uint8_t defer_supported(uint32_t) { return 1; }
uint8_t deferrable(uint32_t, uint32_t cause) { return cause != 0 ? 1 : 0; }

const char *reason_text(uint32_t, uint32_t cause) {
    // Two texts may be in use at once (a trace names two reasons).
    static thread_local char text[2][32];
    static thread_local int next;
    char *t = text[next++ % 2];
    snprintf(t, sizeof text[0], "cause-%u", cause);
    return t;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void sfe_hal_init_func(sfe_asic_hal_ops_t *ops) {
    if (ops == nullptr) {
        return;
    }
    if (void *real = dlopen("libcarsk.so", RTLD_NOW | RTLD_NOLOAD)) {
        auto init = reinterpret_cast<void (*)(sfe_asic_hal_ops_t *)>(dlsym(real, "sfe_hal_init_func"));
        if (init != nullptr) {
            init(ops);
        }
        dlclose(real);
    }
    ops->is_asic_reset_defer_supported = defer_supported;
    ops->is_asic_reset_deferrable = deferrable;
    ops->reset_intr_string = reason_text;
}
