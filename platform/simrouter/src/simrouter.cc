// Reader and in-process model of the simulated router description.
#include "simrouter.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <mutex>
#include <new>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "fabric_root.h"
#include "simrouter_test.h"

// Turns the text description of a simulated router into an in-memory model and answers C calls
// about its racks, cards and links. A load reads the file into one string, and the parser walks it
// line by line, filling vectors plus the indexes that point into them by position. A rack must be
// declared before its cards, and a card before the links that name it. After a successful parse
// the vectors and indexes keep their size and order, so lookups read them without a lock. The
// router's mutex covers the present, state and role fields that the setters change. One
// process-wide default router is loaded on first use.
struct simrouter_s {
    // Stays empty when the description has no router statement, since nothing requires one.
    std::string name;
    mutable std::mutex mutex;  // guards the mutable fields of racks and cards
    std::vector<simrouter_rack_t> racks;
    std::vector<simrouter_card_t> cards;
    // One entry per single wire: a statement that wires a range of four links adds four entries
    // here.
    std::vector<simrouter_link_t> links;
    // Rack number to position in racks. Positions are stored rather than pointers because the
    // vector may reallocate while the parser is still appending.
    std::unordered_map<uint32_t, size_t> rack_index;
    std::unordered_map<nodeid_t, size_t> card_index;  // by node id with instance 0
    // Link end -> link, sorted by end: every process of the simulated router
    // keeps its description, and a hash map of the full router's 80,000 ends took megabytes.
    std::vector<std::pair<uint64_t, uint32_t>> ends;
};

namespace {

// The position in the table is the state number, so "operational" is 5 and the order must not
// change. Entry 0 is null because state 0 has no name; code that walks or prints the table has to
// step around it.
constexpr std::array<const char *, 10> kStateNames = {nullptr,   "not-present",  "powered-off", "powered-on",
                                                      "failed",  "operational",  "booting",     "resetting",
                                                      "sw-down", "shutting-down"};

// Copies at most size - 1 bytes and always terminates, so "abcdef" into a buffer of 4 becomes
// "abc". The size must be at least 1, as size - 1 would wrap around for 0. Callers that must not
// lose text check the length first.
void copy_text(char *dst, size_t size, std::string_view src) {
    size_t n = src.size() < size - 1 ? src.size() : size - 1;
    memcpy(dst, src.data(), n);
    dst[n] = '\0';
}

// Lets callers pass a null buffer or zero length when they don't want the message. Longer messages
// are cut to fit.
void set_err(char *err, size_t errlen, const std::string &msg) {
    if (err != nullptr && errlen > 0) copy_text(err, errlen, msg);
}

// Reads decimal, or hexadecimal after 0x, and accepts the number when it is at most max. The whole
// text must be digits: signs, spaces and empty text fail, and out is written on success alone.
bool parse_u32(std::string_view text, uint32_t max, uint32_t *out) {
    if (text.empty()) return false;
    int base = 10;
    // The size test leaves a bare "0x" in base 10, where the x is then refused as a digit.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    uint64_t value = 0;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        // Cannot overflow: value was at most a 32-bit max after the previous digit, so times 16
        // plus 15 still fits in 64 bits. Checking after each digit keeps that true however long
        // the text is.
        value = value * base + digit;
        if (value > max) return false;
    }
    *out = static_cast<uint32_t>(value);
    return true;
}

// The card of a node id, whatever its instance.
nodeid_t card_key(nodeid_t node) {
    nodeid_t rack, slot, key;
    // The instance is dropped and the id rebuilt with instance 0, which is the form card_index and
    // the link ends are keyed by. An id that cannot be split or rebuilt yields key 0.
    if (nodeid_extract_fields(node, &rack, &slot, nullptr) != NODEID_OK) return 0;
    if (nodeid_create(rack, slot, 0, &key) != NODEID_OK) return 0;
    return key;
}

// Packs an end into one sortable number, with the card highest, then ASIC, then link. Card 1, ASIC
// 2, link 3 gives 0x10203. ASIC and link must each stay below 256, or two different ends would
// share a key.
uint64_t end_key(const simrouter_link_end_t &end) {
    return static_cast<uint64_t>(end.card) << 16 | end.asic << 8 | end.link;
}

// Node-id text without its CPU part: "0/FC0".
std::string location_text(nodeid_t node) {
    char buf[SIMROUTER_MAX_TEXT];
    if (nodeid_to_str_external(node, buf, sizeof buf) != NODEID_OK) return "?";
    std::string text(buf);
    // Cuts at the last slash, so the rack and slot parts remain.
    size_t cpu = text.rfind('/');
    return cpu == std::string::npos ? text : text.substr(0, cpu);
}

// Holds the state of one pass over one description and writes straight into the router it is
// given. The parse functions return false after storing a message in error_, and the caller then
// discards the half-filled router. The words are views into the text passed to parse, which must
// therefore outlive the call.
class Parser {
public:
    Parser(simrouter_s *r, std::string source) : r_(r), source_(std::move(source)) {}

    // Succeeds on empty text as well, which gives a router with no racks, cards or links.
    bool parse(std::string_view text) {
        if (text.size() > SIMROUTER_MAX_FILE) return fail("description larger than %u bytes", SIMROUTER_MAX_FILE);
        while (!text.empty()) {
            line_no_++;
            size_t nl = text.find('\n');
            // When no newline is left, nl is npos and substr takes the rest, so a last line
            // without a newline is still read. A final newline does not produce an extra empty
            // line.
            std::string_view line = text.substr(0, nl);
            text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
            // The call below replaces the stored error if it finds a rewired end, and otherwise
            // leaves the message of the failing line in place.
            if (!parse_line(line)) {
                // An end wired twice before this line is the file's first fault.
                (void)first_rewired_end();
                return false;
            }
        }
        // This check also leaves the ends sorted, which simrouter_link_peer needs for its binary
        // search.
        return !first_rewired_end();
    }

