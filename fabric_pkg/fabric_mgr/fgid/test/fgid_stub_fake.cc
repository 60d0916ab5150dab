/*
 * Implements the server stub's C functions so that calls land in one process-wide State instead of
 * on a network. Response senders pass through record, which stores a deep copy, and two-phase
 * standby senders through record_stdby, which takes over the message itself when the send is
 * accepted. Tests set the result fields in state() before a call and afterwards read the entries
 * back through sent_by. The server and client handles are plain static objects that serve only as
 * identities, and reset() returns the State to its defaults between tests.
 */
#include "fgid_stub_fake.h"

#include <errno.h>
#include <stdlib.h>

#include <map>

struct fgid_server_handle {
    int id;
};
struct fgid_client_handle {
    int id;
};
struct fgid_driver_client_handle {
    int id;
};

namespace fgid_fake {
namespace {

// Nothing locks this, so the code under test and the test's own checks must not touch it from two
// threads at once.
State g_state;
// Every successful create hands out this same object, so two servers cannot be told apart by
// pointer; the created and destroyed counters show how many there were.
fgid_server_handle g_server{1};

// Dup and Free are template arguments rather than parameters, so the deleter lambda needs no
// captures. Erasing the type to shared_ptr<void> lets one vector hold messages of different kinds
// while each is still released by its own Free.
template <class T, int32_t (*Dup)(T *, const T *, gensc_alloc_fn, void *),
          void (*Free)(T *, gensc_release_fn, void *, uint32_t)>
std::shared_ptr<void> copy_of(const T *msg) {
    if (msg == nullptr) return nullptr;
    T *c = static_cast<T *>(calloc(1, sizeof(T)));
    Dup(c, msg, gensc_std_alloc, nullptr);
    return std::shared_ptr<void>(c, [](void *p) {
        // Free releases what the message's fields own but not the struct, which came from calloc
        // and is released separately afterwards.
        Free(static_cast<T *>(p), gensc_std_release, nullptr, 0);
        free(p);
    });
}

// The entry is stored whatever result the test asked for: with send_result at -1 the caller gets
// -1, yet sent still grows by one. The copy is taken during the call, so the caller may change or
// release its message once this returns.
template <class T, int32_t (*Dup)(T *, const T *, gensc_alloc_fn, void *),
          void (*Free)(T *, gensc_release_fn, void *, uint32_t)>
int record(const char *sender, void *h, const T *msg, int last, int status, uint32_t request_id, uint64_t cookie) {
    Sent s;
    s.sender = sender;
    s.handle = h;
    s.last = last;
    s.status = status;
    s.request_id = request_id;
    s.cookie = cookie;
    s.msg = copy_of<T, Dup, Free>(msg);
    s.type = &typeid(T);
    // Kept for comparing identity only; the caller may have released the object since, so read the
    // content through msg.
    s.passed = msg;
    g_state.sent.push_back(std::move(s));
    return g_state.send_result;
}

// A two-phase send: accepted, the stub keeps the message (freed at reset).
template <class T, void (*Free)(T *, gensc_release_fn, void *, uint32_t)>
int record_stdby(const char *sender, void *h, T *msg, uint64_t cookie) {
    Sent s;
    s.sender = sender;
    s.handle = h;
    s.cookie = cookie;
    s.type = &typeid(T);
    s.passed = msg;
    // Read once, so that ownership and the returned code agree. On 0 the entry owns the message,
    // which must therefore be a malloc block whose fields gensc_std_release can free. On any other
    // value msg stays null and the caller still owns the message.
    int rc = g_state.stdby_result;
    if (rc == 0)
        s.msg = std::shared_ptr<void>(msg, [](void *p) {
            Free(static_cast<T *>(p), gensc_std_release, nullptr, 0);
            free(p);
        });
    g_state.stdby.push_back(std::move(s));
    return rc;
}

}  // namespace

State &state() { return g_state; }

// Replacing the State drops the recorded entries and with them their messages, so pointers
// obtained from sent_by or last are invalid afterwards. Client handles live outside it and
// survive.
void reset() { g_state = State(); }

fgid_client_handle *client(int id) {
    static std::map<int, fgid_client_handle> handles;
    // emplace leaves an existing entry alone, so client(3) returns the same address each time, and
    // map nodes do not move when other ids are added.
    auto it = handles.emplace(id, fgid_client_handle{id}).first;
    return &it->second;
}

fgid_driver_client_handle *driver_client(int id) {
    static std::map<int, fgid_driver_client_handle> handles;
    auto it = handles.emplace(id, fgid_driver_client_handle{id}).first;
    return &it->second;
}

// The pointers lead into the State's vectors, so a further recorded send may reallocate and
// invalidate them; fetch them again after driving more calls.
std::vector<const Sent *> sent_by(const std::string &sender) {
    std::vector<const Sent *> out;
    for (const Sent &s : g_state.sent)
        if (s.sender == sender) out.push_back(&s);
    // Appending standby entries last keeps the order by age, because a given sender name is
    // recorded in only one of the two vectors.
    for (const Sent &s : g_state.stdby)
        if (s.sender == sender) out.push_back(&s);
    return out;
}

}  // namespace fgid_fake

