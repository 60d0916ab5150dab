// The scenario's steps (simrouter_run_steps.h).
#include "simrouter_run_steps.h"

#include <signal.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "run_internal.h"
#include "simrouter_run_host.h"

namespace {

using run::has;
using Clock = run::clock;

// Every wait here is an upper bound, since the polls end as soon as their condition holds. The
// longer one covers waits for things to come back, the shorter one mostly waits for a change to be
// noticed.
constexpr uint32_t kUpMs = 90000;      // all up again, on a loaded machine
constexpr uint32_t kNoticeMs = 30000;  // a change seen
// In errors per million: 200000 of 1000000 is one in five.
constexpr uint32_t kErrorRate = 200000;
// At 10 s of the driver's clock a cycle this is 400 s of its time. The clock is frozen and stepped
// by hand, so the real wait is far shorter.
constexpr uint32_t kMaxCycles = 40;

// Marks the step failed and appends the reason to what detail already holds, so several failures
// read as "first; second". It relies on detail being a terminated string, which the memset in
// simrouter_run_step_on gives. Text that does not fit is cut off. It does not end the step:
// callers return where going on makes no sense and otherwise carry on, to restore the router.
void fail(simrouter_run_step_t *s, const std::string &why) {
    s->ok = 0;
    const size_t used = strlen(s->detail);
    snprintf(s->detail + used, sizeof s->detail - used, "%s%s", used > 0 ? "; " : "", why.c_str());
}

// SIGKILL to a process the process manager runs; false when it lists none (pid 0 would be our own group).
bool kill_listed(pid_t pid, simrouter_run_step_t *s) {
    // A signal the system refuses is reported with the same text as a pid that is not listed.
    if (pid > 0 && ::kill(pid, SIGKILL) == 0) return true;
    fail(s, "the process to kill is not running");
    return false;
}

// make_unique value-initialises the struct, so card_count is 0 and loops over the cards do nothing
// if the query fills nothing in.
std::unique_ptr<simrouter_run_status_t> status(simrouter_run_t *r) {
    auto st = std::make_unique<simrouter_run_status_t>();
    simrouter_run_query(r, st.get());
    return st;
}

// Waits until all is up again; false (with what is not) otherwise.
bool all_up(simrouter_run_t *r, simrouter_run_step_t *s, uint32_t ms = kUpMs) {
    auto st = std::make_unique<simrouter_run_status_t>();
    char err[1024] = "";
    if (simrouter_run_wait_up(r, ms, nullptr, nullptr, st.get(), err, sizeof err) == SIMROUTER_RUN_OK) return true;
    fail(s, std::string("not all up again: ") + err);
    return false;
}

// The pointer leads into r->procs and is null when the process is not listed. Do not keep it
// across anything that adds or removes entries there.
const RunProc *proc(const simrouter_run_t *r, simrouter_run_kind_t kind, const std::string &node, uint32_t role = 0) {
    const int i = run::find(r, kind, node, role);
    return i >= 0 ? &r->procs[static_cast<size_t>(i)] : nullptr;
}

// A managed card's link to a line card: the index-th of the description.
struct Pick {
    // asic and link name the managed card's end. far is text for the report, "location/asic/link"
    // of the line card's end. The channels are copied as strings, so they stay usable whatever
    // happens to the process entries.
    simrouter_run_card_t card = {};
    uint32_t asic = 0, link = 0;
    std::string far;
    std::string driver, rack;  // channels
};

// A link from a managed ASIC of card me to a line card: its ends and the far card.
bool to_line_card(simrouter_run_t *r, const simrouter_run_card_t &k, const simrouter_card_t &me,
                  const simrouter_link_t &l, const simrouter_link_end_t **mine, const simrouter_link_end_t **other,
                  simrouter_card_t *far) {
    *mine = l.a.card == me.node ? &l.a : l.b.card == me.node ? &l.b : nullptr;
    *other = *mine == &l.a ? &l.b : &l.a;
    // mine is tested first because other points at end a when neither end is on the card, and must
    // not be used then. An ASIC number at or above the card's count is rejected, as is a far end
    // that is not a line card.
    return *mine != nullptr && (*mine)->asic < k.asics &&
           simrouter_card_get(r->router, (*other)->card, far) == SIMROUTER_OK &&
           far->cm_card_type == SIMROUTER_CM_CARD_LC;
}

// The link picked: its ends, its driver's and its rack server's channels.
bool take_pick(simrouter_run_t *r, const simrouter_run_card_t &k, const simrouter_link_end_t &mine,
               const simrouter_link_end_t &other, const simrouter_card_t &far, Pick *p, simrouter_run_step_t *s) {
    // Fills the pick and also the card, asic and link of the step's result, so a step need not
    // report its target itself. It fails when the card has no driver listed or its rack has no
    // rack server, because the steps talk to both.
    p->card = k;
    p->asic = mine.asic;
    p->link = mine.link;
    p->far = std::string(far.location) + "/" + std::to_string(other.asic) + "/" + std::to_string(other.link);
    const RunProc *d = proc(r, SIMROUTER_RUN_DRIVER, k.location);
    const RunProc *rk = nullptr;
    for (const RunProc &q : r->procs)
        if (q.info.kind == SIMROUTER_RUN_RACKSERVER && q.info.rack == k.rack) rk = &q;
    // A non-null driver here is what lets the steps use the result of run::find for the same card
    // without testing it for -1.
    if (d == nullptr || rk == nullptr) return false;
    p->driver = d->info.channel;
    p->rack = rk->info.channel;
    snprintf(s->card, sizeof s->card, "%s", k.location);
    s->asic = p->asic;
    s->link = p->link;
    return true;
}

// The index-th pickable link into p (UINT32_MAX: only counts them into *count).
bool pick_in(simrouter_run_t *r, const simrouter_run_status_t *st, uint32_t index, uint32_t *count, Pick *p,
             simrouter_run_step_t *s) {
    *count = 0;
    // The order is the cards of the status, then the router's links within each card, so an index
    // means the same link as long as neither list changes.
    for (uint32_t c = 0; c < st->card_count; c++) {
        const simrouter_run_card_t &k = st->cards[c];
        // Cards without ASICs, or with no links expected, have nothing a step could cut or watch.
        if (k.asics == 0 || k.links_expected == 0) continue;
        simrouter_card_t me;
        if (simrouter_card_find(r->router, k.location, &me) != SIMROUTER_OK) continue;
        for (uint32_t i = 0; i < simrouter_link_count(r->router); i++) {
            simrouter_link_t l;
            if (simrouter_link_at(r->router, i, &l) != SIMROUTER_OK) continue;
            const simrouter_link_end_t *mine = nullptr, *other = nullptr;
            simrouter_card_t far;
            if (!to_line_card(r, k, me, l, &mine, &other, &far)) continue;
            // Counts each candidate and compares its number before the increment, so index 0 takes
            // the first. UINT32_MAX is never reached, which turns the walk into a plain count.
            if ((*count)++ != index) continue;
            return take_pick(r, k, *mine, *other, far, p, s);
        }
    }
    return false;
}

// The links a step may pick, shifted by the run's target (a chaos run's choice) and taken round.
bool pick(simrouter_run_t *r, uint32_t index, Pick *p, simrouter_run_step_t *s) {
    // Two passes over one status snapshot: the first counts the candidates, the second takes one.
    // The count has to come first because the index is reduced modulo it. With index 1, target 5
    // and 4 candidates, (1 + 5) % 4 picks candidate 2; with a single candidate each index ends at
    // 0.
    auto st = status(r);
    uint32_t candidates = 0;
    for (int pass = 0; pass < 2; pass++) {
        if (pass == 1) {
            // Without candidates the modulo below would divide by zero.
            if (candidates == 0) break;
            index = (index + r->target) % candidates;
        }
        if (pick_in(r, st.get(), pass == 0 ? UINT32_MAX : index, &candidates, p, s)) return true;
    }
    fail(s, "no managed link to a line card");
    return false;
}

// The driver's record of a link.
struct DriverLink {
    // False when the driver's answer did not parse. The numbers are then not to be relied on, so
    // callers test read before they conclude that a link is down.
    bool read = false;
    unsigned rx = 0, tx = 0, reason = 0;
};

DriverLink driver_link(const Pick &p) {
    DriverLink d;
    const std::string out = run::ctl(p.driver, "links " + std::to_string(p.asic) + " " + std::to_string(p.link));
    unsigned u = 0, l = 0;
    // Five conversions are stored: unit, link, rx, reason and tx. The starred ones (admin, event,
    // flaps) are skipped and not counted, so a new stored field needs the 5 changed with it.
    d.read = sscanf(out.c_str(), "unit %u link %u rx oper %u admin %*u event %*x reason %x flaps %*u; tx oper %u", &u,
                    &l, &d.rx, &d.reason, &d.tx) == 5;
    return d;
}

// The rack server's state of a link of the card: "rx R tx T", "" when not reported.
std::string rack_link(const Pick &p) {
    std::istringstream in(run::ctl(p.rack, "state rackserver"));
    bool mine = false;
    const std::string want = "  link " + std::to_string(p.asic) + "/" + std::to_string(p.link) + " rx ";
    for (std::string l; std::getline(in, l);) {
        unsigned slot = 0;
        // A driver line opens a section and the link lines after it belong to that driver. mine
        // therefore holds from the line with the card's slot until the next driver line, which
        // keeps the same ASIC and link number of another card from matching.
        if (sscanf(l.c_str(), "driver %*s pid %*u slot %u:", &slot) == 1) mine = slot == p.card.phy_slot;
        // The line "  link 2/7 rx 1 tx 1" gives "rx 1 tx 1", the text link_cut compares with.
        if (mine && l.rfind(want, 0) == 0) return l.substr(l.find("rx "));
    }
    return "";
}

// The links up of an ASIC of a card at the aggregator, -1 when it has no such card.
int agg_links_up(const std::string &agg, uint32_t rack, uint32_t slot, uint32_t asic) {
    std::istringstream in(run::ctl(agg, "state fsdbagg"));
    // The space at the end keeps slot 1 from matching a line for slot 12.
    const std::string head = "card " + std::to_string(rack) + "/" + std::to_string(slot) + " ";
    for (std::string l; std::getline(in, l);) {
        if (l.rfind(head, 0) != 0) continue;
        const size_t at = l.find(" asics");
        std::istringstream w(l.substr(at + 6));
        std::string a;
        // Words after "asics" are pairs with a slash, one per ASIC in order, up to the word "ppu".
        // The number after the slash is the links up: with asic 1 and the words "36/36 36/35" the
        // result is 35. An ASIC beyond the list gives -1, like a card that is not there.
        for (uint32_t i = 0; w >> a && a != "ppu"; i++) {
            const size_t slash = a.find('/');
            if (i == asic && slash != std::string::npos) return atoi(a.c_str() + slash + 1);
        }
        return -1;
    }
    return -1;
}

// The unicast state of a plane at the aggregator, 0 unknown.
unsigned agg_plane(const std::string &agg, int32_t plane) {
    // Callers compare the result with 3, which card_out_and_in reports as up. The 0 for a plane
    // that is not listed therefore counts as not up.
    std::istringstream in(run::ctl(agg, "state fsdbagg"));
    for (std::string l; std::getline(in, l);) {
        unsigned p = 0, uc = 0;
        if (sscanf(l.c_str(), "plane %u admin %*u uc %u", &p, &uc) == 2 && static_cast<int32_t>(p) == plane) return uc;
    }
    return 0;
}

// ---- a fibre cut and mended ----

void link_cut(simrouter_run_t *r, simrouter_run_step_t *s) {
    Pick p;
    if (!pick(r, 0, &p, s)) return;
    const std::string agg = run::serving(r, SIMROUTER_RUN_AGGREGATOR);
    // Read before the cut, since success is judged as exactly one link fewer than this.
    const int before = agg_links_up(agg, p.card.rack, p.card.phy_slot, p.asic);
    const std::string end = std::string(p.card.location) + "/" + std::to_string(p.asic);
    snprintf(s->what, sizeof s->what, "fibre of %s link %u (to %s) cut, then mended", end.c_str(), p.link,
             p.far.c_str());
    // Set once there is a target. From here fail() clears it, so a step that could not pick
    // anything stays at the 0 it started with.
    s->ok = 1;
    const auto t0 = Clock::now();
    const std::string cut = run::ctl(p.driver, "hw cut " + end + " " + std::to_string(p.link));
    if (!has(cut, ": cut")) return fail(s, "the cut was refused: " + cut);
    DriverLink d;
    int now = before;
    std::string rk;
    const bool seen = run::poll_until(r, kNoticeMs, [&] {
        rk = rack_link(p);
        now = agg_links_up(agg, p.card.rack, p.card.phy_slot, p.asic);
        // Both observers must agree in the same poll. An empty rack server answer is no evidence
        // of a cut and keeps the poll going. If the ASIC had 36 links up, the aggregator has to
        // show 35.
        return rk != "" && rk != "rx 1 tx 1" && now == before - 1;
    });
    s->notice_ms = run::ms_since(t0);
    d = driver_link(p);
    s->down_reason = d.reason;
    snprintf(s->seen, sizeof s->seen,
             "driver: rx oper %u reason 0x%x; rack server: %s; aggregator: ASIC %u links up %d (was %d)", d.rx,
             d.reason, rk.c_str(), p.asic, now, before);
    if (!seen) fail(s, "the cut was not seen at the rack server and the aggregator");
    // The driver is checked apart from the other two: its own record must parse, show rx not up
    // and carry a nonzero reason.
    if (!d.read || d.rx == 1 || d.reason == 0) fail(s, "the driver's record does not show the link down with a reason");
    // Recovery is timed from the mend, not from the cut. The mend is sent even if the cut went
    // unseen, so that the link is not left cut for later steps.
    const auto t1 = Clock::now();
    (void)run::ctl(p.driver, "hw mend " + end + " " + std::to_string(p.link));
    if (all_up(r, s)) s->recover_ms = run::ms_since(t1);
}

// ---- a fabric card removed and put back ----

// The card manager's event, as the card manager stand-in of every other process hears it.
void card_event(simrouter_run_t *r, const Pick &p, const std::string &event) {
    for (const RunProc &q : r->procs) {
        // All running aggregators get the event, the standby as well as the active, but only the
        // rack server of the card's own rack. A pid of 0 means the process is not running, so
        // there is nobody to tell.
        const bool to = q.info.pid != 0 && (q.info.kind == SIMROUTER_RUN_AGGREGATOR ||
                                            (q.info.kind == SIMROUTER_RUN_RACKSERVER && q.info.rack == p.card.rack));
        if (to) (void)run::ctl(q.info.channel, "card " + event + " " + p.card.location);
    }
}

// The driver runs on the card's own node: the card taken out ends it, the card put back starts it.
void card_out_and_in(simrouter_run_t *r, simrouter_run_step_t *s) {
    Pick p;
    if (!pick(r, 0, &p, s)) return;
    const int i = run::find(r, SIMROUTER_RUN_DRIVER, p.card.location, 0);
    // The old pid is kept because the rack server lists drivers by pid, and its absence there is
    // what shows that this driver is gone.
    const pid_t old = r->procs[static_cast<size_t>(i)].info.pid;
    const std::string agg = run::serving(r, SIMROUTER_RUN_AGGREGATOR);
    snprintf(s->what, sizeof s->what,
             "fabric card %s (plane %d) removed (its driver ends with it), then put back (its driver starts)",
             p.card.location, p.card.plane);
    s->ok = 1;
    const auto t0 = Clock::now();
    // The card's power gone: its driver ends at once, and the process manager keeps it down.
    const std::string name = r->procs[static_cast<size_t>(i)].info.name;
    // Stopped through the process manager rather than with a bare signal: a driver that is merely
    // killed is started again, as driver_restart relies on, and the card must stay out for a
    // while.
    const std::string stop = run::pm(r, "stop " + name + " kill");
    if (has(stop, "ERROR")) return fail(s, "the process manager did not stop " + name + ": " + stop);
    card_event(r, p, "remove");
    unsigned plane = 0;
    std::string rack;
    // With "pid " before and " slot" after the number, pid 12 matches neither pid 123 nor pid 112.
    const std::string gone = "pid " + std::to_string(old) + " slot";
    const bool seen = run::poll_until(r, kNoticeMs, [&] {
        plane = agg_plane(agg, p.card.plane);
        rack = run::ctl(p.rack, "state rackserver");
        // Three signs in one poll: the plane is not up, the aggregator has no entry for the card's
        // ASIC 0, and the rack server no longer lists the old driver.
        return plane != 3 && agg_links_up(agg, p.card.rack, p.card.phy_slot, 0) < 0 && !has(rack, gone);
    });
    // The driver's end seen by the process manager too, before the card comes back.
    const bool ended = run::poll_until(r, kNoticeMs, [&] {
        run::refresh(r);
        return r->procs[static_cast<size_t>(i)].info.pid == 0;
    });
    if (!ended) fail(s, "the process manager did not see the driver end");
    s->notice_ms = run::ms_since(t0);
    snprintf(s->seen, sizeof s->seen, "aggregator: plane %d %s, the card gone; rack server: its driver %s",
             p.card.plane, plane == 3 ? "up" : "down", has(rack, gone) ? "still registered" : "gone");
    if (!seen) fail(s, "the removal was not seen at the aggregator and the rack server");
    const auto t1 = Clock::now();
    // The card is announced before its driver starts, the reverse of the removal, where the driver
    // is stopped first.
    card_event(r, p, "insert");
    const std::string start = run::pm(r, "start " + name);
    if (has(start, "ERROR")) return fail(s, "the process manager did not start " + name + ": " + start);
    if (all_up(r, s)) s->recover_ms = run::ms_since(t1);
}

// ---- a link's errors, reset by the health monitor ----

uint32_t resets(simrouter_run_t *r, pid_t pid, const Pick &p) {
    const std::string out = run::capture({run::program_path(r, "ktrail_show"), std::to_string(pid), "link-info"});
    // The newline closes the link number: without it a reset of link 12 would count for link 1
    // too.
    const std::string want =
        "sfe_sdk_link_reset: Reset unit " + std::to_string(p.asic) + " link " + std::to_string(p.link) + "\n";
    uint32_t n = 0;
    for (size_t at = out.find(want); at != std::string::npos; at = out.find(want, at + 1)) n++;
    return n;
}

// The errors are set before the fibre is cut and mended, so the link meets them when it tries to
// come back and stays down. The driver's clock is then frozen and stepped until its trail shows a
// reset. At the end the errors are cleared and the clock is stepped until the link is up, then
// released.
void error_rate(simrouter_run_t *r, simrouter_run_step_t *s) {
    Pick p;
    if (!pick(r, 1, &p, s)) return;
    const RunProc *d = proc(r, SIMROUTER_RUN_DRIVER, p.card.location);
    const std::string end = std::string(p.card.location) + "/" + std::to_string(p.asic);
    const std::string link = std::to_string(p.asic) + " " + std::to_string(p.link);
    snprintf(s->what, sizeof s->what,
             "%s link %u (to %s): %u errors per million, the fibre flaps; the driver's clock stepped 10 s a health "
             "cycle until the monitor resets the link; then the errors stop",
             end.c_str(), p.link, p.far.c_str(), kErrorRate);
    s->ok = 1;
    // The trail may hold resets of this link from earlier, so success is a count above this one,
    // not the mere presence of the line.
    const uint32_t before = resets(r, d->info.pid, p);
    (void)run::ctl(p.driver, "hw errrate " + link + " " + std::to_string(kErrorRate));
    const auto t0 = Clock::now();
    (void)run::ctl(p.driver, "hw cut " + end + " " + std::to_string(p.link));
    DriverLink dl;
    const bool down = run::poll_until(r, kNoticeMs, [&] {
        dl = driver_link(p);
        return dl.read && dl.rx != 1 && dl.reason != 0;
    });
    s->notice_ms = run::ms_since(t0);
    s->down_reason = dl.reason;
    if (!down) fail(s, "the link did not go down");
    // Mended, it stays down: its MAC shows the errors.
    (void)run::ctl(p.driver, "hw mend " + end + " " + std::to_string(p.link));
    // Each 10 s of the driver's clock is one cycle of its link monitor.
    (void)run::ctl(p.driver, "clock freeze");
    bool reset = false;
    for (uint32_t c = 1; c <= kMaxCycles && !reset && !run::cancelled(r); c++) {
        (void)run::ctl(p.driver, "clock advance 10000");
        (void)run::ctl(p.driver, "clock show");  // answered from its main loop once the cycle's timers ran
        // The short wait gives the trail time to show the reset before the next step of the clock.
        // If it turns up after the third advance, cycles is 3; if it never does, cycles stays 0.
        reset = run::poll_until(r, 300, [&] { return resets(r, d->info.pid, p) > before; });
        if (reset) s->cycles = c;
    }
    const DriverLink during = driver_link(p);
    snprintf(s->seen, sizeof s->seen, "driver: rx oper %u reason 0x%x, the monitor reset it after %u cycles of 10 s",
             during.rx, during.reason, s->cycles);
    if (!reset) fail(s, "the health monitor did not reset the link in " + std::to_string(kMaxCycles) + " cycles");
    const auto t1 = Clock::now();
    (void)run::ctl(p.driver, "hw errrate " + link + " 0");
    // The clock is still frozen, so the driver's timers move only when it is advanced; each poll
    // steps it another 10 s before it looks at the link.
    run::poll_until(r, kNoticeMs, [&] {
        (void)run::ctl(p.driver, "clock advance 10000");
        return driver_link(p).rx == 1;
    });
    (void)run::ctl(p.driver, "clock release");
    if (all_up(r, s)) s->recover_ms = run::ms_since(t1);
}

// ---- a driver killed and started again ----

void driver_restart(simrouter_run_t *r, simrouter_run_step_t *s) {
    Pick p;
    if (!pick(r, 0, &p, s)) return;
    const int i = run::find(r, SIMROUTER_RUN_DRIVER, p.card.location, 0);
    const pid_t old = r->procs[static_cast<size_t>(i)].info.pid;
    snprintf(s->what, sizeof s->what, "kolvane of %s (pid %d) killed with SIGKILL and started again", p.card.location,
             static_cast<int>(old));
    s->ok = 1;
    run::refresh(r);
    // Taken after a refresh and before the kill, as the base for the check that the counter rises
    // by exactly one. A count of 2 here must read 3 once the driver is back; 4 would mean that it
    // was started more than once.
    const uint32_t restarts = r->procs[static_cast<size_t>(i)].info.restarts;
    const auto t0 = Clock::now();
    if (!kill_listed(old, s)) return;
    const std::string gone = "pid " + std::to_string(old) + " slot";
    // The rack server has to drop the old pid. The new driver registers with another pid, so a
    // quick restart does not hide the loss.
    const bool seen = run::poll_until(r, kNoticeMs, [&] { return !has(run::ctl(p.rack, "state rackserver"), gone); });
    s->notice_ms = run::ms_since(t0);
    if (!seen) fail(s, "the rack server did not see the driver go");
    // The process manager starts it again, its restart counter one higher.
    if (!run::wait_back(r, static_cast<size_t>(i), old, kUpMs)) return fail(s, "the driver was not started again");
    if (r->procs[static_cast<size_t>(i)].info.restarts != restarts + 1)
        fail(s, "the process manager counts " + std::to_string(r->procs[static_cast<size_t>(i)].info.restarts) +
                    " restarts, not " + std::to_string(restarts + 1));
    // Timed from the kill, so it includes the notice time and the restart, unlike the steps that
    // time from their repair.
    if (all_up(r, s)) s->recover_ms = run::ms_since(t0);
    const std::string units = run::ctl(p.driver, "asic");
    uint32_t warm = 0, n = 0;
    std::istringstream in(units);
    for (std::string l; std::getline(in, l);) {
        if (l.rfind("unit ", 0) != 0) continue;
        n++;
        // has() adds 1 for a unit line with cause 4, which this step takes as the mark of a warm
        // start.
        warm += has(l, " cause 4 ");
    }
    snprintf(s->seen, sizeof s->seen, "rack server: the driver gone; the new driver (pid %d): %u of %u units warm",
             static_cast<int>(r->procs[static_cast<size_t>(i)].info.pid), warm, n);
    // No unit lines at all would make 0 of 0 look like success, hence the test of n.
    if (n == 0 || warm != n) fail(s, "the driver did not take the warm path on every unit: " + units);
}

// ---- the active fgid manager killed ----

std::set<uint32_t> list_of(const std::string &text) {
    std::set<uint32_t> out;
    std::istringstream in(text);
    for (std::string f; std::getline(in, f, ',');)
        if (!f.empty() && f != "-") out.insert(static_cast<uint32_t>(strtoul(f.c_str(), nullptr, 10)));
    return out;
}

// The standby's host told it is in step with the active, within ms.
bool standby_ready(simrouter_run_t *r, const std::string &standby, uint32_t ms) {
    // Only a result above 0 counts as ready; 0 and negative results keep the poll going until ms
    // have passed.
    return run::poll_until(r, ms,
                           [&] { return simrouter_host_standby_ready(run::ctl(standby, "state host").c_str()) > 0; });
}

// The killed active back as the standby, the other active, as the process manager lists them.
bool back_as_standby(simrouter_run_t *r, size_t killed, size_t promoted, pid_t old, simrouter_run_step_t *s) {
    if (!run::wait_back(r, killed, old, kUpMs)) {
        fail(s, std::string(r->procs[killed].info.name) + " was not started again");
        return false;
    }
    const RunProc &k = r->procs[killed], &n = r->procs[promoted];
    // The roles are checked from two sides: the process manager's list for both processes, and the
    // restarted process's own host state.
    if (k.info.role != SIMROUTER_ROLE_STANDBY || n.info.role != SIMROUTER_ROLE_ACTIVE ||
        !has(run::ctl(k.info.channel, "state host"), "role standby")) {
        fail(s, std::string(k.info.name) + " is not back as the standby of " + n.info.name);
        return false;
    }
    return true;
}

// The fgids of a client's "HELD <n> <list>" answer.
std::set<uint32_t> held_of(const std::string &line) {
    char word[16], list[4096] = "";
    unsigned n = 0;
    // The list is the third field, so an answer without one, or an empty line, gives the empty
    // set.
    return sscanf(line.c_str(), "%15s %u %4095s", word, &n, list) == 3 ? list_of(list) : std::set<uint32_t>{};
}

// A manager's owners of each fgid, and the fgids of the run's own client.
void manager_owners(const std::string &channel, std::map<uint32_t, int> *owners, std::set<uint32_t> *mine) {
    // Each client line adds one to the count of every fgid in its list. If fgid 7 stands under two
    // clients, owners[7] is 2, which the caller reports as owned twice. Lines of the client named
    // "run" also go into mine.
    std::istringstream in(run::ctl(channel, "state fgid"));
    for (std::string l; std::getline(in, l);) {
        char name[64], fl[4096] = "";
        unsigned count = 0;
        if (sscanf(l.c_str(), "client %*u %63s holds %u %4095s", name, &count, fl) != 3) continue;
        for (uint32_t f : list_of(fl)) {
            (*owners)[f]++;
            if (strcmp(name, "run") == 0) mine->insert(f);
        }
    }
}

// A driver of a card with ASICs: its fgid client registers with the new active.
void driver_registered_again(simrouter_run_t *r, const RunProc &q, simrouter_run_step_t *s) {
    auto st = status(r);
    bool managed = false;
    for (uint32_t k = 0; k < st->card_count; k++)
        managed = managed || (std::string(st->cards[k].location) == q.info.node && st->cards[k].asics > 0);
    // Drivers on cards without ASICs are not waited for and pass without a check.
    if (managed &&
        !run::poll_until(r, kUpMs, [&] { return has(run::ctl(q.info.channel, "state fgid"), "registered 1"); }))
        fail(s, std::string("the fgid client of the driver on ") + q.info.node + " did not register again");
}

// Kills the active manager and checks that the run's client keeps its fgids at the promoted
// standby. The client's holdings are asked for before and after, and compared with each other and
// with the new manager's own list. The client's lines are awaited in the order LOST, REGISTERED,
// RESYNCED.
void fgid_takeover(simrouter_run_t *r, simrouter_run_step_t *s) {
    const int a = run::find(r, SIMROUTER_RUN_FGID, "", SIMROUTER_ROLE_ACTIVE);
    const int b = run::find(r, SIMROUTER_RUN_FGID, "", SIMROUTER_ROLE_STANDBY);
    const int c = run::find(r, SIMROUTER_RUN_CLIENT, "", 0);
    if (a < 0 || b < 0 || c < 0) return fail(s, "no active and standby fgid manager and client");
    RunProc &client = r->procs[static_cast<size_t>(c)];
    const std::string standby = r->procs[static_cast<size_t>(b)].info.channel;
    snprintf(s->what, sizeof s->what, "active fgid manager on %s killed with SIGKILL; the standby on %s made active",
             r->procs[static_cast<size_t>(a)].info.node, r->procs[static_cast<size_t>(b)].info.node);
    s->ok = 1;
    run::client_say(client, "held");
    const std::string before = run::client_line(r, client, "HELD", 20000);
    // The kill must wait for this: a standby not yet in step could not be expected to take over
    // the fgids unchanged, and the checks below would prove nothing.
    if (!standby_ready(r, standby, kNoticeMs)) return fail(s, "the standby was never told it is in step");
    const pid_t old = r->procs[static_cast<size_t>(a)].info.pid;
    const auto t0 = Clock::now();
    if (!kill_listed(old, s)) return;
    const std::string lost = run::client_line(r, client, "LOST", kNoticeMs);
    s->notice_ms = run::ms_since(t0);
    if (lost != "LOST") fail(s, "the client did not see its manager go: " + lost);
    // The process manager makes the standby active.
    const std::string reg = run::client_line(r, client, "REGISTERED", kUpMs);
    const std::string sync = run::client_line(r, client, "RESYNCED", kUpMs);
    if (sync.rfind("RESYNCED status 0", 0) != 0) return fail(s, "the client did not resync: " + reg + " " + sync);
    s->recover_ms = run::ms_since(t0);
    run::client_say(client, "held");
    const std::string after = run::client_line(r, client, "HELD", 20000);
    const std::set<uint32_t> held = held_of(after);
    const std::set<uint32_t> held0 = held_of(before);
    // Every fgid at the new manager has one owner; the client owns what it holds.
    std::map<uint32_t, int> owners;
    std::set<uint32_t> mine;
    // standby is the channel of the process that was promoted, so it now leads to the active
    // manager.
    manager_owners(standby, &owners, &mine);
    s->fgids_held = static_cast<uint32_t>(held.size());
    // Counts the held fgids that the manager lists under the client. With {5, 6, 7} held and {5,
    // 6} listed, fgids_owned is 2 and the set comparison below fails the step.
    for (uint32_t f : held) s->fgids_owned += mine.count(f) != 0;
    for (const auto &[f, k] : owners) s->fgids_twice += k > 1;
    snprintf(s->seen, sizeof s->seen,
             "client: lost its manager, resynced holding %u fgids; new manager: %u of them "
             "its own, %u fgids with more than one owner",
             s->fgids_held, s->fgids_owned, s->fgids_twice);
    // An empty set fails too, since a client that holds nothing would show nothing about the
    // takeover.
    if (held != held0 || held.empty()) fail(s, "the client's fgids changed: " + before + " -> " + after);
    if (mine != held || s->fgids_twice != 0) fail(s, "the new manager's owners differ from what the client holds");
    if (!back_as_standby(r, static_cast<size_t>(a), static_cast<size_t>(b), old, s)) return;
    if (!all_up(r, s)) return;
    // The drivers' fgid clients are registered with the new active again.
    for (const RunProc &q : r->procs)
        if (q.info.kind == SIMROUTER_RUN_DRIVER && q.info.pid != 0) driver_registered_again(r, q, s);
}

// ---- the active aggregator killed ----

bool relays_registered(simrouter_run_t *r) {
    for (const RunProc &q : r->procs)
        if (q.info.kind == SIMROUTER_RUN_RACKSERVER && q.info.pid != 0 &&
            !has(run::ctl(q.info.channel, "state rackserver"), "relay: connected, registered"))
            return false;
    return true;
}

// What a takeover must leave as it was: the planes, their transition
// counters and data cells, the valid fabric ids, the plane messages logged
// and the plane alarms.
struct AggView {
    std::vector<std::string> planes, fabids, alarms;
    // Kept as text, because the counters must be equal and are not compared by size; the cells are
    // numbers because they may grow.
    std::map<uint32_t, std::string> transitions;
    std::map<uint32_t, std::pair<unsigned long long, unsigned long long>> cells;  // rx, tx
    size_t messages = 0;
};

size_t plane_messages(const simrouter_run_t *r) {
    // Counts lines in the whole log, so only the difference between two calls tells what a
    // takeover logged. A log that cannot be opened counts as 0.
    std::ifstream log(r->root + "/var/log/zeb_errmsg.log");
    size_t n = 0;
    for (std::string l; std::getline(log, l);) n += has(l, "PLANE_UPDOWN");
    return n;
}

AggView agg_view(const simrouter_run_t *r, const std::string &agg) {
    AggView v;
    std::istringstream in(run::ctl(agg, "state fsdbagg"));
    for (std::string l; std::getline(in, l);) {
        unsigned p = 0;
        char uc[64], mc[64];
        unsigned long long rx = 0, tx = 0;
        if (l.rfind("plane ", 0) == 0) v.planes.push_back(l);
        if (l.rfind("fabids ", 0) == 0) v.fabids.push_back(l);
        // A line such as "counts 2 uc 5 mc 5 rx 900 tx 880" gives transitions[2] = "uc 5 mc 5" and
        // cells[2] = {900, 880}.
        if (sscanf(l.c_str(), "counts %u uc %63s mc %63s rx %llu tx %llu", &p, uc, mc, &rx, &tx) == 5) {
            v.transitions[p] = std::string("uc ") + uc + " mc " + mc;
            v.cells[p] = {rx, tx};
        }
    }
    std::istringstream fm(run::ctl(agg, "state fm"));
    for (std::string l; std::getline(fm, l);)
        if (has(l, "Fabric Plane-") || has(l, "Fabric Redundancy")) v.alarms.push_back(l.substr(l.find("text ")));
    v.messages = plane_messages(r);
    return v;
}

// Empty lists read as "none", so a message like "plane alarms none -> ..." still shows both sides.
std::string joined(const std::vector<std::string> &v) {
    std::string out;
    for (const std::string &x : v) out += (out.empty() ? "" : ", ") + x;
    return out.empty() ? "none" : out;
}

// What differs between the view before and after a takeover, "" nothing.
std::string view_differences(const AggView &a, const AggView &b) {
    std::string d;
    auto add = [&d](const std::string &what) { d += (d.empty() ? "" : "; ") + what; };
    if (a.planes != b.planes) add("planes " + joined(a.planes) + " -> " + joined(b.planes));
    if (a.transitions != b.transitions)
        for (const auto &[p, t] : b.transitions)
            if (a.transitions.count(p) == 0 || a.transitions.at(p) != t)
                add("plane " + std::to_string(p) + " transitions " +
                    (a.transitions.count(p) ? a.transitions.at(p) : std::string("?")) + " -> " + t);
    // Traffic goes on during the takeover, so cells may rise but not fall: rx 900 to 1200 passes,
    // 900 to 0 is reported, and so is a plane that has vanished.
    for (const auto &[p, c] : a.cells) {
        auto it = b.cells.find(p);
        if (it == b.cells.end() || it->second.first < c.first || it->second.second < c.second)
            add("plane " + std::to_string(p) + " data cells went back: rx " + std::to_string(c.first) + " -> " +
                (it == b.cells.end() ? std::string("?") : std::to_string(it->second.first)));
    }
    if (a.fabids != b.fabids) add(joined(a.fabids) + " -> " + joined(b.fabids));
    if (b.messages != a.messages) add(std::to_string(b.messages - a.messages) + " PLANE_UPDOWN messages");
    if (a.alarms != b.alarms) add("plane alarms " + joined(a.alarms) + " -> " + joined(b.alarms));
    return d;
}

// The new active computed its planes from the rack servers' reports again.
bool planes_recomputed(simrouter_run_t *r, const RunProc &p) {
    // Looks for the text in the trail of the promoted process, found by its pid. Matching planes
    // alone would not show that they were computed from fresh reports.
    return run::poll_until(r, kUpMs, [&] {
        const std::string t =
            run::capture({run::program_path(r, "ktrail_show"), std::to_string(p.info.pid), "plane-info"});
        return has(t, "planes computed again");
    });
}

void aggregator_takeover(simrouter_run_t *r, simrouter_run_step_t *s) {
    const int a = run::find(r, SIMROUTER_RUN_AGGREGATOR, "", SIMROUTER_ROLE_ACTIVE);
    const int b = run::find(r, SIMROUTER_RUN_AGGREGATOR, "", SIMROUTER_ROLE_STANDBY);
    if (a < 0 || b < 0) return fail(s, "no active and standby aggregator");
    const std::string standby = r->procs[static_cast<size_t>(b)].info.channel;
    const std::string active = r->procs[static_cast<size_t>(a)].info.channel;
    snprintf(s->what, sizeof s->what, "active aggregator on %s killed with SIGKILL; the standby on %s made active",
             r->procs[static_cast<size_t>(a)].info.node, r->procs[static_cast<size_t>(b)].info.node);
    s->ok = 1;
    if (!standby_ready(r, standby, kNoticeMs)) return fail(s, "the standby was never told it is in step");
    // The reference view comes from the active while it still runs; nothing could be asked of it
    // after the kill.
    const AggView before = agg_view(r, active);
    const pid_t old = r->procs[static_cast<size_t>(a)].info.pid;
    const auto t0 = Clock::now();
    if (!kill_listed(old, s)) return;
    const bool seen = run::poll_until(r, kNoticeMs, [&] { return !relays_registered(r); });
    s->notice_ms = run::ms_since(t0);
    if (!seen) fail(s, "the rack servers did not see the aggregator go");
    // The process manager makes the standby active.
    const bool back = run::poll_until(r, kUpMs, [&] { return relays_registered(r); });
    if (!back) return fail(s, "the rack servers did not register with the new active aggregator");
    if (all_up(r, s)) s->recover_ms = run::ms_since(t0);
    if (!planes_recomputed(r, r->procs[static_cast<size_t>(b)]))
        fail(s, "the new active did not compute its planes from the rack servers' reports");
    // Compared only after the waits for all up and for the planes to be computed again, so that a
    // passing state in the middle of the takeover is not taken for a lasting change. The standby's
    // channel now answers as the active.
    const std::string differs = view_differences(before, agg_view(r, standby));
    if (!differs.empty()) fail(s, "the takeover changed " + differs);
    const std::string node = r->procs[static_cast<size_t>(b)].info.node;
    // The text claims "as before" only if nothing has failed so far; otherwise detail holds what
    // differed.
    if (s->ok)
        snprintf(s->seen, sizeof s->seen,
                 "standby in step before; rack servers: relay lost, registered again with %s; its planes, "
                 "transition counters and fabric ids as before, data cells not lower, no plane message or alarm",
                 node.c_str());
    else
        snprintf(s->seen, sizeof s->seen, "rack servers: relay lost, registered again with %s; not as before",
                 node.c_str());
    (void)back_as_standby(r, static_cast<size_t>(a), static_cast<size_t>(b), old, s);
}

struct Step {
    const char *name;
    void (*run)(simrouter_run_t *r, simrouter_run_step_t *s);
};

// A step's place here is the number callers pass to simrouter_run_step, so reordering or inserting
// changes what existing numbers run. The count and the names follow from the table.
const Step kSteps[] = {
    {"link cut and mended", link_cut},
    {"fabric card removed and put back", card_out_and_in},
    {"link errors reset by the health monitor", error_rate},
    {"driver killed and restarted", driver_restart},
    {"active fgid manager killed", fgid_takeover},
    {"active aggregator killed", aggregator_takeover},
};

}  // namespace

