// The "fsdbagg" catalogue as the stubs carry it, against the service's message
// tables written out by hand (fsdbagg_rows.hpp): every message's id, kind, payload type, pairing
// and first buffer in declaration and in id order, the 921-slot server table,
// the trace-point layout, the setters, and every message sent by its sender
// and received by its callback, each request answered by its response.
#include <cstddef>
#include <set>
#include <string>

#include "fsdbagg_stub_fixture.hpp"
#include "gensc_meta.hpp"
#include "stub_sizes.hpp"

namespace fsdbagg_test {
namespace {

std::string with_prefix(const char *iface) { return std::string("fsdbagg_") + iface; }

// The descriptors of what a side sends and receives follow the rows, in order.
void expect_tx(const stubeng::side &sd, const std::vector<row> &rows)
{
    ASSERT_EQ(sd.tx_count, rows.size());
    for (uint32_t i = 0; i < sd.tx_count; i++) {
        const stubeng::tx_message &m = sd.tx[i];
        const row &r = rows[i];
        SCOPED_TRACE(r.iface);
        EXPECT_EQ(m.id, r.id);
        EXPECT_EQ(m.k, r.k);
        EXPECT_EQ(m.name, with_prefix(r.iface));
        EXPECT_STREQ(m.payload_type, r.payload);
        EXPECT_EQ(m.first_buffer, r.first_buffer);
    }
}

void expect_rx(const stubeng::side &sd, const std::vector<row> &rows)
{
    ASSERT_EQ(sd.rx_count, rows.size());
    for (uint32_t i = 0; i < sd.rx_count; i++) {
        const stubeng::rx_message &m = sd.rx[i];
        const row &r = rows[i];
        SCOPED_TRACE(r.iface);
        EXPECT_EQ(m.id, r.id);
        EXPECT_EQ(m.k, r.k);
        EXPECT_EQ(m.name, with_prefix(r.iface));
        EXPECT_STREQ(m.iface, r.iface);
        EXPECT_STREQ(m.payload_type, r.payload);
        const bool answers = r.k == stubeng::kind::response && std::string(r.partner) != "none";
        EXPECT_EQ(m.answers, answers ? r.partner_id : stubeng::no_request);
    }
}

TEST(FsdbaggCatalogue, DescriptorsFollowTheTablesInDeclarationOrder)
{
    expect_tx(fsdbagg_server_side, s2c_rows());
    expect_rx(fsdbagg_server_side, c2s_rows());
    expect_tx(fsdbagg_client_side, c2s_rows());
    expect_rx(fsdbagg_client_side, s2c_rows());
    EXPECT_STREQ(fsdbagg_server_side.service, "fsdbagg");
    EXPECT_STREQ(fsdbagg_server_side.version, "0.0.1");
    EXPECT_STREQ(fsdbagg_server_side.transport_name, "fsdbagg_server");
    EXPECT_STREQ(fsdbagg_client_side.transport_name, "fsdbagg");
    EXPECT_STREQ(fsdbagg_server_side.build_path, "./brisel/fabric_pkg/fabric_mgr/fsdb/aggregator/libhaldrim");
    EXPECT_EQ(strlen(fsdbagg_server_side.build_id), 32u);
    EXPECT_EQ(strlen(fsdbagg_client_side.build_id), 32u);
}

TEST(FsdbaggCatalogue, IdOrderGivesEachIdOneMessageAndLeavesTheGaps)
{
    struct {
        const std::vector<row> *rows;
        std::set<uint32_t> gaps;  // below the largest id
        size_t requests, responses, notifies;
    } dirs[] = {{&s2c_rows(), {45}, 19, 18, 8}, {&c2s_rows(), {43, 44}, 17, 19, 7}};
    for (auto &d : dirs) {
        std::map<uint32_t, const row *> by_id;
        size_t n[3] = {};
        for (const row &r : *d.rows) {
            EXPECT_TRUE(by_id.emplace(r.id, &r).second) << "id " << r.id << " twice";
            n[static_cast<int>(r.k)]++;
        }
        EXPECT_EQ(n[0], d.requests);
        EXPECT_EQ(n[1], d.responses);
        EXPECT_EQ(n[2], d.notifies);
        const uint32_t top = by_id.rbegin()->first;
        EXPECT_EQ(top, d.rows == &s2c_rows() ? 46u : 45u);
        for (uint32_t id = 1; id <= top; id++) {
            EXPECT_EQ(by_id.count(id) == 0, d.gaps.count(id) == 1) << "id " << id;
        }
    }
    // The declaration order differs from the id order where the tables say so.
    auto ids = [](const std::vector<row> &rows, size_t from, size_t n) {
        std::vector<uint32_t> v;
        for (size_t i = from; i < from + n; i++) v.push_back(rows[i].id);
        return v;
    };
    EXPECT_EQ(ids(s2c_rows(), 24, 4), (std::vector<uint32_t>{25, 28, 26, 27}));
    EXPECT_EQ(ids(c2s_rows(), 0, 4), (std::vector<uint32_t>{1, 2, 30, 3}));
}

TEST(FsdbaggCatalogue, EveryResponseAnswersOneRequestOfTheOtherDirection)
{
    for (auto [mine, other] : {std::pair{&s2c_rows(), &c2s_rows()}, std::pair{&c2s_rows(), &s2c_rows()}}) {
        for (const row &r : *mine) {
            SCOPED_TRACE(r.iface);
            if (r.k == stubeng::kind::notify || std::string(r.partner) == "none") {
                EXPECT_EQ(r.k == stubeng::kind::response, std::string(r.iface) == "fsdb_unregistered");
                continue;
            }
            const row *p = nullptr;
            for (const row &o : *other) {
                if (std::string(o.iface) == r.partner) p = &o;
            }
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(p->id, r.partner_id);
            EXPECT_STREQ(p->partner, r.iface);
            EXPECT_EQ(p->partner_id, r.id);
            EXPECT_NE(p->k, r.k);
            EXPECT_NE(p->k, stubeng::kind::notify);
        }
    }
    // Pairs whose numbers do not line up.
    EXPECT_EQ(s2c("client_planes_state_response").partner_id, 25u);
    EXPECT_EQ(s2c("client_planes_statistics_response").partner_id, 26u);
    EXPECT_EQ(c2s("set_plane_admin_response").partner_id, 4u);
}

TEST(FsdbaggCatalogue, ServerTableHasItsSlotsInDeclarationOrder)
{
    // slots of fsdbagg_server_callbacks_t; a response array spans 47.
    const std::pair<const char *, uint32_t> slots[] = {
        {"fsdb_register", 4},
        {"set_link_admin_response", 5},
        {"set_plane_admin_response", 52},
        {"valid_fabid_response", 99},
        {"topo_update_response", 146},
        {"topo_response", 193},
        {"asic_admin_response", 240},
        {"card_admin_response", 287},
        {"standby_card_admin_response", 334},
        {"asic_oper_response", 381},
        {"cxp_admin_response", 428},
        {"ucmc_ratio_response", 475},
        {"get_reach_mask_response", 522},
        {"asic_pla_response", 569},
        {"sync_done_response", 616},
        {"slot_ready_msg", 663},
        {"set_link_error_request", 664},
        {"asic_pla_notify", 665},
        {"plane_stats_notify", 666},
        {"bport_stats_notify", 667},
        {"link_stats_get_rsp", 668},
        {"link_stats_clr_rsp", 715},
        {"bport_stats_clr_rsp", 762},
        {"plane_stats_clr_rsp", 809},
        {"client_topo_update_request", 856},
        {"client_planes_state_request", 857},
        {"client_planes_statistics_request", 858},
        {"fabproxy_register", 859},
        {"fabid_pla_info_response", 860},
        {"client_card_plane_conn_request", 907},
        {"rack_conn_state_register", 908},
        {"fsdb_rack_conn_notify", 909},
        {"client_racks_conn_state_request", 910},
        {"client_system_bundle_summary_request", 911},
        {"ppu_start_notify", 912},
        {"client_bundle_rack_request", 913},
        {"client_bundle_info_request", 914},
        {"client_bport_info_request", 915},
        {"client_bport_stats_request", 916},
        {"drvr_version_notify", 917},
        {"bport_info_update_notify", 918},
        {"client_plane_state_change_request", 919},
        {"client_bundle_connection_update_request", 920},
    };
    const stubeng::side &sd = fsdbagg_server_side;
    ASSERT_EQ(sd.rx_count, std::size(slots));
    for (uint32_t i = 0; i < sd.rx_count; i++) {
        EXPECT_STREQ(sd.rx[i].iface, slots[i].first);
        EXPECT_EQ(sd.rx[i].slot, slots[i].second) << slots[i].first;
    }
    EXPECT_EQ(sd.table_size, 921u);
    EXPECT_EQ(sizeof(fsdbagg_server_callbacks_t), 921 * sizeof(void (*)()));
    EXPECT_EQ(offsetof(fsdbagg_server_callbacks_t, flow_resume), 3 * sizeof(void (*)()));
    EXPECT_EQ(offsetof(fsdbagg_server_callbacks_t, client_bundle_connection_update_request),
              920 * sizeof(void (*)()));
    EXPECT_EQ(sizeof(fsdbagg_server_callbacks_t{}.set_link_admin_response) / sizeof(void (*)()), 47u);
    // The client: five fixed slots, then rows of 46 for the responses.
    EXPECT_EQ(fsdbagg_client_side.table_size, 5u + 27u + 18u * 46u);
    EXPECT_EQ(sizeof(fsdbagg_callbacks_t), fsdbagg_client_side.table_size * sizeof(void (*)()));
    EXPECT_EQ(offsetof(fsdbagg_callbacks_t, fsdb_registered), 5 * sizeof(void (*)()));
    EXPECT_EQ(sizeof(fsdbagg_callbacks_t{}.fsdb_registered) / sizeof(void (*)()), 46u);
}

TEST(FsdbaggCatalogue, SenderTracePointsContinueTheLibrarysOwnSites)
{
    for (const stubeng::side *sd : {&fsdbagg_server_side, &fsdbagg_client_side}) {
        const char *why = nullptr;
        EXPECT_EQ(stubeng::check_layout(*sd, &why), 0) << (why ? why : "");
    }
    EXPECT_EQ(fsdbagg_server_side.tp_count, 747u);
    EXPECT_EQ(fsdbagg_client_side.tp_count, 778u);
    EXPECT_EQ(stubeng::rx_branch_tp(fsdbagg_server_side, 0), 12u);
    EXPECT_EQ(stubeng::rx_branch_tp(fsdbagg_client_side, 0), 11u);
    EXPECT_EQ(fsdbagg_server_side.tx[0].tp, 278u);
    EXPECT_EQ(fsdbagg_client_side.tx[0].tp, 331u);
}

TEST(FsdbaggCatalogue, FirstBufferIsTheLargestHeaderPlusTheLargestPayload)
{
    for (const auto *rows : {&s2c_rows(), &c2s_rows()}) {
        for (const row &r : *rows) {
            const gensc_meta::Type *t = gensc_meta::find(std::string(r.payload).substr(strlen("gensc_")));
            ASSERT_NE(t, nullptr) << r.payload;
            EXPECT_EQ(r.first_buffer, stub_sizes::largest_header + stub_sizes::largest(*t)) << r.iface;
        }
    }
}

class FsdbaggSetters : public StubTest {};

TEST_F(FsdbaggSetters, BothSettersOfAResponseWriteTheEntryOfItsRequest)
{
    fsdbagg_server_handle *s = make_server();
    auto *st = reinterpret_cast<fsdbagg_server_callbacks_t *>(reinterpret_cast<stubeng::server *>(s)->table);
    // Every response array holds the recording callback at its request's id alone.
    const stubeng::side &sd = fsdbagg_server_side;
    auto *slots = reinterpret_cast<stubeng::generic_fn *>(st);
    for (uint32_t i = 0; i < sd.rx_count; i++) {
        const stubeng::rx_message &m = sd.rx[i];
        if (m.k != stubeng::kind::response) {
            EXPECT_NE(slots[m.slot], nullptr) << m.iface;
            continue;
        }
        for (uint32_t k = 0; k < 47; k++) {
            EXPECT_EQ(slots[m.slot + k] != nullptr, k == m.answers) << m.iface << " " << k;
        }
    }
    fsdbagg_server_set_set_plane_admin_response_callback(s, nullptr);
    EXPECT_EQ(st->set_plane_admin_response[4], nullptr);
    auto cb = [](fsdbagg_client_handle *, gensc_fsdb_set_plane_admin_resp *, bool, int, uint64_t) {};
    fsdbagg_server_set_set_plane_admin_response_callback_for_set_plane_admin_request(s, cb);
    EXPECT_EQ(st->set_plane_admin_response[4], cb);
    fsdbagg_server_set_asic_admin_response_callback_for_asic_admin_state_request(s, nullptr);
    EXPECT_EQ(st->asic_admin_response[8], nullptr);

    fsdbagg_handle *h = make_client();
    auto *ct = reinterpret_cast<fsdbagg_callbacks_t *>(reinterpret_cast<stubeng::client *>(h)->table);
    EXPECT_NE(ct->client_planes_state_response[25], nullptr);
    EXPECT_NE(ct->client_planes_statistics_response[26], nullptr);
    EXPECT_EQ(ct->client_planes_state_response[28], nullptr);
    EXPECT_NE(ct->ds_endpoint_filter, nullptr);  // the default filter
    fsdbagg_set_fsdb_registered_callback_for_fsdb_register(h, nullptr);
    EXPECT_EQ(ct->fsdb_registered[1], nullptr);
    // fsdb_unregistered answers nothing: its setter stores nothing.
    fsdbagg_callbacks_t before;
    memcpy(&before, ct, sizeof before);
    fsdbagg_set_fsdb_unregistered_callback(
        h, [](fsdbagg_handle *, gensc_fsdb_srvr_reg_resp *, bool, int, uint64_t) {});
    EXPECT_EQ(memcmp(&before, ct, sizeof before), 0);
    fsdbagg_server_handle_destroy(s);
    fsdbagg_handle_destroy(h);
}

class FsdbaggRoundTrip : public StubTest {};

// The header a sender wrote for its kind.
void expect_header(const row &r, const ipc_fake::header &h, uint32_t request_id)
{
    EXPECT_EQ(h.function_id, r.id);
    EXPECT_TRUE(h.has_unique_id);
    EXPECT_EQ(h.has_request_id, r.k != stubeng::kind::notify);
    if (r.k != stubeng::kind::notify) {
        EXPECT_EQ(h.request_id, request_id);
    }
    EXPECT_EQ(h.has_status, r.k == stubeng::kind::response);
    EXPECT_EQ(h.has_last, r.k == stubeng::kind::response);
}

TEST_F(FsdbaggRoundTrip, EveryMessageReachesItsCallbackAndEveryRequestItsAnswer)
{
    linked l = link();
    // Both directions: the sending end, its transport, the receiving end,
    // the rows it sends and the rows the other end answers with.
    struct dir {
        void *from;
        vexn_handle_t *from_t;
        void *to;
        vexn_handle_t *to_t;
        const std::vector<row> *rows;
        const row &(*answer)(const std::string &);
    } dirs[] = {{l.conn, l.conn_t, l.cli, l.cli_t, &s2c_rows(), c2s}, {l.cli, l.cli_t, l.conn, l.conn_t, &c2s_rows(), s2c}};
    uint64_t cookie = 0x5000;
    for (const dir &d : dirs) {
        for (const row &r : *d.rows) {
            if (r.k == stubeng::kind::response) {
                continue;  // sent below, as the answer of its request
            }
            SCOPED_TRACE(r.iface);
            rec().events.clear();
            ASSERT_EQ(r.send(d.from, ++cookie, 0, 0), 0);
            const ipc_fake::header sent = last_header(d.from_t);
            const auto &f = vexn_fake::frames(d.from_t);
            EXPECT_EQ(f.back().tag, r.k == stubeng::kind::request ? sent.request_id : 0u);
            expect_header(r, sent, sent.request_id);
            EXPECT_EQ(pending_of(d.from), r.k == stubeng::kind::request ? 1u : 0u);
            pump(l);
            auto got = rec().of(r.iface);
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(got[0].h, d.to);
            EXPECT_TRUE(got[0].had_msg);
            EXPECT_EQ(got[0].second_flag, 1);
            if (r.k != stubeng::kind::request) {
                continue;
            }
            EXPECT_EQ(got[0].request_id, sent.request_id);
            // Answered twice, the second time as the last answer.
            const row &a = d.answer(r.partner);
            for (int last : {0, 1}) {
                ASSERT_EQ(a.send(d.to, got[0].request_id, last, 7 + last), 0);
                expect_header(a, last_header(d.to_t), sent.request_id);
                EXPECT_EQ(last_header(d.to_t).last, last == 1);
                EXPECT_EQ(last_header(d.to_t).status, 7 + last);
                pump(l);
            }
            auto answered = rec().of(a.iface);
            ASSERT_EQ(answered.size(), 2u);
            for (int k = 0; k < 2; k++) {
                EXPECT_EQ(answered[k].h, d.from);
                EXPECT_EQ(answered[k].cookie, cookie);
                EXPECT_EQ(answered[k].last, k == 1);
                EXPECT_EQ(answered[k].status, 7 + k);
                EXPECT_TRUE(answered[k].had_msg);
            }
            EXPECT_EQ(pending_of(d.from), 0u);
        }
    }
    EXPECT_TRUE(rec().of("error").empty());
    unlink(l);
}

}  // namespace
}  // namespace fsdbagg_test
