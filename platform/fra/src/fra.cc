// The FPD reload aggregator stand-in: answers from the script its control
// channel sets, later on the handle's loop (fra.h).
#include "fra.h"

#include <stdio.h>
#include <string.h>

#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "ctlchan.h"
#include "simrouter_standin.h"

// params is a copy, so the caller's fra_params_t may be gone once fra_init returns. Posted work
// reads the callbacks and ctx from this copy, which is why the handle has to outlive whatever is
// still queued.
struct fra_handle_s {
    fra_params_t params;
    simrouter::Mailbox *mb;
};

namespace {

// Given to each request separately: tell() asks one channel after the other, so the limit is per
// channel and per line, not for the whole list.
constexpr int kNotifyTimeoutMs = 5000;

// One instance serves every handle of the process, so a command changes what all of them answer.
// mu guards the settings, the counters and the log; it is held while they are read or changed and
// released before anything is posted to a loop. trace is read without it, which works because the
// first fra_init sets it before any handle exists.
struct Script {
    std::mutex mu;
    // Handles that fra_init made and fra_destroy has not yet removed. The calls look a pointer up
    // here before they follow it.
    std::set<fra_hdl_t> handles;
    uint32_t fpd_state = FRA_FPD_IDLE;
    // The front is taken first, one entry per node id; an empty queue means FRA_RELOAD_OK.
    std::deque<uint32_t> answers;  // next reload answers
    bool fail_fpd = false, fail_reload = false;
    bool card_up = true;
    std::vector<std::string> notify;
    uint32_t fpd_requests = 0, reloads = 0;
    // Filled when fra_reload accepts the call, so an entry can be there before its callback has
    // run. Nothing empties it.
    std::vector<std::string> log;  // "reload <location> -> <status>", in order
    // Stays true once set, even when the last handle is destroyed, so that the commands are
    // registered a single time per process.
    bool registered = false;
    ktrail_hdl_t trace = nullptr;
};

Script &script() {
    static Script *s = new Script;  // lives as long as the process: callbacks may run at exit
    return *s;
}

#define FRA_TRACE(types, fmt, ...) KTRAIL_TRACE(script().trace, 0, types, fmt, __VA_ARGS__)

// "0/FC0" of "0/FC0/CPU0".
std::string location(nodeid_t node) {
    // Zero-filled, so the text is a valid empty string even if the conversion writes nothing.
    char text[64] = "";
    nodeid_to_str_external(node, text, sizeof text);
    std::string s = text;
    // Cuts at the second slash: in "0/FC0/CPU0" the slashes are at 1 and 5, so the first five
    // characters remain. A text with fewer than two slashes is returned whole.
    const size_t first = s.find('/');
    const size_t second = first == std::string::npos ? first : s.find('/', first + 1);
    return second == std::string::npos ? s : s.substr(0, second);
}

// Tells the channels of "fra notify" (on the loop's thread: they answer on theirs).
void tell(const std::vector<std::string> &channels, const std::string &line) {
    // A channel that fails is traced and passed over; the ones after it are still told.
    for (const std::string &path : channels) {
        const int rc = ctlchan_request(path.c_str(), line.c_str(), kNotifyTimeoutMs, nullptr, nullptr, nullptr);
        if (rc != 0) FRA_TRACE("ssd", "%s: no answer from %s (%d)", line.c_str(), path.c_str(), rc);
    }
}

// The card manager gets its command before the channels hear "up". A failure of that command is
// only traced, and the "up" line goes out all the same.
void card_comes_up(const std::string &loc, const std::vector<std::string> &channels) {
    const std::string cmd = "card state " + loc + " operational";
    if (ctlchan_execute(cmd.c_str(), nullptr, nullptr, nullptr) != 0) FRA_TRACE("s", "%s failed", cmd.c_str());
    tell(channels, "up " + loc);
}

// The comma stores the flag and then yields true. For any other word *out is left alone and the
// command falls through to the usage error.
bool on_off(const char *word, bool *out) {
    if (strcmp(word, "on") == 0) return *out = true, true;
    if (strcmp(word, "off") == 0) return *out = false, true;
    return false;
}

constexpr const char *kUsage =
    "fra fpd <state> | answer <status> [<count>] | fail fpd|reload on|off | card-up on|off | "
    "notify <channel>...|none";

// The channels told of reloads: the words from argv[2] on, or none.
void set_notify(Script &s, int argc, char **argv) {
    // A new list replaces the old one rather than adding to it.
    s.notify.clear();
    if (argc == 3 && strcmp(argv[2], "none") == 0) return;
    for (int i = 2; i < argc; i++) s.notify.push_back(argv[i]);
}

// Each branch first parses into a, b and flag inside its condition and touches the script only
// when the whole command is valid, so a rejected command changes nothing. The lock is held
// throughout, hence nothing called from here may take it again.
int command(int argc, char **argv, ctlchan_out_t *out, void *) {
    Script &s = script();
    std::lock_guard<std::mutex> lock(s.mu);
    const std::string verb = argc > 1 ? argv[1] : "";
    uint32_t a = 0, b = 1;
    bool flag = false;
    if (verb == "fpd" && argc == 3 && simrouter::parse_number(argv[2], UINT32_MAX, &a)) {
        s.fpd_state = a;
        ctlchan_print(out, "fpd state %u", a);
    } else if (verb == "answer" && (argc == 3 || argc == 4) && simrouter::parse_number(argv[2], UINT32_MAX, &a) &&
               (argc == 3 || simrouter::parse_number(argv[3], 10000, &b))) {
        // Appends b copies of a behind the answers still waiting: "fra answer 4 2" gives a = 4 and
        // b = 2 and queues 4, 4. Without a count b keeps its 1.
        s.answers.insert(s.answers.end(), b, a);
        ctlchan_print(out, "%zu answers scripted", s.answers.size());
    } else if (verb == "fail" && argc == 4 && on_off(argv[3], &flag) &&
               (strcmp(argv[2], "fpd") == 0 || strcmp(argv[2], "reload") == 0)) {
        (strcmp(argv[2], "fpd") == 0 ? s.fail_fpd : s.fail_reload) = flag;
        ctlchan_print(out, "%s calls %s", argv[2], flag ? "fail" : "succeed");
    } else if (verb == "card-up" && argc == 3 && on_off(argv[2], &flag)) {
        s.card_up = flag;
        ctlchan_print(out, "reloaded cards %s", flag ? "come up" : "stay down");
    } else if (verb == "notify" && argc > 2) {
        set_notify(s, argc, argv);
        ctlchan_print(out, "%zu channels told", s.notify.size());
    } else {
        return ctlchan_error(out, "usage: %s", kUsage);
    }
    return 0;
}

void print_state(ctlchan_out_t *out, void *) {
    Script &s = script();
    std::lock_guard<std::mutex> lock(s.mu);
    ctlchan_print(out, "handles %zu fpd %u answers scripted %zu card-up %s fail fpd %d reload %d", s.handles.size(),
                  s.fpd_state, s.answers.size(), s.card_up ? "on" : "off", s.fail_fpd ? 1 : 0, s.fail_reload ? 1 : 0);
    // The test fixture parses this line and the "reload ..." lines below it, so their wording has
    // to change together with it.
    ctlchan_print(out, "fpd requests %u reloads %u", s.fpd_requests, s.reloads);
    for (const std::string &l : s.log) ctlchan_print(out, "%s", l.c_str());
}

// Tests membership without following the pointer, so null and already destroyed handles are turned
// away. It takes the lock itself: callers must not hold it.
bool known(fra_hdl_t h) {
    Script &s = script();
    std::lock_guard<std::mutex> lock(s.mu);
    return h != nullptr && s.handles.count(h) != 0;
}

}  // namespace

