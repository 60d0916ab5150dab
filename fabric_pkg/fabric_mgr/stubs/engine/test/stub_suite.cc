// The suite every service's stubs run, on the fake transport, over the two
// sides' generated tables (stub_tables.hpp): each catalogue row against the
// other side's, the first-buffer rule against the codecs' type tables, the
// setters, every message through its own sender and callback (every request
// answered by its response, every two-phase request acked and committed),
// the ids and slots that reach no callback, the receive path of each kind
// without its message or with one that does not decode, the senders' trace
// points and the handles' names. stub_library() builds it once both sides
// of a catalogue are made: STUB_SUITE_ID is the service (the prefix of every
// test name), STUB_SUITE_SERVER and STUB_SUITE_CLIENT its sides' tables.
// Each test runs per direction: the sending side's rows and the other's.
#include <gtest/gtest.h>

#include <set>

#include "gensc_meta.hpp"
#include "stub_sizes.hpp"
#include "stub_test_support.hpp"

extern const stub_test::tables STUB_SUITE_SERVER;
extern const stub_test::tables STUB_SUITE_CLIENT;

namespace {

using namespace stub_test;
using ipc_fake::frame;
using stubeng::kind;

enum buffer { info, error, conn, msc };

// An initialised record of a payload type ("gensc_fsdb_client_info"), the
// test's to release.
struct record {
    explicit record(const char *payload_type)
        : t(gensc_meta::find(std::string(payload_type).substr(strlen("gensc_")))) {
        if (t == nullptr) {
            ADD_FAILURE() << "no type tables for " << payload_type;
            return;
        }
        bytes.reset(new unsigned char[t->size]());
        t->init(bytes.get());
    }
    ~record() {
        if (t != nullptr) t->free_ext(bytes.get(), gensc_std_release, nullptr, 0);
    }
    void *get() { return bytes.get(); }
    const gensc_meta::Type *t;
    std::unique_ptr<unsigned char[]> bytes;
};

// The rows of a side, by id.
int32_t rx_index(const stubeng::side &sd, uint32_t id) {
    for (uint32_t i = 0; i < sd.rx_count; i++) {
        if (sd.rx[i].id == id) return static_cast<int32_t>(i);
    }
    return -1;
}

int32_t tx_index(const stubeng::side &sd, uint32_t id) {
    for (uint32_t i = 0; i < sd.tx_count; i++) {
        if (sd.tx[i].id == id) return static_cast<int32_t>(i);
    }
    return -1;
}

std::string not_configured(const stubeng::side &receiver, const char *iface) {
    return std::string("NEXI configuration error for ") + receiver.service + ": callback for " +
           (receiver.server ? "client" : "server") + " function " + iface + " not configured\n";
}

const service svc{STUB_SUITE_SERVER, STUB_SUITE_CLIENT};

class StubSuite : public stub_fixture, public ::testing::WithParamInterface<bool> {
protected:
    StubSuite() : stub_fixture({svc}) {}

    bool s2c() const { return GetParam(); }
    // The side whose senders the test drives, and the side that receives.
    const tables &from() const { return s2c() ? svc.server : svc.client; }
    const tables &to() const { return s2c() ? svc.client : svc.server; }
    const stubeng::side &fsd() const { return *from().sd; }
    const stubeng::side &tsd() const { return *to().sd; }

