// fabric_pm: the simulated router's process manager. It starts the router's
// long-lived processes from a list the run writes (simrouter_run.cc) in
// stages, in the list's order: the processes of one stage (consecutive
// entries with the same "stage" number; an entry without one is a stage of
// its own) start at once, and the next stage once each of them printed its
// first line. Then it watches them for the router's whole life:
//   - a process that ends (any status, any signal) is started again after
//     kRestartMs with the same program, arguments and environment, except
//     its role and FABRIC_PM_RESPAWN, one higher each time;
//   - one that ended kLimitRestarts times within kLimitMs is left down, with
//     a system-log line naming it and its last exit status;
//   - the roles of the HA pairs come from here alone: at start through the
//     host's --role, at a takeover through its "role active" request. When
//     the active ends and its standby reported ready ("standby ready" >= 1
//     in "state host"), the standby is made active and the ended one comes
//     back as the standby; otherwise the active is started again in place.
// SIGTERM, SIGINT or SIGHUP: it stops restarting, ends the drivers, then the
// others, then itself. Its children die with it (SIGKILL) if it is killed.
//
//   fabric_pm --list FILE [--channel PATH] [--tied]
//     --tied  end (as on SIGTERM) when the process that started it ends
//
// Control channel (ctlchan.h; default fabric_path("/run/fabric/run-pm.ctl")):
//   list                   "<name> pid <pid> role <role> restarts <n> state <state> [last <status>]"
//   stop <name> [kill]     ends it (SIGTERM, or SIGKILL with "kill") and keeps it down
//   start <name>           starts a stopped or left-down process afresh (restart counter 0)
// Its first output line: "fabric_pm: running pid <pid>" once all started, or
// "fabric_pm: failed: <reason>" (then it ends what it started, exit 1).
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "ctlchan.h"
#include "fabric_root.h"
#include "loopa.h"
#include "simrouter_run_host.h"
#include "zeb_errmsg.h"

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRestartMs = 1000;      // an ended process starts again after this
constexpr size_t kLimitRestarts = 5;  // at most this many restarts ...
constexpr int kLimitMs = 60000;       // ... within this window, else it is left down
constexpr int kFirstLineMs = 20000;   // a starting stage prints its first lines within this
constexpr int kStopMs = 5000;         // SIGTERM, then SIGKILL after this
constexpr int kDriverExitRole = 114;  // a driver leaving ACTIVE ends with this
constexpr const char *kRespawnEnv = "FABRIC_PM_RESPAWN";

// The run's kinds (simrouter_run_kind_t), as the list names them.
enum Kind { kDirectory, kAgent, kFgid, kAggregator, kRackServer, kDriver };
enum State { kRunning, kRestarting, kStopped, kLeftDown };
constexpr const char *kStateName[] = {"running", "restarting", "stopped", "left-down"};
constexpr uint32_t kActive = 1, kStandby = 2;

struct Proc {
    std::string name, node, channel, program, want, out;
    int kind = kDirectory;
    long stage = -1;    // its start stage; -1 none given (a stage of its own)
    uint32_t role = 0;  // of an HA pair's host: kActive or kStandby; 0 none
    std::vector<std::string> args;
    std::vector<std::string> env;
    pid_t pid = 0;
    State state = kStopped;
    uint32_t respawn = 0;   // its FABRIC_PM_RESPAWN at its next start
    uint32_t restarts = 0;  // restarts since its last start by hand
    int last_status = -1;   // waitpid status of its last end, -1 none
    std::deque<Clock::time_point> recent;
    Clock::time_point restart_at;
    Clock::time_point kill_at;  // stopped by request: SIGKILL then if it still runs
};

struct Pm {
    std::vector<Proc> procs;
    loopa_t *loop = nullptr;
    ctlchan_t *channel = nullptr;
    bool stopping = false;
} g_pm;

std::string status_text(int st) {
    if (st < 0) return "-";
    if (WIFEXITED(st)) return "exit " + std::to_string(WEXITSTATUS(st));
    if (WIFSIGNALED(st)) return "signal " + std::to_string(WTERMSIG(st));
    return "status " + std::to_string(st);
}

void log_line(int priority, const std::string &text) {
    orvane_syslog(priority, ("fabric_pm: " + text).c_str());
    printf("fabric_pm: %s\n", text.c_str());
    fflush(stdout);
}

