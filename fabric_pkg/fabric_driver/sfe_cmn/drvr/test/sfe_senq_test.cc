// Die temperatures and the sensor service, through the sensor server
// library's monitors: readings from the simulated SDK's monitors, the
// report test of the poll, registrations, polling configurations and sensor
// information requests with the answers and pushes a monitor receives.
#include <sys/eventfd.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fabric_quenby_private.h"
#include "sdk_soc.h"
#include "sdk_temp_test.h"
#include "senq_test.h"
#include "sfe_hooks.h"
#include "sfe_senq.h"
#include "sfe_start.h"
#include "sfe_test_fixture.h"
#include "tickr_test.h"

// The timers the tick handed to the platform's temperature monitor.
std::vector<tickr_timer_t *> g_temp_mon_timers;

extern "C" {
// With the linker's --wrap option for this symbol, calls to sfe_hal_temp_mon_timer from other
// objects land in the __wrap_ function, and the __real_ name reaches the platform's own. Both need
// C linkage, since the linker matches the plain names.
void __real_sfe_hal_temp_mon_timer(tickr_timer_t *timer);
void __wrap_sfe_hal_temp_mon_timer(tickr_timer_t *timer) {
    // The timer is noted and then passed on, so the platform's monitor still runs as it would
    // without the test.
    g_temp_mon_timers.push_back(timer);
    __real_sfe_hal_temp_mon_timer(timer);
}
}

