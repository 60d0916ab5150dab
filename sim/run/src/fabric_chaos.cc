// fabric_chaos: the chaos run. Starts the simulated router as the run
// command does (simrouter_run.h), then injects faults drawn from a seed, one
// at a time at random moments, while resync-capable fgid clients allocate and
// release; after each fault has recovered it checks the whole router.
//
//   fabric_chaos --seed N [--minutes M] [--faults K] [--router FILE] [--build DIR] [--source DIR]
//
// Faults come in rounds, each round every kind once in an order drawn from
// the seed, so the first faults of a seed cover every kind and the same seed
// with --faults K replays its first K faults. The scenario's steps
// (simrouter_run_steps.h) carry the fibre cut, the card removal, the driver
// kill and the active managers' kills; the other kinds are here.
// Exit status: 0 every invariant held, 1 one broke (or the router did not
// start or recover), 2 bad usage, 130 interrupted.
#include <errno.h>
#include <getopt.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "run_internal.h"
#include "simrouter_run.h"
#include "simrouter_run_host.h"
#include "simrouter_run_steps.h"

namespace {

using run::has;
using Clock = run::clock;

// Written by the handler and handed to the run library as config.cancel, so one signal ends the
// library's waits, the loop in run_faults and, through finish, the process with status 130.
volatile sig_atomic_t g_signal = 0;
void on_signal(int sig) { g_signal = sig; }

constexpr uint32_t kUpMs = 90000;      // recovered, on a loaded machine
constexpr uint32_t kSettleMs = 15000;  // an invariant may take this long to show after the recovery
constexpr uint32_t kPauseMs = 3000;    // the longest random pause before a fault
constexpr uint32_t kClients = 3;       // the run's own fgid clients, beside the router's
constexpr uint32_t kMostHeld = 24;     // a client holding this many releases
constexpr uint32_t kAnswerMs = 10000;  // a command not answered in this time is given up
const char kConfig[] = "/controller/fabric/fabric/fsdbagg";

// The order matters: a Kind is the index into kKindNames and into the tally, and kKinds is their
// size. plan shuffles the kinds in this order, so a kind added, removed or moved here gives old
// seeds other faults.
enum Kind {
    kDriver,
    kRackServer,
    kFgidActive,
    kFgidStandby,
    kAggActive,
    kAggStandby,
    kDirectory,
    kAgent,
    kFibre,
    kCard,
    kPlane,
    kKinds
};

// Indexed by Kind, so the strings stand in the enum's order. They label the report only; the
// scenario's steps are matched by other strings, in step_of.
const char *const kKindNames[kKinds] = {
    "driver killed",
    "rack server killed",
    "active fgid manager killed",
    "standby fgid manager killed",
    "active aggregator killed",
    "standby aggregator killed",
    "directory daemon killed",
    "management agent killed",
    "fibre cut and mended",
    "card removed and put back",
    "plane shut and unshut",
};

// The scenario's step that carries a kind, -1 none.
int step_of(Kind k) {
    // The link to the scenario is the step's name, so these strings must equal what
    // simrouter_run_step_name gives. If a step is renamed, its kind answers -1 here and inject
    // ends in its default case with "no way to inject it".
    for (uint32_t i = 0; i < simrouter_run_step_count(); i++) {
        const std::string n = simrouter_run_step_name(i);
        if ((k == kFibre && n == "link cut and mended") || (k == kCard && n == "fabric card removed and put back") ||
            (k == kDriver && n == "driver killed and restarted") ||
            (k == kFgidActive && n == "active fgid manager killed") ||
            (k == kAggActive && n == "active aggregator killed"))
            return static_cast<int>(i);
    }
    return -1;
}

struct Fault {
    Kind kind;
    // Drawn from 0 to 999 and reduced modulo the number of candidates where it is used, so a plan
    // does not depend on the size of the router. Kinds with a single candidate ignore it.
    uint32_t target;  // which card, link, plane or process, taken round
    uint32_t pause_ms;
};

// The faults of a seed: rounds of every kind in a drawn order.
std::vector<Fault> plan(uint64_t seed, uint32_t count) {
    // The standard fixes the numbers mt19937_64 gives for a seed, and the code below reduces them
    // with % rather than a library distribution, whose results may differ between libraries. That
    // keeps a seed's faults the same wherever it is replayed.
    std::mt19937_64 rng(seed);
    std::vector<Fault> out;
    while (out.size() < count) {
        std::vector<Kind> round;
        for (int k = 0; k < kKinds; k++) round.push_back(static_cast<Kind>(k));
        // A Fisher-Yates shuffle from the end: with the 11 kinds it makes 10 draws, for i from 10
        // down to 1, swapping place i with one of the places 0 to i.
        for (size_t i = round.size() - 1; i > 0; i--) std::swap(round[i], round[rng() % (i + 1)]);
        for (Kind k : round) {
            // Target and pause are drawn for every fault, needed or not, so a round takes a fixed
            // 32 draws (10 for the order, 22 here). The target is drawn in a statement of its own
            // before the pause; swapping the two would change the plan of each seed.
            const uint32_t target = static_cast<uint32_t>(rng() % 1000);
            out.push_back({k, target, static_cast<uint32_t>(rng() % kPauseMs)});
        }
    }
    // Rounds are added whole and the surplus is cut: for 15 faults two rounds give 22, of which
    // the first 15 stay. A shorter plan is therefore the beginning of a longer one of the same
    // seed, which the replay of a failure relies on.
    out.resize(count);
    return out;
}

// Reads a comma-separated list, the form text_of writes: "3,7" gives {3, 7}, while "-" or an empty
// text gives the empty set. Duplicates collapse, so a caller that must see an fgid twice has to
// count it across lists, as manager_fgids does.
std::set<uint32_t> list_of(const std::string &text) {
    std::set<uint32_t> out;
    std::istringstream in(text);
    for (std::string f; std::getline(in, f, ',');)
        if (!f.empty() && f != "-") out.insert(static_cast<uint32_t>(strtoul(f.c_str(), nullptr, 10)));
    return out;
}

std::string text_of(const std::set<uint32_t> &s) {
    std::string out;
    for (uint32_t f : s) out += (out.empty() ? "" : ",") + std::to_string(f);
    return out.empty() ? "-" : out;
}

// ---- the run's fgid clients ----

struct Client {
    RunProc proc;
    // Commands go to a client only while it is ready. dead is set by pump once the process has
    // been reaped and is not taken back; got_held marks that a HELD line came since held_now last
    // cleared it.
    bool ready = false, dead = false, got_held = false;
    int outstanding = 0;      // commands sent and not answered
    // Moved on by ALLOCATED and FREED answers and replaced as a whole by a HELD answer. churn
    // needs only its size, to choose between allocating and releasing; the checks ask the client
    // anew.
    std::set<uint32_t> held;  // as its last answers give it
    std::string problem;      // a resync it was refused
    uint64_t allocs = 0, frees = 0, resyncs = 0;
    Clock::time_point sent;   // of the command outstanding
    double slowest_ms = 0;    // the longest a command waited for its answer
    uint64_t unanswered = 0;  // commands given up on (their manager went, or no answer in kAnswerMs)
};

struct Clients {
    simrouter_run_t *run = nullptr;
    std::vector<std::unique_ptr<Client>> all;
    // Once the churn thread runs, the clients and their pipes are used under this lock.
    // start_clients works before that thread exists and stop_clients after it was joined, so
    // neither takes it.
    std::mutex lock;
    std::atomic<bool> stop{false};
    std::thread churn;
};

void answered(Client &c) {
    // Only an answer to a command still counted is timed. With nothing outstanding, as after the
    // command was given up, sent says nothing about this answer, and the max below keeps the count
    // from going under 0.
    if (c.outstanding > 0) c.slowest_ms = std::max(c.slowest_ms, run::ms_since(c.sent));
    c.outstanding = std::max(0, c.outstanding - 1);
}

// An "ALLOCATED" or "FREED" answer: the fgids it gives are held or no longer.
void take_fgids(Client &c, const std::string &l) {
    char word[16] = "";
    unsigned a = 0, b = 0;
    // Counted as answered before the line is parsed, so a refused or unreadable answer still frees
    // the client for its next command.
    answered(c);
    const size_t at = l.find(" fgids ");
    // take passes on only lines that begin with ALLOCATED or FREED, so the first letter tells them
    // apart.
    const bool allocated = l[0] == 'A';
    // Only status 0 changes what is held. "ALLOCATED tran 5 status 0 fgids 10,11" adds 10 and 11:
    // the list starts 7 characters after the position found, the length of " fgids ". With another
    // status the answer is counted and held stays as it was.
    if (sscanf(l.c_str(), "%15s tran %u status %u", word, &a, &b) == 3 && b == 0 && at != std::string::npos)
        for (uint32_t f : list_of(l.substr(at + 7))) {
            if (allocated)
                c.held.insert(f);
            else
                c.held.erase(f);
        }
    (allocated ? c.allocs : c.frees)++;
}

// Moves the client's record on by one line of its output. The lines come in the order the client
// wrote them, and a line of no known form changes nothing.
void take(Client &c, const std::string &l) {
    unsigned a = 0;
    if (l.rfind("ALLOCATED ", 0) == 0 || l.rfind("FREED ", 0) == 0) {
        take_fgids(c, l);
    } else if (l == "LOST") {
        // Not ready means that churn sends it nothing and held_now waits, until a later line makes
        // it ready again. held is kept, because the client is to have the same fgids after its
        // resync.
        c.ready = false;
        c.unanswered += static_cast<uint64_t>(c.outstanding);
        c.outstanding = 0;  // sent to the manager that went: never answered
    } else if (l.rfind("RESYNCED ", 0) == 0) {
        // Ready even when the resync was refused, so the client goes on being used; the refusal is
        // kept in problem instead. Nothing here clears problem, so one refusal shows in each later
        // pass of check_fgids.
        c.ready = true;
        c.resyncs++;
        if (sscanf(l.c_str(), "RESYNCED status %u", &a) != 1 || a != 0)
            c.problem = std::string(c.proc.info.name) + " was refused its resync: " + l;
    } else if (l.rfind("REGISTERED ", 0) == 0) {
        if (c.resyncs == 0 && !c.ready && has(l, "status 0")) c.ready = true;  // its first registration
    } else if (l.rfind("HELD ", 0) == 0) {
        // The search starts at 5, behind "HELD ", and so finds the space after the count: in "HELD
        // 2 10,11" that is position 6 and the list is "10,11". Without a second space nothing is
        // held.
        const size_t sp = l.find(' ', 5);
        c.held = sp != std::string::npos ? list_of(l.substr(sp + 1)) : std::set<uint32_t>{};
        c.got_held = true;
    } else if (l.rfind("ERROR", 0) == 0) {
        // An error also ends the wait for a command; without this the client would stay idle until
        // churn gives the command up.
        answered(c);
    }
}

// Takes what the client wrote, waiting up to ms for its first line.
void pump(Clients &cs, Client &c, uint32_t ms) {
    // Only the first round waits up to ms; wait is 0 from then on, so the rest of the loop takes
    // what is already there and does not hold the caller up.
    for (uint32_t wait = ms; !c.dead; wait = 0) {
        // A complete line may already be in the buffer from an earlier read. poll sees only what
        // is still in the pipe, so asking it first could wait for output that is already here.
        if (c.proc.pending.find('\n') == std::string::npos) {
            struct pollfd pf = {c.proc.out, POLLIN, 0};
            if (c.proc.out < 0 || poll(&pf, 1, static_cast<int>(wait)) <= 0) break;
        }
        const std::string l = run::client_line(cs.run, c.proc, "", 1000);  // it writes whole lines
        if (l.empty()) break;
        take(c, l);
    }
    int st;
    // Looked at after the output was read, so the last lines of a client that ended still count.
    // Setting the pid to 0 once it is reaped keeps stop_clients from signalling a number the
    // system may have given to another process.
    if (c.proc.info.pid > 0 && waitpid(c.proc.info.pid, &st, WNOHANG) == c.proc.info.pid) {
        c.proc.info.pid = 0;
        c.dead = true;
    }
}

void churn(Clients *cs, uint64_t seed) {
    // Mixing in a constant gives the clients a stream of their own, so their draws do not touch
    // the plan's. How many draws a pass takes depends on which clients are ready, so the seed
    // replays the faults but not the clients' exact commands.
    std::mt19937_64 rng(seed ^ 0x5eed5eedULL);
    while (!cs->stop) {
        {
            // Held for one pass over the clients and given back before the sleep below, which is
            // when the checks get their turn. While a check holds it, no new allocation or release
            // starts.
            std::lock_guard<std::mutex> g(cs->lock);
            for (auto &c : cs->all) {
                pump(*cs, *c, 1);
                if (c->outstanding > 0 && run::ms_since(c->sent) > kAnswerMs) {
                    // Without giving up, a client whose answer got lost would be skipped by the
                    // next line for good.
                    c->unanswered += static_cast<uint64_t>(c->outstanding);
                    c->outstanding = 0;
                }
                // At most one command per client is under way, so sent belongs to that command and
                // held is up to date when the next one is chosen. The coin toss makes a ready
                // client sit out about half of the passes.
                if (!c->ready || c->dead || c->outstanding > 0 || rng() % 2 != 0) continue;
                const size_t n = c->held.size();
                // With nothing held it must allocate, with 24 or more it must release, and between
                // those the choice is even.
                const bool release = n >= kMostHeld || (n > 0 && rng() % 2 == 0);
                // A release asks for 1 to 3 but not more than are held, an allocation for 1 to 4.
                // release implies n > 0, so the modulus is not 0. A client with 23 may still
                // allocate, so it can reach 27 before it has to release.
                const uint32_t k = release ? 1 + static_cast<uint32_t>(rng() % std::min<size_t>(n, 3))
                                           : 1 + static_cast<uint32_t>(rng() % 4);
                run::client_say(c->proc, std::string(release ? "free " : "alloc ") + std::to_string(k));
                c->outstanding++;
                c->sent = Clock::now();
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + rng() % 60));  // a client's pace
    }
}

bool start_clients(simrouter_run_t *r, Clients &cs, std::string *err) {
    cs.run = r;
    const std::string prog = run::program_path(r, "fgid_resync_client");
    // Our clients run on the node of the router's own fgid client; with no such client the node
    // stays empty.
    const int any = run::find(r, SIMROUTER_RUN_CLIENT, "", 0);
    const std::string node = any >= 0 ? r->procs[static_cast<size_t>(any)].info.node : "";
    for (uint32_t i = 1; i <= kClients; i++) {
        auto c = std::make_unique<Client>();
        c->proc.info.kind = SIMROUTER_RUN_CLIENT;
        snprintf(c->proc.info.name, sizeof c->proc.info.name, "chaos-%u", i);
        snprintf(c->proc.info.node, sizeof c->proc.info.node, "%s", node.c_str());
        c->proc.program = prog;
        // The name given here is the one the managers list the client under. check_fgids looks it
        // up by proc.info.name, so the two have to stay equal.
        c->proc.args = {"--name", c->proc.info.name, "--lr", "lr1", "--lr-id", "1"};
        if (!run::spawn(r, c->proc, err)) return false;
        // No command is sent until the client's REGISTERED line with status 0 has made it ready.
        // The 20 s are for one client, and an interrupted run leaves the loop early.
        const auto end = Clock::now() + std::chrono::seconds(20);
        while (!c->ready && !c->dead && Clock::now() < end && !run::cancelled(r)) pump(cs, *c, 200);
        if (!c->ready) {
            *err = std::string(c->proc.info.name) + " did not register (" + run::out_path(r, c->proc) + ")";
            return false;
        }
        cs.all.push_back(std::move(c));
    }
    return true;
}

void stop_clients(Clients &cs) {
    // The churn thread is stopped first, because it writes to the pipes closed below. joinable is
    // false when the run failed before the thread was started. The join is also needed for the
    // exit itself: destroying a std::thread that is still joinable terminates the program.
    cs.stop = true;
    if (cs.churn.joinable()) cs.churn.join();
    for (auto &c : cs.all) {
        if (c->proc.in >= 0) close(c->proc.in);  // at the end of its input it exits
        c->proc.in = -1;
        if (c->proc.out >= 0) close(c->proc.out);
        c->proc.out = -1;
        if (c->proc.info.pid > 0) {
            ::kill(c->proc.info.pid, SIGTERM);
            (void)waitpid(c->proc.info.pid, nullptr, 0);
        }
    }
}

// The fgids of a client, as it says with everything it asked answered; false when it does not settle.
bool held_now(Clients &cs, Client &c, uint32_t ms, std::set<uint32_t> *out) {
    // The caller holds the clients' lock, so churn sends nothing new and the outstanding command
    // can drain. One deadline covers both waits: if the first uses it up, the second loop does not
    // run and the answer is false.
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while ((!c.ready || c.outstanding > 0) && !c.dead && Clock::now() < end) pump(cs, c, 100);
    if (!c.ready || c.dead) return false;
    // Cleared before the question, so that a HELD line from an earlier check cannot pass for the
    // answer to this one.
    c.got_held = false;
    run::client_say(c.proc, "held");
    while (!c.got_held && !c.dead && Clock::now() < end) pump(cs, c, 100);
    *out = c.held;
    // out is filled in either case and holds only the last known set when this is false, so the
    // caller has to look at the result first.
    return c.got_held;
}

// ---- what the router shows ----

// A manager's clients and the fgids each holds: "client <id> <name> holds <n> <list>".
std::map<std::string, std::set<uint32_t>> manager_fgids(const std::string &channel, std::string *twice) {
    // "client 4 chaos-1 holds 2 10,11" gives chaos-1 the set {10, 11}. A client that holds nothing
    // gets no entry at all, which check_client reads as the empty set.
    std::map<std::string, std::set<uint32_t>> out;
    std::map<uint32_t, int> owners;
    std::istringstream in(run::ctl(channel, "state fgid"));
    for (std::string l; std::getline(in, l);) {
        std::istringstream w(l);
        std::string word, id, name, holds, list;
        unsigned n = 0;
        if (!(w >> word >> id >> name >> holds >> n) || word != "client" || holds != "holds") continue;
        w >> list;
        for (uint32_t f : list_of(list)) {
            out[name].insert(f);
            // The owners are counted across the clients' lines, since a set of one client cannot
            // show that another has the fgid too. An fgid counted twice or more goes into twice,
            // unless the caller passed null.
            owners[f]++;
        }
    }
    for (const auto &[f, k] : owners)
        if (k > 1 && twice != nullptr) *twice += (twice->empty() ? "" : ",") + std::to_string(f);
    return out;
}

const RunProc *by_role(const simrouter_run_t *r, simrouter_run_kind_t kind, uint32_t role) {
    const int i = run::find(r, kind, "", role);
    return i >= 0 ? &r->procs[static_cast<size_t>(i)] : nullptr;
}

bool has_standby(const simrouter_run_t *r, simrouter_run_kind_t kind) {
    // Counts the processes of the kind whatever their role or state. A killed standby therefore
    // still counts, and its absence is reported as a fault to recover from instead of being taken
    // for a router without one.
    int n = 0;
    for (const RunProc &p : r->procs) n += p.info.kind == kind;
    return n > 1;
}

struct Line {
    unsigned rx = 0, tx = 0;
};
struct RackCard {
    bool found = false;
    // 1 is up, here and for a link's rx and tx; check_asic and check_asic_links compare with that
    // value.
    std::map<uint32_t, unsigned> oper;                    // asic -> oper
    std::map<std::pair<uint32_t, uint32_t>, Line> links;  // asic/link -> states
};

RackCard rack_card(const std::string &state, uint32_t slot) {
    RackCard out;
    std::istringstream in(state);
    // The indented asic and link lines do not name their slot; they belong to the last driver line
    // above them. mine remembers whether that line was for the wanted slot and is set anew at each
    // driver line.
    bool mine = false;
    for (std::string l; std::getline(in, l);) {
        unsigned s = 0, a = 0, k = 0, rx = 0, tx = 0, o = 0;
        // The fields marked with * are skipped and not counted, so a match gives 1 and not 3.
        if (sscanf(l.c_str(), "driver %*s pid %*u slot %u:", &s) == 1) {
            mine = s == slot;
            out.found = out.found || mine;
        } else if (mine && sscanf(l.c_str(), "  asic %u oper %u", &a, &o) == 2) {
            out.oper[a] = o;
        } else if (mine && sscanf(l.c_str(), "  link %u/%u rx %u tx %u", &a, &k, &rx, &tx) == 4) {
            out.links[{a, k}] = {rx, tx};
        }
    }
    return out;
}

// The aggregator's ASICs of a card: state and links up each, from "card R/S ... asics S/N S/N ... ppu".
std::vector<std::pair<unsigned, unsigned>> agg_asics(const std::string &state, uint32_t rack, uint32_t slot) {
    std::vector<std::pair<unsigned, unsigned>> out;
    std::istringstream in(state);
    // The space at the end is needed: without it the head for slot 2 of rack 0, "card 0/2", would
    // also match the line of slot 21.
    const std::string head = "card " + std::to_string(rack) + "/" + std::to_string(slot) + " ";
    for (std::string l; std::getline(in, l);) {
        if (l.rfind(head, 0) != 0) continue;
        const size_t at = l.find(" asics ");
        if (at == std::string::npos) break;
        std::istringstream w(l.substr(at + 7));
        for (std::string a; w >> a && a != "ppu";) {
            // "asics 1/16 1/15 ppu" gives (1, 16) and (1, 15). The place in the result is the
            // ASIC's number on the card, which is how check_asic looks it up; a card without a
            // line gives an empty result.
            unsigned s = 0, n = 0;
            if (sscanf(a.c_str(), "%u/%u", &s, &n) == 2) out.push_back({s, n});
        }
        break;
    }
    return out;
}

struct Plane {
    unsigned admin = 0, uc = 0, mc = 0;
    // Lets two whole maps of planes be compared at once, as check_planes does with the active and
    // the standby aggregator.
    bool operator==(const Plane &o) const { return admin == o.admin && uc == o.uc && mc == o.mc; }
};
std::map<uint32_t, Plane> agg_planes(const std::string &state) {
    std::map<uint32_t, Plane> out;
    std::istringstream in(state);
    for (std::string l; std::getline(in, l);) {
        unsigned p = 0;
        Plane v;
        if (sscanf(l.c_str(), "plane %u admin %u uc %u mc %u", &p, &v.admin, &v.uc, &v.mc) == 4) out[p] = v;
    }
    return out;
}

// The planes a driver has shut ("plane admin 0x..." of its card).
long driver_plane_admin(const std::string &fsdb) {
    const size_t at = fsdb.find(" plane admin 0x");
    // The text searched for is 15 characters long, so the number is read from behind its 0x. It is
    // a mask with one bit per plane: 5 is planes 0 and 2. -1 means the driver showed no such text,
    // as distinct from 0, no plane shut.
    return at == std::string::npos ? -1 : strtol(fsdb.c_str() + at + 15, nullptr, 16);
}

// ---- the checks ----

struct Chaos {
    simrouter_run_t *run = nullptr;
    Clients clients;
    // Always a part of configured: commit adds a plane to both sets and takes it out of this one
    // only.
    std::set<uint32_t> shut;        // the planes the committed configuration shuts
    std::set<uint32_t> configured;  // the planes it has an entry of (an unshut leaves its entry)
    std::string vardis_cli;
};

// Asks the agent through the command-line client on each call, so the text is what the agent has
// now and not a copy kept here.
std::string config_text(const Chaos &c) { return run::capture({c.vardis_cli, "config", kConfig}); }

std::string expected_config(const Chaos &c) {
    // The comparison is of the whole text, so layout and order count. With planes 3 and 7
    // configured and 7 shut it is "fsdbagg", "plane 3", "plane 7" and "shutdown", one to a line
    // and indented by depth, the planes ascending as the set gives them.
    std::string out = "fsdbagg\n";
    for (uint32_t p : c.configured)
        out += "  plane " + std::to_string(p) + "\n" + (c.shut.count(p) != 0 ? "    shutdown\n" : "");
    return out;
}

// A plane shut ("set") or unshut ("delete") by a commit; true when the configuration then says so.
bool commit(Chaos &c, const std::string &op, uint32_t plane) {
    // The commit's own output is dropped; what counts is the configuration read back at the end.
    // The sets are changed whatever the commit did, so a commit that was lost shows as a
    // difference there.
    const std::string path = std::string(kConfig) + "/plane{" + std::to_string(plane) + "}/shutdown";
    (void)run::capture({c.vardis_cli, "commit", op, path});
    if (op == "set") {
        c.shut.insert(plane);
        c.configured.insert(plane);
    } else {
        c.shut.erase(plane);
    }
    return config_text(c) == expected_config(c);
}

// The active manager of a kind and its standby (when it has one, in step); "" when they are.
std::string pair_not_up(simrouter_run_t *r, simrouter_run_kind_t k) {
    const char *what = k == SIMROUTER_RUN_FGID ? "fgid manager" : "aggregator";
    const RunProc *a = by_role(r, k, SIMROUTER_ROLE_ACTIVE);
    // The role comes from two places: the process manager's listing picks the process, and the
    // process itself must then say that it is active. Between a takeover and the next listing the
    // two can differ.
    if (a == nullptr || !has(run::ctl(a->info.channel, "state host"), "role active"))
        return std::string("no active ") + what;
    if (!has_standby(r, k)) return "";
    const RunProc *s = by_role(r, k, SIMROUTER_ROLE_STANDBY);
    if (s == nullptr) return std::string("no standby ") + what;
    const std::string host = run::ctl(s->info.channel, "state host");
    if (!has(host, "role standby")) return std::string(s->info.name) + " is not the standby";
    // A process that has the standby role may still be catching up with the active one. Killing
    // the active one before that would test a takeover the standby was not ready for, so this
    // counts as not recovered.
    if (simrouter_host_standby_ready(host.c_str()) == 0) return std::string("the standby ") + what + " is not in step";
    return "";
}

// The first card with ASICs whose driver's fgid client is not registered; "" none.
std::string drivers_not_registered(simrouter_run_t *r, const simrouter_run_status_t &st) {
    for (uint32_t i = 0; i < st.card_count; i++) {
        const simrouter_run_card_t &k = st.cards[i];
        const int di = run::find(r, SIMROUTER_RUN_DRIVER, k.location, 0);
        const RunProc *d = di >= 0 ? &r->procs[static_cast<size_t>(di)] : nullptr;
        // Cards without ASICs are passed over, and the test for them stands first so that their
        // drivers are not asked at all.
        if (k.asics > 0 && (d == nullptr || !has(run::ctl(d->info.channel, "state fgid"), "registered 1")))
            return std::string("the fgid client of the driver on ") + k.location + " is not registered";
    }
    return "";
}

// What is not back yet, "" when everything that should recover has.
std::string not_recovered(Chaos &c) {
    simrouter_run_t *r = c.run;
    // The status has room for 512 cards, so it is kept on the heap and not on the stack.
    auto st = std::make_unique<simrouter_run_status_t>();
    simrouter_run_query(r, st.get());  // refreshes the process manager's listing
    if (!simrouter_run_all_up(st.get())) {
        char why[2048];
        simrouter_run_not_up(st.get(), why, sizeof why);
        return why;
    }
    // The run's own fgid client is left out, because the process manager does not start or watch
    // it and so has no state for it.
    for (const RunProc &p : r->procs)
        if (p.info.kind != SIMROUTER_RUN_CLIENT && (p.info.pid == 0 || strcmp(p.info.state, "running") != 0))
            return std::string(p.info.name) + " is " + p.info.state;
    for (simrouter_run_kind_t k : {SIMROUTER_RUN_FGID, SIMROUTER_RUN_AGGREGATOR}) {
        const std::string why = pair_not_up(r, k);
        if (!why.empty()) return why;
    }
    for (const RunProc &p : r->procs)
        if (p.info.kind == SIMROUTER_RUN_RACKSERVER &&
            !has(run::ctl(p.info.channel, "state rackserver"), "relay: connected, registered"))
            return std::string(p.info.name) + " is not registered with the aggregator";
    const std::string why = drivers_not_registered(r, *st);
    if (!why.empty()) return why;
    // Taken only for this last part, so that the clients keep working during the control-channel
    // queries above. pump is needed here because a RESYNCED line may still be waiting unread in
    // the pipe.
    std::lock_guard<std::mutex> g(c.clients.lock);
    for (auto &cl : c.clients.all) {
        pump(c.clients, *cl, 1);
        if (cl->dead) return std::string(cl->proc.info.name) + " ended";
        if (!cl->ready) return std::string(cl->proc.info.name) + " has not resynced";
    }
    return "";
}

// Waits until everything is back; "" then, else what is not.
std::string wait_recovered(Chaos &c, uint32_t ms) {
    std::string why;
    // why is set by each try, so after a timeout it names what was missing in the last one. It is
    // still empty only when the wait ended before a try, which is taken as an interruption.
    if (run::poll_until(c.run, ms, [&] { return (why = not_recovered(c)).empty(); })) return "";
    return why.empty() ? "interrupted" : why;
}

using FgidMap = std::map<std::string, std::set<uint32_t>>;

// A client's fgids against the active manager's and the other clients'.
struct HeldCheck {
    // active and out refer to the caller's objects, so a HeldCheck must not outlive check_fgids.
    // holder grows from client to client and is what reveals an fgid that two of them claim.
    const FgidMap &active;
    std::vector<std::string> &out;
    std::map<uint32_t, std::string> holder;
};

void check_client(HeldCheck &h, const std::string &name, bool settled, const std::set<uint32_t> &held) {
    if (!settled) return h.out.push_back("the fgid client " + name + " did not answer what it holds");
    auto it = h.active.find(name);
    // The manager's listing has no entry for a client without fgids, so a missing name stands for
    // the empty set and agrees with a client that says it holds nothing.
    const std::set<uint32_t> mgr = it != h.active.end() ? it->second : std::set<uint32_t>{};
    if (mgr != held)
        h.out.push_back("the fgid client " + name + " holds " + text_of(held) + ", the active manager gives it " +
                        text_of(mgr));
    for (uint32_t f : held) {
        auto o = h.holder.find(f);
        // If chaos-1 said it holds 12 and chaos-2 says so too, the second call finds chaos-1 in
        // holder and names both. This rests on the clients' own answers, apart from the manager's
        // count of owners.
        if (o != h.holder.end())
            h.out.push_back("fgid " + std::to_string(f) + " is held by " + o->second + " and " + name);
        h.holder[f] = name;
    }
}

// The router's own fgid client, by the name it registered as.
void check_router_client(simrouter_run_t *r, HeldCheck &h) {
    const int ri = run::find(r, SIMROUTER_RUN_CLIENT, "", 0);
    if (ri < 0) return;
    RunProc &rc = r->procs[static_cast<size_t>(ri)];
    // churn does not use this client, so it has no command under way and needs no lock. The answer
    // is read here directly instead of through pump and take.
    run::client_say(rc, "held");
    const std::string l = run::client_line(r, rc, "HELD", 10000);
    const size_t sp = l.rfind("HELD ", 0) == 0 ? l.find(' ', 5) : std::string::npos;
    // Its name at the manager: what it registered as.
    auto n = std::find(rc.args.begin(), rc.args.end(), "--name");
    check_client(h, n != rc.args.end() && n + 1 != rc.args.end() ? *(n + 1) : rc.info.name, sp != std::string::npos,
                 sp != std::string::npos ? list_of(l.substr(sp + 1)) : std::set<uint32_t>{});
}

// The fgids: every client's at the active and the standby, none twice.
void check_fgids(Chaos &c, const RunProc *fa, const RunProc *fs, std::vector<std::string> &out) {
    simrouter_run_t *r = c.run;
    std::string twice;
    const FgidMap active = fa != nullptr ? manager_fgids(fa->info.channel, &twice) : FgidMap{};
    if (!twice.empty()) out.push_back("the active fgid manager gives fgids " + twice + " more than one owner");
    if (fs != nullptr) {
        // Compared as whole maps, names and sets together. Client ids are not part of the maps, so
        // the two managers may number their clients differently.
        const auto standby = manager_fgids(fs->info.channel, nullptr);
        if (standby != active) out.push_back("the standby fgid manager's clients and fgids differ from the active's");
    }
    HeldCheck h{active, out, {}};
    {
        // In a block of its own because broken calls not_recovered later, which takes the same
        // mutex, and a std::mutex must not be locked twice by one thread. While it is held, churn
        // is paused and each client has up to 10 s to settle.
        std::lock_guard<std::mutex> g(c.clients.lock);
        for (auto &cl : c.clients.all) {
            std::set<uint32_t> held;
            const bool ok = held_now(c.clients, *cl, 10000, &held);
            check_client(h, cl->proc.info.name, ok, held);
            if (!cl->problem.empty()) out.push_back(cl->problem);
        }
    }
    check_router_client(r, h);
    for (const auto &[name, fgids] : active) {
        // "run" is the name expected of the router's own client. Any other name beside our
        // clients' is a holder left behind, whose fgids nobody would give back.
        bool known = name == "run";
        for (auto &cl : c.clients.all) known = known || name == cl->proc.info.name;
        if (!known) out.push_back("the active fgid manager has a client " + name + " nobody runs");
    }
}

using RackEntries = std::map<uint32_t, std::pair<unsigned, std::string>>;  // rack -> entries, first card

// A driver's fgid tables: as programmed, the same count as the other cards of its rack.
void check_card_tables(const simrouter_run_card_t &k, const std::string &drv, RackEntries &entries,
                       std::vector<std::string> &out) {
    const std::string chk = run::ctl(drv, "fgid check");
    unsigned rack = 0, n = 0, differ = 0;
    // The client number is skipped with *, so 3 values make a full match. Any other answer, an
    // empty one included, is reported as a check that was not made.
    if (sscanf(chk.c_str(), "rack %u client %*u entries %u differ %u", &rack, &n, &differ) != 3)
        return out.push_back(std::string("the driver on ") + k.location + " did not check its tables: " + chk);
    if (differ != 0)
        out.push_back(std::to_string(differ) + " fgid entries of the ASICs on " + k.location +
                      " differ from what was programmed: " + chk);
    // emplace adds an entry only for a rack not seen yet and otherwise gives the one already
    // there. The first card of a rack so sets the count: if it has 40 entries and a later card 39,
    // the later card is reported against it.
    auto e = entries.emplace(rack, std::make_pair(n, std::string(k.location))).first;
    if (e->second.first != n)
        out.push_back(std::string(k.location) + " has " + std::to_string(n) + " fgid entries, " + e->second.second +
                      " of the same rack " + std::to_string(e->second.first));
}

// The units a driver has in normal state.
std::map<uint32_t, bool> driver_units_up(const std::string &drv) {
    // A unit the driver does not list gets no entry, which check_asic takes as not up.
    std::map<uint32_t, bool> up;
    std::istringstream units(run::ctl(drv, "asic"));
    for (std::string l; std::getline(units, l);) {
        unsigned u = 0;
        if (sscanf(l.c_str(), "unit %u state", &u) == 1) up[u] = has(l, " state NRML");
    }
    return up;
}

// The links of an ASIC: the rack server's states are the driver's; the count of those up.
unsigned check_asic_links(const std::string &drv, const std::string &at, uint32_t a, const RackCard &rc,
                          std::vector<std::string> &out) {
    unsigned links_up = 0;
    for (const auto &[al, v] : rc.links) {
        if (al.first != a) continue;
        // A link counts only with both directions up, the same rule by which the aggregator's
        // count of links is judged in check_asic.
        links_up += v.rx == 1 && v.tx == 1;
        const std::string rec = run::ctl(drv, "links " + std::to_string(a) + " " + std::to_string(al.second));
        unsigned rx = 0, tx = 0;
        // Only the two oper values are taken, so a full match gives 2. A record that cannot be
        // read is reported like one that differs, with the driver's text in the message.
        if (sscanf(rec.c_str(), "unit %*u link %*u rx oper %u admin %*u event %*x reason %*x flaps %*u; tx oper %u",
                   &rx, &tx) != 2 ||
            rx != v.rx || tx != v.tx)
            out.push_back("link " + at + "/" + std::to_string(al.second) + ": the rack server has rx " +
                          std::to_string(v.rx) + " tx " + std::to_string(v.tx) + ", the driver " + rec);
    }
    return links_up;
}

// Holds references to what check_card has at hand, so it lives only within that call.
struct CardStates {
    const simrouter_run_card_t &k;
    const std::string &drv;
    const RackCard &rc;
    std::map<uint32_t, bool> drv_up;
    std::vector<std::pair<unsigned, unsigned>> aa;
};

void check_asic(CardStates &s, uint32_t a, std::vector<std::string> &out) {
    const std::string at = std::string(s.k.location) + "/" + std::to_string(a);
    const bool up = s.drv_up.count(a) != 0 && s.drv_up[a];
    // An ASIC the rack server does not list counts as oper 0, not up. That agrees with a driver
    // that has it down and is reported against one that has it up.
    const unsigned oper = s.rc.oper.count(a) != 0 ? s.rc.oper.at(a) : 0;
    if (up != (oper == 1))
        out.push_back("ASIC " + at + ": the driver has it " + (up ? "up" : "not up") + ", the rack server oper " +
                      std::to_string(oper));
    const unsigned links_up = check_asic_links(s.drv, at, a, s.rc, out);
    if (a >= s.aa.size())
        out.push_back("the aggregator has no ASIC " + at);
    else if ((s.aa[a].first == 1) != (oper == 1) || s.aa[a].second != links_up)
        out.push_back("ASIC " + at + ": the aggregator has state " + std::to_string(s.aa[a].first) + " with " +
                      std::to_string(s.aa[a].second) + " links up, the rack server oper " + std::to_string(oper) +
                      " with " + std::to_string(links_up));
}

// One card's driver against the rack server, the aggregator and the committed configuration.
void check_card(Chaos &c, const simrouter_run_card_t &k, const std::string &agg_state, RackEntries &entries,
                std::vector<std::string> &out) {
    simrouter_run_t *r = c.run;
    // Without ASICs the driver has no tables, links or planes to compare.
    if (k.asics == 0) return;
    const int di = run::find(r, SIMROUTER_RUN_DRIVER, k.location, 0);
    if (di < 0) return;
    const std::string drv = r->procs[static_cast<size_t>(di)].info.channel;
    check_card_tables(k, drv, entries, out);
    // Link and ASIC states: the driver's, the rack server's and the aggregator's agree.
    const RunProc *rs = nullptr;
    for (const RunProc &q : r->procs)
        if (q.info.kind == SIMROUTER_RUN_RACKSERVER && q.info.rack == k.rack) rs = &q;
    const RackCard rc =
        rs != nullptr ? rack_card(run::ctl(rs->info.channel, "state rackserver"), k.phy_slot) : RackCard{};
    // Reported and left here, since every ASIC and link below would otherwise be reported for the
    // same cause.
    if (!rc.found) return out.push_back(std::string("the rack server has no driver of ") + k.location);
    CardStates s{k, drv, rc, driver_units_up(drv), {}};
    s.aa = agg_asics(agg_state, k.rack, k.phy_slot);
    for (uint32_t a = 0; a < k.asics; a++) check_asic(s, a, out);
    // The committed configuration reached the driver.
    long want = 0;
    // One bit per plane, as the driver shows it: planes 0 and 7 shut make 1 + 128 = 129. The
    // message below prints both masks in decimal.
    for (uint32_t p : c.shut) want |= 1L << p;
    const long got = driver_plane_admin(run::ctl(drv, "state fsdb"));
    if (got != want)
        out.push_back(std::string("the driver on ") + k.location + " has planes " + std::to_string(got) +
                      " shut, the configuration " + std::to_string(want));
}

// The state a plane's cards make it: 1 down, 2 partly, 3 up.
unsigned plane_want(const simrouter_run_status_t &st, uint32_t p, bool is_shut) {
    uint32_t cards = 0, up = 0;
    for (uint32_t i = 0; i < st.card_count; i++) {
        const simrouter_run_card_t &k = st.cards[i];
        if (k.asics == 0 || k.plane != static_cast<int32_t>(p)) continue;
        cards++;
        // A card is whole when its ASICs and its links are all up and at least one link is
        // expected; a card with no expected link could otherwise pass with 0 of 0.
        up += k.asics_up == k.asics && k.links_up == k.links_expected && k.links_expected > 0;
    }
    if (is_shut || cards == 0) return 1;
    // With two cards on the plane, both whole give 3, one gives 2 and none gives 1. A shut plane
    // or one without cards was already answered with 1 above.
    return up == cards ? 3 : up > 0 ? 2 : 1;
}

// The planes are what the links make them; the standby's are the active's.
void check_planes(Chaos &c, const simrouter_run_status_t &st, const std::string &agg_state,
                  std::vector<std::string> &out) {
    simrouter_run_t *r = c.run;
    const auto planes = agg_planes(agg_state);
    if (planes.empty()) out.push_back("the serving aggregator shows no planes");
    for (const auto &[p, v] : planes) {
        const bool is_shut = c.shut.count(p) != 0;
        const unsigned want = plane_want(st, p, is_shut);
        if (v.uc != want || v.mc != want)
            out.push_back("plane " + std::to_string(p) + " is uc " + std::to_string(v.uc) + " mc " +
                          std::to_string(v.mc) + ", its cards make it " + std::to_string(want));
        if (v.admin != (is_shut ? 1u : 0u))
            out.push_back("plane " + std::to_string(p) + " has admin " + std::to_string(v.admin) +
                          ", the configuration " + (is_shut ? "shuts it" : "does not shut it"));
    }
    const RunProc *as = has_standby(r, SIMROUTER_RUN_AGGREGATOR)
                            ? by_role(r, SIMROUTER_RUN_AGGREGATOR, SIMROUTER_ROLE_STANDBY)
                            : nullptr;
    // A standby that should be there but is not gives null and is passed over here; pair_not_up
    // names it.
    if (as != nullptr && agg_planes(run::ctl(as->info.channel, "state fsdbagg")) != planes)
        out.push_back("the standby aggregator's planes differ from the active's");
}

// Every broken invariant, one sentence each.
std::vector<std::string> broken(Chaos &c) {
    simrouter_run_t *r = c.run;
    std::vector<std::string> out;
    auto st = std::make_unique<simrouter_run_status_t>();
    simrouter_run_query(r, st.get());

    // Looked up after the query, which brought the process listing up to date, since a fault may
    // just have moved the roles from one process to the other.
    const RunProc *fa = by_role(r, SIMROUTER_RUN_FGID, SIMROUTER_ROLE_ACTIVE);
    const RunProc *fs =
        has_standby(r, SIMROUTER_RUN_FGID) ? by_role(r, SIMROUTER_RUN_FGID, SIMROUTER_ROLE_STANDBY) : nullptr;
    check_fgids(c, fa, fs, out);
    // What the managers programmed is in every ASIC's table, the same on the drivers of a rack.
    for (const RunProc *m : {fa, fs})
        if (m != nullptr && !has(run::ctl(m->info.channel, "state host"), "fgid drivers in sync 1"))
            out.push_back(std::string(m->info.name) + " does not count its drivers in sync");
    // Shared by the calls for the cards below, so that cards of one rack are compared with each
    // other.
    RackEntries entries;
    const std::string agg = run::serving(r, SIMROUTER_RUN_AGGREGATOR);
    // Read once, so the cards and the planes are judged by the same answer of the aggregator.
    const std::string agg_state = run::ctl(agg, "state fsdbagg");
    for (uint32_t i = 0; i < st->card_count; i++) check_card(c, st->cards[i], agg_state, entries, out);
    check_planes(c, *st, agg_state, out);
    // The committed configuration holds.
    const std::string cfg = config_text(c);
    if (cfg != expected_config(c)) out.push_back("the committed configuration is now: " + cfg);
    // Nothing that should have recovered is down.
    const std::string down = not_recovered(c);
    if (!down.empty()) out.push_back("not recovered: " + down);
    return out;
}

// The invariants, given time to settle after the recovery.
std::vector<std::string> check(Chaos &c) {
    std::vector<std::string> b;
    // One pass asks many processes one after another while the clients go on allocating, so it can
    // catch a change half done. The whole pass is repeated until one finds nothing or 15 s are
    // over; b then holds the findings of the last pass only.
    run::poll_until(c.run, kSettleMs, [&] {
        b = broken(c);
        return b.empty();
    });
    return b;
}

// ---- the faults not in the scenario ----

struct Outcome {
    bool ok = true;
    std::string what, detail;
    double recover_ms = 0;
};

void kill_process(Chaos &c, int i, Outcome *o) {
    simrouter_run_t *r = c.run;
    // The callers pass on a failed lookup as -1, for instance when a router has no standby.
    if (i < 0) {
        o->ok = false;
        o->detail = "no such process";
        return;
    }
    run::refresh(r);
    const RunProc &p = r->procs[static_cast<size_t>(i)];
    // Copied now because the entry gets a new pid on the restart, and wait_back needs the old one
    // to tell the new process from the one killed.
    const pid_t old = p.info.pid;
    o->what = std::string(p.info.name) + " (pid " + std::to_string(old) + ") killed with SIGKILL";
    const auto t0 = Clock::now();
    // The test for a positive pid comes first because kill with 0 would signal this program's own
    // process group.
    if (old <= 0 || ::kill(old, SIGKILL) != 0) {
        o->ok = false;
        o->detail = "it was not running";
        return;
    }
    // First a new pid, then the recovery: until the death is noticed the listing may still show
    // everything running, and wait_recovered alone could end at once.
    if (!run::wait_back(r, static_cast<size_t>(i), old, kUpMs)) {
        o->ok = false;
        o->detail = "the process manager did not start it again";
        return;
    }
    const std::string why = wait_recovered(c, kUpMs);
    if (!why.empty()) {
        o->ok = false;
        o->detail = "not recovered after " + std::to_string(kUpMs / 1000) + " s: " + why;
        return;
    }
    // Counted from the kill until the whole router is back, not just until the process runs again.
    o->recover_ms = run::ms_since(t0);
}

std::vector<int> of_kind(const simrouter_run_t *r, simrouter_run_kind_t kind) {
    std::vector<int> out;
    for (size_t i = 0; i < r->procs.size(); i++)
        if (r->procs[i].info.kind == kind) out.push_back(static_cast<int>(i));
    return out;
}

void plane_shut(Chaos &c, uint32_t target, Outcome *o) {
    simrouter_run_t *r = c.run;
    auto st = std::make_unique<simrouter_run_status_t>();
    simrouter_run_query(r, st.get());
    std::vector<uint32_t> served;
    for (uint32_t p = 0; p < st->plane_count; p++)
        if (st->planes[p].cards > 0 && c.shut.count(st->planes[p].plane) == 0) served.push_back(st->planes[p].plane);
    if (served.empty()) {
        o->ok = false;
        o->detail = "no plane with a fabric card to shut";
        return;
    }
    // Target 7 with three planes served picks index 1.
    const uint32_t plane = served[target % served.size()];
    o->what = "plane " + std::to_string(plane) + " shut by a commit, seen down, then unshut";
    if (!commit(c, "set", plane)) {
        o->ok = false;
        o->detail = "the commit of its shutdown did not hold";
        return;
    }
    const std::string agg = run::serving(r, SIMROUTER_RUN_AGGREGATOR);
    Plane seen;
    const bool down = run::poll_until(r, kUpMs, [&] {
        const auto planes = agg_planes(run::ctl(agg, "state fsdbagg"));
        auto it = planes.find(plane);
        if (it != planes.end()) seen = it->second;
        // uc below 3 is enough to go on; that the plane reaches exactly the state its shutdown
        // calls for is not awaited here.
        return it != planes.end() && it->second.admin == 1 && it->second.uc != 3;
    });
    // No return here: the plane has to be unshut in any case, or the configuration would keep a
    // shutdown that this fault put there. That is also why later reasons are appended to detail.
    if (!down) {
        o->ok = false;
        o->detail = "the aggregator does not show it shut and down: admin " + std::to_string(seen.admin) + " uc " +
                    std::to_string(seen.uc);
    }
    // The time to recover starts with the unshut, so the commit of the shutdown and the wait for
    // it are not part of it.
    const auto t1 = Clock::now();
    if (!commit(c, "delete", plane)) {
        o->ok = false;
        o->detail += (o->detail.empty() ? "" : "; ") + std::string("the commit of its unshut did not hold");
        return;
    }
    const std::string why = wait_recovered(c, kUpMs);
    if (!why.empty()) {
        o->ok = false;
        o->detail += (o->detail.empty() ? "" : "; ") + std::string("not recovered: ") + why;
        return;
    }
    o->recover_ms = run::ms_since(t1);
}

Outcome inject(Chaos &c, const Fault &f) {
    simrouter_run_t *r = c.run;
    Outcome o;
    run::refresh(r);
    const int step = step_of(f.kind);
    // A step judges its own fault only. The wait that follows covers the standbys, the drivers'
    // fgid clients and our clients, and its time is added to what the step measured.
    if (step >= 0) {
        simrouter_run_step_t s;
        simrouter_run_step_on(r, static_cast<uint32_t>(step), f.target, &s);
        o.ok = s.ok != 0;
        o.what = s.what;
        o.detail = s.detail;
        const auto t1 = Clock::now();
        if (o.ok) {
            // Then the rest of the router: the standbys in step, the clients resynced.
            const std::string why = wait_recovered(c, kUpMs);
            if (!why.empty()) {
                o.ok = false;
                o.detail = "not recovered: " + why;
            }
        }
        o.recover_ms = s.recover_ms + run::ms_since(t1);
        return o;
    }
    switch (f.kind) {
    case kRackServer: {
        const auto all = of_kind(r, SIMROUTER_RUN_RACKSERVER);
        // The target is taken round over the rack servers; with none, -1 makes kill_process report
        // it.
        kill_process(c, all.empty() ? -1 : all[f.target % all.size()], &o);
        break;
    }
    case kFgidStandby:
        kill_process(c, run::find(r, SIMROUTER_RUN_FGID, "", SIMROUTER_ROLE_STANDBY), &o);
        break;
    case kAggStandby:
        kill_process(c, run::find(r, SIMROUTER_RUN_AGGREGATOR, "", SIMROUTER_ROLE_STANDBY), &o);
        break;
    case kDirectory:
        kill_process(c, run::find(r, SIMROUTER_RUN_DIRECTORY, "", 0), &o);
        break;
    case kAgent:
        kill_process(c, run::find(r, SIMROUTER_RUN_AGENT, "", 0), &o);
        break;
    case kPlane:
        plane_shut(c, f.target, &o);
        break;
    // Reached by a kind the scenario should carry but for which step_of found no step of that
    // name.
    default:
        o.ok = false;
        o.detail = "no way to inject it";
    }
    return o;
}

// ---- the report ----

struct Tally {
    std::vector<double> ms;
    // count is the faults injected and judged, while broken is the invariants they broke, so one
    // fault can add several. ms has an entry only for a fault after which all held.
    uint32_t count = 0, broken = 0;
};

void table(const Tally (&t)[kKinds]) {
    printf("%-30s %5s %9s %9s %9s %7s\n", "fault", "count", "min ms", "median ms", "max ms", "broken");
    for (int k = 0; k < kKinds; k++) {
        std::vector<double> v = t[k].ms;
        std::sort(v.begin(), v.end());
        if (v.empty()) {
            printf("%-30s %5u %9s %9s %9s %7u\n", kKindNames[k], t[k].count, "-", "-", "-", t[k].broken);
            continue;
        }
        // The list is sorted and not empty here. An odd count takes the middle one; of 3, 5, 9 and
        // 11 it is (5 + 9) / 2 = 7.
        const double median = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
        printf("%-30s %5u %9.0f %9.0f %9.0f %7u\n", kKindNames[k], t[k].count, v.front(), median, v.back(),
               t[k].broken);
    }
}

void usage(FILE *f) {
    fprintf(f,
            "usage: fabric_chaos --seed N [--minutes M] [--faults K] [--router FILE] [--build DIR] [--source DIR]\n"
            "Starts the simulated router's fabric management and injects faults drawn from the seed (process\n"
            "kills, fibre cuts, card removals, plane shuts) while fgid clients allocate and release; after each\n"
            "fault has recovered it checks the whole router. It stops after K faults or M minutes, whichever\n"
            "comes first (at least one of them is needed), or at the first broken invariant.\n"
            "Exit status: 0 every invariant held, 1 one broke or the router failed, 2 bad usage, 130 interrupted.\n");
}

bool number(const char *s, unsigned long long most, unsigned long long *out) {
    char *end = nullptr;
    errno = 0;
    // strtoull would skip leading blanks and take a sign, turning "-1" into a huge number. Asking
    // for a digit first refuses both, and the empty text too.
    if (s[0] < '0' || s[0] > '9') return false;
    *out = strtoull(s, &end, 10);
    // errno was cleared above because strtoull sets it on overflow but does not reset it. The end
    // test refuses a value such as "5x".
    return errno == 0 && *end == '\0' && *out <= most;
}

struct Options {
    std::string router, given, build = FABRIC_RUN_BUILD_DIR, source = FABRIC_RUN_SOURCE_DIR;
    // 0 means not given; parse_args refuses a 0 for minutes and faults, so the two cannot be
    // confused. given stays empty unless --router was used, and decides whether the replay command
    // names a router.
    unsigned long long seed = 0, minutes = 0, faults = 0;
};

int bad_usage(const char *why) {
    fprintf(stderr, "fabric_chaos: %s\n", why);
    usage(stderr);
    return 2;
}

// The command line into o; -1 to go on, else the exit status.
int parse_args(int argc, char **argv, Options *o) {
    bool have_seed = false;
    static const struct option opts[] = {
        {"seed", required_argument, nullptr, 'S'},   {"minutes", required_argument, nullptr, 'm'},
        {"faults", required_argument, nullptr, 'f'}, {"router", required_argument, nullptr, 'r'},
        {"build", required_argument, nullptr, 'b'},  {"source", required_argument, nullptr, 's'},
        {"help", no_argument, nullptr, 'h'},         {nullptr, 0, nullptr, 0}};
    // Turns off getopt's own messages; bad_usage prints one in this program's form.
    opterr = 0;
    for (int opt; (opt = getopt_long(argc, argv, "", opts, nullptr)) != -1;) {
        bool ok = true;
        switch (opt) {
        case 'S':
            ok = number(optarg, UINT64_MAX, &o->seed);
            have_seed = ok;
            break;
        case 'm':
            ok = number(optarg, 24 * 60, &o->minutes) && o->minutes > 0;
            break;
        case 'f':
            ok = number(optarg, 1000000, &o->faults) && o->faults > 0;
            break;
        case 'r':
            o->router = o->given = optarg;
            break;
        case 'b':
            o->build = optarg;
            break;
        case 's':
            o->source = optarg;
            break;
        case 'h':
            usage(stdout);
            return 0;
        default:
            return bad_usage(optopt != 0 ? "an option needs a value"
                                         : (std::string("unknown argument '") + argv[optind - 1] + "'").c_str());
        }
        if (!ok) {
            fprintf(stderr, "fabric_chaos: bad value '%s'\n", optarg);
            usage(stderr);
            return 2;
        }
    }
    if (optind != argc || !have_seed || (o->minutes == 0 && o->faults == 0))
        return bad_usage(optind != argc ? "unexpected arguments"
                         : !have_seed   ? "--seed is needed"
                                        : "--minutes or --faults is needed");
    // Worked out after the whole command line was read, so --source moves the default router
    // wherever it stands among the options.
    if (o->router.empty()) o->router = o->source + "/platform/simrouter/data/small.router";
    return -1;
}

// The router up, our clients registered and the standing configuration committed.
int start_router(Chaos &c, const Options &o, simrouter_run_status_t *status, char *err, size_t size) {
    simrouter_run_config_t cfg = {};
    cfg.build_dir = o.build.c_str();
    cfg.source_dir = o.source.c_str();
    cfg.router = o.router.c_str();
    // The library watches this pointer while it waits, so a signal also ends a start that is still
    // under way.
    cfg.cancel = &g_signal;
    int rc = simrouter_run_start(&cfg, &c.run, err, size);
    if (rc == SIMROUTER_RUN_OK) rc = simrouter_run_wait_up(c.run, 180000, nullptr, nullptr, status, err, size);
    std::string e;
    // Set before the result is looked at. When the run started but did not come up, c.run can be
    // set as well, and finish then stops it.
    c.vardis_cli = c.run != nullptr ? run::program_path(c.run, "vardis_cli") : "";
    if (rc != SIMROUTER_RUN_OK) return rc;
    if (access(c.vardis_cli.c_str(), X_OK) != 0) {
        snprintf(err, size, "vardis_cli is not built in %s", o.build.c_str());
        return SIMROUTER_RUN_ESTART;
    }
    if (!start_clients(c.run, c.clients, &e)) {
        snprintf(err, size, "%s", e.c_str());
        return SIMROUTER_RUN_ESTART;
    }
    // A standing configuration the faults must not lose: the last plane without a fabric card shut.
    int32_t spare = -1;
    // The last match wins. The plane has no fabric card, so shutting it takes no links away, yet
    // the shutdown must survive each fault. With no such plane spare stays -1 and nothing is shut
    // at the start.
    for (uint32_t p = 0; p < status->plane_count; p++)
        if (status->planes[p].cards == 0) spare = static_cast<int32_t>(status->planes[p].plane);
    if (spare >= 0 && !commit(c, "set", static_cast<uint32_t>(spare))) {
        snprintf(err, size, "the configuration shutting plane %d did not commit", spare);
        return SIMROUTER_RUN_ESTART;
    }
    return rc;
}

int finish(Chaos &c, int code) {
    // The clients end before the run, while their managers are still there.
    stop_clients(c.clients);
    // Copied before the stop, which frees the run and with it the text; c.run must not be used
    // after that.
    const std::string root = c.run != nullptr ? simrouter_run_root(c.run) : "";
    // The files are kept only for a failure that was not an interruption, since then somebody will
    // want to read them.
    const bool keep = code == 1 && g_signal == 0;
    if (c.run != nullptr) simrouter_run_stop(c.run, !keep);
    if (keep && !root.empty())
        fprintf(stderr, "the run's files are in %s (traces: FABRIC_ROOT=%s ktrail_show)\n", root.c_str(), root.c_str());
    if (g_signal != 0) {
        fprintf(stderr, "interrupted\n");
        return 130;
    }
    return code;
}

// One fault injected and the invariants checked; false when one broke.
bool one_fault(Chaos &c, const Fault &f, uint32_t i, Clock::time_point started, Tally &t, bool *stop) {
    std::this_thread::sleep_for(std::chrono::milliseconds(f.pause_ms));  // a random moment, the clients at work
    const double at = run::ms_since(started) / 1000;
    const Outcome o = inject(c, f);
    // A signal cuts the waits short, which looks like a failed recovery, so the outcome is neither
    // judged nor counted.
    if (g_signal != 0) {
        *stop = true;
        return true;
    }
    std::vector<std::string> b;
    // A fault that did not recover is reported by its own reason alone. The invariants are checked
    // only after a recovery, as they would mostly repeat the same trouble.
    if (!o.ok) b.push_back(o.detail);
    if (o.ok) b = check(c);
    t.count++;
    printf("fault %u at %.0f s: %s: %s\n", i + 1, at, kKindNames[f.kind], o.what.c_str());
    if (b.empty()) {
        t.ms.push_back(o.recover_ms);
        printf("    recovered after %.0f ms; every invariant holds\n", o.recover_ms);
    } else {
        t.broken += static_cast<uint32_t>(b.size());
        for (const std::string &x : b) printf("    BROKEN: %s\n", x.c_str());
    }
    fflush(stdout);
    return b.empty();
}

// The seed's faults until one breaks an invariant, the time is up or a signal; the fault that broke, 0 none.
uint32_t run_faults(Chaos &c, const Options &opt, Clock::time_point started, Tally (&tally)[kKinds], uint32_t *done) {
    const uint32_t most = opt.faults ? static_cast<uint32_t>(opt.faults) : 1000000;
    // The minutes count from here, after the router has started. The time is looked at between
    // faults only, so one under way is finished.
    const auto until = opt.minutes ? Clock::now() + std::chrono::minutes(opt.minutes) : Clock::time_point::max();
    // The whole plan is drawn beforehand and holds at most 100000 faults, also when only a time
    // was given.
    const std::vector<Fault> faults_plan = plan(opt.seed, std::min<uint32_t>(most, 100000));
    for (uint32_t i = 0; i < faults_plan.size() && Clock::now() < until && g_signal == 0; i++) {
        bool stop = false;
        const bool held = one_fault(c, faults_plan[i], i, started, tally[faults_plan[i].kind], &stop);
        if (stop) break;
        (*done)++;
        // Counted from 1, so the number is also the value of --faults that replays the plan up to
        // and including this fault.
        if (!held) return i + 1;
    }
    return 0;
}

void client_totals(Chaos &c) {
    uint64_t allocs = 0, frees = 0, resyncs = 0, unanswered = 0;
    double slowest = 0;
    {
        // The churn thread is still running at this point and changes these counters.
        std::lock_guard<std::mutex> g(c.clients.lock);
        for (auto &cl : c.clients.all) {
            allocs += cl->allocs;
            frees += cl->frees;
            resyncs += cl->resyncs;
            unanswered += cl->unanswered;
            slowest = std::max(slowest, cl->slowest_ms);
        }
    }
    printf(
        "our fgid clients: %llu allocations and %llu releases answered (the slowest after %.0f ms), %llu given up "
        "(sent to a manager that went), %llu resyncs\n",
        static_cast<unsigned long long>(allocs), static_cast<unsigned long long>(frees), slowest,
        static_cast<unsigned long long>(unanswered), static_cast<unsigned long long>(resyncs));
}

}  // namespace

