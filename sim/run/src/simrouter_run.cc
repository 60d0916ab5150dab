// The simulated router's processes: started, queried and stopped (rules in
// simrouter_run.h).
#include "simrouter_run.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "ctlchan.h"
#include "run_internal.h"

// child_env copies from here, so what simrouter_run_start sets with setenv reaches the children.
extern char **environ;

namespace run {

// Reads the caller's flag anew at each call, as a signal handler may change it at any moment.
// Without a flag a run cannot be cancelled.
bool cancelled(const simrouter_run_t *r) { return r->cancel != nullptr && *r->cancel != 0; }

// The condition is tested before the deadline and the cancel flag, so it runs at least once, even
// with a timeout of 0. A slow condition can overrun the deadline, since it is not cut short.
bool poll_until(const simrouter_run_t *r, uint32_t timeout_ms, const std::function<bool()> &cond) {
    const auto end = clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        if (cond()) return true;
        if (cancelled(r) || clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // other processes' state has nothing to wait on
    }
}

double ms_since(clock::time_point t) { return std::chrono::duration<double, std::milli>(clock::now() - t).count(); }

std::string ctl(const std::string &channel, const std::string &command, int timeout_ms) {
    std::string out;
    // Output and error lines are gathered in one text, in the order they arrive. Errors get an
    // "ERROR " prefix, and a request that fails altogether adds "ERROR no answer", which is what
    // refresh and simrouter_run_ctl look for.
    const int rc = ctlchan_request(
        channel.c_str(), command.c_str(), timeout_ms,
        [](const char *t, void *ctx) { *static_cast<std::string *>(ctx) += std::string(t) + "\n"; },
        [](const char *t, void *ctx) { *static_cast<std::string *>(ctx) += std::string("ERROR ") + t + "\n"; }, &out);
    if (rc < 0) out += "ERROR no answer\n";
    return out;
}

std::string channel(const std::string &node, const std::string &process) {
    char buf[512];
    // A path that cannot be made gives "", which the callers treat as having no channel.
    return ctlchan_default_path(node.c_str(), process.c_str(), buf, sizeof buf) == 0 ? buf : "";
}

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

void set_err(char *err, size_t len, const std::string &text) {
    if (err != nullptr && len > 0) snprintf(err, len, "%s", text.c_str());
}

int find(const simrouter_run_t *r, simrouter_run_kind_t kind, const std::string &node, uint32_t role) {
    for (size_t i = 0; i < r->procs.size(); i++) {
        const simrouter_run_process_t &p = r->procs[i].info;
        // An empty node and role 0 match anything, and the first match in list order wins. The
        // role compared is the recorded one, so it is only as fresh as the last refresh.
        if (p.kind == kind && (node.empty() || node == p.node) && (role == 0 || p.role == role))
            return static_cast<int>(i);
    }
    return -1;
}

std::string serving(const simrouter_run_t *r, simrouter_run_kind_t kind) {
    for (const RunProc &p : r->procs) {
        if (p.info.kind != kind || p.info.pid == 0) continue;
        // Asks the process itself rather than use the recorded role, because a takeover can move
        // the active role. Each candidate that does not answer can cost up to 3 s.
        if (has(ctl(p.info.channel, "state host", 3000), "role active")) return p.info.channel;
    }
    return "";
}

bool alive(simrouter_run_t *r, size_t i) {
    RunProc &p = r->procs[i];
    if (p.info.pid == 0) return false;
    // The process manager's processes are its children: their pids come from its listing.
    if (p.info.kind != SIMROUTER_RUN_CLIENT) return ::kill(p.info.pid, 0) == 0;
    int st;
    // A client is a direct child: once dead it stays a zombie until reaped, and signal 0 would
    // still find it. waitpid both detects the end and reaps it, after which the pid is forgotten
    // because it may be reused.
    if (waitpid(p.info.pid, &st, WNOHANG) == p.info.pid) {
        p.info.pid = 0;
        return false;
    }
    return true;
}

void client_say(RunProc &p, const std::string &line) {
    if (p.in < 0) return;
    const std::string s = line + "\n";
    // The result is dropped on purpose: a client that is gone shows up as a missing answer in
    // client_line.
    ssize_t n = write(p.in, s.data(), s.size());
    (void)n;
}

std::string client_line(const simrouter_run_t *r, RunProc &p, const std::string &prefix, uint32_t timeout_ms) {
    const auto end = clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        size_t nl;
        // Lines already received are used up before more is read. Waiting for ALLOCATED with
        // "x\nALLOCATED 1\nREG" pending drops x, returns "ALLOCATED 1" and leaves "REG" for the
        // next call.
        while ((nl = p.pending.find('\n')) != std::string::npos) {
            std::string l = p.pending.substr(0, nl);
            p.pending.erase(0, nl + 1);
            if (l.rfind(prefix, 0) == 0 || l.rfind("ERROR", 0) == 0) return l;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - clock::now()).count();
        if (left <= 0 || cancelled(r) || p.out < 0) return "";
        struct pollfd pf = {p.out, POLLIN, 0};
        // Waits in slices of at most 200 ms so that a cancelled run is noticed soon, however long
        // the time limit is.
        if (poll(&pf, 1, static_cast<int>(std::min<long long>(left, 200))) <= 0) continue;
        char buf[1024];
        const ssize_t n = read(p.out, buf, sizeof buf);
        // End of file or an error: no more lines can come, so there is no point in using up the
        // time left.
        if (n <= 0) return "";
        p.pending.append(buf, static_cast<size_t>(n));
    }
}

off_t file_size(const std::string &path) {
    struct stat st;
    // A file that does not exist yet counts as empty, so the first start of a process is read from
    // the beginning.
    return stat(path.c_str(), &st) == 0 ? st.st_size : 0;
}

std::string out_path(const simrouter_run_t *r, const RunProc &p) { return r->root + "/" + p.info.name + ".out"; }

