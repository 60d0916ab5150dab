// The INIT frame as a peer receives it over the real transport, and the
// endpoint codec over the transport's record.
#include <errno.h>
#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "fabric_test_endpoint.h"
#include "fabric_test_loop.h"
#include "nexi_records.h"
#include "vexn.h"

namespace {

using fabric_test::endpoint;

struct InitCase {
    const char *service;
    const char *version;
    uint32_t unique_id;
    uint32_t address;
};

// A listener that keeps every whole message it receives, and a client that
// sends INIT with the case's values as soon as it is connected.
class InitOverTransport : public testing::TestWithParam<InitCase> {
protected:
    static void server_handler(vexn_handle_t *h, int event, int, void *buf, int size, int) {
        auto *self = static_cast<InitOverTransport *>(vexn_handle_get_user_context(h));
        if (event == VEXN_EV_RECEIVE_READY) {
            void *b = malloc(static_cast<size_t>(size));
            if (vexn_receive(h, b, size, 0, 0) != 0) free(b);
        } else if (event == VEXN_EV_MESSAGE) {
            std::lock_guard<std::mutex> lock(self->mutex_);
            self->frames_.emplace_back(static_cast<char *>(buf), static_cast<size_t>(size));
            free(buf);
            self->cv_.notify_all();
        } else if (event == VEXN_EV_CONNECTED) {
            std::lock_guard<std::mutex> lock(self->mutex_);
            if (h != self->listener_) self->accepted_.push_back(h);
        }
    }
    static void client_handler(vexn_handle_t *h, int event, int error, void *buf, int, int) {
        auto *self = static_cast<InitOverTransport *>(vexn_handle_get_user_context(h));
        if (event == VEXN_EV_CONNECTED && error == 0) {
            const InitCase &c = self->GetParam();
            self->send_rc_ = nexi_send_init_msg(h, c.service, NEXI_INIT_FUNCTION_ID, c.unique_id, c.address, c.version);
        } else if (event == VEXN_EV_SEND_DONE) {
            free(buf);
        }
    }

    void SetUp() override {
        lt_.run([&] {
            ASSERT_EQ(vexn_handle_create(0, &listener_), 0);
            vexn_handle_set_user_context(listener_, this);
            ASSERT_EQ(loopa_attach_vexn_handle(lt_.loop(), listener_, server_handler, 0, 0, 0), 0);
            gensc_vexn_endpoint ep = endpoint(0x7f000001, 0);
            ASSERT_EQ(vexn_bind(listener_, 0, &ep, nullptr), 0);
            ASSERT_EQ(vexn_get_local_endpoint(listener_, &bound_), 0);
            ASSERT_EQ(vexn_handle_create(0, &client_), 0);
            vexn_handle_set_user_context(client_, this);
            ASSERT_EQ(loopa_attach_vexn_handle(lt_.loop(), client_, client_handler, 0, 0, 0), 0);
        });
    }
    void TearDown() override {
        lt_.run([&] {
            for (vexn_handle_t *h : {client_, listener_}) vexn_handle_destroy(h);
            for (vexn_handle_t *h : accepted_) vexn_handle_destroy(h);
        });
    }

    std::string first_frame() {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait_for(lock, std::chrono::seconds(20), [&] { return !frames_.empty(); });
        return frames_.empty() ? std::string() : frames_.front();
    }

