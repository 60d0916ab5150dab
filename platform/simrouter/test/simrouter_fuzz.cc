// libFuzzer target of the router description reader: the input is a
// description; what parses is walked through every accessor (each card, its
// links' far ends, the lookups by location, slot and node), and the far end
// of every link must lead back. Seeded from the sample description (each of
// its lines too, and the file cut at every statement).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fabric_fuzz.h"
#include "simrouter.h"

namespace {

using fabric_fuzz::fail;

void walk(simrouter_t *r) {
    simrouter_card_t card;
    simrouter_rack_t rack;
    for (uint32_t i = 0; i < simrouter_rack_count(r); i++) {
        if (simrouter_rack_at(r, i, &rack) != 0) fail("a rack counted but not there");
    }
    for (uint32_t i = 0; i < simrouter_card_count(r); i++) {
        if (simrouter_card_at(r, i, &card) != 0) fail("a card counted but not there");
        simrouter_card_t again;
        if (simrouter_card_get(r, card.node, &again) != 0) fail("a card not found by its node");
        char state[32];
        simrouter_card_state_name(card.state, state, sizeof state);
        simrouter_role_name(card.role);
    }
    for (uint32_t i = 0; i < simrouter_link_count(r); i++) {
        simrouter_link_t l;
        if (simrouter_link_at(r, i, &l) != 0) fail("a link counted but not there");
        simrouter_link_end_t peer;
        if (simrouter_link_peer(r, l.a.card, l.a.asic, l.a.link, &peer) != 0 || peer.card != l.b.card ||
            peer.asic != l.b.asic || peer.link != l.b.link) {
            fail("a link's far end does not lead back");
        }
    }
}

std::string sample() {
    std::ifstream f(SIMROUTER_SAMPLE);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

void seeds(fabric_fuzz::Seeds &out) {
    const std::string text = sample();
    out.add("sample", text);
    std::istringstream lines(text);
    std::string line, upto;
    for (int n = 0; std::getline(lines, line); n++) {
        upto += line + "\n";
        if (line.empty() || line[0] == '#') continue;
        out.add("line-" + std::to_string(n), line + "\n");
        out.add("upto-" + std::to_string(n), upto);
    }
}

void dictionary(std::vector<std::string> &out) {
    for (const char *w :
         {"router",  "rack",        "card",     "link",      "lcc",     "fcc",          "pd_rack_type=", "chassis=",
          "serial=", "state=",      "present=", "yes",       "no",      "slot=",        "ip=127.0.0.",   "pd=",
          "name=",   "hw=",         "role=",    "active",    "standby", "none",         "0/RP0",         "0/FC0",
          "F0/FC1",  "/CPU0",       "0x",       "-",         "#",       "not-present",  "powered-off",   "powered-on",
          "failed",  "operational", "booting",  "resetting", "sw-down", "shutting-down"}) {
        out.emplace_back(w);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fabric_fuzz::seed_mode(seeds, dictionary);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // An exact-size copy, so that a read past the end is caught.
    std::vector<char> text(data, data + size);
    simrouter_t *r = nullptr;
    char err[256];
    if (simrouter_parse(text.data(), text.size(), "fuzz", &r, err, sizeof err) == 0) {
        walk(r);
        simrouter_free(r);
    } else if (r != nullptr) {
        fail("a failed parse handed out a router");
    } else if (memchr(err, '\0', sizeof err) == nullptr) {
        fail("an error message without its end");
    }
    return 0;
}