namespace {

// The environment of a child: ours, its own settings over ours.
std::vector<std::string> child_env(const RunProc &p) {
    std::vector<std::string> envs;
    for (char **e = environ; *e != nullptr; e++) {
        const std::string s = *e;
        bool replaced = false;
        // The "=" is part of the comparison, so a setting for FABRIC_NODE does not also remove an
        // inherited FABRIC_NODE_X.
        for (const auto &kv : p.env) replaced = replaced || s.rfind(kv.first + "=", 0) == 0;
        if (!replaced) envs.push_back(s);
    }
    for (const auto &kv : p.env) envs.push_back(kv.first + "=" + kv.second);
    return envs;
}

// -1 marks a descriptor that was not opened, which lets spawn close exactly those it got when a
// later one fails. The child reads in[0] and writes from[1]; the parent keeps the other two ends.
struct ChildFds {
    int fd = -1, null = -1;
    int in[2] = {-1, -1}, from[2] = {-1, -1};
    bool piped = false;
};

// In the child: only async-signal-safe calls until exec.
[[noreturn]] void exec_child(const ChildFds &f, pid_t parent, pid_t group, bool keep, char **argv, char **envp) {
    if (!keep) {
        // Without keep, the kernel kills the child when its parent dies, even if the parent had no
        // chance to stop it.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The parent may have died between the fork and the prctl, in which case no signal would
        // ever come; a changed parent pid reveals that.
        if (getppid() != parent) _exit(127);
    }
    // Group 0 puts the child in a new group under its own pid, as for a one-shot or the first
    // process of the run.
    setpgid(0, group);
    // The copies made by dup2 do not carry the close-on-exec flag, so 0, 1 and 2 survive the exec
    // while the originals close by themselves.
    dup2(f.piped ? f.in[0] : f.null, 0);
    dup2(f.piped ? f.from[1] : f.fd, 1);
    // Standard error goes to the output file even for a piped client, whose standard output is the
    // channel for its answers.
    dup2(f.fd, 2);
    // Unlike a handler, an ignored signal stays ignored across exec, so the caller's setting would
    // otherwise be passed on.
    signal(SIGPIPE, SIG_DFL);
    execve(argv[0], argv, envp);
    // Reached only if the exec failed. _exit skips the exit handlers and stdio buffers copied from
    // the parent, which would otherwise run or be written twice.
    _exit(127);
}

// In the parent after the fork: the child's ends closed, its pipes ours.
bool adopt_child(simrouter_run_t *r, RunProc &p, const ChildFds &f, pid_t pid, pid_t group, bool oneshot,
                 std::string *err) {
    close(f.fd);
    close(f.null);
    // Unless the parent drops its copy of the child's writing end, reading from the client would
    // never see end of file after it ends.
    if (f.piped) {
        close(f.in[0]);
        close(f.from[1]);
    }
    if (pid < 0) {
        *err = std::string("fork: ") + strerror(errno);
        if (f.piped) {
            close(f.in[1]);
            close(f.from[0]);
        }
        return false;
    }
    setpgid(pid, group != 0 ? group : pid);  // also here: whichever runs first
    // The first lasting process, the process manager, gives the run its group, and later ones join
    // it. One-shots are left out, since a group named after a command that has ended would be no
    // use for stopping the run.
    if (!oneshot && r->group == 0) r->group = pid;
    p.info.pid = pid;
    if (f.piped) {
        // A client started again replaces its pipes. Its pending output is dropped too, as an old
        // line could be taken for the new process's answer.
        if (p.in >= 0) close(p.in);
        if (p.out >= 0) close(p.out);
        p.in = f.in[1];
        p.out = f.from[0];
        p.pending.clear();
    }
    return true;
}

}  // namespace

bool spawn(simrouter_run_t *r, RunProc &p, std::string *err, bool oneshot) {
    // Arguments and environment are prepared before the fork, because allocating memory in the
    // child is not async-signal-safe. The pointer arrays refer into these strings, which must not
    // change from here on.
    std::vector<std::string> all{p.program};
    all.insert(all.end(), p.args.begin(), p.args.end());
    std::vector<char *> argv;
    for (std::string &a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envs = child_env(p);
    std::vector<char *> envp;
    for (std::string &e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);

    const std::string out = out_path(r, p);
    ChildFds f;
    // Appending keeps the output of earlier starts, so a caller interested in this one only notes
    // the file's size before calling spawn.
    f.fd = open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    f.null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    // Only clients are talked to line by line; any other kind gets /dev/null as input and writes
    // to its file.
    f.piped = p.info.kind == SIMROUTER_RUN_CLIENT;
    if (f.fd < 0 || f.null < 0 || (f.piped && (pipe2(f.in, O_CLOEXEC) != 0 || pipe2(f.from, O_CLOEXEC) != 0))) {
        *err = "cannot make the output of " + std::string(p.info.name) + ": " + strerror(errno);
        for (int fd : {f.fd, f.null, f.in[0], f.in[1], f.from[0], f.from[1]})
            if (fd >= 0) close(fd);
        return false;
    }
    // Taken before the fork, so that the child can compare it with its getppid.
    const pid_t parent = getpid();
    const pid_t group = oneshot ? 0 : r->group;
    const bool keep = r->keep;
    const pid_t pid = fork();
    if (pid == 0) exec_child(f, parent, group, keep, argv.data(), envp.data());
    return adopt_child(r, p, f, pid, group, oneshot, err);
}

std::string first_line(simrouter_run_t *r, RunProc &p, off_t offset, uint32_t timeout_ms) {
    std::string line;
    // Reopens the file at each poll and looks from the offset on, so lines of an earlier start are
    // not taken for this one's.
    poll_until(r, timeout_ms, [&] {
        std::ifstream in(out_path(r, p));
        in.seekg(offset);
        if (std::getline(in, line) && in) return true;
        line.clear();
        int st;
        // A process that ended stops the wait at once instead of using up the time limit. Its pid
        // is cleared because it has been reaped here.
        if (p.info.pid != 0 && waitpid(p.info.pid, &st, WNOHANG) == p.info.pid) p.info.pid = 0;
        return p.info.pid == 0;
    });
    return line;
}

}  // namespace run

