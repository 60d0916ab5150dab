// Pieces every part of the engine uses: allocation, trace buffers, the
// pending-table drain and the runtime-record statics.
#include <ctype.h>
#include <errno.h>
#include <malloc.h>
#include <stdlib.h>

#include <atomic>
#include <cstring>
#include <string>

#include "internal.hpp"
#include "stubeng/stubeng_test.hpp"

namespace stubeng {

namespace {

// Allocations left before the next one fails; negative: none fails.
std::atomic<long> allocations_left{-1};

// Counts one allocation and tells whether it must fail. With the counter at 2, two calls take it
// to 1 and 0 and succeed; the third finds 0, fails and leaves -1, after which nothing fails. So
// each setting causes a single failure. The compare-exchange keeps the count exact across threads
// and reloads left when another thread got in first.
bool allocation_fails() {
    long left = allocations_left.load(std::memory_order_relaxed);
    while (left >= 0) {
        if (allocations_left.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) {
            return left == 0;
        }
    }
    return false;
}

constexpr uint32_t trace_buffer_size = 4096;
// An INIT is the header alone: names, version, program and ids.
constexpr uint32_t early_message = 16 * 1024;
constexpr uint32_t handshake_ms = 10000;

// A setting from the environment: digits only and at most max, else dflt.
uint64_t setting(const char *name, uint64_t dflt, uint64_t max) {
    const char *text = getenv(name);
    // strtoull would accept leading blanks and a sign, and would wrap "-1" to a huge value, so the
    // first character must be a digit.
    if (text == nullptr || text[0] < '0' || text[0] > '9') {
        return dflt;
    }
    char *end = nullptr;
    // strtoull reports overflow only through errno and does not clear it, so a stale value would
    // make a good setting look bad.
    errno = 0;
    const unsigned long long v = strtoull(text, &end, 10);
    // Zero, trailing text such as "12k", overflow and values above max all give the default.
    return errno == 0 && *end == '\0' && v > 0 && v <= max ? v : dflt;
}
constexpr uint32_t loopback = 0x7f000001;

}  // namespace

namespace testing {
void fail_allocation_after(long n) { allocations_left.store(n, std::memory_order_relaxed); }
}  // namespace testing

uint32_t max_message(const side &sd) {
    // The catalogue's first buffers are what the largest message of each
    // kind usually takes; its repeated fields grow with the router (racks,
    // ASICs, links, fgids of a download) to some hundred times that at most.
    uint64_t dflt = 1u << 20;
    // Doubles from 1 MiB until the limit covers 256 first buffers or reaches VEXN_MAX_MESSAGE. A
    // first buffer of 10000 bytes asks for 2560000, so 1048576 grows to 2097152 and stops at
    // 4194304. The product is taken in 64 bits so that it cannot wrap.
    while (dflt < uint64_t{sd.largest_first_buffer} * 256 && dflt < VEXN_MAX_MESSAGE) {
        dflt <<= 1;
    }
    std::string name = std::string("FABRIC_MAX_MESSAGE_") + sd.service;
    for (char &ch : name) {
        // toupper is undefined for negative values other than EOF, hence the unsigned char. A
        // service "abc" is configured by FABRIC_MAX_MESSAGE_ABC.
        ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
    }
    return static_cast<uint32_t>(setting(name.c_str(), dflt, VEXN_MAX_MESSAGE));
}

void set_peer_limits(const side &sd, vexn_handle_t *t) {
    vexn_set_option(t, VEXN_OPT_MAX_MESSAGE, max_message(sd));
    vexn_set_option(t, VEXN_OPT_EARLY_MESSAGE, early_message);
    // At most 3600000 ms, one hour; a setting outside the range gives 10000 ms.
    vexn_set_option(t, VEXN_OPT_HANDSHAKE_MS, setting("FABRIC_HANDSHAKE_MS", handshake_ms, 3600000));
}

void *mem_alloc(size_t n) { return allocation_fails() ? nullptr : malloc(n); }

void *mem_zalloc(size_t n) { return allocation_fails() ? nullptr : calloc(1, n); }

// On null the old block still belongs to the caller, whether the failure was real or a test's.
void *mem_realloc(void *p, size_t n) { return allocation_fails() ? nullptr : realloc(p, n); }

void *frame_alloc(endpoint *e, size_t n) {
    // Counted once, before the spares are searched, so a test's failure point does not depend on
    // whether a spare happens to fit.
    if (allocation_fails()) {
        return nullptr;
    }
    for (void *&slot : e->spare_frames) {
        // The exchange takes the buffer out of its slot in one step, so two threads cannot get the
        // same one. Acquire pairs with the release in frame_done.
        void *spare = __atomic_exchange_n(&slot, nullptr, __ATOMIC_ACQUIRE);
        if (spare == nullptr) {
            continue;
        }
        // No size is stored with a spare, so the allocator is asked. One that is too small is
        // freed, which lets the slots fill up with larger buffers over time. A reused buffer still
        // holds old bytes.
        if (malloc_usable_size(spare) >= n) {
            return spare;
        }
        free(spare);
    }
    return malloc(n);
}

void frame_done(endpoint *e, void *buf) {
    if (buf == nullptr) {
        return;
    }
    for (void *&slot : e->spare_frames) {
        void *none = nullptr;
        // Stores the buffer only in an empty slot; when all are taken it is freed. Since it ends
        // in free either way, buf must come from the malloc family, and the caller must not touch
        // it afterwards.
        if (__atomic_compare_exchange_n(&slot, &none, buf, false, __ATOMIC_RELEASE, __ATOMIC_RELAXED)) {
            return;
        }
    }
    free(buf);
}

char *mem_strdup(const char *s) { return allocation_fails() ? nullptr : strdup(s); }

bool replace_string(char **slot, const char *s) {
    char *copy = nullptr;
    if (s != nullptr) {
        // The copy is made before the old string is freed, so s may point into the old one, and a
        // failed copy leaves the slot unchanged.
        copy = mem_strdup(s);
        if (copy == nullptr) {
            return false;
        }
    }
    free(*slot);
    *slot = copy;
    return true;
}

void drain_pending(nexi_table *t) {
    nexi_table_iterator *it = nexi_table_get_iterator(t);
    while (nexi_table_iterator_has_next(it)) {
        nexi_table_iterator_next(it);
        free(nexi_table_iterator_remove_current(it));
    }
    nexi_table_iterator_destroy(it);
}

// Both id and kind must match; the first such entry is returned.
const rx_message *rx_of(const side &sd, uint32_t id, kind k) {
    for (uint32_t i = 0; i < sd.rx_count; i++) {
        if (sd.rx[i].id == id && sd.rx[i].k == k) {
            return &sd.rx[i];
        }
    }
    return nullptr;
}

// The record's block must be at least one byte longer than the payload: with a size of 40, the
// flag is byte 40. A non-zero flag means the contents have another owner, so just the block is
// freed.
void release_kept(const rx_message &m, void *rec) {
    if (rec == nullptr) {
        return;
    }
    // The record is followed by its keep flag.
    if (static_cast<const uint8_t *>(rec)[m.payload->size] == 0) {
        m.payload->release(rec);
    }
    free(rec);
}

void drain_pending(endpoint *e) {
    if (e->sd->server) {
        drain_pending(&e->pending);
        return;
    }
    nexi_table_iterator *it = nexi_table_get_iterator(&e->pending);
    while (nexi_table_iterator_has_next(it)) {
        nexi_table_iterator_next(it);
        nexi_table_entry *entry = nexi_table_iterator_remove_current(it);
        if (entry != nullptr && entry->kept_message != nullptr) {
            // The entry keeps an untyped pointer; its function id leads back to the message
            // description, which knows how to release the contents.
            if (const rx_message *m = rx_of(*e->sd, entry->function_id, kind::two_phase)) {
                release_kept(*m, entry->kept_message);
            }
        }
        free(entry);
    }
    nexi_table_iterator_destroy(it);
}

// Made for every frame: the hex digits by hand, not through printf.
pairing::pairing(uint32_t address) {
    if (address == loopback) {
        memcpy(text, "$n", 3);
        return;
    }
    char digits[8];
    int n = 0;
    // Digits come out lowest first, at most 8 for 32 bits, and the loop runs at least once so that
    // address 0 gives "0". The copy below reverses them without padding: 0x0a000001 becomes
    // "a000001".
    do {
        digits[n++] = "0123456789abcdef"[address & 0xf];
        address >>= 4;
    } while (address != 0);
    for (int k = 0; k < n; k++) {
        text[k] = digits[n - 1 - k];
    }
    text[n] = '\0';
}

void open_msc(const side &sd, ktrail_hdl_t *msc, loopa_t *loop) {
    if (*msc != nullptr) {
        return;
    }
    if (ktrail_open_internal(msc, sd.buffers[3], trace_buffer_size, sd.tp_count, sd.build_path, sd.build_id, nullptr) ==
        0) {
        ktrail_enable_configuration(*msc, loop);
    }
}

// An open buffer is left alone, so a parent given after the first opening has no effect on it.
bool open_buffer(const side &sd, ktrail_hdl_t *slot, int which, ktrail_hdl_t parent, loopa_t *loop) {
    if (*slot != nullptr) {
        return true;
    }
    if (ktrail_open_internal(slot, sd.buffers[which], trace_buffer_size, sd.tp_count, sd.build_path, sd.build_id,
                             parent) != 0) {
        return false;
    }
    ktrail_enable_configuration(*slot, loop);
    return true;
}

void open_ktrail(const side &sd, vexn_handle_t *t, loopa_t *loop, ktrail_hdl_t *info, ktrail_hdl_t *error,
                 ktrail_hdl_t *conn, ktrail_hdl_t info_parent, ktrail_hdl_t parent, ktrail_hdl_t conn_parent) {
    // The three buffers are independent: one that fails to open is not handed to the transport,
    // but the others still are. A null transport just gets its buffers opened.
    if (open_buffer(sd, info, 0, info_parent, loop) && t != nullptr) {
        vexn_set_ktrail_info_parent_handle(t, *info);
    }
    if (open_buffer(sd, error, 1, parent, loop) && t != nullptr) {
        vexn_set_ktrail_error_parent_handle(t, *error);
    }
    if (open_buffer(sd, conn, 2, conn_parent, loop) && t != nullptr) {
        vexn_set_ktrail_conn_parent_handle(t, *conn);
    }
}

void close_buffer(ktrail_hdl_t *slot) {
    if (*slot != nullptr) {
        ktrail_close(*slot);
        *slot = nullptr;
    }
}

void update_node_id(uint32_t local_address) {
    if (local_address == 0) {
        return;
    }
    const uint32_t id = ktrail_get_node_id();
    if (id == 0 || id == loopback) {
        ktrail_set_node_id(local_address);
    }
}

uint32_t local_address_of(vexn_handle_t *t) {
    gensc_vexn_endpoint ep;
    gensc_vexn_endpoint_init(&ep);
    if (vexn_get_local_endpoint(t, &ep) != 0) {
        return 0;
    }
    return gensc_vexn_endpoint_get_address(&ep);
}

int endpoint_set_option(endpoint *e, int32_t option, uintptr_t value) {
    if (e == nullptr) {
        return -1;
    }
    // Options 1 and 2 go to the transport under the same number. For 3 and 4 the value is a string
    // pointer that is copied, and null clears the stored string; these are not the transport's
    // options 3 and 4.
    switch (option) {
    case 1:
    case 2:
        if (e->transport == nullptr || vexn_set_option(e->transport, option, value) != 0) {
            return -1;
        }
        return 0;
    case 3:
        return replace_string(&e->ds_option, reinterpret_cast<const char *>(value)) ? 0 : -1;
    case 4:
        return replace_string(&e->service_name_option, reinterpret_cast<const char *>(value)) ? 0 : -1;
    default:
        return -1;
    }
}

namespace {

per_client *as_per_client(endpoint *e) { return static_cast<per_client *>(e); }
client *as_client_of(endpoint *e) { return static_cast<client *>(e); }

// sd->server decides which derived type the endpoint really is, so it must be checked before
// either cast.
void *server_arg(endpoint *e) { return e->sd->server ? as_per_client(e)->srv : nullptr; }
void *user_data_arg(endpoint *e) { return e->sd->server ? nullptr : as_client_of(e)->user_data; }

}  // namespace

// The fixed callbacks; a slot the application left empty is skipped.
void call_connect(endpoint *e, int status) {
    if (generic_fn cb = e->table[slot_connect]) {
        // The server pointer and the user data are both passed, one of them always null; the
        // side's invoker forwards the one its callback takes.
        e->sd->fixed->connect(cb, e, server_arg(e), status, user_data_arg(e));
    }
}

void call_disconnect(endpoint *e, int status) {
    if (generic_fn cb = e->table[slot_disconnect]) {
        e->sd->fixed->disconnect(cb, e, status, user_data_arg(e));
    }
}

void call_error(endpoint *e, int code) {
    if (generic_fn cb = e->table[slot_error]) {
        e->sd->fixed->error(cb, e, server_arg(e), code);
    }
}

void call_flow_resume(endpoint *e) {
    if (generic_fn cb = e->table[slot_flow_resume]) {
        e->sd->fixed->flow_resume(cb, e);
    }
}

int destroy_starts(const side &sd, handle_base *h, const char *what, site invoked) {
    if (h == nullptr) {
        // Without a handle there is no trace buffer, so the message goes to standard error.
        fprintf(stderr, "%s_%s() invoked on NULL handle.\n", sd.service, what);
        return -1;
    }
    // Traced before the check, so a repeated destroy leaves a line too.
    STUB_TRACE(h, info, invoked, "D", static_cast<void *>(h));
    return h->destroyed ? 0 : 1;
}

void close_endpoint(endpoint *e, transport_lock &lk) {
    free(e->peer_version);
    e->peer_version = nullptr;
    free(e->peer_argv0);
    e->peer_argv0 = nullptr;
    if (vexn_handle_t *t = e->transport) {
        // Detaching the handler first stops events from reaching an endpoint that is being taken
        // apart.
        loopa_attach_vexn_handle(e->loop, t, nullptr, 0, 0, 0);
        e->transport = nullptr;
        drain_pending(e);  // under the transport's lock, as every table change
        // The mutex belongs to the transport, so it has to be released before the transport is
        // destroyed.
        lk.unlock();
        vexn_handle_destroy(t);
    }
    // The only drain when there was no transport; otherwise it removes entries added since the
    // lock was given up.
    drain_pending(e);
}

void close_buffers(handle_base *h) {
    close_buffer(&h->info);
    close_buffer(&h->error);
    close_buffer(&h->conn);
    close_buffer(&h->msc);
}

int set_tcp_user_timeout(handle_base *h, uint8_t seconds) {
    if (h == nullptr || h->transport == nullptr || vexn_set_option(h->transport, 5, seconds) != 0) {
        return -1;
    }
    return 0;
}

int set_service_instance(handle_base *h, const char *instance) {
    // Null is refused here, although replace_string would take it as a request to clear, so an
    // instance can be replaced but not removed.
    if (h == nullptr || instance == nullptr) {
        return -1;
    }
    return replace_string(&h->service_instance, instance) ? 0 : -1;
}

int set_ds_endpoint_factory(handle_base *h, brisel_ds_endpoint_factory_t fn, void *ctx) {
    if (h == nullptr) {
        return -1;
    }
    // Just stored: a client passes it on when client_connect creates its directory handle, so a
    // later change does not reach a handle that exists.
    h->factory = fn;
    h->factory_ctx = ctx;
    return 0;
}

int set_ktrail_parent_handle(handle_base *h, ktrail_hdl_t parent) {
    if (h == nullptr) {
        return -1;
    }
    h->parent = parent;
    // The message-sequence buffer opens at once, with its entity line, while the parent itself is
    // used when the error buffer opens.
    if (h->msc == nullptr) {
        open_msc(*h->sd, &h->msc, h->loop);
        STUB_TRACE(h, msc, h->sd->server ? M_ENTITY : C_ENTITY, "s", ktrail_get_process_prefix());
    }
    return 0;
}

int set_ktrail_info_parent_handle(handle_base *h, ktrail_hdl_t parent) {
    if (h == nullptr) {
        return -1;
    }
    h->info_parent = parent;
    return 0;
}

int set_user_context(handle_base *h, void *ctx) {
    if (h == nullptr) {
        return -1;
    }
    h->user_context = ctx;
    return 0;
}

void nexi_header_init(gensc_nexi_header *h) {
    memset(h, 0, sizeof *h);
    // A header counts as the last of its exchange unless the sender clears this.
    h->last = 1;
}

int nexi_header_encode(const gensc_nexi_header *h, void *buf, size_t len) {
    // As in make_encoder, the step through ptrdiff_t keeps a failure negative.
    return static_cast<int>(static_cast<ptrdiff_t>(gensc_nexi_header_encode_ext(h, buf, len, nullptr, nullptr, 0)));
}

// May allocate inside the header, so a decoded header is released with nexi_header_free, which
// uses the matching release function.
int nexi_header_decode(gensc_nexi_header *h, const void *data, size_t len) {
    return gensc_nexi_header_decode_ext(h, data, len, gensc_std_alloc, nullptr, 0);
}

void nexi_header_free(gensc_nexi_header *h) { gensc_nexi_header_free_ext(h, gensc_std_release, nullptr, 0); }

int ds_info_get_endpoint(const gensc_ds_service_info *info, gensc_vexn_endpoint *ep) {
    gensc_vexn_endpoint_init(ep);
    // A service without an endpoint is passed to the decoder as null with length 0, so the decoder
    // decides whether that is an error. A negative result becomes 1.
    const void *bytes = info->has.endpoint ? info->endpoint : nullptr;
    const size_t len = info->has.endpoint ? static_cast<size_t>(info->endpoint_len) : 0;
    return gensc_vexn_endpoint_decode_ext(ep, bytes, len, gensc_std_alloc, nullptr, 0) < 0 ? 1 : 0;
}

}  // namespace stubeng
