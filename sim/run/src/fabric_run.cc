// fabric_run: the run command's program. Starts the simulated router's
// fabric management (simrouter_run.h), waits until it is up, prints a
// summary and runs the scenario of faults and recoveries, then stops it all.
//
//   fabric_run [--router FILE] [--keep] [--no-scenario] [--timeout SECONDS] [--build DIR] [--source DIR] [--help]
//
// Exit status: 0 ok, 1 failed (the reason on standard error), 2 bad usage,
// 130 interrupted (SIGINT, SIGTERM, SIGHUP). However it ends, it stops every
// process it started, unless --keep left them running on success; it removes
// the run's root unless the run failed, --keep or FABRIC_RUN_KEEP=1.
#include <getopt.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>

#include "simrouter_run.h"
#include "simrouter_run_steps.h"

namespace {

// Holds the number of the last signal caught, 0 while none came. main hands its address to the
// library as the cancel flag, so a wait deep inside the library ends on it too, while run_scenario
// and finish read it directly.
volatile sig_atomic_t g_signal = 0;

// Storing the number is all that is done here: stopping processes and removing files is not
// async-signal-safe, so that is left to finish, which the normal flow reaches once the waits give
// up.
void on_signal(int sig) { g_signal = sig; }

// Caught from before main on: the script execs this program right after it
// said what it runs, and an interrupt in between must still stop the run.
__attribute__((constructor(101))) void catch_signals_early() {
    // The zeroed structure leaves sa_flags without SA_RESTART, so a blocked read returns early
    // instead of resuming as if nothing had happened. Caught signals fall back to their default
    // action in a program started by exec, so the children do not inherit this handler.
    struct sigaction sa = {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
}

// The caller picks the stream: standard output when help was asked for, standard error after a
// mistake, so that piped output stays free of it.
void usage(FILE *f) {
    fprintf(
        f,
        "usage: fabric_run [--router FILE] [--keep] [--no-scenario] [--timeout SECONDS] [--build DIR] [--source DIR]\n"
        "Starts the simulated router's fabric management, waits until its ASICs, links and planes are up,\n"
        "shows them, injects faults and shows how the system noticed and recovered, and stops it again.\n"
        "  --router FILE   another router description (default: the small one)\n"
        "  --keep          leave the router running afterwards and say how to reach it\n"
        "  --no-scenario   only start it, show it and stop it (or keep it)\n"
        "  --timeout S     how long to wait for it to come up (default 120)\n"
        "Exit status: 0 ok, 1 failed, 2 bad usage, 130 interrupted.\n");
}

// State 3 is the same value fill_totals counts as up. A number outside 1 to 3 is shown as unknown
// rather than refused.
const char *plane_state(uint32_t s) { return s == 3 ? "up" : s == 2 ? "partly up" : s == 1 ? "down" : "unknown"; }

// What the wait is on now, in the order the router comes up.
const char *waiting_for(const simrouter_run_status_t *s) {
    // Each comparison below adds 0 or 1, so these end up as counts of cards that got at least that
    // far.
    uint32_t running = 0, registered = 0, known = 0;
    for (uint32_t i = 0; i < s->card_count; i++) {
        running += s->cards[i].pid != 0;
        registered += s->cards[i].registered != 0;
        known += s->cards[i].asics_known != 0;
    }
    // The first shortfall wins. With 4 cards, 4 pids and 3 registered, the answer is the
    // registration, even if ASICs and links are short as well, because those cannot be complete
    // before it.
    if (running < s->card_count) return "the drivers to start";
    if (registered < s->card_count) return "the drivers to register with the rack servers";
    if (known < s->card_count) return "the drivers' card states";
    if (s->asics_up < s->asics) return "the ASICs' bring-up";
    if (s->links_up < s->links_expected) return "the links";
    // No planes at all means the aggregator listed none yet. Without that test, 0 up of 0 expected
    // would pass as complete.
    if (s->plane_count == 0 || s->planes_up < s->planes_expected) return "the planes at the aggregator";
    if (!s->fgid_answered) return "the fgid manager's answer";
    return "all up";
}

// Called by simrouter_run_wait_up after each query, many times a second if the router answers
// quickly, so it prints only when the text changed. ctx points to main's flag telling whether
// standard output is a terminal.
void progress(const simrouter_run_status_t *s, void *ctx) {
    const bool tty = *static_cast<bool *>(ctx);
    static std::string last;
    char line[256];
    snprintf(line, sizeof line, "%s%s: ASICs %u/%u, links %u/%u, planes %u/%u up",
             simrouter_run_all_up(s) ? "" : "waiting for ", waiting_for(s), s->asics_up, s->asics, s->links_up,
             s->links_expected, s->planes_up, s->planes_expected);
    // Compares contents, as last is a std::string. It is static, so it keeps the text from one
    // call to the next.
    if (line == last) return;
    last = line;
    // On a terminal the line is rewritten in place and padded to 100 columns, so a shorter text
    // wipes what a longer one left behind. Elsewhere each change gets a line of its own, which
    // reads well in a log.
    if (tty)
        printf("\r%-100s", line);
    else
        printf("%s\n", line);
    // The terminal form has no newline, so without the flush it could sit in the buffer unseen.
    fflush(stdout);
}

// A rack's line, then one for each of its fabric cards, present or not.
void rack_summary(const simrouter_t *router, const simrouter_run_status_t *s, const simrouter_rack_t &rk) {
    // Summed here from the cards because the status has totals for the whole router only, none for
    // a rack.
    uint32_t cards = 0, running = 0, asics = 0, up = 0, links = 0, lup = 0;
    for (uint32_t c = 0; c < s->card_count; c++) {
        const simrouter_run_card_t &k = s->cards[c];
        if (k.rack != rk.rack) continue;
        cards++;
        running += k.pid != 0;
        asics += k.asics;
        up += k.asics_up;
        links += k.links_expected;
        lup += k.links_up;
    }
    printf("rack %-3u %s  fabric cards %u/%u running  ASICs %u/%u up  links %u/%u up\n", rk.rack,
           rk.kind == SIMROUTER_RACK_FCC ? "fcc" : "lcc", running, cards, up, asics, lup, links);
    for (uint32_t c = 0; c < s->card_count; c++) {
        const simrouter_run_card_t &k = s->cards[c];
        if (k.rack != rk.rack) continue;
        if (k.asics == 0)
            printf("  %-7s driver pid %d, holds no ASICs\n", k.location, static_cast<int>(k.pid));
        else
            printf("  %-7s driver pid %d, plane %d, ASICs %u/%u up, links %u/%u up\n", k.location,
                   static_cast<int>(k.pid), k.plane, k.asics_up, k.asics, k.links_up, k.links_expected);
    }
    // The status holds present cards only, so the absent ones have to come from the router's
    // description.
    for (uint32_t c = 0; c < simrouter_card_count(router); c++) {
        simrouter_card_t card;
        if (simrouter_card_at(router, c, &card) == SIMROUTER_OK && card.rack == rk.rack && !card.present &&
            card.cm_card_type == SIMROUTER_CM_CARD_FC)
            printf("  %-7s not present\n", card.location);
    }
}

// Expects a status that passed simrouter_run_all_up: the heading says "all up" without testing it,
// and main calls this only after the wait succeeded.
void summary(const simrouter_run_t *run, const simrouter_run_status_t *s) {
    const simrouter_t *router = simrouter_run_router(run);
    printf("\nrouter %s: %u fabric cards present, %u ASICs and %u links managed, all up\n",
           simrouter_name(router)[0] != '\0' ? simrouter_name(router) : "(unnamed)", s->card_count, s->asics,
           s->links_expected);
    for (uint32_t i = 0; i < simrouter_rack_count(router); i++) {
        simrouter_rack_t rk;
        if (simrouter_rack_at(router, i, &rk) == SIMROUTER_OK) rack_summary(router, s, rk);
    }
    printf("planes at the aggregator:");
    // A plane without a fabric card is marked as such even if it is also shut: the first matching
    // remark is the one printed.
    for (uint32_t p = 0; p < s->plane_count; p++)
        printf(" %u %s%s", s->planes[p].plane, plane_state(s->planes[p].uc),
               s->planes[p].cards == 0   ? " (no fabric card)"
               : s->planes[p].admin != 0 ? " (shut)"
                                         : "");
    printf("\nfgids in use: %u, held by %u client%s of the fgid manager\n", s->fgids_in_use, s->fgid_clients,
           s->fgid_clients == 1 ? "" : "s");
    if (s->cards_unmanaged > 0)
        printf(
            "not managed on this platform: the %u fabric cards holding no ASICs (the platform data has no "
            "fabric-card slots in a fabric-card chassis) and the %u links to them\n",
            s->cards_unmanaged, s->links_unmanaged);
    fflush(stdout);
}

void how_to_reach(const simrouter_run_t *run, const std::string &build) {
    const char *root = simrouter_run_root(run);
    auto line = [](const std::string &cmd, const char *what) { printf("  %-66s# %s\n", cmd.c_str(), what); };
    // The serving fgid manager and aggregator (the scenario's takeovers move them to 0/RP1).
    std::string fgid = "0_RP0-fgid", agg = "0_RP0-fsdbagg", fgid_pid, agg_pid;
    // Replaces the default names with those of the processes recorded as active. If the active one
    // is now on 0/RP1, the name becomes 0_RP1-fgid. If none is found, the default name stays and
    // the pid stays empty, which leaves out the debug command that needs it.
    for (simrouter_run_kind_t kind : {SIMROUTER_RUN_FGID, SIMROUTER_RUN_AGGREGATOR}) {
        simrouter_run_process_t p;
        const int at = simrouter_run_find(run, kind, "", SIMROUTER_ROLE_ACTIVE);
        if (at < 0 || simrouter_run_process_at(run, static_cast<uint32_t>(at), &p) != SIMROUTER_RUN_OK) continue;
        std::string node = p.node;
        std::replace(node.begin(), node.end(), '/', '_');
        (kind == SIMROUTER_RUN_FGID ? fgid : agg) = node + (kind == SIMROUTER_RUN_FGID ? "-fgid" : "-fsdbagg");
        (kind == SIMROUTER_RUN_FGID ? fgid_pid : agg_pid) = std::to_string(static_cast<int>(p.pid));
    }
    printf("\nthe router keeps running. Reach it with (paths under %s):\n", build.c_str());
    // The commands run in another shell, which lacks the variables simrouter_run_start set in this
    // process, so they must be exported there first.
    printf("  export FABRIC_ROOT=%s BRISEL_DS_ADDR=/run/brisel_ds.addr\n", root);
    line("platform/ctlchan/fabric_ctl 0_FC0-kolvane hw cut 0/FC0/0 2", "a fibre cut (hw mend ... to repair)");
    line("platform/ctlchan/fabric_ctl 0_FC0-kolvane hw errrate 0 1 5000", "errors on a link");
    line("platform/ctlchan/fabric_ctl " + agg + " state fsdbagg", "the active aggregator's planes");
    line("platform/ctlchan/fabric_ctl " + fgid + " state fgid", "the active fgid manager's clients");
    line("platform/vardis/vardis_cli show fabric_fgid_statistics", "the management agent's data");
    // Four hosts serve debug commands under one name: --pid picks one.
    if (!fgid_pid.empty())
        line("platform/wardo/wardo_cli --pid " + fgid_pid + " fabric_host list", "the fgid manager's debug commands");
    if (!agg_pid.empty())
        line("platform/wardo/wardo_cli --pid " + agg_pid + " fabric_host list", "the aggregator's debug commands");
    line("platform/ktrail/ktrail_show", "the processes' traces");
    line("platform/ctlchan/fabric_ctl run-pm list", "the process manager's processes");
    line("platform/ctlchan/fabric_ctl run-pm stop kolvane-0_FC0", "one kept down (start ... again)");
    printf("a channel is named by its node ('/' written '_') and its process: 0/RP0's fgid manager is 0_RP0-fgid\n");
    // The group's number is also the pid of its first member, the process manager, so a plain kill
    // of that one pid reaches the process that runs the others.
    printf("stop it with: kill -TERM %d; rm -rf %s\n", static_cast<int>(simrouter_run_group(run)), root);
}

struct Options {
    // An empty router means none was given; parse_args then derives the default from source. The
    // two folders default to the paths compiled in.
    std::string router, build = FABRIC_RUN_BUILD_DIR, source = FABRIC_RUN_SOURCE_DIR;
    bool keep = false, scenario = true;
    long timeout_s = 120;
};

// An option without its value or one not known.
void bad_option(const struct option *opts, char **argv) {
    // getopt_long leaves the option's val in optopt when its value is missing, and 0 for a long
    // option it does not know. For a trailing --timeout it is 't', which the loop turns back into
    // the long name.
    if (optopt != 0) {
        const char *name = "?";
        for (const struct option *o = opts; o->name != nullptr; o++)
            if (o->val == optopt) name = o->name;
        fprintf(stderr, "fabric_run: --%s needs a value\n", name);
    } else {
        // optind has already moved past the argument that was refused, hence the step back.
        fprintf(stderr, "fabric_run: unknown argument '%s'\n", argv[optind - 1]);
    }
}

// The command line into o; -1 to go on, else the exit status.
int parse_args(int argc, char **argv, Options *o) {
    // The letters are only the keys of the switch below. The short option string passed to
    // getopt_long is empty, so -k is not accepted for --keep.
    static const struct option opts[] = {
        {"router", required_argument, nullptr, 'r'}, {"keep", no_argument, nullptr, 'k'},
        {"no-scenario", no_argument, nullptr, 'n'},  {"timeout", required_argument, nullptr, 't'},
        {"build", required_argument, nullptr, 'b'},  {"source", required_argument, nullptr, 's'},
        {"help", no_argument, nullptr, 'h'},         {nullptr, 0, nullptr, 0}};
    // Silences getopt's own messages, since bad_option prints one in this program's style.
    opterr = 0;
    for (int c; (c = getopt_long(argc, argv, "", opts, nullptr)) != -1;) {
        char *end = nullptr;
        switch (c) {
        case 'r':
            o->router = optarg;
            break;
        case 'k':
            o->keep = true;
            break;
        case 'n':
            o->scenario = false;
            break;
        case 't':
            o->timeout_s = strtol(optarg, &end, 10);
            // "12x" stops at the x and an empty value converts nothing, so both are refused. A
            // number too large for a long comes back as the largest long and fails the upper
            // limit. That limit also keeps the later conversion to milliseconds within 32 bits:
            // 3600 s is 3600000 ms.
            if (end == optarg || *end != '\0' || o->timeout_s <= 0 || o->timeout_s > 3600) {
                fprintf(stderr, "fabric_run: bad --timeout '%s'\n", optarg);
                usage(stderr);
                return 2;
            }
            break;
        case 'b':
            o->build = optarg;
            break;
        case 's':
            o->source = optarg;
            break;
        case 'h':
            usage(stdout);
            // Help ends the parsing at once; arguments after it are not looked at.
            return 0;
        default:
            bad_option(opts, argv);
            usage(stderr);
            return 2;
        }
    }
    // getopt_long moves plain arguments behind the options, so whatever is left from optind on was
    // not taken by any option.
    if (optind != argc) {
        fprintf(stderr, "fabric_run: unknown argument '%s'\n", argv[optind]);
        usage(stderr);
        return 2;
    }
    // Settled only after the loop, because --source may come later on the command line than
    // anything else and the default lies inside that folder.
    if (o->router.empty()) o->router = o->source + "/platform/simrouter/data/small.router";
    return -1;
}

// Stops the run (or leaves it running on success with --keep); the exit status.
int finish(simrouter_run_t *run, const Options &opt, bool keep_root, int rc, const char *why) {
    // Takes over run, which may be null when the start failed early: both detach and stop free it,
    // so the caller must not use it afterwards.
    const bool keep = opt.keep;
    const bool failed = rc != SIMROUTER_RUN_OK;
    const bool interrupted = g_signal != 0 || rc == SIMROUTER_RUN_ECANCELED;
    if (failed && !interrupted) fprintf(stderr, "run failed: %s\n", why);
    // Copied first, because stopping frees the run and the text behind simrouter_run_root with it,
    // while the message below still needs the path.
    std::string root = run != nullptr ? simrouter_run_root(run) : "";
    if (run != nullptr) {
        if (!failed && keep) {
            simrouter_run_detach(run);
        } else {
            // The root goes after a success or an interrupt and stays after a failure, whose
            // traces are worth reading. A failed step thus passes 0 and Ctrl-C passes 1, and
            // keep_root turns either into 0.
            simrouter_run_stop(run, (!failed || interrupted) && !keep_root);
            if (!root.empty() && ((failed && !interrupted) || keep_root))
                fprintf(stderr, "the run's files are in %s (traces: FABRIC_ROOT=%s ktrail_show)\n", root.c_str(),
                        root.c_str());
        }
    }
    if (interrupted) {
        fprintf(stderr, "interrupted\ninterrupted: stopped what the run had started\n");
        return 130;
    }
    return failed ? 1 : 0;
}

// The scenario's steps, each printed as it ends: SIMROUTER_RUN_OK when each
// was noticed and recovered, SIMROUTER_RUN_ECANCELED when interrupted.
int run_scenario(simrouter_run_t *run) {
    // A failed step does not end the loop: the remaining ones still run and are printed, and the
    // failure only shows in the result.
    bool all_ok = true;
    for (uint32_t i = 0; i < simrouter_run_step_count(); i++) {
        simrouter_run_step_t step;
        const int rc = simrouter_run_step(run, i, &step);
        // The signal is tested as well as the result, so an interrupt that arrives just as a step
        // completes still ends the scenario before the next fault is injected.
        if (rc == SIMROUTER_RUN_ECANCELED || g_signal != 0) return SIMROUTER_RUN_ECANCELED;
        printf("%s %s\n", step.ok ? "ok  " : "FAIL", step.name);
        printf("     %s\n", step.what);
        if (step.seen[0] != '\0') printf("     seen: %s\n", step.seen);
        if (step.ok)
            printf("     noticed after %.0f ms, recovered after %.0f ms\n", step.notice_ms, step.recover_ms);
        else
            printf("     %s\n", step.detail);
        fflush(stdout);
        all_ok = all_ok && step.ok;
    }
    return all_ok ? SIMROUTER_RUN_OK : SIMROUTER_RUN_EFAILED;
}

// Shows the pids as last recorded: the process manager's listing for its own processes, the fork
// for the run's client.
void print_processes(simrouter_run_t *run) {
    for (uint32_t i = 0; i < simrouter_run_process_count(run); i++) {
        simrouter_run_process_t p;
        if (simrouter_run_process_at(run, i, &p) == SIMROUTER_RUN_OK)
            printf("  %-22s pid %-7d %s\n", p.name, static_cast<int>(p.pid), p.node);
    }
}

}  // namespace

int main(int argc, char **argv) {
    Options opt;
    const int usage_rc = parse_args(argc, argv, &opt);
    // Zero counts as an exit status here (help was shown); only -1 lets the program go on.
    if (usage_rc >= 0) return usage_rc;
    const bool keep = opt.keep, scenario = opt.scenario;
    // Writing to a client that has died then returns an error instead of killing this program
    // before it could stop the rest. exec_child restores the default for the children.
    signal(SIGPIPE, SIG_IGN);
    const bool keep_root =
        keep || (getenv("FABRIC_RUN_KEEP") != nullptr && strcmp(getenv("FABRIC_RUN_KEEP"), "1") == 0);

    // The strings are borrowed from opt and copied by the start, but the cancel pointer is kept
    // for the whole run, so it must point to something that lives as long, as g_signal does.
    simrouter_run_config_t cfg = {};
    cfg.build_dir = opt.build.c_str();
    cfg.source_dir = opt.source.c_str();
    cfg.router = opt.router.c_str();
    cfg.keep = keep;
    cfg.cancel = &g_signal;
    simrouter_run_t *run = nullptr;
    char err[4096] = "";

    printf("starting the fabric management of %s (build %s) ...\n", opt.router.c_str(), opt.build.c_str());
    fflush(stdout);
    int rc = simrouter_run_start(&cfg, &run, err, sizeof err);
    // run may be set although the start failed: processes may already be running by then, and
    // finish has to stop them.
    if (rc != SIMROUTER_RUN_OK) return finish(run, opt, keep_root, rc, err);
    print_processes(run);
    bool tty = isatty(1) != 0;
    auto status = std::make_unique<simrouter_run_status_t>();
    // The seconds were limited to 3600 in parse_args, so the product fits. The default of 120
    // gives 120000 ms.
    rc = simrouter_run_wait_up(run, static_cast<uint32_t>(opt.timeout_s * 1000), progress, &tty, status.get(), err,
                               sizeof err);
    // Ends the progress line, which was being rewritten in place without a newline.
    if (tty) printf("\n");
    if (rc != SIMROUTER_RUN_OK) return finish(run, opt, keep_root, rc, err);
    summary(run, status.get());

    if (scenario) printf("\nthe scenario:\n");
    fflush(stdout);
    rc = scenario ? run_scenario(run) : SIMROUTER_RUN_OK;
    // Kept apart from a failed step so that finish reports an interrupt and returns 130 rather
    // than 1.
    if (rc == SIMROUTER_RUN_ECANCELED) return finish(run, opt, keep_root, SIMROUTER_RUN_ECANCELED, "interrupted");
    if (rc != SIMROUTER_RUN_OK)
        return finish(run, opt, keep_root, SIMROUTER_RUN_EFAILED, "a step of the scenario failed (see above)");
    if (scenario) printf("\nthe scenario ran: %u steps, each noticed and recovered\n", simrouter_run_step_count());
    if (keep) {
        // Its own client ends with this program: it gives its fgids back rather than leave a holder nobody is behind.
        if (simrouter_run_release_clients(run, err, sizeof err) == SIMROUTER_RUN_OK)
            printf("\nthe run's own fgid client unregistered: its slot and fgids are free again\n");
        else
            fprintf(stderr, "fabric_run: %s\n", err);
        how_to_reach(run, opt.build);
    }
    // This also frees the run, so everything that needs it, such as how_to_reach, has to come
    // before.
    const int code = finish(run, opt, keep_root, SIMROUTER_RUN_OK, "");
    if (!keep) printf("everything stopped\n");
    return code;
}
