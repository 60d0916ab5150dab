// The recorder and the fixture of the stub unit tests; see stub_test_support.hpp.
#include "stub_test_support.hpp"

namespace stub_test {

void stub_fixture::SetUp() {
    recording_ = std::make_unique<recording>();
    std::vector<const char *> buffers;
    for (const service &s : services_) {
        for (const tables *t : {&s.server, &s.client}) {
            buffers.insert(buffers.end(), std::begin(t->sd->buffers), std::end(t->sd->buffers));
        }
    }
    env_ = std::make_unique<surroundings>("stub-test", buffers);
}

void stub_fixture::TearDown() {
    env_.reset();  // runs the delayed releases still queued
    recording_.reset();
}

void *stub_fixture::make_server(const tables &t) {
    void *s = nullptr;
    EXPECT_EQ(t.create(&s, loop(), nullptr), 0);
    t.set_all(s);
    // Bound, as an activation does first: the server's own buffers are open.
    const gensc_vexn_endpoint ep = loopback_endpoint(0);
    EXPECT_EQ(t.bind(s, &ep), 0);
    return s;
}

vexn_handle_t *stub_fixture::accept_client(const tables &t, void *server) {
    vexn_handle_t *c = vexn_fake::accept(t.transport(server));
    EXPECT_NE(c, nullptr);
    return c;
}

void *stub_fixture::connected_client(const tables &t, void *server, vexn_handle_t **transport) {
    vexn_handle_t *c = accept_handshaken(t.transport(server), t.sd->service);
    EXPECT_FALSE(rec().of("connect").empty());
    if (transport != nullptr) {
        *transport = c;
    }
    return end_of(c);
}

void *stub_fixture::make_client(const tables &t) {
    void *h = nullptr;
    EXPECT_EQ(t.create(&h, loop(), nullptr), 0);
    t.set_all(h);
    return h;
}

void *stub_fixture::connected_server_side(const tables &t, vexn_handle_t **transport, bool handshake) {
    void *h = make_client(t);
    vexn_handle_t *c = t.transport(h);
    const gensc_vexn_endpoint ep = loopback_endpoint();
    EXPECT_EQ(t.connect_with_endpoint(h, &ep, nullptr), 0);
    come_up(c, handshake ? t.sd->service : nullptr);
    *transport = c;
    return h;
}

stub_fixture::linked stub_fixture::link(const service &s) {
    linked l;
    l.srv = make_server(s.server);
    l.conn_t = accept_client(s.server, l.srv);
    vexn_fake::set_local_endpoint(l.conn_t, 0x7f000001, 5000);
    vexn_fake::set_connected(l.conn_t, true);
    l.cli = make_client(s.client);
    l.cli_t = s.client.transport(l.cli);
    const gensc_vexn_endpoint ep = loopback_endpoint();
    EXPECT_EQ(s.client.connect_with_endpoint(l.cli, &ep, nullptr), 0);
    vexn_fake::set_local_endpoint(l.cli_t, 0x7f000001, 1234);
    vexn_fake::set_connected(l.cli_t, true);
    vexn_fake::inject(l.cli_t, VEXN_EV_CONNECTED);
    pump(l);
    l.conn = end_of(l.conn_t);
    EXPECT_EQ(rec().of("connect").size(), 2u);  // each side once the other's INIT is in
    return l;
}

void stub_fixture::pump(const linked &l) {
    for (bool moved = true; moved;) {
        moved = false;
        for (auto [from, to] : {std::pair{l.conn_t, l.cli_t}, std::pair{l.cli_t, l.conn_t}}) {
            moved = relay_(from, to) > 0 || moved;
            complete_all(from);
        }
    }
}

void stub_fixture::unlink(const service &s, linked &l) {
    complete_all(l.conn_t);
    complete_all(l.cli_t);
    s.server.end_destroy(l.conn);
    s.client.destroy(l.cli);
    s.server.destroy(l.srv);
    l = linked{};
}

}  // namespace stub_test
