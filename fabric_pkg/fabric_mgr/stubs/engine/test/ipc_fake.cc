// Test doubles of the runtime pieces; see ipc_fake.hpp.
#include "ipc_fake.hpp"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>

namespace {

// Protobuf wire primitives over a bounded output.
struct out {
    uint8_t *buf;
    size_t cap;
    size_t n = 0;
    void byte(uint8_t b)
    {
        if (n < cap) {
            buf[n] = b;
        }
        n++;
    }
    void varint(uint64_t v)
    {
        do {
            uint8_t b = v & 0x7f;
            v >>= 7;
            byte(v != 0 ? b | 0x80 : b);
        } while (v != 0);
    }
    void tag(uint32_t field, uint32_t wt) { varint(field << 3 | wt); }
    void u32(uint32_t field, uint32_t v)
    {
        tag(field, 0);
        varint(v);
    }
    void bytes(uint32_t field, const void *p, size_t len)
    {
        tag(field, 2);
        varint(len);
        for (size_t i = 0; i < len; i++) {
            byte(static_cast<const uint8_t *>(p)[i]);
        }
    }
};

struct in {
    const uint8_t *p;
    size_t len;
    size_t at = 0;
    bool varint(uint64_t *v)
    {
        *v = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (at >= len) {
                return false;
            }
            uint8_t b = p[at++];
            *v |= static_cast<uint64_t>(b & 0x7f) << shift;
            if ((b & 0x80) == 0) {
                return true;
            }
        }
        return false;
    }
    // Skips a field of wire type wt; false on malformed input.
    bool skip(uint32_t wt)
    {
        uint64_t v;
        switch (wt) {
        case 0:
            return varint(&v);
        case 1:
            if (len - at < 8) return false;
            at += 8;
            return true;
        case 2:
            if (!varint(&v) || v > len - at) return false;
            at += v;
            return true;
        case 5:
            if (len - at < 4) return false;
            at += 4;
            return true;
        default:
            return false;
        }
    }
    bool string(char **s, gensc_alloc_fn alloc, void *ctx)
    {
        uint64_t n;
        if (!varint(&n) || n > len - at) {
            return false;
        }
        auto *c = static_cast<char *>(alloc(n + 1, ctx));
        if (c == nullptr) {
            return false;
        }
        memcpy(c, p + at, n);
        c[n] = '\0';
        at += n;
        *s = c;
        return true;
    }
};

size_t endpoint_padding = 0;

}  // namespace

