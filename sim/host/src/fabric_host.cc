// fabric_host: runs one service library as its host process would
// (options and order in fabric_host.h).
#include "fabric_host.h"

#include <dlfcn.h>
#include <errno.h>
#include <getopt.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <array>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ctlchan.h"
#include "fgid_mgr.h"
#include "fsdb_db.h"
#include "fsdbagg.h"
#include "ktrail.h"
#include "nodeid.h"
#include "simrouter.h"
#include "tickr.h"
#include "tickr_clock_command.h"

namespace {

// Every value but kExitHelp is an exit status of the process. kExitHelp stays inside: help()
// returns it through parse() so that main() can stop early, and main() turns it into 0.
enum Exit { kExitHelp = -1, kExitOk = 0, kExitUsage = 2, kExitLoad = 3, kExitEntry = 4 };

struct Host;

// Indexes Host::entries. load() fills its name table in this same order, so a new entry needs its
// name added there at the same position, before kEntries, which is the count.
enum Entry { kInit, kMain, kNm, kGlobals, kRole, kEntries };

// How the host runs one kind of service: the names of its entries, how its
// init entry is called and how its HA role is set.
struct ServiceKind {
    const char *name;
    const char *init_entry;
    const char *main_entry;
    const char *nm_entry;
    const char *globals_entry;  // optional in the library
    const char *role_entry;     // null when the role is written into a record
    const char *not_yet;        // why the host cannot run it yet, or null
    const char *needs;          // the libraries it binds by name, in load order (blank-separated)
    const char *no_takeover;    // why a later role change to active is not carried out, or null
    const char *no_demotion;    // why an active service is not made standby, or null
    // These three calls hide how the kinds differ: call_init passes the hooks a library expects,
    // set_role either calls an entry or writes a record, and read_globals asks for three or four
    // pointers.
    void (*call_init)(Host &h);
    void (*set_role)(Host &h, uint32_t role);
    void (*read_globals)(Host &h);  // when the library has the entry
};

// The state of the one hosted service. parse() and check_node() fill the options, load() the
// library handle and entries, start() the results, and the control channel commands read and
// change it afterwards.
struct Host {
    const ServiceKind *kind = nullptr;
    std::string name, node, lib, ctl;  // ctl: the control channel's socket
    std::vector<std::string> deps;
    uint32_t role = SIMROUTER_ROLE_NONE;
    // Tells "--role none" from no --role at all, as both leave role at its default; only without
    // the option does check_node() take the card's role.
    bool role_given = false;
    loopa_t *loop = nullptr;
    void *dl = nullptr;
    std::array<void *, kEntries> entries = {};
    std::vector<std::string> calls;  // what was called, with its result
    // Pointers to the library's own records, null until its globals entry has been called. For
    // fgid the host uses [1] (allocations) and [3] (pools); for the two database kinds [0] is the
    // router record and [3] stays null.
    std::array<void *, 4> globals = {};
    int stdby_ready_calls = 0;
    int checker_calls = 0;
    std::vector<std::string> check_channels;  // the drivers the consistency checker asks
    uint32_t checker_last = 0;                // the rack word of its last call
    ktrail_hdl_t trace = nullptr;
};

// A global because the hooks given to the libraries carry no Host: the checker gets only its
// result word, and the stop hook gets nothing.
Host g_host;

// types has one letter for each argument, d for an integer and s for a string, and must match fmt.
// At least one argument is needed, so a fixed text is passed through "%s".
#define HOST_TRACE(types, fmt, ...) KTRAIL_TRACE(g_host.trace, 0, types, fmt, __VA_ARGS__)

// ---- the fgid manager ----

void fgid_stdby_ready(void *, void *) {
    g_host.stdby_ready_calls++;
    HOST_TRACE("d", "standby manager ready (%d)", g_host.stdby_ready_calls);
}

// A driver's check reads every unit's whole table and takes seconds on a
// loaded machine; an answer cut short leaves an inconsistent rack unflagged.
constexpr int kCheckTimeoutMs = 20000;

// Asks every driver given by a "consistency ask" command, through its
// control channel, whether its hardware holds what it was downloaded; a
// rack with a driver that finds a difference gets its bit (rack % 32).
void fgid_consistency_checker(uint32_t *bad_racks) {
    // The drivers are asked one after another, each with its own timeout, and this call does not
    // return before the last has answered or failed.
    g_host.checker_calls++;
    uint32_t word = 0;
    for (const std::string &path : g_host.check_channels) {
        int rc = ctlchan_request(
            path.c_str(), "fgid check", kCheckTimeoutMs,
            [](const char *text, void *ctx) {
                unsigned rack = 0, client = 0, entries = 0, differ = 0;
                // All four numbers must parse, or the answer is ignored. "rack 3 client 7 entries
                // 512 differ 2" sets bit 3 (0x8), and with "differ 0" nothing is set. Racks 1 and
                // 33 share bit 1. The lambda captures nothing, as it is passed as a plain
                // callback, so the word comes in through ctx.
                if (sscanf(text, "rack %u client %u entries %u differ %u", &rack, &client, &entries, &differ) == 4 &&
                    differ > 0)
                    *static_cast<uint32_t *>(ctx) |= 1u << (rack % 32);
            },
            nullptr, &word);
        // A failed request is traced and the loop goes on, so one silent driver does not keep the
        // others from being asked.
        if (rc != 0) HOST_TRACE("sd", "consistency checker: no answer from %s (%d)", path.c_str(), rc);
    }
    g_host.checker_last = word;
    HOST_TRACE("dd", "consistency checker call %d: racks 0x%x", g_host.checker_calls, word);
    // The bits are added to the caller's word, which keeps whatever it already held.
    if (bad_racks != nullptr) *bad_racks |= word;
}

void fgid_init(Host &h) {
    // The loop must exist by now, as the library is handed it here; main() creates it before it
    // calls start().
    reinterpret_cast<fgid_common_init_ptr_t>(h.entries[kInit])(h.loop, fgid_stdby_ready, fgid_consistency_checker);
}

void fgid_globals(Host &h) {
    // Fills all four pointers, of which fgid_state() later reads two. The result is recorded for
    // the "host" state but does not end the start-up.
    int rc = reinterpret_cast<fgid_get_lib_globals_func_t>(h.entries[kGlobals])(&h.globals[0], &h.globals[1],
                                                                                &h.globals[2], &h.globals[3]);
    h.calls.push_back(std::string(h.kind->globals_entry) + " -> " + std::to_string(rc));
}

void fgid_role(Host &h, uint32_t role) { reinterpret_cast<fgid_mgr_ha_set_my_role_t>(h.entries[kRole])(role); }

// ---- the fabric database aggregator ----

void fsdbagg_stdby_ready(void *, void *) {
    g_host.stdby_ready_calls++;
    HOST_TRACE("d", "standby aggregator ready (%d)", g_host.stdby_ready_calls);
}

void fsdbagg_mgbl_stop() { HOST_TRACE("s", "%s", "standby management stopped"); }

// The host's key/value tuple store (the fabric mode's configuration pairs).
std::map<std::string, std::string> g_tuples;

// Copies the text into the caller's buffer, cut to fit and terminated: with err_len 8 at most 7
// characters arrive. A null or empty buffer is allowed and gets nothing.
void tuple_error(char *err, uint32_t err_len, const char *text) {
    if (err != nullptr && err_len > 0) snprintf(err, err_len, "%s", text);
}

int tuple_update(const char *key, uint32_t key_len, const char *value, uint32_t value_len, char *err,
                 uint32_t err_len) {
    // The comma expression writes the text and then yields -1, so the error and the result are
    // given in one statement.
    if (key == nullptr || key_len == 0 || value == nullptr) return tuple_error(err, err_len, "no key or value"), -1;
    // strnlen takes the text up to its terminator or to the given length, whichever comes first. A
    // key "mode" passed with length 4 or, counting the terminator, with 5 therefore names the same
    // tuple. An existing value is replaced.
    g_tuples[std::string(key, strnlen(key, key_len))] = std::string(value, strnlen(value, value_len));
    return 0;
}

int tuple_delete(const char *key, uint32_t key_len, char *err, uint32_t err_len) {
    if (key == nullptr || key_len == 0) return tuple_error(err, err_len, "no key"), -1;
    // Deleting a key that is not stored is an error, not a silent success; erase() returns the
    // number of tuples removed, 0 or 1.
    if (g_tuples.erase(std::string(key, strnlen(key, key_len))) == 0)
        return tuple_error(err, err_len, "no such key"), -1;
    return 0;
}

int tuple_read(const char *key, uint32_t key_len, char *value, uint32_t value_len, char *err, uint32_t err_len) {
    // A null key is treated like one that is not stored, so both end in the same error below.
    auto it = key != nullptr ? g_tuples.find(std::string(key, strnlen(key, key_len))) : g_tuples.end();
    if (it == g_tuples.end()) return tuple_error(err, err_len, "no such key"), -1;
    if (value != nullptr && value_len > 0) snprintf(value, value_len + 1, "%s", it->second.c_str());
    return 0;
}

// The hooks that hand the library's own routines back: null until it has them.
template <class F>
F library_entry(const Host &h, const char *name) {
    // The lookup goes through the service library's handle because load() opens it with
    // RTLD_LOCAL, out of the global scope. Nothing checks the cast: F must be the symbol's real
    // type, which may also be a pointer to data.
    return reinterpret_cast<F>(dlsym(h.dl, name));
}

void fsdbagg_init(Host &h) {
    // The arguments are matched by position. The six looked-up hooks are the library's own
    // routines, and the last three functions give it the host's tuple store.
    reinterpret_cast<fsdbagg_common_init_ptr_t>(h.entries[kInit])(
        h.loop, fsdbagg_stdby_ready, fsdbagg_mgbl_stop,
        library_entry<fsdbagg_plane_state_hook_t>(h, "fsdbagg_notify_plane_state_change"),
        library_entry<fsdbagg_fra_init_hook_t>(h, "fsdbagg_ppu_fra_init"),
        library_entry<fsdbagg_bundle_state_hook_t>(h, "fsdbagg_notify_bundle_state_change"),
        library_entry<fsdbagg_bundle_downed_link_hook_t>(h, "fsdbagg_notify_bundle_downed_link_change"),
        library_entry<fsdbagg_ppu_abandon_hook_t>(h, "fsdbagg_ppu_abandon"),
        library_entry<fsdbagg_ppu_cmd_hook_t>(h, "fsdbagg_proc_ppu_cmd"), tuple_update, tuple_delete, tuple_read);
}

// The router record, this node's rack number and rack type, read once. The
// host is the process manager here: it is connected from the start.
void fsdbagg_globals(Host &h) {
    // Setting a role and reading the globals both come through here, so this keeps the entry from
    // being called again, and recorded again, on every role change.
    if (h.globals[0] != nullptr) return;
    int rc = reinterpret_cast<fsdbagg_get_lib_globals_func_t>(h.entries[kGlobals])(&h.globals[0], &h.globals[1],
                                                                                   &h.globals[2]);
    h.calls.push_back(std::string(h.kind->globals_entry) + " -> " + std::to_string(rc));
    // The record is touched only when the entry succeeded and really gave one.
    if (rc == 0 && h.globals[0] != nullptr) static_cast<fsdb_router_db *>(h.globals[0])->pm_connected = 1;
}

// The role goes into the router record; once the node manager's values are
// in, a new role also activates the services (before, the library does).
void db_role(Host &h, uint32_t role, const char *activate_entry) {
    fsdb_router_db *r = static_cast<fsdb_router_db *>(h.globals[0]);
    // A repeated role is dropped, so the services are not activated twice for it. Before the first
    // role is established even an equal ha_role goes on, because role_established has still to be
    // set.
    if (r == nullptr || (r->role_established && r->ha_role == role)) return;
    // Must come before the next line, which overwrites the role being saved.
    r->old_ha_role = r->ha_role;
    r->ha_role = role;
    r->role_active = role == FSDB_HA_ROLE_ACTIVE;
    r->role_established = 1;
    // With the address or the node id still missing, the role is only recorded.
    if (!r->ip_known || !r->nodeid_known) return;
    auto activate = library_entry<fsdbagg_service_activate_t>(h, activate_entry);
    // The result is listed for the "host" state only; a failed activation does not undo the role
    // written above.
    if (activate != nullptr) h.calls.push_back(std::string(activate_entry) + " -> " + std::to_string(activate()));
}

void fsdbagg_role(Host &h, uint32_t role) {
    // start() sets the role before it reads the globals, so the records have to be fetched here
    // first. Without them db_role() finds no router record and returns without setting anything.
    fsdbagg_globals(h);
    db_role(h, role, "fsdbagg_service_activate");
}

// ---- the rack fabric database server ----

void fsdb_init(Host &h) { reinterpret_cast<fsdb_common_init_ptr_t>(h.entries[kInit])(h.loop); }

void fsdb_role(Host &h, uint32_t role) {
    fsdbagg_globals(h);  // the same three records
    // Differs from the aggregator in the activate entry alone.
    db_role(h, role, "fsdb_service_activate");
}

// The fgid manager and the aggregator go from standby to active only: an
// active one told it is standby would keep its services published and start
// a standby's connection besides, and none would serve as the active one.
constexpr const char kNoDemotion[] = "has no way back to standby (stop it and start it again with --role standby)";

// Filled by position, in the order of ServiceKind's fields. The fgid kind must stay first: help(),
// consistency_command() and host_state() take kServices[0] to be it. Host::kind points into this
// table.
const ServiceKind kServices[] = {
    {"fgid", "fgid_common_init_ptr", "fgid_common_main", "fgid_nm_init", "fgid_get_lib_globals_func",
     "fgid_mgr_ha_set_my_role", nullptr, "libnarvel.so libwendrick.so libbrascot.so libhovsted.so libplinder.so",
     nullptr, kNoDemotion, fgid_init, fgid_role, fgid_globals},
    {"fsdbagg", "fsdbagg_common_init_ptr", "fsdbagg_common_main", "fsdbagg_nm_reset", "fsdbagg_get_lib_globals_func",
     nullptr, nullptr, "libsorrin.so libpelmar.so libwendrick.so libmuldor.so libhaldrim.so libquessel.so", nullptr,
     kNoDemotion, fsdbagg_init, fsdbagg_role, fsdbagg_globals},
    {"fsdb", "fsdb_common_init_ptr", "fsdb_common_main", "fsdb_nm_reset", "fsdb_get_lib_globals_func", nullptr, nullptr,
     "libsorrin.so libwendrick.so libmeddrin.so", nullptr, nullptr, fsdb_init, fsdb_role, fsdbagg_globals},
};

constexpr const char kUsage[] =
    "usage: fabric_host --service fgid|fsdbagg|fsdb --lib <lib.so> [--dep <lib.so>]... [--node <node>]\n"
    "                   [--role active|standby|none] [--name <name>] [--router <file>]\n";

// Returns the exit status, so that parse() can report and leave in one statement. With a null
// reason only the usage text is printed.
int usage(const char *why) {
    if (why != nullptr) fprintf(stderr, "fabric_host: %s\n", why);
    fputs(kUsage, stderr);
    return kExitUsage;
}

int help() {
    // Goes to stdout, as help was asked for, while usage() writes to stderr. The two %s take the
    // usage text and the fgid kind's library list, in that order.
    printf(
        "%s"
        "Runs one service library as its host process: loads each --dep library (with global scope, in\n"
        "the order given), then the service library, calls its entries and runs its event loop until\n"
        "SIGTERM, SIGINT or a \"stop\" command on its control channel (fabric_ctl).\n"
        "  --service NAME   the kind of service: fgid, fsdbagg or fsdb\n"
        "  --lib FILE       the service library (libdorvent.so for fgid, libtoskar.so for fsdbagg,\n"
        "                   librackserver.so, the rack server's stand-in, for fsdb)\n"
        "  --dep FILE       a library the service binds by name; for fgid, in this order:\n"
        "                   %s\n"
        "  --node NODE      the node it runs on, as in the router description (default $FABRIC_NODE)\n"
        "  --role ROLE      active, standby or none (default: the node's role in the description)\n"
        "  --name NAME      the process's name, in its control channel's path (default the service)\n"
        "  --router FILE    the simulated router's description (default $FABRIC_ROUTER)\n"
        "  --help           print this and exit\n"
        "Exit status: 0 stopped, 2 bad options or node, 3 a library or entry could not be loaded,\n"
        "4 an entry failed.\n",
        kUsage, kServices[0].needs);
    return kExitHelp;
}

int parse(int argc, char **argv, Host &h) {
    // The letters only select the cases below, and n/N and r/R are different options. The short
    // option string given to getopt_long is empty, so none of them works as a one-letter option.
    static const option opts[] = {{"service", required_argument, nullptr, 's'},
                                  {"lib", required_argument, nullptr, 'l'},
                                  {"dep", required_argument, nullptr, 'd'},
                                  {"node", required_argument, nullptr, 'n'},
                                  {"role", required_argument, nullptr, 'r'},
                                  {"name", required_argument, nullptr, 'N'},
                                  {"router", required_argument, nullptr, 'R'},
                                  {"help", no_argument, nullptr, 'h'},
                                  {nullptr, 0, nullptr, 0}};
    std::string service;
    // Turns off getopt's own messages; the default case prints the host's instead.
    opterr = 0;
    int c;
    while ((c = getopt_long(argc, argv, "", opts, nullptr)) != -1) {
        switch (c) {
        case 's':
            service = optarg;
            break;
        case 'l':
            h.lib = optarg;
            break;
        case 'd':
            h.deps.push_back(optarg);
            break;
        case 'n':
            h.node = optarg;
            break;
        case 'r':
            if (simrouter_role_parse(optarg, &h.role) != SIMROUTER_OK)
                return usage((std::string("bad role '") + optarg + "'").c_str());
            h.role_given = true;
            break;
        case 'N':
            h.name = optarg;
            break;
        case 'R':
            // Kept in the environment rather than in Host, so it must be set before check_node()
            // asks for the default router. Code loaded into the process later can read it there
            // too.
            setenv(SIMROUTER_PATH_ENV, optarg, 1);
            break;
        case 'h':
            // Leaves at once, so --help works without --service, --lib or --node, which are
            // checked after the loop. A bad option standing before it is still reported first.
            return help();
        default:
            return usage((std::string("bad option '") + argv[optind - 1] + "'").c_str());
        }
    }
    // getopt_long moves words that are not options to the end, so a stray word is caught here
    // wherever it stood.
    if (optind < argc) return usage((std::string("unexpected argument '") + argv[optind] + "'").c_str());
    for (const ServiceKind &k : kServices)
        if (service == k.name) h.kind = &k;
    if (h.kind == nullptr)
        return usage(service.empty() ? "--service is needed" : ("unknown service '" + service + "'").c_str());
    if (h.kind->not_yet != nullptr) {
        fprintf(stderr, "fabric_host: service %s cannot be hosted yet: %s\n", h.kind->name, h.kind->not_yet);
        return kExitUsage;
    }
    if (h.lib.empty()) return usage("--lib is needed");
    // The environment is only a fallback: a node given with --node wins, and an empty one counts
    // as not given.
    if (h.node.empty() && getenv("FABRIC_NODE") != nullptr) h.node = getenv("FABRIC_NODE");
    if (h.node.empty()) return usage("--node is needed (or $FABRIC_NODE)");
    if (h.name.empty()) h.name = h.kind->name;
    return kExitOk;
}

// Checks the node in the description and takes its role when none was given.
int check_node(Host &h) {
    simrouter_t *r;
    char err[512];
    if (simrouter_default(&r, err, sizeof err) != SIMROUTER_OK) {
        fprintf(stderr, "fabric_host: %s\n", err);
        return kExitUsage;
    }
    simrouter_card_t card;
    if (simrouter_card_find(r, h.node.c_str(), &card) != SIMROUTER_OK) {
        // Starts empty so that the message below has a valid string to print whatever the path
        // lookup returns.
        char path[512] = "";
        simrouter_path(path, sizeof path);
        fprintf(stderr, "fabric_host: node %s is not in %s\n", h.node.c_str(), path);
        return kExitUsage;
    }
    // A node given by option is published in the environment as well, so that code in this process
    // that reads $FABRIC_NODE sees the same node. It has to happen before the libraries are
    // loaded.
    setenv("FABRIC_NODE", h.node.c_str(), 1);
    if (!h.role_given) h.role = card.role;
    // Done before main() opens the trace.
    ktrail_set_node_id(card.node);
    return kExitOk;
}

std::string base_name(const std::string &path) {
    // "/opt/sim/libsorrin.so" gives "libsorrin.so", and a path without a slash is returned as it
    // is.
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A library that did not load; when a name did not bind, the libraries the
// service binds by name that were not given before it.
int load_failed(const Host &h, const std::string &file, const char *error) {
    fprintf(stderr, "fabric_host: cannot load %s: %s\n", file.c_str(), error);
    // Matches the dynamic loader's wording for a name that did not bind. Other failures, such as a
    // file that does not exist, get the first message alone, since a list of libraries would not
    // help there.
    if (strstr(error, "undefined symbol") == nullptr) return kExitLoad;
    std::string missing;
    std::istringstream needs(h.kind->needs);
    // Splits the blank-separated list and compares base names, so a --dep may have any directory.
    // For fsdb with only /opt/sim/libsorrin.so given, missing becomes "libwendrick.so,
    // libmeddrin.so".
    for (std::string lib; needs >> lib;) {
        bool given = false;
        for (const std::string &dep : h.deps) given = given || base_name(dep) == lib;
        if (!given) missing += (missing.empty() ? "" : ", ") + lib;
    }
    if (!missing.empty())
        fprintf(stderr, "fabric_host: the %s service binds by name to %s; not given with --dep: %s\n", h.kind->name,
                h.kind->needs, missing.c_str());
    return kExitLoad;
}

int load(Host &h) {
    for (const std::string &dep : h.deps) {
        // RTLD_GLOBAL offers this library's names to those loaded after it, which is why the order
        // of the --dep options matters. RTLD_NOW makes an unbound function fail here, with a
        // message, and not at its first call. The handle is not kept, so the library stays loaded.
        if (dlopen(dep.c_str(), RTLD_NOW | RTLD_GLOBAL) == nullptr) return load_failed(h, dep, dlerror());
    }
    // RTLD_LOCAL keeps the service's own names out of the global scope; they are reached through
    // h.dl. This comes after the dependencies because its names are bound at once.
    h.dl = dlopen(h.lib.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (h.dl == nullptr) return load_failed(h, h.lib, dlerror());
    // In the order of enum Entry, as i indexes both this table and h.entries.
    const char *names[kEntries] = {h.kind->init_entry, h.kind->main_entry, h.kind->nm_entry, h.kind->globals_entry,
                                   h.kind->role_entry};
    for (int i = 0; i < kEntries; i++) {
        // A kind without a role entry has null here and keeps a null entry; its set_role writes
        // the router record instead.
        if (names[i] == nullptr) continue;
        h.entries[i] = dlsym(h.dl, names[i]);
        // A missing globals entry is accepted and stays null, which start() and host_state() test
        // for. Any other missing name stops the host before a single entry has run.
        if (h.entries[i] == nullptr && i != kGlobals) {
            fprintf(stderr, "fabric_host: %s has no entry %s\n", h.lib.c_str(), names[i]);
            return kExitLoad;
        }
    }
    return kExitOk;
}

// Records an entry's result; non-zero ends the start-up.
int entry_result(Host &h, const char *entry, int rc) {
    // Adds a line such as "fgid_nm_init -> 0" for the "host" state, for failures as well as
    // successes.
    h.calls.push_back(std::string(entry) + " -> " + std::to_string(rc));
    HOST_TRACE("sd", "%s returned %d", entry, rc);
    if (rc == 0) return kExitOk;
    fprintf(stderr, "fabric_host: %s returned %d\n", entry, rc);
    return kExitEntry;
}

void set_role(Host &h, uint32_t role) {
    // role_command() compares against this value to tell a real change from a repeated role, so it
    // has to follow every role handed to the service.
    h.role = role;
    h.kind->set_role(h, role);
    // Kinds without a role entry are listed under the name "ha_role": role 2 adds "ha_role(2)" for
    // the aggregator and "fgid_mgr_ha_set_my_role(2)" for fgid.
    h.calls.push_back(std::string(h.kind->role_entry != nullptr ? h.kind->role_entry : "ha_role") + "(" +
                      std::to_string(role) + ")");
}

// Runs the entries in a fixed order: init, main, node manager, role, globals. A non-zero result
// from main or the node manager entry ends the sequence, and main() then tears the host down.
int start(Host &h) {
    // Listed without a result, because the init call returns none.
    h.calls.push_back(h.kind->init_entry);
    h.kind->call_init(h);
    // Static, and pointing into h.name, so a library that keeps argv still has valid memory after
    // this function returns. h.name must not be changed from here on.
    static char *argv[] = {h.name.data(), nullptr};  // for the life of the process
    // All three kinds are called through the fgid types, here and for the node manager entry. A
    // new kind's entries must therefore have the same signatures.
    int rc = entry_result(h, h.kind->main_entry, reinterpret_cast<fgid_common_main_t>(h.entries[kMain])(1, argv));
    if (rc == kExitOk) rc = entry_result(h, h.kind->nm_entry, reinterpret_cast<fgid_nm_init_t>(h.entries[kNm])());
    if (rc != kExitOk) return rc;
    // With role none the service is told nothing and waits for a "role" command.
    if (h.role != SIMROUTER_ROLE_NONE) set_role(h, h.role);
    // For the two database kinds this does nothing if setting the role has already fetched the
    // records; with role none it is their first read.
    if (h.entries[kGlobals] != nullptr) h.kind->read_globals(h);
    return kExitOk;
}

// ---- control channel ----

int role_command(int argc, char **argv, ctlchan_out_t *out, void *) {
    uint32_t role;
    // "none" is a valid word to the parser but is refused here: a service that has a role cannot
    // be returned to having none.
    if (argc != 2 || simrouter_role_parse(argv[1], &role) != SIMROUTER_OK || role == SIMROUTER_ROLE_NONE)
        return ctlchan_error(out, "usage: role active|standby|1|2");
    // A manager taking over as active would first have to be in step with
    // the one it replaces; where that is not built, it is not asked to.
    if (role == SIMROUTER_ROLE_ACTIVE && g_host.role != SIMROUTER_ROLE_ACTIVE && g_host.kind->no_takeover != nullptr) {
        HOST_TRACE("s", "role change to active refused, role stays %s", simrouter_role_name(g_host.role));
        return ctlchan_error(out, "role change to active is not carried out: %s; the role stays %s",
                             g_host.kind->no_takeover, simrouter_role_name(g_host.role));
    }
    // Applies only to a real change from active. A standby told "standby" again passes, and so
    // does an active fsdb service, whose no_demotion is null.
    if (role == SIMROUTER_ROLE_STANDBY && g_host.role == SIMROUTER_ROLE_ACTIVE && g_host.kind->no_demotion != nullptr) {
        HOST_TRACE("s", "role change to standby refused, role stays %s", simrouter_role_name(g_host.role));
        return ctlchan_error(out, "role change to standby is not carried out: the %s service is active and %s",
                             g_host.kind->name, g_host.kind->no_demotion);
    }
    set_role(g_host, role);
    simrouter_t *r;
    nodeid_t node;
    // The simulated router's description follows the service, not the other way round. If it
    // cannot be opened or the node does not parse, the command still succeeds, because the service
    // has already changed its role.
    if (simrouter_default(&r, nullptr, 0) == SIMROUTER_OK &&
        nodeid_from_str_external(g_host.node.c_str(), &node) == NODEID_OK)
        simrouter_set_card_role(r, node, role);
    HOST_TRACE("d", "role set to %d by a command", static_cast<int>(role));
    ctlchan_print(out, "role %s", simrouter_role_name(role));
    return 0;
}

// The fgid manager's consistency check: which drivers the host's checker
// asks, and the period the library checks at.
int consistency_command(int argc, char **argv, ctlchan_out_t *out, void *) {
    Host &h = g_host;
    const std::string verb = argc > 1 ? argv[1] : "";
    if (verb == "ask" && argc > 2) {
        // Each "ask" replaces the whole list. "none" empties it only when it stands alone; beside
        // other words it is taken as a channel like them.
        h.check_channels.clear();
        if (!(argc == 3 && strcmp(argv[2], "none") == 0))
            for (int i = 2; i < argc; i++) h.check_channels.push_back(argv[i]);
        ctlchan_print(out, "the checker asks %zu drivers", h.check_channels.size());
        return 0;
    }
    uint64_t minutes = 0;
    // An "ask" without a channel also ends up here and gets the usage text.
    if (verb != "period" || argc != 3)
        return ctlchan_error(out, "usage: consistency ask <channel>...|none | consistency period <minutes>");
    // The limit is that of the library's 32-bit parameter, so the cast further down loses nothing.
    if (ctlchan_parse_u64(argv[2], 10, 0, UINT32_MAX, &minutes) != 0)
        return ctlchan_error(out, "bad minutes '%s' (0 to %u)", argv[2], UINT32_MAX);
    using config_fn = int (*)(uint32_t);
    auto config =
        h.kind == &kServices[0] ? library_entry<config_fn>(h, "fgid_proc_consistency_checker_config") : nullptr;
    if (config == nullptr) return ctlchan_error(out, "the service library has no consistency check");
    int rc = config(static_cast<uint32_t>(minutes));
    if (rc != 0)
        return ctlchan_error(out, "fgid_proc_consistency_checker_config(%llu) returned %d",
                             static_cast<unsigned long long>(minutes), rc);
    ctlchan_print(out, "consistency check every %llu minutes", static_cast<unsigned long long>(minutes));
    return 0;
}

int stop_command(int argc, char **, ctlchan_out_t *out, void *) {
    if (argc != 1) return ctlchan_error(out, "usage: stop");
    ctlchan_print(out, "stopping");
    // Comes after the reply has been written. It ends the loopa_block() in main(), which then
    // closes the channel and the signal descriptor.
    loopa_destroy(g_host.loop);
    return 0;
}

// The aggregator's plane admin, as its configuration will give it.
int plane_command(int argc, char **argv, ctlchan_out_t *out, void *) {
    uint64_t plane = 0;
    // Worked out before argc is checked, so it tests argc itself; "up" is told from any other word
    // in the next condition.
    const bool shut = argc == 3 && strcmp(argv[2], "shut") == 0;
    if (argc != 3 || ctlchan_parse_u64(argv[1], 10, 0, UINT32_MAX, &plane) != 0 ||
        (!shut && strcmp(argv[2], "up") != 0))
        return ctlchan_error(out, "usage: plane <n> shut|up");
    // The handle is tested first because on Linux a null handle means RTLD_DEFAULT to dlsym, which
    // would search the whole process instead of the service library.
    auto admin =
        g_host.dl != nullptr ? library_entry<fsdbagg_proc_plane_admin_t>(g_host, "fsdbagg_proc_plane_admin") : nullptr;
    if (admin == nullptr) return ctlchan_error(out, "the service has no plane admin");
    // "plane 3 shut" calls the library with (3, 1, 1) and "plane 3 up" with (3, 0, 1).
    const int rc = admin(static_cast<uint32_t>(plane), shut ? 1 : 0, 1);
    g_host.calls.push_back("fsdbagg_proc_plane_admin(" + std::to_string(plane) + ", " + (shut ? "1" : "0") +
                           ", 1) -> " + std::to_string(rc));
    if (rc != 0) return ctlchan_error(out, "plane %u %s refused (%d)", static_cast<uint32_t>(plane), argv[2], rc);
    ctlchan_print(out, "plane %u %s", static_cast<uint32_t>(plane), argv[2]);
    return 0;
}

// A new fabric mode for the aggregator (noapply: one that is not to be applied).
int fabric_mode_command(int argc, char **argv, ctlchan_out_t *out, void *) {
    uint64_t mode = 0;
    const bool noapply = argc == 3 && strcmp(argv[2], "noapply") == 0;
    // The third word may be left out, but if it is there it must be "noapply".
    if (argc < 2 || argc > 3 || ctlchan_parse_u64(argv[1], 10, 0, UINT32_MAX, &mode) != 0 || (argc == 3 && !noapply))
        return ctlchan_error(out, "usage: fabric-mode <n> [noapply]");
    using fabric_mode_fn = int (*)(uint32_t, uint32_t);
    auto set = g_host.dl != nullptr ? library_entry<fabric_mode_fn>(g_host, "fsdbagg_proc_fabric_mode") : nullptr;
    if (set == nullptr) return ctlchan_error(out, "the service has no fabric mode");
    // The flag is inverted on the way: "fabric-mode 2" passes (2, 1) and "fabric-mode 2 noapply"
    // passes (2, 0).
    const int rc = set(static_cast<uint32_t>(mode), noapply ? 0 : 1);
    g_host.calls.push_back("fsdbagg_proc_fabric_mode(" + std::to_string(mode) + ", " + (noapply ? "0" : "1") + ") -> " +
                           std::to_string(rc));
    if (rc != 0) return ctlchan_error(out, "fabric mode %u not applied (%d)", static_cast<uint32_t>(mode), rc);
    ctlchan_print(out, "fabric mode %u", static_cast<uint32_t>(mode));
    return 0;
}

// The aggregator's per-plane upgrade, as its management action and debug
// commands will start and stop it.
int ppu_command(int argc, char **argv, ctlchan_out_t *out, void *) {
    const std::string verb = argc > 1 ? argv[1] : "";
    // Null until the globals have been read; only max-planes needs it, and without it that command
    // gets the usage text.
    fsdb_router_db *r = static_cast<fsdb_router_db *>(g_host.globals[0]);
    uint64_t max_planes = 0;
    if (verb == "start" && (argc == 2 || (argc == 3 && strcmp(argv[2], "force") == 0))) {
        auto cmd = library_entry<fsdbagg_ppu_cmd_hook_t>(g_host, "fsdbagg_proc_ppu_cmd");
        if (cmd == nullptr) return ctlchan_error(out, "the service has no per-plane upgrade");
        const int rc = cmd(argc == 3 ? 1 : 0);
        g_host.calls.push_back("fsdbagg_proc_ppu_cmd(" + std::to_string(argc == 3 ? 1 : 0) + ") -> " +
                               std::to_string(rc));
        // Unlike the other library calls here, this one reports success with 1, so 0 is a refusal
        // as well.
        if (rc != 1) return ctlchan_error(out, "upgrade not started (%d)", rc);
        ctlchan_print(out, "upgrade requested");
    } else if (verb == "abandon" && argc == 2) {
        auto abandon = library_entry<fsdbagg_ppu_abandon_hook_t>(g_host, "fsdbagg_ppu_abandon");
        if (abandon == nullptr) return ctlchan_error(out, "the service has no per-plane upgrade");
        abandon(0);
        ctlchan_print(out, "upgrade abandoned");
    } else if (verb == "max-planes" && argc == 3 && r != nullptr &&
               ctlchan_parse_u64(argv[2], 10, 0, r->num_planes, &max_planes) == 0) {
        // Written straight into the library's record. The parse above limits it to 0 up to the
        // router's num_planes: with 6 planes, 6 is taken and 7 gets the usage text.
        r->ppu_max_planes = static_cast<uint32_t>(max_planes);
        ctlchan_print(out, "upgrade needs %u planes up", r->ppu_max_planes);
    } else {
        return ctlchan_error(out, "usage: ppu start [force] | abandon | max-planes <n>");
    }
    return 0;
}

// A card of the aggregator's: its ASICs' oper states and links up.
void fsdbagg_card_state(ctlchan_out_t *out, uint32_t rack, uint32_t slot, const fsdb_card_db &c) {
    std::string asics;
    // Bounded by the array as well as by the record's own count, so a count larger than the array
    // cannot lead the loop past its end. The plane and fapid loops in fsdbagg_state() do the same.
    for (uint32_t a = 0; a < c.num_asics && a < FSDB_MAX_ASICS; a++) {
        uint32_t up = 0;
        // Adds 1 for each link that is both valid and up; an invalid link's state is not looked
        // at.
        for (uint32_t k = 0; k < FSDB_MAX_LINKS; k++)
            up += c.asic[a].rx_links[k].valid && c.asic[a].rx_links[k].oper_state == FSDB_LINK_OPER_UP;
        // An ASIC in oper state 2 with 14 links up adds " 2/14".
        asics += " " + std::to_string(c.asic[a].oper_state) + "/" + std::to_string(up);
    }
    ctlchan_print(out, "card %u/%u type %u plane %u asics%s ppu %u/%u/%u", rack, slot, c.card_type, c.plane_num,
                  asics.c_str(), c.ppu_flag, c.ppu_in_progress, c.ppu_state);
}

// The aggregator's records as its router record holds them: the racks and
// their cards (type, ASICs with their oper state and links up, the upgrade's
// card state), the planes and the upgrade.
void fsdbagg_state(ctlchan_out_t *out, void *) {
    const fsdb_router_db *r = static_cast<const fsdb_router_db *>(g_host.globals[0]);
    // Without the router record the state prints nothing at all.
    if (r == nullptr) return;
    ctlchan_print(out, "role %u peer %u fabric_mode %u", r->ha_role, r->ha_peer_connected, r->fabric_mode);
    for (uint32_t rack = 0; rack < FSDB_RACK_ENTRIES; rack++) {
        // The table is sparse: an entry stays null for a rack that has no record, and its cards
        // must not be looked at.
        const fsdb_rack_db *rk = r->racks[rack];
        if (rk == nullptr) continue;
        ctlchan_print(out, "rack %u conn %u", rack, rk->conn_state);
        for (uint32_t slot = 0; slot < FSDB_MAX_SLOTS; slot++)
            if (rk->card[slot].valid) fsdbagg_card_state(out, rack, slot, rk->card[slot]);
    }
    for (uint32_t p = 0; p < r->num_planes && p < FSDB_MAX_PLANES; p++)
        ctlchan_print(out, "plane %u admin %u uc %u mc %u", p, r->plane_admin_state[p], r->ucast_plane_state[p],
                      r->mcast_plane_state[p]);
    // Transitions (up, middle, down) and data cells, which a takeover must carry over.
    for (uint32_t p = 0; p < r->num_planes && p < FSDB_MAX_PLANES; p++) {
        const auto &u = r->uc_plane_transitions[p];
        const auto &m = r->mc_plane_transitions[p];
        ctlchan_print(out, "counts %u uc %u/%u/%u mc %u/%u/%u rx %llu tx %llu", p, u.up, u.mcast_down, u.down, m.up,
                      m.partial_up, m.down, static_cast<unsigned long long>(r->plane_stats[p].rx_data_cells),
                      static_cast<unsigned long long>(r->plane_stats[p].tx_data_cells));
    }
    std::string ids;
    // At most 64 ids are listed. With 70, the first 64 are printed, the 65th adds " ..." and the
    // rest add nothing, while the count in front still says 70.
    for (uint32_t i = 0; i < r->num_fapids && i < FSDB_MAX_FAPIDS; i++)
        ids += i < 64 ? " " + std::to_string(r->fapids[i]) : i == 64 ? std::string(" ...") : std::string();
    ctlchan_print(out, "fabids %u%s", r->num_fapids, ids.c_str());
    // The rack servers (and the standby) registered, and those the list is still due to.
    const auto *clients =
        g_host.dl != nullptr ? library_entry<const fsdbagg_client_entry *>(g_host, "fsdbagg_client_db") : nullptr;
    uint32_t registered = 0, due = 0;
    // The symbol is the table itself, so its looked-up address is that of the first entry. If the
    // library does not have it, the loop does not run and both counts stay 0.
    for (uint32_t i = 0; clients != nullptr && i < FSDBAGG_MAX_CLIENTS; i++) {
        if (!clients[i].in_use || !clients[i].registered) continue;
        registered++;
        // A client counts once here however large its pending value is.
        due += clients[i].fabid_pending != 0;
    }
    ctlchan_print(out, "clients %u fabids due %u", registered, due);
    ctlchan_print(out, "ppu in_progress %u plane %u max_planes %u", r->ppu_in_progress, r->ppu_plane,
                  r->ppu_max_planes);
    // The map keeps its keys sorted, so the order of these lines does not depend on when the
    // tuples were set.
    for (const auto &[key, value] : g_tuples) ctlchan_print(out, "tuple %s=%s", key.c_str(), value.c_str());
}

void host_state(ctlchan_out_t *out, void *) {
    const Host &h = g_host;
    ctlchan_print(out, "service %s, library %s, node %s, role %s", h.kind->name, h.lib.c_str(), h.node.c_str(),
                  simrouter_role_name(h.role));
    for (const std::string &dep : h.deps) ctlchan_print(out, "dependency %s", dep.c_str());
    // The list is in call order, so it shows how far the start-up has come and what later commands
    // have done.
    for (const std::string &call : h.calls) ctlchan_print(out, "called %s", call.c_str());
    if (h.entries[kGlobals] != nullptr)
        ctlchan_print(out, "globals %p %p %p %p", h.globals[0], h.globals[1], h.globals[2], h.globals[3]);
    ctlchan_print(out, "hooks: standby ready %d, consistency checker %d", h.stdby_ready_calls, h.checker_calls);
    // The first table entry is the fgid kind, the one whose library is given the checker hook.
    if (h.kind == &kServices[0]) {
        ctlchan_print(out, "consistency checker asks %zu drivers, last racks 0x%x", h.check_channels.size(),
                      h.checker_last);
        using in_sync_fn = bool (*)(void);
        if (auto in_sync = library_entry<in_sync_fn>(h, "fgid_mgr_is_all_drvr_in_sync"); in_sync != nullptr)
            ctlchan_print(out, "fgid drivers in sync %d", in_sync() ? 1 : 0);
    }
}

// A client's line: the fgids its usage bitmap holds (a clear bit is one held).
void fgid_client_state(ctlchan_out_t *out, uint32_t id, const fgid_alloc_client_t *c, const fgid_pool_cfg_t &p) {
    std::string list;
    uint32_t n = 0;
    // Word w covers block start_block + w, and bit b one fgid in it. With a block size of 32 and
    // start_block 4, a clear bit 3 in word 1 is fgid (4 + 1) * 32 + 3 = 163. The division counts
    // whole blocks only.
    for (uint32_t w = 0; w < p.total_fgids / FGID_BLOCK_SIZE; w++)
        for (uint32_t b = 0; b < FGID_BLOCK_SIZE; b++)
            if (!(c->usage_bitmap[w] & (1u << b)))
                list += (n++ == 0 ? "" : ",") + std::to_string((p.start_block + w) * FGID_BLOCK_SIZE + b);
    // A client that holds nothing gets "-", so the line has the same number of fields either way.
    ctlchan_print(out, "client %u %s holds %u %s", id, c->client_name, n, n == 0 ? "-" : list.c_str());
}

// The fgid manager's clients and the fgids each holds, from its records:
// "client <lr_client_id> <name> holds <count> <fgid,...>|-".
void fgid_state(ctlchan_out_t *out, void *) {
    const auto *alloc = static_cast<const fgid_system_alloc_t *>(g_host.globals[1]);
    const auto *pools = static_cast<const fgid_pool_cfg_t *>(g_host.globals[3]);
    // Both stay null until fgid_globals() has run with success, and nothing is printed before
    // that.
    if (alloc == nullptr || pools == nullptr) return;
    for (const fgid_alloc_lr_t *lr : alloc->lr) {
        if (lr == nullptr) continue;
        for (uint32_t s = 0; s < FGID_MAX_LR_CLIENTS; s++) {
            const fgid_alloc_client_t *c = lr->clients[s];
            // The pool id is checked before it is used as an index into pools, and a client
            // without a bitmap has nothing to list.
            if (c == nullptr || c->pool_id >= FGID_NUM_POOLS || c->usage_bitmap == nullptr) continue;
            // The id joins the LR's id and the client's slot: LR 2, slot 5 gives 2 << 8 | 5 = 517.
            // This stays unique as long as slots are below 256.
            fgid_client_state(out, lr->lr_id << 8 | s, c, pools[c->pool_id]);
        }
    }
}

void on_signal(int fd, uint16_t, void *) {
    struct signalfd_siginfo info;
    // Reading takes the signal off the descriptor. If no complete record comes back, the host
    // keeps running.
    if (read(fd, &info, sizeof info) != sizeof info) return;
    HOST_TRACE("d", "signal %d: stopping", static_cast<int>(info.ssi_signo));
    loopa_destroy(g_host.loop);
}

}  // namespace

int main(int argc, char **argv) {
    Host &h = g_host;
    int rc = parse(argc, argv, h);
    if (rc == kExitHelp) return kExitOk;
    if (rc != kExitOk) return rc;
    // Nothing has been created yet, so a plain return is enough up to here.
    if ((rc = check_node(h)) != kExitOk) return rc;

    // Before any thread exists, so that every thread keeps them blocked.
    sigset_t sigs;
    sigemptyset(&sigs);
    sigaddset(&sigs, SIGTERM);
    sigaddset(&sigs, SIGINT);
    // A signalfd delivers only signals that are blocked; left unblocked, SIGTERM and SIGINT would
    // take their default action and kill the process before it could close its channel.
    sigprocmask(SIG_BLOCK, &sigs, nullptr);
    int sigfd = signalfd(-1, &sigs, SFD_NONBLOCK | SFD_CLOEXEC);

    // The process keeps its program's name: the service's traces land beside the host's.
    ktrail_open_internal(&h.trace, "fabric_host", 65536, 0, nullptr, nullptr, nullptr);
    h.loop = loopa_create((h.name + "-loopa").c_str(), 0);
    // The checks run from left to right, so the descriptor is watched only when both the loop and
    // the descriptor exist.
    if (h.loop == nullptr || sigfd < 0 || loopa_watch_fd(h.loop, sigfd, LOOPA_EV_READ, on_signal, nullptr) != 0) {
        fprintf(stderr, "fabric_host: no event loop: %s\n", strerror(errno));
        return kExitLoad;
    }
    // The commands are registered before the library is loaded, so their handlers look up the
    // library routines they need when they are called.
    ctlchan_register("role", "role active|standby|1|2: sets the service's HA role", role_command, nullptr);
    ctlchan_register("stop", "stop: ends the host", stop_command, nullptr);
    tickr_clock_command_register();
    ctlchan_register("consistency", "consistency ask <channel>...|none | period <minutes>: the fgid consistency check",
                     consistency_command, nullptr);
    ctlchan_register_state("host", host_state, nullptr);
    // State and commands that depend on one kind's records are offered only for that kind, because
    // they cast Host::globals to its types.
    if (strcmp(h.kind->name, "fgid") == 0) ctlchan_register_state("fgid", fgid_state, nullptr);
    if (strcmp(h.kind->name, "fsdbagg") == 0) {
        ctlchan_register("plane", "plane <n> shut|up: the aggregator's plane admin", plane_command, nullptr);
        ctlchan_register("fabric-mode", "fabric-mode <n> [noapply]: a new fabric mode for the aggregator",
                         fabric_mode_command, nullptr);
        ctlchan_register("ppu", "ppu start [force] | abandon | max-planes <n>: the per-plane upgrade", ppu_command,
                         nullptr);
        ctlchan_register_state("fsdbagg", fsdbagg_state, nullptr);
    }
    // The process's channel: the stand-ins of the process find it open.
    ctlchan_t *ch = ctlchan_process_channel(h.loop, h.node.c_str(), h.name.c_str());
    // The signal descriptor is left to the process exit, which follows at once.
    if (ch == nullptr) {
        fprintf(stderr, "fabric_host: no control channel: %s\n", strerror(errno));
        loopa_destroy(h.loop);
        return kExitLoad;
    }
    h.ctl = ctlchan_path(ch);

    rc = load(h);
    // start() calls the entries that load() has found, so it runs only when all the required ones
    // are there.
    if (rc == kExitOk) rc = start(h);
    if (rc != kExitOk) {
        loopa_destroy(h.loop);  // not running: freed at once, the channel's socket removed
        ctlchan_close(ch);
        return rc;
    }
    printf("fabric_host: %s running on %s, role %s, control channel %s\n", h.kind->name, h.node.c_str(),
           simrouter_role_name(h.role), h.ctl.c_str());
    // stdout is fully buffered when it is a pipe or a file, so without the flush a program waiting
    // for this line would not see it while the host runs.
    fflush(stdout);
    HOST_TRACE("ss", "%s running on %s", h.kind->name, h.node.c_str());
    // Blocks until the "stop" command or on_signal() destroys the loop, so h.loop is not destroyed
    // again or used after this.
    loopa_block(h.loop);
    ctlchan_close(ch);
    close(sigfd);
    return kExitOk;
}
