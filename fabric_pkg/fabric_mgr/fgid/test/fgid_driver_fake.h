/*
 * A recording stand-in for the "fgid_driver" server stubs of the programming
 * code: keeps a copy of every message sent, the callbacks the manager set,
 * and lets a test choose the result of each send.
 */
#ifndef FGID_DRIVER_FAKE_H
#define FGID_DRIVER_FAKE_H

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fgid_stub_api.h"

namespace fgid_drv_fake {

struct Sent {
    std::string sender;  // "download", "mgr_db", "reg_response", "sync_done"
    fgid_driver_client_handle *handle = nullptr;
    std::shared_ptr<gensc_fgid_download> download;
    std::shared_ptr<gensc_fgid_driver_info> info;
    gensc_fgid_driver_reg_resp reg = {};
    uint32_t request_id = 0;
    int result = 0;  // what the fake answered
};

struct State {
    std::vector<Sent> sent;
    std::vector<fgid_driver_client_handle *> destroyed;
    int create_result = 0;
    int activate_result = 0;
    int activations = 0;
    int servers_destroyed = 0;
    gensc_ds_service_description activated = {};
    std::vector<gensc_ds_service_attribute> attributes;
    fgid_driver_server_connect_cb_t connect = nullptr;
    fgid_driver_server_disconnect_cb_t disconnect = nullptr;
    fgid_driver_server_register_cb_t register_ = nullptr;
    fgid_driver_server_db_notify_cb_t db_notify = nullptr;
    // The result of a send (0 unless set); recorded either way.
    std::function<int(const Sent &)> result;
};

State &state();
void reset();

// Sends of one kind, oldest first, to one handle or (null) to any.
std::vector<const Sent *> sent(const std::string &sender, fgid_driver_client_handle *to = nullptr);

}  // namespace fgid_drv_fake

#endif
