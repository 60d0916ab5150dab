// Inside simrouter_run: the run's processes, shared by the start and query
// code (simrouter_run.cc) and the scenario's steps (steps.cc).
#ifndef SIMROUTER_RUN_INTERNAL_H
#define SIMROUTER_RUN_INTERNAL_H

#include <stdint.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "simrouter.h"
#include "simrouter_run.h"

struct RunProc {
    simrouter_run_process_t info = {};
    std::string program;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;
    std::string want;       // the start of its first line, "" none to wait for
    uint32_t stage = 0;     // the process manager's start stage (fabric_pm.cc)
    int in = -1, out = -1;  // pipes of a client talked to by lines, else -1
    std::string pending;    // its output not taken yet
};

struct simrouter_run_s {
    std::string build, source, router_path, root;
    bool keep = false;
    const volatile sig_atomic_t *cancel = nullptr;
    simrouter_t *router = nullptr;
    std::map<std::string, std::string> programs;
    std::vector<RunProc> procs;  // the process manager's (its listing), then the client
    RunProc pm;                  // the process manager, whose group is the run's
    std::string pm_channel;
    pid_t group = 0;
    std::map<std::string, uint32_t> managed;  // ASICs of each card when all was first up
    uint32_t target = 0;                      // the link a step picks first, taken round (simrouter_run_step_on)
};

namespace run {

using clock = std::chrono::steady_clock;

bool cancelled(const simrouter_run_t *r);
// Polls cond until it holds (true), the deadline passes or the run is cancelled (false).
bool poll_until(const simrouter_run_t *r, uint32_t timeout_ms, const std::function<bool()> &cond);
double ms_since(clock::time_point t);
std::string ctl(const std::string &channel, const std::string &command, int timeout_ms = 10000);
std::string channel(const std::string &node, const std::string &process);
bool has(const std::string &text, const std::string &part);
// Starts the process manager on the procs added so far (pm.cc); false with err.
bool pm_start(simrouter_run_t *r, std::string *err);
// A command to the process manager, its answer as ctl's.
std::string pm(const simrouter_run_t *r, const std::string &command);
// The pids, roles, restarts and states of its processes, from its listing.
void refresh(simrouter_run_t *r);
// Waits until proc i runs again under another pid than old and answers on its channel.
bool wait_back(simrouter_run_t *r, size_t i, pid_t old, uint32_t timeout_ms);
// What a program prints on its standard output (run without a shell).
std::string capture(const std::vector<std::string> &args);
std::string program_path(const simrouter_run_t *r, const std::string &name);
// Starts p (a one-shot in a group of its own, else in the run's group); false with err.
bool spawn(simrouter_run_t *r, RunProc &p, std::string *err, bool oneshot = false);
// The first line p wrote since offset within the limit ("" none, or it ended).
std::string first_line(simrouter_run_t *r, RunProc &p, off_t offset, uint32_t timeout_ms);
std::string out_path(const simrouter_run_t *r, const RunProc &p);
off_t file_size(const std::string &path);
bool alive(simrouter_run_t *r, size_t i);
// A line to the client, and its next line starting with prefix (or "ERROR"); "" on timeout.
void client_say(RunProc &p, const std::string &line);
std::string client_line(const simrouter_run_t *r, RunProc &p, const std::string &prefix, uint32_t timeout_ms);
int find(const simrouter_run_t *r, simrouter_run_kind_t kind, const std::string &node, uint32_t role);
// The channel of the serving (active) process of a kind, "" none.
std::string serving(const simrouter_run_t *r, simrouter_run_kind_t kind);
void set_err(char *err, size_t len, const std::string &text);

}  // namespace run

#endif