// One "key value" line of a process's entry in the list.
bool set_key(Proc &p, const std::string &key, const std::string &value, const std::string &file, std::string *err) {
    if (key == "kind")
        p.kind = atoi(value.c_str());
    else if (key == "node")
        p.node = value;
    else if (key == "stage") {
        char *end = nullptr;
        errno = 0;
        p.stage = strtol(value.c_str(), &end, 10);
        if (value.empty() || *end != '\0' || errno != 0 || p.stage < 0) {
            *err = file + ": " + p.name + " has a bad stage '" + value + "'";
            return false;
        }
    } else if (key == "role")
        p.role = static_cast<uint32_t>(atoi(value.c_str()));
    else if (key == "channel")
        p.channel = value;
    else if (key == "program")
        p.program = value;
    else if (key == "arg")
        p.args.push_back(value);
    else if (key == "env")
        p.env.push_back(value);
    else if (key == "want")
        p.want = value;
    else if (key == "out")
        p.out = value;
    else {
        *err = file + ": unknown key '" + key + "'";
        return false;
    }
    return true;
}

bool check_list(const std::string &file, std::string *err);

bool read_list(const std::string &file, std::string *err) {
    std::ifstream in(file);
    if (!in) {
        *err = "cannot read " + file;
        return false;
    }
    for (std::string line; std::getline(in, line);) {
        const size_t sp = line.find(' ');
        const std::string key = line.substr(0, sp), value = sp == std::string::npos ? "" : line.substr(sp + 1);
        if (key == "proc") {
            g_pm.procs.emplace_back();
            g_pm.procs.back().name = value;
            continue;
        }
        if (g_pm.procs.empty()) {
            *err = file + ": '" + key + "' before any proc";
            return false;
        }
        if (!set_key(g_pm.procs.back(), key, value, file, err)) return false;
    }
    return check_list(file, err);
}

// Every process with a program and an output file, the stages in order.
bool check_list(const std::string &file, std::string *err) {
    for (const Proc &p : g_pm.procs)
        if (p.program.empty() || p.out.empty()) {
            *err = file + ": " + p.name + " has no program or output file";
            return false;
        }
    // Stages only grow: a process never starts before one listed above it.
    long last = -1;
    for (Proc &p : g_pm.procs) {
        if (p.stage < 0) p.stage = last + 1;
        if (p.stage < last) {
            *err = file + ": " + p.name + " is in stage " + std::to_string(p.stage) + " after stage " +
                   std::to_string(last);
            return false;
        }
        last = p.stage;
    }
    return true;
}

bool spawn(Proc &p) {
    std::vector<std::string> all{p.program};
    all.insert(all.end(), p.args.begin(), p.args.end());
    // The role argument follows the role held now.
    for (size_t a = 1; p.role != 0 && a + 1 < all.size(); a++)
        if (all[a] == "--role") all[a + 1] = p.role == kActive ? "active" : "standby";
    std::vector<std::string> envs;
    auto set = [](const std::string &kv, const std::string &key) { return kv.rfind(key + "=", 0) == 0; };
    for (char **e = environ; *e != nullptr; e++) {
        bool replaced = set(*e, kRespawnEnv);
        for (const std::string &kv : p.env) replaced = replaced || set(*e, kv.substr(0, kv.find('=')));
        if (!replaced) envs.push_back(*e);
    }
    envs.insert(envs.end(), p.env.begin(), p.env.end());
    envs.push_back(std::string(kRespawnEnv) + "=" + std::to_string(p.respawn));
    std::vector<char *> argv, envp;
    for (std::string &a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string &e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);

    const int fd = open(p.out.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0 || null < 0) {
        log_line(LOG_ERR, "cannot open the output of " + p.name + ": " + strerror(errno));
        if (fd >= 0) close(fd);
        if (null >= 0) close(null);
        return false;
    }
    const pid_t me = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls until exec. It dies with the manager.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != me) _exit(127);
        setpgid(0, me);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        dup2(null, 0);
        dup2(fd, 1);
        dup2(fd, 2);
        signal(SIGPIPE, SIG_DFL);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(fd);
    close(null);
    if (pid < 0) {
        log_line(LOG_ERR, "cannot start " + p.name + ": " + strerror(errno));
        return false;
    }
    p.pid = pid;
    p.state = kRunning;
    return true;
}

off_t size_of(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_size : 0;
}

// A stop signal among those pending on sigfd (the children's ends are reaped later).
bool asked_to_stop(int sigfd) {
    struct signalfd_siginfo info;
    bool stop = false;
    while (read(sigfd, &info, sizeof info) == sizeof info) stop = stop || info.ssi_signo != SIGCHLD;
    return stop;
}

