// fabric_hw: builds the hardware table from the router's description, or
// shows it (sdk_hwctl.h).
#include <stdio.h>
#include <string.h>

#include <string>

#include "sdk_hw.h"
#include "sdk_hwctl.h"

namespace {

// Command-line front end that either builds the hardware table from a router description or prints
// the ASIC lines of an existing one. Both paths go through the sdk_hwctl functions, with results
// on standard output and failure reasons on standard error.
constexpr const char kUsage[] =
    "usage: fabric_hw create [<router file>] | fabric_hw show\n"
    "  create  builds the hardware table under $FABRIC_ROOT from the router's description\n"
    "          (default $FABRIC_ROUTER)\n"
    "  show    prints the table's ASIC records\n"
    "Exit status: 0 done, 1 it failed, 2 bad usage.\n";

int usage() {
    fputs(kUsage, stderr);
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc == 2 && strcmp(argv[1], "--help") == 0) {
        fputs(kUsage, stdout);
        return 0;
    }
    if (argc >= 2 && strcmp(argv[1], "create") == 0 && argc <= 3) {
        char err[512] = "";
        simrouter_t *router = nullptr;
        int rc =
            argc == 3 ? simrouter_load(argv[2], &router, err, sizeof err) : simrouter_default(&router, err, sizeof err);
        if (rc != SIMROUTER_OK) {
            fprintf(stderr, "fabric_hw: %s\n", err);
            return 1;
        }
        rc = sdk_hwctl_create(router, nullptr, err, sizeof err);
        // Only a description loaded from a named file is freed here; the one from
        // simrouter_default is left alone. This comes before the rc check so that a failed build
        // frees it too.
        if (argc == 3) {
            simrouter_free(router);
        }
        if (rc != 0) {
            fprintf(stderr, "fabric_hw: %s\n", err);
            return 1;
        }
        printf("hardware table: %u ASICs, %u ports\n", sdk_hw_asic_count(), sdk_hw_port_count());
        return 0;
    }
    if (argc == 2 && strcmp(argv[1], "show") == 0) {
        if (sdk_hw_table_open() != 0) {
            fprintf(stderr, "fabric_hw: no hardware table\n");
            return 1;
        }
        // The lambda captures nothing, so it converts to the plain function pointer that
        // sdk_hwctl_asic_lines takes.
        sdk_hwctl_asic_lines([](const char *text, void *) { printf("%s\n", text); }, nullptr);
        return 0;
    }
    return usage();
}
