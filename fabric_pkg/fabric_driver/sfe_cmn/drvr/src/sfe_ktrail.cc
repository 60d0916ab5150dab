// The driver's 18 trace modules, each an error and an info buffer.
#include <errno.h>
#include <stdio.h>

#include "sfe_info.h"
#include "sfe_trace.h"

namespace {

constexpr uint32_t kSize = 786432;
constexpr uint32_t kSizeBig = 3072000;
constexpr uint32_t kSizeFsm = 1572864;

struct BufferDef {
    const char *name[2];
    uint32_t size[2];
};

constexpr BufferDef kBuffers[SFE_KTRAIL_MODULES] = {
    {{"main-error", "main-info"}, {kSize, kSize}},
    {{"conn-mgmt-error", "conn-mgmt-info"}, {kSize, kSize}},
    {{"fsdb-error", "fsdb-info"}, {kSize, kSize}},
    {{"interrupts-error", "interrupts-info"}, {kSize, kSize}},
    {{"init-seq-error", "init-seq-info"}, {kSize, kSize}},
    {{"fgid-error", "fgid-info"}, {kSize, kSize}},
    {{"mgbl-error", "mgbl-info"}, {kSize, kSize}},
    {{"fm-error", "fm-info"}, {kSize, kSize}},
    {{"stats-error", "stats-info"}, {kSize, kSize}},
    {{"rsx-error", "rsx-info"}, {kSize, kSize}},
    {{"platform-local-error", "platfor-local-info"}, {kSize, kSize}},
    {{"bcmsdk-error", "bcmsdk-info"}, {kSize, kSizeBig}},
    {{"fabric-udrv-error", "fabric-udrv-info"}, {kSize, kSize}},
    {{"fabric-diagshell-error", "fabric-diagshell-info"}, {kSize, kSize}},
    {{"fsm-error", "fsm-info"}, {kSize, kSize}},
    {{"senq-error", "senq-info"}, {kSize, kSize}},
    {{"link-error", "link-info"}, {kSize, kSizeBig}},
    {{"link-fsm-error", "link-fsm-info"}, {kSize, kSizeFsm}},
};

}  // namespace

extern "C" {

FABRIC_API ktrail_hdl_t sfe_ktrail_hdl[SFE_KTRAIL_HANDLES];

uint32_t sfe_ktrail_buf_size(uint32_t module, uint32_t kind) {
    return module < SFE_KTRAIL_MODULES && kind < 2 ? kBuffers[module].size[kind] : 0;
}

const char *sfe_ktrail_buf_name(uint32_t module, uint32_t kind) {
    return module < SFE_KTRAIL_MODULES && kind < 2 ? kBuffers[module].name[kind] : "null";
}

int sfe_ktrail_server_init(void) {
    ktrail_set_process_name(program_invocation_short_name);
    for (uint32_t module = 0; module < SFE_KTRAIL_MODULES; module++) {
        for (uint32_t kind = 0; kind < 2; kind++) {
            int rc = ktrail_open_internal(&SFE_KTRAIL(module, kind), sfe_ktrail_buf_name(module, kind),
                                          sfe_ktrail_buf_size(module, kind), SFE_TP_COUNT, SFE_KTRAIL_SOURCE_DIR,
                                          SFE_KTRAIL_BUILD_ID, nullptr);
            if (rc != 0) {
                fprintf(stderr, "ktrail_open() failed for (%u/%u)\n", module, kind);
                return 1;
            }
        }
    }
    return 0;
}

void sfe_ktrail_enable_configuration(void) {
    for (ktrail_hdl_t hdl : sfe_ktrail_hdl) {
        if (hdl != nullptr) {
            (void)ktrail_enable_configuration(hdl, sfe_loopa_get());
        } else {
            printf("NULL CTHDL");
        }
    }
}

FABRIC_API void sfe_trace_bcmsdk_dbg(const sfe_bcmsdk_dbg_t *rec) {
    if (rec == nullptr || rec->text == nullptr) {
        return;
    }
    if (rec->kind == 0) {
        SFE_TRC_INFO(SFE_TRC_BCMSDK, SFE_TP_EXIT + 0, "s", "%s", rec->text);
    } else if (rec->kind == 1) {
        SFE_TRC_ERR(SFE_TRC_BCMSDK, SFE_TP_EXIT + 1, "s", "%s", rec->text);
    }
}

}  // extern "C"