// The first line p wrote since offset, "" none yet.
std::string first_line_since(const Proc &p, off_t at) {
    std::ifstream in(p.out);
    in.seekg(at);
    std::string line;
    if (std::getline(in, line) && in) return line;
    return "";
}

// A starting process's first line since at: 1 the one it should print, 0 none
// yet, -1 another, its end or none by end (*err says which).
int first_line_seen(Proc &p, off_t at, Clock::time_point end, std::string *err) {
    std::string line = first_line_since(p, at);
    int st;
    const bool gone = line.empty() && waitpid(p.pid, &st, WNOHANG) == p.pid;
    if (gone) {
        p.pid = 0;
        p.state = kStopped;
        line = first_line_since(p, at);  // its last words, if any
    }
    if (!line.empty() && line.rfind(p.want, 0) == 0) return 1;
    if (!line.empty() || gone || Clock::now() >= end) {
        *err = p.name + " did not start" + (line.empty() ? "" : ": " + line) + " (its output: " + p.out + ")";
        return -1;
    }
    return 0;
}

// At the router's start: the processes [first, last) of one stage at once,
// then each one's first line awaited.
bool start_stage(size_t first, size_t last, int sigfd, std::string *err) {
    std::vector<off_t> at(last - first);
    for (size_t i = first; i < last; i++) {
        Proc &p = g_pm.procs[i];
        at[i - first] = size_of(p.out);
        if (!spawn(p)) {
            *err = "cannot start " + p.name;
            return false;
        }
    }
    std::vector<bool> done(last - first);
    for (size_t i = first; i < last; i++) done[i - first] = g_pm.procs[i].want.empty();
    const auto end = Clock::now() + std::chrono::milliseconds(kFirstLineMs);
    for (;;) {
        bool all = true;
        for (size_t i = first; i < last; i++) {
            if (done[i - first]) continue;
            const int rc = first_line_seen(g_pm.procs[i], at[i - first], end, err);
            if (rc < 0) return false;
            if (rc > 0)
                done[i - first] = true;
            else
                all = false;
        }
        if (all) return true;
        if (asked_to_stop(sigfd)) {
            *err = "interrupted";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));  // a first line has no descriptor to wait on
    }
}

// Ends the running processes of one pass (drivers, or the others) and reaps them.
void end_all(bool drivers) {
    for (Proc &p : g_pm.procs)
        if (p.pid != 0 && (p.kind == kDriver) == drivers) {
            kill(p.pid, SIGTERM);
            kill(p.pid, SIGCONT);
        }
    const auto end = Clock::now() + std::chrono::milliseconds(kStopMs);
    for (Proc &p : g_pm.procs) {
        while (p.pid != 0 && (p.kind == kDriver) == drivers) {
            int st;
            const pid_t got = waitpid(p.pid, &st, WNOHANG);
            if (got == p.pid || got < 0) {
                p.pid = 0;
                break;
            }
            if (Clock::now() >= end) {
                kill(p.pid, SIGKILL);
                (void)waitpid(p.pid, &st, 0);
                p.pid = 0;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));  // a child's end has no descriptor
        }
        if ((p.kind == kDriver) == drivers && p.state != kLeftDown) p.state = kStopped;
    }
}

void stop_everything() {
    g_pm.stopping = true;
    end_all(true);
    end_all(false);
}

std::string ask(const std::string &channel, const std::string &command) {
    std::string out;
    const int rc = ctlchan_request(
        channel.c_str(), command.c_str(), 3000,
        [](const char *t, void *ctx) { *static_cast<std::string *>(ctx) += std::string(t) + "\n"; },
        [](const char *t, void *ctx) { *static_cast<std::string *>(ctx) += std::string("ERROR ") + t + "\n"; }, &out);
    return rc < 0 ? "ERROR no answer\n" : out;
}

bool standby_ready(const Proc &p) {
    const std::string host = ask(p.channel, "state host");
    return host.find("role standby") != std::string::npos && simrouter_host_standby_ready(host.c_str()) >= 1;
}

