// The hardware table from the router's description, and its commands.
#include "sdk_hwctl.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ctlchan.h"
#include "platform_ident.h"
#include "sdk_hw.h"
#include "sdk_shr.h"

// The link error rates of the process's units (sdk_link_err_ctl.cc).
extern "C" int sdk_link_err_command(int argc, char **argv, ctlchan_out_t *out);

namespace sdk_hwctl {
namespace {

// Turns a router description into the shared hardware table and serves the "hw" commands that read
// or change that table. Building gathers ASIC descriptors, links and line-card module ids in a
// Build, creates the table in one call, then applies power states and module ids to it. The
// commands resolve an ASIC name to its record index and act through the sdk_hw functions. Fabric
// cards must be gathered before links, since link handling tells the two card kinds apart by what
// the first pass stored.
int failed(char *err, size_t errlen, int rc, const char *fmt, ...) __attribute__((format(printf, 4, 5)));
int failed(char *err, size_t errlen, int rc, const char *fmt, ...) {
    if (err != nullptr && errlen > 0) {
        va_list ap;
        va_start(ap, fmt);
        vsnprintf(err, errlen, fmt, ap);
        va_end(ap);
    }
    return rc;
}

// Produces the same form that find() parses, so a printed name can be typed back into a command.
std::string name_of(const sdk_hw_asic_t &a) { return std::string(a.location) + "/" + std::to_string(a.asic); }

int asic_command(int argc, char **argv, ctlchan_out_t *out, void *);
std::vector<std::string> asic_lines();

const char kUsage[] =
    "hw asics | hw ports <asic> | hw reset <asic> | hw power <asic> on|off | hw cut|mend <asic> <link> | "
    "hw tx <asic> <link> on|off | hw errrate <unit> <link> <errors-per-million>: the hardware table";

// Reports only a table that is already mapped; unlike asic_command it does not try to open one, so
// a state dump has no such side effect.
void state(ctlchan_out_t *out, void *) {
    if (sdk_hw_asic_count() == 0) {
        ctlchan_print(out, "no hardware table");
        return;
    }
    ctlchan_print(out, "%u ASICs, %u ports", sdk_hw_asic_count(), sdk_hw_port_count());
}

// The constructor runs during static initialisation, which registers the command and the state
// section without a call from the program. kUsage is a constant array and is ready by then.
struct Commands {
    Commands() {
        ctlchan_register("hw", kUsage, asic_command, nullptr);
        ctlchan_register_state("hw", state, nullptr);
    }
} g_commands;

// "<location>/<asic>" as the ASIC's record index; false when there is none.
bool find(const char *text, uint32_t *index) {
    std::string t = text;
    // The location may hold slashes itself, so the split is at the last one: "0/FC0/1" gives
    // location "0/FC0" and ASIC 1. A slash in first place would leave an empty location and is
    // refused.
    size_t slash = t.rfind('/');
    uint64_t asic = 0;
    if (slash == std::string::npos || slash == 0 || ctlchan_parse_u64(t.c_str() + slash + 1, 10, 0, 999, &asic) != 0) {
        return false;
    }
    // One signed result carries both outcomes: a negative value means not found, anything else is
    // the record index.
    int rc = sdk_hw_asic_find(t.substr(0, slash).c_str(), static_cast<uint32_t>(asic));
    if (rc < 0) {
        return false;
    }
    *index = static_cast<uint32_t>(rc);
    return true;
}

void print_port(ctlchan_out_t *out, const sdk_hw_port_t &p) {
    std::string far = "none";
    sdk_hw_port_t q;
    sdk_hw_asic_t a;
    // The far end is named in two steps, from peer port to its record and from there to the ASIC
    // that owns it. If the port has no peer or either lookup fails, it prints as "none".
    if (p.peer != SDK_HW_NO_PORT && sdk_hw_port_get(p.peer, &q) == 0 && sdk_hw_asic_get(q.asic_index, &a) == 0) {
        far = name_of(a) + "/" + std::to_string(q.link);
    }
    ctlchan_print(out, "link %u -> %s tx %s power %s module %u faults 0x%x", p.link, far.c_str(),
                  p.tx_enabled ? "on" : "off", p.power ? "on" : "off", p.module_id, p.faults);
}

// A fibre cut on a port (both directions lose light), or its repair; or the
// port's transmit switched (tx on|off).
int port_command(const std::string &sub, const char *asic, const char *link_text, const char *on, ctlchan_out_t *out) {
    uint32_t index = 0;
    if (!find(asic, &index)) {
        return ctlchan_error(out, "no ASIC %s in the hardware table", asic);
    }
    uint64_t link = 0;
    if (ctlchan_parse_u64(link_text, 10, 0, 255, &link) != 0) {
        return ctlchan_error(out, "bad link %s", link_text);
    }
    const bool tx = sub == "tx";
    // The word on is null for cut and mend, so it may be compared only when tx is true. Cut passes
    // the SDK_HW_FAULT_CUT bit and mend passes 0. The link number is the ASIC's own, not an index
    // into the table's ports.
    const int rc = tx ? sdk_hw_port_tx_set(index, static_cast<uint32_t>(link), strcmp(on, "on") == 0)
                      : sdk_hw_port_faults_set(index, static_cast<uint32_t>(link), sub == "cut" ? SDK_HW_FAULT_CUT : 0);
    if (rc != 0) {
        return ctlchan_error(out, "no link %s on %s", link_text, asic);
    }
    ctlchan_print(out, "%s/%u: %s", asic, static_cast<uint32_t>(link),
                  tx             ? (strcmp(on, "on") == 0 ? "tx on" : "tx off")
                  : sub == "cut" ? "cut"
                                 : "mended");
    return 0;
}

// hw ports|reset <asic>, hw power <asic> on|off.
int record_command(const std::string &sub, int argc, char **argv, ctlchan_out_t *out) {
    // The on/off word is checked here, so the later comparison with "on" can treat everything else
    // as off.
    bool power = sub == "power" && argc == 4 && (strcmp(argv[3], "on") == 0 || strcmp(argv[3], "off") == 0);
    if (!((sub == "ports" || sub == "reset") && argc == 3) && !power) {
        return ctlchan_error(out, "usage: %s", kUsage);
    }
    uint32_t index = 0;
    if (!find(argv[2], &index)) {
        return ctlchan_error(out, "no ASIC %s in the hardware table", argv[2]);
    }
    sdk_hw_asic_t a;
    sdk_hw_asic_get(index, &a);
    if (sub == "ports") {
        // An ASIC's ports lie in one run of the port table: first_port 8 with port_count 4 means
        // records 8 to 11.
        for (uint32_t i = 0; i < a.port_count; i++) {
            sdk_hw_port_t p;
            if (sdk_hw_port_get(a.first_port + i, &p) == 0) {
                print_port(out, p);
            }
        }
        return 0;
    }
    int rc = sub == "reset" ? sdk_hw_hard_reset(index) : sdk_hw_power_set(index, strcmp(argv[3], "on") == 0);
    if (rc != 0) {
        return ctlchan_error(out, "%s of %s failed: %s", sub.c_str(), argv[2], sdk_errmsg(rc));
    }
    ctlchan_print(out, "%s: %s", name_of(a).c_str(), sub == "reset" ? "hard reset" : argv[3]);
    return 0;
}

int asic_command(int argc, char **argv, ctlchan_out_t *out, void *) {
    // Without a second word sub is empty, matches no command and ends in record_command's usage
    // error, provided a table is there.
    std::string sub = argc > 1 ? argv[1] : "";
    // The process's own units: no table needed.
    if (sub == "errrate") {
        return sdk_link_err_command(argc, argv, out);
    }
    // The table is opened on first use and kept for later commands; a count of 0 is taken as not
    // mapped. This precedes the word checks, so even a misspelt command reports the missing table
    // first.
    if (sdk_hw_asic_count() == 0 && sdk_hw_table_open() != 0) {
        return ctlchan_error(out, "no hardware table");
    }
    if (sub == "asics" && argc == 2) {
        for (const std::string &line : asic_lines()) {
            ctlchan_print(out, "%s", line.c_str());
        }
        return 0;
    }
    if ((sub == "cut" || sub == "mend") && argc == 4) {
        return port_command(sub, argv[2], argv[3], nullptr, out);
    }
    if (sub == "tx" && argc == 5 && (strcmp(argv[4], "on") == 0 || strcmp(argv[4], "off") == 0)) {
        return port_command(sub, argv[2], argv[3], argv[4], out);
    }
    // Takes everything left over, including cut, mend or tx with a wrong number of words, which it
    // answers with the usage text.
    return record_command(sub, argc, argv, out);
}

std::vector<std::string> asic_lines() {
    std::vector<std::string> lines;
    for (uint32_t i = 0; i < sdk_hw_asic_count(); i++) {
        sdk_hw_asic_t a;
        // A record that cannot be read is skipped, so the result may have fewer lines than the
        // ASIC count.
        if (sdk_hw_asic_get(i, &a) != 0) {
            continue;
        }
        char buf[512];
        int n = snprintf(buf, sizeof buf, "%s %s device 0x%04x rev %u power %s hard-resets %u", name_of(a).c_str(),
                         a.asic_class == 3   ? "fe9600"
                         : a.asic_class == 2 ? "fe3200"
                                             : "line-card",
                         a.dev_id, a.rev_id, a.power ? "on" : "off", a.hard_resets);
        std::string line(buf, n > 0 ? static_cast<size_t>(n) : 0);
        // Each persistent word is appended as address=value in hex, for example " 0x10=0x3". buf
        // is reused, as its earlier text is already in line.
        for (uint32_t p = 0; p < a.persist_count; p++) {
            snprintf(buf, sizeof buf, " 0x%llx=0x%x", static_cast<unsigned long long>(a.persist_addr[p]),
                     a.persist_value[p]);
            line += buf;
        }
        lines.push_back(line);
    }
    return lines;
}

}  // namespace
}  // namespace sdk_hwctl