    const std::string &error() const { return error_; }

private:
    using Words = std::vector<std::string_view>;

    // Returns false in every case so that callers can write "return fail(...)". The format indexes
    // are 2 and 3 because the hidden this argument counts as the first.
    bool fail(const char *fmt, ...) __attribute__((format(printf, 2, 3))) {
        va_list ap;
        va_start(ap, fmt);
        format_error(line_no_, fmt, ap);
        va_end(ap);
        return false;
    }

    // Builds "source:line: message". A message over 255 characters is cut by vsnprintf, which can
    // happen as words from the file are quoted in full.
    void format_error(uint32_t line, const char *fmt, va_list ap) {
        char msg[256];
        vsnprintf(msg, sizeof msg, fmt, ap);
        error_ = source_ + ":" + std::to_string(line) + ": " + msg;
    }

    // Like fail, but for a fault that belongs to an earlier line than the one being read.
    bool fail_on(uint32_t line, const char *fmt, ...) __attribute__((format(printf, 3, 4))) {
        va_list ap;
        va_start(ap, fmt);
        format_error(line, fmt, ap);
        va_end(ap);
        return false;
    }

    // Splits a line at spaces and tabs, drops anything from # on, and hands the words to the
    // parser of the statement named first. Blank and comment-only lines succeed without effect.
    bool parse_line(std::string_view line) {
        if (line.size() > SIMROUTER_MAX_LINE) return fail("line longer than %d characters", SIMROUTER_MAX_LINE);
        // Accepts files with CRLF line ends; left in place, the carriage return would be refused
        // below as a bad character. It still counts towards the line length checked above.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        Words &words = words_;  // kept from line to line: no allocation per line
        words.clear();
        size_t i = 0;
        while (i < line.size()) {
            unsigned char c = static_cast<unsigned char>(line[i]);
            if (c == '#') break;
            if (c == ' ' || c == '\t') {
                i++;
                continue;
            }
            size_t start = i;
            while (i < line.size()) {
                c = static_cast<unsigned char>(line[i]);
                // A # ends a word even without a space before it, so "yes#note" gives "yes". Text
                // behind the # is never checked for bad characters.
                if (c == ' ' || c == '\t' || c == '#') break;
                if (c < 0x20 || c >= 0x7f) return fail("bad character 0x%02x", c);
                i++;
            }
            words.push_back(line.substr(start, i - start));
        }
        if (words.empty()) return true;
        std::string_view what = words[0];
        if (what == "router") return parse_router(words);
        if (what == "rack") return parse_rack(words);
        if (what == "card") return parse_card(words);
        if (what == "link") return parse_link(words);
        return fail("unknown statement '%.*s' (router, rack, card or link)", static_cast<int>(what.size()),
                    what.data());
    }

    // key=value words from index first on; keys outside allowed are errors.
    bool parse_keys(const Words &words, size_t first, std::initializer_list<const char *> allowed,
                    std::unordered_map<std::string_view, std::string_view> *out) {
        // Splits at the first equals sign, so a later one belongs to the value: "name=a=b" gives
        // the value "a=b". An empty value passes here and is left to number, text and the other
        // readers to judge.
        for (size_t i = first; i < words.size(); i++) {
            std::string_view w = words[i];
            size_t eq = w.find('=');
            if (eq == std::string_view::npos || eq == 0)
                return fail("expected key=value, got '%.*s'", static_cast<int>(w.size()), w.data());
            std::string_view key = w.substr(0, eq);
            bool known = false;
            for (const char *a : allowed) known = known || key == a;
            if (!known) return fail("unknown key '%.*s'", static_cast<int>(key.size()), key.data());
            // emplace refuses a key that is already there, which is how a repeated key is caught.
            if (!out->emplace(key, w.substr(eq + 1)).second)
                return fail("key '%.*s' given twice", static_cast<int>(key.size()), key.data());
        }
        return true;
    }

    // A missing key counts as success and leaves out untouched. The caller must therefore set the
    // default before calling; text and yes_no work the same way.
    bool number(const std::unordered_map<std::string_view, std::string_view> &keys, const char *key, uint32_t max,
                uint32_t *out) {
        auto it = keys.find(key);
        if (it == keys.end()) return true;
        if (!parse_u32(it->second, max, out))
            return fail("%s: '%.*s' is not a number from 0 to %u", key, static_cast<int>(it->second.size()),
                        it->second.data(), max);
        return true;
    }

    bool text(const std::unordered_map<std::string_view, std::string_view> &keys, const char *key, char *dst) {
        auto it = keys.find(key);
        if (it == keys.end()) return true;
        // Refuses text that would not fit with its terminator instead of letting copy_text shorten
        // it.
        if (it->second.empty() || it->second.size() >= SIMROUTER_MAX_TEXT)
            return fail("%s: needs 1 to %d characters", key, SIMROUTER_MAX_TEXT - 1);
        copy_text(dst, SIMROUTER_MAX_TEXT, it->second);
        return true;
    }

    bool yes_no(const std::unordered_map<std::string_view, std::string_view> &keys, const char *key, uint8_t *out) {
        auto it = keys.find(key);
        if (it == keys.end()) return true;
        if (it->second == "yes")
            *out = 1;
        else if (it->second == "no")
            *out = 0;
        else
            return fail("%s: 'yes' or 'no'", key);
        return true;
    }

