// The sensor server library: requests reach the owner's callbacks with
// their request ids, answers and notifications are kept per client as
// copies, and clients that cannot send are refused.
#include <errno.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "senq_test.h"

namespace {

struct Seen {
    std::vector<std::string> calls;
    senq_client_t *last = nullptr;
};
Seen g_seen;

class SenqTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_seen = Seen{};
        ASSERT_EQ(senq_server_handle_create(&server_, nullptr, 0), 0);
        senq_server_set_connect_callback(server_, [](senq_client_t *c, int status) {
            g_seen.last = c;
            g_seen.calls.push_back("connect " + std::to_string(status));
        });
        senq_server_set_disconnect_callback(server_, [](senq_client_t *, int status) {
            g_seen.calls.push_back("disconnect " + std::to_string(status));
        });
        senq_server_set_error_callback(
            server_, [](senq_client_t *, int error) { g_seen.calls.push_back("error " + std::to_string(error)); });
        senq_server_set_eid_register_callback(
            server_, [](senq_client_t *c, const senq_eid_register_req_t *r, uint32_t id) {
                g_seen.calls.push_back("register " + std::to_string(r->num_entity_type) + " " + std::to_string(id));
                const senq_eid_list_msg_t msg{};
                senq_resp_eid_register(c, &msg, 1, 0, id);
            });
        senq_server_set_eid_config_polling_callback(
            server_, [](senq_client_t *c, const senq_config_polling_req_t *r, uint32_t id) {
                g_seen.calls.push_back("poll " + std::to_string(r->num_eids));
                const uint32_t results[2] = {0, 1};
                const senq_config_polling_resp_t resp{r->eids, r->num_eids, results, 2};
                senq_resp_eid_config_polling(c, &resp, 1, -1, id);
            });
    }
    void TearDown() override {
        EXPECT_EQ(senq_server_handle_destroy(server_), 0);
        EXPECT_EQ(senq_test_server(), nullptr);
    }
    senq_server_t *server_ = nullptr;
};

TEST_F(SenqTest, RequestsReachTheOwnerAndTheAnswersAreKept) {
    EXPECT_EQ(senq_test_connect(server_, 0), nullptr) << "not active yet";
    const senq_served_entity_t served[1] = {{0, 4, {0, 0}, {0, 0}}};
    senq_activation_t act{};
    act.ip_address = 0x7f000005;
    act.ip_address_present = 1;
    act.scope = 3;
    act.scope_present = 1;
    act.entities = served;
    act.num_entities = 1;
    act.entities_present = 1;
    ASSERT_EQ(senq_server_activate(server_, &act), 0);
    EXPECT_EQ(senq_server_activate(server_, &act), EBUSY);
    EXPECT_EQ(senq_test_server(), server_);
    senq_activation_t seen{};
    senq_served_entity_t ents[2] = {};
    ASSERT_EQ(senq_test_activation(server_, &seen, ents, 2), 0);
    EXPECT_EQ(seen.scope, 3u);
    EXPECT_EQ(seen.num_entities, 1u);
    EXPECT_EQ(ents[0].count, 4u);

    senq_client_t *c = senq_test_connect(server_, 0);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(g_seen.last, c);
    const uint32_t oper = 1, parent = 8, regi = 1;
    const senq_eid_register_req_t reg{&oper, &parent, 1, &regi};
    EXPECT_EQ(senq_test_eid_register(c, &reg), 1u);
    // A polling configuration whose ids the owner echoes: the copies outlive the request.
    uint32_t tsi[2] = {0x0609, 0x0819};
    brz_eid_t eids[2] = {};
    eids[0].id = 110;
    eids[0].tsi_list = tsi;
    eids[0].tsi_count = 2;
    eids[1].id = 111;
    const uint32_t deltas[2] = {2, 2}, intervals[2] = {5, 5};
    const senq_config_polling_req_t poll{3, eids, 2, deltas, 2, intervals, 2};
    EXPECT_EQ(senq_test_config_polling(c, &poll), 2u);
    tsi[1] = 0;
    ASSERT_EQ(senq_test_answer_count(c), 2u);
    senq_test_answer_t a{};
    ASSERT_EQ(senq_test_answer(c, 0, &a), 0);
    EXPECT_EQ(a.kind, SENQ_ANSWER_REGISTER);
    EXPECT_EQ(a.req_id, 1u);
    ASSERT_EQ(senq_test_answer(c, 1, &a), 0);
    EXPECT_EQ(a.kind, SENQ_ANSWER_CONFIG_POLLING);
    EXPECT_EQ(a.status, -1);
    ASSERT_EQ(a.num_eids, 2u);
    EXPECT_EQ(a.eids[0].id, 110u);
    ASSERT_EQ(a.eids[0].tsi_count, 2u);
    EXPECT_EQ(a.eids[0].tsi_list[1], 0x0819u);
    EXPECT_EQ(a.num_results, 2u);
    EXPECT_EQ(a.results[1], 1u);
    EXPECT_EQ(senq_test_answer(c, 2, &a), EINVAL);

    // Notifications, kept per client.
    senq_sensor_data_t d[1] = {};
    d[0].present = SENQ_DATA_VALUE;
    d[0].value = 46;
    const senq_notify_msg_t msg{d, 1};
    EXPECT_EQ(senq_notify_sensor_data(c, &msg), 0);
    ASSERT_EQ(senq_test_notify_count(c), 1u);
    senq_sensor_data_t got[4];
    uint32_t n = 0;
    ASSERT_EQ(senq_test_notify(c, 0, got, 4, &n), 0);
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(got[0].value, 46u);

    // Requests of kinds the owner has no callback for still get an id; a destroyed client sends nothing.
    EXPECT_EQ(senq_test_eid_unregister(c), 3u);
    EXPECT_EQ(senq_test_error(c, 5), 0);
    EXPECT_EQ(senq_test_disconnect(c, 0), 0);
    EXPECT_EQ(senq_client_handle_destroy(c), 0);
    EXPECT_EQ(senq_test_client_destroyed(c), 1);
    EXPECT_EQ(senq_test_eid_register(c, &reg), 0u);
    EXPECT_EQ(senq_notify_sensor_data(c, &msg), ENOTCONN);
    EXPECT_EQ(senq_resp_eid_register(c, nullptr, 1, 0, 9), ENOTCONN);
    EXPECT_EQ(g_seen.calls,
              (std::vector<std::string>{"connect 0", "register 1 1", "poll 2", "error 5", "disconnect 0"}));
}

TEST_F(SenqTest, BadArguments) {
    EXPECT_EQ(senq_server_handle_create(nullptr, nullptr, 0), EINVAL);
    EXPECT_EQ(senq_server_activate(server_, nullptr), EINVAL);
    EXPECT_EQ(senq_server_set_connect_callback(nullptr, nullptr), EINVAL);
    senq_activation_t act{};
    act.num_entities = 1;  // without the list
    EXPECT_EQ(senq_server_activate(server_, &act), EINVAL);
    EXPECT_EQ(senq_test_disconnect(nullptr, 0), ENOTCONN);
    EXPECT_EQ(senq_notify_sensor_data(nullptr, nullptr), EINVAL);
    EXPECT_EQ(senq_client_handle_destroy(nullptr), EINVAL);
}

}  // namespace
