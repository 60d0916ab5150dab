// What the generated catalogue code instantiates: the payload codec
// forwarding (the trailing zeros of the codec calls, the standard allocator)
// and the typed calls of the callbacks.
#ifndef STUBENG_STUBENG_GEN_HPP
#define STUBENG_STUBENG_GEN_HPP

#include <cstddef>
#include <cstdint>

#include "gensc/gensc_runtime.h"
#include "stubeng/stubeng.hpp"

namespace stubeng {

// Turns typed generated functions into untyped function pointers, so the engine can handle
// messages and callbacks it has no types for. The make_ templates take codecs as template
// arguments, so their lambdas capture nothing and convert to plain pointers. Each invoke_ template
// casts a stored callback back to its real signature and picks the arguments it needs from
// rx_args. The invoker tables do the same for the fixed callbacks of a server or client. A
// callback must have exactly the signature its invoker casts to, since a call through another
// function type is undefined.
template <class T, auto Encode>
constexpr encoder make_encoder() {
    // The step through ptrdiff_t keeps a failure negative where size_t is narrower than long long:
    // a 32-bit 4294967295 becomes -1, not a large positive length.
    return encoder{[](const void *msg, void *buf, size_t cap) -> long long {
        // The codecs report the length as a size; a failure reads negative.
        return static_cast<long long>(
            static_cast<ptrdiff_t>(Encode(static_cast<const T *>(msg), buf, cap, nullptr, nullptr, 0)));
    }};
}

template <class T, auto Decode, auto Free>
constexpr decoder make_decoder() {
    // Decoding allocates with gensc_std_alloc and the release function frees with
    // gensc_std_release; the two must stay a pair.
    return decoder{sizeof(T),
                   [](void *rec, const void *data, size_t len) -> int {
                       return static_cast<int>(Decode(static_cast<T *>(rec), data, len, gensc_std_alloc, nullptr, 0));
                   },
                   [](void *rec) { Free(static_cast<T *>(rec), gensc_std_release, nullptr, 0); }};
}

template <class H, class M>
void invoke_request(generic_fn cb, void *h, void *msg, const rx_args &a) {
    reinterpret_cast<void (*)(H *, M *, uint32_t)>(cb)(static_cast<H *>(h), static_cast<M *>(msg), a.request_id);
}

template <class H, class M>
void invoke_notify(generic_fn cb, void *h, void *msg, const rx_args &) {
    // A notification has no id, status or cookie to pass on, so the receive arguments are ignored.
    reinterpret_cast<void (*)(H *, M *)>(cb)(static_cast<H *>(h), static_cast<M *>(msg));
}

template <class H, class M>
void invoke_response(generic_fn cb, void *h, void *msg, const rx_args &a) {
    reinterpret_cast<void (*)(H *, M *, bool, int, uint64_t)>(cb)(static_cast<H *>(h), static_cast<M *>(msg), a.last,
                                                                  a.status, a.cookie);
}

// Ack of a two-phase request: the kept message, its cookie, the ack's status, 0.
template <class H, class M>
void invoke_ack(generic_fn cb, void *h, void *msg, const rx_args &a) {
    // The cookie comes before the status here, the reverse of invoke_response.
    reinterpret_cast<void (*)(H *, M *, uint64_t, int32_t, int32_t)>(cb)(static_cast<H *>(h), static_cast<M *>(msg),
                                                                         a.cookie, a.status, 0);
}

// A kept two-phase request delivered: 0 at its commit, -2 when played.
template <class H, class M>
void invoke_standby(generic_fn cb, void *h, void *msg, const rx_args &a) {
    reinterpret_cast<void (*)(H *, M *, int)>(cb)(static_cast<H *>(h), static_cast<M *>(msg), a.status);
}

// Server: callbacks take the per-client handle C, and S where they name the server.
template <class C, class S>
constexpr fixed_invokers server_invokers() {
    // The entries are positional: connect, disconnect, error, flow resume, filter. The filter is
    // null because only a client chooses among offered services.
    return fixed_invokers{
        [](generic_fn cb, void *h, void *srv, int status, void *) {
            reinterpret_cast<void (*)(C *, S *, int)>(cb)(static_cast<C *>(h), static_cast<S *>(srv), status);
        },
        [](generic_fn cb, void *h, int status, void *) {
            reinterpret_cast<void (*)(C *, int)>(cb)(static_cast<C *>(h), status);
        },
        [](generic_fn cb, void *h, void *srv, int code) {
            reinterpret_cast<void (*)(C *, S *, int)>(cb)(static_cast<C *>(h), static_cast<S *>(srv), code);
        },
        [](generic_fn cb, void *h) { reinterpret_cast<void (*)(C *)>(cb)(static_cast<C *>(h)); },
        nullptr,
    };
}

template <class H>
constexpr fixed_invokers client_invokers() {
    // The server pointer is dropped in each entry that receives one. Connect and disconnect
    // forward the user data instead, while the error callback gets just the code.
    return fixed_invokers{
        [](generic_fn cb, void *h, void *, int status, void *user_data) {
            reinterpret_cast<void (*)(H *, int, void *)>(cb)(static_cast<H *>(h), status, user_data);
        },
        [](generic_fn cb, void *h, int status, void *user_data) {
            reinterpret_cast<void (*)(H *, int, void *)>(cb)(static_cast<H *>(h), status, user_data);
        },
        [](generic_fn cb, void *h, void *, int code) {
            reinterpret_cast<void (*)(H *, int)>(cb)(static_cast<H *>(h), code);
        },
        [](generic_fn cb, void *h) { reinterpret_cast<void (*)(H *)>(cb)(static_cast<H *>(h)); },
        [](generic_fn cb, void *h, const gensc_ds_service_info *infos, int count) -> int {
            // The filter is the one fixed callback whose result goes back to the caller.
            return reinterpret_cast<int (*)(H *, const gensc_ds_service_info *, int)>(cb)(static_cast<H *>(h), infos,
                                                                                          count);
        },
    };
}

}  // namespace stubeng

#endif