    bool parse_router(const Words &words) {
        // Words are split at blanks and there is no quoting, so a name cannot contain a space.
        if (words.size() != 2) return fail("usage: router <name>");
        if (seen_router_) return fail("router named twice");
        if (words[1].size() >= SIMROUTER_MAX_TEXT) return fail("router name longer than %d", SIMROUTER_MAX_TEXT - 1);
        seen_router_ = true;
        r_->name = std::string(words[1]);
        return true;
    }

    // Reads the number and kind, then the keys, and adds the rack once everything has been
    // accepted. Of the keys, pd_rack_type alone is required.
    bool parse_rack(const Words &words) {
        if (words.size() < 3) return fail("usage: rack <number> lcc|fcc pd_rack_type=<n> [key=value...]");
        simrouter_rack_t rack = {};
        rack.line = line_no_;
        if (!parse_u32(words[1], SIMROUTER_RACK_LAST, &rack.rack))
            return fail("rack number '%.*s' is not 0..%u", static_cast<int>(words[1].size()), words[1].data(),
                        SIMROUTER_RACK_LAST);
        if (words[2] == "lcc")
            rack.kind = SIMROUTER_RACK_LCC;
        else if (words[2] == "fcc")
            rack.kind = SIMROUTER_RACK_FCC;
        else
            return fail("rack kind must be lcc or fcc");
        // Both sides must agree: a fabric-card chassis needs a number in the upper range and a
        // line-card chassis one below it. Rack 240 as lcc fails, and so does rack 3 as fcc.
        if ((rack.kind == SIMROUTER_RACK_FCC) != (rack.rack >= SIMROUTER_FCC_RACK_FIRST))
            return fail("rack %u cannot be a %s (line-card chassis 0..239, fabric-card chassis 240..254)", rack.rack,
                        rack.kind == SIMROUTER_RACK_FCC ? "fcc" : "lcc");
        if (r_->rack_index.count(rack.rack)) return fail("rack %u declared twice", rack.rack);
        std::unordered_map<std::string_view, std::string_view> keys;
        if (!parse_keys(words, 3, {"pd_rack_type", "chassis", "serial", "state", "present"}, &keys)) return false;
        if (!keys.count("pd_rack_type")) return fail("rack %u needs pd_rack_type=", rack.rack);
        // Defaults for keys that may be left out, set before number and yes_no overwrite them. The
        // chassis number follows the rack number, so rack 5 gets chassis 5.
        rack.chassis = rack.rack;
        rack.state = 1;
        rack.present = 1;
        if (!number(keys, "pd_rack_type", UINT32_MAX, &rack.pd_rack_type) ||
            !number(keys, "chassis", UINT32_MAX, &rack.chassis) || !number(keys, "state", 255, &rack.state) ||
            !text(keys, "serial", rack.serial) || !yes_no(keys, "present", &rack.present))
            return false;
        // The index entry is taken from the size before the push, which is the position the rack
        // is about to get.
        r_->rack_index.emplace(rack.rack, r_->racks.size());
        r_->racks.push_back(rack);
        return true;
    }

    bool parse_location(std::string_view word, nodeid_t *node) {
        std::string text(word);
        // Exactly one slash means rack and slot without a CPU part, so "0/RP0" can pass here while
        // "0/RP0/CPU0" is refused before it is converted.
        if (std::count(text.begin(), text.end(), '/') != 1 || nodeid_from_str_external(text.c_str(), node) != NODEID_OK)
            return fail("'%s' is not a card location such as 0/RP0, 0/3, 0/FC1 or F0/FC2", text.c_str());
        return true;
    }

    // The card's type and default name from the kind of its slot.
    static void name_by_kind(simrouter_card_t *card) {
        // Route processor and fabric card slots are named by kind; any other slot kind is treated
        // as a line card. Logical slot 0 of the first kind becomes "RP0".
        switch (card->slot_kind) {
        case NODEID_SLOT_KIND_RP:
            card->cm_card_type = SIMROUTER_CM_CARD_RP;
            snprintf(card->name, sizeof card->name, "RP%u", card->log_slot);
            break;
        case NODEID_SLOT_KIND_FC:
            card->cm_card_type = SIMROUTER_CM_CARD_FC;
            snprintf(card->name, sizeof card->name, "FC%u", card->log_slot);
            break;
        default:
            card->cm_card_type = SIMROUTER_CM_CARD_LC;
            snprintf(card->name, sizeof card->name, "LC%u", card->log_slot);
            break;
        }
    }

    // No card declared before holds the card's slot or address.
    bool place_is_free(const simrouter_card_t &card) {
        // Compares with each card read so far, within the rack for the slot but across the whole
        // router for the address. Since simrouter_card_in_slot stops at its first match, it
        // depends on slots being unique.
        for (const simrouter_card_t &other : r_->cards) {
            if (other.rack == card.rack && other.phy_slot == card.phy_slot)
                return fail("card %s: slot %u of rack %u already holds %s", card.location, card.phy_slot, card.rack,
                            other.location);
            if (other.ip == card.ip) return fail("card %s: address already used by %s", card.location, other.location);
        }
        return true;
    }

