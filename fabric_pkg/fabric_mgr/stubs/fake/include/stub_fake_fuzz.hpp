/*
 * What the fuzz targets of the components share: a peer's session played
 * into the callbacks a component stored on the stubs' fakes. An input is a
 * script (fabric_fuzz.h) of steps, each on one endpoint of the component
 * (a side of a service) and one peer handle of it:
 *   u8 op (0 connect, 1 disconnect, else a message), u8 endpoint, u8 peer,
 *   and for a message: u8 index into the endpoint's players, u32 request
 *   id, u8 flags (bit 0: not the last response; bit 7: status -(low 7
 *   bits)), blob payload.
 * Header only.
 */
#ifndef STUB_FAKE_FUZZ_HPP
#define STUB_FAKE_FUZZ_HPP

#include <stdint.h>

#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "fabric_fuzz.h"
#include "fabric_test_root.h"
#include "stub_fake.hpp"
#include "tickr_test.h"

namespace stub_fake_fuzz {

// One endpoint of the component: its fake's players, a peer handle by
// number, and the peer's connect and disconnect (null when the side has none).
struct endpoint {
    const stub_fake::player *(*players)(size_t *count);
    void *(*peer)(int id);
    void (*connect)(void *peer);
    void (*disconnect)(void *peer);
};

constexpr int kPeers = 8;

// The endpoint of a component's client of a service (the fake's functions
// Players, Last and Callbacks): its one connection, on the newest handle,
// connected and disconnected through the callbacks stored on it.
template <auto Players, auto Last, auto Callbacks>
endpoint client_endpoint() {
    using H = std::remove_pointer_t<decltype(Last())>;
    return {Players, [](int) -> void * { return Last(); },
            [](void *h) {
                if (auto cb = Callbacks(nullptr).connect; cb != nullptr && h != nullptr)
                    cb(static_cast<H *>(h), 0, nullptr);
            },
            [](void *h) {
                if (auto cb = Callbacks(nullptr).disconnect; cb != nullptr && h != nullptr)
                    cb(static_cast<H *>(h), 0, nullptr);
            }};
}

// Runs one step of the script on the endpoints.
inline void step(const std::vector<endpoint> &eps, fabric_fuzz::Input &in) {
    const uint8_t op = in.u8();
    const endpoint &ep = eps[in.u8() % eps.size()];
    void *h = ep.peer(1 + in.u8() % kPeers);
    if (op % 4 == 0 || op % 4 == 1) {
        void (*fn)(void *) = op % 4 == 0 ? ep.connect : ep.disconnect;
        if (fn != nullptr) fn(h);
        return;
    }
    size_t count = 0;
    const stub_fake::player *players = ep.players(&count);
    if (count == 0) return;
    const stub_fake::player &p = players[in.u8() % count];
    stub_fake::play_args a;
    a.request_id = in.u32();
    const uint8_t flags = in.u8();
    a.status = (flags & 0x80) != 0 ? -static_cast<int32_t>(flags & 0x7f) : 0;
    a.last = (flags & 1) == 0;
    const std::string bytes = in.blob();
    p.play(h, bytes.data(), bytes.size(), a);
}

// Runs the script's steps (at most max).
inline void run(const std::vector<endpoint> &eps, fabric_fuzz::Input &in, int max = 64) {
    for (int n = 0; !in.empty() && n < max; n++) step(eps, in);
}

// The start of a target (its LLVMFuzzerInitialize): a root of the run's own
// for the component's files, the timers' clock frozen, the seed mode.
inline void initialize(const std::function<void(fabric_fuzz::Seeds &)> &seeds) {
    static fabric_test::TempRoot *root = new fabric_test::TempRoot();
    (void)root;
    tickr_test_clock_freeze();
    fabric_fuzz::seed_mode(seeds);
}

// One input (a target's LLVMFuzzerTestOneInput): a fresh component,
// start(standby) with standby from the first byte, the steps, then reset().
inline void one_input(const std::vector<endpoint> &eps, const uint8_t *data, size_t size, void (*start)(bool),
                      void (*reset)()) {
    fabric_fuzz::Input in(data, size);
    start((in.u8() & 1) != 0);
    run(eps, in);
    reset();
}

// Writes a message step of the player of that name; a name that no
// endpoint plays fails the seed mode.
inline fabric_fuzz::Script &message(const std::vector<endpoint> &eps, fabric_fuzz::Script &s, const char *name,
                                    int peer, uint32_t request_id, const std::string &bytes) {
    for (size_t e = 0; e < eps.size(); e++) {
        size_t count = 0;
        const stub_fake::player *players = eps[e].players(&count);
        for (size_t i = 0; i < count; i++) {
            if (std::string(players[i].name) == name)
                return s.u8(2)
                    .u8(static_cast<uint8_t>(e))
                    .u8(static_cast<uint8_t>(peer - 1))
                    .u8(static_cast<uint8_t>(i))
                    .u32(request_id)
                    .u8(0)
                    .blob(bytes);
        }
    }
    fabric_fuzz::fail(name);
}

// A connect step.
inline fabric_fuzz::Script &connect(fabric_fuzz::Script &s, int endpoint, int peer) {
    return s.u8(0).u8(static_cast<uint8_t>(endpoint)).u8(static_cast<uint8_t>(peer - 1));
}

// Every message of every endpoint once, empty, after the steps of prefix:
// the seeds that reach each handler.
inline void each_message(const std::vector<endpoint> &eps, const std::string &prefix, const std::string &tag,
                         fabric_fuzz::Seeds &out) {
    for (size_t e = 0; e < eps.size(); e++) {
        size_t count = 0;
        const stub_fake::player *players = eps[e].players(&count);
        for (size_t i = 0; i < count; i++) {
            fabric_fuzz::Script s;
            s.raw(prefix);
            s.u8(2).u8(static_cast<uint8_t>(e)).u8(0).u8(static_cast<uint8_t>(i)).u32(3).u8(0).blob("");
            out.add(tag + "-" + players[i].name, s.bytes());
        }
    }
}

// The encoding of a record, for the seeds.
template <class T, auto Encode>
std::string encoded(const T &msg) {
    std::string buf(65536, '\0');
    const auto n = static_cast<ptrdiff_t>(Encode(&msg, buf.data(), buf.size(), nullptr, nullptr, 0));
    buf.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return buf;
}

}  // namespace stub_fake_fuzz

#endif