namespace {

constexpr uint16_t kFe3200 = 0x8950;

// Runs the driver's sensor service against a test server library: SetUp builds three sensors on
// three simulated units and starts the service, and the tests act as monitors that connect,
// register and send requests. Answers and pushes are read back per client, while the driver's side
// shows in the global card record and client slots.
class SenqServerTest : public sfe_test::DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        sdk_test_temperature_clear();
        kolvane_info_t *k = kolvane_info_p;
        // Readings and polling are done on real hardware only, so the environment flag is needed
        // for a value to arrive at all. Some tests clear it to show this.
        k->is_hw_env = 1;
        k->rack_type = 0;
        // Must agree with the three sensors built below. At 0 the poll handler does not re-arm its
        // timer.
        k->num_temp_sensors = 3;
        k->card[0].powered = 1;
        // Card 0 with three sensors, units 0..2, each with a device on the main thread's terms.
        for (uint32_t s = 0; s < 3; s++) {
            inv_eid_t e{};
            // The sensors get the ids 110, 111 and 112, by which the tests recognise them in
            // answers and pushes.
            e.id = 110 + s;
            e.tsi_count = 2;
            e.tsi[0] = {6, 9, {0, 0}};
            e.tsi[1] = {8, 25, {0, 0}};
            sfe_temp_sensor_t &t = k->card[0].temp_sensor[s];
            // The converted EID holds a TSI list of its own, which TearDown gives back.
            ASSERT_EQ(inv_util_convert_eid_to_brz_eid(e, reinterpret_cast<brz_eid_t *>(&t.eid)), INV_OK);
            t.valid = 1;
            // One above the unit number: sensor 2 holds 3, and its value comes from the monitors
            // of unit 2.
            t.pd_data2 = s + 1;
            k->device[s].is_valid = 1;
            // The returned device number has to equal the unit number, because the tests set
            // temperatures and SDK errors by unit.
            ASSERT_EQ(soc_cm_device_create_id(kFe3200, 2, nullptr, static_cast<int>(s)), static_cast<int>(s));
            // A unit in another state is not read, and its sensor keeps the value it had.
            tsapi_p->unit[s].state = SFE_ASIC_STATE_NORMAL;
        }
        ASSERT_EQ(kolvane_init_senq_server(nullptr), 0);
        server_ = senq_test_server();
        ASSERT_NE(server_, nullptr);
    }
    void TearDown() override {
        kolvane_info_t *k = kolvane_info_p;
        // The server goes first, and the driver's handle and client slots are cleared after it, so
        // nothing in the global record still points at a destroyed client.
        senq_server_handle_destroy(server_);
        k->senq_server_handle = nullptr;
        for (sfe_senq_client_slot_t &s : k->senq_client) s = sfe_senq_client_slot_t{};
        for (sfe_card_ctx_t &c : k->card) {
            // The EIDs must be released before the card record is overwritten in the next step,
            // since that wipes the last pointer to their TSI lists.
            for (sfe_temp_sensor_t &t : c.temp_sensor) inv_util_free_brz_eid(reinterpret_cast<brz_eid_t *>(&t.eid));
            c = sfe_card_ctx_t{};
        }
        for (uint32_t s = 0; s < 3; s++) k->device[s].is_valid = 0;
        k->num_temp_sensors = 0;
        // The poll timer belongs to the global record and would otherwise stay armed into the next
        // test.
        tickr_stop(&k->senq_sensor_poll_timer);
        sdk_test_temperature_clear();
        DriverTest::TearDown();
    }
    static sfe_temp_sensor_t &sensor(uint32_t s) { return kolvane_info_p->card[0].temp_sensor[s]; }
    // The sensor record keeps the EID under a type of its own, and the cast gives the type the
    // server library's requests take.
    static const brz_eid_t &eid(uint32_t s) { return *reinterpret_cast<const brz_eid_t *>(&sensor(s).eid); }
    // Takes tenths of a degree, one entry for each monitor of the unit: 455 is read by the driver
    // as 45. The peak is set 5 tenths above the current value.
    static void temps(int unit, std::vector<int> curr) {
        std::vector<bcm_switch_temperature_monitor_t> m;
        for (int c : curr) m.push_back({c, c + 5});
        ASSERT_EQ(sdk_test_temperature_set(unit, static_cast<int>(m.size()), m.data()), 0);
    }
    // A monitor that connected and registered.
    senq_client_t *registered() {
        // Sends the one form of registration the service accepts: a single entity type, 8. The
        // Registration test shows which others are refused.
        senq_client_t *c = senq_test_connect(server_, 0);
        const uint32_t oper = 1, parent = 8, regi = 1;
        const senq_eid_register_req_t req{&oper, &parent, 1, &regi};
        EXPECT_NE(senq_test_eid_register(c, &req), 0u);
        return c;
    }
    static senq_test_answer_t last_answer(senq_client_t *c) {
        senq_test_answer_t a{};
        EXPECT_GT(senq_test_answer_count(c), 0u);
        // The count is unsigned, so the guard keeps count - 1 from wrapping when there is no
        // answer. The caller then gets a zeroed one and the test goes on.
        if (senq_test_answer_count(c) > 0) senq_test_answer(c, senq_test_answer_count(c) - 1, &a);
        return a;
    }
    // Each list brings its own count, so a test can send lists of different lengths on purpose.
    uint32_t poll(senq_client_t *c, uint32_t oper, std::vector<brz_eid_t> eids, std::vector<uint32_t> deltas,
                  std::vector<uint32_t> intervals) {
        const senq_config_polling_req_t req{oper,
                                            eids.data(),
                                            static_cast<uint32_t>(eids.size()),
                                            deltas.data(),
                                            static_cast<uint32_t>(deltas.size()),
                                            intervals.data(),
                                            static_cast<uint32_t>(intervals.size())};
        return senq_test_config_polling(c, &req);
    }
    // Returns the values of one push, numbered from 0 in the order the client received them.
    static std::vector<uint32_t> values(senq_client_t *c, uint32_t notify) {
        senq_sensor_data_t d[SENQ_MAX_EIDS];
        uint32_t n = 0;
        EXPECT_EQ(senq_test_notify(c, notify, d, SENQ_MAX_EIDS, &n), 0);
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < n; i++) out.push_back(d[i].value);
        return out;
    }
    senq_server_t *server_ = nullptr;
};