    // Works in order: location, declared rack, keys, defaults, values, then clashes with other
    // cards. The card enters the vector and its index at the very end.
    bool parse_card(const Words &words) {
        if (words.size() < 2) return fail("usage: card <location> slot=<n> ip=127.<x>.<y>.<z> [key=value...]");
        if (r_->cards.size() >= SIMROUTER_MAX_CARDS) return fail("more than %d cards", SIMROUTER_MAX_CARDS);
        simrouter_card_t card = {};
        card.line = line_no_;
        if (!parse_location(words[1], &card.node)) return false;
        nodeid_t rack_id;
        uint32_t rack_kind, rack_index;
        nodeid_extract_fields(card.node, &rack_id, nullptr, nullptr);
        nodeid_extract_fields2(card.node, &rack_kind, &rack_index, &card.slot_kind, &card.log_slot, nullptr);
        card.rack = rack_id;
        copy_text(card.location, sizeof card.location, location_text(card.node));
        // Makes order in the file matter: the rack statement has to come before the cards in it.
        if (!r_->rack_index.count(card.rack))
            return fail("card %s: rack %u is not declared above", card.location, card.rack);
        if (r_->card_index.count(card.node)) return fail("card %s declared twice", card.location);
        std::unordered_map<std::string_view, std::string_view> keys;
        if (!parse_keys(words, 2, {"slot", "ip", "pd", "name", "serial", "hw", "role", "state", "present"}, &keys))
            return false;
        // After this loop keys.at("ip") further down cannot throw.
        for (const char *required : {"slot", "ip"})
            if (!keys.count(required)) return fail("card %s needs %s=", card.location, required);
        // Must run before the name key is read, because it fills in the default that the key may
        // replace. The card type it sets also decides whether pd is needed.
        name_by_kind(&card);
        if (card.cm_card_type != SIMROUTER_CM_CARD_RP && !keys.count("pd"))
            return fail("card %s needs pd= (its platform card type)", card.location);
        // Defaults again: a card is present and operational unless its keys say otherwise.
        card.state = SIMROUTER_CARD_STATE_OPERATIONAL;
        card.present = 1;
        if (!number(keys, "slot", 255, &card.phy_slot) || !number(keys, "pd", UINT32_MAX, &card.pd_card_type) ||
            !text(keys, "name", card.name) || !text(keys, "serial", card.serial) ||
            !yes_no(keys, "present", &card.present) || !parse_ip(keys.at("ip"), &card.ip))
            return false;
        if (auto it = keys.find("hw"); it != keys.end() && !parse_hw(it->second, &card)) return false;
        if (auto it = keys.find("role"); it != keys.end()) {
            std::string role(it->second);
            // The length test keeps out the one-digit form that simrouter_role_parse also accepts,
            // so a description has to spell the role out.
            if (role.size() < 2 || simrouter_role_parse(role.c_str(), &card.role) != SIMROUTER_OK)
                return fail("role: active, standby or none");
        }
        if (auto it = keys.find("state");
            it != keys.end() && simrouter_card_state_parse(std::string(it->second).c_str(), &card.state) != 0)
            return fail("state: a number 0..255 or a state name such as operational");
        if (!place_is_free(card)) return false;
        r_->card_index.emplace(card.node, r_->cards.size());
        r_->cards.push_back(card);
        return true;
    }

    // Any host of the loopback network (all of 127/8 reaches this machine), so that a router of more
    // than 254 nodes has an address for each; not the network's first or last address.
    bool parse_ip(std::string_view text, uint32_t *ip) {
        uint32_t value = 0;
        std::string_view rest = text;
        bool ok = true;
        for (int i = 0; i < 4 && ok; i++) {
            const size_t dot = rest.find('.');
            const std::string_view part = rest.substr(0, dot);
            uint32_t byte = 0;
            // The first three parts must be followed by a dot and the fourth must not. So
            // "127.0.1" fails at its third part and "127.0.0.1.5" at its fourth.
            ok = (dot == std::string_view::npos) == (i == 3) && part.size() <= 3 && part.substr(0, 2) != "0x" &&
                 parse_u32(part, 255, &byte);
            value = value << 8 | byte;
            if (dot != std::string_view::npos) rest.remove_prefix(dot + 1);
        }
        if (!ok || value >> 24 != 0x7f || (value & 0xffffffu) == 0 || (value & 0xffffffu) == 0xffffffu)
            return fail("ip: '%.*s' is not a loopback address 127.0.0.1 .. 127.255.255.254",
                        static_cast<int>(text.size()), text.data());
        *ip = value;
        return true;
    }

    bool parse_hw(std::string_view text, simrouter_card_t *card) {
        // Splits at the first dot. In "1.2.3" the minor part would be "2.3", which parse_u32
        // refuses because of the second dot.
        size_t dot = text.find('.');
        if (dot == std::string_view::npos || !parse_u32(text.substr(0, dot), 255, &card->hw_major) ||
            !parse_u32(text.substr(dot + 1), 255, &card->hw_minor))
            return fail("hw: <major>.<minor>, each 0..255");
        return true;
    }

