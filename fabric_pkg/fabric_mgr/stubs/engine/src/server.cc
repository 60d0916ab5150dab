// Server handle and per-client handles: creation, binding, activation and
// publication in the directory service, deactivation, destruction with the
// delayed release, disconnecting one client, options.
#include <cstdio>
#include <cstring>
#include <string>

#include "internal.hpp"

namespace stubeng {

namespace {

constexpr size_t endpoint_buffer_size = 16;

std::string callback_name(const server *s, const char *what) {
    return std::string(s->sd->service) + "_activate_brisel_ds_" + what;
}

void release_publish_info(server *s) {
    if (s->publish_info != nullptr) {
        gensc_ds_service_publish_info_free_ext(s->publish_info, gensc_std_release, nullptr, 0);
        free(s->publish_info);
        s->publish_info = nullptr;
    }
}

void ds_connect_cb(brisel_ds_handle_t *ds, int status, void * /*ctx*/) {
    auto *s = static_cast<server *>(brisel_ds_get_user_context(ds));
    if (s == nullptr) {
        return;
    }
    const std::string name = callback_name(s, "connect_cb");
    STUB_TRACE(s, info, M_DS_CONNECT, "sd", name.c_str(), status);
    if (status != 0 || s->publish_info == nullptr) {
        return;
    }
    const int r = brisel_ds_publish_service(ds, s->publish_info, 0);
    if (r == 0) {
        STUB_TRACE(s, conn, M_PUBLISHED, "");
    } else {
        STUB_TRACE(s, error, M_PUBLISH_ERR, "D", static_cast<int64_t>(r));
    }
}

void ds_disconnect_cb(brisel_ds_handle_t *ds, int /*status*/, void * /*ctx*/) {
    if (auto *s = static_cast<server *>(brisel_ds_get_user_context(ds))) {
        const std::string name = callback_name(s, "disconnect_cb");
        STUB_TRACE(s, info, M_DS_DISC, "s", name.c_str());
    }
}

void ds_error_cb(brisel_ds_handle_t *ds, int /*code*/) {
    if (auto *s = static_cast<server *>(brisel_ds_get_user_context(ds))) {
        const std::string name = callback_name(s, "error_cb");
        STUB_TRACE(s, info, M_DS_ERR, "s", name.c_str());
    }
}

void ds_published_cb(brisel_ds_handle_t *ds, const void * /*record*/, int /*a*/, int /*b*/, void * /*ptr*/) {
    if (auto *s = static_cast<server *>(brisel_ds_get_user_context(ds))) {
        const std::string name = callback_name(s, "published_service_cb");
        STUB_TRACE(s, info, M_DS_PUB, "s", name.c_str());
    }
}

void release_attributes(gensc_ds_service_info *si) {
    for (int32_t k = 0; si->attributes != nullptr && k < si->attributes_count; k++) {
        free(si->attributes[k].string_value);
        free(si->attributes[k].bytes_value);
    }
    free(si->attributes);
    si->attributes = nullptr;
    si->attributes_count = 0;
    si->has.attributes = 0;
}

// Deep copy of the description's attributes into the service info; the
// step that failed, or M_ENTITY (no failure).
site copy_attributes(gensc_ds_service_info *si, const gensc_ds_service_description *d) {
    if (!d->has.attributes || d->attributes == nullptr || d->attributes_count <= 0) {
        return M_ENTITY;
    }
    const auto n = static_cast<size_t>(d->attributes_count);
    auto *copy = static_cast<gensc_ds_service_attribute *>(mem_alloc(n * sizeof(gensc_ds_service_attribute)));
    if (copy == nullptr) {
        return M_ACT_ATTR;
    }
    memcpy(copy, d->attributes, n * sizeof(gensc_ds_service_attribute));
    for (size_t k = 0; k < n; k++) {
        copy[k].string_value = nullptr;
        copy[k].bytes_value = nullptr;
    }
    // Held by the service info from here on, so a failure below releases
    // exactly what was copied so far.
    si->attributes = copy;
    si->attributes_count = d->attributes_count;
    si->has.attributes = 1;
    for (size_t k = 0; k < n; k++) {
        const gensc_ds_service_attribute &src = d->attributes[k];
        if (src.string_value != nullptr) {
            copy[k].string_value = mem_strdup(src.string_value);
            if (copy[k].string_value == nullptr) {
                return M_ACT_ATTR_S;
            }
        }
        if (src.bytes_value != nullptr) {
            const auto len = static_cast<size_t>(src.bytes_value_len);
            copy[k].bytes_value = static_cast<uint8_t *>(mem_alloc(len > 0 ? len : 1));
            if (copy[k].bytes_value == nullptr) {
                return M_ACT_ATTR_B;
            }
            memcpy(copy[k].bytes_value, src.bytes_value, len);
        }
    }
    return M_ENTITY;
}

void release_server(server *s) {
    close_buffers(s);
    free(s->service_instance);
    free(s);
}

void delayed_free_server(void *arg) {
    auto *s = static_cast<server *>(arg);
    STUB_TRACE(s, info, F_SERVER, "D", arg);
    release_server(s);
}

void release_conn(per_client *c) {
    close_buffers(c);
    free(c->ds_option);
    free(c->service_name_option);
    for (void *f : c->spare_frames) {
        free(f);
    }
    free(c);
}

void delayed_free_conn(void *arg) {
    auto *c = static_cast<per_client *>(arg);
    STUB_TRACE(c, info, F_CONN, "D", arg);
    release_conn(c);
}

}  // namespace

int server_create(const side &sd, server **out, loopa_t *loop) {
    if (out == nullptr) {
        return -1;
    }
    *out = nullptr;
    auto *s = static_cast<server *>(mem_zalloc(sizeof(server) + sd.table_size * sizeof(generic_fn)));
    if (s == nullptr) {
        return -1;
    }
    s->table = reinterpret_cast<generic_fn *>(s + 1);
    s->sd = &sd;
    if (vexn_handle_create(0, &s->transport) != 0 || s->transport == nullptr) {
        free(s);
        return -1;
    }
    vexn_handle_set_user_context(s->transport, s);
    vexn_handle_set_name(s->transport, sd.transport_name);
    if (loopa_attach_vexn_handle(loop, s->transport, accept_handler, 0, 0, 0) != 0) {
        vexn_handle_destroy(s->transport);
        free(s);
        return -1;
    }
    s->loop = loop;
    s->version = sd.version;
    *out = s;
    return 0;
}

int server_bind(server *s, const gensc_vexn_endpoint *ep) {
    if (s == nullptr) {
        return -1;
    }
    const side &sd = *s->sd;
    open_ktrail(sd, s->transport, s->loop, &s->info, &s->error, &s->conn, s->info_parent, s->parent, s->conn_parent);
    if (s->msc == nullptr) {
        open_msc(sd, &s->msc, s->loop);
        STUB_TRACE(s, msc, M_ENTITY_BIND, "s", ktrail_get_process_prefix());
    }
    vexn_set_option(s->transport, 3, 1);
    vexn_set_option(s->transport, 4, 4);
    set_peer_limits(sd, s->transport);
    if (ep == nullptr || vexn_bind(s->transport, 0, ep, s) != 0) {
        STUB_TRACE(s, error, M_BIND_FAIL, "");
        return -1;
    }
    STUB_TRACE(s, conn, M_BOUND, "");
    return 0;
}

int server_unbind(server *s) {
    if (s == nullptr || s->transport == nullptr) {
        return 0;
    }
    return vexn_unbind(s->transport);
}

namespace {

// How much a failed activation undoes: nothing (it did not fail), the trace
// buffers, also the binding and publish info, also the endpoint's buffer.
enum activation_undo { act_done, act_buffers, act_bound, act_endpoint };

// The publish info with its one service info, kept from an earlier activation or made now.
activation_undo publish_buffers(server *s, gensc_ds_service_info **si, uint8_t **epbuf) {
    if (s->publish_info != nullptr) {
        *si = &s->publish_info->service_info[0];
        *epbuf = (*si)->endpoint;
        return act_done;
    }
    auto *pi = static_cast<gensc_ds_service_publish_info *>(mem_zalloc(sizeof(gensc_ds_service_publish_info)));
    if (pi == nullptr) {
        STUB_TRACE(s, error, M_ACT_PI, "");
        return act_buffers;
    }
    s->publish_info = pi;
    pi->service_name = mem_strdup(s->sd->service);
    if (pi->service_name == nullptr) {
        STUB_TRACE(s, error, M_ACT_PI, "");
        return act_bound;
    }
    pi->has.service_name = 1;
    *si = static_cast<gensc_ds_service_info *>(mem_zalloc(sizeof(gensc_ds_service_info)));
    if (*si == nullptr) {
        STUB_TRACE(s, error, M_ACT_SI, "");
        return act_bound;
    }
    pi->service_info = *si;
    pi->service_info_count = 1;
    pi->has.service_info = 1;
    *epbuf = static_cast<uint8_t *>(mem_alloc(endpoint_buffer_size));
    if (*epbuf == nullptr) {
        STUB_TRACE(s, info, M_ACT_16, "");
        return act_bound;
    }
    return act_done;
}

// The service info from the description: type, instance, endpoint, attributes.
activation_undo describe_service(server *s, const gensc_ds_service_description *desc, gensc_ds_service_info *si,
                                 uint8_t *epbuf) {
    si->service_type = desc->has.service_type ? desc->service_type : 3;
    si->has.service_type = 1;
    if (s->service_instance != nullptr) {
        if (!replace_string(&si->service_instance, s->service_instance)) {
            STUB_TRACE(s, error, M_ACT_SI, "");
            return act_endpoint;
        }
        si->has.service_instance = 1;
    }
    const long long len = static_cast<long long>(static_cast<ptrdiff_t>(
        gensc_vexn_endpoint_encode_ext(&desc->endpoint, epbuf, endpoint_buffer_size, nullptr, nullptr, 0)));
    if (len < 0 || len > static_cast<long long>(endpoint_buffer_size) - 1) {
        STUB_TRACE(s, info, M_ACT_BLOAT, "");
        return act_endpoint;
    }
    si->endpoint = epbuf;
    si->endpoint_len = static_cast<uint64_t>(len);
    si->has.endpoint = 1;
    release_attributes(si);
    const site failed = copy_attributes(si, desc);
    if (failed != M_ENTITY) {
        STUB_TRACE(s, error, failed, "");
        return act_bound;
    }
    return act_done;
}

// Publishes on the directory handle there is, or makes one and connects it.
activation_undo connect_ds(server *s) {
    if (s->ds != nullptr) {
        // The connect callback publishes again after every reconnection.
        brisel_ds_publish_service(s->ds, s->publish_info, 0);
        STUB_TRACE(s, conn, M_PUBLISHING, "");
        return act_done;
    }
    if (brisel_ds_handle_create(&s->ds, s->loop, s) != 0 || s->ds == nullptr) {
        s->ds = nullptr;
        STUB_TRACE(s, error, M_ACT_DSCREATE, "");
        return act_bound;
    }
    brisel_ds_set_ktrail_info_parent_handle(s->ds, s->info);
    brisel_ds_set_ktrail_parent_handle(s->ds, s->error);
    brisel_ds_set_connect_callback(s->ds, ds_connect_cb);
    brisel_ds_set_disconnect_callback(s->ds, ds_disconnect_cb);
    brisel_ds_set_error_callback(s->ds, ds_error_cb);
    brisel_ds_set_published_service_callback(s->ds, ds_published_cb);
    if (brisel_ds_connect(s->ds, s) != 0) {
        brisel_ds_handle_destroy(s->ds);
        s->ds = nullptr;
        STUB_TRACE(s, error, M_ACT_DSCONN, "");
        return act_bound;
    }
    STUB_TRACE(s, conn, M_CONNECTING_DS, "");
    return act_done;
}

activation_undo activate(server *s, const gensc_ds_service_description *desc, gensc_ds_service_info **si,
                         uint8_t **epbuf) {
    if (desc == nullptr) {
        STUB_TRACE(s, error, M_ACT_NULL, "");
        return act_buffers;
    }
    if (server_bind(s, &desc->endpoint) != 0) {
        STUB_TRACE(s, error, M_ACT_BIND, "");
        return act_buffers;
    }
    activation_undo undo = publish_buffers(s, si, epbuf);
    if (undo == act_done) {
        undo = describe_service(s, desc, *si, *epbuf);
    }
    if (undo == act_done) {
        undo = connect_ds(s);
    }
    return undo;
}

}  // namespace

int server_activate(server *s, const gensc_ds_service_description *desc) {
    if (s == nullptr) {
        return -1;
    }
    const side &sd = *s->sd;
    gensc_ds_service_info *si = nullptr;
    uint8_t *epbuf = nullptr;
    open_ktrail(sd, s->transport, s->loop, &s->info, &s->error, &s->conn, s->info_parent, s->parent, s->conn_parent);
    STUB_TRACE(s, conn, M_ACTIVATING, "");
    const activation_undo undo = activate(s, desc, &si, &epbuf);
    if (undo == act_done) {
        return 0;
    }
    if (undo == act_endpoint && si->endpoint != epbuf) {
        free(epbuf);
    }
    if (undo >= act_bound) {
        server_unbind(s);
        release_publish_info(s);
    }
    close_buffer(&s->info);
    close_buffer(&s->error);
    return -1;
}

int server_deactivate(server *s) {
    if (s == nullptr) {
        return 0;
    }
    STUB_TRACE(s, info, M_DEACT, "");
    if (s->ds != nullptr) {
        brisel_ds_handle_destroy(s->ds);
        s->ds = nullptr;
    }
    server_unbind(s);
    release_publish_info(s);
    return 0;
}

int server_destroy(const side &sd, server *s) {
    if (const int go = destroy_starts(sd, s, "server_handle_destroy", M_SRV_DESTROY); go <= 0) {
        return go;
    }
    s->destroyed = true;
    transport_lock lk(s->transport);
    server_deactivate(s);
    for (per_client *c = s->awaiting; c != nullptr;) {
        per_client *next = c->next;
        conn_destroy(*c->sd, c);
        c = next;
    }
    s->awaiting = nullptr;
    if (s->transport != nullptr) {
        lk.unlock();
        loopa_attach_vexn_handle(s->loop, s->transport, nullptr, 0, 0, 0);
        vexn_handle_destroy(s->transport);
        s->transport = nullptr;
    }
    if (loopa_delayed_ev_item_enqueue(s->loop, delayed_free_server, s) != 0) {
        STUB_TRACE(s, error, M_ENQ_FAIL, "");
        release_server(s);
    }
    return 0;
}

int conn_destroy(const side &sd, per_client *c) {
    if (const int go = destroy_starts(sd, c, "client_handle_destroy", M_CONN_DESTROY); go <= 0) {
        return go;
    }
    transport_lock lk(c->transport);
    c->destroyed = true;
    close_endpoint(c, lk);
    if (loopa_delayed_ev_item_enqueue(c->loop, delayed_free_conn, c) != 0) {
        release_conn(c);
    }
    return 0;
}

int conn_disconnect(per_client *c) {
    if (c == nullptr) {
        return -1;
    }
    transport_lock lk(c->transport);
    c->app_disconnect = true;
    if (c->transport != nullptr && vexn_disconnect(c->transport, c) != 0) {
        return -1;
    }
    drain_pending(&c->pending);
    return 0;
}

}  // namespace stubeng