// The driver has two client slots. A client takes the first free one and gives it back on
// disconnect or error, and the poll timer runs on only while a slot is taken.
TEST_F(SenqServerTest, ActivationAndClientSlots) {
    senq_activation_t act{};
    senq_served_entity_t served[2] = {};
    ASSERT_EQ(senq_test_activation(server_, &act, served, 2), 0);
    EXPECT_EQ(act.scope, fabric_hal_is_kolvane_node_scope() ? 3u : 1u);
    EXPECT_EQ(act.num_entities, 1u);
    EXPECT_EQ(served[0].kind, 0u);
    EXPECT_EQ(served[0].count, 4u);
    EXPECT_EQ(act.spare_present, 0);
    EXPECT_TRUE(sfe_test::buffer_has("senq-info", "SFE_SENQ_INFO: SFE SENQ NEXI Service activated\n"));

    // The initialisers run in the order written, so a is sure to connect first and take slot 0.
    senq_client_t *a = senq_test_connect(server_, 0), *b = senq_test_connect(server_, 0),
                  *third = senq_test_connect(server_, 0);
    EXPECT_EQ(kolvane_info_p->senq_client[0].hdl, a);
    EXPECT_EQ(kolvane_info_p->senq_client[1].hdl, b);
    EXPECT_NE(third, nullptr) << "accepted without a slot";
    // A connection that arrives with an error is logged.
    senq_test_connect(server_, 5);
    EXPECT_TRUE(sfe_test::buffer_has("senq-error", "SFE_SENQ_ERROR: Error 5 during senq client connection\n"));

    // The poll timer stops when the last client goes.
    tickr_start(&kolvane_info_p->senq_sensor_poll_timer, timer_const_1_sec_fcn());
    senq_test_disconnect(a, 0);
    EXPECT_EQ(kolvane_info_p->senq_client[0].hdl, nullptr);
    EXPECT_EQ(senq_test_client_destroyed(a), 1);
    EXPECT_TRUE(tickr_running(&kolvane_info_p->senq_sensor_poll_timer));
    // The third client is still connected, but it holds no slot and so does not keep the timer
    // running.
    senq_test_disconnect(b, 0);
    EXPECT_FALSE(tickr_running(&kolvane_info_p->senq_sensor_poll_timer));
    // An error frees the slot too.
    senq_client_t *c = senq_test_connect(server_, 0);
    EXPECT_EQ(kolvane_info_p->senq_client[0].hdl, c);
    senq_test_error(c, 7);
    EXPECT_EQ(kolvane_info_p->senq_client[0].hdl, nullptr);
}

TEST_F(SenqServerTest, Registration) {
    senq_client_t *c = senq_test_connect(server_, 0);
    // The requests hold pointers to these locals, which therefore have to outlive the loop over
    // the rows.
    const uint32_t oper = 1, eight = 8, nine = 9, one = 1;
    const struct {
        const char *what;
        senq_eid_register_req_t req;
        int status;
    } rows[] = {
        {"two entity types", {&oper, &eight, 2, &one}, -1}, {"type 9", {&oper, &nine, 1, &one}, -1},
        {"no type list", {&oper, nullptr, 1, &one}, -1},    {"an empty type list", {&oper, &eight, 0, &one}, -1},
        {"one type 8 for 1", {&oper, &eight, 1, &one}, 0},
    };
    for (const auto &row : rows) {
        // A refused request is still handled: the call returns nonzero as for a good one, and the
        // refusal is in the answer's status.
        EXPECT_NE(senq_test_eid_register(c, &row.req), 0u);
        senq_test_answer_t a = last_answer(c);
        EXPECT_EQ(a.kind, SENQ_ANSWER_REGISTER);
        EXPECT_EQ(a.status, row.status) << row.what;
        EXPECT_EQ(a.num_eids, 0u);
        EXPECT_EQ(kolvane_info_p->senq_client[0].registered, row.status == 0 ? 1 : 0) << row.what;
    }
    EXPECT_TRUE(sfe_test::buffer_has("senq-info", "SFE_SENQ_INFO: registration of envmon service SUCCESS\n"));
    // Unregistration clears both flags and stops the poll.
    kolvane_info_p->senq_client[0].poll_configured = 1;
    tickr_start(&kolvane_info_p->senq_sensor_poll_timer, timer_const_1_sec_fcn());
    senq_test_eid_unregister(c);
    EXPECT_EQ(last_answer(c).kind, SENQ_ANSWER_UNREGISTER);
    EXPECT_EQ(last_answer(c).status, 0);
    EXPECT_EQ(kolvane_info_p->senq_client[0].registered, 0);
    EXPECT_EQ(kolvane_info_p->senq_client[0].poll_configured, 0);
    EXPECT_FALSE(tickr_running(&kolvane_info_p->senq_sensor_poll_timer));
}