    // "<location>/<asic>/<link>" or "<location>/<asic>/<first>-<last>".
    bool parse_end(std::string_view word, simrouter_link_end_t *end, uint32_t *count) {
        // Works from the right, since the card location itself contains a slash. "0/FC0/1/4-7"
        // splits into card 0/FC0, ASIC 1 and links 4 to 7, giving first link 4 and a count of 4.
        size_t last = word.rfind('/');
        // Without the test for 0, last - 1 would wrap around and search the whole word again. An
        // empty location is refused next, so the empty initial value of last_location_ never
        // counts as a match.
        size_t mid = last == std::string_view::npos || last == 0 ? std::string_view::npos : word.rfind('/', last - 1);
        if (mid == std::string_view::npos || mid == 0)
            return fail("link end '%.*s' is not <card>/<asic>/<link>", static_cast<int>(word.size()), word.data());
        // Wiring lines name the same card over and over.
        const std::string_view location = word.substr(0, mid);
        if (location != last_location_) {
            nodeid_t node;
            if (!parse_location(location, &node)) return false;
            if (r_->card_index.find(node) == r_->card_index.end())
                return fail("link end '%.*s': card %s is not declared above", static_cast<int>(word.size()),
                            word.data(), location_text(node).c_str());
            // Remembered only after the card was found declared, so a hit can skip both the
            // conversion and the lookup. Cards are never removed during a parse, which keeps the
            // remembered node valid.
            last_location_.assign(location);
            last_node_ = node;
        }
        end->card = last_node_;
        if (!parse_u32(word.substr(mid + 1, last - mid - 1), SIMROUTER_MAX_ASIC, &end->asic))
            return fail("link end '%.*s': ASIC is not 0..%d", static_cast<int>(word.size()), word.data(),
                        SIMROUTER_MAX_ASIC);
        std::string_view links = word.substr(last + 1);
        size_t dash = links.find('-');
        uint32_t first, final_link;
        if (!parse_u32(links.substr(0, dash), SIMROUTER_MAX_LINK, &first) ||
            (dash != std::string_view::npos && !parse_u32(links.substr(dash + 1), SIMROUTER_MAX_LINK, &final_link)))
            return fail("link end '%.*s': link is not 0..%d or a range of them", static_cast<int>(word.size()),
                        word.data(), SIMROUTER_MAX_LINK);
        // A single link is a range of one, so the rest of the code needs no special case.
        if (dash == std::string_view::npos) final_link = first;
        if (final_link < first)
            return fail("link end '%.*s': range runs backwards", static_cast<int>(word.size()), word.data());
        // Both ends of the range are inclusive, hence the extra 1 in the count; it is at least 1
        // because backward ranges were refused.
        end->link = first;
        *count = final_link - first + 1;
        return true;
    }

    // Pairs two ranges of equal length in step: links 0-3 on one side and 8-11 on the other become
    // 0 to 8, 1 to 9, 2 to 10 and 3 to 11. All of them carry the line number of this statement.
    bool parse_link(const Words &words) {
        if (words.size() != 3) return fail("usage: link <card>/<asic>/<link> <card>/<asic>/<link>");
        simrouter_link_t link = {};
        link.line = line_no_;
        uint32_t count_a, count_b;
        if (!parse_end(words[1], &link.a, &count_a) || !parse_end(words[2], &link.b, &count_b)) return false;
        if (count_a != count_b) return fail("link ranges of %u and %u links", count_a, count_b);
        // Checked for the whole range before anything is added, so the limit holds within a range
        // too.
        if (r_->links.size() + count_a > SIMROUTER_MAX_LINKS) return fail("more than %u links", SIMROUTER_MAX_LINKS);
        for (uint32_t i = 0; i < count_a; i++) {
            simrouter_link_t one = link;
            one.a.link += i;
            one.b.link += i;
            // Compared for each pair after the offset is added. It also means that one link never
            // holds the same end twice, so a repeated end always comes from two different links.
            if (end_key(one.a) == end_key(one.b))
                return fail("%s/%u/%u is wired to itself", location_text(one.a.card).c_str(), one.a.asic, one.a.link);
            // Ends wired twice are found once all are read (first_rewired_end).
            const auto index = static_cast<uint32_t>(r_->links.size());
            // Both ends carry the same link position, which leads from either end back to the
            // whole link.
            r_->ends.emplace_back(end_key(one.a), index);
            r_->ends.emplace_back(end_key(one.b), index);
            r_->links.push_back(one);
        }
        return true;
    }

public:
    // What the description keeps of the parse: the ends sorted, no spare room.
    void finish() {
        // Does not sort: parse has already done that, so this must follow a successful parse.
        // Trimming matters because the vectors grew by repeated appending and may hold unused
        // capacity.
        r_->ends.shrink_to_fit();
        r_->links.shrink_to_fit();
        r_->cards.shrink_to_fit();
    }

private:
    // Sorts the ends read so far by end, each end's links in the order they
    // were read, and reports the end whose second wiring was read first, as
    // reading the file line by line meets it: false when there is none.
    bool first_rewired_end() {
        std::vector<std::pair<uint64_t, uint32_t>> &ends = r_->ends;
        // The sort puts equal ends side by side, and being stable it keeps each group in reading
        // order. The loop below relies on both.
        sort_ends(ends);
        // Order of reading: the link, then its a end before its b end.
        auto read_at = [this](const std::pair<uint64_t, uint32_t> &e) {
            const simrouter_link_t &l = r_->links[e.second];
            // Doubles the link position and adds 1 for the b end, giving a single number in
            // reading order. The b end of link 3 is 7 and the a end of link 4 is 8.
            return uint64_t{e.second} << 1 | (end_key(l.a) == e.first ? 0u : 1u);
        };
        size_t found = ends.size();
        uint64_t found_at = UINT64_MAX;
        for (size_t i = 1; i < ends.size(); i++) {
            // Stops at the second entry of each group of equal ends. The first is the original
            // wiring, and a third or later one was read after the second, so it cannot be the
            // earliest fault.
            if (ends[i].first != ends[i - 1].first || (i >= 2 && ends[i - 2].first == ends[i].first)) continue;
            const uint64_t at = read_at(ends[i]);
            if (at < found_at) {
                found_at = at;
                found = i;
            }
        }
        if (found == ends.size()) return false;
        const simrouter_link_t &again = r_->links[ends[found].second];
        // The lowest bit of the reading position tells which side of the link was the repeated
        // one.
        const simrouter_link_end_t &end = (found_at & 1) == 0 ? again.a : again.b;
        // fail_on returns false, so the negation reports that an end was found. The entry just
        // before found is the first wiring of the same end, which supplies the line quoted in the
        // message.
        return !fail_on(again.line, "%s/%u/%u is already wired on line %u", location_text(end.card).c_str(), end.asic,
                        end.link, r_->links[ends[found - 1].second].line);
    }

