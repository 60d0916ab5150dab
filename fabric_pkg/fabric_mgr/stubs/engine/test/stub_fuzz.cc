// libFuzzer target of one service's stubs, over the two sides' generated
// tables (stub_tables.hpp) on the fake transport, as the generic suite
// drives them; stub_library() builds it per service in the fuzz build
// (STUB_FUZZ_SERVER and STUB_FUZZ_CLIENT are its sides' tables,
// STUB_FUZZ_GOLDEN the codec library's golden file).
//
// An input is a script (fabric_fuzz.h): a first byte picks the end under
// test (a server's per-client handle or a client handle, connecting to an
// endpoint or through the directory) and the recorder's keep mode, a mask
// of callbacks left unset; then steps until the input ends: frames as they
// are, frames built from a receive row with header fields from the input
// (request ids taken from what the end sent or received), INIT variants,
// the end's own senders (so that responses, acks and commits find their
// pending entries), completed sends, connections ending, coming back or
// failing, refused transport calls, a failed allocation, callbacks unset,
// played pending requests, the directory's offers (endpoint bytes from the
// input), and a handle or its owner destroyed from inside the next
// callback. Afterwards every
// handle is destroyed and the loop's delayed releases run: a leak, a
// sanitizer report or a transport call on a destroyed handle ends the run.
#include <errno.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "fabric_fuzz.h"
#include "fabric_test_endpoint.h"
#include "fabric_test_root.h"
#include "gensc_meta.hpp"
#include "golden.hpp"
#include "ipc_fake.hpp"
#include "ktrail.h"
#include "stub_recorder.hpp"
#include "stub_tables.hpp"
#include "stubeng/stubeng.hpp"
#include "stubeng/stubeng_test.hpp"
#include "vexn_fake.h"

extern const stub_test::tables STUB_FUZZ_SERVER;
extern const stub_test::tables STUB_FUZZ_CLIENT;

namespace {

using fabric_fuzz::Input;
using fabric_fuzz::Script;
using stubeng::kind;

const stub_test::tables &server_tables = STUB_FUZZ_SERVER;
const stub_test::tables &client_tables = STUB_FUZZ_CLIENT;

enum op : uint8_t {
    OP_RAW,         // blob: a frame as it is
    OP_BUILT,       // row, flags, id, status, blob payload
    OP_INIT,        // variant
    OP_SEND,        // tx row, arg, last, status
    OP_COMPLETE,    // count, error
    OP_END,         // error, flags: the connection ends (event 5)
    OP_COME_BACK,   // a new connection: accepted (server), up again (client)
    OP_REFUSE,      // transport call, result, times
    OP_FAIL_ALLOC,  // successes before one failure
    OP_UNSET,       // rx row, on
    OP_PLAY,        // play_pending
    OP_THEN,        // what the next callback does
    OP_FLOW,        // event 7
    OP_ODD_EVENT,   // event, error: what the transport does not give an end (tests do)
    OP_DIRECTORY,   // what, count, endpoints: the directory's answers to a client that looked up
    op_count
};

// Flags of OP_BUILT.
enum : uint8_t {
    B_PICK_ID = 1,  // the request id is one the end sent or received (id picks which)
    B_HAS_REQUEST_ID = 2,
    B_HAS_STATUS = 4,
    B_HAS_LAST = 8,
    B_LAST = 16,
    B_HAS_UNIQUE_ID = 32,
    B_RAW_FID = 64,  // the function id is id's low 16 bits, not a row's
    B_RX_ERROR = 128,
};

// Transport calls a step may make fail, with the failures each can answer.
struct refusal {
    const char *fn;
    int rc[2];
};
const refusal refusable[] = {
    {"vexn_send", {VEXN_SEND_ERROR, VEXN_SEND_FLOW}},
    {"vexn_receive", {-1, -2}},
    {"vexn_connect", {-1, -1}},
};

// The type tables of a payload type ("gensc_fsdb_client_info"); null for none.
const gensc_meta::Type *type_of(const char *payload_type) {
    const std::string name = payload_type != nullptr ? payload_type : "";
    return name.rfind("gensc_", 0) == 0 ? gensc_meta::find(name.substr(6)) : nullptr;
}

// An initialised record of a payload type, released with it.
struct record {
    explicit record(const char *payload_type) : t(type_of(payload_type)) {
        if (t != nullptr) {
            bytes.reset(new unsigned char[t->size + 2]());
            t->init(bytes.get());
        }
    }
    ~record() {
        if (t != nullptr) t->free_ext(bytes.get(), gensc_std_release, nullptr, 0);
    }
    void *get() { return bytes.get(); }
    const gensc_meta::Type *t;
    std::unique_ptr<unsigned char[]> bytes;
};

bool destroyed(void *h) { return h == nullptr || static_cast<stubeng::handle_base *>(h)->destroyed; }

// One run of a script.
class run {
public:
    run(bool client_end, bool directory)
        : client_end_(client_end),
          directory_(client_end && directory),
          me_(client_end ? client_tables : server_tables) {}