// Operation 3 stores interval and delta in each named sensor, marks the client as polling, starts
// the timer and pushes the present values without waiting for the first poll.
TEST_F(SenqServerTest, PollingConfigurationSetsSensorsAndPushesTheirValues) {
    temps(0, {455, 462, 470, 481});
    temps(1, {300});
    senq_client_t *c = registered();
    EXPECT_NE(poll(c, 3, {eid(0), eid(1)}, {2, 2}, {10, 10}), 0u);
    senq_test_answer_t a = last_answer(c);
    EXPECT_EQ(a.kind, SENQ_ANSWER_CONFIG_POLLING);
    EXPECT_EQ(a.status, 0);
    ASSERT_EQ(a.num_eids, 2u);
    EXPECT_EQ(a.eids[1].id, 111u);
    EXPECT_EQ(a.num_results, 2u);
    EXPECT_EQ(a.results[0], 0u);
    EXPECT_EQ(sensor(0).poll_intvl, 10u);
    EXPECT_EQ(sensor(0).delta, 2u);
    EXPECT_EQ(kolvane_info_p->senq_client[0].poll_configured, 1);
    EXPECT_TRUE(tickr_running(&kolvane_info_p->senq_sensor_poll_timer)) << "on real hardware";
    // The current values, pushed at once: 45 + 46 + 47 + 48 over 4 monitors, and 30.
    ASSERT_EQ(senq_test_notify_count(c), 1u);
    // The sum of 186 over 4 monitors is 46.5, and whole-number division leaves 46.
    EXPECT_EQ(values(c, 0), (std::vector<uint32_t>{46, 30}));
    senq_sensor_data_t d[4];
    uint32_t n = 0;
    senq_test_notify(c, 0, d, 4, &n);
    EXPECT_EQ(d[0].eid.id, 110u);
    // The kind 6 and the unit 9 match the first TSI pair, {6, 9}, that SetUp gave the sensor.
    EXPECT_EQ(d[0].value_kind, 6u);
    EXPECT_EQ(d[0].data_kind, 16u);
    EXPECT_EQ(d[0].status, 1u);
    EXPECT_EQ(d[0].unit, 9u);
    EXPECT_EQ(d[0].scale, 0u);
    EXPECT_EQ(sensor(0).temp, 46u);
    EXPECT_EQ(sensor(0).cur_temp, 46u);
    EXPECT_EQ(sfe_senq_records()[0].eid.tsi_list, nullptr) << "the copies are released";

    // Any other operation clears interval and delta.
    poll(c, 1, {eid(0)}, {2}, {10});
    // The request carried 2 and 10 again, so the zeros come from the operation and not from its
    // values.
    EXPECT_EQ(sensor(0).poll_intvl, 0u);
    EXPECT_EQ(sensor(0).delta, 0u);
}

TEST_F(SenqServerTest, PollingConfigurationsThatFail) {
    senq_client_t *c = registered();
    // Counts that differ: nothing changes.
    poll(c, 3, {eid(0), eid(1), eid(2)}, {2, 2, 2}, {5, 5});
    EXPECT_EQ(last_answer(c).status, -1);
    EXPECT_EQ(sensor(0).poll_intvl, 0u);
    EXPECT_TRUE(
        sfe_test::buffer_has("senq-error",
                             "SFE_SENQ_ERROR: Got invalid params in config_poll msg, eid_count 3, delta_count 3, "
                             "intvl_count 2\n"));
    EXPECT_EQ(kolvane_info_p->senq_client[0].poll_configured, 0);
    // One EID without a sensor among three: its result 1, status -1, the others set.
    brz_eid_t other = eid(1);
    // Only the id differs from that of a real sensor, and that is enough for it not to be found.
    other.id = 999;
    poll(c, 3, {eid(0), other, eid(2)}, {1, 1, 1}, {4, 4, 4});
    senq_test_answer_t a = last_answer(c);
    EXPECT_EQ(a.status, -1);
    ASSERT_EQ(a.num_results, 3u);
    EXPECT_EQ(a.results[0], 0u);
    EXPECT_EQ(a.results[1], 1u);
    EXPECT_EQ(a.results[2], 0u);
    // The request is not undone as a whole: the sensors before and after the unknown one keep
    // their new interval although the status is -1.
    EXPECT_EQ(sensor(0).poll_intvl, 4u);
    EXPECT_EQ(sensor(2).poll_intvl, 4u);
    EXPECT_EQ(senq_test_notify_count(c), 0u) << "nothing pushed after a failure";
    // No lists at all, and no request.
    const senq_config_polling_req_t empty{3, nullptr, 2, nullptr, 2, nullptr, 2};
    senq_test_config_polling(c, &empty);
    EXPECT_EQ(last_answer(c).status, -1);
    senq_test_config_polling(c, nullptr);
    EXPECT_EQ(last_answer(c).status, -1);
    EXPECT_TRUE(sfe_test::buffer_has("senq-error", "SFE_SENQ_ERROR :Got Null config poll msg\n"));
}

