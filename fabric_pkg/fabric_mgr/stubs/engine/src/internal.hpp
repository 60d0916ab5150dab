// Inside the stub engine: trace sites and their texts, the transport lock,
// allocation, pending-table drains and the runtime-record statics.
#ifndef STUBENG_INTERNAL_HPP
#define STUBENG_INTERNAL_HPP

#include <pthread.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "stubeng/stubeng.hpp"

namespace stubeng {

// Trace sites of the engine outside the per-message ones. Each has one
// text (service name filled in) and one trace point per side it occurs on.
enum site : uint16_t {
    // delayed releases
    F_SERVER,
    F_CONN,
    F_CLIENT,
    // receive path
    H_FLOW,
    H_RXERR,
    H_BADLEN,
    H_HDRDEC,
    H_HEX,
    H_NL,
    H_NAMECHK,
    H_INIT_SINK,
    H_SRV_INIT_DONE,
    H_SRV_UNEXPECTED,
    H_CLI_INIT_DONE,
    H_CLI_CONNECTED,
    // accept handler
    A_CONNECTED,
    A_NOMEM,
    A_INIT_SRC,
    A_SEND_INIT,
    // server handle
    M_ENTITY,
    M_SRV_DESTROY,
    M_ENQ_FAIL,
    M_CONN_DESTROY,
    M_DS_CONNECT,
    M_PUBLISHED,
    M_PUBLISH_ERR,
    M_DS_DISC,
    M_DS_ERR,
    M_DS_PUB,
    M_ACTIVATING,
    M_ACT_NULL,
    M_ACT_BIND,
    M_ACT_PI,
    M_ACT_SI,
    M_ACT_16,
    M_ACT_BLOAT,
    M_ACT_ATTR,
    M_ACT_ATTR_S,
    M_ACT_ATTR_B,
    M_PUBLISHING,
    M_ACT_DSCREATE,
    M_ACT_DSCONN,
    M_CONNECTING_DS,
    M_DEACT,
    M_ENTITY_BIND,
    M_BIND_FAIL,
    M_BOUND,
    // client handle
    C_CONNECTED_MSC,
    C_INIT_SRC,
    C_SEND_INIT,
    C_ENTITY,
    C_ENTITY_CONNECT,
    C_REQ_CONN,
    C_DS_CREATE_ERR,
    C_DS_CONNECT_ERR,
    C_DS_INST,
    C_DSCB_OK_MSC,
    C_DSCB_OK,
    C_DSCB_ERR_MSC,
    C_DSCB_ERR,
    C_DS_ERROR,
    C_REG_OK,
    C_REG_OK_MSC,
    C_REG_FAIL,
    C_REG_FAIL_MSC,
    C_NOTIFY_MSC,
    C_DELETED_MSC,
    C_F_NOMORE,
    C_F_NOEP,
    C_F_ALREADY,
    C_F_NOEP_I,
    C_F_EP,
    C_F_MATCH,
    C_F_CHOSEN,
    C_CWE_MSC,
    C_CWE_FAIL,
    C_DESTROY,
    site_count
};

// Per-message sites of a receive branch, in trace-point order; a server has
// no never-completed line, only a response looks up its pending entry.
// The two-phase kinds add: the refused ack of a kept request, an ack or
// commit naming an entry it does not answer, and the not-configured line of
// play_pending's delivery (a trace point after the senders).
enum rx_site : uint8_t {
    RS_DISPATCHED,
    RS_SINK,
    RS_NEVER,
    RS_NOENTRY,
    RS_NOTCFG_NEG,
    RS_INVALID,
    RS_NOTCFG,
    RS_ACK_REFUSED,
    RS_WRONGKIND,
    RS_PLAY_NOTCFG,
    rx_site_count
};

// Per-message sites of a sender, T+0 on; only a request has RS_NOENTRY.
enum tx_site : uint8_t {
    TS_NULL,
    TS_ENTERED,
    TS_NOTCONN,
    TS_NOENTRY,
    TS_OOM,
    TS_MSC,
    TS_BADLEN,
    TS_2ND,
    TS_OK,
    TS_ERR,
    TS_FLOW,
    tx_site_count
};

struct texts {
    std::array<std::string, site_count> site_text;
    std::array<uint32_t, site_count> site_tp{};
    std::vector<std::array<std::string, rx_site_count>> rx;
    std::vector<std::array<uint32_t, rx_site_count>> rx_tp;
    std::vector<std::array<std::string, tx_site_count>> tx;
    std::vector<std::array<uint32_t, tx_site_count>> tx_tp;
    // Where each text sits in the buffers, remembered by the trace calls.
    mutable std::array<ktrail_fmt_cache_t, site_count> site_cache{};
    mutable std::vector<std::array<ktrail_fmt_cache_t, rx_site_count>> rx_cache;
    mutable std::vector<std::array<ktrail_fmt_cache_t, tx_site_count>> tx_cache;
    // Per sender: its last frame did not fit the first buffer (a hint to
    // measure the next payload before encoding it).
    mutable std::unique_ptr<std::atomic<bool>[]> tx_long;
    uint32_t branch_base = 0;
    uint32_t own_sites_end = 0;  // first trace point after the engine's own sites
    int layout = 0;
    const char *layout_reason = nullptr;
};

const texts &texts_of(const side &sd);

// The header's status is a signed value in an unsigned field.
inline int32_t status_of(const gensc_nexi_header *h) { return static_cast<int32_t>(h->status); }

// One trace line into buffer `buf` of handle `h`, with the format cache,
// trace point and text the side's texts hold for the site.
#define STUB_TRACE_OF(h, buf, cache, tp, text, types, ...) \
    do { \
        const ::stubeng::texts &stub_t_ = ::stubeng::texts_of(*(h)->sd); \
        KTRAIL_TRACE_CACHED(&stub_t_.cache, (h)->buf, stub_t_.tp, types, \
                            stub_t_.text.c_str() __VA_OPT__(, ) __VA_ARGS__); \
    } while (0)
#define STUB_TRACE(h, buf, s, types, ...) \
    STUB_TRACE_OF(h, buf, site_cache[s], site_tp[s], site_text[s], types __VA_OPT__(, ) __VA_ARGS__)
#define STUB_RX_TRACE(h, buf, i, s, types, ...) \
    STUB_TRACE_OF(h, buf, rx_cache[i][s], rx_tp[i][s], rx[i][s], types __VA_OPT__(, ) __VA_ARGS__)
#define STUB_TX_TRACE(h, buf, i, s, types, ...) \
    STUB_TRACE_OF(h, buf, tx_cache[i][s], tx_tp[i][s], tx[i][s], types __VA_OPT__(, ) __VA_ARGS__)

// The transport mutex of one handle, released on every way out.
class transport_lock {
public:
    explicit transport_lock(vexn_handle_t *t) : m_(t ? vexn_get_mutex(t) : nullptr) { lock(); }
    ~transport_lock() { unlock(); }
    transport_lock(const transport_lock &) = delete;
    transport_lock &operator=(const transport_lock &) = delete;
    void lock() {
        if (m_ != nullptr && !held_) {
            pthread_mutex_lock(m_);
            held_ = true;
        }
    }
    void unlock() {
        if (held_) {
            held_ = false;
            pthread_mutex_unlock(m_);
        }
    }

private:
    pthread_mutex_t *m_;
    bool held_ = false;
};

// Allocation of the engine's own records and buffers (a test can make them fail).
void *mem_alloc(size_t n);
void *mem_zalloc(size_t n);
void *mem_realloc(void *p, size_t n);
// A frame buffer of at least n bytes (an allocation, as mem_alloc counts
// it): one of e's spare frames when it is large enough.
void *frame_alloc(endpoint *e, size_t n);
// A frame the transport is done with: kept as one of e's spares, or freed.
void frame_done(endpoint *e, void *buf);
char *mem_strdup(const char *s);
// What a peer of the side may cost the transport handle t: its longest
// message, the one it may send before its INIT, the time it has for that
// (handles t accepts inherit them).
void set_peer_limits(const side &sd, vexn_handle_t *t);
// The longest message a peer of the side may send: the setting
// FABRIC_MAX_MESSAGE_<SERVICE> (bytes), else the side's default.
uint32_t max_message(const side &sd);
// Replaces *slot by a copy of s (none for null); false when out of memory.
bool replace_string(char **slot, const char *s);

// Empties a pending table: every entry removed and released, no callback.
void drain_pending(nexi_table *t);
// The same for a connection end: a client also releases the two-phase
// requests its entries keep (a server's kept messages are its caller's).
void drain_pending(endpoint *e);
// Releases a kept two-phase request of a client: contents unless kept, record.
void release_kept(const rx_message &m, void *rec);
// The received message of a side with that id and kind, or null.
const rx_message *rx_of(const side &sd, uint32_t id, kind k);

// Pairing address text of the message-sequence lines: "$n" for 127.0.0.1.
struct pairing {
    char text[17];
    explicit pairing(uint32_t address);
};

// Opens a handle's message-sequence buffer if it is not open.
void open_msc(const side &sd, ktrail_hdl_t *msc, loopa_t *loop);
// Opens one of a handle's info, error or connection buffers if not open;
// true when it is open afterwards.
bool open_buffer(const side &sd, ktrail_hdl_t *slot, int which, ktrail_hdl_t parent, loopa_t *loop);
// Opens info, error and connection buffers and hands them to the transport.
void open_ktrail(const side &sd, vexn_handle_t *t, loopa_t *loop, ktrail_hdl_t *info, ktrail_hdl_t *error,
                 ktrail_hdl_t *conn, ktrail_hdl_t info_parent, ktrail_hdl_t parent, ktrail_hdl_t conn_parent);
// The start of every destroy: -1 and the standard-error line for a null
// handle ("<service>_<what>() invoked on NULL handle."), 0 when the handle
// is already being destroyed, 1 to go on.
int destroy_starts(const side &sd, handle_base *h, const char *what, site invoked);
// The end of destroying a connection end, its mutex held: the peer's copies
// released, the transport detached and destroyed, the pending table emptied.
void close_endpoint(endpoint *e, transport_lock &lk);

// Closes a buffer and forgets it; all four of a handle.
void close_buffer(ktrail_hdl_t *slot);
void close_buffers(handle_base *h);
// Sets the tracing node id from the first real local address.
void update_node_id(uint32_t local_address);
// Address of the local endpoint of a transport, 0 when it has none.
uint32_t local_address_of(vexn_handle_t *t);

// The fixed callbacks of a connection end; an empty slot is skipped.
void call_connect(endpoint *e, int status);
void call_disconnect(endpoint *e, int status);
void call_error(endpoint *e, int code);
void call_flow_resume(endpoint *e);

// The event handlers attached to transports.
void conn_event_handler(vexn_handle_t *vh, int event, int error, void *buf, int size, int flags);
void client_event_handler(vexn_handle_t *vh, int event, int error, void *buf, int size, int flags);
void accept_handler(vexn_handle_t *vh, int event, int error, void *buf, int size, int flags);
// Starts the handshake on a connection that just came up (mutex held).
void send_init(endpoint *e, site src, site sending);
// Takes a per-client handle off its server's awaiting-INIT list.
void unlink_awaiting(per_client *c);

// The frame of a header alone, in one buffer of size bytes (one attempt):
// 0, -4 out of memory, -1 the header does not fit; *buf is the caller's.
int header_only_frame(const gensc_nexi_header &hdr, size_t size, uint8_t **buf, int *len);

// Runtime-record statics: message header.
void nexi_header_init(gensc_nexi_header *h);
int nexi_header_encode(const gensc_nexi_header *h, void *buf, size_t len);
int nexi_header_decode(gensc_nexi_header *h, const void *data, size_t len);
void nexi_header_free(gensc_nexi_header *h);

// Endpoint of one offered service: 0, or non-zero when its bytes do not decode.
int ds_info_get_endpoint(const gensc_ds_service_info *info, gensc_vexn_endpoint *ep);

}  // namespace stubeng

#endif