    void start(uint32_t unset_mask) {
        loop_ = loopa_create("stub-fuzz", 0);
        if (loop_ == nullptr) abort();
        if (me_.create(&owner_, loop_, nullptr) != 0) abort();
        me_.set_all(owner_);
        for (uint32_t i = 0; i < me_.sd->rx_count && i < 32; i++) {
            if ((unset_mask >> i & 1) != 0 && me_.set[i] != nullptr) me_.set[i](owner_, false);
        }
        if (directory_) {
            // Looked up through the directory, which answers at once.
            me_.connect(owner_, nullptr);
            t_ = me_.transport(owner_);
            end_ = owner_;
            const auto ds = ipc_fake::ds::handles();
            if (!ds.empty()) {
                ds_ = ds.back();
                ipc_fake::ds::fire_connect(ds_, 0);
                ipc_fake::ds::fire_registered(ds_, 0);
            }
        } else if (client_end_) {
            const gensc_vexn_endpoint ep = fabric_test::endpoint(0x7f000001, 5000);
            me_.connect_with_endpoint(owner_, &ep, nullptr);
            t_ = me_.transport(owner_);
            end_ = owner_;
        } else {
            const gensc_vexn_endpoint ep = fabric_test::endpoint(0x7f000001, 0);
            me_.bind(owner_, &ep);
        }
        come_back();
    }