namespace {

using run::has;

std::string file_name(const std::string &node) {
    // Turns 0/FC0 into 0_FC0, since the name is used for files and a slash would make it a folder.
    std::string f = node;
    for (char &c : f)
        if (c == '/') c = '_';
    return f;
}

bool read_programs(simrouter_run_t *r, std::string *err) {
    std::ifstream in(r->build + "/programs");
    if (!in) {
        *err = r->build + " lists no programs: build it first";
        return false;
    }
    for (std::string line; std::getline(in, line);) {
        // Splits at the first space only, so the path itself may contain spaces. A line without
        // one is skipped, and of two lines with the same name the later counts.
        const size_t sp = line.find(' ');
        if (sp != std::string::npos) r->programs[line.substr(0, sp)] = line.substr(sp + 1);
    }
    return true;
}

bool program(simrouter_run_t *r, const std::string &name, std::string *path, std::string *err) {
    auto it = r->programs.find(name);
    if (it == r->programs.end()) {
        *err = "the build lists no program " + name;
        return false;
    }
    // Being listed and being built are different failures with different messages; path is written
    // only when both checks pass.
    if (access(it->second.c_str(), X_OK) != 0) {
        *err = it->second + " is not built";
        return false;
    }
    *path = it->second;
    return true;
}

// fabric_host's arguments of a hosted service, as the build wrote them.
bool service_args(simrouter_run_t *r, const std::string &kind, std::vector<std::string> *args, std::string *err) {
    const std::string file = r->build + "/services/" + kind + ".service";
    std::ifstream in(file);
    if (!in) {
        *err = file + " is not built";
        return false;
    }
    for (std::string line; std::getline(in, line);) {
        const size_t sp = line.find(' ');
        if (sp == std::string::npos) continue;
        const std::string key = line.substr(0, sp), value = line.substr(sp + 1);
        // Every key but service names a file, and it is checked here so that a missing one is
        // reported before any process is started.
        if (key != "service" && access(value.c_str(), R_OK) != 0) {
            *err = value + " is not built";
            return false;
        }
        // A line "key value" becomes the two arguments --key and value, in the order of the file.
        args->push_back("--" + key);
        args->push_back(value);
    }
    return !args->empty();
}

RunProc &add(simrouter_run_t *r, simrouter_run_kind_t kind, const std::string &name, const std::string &node,
             const std::string &prog, std::vector<std::string> args) {
    // The reference returned points into the vector, which may move when it grows, so it must not
    // be used after the next add.
    r->procs.emplace_back();
    RunProc &p = r->procs.back();
    p.info.kind = kind;
    snprintf(p.info.name, sizeof p.info.name, "%s", name.c_str());
    snprintf(p.info.node, sizeof p.info.node, "%s", node.c_str());
    p.program = prog;
    p.args = std::move(args);
    return p;
}

// Starts the last process added and checks its first line begins with want ("" none to wait for).
bool start_last(simrouter_run_t *r, const std::string &want, std::string *err) {
    RunProc &p = r->procs.back();
    // Taken before the spawn; afterwards the process might already have written its line.
    const off_t at = run::file_size(run::out_path(r, p));
    if (!run::spawn(r, p, err)) return false;
    if (want.empty()) return true;
    const std::string line = run::first_line(r, p, at, 20000);
    if (line.rfind(want, 0) != 0) {
        *err = std::string(p.info.name) + " did not start" + (line.empty() ? "" : ": " + line) +
               " (its output: " + run::out_path(r, p) + ")";
        return false;
    }
    return true;
}

// Each process's schema sits beside it: <folder>/schema/<name>.schema.
std::vector<std::string> schemas(const std::string &source) {
    // The error code forms are used so that a missing or unreadable folder does not throw; it ends
    // the walk with what was found so far.
    std::error_code ec;
    std::vector<std::string> found;
    for (auto it = std::filesystem::recursive_directory_iterator(source + "/fabric_pkg", ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        const std::filesystem::path &f = it->path();
        if (f.extension() == ".schema" && f.parent_path().filename() == "schema") found.push_back(f.string());
    }
    // A directory is walked in no particular order, so sorting gives the agent the same arguments
    // each time.
    std::sort(found.begin(), found.end());
    return found;
}

bool is_fabric_card(const simrouter_card_t &c) { return c.cm_card_type == SIMROUTER_CM_CARD_FC; }

// The node of a rack's server: its active route processor, else its first present fabric card.
std::string rack_node(const simrouter_t *router, uint32_t rack) {
    // Remembers the first fabric card while the loop goes on, since an active card may come later
    // in the list and takes precedence. An empty result means the rack gets no server.
    std::string fc;
    for (uint32_t i = 0; i < simrouter_card_count(router); i++) {
        simrouter_card_t c;
        if (simrouter_card_at(router, i, &c) != SIMROUTER_OK || c.rack != rack || !c.present) continue;
        if (c.role == SIMROUTER_ROLE_ACTIVE) return c.location;
        if (fc.empty() && is_fabric_card(c)) fc = c.location;
    }
    return fc;
}

std::string node_of_role(const simrouter_t *router, uint32_t role) {
    // Looks at route processors in all racks, and the first with the role is taken. An empty
    // answer is fatal for the active one in start_all but merely leaves out the standbys for the
    // other.
    for (uint32_t i = 0; i < simrouter_card_count(router); i++) {
        simrouter_card_t c;
        if (simrouter_card_at(router, i, &c) == SIMROUTER_OK && c.present && c.role == role &&
            c.cm_card_type == SIMROUTER_CM_CARD_RP)
            return c.location;
    }
    return "";
}

// The process manager starts these in stages, each stage at once and once
// the one before printed its first lines: the directory, the management
// agent, the active managers, their standbys (each finds its active), the
// rack servers (they register with the aggregator) and the drivers (they
// register with their rack's server).
enum : uint32_t { kDirectoryStage, kAgentStage, kActiveStage, kStandbyStage, kRackStage, kDriverStage };

bool make_table(simrouter_run_t *r, const std::string &hw, std::string *err) {
    // Added to the list only so that spawn has a record to work on. It is taken off again below,
    // or the process manager would be told to run it as one of its own.
    RunProc &table = add(r, SIMROUTER_RUN_DIRECTORY, "fabric_hw", "", hw, {"create", r->router_path});
    if (!run::spawn(r, table, err, true)) return false;
    int st = 0;
    (void)waitpid(table.info.pid, &st, 0);
    table.info.pid = 0;
    r->procs.pop_back();
    // A command killed by a signal counts as failed, just like one with a nonzero status.
    if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) {
        *err = "the simulated fabric's table could not be made (" + r->root + "/fabric_hw.out)";
        return false;
    }
    return true;
}

void add_rack_servers(simrouter_run_t *r, const std::string &fabric_host, const std::vector<std::string> &rack_args) {
    const simrouter_t *router = r->router;
    for (uint32_t i = 0; i < simrouter_rack_count(router); i++) {
        simrouter_rack_t rk;
        if (simrouter_rack_at(router, i, &rk) != SIMROUTER_OK || !rk.present) continue;
        const std::string node = rack_node(router, rk.rack);
        if (node.empty()) continue;  // nothing of it runs
        // The same name goes into --name and into the channel's path, so the two must change
        // together: rack 0 is fsdb0 in both.
        const std::string name = "fsdb" + std::to_string(rk.rack);
        std::vector<std::string> args = rack_args;
        args.insert(args.end(), {"--node", node, "--role", "active", "--name", name, "--router", r->router_path});
        RunProc &p = add(r, SIMROUTER_RUN_RACKSERVER, "rackserver-" + std::to_string(rk.rack), node, fabric_host, args);
        p.info.rack = rk.rack;
        p.info.role = SIMROUTER_ROLE_ACTIVE;
        snprintf(p.info.channel, sizeof p.info.channel, "%s", run::channel(node, name).c_str());
        p.want = "fabric_host: fsdb running";
        p.stage = kRackStage;
    }
}

void add_drivers(simrouter_run_t *r, const std::string &kolvane) {
    const simrouter_t *router = r->router;
    for (uint32_t i = 0; i < simrouter_card_count(router); i++) {
        simrouter_card_t c;
        if (simrouter_card_at(router, i, &c) != SIMROUTER_OK || !c.present || !is_fabric_card(c)) continue;
        const std::string f = file_name(c.location);
        RunProc &p = add(r, SIMROUTER_RUN_DRIVER, "kolvane-" + f, c.location, kolvane, {});
        p.info.rack = c.rack;
        // These override inherited variables of the same name, which gives each driver its own
        // node and dump file.
        p.env = {{"FABRIC_NODE", c.location}, {"FABRIC_PCI_DUMP", r->root + "/run/fabric/" + f + "-pci.dump"}};
        snprintf(p.info.channel, sizeof p.info.channel, "%s", run::channel(c.location, "kolvane").c_str());
        // No want is set, so the list asks for no first line from a driver; whether it works is
        // found out later by the status queries.
        p.stage = kDriverStage;
    }
}

// A client of the fgid manager in a logical router of its own, holding some fgids.
bool start_router_client(simrouter_run_t *r, const std::string &fgid_client, const std::string &resync,
                         const std::string &active, std::string *err) {
    RunProc &sdr =
        add(r, SIMROUTER_RUN_CLIENT, "fgid_client", "", fgid_client, {"--timeout", "10000", "sdr add lr1 1"});
    // Changed before the spawn, because spawn decides by the kind whether to make pipes.
    sdr.info.kind = SIMROUTER_RUN_DIRECTORY;  // a one-shot command, no pipes
    if (!run::spawn(r, sdr, err, true)) return false;
    int st = 0;
    (void)waitpid(sdr.info.pid, &st, 0);
    // Ends the life of sdr, which must not be used from here on, and keeps the finished command
    // out of the run's processes.
    r->procs.pop_back();
    if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) {
        *err = "the fgid manager did not add the logical router (" + r->root + "/fgid_client.out)";
        return false;
    }
    // Added after the process manager was started, so it is not in the manager's list: it is this
    // program's own child, though in the same group.
    RunProc &client = add(r, SIMROUTER_RUN_CLIENT, "fgid_resync_client", active, resync,
                          {"--name", "run", "--lr", "lr1", "--lr-id", "1"});
    // No first line is awaited in the output file, because this client's standard output is the
    // pipe read by client_line below.
    if (!start_last(r, "", err)) return false;
    const std::string reg = run::client_line(r, client, "REGISTERED", 20000);
    if (reg.rfind("REGISTERED status 0", 0) != 0) {
        *err = "the fgid client did not register: " + (reg.empty() ? std::string("no answer") : reg);
        return false;
    }
    // Asked only after the registration was confirmed. An answer with "fgids -" counts as having
    // received none.
    run::client_say(client, "alloc " + std::to_string(SIMROUTER_RUN_CLIENT_FGIDS));
    const std::string got = run::client_line(r, client, "ALLOCATED", 20000);
    if (got.rfind("ALLOCATED", 0) != 0 || has(got, "fgids -")) {
        *err = "the fgid client got no fgids: " + (got.empty() ? std::string("no answer") : got);
        return false;
    }
    return true;
}