// Asks for three sensors at once with the unknown one in the middle, to show that results and data
// keep the order of the request.
TEST_F(SenqServerTest, SensorInformation) {
    temps(2, {512, 498});
    senq_client_t *c = registered();
    brz_eid_t not_temp = eid(1);
    // The first word keeps the pair 6 and 9 in its two bytes. The second has 0x12, which is 18,
    // where the sensors have 25.
    uint32_t tsi[2] = {0x0609, 0x0812};  // a sensor of another type
    not_temp.tsi_list = tsi;
    std::vector<brz_eid_t> ask = {eid(2), not_temp, eid(0)};
    const senq_get_sensor_info_req_t req{ask.data(), 3};
    EXPECT_NE(senq_test_get_sensor_info(c, &req), 0u);
    senq_test_answer_t a = last_answer(c);
    EXPECT_EQ(a.kind, SENQ_ANSWER_SENSOR_INFO);
    // Unlike a polling configuration, a sensor that is not found leaves the status at 0 and shows
    // only in its own result.
    EXPECT_EQ(a.status, 0);
    ASSERT_EQ(a.num_results, 3u);
    EXPECT_EQ(a.results[0], 0u);
    EXPECT_EQ(a.results[1], 1u);
    EXPECT_EQ(a.results[2], 0u);
    ASSERT_EQ(a.num_data, 3u);
    EXPECT_EQ(a.data[0].value, 50u);  // (51 + 49) / 2
    EXPECT_EQ(a.data[0].eid.id, 112u);
    EXPECT_EQ(a.data[1].present, 0u) << "no record for what was not found";
    // No test value was set for unit 0, so its monitors read 40.
    EXPECT_EQ(a.data[2].value, 40u) << "the monitors' defaults";
    // Not on real hardware: nothing is found.
    kolvane_info_p->is_hw_env = 0;
    senq_test_get_sensor_info(c, &req);
    a = last_answer(c);
    EXPECT_EQ(a.results[0], 1u);
    EXPECT_EQ(a.results[2], 1u);
    // No EID list: failure.
    const senq_get_sensor_info_req_t none{nullptr, 2};
    // A count of 2 with no list behind it must not be walked.
    senq_test_get_sensor_info(c, &none);
    EXPECT_EQ(last_answer(c).status, -1);
}