    void step(Input &in) {
        const stubeng::side &sd = *me_.sd;
        follow_disconnects();
        switch (in.u8() % op_count) {
        case OP_RAW: {
            const std::string f = in.blob();
            if (up_) vexn_fake::deliver(t_, f);
            break;
        }
        case OP_BUILT: {
            const uint8_t row = in.u8();
            const uint8_t fl = in.u8();
            const uint32_t id = in.u32();
            const auto status = static_cast<int32_t>(in.u32());
            const std::string payload = in.blob();
            ipc_fake::header h = ipc_fake::fid((fl & B_RAW_FID) != 0 ? id & 0xffff : sd.rx[row % sd.rx_count].id);
            h.has_request_id = (fl & (B_HAS_REQUEST_ID | B_PICK_ID)) != 0;
            h.request_id = (fl & B_PICK_ID) != 0 ? pick(id) : id;
            h.has_status = (fl & B_HAS_STATUS) != 0;
            h.status = status;
            h.has_last = (fl & B_HAS_LAST) != 0;
            h.last = (fl & B_LAST) != 0;
            h.has_unique_id = (fl & B_HAS_UNIQUE_ID) != 0;
            h.unique_id = 31;
            if (up_) vexn_fake::deliver(t_, ipc_fake::frame(h, payload), (fl & B_RX_ERROR) != 0 ? EIO : 0);
            break;
        }
        case OP_INIT: {
            const uint8_t v = in.u8();
            const std::string name = v % 4 == 1 ? std::string(sd.service) + "x" : v % 4 == 2 ? "" : sd.service;
            if (up_) vexn_fake::deliver(t_, ipc_fake::init_frame(name, 0x7f000001, 4242, v % 4 == 3 ? "" : "0.0.1"));
            break;
        }
        case OP_SEND: {
            const uint32_t i = in.u8() % sd.tx_count;
            const uint32_t arg = in.u32();
            const uint8_t last = in.u8();
            const auto status = static_cast<int8_t>(in.u8());
            const stubeng::tx_message &m = sd.tx[i];
            if (me_.send[i] == nullptr || destroyed(end_)) break;
            held_.push_back(std::make_unique<record>(m.payload_type));
            const uint64_t a = m.k == kind::response || m.k == kind::commit ? pick(arg) : arg;
            me_.send[i](end_, m.payload != nullptr ? held_.back()->get() : nullptr, a, last & 1, status);
            break;
        }
        case OP_COMPLETE: {
            const uint8_t n = in.u8();
            for (int k = 0; k < n % 4 + 1; k++) vexn_fake::complete_send(t_, (n & 0x80) != 0 ? EPIPE : 0);
            break;
        }
        case OP_END:
            end_connection(in.u8() % 2 != 0 ? ECONNRESET : 0, 0);
            break;
        case OP_COME_BACK:
            come_back(in.u8() % 4 == 1 ? ECONNREFUSED : 0);
            break;
        case OP_REFUSE: {
            const uint8_t fn = in.u8();
            const uint8_t rc = in.u8();
            const refusal &r = refusable[fn % 3];
            vexn_fake::script(r.fn, r.rc[rc % 2], rc / 2 % 3 + 1);
            break;
        }
        case OP_FAIL_ALLOC:
            stubeng::testing::fail_allocation_after(in.u8() % 16);
            break;
        case OP_UNSET: {
            const uint32_t i = in.u8() % sd.rx_count;
            const bool on = (in.u8() & 1) != 0;
            if (me_.set[i] != nullptr && !destroyed(owner_)) me_.set[i](owner_, on);
            if (me_.set_for[i] != nullptr && !destroyed(owner_)) me_.set_for[i](owner_, on);
            break;
        }
        case OP_PLAY:
            if (me_.play_pending != nullptr && !destroyed(owner_)) me_.play_pending(owner_);
            break;
        case OP_THEN:
            then(in.u8(), in.u8());
            break;
        case OP_FLOW:
            if (up_) vexn_fake::inject(t_, VEXN_EV_FLOW_RESUME);
            break;
        case OP_DIRECTORY:
            directory(in);
            break;
        case OP_ODD_EVENT: {
            static const int odd[] = {2, 3, 8, VEXN_EV_CONNECTED};
            const uint8_t b = in.u8();
            if (up_) vexn_fake::inject(t_, odd[b % 4], (b & 4) != 0 ? EIO : 0);
            break;
        }
        default:
            break;
        }
    }

    void finish() {
        stub_test::rec().then = nullptr;
        stubeng::testing::fail_allocation_after(-1);
        if (client_end_) {
            if (!destroyed(owner_)) me_.destroy(owner_);
        } else {
            for (void *e : ends_) {
                if (!destroyed(e)) me_.end_destroy(e);
            }
            if (!destroyed(owner_)) me_.destroy(owner_);
        }
        loopa_destroy(loop_);  // the delayed releases
        held_.clear();
        const std::vector<vexn_fake::Call> wrong = vexn_fake::misuse();
        if (!wrong.empty()) {
            fprintf(stderr, "%s called on a destroyed transport handle\n", wrong.front().fn.c_str());
            abort();
        }
    }

private:
    // A request id the end has seen: of a frame it sent (and an ack's entry
    // id), of a request it received; else the raw number.
    uint32_t pick(uint32_t n) {
        std::vector<uint32_t> ids;
        for (const vexn_fake::Frame &f : vexn_fake::frames(t_)) {
            ipc_fake::header h;
            if (ipc_fake::parse_frame(f.bytes, &h, nullptr)) {
                ids.push_back(h.request_id);
                if (h.function_id > stubeng::ack_function_base && h.function_id < stubeng::commit_function_id) {
                    ids.push_back(static_cast<uint32_t>(h.status));
                }
            }
        }
        for (const stub_test::event &e : stub_test::rec().entries) {
            ids.push_back(e.request_id);
            ids.push_back(static_cast<uint32_t>(e.status));
        }
        return ids.empty() || n >= 0x80000000u ? n : ids[n % ids.size()];
    }