bool start_all(simrouter_run_t *r, std::string *err) {
    std::string fabric_host, dsd, vardisd, kolvane, hw, fgid_client, resync;
    // Programs and service files are all checked before anything runs, so an incomplete build
    // fails without processes to clean up.
    if (!program(r, "fabric_host", &fabric_host, err) || !program(r, "brisel_dsd", &dsd, err) ||
        !program(r, "vardisd", &vardisd, err) || !program(r, "kolvane", &kolvane, err) ||
        !program(r, "fabric_hw", &hw, err) || !program(r, "fgid_client", &fgid_client, err) ||
        !program(r, "fgid_resync_client", &resync, err))
        return false;
    std::vector<std::string> fgid_args, agg_args, rack_args;
    if (!service_args(r, "fgid", &fgid_args, err) || !service_args(r, "fsdbagg", &agg_args, err) ||
        !service_args(r, "fsdb", &rack_args, err))
        return false;
    const simrouter_t *router = r->router;
    const std::string active = node_of_role(router, SIMROUTER_ROLE_ACTIVE);
    const std::string standby = node_of_role(router, SIMROUTER_ROLE_STANDBY);
    // An active route processor is required, as the active managers run there. A standby is
    // optional.
    if (active.empty()) {
        *err = r->router_path + " has no active route processor";
        return false;
    }

    // The simulated fabric's hardware table, before any driver.
    if (!make_table(r, hw, err)) return false;

    RunProc &directory = add(r, SIMROUTER_RUN_DIRECTORY, "brisel_dsd", "", dsd, {});
    directory.want = "LISTEN ";
    directory.stage = kDirectoryStage;
    std::vector<std::string> sargs;
    // Each schema is passed with its own -s.
    for (const std::string &s : schemas(r->source)) sargs.insert(sargs.end(), {"-s", s});
    RunProc &agent = add(r, SIMROUTER_RUN_AGENT, "vardisd", "", vardisd, sargs);
    agent.want = "LISTEN ";
    agent.stage = kAgentStage;

    // args points to one of the local lists above, which active and standby share; each process
    // gets its own copy before the node and role are added.
    struct Host {
        simrouter_run_kind_t kind;
        const char *service;
        std::vector<std::string> *args;
        std::string node;
        uint32_t role;
    };
    std::vector<Host> hosts = {{SIMROUTER_RUN_FGID, "fgid", &fgid_args, active, SIMROUTER_ROLE_ACTIVE},
                               {SIMROUTER_RUN_AGGREGATOR, "fsdbagg", &agg_args, active, SIMROUTER_ROLE_ACTIVE}};
    // Without a standby route processor the run has one manager of each kind.
    if (!standby.empty()) {
        hosts.push_back({SIMROUTER_RUN_FGID, "fgid", &fgid_args, standby, SIMROUTER_ROLE_STANDBY});
        hosts.push_back({SIMROUTER_RUN_AGGREGATOR, "fsdbagg", &agg_args, standby, SIMROUTER_ROLE_STANDBY});
    }
    for (const Host &h : hosts) {
        std::vector<std::string> args = *h.args;
        args.insert(args.end(), {"--node", h.node, "--role", simrouter_role_name(h.role), "--router", r->router_path});
        RunProc &p = add(r, h.kind, std::string(h.service) + "-" + file_name(h.node), h.node, fabric_host, args);
        p.info.role = h.role;
        snprintf(p.info.channel, sizeof p.info.channel, "%s", run::channel(h.node, h.service).c_str());
        p.want = std::string("fabric_host: ") + h.service + " running";
        p.stage = h.role == SIMROUTER_ROLE_ACTIVE ? kActiveStage : kStandbyStage;
    }

    add_rack_servers(r, fabric_host, rack_args);
    add_drivers(r, kolvane);
    // All lasting processes but the client must be in procs by now, as this writes the list. The
    // client follows because it needs a serving fgid manager.
    if (!run::pm_start(r, err)) return false;
    return start_router_client(r, fgid_client, resync, active, err);
}

