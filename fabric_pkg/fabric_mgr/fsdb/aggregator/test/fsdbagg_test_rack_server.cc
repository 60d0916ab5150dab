// A rack server of the process tests, driven by its standard input:
//
//   fsdbagg_test_rack_server <rack> <router description> [<control channel>]
//
// Finds the aggregator through the directory, registers for <rack> each
// time it connects (65535: as the standby aggregator), and reports the
// cards of its rack as the description wires them (fsdbagg_rack_server.h)
// when told, one command a line:
//   send <location>                        the card's topology as it stands
//   cut <location> <asic> <first>-<last>   those links of the card down, then sent
//   restore <location>                     every link of the card up, then sent
//   down <location>                        the card's ASICs down (a reload), then sent
//   up <location>                          the card's ASICs and links up (a fabric
//                                          card's planes up), then sent
//   version <n>                            its drivers' version, sent (and again
//                                          at each registration)
//   alter <n>                              the next n card-update echoes carry
//                                          another card admin state
// The same commands come on the control channel at the path given (the
// FPD reload stand-in's "down" and "up"); each is answered once sent.
// It prints one line per event (RackServer::report) and "ERROR <text>" for
// a command it cannot carry out. Ends at end of input.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "ctlchan.h"
#include "fsdbagg_rack_server.h"
#include "ktrail.h"
#include "loopa.h"

namespace {

using fsdbagg_test::CardTopology;
using fsdbagg_test::RackServer;

loopa_t *g_loop;
std::unique_ptr<RackServer> g_server;
uint32_t g_rack;
std::map<std::string, CardTopology> g_cards;  // as last sent
std::string g_input;
uint32_t g_version;  // of its drivers, once told

void say(const std::string &line) {
    printf("%s\n", line.c_str());
    fflush(stdout);
}

CardTopology *card(const std::string &location) {
    auto it = g_cards.find(location);
    if (it != g_cards.end()) return &it->second;
    CardTopology c;
    if (!fsdbagg_test::card_of_router(location.c_str(), &c)) return nullptr;
    return &g_cards.emplace(location, c).first->second;
}

void command(const std::string &line) {
    std::istringstream in(line);
    std::string verb, location;
    in >> verb >> location;
    if (verb.empty()) return;
    if (verb == "version" || verb == "alter") {
        const long n = strtol(location.c_str(), nullptr, 10);
        if (verb == "alter") {
            g_server->altered_echoes = static_cast<int>(n);
            say("ALTERED " + std::to_string(n));  // the caller's next step may race with this one
        } else if (g_version = static_cast<uint32_t>(n); g_server->send_driver_version(g_version) != 0) {
            say("ERROR send failed");
        }
        return;
    }
    CardTopology *c = card(location);
    if (c == nullptr) return say("ERROR no card " + location);
    if (verb == "cut") {
        uint32_t asic = 0, first = 0, last = 0;
        char dash = 0;
        if (!(in >> asic >> first >> dash >> last) || dash != '-')
            return say("ERROR usage: cut <location> <asic> <first>-<last>");
        for (auto &l : c->links)
            if (l.asic == asic && l.link >= first && l.link <= last) l.oper = FSDB_LINK_OPER_DN;
    } else if (verb == "restore") {
        for (auto &l : c->links) l.oper = FSDB_LINK_OPER_UP;
    } else if (verb == "down") {
        c->asic_oper = FSDB_ASIC_OPER_DOWN;
    } else if (verb == "up") {
        // Back from a reload, a fabric card reports its planes up.
        c->asic_oper = FSDB_ASIC_OPER_UP;
        if (c->card_type >= 3 && c->card_type <= 5) c->uc_plane_state = c->mc_plane_state = FSDB_PLANE_STATE_UP;
        for (auto &l : c->links) l.oper = FSDB_LINK_OPER_UP;
    } else if (verb != "send") {
        return say("ERROR unknown command " + verb);
    }
    if (g_server->send(*c) != 0) say("ERROR send failed");
}

void on_input(int fd, uint16_t, void *) {
    char buf[512];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) {
        g_server.reset();
        loopa_destroy(g_loop);
        return;
    }
    g_input.append(buf, static_cast<size_t>(n));
    for (size_t nl; (nl = g_input.find('\n')) != std::string::npos;) {
        const std::string line = g_input.substr(0, nl);
        g_input.erase(0, nl + 1);
        command(line);
    }
}

// A command of the control channel, as one of standard input.
int channel_command(int argc, char **argv, ctlchan_out_t *out, void *) {
    std::string line;
    for (int i = 0; i < argc; i++) line += std::string(i ? " " : "") + argv[i];
    say("CHANNEL " + line);
    command(line);
    ctlchan_print(out, "done");
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3 && argc != 4) {
        fprintf(stderr, "usage: %s <rack> <router description> [<control channel>]\n", argv[0]);
        return 2;
    }
    g_rack = static_cast<uint32_t>(strtoul(argv[1], nullptr, 0));
    setenv("FABRIC_ROUTER", argv[2], 1);
    ktrail_set_process_name("fsdbagg_test_rack_server");
    g_loop = loopa_create("fsdbagg-test-rack-server", 0);
    if (g_loop == nullptr) return 1;
    g_server = std::make_unique<RackServer>(g_loop);
    g_server->report = [](const std::string &line) {
        say(line);
        if (line == "CONNECTED") g_server->register_rack(g_rack);
        // An aggregator it registers with (a new active) learns its drivers' version.
        if (line.rfind("REGISTERED 1 ", 0) == 0 && g_version != 0) g_server->send_driver_version(g_version);
    };
    if (g_server->handle() == nullptr || g_server->connect() != 0) return 1;
    loopa_attach_fd(g_loop, STDIN_FILENO, 0, on_input, LOOPA_EV_READ, nullptr, 0, 0);
    ctlchan_t *ch = nullptr;
    if (argc == 4) {
        for (const char *verb : {"send", "down", "up"})
            ctlchan_register(verb, "<verb> <location>", channel_command, nullptr);
        ch = ctlchan_open(g_loop, argv[3]);
        if (ch == nullptr) return 1;
        say("CHANNEL " + std::string(ctlchan_path(ch)));
    }
    const int rc = loopa_block(g_loop) == 0 ? 0 : 1;
    if (ch != nullptr) ctlchan_close(ch);
    return rc;
}
