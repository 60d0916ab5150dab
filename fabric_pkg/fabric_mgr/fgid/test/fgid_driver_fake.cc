/*
 * Records what the programming code sends to its drivers in one global State that tests read and
 * adjust. A sender fills in a Sent, with a deep copy where the message is a download or driver
 * info, and passes it to record, which asks the test for a result, stores the entry and returns
 * that result to the manager. Most callback setters keep the manager's function, so that a test
 * can call it as a driver's connection would. Tests share this State, so it has to be reset
 * between them.
 */
#include "fgid_driver_fake.h"

#include <errno.h>
#include <stdlib.h>

struct fgid_driver_server_handle {
    int id;
};

namespace fgid_drv_fake {
namespace {

State g_state;
fgid_driver_server_handle g_server{1};

// Deep copy of a message, needed because the manager may reuse or free its own once the send
// returns. The type's duplicate and free functions are template parameters, so one body serves
// both message types.
template <class T, int32_t (*Dup)(T *, const T *, gensc_alloc_fn, void *),
          void (*Free)(T *, gensc_release_fn, void *, uint32_t)>
std::shared_ptr<T> copy_of(const T *msg) {
    if (msg == nullptr) return nullptr;
    T *c = static_cast<T *>(calloc(1, sizeof(T)));
    Dup(c, msg, gensc_std_alloc, nullptr);
    // The struct comes from calloc, so the default delete would not match. The nested memory goes
    // first, as it can be reached only through the struct.
    return std::shared_ptr<T>(c, [](T *p) {
        Free(p, gensc_std_release, nullptr, 0);
        free(p);
    });
}

int record(Sent s) {
    // Runs before the entry is stored, so a result function that looks at the sent list sees only
    // the earlier sends.
    s.result = g_state.result ? g_state.result(s) : 0;
    g_state.sent.push_back(std::move(s));
    // s has been moved from by now, so the result is read from the stored entry.
    return g_state.sent.back().result;
}

}  // namespace

State &state() { return g_state; }
void reset() { g_state = State(); }

// The pointers lead into the recorded vector. The next send can move its elements and a reset
// destroys them, so call this again after either.
std::vector<const Sent *> sent(const std::string &sender, fgid_driver_client_handle *to) {
    std::vector<const Sent *> out;
    for (const Sent &s : g_state.sent)
        if (s.sender == sender && (to == nullptr || s.handle == to)) out.push_back(&s);
    return out;
}

}  // namespace fgid_drv_fake

using fgid_drv_fake::g_state;

extern "C" {

FABRIC_API int fgid_driver_server_handle_create(fgid_driver_server_handle **out, loopa_t *, void *) {
    if (g_state.create_result != 0) {
        // On failure the out pointer is left untouched and errno gets a definite value for a
        // caller that reports it.
        errno = EINVAL;
        return g_state.create_result;
    }
    *out = &fgid_drv_fake::g_server;
    return 0;
}

FABRIC_API int fgid_driver_server_handle_destroy(fgid_driver_server_handle *) {
    g_state.servers_destroyed++;
    return 0;
}

FABRIC_API int fgid_driver_server_activate(fgid_driver_server_handle *, const gensc_ds_service_description *desc) {
    g_state.activations++;
    g_state.activated = *desc;
    // The struct copy above still points at the caller's attribute array, so the entries are
    // copied out and remain readable after the call.
    g_state.attributes.assign(desc->attributes, desc->attributes + desc->attributes_count);
    return g_state.activate_result;
}

FABRIC_API int fgid_driver_client_handle_destroy(fgid_driver_client_handle *c) {
    // Only noted, not freed, so a test can still compare the pointer afterwards.
    g_state.destroyed.push_back(c);
    return 0;
}

FABRIC_API void fgid_driver_server_set_connect_callback(fgid_driver_server_handle *, fgid_driver_server_connect_cb_t cb) {
    g_state.connect = cb;
}
FABRIC_API void fgid_driver_server_set_disconnect_callback(fgid_driver_server_handle *,
                                                           fgid_driver_server_disconnect_cb_t cb) {
    g_state.disconnect = cb;
}
FABRIC_API void fgid_driver_server_set_error_callback(fgid_driver_server_handle *, fgid_driver_server_error_cb_t) {}
FABRIC_API void fgid_driver_server_set_register_callback(fgid_driver_server_handle *,
                                                         fgid_driver_server_register_cb_t cb) {
    g_state.register_ = cb;
}
FABRIC_API void fgid_driver_server_set_db_notify_callback(fgid_driver_server_handle *,
                                                          fgid_driver_server_db_notify_cb_t cb) {
    g_state.db_notify = cb;
}

FABRIC_API int fgid_driver_reg_response(fgid_driver_client_handle *h, const gensc_fgid_driver_reg_resp *msg, int,
                                        int, uint32_t request_id) {
    fgid_drv_fake::Sent s;
    s.sender = "reg_response";
    s.handle = h;
    // Plain assignment, not copy_of: pointers inside the message, if it has them, would still lead
    // to the manager's memory.
    s.reg = *msg;
    s.request_id = request_id;
    return fgid_drv_fake::record(std::move(s));
}

FABRIC_API int fgid_driver_download_notify(fgid_driver_client_handle *h, const gensc_fgid_download *msg) {
    fgid_drv_fake::Sent s;
    s.sender = "download";
    s.handle = h;
    s.download = fgid_drv_fake::copy_of<gensc_fgid_download, gensc_fgid_download_duplicate,
                                        gensc_fgid_download_free_ext>(msg);
    return fgid_drv_fake::record(std::move(s));
}

FABRIC_API int fgid_driver_mgr_db_notify(fgid_driver_client_handle *h, const gensc_fgid_driver_info *msg) {
    fgid_drv_fake::Sent s;
    s.sender = "mgr_db";
    s.handle = h;
    s.info = fgid_drv_fake::copy_of<gensc_fgid_driver_info, gensc_fgid_driver_info_duplicate,
                                    gensc_fgid_driver_info_free_ext>(msg);
    return fgid_drv_fake::record(std::move(s));
}

FABRIC_API int fgid_driver_sync_done_standby_notify(fgid_driver_client_handle *h,
                                                    const gensc_fgid_sync_done_standby_notify *) {
    // The message itself is ignored; only the receiver and the place in the order of sends are
    // kept.
    fgid_drv_fake::Sent s;
    s.sender = "sync_done";
    s.handle = h;
    return fgid_drv_fake::record(std::move(s));
}

}  // extern "C"