using fgid_fake::g_state;

// The function's own name becomes the sender string, so a test looks up "fgid_free_response"
// literally. The type name is pasted into its helpers: gensc_fgid_free_resp gives
// gensc_fgid_free_resp_duplicate and gensc_fgid_free_resp_free_ext.
#define FAKE_RESPONSE(name, type)                                                                          \
    FABRIC_API int name(fgid_client_handle *h, const type *msg, int last, int status, uint32_t request_id) { \
        return fgid_fake::record<type, type##_duplicate, type##_free_ext>(#name, h, msg, last, status,     \
                                                                          request_id, 0);                  \
    }
#define FAKE_STDBY(name, type)                                                                   \
    FABRIC_API int name(fgid_driver_client_handle *h, type *msg, uint64_t cookie) {              \
        return fgid_fake::record_stdby<type, type##_free_ext>(#name, h, msg, cookie);            \
    }
#define FAKE_SETTER(name, cb_type)                                    \
    FABRIC_API void name(fgid_server_handle *, cb_type) { g_state.callbacks.set_count++; }

extern "C" {

FABRIC_API int fgid_server_handle_create(fgid_server_handle **out, loopa_t *, void *) {
    // A failing create leaves *out untouched and the counter unchanged, and sets errno for callers
    // that report it.
    if (g_state.create_result != 0) {
        errno = EINVAL;
        return g_state.create_result;
    }
    g_state.servers_created++;
    *out = &fgid_fake::g_server;
    return 0;
}

FABRIC_API int fgid_server_handle_destroy(fgid_server_handle *) {
    g_state.servers_destroyed++;
    return 0;
}

FABRIC_API int fgid_server_activate(fgid_server_handle *, const gensc_ds_service_description *desc) {
    g_state.activations++;
    // This is a member-by-member copy, so pointers in it still refer to the caller's memory. The
    // attribute array is copied separately below to outlast the caller's; both are recorded even
    // when activate_result makes the call fail.
    g_state.activated = *desc;
    g_state.attributes.assign(desc->attributes, desc->attributes + desc->attributes_count);
    return g_state.activate_result;
}

FABRIC_API int fgid_server_deactivate(fgid_server_handle *) {
    g_state.deactivations++;
    return g_state.deactivate_result;
}

FABRIC_API int fgid_client_handle_destroy(fgid_client_handle *c) {
    // Only the pointer is noted; the handle stays valid in the map behind client(), so tests can
    // still compare it.
    g_state.destroyed.push_back(c);
    return 0;
}

FABRIC_API int fgid_client_disconnect(fgid_client_handle *c, void *) {
    g_state.disconnected.push_back(c);
    return g_state.disconnect_result;
}

// The connect, disconnect and error callbacks are stored so that a test can invoke them through
// state().callbacks; nothing here calls them.
FABRIC_API void fgid_server_set_connect_callback(fgid_server_handle *, fgid_server_connect_cb_t cb) {
    g_state.callbacks.connect = cb;
    g_state.callbacks.set_count++;
}
FABRIC_API void fgid_server_set_disconnect_callback(fgid_server_handle *, fgid_server_disconnect_cb_t cb) {
    g_state.callbacks.disconnect = cb;
    g_state.callbacks.set_count++;
}
FABRIC_API void fgid_server_set_error_callback(fgid_server_handle *, fgid_server_error_cb_t cb) {
    g_state.callbacks.error = cb;
    g_state.callbacks.set_count++;
}
// These setters discard the callback and only count. Setting each callback once gives a set_count
// of 21, 3 from the storing setters and 18 from these.
FAKE_SETTER(fgid_server_set_client_register_request_callback, fgid_server_client_register_request_cb_t)
FAKE_SETTER(fgid_server_set_client_unregister_request_callback, fgid_server_client_unregister_request_cb_t)
FAKE_SETTER(fgid_server_set_client_alloc_request_notify_callback, fgid_server_client_alloc_request_notify_cb_t)
FAKE_SETTER(fgid_server_set_client_alloc_response_ack_callback, fgid_server_client_alloc_response_ack_cb_t)
FAKE_SETTER(fgid_server_set_client_free_request_callback, fgid_server_client_free_request_cb_t)
FAKE_SETTER(fgid_server_set_client_srvr_resync_req_response_callback,
            fgid_server_client_srvr_resync_req_response_cb_t)
FAKE_SETTER(fgid_server_set_client_resync_request_callback, fgid_server_client_resync_request_cb_t)
FAKE_SETTER(fgid_server_set_client_resync_alloc_request_callback, fgid_server_client_resync_alloc_request_cb_t)
FAKE_SETTER(fgid_server_set_client_prog_request_callback, fgid_server_client_prog_request_cb_t)
FAKE_SETTER(fgid_server_set_client_resync_prog_request_callback, fgid_server_client_resync_prog_request_cb_t)
FAKE_SETTER(fgid_server_set_sdrmgr_register_request_callback, fgid_server_sdrmgr_register_request_cb_t)
FAKE_SETTER(fgid_server_set_sdrmgr_unregister_request_callback, fgid_server_sdrmgr_unregister_request_cb_t)
FAKE_SETTER(fgid_server_set_sdrmgr_sdr_request_callback, fgid_server_sdrmgr_sdr_request_cb_t)
FAKE_SETTER(fgid_server_set_client_system_stat_request_callback, fgid_server_client_system_stat_request_cb_t)
FAKE_SETTER(fgid_server_set_client_pool_stat_request_callback, fgid_server_client_pool_stat_request_cb_t)
FAKE_SETTER(fgid_server_set_client_sdr_stat_request_callback, fgid_server_client_sdr_stat_request_cb_t)
FAKE_SETTER(fgid_server_set_client_app_stat_request_callback, fgid_server_client_app_stat_request_cb_t)
FAKE_SETTER(fgid_server_set_sdrmgr_validate_resource_request_callback,
            fgid_server_sdrmgr_validate_resource_request_cb_t)

FAKE_RESPONSE(fgid_client_reg_response, gensc_fgid_reg_resp)
FAKE_RESPONSE(fgid_client_unreg_response, gensc_fgid_reg_resp)
FAKE_RESPONSE(fgid_free_response, gensc_fgid_free_resp)
FAKE_RESPONSE(fgid_resync_response, gensc_fgid_client_resync_resp)
FAKE_RESPONSE(fgid_resync_alloc_response, gensc_fgid_resync_alloc_resp)
FAKE_RESPONSE(fgid_prog_response, gensc_fgid_prog_resp)
FAKE_RESPONSE(fgid_resync_prog_response, gensc_fgid_resync_prog_resp)
FAKE_RESPONSE(fgid_sdrmgr_reg_response, gensc_fgid_sdrmgr_info)
FAKE_RESPONSE(fgid_sdrmgr_unreg_response, gensc_fgid_sdrmgr_info)
FAKE_RESPONSE(fgid_sdrmgr_sdr_response, gensc_fgid_sdrmgr_req_resp)
FAKE_RESPONSE(fgid_client_system_stat_resp, gensc_fgid_stat_system_resp)
FAKE_RESPONSE(fgid_client_pool_stat_resp, gensc_fgid_stat_pool_resp)
FAKE_RESPONSE(fgid_client_sdr_stat_resp, gensc_fgid_stat_sdr_resp)
FAKE_RESPONSE(fgid_client_app_stat_resp, gensc_fgid_stat_app_resp)
FAKE_RESPONSE(fgid_sdrmgr_validate_resource_response, gensc_fgid_sdrmgr_validate_resource_req_resp)

FABRIC_API int fgid_alloc_response_pending_ack(fgid_client_handle *h, const gensc_fgid_alloc_resp_pending_ack *msg,
                                               uint64_t cookie) {
    // Written out because this sender takes a cookie and no last, status or request id, which are
    // recorded as 0. It copies its message, unlike fgid_driver_stdby_alloc_resp, which takes the
    // same type but keeps the original.
    return fgid_fake::record<gensc_fgid_alloc_resp_pending_ack, gensc_fgid_alloc_resp_pending_ack_duplicate,
                             gensc_fgid_alloc_resp_pending_ack_free_ext>("fgid_alloc_response_pending_ack", h, msg, 0,
                                                                         0, 0, cookie);
}

FAKE_STDBY(fgid_driver_stdby_client_reg_request, gensc_fgid_client_info)
FAKE_STDBY(fgid_driver_stdby_client_unreg_request, gensc_fgid_client_info)
FAKE_STDBY(fgid_driver_stdby_alloc_resp, gensc_fgid_alloc_resp_pending_ack)
FAKE_STDBY(fgid_driver_stdby_client_free_request, gensc_fgid_free_req)
FAKE_STDBY(fgid_driver_stdby_sdr_update_request, gensc_fgid_sdrmgr_req_resp)

}  // extern "C"
