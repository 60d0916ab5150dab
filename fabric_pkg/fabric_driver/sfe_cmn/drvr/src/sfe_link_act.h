// What the link state machines, their actions and the quarantine share:
// record lookup, the platform's answers they all ask, the isolation control
// and the texts of the link-error messages.
#ifndef SFE_LINK_ACT_H
#define SFE_LINK_ACT_H

#include <stddef.h>
#include <stdint.h>

#include "sfe_fsdb.h"
#include "sfe_link_mgmt.h"

namespace sfe_lm {

constexpr uint32_t kRxStates = SFE_RX_ST_COUNT;
constexpr uint32_t kTxStates = SFE_TX_ST_COUNT;
constexpr uint32_t kEvents = SFE_RX_EV_COUNT;
constexpr uint32_t kAdminUp = SFE_LINK_ADMIN_UP;
constexpr uint32_t kAdminDown = SFE_LINK_ADMIN_DN;
constexpr uint32_t kAdminMaint = SFE_LINK_ADMIN_MT;
constexpr uint32_t kAdminEr = SFE_LINK_ADMIN_ER;
constexpr uint32_t kAdminEra = SFE_LINK_ADMIN_ERA;
constexpr uint32_t kOperUp = SFE_LINK_OPER_UP;
constexpr uint32_t kOperDown = SFE_LINK_OPER_DN;
constexpr uint32_t kOperEr = SFE_LINK_OPER_ER;
constexpr uint32_t kOperErc = SFE_LINK_OPER_ERC;
constexpr uint32_t kOperPsh = SFE_LINK_OPER_PSH;
constexpr uint32_t kNoCdr = SFE_CDR_NONE;

// The records of a unit and link, null outside the driver record.
sfe_device_ctx_t *dev_of(uint32_t unit);
sfe_rx_link_t *rx_of(uint32_t unit, uint32_t link);
sfe_tx_link_t *tx_of(uint32_t unit, uint32_t link);

// The platform asks the RX side to request TX recovery in band.
bool in_band();
// The platform's CDR type of a link end (1 lane-reset status, 2 optics only).
int32_t cdr_type(uint32_t unit, uint32_t link, const sfe_link_info_t &end);

// Fabric link control 7 (1 isolate, 0 unisolate) behind the SDK thread
// check; a failure is traced with the given format (unit, link, rv, ctxrc).
bool isolate_link(uint32_t unit, uint32_t link, int isolate, int tp);

// "%X/FC%d/%d/%d" of an RX link end.
void location(const sfe_rx_link_t &rx, char *out, size_t size);
// Raises LINK_ERROR with text.
void raise_link_error(const char *text);

void set_bit(uint64_t *words, uint32_t link);

inline void set_fsm_state(sfe_rx_link_t *rx, uint32_t state, uint32_t event, const char *caller) {
    set_rx_fsm_set_state(rx, state, event, caller);
}
inline void set_fsm_state(sfe_tx_link_t *tx, uint32_t state, uint32_t event, const char *caller) {
    set_tx_fsm_set_state(tx, state, event, caller);
}
inline void start_timer(sfe_rx_link_t *rx, uint32_t timer) { sfe_rx_fsm_timer_start(rx, timer); }
inline void start_timer(sfe_tx_link_t *tx, uint32_t timer) { sfe_tx_fsm_timer_start(tx, timer); }

// rec after it entered state with timer running (0: none); null stays null.
template <class R>
R *enter(R *rec, uint32_t state, uint32_t timer, uint32_t event, const char *caller) {
    if (rec == nullptr) return nullptr;
    set_fsm_state(rec, state, event, caller);
    start_timer(rec, timer);
    return rec;
}

}  // namespace sfe_lm

#endif