    // The sending and the receiving end of a link, and their transports.
    struct ends {
        void *from, *to;
        vexn_handle_t *from_t, *to_t;
    };
    ends ends_of(const linked &l) const {
        return s2c() ? ends{l.conn, l.cli, l.conn_t, l.cli_t} : ends{l.cli, l.conn, l.cli_t, l.conn_t};
    }
    // Sends tx row i of the sending side with an empty record; the request id on the wire.
    uint32_t send(const ends &e, uint32_t i, uint64_t arg, std::vector<std::unique_ptr<record>> &held) {
        const stubeng::tx_message &m = fsd().tx[i];
        void *msg = nullptr;
        if (m.payload != nullptr) {
            held.push_back(std::make_unique<record>(m.payload_type));
            msg = held.back()->get();
        }
        EXPECT_EQ(from().send[i](e.from, msg, arg, 0, 0), 0) << m.name;
        return last_header(e.from_t).request_id;
    }
    // Delivers a frame of receive row i (and what it needs first: the entry
    // a response or an ack names) to the receiving end; false when the row
    // cannot be played alone (a commit).
    bool deliver_row(const ends &e, uint32_t i, const std::string &payload, int32_t status,
                     std::vector<std::unique_ptr<record>> &held) {
        const stubeng::rx_message &m = tsd().rx[i];
        uint32_t request_id = 77;
        if (m.k == kind::commit) {
            return false;
        }
        if (m.k == kind::response || m.k == kind::ack) {
            // The request it answers, sent by the receiving side; a two-phase
            // request's message is kept until its ack.
            const int32_t k = tx_index(tsd(), m.answers);
            if (k < 0) {
                return false;
            }
            held.push_back(std::make_unique<record>(tsd().tx[k].payload_type));
            EXPECT_EQ(to().send[k](e.to, held.back()->get(), 5, 0, 0), 0);
            request_id = last_header(e.to_t).request_id;
        }
        ipc_fake::header h = m.k == kind::response || m.k == kind::ack ? response_header(m.id, request_id, true, status)
                                                                       : request_header(m.id, 31, status);
        vexn_fake::deliver(e.to_t, frame(h, payload));
        return true;
    }
    // Entries of a response array: one per id the side sends.
    static uint32_t array_len(const stubeng::side &sd) {
        uint32_t n = 0;
        for (uint32_t k = 0; k < sd.tx_count; k++) {
            if (sd.tx[k].k != kind::ack && sd.tx[k].k != kind::commit) n = std::max(n, sd.tx[k].id + 1);
        }
        return n;
    }
    static int32_t first_request(const stubeng::side &sd) {
        for (uint32_t k = 0; k < sd.tx_count; k++) {
            if (sd.tx[k].k == kind::request) return static_cast<int32_t>(k);
        }
        return -1;
    }
};

// Both sides come from one catalogue: what one sends, the other receives,
// row for row; each sender's trace points continue the library's own sites,
// and its first buffer holds the largest header and the largest payload.
TEST_P(StubSuite, RowsOfBothSidesAgreeAndFirstBuffersHoldTheLargestMessage) {
    const char *why = nullptr;
    EXPECT_EQ(stubeng::check_layout(fsd(), &why), 0) << (why ? why : "");
    // The receive branches start after the receive path's own sites.
    EXPECT_EQ(stubeng::rx_branch_tp(tsd(), 0), tsd().server ? 12u : 11u);
    ASSERT_EQ(fsd().tx_count, tsd().rx_count);
    std::set<uint32_t> ids;
    for (uint32_t i = 0; i < fsd().tx_count; i++) {
        const stubeng::tx_message &m = fsd().tx[i];
        const stubeng::rx_message &r = tsd().rx[i];
        SCOPED_TRACE(m.name);
        EXPECT_TRUE(ids.insert(m.id).second);
        EXPECT_EQ(r.id, m.id);
        EXPECT_EQ(r.k, m.k);
        EXPECT_STREQ(r.name, m.name);
        EXPECT_EQ(std::string(m.name), std::string(fsd().service) + "_" + r.iface);
        EXPECT_EQ(r.payload == nullptr, m.payload == nullptr);
        if (m.k == kind::ack) {
            // Names the type of the kept message it hands back.
            const int32_t req = rx_index(fsd(), r.answers);
            ASSERT_GE(req, 0);
            EXPECT_STREQ(r.payload_type, fsd().rx[req].payload_type);
        } else {
            EXPECT_STREQ(r.payload_type, m.payload_type);
        }
        if (m.k != kind::commit) {
            EXPECT_LT(r.slot, tsd().table_size);
        }
        if (m.k == kind::ack || m.k == kind::commit) {
            EXPECT_EQ(m.first_buffer, m.k == kind::ack ? 824u : 828u);  // the header alone
            continue;
        }
        const gensc_meta::Type *t = gensc_meta::find(std::string(m.payload_type).substr(strlen("gensc_")));
        ASSERT_NE(t, nullptr) << m.payload_type;
        EXPECT_EQ(r.payload->size, t->size);
        EXPECT_EQ(m.first_buffer, stub_sizes::largest_header + stub_sizes::largest(*t));
    }
}

// Every slot holds what its setter stored: a response's array only at the
// id of the request it answers, where its plain and its _for_ setter write;
// the setter of a response that answers no request stores nothing.
TEST_P(StubSuite, SettersWriteTheSlotOfTheirMessage) {
    void *o = s2c() ? make_client(to()) : make_server(to());
    auto *table = reinterpret_cast<stubeng::handle_base *>(o)->table;
    const uint32_t fixed = tsd().server ? 4 : 5;
    for (uint32_t k = 0; k < fixed; k++) {
        EXPECT_NE(table[k], nullptr) << k;  // the client's filter: the default one
    }
    for (uint32_t i = 0; i < tsd().rx_count; i++) {
        const stubeng::rx_message &m = tsd().rx[i];
        SCOPED_TRACE(m.iface);
        if (m.k == kind::commit) {
            EXPECT_EQ(to().set[i], nullptr);
            continue;
        }
        if (m.k != kind::response) {
            EXPECT_NE(table[m.slot], nullptr);
            EXPECT_EQ(to().set_for[i], nullptr);
            to().set[i](o, false);
            EXPECT_EQ(table[m.slot], nullptr);
            continue;
        }
        std::vector<stubeng::generic_fn> before(table, table + tsd().table_size);
        for (uint32_t k = 0; k < array_len(tsd()); k++) {
            EXPECT_EQ(table[m.slot + k] != nullptr, k == m.answers) << k;
        }
        if (m.answers == stubeng::no_request) {
            EXPECT_EQ(to().set_for[i], nullptr);
            to().set[i](o, false);
            to().set[i](o, true);
            EXPECT_TRUE(std::equal(before.begin(), before.end(), table));
            continue;
        }
        EXPECT_NE(table[m.slot + m.answers], nullptr);
        to().set[i](o, false);
        EXPECT_EQ(table[m.slot + m.answers], nullptr);
        to().set_for[i](o, true);
        EXPECT_NE(table[m.slot + m.answers], nullptr);
        to().set_for[i](o, false);
        EXPECT_EQ(table[m.slot + m.answers], nullptr);
    }
    to().destroy(o);
}

// Every message of the direction through its sender, over the fake
// transport, to its callback on the other end: the header of its kind, its
// entry, the dispatch line at the branch's own trace point; each request
// answered twice by its response (the cookie back, the second answer the
// last); each two-phase request kept, acked (the very message and cookie
// back) and delivered at its commit; a response that answers no request
// reaches no callback.
TEST_P(StubSuite, EveryMessageReachesItsCallbackAndEveryRequestItsAnswer) {
    linked l = link(svc);
    const ends e = ends_of(l);
    std::vector<std::unique_ptr<record>> held;
    uint64_t cookie = 0x5000;
    for (uint32_t i = 0; i < fsd().tx_count; i++) {
        const stubeng::tx_message &m = fsd().tx[i];
        const int32_t j = rx_index(tsd(), m.id);
        ASSERT_GE(j, 0);
        const stubeng::rx_message &r = tsd().rx[j];
        if (m.k == kind::ack || m.k == kind::commit || (m.k == kind::response && r.answers != stubeng::no_request)) {
            continue;  // sent below, in answer to their request
        }
        SCOPED_TRACE(m.name);
        rec().clear();
        if (m.k == kind::response) {
            // Answers nothing: the entry it names stays for its own answer.
            const int32_t k = first_request(tsd());
            ASSERT_GE(k, 0);
            record req(tsd().tx[k].payload_type);
            ASSERT_EQ(to().send[k](e.to, req.get(), 1, 0, 0), 0);
            const uint32_t id = last_header(e.to_t).request_id;
            const uint32_t pending = pending_of(e.to);
            record msg(m.payload_type);
            ASSERT_EQ(from().send[i](e.from, msg.get(), id, 1, 0), 0);
            pump(l);
            EXPECT_TRUE(rec().of(r.iface).empty());
            EXPECT_TRUE(has_line(tsd().buffers[error], not_configured(tsd(), r.iface)));
            EXPECT_EQ(pending_of(e.to), pending);
            continue;
        }
        const uint32_t to_pending = pending_of(e.to);
        const uint32_t id = send(e, i, ++cookie, held);
        const ipc_fake::header h = last_header(e.from_t);
        const bool entry = m.k == kind::request || m.k == kind::two_phase;
        EXPECT_EQ(h.function_id, m.id);
        EXPECT_TRUE(h.has_unique_id);
        EXPECT_EQ(h.has_request_id, m.k != kind::notify);
        EXPECT_FALSE(h.has_status);
        EXPECT_FALSE(h.has_last);
        EXPECT_EQ(vexn_fake::frames(e.from_t).back().tag, entry ? id : 0u);
        EXPECT_EQ(pending_of(e.from), entry ? 1u : 0u);
        EXPECT_TRUE(
            has_line_containing(fsd().buffers[info], std::string(m.name) + "(): vexn_send() invoked succesfully.\n"));
        pump(l);
        EXPECT_EQ(tp_of(tsd().buffers[info], std::string("dispatched remote invocation of function ") + m.name + "\n"),
                  stubeng::rx_branch_tp(tsd(), j));
        if (m.k == kind::two_phase) {
            // Kept and acked at once; the sender's entry goes with the ack.
            const uint32_t a = static_cast<uint32_t>(rx_index(fsd(), stubeng::ack_function_base + m.id));
            auto acks = rec().of(fsd().rx[a].iface);
            ASSERT_EQ(acks.size(), 1u);
            EXPECT_EQ(acks[0].h, e.from);
            EXPECT_EQ(acks[0].passed, held.back()->get());
            EXPECT_EQ(acks[0].cookie, cookie);
            EXPECT_EQ(pending_of(e.from), 0u);
            EXPECT_EQ(pending_of(e.to), to_pending + 1);
            EXPECT_TRUE(rec().of(r.iface).empty());
            const int32_t commit = tx_index(fsd(), stubeng::commit_function_id);
            ASSERT_GE(commit, 0);
            ASSERT_EQ(from().send[commit](e.from, nullptr, static_cast<uint32_t>(acks[0].status), 0, 0), 0);
            pump(l);
            EXPECT_EQ(pending_of(e.to), to_pending);
        }
        auto got = rec().of(r.iface);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].h, e.to);
        EXPECT_TRUE(got[0].had_msg());
        EXPECT_EQ(got[0].second_flag, tsd().rx_second_flag);
        if (m.k == kind::two_phase) {
            EXPECT_EQ(got[0].status, 0);
        }
        if (m.k != kind::request) {
            continue;
        }
        EXPECT_EQ(got[0].request_id, id);
        // Its answers: each response of the other direction that answers it,
        // to a request of its own.
        bool first = true;
        for (uint32_t a = 0; a < fsd().rx_count; a++) {
            const stubeng::rx_message &ans = fsd().rx[a];
            if (ans.k != kind::response || ans.answers != m.id) {
                continue;
            }
            SCOPED_TRACE(ans.name);
            const uint32_t asked = first ? id : send(e, i, cookie, held);
            if (!first) pump(l);
            first = false;
            ASSERT_EQ(pending_of(e.from), 1u);
            const int32_t k = tx_index(tsd(), ans.id);
            for (int last : {0, 1}) {
                record msg(tsd().tx[k].payload_type);
                ASSERT_EQ(to().send[k](e.to, msg.get(), asked, last, 7 + last), 0);
                const ipc_fake::header ah = last_header(e.to_t);
                EXPECT_EQ(ah.function_id, ans.id);
                EXPECT_EQ(ah.request_id, asked);
                EXPECT_EQ(ah.status, 7 + last);
                EXPECT_TRUE(ah.has_last);
                EXPECT_EQ(ah.last, last == 1);
                pump(l);
            }
            auto answered = rec().of(ans.iface);
            ASSERT_EQ(answered.size(), 2u);
            for (int n = 0; n < 2; n++) {
                EXPECT_EQ(answered[n].h, e.from);
                EXPECT_EQ(answered[n].cookie, cookie);
                EXPECT_EQ(answered[n].last, n == 1);
                EXPECT_EQ(answered[n].status, 7 + n);
                EXPECT_TRUE(answered[n].had_msg());
            }
            EXPECT_EQ(pending_of(e.from), 0u);
            rec().clear();
        }
    }
    EXPECT_TRUE(rec().of("error").empty());
    unlink(svc, l);
}