namespace sdk_hwctl {
namespace {

// A line-card end of a link: the fabric attach point id it shows as its module id.
struct LineCardEnd {
    uint32_t asic, link, module_id;
};

// The hardware table as it is described from the router, and where a failure is told.
struct Build {
    // The caller's buffer, borrowed for the length of the build; failed() accepts null or a zero
    // length and then drops the text.
    char *err;
    size_t errlen;
    // A descriptor's position here serves as its ASIC number everywhere else in the build: in
    // index, absent, links and line_card_ends.
    std::vector<sdk_hw_asic_desc_t> asics;
    std::map<std::pair<std::string, uint32_t>, uint32_t> index;  // (location, asic) -> descriptor
    // Descriptors of cards that are not present; they can be powered off only once the table
    // exists.
    std::vector<uint32_t> absent;
    std::map<std::string, uint32_t> fabric_asics;  // fabric card location -> its ASIC count
    std::vector<sdk_hw_link_desc_t> links;
    std::vector<LineCardEnd> line_card_ends;
};

void add_asic(Build *b, const simrouter_card_t &card, uint32_t asic, uint16_t dev, uint16_t rev) {
    sdk_hw_asic_desc_t d{};
    snprintf(d.location, sizeof d.location, "%s", card.location);
    d.asic = asic;
    d.pd_card_type = card.pd_card_type;
    d.dev_id = dev;
    d.rev_id = rev;
    // The size before the push is the position the new descriptor will get: with 3 descriptors
    // stored, the next is recorded as 3. The index and absent entries must therefore be made
    // before push_back.
    b->index[{card.location, asic}] = static_cast<uint32_t>(b->asics.size());
    if (!card.present) {
        b->absent.push_back(static_cast<uint32_t>(b->asics.size()));
    }
    b->asics.push_back(d);
}

// Every ASIC of every fabric card, by its board's chip description.
int add_fabric_cards(const simrouter_t *router, Build *b) {
    for (uint32_t i = 0; i < simrouter_card_count(router); i++) {
        simrouter_card_t card;
        if (simrouter_card_at(router, i, &card) != SIMROUTER_OK || card.cm_card_type != SIMROUTER_CM_CARD_FC) {
            continue;
        }
        uint32_t count = 0;
        uint16_t dev = 0;
        uint16_t rev = 0;
        // The board type alone decides how many ASICs the card has and which device and revision
        // they share. An unknown board ends the build, as its ASICs could not be described.
        if (sdk_hw_board(card.pd_card_type, &count, &dev, &rev) != 0) {
            return failed(b->err, b->errlen, SDK_E_PARAM, "%s: board %u has no chip description", card.location,
                          card.pd_card_type);
        }
        // Doubles as the mark of a fabric card: link_end treats a location missing from this map
        // as a line card.
        b->fabric_asics[card.location] = count;
        for (uint32_t a = 0; a < count; a++) {
            add_asic(b, card, a, dev, rev);
        }
    }
    return 0;
}

// One end of a link of line line: its ASIC's descriptor into *end (a
// line-card ASIC added when first seen, with its fabric attach point id).
int link_end(const simrouter_t *router, uint32_t line, const simrouter_link_end_t &e, Build *b, uint32_t *end) {
    simrouter_card_t card;
    if (simrouter_card_get(router, e.card, &card) != SIMROUTER_OK) {
        return failed(b->err, b->errlen, SDK_E_PARAM, "line %u: a link end on no card", line);
    }
    auto fabric = b->fabric_asics.find(card.location);
    // A fabric card's ASICs are fixed by its board, so with a count of 2 only ASICs 0 and 1 may be
    // named. Line cards have no such limit here, since their ASICs come from the links themselves.
    if (fabric != b->fabric_asics.end() && e.asic >= fabric->second) {
        return failed(b->err, b->errlen, SDK_E_PARAM, "line %u: %s has no ASIC %u", line, card.location, e.asic);
    }
    // Only a line-card ASIC can be new here, because add_fabric_cards has entered every fabric
    // ASIC up to its count. It gets device and revision 0, having no chip description. Later links
    // to the same ASIC find this entry and reuse it.
    if (b->index.count({card.location, e.asic}) == 0) {
        add_asic(b, card, e.asic, 0, 0);
    }
    *end = b->index[{card.location, e.asic}];
    if (fabric != b->fabric_asics.end()) {
        return 0;
    }
    // A line-card end shows its fabric attach point id, which the fabric end's topology check expects.
    uint32_t fap = 0;
    // phy_slot counts from 1 while the lookup is given a slot counting from 0, so slot 1 is passed
    // as 0. The range check comes first because subtracting from a slot of 0 would give no valid
    // slot.
    if (card.phy_slot < 1 || fabric_fapid_hal_get_fapid(card.rack, card.phy_slot - 1, e.asic, &fap, 0) != 0) {
        return failed(b->err, b->errlen, SDK_E_PARAM, "line %u: %s has no fabric attach point id for ASIC %u", line,
                      card.location, e.asic);
    }
    // Noted per link, not per ASIC: an ASIC with four links leaves four entries, since the module
    // id is set on each port.
    b->line_card_ends.push_back({*end, e.link, fap});
    return 0;
}

int add_link(const simrouter_t *router, const simrouter_link_t &l, Build *b) {
    uint32_t ends[2];
    // Both ends must resolve before the link is stored, so links never holds a half-described one.
    // A failure of either has already filled the error text and is passed up unchanged.
    if (int rc = link_end(router, l.line, l.a, b, &ends[0])) {
        return rc;
    }
    if (int rc = link_end(router, l.line, l.b, b, &ends[1])) {
        return rc;
    }
    b->links.push_back({ends[0], l.a.link, ends[1], l.b.link});
    return 0;
}

}  // namespace
}  // namespace sdk_hwctl