// ---- status ----

struct Block {
    bool registered = false;
    std::set<std::pair<uint32_t, uint32_t>> up;  // links up both ways
};

// A rack server's drivers by physical slot.
std::map<uint32_t, Block> rack_blocks(const std::string &state) {
    std::map<uint32_t, Block> out;
    std::istringstream in(state);
    // The driver whose link lines are being read. It stays valid while out grows, since a std::map
    // does not move its elements.
    Block *cur = nullptr;
    for (std::string l; std::getline(in, l);) {
        unsigned slot = 0, a = 0, k = 0, rx = 0, tx = 0;
        if (sscanf(l.c_str(), "driver %*s pid %*u slot %u:", &slot) == 1) {
            cur = &out[slot];
            // "driver d pid 7 slot 3: registered, ..." followed by "  link 0/5 rx 1 tx 1" marks
            // slot 3 as registered with link 5 of ASIC 0 up. With tx 0 the link would be left out,
            // and a link line before any driver line is ignored.
            cur->registered = has(l, ": registered,");
        } else if (cur != nullptr && sscanf(l.c_str(), "  link %u/%u rx %u tx %u", &a, &k, &rx, &tx) == 4) {
            if (rx == 1 && tx == 1) cur->up.insert({a, k});
        }
    }
    return out;
}

using Racks = std::map<uint32_t, std::map<uint32_t, Block>>;  // rack -> its drivers by slot

// Working data of a single query, filled in order by fill_status; it refers to the caller's status
// and is gone when the query ends.
struct StatusFill {
    simrouter_run_t *r;
    simrouter_run_status_t *s;
    Racks racks;
    std::map<std::pair<uint32_t, uint32_t>, int32_t> plane_of;  // rack/slot -> plane
    std::map<nodeid_t, uint32_t> index;                         // card node -> index in s->cards
};

// The aggregator's planes and the planes of its cards.
void fill_agg(StatusFill &f) {
    simrouter_run_status_t *s = f.s;
    const std::string agg = run::serving(f.r, SIMROUTER_RUN_AGGREGATOR);
    // Leaves plane_count at 0, which simrouter_run_all_up takes as not up.
    if (agg.empty()) return;
    std::istringstream in(run::ctl(agg, "state fsdbagg", 5000));
    for (std::string l; std::getline(in, l);) {
        unsigned a = 0, b = 0, c = 0, d = 0;
        if (sscanf(l.c_str(), "role %u", &a) == 1) s->aggregator_role = static_cast<int>(a);
        if (sscanf(l.c_str(), "card %u/%u type %*u plane %u", &a, &b, &c) == 3)
            f.plane_of[{a, b}] = static_cast<int32_t>(c);
        // Planes beyond the size of the array are dropped. The final 0 is the number of cards,
        // which fill_totals counts afterwards.
        if (sscanf(l.c_str(), "plane %u admin %u uc %u mc %u", &a, &b, &c, &d) == 4 &&
            s->plane_count < SIMROUTER_RUN_MAX_PLANES)
            s->planes[s->plane_count++] = {a, b, c, d, 0};
    }
}

// A card's driver: registered with its rack server, its ASICs and those up.
void fill_driver(StatusFill &f, const simrouter_card_t &c, const RunProc &p, simrouter_run_card_t &k) {
    simrouter_run_t *r = f.r;
    k.pid = p.info.pid;
    auto rk = f.racks.find(c.rack);
    if (rk != f.racks.end()) {
        auto b = rk->second.find(c.phy_slot);
        k.registered = b != rk->second.end() && b->second.registered;
    }
    const std::string fsdb = run::ctl(p.info.channel, "state fsdb", 5000);
    unsigned slot = 0, n = 0;
    const size_t at = fsdb.find("card slot ");
    // The driver's own state is used only once its rack server lists it as registered. Until then
    // asics_known stays 0 and the card counts as not ready.
    if (k.registered && at != std::string::npos && sscanf(fsdb.c_str() + at, "card slot %u asics %u", &slot, &n) == 2) {
        k.asics_known = 1;
        k.asics = n;
    }
    // A card that held ASICs once is expected to hold them again (after its removal, a restart...).
    auto m = r->managed.find(c.location);
    // A card first up with 6 ASICs whose restarted driver reports 0 is shown as 6 with asics_known
    // 0, so the router is not called up until all 6 are reported again. Without this, 0 of 0 would
    // look complete.
    if (m != r->managed.end() && m->second > k.asics) {
        k.asics = m->second;
        k.asics_known = 0;
    }
    std::istringstream in(run::ctl(p.info.channel, "asic", 5000));
    for (std::string l; std::getline(in, l);) {
        unsigned u = 0;
        // Units at or beyond the expected number are not counted, so a leftover one cannot make up
        // for one that is missing.
        if (sscanf(l.c_str(), "unit %u state", &u) == 1 && u < k.asics && has(l, " state NRML")) k.asics_up++;
    }
}

// A present fabric card into the status, its driver's ASICs.
void fill_card(StatusFill &f, const simrouter_card_t &c) {
    simrouter_run_t *r = f.r;
    simrouter_run_status_t *s = f.s;
    simrouter_run_card_t &k = s->cards[s->card_count];
    // The caller makes sure there is room. The index lets the link code find a card by its node
    // without a search.
    f.index[c.node] = s->card_count++;
    snprintf(k.location, sizeof k.location, "%s", c.location);
    k.rack = c.rack;
    k.phy_slot = c.phy_slot;
    auto pl = f.plane_of.find({c.rack, c.phy_slot});
    // -1 while the aggregator does not list the card; fill_totals then credits it to no plane.
    k.plane = pl != f.plane_of.end() ? pl->second : -1;
    const int pi = run::find(r, SIMROUTER_RUN_DRIVER, c.location, 0);
    // A card without a living driver keeps its place with pid 0, so it counts as missing rather
    // than vanishing from the status.
    if (pi < 0 || !run::alive(r, static_cast<size_t>(pi))) return;
    fill_driver(f, c, r->procs[static_cast<size_t>(pi)], k);
}

