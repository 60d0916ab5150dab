// What the stub tests of every service share: their surroundings (a loop,
// the fakes, the stubs' trace buffers held open), reading back trace
// buffers, the frames the fake transport accepted, headers as a peer writes
// them. Header only.
#ifndef STUBENG_TEST_STUB_TEST_SUPPORT_HPP
#define STUBENG_TEST_STUB_TEST_SUPPORT_HPP

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ipc_fake.hpp"
#include "ktrail_test.h"
#include "loopa.h"
#include "stubeng/stubeng_test.hpp"
#include "vexn_fake.h"

namespace stub_test {

// A loop for the stubs, the fakes reset, and the stubs' trace buffers opened
// first (and large) so that their lines outlive the handles and do not wrap
// within a test.
class surroundings {
public:
    surroundings(const char *loop_name, const std::vector<const char *> &buffers)
    {
        vexn_fake::reset();
        ipc_fake::ds::reset();
        loop_ = loopa_create(loop_name, 0);
        EXPECT_NE(loop_, nullptr);
        for (const char *b : buffers) {
            held_.push_back(nullptr);
            EXPECT_EQ(ktrail_open_internal(&held_.back(), b, 1u << 20, 1000, "test", "0", nullptr), 0) << b;
        }
    }
    ~surroundings()
    {
        run_loop();
        stubeng::testing::fail_allocation_after(-1);
        vexn_fake::reset();
        ipc_fake::ds::reset();
        for (ktrail_hdl_t h : held_) {
            ktrail_close(h);
        }
    }
    surroundings(const surroundings &) = delete;
    surroundings &operator=(const surroundings &) = delete;

    loopa_t *loop() const { return loop_; }
    // Runs the delayed releases; the loop is gone afterwards.
    void run_loop()
    {
        if (loop_ != nullptr) {
            loopa_destroy(loop_);
            loop_ = nullptr;
        }
    }

private:
    loopa_t *loop_ = nullptr;
    std::vector<ktrail_hdl_t> held_;
};

// Lines of a trace buffer, placeholders as written.
inline std::vector<std::string> lines(const char *buffer) { return ktrail_test_lines(buffer, KTRAIL_READ_RAW); }

inline bool has_line(const char *buffer, const std::string &text)
{
    auto l = lines(buffer);
    return std::find(l.begin(), l.end(), text) != l.end();
}

inline bool has_line_starting(const char *buffer, const std::string &prefix)
{
    auto l = lines(buffer);
    return std::any_of(l.begin(), l.end(), [&](const std::string &s) { return s.rfind(prefix, 0) == 0; });
}

inline bool has_line_containing(const char *buffer, const std::string &part)
{
    auto l = lines(buffer);
    return std::any_of(l.begin(), l.end(), [&](const std::string &s) { return s.find(part) != std::string::npos; });
}

// Frames the fake transport accepted from h, oldest first.
inline std::vector<std::string> sent(vexn_handle_t *h)
{
    std::vector<std::string> out;
    for (auto &f : vexn_fake::frames(h)) out.push_back(f.bytes);
    return out;
}

// The header (and payload) of the last frame h sent.
inline ipc_fake::header last_header(vexn_handle_t *h, std::string *payload = nullptr)
{
    ipc_fake::header hdr;
    auto f = sent(h);
    EXPECT_FALSE(f.empty());
    if (!f.empty()) {
        EXPECT_TRUE(ipc_fake::parse_frame(f.back(), &hdr, payload));
    }
    return hdr;
}

// Returns every accepted buffer of h through event 0.
inline void complete_all(vexn_handle_t *h)
{
    while (vexn_fake::complete_send(h)) {
    }
}

// Header of a request (or a notify), and of a response, as a peer writes them.
inline ipc_fake::header request_header(uint32_t function_id, uint32_t request_id, int32_t status = 0)
{
    ipc_fake::header h = ipc_fake::fid(function_id);
    h.has_request_id = true;
    h.request_id = request_id;
    h.has_unique_id = true;
    h.unique_id = 31;
    if (status != 0) {
        h.has_status = true;
        h.status = status;
    }
    return h;
}

inline ipc_fake::header response_header(uint32_t function_id, uint32_t request_id, bool last, int32_t status = 0)
{
    ipc_fake::header h = request_header(function_id, request_id, status);
    h.has_last = true;
    h.last = last;
    return h;
}

}  // namespace stub_test

#endif
