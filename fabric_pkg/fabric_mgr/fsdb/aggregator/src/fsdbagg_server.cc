// The "fsdbagg" server: started and published once the configuration has
// been read, and the rack-server client entries it keeps.
#define FSDBAGG_TP_BASE 240
#include <errno.h>
#include <string.h>

#include "fsdbagg_internal.h"
#include "stubeng/publication.hpp"

extern "C" {
fsdbagg_server_handle *fsdbagg_srvr_hdl;
}

namespace {

stubeng::publication g_publication;

fsdbagg_client_entry *entry_of(const fsdbagg_client_handle *h) {
    for (fsdbagg_client_entry &e : fsdbagg_client_db)
        if (e.in_use && e.handle == h) return &e;
    return nullptr;
}

void connect_cb(fsdbagg_client_handle *client, fsdbagg_server_handle *, int status) {
    FSDBAGG_TRACE(status == 0 ? FSDBAGG_SRVR_INFO : FSDBAGG_SRVR_ERR, "sdD",
                  "FSDBAGG %s New client (nexi_status=%d), hdl=0x%p\n", __func__, status,
                  static_cast<const void *>(client));
}

// A lost client leaves the table, and its handle goes with it whether or
// not it had registered.
void disconnect_cb(fsdbagg_client_handle *client, int status) {
    FSDBAGG_TRACE(status == 0 ? FSDBAGG_SRVR_INFO : FSDBAGG_SRVR_ERR, "sdD",
                  "FSDBAGG %s client disconnect (nexi_status=%d), hdl=0x%p\n", __func__, status,
                  static_cast<const void *>(client));
    if (fsdbagg_client_entry *e = entry_of(client); e != nullptr) {
        if (e->rack != nullptr && e->rack->client == e) e->rack->client = nullptr;
        memset(e, 0, sizeof *e);
    }
    fsdbagg_client_handle_destroy(client);
}

void error_cb(fsdbagg_client_handle *, fsdbagg_server_handle *, int error) {
    FSDBAGG_TRACE(FSDBAGG_SRVR_ERR, "sd", "FSDBAGG %s Received generic error =%d\n", __func__, error);
}

}  // namespace

int fsdbagg_srvr_init(void) {
    if (fsdbagg_srvr_hdl != nullptr) {
        FSDBAGG_TRACE(FSDBAGG_SRVR_INFO, "s", "FSDBAGG %s Service is already published\n", __func__);
        return 0;
    }
    if (fsdbagg_server_handle_create(&fsdbagg_srvr_hdl, fsdbagg_loopa) != 0) {
        FSDBAGG_TRACE(FSDBAGG_SRVR_ERR, "sd", "FSDBAGG SRVR %s HANDLE_CREATE_ERROR (errorcode=%d)\n", __func__, errno);
        fsdbagg_srvr_hdl = nullptr;
        return FSDBAGG_ERR_SRVR_HANDLE;
    }
    fsdbagg_server_set_connect_callback(fsdbagg_srvr_hdl, connect_cb);
    fsdbagg_server_set_disconnect_callback(fsdbagg_srvr_hdl, disconnect_cb);
    fsdbagg_server_set_error_callback(fsdbagg_srvr_hdl, error_cb);
    g_publication.build(fsdbagg_router_info_db.ip_address, fsdbagg_my_rack_num);
    if (fsdbagg_server_activate(fsdbagg_srvr_hdl, &g_publication.desc) != 0) {
        FSDBAGG_TRACE(FSDBAGG_SRVR_ERR, "s", "FSDBAGG SRVR %s Bind Error \n", __func__);
        // The next activation makes a new handle; this one would only leak.
        fsdbagg_server_handle_destroy(fsdbagg_srvr_hdl);
        fsdbagg_srvr_hdl = nullptr;
        return FSDBAGG_ERR_SRVR_BIND;
    }
    FSDBAGG_TRACE(FSDBAGG_SRVR_INFO, "sd", "FSDBAGG %s service published (rack %d)\n", __func__, fsdbagg_my_rack_num);
    return 0;
}

void fsdbagg_update_client_for_cmremove(fsdbagg_client_entry *entry) {
    if (entry == nullptr) return;
    fsdbagg_client_handle *h = entry->handle;
    const uint32_t index = entry->index;
    memset(entry, 0, sizeof *entry);
    entry->index = index;
    if (h != nullptr) fsdbagg_client_handle_destroy(h);
}