extern "C" {

size_t gensc_nexi_header_encode_ext(const gensc_nexi_header *r, void *buffer, size_t size, gensc_segment *,
                                    uint32_t *, uint32_t)
{
    out o{static_cast<uint8_t *>(buffer), buffer != nullptr ? size : 0};
    if (r->has.function_id) o.u32(1, r->function_id);
    if (r->has.request_id) o.u32(2, r->request_id);
    if (r->has.status) o.u32(3, static_cast<uint32_t>(r->status));
    if (r->has.last) o.u32(4, r->last ? 1 : 0);
    if (r->has.service_name && r->service_name) o.bytes(5, r->service_name, strlen(r->service_name));
    if (r->has.node_address) o.u32(6, r->node_address);
    if (r->has.pid) o.u32(7, r->pid);
    if (r->has.version && r->version) o.bytes(8, r->version, strlen(r->version));
    if (r->has.argv0 && r->argv0) o.bytes(9, r->argv0, strlen(r->argv0));
    if (r->has.unique_id) o.u32(10, static_cast<uint32_t>(r->unique_id));
    return o.n;
}

void gensc_nexi_header_free_ext(gensc_nexi_header *r, gensc_release_fn release, void *ctx, uint32_t)
{
    for (char **s : {&r->service_name, &r->version, &r->argv0}) {
        if (*s != nullptr) {
            release(*s, ctx);
            *s = nullptr;
        }
    }
    r->has.service_name = r->has.version = r->has.argv0 = 0;
}

int32_t gensc_nexi_header_decode_ext(gensc_nexi_header *r, const void *data, size_t length, gensc_alloc_fn alloc,
                                     void *ctx, uint32_t)
{
    memset(r, 0, sizeof *r);
    r->last = 1;
    in i{static_cast<const uint8_t *>(data), data != nullptr ? length : 0};
    while (i.at < i.len) {
        uint64_t key, v = 0;
        if (!i.varint(&key)) return -1;
        const auto field = static_cast<uint32_t>(key >> 3);
        const auto wt = static_cast<uint32_t>(key & 7);
        const bool is_string = field == 5 || field == 8 || field == 9;
        const bool known = field >= 1 && field <= 10;
        if (!known) {
            if (!i.skip(wt)) return -2;
            continue;
        }
        if (wt != (is_string ? 2u : 0u)) return -3;
        if (is_string) {
            char **slot = field == 5 ? &r->service_name : field == 8 ? &r->version : &r->argv0;
            free(*slot);
            *slot = nullptr;
            if (!i.string(slot, alloc, ctx)) return -1;
        } else if (!i.varint(&v)) {
            return -1;
        }
        switch (field) {
        case 1: r->function_id = static_cast<uint32_t>(v); r->has.function_id = 1; break;
        case 2: r->request_id = static_cast<uint32_t>(v); r->has.request_id = 1; break;
        case 3: r->status = static_cast<int32_t>(v); r->has.status = 1; break;
        case 4: r->last = v != 0; r->has.last = 1; break;
        case 5: r->has.service_name = 1; break;
        case 6: r->node_address = static_cast<uint32_t>(v); r->has.node_address = 1; break;
        case 7: r->pid = static_cast<uint32_t>(v); r->has.pid = 1; break;
        case 8: r->has.version = 1; break;
        case 9: r->has.argv0 = 1; break;
        case 10: r->unique_id = static_cast<int32_t>(v); r->has.unique_id = 1; break;
        }
    }
    return 0;
}

int nexi_send_init_msg(vexn_handle_t *h, const char *service_name, uint32_t function_id, uint32_t unique_id,
                       uint32_t local_address, const char *version)
{
    gensc_nexi_header hdr;
    memset(&hdr, 0, sizeof hdr);
    hdr.function_id = function_id;
    hdr.unique_id = static_cast<int32_t>(unique_id);
    hdr.service_name = const_cast<char *>(service_name);
    hdr.node_address = local_address;
    hdr.pid = static_cast<uint32_t>(getpid());
    hdr.version = const_cast<char *>(version);
    hdr.argv0 = const_cast<char *>(ipc_fake::init_argv0);
    hdr.has_bits = 0;
    hdr.has.function_id = hdr.has.unique_id = hdr.has.service_name = hdr.has.node_address = hdr.has.pid = 1;
    hdr.has.version = version != nullptr;
    hdr.has.argv0 = 1;
    const size_t n = gensc_nexi_header_encode_ext(&hdr, nullptr, 0, nullptr, nullptr, 0);
    auto *buf = static_cast<uint8_t *>(malloc(4 + n));
    buf[0] = static_cast<uint8_t>(n >> 24);
    buf[1] = static_cast<uint8_t>(n >> 16);
    buf[2] = static_cast<uint8_t>(n >> 8);
    buf[3] = static_cast<uint8_t>(n);
    gensc_nexi_header_encode_ext(&hdr, buf + 4, n, nullptr, nullptr, 0);
    const int rc = vexn_send(h, buf, static_cast<int>(4 + n), 0, 0);
    if (rc != 0) {
        free(buf);
    }
    return rc;
}

size_t gensc_vexn_endpoint_encode_ext(const gensc_vexn_endpoint *r, void *buffer, size_t size, gensc_segment *,
                                      uint32_t *, uint32_t)
{
    out o{static_cast<uint8_t *>(buffer), buffer != nullptr ? size : 0};
    if (r->has.address) o.u32(1, r->address);
    if (r->has.port) o.u32(2, r->port);
    if (endpoint_padding >= 2) {
        // Field 15, length-delimited, of padding - 2 zero bytes.
        const std::string pad(endpoint_padding - 2, '\0');
        o.bytes(15, pad.data(), pad.size());
    }
    return o.n;
}

int32_t gensc_vexn_endpoint_decode_ext(gensc_vexn_endpoint *r, const void *data, size_t length, gensc_alloc_fn,
                                       void *, uint32_t)
{
    gensc_vexn_endpoint_init(r);
    in i{static_cast<const uint8_t *>(data), data != nullptr ? length : 0};
    while (i.at < i.len) {
        uint64_t key, v;
        if (!i.varint(&key)) return -1;
        const auto field = static_cast<uint32_t>(key >> 3);
        if ((key & 7) != 0) {
            if (field == 1 || field == 2 || !i.skip(key & 7)) return -3;
            continue;
        }
        if (!i.varint(&v)) return -1;
        if (field == 1) gensc_vexn_endpoint_set_address(r, static_cast<uint32_t>(v));
        if (field == 2) gensc_vexn_endpoint_set_port(r, static_cast<uint32_t>(v));
    }
    return 0;
}

void gensc_ds_service_publish_info_free_ext(gensc_ds_service_publish_info *r, gensc_release_fn release, void *ctx,
                                            uint32_t)
{
    release(r->service_name, ctx);
    r->service_name = nullptr;
    for (int32_t k = 0; r->service_info != nullptr && k < r->service_info_count; k++) {
        gensc_ds_service_info &si = r->service_info[k];
        release(si.endpoint, ctx);
        for (int32_t a = 0; si.attributes != nullptr && a < si.attributes_count; a++) {
            release(si.attributes[a].string_value, ctx);
            release(si.attributes[a].bytes_value, ctx);
        }
        release(si.attributes, ctx);
        release(si.service_instance, ctx);
    }
    release(r->service_info, ctx);
    r->service_info = nullptr;
    r->service_info_count = 0;
    r->has_bits = 0;
}

}  // extern "C"