// Ids the receiving side does not read (0, the gaps, the neighbours of its
// own, the other direction's, the two-phase and INIT ones) reach nothing and
// write nothing.
TEST_P(StubSuite, IdsOutsideTheReceivingRowsAreDroppedSilently) {
    linked l = link(svc);
    const ends e = ends_of(l);
    rec().clear();
    std::set<uint32_t> ids = {0, stubeng::ack_function_base, stubeng::commit_function_id, 0x8001};
    uint32_t top = 0;
    for (uint32_t i = 0; i < tsd().rx_count; i++) top = std::max(top, tsd().rx[i].id);
    for (uint32_t id = 1; id <= std::min(top + 2, 0x3fffu); id++) ids.insert(id);
    for (uint32_t i = 0; i < tsd().tx_count; i++) ids.insert(tsd().tx[i].id);
    for (uint32_t i = 0; i < tsd().rx_count; i++) {
        ids.insert(tsd().rx[i].id - 1);
        ids.insert(tsd().rx[i].id + 1);
    }
    for (uint32_t i = 0; i < tsd().rx_count; i++) ids.erase(tsd().rx[i].id);
    ids.erase(stubeng::init_function_id);
    const size_t errors = lines(tsd().buffers[error]).size(), infos = lines(tsd().buffers[info]).size();
    for (uint32_t id : ids) {
        vexn_fake::deliver(e.to_t, frame(request_header(id, 1), "\x08\x01"));
    }
    EXPECT_TRUE(rec().empty());
    EXPECT_EQ(lines(tsd().buffers[error]).size(), errors);
    EXPECT_EQ(lines(tsd().buffers[info]).size(), infos);
    EXPECT_FALSE(vexn_fake::destroyed(e.to_t));
    EXPECT_TRUE(vexn_fake::calls("vexn_disconnect").empty());
    unlink(svc, l);
}