// A link end on a managed ASIC of a card in the status, -1 when not.
int managed_card(const StatusFill &f, const simrouter_link_end_t &e) {
    auto it = f.index.find(e.card);
    if (it == f.index.end()) return -1;
    const simrouter_run_card_t &k = f.s->cards[it->second];
    // With 2 ASICs known, an end on ASIC 1 is managed and one on ASIC 2 is not.
    return k.asics_known && e.asic < k.asics ? static_cast<int>(it->second) : -1;
}

bool unmanaged(const StatusFill &f, const simrouter_link_end_t &e) {
    auto it = f.index.find(e.card);
    // Not simply the opposite of managed_card: the number of ASICs must be known, so that a card
    // still coming up is not mistaken for one that holds none.
    return it != f.index.end() && f.s->cards[it->second].asics_known && e.asic >= f.s->cards[it->second].asics;
}

// One end of a link: expected when the far end is a managed ASIC or a line card; up as its rack server says.
void fill_link_end(StatusFill &f, const simrouter_link_end_t &mine, const simrouter_link_end_t &far) {
    const int me = managed_card(f, mine);
    if (me < 0) return;
    simrouter_run_card_t &k = f.s->cards[static_cast<size_t>(me)];
    simrouter_card_t fc;
    if (simrouter_card_get(f.r->router, far.card, &fc) != SIMROUTER_OK || !fc.present) return;
    // Line cards are not in the index, so only a fabric card can be tested for being managed. A
    // line card just has to be present, and any other type is not expected to have a link.
    if (is_fabric_card(fc)) {
        if (managed_card(f, far) < 0) return;
    } else if (fc.cm_card_type != SIMROUTER_CM_CARD_LC) {
        return;
    }
    // Called once for each direction, so a link between two managed fabric cards counts twice,
    // once for each card, and one to a line card counts once.
    k.links_expected++;
    auto rk = f.racks.find(k.rack);
    if (rk == f.racks.end()) return;
    auto b = rk->second.find(k.phy_slot);
    // A missing rack server or driver leaves the link expected but not up, which is how its loss
    // shows in the totals.
    if (b != rk->second.end() && b->second.up.count({mine.asic, mine.link}) != 0) k.links_up++;
}

// The router's totals from its cards and planes.
void fill_totals(simrouter_run_status_t *s) {
    for (uint32_t i = 0; i < s->card_count; i++) {
        const simrouter_run_card_t &k = s->cards[i];
        s->asics += k.asics;
        s->asics_up += k.asics_up;
        s->links_expected += k.links_expected;
        s->links_up += k.links_up;
        if (k.asics_known && k.asics == 0) s->cards_unmanaged++;
        // Only a card that holds ASICs counts towards its plane, so a plane served by empty cards
        // alone is not waited for.
        if (k.asics > 0 && k.plane >= 0)
            for (uint32_t p = 0; p < s->plane_count; p++)
                if (s->planes[p].plane == static_cast<uint32_t>(k.plane)) s->planes[p].cards++;
    }
    for (uint32_t p = 0; p < s->plane_count; p++) {
        // If the aggregator lists 8 planes and only 2 have cards, 2 are expected, and the other 6
        // cannot hold up the start.
        if (s->planes[p].cards == 0) continue;
        s->planes_expected++;
        if (s->planes[p].uc == 3) s->planes_up++;
    }
}

// The fgid manager's clients and the fgids they hold.
void fill_fgids(simrouter_run_t *r, simrouter_run_status_t *s) {
    const std::string fgid = run::serving(r, SIMROUTER_RUN_FGID);
    if (fgid.empty()) return;
    // Set as soon as a manager says it is active; the numbers below may still be 0.
    s->fgid_answered = 1;
    std::istringstream in(run::ctl(fgid, "state fgid", 5000));
    for (std::string l; std::getline(in, l);) {
        unsigned n = 0;
        // Each matching line is one client, and what it holds is added to the total.
        if (sscanf(l.c_str(), "client %*u %*s holds %u", &n) == 1) {
            s->fgid_clients++;
            s->fgids_in_use += n;
        }
    }
}

void fill_status(simrouter_run_t *r, simrouter_run_status_t *s) {
    // The helpers add to counters and append to arrays, so a status used before must be cleared
    // first.
    memset(s, 0, sizeof *s);
    // Brings pids and roles up to date before anything below depends on them.
    run::refresh(r);
    const simrouter_t *router = r->router;
    StatusFill f{r, s, {}, {}, {}};
    // The rack servers are asked first, because fill_driver needs their answers to tell whether a
    // driver is registered.
    for (size_t i = 0; i < r->procs.size(); i++) {
        const RunProc &p = r->procs[i];
        if (p.info.kind != SIMROUTER_RUN_RACKSERVER || !run::alive(r, i)) continue;
        f.racks[p.info.rack] = rack_blocks(run::ctl(p.info.channel, "state rackserver", 5000));
    }
    // Must come before the cards, which look up their planes in what this collects.
    fill_agg(f);
    // Each present fabric card, its driver's ASICs.
    for (uint32_t i = 0; i < simrouter_card_count(router) && s->card_count < SIMROUTER_RUN_MAX_CARDS; i++) {
        simrouter_card_t c;
        if (simrouter_card_at(router, i, &c) != SIMROUTER_OK || !c.present || !is_fabric_card(c)) continue;
        fill_card(f, c);
    }
    // Links: both ends managed.
    for (uint32_t i = 0; i < simrouter_link_count(router); i++) {
        simrouter_link_t l;
        if (simrouter_link_at(router, i, &l) != SIMROUTER_OK) continue;
        // Counted once for the link, even if both of its ends are unmanaged. All cards must be in
        // the index by now, since either end can be on any of them.
        if (unmanaged(f, l.a) || unmanaged(f, l.b)) s->links_unmanaged++;
        fill_link_end(f, l.a, l.b);
        fill_link_end(f, l.b, l.a);
    }
    fill_totals(s);
    fill_fgids(r, s);
}

}  // namespace