    fabric_test::LoopThread lt_;
    vexn_handle_t *listener_ = nullptr;
    vexn_handle_t *client_ = nullptr;
    gensc_vexn_endpoint bound_;
    int send_rc_ = 1;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::string> frames_;
    std::vector<vexn_handle_t *> accepted_;
};

TEST_P(InitOverTransport, FrameDecodesToTheGivenValuesPlusProcessAndProgram) {
    const InitCase &c = GetParam();
    lt_.run([&] { ASSERT_EQ(vexn_connect(client_, 0, &bound_, nullptr), 0); });
    std::string f = first_frame();
    ASSERT_GE(f.size(), 4u);
    EXPECT_EQ(send_rc_, 0);
    const auto *b = reinterpret_cast<const uint8_t *>(f.data());
    uint32_t hlen = uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
    ASSERT_EQ(hlen, f.size() - 4) << "INIT carries no payload";

    gensc_nexi_header h;
    ASSERT_GE(gensc_nexi_header_decode_ext(&h, b + 4, hlen, gensc_std_alloc, nullptr, 0), 0);
    EXPECT_EQ(h.function_id, NEXI_INIT_FUNCTION_ID);
    EXPECT_EQ(h.unique_id, c.unique_id);
    EXPECT_TRUE(gensc_nexi_header_has_node_address(&h));
    EXPECT_EQ(h.node_address, c.address);
    EXPECT_EQ(h.pid, static_cast<uint32_t>(getpid()));
    ASSERT_NE(h.argv0, nullptr);
    EXPECT_STREQ(h.argv0, program_invocation_short_name);
    if (c.service != nullptr) {
        ASSERT_NE(h.service_name, nullptr);
        EXPECT_STREQ(h.service_name, c.service);
    } else {
        EXPECT_FALSE(gensc_nexi_header_has_service_name(&h));
    }
    if (c.version != nullptr) {
        ASSERT_NE(h.version, nullptr);
        EXPECT_STREQ(h.version, c.version);
    } else {
        EXPECT_FALSE(gensc_nexi_header_has_version(&h));
    }
    // The fields of other messages stay absent; last reads true.
    EXPECT_FALSE(gensc_nexi_header_has_request_id(&h) || gensc_nexi_header_has_status(&h) ||
                 gensc_nexi_header_has_last(&h));
    EXPECT_TRUE(gensc_nexi_header_get_last(&h));
    gensc_nexi_header_free_ext(&h, gensc_std_release, nullptr, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, InitOverTransport,
                         testing::Values(InitCase{"fsdb", "0.0.1", 1, 0x7f000001},
                                         InitCase{"fgid_driver", "0.0.1", 0x7fffffff, 0x7f000a02},
                                         InitCase{nullptr, nullptr, 0, 0}),
                         [](const testing::TestParamInfo<InitCase> &i) {
                             return i.param.service == nullptr ? std::string("NoServiceNoVersion")
                                                               : std::string(i.param.service);
                         });

TEST(NexiInit, RefusedByAnIdleTransportFailsAndKeepsNothing) {
    fabric_test::LoopThread lt;
    lt.run([&] {
        vexn_handle_t *h = nullptr;
        ASSERT_EQ(vexn_handle_create(0, &h), 0);
        EXPECT_EQ(nexi_send_init_msg(h, "fsdb", NEXI_INIT_FUNCTION_ID, 1, 0x7f000001, "0.0.1"), -1);
        vexn_handle_destroy(h);
    });
    EXPECT_EQ(nexi_send_init_msg(nullptr, "fsdb", NEXI_INIT_FUNCTION_ID, 1, 0, "0.0.1"), -1);
}

TEST(NexiEndpointCodec, KeepsPresenceAndMeasuresBeyondTheCapacity) {
    struct {
        bool has_address, has_port;
        uint32_t address, port;
    } cases[] = {{true, true, 0x7f000001, 7411},       {true, false, 0x7f000102, 0}, {false, true, 0, 1},
                 {true, true, 0xffffffff, 0xffffffff}, {true, true, 0, 0},           {false, false, 0, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.has_address << c.has_port << " " << c.address << ":" << c.port);
        gensc_vexn_endpoint ep, back;
        gensc_vexn_endpoint_init(&ep);
        if (c.has_address) gensc_vexn_endpoint_set_address(&ep, c.address);
        if (c.has_port) gensc_vexn_endpoint_set_port(&ep, c.port);
        uint8_t buf[16];
        size_t n = gensc_vexn_endpoint_encode_ext(&ep, buf, sizeof buf, nullptr, nullptr, 0);
        EXPECT_LE(n, NEXI_ENDPOINT_MAX_ENCODED);
        EXPECT_EQ(gensc_vexn_endpoint_encode_ext(&ep, nullptr, 0, nullptr, nullptr, 0), n);
        if (n > 1) {
            uint8_t small[16];
            memset(small, 0xAA, sizeof small);
            EXPECT_EQ(gensc_vexn_endpoint_encode_ext(&ep, small, 1, nullptr, nullptr, 0), n);
            EXPECT_EQ(small[1], 0xAA) << "wrote past the capacity";
        }
        memset(&back, 0x55, sizeof back);
        ASSERT_GE(gensc_vexn_endpoint_decode_ext(&back, buf, n, nullptr, nullptr, 0), 0);
        EXPECT_EQ(gensc_vexn_endpoint_has_address(&back), c.has_address);
        EXPECT_EQ(gensc_vexn_endpoint_has_port(&back), c.has_port);
        EXPECT_EQ(back.address, c.address);
        EXPECT_EQ(back.port, c.port);
    }
}

TEST(NexiEndpointCodec, MalformedBytesFailAndLeaveTheRecordCleared) {
    const std::vector<std::vector<uint8_t>> bad = {{0x08}, {0x08, 0x81, 0x80}, {0x12, 0x05, 0x01}, {0x0b}};
    for (const auto &b : bad) {
        gensc_vexn_endpoint ep = endpoint(1, 2);
        EXPECT_LT(gensc_vexn_endpoint_decode_ext(&ep, b.data(), b.size(), gensc_std_alloc, nullptr, 0), 0);
        EXPECT_FALSE(gensc_vexn_endpoint_has_any(&ep));
        EXPECT_EQ(ep.address, 0u);
    }
}

}  // namespace
