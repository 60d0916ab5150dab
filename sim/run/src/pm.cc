// The run's side of its process manager (fabric_pm.cc): the list it starts
// from, its start, and its listing read back into the run's processes.
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "run_internal.h"

namespace run {

// Hands everything in procs to fabric_pm in one list, so the processes must have been added, with
// their stages, before this call. A process added later is not the manager's.
bool pm_start(simrouter_run_t *r, std::string *err) {
    const std::string list = r->root + "/run/fabric/pm.list";
    {
        // The stream lives in a block of its own so that it is closed, and the list completely
        // written, before the process manager starts and reads it.
        std::ofstream out(list);
        for (const RunProc &p : r->procs) {
            out << "proc " << p.info.name << "\nkind " << static_cast<int>(p.info.kind) << "\nnode " << p.info.node
                << "\nrole " << p.info.role << "\nstage " << p.stage << "\nchannel " << p.info.channel << "\nprogram "
                << p.program << "\nout " << out_path(r, p) << "\n";
            // want, arg and env lines appear only when there is something to say, and args keep
            // their order.
            if (!p.want.empty()) out << "want " << p.want << "\n";
            for (const std::string &a : p.args) out << "arg " << a << "\n";
            for (const auto &[k, v] : p.env) out << "env " << k << "=" << v << "\n";
        }
        if (!out) {
            *err = "cannot write " + list;
            return false;
        }
    }
    const std::string prog = program_path(r, "fabric_pm");
    if (prog.empty() || access(prog.c_str(), X_OK) != 0) {
        *err = "fabric_pm is not built";
        return false;
    }
    r->pm.info.kind = SIMROUTER_RUN_DIRECTORY;
    snprintf(r->pm.info.name, sizeof r->pm.info.name, "fabric_pm");
    r->pm.program = prog;
    r->pm.args = {"--list", list};
    if (!r->keep) r->pm.args.push_back("--tied");
    r->pm_channel = channel("run", "pm");
    // Output files are appended to, so the size before the start marks where this start's first
    // line will be.
    const off_t at = file_size(out_path(r, r->pm));
    if (!spawn(r, r->pm, err)) return false;
    // It starts them stage by stage, each stage within 20 s.
    const std::string line = first_line(r, r->pm, at, 20000 * static_cast<uint32_t>(r->procs.size() + 1));
    // The wait for that line allows 20 s for each process and 20 s more: 14 processes give 300 s.
    // On failure, the 19 characters of "fabric_pm: failed: " are cut off, leaving the reason.
    if (line.rfind("fabric_pm: running", 0) != 0) {
        *err = line.rfind("fabric_pm: failed: ", 0) == 0
                   ? line.substr(19)
                   : "the process manager did not start (" + out_path(r, r->pm) + ")";
        return false;
    }
    // Until now the processes have no pids here; the first listing fills them in.
    refresh(r);
    return true;
}

std::string pm(const simrouter_run_t *r, const std::string &command) { return ctl(r->pm_channel, command); }

namespace {

// The process manager does not answer. Ended: so did all its processes
// (their pids may already be others').
void pm_ended(simrouter_run_t *r) {
    int st;
    // waitpid returns 0 while the manager still lives, perhaps just busy, and then the recorded
    // state is kept. Getting its pid back means it ended and has been reaped.
    if (r->pm.info.pid != 0 && waitpid(r->pm.info.pid, &st, WNOHANG) != r->pm.info.pid) return;
    r->pm.info.pid = 0;
    // Clients are children of this program, not of the manager, so their pids stay valid.
    for (RunProc &p : r->procs)
        if (p.info.kind != SIMROUTER_RUN_CLIENT) {
            p.info.pid = 0;
            snprintf(p.info.state, sizeof p.info.state, "stopped");
        }
}

// One line of the process manager's listing: "<name> pid <pid> role <role> restarts <n> state <state>".
void take_listed(simrouter_run_t *r, const std::string &l) {
    char name[64], role[16], state[16];
    int pid = 0;
    unsigned restarts = 0;
    // The widths leave room for the final null in each buffer. A line that does not yield all five
    // fields is passed over.
    if (sscanf(l.c_str(), "%63s pid %d role %15s restarts %u state %15s", name, &pid, role, &restarts, state) != 5)
        return;
    for (RunProc &p : r->procs) {
        if (strcmp(p.info.name, name) != 0) continue;
        p.info.pid = pid;
        p.info.restarts = restarts;
        snprintf(p.info.state, sizeof p.info.state, "%s", state);
        // Another word for the role leaves the recorded one as it is.
        if (strcmp(role, "active") == 0) p.info.role = SIMROUTER_ROLE_ACTIVE;
        if (strcmp(role, "standby") == 0) p.info.role = SIMROUTER_ROLE_STANDBY;
    }
}

}  // namespace

void refresh(simrouter_run_t *r) {
    // The channel is set in pm_start; before that there is nobody to ask.
    if (r->pm_channel.empty()) return;
    const std::string listing = pm(r, "list");
    if (has(listing, "ERROR no answer")) return pm_ended(r);
    std::istringstream in(listing);
    for (std::string l; std::getline(in, l);) take_listed(r, l);
}

bool wait_back(simrouter_run_t *r, size_t i, pid_t old, uint32_t timeout_ms) {
    return poll_until(r, timeout_ms, [&] {
        refresh(r);
        const RunProc &p = r->procs[i];
        // The old pid must be gone from the listing, otherwise a process about to be ended would
        // count as already back.
        if (p.info.pid == 0 || p.info.pid == old || strcmp(p.info.state, "running") != 0) return false;
        // Running is not enough: the process may not serve its channel yet, so a harmless command
        // has to get through. One without a channel is taken at its listed state.
        return p.info.channel[0] == '\0' || !has(ctl(p.info.channel, "help", 2000), "ERROR");
    });
}

}  // namespace run

extern "C" {

FABRIC_API int simrouter_run_refresh(simrouter_run_t *run) {
    if (run == nullptr) return SIMROUTER_RUN_EINVAL;
    run::refresh(run);
    return SIMROUTER_RUN_OK;
}

// The text belongs to the run and is valid only until the run is stopped or detached.
FABRIC_API const char *simrouter_run_pm_channel(const simrouter_run_t *run) {
    return run != nullptr ? run->pm_channel.c_str() : "";
}

}  // extern "C"
