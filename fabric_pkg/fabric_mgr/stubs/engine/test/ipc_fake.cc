// The directory-service double of the stub unit tests; see ipc_fake.hpp.
#include <cstring>
#include <deque>
#include <map>

#include "ipc_fake.hpp"

namespace {

size_t endpoint_padding = 0;

}  // namespace

// The unit tests link with --wrap of the endpoint encoder: what the stubs
// publish can be made longer than the codec ever writes.
extern "C" size_t __real_gensc_vexn_endpoint_encode_ext(const gensc_vexn_endpoint *rec, void *buffer, size_t size,
                                                        gensc_segment *segments, uint32_t *segment_count,
                                                        uint32_t flags);
extern "C" size_t __wrap_gensc_vexn_endpoint_encode_ext(const gensc_vexn_endpoint *rec, void *buffer, size_t size,
                                                        gensc_segment *segments, uint32_t *segment_count,
                                                        uint32_t flags) {
    const size_t n = __real_gensc_vexn_endpoint_encode_ext(rec, buffer, size, segments, segment_count, flags);
    if (endpoint_padding < 2) {
        return n;
    }
    // An unknown length-delimited field (number 15) of padding - 2 zero bytes.
    const size_t pad = endpoint_padding;
    const size_t body = pad - 2;
    auto *b = static_cast<uint8_t *>(buffer);
    for (size_t k = 0; k < pad; k++) {
        if (b != nullptr && n + k < size) {
            b[n + k] = k == 0 ? static_cast<uint8_t>(15 << 3 | 2) : k == 1 ? static_cast<uint8_t>(body) : 0;
        }
    }
    return n + pad;
}

namespace ipc_fake {

void set_endpoint_padding(size_t bytes) { endpoint_padding = bytes; }

}  // namespace ipc_fake

// The callbacks a directory handle keeps, by the name of their setter
// (brisel_ds_set_<name>_callback).
// Left alone by clang-format: version 14 breaks this list differently on
// every run.
// clang-format off
#define DS_CALLBACKS(X) \
    X(connect) \
    X(disconnect) \
    X(error) \
    X(published_service) \
    X(notify_service) \
    X(notify_deleted_service) \
    X(registered_service) \
    X(unregistered_service)
// clang-format on

// The directory service.
struct brisel_ds_handle_s {
    loopa_t *loop = nullptr;
    void *ctx = nullptr;
    void *user_ctx = nullptr;
    bool destroyed = false;
    std::string option4;
#define DS_FIELD(name) brisel_ds_##name##_cb_t name = nullptr;
    DS_CALLBACKS(DS_FIELD)
#undef DS_FIELD
    std::vector<ipc_fake::ds::published> publications;
    std::vector<ipc_fake::ds::registration> registrations;
};

namespace ipc_fake::ds {
namespace {

struct state {
    std::vector<brisel_ds_handle_s *> handles;
    std::map<std::string, std::deque<int>> scripts;
};

state &st() {
    static state *s = new state;
    return *s;
}

int answer(const char *fn, int dflt) {
    auto it = st().scripts.find(fn);
    if (it == st().scripts.end() || it->second.empty()) return dflt;
    const int rc = it->second.front();
    it->second.pop_front();
    return rc;
}

}  // namespace

void reset() {
    for (auto *h : st().handles) delete h;
    st().handles.clear();
    st().scripts.clear();
}

std::vector<brisel_ds_handle_t *> handles() { return {st().handles.begin(), st().handles.end()}; }
bool destroyed(brisel_ds_handle_t *h) { return h->destroyed; }
void *context(brisel_ds_handle_t *h) { return h->ctx; }
std::string option4(brisel_ds_handle_t *h) { return h->option4; }
std::vector<published> publications(brisel_ds_handle_t *h) { return h->publications; }
std::vector<registration> registrations(brisel_ds_handle_t *h) { return h->registrations; }
void script(const std::string &fn, int rc, int times) {
    for (int i = 0; i < times; i++) st().scripts[fn].push_back(rc);
}

void fire_connect(brisel_ds_handle_t *h, int status) {
    if (!h->destroyed && h->connect) h->connect(h, status, h->ctx);
}

void fire_registered(brisel_ds_handle_t *h, int status, int32_t registration_id) {
    gensc_ds_registration_result r;
    memset(&r, 0, sizeof r);
    r.registration_id = registration_id;
    r.has.registration_id = 1;
    if (!h->destroyed && h->registered_service) h->registered_service(h, &r, 0, status, h->ctx);
}

int fire_notify(brisel_ds_handle_t *h, const std::vector<std::string> &endpoint_bytes) {
    std::vector<gensc_ds_service_info> infos(endpoint_bytes.size());
    std::vector<std::string> bytes = endpoint_bytes;
    for (size_t i = 0; i < infos.size(); i++) {
        memset(&infos[i], 0, sizeof infos[i]);
        infos[i].endpoint = reinterpret_cast<uint8_t *>(bytes[i].data());
        infos[i].endpoint_len = bytes[i].size();
        infos[i].has.endpoint = 1;
    }
    gensc_ds_service_notification n;
    memset(&n, 0, sizeof n);
    n.service_info = infos.empty() ? nullptr : infos.data();
    n.service_info_count = static_cast<int32_t>(infos.size());
    n.has.service_info = 1;
    return !h->destroyed && h->notify_service ? h->notify_service(h, &n) : 0;
}

void fire_deleted(brisel_ds_handle_t *h) {
    if (!h->destroyed && h->notify_deleted_service) h->notify_deleted_service(h, nullptr);
}

void fire_error(brisel_ds_handle_t *h, int code) {
    if (!h->destroyed && h->error) h->error(h, code);
}

}  // namespace ipc_fake::ds

