// A service library with the host entries of the fgid manager and of the
// aggregator: it writes each call as a line to $HOST_TEST_LOG; the fgid
// kind asks the node manager for its node id.
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include <initializer_list>

#include "fabric_export.h"
#include "fabric_host.h"
#include "fsdb_db.h"
#include "ktrail.h"
#include "platform_local.h"

// Defined in the dependency library and bound by name at load. Without --dep the host fails with
// an undefined symbol, which one of the bad-start cases relies on.
extern "C" int host_test_dep_value(void);

namespace {

// Stored by fgid_common_init_ptr and used by fgid_nm_init, so the init entry has to run first.
loopa_t *g_loop;
platform_local_hdl_t g_nm;
// Only its address is used, as something non-null to hand out.
int g_globals;

void note(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Opens, appends and closes on each call, so a line is in the file as soon as note returns and the
// polling test can see it. Without HOST_TEST_LOG it does nothing.
void note(const char *fmt, ...) {
    const char *path = getenv("HOST_TEST_LOG");
    FILE *f = path != nullptr ? fopen(path, "a") : nullptr;
    if (f == nullptr) return;
    va_list ap;
    va_start(ap, fmt);
    vfprintf(f, fmt, ap);
    va_end(ap);
    fputc('\n', f);
    fclose(f);
}

}  // namespace

extern "C" FABRIC_API void fgid_common_init_ptr(loopa_t *loop, fgid_stdby_ready_fn_t ready,
                                                fgid_consistency_checker_fn_t checker) {
    note("init loop %d ready %d checker %d", loop != nullptr, ready != nullptr, checker != nullptr);
    g_loop = loop;
    // Leaves a trace of an orderly end: a host that is killed never writes this line.
    loopa_add_destroy_hook(
        loop, [](loopa_t *, void *) { note("loop destroyed"); }, nullptr);
    uint32_t bad = 0;
    // Called at once, inside init, which puts the checker line before the main line in the log.
    if (checker != nullptr) checker(&bad);
    note("checker %u", bad);
}

extern "C" FABRIC_API int fgid_common_main(int argc, char **argv) {
    // Logged before the return code is chosen, so a run that is made to fail still shows that main
    // was reached.
    note("main %d %s dep %d", argc, argv[0], host_test_dep_value());
    // As a service library does: it names the process and opens its buffers.
    ktrail_set_process_name(program_invocation_short_name);
    ktrail_hdl_t trace = nullptr;
    // The buffer name is the file that the test looks for in the host's trace folder.
    ktrail_open_internal(&trace, "service-info", 4096, 1, nullptr, nullptr, nullptr);
    const char *rc = getenv("HOST_TEST_MAIN_RC");
    return rc != nullptr ? atoi(rc) : 0;
}

// Sets up a chain: connecting triggers the registration, and the registration brings the node id.
// Both callbacks are set before the connect so that no event is missed; 5 and 6 tell which step
// failed.
extern "C" FABRIC_API int fgid_nm_init(void) {
    note("nm_init");
    if (platform_local_handle_create(&g_nm, g_loop, 0) != 0) return 5;
    platform_local_set_connect_callback(
        g_nm, [](platform_local_hdl_t h, int) { platform_local_register_for_my_nodeid(h, nullptr, 0); });
    platform_local_set_nodeid_callback(g_nm, [](platform_local_hdl_t, const platform_local_nodeid_t *m) {
        char text[32];
        nodeid_to_str_external(m->nodeid, text, sizeof text);
        note("nodeid %s", text);
    });
    return platform_local_connect(g_nm, 0) == 0 ? 0 : 6;
}

extern "C" FABRIC_API void fgid_mgr_ha_set_my_role(uint32_t role) { note("role %u", role); }

extern "C" FABRIC_API int fgid_get_lib_globals_func(void **a, void **b, void **c, void **d) {
    // All four outputs get the same address; a null one is skipped.
    for (void **p : {a, b, c, d})
        if (p != nullptr) *p = &g_globals;
    note("globals");
    return 0;
}

// ---- the fabric database aggregator's entries ----

namespace {
// Shared with the host, which gets its address from fsdbagg_get_lib_globals_func and writes the
// role into it.
fsdb_router_db g_router;
}

extern "C" FABRIC_API void fsdbagg_common_init_ptr(loopa_t *loop, fsdbagg_stdby_ready_hook_t ready,
                                                   fsdbagg_mgbl_stop_hook_t stop, fsdbagg_plane_state_hook_t plane,
                                                   fsdbagg_fra_init_hook_t fra, fsdbagg_bundle_state_hook_t bundle,
                                                   fsdbagg_bundle_downed_link_hook_t downed,
                                                   fsdbagg_ppu_abandon_hook_t abandon, fsdbagg_ppu_cmd_hook_t cmd,
                                                   fsdbagg_tuple_update_hook_t update, fsdbagg_tuple_delete_hook_t del,
                                                   fsdbagg_tuple_read_hook_t read) {
    // Prints 1 for each hook that is set, grouped as two, six and three digits.
    note("fsdbagg init loop %d hooks %d%d %d%d%d%d%d%d %d%d%d", loop != nullptr, ready != nullptr, stop != nullptr,
         plane != nullptr, fra != nullptr, bundle != nullptr, downed != nullptr, abandon != nullptr, cmd != nullptr,
         update != nullptr, del != nullptr, read != nullptr);
    // The host's tuple store: a pair stored, read back, deleted, gone.
    if (update != nullptr && del != nullptr && read != nullptr) {
        // The calls are given one byte less than each buffer holds, so the last zero stays and the
        // texts remain terminated.
        char value[64] = {}, err[256] = {};
        // Each result goes into its own variable because the order in which function arguments are
        // evaluated is not fixed. The lengths 7 and 1 leave out the terminating zero.
        const int u = update("fc_mode", 7, "4", 1, err, 255);
        const int r = read("fc_mode", 7, value, 63, err, 255);
        const int d = del("fc_mode", 7, err, 255);
        const int again = read("fc_mode", 7, value, 63, err, 255);
        note("fsdbagg tuples %d %d %s %d %d %s", u, r, value, d, again, err);
    }
    // Start value that the first activation reports as the old role.
    g_router.ha_role = 3;
    g_router.old_ha_role = 3;
}

extern "C" FABRIC_API int fsdbagg_common_main(int, char **) {
    note("fsdbagg main");
    return 0;
}

// The node manager's values are in at once.
extern "C" FABRIC_API int fsdbagg_nm_reset(void) {
    note("fsdbagg nm");
    g_router.ip_known = 1;
    g_router.nodeid_known = 1;
    return 0;
}

extern "C" FABRIC_API int fsdbagg_get_lib_globals_func(void **router, void **, void **) {
    *router = &g_router;
    return 0;
}

extern "C" FABRIC_API int fsdbagg_service_activate(void) {
    // Logs the record as the host left it; role_active, role_established and pm_connected are not
    // set anywhere in this library.
    note("activate role %u old %u active %u established %u pm %u", g_router.ha_role, g_router.old_ha_role,
         g_router.role_active, g_router.role_established, g_router.pm_connected);
    return 0;
}

// Two of the routines the host hands back as hooks.
extern "C" FABRIC_API int fsdbagg_notify_plane_state_change(uint32_t, uint32_t, uint32_t, uint32_t) { return 0; }
// Its presence is what counts: it turns the abandon digit in the hooks line to 1.
extern "C" FABRIC_API void fsdbagg_ppu_abandon(uint32_t) {}
