// The sensor server library, with the tests' monitors as its clients.
#include "senq_test.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// An equipment id with a TSI list of its own.
struct Eid {
    // Once set() has run, tsi_list in here points into the vector below, never at the caller's
    // memory.
    brz_eid_t id{};
    std::vector<uint32_t> tsi;
    // Deep copy in three steps: the plain fields, then the list into tsi, then count and pointer
    // rewritten to match tsi. An id that claims 3 entries with a null list is kept with count 0
    // and a null list.
    void set(const brz_eid_t &from) {
        id = from;
        // A null list gives the empty range null to null, so tsi is cleared whatever the count
        // says; a longer list is cut at INV_TSI_MAX.
        tsi.assign(
            from.tsi_list != nullptr ? from.tsi_list : nullptr,
            from.tsi_list != nullptr ? from.tsi_list + std::min<uint32_t>(from.tsi_count, INV_TSI_MAX) : nullptr);
        id.tsi_count = static_cast<uint32_t>(tsi.size());
        // Must follow the assign, which may move the vector's storage.
        id.tsi_list = tsi.empty() ? nullptr : tsi.data();
    }
    Eid() = default;
    // The default copy would leave the new id pointing into the other object's vector. Vectors of
    // Eid copy their elements when they grow, so this runs often.
    Eid(const Eid &o) { set(o.id); }
    Eid &operator=(const Eid &o) {
        // On self-assignment set() would assign tsi from a range of its own elements, which
        // std::vector does not allow.
        if (this != &o) set(o.id);
        return *this;
    }
};

// A sensor record that owns the TSI list of its equipment id: the list lives in eid, and d.eid is
// a view of it.
struct Data {
    senq_sensor_data_t d{};
    Eid eid;
    void set(const senq_sensor_data_t &from) {
        d = from;
        eid.set(from.eid);
        // Replaces the caller's list pointer that the plain copy above brought in; eid has to be
        // set first.
        d.eid = eid.id;
    }
    Data() = default;
    Data(const Data &o) { set(o.d); }
    Data &operator=(const Data &o) {
        if (this != &o) set(o.d);
        return *this;
    }
};

// One kept answer. The implicit copy and move are enough here: a copy goes through Eid and Data,
// which repoint their lists, and a move takes over the vectors' buffers with the elements in
// place.
struct Answer {
    int kind = 0;
    uint32_t req_id = 0;
    int status = 0;
    int count = 0;
    std::vector<Eid> eids;
    std::vector<uint32_t> results;
    std::vector<Data> data;
};

}  // namespace

struct senq_client_s {
    senq_server_t *server = nullptr;
    // A count, not a flag: anything but 0 means destroyed.
    int destroyed = 0;
    // Starts at 1 because the request calls return 0 for "not sent".
    uint32_t next_req = 1;
    std::vector<Answer> answers;
    // One inner vector per notification, so the bounds between messages are kept.
    std::vector<std::vector<Data>> notifies;
};

struct senq_server_s {
    loopa_t *loop = nullptr;
    bool active = false;
    senq_activation_t act{};
    // The server's own copy of the activation's entities; act.entities itself is held null.
    std::vector<senq_served_entity_t> entities;
    senq_connect_cb_t connect = nullptr;
    senq_disconnect_cb_t disconnect = nullptr;
    senq_error_cb_t error = nullptr;
    senq_eid_register_cb_t eid_register = nullptr;
    senq_eid_unregister_cb_t eid_unregister = nullptr;
    senq_config_polling_cb_t config_polling = nullptr;
    senq_get_sensor_info_cb_t sensor_info = nullptr;
    // Held by pointer so that a client handle keeps its address while the vector grows. Nothing is
    // removed before the server is deleted.
    std::vector<std::unique_ptr<senq_client_s>> clients;
};

