// A driver-like process for the multi-process tests: unit 0 of its card
// ($FABRIC_NODE) in the device model, the plug-in of one class through the
// dispatch library (which finds it: the program does not name it), and a
// few commands on its standard input.
//   plugin_process_child <class> <device id>
//   write   sets the checkpoint's init state and the ISSU version: "written <rc> <rc>"
//   read    "done=<0|1> match=<0|1> rc=<rc>"
//   plugin  the file of the class's plug-in: "plugin <path>"
#include <dlfcn.h>
#include <inttypes.h>
#include <link.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "kolvane_info.h"
#include "sdk_hw.h"
#include "sdk_soc.h"
#include "trevant.h"
#include "trevant_test.h"

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s <class> <device id>\n", argv[0]);
        return 2;
    }
    uint32_t cls = static_cast<uint32_t>(strtoul(argv[1], nullptr, 0));
    uint16_t dev = static_cast<uint16_t>(strtoul(argv[2], nullptr, 0));
    setvbuf(stdout, nullptr, _IOLBF, 0);
    uint64_t rc = soc_cm_device_create_id(dev, 1, nullptr, 0) != 0 ? 1 : sfe_asic_hal_init(cls);
    if (rc != 0) {
        printf("failed 0x%" PRIx64 "\n", rc);
        return 1;
    }
    tsapi_p->unit[0].state = SFE_ASIC_STATE_NORMAL;
    printf("ready %d\n", sdk_hw_unit_asic(0));
    char line[128];
    while (fgets(line, sizeof line, stdin) != nullptr) {
        std::string cmd(line, strcspn(line, "\r\n"));
        if (cmd == "write") {
            uint64_t a = sfe_asic_hal_set_hw_chkpt_init_state(cls, 0, 1);
            uint64_t b = sfe_asic_hal_set_hw_chkpt_issu_ver(cls, 0);
            printf("written %" PRIu64 " %" PRIu64 "\n", a, b);
        } else if (cmd == "read") {
            uint8_t match = 0;
            uint64_t rc = sfe_asic_hal_hw_chkpt_issu_ver_compare(cls, 0, &match);
            printf("done=%u match=%u rc=%" PRIu64 "\n", sfe_asic_hal_hw_chkpt_asic_init_done(cls, 0), match, rc);
        } else if (cmd == "plugin") {
            struct link_map *map = nullptr;
            void *h = trevant_test_handle(cls);
            printf("plugin %s\n", h != nullptr && dlinfo(h, RTLD_DI_LINKMAP, &map) == 0 ? map->l_name : "-");
        } else {
            printf("unknown %s\n", cmd.c_str());
        }
    }
    return 0;
}