// A row whose slot is empty says so by its own name (an ack still releases
// the entry it answers).
TEST_P(StubSuite, EmptySlotsAreTracedByTheirMessagesName) {
    for (uint32_t i = 0; i < tsd().rx_count; i++) {
        const stubeng::rx_message &m = tsd().rx[i];
        if (m.k == kind::commit || (m.k == kind::response && m.answers == stubeng::no_request)) {
            continue;  // the commit's is its request's; the response's has no slot
        }
        SCOPED_TRACE(m.iface);
        linked l = link(svc);
        const ends e = ends_of(l);
        if (tsd().server) {
            // A per-client handle has the table its server had at accept.
            reinterpret_cast<stubeng::handle_base *>(e.to)->table[m.slot + (m.k == kind::response ? m.answers : 0)] =
                nullptr;
        } else {
            to().set[i](e.to, false);
        }
        rec().clear();
        std::vector<std::unique_ptr<record>> held;
        if (m.k == kind::two_phase) {
            // Sent by the other side's sender, which keeps the entry the ack names.
            held.push_back(std::make_unique<record>(m.payload_type));
            ASSERT_EQ(from().send[tx_index(fsd(), m.id)](e.from, held.back()->get(), 1, 0, 0), 0);
            pump(l);  // the ack back
            const uint32_t a = static_cast<uint32_t>(rx_index(fsd(), stubeng::ack_function_base + m.id));
            ASSERT_EQ(rec().of(fsd().rx[a].iface).size(), 1u);
            const int32_t commit = tx_index(fsd(), stubeng::commit_function_id);
            ASSERT_EQ(from().send[commit](e.from, nullptr, rec().of(fsd().rx[a].iface)[0].status, 0, 0), 0);
            pump(l);
        } else {
            ASSERT_TRUE(deliver_row(e, i, "", 0, held));
        }
        EXPECT_TRUE(has_line(tsd().buffers[error], not_configured(tsd(), m.iface)));
        EXPECT_TRUE(rec().of(m.iface).empty());
        if (m.k == kind::ack || m.k == kind::two_phase) {
            EXPECT_EQ(pending_of(e.to), 0u);
        }
        unlink(svc, l);
    }
}