    // A stable radix sort by end, a byte at a time, over the bytes in which
    // ends differ: ends of one card come in runs, so few bytes vary.
    static void sort_ends(std::vector<std::pair<uint64_t, uint32_t>> &ends) {
        if (ends.size() < 2) return;
        constexpr int kBytes = 8;
        std::vector<std::array<uint32_t, 256>> count(kBytes);
        // All eight histograms are taken in one pass. They stay valid through the later passes,
        // because reordering entries does not change how often a byte value occurs.
        for (const auto &e : ends)
            for (int b = 0; b < kBytes; b++) count[b][(e.first >> (8 * b)) & 0xff]++;
        std::vector<std::pair<uint64_t, uint32_t>> spare(ends.size());
        for (int b = 0; b < kBytes; b++) {
            std::array<uint32_t, 256> &c = count[b];
            // If one value accounts for all entries, this byte is the same everywhere and the pass
            // would change nothing.
            if (*std::max_element(c.begin(), c.end()) == ends.size()) continue;
            uint32_t sum = 0;
            // Turns counts into starting positions: counts 2, 3, 1 become 0, 2, 5. The exchange
            // stores the running sum and hands back the old count to add to it.
            for (uint32_t &n : c) sum += std::exchange(n, sum);
            // Entries are placed in their current order and each slot then moves on by one, which
            // makes the pass stable. Sorting from the lowest byte up depends on that, or a later
            // pass would undo the earlier ones.
            for (const auto &e : ends) spare[c[(e.first >> (8 * b)) & 0xff]++] = e;
            ends.swap(spare);
        }
    }

    // Borrowed: simrouter_parse creates the router and deletes it if the parse fails.
    simrouter_s *r_;
    Words words_;
    std::string last_location_;  // the card of the last link end read
    nodeid_t last_node_ = 0;
    std::string source_;
    // Counts from 1 once reading starts; it is still 0 when the size limit refuses the text.
    uint32_t line_no_ = 0;
    bool seen_router_ = false;
    std::string error_;
};

std::mutex g_default_mutex;
// Null until a load succeeds. Read and written under g_default_mutex.
simrouter_t *g_default = nullptr;

template <class T>
int copy_at(const simrouter_t *r, const std::vector<T> &v, uint32_t i, T *out) {
    // The router is checked here too, but callers must test it first, because naming its vector as
    // an argument already dereferences it.
    if (r == nullptr || out == nullptr) return SIMROUTER_EINVAL;
    // The element is copied out under the lock, so the caller gets one consistent snapshot that
    // later setter calls do not change.
    std::lock_guard<std::mutex> lock(r->mutex);
    if (i >= v.size()) return SIMROUTER_ENOENT;
    *out = v[i];
    return SIMROUTER_OK;
}

}  // namespace

FABRIC_C_BEGIN

FABRIC_API int simrouter_parse(const char *text, size_t len, const char *source, simrouter_t **out, char *err,
                               size_t errlen) {
    // Null text is fine with length 0 and is read as an empty description. out is written on
    // success alone, and the caller then owns the router and releases it with simrouter_free.
    if ((text == nullptr && len > 0) || out == nullptr) {
        set_err(err, errlen, "no text or no output");
        return SIMROUTER_EINVAL;
    }
    simrouter_s *r = new (std::nothrow) simrouter_s;
    if (r == nullptr) {
        set_err(err, errlen, "out of memory");
        return SIMROUTER_ENOMEM;
    }
    std::string name = source != nullptr ? source : "router";
    std::string_view all(text != nullptr ? text : "", len);
    if (size_t nul = all.find('\0'); nul != std::string_view::npos) {
        size_t line = std::count(all.begin(), all.begin() + nul, '\n') + 1;
        set_err(err, errlen, name + ":" + std::to_string(line) + ": NUL byte");
        delete r;
        return SIMROUTER_EINVAL;
    }
    Parser parser(r, name);
    bool ok;
    // Running out of memory while parsing becomes an error code here, so that the exception does
    // not travel on into a C caller.
    try {
        ok = parser.parse(all);
        if (ok) parser.finish();
    } catch (const std::bad_alloc &) {
        delete r;
        set_err(err, errlen, "out of memory");
        return SIMROUTER_ENOMEM;
    }
    if (!ok) {
        set_err(err, errlen, parser.error());
        delete r;
        return SIMROUTER_EINVAL;
    }
    *out = r;
    return SIMROUTER_OK;
}

FABRIC_API int simrouter_load(const char *path, simrouter_t **out, char *err, size_t errlen) {
    if (path == nullptr || out == nullptr) {
        set_err(err, errlen, "no path or no output");
        return SIMROUTER_EINVAL;
    }
    FILE *f = fopen(path, "rb");
    if (f == nullptr) {
        // Saved at once, since building the message may allocate and change errno.
        int e = errno;
        set_err(err, errlen, std::string(path) + ": " + strerror(e));
        // A missing file has its own code, so callers can tell it from one that exists but cannot
        // be opened.
        return e == ENOENT ? SIMROUTER_ENOENT : SIMROUTER_EIO;
    }
    std::string text;
    char buf[65536];
    size_t n;
    bool too_big = false;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
        // Checked before appending, so reading stops at the first block that would pass the limit
        // and text never grows beyond it.
        if (text.size() + n > SIMROUTER_MAX_FILE) {
            too_big = true;
            break;
        }
        text.append(buf, n);
    }
    bool failed = ferror(f) != 0;
    fclose(f);
    if (failed || too_big) {
        set_err(err, errlen, std::string(path) + (too_big ? ": larger than 64 MiB" : ": read error"));
        return too_big ? SIMROUTER_EINVAL : SIMROUTER_EIO;
    }
    return simrouter_parse(text.data(), text.size(), path, out, err, errlen);
}