extern "C" {

// Lends each line to the callback only for the duration of the call; the strings die with the
// vector, so a callback that keeps the text must copy it. Without an open table there are no
// lines.
FABRIC_API void sdk_hwctl_asic_lines(void (*line)(const char *text, void *ctx), void *ctx) {
    if (line == nullptr) {
        return;
    }
    for (const std::string &l : sdk_hwctl::asic_lines()) {
        line(l.c_str(), ctx);
    }
}

FABRIC_API int sdk_hwctl_create(const simrouter_t *router, const char *path, char *err, size_t errlen) {
    using sdk_hwctl::failed;
    if (router == nullptr) {
        return failed(err, errlen, SDK_E_PARAM, "no router description");
    }
    // The initialisers follow the field order of Build: the two error fields, then six empty
    // containers.
    sdk_hwctl::Build b{err, errlen, {}, {}, {}, {}, {}, {}};
    // Has to run before the links are walked; otherwise each fabric end would be taken for a line
    // card.
    if (int rc = sdk_hwctl::add_fabric_cards(router, &b)) {
        return rc;
    }
    for (uint32_t i = 0; i < simrouter_link_count(router); i++) {
        simrouter_link_t l;
        if (simrouter_link_at(router, i, &l) != SIMROUTER_OK) {
            continue;
        }
        if (int rc = sdk_hwctl::add_link(router, l, &b)) {
            return rc;
        }
    }
    // Nothing is written to a table until the whole description has been checked, so an error
    // found above leaves an existing table as it was.
    int rc = sdk_hw_table_create(path, b.asics.data(), static_cast<uint32_t>(b.asics.size()), b.links.data(),
                                 static_cast<uint32_t>(b.links.size()));
    if (rc != 0) {
        return failed(err, errlen, rc, "cannot create the hardware table: %s", sdk_errmsg(rc));
    }
    // Power and module ids are set on table records, so both loops must follow the creation. They
    // use descriptor positions as record indexes, which relies on the table keeping the order of
    // b.asics.
    for (uint32_t a : b.absent) {
        sdk_hw_power_set(a, 0);
    }
    for (const sdk_hwctl::LineCardEnd &e : b.line_card_ends) {
        (void)sdk_hw_port_module_set(e.asic, e.link, e.module_id);
    }
    return 0;
}

}  // extern "C"
