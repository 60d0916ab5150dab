// kolvane, the fabric driver: the first start-up phase up to the main loop.
//
//   kolvane [-w] [-n]
//     -w  hold start-up while bit 0 of the record's wait_flags is set
//     -n  start with link error recovery bypassed
// Other option characters and operands are ignored. The process runs until
// its main loop is destroyed or a part of it ends the process; its status
// is the recorded exit code modulo 256.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "fabric_hal_pci.h"
#include "fabric_root.h"
#include "sfe_clients.h"
#include "sfe_errmsg.h"
#include "sfe_host_msg.h"
#include "sfe_info.h"
#include "sfe_pdlib.h"
#include "sfe_sim_ctl.h"
#include "sfe_start.h"
#include "sfe_trace.h"
#include "sfe_zero_fill.h"

namespace {

constexpr int kTp = SFE_TP_MAIN;

const char kUsage[] =
    "usage: kolvane [-w] [-n]\n"
    "  -w  hold start-up while the record's wait flag is set\n"
    "  -n  start with link error recovery bypassed\n"
    "Other option characters and operands are ignored.\n";

void raise_drv_init(const char *text, uint32_t code) {
    zeb_errmsg(zeb_msg_rec_kolvane_err_drv_init_getfn(), ZEB_SEV_ERR, text, code);
}

void parse_options(int argc, char **argv) {
    opterr = 0;  // unknown characters are ignored, without a word
    int c;
    while ((c = getopt(argc, argv, "wn")) != -1) {
        if (c == 'n') {
            kolvane_was_called_with_dash_n = 1;
        } else if (c == 'w') {
            kolvane_info_p->wait_flags |= 1u;
        }
    }
}

// Standard output and error into the debug-log file; false after perror.
bool redirect_output() {
    // Appended, never world-writable, and no link followed: the driver runs as root.
    int fd = open(fabric_path(SFE_LOG_FILE).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        perror("log file open error.");
        return false;
    }
    dup2(fd, STDOUT_FILENO);
    dup2(fd, STDERR_FILENO);
    setvbuf(stdout, nullptr, _IOLBF, 0);
    return true;
}

// Zeroes the driver record, which lives in static storage and so starts
// zero: clearing it whole would make every one of its 15 MB resident, and
// even reading it all costs each driver ~10 ms of page faults at the start.
void clear_record(kolvane_info_t *k) { sfe_zero_written_static(k, sizeof *k); }

// Steps 3 to 21; false when start-up stops (the exit code as it stands).
bool first_phase() {
    kolvane_info_t *k = kolvane_info_p;
    if (sfe_hal_is_debug_log_enabled() && !redirect_output()) {
        return false;
    }
    if (sfe_hal_setrlimit() != 1) {
        int e = errno;
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 0, "ds", "ERROR: sfe_hal_setrlimit failed with errono=%d %s\n", e, strerror(e));
        sfe_set_exit_code(SFE_EXIT_RLIMIT);
        raise_drv_init("Failed to set data rlimit value ", static_cast<uint32_t>(SFE_EXIT_RLIMIT));
        return false;
    }
    sfe_set_thread_name(SFE_MAIN_THREAD_NAME);
    clear_record(k);
    k->is_bde_attached = 0;