namespace {

// Follows the latest activation only: destroying that server sets it to null, even if an earlier
// one is still active.
senq_server_t *g_last_active = nullptr;

// The gate for everything a monitor sends. Answers and notifications going the other way check
// only that the client exists and is not destroyed.
bool can_send(const senq_client_t *c) {
    return c != nullptr && c->destroyed == 0 && c->server != nullptr && c->server->active;
}

template <class T>
std::vector<Eid> eids_of(const T *list, uint32_t n) {
    std::vector<Eid> out;
    // A null list gives no ids whatever n is, and the rest of a long one is dropped: of 70 ids the
    // first 64 are kept.
    for (uint32_t i = 0; list != nullptr && i < n && i < SENQ_MAX_EIDS; i++) {
        out.emplace_back();
        out.back().set(list[i]);
    }
    return out;
}

std::vector<Data> data_of(const senq_sensor_data_t *list, uint32_t n) {
    std::vector<Data> out;
    for (uint32_t i = 0; list != nullptr && i < n && i < SENQ_MAX_EIDS; i++) {
        out.emplace_back();
        out.back().set(list[i]);
    }
    return out;
}

// The common end of every response. The request id is not matched against those handed out, so a
// second answer to the same request is kept as well.
int keep(senq_client_t *client, Answer a) {
    if (client == nullptr || client->destroyed != 0) return ENOTCONN;
    client->answers.push_back(std::move(a));
    return 0;
}

// An answer's head, as every response gives it.
Answer answer(int kind, uint32_t req_id, int status, int count) {
    Answer a;
    a.kind = kind;
    a.req_id = req_id;
    a.status = status;
    a.count = count;
    return a;
}

// The results a response carries, at most SENQ_MAX_EIDS.
std::vector<uint32_t> results_of(const uint32_t *results, uint32_t n) {
    if (results == nullptr) return {};
    return std::vector<uint32_t>(results, results + std::min<uint32_t>(n, SENQ_MAX_EIDS));
}

// Shared by the register and unregister answers. A null message still leaves an answer with its
// head and no ids; count is only recorded, and one message is read.
int keep_eid_list(senq_client_t *client, int kind, const senq_eid_list_msg_t *msg, int count, int status,
                  uint32_t req_id) {
    Answer a = answer(kind, req_id, status, count);
    if (msg != nullptr) a.eids = eids_of(msg->eids, msg->num_eids);
    return keep(client, std::move(a));
}

// Cb is deduced from both the slot and the callback, so a callback of the wrong type does not
// compile. A null callback clears the slot; the senders test for that before they call.
template <class Cb>
int set_cb(senq_server_t *server, Cb senq_server_s::*slot, Cb cb) {
    if (server == nullptr) return EINVAL;
    server->*slot = cb;
    return 0;
}

}  // namespace

