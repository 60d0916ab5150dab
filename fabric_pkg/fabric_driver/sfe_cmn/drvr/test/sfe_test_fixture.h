// What the driver-core tests share: a throw-away root, open trace buffers,
// a reset SDK and record defaults.
#ifndef SFE_TEST_FIXTURE_H
#define SFE_TEST_FIXTURE_H

#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "fabric_test_root.h"
#include "ktrail_test.h"
#include "sfe_driver_reset.h"

namespace sfe_test {

// True when one line of the trace buffer equals text.
inline bool buffer_has(const char *buffer, const std::string &text) {
    std::vector<std::string> lines = ktrail_test_lines(buffer);
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

// Everything written to f so far.
inline std::string read_all(FILE *f) {
    fflush(f);
    rewind(f);
    std::string out;
    char buf[512];
    while (size_t n = fread(buf, 1, sizeof buf, f)) {
        out.append(buf, n);
    }
    return out;
}

// The trace buffers are opened once per test process, under a root of their own.
class DriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = std::make_unique<fabric_test::TempRoot>();
        ASSERT_EQ(mkdir(root_->path("/misc").c_str(), 0755), 0);
        ASSERT_EQ(mkdir(root_->path("/misc/scratch").c_str(), 0755), 0);
        ASSERT_EQ(reset_driver(), 0u);
    }
    void TearDown() override {
        end_driver();
        root_.reset();
    }
    std::unique_ptr<fabric_test::TempRoot> root_;
};

}  // namespace sfe_test

#endif