namespace ipc_fake {

header fid(uint32_t function_id)
{
    header h;
    h.has_function_id = true;
    h.function_id = function_id;
    return h;
}

std::string encode_header(const header &h)
{
    gensc_nexi_header r;
    memset(&r, 0, sizeof r);
    r.function_id = h.function_id;
    r.request_id = h.request_id;
    r.status = h.status;
    r.last = h.last;
    r.service_name = const_cast<char *>(h.service_name.c_str());
    r.node_address = h.node_address;
    r.pid = h.pid;
    r.version = const_cast<char *>(h.version.c_str());
    r.argv0 = const_cast<char *>(h.argv0.c_str());
    r.unique_id = h.unique_id;
    r.has.function_id = h.has_function_id;
    r.has.request_id = h.has_request_id;
    r.has.status = h.has_status;
    r.has.last = h.has_last;
    r.has.service_name = h.has_service_name;
    r.has.node_address = h.has_node_address;
    r.has.pid = h.has_pid;
    r.has.version = h.has_version;
    r.has.argv0 = h.has_argv0;
    r.has.unique_id = h.has_unique_id;
    std::string out(gensc_nexi_header_encode_ext(&r, nullptr, 0, nullptr, nullptr, 0), '\0');
    gensc_nexi_header_encode_ext(&r, out.data(), out.size(), nullptr, nullptr, 0);
    return out;
}

std::string frame(const header &h, const std::string &payload)
{
    const std::string hdr = encode_header(h);
    const auto n = static_cast<uint32_t>(hdr.size());
    std::string f{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                  static_cast<char>(n)};
    return f + hdr + payload;
}

std::string init_frame(const std::string &service, uint32_t node_address, uint32_t pid, const std::string &version,
                       const std::string &argv0)
{
    header h = fid(0x8000);
    h.has_service_name = !service.empty();
    h.service_name = service;
    h.has_node_address = h.has_pid = h.has_version = h.has_argv0 = h.has_unique_id = true;
    h.node_address = node_address;
    h.pid = pid;
    h.version = version;
    h.argv0 = argv0;
    h.unique_id = 99;
    return frame(h);
}

bool parse_frame(const std::string &f, header *h, std::string *payload)
{
    if (f.size() < 4) {
        return false;
    }
    const auto *b = reinterpret_cast<const uint8_t *>(f.data());
    const uint32_t n = uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
    if (n > f.size() - 4) {
        return false;
    }
    gensc_nexi_header r;
    if (gensc_nexi_header_decode_ext(&r, b + 4, n, gensc_std_alloc, nullptr, 0) < 0) {
        gensc_nexi_header_free_ext(&r, gensc_std_release, nullptr, 0);
        return false;
    }
    *h = header{};
    h->has_function_id = r.has.function_id;
    h->function_id = r.function_id;
    h->has_request_id = r.has.request_id;
    h->request_id = r.request_id;
    h->has_status = r.has.status;
    h->status = r.status;
    h->has_last = r.has.last;
    h->last = r.last != 0;
    h->has_service_name = r.has.service_name;
    h->service_name = r.service_name ? r.service_name : "";
    h->has_node_address = r.has.node_address;
    h->node_address = r.node_address;
    h->has_pid = r.has.pid;
    h->pid = r.pid;
    h->has_version = r.has.version;
    h->version = r.version ? r.version : "";
    h->has_argv0 = r.has.argv0;
    h->argv0 = r.argv0 ? r.argv0 : "";
    h->has_unique_id = r.has.unique_id;
    h->unique_id = r.unique_id;
    gensc_nexi_header_free_ext(&r, gensc_std_release, nullptr, 0);
    if (payload != nullptr) {
        *payload = f.substr(4 + n);
    }
    return true;
}

void set_endpoint_padding(size_t bytes) { endpoint_padding = bytes; }

std::string encode_endpoint(uint32_t address, uint32_t port)
{
    gensc_vexn_endpoint ep;
    gensc_vexn_endpoint_init(&ep);
    gensc_vexn_endpoint_set_address(&ep, address);
    gensc_vexn_endpoint_set_port(&ep, port);
    std::string s(gensc_vexn_endpoint_encode_ext(&ep, nullptr, 0, nullptr, nullptr, 0), '\0');
    gensc_vexn_endpoint_encode_ext(&ep, s.data(), s.size(), nullptr, nullptr, 0);
    return s;
}

}  // namespace ipc_fake

