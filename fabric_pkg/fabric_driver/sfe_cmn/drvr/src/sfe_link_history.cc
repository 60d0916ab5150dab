// Link histories and their down-reason codes, the oper-state notification
// marks, the link status bitmaps and the per-unit event history.
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "fabric_quenby_private.h"
#include "sfe_asic.h"
#include "sfe_cards.h"
#include "sfe_info.h"
#include "sfe_links.h"
#include "sfe_trace.h"
#include "trevant.h"
#include "wardo.h"

namespace {

constexpr int kTp = SFE_TP_LINKS;

const char *const kRsxReqName[] = {"SFE_RSX_RESET_NIL", "SFE_RSX_RESET_HARD", "SFE_RSX_RESET_POWER_ON"};
const char *const kFsdbReqName[] = {"SFE_FSDB_ASIC_ADMIN_UP", "SFE_FSDB_ASIC_ADMIN_DOWN", "SFE_FSDB_ASIC_OPER_UP",
                                    "SFE_FSDB_ASIC_OPER_DOWN"};
const char *const kFgidReqName[] = {"SFE_FGID_ASIC_DOWNLOAD"};
const char *const kFgidFsmReqName[] = {"SFE_FGID_STATE_IDLE", "SFE_FGID_STATE_BUFFERING",
                                       "SFE_FGID_STATE_BASIC_DMA_INITIATED", "SFE_FGID_STATE_DMA_BUFFERING",
                                       "SFE_FGID_STATE_MAX"};
const char *const kPcieErrName[] = {"SFE_PCIE_AER_ERR"};

// Carries the length along with the names, so that sfe_event_value_name can bound a value before
// it indexes an array whose size it no longer sees.
struct NameTable {
    const char *const *names;
    uint32_t count;
};

// Takes N from the array itself, so a name added to one of the lists above raises the bound
// without a second edit.
template <size_t N>
constexpr NameTable table(const char *const (&names)[N]) {
    return {names, static_cast<uint32_t>(N)};
}

// Indexed by event type, so the rows must keep the same order as sfe_event_type_name; a row out of
// place would print names of another event's values.
const NameTable kEventValues[SFE_EVENT_TYPE_MAX] = {{sfe_access_state_en_name, SFE_ASIC_STATE_MAX},
                                                    {sfe_init_method_name, SFE_ASIC_INIT_MAX},
                                                    {sfe_access_state_en_name, SFE_ASIC_STATE_MAX},
                                                    {sfe_access_state_en_name, SFE_ASIC_STATE_MAX},
                                                    table(kRsxReqName),
                                                    table(kFsdbReqName),
                                                    table(kFgidReqName),
                                                    table(kFgidFsmReqName),
                                                    table(kPcieErrName)};

// Bounds both indexes before any pointer is formed, and the exported link functions rely on it as
// their only range check. The arguments are signed so that negative values are rejected too.
sfe_device_ctx_t *link_dev(int unit, int link) {
    if (unit < 0 || unit >= SFE_MAX_UNITS || link < 0 || link >= SFE_MAX_LINKS) return nullptr;
    return &kolvane_info_p->device[unit];
}

// True selects row 0 of sfe_rxlos_enum and false row 1. A unit without a card context counts as
// one without RXLOS support.
bool rx_los_row0(uint32_t unit) {
    const sfe_card_ctx_t *card = SFE_GET_CARD_PTR_FROM_ASIC_UNIT_NUM(unit);
    return card != nullptr && sfe_asic_hal_is_rxlos_supported(card->asic_class) != 0;
}

// A letter of a down-reason code: where it goes when its reason bit is set.
struct ReasonLetter {
    uint32_t bit;
    // Index into the 16-character code, so it must stay below 16; 10 to 15 belong to the flag
    // letters.
    int pos;
    char letter;
};

// The causes that explain a link by themselves; the first set one is written.
constexpr ReasonLetter kCauseLetters[] = {{SFE_DR_ISOLATED, 0, 'I'},
                                          {SFE_DR_UNUSED, 1, 'U'},
                                          {SFE_DR_PLANE_DOWN, 1, 'P'},
                                          {SFE_DR_CXP_ADMIN, 1, 'O'},
                                          {SFE_DR_ADMIN, 1, 'A'}};
// Each of these has a position of its own, so several faults can show side by side.
constexpr ReasonLetter kFaultLetters[] = {
    {SFE_DR_WRONG_FAR, 2, 'W'}, {SFE_DR_NOT_CONF, 3, 'N'}, {SFE_DR_TX_DOWN, 4, 'X'}, {SFE_DR_RX_DOWN, 5, 'D'}};
// Both letters share position 6, so the table is read with first_letter and E wins when both bits
// are set.
constexpr ReasonLetter kErrorLetters[] = {{SFE_DR_ERRORS, 6, 'E'}, {SFE_DR_ZERO, 6, 'Z'}};
// What of the MAC is missing, written only when there is a signal at all.
constexpr ReasonLetter kMacLetters[] = {{SFE_DR_NO_FEC, 7, 'F'}, {SFE_DR_NO_BLOCK, 8, 'B'}, {SFE_DR_NO_TOKEN, 9, 'T'}};

// Table order is priority: the scan stops at the first set bit. The result tells the caller
// whether a letter was written, which decides if the fault letters are wanted at all.
template <size_t N>
bool first_letter(const ReasonLetter (&letters)[N], uint32_t r, char *code) {
    for (const ReasonLetter &l : letters) {
        if (r & l.bit) {
            code[l.pos] = l.letter;
            return true;
        }
    }
    return false;
}

template <size_t N>
void each_letter(const ReasonLetter (&letters)[N], uint32_t r, char *code) {
    for (const ReasonLetter &l : letters) {
        if (r & l.bit) code[l.pos] = l.letter;
    }
}

void fault_letters(uint32_t r, char *code) {
    each_letter(kFaultLetters, r, code);
    (void)first_letter(kErrorLetters, r, code);
    // V and F both use position 7. Without a signal the MAC letters are skipped altogether, so V
    // can't be overwritten.
    if (r & SFE_DR_NO_SIGNAL) {
        code[7] = 'V';
    } else {
        each_letter(kMacLetters, r, code);
    }
}

// A link with signal (event bit 0x2): what of the MAC is missing, or no signal after all.
uint32_t signal_reason(uint32_t unit, uint32_t rx_event) {
    // The mask of event bits that stand for a usable signal depends on whether the ASIC supports
    // RXLOS. All of its bits have to be set, not just one.
    const uint32_t m = sfe_rxlos_enum[rx_los_row0(unit) ? 0 : 1][1];
    if ((rx_event & m) != m) return SFE_DR_NO_SIGNAL;
    // The missing parts add up. An event word with 0x40 and 0x80 set but 0x20 clear gives
    // SFE_DR_NO_BLOCK alone, shown as B at position 8; with all three set the reason is 0 and the
    // code stays dots.
    uint32_t r = 0;
    if (!(rx_event & 0x40)) r |= SFE_DR_NO_FEC;
    if (!(rx_event & 0x80)) r |= SFE_DR_NO_TOKEN;
    if (!(rx_event & 0x20)) r |= SFE_DR_NO_BLOCK;
    return r;
}

// The first rule that applies gives the reason word.
uint32_t down_reason(uint32_t plane_down, uint32_t rx_event, uint32_t tx_event, uint8_t optical, uint32_t rx_fsm_state,
                     uint32_t unit, uint32_t cxp_admin_down) {
    // The order of the tests is the priority. An rx_event of 0x800 gives SFE_DR_ADMIN although bit
    // 0x1 is clear too, because the admin test comes before the configuration test.
    if (plane_down == 1) return SFE_DR_PLANE_DOWN;
    if (cxp_admin_down == 1) return SFE_DR_CXP_ADMIN;
    if (rx_fsm_state == 6) return SFE_DR_UNUSED;
    if (rx_event & 0x800) return SFE_DR_ADMIN;
    if (!(rx_event & 0x1)) return SFE_DR_NOT_CONF;
    if (rx_event & 0x2) return signal_reason(unit, rx_event);
    // Reached only for a configured link whose bit 0x2 is clear. The TX side is added for optical
    // links alone: rx_event 0x1 with tx_event 0 on an optical link sets both bits, shown as X at
    // position 4 and D at 5.
    uint32_t r = SFE_DR_RX_DOWN;
    if (optical && !(tx_event & 0x400)) r |= SFE_DR_TX_DOWN;
    return r;
}

// The reason word of an RX link that is not up.
uint32_t rx_reason(uint32_t unit, uint32_t link) {
    // No range check here: callers must have passed unit and link through link_dev first.
    sfe_device_ctx_t *dev = &kolvane_info_p->device[unit];
    const sfe_rx_link_t &rx = dev->rx_link[link];
    // Zero for a link that is up also wipes an older reason, since the callers store the result in
    // down_reason as it is.
    if (rx.oper_state == SFE_LINK_OPER_UP) return 0;
    // On a system that reports itself as a wb cluster, every link is treated as optical and the
    // per-link query is skipped.
    const uint8_t optical = fabric_hal_is_system_wb_cluster() || sfe_is_optical_link(unit, link);
    const sfe_card_ctx_t *card = SFE_GET_CARD_PTR_FROM_ASIC_UNIT_NUM(unit);
    // The id is bounded before it is used as a shift count, as shifting by the width of the value
    // or more is undefined. An id of 5 tests bit 5 of the card's flag word.
    const uint32_t cxp_admin_down = rx.is_link_valid && rx.cxp_id != SFE_CXP_ID_NONE && rx.cxp_id < 64 &&
                                    card != nullptr && ((card->cxp_admin_flag >> rx.cxp_id) & 1u);
    uint32_t r = 0;
    sfe_get_link_down_reason(dev->is_plane_up, rx.link_event, dev->tx_link[link].link_event, optical, rx.link_fsm_state,
                             &r, unit, cxp_admin_down);
    return r;
}

// Both ends are inclusive, so a caller loops with <=. The unit is used unchecked and must be
// validated beforehand.
void ring_units(int unit, int *first, int *last) {
    if (unit == SFE_EVENT_ALL_UNITS) {
        *first = 0;
        *last = SFE_MAX_UNITS - 1;
    } else {
        *first = *last = unit;
    }
}

// The name of a logging thread the process keeps for its life (the main and
// reset-recovery threads, or the caller); a thread that may have ended is
// not asked, as its id no longer names a thread.
void thread_name(uint64_t thread, char *out, size_t size) {
    // The output is a valid string on every path: empty for an id of 0, for an unknown thread and
    // when the lookup fails.
    out[0] = '\0';
    const pthread_t t = static_cast<pthread_t>(thread);
    bool known = t != 0 && (pthread_equal(t, pthread_self()) ||
                            pthread_equal(t, __atomic_load_n(&tsapi_p->main_thread, __ATOMIC_ACQUIRE)));
    for (uint32_t u = 0; !known && t != 0 && u < SFE_MAX_UNITS; u++) {
        known = pthread_equal(t, __atomic_load_n(&kolvane_info_p->rr_thread_id[u], __ATOMIC_ACQUIRE));
    }
    if (known && pthread_getname_np(t, out, size) != 0) out[0] = '\0';
}

}  // namespace