extern "C" {

FABRIC_API uint32_t simrouter_run_step_count(void) { return static_cast<uint32_t>(std::size(kSteps)); }

FABRIC_API const char *simrouter_run_step_name(uint32_t i) {
    return i < simrouter_run_step_count() ? kSteps[i].name : "";
}

// Target 0 leaves the steps' own choice of link unshifted.
FABRIC_API int simrouter_run_step(simrouter_run_t *run, uint32_t i, simrouter_run_step_t *step) {
    return simrouter_run_step_on(run, i, 0, step);
}

// Runs one step and fills its result. The return value tells only of bad arguments or a cancelled
// run: a step whose checks failed still returns SIMROUTER_RUN_OK, and the caller has to look at ok
// and detail.
FABRIC_API int simrouter_run_step_on(simrouter_run_t *run, uint32_t i, uint32_t target, simrouter_run_step_t *step) {
    if (run == nullptr || step == nullptr || i >= simrouter_run_step_count()) return SIMROUTER_RUN_EINVAL;
    // The steps depend on this: fail() appends to detail, the fgid counters are added up from 0,
    // and a time that was never set stays 0.
    memset(step, 0, sizeof *step);
    // Stored in the run because pick() reads it there; it must be set before the step runs. The
    // two takeover steps find their processes by role and do not use it.
    run->target = target;
    snprintf(step->name, sizeof step->name, "%s", kSteps[i].name);
    kSteps[i].run(run, step);
    return run::cancelled(run) ? SIMROUTER_RUN_ECANCELED : SIMROUTER_RUN_OK;
}

}  // extern "C"