TEST_F(SenqServerTest, ReadingsThatFailKeepThePreviousValue) {
    // The start value is 41 because a good reading would store the default of 40 and so be told
    // apart from a kept value.
    sensor(0).temp = sensor(0).cur_temp = 41;
    const struct {
        const char *what;
        void (*set)();
    } rows[] = {
        {"no monitor", [] { ASSERT_EQ(sdk_test_temperature_set(0, 0, nullptr), 0); }},
        {"an SDK error", [] { sdk_test_fail("bcm_switch_temperature_monitor_get", 0, -11, 1); }},
        {"a unit another thread owns", [] { tsapi_p->unit[0].state = SFE_ASIC_STATE_BCM_INIT; }},
    };
    for (const auto &row : rows) {
        row.set();
        sfe_senq_server_read_sensor_data();
        EXPECT_EQ(sensor(0).temp, 41u) << row.what;
        // Unit 1 is read in the same pass, so a failure on unit 0 does not end the walk over the
        // sensors.
        EXPECT_EQ(sensor(1).temp, 40u) << row.what;
    }
    EXPECT_TRUE(
        sfe_test::buffer_has("senq-error",
                             "SFE_SENQ_ERROR: Failed to read to temperaturefor unit 0 Operation failed ctx_rx = "
                             "0 temp_monitor_count = 0\n"));
    // Here the refusal lies in the unit's state: ctx_rx is not 0, while the SDK's result is still
    // Ok.
    EXPECT_TRUE(sfe_test::buffer_has("senq-error",
                                     "SFE_SENQ_ERROR: Failed to read to temperaturefor unit 0 Ok ctx_rx = 13 "
                                     "temp_monitor_count = 0\n"));
}

// The interval counts calls, so with 5 only every fifth call compares. Index 4 has 41 against 40,
// below the delta of 2. Index 9 has 43 against 40 and is due, which makes 43 the new reference.
// Index 14 has 44, one above it, and index 19 has 45, where a difference equal to the delta is
// enough.
TEST_F(SenqServerTest, ReportTest) {
    sfe_temp_sensor_t s{};
    s.poll_intvl = 5;
    s.delta = 2;
    s.last_reported = 40;
    std::vector<int> due;
    const uint32_t readings[] = {41, 41, 41, 41, 41, 43, 43, 43, 43, 43, 44, 44, 44, 44, 44, 45, 45, 45, 45, 45};
    for (size_t i = 0; i < std::size(readings); i++) {
        s.temp = readings[i];
        // The call count and the last reported value are kept in the sensor record, so the same
        // one has to be passed each time.
        if (sfe_senq_server_is_update_needed(&s)) due.push_back(static_cast<int>(i));
    }
    EXPECT_EQ(due, (std::vector<int>{9, 19})) << "43 at the second check, then 45";
    EXPECT_EQ(s.last_reported, 45u);
    // With a delta of 0 a difference of 0 is enough, so an unchanged 30 is reported at each call.
    sfe_temp_sensor_t every{};
    every.poll_intvl = 1;
    every.temp = 30;
    int count = 0;
    for (int i = 0; i < 3; i++) count += sfe_senq_server_is_update_needed(&every);
    EXPECT_EQ(count, 3) << "interval 1, delta 0";
    // Without an interval a sensor is not polled, however far its temperature is from the last
    // reported value.
    sfe_temp_sensor_t never{};
    never.temp = 99;
    EXPECT_FALSE(sfe_senq_server_is_update_needed(&never));
    EXPECT_TRUE(sfe_test::buffer_has("senq-info", "SFE_SENQ_INFO: no polling intvl set so no action needed\n"));
    EXPECT_EQ(sfe_senq_server_copy_sensor_data(nullptr, sfe_senq_records()), 0x4010118aca10080bull);
}