extern "C" {

// Indexed by event type like kEventValues; a new type needs an entry in both tables at the same
// position.
FABRIC_API extern const char *const sfe_event_type_name[SFE_EVENT_TYPE_MAX] = {
    "SFE_HAL_FSM",   "SFE_ASIC_RR",    "SFE_ASIC_FSM", "SFE_ASIC_MAIN", "SFE_ASIC_RSX",
    "SFE_FSDB_TOPO", "SFE_FGID_STATE", "SFE_FGID_FSM", "SFE_PCIE_BASE"};

// The type is tested first because it indexes the table that holds the bound for the value. Type 4
// with value 2 gives SFE_RSX_RESET_POWER_ON, while value 3 is past the three names and gives
// UNKNOWN.
const char *sfe_event_value_name(uint32_t type, uint32_t value) {
    if (type >= SFE_EVENT_TYPE_MAX || value >= kEventValues[type].count) return "UNKNOWN";
    return kEventValues[type].names[value];
}

// Stores whole seconds of wall-clock time, which can step backwards when the clock is set. On
// failure the output is left untouched and the nonzero result is returned.
FABRIC_API long sfe_get_timestamp(int64_t *out) {
    struct timespec ts;
    const int rc = clock_gettime(CLOCK_REALTIME, &ts);
    if (rc != 0) return rc;
    if (out != nullptr) *out = ts.tv_sec;
    return 0;
}

// Builds the code in three fields: 0 to 1 the cause, 2 to 9 the faults, 10 to 15 the event flags.
// With SFE_DR_ADMIN and SFE_DR_ERRORS set and f = 0x5 the text is ".A........C.G...": the admin
// cause hides the error letter, and flag bits 0 and 2 give C and G.
FABRIC_API void sfe_add_link_down_reason(char *text, int size, uint32_t f, uint32_t r) {
    if (text == nullptr || size <= 0) return;
    // This also places the terminator, which the copy at the end never touches. A size of 8 gets
    // seven dots and a terminator, and then at most seven letters.
    snprintf(text, static_cast<size_t>(size), "................");
    char code[SFE_LINK_REASON_LEN];
    memcpy(code, "................", SFE_LINK_REASON_LEN);
    // Positions 2..9 only when nothing at 0..1 explains the link.
    if (!first_letter(kCauseLetters, r, code)) fault_letters(r, code);
    static const char kFlagLetters[] = "CSGMLR";
    // Flag bit i goes to position 10 + i, whether or not a cause was found.
    for (int i = 0; i < 6; i++) {
        if (f & (1u << i)) code[10 + i] = kFlagLetters[i];
    }
    // Bounded like the dots: a short buffer holds the code's head.
    for (int i = 0; i < 16 && i < size - 1; i++) text[i] = code[i];
}

// Appends to a ring in which start is the oldest entry and count the number in use. The flags say
// which states the entry carries: 1 admin, 2 oper, 4 error; with none set, nothing is recorded.
FABRIC_API void sfe_add_history(sfe_link_history_t *h, int flags, int admin, int oper, int oper_to_fsdb, int error,
                                int reason_flags, int reason) {
    if (h == nullptr || flags == 0) return;
    // Indexes out of range empty the ring, as the slot and wrap arithmetic below holds only for a
    // valid start and count.
    if (h->start >= SFE_LINK_HISTORY_SIZE || h->count > SFE_LINK_HISTORY_SIZE) {
        h->start = 0;
        h->count = 0;
    }
    // In a full ring count equals the size, so the slot works out to start and the oldest entry is
    // overwritten.
    sfe_link_history_entry_t &e = h->entry[(h->count + h->start) % SFE_LINK_HISTORY_SIZE];
    // The slot may hold an older entry, so its three state bits are cleared first. States not
    // recorded this time keep their former values, and a reader has to go by the flags.
    e.flags &= static_cast<uint8_t>(~0x7u);
    if (flags & 1) {
        e.flags |= 1;
        e.admin_state = static_cast<uint32_t>(admin);
    }
    if (flags & 2) {
        e.flags |= 2;
        e.oper_state = static_cast<uint32_t>(oper);
        e.oper_state_to_fsdb = static_cast<uint32_t>(oper_to_fsdb);
    }
    if (flags & 4) {
        e.flags |= 4;
        e.error_state = static_cast<uint32_t>(error);
    }
    (void)sfe_get_timestamp(&e.time);
    sfe_add_link_down_reason(e.reason, SFE_LINK_REASON_LEN, static_cast<uint32_t>(reason_flags),
                             static_cast<uint32_t>(reason));
    h->count++;
    // After an overwrite the next entry has become the oldest, so start moves on by one and count
    // is held at the size.
    if (h->count > SFE_LINK_HISTORY_SIZE) {
        h->start = (h->start + 1) % SFE_LINK_HISTORY_SIZE;
        h->count = SFE_LINK_HISTORY_SIZE;
    }
}

// A unit without a card context gets reason 0, the same as no reason, and not an error.
FABRIC_API void sfe_get_link_down_reason(uint32_t plane_down, uint32_t rx_event, uint32_t tx_event, uint8_t optical,
                                         uint32_t rx_fsm_state, uint32_t *out, uint32_t unit, uint32_t cxp_admin_down) {
    if (out == nullptr) return;
    uint32_t r = 0;
    if (SFE_GET_CARD_PTR_FROM_ASIC_UNIT_NUM(unit) != nullptr) {
        r = down_reason(plane_down, rx_event, tx_event, optical, rx_fsm_state, unit, cxp_admin_down);
    }
    *out = r;
}

// The flags here are the event flags shown as letters in the code, not the field selector of
// sfe_add_history. That selector is fixed at 2, so only the oper states are recorded and the admin
// and error arguments are ignored.
FABRIC_API int sfe_add_rxlink_history(int unit, int link, int flags) {
    sfe_device_ctx_t *dev = link_dev(unit, link);
    if (dev == nullptr) return SFE_RC_INVALID;
    sfe_rx_link_t &rx = dev->rx_link[link];
    const uint32_t r = rx_reason(static_cast<uint32_t>(unit), static_cast<uint32_t>(link));
    rx.down_event_flags = static_cast<uint32_t>(flags);
    rx.down_reason = r;
    sfe_add_history(&rx.history, 2, static_cast<int>(rx.admin_state), static_cast<int>(rx.oper_state),
                    static_cast<int>(rx.oper_state_to_fsdb), static_cast<int>(rx.error_state), flags,
                    static_cast<int>(r));
    return 0;
}

// Refreshes the stored reason from the current link events without adding a history entry or
// changing down_event_flags.
FABRIC_API int sfe_update_rxlink_down_reason(int unit, int link) {
    sfe_device_ctx_t *dev = link_dev(unit, link);
    if (dev == nullptr) return SFE_RC_INVALID;
    dev->rx_link[link].down_reason = rx_reason(static_cast<uint32_t>(unit), static_cast<uint32_t>(link));
    return 0;
}

FABRIC_API void sfe_clear_link_down_reason(uint32_t unit, uint32_t link) {
    sfe_device_ctx_t *dev = link_dev(static_cast<int>(unit), static_cast<int>(link));
    if (dev != nullptr) dev->rx_link[link].down_reason = 0;
}

// Marks a link only while the state last given to FSDB differs from the current one. An existing
// mark is not removed when the two agree again.
FABRIC_API void SET_RX_LINK_OPER_NOTIF_PENDING(sfe_device_ctx_t *dev, uint32_t link) {
    if (dev == nullptr || link >= SFE_MAX_LINKS) return;
    const sfe_rx_link_t &rx = dev->rx_link[link];
    if (rx.oper_state_to_fsdb == rx.oper_state) return;
    // Link 70 is bit 6 of word 1. The atomic OR keeps marks that other threads set in the same
    // word at the same time.
    __atomic_fetch_or(&dev->rx_link_oper_notif_pending[link / 64], 1ull << (link % 64), __ATOMIC_RELAXED);
    if (dev->unit < SFE_MAX_UNITS) {
        // The version rises on every mark, even when the link's bit was already set.
        __atomic_add_fetch(&kolvane_info_p->reach_notif_version[dev->unit], 1u, __ATOMIC_RELAXED);
    }
}

FABRIC_API uint32_t sfe_get_oper_status(uint32_t unit, uint64_t far_known[SFE_LINK_WORDS],
                                        uint64_t up[SFE_LINK_WORDS]) {
    // Both maps are cleared before the unit is checked, so an invalid unit yields empty maps and
    // not the caller's old contents.
    memset(far_known, 0, SFE_LINK_WORDS * sizeof far_known[0]);
    memset(up, 0, SFE_LINK_WORDS * sizeof up[0]);
    if (unit >= SFE_MAX_UNITS) return 0;
    const sfe_device_ctx_t &dev = kolvane_info_p->device[unit];
    const uint32_t max = dev.max_links < SFE_MAX_LINKS ? dev.max_links : SFE_MAX_LINKS;
    for (uint32_t l = 0; l < max; l++) {
        const sfe_rx_link_t &rx = dev.rx_link[l];
        if (rx.far_end_link.link_stage != 0) far_known[l / 64] |= 1ull << (l % 64);
        // Without real hardware no link comes up by itself, so there the admin state is enough to
        // count as up.
        if (rx.oper_state == SFE_LINK_OPER_UP || (!kolvane_info_p->is_hw_env && rx.admin_state == SFE_LINK_ADMIN_UP))
            up[l / 64] |= 1ull << (l % 64);
    }
    // This is the device's own link count, not the clamped one; the maps cover links below
    // SFE_MAX_LINKS only.
    return dev.max_links;
}

void sfe_links_log_event(int unit, int type, int value, int state, uint64_t thread) {
    // Units below 0 would index before the rings.
    if (unit < 0 || unit > SFE_EVENT_ALL_UNITS) return;
    int first = 0, last = 0;
    ring_units(unit, &first, &last);
    // Read once before the loop, so an event for all units carries the same time in every ring.
    struct timespec now = {};
    clock_gettime(CLOCK_REALTIME, &now);
    for (int u = first; u <= last; u++) {
        sfe_device_ctx_t &dev = kolvane_info_p->device[u];
        const int lock = sfe_mutex_lock(&dev.event_history_mutex);
        if (lock != 0) {
            SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 0, "sD", "%s :SFE mutex lock failed [%lx]", "kolvane_log_event",
                        static_cast<uint64_t>(lock));
        }
        sfe_event_history_t &h = dev.event_history;
        // An index of -1 is legal and means an empty ring; anything else out of range resets both,
        // as they index the entry array below.
        if (h.head < -1 || h.head >= SFE_EVENT_HISTORY_SIZE || h.tail < -1 || h.tail >= SFE_EVENT_HISTORY_SIZE) {
            h.head = h.tail = -1;
        }
        // Head is the newest entry and tail the oldest. From empty, the first event gives head 0
        // and tail 0, the second head 1 and tail 0. Once head runs into tail the oldest entry is
        // given up and tail moves on.
        h.head = (h.head + 1) % SFE_EVENT_HISTORY_SIZE;
        if (h.tail == -1) {
            h.tail = h.head;
        } else if (h.head == h.tail) {
            h.tail = (h.tail + 1) % SFE_EVENT_HISTORY_SIZE;
        }
        sfe_event_history_entry_t &e = h.entry[h.head];
        e.value = static_cast<uint32_t>(value);
        e.type = static_cast<uint32_t>(type);
        e.tv_sec = now.tv_sec;
        e.tv_nsec = now.tv_nsec;
        // For an event to all units the state argument is ignored, and each ring gets its own
        // unit's current state.
        e.state = unit == SFE_EVENT_ALL_UNITS ? __atomic_load_n(&tsapi_p->unit[u].state, __ATOMIC_ACQUIRE)
                                              : static_cast<uint32_t>(state);
        e.thread = thread;
        // Unlock only what was really locked; after a failed lock this thread doesn't own the
        // mutex.
        if (lock == 0) {
            const int unlock = sfe_mutex_unlock(&dev.event_history_mutex);
            if (unlock != 0) {
                SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 1, "sD", "%s : SFE mutex unlock failed [%lx]", "kolvane_log_event",
                            static_cast<uint64_t>(unlock));
            }
        }
    }
}