// The active of a pair ended: its ready standby takes over, else it comes back in place.
void take_over(Proc &ended) {
    for (Proc &s : g_pm.procs) {
        if (&s == &ended || s.kind != ended.kind || s.role != kStandby) continue;
        if (s.pid == 0 || s.state != kRunning || !standby_ready(s)) {
            log_line(LOG_NOTICE, "the standby " + s.name + " is not ready: " + ended.name + " starts again as active");
            return;
        }
        const std::string answer = ask(s.channel, "role active");
        if (answer.find("role active") == std::string::npos) {
            log_line(LOG_ERR, s.name + " refused the active role (" + answer.substr(0, answer.find('\n')) +
                                  "): " + ended.name + " starts again as active");
            return;
        }
        s.role = kActive;
        ended.role = kStandby;
        log_line(LOG_NOTICE, s.name + " made active; " + ended.name + " comes back as the standby");
        return;
    }
}

void ended(Proc &p, int st) {
    p.pid = 0;
    p.last_status = st;
    if (g_pm.stopping || p.state == kStopped || p.state == kLeftDown) return;
    const auto now = Clock::now();
    while (!p.recent.empty() && now - p.recent.front() > std::chrono::milliseconds(kLimitMs)) p.recent.pop_front();
    if (p.recent.size() >= kLimitRestarts) {
        p.state = kLeftDown;
        log_line(LOG_ERR, p.name + " left down: it ended " + std::to_string(p.recent.size() + 1) + " times within " +
                              std::to_string(kLimitMs / 1000) + " s, last " + status_text(st));
        return;
    }
    log_line(LOG_NOTICE, p.name + " ended (" + status_text(st) + "): starting it again");
    if ((p.kind == kFgid || p.kind == kAggregator) && p.role == kActive) take_over(p);
    if (p.kind == kDriver && WIFEXITED(st) && WEXITSTATUS(st) == kDriverExitRole)
        log_line(LOG_NOTICE, p.name + " left its role: it comes back with its card's role (active)");
    p.recent.push_back(now);
    p.state = kRestarting;
    p.restart_at = now + std::chrono::milliseconds(kRestartMs);
}

void on_signal(int fd, uint16_t, void *) {
    struct signalfd_siginfo info;
    while (read(fd, &info, sizeof info) == sizeof info) {
        if (info.ssi_signo != SIGCHLD) {
            log_line(LOG_NOTICE, "signal " + std::to_string(info.ssi_signo) + ": stopping the router");
            stop_everything();
            loopa_destroy(g_pm.loop);
            return;
        }
    }
    int st;
    for (pid_t pid; (pid = waitpid(-1, &st, WNOHANG)) > 0;)
        for (Proc &p : g_pm.procs)
            if (p.pid == pid) ended(p, st);
}

void on_tick(int fd, uint16_t, void *) {
    uint64_t n;
    if (read(fd, &n, sizeof n) < 0 && errno != EAGAIN) return;
    if (g_pm.stopping) return;
    const auto now = Clock::now();
    for (Proc &p : g_pm.procs) {
        if (p.state == kStopped && p.pid != 0 && now >= p.kill_at) kill(p.pid, SIGKILL);
        if (p.state != kRestarting || now < p.restart_at) continue;
        p.respawn++;
        p.restarts++;
        if (!spawn(p)) ended(p, -1);
    }
}

Proc *named(const char *name) {
    for (Proc &p : g_pm.procs)
        if (p.name == name) return &p;
    return nullptr;
}

int list_command(int, char **, ctlchan_out_t *out, void *) {
    for (const Proc &p : g_pm.procs)
        ctlchan_print(out, "%s pid %d role %s restarts %u state %s last %s", p.name.c_str(), static_cast<int>(p.pid),
                      p.role == kActive    ? "active"
                      : p.role == kStandby ? "standby"
                                           : "-",
                      p.restarts, kStateName[p.state], status_text(p.last_status).c_str());
    return 0;
}

int stop_command(int argc, char **argv, ctlchan_out_t *out, void *) {
    if (argc < 2 || argc > 3 || (argc == 3 && strcmp(argv[2], "kill") != 0))
        return ctlchan_error(out, "usage: stop <name> [kill]");
    Proc *p = named(argv[1]);
    if (p == nullptr) return ctlchan_error(out, "no process %s", argv[1]);
    // Marked first: its end, seen later, must not start it again.
    p->state = kStopped;
    p->kill_at = Clock::now() + std::chrono::milliseconds(kStopMs);
    if (p->pid != 0) {
        kill(p->pid, argc == 3 ? SIGKILL : SIGTERM);
        kill(p->pid, SIGCONT);
    }
    log_line(LOG_NOTICE, p->name + " stopped by request");
    ctlchan_print(out, "%s stopping", p->name.c_str());
    return 0;
}