// The environment variable wins over the default path; set but empty, it counts as unset.
FABRIC_API int simrouter_path(char *buf, size_t len) {
    if (buf == nullptr || len == 0) return SIMROUTER_EINVAL;
    const char *env = getenv(SIMROUTER_PATH_ENV);
    if (env != nullptr && env[0] != '\0') {
        // A path that does not fit is an error, as copy_text would shorten it to the name of some
        // other file.
        if (strlen(env) >= len) return SIMROUTER_EINVAL;
        copy_text(buf, len, env);
        return SIMROUTER_OK;
    }
    return fabric_path(SIMROUTER_DEFAULT_PATH, buf, len) != nullptr ? SIMROUTER_OK : SIMROUTER_EINVAL;
}

FABRIC_API int simrouter_default(simrouter_t **out, char *err, size_t errlen) {
    if (out == nullptr) return SIMROUTER_EINVAL;
    // Held during the load as well, so threads that arrive together wait and then share one router
    // instead of each reading the file.
    std::lock_guard<std::mutex> lock(g_default_mutex);
    if (g_default == nullptr) {
        char path[4096];
        if (simrouter_path(path, sizeof path) != SIMROUTER_OK) {
            set_err(err, errlen, "router description path too long");
            return SIMROUTER_EINVAL;
        }
        // A failed load leaves g_default null, so the next call tries again. A loaded router is
        // shared by all callers and must not be freed by them, because later calls hand out the
        // same pointer.
        int rc = simrouter_load(path, &g_default, err, errlen);
        if (rc != SIMROUTER_OK) return rc;
    }
    *out = g_default;
    return SIMROUTER_OK;
}

FABRIC_API void simrouter_test_reset_default(void) {
    std::lock_guard<std::mutex> lock(g_default_mutex);
    // Pointers handed out by simrouter_default before this are invalid afterwards. The next call
    // there loads the description afresh; resetting twice is harmless, as deleting null does
    // nothing.
    simrouter_free(g_default);
    g_default = nullptr;
}

FABRIC_API void simrouter_free(simrouter_t *router) { delete router; }

FABRIC_API const char *simrouter_name(const simrouter_t *router) {
    return router != nullptr ? router->name.c_str() : "";
}

FABRIC_API uint32_t simrouter_rack_count(const simrouter_t *router) {
    return router != nullptr ? static_cast<uint32_t>(router->racks.size()) : 0;
}

FABRIC_API int simrouter_rack_at(const simrouter_t *router, uint32_t i, simrouter_rack_t *out) {
    return router != nullptr ? copy_at(router, router->racks, i, out) : SIMROUTER_EINVAL;
}

FABRIC_API int simrouter_rack_get(const simrouter_t *router, uint32_t rack, simrouter_rack_t *out) {
    if (router == nullptr) return SIMROUTER_EINVAL;
    // Needs no lock, since the index does not change after parsing. The rack itself is copied
    // under the lock in copy_at.
    auto it = router->rack_index.find(rack);
    return it == router->rack_index.end() ? SIMROUTER_ENOENT : copy_at(router, router->racks, it->second, out);
}

FABRIC_API uint32_t simrouter_card_count(const simrouter_t *router) {
    return router != nullptr ? static_cast<uint32_t>(router->cards.size()) : 0;
}

FABRIC_API int simrouter_card_at(const simrouter_t *router, uint32_t i, simrouter_card_t *out) {
    return router != nullptr ? copy_at(router, router->cards, i, out) : SIMROUTER_EINVAL;
}

FABRIC_API int simrouter_card_get(const simrouter_t *router, nodeid_t node, simrouter_card_t *out) {
    if (router == nullptr) return SIMROUTER_EINVAL;
    // Any instance of the card's node id finds it, because card_key reduces the id to the form
    // used in the index.
    auto it = router->card_index.find(card_key(node));
    return it == router->card_index.end() ? SIMROUTER_ENOENT : copy_at(router, router->cards, it->second, out);
}

FABRIC_API int simrouter_card_find(const simrouter_t *router, const char *location, simrouter_card_t *out) {
    nodeid_t node;
    if (router == nullptr || location == nullptr || nodeid_from_str_external(location, &node) != NODEID_OK)
        return SIMROUTER_EINVAL;
    return simrouter_card_get(router, node, out);
}

FABRIC_API int simrouter_card_in_slot(const simrouter_t *router, uint32_t rack, uint32_t phy_slot,
                                      simrouter_card_t *out) {
    if (router == nullptr || out == nullptr) return SIMROUTER_EINVAL;
    std::lock_guard<std::mutex> lock(router->mutex);
    // A linear search, as there is no index by physical slot. A card marked as not present is
    // still returned, so callers have to look at its present field.
    for (const simrouter_card_t &card : router->cards) {
        if (card.rack == rack && card.phy_slot == phy_slot) {
            *out = card;
            return SIMROUTER_OK;
        }
    }
    return SIMROUTER_ENOENT;
}

FABRIC_API uint32_t simrouter_link_count(const simrouter_t *router) {
    return router != nullptr ? static_cast<uint32_t>(router->links.size()) : 0;
}

FABRIC_API int simrouter_link_at(const simrouter_t *router, uint32_t i, simrouter_link_t *out) {
    return router != nullptr ? copy_at(router, router->links, i, out) : SIMROUTER_EINVAL;
}