extern "C" {

int senq_server_handle_create(senq_server_t **out, loopa_t *loop, int) {
    if (out == nullptr) return EINVAL;
    *out = new senq_server_s;
    (*out)->loop = loop;
    return 0;
}

int senq_server_set_connect_callback(senq_server_t *s, senq_connect_cb_t cb) {
    return set_cb(s, &senq_server_s::connect, cb);
}
int senq_server_set_disconnect_callback(senq_server_t *s, senq_disconnect_cb_t cb) {
    return set_cb(s, &senq_server_s::disconnect, cb);
}
int senq_server_set_error_callback(senq_server_t *s, senq_error_cb_t cb) {
    return set_cb(s, &senq_server_s::error, cb);
}
int senq_server_set_eid_register_callback(senq_server_t *s, senq_eid_register_cb_t cb) {
    return set_cb(s, &senq_server_s::eid_register, cb);
}
int senq_server_set_eid_unregister_callback(senq_server_t *s, senq_eid_unregister_cb_t cb) {
    return set_cb(s, &senq_server_s::eid_unregister, cb);
}
int senq_server_set_eid_config_polling_callback(senq_server_t *s, senq_config_polling_cb_t cb) {
    return set_cb(s, &senq_server_s::config_polling, cb);
}
int senq_server_set_get_sensor_info_callback(senq_server_t *s, senq_get_sensor_info_cb_t cb) {
    return set_cb(s, &senq_server_s::sensor_info, cb);
}

int senq_server_activate(senq_server_t *server, const senq_activation_t *act) {
    if (server == nullptr || act == nullptr || (act->num_entities > 0 && act->entities == nullptr)) return EINVAL;
    if (server->active) return EBUSY;
    server->act = *act;
    // With no entities the list may be null; the range is then empty.
    server->entities.assign(act->entities, act->entities + act->num_entities);
    // The caller's array may be gone after this call, so its pointer is not kept. num_entities
    // stays as given.
    server->act.entities = nullptr;
    server->active = true;
    g_last_active = server;
    return 0;
}

int senq_server_handle_destroy(senq_server_t *server) {
    if (server == nullptr) return EINVAL;
    if (g_last_active == server) g_last_active = nullptr;
    // Frees the clients too, with all they received; their handles and any list pointers read from
    // them end here. No disconnect callback is called.
    delete server;
    return 0;
}

int senq_client_handle_destroy(senq_client_t *client) {
    if (client == nullptr) return EINVAL;
    // The memory stays, so what the client received can still be read. A second call also returns
    // 0 and makes the count 2.
    client->destroyed++;
    return 0;
}

int senq_resp_eid_register(senq_client_t *client, const senq_eid_list_msg_t *msg, int count, int status,
                           uint32_t req_id) {
    return keep_eid_list(client, SENQ_ANSWER_REGISTER, msg, count, status, req_id);
}

int senq_resp_eid_unregister(senq_client_t *client, const senq_eid_list_msg_t *msg, int count, int status,
                             uint32_t req_id) {
    return keep_eid_list(client, SENQ_ANSWER_UNREGISTER, msg, count, status, req_id);
}

int senq_resp_eid_config_polling(senq_client_t *client, const senq_config_polling_resp_t *msg, int count, int status,
                                 uint32_t req_id) {
    Answer a = answer(SENQ_ANSWER_CONFIG_POLLING, req_id, status, count);
    if (msg != nullptr) {
        a.eids = eids_of(msg->eids, msg->num_eids);
        a.results = results_of(msg->results, msg->num_results);
    }
    return keep(client, std::move(a));
}

int senq_resp_get_sensor_info(senq_client_t *client, const senq_sensor_info_resp_t *msg, int count, int status,
                              uint32_t req_id) {
    Answer a = answer(SENQ_ANSWER_SENSOR_INFO, req_id, status, count);
    if (msg != nullptr) {
        // Records and results are each capped on their own, and their numbers need not agree.
        a.data = data_of(msg->data, msg->num_data);
        a.results = results_of(msg->results, msg->num_results);
    }
    return keep(client, std::move(a));
}

int senq_notify_sensor_data(senq_client_t *client, const senq_notify_msg_t *msg) {
    // Arguments are checked before the client: a null message to a destroyed client gives EINVAL,
    // not ENOTCONN.
    if (msg == nullptr || (msg->num_data > 0 && msg->data == nullptr)) return EINVAL;
    if (client == nullptr || client->destroyed != 0) return ENOTCONN;
    // A message with no records is kept as well and counts as one notification.
    client->notifies.push_back(data_of(msg->data, msg->num_data));
    return 0;
}

senq_server_t *senq_test_server(void) { return g_last_active; }

int senq_test_activation(const senq_server_t *server, senq_activation_t *out, senq_served_entity_t *entities,
                         uint32_t max_entities) {
    if (server == nullptr || out == nullptr) return EINVAL;
    if (!server->active) return ENOTCONN;
    *out = server->act;
    // Copies what fits, while num_entities in out keeps the full number: with 5 published and room
    // for 3, 3 are copied and out says 5.
    for (uint32_t i = 0; entities != nullptr && i < max_entities && i < server->entities.size(); i++)
        entities[i] = server->entities[i];
    out->entities = entities;
    return 0;
}

senq_client_t *senq_test_connect(senq_server_t *server, int status) {
    if (server == nullptr || !server->active) return nullptr;
    // The client is stored and linked to its server before the callback, which may already use the
    // handle. It is created whatever the status.
    server->clients.push_back(std::make_unique<senq_client_s>());
    senq_client_t *c = server->clients.back().get();
    c->server = server;
    if (server->connect != nullptr) server->connect(c, status);
    return c;
}

// Only tells the owner. The client can go on sending until the owner calls
// senq_client_handle_destroy.
int senq_test_disconnect(senq_client_t *client, int status) {
    if (!can_send(client)) return ENOTCONN;
    if (client->server->disconnect != nullptr) client->server->disconnect(client, status);
    return 0;
}

int senq_test_error(senq_client_t *client, int error) {
    if (!can_send(client)) return ENOTCONN;
    if (client->server->error != nullptr) client->server->error(client, error);
    return 0;
}

uint32_t senq_test_eid_register(senq_client_t *client, const senq_eid_register_req_t *req) {
    if (!can_send(client) || req == nullptr) return 0;
    // Taken before the callback, which may answer with this id before it returns. The id is used
    // up even when no callback is set.
    const uint32_t id = client->next_req++;
    if (client->server->eid_register != nullptr) client->server->eid_register(client, req, id);
    return id;
}

uint32_t senq_test_eid_unregister(senq_client_t *client) {
    if (!can_send(client)) return 0;
    const uint32_t id = client->next_req++;
    // Lives on the stack, so the callback may use it only until it returns.
    const senq_eid_unregister_req_t req{};
    if (client->server->eid_unregister != nullptr) client->server->eid_unregister(client, &req, id);
    return id;
}

uint32_t senq_test_config_polling(senq_client_t *client, const senq_config_polling_req_t *req) {
    if (!can_send(client)) return 0;
    const uint32_t id = client->next_req++;
    if (client->server->config_polling != nullptr) client->server->config_polling(client, req, id);
    return id;
}

uint32_t senq_test_get_sensor_info(senq_client_t *client, const senq_get_sensor_info_req_t *req) {
    if (!can_send(client) || req == nullptr) return 0;
    const uint32_t id = client->next_req++;
    if (client->server->sensor_info != nullptr) client->server->sensor_info(client, req, id);
    return id;
}

uint32_t senq_test_answer_count(const senq_client_t *client) {
    return client != nullptr ? static_cast<uint32_t>(client->answers.size()) : 0;
}

int senq_test_answer(const senq_client_t *client, uint32_t index, senq_test_answer_t *out) {
    if (client == nullptr || out == nullptr || index >= client->answers.size()) return EINVAL;
    const Answer &a = client->answers[index];
    memset(out, 0, sizeof *out);
    out->kind = a.kind;
    out->req_id = a.req_id;
    out->status = a.status;
    out->count = a.count;
    out->num_eids = static_cast<uint32_t>(a.eids.size());
    // Needs no bound: eids_of kept at most SENQ_MAX_EIDS, the size of the array in out. The same
    // cap covers the results and data below.
    for (size_t i = 0; i < a.eids.size(); i++) out->eids[i] = a.eids[i].id;
    out->num_results = static_cast<uint32_t>(a.results.size());
    std::copy(a.results.begin(), a.results.end(), out->results);
    out->num_data = static_cast<uint32_t>(a.data.size());
    for (size_t i = 0; i < a.data.size(); i++) out->data[i] = a.data[i].d;
    return 0;
}

uint32_t senq_test_notify_count(const senq_client_t *client) {
    return client != nullptr ? static_cast<uint32_t>(client->notifies.size()) : 0;
}

int senq_test_notify(const senq_client_t *client, uint32_t index, senq_sensor_data_t *out, uint32_t max, uint32_t *n) {
    if (client == nullptr || n == nullptr || index >= client->notifies.size()) return EINVAL;
    const std::vector<Data> &d = client->notifies[index];
    *n = static_cast<uint32_t>(d.size());
    // n has the full number already, so a null out asks for the count alone, and n above max shows
    // that records were left out.
    for (uint32_t i = 0; out != nullptr && i < max && i < d.size(); i++) out[i] = d[i].d;
    return 0;
}

int senq_test_client_destroyed(const senq_client_t *client) { return client != nullptr ? client->destroyed : 0; }

}  // extern "C"