int start_command(int argc, char **argv, ctlchan_out_t *out, void *) {
    if (argc != 2) return ctlchan_error(out, "usage: start <name>");
    Proc *p = named(argv[1]);
    if (p == nullptr) return ctlchan_error(out, "no process %s", argv[1]);
    int st;
    // An end not handled yet (its signal still queued) is taken here.
    if (p->pid != 0 && waitpid(p->pid, &st, WNOHANG) == p->pid) ended(*p, st);
    if (p->pid != 0) return ctlchan_error(out, "%s still runs (pid %d)", p->name.c_str(), static_cast<int>(p->pid));
    p->respawn = 0;
    p->restarts = 0;
    p->recent.clear();
    if (!spawn(*p)) return ctlchan_error(out, "cannot start %s", p->name.c_str());
    log_line(LOG_NOTICE, p->name + " started by request");
    ctlchan_print(out, "%s pid %d", p->name.c_str(), static_cast<int>(p->pid));
    return 0;
}

bool parse_args(int argc, char **argv, std::string *list, std::string *channel, bool *tied) {
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        if ((a == "--list" || a == "--channel") && i + 1 < argc)
            *(a == "--list" ? list : channel) = argv[++i];
        else if (a == "--tied")
            *tied = true;
        else
            return false;
    }
    return !list->empty();
}

// The stages one after the other; false at the first that fails or a signal to stop.
bool start_stages(int sigfd, std::string *err) {
    for (size_t first = 0, last; first < g_pm.procs.size(); first = last) {
        for (last = first + 1; last < g_pm.procs.size() && g_pm.procs[last].stage == g_pm.procs[first].stage;) last++;
        if (asked_to_stop(sigfd) || !start_stage(first, last, sigfd, err)) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    std::string list, channel;
    bool tied = false;
    if (!parse_args(argc, argv, &list, &channel, &tied)) {
        fprintf(stderr, "usage: fabric_pm --list FILE [--channel PATH] [--tied]\n");
        return 2;
    }
    const pid_t parent = getppid();
    if (tied) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) return 1;
    }
    // Blocked before any thread exists, then read through a descriptor.
    sigset_t sigs;
    sigemptyset(&sigs);
    for (int s : {SIGCHLD, SIGTERM, SIGINT, SIGHUP}) sigaddset(&sigs, s);
    sigprocmask(SIG_BLOCK, &sigs, nullptr);
    const int sigfd = signalfd(-1, &sigs, SFD_NONBLOCK | SFD_CLOEXEC);
    signal(SIGPIPE, SIG_IGN);

    std::string err;
    if (!read_list(list, &err)) {
        printf("fabric_pm: failed: %s\n", err.c_str());
        return 1;
    }
    if (!start_stages(sigfd, &err)) {
        printf("fabric_pm: failed: %s\n", err.empty() ? "interrupted" : err.c_str());
        fflush(stdout);
        stop_everything();
        return 1;
    }
    if (channel.empty()) channel = fabric_path("/run/fabric/run-pm.ctl");
    g_pm.loop = loopa_create("fabric_pm", 0);
    const int tick = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    struct itimerspec every = {{0, 100 * 1000 * 1000}, {0, 100 * 1000 * 1000}};
    if (g_pm.loop == nullptr || sigfd < 0 || tick < 0 || timerfd_settime(tick, 0, &every, nullptr) != 0 ||
        loopa_watch_fd(g_pm.loop, sigfd, LOOPA_EV_READ, on_signal, nullptr) != 0 ||
        loopa_watch_fd(g_pm.loop, tick, LOOPA_EV_READ, on_tick, nullptr) != 0 ||
        (g_pm.channel = ctlchan_open(g_pm.loop, channel.c_str())) == nullptr) {
        printf("fabric_pm: failed: no event loop or channel: %s\n", strerror(errno));
        fflush(stdout);
        stop_everything();
        return 1;
    }
    ctlchan_register("list", "list: the processes, their pids, roles, restarts and states", list_command, nullptr);
    ctlchan_register("stop", "stop <name> [kill]: ends a process and keeps it down", stop_command, nullptr);
    ctlchan_register("start", "start <name>: starts a stopped or left-down process", start_command, nullptr);
    printf("fabric_pm: running pid %d\n", static_cast<int>(getpid()));
    fflush(stdout);
    // Ends already seen while starting the others.
    on_signal(sigfd, LOOPA_EV_READ, nullptr);
    if (!g_pm.stopping) loopa_block(g_pm.loop);
    ctlchan_close(g_pm.channel);  // stopped with its loop; this removes its socket
    close(tick);
    close(sigfd);
    return 0;
}