FABRIC_API int simrouter_link_peer(const simrouter_t *router, nodeid_t card, uint32_t asic, uint32_t link,
                                   simrouter_link_end_t *peer) {
    // The range checks protect the key: link 256 on ASIC 0 would pack to the same number as link 0
    // on ASIC 1 and find the wrong wire.
    if (router == nullptr || peer == nullptr || asic > SIMROUTER_MAX_ASIC || link > SIMROUTER_MAX_LINK)
        return SIMROUTER_EINVAL;
    simrouter_link_end_t end = {card_key(card), asic, link};
    const uint64_t key = end_key(end);
    // Position 0 is the smallest second value, so the search lands on the first entry with this
    // key if there is one. No lock is taken, as links and ends stay fixed after parsing.
    auto it = std::lower_bound(router->ends.begin(), router->ends.end(), std::make_pair(key, uint32_t{0}));
    if (it == router->ends.end() || it->first != key) return SIMROUTER_ENOENT;
    const simrouter_link_t &l = router->links[it->second];
    *peer = end_key(l.a) == end_key(end) ? l.b : l.a;
    return SIMROUTER_OK;
}

FABRIC_API int simrouter_set_card_state(simrouter_t *router, nodeid_t card, int present, uint32_t state) {
    if (router == nullptr) return SIMROUTER_EINVAL;
    auto it = router->card_index.find(card_key(card));
    if (it == router->card_index.end()) return SIMROUTER_ENOENT;
    std::lock_guard<std::mutex> lock(router->mutex);
    // Any nonzero value is stored as 1. Presence and state change under one lock, so a reader
    // never sees the new one paired with the old other. The card's links stay as they are.
    router->cards[it->second].present = present != 0;
    router->cards[it->second].state = state;
    return SIMROUTER_OK;
}

FABRIC_API int simrouter_set_card_role(simrouter_t *router, nodeid_t card, uint32_t role) {
    // Refuses values above the last role, whereas an unknown card gives a not-found code.
    if (router == nullptr || role > SIMROUTER_ROLE_STANDBY) return SIMROUTER_EINVAL;
    auto it = router->card_index.find(card_key(card));
    if (it == router->card_index.end()) return SIMROUTER_ENOENT;
    std::lock_guard<std::mutex> lock(router->mutex);
    router->cards[it->second].role = role;
    return SIMROUTER_OK;
}

FABRIC_API int simrouter_set_rack_present(simrouter_t *router, uint32_t rack, int present) {
    if (router == nullptr) return SIMROUTER_EINVAL;
    auto it = router->rack_index.find(rack);
    if (it == router->rack_index.end()) return SIMROUTER_ENOENT;
    std::lock_guard<std::mutex> lock(router->mutex);
    // Changes the rack alone; the cards in it keep their own present flags.
    router->racks[it->second].present = present != 0;
    return SIMROUTER_OK;
}

FABRIC_API const char *simrouter_role_name(uint32_t role) {
    switch (role) {
    case SIMROUTER_ROLE_NONE:
        return "none";
    case SIMROUTER_ROLE_ACTIVE:
        return "active";
    case SIMROUTER_ROLE_STANDBY:
        return "standby";
    default:
        return "?";
    }
}

FABRIC_API int simrouter_role_parse(const char *text, uint32_t *role) {
    if (text == nullptr || role == nullptr) return SIMROUTER_EINVAL;
    std::string_view t(text);
    // Accepts a role's name or the single digit of its value. The loop needs the role constants to
    // be consecutive, with none first and standby last, and the digit form needs them to stay
    // below 10.
    for (uint32_t r = SIMROUTER_ROLE_NONE; r <= SIMROUTER_ROLE_STANDBY; r++) {
        if (t == simrouter_role_name(r) || (t.size() == 1 && t[0] == static_cast<char>('0' + r))) {
            *role = r;
            return SIMROUTER_OK;
        }
    }
    return SIMROUTER_EINVAL;
}

FABRIC_API int simrouter_card_state_parse(const char *text, uint32_t *state) {
    if (text == nullptr || state == nullptr) return SIMROUTER_EINVAL;
    // Starts at 1 because entry 0 is null and must not reach strcmp.
    for (uint32_t s = 1; s < kStateNames.size(); s++) {
        if (strcmp(text, kStateNames[s]) == 0) {
            *state = s;
            return SIMROUTER_OK;
        }
    }
    // Text that is no known name is tried as a number, so "5" and "operational" give the same
    // state.
    return parse_u32(text, 255, state) ? SIMROUTER_OK : SIMROUTER_EINVAL;
}

FABRIC_API int simrouter_card_state_name(uint32_t state, char *buf, size_t len) {
    if (buf == nullptr || len == 0) return SIMROUTER_EINVAL;
    // States without a name are printed as numbers, so 0 gives "0" and 12 gives "12".
    // simrouter_card_state_parse reads either form back for states up to 255.
    int n = state < kStateNames.size() && kStateNames[state] != nullptr ? snprintf(buf, len, "%s", kStateNames[state])
                                                                        : snprintf(buf, len, "%u", state);
    // snprintf returns the length the full text needs, so a result of len or more means it was
    // cut. The buffer then holds the shortened text along with the error.
    return n >= 0 && static_cast<size_t>(n) < len ? SIMROUTER_OK : SIMROUTER_EINVAL;
}

FABRIC_API int simrouter_ip_text(uint32_t ip, char *buf, size_t len) {
    if (buf == nullptr || len == 0) return SIMROUTER_EINVAL;
    int n = snprintf(buf, len, "%u.%u.%u.%u", ip >> 24, (ip >> 16) & 0xff, (ip >> 8) & 0xff, ip & 0xff);
    return n >= 0 && static_cast<size_t>(n) < len ? SIMROUTER_OK : SIMROUTER_EINVAL;
}

FABRIC_C_END