// The first row of each kind the side receives, with a negative status (no
// message; the status stays in the handle; a two-phase request is neither
// kept nor acked) and with a payload that does not decode (error -8, named,
// the connection dropped, a last answer's entry released).
TEST_P(StubSuite, EachKindWithoutItsMessageOrWithOneThatDoesNotDecode) {
    std::set<kind> seen;
    for (uint32_t i = 0; i < tsd().rx_count; i++) {
        const stubeng::rx_message &m = tsd().rx[i];
        if (m.payload == nullptr || (m.k == kind::response && m.answers == stubeng::no_request) ||
            !seen.insert(m.k).second) {
            continue;
        }
        SCOPED_TRACE(m.iface);
        for (bool negative : {true, false}) {
            linked l = link(svc);
            const ends e = ends_of(l);
            rec().clear();
            const size_t sent = vexn_fake::frames(e.to_t).size();
            const char *drop = tsd().server ? "vexn_disconnect" : "vexn_silent_disconnect";
            const size_t drops = vexn_fake::calls(drop).size();
            std::vector<std::unique_ptr<record>> held;
            ASSERT_TRUE(deliver_row(e, i, negative ? "\xff" : std::string("\x0a\x40zz", 4), negative ? -5 : 0, held));
            const bool answer = m.k == kind::response;
            if (negative) {
                EXPECT_EQ(to().error_code(e.to), -5);
                if (m.k == kind::two_phase) {
                    EXPECT_TRUE(rec().empty());
                    EXPECT_EQ(vexn_fake::frames(e.to_t).size(), sent);  // no ack
                } else {
                    ASSERT_EQ(rec().of(m.iface).size(), 1u);
                    EXPECT_FALSE(rec().of(m.iface)[0].had_msg());
                    EXPECT_EQ(rec().of(m.iface)[0].request_id, m.k == kind::request ? 31u : 0u);
                    if (answer) {
                        EXPECT_EQ(rec().of(m.iface)[0].status, -5);
                    }
                }
            } else {
                EXPECT_TRUE(has_line(tsd().buffers[error],
                                     std::string("Invalid message payload for ") + m.iface + " callback.\n"));
                EXPECT_TRUE(rec().of(m.iface).empty());
                ASSERT_EQ(rec().of("error").size(), 1u);
                EXPECT_EQ(rec().of("error")[0].status, -8);
                EXPECT_EQ(to().error_code(e.to), -8);
                EXPECT_EQ(vexn_fake::calls(drop).size(), drops + 1);
            }
            EXPECT_EQ(pending_of(e.to), 0u);
            unlink(svc, l);
        }
    }
}

