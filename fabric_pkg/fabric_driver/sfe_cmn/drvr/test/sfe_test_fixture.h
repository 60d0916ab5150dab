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
#include "sal_config_test.h"
#include "sdk_test.h"
#include "sfe_info.h"
#include "sfe_trace.h"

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

// Clears every driver trace buffer.
inline void clear_buffers() {
    for (uint32_t m = 0; m < SFE_KTRAIL_MODULES; m++) {
        ktrail_test_clear(sfe_ktrail_buf_name(m, 0));
        ktrail_test_clear(sfe_ktrail_buf_name(m, 1));
    }
}

// The trace buffers are opened once per test process, under a root of their own.
class DriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = std::make_unique<fabric_test::TempRoot>();
        ASSERT_EQ(mkdir(root_->path("/misc").c_str(), 0755), 0);
        ASSERT_EQ(mkdir(root_->path("/misc/scratch").c_str(), 0755), 0);
        clear_buffers();
        sal_config_test_reset();
        sdk_test_reset();
        sfe_core_hooks = sfe_core_hooks_default;
        kolvane_info_p->is_hw_env = 0;
        kolvane_was_called_with_dash_n = 0;
        // What a new process has that the start-up's init leaves alone: a unit's
        // max_links (set when its ASIC attaches; only the links below it are
        // reset), its pending corrective action and the pending oper reports.
        for (sfe_device_ctx_t &d : kolvane_info_p->device) {
            d.max_links = 0;
            memset(d.rx_link, 0, sizeof d.rx_link);
            memset(d.tx_link, 0, sizeof d.tx_link);
            d.dyn_action = 0;
        }
        kolvane_info_p->asic_oper_notif_pending = 0;
        // The identity that only the rack server's and the platform's answers set.
        kolvane_info_p->rack_num = 0;
        kolvane_info_p->node_name[0] = '\0';
        ASSERT_EQ(kolvane_info_init(nullptr, 1), 0u);
    }
    void TearDown() override {
        sfe_debug_deinit();
        sfe_core_hooks = sfe_core_hooks_default;
        sdk_test_reset();
        for (tsapi_unit_t &u : tsapi_p->unit) {
            u.state = SFE_ASIC_STATE_NONE;
        }
        for (tsapi_owner_t &o : tsapi_p->owner) {
            o.thread = 0;
        }
        root_.reset();
    }
    std::unique_ptr<fabric_test::TempRoot> root_;
};

}  // namespace sfe_test

#endif
