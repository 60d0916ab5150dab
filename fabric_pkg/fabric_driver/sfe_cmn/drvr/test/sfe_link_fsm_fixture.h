// What the link state machine tests share: units of one plane with link
// records set as a topology would leave them, the calls the machines make
// into the other link parts and the platform (recorded while a test runs;
// the real calls still run), platform answers a test gives instead, and the
// count tables put back after each test.
#ifndef SFE_LINK_FSM_FIXTURE_H
#define SFE_LINK_FSM_FIXTURE_H

#include <stdint.h>

#include <string>
#include <vector>

#include "sfe_link_mgmt.h"
#include "sfe_test_fixture.h"

namespace sfe_lm_test {

// The calls seen since the last take, one line each ("name unit link ..."):
// the ones the code under test makes, not those made inside them.
std::vector<std::string> take();
// While one lives on a thread, the spies on it record nothing.
struct Inside {
    Inside();
    ~Inside();
    Inside(const Inside &) = delete;
    Inside &operator=(const Inside &) = delete;
};
// While a test runs, the named platform call answers value without running.
void answer(const std::string &fn, int64_t value);

// The far end a link is wired to, and what it shares with others.
struct End {
    uint32_t rack = 0;
    uint32_t slot = 0;  // far-end physical slot
    uint32_t asic = 0;  // far-end ASIC instance
    uint32_t cxp = 255;
    uint32_t cdr_slice = 255, cdr_port = 255;          // local retimer
    uint32_t far_cdr_slice = 255, far_cdr_port = 255;  // far-end retimer
    uint32_t local_slot = 21;
};

// Before and after each test of the fixtures below.
void fsm_setup();
void fsm_teardown();

// Unit valid and up in plane, its links not optical (optical(u) makes them so).
void unit(uint32_t u, uint32_t plane = 0);
inline void optical(uint32_t u) { kolvane_info_p->device[u].asic_id.asic_type = 1; }
// A link up and idle on both sides, toward end.
void link(uint32_t u, uint32_t l, const End &end);
inline sfe_rx_link_t &rx(uint32_t u, uint32_t l) { return kolvane_info_p->device[u].rx_link[l]; }
inline sfe_tx_link_t &tx(uint32_t u, uint32_t l) { return kolvane_info_p->device[u].tx_link[l]; }
inline bool bit(const uint64_t *w, uint32_t l) { return (w[l / 64] >> (l % 64)) & 1u; }
// The lines of the link-FSM info and error buffers since the last call.
std::vector<std::string> info();
std::vector<std::string> errors();

// The records alone (DriverTest), or on a unit brought up on the simulated SDK (AsicTest).
template <class Base>
class Fixture : public Base {
protected:
    void SetUp() override {
        Base::SetUp();
        fsm_setup();
    }
    void TearDown() override {
        fsm_teardown();
        Base::TearDown();
    }
};
using FsmTest = Fixture<sfe_test::DriverTest>;

}  // namespace sfe_lm_test

#endif