TEST_F(SenqServerTest, ThePollReportsDueSensorsToPollingClients) {
    senq_client_t *c = registered();
    // Interval 1 and delta 0 make both sensors due at each run of the handler. This request causes
    // the first push, so the poll's own is number 1.
    poll(c, 3, {eid(0), eid(1)}, {0, 0}, {1, 1});
    ASSERT_EQ(senq_test_notify_count(c), 1u);
    senq_client_t *quiet = senq_test_connect(server_, 0);  // not registered: never notified
    temps(0, {600});
    // Called directly, so the test does not depend on the timer having expired.
    sfe_senq_server_sensor_poll_timer_hdlr();
    ASSERT_EQ(senq_test_notify_count(c), 2u);
    // Sensor 1 did not change from its default of 40 and is still sent, because its delta is 0.
    EXPECT_EQ(values(c, 1), (std::vector<uint32_t>{60, 40}));
    EXPECT_EQ(senq_test_notify_count(quiet), 0u);
    EXPECT_TRUE(tickr_running(&kolvane_info_p->senq_sensor_poll_timer)) << "re-armed";
    // The simulation's driver does not poll; without sensors the timer is not re-armed.
    kolvane_info_p->is_hw_env = 0;
    sfe_senq_server_sensor_poll_timer_hdlr();
    EXPECT_EQ(senq_test_notify_count(c), 2u);
    kolvane_info_p->is_hw_env = 1;
    kolvane_info_p->num_temp_sensors = 0;
    sfe_senq_server_sensor_poll_timer_hdlr();
    EXPECT_EQ(senq_test_notify_count(c), 2u);
    EXPECT_FALSE(tickr_running(&kolvane_info_p->senq_sensor_poll_timer));
    // The send-all operation reports every polled sensor at once.
    kolvane_info_p->num_temp_sensors = 3;
    // The third sensor has no interval and is left out, hence 2 sensors in the trace. The 4 is the
    // slice number shown there.
    EXPECT_EQ(sfe_senq_server_send_sensors_data(4), 0);
    ASSERT_EQ(senq_test_notify_count(c), 3u);
    EXPECT_EQ(values(c, 2), (std::vector<uint32_t>{60, 40}));
    EXPECT_TRUE(
        sfe_test::buffer_has("senq-info", "SFE_SENQ_INFO: For Slice 4, Sending notify sensor data for 2 sensors\n"));
    EXPECT_EQ(sfe_senq_server_dump_sensors_data(), 1);
}

// The sensor poll is the platform's to run: each tick hands it the poll
// timer, and the driver's tick does not poll, even with the timer expired
// and a client polling (the platform runs the poll handler the driver put
// in its callback table, checked with the start-up's table).
TEST_F(SenqServerTest, TheDriverHandsThePollToThePlatform) {
    // The start-up's default hook table has to name the same init function that SetUp called
    // directly.
    EXPECT_EQ(sfe_core_hooks_default.senq_server_init, kolvane_init_senq_server);
    senq_client_t *c = registered();
    poll(c, 3, {eid(0)}, {0}, {1});
    // The configuration has already pushed once, so later pushes are counted from here.
    const size_t pushed = senq_test_notify_count(c);
    temps(0, {600});
    kolvane_info_t *k = kolvane_info_p;
    // The clock is frozen before the timer is started, so it expires only when the test moves the
    // time: 2000000000 ns is two seconds, past the one-second timer.
    tickr_test_clock_freeze();
    tickr_stop(&k->senq_sensor_poll_timer);
    tickr_start(&k->senq_sensor_poll_timer, timer_const_1_sec_fcn());
    tickr_test_clock_advance(2000000000LL);
    ASSERT_TRUE(tickr_running_and_awake(&k->senq_sensor_poll_timer));

    // One tick, woken by a counter that reads as one expiry.
    g_temp_mon_timers.clear();
    // An eventfd holding 1 gives the 8-byte count that a timer descriptor gives after one expiry.
    // Being non-blocking, it makes a further read fail instead of hanging the test.
    const int tick = eventfd(1, EFD_NONBLOCK);
    ASSERT_GE(tick, 0);
    // The handler sees this descriptor as the driver's timer just for this call. The global goes
    // back to -1 before the close, so no later tick uses a closed descriptor.
    sfe_timer_fd = tick;
    sfe_timer_handler(tick, LOOPA_EV_READ, nullptr);
    sfe_timer_fd = -1;
    close(tick);
    EXPECT_EQ(g_temp_mon_timers, (std::vector<tickr_timer_t *>{&k->senq_sensor_poll_timer}));
    EXPECT_EQ(senq_test_notify_count(c), pushed) << "the tick itself does not poll";
    EXPECT_TRUE(tickr_running_and_awake(&k->senq_sensor_poll_timer)) << "left to the platform";

    // What the platform runs when the timer is due: the poll, which pushes and re-arms.
    sfe_senq_server_sensor_poll_timer_hdlr();
    EXPECT_EQ(senq_test_notify_count(c), pushed + 1);
    // Sleeping means armed again and not yet due: the poll restarted the timer from the frozen
    // time.
    EXPECT_TRUE(tickr_running_and_sleeping(&k->senq_sensor_poll_timer));
    tickr_test_clock_release();
}

}  // namespace