    // The directory tells a client that looked the service up: the offered
    // endpoints (as the input has them, or 127.0.0.1:5000), their removal,
    // an error, a failed connect or registration.
    void directory(Input &in) {
        const uint8_t what = in.u8();
        if (ds_ == nullptr || ipc_fake::ds::destroyed(ds_)) return;
        switch (what % 5) {
        case 0: {
            std::vector<std::string> eps;
            for (uint8_t n = in.u8() % 4; n > 0; n--) {
                const uint8_t kind = in.u8();
                eps.push_back(kind % 2 == 0 ? ipc_fake::encode_endpoint(0x7f000001, 5000 + kind / 2 % 2) : in.blob());
            }
            ipc_fake::ds::fire_notify(ds_, eps);
            break;
        }
        case 1:
            ipc_fake::ds::fire_deleted(ds_);
            break;
        case 2:
            ipc_fake::ds::fire_error(ds_, -1 - in.u8() % 4);
            break;
        case 3:
            ipc_fake::ds::fire_connect(ds_, -1);
            break;
        default:
            ipc_fake::ds::fire_registered(ds_, -1);
            break;
        }
    }

    // Calls of name on the transport under test so far.
    size_t calls_of(const char *name) const {
        size_t n = 0;
        for (const vexn_fake::Call &c : vexn_fake::calls(name)) n += c.h == t_;
        return n;
    }

    // The connection ends: event 5, once.
    void end_connection(int error, int flags) {
        if (!up_) return;
        up_ = false;
        vexn_fake::set_connected(t_, false);
        vexn_fake::inject(t_, VEXN_EV_DISCONNECTED, error, nullptr, 0, flags);
    }

    // As the transport does: a disconnect the stub asked for ends the
    // connection with its event 5.
    void follow_disconnects() {
        const size_t loud = calls_of("vexn_disconnect");
        const size_t silent = calls_of("vexn_silent_disconnect");
        if (silent > silent_)
            end_connection(0, VEXN_FLAG_SILENT);
        else if (loud > loud_)
            end_connection(0, 0);
        loud_ = loud;
        silent_ = silent;
    }

    // A connection: accepted on the server (the per-client handle becomes
    // the end under test), or the client's transport up again once the stub
    // connected; with error, the accept or the connect fails instead.
    void come_back(int error = 0) {
        follow_disconnects();
        if (destroyed(owner_)) return;
        if (client_end_) {
            const size_t connects = calls_of("vexn_connect");
            if (up_ || connects <= ups_) return;
            ups_ = connects;
            if (error != 0) {
                vexn_fake::set_error(t_, error);
                vexn_fake::inject(t_, VEXN_EV_CONNECTED, error);
                return;
            }
            up_ = true;
            vexn_fake::set_local_endpoint(t_, 0x7f000001, 1234);
            vexn_fake::set_remote_endpoint(t_, 0x7f000001, 5000);
            vexn_fake::set_connected(t_, true);
            vexn_fake::inject(t_, VEXN_EV_CONNECTED);
            return;
        }
        vexn_handle_t *c = vexn_fake::accept(me_.transport(owner_), error);
        if (c == nullptr || error != 0) return;
        vexn_fake::set_local_endpoint(c, 0x7f000001, 5000);
        vexn_fake::set_remote_endpoint(c, 0x7f000001, 1234);
        vexn_fake::set_connected(c, true);
        t_ = c;
        up_ = true;
        loud_ = silent_ = 0;
        end_ = vexn_handle_get_user_context(c);
        if (end_ == owner_) end_ = nullptr;  // the accept found no memory
        if (end_ != nullptr) ends_.push_back(end_);
    }

    // The next callback destroys its handle or the owner (the server handle,
    // the client handle), or sends.
    void then(uint8_t what, uint8_t row) {
        stub_test::rec().then = [this, what, row](const stub_test::event &e) {
            stub_test::rec().then = nullptr;
            void *h = e.h;
            if (h == nullptr || destroyed(h)) return;
            const bool is_owner = h == owner_;
            switch (what % 3) {
            case 0:
                if (client_end_ || is_owner)
                    me_.destroy(h);
                else
                    me_.end_destroy(h);
                break;
            case 1:
                if (!destroyed(owner_)) me_.destroy(owner_);
                break;
            default: {
                const stubeng::side &sd = *me_.sd;
                const uint32_t i = row % sd.tx_count;
                if (me_.send[i] == nullptr || is_owner != client_end_) break;
                held_.push_back(std::make_unique<record>(sd.tx[i].payload_type));
                me_.send[i](h, sd.tx[i].payload != nullptr ? held_.back()->get() : nullptr, pick(row), 1, 0);
                break;
            }
            }
        };
    }