// The directory service.
struct brisel_ds_handle_s {
    loopa_t *loop = nullptr;
    void *ctx = nullptr;
    void *user_ctx = nullptr;
    bool destroyed = false;
    std::string option4;
    brisel_ds_connect_cb_t connect = nullptr;
    brisel_ds_disconnect_cb_t disconnect = nullptr;
    brisel_ds_error_cb_t error = nullptr;
    brisel_ds_published_service_cb_t published = nullptr;
    brisel_ds_notify_service_cb_t notify = nullptr;
    brisel_ds_notify_deleted_service_cb_t deleted = nullptr;
    brisel_ds_registered_service_cb_t registered = nullptr;
    brisel_ds_unregistered_service_cb_t unregistered = nullptr;
    std::vector<ipc_fake::ds::published> publications;
    std::vector<ipc_fake::ds::registration> registrations;
};

namespace ipc_fake::ds {
namespace {

struct state {
    std::vector<brisel_ds_handle_s *> handles;
    std::map<std::string, std::deque<int>> scripts;
};

state &st()
{
    static state *s = new state;
    return *s;
}

int answer(const char *fn, int dflt)
{
    auto it = st().scripts.find(fn);
    if (it == st().scripts.end() || it->second.empty()) return dflt;
    const int rc = it->second.front();
    it->second.pop_front();
    return rc;
}

}  // namespace

void reset()
{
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
void script(const std::string &fn, int rc, int times)
{
    for (int i = 0; i < times; i++) st().scripts[fn].push_back(rc);
}

void fire_connect(brisel_ds_handle_t *h, int status)
{
    if (!h->destroyed && h->connect) h->connect(h, status, h->ctx);
}

void fire_registered(brisel_ds_handle_t *h, int status, int32_t registration_id)
{
    gensc_ds_registration_result r;
    memset(&r, 0, sizeof r);
    r.registration_id = registration_id;
    r.has.registration_id = 1;
    if (!h->destroyed && h->registered) h->registered(h, &r, 0, status, h->ctx);
}

int fire_notify(brisel_ds_handle_t *h, const std::vector<std::string> &endpoint_bytes)
{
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
    return !h->destroyed && h->notify ? h->notify(h, &n) : 0;
}

void fire_deleted(brisel_ds_handle_t *h)
{
    if (!h->destroyed && h->deleted) h->deleted(h, nullptr);
}

void fire_error(brisel_ds_handle_t *h, int code)
{
    if (!h->destroyed && h->error) h->error(h, code);
}

}  // namespace ipc_fake::ds

extern "C" {

int brisel_ds_handle_create(brisel_ds_handle_t **slot, loopa_t *loop, void *ctx)
{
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

int brisel_ds_handle_destroy(brisel_ds_handle_t *h)
{
    h->destroyed = true;
    return 0;
}

int brisel_ds_set_ktrail_info_parent_handle(brisel_ds_handle_t *, ktrail_hdl_t) { return 0; }
int brisel_ds_set_ktrail_parent_handle(brisel_ds_handle_t *, ktrail_hdl_t) { return 0; }
int brisel_ds_set_user_context(brisel_ds_handle_t *h, void *ctx)
{
    h->user_ctx = ctx;
    return 0;
}
void *brisel_ds_get_user_context(brisel_ds_handle_t *h) { return h->user_ctx; }
int brisel_ds_set_ds_endpoint_factory(brisel_ds_handle_t *, brisel_ds_endpoint_factory_t, void *) { return 0; }
int brisel_ds_set_option(brisel_ds_handle_t *h, int option, const char *value)
{
    if (option == 4) h->option4 = value != nullptr ? value : "";
    return 0;
}
int brisel_ds_set_connect_callback(brisel_ds_handle_t *h, brisel_ds_connect_cb_t cb)
{
    h->connect = cb;
    return 0;
}
int brisel_ds_set_disconnect_callback(brisel_ds_handle_t *h, brisel_ds_disconnect_cb_t cb)
{
    h->disconnect = cb;
    return 0;
}
int brisel_ds_set_error_callback(brisel_ds_handle_t *h, brisel_ds_error_cb_t cb)
{
    h->error = cb;
    return 0;
}
int brisel_ds_set_published_service_callback(brisel_ds_handle_t *h, brisel_ds_published_service_cb_t cb)
{
    h->published = cb;
    return 0;
}
int brisel_ds_set_notify_service_callback(brisel_ds_handle_t *h, brisel_ds_notify_service_cb_t cb)
{
    h->notify = cb;
    return 0;
}
int brisel_ds_set_notify_deleted_service_callback(brisel_ds_handle_t *h, brisel_ds_notify_deleted_service_cb_t cb)
{
    h->deleted = cb;
    return 0;
}
int brisel_ds_set_registered_service_callback(brisel_ds_handle_t *h, brisel_ds_registered_service_cb_t cb)
{
    h->registered = cb;
    return 0;
}
int brisel_ds_set_unregistered_service_callback(brisel_ds_handle_t *h, brisel_ds_unregistered_service_cb_t cb)
{
    h->unregistered = cb;
    return 0;
}
int brisel_ds_connect(brisel_ds_handle_t *, void *) { return ipc_fake::ds::answer("brisel_ds_connect", 0); }

int brisel_ds_publish_service(brisel_ds_handle_t *h, gensc_ds_service_publish_info *info, int)
{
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
            p.attributes.push_back({at.key, at.int_value, at.string_value != nullptr,
                                    at.string_value != nullptr ? at.string_value : "", at.bytes_value != nullptr,
                                    at.bytes_value != nullptr
                                        ? std::string(reinterpret_cast<const char *>(at.bytes_value), at.bytes_value_len)
                                        : std::string()});
        }
    }
    h->publications.push_back(p);
    return ipc_fake::ds::answer("brisel_ds_publish_service", 0);
}

int brisel_ds_register_service_notification(brisel_ds_handle_t *h, gensc_ds_service_registration *reg, void *)
{
    h->registrations.push_back({reg->service_name != nullptr ? reg->service_name : "",
                                reg->has.service_instance != 0, reg->service_instance ? reg->service_instance : ""});
    return 0;
}

}  // extern "C"
