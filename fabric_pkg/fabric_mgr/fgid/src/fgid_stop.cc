// What the manager's connections hold when its host ends the event loop:
// the host never asks the manager to stop, so the loop's end releases the
// accepted connections, the servers and the standby's client.
#define FGID_TP_BASE 960
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "fgid_prog.h"

namespace {

std::vector<fgid_client_handle *> g_clients;
std::vector<fgid_driver_client_handle *> g_drivers;

template <class T>
void track(std::vector<T *> &v, T *h, bool in) {
    auto at = std::find(v.begin(), v.end(), h);
    if (in && at == v.end()) v.push_back(h);
    if (!in && at != v.end()) v.erase(at);
}

void on_loop_destroy(loopa_t *, void *) {
    FGID_TRACE(FGID_HOST_INFO, "dd", "FGID loop ends: %d client and %d driver connections released\n",
               static_cast<int32_t>(g_clients.size()), static_cast<int32_t>(g_drivers.size()));
    for (fgid_client_handle *h : g_clients) {
        fgid_alloc_disconnect_client(h);
        fgid_client_handle_destroy(h);
    }
    g_clients.clear();
    fgid_system_alloc.sdrmgr_handle = nullptr;
    if (fgid_srvr_hdl != nullptr) fgid_server_handle_destroy(fgid_srvr_hdl);
    fgid_srvr_hdl = nullptr;
    for (fgid_driver_client_handle *h : g_drivers) fgid_driver_client_handle_destroy(h);
    g_drivers.clear();
    fgid_stdby_release_kept(nullptr);
    if (fgid_driver_srvr_hdl != nullptr) fgid_driver_server_handle_destroy(fgid_driver_srvr_hdl);
    fgid_driver_srvr_hdl = nullptr;
    if (fgid_mgr_info.ha_handle != nullptr) fgid_driver_handle_destroy(fgid_mgr_info.ha_handle);
    fgid_mgr_info.ha_handle = nullptr;
    if (fgid_timer_fd >= 0) close(fgid_timer_fd);
    fgid_timer_fd = -1;
}

}  // namespace

void fgid_stop_with_loop(loopa_t *loop) {
    if (loop == nullptr || loopa_add_destroy_hook(loop, on_loop_destroy, nullptr) != 0)
        FGID_TRACE(FGID_HOST_ERR, "", "FGID connections are not released with the loop\n");
}

void fgid_conn_track(fgid_client_handle *h, bool connected) {
    track(g_clients, h, connected);
    if (!connected) fgid_stdby_conn_gone(h);
}

void fgid_driver_conn_track(fgid_driver_client_handle *h, bool connected) { track(g_drivers, h, connected); }

void fgid_stop_forget(void) {
    g_clients.clear();
    g_drivers.clear();
}