    bool client_end_;
    bool directory_;  // a client that connects through the directory
    brisel_ds_handle_t *ds_ = nullptr;
    const stub_test::tables &me_;
    loopa_t *loop_ = nullptr;
    void *owner_ = nullptr;  // the server handle or the client handle
    void *end_ = nullptr;    // the connection end under test
    vexn_handle_t *t_ = nullptr;
    std::vector<void *> ends_;
    bool up_ = false;
    size_t ups_ = 0;                             // client: connects answered by event 4
    size_t loud_ = 0, silent_ = 0;               // disconnects followed by event 5
    std::vector<std::unique_ptr<record>> held_;  // what was sent: a kept two-phase request is the sender's
};

// ---- Seeds: what the generic suite sends, with the golden payloads ----

std::vector<gensc_test::GoldenCase> golden() {
    std::vector<gensc_test::GoldenCase> cases;
    std::string error;
    if (STUB_FUZZ_GOLDEN[0] != '\0' && !gensc_test::parse_golden(STUB_FUZZ_GOLDEN, &cases, &error)) {
        fprintf(stderr, "%s\n", error.c_str());
        exit(1);
    }
    return cases;
}

// Payloads of a type: the empty record, and the golden encodings that decode.
std::vector<std::string> payloads_of(const char *payload_type, const std::vector<gensc_test::GoldenCase> &cases) {
    std::vector<std::string> out{""};
    const gensc_meta::Type *t = type_of(payload_type);
    if (t == nullptr) return out;
    for (const auto &c : cases) {
        if (c.type == t->name && !c.has_expect && out.size() < 4) out.emplace_back(c.bytes.begin(), c.bytes.end());
    }
    return out;
}

int32_t tx_index(const stubeng::side &sd, uint32_t id) {
    for (uint32_t i = 0; i < sd.tx_count; i++) {
        if (sd.tx[i].id == id) return static_cast<int32_t>(i);
    }
    return -1;
}

Script built(uint32_t row, uint8_t flags, uint32_t id, const std::string &payload) {
    Script s;
    s.u8(OP_BUILT).u8(static_cast<uint8_t>(row)).u8(flags).u32(id).u32(0).blob(payload);
    return s;
}

// The first two-phase request a side receives (0 when none).
uint32_t two_phase_row(const stubeng::side &sd) {
    for (uint32_t r = 0; r < sd.rx_count; r++) {
        if (sd.rx[r].k == kind::two_phase) return r;
    }
    return 0;
}

void seeds(fabric_fuzz::Seeds &out) {
    const auto cases = golden();
    for (const bool client_end : {false, true}) {
        const stub_test::tables &me = client_end ? client_tables : server_tables;
        const stubeng::side &sd = *me.sd;
        const std::string side = client_end ? "client" : "server";
        Script init;
        init.u8(client_end ? 1 : 0).u32(0).u8(OP_INIT).u8(0);
        out.add(side + "-init", init.bytes());
        for (uint32_t i = 0; i < sd.rx_count; i++) {
            const stubeng::rx_message &m = sd.rx[i];
            const auto payloads = payloads_of(m.payload_type, cases);
            for (size_t p = 0; p < payloads.size(); p++) {
                Script s = init;
                if (m.k == kind::response || m.k == kind::ack) {
                    const int32_t k = tx_index(sd, m.answers);
                    if (k < 0) continue;
                    s.u8(OP_SEND).u8(static_cast<uint8_t>(k)).u32(5).u8(1).u8(0);
                }
                const uint8_t fl = B_PICK_ID | B_HAS_UNIQUE_ID | (m.k == kind::response ? B_HAS_LAST | B_LAST : 0);
                if (m.k == kind::commit) {
                    // The two-phase request it commits, kept and acked first.
                    s.raw(built(two_phase_row(sd), B_HAS_REQUEST_ID | B_HAS_UNIQUE_ID, 31, "").bytes());
                    s.raw(built(i, fl, 0x7fffffff, "").bytes());
                    s.u8(OP_PLAY);
                } else {
                    s.raw(built(i, fl, 0, m.k == kind::ack ? "" : payloads[p]).bytes());
                }
                s.u8(OP_COMPLETE).u8(3);
                out.add(side + "-" + m.iface + "-" + std::to_string(p), s.bytes());
                if (p == 0 && i < 32) {
                    // The same with no callback for the row (for a commit: its request's).
                    std::string unset = s.bytes();
                    const uint32_t row = m.k == kind::commit ? two_phase_row(sd) : i;
                    const uint32_t mask = row < 32 ? 1u << row : 0;
                    for (int k = 0; k < 4; k++) unset[1 + k] = static_cast<char>(mask >> (24 - 8 * k));
                    out.add(side + "-" + m.iface + "-unset", unset);
                }
                if (m.k == kind::ack || m.k == kind::commit) break;
            }
        }
        // The connection ends and comes back with pending entries.
        Script again = init;
        const int32_t k = [&] {
            for (uint32_t i = 0; i < sd.tx_count; i++) {
                if (sd.tx[i].k == kind::request || sd.tx[i].k == kind::two_phase) return static_cast<int32_t>(i);
            }
            return -1;
        }();
        if (k >= 0) again.u8(OP_SEND).u8(static_cast<uint8_t>(k)).u32(9).u8(1).u8(0);
        again.u8(OP_END).u8(0).u8(OP_COME_BACK).u8(0).u8(OP_INIT).u8(0);
        out.add(side + "-again", again.bytes());
        if (client_end) {
            // Looked up through the directory: offered an endpoint, a bad one, none.
            Script dir;
            dir.u8(1 | 4).u32(0).u8(OP_DIRECTORY).u8(0).u8(2).u8(1).blob(std::string("\x0f", 1)).u8(0);
            dir.u8(OP_COME_BACK).u8(0).u8(OP_INIT).u8(0).u8(OP_END).u8(0).u8(OP_DIRECTORY).u8(1);
            dir.u8(OP_DIRECTORY).u8(0).u8(0).u8(OP_DIRECTORY).u8(2).u8(0);
            out.add(side + "-directory", dir.bytes());
        }
        // Events no transport gives an end, then a connection that fails.
        Script odd = init;
        odd.u8(OP_ODD_EVENT).u8(3).u8(OP_ODD_EVENT).u8(4).u8(OP_ODD_EVENT).u8(0);
        odd.u8(OP_END).u8(1).u8(OP_COME_BACK).u8(1).u8(OP_COME_BACK).u8(0).u8(OP_INIT).u8(0);
        out.add(side + "-odd", odd.bytes());
    }
}

void dictionary(std::vector<std::string> &out) {
    for (const stub_test::tables *t : {&server_tables, &client_tables}) {
        const stubeng::side &sd = *t->sd;
        out.emplace_back(sd.service);
        out.emplace_back(sd.version);
        for (uint32_t i = 0; i < sd.rx_count; i++) {
            out.push_back(ipc_fake::encode_header(ipc_fake::fid(sd.rx[i].id)));
        }
    }
    out.push_back(ipc_fake::encode_header(ipc_fake::fid(stubeng::init_function_id)));
    out.push_back(ipc_fake::init_frame(server_tables.sd->service));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fabric_fuzz::seed_mode(seeds, dictionary);
    static fabric_test::TempRoot root;
    // The stubs' trace buffers, held open for the whole run.
    for (const stub_test::tables *t : {&server_tables, &client_tables}) {
        for (const char *b : t->sd->buffers) {
            ktrail_hdl_t h = nullptr;
            if (ktrail_open_internal(&h, b, 1u << 16, 1000, "fuzz", "0", nullptr) != 0) abort();
        }
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Input in(data, size);
    const uint8_t mode = in.u8();
    const uint32_t unset = in.u32();
    vexn_fake::reset();
    ipc_fake::ds::reset();
    {
        stub_test::recording recording;
        stub_test::rec().keep = (mode & 2) != 0;
        run r((mode & 1) != 0, (mode & 4) != 0);
        r.start(unset);
        for (int steps = 0; !in.empty() && steps < 64; steps++) r.step(in);
        r.finish();
    }
    vexn_fake::reset();
    ipc_fake::ds::reset();
    return 0;
}