extern "C" {

FABRIC_API int simrouter_run_start(const simrouter_run_config_t *config, simrouter_run_t **out, char *err,
                                   size_t errlen) {
    if (config == nullptr || out == nullptr || config->build_dir == nullptr || config->source_dir == nullptr ||
        config->router == nullptr) {
        run::set_err(err, errlen, "a build folder, a source folder and a router description are needed");
        return SIMROUTER_RUN_EINVAL;
    }
    // On the early failures below, the run is freed here and out is left alone. It is handed over
    // on success or when start_all failed.
    auto *r = new simrouter_run_t;
    r->build = config->build_dir;
    r->source = config->source_dir;
    // Made absolute because the path is passed on to the other processes in arguments and
    // environment, and must not depend on a working folder.
    r->router_path = std::filesystem::absolute(config->router).string();
    r->keep = config->keep != 0;
    r->cancel = config->cancel;
    char msg[512] = "";
    if (simrouter_load(r->router_path.c_str(), &r->router, msg, sizeof msg) != SIMROUTER_OK) {
        run::set_err(err, errlen, msg);
        delete r;
        return SIMROUTER_RUN_EINVAL;
    }
    std::string e;
    if (!read_programs(r, &e)) {
        run::set_err(err, errlen, e);
        // No process exists yet, so this only frees the run and the loaded router.
        simrouter_run_stop(r, 0);
        return SIMROUTER_RUN_ESTART;
    }
    if (config->root != nullptr) {
        r->root = config->root;
        // Fails if the folder already exists, so a given root has to be a new one whose parent is
        // there.
        if (mkdir(r->root.c_str(), 0700) != 0) {
            run::set_err(err, errlen, "cannot make " + r->root + ": " + strerror(errno));
            simrouter_run_stop(r, 0);
            return SIMROUTER_RUN_ESTART;
        }
    } else {
        const char *tmp = getenv("TMPDIR");
        std::string t = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/fabric-run.XXXXXX";
        // mkdtemp replaces the XXXXXX in place, so t holds the real name afterwards.
        if (mkdtemp(t.data()) == nullptr) {
            run::set_err(err, errlen, "cannot make a temporary root: " + std::string(strerror(errno)));
            simrouter_run_stop(r, 0);
            return SIMROUTER_RUN_ESTART;
        }
        r->root = t;
    }
    std::error_code ec;
    // The folders a node has: the processes write their temporary files,
    // results and scratch logs there as on a router.
    for (const char *d : {"/run/fabric", "/var/log", "/etc/fabric", "/tmp", "/root", "/misc/scratch"})
        std::filesystem::create_directories(r->root + d, ec);
    // Set explicitly because the umask would take bits away at creation; the result is the usual
    // mode 1777 of a shared temporary folder.
    std::filesystem::permissions(r->root + "/tmp", std::filesystem::perms::all | std::filesystem::perms::sticky_bit,
                                 ec);
    std::filesystem::copy_file(r->router_path, r->root + "/etc/fabric/router.conf", ec);
    // Changes the environment of the calling process itself, and has to come before start_all,
    // because child_env copies it at each spawn.
    setenv("FABRIC_ROOT", r->root.c_str(), 1);
    setenv("FABRIC_ROUTER", r->router_path.c_str(), 1);
    setenv("BRISEL_DS_ADDR", "/run/brisel_ds.addr", 1);
    setenv("BRISEL_DS_RETRY_MS", "100", 1);
    setenv("VARDIS_RETRY_MS", "100", 1);
    // A value from the caller's shell would otherwise be inherited by the children.
    unsetenv("VARDIS_SOCKET");
    if (!start_all(r, &e)) {
        // After an interrupt, the message in e would name whichever wait was cut short, as if that
        // process had failed.
        run::set_err(err, errlen, run::cancelled(r) ? "interrupted" : e);
        const int rc = run::cancelled(r) ? SIMROUTER_RUN_ECANCELED : SIMROUTER_RUN_ESTART;
        *out = r;  // the caller stops it (and keeps the root to look at)
        return rc;
    }
    *out = r;
    return SIMROUTER_RUN_OK;
}

FABRIC_API int simrouter_run_query(simrouter_run_t *run, simrouter_run_status_t *status) {
    if (run == nullptr || status == nullptr) return SIMROUTER_RUN_EINVAL;
    fill_status(run, status);
    return SIMROUTER_RUN_OK;
}

FABRIC_API int simrouter_run_all_up(const simrouter_run_status_t *s) {
    if (s == nullptr) return 0;
    for (uint32_t i = 0; i < s->card_count; i++) {
        const simrouter_run_card_t &k = s->cards[i];
        // A card known to hold no ASICs passes, as 0 of 0 are up. One whose state is not known yet
        // does not.
        if (k.pid == 0 || !k.registered || !k.asics_known || k.asics_up != k.asics || k.links_up != k.links_expected)
            return 0;
    }
    // At least one plane is required, since 0 up of 0 expected would otherwise pass while no
    // aggregator answers.
    return s->plane_count > 0 && s->planes_up == s->planes_expected && s->fgid_answered;
}

FABRIC_API void simrouter_run_not_up(const simrouter_run_status_t *s, char *buf, size_t len) {
    std::string out;
    auto add = [&](const std::string &t) { out += (out.empty() ? "" : "; ") + t; };
    for (uint32_t i = 0; i < s->card_count; i++) {
        const simrouter_run_card_t &k = s->cards[i];
        const std::string at = k.location;
        // Only the first missing stage of a card is named, as the later ones depend on it. Once
        // the card's state is known, ASICs and links are both reported.
        if (k.pid == 0)
            add(at + ": no driver running");
        else if (!k.registered)
            add(at + ": its driver is not registered with its rack server");
        else if (!k.asics_known)
            add(at + ": its driver has no card state");
        else {
            if (k.asics_up != k.asics)
                add(at + ": " + std::to_string(k.asics - k.asics_up) + " of " + std::to_string(k.asics) +
                    " ASICs not up");
            if (k.links_up != k.links_expected)
                add(at + ": " + std::to_string(k.links_expected - k.links_up) + " of " +
                    std::to_string(k.links_expected) + " links not up");
        }
    }
    if (s->plane_count == 0) add("the aggregator did not answer");
    for (uint32_t p = 0; p < s->plane_count; p++)
        if (s->planes[p].cards > 0 && s->planes[p].uc != 3)
            add("plane " + std::to_string(s->planes[p].plane) + " not up");
    if (!s->fgid_answered) add("no fgid manager serves");
    run::set_err(buf, len, out.empty() ? "everything is up" : out);
}

FABRIC_API int simrouter_run_wait_up(simrouter_run_t *run, uint32_t timeout_ms, simrouter_run_progress_fn progress,
                                     void *ctx, simrouter_run_status_t *status, char *err, size_t errlen) {
    if (run == nullptr || status == nullptr) return SIMROUTER_RUN_EINVAL;
    const bool up = run::poll_until(run, timeout_ms, [&] {
        // The status is rebuilt at each poll, so after a timeout it holds the last look, which the
        // error text is made from.
        fill_status(run, status);
        if (progress != nullptr) progress(status, ctx);
        return simrouter_run_all_up(status) != 0;
    });
    if (up) {
        // Recorded only the first time all is up. A later call must not replace these numbers,
        // because fill_driver uses them to tell that a card has lost ASICs.
        if (run->managed.empty())
            for (uint32_t i = 0; i < status->card_count; i++)
                run->managed[status->cards[i].location] = status->cards[i].asics;
        return SIMROUTER_RUN_OK;
    }
    // poll_until returns false for a timeout and for an interrupt alike, so the flag has to be
    // looked at again.
    if (run::cancelled(run)) {
        run::set_err(err, errlen, "interrupted");
        return SIMROUTER_RUN_ECANCELED;
    }
    char why[2048];
    simrouter_run_not_up(status, why, sizeof why);
    run::set_err(err, errlen, "not up after " + std::to_string(timeout_ms / 1000) + " s: " + why);
    return SIMROUTER_RUN_ETIMEDOUT;
}

FABRIC_API uint32_t simrouter_run_process_count(const simrouter_run_t *run) {
    return run != nullptr ? static_cast<uint32_t>(run->procs.size()) : 0;
}

FABRIC_API int simrouter_run_process_at(const simrouter_run_t *run, uint32_t i, simrouter_run_process_t *out) {
    // Hands out a copy, which is not updated by a later refresh; get it again for the current pid
    // or role.
    if (run == nullptr || out == nullptr || i >= run->procs.size()) return SIMROUTER_RUN_EINVAL;
    *out = run->procs[i].info;
    return SIMROUTER_RUN_OK;
}

FABRIC_API int simrouter_run_find(const simrouter_run_t *run, simrouter_run_kind_t kind, const char *node,
                                  uint32_t role) {
    return run != nullptr ? run::find(run, kind, node != nullptr ? node : "", role) : -1;
}

FABRIC_API int simrouter_run_ctl(const char *channel, const char *command, char *out, size_t len) {
    if (channel == nullptr || command == nullptr) return -1;
    const std::string text = run::ctl(channel, command);
    if (out != nullptr && len > 0) snprintf(out, len, "%s", text.c_str());
    // Only a wholly unanswered request gives -1. A command that was refused returns 0 with its
    // "ERROR ..." line in out, as does one that broke off after some output.
    return text == "ERROR no answer\n" ? -1 : 0;
}

FABRIC_API const char *simrouter_run_root(const simrouter_run_t *run) {
    // Points into the run, so copy it before stopping or detaching if it is needed afterwards.
    return run != nullptr ? run->root.c_str() : "";
}

FABRIC_API const simrouter_t *simrouter_run_router(const simrouter_run_t *run) {
    return run != nullptr ? run->router : nullptr;
}

FABRIC_API pid_t simrouter_run_group(const simrouter_run_t *run) { return run != nullptr ? run->group : 0; }

FABRIC_API int simrouter_run_release_clients(simrouter_run_t *run, char *err, size_t errlen) {
    if (run == nullptr) return SIMROUTER_RUN_EINVAL;
    for (RunProc &p : run->procs) {
        if (p.info.kind != SIMROUTER_RUN_CLIENT || p.info.pid == 0 || p.in < 0) continue;
        run::client_say(p, "unregister");
        const std::string got = run::client_line(run, p, "UNREGISTERED", 10000);
        // Compared as a whole, so any other status, an error line or silence is a failure. The
        // first failure ends the loop, leaving later clients as they are.
        if (got != "UNREGISTERED status 0") {
            run::set_err(err, errlen,
                         std::string("the fgid client ") + p.info.name +
                             " did not unregister: " + (got.empty() ? std::string("no answer") : got));
            return SIMROUTER_RUN_EFAILED;
        }
    }
    return SIMROUTER_RUN_OK;
}

FABRIC_API void simrouter_run_detach(simrouter_run_t *run) {
    if (run == nullptr) return;
    // Closes this side of the clients' pipes and frees the memory, but signals no process. The
    // handle is invalid afterwards.
    for (RunProc &p : run->procs)
        for (int fd : {p.in, p.out})
            if (fd >= 0) close(fd);
    if (run->router != nullptr) simrouter_free(run->router);
    delete run;
}

FABRIC_API void simrouter_run_stop(simrouter_run_t *run, int remove_root) {
    if (run == nullptr) return;
    // The process manager ends the drivers, then the others, then itself; the run's own clients go too.
    std::vector<pid_t> mine;
    // Only direct children are collected, since waitpid below works on no others.
    if (run->pm.info.pid != 0) mine.push_back(run->pm.info.pid);
    for (RunProc &p : run->procs) {
        if (p.info.kind == SIMROUTER_RUN_CLIENT && p.info.pid != 0) mine.push_back(p.info.pid);
        if (p.in >= 0) {
            close(p.in);
            p.in = -1;
        }
    }
    // The second signal wakes a process that is stopped, which could not act on the SIGTERM until
    // it continues.
    for (pid_t pid : mine) {
        ::kill(pid, SIGTERM);
        ::kill(pid, SIGCONT);
    }
    // One deadline shared by all of them, not 30 s for each.
    const auto end = run::clock::now() + std::chrono::seconds(30);
    for (pid_t pid : mine) {
        for (;;) {
            int st;
            const pid_t got = waitpid(pid, &st, WNOHANG);
            // A negative result means there is no such child any more, for instance because it was
            // reaped earlier, so there is nothing to wait for.
            if (got == pid || got < 0) break;
            if (run::clock::now() >= end) {
                ::kill(pid, SIGKILL);
                (void)waitpid(pid, &st, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));  // a child's end has no descriptor
        }
    }
    run->pm.info.pid = 0;
    for (RunProc &p : run->procs) p.info.pid = 0;
    // Comes after the orderly end, which it would cut short. The test matters: with group 0 the
    // kill would go to the caller's own process group.
    if (run->group > 0) ::kill(-run->group, SIGKILL);  // whatever else joined the group
    // Removed only after the kill, as a living process could still write files into the folder.
    if (remove_root && !run->root.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(run->root, ec);
    }
    simrouter_run_detach(run);
}

}  // extern "C"

namespace run {

std::string capture(const std::vector<std::string> &args) {
    // A copy, because execv wants pointers to non-const characters. It does not search PATH, so
    // the first argument must be the program's path.
    std::vector<std::string> all = args;
    std::vector<char *> argv;
    for (std::string &a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return "";
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // The parent's copy of the writing end has to go, or the read below would never reach end of
    // file.
    close(fds[1]);
    std::string out;
    char buf[65536];
    // Reads to the end before waiting for the child: one that prints more than the pipe holds
    // would block on writing and never exit.
    for (ssize_t n; pid > 0 && (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    if (pid > 0) (void)waitpid(pid, nullptr, 0);
    // Empty if the pipe or the fork failed, or if nothing was printed; the exit status is not
    // passed on.
    return out;
}

std::string program_path(const simrouter_run_t *r, const std::string &name) {
    auto it = r->programs.find(name);
    // Uses find rather than the index operator, which would add an empty entry, and gives "" for a
    // name the build does not list.
    return it != r->programs.end() ? it->second : "";
}

}  // namespace run
