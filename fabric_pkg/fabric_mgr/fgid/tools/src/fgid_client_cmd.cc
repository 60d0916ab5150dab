#include "fgid_client_cmd.h"

#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "fgid_mgr.h"

namespace fgid_client {

const char *const help_text =
    "  register <client name> <logical router> [<logical router id 0..9>] [resync]\n"
    "  unregister\n"
    "  alloc <count 1..1024> [<transaction id>]\n"
    "  program <fgid> <rack 0..254>:<bitmap>[,<rack>:<bitmap>...] [<ack type>]\n"
    "  free <fgid>[,<fgid>...] | free all\n"
    "  stats system | stats pool <pool id> | stats sdr <logical router>\n"
    "  stats app <client id> <logical router>\n"
    "  sdr add|delete <logical router> <logical router id> [<minmax>]\n";

bool decimal(const std::string &s, uint64_t max, uint64_t *out) {
    if (s.empty() || s.size() > 20 || s.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    errno = 0;
    const unsigned long long v = strtoull(s.c_str(), nullptr, 10);
    if (errno != 0 || v > max) {
        return false;
    }
    *out = v;
    return true;
}

namespace {

constexpr uint32_t max_rack = 254;
constexpr uint32_t max_fgids = 1024;  // one allocation or release at most
constexpr size_t client_name_kept = FGID_CLIENT_NAME_LEN - 1;
constexpr size_t lr_name_kept = FGID_LR_NAME_LEN - 1;

// A bitmap: decimal, or hexadecimal after "0x".
bool bitmap(const std::string &s, uint64_t *out) {
    if (s.size() < 3 || s[0] != '0' || (s[1] != 'x' && s[1] != 'X')) {
        return decimal(s, UINT64_MAX, out);
    }
    const std::string digits = s.substr(2);
    if (digits.size() > 16 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        return false;
    }
    *out = strtoull(digits.c_str(), nullptr, 16);
    return true;
}

bool u32(const std::string &s, uint32_t *out, uint32_t max = UINT32_MAX) {
    uint64_t v = 0;
    if (!decimal(s, max, &v)) {
        return false;
    }
    *out = static_cast<uint32_t>(v);
    return true;
}

// Notes a name the manager keeps only the first kept characters of.
void note_cut(command *c, const char *what, const std::string &name, size_t kept) {
    if (name.size() > kept) {
        c->notes.push_back(std::string("the manager keeps ") + std::to_string(kept) + " characters of a " + what +
                           ": '" + name + "' is cut to '" + name.substr(0, kept) + "'");
    }
}

std::vector<std::string> split(const std::string &s, char sep) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : s) {
        if (c == sep) {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    out.push_back(cur);
    return out;
}

parsed fail(std::string *error, const std::string &why) {
    *error = why;
    return parsed::bad;
}

parsed parse_register(const std::vector<std::string> &w, command *c, std::string *error) {
    if (w.size() < 3 || w.size() > 5) {
        return fail(error, "usage: register <client name> <logical router> [<logical router id>] [resync]");
    }
    c->what = op::register_client;
    c->name = w[1];
    c->sdr = w[2];
    note_cut(c, "client name", c->name, client_name_kept);
    note_cut(c, "logical router's name", c->sdr, lr_name_kept);
    for (size_t i = 3; i < w.size(); i++) {
        if (w[i] == "resync") {
            c->resync = true;
        } else if (i != 3 || !u32(w[i], &c->number, 9)) {
            return fail(error, "bad logical router id '" + w[i] + "' (0..9)");
        }
    }
    return parsed::ok;
}

parsed parse_program(const std::vector<std::string> &w, command *c, std::string *error) {
    if (w.size() < 3 || w.size() > 4) {
        return fail(error, "usage: program <fgid> <rack>:<bitmap>[,<rack>:<bitmap>...] [<ack type>]");
    }
    c->what = op::program;
    if (!u32(w[1], &c->number)) {
        return fail(error, "bad fgid '" + w[1] + "' (a decimal number)");
    }
    for (const std::string &pair : split(w[2], ',')) {
        const auto kv = split(pair, ':');
        rack_bitmap rb{};
        if (kv.size() != 2 || !u32(kv[0], &rb.rack, max_rack) || !bitmap(kv[1], &rb.bitmap)) {
            return fail(error, "bad rack bitmap '" + pair + "' (<rack 0..254>:<64-bit bitmap>)");
        }
        c->racks.push_back(rb);
    }
    if (w.size() == 4 && !u32(w[3], &c->ack_type)) {
        return fail(error, "bad ack type '" + w[3] + "' (a decimal number)");
    }
    return parsed::ok;
}

parsed parse_stats(const std::vector<std::string> &w, command *c, std::string *error) {
    const std::string kind = w.size() > 1 ? w[1] : "";
    if (kind == "system" && w.size() == 2) {
        c->what = op::stats_system;
        return parsed::ok;
    }
    if (kind == "pool" && w.size() == 3) {
        c->what = op::stats_pool;
        return u32(w[2], &c->number) ? parsed::ok : fail(error, "bad pool id '" + w[2] + "' (a decimal number)");
    }
    if (kind == "sdr" && w.size() == 3) {
        c->what = op::stats_sdr;
        c->sdr = w[2];
        note_cut(c, "logical router's name", c->sdr, lr_name_kept);
        return parsed::ok;
    }
    if (kind == "app" && w.size() == 4) {
        c->what = op::stats_app;
        c->sdr = w[3];
        note_cut(c, "logical router's name", c->sdr, lr_name_kept);
        return u32(w[2], &c->number) ? parsed::ok : fail(error, "bad client id '" + w[2] + "' (a decimal number)");
    }
    return fail(error,
                "usage: stats system | stats pool <pool id> | stats sdr <logical router> | "
                "stats app <client id> <logical router>");
}

parsed parse_sdr(const std::vector<std::string> &w, command *c, std::string *error) {
    if (w.size() < 4 || w.size() > 5 || (w[1] != "add" && w[1] != "delete")) {
        return fail(error, "usage: sdr add|delete <logical router> <logical router id> [<minmax>]");
    }
    c->what = op::sdr_request;
    c->operation = w[1] == "add" ? 1 : 2;
    c->sdr = w[2];
    note_cut(c, "logical router's name", c->sdr, lr_name_kept);
    if (!u32(w[3], &c->number)) {
        return fail(error, "bad logical router id '" + w[3] + "' (a decimal number)");
    }
    if (w.size() == 5 && !u32(w[4], &c->minmax)) {
        return fail(error, "bad minmax '" + w[4] + "' (0..4294967295)");
    }
    return parsed::ok;
}

parsed parse_unregister(const std::vector<std::string> &w, command *c, std::string *error) {
    c->what = op::unregister;
    return w.size() == 1 ? parsed::ok : fail(error, "usage: unregister");
}

parsed parse_alloc(const std::vector<std::string> &w, command *c, std::string *error) {
    c->what = op::alloc;
    if (w.size() < 2 || w.size() > 3) {
        return fail(error, "usage: alloc <count 1..1024> [<transaction id>]");
    }
    if (!u32(w[1], &c->number, max_fgids) || c->number == 0) {
        return fail(error, "bad count '" + w[1] + "' (1..1024)");
    }
    if (w.size() == 3 && (!decimal(w[2], UINT64_MAX, &c->tran_id) || c->tran_id == 0)) {
        return fail(error, "bad transaction id '" + w[2] + "' (1..18446744073709551615)");
    }
    return parsed::ok;
}

parsed parse_free(const std::vector<std::string> &w, command *c, std::string *error) {
    c->what = op::release;
    if (w.size() != 2) {
        return fail(error, "usage: free <fgid>[,<fgid>...] | free all");
    }
    if (w[1] == "all") {
        c->all = true;
        return parsed::ok;
    }
    for (const std::string &f : split(w[1], ',')) {
        uint32_t v = 0;
        if (!u32(f, &v)) {
            return fail(error, "bad fgid '" + f + "' (a decimal number)");
        }
        c->fgids.push_back(v);
    }
    return c->fgids.size() <= max_fgids ? parsed::ok : fail(error, "more than 1024 fgids");
}

// The commands by their first word.
struct verb_parser {
    const char *verb;
    parsed (*parse)(const std::vector<std::string> &w, command *c, std::string *error);
};
const verb_parser verbs[] = {
    {"register", parse_register}, {"unregister", parse_unregister}, {"alloc", parse_alloc}, {"program", parse_program},
    {"free", parse_free},         {"stats", parse_stats},           {"sdr", parse_sdr},
};

}  // namespace

parsed parse(const std::string &line, command *out, std::string *error) {
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string word; in >> word;) {
        w.push_back(word);
    }
    if (w.empty() || w[0][0] == '#') {
        return parsed::empty;
    }
    *out = command{};
    const std::string &verb = w[0];
    for (const verb_parser &v : verbs) {
        if (verb == v.verb) {
            return v.parse(w, out, error);
        }
    }
    return fail(error, "unknown command " + verb);
}

std::vector<uint64_t> rack_words(const std::vector<rack_bitmap> &racks) {
    std::vector<uint64_t> words;
    for (const rack_bitmap &r : racks) {
        if (words.size() <= r.rack) {
            words.resize(r.rack + 1);
        }
        words[r.rack] |= r.bitmap;
    }
    return words;
}

std::string list(const uint32_t *v, uint32_t n) {
    if (n == 0) {
        return "-";
    }
    std::string out;
    for (uint32_t i = 0; i < n; i++) {
        if (i > 0) {
            out += ',';
        }
        out += std::to_string(v[i]);
    }
    return out;
}

}  // namespace fgid_client