int main(int argc, char **argv) {
    Options opt;
    const int usage_rc = parse_args(argc, argv, &opt);
    if (usage_rc >= 0) return usage_rc;
    const unsigned long long seed = opt.seed, minutes = opt.minutes, faults = opt.faults;
    // Writing to a client that has ended then fails with an error instead of killing this program,
    // which would leave no report.
    signal(SIGPIPE, SIG_IGN);
    struct sigaction sa = {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    // No flags are set, SA_RESTART among them, so a blocking call such as poll returns when the
    // signal comes and the loops get to look at g_signal.
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);

    Chaos c;
    char err[4096] = "";
    const auto started = Clock::now();
    printf("chaos run: seed %llu, %s%s%s; starting %s ...\n", seed,
           faults ? (std::to_string(faults) + " faults").c_str() : "", faults && minutes ? ", at most " : "",
           minutes ? (std::to_string(minutes) + " minutes").c_str() : "", opt.router.c_str());
    fflush(stdout);
    auto status = std::make_unique<simrouter_run_status_t>();
    const int rc = start_router(c, opt, status.get(), err, sizeof err);
    if (rc != SIMROUTER_RUN_OK) {
        if (g_signal == 0) fprintf(stderr, "chaos run failed to start: %s\n", err);
        return finish(c, 1);
    }
    {
        // Checked once before the first fault, so that trouble already there is not blamed on a
        // fault. The churn thread is not running yet, so our clients have asked for no fgids.
        std::vector<std::string> b = check(c);
        if (!b.empty()) {
            for (const std::string &x : b) printf("  BROKEN before any fault: %s\n", x.c_str());
            return finish(c, 1);
        }
    }
    printf("up: %u ASICs, %u links, %u planes; %u fgid clients of our own beside the router's; plane%s", status->asics,
           status->links_expected, status->planes_expected, kClients, c.shut.empty() ? "s: none shut" : " ");
    for (uint32_t p : c.shut) printf("%u shut by the committed configuration", p);
    printf("\n");
    fflush(stdout);
    // The thread works on c.clients by pointer, so c has to outlive it. From here on main must
    // leave through finish, which joins it.
    c.clients.churn = std::thread(churn, &c.clients, static_cast<uint64_t>(seed));

    Tally tally[kKinds];
    uint32_t done = 0;
    const uint32_t failed_at = run_faults(c, opt, started, tally, &done);
    // Before the summary, so an interrupted run prints no totals that could be read as a result.
    if (g_signal != 0) return finish(c, 130);
    const double secs = run::ms_since(started) / 1000;
    printf("\nseed %llu: %u faults in %.0f s (wall, with the start)\n", seed, done, secs);
    client_totals(c);
    table(tally);
    if (failed_at != 0) {
        // The seed and the number of the failing fault are enough, because a shorter plan is the
        // beginning of the longer one. A limit of minutes is left out, as it could end the replay
        // too early.
        printf("\nFAILED at fault %u; replay it with: scripts/chaos --seed %llu --faults %u%s%s\n", failed_at, seed,
               failed_at, opt.given.empty() ? "" : " --router ", opt.given.c_str());
        fflush(stdout);
        return finish(c, 1);
    }
    printf("every invariant held after every fault\n");
    fflush(stdout);
    return finish(c, 0);
}