// Each sender's lines are its own, at its catalogue trace point and after:
// not connected, the third.
TEST_P(StubSuite, SendersTraceAtTheirOwnPoints) {
    linked l = link(svc);
    const ends e = ends_of(l);
    vexn_fake::set_connected(e.from_t, false);
    std::vector<std::unique_ptr<record>> held;
    for (uint32_t i = 0; i < fsd().tx_count; i++) {
        const stubeng::tx_message &m = fsd().tx[i];
        if (m.k == kind::ack) {
            continue;
        }
        SCOPED_TRACE(m.name);
        void *msg = nullptr;
        if (m.payload != nullptr) {
            held.push_back(std::make_unique<record>(m.payload_type));
            msg = held.back()->get();
        }
        EXPECT_EQ(from().send[i](e.from, msg, 1, 1, 0), -1);
        EXPECT_EQ(tp_of(fsd().buffers[error], std::string("NEXI ERROR:") + m.name + "(): not connected.\n"), m.tp + 2);
    }
    EXPECT_EQ(pending_of(e.from), 0u);
    unlink(svc, l);
}

// The names a side's handles carry: its transport's, its version, the
// service in its INIT and in the peer's it accepts, and in what it says of a
// null handle and of its publication.
TEST_P(StubSuite, HandlesCarryTheirServicesNames) {
    const stubeng::side &sd = fsd();
    const std::string s = sd.service;
    void *o = nullptr;
    ASSERT_EQ(from().create(&o, loop(), nullptr), 0);
    from().set_all(o);
    EXPECT_EQ(vexn_fake::name_of(from().transport(o)), sd.server ? s + "_server" : s);
    EXPECT_STREQ(from().version(o), sd.version);
    vexn_handle_t *t = nullptr;
    if (sd.server) {
        // Publishes the service once the directory answers.
        gensc_ds_service_description d;
        gensc_ds_service_description_init(&d);
        gensc_vexn_endpoint_set_address(&d.endpoint, 0x7f000001);
        d.has.endpoint = 1;
        ASSERT_EQ(from().activate(o, &d), 0);
        EXPECT_TRUE(has_line(sd.buffers[conn], "activating service " + s + "\n"));
        ipc_fake::ds::fire_connect(ipc_fake::ds::handles().back(), 0);
        auto p = ipc_fake::ds::publications(ipc_fake::ds::handles().back());
        ASSERT_EQ(p.size(), 1u);
        EXPECT_EQ(p[0].service_name, s);
        t = accept_client(from(), o);
    } else {
        const gensc_vexn_endpoint ep = loopback_endpoint();
        ASSERT_EQ(from().connect_with_endpoint(o, &ep, nullptr), 0);
        t = from().transport(o);
        come_up(t, nullptr);
    }
    const ipc_fake::header init = init_sent(t);
    EXPECT_EQ(init.service_name, s);
    EXPECT_EQ(init.version, sd.version);
    // Another service's INIT completes nothing.
    vexn_fake::deliver(t, ipc_fake::init_frame(s + "x"));
    EXPECT_TRUE(rec().of("connect").empty());
    EXPECT_TRUE(has_line(sd.buffers[error],
                         "NEXI handshake failed in server-name checking (client-string, "
                         "client-string-static, server-string) = ((null), " +
                             s + ", " + s + "x)\n"));
    complete_all(t);
    if (sd.server) {
        from().end_destroy(end_of(t));
    }
    from().destroy(o);
    testing::internal::CaptureStderr();
    EXPECT_EQ(from().destroy(nullptr), -1);
    EXPECT_EQ(from().end_destroy(nullptr), -1);
    const std::string null_destroy = sd.server ? s + "_server_handle_destroy() invoked on NULL handle.\n" + s +
                                                     "_client_handle_destroy() invoked on NULL handle.\n"
                                               : s + "_handle_destroy() invoked on NULL handle.\n" + s +
                                                     "_handle_destroy() invoked on NULL handle.\n";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), null_destroy);
}

INSTANTIATE_TEST_SUITE_P(STUB_SUITE_ID, StubSuite, ::testing::Bool(), [](const ::testing::TestParamInfo<bool> &p) {
    return std::string(p.param ? "server_to_client" : "client_to_server");
});

}  // namespace
