/*
 * A recording stand-in for the "fgid" and "fgid_driver" server stubs the
 * manager calls: it keeps what was sent (a copy of each message), the
 * callbacks the manager set, and lets a test make any call fail.
 */
#ifndef FGID_STUB_FAKE_H
#define FGID_STUB_FAKE_H

#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "fgid_stub_api.h"

namespace fgid_fake {

struct Sent {
    std::string sender;
    void *handle = nullptr;
    int last = 0;
    int status = 0;
    uint32_t request_id = 0;
    uint64_t cookie = 0;
    std::shared_ptr<void> msg;  // a copy, or the kept message of a two-phase send
    const std::type_info *type = nullptr;
    const void *passed = nullptr;  // the pointer the manager passed

    template <class T> const T *as() const { return type != nullptr && *type == typeid(T) ? static_cast<const T *>(msg.get()) : nullptr; }
};

struct Callbacks {
    fgid_server_connect_cb_t connect = nullptr;
    fgid_server_disconnect_cb_t disconnect = nullptr;
    fgid_server_error_cb_t error = nullptr;
    int set_count = 0;  // setters called
};

struct State {
    std::vector<Sent> sent;   // "fgid" senders, in order
    std::vector<Sent> stdby;  // two-phase standby sends, accepted or not
    std::vector<void *> disconnected;
    std::vector<void *> destroyed;
    int create_result = 0;
    int activate_result = 0;
    int deactivate_result = 0;
    int disconnect_result = 0;
    int stdby_result = 0;
    int send_result = 0;
    int servers_created = 0;
    int servers_destroyed = 0;
    int activations = 0;
    int deactivations = 0;
    gensc_ds_service_description activated = {};
    std::vector<gensc_ds_service_attribute> attributes;
    Callbacks callbacks;
};

State &state();
void reset();

// A per-client handle of the fake; stable for the test's life.
fgid_client_handle *client(int id);
fgid_driver_client_handle *driver_client(int id);

// Messages sent by one sender, oldest first.
std::vector<const Sent *> sent_by(const std::string &sender);

template <class T> const T *last(const std::string &sender, const Sent **entry = nullptr) {
    auto all = sent_by(sender);
    if (all.empty()) return nullptr;
    if (entry != nullptr) *entry = all.back();
    return all.back()->as<T>();
}

}  // namespace fgid_fake

#endif