    loopa_t *loop = loopa_create(SFE_MAIN_LOOPA_NAME, 0);
    if (loop == nullptr) {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 1, "D", "failed to create LOOPA: %lx. Exit driver.", static_cast<uint64_t>(0));
        sfe_set_exit_code(SFE_EXIT_LOOPA);
        raise_drv_init("Failed to create Loopa", static_cast<uint32_t>(SFE_EXIT_LOOPA));
        return false;
    }
    k->main_loopa = loop;
    int rc = syslog_init(loop);
    if (rc != 0) {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 2, "", "ERROR: Unable to initialize syslog\n");
        raise_drv_init("syslog_init failed", static_cast<uint32_t>(rc));
        return false;
    }
    if (sfe_ktrail_server_init() != 0) {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 3, "", "Failed to create ktrail buffers.\n");
        sfe_set_exit_code(SFE_EXIT_KTRAIL);
        zeb_errmsg(zeb_msg_rec_kolvane_err_ktrail_init_getfn(), ZEB_SEV_ERR, static_cast<uint32_t>(SFE_EXIT_KTRAIL));
        return false;
    }
    sfe_ktrail_enable_configuration();
    SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 4, "dd", "Orvane kolvane Version %u.%u\n", 0, 1);
    k->is_hw_env = fabric_is_hw_env() != 0 ? 1 : 0;
    const uint8_t cold_start = 1;

    uint64_t code = sfe_init_platform_lib();
    if (code != 0) {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 5, "D", "Failed to initialize platform library [0x%lx]", code);
        raise_drv_init("Platform library initialization failure..", static_cast<uint32_t>(code));
        return false;
    }
    code = sfe_init_asic_hal_lib();
    if (code != 0) {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 6, "D", "Failed to initialize Asic Hal library [0x%lx]", code);
        raise_drv_init("Asic HAL Library initialization failure..", static_cast<uint32_t>(code));
        return false;
    }
    if (cold_start) {
        sfe_hal_plat_debug_init();
    }
    const uint32_t platform = sfe_hal_get_platform_type();
    if (platform == 1 || platform == 2) {
        SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 7, "s", "%s: attaching bde instances\n", "main");
        uint8_t found = 0;
        rc = fabric_hal_bde_instance_attach(&found);
        if (rc != 0) {
            SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 8, "d", "SFE: fabric_hal_bde_instance_attach : ERR rc %d\n", rc);
            sfe_set_exit_code(SFE_EXIT_BDE_ATTACH);
            return false;
        }
        if (found) {
            k->is_bde_attached = 1;
        }
    }
    code = kolvane_info_init(loop, cold_start);
    if (code != 0) {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 9, "d", "kolvane initialization error: 0x%x .. Exit driver.",
                    static_cast<uint32_t>(code));
        sfe_set_exit_code(SFE_EXIT_INIT);
        zeb_errmsg(zeb_msg_rec_kolvane_err_db_init_getfn(), ZEB_SEV_ERR, code);
        return false;
    }
    code = sfe_create_host_msg_queues();
    if (code != 0) {
        raise_drv_init("Failed to create msg queues", static_cast<uint32_t>(code));
        return false;
    }
    SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 10, "", "Call sfe_timer_init\n");
    uint32_t trc = sfe_timer_init(loop);
    if (trc != 0) {
        sfe_set_exit_code(SFE_EXIT_TIMER);
        raise_drv_init("Timer initialization failed", trc);
        return false;
    }
    SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 11, "", "Call sfe_pm_client_init\n");
    code = sfe_pm_client_init(loop);
    if (code != 0) {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 12, "D", "Failed to connect for PM services [0x%lx]", code);
        raise_drv_init("PM client initialization failed", static_cast<uint32_t>(code));
        return false;
    }
    if (k->svc_conn[SFE_SVC_PLFM].handle == nullptr) {
        code = sfe_platform_local_client_init(loop);
        if (code != 0) {
            SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 13, "D", "Failed to connect for Platform Local services [0x%lx]", code);
            raise_drv_init("Failed to initialize local client", static_cast<uint32_t>(code));
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--help") == 0) {
            fputs(kUsage, stdout);
            return 0;
        }
    }
    parse_options(argc, argv);
    // Before any part of start-up can open the process's control channel.
    sfe_sim_ctl_register();
    (void)kolvane_has_been_invoked_with_option_w();
    if (first_phase()) {
        loopa_block(kolvane_info_p->main_loopa);
    }
    sfe_hal_plat_debug_deinit();
    SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 14, "d", "kolvane exiting as sfe-main-loopa is destroyed with error code 0x%x",
                static_cast<int>(g_sfe_exit_code));
    return g_sfe_exit_code;
}