// A unit out of range selects all units.
FABRIC_API void kolvane_dump_all_log_event(int unit) {
    int first = unit, last = unit;
    if (unit < 0 || unit >= SFE_MAX_UNITS) {
        first = 0;
        last = SFE_MAX_UNITS - 1;
    }
    for (int u = first; u <= last; u++) {
        const sfe_device_ctx_t &dev = kolvane_info_p->device[u];
        const sfe_event_history_t &h = dev.event_history;
        // Empty rings hold -1 and are skipped here. The range check also guarantees that the walk
        // below meets tail and ends.
        if (!sfe_is_asic_instance_valid(static_cast<uint32_t>(u)) || h.tail < 0 || h.head < 0 ||
            h.tail >= SFE_EVENT_HISTORY_SIZE || h.head >= SFE_EVENT_HISTORY_SIZE) {
            continue;
        }
        const uint32_t cur = __atomic_load_n(&tsapi_p->unit[u].state, __ATOMIC_ACQUIRE);
        DPRINTF("\n\nSFE ASIC Event History For (R/S/I): %d/FC%d/%d \n", dev.asic_id.rack_num, dev.asic_id.log_slot_num,
                dev.asic_id.asic_instance);
        DPRINTF("Current  ASIC State : %s \n\n", sfe_event_value_name(SFE_ASIC_FSM, cur));
        DPRINTF("%-25s %-50s %-35s %-15s \n", "TIME (UTC)", "EVENT", "ASIC-STATE", "THREAD");
        DPRINTF("%-25s %-50s %-35s %-15s \n", "-------------", "---------------------------------------------------",
                "-----------------------------------", "---------------");
        // Goes from the newest entry back to the oldest, wrapping from 0 to the last slot. The end
        // test follows the printing, so a ring with a single entry, where head equals tail, still
        // prints it.
        for (int i = h.head;; i = i == 0 ? SFE_EVENT_HISTORY_SIZE - 1 : i - 1) {
            const sfe_event_history_entry_t &e = h.entry[i];
            char when[64] = "NA";
            struct tm tm;
            const time_t sec = static_cast<time_t>(e.tv_sec);
            char base[32];
            // If the time can't be converted, the column keeps NA. The nanoseconds are cut to
            // milliseconds: 45600000 prints as .045.
            if (localtime_r(&sec, &tm) != nullptr && strftime(base, sizeof base, "%Y-%m-%d %H:%M:%S", &tm) != 0) {
                snprintf(when, sizeof when, "%s.%03ld", base, static_cast<long>(e.tv_nsec / 1000000));
            }
            char event[200];
            snprintf(event, sizeof event, "%s:%s",
                     e.type < SFE_EVENT_TYPE_MAX ? sfe_event_type_name[e.type] : "UNKNOWN",
                     sfe_event_value_name(e.type, e.value));
            char name[19] = "";
            thread_name(e.thread, name, sizeof name);
            DPRINTF("%-25s %-50s %-35s %-15s [%d] \n", when, event, sfe_event_value_name(SFE_ASIC_FSM, e.state), name,
                    static_cast<int>(e.thread));
            if (i == h.tail) break;
        }
    }
}

}  // extern "C"
