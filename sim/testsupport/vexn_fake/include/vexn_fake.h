/*
 * A scriptable transport for the stub tests: defines every vexn_* name of
 * vexn.h (and registers its own loopa attach hook), so a test program that
 * links vexn_fake instead of vexn drives a stub with no sockets.
 *
 * Nothing happens by itself: the fake records each call and each accepted
 * frame, answers with scripted results (0 until scripted), and the test
 * makes events with inject / deliver / complete_send / accept, which call
 * the attached handler on the calling thread. Handles stay in memory until
 * reset(), so a test may ask about a destroyed one; a call on a destroyed
 * handle is recorded as misuse.
 *
 * Ownership as in the real transport: a buffer vexn_send accepts is the
 * fake's until complete_send returns it with event 0; a buffer vexn_receive
 * takes comes back with event 1. reset() frees what the fake still holds.
 */
#ifndef VEXN_FAKE_H
#define VEXN_FAKE_H

#include <stdint.h>

#include <string>
#include <vector>

#include "vexn.h"

namespace vexn_fake {

struct Call {
    std::string fn;  // the vexn_* name, or "loopa_attach_vexn_handle"
    vexn_handle_t *h;
    intptr_t a;              // the call's first number: option, delay, length, event handler set (1/0)...
    intptr_t b;              // its second: option value, tag...
    gensc_vexn_endpoint ep;  // bind and connect
    bool after_destroy;      // the handle had been destroyed
};

struct Frame {
    vexn_handle_t *h;
    std::string bytes;
    uint32_t tag;
};

// Forgets every handle, call, frame and script; frees the buffers it holds.
void reset();

std::vector<Call> calls(const std::string &fn = "");
// Calls made on destroyed handles.
std::vector<Call> misuse();
// Frames vexn_send accepted, oldest first (h null: of every handle).
std::vector<Frame> frames(vexn_handle_t *h = nullptr);

// The next `times` calls of fn answer rc (vexn_send, vexn_receive, vexn_connect,
// vexn_bind, vexn_unbind, vexn_disconnect, vexn_silent_disconnect,
// vexn_set_option, vexn_handle_create, vexn_get_local_endpoint,
// vexn_get_remote_endpoint, loopa_attach_vexn_handle). A refused
// vexn_handle_create leaves the slot null; a refused send keeps no buffer.
void script(const std::string &fn, int rc, int times = 1);

// What the state queries answer.
void set_connected(vexn_handle_t *h, bool on);
void set_connecting(vexn_handle_t *h, bool on);
void set_error(vexn_handle_t *h, int err);
void set_local_endpoint(vexn_handle_t *h, uint32_t address, uint32_t port);
void set_remote_endpoint(vexn_handle_t *h, uint32_t address, uint32_t port);

// Calls the attached handler with these arguments; false when none is attached.
bool inject(vexn_handle_t *h, int event, int error = 0, void *buf = nullptr, int size = 0, int flags = 0);
// A whole message: event 6 with its size; when the handler takes a buffer
// (vexn_receive answering 0), it is filled and comes back with event 1 (with
// error1). Returns what vexn_receive answered, or 1 when it was not called.
int deliver(vexn_handle_t *h, const std::string &bytes, int error1 = 0);
// Event 0 for the oldest frame of h not yet returned; false when none waits.
bool complete_send(vexn_handle_t *h, int error = 0);
// Buffers of h the fake holds from accepted sends.
size_t unsent(vexn_handle_t *h);
// A connection accepted on listener: a new handle with its context, name and
// handler, then event 4 (with error) on it. Null when no handler is attached.
vexn_handle_t *accept(vexn_handle_t *listener, int error = 0);

loopa_t *loop_of(vexn_handle_t *h);
loopa_vexn_cb_t handler_of(vexn_handle_t *h);
bool destroyed(vexn_handle_t *h);
std::string name_of(vexn_handle_t *h);
uintptr_t option_of(vexn_handle_t *h, int option);
uint32_t connect_delay_of(vexn_handle_t *h);
// Handles created and not destroyed.
int live_handles();

}  // namespace vexn_fake

#endif
