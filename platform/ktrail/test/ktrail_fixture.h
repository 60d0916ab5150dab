// A fresh $FABRIC_ROOT per test and the buffers it opened, closed after.
#ifndef KTRAIL_FIXTURE_H
#define KTRAIL_FIXTURE_H

#include <gtest/gtest.h>

#include <vector>

#include "fabric_test_root.h"
#include "ktrail.h"
#include "ktrail_test.h"

// Gives each test its own root directory and closes the buffers it opened through open before that
// root is destroyed.
inline constexpr char kTestBuildId[] = "0123456789abcdef0123456789abcdef";

class KtrailTest : public ::testing::Test {
protected:
    void SetUp() override { ktrail_set_process_name("kttest"); }
    void TearDown() override {
        for (ktrail_hdl_t h : opened_) {
            ktrail_close(h);
        }
        // Clears an injected open failure, which would otherwise carry over into the next test.
        ktrail_test_fail_open(nullptr, 0, 0);
    }

    ktrail_hdl_t open(const char *name, uint32_t size = 40000) {
        ktrail_hdl_t h = nullptr;
        EXPECT_EQ(ktrail_open_internal(&h, name, size, 100, "./platform/ktrail/test", kTestBuildId, nullptr), 0)
            << name;
        // A failed open is reported but returns null, and is not queued for closing.
        if (h != nullptr) {
            opened_.push_back(h);
        }
        return h;
    }

    fabric_test::TempRoot root_;
    std::vector<ktrail_hdl_t> opened_;
};

#endif
