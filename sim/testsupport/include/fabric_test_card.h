/*
 * The card a test plays: a throw-away $FABRIC_ROOT holding a router
 * description, $FABRIC_NODE naming the card in it and $FABRIC_PCI_DUMP the
 * file of the card's simulated PCI bus. Header only; the user links
 * simrouter, and rebuilds the stand-ins that answer from the description
 * (pcibus_restore, ...) once the card is set up.
 */
#ifndef FABRIC_TEST_CARD_H
#define FABRIC_TEST_CARD_H

#include <stdlib.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fabric_test_root.h"
#include "fabric_test_text.h"
#include "simrouter_test.h"

namespace fabric_test {

// Sets an environment variable for the life of the object.
class EnvVar {
public:
    EnvVar(const char *name, const std::string &value) : name_(name) {
        if (const char *old = getenv(name)) {
            had_ = true;
            old_ = old;
        }
        setenv(name, value.c_str(), 1);
    }
    ~EnvVar() {
        if (had_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }
    EnvVar(const EnvVar &) = delete;
    EnvVar &operator=(const EnvVar &) = delete;

private:
    const char *name_;
    bool had_ = false;
    std::string old_;
};

// The environment of a fabric driver on node of the router under root, as the
// simulated router's processes have it, with extra variables; in force while kept.
inline std::vector<std::unique_ptr<EnvVar>> driver_env(const TempRoot &root, const std::string &node,
                                                       const std::vector<std::pair<std::string, std::string>> &extra) {
    std::vector<std::unique_ptr<EnvVar>> vars;
    vars.push_back(std::make_unique<EnvVar>("FABRIC_NODE", node));
    std::string file = node;
    for (char &c : file)
        if (c == '/') c = '_';
    vars.push_back(std::make_unique<EnvVar>("FABRIC_PCI_DUMP", root.path("/run/fabric/" + file + "-pci.dump")));
    for (const auto &e : extra) vars.push_back(std::make_unique<EnvVar>(e.first.c_str(), e.second));
    return vars;
}

class SimCard {
public:
    // The card at node of the router description text.
    SimCard(const char *node, const std::string &router)
        : node_("FABRIC_NODE", node), dump_("FABRIC_PCI_DUMP", root_.path("/run/fabric/test-pci.dump")) {
        root_.write("/etc/fabric/router.conf", router);
        simrouter_test_reset_default();
    }
    ~SimCard() { simrouter_test_reset_default(); }
    SimCard(const SimCard &) = delete;
    SimCard &operator=(const SimCard &) = delete;

    const TempRoot &root() const { return root_; }
    std::string dump_path() const { return root_.path("/run/fabric/test-pci.dump"); }

    // A description with one fabric card of pd card type pd at node "0/FC<slot - 21>".
    static std::string one_card_router(uint32_t pd, uint32_t phy_slot = 21) {
        return format(
            "rack 0 lcc pd_rack_type=0x60010001\n"
            "card 0/RP0 slot=27 ip=127.0.0.1 role=active\n"
            "card 0/FC%u slot=%u ip=127.0.0.5 pd=%u\n",
            phy_slot - 21, phy_slot, pd);
    }

private:
    TempRoot root_;
    EnvVar node_;
    EnvVar dump_;
};

}  // namespace fabric_test

#endif
