/*
 * Builds connected stubs whose callbacks write down what they were given, so that a test can
 * deliver frames and then compare a list of events. SetUp() creates one recorder and the
 * surroundings that own the loop, and the make functions create a handle on that loop, install its
 * callbacks and then bind or connect it. Each callback ends in one of the note functions, which
 * fill an event and pass it to note(), where it is stored and an optional hook may react to it.
 * The recorder is shared through a file-level pointer, so handles must be released before
 * TearDown() deletes it.
 */
#include "fgid_stub_fixture.hpp"

namespace fgid_test {

namespace {

// The stubs take plain function pointers as callbacks, so the lambdas below cannot capture a
// recorder and reach it through this pointer instead. It is set only between SetUp() and
// TearDown().
recorder *current = nullptr;

// The stubs' buffers, held open by the test.
const std::vector<const char *> buffers = {
    "fgid_nexi_server_info",        "fgid_nexi_server_error",        "fgid_nexi_server_conn",
    "fgid_nexi_server_msc",         "fgid_nexi_info",                "fgid_nexi_error",
    "fgid_nexi_conn",               "fgid_nexi_msc",                 "fgid_driver_nexi_server_info",
    "fgid_driver_nexi_server_error", "fgid_driver_nexi_server_conn", "fgid_driver_nexi_server_msc",
    "fgid_driver_nexi_info",        "fgid_driver_nexi_error",        "fgid_driver_nexi_conn",
    "fgid_driver_nexi_msc",
};

// Takes the setters as arguments so that the fgid and the fgid_driver server share one body.
// Connect and error callbacks also receive the server handle, which is ignored: the recorded
// handle is that of the connection.
template <class S, class C> void fixed_server(S *s, void (*set_connect)(S *, void (*)(C *, S *, int)),
                                              void (*set_disconnect)(S *, void (*)(C *, int)),
                                              void (*set_error)(S *, void (*)(C *, S *, int)))
{
    set_connect(s, [](C *c, S *, int status) { note_fixed("connect", c, status); });
    set_disconnect(s, [](C *c, int status) { note_fixed("disconnect", c, status); });
    set_error(s, [](C *c, S *, int code) { note_fixed("error", c, code); });
}

// The client counterpart. Here the recorded handle is the client's own, and the user pointer given
// to connect and disconnect is dropped.
template <class H> void fixed_client(H *h, void (*set_connect)(H *, void (*)(H *, int, void *)),
                                     void (*set_disconnect)(H *, void (*)(H *, int, void *)),
                                     void (*set_error)(H *, void (*)(H *, int)))
{
    set_connect(h, [](H *c, int status, void *) { note_fixed("connect", c, status); });
    set_disconnect(h, [](H *c, int status, void *) { note_fixed("disconnect", c, status); });
    set_error(h, [](H *c, int code) { note_fixed("error", c, code); });
}

}  // namespace

// Valid only while a test is set up, because it dereferences the pointer without a check.
recorder &rec() { return *current; }

// All recording passes through here. The event is stored before the hook runs, so the hook sees a
// history that already ends with its own event, and it is handed the stored copy. With no hook
// set, recording is all that happens.
void note(event e)
{
    rec().events.push_back(e);
    if (rec().then != nullptr) {
        rec().then(rec().events.back());
    }
}

// The message pointer is kept only so that a test can tell null from non-null or see that one was
// given. Content that a test wants to compare is copied into text while the callback still has the
// message.
void note_request(const char *what, void *h, const void *msg, uint32_t request_id, std::string text)
{
    event e;
    e.what = what;
    e.h = h;
    e.msg = msg;
    e.request_id = request_id;
    e.text = std::move(text);
    note(e);
}

// A notify has neither a request id nor a cookie, so those fields keep the values a new event
// starts with.
void note_notify(const char *what, void *h, const void *msg, std::string text)
{
    event e;
    e.what = what;
    e.h = h;
    e.msg = msg;
    e.text = std::move(text);
    note(e);
}

// Serves connect, disconnect and error alike. For an error the code is stored as the status, which
// is why the tests read -8 from that field.
void note_fixed(const char *what, void *h, int status)
{
    event e;
    e.what = what;
    e.h = h;
    e.status = status;
    note(e);
}

// Also used for the driver's acks and standby records, which have no last flag of their own and
// pass true.
void note_response(const char *what, void *h, const void *msg, bool last, int status, uint64_t cookie,
                   std::string text)
{
    event e;
    e.what = what;
    e.h = h;
    e.msg = msg;
    e.last = last;
    e.status = status;
    e.cookie = cookie;
    e.text = std::move(text);
    note(e);
}

void StubTest::SetUp()
{
    // The recorder has to exist before any handle is made, because bringing up a connection can
    // already fire a connect callback.
    current = new recorder;
    env_ = std::make_unique<stub_test::surroundings>("fgid-stub-test", buffers);
    // Borrowed from the surroundings, which keep ownership. It is valid until they are reset.
    loop_ = env_->loop();
}

void StubTest::TearDown()
{
    // Must come before the recorder is deleted: releases that run here may still call into a
    // stub's callbacks, and those write through the shared pointer.
    env_.reset();  // runs the delayed releases still queued
    loop_ = nullptr;
    delete current;
    current = nullptr;
}

// Finds the trace point that wrote an exact line in the named buffer. The text must include its
// closing newline, since the whole line is compared. The result is -1 if there is no such line,
// and the newest match in reading order if there are several.
int64_t StubTest::tp_of(const char *buffer, const std::string &text)
{
    int64_t tp = -1;
    for (const ktrail_test_line &l : ktrail_test_records(buffer, KTRAIL_READ_RAW)) {
        if (l.text == text) tp = l.tp_id;
    }
    return tp;
}

// Returns a bound server with a callback for each of the 18 client-to-server ids. The caller owns
// the handle and destroys it before TearDown(). The checks are of the EXPECT kind because ASSERT
// macros cannot be used in a function that returns a value.
fgid_server_handle *StubTest::make_fgid_server()
{
    using C = fgid_client_handle;
    fgid_server_handle *s = nullptr;
    EXPECT_EQ(fgid_server_handle_create(&s, loop_, nullptr), 0);
    fixed_server<fgid_server_handle, C>(s, fgid_server_set_connect_callback, fgid_server_set_disconnect_callback,
                                         fgid_server_set_error_callback);
    fgid_server_set_client_register_request_callback(s, [](C *h, gensc_fgid_client_info *m, uint32_t id) {
        // The message is null when the request came with a negative status, and the name can be
        // null when it was not sent. Both cases are recorded as an empty text.
        note_request("client_register_request", h, m, id, m != nullptr && m->client_name ? m->client_name : "");
    });
    fgid_server_set_client_unregister_request_callback(
        s, FGID_REC_REQUEST(C, gensc_fgid_client_info, "client_unregister_request"));
    // Records the number of ids asked for, in decimal. A notify has no request id, so the callback
    // has one argument fewer than its neighbours.
    fgid_server_set_client_alloc_request_notify_callback(s, [](C *h, gensc_fgid_alloc_req_notify *m) {
        note_notify("client_alloc_request_notify", h, m, m != nullptr ? std::to_string(m->num_fgids) : "");
    });
    // The server receives responses too: this one and the resync answer below close requests that
    // the server itself has sent, so they report a cookie and a last flag instead of a request id.
    fgid_server_set_client_alloc_response_ack_callback(
        s, FGID_REC_RESPONSE(C, gensc_fgid_alloc_resp_ack, "client_alloc_response_ack"));
    fgid_server_set_client_free_request_callback(s, [](C *h, gensc_fgid_free_req *m, uint32_t id) {
        note_request("client_free_request", h, m, id, m != nullptr ? std::to_string(m->fgids_count) : "");
    });
    fgid_server_set_client_srvr_resync_req_response_callback(
        s, FGID_REC_RESPONSE(C, gensc_fgid_srvr_resync, "client_srvr_resync_req_response"));
    fgid_server_set_client_resync_request_callback(
        s, FGID_REC_REQUEST(C, gensc_fgid_client_resync, "client_resync_request"));
    fgid_server_set_client_resync_alloc_request_callback(
        s, FGID_REC_REQUEST(C, gensc_fgid_resync_alloc_req, "client_resync_alloc_request"));
    fgid_server_set_client_prog_request_callback(s, FGID_REC_REQUEST(C, gensc_fgid_prog_req, "client_prog_request"));
    fgid_server_set_client_resync_prog_request_callback(
        s, FGID_REC_REQUEST(C, gensc_fgid_resync_prog_req, "client_resync_prog_request"));
    fgid_server_set_sdrmgr_register_request_callback(
        s, FGID_REC_REQUEST(C, gensc_fgid_sdrmgr_info, "sdrmgr_register_request"));
    fgid_server_set_sdrmgr_unregister_request_callback(
        s, FGID_REC_REQUEST(C, gensc_fgid_sdrmgr_info, "sdrmgr_unregister_request"));
    fgid_server_set_sdrmgr_sdr_request_callback(
        s, FGID_REC_REQUEST(C, gensc_fgid_sdrmgr_req_resp, "sdrmgr_sdr_request"));
    fgid_server_set_client_system_stat_request_callback(
        s, FGID_REC_REQUEST(C, gensc_fgid_stat_system_req, "client_system_stat_request"));
    fgid_server_set_client_pool_stat_request_callback(
        s, FGID_REC_REQUEST(C, gensc_fgid_stat_pool_req, "client_pool_stat_request"));
    fgid_server_set_client_sdr_stat_request_callback(
        s, FGID_REC_REQUEST(C, gensc_fgid_stat_sdr_req, "client_sdr_stat_request"));
    fgid_server_set_client_app_stat_request_callback(
        s, FGID_REC_REQUEST(C, gensc_fgid_stat_app_req, "client_app_stat_request"));
    fgid_server_set_sdrmgr_validate_resource_request_callback(
        s, FGID_REC_REQUEST(C, gensc_fgid_sdrmgr_validate_resource_req_resp, "sdrmgr_validate_resource_request"));
    // The bind comes after the callbacks are installed, so that no connection can be accepted by a
    // server that is only half set up.
    gensc_vexn_endpoint ep = loopback_endpoint(0);
    EXPECT_EQ(fgid_server_bind(s, &ep), 0);
    return s;
}

// Returns a client that is already connected and stores its transport in *t, which the caller
// needs for delivering frames and for reading what was sent. The caller destroys the handle but
// not the transport.
fgid_handle *StubTest::make_fgid_client(vexn_handle_t **t)
{
    using H = fgid_handle;
    fgid_handle *h = nullptr;
    EXPECT_EQ(fgid_handle_create(&h, loop_, nullptr), 0);
    fixed_client<H>(h, fgid_set_connect_callback, fgid_set_disconnect_callback, fgid_set_error_callback);
    // The client id is recorded in decimal. Without a message, as for a response with a negative
    // status, the text is empty.
    fgid_set_client_reg_response_callback(h, [](H *c, gensc_fgid_reg_resp *m, bool last, int status, uint64_t cookie) {
        note_response("client_reg_response", c, m, last, status, cookie,
                      m != nullptr ? std::to_string(m->lr_client_id) : "");
    });
    fgid_set_client_unreg_response_callback(h, FGID_REC_RESPONSE(H, gensc_fgid_reg_resp, "client_unreg_response"));
    // Although its name speaks of a response, this arrives as a request from the server: it brings
    // a request id that the client has to echo in its ack. The text is the number of ids received,
    // "3" in the exchange test.
    fgid_set_alloc_response_pending_ack_callback(h, [](H *c, gensc_fgid_alloc_resp_pending_ack *m, uint32_t id) {
        note_request("alloc_response_pending_ack", c, m, id, m != nullptr ? std::to_string(m->fgids_count) : "");
    });
    fgid_set_free_response_callback(h, FGID_REC_RESPONSE(H, gensc_fgid_free_resp, "free_response"));
    fgid_set_srvr_resync_request_callback(h, FGID_REC_REQUEST(H, gensc_fgid_srvr_resync, "srvr_resync_request"));
    fgid_set_resync_response_callback(h, FGID_REC_RESPONSE(H, gensc_fgid_client_resync_resp, "resync_response"));
    fgid_set_resync_alloc_response_callback(
        h, FGID_REC_RESPONSE(H, gensc_fgid_resync_alloc_resp, "resync_alloc_response"));
    fgid_set_prog_response_callback(h, FGID_REC_RESPONSE(H, gensc_fgid_prog_resp, "prog_response"));
    fgid_set_resync_prog_response_callback(
        h, FGID_REC_RESPONSE(H, gensc_fgid_resync_prog_resp, "resync_prog_response"));
    fgid_set_sdrmgr_reg_response_callback(h, FGID_REC_RESPONSE(H, gensc_fgid_sdrmgr_info, "sdrmgr_reg_response"));
    fgid_set_sdrmgr_unreg_response_callback(h, FGID_REC_RESPONSE(H, gensc_fgid_sdrmgr_info, "sdrmgr_unreg_response"));
    fgid_set_sdrmgr_sdr_response_callback(h, FGID_REC_RESPONSE(H, gensc_fgid_sdrmgr_req_resp, "sdrmgr_sdr_response"));
    fgid_set_client_system_stat_resp_callback(
        h, FGID_REC_RESPONSE(H, gensc_fgid_stat_system_resp, "client_system_stat_resp"));
    fgid_set_client_pool_stat_resp_callback(
        h, FGID_REC_RESPONSE(H, gensc_fgid_stat_pool_resp, "client_pool_stat_resp"));
    fgid_set_client_sdr_stat_resp_callback(h, FGID_REC_RESPONSE(H, gensc_fgid_stat_sdr_resp, "client_sdr_stat_resp"));
    fgid_set_client_app_stat_resp_callback(h, FGID_REC_RESPONSE(H, gensc_fgid_stat_app_resp, "client_app_stat_resp"));
    fgid_set_sdrmgr_validate_resource_response_callback(
        h, FGID_REC_RESPONSE(H, gensc_fgid_sdrmgr_validate_resource_req_resp, "sdrmgr_validate_resource_response"));
    *t = fgid_get_transport(h);
    gensc_vexn_endpoint ep = loopback_endpoint();
    // The connection is started first and then driven up on the fake transport under the service
    // name "fgid". Tests send right after this returns, so it has to be complete here.
    EXPECT_EQ(fgid_connect_with_endpoint(h, &ep, nullptr), 0);
    come_up(*t, "fgid");
    return h;
}

// The driver service's server, built in the same order as the fgid one: create, fixed callbacks,
// message callbacks, bind. Besides requests and notifies it takes acks for the standby messages.
fgid_driver_server_handle *StubTest::make_driver_server()
{
    using C = fgid_driver_client_handle;
    fgid_driver_server_handle *s = nullptr;
    EXPECT_EQ(fgid_driver_server_handle_create(&s, loop_, nullptr), 0);
    fixed_server<fgid_driver_server_handle, C>(s, fgid_driver_server_set_connect_callback,
                                               fgid_driver_server_set_disconnect_callback,
                                               fgid_driver_server_set_error_callback);
    fgid_driver_server_set_register_callback(s, FGID_REC_REQUEST(C, gensc_fgid_driver_info, "register"));
    fgid_driver_server_set_db_notify_callback(s, FGID_REC_NOTIFY(C, gensc_fgid_driver_info, "db_notify"));
    fgid_driver_server_set_mgbl_bitmap_response_callback(
        s, FGID_REC_RESPONSE(C, gensc_fgid_driver_mgbl_bitmap_response, "mgbl_bitmap_response"));
    fgid_driver_server_set_mgbl_prog_err_list_response_callback(
        s, FGID_REC_RESPONSE(C, gensc_fgid_driver_prog_err_list_response, "mgbl_prog_err_list_response"));
    // An ack records the message and cookie it hands back and its status.
#define FGID_REC_ACK(M, what)                                                        \
    [](C *h, M *m, uint64_t cookie, int32_t status, int32_t zero) {                 \
        EXPECT_EQ(zero, 0);                                                          \
        ::fgid_test::note_response(what, h, m, true, status, cookie);                \
    }
    // Each ack callback has a fifth argument that must be 0, which the macro checks on every call.
    // An ack is complete in itself, so it is recorded with the last flag set, and the cookie shows
    // which standby message it belongs to.
    fgid_driver_server_set_stdby_client_reg_request_ack_callback(
        s, FGID_REC_ACK(gensc_fgid_client_info, "stdby_client_reg_request_ack"));
    fgid_driver_server_set_stdby_client_unreg_request_ack_callback(
        s, FGID_REC_ACK(gensc_fgid_client_info, "stdby_client_unreg_request_ack"));
    fgid_driver_server_set_stdby_client_fgids_ack_callback(
        s, FGID_REC_ACK(gensc_fgid_active_client_fgids, "stdby_client_fgids_ack"));
    fgid_driver_server_set_stdby_alloc_resp_ack_callback(
        s, FGID_REC_ACK(gensc_fgid_alloc_resp_pending_ack, "stdby_alloc_resp_ack"));
    fgid_driver_server_set_stdby_client_free_request_ack_callback(
        s, FGID_REC_ACK(gensc_fgid_free_req, "stdby_client_free_request_ack"));
    fgid_driver_server_set_stdby_sdr_update_request_ack_callback(
        s, FGID_REC_ACK(gensc_fgid_sdrmgr_req_resp, "stdby_sdr_update_request_ack"));
#undef FGID_REC_ACK
    gensc_vexn_endpoint ep = loopback_endpoint(0);
    EXPECT_EQ(fgid_driver_server_bind(s, &ep), 0);
    return s;
}

// Brings up a driver client with one of two sets of callbacks. With the flag it takes the standby
// messages and the sync-done notify, without it the bitmap and error list requests. The callbacks
// for registration, download and database notifies are installed in both cases.
fgid_driver_handle *StubTest::make_driver_client(vexn_handle_t **t, bool with_standby)
{
    using H = fgid_driver_handle;
    fgid_driver_handle *h = nullptr;
    EXPECT_EQ(fgid_driver_handle_create(&h, loop_, nullptr), 0);
    fixed_client<H>(h, fgid_driver_set_connect_callback, fgid_driver_set_disconnect_callback,
                    fgid_driver_set_error_callback);
    fgid_driver_set_reg_response_callback(h, FGID_REC_RESPONSE(H, gensc_fgid_driver_reg_resp, "reg_response"));
    fgid_driver_set_download_notify_callback(h, FGID_REC_NOTIFY(H, gensc_fgid_download, "download_notify"));
    fgid_driver_set_mgr_db_notify_callback(h, FGID_REC_NOTIFY(H, gensc_fgid_driver_info, "mgr_db_notify"));
    if (with_standby) {
        // A standby record: its status, and a text its type's decoder filled in.
#define FGID_REC_STANDBY(M, what, text) \
    [](H *c, M *m, int status) { ::fgid_test::note_response(what, c, m, true, status, 0, text); }
        // The last macro argument is pasted into the lambda's body, so it can refer to m and is
        // evaluated anew for each record. It is cast into text here because the message is only at
        // hand during the callback.
        fgid_driver_set_stdby_client_reg_request_callback(
            h, FGID_REC_STANDBY(gensc_fgid_client_info, "stdby_client_reg_request",
                                m->client_name != nullptr ? m->client_name : ""));
        fgid_driver_set_stdby_client_unreg_request_callback(
            h, FGID_REC_STANDBY(gensc_fgid_client_info, "stdby_client_unreg_request",
                                m->client_name != nullptr ? m->client_name : ""));
        fgid_driver_set_stdby_client_fgids_callback(
            h, FGID_REC_STANDBY(gensc_fgid_active_client_fgids, "stdby_client_fgids", ""));
        // Where a message carries an id array, the count stands for it in the text, so a record
        // with three ids is noted as "3".
        fgid_driver_set_stdby_alloc_resp_callback(
            h, FGID_REC_STANDBY(gensc_fgid_alloc_resp_pending_ack, "stdby_alloc_resp",
                                std::to_string(m->fgids_count)));
        fgid_driver_set_stdby_client_free_request_callback(
            h, FGID_REC_STANDBY(gensc_fgid_free_req, "stdby_client_free_request", std::to_string(m->fgids_count)));
        fgid_driver_set_stdby_sdr_update_request_callback(
            h, FGID_REC_STANDBY(gensc_fgid_sdrmgr_req_resp, "stdby_sdr_update_request",
                                m->sdr_name != nullptr ? m->sdr_name : ""));
#undef FGID_REC_STANDBY
        // This notify has no status of its own, so it uses the ordinary notify macro and not the
        // standby one.
        fgid_driver_set_sync_done_standby_notify_callback(
            h, FGID_REC_NOTIFY(H, gensc_fgid_sync_done_standby_notify, "sync_done_standby_notify"));
    } else {
        // These two are requests that expect an answer, so their request id is recorded for the
        // test to reply with.
        fgid_driver_set_mgbl_bitmap_req_callback(h, FGID_REC_REQUEST(H, gensc_fgid_mgbl_bitmap_req, "mgbl_bitmap_req"));
        fgid_driver_set_mgbl_prog_err_list_req_callback(
            h, FGID_REC_REQUEST(H, gensc_fgid_prog_err_list_request, "mgbl_prog_err_list_req"));
    }
    *t = fgid_driver_get_transport(h);
    gensc_vexn_endpoint ep = loopback_endpoint();
    EXPECT_EQ(fgid_driver_connect_with_endpoint(h, &ep, nullptr), 0);
    // The service name differs from the one in make_fgid_client(), as the driver stubs form a
    // service of their own.
    come_up(*t, "fgid_driver");
    return h;
}

}  // namespace fgid_test