extern "C" {

int brisel_ds_handle_create(brisel_ds_handle_t **slot, loopa_t *loop, void *ctx) {
    const int rc = ipc_fake::ds::answer("brisel_ds_handle_create", 0);
    if (rc != 0) return rc;
    auto *h = new brisel_ds_handle_s;
    h->loop = loop;
    h->ctx = ctx;
    h->user_ctx = ctx;
    ipc_fake::ds::st().handles.push_back(h);
    *slot = h;
    return 0;
}

int brisel_ds_handle_destroy(brisel_ds_handle_t *h) {
    h->destroyed = true;
    return 0;
}

int brisel_ds_set_ktrail_info_parent_handle(brisel_ds_handle_t *, ktrail_hdl_t) { return 0; }
int brisel_ds_set_ktrail_parent_handle(brisel_ds_handle_t *, ktrail_hdl_t) { return 0; }
int brisel_ds_set_user_context(brisel_ds_handle_t *h, void *ctx) {
    h->user_ctx = ctx;
    return 0;
}
void *brisel_ds_get_user_context(brisel_ds_handle_t *h) { return h->user_ctx; }
int brisel_ds_set_ds_endpoint_factory(brisel_ds_handle_t *, brisel_ds_endpoint_factory_t, void *) { return 0; }
int brisel_ds_set_option(brisel_ds_handle_t *h, int option, const char *value) {
    if (option == 4) h->option4 = value != nullptr ? value : "";
    return 0;
}
#define DS_SETTER(name) \
    int brisel_ds_set_##name##_callback(brisel_ds_handle_t *h, brisel_ds_##name##_cb_t cb) { \
        h->name = cb; \
        return 0; \
    }
DS_CALLBACKS(DS_SETTER)
#undef DS_SETTER
int brisel_ds_connect(brisel_ds_handle_t *, void *) { return ipc_fake::ds::answer("brisel_ds_connect", 0); }

int brisel_ds_publish_service(brisel_ds_handle_t *h, gensc_ds_service_publish_info *info, int) {
    ipc_fake::ds::published p;
    p.service_name = info->service_name != nullptr ? info->service_name : "";
    if (info->service_info_count > 0) {
        const gensc_ds_service_info &si = info->service_info[0];
        p.service_type = si.service_type;
        p.endpoint.assign(reinterpret_cast<const char *>(si.endpoint), si.endpoint_len);
        p.has_instance = si.service_instance != nullptr;
        p.instance = si.service_instance != nullptr ? si.service_instance : "";
        for (int32_t a = 0; a < si.attributes_count; a++) {
            const gensc_ds_service_attribute &at = si.attributes[a];
            p.attributes.push_back(
                {at.key, at.int_value, at.string_value != nullptr, at.string_value != nullptr ? at.string_value : "",
                 at.bytes_value != nullptr,
                 at.bytes_value != nullptr
                     ? std::string(reinterpret_cast<const char *>(at.bytes_value), at.bytes_value_len)
                     : std::string()});
        }
    }
    h->publications.push_back(p);
    return ipc_fake::ds::answer("brisel_ds_publish_service", 0);
}

int brisel_ds_register_service_notification(brisel_ds_handle_t *h, gensc_ds_service_registration *reg, void *) {
    h->registrations.push_back({reg->service_name != nullptr ? reg->service_name : "", reg->has.service_instance != 0,
                                reg->service_instance ? reg->service_instance : ""});
    return 0;
}

}  // extern "C"