extern "C" {

FABRIC_API int fra_init(const fra_params_t *params, fra_hdl_t *handle) {
    if (params == nullptr || params->loop == nullptr || handle == nullptr) return simrouter::fail(EINVAL);
    Script &s = script();
    {
        std::lock_guard<std::mutex> lock(s.mu);
        // Checked and set under the lock, so loops that initialise at the same time do not
        // register the commands twice.
        if (!s.registered) {
            s.trace = simrouter::open_trace("fra");
            ctlchan_register("fra", kUsage, command, nullptr);
            ctlchan_register_state("fra", print_state, nullptr);
            s.registered = true;
        }
    }
    simrouter::Mailbox *mb = simrouter::Mailbox::create(params->loop);
    if (mb == nullptr) return -1;
    fra_hdl_t h = new (std::nothrow) fra_handle_s{*params, mb};
    if (h == nullptr) {
        // No handle refers to the mailbox yet, so it has to be closed here or it would stay open.
        mb->close();
        return simrouter::fail(ENOMEM);
    }
    {
        std::lock_guard<std::mutex> lock(s.mu);
        s.handles.insert(h);
    }
    *handle = h;
    return 0;
}

FABRIC_API int fra_destroy(fra_hdl_t h) {
    Script &s = script();
    {
        std::lock_guard<std::mutex> lock(s.mu);
        // erase both checks and removes the handle in one locked step, so a second destroy gets
        // EINVAL instead of freeing twice.
        if (h == nullptr || s.handles.erase(h) == 0) return simrouter::fail(EINVAL);
    }
    // Close before delete: queued closures hold the bare handle pointer and would otherwise run on
    // freed memory.
    h->mb->close();
    delete h;
    return 0;
}

FABRIC_API int fra_request_fpd_state(fra_hdl_t h, uint32_t kind) {
    if (!known(h)) return simrouter::fail(EINVAL);
    Script &s = script();
    uint32_t state;
    {
        std::lock_guard<std::mutex> lock(s.mu);
        // A scripted failure returns before the counter, so only accepted requests are counted.
        if (s.fail_fpd) return simrouter::fail(EIO);
        s.fpd_requests++;
        state = s.fpd_state;
    }
    FRA_TRACE("dd", "fpd state asked (%d): %d", static_cast<int>(kind), static_cast<int>(state));
    // The state was copied under the lock at the time of the call; a later "fra fpd" does not
    // alter an answer already queued.
    h->mb->post([h, state] {
        if (h->params.fpd_state_done != nullptr) h->params.fpd_state_done(h->params.ctx, state);
    });
    return 0;
}

// Works in two steps: under the lock it fixes the status of every node and copies the settings,
// then it posts the work without the lock. With 4, 4 scripted and three nodes the statuses are 4,
// 4, 0. A scripted failure consumes no answers.
FABRIC_API int fra_reload(fra_hdl_t h, uint32_t count, const nodeid_t *nodes, uint32_t, uint32_t) {
    if (!known(h) || count == 0 || nodes == nullptr) return simrouter::fail(EINVAL);
    Script &s = script();
    std::vector<std::pair<nodeid_t, uint32_t>> answers;
    std::vector<std::string> channels;
    bool card_up;
    {
        std::lock_guard<std::mutex> lock(s.mu);
        if (s.fail_reload) return simrouter::fail(EIO);
        for (uint32_t i = 0; i < count; i++) {
            uint32_t status = FRA_RELOAD_OK;
            if (!s.answers.empty()) {
                status = s.answers.front();
                s.answers.pop_front();
            }
            answers.push_back({nodes[i], status});
            s.reloads++;
            s.log.push_back("reload " + location(nodes[i]) + " -> " + std::to_string(status));
        }
        // Copies for the closures, so that what happens to these cards follows the settings at the
        // call, not those in force when the loop gets to them.
        channels = s.notify;
        card_up = s.card_up;
    }
    for (const auto &answer : answers) {
        // Named copies: clang 14 cannot capture structured bindings.
        const auto node = answer.first;
        const auto status = answer.second;
        h->mb->post([h, node, status, channels] {
            const std::string loc = location(node);
            FRA_TRACE("sd", "reload %s answers %d", loc.c_str(), static_cast<int>(status));
            tell(channels, "down " + loc);
            if (h->params.reload_done != nullptr) h->params.reload_done(h->params.ctx, node, status);
        });
        // Posted behind the answer, so the caller has its reload_done before the card is reported
        // up. For two nodes answered 0 the queue is answer, up, answer, up.
        if (status == FRA_RELOAD_OK && card_up)
            h->mb->post([node, channels] { card_comes_up(location(node), channels); });
    }
    return 0;
}

}  // extern "C"
