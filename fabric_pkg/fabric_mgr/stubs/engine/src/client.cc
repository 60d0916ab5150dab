// Client handle: creation, finding the server through the directory
// service, the default endpoint filter, connecting, disconnecting,
// destruction, options. Reconnection on transport events is in receive.cc.
#include <cstdio>
#include <cstring>

#include "internal.hpp"

namespace stubeng {

namespace {

// Drives a client connection as a chain of callbacks. client_connect creates a directory handle
// and starts it; once that is up, ds_connect_cb registers for the service, and each notification
// goes to the filter in the callback table. default_endpoint_filter can serve as that filter: it
// picks an offer and passes it to client_connect_with_endpoint, which connects the transport.
// Disconnecting drops the directory handle before the transport, so no new offer can restart the
// connection. Destruction detaches everything at once but leaves freeing the client to the event
// loop.
client *client_of(brisel_ds_handle_t *ds, void *ctx) {
    // The context stored on the handle wins and ctx is the fallback; client_connect puts the same
    // client in both.
    void *c = brisel_ds_get_user_context(ds);
    return static_cast<client *>(c != nullptr ? c : ctx);
}

void ds_connect_cb(brisel_ds_handle_t *ds, int status, void *ctx) {
    client *c = client_of(ds, ctx);
    if (c == nullptr) {
        return;
    }
    if (status != 0) {
        STUB_TRACE(c, msc, C_DSCB_ERR_MSC, "dD", status, static_cast<void *>(c));
        STUB_TRACE(c, error, C_DSCB_ERR, "");
        return;  // the directory service tries again by itself
    }
    STUB_TRACE(c, msc, C_DSCB_OK_MSC, "DD", static_cast<void *>(c), static_cast<void *>(c));
    STUB_TRACE(c, conn, C_DSCB_OK, "");
    gensc_ds_service_registration reg;
    // Cleared first, so a field whose has flag is not set below counts as absent. The strings are
    // borrowed from the side and the client, so reg must not release them.
    memset(&reg, 0, sizeof reg);
    reg.service_name = const_cast<char *>(c->sd->service);
    reg.has.service_name = 1;
    if (c->service_instance != nullptr) {
        reg.service_instance = c->service_instance;
        reg.has.service_instance = 1;
    }
    brisel_ds_register_service_notification(ds, &reg, c);
}

void ds_disconnect_cb(brisel_ds_handle_t * /*ds*/, int /*status*/, void * /*ctx*/) {}

void ds_error_cb(brisel_ds_handle_t *ds, int code) {
    if (auto *c = static_cast<client *>(brisel_ds_get_user_context(ds))) {
        STUB_TRACE(c, error, C_DS_ERROR, "d", code);
    }
}

void ds_registered_service_cb(brisel_ds_handle_t *ds, const gensc_ds_registration_result *res, int /*a*/, int status,
                              void *ctx) {
    client *c = client_of(ds, ctx);
    if (c == nullptr) {
        return;
    }
    if (status == 0) {
        STUB_TRACE(c, conn, C_REG_OK, "");
        STUB_TRACE(c, msc, C_REG_OK_MSC, "D", static_cast<void *>(c));
        c->registration_id = res != nullptr ? res->registration_id : 0;
        return;
    }
    STUB_TRACE(c, error, C_REG_FAIL, "");
    STUB_TRACE(c, msc, C_REG_FAIL_MSC, "dDD", status, static_cast<void *>(c), static_cast<void *>(c));
    // The application sees a failed registration as error -13; the directory's own status goes to
    // the trace alone.
    call_error(c, -13);
}

int ds_notify_service_cb(brisel_ds_handle_t *ds, const gensc_ds_service_notification *n) {
    auto *c = static_cast<client *>(brisel_ds_get_user_context(ds));
    if (c == nullptr) {
        return 0;
    }
    // A missing notification is treated as an empty offer list, which default_endpoint_filter
    // takes as a reason to disconnect.
    const gensc_ds_service_info *infos = n != nullptr ? n->service_info : nullptr;
    const int count = n != nullptr ? n->service_info_count : 0;
    STUB_TRACE(c, msc, C_NOTIFY_MSC, "dD", count, static_cast<void *>(c));
    if (generic_fn cb = c->table[slot_filter]) {
        return c->sd->fixed->filter(cb, c, infos, count);
    }
    return 0;
}

void ds_notify_deleted_service_cb(brisel_ds_handle_t *ds, const void * /*record*/) {
    if (auto *c = static_cast<client *>(brisel_ds_get_user_context(ds))) {
        STUB_TRACE(c, msc, C_DELETED_MSC, "D", static_cast<void *>(c));
    }
}

void ds_unregistered_service_cb(brisel_ds_handle_t * /*ds*/, const void * /*record*/, int /*a*/, int /*b*/,
                                void * /*ptr*/) {}

// The buffers of a connect request, and the message-sequence buffer with
// its entity line when it opens here.
void open_for_connect(client *c, site entity) {
    const side &sd = *c->sd;
    open_ktrail(sd, c->transport, c->loop, &c->info, &c->error, &c->conn, c->info_parent, c->parent, c->conn_parent);
    // The entity line is written just once per buffer: if set_ktrail_parent_handle has already
    // opened it, nothing is added here.
    if (c->msc == nullptr) {
        open_msc(sd, &c->msc, c->loop);
        STUB_TRACE(c, msc, entity, "s", ktrail_get_process_prefix());
    }
}

// Clearing the pointer matters as much as the destroy: client_connect takes a non-null handle as a
// connect under way and starts nothing.
void destroy_ds(client *c) {
    if (c->ds != nullptr) {
        brisel_ds_handle_destroy(c->ds);
        c->ds = nullptr;
    }
}

// Frees what is left after close_endpoint has dealt with the transport, the peer strings and the
// pending table. The callback table needs no free of its own, being part of the client's block.
void release_client(client *c) {
    close_buffers(c);
    free(c->ds_option);
    free(c->service_name_option);
    for (void *f : c->spare_frames) {
        free(f);
    }
    free(c->service_instance);
    free(c);
}

void delayed_free_client(void *arg) {
    auto *c = static_cast<client *>(arg);
    // Traced before the release, which closes the buffer this line goes to.
    STUB_TRACE(c, info, F_CLIENT, "D", arg);
    release_client(c);
}

}  // namespace

// Returns 0, -4 for a null out, failed allocation or failed transport creation, or -6 when the
// transport cannot be attached to the loop. Past the null check, *out is null on every failure.
int client_create(const side &sd, client **out, loopa_t *loop, void *user_context) {
    if (out == nullptr) {
        return -4;
    }
    *out = nullptr;
    // One zeroed block holds the client and, right behind it, its callback table: a table_size of
    // 10 with 8-byte pointers adds 80 bytes. Zeroing leaves every slot empty, which the callers of
    // the slots treat as no callback.
    auto *c = static_cast<client *>(mem_zalloc(sizeof(client) + sd.table_size * sizeof(generic_fn)));
    if (c == nullptr) {
        return -4;
    }
    c->table = reinterpret_cast<generic_fn *>(c + 1);
    c->sd = &sd;
    c->user_context = user_context;
    c->user_data = user_context;
    c->version = sd.version;
    nexi_table_init(&c->pending);
    c->table[slot_filter] = sd.default_filter;
    if (vexn_handle_create(0, &c->transport) != 0 || c->transport == nullptr) {
        free(c);
        return -4;
    }
    vexn_handle_set_name(c->transport, sd.transport_name);
    // Set before the handler is attached, so the client can be found from the transport as soon as
    // events arrive.
    vexn_handle_set_user_context(c->transport, c);
    if (loopa_attach_vexn_handle(loop, c->transport, client_event_handler, 0, 0, 0) != 0) {
        vexn_handle_destroy(c->transport);
        free(c);
        return -6;
    }
    c->loop = loop;
    *out = c;
    return 0;
}

// A result of 0 means the search for a server is under way, not that a connection exists; the
// outcome arrives through the callbacks.
int client_connect(client *c, void *user_data) {
    if (c == nullptr) {
        return -1;
    }
    open_for_connect(c, C_ENTITY_CONNECT);
    STUB_TRACE(c, msc, C_REQ_CONN, "DD", static_cast<void *>(c), static_cast<void *>(c->transport));
    // Stored before the check for an existing handle, so a repeated connect still changes the user
    // data that later callbacks receive.
    c->user_data = user_data;
    if (c->ds != nullptr) {
        return 0;
    }
    int r = brisel_ds_handle_create(&c->ds, c->loop, c);
    if (r != 0 || c->ds == nullptr) {
        c->ds = nullptr;
        STUB_TRACE(c, error, C_DS_CREATE_ERR, "d", r);
        return -1;
    }
    STUB_TRACE(c, info, C_DS_INST, "D", static_cast<void *>(c));
    brisel_ds_set_ktrail_info_parent_handle(c->ds, c->info);
    brisel_ds_set_ktrail_parent_handle(c->ds, c->error);
    brisel_ds_set_ds_endpoint_factory(c->ds, c->factory, c->factory_ctx);
    brisel_ds_set_user_context(c->ds, c);
    // All callbacks are in place before brisel_ds_connect, so no directory event can find one
    // missing.
    brisel_ds_set_connect_callback(c->ds, ds_connect_cb);
    brisel_ds_set_disconnect_callback(c->ds, ds_disconnect_cb);
    brisel_ds_set_error_callback(c->ds, ds_error_cb);
    brisel_ds_set_notify_service_callback(c->ds, ds_notify_service_cb);
    brisel_ds_set_notify_deleted_service_callback(c->ds, ds_notify_deleted_service_cb);
    brisel_ds_set_registered_service_callback(c->ds, ds_registered_service_cb);
    brisel_ds_set_unregistered_service_callback(c->ds, ds_unregistered_service_cb);
    if (c->ds_option != nullptr) {
        brisel_ds_set_option(c->ds, 4, c->ds_option);
    }
    r = brisel_ds_connect(c->ds, c);
    if (r != 0) {
        STUB_TRACE(c, error, C_DS_CONNECT_ERR, "d", r);
        // Nothing is under way: a later connect must try again, not report
        // success on the strength of a handle that never connected.
        destroy_ds(c);
        return -1;
    }
    return 0;
}

// Picks the server to connect to. Without a connection the first offer wins. With one, the
// connection stays if its endpoint is among the offers; otherwise the last offer replaces it.
// Connected to A and offered B, C, it moves to C; offered B, A, it stays on A. The result is 0 in
// every case, so failures show only in the trace.
int default_endpoint_filter(client *c, const gensc_ds_service_info *infos, int count) {
    if (c == nullptr || c->transport == nullptr) {
        return 0;
    }
    vexn_handle_t *t = c->transport;
    if (infos == nullptr || count <= 0) {
        STUB_TRACE(c, msc, C_F_NOMORE, "Dd", static_cast<void *>(c), count);
        if (vexn_is_connected(t) == 1 || vexn_is_connecting(t) != 0) {
            vexn_disconnect(t, c);
        }
        vexn_handle_endpoint_init(t);
        return 0;
    }
    const bool busy = vexn_is_connected(t) == 1 || vexn_is_connecting(t) != 0;
    gensc_vexn_endpoint current;
    gensc_vexn_endpoint_init(&current);
    if (busy) {
        // With a connection whose remote end is unknown there is nothing to compare, so it is left
        // as it is.
        if (vexn_get_remote_endpoint(t, &current) != 0) {
            STUB_TRACE(c, conn, C_F_NOEP, "D", static_cast<void *>(c));
            return 0;
        }
        STUB_TRACE(c, conn, C_F_ALREADY, "Ddd", static_cast<void *>(c), current.address, current.port);
    }
    gensc_vexn_endpoint chosen;
    gensc_vexn_endpoint_init(&chosen);
    for (int i = 0; i < count; i++) {
        gensc_vexn_endpoint ep;
        // One offer that does not decode ends the selection without a change of connection, even
        // if others are usable.
        if (ds_info_get_endpoint(&infos[i], &ep) != 0) {
            STUB_TRACE(c, conn, C_F_NOEP_I, "Dd", static_cast<void *>(c), i);
            return 0;
        }
        STUB_TRACE(c, conn, C_F_EP, "Dddd", static_cast<void *>(c), i, ep.address, ep.port);
        // Assigned before the comparison, so that after a loop without a match it holds the last
        // offer.
        chosen = ep;
        if (!busy) {
            break;  // not connected: the first one offered
        }
        if (vexn_endpoint_equals(&ep, &current)) {
            STUB_TRACE(c, conn, C_F_MATCH, "");
            return 0;
        }
    }
    if (busy) {
        vexn_disconnect(t, c);  // and on to the last one offered
    }
    STUB_TRACE(c, msc, C_F_CHOSEN, "ddD", chosen.address, chosen.port, static_cast<void *>(c));
    // Passes the stored user data back in, so the application's value survives the change of
    // server.
    client_connect_with_endpoint(c, &chosen, c->user_data);
    return 0;
}

int client_connect_with_endpoint(client *c, const gensc_vexn_endpoint *ep, void *user_data) {
    if (c == nullptr || c->transport == nullptr || ep == nullptr) {
        return -1;
    }
    open_for_connect(c, C_ENTITY_CONNECT);
    STUB_TRACE(c, msc, C_CWE_MSC, "ddDD", ep->address, ep->port, static_cast<void *>(c), static_cast<void *>(c));
    c->user_data = user_data;
    gensc_vexn_endpoint_init(&c->target);
    gensc_vexn_endpoint_set_address(&c->target, gensc_vexn_endpoint_get_address(ep));
    gensc_vexn_endpoint_set_port(&c->target, gensc_vexn_endpoint_get_port(ep));
    // Options and peer limits are set before vexn_connect so that they apply to this attempt. The
    // limits come from the environment again at each connect.
    vexn_set_option(c->transport, 3, 1);
    vexn_set_option(c->transport, 4, 4);
    set_peer_limits(*c->sd, c->transport);
    const int r = vexn_connect(c->transport, 0, ep, c);
    if (r != 0) {
        STUB_TRACE(c, error, C_CWE_FAIL, "d", r);
        return -1;
    }
    return 0;
}

// Ends the connection at the application's request. If the transport refuses, -1 is returned with
// the pending entries still in place, though app_disconnect stays set and the directory handle is
// gone.
int client_disconnect(client *c, void *user_data) {
    if (c == nullptr) {
        return -1;
    }
    c->user_data = user_data;
    destroy_ds(c);
    // client_destroy calls this while holding the same mutex, so the mutex has to allow its owner
    // to lock it again.
    transport_lock lk(c->transport);
    c->app_disconnect = true;
    if (c->transport != nullptr && vexn_disconnect(c->transport, c) != 0) {
        return -1;
    }
    drain_pending(c);
    return 0;
}

int client_destroy(const side &sd, client *c) {
    if (const int go = destroy_starts(sd, c, "handle_destroy", C_DESTROY); go <= 0) {
        return go;
    }
    transport_lock lk(c->transport);
    // Set under the lock; destroy_starts then answers 0 to a further destroy, which returns
    // without doing the work twice.
    c->destroyed = true;
    if (!c->app_disconnect) {
        client_disconnect(c, c->user_data);
    }
    // A connect after the application's disconnect may have made a new one.
    destroy_ds(c);
    // Gives up the lock before the transport and its mutex are destroyed, so lk has nothing left
    // to unlock at the end of the scope.
    close_endpoint(c, lk);
    // The memory is freed from the loop because destroy may be called inside a callback whose
    // callers still use the client. If queuing fails, it is freed right here.
    if (loopa_delayed_ev_item_enqueue(c->loop, delayed_free_client, c) != 0) {
        release_client(c);
    }
    return 0;
}

}  // namespace stubeng
