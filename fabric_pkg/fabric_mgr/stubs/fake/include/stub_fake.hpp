/*
 * Recording fakes of the stub libraries, for the tests of a component that
 * calls a service's stubs (the fgid manager, the aggregator, a driver's peer
 * clients). Test only.
 *
 * Role: stubgen writes one fake per side of every catalogue, from the same
 * rows as the stub itself (<header>_fake.cc, CMake target <library>_fake).
 * It defines every exported name of the side's header, so a test program
 * links it in place of the stub library. Nothing is sent or received:
 *   - Every handle operation (create, destroy, activate, connect, disconnect,
 *     options, ...) and every sender is logged in its side's state, oldest
 *     first, under its exported name ("fgid_server_activate",
 *     "fgid_client_reg_response"): the handle, and what it was handed (a
 *     message as a deep copy, the cookie, last, status and request id; a
 *     commit's entry id as the request id; an activation's description as a
 *     stub_fake::description).
 *   - Every setter stores its callback in the handle's callback table, laid
 *     out as the stub's own (<ns>::callbacks(h)), and is counted: a test
 *     plays an incoming message by calling the stored callback.
 *   - Everything that returns a result answers 0 until told otherwise:
 *     answer(name, rc) makes every later call of that name answer rc, and
 *     answer_with(name, fn) answer what fn says for each call's record. A
 *     create that answers other than 0 hands out no handle.
 *   - Getters answer what a setter stored on the handle (user context), the
 *     catalogue's version for the own-version getter, and null or 0 for the
 *     rest (transport, trace handles, peer identity).
 * Handles: each create hands out a new owner handle; on a server side a
 * per-client handle is whatever <ns>::client(id) gives (the same pointer for
 * one id until reset). <ns> is <service>_<side>_fake, declared in
 * <header>_fake.h with the side's typed helpers.
 * Threads: one at a time (the test's, or the loop thread it runs the
 * component on); nothing is locked.
 * Ownership: the log keeps copies. A message a two-phase sender accepted (0)
 * is kept, as the stub keeps it until its ack hands it back: take_kept()
 * gives it back (to pass to the stored ack callback); reset() releases what
 * is still kept with the type's free function and free().
 * reset() forgets every side linked into the program: logs, answers, handles,
 * stored callbacks, kept messages.
 * Players: <ns>::players() lists every message the side receives (acks and
 * commits aside, which carry no payload), each able to decode bytes as the
 * stub would and call the callback stored on the newest handle with them;
 * the fuzz targets of the components play a peer's messages so.
 */
#ifndef STUB_FAKE_HPP
#define STUB_FAKE_HPP

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "brisel_ds.h"
#include "stub_record.hpp"

namespace stub_fake {

// One side of a service as its fake saw it.
struct side {
    std::string library;  // "libbrascot"
    stub_record::log calls;
    int setter_calls = 0;
};

// What an activation was handed: the description with its array of
// attributes copied (their string and bytes values stay pointers).
struct description {
    gensc_ds_service_description d;
    std::vector<gensc_ds_service_attribute> attributes;
};

// What a played message's callback gets besides handle and message.
struct play_args {
    uint32_t request_id = 0;
    bool last = true;
    int32_t status = 0;
    uint64_t cookie = 0;
};

// One message a side receives. play: decodes len bytes of data into a
// record and calls the stored callback with h (a per-client handle of a
// server, a client handle); the record is released afterwards unless the
// callback kept it. 0 played; -1 no callback stored; -2 the bytes do not
// decode (the stub would drop the connection).
struct player {
    const char *name;  // "fgid_client_register_request"
    int (*play)(void *h, const void *data, size_t len, const play_args &a);
};

// For the generated players: decodes and calls as the stub's receive path does.
int play_decoded(void (*cb)(), size_t size, int (*decode)(void *, const void *, size_t), void (*release)(void *),
                 void (*invoke)(void (*)(), void *, void *, const play_args &), void *h, const void *data, size_t len,
                 const play_args &a);

void reset();
void answer(const std::string &name, int rc);
// Every later call of that name answers what fn gives for its record (the
// handle and message it was handed); answer() or reset() drops fn.
void answer_with(const std::string &name, std::function<int(const stub_record::entry &)> fn);

// The calls of that name on every side, oldest first.
std::vector<stub_record::entry> calls(const std::string &name);
// The newest call of that name (null when none) and its message when it is a T.
const stub_record::entry *last(const std::string &name);
template <class T>
const T *last_msg(const std::string &name, const stub_record::entry **e = nullptr) {
    const stub_record::entry *l = last(name);
    if (e != nullptr) *e = l;
    return l != nullptr ? l->as<T>() : nullptr;
}

// A message the newest accepted call of two-phase sender `name` left kept,
// now the caller's again; null when none is kept.
void *take_kept(const std::string &name);

// For the generated fakes.
side &register_side(const char *library, void (*on_reset)());
int result(const std::string &name);
stub_record::entry &record(side &s, const char *name, void *h);
void keep(const char *name, void *msg, void (*release)(void *));
std::shared_ptr<void> copy_description(const gensc_ds_service_description *d);

}  // namespace stub_fake

#endif
