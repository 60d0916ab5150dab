// The stub engine: one implementation of the IPC stub template (frame, INIT
// handshake, receive path, server, per-client and client handles, senders,
// callback tables) driven by a service's catalogue. Each stub library links
// its own hidden copy and describes its side of the service with a `side`
// (generated from the service's .catalog by stubgen); its exported entry
// points are one-line calls into the functions below.
#ifndef STUBENG_STUBENG_HPP
#define STUBENG_STUBENG_HPP

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "brisel_ds.h"
#include "ktrail.h"
#include "loopa.h"
#include "nexi.h"
#include "nexi_records.h"
#include "vexn.h"

namespace stubeng {

using generic_fn = void (*)();

// two_phase: a request whose pending entry also keeps the sender's message,
// answered by a header-only ack and then a header-only commit.
enum class kind : uint8_t { request, response, notify, two_phase, ack, commit };

inline constexpr uint32_t init_function_id = 0x8000;
// `answers` of a response that answers no request.
inline constexpr uint32_t no_request = UINT32_MAX;
// The two-phase exchange: an ack's id is this plus the id of the request it
// acknowledges; the commit has one id of its own.
inline constexpr uint32_t ack_function_base = 0x4000;
inline constexpr uint32_t commit_function_id = 0x7fff;

// What a received message's callback gets besides handle and message.
struct rx_args {
    uint32_t request_id;
    bool last;
    int32_t status;
    uint64_t cookie;
};
// Calls a message callback with its typed arguments.
using invoke_fn = void (*)(generic_fn cb, void *handle, void *msg, const rx_args &a);

// Payload codec of one type, in the stubs' use of it: the length the whole
// encoding needs (negative when it cannot be encoded); decode >= 0 on
// success into a record the decoder clears first; release of what decoding
// allocated inside a record.
struct encoder {
    long long (*encode)(const void *msg, void *buf, size_t cap);
};
struct decoder {
    size_t size;
    int (*decode)(void *rec, const void *data, size_t len);
    void (*release)(void *rec);
};

// One message this side sends.
struct tx_message {
    uint32_t id;
    kind k;
    const char *name;  // "fsdb_topo_update_request"
    uint32_t first_buffer;
    uint32_t tp;  // base trace point of the sender
    const encoder *payload;
    const char *payload_type;  // "gensc_fsdb_topo_update"
};

// One message this side receives.
struct rx_message {
    uint32_t id;
    kind k;
    const char *name;   // "fsdb_client_register"
    const char *iface;  // the name without the service prefix
    uint32_t slot;      // first callback-table index of its slot or array
    uint32_t answers;   // response: function id of the request it answers
    const decoder *payload;
    invoke_fn invoke;
    const char *payload_type;
};

// Typed calls of the fixed slots (server: connect, disconnect, error,
// flow_resume; the client adds the endpoint filter).
struct fixed_invokers {
    void (*connect)(generic_fn cb, void *h, void *server, int status, void *user_data);
    void (*disconnect)(generic_fn cb, void *h, int status, void *user_data);
    void (*error)(generic_fn cb, void *h, void *server, int code);
    void (*flow_resume)(generic_fn cb, void *h);
    int (*filter)(generic_fn cb, void *h, const gensc_ds_service_info *infos, int count);
};
inline constexpr uint32_t slot_connect = 0;
inline constexpr uint32_t slot_disconnect = 1;
inline constexpr uint32_t slot_error = 2;
inline constexpr uint32_t slot_flow_resume = 3;
inline constexpr uint32_t slot_filter = 4;

struct texts;
// What the engine derives from a side once: trace texts and trace points.
struct side_state {
    std::once_flag once;
    std::atomic<texts *> t{nullptr};
};

// One side (server or client library) of a service.
struct side {
    const char *service;  // "fsdb": published, sent and expected in INIT, in every text
    const char *version;  // "0.0.1"
    bool server;
    const char *transport_name;  // "fsdb_server" / "fsdb"
    const char *buffers[4];      // info, error, connection, message-sequence chart
    uint32_t tp_count;
    const char *build_path;
    const char *build_id;
    const rx_message *rx;
    uint32_t rx_count;
    const tx_message *tx;
    uint32_t tx_count;
    uint32_t table_size;  // callback-table pointers
    const fixed_invokers *fixed;
    generic_fn default_filter;  // client: the initial endpoint filter
    side_state *state;
    // The flag after a received record's keep flag, set before decoding.
    uint8_t rx_second_flag;
    // The largest first buffer of the service, either direction.
    uint32_t largest_first_buffer;
};

// What every stub handle has: the server handle, the server's per-client
// handles and the client handle.
struct handle_base {
    generic_fn *table;
    const side *sd;
    vexn_handle_t *transport;
    loopa_t *loop;
    int32_t error_code;
    void *user_context;
    bool destroyed;
    const char *version;
    char *service_instance;
    brisel_ds_endpoint_factory_t factory;
    void *factory_ctx;
    ktrail_hdl_t parent, info_parent, conn_parent;
    ktrail_hdl_t info, error, conn, msc;
};

// One connection end: the server's per-client handle or the client handle.
struct endpoint : handle_base {
    nexi_table pending;
    bool awaiting_init;
    bool app_disconnect;
    uint64_t peer_pid;
    uint32_t remote_address;
    uint32_t local_address;
    char *peer_version;
    char *peer_argv0;
    char *ds_option;
    char *service_name_option;
    // The last sent frames the transport gave back, for the next sends (a
    // handler often sends two: an acknowledgement and the next request);
    // taken and given with atomic exchanges (sends may come from any thread).
    void *spare_frames[2];
};

struct server;

// Per-client handle of a server.
struct per_client : endpoint {
    server *srv;
    per_client *next;  // the server's awaiting-INIT list
};

// Client handle.
struct client : endpoint {
    brisel_ds_handle_t *ds;
    int32_t registration_id;
    gensc_vexn_endpoint target;
    void *user_data;
};

// Server handle.
struct server : handle_base {
    gensc_ds_service_publish_info *publish_info;
    brisel_ds_handle_t *ds;
    per_client *awaiting;
};

inline void set_slot(generic_fn *table, uint32_t index, generic_fn fn) { table[index] = fn; }

// Server side.
int server_create(const side &sd, server **out, loopa_t *loop);
int server_destroy(const side &sd, server *s);
int server_activate(server *s, const gensc_ds_service_description *desc);
int server_deactivate(server *s);
int server_bind(server *s, const gensc_vexn_endpoint *ep);
int server_unbind(server *s);
int conn_destroy(const side &sd, per_client *c);
int conn_disconnect(per_client *c);

// Client side.
int client_create(const side &sd, client **out, loopa_t *loop, void *user_context);
int client_connect(client *c, void *user_data);
int client_connect_with_endpoint(client *c, const gensc_vexn_endpoint *ep, void *user_data);
int client_disconnect(client *c, void *user_data);
int client_destroy(const side &sd, client *c);
int default_endpoint_filter(client *c, const gensc_ds_service_info *infos, int count);

// Both kinds of connection end.
int endpoint_set_option(endpoint *e, int32_t option, uintptr_t value);

// Every kind of handle.
int set_tcp_user_timeout(handle_base *h, uint8_t seconds);
int set_service_instance(handle_base *h, const char *instance);
int set_ds_endpoint_factory(handle_base *h, brisel_ds_endpoint_factory_t fn, void *ctx);
// Stores the parent and opens the message-sequence buffer with its entity line.
int set_ktrail_parent_handle(handle_base *h, ktrail_hdl_t parent);
int set_ktrail_info_parent_handle(handle_base *h, ktrail_hdl_t parent);
int set_user_context(handle_base *h, void *ctx);

// Senders: 0 sent, -1 error, -3 flow control.
int send_request(endpoint *e, const tx_message &m, const void *msg, uint64_t cookie);
int send_response(endpoint *e, const tx_message &m, const void *msg, int last, int status, uint32_t request_id);
int send_notify(endpoint *e, const tx_message &m, const void *msg);
// Two-phase: the entry keeps msg until the ack hands it back (or the table
// is drained); the commit is the header alone, naming the peer's entry id.
int send_two_phase(endpoint *e, const tx_message &m, void *msg, uint64_t cookie);
int send_commit(endpoint *e, const tx_message &m, uint32_t id);
// Client: delivers every kept two-phase request with status -2 and drops it; 0.
int play_pending(client *c);

// The trace-point layout of a side: 0 when the catalogue's sender trace
// points continue the engine's own sites exactly, else -1 with a reason.
int check_layout(const side &sd, const char **reason);
// Base trace point of the receive branch of rx message i.
uint32_t rx_branch_tp(const side &sd, uint32_t i);

}  // namespace stubeng

#endif
